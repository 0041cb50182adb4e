// What the window shows on a real X server while the upload and the download block its event
// loop: the whole chain from the button against a real FTP server that holds each transfer still
// at a known byte, the real rsh service, and pictures of the window taken from outside the
// program (ImageMagick's import reads the X server's own pixels) while the transfer is held.
// The status line in each picture must match the same window showing the expected text at rest;
// before the status line was painted at once, it still showed the previous stage there.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "workflow/TransferProgress.h"
#include "window_qt/frmMain.h"
#include "platform/Platform.h"
#include "settings/FTPMain.h"
#include "support/ChainRig.h"
#include "support/RshService.h"
#include "support/TempDir.h"

extern char** environ;

namespace quenbry {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const QString kUploading = QStringLiteral(u"サーバ設定ファイルアップロード中．．．");
const QString kWriting = QStringLiteral(u"サーバ設定ファイル作成中．．．");
const QString kDownloading = QStringLiteral(u"ＣＳＶファイルダウンロード中．．．");
const QString kProcessing = QStringLiteral(u"サーバ処理実行中．．．");

// The download is held after 1.5 MB of a CSV of about 3 MB.
constexpr std::size_t kCsvRows = 60'000;
constexpr std::size_t kHeldAt = 1'572'864;
constexpr auto kLimit = std::chrono::seconds(60);
// Longer than the progress line's first quarter second, counted from the moment the hold is seen.
constexpr auto kSettle = std::chrono::milliseconds(400);

// The real platform, counting the progress reports that have come back from the window.
class CountingPlatform : public PlatformWrapper {
public:
    using PlatformWrapper::PlatformWrapper;
    FtpResult FtpStore(const FtpLogin& login, const FtpStoreJob& job) override {
        FtpStoreJob counted = job;
        counted.progress = Counted(job.progress);
        return PlatformWrapper::FtpStore(login, counted);
    }
    FtpResult FtpRetrieve(const FtpLogin& login, const FtpRetrieveJob& job) override {
        FtpRetrieveJob counted = job;
        counted.progress = Counted(job.progress);
        return PlatformWrapper::FtpRetrieve(login, counted);
    }
    // Counts from here on the reports handed back at `since` or later.
    void Mark(Clock::time_point since) {
        sinceCount_ = 0;
        mark_ = since.time_since_epoch().count();
    }
    int ReportsSinceMark() const { return sinceCount_.load(); }

private:
    FtpProgress Counted(const FtpProgress& progress) {
        return [this, progress](std::uint64_t done, std::uint64_t total) {
            progress(done, total);
            if (Clock::now().time_since_epoch().count() >= mark_.load()) ++sinceCount_;
        };
    }
    std::atomic<Clock::rep> mark_{std::numeric_limits<Clock::rep>::max()};
    std::atomic<int> sinceCount_{0};
};

// The X server's pixels of one window, through ImageMagick; false when import failed.
bool Capture(WId window, const fs::path& file) {
    const std::string id = std::to_string(static_cast<unsigned long>(window));
    const std::string target = "png:" + file.string();
    const char* argv[] = {"import", "-silent", "-window", id.c_str(), target.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "import", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(file);
}

bool Await(const std::function<bool()>& done, Clock::time_point deadline) {
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

QImage Region(const fs::path& file, const QRect& rect) {
    return QImage(QString::fromStdString(file.string())).copy(rect).convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class StatusPainting : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a real X server; test_status_painting_x11 runs this under Xvfb");
        if (std::system("command -v import >/dev/null 2>&1") != 0)
            QSKIP("ImageMagick's import is not installed (scripts/install-deps.sh test)");
        rsh_ = std::make_unique<test::RshService>();
        if (!rsh_->skipReason().empty()) QSKIP(rsh_->skipReason().c_str());
        QVERIFY2(rsh_->running(), rsh_->failure().c_str());
    }
    void cleanupTestCase() { rsh_.reset(); }

    void stageTextsShowWhileTransfersBlock() {
        test::ChainOptions options;
        options.csvRows = kCsvRows;
        options.ftp.pauseStoreAfterBytes = 0;
        options.ftp.pauseRetrieveAfterBytes = kHeldAt;
        test::ChainRig rig(options);
        test::FtpServer& server = rig.ftp();
        rig.WriteIni(rig.Settings().IniText());
        const test::ScopedPath path(rig.SearchPath());
        IniSettings = {};
        const fs::path pictures = fs::path(std::getenv("QUENBRY_BINARY_DIR")) / "pictures";
        fs::create_directories(pictures);
        const fs::path upload = pictures / "status-upload.png";
        const fs::path download = pictures / "status-download.png";
        fs::remove(upload);
        fs::remove(download);

        CountingPlatform platform(Platform::Default());
        test::ScopedWorkingDir cwd(rig.work());
        frmMain window([] { return QDateTime(QDate(2024, 3, 5), QTime(8, 0, 0)); }, platform);
        window.findChild<QLineEdit*>("txtHour_1")->setText("09");
        window.findChild<QLineEdit*>("txtMin_1")->setText("30");
        window.findChild<QLineEdit*>("txtSec_1")->setText("15");
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(200);
        const WId id = window.winId();
        auto* label = window.findChild<QLabel*>("lblMsg");
        auto* button = window.findChild<QPushButton*>("btnExec");
        const QRect status = label->geometry();

        // From outside the event loop, which the transfers block: wait for each hold, let the
        // progress line have its turn, take the picture, let the server go on.
        std::atomic<int> pictures_taken{0};
        std::string failure;
        std::thread photographer([&] {
            const auto deadline = Clock::now() + kLimit;
            for (const fs::path& picture : {upload, download}) {
                if (!Await([&] { return server.Paused(); }, deadline)) {
                    failure = "the server never held the transfer for " + picture.filename().string();
                    break;
                }
                const auto settled = Clock::now() + kSettle;
                platform.Mark(settled);
                std::this_thread::sleep_until(settled);
                if (!Await([&] { return platform.ReportsSinceMark() >= 2; }, deadline)) {
                    failure = "no progress reports while held for " + picture.filename().string();
                }
                if (failure.empty() && !Capture(id, picture)) failure = "import failed for " + picture.string();
                if (failure.empty()) ++pictures_taken;
                server.Resume();
                if (!failure.empty()) break;
                Await([&] { return !server.Paused(); }, deadline);
            }
            // Whatever happened, the run must not stay held.
            server.Resume();
        });
        bool enabledAfter = false;
        QTimer::singleShot(0, [&] {
            button->click();
            enabledAfter = button->isEnabled();
            QCoreApplication::exit(0);
        });
        QApplication::exec();
        photographer.join();
        QVERIFY2(failure.empty(), failure.c_str());
        QCOMPARE(pictures_taken.load(), 2);
        QVERIFY(enabledAfter);
        QCOMPARE(label->text(), QString());   // the run delivered and cleared the status line
        QCOMPARE(test::ReadBytes(rig.savePath() / "result.csv"), rig.Csv());

        // The same window at rest, showing each text in turn: the held pictures must match the
        // expected text and not the stage before it.
        const auto atRest = [&](const QString& text, const char* name) {
            window.SetStatus(text);
            QTest::qWait(100);   // at rest: the event loop paints whatever is pending
            const fs::path file = pictures / name;
            if (!Capture(id, file)) return QImage();
            return Region(file, status);
        };
        const std::string request = test::ChainRig::Request();
        const QString uploadText =
            kUploading + QString::fromStdString("　" + FormatTransferProgress(request.size(), request.size()));
        const QString downloadText = kDownloading + QString::fromStdString("　" + FormatTransferProgress(kHeldAt, 0));
        const QImage heldUpload = Region(upload, status);
        const QImage heldDownload = Region(download, status);
        const QImage expectUpload = atRest(uploadText, "rest-upload.png");
        const QImage expectDownload = atRest(downloadText, "rest-download.png");
        const QImage staleUpload = atRest(kWriting, "rest-writing.png");
        const QImage staleDownload = atRest(kProcessing, "rest-processing.png");
        for (const QImage* image : {&heldUpload, &heldDownload, &expectUpload, &expectDownload, &staleUpload, &staleDownload})
            QVERIFY(!image->isNull());
        QVERIFY2(expectUpload != staleUpload && expectDownload != staleDownload, "the texts look alike");
        QVERIFY2(heldUpload == expectUpload, qPrintable("during the upload the status line did not show " + uploadText));
        QVERIFY2(heldDownload == expectDownload,
                 qPrintable("during the download the status line did not show " + downloadText));
        window.close();
    }

private:
    std::unique_ptr<test::RshService> rsh_;
};

}  // namespace quenbry

QTEST_MAIN(quenbry::StatusPainting)
#include "test_status_painting.moc"
