/*
 * Drives the main window, frmMain, through Qt Test the way an operator would, using keys, clicks,
 * context menus and the clipboard. init builds a fresh window for every test function and data
 * row. The window gets a clock that always answers the same reading and counts its calls, and
 * cleanup destroys the window. Helpers find controls by object name, send strokes that carry the
 * text a platform attaches, and open a field's context menu. BoxCatcher reads and answers any
 * modal message box from inside the loop that keeps it open. The tests cover layout in twips, the
 * fields' character filter, selection and zero-fill, tab order, the date-time check, and runs that
 * reach a local FTP server, meet a lock held by another process, or span more rows than a sheet
 * shows.
 */
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "window_qt/DateTimeField.h"
#include "window_qt/frmMain.h"
#include "support/ChainRig.h"
#include "support/FtpServer.h"
#include "support/TempDir.h"

namespace {

// One key as the platform delivers it: X11 gives Ctrl+V the character 22, Enter 13, Delete 127.
struct Stroke {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // The text the event carries. The field's filter sees it as well as the key code, so a control
    // character here stands for the shortcut that a platform would deliver.
    QString text;
};
using Strokes = std::vector<Stroke>;

// Modifiers come last, so most rows need only a key and its text.
Stroke Key(Qt::Key key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return {key, modifiers, text};
}

// Twips to logical pixels at 15 twips a pixel, rounded to the nearest: 6648 gives 443.2 and so
// 443, and 3828 gives 255.2 and so 255.
int Px(int twips) { return qRound(twips / 15.0); }

// The title expected on the window and on every message box it raises.
const QString kTitle = QStringLiteral(u"毎秒データCSVファイル化機能");

// Reads the modal box that a call raises, from inside that box's own event loop, then closes it.
class BoxCatcher {
public:
    // Construct it before the call that raises the box. The 5 ms timer then fires inside whatever
    // event loop keeps the box open, and reads the box from there.
    explicit BoxCatcher(QMessageBox::StandardButton press = QMessageBox::Ok) : press_(press) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    // Filled from the box when it is first seen; they keep these defaults if no modal box ever
    // appears.
    bool seen = false;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons standardButtons;
    qsizetype buttonCount = 0;
    Qt::WindowModality modality = Qt::NonModal;

private:
    void Poll() {
        // Only a QMessageBox counts; any other modal widget, or none, leaves the timer running to
        // look again.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        // Stopped first, so the same box is not read twice while it closes.
        timer_.stop();
        seen = true;
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        standardButtons = box->standardButtons();
        buttonCount = box->buttons().size();
        modality = box->windowModality();
        // Clicks the chosen button so the code under test receives that answer; a box without that
        // button is ended with done(0), so the test cannot hang inside it.
        if (QAbstractButton* button = box->button(press_)) button->click();
        else box->done(0);
    }
    QMessageBox::StandardButton press_;
    QTimer timer_;
};

}  // namespace

// Registers Strokes with the meta-type system so characterFilter_data can use it as a QTest
// column.
Q_DECLARE_METATYPE(Strokes)

namespace quenbry {

// Qt Test calls the private slots in declaration order, with init before and cleanup after each
// function and each data row.
class frmMainTest : public QObject {
    Q_OBJECT

    std::unique_ptr<frmMain> window_;
    // Calls made to the window's clock since the last OpenWindow.
    int clockReads_ = 0;

    frmMain& OpenWindow() {
        clockReads_ = 0;
        // The window takes its time from this function. It always answers 09:05:03 on the same day
        // and counts each call, so every test starts from the same field texts.
        window_ = std::make_unique<frmMain>([this] {
            ++clockReads_;
            return QDateTime(QDate(2024, 3, 7), QTime(9, 5, 3));
        });
        window_->show();
        window_->activateWindow();
        // Focus and key tests need an active window, so qFatal ends the run here rather than let
        // every later comparison fail for an unrelated reason.
        if (!QTest::qWaitForWindowActive(window_.get())) qFatal("the window never became active");
        return *window_;
    }

    template <typename T = QWidget>
    T* Child(const QString& name) const {
        // findChild searches all descendants, so the fields inside the two frames are found by
        // name as well; a missing name stops the run.
        T* w = window_->findChild<T*>(name);
        if (!w) qFatal("no control %s", qPrintable(name));
        return w;
    }

    DateTimeField* Field(const QString& name) const { return Child<DateTimeField>(name); }

    static QWidget* Focused() { return QApplication::focusWidget(); }

    // Gives the field the focus the way Tab does; fails the test if it did not arrive.
    static bool Enter(QWidget* w) {
        // TabFocusReason is the reason on which a field selects its whole text, so after Enter the
        // text is selected, as pasteThroughContextMenu checks.
        w->setFocus(Qt::TabFocusReason);
        return QTest::qWaitFor([w] { return QApplication::focusWidget() == w; }, 1000);
    }

    static void Send(QWidget* w, const Strokes& strokes) {
        // Each stroke is sent as a press and then a release to w directly, with its text and
        // modifiers, wherever the focus is.
        for (const Stroke& s : strokes) QTest::sendKeyEvent(QTest::Click, w, s.key, s.text, s.modifiers);
    }

    // Tab goes to the widget that has the focus, so the field's leaving runs just as it would for
    // a real Tab.
    static void TabAway() { QTest::keyClick(Focused(), Qt::Key_Tab); }

    // Opens the field's own context menu as the menu key would.
    static QMenu* OpenContextMenu(QWidget* field) {
        // A Keyboard-reason event at the field's centre, given in both local and global
        // coordinates.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, field->rect().center(),
                                field->mapToGlobal(field->rect().center()));
        QApplication::sendEvent(field, &event);
        // Returns nullptr if no popup is open within a second; the callers' QVERIFY(menu) makes
        // that a failure.
        if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 1000)) return nullptr;
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }

    static QAction* PasteAction(QMenu* menu) {
        for (QAction* a : menu->actions()) {
            // The paste entry is matched either by object name or by its text with the mnemonic,
            // whichever the menu provides.
            if (a->objectName() == QLatin1String("edit-paste") || a->text().startsWith(QLatin1String("&Paste"))) return a;
        }
        return nullptr;
    }

private slots:
    // A new window for each function and data row, so no text, focus, selection or clipboard use
    // carries over.
    void init() { OpenWindow(); }
    // Deleting it here is the only teardown, because the window does not delete itself on close.
    void cleanup() { window_.reset(); }

    void startState() {
        frmMain& w = *window_;
        QCOMPARE(w.objectName(), QStringLiteral("frmMain"));
        QCOMPARE(w.windowTitle(), kTitle);
        // Minimum, maximum and current size are all 6648 × 3828 twips, so the window cannot be
        // resized.
        QCOMPARE(w.minimumSize(), QSize(Px(6648), Px(3828)));
        QCOMPARE(w.maximumSize(), QSize(Px(6648), Px(3828)));
        QCOMPARE(w.size(), QSize(Px(6648), Px(3828)));
        // Compares the frame's centre with the centre of the screen's available area, allowing 1
        // px for rounding.
        const QPoint centre = w.screen()->availableGeometry().center();
        const QPoint offset = w.frameGeometry().center() - centre;
        QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1, "window not centred");
        // The window must survive close, since window_ owns it and deletes it in cleanup;
        // closeBoxClosesAtOnce and cmdEndEndsEveryLoop depend on this.
        QVERIFY(!w.testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(!w.isClosing());
        // The start row's year has the focus with its text selected, ready to be typed over.
        QCOMPARE(Focused(), Field("txtYear_0"));
        QCOMPARE(Field("txtYear_0")->selectedText(), QStringLiteral("2024"));
        QCOMPARE(Child<QLabel>("lblMsg")->text(), QString());
        // Every descendant widget, frames and labels included, must be enabled and visible from
        // the start.
        for (QWidget* c : w.findChildren<QWidget*>()) {
            QVERIFY2(c->isEnabled() && c->isVisible(), qPrintable(c->objectName()));
        }
        // Neither button may be default or autoDefault; that is what stops Enter in a field from
        // clicking one (see enterAndEscapePressNothing).
        for (const char* name : {"btnExec", "cmdEnd"}) {
            QVERIFY(!Child<QPushButton>(name)->autoDefault());
            QVERIFY(!Child<QPushButton>(name)->isDefault());
        }
    }

    void clockFillFromOneReading() {
        // Both rows come from a single clock call, so start and end hold the same second.
        QCOMPARE(clockReads_, 1);
        const std::array<std::string, DateTimePartCount> row = {"2024", "03", "07", "09", "05", "03"};
        QVERIFY(window_->FieldTexts() == (DateTimeTexts{row, row}));
        // Field names are "txt", the part's name, "_" and the row, for example txtYear_0 or
        // txtSec_1.
        const char* names[] = {"Year", "Month", "Day", "Hour", "Min", "Sec"};
        for (int r : {0, 1}) {
            for (int p = 0; p < DateTimePartCount; ++p) {
                QCOMPARE(Field(QStringLiteral("txt%1_%2").arg(names[p]).arg(r))->text(),
                         QString::fromStdString(row[p]));
            }
        }
    }

    // Each row's data tag is a control's object name, and controls() looks the control up by that
    // tag.
    void controls_data() {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("twips");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("maxLength");  // 0: no text field
        const QString window = QStringLiteral("frmMain");
        // The two frames sit at different x values, 120 and 96, as do the two year fields, 120 and
        // 144. Field and label positions are relative to their frame.
        QTest::newRow("lblInfomation")
            << window << QRect(120, 120, 6372, 252)
            << QStringLiteral(u"開始日時・終了日時を入力後に「CSVファイル作成」ボタンを押して下さい。") << 0;
        QTest::newRow("fraDateTime_0") << window << QRect(120, 480, 4164, 780) << QStringLiteral(u"開始日時") << 0;
        QTest::newRow("fraDateTime_1") << window << QRect(96, 1488, 4164, 780) << QStringLiteral(u"終了日時") << 0;
        QTest::newRow("btnExec") << window << QRect(96, 2496, 6492, 612) << QStringLiteral(u"CSVファイル作成") << 0;
        QTest::newRow("lblMsg") << window << QRect(96, 3264, 4908, 396) << QString() << 0;
        QTest::newRow("cmdEnd") << window << QRect(5232, 3216, 1332, 492) << QStringLiteral(u"終了") << 0;
        for (int r : {0, 1}) {
            const QString frame = QStringLiteral("fraDateTime_%1").arg(r);
            // Adds one row for a control of row r, tagged name_r and expected inside that row's
            // frame.
            auto row = [&](const char* name, QRect twips, const QString& caption, int maxLength) {
                QTest::newRow(qPrintable(QStringLiteral("%1_%2").arg(name).arg(r)))
                    << frame << twips << caption << maxLength;
            };
            row("txtYear", QRect(r == 0 ? 120 : 144, 288, 492, 264), QString(), 4);
            row("lblYear", QRect(672, 336, 252, 228), QStringLiteral(u"年"), 0);
            row("txtMonth", QRect(912, 288, 276, 264), QString(), 2);
            row("lblMonth", QRect(1248, 336, 252, 252), QStringLiteral(u"月"), 0);
            row("txtDay", QRect(1488, 288, 276, 264), QString(), 2);
            row("lblDay", QRect(1824, 336, 252, 252), QStringLiteral(u"日"), 0);
            row("txtHour", QRect(2352, 288, 276, 264), QString(), 2);
            row("lblHour", QRect(2640, 336, 252, 228), QStringLiteral(u"時"), 0);
            row("txtMin", QRect(2880, 288, 276, 264), QString(), 2);
            row("lblMin", QRect(3168, 336, 252, 228), QStringLiteral(u"分"), 0);
            row("txtSec", QRect(3408, 288, 276, 264), QString(), 2);
            row("lblSec", QRect(3696, 336, 252, 228), QStringLiteral(u"秒"), 0);
        }
    }

    // Each control where the tables put it, twips / 15 in logical pixels, from the corner of
    // the window's client area or of its frame.
    void controls() {
        QFETCH(QString, parent);
        QFETCH(QRect, twips);
        QFETCH(QString, caption);
        QFETCH(int, maxLength);
        // The data tag is the object name given in controls_data.
        QWidget* w = Child(QString::fromLatin1(QTest::currentDataTag()));
        QCOMPARE(w->parentWidget()->objectName(), parent);
        // Each twip value is converted separately, so a size can round differently from the
        // difference between its two edges.
        QCOMPARE(w->geometry(), QRect(Px(twips.x()), Px(twips.y()), Px(twips.width()), Px(twips.height())));
        // The caption is checked as a label's text, a button's text or a frame's title, depending
        // on the widget's type.
        if (auto* label = qobject_cast<QLabel*>(w)) QCOMPARE(label->text(), caption);
        if (auto* button = qobject_cast<QPushButton*>(w)) QCOMPARE(button->text(), caption);
        if (auto* frame = qobject_cast<QGroupBox*>(w)) QCOMPARE(frame->title(), caption);
        auto* field = qobject_cast<DateTimeField*>(w);
        // A maxLength above 0 is given exactly for the DateTimeFields: 4 for years and 2 for every
        // other part.
        QCOMPARE(field != nullptr, maxLength > 0);
        if (field) {
            QCOMPARE(field->maxLength(), maxLength);
            QVERIFY(!field->isReadOnly());
            // Only the horizontal bits are compared, so vertical alignment is free.
            QCOMPARE(field->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
        }
    }

    void characterFilter_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("start");
        QTest::addColumn<Strokes>("strokes");
        QTest::addColumn<QString>("result");
        const QString year = QStringLiteral("txtYear_0");
        const QString s20 = QStringLiteral("20");
        // From the caret after "20", Shift+Home selects both digits, which gives cut, copy and a
        // typed replacement something to act on.
        const Stroke selectToStart = Key(Qt::Key_Home, {}, Qt::ShiftModifier);
        auto row = [&](const char* name, const Strokes& strokes, const char* result) {
            QTest::newRow(name) << year << s20 << strokes << QString::fromUtf8(result);
        };
        // The caret stands after "20" in the start row's year field; the clipboard holds "99".
        row("digit_is_typed", {Key(Qt::Key_1, "1")}, "201");
        row("keypad_digit_is_typed", {Key(Qt::Key_1, "1", Qt::KeypadModifier)}, "201");
        row("backspace_deletes_before_caret", {Key(Qt::Key_Backspace, "\b")}, "2");
        // Home puts the caret before the 2, so Delete removes it and leaves "0".
        row("delete_deletes_after_caret", {Key(Qt::Key_Home), Key(Qt::Key_Delete, "\x7f")}, "0");
        // Left puts the caret between 2 and 0, so the 5 lands there.
        row("left_arrow_moves_caret", {Key(Qt::Key_Left), Key(Qt::Key_5, "5")}, "250");
        row("home_and_end_move_caret", {Key(Qt::Key_Home), Key(Qt::Key_1, "1"), Key(Qt::Key_End), Key(Qt::Key_9, "9")},
            "1209");
        row("letter_dropped", {Key(Qt::Key_A, "a")}, "20");
        row("capital_letter_dropped", {Key(Qt::Key_A, "A", Qt::ShiftModifier)}, "20");
        row("minus_sign_dropped", {Key(Qt::Key_Minus, "-")}, "20");
        row("plus_sign_dropped", {Key(Qt::Key_Plus, "+", Qt::ShiftModifier)}, "20");
        row("full_stop_dropped", {Key(Qt::Key_Period, ".")}, "20");
        row("space_dropped", {Key(Qt::Key_Space, " ")}, "20");
        row("full_width_digit_dropped", {Key(Qt::Key_unknown, QStringLiteral(u"１"))}, "20");
        row("kana_dropped", {Key(Qt::Key_unknown, QStringLiteral(u"あ"))}, "20");
        row("enter_dropped", {Key(Qt::Key_Return, "\r")}, "20");
        row("escape_dropped", {Key(Qt::Key_Escape, "\x1b")}, "20");
        // Ctrl+V is dropped whether the event carries the control character or a plain letter, so
        // the clipboard's "99" never appears.
        row("ctrl_v_dropped", {Key(Qt::Key_V, "\x16", Qt::ControlModifier)}, "20");
        row("ctrl_v_with_letter_text_dropped", {Key(Qt::Key_V, "v", Qt::ControlModifier)}, "20");
        row("shift_insert_dropped", {Key(Qt::Key_Insert, {}, Qt::ShiftModifier)}, "20");
        // Cut and copy shortcuts are dropped: the text stays, and characterFilter checks that the
        // clipboard still holds "99".
        row("ctrl_x_dropped", {selectToStart, Key(Qt::Key_X, "\x18", Qt::ControlModifier)}, "20");
        row("shift_delete_dropped", {selectToStart, Key(Qt::Key_Delete, "\x7f", Qt::ShiftModifier)}, "20");
        row("ctrl_c_dropped", {selectToStart, Key(Qt::Key_C, "\x03", Qt::ControlModifier)}, "20");
        row("ctrl_insert_dropped", {selectToStart, Key(Qt::Key_Insert, {}, Qt::ControlModifier)}, "20");
        // Undo is dropped too, so the typed 5 stays.
        row("ctrl_z_dropped", {Key(Qt::Key_5, "5"), Key(Qt::Key_Z, "\x1a", Qt::ControlModifier)}, "205");
        row("selected_text_replaced_by_digit", {selectToStart, Key(Qt::Key_7, "7")}, "7");
        // maxLength 4 stops a fifth digit; the month row does the same at 2.
        QTest::newRow("fifth_year_digit_not_taken")
            << year << QStringLiteral("2024") << Strokes{Key(Qt::Key_5, "5")} << QStringLiteral("2024");
        QTest::newRow("third_month_digit_not_taken")
            << QStringLiteral("txtMonth_1") << QStringLiteral("07") << Strokes{Key(Qt::Key_5, "5")} << QStringLiteral("07");
    }

    void characterFilter() {
        QFETCH(QString, field);
        QFETCH(QString, start);
        QFETCH(Strokes, strokes);
        QFETCH(QString, result);
        DateTimeField* f = Field(field);
        QVERIFY(Enter(f));
        f->setText(start);  // caret at the end, nothing selected
        // "99" is on the clipboard so that any paste getting through would show in the text, and
        // any cut or copy would replace it.
        QApplication::clipboard()->setText(QStringLiteral("99"));
        Send(f, strokes);
        QCOMPARE(f->text(), result);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("99"));
        // No stroke may take the focus away, Enter and Escape included.
        QCOMPARE(Focused(), f);
    }

    void inputMethodTextDropped() {
        // Holds the clock-filled "07", which every commit below must leave unchanged.
        DateTimeField* f = Field("txtDay_0");
        QVERIFY(Enter(f));
        f->setReadOnly(false);  // turns the widget attribute back on
        // Asked after the attribute was turned back on, so the field must answer "no input method"
        // from its own query, not only through the attribute.
        QCOMPARE(f->inputMethodQuery(Qt::ImEnabled).toBool(), false);
        // An input method commit is refused whether it holds full-width characters or ASCII
        // digits.
        for (const QString& commit : {QStringLiteral(u"１２"), QStringLiteral("12")}) {
            QInputMethodEvent event;
            event.setCommitString(commit);
            QApplication::sendEvent(f, &event);
            QCOMPARE(f->text(), QStringLiteral("07"));
        }
    }

    void selectsAllOnTabAndBacktab() {
        // Tab enters the month with "03" selected, and Backtab returns to the year with its text
        // selected again.
        QTest::keyClick(Focused(), Qt::Key_Tab);
        QCOMPARE(Focused(), Field("txtMonth_0"));
        QCOMPARE(Field("txtMonth_0")->selectedText(), QStringLiteral("03"));
        QTest::keyClick(Focused(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(Focused(), Field("txtYear_0"));
        QCOMPARE(Field("txtYear_0")->selectedText(), QStringLiteral("2024"));
    }

    void selectsAllOnClick() {
        DateTimeField* f = Field("txtDay_1");
        // This click brings the focus, so the whole "07" is selected.
        QTest::mouseClick(f, Qt::LeftButton, {}, f->rect().center());
        QCOMPARE(Focused(), f);
        QCOMPARE(f->selectedText(), QStringLiteral("07"));
        // Only the click that brought the focus selects; the next one places the caret.
        QTest::mouseClick(f, Qt::LeftButton, {}, f->rect().center());
        QVERIFY(!f->hasSelectedText());
    }

    void zeroFillOnLeaving_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("left");
        // Each row gives the field, the text set in it, and the text expected once Tab has left
        // it.
        QTest::newRow("month_7_becomes_07") << "txtMonth_0" << "7" << "07";
        QTest::newRow("hour_0_becomes_00") << "txtHour_1" << "0" << "00";
        QTest::newRow("year_24_becomes_0024") << "txtYear_1" << "24" << "0024";
        QTest::newRow("year_2024_stays") << "txtYear_0" << "2024" << "2024";
        QTest::newRow("empty_stays_empty") << "txtSec_1" << "" << "";
        // "1a" gets in only because setText bypasses the filter; ZeroFill leaves a text that is
        // not a plain number as it is.
        QTest::newRow("pasted_non_number_stays") << "txtMin_0" << "1a" << "1a";
    }

    void zeroFillOnLeaving() {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, left);
        DateTimeField* f = Field(field);
        QVERIFY(Enter(f));
        // Set after the focus has arrived, so the focus-out that follows is the one under test.
        f->setText(typed);
        TabAway();
        QVERIFY(Focused() != f);
        QCOMPARE(f->text(), left);
    }

    // The field's zero-fill runs before the button's click, so the check sees "0024" twice and
    // reports the year bound, not differing years.
    void zeroFillBeforeButtonClick() {
        // Set without focus; it is already four digits and stays "0024".
        Field("txtYear_1")->setText(QStringLiteral("0024"));
        QVERIFY(Enter(Field("txtYear_0")));
        Field("txtYear_0")->setText(QStringLiteral("24"));
        QPushButton* exec = Child<QPushButton>("btnExec");
        // Constructed before the click, since the check's box holds the click until it closes.
        BoxCatcher box;
        QTest::mouseClick(exec, Qt::LeftButton, {}, exec->rect().center());
        QVERIFY(box.seen);
        QCOMPARE(box.text, QStringLiteral(u"年指定は2000年以上を指定して下さい。"));
        // The zero-filled text remains after the check has failed.
        QCOMPARE(Field("txtYear_0")->text(), QStringLiteral("0024"));
    }

    void noZeroFillForContextMenu() {
        DateTimeField* f = Field("txtMonth_0");
        QVERIFY(Enter(f));
        f->setText(QStringLiteral("7"));
        // Selected so the test can show that opening the menu keeps the selection.
        f->selectAll();
        QMenu* menu = OpenContextMenu(f);
        QVERIFY(menu);
        // The popup takes the focus, yet the field neither zero-fills nor drops its selection.
        QCOMPARE(f->text(), QStringLiteral("7"));
        QVERIFY(f->hasSelectedText());
        menu->close();
        // The focus comes back through events after the menu closes, so this polls.
        QTRY_COMPARE(Focused(), f);
        QCOMPARE(f->text(), QStringLiteral("7"));
        TabAway();
        // A real Tab still zero-fills afterwards.
        QCOMPARE(f->text(), QStringLiteral("07"));
    }

    void pasteThroughContextMenu_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("left");
        // "123456" is cut to the year's four places before the digit test, so "1234" enters.
        QTest::newRow("cut_to_year_length") << "txtYear_0" << "123456" << "1234" << "1234";
        // "5" enters as it is and is zero-filled only on leaving.
        QTest::newRow("short_number_filled_on_leaving") << "txtMonth_1" << "5" << "5" << "05";
        // A text that is not all ASCII digits puts nothing in: the field keeps its number.
        QTest::newRow("letters_put_nothing_in") << "txtDay_0" << "ab" << "07" << "07";
        QTest::newRow("blank_before_digit_puts_nothing_in") << "txtHour_0" << " 7" << "09" << "09";
        QTest::newRow("minus_sign_puts_nothing_in") << "txtMin_0" << "-5" << "05" << "05";
        QTest::newRow("full_width_digits_put_nothing_in") << "txtSec_0" << QStringLiteral(u"１２") << "03" << "03";
        QTest::newRow("decimal_point_puts_nothing_in") << "txtSec_1" << "1.5" << "03" << "03";
        QTest::newRow("letter_within_the_length_puts_nothing_in") << "txtYear_1" << "12a4" << "2024" << "2024";
        // The paste is cut to the field's length first, as a typed fifth digit is not taken.
        QTest::newRow("letter_beyond_the_length_is_cut_off") << "txtYear_1" << "123456a" << "1234" << "1234";
    }

    void pasteThroughContextMenu() {
        QFETCH(QString, field);
        QFETCH(QString, clipboard);
        QFETCH(QString, pasted);
        QFETCH(QString, left);
        DateTimeField* f = Field(field);
        QVERIFY(Enter(f));
        // Enter selected the whole text, so a paste replaces it rather than inserting.
        QVERIFY(f->hasSelectedText());
        QApplication::clipboard()->setText(clipboard);
        QMenu* menu = OpenContextMenu(f);
        QVERIFY(menu);
        QAction* paste = PasteAction(menu);
        QVERIFY(paste);
        // The action must be enabled, since the clipboard holds text.
        QVERIFY(paste->isEnabled());
        // Runs the action the way a click on the menu entry would.
        paste->trigger();
        menu->close();
        QTRY_COMPARE(Focused(), f);
        QCOMPARE(f->text(), pasted);
        // Coming back from the menu is no new entry: a paste leaves the caret after it, a refused
        // one the selection as it was.
        QCOMPARE(f->hasSelectedText(), !f->isModified());
        TabAway();
        QCOMPARE(f->text(), left);
    }

    // A paste that comes another way than the menu (an insert, as a drop or an accessibility tool
    // makes it) is held to the same rule; a text the program sets is not.
    void otherEditsKeepDigitsOnly_data() {
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("result");
        QTest::newRow("digits_enter") << "45" << "45";
        // txtMin_1 holds the clock-filled "05"; a refused insert leaves it as it was.
        QTest::newRow("blank_before_digit_undone") << " 7" << "05";
        QTest::newRow("minus_sign_undone") << "-5" << "05";
        QTest::newRow("full_width_digits_undone") << QStringLiteral(u"１２") << "05";
    }

    void otherEditsKeepDigitsOnly() {
        QFETCH(QString, inserted);
        QFETCH(QString, result);
        DateTimeField* f = Field("txtMin_1");
        QVERIFY(Enter(f));
        QVERIFY(f->hasSelectedText());
        // insert replaces the selected "05" the way a drop or an accessibility tool would; a
        // refused text brings back the previous one.
        f->insert(inserted);
        QCOMPARE(f->text(), result);
        // Drops are refused outright, so they never reach the insert path.
        QVERIFY(!f->acceptDrops());
    }

    // X11 pastes its primary selection where the middle button is released; that text would pass
    // no filter. A plain line edit beside the fields shows that the selection was there to paste.
    void middleClickPastesNothing() {
        QClipboard* clipboard = QApplication::clipboard();
        if (!clipboard->supportsSelection())
            QSKIP("no selection clipboard on this platform; test_frmMain_x11 runs this under Xvfb");
        clipboard->setText(QStringLiteral("7a"), QClipboard::Selection);
        // The selection clipboard can take effect through events, hence the polling comparison.
        QTRY_COMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("7a"));

        DateTimeField* f = Field("txtMin_0");
        QVERIFY(Enter(f));
        f->setText(QStringLiteral("1"));  // caret at the end, nothing selected
        QTest::mouseClick(f, Qt::MiddleButton, {}, f->rect().center());
        QCOMPARE(f->text(), QStringLiteral("1"));
        // The caret is still after the "1", so the click neither pasted nor moved it.
        QCOMPARE(f->cursorPosition(), 1);
        QTest::keyClick(f, Qt::Key_2, {});
        // The field still takes typed digits after the middle click.
        QCOMPARE(f->text(), QStringLiteral("12"));

        // Parented to the window, so cleanup deletes it along with the window.
        auto* plain = new QLineEdit(window_.get());
        plain->show();
        QTest::mouseClick(plain, Qt::MiddleButton, {}, plain->rect().center());
        // "7a" arrives in the plain edit, which shows the selection was there to paste.
        QCOMPARE(plain->text(), QStringLiteral("7a"));
    }

    void tabOrderWrapsBothWays() {
        // Fourteen controls and then the first again, so the last Tab proves the wrap from cmdEnd
        // to the start year.
        const QStringList order = {"txtYear_0", "txtMonth_0", "txtDay_0", "txtHour_0", "txtMin_0",
                                   "txtSec_0",  "txtYear_1",  "txtMonth_1", "txtDay_1", "txtHour_1",
                                   "txtMin_1",  "txtSec_1",   "btnExec",  "cmdEnd",   "txtYear_0"};
        QCOMPARE(Focused()->objectName(), order.first());
        for (qsizetype i = 1; i < order.size(); ++i) {
            QTest::keyClick(Focused(), Qt::Key_Tab);
            QCOMPARE(Focused()->objectName(), order[i]);
        }
        // Starting one before the end, the first Backtab goes from txtYear_0 to cmdEnd, proving
        // the wrap in the other direction.
        for (qsizetype i = order.size() - 2; i >= 0; --i) {
            QTest::keyClick(Focused(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(Focused()->objectName(), order[i]);
        }
    }

    void enterAndEscapePressNothing_data() {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("return") << Qt::Key_Return << Qt::KeyboardModifiers();
        QTest::newRow("keypad_enter") << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier);
        QTest::newRow("escape") << Qt::Key_Escape << Qt::KeyboardModifiers();
    }

    void enterAndEscapePressNothing() {
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        // These spies catch a click whether it comes from a default button or from a key press.
        QSignalSpy exec(Child<QPushButton>("btnExec"), &QPushButton::clicked);
        QSignalSpy end(Child<QPushButton>("cmdEnd"), &QPushButton::clicked);
        // Tab puts the focus in txtMonth_0, so the key is sent to a field and not to a button.
        QTest::keyClick(Focused(), Qt::Key_Tab);
        QTest::keyClick(Focused(), key, modifiers);
        // Gives 20 ms for any queued click or close to run.
        QTest::qWait(20);
        QCOMPARE(exec.count(), 0);
        QCOMPARE(end.count(), 0);
        // Escape must not close the window.
        QVERIFY(window_->isVisible());
        QCOMPARE(Focused(), Field("txtMonth_0"));
        QCOMPARE(Field("txtMonth_0")->text(), QStringLiteral("03"));
    }

    void checkDateTime_data() {
        QTest::addColumn<QStringList>("changes");  // objectName, text, objectName, text, ...
        QTest::addColumn<QString>("message");      // empty: passes
        const QString years = QStringLiteral(u"開始と終了は同じ年を設定して下さい。");
        const QString year2000 = QStringLiteral(u"年指定は2000年以上を指定して下さい。");
        const QString month = QStringLiteral(u"月指定は1～12を指定して下さい。");
        const QString day = QStringLiteral(u"日指定は1～31を指定して下さい。");
        const QString hour = QStringLiteral(u"時指定は0～23を指定して下さい。");
        const QString minute = QStringLiteral(u"分指定は0～59を指定して下さい。");
        const QString second = QStringLiteral(u"秒指定は0～59を指定して下さい。");
        QTest::newRow("clock_fill_passes") << QStringList{} << QString();
        QTest::newRow("start_year_differs") << QStringList{"txtYear_0", "2023"} << years;
        QTest::newRow("end_year_differs") << QStringList{"txtYear_1", "2023"} << years;
        QTest::newRow("years_differ_before_all_else")
            << QStringList{"txtYear_0", "1999", "txtMonth_0", "13"} << years;
        QTest::newRow("both_years_1999") << QStringList{"txtYear_0", "1999", "txtYear_1", "1999"} << year2000;
        QTest::newRow("start_month_13") << QStringList{"txtMonth_0", "13"} << month;
        QTest::newRow("end_month_00") << QStringList{"txtMonth_1", "00"} << month;
        QTest::newRow("end_month_before_start_day") << QStringList{"txtDay_0", "32", "txtMonth_1", "13"} << month;
        QTest::newRow("start_day_32") << QStringList{"txtDay_0", "32"} << day;
        QTest::newRow("end_day_00") << QStringList{"txtDay_1", "00"} << day;
        // Days are bounded by 1 to 31 alone, whatever the month.
        QTest::newRow("day_31_in_february_passes") << QStringList{"txtMonth_0", "02", "txtDay_0", "31"} << QString();
        QTest::newRow("start_hour_24") << QStringList{"txtHour_0", "24"} << hour;
        QTest::newRow("end_hour_24") << QStringList{"txtHour_1", "24"} << hour;
        QTest::newRow("start_minute_60") << QStringList{"txtMin_0", "60"} << minute;
        QTest::newRow("end_minute_60") << QStringList{"txtMin_1", "60"} << minute;
        QTest::newRow("start_second_60") << QStringList{"txtSec_0", "60"} << second;
        QTest::newRow("end_second_60") << QStringList{"txtSec_1", "60"} << second;
        // Empty hour, minute and second read as 0 and pass.
        QTest::newRow("empty_time_passes")
            << QStringList{"txtHour_0", "", "txtMin_1", "", "txtSec_0", ""} << QString();
        // Apart from the year, start and end are never compared with each other.
        QTest::newRow("end_before_start_passes") << QStringList{"txtMonth_1", "01"} << QString();
    }

    void checkDateTime() {
        QFETCH(QStringList, changes);
        QFETCH(QString, message);
        // Changes come in pairs; i + 1 < size skips a lone trailing name.
        for (qsizetype i = 0; i + 1 < changes.size(); i += 2) Field(changes[i])->setText(changes[i + 1]);
        // Kept to show that the check changes no field, zero-fill included.
        const DateTimeTexts before = window_->FieldTexts();
        BoxCatcher box;
        // 0 on a pass, -1 after a message was shown.
        const std::int16_t result = window_->CheckDateTime();
        QCOMPARE(result, message.isEmpty() ? 0 : -1);
        QCOMPARE(box.seen, !message.isEmpty());
        QVERIFY(window_->FieldTexts() == before);
        if (!box.seen) return;
        QCOMPARE(box.text, message);
        QCOMPARE(box.title, kTitle);
        // The box must be plain: no icon, a single OK button, and modal.
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.buttonCount, 1);
        QVERIFY(box.modality != Qt::NonModal);
    }

    // The check takes an empty hour as 0. The request that reaches the server then carries 00
    // there, a whole 14-digit stamp, while the field stays as the operator left it. No rsh is
    // found, so the run ends after the upload.
    void emptyHourStampedAs00AndLeftEmpty() {
        namespace fs = std::filesystem;
        test::TempDir dir{"frmMain-run"};
        fs::create_directories(dir / "ftp" / "data");
        fs::create_directories(dir / "work");
        // The server serves dir/ftp without ASCII conversion, so the uploaded bytes can be
        // compared exactly, CRLF included.
        test::FtpServer server({.root = dir / "ftp", .asciiConvert = false});
        // The settings point at the local server's port and save into work, with CRLF line ends.
        test::WriteBytes(dir / "work" / "Quenbry.ini",
                         "[FTP_CONFIG]\r\nFTP_SERVER=127.0.0.1\r\nFTP_PORT=" + std::to_string(server.port()) +
                             "\r\nFTP_USER=u\r\nFTP_PASSWORD=p\r\nFTP_DIRECTORY=/data\r\n"
                             "[RSH_CONFIG]\r\nRSH_COMMAND=extract\r\n"
                             "[SAVE_DIRECTORY]\r\nSAVE_PATH=" + (dir / "work").string() +
                             "\r\nSAVE_FILE=result.csv\r\n[LOG_DATA]\r\nLOG_PATH=/tmp\r\nLOG_FLG=0\r\n");
        // The window reads Quenbry.ini from the current folder; longSpanAsksFirst shows that an
        // empty folder fails at the settings.
        const test::ScopedWorkingDir cwd(dir / "work");
        // PATH holds only a folder that does not exist, so no rsh command can be found.
        const test::ScopedPath path((dir / "no-rsh-here").string());
        Field("txtHour_0")->setText(QString());
        // The status is read right after click(), so the whole run has ended by the time click()
        // returns.
        Child<QPushButton>("btnExec")->click();
        QCOMPARE(Child<QLabel>("lblMsg")->text(), QStringLiteral(u"サーバ処理実行失敗"));
        // The start stamp has 00 where the hour is empty, between the clock-filled date and the
        // clock-filled minutes and seconds.
        QCOMPARE(test::ReadBytes(dir / "ftp" / "data" / "Quenbry.dat"),
                 std::string("START_DATETIME\t20240307000503\r\nEND_DATETIME\t20240307090503\r\n"));
        QCOMPARE(Field("txtHour_0")->text(), QString());
    }

    // A span with more rows than a sheet shows is put to the operator after the check; OK goes on
    // (to the settings, absent here), Cancel ends the click with nothing done, not even the lock.
    void longSpanAsksFirst_data() {
        QTest::addColumn<QString>("endDay");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("status");
        const QString loadFailed = QStringLiteral(u"INIファイル読み込み失敗");
        // Days 01 to 14 at equal times span 13 days, 1123201 rows, over the limit; 01 to 13 span
        // 12 days, 1036801 rows, which fit.
        QTest::newRow("thirteen_days_asked_and_ok_goes_on") << "14" << true << true << loadFailed;
        QTest::newRow("thirteen_days_asked_and_cancel_does_nothing") << "14" << true << false << QString();
        QTest::newRow("twelve_days_go_on_unasked") << "13" << false << false << loadFailed;
    }

    void longSpanAsksFirst() {
        QFETCH(QString, endDay);
        QFETCH(bool, asked);
        QFETCH(bool, ok);
        QFETCH(QString, status);
        test::TempDir dir{"frmMain-span"};
        // An empty working folder has no Quenbry.ini, so a run that goes on stops when loading the
        // settings, with that status.
        const test::ScopedWorkingDir cwd(dir.path());
        Field("txtDay_0")->setText(QStringLiteral("01"));
        Field("txtDay_1")->setText(endDay);
        BoxCatcher box(ok ? QMessageBox::Ok : QMessageBox::Cancel);
        Child<QPushButton>("btnExec")->click();
        QCOMPARE(box.seen, asked);
        if (asked) {
            // The count shown is SpanRows' result for these texts, with thousands separators.
            QCOMPARE(box.text, QStringLiteral(u"指定期間のデータは1,123,201行になり、表計算ソフトでは全ての行を表示できません。"
                                              u"実行してよろしいですか？"));
            QCOMPARE(box.title, kTitle);
            QCOMPARE(box.icon, QMessageBox::NoIcon);
            QCOMPARE(box.standardButtons, QMessageBox::Ok | QMessageBox::Cancel);
            QVERIFY(box.modality != Qt::NonModal);
        }
        QCOMPARE(Child<QLabel>("lblMsg")->text(), status);
        // The lock file appears in the working folder only when the run went on past the question;
        // Cancel leaves none.
        QCOMPARE(std::filesystem::exists(dir / ".quenbry.lock"), !status.isEmpty());
        // The button is enabled again whichever way the click ended.
        QVERIFY(Child<QPushButton>("btnExec")->isEnabled());
    }

    // Another run, in a process of its own, holds the working folder or SAVE_PATH: the click says so
    // and touches nothing. Once it has ended, the same click runs (to a closed FTP port here).
    void anotherRunHoldsAFolder_data() {
        QTest::addColumn<QString>("held");
        // Names the folder under dir that the helper locks: the working folder or the SAVE_PATH.
        QTest::newRow("same_working_folder") << "work";
        QTest::newRow("same_save_path") << "csv";
    }

    void anotherRunHoldsAFolder() {
        namespace fs = std::filesystem;
        QFETCH(QString, held);
        test::TempDir dir{"frmMain-lock"};
        fs::create_directories(dir / "work");
        fs::create_directories(dir / "csv");
        // Nothing listens on the FTP port, so the run that does go on fails at the upload.
        test::WriteBytes(dir / "work" / "Quenbry.ini",
                         "[FTP_CONFIG]\r\nFTP_SERVER=127.0.0.1\r\nFTP_PORT=" + std::to_string(test::UnusedLocalPort()) +
                             "\r\nFTP_USER=u\r\nFTP_PASSWORD=p\r\nFTP_DIRECTORY=/data\r\n"
                             "[RSH_CONFIG]\r\nRSH_COMMAND=extract\r\n"
                             "[SAVE_DIRECTORY]\r\nSAVE_PATH=" + (dir / "csv").string() +
                             "\r\nSAVE_FILE=result.csv\r\n[LOG_DATA]\r\nLOG_PATH=/tmp\r\nLOG_FLG=0\r\n");
        const test::ScopedWorkingDir cwd(dir / "work");

        QProcess holder;
        // The helper is given the path of a stop file and the folder it should lock.
        holder.start(QStringLiteral(QUENBRY_LOCK_HOLDER),
                     {QString::fromStdString((dir / "stop").string()), QString::fromStdString((dir / held.toStdString()).string())});
        QVERIFY(holder.waitForStarted());
        // Waits up to 10 s for the helper's first line or its exit, so a helper that fails does
        // not hang the test.
        QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine() || holder.state() == QProcess::NotRunning, 10000);
        // "locked" means the helper now holds that folder's lock.
        QCOMPARE(holder.readLine(), QByteArray("locked\n"));

        QPushButton* exec = Child<QPushButton>("btnExec");
        // A status left from an earlier run, which the refused click must clear.
        window_->SetStatus(QStringLiteral(u"ＣＳＶファイルダウンロード失敗"));   // an earlier run's
        {
            BoxCatcher box;
            exec->click();
            QVERIFY(box.seen);
            QCOMPARE(box.text, QStringLiteral(u"別のCSVファイル作成が実行中です。終了してから実行して下さい。"));
            QCOMPARE(box.title, kTitle);
            QCOMPARE(box.icon, QMessageBox::NoIcon);
            QCOMPARE(box.standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
        }
        QCOMPARE(Child<QLabel>("lblMsg")->text(), QString());
        QVERIFY(exec->isEnabled());
        // Refused before anything was written: no Quenbry.dat in work.
        QVERIFY(!fs::exists(dir / "work" / "Quenbry.dat"));
        // The click leaves the other process running.
        QCOMPARE(holder.state(), QProcess::Running);

        // Writing the stop file tells the helper to release its lock and exit with 0.
        test::WriteBytes(dir / "stop", "");
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(holder.exitCode(), 0);
        BoxCatcher none;
        exec->click();
        QVERIFY(!none.seen);
        // The upload fails at the closed port, after Quenbry.dat has been written.
        QCOMPARE(Child<QLabel>("lblMsg")->text(), QStringLiteral(u"サーバ設定ファイルアップロード失敗"));
        QVERIFY(fs::exists(dir / "work" / "Quenbry.dat"));
        // The lock files stay for the next run.
        QVERIFY(fs::exists(dir / held.toStdString() / ".quenbry.lock"));
    }

    // SAVE_PATH may be the working folder itself, by another spelling: the run holds that lock
    // once and goes on, it is no other run.
    void savePathInTheWorkingFolderIsNoOtherRun() {
        namespace fs = std::filesystem;
        test::TempDir dir{"frmMain-lock-self"};
        // SAVE_PATH is the temp folder with a trailing "/", the same folder as the working one
        // spelled another way.
        test::WriteBytes(dir / "Quenbry.ini",
                         "[FTP_CONFIG]\r\nFTP_SERVER=127.0.0.1\r\nFTP_PORT=" + std::to_string(test::UnusedLocalPort()) +
                             "\r\nFTP_USER=u\r\nFTP_PASSWORD=p\r\nFTP_DIRECTORY=/data\r\n"
                             "[RSH_CONFIG]\r\nRSH_COMMAND=extract\r\n"
                             "[SAVE_DIRECTORY]\r\nSAVE_PATH=" + dir.path().string() +
                             "/\r\nSAVE_FILE=result.csv\r\n[LOG_DATA]\r\nLOG_PATH=/tmp\r\nLOG_FLG=0\r\n");
        const test::ScopedWorkingDir cwd(dir.path());
        BoxCatcher none;
        Child<QPushButton>("btnExec")->click();
        QVERIFY(!none.seen);
        QCOMPARE(Child<QLabel>("lblMsg")->text(), QStringLiteral(u"サーバ設定ファイルアップロード失敗"));
        // The run got past the lock and wrote its request file before the upload failed.
        QVERIFY(fs::exists(dir / "Quenbry.dat"));
    }

    // These close the window; they run last.
    void closeBoxClosesAtOnce() {
        // A QPointer becomes null if the object is deleted, so QVERIFY(w) shows that close only
        // hid the window.
        QPointer<frmMain> w = window_.get();
        QVERIFY(w->close());
        QVERIFY(w);
        QVERIFY(w->isClosing());
        QVERIFY(!w->isVisible());
    }

    // A run waits in a loop nested in the application's; cmdEnd, with a field left invalid and no
    // question asked, must end both loops and leave the window object alive.
    void cmdEndEndsEveryLoop() {
        // A month of 13 would fail the check if cmdEnd ran it; it must not stop the ending.
        Field("txtMonth_0")->setText(QStringLiteral("13"));
        QPointer<frmMain> w = window_.get();
        int nested = -1;
        bool closingSeenInRun = false;
        // Runs once QApplication::exec below has started, standing in for a run that waits in a
        // loop of its own.
        QTimer::singleShot(0, [&] {
            QEventLoop run;
            // Posted from inside the nested loop, so cmdEnd is clicked while that loop is running.
            QTimer::singleShot(0, [this] { Child<QPushButton>("cmdEnd")->click(); });
            // Guard: if cmdEnd does not end it, the nested loop returns 1 after 5 s.
            QTimer::singleShot(5000, &run, [&run] { run.exit(1); });
            nested = run.exec();
            // Read just after the nested loop returns, while still inside the application's loop.
            closingSeenInRun = w && w->isClosing();
        });
        // Guard for the outer loop, which returns 2 if nothing else has ended it after 10 s.
        QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(2); });
        // 0 from both loops means cmdEnd ended them, not the guards.
        QCOMPARE(QApplication::exec(), 0);
        QCOMPARE(nested, 0);
        QVERIFY(closingSeenInRun);
        QVERIFY(w);
        QVERIFY(!w->isVisible());
    }
};

}  // namespace quenbry

// QTEST_MAIN builds the QApplication and runs the tests; the moc include supplies the meta-object
// for this file's Q_OBJECT class.
QTEST_MAIN(quenbry::frmMainTest)
#include "test_frmMain.moc"
