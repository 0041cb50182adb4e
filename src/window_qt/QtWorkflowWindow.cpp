#include "window_qt/QtWorkflowWindow.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>

#include "window_qt/frmMain.h"

namespace quenbry {

namespace {

// What the operator does to the window; everything else (painting, timers, posted events) is not.
bool IsInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::Drop:
        case QEvent::Gesture:
        case QEvent::NativeGesture:
        case QEvent::Close:
            return true;
        default: return false;
    }
}

// Lets through, of all the input, only a close of the window. Swallowed input is gone: a click or
// a key that reached the window while a transfer ran would otherwise act once the transfer is over,
// on a run that has moved on.
class CloseOnly : public QObject {
public:
    explicit CloseOnly(QPointer<frmMain> window) : window_(std::move(window)) {}

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (!IsInput(event->type())) return false;
        return !(window_ && window_->IsCloseInput(target, event));
    }

private:
    QPointer<frmMain> window_;
};

}  // namespace

bool QtEventWait::WaitHandlingEvents(Waitable what, std::chrono::milliseconds timeout) {
    const auto closing = [this] { return closing_ && closing_(); };
    if (closing()) return false;
    if (QCoreApplication::instance() == nullptr) return BlockingWait().WaitHandlingEvents(what, timeout);
    if (timeout == std::chrono::milliseconds(0)) {
        QCoreApplication::processEvents();
        return !closing();
    }
    if (QCoreApplication::closingDown()) return false;

    QEventLoop loop;
    // A loop that ends without either of these ended because the application is quitting.
    bool woken = false;
    const auto wake = [&loop, &woken] {
        woken = true;
        loop.quit();
    };
    std::unique_ptr<QSocketNotifier> ready;
    if (what != kNoWaitable) {
        ready = std::make_unique<QSocketNotifier>(static_cast<qintptr>(what), QSocketNotifier::Read);
        QObject::connect(ready.get(), &QSocketNotifier::activated, &loop, wake);
    }
    QTimer timer;
    if (timeout > std::chrono::milliseconds(0)) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, wake);
        timer.start(timeout);
    }
    loop.exec();
    return woken && !closing();
}

QtWorkflowWindow::QtWorkflowWindow(frmMain& window)
    : window_(&window), wait_([this] { return Closing(); }) {}

void QtWorkflowWindow::SetExecEnabled(bool enabled) {
    if (window_) window_->SetExecEnabled(enabled);
}

void QtWorkflowWindow::SetStatus(const std::string& text) {
    if (window_) window_->SetStatus(QString::fromStdString(text));
}

void QtWorkflowWindow::ShowProgress(const std::string& statusText) { SetStatus(statusText); }

bool QtWorkflowWindow::ProcessEvents() {
    QCoreApplication::processEvents();
    return Closing();
}

bool QtWorkflowWindow::Closing() { return !window_ || window_->isClosing(); }

bool QtWorkflowWindow::CloseRequested() {
    QCoreApplication* app = QCoreApplication::instance();
    if (Closing() || app == nullptr) return Closing();
    // A close seen here ends the transfer at once; the run then ends as after any close.
    CloseOnly filter(window_);
    window_->setProperty(kTakesOnlyClose, true);
    app->installEventFilter(&filter);
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    app->removeEventFilter(&filter);
    if (window_) window_->setProperty(kTakesOnlyClose, false);
    return Closing();
}

std::int16_t QtWorkflowWindow::CheckDateTime() { return window_ ? window_->CheckDateTime() : -1; }

DateTimeTexts QtWorkflowWindow::FieldTexts() { return window_ ? window_->FieldTexts() : DateTimeTexts{}; }

void QtWorkflowWindow::ShowMessage(const std::string& text) {
    if (!Closing()) window_->ShowMessage(QString::fromStdString(text));
}

bool QtWorkflowWindow::Confirm(const std::string& text) {
    return !Closing() && window_->Confirm(QString::fromStdString(text)) && !Closing();
}

bool QtWorkflowWindow::WaitHandlingEvents(Waitable what, std::chrono::milliseconds timeout) {
    return wait_.WaitHandlingEvents(what, timeout);
}

}  // namespace quenbry
