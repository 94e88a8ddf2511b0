// The page encoder's work: a help page's text made into the scrambled store
// that the converter shows it from (the inverse of descramble).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kelvano {

// The store of `text` as a C declaration of its triples, "unsigned char
// msg[3(n+1)]={0x..,0x..,0x.., ...};", three bytes longer than its contents so
// that zeros end it. The noise generator is seeded from `clock_seconds` for
// every byte; no byte of a triple is ever 0.
std::string scramble_text(std::string_view text, const std::function<uint32_t()>& clock_seconds);
bool write_scrambled_array(std::string_view text, const std::string& output_name,
                           const std::function<uint32_t()>& clock_seconds);

enum class EncodeResult { DONE, CANNOT_READ, CANNOT_WRITE, TOO_LONG };
// Stores every byte of the text file (read only), so its last byte is never shown.
EncodeResult scramble_text_file(const std::string& text_name, const std::string& output_name,
                                const std::function<uint32_t()>& clock_seconds);

}  // namespace kelvano
