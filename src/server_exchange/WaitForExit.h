#pragma once
// Start of the remote command and the wait for its end, with the window alive.
#include <cstdint>
#include <vector>
#include <string>

namespace quenbry {

// Starts words[0], found on PATH, with the other words as arguments: no shell, standard input
// the null device, output discarded, no FTP login in its environment, a session of its own so
// that it runs on when the tool ends. The process id, or -1 when it could not be started (not
// found, not executable, no words).
std::int32_t StartRemoteCommand(const std::vector<std::string>& words);

// Returns when process pid has ended, at once when it cannot be watched, or when the
// application is quitting; handles the window's events meanwhile without spinning.
void WaitForExit(std::int32_t pid);

}  // namespace quenbry
