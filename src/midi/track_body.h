// Inside the MIDI writer: appending bytes to the file, counted as track body or not.
#pragma once

#include <initializer_list>
#include <string_view>

#include "midi/midi.h"

namespace kelvano {

void sink_put(ByteSink& sink, const uint8_t* data, size_t length);
void put_body(TrackWriter& track, std::initializer_list<uint8_t> bytes);
void put_body(TrackWriter& track, std::string_view text);

}  // namespace kelvano
