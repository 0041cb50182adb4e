#include <QApplication>
#include <QFont>
#include <QFontDatabase>

#include "window_qt/frmMain.h"

namespace {

// One face for Latin and Japanese; without it Qt mixes the default face with a fallback.
void UseJapaneseFaceIfPresent() {
    const QString family = QStringLiteral("Noto Sans CJK JP");
    if (!QFontDatabase::families().contains(family)) return;
    QFont font = QApplication::font();
    font.setFamilies({family});
    QApplication::setFont(font);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    UseJapaneseFaceIfPresent();
    // Lives until exec() returns, so a run still inside a nested loop never sees it destroyed.
    quenbry::frmMain window;
    window.show();
    // Without a window manager nothing would activate it, and the start row's year would get no focus.
    window.activateWindow();
    return app.exec();
}
