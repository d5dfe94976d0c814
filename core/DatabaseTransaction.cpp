// Long-transaction helpers. Every database failure here is discarded after the steps that can
// still run, as the timer handlers that call them expect.
#include "core/DatabaseTransaction.h"

#include "core/ProgramLog.h"
#include "core/SQLiteDb.h"

QString EngineRollbackLogText(int Replayed, quint64 Lost) {
    if (Replayed == 0 && Lost == 0)
        return QStringLiteral("Error! The database rolled back the open transaction; changes since the last "
                              "commit were lost.");
    return QStringLiteral("Error! The database rolled back the open transaction; %1 kept writes (events, "
                          "samples, syslog and program-log rows) wait to be written again and %2 were lost; "
                          "other "
                          "changes since the last commit were lost.")
        .arg(Replayed)
        .arg(Lost);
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
    // What waits goes into the new transaction first, ahead of the writes to come.
    Database.FlushKeptWrites();
    return true;
}

bool CommitLongTransaction(TSQLiteDatabase& Database) {
    if (NoticeEngineRollback(Database))
        return false;
    try {
        if (Database.InTransaction()) {
            Database.FlushKeptWrites();
            Database.CommitTransaction();
        }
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
    if (!Database.IsOpen())
        return false;
    // A lock another program holds for a moment is waited for, twice, before what waits is given up.
    for (int attempt = 0; attempt < 2; ++attempt) {
        NoticeEngineRollback(Database);
        try {
            if (!Database.InTransaction())
                Database.StartTransaction();
        } catch (const ESQLiteException&) {
            // The commit below fails too and says why.
        }
        const bool flushed = Database.FlushKeptWrites(TSQLiteDatabase::BusyTimeoutMs);
        if (CommitLongTransaction(Database) && flushed && !Database.InTransaction())
            return true;
    }
    return false;
}
