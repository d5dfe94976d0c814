// The edit controls under real keys: the number filter (also with Ctrl shortcuts whose event
// text is a letter), every paste path cleaned, Min, Max and Precision in three locales, the spin
// buttons' timing, the arrow keys and the wheel, value access in every type, margins and the
// info child, and Tab taken only with WantTabs.
#include "grid/GxConvert.h"
#include "grid/widgets/GxEdit.h"
#include "widget_helpers.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace widgettest;

namespace {

// A number edit in a window of its own, with a second control to take the focus.
struct EditWindow {
    // Sets the locale before the edit is shown, so the first text it formats already uses it. The
    // second control, Other, lets a test move the focus away, which is what makes an edit rewrite
    // its text in the locale test below. Key and focus events need an active window, so the helper
    // waits for activation. It uses EXPECT because gtest's ASSERT can only be used in functions
    // that return void.
    template <class T> T* Make(const QLocale& locale = QLocale(QLocale::English, QLocale::UnitedStates)) {
        auto* layout = new QHBoxLayout(&Window);
        auto* edit = new T;
        edit->SetLocale(locale);
        layout->addWidget(edit);
        layout->addWidget(Other = new QLineEdit);
        Window.show();
        Window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Window));
        edit->setFocus(Qt::OtherFocusReason);
        return edit;
    }
    // Window is the parent of the layout and of both controls, so destroying an EditWindow also
    // destroys the edit it made.
    QWidget Window;
    QLineEdit* Other = nullptr;
};

// The cursor is set after the text because QLineEdit::setText moves the cursor to the end.
void Put(QLineEdit* edit, const QString& text, int cursor) {
    edit->setText(text);
    edit->setCursorPosition(cursor);
}

} // namespace

// The filter is expected to allow a minus sign only at position 0. A second decimal separator is
// refused unless it replaces the selected one. Letters are dropped, and eoDisableTyping blocks
// even Backspace and digits.
TEST(NumberEditKeys, TheFilterDecidesSignsSeparatorsAndLetters) {
    EditWindow w;
    auto* edit = w.Make<TGxCustomNumberEdit>();
    Put(edit, "12", 1);
    // The cursor is at 1, not 0, so the sign would not be leading and is refused.
    QTest::keyClick(edit, Qt::Key_Minus);
    EXPECT_EQ(edit->text(), "12"); // after the 1
    edit->setCursorPosition(0);
    QTest::keyClick(edit, Qt::Key_Minus);
    EXPECT_EQ(edit->text(), "-12");
    Put(edit, "1.5", 3);
    QTest::keyClick(edit, Qt::Key_Period);
    EXPECT_EQ(edit->text(), "1.5"); // a second separator
    // This selects the existing "." so the new separator replaces it and the text still has only
    // one.
    edit->setSelection(1, 1);
    QTest::keyClick(edit, Qt::Key_Period);
    EXPECT_EQ(edit->text(), "1.5"); // typed over the selected one
    edit->end(false);
    // The x is filtered out and only the 7 is appended, giving "1.57".
    QTest::keyClicks(edit, "x7");
    EXPECT_EQ(edit->text(), "1.57");
    // Ctrl+C carries the text "c": told by its key sequence, it copies and types nothing.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "1.57");
    EXPECT_EQ(edit->text(), "1.57");
    // With eoDisableTyping set, both the deletion and the digit are ignored, so the text stays as
    // it was.
    edit->SetOptions(eoAllowFloat | eoDisableTyping);
    edit->end(false);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_5);
    EXPECT_EQ(edit->text(), "1.57");
}

// Every paste route (Ctrl+V, Shift+Insert, the context menu, a drop and the middle button) must go
// through the same cleaning. For example, "a1b2" becomes "12". eoDisablePaste then blocks Ctrl+V.
TEST(NumberEditKeys, EveryPastePathIsCleaned) {
    EditWindow w;
    auto* edit = w.Make<TGxCustomNumberEdit>();
    QGuiApplication::clipboard()->setText("a1b2");
    Put(edit, "", 0);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "12");
    EXPECT_EQ(edit->cursorPosition(), 0); // back where the selection started
    Put(edit, "", 0);
    QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(edit->text(), "12");
    // The context menu's paste.
    Put(edit, "", 0);
    // The context menu runs its own event loop, so sendEvent does not return while the menu is
    // open. This zero-delay timer fires inside that loop: it finds the open popup, triggers Paste
    // and closes the menu so the send can return. startsWith is used so that any shortcut text
    // after the label does not break the match. The ASSERT only leaves this lambda.
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            if (action->text().startsWith(QLineEdit::tr("&Paste")))
                action->trigger();
        menu->close();
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(edit, &menuEvent);
    EXPECT_EQ(edit->text(), "12");
    // A drop.
    Put(edit, "", 0);
    QMimeData data;
    data.setText("x-3y4");
    // The drag-enter event is sent before the drop, as a real drag would send them.
    QDragEnterEvent enter(QPoint(3, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
    QDropEvent drop(QPointF(3, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &drop);
    // In "x-3y4" the minus survives because it lands at position 0 of an empty edit, while x and y
    // are dropped.
    EXPECT_EQ(edit->text(), "-34");
    // The X11 middle-click paste, where the platform has a selection clipboard.
    if (QGuiApplication::clipboard()->supportsSelection()) {
        QGuiApplication::clipboard()->setText("q9", QClipboard::Selection);
        Put(edit, "", 0);
        QTest::mouseClick(edit, Qt::MiddleButton, Qt::NoModifier, QPoint(3, 5));
        EXPECT_EQ(edit->text(), "9");
    }
    // With paste disabled, Ctrl+V leaves "5" unchanged.
    edit->SetOptions(eoAllowFloat | eoDisablePaste);
    Put(edit, "5", 1);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "5");
}

TEST(NumberEditValue, RangeAndPrecisionInThreeLocales) {
    // Each case pairs a locale with the text expected after the focus leaves: 15 is clamped to Max
    // 10 and shown with Precision 2 and that locale's decimal separator.
    for (const auto& [locale, shown] :
         {std::pair{QLocale(QLocale::English, QLocale::UnitedStates), QString("10.00")},
          std::pair{QLocale(QLocale::German, QLocale::Germany), QString("10,00")},
          std::pair{QLocale(QLocale::Arabic, QLocale::Egypt), QString("10") + QChar(0x066B) + "00"}}) {
        EditWindow w;
        auto* edit = w.Make<TGxCustomNumberEdit>(locale);
        edit->SetMin(0);
        edit->SetMax(10);
        edit->SetPrecision(2);
        Put(edit, "15", 2);
        // The value is clamped as soon as it is read, while the typed "15" is still in the edit.
        EXPECT_EQ(edit->Value(), 10);
        // Moving the focus to Other triggers the rewrite that the next check compares.
        w.Other->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(edit->text(), shown) << locale.name().toStdString();
    }
    EditWindow w;
    auto* edit = w.Make<TGxCustomNumberEdit>(QLocale(QLocale::Arabic, QLocale::Egypt));
    Put(edit, "3", 1);
    // No Qt key code stands for U+066B, so the key press carries it only as event text, with
    // Key_unknown. The filter must accept it by its text alone.
    QKeyEvent separator(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x066B)));
    QApplication::sendEvent(edit, &separator);
    QTest::keyClick(edit, Qt::Key_5);
    EXPECT_EQ(edit->text(), QString("3") + QChar(0x066B) + "5");
    // The locale's separator is read back as a decimal point: "3", U+066B, "5" gives 3.5.
    EXPECT_EQ(edit->Value(), 3.5);
    edit->SetValue(1234.5);
    EXPECT_EQ(edit->text(), QString("1234") + QChar(0x066B) + "50"); // ASCII digits, no grouping
}

// TGxEdit converts values in both directions using its locale. The German locale gives a decimal
// comma, a boolean shows as "True", empty text reads as date 0, and reading text that is not a
// number as an integer throws an EGridError that quotes the text.
TEST(NumberEditValue, ValueAccessInEveryType) {
    TGxEdit text;
    text.SetLocale(QLocale(QLocale::German, QLocale::Germany));
    text.SetAsBoolean(true);
    EXPECT_EQ(text.text(), "True");
    EXPECT_TRUE(text.GetAsBoolean());
    text.SetAsFloat(0.00001);
    EXPECT_EQ(text.text(), "0,00001");
    EXPECT_EQ(text.GetAsFloat(), 0.00001);
    text.SetAsInteger(-42);
    EXPECT_EQ(text.GetAsInteger(), -42);
    text.SetText("");
    EXPECT_EQ(text.GetAsDateTime(), 0);
    text.SetAsDateTime(45000.5);
    EXPECT_EQ(text.GetAsDateTime(), 45000.5);
    text.SetAsString("abc");
    EXPECT_EQ(text.GetAsString(), "abc");
    try {
        text.GetAsInteger();
        ADD_FAILURE();
    } catch (const EGridError& e) {
        EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
    }

    // 2.5 at Precision 0 reads as 2, so the half goes to the even neighbour. 1e12 is written out
    // without an exponent, and because it is above 2147483647 it cannot be read as an integer and
    // throws.
    TGxCustomNumberEdit number;
    number.SetLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    number.SetPrecision(0);
    number.SetAsFloat(2.5);
    EXPECT_EQ(number.GetAsInteger(), 2); // the nearest, halves to even
    number.SetAsFloat(1e12);
    EXPECT_EQ(number.text(), "1000000000000");
    try {
        number.GetAsInteger();
        ADD_FAILURE();
    } catch (const EGridError& e) {
        EXPECT_EQ(e.Message(), "'1000000000000' is not a valid integer value");
    }
    number.SetText("1E-5"); // a cell's general text is written out, never cleaned into 15
    EXPECT_EQ(number.Value(), 0.00001);
    // With an empty NullText, empty text is not a null match and reads as Min, which is 0.
    number.SetNullText("");
    number.SetText("");
    EXPECT_EQ(number.Value(), 0); // Min, not a NullText match
    // Setting NullText while the edit is empty shows it as the text, and the value still reads 0.
    number.SetNullText("n/a");
    EXPECT_EQ(number.text(), "n/a");
    EXPECT_EQ(number.Value(), 0);
}

// Direction 2 steps down and 1 steps up. Without eoAllowSigns a step down at 0 does nothing and
// does not call OnSpin. With signs allowed it reaches -1. A read-only edit ignores Spin.
TEST(SpinEdit, DownAtZeroAndTheSigns) {
    EditWindow w;
    auto* spin = w.Make<TGxSpinEdit>();
    spin->SetOptions(eoAllowFloat);
    QList<int> spins;
    // Records each direction passed to OnSpin. The refused first Spin(2) leaves the list empty.
    spin->OnSpin = [&](TGxSpinEdit*, int direction) {
        spins << direction;
    };
    spin->Spin(2);
    EXPECT_EQ(spin->Value(), 0);
    EXPECT_TRUE(spins.isEmpty());
    spin->SetOptions(eoAllowFloat | eoAllowSigns);
    spin->Spin(2);
    EXPECT_EQ(spin->Value(), -1);
    EXPECT_EQ(spin->text(), "-1");
    QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_EQ(spin->Value(), 0);
    EXPECT_EQ(spins, QList<int>({2, 1}));
    EXPECT_EQ(spin->Buttons().Pressed(), 0); // the key went up again
    spin->SetReadOnly(true);
    spin->Spin(1);
    EXPECT_EQ(spin->Value(), 0);
}

TEST(SpinEdit, AHeldButtonSpinsAtOnceThenEvery20MsAfter400Ms) {
    EditWindow w;
    auto* spin = w.Make<TGxSpinEdit>();
    TGxSpinButtons& buttons = spin->Buttons();
    // The buttons are expected at the right edge inside the frame, as wide as a scroll bar and as
    // tall as the space inside the frame.
    const int width = spin->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int frame = spin->hasFrame() ? spin->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
    EXPECT_EQ(buttons.geometry(),
              QRect(spin->width() - frame - width, frame, width, spin->height() - 2 * frame));
    // The clock starts before the press, so the first repeat is timed from the press itself.
    QElapsedTimer sincePress;
    sincePress.start();
    QTest::mousePress(&buttons, Qt::LeftButton, Qt::NoModifier, QPoint(3, 2));
    EXPECT_EQ(spin->Value(), 1); // at once
    // No repeat before 400 ms, then one every 20 ms: at least half as many steps as a 20 ms
    // yardstick ticks beside it (widget_helpers.h).
    const THeldRepeat held = WatchHeldRepeat([&] { return spin->Value(); }, sincePress, 20, 10);
    EXPECT_GE(held.FirstRepeatMs, 380); // a coarse timer may fire 5 % early
    EXPECT_GE(held.Steps, 5);
    QTest::mouseRelease(&buttons, Qt::LeftButton, Qt::NoModifier, QPoint(3, 2));
    // After the release, 60 ms (three 20 ms periods) with no change shows the repeat has stopped.
    const double released = spin->Value();
    QTest::qWait(60);
    EXPECT_EQ(spin->Value(), released);
    // A press near the bottom of the buttons falls in the lower half, which steps down.
    QTest::mousePress(&buttons, Qt::LeftButton, Qt::NoModifier, QPoint(3, buttons.height() - 2));
    QTest::mouseRelease(&buttons, Qt::LeftButton, Qt::NoModifier, QPoint(3, buttons.height() - 2));
    EXPECT_EQ(spin->Value(), released - 1); // the lower half spins down
}

// A delta of 240 is two notches of 120, so the value becomes 2. Once the spin edit is embedded in
// a grid it leaves the event unaccepted, so the event goes on to the parent.
TEST(SpinEdit, TheWheelSpinsOnlyOutsideAGrid) {
    EditWindow w;
    auto* spin = w.Make<TGxSpinEdit>();
    // Sends a vertical wheel event at (5, 5) and reports whether the spin edit accepted it.
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(5, 5), spin->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(spin, &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(wheel(240));
    EXPECT_EQ(spin->Value(), 2); // one spin per notch
    spin->SetEmbeddedInGrid(true);
    EXPECT_FALSE(wheel(120)); // left to the grid
    EXPECT_EQ(spin->Value(), 2);
}

// The default size is 121 x 20. With a left margin of 3, the preview makes it 3 * 2 + 25 = 31, and
// a 10 px wide glyph adds 14, giving 45. The Info child takes 14 + 20 = 34 px and fills the height
// inside the frame.
TEST(EditMargins, GlyphPreviewAndButtonsShapeTheMargins) {
    EditWindow w;
    auto* edit = w.Make<TGxEdit>();
    EXPECT_EQ(TGxEdit().size(), QSize(121, 20));
    edit->EditMargins().SetLeft(3);
    EXPECT_EQ(edit->LeftMargin(), 3);
    EXPECT_EQ(edit->textMargins().left(), 3);
    edit->SetShowPreview(true);
    EXPECT_EQ(edit->LeftMargin(), 3 * 2 + 25);
    QPixmap glyph(10, 8);
    glyph.fill(Qt::blue);
    edit->SetGlyph(glyph);
    EXPECT_EQ(edit->LeftMargin(), 3 * 2 + 25 + 14);
    EXPECT_EQ(edit->Info().InfoWidth(), 14 + 20);
    EXPECT_TRUE(edit->Info().isVisible());
    EXPECT_EQ(edit->Info().height(),
              edit->height() - 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
    QRect drawn;
    edit->OnCustomPreviewDraw = [&](TGxEdit*, QPainter&, const QRect& rect) {
        drawn = rect;
    };
    // Grabbing the Info child paints it, and painting calls OnCustomPreviewDraw with the preview
    // rectangle.
    edit->Info().grab();
    EXPECT_EQ(drawn, QRect(13, 2, 18, edit->Info().height() - 4)); // inside the grey frame
    int glyphClicks = 0;
    edit->OnGlyphClick = [&](TGxEdit*) {
        ++glyphClicks;
    };
    // x = 4 falls in the glyph's 14 px, while x = 20 lies in the preview that starts at 13, so
    // only the first click counts.
    QTest::mouseClick(&edit->Info(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    QTest::mouseClick(&edit->Info(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 4));
    EXPECT_EQ(glyphClicks, 1);
    edit->EditMargins().SetRight(5);
    EXPECT_EQ(edit->RightMargin(), 5);
    // A spin edit reserves a scroll bar's width on the right for its buttons, and reserves nothing
    // once they are turned off.
    TGxSpinEdit spin;
    EXPECT_EQ(spin.RightMargin(), spin.style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    spin.SetSpinButtons(false);
    EXPECT_EQ(spin.RightMargin(), 0);
}

// Tab moves the focus to Other unless WantTabs is set, in which case the edit keeps the key and
// the focus.
TEST(EditTabs, TabIsTheEditsOnlyWithWantTabs) {
    EditWindow w;
    auto* edit = w.Make<TGxEdit>();
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_TRUE(w.Other->hasFocus());
    edit->setFocus(Qt::OtherFocusReason);
    edit->SetWantTabs(true);
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_TRUE(edit->hasFocus());
}
