#include "base/errors.h"

#include <array>

namespace kelvano {

namespace {
// Codes 2, 3, 4 and 6 are never raised; they keep their places so that the
// numbering stays stable.
constexpr std::array<const char*, 12> ERROR_MESSAGES = {
    "No given params",
    "This is not a IT file format",
    "No orders defined in song",
    "---",
    "Instrument mode does not support",
    "Cannot converting 3 files or more",
    "MIDI file name not specified",
    "No data in IT file",
    "File not found",
    "Cannot create MIDI file",
    "MIDI file would replace the module",
    "MIDI file would replace an IT file",
};
}  // namespace

const char* error_message(int code) {
  if (code < 0 || code >= static_cast<int>(ERROR_MESSAGES.size())) return "";
  return ERROR_MESSAGES[code];
}

void fail_with_error(int code, const std::string& detail) {
  throw FatalError(code, std::string("\nError: ") + error_message(code) + "\n", detail);
}

}  // namespace kelvano
