// The Qt window's button in SSH mode against a real OpenSSH server on 127.0.0.1, with its host key
// unknown: the window's message box names the host and the key's fingerprint; OK adds the key and
// the run goes on to the CSV, Cancel stops it at the upload. The wait for the remote command runs in
// the window's own event loop. A close of the window while the server holds an SFTP transfer still
// ends the run at once.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/CloseInput.h"
#include "support/FaultRows.h"
#include "support/SshServer.h"
#include "support/TempDir.h"
#include "window_qt/frmMain.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;

class RecordedSpreadsheet final : public PlatformWrapper {
public:
    RecordedSpreadsheet() : PlatformWrapper(Platform::Default()) {}
    int opened = 0;
    bool OpenInSpreadsheet(const fs::path&) override {
        ++opened;
        return true;
    }
};

// Every limit of a run whose transfer the server holds still: only the close can end it sooner.
constexpr auto kHeldLimit = std::chrono::seconds(15);
// A close ends a held transfer within this, as it ends an FTP one.
constexpr double kCloseEndsWithin = 2.0;

const std::string kEarlierCsv = "the earlier run's CSV\r\n";

// Where the server holds the run still.
enum Held { AtLogin, InUpload, InDownload };

}  // namespace

class SshWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (geteuid() != 0) QSKIP("the private sshd needs root");
        server_ = std::make_unique<test::SshServer>();
    }
    void cleanupTestCase() { server_.reset(); }

    void unknownHost_data() {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("status");
        QTest::newRow("OK: the key is added and the CSV arrives") << true << QString();
        QTest::newRow("Cancel: the run stops at the upload, nothing added")
            << false << QStringLiteral(u"サーバ設定ファイルアップロード失敗");
    }

    void unknownHost() {
        QFETCH(bool, ok);
        QFETCH(QString, status);
        test::TempDir dir("ssh-window");
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        const fs::path work = dir / "work";
        const fs::path server = dir / "server";
        fs::create_directories(work / "keys");
        fs::create_directories(work / "csv");
        fs::create_directories(server);
        test::GiveTo(server, server_->uid(), server_->gid());
        fs::copy_file(server_->userKey(), work / "keys/id_ed25519");
        test::WriteBytes(work / "Quenbry.ini",
                         "[FTP_CONFIG]\nFTP_SERVER=127.0.0.1\nFTP_DIRECTORY=" + server.string() +
                             "\n[RSH_CONFIG]\nRSH_COMMAND=/usr/bin/python3 " +
                             (fs::path(QUENBRY_SOURCE_DIR) / "demo/extract.py").string() +
                             "\n[SAVE_DIRECTORY]\nSAVE_PATH=./csv\nSAVE_FILE=result.csv\n[LOG_DATA]\nLOG_PATH=.\n"
                             "LOG_FLG=0\n[QEB_CONFIG]\nQEB_COUNT=1\nQEB1=101\n[SSH_CONFIG]\nSSH_ENABLE=1\nSSH_PORT=" +
                             std::to_string(server_->port()) + "\nSSH_USER=" + test::SshServer::user() +
                             "\nSSH_KEY=keys/id_ed25519\nSSH_KNOWN_HOSTS=known_hosts\n");

        RecordedSpreadsheet platform;
        QString question;
        QString finalStatus;
        {
            test::ScopedWorkingDir cwd(work);
            frmMain window([] { return QDateTime(QDate(2024, 3, 5), QTime(8, 0, 0)); }, platform);
            window.show();
            QTimer answer;
            answer.setInterval(20);
            connect(&answer, &QTimer::timeout, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr) return;
                answer.stop();
                question = box->text();
                box->button(ok ? QMessageBox::Ok : QMessageBox::Cancel)->click();
            });
            answer.start();
            auto* button = window.findChild<QPushButton*>("btnExec");
            QTimer::singleShot(0, button, [button] { button->click(); });
            // The run is over when the button is on again.
            QTimer done;
            done.setInterval(20);
            QEventLoop loop;
            connect(&done, &QTimer::timeout, [&] {
                if (button->isEnabled() && !question.isEmpty()) loop.quit();
            });
            done.start();
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            loop.exec();
            finalStatus = window.findChild<QLabel*>("lblMsg")->text();
        }
        QVERIFY2(question.contains(QString::fromStdString(server_->Fingerprint())), qPrintable(question));
        QVERIFY(question.contains(QStringLiteral("127.0.0.1")));
        QCOMPARE(finalStatus, status);
        if (ok) {
            QCOMPARE(test::ReadBytes(work / "known_hosts"), server_->KnownHostsLine() + "\n");
            QCOMPARE(test::ReadBytes(work / "csv/result.csv"), test::ReadBytes(server / "result.csv"));
            QCOMPARE(platform.opened, 1);
        } else {
            QVERIFY(!fs::exists(work / "known_hosts"));
            QVERIFY(!fs::exists(server / "Quenbry.dat"));
            QCOMPARE(platform.opened, 0);
        }
    }

    // The server holds the run still: stopped (SIGSTOP) before the login, so that the connection is
    // made by the system and never answered; or the upload's target, or the CSV the extraction
    // leaves, is a FIFO that no one opens from the other end, so the SFTP server's open of it never
    // returns.
    void closedInTransfer_data() {
        QTest::addColumn<int>("held");
        QTest::addColumn<QString>("by");
        QTest::newRow("closed by the close box while the server never answers the login: ends at once, nothing stored")
            << int(AtLogin) << QString(test::kByCloseBox);
        QTest::newRow("closed by the close box during a held SFTP upload: ends at once, no remote command")
            << int(InUpload) << QString(test::kByCloseBox);
        QTest::newRow("closed by 終了 during a held SFTP upload: ends at once, no remote command")
            << int(InUpload) << QString(test::kByCmdEnd);
        QTest::newRow("closed by the close box during a held SFTP download: ends at once, no partial file")
            << int(InDownload) << QString(test::kByCloseBox);
        QTest::newRow("closed by 終了 during a held SFTP download: ends at once, no partial file")
            << int(InDownload) << QString(test::kByCmdEnd);
    }

    void closedInTransfer() {
        QFETCH(int, held);
        QFETCH(QString, by);
        const bool upload = held != InDownload;
        test::TempDir dir("ssh-close");
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        const fs::path work = dir / "work";
        const fs::path server = dir / "server";
        const fs::path record = dir / "record";
        for (const fs::path& d : {work / "keys", work / "csv", server, record}) fs::create_directories(d);
        test::WriteBytes(work / "csv/result.csv", kEarlierCsv);
        fs::copy_file(server_->userKey(), work / "keys/id_ed25519");
        fs::permissions(work / "keys/id_ed25519", fs::perms::owner_read | fs::perms::owner_write);
        test::WriteBytes(work / "known_hosts", server_->KnownHostsLine() + "\n");
        const fs::path data = fs::path(QUENBRY_SOURCE_DIR) / "tests/server_exchange/data";
        const fs::path target = server / "Quenbry.dat";
        if (held == InUpload) QVERIFY(::mkfifo(target.c_str(), 0666) == 0);
        test::GiveTo(server, server_->uid(), server_->gid());
        test::GiveTo(record, server_->uid(), server_->gid());
        // The upload's run would record the extraction's words; the download's leaves the FIFO.
        const std::string command = upload ? "/bin/sh " + (data / "extract_stub.sh").string() + " " +
                                                 (record / "x").string() + " 0"
                                           : "/bin/sh " + (data / "hold_csv.sh").string();
        test::WriteBytes(work / "Quenbry.ini",
                         "[FTP_CONFIG]\nFTP_SERVER=127.0.0.1\nFTP_DIRECTORY=" + server.string() +
                             "\n[RSH_CONFIG]\nRSH_COMMAND=" + command +
                             "\n[SAVE_DIRECTORY]\nSAVE_PATH=./csv\nSAVE_FILE=result.csv\n[LOG_DATA]\nLOG_PATH=.\n"
                             "LOG_FLG=0\n[QEB_CONFIG]\nQEB_COUNT=1\nQEB1=101\n[SSH_CONFIG]\nSSH_ENABLE=1\nSSH_PORT=" +
                             std::to_string(server_->port()) + "\nSSH_USER=" + test::SshServer::user() +
                             "\nSSH_KEY=keys/id_ed25519\nSSH_KNOWN_HOSTS=known_hosts\n");
        // Stopped, the server takes up no connection: one more than before is the run's. (The
        // check that it came up may have left one.)
        if (held == AtLogin) server_->Pause();
        const unsigned long before = server_->ConnectionsWaiting();
        const auto holding = [&] {
            return held == AtLogin ? server_->ConnectionsWaiting() > before : server_->WaitsOpeningFifo();
        };

        RecordedSpreadsheet platform;
        QString finalStatus;
        bool closing = false;
        bool returned = false;
        std::atomic<bool> closedInTransfer{false};
        double afterClose = -1;
        {
            test::ScopedWorkingDir cwd(work);
            frmMain window([] { return QDateTime(QDate(2024, 3, 5), QTime(8, 0, 0)); }, platform,
                           {.reply = kHeldLimit, .dataConnection = kHeldLimit, .stall = kHeldLimit});
            window.show();
            auto* button = window.findChild<QPushButton*>("btnExec");
            std::vector<std::pair<QObject*, QEvent*>> input;
            test::AppendCloseInput(window, by == test::kByCloseBox, input);
            std::atomic<bool> runOver{false};
            std::chrono::steady_clock::time_point closedAt;
            std::thread closer([&, input] {
                while (!runOver && !holding()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (runOver) {
                    for (const auto& [target, event] : input) delete event;
                    return;
                }
                closedAt = std::chrono::steady_clock::now();
                closedInTransfer = true;
                for (const auto& [target, event] : input) QCoreApplication::postEvent(target, event);
            });
            QEventLoop loop;
            QTimer::singleShot(0, &loop, [&] {
                button->click();
                const auto ended = std::chrono::steady_clock::now();
                runOver = true;
                closer.join();
                if (closedInTransfer) afterClose = std::chrono::duration<double>(ended - closedAt).count();
                returned = true;
                finalStatus = window.findChild<QLabel*>("lblMsg")->text();
                closing = window.isClosing();
                loop.quit();
            });
            loop.exec();
        }
        // The server goes on; an SFTP server still in its open is let go: both ends at once.
        if (held == AtLogin) server_->Resume();
        const int end = ::open((upload ? target : server / "result.csv").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (end >= 0) ::close(end);

        QVERIFY(returned);
        QVERIFY2(closedInTransfer, "the server never held the transfer still");
        qInfo("the run ended %.2f s after the close", afterClose);
        QVERIFY2(afterClose < kCloseEndsWithin, qPrintable(QString("the run ended %1 s after the close").arg(afterClose)));
        QVERIFY2(closing, qPrintable(finalStatus));
        QCOMPARE(QString::fromStdString(test::StageOfStatus(finalStatus.toStdString())),
                 QString(upload ? test::kUploading : test::kDownloading));
        QCOMPARE(QString::fromStdString(test::Show(test::RunFiles(work / "csv"))), QString("{result.csv}"));
        QCOMPARE(test::ReadBytes(work / "csv/result.csv"), kEarlierCsv);
        QCOMPARE(platform.opened, 0);
        if (upload) QVERIFY2(!fs::exists(record / "x.args"), "the remote command ran");
        if (held == AtLogin) QVERIFY2(!fs::exists(target), "the request was stored");
    }

private:
    std::unique_ptr<test::SshServer> server_;
};

}  // namespace quenbry

QTEST_MAIN(quenbry::SshWindow)
#include "test_ssh_window.moc"
