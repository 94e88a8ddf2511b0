// The run's fatal errors: one exception type carrying the error's code and the
// exact line the program prints for it. Whoever detects a fatal condition
// throws; the entry point prints the line, cleans up through RAII and exits 1.
#pragma once

#include <stdexcept>
#include <utility>
#include <string>

#include "base/hot_path.h"

namespace kelvano {

enum ErrorCode : int {
  ERR_NO_PARAMS = 0,
  ERR_NOT_IT = 1,
  ERR_NO_ORDERS = 2,
  ERR_RESERVED = 3,
  ERR_INSTRUMENT_MODE = 4,
  ERR_TOO_MANY_FILES = 5,
  ERR_NO_MIDI_NAME = 6,
  ERR_NO_DATA = 7,
  ERR_FILE_NOT_FOUND = 8,
  ERR_CANNOT_CREATE_MIDI = 9,
  ERR_MIDI_REPLACES_MODULE = 10,
  ERR_MIDI_REPLACES_IT_FILE = 11,
  // The configuration reader's, printed as "[error 20<n>]".
  ERR_CONFIG_NOT_FOUND = 200,
  ERR_CONFIG_UNKNOWN_VARIABLE = 201,
  ERR_CONFIG_SECTION_NOT_CLOSED = 202,
  ERR_CONFIG_SECTION_NOT_FOUND = 203,
};

// `detail`, when not empty, says why on standard error, where the printed
// line (on standard output) has no room for it.
struct FatalError : std::runtime_error {
  FatalError(int error_code, const std::string& printed_line, std::string why = "")
      : std::runtime_error(printed_line), code(error_code), detail(std::move(why)) {}
  int code;
  std::string detail;
};

// The message of `code`: the driver's (0..11) or the configuration reader's
// (200..203); "" for any other code.
const char* error_message(int code);

// Throws the driver's error `code`, printed as "\nError: <message>\n", with
// an optional reason for standard error.
// Cold and out of line: the converter's flattened loops would otherwise take
// in its string and exception code at every place that can fail.
[[noreturn]] KELVANO_COLD void fail_with_error(int code, const std::string& detail = "");

}  // namespace kelvano
