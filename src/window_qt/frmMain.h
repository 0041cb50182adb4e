#pragma once
// The tool's only window.
#include <QDateTime>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

#include "fields/DateTimeFields.h"
#include "platform/Platform.h"

class QGroupBox;
class QLabel;
class QPushButton;

namespace quenbry {

class DateTimeField;

class frmMain : public QWidget {
    Q_OBJECT
public:
    // Reads the current local date-time; read once, when the window is built.
    using LocalClock = std::function<QDateTime()>;

    // Builds the window and fills both date-time rows from one reading of clock (the real local
    // time when empty). Its runs use platform (which must outlive it) with the FTP time limits
    // given. Not deleted on close: the owner keeps it until the event loop returns.
    explicit frmMain(LocalClock clock = {}, Platform& platform = Platform::Default(), FtpTimeouts timeouts = {},
                     QWidget* parent = nullptr);

    // The texts of the twelve date-time fields, [row][part], UTF-8.
    DateTimeTexts FieldTexts() const;

    // True once the window has been closed (cmdEnd or the close box); it never reopens.
    bool isClosing() const { return closing_; }
    // Whether event, on its way to target, is part of a close of this window: a close request for
    // it or its native window (the close box), or a mouse press, move or release, or Space, that
    // reaches cmdEnd (at the native window: over cmdEnd, or while cmdEnd is held down).
    bool IsCloseInput(const QObject* target, const QEvent* event) const;

    // The check of the twelve fields: 0 when all pass; -1 after one modal box (OK only, no icon,
    // the window's title) with the first failing test's message.
    std::int16_t CheckDateTime();
    // Modal boxes in the check's style: text with OK; text with OK and Cancel (true for OK).
    void ShowMessage(const QString& text);
    bool Confirm(const QString& text);

    void SetExecEnabled(bool enabled);
    // Sets the status line and paints it on the screen before returning, handling no events: the
    // run's next stage may block the event loop for as long as a transfer takes.
    void SetStatus(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void btnExec_Click();
    void cmdEnd_Click();

private:
    friend class frmMainTest;

    void Form_Load(const QDateTime& now);

    DateTimeField* field(int row, DateTimePart part) const { return txt_[row][part]; }

    std::array<std::array<DateTimeField*, DateTimePartCount>, 2> txt_{};
    std::array<QGroupBox*, 2> fraDateTime{};
    QLabel* lblInfomation = nullptr;
    QPushButton* btnExec = nullptr;
    QLabel* lblMsg = nullptr;
    QPushButton* cmdEnd = nullptr;

    Platform& platform_;
    FtpTimeouts timeouts_;
    bool closing_ = false;
    bool centred_ = false;
};

}  // namespace quenbry
