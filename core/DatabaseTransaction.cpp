// Long-transaction helpers. Every database failure here is discarded after the steps that can
// still run, as the timer handlers that call them expect.
#include "core/DatabaseTransaction.h"

#include "core/ExceptionGuard.h"
#include "core/LangLines.h"
#include "core/LangTexts.h"
#include "core/ProgramLog.h"
#include "core/SQLiteDb.h"

#include <chrono>
#include <utility>

QString EngineRollbackLogText(int Replayed, quint64 Lost) {
    if (Replayed == 0 && Lost == 0)
        return LangText(LangLine::DatabaseRolledBack);
    return LangText(LangLine::DatabaseRolledBackKept).arg(Replayed).arg(Lost);
}

namespace {

// Notices a transaction that the engine rolled back by itself; true when it had. Its kept writes
// wait again and go into the next transaction. Logged at the first rollback while the file cannot
// be written, not at every retry, unless kept writes were lost.
bool NoticeEngineRollback(TSQLiteDatabase& Database) {
    quint64 lost = 0;
    bool repeated = false;
    if (!Database.TakeEngineRollback(&lost, &repeated))
        return false;
    if (!repeated || lost > 0)
        AddProgramLog(Database, EngineRollbackLogText(Database.KeptWritesWaiting(), lost));
    return true;
}

} // namespace

bool OpenLongTransaction(TSQLiteDatabase& Database) {
    NoticeEngineRollback(Database);
    try {
        if (!Database.InTransaction())
            Database.StartTransaction();
    } catch (const ESQLiteException&) {
        // Ignored as the commit timer asks; the database layer reports a file that cannot be written.
        return false;
    }
    // What waits goes in ahead of the writes to come, a bounded share here, the rest on the
    // writer thread.
    Database.FlushKeptWrites();
    return true;
}

bool CommitLongTransaction(TSQLiteDatabase& Database) {
    if (NoticeEngineRollback(Database))
        return false;
    try {
        if (Database.InTransaction())
            Database.CommitTransaction();
        return true;
    } catch (const ESQLiteException&) {
        // The engine may have given the transaction up inside the failing COMMIT itself.
        NoticeEngineRollback(Database);
        return false;
    }
}

bool CycleLongTransaction(TSQLiteDatabase& Database) {
    const bool committed = CommitLongTransaction(Database);
    if (Database.InTransaction())
        return false;
    return OpenLongTransaction(Database) && committed;
}

int CommitTimerInterval(const TSQLiteDatabase& Database) {
    return Database.KeepingWrites() || Database.WritesFailing() ? CommitRetryMs : CommitPeriodMs;
}

bool CommitLongTransactionAtExit(TSQLiteDatabase& Database) {
    if (!Database.IsOpen()) {
        Database.ReportLossAtExit(false);
        return false;
    }
    // Another program's lock is retried outside the connection's lock, for a bounded time, before
    // what waits is given up.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * TSQLiteDatabase::BusyTimeoutMs);
    for (;;) {
        NoticeEngineRollback(Database);
        try {
            if (!Database.InTransaction())
                Database.StartTransaction();
        } catch (const ESQLiteException&) {
            // The commit below fails too and says why.
        }
        TSQLiteDatabase::TWriteBack step = TSQLiteDatabase::TWriteBack::More;
        while (step == TSQLiteDatabase::TWriteBack::More)
            step = Database.WriteBackKept();
        if (CommitLongTransaction(Database) && step == TSQLiteDatabase::TWriteBack::Done &&
            !Database.InTransaction()) {
            Database.ReportLossAtExit(true);
            return true;
        }
        if (std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Database.ReportLossAtExit(false);
    return false;
}

// ---------------------------------------------------------------------------------------------------
// TDatabaseWriter

void TDatabaseWriter::Start() {
    if (FThread.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(FLock);
        FStopping = false;
    }
    FThread = std::thread([this] { Run(); });
}

void TDatabaseWriter::Ask() {
    {
        std::lock_guard<std::mutex> guard(FLock);
        FAsked = true;
    }
    FWake.notify_one();
}

void TDatabaseWriter::Stop() {
    {
        std::lock_guard<std::mutex> guard(FLock);
        FStopping = true;
    }
    FWake.notify_one();
    if (FThread.joinable())
        FThread.join();
}

void TDatabaseWriter::Run() {
    std::unique_lock<std::mutex> lock(FLock);
    while (!FStopping) {
        // While writes wait or the file refuses them, tried again soon; otherwise only when asked.
        const bool pending = FDatabase.KeptWritesWaiting() > 0 || FDatabase.WritesFailing();
        FWake.wait_for(lock, std::chrono::milliseconds(pending ? WriterRetryMs : CommitPeriodMs),
                       [this] { return FAsked || FStopping; });
        if (FStopping)
            break;
        const bool asked = std::exchange(FAsked, false);
        lock.unlock();
        Guarded("database writer", [&] {
            if (!FDatabase.IsOpen())
                return;
            // While writes wait the write-back's batches commit (one lock wait per turn, so the
            // windows' statements are not kept behind two in a row).
            if (FDatabase.KeptWritesWaiting() == 0 &&
                (asked || FDatabase.WritesFailing() || !FDatabase.InTransaction()))
                CommitLongTransaction(FDatabase);
            else
                NoticeEngineRollback(FDatabase);
            if (!FDatabase.InTransaction() && !OpenLongTransaction(FDatabase))
                return;
            // Batch after batch, each its own commit, until none waits or the file refuses one.
            bool stopping = false;
            TSQLiteDatabase::TWriteBack step = TSQLiteDatabase::TWriteBack::More;
            while (step == TSQLiteDatabase::TWriteBack::More && !stopping) {
                step = FDatabase.WriteBackKept();
                std::lock_guard<std::mutex> guard(FLock);
                stopping = FStopping;
            }
        });
        lock.lock();
        // After a refusal the next try waits its period even when asked meanwhile, so the lock
        // waits of two turns never follow each other.
        if (FDatabase.WritesFailing())
            FWake.wait_for(lock, std::chrono::milliseconds(WriterRetryMs), [this] { return FStopping; });
    }
}
