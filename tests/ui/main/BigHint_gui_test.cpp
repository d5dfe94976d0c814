// The big hint form over a recording notification area: the icon's look and pictures, the menu,
// the hint's pauses and place, clicks on the icon, and the tip where no icon place is known.
#include "ui/main/BigHint.h"

#include "core/LangTexts.h"
#include "core/MonitorServices.h"
#include "core/SQLiteDb.h"
#include "tests/support/FakeTrayIconBackend.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyleHints>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Readable failure messages.
inline void PrintTo(const QString& Text, std::ostream* Out) {
    *Out << '"' << Text.toStdString() << '"';
}
// Joins with '|' so an empty line stays visible in a failure message: {"a", "", "b"} prints as
// [a||b].
inline void PrintTo(const QStringList& Lines, std::ostream* Out) {
    *Out << '[' << Lines.join(u'|').toStdString() << ']';
}

namespace {

// Writes only when ZT_SCREENSHOT_DIR is set and the folder can be made. Otherwise it does nothing,
// so no test depends on a picture being written. The result of save is ignored.
void SaveShot(const QImage& Image, const QString& Name) {
    const QString dir = qEnvironmentVariable("ZT_SCREENSHOT_DIR");
    if (!dir.isEmpty() && QDir().mkpath(dir))
        Image.save(dir + QLatin1Char('/') + Name);
}

// Compares only the RGB bits, so alpha does not matter: a pixel 0x8000FF00 masks to 0x00FF00 and
// counts as lime.
int CountPixels(const QImage& Image, QRgb Colour) {
    int n = 0;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            n += (Image.pixel(x, y) & 0xFFFFFF) == (Colour & 0xFFFFFF);
    return n;
}

// Calls OnShow at each show event of the watched widget.
class ShowWatch : public QObject {
public:
    // Installs itself as the widget's event filter, so the callback runs at the moment Qt delivers
    // the show event, not when a later poll notices it.
    ShowWatch(QWidget& Watched, std::function<void()> OnShow) : FOnShow(std::move(OnShow)) {
        Watched.installEventFilter(this);
    }
    // Returning false lets the show event go on to the widget, so watching does not change the
    // hint's behaviour.
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::Show)
            FOnShow();
        return false;
    }

private:
    std::function<void()> FOnShow;
};

// Renders the icon at 16x16 and converts it to ARGB32, because QImage equality needs the same
// format. The expected pictures are converted the same way.
QImage IconImage(const QIcon& Icon) {
    return Icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The six lines are a title, a blank, the down header, one host line holding '<b>' and '&', a
// blank, and the count line. The tip test relies on this order to check that the count line moves
// up to second place.
const QStringList FiveHostLines = {"Zorvanite Tarnequill Pro",
                                   "",
                                   "Hosts down:",
                                   "01.02.2024 10:00:00, <b>gate</b> & co, 10.0.0.2",
                                   "",
                                   "Hosts: 5, OK: 2, Down: 1, Disabled: 1, Packet loss: 1"};

// Each test gets a fresh form with a fake tray backend. The form owns the backend, and the fixture
// keeps only the raw pointer Fake, which is valid while Form lives.
class BigHintTest : public ::testing::Test {
protected:
    // English texts are chosen before the form is built, so captions such as "E&xit" come out in
    // English.
    BigHintTest() {
        LangTexts::UseBuiltInEnglish();
        auto backend = std::make_unique<TFakeTrayIconBackend>();
        // The raw pointer is taken before the move, because the unique_ptr is empty afterwards.
        Fake = backend.get();
        Form = std::make_unique<TBig_hint_form>(Services, std::move(backend));
        Screen = QGuiApplication::primaryScreen()->geometry();
        // The icon in the bottom right corner, as a tray at the bottom edge has it.
        Fake->IconGeometry = QRect(Screen.right() - 30, Screen.bottom() - 21, 22, 22);
        // The cursor starts at the top left, away from the icon, so no hover begins until a test
        // moves it.
        Fake->Cursor = QPoint(0, 0);
        // The callback counts how often the saved window state is applied, which the click tests
        // check.
        Form->SetMainWindow(&Main, [this] { ++StateApplied; });
        Form->FormCreate();
    }
    // Hides the hint, so a hint left shown by a hover does not stay on screen after the test.
    ~BigHintTest() override { Form->HintWindow()->hide(); }

    QPoint OnIcon() const { return Fake->IconGeometry.center(); }
    // Moving the fake cursor alone signals nothing. The loop waits up to 2 s until the icon
    // reports the new point. A failing ASSERT here returns only from Hover, not from the test.
    void Hover(QPoint At) {
        Fake->Cursor = At;
        ASSERT_TRUE(ProcessEventsUntil([&] { return Form->TextTrayIcon1->LastMousePos() == At; }, 2000));
    }
    // The platform's double-click interval sizes the waits in the click tests, because a single
    // click is held back for that long.
    static int DoubleClickMs() { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); }

    TFakeTrayIconBackend* Fake = nullptr;
    // Built on the shared MonitorDatabase with an empty string as its second argument.
    TMonitorServices Services{MonitorDatabase, QString()};
    std::unique_ptr<TBig_hint_form> Form;
    QWidget Main;
    QRect Screen;
    int StateApplied = 0;
};

} // namespace

// Checks the icon as FormCreate leaves it: its text look, enter and exit events on, one show, the
// Image7 picture, and the two pauses that the hover tests measure (500 ms to show, 2500 ms to
// hide).
TEST_F(BigHintTest, TheTrayIconIsSetUpAndShownWithImage7) {
    const TTextIconLook& look = Form->TextTrayIcon1->Look();
    EXPECT_EQ(look.Text, "OO");
    EXPECT_EQ(look.Font.family(), "Times New Roman");
    // QFontInfo reports the family actually matched on this machine, which may differ from the
    // requested family.
    EXPECT_EQ(QFontInfo(look.Font).family(), "Liberation Serif");
    EXPECT_EQ(look.Font.pixelSize(), 11);
    EXPECT_EQ(look.FontColor, clNavy);
    EXPECT_EQ(look.Color, clWhite);
    EXPECT_TRUE(look.Border);
    EXPECT_TRUE(Form->TextTrayIcon1->WantEnterExitEvents());
    EXPECT_TRUE(Form->TextTrayIcon1->IconVisible());
    // Exactly one visibility change, so the icon was not hidden and shown again during setup.
    EXPECT_EQ(Fake->VisibleChanges, (std::vector<bool>{true}));
    EXPECT_EQ(IconImage(Fake->LastIcon),
              StateIconPicture(TSummaryIcon::Image7).toImage().convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(Form->Timer1.Interval(), 500);
    EXPECT_EQ(Form->Timer2.Interval(), 2500);
    EXPECT_EQ(Form->Button1->text(), "E&xit");
}

// Each 16x16 picture must have more than 60 of its 256 pixels in the state colour and more than 20
// in navy for the text.
TEST_F(BigHintTest, StatePicturesAreOoOnLimeYellowAndRed) {
    const QImage lime = StateIconPicture(TSummaryIcon::Image7).toImage();
    const QImage yellow = StateIconPicture(TSummaryIcon::Image8).toImage();
    const QImage red = StateIconPicture(TSummaryIcon::Image6).toImage();
    // The scaled copies are only saved for viewing and are never compared.
    SaveShot(lime.scaled(128, 128), QStringLiteral("image7.png"));
    SaveShot(yellow.scaled(128, 128), QStringLiteral("image8.png"));
    SaveShot(red.scaled(128, 128), QStringLiteral("image6.png"));
    SaveShot(TTextTrayIcon::RenderIconImage(Form->TextTrayIcon1->Look()).scaled(128, 128),
             QStringLiteral("texttrayicon1.png"));
    EXPECT_GT(CountPixels(lime, qRgb(0, 255, 0)), 60);
    EXPECT_GT(CountPixels(yellow, qRgb(255, 255, 0)), 60);
    EXPECT_GT(CountPixels(red, qRgb(255, 0, 0)), 60);
    for (const QImage& image : {lime, yellow, red}) {
        EXPECT_GT(CountPixels(image, qRgb(0, 0, 128)), 20); // the navy "OO"
        // Pixels (0,0) and (15,15) are opposite corners of the 16x16 picture, so both sides of the
        // border are checked.
        EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0u);        // the black border
        EXPECT_EQ(image.pixel(15, 15) & 0xFFFFFF, 0u);
    }
}

// Image7 is already shown after FormCreate, so asking for it again must not count an update, while
// Image6 adds exactly one.
TEST_F(BigHintTest, ShowStateIconChangesThePictureOnlyOnAChange) {
    const int updates = Fake->IconUpdates;
    Form->ShowStateIcon(TSummaryIcon::Image7);
    EXPECT_EQ(Fake->IconUpdates, updates);
    Form->ShowStateIcon(TSummaryIcon::Image6);
    EXPECT_EQ(Fake->IconUpdates, updates + 1);
    EXPECT_EQ(IconImage(Fake->LastIcon),
              StateIconPicture(TSummaryIcon::Image6).toImage().convertToFormat(QImage::Format_ARGB32));
    Form->ShowStateIcon(TSummaryIcon::Image8);
    EXPECT_EQ(IconImage(Fake->LastIcon),
              StateIconPicture(TSummaryIcon::Image8).toImage().convertToFormat(QImage::Format_ARGB32));
}

// The menu has three entries: show main window, about, and the exit action the caller gives. That
// action is checked by identity, not by its text.
TEST_F(BigHintTest, MenuLinesAndTheGivenExitAction) {
    QAction exit(QStringLiteral("Exit"));
    int exits = 0, abouts = 0;
    QObject::connect(&exit, &QAction::triggered, [&] { ++exits; });
    Form->SetExitAction(&exit);
    Form->SetAboutHandler([&] { ++abouts; });
    const QList<QAction*> actions = Form->PopupMenu1->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Show main window");
    EXPECT_EQ(actions[1]->text(), "About...");
    EXPECT_EQ(actions[2], &exit);
    EXPECT_EQ(Fake->ContextMenu, Form->PopupMenu1);
    actions[1]->trigger();
    actions[2]->trigger();
    EXPECT_EQ(abouts, 1);
    EXPECT_EQ(exits, 1);
    Main.hide();
    // Main is hidden first, so the show entry visibly brings it back.
    actions[0]->trigger();
    EXPECT_TRUE(Main.isVisible());
    // A second Exit action replaces the first.
    QAction other(QStringLiteral("Exit"));
    // Giving a second exit action replaces the first one in the menu instead of adding a fourth
    // entry.
    Form->SetExitAction(&other);
    EXPECT_EQ(Form->PopupMenu1->actions().size(), 3);
    EXPECT_EQ(Form->PopupMenu1->actions()[2], &other);
}

// The window is minimised and then hidden. A click must show it and leave it no longer minimised,
// applying the saved state once.
TEST_F(BigHintTest, ClickShowsAndRestoresTheMainWindow) {
    Main.showMinimized();
    Main.hide();
    Fake->Click();
    EXPECT_FALSE(Main.isVisible()); // held back while a double click may follow
    // The wait allows ten double-click intervals, because the click acts only after one interval
    // has passed with no second click.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Main.isVisible(); }, 10 * DoubleClickMs()));
    EXPECT_FALSE(Main.windowState() & Qt::WindowMinimized);
    EXPECT_EQ(StateApplied, 1);
}

// A double click toggles the window: a shown one is hidden at once, and a hidden one is shown with
// the state applied.
TEST_F(BigHintTest, DoubleClickHidesTheShownWindowAndShowsAHiddenOne) {
    Main.show();
    Fake->DoubleClick();
    EXPECT_FALSE(Main.isVisible());
    // Waiting two intervals makes sure no delayed single-click action follows the double click and
    // shows the window again.
    ProcessEventsFor(2 * DoubleClickMs());
    EXPECT_FALSE(Main.isVisible()); // no click after the double click
    EXPECT_EQ(StateApplied, 0);
    Fake->DoubleClick();
    EXPECT_TRUE(Main.isVisible());
    EXPECT_EQ(StateApplied, 1);
}

// The form's exit button hides the main window.
TEST_F(BigHintTest, ExitButtonClosesTheMainWindow) {
    Main.show();
    Form->Button1->click();
    EXPECT_FALSE(Main.isVisible());
}

// The hint must appear no sooner than Timer1's 500 ms, with 1 ms of slack for timer rounding. Its
// bottom-right corner is placed from the pointer. Example: pointer x=780 and width 300 give x=480,
// so x + width equals the pointer's x.
TEST_F(BigHintTest, HoverShowsTheHintAfterThePauseAboveThePointer) {
    Form->SetTrayHintLines(FiveHostLines);
    EXPECT_EQ(Fake->ToolTip(), ""); // the icon's place is known: the big hint shows instead
    QElapsedTimer clock;
    clock.start();
    Hover(OnIcon());
    QWidget* hint = Form->HintWindow();
    EXPECT_FALSE(hint->isVisible());
    ASSERT_TRUE(ProcessEventsUntil([&] { return hint->isVisible(); }, 5000));
    EXPECT_GE(clock.elapsed(), 499);
    EXPECT_EQ(Form->HintText(), FiveHostLines.join('\n'));
    const QRect place = hint->geometry();
    EXPECT_EQ(place.x() + place.width(), OnIcon().x());
    // The bottom edge sits 17 pixels above the pointer: for a pointer at y=590 and a height of
    // 100, y = 473.
    EXPECT_EQ(place.y() + place.height(), OnIcon().y() - 17);
    EXPECT_TRUE(Screen.contains(place));
    const QImage shot = hint->grab().toImage();
    SaveShot(shot, QStringLiteral("bighint.png"));
    // A pixel near the top right must have the hint's background colour, with alpha masked off.
    EXPECT_EQ(shot.pixel(shot.width() - 5, 2) & 0xFFFFFF, qRgb(254, 253, 216) & 0xFFFFFF);
    EXPECT_EQ(hint->font().pointSize(), 10);
    // The first showing goes after the hide pause.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !hint->isVisible(); }, 10000));
    // The first showing ends after the 500 ms show pause plus the 2500 ms hide pause, counted from
    // the hover's start.
    EXPECT_GE(clock.elapsed(), 500 + 2500 - 1);
}

// Leaving the icon hides the hint and stops both timers, and Timer2's interval becomes 150000. On
// the next hover the hint again waits 500 ms, then stays with Timer2 running on the longer
// interval.
TEST_F(BigHintTest, AfterAnExitTheHintComesBackOnlyAfterThePauseAndStays) {
    Form->SetTrayHintLines(FiveHostLines);
    Hover(OnIcon());
    QWidget* hint = Form->HintWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return hint->isVisible(); }, 5000));
    // Moves the pointer off the icon so the hint closes.
    Fake->Cursor = QPoint(10, 10);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !hint->isVisible(); }, 2000));
    EXPECT_FALSE(Form->Timer1.Enabled());
    EXPECT_FALSE(Form->Timer2.Enabled());
    EXPECT_EQ(Form->Timer1.Interval(), 500);
    EXPECT_EQ(Form->Timer2.Interval(), 150000);

    // When the hint shows, taken at its show event: a loaded machine may run this thread late, so
    // a look at some fixed time after the hover could come after the pause.
    QElapsedTimer clock;
    qint64 shownAfter = -1;
    // Records the time inside the show event itself, so a slow event loop after the show cannot
    // inflate the measured delay.
    ShowWatch watch(*hint, [&] { shownAfter = clock.elapsed(); });
    clock.start();
    // The point differs from the first hover's, so when Hover sees LastMousePos match it, the icon
    // has read this new move.
    Hover(OnIcon() + QPoint(2, 1));
    ASSERT_TRUE(ProcessEventsUntil([&] { return hint->isVisible(); }, 5000));
    EXPECT_GE(shownAfter, 499);
    EXPECT_TRUE(Form->Timer2.Enabled());
}

// With the context menu open, a move on the icon must not bring the hint back within 1 s.
// ProcessEventsUntil returns false when it times out.
TEST_F(BigHintTest, TheHintNeverStandsOverTheOpenMenu) {
    Form->SetTrayHintLines(FiveHostLines);
    Hover(OnIcon());
    QWidget* hint = Form->HintWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return hint->isVisible(); }, 5000));
    Form->PopupMenu1->popup(OnIcon());
    Hover(OnIcon() + QPoint(1, 1)); // the pointer moves on the icon while the menu is open
    EXPECT_FALSE(ProcessEventsUntil([&] { return hint->isVisible(); }, 1000));
    // Closes the menu so it does not stay open after the test.
    Form->PopupMenu1->hide();
}

// The text '<b>x</b>' and '&a' must appear as typed and must not be rendered as markup.
TEST_F(BigHintTest, NamesAndAddressesArePlainText) {
    Form->SetTrayHintLines({"Zorvanite Tarnequill Pro", "", "Hosts down:", "d, <b>x</b>, &a", "", "count"});
    Hover(OnIcon());
    QWidget* hint = Form->HintWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return hint->isVisible(); }, 5000));
    EXPECT_TRUE(Form->HintText().contains("d, <b>x</b>, &a"));
    // The markup takes room as text: the hint is as wide as the line with its brackets.
    EXPECT_GE(hint->width(), hint->fontMetrics().horizontalAdvance("d, <b>x</b>, &a"));
}

// Further cases. At the top edge, y = 10 + 17 = 27. Near the left edge, x = 100 - 300 = -200,
// which is clamped to 0. When too tall, 27 + 590 would pass 600, so y becomes 600 - 590 = 10. On
// the second screen, 700 is clamped to that screen's left edge, 800.
TEST(BigHintPlace, AboveThePointerBelowItAtTheTopEdgeAndAlwaysOnTheScreen) {
    const QRect screen(0, 0, 800, 600);
    EXPECT_EQ(BigHintRect(QPoint(780, 590), QSize(300, 100), screen), QRect(480, 473, 300, 100));
    // A tray at the top edge: below the pointer.
    EXPECT_EQ(BigHintRect(QPoint(780, 10), QSize(300, 100), screen), QRect(480, 27, 300, 100));
    // Near the left edge: moved right onto the screen.
    EXPECT_EQ(BigHintRect(QPoint(100, 590), QSize(300, 100), screen), QRect(0, 473, 300, 100));
    // Taller than the room below the top-edge pointer: pushed up to fit.
    EXPECT_EQ(BigHintRect(QPoint(780, 10), QSize(300, 590), screen), QRect(480, 10, 300, 590));
    // A second screen to the right.
    EXPECT_EQ(BigHintRect(QPoint(1000, 590), QSize(300, 100), QRect(800, 0, 1024, 768)),
              QRect(800, 473, 300, 100));
}

// The list has 3 head lines, 40 body lines and 3 tail lines, 46 in all. At a limit of 10, the head
// and tail stay and 10 - 6 = 4 body lines fill the rest. At 46 nothing is cut; at 45, 39 body
// lines remain.
TEST(BigHintPlace, FitHintLinesKeepsTheCountLine) {
    QStringList lines{"title", "", "Hosts down:"};
    for (int i = 0; i < 40; ++i)
        lines << QStringLiteral("line %1").arg(i);
    lines << QStringLiteral("\u2026") << ""
          << "Hosts: 99";
    EXPECT_EQ(FitHintLines(lines, 100), lines);
    const QStringList fitted = FitHintLines(lines, 10);
    EXPECT_EQ(fitted, QStringList({"title", "", "Hosts down:", "line 0", "line 1", "line 2", "line 3",
                                   QStringLiteral("\u2026"), "", "Hosts: 99"}));
    EXPECT_EQ(FitHintLines(lines, 46), lines);
    EXPECT_EQ(FitHintLines(lines, 45), QStringList(lines.mid(0, 42) << QStringLiteral("\u2026") << ""
                                                                    << "Hosts: 99"));
}

// With no icon place, the lines go into the tip: the title, the count line next, then the down
// lines. Blank lines are dropped and the whole is cut to 127 characters.
TEST(BigHintTip, WithoutAnIconPlaceTheLinesGoIntoTheTipCountLineFirst) {
    auto backend = std::make_unique<TFakeTrayIconBackend>();
    TFakeTrayIconBackend* fake = backend.get();
    TMonitorServices services(MonitorDatabase, QString());
    TBig_hint_form form(services, std::move(backend));
    form.FormCreate();
    form.SetTrayHintLines(FiveHostLines);
    // Cut to the tip's 127 characters.
    EXPECT_EQ(fake->ToolTip(),
              QString("Zorvanite Tarnequill Pro\nHosts: 5, OK: 2, Down: 1, Disabled: 1, Packet loss: 1\n"
                      "Hosts down:\n01.02.2024 10:00:00, <b>gate</b> & co, 10.0.0.2")
                  .left(127));
    // When only blank lines separate the title and count line, the tip holds just those two lines.
    form.SetTrayHintLines(
        {"Zorvanite Tarnequill Pro", "", "", "Hosts: 1, OK: 1, Down: 0, Disabled: 0, Packet loss: 0"});
    EXPECT_EQ(fake->ToolTip(),
              "Zorvanite Tarnequill Pro\nHosts: 1, OK: 1, Down: 0, Disabled: 0, Packet loss: 0");
    QStringList many = FiveHostLines;
    // Each insert at index 4 goes in before the previous one, so ten host lines are added in
    // reverse order, enough to pass 127 characters.
    for (int i = 0; i < 10; ++i)
        many.insert(4, QStringLiteral("01.02.2024 10:00:00, host%1, 10.0.0.%1").arg(i));
    form.SetTrayHintLines(many);
    EXPECT_EQ(fake->ToolTip().size(), 127);
    EXPECT_TRUE(fake->ToolTip().startsWith("Zorvanite Tarnequill Pro\nHosts: 5, OK: 2"));
    // Once the icon has a place, the tip is left empty for the big hint.
    fake->IconGeometry = QRect(10, 10, 22, 22);
    form.SetTrayHintLines(FiveHostLines);
    EXPECT_EQ(fake->ToolTip(), "");
    EXPECT_TRUE(form.TrayAvailable());
    // TrayAvailable follows the backend's Available flag.
    fake->Available = false;
    EXPECT_FALSE(form.TrayAvailable());
}

// From a minimised window, code "1" gives a normal window, "2" a maximised one, and "0" returns it
// to normal.
TEST(BigHintWindowState, TheSavedCodeAfterAClickAndAMinimisedOneComesBackNormal) {
    QWidget window;
    window.showMinimized();
    ApplyWindowStateCode(window, QStringLiteral("1"));
    EXPECT_FALSE(window.isMinimized());
    EXPECT_FALSE(window.isMaximized());
    ApplyWindowStateCode(window, QStringLiteral("2"));
    EXPECT_TRUE(window.isMaximized());
    ApplyWindowStateCode(window, QStringLiteral("0"));
    EXPECT_FALSE(window.isMaximized());
    EXPECT_FALSE(window.isMinimized());
}
