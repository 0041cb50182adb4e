#include <QApplication>

#include "main_window/frmMain.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    quenbry::frmMain window;
    window.show();
    return app.exec();
}
