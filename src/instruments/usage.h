// How a module's songs use its instruments, from a walk of the rows they
// reach: which instruments cells name, which samples and notes their notes
// play, and which instruments sound together.
#pragma once

#include <array>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "player/songs.h"
#include "song/song.h"

namespace kelvano {

struct InstrumentUsage {
  std::map<int, long> notes_by_sample;  // sample (from 1) to the notes played with it
  std::map<int, long> notes_by_note;    // tracker note 0..119 of the cells to how often it is played
  long notes = 0;
  // How its notes end: by the next note of their tracker channel (not a
  // glide to it), by a note-off or fade, or by a note cut.
  long replaced = 0, let_go = 0, cut = 0;
};

struct ModuleUsage {
  std::vector<Subsong> songs;
  std::set<int> named;                      // instruments (or samples) that cells name
  std::map<int, InstrumentUsage> by_instrument;
  // Pairs (lower, higher) of instruments of which a note of one starts while
  // a note of the other sounds: a note sounds from its row until the next
  // note, note-off, cut or fade of its tracker channel.
  std::set<std::pair<int, int>> together;
};

// How the song's instruments (their note-sample tables) are played.
ModuleUsage module_usage(const Song& module);

}  // namespace kelvano
