#include "support/VsftpdServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Daemon.h"
#include "support/FtpServer.h"

namespace quenbry::test {

namespace {

constexpr const char* kVsftpd = "/usr/sbin/vsftpd";
constexpr auto kStartLimit = std::chrono::seconds(10);

// The processes whose parent is `parent`: vsftpd's sessions, each the leader of its own group.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    // A process that ends during the scan reads as an empty stat and is skipped.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...; comm may hold blanks, so read after its closing parenthesis.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
    }
    return children;
}

}  // namespace

// The "ftp" account must exist as well, since GiveToFtpUser hands folders to it.
bool VsftpdServer::Available() { return geteuid() == 0 && access(kVsftpd, X_OK) == 0 && getpwnam("ftp") != nullptr; }

VsftpdServer::VsftpdServer(VsftpdOptions options) {
    namespace fs = std::filesystem;
    // Mode 755 on the root and on the work folder lets session processes that do not run as root
    // reach them.
    const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec;
    fs::permissions(options.root, open);
    fs::permissions(work_.path(), open);
    // An empty folder for secure_chroot_dir.
    fs::create_directory(work_ / "empty");
    port_ = UnusedLocalPort();
    {
        std::ofstream conf(work_ / "vsftpd.conf");
        // background=NO keeps the listener as the process StartDaemon started, so pid_ is the one
        // kill() signals; pasv_enable=NO with port_enable=YES allows active mode only.
        conf << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port_
             << "\nbackground=NO\n"
                "anonymous_enable=YES\nno_anon_password=YES\nanon_root="
             << options.root.string()
             << "\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\nanon_umask=022\n"
             << "anon_other_write_enable=" << (options.anonDelete ? "YES" : "NO") << "\n"
                "pasv_enable=NO\nport_enable=YES\nconnect_from_port_20=NO\n"
                "ascii_download_enable="
             << (options.asciiDownload ? "YES" : "NO") << "\nascii_upload_enable=" << (options.asciiUpload ? "YES" : "NO")
             << "\nsecure_chroot_dir=" << (work_ / "empty").string()
             << "\nseccomp_sandbox=NO\nxferlog_enable=NO\n";
        // A failed write leaves the stream failed, and this is checked before the block closes the
        // file.
        if (!conf) throw std::runtime_error("VsftpdServer: cannot write its configuration");
    }
    pid_ = StartDaemon({kVsftpd, (work_ / "vsftpd.conf").string()}, port_, kStartLimit);
    if (pid_ < 0) throw std::runtime_error("VsftpdServer: server did not start");
}

VsftpdServer::~VsftpdServer() { kill(); }

void VsftpdServer::kill() {
    if (pid_ <= 0) return;
    // Each session is a process group of its own, which the listener's death would leave running.
    for (const pid_t session : ChildrenOf(pid_)) ::kill(-session, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Only a reaped listener's pid_ is cleared.
    pid_ = -1;
}

void GiveToFtpUser(const std::filesystem::path& folder) {
    // Only the folder itself changes owner, not what is inside it.
    const passwd* ftp = getpwnam("ftp");
    if (ftp == nullptr || chown(folder.c_str(), ftp->pw_uid, ftp->pw_gid) != 0)
        throw std::runtime_error("GiveToFtpUser: cannot hand over " + folder.string());
}

}  // namespace quenbry::test
