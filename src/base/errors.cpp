/*
 * Pairs error codes with their texts in one table and throws the exception that carries them.
 * fail_with_error looks the text up through error_message, so a new code needs a row in the table
 * or its line is left without a message.
 */
#include "base/errors.h"

namespace kelvano {

namespace {

struct ErrorText {
  int code;
  const char* text;
};

// Every fatal error's text. Codes 2, 3, 4 and 6 are never raised; they keep
// their places so that the numbering stays stable.
constexpr ErrorText ERROR_TEXTS[] = {
    {ERR_NO_PARAMS, "No given params"},
    {ERR_NOT_IT, "This is not a IT file format"},
    {ERR_NO_ORDERS, "No orders defined in song"},
    {ERR_RESERVED, "---"},
    {ERR_INSTRUMENT_MODE, "Instrument mode does not support"},
    {ERR_TOO_MANY_FILES, "Cannot converting 3 files or more"},
    {ERR_NO_MIDI_NAME, "MIDI file name not specified"},
    {ERR_NO_DATA, "No data in IT file"},
    {ERR_FILE_NOT_FOUND, "File not found"},
    {ERR_CANNOT_CREATE_MIDI, "Cannot create MIDI file"},
    {ERR_MIDI_REPLACES_MODULE, "MIDI file would replace the module"},
    {ERR_MIDI_REPLACES_IT_FILE, "MIDI file would replace an IT file"},
    {ERR_CONFIG_NOT_FOUND, "configuration file not found or renamed"},
    {ERR_CONFIG_UNKNOWN_VARIABLE, "unknown variable"},
    {ERR_CONFIG_SECTION_NOT_CLOSED, "section is not closed"},
    {ERR_CONFIG_SECTION_NOT_FOUND, "section not found"},
};

}  // namespace

const char* error_message(int code) {
  // The search goes by code and not by position, since the numbers jump from 11 to 200.
  for (const ErrorText& error : ERROR_TEXTS)
    if (error.code == code) return error.text;
  return "";
}

void fail_with_error(int code, const std::string& detail) {
  // Code 7 gives what() as "\nError: No data in IT file\n"; the detail travels apart from that
  // line.
  throw FatalError(code, std::string("\nError: ") + error_message(code) + "\n", detail);
}

}  // namespace kelvano
