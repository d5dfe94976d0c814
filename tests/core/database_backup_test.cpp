// The hourly backup (engine backup into a temporary file, renamed, with the source's date) and the
// long-transaction helpers, including a transaction the engine abandoned by itself.
#include "core/DatabaseBackup.h"
#include "core/DatabaseSchema.h"
#include "core/DatabaseTransaction.h"
#include "core/ProgramLog.h"
#include "core/SQLiteDb.h"

#include "tests/core/database_helpers.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

qint64 Count(TSQLiteDatabase& Db, const QString& Table) {
    return Db.OpenResultTable("select count(*) from " + Table)->FieldInt64(0);
}

QString IntegrityOf(const QString& Path) {
    TSQLiteDatabase copy(Path);
    return copy.OpenResultTable("PRAGMA integrity_check")->FieldText(0);
}

timespec ModificationTime(const std::string& Path) {
    struct stat info {};
    ::stat(Path.c_str(), &info);
    return info.st_mtim;
}

class BackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        Live.Open(Q(Dir.file("dbm.db")));
        CreateMissingTables(Live);
        for (int i = 0; i < 50; ++i)
            Live.ExecuteStatement("insert into log (Date_time, L_Status, Stat_D, ID_h_d) values (?,?,?,?)",
                                  {QString::number(i), "committed", "ID", i});
    }
    void FillOpenTransaction(int Rows) {
        Live.StartTransaction();
        const QString payload(1024, QLatin1Char('x'));
        for (int i = 0; i < Rows; ++i)
            Live.ExecuteStatement("insert into syslog (Date_time, Status, IP) values (?,?,?)",
                                  {QString::number(i), payload, "127.0.0.1"});
    }

    zt::test::TempDir Dir;
    TSQLiteDatabase Live;
};

} // namespace

TEST_F(BackupTest, CopyHoldsTheLastCommitWhileALargeTransactionIsOpen) {
    FillOpenTransaction(3000); // about 3 MB of uncommitted pages
    const auto sourceTime = ModificationTime(Dir.file("dbm.db"));
    TBackupOptions options;
    options.PagesPerStep = 2;
    const TBackupResult result =
        BackupDatabaseFile(Q(Dir.file("dbm.db")), Q(Dir.file("backup.db")), &Live, options);
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_GT(result.Steps, 1);
    EXPECT_EQ(IntegrityOf(Q(Dir.file("backup.db"))), "ok");
    {
        TSQLiteDatabase copy(Q(Dir.file("backup.db")));
        EXPECT_EQ(Count(copy, "log"), 50);
        EXPECT_EQ(Count(copy, "syslog"), 0);
    }
    const auto copyTime = ModificationTime(Dir.file("backup.db"));
    EXPECT_EQ(copyTime.tv_sec, sourceTime.tv_sec);
    EXPECT_EQ(copyTime.tv_nsec, sourceTime.tv_nsec);
    EXPECT_FALSE(QFileInfo::exists(Q(Dir.file("backup.db.tmp"))));
    // The live transaction was not disturbed and commits normally.
    EXPECT_TRUE(CommitLongTransaction(Live));
    EXPECT_EQ(Count(Live, "syslog"), 3000);
    ASSERT_TRUE(BackupDatabaseFile(Q(Dir.file("dbm.db")), Q(Dir.file("backup.db")), &Live).Ok);
    TSQLiteDatabase copy(Q(Dir.file("backup.db")));
    EXPECT_EQ(Count(copy, "syslog"), 3000);
}

TEST_F(BackupTest, FailedCopyLeavesTheOldBackupAlone) {
    zt::test::WriteFile(Dir.file("backup.db"), "old");
    const TBackupResult missing = BackupDatabaseFile(Q(Dir.file("none.db")), Q(Dir.file("backup.db")), &Live);
    EXPECT_FALSE(missing.Ok);
    EXPECT_FALSE(missing.Error.isEmpty());
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(BackupDatabaseFile(Q(Dir.file("dbm.db")), Q(Dir.file("backup.db")), &Live, {}, &cancel).Ok);
    EXPECT_EQ(zt::test::ReadFile(Dir.file("backup.db")), "old");
    EXPECT_FALSE(QFileInfo::exists(Q(Dir.file("backup.db.tmp"))));
}

TEST_F(BackupTest, DamagedDatabaseNeverReplacesAGoodBackup) {
    ASSERT_TRUE(BackupDatabaseFile(Q(Dir.file("dbm.db")), Q(Dir.file("backup.db")), &Live).Ok);
    const std::string good = zt::test::ReadFile(Dir.file("backup.db"));
    Live.Close();
    zt::dbtest::DamageTablePage(Dir.file("dbm.db"), "log");
    Live.Open(Q(Dir.file("dbm.db")));

    TDatabaseBackup backup;
    ASSERT_TRUE(backup.Start(Q(Dir.path() + "/"), Live));
    const TBackupResult result = backup.Wait();
    EXPECT_FALSE(result.Ok);
    EXPECT_TRUE(result.Error.startsWith(
        QStringLiteral("the copy of \"%1\" fails its check: ").arg(Q(Dir.file("dbm.db")))))
        << result.Error.toStdString();
    EXPECT_TRUE(zt::test::ReadFile(Dir.file("backup.db")) == good) << "the good backup was replaced";
    EXPECT_EQ(IntegrityOf(Q(Dir.file("backup.db"))), "ok");
    EXPECT_FALSE(QFileInfo::exists(Q(Dir.file("backup.db.tmp"))));
    // One program-log line says why.
    auto log = Live.OpenResultTable("select Status from program_log");
    ASSERT_EQ(log->RowCount(), 1);
    EXPECT_EQ(log->FieldText(0), "Error! Database backup failed: " + result.Error);
}

TEST_F(BackupTest, WorkerCopiesDbmAndLogsFailures) {
    TDatabaseBackup backup;
    FillOpenTransaction(10);
    ASSERT_TRUE(backup.Start(Q(Dir.path() + "/"), Live));
    const TBackupResult result = backup.Wait();
    EXPECT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_FALSE(backup.Running());
    EXPECT_EQ(IntegrityOf(Q(Dir.file("backup.db"))), "ok");
    Live.CommitTransaction();

    zt::test::TempDir empty;
    ASSERT_TRUE(backup.Start(Q(empty.path() + "/"), Live));
    EXPECT_FALSE(backup.Wait().Ok);
    auto log = Live.OpenResultTable("select Status from program_log");
    ASSERT_EQ(log->RowCount(), 1);
    EXPECT_TRUE(log->FieldText(0).startsWith("Error! Database backup failed: "));
}

TEST_F(BackupTest, LongTransactionCyclesAndSurvivesAnEngineRollback) {
    EXPECT_TRUE(OpenLongTransaction(Live));
    EXPECT_TRUE(OpenLongTransaction(Live)); // already open: kept
    Live.ExecuteStatement("insert into log (Date_time) values ('a')");
    EXPECT_TRUE(CycleLongTransaction(Live));
    EXPECT_TRUE(Live.InTransaction());
    Live.ExecuteStatement("insert into log (Date_time) values ('b')");
    // The engine gives the transaction up (as after an I/O error): 'b' is lost.
    Live.ExecuteStatement("ROLLBACK");
    EXPECT_FALSE(CycleLongTransaction(Live));
    EXPECT_TRUE(Live.InTransaction());
    Live.ExecuteStatement("insert into log (Date_time) values ('c')");
    EXPECT_TRUE(CommitLongTransaction(Live));
    EXPECT_FALSE(Live.InTransaction());
    EXPECT_EQ(
        Live.OpenResultTable("select count(*) from log where Date_time in ('a','b','c')")->FieldInt64(0), 2);
    auto log = Live.OpenResultTable("select Status from program_log");
    ASSERT_EQ(log->RowCount(), 1);
    EXPECT_EQ(log->FieldText(0), EngineRollbackLogText());
    // Without a database every helper fails quietly.
    TSQLiteDatabase closed;
    EXPECT_FALSE(OpenLongTransaction(closed));
    EXPECT_TRUE(CommitLongTransaction(closed));
}

// The values of a query's column v, in order.
QStringList Column(TSQLiteDatabase& Db, const QString& Query) {
    return Db.OpenResultTable("select group_concat(v, '|') from (" + Query + ")")->FieldText(0).split('|');
}

// Another connection holds the file right after a commit: the events wait, in order, and go in once
// it is let go; the state is said once each way, on the hook and in the program log.
TEST_F(BackupTest, KeptWritesWaitForAnotherProgramsLockAndGoInInOrder) {
    std::vector<std::pair<QString, bool>> hooked;
    Live.SetWriteStateHook([&](const QString& Line, bool Failing) { hooked.emplace_back(Line, Failing); });
    zt::test::StderrCapture quiet;
    ASSERT_TRUE(OpenLongTransaction(Live));
    EXPECT_TRUE(Live.ExecuteKept("insert into log (Date_time) values ('a')"));
    ASSERT_TRUE(CycleLongTransaction(Live));
    TSQLiteDatabase other(Q(Dir.file("dbm.db")));
    other.ExecuteStatement("BEGIN EXCLUSIVE");
    EXPECT_TRUE(Live.ExecuteKept("insert into log (Date_time) values ('b')"));
    EXPECT_TRUE(Live.ExecuteKept("insert into log (Date_time) values ('c')"));
    EXPECT_EQ(Live.KeptWritesWaiting(), 3); // b, c and the line saying so
    EXPECT_TRUE(Live.WritesHeld() && CommitTimerInterval(Live) == CommitRetryMs);
    CycleLongTransaction(Live);
    EXPECT_EQ(Live.KeptWritesWaiting(), 3);
    other.ExecuteStatement("COMMIT");
    CycleLongTransaction(Live); // into the transaction
    CycleLongTransaction(Live); // committed
    EXPECT_TRUE(Live.KeptWritesWaiting() == 0 && CommitTimerInterval(Live) == CommitPeriodMs);
    EXPECT_EQ(Column(Live, "select Date_time v from log where ID > 50 order by ID"),
              (QStringList{"a", "b", "c"}));
    const QString held = QStringLiteral("Error! The database \"%1\" cannot be written: database is locked")
                             .arg(Q(Dir.file("dbm.db")));
    const QString again =
        QStringLiteral("The database \"%1\" can be written again.").arg(Q(Dir.file("dbm.db")));
    EXPECT_EQ(hooked, (std::vector<std::pair<QString, bool>>{{held, true}, {again, false}}));
    EXPECT_EQ(Column(Live, "select Status v from program_log order by ID"), (QStringList{held, again}));
}

// A full disk: the write waits and the engine gives the whole transaction up; what it held goes in
// again ahead of what came later, and the rollback line says so.
TEST_F(BackupTest, KeptWritesOfAFullDiskAndOfARolledBackTransactionGoInAgain) {
    zt::test::StderrCapture quiet;
    ASSERT_TRUE(OpenLongTransaction(Live));
    EXPECT_TRUE(Live.ExecuteKept("insert into log (Date_time) values ('a')"));
    const QString pages = Live.OpenResultTable("PRAGMA page_count")->FieldText(0);
    Live.OpenResultTable("PRAGMA max_page_count = " + pages);
    EXPECT_TRUE(
        Live.ExecuteKept("insert into log (Date_time, L_Status) values ('b', ?)", {QString(100000, 'x')}));
    EXPECT_TRUE(Live.WritesFailing());
    Live.OpenResultTable("PRAGMA max_page_count = 1000000");
    EXPECT_FALSE(CycleLongTransaction(Live));
    EXPECT_TRUE(CycleLongTransaction(Live));
    EXPECT_EQ(Column(Live, "select Date_time v from log where ID > 50 order by ID"), (QStringList{"a", "b"}));
    const QStringList log = Column(Live, "select Status v from program_log order by ID");
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0], QStringLiteral("Error! The database \"%1\" cannot be written: database or disk is full")
                          .arg(Q(Dir.file("dbm.db"))));
    EXPECT_EQ(
        log[1],
        "Error! The database rolled back the open transaction; 3 kept writes (events, samples, "
        "syslog and program-log rows) wait to be written again and 0 were lost; other changes since the "
        "last commit were lost.");
    EXPECT_EQ(log[2], QStringLiteral("The database \"%1\" can be written again.").arg(Q(Dir.file("dbm.db"))));
}

TEST(ProgramLogTest, StoresAnyTextWithTheCurrentLocalTime) {
    zt::test::TempDir dir;
    TSQLiteDatabase db(Q(dir.file("dbm.db")));
    CreateMissingTables(db);
    const qint64 before = CurrentLocalUnixTime();
    const QString texts[] = {QString::fromUtf8("He said \"hi\""), "IP",
                             QString::fromUtf8("Ошибка отправки почты")};
    for (const QString& text : texts)
        AddProgramLog(db, text);
    auto rows = db.OpenResultTable("select Date_time, Status from program_log order by ID");
    ASSERT_EQ(rows->RowCount(), 3);
    for (const QString& text : texts) {
        EXPECT_EQ(rows->FieldText(1), text);
        const qint64 stamp = rows->FieldText(0).toLongLong();
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, CurrentLocalUnixTime());
        rows->NextRow();
    }
    // Local time: UTC seconds shifted by the zone's offset.
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_NEAR(double(CurrentLocalUnixTime()), double(now.toSecsSinceEpoch() + now.offsetFromUtc()), 2.0);
    TSQLiteDatabase closed;
    AddProgramLog(closed, "nothing happens");
}

// The journal is bounded in bytes: past the budget syslog rows give way (the newest refused, the
// oldest dropped for an event), events and program-log rows are kept, and the episode is said once
// with its count when the journal has drained.
TEST_F(BackupTest, SyslogGivesWayToEventsWithinTheByteBudget) {
    std::vector<std::pair<QString, bool>> hooked;
    Live.SetWriteStateHook([&](const QString& Line, bool Failing) { hooked.emplace_back(Line, Failing); });
    zt::test::StderrCapture quiet;
    TSQLiteDatabase other(Q(Dir.file("dbm.db")));
    other.ExecuteStatement("BEGIN EXCLUSIVE");
    const QString datagram(60000, QLatin1Char('s'));
    for (int i = 0; i < 1200; ++i)
        Live.ExecuteKept("insert into syslog (Date_time,Status,IP)values(?, ?, ?)", {i, datagram, "h"},
                         TKeptKind::Syslog);
    EXPECT_LE(Live.KeptBytes(), TSQLiteDatabase::MaxKeptBytes);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Live.ExecuteKept("insert into log (Date_time, L_Status) values ('e', ?)", {datagram}));
    other.ExecuteStatement("COMMIT");
    EXPECT_TRUE(Live.FlushKeptWrites(60000));
    EXPECT_EQ(Count(Live, "log where Date_time = 'e'"), 3);
    const QString file = Q(Dir.file("dbm.db"));
    ASSERT_EQ(hooked.size(), 3u); // held, giving up, written again
    EXPECT_EQ(hooked[1], std::make_pair(QStringLiteral("Error! The database \"%1\" cannot be written and the "
                                                       "waiting writes fill their memory: syslog rows and "
                                                       "samples are given up first.")
                                            .arg(file),
                                        true));
    EXPECT_EQ(
        Column(Live, "select Status v from program_log order by ID").last(),
        QStringLiteral("Error! %1 syslog rows were given up while the database \"%2\" could not be written.")
            .arg(1200 - Count(Live, "syslog"))
            .arg(file));
}

// The writer thread commits: another connection's read transaction keeps the commit waiting there,
// later writes wait in the journal without a try, and all goes in once the reader lets go.
TEST_F(BackupTest, TheWriterThreadCommitsOnceAReaderLetsGo) {
    zt::test::StderrCapture quiet;
    ASSERT_TRUE(OpenLongTransaction(Live));
    TDatabaseWriter writer(Live);
    writer.Start();
    TSQLiteDatabase reader(Q(Dir.file("dbm.db")));
    reader.ExecuteStatement("BEGIN");
    EXPECT_EQ(Count(reader, "log"), 50);
    EXPECT_TRUE(Live.ExecuteKept("insert into log (Date_time) values ('a')"));
    writer.Ask();
    ASSERT_TRUE(zt::test::WaitUntil([&] { return Live.WritesHeld(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(Live.ExecuteKept("insert into log (Date_time) values ('b')"));
    EXPECT_GE(Live.KeptWritesWaiting(), 1); // b waits without a try
    reader.ExecuteStatement("COMMIT");
    // A read may meet the writer's commit for a moment.
    EXPECT_TRUE(zt::test::WaitUntil(
        [&] {
            try {
                return Count(reader, "log") == 52;
            } catch (const ESQLiteHeld&) {
                return false;
            }
        },
        std::chrono::seconds(10)));
    writer.Stop();
}

// A batch begun while writes wait goes in behind them: the check is made under the batch's lock.
TEST_F(BackupTest, ABatchBegunWhileWritesWaitGoesInBehindThem) {
    zt::test::StderrCapture quiet;
    TSQLiteDatabase other(Q(Dir.file("dbm.db")));
    other.ExecuteStatement("BEGIN EXCLUSIVE");
    EXPECT_TRUE(Live.ExecuteKept("insert into log (Date_time) values ('a')"));
    other.ExecuteStatement("COMMIT");
    Live.RunInSavepoint(
        [](TSQLiteBatch& Batch) { Batch.ExecuteKept("insert into log (Date_time) values ('b')"); });
    EXPECT_TRUE(Live.FlushKeptWrites(5000));
    EXPECT_EQ(Column(Live, "select Date_time v from log where ID > 50 order by ID"), (QStringList{"a", "b"}));
}

// Waiting writes go back in batches of their own, each committed, oldest first; a backlog larger
// than the room left goes in as far as it fits, and the rest once there is room.
TEST_F(BackupTest, WaitingWritesGoBackInCommittedBatchesAsFarAsTheyFit) {
    zt::test::StderrCapture quiet;
    TSQLiteDatabase other(Q(Dir.file("dbm.db")));
    other.ExecuteStatement("BEGIN EXCLUSIVE");
    const int rows = TSQLiteDatabase::MaxBatchRows + 500;
    for (int i = 0; i < rows; ++i)
        ASSERT_TRUE(Live.ExecuteKept("insert into syslog (Date_time, Status) values (?, ?)",
                                     {QString::number(i), QString(200, 'x')}, TKeptKind::Syslog));
    other.ExecuteStatement("COMMIT");
    EXPECT_EQ(Live.WriteBackKept(), TSQLiteDatabase::TWriteBack::More);
    // Committed (seen by another reader): the rows and the line saying the file was held.
    EXPECT_EQ(Count(other, "syslog") + Count(other, "program_log"), TSQLiteDatabase::MaxBatchRows);
    const QString pages = Live.OpenResultTable("PRAGMA page_count")->FieldText(0);
    Live.OpenResultTable("PRAGMA max_page_count = " + QString::number(pages.toInt() + 20));
    EXPECT_FALSE(Live.FlushKeptWrites(5000));
    const qint64 part = Count(other, "syslog");
    EXPECT_GT(part, TSQLiteDatabase::MaxBatchRows);
    EXPECT_LT(part, rows);
    Live.OpenResultTable("PRAGMA max_page_count = 1000000");
    EXPECT_TRUE(Live.FlushKeptWrites(5000));
    EXPECT_EQ(Live.OpenResultTable("select count(*), min(Date_time = ID - 1) from syslog")->FieldInt64(1), 1);
    EXPECT_EQ(Count(other, "syslog"), rows);
}

// A write the file refuses for good (a damaged page) is said once and set aside; the writes after it
// go in.
TEST(KeptJournalTest, AWriteRefusedForGoodIsSetAsideAndTheRestGoIn) {
    zt::test::TempDir dir;
    const std::string path = dir.file("dbm.db");
    {
        TSQLiteDatabase setup(Q(path));
        CreateMissingTables(setup);
        setup.ExecuteStatement("insert into syslog (Date_time) values ('old')");
    }
    zt::dbtest::DamageTablePage(path, "syslog");
    zt::test::StderrCapture quiet;
    TSQLiteDatabase db;
    db.ExecuteKept("insert into syslog (Date_time) values ('lost')", {}, TKeptKind::Syslog);
    db.ExecuteKept("insert into log (Date_time) values ('a')");
    db.ExecuteKept("insert into syslog (Date_time) values ('lost too')", {}, TKeptKind::Syslog);
    db.ExecuteKept("insert into log (Date_time) values ('b')");
    db.Open(Q(path));
    EXPECT_TRUE(db.FlushKeptWrites(5000));
    EXPECT_EQ(Column(db, "select Date_time v from log order by ID"), (QStringList{"a", "b"}));
    const QStringList said = Column(db, "select Status v from program_log order by ID");
    const QString aside =
        QStringLiteral("Error! A write that the database \"%1\" refuses was set aside: ").arg(Q(path));
    EXPECT_EQ(std::count_if(said.begin(), said.end(), [&](const QString& l) { return l.startsWith(aside); }),
              1);
    EXPECT_EQ(db.KeptWritesLost(), 2u);
}

// What cannot be stored at the close is said once, on standard error when the file cannot take it.
TEST(KeptJournalTest, LossAtTheCloseIsSaidOnce) {
    zt::test::StderrCapture err;
    {
        TSQLiteDatabase db;
        db.ExecuteKept("insert into log (Date_time) values ('a')");
        db.ExecuteKept("insert into log (Date_time) values ('b')");
        EXPECT_FALSE(CommitLongTransactionAtExit(db));
    }
    EXPECT_EQ(err.Take(), "Error! 2 writes could not be stored in the database \"\" and are lost.\n");
}
