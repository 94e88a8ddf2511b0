#include "driver/driver.h"

namespace kelvano {

std::string make_output_name(const std::string& module_path) {
  const size_t slash = module_path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : module_path.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? module_path : module_path.substr(slash + 1);
  std::string stem;
  for (size_t i = 0; i < file.size() && stem.size() < 8; ++i) {
    // A leading "." belongs to the name; it is not the extension's.
    if (file[i] == '.' && i > 0) break;
    stem.push_back(file[i]);
  }
  return directory + stem + ".mid";
}

}  // namespace kelvano
