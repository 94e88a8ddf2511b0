// Which of a song's names say what an instrument is, and which are credits,
// filler or the song's own title, which name nothing: the one rule that the
// tracks' names and kelvano-instruments' reading of names follow.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "song/song.h"

namespace kelvano {

// False for a name without a letter, an e-mail address, a web link, a run of
// one character ("-----"), a credit (beginning "by" or "(c)") and the song's
// title (letter case and the spaces around it aside); true otherwise.
bool names_something(std::string_view name, std::string_view title);

// What the instrument (the sample, where samples play alone) numbered `owner`
// is called: its own name where that names something, else that of a sample
// it plays (the one most of its notes play first); nothing where none does.
std::optional<std::string> telling_name(const Song& song, int owner);

}  // namespace kelvano
