// Inside kelvano-instruments: the steps of a suggestion.
#pragma once

#include <functional>
#include <optional>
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

// What a sample (from 1) sounds like, where it can be measured.
using SoundOf = std::function<const std::optional<SampleSound>&(int sample)>;
// Drums of one kind that meet on one key (two snares on 38) get the kind's
// General MIDI keys in turn, the lower sounding first: bass drum 36, 35;
// snare 38, 40; hi-hat 42, 44, 46; toms 41, 43, 45, 47, 48, 50; crash 49,
// 57; ride 51, 59. A kit's sample is one drum whichever notes play it; two
// share a key only where their kind has none left. Each moved drum's comment
// says so.
void spread_drum_keys(std::vector<Suggestion>& suggestions, const SoundOf& sound_of);

}  // namespace kelvano
