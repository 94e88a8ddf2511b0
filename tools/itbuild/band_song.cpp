/*
 * Builds one 16-row pattern that the order list plays twice. Cells are collected as row and cell
 * pairs, and pattern_of then files them under their rows.
 */
#include "band_song.h"

namespace itbuild {

ModuleSpec band_song() {
  ModuleSpec tune;
  tune.song_name = "Band";
  tune.flags |= 0x04;  // the instrument column names instruments
  tune.instrument_count = 4;
  tune.instrument_names = {"Kick drum", "Snare", "Bass", "Lead synth"};
  tune.orders = {0, 0};
  std::vector<std::pair<int, CellSpec>> cells;
  constexpr int KICK = 1, SNARE = 2, BASS = 3, LEAD = 4;
  const int melody[] = {60, 64, 67, 72, 71, 67, 64, 62};
  for (int row = 0; row < 16; ++row) {
    if (row % 4 == 0) cells.push_back({row, {.channel = 0, .note = 48, .instrument = KICK}});
    if (row % 8 == 4) cells.push_back({row, {.channel = 1, .note = 50, .instrument = SNARE}});
    if (row % 8 == 0) cells.push_back({row, {.channel = 2, .note = row == 0 ? 36 : 43, .instrument = BASS}});
    // On even rows, row / 2 runs from 0 to 7, so the eight melody notes last exactly 16 rows.
    if (row % 2 == 0) cells.push_back({row, {.channel = 3, .note = melody[row / 2], .instrument = LEAD}});
  }
  tune.patterns = {pattern_of(16, cells)};
  return tune;
}

}  // namespace itbuild
