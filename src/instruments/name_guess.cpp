#include <algorithm>
#include <string>
#include <vector>

#include "instruments/instruments.h"

namespace kelvano {

namespace {

// A drum whose name does not say which: its sound does.
constexpr int ANY_DRUM = -2;

struct NameWord {
  const char* words;  // lower-case words, one space between them
  int drum_key;       // a General MIDI percussion key, or -1
  int program;        // a General MIDI program 1..128 for melodic names, or 0
};

// Words that name a family of programs rather than one: the sound chooses
// among them (the word's own program where nothing is measured).
struct FamilyWord {
  const char* words;
  int first, last;
};
constexpr FamilyWord FAMILY_WORDS[] = {
    {"bell", 9, 16},    {"bells", 9, 16},   {"chime", 9, 16},  {"organ", 17, 24},  {"guitar", 25, 32},
    {"gtr", 25, 32},    {"electric guitar", 27, 31},           {"bass", 33, 40},   {"bass guitar", 33, 38},
    {"synth bass", 39, 40}, {"strings", 49, 52}, {"string", 49, 52}, {"str", 49, 52}, {"choir", 53, 55},
    {"voice", 53, 55},  {"vox", 53, 55},    {"brass", 57, 64}, {"sax", 65, 68},    {"lead", 81, 88},
    {"ld", 81, 88},     {"synth", 81, 96},  {"pad", 89, 96},
};

// The names kelvano-instruments knows. Drums first, then melodic programs;
// the match of the most words wins (so "bass drum" is a drum and "bass
// guitar" a bass), and of two of as many words the later one, which names
// the instrument as names are written ("bass-oboe" is an oboe, "string-piano"
// a piano).
constexpr NameWord NAME_WORDS[] = {
    {"bass drum", 36, 0},      {"bassdrum", 36, 0},     {"kick drum", 36, 0},     {"kickdrum", 36, 0},
    {"kick", 36, 0},           {"bd", 36, 0},           {"snare drum", 38, 0},    {"snaredrum", 38, 0},
    {"snare", 38, 0},          {"sd", 38, 0},           {"snr", 38, 0},           {"rimshot", 37, 0},
    {"rim", 37, 0},            {"clap", 39, 0},         {"closed hihat", 42, 0},  {"closed hi hat", 42, 0},
    {"closed hat", 42, 0},     {"hihat", 42, 0},        {"hi hat", 42, 0},        {"hh", 42, 0},
    {"hih", 42, 0},            {"hat", 42, 0},          {"open hihat", 46, 0},    {"open hi hat", 46, 0},
    {"open hat", 46, 0},       {"crash", 49, 0},        {"cymbal", 49, 0},        {"splash", 55, 0},
    {"ride", 51, 0},           {"floor tom", 41, 0},    {"rack tom", 48, 0},      {"tom", 45, 0},
    {"cowbell", 56, 0},        {"tambourine", 54, 0},   {"shaker", 70, 0},        {"maracas", 70, 0},
    {"conga", 63, 0},          {"bongo", 60, 0},        {"triangle", 81, 0},      {"claves", 75, 0},
    {"woodblock", 76, 0},      {"drum", ANY_DRUM, 0},   {"drums", ANY_DRUM, 0},
    {"piano", -1, 1},          {"electric piano", -1, 5}, {"epiano", -1, 5},      {"harpsichord", -1, 7},
    {"celesta", -1, 9},        {"glockenspiel", -1, 10}, {"music box", -1, 11},   {"vibraphone", -1, 12},
    {"vibes", -1, 12},         {"vibe", -1, 12},        {"marimba", -1, 13},      {"xylophone", -1, 14},
    {"bell", -1, 15},          {"bells", -1, 15},       {"chime", -1, 15},        {"organ", -1, 17},
    {"accordion", -1, 22},     {"guitar", -1, 25},      {"gtr", -1, 25},          {"electric guitar", -1, 28},
    {"bass", -1, 34},          {"bass guitar", -1, 34}, {"synth bass", -1, 39},   {"violin", -1, 41},
    {"cello", -1, 43},         {"harp", -1, 47},        {"strings", -1, 49},      {"string", -1, 49},
    {"str", -1, 49},           {"choir", -1, 53},       {"voice", -1, 55},        {"vox", -1, 55},
    {"trumpet", -1, 57},       {"trombone", -1, 58},    {"horn", -1, 61},         {"brass", -1, 62},
    {"brass choir", -1, 62},   {"brass section", -1, 62}, {"sax", -1, 66},        {"oboe", -1, 69},
    {"bassoon", -1, 71},       {"clarinet", -1, 72},    {"flute", -1, 74},        {"pan flute", -1, 76},
    {"whistle", -1, 79},       {"lead", -1, 81},        {"ld", -1, 81},           {"synth", -1, 81},
    {"square", -1, 81},        {"square wave", -1, 81}, {"saw", -1, 82},          {"sawtooth", -1, 82},
    {"pad", -1, 89},
};

// Words that name no instrument but stand in names beside those that do: a
// name written as one word is split into these and the table's words.
constexpr const char* PLAIN_WORDS[] = {
    "loud", "louder", "soft", "deep", "high", "low", "lo", "big", "fat", "hard", "heavy", "short", "long",
    "dry", "wet", "bright", "dark", "warm", "analog", "analogue", "digital", "acoustic", "click", "bang", "roll",
    "wave", "real", "sub", "slap", "muted", "thin", "thick", "little", "small", "distorted", "dist", "funky",
    "clean", "dirty", "sweet", "fx", "hit", "tight", "fast", "slow", "perc", "mini", "solo", "mono", "stereo",
};

// The name as lower-case words of letters, one space between them and around
// them, so that a phrase matches as " <words> " and never inside a word. A
// word also ends where a capital follows a small letter, as names are written
// ("SynTom", "deepSnare").
std::string word_text(std::string_view name) {
  std::string text = " ";
  bool after_small = false;
  for (char c : name) {
    const bool capital = c >= 'A' && c <= 'Z';
    const char lower = capital ? static_cast<char>(c - 'A' + 'a') : c;
    if (capital && after_small && text.back() != ' ') text.push_back(' ');
    after_small = c >= 'a' && c <= 'z';
    if (lower >= 'a' && lower <= 'z') text.push_back(lower);
    else if (text.back() != ' ') text.push_back(' ');
  }
  if (text.back() != ' ') text.push_back(' ');
  return text;
}

// The single words a one-word name may be split into, longest first.
std::vector<std::string> split_words() {
  std::vector<std::string> words(std::begin(PLAIN_WORDS), std::end(PLAIN_WORDS));
  for (const NameWord& entry : NAME_WORDS) {
    const std::string phrase = entry.words;
    for (size_t begin = 0; begin < phrase.size();) {
      const size_t end = std::min(phrase.find(' ', begin), phrase.size());
      words.push_back(phrase.substr(begin, end - begin));
      begin = end + 1;
    }
  }
  std::sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

// `word` as split words that cover all its letters, longest words first
// (" cymbal crash"); "" where none do. Names are 26 bytes at most.
std::string split_of(std::string_view word, const std::vector<std::string>& words) {
  if (word.empty()) return " ";
  for (const std::string& part : words) {
    if (word.substr(0, part.size()) != part) continue;
    const std::string rest = split_of(word.substr(part.size()), words);
    if (!rest.empty()) return " " + part + rest;
  }
  return "";
}

// The word text with each word that the table does not hold split, where it can be.
std::string split_text(const std::string& text, const std::vector<std::string>& words) {
  std::string split = " ";
  for (size_t begin = 1; begin < text.size();) {
    const size_t end = text.find(' ', begin);
    const std::string word = text.substr(begin, end - begin);
    const std::string parts = split_of(word, words);
    split += parts.empty() ? word + " " : parts.substr(1);
    begin = end + 1;
  }
  return split;
}

const NameWord* best_match(const std::string& text) {
  const NameWord* best = nullptr;
  long best_words = 0;
  size_t best_at = 0;
  for (const NameWord& entry : NAME_WORDS) {
    const std::string phrase = std::string(" ") + entry.words + " ";
    const size_t at = text.rfind(phrase);
    if (at == std::string::npos) continue;
    const long words = std::count(phrase.begin(), phrase.end(), ' ') - 1;
    if (words > best_words || (words == best_words && at > best_at)) {
      best = &entry;
      best_words = words;
      best_at = at;
    }
  }
  return best;
}

}  // namespace

NameGuess guess_from_name(std::string_view name) {
  const std::string text = word_text(name);
  const NameWord* best = best_match(text);
  // Words written together ("cymbalcrash") are read apart, but only where
  // table words cover all their letters: "custom" holds no tom.
  if (best == nullptr) {
    static const std::vector<std::string> words = split_words();
    best = best_match(split_text(text, words));
  }
  if (best == nullptr) return {};
  if (best->drum_key == ANY_DRUM) return {-1, 0, true};
  NameGuess guess{best->drum_key, best->program, false};
  for (const FamilyWord& family : FAMILY_WORDS)
    if (std::string_view(family.words) == best->words) {
      guess.family_first = family.first;
      guess.family_last = family.last;
    }
  return guess;
}

}  // namespace kelvano
