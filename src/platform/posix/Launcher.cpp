#include "platform/posix/Launcher.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/Process.h"

namespace quenbry {

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindOnPath(const std::vector<std::string>& names) {
    const char* env = std::getenv("PATH");
    const std::string_view path = env ? env : "";
    for (const std::string& name : names) {
        std::size_t begin = 0;
        while (begin <= path.size()) {
            std::size_t end = path.find(':', begin);
            if (end == std::string_view::npos) end = path.size();
            const std::string_view dir = path.substr(begin, end - begin);
            // An empty entry would mean the working directory, which is no place to pick a program from.
            if (!dir.empty()) {
                const std::string candidate = std::string(dir) + "/" + name;
                if (IsExecutableFile(candidate)) return candidate;
            }
            begin = end + 1;
        }
    }
    return {};
}

std::string ResolvedFolder(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::canonical(path, ec);
    if (ec) return {};
    return target.parent_path().string();
}

bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& dropEnv) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::int32_t pid = SpawnDetachedProcess(argv, dropEnv);
    if (pid <= 0) return false;
    // Nobody waits for the program, but its end must still be collected, or it stays a zombie for
    // as long as the tool runs; a thread of its own blocks for that.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace quenbry
