// The module formats that load into the song model, and what is read of a
// module on demand once its song is loaded (patterns, sample data). The
// format is told by the module's content, never by its file name.
#pragma once

#include <vector>

#include "module/module.h"
#include "song/song.h"

namespace kelvano {

// The song the module holds: its header facts, order list, instruments and
// samples read once, and the module kept in it for what is read on demand.
// Throws error 1 where the module is in no format kelvano loads.
Song load_song(ModuleData module);
// True for the formats that load_song loads.
bool loads_format(ModuleFormat format);
// Reads the patterns that the song can play now and holds them: a song
// played twice then plays the same both times, however its file changes
// meanwhile.
void hold_patterns(Song& song);

// The packed cells of pattern `number` into `out` (reusing its room): what
// the song holds of them, else what its module holds now; none for a
// pattern that is not stored.
void read_pattern(const Song& song, int number, std::vector<uint8_t>& out);
// Decodes packed cells as read_pattern gives them into `out`, by row, in the
// song's vocabulary, and returns how many cells there are: the format's
// decoder, which stops at the pattern's last row and before a cell the
// packed data cuts short. Each row's `commands` has bit e set for each
// effect e below 32 that its cells carry (bit 0 for a cell without one).
size_t decode_pattern(const Song& song, std::span<const uint8_t> packed, uint16_t rows, DecodedPattern& out);
// True when pattern `number` holds no data at all (a song of it alone has
// nothing to convert).
bool pattern_is_empty(const Song& song, int number);

// A sample's frames as stored, each side apart (the right side empty for a
// mono sample), at most `most` of each from its start; both empty where the
// frames cannot be read.
struct SampleSides {
  std::vector<int> left;
  std::vector<int> right;
  // How many of the frames from the start the file's bytes hold (compressed
  // blocks that end early leave the rest 0); all of them for plain data.
  size_t held = 0;
};
SampleSides read_sample_sides(const Song& song, const SampleFacts& sample, size_t most);

// A sample's frames as numbers from -1 to 1 (a stereo sample's two sides
// averaged), at most `most` of them from its start and no more than the
// file's bytes hold. Nothing, and no warning, where the sample has no data or
// its data lies outside the file.
std::vector<float> read_sample_frames(const Song& song, const SampleFacts& sample, size_t most);

}  // namespace kelvano
