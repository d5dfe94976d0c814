// What the three log pages, the day picker and the per-host log viewer do without a display: their
// statements (every value bound), the day and 24-hour windows, the event page's day offset, and the
// clear and load actions on a grid.
#pragma once

#include "core/SQLiteDb.h"

#include <QString>
#include <cstdint>

class TDataGrid;

// Which log a page or the day picker works on; the numbers are those of CalendarMode.
enum TLogKind : std::uint8_t { lkEvents = 0, lkSyslog = 1, lkProgramLog = 2 };

// Set by the main window before it shows the day picker (GUI thread only).
extern TLogKind CalendarMode;

inline constexpr qint64 SecondsPerDay = 86400;

// A statement and the values bound to its "?" marks.
struct TLogStatement {
    QString SQL;
    TSQLiteValues Values;
};

// The local day holding a stored time: [First, Next), midnight to the next midnight. Stored times
// count local wall-clock seconds, so a day is always 86400 of them.
struct TDayBounds {
    qint64 First = 0;
    qint64 Next = 0;
};
TDayBounds DayBoundsOf(qint64 UnixTime);

// The page-show window (now - 24 h, now], newest first; the current second is included.
TLogStatement Last24HoursStatement(TLogKind Kind, qint64 Now);
// One day [First, Next) of a log, newest first: the day picker's statement.
TLogStatement DayStatement(TLogKind Kind, const TDayBounds& Day);
// Today's rows of a log, midnight included: "Clear current log".
TLogStatement ClearCurrentLogStatement(TLogKind Kind, qint64 Now);
// "Delete from log", "Delete from syslog" or "Delete from program_log".
TLogStatement ClearAllLogsStatement(TLogKind Kind);
// "Show all" of the syslog page.
TLogStatement SyslogShowAllStatement();
// The syslog of one host ("View Syslog"): rows whose IP is exactly Address.
TLogStatement HostSyslogStatement(const QString& Address);
// The events of one host ("View Log"), newest first, and their deletion (the viewer's "Clear").
TLogStatement HostEventsStatement(const QString& HostId);
TLogStatement DeleteHostEventsStatement(const QString& HostId);

// The event page's window, moved by whole days with "<<" and ">>". Offset 0 is the last 24 hours;
// showing the page again shows them without changing the offset.
class TEventLogDays {
public:
    int LogDayOffset = 0;

    // (Now + (LogDayOffset - 1) days, Now + LogDayOffset days].
    TLogStatement Window(qint64 Now) const;
    // Page show: the last 24 hours.
    TLogStatement Shown(qint64 Now) const { return Last24HoursStatement(lkEvents, Now); }
    TLogStatement Back(qint64 Now);
    TLogStatement Forward(qint64 Now);
};

// The syslog and program-log grids hold at most the newest LogPageRows rows of their statement at
// first; each "more" step reloads one with one page more, so a busy day never loads whole.
inline constexpr int LogPageRows = 5000;
inline constexpr int SyslogPageRows = LogPageRows;
// Statement (newest first) cut to its first Rows rows.
TLogStatement NewestRows(const TLogStatement& Statement, int Rows);
// A log grid's last load: its statement, how many of its rows it may hold (0: all) and why it read
// nothing or nothing more (empty when it read every row). GUI thread only.
struct TLogPaging {
    const TDataGrid* Grid = nullptr;
    TLogStatement Statement;
    int Rows = 0;
    QString Error;
};
// The last load of Kind, into whichever grid it went.
TLogPaging& LogPaging(TLogKind Kind);
// The next page of the statement that last filled Grid (Grid reloaded with it); false when Grid
// was not filled by a load of Kind. The load's failure is in LogPaging(Kind).Error.
bool LoadMoreLogRows(TLogKind Kind, TDataGrid& Grid, TSQLiteDatabase& Database = MonitorDatabase);
// True when Grid holds as many rows as its load of Kind allowed, so older rows may be held back.
bool LogRowsHeldBack(TLogKind Kind, const TDataGrid& Grid);

// Runs Statement through the loader of Kind into Grid (LoadEventLogGrid, LoadSyslogGrid or
// LoadProgramLogGrid); a syslog or program-log load takes its first page only. Never raises; gives
// the loader's failure (already in the program log), empty when every row was read.
QString LoadLogGrid(TLogKind Kind, const TLogStatement& Statement, TDataGrid& Grid,
                    TSQLiteDatabase& Database = MonitorDatabase);
// The day picker's "OK": the day holding the date-time Day (a calendar date at midnight) into Grid;
// while another program holds the file the grid is emptied and the day kept for its page to load.
QString ShowLogDay(TLogKind Kind, double Day, TDataGrid& Grid, TSQLiteDatabase& Database = MonitorDatabase);

// True while a log page must wait for the database rather than read it: the start still waits to
// open it (WaitingToOpen), or another program holds the open file so that it cannot even be read
// (asked once, without waiting, so the window never sits in the engine's busy wait).
bool LogDatabaseHeld(bool WaitingToOpen, TSQLiteDatabase& Database = MonitorDatabase);

// Each empties Grid, then runs its delete; false when the statement failed ("Error in <action>:
// <reason>" in the program log).
bool ClearCurrentLog(TLogKind Kind, TDataGrid& Grid, qint64 Now, TSQLiteDatabase& Database = MonitorDatabase);
bool ClearAllLogs(TLogKind Kind, TDataGrid& Grid, TSQLiteDatabase& Database = MonitorDatabase);
// The log viewer's "Clear" for the host it shows (HostId = its Kod_): empties the viewer's grid,
// empties that host's Log cell in HostGrid (when given and the host is there) and deletes its events.
bool ClearHostEvents(const QString& HostId, TDataGrid& LogsGrid, TDataGrid* HostGrid,
                     TSQLiteDatabase& Database = MonitorDatabase);
