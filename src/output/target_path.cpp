/*
 * Turns an output name into the path it finally leads to, following symbolic links itself instead
 * of leaving that to the kernel. resolve_target keeps a queue of parts still to visit and the path
 * resolved so far; a link's own parts go to the front of the queue. Each link passes check_link
 * before it is read. The walk stops early at an entry of a process's descriptor folder, which is
 * returned as a descriptor.
 */
#include "output/target_path.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string_view>

#include "base/errors.h"

namespace kelvano {

namespace {

constexpr int MAX_LINKS = 40;

// Empty parts vanish: "/a//b/" gives "a" and "b". The leading slash is lost here, so callers test
// for it themselves.
std::deque<std::string> parts_of(std::string_view path) {
  std::deque<std::string> parts;
  size_t begin = 0;
  while (begin <= path.size()) {
    const size_t end = std::min(path.find('/', begin), path.size());
    if (end > begin) parts.emplace_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  return parts;
}

std::string joined(const std::string& folder, const std::string& part) {
  if (folder.empty()) return part;
  if (folder == "/") return "/" + part;
  return folder + "/" + part;
}

// An empty path stands for the current folder, so going up from it has to add "..": "a" gives "",
// "" gives "..", and ".." gives "../..". The root is its own parent.
std::string parent_of(const std::string& path) {
  if (path == "/") return path;
  if (path.empty() || path == ".." || path.ends_with("/..")) return joined(path, "..");
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// 1 for this process's descriptor folder (/proc/<pid>/fd, or that of one of
// its tasks), 0 for another process's, -1 for any other folder.
int descriptor_folder(const std::string& folder) {
  if (!folder.starts_with("/proc/") || !folder.ends_with("/fd")) return -1;
  const std::deque<std::string> parts = parts_of(folder);
  const bool plain = parts.size() == 3;
  const bool task = parts.size() == 5 && parts[2] == "task" && all_digits(parts[3]);
  if ((!plain && !task) || !all_digits(parts[1])) return -1;
  return parts[1] == std::to_string(::getpid()) ? 1 : 0;
}

// The kernel's rule for protected links: in a sticky folder that anyone may
// write, a link is followed only when it is this user's or the folder owner's.
void check_link(const std::string& folder, const std::string& link, const struct stat& link_info) {
  struct stat info {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &info) != 0) return;
  const bool shared = (info.st_mode & S_ISVTX) != 0 && (info.st_mode & S_IWOTH) != 0;
  if (!shared || link_info.st_uid == ::geteuid() || link_info.st_uid == info.st_uid) return;
  fail_with_error(ERR_CANNOT_CREATE_MIDI,
                  link + " is a symbolic link of another user in " + (folder.empty() ? "." : folder) +
                      ", a folder that anyone may write; it is not followed");
}

}  // namespace

Target resolve_target(const std::string& name) {
  std::deque<std::string> todo = parts_of(name);
  std::string resolved = name.starts_with("/") ? "/" : "";
  int links = 0;
  while (!todo.empty()) {
    const std::string part = todo.front();
    todo.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      resolved = parent_of(resolved);
      continue;
    }
    // A descriptor folder's entry names the descriptor; it is not followed.
    if (todo.empty() && all_digits(part) && part.size() <= 9) {
      const int owner = descriptor_folder(resolved);
      // The limit of nine digits keeps std::stoi within int. Another process's descriptor gets -1,
      // leaving only its path to open.
      if (owner >= 0) return {joined(resolved, part), true, owner == 1 ? std::stoi(part) : -1};
    }
    const std::string candidate = joined(resolved, part);
    struct stat info {};
    // A part that cannot be examined is kept as a plain name, so a file that does not exist yet
    // still resolves.
    if (::lstat(candidate.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      resolved = candidate;
      continue;
    }
    if (++links > MAX_LINKS) fail_with_error(ERR_CANNOT_CREATE_MIDI, name + " leads through too many symbolic links");
    check_link(resolved, candidate, info);
    std::string link(PATH_MAX, '\0');
    const ssize_t length = ::readlink(candidate.c_str(), link.data(), link.size());
    if (length <= 0) fail_with_error(ERR_CANNOT_CREATE_MIDI);
    link.resize(static_cast<size_t>(length));
    // A relative target continues from the link's own folder, which resolved still holds. In /tmp,
    // a link to "../var/y" followed by "z" queues "..", "var", "y", "z" and ends at /var/y/z.
    if (link.starts_with("/")) resolved = "/";
    std::deque<std::string> inner = parts_of(link);
    todo.insert(todo.begin(), inner.begin(), inner.end());
  }
  return {resolved.empty() ? "." : resolved};
}

}  // namespace kelvano
