#include <algorithm>
#include <string>
#include <vector>

#include "instruments/instruments.h"

namespace kelvano {

namespace {

struct NameWord {
  const char* words;  // lower-case words, one space between them
  int drum_key;       // a General MIDI percussion key, or -1
  int program;        // a General MIDI program 1..128 for melodic names, or 0
};

// The names kelvano-instruments knows. Drums first, then melodic programs;
// the longest match wins, so "bass drum" is a drum and "bass guitar" a bass.
constexpr NameWord NAME_WORDS[] = {
    {"bass drum", 36, 0},      {"bassdrum", 36, 0},     {"kick drum", 36, 0},     {"kickdrum", 36, 0},
    {"kick", 36, 0},           {"bd", 36, 0},           {"snare drum", 38, 0},    {"snaredrum", 38, 0},
    {"snare", 38, 0},          {"sd", 38, 0},           {"rimshot", 37, 0},       {"rim", 37, 0},
    {"clap", 39, 0},           {"closed hihat", 42, 0}, {"closed hi hat", 42, 0}, {"closed hat", 42, 0},
    {"hihat", 42, 0},          {"hi hat", 42, 0},       {"hh", 42, 0},            {"hat", 42, 0},
    {"open hihat", 46, 0},     {"open hi hat", 46, 0},  {"open hat", 46, 0},      {"crash", 49, 0},
    {"cymbal", 49, 0},         {"splash", 55, 0},       {"ride", 51, 0},          {"floor tom", 41, 0},
    {"rack tom", 48, 0},       {"tom", 45, 0},          {"cowbell", 56, 0},       {"tambourine", 54, 0},
    {"shaker", 70, 0},         {"maracas", 70, 0},      {"conga", 63, 0},         {"bongo", 60, 0},
    {"triangle", 81, 0},       {"claves", 75, 0},       {"woodblock", 76, 0},
    {"piano", -1, 1},          {"electric piano", -1, 5}, {"epiano", -1, 5},      {"harpsichord", -1, 7},
    {"celesta", -1, 9},        {"glockenspiel", -1, 10}, {"music box", -1, 11},   {"vibraphone", -1, 12},
    {"vibes", -1, 12},         {"vibe", -1, 12},        {"marimba", -1, 13},      {"xylophone", -1, 14},
    {"bell", -1, 15},          {"bells", -1, 15},       {"chime", -1, 15},        {"organ", -1, 17},
    {"accordion", -1, 22},     {"guitar", -1, 25},      {"electric guitar", -1, 28}, {"bass", -1, 34},
    {"bass guitar", -1, 34},   {"synth bass", -1, 39},  {"violin", -1, 41},       {"cello", -1, 43},
    {"harp", -1, 47},          {"strings", -1, 49},     {"string", -1, 49},       {"choir", -1, 53},
    {"voice", -1, 55},         {"vox", -1, 55},         {"trumpet", -1, 57},      {"trombone", -1, 58},
    {"horn", -1, 61},          {"brass", -1, 62},       {"sax", -1, 66},          {"oboe", -1, 69},
    {"bassoon", -1, 71},       {"clarinet", -1, 72},    {"flute", -1, 74},        {"pan flute", -1, 76},
    {"whistle", -1, 79},       {"lead", -1, 81},        {"synth", -1, 81},        {"pad", -1, 89},
};

// The name as lower-case words of letters, one space between them and around
// them, so that a phrase matches as " <words> " and never inside a word.
std::string word_text(std::string_view name) {
  std::string text = " ";
  for (char c : name) {
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower >= 'a' && lower <= 'z') text.push_back(lower);
    else if (text.back() != ' ') text.push_back(' ');
  }
  if (text.back() != ' ') text.push_back(' ');
  return text;
}

}  // namespace

NameGuess guess_from_name(std::string_view name) {
  const std::string text = word_text(name);
  const NameWord* best = nullptr;
  size_t best_length = 0;
  for (const NameWord& entry : NAME_WORDS) {
    const std::string phrase = std::string(" ") + entry.words + " ";
    if (phrase.size() > best_length && text.find(phrase) != std::string::npos) {
      best = &entry;
      best_length = phrase.size();
    }
  }
  if (best == nullptr) return {};
  return {best->drum_key, best->program};
}

}  // namespace kelvano
