// The Qt window's button in SSH mode against a real OpenSSH server on 127.0.0.1, with its host key
// unknown: the window's message box names the host and the key's fingerprint; OK adds the key and
// the run goes on to the CSV, Cancel stops it at the upload. The wait for the remote command runs in
// the window's own event loop.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <memory>
#include <string>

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

private:
    std::unique_ptr<test::SshServer> server_;
};

}  // namespace quenbry

QTEST_MAIN(quenbry::SshWindow)
#include "test_ssh_window.moc"
