#include "support/Daemon.h"

#include <csignal>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quenbry::test {

bool AcceptsOnLoopback(std::uint16_t port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
    return ok;
}

int StartDaemon(const std::vector<std::string>& argv, std::uint16_t port, std::chrono::milliseconds limit) {
    std::vector<char*> args;
    // execv takes non-const pointers but does not write through them; the pointers stay valid only
    // while argv lives, which spans the fork and exec.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // A test that crashes must not leave its server behind.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before the death signal was armed, that signal would never come, so
        // the child exits instead of running with no owner.
        if (getppid() != parent) _exit(127);
        execv(args[0], args.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!AcceptsOnLoopback(port)) {
        int status = 0;
        // The child has already exited and is reaped here, so it never listened.
        if (waitpid(pid, &status, WNOHANG) == pid) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pid;
}

}  // namespace quenbry::test
