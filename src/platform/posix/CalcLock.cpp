#include "platform/posix/CalcLock.h"

#include <memory>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenbry {

namespace {

struct CloseDir {
    void operator()(DIR* d) const noexcept { ::closedir(d); }
};
using Dir = std::unique_ptr<DIR, CloseDir>;

bool IsNumber(const char* name) {
    if (*name == '\0') return false;
    for (; *name; ++name) {
        if (*name < '0' || *name > '9') return false;
    }
    return true;
}

// Whether process `pid` (a /proc entry name) has a descriptor open on the file dev/ino.
bool HoldsOpen(const std::string& pid, dev_t dev, ino_t ino) {
    const std::string folder = "/proc/" + pid + "/fd";
    Dir fds(::opendir(folder.c_str()));
    if (!fds) return false;   // gone meanwhile, or another user's
    while (const dirent* entry = ::readdir(fds.get())) {
        if (!IsNumber(entry->d_name)) continue;
        struct stat st {};
        // stat follows the descriptor's link to what it has open, even a file renamed since.
        if (::stat((folder + "/" + entry->d_name).c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::filesystem::path CalcLockFile(const std::filesystem::path& file) {
    return file.parent_path() / (".~lock." + file.filename().string() + "#");
}

bool CalcHasOpen(const std::filesystem::path& file) {
    struct stat lock {};
    if (::lstat(CalcLockFile(file).c_str(), &lock) != 0) return false;
    struct stat target {};
    if (::stat(file.c_str(), &target) != 0) return false;
    Dir proc(::opendir("/proc"));
    if (!proc) return false;
    const std::string self = std::to_string(::getpid());
    while (const dirent* entry = ::readdir(proc.get())) {
        if (!IsNumber(entry->d_name) || entry->d_name == self) continue;
        if (HoldsOpen(entry->d_name, target.st_dev, target.st_ino)) return true;
    }
    return false;
}

}  // namespace quenbry
