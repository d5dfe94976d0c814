// Log grid loaders. Times are stored as Unix seconds of local time; the grids show them as
// date-times. Each loader empties its grid first and keeps what it filled when a step fails; the
// failure is logged and given back for the page.
#include "core/LogGrids.h"

#include "core/ExceptionGuard.h"
#include "core/HostStore.h"
#include "core/SQLiteDb.h"
#include "core/TextConversions.h"
#include "grid/GxGrid.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace {

// ColourEvents passes these values, through EventCodeColor, to SetCellColor.
const int ColorRed = 255;
const int ColorYellow = 65535;
const int ColorLime = 65280;

// Date-time of stored Unix-seconds text; nothing for text that is no whole number.
bool StoredTime(const QString& Text, double& DateTime) {
    bool ok = false;
    // Blanks around the number are ignored. Text such as "12.5" or "" fails and leaves DateTime
    // untouched.
    const qint64 seconds = Text.trimmed().toLongLong(&ok);
    if (ok)
        DateTime = DateTimeFromUnixTime(seconds);
    return ok;
}

QString StoredTimeText(const QString& Text) {
    double dateTime = 0;
    // A value that is not a whole number shows as an empty cell rather than a wrong date.
    return StoredTime(Text, dateTime) ? DateTimeToDisplayText(dateTime) : QString();
}

// Bulk update that always ends, also when a step raises.
class TBulkUpdate {
public:
    // BeginUpdate here and EndUpdate in the destructor pair up even when a load throws between
    // them. Copying is deleted, so one update can never end twice.
    explicit TBulkUpdate(TDataGrid& Grid) : FGrid(Grid) { FGrid.BeginUpdate(); }
    ~TBulkUpdate() { FGrid.EndUpdate(); }
    TBulkUpdate(const TBulkUpdate&) = delete;
    TBulkUpdate& operator=(const TBulkUpdate&) = delete;

private:
    TDataGrid& FGrid;
};

// One host look-up per host and load, not per event: a page of events names few hosts many times.
struct THostName {
    // Found stays false when the host no longer exists, and that result is cached too, so the host
    // is not looked up again.
    bool Found = false;
    QString Name;
    QString Address;
};

class TEventRowFiller {
public:
    // Column indexes are looked up once per load, not once per row.
    TEventRowFiller(TDataGrid& Grid, TSQLiteDatabase& Database)
        : FGrid(Grid), FDatabase(Database), FTime(Grid.ColumnIndex(u"DTime")),
          FHost(Grid.ColumnIndex(u"Host_N")), FAddress(Grid.ColumnIndex(u"IP_add")),
          FStatus(Grid.ColumnIndex(u"L_Status")), FCode(Grid.ColumnIndex(u"Stat_D")),
          FHostId(Grid.ColumnIndex(u"ID_h_d")) {}

    void Fill(int Row, const TSQLiteTable& Events) {
        // The event fields are read by position: 1 is the stored time, 2 the status text, 3 the
        // code and 4 the host id.
        const QString hostId = Events.FieldTextOrEmpty(4);
        double dateTime = 0;
        // A time that is not a whole number leaves the DTime cell empty.
        if (StoredTime(Events.FieldTextOrEmpty(1), dateTime))
            FGrid.Cell(FTime, Row).SetAsDateTime(dateTime);
        const THostName& host = Host(hostId);
        // An unknown host leaves its name and address empty, but the host id is still written.
        if (host.Found) {
            FGrid.Cell(FHost, Row).SetAsString(host.Name);
            FGrid.Cell(FAddress, Row).SetAsString(host.Address);
        }
        FGrid.Cell(FStatus, Row).SetAsString(Events.FieldTextOrEmpty(2));
        FGrid.Cell(FCode, Row).SetAsString(Events.FieldTextOrEmpty(3));
        FGrid.Cell(FHostId, Row).SetAsString(hostId);
    }

private:
    const THostName& Host(const QString& HostId) {
        // Fill uses the returned reference before the next insert, which could move the hash's
        // entries.
        const auto known = FHosts.constFind(HostId);
        if (known != FHosts.constEnd())
            return *known;
        THostName name;
        const auto host = THostStore(FDatabase).SelectHost(HostId);
        // Fields 1 and 4 of the host row give the name and the address.
        if (host->RowCount() > 0)
            name = {true, host->FieldTextOrEmpty(1), host->FieldTextOrEmpty(4)};
        return *FHosts.insert(HostId, name);
    }

    TDataGrid& FGrid;
    TSQLiteDatabase& FDatabase;
    const int FTime, FHost, FAddress, FStatus, FCode, FHostId;
    QHash<QString, THostName> FHosts;
};

void ColourEvents(TDataGrid& Grid) {
    const int status = Grid.ColumnIndex(u"L_Status");
    const int code = Grid.ColumnIndex(u"Stat_D");
    for (int row = 0; row < Grid.RowCount(); ++row) {
        TCell& cell = Grid.GetCellObject(status, row);
        const int color = EventCodeColor(Grid.CellText(code, row));
        // The colour is set only when it differs, so unchanged cells are not touched.
        if (cell.Color() != color)
            cell.SetCellColor(color);
    }
}

template <class TFill>
void LoadRows(const QString& SQL, const TSQLiteValues& Values, TDataGrid& Grid, TSQLiteDatabase& Database,
              TFill&& Fill) {
    TBulkUpdate update(Grid);
    // The rows are cleared inside the bulk update, and rows added before a failure stay in the
    // grid.
    Grid.ClearRows();
    const auto rows = Database.OpenResultTable(SQL, Values);
    // The loop runs RowCount times and moves the result to the next row after each one.
    for (int i = 0; i < rows->RowCount(); ++i, rows->NextRow())
        Fill(Grid.AddRow(), *rows);
}

// Runs one loader's read; a failure is written as "Error in <Where>: <what>" and its words returned.
template <class TWork> QString ReadLog(const char* Where, TWork&& Work) {
    // Only std::exception is caught; its what() text, converted from UTF-8, is returned. An empty
    // return means the work succeeded.
    try {
        Work();
        return {};
    } catch (const std::exception& e) {
        ReportCurrentException(Where);
        return QString::fromUtf8(e.what());
    }
}

} // namespace

int EventCodeColor(const QString& Code) {
    // A 'D' anywhere is tested before the exact "LP" test: "LP" gives yellow, "LPD" red, and "" or
    // any other code lime.
    if (Code.contains(QLatin1Char('D')))
        return ColorRed;
    if (Code == QLatin1String("LP"))
        return ColorYellow;
    return ColorLime;
}

void CreateEventLogGridColumns(TDataGrid& Grid) {
    // The column order fixes the indexes: columns 0-4 are the counter, DTime, Host_N, IP_add and
    // L_Status, the five that EventLogClipboardText copies.
    Grid.AddColumn<TGxIncrementColumn>(QStringLiteral("GxIncrementColumn1"));
    Grid.AddColumn<TGxDateColumn>(QStringLiteral("DTime"));
    for (const char* name : {"Host_N", "IP_add", "L_Status", "Stat_D", "ID_h_d"})
        Grid.AddColumn<TGxTextColumn>(QLatin1String(name));
}

void CreateProgramLogGridColumns(TDataGrid& Grid) {
    Grid.AddColumn<TGxIncrementColumn>(QStringLiteral("GxIncrementColumn2"));
    Grid.AddColumn<TGxTextColumn>(QStringLiteral("Date_time_PL"));
    Grid.AddColumn<TGxTextColumn>(QStringLiteral("Event"));
}

void CreateSyslogGridColumns(TDataGrid& Grid) {
    // This order puts Host_IP at index 3, the only column KeepSyslogSender accepts.
    Grid.AddColumn<TGxIncrementColumn>(QStringLiteral("Num"));
    for (const char* name : {"Data_Time", "Desc_", "Host_IP"})
        Grid.AddColumn<TGxTextColumn>(QLatin1String(name));
}

QString LoadEventLogGrid(const QString& SQL, TDataGrid& Grid, const TSQLiteValues& Values,
                         TSQLiteDatabase& Database) {
    // The rows filled so far stay, coloured like the rest.
    const QString error = ReadLog("LoadEventLogGrid", [&] {
        TEventRowFiller filler(Grid, Database);
        LoadRows(SQL, Values, Grid, Database,
                 [&](int Row, const TSQLiteTable& Events) { filler.Fill(Row, Events); });
    });
    // The read's error takes precedence; the colouring's error is returned only when the read
    // succeeded.
    const QString colouring = ReadLog("LoadEventLogGrid", [&] { ColourEvents(Grid); });
    return error.isEmpty() ? colouring : error;
}

QString LoadProgramLogGrid(const QString& SQL, TDataGrid& Grid, const TSQLiteValues& Values,
                           TSQLiteDatabase& Database) {
    return ReadLog("LoadProgramLogGrid", [&] {
        LoadRows(SQL, Values, Grid, Database, [&](int Row, const TSQLiteTable& Lines) {
            Grid.Cell(u"Date_time_PL", Row).SetAsString(StoredTimeText(Lines.FieldTextOrEmpty(1)));
            Grid.Cell(u"Event", Row).SetAsString(Lines.FieldTextOrEmpty(2));
        });
    });
}

QString LoadSyslogGrid(const QString& SQL, TDataGrid& Grid, const TSQLiteValues& Values,
                       TSQLiteDatabase& Database) {
    return ReadLog("LoadSyslogGrid", [&] {
        LoadRows(SQL, Values, Grid, Database, [&](int Row, const TSQLiteTable& Messages) {
            Grid.Cell(u"Data_Time", Row).SetAsString(StoredTimeText(Messages.FieldTextOrEmpty(1)));
            Grid.Cell(u"Desc_", Row).SetAsString(Messages.FieldTextOrEmpty(2));
            Grid.Cell(u"Host_IP", Row).SetAsString(Messages.FieldTextOrEmpty(3));
        });
    });
}

bool LogRowAlternates(int Row, bool Selected) {
    // Even rows that are not selected alternate: rows 0, 2 and 4 do, row 1 does not.
    return !Selected && Row % 2 == 0;
}

QString EventLogClipboardText(const TDataGrid& Grid) {
    // The list starts with an empty entry, so the text begins with a line break before the first
    // row.
    QStringList lines{QString()};
    // At most the first five columns are copied, with each row's cells joined by ", ". A grid with
    // fewer columns copies them all.
    const int columns = std::min(5, Grid.Columns().ColumnCount());
    for (int row = 0; row < Grid.RowCount(); ++row) {
        QStringList cells;
        for (int col = 0; col < columns; ++col)
            cells << Grid.CellText(col, row);
        lines << cells.join(QStringLiteral(", "));
    }
    return lines.join(QLatin1Char('\n'));
}

bool KeepSyslogSender(TDataGrid& Grid, int Col, int Row) {
    const int sender = Grid.ColumnIndex(u"Host_IP");
    // Only a valid row of the Host_IP column is acted on, and only when that column sits at index
    // 3. In every other case nothing changes and false is returned.
    if (Col != 3 || sender != Col || Row < 0 || Row >= Grid.RowCount())
        return false;
    const QString kept = Grid.CellText(sender, Row);
    TBulkUpdate update(Grid);
    // Rows are deleted from the end so that the rows not yet visited keep their indexes. The
    // clicked row always stays, since its sender matches itself.
    for (int row = Grid.RowCount() - 1; row >= 0; --row)
        if (Grid.CellText(sender, row) != kept)
            Grid.DeleteRow(row);
    return true;
}
