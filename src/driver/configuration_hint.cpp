#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "driver/driver.h"

namespace kelvano {

namespace {

// The example configuration that an install puts beside the program (its
// doc folder, which the manual page names); else, for a program run from its
// build, the source's own.
std::string example_configuration() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path installed =
      program.parent_path().parent_path() / KELVANO_RELATIVE_DOCDIR / "kelvano.ini";
  if (!error && std::filesystem::is_regular_file(installed, error)) return installed.lexically_normal().string();
  if (std::filesystem::is_regular_file(KELVANO_SOURCE_EXAMPLE, error)) return KELVANO_SOURCE_EXAMPLE;
  return KELVANO_INSTALL_DOCDIR "/kelvano.ini";
}

}  // namespace

std::string missing_configuration_hint() {
  std::error_code error;
  const std::string here = std::filesystem::current_path(error).string();
  return "looked for kelvano.ini in the current directory, " + (error ? std::string(".") : here) +
         "; an example to copy here is " + example_configuration() + ", and \"man kelvano\" tells more";
}

}  // namespace kelvano
