// Log grid loaders: the event log with host look-up and colours (also for a deleted host), the
// program log and the syslog, empty results and failing statements.
#include "core/DatabaseSchema.h"
#include "core/LogGrids.h"
#include "core/ProgramLog.h"
#include "core/SQLiteDb.h"
#include "core/TextConversions.h"
#include "grid/GxGrid.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Turns the temp directory's std::string paths into the QString that TSQLiteDatabase::Open takes.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Each test gets a new database file in its own temp directory, with all tables created and two
// hosts inserted. In a new table the inserts get host IDs 1 and 2, and the event rows below refer
// to those IDs.
class LogGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        Db.Open(Q(Dir.file("dbm.db")));
        CreateMissingTables(Db);
        // The first host name holds Cyrillic letters and embedded double quotes, passed as bound
        // parameters. The look-up checks then prove that such text reaches the grid unchanged.
        Db.ExecuteStatement("insert into hosts (host, IP) values (?, ?)",
                            {QString::fromUtf8("Шлюз \"A\""), "127.0.0.1"});
        Db.ExecuteStatement("insert into hosts (host, IP) values ('second', '127.0.0.2')");
    }
    // Time is stored as its decimal text. Host goes into ID_h_d and is not checked against the
    // hosts table, so a host ID with no row can be written, as the first test does with 77.
    void AddEvent(qint64 Time, const QString& Text, const QString& Code, int Host) {
        Db.ExecuteStatement("insert into log (Date_time,L_Status,Stat_D,ID_h_d)values(?, ?, ?, ?)",
                            {QString::number(Time), Text, Code, Host});
    }
    // Reads a cell by column name as text. That lets number and ID columns be compared as strings,
    // e.g. "1" and "77".
    QString Text(TDataGrid& Grid, const char* Column, int Row) {
        return Grid.Cell(QLatin1String(Column), Row).GetAsString();
    }
    zt::test::TempDir Dir;
    TSQLiteDatabase Db;
};

} // namespace

TEST_F(LogGridTest, EventLogLooksUpHostsAndColoursByCode) {
    // The five events fall at base+1 to base+5, inside the open range (base, base+10). Because the
    // query orders by ID DESC, grid row 0 is the last insert (LU) and row 4 is the first (ID).
    const qint64 base = 1700000000;
    AddEvent(base + 1, "down", "ID", 1);
    AddEvent(base + 2, "snmp down", "SD", 2);
    AddEvent(base + 3, "gone host", "SU", 77); // the host was deleted since
    AddEvent(base + 4, "latency", "LP", 1);
    AddEvent(base + 5, "latency ok", "LU", 2);
    TDataGrid grid;
    CreateEventLogGridColumns(grid);
    LoadEventLogGrid("select * from log where Date_time > ? and Date_time < ? order by ID DESC", grid,
                     {QString::number(base), QString::number(base + 10)}, Db);
    ASSERT_EQ(grid.RowCount(), 5);
    const char* codes[] = {"LU", "LP", "SU", "SD", "ID"};
    // The expected colours follow the rows' codes: LU and SU share one value, LP has its own, and
    // SD and ID share another.
    const int colors[] = {65280, 65535, 65280, 255, 255};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(Text(grid, "Stat_D", row), codes[row]);
        EXPECT_EQ(grid.Cell(u"L_Status", row).Color(), colors[row]) << row;
        // The increment column counts rows from 1 in grid order, whatever the log row IDs are.
        EXPECT_EQ(grid.Cell(u"GxIncrementColumn1", row).GetAsInteger(), row + 1);
    }
    // Row 1 is the "latency" event on host 1, so its name and IP come from the hosts row with ID
    // 1.
    EXPECT_EQ(Text(grid, "Host_N", 1), QString::fromUtf8("Шлюз \"A\""));
    EXPECT_EQ(Text(grid, "IP_add", 1), "127.0.0.1");
    EXPECT_EQ(Text(grid, "L_Status", 1), "latency");
    EXPECT_EQ(Text(grid, "ID_h_d", 1), "1");
    // DTime holds Date_time, read as Unix seconds, converted to a date-time value (base+4 for row
    // 1).
    EXPECT_DOUBLE_EQ(grid.Cell(u"DTime", 1).GetAsDateTime(), DateTimeFromUnixTime(base + 4));
    // Row 2 points at host 77, which has no hosts row. The row is still loaded, with empty host
    // name and IP and its raw host ID kept.
    EXPECT_EQ(Text(grid, "Host_N", 2), "");
    EXPECT_EQ(Text(grid, "IP_add", 2), "");
    EXPECT_EQ(Text(grid, "L_Status", 2), "gone host");
    EXPECT_EQ(Text(grid, "ID_h_d", 2), "77");
    EXPECT_EQ(Text(grid, "Host_N", 4), QString::fromUtf8("Шлюз \"A\""));
    // EventCodeColor gives the same values the loader put on the L_Status cells.
    EXPECT_EQ(EventCodeColor("SU"), 65280);
    EXPECT_EQ(EventCodeColor("SD"), 255);
    EXPECT_EQ(EventCodeColor("LU"), 65280);
}

TEST_F(LogGridTest, EmptyResultsAndFailuresLeaveTheGridEmpty) {
    AddEvent(1, "old", "ID", 1);
    TDataGrid grid;
    CreateEventLogGridColumns(grid);
    LoadEventLogGrid("select * from log", grid, {}, Db);
    EXPECT_EQ(grid.RowCount(), 1);
    // The only event has Date_time 1, so "> 5" matches nothing. The grid goes from one row to
    // none, which shows a load replaces the rows instead of appending.
    LoadEventLogGrid("select * from log where Date_time > ?", grid, {"5"}, Db);
    EXPECT_EQ(grid.RowCount(), 0);
    LoadEventLogGrid("select * from log", grid, {}, Db);
    // The grid was just refilled, and a statement on a missing table still leaves it with zero
    // rows.
    LoadEventLogGrid("select * from no_such_table", grid, {}, Db);
    EXPECT_EQ(grid.RowCount(), 0);
    // UpdateCount is back at 0 after the failing load as well, so the failure path leaves no
    // update count raised.
    EXPECT_EQ(grid.UpdateCount(), 0);
    // This database was never opened; the program-log loader must still end with an empty grid.
    TSQLiteDatabase closed;
    TDataGrid programLog;
    CreateProgramLogGridColumns(programLog);
    LoadProgramLogGrid("select * from program_log", programLog, {}, closed);
    EXPECT_EQ(programLog.RowCount(), 0);
    EXPECT_EQ(programLog.UpdateCount(), 0);
}

TEST_F(LogGridTest, AFailedReadIsLoggedAndGivenBackNeverAnEmptyPage) {
    TDataGrid grid;
    CreateSyslogGridColumns(grid);
    // Captures stderr while the load fails, so the logged error line can be matched.
    zt::test::StderrCapture err;
    // LoadSyslogGrid returns the database error text on failure and an empty QString on success
    // (checked below).
    const QString error = LoadSyslogGrid("select * from no_such_table", grid, {}, Db);
    EXPECT_TRUE(error.contains("no such table: no_such_table")) << error.toStdString();
    // The stderr line is exactly the prefix, the returned error and a newline.
    EXPECT_NE(err.Take().find("Error in LoadSyslogGrid: " + error.toStdString() + "\n"), std::string::npos);
    EXPECT_EQ(LoadSyslogGrid("select * from syslog", grid, {}, Db), QString());
}

TEST_F(LogGridTest, ProgramLogShowsDisplayTimesAndAnyText) {
    const QString texts[] = {QString::fromUtf8("He said \"hi\""), QString::fromUtf8("Почта отправлена")};
    for (const QString& text : texts)
        AddProgramLog(Db, text);
    // A row whose Date_time is not a number is still loaded, as the third row; only its numbering
    // is checked.
    Db.ExecuteStatement("insert into program_log (Date_time, Status) values ('not a time', 'odd')");
    TDataGrid grid;
    CreateProgramLogGridColumns(grid);
    // The table name differs in case from the schema's program_log, which SQLite accepts because
    // table names are case-insensitive.
    LoadProgramLogGrid("select * from Program_log where Date_time > ? order by ID", grid, {"0"}, Db);
    ASSERT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(Text(grid, "Event", 0), texts[0]);
    EXPECT_EQ(Text(grid, "Event", 1), texts[1]);
    // The stamp is display text. It must parse back into a time within 5 s of now, the time
    // AddProgramLog wrote it.
    const QString stamp = Text(grid, "Date_time_PL", 0);
    ASSERT_TRUE(DisplayTextToDateTime(stamp).has_value()) << stamp.toStdString();
    EXPECT_NEAR(double(UnixTimeFromDateTime(*DisplayTextToDateTime(stamp))), double(CurrentLocalUnixTime()),
                5.0);
    EXPECT_EQ(grid.Cell(u"GxIncrementColumn2", 2).GetAsInteger(), 3);
}

TEST_F(LogGridTest, SyslogRowsKeepMessageAndSender) {
    // The second row's IP field holds the text "IP". Filtering with a bound "IP" then returns one
    // row, not both, which shows the parameter is compared as a value and not read as the column
    // name.
    Db.ExecuteStatement("insert into syslog (Date_time,Status,IP)values(?, ?, ?)",
                        {"1700000000", QString::fromUtf8("<14>Ошибка \"диска\""), "router"});
    Db.ExecuteStatement("insert into syslog (Date_time,Status,IP)values(?, ?, ?)",
                        {"1700000060", "hello world", "IP"});
    TDataGrid grid;
    CreateSyslogGridColumns(grid);
    LoadSyslogGrid("select * from syslog where IP = ? order by ID DESC", grid, {"IP"}, Db);
    ASSERT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(Text(grid, "Desc_", 0), "hello world");
    // With no filter both rows come back newest first, so row 1 is the earlier message from
    // "router".
    LoadSyslogGrid("select * from syslog order by ID DESC", grid, {}, Db);
    ASSERT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(Text(grid, "Desc_", 1), QString::fromUtf8("<14>Ошибка \"диска\""));
    EXPECT_EQ(Text(grid, "Host_IP", 1), "router");
    EXPECT_EQ(Text(grid, "Data_Time", 1), DateTimeToDisplayText(DateTimeFromUnixTime(1700000000)));
    // Num is this grid's row counter, 2 for the second row.
    EXPECT_EQ(grid.Cell(u"Num", 1).GetAsInteger(), 2);
}
