#include "window_qt/DateTimeField.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QValidator>

#include "fields/ControlTable.h"
#include "fields/DateTimeRules.h"

namespace quenbry {

namespace {

constexpr Qt::KeyboardModifiers kCommandModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// These arrive without a character (Shift+Insert, Ctrl+Insert, Shift+Delete) or as control
// characters, so they are caught by what they mean rather than by their text.
bool IsClipboardOrUndoKey(const QKeyEvent* event) {
    return event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut) ||
           event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Undo) ||
           event->matches(QKeySequence::Redo);
}

bool IsTypedDigit(const QKeyEvent* event) {
    const QString text = event->text();
    return text.size() == 1 && text[0] >= u'0' && text[0] <= u'9' && !(event->modifiers() & kCommandModifiers);
}

// Every edit (typing, the context menu's paste, a drop, an insert) ends in QLineEdit's check by its
// validator, which undoes one that it calls Invalid; a paste has been cut to the field's length
// before. setText is not undone: the program keeps the last word over the field's text.
class DigitsOnly final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        return IsFieldInput(input.toStdString()) ? Acceptable : Invalid;
    }
};

bool PassesFilter(const QKeyEvent* event) {
    if (IsClipboardOrUndoKey(event)) return false;
    switch (event->key()) {
    case Qt::Key_Backspace:
        return !(event->modifiers() & kCommandModifiers);
    case Qt::Key_Delete:  // carries the character 127 on X11, yet types nothing
        return true;
    default:
        break;
    }
    // Keys that type nothing (arrows, Home, End, the menu key) keep their usual meaning.
    if (event->text().isEmpty()) return true;
    return IsTypedDigit(event);
}

}  // namespace

DateTimeField::DateTimeField(DateTimePart part, QWidget* parent) : QLineEdit(parent), part_(part) {
    setMaxLength(ui::FieldLength(part));
    setValidator(new DigitsOnly(this));
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // A dropped text would be a paste that nobody chose from the menu.
    setAcceptDrops(false);
}

QVariant DateTimeField::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query == Qt::ImEnabled) return false;
    return QLineEdit::inputMethodQuery(query);
}

void DateTimeField::keyPressEvent(QKeyEvent* event) {
    if (PassesFilter(event)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Accepted, so that Enter and Escape reach no button either.
    event->accept();
}

void DateTimeField::inputMethodEvent(QInputMethodEvent* event) {
    // Input-method text is full-width or composed: none of it may pass.
    event->accept();
}

void DateTimeField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // Coming back from the own context menu is no entry: a paste from it stays as it landed.
    if (event->reason() == Qt::PopupFocusReason) return;
    selectAll();
    // The press that brought the focus goes on to place the caret and clear the selection.
    selectOnRelease_ = event->reason() == Qt::MouseFocusReason;
}

void DateTimeField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    selectOnRelease_ = false;
    // The own context menu takes the focus while it is open; filling then would drop the
    // selection and fill the field up, and a paste from the menu could not land.
    if (event->reason() == Qt::PopupFocusReason) return;
    const QString filled = QString::fromStdString(ZeroFill(text().toStdString(), MinDigits(part_)));
    if (filled != text()) setText(filled);
}

void DateTimeField::mousePressEvent(QMouseEvent* event) {
    // QLineEdit moves the caret on the middle press and pastes on its release: neither may happen.
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void DateTimeField::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
    if (selectOnRelease_) {
        selectOnRelease_ = false;
        selectAll();
    }
}

}  // namespace quenbry
