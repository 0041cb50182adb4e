#pragma once
// The sequence that the button runs, over small interfaces to the window and to the stages.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "fields/DateTimeFields.h"
#include "workflow/TransferProgress.h"
#include "platform/Platform.h"
#include "server_exchange/FtpTransfer.h"   // UploadResult, DownloadResult
#include "settings/FTPMain.h"

namespace quenbry {

// What a run needs of the window. Texts are UTF-8. Its EventWait side keeps the window alive
// while the remote command runs.
class WorkflowWindow : public EventWait {
public:
    virtual void SetExecEnabled(bool enabled) = 0;
    // Replaces the whole status line and paints it at once, handling no events: the stage that
    // follows may block the window for long.
    virtual void SetStatus(const std::string& text) = 0;
    // The same for the progress of a running transfer, called a few times a second from inside it.
    virtual void ShowProgress(const std::string& statusText) = 0;
    // Handles the window's pending events; true when the window is closing afterwards.
    virtual bool ProcessEvents() = 0;
    // Whether the window is closing, without handling any event (asked after the wait).
    virtual bool Closing() = 0;
    // Asked often from inside a transfer: handles a request to close the window (its close box,
    // 「終了」) and no other event, and says whether the window is closing. A window that cannot
    // see a close while a transfer blocks answers Closing().
    virtual bool CloseRequested() { return Closing(); }
    virtual std::int16_t CheckDateTime() = 0;   // 0 all passed; otherwise it has shown its message
    virtual DateTimeTexts FieldTexts() = 0;      // the twelve fields as they stand now
    // A modal box in the check's style (no icon, the window's title) with text and OK.
    virtual void ShowMessage(const std::string& text) = 0;
    // The same with OK and Cancel: true for OK; false for Cancel, the box's close or a closing window.
    virtual bool Confirm(const std::string& text) = 0;
};

// The stages a run calls. Results are 0 success, negative failure, unless stated.
class WorkflowStages {
public:
    virtual ~WorkflowStages() = default;
    // Loads the settings file; settings receives the record as the load left it.
    virtual std::int16_t LoadSettings(IniSettingsRecord& settings) = 0;
    // Writes the request file from the date-time fields.
    virtual std::int16_t MakeRequestFile(const DateTimeTexts& fields) = 0;
    // The login comes from settings; the names are the workflow's. progress hears how far the
    // transfer has come, on the calling thread, while it runs.
    virtual UploadResult Upload(const IniSettingsRecord& settings, const std::string& localFolder,
                                const std::string& localFile, const std::string& remoteFolder,
                                const std::string& remoteFile, const std::string& deleteAfter,
                                const FtpProgress& progress) = 0;
    // Starts the extraction command through rsh; its process id, negative when it did not start.
    virtual std::int32_t StartRemoteCommand(const IniSettingsRecord& settings) = 0;
    // Returns when pid has ended or the window is closing; the window handles its events meanwhile.
    // pid's exit status where it is known (Platform::WaitForExit), else nullopt.
    virtual std::optional<int> WaitForExit(std::int32_t pid, EventWait& window) = 0;
    // After the wait: false when the remote command is known to have failed (rsh cannot tell).
    virtual bool RemoteCommandSucceeded() { return true; }
    virtual DownloadResult Download(const IniSettingsRecord& settings, const std::string& remoteFolder,
                                  const std::string& remoteFile, const std::string& localFolder,
                                  const std::string& localFile, const FtpProgress& progress) = 0;
    virtual std::int16_t OpenWithExcel(const std::filesystem::path& csv) = 0;   // -1 started, 0 not; unused
    // From now on the transfers ask `stop` often and end at once when it says so.
    virtual void StopTransfersWhen(FtpStop stop) { (void)stop; }
    // Takes this run's lock on folder, held as long as the stages object: false only when another
    // run holds it. A folder where no lock can be made counts as locked (the stages that use it
    // fail on their own).
    virtual bool LockFolder(const std::filesystem::path& folder) = 0;
};

// Forwards every call to other stages; a wrapper overrides only what it changes, and none of the
// calls it leaves alone (StopTransfersWhen included) is lost on the way.
class WorkflowStagesWrapper : public WorkflowStages {
public:
    explicit WorkflowStagesWrapper(WorkflowStages& target) : target_(target) {}
    std::int16_t LoadSettings(IniSettingsRecord& settings) override { return target_.LoadSettings(settings); }
    std::int16_t MakeRequestFile(const DateTimeTexts& fields) override { return target_.MakeRequestFile(fields); }
    UploadResult Upload(const IniSettingsRecord& settings, const std::string& localFolder, const std::string& localFile,
                        const std::string& remoteFolder, const std::string& remoteFile, const std::string& deleteAfter,
                        const FtpProgress& progress) override {
        return target_.Upload(settings, localFolder, localFile, remoteFolder, remoteFile, deleteAfter, progress);
    }
    std::int32_t StartRemoteCommand(const IniSettingsRecord& settings) override {
        return target_.StartRemoteCommand(settings);
    }
    std::optional<int> WaitForExit(std::int32_t pid, EventWait& window) override {
        return target_.WaitForExit(pid, window);
    }
    bool RemoteCommandSucceeded() override { return target_.RemoteCommandSucceeded(); }
    DownloadResult Download(const IniSettingsRecord& settings, const std::string& remoteFolder,
                            const std::string& remoteFile, const std::string& localFolder, const std::string& localFile,
                            const FtpProgress& progress) override {
        return target_.Download(settings, remoteFolder, remoteFile, localFolder, localFile, progress);
    }
    std::int16_t OpenWithExcel(const std::filesystem::path& csv) override { return target_.OpenWithExcel(csv); }
    void StopTransfersWhen(FtpStop stop) override { target_.StopTransfersWhen(std::move(stop)); }
    bool LockFolder(const std::filesystem::path& folder) override { return target_.LockFolder(folder); }

private:
    WorkflowStages& target_;
};

// SAVE_FILE in SAVE_PATH, as UTF-8 text made a path.
std::filesystem::path ResultPath(const IniSettingsRecord& settings);

// What the long-span box says for a span of rows per-second rows.
std::string LongSpanMessage(std::int64_t rows);

// One click of the button, steps 1 to 9. After the check, a span with more rows than a sheet shows
// is put to the operator (Confirm; Cancel ends the run there). The run holds a lock on the working
// folder and, once the settings are loaded, on SAVE_PATH; where another run holds either, the box
// says so and the run ends without touching a file, the status line empty. The button is off for the whole run and on again on every
// way out, except when the window is closing: a run that finds it closing, after an event point,
// after the wait or after a transfer (which a close ends), returns at once and touches neither the
// window nor any later stage. While the
// upload and the download run, the status line shows the stage's text with the transfer's progress
// (ProgressLine), and while the extraction runs with the time it has taken so far (ElapsedWait),
// both timed by clock (empty: the steady clock), through ShowProgress. The rsh client ending with
// any status but 0, or with none known (no connection, refused, reset, its own time limit), fails
// the extraction: "サーバ処理実行失敗", nothing downloaded.
void RunCsvWorkflow(WorkflowWindow& window, WorkflowStages& stages, MonotonicClock clock = {});

}  // namespace quenbry
