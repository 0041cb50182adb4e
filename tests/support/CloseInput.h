#pragma once
// The input with which an operator closes the program's Qt window, for tests that post it from
// another thread while a run holds the window.
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>
#include <QWindow>

#include <utility>
#include <vector>

namespace quenbry::test {

// Appends to input the close box's close, or a left click on cmdEnd (「終了」), each with the
// object it goes to. Call it in the application's thread: a pointer event's device is made there
// on first use.
inline void AppendCloseInput(QWidget& window, bool byCloseBox, std::vector<std::pair<QObject*, QEvent*>>& input) {
    QWindow* native = window.windowHandle();
    if (byCloseBox) {
        input.emplace_back(native, new QCloseEvent);
        return;
    }
    auto* cmdEnd = window.findChild<QPushButton*>("cmdEnd");
    const QPoint at = cmdEnd->mapTo(&window, cmdEnd->rect().center());
    const QPoint global = cmdEnd->mapToGlobal(cmdEnd->rect().center());
    input.emplace_back(native, new QMouseEvent(QEvent::MouseButtonPress, at, at, global, Qt::LeftButton,
                                               Qt::LeftButton, Qt::NoModifier));
    input.emplace_back(native, new QMouseEvent(QEvent::MouseButtonRelease, at, at, global, Qt::LeftButton,
                                               Qt::NoButton, Qt::NoModifier));
}

}  // namespace quenbry::test
