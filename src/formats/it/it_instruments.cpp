/*
 * Builds the list of instrument facts from an Impulse Tracker module, taking them from instrument
 * headers or, when the header flags say cells name samples, from sample headers. That choice, made
 * once per load, picks the pointer table, the name offset and how the note table is filled. The
 * envelope, MIDI program and new-note action are read only from instruments of format 0x0200 or
 * later.
 */
#include <algorithm>

#include "base/format.h"
#include "formats/it/it_layout.h"

namespace kelvano {

namespace {

constexpr uint16_t FLAG_INSTRUMENTS = 0x04;
constexpr uint16_t NEWER_INSTRUMENTS = 0x0200;  // the first format version whose instruments store a MIDI program
constexpr size_t NAME_SIZE = 26;
constexpr uint64_t INSTRUMENT_NAME_AT = 0x20;
constexpr uint64_t INSTRUMENT_PROGRAM_AT = 0x3D;
constexpr uint64_t INSTRUMENT_NEW_NOTE_AT = 0x11;  // its new-note action
constexpr uint64_t INSTRUMENT_FADEOUT_AT = 0x14;
constexpr uint64_t SAMPLE_NAME_AT = 0x14;
constexpr uint64_t NOTE_SAMPLE_TABLE_AT = 0x40;
// The volume envelope: flags, point count, loop and sustain loop points, then 25 points of a level and a tick.
constexpr uint64_t VOLUME_ENVELOPE_AT = 0x130;
constexpr size_t ENVELOPE_POINTS = 25;
constexpr uint8_t ENVELOPE_ON = 0x01, ENVELOPE_LOOPS = 0x02, ENVELOPE_SUSTAINS = 0x04;

std::optional<VolumeEnvelope> read_volume_envelope(const ModuleData& module, uint64_t at) {
  std::array<uint8_t, 6 + 3 * ENVELOPE_POINTS> bytes{};
  read_at(module, at + VOLUME_ENVELOPE_AT, bytes);
  if ((bytes[0] & ENVELOPE_ON) == 0) return std::nullopt;
  VolumeEnvelope envelope;
  // The stored count is a raw byte, so it is capped to keep the point reads inside `bytes`.
  const size_t count = std::min<size_t>(bytes[1], ENVELOPE_POINTS);
  for (size_t p = 0; p < count; ++p) {
    // Each point is a level byte, then a two-byte tick: point 2 has its level at byte 12 and its
    // tick at bytes 13 and 14.
    const uint16_t tick = le16(std::span(bytes).subspan(6 + 3 * p + 1));
    // Ticks must rise; a point that goes back ends the envelope.
    if (!envelope.points.empty() && tick < envelope.points.back().tick) break;
    envelope.points.push_back({tick, std::min<uint8_t>(bytes[6 + 3 * p], 64)});
  }
  if (envelope.points.empty()) return std::nullopt;
  // Indexes are checked against the points kept, not the stored count: if a backward tick left 4
  // points, a sustain or loop end at 5 is dropped and the envelope plays without it.
  if ((bytes[0] & ENVELOPE_SUSTAINS) != 0 && bytes[4] < envelope.points.size()) envelope.sustain_point = bytes[4];
  if ((bytes[0] & ENVELOPE_LOOPS) != 0 && bytes[2] <= bytes[3] && bytes[3] < envelope.points.size()) {
    envelope.loop_first = bytes[2];
    envelope.loop_last = bytes[3];
  }
  return envelope;
}

}  // namespace

bool plays_samples_only(const ItLayout& layout) {
  return (le16(std::span(layout.header).subspan(HEADER_FLAGS)) & FLAG_INSTRUMENTS) == 0;
}

std::vector<InstrumentFacts> read_it_instruments(const ModuleData& module, const ItLayout& layout) {
  const bool samples = plays_samples_only(layout);
  const bool has_programs = !samples && le16(std::span(layout.header).subspan(HEADER_COMPATIBLE_WITH)) >= NEWER_INSTRUMENTS;
  const std::vector<uint32_t> pointers =
      read_parapointers(module, layout, samples ? Parapointers::SAMPLES : Parapointers::INSTRUMENTS);
  std::vector<InstrumentFacts> facts;
  for (size_t i = 0; i < std::min(pointers.size(), MOST_NAMED_INSTRUMENTS); ++i) {
    std::array<uint8_t, NAME_SIZE> name{};
    read_at(module, pointers[i] + (samples ? SAMPLE_NAME_AT : INSTRUMENT_NAME_AT), name);
    // Numbers start at 1, so the first pointer gives instrument 1. The values set here stand
    // wherever a later read is skipped or out of range.
    InstrumentFacts fact{static_cast<int>(i + 1), 0, printable_name(name), std::nullopt, {}, std::nullopt,
                         InstrumentFacts::NewNote::CUT};
    if (!samples) fact.fadeout = read_word_at(module, pointers[i] + INSTRUMENT_FADEOUT_AT);
    // The instruments of older versions lay their envelopes out otherwise.
    if (has_programs) fact.volume_envelope = read_volume_envelope(module, pointers[i]);
    if (has_programs) {
      std::array<uint8_t, 1> program{}, new_note{};
      read_at(module, pointers[i] + INSTRUMENT_PROGRAM_AT, program);
      // A byte above 127 is no MIDI program, so the field stays empty.
      if (program[0] <= 127) fact.midi_program = program[0];
      read_at(module, pointers[i] + INSTRUMENT_NEW_NOTE_AT, new_note);
      if (new_note[0] <= 3) fact.new_note = static_cast<InstrumentFacts::NewNote>(new_note[0]);
    }
    if (samples) {
      fact.notes = sample_played_alone(fact.number, "").notes;
    } else {
      // 120 pairs of note and sample, one per key; `fact.notes` must not have more entries than
      // that.
      std::array<uint8_t, 2 * 120> table{};
      read_at(module, pointers[i] + NOTE_SAMPLE_TABLE_AT, table);
      for (size_t note = 0; note < fact.notes.size(); ++note) fact.notes[note] = {table[2 * note], table[2 * note + 1]};
    }
    facts.push_back(std::move(fact));
  }
  return facts;
}

}  // namespace kelvano
