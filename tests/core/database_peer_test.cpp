// The database files against real programs: the sqlite3 shell checks what the program writes and
// holds a write lock, lighttpd serves the refresh (a good database, a 404, a garbage body).
#include "core/DatabaseBackup.h"
#include "core/DatabaseLoader.h"
#include "core/DatabaseSchema.h"
#include "core/SQLiteDb.h"

#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

using namespace zt::test;

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Stdout and stderr are merged, so a shell error appears in the compared text instead of an empty
// string. Rc, when given, receives the exit status. The SQL sits inside double quotes on the
// command line, so any double quote in it must arrive already escaped as \".
std::string Shell(const std::string& Db, const std::string& Sql, int* Rc = nullptr) {
    return RunCommand("sqlite3 '" + Db + "' \"" + Sql + "\" 2>&1", Rc);
}

std::string ExpectedTableInfo(const TTableSchema& Table) {
    std::string text;
    for (size_t i = 0; i < Table.Columns.size(); ++i) {
        const std::string type = i == 0 ? "INTEGER" : Table.Columns[i].second.toStdString();
        text += std::to_string(i) + "|" + Table.Columns[i].first.toStdString() + "|" + type + "|0||" +
                (i == 0 ? "1" : "0") + "\n";
    }
    return text;
}

// The row count is read once up front, and the cursor moves forward after each row is appended, so
// the list holds every Status in ID order.
QStringList LogLines(TSQLiteDatabase& Db) {
    QStringList lines;
    auto table = Db.OpenResultTable("select Status from program_log order by ID");
    for (int i = 0; i < table->RowCount(); ++i, table->NextRow())
        lines.append(table->FieldText(0));
    return lines;
}

class DatabasePeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveProgram("sqlite3"))
            GTEST_SKIP() << "sqlite3 shell not installed";
    }
    // DataFolder ends with a slash, and the tests then expect dbm.db, ndbm.db and backup.db
    // directly inside Dir.
    TDatabaseLoadContext Context() {
        TDatabaseLoadContext context;
        context.DataFolder = Q(Dir.path() + "/");
        return context;
    }
    TempDir Dir;
    TSQLiteDatabase Db;
};

} // namespace

TEST_F(DatabasePeerTest, NewDatabaseHasTheExactTables) {
    // The program's connection is closed before the shell opens the file.
    LoadDatabaseAtStart(Db, Context());
    Db.Close();
    const std::string path = Dir.file("dbm.db");
    for (const TTableSchema& table : DatabaseTables())
        EXPECT_EQ(Shell(path, "PRAGMA table_info(" + table.Name.toStdString() + ")"),
                  ExpectedTableInfo(table));
    EXPECT_EQ(Shell(path, "PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(Shell(path, "select Status from program_log"), "Zorvanite Tarnequill Pro has been started\n");
    EXPECT_THAT(Shell(path, "select name from sqlite_master where type='index' order by name"),
                ::testing::HasSubstr("idx_log_ID_h_d\n"));
}

TEST_F(DatabasePeerTest, ValuesWrittenByTheShellReadBackExactly) {
    const std::string path = Dir.file("dbm.db");
    LoadDatabaseAtStart(Db, Context());
    Db.Close();
    // The C++ text \\\"hi\\\" reaches the shell command as \"hi\", which the double-quoted
    // argument turns into "hi" inside the SQL literal.
    Shell(path,
          "insert into program_log (Date_time, Status) values ('5', 'He said \\\"hi\\\"'), ('6', 'IP'), "
          "('7', 'Сервер недоступен')");
    Db.Open(Q(path));
    // mid(1) drops the start entry the load wrote before the shell's rows.
    EXPECT_EQ(LogLines(Db).mid(1),
              QStringList({"He said \"hi\"", "IP", QString::fromUtf8("Сервер недоступен")}));
    // And what the program writes, the shell reads as the same UTF-8 bytes.
    Db.ExecuteStatement("insert into syslog (Date_time, Status, IP) values (?,?,?)",
                        {"1", QString::fromUtf8("Ключ \"x\""), "Host"});
    Db.Close();
    EXPECT_EQ(Shell(path, "select Status || '|' || IP from syslog"), "Ключ \"x\"|Host\n");
}

TEST_F(DatabasePeerTest, AnotherProgramsWriteLockRaisesAfterTheBusyWait) {
    const std::string path = Dir.file("dbm.db");
    LoadDatabaseAtStart(Db, Context());
    // The shell opens an exclusive transaction and then keeps its stdin open for 20 seconds
    // through sleep. The lock therefore lasts until stop() ends the process, and nothing is
    // committed.
    PeerProcess holder(
        {"sh", "-c",
         "(echo \"BEGIN EXCLUSIVE; insert into log (Date_time) values ('peer');\"; sleep 20) | "
         "sqlite3 '" +
             path + "'"});
    bool locked = false;
    // The peer needs time to start. Polling every 50 ms, up to 100 times, allows about five
    // seconds for the lock to appear. While locked, the first failure comes from preparing the
    // read, with the generic prepare message.
    for (int i = 0; i < 100 && !locked; ++i) {
        try {
            Db.OpenResultTable("select count(*) from log");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } catch (const ESQLiteException& e) {
            EXPECT_STREQ(e.what(), "Could not prepare SQL statement");
            locked = true;
        }
    }
    ASSERT_TRUE(locked);
    try {
        Db.ExecuteStatement("insert into log (Date_time) values ('me')");
        ADD_FAILURE() << "insert went through a foreign exclusive lock";
    } catch (const ESQLiteException& e) {
        // The write message carries the full SQL text followed by SQLite's own "database is
        // locked".
        EXPECT_EQ(std::string(e.what()), "Error executing SQL statement \"insert into log (Date_time) values "
                                         "('me')\" : database is locked");
    }
    TBackupOptions options;
    // A 200 ms busy limit keeps the failing backup short. The file written beforehand shows that a
    // failed backup leaves an existing backup.db as it was.
    options.BusyLimitMs = 200;
    WriteFile(Dir.file("backup.db"), "previous");
    EXPECT_FALSE(BackupDatabaseFile(Q(path), Q(Dir.file("backup.db")), &Db, options).Ok);
    EXPECT_EQ(ReadFile(Dir.file("backup.db")), "previous");
    holder.stop();
    // With the peer gone, its uncommitted insert is discarded, so the only row counted is this
    // one.
    Db.ExecuteStatement("insert into log (Date_time) values ('me')");
    EXPECT_EQ(Db.OpenResultTable("select count(*) from log")->FieldInt64(0),
              1); // the peer's row was rolled back
}

TEST_F(DatabasePeerTest, BackupIsSoundWhileAnOpenTransactionExceedsTheCache) {
    const std::string path = Dir.file("dbm.db");
    LoadDatabaseAtStart(Db, Context());
    Db.StartTransaction();
    // 2000 rows of 2048 characters stay uncommitted while the backup runs.
    const QString payload(2048, QLatin1Char('p'));
    for (int i = 0; i < 2000; ++i) // about 4 MB, more than the default page cache
        Db.ExecuteStatement("insert into syslog (Date_time, Status, IP) values (?,?,?)",
                            {i, payload, "127.0.0.1"});
    TDatabaseBackup backup;
    // Start takes the data folder and writes backup.db inside it; Wait blocks until the result is
    // ready. The backup holds only committed data, so syslog is empty in the copy.
    ASSERT_TRUE(backup.Start(Q(Dir.path() + "/"), Db));
    const TBackupResult result = backup.Wait();
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_EQ(Shell(Dir.file("backup.db"), "PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(Shell(Dir.file("backup.db"), "select count(*) from syslog"), "0\n");
    // The shell can still read the live file's committed state meanwhile.
    EXPECT_EQ(Shell(path, "select count(*) from program_log"), "1\n");
    Db.CommitTransaction();
    Db.Close();
    EXPECT_EQ(Shell(path, "PRAGMA integrity_check"), "ok\n");
    // Only after the commit do all 2000 rows reach the live file.
    EXPECT_EQ(Shell(path, "select count(*) from syslog"), "2000\n");
}

class RefreshPeerTest : public DatabasePeerTest {
protected:
    void SetUp() override {
        DatabasePeerTest::SetUp();
        // The base SetUp may already have skipped the test, and GTEST_SKIP in a helper only
        // returns from that helper, so this check stops the rest of the setup.
        if (IsSkipped())
            return;
        if (!HaveProgram("lighttpd"))
            GTEST_SKIP() << "lighttpd not installed";
        Port = FreeTcpPort();
        RunCommand("mkdir -p '" + Web.path() + "/www'");
        const std::string good = Web.path() + "/www/good.db";
        Shell(good, "CREATE TABLE program_log (ID INTEGER PRIMARY KEY, Date_time TEXT, Status TEXT); "
                    "insert into program_log (Date_time, Status) values ('1', 'served');");
        WriteFile(Web.path() + "/www/garbage.db", "<html><body>Service unavailable</body></html>\n");
        Server = PeerProcess({PeerScript("lighttpd.sh"), Web.path(), std::to_string(Port)});
        ASSERT_TRUE(WaitForTcpPort("127.0.0.1", Port));
        // A local dbm.db with a 'local' row lets each test tell which file the load opened.
        Shell(Dir.file("dbm.db"),
              "CREATE TABLE program_log (ID INTEGER PRIMARY KEY, Date_time TEXT, Status TEXT); "
              "insert into program_log (Date_time, Status) values ('1', 'local');");
    }
    TDatabaseLoadResult LoadFrom(const std::string& Url) {
        TDatabaseLoadContext context = Context();
        // Every call starts from a fresh context whose 49 slots all hold "0", so indexes 40 and 41
        // exist before the URL and "-1" are written into them.
        for (int i = 0; i < 49; ++i)
            context.Settings.append("0");
        context.Settings[40] = Q(Url);
        context.Settings[41] = "-1";
        return LoadDatabaseAtStart(Db, context);
    }
    std::string Url(const std::string& Name) const {
        return "http://127.0.0.1:" + std::to_string(Port) + "/" + Name;
    }
    TempDir Web;
    PeerProcess Server;
    int Port = 0;
};

TEST_F(RefreshPeerTest, GoodDatabaseIsFetchedAndOpened) {
    const TDatabaseLoadResult result = LoadFrom(Url("good.db"));
    // A successful fetch opens ndbm.db. Its log holds the served row followed by the start entry
    // the load appends. dbm.db keeps its own 'local' row.
    EXPECT_TRUE(result.Refreshed);
    EXPECT_EQ(result.OpenedFile, Q(Dir.file("ndbm.db")));
    EXPECT_EQ(LogLines(Db), QStringList({"served", "Zorvanite Tarnequill Pro has been started"}));
    Db.Close();
    EXPECT_EQ(Shell(Dir.file("ndbm.db"), "PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(Shell(Dir.file("dbm.db"), "select Status from program_log"), "local\n");
}

TEST_F(RefreshPeerTest, FailedFetchesKeepAWorkingDatabase) {
    // The port is taken from FreeTcpPort and no server is started on it, so this URL stands for an
    // unreachable host beside the 404 and the HTML body.
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(FreeTcpPort()) + "/good.db";
    for (const std::string& url : {Url("missing.db"), Url("garbage.db"), unreachable}) {
        const TDatabaseLoadResult result = LoadFrom(url);
        EXPECT_FALSE(result.Refreshed) << url;
        EXPECT_EQ(result.OpenedFile, Q(Dir.file("dbm.db"))) << url;
        const QStringList log = LogLines(Db);
        // At least three log rows are expected: the local row, the refresh error just before the
        // last entry, and the start entry at the end.
        ASSERT_GE(log.size(), 3);
        EXPECT_TRUE(
            log[log.size() - 2].startsWith(Q("Error! Failed to refresh the database from " + url + ": ")))
            << log[log.size() - 2].toStdString();
        EXPECT_EQ(log.last(), "Zorvanite Tarnequill Pro has been started");
        // A write to hosts shows that the fallback database is open and usable after each failure.
        Db.ExecuteStatement("insert into hosts (host) values ('still works')");
        Db.Close();
        EXPECT_FALSE(QFileInfo::exists(Q(Dir.file("ndbm.db"))));
    }
    // A fourth load after the three failures still opens dbm.db.
    EXPECT_THAT(LoadFrom(Url("missing.db")).OpenedFile.toStdString(), ::testing::EndsWith("dbm.db"));
}

TEST_F(RefreshPeerTest, AnswerLargerThanTheLimitIsRefused) {
    const std::string served = ReadFile(Web.path() + "/www/good.db");
    ASSERT_GT(served.size(), 1024u);
    int code = 0;
    QString error;
    // With a 1024-byte limit the fetch fails and creates no file. The second call, with a limit
    // equal to the served size, succeeds, so a body exactly at the limit is accepted.
    EXPECT_FALSE(FetchDatabaseOverHttp(Q(Url("good.db")), Q(Dir.file("fetched.db")), code, error, 1024));
    EXPECT_EQ(error, "the answer is larger than 1024 bytes");
    EXPECT_FALSE(QFileInfo::exists(Q(Dir.file("fetched.db"))));
    EXPECT_TRUE(FetchDatabaseOverHttp(Q(Url("good.db")), Q(Dir.file("fetched.db")), code, error,
                                      qint64(served.size())))
        << error.toStdString();
    EXPECT_EQ(code, 200);
    EXPECT_TRUE(ReadFile(Dir.file("fetched.db")) == served);
    EXPECT_EQ(DatabaseFetchBodyLimit, 512LL * 1024 * 1024);
}
