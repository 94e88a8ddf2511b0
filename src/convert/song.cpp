#include "convert/convert.h"

namespace kelvano {

void convert_pattern(Conversion& conversion, int number) {
  PatternData& pattern = conversion.pattern;
  locate_pattern(conversion.module, conversion.info, number, pattern);
  if (pattern.stored && !pattern_is_empty(pattern))
    unpack_pattern(pattern, conversion.info, [&conversion](const Cell& cell) { dispatch_cell(conversion, cell); });
  conversion.clock.pattern_start += uint64_t{pattern.rows} * static_cast<uint64_t>(conversion.clock.ticks_per_row);
}

void convert_song(Conversion& conversion) {
  const ModuleInfo& info = conversion.info;
  print_module_summary(info, conversion.console);
  for (int i = 0; i < info.order_count; ++i) {
    const int pattern = info.orders[i];
    conversion.console << "Converting pattern: " << pattern << " (in order " << i << ")\n";
    if (pattern == ORDER_SKIP) continue;  // the format's skip marker takes no time
    convert_pattern(conversion, pattern);
  }
}

void finish_song(Conversion& conversion) {
  const uint64_t end = conversion.clock.pattern_start;
  TrackWriter& track = conversion.track;
  for (int ch = 0; ch < TRACKER_CHANNELS; ++ch)
    if (track.sounding[ch]) note_off(track, end, conversion.map.midi_channel[ch], ch);
  finish_midi_output(track, end);
}

void write_song(const ModuleData& module, const ModuleInfo& info, const ChannelMap& map, TrackWriter& track,
                std::ostream& console) {
  Conversion conversion(module, info, map, track, console);
  conversion.mix.current_tempo = write_track_start(track, info.song_name, info.message, info.initial_tempo);
  setup_channels(conversion);
  if (info.order_count == 0) convert_pattern(conversion, 0);
  else convert_song(conversion);
  finish_song(conversion);
}

}  // namespace kelvano
