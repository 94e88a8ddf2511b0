#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <random>

#include "base/errors.h"
#include "output/output.h"
#include "output/target_path.h"

namespace kelvano {

namespace {

// A signal handler can reach no owner's state, so the temporary file's name is
// the one thing kept process-wide: set while a named temporary file exists.
char pending_temp_path[PATH_MAX + 1];

extern "C" void remove_temp_and_reraise(int signal_number) {
  if (pending_temp_path[0] != '\0') ::unlink(pending_temp_path);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

void guard_temp_file(TempFileGuard& guard, const std::string& path) {
  if (path.size() > PATH_MAX) return;
  std::memcpy(pending_temp_path, path.c_str(), path.size() + 1);
  for (size_t i = 0; i < std::size(TEMP_FILE_SIGNALS); ++i) {
    struct sigaction before {};
    if (::sigaction(TEMP_FILE_SIGNALS[i], nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = remove_temp_and_reraise;
    ::sigemptyset(&handler.sa_mask);
    if (::sigaction(TEMP_FILE_SIGNALS[i], &handler, nullptr) != 0) continue;
    guard.before[i] = before;
    guard.set[i] = true;
  }
}

void release_temp_guard(TempFileGuard& guard) {
  for (size_t i = 0; i < std::size(TEMP_FILE_SIGNALS); ++i) {
    if (guard.set[i]) ::sigaction(TEMP_FILE_SIGNALS[i], &guard.before[i], nullptr);
    guard.set[i] = false;
  }
  pending_temp_path[0] = '\0';
}

namespace {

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
  if (output.fd < 0) fail_output("cannot open " + target + ": " + std::strerror(errno));
  output.destination = name.path;
  output.measure_first = true;
}

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

constexpr int WAIT_MILLISECONDS = 5000;
constexpr int STEP_MILLISECONDS = 20;

// A FIFO is opened without waiting for a reader, then tried again for a
// bounded time: an open that waits for one could wait for ever.
int open_fifo(const std::string& path) {
  for (int waited = 0;; waited += STEP_MILLISECONDS) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      // Written to as any file is: a write waits while the reader is behind.
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO && errno != EINTR) fail_output("cannot open " + path + ": " + std::strerror(errno));
    if (waited >= WAIT_MILLISECONDS)
      fail_output("nothing has read the FIFO " + path + " for " + std::to_string(WAIT_MILLISECONDS / 1000) +
                  " s; nothing was written to it");
    ::usleep(STEP_MILLISECONDS * 1000);
  }
}

// A device or a FIFO, written as it stands; a link put in its place since the
// name was resolved is not followed.
void open_direct(MidiOutput& output, const struct stat& info) {
  if (S_ISFIFO(info.st_mode)) {
    output.fd = open_fifo(output.destination);
  } else {
    output.fd = ::open(output.destination.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (output.fd < 0) fail_output("cannot open " + output.destination + ": " + std::strerror(errno));
  }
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
  guard_temp_file(output.guard, name);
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

// The whole file, for a lock of the descriptor itself (not of the process).
struct flock whole_file(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

// What holds a lock that keeps this run from writing `path`.
std::string lock_holder(int fd, const std::string& path) {
  struct flock asked = whole_file(F_WRLCK);
  if (::fcntl(fd, F_OFD_GETLK, &asked) != 0 || asked.l_type == F_UNLCK) return "another process holds a lock on " + path;
  const std::string process = asked.l_pid > 0 ? "process " + std::to_string(asked.l_pid) : "another process";
  if (asked.l_type == F_RDLCK) return process + " holds a read lock on " + path + " (a reader that asks for it to stay)";
  return process + " holds a write lock on " + path + " (another run writing it)";
}

// Parallel runs written in place one after the other: each holds the target
// from its measuring pass to the end of its write; a wait is bounded. The lock
// is a write lock, which only a descriptor open for writing can take: a user
// who may only read the file cannot hold this run up with it.
void lock_in_place(const MidiOutput& output) {
  for (int waited = 0;; waited += STEP_MILLISECONDS) {
    struct flock lock = whole_file(F_WRLCK);
    if (::fcntl(output.fd, F_OFD_SETLK, &lock) == 0) return;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return;  // a file system without locks
    if (waited >= WAIT_MILLISECONDS)
      fail_output(lock_holder(output.fd, output.destination) + ", and has for " +
                  std::to_string(WAIT_MILLISECONDS / 1000) + " s; it was left as it was");
    ::usleep(STEP_MILLISECONDS * 1000);
  }
}

// The signals held for the whole write in place: all but those a fault
// raises, which no one can hold.
sigset_t write_signals() {
  sigset_t set;
  ::sigfillset(&set);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) ::sigdelset(&set, fault);
  return set;
}

void release_held(MidiOutput& output) {
  if (!output.signals_held) return;
  output.signals_held = false;
  ::sigprocmask(SIG_SETMASK, &output.held_before, nullptr);
}

bool owner_may_replace_only(const struct stat& folder) { return (folder.st_mode & S_ISVTX) != 0; }

}  // namespace

MidiOutput::~MidiOutput() {
  if (fd >= 0) ::close(fd);
  release_held(*this);
  if (!temp_path.empty() && !committed) {
    ::unlink(temp_path.c_str());
    release_temp_guard(guard);
  }
}

bool is_same_file(const std::string& target, uint64_t device, uint64_t inode) {
  struct stat info {};
  if (target.empty() || ::stat(target.c_str(), &info) != 0) return false;
  return static_cast<uint64_t>(info.st_dev) == device && static_cast<uint64_t>(info.st_ino) == inode;
}

void open_midi_output(MidiOutput& output, const std::string& target) {
  if (target.empty()) fail_output("the output's name is empty");
  const Target resolved = resolve_target(target);
  if (resolved.descriptor) return open_descriptor(output, target, resolved);
  output.destination = resolved.path;
  struct stat info {};
  const bool exists = ::lstat(output.destination.c_str(), &info) == 0;
  if (exists && S_ISLNK(info.st_mode)) fail_output(output.destination + " became a symbolic link while it was looked at");
  if (exists && S_ISDIR(info.st_mode)) fail_output(output.destination + " is a folder; name a file to write");
  const std::string folder = directory_of(output.destination);
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0)
    fail_output("cannot create " + output.destination + ": its folder " + folder + ": " + std::strerror(errno));
  if (!S_ISDIR(dir.st_mode)) fail_output("cannot create " + output.destination + ": " + folder + " is not a folder");
  // Another user's FIFO or device in a folder where only owners may replace
  // files is not written to either: that user would receive the file.
  if (exists && !S_ISREG(info.st_mode) && owner_may_replace_only(dir) && info.st_uid != ::geteuid() &&
      dir.st_uid != ::geteuid())
    fail_output(output.destination + " is another user's " + (S_ISFIFO(info.st_mode) ? "FIFO" : "device") +
                " in a folder that lets only a file's owner replace it; it is not written to");
  if (exists && !S_ISREG(info.st_mode)) return open_direct(output, info);
  // A file this user could not write, or not read (so that it cannot be told
  // from an IT module), is not replaced behind its back.
  if (exists && ::faccessat(AT_FDCWD, output.destination.c_str(), W_OK, AT_EACCESS) != 0)
    fail_output(output.destination + " is not writable for this user; it was left as it was");
  if (exists && ::faccessat(AT_FDCWD, output.destination.c_str(), R_OK, AT_EACCESS) != 0)
    fail_output(output.destination + " cannot be read, so it cannot be told from an IT module; it was left as it was");
  if (exists && owner_may_replace_only(dir) && ::geteuid() != 0 && info.st_uid != ::geteuid() && dir.st_uid != ::geteuid())
    fail_output("cannot replace " + output.destination + ": it belongs to another user, and its folder lets only a " +
                "file's owner replace it");
  if (open_anonymous(output) || open_named_temp(output)) return take_over_attributes(output.fd, exists ? &info : nullptr);
  // No file can be made here; a writable existing file is written in place,
  // left as it is until its new content is known and has room.
  if (!exists) fail_output("cannot create a file in " + folder + ": " + std::strerror(errno));
  output.fd = ::open(output.destination.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (output.fd < 0) fail_output("cannot open " + output.destination + ": " + std::strerror(errno));
  output.in_place = true;
  output.measure_first = true;
  lock_in_place(output);
}

void reserve_midi_output(MidiOutput& output, uint64_t file_size) {
  if (!output.in_place) return;
  const auto size = static_cast<off_t>(file_size);
  // The room is reserved without growing the file: until the write begins,
  // the file is its old content alone.
  // The blocks kept beyond its end do not count against a limit of file
  // sizes, which the write itself must fit.
  struct rlimit limit {};
  const bool over_limit = ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                          file_size > static_cast<uint64_t>(limit.rlim_cur);
  bool room = !over_limit && ::fallocate(output.fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0;
  // Where the file system cannot reserve, the blocks the file has are room enough.
  struct stat info {};
  const bool unsupported = !room && !over_limit && (errno == EOPNOTSUPP || errno == ENOSYS);
  if (unsupported && ::fstat(output.fd, &info) == 0 && static_cast<uint64_t>(info.st_blocks) * 512 >= file_size)
    room = true;
  if (!room)
    fail_output("no room for the " + std::to_string(file_size) + " bytes of " + output.destination +
                ", which was left as it was");
  // From here to the end of the write, a signal waits: only SIGKILL during
  // the write itself can leave the target part new, part old.
  const sigset_t held = write_signals();
  if (::sigprocmask(SIG_BLOCK, &held, &output.held_before) == 0) output.signals_held = true;
}

void commit_midi_output(MidiOutput& output) {
  if (output.in_place) {
    const off_t end = ::lseek(output.fd, 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(output.fd, end) != 0) fail_output();
    release_held(output);
  }
  if (output.anonymous) name_anonymous(output);
  const int fd = output.fd;
  output.fd = -1;
  if (::close(fd) != 0) fail_output();
  if (!output.temp_path.empty()) {
    const HeldSignals held;
    if (::rename(output.temp_path.c_str(), output.destination.c_str()) != 0) fail_replace(output);
    release_temp_guard(output.guard);
  }
  output.committed = true;
}

}  // namespace kelvano
