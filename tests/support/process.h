// Runs a program in a directory and collects what it printed and its status.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kelvano::testing {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
};

// Reads until a call returns 0 or less, so a read error ends the text just as the end of the file
// does.
inline std::string read_all_fd(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  return text;
}

// `before_exec` runs in the child (limits, user changes).
template <typename Setup>
RunResult run_program(const std::filesystem::path& dir, const std::vector<std::string>& argv, Setup before_exec) {
  // The output goes to files rather than pipes, so a program that prints a lot cannot block on a
  // full pipe while the parent sits in waitpid.
  const std::string out_file = (dir / ".run-stdout").string();
  const std::string err_file = (dir / ".run-stderr").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // _exit leaves without running the exit handlers or flushing the stdio buffers that the fork
    // copied from the test process.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(out);
    ::close(err);
    // The redirection is already in place, so what the setup prints is captured too.
    before_exec();
    // execv searches no PATH, so argv[0] must be a path, and it wants the list closed by a null
    // pointer. It returns only on failure, which gives status 127.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  RunResult result;
  // A program that exits with 3 gives 3; one killed by SIGKILL, signal 9, gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream out(out_file, std::ios::binary), err(err_file, std::ios::binary);
  result.out.assign(std::istreambuf_iterator<char>(out), {});
  result.err.assign(std::istreambuf_iterator<char>(err), {});
  std::filesystem::remove(out_file);
  std::filesystem::remove(err_file);
  return result;
}

inline RunResult run_program(const std::filesystem::path& dir, const std::vector<std::string>& argv) {
  return run_program(dir, argv, [] {});
}

// A fresh directory under the system's temporary folder, removed at the end.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // mkdtemp writes the chosen name over the X's, so it needs a string it may change.
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvano-test-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    // A test may have taken away its own rights on the directory; without them remove_all could
    // not list or empty it.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void write_text(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// The names in a directory, hidden ones included.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // Directory iteration has no set order; sorting lets whole lists be compared.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kelvano::testing
