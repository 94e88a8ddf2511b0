// Writes the fuzz targets' seed inputs: the project's own fixtures, and real
// modules cut down to the patterns that fit the fuzzer's input size (their
// samples take only time):
//   make_fuzz_seeds <conversion seed folder> <configuration seed folder> [real module ...]
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "band_song.h"
#include "example_song.h"
#include "fuzz/fuzz_targets.h"
#include "itbuild.h"
#include "formats/it/it_layout.h"

namespace {

// The order list has a skip marker (254) and an end marker (255) in its middle, with an entry
// behind the end. No further end marker is added, so the list stands just as written.
itbuild::ModuleSpec with_gaps() {
  itbuild::ModuleSpec tune = itbuild::example_song();
  tune.orders = {0, 254, 1, 7, 0, 255, 1};
  tune.append_order_end = false;
  tune.missing_patterns = {1};
  tune.compress = false;
  return tune;
}

// With no orders at all, the pattern data can be reached only by a reader that has a rule for an
// empty list. The tempo is the highest a byte holds.
itbuild::ModuleSpec pattern_zero_only() {
  itbuild::ModuleSpec tune = itbuild::example_song();
  tune.orders = {};
  tune.initial_speed = 3;
  tune.initial_tempo = 255;
  return tune;
}

// Five channels of nested SBx loops: the shape of a song that would write
// far more than a MIDI track can hold.
itbuild::ModuleSpec nested_loops() {
  // Command 19 is S: SB0 on row 0 marks the loop's start and SBF jumps back 15 times. Channel 0
  // loops at row 1, channel 1 at row 2 and so on, so each outer pass runs the inner loops anew and
  // the passes multiply: 16 for one channel, 16 x 16 = 256 for two.
  itbuild::ModuleSpec tune;
  tune.orders = {0, 0};
  std::vector<std::pair<int, itbuild::CellSpec>> cells;
  for (int ch = 0; ch < 5; ++ch) {
    cells.push_back({0, {.channel = ch, .note = 60 + ch, .command = 19, .value = 0xB0}});
    cells.push_back({ch + 1, {.channel = ch, .command = 19, .value = 0xBF}});
  }
  tune.patterns = {itbuild::pattern_of(6, cells)};
  return tune;
}

// Short samples of the stored kinds under four instruments that the notes
// play, so that kelvano-instruments' measuring starts from decodable data.
itbuild::ModuleSpec with_samples() {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.instrument_count = 4;
  // A rising saw from -top that stops one step short of +top: period 40 and top 100 give -100, -95
  // and so on up to 95, then -100 again.
  auto tone = [](size_t count, int period, int top) {
    std::vector<int> frames(count);
    for (size_t i = 0; i < count; ++i) frames[i] = static_cast<int>(i % period) * 2 * top / period - top;
    return frames;
  };
  itbuild::SampleSpec saw, stereo, noise, tiny;
  saw.name = "saw";
  stereo.name = "stereo";
  noise.name = "noise";
  tiny.name = "tiny";
  saw.frames = tone(400, 40, 100);
  saw.storage = itbuild::SampleStorage::COMPRESSED;
  saw.c5_speed = 16000;
  // Both numbers are multiples of the period 40, so a loop between them joins without a jump in
  // phase.
  saw.loop = {200, 400};
  stereo.frames = tone(200, 25, 20000);
  // As many frames as the left side, but another period and height, so that the sides differ.
  stereo.right = tone(200, 50, 9000);
  stereo.sixteen_bit = true;
  stereo.storage = itbuild::SampleStorage::COMPRESSED_215;
  noise.frames.resize(300);
  noise.storage = itbuild::SampleStorage::UNSIGNED;
  uint32_t state = 1;
  for (int& frame : noise.frames) {
    state = state * 1664525u + 1013904223u;
    // The top 8 bits less 128 give -128 to 127, the whole range of a signed 8-bit sample.
    frame = static_cast<int>(state >> 24) - 128;
  }
  tiny.frames = tone(16, 8, 60);
  tune.samples = {saw, stereo, noise, tiny};
  for (uint8_t n = 1; n <= 4; ++n) tune.note_maps.push_back(itbuild::note_map_of(n));
  std::vector<std::pair<int, itbuild::CellSpec>> cells;
  // Row n plays instrument n + 1 on channel n, with the notes 48, 53, 58 and 63.
  for (int n = 0; n < 4; ++n) cells.push_back({n, {.channel = n, .note = 48 + 5 * n, .instrument = n + 1}});
  tune.patterns = {itbuild::pattern_of(8, cells)};
  return tune;
}

// A real module's header, order list and as many of its patterns as fit.
std::optional<itbuild::ModuleSpec> cut_down(const std::string& path) {
  std::optional<kelvano::ModuleData> module = kelvano::open_module(path);
  if (!module) return std::nullopt;
  kelvano::ItLayout layout;
  kelvano::Song song;
  // A file whose header cannot be read is passed over, whatever was thrown; main counts that as no
  // failure.
  try {
    kelvano::read_it_header(*module, layout, song);
  } catch (...) {
    return std::nullopt;
  }
  itbuild::ModuleSpec tune;
  tune.song_name = song.title;
  tune.global_volume = song.global_volume;
  tune.initial_speed = static_cast<uint8_t>(song.initial_speed);
  tune.initial_tempo = static_cast<uint8_t>(song.initial_tempo);
  std::copy_n(song.channel_pans.begin(), 64, tune.channel_pan.begin());
  std::copy_n(song.channel_volumes.begin(), 64, tune.channel_volume.begin());
  tune.orders = kelvano::playback_orders(song);
  // The 1,024 bytes are held back for what the module stores besides its patterns.
  size_t room = kelvano::testing::FUZZ_MAX_MODULE_BYTES - 1024;
  for (int n = 0; n < layout.pattern_count; ++n) {
    const kelvano::PatternData pattern = kelvano::locate_pattern(*module, layout, n);
    itbuild::PatternSpec copy;
    copy.rows = pattern.rows;
    // The packed bytes are taken as they stand, so the seed keeps the real module's own encoding.
    copy.raw_packed = pattern.packed;
    // Each stored pattern costs its packed bytes and an 8-byte header. One too big is marked
    // missing, yet a later, smaller one may still fit: with 100 bytes of room, 60 take 68, then 40
    // do not fit in the 32 left, but 20 do.
    if (!pattern.stored || copy.raw_packed->size() + 8 > room) tune.missing_patterns.push_back(n);
    else room -= copy.raw_packed->size() + 8;
    // Missing patterns are added too, so that the numbers in the order list still point to the
    // same patterns.
    tune.patterns.push_back(copy);
  }
  return tune;
}

bool save(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (itbuild::write_file(path, bytes)) return true;
  std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", path.c_str());
  return false;
}

// Headers before the section and bad lines in it, as a configuration that
// once took quadratic time.
std::string many_lines() {
  std::string lines;
  for (int i = 0; i < 50; ++i) lines += "[a]\n";
  lines += "[channels]\n";
  // Even steps give channels 1, 3, 5 up to 49; odd ones repeat channel 0, which is the bad line.
  for (int i = 0; i < 50; ++i) lines += i % 2 ? "channel=0,1\n" : "channel=" + std::to_string(i + 1) + ",3\n";
  return lines;
}

std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_fuzz_seeds <conversion folder> <configuration folder> [real module ...]\n");
    return 1;
  }
  const std::string modules = argv[1], configs = argv[2];
  bool ok = save(modules + "/example.it", itbuild::build_module(itbuild::example_song())) &&
            save(modules + "/gaps.it", itbuild::build_module(with_gaps())) &&
            save(modules + "/pattern0.it", itbuild::build_module(pattern_zero_only())) &&
            save(modules + "/nested-loops.it", itbuild::build_module(nested_loops())) &&
            save(modules + "/band.it", itbuild::build_module(itbuild::band_song())) &&
            save(modules + "/samples.it", itbuild::build_module(with_samples()));
  // `ok` in the condition ends the loop at the first seed that cannot be written.
  for (int i = 3; ok && i < argc; ++i) {
    const std::string name = argv[i];
    const std::optional<itbuild::ModuleSpec> tune = cut_down(name);
    // Only the file's own name is kept. Without a slash rfind gives npos, and npos + 1 wraps to 0,
    // which keeps the whole name.
    if (tune) ok = save(modules + "/cut-" + name.substr(name.rfind('/') + 1), itbuild::build_module(*tune));
  }
  // Good and bad lines are mixed on purpose: CR LF ends, changed case, numbers out of range,
  // repeated keys, and a last line without an end.
  ok = ok && save(configs + "/plain.ini", text("[channels]\n")) &&
       save(configs + "/example.ini", text("; comment\r\n[Channels]\r\nchannel=1,10\r\nCHANNEL=64,1\r\nchan=3,5\r\n"
                                           "channel=70,2\r\n[other]\r\nchannel=2,2\r\n")) &&
       save(configs + "/odd.ini", text("x=[y]\n[channels]\nchannel=1, 2\nchannel=,\n;[\nchannel=99999,1")) &&
       save(configs + "/many.ini", text(many_lines())) &&
       save(configs + "/sections.ini", text("[channels]\nchannel=1,2\n[instruments]\ninstrument=1,10,1,36\n"
                                            "instrument=2,2,34\ninstrument=0,1,1\nInstrument=3,3,49,\n"
                                            "[song]\nsubsong=2\nsubsong=x\n")) &&
       save(configs + "/sound.ini", text("[instruments]\ntranspose=1,-12\ntranspose=+2,+7\ntranspose=3,128\n"
                                         "transpose=4,--1\ninstrument=4,1,1\ndrum=5,60,36\ndrum=5,61,x\n"
                                         "[sound]\nbends=return\nbends=x\nbend=stay\noverlaps=retrigger\n"
                                         "ends=sample\nends=notes\nvelocity=volume\nnotemap=instrument\nchannelvolume=x\n"
                                         "[instruments song.it]\ndrum=1,2,3\n[midi song.it]\nformat=1\nformat=2\n"
                                         "[midi]\nformat=1\ntracks=3\n"));
  return ok ? 0 : 1;
}
