// The main window's status view: the seven panels on the owner-drawn bar, the summary tick's
// panels, period, tray lines and icons, the Start/Stop button against the real controller, and
// the start gate over the host load counters (also after a failed load and with no database).
#include "ui/main/StatusView.h"

#include "core/DatabaseLoader.h"
#include "core/HostGrid.h"
#include "core/LangTexts.h"
#include "core/MonitorController.h"
#include "core/MonitorServices.h"
#include "core/MonitorState.h"
#include "core/SQLiteDb.h"
#include "core/TextConversions.h"
#include "desktop/StatusBarEx.h"
#include "grid/GxGrid.h"
#include "tests/support/FakeTrayIconBackend.h"
#include "tests/support/TestSupport.h"
#include "ui/main/BigHint.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <ostream>

// gtest prints a QString through this overload when an expectation fails, so a mismatch reads as
// quoted text, e.g. "Start" against "Stop".
inline void PrintTo(const QString& Text, std::ostream* Out) {
    *Out << '"' << Text.toStdString() << '"';
}
// A list prints as its lines joined by '|' in brackets, e.g. the lines a and b print as [a|b], so
// a tray hint mismatch shows every line.
inline void PrintTo(const QStringList& Lines, std::ostream* Out) {
    *Out << '[' << Lines.join(u'|').toStdString() << ']';
}

namespace {

// The image is written only when ZT_SCREENSHOT_DIR is set and the folder exists or can be made;
// otherwise nothing is saved and the test goes on unchanged.
void SaveShot(const QImage& Image, const QString& Name) {
    const QString dir = qEnvironmentVariable("ZT_SCREENSHOT_DIR");
    if (!dir.isEmpty() && QDir().mkpath(dir))
        Image.save(dir + QLatin1Char('/') + Name);
}

// Both sides are converted to ARGB32 before the pixel compare, so the same picture stored in
// another image format still matches; the icon is taken at 16x16, so a picture of another size
// never matches.
bool SamePicture(const QIcon& Icon, const QPixmap& Picture) {
    return Icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32) ==
           Picture.toImage().convertToFormat(QImage::Format_ARGB32);
}

class StatusViewTest : public ::testing::Test {
protected:
    // Builds the view as the main window does: the bar sits under a stretch in a 1100 px owner,
    // the tray gets a fake backend and is handed to the view before FormCreate, and BitBtn7 runs
    // the real controller's toggle.
    StatusViewTest() {
        LangTexts::UseBuiltInEnglish();
        // MonitoringActive is shared by all tests, so each test starts stopped whatever the one
        // before it left.
        MonitoringActive = false;
        Owner.resize(1100, 300);
        auto* column = new QVBoxLayout(&Owner);
        column->setContentsMargins(0, 0, 0, 0);
        column->addStretch(1);
        View = std::make_unique<TStatusView>(&Owner);
        column->addWidget(View->StatusBar1);
        auto backend = std::make_unique<TFakeTrayIconBackend>();
        Fake = backend.get();
        Tray = std::make_unique<TBig_hint_form>(Services, std::move(backend));
        View->SetTray(Tray.get());
        // BitBtn7 stands in for the controller's start button; the refused-toggle test disables it
        // to make the view's toggle do nothing.
        QObject::connect(&BitBtn7, &QPushButton::clicked, [this] { Controller().BitBtn7Click(); });
        View->FormCreate(Hosts(), Controller(), BitBtn7);
        // Shortens the controller's ping timer to 40 ms for the tests that start monitoring.
        Controller().Timer_time_to_ping.setInterval(40);
    }
    // Stops the controller's threads first, then clears the shared flag and marks the load
    // counters finished, so a test that reset them leaves no open load for the next test's gate.
    ~StatusViewTest() override {
        Controller().Shutdown(2000);
        MonitoringActive = false;
        HostLoadCounters.MarkFinished();
    }

    TDataGrid& Hosts() { return Services.DataGrid1(); }
    TMonitorController& Controller() { return Services.Controller(); }
    // Row r gets host<r> and 127.0.0.<r+1>, e.g. row 0 is host0 at 127.0.0.1. The index is
    // returned so a test can change that row's cells later.
    int AddHost(const QString& Status, bool Enabled = true) {
        TDataGrid& grid = Hosts();
        const int row = grid.AddRow();
        grid.Cell("Host", row).SetAsString(QStringLiteral("host%1").arg(row));
        grid.Cell("IP", row).SetAsString(QStringLiteral("127.0.0.%1").arg(row + 1));
        grid.Cell("Status", row).SetAsString(Status);
        grid.Cell("Enabled", row).SetAsBoolean(Enabled);
        grid.Cell("Date_Pod", row).SetAsString(DateTimeToDisplayText(NowDateTime()));
        return row;
    }
    // Panels are indexed by the enum's integer value.
    TStatusPanelPro& Panel(TStatusPanel Which) { return View->StatusBar1->Panels()[int(Which)]; }
    // The summary tick counts only while MonitoringActive is set; the period test shows that a
    // tick with it clear leaves the panels and the tray empty.
    void Tick() {
        MonitoringActive = true;
        View->Timer22Timer();
        MonitoringActive = false;
    }

    // Declared first, so it is built before, and destroyed after, the view and the tray that use
    // its grid and controller.
    TMonitorServices Services{MonitorDatabase, QString()};
    QWidget Owner;
    QPushButton BitBtn7;
    std::unique_ptr<TStatusView> View;
    // Not owned: it points into the backend the tray owns, and it stays valid only while Tray
    // lives.
    TFakeTrayIconBackend* Fake = nullptr;
    std::unique_ptr<TBig_hint_form> Tray;
};

} // namespace

TEST_F(StatusViewTest, SevenPanelsOfTheMainWindowAndTheWriteStateAfterThem) {
    TStatusBarPro& bar = *View->StatusBar1;
    EXPECT_EQ(bar.objectName(), "StatusBar1");
    EXPECT_EQ(bar.height(), 19);
    // The bar holds the seven panels of the enum plus one more; that extra panel is reached below
    // only through DatabaseWriteStatePanel.
    ASSERT_EQ(bar.Panels().Count(), StatusPanelCount + 1);
    // Panel 0 is a 1 px plain text panel; panels 1 to 5 are centred, and every panel from 1 on is
    // owner-drawn.
    const int widths[] = {1, 220, 165, 150, 170, 155, 150};
    for (int i = 0; i < StatusPanelCount; ++i) {
        EXPECT_EQ(bar.Panels()[i].Width(), widths[i]) << i;
        EXPECT_EQ(bar.Panels()[i].Alignment(), i >= 1 && i <= 5 ? Qt::AlignHCenter : Qt::AlignLeft) << i;
        EXPECT_EQ(bar.Panels()[i].Style(), i == 0 ? psText : psOwnerDraw) << i;
    }
    View->SetStatusPanel(TStatusPanel::SoundState, QStringLiteral("Sounds are muted"), PanelColourRed);
    EXPECT_EQ(View->StatusPanel(TStatusPanel::SoundState), "Sounds are muted");
    EXPECT_EQ(Panel(TStatusPanel::SoundState).FontColor(), clRed);
    // The second argument picks the colour: true gives red, false gives black.
    View->ShowDatabaseWriteState(QStringLiteral("Writing fails: disk full"), true);
    EXPECT_EQ(View->DatabaseWriteState(), "Writing fails: disk full");
    EXPECT_EQ(bar.Panels()[DatabaseWriteStatePanel].FontColor(), clRed);
    View->ShowDatabaseWriteState(QStringLiteral("Writing works again"), false);
    EXPECT_EQ(bar.Panels()[DatabaseWriteStatePanel].FontColor(), clBlack);
    // The line names the whole path: the bar shows a short text, the tooltip the whole line.
    const QString held =
        "Error! The database \"/a/long/path/Data/dbm.db\" cannot be written: database is locked";
    // With the third argument set, the bar shows only the short text. The tooltip holds the short
    // text, a newline and the whole line, and DatabaseWriteState still returns the whole line.
    View->ShowDatabaseWriteState(held, true, true);
    EXPECT_EQ(bar.Panels()[DatabaseWriteStatePanel].Text(), "Database held: writes wait");
    EXPECT_EQ(bar.Panels()[DatabaseWriteStatePanel].Hint(), "Database held: writes wait\n" + held);
    EXPECT_EQ(View->DatabaseWriteState(), held);
}

TEST_F(StatusViewTest, TheProgressPanelShowsAWholeHostNameWhereTheBarHasRoom) {
    TStatusBarPro& bar = *View->StatusBar1;
    bar.resize(1100, bar.height()); // the main window's default width
    const QString text = QStringLiteral("Traffic check charlieprinter-floor2");
    // The panel's drawing rectangle must be at least as wide as the text's advance in the bar's
    // font, or the host name would be cut.
    View->SetStatusPanel(TStatusPanel::Progress, text, PanelColourBlack);
    EXPECT_GE(bar.PanelDrawRect(int(TStatusPanel::Progress)).width(),
              QFontMetrics(bar.font()).horizontalAdvance(text));
}

// Five rows: two OK, one down, one with packet loss and one disabled. The packet loss host is not
// counted among the OK ones, so the first tick shows 2 OK.
TEST_F(StatusViewTest, ATickFillsTheCountPanelsTheTrayAndTheIcons) {
    AddHost(QStringLiteral("OK"));
    AddHost(QStringLiteral("OK"));
    const int down = AddHost(QStringLiteral("Down"));
    AddHost(QStringLiteral("Packet loss"));
    AddHost(QStringLiteral("Unknown"), false);
    Tick();
    EXPECT_EQ(Panel(TStatusPanel::OkCount).Text(), "2 hosts OK");
    EXPECT_EQ(Panel(TStatusPanel::OkCount).FontColor(), TColor(0x8000));
    EXPECT_EQ(Panel(TStatusPanel::DownCount).Text(), "1 host down");
    EXPECT_EQ(Panel(TStatusPanel::DownCount).FontColor(), clRed);
    EXPECT_EQ(Panel(TStatusPanel::DisabledCount).Text(), "1 host disabled");
    EXPECT_EQ(Tray->TrayHintLines(), View->TrayHintLines());
    EXPECT_EQ(View->TrayHintLines().last(), "Hosts: 5, OK: 2, Down: 1, Disabled: 1, Packet loss: 1");
    EXPECT_EQ(View->TrayHintLines().value(2), "Hosts down:");
    // With a host down, the tray icon and the application's window icon both become Image6.
    EXPECT_TRUE(SamePicture(Fake->LastIcon, StateIconPicture(TSummaryIcon::Image6)));
    EXPECT_TRUE(SamePicture(QApplication::windowIcon(), StateIconPicture(TSummaryIcon::Image6)));

    // The down host is back: 310 in black, packet loss picks Image8.
    Hosts().Cell("Status", down).SetAsString(QStringLiteral("OK"));
    Tick();
    // The recovered row brings the OK count to 3, the one packet loss row is left, and the icon
    // becomes Image8.
    EXPECT_EQ(Panel(TStatusPanel::DownCount).Text(), "No hosts down");
    EXPECT_EQ(Panel(TStatusPanel::DownCount).FontColor(), clBlack);
    EXPECT_EQ(Panel(TStatusPanel::OkCount).Text(), "3 hosts OK");
    EXPECT_TRUE(SamePicture(Fake->LastIcon, StateIconPicture(TSummaryIcon::Image8)));

    // Every host down: "0 hosts OK" replaces the last count.
    for (int r = 0; r < Hosts().RowCount(); ++r)
        Hosts().Cell("Status", r).SetAsString(QStringLiteral("Down"));
    // All five rows, the disabled one included, now read Down, so the down panel counts 5 and the
    // OK panel shows its zero text.
    Tick();
    EXPECT_EQ(Panel(TStatusPanel::OkCount).Text(), "0 hosts OK");
    EXPECT_EQ(Panel(TStatusPanel::DownCount).Text(), "5 hosts down");

    // The owner is shown before the grab so the owner-drawn panels paint; the grabbed bar keeps
    // its 19 px height.
    Owner.show();
    const QImage shot = View->StatusBar1->grab().toImage();
    SaveShot(shot, QStringLiteral("statusview-bar.png"));
    EXPECT_EQ(shot.height(), 19);
}

// At a tick an enabled OK host's status cell turns lime. Once the host is disabled, the next tick
// greys the cell, replaces its text with the disabled word and counts it in the disabled panel.
TEST_F(StatusViewTest, ADisabledHostTurnsGreyWithTheDisabledWordAtTheNextTick) {
    const int row = AddHost(QStringLiteral("OK"));
    Tick();
    EXPECT_EQ(Hosts().Cell("Status", row).Color(), clLime);
    Hosts().Cell("Enabled", row).SetAsBoolean(false);
    Tick();
    EXPECT_EQ(Hosts().Cell("Status", row).Color(), clGray);
    EXPECT_EQ(Hosts().Cell("Status", row).GetAsString(), "Disabled");
    EXPECT_EQ(Panel(TStatusPanel::DisabledCount).Text(), "1 host disabled");
}

TEST_F(StatusViewTest, ThePeriodFollowsTheRowCountAndNothingElseMovesWhileStopped) {
    for (int i = 0; i < 10; ++i)
        AddHost(QStringLiteral("Down"));
    // With monitoring off, the tick still sets its own period: 10 rows give 2000 ms. After
    // AddRow(990) the period is 5000 ms.
    View->Timer22Timer(); // monitoring off
    EXPECT_EQ(View->Timer22.interval(), 2000);
    EXPECT_EQ(Panel(TStatusPanel::DownCount).Text(), "");
    EXPECT_TRUE(View->TrayHintLines().isEmpty());
    Hosts().AddRow(990);
    View->Timer22Timer();
    EXPECT_EQ(View->Timer22.interval(), 5000);
}

TEST_F(StatusViewTest, StartStopCaptionGlyphAndPanelFollowMonitoring) {
    // No first pass yet: the button offers Start.
    EXPECT_EQ(View->BitBtn2->text(), "Start");
    EXPECT_TRUE(SamePicture(View->BitBtn2->icon(), View->Image1));
    AddHost(QStringLiteral("Unknown"));
    Services.Settings().Update([](TSettings& s) { s.Delay_spin = 60; });

    // The first click starts monitoring: caption Stop with Image2 and a black active panel, then a
    // wait of up to 5 s for the ping timer to run.
    View->BitBtn2->click();
    EXPECT_TRUE(MonitoringActive.load());
    EXPECT_EQ(View->BitBtn2->text(), "Stop");
    EXPECT_TRUE(SamePicture(View->BitBtn2->icon(), View->Image2));
    EXPECT_EQ(View->StatusPanel(TStatusPanel::MonitoringState), "Monitoring is active");
    EXPECT_EQ(Panel(TStatusPanel::MonitoringState).FontColor(), clBlack);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Controller().Timer_time_to_ping.isActive(); }, 5000));

    // The second click stops the ping timer at once and gives back Start, Image1 and the red
    // not-active panel.
    View->BitBtn2->click();
    EXPECT_FALSE(MonitoringActive.load());
    EXPECT_EQ(View->BitBtn2->text(), "Start");
    EXPECT_TRUE(SamePicture(View->BitBtn2->icon(), View->Image1));
    EXPECT_EQ(View->StatusPanel(TStatusPanel::MonitoringState), "Monitoring is NOT active");
    EXPECT_EQ(Panel(TStatusPanel::MonitoringState).FontColor(), clRed);
    EXPECT_FALSE(Controller().Timer_time_to_ping.isActive());
    // While the old threads end the button is disabled; a click then changes nothing.
    if (Controller().ThreadsRunning()) {
        EXPECT_FALSE(View->BitBtn2->isEnabled());
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Controller().ThreadsRunning(); }, 3000));
    ASSERT_TRUE(ProcessEventsUntil([&] { return View->BitBtn2->isEnabled(); }, 1000));
    EXPECT_EQ(View->BitBtn2->text(), "Start");
}

TEST_F(StatusViewTest, ARefusedToggleLeavesTheCaptionWithTheState) {
    AddHost(QStringLiteral("Unknown"));
    BitBtn7.setEnabled(false); // as while old threads end
    // BitBtn7 is disabled, so the toggle is refused, and the caption and the panel stay with the
    // stopped state rather than with the click.
    View->BitBtn2Click();
    EXPECT_FALSE(MonitoringActive.load());
    EXPECT_EQ(View->BitBtn2->text(), "Start");
    EXPECT_EQ(View->StatusPanel(TStatusPanel::MonitoringState), "Monitoring is NOT active");
}

TEST_F(StatusViewTest, AToggleDeferredByTheDispatcherShowsOnTheButtonOnceItRuns) {
    AddHost(QStringLiteral("Unknown"));
    Services.Settings().Update([](TSettings& s) { s.Delay_spin = 60; });
    Controller().SetDispatcher([this] { View->BitBtn2Click(); });
    // The dispatcher runs the view's toggle, yet monitoring has not started when DispatchAlarms
    // returns; it starts later from the event loop, and only then does the caption turn to Stop.
    Controller().DispatchAlarms();
    EXPECT_FALSE(MonitoringActive.load()); // not inside the dispatcher
    ASSERT_TRUE(ProcessEventsUntil([] { return MonitoringActive.load(); }, 2000));
    EXPECT_TRUE(ProcessEventsUntil([&] { return View->BitBtn2->text() == "Stop"; }, 2000));
    // Clears the dispatcher so no later dispatch runs the view's toggle again.
    Controller().SetDispatcher({});
}

TEST_F(StatusViewTest, TheFirstStartShowsStopOnTheButton) {
    AddHost(QStringLiteral("Unknown"));
    Services.Settings().Update([](TSettings& s) { s.Delay_spin = 60; });
    // A 1 ms Timer4 sets off the first start without any click, and the button must still show
    // Stop afterwards.
    Controller().Timer4.setInterval(1);
    Controller().Timer4.start();
    ASSERT_TRUE(ProcessEventsUntil([] { return MonitoringActive.load(); }, 2000));
    EXPECT_TRUE(ProcessEventsUntil([&] { return View->BitBtn2->text() == "Stop"; }, 2000));
}

TEST_F(StatusViewTest, TheGateLooksAgainEveryQuarterSecondUntilTheLoadIsDone) {
    // The gate timer starts at 15000 ms and the summary tick is not yet running.
    EXPECT_EQ(View->Timer9.interval(), 15000);
    EXPECT_TRUE(View->Timer9.isActive());
    EXPECT_FALSE(View->Timer22.isActive());
    HostLoadCounters.Reset();
    // With the counters reset, the load is not done: the gate drops to 250 ms and keeps its timer
    // running instead of blocking.
    View->Timer9Timer();
    // Not yet: the gate waits by its timer, not inside it.
    EXPECT_EQ(View->Timer9.interval(), 250);
    EXPECT_TRUE(View->Timer9.isActive());
    EXPECT_FALSE(View->Timer22.isActive());
    // With both counters at 3, a later firing of the gate starts the summary tick and stops the
    // gate timer, all within 2 s.
    HostLoadCounters.LastRow = 3;
    HostLoadCounters.FilledRow = 3;
    ASSERT_TRUE(ProcessEventsUntil([&] { return View->Timer22.isActive(); }, 2000));
    EXPECT_FALSE(View->Timer9.isActive());
}

TEST_F(StatusViewTest, TheGateOpensAfterAFailedLoadAndWithNoDatabase) {
    zt::test::TempDir dir;
    const QString folder = QString::fromStdString(dir.path()) + QLatin1Char('/');
    // Not a database: the load fails part way.
    {
        QFile junk(folder + QStringLiteral("dbm.db"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' make a dbm.db file that is not a SQLite database, so the load at start
        // fails part way through.
        junk.write(QByteArray(4096, 'x'));
    }
    TSQLiteDatabase damaged;
    TDatabaseLoadContext context;
    context.DataFolder = folder;
    context.HostGrid = &Hosts();
    LoadDatabaseAtStart(damaged, context);
    // Even after the failed load, a single gate firing starts the summary tick and stops the gate
    // timer.
    View->Timer9Timer();
    EXPECT_TRUE(View->Timer22.isActive());
    EXPECT_FALSE(View->Timer9.isActive());

    // No database at all: a folder that cannot hold one.
    View->Timer22.stop();
    View->Timer9.start();
    TSQLiteDatabase none;
    // A folder under /proc cannot be created, so no database exists at all, yet the gate still
    // opens.
    context.DataFolder = QStringLiteral("/proc/no-such-folder/");
    LoadDatabaseAtStart(none, context);
    View->Timer9Timer();
    EXPECT_TRUE(View->Timer22.isActive());
}
