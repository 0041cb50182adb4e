#pragma once
// Tells without a system call whether a file named in the working directory may have changed. An
// inotify watch on the file and on the folder reports into an io_uring completion ring, which the
// kernel fills in the program's memory while the program runs on; a change of working directory
// is counted by this process's chdir() and fchdir(), which pass through here.
// Not safe for calls from several threads at once: the settings reader serializes them.
#include <string>

namespace quenbry {

// Watches name from now on, in place of what was watched before. false, and no watch, unless name
// is a plain file directly in the working directory ("Quenbry.ini" or "./Quenbry.ini", no symbolic
// link) on a local file system, in the process that first watched (not a child after fork), with
// a kernel that has inotify and io_uring.
bool WatchFileInWorkingDirectory(const std::string& name);

// true while nothing has happened since the last WatchFileInWorkingDirectory(name) that gave true:
// no write to the file, no change of its attributes, no file created, removed or renamed in its
// folder, no change of working directory. false for any other name. No system call.
// Not seen: a mount over the file or the folder, writes through a shared memory mapping, and
// chdir made by a raw system call.
bool FileUnchangedSinceWatch(const std::string& name);

}  // namespace quenbry
