// The whole chain from the real window's button: a real FTP server and a real rsh service on
// 127.0.0.1, a stand-in extraction command on the "server" and a stand-in spreadsheet program on
// PATH that both record what they were given. Each run goes through the application's own event
// loop, as in the program, so that closing the window ends that loop as it does there.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "main_window/frmMain.h"
#include "settings/FTPMain.h"
#include "support/FtpServer.h"
#include "support/RshService.h"
#include "support/TempDir.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;

enum Extraction { Writes, Fails, WaitsForGo };
constexpr int DuringTheWait = 6;   // closing: 1..5 an event point, 6 the wait, 0 never

const std::string Request =
    "START_DATETIME\t20240305080000\r\nEND_DATETIME\t20240305093015\r\nQEB\t101\r\nQEB\t205\r\n";
const std::string Csv = "Time,CH101,CH205\r\n2024/03/05 08:00:00,34.10,28.70\r\n";

// The extraction command as rsh runs it: the FTP root, then SAVE_FILE, FTP_DIRECTORY, the request.
std::string ExtractionScript(const fs::path& record, Extraction mode) {
    std::string s = "#!/bin/sh\nroot=\"$1\"; shift\nrec='" + record.string() + "'\n" +
                    "printf '%s\\n' \"$@\" > \"$rec/args\"\n"
                    "dir=\"$root$2\"\n"
                    "if [ -e \"$dir/$1\" ]; then echo present; else echo absent; fi > \"$rec/old-csv\"\n";
    if (mode == Fails) return s + ": > \"$rec/done\"\nexit 1\n";
    if (mode == WaitsForGo) {
        s += ": > \"$rec/started\"\nn=0\n"
             "while [ ! -e \"$rec/go\" ] && [ $n -lt 300 ]; do sleep 0.1; n=$((n+1)); done\n";
    }
    return s + "printf 'Time,CH101,CH205\\r\\n2024/03/05 08:00:00,34.10,28.70\\r\\n' > \"$dir/$1\"\n: > \"$rec/done\"\n";
}

std::string SpreadsheetScript(const fs::path& record) {
    return "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; printf 'END\\n'; } > '" + record.string() +
           "'\n";
}

bool AwaitFile(const fs::path& file, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (fs::exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void WriteExecutable(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    test::WriteBytes(file, text);
    fs::permissions(file, fs::perms(0755));
}

// Closes the window while the run handles its events for the n-th time: a posted event passes
// itself on once per pass over the posted events, and each event point is one such pass.
class CloseAtEventPoint : public QObject {
public:
    CloseAtEventPoint(QWidget* window, int n) : window_(window), remaining_(n) {}
    void Arm() { QCoreApplication::postEvent(this, new QEvent(Type)); }

protected:
    bool event(QEvent* e) override {
        if (e->type() != Type) return QObject::event(e);
        if (--remaining_ == 0) window_->close();
        else Arm();
        return true;
    }

private:
    static constexpr QEvent::Type Type = static_cast<QEvent::Type>(QEvent::User + 17);
    QWidget* window_;
    int remaining_;
};

class StaleRequest {
public:
    explicit StaleRequest(fs::path file) : file_(std::move(file)) {
        test::WriteBytes(file_, "START_DATETIME\t20200101000000\r\nEND_DATETIME\t20200101000001\r\n");
    }
    ~StaleRequest() {
        std::error_code ec;
        fs::remove(file_, ec);
    }
    StaleRequest(const StaleRequest&) = delete;
    StaleRequest& operator=(const StaleRequest&) = delete;

private:
    fs::path file_;
};

}  // namespace

class WorkflowEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        rsh_ = std::make_unique<test::RshService>();
        if (!rsh_->skipReason().empty()) QSKIP(rsh_->skipReason().c_str());
        QVERIFY2(rsh_->running(), rsh_->failure().c_str());
    }
    void cleanupTestCase() { rsh_.reset(); }
    void cleanup() {
        if (QTest::currentTestFailed() && rsh_) qWarning("rsh service so far:\n%s", rsh_->log().c_str());
    }

    void run_data() {
        QTest::addColumn<int>("closing");
        QTest::addColumn<int>("extraction");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("written");
        QTest::addColumn<bool>("uploaded");
        QTest::addColumn<bool>("extracted");
        QTest::addColumn<bool>("downloaded");

        QTest::newRow("success: request on the server, arguments, CSV in SAVE_PATH, opened")
            << 0 << int(Writes) << QString() << true << true << true << true << true;
        QTest::newRow("failed extraction: the old CSV is gone, the download fails, nothing opens")
            << 0 << int(Fails) << QStringLiteral(u"ＣＳＶファイルダウンロード失敗") << true << true << true << true
            << false;
        QTest::newRow("closed at event point 1: no settings loaded")
            << 1 << int(Writes) << QString() << false << false << false << false << false;
        QTest::newRow("closed at event point 2: no request written")
            << 2 << int(Writes) << QStringLiteral(u"INIファイル読み込み中．．．") << true << false << false << false
            << false;
        QTest::newRow("closed at event point 3: nothing uploaded")
            << 3 << int(Writes) << QStringLiteral(u"サーバ設定ファイル作成中．．．") << true << true << false << false
            << false;
        QTest::newRow("closed at event point 4: no remote command")
            << 4 << int(Writes) << QStringLiteral(u"サーバ設定ファイルアップロード中．．．") << true << true << true
            << false << false;
        QTest::newRow("closed during the wait: no download")
            << DuringTheWait << int(WaitsForGo) << QStringLiteral(u"サーバ処理実行中．．．") << true << true << true
            << true << false;
        QTest::newRow("closed at event point 5: no download")
            << 5 << int(Writes) << QStringLiteral(u"サーバ処理実行中．．．") << true << true << true << true << false;
    }

    void run() {
        QFETCH(int, closing);
        QFETCH(int, extraction);
        QFETCH(QString, status);
        QFETCH(bool, loaded);
        QFETCH(bool, written);
        QFETCH(bool, uploaded);
        QFETCH(bool, extracted);
        QFETCH(bool, downloaded);

        test::TempDir dir("workflow-e2e");
        const fs::path ftpRoot = dir / "ftp";
        const fs::path serverDir = ftpRoot / "data";
        const fs::path record = dir / "record";
        const fs::path savePath = dir / "my csv";
        fs::create_directories(serverDir);
        fs::create_directories(record);
        fs::create_directories(savePath);
        fs::create_directories(dir / "work");
        test::WriteBytes(serverDir / "result.csv", "an older run's CSV\r\n");
        WriteExecutable(dir / "server/extract", ExtractionScript(record, Extraction(extraction)));
        WriteExecutable(dir / "office/soffice", SpreadsheetScript(record / "spreadsheet"));

        // The server stores what comes over the wire as it is, so the bytes of the upload show.
        test::FtpServer ftp({.root = ftpRoot, .user = "op", .password = "secret", .asciiConvert = false});
        test::WriteBytes(dir / "work/Quenbry.ini",
                         "[FTP_CONFIG]\r\nFTP_SERVER=127.0.0.1\r\nFTP_PORT=" + std::to_string(ftp.port()) +
                             "\r\nFTP_USER=op\r\nFTP_PASSWORD=secret\r\nFTP_DIRECTORY=/data\r\n"
                             "[RSH_CONFIG]\r\nRSH_COMMAND=" + (dir / "server/extract").string() + " " +
                             ftpRoot.string() + "\r\n[SAVE_DIRECTORY]\r\nSAVE_PATH=" + savePath.string() +
                             "\r\nSAVE_FILE=result.csv\r\n[LOG_DATA]\r\nLOG_PATH=/tmp\r\nLOG_FLG=0\r\n"
                             "[QEB_CONFIG]\r\nQEB_COUNT=1\r\nQEB1=101\r\nQEB2=205\r\n");

        const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", ((dir / "office").string() + ":" + oldPath).c_str(), 1);
        IniSettings = {};
        // A request left in the program's own folder by an earlier run must never be the one sent.
        const StaleRequest stale(fs::path(QCoreApplication::applicationDirPath().toStdString()) / "Quenbry.dat");
        bool enabledAfter = true;
        bool enabledDuringWait = true;
        QString statusDuringWait;
        {
            test::ScopedWorkingDir cwd(dir / "work");
            frmMain window([] { return QDateTime(QDate(2024, 3, 5), QTime(8, 0, 0)); });
            window.findChild<QLineEdit*>("txtHour_1")->setText("09");
            window.findChild<QLineEdit*>("txtMin_1")->setText("30");
            window.findChild<QLineEdit*>("txtSec_1")->setText("15");
            auto* button = window.findChild<QPushButton*>("btnExec");
            auto* label = window.findChild<QLabel*>("lblMsg");
            window.show();

            CloseAtEventPoint closer(&window, closing);
            QTimer waitWatch;
            waitWatch.setInterval(20);
            connect(&waitWatch, &QTimer::timeout, [&] {
                if (!fs::exists(record / "started")) return;
                waitWatch.stop();
                enabledDuringWait = button->isEnabled();
                statusDuringWait = label->text();
                QTest::mouseClick(button, Qt::LeftButton);   // a second run must not start
                window.close();
                test::WriteBytes(record / "go", "");
            });
            QTimer::singleShot(0, [&] {
                if (closing >= 1 && closing <= 5) closer.Arm();
                if (closing == DuringTheWait) waitWatch.start();
                button->click();
                enabledAfter = button->isEnabled();
                if (!window.isClosing()) window.close();
            });
            QApplication::exec();
            QCOMPARE(label->text(), status);
        }
        setenv("PATH", oldPath.c_str(), 1);
        if (extracted) QVERIFY2(AwaitFile(record / "done", 40), "the extraction command never ended");

        QCOMPARE(enabledAfter, closing == 0);
        QCOMPARE(!IniSettings.FTP_SERVER.empty(), loaded);
        QCOMPARE(test::ReadBytes(dir / "work/Quenbry.dat"), written ? Request : std::string());
        QCOMPARE(test::ReadBytes(serverDir / "Quenbry.dat"), uploaded ? Request : std::string());
        if (extracted) {
            QCOMPARE(test::ReadBytes(record / "args"), std::string("result.csv\n/data\nQuenbry.dat\n"));
            QCOMPARE(test::ReadBytes(record / "old-csv"), std::string("absent\n"));
        } else {
            QVERIFY(!fs::exists(record / "args"));
        }
        QCOMPARE(test::ReadBytes(savePath / "result.csv"), downloaded ? Csv : std::string());
        if (downloaded) {
            QVERIFY2(AwaitFile(record / "spreadsheet", 10), "the spreadsheet program never ran");
            QTRY_COMPARE(test::ReadBytes(record / "spreadsheet"),
                         "--calc\n" + (savePath / "result.csv").string() + "\nEND\n");
        } else {
            QVERIFY(!fs::exists(record / "spreadsheet"));
        }
        if (closing == DuringTheWait) {
            QVERIFY(!enabledDuringWait);
            QCOMPARE(statusDuringWait, status);
        }
    }

private:
    std::unique_ptr<test::RshService> rsh_;
};

}  // namespace quenbry

QTEST_MAIN(quenbry::WorkflowEndToEnd)
#include "test_workflow_e2e.moc"
