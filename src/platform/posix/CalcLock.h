#pragma once
// Whether LibreOffice Calc shows a file right now. Calc keeps the file it shows open for as long
// as the document is open, and writes ".~lock.<name>#" beside it; the lock file names the user and
// host but no process, and a Calc that was killed leaves it behind, so the lock file alone proves
// nothing.
#include <filesystem>

namespace quenbry {

// The lock file Calc writes beside file: "<folder>/.~lock.<name>#".
std::filesystem::path CalcLockFile(const std::filesystem::path& file);

// true when Calc's lock file lies beside file and a live process of this machine other than this
// one holds file itself open (the same device and inode, found through /proc). false when file or
// the lock file does not exist, when the lock file is a dead Calc's, and when the holder cannot be
// seen (another user's processes).
bool CalcHasOpen(const std::filesystem::path& file);

}  // namespace quenbry
