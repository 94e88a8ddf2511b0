// Inside the output: where the name of the file to write leads.
#pragma once

#include <string>

namespace kelvano {

// The name resolved: every symbolic link on the way and in its last part
// followed, as the kernel's rule for protected links allows whatever the
// system's setting: in a folder that anyone may write and only owners may
// clean (sticky), only a link of this user or of the folder's owner is
// followed.
struct Target {
  std::string path;         // reached through no link; relative where the name was and no link led elsewhere
  bool descriptor = false;  // the name of an open descriptor (/dev/stdout, /dev/fd/N, /proc/<pid>/fd/N)
  int own_fd = -1;          // the descriptor, when it is this process's
};

// Throws error 9, with the reason, for a link that is not followed and for a
// chain of more than 40 links.
Target resolve_target(const std::string& name);

}  // namespace kelvano
