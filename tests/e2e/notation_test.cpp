// A file of tracks as a notation program reads it: MuseScore 3 imports it,
// each part with its own instrument and every note opened and closed.
#include <unistd.h>

#include <map>

#include "support/e2e.h"

namespace kelvano::testing {
namespace {

constexpr const char* MUSESCORE = "/usr/bin/mscore3";

// Flute and strings share MIDI channel 1; two drums play on 10, and two
// tracker channels strike the snare at one tick.
itbuild::ModuleSpec band() {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.instrument_count = 5;
  tune.flags = 0x000D;  // plays instruments
  tune.instrument_names = {"Flute", "Bass", "Snare", "Kick", "Strings"};
  std::vector<std::pair<int, itbuild::CellSpec>> cells;
  for (int row = 0; row < 32; row += 4) {
    cells.push_back({row, {.channel = 0, .note = 72, .instrument = static_cast<uint8_t>(row % 8 == 0 ? 1 : 5)}});
    cells.push_back({row, {.channel = 1, .note = 36, .instrument = 2}});
    cells.push_back({row, {.channel = 2, .note = 60, .instrument = 4}});
    cells.push_back({row + 2, {.channel = 3, .note = 60, .instrument = 3}});
    cells.push_back({row + 2, {.channel = 4, .note = 60, .instrument = 3}});
  }
  tune.patterns = {itbuild::pattern_of(32, cells)};
  return tune;
}

struct Part {
  int channel = 0;
  int program = 0;
  bool percussion = false;  // its staff's clef is percussion's
};

// Each part's first MIDI channel and program, by the instrument number its name gives ("Flute, 1: Flute").
std::map<int, Part> parts_of(const std::string& xml) {
  std::map<int, Part> parts;
  const auto field = [&](size_t from, const std::string& tag) {
    const size_t at = xml.find("<" + tag + ">", from);
    return at == std::string::npos ? -1 : std::atoi(xml.c_str() + at + tag.size() + 2);
  };
  for (size_t at = xml.find("<score-part "); at != std::string::npos; at = xml.find("<score-part ", at + 1)) {
    const size_t name = xml.find("<part-name>", at);
    const size_t colon = xml.find(": ", name);
    const size_t comma = xml.rfind(", ", colon);
    if (name == std::string::npos || colon == std::string::npos || comma == std::string::npos) continue;
    const std::string id = xml.substr(at + 16, xml.find('"', at + 16) - at - 16);
    const size_t part = xml.find("<part id=\"" + id + "\"");
    const size_t clef = xml.find("<sign>", part);
    const bool percussion = part != std::string::npos && xml.compare(clef, 16, "<sign>percussion") == 0;
    parts[std::atoi(xml.c_str() + comma + 2)] = {field(at, "midi-channel"), field(at, "midi-program"), percussion};
  }
  return parts;
}

TEST_F(E2e, MuseScoreReadsEachTrackAsItsInstrument) {
  if (::access(MUSESCORE, X_OK) != 0) GTEST_SKIP() << "no " << MUSESCORE;
  write_module("band.it", band());
  write_text(dir / "kelvano.ini",
             "[channels]\n[instruments]\ninstrument=1,1,74\ninstrument=2,2,34\ninstrument=3,10,1,38\n"
             "instrument=4,10,1,36\ninstrument=5,1,49\n[sound]\noverlaps=merge\n[midi]\nformat=1\n");
  ASSERT_EQ(run("band.it", "band.mid").status, 0);
  const RunResult imported = run_program(
      dir.path, {"/usr/bin/env", "QT_QPA_PLATFORM=offscreen", MUSESCORE, "-o", "band.musicxml", "band.mid"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  const std::string log = imported.out + imported.err;
  EXPECT_EQ(log.find("no note-off"), std::string::npos) << log;
  EXPECT_EQ(log.find("extra note off"), std::string::npos) << log;
  const std::vector<uint8_t> xml = read_bytes(dir / "band.musicxml");
  const std::map<int, Part> parts = parts_of(std::string(xml.begin(), xml.end()));
  // Every part plays its own program (MusicXML counts from 1); the drums on channel 10, on a percussion staff.
  const std::map<int, Part> expected = {
      {1, {1, 74, false}}, {2, {2, 34, false}}, {3, {10, 1, true}}, {4, {10, 1, true}}, {5, {1, 49, false}}};
  ASSERT_EQ(parts.size(), expected.size()) << std::string(xml.begin(), xml.end()).substr(0, 3000);
  for (const auto& [instrument, part] : expected) {
    EXPECT_EQ(parts.at(instrument).channel, part.channel) << instrument;
    EXPECT_EQ(parts.at(instrument).program, part.program) << instrument;
    EXPECT_EQ(parts.at(instrument).percussion, part.percussion) << instrument;
  }
}

}  // namespace
}  // namespace kelvano::testing
