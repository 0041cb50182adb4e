#pragma once
// The SSH way to the data server, beside FTP and rsh: what the chain needs of one SSH connection
// (SFTP transfers and one remote command), declared here and implemented once outside the core
// (src/ssh, over libssh2); the rules around the transfers are the FTP run's, and live here.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "server_exchange/FtpTransfer.h"   // UploadResult, DownloadResult
#include "settings/FTPMain.h"

namespace quenbry {

// The connection of one run, from the settings: the key and the known hosts as local paths.
struct SshLogin {
    std::string host;                     // FTP_SERVER, the settings file's bytes
    std::int32_t port = 22;
    std::string user;
    std::filesystem::path key;            // private key file, OpenSSH format
    std::filesystem::path knownHosts;     // may not exist yet
    FtpTimeouts timeouts;                 // reply: connect and every exchange; stall: a transfer
};

// The answer of the SFTP server about a path, told apart only where the server tells.
enum class RemoteEntry : std::int16_t { Absent, File, Folder, Unknown };

// Where the remote command stands.
enum class RemoteCommandState : std::int16_t { Running, Ended, Lost };

// One authenticated connection. Remote paths are the server's bytes, "/" between folders.
// The SFTP calls ask stop (may be empty) as an FTP transfer does, however long the server keeps
// them waiting; once it says so the call fails at once, and so does every later one of the session.
class SshSession {
public:
    virtual ~SshSession() = default;
    // What path is: Absent only when the server said "no such file".
    virtual RemoteEntry Look(const std::string& path, const FtpStop& stop) = 0;
    // Writes local as path (created or truncated); false on any failure.
    virtual bool Store(const std::filesystem::path& local, const std::string& path, const FtpProgress& progress,
                       const FtpStop& stop) = 0;
    // Removes path; false when the server refused or it was not there.
    virtual bool Remove(const std::string& path, const FtpStop& stop) = 0;
    // Reads path into local, which must not exist yet; false on any failure (local then removed).
    virtual bool Retrieve(const std::string& path, const std::filesystem::path& local, const FtpProgress& progress,
                          const FtpStop& stop) = 0;
    // Starts commandLine through the account's shell on the server; false when it did not start.
    virtual bool StartCommand(const std::string& commandLine) = 0;
    // Handles what the server sent without waiting; Ended once the command's exit status is known.
    virtual RemoteCommandState PollCommand() = 0;
    virtual int ExitStatus() const = 0;   // the command's exit status once Ended, else -1
    // Becomes readable when the server sends something: what a wait for the command sleeps on.
    virtual Waitable Signal() const = 0;
};

// The window's side of the host key check. Texts are UTF-8.
class HostKeyPrompt {
public:
    virtual ~HostKeyPrompt() = default;
    // The server is not in the known hosts: true to trust its key (it is added) and go on.
    virtual bool TrustNewHost(const std::string& message) = 0;
    // The server's key differs from the known one: shown, never accepted.
    virtual void ReportChangedHost(const std::string& message) = 0;
};

// Why a connection was not made.
enum class SshConnectError : std::int16_t { None = 0, CannotConnect, HostKeyChanged, HostRefused, LoginRefused, Other };

class SshConnector {
public:
    virtual ~SshConnector() = default;
    // Connects, checks the host key against login.knownHosts (asking prompt about an unknown
    // host) and logs in with the key. Null with error set when any of it failed. stop (may be
    // empty) is asked while the server is awaited, as a transfer asks it; once it says so the
    // connection is dropped (Other).
    virtual std::unique_ptr<SshSession> Connect(const SshLogin& login, HostKeyPrompt& prompt, const FtpStop& stop,
                                                SshConnectError& error) = 0;
    // Whether key is a file that only its owner can read (on POSIX: no mode bits for group or others).
    virtual bool KeyIsPrivate(const std::filesystem::path& key) = 0;
};

// The login of settings in SSH mode; FTP_TRANSFER_LIMIT, where given, in place of timeouts.transfer.
SshLogin SshLoginFrom(const IniSettingsRecord& settings, const FtpTimeouts& timeouts);

// The texts of the two host key messages: the host (as OpenSSH names it: "[host]:port" when the
// port is not 22) and the
// fingerprint as OpenSSH prints it ("SHA256:" and the unpadded base64 of the key's hash).
std::string NewHostMessage(const std::string& host, std::int32_t port, const std::string& fingerprint);
std::string ChangedHostMessage(const std::string& host, std::int32_t port, const std::string& fingerprint);

// Base64 without the trailing "=": OpenSSH's way of printing a fingerprint.
std::string UnpaddedBase64(const std::string& bytes);

// The remote command: the words of RSH_COMMAND, then SAVE_FILE, FTP_DIRECTORY and the request
// file's name, each one word however it is spelt, each quoted for a POSIX shell ('...' with a
// quote inside written '\'').
std::string SshCommandLine(const IniSettingsRecord& settings);
std::string ShellQuoted(const std::string& word);

// FtpUpload's rules over SFTP: the request into remoteFolder when it is a folder (else into the
// login folder, and then PreviousResultRemains); then deleteAfter removed there and only counted
// gone when the server answers "no such file" for it. stop (may be empty) ends it: Failed.
UploadResult SshUpload(SshSession& session, const std::string& localFolder, const std::string& localFile,
                       const std::string& remoteFolder, const std::string& remoteFile, const std::string& deleteAfter,
                       const FtpProgress& progress, const FtpStop& stop = {});

// FtpDownload's rules over SFTP (the same temporary file, replacement, leftovers and bound on a
// download that does not end, login.timeouts.transfer where the size is not known): remoteFile from
// remoteFolder when it is a folder, else from the login folder. stop (may be empty) ends it: Failed,
// nothing left beside the target.
DownloadResult SshDownload(SshSession& session, Platform& platform, const SshLogin& login,
                           const std::string& remoteFolder, const std::string& remoteFile,
                           const std::string& localFolder, const std::string& localFile, const FtpProgress& progress,
                           const FtpStop& stop = {});

}  // namespace quenbry
