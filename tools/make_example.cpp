// Writes the example module: make_example <file.it>
#include <cstdio>

#include "example_song.h"

// A wrong argument count and a failed write both exit with 1, so a calling script sees either as
// failure.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_example <file.it>\n");
    return 1;
  }
  if (!itbuild::write_file(argv[1], itbuild::build_module(itbuild::example_song()))) {
    std::fprintf(stderr, "make_example: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
