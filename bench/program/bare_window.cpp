// The reference for the program's start: a bare Qt window of the same size with the same widgets
// and captions (a frame per row with six fields and six unit labels, the hint, the two buttons
// and the status line), plain Qt classes and nothing else: no clock fill, no field behaviour,
// no font choice, no centring. ShownProbe.cpp reports when it is shown.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace {

// The program's layout in pixels (its twips divided by 15).
struct Part {
    const char* unit;
    int fieldLeft;
    int fieldWidth;
    int labelLeft;
    int maxLength;
};
constexpr Part kParts[] = {{"年", 8, 33, 45, 4},  {"月", 61, 18, 83, 2},   {"日", 99, 18, 122, 2},
                           {"時", 157, 18, 176, 2}, {"分", 192, 18, 211, 2}, {"秒", 227, 18, 246, 2}};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("毎秒データCSVファイル化機能"));
    window.setFixedSize(443, 255);
    (new QLabel(QStringLiteral("開始日時・終了日時を入力後に「CSVファイル作成」ボタンを押して下さい。"), &window))
        ->setGeometry(8, 8, 425, 17);
    const char* frames[] = {"開始日時", "終了日時"};
    for (int row = 0; row < 2; ++row) {
        auto* frame = new QGroupBox(QString::fromUtf8(frames[row]), &window);
        frame->setGeometry(row == 0 ? 8 : 6, row == 0 ? 32 : 99, 278, 52);
        for (const Part& part : kParts) {
            auto* field = new QLineEdit(QStringLiteral("00"), frame);
            field->setMaxLength(part.maxLength);
            field->setGeometry(part.fieldLeft, 19, part.fieldWidth, 18);
            (new QLabel(QString::fromUtf8(part.unit), frame))->setGeometry(part.labelLeft, 22, 17, 16);
        }
    }
    (new QPushButton(QStringLiteral("CSVファイル作成"), &window))->setGeometry(6, 166, 433, 41);
    (new QLabel(&window))->setGeometry(6, 218, 327, 26);
    (new QPushButton(QStringLiteral("終了"), &window))->setGeometry(349, 214, 89, 33);
    window.show();
    return app.exec();
}
