// The main window's log pages on a temporary database: page shows and day moves, the day picker,
// saved files read back by Python's csv, the sender filter, the syslog server on its option with
// util-linux logger as the sender, the per-host log viewer and the about box.
#include "core/DatabaseSchema.h"
#include "core/LogPages.h"
#include "core/MonitorServices.h"
#include "core/SQLiteDb.h"
#include "core/TextConversions.h"
#include "desktop/StatusBarEx.h"
#include "grid/GxGrid.h"
#include "grid/widgets/GxCalendarSheet.h"
#include "grid/widgets/GxGridView.h"
#include "grid/widgets/GxMonthCalendar.h"
#include "platform/MessageBox.h"
#include "platform/ShellOpen.h"
#include "ui/dialogs/About_form.h"
#include "ui/dialogs/Calendar_f.h"
#include "ui/dialogs/Log_s.h"
#include "ui/main/LogPageState.h"
#include "ui/main/LogPagesView.h"
#include "ui/main/main_form.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

// Turns a std::string, such as a TempDir path, into the QString the database and services take.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A fixed local moment: 2026-03-01 15:00:00, a first day of a month.
qint64 LocalUnix(int Y, int M, int D, int h = 0, int m = 0, int s = 0) {
    // The QDateTime is built in local time, so the result follows the machine's time zone; every
    // test builds its times the same way, so day edges fall on local midnights. For example,
    // LocalUnix(2026, 3, 1) - 1 is the last local second of February.
    return UnixTimeFromDateTime(QDateTimeToDateTime(QDateTime(QDate(Y, M, D), QTime(h, m, s))));
}

// Shows the widget and runs pending events before grabbing, so the saved picture holds the
// laid-out widget; whether the save succeeded is not checked.
void Shot(QWidget& Widget, const char* Name) {
    Widget.show();
    QApplication::processEvents();
    Widget.grab().save(QStringLiteral("/tmp/h24b_shots/%1.png").arg(QLatin1String(Name)));
}

// Pumps the event loop in 10 ms slices so queued socket and timer work can run, and returns the
// condition's last value rather than whether time ran out, so a condition that turns true at the
// limit still passes.
bool WaitFor(const std::function<bool()>& Condition, int LimitMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!Condition() && clock.elapsed() < LimitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return Condition();
}

// Each test gets a new database file in its own temporary directory, two hosts and a form whose
// pages read a fixed clock.
class LogPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // MonitorDatabase is shared: the form and services read through it, so it has to be open
        // before TForm1 is built and is closed only after the form is gone.
        MonitorDatabase.Open(Q(Dir.file("dbm.db")));
        CreateMissingTables(MonitorDatabase);
        CreateMissingIndexes(MonitorDatabase);
        MonitorDatabase.ExecuteStatement("insert into hosts (host, IP) values ('alpha', '10.0.0.1')");
        MonitorDatabase.ExecuteStatement("insert into hosts (host, IP) values ('beta', '10.0.0.2')");
        Form = std::make_unique<TForm1>(Services);
        Form->resize(1000, 560);
        // The pages' clock is replaced by the fixture's fixed Now, so "the last 24 hours", day
        // moves and clearing the current log work on a known moment, whatever the real time is.
        Pages().Now = [this] {
            return Now;
        };
    }
    void TearDown() override {
        // The form goes before the database it reads, and the message box handler is reset so a
        // capture from one test cannot catch boxes in the next.
        Form.reset();
        MonitorDatabase.Close();
        SetMessageBoxHandler({});
    }
    TLogPagesView& Pages() { return Form->LogPages(); }
    // Time is bound as decimal text and Host as an integer into ID_h_d.
    void AddEvent(qint64 Time, const QString& Text, const QString& Code, int Host) {
        MonitorDatabase.ExecuteStatement(
            "insert into log (Date_time,L_Status,Stat_D,ID_h_d)values(?, ?, ?, ?)",
            {QString::number(Time), Text, Code, Host});
    }
    void AddSyslog(qint64 Time, const QString& Text, const QString& IP) {
        MonitorDatabase.ExecuteStatement("insert into syslog (Date_time,Status,IP)values(?, ?, ?)",
                                         {QString::number(Time), Text, IP});
    }
    // Reads the first field of the first row, or -1 when there is no row, so an empty result never
    // looks like a count of zero.
    qint64 Count(const QString& SQL) {
        auto table = MonitorDatabase.OpenResultTable(SQL);
        return table->RowCount() ? table->FieldInt64(0) : -1;
    }
    // Reads every row in grid order, hidden ones included, so the tests can check newest-first
    // order.
    QStringList Column(TDataGrid& Grid, const char* Name) {
        QStringList out;
        for (int row = 0; row < Grid.RowCount(); ++row)
            out << Grid.Cell(QLatin1String(Name), row).GetAsString();
        return out;
    }

    // Declared before Services, which takes its path; members are built in declaration order, so
    // Dir has to stay ahead of it.
    zt::test::TempDir Dir;
    // 15:00 on the first of a month: 36 hours earlier is 03:00 on the previous day (28 Feb), 12
    // hours earlier is 03:00 on the same day.
    qint64 Now = LocalUnix(2026, 3, 1, 15);
    // Services is built from the database and the temporary directory, and the form in SetUp is
    // made from it.
    TMonitorServices Services{MonitorDatabase, Q(Dir.path())};
    std::unique_ptr<TForm1> Form;
};

TEST_F(LogPagesTest, EventPageShowsTheLast24HoursAndMovesByDays) {
    // These land at 28 Feb 03:00, 1 Mar 03:00 and 1 Mar 15:00; only the last two are inside the 24
    // hours before Now.
    AddEvent(Now - 3 * SecondsPerDay / 2, "two days ago", "ID", 1);
    AddEvent(Now - SecondsPerDay / 2, "today", "SD", 2);
    AddEvent(Now, "this second", "IU", 1);
    // Choosing the log tab is what loads the events grid; no refresh is called.
    Form->PageControl1->setCurrentWidget(Form->TabSheet2);
    TDataGrid& grid = Pages().Logs_grid();
    EXPECT_EQ(Column(grid, "L_Status"), QStringList({"this second", "today"}));
    EXPECT_EQ(Column(grid, "Host_N"), QStringList({"alpha", "beta"}));
    // Shown again: the same 24 hours.
    Form->PageControl2->setCurrentWidget(Form->TabSheet5);
    Form->PageControl2->setCurrentWidget(Form->TabSheet4);
    EXPECT_EQ(Column(grid, "L_Status"), QStringList({"this second", "today"}));
    // BitBtn33 steps one day back: the offset becomes -1 and of the three events only the one 36
    // hours before Now is listed.
    Pages().BitBtn33->click();
    EXPECT_EQ(Pages().EventDays.LogDayOffset, -1);
    EXPECT_EQ(Column(grid, "L_Status"), QStringList({"two days ago"}));
    // BitBtn34 steps forward again and the first two rows come back.
    Pages().BitBtn34->click();
    EXPECT_EQ(Column(grid, "L_Status"), QStringList({"this second", "today"}));
    // Copy to clipboard: an empty first line, then columns 0-4.
    Pages().BitBtn32->click();
    // Splitting on newlines gives three parts for two rows: a leading newline, then one line per
    // row. The first row begins with its number 1 and ends with host, IP and text, joined by ", ".
    const QStringList lines = QApplication::clipboard()->text().split(u'\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QString());
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1, "))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(", alpha, 10.0.0.1, this second")))
        << lines[1].toStdString();
    Shot(*Form, "EventPage");
}

TEST_F(LogPagesTest, APageSaysWhyItIsEmptyAndFillsOnceTheHeldFileIsBack) {
    AddEvent(Now, "this second", "IU", 1);
    // A second connection to the same file takes an exclusive lock, so the form's reads fail with
    // a busy file, which is the case the page reports.
    TSQLiteDatabase other;
    other.Open(Q(Dir.file("dbm.db")));
    other.ExecuteStatement("BEGIN EXCLUSIVE");
    Form->PageControl1->setCurrentWidget(Form->TabSheet2);
    TLogPageState& state = Pages().StateOf(lkEvents);
    EXPECT_EQ(state.Label->text(), "Another program holds the database file; this page fills as soon as the "
                                   "file is free again.");
    // The retry is called directly instead of waiting for the timer; while the lock stands, the
    // page keeps waiting and the grid stays empty.
    state.RetryTimer();
    EXPECT_TRUE(state.Waiting());
    EXPECT_EQ(Pages().Logs_grid().RowCount(), 0);
    // Once COMMIT releases the lock, the next retry loads the row, ends the wait and hides the
    // label.
    other.ExecuteStatement("COMMIT");
    state.RetryTimer();
    EXPECT_FALSE(state.Waiting());
    EXPECT_TRUE(state.Label->isHidden());
    EXPECT_EQ(Column(Pages().Logs_grid(), "L_Status"), QStringList({"this second"}));
    // With the table gone, reading fails with an error instead of a busy file, which gives the
    // other message; stderr is captured so the error does not reach the test output.
    MonitorDatabase.ExecuteStatement("drop table program_log");
    zt::test::StderrCapture quiet;
    Form->PageControl2->setCurrentWidget(Form->TabSheet6);
    // The label is the fixed prefix followed by the paging error for that log kind, and the error
    // names the missing table.
    EXPECT_EQ(Pages().StateOf(lkProgramLog).Label->text(),
              "The log could not be read: " + LogPaging(lkProgramLog).Error);
    EXPECT_TRUE(LogPaging(lkProgramLog).Error.contains("no such table: Program_log"));
}

TEST_F(LogPagesTest, DayPickerShowsOneDayWithItsMidnightNewestFirst) {
    // Local midnight of 1 March. Events sit one second before it, at it, an hour after it and at
    // the next midnight, so both edges of the day are tested.
    const qint64 first = LocalUnix(2026, 3, 1);
    AddEvent(first - 1, "last second of February", "ID", 1);
    AddEvent(first, "midnight", "ID", 1);
    AddEvent(first + 3600, "one o'clock", "IU", 1);
    AddEvent(first + SecondsPerDay, "next midnight", "ID", 2);
    TCalendar_form calendar(Services);
    // The pages reach the dialog through the global Calendar_form. It points at this local dialog
    // and is reset to nullptr at the end, before the dialog is destroyed.
    Calendar_form = &calendar;
    calendar.SetSelectedDate(QDate(2026, 3, 1));
    bool closed = false;
    // The dialog is not shown to a user: the pages get a function that hands it the three grids,
    // shows it and presses BitBtn1 at once. closed records whether that press hid it.
    Pages().ShowCalendar = [&] {
        calendar.SetTargets(&Pages().Logs_grid(), &Pages().Sys_log_grid(), &Pages().Program_log_Grid());
        calendar.show();
        calendar.BitBtn1->click();
        closed = !calendar.isVisible();
    };
    Pages().BitBtn16->click();
    EXPECT_EQ(CalendarMode, lkEvents);
    EXPECT_TRUE(closed);
    // The day starts at midnight and stops before the next one: midnight is in, the second before
    // and the next midnight are out, newest first.
    EXPECT_EQ(Column(Pages().Logs_grid(), "L_Status"), QStringList({"one o'clock", "midnight"}));
    // Mode 1 loads the syslog grid.
    AddSyslog(first, "sys midnight", "h1");
    AddSyslog(first - 1, "sys before", "h1");
    Pages().BitBtn20->click();
    EXPECT_EQ(CalendarMode, lkSyslog);
    EXPECT_EQ(Column(Pages().Sys_log_grid(), "Desc_"), QStringList({"sys midnight"}));
    // Close loads nothing.
    Pages().Sys_log_grid().ClearRows();
    calendar.show();
    calendar.BitBtn2->click();
    EXPECT_FALSE(calendar.isVisible());
    EXPECT_EQ(Pages().Sys_log_grid().RowCount(), 0);
    Shot(calendar, "Calendar");
    Calendar_form = nullptr;
}

TEST_F(LogPagesTest, DayNumbersLeaveAGapToTheirNeighboursUnderTheUsualAndALargeDesktopFont) {
    // The larger font is set only while the dialog is built and then put back. The dialog keeps
    // the font it was built with, and later tests see the usual one.
    const QFont saved = QApplication::font();
    for (int points : {saved.pointSize(), 14}) {
        QApplication::setFont(QFont(saved.family(), points));
        TCalendar_form calendar(Services);
        QApplication::setFont(saved);
        const QFontMetrics metrics(calendar.GxMonthCalendar1->font());
        // Each day number from 1 to 31, measured in the calendar's own font, must fit in the cell
        // width less the gap, so neighbouring numbers never touch.
        for (int day = 1; day <= 31; ++day)
            EXPECT_LE(metrics.tightBoundingRect(QString::number(day)).width(),
                      CalendarCellWidth - CalendarDayGap)
                << day << " at " << points << " pt";
    }
}

TEST_F(LogPagesTest, SavedFileIsUtf16WithCrLfAndPythonCsvReadsIt) {
    // The message holds a comma, double quotes and a CR LF line break, which CSV quoting has to
    // survive, plus non-ASCII text for the UTF-16 check.
    AddSyslog(Now - 10, QString::fromUtf8("Привет, \"мир\"\r\nline two"), "host-a");
    AddSyslog(Now - 5, "plain", "host-b");
    Form->PageControl1->setCurrentWidget(Form->TabSheet2);
    Form->PageControl2->setCurrentWidget(Form->TabSheet5);
    ASSERT_EQ(Pages().Sys_log_grid().RowCount(), 2);
    const QString file = Q(Dir.file("saved.txt"));
    // The save dialog is replaced by a function that returns a fixed path.
    Pages().AskSaveFileName = [&] {
        return file;
    };
    Pages().BitBtn19->click();
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    ASSERT_GE(bytes.size(), 4);
    // FF FE is the UTF-16 little-endian byte order mark, and the file has to end with CR LF
    // written as two-byte units.
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2));
    EXPECT_EQ(bytes.right(4), QByteArray("\r\0\n\0", 4));
    // Python's csv reader checks the quoting independently; python3 has to be on the PATH.
    QProcess python;
    python.start("python3", {"-c",
                             "import csv,sys\n"
                             "rows=list(csv.reader(open(sys.argv[1],encoding='utf-16',newline='')))\n"
                             "print(len(rows));print(rows[1][2]);print(rows[1][3])",
                             file});
    ASSERT_TRUE(python.waitForFinished(20000));
    const QStringList out = QString::fromUtf8(python.readAllStandardOutput()).split(u'\n');
    ASSERT_GE(out.size(), 3) << python.readAllStandardError().toStdString();
    // Two rows and no header row. The newest row ("plain") comes first, so rows[1] holds the
    // quoted message, with the text in column 2 and the sender in column 3.
    EXPECT_EQ(out[0], "2");
    // The embedded CR LF is read back as "|", so the saved text has its line break replaced.
    EXPECT_EQ(out[1], QString::fromUtf8("Привет, \"мир\"|line two"));
    EXPECT_EQ(out[2], "host-a");
    // Cancelled: nothing written.
    Pages().AskSaveFileName = [] {
        return QString();
    };
    QFile::remove(file);
    Pages().BitBtn19->click();
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(LogPagesTest, SenderFilterAndClearCurrentLogKeepYesterday) {
    // One row a minute before midnight, one at midnight and three before Now, with senders a and b
    // taking turns.
    const qint64 midnight = LocalUnix(2026, 3, 1);
    AddSyslog(midnight - 60, "yesterday", "a");
    AddSyslog(midnight, "midnight", "b");
    AddSyslog(Now - 30, "one", "a");
    AddSyslog(Now - 20, "two", "b");
    AddSyslog(Now - 10, "three", "a");
    Form->PageControl1->setCurrentWidget(Form->TabSheet2);
    Form->PageControl2->setCurrentWidget(Form->TabSheet5);
    Pages().BitBtn21->click();
    TDataGrid& grid = Pages().Sys_log_grid();
    ASSERT_EQ(grid.RowCount(), 5);
    // A double click elsewhere does nothing; in column 3 it keeps that sender.
    grid.OnCellDblClick(&grid, 2, 0);
    EXPECT_EQ(grid.VisibleRowCount(), 5);
    grid.OnCellDblClick(&grid, 3, 0);
    QStringList kept, numbers;
    // The filter hides rows instead of removing them, so only visible rows are read.
    for (int row = 0; row < grid.RowCount(); ++row) {
        if (!grid.GetRowVisible(row))
            continue;
        kept << grid.Cell(u"Desc_", row).GetAsString();
        numbers << grid.Cell(u"Num", row).GetAsString();
    }
    EXPECT_EQ(kept, QStringList({"three", "one", "yesterday"}));
    // Num is renumbered 1, 2, 3 over the visible rows only.
    EXPECT_EQ(numbers, QStringList({"1", "2", "3"}));
    Shot(*Form, "SyslogFiltered");
    // BitBtn18 clears the current log: the grid empties and every row from midnight on is deleted,
    // leaving only the row from a minute before.
    Pages().BitBtn18->click();
    EXPECT_EQ(grid.RowCount(), 0);
    EXPECT_EQ(Count("select count(*) from syslog"), 1);
    EXPECT_EQ(Count("select count(*) from syslog where Status = 'yesterday'"), 1);
    // BitBtn39 then deletes every remaining row.
    Pages().BitBtn39->click();
    EXPECT_EQ(Count("select count(*) from syslog"), 0);
}

TEST_F(LogPagesTest, ProgramLogPageAndLookSyslogWithAQuotedAddress) {
    // One entry 100 seconds before Now and one two days back; the page lists only the recent one.
    MonitorDatabase.ExecuteStatement("insert into program_log (Date_time,Status)values(?, ?)",
                                     {QString::number(Now - 100), "started"});
    MonitorDatabase.ExecuteStatement("insert into program_log (Date_time,Status)values(?, ?)",
                                     {QString::number(Now - 2 * SecondsPerDay), "old"});
    Form->PageControl1->setCurrentWidget(Form->TabSheet2);
    Form->PageControl2->setCurrentWidget(Form->TabSheet6);
    EXPECT_EQ(Column(Pages().Program_log_Grid(), "Event"), QStringList({"started"}));
    Shot(*Form, "ProgramLogPage");
    // The sender holds double quotes and an equals sign. ShowHostSyslog has to match it as literal
    // text, so only the row with exactly this sender is listed.
    AddSyslog(Now, "tricky", "1\" or \"1\"=\"1");
    AddSyslog(Now, "other", "x");
    Pages().ShowHostSyslog("1\" or \"1\"=\"1");
    // ShowHostSyslog also switches to the syslog sub-page.
    EXPECT_EQ(Form->PageControl2->currentWidget(), Form->TabSheet5);
    EXPECT_EQ(Column(Pages().Sys_log_grid(), "Desc_"), QStringList({"tricky"}));
    // BitBtn26 clears the current program log and keeps the two-day-old row; BitBtn40 deletes the
    // rest.
    Pages().BitBtn26->click();
    EXPECT_EQ(Count("select count(*) from program_log"), 1);
    Pages().BitBtn40->click();
    EXPECT_EQ(Count("select count(*) from program_log"), 0);
}

// logger writes to the server the option switched on; quotes and Cyrillic are stored exactly.
TEST_F(LogPagesTest, SyslogServerStoresLoggerMessagesWhileTheOptionIsOn) {
    // Port 0 lets the system pick a free port, which BoundPort reads back.
    Pages().SetSyslogEndpoint("127.0.0.1", 0);
    QStringList boxes;
    SetMessageBoxHandler([&](const QString&, const QString& Text) { boxes << Text; });
    // setChecked marks the box without a click, so the next click turns it off and the one after
    // is a real switch on.
    Pages().SysLog_CheckBox->setChecked(true);
    Pages().SysLog_CheckBox->click(); // now off: released, saved, stopped
    EXPECT_FALSE(Pages().IdSyslogServer1().Active());
    Pages().SysLog_CheckBox->click(); // on
    ASSERT_TRUE(Pages().IdSyslogServer1().Active());
    // Starting again while the server is already active still reports Ok.
    const TSyslogStartResult again = Pages().StartSyslogServer();
    EXPECT_TRUE(again.Ok);
    const int port = Pages().IdSyslogServer1().BoundPort();
    auto send = [&](QStringList Args) {
        QProcess logger;
        // -n and -P send to this address and port, and -d sends UDP datagrams; util-linux logger
        // has to be installed.
        logger.start("logger", QStringList{"-n", "127.0.0.1", "-P", QString::number(port), "-d"} + Args);
        ASSERT_TRUE(logger.waitForFinished(10000));
    };
    // One message uses the RFC 3164 format and one uses RFC 5424 with a message id, so both are
    // received.
    send({"--rfc3164", "-t", "zt", "He said \"hi\""});
    const QString cyrillic = QString::fromUtf8("Сервер упал: диск заполнен");
    send({"--rfc5424", "-t", "zt", "--msgid", "m1", cyrillic});
    // UDP delivery is asynchronous, so events are pumped until both rows are stored.
    ASSERT_TRUE(WaitFor([&] { return Count("select count(*) from syslog") == 2; }));
    auto rows = MonitorDatabase.OpenResultTable("select Status, IP from syslog order by ID");
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_TRUE(rows->FieldText(0).endsWith(QStringLiteral("zt: He said \"hi\"")))
        << rows->FieldText(0).toStdString();
    // The stored IP column is compared with this machine's name cut at its first dot, not with an
    // address.
    EXPECT_EQ(rows->FieldText(1), QString::fromLocal8Bit(host).section(u'.', 0, 0));
    rows->NextRow();
    EXPECT_TRUE(rows->FieldText(0).endsWith(cyrillic)) << rows->FieldText(0).toStdString();
    // The test message reaches the listener, which stores it only while the option is on.
    Pages().BitBtn17->click();
    ASSERT_TRUE(WaitFor([&] { return Count("select count(*) from syslog") == 3; }));
    EXPECT_EQ(Count("select count(*) from syslog where Status like '<15>%hello world'"), 1);
    // Off: the listener stops; nothing more is stored.
    Pages().SysLog_CheckBox->click();
    EXPECT_FALSE(Pages().IdSyslogServer1().Active());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();
}

TEST_F(LogPagesTest, PortTakenGivesALogLineAndAMessageOnAManualToggle) {
    // A socket bound to a system-chosen port keeps it busy, so the syslog server cannot listen
    // there.
    QUdpSocket taken;
    ASSERT_TRUE(taken.bind(QHostAddress::LocalHost, 0));
    Pages().SetSyslogEndpoint("127.0.0.1", taken.localPort());
    QStringList boxes;
    SetMessageBoxHandler([&](const QString&, const QString& Text) { boxes << Text; });
    zt::test::StderrCapture quiet;
    // A manual click leaves the box checked although listening failed, shows exactly one message
    // and writes at least one program log line.
    Pages().SysLog_CheckBox->click();
    EXPECT_TRUE(Pages().SysLog_CheckBox->isChecked());
    EXPECT_FALSE(Pages().IdSyslogServer1().Active());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_GE(Count("select count(*) from program_log"), 1);
    // The settings loader's start logs but shows nothing.
    EXPECT_FALSE(Pages().StartSyslogServer().Ok);
    EXPECT_EQ(boxes.size(), 1);
}

TEST_F(LogPagesTest, LogViewerClearsTheHostItShows) {
    AddEvent(Now - 10, "alpha down", "ID", 1);
    const QString down = "Host: beta - ICMP check failed! Requested Timed out.";
    AddEvent(Now - 5, down, "ID", 2);
    AddEvent(Now - 1, "beta up", "IU", 2);
    TLogs viewer(Services);
    // The host id is passed as text; only host 2's events are listed, newest first.
    viewer.ShowOnlyHost("2");
    EXPECT_EQ(Column(viewer.Logs_grid(), "L_Status"), QStringList({"beta up", down}));
    // The event's text is shown whole.
    EXPECT_GE(viewer.Logs_grid().Columns().GetColumn(4)->Width(), viewer.Logs_gridView->BestFitWidth(4));
    Shot(viewer, "LogViewer");
    // BitBtn2 deletes only the shown host's events from the database; host 1's row stays.
    viewer.BitBtn2->click();
    EXPECT_EQ(viewer.Logs_grid().RowCount(), 0);
    EXPECT_EQ(Count("select count(*) from log where ID_h_d = '2'"), 0);
    EXPECT_EQ(Count("select count(*) from log where ID_h_d = '1'"), 1);
    viewer.BitBtn1->click();
    EXPECT_FALSE(viewer.isVisible());
}

TEST_F(LogPagesTest, AboutPictureOpensTheProductPage) {
    QList<QUrl> opened;
    // The handler records each URL and reports success instead of opening a browser.
    SetShellOpenHandler([&](const QUrl& Url) {
        opened << Url;
        return true;
    });
    TAbout_f about(Services);
    Shot(about, "About");
    // A left-button release at (10, 10) inside the picture must open the product page once.
    QMouseEvent press(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(about.Image1, &press);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], TAbout_f::ProductPage());
    EXPECT_EQ(opened[0].host(), "example.org");
    about.BitBtn1->click();
    EXPECT_FALSE(about.isVisible());
    SetShellOpenHandler({});
}

} // namespace

// The program-log page pages as the syslog page does: a flooded day never loads whole.
TEST_F(LogPagesTest, SyslogAndProgramLogPagesLoadTheNewestPageAndAddOneOnEachMore) {
    // Twice the page size plus 10: the first More adds a full page and the second only the last 10
    // rows.
    const int rows = 2 * LogPageRows + 10;
    // All inserts go in one transaction, so SQLite does not commit each statement on its own.
    MonitorDatabase.StartTransaction();
    for (int i = 0; i < rows; ++i) {
        // Every row has the same time, so the tests expect insertion order: the last one inserted,
        // m(rows-1), comes first.
        AddSyslog(Now - 60, QStringLiteral("m%1").arg(i), "h");
        MonitorDatabase.ExecuteStatement("insert into program_log (Date_time,Status)values(?, ?)",
                                         {QString::number(Now - 60), QStringLiteral("m%1").arg(i)});
    }
    MonitorDatabase.CommitTransaction();
    Form->PageControl1->setCurrentWidget(Form->TabSheet2);
    // Each entry pairs a sub-page with its grid, its More button and its text column, so the same
    // steps run for the syslog and program-log pages.
    const struct {
        QWidget* Page;
        TDataGrid& Grid;
        QPushButton* More;
        const char16_t* Column;
    } pages[] = {{Form->TabSheet5, Pages().Sys_log_grid(), Pages().SyslogMore, u"Desc_"},
                 {Form->TabSheet6, Pages().Program_log_Grid(), Pages().ProgramLogMore, u"Event"}};
    for (const auto& page : pages) {
        Form->PageControl2->setCurrentWidget(page.Page);
        ASSERT_EQ(page.Grid.RowCount(), LogPageRows);
        EXPECT_EQ(page.Grid.Cell(page.Column, 0).GetAsString(), QStringLiteral("m%1").arg(rows - 1));
        EXPECT_TRUE(page.More->isEnabled());
        page.More->click();
        EXPECT_EQ(page.Grid.RowCount(), 2 * LogPageRows);
        page.More->click();
        // The second More adds only the 10 remaining rows. The last row is then m0, and More is
        // disabled because nothing is left.
        EXPECT_EQ(page.Grid.RowCount(), rows);
        EXPECT_EQ(page.Grid.Cell(page.Column, rows - 1).GetAsString(), QStringLiteral("m0"));
        EXPECT_FALSE(page.More->isEnabled());
    }
}

TEST_F(LogPagesTest, AFailureToListenIsShownOnTheSyslogPageAndInTheStatusBar) {
    // holder keeps the port busy for the whole test.
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    Pages().SetSyslogEndpoint("127.0.0.1", holder.localPort());
    Pages().SysLog_CheckBox->setChecked(true);
    // The form's own start puts the failure reason on the syslog page and, with the same text, in
    // the status bar's simple panel.
    Form->StartSyslogServer();
    const QString reason =
        QStringLiteral("Syslog server cannot listen on UDP 127.0.0.1:%1: ").arg(holder.localPort());
    EXPECT_TRUE(Pages().SyslogListenState->text().startsWith(reason))
        << Pages().SyslogListenState->text().toStdString();
    EXPECT_FALSE(Pages().SyslogListenState->isHidden());
    EXPECT_TRUE(Form->StatusBar1->SimplePanel());
    EXPECT_EQ(Form->StatusBar1->SimpleText(), Pages().SyslogListenState->text());
    Form->PageControl1->setCurrentWidget(Form->TabSheet2);
    Form->PageControl2->setCurrentWidget(Form->TabSheet5);
    Shot(*Form, "SyslogListenFailure");
    // Once it listens the page says nothing more.
    Pages().SetSyslogEndpoint("127.0.0.1", 0);
    Form->StartSyslogServer();
    EXPECT_TRUE(Pages().SyslogListenState->isHidden());
}
