// Inside kelvano-instruments: the steps of a suggestion.
#pragma once

#include <vector>

#include "instruments/instruments.h"
#include "instruments/usage.h"

namespace kelvano {

inline constexpr int PERCUSSION_CHANNEL = 10;

// Gives the melodic suggestions (all but channel 10's) their MIDI channels:
// 1 to 16 but 10 in turn while there are 15 or fewer; with more, the 16th and
// later join the channel of instruments they never sound with, then of their
// program family, and each sharer's `shares` says with whom and why.
void assign_melodic_channels(std::vector<Suggestion>& suggestions, const ModuleUsage& usage, bool samples);

}  // namespace kelvano
