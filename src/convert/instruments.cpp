/*
 * Gives MIDI channels their opening bank and program at time 0, as the instrument settings assign
 * them. first_programs settles one program and bank per channel; setup_instruments then sets pan
 * and volume on the channels the channel map leaves out, and after that writes the programs and
 * records them in the conversion. setup_song_channels calls it after setup_channels, which has
 * dealt with the mapped channels.
 */
#include "convert/conversion.h"

namespace kelvano {

namespace {

// In tracker units: twice_less_one turns 32 into pan 63, and 64 below into volume 127.
constexpr uint8_t CENTRE_PAN = 32;
constexpr uint8_t FULL_CHANNEL_VOLUME = 64;

constexpr int DRUM_KIT_PROGRAM = 0;

// Per MIDI channel, the program of the lowest-numbered listed instrument on it
// (a kit with no instrument= line plays on 10, as kit 1); -1 where none is.
std::array<int, MIDI_CHANNELS> first_programs(const InstrumentMap& instruments, std::array<int, MIDI_CHANNELS>& banks) {
  std::array<int, MIDI_CHANNELS> programs;
  programs.fill(-1);
  banks.fill(-1);
  for (size_t i = 1; i < instruments.entries.size(); ++i) {
    const InstrumentEntry& entry = instruments.entries[i];
    if (entry.listed && programs[entry.midi_channel] < 0) {
      programs[entry.midi_channel] = entry.program;
      banks[entry.midi_channel] = entry.bank;
    }
    // The bank stays -1 here, so the kit's program goes out without a bank select.
    if (!entry.listed && entry.kit && programs[PERCUSSION_MIDI_CHANNEL] < 0) programs[PERCUSSION_MIDI_CHANNEL] = DRUM_KIT_PROGRAM;
  }
  return programs;
}

}  // namespace

void setup_instruments(Conversion& conversion) {
  if (!conversion.settings.instruments.any && conversion.settings.instruments.kits.empty()) return;
  std::array<int, MIDI_CHANNELS> banks;
  const std::array<int, MIDI_CHANNELS> programs = first_programs(conversion.settings.instruments, banks);
  std::array<bool, MIDI_CHANNELS> mapped{};
  for (uint8_t midi_channel : conversion.map.midi_channel) mapped[midi_channel] = true;
  for (int ch = 0; ch < MIDI_CHANNELS; ++ch) {
    if (programs[ch] < 0 || mapped[ch]) continue;
    send_pan(conversion.mix, conversion.track, 0, ch, twice_less_one(CENTRE_PAN));
    set_channel_volume_term(conversion.mix, ch, twice_less_one(FULL_CHANNEL_VOLUME));
  }
  for (int ch = 0; ch < MIDI_CHANNELS; ++ch) {
    if (programs[ch] < 0) continue;
    conversion.program[ch] = static_cast<uint8_t>(programs[ch]);
    conversion.bank[ch] = banks[ch];
    EventBatch batch = begin_batch(conversion.track, 0, 2);
    // Bank first: a MIDI bank select takes effect at the next program change.
    if (banks[ch] >= 0) bank_select(batch, ch, banks[ch]);
    program_change(batch, ch, programs[ch]);
    end_batch(batch);
  }
}

}  // namespace kelvano
