#include <algorithm>
#include <numeric>

#include "convert/conversion.h"

namespace kelvano {

namespace {

constexpr int MOST_TICKS_A_QUARTER = 960;
constexpr int FEWEST_TICKS_A_QUARTER = 480;

// The speeds a song's rows play at and its slowest tempo, heard by a pass
// that writes nothing.
struct SpeedsHeard {
  std::vector<int> speeds;
  int slowest = 255;
  void visited(int, int) {}
  void cells_at(std::span<const Cell>, uint64_t) {}
  void cell_at(const Cell&, uint64_t) {}
  void cut_at(int, uint64_t) {}
  void tempo_at(int tempo, uint64_t) { slowest = std::min(slowest, std::clamp(tempo, 32, 255)); }
  void speed_at(int speed, uint64_t) {
    if (std::find(speeds.begin(), speeds.end(), speed) == speeds.end()) speeds.push_back(speed);
  }
};

}  // namespace

BeatGrid plan_beat_grid(const Song& module, const Settings& settings, const SongToPlay& song) {
  BeatGrid grid;
  if (!settings.midi.beat_rows) return grid;
  grid.rows_per_beat = module.rows_per_beat != 0 ? module.rows_per_beat : 4;
  grid.speed = module.initial_speed != 0 ? module.initial_speed : 6;
  SpeedsHeard heard;
  heard.speeds.push_back(grid.speed);
  heard.slowest = std::clamp(module.initial_tempo > 250 ? 250 : module.initial_tempo, 32, 255);
  play_song(module, song, heard);
  // A beat longer than a tempo event can say (a long pause at speed 255, say)
  // keeps the song off the grid, in its own time.
  BeatGrid slowest = grid;
  slowest.speed = *std::max_element(heard.speeds.begin(), heard.speeds.end());
  if (2.5e6 * slowest.rows_per_beat * slowest.speed / heard.slowest > double{0xFFFFFF}) return BeatGrid{};
  grid.on = true;
  // Ticks a quarter that make a tick of every speed whole: a multiple of this.
  uint64_t least = static_cast<uint64_t>(grid.rows_per_beat);
  for (int speed : heard.speeds) {
    least = std::lcm(least, static_cast<uint64_t>(speed) * static_cast<uint64_t>(grid.rows_per_beat));
    if (least > MOST_TICKS_A_QUARTER) break;
  }
  if (least <= MOST_TICKS_A_QUARTER) {
    const uint64_t times = std::max<uint64_t>(1, (FEWEST_TICKS_A_QUARTER + least - 1) / least);
    grid.division = static_cast<int>(least * times <= MOST_TICKS_A_QUARTER ? least * times : least);
  } else {
    grid.division = MOST_TICKS_A_QUARTER / grid.rows_per_beat * grid.rows_per_beat;
  }
  grid.row_ticks = static_cast<uint64_t>(grid.division / grid.rows_per_beat);
  return grid;
}

uint32_t beat_tempo_micros(const BeatGrid& grid, int tempo) {
  // A tick lasts 2.5 / tempo seconds; a quarter note, a beat of rows.
  const double micros = 2.5e6 * grid.rows_per_beat * grid.speed / std::clamp(tempo, 32, 255);
  return static_cast<uint32_t>(std::clamp(micros + 0.5, 1.0, double{0xFFFFFF}));
}

int write_song_tempo(Conversion& conversion, uint64_t at, int tempo) {
  if (!conversion.beat.on) return write_tempo(conversion.track, at, tempo);
  tempo = std::clamp(tempo, 32, 255);
  write_tempo_micros(conversion.track, at, beat_tempo_micros(conversion.beat, tempo));
  return tempo;
}

void change_speed(Conversion& conversion, uint64_t at, int speed) {
  conversion.beat.speed = speed;
  write_tempo_micros(conversion.track, at, beat_tempo_micros(conversion.beat, conversion.mix.current_tempo));
}

uint64_t midi_ticks_of(const Conversion& conversion, uint64_t ticks) {
  if (!conversion.beat.on) return MIDI_TICKS_PER_TICK * ticks;
  const auto speed = static_cast<uint64_t>(conversion.beat.speed);
  return (ticks * conversion.beat.row_ticks + speed / 2) / speed;
}

}  // namespace kelvano
