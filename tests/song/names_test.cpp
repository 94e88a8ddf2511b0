// Which names say what an instrument is, and the name a track takes.
#include <gtest/gtest.h>

#include "song/names.h"

namespace kelvano {
namespace {

// Near misses stand side by side: "by" and "By: Nemo" are credits while "bytes of noise" merely
// starts alike, and "dr@m" holds an @ without being an address. "  my song" counts as the title
// "My Song" despite its blanks and its case.
TEST(Names, CreditsFillerAndTheTitleNameNothing) {
  struct Case {
    const char* name;
    bool names;
  };
  const Case cases[] = {
      {"Bass", true},          {"  slap bass 2 ", true}, {"Gtr (dist)", true},  {"alalala", true},
      {"bytes of noise", true}, {"", false},            {"   ", false},        {"2:", false},
      {"-----", false},        {"aaaa", false},          {"by", false},         {"By: Nemo", false},
      {"(C) 1997 me", false},  {"nemo@example.org", false}, {"www.example.org", false},
      {"http://x.org", false}, {"My Song", false},       {"  my song", false},  {"dr@m", true},
  };
  for (const Case& c : cases) EXPECT_EQ(names_something(c.name, "My Song"), c.names) << c.name;
}

Song named_song() {
  Song song;
  song.title = "Tune";
  for (const char* name : {"Lead", "by me", "", "tune"}) {
    InstrumentFacts facts;
    facts.name = name;
    song.instruments.push_back(facts);
  }
  for (const char* name : {"----", "Fat Bass", "kick"}) {
    SampleFacts sample;
    sample.name = name;
    song.samples.push_back(sample);
  }
  // Instrument 2 plays sample 1 on 80 notes and 2 on 40; instrument 3 sample 1 alone.
  for (size_t note = 0; note < 120; ++note) {
    song.instruments[1].notes[note].sample = note < 80 ? 1 : 2;
    song.instruments[2].notes[note].sample = 1;
  }
  // A single note is enough to tie instrument 4, whose own name is only the title, to sample 3.
  song.instruments[3].notes[5].sample = 3;
  return song;
}

TEST(Names, AnInstrumentIsCalledByItsNameElseByASampleItPlays) {
  const Song song = named_song();
  // Sample 1 has the most notes of instrument 2 but is called "----", so the less played sample 2
  // names it; instrument 3 plays sample 1 alone and gets no name. Owner 5 lies past the four
  // instruments.
  const std::optional<std::string> expected[] = {"Lead", "Fat Bass", std::nullopt, "kick", std::nullopt};
  for (int owner = 1; owner <= 5; ++owner)
    EXPECT_EQ(telling_name(song, owner), expected[owner - 1]) << owner;
}

}  // namespace
}  // namespace kelvano
