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
#include "midi/track_body.h"
#include "sound_measure.h"

using namespace kelvano;

namespace {

constexpr int PROGRAMS = 128;
// Ticks a quarter note: fluidsynth's player starts each note within a tick of it.
constexpr int DIVISION = 480;
constexpr uint64_t SECOND = 2 * DIVISION;  // at MIDI's default tempo of 120 a minute
constexpr int SLOT_SECONDS = 3;        // each program's note starts this far after the last's
constexpr double HELD_SECONDS = 2.25;  // past the measured two seconds
constexpr int VELOCITY = 100;

// C-5, but C-4 for the basses: the SoundFont's contrabass does not reach C-5.
uint8_t key_of(int program) { return (program >= 32 && program < 40) || program == 43 ? 48 : 60; }

std::vector<uint8_t> notes_file() {
  TrackWriter track;  // in memory
  track.division = DIVISION;
  write_file_prologue(track);
  const auto held = static_cast<uint64_t>(HELD_SECONDS * SECOND);
  for (int program = 0; program < PROGRAMS; ++program) {
    const uint64_t at = static_cast<uint64_t>(program) * SLOT_SECONDS * SECOND;
    const uint8_t change[] = {0xC0, static_cast<uint8_t>(program)};
    write_raw_event(track, at, change);
    note_on(track, at, 0, key_of(program), VELOCITY);
    note_off(track, at + held, 0, key_of(program));
  }
  finish_midi_output(track, uint64_t{PROGRAMS} * SLOT_SECONDS * SECOND);
  return written(track.sink);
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
