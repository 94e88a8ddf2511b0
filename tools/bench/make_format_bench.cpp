// make_format_bench <folder>: one song written four ways, as format.it,
// format.mod, format.s3m and format.xm: 4 channels, 64 patterns of 64 rows,
// notes of one sample on most cells, some of them with a volume and a slide
// that each format has, so that the conversions do the same work.
#include <cstdio>
#include <string>

#include "itbuild.h"
#include "modbuild.h"
#include "s3mbuild.h"
#include "xmbuild.h"

namespace {

constexpr int PATTERNS = 64, ROWS = 64, CHANNELS = 4;

// The song in a form that belongs to none of the formats; main translates each note into the four
// builders' cells.
struct Note {
  int row, channel, note;  // note: 48..83, C-5 = 60
  int volume;              // 0..64, or -1
  bool slide;              // a volume slide down by 1
};

std::vector<std::vector<Note>> song() {
  std::vector<std::vector<Note>> patterns(PATTERNS);
  // The fixed seed makes every run give the same song, so timings of different runs compare.
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245 + 12345;
    // The low bits of such a generator repeat after short periods, so the upper half is used.
    return (seed >> 16) % n;
  };
  // About 6 cells in 10 get a note: some 9,800 of the 64 x 64 x 4 = 16,384. Volume and slide are
  // drawn apart, so a note can have both. The draws stand in a braced list, which C++ evaluates
  // from left to right; reordering them changes the song.
  for (auto& pattern : patterns)
    for (int row = 0; row < ROWS; ++row)
      for (int ch = 0; ch < CHANNELS; ++ch)
        if (next(10) < 6)
          pattern.push_back({row, ch, 48 + static_cast<int>(next(36)), next(3) == 0 ? static_cast<int>(next(65)) : -1,
                             next(5) == 0});
  return patterns;
}

bool save(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (itbuild::write_file(path, bytes)) return true;
  std::fprintf(stderr, "make_format_bench: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_format_bench <folder>\n");
    return 1;
  }
  const std::string folder = argv[1];
  const std::vector<std::vector<Note>> patterns = song();
  std::vector<uint8_t> orders;
  // Each pattern is played once, in order.
  for (int p = 0; p < PATTERNS; ++p) orders.push_back(static_cast<uint8_t>(p));

  itbuild::ModuleSpec it;
  it.orders = orders;
  it.samples = {itbuild::SampleSpec{}};
  it.samples[0].frames = std::vector<int>(64, 40);
  for (const auto& notes : patterns) {
    std::vector<std::pair<int, itbuild::CellSpec>> cells;
    for (const Note& n : notes)
      cells.push_back({n.row, {.channel = n.channel, .note = n.note, .instrument = 1, .volume = n.volume,
                               .command = n.slide ? 4 : -1, .value = n.slide ? 1 : 0}});
    it.patterns.push_back(itbuild::pattern_of(ROWS, cells));
  }

  modbuild::ModTune mod;
  mod.orders = orders;
  mod.samples = {{"tone", std::vector<int8_t>(64, 40)}};
  mod.patterns.clear();
  for (const auto& notes : patterns) {
    std::vector<modbuild::ModCell> cells;
    for (const Note& n : notes) {
      // ProTracker has one effect a cell: a volume (C) or a slide (A).
      const uint8_t effect = n.volume >= 0 ? 0xC : n.slide ? 0xA : 0;
      // Where a note has both, the volume wins and the slide is lost, so this file has fewer
      // slides than the other three.
      const uint8_t param = n.volume >= 0 ? static_cast<uint8_t>(n.volume) : n.slide ? 0x01 : 0;
      cells.push_back({n.row, n.channel, modbuild::period_of(n.note), 1, effect, param});
    }
    mod.patterns.push_back(cells);
  }

  s3mbuild::S3mTune s3m;
  s3m.orders = orders;
  s3m.samples = {{"tone", std::vector<int8_t>(64, 40)}};
  s3m.patterns.clear();
  for (const auto& notes : patterns) {
    std::vector<s3mbuild::S3mCell> cells;
    // S3M packs the octave into the high four bits and the semitone into the low four, an octave
    // below this numbering: 60 becomes 48 and so 0x40, 83 becomes 71 and so 0x5B.
    for (const Note& n : notes)
      cells.push_back({.row = n.row, .channel = n.channel, .note = ((n.note - 12) / 12) << 4 | ((n.note - 12) % 12),
                       .instrument = 1, .volume = n.volume, .command = n.slide ? 4 : 0, .info = n.slide ? 1 : 0});
    s3m.patterns.push_back(cells);
  }

  xmbuild::XmTune xm;
  xm.orders = orders;
  xm.instruments = {{"tone", {{"tone", std::vector<int16_t>(64, 40)}}}};
  xm.patterns.clear();
  for (const auto& notes : patterns) {
    xmbuild::XmPattern pattern{ROWS, {}};
    // XM counts notes from 1, so 60 is stored as 49. Its volume column holds 0x10 to 0x50 for
    // volumes 0 to 64, which leaves 0 to mean no volume.
    for (const Note& n : notes)
      pattern.cells.push_back({n.row, n.channel, static_cast<uint8_t>(n.note - 11), 1,
                               static_cast<uint8_t>(n.volume >= 0 ? 0x10 + n.volume : 0), static_cast<uint8_t>(n.slide ? 0xA : 0),
                               static_cast<uint8_t>(n.slide ? 0x01 : 0)});
    xm.patterns.push_back(pattern);
  }

  // The first file that fails stops the rest; save has already named it.
  return save(folder + "/format.it", itbuild::build_module(it)) && save(folder + "/format.mod", modbuild::build_mod(mod)) &&
                 save(folder + "/format.s3m", s3mbuild::build_s3m(s3m)) && save(folder + "/format.xm", xmbuild::build_xm(xm))
             ? 0
             : 1;
}
