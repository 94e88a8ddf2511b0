/*
 * Finds the program whose table timbre lies nearest a given one, by a linear search, and gives the
 * words for a program. Both tables are constant and in program order, so a program from 1 to 128
 * is looked up at one less than its number. Two predicates narrow the search: one bars programs
 * from every search, the other only from a search of the whole range.
 */
#include "instruments/program_sounds.h"

#include <array>

namespace kelvano {

namespace {

// The included entries must stand in program order, since an entry's position is all that ties it
// to its program.
constexpr std::array<Timbre, 128> PROGRAM_SOUNDS = {{
#include "instruments/program_sounds.inc"
}};

// General MIDI's instruments as a sentence names them, by program less one.
constexpr std::array<const char*, 128> PROGRAM_WORDS = {
    "a grand piano", "a bright piano", "an electric grand piano", "a honky-tonk piano",
    "an electric piano", "a second electric piano", "a harpsichord", "a clavinet",
    "a celesta", "a glockenspiel", "a music box", "a vibraphone",
    "a marimba", "a xylophone", "tubular bells", "a dulcimer",
    "a drawbar organ", "a percussive organ", "a rock organ", "a church organ",
    "a reed organ", "an accordion", "a harmonica", "a tango accordion",
    "a nylon guitar", "a steel guitar", "a jazz guitar", "a clean electric guitar",
    "a muted electric guitar", "an overdriven guitar", "a distorted guitar", "guitar harmonics",
    "an acoustic bass", "a fingered electric bass", "a picked electric bass", "a fretless bass",
    "a slap bass", "a second slap bass", "a synth bass", "a second synth bass",
    "a violin", "a viola", "a cello", "a contrabass",
    "tremolo strings", "pizzicato strings", "a harp", "timpani",
    "a string ensemble", "a second string ensemble", "synth strings", "second synth strings",
    "a choir's aahs", "voices' oohs", "a synth voice", "an orchestra hit",
    "a trumpet", "a trombone", "a tuba", "a muted trumpet",
    "a French horn", "a brass section", "a synth brass", "a second synth brass",
    "a soprano sax", "an alto sax", "a tenor sax", "a baritone sax",
    "an oboe", "an English horn", "a bassoon", "a clarinet",
    "a piccolo", "a flute", "a recorder", "a pan flute",
    "a blown bottle", "a shakuhachi", "a whistle", "an ocarina",
    "a square lead", "a sawtooth lead", "a calliope lead", "a chiff lead",
    "a charang lead", "a voice lead", "a lead in fifths", "a bass and lead",
    "a new age pad", "a warm pad", "a polysynth pad", "a choir pad",
    "a bowed pad", "a metallic pad", "a halo pad", "a sweep pad",
    "rain", "a soundtrack", "a crystal", "an atmosphere",
    "brightness", "goblins", "echoes", "a sci-fi sound",
    "a sitar", "a banjo", "a shamisen", "a koto",
    "a kalimba", "a bagpipe", "a fiddle", "a shanai",
    "a tinkle bell", "an agogo", "steel drums", "a woodblock",
    "a taiko drum", "a melodic tom", "a synth drum", "a reverse cymbal",
    "guitar fret noise", "breath noise", "a seashore", "a bird tweet",
    "a telephone ring", "a helicopter", "applause", "a gunshot",
};

// An orchestra hit (56), a lead in fifths (87) and a bass and lead (88)
// sound more notes than the one played.
bool plays_one_note(int program) { return program != 56 && program != 87 && program != 88; }

// Sound effects (97-104, 113-128) play no tune, whatever a sample is
// nearest; the basses (33-40, the contrabass 44, the tuba 59) are chosen by
// the register their notes lie in, not by their sound.
bool chosen_by_sound(int program) {
  // Both lie inside ranges that the next line accepts, so they have to be turned away first.
  if (program == 44 || program == 59) return false;
  // Lets through 1-32, 41-96 and 105-112. Program 87 passes here too; it is plays_one_note that
  // keeps it out.
  return (program <= 96 && (program < 33 || program > 40)) || (program >= 105 && program <= 112);
}

}  // namespace

// The index is not checked: the caller must keep to 1..128, as 0 would wrap to the largest size_t.
const Timbre& program_sound(int program) { return PROGRAM_SOUNDS[static_cast<size_t>(program - 1)]; }

// The view is of a string literal, so it stays valid for as long as the program runs. The same
// 1..128 holds as for program_sound.
std::string_view program_words(int program) { return PROGRAM_WORDS[static_cast<size_t>(program - 1)]; }

int nearest_program(const Timbre& timbre, int first, int last) {
  // Only the exact full range is a free choice. A caller that asks for 33 to 40 gets the nearest
  // bass, because chosen_by_sound is then not asked.
  const bool all = first == 1 && last == 128;
  // No program has the number 0, so it marks that nothing is chosen yet. It is also the result
  // where the range is empty or holds only barred programs, such as 87 to 88.
  int best = 0;
  double best_distance = 0;
  for (int program = first; program <= last; ++program) {
    if (!plays_one_note(program) || (all && !chosen_by_sound(program))) continue;
    const double distance = timbre_distance(timbre, program_sound(program));
    // The first candidate is taken whatever its distance, since best_distance starts at 0 and
    // means nothing until then. The strict comparison keeps the lower program of two equally near.
    if (best == 0 || distance < best_distance) {
      best = program;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace kelvano
