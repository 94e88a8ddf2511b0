#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "instruments/suggest.h"

namespace kelvano {

namespace {

// The General MIDI keys of each kind of drum, in the order the drums of one
// kind take them.
const std::vector<std::vector<int>> DRUM_KINDS = {
    {36, 35},                      // bass drums
    {38, 40},                      // snares
    {42, 44, 46},                  // hi-hats: closed, pedal, open
    {41, 43, 45, 47, 48, 50},      // toms
    {49, 57},                      // crashes
    {51, 59},                      // rides
};

// The kind of drum a key is (its place in DRUM_KINDS), or -1.
int kind_of(int key) {
  for (size_t kind = 0; kind < DRUM_KINDS.size(); ++kind)
    if (std::find(DRUM_KINDS[kind].begin(), DRUM_KINDS[kind].end(), key) != DRUM_KINDS[kind].end())
      return static_cast<int>(kind);
  return -1;
}

// How high a drum sounds, to order the drums of a kind: its pitch where it
// has one, else where its energy sits; unmeasured ones last, in turn.
double height(const std::optional<SampleSound>& sound) {
  if (!sound) return 1e9;
  if (sound->kind == PitchKind::PITCHED) return sound->key;
  if (sound->centroid_hz > 0) return 69 + 12 * std::log2(sound->centroid_hz / 440);
  return 1e9;
}

// One drum of the module: an instrument on channel 10, or a kit's sample.
struct Drum {
  int* key;              // where its key stands (the suggestion's, or each of its kit notes')
  std::vector<int*> more;  // the kit's other notes of the same sample
  double height;
  std::string* why;
};

std::string ordinal(size_t n) {
  static const char* const WORDS[] = {"first", "second", "third", "fourth", "fifth", "sixth"};
  return n < std::size(WORDS) ? WORDS[n] : std::to_string(n + 1) + "th";
}

}  // namespace

void spread_drum_keys(std::vector<Suggestion>& suggestions, const SoundOf& sound_of) {
  std::map<int, std::vector<Drum>> by_kind;
  // A sample is one drum wherever it plays: as a kit's notes, or as an
  // instrument of its own.
  std::map<int, std::pair<int, size_t>> of_sample;  // sample: its drum's kind and place
  const auto take = [&](int kind, int sample, int* key, std::string* why, double at) {
    const auto found = of_sample.find(sample);
    if (sample > 0 && found != of_sample.end() && found->second.first == kind) {
      by_kind[kind][found->second.second].more.push_back(key);
      return;
    }
    std::vector<Drum>& drums = by_kind[kind];
    if (sample > 0) of_sample[sample] = {kind, drums.size()};
    drums.push_back({key, {}, at, why});
  };
  for (Suggestion& s : suggestions) {
    if (s.midi_channel != PERCUSSION_CHANNEL) continue;
    if (s.kit.empty()) {
      if (const int kind = kind_of(s.key); kind >= 0) take(kind, s.sample, &s.key, &s.key_why, height(s.sound));
      continue;
    }
    for (KitNote& note : s.kit)
      if (const int kind = kind_of(note.key); kind >= 0)
        take(kind, note.sample, &note.key, &note.why, height(sound_of(note.sample)));
  }
  for (auto& [kind, drums] : by_kind) {
    // Only a kind whose drums meet on one key is spread over its keys.
    std::map<int, int> uses;
    for (const Drum& drum : drums) ++uses[*drum.key];
    if (std::none_of(uses.begin(), uses.end(), [](const auto& u) { return u.second > 1; })) continue;
    std::stable_sort(drums.begin(), drums.end(), [](const Drum& a, const Drum& b) { return a.height < b.height; });
    for (size_t i = 0; i < drums.size(); ++i) {
      const std::vector<int>& keys = DRUM_KINDS[static_cast<size_t>(kind)];
      const int key = keys[i % keys.size()];
      *drums[i].key = key;
      for (int* other : drums[i].more) *other = key;
      std::string& why = *drums[i].why;
      why += (why.empty() ? "" : "; ") + std::string("key ") + std::to_string(key) + ": the " + ordinal(i) +
             " of its kind from low to high";
    }
  }
}

}  // namespace kelvano
