// The servers of a timed run by the button, for bench/run.py: vsftpd on 127.0.0.1 (active mode,
// anonymous login, a folder "data" that its sessions may store into and delete from) and the rsh service. Prints
// "ftp_port=<n>", "ftp_root=<folder>" and "ready", keeps both until its standard input ends, its
// parent dies or it gets SIGINT, SIGTERM or SIGHUP, then stops them and puts root's ~/.rhosts back.
// Exit 0 after a clean stop, 2 when the servers could not start (the reason on standard error).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "support/RshService.h"
#include "support/TempDir.h"
#include "support/VsftpdServer.h"

namespace {

int g_stopPipe[2] = {-1, -1};

void RequestStop(int) {
    const char byte = 1;
    [[maybe_unused]] const auto ignored = ::write(g_stopPipe[1], &byte, 1);
}

// Handlers, not a blocked mask: a mask would be inherited by vsftpd and inetd across exec.
bool CatchStopSignals() {
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (sigaction(signal, &action, nullptr) != 0) return false;
    }
    // Our parent gone means no one will close our input in time.
    return prctl(PR_SET_PDEATHSIG, SIGTERM) == 0;
}

void WaitForStop() {
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {g_stopPipe[0], POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[1].revents != 0) return;
        if (watched[0].revents != 0) {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) return;
        }
    }
}

}  // namespace

int main() {
    namespace test = quenbry::test;
    if (!CatchStopSignals()) {
        std::fprintf(stderr, "bench_services: cannot set up its stop signals\n");
        return 2;
    }
    if (!test::VsftpdServer::Available()) {
        std::fprintf(stderr, "bench_services: vsftpd needs root and the vsftpd package\n");
        return 2;
    }
    try {
        test::TempDir root("bench-button-ftp");
        std::filesystem::create_directory(root / "data");
        test::GiveToFtpUser(root / "data");
        // The tool deletes the older CSV after the upload and stops when it cannot.
        test::VsftpdServer ftp(test::VsftpdOptions{
            .root = root.path(), .asciiDownload = true, .asciiUpload = false, .anonDelete = true});
        test::RshService rsh;
        if (!rsh.running()) {
            std::fprintf(stderr, "bench_services: %s%s\n", rsh.skipReason().c_str(), rsh.failure().c_str());
            return 2;
        }
        std::printf("ftp_port=%u\nftp_root=%s\nready\n", static_cast<unsigned>(ftp.port()), root.path().c_str());
        std::fflush(stdout);
        WaitForStop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_services: %s\n", e.what());
        return 2;
    }
    return 0;
}
