#include "support/ChainRig.h"

#include <QCoreApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace quenbry::test {

namespace {

namespace fs = std::filesystem;

const char* const CsvHeader = "Time,CH101,CH205\r\n";
const char* const CsvRow = "2024/03/05 08:00:00,34.10,28.70\r\n";

// The extraction command as rsh runs it: the FTP root, then SAVE_FILE, FTP_DIRECTORY, the request.
std::string ExtractionScript(const fs::path& record, Extraction mode, std::size_t rows) {
    std::string s = "#!/bin/sh\nroot=\"$1\"; shift\nrec='" + record.string() + "'\n" +
                    "printf '%s\\n' \"$@\" > \"$rec/args\"\n"
                    "dir=\"$root$2\"\n"
                    "if [ -e \"$dir/$1\" ]; then echo present; else echo absent; fi > \"$rec/old-csv\"\n";
    if (mode == Extraction::Fails) return s + ": > \"$rec/done\"\nexit 1\n";
    if (mode == Extraction::WritesNothing) return s + ": > \"$rec/done\"\n";
    if (mode == Extraction::WaitsForGo) {
        s += ": > \"$rec/started\"\nn=0\n"
             "while [ ! -e \"$rec/go\" ] && [ $n -lt 300 ]; do sleep 0.1; n=$((n+1)); done\n";
    }
    return s + "{ printf 'Time,CH101,CH205\\r\\n'; i=0\n" +
           "  while [ $i -lt " + std::to_string(rows) + " ]; do printf '2024/03/05 08:00:00,34.10,28.70\\r\\n'; " +
           "i=$((i+1)); done; } > \"$dir/$1\"\n: > \"$rec/done\"\n";
}

// The record appears whole or not at all: a test that sees the file reads every argument in it.
std::string SpreadsheetScript(const fs::path& record) {
    const std::string file = "'" + record.string() + "'";
    return "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; printf 'END\\n'; } > " + file +
           ".part\n/bin/mv " + file + ".part " + file + "\n";
}

}  // namespace

void ChainSettings::Set(const std::string& section, const std::string& key, const std::string& value) {
    for (Entry& e : entries_) {
        if (e.key == key) {
            e.value = value;
            return;
        }
    }
    entries_.push_back({section, key, value});
}

void ChainSettings::Remove(const std::string& key) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; }),
                   entries_.end());
}

std::string ChainSettings::Get(const std::string& key) const {
    for (const Entry& e : entries_) {
        if (e.key == key) return e.value;
    }
    return {};
}

std::string ChainSettings::IniText() const {
    std::vector<std::string> sections;
    for (const Entry& e : entries_) {
        if (std::find(sections.begin(), sections.end(), e.section) == sections.end()) sections.push_back(e.section);
    }
    std::string text;
    for (const std::string& section : sections) {
        text += "[" + section + "]\r\n";
        for (const Entry& e : entries_) {
            if (e.section == section) text += e.key + "=" + e.value + "\r\n";
        }
    }
    return text;
}

ChainRig::ChainRig(ChainOptions options) : options_(std::move(options)) {
    fs::create_directories(serverFolder());
    fs::create_directories(record());
    fs::create_directories(savePath());
    fs::create_directories(work());
    WriteBytes(serverFolder() / "result.csv", OlderServerCsv());
    WriteExecutable(extraction(), ExtractionScript(record(), options_.extraction, options_.csvRows));
    WriteExecutable(office() / "soffice", SpreadsheetScript(record() / "spreadsheet"));
    if (options_.vsftpd) {
        // Its sessions run as the ftp user, who must reach the root and write in the server folder.
        fs::permissions(dir(), fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec,
                        fs::perm_options::add);
        GiveToFtpUser(serverFolder());
        vsftpd_ = std::make_unique<VsftpdServer>(
            VsftpdOptions{.root = ftpRoot(), .asciiDownload = false, .asciiUpload = false, .anonDelete = true});
        return;
    }
    options_.ftp.root = ftpRoot();
    ftp_ = std::make_unique<FtpServer>(options_.ftp);
}

std::uint16_t ChainRig::ftpPort() const { return vsftpd_ ? vsftpd_->port() : ftp_->port(); }

ChainSettings ChainRig::Settings() const {
    ChainSettings s;
    s.Set("FTP_CONFIG", "FTP_SERVER", "127.0.0.1");
    s.Set("FTP_CONFIG", "FTP_PORT", std::to_string(ftpPort()));
    s.Set("FTP_CONFIG", "FTP_USER", vsftpd_ ? VsftpdServer::kUser : options_.ftp.user);
    s.Set("FTP_CONFIG", "FTP_PASSWORD", options_.ftp.password);
    s.Set("FTP_CONFIG", "FTP_DIRECTORY", "/data");
    s.Set("RSH_CONFIG", "RSH_COMMAND", extraction().string() + " " + ftpRoot().string());
    s.Set("SAVE_DIRECTORY", "SAVE_PATH", savePath().string());
    s.Set("SAVE_DIRECTORY", "SAVE_FILE", "result.csv");
    s.Set("LOG_DATA", "LOG_PATH", "/tmp");
    s.Set("LOG_DATA", "LOG_FLG", "0");
    s.Set("QEB_CONFIG", "QEB_COUNT", "1");
    s.Set("QEB_CONFIG", "QEB1", "101");
    s.Set("QEB_CONFIG", "QEB2", "205");
    return s;
}

std::string ChainRig::SearchPath() const {
    const char* path = std::getenv("PATH");
    return office().string() + ":" + (path ? path : "");
}

const std::string& ChainRig::Request() {
    static const std::string request =
        "START_DATETIME\t20240305080000\r\nEND_DATETIME\t20240305093015\r\nQEB\t101\r\nQEB\t205\r\n";
    return request;
}

std::string ChainRig::Csv() const {
    std::string csv = CsvHeader;
    for (std::size_t i = 0; i < options_.csvRows; ++i) csv += CsvRow;
    return csv;
}

const std::string& ChainRig::OlderServerCsv() {
    static const std::string csv = "an older run's CSV\r\n";
    return csv;
}

ScopedPath::ScopedPath(const std::string& path) {
    const char* previous = std::getenv("PATH");
    had_ = previous != nullptr;
    if (had_) previous_ = previous;
    setenv("PATH", path.c_str(), 1);
}

ScopedPath::~ScopedPath() {
    if (had_) {
        setenv("PATH", previous_.c_str(), 1);
    } else {
        unsetenv("PATH");
    }
}

void WriteExecutable(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    WriteBytes(file, text);
    fs::permissions(file, fs::perms(0755));
}

bool AwaitFile(const fs::path& file, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (fs::exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void CloseAtEventPoint::Arm() { QCoreApplication::postEvent(this, new QEvent(Type)); }

bool CloseAtEventPoint::event(QEvent* e) {
    if (e->type() != Type) return QObject::event(e);
    // A transfer lets the window take a close and handles posted events meanwhile
    // (QtWorkflowWindow::kTakesOnlyClose): those passes are no event points of the run.
    if (window_->property("takesOnlyClose").toBool()) {
        Arm();
        return true;
    }
    if (--remaining_ == 0) {
        window_->close();
    } else {
        Arm();
    }
    return true;
}

}  // namespace quenbry::test
