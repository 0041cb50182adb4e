#pragma once
// What the chain needs of the operating system, declared once here and defined once per OS
// (posix/PosixPlatform.cpp, windows/WindowsPlatform.cpp), chosen at link time. The core calls
// these only through a Platform& it is given: a test that needs a fake passes one in, usually a
// PlatformWrapper that forwards what it does not override.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ServerText.h"

namespace quenbry {

// Something the OS can signal: a descriptor that becomes readable (POSIX) or a waitable HANDLE
// (Windows), as an integer.
using Waitable = std::intptr_t;
inline constexpr Waitable kNoWaitable = -1;
inline constexpr std::chrono::milliseconds kNoTimeout{-1};

// Variables no program we start inherits (the rsh client, the spreadsheet): the FTP login is for
// the FTP server alone, and an operator's shell may still carry it. Windows compares the names
// without letter case, as its environment does.
inline constexpr std::array<const char*, 2> kWithheldEnvironment{"FTP_USER", "FTP_PASSWORD"};

// What a wait needs of the window: its events handled, sleeping in between, until something is
// signalled. The Qt window, the Win32 window and a blocking stand-in without a window implement it.
class EventWait {
public:
    virtual ~EventWait() = default;
    // Handles the window's events until `what` is signalled (kNoWaitable: never), `timeout` has
    // passed (kNoTimeout: never) or the window is closing. false when the window is closing.
    virtual bool WaitHandlingEvents(Waitable what, std::chrono::milliseconds timeout) = 0;
};

// The time limits of one FTP connection. The window handles no events while a transfer runs, so a
// server that stops answering must not hold the program for longer than these.
struct FtpTimeouts {
    std::chrono::seconds reply{30};            // connect, greeting, login, and each later reply
    std::chrono::seconds dataConnection{30};   // the server opening the data connection (active mode)
    std::chrono::seconds stall{30};            // a transfer moving too slowly this long
    std::chrono::seconds transfer{600};        // the whole download of a file whose size the server did not announce
};

struct FtpLogin {
    // A name or IPv4 address for the resolver, never a word to the server: host names and
    // addresses are ASCII, the same bytes in every encoding, so it stays plain text.
    std::string host;
    std::int32_t port = 21;
    ServerBytes user;
    ServerBytes password;   // handed to the FTP library and nowhere else
    FtpTimeouts timeouts;
};

// How far a transfer has come: bytes so far, and the whole size where it is known (else 0): the
// local file's for a store, the one the server told for a retrieve. Called on the transferring
// thread, often; it must return quickly.
using FtpProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// What went wrong, converted once from errno, libcurl or WinInet codes in the platform layer.
enum class FtpError : std::int16_t {
    None = 0,
    CannotConnect,    // nothing listening, name not found, connection refused
    LoginRefused,     // the server refused the user or the password
    ServerRefused,    // the server answered a command with an error (reply in FtpResult::reply)
    TimedOut,         // a reply, the data connection or the data itself came too slowly
    Aborted,          // the job's `stop` asked for it
    LocalFile,        // the local file could not be read or written
    Other,
};

struct FtpResult {
    FtpError error = FtpError::Other;
    bool folderChanged = false;          // the change into the job's folder succeeded (or none was asked)
    std::vector<int> afterReplies;       // the reply code of each `after` command; 0 when not sent
    int transferReply = 0;               // the last reply code to STOR/RETR itself; 0 when not sent
    std::string reply;                   // the server's last reply line where the platform has it
    bool ok() const { return error == FtpError::None; }
};

// Asked often while a transfer runs (at every progress point, and at least every 200 ms while it
// waits); true ends the transfer at once as Aborted. On the transferring thread; must be quick.
using FtpStop = std::function<bool()>;

struct FtpStoreJob {
    ServerBytes folder;                  // "CWD folder" first, unless empty; a refusal fails the call
                                         // (ServerRefused, folderChanged false) before anything moves
    ServerBytes remoteFile;
    std::filesystem::path localFile;
    // Whole command lines, sent in order on the same connection after the store, only when the
    // store went into `folder`; their refusals do not fail the store (a server silent there does:
    // TimedOut).
    std::vector<ServerBytes> after;
    FtpProgress progress;
    FtpStop stop;
};

struct FtpRetrieveJob {
    ServerBytes folder;                  // as for the store: a refused change fails the call
    ServerBytes remoteFile;
    std::filesystem::path localFile;     // created new: the call fails when something is there
    FtpProgress progress;
    FtpStop stop;
};

enum class ReplaceResult : std::int16_t { Done = 0, InUse, Failed };

// An advisory lock on one file, held until the object goes; the system drops it when the process
// ends, however it ends.
class FileLock {
public:
    virtual ~FileLock() = default;
};

enum class LockResult : std::int16_t {
    Locked = 0,      // the lock is ours
    HeldElsewhere,   // another holder has it: another process, or another lock object of this one
    Unavailable,     // no lock could be made there (no such folder, no right to make the file, ...)
};

class Platform {
public:
    virtual ~Platform() = default;

    // One connection: login, the folder change, type A with the file's bytes moved unchanged in
    // both directions (each line end crosses the wire as it is in the file), active mode.
    virtual FtpResult FtpStore(const FtpLogin& login, const FtpStoreJob& job) = 0;
    virtual FtpResult FtpRetrieve(const FtpLogin& login, const FtpRetrieveJob& job) = 0;

    // Starts program (local UTF-8 text, searched the platform's way) with arguments, each one
    // argument of exactly its bytes: no shell, no window, standard input empty, output discarded,
    // none of our handles, our environment without kWithheldEnvironment. The process id, or -1 when
    // it could not be started (no program, an empty program name, an argument holding a NUL byte).
    // POSIX hands the bytes over in argv as they are. A Windows command line is UTF-16 text: each
    // byte travels as the UTF-16 unit of the same value (U+0001-U+00FF, so any bytes arrive whole,
    // whatever the code page), and the child finds QUENBRY_ARGUMENT_BYTES=1 in its environment;
    // rsh.exe, told so, takes each unit back as a byte and sends the server exactly these bytes.
    virtual std::int32_t StartProcess(const std::string& program, const std::vector<ServerBytes>& arguments) = 0;

    // Returns when process pid has ended (reaped where the platform needs it) or the window is
    // closing; at once when it cannot be watched. Never ends the process. The exit status when the
    // process ended by exiting and the status is ours to learn (our child); nullopt when the window
    // is closing, the process was ended by a signal, or it could not be watched or was not ours.
    virtual std::optional<int> WaitForExit(std::int32_t pid, EventWait& window) = 0;

    // Starts the spreadsheet program on csv, not waited for. false when none was found or it did
    // not start.
    virtual bool OpenInSpreadsheet(const std::filesystem::path& csv) = 0;

    // Puts `from` in place of `to` in one step (to may exist). InUse when another program holds
    // `to` open so that it cannot be replaced.
    virtual ReplaceResult ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

    // Locks file without waiting, making it first when it is absent (it is never removed, so no
    // other run can lock a new file of that name meanwhile). On Locked, lock holds it.
    virtual LockResult TryLockFile(const std::filesystem::path& file, std::unique_ptr<FileLock>& lock) = 0;

    // The platform of this build.
    static Platform& Default();
};

// Forwards every call to another Platform; a fake overrides only what it changes.
class PlatformWrapper : public Platform {
public:
    explicit PlatformWrapper(Platform& target) : target_(target) {}
    FtpResult FtpStore(const FtpLogin& login, const FtpStoreJob& job) override { return target_.FtpStore(login, job); }
    FtpResult FtpRetrieve(const FtpLogin& login, const FtpRetrieveJob& job) override {
        return target_.FtpRetrieve(login, job);
    }
    std::int32_t StartProcess(const std::string& program, const std::vector<ServerBytes>& arguments) override {
        return target_.StartProcess(program, arguments);
    }
    std::optional<int> WaitForExit(std::int32_t pid, EventWait& window) override {
        return target_.WaitForExit(pid, window);
    }
    bool OpenInSpreadsheet(const std::filesystem::path& csv) override { return target_.OpenInSpreadsheet(csv); }
    ReplaceResult ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return target_.ReplaceFile(from, to);
    }
    LockResult TryLockFile(const std::filesystem::path& file, std::unique_ptr<FileLock>& lock) override {
        return target_.TryLockFile(file, lock);
    }

private:
    Platform& target_;
};

// A wait without a window: blocks until `what` is signalled or the timeout passes; never closing.
EventWait& BlockingWait();

}  // namespace quenbry
