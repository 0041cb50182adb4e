/*
 * Adapts frmMain and the server-exchange functions to the workflow's window and stage interfaces.
 * Window calls go through a QPointer, so once the window is gone they do nothing or return -1.
 */
#include "main_window/frmMainPort.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include "main_window/frmMain.h"
#include "result_viewer/OpenWithExcel.h"
#include "server_exchange/FtpTransfer.h"
#include "server_exchange/GetFile.h"
#include "server_exchange/RemoteProcessing.h"
#include "server_exchange/WaitForExit.h"

namespace quenbry {

frmMainPort::frmMainPort(frmMain& window) : window_(&window) {}

void frmMainPort::SetExecEnabled(bool enabled) {
    if (window_) window_->btnExec->setEnabled(enabled);
}

void frmMainPort::SetStatus(const std::string& text) {
    if (window_) window_->lblMsg->setText(QString::fromStdString(text));
}

bool frmMainPort::ProcessEvents() {
    QCoreApplication::processEvents();
    // Pending events may close the window, so closing is checked after they run.
    return Closing();
}

bool frmMainPort::Closing() { return !window_ || window_->isClosing(); }

std::int16_t frmMainPort::CheckDateTime() { return window_ ? window_->CheckDateTime() : -1; }

std::int16_t frmMainPort::LoadSettings(IniSettingsRecord& settings) {
    const std::int16_t result = LoadIniSettings();
    // The global IniSettings is copied whatever the load returned, so a failed load still hands
    // back its contents.
    settings = IniSettings;
    return result;
}

std::int16_t frmMainPort::MakeRequestFile() { return window_ ? window_->MakeRequestFile() : -1; }

std::int16_t frmMainPort::Upload(const std::string& localFolder, const std::string& localFile,
                                 const std::string& remoteFolder, const std::string& remoteFile,
                                 const std::string& deleteAfter) {
    return FtpUpload(localFolder, localFile, remoteFolder, remoteFile, deleteAfter);
}

std::int32_t frmMainPort::StartRemoteCommand(const IniSettingsRecord& settings) {
    // The rsh command line is built from the settings and split into words; the returned process
    // id is what WaitForExit later takes.
    return quenbry::StartRemoteCommand(SplitCommandWords(BuildRshCommandLine(settings)));
}

void frmMainPort::WaitForExit(std::int32_t pid) { quenbry::WaitForExit(pid); }

std::int16_t frmMainPort::Download(const std::string& remoteFolder, const std::string& remoteFile,
                                   const std::string& localFolder, const std::string& localFile) {
    return FtpDownload(remoteFolder, remoteFile, localFolder, localFile);
}

std::int16_t frmMainPort::OpenWithExcel(const std::string& path) { return quenbry::OpenWithExcel(path); }

}  // namespace quenbry
