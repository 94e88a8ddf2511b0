#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <random>

#include "base/errors.h"
#include "midi/midi.h"

namespace kelvano {

namespace {

// A signal handler can reach no owner's state, so the temporary file's name is
// the one thing kept process-wide: set while a named temporary file exists.
char pending_temp_path[PATH_MAX + 1];
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_temp_and_reraise(int signal_number) {
  if (pending_temp_path[0] != '\0') ::unlink(pending_temp_path);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void guard_temp_file(const std::string& path) {
  if (path.size() > PATH_MAX) return;
  std::memcpy(pending_temp_path, path.c_str(), path.size() + 1);
  for (int sig : CLEANUP_SIGNALS) std::signal(sig, remove_temp_and_reraise);
}

void release_temp_guard() {
  for (int sig : CLEANUP_SIGNALS) std::signal(sig, SIG_DFL);
  pending_temp_path[0] = '\0';
}

[[noreturn]] void fail_output(const std::string& detail = "") { fail_with_error(ERR_CANNOT_CREATE_MIDI, detail); }

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_part(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::optional<std::string> read_link(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
  std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX), '\0');
  const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
  if (length <= 0) return std::nullopt;
  link.resize(static_cast<size_t>(length));
  return link.front() == '/' ? link : directory_of(path) + "/" + link;
}

// Follows a chain of symbolic links to the name of the file they lead to,
// which need not exist yet.
std::string follow_links(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::optional<std::string> next = read_link(current);
    if (!next) return current;
    current = *next;
  }
  fail_output();
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The descriptor that a folder such as /proc/self/fd names, when `folder`
// (canonical) is this process's descriptor folder.
bool is_own_descriptor_folder(const std::string& folder) {
  const std::string own = "/proc/" + std::to_string(::getpid());
  return folder == own + "/fd" || folder == own + "/task/" + std::to_string(::getpid()) + "/fd";
}

bool is_descriptor_folder(const std::string& folder) {
  if (!folder.starts_with("/proc/") || !folder.ends_with("/fd")) return false;
  return all_digits(folder.substr(6, folder.find('/', 6) - 6));
}

// What a name of an open descriptor leads to, found on the way along its links
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N, /proc/<pid>/fd/N).
struct DescriptorName {
  std::string path;  // the descriptor's own entry
  int own_fd = -1;   // the descriptor, when it is this process's
};

std::optional<DescriptorName> descriptor_named(const std::string& target) {
  std::string current = target;
  for (int hops = 0; hops < 40; ++hops) {
    char canonical[PATH_MAX];
    if (::realpath(directory_of(current).c_str(), canonical) != nullptr && is_descriptor_folder(canonical)) {
      const std::string number = name_part(current);
      if (!all_digits(number) || number.size() > 9) return std::nullopt;
      return DescriptorName{current, is_own_descriptor_folder(canonical) ? std::stoi(number) : -1};
    }
    std::optional<std::string> next = read_link(current);
    if (!next) return std::nullopt;
    current = *next;
  }
  return std::nullopt;
}

bool same_open_file(int fd, int other) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::fstat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A descriptor is written as it stands, from where it is, in one pass; never
// through a file renamed over what it names.
void open_descriptor(MidiOutput& output, const std::string& target, const DescriptorName& name) {
  if (name.own_fd >= 0) {
    for (int console_fd : {STDOUT_FILENO, STDERR_FILENO})
      if (same_open_file(name.own_fd, console_fd))
        fail_output(target + " is this run's own " + (console_fd == STDOUT_FILENO ? "standard output" : "standard error") +
                    ", where its messages go; name a file or redirect to another descriptor");
    output.fd = ::fcntl(name.own_fd, F_DUPFD_CLOEXEC, 3);
  } else {
    output.fd = ::open(name.path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  }
  if (output.fd < 0) fail_output();
  output.destination = name.path;
  output.measure_first = true;
}

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

void open_direct(MidiOutput& output) {
  output.fd = ::open(output.destination.c_str(), O_WRONLY | O_CLOEXEC);
  if (output.fd < 0) fail_output();
  output.measure_first = ::lseek(output.fd, 0, SEEK_CUR) < 0;
}

// A replaced file keeps its owner and group where this process may set them,
// then its mode (a change of owner would clear set-id bits).
void take_over_attributes(int fd, const struct stat* target) {
  if (target == nullptr) {
    if (::fchmod(fd, new_file_mode()) != 0) fail_output();
    return;
  }
  // Where neither may be set, the new file is this user's, as an editor would leave it.
  const bool kept = ::fchown(fd, target->st_uid, target->st_gid) == 0 ||
                    ::fchown(fd, static_cast<uid_t>(-1), target->st_gid) == 0;
  static_cast<void>(kept);
  if (::fchmod(fd, target->st_mode & 07777) != 0) fail_output();
}

bool open_anonymous(MidiOutput& output) {
  const int fd = ::open(directory_of(output.destination).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  output.fd = fd;
  output.anonymous = true;
  return true;
}

bool open_named_temp(MidiOutput& output) {
  std::string name = directory_of(output.destination) + "/.kelvano-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  output.fd = fd;
  output.temp_path = name;
  guard_temp_file(name);
  return true;
}

// Gives the unnamed file a name beside the target, for the instant before the
// rename; the name is guarded like a named temporary file.
void link_anonymous(MidiOutput& output) {
  std::random_device seed;
  std::minstd_rand draw(seed());
  const std::string folder = directory_of(output.destination) + "/";
  const std::string descriptor = "/proc/self/fd/" + std::to_string(output.fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = folder + ".kelvano-" + std::to_string(draw() % 1000000000u);
    if (::linkat(output.fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
        ::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      guard_temp_file(name);
      output.temp_path = name;
      return;
    }
    if (errno != EEXIST) fail_output();
  }
  fail_output();
}

}  // namespace

MidiOutput::~MidiOutput() {
  if (fd >= 0) ::close(fd);
  if (!temp_path.empty() && !committed) {
    ::unlink(temp_path.c_str());
    release_temp_guard();
  }
}

bool is_same_file(const std::string& target, uint64_t device, uint64_t inode) {
  struct stat info {};
  if (target.empty() || ::stat(target.c_str(), &info) != 0) return false;
  return static_cast<uint64_t>(info.st_dev) == device && static_cast<uint64_t>(info.st_ino) == inode;
}

void open_midi_output(MidiOutput& output, const std::string& target) {
  if (target.empty()) fail_output();
  if (const std::optional<DescriptorName> name = descriptor_named(target)) return open_descriptor(output, target, *name);
  output.destination = follow_links(target);
  struct stat info {};
  const bool exists = ::stat(output.destination.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) fail_output();
  if (exists && !S_ISREG(info.st_mode)) return open_direct(output);
  // A file this user could not write is not replaced behind its back.
  if (exists && ::faccessat(AT_FDCWD, output.destination.c_str(), W_OK, AT_EACCESS) != 0) fail_output();
  struct stat dir {};
  if (::stat(directory_of(output.destination).c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) fail_output();
  if (open_anonymous(output) || open_named_temp(output)) return take_over_attributes(output.fd, exists ? &info : nullptr);
  // No file can be made here; a writable existing file is written in place,
  // left as it is until its new content is known and has room.
  if (!exists) fail_output();
  output.fd = ::open(output.destination.c_str(), O_WRONLY | O_CLOEXEC);
  if (output.fd < 0) fail_output();
  output.in_place = true;
  output.measure_first = true;
}

void reserve_midi_output(MidiOutput& output, uint64_t file_size) {
  if (!output.in_place) return;
  const auto size = static_cast<off_t>(file_size);
  if (::fallocate(output.fd, 0, 0, size) == 0) return;
  // Where the file system cannot reserve, the blocks the file has are room enough.
  struct stat info {};
  const bool unsupported = errno == EOPNOTSUPP || errno == ENOSYS;
  if (unsupported && ::fstat(output.fd, &info) == 0 && static_cast<uint64_t>(info.st_blocks) * 512 >= file_size)
    return;
  fail_output("no room for the " + std::to_string(file_size) + " bytes of " + output.destination +
              ", which was left as it was");
}

void commit_midi_output(MidiOutput& output) {
  if (output.in_place) {
    const off_t end = ::lseek(output.fd, 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(output.fd, end) != 0) fail_output();
  }
  if (output.anonymous) link_anonymous(output);
  const int fd = output.fd;
  output.fd = -1;
  if (::close(fd) != 0) fail_output();
  if (output.temp_path.empty()) {
    output.committed = true;
    return;
  }
  if (::rename(output.temp_path.c_str(), output.destination.c_str()) != 0) fail_output();
  output.committed = true;
  release_temp_guard();
}

}  // namespace kelvano
