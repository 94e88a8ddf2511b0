// Writes the fuzz targets' seed inputs made from the project's own fixtures:
//   make_fuzz_seeds <conversion seed folder> <configuration seed folder>
// The real modules of the corpus are added beside them by tools/fuzz.sh.
#include <cstdio>
#include <string>

#include "bench_songs.h"
#include "example_song.h"
#include "itbuild.h"

namespace {

itbuild::ModuleSpec with_gaps() {
  itbuild::ModuleSpec tune = itbuild::example_song();
  tune.orders = {0, 254, 1, 7, 0, 255, 1};
  tune.append_order_end = false;
  tune.missing_patterns = {1};
  tune.compress = false;
  return tune;
}

itbuild::ModuleSpec pattern_zero_only() {
  itbuild::ModuleSpec tune = itbuild::example_song();
  tune.orders = {};
  tune.initial_speed = 3;
  tune.initial_tempo = 255;
  return tune;
}

bool save(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (itbuild::write_file(path, bytes)) return true;
  std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", path.c_str());
  return false;
}

std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_fuzz_seeds <conversion folder> <configuration folder>\n");
    return 1;
  }
  const std::string modules = argv[1], configs = argv[2];
  bool ok = save(modules + "/example.it", itbuild::build_module(itbuild::example_song())) &&
            save(modules + "/gaps.it", itbuild::build_module(with_gaps())) &&
            save(modules + "/pattern0.it", itbuild::build_module(pattern_zero_only())) &&
            save(modules + "/typical.it", itbuild::build_module(itbuild::bench_song(itbuild::SongSize::TYPICAL)));
  ok = ok && save(configs + "/plain.ini", text("[channels]\n")) &&
       save(configs + "/example.ini", text("; comment\r\n[Channels]\r\nchannel=1,10\r\nCHANNEL=64,1\r\nchan=3,5\r\n"
                                           "channel=70,2\r\n[other]\r\nchannel=2,2\r\n")) &&
       save(configs + "/odd.ini", text("x=[y]\n[channels]\nchannel=1, 2\nchannel=,\n;[\nchannel=99999,1"));
  return ok ? 0 : 1;
}
