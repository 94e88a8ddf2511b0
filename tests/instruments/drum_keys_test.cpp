// Drums of one kind that meet on one key get the kind's keys in turn, the
// lower sounding first; one sample is one drum wherever it plays.
#include <gtest/gtest.h>

#include "instruments/suggest.h"

namespace kelvano {
namespace {

SampleSound pitched(double key) {
  SampleSound sound;
  sound.kind = PitchKind::PITCHED;
  sound.key = key;
  return sound;
}

Suggestion drum(int instrument, int key, int sample, std::optional<SampleSound> sound) {
  Suggestion s;
  s.instrument = instrument;
  s.midi_channel = PERCUSSION_CHANNEL;
  s.key = key;
  s.sample = sample;
  s.sound = sound;
  return s;
}

TEST(DrumKeys, DrumsOfOneKindTakeItsKeysInTurnFromLowToHigh) {
  std::vector<Suggestion> drums = {
      drum(1, 38, 1, pitched(70)), drum(2, 38, 2, pitched(50)), drum(3, 38, 3, pitched(60)),  // three snares
      drum(4, 36, 4, pitched(40)), drum(5, 36, 5, std::nullopt),                              // two kicks
      drum(6, 49, 6, pitched(90)), drum(7, 57, 7, pitched(80)),  // two crashes on keys of their own
      drum(8, 45, 8, pitched(45)),                               // a tom alone
      drum(9, 38, 2, pitched(50)),                               // the second snare's sample again
  };
  Suggestion kit = drum(10, -1, 0, std::nullopt);
  kit.kit = {{60, 36, 11, "by its name, kick"}, {62, 36, 11, "by its name, kick"}, {64, 42, 12, "hi-hat"}};
  drums.push_back(kit);
  Suggestion melodic;
  melodic.midi_channel = 3;
  melodic.key = 38;  // not a drum: not on channel 10
  drums.push_back(melodic);
  const std::optional<SampleSound> kit_kick = pitched(30);
  spread_drum_keys(drums, [&](int sample) -> const std::optional<SampleSound>& {
    static const std::optional<SampleSound> none;
    return sample == 11 ? kit_kick : none;
  });
  // Snares from low to high: sample 2 (50), 3 (60), 1 (70); instrument 9 plays sample 2.
  EXPECT_EQ(drums[1].key, 38);
  EXPECT_EQ(drums[2].key, 40);
  EXPECT_EQ(drums[0].key, 38);  // the kind had no key left
  EXPECT_EQ(drums[8].key, 38);
  EXPECT_EQ(drums[2].key_why, "key 40: the second of its kind from low to high");
  // Kicks: the kit's (30), then instrument 4 (40), then the unmeasured one.
  EXPECT_EQ(drums[9].kit[0].key, 36);
  EXPECT_EQ(drums[9].kit[1].key, 36);  // the same sample: the same drum
  EXPECT_EQ(drums[3].key, 35);
  EXPECT_EQ(drums[4].key, 36);
  // Kinds whose drums have keys of their own keep them.
  EXPECT_EQ(drums[5].key, 49);
  EXPECT_EQ(drums[6].key, 57);
  EXPECT_EQ(drums[7].key, 45);
  EXPECT_EQ(drums[9].kit[2].key, 42);
  EXPECT_EQ(drums[10].key, 38);
}

}  // namespace
}  // namespace kelvano
