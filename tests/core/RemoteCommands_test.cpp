// The remote commands without a display: which rule a message matches, the exact reply texts
// ("groups" in tree order, "status|<group>" in any case, "status" from the online grid with its
// sorts and waits, the log of a day and of today, the help with yesterday's date), 2000-character
// pieces, a log date that never reaches SQL, and commands that arrive while one is being answered.
#include "core/RemoteCommands.h"

#include "core/DatabaseSchema.h"
#include "core/HostGrid.h"
#include "core/LangTexts.h"
#include "core/LogGrids.h"
#include "core/SQLiteDb.h"
#include "core/TextConversions.h"
#include "grid/GxGrid.h"

#include "tests/support/TestSupport.h"

#include <QLocale>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Gives the program's floating date-time for a calendar time taken in Qt's local time, so the fake
// clock and the expected dates are built the same way the code under test builds them.
double At(int Year, int Month, int Day, int Hour = 0, int Minute = 0, int Second = 0) {
    return QDateTimeToDateTime(QDateTime(QDate(Year, Month, Day), QTime(Hour, Minute, Second)));
}

// Unix seconds for a calendar time, taken through At, so event rows stored in the log table fall
// on the same day boundaries the commands work out from the clock.
qint64 UnixAt(int Year, int Month, int Day, int Hour, int Minute, int Second = 0) {
    return UnixTimeFromDateTime(At(Year, Month, Day, Hour, Minute, Second));
}

// Parent is an index into the same tree vector, and -1 makes a root. The record pairs the caption
// with the group number that hosts' N_group cells hold; for example, "status|servers" finds the
// hosts in group "1".
TGroupTreeNode Node(const QString& Caption, const QString& Group, int Parent = -1) {
    TGroupTreeNode node;
    node.ParentIndex = Parent;
    node.Caption = Caption;
    node.Record = std::make_shared<TGroupNodeRecord>(TGroupNodeRecord{Caption, QString(), Group});
    return node;
}

// Stands in for the application: it holds the grids and the database the commands read, and it
// records each side effect (refresh, wait, send, log) in Calls in order, so tests can check what
// happened and in which sequence.
class FakeHost : public IRemoteCommandHost {
public:
    FakeHost() {
        // The host and log grids get the real column sets, so names such as "Host" or "N_group"
        // resolve. The down grid gets 20 plain text columns, which the status test fills by index.
        CreateHostGridColumns(Hosts);
        CreateEventLogGridColumns(Logs);
        for (int i = 0; i < 20; ++i)
            Down.AddColumn<TGxTextColumn>(QStringLiteral("c%1").arg(i));
    }
    const TGroupTree& GroupTree() override { return Tree; }
    TDataGrid& HostGrid() override { return Hosts; }
    TDataGrid& DownGrid() override { return Down; }
    // The call is recorded first, then the test's hook fills the down grid as a real refresh
    // would.
    void RefreshDownGrid() override {
        Calls << "refresh";
        if (OnRefresh)
            OnRefresh();
    }
    TDataGrid& LogsGrid() override { return Logs; }
    TSQLiteDatabase& Database() override { return *Db; }
    void PumpDelay(int Milliseconds) override {
        Calls << QStringLiteral("wait %1").arg(Milliseconds);
        // The hook is moved out and cleared before it runs, so it fires only once even when the
        // command it starts waits again and re-enters PumpDelay.
        if (OnPump) {
            auto pump = std::move(OnPump);
            OnPump = nullptr;
            pump();
        }
    }
    double Now() override { return Clock; }
    // Never fails, and each piece becomes its own Sent entry, so the number of entries counts the
    // pieces.
    bool SendMessage(qint64 UIN, const QString& Text) override {
        Sent.push_back({UIN, Text});
        Calls << QStringLiteral("send %1").arg(UIN);
        return true;
    }
    void AddProgramLog(const QString& Text) override {
        Logged << Text;
        Calls << "log";
    }

    // Date_Pod and TimeDown are fixed, so the expected status lines differ only by name, IP,
    // status and note.
    int AddHost(const QString& Name, const QString& Ip, const QString& Status, const QString& Group,
                const QString& Note = QString()) {
        const int row = Hosts.AddRow();
        Hosts.Cell(u"Host", row).SetAsString(Name);
        Hosts.Cell(u"IP", row).SetAsString(Ip);
        Hosts.Cell(u"Status", row).SetAsString(Status);
        Hosts.Cell(u"N_group", row).SetAsString(Group);
        Hosts.Cell(u"Note_", row).SetAsString(Note);
        Hosts.Cell(u"Date_Pod", row).SetAsString(QStringLiteral("14.03.2024 09:00:00"));
        Hosts.Cell(u"TimeDown", row).SetAsString(QStringLiteral("01:00:00"));
        return row;
    }

    TGroupTree Tree;
    TDataGrid Hosts, Down, Logs;
    TSQLiteDatabase* Db = nullptr;
    // A fixed "now" of 15.03.2024 10:00 pins down "today" for "log" and "yesterday" for the help
    // text.
    double Clock = At(2024, 3, 15, 10, 0, 0);
    std::function<void()> OnPump;
    std::function<void()> OnRefresh;
    std::vector<std::pair<qint64, QString>> Sent;
    QStringList Logged;
    QStringList Calls;
};

class RemoteCommandsTest : public ::testing::Test {
protected:
    // The default locale is switched for each test and put back in TearDown. The built-in English
    // texts make the reply headers fixed strings. Each test gets a new database file with every
    // table created, and a tree of Servers (group 1) with Web (group 2) as its child.
    void SetUp() override {
        Saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        LangTexts::UseBuiltInEnglish();
        Db.Open(QString::fromStdString(Dir.file("dbm.db")));
        CreateMissingTables(Db);
        Host.Db = &Db;
        Host.Tree = {Node("Servers", "1"), Node("Web", "2", 0)};
    }
    void TearDown() override { QLocale::setDefault(Saved); }

    // Date_time is stored as the text of Unix seconds. The tests pass 1 as the host id, which
    // matches the single host they insert.
    void AddEvent(qint64 Time, const QString& Text, int HostId) {
        Db.ExecuteStatement("insert into log (Date_time,L_Status,Stat_D,ID_h_d)values(?, ?, ?, ?)",
                            {QString::number(Time), Text, QStringLiteral("ID"), HostId});
    }
    // Message texts only, in the order they were sent.
    QStringList SentTexts() const {
        QStringList texts;
        for (const auto& sent : Host.Sent)
            texts << sent.second;
        return texts;
    }

    QLocale Saved;
    zt::test::TempDir Dir;
    TSQLiteDatabase Db;
    FakeHost Host;
    // Declared after Host because members are built in declaration order, and the commands keep a
    // reference to Host.
    TRemoteCommands Commands{Host};
};

} // namespace

TEST(RemoteCommandRules, FirstMatchingRule) {
    // Matching ignores case but not trailing text, so "groups " falls through to Help. "show
    // log|status|x" also holds "status|", yet it is a day log, so the log rule is tried first. The
    // argument keeps its case for log but is lower-cased for status.
    const auto kind = [](const char* Message) {
        return ParseRemoteCommand(QString::fromUtf8(Message)).Kind;
    };
    EXPECT_EQ(kind("groups"), TRemoteCommandKind::Groups);
    EXPECT_EQ(kind("GROUPS"), TRemoteCommandKind::Groups);
    EXPECT_EQ(kind("groups "), TRemoteCommandKind::Help);
    EXPECT_EQ(kind("log"), TRemoteCommandKind::LogOfToday);
    EXPECT_EQ(kind("Log"), TRemoteCommandKind::LogOfToday);
    EXPECT_EQ(kind("log|14.03.2024"), TRemoteCommandKind::LogOfDay);
    EXPECT_EQ(kind("show log|status|x"), TRemoteCommandKind::LogOfDay);
    EXPECT_EQ(kind("status"), TRemoteCommandKind::Status);
    EXPECT_EQ(kind("STAT"), TRemoteCommandKind::Status);
    EXPECT_EQ(kind("status|Servers"), TRemoteCommandKind::GroupStatus);
    EXPECT_EQ(kind("hello"), TRemoteCommandKind::Help);
    EXPECT_EQ(kind(""), TRemoteCommandKind::Help);
    EXPECT_EQ(ParseRemoteCommand("LOG|14.03.2024").Argument, "14.03.2024");
    EXPECT_EQ(ParseRemoteCommand("Status|Web Servers").Argument, "web servers");
}

TEST(RemoteCommandRules, ReplyPieces) {
    const QString reply(4500, QLatin1Char('x'));
    // 4500 characters give 2000, 2000 and 500. Exactly 2000 stays one piece, 2001 leaves a
    // one-character last piece, and an empty reply still gives one empty piece.
    const QStringList pieces = ReplyPieces(reply);
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_EQ(pieces[0].size(), 2000);
    EXPECT_EQ(pieces[1].size(), 2000);
    EXPECT_EQ(pieces[2].size(), 500);
    EXPECT_EQ(pieces.join(QString()), reply);
    EXPECT_EQ(ReplyPieces(QString(2000, QLatin1Char('y'))).size(), 1);
    EXPECT_EQ(ReplyPieces(QString(2001, QLatin1Char('y'))).last(), "y");
    EXPECT_EQ(ReplyPieces(QString()), QStringList{QString()});
    // A character outside the basic plane stays whole.
    const QString emoji = QString(1999, QLatin1Char('a')) + QString::fromUtf8("😀") + QStringLiteral("b");
    // The emoji is a surrogate pair at positions 1999 and 2000, so a cut at 2000 would split it.
    // The first piece therefore ends at 1999 and the pair opens the second piece.
    const QStringList split = ReplyPieces(emoji);
    EXPECT_EQ(split[0].size(), 1999);
    EXPECT_EQ(split[1], QString::fromUtf8("😀b"));
}

TEST(RemoteCommandRules, GroupsInTreeOrder) {
    // Attach order puts a group stored before its parent later; the reply follows the tree.
    const TGroupTree tree = {Node("Servers", "1"), Node("Printers", "3"), Node("Web", "2", 0),
                             Node("Mail", "4", 2)};
    // Mail is Web's child, yet it gets the same single "- " as Web. Printers, a root, comes after
    // the whole Servers branch. An empty tree gives the header and one "\r".
    EXPECT_EQ(GroupsReply(tree), "Groups :\r\rServers\r- Web\r- Mail\rPrinters");
    EXPECT_EQ(GroupsReply({}), "Groups :\r");
}

TEST_F(RemoteCommandsTest, GroupsAnsweredToTheSenderAndLogged) {
    // The sender text "4242" becomes the number the reply goes to. The incoming text is logged
    // once, exactly as it came in, capitals included.
    Commands.MessageReceived("GROUPS", "4242");
    ASSERT_EQ(Host.Sent.size(), 1u);
    EXPECT_EQ(Host.Sent[0].first, 4242);
    EXPECT_EQ(Host.Sent[0].second, "Groups :\r\rServers\r- Web");
    EXPECT_EQ(Host.Logged, QStringList{"ICQ message from 4242 received: GROUPS"});
}

TEST_F(RemoteCommandsTest, StatusOfAGroupInAnyCase) {
    // In group 1, db2 with status OK is left out while Down and Disabled are listed, in grid
    // order. An empty note leaves an empty field between commas, and a group name that matches
    // nothing gives the header alone.
    Host.AddHost("db1", "10.0.0.1", "Down", "1", "primary");
    Host.AddHost("db2", "10.0.0.2", "OK", "1");
    Host.AddHost("www", "10.0.0.3", "Packet loss", "2");
    Host.AddHost("db3", "10.0.0.4", "Disabled", "1");
    const QString header = QStringLiteral(
        "Not Up hosts:\rHost name, IP address, Status, Description, Last down state, Down time");
    const QString expected =
        header + QStringLiteral("\rdb1, 10.0.0.1, Down, primary, 14.03.2024 09:00:00, 01:00:00"
                                "\rdb3, 10.0.0.4, Disabled, , 14.03.2024 09:00:00, 01:00:00");
    for (const char* message : {"status|servers", "status|SERVERS", "status|Servers"})
        Commands.MessageReceived(QString::fromLatin1(message), "1");
    EXPECT_EQ(SentTexts(), (QStringList{expected, expected, expected}));
    Host.Sent.clear();
    Commands.MessageReceived("status|web", "1");
    Commands.MessageReceived("status|nothing", "1");
    EXPECT_EQ(
        SentTexts(),
        (QStringList{header + "\rwww, 10.0.0.3, Packet loss, , 14.03.2024 09:00:00, 01:00:00", header}));
}

TEST_F(RemoteCommandsTest, StatusFromTheOnlineGrid) {
    // The rows are made only when the command asks for a refresh. Column 12 holds the last down
    // state, and the reply takes columns 0, 1, 4, 5, 18, 12 and 19 in that order.
    Host.OnRefresh = [this] {
        Host.Down.ClearRows();
        for (const char* when : {"2024-03-15 09:00", "2024-03-14 08:00"}) {
            const int row = Host.Down.AddRow();
            for (int col = 0; col < 20; ++col)
                Host.Down.Cell(col, row).SetAsString(QStringLiteral("r%1c%2").arg(row).arg(col));
            Host.Down.Cell(12, row).SetAsString(QLatin1String(when));
        }
    };
    Commands.MessageReceived("stat", "7");
    ASSERT_EQ(Host.Sent.size(), 1u);
    // Sorted by the last down state, oldest first, while the reply is read.
    EXPECT_EQ(Host.Sent[0].second,
              "Not Up hosts:\rHost name, IP address, Status, Description, Last down state, Down "
              "time\rr1c0, r1c1, r1c4, r1c5, r1c18, 2024-03-14 08:00, r1c19"
              "\rr0c0, r0c1, r0c4, r0c5, r0c18, 2024-03-15 09:00, r0c19");
    // The incoming message is logged first, then the grid is refreshed, and two waits of 150 and
    // 250 ms come before the single send.
    EXPECT_EQ(Host.Calls, (QStringList{"log", "refresh", "wait 150", "wait 250", "send 7"}));
    // Sorted back afterwards.
    EXPECT_EQ(Host.Down.CellText(12, 0), "2024-03-15 09:00");
}

TEST_F(RemoteCommandsTest, HelpEndsWithYesterday) {
    Commands.MessageReceived("hello", "9");
    ASSERT_EQ(Host.Sent.size(), 1u);
    // Six texts are joined by "\r", and the last one runs straight into yesterday's date from
    // Clock (15.03 gives 14.03.2024) and a closing bracket.
    EXPECT_EQ(Host.Sent[0].second, LangText(350) + "\r" + LangText(351) + "\r" + LangText(352) + "\r" +
                                       LangText(353) + "\r" + LangText(354) + "\r" + LangText(355) +
                                       "14.03.2024)");
    EXPECT_TRUE(Host.Sent[0].second.endsWith("(for example log|14.03.2024)"));
}

TEST_F(RemoteCommandsTest, LogOfADayAndOfToday) {
    Db.ExecuteStatement("insert into hosts (host, IP) values (?, ?)", {"db1", "10.0.0.1"});
    // 23:59:59 on the 14th belongs to the 14th, midnight belongs to the 15th, and the event on the
    // 16th is outside "log" (today). Rows are numbered from 1 in each reply.
    AddEvent(UnixAt(2024, 3, 14, 23, 59, 59), "late", 1);
    AddEvent(UnixAt(2024, 3, 15, 0, 0, 0), "midnight", 1);
    AddEvent(UnixAt(2024, 3, 15, 9, 30, 5), "morning", 1);
    AddEvent(UnixAt(2024, 3, 16, 1, 0, 0), "tomorrow", 1);
    const QString header = QStringLiteral("Log file :\rDate/Time, Host name, IP address, Status");

    Commands.MessageReceived("log|14.03.2024", "1");
    Commands.MessageReceived("log", "1");
    // An argument with an hour, "15.03.2024 09", keeps only the 09:30:05 event. The date text thus
    // selects events whose shown time begins with it.
    Commands.MessageReceived("log|15.03.2024 09", "1");
    Commands.MessageReceived("log|", "1");
    const QStringList sent = SentTexts();
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0], header + "\r1, 14.03.2024 23:59:59, db1, 10.0.0.1, late");
    EXPECT_EQ(sent[1], header + "\r1, 15.03.2024 00:00:00, db1, 10.0.0.1, midnight"
                                "\r2, 15.03.2024 09:30:05, db1, 10.0.0.1, morning");
    EXPECT_EQ(sent[2], header + "\r1, 15.03.2024 09:30:05, db1, 10.0.0.1, morning");
    // One "\r" comes from the header and one from each of the four events, since "log|" with
    // nothing after it takes every day.
    EXPECT_EQ(sent[3].count(QLatin1Char('\r')), 1 + 4);
    // Only "log|" waits after loading.
    EXPECT_EQ(Host.Calls.filter("wait"), (QStringList{"wait 300", "wait 300", "wait 300"}));
    // The page's grid holds the last day loaded.
    EXPECT_EQ(Host.Logs.RowCount(), 4);
}

TEST_F(RemoteCommandsTest, ALogThatCannotBeReadIsSaidNeverAnsweredAsNoEvents) {
    // The table is dropped after the insert, so the read fails. The reply keeps the header and
    // carries the SQL error text instead of an empty list, and the error is also written to
    // stderr.
    AddEvent(UnixAt(2024, 3, 15, 9, 0, 0), "event", 1);
    Db.ExecuteStatement("drop table log");
    zt::test::StderrCapture err;
    Commands.MessageReceived("log", "1");
    ASSERT_EQ(Host.Sent.size(), 1u);
    EXPECT_EQ(Host.Sent[0].second.toStdString(),
              "Log file :\rDate/Time, Host name, IP address, Status\r"
              "The log could not be read: Error executing SQL \"select ID, "
              "Date_time from log order by ID\" : no such table: log");
    EXPECT_NE(err.Take().find("Error in EventsBeginningWith: "), std::string::npos);
}

TEST_F(RemoteCommandsTest, LogDateNeverReachesSQL) {
    AddEvent(UnixAt(2024, 3, 15, 9, 0, 0), "event", 1);
    // Both texts contain SQL. Each gets the header alone, the row count stays 1, and the statement
    // built from the same text does not contain it; its one bound value is the fixed value shown.
    Commands.MessageReceived("log|\" OR 1=1 --", "1");
    Commands.MessageReceived("log|'); delete from log; --", "1");
    EXPECT_EQ(SentTexts(), (QStringList{"Log file :\rDate/Time, Host name, IP address, Status",
                                        "Log file :\rDate/Time, Host name, IP address, Status"}));
    EXPECT_EQ(Db.OpenResultTable("select count(*) from log")->FieldInt64(0), 1);
    const TLogStatement statement = EventsBeginningWith(Db, "\" OR 1=1 --");
    EXPECT_FALSE(statement.SQL.contains("OR 1=1"));
    EXPECT_EQ(statement.Values, TSQLiteValues{"[]"});
}

TEST_F(RemoteCommandsTest, ACommandDuringAReplyWaitsForIt) {
    AddEvent(UnixAt(2024, 3, 14, 12, 0, 0), "event", 1);
    // The second message comes in while the first reply pumps messages.
    Host.OnPump = [this] {
        Commands.MessageReceived("groups", "2");
    };
    Commands.MessageReceived("log|14.03.2024", "1");
    ASSERT_EQ(Host.Sent.size(), 2u);
    EXPECT_EQ(Host.Sent[0].first, 1);
    EXPECT_TRUE(Host.Sent[0].second.startsWith("Log file :"));
    EXPECT_EQ(Host.Sent[0].second.count(QLatin1Char('\r')), 2); // the grid was not reloaded meanwhile
    EXPECT_EQ(Host.Sent[1], (std::pair<qint64, QString>{2, "Groups :\r\rServers\r- Web"}));
    EXPECT_EQ(Host.Calls, (QStringList{"log", "wait 300", "log", "send 1", "send 2"}));
    EXPECT_EQ(Host.Logged.size(), 2);
    EXPECT_FALSE(Commands.Busy());
}

TEST_F(RemoteCommandsTest, LongRepliesGoInPieces) {
    // "Groups :\r\r" is 10 characters, so 4490 more make 4500, which is cut into 2000, 2000 and
    // 500. It is logged once because there is one incoming message.
    Host.Tree = {Node(QString(4490, QLatin1Char('g')), "1")};
    Commands.MessageReceived("groups", "5");
    ASSERT_EQ(Host.Sent.size(), 3u);
    EXPECT_EQ(Host.Sent[0].second.size(), 2000);
    EXPECT_EQ(Host.Sent[1].second.size(), 2000);
    EXPECT_EQ(Host.Sent[2].second.size(), 500);
    EXPECT_EQ(Host.Sent[0].second + Host.Sent[1].second + Host.Sent[2].second,
              "Groups :\r\r" + QString(4490, QLatin1Char('g')));
    EXPECT_EQ(Host.Logged.size(), 1);
}

TEST_F(RemoteCommandsTest, LogOverManyEventsIsCutToTheNewestWithALastLineAndPacedPieces) {
    Db.ExecuteStatement("insert into hosts (host, IP) values (?, ?)", {"db1", "10.0.0.1"});
    const qint64 start = UnixAt(2024, 3, 14, 0, 0, 0);
    // A recursive CTE inserts 100000 events one second apart from 00:00 on the 14th, named e1 to
    // e100000.
    Db.ExecuteStatement("with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) "
                        "insert into log (Date_time, L_Status, Stat_D, ID_h_d) "
                        "select ? + i, 'e' || i, 'ID', 1 from n",
                        {start});
    Commands.MessageReceived("log|", "1");
    const QString reply = SentTexts().join(QString());
    const QStringList lines = reply.split(QLatin1Char('\r'));
    ASSERT_EQ(lines.size(), 2 + 200 + 1);
    EXPECT_EQ(lines[2],
              "1, " + DateTimeToDisplayText(DateTimeFromUnixTime(start + 99801)) + ", db1, 10.0.0.1, e99801");
    EXPECT_EQ(lines[201], "200, " + DateTimeToDisplayText(DateTimeFromUnixTime(start + 100000)) +
                              ", db1, 10.0.0.1, e100000");
    EXPECT_EQ(lines.last(), "Only the last 200 of 100000 events are shown.");
    EXPECT_EQ(Host.Logs.RowCount(), 200);
    // Every piece after the first waits its turn.
    EXPECT_GT(Host.Sent.size(), 1u);
    // Every piece after the first waits 500 ms before it goes out, so the count of waits is the
    // count of pieces minus one.
    EXPECT_EQ(Host.Calls.filter("wait 500").size(), qsizetype(Host.Sent.size()) - 1);
}
