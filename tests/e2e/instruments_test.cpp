// kelvano-instruments as a user runs it, and the map it makes as kelvano plays it.
#include <set>

#include "band_song.h"
#include "support/e2e.h"
#include "support/events.h"

namespace kelvano::testing {
namespace {

struct Instruments : E2e {
  RunResult suggest(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {KELVANO_INSTRUMENTS_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(dir.path, argv);
  }
};

TEST_F(Instruments, BadInputIsSaidOnStandardErrorWithStatusOne) {
  std::filesystem::remove(dir / "kelvano.ini");  // needs none
  write_text(dir / "notes.txt", "IMPX");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "usage: kelvano-instruments <module.it>\n"},
      {{"a.it", "b.it"}, "usage: kelvano-instruments <module.it>\n"},
      {{"missing.it"}, "kelvano-instruments: missing.it: no readable file of that name\n"},
      {{"."}, "kelvano-instruments: .: no readable file of that name\n"},
      {{"notes.txt"}, "kelvano-instruments: notes.txt: not an Impulse Tracker module\n"},
  };
  for (const auto& [args, said] : cases) {
    const RunResult r = suggest(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, said);
  }
}

struct Played {
  std::set<std::pair<int, int>> notes;     // (MIDI channel, key) of the note-ons
  std::vector<std::pair<int, int>> programs;  // (MIDI channel, program byte), in file order
};

Played played(const std::vector<uint8_t>& file) {
  Played p;
  for (const Event& e : events_of(file, PROLOGUE_SIZE)) {
    if ((e.bytes[0] & 0xF0) == 0x90) p.notes.insert({e.bytes[0] & 0x0F, e.bytes[1]});
    if ((e.bytes[0] & 0xF0) == 0xC0) p.programs.push_back({e.bytes[0] & 0x0F, e.bytes[1]});
  }
  return p;
}

// The 16-bit samples fluidsynth renders of a MIDI file, or nothing without it.
std::optional<std::string> rendered(const std::filesystem::path& dir, const std::string& midi) {
  const std::string soundfont = SOUNDFONT;
  if (!std::filesystem::exists("/usr/bin/fluidsynth") || !std::filesystem::exists(soundfont)) return std::nullopt;
  const RunResult r =
      run_program(dir, {"/usr/bin/fluidsynth", "-ni", "-q", "-F", "out.raw", "-T", "raw", "-r", "22050", soundfont, midi});
  EXPECT_EQ(r.status, 0) << r.err;
  std::ifstream in(dir / "out.raw", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Instruments, TheSuggestedMapGivesDrumsBassAndLeadTheirChannelsKeysAndPrograms) {
  write_module("band.it", itbuild::band_song());
  const RunResult suggested = suggest({"band.it"});
  ASSERT_EQ(suggested.status, 0) << suggested.err;
  EXPECT_EQ(suggested.err, "");
  EXPECT_EQ(suggested.out.rfind("\n[instruments]\n", 0), 0u) << suggested.out;

  ASSERT_EQ(run("band.it", "plain.mid").status, 0);
  write_text(dir / "kelvano.ini", "[channels]\n" + suggested.out);
  const RunResult mapped = run("band.it", "mapped.mid");
  ASSERT_EQ(mapped.status, 0) << mapped.out;
  EXPECT_EQ(mapped.err, "");
  EXPECT_EQ(midi_complaint(dir / "mapped.mid"), "");

  // Kick and snare on the percussion channel with their keys; bass (program
  // 34) and lead synth (81) on the first two melodic channels.
  const Played p = played(read_bytes(dir / "mapped.mid"));
  const std::set<std::pair<int, int>> notes = {{9, 36}, {9, 38}, {0, 36}, {0, 43}, {1, 60}, {1, 62},
                                               {1, 64}, {1, 67}, {1, 71}, {1, 72}};
  EXPECT_EQ(p.notes, notes);
  EXPECT_EQ(p.programs, (std::vector<std::pair<int, int>>{{0, 33}, {1, 80}, {9, 0}}));
  EXPECT_TRUE(played(read_bytes(dir / "plain.mid")).programs.empty());

  // Appended (>>) to a configuration whose last line has no line end, the
  // section still begins its own line.
  write_text(dir / "kelvano.ini", "[channels]\nchannel=64,16" + suggested.out);
  const RunResult appended = run("band.it", "appended.mid");
  EXPECT_EQ(appended.err, "");
  EXPECT_EQ(read_bytes(dir / "appended.mid"), read_bytes(dir / "mapped.mid"));

  const std::optional<std::string> plain_sound = rendered(dir.path, "plain.mid");
  if (!plain_sound) GTEST_SKIP() << "no fluidsynth or sound font to render with";
  const std::optional<std::string> mapped_sound = rendered(dir.path, "mapped.mid");
  EXPECT_GT(plain_sound->size(), 22050u);
  EXPECT_NE(*plain_sound, *mapped_sound);
}

}  // namespace
}  // namespace kelvano::testing
