/*
 * Turns a module's suggestions into the text of a configuration: the instruments with the reasons
 * for each choice as comments, then the settings for sound, input and MIDI. The text is built by
 * appending in a fixed order, from small helpers that each return a finished piece. Where the
 * module is to play its own samples from a SoundFont, play_with_own_soundfont has to change the
 * suggestions first, because the writer only reads them.
 */
#include <algorithm>
#include <cmath>

#include "config/config.h"
#include "instruments/instruments.h"
#include "soundfont/soundfont.h"

namespace kelvano {

namespace {

// The note name in the tracker's way, where C-5 is key 60: "G-3", "C#5".
std::string note_name(int key) {
  static constexpr const char* NAMES[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  // Key 61 gives 61 % 12 = 1 and 61 / 12 = 5, so "C#5". The key must not be negative, or the
  // remainder would index before the table.
  return std::string(NAMES[key % 12]) + std::to_string(key / 12);
}

std::string sound_words(const Suggestion& s) {
  // A drum's reason stands in place of the pitch, even where a sound was measured.
  if (!s.drum_why.empty()) return s.drum_why;
  if (!s.sound) return "";
  const std::string which = s.samples_differ ? "sample " + std::to_string(s.sample) + " " : "";
  switch (s.sound->kind) {
    case PitchKind::UNPITCHED: return which + "unpitched";
    case PitchKind::UNSURE: return which + "unsure of its pitch";
    case PitchKind::PITCHED: break;
  }
  // The measured key is fractional: 59.6 is named as 60, "C-5". The clamp also keeps a negative
  // key from note_name.
  const int key = std::clamp(static_cast<int>(std::lround(s.sound->key)), 0, 127);
  std::string chord;
  if (s.sound->chord) {
    // A chord is named without its octave, and a natural without its dash: key 55 is "G-4", cut to
    // "G-" and then to "G", while "C#" stays whole.
    chord = note_name(key).substr(0, 2);
    if (chord[1] == '-') chord.pop_back();
    chord = "a chord on " + chord + ", ";
  }
  return which + chord + "sounds as " + note_name(key) + " at C-5";
}

// " (what it sounds like; how it was named; a kit; its channel's sharers)", or "".
std::string comment_of(const Suggestion& s) {
  std::string words;
  const std::string kit = s.kit.empty() ? "" : "a kit: " + std::to_string(s.kit.size()) + " notes play drum samples";
  // Empty parts are skipped, so the separator stands only between words that are there.
  for (const std::string& part : {sound_words(s), s.named_by, s.program_why, kit, s.key_why, s.shares})
    if (!part.empty()) words += (words.empty() ? "" : "; ") + part;
  return words.empty() ? "" : " (" + words + ")";
}

std::string song_line(size_t number, const Subsong& song) {
  const std::string start =
      song.first_entry == NO_ENTRY ? "pattern 0 alone" : "order entry " + std::to_string(song.first_entry);
  return "; song " + std::to_string(number) + ": " + start + ", " + std::to_string(song.rows) + " rows\n";
}

// The comment comes first, then the instrument line and the lines that refine it, all tied
// together by the same number.
std::string entry_lines(const Suggestion& s, const std::string& kind) {
  const std::string number = std::to_string(s.instrument);
  std::string text = "; " + kind + " " + number + ": " + s.name + comment_of(s) + "\n";
  // A negative key means none and drops the last field; key 0 is a real key and is written.
  text += "instrument=" + number + "," + std::to_string(s.midi_channel) + "," + std::to_string(s.program) +
          (s.key >= 0 ? "," + std::to_string(s.key) : "") + "\n";
  if (s.bank != 0) text += "bank=" + number + "," + std::to_string(s.bank) + "\n";
  if (s.transpose != 0) text += "transpose=" + number + "," + std::to_string(s.transpose) + "\n";
  for (const KitNote& drum : s.kit) {
    // The comment names the note as the tracker does, the setting below it by number: "C-5" here
    // is 60 there.
    text += "; note " + note_name(drum.note) + ": sample " + std::to_string(drum.sample) + ", " + drum.why + "\n";
    text += "drum=" + number + "," + std::to_string(drum.note) + "," + std::to_string(drum.key) + "\n";
  }
  return text;
}

}  // namespace

// Overwrites each suggestion in place, so the program, key, transpose and kit chosen before are
// lost. Setting the SoundFont's name also changes what instrument_section_text writes in its
// header and among the sound settings.
void play_with_own_soundfont(ModuleSuggestions& suggestions, const std::string& soundfont) {
  suggestions.soundfont = soundfont;
  for (Suggestion& s : suggestions.instruments) {
    const SoundFontPlace place = soundfont_place(s.instrument);
    // The place counts programs from 0, the suggestion from 1.
    s.program = place.program + 1;
    s.bank = place.bank;
    // With -1, 0 and an empty kit, entry_lines writes no key, transpose or drum lines.
    s.key = -1;
    s.transpose = 0;
    s.kit.clear();
    // These reasons explained the choices just replaced, and would otherwise still be printed by
    // comment_of.
    s.key_why.clear();
    s.program_why.clear();
  }
}

std::string instrument_section_text(const ModuleSuggestions& suggestions) {
  const std::string kind = suggestions.samples ? "sample" : "instrument";
  // Carries its own leading space, so it can be appended to a section's name or to "for" and
  // vanish cleanly when the module has no name.
  const std::string named = suggestions.module.empty() ? "" : " " + suggestions.module;
  // It begins with a line end: appended to a file without a final one, the
  // header still begins its line.
  std::string text = "\n[instruments" + named + "]\n";
  if (named.empty())
    text += "; Made by kelvano-instruments: put it in kelvano.ini in place of any instruments section there\n"
            "; (the first one counts). instrument=<" + kind + ">,<MIDI channel>,<program>[,<key>]\n";
  else
    text += "; Made by kelvano-instruments for" + named + " alone, in place of the plain section for it\n"
            "; (the first one named so counts). instrument=<" + kind + ">,<MIDI channel>,<program>[,<key>]\n";
  if (!suggestions.soundfont.empty())
    text += "; Each plays its own samples from the SoundFont " + suggestions.soundfont +
            " (bank=<" + kind + ">,<bank> past 128 of them): fluidsynth " + suggestions.soundfont + " <file.mid>\n";
  else
    text += "; transpose=<" + kind + ">,<semitones> moves its notes to the pitch its sample sounds at\n";
  // The drum syntax is explained only where at least one kit will write such lines.
  if (std::any_of(suggestions.instruments.begin(), suggestions.instruments.end(),
                  [](const Suggestion& s) { return !s.kit.empty(); }))
    text += "; drum=<" + kind + ">,<note, C-5 = 60>,<key> plays that note of a kit as that drum\n";
  if (suggestions.instruments.empty()) text += "; no " + kind + " is played\n";
  for (const Suggestion& s : suggestions.instruments) text += entry_lines(s, kind);
  text += "; The module's songs; subsong=<n> under a song header chooses one:\n";
  // Songs are numbered from 1 in the text, though the vector counts from 0.
  for (size_t i = 0; i < suggestions.songs.size(); ++i) text += song_line(i + 1, suggestions.songs[i]);
  text += "[sound" + named + "]\n; How kelvano plays the notes, as the module sounds:\n";
  for (const Switch<SoundSettings>& s : sound_switches()) {
    // The SoundFont's key ranges play the note the instrument's table gives.
    if (!suggestions.soundfont.empty() && std::string_view(s.key) == "notemap") continue;
    // An empty string means the switch has no comment to print; the pointer itself must not be
    // null, as it is read here.
    if (*s.printed != '\0') text += std::string("; ") + s.printed + "\n";
    text += std::string(s.key) + "=" + printed_value(s) + "\n";
  }
  // An IT module gets no input section; for the others the format's key is written as the one
  // format to read.
  if (suggestions.format != ModuleFormat::IT)
    text += "[input" + named + "]\n; kelvano reads this " + format_name(suggestions.format) + " where asked:\nformats=" +
            format_key(suggestions.format) + "\n";
  // Apart from the name in its header, this section is the same for every module.
  text += "[midi" + named + "]\n"
          "; a quarter note is the module's beat of rows, every row the same ticks (for notation)\n"
          "beat=rows\n"
          "; no event that changes nothing (a tempo, controller or program already in force)\n"
          "repeats=drop\n"
          "; For a sequencer, a track per instrument: remove the \"; \" of the line below\n"
          "; format=1\n";
  return text;
}

}  // namespace kelvano
