// The program's only access to the SQLite database: a connection that runs statements and
// transactions, a result table holding a whole answer in memory, and the layer's exception.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <QVariant>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Every failure of the layer; carries only its message text.
class ESQLiteException : public std::runtime_error {
public:
    explicit ESQLiteException(const QString& Message);
    QString Message() const { return QString::fromUtf8(what()); }
};

// A read refused because another program holds the file: it may succeed once the file is let go.
class ESQLiteHeld : public ESQLiteException {
public:
    using ESQLiteException::ESQLiteException;
};

// Values bound to the statement's "?" parameters in order. A null QVariant binds NULL, whole numbers
// bind as integers, doubles as floats, QByteArray as a blob, Booleans as the texts "-1"/"0" the
// database uses for them, anything else as its UTF-8 text.
using TSQLiteValues = QVariantList;

// What a kept write stores; when the journal's bytes are spent, syslog rows and samples give way
// to the monitor's own events and program-log rows.
enum class TKeptKind : quint8 { Event, ProgramLog, Syslog, Sample };

// Column kinds of a result table.
enum TSQLiteColumnKind { sckInteger = 1, sckFloat = 2, sckText = 3, sckBlob = 4, sckNull = 5 };

class TSQLiteTable {
public:
    ~TSQLiteTable();
    TSQLiteTable(const TSQLiteTable&) = delete;
    TSQLiteTable& operator=(const TSQLiteTable&) = delete;

    int RowCount() const { return FRowCount; }
    int ColumnCount() const { return FColumnCount; }
    bool AtEnd() const { return FCursor >= FRowCount; }
    // Advances the cursor; true also for the step past the last row, false once at the end.
    bool NextRow();
    bool FirstRow();

    int FieldIndexOf(const QString& Name) const;
    QString FieldText(int Index) const;
    QString FieldTextByName(const QString& Name) const;
    QString FieldTextOrEmpty(int Index) const;
    qint64 FieldInt64(int Index) const;
    double FieldFloat(int Index) const;
    // The blob as a stream owned by the table; nullptr for NULL.
    QBuffer* FieldStream(int Index);
    QString FieldStreamText(int Index) const;
    bool FieldIsNull(int Index) const;

    // Upper-cased column names and the kinds fixed at the first row (empty for an empty result).
    const QStringList& ColumnNames() const { return FColumnNames; }
    TSQLiteColumnKind ColumnKind(int Index) const;

private:
    friend class TSQLiteDatabase;
    using TCell = std::variant<std::monostate, qint64, double, QString, std::unique_ptr<QBuffer>>;

    TSQLiteTable() = default;
    void ReadRow(sqlite3_stmt* Statement);
    void FixColumns(sqlite3_stmt* Statement);
    const TCell& CellAt(int Index) const;

    std::vector<TCell> FCells;
    int FRowCount = 0;
    int FColumnCount = 0;
    QStringList FColumnNames;
    std::vector<TSQLiteColumnKind> FColumnKinds;
    int FCursor = 0;
};

class TSQLiteDatabase;

// The statements of one batch run by TSQLiteDatabase::RunInSavepoint: they run under the lock the
// batch already holds, so nothing of another thread comes between them.
class TSQLiteBatch {
public:
    void ExecuteStatement(const QString& SQL, const TSQLiteValues& Values = {});
    // As ExecuteStatement; once the batch is released into the long transaction the write is kept
    // as TSQLiteDatabase::ExecuteKept keeps it. When writes already waited as the batch began, it
    // waits behind them instead, in order.
    void ExecuteKept(const QString& SQL, const TSQLiteValues& Values = {}, TKeptKind Kind = TKeptKind::Event);
    std::unique_ptr<TSQLiteTable> OpenResultTable(const QString& SQL, const TSQLiteValues& Values = {});

private:
    friend class TSQLiteDatabase;
    explicit TSQLiteBatch(TSQLiteDatabase& Database) : FDatabase(Database) {}
    TSQLiteDatabase& FDatabase;
    struct TBatchKept {
        QString SQL;
        TSQLiteValues Values;
        TKeptKind Kind;
    };
    std::vector<TBatchKept> FKept;
    bool FKeeping = false;
};

class TSQLiteDatabase {
public:
    // A closed connection: every call raises until Open succeeds.
    TSQLiteDatabase() = default;
    explicit TSQLiteDatabase(const QString& FileName);
    ~TSQLiteDatabase();
    TSQLiteDatabase(const TSQLiteDatabase&) = delete;
    TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

    // Opens (or creates) the file, closing any earlier connection first; raises and stays closed on
    // failure.
    void Open(const QString& FileName);
    // Rolls back an open transaction, then closes.
    void Close();
    bool IsOpen() const;
    QString FileName() const;

    void ExecuteStatement(const QString& SQL, const TSQLiteValues& Values = {});
    std::unique_ptr<TSQLiteTable> OpenResultTable(const QString& SQL, const TSQLiteValues& Values = {});
    void StartTransaction();
    void CommitTransaction();
    bool HasTable(const QString& Name);
    bool InTransaction() const;

    // Commits the long transaction and opens the next under one hold of the lock when its page cache
    // holds more than CacheBytes beyond what the last such commit left (so clean pages kept by a
    // large cache_size do not commit every call). Other writers never see a moment outside the
    // transaction. True when it committed; false when there was nothing to do, when the engine had
    // rolled the transaction back by itself (left for TakeEngineRollback's caller) or when COMMIT
    // failed (the transaction stays open, as with CommitTransaction).
    bool CycleTransactionAbove(qint64 CacheBytes);
    // Bytes the connection's page cache holds now.
    qint64 PageCacheBytes() const;

    // True (once) when the engine rolled back the transaction opened by StartTransaction by itself
    // (disk full, I/O error); the flag is cleared so a new transaction can be started. The kept
    // writes the transaction held wait again (Lost more were past the journal's bound and are
    // gone). Repeated is set for every rollback after the first while the file has not been
    // written again, so the news is told once.
    bool TakeEngineRollback(quint64* Lost = nullptr, bool* Repeated = nullptr);

    // How long one statement waits for another program's lock, holding the connection's lock: short,
    // so no other thread of the program queues behind a long wait. Waiting longer is done by
    // retrying outside the lock (the writer thread, the close's commit).
    static constexpr int BusySliceMs = 200;
    // The same for a commit, which its caller tries again later.
    static constexpr int CommitSliceMs = 20;
    // How long the close waits in all for another program's lock before what waits is given up.
    static constexpr int BusyTimeoutMs = 5000;
    // Bytes the journal holds at most (the kept writes the open transaction took and those that wait).
    static constexpr qint64 MaxKeptBytes = qint64(64) << 20;
    // Rows and bytes of one write-back batch at most; a batch the disk refuses is halved.
    static constexpr int MaxBatchRows = 2000;
    static constexpr qint64 MaxBatchBytes = qint64(4) << 20;

    // A write that must not be lost while the file cannot be written for a while (held by another
    // program, disk full, read-only): events, samples, syslog and program-log rows. When the file
    // refuses it for such a reason (or no database is open yet), it waits in a memory journal (its
    // texts UTF-8, counted in bytes), and so does every kept write after it, in order, until
    // WriteBackKept gets them in. What the long transaction took stays in the journal until its
    // commit succeeds and waits again when the engine rolls the transaction back. Raises for a write
    // that is wrong in itself (a missing column, a damaged page); false when the journal's bytes
    // were spent and the write is given up (counted by kind, and said once per episode).
    bool ExecuteKept(const QString& SQL, const TSQLiteValues& Values = {}, TKeptKind Kind = TKeptKind::Event);
    // One batch of the waiting writes, oldest first, written into the long transaction (opened when
    // none is) and committed, so each batch is its own commit. A write the file refuses for good is
    // said once and set aside; a batch the disk refuses is halved down to one row.
    enum class TWriteBack { Done, More, Blocked };
    TWriteBack WriteBackKept();
    // Batches until none waits, one is refused or BudgetMs have passed; true when none waits.
    bool FlushKeptWrites(int BudgetMs = 250);
    // True while a new kept write would wait without a try: writes wait, no database is open, a
    // lock holds the file or the engine gave the transaction up.
    bool KeepingWrites() const;
    int KeptWritesWaiting() const;
    qint64 KeptBytes() const;
    // Kept writes given up since the connection was made (past the journal's bytes, or lost with a
    // transaction the engine gave up).
    quint64 KeptWritesLost() const;
    // The close's last word on what could not be stored: writes given up and writes still waiting.
    // Said in the program log while the file takes writes (Stored true), else on standard error;
    // once, whichever way the program ends.
    void ReportLossAtExit(bool Stored);

    // Runs one INSERT and returns the new row's id, read under the same hold of the lock as the
    // insert itself, so another thread's insert on this connection cannot be taken for it. Raises
    // when the statement inserted no row.
    qint64 ExecuteInsert(const QString& SQL, const TSQLiteValues& Values = {});
    // Runs one statement and returns how many rows it changed, read under the same hold of the
    // lock as the statement itself.
    int ExecuteCounted(const QString& SQL, const TSQLiteValues& Values = {});

    // Statements kept prepared for reuse (at most MaxCachedStatements).
    int CachedStatementCount() const;
    static constexpr int MaxCachedStatements = 64;

    // The engine's quick check of the open database: empty when it passes, else the engine's words.
    QString QuickCheck();

    // Writing that fails for the file's sake (another program's lock, read-only, I/O error, disk
    // full, damaged file) is reported once per change of state: when the first write fails (again
    // when the cause changes between a lock and the file) and once more when a write has reached
    // the file again (a commit or a write outside a transaction that changed rows): one line on
    // standard error, one kept program-log row and one call of the hook, on the writing thread and
    // outside the connection's lock. Every failed write that is not kept still raises as before.
    using TWriteStateHook = std::function<void(const QString& Line, bool Failing)>;
    void SetWriteStateHook(TWriteStateHook Hook);
    bool WritesFailing() const;
    // True while the last failure was another program's lock.
    bool WritesHeld() const;

    // True the first time Cause is given on this connection: failures that repeat with every event
    // (a table of another shape) are reported once per cause, not once per write.
    bool FirstReportOf(const QString& Cause);

    // Runs Work with the layer's lock held and the raw handle (nullptr when closed). For work that
    // must not interleave with the connection's statements, such as one backup step.
    template <class TWork> auto RunLocked(TWork&& Work) {
        std::lock_guard<std::mutex> guard(FLock);
        return Work(FHandle);
    }

    // Runs Work as one unit: the layer's lock is held from start to end, inside a savepoint that is
    // released when Work returns and rolled back to when it raises (the exception goes on to the
    // caller). Inside the long transaction the savepoint nests in it; outside one it is its own
    // transaction. Work uses only the batch (the lock is not recursive) and never waits for
    // another thread.
    void RunInSavepoint(const std::function<void(TSQLiteBatch&)>& Work);

private:
    class TStatementLease;
    // What a write did to the reported state: the line to report, if any.
    struct TWriteTransition {
        QString Line;
        bool Failing = false;
        bool Changed = false;
        // The last statement was refused for the file's sake, so a kept write may wait.
        bool Keepable = false;
        // Writes given up: the status line when an episode begins, the program-log lines when it ends.
        QString GivingUp;
        QStringList GivenUp;
        // Writes the file refused for good and that were set aside.
        QStringList SetAside;
    };
    enum class TWriteState { Writable, Held, Failing };
    // One kept write: its statement by number, its values packed (texts UTF-8). A write given way
    // to the budget keeps only its place (Dropped).
    struct TKeptWrite {
        quint32 Text = 0;
        TKeptKind Kind = TKeptKind::Event;
        bool Dropped = false;
        QByteArray Values;
        qint64 Bytes() const { return qint64(sizeof(TKeptWrite)) + 32 + Values.capacity(); }
    };
    // Under the lock: a write reached the file (a commit, or a change made outside a transaction),
    // or the file refused one; Transition tells what the reported state did.
    void NoteWrittenLocked(TWriteTransition& Transition);
    void NoteRefusedLocked(TWriteTransition& Transition);
    // Runs one statement and notes what it did to the write state; raises as ExecuteLocked does.
    void ExecuteNotedLocked(const QString& SQL, const TSQLiteValues& Values, TWriteTransition& Transition);
    // Runs one statement through Run and notes what it did to the write state.
    template <class TRun> void RunNotedLocked(TWriteTransition& Transition, TRun&& Run);
    // The journal's sides: appended in order, bounded together in bytes.
    bool KeepWaitingLocked(const QString& SQL, const TSQLiteValues& Values, TKeptKind Kind,
                           TWriteTransition& Transition);
    void KeepAppliedLocked(const QString& SQL, const TSQLiteValues& Values, TKeptKind Kind);
    TKeptWrite PackLocked(const QString& SQL, const TSQLiteValues& Values, TKeptKind Kind);
    // Frees Bytes for a write of Kind: the transaction's own first, then the oldest syslog rows
    // and samples when Kind is kept ahead of them. False when it cannot.
    bool MakeRoomLocked(qint64 Bytes, TKeptKind Kind, TWriteTransition& Transition);
    void CountGivenUpLocked(TKeptKind Kind, quint64 Count, TWriteTransition& Transition);
    // The episode of given-up writes ends once none waits: its lines go to the program log.
    void EndGivingUpLocked(TWriteTransition& Transition);
    void PopWaitingLocked();
    // Runs one kept write; raises as ExecuteLocked does.
    void ExecuteKeptLocked(const TKeptWrite& Write, TWriteTransition& Transition);
    // COMMIT of a write-back batch; what it does with the journal.
    TWriteBack CommitBatchLocked(int Rows, TWriteTransition& Transition);
    TWriteBack WriteBatchLocked(TWriteTransition& Transition);
    void CommitLocked();
    void ReportState(const QString& Line, bool Failing);
    // KeepingWrites under the lock.
    bool KeepingWritesLocked() const;
    // The engine gave the transaction up: what it held waits again, ahead of the rest.
    void RequeueAppliedLocked();
    // Rolls the open transaction back (if the engine has not) and requeues what it held.
    void RollBackLocked();
    // A commit went through: what it held is in the file.
    void CommittedLocked();
    // Keeps the change count at the long transaction's start.
    void BeginLocked();
    friend class TSQLiteBatch;
    [[noreturn]] void RaiseSqlError(const QString& Context, const QString& SQL) const;
    void ReportWrite(const TWriteTransition& Transition);
    void RequireOpen() const;
    void ExecuteLocked(const QString& SQL, const TSQLiteValues& Values);
    template <class TBind> void ExecuteBoundLocked(const QString& SQL, TBind&& Bind);
    std::unique_ptr<TSQLiteTable> OpenResultTableLocked(const QString& SQL, const TSQLiteValues& Values);
    // A statement kept prepared for its text; InUse while a lease holds it.
    struct TCachedStatement {
        sqlite3_stmt* Statement = nullptr;
        bool InUse = false;
    };
    struct TTextHash {
        std::size_t operator()(const QString& Text) const noexcept { return qHash(Text); }
    };
    // A statement in use; when the lease ends it goes back to the cache, reset and unbound (or is
    // finalized when it was prepared beside the kept one of its text). The bytes of the bound texts
    // and blobs live in the lease, so they are bound without a copy; the lease never moves.
    class TStatementLease {
    public:
        TStatementLease(TSQLiteDatabase& Database, TCachedStatement* Entry, sqlite3_stmt* Statement)
            : FDatabase(&Database), FEntry(Entry), FStatement(Statement) {}
        TStatementLease(const TStatementLease&) = delete;
        TStatementLease& operator=(const TStatementLease&) = delete;
        ~TStatementLease();
        sqlite3_stmt* Statement() const { return FStatement; }
        // Binds Value to the parameter at Position; an SQLite result code.
        int Bind(int Position, const QVariant& Value);

    private:
        TSQLiteDatabase* FDatabase;
        TCachedStatement* FEntry;
        sqlite3_stmt* FStatement;
        // Plain ASCII texts (dates, words, addresses) are copied here; others are converted apart.
        char FAscii[512];
        std::size_t FAsciiUsed = 0;
        QVarLengthArray<QByteArray, 4> FBound;
    };
    // The cached statement of this text (prepared on first use).
    TStatementLease PrepareLocked(const QString& SQL);
    // Binds Values to the lease's statement in order; raises naming SQL when one cannot be bound.
    void BindLocked(TStatementLease& Lease, const QString& SQL, const TSQLiteValues& Values) const;
    // The same for a kept write's packed values; its bytes are bound where they lie.
    void BindPackedLocked(TStatementLease& Lease, const QString& SQL, const QByteArray& Packed) const;
    void ReleaseLocked(TCachedStatement* Entry, sqlite3_stmt* Statement) noexcept;
    // Finalizes every kept statement: at close and after any failure, so a statement never
    // outlives its connection and no failed step's state reaches the next call.
    void DropStatementsLocked() noexcept;
    void CloseLocked();

    mutable std::mutex FLock;
    sqlite3* FHandle = nullptr;
    // Prepared statements kept by their text, so the engine's repeated statements are prepared
    // once per connection instead of on every call. Its entries stay where they are while others
    // come and go, so a lease holds its entry.
    std::unordered_map<QString, TCachedStatement, TTextHash> FStatements;
    bool FInTransaction = false;
    // What the page cache held right after the last cap-driven commit.
    qint64 FCacheAfterCycle = 0;
    QString FFileName;
    TWriteState FWriteState = TWriteState::Writable;
    // The kept writes the open transaction took (until its commit) and those still to be written.
    std::deque<TKeptWrite> FKeptApplied;
    std::deque<TKeptWrite> FKeptWaiting;
    // Statement texts of kept writes, by number (a handful: the program's own statements).
    QStringList FKeptTexts;
    QHash<QString, quint32> FKeptTextNumbers;
    qint64 FKeptBytes = 0;
    // Waiting entries before this one were looked at for giving way already.
    std::size_t FGiveWayFrom = 0;
    // Applied writes let go past the bound: lost only when the engine rolls the transaction back.
    quint64 FKeptUnprotected = 0;
    quint64 FKeptLost = 0;
    // Writes given up in the open episode, by kind.
    quint64 FEpisodeLost[4] = {};
    bool FGivingUp = false;
    // The journal grew past TrimAboveBytes since it last drained.
    bool FTrimDue = false;
    static constexpr qint64 TrimAboveBytes = qint64(1) << 20;
    bool FLossReported = false;
    // Rows of the next write-back batch: halved when the disk refuses one, grown back after.
    int FBatchRows = MaxBatchRows;
    // One row alone refused for a full disk this many times in a row.
    int FFullAtOne = 0;
    // sqlite3_total_changes when the long transaction began: its commit writes to the file only
    // when the count has moved.
    qint64 FChangesAtBegin = 0;
    // A rollback was taken since the file was last written.
    bool FRollbackTaken = false;
    // Set by ExecuteLocked: the last statement would have changed the file.
    bool FLastWasWrite = false;
    std::mutex FHookLock;
    TWriteStateHook FWriteStateHook;
    // Causes already reported through FirstReportOf (guarded by FHookLock; bounded).
    QStringList FReportedCauses;
};

// The engine's quick check of a database file opened read-only: empty when it passes, else the
// engine's words (its first findings, or why the file cannot be read).
QString QuickCheckDatabaseFile(const QString& Path);

// True while another program holds the database file so that it cannot even be read; asks once,
// without waiting.
bool DatabaseFileHeld(const QString& Path);

// The program's one connection, used from the GUI thread and the worker threads.
extern TSQLiteDatabase MonitorDatabase;

// Writes "Error! <Step> failed: <What>" to the program log.
void ReportFailedStep(const char* Step, const char* What) noexcept;

// Runs one step that the caller goes on from when it fails (creating the tables at start, filling a
// log grid, storing a sample): a failure writes one program-log line and gives false.
template <class TWork> bool RunDatabaseStep(const char* Step, TWork&& Work) {
    try {
        Work();
        return true;
    } catch (const std::exception& e) {
        ReportFailedStep(Step, e.what());
        return false;
    }
}
