/*
 * Builds the tool's window and sets its title.
 */
#include "main_window/frmMain.h"

namespace quenbry {

frmMain::frmMain(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("毎秒データCSVファイル化機能"));
}

}  // namespace quenbry
