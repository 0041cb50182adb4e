#pragma once
// Finding a program on PATH and starting it on its own, not waited for.
#include <string>
#include <vector>

namespace quenbry {

// The path of the first of names found as an executable regular file in a folder of PATH
// (names tried in order, each through all of PATH; empty PATH entries skipped). "" when none.
std::string FindOnPath(const std::vector<std::string>& names);

// The folder that holds the file path leads to once every symbolic link is resolved; "" when
// path does not resolve.
std::string ResolvedFolder(const std::string& path);

// Starts program with args, each one argument as it stands, as SpawnDetachedProcess does (no
// shell, null standard streams, none of our descriptors, dropEnv removed), never waited for but
// reaped when it ends. true when it was executed, false when it could not be.
bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& dropEnv);

}  // namespace quenbry
