// A conversion of a module built in memory, writing to a memory track.
#pragma once

#include <sstream>

#include "convert/conversion.h"
#include "driver/driver.h"
#include "formats/formats.h"
#include "midi/track_body.h"
#include "itbuild.h"
#include "support/events.h"

namespace kelvano::testing {

// Members are built in the order they are declared, so the conversion must stay below the four it
// is given. The constructor's body runs after that: the channel map and the prologue arrive when
// the conversion already exists.
struct ConversionFixture {
  explicit ConversionFixture(const itbuild::ModuleSpec& tune = itbuild::ModuleSpec(),
                             ChannelMap channel_map = default_channel_map())
      : module(load_song(module_from_bytes(itbuild::build_module(tune)))) {
    settings.channels = channel_map;
    write_file_prologue(track);
  }
  Song module;
  Settings settings;
  TrackWriter track;
  std::ostringstream console;
  Reporter reporter = console_reporter(console);
  Conversion conversion{module, settings, track, reporter};

  // Lists instruments for the conversion from now on.
  void list_instruments(const InstrumentMap& instruments) {
    settings.instruments = instruments;
    // Instruments that are only moved make the map active but add no program events to a cell's
    // allowance; that takes `any`.
    conversion.instruments_active = instruments.any || instruments.any_moved;
    conversion.cell_events = MAX_CELL_EVENTS + (instruments.any ? PROGRAM_EVENTS : 0);
  }
  // Song 1 (with its summary) from where the track stands, and the track's end.
  void play_song_through() {
    // The song starts at the tempo the mix has now, so a test may set one beforehand.
    SongToPlay song;
    song.tempo = conversion.mix.current_tempo;
    finish_song(conversion, convert_song(conversion, song).end);
  }

  // Reading starts behind the prologue the constructor wrote, and times count from 0 there.
  std::vector<Event> events() const { return events_of(written(track.sink), PROLOGUE_SIZE); }
};

// Channels count from 0 here and below, and must stay under 16: 0xB0 + 9 is a controller on
// channel 9, but 0xB0 + 16 would be a program change.
inline Event cc(uint64_t time, int channel, int controller, int value) {
  return {time, {static_cast<uint8_t>(0xB0 + channel), static_cast<uint8_t>(controller), static_cast<uint8_t>(value)}};
}
inline Event on(uint64_t time, int channel, int key) {
  return {time, {static_cast<uint8_t>(0x90 + channel), static_cast<uint8_t>(key), 127}};
}
// Events compare byte by byte, so a note-on of velocity 0 does not equal this one.
inline Event off(uint64_t time, int channel, int key) {
  return {time, {static_cast<uint8_t>(0x80 + channel), static_cast<uint8_t>(key), 0}};
}
// `position` is the high seven bits of the bend and the low seven are 0, so 64 is the centre.
inline Event bend(uint64_t time, int channel, int position) {
  return {time, {static_cast<uint8_t>(0xE0 + channel), 0, static_cast<uint8_t>(position)}};
}
// The length byte is left out, as events_of drops it: 500000 microseconds a quarter note gives FF
// 51 07 A1 20.
inline Event tempo(uint64_t time, uint32_t micros) {
  return {time, {0xFF, 0x51, static_cast<uint8_t>(micros >> 16), static_cast<uint8_t>(micros >> 8),
                 static_cast<uint8_t>(micros)}};
}

// A whole song converted with `settings`, as write_song writes it.
struct Converted {
  std::vector<uint8_t> bytes;
  std::vector<Event> events;  // after the track start's meta events
};

inline Converted convert(const itbuild::ModuleSpec& tune, const Settings& settings) {
  const Song module = load_song(module_from_bytes(itbuild::build_module(tune)));
  TrackWriter track;
  write_song(module, settings, {}, track, Reporter{});
  Converted out{written(track.sink), {}};
  // Meta events are dropped by type, wherever they stand, so tempo changes within the song are
  // missing too; only the end of track is kept. `bytes` still has them all.
  for (const Event& e : events_of(out.bytes, PROLOGUE_SIZE))
    if (e.bytes[0] != 0xFF || e.bytes[1] == 0x2F) out.events.push_back(e);
  return out;
}

inline Converted convert(const itbuild::ModuleSpec& tune, const ChannelMap& map, const InstrumentMap* instruments) {
  Settings settings;
  settings.channels = map;
  if (instruments != nullptr) settings.instruments = *instruments;
  return convert(tune, settings);
}

// The mask 0xE0 leaves 0x80 for both 0x8n and 0x9n, so one test takes note-offs and note-ons.
inline std::vector<Event> notes_and_bends(const std::vector<Event>& events) {
  std::vector<Event> kept;
  for (const Event& e : events)
    if ((e.bytes[0] & 0xE0) == 0x80 || (e.bytes[0] & 0xF0) == 0xE0) kept.push_back(e);
  return kept;
}

// The note-ons and note-offs among `events`.
inline std::vector<Event> notes_of(const std::vector<Event>& events) {
  std::vector<Event> kept;
  for (const Event& e : events)
    if ((e.bytes[0] & 0xE0) == 0x80) kept.push_back(e);
  return kept;
}

}  // namespace kelvano::testing
