#include <fcntl.h>
#include <sys/file.h>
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
#include "midi/target_path.h"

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

bool same_open_file(int fd, int other) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::fstat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A descriptor is written as it stands, from where it is, in one pass; never
// through a file renamed over what it names.
void open_descriptor(MidiOutput& output, const std::string& target, const Target& name) {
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

// A link put in its place since the name was resolved is not followed.
void open_direct(MidiOutput& output) {
  output.fd = ::open(output.destination.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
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

// The signals a process can block, held back while the finished file takes
// its name: no handler and no default action can then leave it half named.
struct HeldSignals {
  sigset_t before;
  HeldSignals() {
    sigset_t all;
    ::sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &before);
  }
  ~HeldSignals() { ::sigprocmask(SIG_SETMASK, &before, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
};

bool link_to(const MidiOutput& output, const std::string& name) {
  const std::string descriptor = "/proc/self/fd/" + std::to_string(output.fd);
  return ::linkat(output.fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
         ::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

[[noreturn]] void fail_replace(const MidiOutput& output) {
  if (errno == EPERM || errno == EACCES)
    fail_output("cannot replace " + output.destination + ": its folder lets only a file's owner replace it");
  fail_output();
}

// Gives the unnamed file its name: at once where no file has it yet, else a
// name beside it and then the target's, within one window of held signals
// (only SIGKILL there can leave the complete file under its passing name).
void name_anonymous(MidiOutput& output) {
  if (link_to(output, output.destination)) return;
  if (errno != EEXIST) fail_replace(output);
  std::random_device seed;
  std::minstd_rand draw(seed());
  const std::string folder = directory_of(output.destination) + "/";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = folder + ".kelvano-" + std::to_string(draw() % 1000000000u);
    const HeldSignals held;
    if (link_to(output, name)) {
      if (::rename(name.c_str(), output.destination.c_str()) == 0) return;
      const int error = errno;
      ::unlink(name.c_str());
      errno = error;
      fail_replace(output);
    }
    if (errno != EEXIST) fail_output();
  }
  fail_output();
}

// Parallel runs written in place one after the other: each holds the target
// from its measuring pass to the end of its write; a wait is bounded.
void lock_in_place(const MidiOutput& output) {
  constexpr int WAIT_MILLISECONDS = 5000;
  constexpr int STEP_MILLISECONDS = 20;
  for (int waited = 0; ::flock(output.fd, LOCK_EX | LOCK_NB) != 0; waited += STEP_MILLISECONDS) {
    if (errno != EWOULDBLOCK && errno != EINTR) return;  // a file system without locks
    if (waited >= WAIT_MILLISECONDS)
      fail_output("another run has been writing " + output.destination + " for " +
                  std::to_string(WAIT_MILLISECONDS / 1000) + " s; it was left as it was");
    ::usleep(STEP_MILLISECONDS * 1000);
  }
}

bool owner_may_replace_only(const struct stat& folder) { return (folder.st_mode & S_ISVTX) != 0; }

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
  const Target resolved = resolve_target(target);
  if (resolved.descriptor) return open_descriptor(output, target, resolved);
  output.destination = resolved.path;
  struct stat info {};
  const bool exists = ::lstat(output.destination.c_str(), &info) == 0;
  if (exists && S_ISLNK(info.st_mode)) fail_output(output.destination + " became a symbolic link while it was looked at");
  if (exists && S_ISDIR(info.st_mode)) fail_output();
  if (exists && !S_ISREG(info.st_mode)) return open_direct(output);
  // A file this user could not write, or not read (so that it cannot be told
  // from an IT module), is not replaced behind its back.
  if (exists && ::faccessat(AT_FDCWD, output.destination.c_str(), W_OK, AT_EACCESS) != 0)
    fail_output(output.destination + " is not writable for this user; it was left as it was");
  if (exists && ::faccessat(AT_FDCWD, output.destination.c_str(), R_OK, AT_EACCESS) != 0)
    fail_output(output.destination + " cannot be read, so it cannot be told from an IT module; it was left as it was");
  struct stat dir {};
  if (::stat(directory_of(output.destination).c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) fail_output();
  if (exists && owner_may_replace_only(dir) && ::geteuid() != 0 && info.st_uid != ::geteuid() && dir.st_uid != ::geteuid())
    fail_output("cannot replace " + output.destination + ": it belongs to another user, and its folder lets only a " +
                "file's owner replace it");
  if (open_anonymous(output) || open_named_temp(output)) return take_over_attributes(output.fd, exists ? &info : nullptr);
  // No file can be made here; a writable existing file is written in place,
  // left as it is until its new content is known and has room.
  if (!exists) fail_output();
  output.fd = ::open(output.destination.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (output.fd < 0) fail_output();
  output.in_place = true;
  output.measure_first = true;
  lock_in_place(output);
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
  if (output.anonymous) name_anonymous(output);
  const int fd = output.fd;
  output.fd = -1;
  if (::close(fd) != 0) fail_output();
  if (!output.temp_path.empty()) {
    const HeldSignals held;
    if (::rename(output.temp_path.c_str(), output.destination.c_str()) != 0) fail_replace(output);
    release_temp_guard();
  }
  output.committed = true;
}

}  // namespace kelvano
