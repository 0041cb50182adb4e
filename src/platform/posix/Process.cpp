#include "platform/posix/Process.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quenbry {

namespace {

// posix_spawn* report failures by their result, never through errno.
class SpawnActions {
public:
    SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions() { if (ok_) posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = posix_spawnattr_init(&attributes_) == 0; }
    ~SpawnAttributes() { if (ok_) posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
    bool ok_ = false;
};

bool Dropped(const char* entry, const std::vector<std::string>& dropEnv) {
    for (const std::string& name : dropEnv) {
        if (std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=') return true;
    }
    return false;
}

int Fail(int code, int* error) {
    if (error != nullptr) *error = code;
    return -1;
}

}  // namespace

std::int32_t SpawnDetachedProcess(const std::vector<std::string>& argv, const std::vector<std::string>& dropEnv,
                                  int* error) {
    if (argv.empty() || argv.front().empty()) return Fail(ENOENT, error);

    SpawnActions actions;
    if (!actions.ok()) return Fail(ENOMEM, error);
    // An rsh client forwards its standard input to the remote command: it must see an immediate end
    // of input, never the operator's terminal. Nothing of its output is shown.
    int rc = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
    // A descriptor left open without close-on-exec (a socket, a pipe) would live on in the child.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    if (rc != 0) return Fail(rc, error);

    SpawnAttributes attributes;
    if (!attributes.ok()) return Fail(ENOMEM, error);
    // Its own session: a hang-up or Ctrl+C meant for the tool does not end the server's run.
    // The tool's ignored SIGPIPE and blocked signals are no business of the child.
    sigset_t none;
    sigset_t brokenPipe;
    sigemptyset(&none);
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    rc = posix_spawnattr_setflags(attributes.get(),
                                  POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc == 0) rc = posix_spawnattr_setsigmask(attributes.get(), &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(attributes.get(), &brokenPipe);
    if (rc != 0) return Fail(rc, error);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);

    std::vector<char*> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!Dropped(*entry, dropEnv)) env.push_back(*entry);
    }
    env.push_back(nullptr);

    pid_t pid = -1;
    rc = posix_spawnp(&pid, args.front(), actions.get(), attributes.get(), args.data(), env.data());
    if (rc != 0) return Fail(rc, error);
    if (error != nullptr) *error = 0;
    return static_cast<std::int32_t>(pid);
}

int OpenProcessWatch(std::int32_t pid, int* error) {
    if (pid <= 0) return Fail(EINVAL, error);
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U);
    if (fd < 0) return Fail(errno, error);
    if (error != nullptr) *error = 0;
    return static_cast<int>(fd);
}

void CloseProcessWatch(int watch) {
    if (watch >= 0) ::close(watch);
}

bool ReapIfEnded(std::int32_t pid, std::optional<int>* exitStatus) {
    if (exitStatus != nullptr) exitStatus->reset();
    if (pid <= 0) return true;
    int status = 0;
    pid_t rc;
    while ((rc = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (rc == static_cast<pid_t>(pid)) {
        if (exitStatus != nullptr && WIFEXITED(status)) *exitStatus = WEXITSTATUS(status);
        return true;
    }
    if (rc == 0) return false;
    // Not our child: only whether it still exists can be asked.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace quenbry
