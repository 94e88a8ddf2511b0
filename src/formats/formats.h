// The module formats that load into the song model, and what is read of a
// module on demand once its song is loaded (sample data). The format is told
// by the module's content, never by its file name.
#pragma once

#include <vector>

#include "module/module.h"
#include "song/song.h"

namespace kelvano {

// The song the module holds, read once: a module the song has been loaded
// from may change or go, and the song stays what was read. Throws error 1
// where the module is in no format kelvano loads.
Song load_song(const ModuleData& module);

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
SampleSides read_sample_sides(const ModuleData& module, const Song& song, const SampleFacts& sample, size_t most);

// A sample's frames as numbers from -1 to 1 (a stereo sample's two sides
// averaged), at most `most` of them from its start and no more than the
// file's bytes hold. Nothing, and no warning, where the sample has no data or
// its data lies outside the file.
std::vector<float> read_sample_frames(const ModuleData& module, const Song& song, const SampleFacts& sample,
                                      size_t most);

}  // namespace kelvano
