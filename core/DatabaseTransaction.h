// The long transaction that holds all writes between two commits: opened at start, committed and
// reopened by the database writer thread (the windows' commit timer only asks it), committed at
// Stop and shut-down; the writer also writes back the writes that waited.
#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

class TSQLiteDatabase;

// The commit timer's period, and its period while writes wait or the file cannot be written.
inline constexpr int CommitPeriodMs = 35000;
inline constexpr int CommitRetryMs = 5000;
// How often the writer thread tries again while writes wait or the file cannot be written.
inline constexpr int WriterRetryMs = 1000;

// The program-log line written when the engine abandoned the open transaction by itself; Replayed
// kept writes wait to be written (its own and those that waited already) and Lost of its own were
// past the journal's bound.
QString EngineRollbackLogText(int Replayed = 0, quint64 Lost = 0);

// Opens the long transaction unless one is open and writes back a first bounded share of the kept
// writes that wait (the writer thread writes the rest). False when it could not be opened.
bool OpenLongTransaction(TSQLiteDatabase& Database);
// Commits the open transaction (what waits is left to the write-back). When the engine rolled it back by
// itself (disk full, I/O error), logs that instead and clears the flag, so the next cycle opens a new one and
// its kept writes go in again. False on failure; a failed COMMIT (another process holding a lock) keeps the
// transaction for the next cycle.
bool CommitLongTransaction(TSQLiteDatabase& Database);
// One cycle of the commit timer: commit, then open a new transaction once none is open.
bool CycleLongTransaction(TSQLiteDatabase& Database);
// The commit timer's next period: short while writes wait, so they are written soon after the
// file takes them again.
int CommitTimerInterval(const TSQLiteDatabase& Database);
// The close's commit: what waits is written back and committed, retrying another program's lock
// for up to twice the busy time-out. The loss, if any, is said in the program log when the file
// took the commit, else on standard error. False when writes could not be stored.
bool CommitLongTransactionAtExit(TSQLiteDatabase& Database);

// The one thread that commits the long transaction and writes back what waited, so no wait for
// another program's lock ever falls on the windows' thread. Owned by the services' root.
class TDatabaseWriter {
public:
    explicit TDatabaseWriter(TSQLiteDatabase& Database) : FDatabase(Database) {}
    ~TDatabaseWriter() { Stop(); }
    TDatabaseWriter(const TDatabaseWriter&) = delete;
    TDatabaseWriter& operator=(const TDatabaseWriter&) = delete;

    void Start();
    // Commit and reopen at the next turn (the commit timer's tick, Stop of monitoring).
    void Ask();
    // Ends after the step under way; idempotent. The close's commit runs after it.
    void Stop();
    bool Running() const { return FThread.joinable(); }

private:
    void Run();

    TSQLiteDatabase& FDatabase;
    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FWake;
    bool FAsked = false;
    bool FStopping = false;
};
