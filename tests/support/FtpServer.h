#pragma once
// A real FTP server on 127.0.0.1 for the tests (pyftpdlib, active mode only: PASV and EPSV are
// unknown commands to it), started on a free port and killed by its PID in the destructor.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace quenbry::test {

struct FtpServerOptions {
    std::filesystem::path root{};   // the login folder; must exist
    std::string user = "u";
    std::string password = "p";
    // true: TYPE A converts line ends as a Unix server does (CR LF stored as LF, LF sent as CR LF).
    // false: TYPE A moves the bytes unchanged, so a stored file holds exactly what came over the wire.
    bool asciiConvert = true;
    bool refuseStore = false;                     // STOR answered with 550
    bool stallLogin = false;                      // greeting sent, then the server freezes on USER
    std::optional<std::size_t> stallAfterBytes{}; // freezes after this many data bytes of a RETR or STOR
    std::optional<std::size_t> killAfterBytes{};  // SIGKILLs itself after this many bytes of a RETR
    bool noDataConnection = false;                // PORT accepted, the data connection never opened
    bool refuseDelete = false;                    // DELE answered "550 Not enough privileges.", file kept
    bool noMdtm = false;                          // MDTM an unknown command (500)
    std::string drip{};                           // "RETR" or "STOR": its data one byte per dripSeconds
    double dripSeconds = 0.4;
    std::size_t dripChunk = 1;                    // bytes of a RETR sent at each drip
    std::optional<std::size_t> dripBytes{};       // only this many bytes dripped, the rest at full speed
    // The server stops (SIGSTOP) once per RETR / STOR after exactly this many of its data bytes
    // have moved, until Resume(): a transfer held still for a test.
    std::optional<std::size_t> pauseRetrieveAfterBytes{};
    std::optional<std::size_t> pauseStoreAfterBytes{};
};

class FtpServer {
public:
    // Throws std::runtime_error when the server does not come up within a few seconds.
    explicit FtpServer(FtpServerOptions options);
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    std::uint16_t port() const { return port_; }
    int pid() const { return pid_; }
    const FtpServerOptions& options() const { return options_; }

    // SIGKILL and reap; the port then has nothing listening. Safe to call twice.
    void kill();
    // false once the server has died (killAfterBytes) or was killed.
    bool running();
    // Whether the server is stopped at its pause (or a freeze); Resume() lets it go on.
    bool Paused() const;
    void Resume();

    // What the server saw, in order: "> COMMAND args" and "< reply" lines; the password as "PASS ****".
    std::vector<std::string> log() const;
    // The commands alone ("USER u", "PORT ...", "RETR x"), without the leading "> ".
    std::vector<std::string> commands() const;

private:
    FtpServerOptions options_;
    TempDir work_{"ftp-server"};
    int pid_ = -1;
    std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 on which nothing listens (bound once and released).
std::uint16_t UnusedLocalPort();

}  // namespace quenbry::test
