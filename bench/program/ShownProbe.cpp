// Linked into a program that bench/run.py times from its start until its window is shown. At the
// end of the first paint of a top-level window it writes "shown <ns>" to standard output, the
// time on CLOCK_MONOTONIC, which the driver reads on the same clock. Then it ends the program,
// unless QUENBRY_BENCH_CLICK names a button of that window: it then writes "clicked <ns>",
// clicks it, writes "returned <ns>" once the click's handling has returned, and ends the program;
// with QUENBRY_BENCH_STATUS naming a label, it writes "status <text>" with that label's text last.
// It needs nothing of the program: Qt calls Install when the application object is built.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

namespace {

long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Unbuffered, so that nothing is lost to the _exit below.
void Report(const char* what) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%s %lld\n", what, MonotonicNs());
    if (n > 0 && ::write(STDOUT_FILENO, line, static_cast<std::size_t>(n)) < 0) std::_Exit(3);
}

class ShownProbe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget != nullptr && widget->isWindow()) {
                seen_ = true;
                window_ = widget;
                // Queued: it runs once the whole window has been painted and flushed.
                QMetaObject::invokeMethod(this, [this] { Shown(); }, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    void Shown() {
        Report("shown");
        const char* button = std::getenv("QUENBRY_BENCH_CLICK");
        if (button != nullptr && *button != '\0' && window_) {
            auto* target = window_->findChild<QAbstractButton*>(QString::fromUtf8(button));
            if (target == nullptr) std::_Exit(4);
            Report("clicked");
            target->click();
            Report("returned");
            const char* status = std::getenv("QUENBRY_BENCH_STATUS");
            if (status != nullptr && *status != '\0' && window_) {
                if (const auto* label = window_->findChild<QLabel*>(QString::fromUtf8(status))) {
                    const QByteArray line = "status " + label->text().toUtf8() + "\n";
                    if (::write(STDOUT_FILENO, line.constData(), static_cast<std::size_t>(line.size())) < 0) std::_Exit(3);
                }
            }
        }
        // No teardown: what is timed ends here, and a run may still be unwinding its own loop.
        ::_exit(0);
    }

    bool seen_ = false;
    QPointer<QWidget> window_;
};

void Install() {
    auto* app = QCoreApplication::instance();
    app->installEventFilter(new ShownProbe(app));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
