// What each fuzz target does with one input; the regression test replays the
// saved inputs through the same functions. A fault aborts with a message.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvano::testing {

// What the conversion target tries: modules of at most this many bytes (the
// longer ones only take time), songs stopped after this many rows.
inline constexpr size_t FUZZ_MAX_MODULE_BYTES = 4096;
inline constexpr long FUZZ_MAX_ROWS = 256;

// Module bytes to a MIDI file in memory, which must pass the strict check; then
// the module's last song with an instrument map drawn from the bytes, likewise.
void fuzz_conversion(const uint8_t* data, size_t size);
// Module bytes to kelvano-instruments' section, its songs found by a walk of
// the rows each reaches: the text reads back without a warning and holds no
// control character, C1 code point or broken UTF-8.
void fuzz_instruments(const uint8_t* data, size_t size);
// Configuration text to a channel map, which must hold MIDI channels 0..15 only,
// and to instrument and song sections, which never throw and stay in range.
void fuzz_configuration(const uint8_t* data, size_t size);
// The input as a module of one of the other formats: its mark written where
// the format keeps it (the input made longer where it is too short for it),
// then through the conversion's and the companion's targets.
void fuzz_mod(const uint8_t* data, size_t size);
void fuzz_s3m(const uint8_t* data, size_t size);
void fuzz_xm(const uint8_t* data, size_t size);

}  // namespace kelvano::testing
