#pragma once
// Everything one run of the whole chain from the window's button needs around it: a working folder
// for Quenbry.ini, a real FTP server whose root holds the server folder /data with an older run's
// CSV in it, a stand-in extraction command that the real rsh service runs on the "server", and a
// stand-in spreadsheet program; both stand-ins record what they were given in record().
//
//   test::ChainRig rig({.extraction = test::Extraction::Fails});
//   rig.WriteIni(rig.Settings().IniText());
//   test::ScopedPath path(rig.SearchPath());
//   test::ScopedWorkingDir cwd(rig.work());
//   ... press btnExec ...
#include <QEvent>
#include <QObject>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/FtpServer.h"
#include "support/TempDir.h"
#include "support/VsftpdServer.h"

class QWidget;

namespace quenbry::test {

enum class Extraction {
    Writes,          // writes SAVE_FILE into the server folder
    Fails,           // exits 1 before writing anything
    WritesNothing,   // exits 0 without writing anything
    WaitsForGo,      // touches record()/started, waits for record()/go (30 s at most), then writes
};

struct ChainOptions {
    Extraction extraction = Extraction::Writes;
    std::size_t csvRows = 1;         // data rows of the CSV the extraction writes, after its header
    // The server stores what comes over the wire as it is, so the bytes of the upload show. The
    // rig sets the root.
    FtpServerOptions ftp{.user = "op", .password = "secret", .asciiConvert = false};
    // Debian's vsftpd (root only) in place of pyftpdlib: anonymous login into the same root, active
    // mode, deletes allowed, the bytes unchanged both ways. ftp's faults and login do not apply.
    bool vsftpd = false;
};

// Settings of a working chain, in file order; a value set to "" is written empty, a removed key is
// not written at all.
class ChainSettings {
public:
    struct Entry {
        std::string section;
        std::string key;
        std::string value;
    };
    void Set(const std::string& section, const std::string& key, const std::string& value);
    void Remove(const std::string& key);   // from whichever section holds it
    std::string Get(const std::string& key) const;
    std::string IniText() const;           // CR LF line ends, sections in order of first use

private:
    friend class ChainRig;
    std::vector<Entry> entries_;
};

class ChainRig {
public:
    // Makes the folders and the stand-ins and starts the FTP server; throws when it does not come up.
    explicit ChainRig(ChainOptions options = {});

    const std::filesystem::path& dir() const { return dir_.path(); }
    std::filesystem::path work() const { return dir_ / "work"; }        // the working directory
    std::filesystem::path ftpRoot() const { return dir_ / "ftp"; }
    std::filesystem::path serverFolder() const { return ftpRoot() / "data"; }   // FTP_DIRECTORY /data
    std::filesystem::path savePath() const { return dir_ / "my csv"; }  // SAVE_PATH, with a blank
    std::filesystem::path record() const { return dir_ / "record"; }
    std::filesystem::path office() const { return dir_ / "office"; }    // holds the spreadsheet stand-in
    std::filesystem::path extraction() const { return dir_ / "server/extract"; }
    FtpServer& ftp() { return *ftp_; }   // pyftpdlib's rig only
    std::uint16_t ftpPort() const;

    // The settings that make the whole chain work against this rig.
    ChainSettings Settings() const;
    void WriteIni(const std::string& bytes) const { WriteBytes(work() / "Quenbry.ini", bytes); }

    // PATH with the spreadsheet stand-in's folder first.
    std::string SearchPath() const;

    // The request that the window's clock fill and the rows' end time give, and the CSV the
    // extraction writes.
    static const std::string& Request();
    std::string Csv() const;
    // What the server folder holds before a run under SAVE_FILE.
    static const std::string& OlderServerCsv();

private:
    ChainOptions options_;
    TempDir dir_{"chain"};
    std::unique_ptr<FtpServer> ftp_;
    std::unique_ptr<VsftpdServer> vsftpd_;
};

// Sets PATH for the life of the object.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& path);
    ~ScopedPath();
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    std::string previous_;
    bool had_;
};

// Writes an executable file (mode 755), making its folder.
void WriteExecutable(const std::filesystem::path& file, const std::string& text);

// Whether file appears within the given seconds, looking every 50 ms.
bool AwaitFile(const std::filesystem::path& file, int seconds);

// Closes the window while a run handles its events for the n-th time: a posted event passes itself
// on once per pass over the posted events, and each event point of a run is one such pass (the
// passes a transfer makes while it takes only a close are not counted).
class CloseAtEventPoint : public QObject {
public:
    CloseAtEventPoint(QWidget* window, int n) : window_(window), remaining_(n) {}
    void Arm();

protected:
    bool event(QEvent* e) override;

private:
    static constexpr QEvent::Type Type = static_cast<QEvent::Type>(QEvent::User + 17);
    QWidget* window_;
    int remaining_;
};

}  // namespace quenbry::test
