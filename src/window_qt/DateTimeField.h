#pragma once
// A date-time field: digits only, whole-text selection on entry, zero-fill on leaving.
#include <QLineEdit>

#include "fields/DateTimeFields.h"

namespace quenbry {

// One of the twelve fields; its part decides the maximum length (4 for the year, else 2) and
// the zero-fill width.
// Typing: ASCII digits and backspace pass; arrows, Home, End, Delete, Tab and Shift+Tab work;
// every other typed character, the copy/paste/cut/undo keys and all input-method text are
// dropped. A paste through the context menu is cut to the maximum length and then goes in only
// when it is ASCII digits (IsFieldInput), else nothing changes; a middle click pastes nothing
// (X11's primary selection). Whatever other route an edit takes, a change that leaves anything but
// ASCII digits in the field is undone; a text the program sets is taken as it is.
// Entry: the whole text is selected on every focus-in (after a click: on its mouse release),
// but not when the focus comes back from the field's own context menu.
// Leaving: ZeroFill on every focus-out except to the field's own context menu.
class DateTimeField : public QLineEdit {
    Q_OBJECT
public:
    explicit DateTimeField(DateTimePart part, QWidget* parent = nullptr);

    DateTimePart part() const { return part_; }

    // Answers false to Qt::ImEnabled so that no input method attaches to the field.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    DateTimePart part_;
    bool selectOnRelease_ = false;
};

}  // namespace quenbry
