#include "window_qt/frmMain.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

#include <cmath>

#include "window_qt/DateTimeField.h"
#include "fields/DateTimeRules.h"
#include "workflow/ChainStages.h"
#include "window_qt/QtWorkflowWindow.h"
#include "window_qt/HostKeyBox.h"
#include "ssh/Libssh2Connector.h"

namespace quenbry {

namespace {

constexpr const char* kTitle = "毎秒データCSVファイル化機能";
constexpr const char* kInfomation = "開始日時・終了日時を入力後に「CSVファイル作成」ボタンを押して下さい。";
constexpr const char* kExecCaption = "CSVファイル作成";
constexpr const char* kEndCaption = "終了";

// The layout is kept in twips, 1440 to the logical inch, and placed in logical pixels, 96 to
// the inch, so that Qt scales the whole window on a denser screen.
constexpr double kTwipsPerPixel = 15.0;
int Px(int twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }
QRect Twips(int left, int top, int width, int height) { return {Px(left), Px(top), Px(width), Px(height)}; }

constexpr int kClientWidth = 6648;
constexpr int kClientHeight = 3828;

struct FrameLayout {
    const char* caption;
    int left;
    int top;
};
constexpr FrameLayout kFrames[2] = {{"開始日時", 120, 480}, {"終了日時", 96, 1488}};
constexpr int kFrameWidth = 4164;
constexpr int kFrameHeight = 780;

// One part of a row, in the order of DateTimePart.
struct PartLayout {
    const char* name;  // txt<name>_<row>, lbl<name>_<row>
    const char* unit;  // caption of the unit label
    int fieldLeft;     // in the start row; the end row's year field sits elsewhere
    int fieldWidth;
    int labelLeft;
    int labelHeight;
    int clockFrom;     // where the part lies in the "YYYYMMDD hhnnss" clock text, 0-based
    int clockLength;
};
constexpr PartLayout kParts[DateTimePartCount] = {
    {"Year", "年", 120, 492, 672, 228, 0, 4},    {"Month", "月", 912, 276, 1248, 252, 4, 2},
    {"Day", "日", 1488, 276, 1824, 252, 6, 2},   {"Hour", "時", 2352, 276, 2640, 228, 9, 2},
    {"Min", "分", 2880, 276, 3168, 228, 11, 2},  {"Sec", "秒", 3408, 276, 3696, 228, 13, 2},
};
constexpr int kEndRowYearLeft = 144;
constexpr int kFieldTop = 288;
constexpr int kFieldHeight = 264;
constexpr int kLabelTop = 336;
constexpr int kLabelWidth = 252;

// Seen only if the clock fill were skipped.
constexpr const char* kYearPlaceholder = "9999";
constexpr const char* kPartPlaceholder = "99";

// fraDateTime_0, txtYear_1, lblSec_0: one control of a per-row array.
QString RowName(const char* prefix, const char* stem, int row) {
    return QString::fromLatin1(prefix) + QString::fromLatin1(stem) + u'_' + QString::number(row);
}

QLabel* MakeLabel(const QString& caption, const QString& name, const QRect& geometry, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    return label;
}

QPushButton* MakeButton(const char* caption, const char* name, const QRect& geometry, QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    // Enter and Escape in a field must press nothing.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

frmMain::frmMain(LocalClock clock, Platform& platform, FtpTimeouts timeouts, QWidget* parent)
    : QWidget(parent), platform_(platform), timeouts_(timeouts) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QString::fromUtf8(kTitle));
    setFixedSize(Px(kClientWidth), Px(kClientHeight));

    lblInfomation = MakeLabel(QString::fromUtf8(kInfomation), QStringLiteral("lblInfomation"),
                              Twips(120, 120, 6372, 252), this);

    for (int row : {StartRow, EndRow}) {
        auto* frame = new QGroupBox(QString::fromUtf8(kFrames[row].caption), this);
        frame->setObjectName(RowName("fra", "DateTime", row));
        frame->setGeometry(Twips(kFrames[row].left, kFrames[row].top, kFrameWidth, kFrameHeight));
        fraDateTime[row] = frame;
        // A frame's rows are placed from its outer corner, caption area included; measured from
        // the group box's contents rect (below the caption) they would run past its bottom edge.
        for (int p = 0; p < DateTimePartCount; ++p) {
            const PartLayout& part = kParts[p];
            auto* field = new DateTimeField(static_cast<DateTimePart>(p), frame);
            field->setObjectName(RowName("txt", part.name, row));
            field->setText(QString::fromLatin1(p == Year ? kYearPlaceholder : kPartPlaceholder));
            const int left = (p == Year && row == EndRow) ? kEndRowYearLeft : part.fieldLeft;
            field->setGeometry(Twips(left, kFieldTop, part.fieldWidth, kFieldHeight));
            txt_[row][p] = field;
            MakeLabel(QString::fromUtf8(part.unit), RowName("lbl", part.name, row),
                      Twips(part.labelLeft, kLabelTop, kLabelWidth, part.labelHeight), frame);
        }
    }

    btnExec = MakeButton(kExecCaption, "btnExec", Twips(96, 2496, 6492, 612), this);
    lblMsg = MakeLabel(QString(), QStringLiteral("lblMsg"), Twips(96, 3264, 4908, 396), this);
    cmdEnd = MakeButton(kEndCaption, "cmdEnd", Twips(5232, 3216, 1332, 492), this);

    // The chain is circular, so cmdEnd leads back to the start row's year.
    QWidget* previous = nullptr;
    for (int row : {StartRow, EndRow}) {
        for (DateTimeField* f : txt_[row]) {
            if (previous) setTabOrder(previous, f);
            previous = f;
        }
    }
    setTabOrder(previous, btnExec);
    setTabOrder(btnExec, cmdEnd);

    connect(btnExec, &QPushButton::clicked, this, &frmMain::btnExec_Click);
    connect(cmdEnd, &QPushButton::clicked, this, &frmMain::cmdEnd_Click);

    Form_Load(clock ? clock() : QDateTime::currentDateTime());
    field(StartRow, Year)->setFocus();
}

DateTimeTexts frmMain::FieldTexts() const {
    DateTimeTexts texts;
    for (int row : {StartRow, EndRow}) {
        for (int p = 0; p < DateTimePartCount; ++p) texts[row][p] = txt_[row][p]->text().toStdString();
    }
    return texts;
}

void frmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (centred_) return;
    centred_ = true;
    // The frame is counted where the platform knows it already; move() places the frame's corner.
    if (const QScreen* s = screen()) {
        move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frameGeometry().size(), s->availableGeometry())
                 .topLeft());
    }
}

void frmMain::closeEvent(QCloseEvent* event) {
    // A run may be waiting in a nested event loop; it checks this flag when the loop returns.
    closing_ = true;
    event->accept();
}

void frmMain::btnExec_Click() {
    QtWorkflowWindow window(*this);
    HostKeyBox hostKeys(this);
    ssh::Libssh2Connector ssh;
    ChainStages stages(platform_, timeouts_, {&ssh, &hostKeys});
    RunCsvWorkflow(window, stages);
}

void frmMain::SetExecEnabled(bool enabled) { btnExec->setEnabled(enabled); }

void frmMain::SetStatus(const QString& text) {
    lblMsg->setText(text);
    // repaint() paints the label into the window's backing store and flushes that to the screen
    // at once; update() would wait for an event loop that the next stage keeps from running.
    lblMsg->repaint();
}

void frmMain::cmdEnd_Click() { close(); }

std::int16_t frmMain::CheckDateTime() {
    const DateTimeCheck check = CheckFields(FieldTexts());
    if (check.step == 0) return 0;
    QMessageBox box(QMessageBox::NoIcon, windowTitle(), QString::fromStdString(check.message), QMessageBox::Ok,
                    this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return -1;
}

void frmMain::Form_Load(const QDateTime& now) {
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd hhmmss"));
    for (int row : {StartRow, EndRow}) {
        for (int p = 0; p < DateTimePartCount; ++p) {
            txt_[row][p]->setText(stamp.mid(kParts[p].clockFrom, kParts[p].clockLength));
        }
    }
}

}  // namespace quenbry
