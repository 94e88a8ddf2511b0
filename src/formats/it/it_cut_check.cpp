/*
 * Finds what a module file that ends too early lacks, by comparing where its parts should end with
 * the file's size. find_it_cut goes from header and tables through message, patterns and
 * instruments to samples, and gathers a phrase for what it finds missing. The song's samples must
 * be loaded before the call, since their facts drive the last checks.
 */
#include <algorithm>

#include "formats/it/it_layout.h"

namespace kelvano {

namespace {

// True where a stored pattern's header and packed data lie wholly in the file.
bool pattern_whole(const ModuleData& module, uint32_t at) {
  // The header has to fit first, because its leading word, the packed length, is read for the
  // second test.
  return at != 0 && at + PATTERN_HEADER_SIZE <= module.size &&
         at + PATTERN_HEADER_SIZE + read_word_at(module, at) <= module.size;
}

}  // namespace

CutModule find_it_cut(const ModuleData& module, const ItLayout& layout, const Song& song) {
  CutModule cut;
  // An order takes one byte and a table pointer four: 10 orders, 2 instruments, 3 samples and 4
  // patterns end 10 + 4 * 9 = 46 bytes past ORDER_LIST_OFFSET.
  const uint64_t tables_end = ORDER_LIST_OFFSET + layout.stored_order_count +
                              4 * (uint64_t{layout.instrument_count} + layout.sample_count + layout.pattern_count);
  if (module.size < HEADER_SIZE) add_missing(cut, "the rest of its header");
  else if (module.size < tables_end) add_missing(cut, "part of its order list and tables");
  // Summed in 64 bits: in 32, offset 0xFFFFFFFF plus length 16 would wrap to 15 and pass as inside
  // the file.
  if (uint64_t{layout.message_offset} + layout.message_length > module.size && layout.message_length > 0)
    add_missing(cut, "part of its message");
  std::vector<int> patterns;
  // Offset 0 means a pattern that is not stored, which is no loss. Patterns are numbered from 0,
  // instruments below from 1.
  for (size_t p = 0; p < layout.pattern_offsets.size(); ++p)
    if (layout.pattern_offsets[p] != 0 && !pattern_whole(module, layout.pattern_offsets[p])) patterns.push_back(static_cast<int>(p));
  if (!patterns.empty()) cut.missing.push_back(numbered("pattern", "patterns", patterns));
  if (!song.samples_only) {
    std::vector<int> instruments;
    const std::vector<uint32_t> at = read_parapointers(module, layout, Parapointers::INSTRUMENTS);
    for (size_t i = 0; i < at.size(); ++i)
      if (at[i] + INSTRUMENT_HEADER_SIZE > module.size) instruments.push_back(static_cast<int>(i + 1));
    if (!instruments.empty()) add_missing(cut, "the headers of ", numbered("instrument", "instruments", instruments));
  }
  std::vector<int> headers, data;
  const std::vector<uint32_t> sample_at = read_parapointers(module, layout, Parapointers::SAMPLES);
  const std::vector<SampleFacts>& samples = song.samples;
  for (size_t i = 0; i < samples.size(); ++i) {
    // Both lists share the index, so song.samples must follow the table's order and be no longer.
    // A sample whose header is cut off is listed for that alone.
    if (sample_at[i] + SAMPLE_HEADER_SIZE > module.size) headers.push_back(samples[i].number);
    else if (!sample_data_in_file(module, samples[i])) data.push_back(samples[i].number);
  }
  if (!headers.empty()) add_missing(cut, "the headers of ", numbered("sample", "samples", headers));
  if (!data.empty()) add_missing(cut, "the data of ", numbered("sample", "samples", data));
  count_whole_entries(song, patterns, cut);
  return cut;
}

}  // namespace kelvano
