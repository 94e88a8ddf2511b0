// The effect commands of the format's pattern cells, by letter: a cell's
// command byte is the letter's place in the alphabet.
#pragma once

#include <cstdint>

namespace kelvano {

enum Command : uint8_t {
  CMD_A = 1,   // set speed
  CMD_B = 2,   // jump to order
  CMD_C = 3,   // break to row
  CMD_D = 4,   // volume slide
  CMD_E = 5,   // portamento down
  CMD_F = 6,   // portamento up
  CMD_H = 8,   // vibrato
  CMD_M = 13,  // channel volume
  CMD_N = 14,  // channel volume slide
  CMD_P = 16,  // pan slide
  CMD_S = 19,  // special: loops, delays, cuts, extra ticks
  CMD_T = 20,  // tempo
  CMD_V = 22,  // global volume
  CMD_W = 23,  // global volume slide
  CMD_X = 24,  // pan
  CMD_Z = 26,  // MIDI macro
};

}  // namespace kelvano
