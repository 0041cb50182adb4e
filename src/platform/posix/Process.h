#pragma once
// Child processes that outlive the tool, and a watch on a process's end that an event loop can wait on.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenbry {

// Starts argv[0] (searched on PATH when it holds no '/') with argv as its argument list, no shell
// between. The child gets a session of its own, standard input, output and error on the null device,
// none of our other descriptors, and our environment without the variables named in dropEnv. The
// pid, or -1 (errno value in *error when given) for an empty argv or a program not found or not
// executable.
std::int32_t SpawnDetachedProcess(const std::vector<std::string>& argv, const std::vector<std::string>& dropEnv,
                                  int* error = nullptr);

// A descriptor that becomes readable once process pid has ended (an unreaped child counts as ended),
// or -1 when it cannot be watched, with *error (when given) saying why: EINVAL pid <= 0, ESRCH no
// such process (already reaped), anything else no pidfd here (ENOSYS before Linux 5.3, ENOSYS or
// EPERM from a sandbox's system call filter).
int OpenProcessWatch(std::int32_t pid, int* error = nullptr);
void CloseProcessWatch(int watch);


// Collects pid's exit status when it is our child and has ended, so no zombie stays behind; does
// nothing for a process still running. true when pid has ended: reaped now, or gone and not ours
// (pid <= 0 counts as gone). exitStatus (when given) receives the status of a child that exited,
// nullopt for one ended by a signal, one not ours or one still running.
bool ReapIfEnded(std::int32_t pid, std::optional<int>* exitStatus = nullptr);

}  // namespace quenbry
