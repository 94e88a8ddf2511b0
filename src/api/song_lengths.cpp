#include <algorithm>

#include "api/library.h"
#include "formats/formats.h"
#include "player/player.h"

namespace kelvano {

namespace {

// The tempo a MIDI file plays at: what the writer writes for a module's tempo.
int written_tempo(int tempo) { return std::clamp(tempo, 32, 255); }

// Follows a song's tempo to tell how long it plays: a MIDI tick lasts 0.5 /
// tempo seconds (120 ticks a quarter note).
struct LengthListener {
  double seconds = 0;
  uint64_t since = 0;
  int tempo = 125;
  void visited(int, int) {}
  void cells_at(std::span<const Cell>, uint64_t) {}
  void cell_at(const Cell&, uint64_t) {}
  void cut_at(int, uint64_t) {}
  void tempo_at(int new_tempo, uint64_t at) {
    count_to(at);
    tempo = written_tempo(new_tempo);
  }
  void count_to(uint64_t at) {
    seconds += static_cast<double>(at - since) * 0.5 / tempo;
    since = at;
  }
};

}  // namespace

std::vector<SongLength> song_lengths(ModuleData bytes) {
  const Song module = load_song(std::move(bytes));
  const std::vector<Subsong> songs = find_songs(module);
  std::vector<SongLength> lengths;
  for (size_t i = 0; i < songs.size(); ++i) {
    SongToPlay song = song_to_play(songs, static_cast<int>(i + 1));
    // As the file's start writes it: above 250 as 250.
    song.tempo = written_tempo(std::min(module.initial_tempo, 250));
    LengthListener listener;
    listener.tempo = song.tempo;
    const SongPlayed played = play_song(module, song, listener);
    listener.count_to(played.end);
    lengths.push_back({songs[i].first_entry, songs[i].rows, listener.seconds});
  }
  return lengths;
}

}  // namespace kelvano
