/*
 * Builds an XM module front to back by appending to one buffer: header, patterns, then each
 * instrument with its sample headers and sample data. No table of offsets is written, so a reader
 * finds each part by the sizes ahead of it, and these must match the bytes that follow. pack turns
 * a pattern's loose cells into the full grid of rows and channels. Only the envelope settings are
 * written by position, into space made beforehand.
 */
#include "xmbuild.h"

#include <algorithm>
#include <map>

namespace xmbuild {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}
// Adds exactly `size` bytes, cutting longer text and padding shorter text with zeros, so the
// fields behind it keep their places.
void put_text(std::vector<uint8_t>& out, const std::string& text, size_t size) {
  for (size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

std::vector<uint8_t> pack(const XmPattern& pattern, int channels) {
  std::map<std::pair<int, int>, XmCell> at;
  // A later cell for the same row and channel replaces an earlier one; cells outside the grid are
  // never looked up and so drop out.
  for (const XmCell& cell : pattern.cells) at[{cell.row, cell.channel}] = cell;
  std::vector<uint8_t> out;
  for (int row = 0; row < pattern.rows; ++row) {
    for (int ch = 0; ch < channels; ++ch) {
      const auto found = at.find({row, ch});
      if (found == at.end()) {
        // Cells carry no channel number, so an empty one still needs its byte to keep the later
        // channels in place.
        out.push_back(0x80);
        continue;
      }
      const XmCell& c = found->second;
      // The top bit marks a packed cell, the low five the fields that follow: a note of 49 with
      // volume 0x40 becomes 85 31 40 in hex.
      uint8_t fields = 0x80;
      if (c.note) fields |= 1;
      if (c.instrument) fields |= 2;
      if (c.volume) fields |= 4;
      if (c.effect) fields |= 8;
      if (c.param) fields |= 16;
      out.push_back(fields);
      for (auto [bit, byte] : {std::pair{1, c.note}, {2, c.instrument}, {4, c.volume}, {8, c.effect}, {16, c.param}})
        if (fields & bit) out.push_back(byte);
    }
  }
  return out;
}

}  // namespace

std::vector<uint8_t> build_xm(const XmTune& tune) {
  std::vector<uint8_t> out;
  put_text(out, "Extended Module: ", 17);
  put_text(out, tune.title, 20);
  out.push_back(0x1A);
  put_text(out, "kelvano tests", 20);
  put16(out, 0x0104);
  // The header size counts from this field itself: 4 bytes, eight words and 256 orders.
  put32(out, 276);
  put16(out, static_cast<uint32_t>(tune.orders.size()));
  put16(out, 0);
  put16(out, static_cast<uint32_t>(tune.channels));
  put16(out, static_cast<uint32_t>(tune.patterns.size()));
  put16(out, static_cast<uint32_t>(tune.instruments.size()));
  put16(out, 1);  // linear frequencies
  put16(out, tune.speed);
  put16(out, tune.tempo);
  for (size_t i = 0; i < 256; ++i) out.push_back(i < tune.orders.size() ? tune.orders[i] : 0);
  for (const XmPattern& pattern : tune.patterns) {
    const std::vector<uint8_t> packed = pack(pattern, tune.channels);
    // The pattern header's own size: 4 for this field, 1 for the packing type, 2 for the rows and
    // 2 for the packed size.
    put32(out, 9);
    out.push_back(0);
    put16(out, pattern.rows);
    put16(out, static_cast<uint32_t>(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
  }
  for (const XmInstrument& instrument : tune.instruments) {
    const size_t start = out.size();
    // Without samples the header ends after the sample count: 4 + 22 + 1 + 2 = 29 bytes.
    put32(out, instrument.samples.empty() ? 29 : 263);
    put_text(out, instrument.name, 22);
    out.push_back(0);
    put16(out, static_cast<uint32_t>(instrument.samples.size()));
    if (instrument.samples.empty()) continue;
    put32(out, 40);
    for (size_t n = 0; n < 96; ++n) out.push_back(n < instrument.keymap.size() ? instrument.keymap[n] : 0);
    for (size_t p = 0; p < 12; ++p) {
      const bool given = p < instrument.volume_points.size();
      put16(out, given ? instrument.volume_points[p].first : 0);
      put16(out, given ? instrument.volume_points[p].second : 0);
    }
    // Must come before the indexed writes below, and puts the fadeout at byte 239.
    out.resize(start + 239, 0);  // the panning envelope and vibrato left empty
    if (!instrument.volume_points.empty()) {
      out[start + 225] = static_cast<uint8_t>(instrument.volume_points.size());
      out[start + 227] = static_cast<uint8_t>(std::max(instrument.volume_sustain, 0));
      const bool loops = instrument.volume_loop.first >= 0;
      out[start + 228] = static_cast<uint8_t>(std::max(instrument.volume_loop.first, 0));
      out[start + 229] = static_cast<uint8_t>(std::max(instrument.volume_loop.second, 0));
      // 1 is on, 2 sustain, 4 loop. A sustain or loop of -1 is stored as point 0, and its clear
      // bit here keeps it out of use.
      out[start + 233] = static_cast<uint8_t>(1 | (instrument.volume_sustain >= 0 ? 2 : 0) | (loops ? 4 : 0));
    }
    put16(out, instrument.fadeout);
    out.resize(start + 263, 0);
    for (const XmSample& sample : instrument.samples) {
      const uint32_t width = sample.sixteen_bit ? 2 : 1;
      // Lengths are in bytes: 100 frames of 16 bits give 200.
      put32(out, static_cast<uint32_t>(sample.frames.size()) * width);
      put32(out, 0);
      put32(out, sample.loops ? static_cast<uint32_t>(sample.frames.size()) * width : 0);
      out.push_back(sample.volume);
      out.push_back(static_cast<uint8_t>(sample.finetune));
      out.push_back(static_cast<uint8_t>((sample.loops ? 1 : 0) | (sample.sixteen_bit ? 0x10 : 0)));
      out.push_back(128);
      out.push_back(static_cast<uint8_t>(sample.relative_note));
      out.push_back(0);
      put_text(out, sample.name, 22);
    }
    // A second loop, because all the instrument's sample headers stand before the first sample's
    // data.
    for (const XmSample& sample : instrument.samples) {
      int last = 0;
      for (int16_t frame : sample.frames) {
        // Each frame is stored as its difference from the one before, wrapping at the sample's
        // size: 8-bit frames 100 and -100 give 100 and 56, and 100 + 56 wraps back to -100.
        const int delta = frame - last;
        last = frame;
        if (sample.sixteen_bit) put16(out, static_cast<uint16_t>(delta));
        else out.push_back(static_cast<uint8_t>(delta));
      }
    }
  }
  return out;
}

}  // namespace xmbuild
