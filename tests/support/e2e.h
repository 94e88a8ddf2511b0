// Runs the built kelvano in a fresh directory holding a "kelvano.ini".
#pragma once

#include <gtest/gtest.h>

#include "base/console_text.h"
#include "driver/driver.h"
#include "itbuild.h"
#include "support/process.h"
#include "support/small_song.h"

namespace kelvano::testing {

inline std::string banner() { return "\n" + page_text(PAGE_BANNER) + "\n"; }

// What the independent checker says of a MIDI file: "" when it reads it cleanly.
inline std::string midi_complaint(const std::filesystem::path& file) {
  const std::string command = std::string(MIDI_CHECKER) + " '" + file.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  // The output is read to its end before pclose waits, or a checker with much to say could block
  // on a full pipe.
  const std::string said = read_all_fd(::fileno(pipe));
  const int status = ::pclose(pipe);
  // What a checker prints while it succeeds is ignored, and one that fails silently still gets a
  // text, so "" stands for success alone.
  return status == 0 ? "" : said.empty() ? "checker failed" : said;
}

// GoogleTest builds a new fixture for each test, so no test sees another's files.
struct E2e : ::testing::Test {
  TempDir dir;
  void SetUp() override { write_text(dir / "kelvano.ini", "[channels]\n"); }
  template <typename... Args>
  RunResult run(Args... args) {
    return run_program(dir.path, {KELVANO_BINARY, std::string(args)...});
  }
  void write_module(const std::string& name, const itbuild::ModuleSpec& tune) {
    // A failed ASSERT leaves only this helper, and the test calling it goes on.
    ASSERT_TRUE(itbuild::write_file((dir / name).string(), itbuild::build_module(tune)));
  }
};

// The counts are those of the spec's own lists, so they hold only if the module is built from the
// same spec.
inline std::string summary_of(const itbuild::ModuleSpec& tune) {
  return "Impulse tracker module\n-----------------------------------------\nSong name: " + tune.song_name +
         "\nInitial tempo: " + std::to_string(tune.initial_tempo) +
         "\nInitial speed: " + std::to_string(tune.initial_speed) +
         "\nSummary orders: " + std::to_string(tune.orders.size()) +
         "\nSummary patterns: " + std::to_string(tune.patterns.size()) +
         "\n----------- Message text ------------------\n" + console_lines(tune.message);
}

inline const std::string DASHES = "----------------------------------------------------------\n";

}  // namespace kelvano::testing
