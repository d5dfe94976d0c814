// The long transaction that holds all writes between two commits: opened at start, committed and
// reopened by the commit timer, committed at Stop and shut-down. The timers belong to the windows.
#pragma once

#include <QString>

class TSQLiteDatabase;

// The commit timer's period, and its period while writes wait or the file cannot be written.
inline constexpr int CommitPeriodMs = 35000;
inline constexpr int CommitRetryMs = 5000;

// The program-log line written when the engine abandoned the open transaction by itself; Replayed
// kept writes wait to be written (its own and those that waited already) and Lost of its own were
// past the journal's bound.
QString EngineRollbackLogText(int Replayed = 0, quint64 Lost = 0);

// Opens the long transaction unless one is open and writes the kept writes that wait into it.
// False when it could not be opened.
bool OpenLongTransaction(TSQLiteDatabase& Database);
// Writes what waits, then commits the open transaction. When the engine rolled it back by itself
// (disk full, I/O error), logs that instead and clears the flag, so the next cycle opens a new one
// and its kept writes go in again. False on failure; a failed COMMIT (another process holding a
// lock) keeps the transaction for the next cycle.
bool CommitLongTransaction(TSQLiteDatabase& Database);
// One cycle of the commit timer: commit, then open a new transaction once none is open.
bool CycleLongTransaction(TSQLiteDatabase& Database);
// The commit timer's next period: short while writes wait, so they are written soon after the
// file takes them again.
int CommitTimerInterval(const TSQLiteDatabase& Database);
// The close's commit: what waits is written and committed, waiting twice for another program's
// lock. False when writes could not be stored (the connection says how many at its end).
bool CommitLongTransactionAtExit(TSQLiteDatabase& Database);
