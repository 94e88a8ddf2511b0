#include <algorithm>
#include <array>
#include <cstdlib>

#include "base/bits.h"
#include "formats/mod/mod.h"
#include "formats/mod/mod_layout.h"
#include "formats/protracker_effects.h"

namespace kelvano {

namespace {

// ProTracker's periods of finetune 0 from C-1 to B-3, which libopenmpt names
// C-4 to B-6, with an octave each side of them that other trackers reach.
constexpr std::array<uint16_t, 12> OCTAVE_ONE = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453};
constexpr int OCTAVE_ONE_NOTE = 48;  // C-4

// Every 12-bit period's note: the nearest of the table's, octaves below and
// above by halving and doubling, the lower note where two are as near.
// Worked out when the program is built, in one walk up the periods.
constexpr std::array<uint8_t, 4096> NOTE_OF_PERIOD = [] {
  constexpr int NOTES = 60;
  std::array<uint32_t, NOTES> periods{};  // from the shortest (the highest note) up
  std::array<int, NOTES> notes{};
  int i = 0;
  for (int octave = 3; octave >= -1; --octave) {
    for (int step = 11; step >= 0; --step, ++i) {
      const uint32_t base = OCTAVE_ONE[static_cast<size_t>(step)];
      periods[static_cast<size_t>(i)] = octave < 0 ? 2 * base : base >> octave;
      notes[static_cast<size_t>(i)] = OCTAVE_ONE_NOTE + 12 * octave + step;
    }
  }
  const auto distance = [](uint32_t a, uint32_t b) { return a > b ? a - b : b - a; };
  std::array<uint8_t, 4096> out{};
  size_t at = 0;
  for (uint32_t period = 0; period < out.size(); ++period) {
    while (at + 1 < NOTES && distance(periods[at + 1], period) <= distance(periods[at], period)) ++at;
    out[period] = static_cast<uint8_t>(notes[at]);
  }
  return out;
}();

uint8_t note_of_period(uint32_t period) { return NOTE_OF_PERIOD[period & 0x0FFF]; }

}  // namespace

size_t decode_mod_pattern(const Song& song, std::span<const uint8_t> packed, uint16_t rows, DecodedPattern& out) {
  const size_t stored = static_cast<size_t>(std::max(song.channels, 1));
  const size_t played = std::min<size_t>(stored, TRACKER_CHANNELS);
  const bool amiga = stored == 4;
  if (out.cells.size() < rows * played) out.cells.resize(rows * played);
  if (out.rows.size() < rows) out.rows.resize(rows);
  size_t count = 0, row_count = 0;
  for (uint16_t row = 0; row < rows; ++row) {
    for (size_t ch = 0; ch < played; ++ch) {
      const size_t at = (row * stored + ch) * 4;
      if (at + 4 > packed.size()) break;  // a pattern cut short ends here
      const uint8_t* b = packed.data() + at;
      const uint32_t period = static_cast<uint32_t>((b[0] & 0x0F) << 8 | b[1]);
      const auto sample = static_cast<uint8_t>((b[0] & 0xF0) | b[2] >> 4);
      const auto effect = static_cast<uint8_t>(b[2] & 0x0F);
      if (period == 0 && sample == 0 && effect == 0 && b[3] == 0) continue;
      Cell cell;
      cell.channel = static_cast<uint8_t>(ch);
      cell.row = row;
      cell.has_volume = false;
      cell.instrument = sample;
      if (period != 0) {
        cell.note = note_of_period(period);
        cell.note_given = 1;
      }
      // A four-channel Amiga module breaks to row 0 whatever its D says, as libopenmpt plays it.
      map_protracker_effect(effect, b[3], amiga, cell);
      append_cell(out, count, row_count, cell);
    }
  }
  out.cell_count = count;
  out.row_count = row_count;
  return count;
}

}  // namespace kelvano
