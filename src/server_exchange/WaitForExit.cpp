#include "server_exchange/WaitForExit.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include "platform/Process.h"
#include "settings/Const.h"

namespace quenbry {

std::int32_t StartRemoteCommand(const std::vector<std::string>& words) {
    // The FTP login is for the FTP server alone; an operator's shell may still carry it.
    return SpawnDetachedProcess(words, {KEY_FTP_USER, KEY_FTP_PASSWORD});
}

void WaitForExit(std::int32_t pid) {
    const int watch = OpenProcessWatch(pid);
    if (watch < 0) {
        if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
        return;
    }
    if (QCoreApplication::instance() == nullptr) {
        BlockUntilProcessEnds(watch);
    } else if (!QCoreApplication::closingDown()) {
        // Ends on the process's end, or when the application quits (closing the last window ends
        // every running loop, and a loop started after that returns at once). A child still running
        // then is left to finish the server's run by itself.
        QEventLoop loop;
        QSocketNotifier ended(static_cast<qintptr>(watch), QSocketNotifier::Read);
        QObject::connect(&ended, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ReapIfEnded(pid);
    CloseProcessWatch(watch);
}

}  // namespace quenbry
