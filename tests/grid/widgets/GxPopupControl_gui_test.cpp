// The drop-down windows: the framed control's scroll bar (geometry, thumb, drag, the held
// button's delay and repeat, both drawings), placing a window inside the screen, the mouse
// grab and what closes a window, the string list's rows, modes and draw styles, and the
// calendar drop-down's buttons.
#include "grid/widgets/GxButtonEdit.h"
#include "widget_helpers.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

using namespace widgettest;

namespace {

// A control whose bar is shown, with a range of 100.
struct BarControl : TGxControl {
    // The control is resized before UpdateBarBounds, so the bar's bounds are computed from the 120
    // x 200 size with Max 100.
    BarControl() {
        resize(120, 200);
        VertScrollBar().SetMax(100);
        VertScrollBar().SetVisible(true);
        UpdateBarBounds();
    }
};

// QTest::mouseMove takes no buttons argument, so a move with a button held is built by hand and
// sent directly. The global position comes from the widget.
void MoveTo(QWidget* widget, const QPoint& at, Qt::MouseButtons buttons = Qt::NoButton) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::NoButton, buttons,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// Returns "item 0" to "item count - 1".
QStringList Numbered(int count) {
    QStringList items;
    for (int i = 0; i < count; ++i)
        items << QStringLiteral("item %1").arg(i);
    return items;
}

// A combo box in an active window, with a second control to take the focus.
struct ComboWindow {
    // Shown and active like EditWindow, with the focus given to the combo box so its key and focus
    // checks work.
    ComboWindow() {
        auto* layout = new QHBoxLayout(&Window);
        layout->addWidget(Combo = new TGxComboBox);
        layout->addWidget(Other = new QLineEdit);
        Combo->setObjectName("Combo");
        Window.show();
        Window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Window));
        Combo->setFocus();
    }
    QWidget Window;
    TGxComboBox* Combo = nullptr;
    QLineEdit* Other = nullptr;
};

} // namespace

// A 2 px border leaves 116 x 196 inside a 120 x 200 control. The bar takes the right ButtonSize
// pixels of that space, and its track is 196 minus two buttons. At Position 0 the 8 px thumb sits
// just below the back button.
TEST(VertScrollBar, GeometryThumbAndDrag) {
    BarControl control;
    control.show();
    TGxVertScrollBar& bar = control.VertScrollBar();
    const int size = bar.ButtonSize();
    EXPECT_EQ(size, control.style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    EXPECT_EQ(control.ContentRect(), QRect(2, 2, 116 - size, 196));
    EXPECT_EQ(bar.Bounds(), QRect(118 - size, 2, size, 196));
    EXPECT_EQ(bar.PageSize(), 8);
    EXPECT_EQ(bar.BackRect(), QRect(118 - size, 2, size, size));
    EXPECT_EQ(bar.ForwardRect(), QRect(118 - size, 198 - size, size, size));
    const int track = 196 - 2 * size;
    EXPECT_EQ(bar.TrackLength(), track);
    // Top = Round(Position x (track - PageSize) / Max) + button size + 2.
    EXPECT_EQ(bar.ThumbRect(), QRect(118 - size, size + 2, size, 8));
    bar.SetPosition(50);
    // For example, if ButtonSize were 16, the track would be 164 and Position 50 would give
    // Round(50 * 156 / 100) = 78, so the thumb's top would be 78 + 16 + 2 = 96.
    EXPECT_EQ(bar.ThumbRect().top(), qRound(50.0 * (track - 8) / 100) + size + 2);
    EXPECT_EQ(bar.PartAt(bar.ThumbRect().center()), TGxVertScrollBar::spThumb);
    // Points 3 px above and below the thumb in the bar's column hit the page-back and page-forward
    // areas.
    EXPECT_EQ(bar.PartAt(QPoint(bar.Bounds().center().x(), bar.ThumbRect().top() - 3)),
              TGxVertScrollBar::spPageBack);
    EXPECT_EQ(bar.PartAt(QPoint(bar.Bounds().center().x(), bar.ThumbRect().bottom() + 3)),
              TGxVertScrollBar::spPageForward);
    // Drag: Position = Round(Y / (track / Max)).
    bar.DragTo(40);
    // For example, with a 164 px track, 40 / 1.64 = 24.39, which rounds to 24.
    EXPECT_EQ(bar.Position(), qRound(40 / (double(track) / 100)));
    // A press on the thumb and a move drag it.
    const QPoint grip = bar.ThumbRect().center();
    // The thumb stays pressed while the drag is in progress. Moving it 30 px down must end beyond
    // the DragTo result, and the release clears the pressed state.
    QTest::mousePress(control.viewport(), Qt::LeftButton, Qt::NoModifier, grip);
    MoveTo(control.viewport(), grip + QPoint(0, 30), Qt::LeftButton);
    EXPECT_EQ(bar.ThumbState() & TGxVertScrollBar::psPressed, TGxVertScrollBar::psPressed);
    QTest::mouseRelease(control.viewport(), Qt::LeftButton, Qt::NoModifier, grip + QPoint(0, 30));
    EXPECT_GT(bar.Position(), qRound(40 / (double(track) / 100)));
    EXPECT_EQ(bar.ThumbState() & TGxVertScrollBar::psPressed, 0);
}

TEST(VertScrollBar, NoThumbOrDragWhileTheTrackIsShorterThanThePage) {
    BarControl control;
    // Two buttons plus the 4 px of border leave exactly 5 px of track, which is less than the 8 px
    // page.
    control.resize(120, 2 * control.VertScrollBar().ButtonSize() + 4 + 5); // a track of 5
    control.UpdateBarBounds();
    TGxVertScrollBar& bar = control.VertScrollBar();
    ASSERT_EQ(bar.TrackLength(), 5);
    EXPECT_FALSE(bar.HasThumb());
    EXPECT_TRUE(bar.ThumbRect().isEmpty());
    // Without a thumb, a drag leaves Position at 0.
    bar.DragTo(3);
    EXPECT_EQ(bar.Position(), 0);
    // With no track at all, DragTo and painting are both expected to work without dividing by
    // zero.
    control.resize(120, 2 * bar.ButtonSize() + 4); // no track at all
    control.UpdateBarBounds();
    bar.DragTo(1);
    EXPECT_EQ(bar.Position(), 0);
    control.show();
    control.grab(); // paints without dividing by the track
    // A range of 0 removes the thumb as well.
    bar.SetMax(0);
    EXPECT_FALSE(bar.HasThumb());
}

// A press on the forward button steps once at once, records paLineDown as the pressed action and
// marks the button pressed and hot. Repeats start after 300 ms, come every 50 ms, and stop at
// release.
TEST(GxControl, AHeldButtonStepsAtOnceThenEvery50MsAfter300Ms) {
    BarControl control;
    control.show();
    TGxVertScrollBar& bar = control.VertScrollBar();
    const QPoint forward = bar.ForwardRect().center();
    QElapsedTimer sincePress;
    sincePress.start();
    QTest::mousePress(control.viewport(), Qt::LeftButton, Qt::NoModifier, forward);
    EXPECT_EQ(bar.Position(), 1); // at once
    EXPECT_EQ(control.PressedAction(), paLineDown);
    EXPECT_EQ(bar.ForwardState(), TGxVertScrollBar::psPressed | TGxVertScrollBar::psHot);
    // No repeat before 300 ms, then one every 50 ms: at least half as many steps as a 50 ms
    // yardstick ticks beside it (widget_helpers.h).
    const THeldRepeat held = WatchHeldRepeat([&] { return double(bar.Position()); }, sincePress, 50, 10);
    EXPECT_GE(held.FirstRepeatMs, 300);
    EXPECT_GE(held.Steps, 5);
    QTest::mouseRelease(control.viewport(), Qt::LeftButton, Qt::NoModifier, forward);
    // The release resets the pressed action. A 120 ms wait, more than two 50 ms periods, must then
    // show no step.
    const int released = bar.Position();
    EXPECT_EQ(control.PressedAction(), paNone);
    QTest::qWait(120);
    EXPECT_EQ(bar.Position(), released);
    // The back button steps back; the page area below the thumb pages by LargeChange.
    bar.SetLargeChange(10);
    QTest::mouseClick(control.viewport(), Qt::LeftButton, Qt::NoModifier, bar.BackRect().center());
    EXPECT_EQ(bar.Position(), released - 1);
    QTest::mouseClick(control.viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(bar.Bounds().center().x(), bar.ForwardRect().top() - 2));
    EXPECT_EQ(bar.Position(), released + 9);
    // Hot states follow the pointer over the bar's column and clear elsewhere.
    MoveTo(control.viewport(), bar.BackRect().center());
    EXPECT_EQ(bar.BackState(), TGxVertScrollBar::psHot);
    MoveTo(control.viewport(), QPoint(10, 10));
    EXPECT_EQ(bar.BackState(), 0);
}

TEST(GxControl, FramesAndBothBarDrawings) {
    BarControl control;
    control.show();
    // The themed drawing has a black outer pixel at both corners and the Base colour just inside
    // it.
    const QImage themed = control.grab().toImage();
    SaveShot(themed, "gx_control");
    EXPECT_EQ(At(themed, 0, 0), Rgb(0, 0, 0));
    EXPECT_EQ(At(themed, 119, 199), Rgb(0, 0, 0));
    EXPECT_EQ(At(themed, 1, 1), Expect(control.palette().color(QPalette::Base)));
    // The second grab is taken while ClassicDrawing is in scope, and its track is expected to be
    // checkered.
    ClassicDrawing classic;
    const QImage plain = control.grab().toImage();
    SaveShot(plain, "gx_control_classic");
    TGxVertScrollBar& bar = control.VertScrollBar();
    // The checkered track: neighbours alternate between the two colours.
    const int x = bar.Bounds().center().x();
    const int y = bar.ForwardRect().top() - 10;
    const QRgb a = At(plain, x, y);
    const QRgb b = At(plain, x + 1, y);
    EXPECT_NE(a, b);
    // The diagonal neighbour repeats a, which is the checkerboard pattern. The two colours must be
    // the button highlight and the scroll bar colour, in either order.
    EXPECT_EQ(At(plain, x + 1, y + 1), a);
    const QRgb highlight = Expect(ColorToQColor(clBtnHighlight, control.palette()));
    const QRgb track = Expect(ColorToQColor(clScrollBar, control.palette()));
    EXPECT_TRUE((a == highlight && b == track) || (a == track && b == highlight));
}

// FitIntoScreen moves a rectangle's top-left corner so that an 80 x 50 window lies inside the
// screen's available area. A window 10 px from the right edge moves to right - 80, and one 20 px
// from the bottom moves to bottom - 50. A rectangle off every screen goes into the nearest one.
TEST(PopupControl, PopupAtFitsTheWindowIntoTheScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int right = area.x() + area.width();
    const int bottom = area.y() + area.height();
    // 10 px from the right edge: moved to the right edge - Width.
    EXPECT_EQ(TGxPopupControl::FitIntoScreen(QRect(right - 10, 100, 80, 50)), QPoint(right - 80, 100));
    EXPECT_EQ(TGxPopupControl::FitIntoScreen(QRect(right - 80, 100, 80, 50)), QPoint(right - 80, 100));
    EXPECT_EQ(TGxPopupControl::FitIntoScreen(QRect(area.x() - 30, bottom - 20, 80, 50)),
              QPoint(area.x(), bottom - 50));
    EXPECT_EQ(TGxPopupControl::FitIntoScreen(QRect(20, area.y() - 5, 80, 50)), QPoint(20, area.y()));
    // Beyond every screen: the nearest one's area.
    EXPECT_EQ(TGxPopupControl::FitIntoScreen(QRect(right + 500, bottom + 500, 80, 50)),
              QPoint(right - 80, bottom - 50));

    // PopupAt is expected to show the window at the fitted position without activating it, so the
    // owner keeps the focus while the window's viewport holds the mouse grab.
    QWidget owner;
    TGxPopupControl popup(&owner);
    popup.resize(80, 50);
    int closes = 0;
    popup.OnCloseUp = [&](TGxPopupControl*) {
        ++closes;
    };
    owner.show();
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    owner.setFocusPolicy(Qt::StrongFocus);
    owner.setFocus();
    popup.PopupAt(right - 10, 100);
    EXPECT_EQ(popup.pos(), QPoint(right - 80, 100));
    EXPECT_TRUE(popup.isVisible());
    EXPECT_FALSE(popup.Closed());
    EXPECT_EQ(QWidget::mouseGrabber(), popup.viewport());
    EXPECT_EQ(QApplication::activeWindow(), &owner); // shown without activation
    EXPECT_TRUE(owner.hasFocus());
    // A release outside closes.
    QTest::mouseRelease(popup.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(-20, 10));
    EXPECT_TRUE(popup.Closed());
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(closes, 1);
}

// A drop-down closes on its own in three cases: another widget grabs the mouse, the focus leaves
// the edit, or the application becomes inactive. None of these selects anything.
TEST(PopupControl, TheFirstReleaseArmsAndLostHoldsClose) {
    ComboWindow w;
    w.Combo->SetItems(QStringList{"Alpha", "Beta", "Gamma"});
    int closes = 0, selects = 0;
    w.Combo->OnCloseUp = [&](TGxPopupEdit*) {
        ++closes;
    };
    w.Combo->OnSelect = [&](TGxPopupEdit*) {
        ++selects;
    };
    // The press on the button opens; its release (to the grabbing window, outside) only arms.
    QWidget* button = &w.Combo->Button();
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(w.Combo->DroppedDown());
    TGxPopupList* list = w.Combo->PopupList();
    EXPECT_FALSE(list->Armed());
    EXPECT_TRUE(w.Combo->Button().Pressed());
    // The release goes to the list's viewport because it holds the grab, and (-5, -5) is outside
    // it, so the list only becomes armed.
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(-5, -5));
    EXPECT_TRUE(w.Combo->DroppedDown());
    EXPECT_TRUE(list->Armed());
    // A click on a row chooses it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->RowRect(1).center());
    EXPECT_FALSE(w.Combo->DroppedDown());
    EXPECT_FALSE(w.Combo->Button().Pressed());
    EXPECT_EQ(w.Combo->text(), "Beta");
    EXPECT_EQ(w.Combo->ItemIndex(), 1);
    EXPECT_EQ(selects, 1);
    EXPECT_EQ(closes, 1);

    // Another grabber: the drop-down lets go within its check.
    w.Combo->DropDown();
    ASSERT_TRUE(w.Combo->DroppedDown());
    // Another widget takes the grab. The drop-down is expected to notice within two 100 ms ticks.
    w.Other->grabMouse();
    // Its check runs every 100 ms: closed within two ticks of a 100 ms yardstick.
    EXPECT_TRUE(ProcessEventsForTicks(100, 2, [&] { return !w.Combo->DroppedDown(); }));
    // The grab is released so the checks that follow start without one.
    w.Other->releaseMouse();
    // The edit's focus.
    w.Combo->DropDown();
    w.Other->setFocus();
    // Processing events lets the focus change reach the edit before the check.
    QApplication::processEvents();
    EXPECT_FALSE(w.Combo->DroppedDown());
    EXPECT_NE(QWidget::mouseGrabber(), list->viewport());
    // The application's activation.
    w.Combo->setFocus();
    w.Combo->DropDown();
    ASSERT_TRUE(w.Combo->DroppedDown());
    // Emitting the signal by hand stands in for the application losing activation. The list must
    // close and leave no grabber, and selects stays at 1.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(w.Combo->DroppedDown());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(selects, 1);
}

// A height of 8 * 16 + 4 holds 8 rows of 16 px inside a 2 px border. 100 items give Max 92 (100 -
// 8). Selecting row 50 puts it last on screen at Position 43 (50 - 8 + 1), while selecting row 10
// scrolls up so row 10 is at the top.
TEST(PopupList, RowsScrollBarAndTheSelectionInView) {
    TGxPopupList list;
    list.resize(120, 8 * 16 + 4);
    list.SetItems(Numbered(5));
    EXPECT_EQ(list.RowHeight(), 16);
    EXPECT_EQ(list.DropDownCount(), 8);
    EXPECT_EQ(list.HotIndex(), -1);
    EXPECT_EQ(list.ItemIndex(), -1);
    EXPECT_EQ(list.VisibleRowCount(), 8);
    EXPECT_FALSE(list.VertScrollBar().Visible()); // no more strings than DropDownCount
    list.SetItems(Numbered(100));
    EXPECT_TRUE(list.VertScrollBar().Visible());
    EXPECT_EQ(list.VertScrollBar().Max(), 92);
    list.SetItemIndex(50);
    EXPECT_EQ(list.VertScrollBar().Position(), 43); // the selected row is the last shown
    list.SetItemIndex(10);
    EXPECT_EQ(list.VertScrollBar().Position(), 10);
    list.MoveSelection(-1);
    EXPECT_EQ(list.ItemIndex(), 9);
    EXPECT_EQ(list.VertScrollBar().Position(), 9);
    // Moving up by 20 from row 9 stops at row 0 instead of going negative.
    list.MoveSelection(-20);
    EXPECT_EQ(list.ItemIndex(), 0);
    // y = 2 + 48 + 5 lies inside the fourth row, which is row 3 while the list is scrolled to the
    // top.
    EXPECT_EQ(list.RowAt(QPoint(10, 2 + 16 * 3 + 5)), 3);
    list.ScrollBy(5);
    EXPECT_EQ(list.RowAt(QPoint(10, 2 + 5)), 5);
    // y = 1 falls in the border, so no row is hit.
    EXPECT_EQ(list.RowAt(QPoint(10, 1)), -1);
    // An index past the end clears the selection to -1.
    list.SetItemIndex(100);
    EXPECT_EQ(list.ItemIndex(), -1);
    // The row height never drops below 1, so a height of 0 or a negative height becomes 1.
    list.SetRowHeight(0);
    EXPECT_EQ(list.RowHeight(), 1);
    list.SetRowHeight(-5);
    EXPECT_EQ(list.RowHeight(), 1);
}

// Each item is split at its first "=": "1=one=more" shows "one=more". An item without "=" has an
// empty value part, and an index outside the list gives "". Only a name that is a non-negative
// number sets an indent: "2" gives 20, while "x", "-3" and "plain" give 0.
TEST(PopupList, DisplayModesAndTheIndentNumber) {
    const QStringList items{"a=b", "plain", "2=two", "x=bad", "-3=neg", "1=one=more"};
    EXPECT_EQ(ItemDisplayText(items, 0, dmDefault), "a=b");
    EXPECT_EQ(ItemDisplayText(items, 0, dmNameList), "a");
    EXPECT_EQ(ItemDisplayText(items, 0, dmValueList), "b");
    EXPECT_EQ(ItemDisplayText(items, 1, dmNameList), "plain");
    EXPECT_EQ(ItemDisplayText(items, 1, dmValueList), ""); // no "=": an empty value part
    EXPECT_EQ(ItemDisplayText(items, 5, dmIndentList), "one=more");
    EXPECT_EQ(ItemDisplayText(items, 6, dmDefault), "");
    EXPECT_EQ(ItemDisplayText(items, -1, dmValueList), "");
    EXPECT_EQ(ItemIndent(items, 2), 20);
    EXPECT_EQ(ItemIndent(items, 3), 0);
    EXPECT_EQ(ItemIndent(items, 4), 0);
    EXPECT_EQ(ItemIndent(items, 1), 0);
    TGxPopupList list;
    list.resize(120, 100);
    list.SetItems(items);
    list.SetDisplayMode(dmIndentList);
    list.show();
    const QImage shot = list.grab().toImage(); // paints every row without raising
    SaveShot(shot, "popup_list_indent");
    // RowText follows the display mode, so item 2 reads "two".
    EXPECT_EQ(list.RowText(2), "two");
}

// Row 1 is selected. The highlight colour shows at y = 2 + 16 + 8 and the background colour on row
// 0.
TEST(PopupList, DrawStylesAndTheOwnerDrawEvent) {
    TGxPopupList list;
    list.resize(100, 3 * 16 + 4);
    list.SetItems(QStringList{"one", "two", "three"});
    list.SetItemIndex(1);
    list.SetBackgroundColor(0x00FFFF); // yellow
    list.SetHighlightColor(0xFF0000);  // blue
    std::vector<std::pair<int, bool>> drawn;
    // Records each row's index and selected flag, and paints a 10 px red stripe starting at x +
    // 60, so the list's own fill can be told apart from the callback's drawing.
    list.OnDrawItem = [&](TGxPopupList*, QPainter& canvas, int index, bool selected, const QRect& rect) {
        drawn.emplace_back(index, selected);
        canvas.fillRect(rect.left() + 60, rect.top(), 10, rect.height(), Qt::red);
    };
    list.show();
    QImage shot = list.grab().toImage();
    // doNormal never calls OnDrawItem.
    EXPECT_TRUE(drawn.empty()); // doNormal never asks
    EXPECT_EQ(At(shot, 80, 2 + 16 + 8), Rgb(0, 0, 255));
    EXPECT_EQ(At(shot, 80, 2 + 8), Rgb(255, 255, 0));
    // doBackgroundOnly fills each row first and then calls the callback, so the red stripe shows
    // at x = 62 while x = 80 keeps the yellow fill.
    list.SetDrawStyle(doBackgroundOnly);
    shot = list.grab().toImage();
    EXPECT_EQ(drawn, (std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {2, false}}));
    EXPECT_EQ(At(shot, 62, 2 + 8), Rgb(255, 0, 0));
    EXPECT_EQ(At(shot, 80, 2 + 8), Rgb(255, 255, 0));
    drawn.clear();
    // doCustomOnly calls the callback for all 3 rows but does not fill them, so the new green
    // background is not painted.
    list.SetDrawStyle(doCustomOnly);
    list.SetBackgroundColor(0x00FF00);
    shot = list.grab().toImage();
    EXPECT_EQ(drawn.size(), 3u);
    EXPECT_NE(At(shot, 80, 2 + 8), Rgb(0, 255, 0)); // no fill of its own
    SaveShot(shot, "popup_list_custom");
}

// When Alt+Down opens the list, it is armed at once. Hovering marks a row hot, and the wheel
// scrolls without selecting. A click on the bar keeps the list open, and a click on a row chooses
// it.
TEST(PopupList, HotRowsAndAReleaseChoose) {
    ComboWindow w;
    w.Combo->SetItems(Numbered(20));
    QStringList chosen;
    w.Combo->OnSelect = [&](TGxPopupEdit* sender) {
        chosen << sender->text();
    };
    QTest::keyClick(w.Combo, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(w.Combo->DroppedDown());
    TGxPopupList* list = w.Combo->PopupList();
    EXPECT_TRUE(list->Armed()); // opened by a key: the next click counts
    EXPECT_TRUE(list->VertScrollBar().Visible());
    MoveTo(list->viewport(), list->RowRect(4).center());
    EXPECT_EQ(list->HotIndex(), 4);
    QApplication::processEvents();
    SaveShot(list->grab().toImage(), "popup_list_hot");
    // The wheel scrolls the open list by one.
    QWheelEvent wheel(QPointF(5, 5), QPointF(w.Combo->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.Combo, &wheel);
    EXPECT_EQ(list->VertScrollBar().Position(), 1);
    EXPECT_EQ(w.Combo->ItemIndex(), -1);
    // A click on the bar scrolls and keeps the list open.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->VertScrollBar().ForwardRect().center());
    EXPECT_TRUE(w.Combo->DroppedDown());
    EXPECT_EQ(list->VertScrollBar().Position(), 2);
    // The click on RowRect(5) must choose "item 5" even though the list is scrolled to 2.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->RowRect(5).center());
    EXPECT_EQ(chosen, QStringList{"item 5"});
    EXPECT_EQ(w.Combo->ItemIndex(), 5);
}

// Both 47 x 20 buttons sit at y 133 in a 151 x 163 window. At() includes the right and bottom
// edges: Today covers 20 to 66 and 133 to 152, so (66, 152) hits it and 67 misses. Without None,
// Today is centred at (151 - 47) / 2 = 52 and covers 52 to 98.
TEST(DatePopup, ButtonsStandWhereTheMonthCalendarsDo) {
    TGxDatePopup popup;
    EXPECT_EQ(popup.size(), QSize(151, 163));
    EXPECT_EQ(popup.Buttons().Today().geometry(), QRect(20, 133, 47, 20));
    EXPECT_EQ(popup.Buttons().None().geometry(), QRect(82, 133, 47, 20));
    EXPECT_EQ(popup.Buttons().At(QPoint(20, 133)), &popup.Buttons().Today());
    EXPECT_EQ(popup.Buttons().At(QPoint(66, 152)), &popup.Buttons().Today());
    EXPECT_EQ(popup.Buttons().At(QPoint(67, 140)), nullptr);
    EXPECT_EQ(popup.Buttons().At(QPoint(82, 133)), &popup.Buttons().None());
    popup.SetShowNoneButton(false);
    EXPECT_EQ(popup.Buttons().Today().geometry().left(), 52);
    EXPECT_EQ(popup.Buttons().At(QPoint(98, 140)), &popup.Buttons().Today());
    EXPECT_EQ(popup.Buttons().At(QPoint(99, 140)), nullptr);
    EXPECT_EQ(popup.Buttons().At(QPoint(120, 140)), nullptr);
}
