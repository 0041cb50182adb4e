#include "window_qt/frmMain.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

#include "window_qt/DateTimeField.h"
#include "fields/ControlTable.h"
#include "fields/DateTimeRules.h"
#include "workflow/ChainStages.h"
#include "window_qt/QtWorkflowWindow.h"
#include "window_qt/HostKeyBox.h"
#include "ssh/Libssh2Connector.h"

namespace quenbry {

namespace {

// The table's twips are placed in logical pixels, 96 to the inch, so that Qt scales the whole window
// on a denser screen.
constexpr unsigned kLogicalDpi = 96;

QRect Geometry(const ui::ControlSpec& c) {
    const ui::PixelRect r = ui::LocalRect(c, kLogicalDpi);
    return {r.left, r.top, r.width, r.height};
}

QLabel* MakeLabel(const QString& caption, const QString& name, const QRect& geometry, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    return label;
}

QPushButton* MakeButton(const QString& caption, const QString& name, const QRect& geometry, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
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
    setWindowTitle(QString::fromUtf8(ui::kWindowTitle));
    setFixedSize(ui::TwipsToPixels(ui::kClientWidthTwips, kLogicalDpi),
                 ui::TwipsToPixels(ui::kClientHeightTwips, kLogicalDpi));

    // A frame's controls are placed from its outer corner, caption area included; measured from the
    // group box's contents rect (below the caption) they would run past its bottom edge.
    for (const ui::ControlSpec& c : ui::kControls) {
        QWidget* parent = c.frame >= 0 ? static_cast<QWidget*>(fraDateTime[c.frame]) : this;
        const QString name = QString::fromLatin1(c.name);
        const QString caption = QString::fromUtf8(c.caption);
        switch (c.kind) {
        case ui::ControlKind::Label: {
            QLabel* label = MakeLabel(caption, name, Geometry(c), parent);
            if (c.id == ui::kIdInfomation) lblInfomation = label;
            if (c.id == ui::kIdMsg) lblMsg = label;
            break;
        }
        case ui::ControlKind::Frame: {
            auto* frame = new QGroupBox(caption, parent);
            frame->setObjectName(name);
            frame->setGeometry(Geometry(c));
            fraDateTime[c.id - ui::kIdFrameStart] = frame;
            break;
        }
        case ui::ControlKind::Field: {
            auto* field = new DateTimeField(static_cast<DateTimePart>(c.part), parent);
            field->setObjectName(name);
            field->setText(caption);
            field->setGeometry(Geometry(c));
            txt_[c.row][c.part] = field;
            break;
        }
        case ui::ControlKind::Button: {
            QPushButton* button = MakeButton(caption, name, Geometry(c), parent);
            if (c.id == ui::kIdExec) btnExec = button;
            if (c.id == ui::kIdEnd) cmdEnd = button;
            break;
        }
        }
    }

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

bool frmMain::IsCloseInput(const QObject* target, const QEvent* event) const {
    const QWindow* native = windowHandle();
    const bool atWindow = native != nullptr && target == native;
    switch (event->type()) {
        case QEvent::Close: return target == this || atWindow;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove: {
            if (target == cmdEnd) return true;
            if (!atWindow) return false;
            // The native window hands a press on to the widget under it, and a release or move to
            // the widget that took the press.
            const auto* mouse = static_cast<const QMouseEvent*>(event);
            return cmdEnd->isDown() || childAt(mouse->position().toPoint()) == cmdEnd;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Space &&
                   (target == cmdEnd || (atWindow && focusWidget() == cmdEnd));
        default: return false;
    }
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

namespace {

// No icon, the window's title, plain text: the check's box, which every box of the window follows.
int ShowBox(QWidget* owner, const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(QMessageBox::NoIcon, owner->windowTitle(), text, buttons, owner);
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}

}  // namespace

std::int16_t frmMain::CheckDateTime() {
    const DateTimeCheck check = CheckFields(FieldTexts());
    if (check.step == 0) return 0;
    ShowBox(this, QString::fromStdString(check.message), QMessageBox::Ok);
    return -1;
}

void frmMain::ShowMessage(const QString& text) { ShowBox(this, text, QMessageBox::Ok); }

bool frmMain::Confirm(const QString& text) {
    return ShowBox(this, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void frmMain::Form_Load(const QDateTime& now) {
    const QDate date = now.date();
    const QTime time = now.time();
    const auto texts = ui::ClockFill(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
    for (int row : {StartRow, EndRow}) {
        for (int p = 0; p < DateTimePartCount; ++p) txt_[row][p]->setText(QString::fromStdString(texts[p]));
    }
}

}  // namespace quenbry
