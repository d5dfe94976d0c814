// Answers to the remote commands. The replies read the grids as the GUI holds them; the "log" commands
// pick their events in code and bind the ids, so no text of a message ever becomes SQL.
#include "core/RemoteCommands.h"

#include "core/ExceptionGuard.h"
#include "core/LangLines.h"
#include "core/LangTexts.h"
#include "core/LogGrids.h"
#include "core/TextConversions.h"
#include "grid/GxColumnClasses.h"
#include "grid/GxGrid.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QThread>
#include <thread>

namespace {

// Every reply separates its lines with '\r'; this header serves both the status reply of the
// online grid and the status reply of one group.
const QString NotUpHeader =
    QStringLiteral("Not Up hosts:\rHost name, IP address, Status, Description, Last down state, Down time");
const QString LogHeader = QStringLiteral("Log file :\rDate/Time, Host name, IP address, Status");

// The waits of the Part's steps: after loading the log of a day, after refreshing the online grid,
// and before sorting it back.
constexpr int LogLoadWaitMs = 300;
constexpr int DownGridRefreshWaitMs = 150;
constexpr int DownGridSortBackWaitMs = 250;
// The same position as the online grid's last-down column.
constexpr int DownGridLastDownColumn = 12;

// A cell as the reply shows it: a date cell in the one display form (the form "log|" matches), any
// other cell as its text.
QString ReplyCellText(TDataGrid& Grid, int Col, int Row) {
    // A column that is out of range, such as the -1 that ColumnIndex gives for a name it cannot
    // find, yields an empty cell, so a row keeps its number of comma-separated fields.
    if (Col < 0 || Col >= Grid.Columns().ColumnCount())
        return QString();
    const QString text = Grid.CellText(Col, Row);
    // Empty cells and cells of non-date columns go out as shown. A date cell is rebuilt from its
    // stored value, so the reply uses the same display form that TDisplayPrefix compares "log|"
    // arguments against.
    if (text.isEmpty() || !dynamic_cast<const TGxDateColumn*>(Grid.Columns().GetColumn(Col)))
        return text;
    return DateTimeToDisplayText(Grid.GetCellObject(Col, Row).GetAsDateTime());
}

QString JoinedRow(TDataGrid& Grid, int Row, const std::vector<int>& Columns) {
    QStringList cells;
    for (const int col : Columns)
        cells << ReplyCellText(Grid, col, Row);
    return cells.join(QStringLiteral(", "));
}

// The header comes first, then one '\r'-led line per row, in whatever order the grid holds its
// rows at the time of the call.
QString GridRowsReply(const QString& Header, TDataGrid& Grid, const std::vector<int>& Columns) {
    QString reply = Header;
    for (int row = 0; row < Grid.RowCount(); ++row)
        reply += QLatin1Char('\r') + JoinedRow(Grid, row, Columns);
    return reply;
}

// A grid without that column is left in its current order instead of failing.
void SortByLastDown(TDataGrid& Grid, bool Ascending) {
    if (Grid.Columns().IsValidIndex(DownGridLastDownColumn))
        Grid.SortColumn(Grid.Columns().GetColumn(DownGridLastDownColumn), Ascending);
}

// Whether the display text of each stored time begins with a prefix. The date part is worked out
// once per day; the whole text only when the prefix reaches into the time.
class TDisplayPrefix {
public:
    explicit TDisplayPrefix(const QString& Prefix) : FPrefix(Prefix) {}

    // The date text is cached per start of day, so a log of many events on few days formats only a
    // few dates. For example, if the date text is 10 characters long, a 5-character prefix is
    // checked against the date alone, while a 13-character prefix needs the full display text,
    // time included.
    bool Matches(qint64 UnixTime) {
        const qint64 day = DayBoundsOf(UnixTime).First;
        auto known = FDays.constFind(day);
        if (known == FDays.constEnd())
            known = FDays.insert(day, ShortDateText(DateTimeFromUnixTime(day)));
        const QString& date = *known;
        if (FPrefix.size() <= date.size())
            return date.startsWith(FPrefix, Qt::CaseInsensitive);
        return DateTimeToDisplayText(DateTimeFromUnixTime(UnixTime)).startsWith(FPrefix, Qt::CaseInsensitive);
    }

private:
    QString FPrefix;
    QHash<qint64, QString> FDays;
};

// A pending-command flag that is cleared however the answers end.
class TBusyScope {
public:
    // The flag is set on construction and cleared by the destructor, so an exception that leaves
    // the answering loop still clears it.
    explicit TBusyScope(bool& Busy) : FBusy(Busy) { FBusy = true; }
    ~TBusyScope() { FBusy = false; }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    bool& FBusy;
};

} // namespace

// The message is lower-cased before matching, so commands and their arguments are
// case-insensitive. The order of the tests matters: "log|" is found anywhere in the text and is
// tested before the exact "log". Any text that matches nothing gets the help reply.
TRemoteCommand ParseRemoteCommand(const QString& Message) {
    const QString command = Message.toLower();
    const auto after = [&](const QString& Marker) {
        return command.mid(command.indexOf(Marker) + Marker.size());
    };
    if (command == QLatin1String("groups"))
        return {TRemoteCommandKind::Groups, QString()};
    if (command.contains(QLatin1String("log|")))
        return {TRemoteCommandKind::LogOfDay, after(QStringLiteral("log|"))};
    if (command == QLatin1String("log"))
        return {TRemoteCommandKind::LogOfToday, QString()};
    if (command == QLatin1String("status") || command == QLatin1String("stat"))
        return {TRemoteCommandKind::Status, QString()};
    if (command.contains(QLatin1String("status|")))
        return {TRemoteCommandKind::GroupStatus, after(QStringLiteral("status|"))};
    return {TRemoteCommandKind::Help, QString()};
}

// The reply is split into pieces of at most Piece UTF-16 units. A piece that would end on a high
// surrogate is shortened by one, so a surrogate pair is never split. For example, with Piece 4,
// "abc" followed by a pair gives "abc" and then the pair. An empty reply still gives one empty
// piece.
QStringList ReplyPieces(const QString& Reply, int Piece) {
    QStringList pieces;
    qsizetype at = 0;
    do {
        qsizetype length = std::min<qsizetype>(Piece, Reply.size() - at);
        if (length > 1 && at + length < Reply.size() && Reply[at + length - 1].isHighSurrogate())
            --length;
        pieces << Reply.mid(at, length);
        at += length;
    } while (at < Reply.size());
    return pieces;
}

// The result is a depth-first pre-order with each node's level. Roots and children are pushed in
// reverse, so they come out in their original index order. For example, with parents [-1, 0, -1,
// 0] the order is 0 at level 0, then 1 and 3 at level 1, then 2 at level 0. A node whose parent
// index is not below its own index becomes a root, so no cycle can form.
std::vector<TTreeOrderNode> GroupTreeOrder(const TGroupTree& Tree) {
    const int count = static_cast<int>(Tree.size());
    std::vector<std::vector<int>> children(count);
    std::vector<int> roots;
    for (int i = 0; i < count; ++i) {
        const int parent = Tree[i].ParentIndex;
        // A parent always comes first; anything else is shown at top level.
        if (parent >= 0 && parent < i)
            children[parent].push_back(i);
        else
            roots.push_back(i);
    }
    std::vector<TTreeOrderNode> order;
    order.reserve(Tree.size());
    std::vector<std::pair<int, int>> stack; // node, level
    for (auto root = roots.rbegin(); root != roots.rend(); ++root)
        stack.emplace_back(*root, 0);
    while (!stack.empty()) {
        const auto [node, level] = stack.back();
        stack.pop_back();
        order.push_back({&Tree[node], level});
        for (auto child = children[node].rbegin(); child != children[node].rend(); ++child)
            stack.emplace_back(*child, level + 1);
    }
    return order;
}

// Every level below the top gets the same "- " mark, however deep. The header's '\r' followed by
// each entry's leading '\r' leaves one empty line after the header.
QString GroupsReply(const TGroupTree& Tree) {
    QString reply = QStringLiteral("Groups :\r");
    for (const TTreeOrderNode& entry : GroupTreeOrder(Tree))
        reply +=
            QLatin1Char('\r') + (entry.Level > 0 ? QStringLiteral("- ") : QString()) + entry.Node->Caption;
    return reply;
}

QString GroupStatusReply(const TGroupTree& Tree, TDataGrid& Hosts, const QString& Group,
                         const QString& OkWord) {
    QString reply = NotUpHeader;
    const int groupColumn = Hosts.ColumnIndex(u"N_group");
    const int statusColumn = Hosts.ColumnIndex(u"Status");
    // Without a group or status column, only the header is sent.
    if (groupColumn < 0 || statusColumn < 0)
        return reply;
    std::vector<int> columns;
    for (const char* name : {"Host", "IP", "Status", "Note_", "Date_Pod", "TimeDown"})
        columns.push_back(Hosts.ColumnIndex(QLatin1String(name)));
    // Every node whose caption equals Group, ignoring case, contributes its hosts, so two groups
    // that share a caption are both listed. The hosts are matched by the group's record text
    // exactly.
    for (const TTreeOrderNode& entry : GroupTreeOrder(Tree)) {
        if (entry.Node->Caption.compare(Group, Qt::CaseInsensitive) != 0 || !entry.Node->Record)
            continue;
        const QString& group = entry.Node->Record->Group;
        for (int row = 0; row < Hosts.RowCount(); ++row)
            if (Hosts.CellText(groupColumn, row) == group && Hosts.CellText(statusColumn, row) != OkWord)
                reply += QLatin1Char('\r') + JoinedRow(Hosts, row, columns);
    }
    return reply;
}

QString StatusReply(TDataGrid& DownGrid) {
    // The column order here is running number, host, address, status, description, last down and
    // down time, which follows the header after the running number.
    return GridRowsReply(NotUpHeader, DownGrid, {0, 1, 4, 5, 18, 12, 19});
}

QString LogReply(TDataGrid& LogsGrid) {
    return GridRowsReply(LogHeader, LogsGrid, {0, 1, 2, 3, 4});
}

QString LogFailedReply(const QString& Error) {
    return LogHeader + QLatin1Char('\r') + LangText(LangLine::LogReadFailed) + QLatin1Char(' ') + Error;
}

QString HelpReply(double Yesterday) {
    QString reply;
    for (int line = 350; line <= 354; ++line)
        reply += LangText(line) + QLatin1Char('\r');
    return reply + LangText(355) + ShortDateText(Yesterday) + QLatin1Char(')');
}

QString ReceivedMessageLogLine(const QString& UIN, const QString& Message) {
    return LangText(348) + QLatin1Char(' ') + UIN + QLatin1Char(' ') + LangText(349) + QLatin1Char(' ') +
           Message;
}

// Everything after the last blank is dropped; a text that contains no blank is returned whole.
QString ShortDateText(double DateTime) {
    const QString text = DateTimeToDisplayText(DateTime);
    const qsizetype blank = text.lastIndexOf(QLatin1Char(' '));
    return blank < 0 ? text : text.left(blank);
}

// Every event's time is read in ID order, and the IDs whose display text starts with Prefix are
// kept. The deque holds only the last Newest of them (all of them when Newest is 0 or less). For
// example, with Newest 3 and matches 5, 7, 9 and 12, the kept IDs are 7, 9 and 12 and Total is 4.
// Rows with a non-numeric ID or time are skipped. On an exception, no IDs are kept, Total is 0 and
// Error is set.
TLogStatement EventsBeginningWith(TSQLiteDatabase& Database, const QString& Prefix, int Newest, int* Total,
                                  QString* Error) {
    std::deque<qint64> ids;
    int matched = 0;
    try {
        TDisplayPrefix prefix(Prefix);
        const auto events =
            Database.OpenResultTable(QStringLiteral("select ID, Date_time from log order by ID"));
        for (int i = 0; i < events->RowCount(); ++i, events->NextRow()) {
            bool isTime = false;
            const qint64 time = events->FieldTextOrEmpty(1).trimmed().toLongLong(&isTime);
            bool isId = false;
            const qint64 id = events->FieldTextOrEmpty(0).toLongLong(&isId);
            if (!isTime || !isId || !prefix.Matches(time))
                continue;
            ++matched;
            ids.push_back(id);
            if (Newest > 0 && static_cast<int>(ids.size()) > Newest)
                ids.pop_front();
        }
    } catch (const std::exception& e) {
        ReportCurrentException("EventsBeginningWith");
        ids.clear();
        matched = 0;
        if (Error)
            *Error = QString::fromUtf8(e.what());
    }
    if (Total)
        *Total = matched;
    QStringList texts;
    for (const qint64 id : ids)
        texts << QString::number(id);
    // The IDs go in as one bound JSON array, so the statement text never changes; an empty list
    // binds "[]" and selects nothing.
    return {QStringLiteral("select * from log where ID in (select value from json_each(?)) order by ID"),
            {QLatin1Char('[') + texts.join(QLatin1Char(',')) + QLatin1Char(']')}};
}

QString LogReplyCutLine(int Shown, int Total) {
    return LangText(408).arg(Shown).arg(Total);
}

// Off the application's thread, or with no application at all, Work simply runs in place. On the
// GUI thread, Work runs on its own thread while a local event loop keeps the GUI serving events,
// and join makes sure Work has ended before its captured references go out of scope.
void IRemoteCommandHost::RunOffGuiThread(const std::function<void()>& Work) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread()) {
        Work();
        return;
    }
    QEventLoop loop;
    std::thread worker([&] {
        Guarded("IRemoteCommandHost.RunOffGuiThread", Work);
        // Quit is queued to the loop's thread, so it cannot be lost before exec() starts.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    // The queued quit may still be pending when an outer event ended the loop: drop it with the loop.
    QCoreApplication::removePostedEvents(&loop);
}

// ---------------------------------------------------------------------------------------------------
// TRemoteCommands

void TRemoteCommands::MessageReceived(const QString& Message, const QString& UIN) {
    // Each received message is logged before anything else happens to it, including messages that
    // arrive while another one is being answered.
    FHost.AddProgramLog(ReceivedMessageLogLine(UIN, Message));
    FQueue.push_back({Message, UIN});
    // Answering pumps events (through the delays and the off-thread wait), so a new message can
    // arrive in the middle of an answer. It is queued here, and the running loop answers all
    // messages one at a time, in the order they came.
    if (FBusy)
        return; // the running answer's loop takes it next
    TBusyScope busy(FBusy);
    while (!FQueue.empty()) {
        const TPending pending = FQueue.front();
        FQueue.pop_front();
        // Guarded keeps one failing answer from dropping the messages queued behind it.
        Guarded("TRemoteCommands.MessageReceived", [&] { Answer(pending); });
    }
}

void TRemoteCommands::Answer(const TPending& Pending) {
    const QString reply = Reply(ParseRemoteCommand(Pending.Message));
    const qint64 uin = TextToInt64(Pending.UIN);
    const QStringList pieces = ReplyPieces(reply);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // The pause comes only between pieces, never before the first piece.
        if (i > 0)
            FHost.PumpDelay(RemoteReplyPaceMs);
        FHost.SendMessage(uin, pieces[i]);
    }
}

QString TRemoteCommands::Reply(const TRemoteCommand& Command) {
    switch (Command.Kind) {
    case TRemoteCommandKind::Groups:
        return GroupsReply(FHost.GroupTree());
    case TRemoteCommandKind::LogOfDay:
        return LogOfDayReply(Command.Argument, true);
    case TRemoteCommandKind::LogOfToday:
        return LogOfDayReply(ShortDateText(FHost.Now()), false);
    case TRemoteCommandKind::Status:
        return StatusOfDownGridReply();
    case TRemoteCommandKind::GroupStatus:
        return GroupStatusReply(FHost.GroupTree(), FHost.HostGrid(), Command.Argument, LangText(277));
    case TRemoteCommandKind::Help:
        break;
    }
    return HelpReply(FHost.Now() - 1);
}

QString TRemoteCommands::LogOfDayReply(const QString& DateText, bool Wait) {
    // Picking the events reads every stored time: done off the GUI thread, and only the newest
    // RemoteLogReplyEvents reach the grid and the reply.
    TSQLiteDatabase& database = FHost.Database();
    TLogStatement statement;
    int total = 0;
    QString error;
    FHost.RunOffGuiThread(
        [&] { statement = EventsBeginningWith(database, DateText, RemoteLogReplyEvents, &total, &error); });
    // A log that could not be read is said so, never answered as a day without events.
    if (!error.isEmpty())
        return LogFailedReply(error);
    error = LoadEventLogGrid(statement.SQL, FHost.LogsGrid(), statement.Values, database);
    if (!error.isEmpty())
        return LogFailedReply(error);
    if (Wait)
        FHost.PumpDelay(LogLoadWaitMs);
    QString reply = LogReply(FHost.LogsGrid());
    // When more events matched than were shown, a closing line gives both counts.
    if (total > RemoteLogReplyEvents)
        reply += QLatin1Char('\r') + LogReplyCutLine(RemoteLogReplyEvents, total);
    return reply;
}

// The grid is refreshed and then given time to settle. It is sorted oldest-first for the reply,
// then sorted back newest-first, which is the order the refresh leaves it in. Each sort is
// guarded, so a failing sort still lets the reply go out.
QString TRemoteCommands::StatusOfDownGridReply() {
    FHost.RefreshDownGrid();
    FHost.PumpDelay(DownGridRefreshWaitMs);
    TDataGrid& grid = FHost.DownGrid();
    Guarded("TRemoteCommands.SortDownGrid", [&] { SortByLastDown(grid, true); });
    const QString reply = StatusReply(grid);
    FHost.PumpDelay(DownGridSortBackWaitMs);
    Guarded("TRemoteCommands.SortDownGrid", [&] { SortByLastDown(FHost.DownGrid(), false); });
    return reply;
}
