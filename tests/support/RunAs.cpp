/*
 * Runs a callback in a forked child that, when root, drops to nobody and nogroup, and returns the
 * child's exit status to the caller. The groups, then the gid, then the uid are dropped, because
 * after setresuid the process could no longer change its gid.
 */
#include "support/RunAs.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quenbry::test {

unsigned NobodyUid() {
    const passwd* pw = getpwnam("nobody");
    // When no passwd entry exists, the fixed fallback id is used.
    return pw ? pw->pw_uid : 65534;
}

unsigned NobodyGid() {
    const group* gr = getgrnam("nogroup");
    return gr ? gr->gr_gid : 65534;
}

int RunAsNobody(const std::function<int()>& fn) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setresgid(NobodyGid(), NobodyGid(), NobodyGid()) != 0 ||
                setresuid(NobodyUid(), NobodyUid(), NobodyUid()) != 0) {
                // Exit status 254 is reserved for a failed drop, so a callback that returns 254
                // also reads as -1.
                _exit(254);
            }
        }
        // Masked to 0..255 because an exit status holds only its low byte: 257 becomes 1.
        _exit(fn() & 0xff);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A child killed by a signal, or one that could not drop its rights, gives -1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 254) return -1;
    return WEXITSTATUS(status);
}

}  // namespace quenbry::test
