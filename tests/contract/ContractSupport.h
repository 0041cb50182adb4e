#pragma once
// What the rows of the platform contract share, the same on Linux and under Wine: the servers that
// run_under_wine.py started for the program (named by the rows; --native on Linux), the login to
// them, a scratch folder per row, and files read and written as bytes.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/Platform.h"
#include "support/TempDir.h"

namespace quenbry::contract {

namespace fs = std::filesystem;

// A setting the launcher gave; empty when absent (the launcher gives ASCII only).
inline std::string Env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value == nullptr ? std::string() : std::string(value);
}

inline void WriteBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

using test::Lines;
using test::ReadBytes;

// One server the launcher started, by the name the CMake list gives it.
struct Server {
    std::string name;

    std::string key(const char* part) const {
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return "QUENBRY_FTP_" + upper + "_" + part;
    }
    bool started() const { return !Env(key("PORT")).empty(); }
    int port() const { return std::stoi(Env(key("PORT"))); }
    fs::path root() const { return fs::path(Env(key("ROOT"))); }
    // The commands the server saw, in order ("USER x", "PORT ...", "RETR x"); the password masked.
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const auto& line : Lines(ReadBytes(fs::path(Env(key("LOG")))))) {
            if (line.rfind("> ", 0) == 0) out.push_back(line.substr(2));
        }
        return out;
    }
    bool sent(const std::string& command) const {
        const auto c = commands();
        return std::find(c.begin(), c.end(), command) != c.end();
    }
    long count(const std::string& command) const {
        const auto c = commands();
        return static_cast<long>(std::count(c.begin(), c.end(), command));
    }
};

// The login to server with short limits, so that a row that waits one out stays short.
inline FtpLogin LoginTo(const Server& server) {
    using namespace std::chrono_literals;
    FtpLogin login;
    login.host = "127.0.0.1";
    login.port = server.port();
    login.user = ServerBytes(Env(server.key("USER")));
    login.password = ServerBytes(Env(server.key("PASSWORD")));
    login.timeouts.reply = 3s;
    login.timeouts.dataConnection = 3s;
    login.timeouts.stall = 2s;
    return login;
}

// A port where nothing listens.
inline int UnusedPort() { return std::stoi(Env("QUENBRY_UNUSED_PORT")); }

// An empty folder of the row's own, named after the running test.
inline fs::path RowFolder() {
    const fs::path scratch(Env("QUENBRY_SCRATCH"));
    EXPECT_FALSE(scratch.empty()) << "run through run_under_wine.py (--native on Linux)";
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    const fs::path folder = scratch / name;
    fs::create_directories(folder);
    return folder;
}

// A file kept open for reading as a spreadsheet keeps the document it shows: on Windows shared for
// reading and writing but not for deletion, so that it cannot be replaced meanwhile.
class HeldFile {
public:
    explicit HeldFile(const fs::path& file) {
#ifdef _WIN32
        handle_ = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        held_ = handle_ != INVALID_HANDLE_VALUE;
#else
        fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        held_ = fd_ >= 0;
#endif
    }
    ~HeldFile() {
#ifdef _WIN32
        if (held_) ::CloseHandle(handle_);
#else
        if (held_) ::close(fd_);
#endif
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool held() const { return held_; }

private:
    bool held_ = false;
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
};

}  // namespace quenbry::contract
