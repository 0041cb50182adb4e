#pragma once
// Runs a piece of a test as an unprivileged user, for the cases where root would write anyway.
#include <functional>

namespace quenbry::test {

// Forks; the child drops to nobody/nogroup (when running as root) and exits with fn()'s result
// (0..255). Returns that exit status, or -1 when the child died or could not drop its rights.
int RunAsNobody(const std::function<int()>& fn);

// uid and gid of the user the child runs as (for chown of fixtures).
unsigned NobodyUid();
unsigned NobodyGid();

}  // namespace quenbry::test
