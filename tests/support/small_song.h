// A module of the tests: small, with a message, notes and a note-off.
#pragma once

#include "itbuild.h"

namespace kelvano::testing {

// A short module with a note on two channels and a message.
inline itbuild::ModuleSpec small_song() {
  itbuild::ModuleSpec tune;
  tune.song_name = "Small";
  tune.message = "line one\rline two";
  tune.orders = {0, 1};
  itbuild::PatternSpec first;
  first.rows = 8;
  first.row_cells = {{{.channel = 0, .note = 60, .volume = 64}, {.channel = 5, .note = 64, .volume = 32}},
                     {},
                     {},
                     {},
                     {{.channel = 0, .note = 255}}};
  itbuild::PatternSpec second;
  second.rows = 4;
  second.row_cells = {{{.channel = 0, .note = 67, .command = 20, .value = 0x90}}};
  tune.patterns = {first, second};
  return tune;
}

}  // namespace kelvano::testing
