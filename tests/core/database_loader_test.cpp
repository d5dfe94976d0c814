// Start-up load without the host grid: schema creation on a new folder, the start message, the
// group tree (including groups stored before their parents) and the database refresh cases.
#include "core/DatabaseBackup.h"
#include "core/DatabaseLoader.h"
#include "core/DatabaseSchema.h"
#include "core/ProgramLogSink.h"
#include "core/SQLiteDb.h"

#include "tests/core/database_helpers.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Turns the std::string paths from the temp-folder helpers into the QString the loader and
// database API take.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Records what the loader hands the group-tree sink: the last tree shown and how often each call
// came, so tests can require one show and one expansion restore on a normal load and none when no
// database opens.
class TRecordingTreeSink : public IGroupTreeSink {
public:
    void ShowGroupTree(const TGroupTree& Nodes) override {
        // Each call replaces the stored tree, so after several loads Tree holds only the latest
        // one while Shown keeps counting.
        Tree = Nodes;
        ++Shown;
    }
    void RestoreTreeExpansion() override { ++Restored; }
    TGroupTree Tree;
    int Shown = 0;
    int Restored = 0;
};

// "name<parent" per node, parents resolved through the node list.
std::vector<std::string> Describe(const TGroupTree& Tree) {
    // A negative ParentIndex marks a root; otherwise it indexes this same vector. For example,
    // nodes Top (index 0, parent -1) and Child (parent 0) give {"Top", "Child<Top"}.
    std::vector<std::string> out;
    for (const auto& node : Tree) {
        std::string text = node.Caption.toStdString();
        if (node.ParentIndex >= 0)
            text += "<" + Tree[node.ParentIndex].Caption.toStdString();
        out.push_back(text);
    }
    return out;
}

// Builds 49 settings lines of "0" and puts the refresh source at index 40 and the synchronize flag
// at index 41, the two values the refresh tests read back through EditDb, SynchronizeDb and
// Refreshed.
QStringList SettingsWith(const QString& Source, const QString& Synchronize) {
    QStringList settings;
    for (int i = 0; i < 49; ++i)
        settings.append(QStringLiteral("0"));
    settings[40] = Source;
    settings[41] = Synchronize;
    return settings;
}

// Reads program_log's Status column in ID order; i and the row cursor advance together, bounded by
// RowCount.
QStringList ProgramLog(TSQLiteDatabase& Db) {
    QStringList lines;
    auto table = Db.OpenResultTable("select Status from program_log order by ID");
    for (int i = 0; i < table->RowCount(); ++i, table->NextRow())
        lines.append(table->FieldText(0));
    return lines;
}

// A small database with one marker row in program_log, as another copy of the program would leave.
void MakeMarkedDatabase(const std::string& Path, const QString& Marker) {
    // The connection lives only inside this function, so the test's own Db is the only one the
    // helper leaves behind.
    TSQLiteDatabase db(Q(Path));
    CreateMissingTables(db);
    db.ExecuteStatement("insert into program_log (Date_time, Status) values ('1', ?)", {Marker});
}

// Each test gets a fresh temporary folder, an unopened database object and a recording sink; loads
// go through Context().
class LoaderTest : public ::testing::Test {
protected:
    // The folder keeps its trailing slash, since the tests expect OpenedFile to be the folder path
    // followed directly by dbm.db. Settings, ShowMessage and Fetch stay at their defaults unless a
    // test sets them.
    TDatabaseLoadContext Context() {
        TDatabaseLoadContext context;
        context.DataFolder = Q(Dir.path() + "/");
        context.GroupTree = &Sink;
        return context;
    }
    zt::test::TempDir Dir;
    TSQLiteDatabase Db;
    TRecordingTreeSink Sink;
};

} // namespace

// A load into an empty folder creates dbm.db with every table of the schema in declared column
// order and writes nothing to program_log but the start message.
TEST_F(LoaderTest, NewFolderGetsEveryTableAndTheStartMessage) {
    const TDatabaseLoadResult result = LoadDatabaseAtStart(Db, Context());
    EXPECT_EQ(result.OpenedFile, Q(Dir.file("dbm.db")));
    EXPECT_FALSE(result.HasGroups);
    EXPECT_TRUE(Sink.Tree.empty());
    EXPECT_EQ(Sink.Shown, 1);
    EXPECT_EQ(Sink.Restored, 1);
    EXPECT_TRUE(HostLoadCounters.Finished());
    for (const TTableSchema& table : DatabaseTables()) {
        auto info = Db.OpenResultTable("select name, type, pk from pragma_table_info(?)", {table.Name});
        ASSERT_EQ(info->RowCount(), int(table.Columns.size())) << table.Name.toStdString();
        for (size_t i = 0; i < table.Columns.size(); ++i, info->NextRow()) {
            EXPECT_EQ(info->FieldText(0), table.Columns[i].first);
            // Only the first column is checked as INTEGER and as the primary key (pk 1); every
            // other column must carry its listed type and pk 0.
            const QString type = i == 0 ? QStringLiteral("INTEGER") : table.Columns[i].second;
            EXPECT_EQ(info->FieldText(1), type);
            EXPECT_EQ(info->FieldInt64(2), i == 0 ? 1 : 0);
        }
    }
    EXPECT_EQ(ProgramLog(Db), QStringList{"Zorvanite Tarnequill Pro has been started"});
    // In SQLite an auto_vacuum value of 1 is FULL mode, and the setting only takes hold if it is
    // made before the first table is created.
    EXPECT_EQ(Db.OpenResultTable("PRAGMA auto_vacuum")->FieldInt64(0), 1);
    EXPECT_EQ(HostsColumnNames().size(), 40);
    EXPECT_EQ(CreateTableStatement(DatabaseTable("program_log")),
              "CREATE TABLE program_log (ID INTEGER PRIMARY KEY, Date_time TEXT, Status TEXT)");
}

// SQLite table names ignore case, so a table stored as LOG counts as log: the loader keeps its two
// columns and still creates the tables that are absent, such as realtime_traf_p.
TEST_F(LoaderTest, ExistingTablesAreNeverAltered) {
    {
        TSQLiteDatabase other(Q(Dir.file("dbm.db")));
        other.ExecuteStatement("CREATE TABLE LOG (ID INTEGER PRIMARY KEY, Extra TEXT)");
    }
    LoadDatabaseAtStart(Db, Context());
    auto info = Db.OpenResultTable("select name from pragma_table_info('log')");
    ASSERT_EQ(info->RowCount(), 2);
    // Skips the ID row to reach the second column.
    info->NextRow();
    EXPECT_EQ(info->FieldText(0), "Extra");
    EXPECT_TRUE(Db.HasTable("realtime_traf_p"));
}

// log lacks L_Status, so one line is shown and logged ahead of the start message; Program_Log
// matches despite its case, so it produces no line.
TEST_F(LoaderTest, ATableWithAColumnMissingIsSaidAtStart) {
    {
        TSQLiteDatabase other(Q(Dir.file("dbm.db")));
        other.ExecuteStatement(
            "CREATE TABLE log (ID INTEGER PRIMARY KEY, Date_time TEXT, Stat_D TEXT, ID_h_d INTEGER)");
        other.ExecuteStatement(
            "CREATE TABLE Program_Log (id INTEGER PRIMARY KEY, date_time TEXT, STATUS TEXT)");
    }
    QStringList shown;
    TDatabaseLoadContext context = Context();
    context.ShowMessage = [&](const QString& Text) {
        shown.append(Text);
    };
    LoadDatabaseAtStart(Db, context);
    const QString line =
        "Error! The table log of the database has the columns \"ID, Date_time, Stat_D, ID_h_d\"; "
        "the program writes \"ID, Date_time, L_Status, Stat_D, ID_h_d\".";
    EXPECT_EQ(shown, QStringList{line});
    // Names differing only in case are the same columns to the engine.
    EXPECT_EQ(ProgramLog(Db), (QStringList{line, "Zorvanite Tarnequill Pro has been started"}));
}

// The data folder does not exist, so nothing opens; the counters are reset first so that
// Finished() reflects only this load, and the tree is never shown.
TEST_F(LoaderTest, NoDatabaseStillFinishesTheLoad) {
    TDatabaseLoadContext context = Context();
    context.DataFolder = Q(Dir.path() + "/missing/");
    HostLoadCounters.Reset();
    const TDatabaseLoadResult result = LoadDatabaseAtStart(Db, context);
    EXPECT_TRUE(result.OpenedFile.isEmpty());
    EXPECT_FALSE(Db.IsOpen());
    EXPECT_TRUE(HostLoadCounters.Finished());
    EXPECT_EQ(Sink.Shown, 0);
}

// Roots with an empty parent come first (Top, Second); then each pass attaches rows whose parent
// is already placed (Child and Группа, then Grandchild). When a pass attaches nothing, the
// earliest leftover becomes a root and attaching resumes: Orphan takes Under orphan, then Loop A
// takes Loop B.
TEST_F(LoaderTest, GroupTreeAttachesUntilNothingMoreAttaches) {
    Db.Open(Q(Dir.file("dbm.db")));
    CreateMissingTables(Db);
    const char* rows[][3] = {
        {"Grandchild", "5", "3"}, // stored before its parent and grandparent
        {"Top", "1", ""},           {"Child", "3", "1"},
        {"Second", "2", ""},        {"Orphan", "7", "99"}, // parent not stored at all
        {"Under orphan", "8", "7"}, {"Loop A", "10", "11"},
        {"Loop B", "11", "10"},     {"Группа", "12", "2"},
    };
    for (const auto& row : rows)
        Db.ExecuteStatement(
            "insert into list_group (Name, N_group, parent_id) values (?,?,?)",
            {QString::fromUtf8(row[0]), QString::fromUtf8(row[1]), QString::fromUtf8(row[2])});
    const TGroupTree tree = BuildGroupTree(Db);
    EXPECT_EQ(Describe(tree),
              (std::vector<std::string>{"Top", "Second", "Child<Top", "Группа<Second", "Grandchild<Child",
                                        "Orphan", "Under orphan<Orphan", "Loop A", "Loop B<Loop A"}));
    // Records keep the stored strings unchanged; tree[4] is Grandchild, still naming group "3" as
    // its parent.
    EXPECT_EQ(tree[0].Record->Group, "1");
    EXPECT_EQ(tree[0].Record->ParentGroup, "");
    EXPECT_EQ(tree[4].Record->ParentGroup, "3");
    EXPECT_EQ(tree[4].Record->Name, "Grandchild");
    Db.Close();
    // The loader builds the same tree through the sink and selects the first root, whose group
    // number is "1".
    const TDatabaseLoadResult result = LoadDatabaseAtStart(Db, Context());
    EXPECT_TRUE(result.HasGroups);
    EXPECT_EQ(result.SelectedGroup, 1);
    EXPECT_EQ(result.FirstGroup, "1");
    EXPECT_EQ(Sink.Tree.size(), tree.size());
}

// Rows that repeat an N_group collapse into the node of the first one stored, so "A again" and
// "Kid again" add nothing and Kid hangs under A only once.
TEST_F(LoaderTest, RowsSharingANumberAreOneGroupAndAChildGoesUnderItOnce) {
    Db.Open(Q(Dir.file("dbm.db")));
    CreateMissingTables(Db);
    for (const auto& [name, group, parent] :
         {std::tuple{"A", "1", ""}, std::tuple{"A again", "1", ""}, std::tuple{"Kid", "4", "1"},
          std::tuple{"Kid again", "4", "1"}, std::tuple{"B", "2", ""}, std::tuple{"Under B", "5", "2"}})
        Db.ExecuteStatement("insert into list_group (Name, N_group, parent_id) values (?,?,?)",
                            {name, group, parent});
    const TGroupTree tree = BuildGroupTree(Db);
    EXPECT_EQ(Describe(tree), (std::vector<std::string>{"A", "B", "Kid<A", "Under B<B"}));
    EXPECT_EQ(tree[2].Record->Name, "Kid");
    EXPECT_EQ(tree[2].Record->ParentGroup, "1");
}

TEST_F(LoaderTest, PairsOfRowsSharingNumbersOnEveryLevelGiveOneNodePerLevel) {
    // Another program's table: two rows per group number, each level the child of the one before.
    // Hanging each child under every matching node would double the nodes on every level.
    Db.Open(Q(Dir.file("dbm.db")));
    CreateMissingTables(Db);
    const int levels = 12;
    for (int level = 1; level <= levels; ++level)
        for (int copy = 0; copy < 2; ++copy)
            Db.ExecuteStatement("insert into list_group (Name, N_group, parent_id) values (?,?,?)",
                                {QStringLiteral("Level %1 copy %2").arg(level).arg(copy), level,
                                 level == 1 ? QString() : QString::number(level - 1)});
    const TGroupTree tree = BuildGroupTree(Db);
    ASSERT_EQ(tree.size(), size_t(levels));
    // Twelve levels of two rows each give twelve nodes in a single chain: node i has parent i-1
    // (the root -1) and the caption of copy 0.
    for (int i = 0; i < levels; ++i) {
        EXPECT_EQ(tree[i].ParentIndex, i - 1);
        EXPECT_EQ(tree[i].Caption, QStringLiteral("Level %1 copy 0").arg(i + 1));
    }
}

// A damaged hosts page does not stop the open: the file is still used, one message carries the
// engine's own words, and the log reads marker, damage line, start message.
TEST_F(LoaderTest, DamagedDatabaseIsReportedToTheOperatorAtStart) {
    MakeMarkedDatabase(Dir.file("dbm.db"), "marker");
    zt::dbtest::DamageTablePage(Dir.file("dbm.db"), "hosts");
    QStringList shown;
    TDatabaseLoadContext context = Context();
    context.ShowMessage = [&](const QString& Text) {
        shown.append(Text);
    };
    const TDatabaseLoadResult result = LoadDatabaseAtStart(Db, context);
    EXPECT_EQ(result.OpenedFile, Q(Dir.file("dbm.db")));
    ASSERT_EQ(shown.size(), 1);
    const QString expectedStart =
        QStringLiteral("Error! The database \"%1\" is damaged: ").arg(Q(Dir.file("dbm.db")));
    EXPECT_TRUE(shown[0].startsWith(expectedStart)) << shown[0].toStdString();
    EXPECT_GT(shown[0].size(), expectedStart.size()) << "SQLite's words follow";
    // The same line once in the program log, before the start message.
    const QStringList log = ProgramLog(Db);
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0], "marker");
    EXPECT_EQ(log[1], shown[0]);
    EXPECT_EQ(log[2], "Zorvanite Tarnequill Pro has been started");
}

// An undamaged database shows no message; the log gains only the start message after the marker.
TEST_F(LoaderTest, SoundDatabaseShowsNoMessage) {
    MakeMarkedDatabase(Dir.file("dbm.db"), "marker");
    QStringList shown;
    TDatabaseLoadContext context = Context();
    context.ShowMessage = [&](const QString& Text) {
        shown.append(Text);
    };
    LoadDatabaseAtStart(Db, context);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(ProgramLog(Db), (QStringList{"marker", "Zorvanite Tarnequill Pro has been started"}));
}

// A directory at the database path makes the open fail; the sink receives the generic line first
// and the reason second.
TEST_F(LoaderTest, UnopenableDatabaseLogsTheReasonAfterTheSystemsText) {
    // A folder where dbm.db should be: the engine cannot open it.
    ASSERT_TRUE(QDir().mkpath(Q(Dir.file("dbm.db"))));
    QStringList lines;
    SetProgramLogSink([&](const QString& Line) { lines.append(Line); });
    const TDatabaseLoadResult result = LoadDatabaseAtStart(Db, Context());
    // The sink lambda captures the local list by reference, so it is removed before the list goes
    // out of scope.
    SetProgramLogSink({});
    EXPECT_TRUE(result.OpenedFile.isEmpty());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "Error! Failed to load database!");
    EXPECT_TRUE(lines[1].startsWith(
        QStringLiteral("The database \"%1\" could not be opened: ").arg(Q(Dir.file("dbm.db")))))
        << lines[1].toStdString();
}

// A synchronize flag that does not parse leaves both SynchronizeDb false and EditDb empty; with
// "0" the source is recorded but no refresh runs. TextToBoolean accepts "-1" and "True" as true
// and "0" as false, and refuses empty text.
TEST_F(LoaderTest, SettingsLinesChooseTheRefresh) {
    TDatabaseLoadContext context = Context();
    context.Settings = SettingsWith("/share/db.db", "not a boolean");
    TDatabaseLoadResult result = LoadDatabaseAtStart(Db, context);
    EXPECT_FALSE(result.SynchronizeDb);
    EXPECT_EQ(result.EditDb, ""); // the failing line 41 ends the step before line 40
    Db.Close();
    context.Settings = SettingsWith("/share/db.db", "0");
    result = LoadDatabaseAtStart(Db, context);
    EXPECT_FALSE(result.SynchronizeDb);
    EXPECT_EQ(result.EditDb, "/share/db.db");
    EXPECT_FALSE(result.Refreshed);
    bool value = false;
    EXPECT_TRUE(TextToBoolean("-1", value) && value);
    EXPECT_TRUE(TextToBoolean("True", value) && value);
    EXPECT_TRUE(TextToBoolean("0", value) && !value);
    EXPECT_FALSE(TextToBoolean("", value));
}

// A refresh from a file opens the copy as ndbm.db, leaves dbm.db byte for byte unchanged and
// leaves no .part file behind; the backup still reads dbm.db, so the copy holds "local".
TEST_F(LoaderTest, RefreshFromAFileOpensTheCopy) {
    zt::test::TempDir share;
    MakeMarkedDatabase(share.file("shared.db"), "from the share");
    MakeMarkedDatabase(Dir.file("dbm.db"), "local");
    const auto before = zt::test::ReadFile(Dir.file("dbm.db"));
    TDatabaseLoadContext context = Context();
    context.Settings = SettingsWith(Q(share.file("shared.db")), "-1");
    const TDatabaseLoadResult result = LoadDatabaseAtStart(Db, context);
    EXPECT_TRUE(result.Refreshed);
    EXPECT_EQ(result.OpenedFile, Q(Dir.file("ndbm.db")));
    EXPECT_EQ(ProgramLog(Db).first(), "from the share");
    EXPECT_EQ(zt::test::ReadFile(Dir.file("dbm.db")), before);
    EXPECT_FALSE(QFileInfo::exists(Q(Dir.file("ndbm.db.part"))));
    // The hourly copy is still taken of dbm.db.
    TDatabaseBackup backup;
    ASSERT_TRUE(backup.Start(context.DataFolder, Db));
    ASSERT_TRUE(backup.Wait().Ok);
    TSQLiteDatabase copy(Q(Dir.file("backup.db")));
    EXPECT_EQ(ProgramLog(copy), QStringList{"local"});
}

TEST_F(LoaderTest, FailedRefreshOpensDbmAndLogsWhy) {
    zt::test::TempDir share;
    zt::test::WriteFile(share.file("garbage.db"), std::string(4096, 'g'));
    // A corrupt file that still carries the header.
    zt::test::WriteFile(share.file("corrupt.db"),
                        std::string("SQLite format 3\0", 16) + std::string(4080, '\x7f'));
    MakeMarkedDatabase(Dir.file("dbm.db"), "local");
    // Garbage, a header-only file and a missing file each fail; a stale ndbm.db from before stays
    // untouched, dbm.db opens, and the failure line sits just before the start message.
    for (const std::string& source :
         {share.file("garbage.db"), share.file("corrupt.db"), share.file("none.db")}) {
        zt::test::WriteFile(Dir.file("ndbm.db"), "stale");
        TDatabaseLoadContext context = Context();
        context.Settings = SettingsWith(Q(source), "-1");
        const TDatabaseLoadResult result = LoadDatabaseAtStart(Db, context);
        EXPECT_FALSE(result.Refreshed) << source;
        EXPECT_EQ(result.OpenedFile, Q(Dir.file("dbm.db")));
        const QStringList log = ProgramLog(Db);
        EXPECT_TRUE(
            log[log.size() - 2].startsWith("Error! Failed to refresh the database from " + Q(source) + ": "))
            << log.join('|').toStdString();
        EXPECT_EQ(log.last(), "Zorvanite Tarnequill Pro has been started");
        EXPECT_EQ(zt::test::ReadFile(Dir.file("ndbm.db")), "stale");
        EXPECT_FALSE(QFileInfo::exists(Q(Dir.file("ndbm.db.part"))));
        // Closing lets the next pass load from scratch.
        Db.Close();
    }
}

// The Fetch stub writes the body to the path it is given and reports the status; only a 200 answer
// carrying a sound database refreshes. A false return with an error stands for no answer at all.
TEST_F(LoaderTest, HttpRefreshNeedsStatus200AndASoundDatabase) {
    zt::test::TempDir share;
    MakeMarkedDatabase(share.file("good.db"), "fetched");
    MakeMarkedDatabase(Dir.file("dbm.db"), "local");
    struct TCase {
        int Status;
        std::string Body;
        bool Answered;
        bool Refreshed;
    };
    const TCase cases[] = {
        {200, zt::test::ReadFile(share.file("good.db")), true, true},
        {404, zt::test::ReadFile(share.file("good.db")), true, false},
        {200, "<html>not a database</html>", true, false},
        {0, "", false, false},
    };
    for (const TCase& c : cases) {
        TDatabaseLoadContext context = Context();
        context.Settings = SettingsWith("http://127.0.0.1:1/db", "-1");
        // Proves the configured address reached the stub unchanged.
        QString fetchedUrl;
        context.Fetch = [&](const QString& Url, const QString& Path, int& Status, QString& Error) {
            fetchedUrl = Url;
            zt::test::WriteFile(Path.toStdString(), c.Body);
            Status = c.Status;
            if (!c.Answered)
                Error = "connection refused";
            return c.Answered;
        };
        const TDatabaseLoadResult result = LoadDatabaseAtStart(Db, context);
        EXPECT_EQ(fetchedUrl, "http://127.0.0.1:1/db");
        EXPECT_EQ(result.Refreshed, c.Refreshed) << c.Status;
        EXPECT_EQ(ProgramLog(Db).first(), c.Refreshed ? "fetched" : "local");
        if (!c.Refreshed) {
            EXPECT_TRUE(
                ProgramLog(Db).join('|').contains("Error! Failed to refresh the database from http://"));
        }
        Db.Close();
        // Removing ndbm.db keeps one case's fetched copy from being found by the next.
        QFile::remove(Q(Dir.file("ndbm.db")));
    }
}
