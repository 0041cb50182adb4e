#include "support/SshServer.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/Daemon.h"
#include "support/FtpServer.h"   // UnusedLocalPort

namespace quenbry::test {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUser = "quenbry-ssh";
constexpr const char* kHome = "/var/lib/quenbry-ssh-test";
constexpr auto kStartLimit = std::chrono::seconds(10);

// Runs the command through the shell and keeps its standard output with the trailing CR and LF
// removed; the exit status is ignored, and a failed popen gives "".
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Any nonzero status from std::system, a shell that could not run included, throws with the
// command in the message.
void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("SshServer: failed: " + command);
}

// Single quotes make the shell take a path with blanks as one word.
std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// An account for the tests: sshd needs a real one. "*" rather than the "!" of a new account:
// without PAM, sshd refuses a locked account even for a key.
void EnsureUser() {
    // The account is made only when missing, so it outlives the test run; its password field is
    // set again on every run all the same.
    if (getpwnam(kUser) == nullptr) {
        Run(std::string("useradd --system --create-home --home-dir ") + kHome + " --shell /bin/sh " + kUser);
    }
    Run(std::string("usermod -p '*' ") + kUser);
}

}  // namespace

void MakeKey(const fs::path& file) {
    // Both halves are removed first so that ssh-keygen finds no file to ask about overwriting.
    fs::remove(file);
    fs::remove(fs::path(file.string() + ".pub"));
    Run("ssh-keygen -q -t ed25519 -N '' -C quenbry-test -f " + Quoted(file));
    // Mode 0600: ssh refuses a private key that others can read.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

std::string PublicKeyText(const fs::path& privateFile) {
    const std::string line = ReadBytes(fs::path(privateFile.string() + ".pub"));
    // Keeps the text before the second blank, e.g. "ssh-ed25519 AAAA quenbry-test" gives
    // "ssh-ed25519 AAAA"; a line with one blank comes back whole.
    const std::size_t second = line.find(' ', line.find(' ') + 1);
    return line.substr(0, second);
}

void GiveTo(const fs::path& path, unsigned uid, unsigned gid) {
    // lchown changes links themselves, not their targets; "&& ok" comes after the call so every
    // entry is still tried after a failure, and one throw reports them all.
    bool ok = ::lchown(path.c_str(), uid, gid) == 0;
    for (const auto& e : fs::recursive_directory_iterator(path)) ok = ::lchown(e.path().c_str(), uid, gid) == 0 && ok;
    if (!ok) throw std::runtime_error("SshServer: cannot give " + path.string() + " to the test user");
}

SshServer::SshServer() {
    EnsureUser();
    const passwd* pw = getpwnam(kUser);
    if (pw == nullptr) throw std::runtime_error("SshServer: no test user");
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    // sshd will not start without this privilege separation folder.
    fs::create_directories("/run/sshd");
    // The user reads its authorized keys from here.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    MakeKey(dir_ / "host_ed25519");
    userKey_ = dir_ / "user_ed25519";
    MakeKey(userKey_);
    WriteBytes(dir_ / "authorized_keys", PublicKeyText(userKey_) + "\n");
    fs::permissions(dir_ / "authorized_keys", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                  fs::perms::others_read);
    port_ = UnusedLocalPort();
    // StrictModes no lets sshd accept key files whose owners and modes in the temporary folder it
    // would otherwise refuse; AllowUsers keeps every other account out.
    const std::string config = "ListenAddress 127.0.0.1\nPort " + std::to_string(port_) +
                               "\nHostKey " + (dir_ / "host_ed25519").string() +
                               "\nAuthorizedKeysFile " + (dir_ / "authorized_keys").string() +
                               "\nPidFile none\nUsePAM no\nStrictModes no\nPasswordAuthentication no\n"
                               "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\nPermitRootLogin no\n"
                               "AllowUsers " + kUser + "\nSubsystem sftp internal-sftp\nLogLevel VERBOSE\n";
    WriteBytes(dir_ / "sshd_config", config);

    // -D keeps sshd in the foreground, so pid_ is the listener itself, which Pause, Family and the
    // destructor signal; -E sends its log to the file log() reads.
    pid_ = StartDaemon({"/usr/sbin/sshd", "-D", "-f", (dir_ / "sshd_config").string(), "-E", (dir_ / "log").string()},
                       port_, kStartLimit);
    if (pid_ < 0) throw std::runtime_error("SshServer: sshd did not start: " + log());
}

SshServer::~SshServer() {
    // SIGCONT comes first because a stopped sshd would not act on SIGTERM until continued; waitpid
    // then reaps it, retrying when a signal interrupts the wait.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

const char* SshServer::user() { return kUser; }

std::string SshServer::KnownHostsLine() const {
    // The bracketed host and port is the known_hosts form for a port other than 22.
    return "[127.0.0.1]:" + std::to_string(port_) + " " + PublicKeyText(dir_ / "host_ed25519");
}

std::string SshServer::Fingerprint() const {
    // From a line such as "256 SHA256:abc quenbry-test (ED25519)" this keeps "SHA256:abc"; without
    // "SHA256:" it gives "".
    const std::string line = Output("ssh-keygen -l -E sha256 -f " + Quoted(dir_ / "host_ed25519.pub"));
    const std::size_t start = line.find("SHA256:");
    return start == std::string::npos ? std::string() : line.substr(start, line.find(' ', start) - start);
}

void SshServer::Pause() { ::kill(pid_, SIGSTOP); }

void SshServer::Resume() {
    // The children are continued before the listener.
    for (const int pid : paused_) ::kill(pid, SIGCONT);
    paused_.clear();
    ::kill(pid_, SIGCONT);
}

std::vector<int> SshServer::Family() const {
    // Parents before children, found through /proc; the list is read again until nothing new
    // turns up.
    std::vector<int> family{pid_};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& e : fs::directory_iterator("/proc")) {
            const std::string name = e.path().filename().string();
            // Only numeric /proc entries are processes.
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string stat = ReadBytes(e.path() / "stat");
            // The command name in parentheses may hold blanks or ')', so parsing starts after the
            // last ')': one state character, then the parent's PID.
            const std::size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            int parent = 0;
            if (std::sscanf(stat.c_str() + close + 2, "%*c %d", &parent) != 1) continue;
            const int pid = std::stoi(name);
            // A child may be listed before its parent has joined the family, so the whole scan
            // repeats until one pass adds nothing.
            if (std::find(family.begin(), family.end(), parent) != family.end() &&
                std::find(family.begin(), family.end(), pid) == family.end()) {
                family.push_back(pid);
                grew = true;
            }
        }
    }
    return family;
}

void SshServer::PauseAll() {
    // A stopped parent can start no more, so the list read before the stops is whole.
    for (const int pid : Family()) {
        // The listener is left out of paused_ because Resume continues it on its own.
        if (::kill(pid, SIGSTOP) == 0 && pid != pid_) paused_.push_back(pid);
    }
}

bool SshServer::WaitsOpeningFifo() const {
    for (const int pid : Family()) {
        // The kernel's name for where an open of a FIFO sleeps until the other end is opened.
        if (ReadBytes(fs::path("/proc") / std::to_string(pid) / "wchan") == "wait_for_partner") return true;
    }
    return false;
}

unsigned long SshServer::ConnectionsWaiting() const {
    // A listening socket's line shows the connections waiting in its queue as its rx_queue.
    std::istringstream table(ReadBytes("/proc/net/tcp"));
    std::string line;
    // The first line is the column header.
    std::getline(table, line);
    while (std::getline(table, line)) {
        char local[64] = {};
        unsigned port = 0;
        unsigned state = 0;
        unsigned long txQueue = 0;
        unsigned long rxQueue = 0;
        // The fields read are the local address and port in hex, the state in hex and the tx and
        // rx queues in hex; other lines are skipped.
        if (std::sscanf(line.c_str(), " %*d: %63[0-9A-Fa-f]:%x %*[0-9A-Fa-f]:%*x %x %lx:%lx", local, &port, &state,
                        &txQueue, &rxQueue) != 5) {
            continue;
        }
        // 0x0A is the listening state in this table; with no such line the count is 0.
        constexpr unsigned kListening = 0x0A;
        if (port == port_ && state == kListening) return rxQueue;
    }
    return 0;
}

std::string SshServer::log() const { return ReadBytes(dir_ / "log"); }

}  // namespace quenbry::test
