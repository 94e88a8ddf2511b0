// Writes the benchmark modules: make_bench_modules <folder>
// typical.it, large.it, largest.it and ticks.it (see bench_songs.h), and
// lying_samples.it for kelvano-instruments.
#include <cstdio>
#include <string>

#include "bench_songs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_bench_modules <folder>\n");
    return 1;
  }
  const std::pair<const char*, itbuild::SongSize> songs[] = {{"typical", itbuild::SongSize::TYPICAL},
                                                             {"large", itbuild::SongSize::LARGE},
                                                             {"largest", itbuild::SongSize::LARGEST},
                                                             {"ticks", itbuild::SongSize::TICKS}};
  for (auto [name, size] : songs) {
    const std::string path = std::string(argv[1]) + "/" + name + ".it";
    if (!itbuild::write_file(path, itbuild::build_module(itbuild::bench_song(size)))) {
      std::fprintf(stderr, "make_bench_modules: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  // For kelvano-instruments: samples that claim far more than the file holds.
  const std::string lying = std::string(argv[1]) + "/lying_samples.it";
  if (!itbuild::write_file(lying, itbuild::build_module(itbuild::lying_samples_song()))) {
    std::fprintf(stderr, "make_bench_modules: cannot write %s\n", lying.c_str());
    return 1;
  }
  return 0;
}
