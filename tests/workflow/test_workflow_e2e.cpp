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

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "window_qt/frmMain.h"
#include "platform/posix/CalcImport.h"
#include "settings/FTPMain.h"
#include "support/ChainRig.h"
#include "support/FaultRows.h"
#include "support/RshService.h"
#include "support/TempDir.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;

// The extraction behaviours as plain ints, because the data table's column is int and run()
// converts each back with test::Extraction(extraction).
constexpr int Writes = int(test::Extraction::Writes);
constexpr int Fails = int(test::Extraction::Fails);
constexpr int WaitsForGo = int(test::Extraction::WaitsForGo);
// The value lies outside 1..5, so it never arms the event-point closer; run() starts the wait
// watcher instead.
constexpr int DuringTheWait = 6;   // closing: 1..5 an event point, 6 the wait, 0 never

// Writes a request file with fixed start and end times when built and removes it when destroyed.
// Copying is deleted so that only one object ever removes the file.
class StaleRequest {
public:
    explicit StaleRequest(fs::path file) : file_(std::move(file)) {
        test::WriteBytes(file_, "START_DATETIME\t20200101000000\r\nEND_DATETIME\t20200101000001\r\n");
    }
    ~StaleRequest() {
        std::error_code ec;
        // The error_code overload keeps a missing file or a failed removal from throwing out of
        // the destructor.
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
    // If the rsh service reports a reason to skip, the whole suite is skipped. Otherwise the
    // service must be running, and its failure text becomes the message.
    void initTestCase() {
        rsh_ = std::make_unique<test::RshService>();
        if (!rsh_->skipReason().empty()) QSKIP(rsh_->skipReason().c_str());
        QVERIFY2(rsh_->running(), rsh_->failure().c_str());
    }
    void cleanupTestCase() { rsh_.reset(); }
    // After a failed test, prints the service's log so a maintainer can see which remote commands
    // it did or did not receive.
    void cleanup() {
        if (QTest::currentTestFailed() && rsh_) qWarning("rsh service so far:\n%s", rsh_->log().c_str());
    }

    // Each row gives the closing point, the extraction behaviour and the stage the status line
    // shows after the loop ends. An empty stage means a cleared line. Five flags follow for the
    // chain's steps in order: settings loaded, request written locally, uploaded, extracted,
    // downloaded. In each row, once one flag is false, every later flag is false too.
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
        // This row uses the extraction that blocks until a "go" file appears, so the window can be
        // closed while the run is still waiting.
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

        // Each run gets its own rig with a fresh server folder, record folder and save path, so no
        // row sees another row's files.
        test::ChainRig rig({.extraction = test::Extraction(extraction)});
        const fs::path serverDir = rig.serverFolder();
        const fs::path record = rig.record();
        const fs::path savePath = rig.savePath();
        const std::string& Request = test::ChainRig::Request();
        const std::string Csv = rig.Csv();
        rig.WriteIni(rig.Settings().IniText());
        const test::ScopedPath path(rig.SearchPath());
        // Settings are cleared so that "loaded" reflects this run alone: an empty FTP_SERVER
        // afterwards means the settings were never read.
        IniSettings = {};
        // A request left in the program's own folder by an earlier run must never be the one sent.
        const StaleRequest stale(fs::path(QCoreApplication::applicationDirPath().toStdString()) / "Quenbry.dat");
        bool enabledAfter = true;
        bool enabledDuringWait = true;
        QString statusDuringWait;
        {
            test::ScopedWorkingDir cwd(rig.work());
            // The window gets a fixed clock, so the request it builds matches Request on every
            // run.
            frmMain window([] { return QDateTime(QDate(2024, 3, 5), QTime(8, 0, 0)); });
            window.findChild<QLineEdit*>("txtHour_1")->setText("09");
            window.findChild<QLineEdit*>("txtMin_1")->setText("30");
            window.findChild<QLineEdit*>("txtSec_1")->setText("15");
            auto* button = window.findChild<QPushButton*>("btnExec");
            auto* label = window.findChild<QLabel*>("lblMsg");
            window.show();

            // The closer is armed only for points 1..5; when closing is 0 or 6 it never fires.
            test::CloseAtEventPoint closer(&window, closing);
            // Every 20 ms the watcher looks for the extraction's "started" marker. Once it
            // appears, the watcher records the button state and the label, clicks again to check
            // that no second run starts, closes the window, and writes "go" to release the
            // extraction.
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
            // A zero-delay shot runs the click only after exec has started, so the run goes
            // through the application's own event loop. The button state is read as soon as click
            // returns.
            QTimer::singleShot(0, [&] {
                if (closing >= 1 && closing <= 5) closer.Arm();
                if (closing == DuringTheWait) waitWatch.start();
                button->click();
                enabledAfter = button->isEnabled();
                // The window is closed only if closing has not already begun, so the loop still
                // ends and exec returns.
                if (!window.isClosing()) window.close();
            });
            QApplication::exec();
            // Only the stage part of the label is compared; StageOfStatus drops any elapsed time
            // after it.
            QCOMPARE(QString::fromStdString(test::StageOfStatus(label->text().toStdString())), status);
        }
        // In rows where the extraction ran, the test waits for its "done" marker before checking
        // files, so the command's last writes are in place.
        if (extracted) QVERIFY2(test::AwaitFile(record / "done", 40), "the extraction command never ended");

        // The button is enabled again only after an uninterrupted run, and that includes the
        // failed-extraction row.
        QCOMPARE(enabledAfter, closing == 0);
        QCOMPARE(!IniSettings.FTP_SERVER.empty(), loaded);
        // For each step that should not have happened, the file's contents are expected to be
        // empty.
        QCOMPARE(test::ReadBytes(rig.work() / "Quenbry.dat"), written ? Request : std::string());
        QCOMPARE(test::ReadBytes(serverDir / "Quenbry.dat"), uploaded ? Request : std::string());
        if (extracted) {
            // The command must receive the output name, the remote folder and the request name,
            // one per line. "absent" records that no earlier CSV existed when it started.
            QCOMPARE(test::ReadBytes(record / "args"), std::string("result.csv\n/data\nQuenbry.dat\n"));
            QCOMPARE(test::ReadBytes(record / "old-csv"), std::string("absent\n"));
        } else {
            QVERIFY(!fs::exists(record / "args"));
        }
        QCOMPARE(test::ReadBytes(savePath / "result.csv"), downloaded ? Csv : std::string());
        if (downloaded) {
            QVERIFY2(test::AwaitFile(record / "spreadsheet", 10), "the spreadsheet program never ran");
            QTRY_COMPARE(test::ReadBytes(record / "spreadsheet"),
                         "--calc\n" + CalcInfilterArgument(savePath / "result.csv") + "\n" +
                             (savePath / "result.csv").string() + "\nEND\n");
        } else {
            QVERIFY(!fs::exists(record / "spreadsheet"));
        }
        // In the during-wait row, the button must have been disabled while the run waited, and the
        // label then must have shown the same stage as afterwards.
        if (closing == DuringTheWait) {
            QVERIFY(!enabledDuringWait);
            QCOMPARE(QString::fromStdString(test::StageOfStatus(statusDuringWait.toStdString())), status);
        }
    }

    // While the extraction runs, the status line counts its time each second; the run then goes on.
    void wait_shows_its_time_on_the_status_line() {
        test::ChainRig rig({.extraction = test::Extraction::WaitsForGo});
        const fs::path record = rig.record();
        rig.WriteIni(rig.Settings().IniText());
        const test::ScopedPath path(rig.SearchPath());
        IniSettings = {};
        const QString stage = QStringLiteral(u"サーバ処理実行中．．．");
        const QString twoSeconds = stage + QStringLiteral(u"　2秒");
        QStringList seen;
        {
            test::ScopedWorkingDir cwd(rig.work());
            frmMain window([] { return QDateTime(QDate(2024, 3, 5), QTime(8, 0, 0)); });
            window.findChild<QLineEdit*>("txtHour_1")->setText("09");
            auto* button = window.findChild<QPushButton*>("btnExec");
            auto* label = window.findChild<QLabel*>("lblMsg");
            window.show();
            // The watcher records each new label text that starts with the stage. Once the label
            // reads two seconds, it stops and writes "go" so the extraction can finish.
            QTimer watch;
            watch.setInterval(20);
            connect(&watch, &QTimer::timeout, [&] {
                if (!label->text().startsWith(stage)) return;
                if (seen.isEmpty() || seen.back() != label->text()) seen << label->text();
                if (label->text() != twoSeconds) return;
                watch.stop();
                test::WriteBytes(record / "go", "");
            });
            QTimer::singleShot(0, [&] {
                watch.start();
                button->click();
                window.close();
            });
            QApplication::exec();
            // After the run the status line is cleared.
            QCOMPARE(label->text(), QString());
        }
        QVERIFY2(test::AwaitFile(record / "done", 40), "the extraction command never ended");
        // Seen while the extraction ran: the step's text, then the time after it, second by second.
        const qsizetype one = seen.indexOf(stage + QStringLiteral(u"　1秒"));
        QVERIFY2(one >= 0, qPrintable(seen.join(u'|')));
        QCOMPARE(seen.mid(one), QStringList({stage + QStringLiteral(u"　1秒"), twoSeconds}));
        for (const QString& text : seen) QVERIFY2(text.startsWith(stage), qPrintable(text));
    }

private:
    // A single rsh service is shared by every test in the suite; it is created in initTestCase and
    // released in cleanupTestCase.
    std::unique_ptr<test::RshService> rsh_;
};

}  // namespace quenbry

// QTEST_MAIN creates the QApplication that run() and the wait test need for QApplication::exec.
QTEST_MAIN(quenbry::WorkflowEndToEnd)
#include "test_workflow_e2e.moc"
