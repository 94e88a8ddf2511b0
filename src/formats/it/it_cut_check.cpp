#include <algorithm>

#include "formats/it/it_layout.h"

namespace kelvano {

namespace {

// "3", "0 to 5", "0 to 5, 8 and 10": numbers from 1 (or 0) in runs.
std::string numbers_text(const std::vector<int>& numbers) {
  std::vector<std::string> runs;
  for (size_t i = 0; i < numbers.size();) {
    size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    runs.push_back(std::to_string(numbers[i]) + (j > i ? " to " + std::to_string(numbers[j]) : ""));
    i = j + 1;
  }
  std::string text;
  for (size_t i = 0; i < runs.size(); ++i) text += (i == 0 ? "" : i + 1 == runs.size() ? " and " : ", ") + runs[i];
  return text;
}

std::string kind_text(const char* one, const char* many, const std::vector<int>& numbers) {
  return std::string(numbers.size() == 1 ? one : many) + " " + numbers_text(numbers);
}

// True where a stored pattern's header and packed data lie wholly in the file.
bool pattern_whole(const ModuleData& module, uint32_t at) {
  return at != 0 && at + PATTERN_HEADER_SIZE <= module.size &&
         at + PATTERN_HEADER_SIZE + read_word_at(module, at) <= module.size;
}

}  // namespace

CutModule find_it_cut(const ModuleData& module, const ItLayout& layout, const Song& song) {
  CutModule cut;
  const uint64_t tables_end = ORDER_LIST_OFFSET + layout.stored_order_count +
                              4 * (uint64_t{layout.instrument_count} + layout.sample_count + layout.pattern_count);
  if (module.size < HEADER_SIZE) cut.missing.push_back("the rest of its header");
  else if (module.size < tables_end) cut.missing.push_back("part of its order list and tables");
  if (uint64_t{layout.message_offset} + layout.message_length > module.size && layout.message_length > 0)
    cut.missing.push_back("part of its message");
  std::vector<int> patterns;
  for (size_t p = 0; p < layout.pattern_offsets.size(); ++p)
    if (layout.pattern_offsets[p] != 0 && !pattern_whole(module, layout.pattern_offsets[p])) patterns.push_back(static_cast<int>(p));
  if (!patterns.empty()) cut.missing.push_back(kind_text("pattern", "patterns", patterns));
  if (!song.samples_only) {
    std::vector<int> instruments;
    const std::vector<uint32_t> at = read_parapointers(module, layout, Parapointers::INSTRUMENTS);
    for (size_t i = 0; i < at.size(); ++i)
      if (at[i] + INSTRUMENT_HEADER_SIZE > module.size) instruments.push_back(static_cast<int>(i + 1));
    if (!instruments.empty()) cut.missing.push_back("the headers of " + kind_text("instrument", "instruments", instruments));
  }
  std::vector<int> headers, data;
  const std::vector<uint32_t> sample_at = read_parapointers(module, layout, Parapointers::SAMPLES);
  const std::vector<SampleFacts>& samples = song.samples;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (sample_at[i] + SAMPLE_HEADER_SIZE > module.size) headers.push_back(samples[i].number);
    else if (!sample_data_in_file(module, samples[i])) data.push_back(samples[i].number);
  }
  if (!headers.empty()) cut.missing.push_back("the headers of " + kind_text("sample", "samples", headers));
  if (!data.empty()) cut.missing.push_back("the data of " + kind_text("sample", "samples", data));
  // What the song's entries play: patterns whole, or not.
  for (int entry = 0; entry < song.order_count; ++entry) {
    const uint8_t pattern = song.orders[static_cast<size_t>(entry)];
    if (pattern >= layout.pattern_count) continue;
    ++cut.entries;
    if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end()) ++cut.whole_entries;
  }
  return cut;
}

}  // namespace kelvano
