/*
 * Describes a two-pattern tune as plain data, which build_module can turn into bytes. Both
 * patterns start from the same 32-row backing of drums and bass, differing only in the bass roots,
 * and then add lead and pad cells by row. Rows must exist before a cell is put in them, so the
 * backing is made first.
 */
#include "example_song.h"

namespace itbuild {

namespace {

// Unscoped, so these convert to the int that CellSpec::command takes, without a cast.
enum : int { D = 4, E = 5, F = 6, H = 8, M = 13, N = 14, P = 16, T = 20, V = 22, W = 23, X = 24, Z = 26 };
constexpr int OFF = 255;
// Four tracker channels lie between neighbouring MIDI channels: index 36 gives 36 / 4 + 1 = 10.
constexpr int LEAD = 0, BASS = 4, PAD = 8, DRUMS = 36;  // MIDI channels 1, 2, 3 and 10
constexpr int KICK = 36, SNARE = 38, HAT = 42;

// Appends without a bounds check, so row must be below the pattern's row count. Cells of one row
// keep the order in which they were put.
void put(PatternSpec& pattern, int row, CellSpec cell) { pattern.row_cells[static_cast<size_t>(row)].push_back(cell); }

// Over 8 rows this gives kick, hat, snare, hat on rows 0, 2, 4 and 6. Kick and snare fall on
// multiples of 4 and get volume 64, the hats 40.
void add_drums(PatternSpec& pattern) {
  for (int row = 0; row < pattern.rows; row += 2) {
    const int key = row % 8 == 0 ? KICK : row % 8 == 4 ? SNARE : HAT;
    put(pattern, row, {.channel = DRUMS, .note = key, .volume = row % 4 == 0 ? 64 : 40});
  }
}

// A bar is 8 rows, and its note is released 6 rows in. The last release lands on row 3 * 8 + 6 =
// 30, so the pattern needs at least 31 rows.
void add_bass(PatternSpec& pattern, const int (&roots)[4]) {
  for (int bar = 0; bar < 4; ++bar) {
    put(pattern, bar * 8, {.channel = BASS, .note = roots[bar], .volume = 56});
    put(pattern, bar * 8 + 6, {.channel = BASS, .note = OFF});
  }
}

// 32 rows of drums and a bass line on the given roots.
PatternSpec backing(const int (&roots)[4]) {
  PatternSpec p = pattern_of(32);
  add_drums(p);
  add_bass(p, roots);
  return p;
}

PatternSpec first_pattern() {
  PatternSpec p = backing({36, 41, 43, 36});
  put(p, 0, {.channel = LEAD, .note = 60, .volume = 48, .command = M, .value = 0x40});
  // Volume-column values from 128 up set the pan: 160 - 128 = 32, the centre.
  put(p, 2, {.channel = LEAD, .note = 64, .volume = 160});             // volume-column pan
  put(p, 4, {.channel = LEAD, .note = 67, .command = H, .value = 0x44});
  // No note here, so the command works on the note already sounding.
  put(p, 6, {.channel = LEAD, .command = D, .value = 0x04});           // fade a little
  put(p, 8, {.channel = LEAD, .note = 72, .volume = 56, .command = F, .value = 0x04});
  put(p, 10, {.channel = LEAD, .command = E, .value = 0x04});
  put(p, 12, {.channel = LEAD, .note = OFF});
  put(p, 16, {.channel = LEAD, .note = 65, .volume = 64, .command = X, .value = 0x40});
  put(p, 20, {.channel = LEAD, .note = 69, .command = P, .value = 0x80});
  put(p, 24, {.channel = LEAD, .note = 67, .command = Z, .value = 0x30});
  put(p, 28, {.channel = LEAD, .note = OFF, .volume = 192});
  put(p, 0, {.channel = PAD, .note = 48, .volume = 32, .command = N, .value = 0x20});
  // Tempo values from 0x20 up set the tempo, here to 130; the second pattern's last T, 0x7D,
  // returns it to the initial 125.
  put(p, 16, {.channel = PAD, .note = 53, .volume = 32, .command = T, .value = 0x82});
  put(p, 30, {.channel = PAD, .note = OFF});
  return p;
}

PatternSpec second_pattern() {
  PatternSpec p = backing({41, 43, 45, 36});
  put(p, 0, {.channel = LEAD, .note = 69, .volume = 60, .command = V, .value = 0x78});
  put(p, 4, {.channel = LEAD, .note = 72, .command = W, .value = 0x04});
  put(p, 8, {.channel = LEAD, .note = 71, .volume = 50, .command = T, .value = 0x13});
  put(p, 12, {.channel = LEAD, .note = 67, .volume = 140});
  put(p, 16, {.channel = LEAD, .note = 65, .command = W, .value = 0x40});
  put(p, 24, {.channel = LEAD, .note = 60, .volume = 64, .command = T, .value = 0x7D});  // rings to the end
  put(p, 0, {.channel = PAD, .note = 53, .volume = 28});
  put(p, 16, {.channel = PAD, .note = 55, .volume = 28, .command = N, .value = 0x03});
  return p;
}

}  // namespace

ModuleSpec example_song() {
  ModuleSpec tune;
  tune.song_name = "kelvano example";
  tune.message = "A short tune made by kelvano's module builder.\rIt plays on MIDI channels 1, 2, 3 and 10.";
  tune.initial_speed = 6;
  tune.initial_tempo = 125;
  // Channels not set here, the drums among them, keep the centre pan of 32 from ModuleSpec's
  // constructor.
  tune.channel_pan[LEAD] = 24;
  tune.channel_pan[BASS] = 32;
  tune.channel_pan[PAD] = 44;
  tune.orders = {0, 1};
  tune.patterns = {first_pattern(), second_pattern()};
  return tune;
}

}  // namespace itbuild
