/*
 * Checks the bytes of a SoundFont 2 file and returns the first problem found as text. The RIFF
 * structure is walked first and its chunks are filed by id as spans into the caller's bytes, so
 * those must outlive the call. Then come the record sizes, the sample headers, the instruments'
 * zones and last the presets. The order matters, since each stage indexes with counts that the
 * stages before it have established. What is decoded on the way gathers in a local summary, handed
 * over only when the whole file passes.
 */
#include "support/soundfont_check.h"

#include <cstring>
#include <map>

namespace kelvano::testing {

namespace {

// Reads n bytes, lowest first, starting from the highest: 34 12 gives 0x1234. It checks no bounds,
// so callers must know that at + n lies inside the span.
uint32_t le(std::span<const uint8_t> b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}

// The sub-chunks of a LIST body (after its kind), by id; false where one runs past it.
bool chunks_of(std::span<const uint8_t> body, std::map<std::string, std::span<const uint8_t>>& out) {
  size_t at = 0;
  while (at < body.size()) {
    if (at + 8 > body.size()) return false;
    const std::string id(reinterpret_cast<const char*>(body.data() + at), 4);
    const uint32_t size = le(body, at + 4, 4);
    if (at + 8 + size > body.size()) return false;
    // Where an id occurs twice, the later chunk replaces the earlier one.
    out[id] = body.subspan(at + 8, size);
    // Chunks are padded to an even length that their size leaves out: a size of 5 moves on by 14.
    // A missing pad byte at the very end is accepted, since the loop then just stops.
    at += 8 + size + (size % 2);
  }
  return true;
}

}  // namespace

std::string soundfont_problem(std::span<const uint8_t> bytes, SoundFontSummary* summary) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "sfbk", 4) != 0)
    return "not a RIFF sfbk file";
  // The size field leaves out the first 8 bytes, so a file of 100 bytes must say 92.
  if (le(bytes, 4, 4) + 8 != bytes.size()) return "the RIFF size is not the file's";
  std::map<std::string, std::span<const uint8_t>> top, info, sdta, pdta;
  if (!chunks_of(bytes.subspan(12), top)) return "a chunk runs past the file";
  // Three LISTs: their kinds tell them apart.
  size_t at = 12;
  // The map `top` cannot serve here: the three lists share the id LIST and would replace each
  // other. So the file is walked again.
  while (at + 12 <= bytes.size()) {
    const uint32_t size = le(bytes, at + 4, 4);
    // The size includes the 4 bytes of the kind; a smaller one would wrap in the size - 4 below.
    if (size < 4 || at + 8 + size > bytes.size()) return "a LIST runs past the file";
    const std::string kind(reinterpret_cast<const char*>(bytes.data() + at + 8), 4);
    auto& into = kind == "INFO" ? info : kind == "sdta" ? sdta : pdta;
    if (!chunks_of(bytes.subspan(at + 12, size - 4), into)) return "a chunk of " + kind + " runs past it";
    at += 8 + size + (size % 2);
  }
  if (!info.count("ifil") || !info.count("isng") || !info.count("INAM")) return "INFO lacks ifil, isng or INAM";
  if (!sdta.count("smpl") || sdta["smpl"].size() % 2 != 0) return "no whole smpl chunk";
  const std::pair<const char*, size_t> records[] = {{"phdr", 38}, {"pbag", 4}, {"pmod", 10}, {"pgen", 4}, {"inst", 22},
                                                    {"ibag", 4}, {"imod", 10}, {"igen", 4}, {"shdr", 46}};
  // An empty list must fail here, because the counts below subtract one for the terminal record.
  for (const auto& [id, size] : records)
    if (!pdta.count(id) || pdta[id].size() % size != 0 || pdta[id].empty()) return std::string(id) + " is not whole records";
  const auto phdr = pdta["phdr"], pbag = pdta["pbag"], pgen = pdta["pgen"], inst = pdta["inst"], ibag = pdta["ibag"],
             igen = pdta["igen"], shdr = pdta["shdr"];
  const size_t presets = phdr.size() / 38 - 1, instruments = inst.size() / 22 - 1, samples = shdr.size() / 46 - 1;
  if (std::memcmp(phdr.data() + presets * 38, "EOP", 3) != 0) return "no EOP record";
  if (std::memcmp(inst.data() + instruments * 22, "EOI", 3) != 0) return "no EOI record";
  if (std::memcmp(shdr.data() + samples * 46, "EOS", 3) != 0) return "no EOS record";
  const size_t points = sdta["smpl"].size() / 2;
  SoundFontSummary out;
  for (size_t s = 0; s < samples; ++s) {
    const size_t r = s * 46;
    // A name that fills all 20 bytes has no closing zero, hence the bounded length.
    SoundFontSample sample{std::string(reinterpret_cast<const char*>(shdr.data() + r), strnlen(reinterpret_cast<const char*>(shdr.data() + r), 20)),
                           le(shdr, r + 20, 4), le(shdr, r + 24, 4), le(shdr, r + 28, 4), le(shdr, r + 32, 4), le(shdr, r + 36, 4)};
    if (sample.start >= sample.end || sample.end + 46 > points) return "sample " + std::to_string(s) + " lies outside smpl";
    if (sample.loop_start < sample.start || sample.loop_end > sample.end || sample.loop_start > sample.loop_end)
      return "sample " + std::to_string(s) + "'s loop lies outside it";
    if (sample.rate < 400 || sample.rate > 50000) return "sample " + std::to_string(s) + "'s rate is not one players take";
    for (uint32_t p = sample.end; p < sample.end + 46; ++p)
      if (le(sdta["smpl"], 2 * p, 2) != 0) return "sample " + std::to_string(s) + " lacks its 46 zero points";
    sample.link = le(shdr, r + 42, 2);
    sample.type = le(shdr, r + 44, 2);
    if (sample.type != 1 && sample.type != 2 && sample.type != 4) return "sample " + std::to_string(s) + "'s type is none";
    out.samples.push_back(sample);
  }
  // A stereo side names its other side, which names it back.
  for (size_t s = 0; s < out.samples.size(); ++s) {
    const SoundFontSample& side = out.samples[s];
    if (side.type == 1) continue;
    if (side.link >= out.samples.size() || out.samples[side.link].link != s ||
        out.samples[side.link].type != (side.type == 4 ? 2u : 4u))
      return "sample " + std::to_string(s) + "'s other side is not one";
  }
  // Bags index generators in order; the last bag of each list is the terminal one.
  const auto bag_gen = [](std::span<const uint8_t> bags, size_t b) { return le(bags, 4 * b, 2); };
  for (size_t i = 0; i < instruments; ++i) {
    // A record stores only its first bag; the next record's first bag is its end. The terminal
    // record supplies that for the last instrument.
    const uint32_t first = le(inst, i * 22 + 20, 2), last = le(inst, (i + 1) * 22 + 20, 2);
    // `last` may be the terminal bag but not lie past it, so bag b + 1 below exists.
    if (first > last || last >= ibag.size() / 4) return "instrument " + std::to_string(i) + "'s bags are out of order";
    std::vector<SoundFontZone> zones;
    for (uint32_t b = first; b < last; ++b) {
      const uint32_t g0 = bag_gen(ibag, b), g1 = bag_gen(ibag, b + 1);
      if (g0 > g1 || g1 > igen.size() / 4) return "a zone's generators are out of order";
      SoundFontZone z;
      for (uint32_t g = g0; g < g1; ++g) {
        const uint32_t op = le(igen, 4 * g, 2), amount = le(igen, 4 * g + 2, 2);
        if (op == 43 && g != g0) return "a key range that is not its zone's first generator";
        if (op == 53 && g + 1 != g1) return "a sample that is not its zone's last generator";
        // The low byte is the lowest key: 0x5430 gives keys 48 to 84.
        if (op == 43) z.low = static_cast<int>(amount & 0xFF), z.high = static_cast<int>(amount >> 8);
        if (op == 53) z.sample = static_cast<int>(amount);
        if (op == 58) z.root = static_cast<int>(amount);
        // Signed amounts go through int16_t, so that 0xFFFF becomes -1 and not 65535.
        if (op == 51) z.coarse = static_cast<int16_t>(amount);
        if (op == 52) z.fine = static_cast<int16_t>(amount);
        if (op == 54) z.modes = static_cast<int>(amount);
        // Generators 34 to 38 are attack to release, in the order of the envelope's five entries.
        if (op >= 34 && op <= 38) z.envelope[op - 34] = static_cast<int16_t>(amount);
        if (op == 17) z.pan = static_cast<int16_t>(amount);
        if (op == 48) z.attenuation = static_cast<int16_t>(amount);
      }
      // A zone without a sample generator still has -1 here, so a global zone is refused as well.
      if (z.sample < 0 || static_cast<size_t>(z.sample) >= samples) return "a zone names no sample that exists";
      if (z.low > z.high || z.high > 127) return "a zone's key range is not one";
      zones.push_back(z);
    }
    out.instruments.push_back(zones);
  }
  for (size_t p = 0; p < presets; ++p) {
    const uint32_t first = le(phdr, p * 38 + 24, 2), last = le(phdr, (p + 1) * 38 + 24, 2);
    if (first > last || last >= pbag.size() / 4) return "preset " + std::to_string(p) + "'s bags are out of order";
    for (uint32_t b = first; b < last; ++b)
      for (uint32_t g = bag_gen(pbag, b); g < bag_gen(pbag, b + 1) && g < pgen.size() / 4; ++g)
        if (le(pgen, 4 * g, 2) == 41 && le(pgen, 4 * g + 2, 2) >= instruments) return "a preset names no instrument that exists";
    // The record holds the program before the bank; the pair is turned round to (bank, program).
    out.presets.push_back({static_cast<int>(le(phdr, p * 38 + 22, 2)), static_cast<int>(le(phdr, p * 38 + 20, 2))});
  }
  for (size_t p = 0; p < points; ++p) out.points.push_back(static_cast<int16_t>(le(sdta["smpl"], 2 * p, 2)));
  // A file that fails leaves the caller's summary as it was.
  if (summary != nullptr) *summary = std::move(out);
  return "";
}

}  // namespace kelvano::testing
