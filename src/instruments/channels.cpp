/*
 * Gives each suggestion that is not on the percussion channel a MIDI channel and, where several
 * share one, a sentence saying why. The first fifteen open a slot each; every later one joins the
 * slot that best_slot ranks highest against the members placed so far, so the result depends on
 * the order of the suggestions. Slots hold indices into the suggestions, which must not be
 * reordered meanwhile. The sentences come last, when no slot can gain another member.
 */
#include <algorithm>
#include <iterator>

#include "instruments/suggest.h"

namespace kelvano {

namespace {

// The MIDI channels melodic instruments take in turn: all but percussion's.
constexpr int MELODIC_CHANNELS[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16};
constexpr size_t CHANNEL_COUNT = std::size(MELODIC_CHANNELS);

// Programs count from 1, eight to a family: 25 to 32 all give 3.
int family(int program) { return (program - 1) / 8; }

struct Slot {
  std::vector<size_t> members;  // indices of the suggestions on it
};

struct Fit {
  int conflicts = 0;      // members it sounds together with
  bool same_family = false;
};

Fit fit_of(const Slot& slot, size_t candidate, const std::vector<Suggestion>& suggestions, const ModuleUsage& usage) {
  Fit fit;
  const Suggestion& s = suggestions[candidate];
  for (size_t member : slot.members) {
    // The pair is looked up lower instrument number first, so 7 against 3 and 3 against 7 both ask
    // for {3, 7}.
    const int a = std::min(s.instrument, suggestions[member].instrument);
    const int b = std::max(s.instrument, suggestions[member].instrument);
    if (usage.together.count({a, b}) > 0) ++fit.conflicts;
    if (family(suggestions[member].program) == family(s.program)) fit.same_family = true;
  }
  return fit;
}

// Never together first (of one family the better), then of one family, then
// the fewest met; the lower channel of equals.
size_t best_slot(const std::vector<Slot>& slots, size_t candidate, const std::vector<Suggestion>& suggestions,
                 const ModuleUsage& usage) {
  size_t best = 0;
  // Tuples compare from the left, and the count is negated so that fewer conflicts rank higher. A
  // slot with three conflicts in the same family (false, true, -3) therefore beats one with a
  // single conflict outside it (false, false, -1).
  auto rank = [&](const Fit& f) { return std::make_tuple(f.conflicts == 0, f.same_family, -f.conflicts); };
  for (size_t i = 1; i < slots.size(); ++i)
    if (rank(fit_of(slots[i], candidate, suggestions, usage)) > rank(fit_of(slots[best], candidate, suggestions, usage)))
      best = i;
  return best;
}

// {2, 5, 9} becomes "2, 5 and 9".
std::string number_list(const std::vector<int>& numbers) {
  std::string text;
  for (size_t i = 0; i < numbers.size(); ++i)
    text += (i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ") + std::to_string(numbers[i]);
  return text;
}

void describe_sharing(std::vector<Suggestion>& suggestions, const Slot& slot, const ModuleUsage& usage, bool samples) {
  if (slot.members.size() < 2) return;
  for (size_t member : slot.members) {
    std::vector<int> others;
    int met = 0;
    bool same_family = true;
    Slot alone;
    for (size_t other : slot.members) {
      if (other == member) continue;
      others.push_back(suggestions[other].instrument);
      // A slot of one member makes fit_of compare just this pair, so met ends as the number of
      // others that this member sounds together with.
      alone.members = {other};
      const Fit fit = fit_of(alone, member, suggestions, usage);
      met += fit.conflicts;
      same_family &= fit.same_family;
    }
    // The reason is each member's own: one that meets none of the others says so, even where two
    // of those others meet each other.
    const std::string why = met == 0 ? "they never sound together"
                            : same_family ? "of one program family"
                                          : "more than 15 melodic instruments";
    suggestions[member].shares = "shares MIDI channel " + std::to_string(suggestions[member].midi_channel) + " with " +
                                 (samples ? "sample" : "instrument") + (others.size() > 1 ? "s " : " ") +
                                 number_list(others) + ": " + why;
  }
}

}  // namespace

void assign_melodic_channels(std::vector<Suggestion>& suggestions, const ModuleUsage& usage, bool samples) {
  std::vector<size_t> melodic;
  for (size_t i = 0; i < suggestions.size(); ++i)
    if (suggestions[i].midi_channel != PERCUSSION_CHANNEL) melodic.push_back(i);
  std::vector<Slot> slots(std::min(melodic.size(), CHANNEL_COUNT));
  for (size_t n = 0; n < melodic.size(); ++n) {
    // best_slot starts from slot 0 and so needs a filled list; it is reached only from the
    // sixteenth melodic instrument on, when all fifteen slots exist.
    const size_t slot = n < CHANNEL_COUNT ? n : best_slot(slots, melodic[n], suggestions, usage);
    slots[slot].members.push_back(melodic[n]);
    suggestions[melodic[n]].midi_channel = MELODIC_CHANNELS[slot];
  }
  for (const Slot& slot : slots) describe_sharing(suggestions, slot, usage, samples);
}

}  // namespace kelvano
