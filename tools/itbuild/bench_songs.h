// Modules for benchmarks and limit tests, with a realistic mix of notes,
// note-offs, empty cells, volume-column volumes and pans, and commands.
#pragma once

#include "itbuild.h"

namespace itbuild {

enum class SongSize {
  TYPICAL,  // 20 patterns of 64 rows, 8 busy channels
  LARGE,    // 100 patterns of 200 rows, 32 channels
  LARGEST,  // 255 order entries naming patterns of 65535 packed bytes, all 64 channels
  TICKS,    // 254 entries at speed 255, every row SEF and S6F x 63: 19,200 ticks a row, no note
};

ModuleSpec bench_song(SongSize size);

}  // namespace itbuild
