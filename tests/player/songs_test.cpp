// Finding a module's songs by walking the rows they reach.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "player/songs.h"
#include "reference/timing_modules.h"
#include "support/conversion_fixture.h"
#include "formats/formats.h"
#include "support/played_songs.h"

namespace kelvano {
namespace {

using namespace testing;

std::vector<std::pair<int, long>> songs_of(std::vector<uint8_t> orders, size_t patterns = 5) {
  itbuild::ModuleSpec tune;
  tune.orders = std::move(orders);
  for (size_t p = 0; p < patterns; ++p) tune.patterns.push_back(itbuild::pattern_of(4));
  tune.patterns[1] = itbuild::pattern_of(4, {{3, {.channel = 0, .command = 2, .value = 5}}});  // B05
  tune.patterns[2].rows = 0;
  const Song module = load_song(module_from_bytes(itbuild::build_module(tune)));
  std::vector<std::pair<int, long>> found;
  for (const Subsong& song : find_songs(module)) found.push_back({song.first_entry, song.rows});
  return found;
}

// Pattern 1 jumps to entry 5; pattern 2 has no rows; pattern 9 does not exist.
TEST(Songs, EachStartsInThePartThatNoEarlierSongReached) {
  struct Case {
    std::vector<uint8_t> orders;
    std::vector<std::pair<int, long>> songs;
  };
  const Case cases[] = {
      {{0, 3}, {{0, 8}}},
      {{0, 255, 3, 255, 254, 4}, {{0, 4}, {2, 4}, {5, 4}}},
      // The jump's part belongs to song 1; parts with nothing that plays are no songs.
      {{0, 1, 255, 3, 255, 4, 255, 2, 9, 254, 255, 3}, {{0, 12}, {3, 4}, {11, 4}}},
      // Pattern 0 alone is song 1 of an empty order list; the part after it is song 2.
      {{255, 3, 4}, {{NO_ENTRY, 4}, {1, 8}}},
      {{}, {{NO_ENTRY, 4}}},
  };
  for (const Case& c : cases) EXPECT_EQ(songs_of(c.orders), c.songs) << ::testing::PrintToString(c.orders);
}

}  // namespace
}  // namespace kelvano

namespace kelvano {
namespace {

using namespace testing;
using itbuild::CellSpec;

enum : int { B = 2, C = 3, S = 19 };

struct Found {
  std::vector<Subsong> songs;
  std::vector<std::tuple<int, int, int>> rows;  // (song, entry, row) told, in order
};

Found walk(const itbuild::ModuleSpec& tune) {
  const Song module = load_song(module_from_bytes(itbuild::build_module(tune)));
  Found found;
  found.songs = find_songs(module, [&found](int song, int entry, int, int row, std::span<const Cell>) {
    found.rows.push_back({song, entry, row});
  });
  return found;
}

std::vector<int> starts(const std::vector<Subsong>& songs) {
  std::vector<int> entries;
  for (const Subsong& song : songs) entries.push_back(song.first_entry);
  return entries;
}

void expect_as_playback(const std::string& name, const std::vector<uint8_t>& bytes) {
  Song module;
  try {
    module = load_song(module_from_bytes(bytes));
  } catch (const std::exception&) {
    return;  // not a module
  }
  const PlayedSongs played = played_songs(module);
  if (played.guarded) return;  // playback stopped at the guard: nothing to compare
  std::set<int> instruments;
  const std::vector<Subsong> songs = find_songs(module, [&](int, int, int, int, std::span<const Cell> cells) {
    for (const Cell& cell : cells)
      if (cell.instrument != 0) instruments.insert(cell.instrument);
  });
  EXPECT_EQ(starts(songs), starts(played.songs)) << name;
  EXPECT_EQ(instruments, played.instruments) << name;
}

std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Song starts, their numbering and the instruments played are those that
// playing every song in full finds, wherever playback ends before its guard.
TEST(Songs, TheWalkFindsWhatPlaybackFinds) {
  for (const auto& [name, bytes] : timing_modules()) expect_as_playback(name, bytes);
  for (const auto& entry : std::filesystem::directory_iterator(REGRESSIONS_DIR "/convert"))
    expect_as_playback(entry.path().string(), file_bytes(entry.path()));
  if (std::filesystem::is_directory(CORPUS_DIR))
    for (const auto& entry : std::filesystem::directory_iterator(CORPUS_DIR))
      expect_as_playback(entry.path().string(), file_bytes(entry.path()));
}

// Each row is reached once however often loops play it, so a song of endless
// loops costs its rows; a loop left where it completes leads on to the next
// entry, and one whose way back jumps away before it comes round does not.
TEST(Songs, LoopsAreTakenOnceAndLeftWhereTheyComplete) {
  itbuild::ModuleSpec tune;
  tune.orders = {0, 1, 2};
  std::vector<std::pair<int, CellSpec>> cells;
  for (int ch = 0; ch < 5; ++ch) {
    cells.push_back({0, {.channel = ch, .command = S, .value = 0xB0}});
    cells.push_back({ch + 1, {.channel = ch, .command = S, .value = 0xBF}});
  }
  tune.patterns = {itbuild::pattern_of(6, cells), itbuild::pattern_of(4, {{0, {.channel = 0, .note = 60}}}),
                   itbuild::pattern_of(4)};
  Found found = walk(tune);
  ASSERT_EQ(found.songs.size(), 1u);
  EXPECT_EQ(found.songs[0].rows, 14);
  EXPECT_EQ(found.rows, (std::vector<std::tuple<int, int, int>>{{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4},
                                                                 {0, 0, 5}, {0, 1, 0}}));

  // Entered at row 2, the loop goes back to row 0, whose B leaves for entry 2
  // every time: the loop never comes round, and entry 1 is never reached.
  tune.orders = {3, 0, 1, 2};
  tune.patterns[0] = itbuild::pattern_of(6, {{0, {.channel = 0, .command = B, .value = 3}},
                                             {3, {.channel = 1, .command = S, .value = 0xB1}}});
  tune.patterns.push_back(itbuild::pattern_of(2, {{0, {.channel = 0, .command = C, .value = 2}}}));
  found = walk(tune);
  ASSERT_EQ(found.songs.size(), 1u);
  EXPECT_EQ(found.songs[0].reached, (std::vector<bool>{true, true, false, true}));
  expect_as_playback("loop that jumps away", itbuild::build_module(tune));
}

// A further song ends where it would enter an entry that an earlier song
// reaches, and so does its playback.
TEST(Songs, AFurtherSongEndsWhereItWouldEnterAnEarlierSong) {
  itbuild::ModuleSpec tune;
  tune.orders = {0, 1, 255, 2, 1};
  tune.patterns = {itbuild::pattern_of(4), itbuild::pattern_of(4),
                   itbuild::pattern_of(8, {{3, {.channel = 0, .command = B, .value = 0}}})};
  const Found found = walk(tune);
  ASSERT_EQ(found.songs.size(), 2u);
  EXPECT_EQ(found.songs[1].first_entry, 3);
  EXPECT_EQ(found.songs[1].rows, 4);
  EXPECT_EQ(found.songs[1].reached, (std::vector<bool>{false, false, false, true, false}));

  const Song module = load_song(module_from_bytes(itbuild::build_module(tune)));
  TrackWriter track;
  const SongPlayed played = write_song(module, Settings{}, song_to_play(found.songs, 2), track, Reporter{});
  EXPECT_EQ(played.rows, 4);
  EXPECT_EQ(played.reached, found.songs[1].reached);
}

}  // namespace
}  // namespace kelvano

namespace kelvano {
namespace {

// 128 songs of nested loops that would play a million rows each: found by
// their 8 rows each.
TEST(Songs, EndlessSongsAreFoundByTheRowsTheyReach) {
  itbuild::ModuleSpec tune;
  std::vector<std::pair<int, itbuild::CellSpec>> loops;
  for (int ch = 0; ch < 5; ++ch) {
    loops.push_back({0, {.channel = ch, .command = 19, .value = 0xB0}});
    loops.push_back({ch + 1, {.channel = ch, .note = 60, .instrument = ch + 1, .command = 19, .value = 0xBF}});
  }
  for (int song = 0; song < 128; ++song) {
    tune.orders.push_back(static_cast<uint8_t>(song % 2));
    tune.orders.push_back(255);
  }
  tune.patterns = {itbuild::pattern_of(8, loops), itbuild::pattern_of(8, loops)};
  const Song module = load_song(module_from_bytes(itbuild::build_module(tune)));
  int cells = 0;
  const std::vector<Subsong> songs = find_songs(module, [&cells](int, int, int, int, std::span<const Cell> told) {
    cells += static_cast<int>(told.size());
  });
  ASSERT_EQ(songs.size(), 128u);
  for (size_t s = 0; s < songs.size(); ++s) {
    EXPECT_EQ(songs[s].first_entry, static_cast<int>(2 * s));
    EXPECT_EQ(songs[s].rows, 8);
  }
  EXPECT_EQ(cells, 128 * 10);
}

}  // namespace
}  // namespace kelvano
