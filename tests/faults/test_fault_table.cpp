// The fault table: the whole chain run by the real window's button once per fault, against a real
// FTP server and the real rsh service on 127.0.0.1, with stand-ins for the extraction command and
// the spreadsheet program. Every row checks the operator's promise: the run ends with a status text
// that says where (or the check's message box), btnExec is enabled again, nothing crashes or hangs,
// the earlier CSV in SAVE_PATH survives every failure and no partial one appears beside it, no
// temporary file stays, the window still takes input, and the password shows in no child's command
// line or environment, no status or message, nothing written to standard error and no file name.
//
// As root the test runs in a mount namespace of its own: the resolver there asks 127.0.0.1 only, so
// a name lookup never leaves the machine, and the tmpfs and read-only mounts of the rows are seen by
// this process and its children alone and vanish with it.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "window_qt/frmMain.h"
#include "platform/Platform.h"
#include "platform/posix/CalcImport.h"
#include "settings/FTPMain.h"
#include "support/ChainRig.h"
#include "support/CloseInput.h"
#include "support/FaultRows.h"
#include "support/FtpServer.h"
#include "support/RshService.h"
#include "support/RunAs.h"
#include "support/TempDir.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;
using test::ChainRig;

using test::Ending;
using test::Fault;
using test::FaultRow;
using test::kOldCsvRemains;
using test::Contains;
using test::Listing;

const std::string kPassword = "Pw-fault-table-7Qx";
constexpr const char* kSmallFileSystem = "size=64k";
// No run of the table comes near this; a run past it hangs, and the row says which.
constexpr auto kHangLimit = std::chrono::seconds(120);
// Every FTP limit of the rows that close the window during a transfer: far beyond the hang limit.
constexpr auto kHeldTransferLimit = std::chrono::seconds(600);

const std::vector<FaultRow>& Rows() { return test::FaultRows(test::Side::Linux); }

// ---- processes -------------------------------------------------------------------------------

// A process may end while it is read; what was read until then counts.
std::string ReadProc(const std::string& file) {
    std::string bytes;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return bytes;
}

struct ProcInfo {
    pid_t pid;
    pid_t parent;
    char state;
};

std::optional<ProcInfo> ReadStat(pid_t pid) {
    const std::string stat = ReadProc("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(close + 1));
    char state = '?';
    long parent = -1;
    rest >> state >> parent;
    return ProcInfo{pid, static_cast<pid_t>(parent), state};
}

std::vector<ProcInfo> Processes() {
    std::vector<ProcInfo> all;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (const auto info = ReadStat(static_cast<pid_t>(std::stol(name)))) all.push_back(*info);
    }
    return all;
}

std::string CommandOf(pid_t pid) {
    std::string name = ReadProc("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// A child that has just ended is a zombie until the thread that waits for it wakes up, so one look
// proves nothing; a child still a zombie after a few seconds is one nobody collects.
pid_t UnreapedChild(pid_t except) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        pid_t zombie = 0;
        for (const ProcInfo& p : Processes()) {
            if (p.parent == getpid() && p.state == 'Z' && p.pid != except) zombie = p.pid;
        }
        if (zombie == 0 || std::chrono::steady_clock::now() > deadline) return zombie;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::vector<ProcInfo> DescendantsOf(pid_t root) {
    const std::vector<ProcInfo> all = Processes();
    std::vector<ProcInfo> found;
    std::set<pid_t> known{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const ProcInfo& p : all) {
            if (known.count(p.parent) != 0 && known.insert(p.pid).second) {
                found.push_back(p);
                grew = true;
            }
        }
    }
    return found;
}

// ---- the row's surroundings ------------------------------------------------------------------

// The run's standard error goes to a file, so that what it wrote can be searched and then shown.
class CapturedStderr {
public:
    explicit CapturedStderr(const fs::path& file) : file_(file) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::dup2(fd, STDERR_FILENO);
            ::close(fd);
        }
    }
    ~CapturedStderr() { Release(); }
    int original() const { return saved_; }
    std::string Release() {
        if (saved_ < 0) return text_;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
        text_ = test::ReadBytes(file_);
        std::fwrite(text_.data(), 1, text_.size(), stderr);
        return text_;
    }

private:
    fs::path file_;
    int saved_ = -1;
    std::string text_;
};

// Aborts the whole test, naming the row, when a run does not come back.
class HangWatch {
public:
    HangWatch(std::string row, int fd) : row_(std::move(row)), fd_(fd), thread_([this] { Watch(); }) {}
    ~HangWatch() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    void Watch() {
        std::unique_lock lock(mutex_);
        if (cv_.wait_for(lock, kHangLimit, [this] { return done_; })) return;
        const std::string text = "\nFAULT TABLE: the run hangs: " + row_ + "\n";
        if (::write(fd_, text.data(), text.size()) < 0) {
        }
        std::abort();
    }

    std::string row_;
    int fd_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// A mount of this process's own namespace, taken away at the end of the row.
class ScopedMount {
public:
    ScopedMount() = default;
    ~ScopedMount() {
        if (!target_.empty()) ::umount2(target_.c_str(), MNT_DETACH);
    }
    bool Tmpfs(const fs::path& target, const char* options) {
        if (::mount("quenbry-faults", target.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) return false;
        target_ = target;
        return true;
    }
    bool ReadOnly(const fs::path& target) {
        if (::mount(target.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
        target_ = target;
        return ::mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }

private:
    fs::path target_;
};

// Records a started program's own command line and environment, as the kernel gave them to it.
std::string RecordSelf(const fs::path& children, const std::string& name) {
    const std::string file = "'" + (children / name).string() + "'-$$";
    return "/bin/cat /proc/$$/cmdline > " + file + ".cmdline\n/bin/cat /proc/$$/environ > " + file + ".environ\n";
}

std::vector<std::string> SplitNul(const std::string& bytes) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : bytes) {
        if (c == '\0') {
            parts.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

QString Show(const std::set<std::string>& names) { return QString::fromStdString(test::Show(names)); }

// Closes the window at the first pass over the posted events after the rsh client has ended and
// been reaped, which is event point 5, after the wait. Counting passes would close it inside the
// wait instead, whose event loop makes many of them.
class CloseAfterRemoteCommand : public QObject {
public:
    CloseAfterRemoteCommand(QWidget* window, fs::path children) : window_(window), children_(std::move(children)) {}
    void Arm() { QCoreApplication::postEvent(this, new QEvent(Type)); }

protected:
    bool event(QEvent* e) override {
        if (e->type() != Type) return QObject::event(e);
        if (RemoteCommandGone()) {
            window_->close();
        } else {
            Arm();
        }
        return true;
    }

private:
    // The rsh stand-in names its record after its pid, which the real rsh keeps.
    bool RemoteCommandGone() const {
        for (const std::string& file : Listing(children_)) {
            if (!file.starts_with("rsh-") || !file.ends_with(".cmdline")) continue;
            return !fs::exists("/proc/" + file.substr(4, file.size() - 4 - 8));
        }
        return false;
    }

    static constexpr QEvent::Type Type = static_cast<QEvent::Type>(QEvent::User + 18);
    QWidget* window_;
    fs::path children_;
};

// What a run showed and left, seen from outside the window.
struct Observed {
    QString status;
    bool returned = false;
    bool enabledAfter = false;
    bool closed = false;
    bool fieldTookInput = false;
    bool loopAlive = false;
    bool typedDuringWait = false;
    std::vector<QString> statuses;
    std::vector<QString> messages;
    std::vector<std::string> leaks;   // where the password showed
    std::string stderrText;
    double seconds = 0;   // from the click to the end of the window's event loop
    bool closedInTransfer = false;   // the close came while the server held the transfer (set before the join)
    QString fieldAfterRun;                        // txtSec_1 when the click returned
};

}  // namespace

class FaultTable : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (geteuid() == 0) {
            // Mounts made from here on belong to this process and its children.
            privateMounts_ = ::unshare(CLONE_NEWNS) == 0 &&
                             ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
            if (privateMounts_) {
                resolver_ = std::make_unique<test::TempDir>("faults-resolver");
                test::WriteBytes(*resolver_ / "resolv.conf", "nameserver 127.0.0.1\n");
                privateMounts_ = ::mount((*resolver_ / "resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND,
                                         nullptr) == 0;
            }
            if (!privateMounts_) mountsSkip_ = "no mount namespace of its own here (needs CAP_SYS_ADMIN)";
        } else {
            mountsSkip_ = "needs root: a private resolver and mounts in a namespace of the test's own";
        }
        rsh_ = std::make_unique<test::RshService>();
        if (rsh_->skipReason().empty()) QVERIFY2(rsh_->running(), rsh_->failure().c_str());
    }

    void cleanupTestCase() {
        rsh_.reset();
    }

    void table_data() {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < Rows().size(); ++i) QTest::newRow(Rows()[i].name.c_str()) << static_cast<int>(i);
    }

    void table() {
        QFETCH(int, index);
        const FaultRow& row = Rows()[static_cast<std::size_t>(index)];
        if ((row.needs & test::NeedsRsh) && !rsh_->running()) QSKIP(rsh_->skipReason().c_str());
        if ((row.needs & test::NeedsMounts) && !privateMounts_) QSKIP(mountsSkip_.c_str());

        ChainRig rig(test::FaultChainOptions(row, kPassword));
        const fs::path children = rig.record() / "children";
        const fs::path bin = rig.dir() / "bin";
        fs::create_directories(children);
        fs::create_directories(bin);

        test::ChainSettings settings = rig.Settings();
        const test::FaultSetup setup = test::ApplyFault(row, rig, settings, kPassword);
        const std::string& savedName = setup.savedName;
        const std::string& password = setup.password;
        test::WriteFaultIni(row, rig, settings);
        ScopedMount mount;
        std::unique_ptr<test::WithoutRshTrust> noTrust;
        bool rshWrapper = true;
        bool asNobody = false;

        // SAVE_PATH with the earlier CSV, or what the row makes of it.
        switch (row.fault) {
            case Fault::SavePathMissing: fs::remove_all(rig.savePath()); break;
            case Fault::SavePathFull:
                QVERIFY2(mount.Tmpfs(rig.savePath(), kSmallFileSystem), "cannot mount a small tmpfs on SAVE_PATH");
                test::WriteBytes(rig.savePath() / "result.csv", test::kEarlierCsv);
                break;
            case Fault::SavePathReadOnly:
                test::WriteBytes(rig.savePath() / "result.csv", test::kEarlierCsv);
                if (privateMounts_) {
                    QVERIFY2(mount.ReadOnly(rig.savePath()), "cannot mount SAVE_PATH read-only");
                } else {
                    fs::permissions(rig.savePath(), fs::perms(0555));
                }
                break;
            default: test::WriteBytes(rig.savePath() / "result.csv", test::kEarlierCsv); break;
        }

        if (row.fault == Fault::WorkDirReadOnly) {
            // Root writes anyway; the run goes as nobody, who may read the folder but not write it.
            fs::permissions(rig.dir(), fs::perms(0755));
            fs::permissions(rig.work(), fs::perms(0555));
            asNobody = geteuid() == 0;
        }
        if (row.fault == Fault::RshNotFound) rshWrapper = false;
        if (row.fault == Fault::RshLoginRefused) noTrust = std::make_unique<test::WithoutRshTrust>();

        // Every program the run starts is found in these two folders and records itself there.
        if (row.fault == Fault::ShellCharacters) {
            test::WriteExecutable(bin / "rsh", "#!/bin/sh\n" + RecordSelf(children, "rsh"));
        } else if (rshWrapper) {
            test::WriteExecutable(bin / "rsh",
                                  "#!/bin/sh\n" + RecordSelf(children, "rsh") + "exec /usr/bin/rsh \"$@\"\n");
        }
        const bool opens = row.ending == Ending::Delivered && row.fault != Fault::NoSpreadsheet;
        if (row.fault == Fault::NoSpreadsheet) {
            fs::remove(rig.office() / "soffice");
        } else {
            test::WriteExecutable(rig.office() / "soffice",
                                  "#!/bin/sh\n" + RecordSelf(children, "soffice") +
                                      "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; printf 'END\\n'; } > '" +
                                      (rig.record() / "spreadsheet").string() + "'\n");
        }

        const Observed seen = Run(row, rig, bin.string() + ":" + rig.office().string(), password, asNobody);
        noTrust.reset();
        qInfo("the run took %.1f s", seen.seconds);
        const bool extractionStarted = fs::exists(rig.record() / "args");
        if (extractionStarted) QVERIFY2(test::AwaitFile(rig.record() / "done", 40), "the extraction never ended");
        ReapEndedChildren();

        // Where the run ended, and the window after it.
        QVERIFY2(seen.returned, "the click never returned");
        QCOMPARE(QString::fromStdString(test::StageOfStatus(seen.status.toStdString())),
                 QString::fromUtf8(row.status));
        for (const QString& s : seen.statuses) QVERIFY2(!s.contains(QString::fromStdString(password)), "status");
        std::vector<QString> messages;
        for (const std::string& m : test::ExpectedMessages(row)) messages.push_back(QString::fromStdString(m));
        QCOMPARE(seen.messages, messages);
        if (row.ending == Ending::Closed) {
            QVERIFY(seen.closed);
        } else {
            QVERIFY2(seen.enabledAfter, "btnExec stays disabled");
            QVERIFY2(seen.fieldTookInput, "the fields take no input after the run");
            QVERIFY2(seen.loopAlive, "the window handles no events after the run");
            const pid_t unreaped = UnreapedChild(rig.ftp().pid());
            QVERIFY2(unreaped == 0, qPrintable(QString("a child left unreaped: %1 (%2)")
                                                   .arg(unreaped)
                                                   .arg(QString::fromStdString(CommandOf(unreaped)))));
        }
        if (row.fault == Fault::LongExtractionTypedAndClosed) {
            QVERIFY2(seen.typedDuringWait, "the fields took no input during the extraction");
        }
        if (test::ClosesInTransfer(row)) {
            QVERIFY2(seen.closedInTransfer, "the server never held the transfer still");
            QVERIFY2(rig.ftp().Paused(), "the server went on: the transfer was not held still to the end");
            QCOMPARE(seen.fieldAfterRun, QString("15"));   // the key came during the transfer: not handled
        }

        // What the run left on disk: SAVE_PATH, the server's files, the working directory.
        const std::string resultPath = (rig.savePath() / savedName).string();
        test::Findings findings;
        test::CheckWhatTheRunLeft(row, rig, {savedName, extractionStarted}, findings);
        QVERIFY2(findings.empty(), findings.text().c_str());

        // The programs started: rsh when the run reached the server stage, the spreadsheet on delivery.
        if (opens) QVERIFY2(test::AwaitFile(rig.record() / "spreadsheet", 20), "the spreadsheet program never ran");
        std::map<std::string, std::vector<std::string>> started;   // name -> argument lists
        std::vector<std::string> leaks = seen.leaks;
        for (const std::string& file : Listing(children)) {
            const std::string bytes = test::ReadBytes(children / file);
            if (Contains(bytes, password)) leaks.push_back(file);
            if (file.ends_with(".cmdline")) {
                std::vector<std::string> argv = SplitNul(bytes);
                // The stand-ins are scripts: /bin/sh, the script, then what the run passed.
                if (argv.size() >= 2) argv.erase(argv.begin(), argv.begin() + 2);
                std::string args;
                for (const auto& a : argv) args += a + '\n';
                started[file.substr(0, file.find('-'))].push_back(args);
            }
        }
        QCOMPARE(started.count("soffice") != 0, opens);
        if (row.status == std::string(kOldCsvRemains)) QVERIFY2(started.count("rsh") == 0, "rsh was started");
        if (opens) {
            QCOMPARE(started["soffice"],
                     std::vector<std::string>{"--calc\n" + CalcInfilterArgument(resultPath) + "\n" + resultPath + "\n"});
        }
        if (row.fault == Fault::ShellCharacters) {
            std::string words;
            for (const std::string& w : test::ShellCharactersRshWords()) words += w + '\n';
            QCOMPARE(started["rsh"], std::vector<std::string>{words});
        }

        // The password: in no process of the run, nothing on standard error, no file name.
        if (Contains(seen.stderrText, password)) leaks.push_back("standard error");
        for (const std::string& place : test::PasswordInFiles(rig.dir(), password)) leaks.push_back(place);
        std::set<std::string> where(leaks.begin(), leaks.end());
        QVERIFY2(where.empty(), qPrintable("the password in " + Show(where)));
    }

private:
    Observed Run(const FaultRow& row, ChainRig& rig, const std::string& path, const std::string& password, bool asNobody) {
        Observed seen;
        IniSettings = {};
        const pid_t self = getpid();
        const pid_t ftpServer = rig.ftp().pid();
        CapturedStderr capture(rig.dir() / "stderr");
        HangWatch hangWatch(row.name, capture.original());
        {
            test::ScopedPath scopedPath(path);
            test::ScopedWorkingDir cwd(rig.work());
            using std::chrono::seconds;
            // A transfer held still outlasts the hang limit unless the close ends it.
            const seconds limit = test::ClosesInTransfer(row) ? kHeldTransferLimit : seconds(1);
            frmMain window([] { return QDateTime(QDate(2024, 3, 5), QTime(8, 0, 0)); }, Platform::Default(),
                           {.reply = limit, .dataConnection = limit, .stall = limit});
            window.findChild<QLineEdit*>("txtHour_1")->setText("09");
            window.findChild<QLineEdit*>("txtMin_1")->setText("30");
            window.findChild<QLineEdit*>("txtSec_1")->setText("15");
            if (row.fault == Fault::CheckFails || row.fault == Fault::ClosedAtCheckMessage) {
                window.findChild<QLineEdit*>("txtYear_1")->setText("2025");
            }
            auto* button = window.findChild<QPushButton*>("btnExec");
            auto* label = window.findChild<QLabel*>("lblMsg");
            auto* cmdEnd = window.findChild<QPushButton*>("cmdEnd");
            window.show();

            // Looks at the window, its message boxes and every process below this one whenever the
            // run lets events through.
            QTimer watch;
            watch.setInterval(20);
            connect(&watch, &QTimer::timeout, [&] {
                if (seen.statuses.empty() || seen.statuses.back() != label->text()) {
                    seen.statuses.push_back(label->text());
                }
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    auto* box = qobject_cast<QMessageBox*>(w);
                    if (box == nullptr || !box->isVisible()) continue;
                    seen.messages.push_back(box->text());
                    if (row.fault == Fault::ClosedAtCheckMessage) window.close();
                    box->button(QMessageBox::Ok)->click();
                }
                for (const ProcInfo& p : DescendantsOf(self)) {
                    if (p.pid == ftpServer) continue;
                    const std::string proc = "/proc/" + std::to_string(p.pid);
                    for (const char* part : {"/cmdline", "/environ", "/comm"}) {
                        if (Contains(ReadProc(proc + part), password)) seen.leaks.push_back(proc + part);
                    }
                }
                if (row.fault == Fault::LongExtractionTypedAndClosed && !seen.typedDuringWait &&
                    fs::exists(rig.record() / "started")) {
                    auto* minute = window.findChild<QLineEdit*>("txtMin_0");
                    minute->selectAll();
                    QTest::keyClicks(minute, "45");
                    seen.typedDuringWait = minute->text() == "45";
                    cmdEnd->click();
                    test::WriteBytes(rig.record() / "go", "");
                }
            });

            // While the server holds the transfer still, another thread does what the operator
            // would: a key into a field, then the close; both wait in the queue for the window.
            std::atomic<bool> runOver{false};
            std::thread closeInTransfer;
            if (test::ClosesInTransfer(row)) {
                std::vector<std::pair<QObject*, QEvent*>> input{
                    {window.findChild<QLineEdit*>("txtSec_1"),
                     new QKeyEvent(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier)}};
                test::AppendCloseInput(window, row.param == test::kByCloseBox, input);
                closeInTransfer = std::thread([&rig, &runOver, &seen, input] {
                    while (!runOver && !rig.ftp().Paused()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    if (runOver) {
                        for (const auto& [target, event] : input) delete event;
                        return;
                    }
                    seen.closedInTransfer = true;
                    for (const auto& [target, event] : input) QCoreApplication::postEvent(target, event);
                });
            }

            const int eventPoint = row.fault == Fault::ClosedAtEventPoint ? std::atoi(row.param.c_str()) : 0;
            test::CloseAtEventPoint closer(&window, eventPoint);
            CloseAfterRemoteCommand closerAfterWait(&window, rig.record() / "children");
            QTimer::singleShot(0, [&] {
                if (eventPoint == 5) {
                    closerAfterWait.Arm();
                } else if (eventPoint != 0) {
                    closer.Arm();
                }
                watch.start();
                if (asNobody && seteuid(test::NobodyUid()) != 0) qFatal("cannot become nobody");
                button->click();
                if (asNobody && seteuid(0) != 0) std::abort();
                watch.stop();
                runOver = true;
                if (closeInTransfer.joinable()) closeInTransfer.join();
                seen.returned = true;
                seen.fieldAfterRun = window.findChild<QLineEdit*>("txtSec_1")->text();
                seen.enabledAfter = button->isEnabled();
                seen.status = label->text();
                seen.closed = window.isClosing();
                if (seen.closed) return;
                auto* second = window.findChild<QLineEdit*>("txtSec_0");
                second->selectAll();
                QTest::keyClicks(second, "7");
                seen.fieldTookInput = second->text() == "7";
                QTimer::singleShot(0, [&] {
                    seen.loopAlive = true;
                    window.close();
                });
            });
            const auto started = std::chrono::steady_clock::now();
            QApplication::exec();
            seen.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        }
        seen.stderrText = capture.Release();
        return seen;
    }

    // The rsh client of a run whose window closed during the wait ends after the run; in the program
    // the process ends too, here it would stay a zombie of the test.
    static void ReapEndedChildren() {
        for (const ProcInfo& p : Processes()) {
            if (p.parent != getpid() || p.state != 'Z') continue;
            if (ReadProc("/proc/" + std::to_string(p.pid) + "/comm") == "rsh\n") {
                int status = 0;
                waitpid(p.pid, &status, WNOHANG);
            }
        }
    }

    std::unique_ptr<test::RshService> rsh_;
    std::unique_ptr<test::TempDir> resolver_;
    bool privateMounts_ = false;
    std::string mountsSkip_;
};

}  // namespace quenbry

QTEST_MAIN(quenbry::FaultTable)
#include "test_fault_table.moc"
