#include "soundfont/soundfont.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "formats/formats.h"

namespace kelvano {

namespace {

// The SoundFont generators this file uses, by their numbers in the format.
enum Generator : uint16_t {
  PAN = 17,
  ATTACK_VOL_ENV = 34,
  HOLD_VOL_ENV = 35,
  DECAY_VOL_ENV = 36,
  SUSTAIN_VOL_ENV = 37,
  RELEASE_VOL_ENV = 38,
  INSTRUMENT = 41,
  KEY_RANGE = 43,
  COARSE_TUNE = 51,
  FINE_TUNE = 52,
  SAMPLE_ID = 53,
  SAMPLE_MODES = 54,
  OVERRIDING_ROOT_KEY = 58,
};
constexpr int PERCUSSION_BANK = 128;
// The default modulators of velocity, controller 7 and controller 11 onto the
// attenuation (concave, from the most to the least), which square their
// amplitude; in a zone of its own, one of the same sources and destination
// takes a default's place: at half the amount, each acts on the amplitude
// as the module's volumes do, in proportion.
constexpr uint16_t LINEAR_SOURCES[] = {0x0502, 0x0587, 0x058B};
constexpr uint16_t INITIAL_ATTENUATION = 48;
constexpr int16_t HALF_ATTENUATION = 480;  // centibels; the defaults' 960
constexpr size_t ZERO_POINTS = 46;  // after each sample, as the format asks
constexpr size_t LEAST_POINTS = 64;  // players refuse shorter samples: they are filled with silence
constexpr uint32_t LEAST_RATE = 8000, MOST_RATE = 48000;
constexpr uint32_t DEFAULT_RATE = 8363;
constexpr size_t MOST_FRAMES = size_t{1} << 24;  // of one sample
constexpr int LEAST_TIMECENTS = -12000, MOST_TIMECENTS = 8000;

struct Bytes {
  std::vector<uint8_t> data;
  void u8(uint8_t v) { data.push_back(v); }
  void u16(uint32_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void text(const std::string& s, size_t size) {
    for (size_t i = 0; i < size; ++i) u8(i < s.size() && i + 1 < size ? static_cast<uint8_t>(s[i]) : 0);
  }
  void tag(const char* t) {
    for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(t[i]));
  }
  void append(const Bytes& other) { data.insert(data.end(), other.data.begin(), other.data.end()); }
};

// A chunk: its id, its size and its bytes, padded to an even size.
Bytes chunk(const char* id, const Bytes& body) {
  Bytes out;
  out.tag(id);
  out.u32(static_cast<uint32_t>(body.data.size()));
  out.append(body);
  if (out.data.size() % 2 != 0) out.u8(0);
  return out;
}

Bytes list(const char* kind, const std::vector<Bytes>& chunks) {
  Bytes body;
  body.tag(kind);
  for (const Bytes& c : chunks) body.append(c);
  return chunk("LIST", body);
}

struct Zone {
  int low = 0, high = 0;
  int sample = 0;  // index into the file's samples
  int root = 60, coarse = 0, fine = 0;
  int pan = 0;  // tenths of a percent, -500 hard left; a stereo sample's sides
};

// Sample types of the format: a mono sample, or a stereo sample's sides.
constexpr uint16_t MONO_SAMPLE = 1, RIGHT_SAMPLE = 2, LEFT_SAMPLE = 4;
constexpr int HARD_PAN = 500;

struct StoredSample {
  std::string name;
  uint32_t start = 0, end = 0, loop_start = 0, loop_end = 0;
  uint32_t rate = DEFAULT_RATE;
  int mode = 0;  // 0 no loop, 1 a loop, 3 a loop until the key is released
  uint16_t type = MONO_SAMPLE;
  int link = 0;  // a stereo side's other side
};

// A module's volume envelope as the SoundFont's: a rise to its peak, a hold
// there, a fall (in dB, straight) to where the key holds it or its end, and
// the peak's attenuation.
struct EnvelopeShape {
  int attack = LEAST_TIMECENTS, hold = LEAST_TIMECENTS, decay = LEAST_TIMECENTS;
  int sustain = 0;      // centibels below the peak
  int attenuation = 0;  // centibels of the peak below full
  // Where the envelope falls to silence after the point the key holds: the
  // fall once the key is let go.
  std::optional<int> release;
};

struct Instrument {
  std::string name;
  std::vector<Zone> zones;
  int release = LEAST_TIMECENTS;  // timecents; the least: the SoundFont's own default
  std::optional<EnvelopeShape> envelope;
};

constexpr int MOST_CENTIBELS = 1440;
constexpr int FALL_CENTIBELS = 1000;  // a SoundFont's decay time is that of a fall of 100 dB

int timecents(double seconds) {
  if (seconds <= 0) return LEAST_TIMECENTS;
  return std::clamp(static_cast<int>(std::lround(1200 * std::log2(seconds))), LEAST_TIMECENTS, MOST_TIMECENTS);
}

int centibels_below(double level, double reference) {
  if (level <= 0) return MOST_CENTIBELS;
  return std::clamp(static_cast<int>(std::lround(200 * std::log10(reference / level))), 0, MOST_CENTIBELS);
}

// A fall to silence over `seconds`, straight in amplitude: the SoundFont's
// fall, straight in dB, passes its halfway point (half the level at half the
// time). In timecents of a fall of 100 dB.
int fall_to_silence(double seconds) { return timecents(seconds / 2 * FALL_CENTIBELS / centibels_below(0.5, 1)); }

// Ticks of the module's player at its initial tempo, in seconds.
EnvelopeShape envelope_shape(const VolumeEnvelope& envelope, int tempo) {
  const auto seconds = [tempo](int ticks) { return ticks * 2.5 / tempo; };
  const std::vector<VolumeEnvelope::Point>& points = envelope.points;
  size_t peak = 0;
  for (size_t p = 1; p < points.size(); ++p)
    if (points[p].level > points[peak].level) peak = p;
  const double top = points[peak].level;
  EnvelopeShape shape;
  shape.attenuation = centibels_below(top, 64);
  if (top == 0) return shape;  // silent throughout: the attenuation says it
  shape.attack = timecents(seconds(points[peak].tick - points[0].tick));
  // Where the fall ends: the point the key holds, else the end of its loop
  // (held at its level there), else the last point (which holds its level).
  const size_t end = envelope.sustain_point >= 0 ? static_cast<size_t>(envelope.sustain_point)
                     : envelope.loop_last >= 0   ? static_cast<size_t>(envelope.loop_last)
                                                 : points.size() - 1;
  // Let go, a note is silent where its envelope ends at silence, unless a
  // loop at or after the point held keeps it sounding. Its fall, straight in
  // amplitude, is given the release's fall of 100 dB, straight in dB, over
  // the same time: heard to its end, as the module plays it, not beyond.
  const bool loops_on = envelope.loop_last >= 0 && static_cast<size_t>(envelope.loop_last) >= end;
  if (end < points.size() - 1 && points.back().level == 0 && !loops_on)
    shape.release = timecents(seconds(points.back().tick - points[end].tick));
  if (end <= peak) return shape;
  size_t held = peak;
  while (held + 1 <= end && points[held + 1].level == points[peak].level) ++held;
  shape.hold = timecents(seconds(points[held].tick - points[peak].tick));
  shape.sustain = centibels_below(points[end].level, top);
  const double fall = seconds(points[end].tick - points[held].tick);
  if (points[end].level == 0) {
    shape.decay = fall_to_silence(fall);
    return shape;
  }
  const int fallen = std::min(shape.sustain, FALL_CENTIBELS);
  if (fallen > 0) shape.decay = timecents(fall * FALL_CENTIBELS / fallen);
  return shape;
}

// The rate a sample is stored at: the module's C-5 rate where a player takes
// it, else the nearest that one does (the difference goes into the tuning).
uint32_t stored_rate(uint32_t c5_speed) {
  if (c5_speed == 0) return DEFAULT_RATE;
  return std::clamp(c5_speed, LEAST_RATE, MOST_RATE);
}

std::string preset_name(const InstrumentFacts& instrument) {
  return instrument.name.empty() ? "instrument " + std::to_string(instrument.number) : instrument.name;
}

struct Builder {
  const Song& song;
  Bytes samples;  // 16-bit points
  std::vector<StoredSample> stored;
  std::map<int, int> stored_of;  // a module sample's index among the stored, -1 for none

  // The module's sample `number` stored once; -1 where it holds no frames.
  int store(int number) {
    const auto found = stored_of.find(number);
    if (found != stored_of.end()) return found->second;
    int index = -1;
    if (number >= 1 && static_cast<size_t>(number) <= song.samples.size()) {
      const SampleFacts& facts = song.samples[static_cast<size_t>(number - 1)];
      const SampleSides sides = read_sample_sides(song, facts, std::min<size_t>(facts.length, MOST_FRAMES));
      const size_t frames = std::min(sides.left.size(), sides.held);
      if (frames > 0) index = add(facts, sides.left, frames);
      // A stereo sample's sides play left and right, as the module plays them.
      if (frames > 0 && sides.right.size() == sides.left.size()) {
        const int right = add(facts, sides.right, frames);
        stored[static_cast<size_t>(index)].type = LEFT_SAMPLE;
        stored[static_cast<size_t>(index)].link = right;
        stored[static_cast<size_t>(right)].type = RIGHT_SAMPLE;
        stored[static_cast<size_t>(right)].link = index;
      }
    }
    stored_of[number] = index;
    return index;
  }

  int add(const SampleFacts& facts, const std::vector<int>& side, size_t frames) {
    StoredSample s;
    s.name = facts.name.empty() ? "sample " + std::to_string(facts.number) : facts.name;
    s.start = static_cast<uint32_t>(samples.data.size() / 2);
    const bool sustain = facts.sustain_loops() && facts.sustain_end <= frames;
    const bool loop = facts.loops() && facts.loop_end <= frames;
    const size_t begin = sustain ? facts.sustain_begin : facts.loop_begin;
    const size_t end = sustain ? facts.sustain_end : facts.loop_end;
    // A SoundFont loops forwards only: a ping-pong loop is stored as its
    // frames and then the same backwards (its two ends once each), which the
    // forward loop then spans.
    const bool ping_pong = end >= begin + 2 && ((sustain && facts.sustain_ping_pong()) ||
                                                (!sustain && loop && facts.loop_ping_pong()));
    const int shift = facts.sixteen_bit() ? 0 : 8;
    const auto put = [&](size_t i) { samples.u16(static_cast<uint16_t>(static_cast<int16_t>(side[i] * (1 << shift)))); };
    for (size_t i = 0; i < (ping_pong ? end : frames); ++i) put(i);
    if (ping_pong) {
      for (size_t i = end - 1; i-- > begin + 1;) put(i);
      for (size_t i = end; i < frames; ++i) put(i);
    }
    const size_t points = frames + (ping_pong ? end - begin - 2 : 0);
    for (size_t i = points; i < LEAST_POINTS; ++i) samples.u16(0);
    s.end = s.start + static_cast<uint32_t>(std::max(points, LEAST_POINTS));
    for (size_t i = 0; i < ZERO_POINTS; ++i) samples.u16(0);
    if (sustain || loop) {
      s.loop_start = s.start + static_cast<uint32_t>(begin);
      s.loop_end = s.start + static_cast<uint32_t>(ping_pong ? 2 * end - begin - 2 : end);
      s.mode = sustain ? 3 : 1;
    } else {
      s.loop_start = s.start;
      s.loop_end = s.end;
    }
    s.rate = stored_rate(facts.c5_speed);
    stored.push_back(s);
    return static_cast<int>(stored.size()) - 1;
  }

  // Keys from `low` to `high` play the module's note key + offset with the
  // sample: the root key and tuning that make the note sound at its pitch.
  Zone zone(int low, int high, int sample, int module_sample, int offset) const {
    const SampleFacts& facts = song.samples[static_cast<size_t>(module_sample - 1)];
    const double c5 = facts.c5_speed == 0 ? DEFAULT_RATE : facts.c5_speed;
    const double root = 60.0 - offset - 12.0 * std::log2(c5 / stored[static_cast<size_t>(sample)].rate);
    Zone z{low, high, sample, static_cast<int>(std::lround(std::clamp(root, 0.0, 127.0))), 0, 0};
    const double left = z.root - root;  // semitones still to tune by
    z.coarse = static_cast<int>(std::lround(left));
    z.fine = static_cast<int>(std::lround((left - z.coarse) * 100));
    return z;
  }

  Instrument instrument(const InstrumentFacts& facts) {
    Instrument out{preset_name(facts), {}, LEAST_TIMECENTS, std::nullopt};
    // A note let go ends by its fade or its envelope's fall, the sooner; a
    // fadeout of 0 never fades, and the envelope's fall alone ends it then.
    std::optional<int> release;
    if (facts.fadeout > 0 && song.initial_tempo > 0) {
      // The fade takes 1024 / fadeout ticks of the module's player.
      const double seconds = 1024.0 / facts.fadeout * 2.5 / song.initial_tempo;
      release = timecents(seconds);
    }
    if (facts.volume_envelope && song.initial_tempo > 0) {
      out.envelope = envelope_shape(*facts.volume_envelope, song.initial_tempo);
      if (out.envelope->release) release = std::min(release.value_or(MOST_TIMECENTS), *out.envelope->release);
    }
    if (release) out.release = *release;
    int key = 0;
    while (key < static_cast<int>(facts.notes.size())) {
      const NoteSample first = facts.notes[static_cast<size_t>(key)];
      const int offset = first.note - key;
      int end = key + 1;
      while (end < static_cast<int>(facts.notes.size()) && facts.notes[static_cast<size_t>(end)].sample == first.sample &&
             facts.notes[static_cast<size_t>(end)].note - end == offset)
        ++end;
      const int sample = first.sample == 0 ? -1 : store(first.sample);
      if (sample >= 0) {
        Zone z = zone(key, end - 1, sample, first.sample, offset);
        if (stored[static_cast<size_t>(sample)].type == LEFT_SAMPLE) {
          z.pan = -HARD_PAN;
          out.zones.push_back(z);
          z.sample = stored[static_cast<size_t>(sample)].link;
          z.pan = HARD_PAN;
        }
        out.zones.push_back(z);
      }
      key = end;
    }
    return out;
  }
};

void preset_record(Bytes& phdr, const std::string& name, int program, int bank, uint32_t bag) {
  phdr.text(name, 20);
  phdr.u16(static_cast<uint32_t>(program));
  phdr.u16(static_cast<uint32_t>(bank));
  phdr.u16(bag);
  phdr.u32(0);  // library, genre and morphology, kept for later use
  phdr.u32(0);
  phdr.u32(0);
}

// A modulator record: source, destination, amount, no amount source, a linear transform.
void modulator(Bytes& mods, uint16_t source, uint16_t destination, int16_t amount) {
  mods.u16(source);
  mods.u16(destination);
  mods.u16(static_cast<uint16_t>(amount));
  mods.u16(0);
  mods.u16(0);
}

void generator(Bytes& gens, uint16_t op, uint16_t amount) {
  gens.u16(op);
  gens.u16(amount);
}

}  // namespace

SoundFontPlace soundfont_place(int instrument) { return {(instrument - 1) / 128, (instrument - 1) % 128}; }

std::vector<uint8_t> make_soundfont(const Song& song, const std::vector<SoundFontInstrument>& held,
                                    const std::string& name) {
  Builder builder{song, {}, {}, {}};
  std::vector<std::pair<int, Instrument>> instruments;
  for (const SoundFontInstrument& one : held) {
    if (one.number < 1 || static_cast<size_t>(one.number) > song.instruments.size()) continue;
    instruments.push_back({one.number, builder.instrument(song.instruments[static_cast<size_t>(one.number - 1)])});
    // A note-off stands for the module's cut: heard at once.
    if (one.stops_at_once) instruments.back().second.release = LEAST_TIMECENTS;
  }

  // Players refuse a file without sample data: one of silence where no sample holds frames.
  if (builder.stored.empty()) {
    StoredSample silence;
    silence.name = "silence";
    silence.end = LEAST_POINTS;
    silence.loop_end = LEAST_POINTS;
    for (size_t i = 0; i < LEAST_POINTS + ZERO_POINTS; ++i) builder.samples.u16(0);
    builder.stored.push_back(silence);
  }

  // Instruments, their zones and generators.
  Bytes inst, ibag, igen, imod;
  uint32_t bag = 0, gen = 0, mod = 0;
  for (const auto& [number, instrument] : instruments) {
    inst.text(instrument.name, 20);
    inst.u16(bag);
    for (const Zone& z : instrument.zones) {
      ibag.u16(gen);
      ibag.u16(mod);
      ++bag;
      for (const uint16_t source : LINEAR_SOURCES) modulator(imod, source, INITIAL_ATTENUATION, HALF_ATTENUATION);
      mod += static_cast<uint32_t>(std::size(LINEAR_SOURCES));
      const StoredSample& s = builder.stored[static_cast<size_t>(z.sample)];
      const auto signed_generator = [&igen, &gen](uint16_t op, int amount) {
        generator(igen, op, static_cast<uint16_t>(static_cast<int16_t>(amount)));
        ++gen;
      };
      generator(igen, KEY_RANGE, static_cast<uint16_t>(z.low | z.high << 8));
      ++gen;
      if (instrument.envelope) {
        const EnvelopeShape& e = *instrument.envelope;
        signed_generator(ATTACK_VOL_ENV, e.attack);
        signed_generator(HOLD_VOL_ENV, e.hold);
        signed_generator(DECAY_VOL_ENV, e.decay);
        signed_generator(SUSTAIN_VOL_ENV, e.sustain);
        if (e.attenuation > 0) signed_generator(INITIAL_ATTENUATION, e.attenuation);
      }
      if (z.pan != 0) signed_generator(PAN, z.pan);
      signed_generator(RELEASE_VOL_ENV, instrument.release);
      signed_generator(COARSE_TUNE, z.coarse);
      signed_generator(FINE_TUNE, z.fine);
      signed_generator(SAMPLE_MODES, s.mode);
      signed_generator(OVERRIDING_ROOT_KEY, z.root);
      signed_generator(SAMPLE_ID, z.sample);
    }
  }
  inst.text("EOI", 20);
  inst.u16(bag);
  ibag.u16(gen);
  ibag.u16(mod);
  generator(igen, 0, 0);
  modulator(imod, 0, 0, 0);

  // Presets: each instrument at its place, the first 128 in bank 128 too.
  Bytes phdr, pbag, pgen, pmod;
  uint32_t pbag_count = 0;
  for (size_t i = 0; i < instruments.size(); ++i) {
    const SoundFontPlace place = soundfont_place(instruments[i].first);
    for (const int bank : {place.bank, PERCUSSION_BANK}) {
      if (bank == PERCUSSION_BANK && place.bank != 0) continue;
      preset_record(phdr, instruments[i].second.name, place.program, bank, pbag_count);
      pbag.u16(pbag_count);
      pbag.u16(0);
      generator(pgen, INSTRUMENT, static_cast<uint16_t>(i));
      ++pbag_count;
    }
  }
  preset_record(phdr, "EOP", 0, 0, pbag_count);
  pbag.u16(pbag_count);
  pbag.u16(0);
  generator(pgen, 0, 0);
  pmod.data.assign(10, 0);

  Bytes shdr;
  for (const StoredSample& s : builder.stored) {
    shdr.text(s.name, 20);
    shdr.u32(s.start);
    shdr.u32(s.end);
    shdr.u32(s.loop_start);
    shdr.u32(s.loop_end);
    shdr.u32(s.rate);
    shdr.u8(60);
    shdr.u8(0);
    shdr.u16(static_cast<uint32_t>(s.link));
    shdr.u16(s.type);
  }
  shdr.text("EOS", 20);
  for (int i = 0; i < 5; ++i) shdr.u32(0);
  shdr.u8(0);
  shdr.u8(0);
  shdr.u16(0);
  shdr.u16(0);

  Bytes version;
  version.u16(2);
  version.u16(1);
  Bytes engine, title, software;
  engine.text("EMU8000", 8);
  const std::string shown = name.empty() ? "kelvano" : name;
  title.text(shown, shown.size() + 1 + (shown.size() + 1) % 2);
  software.text("kelvano-instruments", 20);
  Bytes body;
  body.tag("sfbk");
  body.append(list("INFO", {chunk("ifil", version), chunk("isng", engine), chunk("INAM", title), chunk("ISFT", software)}));
  body.append(list("sdta", {chunk("smpl", builder.samples)}));
  body.append(list("pdta", {chunk("phdr", phdr), chunk("pbag", pbag), chunk("pmod", pmod), chunk("pgen", pgen),
                            chunk("inst", inst), chunk("ibag", ibag), chunk("imod", imod), chunk("igen", igen),
                            chunk("shdr", shdr)}));
  return chunk("RIFF", body).data;
}

}  // namespace kelvano
