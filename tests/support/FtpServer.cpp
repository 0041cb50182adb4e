/*
 * Starts a Python FTP server script as a child process and gives tests a handle on it for one
 * object's life. Arguments turns the options into command-line flags, and the constructor forks
 * and execs the script with its stdout on a pipe. It reads the first line from that pipe as the
 * port and kills the child when no valid port arrives in time. Later calls share pid_: kill() and
 * running() reap the child, Paused() reads its state from /proc, and Resume() sends SIGCONT. log()
 * and commands() read the log file the script writes into work_.
 */
#include "support/FtpServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quenbry::test {

namespace {

// Debian's interpreter: the first python3 on PATH may lack python3-pyftpdlib.
constexpr const char* kPython = "/usr/bin/python3";
// Bounds the whole wait for the port line, not each single read.
constexpr auto kStartLimit = std::chrono::seconds(15);

// The folder comes from the build, not __FILE__: a compiler cache may make __FILE__ relative.
std::filesystem::path ServerScript() {
    return std::filesystem::path(QUENBRY_TEST_SUPPORT_DIR) / "ftp_server.py";
}

// A flag is added only when its option differs from its default. For example, asciiConvert false
// plus drip "RETR" adds "--raw --drip RETR --drip-seconds 0.400000", since std::to_string prints a
// double with six decimals.
std::vector<std::string> Arguments(const FtpServerOptions& o, const std::filesystem::path& log) {
    std::vector<std::string> args{kPython, ServerScript().string(), "--root", o.root.string(), "--user", o.user,
                                  "--password", o.password, "--log", log.string()};
    if (!o.asciiConvert) args.push_back("--raw");
    if (o.refuseStore) args.push_back("--refuse-store");
    if (o.stallLogin) args.push_back("--stall-login");
    if (o.noDataConnection) args.push_back("--no-data-connection");
    if (o.refuseDelete) args.push_back("--refuse-delete");
    if (o.noMdtm) args.push_back("--no-mdtm");
    if (!o.drip.empty()) {
        args.insert(args.end(), {"--drip", o.drip, "--drip-seconds", std::to_string(o.dripSeconds)});
        if (o.dripBytes) args.insert(args.end(), {"--drip-bytes", std::to_string(*o.dripBytes)});
        // The default chunk of 1 is left to the script, so no flag is passed for it.
        if (o.dripChunk != 1) args.insert(args.end(), {"--drip-chunk", std::to_string(o.dripChunk)});
    }
    if (o.pauseRetrieveAfterBytes) {
        args.insert(args.end(), {"--pause-retr-after", std::to_string(*o.pauseRetrieveAfterBytes)});
    }
    if (o.pauseStoreAfterBytes) {
        args.insert(args.end(), {"--pause-stor-after", std::to_string(*o.pauseStoreAfterBytes)});
    }
    if (o.stallAfterBytes) {
        args.push_back("--stall-after");
        args.push_back(std::to_string(*o.stallAfterBytes));
    }
    if (o.killAfterBytes) {
        args.push_back("--kill-after");
        args.push_back(std::to_string(*o.killAfterBytes));
    }
    return args;
}

// The first line the server prints is its port; "" when it printed nothing in time.
std::string ReadFirstLine(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    // The line may arrive split over several reads, so bytes are gathered until a newline shows
    // up.
    while (line.find('\n') == std::string::npos) {
        // The remaining time is recomputed on each pass, so retries after EINTR never stretch the
        // total past kStartLimit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // A poll result of 0 means the deadline passed; a negative one is a real error. Both give
        // "".
        if (ready <= 0) return {};
        char buf[64];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // EOF means every write end is closed: the child exited or its exec failed before it
        // printed anything.
        if (n <= 0) return {};
        line.append(buf, static_cast<std::size_t>(n));
    }
    // Anything after the first newline is dropped, so "2121\nmore" gives "2121".
    return line.substr(0, line.find('\n'));
}

}  // namespace

FtpServer::FtpServer(FtpServerOptions options) : options_(std::move(options)) {
    if (!std::filesystem::is_directory(options_.root))
        throw std::runtime_error("FtpServer: root is no folder: " + options_.root.string());
    // The argv strings are built before fork, so the child only calls prctl, dup2 and execv.
    const std::vector<std::string> args = Arguments(options_, work_ / "log");
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int out[2];
    // With O_CLOEXEC both pipe ends close at exec, but the dup2 copy on stdout does not carry the
    // flag, so the server keeps only its stdout.
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("FtpServer: pipe failed");
    // The pid is taken before fork so the child can tell whether its parent was already gone
    // before the death signal was armed.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        close(out[0]);
        close(out[1]);
        throw std::runtime_error("FtpServer: fork failed");
    }
    if (pid_ == 0) {
        // A test that crashes must not leave its server behind.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before prctl would never trigger the death signal, so the child gives
        // up instead.
        if (getppid() != parent) _exit(127);
        dup2(out[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent must close its write end, or read would never see EOF when the child dies.
    close(out[1]);
    const std::string line = ReadFirstLine(out[0]);
    close(out[0]);
    // atoi yields 0 for "" or text that is not a number, and the range check rejects 0. "2121"
    // passes as port 2121.
    const int port = std::atoi(line.c_str());
    if (port <= 0 || port > 65535) {
        // Kills and reaps a child that may still be running but printed no valid port.
        kill();
        throw std::runtime_error("FtpServer: server did not start (" + ServerScript().string() + ")");
    }
    port_ = static_cast<std::uint16_t>(port);
}

FtpServer::~FtpServer() { kill(); }

// Resetting pid_ to -1 makes a second call return at once. waitpid is retried on EINTR so the
// killed child is always reaped.
void FtpServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

// Not const because reaping resets pid_. waitpid with WNOHANG returns 0 while the child lives.
bool FtpServer::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

// /proc/<pid>/stat reads like "1234 (python3) T ...". The state letter sits two characters after
// the last ')', and 'T' means stopped.
bool FtpServer::Paused() const {
    if (pid_ <= 0) return false;
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The state follows the command name, which is in parentheses and may hold anything.
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

void FtpServer::Resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

// The whole file is reread on each call. A log file that does not exist yet gives an empty vector.
std::vector<std::string> FtpServer::log() const {
    std::vector<std::string> lines;
    std::ifstream in(work_ / "log", std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// rfind at position 0 is a prefix test. "> RETR x" gives "RETR x", while reply lines starting "< "
// are skipped.
std::vector<std::string> FtpServer::commands() const {
    std::vector<std::string> result;
    for (const auto& line : log()) {
        if (line.rfind("> ", 0) == 0) result.push_back(line.substr(2));
    }
    return result;
}

// Binding port 0 lets the kernel pick a free loopback port, and getsockname reads it back. The
// socket never listens, so nothing listens on the port once it is closed.
std::uint16_t UnusedLocalPort() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) throw std::runtime_error("UnusedLocalPort: socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(s);
        throw std::runtime_error("UnusedLocalPort: bind failed");
    }
    close(s);
    return ntohs(addr.sin_port);
}

}  // namespace quenbry::test
