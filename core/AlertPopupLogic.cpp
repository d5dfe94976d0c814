/*
 * Works out what the alert popups need without touching a display: the columns of their lists,
 * where a popup waits and how far each slide tick moves it, the text copied to the clipboard, the
 * web address opened for a host, and the host-table row a popup entry points to. Each function
 * stands alone and keeps no state. They share the column names of AlertColumn and the host table's
 * HostColumn names, so the lists built here are the ones the clipboard and lookup helpers read.
 */
#include "core/AlertPopupLogic.h"

#include "core/HostGridColumns.h"
#include "grid/GxColumnClasses.h"
#include "grid/GxGrid.h"

#include <QStringList>

void CreateAlertGridColumns(TDataGrid& Grid, bool Down) {
    using namespace AlertColumn;
    // Running numbers 1, 2, 3 from the row's place: rows are inserted at the top.
    Grid.AddColumn<TGxIncrementColumn>(QString::fromLatin1(Num_k));
    for (const char* name : {Host, Description_, ID_, Time_d}) {
        Grid.AddColumn<TGxTextColumn>(QString::fromLatin1(name));
    }
    // The up popup keeps ID_ but hides it; the down popup also gets State_ and five hidden
    // columns.
    if (!Down) {
        Grid.Columns().GetColumn(Grid.ColumnIndex(ID_))->SetVisible(false);
    } else {
        Grid.AddColumn<TGxTextColumn>(QString::fromLatin1(State_));
        for (const char* name : {"ICQ_", "Email_", "Email_e", "ICQ_e", "Sound_"}) {
            Grid.AddColumn<TGxTextColumn>(QString::fromLatin1(name)).SetVisible(false);
        }
    }
}

QPoint AlertStartPosition(const QRect& Screen, int Width) {
    // Example: a 1920x1080 screen at the origin and width 292 give (1625, 1080), the top edge on
    // the screen's bottom line.
    return {Screen.x() + Screen.width() - Width - 3, Screen.y() + Screen.height()};
}

int AlertStackOffset(bool OtherVisible, bool OtherStacked, int OtherHeight) {
    return OtherVisible && !OtherStacked ? OtherHeight - 2 : 0;
}

std::optional<int> AlertSlideInStep(int Top, int Height, const QRect& WorkArea, int Offset) {
    // Screen coordinates: the work area's height counts from its own top.
    const int relTop = Top - WorkArea.y();
    // Example: work area y 0, height 1040, Height 152, Offset 0: ticks go on while relTop > 891,
    // so from 1080 the popup stops at 888 after 32 steps; a larger Offset rests it higher by that
    // much.
    if (WorkArea.height() - relTop - Offset < Height - 3) {
        return Top - AlertSlideStep;
    }
    return std::nullopt;
}

std::optional<int> AlertSlideOutStep(int Top, const QRect& Screen) {
    // For a 1080-high screen the last step starts below 1090, so the top can end up to 1095.
    if (Top < Screen.y() + Screen.height() + 10) {
        return Top + AlertSlideStep;
    }
    return std::nullopt;
}

namespace {

// A column the grid lacks reads as empty, so the line is still built.
QString Text(TDataGrid& Grid, const char* Column, int Row) {
    const int col = Grid.ColumnIndex(Column);
    return col < 0 ? QString() : Grid.Cell(col, Row).GetAsString();
}

} // namespace

QString DownAlertClipboardText(const QString& Heading, TDataGrid& Grid) {
    using namespace AlertColumn;
    QStringList lines{Heading};
    for (int r = 0; r < Grid.RowCount(); ++r) {
        lines << Text(Grid, Host, r) + QStringLiteral(", ") + Text(Grid, Time_d, r) + QStringLiteral(" - ") +
                     Text(Grid, State_, r);
    }
    return lines.join(QLatin1Char('\n'));
}

QString UpAlertClipboardText(const QString& Heading, TDataGrid& Grid) {
    using namespace AlertColumn;
    QStringList lines{Heading};
    for (int r = 0; r < Grid.RowCount(); ++r) {
        lines << Text(Grid, Host, r) + QStringLiteral(", ") + Text(Grid, Description_, r) +
                     QStringLiteral(" - ") + Text(Grid, Time_d, r);
    }
    return lines.join(QLatin1Char('\n'));
}

namespace {

// Two colons or more, hex digits, dots (an embedded IPv4 part) and an optional "%zone".
bool LooksLikeIpv6(const QString& Address) {
    // Only the part before the first "%" is checked.
    const QString bare = Address.section(QLatin1Char('%'), 0, 0);
    if (bare.count(QLatin1Char(':')) < 2) {
        return false;
    }
    for (QChar c : bare) {
        if (!(c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')) ||
              c == QLatin1Char(':') || c == QLatin1Char('.'))) {
            return false;
        }
    }
    return true;
}

} // namespace

QString SafeHostArgument(const QString& Address) {
    const QString trimmed = Address.trimmed();
    // The test runs on the trimmed text, so "  -x" is refused too.
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('-'))) {
        return {};
    }
    return trimmed;
}

QString ExploreUrl(const QString& Address) {
    const QString address = SafeHostArgument(Address);
    if (address.isEmpty()) {
        return {};
    }
    if (LooksLikeIpv6(address)) {
        return QStringLiteral("http://[") + address + QLatin1Char(']');
    }
    // With neither separator both indexes are -1, so cut + 1 is 0 and the whole address is kept;
    // "\\pc1" gives "pc1".
    const qsizetype cut =
        std::max(address.lastIndexOf(QLatin1Char('\\')), address.lastIndexOf(QLatin1Char(':')));
    // The tail is checked again: a trailing colon leaves it empty, and it may start with "-".
    const QString host = SafeHostArgument(address.mid(cut + 1));
    return host.isEmpty() ? QString() : QStringLiteral("http://") + host;
}

int FindHostRowByKod(TDataGrid& Hosts, const QString& Kod) {
    if (Kod.isEmpty()) {
        return -1;
    }
    const int col = Hosts.ColumnIndex(HostColumn::Kod_);
    if (col < 0) {
        return -1;
    }
    // With duplicate ids the first row wins.
    for (int r = 0; r < Hosts.RowCount(); ++r) {
        if (Hosts.Cell(col, r).GetAsString() == Kod) {
            return r;
        }
    }
    return -1;
}

std::optional<int> ShowOnlyHost(TDataGrid& Hosts, const QString& Kod) {
    const int row = FindHostRowByKod(Hosts, Kod);
    if (row < 0) {
        return std::nullopt;
    }
    Hosts.BeginUpdate();
    for (int r = 0; r < Hosts.RowCount(); ++r) {
        Hosts.SetRowVisible(r, r == row);
    }
    // The row number of the one visible host is set to 1 while the update is still open.
    Hosts.Cell(HostColumn::Number_, row).SetAsString(QStringLiteral("1"));
    Hosts.EndUpdate();
    // A group text that is not a number gives 0.
    return Hosts.Cell(HostColumn::N_group, row).GetAsString().toInt();
}
