#pragma once
// Tests of permissions mean nothing to root, who reads and writes regardless.
// When the suite runs as root (as on CI), such a test runs its check in a
// death-test child that first becomes the unprivileged user "nobody".

#include <unistd.h>

namespace qbd::test {

inline constexpr uid_t kNobody = 65534;

// In a child process: drops root's rights, if the process has them. Returns
// false when that fails.
inline bool DropRootRights() {
  if (::geteuid() != 0) return true;
  return ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

}  // namespace qbd::test
