#include "formats/formats.h"
#include "fuzz/fuzz_targets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string_view>
#include <vector>

#include "api/kelvano.h"
#include "api/library.h"
#include "base/console_text.h"
#include "convert/convert.h"
#include "instruments/instruments.h"
#include "support/soundfont_check.h"
#include "player/songs.h"
#include "base/errors.h"
#include "itbuild.h"
#include "support/events.h"
#include "support/small_song.h"
#include "support/midi_check.h"

namespace kelvano::testing {

namespace {

// Aborting turns a broken rule into a crash, which a fuzzer records along with its input. It does
// not return, so the checks need no way to carry on after a fault.
[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "fault: %s\n", what.c_str());
  std::abort();
}

// Instruments listed or not, on any channel, with any program and key or none,
// as the bytes say.
InstrumentMap map_from_bytes(const uint8_t* data, size_t size) {
  InstrumentMap map;
  // Leaves before the remainders below, which would divide by zero.
  if (size == 0) return map;
  for (size_t i = 1; i < map.entries.size(); ++i) {
    // One byte decides the whole entry: bit 0 lists it, bits 1 to 4 give the channel 0..15, the
    // low seven bits the program, and bit 6 says whether those seven are also a fixed key. So 0x4B
    // is listed, on channel 5, with program 75 and key 75; 0x0B has channel 5 and program 11 but
    // no key.
    const uint8_t b = data[(i * 7) % size];
    if ((b & 1) == 0) continue;
    map.entries[i] = {true, static_cast<uint8_t>(b >> 1 & 15), static_cast<uint8_t>(b & 127),
                      (b & 0x40) != 0 ? (b & 127) : -1, 0};
    map.any = true;
  }
  // Moves of up to 127 semitones either way, on listed instruments or not.
  for (size_t i = 1; i < map.entries.size(); ++i) {
    // A different stride and start from the loop above, so that an instrument's move is mostly
    // drawn from another byte than its listing. The byte is read as signed: 0xFE moves down by 2.
    const uint8_t b = data[(i * 11 + 3) % size];
    if ((b & 2) == 0) continue;
    map.entries[i].transpose = static_cast<int8_t>(b) == -128 ? -127 : static_cast<int8_t>(b);
    map.any_moved |= map.entries[i].transpose != 0;
  }
  return map;
}

}  // namespace

// Every note-on and note-off of a file, by tick, its tracks merged.
std::vector<std::pair<uint64_t, std::vector<uint8_t>>> note_events(const std::vector<uint8_t>& file) {
  // The mask 0xE0 leaves out the channel and the lowest bit of the kind, so status bytes 0x80 to
  // 0x9F pass: note-offs and note-ons on all sixteen channels.
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> notes;
  for (const auto& track : testing::tracks_of(file))
    for (const testing::Event& e : track)
      if ((e.bytes[0] & 0xE0) == 0x80) notes.emplace_back(e.time, e.bytes);
  // Sorts by tick and then by bytes, so two files with the same notes compare equal however their
  // tracks or simultaneous events were ordered.
  std::sort(notes.begin(), notes.end());
  return notes;
}

// The module of the input and its header, where it is a module of a size the
// targets take: "not an IT module" is the one error a header may give.
bool read_fuzzed_module(const uint8_t* data, size_t size, Song& module) {
  if (size > FUZZ_MAX_MODULE_BYTES) return false;
  try {
    // Only FatalError is caught below; another kind of exception leaves the target and ends the
    // run as a failure.
    module = load_song(module_from_bytes(std::vector<uint8_t>(data, data + size)));
  } catch (const FatalError& error) {
    if (error.code != ERR_NOT_IT) fault("unexpected error " + std::to_string(error.code));
    return false;
  }
  return true;
}

void fuzz_conversion(const uint8_t* data, size_t size) {
  Song module;
  if (!read_fuzzed_module(data, size, module)) return;
  if (song_one_is_empty(module)) return;  // error 7: nothing is written
  TrackWriter track;
  // Loops can make a song of a million rows; a shorter guard keeps each run quick
  // and reaches the same code.
  SongToPlay song;
  song.max_rows = FUZZ_MAX_ROWS;
  const Settings plain;
  write_song(module, plain, song, track, Reporter{});
  const std::string problem = midi_file_problem(written(track.sink));
  if (!problem.empty()) fault(problem);

  // Again with an instrument map drawn from the input, and its last song.
  Settings mapped_settings;
  mapped_settings.instruments = map_from_bytes(data, size);
  if (size > 0) {
    const uint8_t switches = data[size / 2];
    mapped_settings.sound.bends_return = (switches & 1) != 0;
    mapped_settings.sound.overlaps_retrigger = (switches & 2) != 0;
    mapped_settings.sound.ends_sample = (switches & 4) != 0;
    mapped_settings.sound.velocity_volume = (switches & 8) != 0;
    mapped_settings.sound.notemap_instrument = (switches & 16) != 0;
    mapped_settings.sound.channel_volume_velocity = (switches & 32) != 0;
    mapped_settings.sound.cuts_end = (switches & 64) != 0;
    mapped_settings.sound.overlaps_merge = (switches & 128) != 0;
    mapped_settings.sound.slides_module = (data[size / 3] & 1) != 0;
  }
  // A kit: notes of one instrument drawn as drum keys.
  if (size > 2) {
    KitKeys keys;
    keys.fill(-1);
    for (size_t note = 0; note < keys.size(); ++note)
      if ((data[(note * 5) % size] & 8) != 0) keys[note] = static_cast<int8_t>(data[(note * 3) % size] & 127);
    const int instrument = 1 + data[1] % 8;
    mapped_settings.instruments.kits[instrument] = keys;
    mapped_settings.instruments.entries[static_cast<size_t>(instrument)].kit = true;
  }
  const std::vector<Subsong> songs = find_songs(module);
  if (songs.empty()) fault("no song");
  song = song_to_play(songs, static_cast<int>(songs.size()));
  song.max_rows = FUZZ_MAX_ROWS;
  TrackWriter mapped;
  write_song(module, mapped_settings, song, mapped, Reporter{});
  const std::string mapped_problem = midi_file_problem(written(mapped.sink));
  if (!mapped_problem.empty()) fault("with a map: " + mapped_problem);

  // The same as a file of tracks: whole, and holding the same events.
  mapped_settings.midi.format_1 = true;
  TrackWriter tracks;
  write_song(module, mapped_settings, song, tracks, Reporter{});
  const std::string tracks_problem = midi_file_problem(written(tracks.sink));
  if (!tracks_problem.empty()) fault("in tracks: " + tracks_problem);
  const std::string differ = testing::tracks_differ(written(tracks.sink), written(mapped.sink));
  if (!differ.empty()) fault("the tracks hold other events than the one track: " + differ);

  // Without the events that change nothing, one track and tracks: whole, with every note.
  mapped_settings.midi.repeats_drop = true;
  for (const bool format_1 : {false, true}) {
    mapped_settings.midi.format_1 = format_1;
    TrackWriter sifted;
    write_song(module, mapped_settings, song, sifted, Reporter{});
    const std::string sifted_problem = midi_file_problem(written(sifted.sink));
    if (!sifted_problem.empty()) fault("repeats dropped: " + sifted_problem);
    if (note_events(written(sifted.sink)) != note_events(written(format_1 ? tracks.sink : mapped.sink)))
      fault("repeats dropped, the notes differ");
    // On the beat grid: whole, with as many notes, only at other ticks.
    Settings on_beat = mapped_settings;
    on_beat.midi.beat_rows = true;
    TrackWriter beat;
    write_song(module, on_beat, song, beat, Reporter{});
    const std::string beat_problem = midi_file_problem(written(beat.sink));
    if (!beat_problem.empty()) fault("on the beat grid: " + beat_problem);
    // (Merged strikes depend on ticks, which a grid of few ticks a row may round together;
    // so does a sample's end, which may fall before a row's glide on one grid, after it on
    // another: the glide strikes a note of its own after an ended note, bends a sounding one.)
    const auto note_ons = [](const std::vector<uint8_t>& file) {
      const auto notes = note_events(file);
      return std::count_if(notes.begin(), notes.end(), [](const auto& e) { return (e.second[0] & 0xF0) == 0x90; });
    };
    const bool ticks_count = !on_beat.sound.overlaps_merge && !(on_beat.sound.ends_sample && on_beat.sound.slides_module);
    if (ticks_count && note_ons(written(beat.sink)) != note_ons(written(sifted.sink)))
      fault("on the beat grid, the notes differ");
  }
}

void fuzz_instruments(const uint8_t* data, size_t size) {
  Song module;
  if (!read_fuzzed_module(data, size, module)) return;
  const ModuleSuggestions suggestions = suggest_instruments(module);
  if (suggestions.songs.empty()) fault("no song");
  const std::string text = instrument_section_text(suggestions);
  size_t begin = 0;
  // After the loop begin stands one past the last line end, which is the text's size only if
  // nothing follows it. For "a\nb" it stops at 2 of 3, and the check below reports it.
  for (size_t end = text.find('\n'); end != std::string::npos; begin = end + 1, end = text.find('\n', begin)) {
    const std::string_view line(text.data() + begin, end - begin);
    // text_safe replaces what a terminal could act on, so a line it gives back unchanged holds
    // nothing of the kind.
    if (text_safe(line) != line) fault("a line a terminal would act on: " + std::string(line));
  }
  if (begin != text.size()) fault("the section does not end with a line end");
  // The module's own SoundFont is whole, and so are its sections.
  const OwnSoundSections own = suggest_own_sound(module_from_bytes(std::vector<uint8_t>(data, data + size)), "", "song.sf2");
  const std::string soundfont = soundfont_problem(own.soundfont);
  if (!soundfont.empty()) fault("the SoundFont: " + soundfont);
  // The library's suggestion is the same text.
  kelvano_result* suggested = kelvano_suggest(data, size, "song.it", 0);
  size_t suggested_size = 0;
  const uint8_t* suggested_bytes = kelvano_result_bytes(suggested, &suggested_size);
  // The bytes are read through the result, so they are copied and compared before it is freed.
  if (kelvano_result_ok(suggested) == 0 || std::string(suggested_bytes, suggested_bytes + suggested_size) != text)
    fault("the library suggests otherwise");
  kelvano_result_free(suggested);
  InstrumentMap map;
  std::ostringstream console, warnings;
  // No line end is put between the channel line and the section: the text has to bring its own, as
  // it would when appended to a user's file.
  const IniFile file = config_from_text("kelvano.ini", "[channels]\nchannel=1,2" + text);
  apply_instrument_section(map, file, "", console, warnings);
  const SoundSettings sound = read_sound_section(file, "", console, warnings);
  if (!warnings.str().empty()) fault("the section reads back with warnings: " + warnings.str());
  // The same suggestions again under a module name. The general section put before them lists
  // instrument 1 as a decoy: if it were used for song.it, a module that does not suggest
  // instrument 1 would show it as listed.
  ModuleSuggestions named = suggestions;
  named.module = "song.it";
  InstrumentMap named_map;
  apply_instrument_section(named_map, config_from_text("kelvano.ini", "[instruments]\ninstrument=1,1,1" +
                                                                        instrument_section_text(named)),
                           "song.it", console, warnings);
  for (size_t i = 0; i < map.entries.size(); ++i)
    if (named_map.entries[i].listed != map.entries[i].listed || named_map.entries[i].transpose != map.entries[i].transpose)
      fault("the named section reads otherwise, at instrument " + std::to_string(i));
  if (!sound.bends_return || !sound.overlaps_merge || !sound.ends_sample) fault("a [sound] switch is off");
  for (const Suggestion& s : suggestions.instruments) {
    const InstrumentEntry& entry = map.entries[static_cast<size_t>(s.instrument)];
    if (!entry.listed) fault("instrument " + std::to_string(s.instrument));
    if (entry.transpose != s.transpose) fault("transpose of instrument " + std::to_string(s.instrument));
    // Moving is for melodic samples whose pitch was measured. A fixed key ignores the note played,
    // and an unpitched sample gives no pitch to move to.
    if (s.transpose != 0 && (s.key >= 0 || !s.sound || s.sound->kind != PitchKind::PITCHED))
      fault("a fixed key or an unpitched sample moved");
    if (!s.kit.empty()) {
      if (map.kits.count(s.instrument) == 0) fault("kit of instrument " + std::to_string(s.instrument) + " unread");
      // Each suggested kit note must come back from the text with the same key.
      for (const KitNote& drum : s.kit)
        if (map.kits.at(s.instrument)[static_cast<size_t>(drum.note)] != drum.key) fault("a kit note reads otherwise");
    }
  }
}

// A small module the configuration target converts with each text, through the library.
const std::vector<uint8_t>& configured_module() {
  // Built on the first call and kept, so later inputs do not pay for building it again.
  static const std::vector<uint8_t> module = itbuild::build_module(small_song());
  return module;
}

void fuzz_configuration(const uint8_t* data, size_t size) {
  const IniFile file = config_from_text("kelvano.ini", std::string_view(reinterpret_cast<const char*>(data), size));
  {
    // Any text converts through the library, or gives its section's error.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<uint8_t>& module = configured_module();
    // The library takes a C string, so it sees the text only up to its first zero byte, while the
    // parser above was given the full size.
    kelvano_result* converted = kelvano_convert(module.data(), module.size(), text.c_str(), "song.it");
    const int error = kelvano_result_error(converted);
    size_t length = 0;
    const uint8_t* bytes = kelvano_result_bytes(converted, &length);
    if (kelvano_result_ok(converted) != 0) {
      // Copied out while the result still owns the bytes; it is freed after both branches.
      const std::string problem = midi_file_problem(std::vector<uint8_t>(bytes, bytes + length));
      if (!problem.empty()) fault("the library wrote a broken file: " + problem);
    } else if (error != 202 && error != 203) {
      fault("unexpected library error " + std::to_string(error));
    }
    kelvano_result_free(converted);
  }
  ChannelMap map = default_channel_map();
  // A stream without a buffer discards what is written to it, so messages cost nothing.
  std::ostream silent(nullptr);
  try {
    apply_channel_section(map, file, silent, silent);
  } catch (const FatalError& error) {
    if (error.code != 202 && error.code != 203) fault("unexpected error " + std::to_string(error.code));
  }
  // Runs after a caught error too: a section that failed halfway must still leave channels in
  // 0..15.
  for (uint8_t channel : map.midi_channel)
    if (channel > 15) fault("MIDI channel " + std::to_string(channel));
  // The new sections never end a run, whatever the text.
  InstrumentMap instruments;
  // Outside the try block on purpose of the rule above: an exception from here on escapes and
  // fails the run.
  apply_instrument_section(instruments, file, "", silent, silent);
  InstrumentMap named;
  apply_instrument_section(named, file, "song.it", silent, silent);
  for (const InstrumentEntry& entry : instruments.entries)
    if (entry.listed && (entry.midi_channel > 15 || entry.program > 127 || entry.key < -1 || entry.key > 127))
      fault("instrument entry out of range");
  // Checked for unlisted entries as well, since a move may stand without a listing.
  for (const InstrumentEntry& entry : instruments.entries)
    if (entry.transpose < -127 || entry.transpose > 127) fault("transpose out of range");
  if (instruments.entries[0].listed || instruments.entries[0].transpose != 0 || instruments.entries[0].kit)
    fault("instrument 0 listed");
  for (const auto& [instrument, keys] : instruments.kits) {
    if (instrument < 1 || instrument > 255 || !instruments.entries[static_cast<size_t>(instrument)].kit)
      fault("kit of instrument " + std::to_string(instrument));
    // A key is a signed byte and cannot exceed 127, so only the lower bound needs a check.
    for (int8_t key : keys)
      if (key < -1) fault("kit key out of range");
  }
  // The results are dropped; what counts is that the readers return, with and without a module
  // name.
  read_song_section(file, "", silent, silent);
  read_sound_section(file, "", silent, silent);
  read_sound_section(file, "song.it", silent, silent);
  read_song_section(file, "song.it", silent, silent);
  read_midi_section(file, "", silent, silent);
  read_midi_section(file, "song.it", silent, silent);
  // The reader keeps the position between calls, and the loop ends when no line is left.
  IniReader reader;
  while (auto line = ini_next_line(file, reader)) {
    ini_key(*line);
    ini_string_value(*line, 3);
  }
}

namespace {

void fuzz_marked(const uint8_t* data, size_t size, size_t at, std::string_view mark) {
  // Tested before the copy and the padding, so oversized inputs cost nothing.
  if (size > FUZZ_MAX_MODULE_BYTES) return;
  std::vector<uint8_t> bytes(data, data + size);
  // Padding is zeros, and only as far as the mark needs: an empty MOD input becomes 1080 + 4 =
  // 1084 bytes, still under the size limit.
  if (bytes.size() < at + mark.size()) bytes.resize(at + mark.size());
  std::copy(mark.begin(), mark.end(), bytes.begin() + static_cast<long>(at));
  fuzz_conversion(bytes.data(), bytes.size());
  fuzz_instruments(bytes.data(), bytes.size());
}

}  // namespace

void fuzz_mod(const uint8_t* data, size_t size) {
  // The first byte chooses the channels its tag names.
  static constexpr std::string_view TAGS[] = {"M.K.", "8CHN", "FLT8", "6CHN", "12CH", "TDZ3", "32CH", "99CH"};
  // The byte stays in the module as well as choosing the tag: 10 gives 10 % 8 = 2, FLT8. An empty
  // input has no byte to read and takes the first tag.
  fuzz_marked(data, size, 1080, TAGS[size == 0 ? 0 : data[0] % 8]);
}
void fuzz_s3m(const uint8_t* data, size_t size) { fuzz_marked(data, size, 44, "SCRM"); }
// The mark covers the first 17 bytes, so whatever the input holds there is lost.
void fuzz_xm(const uint8_t* data, size_t size) { fuzz_marked(data, size, 0, "Extended Module: "); }

}  // namespace kelvano::testing
