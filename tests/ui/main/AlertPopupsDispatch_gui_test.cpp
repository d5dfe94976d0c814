// The alert popups fed by the alarm dispatcher, offscreen: up and down events of one pass and of a
// later pass in one list, newest on top; an event during the slide-out slides the popup in again;
// clicks find their host by id after the host table was sorted and shrunk, and a deleted host
// changes nothing; the host label opens the newest event's host; events queued by the state
// machine before a sort and a delete still lead every action to their own host.
#include "core/AlertFlags.h"
#include "core/AlertPopupLogic.h"
#include "core/CheckRules.h"
#include "core/DatabaseSchema.h"
#include "core/HostStateMachine.h"
#include "core/LangTexts.h"
#include "core/MonitorServices.h"
#include "core/SQLiteDb.h"
#include "grid/GxGrid.h"
#include "tests/support/TestSupport.h"
#include "ui/dialogs/Unit_tracert.h"
#include "ui/main/AlertPopups.h"
#include "ui/main/HostActions.h"
#include "ui/main/alert_w.h"
#include "ui/main/alert_w_up.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Fixture for the dispatcher tests: every test builds its own temporary directory, database,
// services and both popups. SetUp points the global popup pointers and HostActions at them, and
// TearDown resets those globals so the next test starts clean.
class PopupsFromTheDispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        LangTexts::UseBuiltInEnglish();
        CreateMissingTables(Database);
        // Both visibility flags start false, so a test's checks (such as DownAlertVisible after a
        // slide-in) reflect only its own dispatches.
        DownAlertVisible = false;
        UpAlertVisible = false;
        Alert_window = &Down;
        Alert_window_up = &Up;
        Down.FormCreate();
        // Up gets its down popup before its own FormCreate, and the two popups are linked both
        // ways only after both are created.
        Up.SetDownPopup(&Down);
        Up.FormCreate();
        Down.SetOtherPopup(&Up);
        Up.SetOtherPopup(&Down);
        Services.Channels().SetPopups(&Popups);
        // Resetting HostActions drops hooks left by an earlier test. The ShowHost hook records
        // every Kod it is asked for, filters the host grid to that host, stores the group only
        // when one was found and SelectGroup is set, and reports whether the host was found.
        HostActions() = THostActions{};
        HostActions().ShowHost = [this](const QString& Kod, bool SelectGroup) {
            Shown << Kod;
            const std::optional<int> group = ShowOnlyHost(Hosts(), Kod);
            if (group && SelectGroup)
                SelectedGroup = *group;
            return group.has_value();
        };
        // Names are deliberately not in alphabetical order: charlie (11, group 1), alpha (12,
        // group 2), bravo (13, group 3). Sorting by Host therefore moves rows, which is what the
        // lookup-by-id tests rely on.
        const char* const kods[] = {"11", "12", "13"};
        const char* const names[] = {"charlie", "alpha", "bravo"};
        const char* const groups[] = {"1", "2", "3"};
        Hosts().AddRow(3);
        for (int r = 0; r < 3; ++r) {
            Hosts().Cell(u"Kod_", r).SetAsString(kods[r]);
            Hosts().Cell(u"Host", r).SetAsString(names[r]);
            Hosts().Cell(u"N_group", r).SetAsString(groups[r]);
        }
    }
    void TearDown() override {
        // The popups are hidden and pending events processed before the channels lose their
        // popups, so no queued slide tick reaches a detached popup.
        Down.hide();
        Up.hide();
        QApplication::processEvents();
        Services.Channels().SetPopups(nullptr);
        HostActions() = THostActions{};
        Alert_window = nullptr;
        Alert_window_up = nullptr;
        DownAlertVisible = false;
        UpAlertVisible = false;
    }
    TDataGrid& Hosts() { return Services.DataGrid1(); }
    // Adds one row to the queue the dispatcher drains. Time_d takes its last seconds digit from
    // the row index, so row 0 gets 07:30:00 and row 1 gets 07:30:01.
    void Queue(const QString& Name, const QString& State, int Colour, const QString& Kod) {
        TDataGrid& queue = Services.DownHostGrid();
        const int r = queue.AddRow();
        queue.Cell("Host_name", r).SetAsString(Name);
        queue.Cell("State", r).SetAsString(State);
        queue.Cell("State", r).SetCellColor(Colour);
        queue.Cell("ID_", r).SetAsString(Kod);
        queue.Cell("Time_d", r).SetAsString(QStringLiteral("09.12.2026 07:30:0%1").arg(r));
    }
    // Runs the slide-in until the popup rests; bounded in ticks.
    static void WaitUntilResting(TSlidePopup& Popup) {
        // At most 1000 waits of 5 ms, about five seconds, until the popup is shown and its Timer2
        // slide has stopped.
        for (int i = 0; i < 1000 && (!Popup.isVisible() || Popup.Timer2.isActive()); ++i)
            QTest::qWait(5);
    }
    // Host text of the down popup's list at Row; row 0 holds the newest event.
    QString Listed(int Row) { return Down.ShowGrid->CellText(Down.ShowGrid->ColumnIndex(u"Host"), Row); }

    // Members are constructed in declaration order: the directory before the database file inside
    // it, the database before Services, Services before the popups, and both popups before Popups.
    zt::test::TempDir Dir;
    TSQLiteDatabase Database{QString::fromStdString(Dir.file("p.db"))};
    TMonitorServices Services{Database, QString::fromStdString(Dir.path())};
    TAlert_window Down{Services};
    TAlert_window_up Up{Services};
    TAlertPopups Popups{Down, Up};
    // Every Kod passed to ShowHost, in call order.
    QStringList Shown;
    // -1 means ShowHost selected no group.
    int SelectedGroup = -1;
};

} // namespace

TEST_F(PopupsFromTheDispatcher, UpAndDownOfOnePassAndOfTheNextInOneListNewestOnTop) {
    // An OK event and a Down event of one pass both go to the down popup's list; the up popup
    // stays hidden, and dispatch empties the queue.
    Queue("alpha up", "OK", EventColourLime, "12");
    Queue("bravo down", "Down", EventColourRed, "13");
    Services.Dispatcher().DispatchAlarms();
    WaitUntilResting(Down);
    ASSERT_TRUE(Down.isVisible());
    ASSERT_EQ(Down.ShowGrid->RowCount(), 2);
    EXPECT_EQ(Listed(0), "bravo down");
    EXPECT_EQ(Listed(1), "alpha up");
    EXPECT_FALSE(Up.isVisible());
    EXPECT_EQ(Down.Label1->text(), "bravo down");
    EXPECT_EQ(Services.DownHostGrid().RowCount(), 0);

    // A second pass puts its event above the earlier ones, making three rows, and the heading
    // label follows the newest event.
    Queue("charlie down", "Down", EventColourRed, "11");
    Services.Dispatcher().DispatchAlarms();
    ASSERT_EQ(Down.ShowGrid->RowCount(), 3);
    EXPECT_EQ(Listed(0), "charlie down");
    EXPECT_EQ(Listed(2), "alpha up");
    EXPECT_EQ(Down.Label1->text(), "charlie down");
    // Two events of these three give the heading and one line each.
    EXPECT_EQ(Down.ClipboardText().split('\n').size(), 4);
    EXPECT_EQ(Down.ClipboardText().split('\n').first(), "Warning!");
}

TEST_F(PopupsFromTheDispatcher, AnEventDuringTheSlideOutSlidesThePopupInAgain) {
    Queue("bravo down", "Down", EventColourRed, "13");
    Services.Dispatcher().DispatchAlarms();
    WaitUntilResting(Down);
    const int rest = Down.y();
    // Label3Click starts the slide-out on Timer4. Five manual ticks move the popup below its rest
    // y before the new event arrives.
    Down.Label3Click();
    ASSERT_TRUE(Down.Timer4.isActive());
    for (int tick = 0; tick < 5; ++tick)
        Down.Timer4Timer();
    EXPECT_GT(Down.y(), rest);
    Queue("charlie down", "Down", EventColourRed, "11");
    // The new dispatch must stop Timer4 and slide the popup back to the same rest y, with the new
    // event on top.
    Services.Dispatcher().DispatchAlarms();
    EXPECT_FALSE(Down.Timer4.isActive());
    WaitUntilResting(Down);
    EXPECT_TRUE(Down.isVisible());
    EXPECT_EQ(Down.y(), rest);
    ASSERT_GE(Down.ShowGrid->RowCount(), 1);
    EXPECT_EQ(Listed(0), "charlie down");
    EXPECT_TRUE(DownAlertVisible);
}

TEST_F(PopupsFromTheDispatcher, ClicksFindTheirHostByIdAfterASortAndADelete) {
    Queue("bravo down", "Down", EventColourRed, "13"); // row 2 when listed
    Queue("alpha down", "Down", EventColourRed, "12"); // host 12
    Services.Dispatcher().DispatchAlarms();
    WaitUntilResting(Down);
    // Sorting by Host gives alpha, bravo, charlie. Deleting 11 leaves alpha (12) in row 0 and
    // bravo (13) in row 1, so row positions no longer match those at queue time.
    Hosts().SortColumn(Hosts().Columns().GetColumn(Hosts().ColumnIndex(u"Host")), true);
    Hosts().DeleteRow(FindHostRowByKod(Hosts(), "11")); // another host goes
    ASSERT_EQ(Listed(1), "bravo down");
    // List row 1 is bravo's event. The click must find host 13 by its id and select its group 3,
    // leaving only that host visible.
    Down.ShowGridCellClick(1, 1);
    EXPECT_EQ(Shown, QStringList{"13"});
    EXPECT_EQ(SelectedGroup, 3);
    for (int r = 0; r < Hosts().RowCount(); ++r)
        EXPECT_EQ(Hosts().GetRowVisible(r), Hosts().CellText(Hosts().ColumnIndex(u"Kod_"), r) == "13") << r;

    // The event's host is deleted: the click changes nothing.
    for (int r = 0; r < Hosts().RowCount(); ++r)
        Hosts().SetRowVisible(r, true);
    Hosts().DeleteRow(FindHostRowByKod(Hosts(), "12"));
    SelectedGroup = -1;
    // Host 12 no longer exists: ShowHost is still asked for 12 but finds no group, so the
    // selection and the visible rows stay as they were.
    Down.ShowGridCellClick(1, 0);
    EXPECT_EQ(Shown.last(), "12");
    EXPECT_EQ(SelectedGroup, -1);
    EXPECT_TRUE(Hosts().GetRowVisible(0));
    EXPECT_EQ(Hosts().RowCount(), 1);
}

TEST_F(PopupsFromTheDispatcher, TheHostLabelOpensTheNewestEventsHost) {
    Queue("alpha down", "Down", EventColourRed, "12");
    Queue("charlie down", "Down", EventColourRed, "11");
    Services.Dispatcher().DispatchAlarms();
    WaitUntilResting(Down);
    EXPECT_EQ(Down.Label1->text(), "charlie down");
    Hosts().SortColumn(Hosts().Columns().GetColumn(Hosts().ColumnIndex(u"Host")), true);
    // After the sort charlie sits in row 2, yet the label still opens host 11 and then starts the
    // slide-out.
    Down.Label1Click();
    EXPECT_EQ(Shown, QStringList{"11"});
    EXPECT_EQ(SelectedGroup, 1);
    EXPECT_TRUE(Down.Timer4.isActive());
}

TEST_F(PopupsFromTheDispatcher, EventsQueuedBeforeASortAndADeleteActOnTheirOwnHosts) {
    // A fourth host, 14, is added, and every host gets the IP 127.0.0.<Kod> and alarms enabled, so
    // each action's output names the host it reached.
    Hosts().Cell(u"Kod_", Hosts().AddRow()).SetAsString("14"); // delta, row 3
    for (int r = 0; r < 4; ++r) {
        Hosts().Cell(u"IP", r).SetAsString("127.0.0." + Hosts().CellText(Hosts().ColumnIndex(u"Kod_"), r));
        Hosts().Cell(u"Alarm_en", r).SetAsBoolean(true);
    }
    Hosts().Cell(u"Host", 3).SetAsString("delta");
    // alpha (12, row 1) and bravo (13, row 2) go down; sorted the other way and delta deleted, rows
    // 1 and 2 then hold bravo and alpha.
    QueueHostEvent(Hosts(), Services.DownHostGrid(), 1, "Down", EventColourRed, "ID", QString());
    QueueHostEvent(Hosts(), Services.DownHostGrid(), 2, "Down", EventColourRed, "ID", QString());
    // The descending sort gives delta, charlie, bravo, alpha; deleting 14 leaves charlie, bravo
    // and alpha, swapping the rows the events were queued from.
    Hosts().SortColumn(Hosts().Columns().GetColumn(Hosts().ColumnIndex(u"Host")), false);
    Hosts().DeleteRow(FindHostRowByKod(Hosts(), "14"));
    QStringList calls;
    HostActions().OpenLogs = [&](const QString& Kod) {
        calls << Kod;
    };
    HostActions().PingHost = [&](const QString& A, const QString& N) {
        calls << A + ' ' + N;
    };
    HostActions().TraceRoute = [&](const QString& A, const QString& N, bool) {
        calls << A + ' ' + N;
    };
    HostActions().OpenUrl = [&](const QString& Url) {
        calls << Url;
    };
    Services.Dispatcher().DispatchAlarms();
    ASSERT_EQ(Down.ShowGrid->RowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        Down.ShowGrid->SelectCell(1, row);
        for (auto action : {&TSlidePopup::Explorehost1Click, &TSlidePopup::Logs1Click, &TSlidePopup::N1Click,
                            &TSlidePopup::raceroute1Click})
            (Down.*action)();
        Down.ShowGridCellClick(1, row);
    }
    // The label opens the newest event's host, 13, which is the third entry in Shown.
    Down.Label1Click();
    EXPECT_EQ(calls.join('|'), "http://127.0.0.13|13|127.0.0.13 bravo|127.0.0.13 bravo|"
                               "http://127.0.0.12|12|127.0.0.12 alpha|127.0.0.12 alpha");
    EXPECT_EQ(Shown, (QStringList{"13", "12", "13"}));
    EXPECT_TRUE(Down.ClipboardText().endsWith("alpha, 127.0.0.12,  - Down"))
        << Down.ClipboardText().toStdString();
}

TEST_F(PopupsFromTheDispatcher, PingAndTraceRouteRunTheToolsWindowOnTheirPageWithTheHostsAddress) {
    // The real tools window is installed, and InstallToolHostActions routes Ping and Traceroute
    // into it.
    TPing_tracert_form tools(Services);
    Services.Roles().SetTools(&tools);
    InstallToolHostActions(Services.Roles());
    Hosts().Cell(u"IP", 1).SetAsString("127.0.0.12");
    Queue("alpha", "Down", EventColourRed, "12");
    Services.Dispatcher().DispatchAlarms();
    Down.ShowGrid->SelectCell(1, 0);
    // What the running window shows: page, address, and Ping clicked (it reads Stop) or the trace
    // not started.
    QStringList seen;
    // Queues a zero-delay call that runs while the action keeps the window open. It records
    // visibility, page index, address and button text, then rejects the window so the action
    // returns.
    const auto look = [&](QWidget* Field, QPushButton* Button) {
        QTimer::singleShot(0, &tools, [&tools, &seen, Field, Button] {
            seen << QStringLiteral("%1 %2 %3 %4")
                        .arg(tools.isVisible())
                        .arg(tools.PageControl1->currentIndex())
                        .arg(qobject_cast<QLineEdit*>(Field)->text(), Button->text());
            tools.reject();
        });
    };
    look(tools.Edit3, tools.Button3);
    Down.N1Click();
    look(tools.edAddr, tools.btnStart);
    Down.raceroute1Click();
    // The tools window is detached from Roles before it, a local, is destroyed.
    Services.Roles().SetTools(nullptr);
    EXPECT_EQ(seen, QStringList({"1 1 127.0.0.12 Stop", "1 0 127.0.0.12 Traceroute"}));
}
