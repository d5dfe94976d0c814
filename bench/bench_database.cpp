// Database figures: the start-up host load into the host grid (10,000 and 100,000 hosts), event
// inserts inside the long transaction (against a bare reused statement), how long the hourly backup of a
// 200 MB database keeps a GUI-thread database call waiting, the write-back of 100,000 waiting rows
// (against the same rows through a bare statement in one transaction) and the longest stall of the
// main thread while another connection keeps a read transaction open.
#include "core/DatabaseBackup.h"
#include "core/DatabaseLoader.h"
#include "core/DatabaseSchema.h"
#include "core/DatabaseTransaction.h"
#include "core/HostGrid.h"
#include "core/SQLiteDb.h"
#include "grid/GxGrid.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Wall seconds on the monotonic clock from Start until now, kept as a double so sub-millisecond
// spans survive.
double SecondsSince(Clock::time_point Start) {
    return std::chrono::duration<double>(Clock::now() - Start).count();
}

// Progress sink that draws nothing. It only notes whether the loader showed it and how many
// captions it set, and BenchHostLoad prints both beside the load time.
class TQuietProgress : public IHostLoadProgress {
public:
    void SetMaximum(int) override {}
    void ShowProgress() override { Shown = true; }
    void SetPosition(int) override {}
    void SetCaption(const QString&) override { ++Captions; }
    void ProcessMessages() override {}
    void CloseProgress() override {}
    bool Shown = false;
    int Captions = 0;
};

// Inserts Count host rows in one transaction through the layer. Every column of HostsColumnNames
// except the first is bound as a parameter, and the first is left out of the insert.
void FillHosts(TSQLiteDatabase& Db, int Count) {
    Db.StartTransaction();
    const QStringList names = HostsColumnNames();
    QStringList marks;
    // One placeholder per bound column, so marks and names.mid(1) always have the same count.
    for (int i = 1; i < names.size(); ++i)
        marks.append(QStringLiteral("?"));
    const QString sql =
        QStringLiteral("insert into hosts (") + names.mid(1).join(',') + ") values (" + marks.join(',') + ")";
    for (int i = 0; i < Count; ++i) {
        QVariantList values;
        for (int c = 1; c < names.size(); ++c) {
            const QString& name = names[c];
            if (name == "host")
                values.append(QStringLiteral("Host %1").arg(i));
            else if (name == "IP")
                values.append(QStringLiteral("127.0.%1.%2").arg(i / 250 % 250).arg(i % 250 + 1));
            else if (name == "N_group")
                values.append(i % 10);
            else if (name == "HType" || name == "HType2")
                values.append(QStringLiteral("3"));
            else if (name.endsWith("check") || name.endsWith("enabled") || name == "Enabled" ||
                     name == "Alarm_en" || name == "Loop_sound" || name == "SPing_alarm")
                values.append(QStringLiteral("-1"));
            else
                values.append(QStringLiteral("0"));
        }
        Db.ExecuteStatement(sql, values);
    }
    Db.CommitTransaction();
}

// Each count gets a file of its own. Creating the tables and filling them happen before the clock
// starts, so the figure covers only the grid load plus showing group "0". That is one of the ten
// N_group values FillHosts writes, i % 10.
void BenchHostLoad(const QString& Folder, int Count) {
    const QString path = Folder + QStringLiteral("/hosts%1.db").arg(Count);
    TSQLiteDatabase db(path);
    CreateMissingTables(db);
    FillHosts(db, Count);
    TDataGrid grid;
    CreateHostGridColumns(grid);
    TQuietProgress progress;
    const auto start = Clock::now();
    const int rows = LoadHostsIntoGrid(db, grid, &progress, QStringLiteral("Loading"));
    ShowGroupHosts(grid, QStringLiteral("0"));
    const double seconds = SecondsSince(start);
    std::printf("host load %7d hosts: %.3f s (%d rows, progress window %s, %d captions)\n", Count, seconds,
                rows, progress.Shown ? "shown" : "not shown", progress.Captions);
}

// The same text that LayerEventInserts passes as a literal, so both sides run identical SQL.
const char* const EventInsert = "insert into log (Date_time,L_Status,Stat_D,ID_h_d)values(?, ?, ?, ?)";
constexpr int EventCount = 100000;
constexpr int EventRounds = 7;

// Our layer: the engine's call with its text and values as the engine passes them (the text is
// EventInsert, as a literal).
double LayerEventInserts(const QString& Path) {
    // A fresh file with the tables and the indexes, so every insert also pays for index upkeep, as
    // the anchor does.
    TSQLiteDatabase db(Path);
    CreateMissingTables(db);
    CreateMissingIndexes(db);
    // The transaction opens before the clock starts. Each of the 100,000 rows spreads its ID_h_d
    // over 1,000 host ids (i % 1000).
    db.StartTransaction();
    const auto start = Clock::now();
    for (int i = 0; i < EventCount; ++i)
        db.ExecuteStatement(
            QStringLiteral("insert into log (Date_time,L_Status,Stat_D,ID_h_d)values(?, ?, ?, ?)"),
            {QString::number(1700000000 + i), QStringLiteral("Host down"), QStringLiteral("ID"), i % 1000});
    // The clock stops before the commit, so the figure is insert time only. BareEventInserts stops
    // its clock at the same point.
    const double inserted = SecondsSince(start);
    db.CommitTransaction();
    return inserted;
}

// The anchor: the same rows through one sqlite3_stmt prepared once and reset after each row, on a
// connection opened with the same pragmas, tables and indexes.
double BareEventInserts(const QString& Path) {
    {
        // The schema is made through the layer in its own scope, so that connection is closed
        // before the bare handle opens. The open below passes no create flag and therefore needs
        // the file to exist already.
        TSQLiteDatabase schema(Path);
        CreateMissingTables(schema);
        CreateMissingIndexes(schema);
    }
    sqlite3* handle = nullptr;
    sqlite3_open_v2(Path.toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(handle, "PRAGMA SYNCHRONOUS=NORMAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(handle, "PRAGMA temp_store = MEMORY;", nullptr, nullptr, nullptr);
    sqlite3_exec(handle, "PRAGMA cache_spill = 32768;", nullptr, nullptr, nullptr);
    sqlite3_exec(handle, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    // Prepared once before the clock starts, so preparing is not part of the figure. A length of
    // -1 tells SQLite to read up to the terminating NUL.
    sqlite3_prepare_v2(handle, EventInsert, -1, &statement, nullptr);
    const auto start = Clock::now();
    for (int i = 0; i < EventCount; ++i) {
        const QByteArray time = QByteArray::number(1700000000 + i);
        // SQLITE_TRANSIENT makes SQLite copy the text, because time is destroyed at the end of
        // each iteration. The literals below live for the whole program and are bound as
        // SQLITE_STATIC.
        sqlite3_bind_text(statement, 1, time.constData(), time.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, "Host down", -1, SQLITE_STATIC);
        sqlite3_bind_text(statement, 3, "ID", -1, SQLITE_STATIC);
        sqlite3_bind_int64(statement, 4, i % 1000);
        // The step inserts the row. The reset returns the statement to its start so the next row
        // can step it again, and all four parameters are rebound every row.
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }
    const double inserted = SecondsSince(start);
    // The statement is finalized before the commit and the close, so no prepared statement is left
    // on the handle when it closes.
    sqlite3_finalize(statement);
    sqlite3_exec(handle, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(handle);
    return inserted;
}

// Seven alternating rounds on fresh files (events0..6 and bare0..6), so no run inserts into a file
// another run has already grown.
void BenchEventInserts(const QString& Folder) {
    // Each side seven times, alternating, on files of their own; the best run of each counts, as
    // a run on this machine swings with whatever else it schedules.
    double layer = 1e9, bare = 1e9;
    for (int round = 0; round < EventRounds; ++round) {
        layer = std::min(layer, LayerEventInserts(Folder + QStringLiteral("/events%1.db").arg(round)));
        bare = std::min(bare, BareEventInserts(Folder + QStringLiteral("/bare%1.db").arg(round)));
    }
    std::printf("event inserts inside the long transaction, %d rows each (best of %d):\n", EventCount,
                EventRounds);
    std::printf("  ours (ExecuteStatement, kept prepared statement, values as QVariant): %.0f per second\n",
                EventCount / layer);
    std::printf("  anchor (one sqlite3_stmt reused, bound and reset per row, same pragmas, tables and "
                "indexes): %.0f per second\n",
                EventCount / bare);
    // Both sides insert EventCount rows, so the ratio of their rates is bare / layer. For example,
    // layer 0.5 s and bare 0.25 s give 0.50, meaning ours runs at half the anchor's rate.
    std::printf("  ratio ours/anchor: %.2f\n", bare / layer);
}

void BenchBackup(const QString& Folder) {
    const QString data = Folder + QStringLiteral("/data/");
    QDir().mkpath(data);
    TSQLiteDatabase db(data + QStringLiteral("dbm.db"));
    CreateMissingTables(db);
    db.StartTransaction();
    // 200,000 rows, each carrying 950 characters, is what brings the file to the size the printout
    // reports.
    const QString payload(950, QLatin1Char('s'));
    for (int i = 0; i < 200000; ++i)
        db.ExecuteStatement(QStringLiteral("insert into syslog (Date_time,Status,IP)values(?, ?, ?)"),
                            {QString::number(i), payload, QStringLiteral("127.0.0.1")});
    db.CommitTransaction();
    // The file size in MiB (1048576 bytes), measured after the commit and before the backup
    // starts.
    const double megabytes = QFileInfo(data + QStringLiteral("dbm.db")).size() / 1048576.0;
    // The long transaction stays open with fresh writes while the backup runs.
    db.StartTransaction();
    TDatabaseBackup backup;
    const auto start = Clock::now();
    backup.Start(data, db);
    std::vector<double> waits;
    int i = 0;
    // While the backup runs, one layer insert is timed after another, with a 2 ms sleep outside
    // the measured span. If the backup ends before the first check, waits stays empty and the
    // median and longest both print as 0.
    while (backup.Running()) {
        const auto call = Clock::now();
        db.ExecuteStatement(
            QStringLiteral("insert into log (Date_time,L_Status,Stat_D,ID_h_d)values(?, ?, ?, ?)"),
            {QString::number(i++), QStringLiteral("x"), QStringLiteral("ID"), 1});
        waits.push_back(SecondsSince(call) * 1000);
        QThread::msleep(2);
    }
    const TBackupResult result = backup.Wait();
    const double total = SecondsSince(start);
    db.CommitTransaction();
    // Sorted, so waits[size / 2] is the median and back() the longest.
    std::sort(waits.begin(), waits.end());
    std::printf("backup of %.0f MB: %s in %.2f s, %d steps, longest step under the lock %.2f ms; "
                "GUI-thread calls meanwhile: %zu, median %.3f ms, longest %.2f ms\n",
                megabytes, result.Ok ? "ok" : qPrintable(result.Error), total, result.Steps,
                result.LongestStep.count() / 1000.0, waits.size(),
                waits.empty() ? 0 : waits[waits.size() / 2], waits.empty() ? 0 : waits.back());
}

constexpr int WaitingRows = 100000;

// Ours: the rows wait (no database open yet, as through a held start), then go back in batches.
double LayerWriteBack(const QString& Path, int& Batches) {
    // Opened without a file. The rows are held by ExecuteKept until Open below, and only the
    // write-back after Open is timed.
    TSQLiteDatabase db;
    for (int i = 0; i < WaitingRows; ++i)
        db.ExecuteKept(QStringLiteral("insert into syslog (Date_time,Status,IP)values(?, ?, ?)"),
                       {QString::number(1700000000 + i),
                        QStringLiteral("<13>Oct 11 22:14:15 host app: message %1").arg(i),
                        QStringLiteral("127.0.0.1")},
                       TKeptKind::Syslog);
    db.Open(Path);
    CreateMissingTables(db);
    Batches = 0;
    const auto start = Clock::now();
    // Every call that does not return Done counts as one batch. The final call that returns Done
    // is not counted here, so the report prints batches + 1 commits.
    while (db.WriteBackKept() != TSQLiteDatabase::TWriteBack::Done)
        ++Batches;
    return SecondsSince(start);
}

// The anchor: the same rows through one prepared statement in one transaction, same pragmas.
double BareWriteBack(const QString& Path) {
    {
        TSQLiteDatabase schema(Path);
        CreateMissingTables(schema);
    }
    // The message texts are built before the clock starts, just as LayerWriteBack formats its rows
    // before its clock. Both figures therefore leave string building out.
    std::vector<QByteArray> texts;
    for (int i = 0; i < WaitingRows; ++i)
        texts.push_back(QStringLiteral("<13>Oct 11 22:14:15 host app: message %1").arg(i).toUtf8());
    sqlite3* handle = nullptr;
    sqlite3_open_v2(Path.toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(handle, "PRAGMA SYNCHRONOUS=NORMAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(handle, "PRAGMA temp_store = MEMORY;", nullptr, nullptr, nullptr);
    sqlite3_exec(handle, "PRAGMA cache_spill = 32768;", nullptr, nullptr, nullptr);
    const auto start = Clock::now();
    // Unlike BareEventInserts, the clock here covers BEGIN, the prepare and the COMMIT, because
    // the layer's figure includes all of its batch commits.
    sqlite3_exec(handle, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle, "insert into syslog (Date_time,Status,IP)values(?, ?, ?)", -1, &statement,
                       nullptr);
    for (int i = 0; i < WaitingRows; ++i) {
        const QByteArray time = QByteArray::number(1700000000 + i);
        sqlite3_bind_text(statement, 1, time.constData(), time.size(), SQLITE_TRANSIENT);
        // SQLITE_STATIC binds without a copy. The rule this relies on is that texts outlives the
        // statement, which is finalized before the function returns.
        sqlite3_bind_text(statement, 2, texts[i].constData(), texts[i].size(), SQLITE_STATIC);
        sqlite3_bind_text(statement, 3, "127.0.0.1", -1, SQLITE_STATIC);
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_exec(handle, "COMMIT;", nullptr, nullptr, nullptr);
    const double seconds = SecondsSince(start);
    sqlite3_close(handle);
    return seconds;
}

// Best of three per side. LayerWriteBack resets batches on every call, so the printed commit count
// comes from the last round.
void BenchWriteBack(const QString& Folder) {
    double layer = 1e9, bare = 1e9;
    int batches = 0;
    for (int round = 0; round < 3; ++round) {
        layer = std::min(layer, LayerWriteBack(Folder + QStringLiteral("/wb%1.db").arg(round), batches));
        bare = std::min(bare, BareWriteBack(Folder + QStringLiteral("/wbbare%1.db").arg(round)));
    }
    std::printf("write-back of %d waiting syslog rows (best of 3):\n", WaitingRows);
    std::printf(
        "  ours (WriteBackKept, batches of at most %d rows, each its own commit: %d commits): %.3f s, "
        "%.0f rows per second\n",
        TSQLiteDatabase::MaxBatchRows, batches + 1, layer, WaitingRows / layer);
    std::printf("  anchor (one prepared sqlite3_stmt, one transaction, one commit, same pragmas and tables): "
                "%.3f s, %.0f rows per second\n",
                bare, WaitingRows / bare);
}

// The main thread writes an event, reads the log and asks for the commit as the windows do, while
// another connection keeps a read transaction open; the longest single call is its stall. With the
// writer thread the commit waits there; for reference, the same with the commit on the main thread.
double LongestStallWhileRead(const QString& Path, bool Writer, int Seconds) {
    TSQLiteDatabase db(Path);
    CreateMissingTables(db);
    // The long transaction is open before the writer exists. The writer is always constructed, is
    // started only when Writer is set, and is stopped at the end either way.
    db.StartTransaction();
    TDatabaseWriter writer(db);
    if (Writer)
        writer.Start();
    sqlite3* reader = nullptr;
    sqlite3_open_v2(Path.toUtf8().constData(), &reader, SQLITE_OPEN_READONLY, nullptr);
    // The select after BEGIN is what makes the read transaction real; a bare BEGIN would take no
    // snapshot. The snapshot is held until the COMMIT after the loop.
    sqlite3_exec(reader, "BEGIN; select count(*) from hosts;", nullptr, nullptr, nullptr);
    double longest = 0;
    const auto end = Clock::now() + std::chrono::seconds(Seconds);
    // nextCommit starts at now, so the very first iteration already asks for a commit, and then
    // once every second after that.
    auto nextCommit = Clock::now();
    // The measured span of each iteration holds the insert, the read and, once a second, the
    // commit request. Only the 10 ms sleep falls outside it.
    for (int i = 0; Clock::now() < end; ++i) {
        const auto call = Clock::now();
        db.ExecuteKept(QStringLiteral("insert into log (Date_time,L_Status,Stat_D,ID_h_d)values(?, ?, ?, ?)"),
                       {QString::number(i), QStringLiteral("Host down"), QStringLiteral("ID"), 1});
        db.OpenResultTable(QStringLiteral("select count(*) from log"));
        if (Clock::now() >= nextCommit) {
            nextCommit = Clock::now() + std::chrono::seconds(1);
            if (Writer)
                writer.Ask();
            else
                CycleLongTransaction(db);
        }
        longest = std::max(longest, SecondsSince(call));
        QThread::msleep(10);
    }
    sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    writer.Stop();
    // The long transaction is committed only after the reader has closed and the writer has
    // stopped.
    CommitLongTransactionAtExit(db);
    return longest;
}

void BenchStall(const QString& Folder) {
    const int seconds = 12;
    // Each variant gets its own file, so the second run starts from an empty log. The two runs
    // take about 24 s in all.
    const double ours = LongestStallWhileRead(Folder + QStringLiteral("/stall.db"), true, seconds);
    const double onMain = LongestStallWhileRead(Folder + QStringLiteral("/stallmain.db"), false, seconds);
    std::printf("longest main-thread call during a %d s read transaction of another connection (an event "
                "write and a read every 10 ms, a commit asked every 1 s):\n",
                seconds);
    std::printf("  ours (commits on the writer thread; a statement waits at most %d ms for the file, a "
                "commit %d ms): "
                "%.3f s\n",
                TSQLiteDatabase::BusySliceMs, TSQLiteDatabase::CommitSliceMs, ours);
    std::printf("  for reference, the same commits made on the main thread: %.3f s\n", onMain);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Every file of every benchmark lives in this temporary folder, which is removed when main
    // returns. The file names differ between benchmarks, so they never share a database.
    QTemporaryDir folder;
    BenchHostLoad(folder.path(), 10000);
    BenchHostLoad(folder.path(), 100000);
    BenchEventInserts(folder.path());
    BenchBackup(folder.path());
    BenchWriteBack(folder.path());
    BenchStall(folder.path());
    return 0;
}
