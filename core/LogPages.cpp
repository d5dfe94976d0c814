// Log page statements keep the system's tables, conditions and order; the times are bound values,
// and a day is [midnight, next midnight) so an entry stamped at midnight belongs to exactly one day.
#include "core/LogPages.h"

#include "core/ExceptionGuard.h"
#include "core/LogGrids.h"
#include "core/TextConversions.h"
#include "grid/GxGrid.h"

#include <cmath>

TLogKind CalendarMode = lkEvents;

namespace {

// The table name as each page's selects write it.
QString SelectTable(TLogKind Kind) {
    // Every kind other than the syslog and the program log, lkEvents included, selects from "log".
    switch (Kind) {
    case lkSyslog:
        return QStringLiteral("syslog");
    case lkProgramLog:
        return QStringLiteral("Program_log");
    default:
        return QStringLiteral("log");
    }
}

// ... and as its deletes write it.
QString DeleteTable(TLogKind Kind) {
    // Only the program log's name differs between the selects ("Program_log") and the deletes
    // ("program_log"). SQLite table names ignore case, so both name one table.
    return Kind == lkProgramLog ? QStringLiteral("program_log") : SelectTable(Kind);
}

QString TimeText(qint64 UnixTime) {
    return Int64ToText(UnixTime);
}

// Only ESQLiteException is caught and reported under Where; any other exception passes to the
// caller. The result is true only when the statement ran.
bool Run(const char* Where, const TLogStatement& Statement, TSQLiteDatabase& Database) {
    try {
        Database.ExecuteStatement(Statement.SQL, Statement.Values);
        return true;
    } catch (const ESQLiteException&) {
        ReportCurrentException(Where);
        return false;
    }
}

} // namespace

// C++ % truncates toward zero, so a time before 1970 gives a negative remainder; adding a day
// brings it into [0, 86400). For example, -1 gives -1 + 86400 = 86399, so the day is [-86400, 0),
// and 90000 gives 3600, so the day is [86400, 172800).
TDayBounds DayBoundsOf(qint64 UnixTime) {
    qint64 intoDay = UnixTime % SecondsPerDay;
    if (intoDay < 0)
        intoDay += SecondsPerDay;
    const qint64 first = UnixTime - intoDay;
    return {first, first + SecondsPerDay};
}

// The values follow the order of the marks. For example, Now 100000 binds 13600 and 100000, so a
// row stamped exactly 24 hours ago is left out and one stamped at Now is kept.
TLogStatement Last24HoursStatement(TLogKind Kind, qint64 Now) {
    return {QStringLiteral("select * from %1 where Date_time > ? and Date_time <= ? order by ID DESC")
                .arg(SelectTable(Kind)),
            {TimeText(Now - SecondsPerDay), TimeText(Now)}};
}

TLogStatement DayStatement(TLogKind Kind, const TDayBounds& Day) {
    // The upper bound's mark comes first, so Next is bound before First; bound the other way round
    // the condition matches nothing.
    return {QStringLiteral("select * from %1 where Date_time < ? and Date_time >= ? order by ID DESC")
                .arg(SelectTable(Kind)),
            {TimeText(Day.Next), TimeText(Day.First)}};
}

TLogStatement ClearCurrentLogStatement(TLogKind Kind, qint64 Now) {
    // This is the calendar day holding Now, not the last 24 hours. Now 90000 deletes [86400,
    // 172800), which includes rows stamped later than Now.
    const TDayBounds today = DayBoundsOf(Now);
    return {QStringLiteral("Delete from %1 where Date_time >= ? and Date_time < ?").arg(DeleteTable(Kind)),
            {TimeText(today.First), TimeText(today.Next)}};
}

TLogStatement ClearAllLogsStatement(TLogKind Kind) {
    return {QStringLiteral("Delete from %1").arg(DeleteTable(Kind)), {}};
}

TLogStatement SyslogShowAllStatement() {
    return {QStringLiteral("select * from syslog order by ID DESC"), {}};
}

TLogStatement HostSyslogStatement(const QString& Address) {
    return {QStringLiteral("select * from syslog where IP = ? order by ID DESC"), {Address}};
}

TLogStatement HostEventsStatement(const QString& HostId) {
    return {QStringLiteral("select * from log where ID_h_D = ? order by ID desc"), {HostId}};
}

TLogStatement DeleteHostEventsStatement(const QString& HostId) {
    return {QStringLiteral("Delete from log where ID_H_D=?"), {HostId}};
}

TLogStatement TEventLogDays::Window(qint64 Now) const {
    // For example, offset -2 with Now 300000 gives upper 127200 and the window (40800, 127200]; a
    // positive offset moves the window past Now.
    const qint64 upper = Now + qint64(LogDayOffset) * SecondsPerDay;
    return {QStringLiteral("select * from log where Date_time <= ? and Date_time > ? order by ID DESC"),
            {TimeText(upper), TimeText(upper - SecondsPerDay)}};
}

TLogStatement TEventLogDays::Back(qint64 Now) {
    // The offset changes before the window is built, so the first "<<" from offset 0 already shows
    // the day before the last 24 hours.
    --LogDayOffset;
    return Window(Now);
}

TLogStatement TEventLogDays::Forward(qint64 Now) {
    ++LogDayOffset;
    return Window(Now);
}

// The limit is appended at the end with its value last, matching its mark. Statement must not
// already end in a limit, and its order decides which rows count as newest.
TLogStatement NewestRows(const TLogStatement& Statement, int Rows) {
    TLogStatement cut = Statement;
    cut.SQL += QStringLiteral(" limit ?");
    cut.Values << Rows;
    return cut;
}

TLogPaging& LogPaging(TLogKind Kind) {
    // There is one record per kind for the whole run; lkEvents and any other value share Events.
    static TLogPaging Events;
    static TLogPaging Syslog;
    static TLogPaging ProgramLog;
    switch (Kind) {
    case lkSyslog:
        return Syslog;
    case lkProgramLog:
        return ProgramLog;
    default:
        return Events;
    }
}

namespace {

// Grid filled with the newest Rows rows of the paged statement of Kind.
QString LoadPage(TLogKind Kind, TDataGrid& Grid, TSQLiteDatabase& Database) {
    TLogPaging& paging = LogPaging(Kind);
    // Rows 0 means no limit, so an event load reads its whole statement.
    const TLogStatement page = paging.Rows > 0 ? NewestRows(paging.Statement, paging.Rows) : paging.Statement;
    if (Kind == lkSyslog)
        paging.Error = LoadSyslogGrid(page.SQL, Grid, page.Values, Database);
    else if (Kind == lkProgramLog)
        paging.Error = LoadProgramLogGrid(page.SQL, Grid, page.Values, Database);
    else
        paging.Error = LoadEventLogGrid(page.SQL, Grid, page.Values, Database);
    return paging.Error;
}

} // namespace

bool LoadMoreLogRows(TLogKind Kind, TDataGrid& Grid, TSQLiteDatabase& Database) {
    TLogPaging& paging = LogPaging(Kind);
    if (paging.Grid != &Grid || Kind == lkEvents)
        return false;
    // Each step reloads from the first row with a larger limit (5000, 10000, ...) rather than
    // appending to the grid.
    paging.Rows += LogPageRows;
    LoadPage(Kind, Grid, Database);
    return true;
}

bool LogRowsHeldBack(TLogKind Kind, const TDataGrid& Grid) {
    const TLogPaging& paging = LogPaging(Kind);
    // A grid holding fewer rows than its limit got every row; an equal count may also mean the
    // statement had exactly Rows rows.
    return paging.Grid == &Grid && Grid.RowCount() >= paging.Rows;
}

QString LoadLogGrid(TLogKind Kind, const TLogStatement& Statement, TDataGrid& Grid,
                    TSQLiteDatabase& Database) {
    // The record of Kind is replaced, so an earlier grid of the same kind no longer gets "more"
    // steps.
    LogPaging(Kind) = {&Grid, Statement, Kind == lkEvents ? 0 : LogPageRows, QString()};
    return LoadPage(Kind, Grid, Database);
}

QString ShowLogDay(TLogKind Kind, double Day, TDataGrid& Grid, TSQLiteDatabase& Database) {
    // std::floor drops any time-of-day fraction of Day, so the date's midnight is converted and
    // DayBoundsOf gives that whole day.
    const TLogStatement day = DayStatement(Kind, DayBoundsOf(UnixTimeFromDateTime(std::floor(Day))));
    // WaitingToOpen is false here, so only an open file held by another program stops the read.
    if (!LogDatabaseHeld(false, Database))
        return LoadLogGrid(Kind, day, Grid, Database);
    // Reading now would wait in the engine's busy wait on the window's thread: the page is told, as
    // by a read that met the lock, and loads the day once the file is back.
    Grid.ClearRows();
    // The record is set as LoadLogGrid would set it, with the lock text as its error, so a later
    // LoadMoreLogRows reloads this day's statement.
    LogPaging(Kind) = {&Grid, day, Kind == lkEvents ? 0 : LogPageRows, QStringLiteral("database is locked")};
    return LogPaging(Kind).Error;
}

bool ClearCurrentLog(TLogKind Kind, TDataGrid& Grid, qint64 Now, TSQLiteDatabase& Database) {
    // The grid is emptied before the delete runs, so it stays empty even when the delete fails.
    Grid.ClearRows();
    return Run("ClearCurrentLog", ClearCurrentLogStatement(Kind, Now), Database);
}

bool ClearAllLogs(TLogKind Kind, TDataGrid& Grid, TSQLiteDatabase& Database) {
    Grid.ClearRows();
    return Run("ClearAllLogs", ClearAllLogsStatement(Kind), Database);
}

bool ClearHostEvents(const QString& HostId, TDataGrid& LogsGrid, TDataGrid* HostGrid,
                     TSQLiteDatabase& Database) {
    LogsGrid.ClearRows();
    const int idColumn = HostGrid ? HostGrid->ColumnIndex(u"Kod_") : -1;
    const int logColumn = HostGrid ? HostGrid->ColumnIndex(u"Log") : -1;
    // The Log cell is touched only when HostGrid is given and both columns are found.
    if (idColumn >= 0 && logColumn >= 0) {
        for (int row = 0; row < HostGrid->RowCount(); ++row) {
            // Only the first row whose Kod_ matches is emptied.
            if (HostGrid->CellText(idColumn, row) == HostId) {
                HostGrid->SetCellText(logColumn, row, QString());
                break;
            }
        }
    }
    // The delete runs even when HostGrid is null or the host is not in it.
    return Run("ClearHostEvents", DeleteHostEventsStatement(HostId), Database);
}

bool LogDatabaseHeld(bool WaitingToOpen, TSQLiteDatabase& Database) {
    // A true WaitingToOpen returns before the database is asked; a closed database never counts as
    // held.
    return WaitingToOpen || (Database.IsOpen() && DatabaseFileHeld(Database.FileName()));
}
