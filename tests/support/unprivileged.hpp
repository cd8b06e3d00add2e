#pragma once
// Tests of permissions mean nothing to root, who reads and writes regardless.
// When the suite runs as root (as on CI), such a test runs its check in a
// death-test child that first becomes the unprivileged user "nobody".

namespace qbd::test {

// The user id of "nobody".
inline constexpr unsigned kNobody = 65534;

// In a child process: drops root's rights, if the process has them. Returns
// false when that fails. Where there is no root (Windows), nothing to drop.
bool DropRootRights();

}  // namespace qbd::test
