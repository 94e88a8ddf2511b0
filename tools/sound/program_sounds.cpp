// program_sounds: makes the table of how each General MIDI program sounds
// (src/instruments/program_sounds.inc), by tools/sound/make-program-sounds.sh.
//   program_sounds midi <out.mid>    one held note of every program in turn
//   program_sounds table <in.wav>    that file as fluidsynth renders it at
//                                    22,050 Hz, measured: the table's lines
// kelvano-instruments measures a module's samples with the same code.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "instruments/timbre.h"
#include "midi/midi.h"
#include "sound_measure.h"

using namespace kelvano;

namespace {

constexpr int PROGRAMS = 128;
constexpr int DIVISION = 480;          // ticks a quarter note; at 120 BPM 960 a second
constexpr int SLOT_SECONDS = 3;        // each program's note starts this far after the last's
constexpr double HELD_SECONDS = 2.25;  // past the measured two seconds
constexpr int VELOCITY = 100;

// C-5, but C-4 for the basses: the SoundFont's contrabass does not reach C-5.
uint8_t key_of(int program) { return (program >= 32 && program < 40) || program == 43 ? 48 : 60; }

void put_variable(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t bytes[5];
  int n = 0;
  do {
    bytes[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(static_cast<uint8_t>(bytes[--n] | 0x80));
  out.push_back(bytes[0]);
}

std::vector<uint8_t> notes_file() {
  std::vector<uint8_t> track;
  const uint32_t second = 2 * DIVISION;
  const uint32_t held = static_cast<uint32_t>(HELD_SECONDS * second);
  for (int program = 0; program < PROGRAMS; ++program) {
    put_variable(track, program == 0 ? 0 : SLOT_SECONDS * second - held);
    track.insert(track.end(), {0xC0, static_cast<uint8_t>(program), 0x00, 0x90, key_of(program), VELOCITY});
    put_variable(track, held);
    track.insert(track.end(), {0x80, key_of(program), 0x40});
  }
  put_variable(track, second);
  track.insert(track.end(), {0xFF, 0x2F, 0x00});
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, DIVISION >> 8, DIVISION & 0xFF,
                               'M', 'T', 'r', 'k'};
  for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<uint8_t>(track.size() >> shift));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

// Rounded as printed, and never "-0.0".
double rounded(double value, double steps) { return std::round(value * steps) / steps + 0.0; }

void print_list(const double* values, size_t n) {
  std::printf("{");
  for (size_t i = 0; i < n; ++i) std::printf("%s%.1f", i ? ", " : "", rounded(values[i], 10));
  std::printf("}");
}

int print_table(const std::string& wav) {
  const sound::Rendering rendering = sound::read_wav(wav, PROGRAMS * SLOT_SECONDS + 1);
  const size_t slot = static_cast<size_t>(SLOT_SECONDS * sound::RATE);
  if (rendering.samples.size() < PROGRAMS * slot) {
    std::fprintf(stderr, "program_sounds: %s is shorter than %d programs' notes\n", wav.c_str(), PROGRAMS);
    return 1;
  }
  std::printf("// Made by tools/sound/make-program-sounds.sh from FluidR3_GM.sf2: how a held\n"
              "// C-5 (C-4 for the basses) of each General MIDI program sounds (struct\n"
              "// Timbre's fields in order).\n");
  for (int program = 0; program < PROGRAMS; ++program) {
    const auto begin = rendering.samples.begin() + static_cast<long>(static_cast<size_t>(program) * slot);
    const std::vector<float> note(begin, begin + static_cast<long>(slot));
    const Timbre t = measure_timbre(note, sound::RATE, key_of(program), static_cast<size_t>(HELD_SECONDS * sound::RATE));
    std::printf("{%.2f, ", rounded(t.attack, 100));
    print_list(t.levels.data(), t.levels.size());
    std::printf(", ");
    print_list(t.bands.data(), t.bands.size());
    std::printf(", %.2f, %.1f, %.1f, %.1f},  // %d %s\n", rounded(t.brightness, 100), rounded(t.odd_even, 10),
                rounded(t.inharmonic, 10), rounded(t.release, 10), program + 1,
                std::string(general_midi_name(program)).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode == "midi") {
    const std::vector<uint8_t> file = notes_file();
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return out ? 0 : 1;
  }
  if (mode == "table") return print_table(argv[2]);
  std::fprintf(stderr, "usage: program_sounds midi <out.mid> | table <in.wav>\n");
  return 2;
}
