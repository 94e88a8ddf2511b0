// The song's time against an independent player: libopenmpt, stepped frame by
// frame, must play the same rows in the same order, each starting where the
// conversion starts it (within 1 ms plus a sample period for every tick played
// before it, since libopenmpt rounds every tick to whole samples), and end
// where the MIDI file ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>

#include "formats/formats.h"
#include "convert/conversion.h"
#include "instruments/instruments.h"
#include "itbuild.h"
#include "reference/timing_modules.h"
#include "support/events.h"
#include "support/midi_check.h"
#include "support/process.h"

namespace kelvano::testing {
namespace {

constexpr int32_t RATE = 48000;

struct Row {
  int entry, row;
  double seconds;
  uint64_t ticks = 0;  // module ticks before the row (the conversion's side)
};

std::string show(const std::vector<Row>& rows, size_t around) {
  std::ostringstream out;
  const size_t from = around > 3 ? around - 3 : 0;
  for (size_t i = from; i < rows.size() && i < around + 4; ++i)
    out << (i == around ? " >" : "  ") << "(" << rows[i].entry << "," << rows[i].row << ")@" << rows[i].seconds;
  return out.str();
}

// Cells with a key in the rows libopenmpt plays, read from its own pattern data
// (its note numbers are the module's plus one).
uint64_t openmpt_key_cells(const openmpt::module& player, const std::vector<Row>& rows) {
  uint64_t keys = 0;
  for (const Row& row : rows) {
    const int pattern = player.get_order_pattern(row.entry);
    for (int channel = 0; channel < player.get_num_channels(); ++channel) {
      const int note = player.get_pattern_row_channel_command(pattern, row.row, channel, openmpt::module::command_note);
      if (note >= 1 && note <= 120) ++keys;
    }
  }
  return keys;
}

// Rows as libopenmpt plays them, a row repeated at once counting once.
std::vector<Row> openmpt_rows(const std::vector<uint8_t>& bytes, int song, double& end, uint64_t* key_cells = nullptr) {
  openmpt::module player(bytes);
  player.select_subsong(song);
  std::vector<Row> rows;
  int16_t sample;
  uint64_t frames = 0;
  while (player.read(RATE, 1, &sample) == 1) {
    const int entry = player.get_current_order(), row = player.get_current_row();
    if (rows.empty() || rows.back().entry != entry || rows.back().row != row)
      rows.push_back({entry, row, static_cast<double>(frames) / RATE});
    ++frames;
  }
  end = static_cast<double>(frames) / RATE;
  // libopenmpt takes the jump back to a row it has played, renders 0.1 s more of
  // it and stops: its song ends where that row begins.
  if (!rows.empty() && end - rows.back().seconds <= 0.1 + 1.0 / RATE) {
    end = rows.back().seconds;
    rows.pop_back();
  }
  if (key_cells) *key_cells = openmpt_key_cells(player, rows);
  return rows;
}

// Seconds at each tick from the file's tempo events, at its division.
struct TempoMap {
  std::vector<std::pair<uint64_t, uint32_t>> changes;  // tick, microseconds per quarter
  double division = 120;
  double seconds(uint64_t tick) const {
    double total = 0;
    uint64_t at = 0;
    uint32_t micros = 500000;
    for (auto [change, value] : changes) {
      if (change >= tick) break;
      total += static_cast<double>(change - at) * micros / (division * 1e6);
      at = change;
      micros = value;
    }
    return total + static_cast<double>(tick - at) * micros / (division * 1e6);
  }
};

// The rows of song `song` (from 0) as converted, each at its second; with
// beat=rows in `settings`, their module ticks are not counted.
std::vector<Row> converted_rows(const std::vector<uint8_t>& bytes, int song, double& end, uint64_t* note_ons = nullptr,
                                const Settings& settings = Settings{}) {
  const Song module = load_song(module_from_bytes(bytes));
  TrackWriter track;
  std::vector<std::pair<Row, uint64_t>> rows;
  const SongToPlay to_play = song_to_play(find_songs(module), song + 1);
  write_song(module, settings, to_play, track, Reporter{}, [&rows](int entry, int, int row, uint64_t time) {
    if (rows.empty() || rows.back().first.entry != entry || rows.back().first.row != row)
      rows.push_back({{entry, row, 0}, time});
  });
  TempoMap map;
  const std::vector<uint8_t> file = written(track.sink);
  map.division = file.size() > 13 ? file[12] << 8 | file[13] : 120;
  uint64_t last = 0;
  for (const Event& e : events_of(file, PROLOGUE_SIZE)) {
    if (e.bytes.size() == 5 && e.bytes[0] == 0xFF && e.bytes[1] == 0x51)
      map.changes.push_back({e.time, static_cast<uint32_t>(e.bytes[2] << 16 | e.bytes[3] << 8 | e.bytes[4])});
    last = e.time;
  }
  end = map.seconds(last);
  MidiSummary summary;
  EXPECT_EQ(midi_file_problem(written(track.sink), &summary), "");
  if (note_ons) *note_ons = summary.note_ons;
  std::vector<Row> result;
  for (auto& [row, time] : rows) result.push_back({row.entry, row.row, map.seconds(time), time / MIDI_TICKS_PER_TICK});
  return result;
}

// Song `song` (from 0) of the module against libopenmpt's `subsong`. With
// `count_notes`, the note-ons must also number the cells with a key in the
// rows libopenmpt plays (no note delays in such a song).
void expect_same_course(const std::vector<uint8_t>& bytes, const std::string& name, bool count_notes, int song,
                        int subsong = 0) {
  double openmpt_end = 0, our_end = 0;
  uint64_t key_cells = 0, note_ons = 0;
  const std::vector<Row> expected = openmpt_rows(bytes, subsong, openmpt_end, &key_cells);
  const std::vector<Row> actual = converted_rows(bytes, song, our_end, &note_ons);
  if (count_notes) {
    EXPECT_EQ(note_ons, key_cells) << name << ": note-ons against cells with a key in the rows played";
  }
  const size_t common = std::min(expected.size(), actual.size());
  if (getenv("KELVANO_DEBUG_ROWS")) {
    for (size_t i = 0; i + 1 < common; ++i) {
      const double ours = actual[i + 1].seconds - actual[i].seconds, theirs = expected[i + 1].seconds - expected[i].seconds;
      const double slack = static_cast<double>(actual[i + 1].ticks - actual[i].ticks + 1) / RATE;
      if (std::abs(ours - theirs) > slack) {
        std::cerr << name << ": row " << i << " (" << actual[i].entry << "," << actual[i].row << ") lasts " << ours
                  << " here and " << theirs << " in libopenmpt\n";
        break;
      }
    }
    std::cerr << name << ": end " << our_end << " vs " << openmpt_end << ", last libopenmpt row at "
              << (expected.empty() ? 0 : expected.back().seconds) << "\n";
  }
  for (size_t i = 0; i < common; ++i) {
    const double bound = 0.001 + static_cast<double>(actual[i].ticks) / RATE;
    if (expected[i].entry != actual[i].entry || expected[i].row != actual[i].row ||
        std::abs(expected[i].seconds - actual[i].seconds) > bound) {
      ADD_FAILURE() << name << ": row " << i << " differs\n libopenmpt:" << show(expected, i)
                    << "\n kelvano:   " << show(actual, i);
      return;
    }
  }
  EXPECT_EQ(expected.size(), actual.size()) << name << ": rows played; libopenmpt then:" << show(expected, common)
                                            << "\n kelvano then:" << show(actual, common);
  const uint64_t ticks = actual.empty() ? 0 : actual.back().ticks + 64;
  EXPECT_NEAR(openmpt_end, our_end, 0.001 + static_cast<double>(ticks) / RATE) << name << ": end of the song";

  // On the beat grid every row starts where it starts without it, within 1 ms.
  Settings beat;
  beat.midi.beat_rows = true;
  double beat_end = 0;
  const std::vector<Row> on_beat = converted_rows(bytes, song, beat_end, nullptr, beat);
  ASSERT_EQ(on_beat.size(), actual.size()) << name << ": rows played on the beat grid";
  for (size_t i = 0; i < actual.size(); ++i)
    if (std::abs(on_beat[i].seconds - actual[i].seconds) > 0.001) {
      ADD_FAILURE() << name << ": on the beat grid row " << i << " (entry " << actual[i].entry << ", row "
                    << actual[i].row << ") starts at " << on_beat[i].seconds << " s, not " << actual[i].seconds;
      break;
    }
  EXPECT_NEAR(beat_end, our_end, 0.001) << name << ": end of the song on the beat grid";
}

// The real modules: the Impulse Tracker corpus's by name, the other formats'
// corpus's as paths from it (each module told by what it holds, whatever its name).
std::vector<std::string> corpus_modules() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(CORPUS_DIR, error))
    if (entry.path().extension() == ".it") names.push_back(entry.path().filename().string());
  for (const auto& entry : std::filesystem::directory_iterator(FORMATS_CORPUS_DIR, error))
    if (format_of_file(entry.path().string()) && loads_format(*format_of_file(entry.path().string())))
      names.push_back(std::filesystem::relative(entry.path(), CORPUS_DIR).string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// One test per module, so that they run side by side.
struct RealModule : ::testing::TestWithParam<std::string> {};

// libopenmpt's subsong that starts at the order entry given, or -1. (It starts
// a subsong at every entry no earlier one reached; a song here is a part of
// the order list, so some of its subsongs are no songs here.)
int openmpt_subsong_at(const std::vector<uint8_t>& bytes, int entry) {
  openmpt::module player(bytes);
  for (int s = 0; s < player.get_num_subsongs(); ++s) {
    player.select_subsong(s);
    if (player.get_current_order() == entry) return s;
  }
  return -1;
}

// Each song of the module against libopenmpt's subsong that starts where it starts.
void expect_songs_as_openmpt(const std::vector<uint8_t>& bytes, const std::string& name, bool count_notes) {
  const Song module = load_song(module_from_bytes(bytes));
  const std::vector<Subsong> songs = find_songs(module);
  expect_same_course(bytes, name, count_notes, 0);
  for (size_t song = 1; song < songs.size(); ++song) {
    const int subsong = openmpt_subsong_at(bytes, songs[song].first_entry);
    const std::string song_name = name + " song " + std::to_string(song + 1);
    if (subsong < 0) {
      ADD_FAILURE() << song_name << ": libopenmpt has no subsong at entry " << songs[song].first_entry;
      continue;
    }
    expect_same_course(bytes, song_name, count_notes, static_cast<int>(song), subsong);
  }
}

TEST_P(RealModule, PlaysInLibopenmptsTime) {
  expect_songs_as_openmpt(read_bytes(std::filesystem::path(CORPUS_DIR) / GetParam()), GetParam(), true);
}

// The map that kelvano-instruments makes for the module.
InstrumentMap suggested_map(const Song& module) {
  InstrumentMap map;
  for (const Suggestion& s : suggest_instruments(module).instruments) {
    map.entries[static_cast<size_t>(s.instrument)] = {true, static_cast<uint8_t>(s.midi_channel - 1),
                                                      static_cast<uint8_t>(s.program - 1), s.key};
    map.any = true;
  }
  return map;
}

// Per MIDI channel, the cells with a key in the rows libopenmpt plays: on the
// channel of the instrument their tracker channel named last where the map
// lists it, else on the channel map's.
std::array<uint64_t, 16> openmpt_notes_by_channel(const std::vector<uint8_t>& bytes, const std::vector<Row>& rows,
                                                  const InstrumentMap& map) {
  openmpt::module player(bytes);
  const ChannelMap channels = default_channel_map();
  std::array<int, 64> instrument{};
  std::array<uint64_t, 16> notes{};
  for (const Row& row : rows) {
    const int pattern = player.get_order_pattern(row.entry);
    for (int channel = 0; channel < std::min(player.get_num_channels(), 64); ++channel) {
      const int named =
          player.get_pattern_row_channel_command(pattern, row.row, channel, openmpt::module::command_instrument);
      if (named != 0) instrument[channel] = named;
      const int note = player.get_pattern_row_channel_command(pattern, row.row, channel, openmpt::module::command_note);
      if (note < 1 || note > 120) continue;
      const InstrumentEntry& entry = map.entries[static_cast<size_t>(instrument[channel])];
      ++notes[entry.listed ? entry.midi_channel : channels.midi_channel[channel]];
    }
  }
  return notes;
}

TEST_P(RealModule, NotesReachTheChannelsOfTheirInstruments) {
  const std::vector<uint8_t> bytes = read_bytes(std::filesystem::path(CORPUS_DIR) / GetParam());
  const Song module = load_song(module_from_bytes(bytes));
  const InstrumentMap map = suggested_map(module);
  double end = 0;
  const std::array<uint64_t, 16> expected = openmpt_notes_by_channel(bytes, openmpt_rows(bytes, 0, end), map);
  TrackWriter track;
  Settings settings;
  settings.instruments = map;
  write_song(module, settings, {}, track, Reporter{});
  MidiSummary summary;
  ASSERT_EQ(midi_file_problem(written(track.sink), &summary), "");
  EXPECT_EQ(summary.note_ons_by_channel, expected) << GetParam();
  EXPECT_GT(summary.program_changes, 0u) << GetParam();
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealModule);
INSTANTIATE_TEST_SUITE_P(Corpus, RealModule, ::testing::ValuesIn(corpus_modules()), test_name);

std::vector<std::string> crafted_names() {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : timing_modules()) names.push_back(name);
  return names;
}

struct CraftedModule : ::testing::TestWithParam<std::string> {};

TEST_P(CraftedModule, PlaysInLibopenmptsTime) {
  for (const auto& [name, bytes] : timing_modules())
    if (name == GetParam()) expect_songs_as_openmpt(bytes, name, false);
}

INSTANTIATE_TEST_SUITE_P(Timing, CraftedModule, ::testing::ValuesIn(crafted_names()), test_name);

}  // namespace
}  // namespace kelvano::testing
