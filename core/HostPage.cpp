// The host page's table work; see HostPage.h.
#include "core/HostPage.h"

#include "core/DatabaseLoader.h"
#include "core/HostGridColumns.h"
#include "core/HostStore.h"
#include "core/LangTexts.h"
#include "core/SQLiteDb.h"
#include "core/TextConversions.h"
#include "grid/GxGrid.h"
#include "grid/GxTypes.h"

#include <QList>

// Filters, renumbers, deletes, enables and regroups hosts on the host grid, keeping its rows and
// the host store in step, and writes and reads the group tree's text. Every filter goes through
// ApplyRows, which sets only the rows' visible flags and then renumbers the shown rows, so a
// filter always ends with numbers 1..n over what is visible. Store writes run through
// RunDatabaseStep; deletes, enabled flips and group moves change the grid only when that step
// returns true. HostView holds which group the page shows, set from the database load result.
THostViewState HostView;

// With no groups all hosts are shown and the current group text is empty; otherwise the first
// group becomes the current one.
void SetHostViewFromLoad(const TDatabaseLoadResult& Result) {
    HostView.ShowAllHosts = !Result.HasGroups;
    HostView.SelectedGroup = Result.SelectedGroup;
    HostView.CurrentGroupText = Result.HasGroups ? Result.FirstGroup : QString();
}

// Lowers only ASCII A–Z and Cyrillic U+0410–U+042F by adding 0x20 (U+0410 becomes U+0430); any
// other capital, such as U+0401, is left as it is.
QString LowerCaseCyr(const QString& Text) {
    QString result = Text;
    for (QChar& c : result) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'\u0410' && u <= u'\u042F')) {
            c = QChar(char16_t(u + 0x20));
        }
    }
    return result;
}

namespace {

// Raises only a–z and leaves every other character unchanged.
QString UpperAscii(const QString& Text) {
    QString result = Text;
    for (QChar& c : result) {
        if (c.unicode() >= u'a' && c.unicode() <= u'z') {
            c = QChar(char16_t(c.unicode() - 0x20));
        }
    }
    return result;
}

// A negative index means the grid has no such column; RenumberShownRows returns early on it.
int Column(const TDataGrid& Grid, const char* Name) {
    return Grid.ColumnIndex(QLatin1StringView(Name));
}

// Sets each row's flag from Shown (nullopt keeps the flag), then renumbers.
template <class TShown> void ApplyRows(TDataGrid& Grid, TShown&& Shown) {
    Grid.BeginUpdate();
    for (int row = 0; row < Grid.RowCount(); ++row) {
        // Only a flag that really changes is set.
        const std::optional<bool> shown = Shown(row);
        if (shown && Grid.GetRowVisible(row) != *shown) {
            Grid.SetRowVisible(row, *shown);
        }
    }
    Grid.EndUpdate();
    // Runs after EndUpdate so the numbers follow the new visible set; it opens an update of its
    // own.
    RenumberShownRows(Grid);
}

} // namespace

// Numbers visible rows 1, 2, 3 in grid order; hidden rows keep their old number. Rows visible,
// hidden, visible get 1, unchanged, 2. Does nothing when the grid has no number column.
void RenumberShownRows(TDataGrid& Grid) {
    const int number = Column(Grid, HostColumn::Number_);
    if (number < 0) {
        return;
    }
    Grid.BeginUpdate();
    int next = 0;
    for (int row = 0; row < Grid.RowCount(); ++row) {
        if (Grid.GetRowVisible(row)) {
            Grid.GetCellObject(number, row).SetAsInteger(++next);
        }
    }
    Grid.EndUpdate();
}

namespace {

// A row is shown when Filter is empty or Fold of its cell in column Filtered contains it; rows of
// other groups keep their flag unless ShowAll.
template <class TFold>
void ApplyContainsFilter(TDataGrid& Grid, int Filtered, const QString& Filter, bool ShowAll,
                         const QString& CurrentGroup, TFold&& Fold) {
    const int group = Column(Grid, HostColumn::N_group);
    // The filter is folded once, each cell per row: filter "Srv" with LowerCaseCyr becomes "srv"
    // and matches a cell "MainSRV".
    const QString filter = Fold(Filter);
    ApplyRows(Grid, [&](int Row) -> std::optional<bool> {
        if (!ShowAll && Grid.CellText(group, Row) != CurrentGroup) {
            return std::nullopt;
        }
        return filter.isEmpty() || Fold(Grid.CellText(Filtered, Row)).contains(filter);
    });
}

} // namespace

void ApplyTextFilter(TDataGrid& Grid, const QString& ColumnName, const QString& Filter, bool ShowAll,
                     const QString& CurrentGroup) {
    // The column is found by its name; the match ignores case for ASCII and basic Cyrillic
    // letters.
    ApplyContainsFilter(Grid, Grid.ColumnIndex(ColumnName), Filter, ShowAll, CurrentGroup, LowerCaseCyr);
}

void ApplyIpFilter(TDataGrid& Grid, const QString& Filter, bool ShowAll, const QString& CurrentGroup) {
    // The IP column's text and the filter are both raised to ASCII upper case before the contains
    // test.
    ApplyContainsFilter(Grid, Column(Grid, HostColumn::IP), Filter, ShowAll, CurrentGroup, UpperAscii);
}

void ApplyHostTypeFilter(TDataGrid& Grid, int Index, const QString& ComboText) {
    const int type = Column(Grid, "HType");
    // The last item is the filter word of the language.
    const bool all = ComboText == LangText(283);
    ApplyRows(Grid, [&](int Row) -> std::optional<bool> {
        // Ignores the group and ShowAll: every row's flag is set. The HType cell is read as an
        // integer, so Index 2 shows rows whose HType reads "2".
        return all || TextToInt64(Grid.CellText(type, Row)) == Index;
    });
}

void ApplyStatusFilter(TDataGrid& Grid, const QString& ComboText, bool ShowAll, const QString& CurrentGroup,
                       const TStatusFilterWords& Words) {
    const int status = Column(Grid, HostColumn::Status);
    const int group = Column(Grid, HostColumn::N_group);
    ApplyRows(Grid, [&](int Row) -> std::optional<bool> {
        const QString text = Grid.CellText(status, Row);
        std::optional<bool> shown;
        // A row of the current group (or any row under ShowAll) is shown only when its status
        // equals the combo text; other rows keep their flag.
        if (ShowAll || Grid.CellText(group, Row) == CurrentGroup) {
            shown = text == ComboText;
        }
        // The All and NotUp words override the group test and set every row, other groups
        // included. NotUp shows any status that differs from the Ok word, empty ones too.
        if (ComboText == Words.All) {
            shown = true;
        } else if (ComboText == Words.NotUp) {
            shown = text != Words.Ok;
        }
        return shown;
    });
}

// Rows come back in ascending order, which DeleteHostRows relies on when it walks them backwards.
std::vector<int> RowsToDelete(const TDataGrid& Grid, bool SelectedOnly) {
    std::vector<int> rows;
    for (int row = 0; row < Grid.RowCount(); ++row) {
        if (Grid.GetRowVisible(row) && (!SelectedOnly || Grid.GetRowSelected(row))) {
            rows.push_back(row);
        }
    }
    return rows;
}

std::vector<int> RowsOfGroup(const TDataGrid& Grid, const QString& Group) {
    const int group = Column(Grid, HostColumn::N_group);
    std::vector<int> rows;
    for (int row = 0; row < Grid.RowCount(); ++row) {
        if (Grid.CellText(group, row) == Group) {
            rows.push_back(row);
        }
    }
    return rows;
}

// SQLite's negative form: 128 MiB.
constexpr qint64 BatchPageCacheKiB = -131072;

int DeleteHostRows(TDataGrid& Grid, THostStore& Store, const std::vector<int>& Rows,
                   const std::function<void()>& Step) {
    const int kod = Column(Grid, HostColumn::Kod_);
    int deleted = 0;
    // Many hosts' sample rows lie all over Ping_data and log: a larger page cache for the batch
    // halves its time; the usual size comes back after it.
    qint64 usualCache = 0;
    // bigCache is true only when the usual size was read and the new one set, so the restore below
    // runs only then. A single row keeps the usual cache.
    const bool bigCache = Rows.size() > 1 && RunDatabaseStep("Page cache", [&] {
                              usualCache = Store.PageCacheKiB();
                              Store.SetPageCacheKiB(BatchPageCacheKiB);
                          });
    Grid.BeginUpdate();
    // From the last row down, so the indexes still to come stay valid.
    for (auto it = Rows.rbegin(); it != Rows.rend(); ++it) {
        const int row = *it;
        if (Step) {
            // Step runs once per requested row, even for an index that is skipped, so a progress
            // count still reaches the total.
            Step();
        }
        if (row < 0 || row >= Grid.RowCount()) {
            continue;
        }
        const QString id = Grid.CellText(kod, row);
        // The grid row goes only when the store's delete succeeded; a host whose delete failed
        // stays in both.
        if (RunDatabaseStep("Delete host", [&] { Store.DeleteHost(id); })) {
            Grid.DeleteRow(row);
            ++deleted;
        }
    }
    Grid.EndUpdate();
    if (bigCache)
        RunDatabaseStep("Page cache", [&] { Store.SetPageCacheKiB(usualCache); });
    return deleted;
}

// Each visible selected row flips on its own; its cell changes only when the store write succeeds.
// Returns how many flipped.
int FlipEnabledOfSelected(TDataGrid& Grid, THostStore& Store) {
    const int enabled = Column(Grid, HostColumn::Enabled);
    const int kod = Column(Grid, HostColumn::Kod_);
    int flipped = 0;
    for (int row : RowsToDelete(Grid, true)) {
        TCell& cell = Grid.GetCellObject(enabled, row);
        const bool value = !cell.GetAsBoolean();
        const QString id = Grid.CellText(kod, row);
        if (RunDatabaseStep("Store Enabled", [&] { Store.SetHostEnabled(id, value); })) {
            cell.SetAsBoolean(value);
            ++flipped;
        }
    }
    return flipped;
}

void ApplyEnabledClick(TDataGrid& Grid, THostStore& Store, int Row, const QString& UnknownWord,
                       const QString& DisabledWord) {
    if (Row < 0 || Row >= Grid.RowCount()) {
        return;
    }
    const int status = Column(Grid, HostColumn::Status);
    // Takes the Enabled cell's current value. The status word and colour are set before the store
    // write and stay even when that write fails.
    const bool value = Grid.GetCellObject(Column(Grid, HostColumn::Enabled), Row).GetAsBoolean();
    TCell& cell = Grid.GetCellObject(status, Row);
    cell.SetCellColor(value ? clWhite : clGray);
    cell.SetAsString(value ? UnknownWord : DisabledWord);
    const QString id = Grid.CellText(Column(Grid, HostColumn::Kod_), Row);
    RunDatabaseStep("Store Enabled", [&] { Store.SetHostEnabled(id, value); });
}

// The id and row joined by a bar: id 42 on row 7 gives "42|7".
QString HostDragText(const TDataGrid& Grid, int Row) {
    return Grid.CellText(Column(Grid, HostColumn::Kod_), Row) + u'|' + QString::number(Row);
}

std::optional<TDroppedHost> ParseDroppedHost(const QString& Text) {
    const qsizetype bar = Text.indexOf(u'|');
    // A missing bar, or one at position 0, is rejected.
    if (bar <= 0) {
        return std::nullopt;
    }
    bool ok = false;
    // The id is trimmed and must parse fully as an integer: "42|7" gives Kod 42 and row 7.
    const qint64 kod = Text.left(bar).trimmed().toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return TDroppedHost{kod, TextToInt64(Text.mid(bar + 1))};
}

bool DropHostOnGroup(TDataGrid& Grid, THostStore& Store, const QString& Text, const QString& Group,
                     bool ShowAll) {
    const std::optional<TDroppedHost> dropped = ParseDroppedHost(Text);
    if (!dropped || Group.isEmpty()) {
        return false;
    }
    // The row index of the text may be stale after a delete or sort; the host's id is not.
    const int kod = Column(Grid, HostColumn::Kod_);
    // The id is rebuilt from the number, so "042|3" looks for a cell reading exactly "42".
    const QString id = QString::number(dropped->Kod);
    int row = -1;
    for (int r = 0; r < Grid.RowCount(); ++r) {
        if (Grid.CellText(kod, r) == id) {
            row = r;
            break;
        }
    }
    if (row < 0) {
        return false;
    }
    if (!RunDatabaseStep("Move host to group", [&] { Store.SetHostGroup(id, Group); })) {
        return false;
    }
    const int group = Column(Grid, HostColumn::N_group);
    // Compared before the cell is rewritten: the row hides only when it moves to another group and
    // not every host is shown.
    if (Grid.CellText(group, row) != Group && !ShowAll) {
        Grid.SetRowVisible(row, false);
    }
    Grid.SetCellText(group, row, Group);
    RenumberShownRows(Grid);
    return true;
}

// One CRLF-ended line per node, "-1" when expanded and "0" otherwise: {true, false} gives
// "-1\r\n0\r\n".
QByteArray TreeExpansionText(const std::vector<bool>& Expanded) {
    QByteArray text;
    for (bool expanded : Expanded) {
        text += expanded ? "-1\r\n" : "0\r\n";
    }
    return text;
}

std::vector<bool> ParseTreeExpansion(const QByteArray& Text) {
    std::vector<bool> flags;
    // Splitting on LF and trimming each line drops the CR; the empty piece after the last LF is
    // removed.
    QList<QByteArray> lines = Text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    for (const QByteArray& line : lines) {
        bool value = false;
        if (!TextToBoolean(QString::fromLatin1(line.trimmed()), value)) {
            // Parsing stops at the first line TextToBoolean rejects; only the flags before it are
            // returned.
            break;
        }
        flags.push_back(value);
    }
    return flags;
}

QByteArray GroupListText(const std::vector<TGroupListLine>& Nodes) {
    QByteArray text;
    for (const TGroupListLine& node : Nodes) {
        // Two spaces per depth level, a negative depth counting as 0: depth 2 and "Servers" give
        // four spaces, "Servers" and CRLF.
        text += QByteArray(2 * std::max(0, node.Depth), ' ') + node.Name.toUtf8() + "\r\n";
    }
    return text;
}

// Swaps name, group number and parent between the two group rows, each row keeping its id. Both
// reads and both writes run in one database step; nothing is written unless both groups are found.
bool SwapGroupRows(THostStore& Store, const QString& GroupA, const QString& GroupB) {
    struct TRow {
        qint64 Id = 0;
        QString Name, Group, Parent;
    };
    auto read = [&](const QString& Group, TRow& Row) {
        auto table = Store.SelectGroupByNumber(Group);
        if (table->AtEnd()) {
            return false;
        }
        // The id is read from the first field of the selected row.
        Row = {table->FieldTextOrEmpty(0).toLongLong(), table->FieldTextByName(QStringLiteral("Name")),
               table->FieldTextByName(QStringLiteral("N_group")),
               table->FieldTextByName(QStringLiteral("parent_id"))};
        return true;
    };
    TRow a, b;
    bool found = false;
    const bool ran = RunDatabaseStep("Move group", [&] {
        found = read(GroupA, a) && read(GroupB, b);
        if (found) {
            Store.SetGroupRow(a.Id, b.Name, b.Group, b.Parent);
            Store.SetGroupRow(b.Id, a.Name, a.Group, a.Parent);
        }
    });
    return ran && found;
}

QString GroupPath(const QStringList& CaptionsFromTop) {
    // Captions {"A", "B"} give the path A\B.
    return CaptionsFromTop.join(u'\\');
}

int HostMenuRow(const TDataGrid& Grid) {
    // The selected row when it is in range and visible, else the first visible row, else -1.
    const int current = Grid.SelectedRow();
    if (current >= 0 && current < Grid.RowCount() && Grid.GetRowVisible(current)) {
        return current;
    }
    for (int row = 0; row < Grid.RowCount(); ++row) {
        if (Grid.GetRowVisible(row)) {
            return row;
        }
    }
    return -1;
}

const QStringList& HostDialogFieldColumns() {
    static const QStringList columns = {QStringLiteral("Host"),
                                        QStringLiteral("IP"),
                                        QStringLiteral("HType"),
                                        QStringLiteral("Alarm"),
                                        QStringLiteral("Alarm_en"),
                                        QStringLiteral("Loop_sound"),
                                        QStringLiteral("Enabled"),
                                        QStringLiteral("Comunity"),
                                        QStringLiteral("Ping_check"),
                                        QStringLiteral("SNMP_check"),
                                        QStringLiteral("SPing_check"),
                                        QStringLiteral("Port_check"),
                                        QStringLiteral("Http_Check"),
                                        QStringLiteral("Note_"),
                                        QStringLiteral("Sound_alarm_enabled"),
                                        QStringLiteral("Email_alarm_enabled"),
                                        QStringLiteral("Email_contacts_list"),
                                        QStringLiteral("ICQ_alarm_enabled"),
                                        QStringLiteral("ICQ_contacts_list")};
    return columns;
}

QHash<QString, QString> HostDialogFields(const TDataGrid& Grid, int Row) {
    QHash<QString, QString> fields;
    if (Row < 0 || Row >= Grid.RowCount()) {
        return fields;
    }
    for (const QString& name : HostDialogFieldColumns()) {
        // Names the grid lacks are skipped, so the hash holds only the columns present.
        const int column = Grid.ColumnIndex(name);
        if (column >= 0) {
            fields.insert(name, Grid.CellText(column, Row));
        }
    }
    return fields;
}

int NoteColumnWidth(int NoteWidth, int VisibleWidths, int GridWidth, int MinWidth) {
    // The note column takes what is left: its own width plus the grid's width, minus the visible
    // columns' widths and 20, never under MinWidth. Note 100, visible 700 and grid 800 give 180.
    return std::max(MinWidth, NoteWidth + GridWidth - VisibleWidths - 20);
}
