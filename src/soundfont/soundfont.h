// A SoundFont 2 file of a module's own samples: one preset per instrument
// (per sample where the module plays samples alone), its note-sample table as
// key ranges tuned so that each note sounds at the module's pitch, loops and
// fadeout as the sample's own, for a MIDI file that plays the module's sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "song/song.h"

namespace kelvano {

// Where instrument `number` (from 1) stands in the SoundFont: bank 0 with
// program number - 1 up to 128, bank 1 beyond; the first 128 also in bank
// 128, so that they play on MIDI channel 10 too.
struct SoundFontPlace {
  int bank = 0;
  int program = 0;  // 0..127
};
SoundFontPlace soundfont_place(int instrument);

// An instrument the file holds, and whether the module stops most of its
// notes at once (their release is then the shortest).
struct SoundFontInstrument {
  int number = 0;  // from 1, as the cells name it
  bool stops_at_once = false;
};

// The file's bytes for the instruments given, named `name` (the module's
// title, else its file's name). An instrument whose samples hold no data
// gets a preset with no zone.
std::vector<uint8_t> make_soundfont(const Song& song, const std::vector<SoundFontInstrument>& instruments,
                                    const std::string& name);

}  // namespace kelvano
