// The database access layer on the system's SQLite library. Every call holds the connection's own
// mutex from prepare to finalize, error text included, so any thread may use the one connection.
#include "core/SQLiteDb.h"

#include "core/ProgramLog.h"
#include "core/ProgramLogSink.h"

#include <sqlite3.h>

#include "core/LangLines.h"
#include "core/LangTexts.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

// The program-wide database object. Every public call takes its FLock, so any thread may share it.
TSQLiteDatabase MonitorDatabase;

namespace {

// The message RequireOpen throws when no connection handle is held.
const char* const NotOpenText = "Database is not open";

// Finalizes the statement whichever way the caller leaves.
struct TStatementGuard {
    // May stay null. Finalizing a null statement does nothing, so the guard can be built before a
    // prepare succeeds.
    sqlite3_stmt* Statement = nullptr;
    ~TStatementGuard() { sqlite3_finalize(Statement); }
};

// Matches the declared type exactly and with case kept: "INTEGER" and "BOOLEAN" read as integers,
// while "integer" or "VARCHAR(20)" fall through to text. The kind decides how ReadRow fetches
// every cell of the column.
TSQLiteColumnKind KindOfDeclaredType(const char* Declared) {
    const QByteArray type(Declared);
    if (type == "INTEGER" || type == "BOOLEAN")
        return sckInteger;
    if (type == "NUMERIC" || type == "FLOAT" || type == "DOUBLE" || type == "REAL")
        return sckFloat;
    if (type == "BLOB")
        return sckBlob;
    return sckText;
}

// Used only for a column with no declared type, such as an expression, so the kind comes from the
// storage class of the first row read.
TSQLiteColumnKind KindOfStorageClass(int Type) {
    switch (Type) {
    case SQLITE_INTEGER:
        return sckInteger;
    case SQLITE_FLOAT:
        return sckFloat;
    case SQLITE_BLOB:
        return sckBlob;
    case SQLITE_NULL:
        return sckNull;
    default:
        return sckText;
    }
}

// Primary result codes that say the file cannot take writes, whatever the statement.
bool IsStorageFailure(int Code) {
    // Masking with 0xff turns an extended code such as SQLITE_IOERR_WRITE into its primary code
    // SQLITE_IOERR before the compare.
    switch (Code & 0xff) {
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_NOLFS:
    case SQLITE_NOTADB:
        return true;
    default:
        return false;
    }
}

// The file refuses this write whatever is waited for: it is set aside, not kept.
bool RefusedForGood(int Code) {
    // Only damaged or foreign files count here. A full disk or an I/O error is a storage failure
    // that may pass, so a write refused for one of those can still be kept.
    return (Code & 0xff) == SQLITE_CORRUPT || (Code & 0xff) == SQLITE_NOTADB;
}

// Another program's lock: the write may go through once it is let go.
bool IsHeld(int Code) {
    // Busy and locked are the two codes NoteRefusedLocked turns into the Held state instead of
    // Failing.
    return (Code & 0xff) == SQLITE_BUSY || (Code & 0xff) == SQLITE_LOCKED;
}

// Returns an empty string for a healthy file, otherwise the findings. quick_check(3) reports at
// most three problems, joined by "; ". A failed prepare returns the engine's message, and a step
// error is appended after any rows read.
QString QuickCheckOn(sqlite3* Handle) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Handle, "PRAGMA quick_check(3)", -1, &statement, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(Handle));
    // Finalizes the statement on every return below, the early one included.
    TStatementGuard guard{statement};
    QStringList findings;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        findings.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
    if (rc != SQLITE_DONE)
        findings.append(QString::fromUtf8(sqlite3_errmsg(Handle)));
    // A healthy file answers with exactly one row, "ok". Any other mix, an "ok" beside an error
    // included, is returned as text.
    if (findings == QStringList{QStringLiteral("ok")})
        return QString();
    return findings.isEmpty() ? QStringLiteral("no answer") : findings.join(QStringLiteral("; "));
}

// Lower-cases only A-Z, as the engine's own lower() does for table names.
QString AsciiLower(const QString& Name) {
    // Works on a copy and shifts only A-Z by 32, so "Log" becomes "log" while an accented capital
    // stays as it is. HasTable compares the result with lower(name).
    QString lower = Name;
    for (QChar& c : lower)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return lower;
}

// How a value is bound, and kept while it waits: the one reading of a value's type for both.
enum class TBoundKind { Null, Boolean, Integer, Float, Blob, Text };

// A null QVariant binds NULL whatever its type, so a null QString is stored as NULL, not as an
// empty text. Types not listed, such as dates, become text through toString. Bind and PackValues
// both use this mapping, so a kept write is later bound just as a direct one would have been.
TBoundKind BoundKindOf(const QVariant& Value) {
    if (Value.isNull())
        return TBoundKind::Null;
    switch (Value.typeId()) {
    case QMetaType::Bool:
        return TBoundKind::Boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        return TBoundKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return TBoundKind::Float;
    case QMetaType::QByteArray:
        return TBoundKind::Blob;
    default:
        return TBoundKind::Text;
    }
}

// A whole number as the database stores it; unsigned ones keep their bits.
qint64 BoundInteger(const QVariant& Value) {
    // An unsigned value above the signed range keeps its bit pattern: ULongLong 2^64-1 is stored
    // as -1.
    return Value.typeId() == QMetaType::ULongLong || Value.typeId() == QMetaType::ULong
               ? qint64(Value.toULongLong())
               : Value.toLongLong();
}

// The texts the database uses for Booleans.
const char* BoundBoolean(const QVariant& Value) {
    // Booleans are bound as the texts "-1" and "0", not as integers, both directly and when packed
    // for later.
    return Value.toBool() ? "-1" : "0";
}

} // namespace

// The message goes to std::runtime_error as UTF-8 through toStdString.
ESQLiteException::ESQLiteException(const QString& Message) : std::runtime_error(Message.toStdString()) {}

// ---------------------------------------------------------------------------------------------------
// TSQLiteTable

TSQLiteTable::~TSQLiteTable() = default;

// Called once, on the first row. Names are upper-cased so FieldIndexOf can match any spelling. The
// kinds fixed here stay for every later row.
void TSQLiteTable::FixColumns(sqlite3_stmt* Statement) {
    FColumnCount = sqlite3_column_count(Statement);
    for (int i = 0; i < FColumnCount; ++i) {
        FColumnNames.append(QString::fromUtf8(sqlite3_column_name(Statement, i)).toUpper());
        const char* declared = sqlite3_column_decltype(Statement, i);
        FColumnKinds.push_back(declared ? KindOfDeclaredType(declared)
                                        : KindOfStorageClass(sqlite3_column_type(Statement, i)));
    }
}

// Cells are stored row-major, FColumnCount per row. A query with no rows therefore leaves the
// names and kinds empty.
void TSQLiteTable::ReadRow(sqlite3_stmt* Statement) {
    if (FRowCount == 0)
        FixColumns(Statement);
    ++FRowCount;
    for (int i = 0; i < FColumnCount; ++i) {
        // The NULL check comes before the kind, so a NULL in an integer column stays a null cell
        // and does not become 0.
        if (sqlite3_column_type(Statement, i) == SQLITE_NULL) {
            FCells.emplace_back(std::monostate{});
            continue;
        }
        switch (FColumnKinds[i]) {
        case sckInteger:
            // Reads through the declared kind. A text stored in an INTEGER column comes back as
            // the engine's integer conversion of it.
            FCells.emplace_back(static_cast<qint64>(sqlite3_column_int64(Statement, i)));
            break;
        case sckFloat:
            FCells.emplace_back(sqlite3_column_double(Statement, i));
            break;
        case sckBlob: {
            const void* data = sqlite3_column_blob(Statement, i);
            const int size = sqlite3_column_bytes(Statement, i);
            // A zero-length blob is stored as a null cell, so FieldStream returns nullptr for it
            // just as for NULL.
            if (size <= 0) {
                FCells.emplace_back(std::monostate{});
                break;
            }
            // The bytes are copied into a buffer the cell owns, because the column pointer is only
            // good until the next step.
            auto stream = std::make_unique<QBuffer>();
            stream->setData(static_cast<const char*>(data), size);
            stream->open(QIODevice::ReadOnly);
            FCells.emplace_back(std::move(stream));
            break;
        }
        default: {
            // The byte count is read after the text pointer, so the length matches the UTF-8 form
            // that was fetched.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(Statement, i));
            FCells.emplace_back(QString::fromUtf8(text, sqlite3_column_bytes(Statement, i)));
            break;
        }
        }
    }
}

// Moves one row on, up to the end position. Once AtEnd holds it returns false and does not move.
bool TSQLiteTable::NextRow() {
    if (AtEnd())
        return false;
    ++FCursor;
    return true;
}

// Rewinds to the first row. An empty result returns false and leaves the cursor where it is.
bool TSQLiteTable::FirstRow() {
    if (FRowCount == 0)
        return false;
    FCursor = 0;
    return true;
}

// Every field getter goes through here, so the end and range checks throw ESQLiteException before
// any cell is touched.
const TSQLiteTable::TCell& TSQLiteTable::CellAt(int Index) const {
    if (AtEnd())
        throw ESQLiteException(QStringLiteral("Table is at End of File"));
    if (Index < 0 || Index >= FColumnCount)
        throw ESQLiteException(QStringLiteral("Field index out of range: %1").arg(Index));
    // Row-major index: with 3 columns, cursor 2 and Index 1, the cell read is 2*3+1 = 7.
    return FCells[static_cast<size_t>(FCursor) * FColumnCount + Index];
}

// The kinds vector is only filled from a first row, so on an empty result every index throws.
TSQLiteColumnKind TSQLiteTable::ColumnKind(int Index) const {
    if (Index < 0 || Index >= static_cast<int>(FColumnKinds.size()))
        throw ESQLiteException(QStringLiteral("Field index out of range: %1").arg(Index));
    return FColumnKinds[Index];
}

// Both sides are upper-cased, so "host" finds the column "Host". An empty result throws a message
// of its own that says the dataset is empty.
int TSQLiteTable::FieldIndexOf(const QString& Name) const {
    if (FColumnNames.isEmpty())
        throw ESQLiteException(QStringLiteral("Field ") + Name + QStringLiteral(" Not found. Empty dataset"));
    const int index = FColumnNames.indexOf(Name.toUpper());
    if (index < 0)
        throw ESQLiteException(QStringLiteral("Field not found in dataset: ") + Name);
    return index;
}

// Checks for a null cell after the same range and end checks as every getter.
bool TSQLiteTable::FieldIsNull(int Index) const {
    return std::holds_alternative<std::monostate>(CellAt(Index));
}

// Text follows the column's kind: integers in decimal, blobs decoded as UTF-8. A NULL in an
// integer column gives "0" here, because FieldInt64 returns 0; FieldTextOrEmpty is the call that
// gives an empty text for it.
QString TSQLiteTable::FieldText(int Index) const {
    const TCell& cell = CellAt(Index);
    // Safe to index FColumnKinds here, because CellAt above has already range-checked Index.
    switch (FColumnKinds[Index]) {
    case sckInteger:
        return QString::number(FieldInt64(Index));
    case sckFloat:
        // Up to 15 significant digits in 'g' form, so 0.1 reads "0.1", 45000.5 reads "45000.5" and
        // 1e20 reads "1e+20".
        return QString::number(FieldFloat(Index), 'g', 15);
    case sckBlob:
        return FieldStreamText(Index);
    case sckNull:
        return QString();
    default:
        if (const auto* text = std::get_if<QString>(&cell))
            return *text;
        return QString();
    }
}

QString TSQLiteTable::FieldTextByName(const QString& Name) const {
    return FieldText(FieldIndexOf(Name));
}

// Gives an empty text for NULL in every kind, unlike FieldText.
QString TSQLiteTable::FieldTextOrEmpty(int Index) const {
    if (std::holds_alternative<std::monostate>(CellAt(Index)))
        return QString();
    return FieldText(Index);
}

// NULL reads 0. A real value is cut toward zero, so 2.9 gives 2 and -2.9 gives -2. A text or blob
// cell throws.
qint64 TSQLiteTable::FieldInt64(int Index) const {
    const TCell& cell = CellAt(Index);
    if (std::holds_alternative<std::monostate>(cell))
        return 0;
    if (const auto* value = std::get_if<qint64>(&cell))
        return *value;
    if (const auto* value = std::get_if<double>(&cell))
        return static_cast<qint64>(*value);
    throw ESQLiteException(QStringLiteral("Not an integer or numeric field"));
}

// NULL reads 0.0 and an integer cell is widened to double. A text or blob cell throws.
double TSQLiteTable::FieldFloat(int Index) const {
    const TCell& cell = CellAt(Index);
    if (std::holds_alternative<std::monostate>(cell))
        return 0;
    if (const auto* value = std::get_if<qint64>(&cell))
        return static_cast<double>(*value);
    if (const auto* value = std::get_if<double>(&cell))
        return *value;
    throw ESQLiteException(QStringLiteral("Not an integer or numeric field"));
}

// The buffer stays owned by the table's cell. The pointer is good only while the table lives.
QBuffer* TSQLiteTable::FieldStream(int Index) {
    const TCell& cell = CellAt(Index);
    if (std::holds_alternative<std::monostate>(cell))
        return nullptr;
    if (const auto* stream = std::get_if<std::unique_ptr<QBuffer>>(&cell))
        return stream->get();
    throw ESQLiteException(QStringLiteral("Not a Blob field"));
}

// Any cell that is not a blob, NULL included, gives an empty text here.
QString TSQLiteTable::FieldStreamText(int Index) const {
    const TCell& cell = CellAt(Index);
    if (const auto* stream = std::get_if<std::unique_ptr<QBuffer>>(&cell))
        return QString::fromUtf8((*stream)->data());
    return QString();
}

// ---------------------------------------------------------------------------------------------------
// TSQLiteDatabase

TSQLiteDatabase::TSQLiteDatabase(const QString& FileName) {
    // Open throws on any failure, so a constructed object always holds an open connection.
    Open(FileName);
}

// Closing first rolls back an open transaction and puts its applied writes back among those
// waiting, so the count below includes them. Nothing is printed when ReportLossAtExit has already
// reported. The line goes to stderr, not to the program log.
TSQLiteDatabase::~TSQLiteDatabase() {
    std::lock_guard<std::mutex> guard(FLock);
    CloseLocked();
    if (FLossReported)
        return;
    // Lost means writes given up along the way plus every waiting write that was not dropped.
    // Dropped entries were counted when they were given up.
    quint64 lost = FKeptLost;
    for (const TKeptWrite& write : FKeptWaiting)
        lost += write.Dropped ? 0 : 1;
    if (lost > 0)
        std::fprintf(stderr, "Error! %llu writes could not be stored in the database \"%s\" and are lost.\n",
                     static_cast<unsigned long long>(lost), FFileName.toUtf8().constData());
}

void TSQLiteDatabase::Open(const QString& FileName) {
    {
        std::lock_guard<std::mutex> guard(FLock);
        CloseLocked();
        sqlite3* handle = nullptr;
        const QByteArray path = FileName.toUtf8();
        // A missing file is created, and an existing one is opened for writing.
        const int rc =
            sqlite3_open_v2(path.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK) {
            // A null handle means the engine could not even allocate a connection, so there is no
            // message to read.
            if (!handle)
                throw ESQLiteException(
                    QStringLiteral("Failed to open database \"%1\" : unknown error").arg(FileName));
            // The message is read before the close, which frees the handle it lives in.
            const QString message = QString::fromUtf8(sqlite3_errmsg(handle));
            sqlite3_close(handle);
            throw ESQLiteException(
                QStringLiteral("Failed to open database \"%1\" : %2").arg(FileName, message));
        }
        // Another program's short write waits instead of failing the statement at once; longer
        // holds are waited for by retrying outside the connection's lock.
        sqlite3_busy_timeout(handle, BusySliceMs);
        FHandle = handle;
        FFileName = FileName;
    }
    try {
        ExecuteStatement(QStringLiteral("PRAGMA SYNCHRONOUS=NORMAL;"));
        ExecuteStatement(QStringLiteral("PRAGMA temp_store = MEMORY;"));
        // Keeps the long transaction's dirty pages in memory (up to this many pages) instead of taking
        // the exclusive lock early, so a reader such as the hourly backup can go on reading meanwhile.
        // This is no bound: past it a spill that cannot take the lock lets the cache grow; writers of
        // floods bound it with CycleTransactionAbove.
        ExecuteStatement(QStringLiteral("PRAGMA cache_spill = 32768;"));
    } catch (const ESQLiteException&) {
        Close();
        throw;
    }
}

// The caller holds FLock. Cached statements go first. sqlite3_close_v2 defers the real close while
// a leased statement is still unfinalized.
void TSQLiteDatabase::CloseLocked() {
    if (!FHandle)
        return;
    DropStatementsLocked();
    if (FInTransaction) {
        // The rollback drops the transaction's rows, and the requeue puts their kept copies back
        // in front of the waiting writes so they are written again later.
        sqlite3_exec(FHandle, "ROLLBACK;", nullptr, nullptr, nullptr);
        RequeueAppliedLocked();
    }
    FInTransaction = false;
    sqlite3_close_v2(FHandle);
    FHandle = nullptr;
}

// Locks and closes; the same close Open runs before it opens a file.
void TSQLiteDatabase::Close() {
    std::lock_guard<std::mutex> guard(FLock);
    CloseLocked();
}

// Reads the handle under FLock, so a close on another thread cannot be seen half done.
bool TSQLiteDatabase::IsOpen() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FHandle != nullptr;
}

// Takes FLock, so it must not be called while the lock is already held (ReportWrite calls it
// unlocked).
QString TSQLiteDatabase::FileName() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FFileName;
}

// Reports the program's own transaction flag, not the engine's autocommit state.
bool TSQLiteDatabase::InTransaction() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FInTransaction;
}

// The caller holds FLock.
void TSQLiteDatabase::RequireOpen() const {
    if (!FHandle)
        throw ESQLiteException(QString::fromLatin1(NotOpenText));
}

// Always throws. When the engine has an error pending, the SQL text and the engine's message are
// added to Context; otherwise only Context is used.
void TSQLiteDatabase::RaiseSqlError(const QString& Context, const QString& SQL) const {
    if (FHandle && sqlite3_errcode(FHandle) != SQLITE_OK)
        throw ESQLiteException(
            Context + QStringLiteral(" \"%1\" : %2").arg(SQL, QString::fromUtf8(sqlite3_errmsg(FHandle))));
    throw ESQLiteException(Context);
}

// Returns the statement to the cache or finalizes it. The lease's own buffers are destroyed after
// this body runs, so bindings that point into them are cleared first.
TSQLiteDatabase::TStatementLease::~TStatementLease() {
    if (FStatement)
        FDatabase->ReleaseLocked(FEntry, FStatement);
}

// Returns the engine's result code and leaves checking to BindLocked.
int TSQLiteDatabase::TStatementLease::Bind(int Position, const QVariant& Value) {
    switch (BoundKindOf(Value)) {
    case TBoundKind::Null:
        return sqlite3_bind_null(FStatement, Position);
    case TBoundKind::Boolean:
        // SQLITE_STATIC is enough because the two texts are string literals.
        return sqlite3_bind_text(FStatement, Position, BoundBoolean(Value), -1, SQLITE_STATIC);
    case TBoundKind::Integer:
        return sqlite3_bind_int64(FStatement, Position, BoundInteger(Value));
    case TBoundKind::Float:
        return sqlite3_bind_double(FStatement, Position, Value.toDouble());
    case TBoundKind::Blob: {
        // Kept until the lease ends, after the bindings are cleared.
        const QByteArray& bytes = FBound.emplace_back(Value.toByteArray());
        return sqlite3_bind_blob64(FStatement, Position, bytes.constData(), bytes.size(), SQLITE_STATIC);
    }
    case TBoundKind::Text: {
        const QString text = Value.toString();
        const auto length = static_cast<std::size_t>(text.size());
        // Fast path: a text that fits in the free part of the lease's fixed FAscii buffer is
        // copied byte by byte. For example, "host1" with 10 bytes free takes 5 bytes and
        // FAsciiUsed grows by 5.
        if (length <= sizeof FAscii - FAsciiUsed) {
            char* out = FAscii + FAsciiUsed;
            const QChar* in = text.constData();
            std::size_t i = 0;
            while (i < length && in[i].unicode() < 0x80) {
                out[i] = static_cast<char>(in[i].unicode());
                ++i;
            }
            // A character at or above 0x80 stops the copy early. The bytes already written are
            // then left unclaimed, because FAsciiUsed is not advanced, and the UTF-8 path below is
            // used instead.
            if (i == length) {
                FAsciiUsed += length;
                return sqlite3_bind_text64(FStatement, Position, out, length, SQLITE_STATIC, SQLITE_UTF8);
            }
        }
        // Non-ASCII text or text too long for the free space is converted to UTF-8 and kept in
        // FBound for the life of the lease.
        const QByteArray& bytes = FBound.emplace_back(text.toUtf8());
        return sqlite3_bind_text64(FStatement, Position, bytes.constData(), bytes.size(), SQLITE_STATIC,
                                   SQLITE_UTF8);
    }
    }
    return SQLITE_MISUSE; // every kind is handled above
}

// Reuses the cached statement for this exact text when it is free. Otherwise it prepares a new
// one: a first use is cached, while a second use during the first gets an uncached statement that
// ReleaseLocked finalizes.
TSQLiteDatabase::TStatementLease TSQLiteDatabase::PrepareLocked(const QString& SQL) {
    RequireOpen();
    TCachedStatement* entry = nullptr;
    sqlite3_stmt* statement = nullptr;
    auto kept = FStatements.find(SQL);
    if (kept != FStatements.end() && !kept->second.InUse) {
        entry = &kept->second;
        statement = entry->Statement;
    } else {
        const QByteArray text = SQL.toUtf8();
        // A prepare refused by a lock throws ESQLiteHeld, so callers can tell waiting from
        // failing. Every other refusal goes through RaiseSqlError.
        if (const int rc = sqlite3_prepare_v2(FHandle, text.constData(), -1, &statement, nullptr);
            rc != SQLITE_OK) {
            // The schema could not even be read: another program holds the file.
            if (IsHeld(rc))
                throw ESQLiteHeld(QStringLiteral("Error executing SQL \"%1\" : %2")
                                      .arg(SQL, QString::fromUtf8(sqlite3_errmsg(FHandle))));
            RaiseSqlError(QStringLiteral("Error executing SQL"), SQL);
        }
        // Prepare succeeds with a null statement for text that holds only whitespace or comments.
        // That case is treated as an error here.
        if (!statement)
            RaiseSqlError(QStringLiteral("Could not prepare SQL statement"), SQL);
        // A second use of a text while its kept statement is in use gets one of its own.
        if (kept == FStatements.end()) {
            // Texts built from changing parts would fill the cache for good: a full cache starts
            // over, and the statements in steady use come back at their next call.
            if (FStatements.size() >= MaxCachedStatements)
                DropStatementsLocked();
            // The lease keeps a pointer to this map entry. DropStatementsLocked never erases an
            // entry in use, which keeps that pointer valid.
            entry = &FStatements.emplace(SQL, TCachedStatement{statement, false}).first->second;
        }
    }
    // A null entry marks the uncached statement.
    if (entry)
        entry->InUse = true;
    return TStatementLease(*this, entry, statement);
}

// Binds by position starting at 1 in the order of Values. The first failing bind throws, and the
// lease then releases the statement.
void TSQLiteDatabase::BindLocked(TStatementLease& Lease, const QString& SQL,
                                 const TSQLiteValues& Values) const {
    for (int i = 0; i < Values.size(); ++i)
        if (Lease.Bind(i + 1, Values[i]) != SQLITE_OK)
            RaiseSqlError(QStringLiteral("Error executing SQL"), SQL);
}

// Reset and clearing the bindings come first, so the cached statement holds no pointer into the
// lease's buffers once they are freed.
void TSQLiteDatabase::ReleaseLocked(TCachedStatement* Entry, sqlite3_stmt* Statement) noexcept {
    sqlite3_reset(Statement);
    // The bound bytes go with the lease.
    sqlite3_clear_bindings(Statement);
    if (Entry)
        Entry->InUse = false;
    else
        sqlite3_finalize(Statement);
}

// erase returns the next iterator, so the loop does not step past the end after removing the last
// entry.
void TSQLiteDatabase::DropStatementsLocked() noexcept {
    // A statement in use stays until its lease ends; the calls that drop run after it.
    for (auto it = FStatements.begin(); it != FStatements.end();) {
        if (it->second.InUse) {
            ++it;
            continue;
        }
        sqlite3_finalize(it->second.Statement);
        it = FStatements.erase(it);
    }
}

// Counts in-use entries as well, since DropStatementsLocked keeps them.
int TSQLiteDatabase::CachedStatementCount() const {
    std::lock_guard<std::mutex> guard(FLock);
    return int(FStatements.size());
}

// FLastWasWrite is set before the prepare and only narrowed to the statement's real read-only flag
// once it is prepared. Any result other than SQLITE_DONE throws, a returned row included.
template <class TBind> void TSQLiteDatabase::ExecuteBoundLocked(const QString& SQL, TBind&& Bind) {
    // A statement that cannot even be prepared may be a write that meets a damaged file.
    FLastWasWrite = true;
    try {
        TStatementLease lease = PrepareLocked(SQL);
        Bind(lease);
        FLastWasWrite = sqlite3_stmt_readonly(lease.Statement()) == 0;
        if (sqlite3_step(lease.Statement()) != SQLITE_DONE)
            RaiseSqlError(QStringLiteral("Error executing SQL statement"), SQL);
    } catch (...) {
        // The lease has already released its statement during unwinding, so the drop finalizes it
        // too, along with every other idle cached statement.
        DropStatementsLocked();
        throw;
    }
}

// Plain execute with QVariant values; it notes no write state and keeps no copy.
void TSQLiteDatabase::ExecuteLocked(const QString& SQL, const TSQLiteValues& Values) {
    ExecuteBoundLocked(SQL, [&](TStatementLease& Lease) { BindLocked(Lease, SQL, Values); });
}

// Clears FRollbackTaken on any stored write. A report line is only produced when the state
// actually changes back to Writable.
void TSQLiteDatabase::NoteWrittenLocked(TWriteTransition& Transition) {
    FRollbackTaken = false;
    if (FWriteState == TWriteState::Writable)
        return;
    FWriteState = TWriteState::Writable;
    Transition.Line = LangText(LangLine::DatabaseWritableAgain).arg(FFileName);
    Transition.Failing = false;
    Transition.Changed = true;
}

// Uses the extended code of the last failure. SQLITE_FULL is keepable and sets Failing.
// SQLITE_BUSY is keepable and sets Held. SQLITE_CORRUPT sets Failing but is not keepable. A
// constraint error is neither and leaves the state alone.
void TSQLiteDatabase::NoteRefusedLocked(TWriteTransition& Transition) {
    const int code = FHandle ? sqlite3_extended_errcode(FHandle) : SQLITE_OK;
    const bool held = IsHeld(code);
    Transition.Keepable = held || (IsStorageFailure(code) && !RefusedForGood(code));
    if (!held && !IsStorageFailure(code))
        return;
    // A lock and a file that cannot take the pages are different news to the operator.
    const TWriteState state = held ? TWriteState::Held : TWriteState::Failing;
    // The same state again produces no line, so a long outage is reported once, when it begins.
    if (state == FWriteState)
        return;
    FWriteState = state;
    Transition.Line =
        LangText(LangLine::DatabaseNotWritable).arg(FFileName, QString::fromUtf8(sqlite3_errmsg(FHandle)));
    Transition.Failing = true;
    Transition.Changed = true;
}

// Runs one statement and notes the outcome. A failure is noted only for a write. Success is noted
// only outside a transaction and only if the total change count grew, so an UPDATE that matched no
// rows leaves the state as it was.
template <class TRun> void TSQLiteDatabase::RunNotedLocked(TWriteTransition& Transition, TRun&& Run) {
    const qint64 before = FHandle ? sqlite3_total_changes64(FHandle) : 0;
    try {
        Run();
    } catch (const ESQLiteException&) {
        if (FLastWasWrite)
            NoteRefusedLocked(Transition);
        throw;
    }
    // Inside a transaction nothing has reached the file yet: its commit tells.
    if (sqlite3_get_autocommit(FHandle) && sqlite3_total_changes64(FHandle) != before)
        NoteWrittenLocked(Transition);
}

// Execute with write-state noting, the path ExecuteStatement and ExecuteKept take.
void TSQLiteDatabase::ExecuteNotedLocked(const QString& SQL, const TSQLiteValues& Values,
                                         TWriteTransition& Transition) {
    RunNotedLocked(Transition, [&] { ExecuteLocked(SQL, Values); });
}

// Called after FLock is released. ReportState adds a program-log row, which may write to this same
// database. The order is the state change, the giving-up line, the per-kind loss counts, then
// set-aside causes once each.
void TSQLiteDatabase::ReportWrite(const TWriteTransition& Transition) {
    if (Transition.Changed)
        ReportState(Transition.Line, Transition.Failing);
    if (!Transition.GivingUp.isEmpty())
        ReportState(Transition.GivingUp, true);
    for (const QString& line : Transition.GivenUp)
        AddProgramLog(*this, line);
    for (const QString& cause : Transition.SetAside)
        if (FirstReportOf(cause))
            AddProgramLog(*this, LangText(LangLine::KeptSetAside).arg(FileName(), cause));
}

// The hook is copied under FHookLock and called outside it, so the hook itself may call
// SetWriteStateHook without a deadlock.
void TSQLiteDatabase::ReportState(const QString& Line, bool Failing) {
    std::fprintf(stderr, "%s\n", Line.toUtf8().constData());
    TWriteStateHook hook;
    {
        std::lock_guard<std::mutex> guard(FHookLock);
        hook = FWriteStateHook;
    }
    if (hook)
        hook(Line, Failing);
    // Kept like any program-log row, so it reaches the file once the file takes writes again.
    AddProgramLog(*this, Line);
}

// Replaces the hook; ReportState takes a copy, so a change applies from the next report on.
void TSQLiteDatabase::SetWriteStateHook(TWriteStateHook Hook) {
    std::lock_guard<std::mutex> guard(FHookLock);
    FWriteStateHook = std::move(Hook);
}

// Remembers at most 256 causes and forgets the oldest first. A cause last seen more than 256
// distinct causes ago is therefore reported again.
bool TSQLiteDatabase::FirstReportOf(const QString& Cause) {
    std::lock_guard<std::mutex> guard(FHookLock);
    if (FReportedCauses.contains(Cause))
        return false;
    // Causes that keep changing (a text with a number in it) must not grow the list for good.
    if (FReportedCauses.size() >= 256)
        FReportedCauses.removeFirst();
    FReportedCauses.append(Cause);
    return true;
}

// True in both Held and Failing.
bool TSQLiteDatabase::WritesFailing() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FWriteState != TWriteState::Writable;
}

// True only for another program's lock, not for a disk that refuses pages.
bool TSQLiteDatabase::WritesHeld() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FWriteState == TWriteState::Held;
}

// The guard lives inside the try, so FLock is released before the handler reports.
void TSQLiteDatabase::ExecuteStatement(const QString& SQL, const TSQLiteValues& Values) {
    TWriteTransition transition;
    try {
        std::lock_guard<std::mutex> guard(FLock);
        ExecuteNotedLocked(SQL, Values, transition);
    } catch (const ESQLiteException&) {
        // The lock is left by now: the report may take locks of its own.
        ReportWrite(transition);
        throw;
    }
    ReportWrite(transition);
}

// ---------------------------------------------------------------------------------------------------
// Kept writes

namespace {

// Packed values: one tag byte each, then 8 bytes for a number or a 4-byte length and the bytes.
enum : char { TagNull = 'N', TagInt = 'I', TagFloat = 'F', TagText = 'T', TagBlob = 'B' };

// The length is the native-endian 32-bit size. On a little-endian machine the text "up" packs as
// 'T', 02 00 00 00, 'u', 'p': 7 bytes.
void PackBytes(QByteArray& Out, char Tag, const char* Data, qsizetype Size) {
    const quint32 size = quint32(Size);
    Out.append(Tag);
    Out.append(reinterpret_cast<const char*>(&size), sizeof size);
    Out.append(Data, Size);
}

// Packs a write's values so it can wait without holding QVariants. For example {42, "up", null}
// packs as 9 bytes for the integer, 7 for the text and 1 for the null, 17 in all. squeeze drops
// spare capacity, since many of these may wait in memory.
QByteArray PackValues(const TSQLiteValues& Values) {
    QByteArray out;
    for (const QVariant& value : Values) {
        switch (BoundKindOf(value)) {
        case TBoundKind::Null:
            out.append(TagNull);
            break;
        case TBoundKind::Boolean: {
            const char* text = BoundBoolean(value);
            PackBytes(out, TagText, text, qsizetype(std::strlen(text)));
            break;
        }
        case TBoundKind::Integer: {
            const qint64 number = BoundInteger(value);
            out.append(TagInt);
            out.append(reinterpret_cast<const char*>(&number), sizeof number);
            break;
        }
        case TBoundKind::Float: {
            const double number = value.toDouble();
            out.append(TagFloat);
            out.append(reinterpret_cast<const char*>(&number), sizeof number);
            break;
        }
        case TBoundKind::Blob: {
            const QByteArray bytes = value.toByteArray();
            PackBytes(out, TagBlob, bytes.constData(), bytes.size());
            break;
        }
        case TBoundKind::Text: {
            const QByteArray text = value.toString().toUtf8();
            PackBytes(out, TagText, text.constData(), text.size());
            break;
        }
        }
    }
    out.squeeze();
    return out;
}

// The enumerator order indexes FEpisodeLost and the KindWords table, so the two must stay in the
// same order.
int KindIndex(TKeptKind Kind) {
    return int(Kind);
}

// Syslog rows and samples give way to the monitor's own events and program-log rows.
bool GivesWay(TKeptKind Kind) {
    return Kind == TKeptKind::Syslog || Kind == TKeptKind::Sample;
}

// Kind must be in 0..3, the four entries of the table.
QString KindWords(int Kind) {
    static const int lines[] = {LangLine::KeptKindEvents, LangLine::KeptKindProgramLog,
                                LangLine::KeptKindSyslog, LangLine::KeptKindSamples};
    return LangText(lines[Kind]);
}

} // namespace

// Binds from the packed bytes in order, from position 1. memcpy is used because the numbers sit at
// unaligned offsets. SQLITE_STATIC points into Packed, which the kept write owns until the lease
// is released inside ExecuteBoundLocked.
void TSQLiteDatabase::BindPackedLocked(TStatementLease& Lease, const QString& SQL,
                                       const QByteArray& Packed) const {
    const char* at = Packed.constData();
    const char* const end = at + Packed.size();
    sqlite3_stmt* statement = Lease.Statement();
    for (int position = 1; at < end; ++position) {
        const char tag = *at++;
        int rc = SQLITE_OK;
        if (tag == TagNull) {
            rc = sqlite3_bind_null(statement, position);
        } else if (tag == TagInt || tag == TagFloat) {
            if (tag == TagInt) {
                qint64 number = 0;
                std::memcpy(&number, at, sizeof number);
                rc = sqlite3_bind_int64(statement, position, number);
            } else {
                double number = 0;
                std::memcpy(&number, at, sizeof number);
                rc = sqlite3_bind_double(statement, position, number);
            }
            // Integer and real values both take 8 bytes after the tag.
            at += 8;
        } else {
            quint32 size = 0;
            std::memcpy(&size, at, sizeof size);
            at += sizeof size;
            // Bound with the exact byte count, so no terminator is needed after the packed text.
            rc = tag == TagBlob
                     ? sqlite3_bind_blob64(statement, position, at, size, SQLITE_STATIC)
                     : sqlite3_bind_text64(statement, position, at, size, SQLITE_STATIC, SQLITE_UTF8);
            at += size;
        }
        if (rc != SQLITE_OK)
            RaiseSqlError(QStringLiteral("Error executing SQL"), SQL);
    }
}

// Each distinct SQL text is stored once and kept writes refer to it by number. The first text gets
// 0, a new second text 1, and a repeat reuses its number.
TSQLiteDatabase::TKeptWrite TSQLiteDatabase::PackLocked(const QString& SQL, const TSQLiteValues& Values,
                                                        TKeptKind Kind) {
    auto known = FKeptTextNumbers.constFind(SQL);
    quint32 number = 0;
    if (known != FKeptTextNumbers.constEnd()) {
        number = *known;
    } else {
        number = quint32(FKeptTexts.size());
        FKeptTexts.append(SQL);
        FKeptTextNumbers.insert(SQL, number);
    }
    TKeptWrite write;
    write.Text = number;
    write.Kind = Kind;
    write.Values = PackValues(Values);
    return write;
}

// Adds to the total and to this episode's count. Only the first loss of an episode produces the
// giving-up line.
void TSQLiteDatabase::CountGivenUpLocked(TKeptKind Kind, quint64 Count, TWriteTransition& Transition) {
    FKeptLost += Count;
    FEpisodeLost[KindIndex(Kind)] += Count;
    if (FGivingUp)
        return;
    FGivingUp = true;
    Transition.GivingUp = LangText(LangLine::KeptGivingUp).arg(FFileName);
}

// Runs when the waiting writes drain. It emits one line per kind with losses and then resets them;
// 3 samples and 1 syslog row give two lines.
void TSQLiteDatabase::EndGivingUpLocked(TWriteTransition& Transition) {
    if (!FGivingUp)
        return;
    FGivingUp = false;
    for (int kind = 0; kind < 4; ++kind) {
        if (FEpisodeLost[kind] == 0)
            continue;
        Transition.GivenUp.append(
            LangText(LangLine::KeptGivenUp).arg(FEpisodeLost[kind]).arg(KindWords(kind), FFileName));
        FEpisodeLost[kind] = 0;
    }
}

// Copies of writes already in the open transaction go first, and they become unprotected. After
// that a syslog row or sample that arrives is refused. Any other kind makes the oldest waiting
// syslog row or sample give way; the scan resumes from FGiveWayFrom.
bool TSQLiteDatabase::MakeRoomLocked(qint64 Bytes, TKeptKind Kind, TWriteTransition& Transition) {
    while (FKeptBytes + Bytes > MaxKeptBytes) {
        if (!FKeptApplied.empty()) {
            // Still in the transaction: lost only if the engine gives it up.
            FKeptBytes -= FKeptApplied.front().Bytes();
            FKeptApplied.pop_front();
            ++FKeptUnprotected;
            continue;
        }
        if (GivesWay(Kind))
            return false;
        // The oldest syslog row or sample that waits gives way; it keeps only its place.
        while (FGiveWayFrom < FKeptWaiting.size() &&
               (FKeptWaiting[FGiveWayFrom].Dropped || !GivesWay(FKeptWaiting[FGiveWayFrom].Kind)))
            ++FGiveWayFrom;
        if (FGiveWayFrom >= FKeptWaiting.size())
            return false;
        TKeptWrite& victim = FKeptWaiting[FGiveWayFrom];
        // Bytes() is subtracted before the values are cleared and added back after, so FKeptBytes
        // keeps whatever the emptied entry still counts.
        FKeptBytes -= victim.Bytes();
        victim.Dropped = true;
        victim.Values = QByteArray();
        FKeptBytes += victim.Bytes();
        CountGivenUpLocked(victim.Kind, 1, Transition);
    }
    return true;
}

// Returns false when no room can be made. The write is then counted as given up and not queued.
bool TSQLiteDatabase::KeepWaitingLocked(const QString& SQL, const TSQLiteValues& Values, TKeptKind Kind,
                                        TWriteTransition& Transition) {
    TKeptWrite write = PackLocked(SQL, Values, Kind);
    if (!MakeRoomLocked(write.Bytes(), Kind, Transition)) {
        CountGivenUpLocked(Kind, 1, Transition);
        return false;
    }
    FKeptBytes += write.Bytes();
    FKeptWaiting.push_back(std::move(write));
    // Marks a large backlog so WriteBackKept trims the heap once it has drained.
    if (FKeptBytes > TrimAboveBytes)
        FTrimDue = true;
    return true;
}

// Keeps a copy of a write already applied in the open transaction, so it can be queued again if
// the engine rolls that transaction back.
void TSQLiteDatabase::KeepAppliedLocked(const QString& SQL, const TSQLiteValues& Values, TKeptKind Kind) {
    TKeptWrite write = PackLocked(SQL, Values, Kind);
    // Past the bound the transaction's oldest are let go: lost only if the engine gives it up.
    while (FKeptBytes + write.Bytes() > MaxKeptBytes && !FKeptApplied.empty()) {
        FKeptBytes -= FKeptApplied.front().Bytes();
        FKeptApplied.pop_front();
        ++FKeptUnprotected;
    }
    // With no applied copies left to let go, the new write stays in the transaction without a copy
    // and is only counted.
    if (FKeptBytes + write.Bytes() > MaxKeptBytes) {
        ++FKeptUnprotected;
        return;
    }
    FKeptBytes += write.Bytes();
    FKeptApplied.push_back(std::move(write));
}

// Shifts the give-way index down so it still points at the same entry.
void TSQLiteDatabase::PopWaitingLocked() {
    FKeptBytes -= FKeptWaiting.front().Bytes();
    FKeptWaiting.pop_front();
    if (FGiveWayFrom > 0)
        --FGiveWayFrom;
}

// The engine may have rolled back already; ROLLBACK is sent only while it still reports an open
// transaction.
void TSQLiteDatabase::RollBackLocked() {
    if (!sqlite3_get_autocommit(FHandle))
        sqlite3_exec(FHandle, "ROLLBACK;", nullptr, nullptr, nullptr);
    FInTransaction = false;
    RequeueAppliedLocked();
}

// Writes applied without a copy are counted as lost here. The copies are inserted ahead of
// everything waiting, in their original order, and the give-way scan starts over because indexes
// have shifted.
void TSQLiteDatabase::RequeueAppliedLocked() {
    FKeptLost += FKeptUnprotected;
    FKeptUnprotected = 0;
    FGiveWayFrom = 0;
    FKeptWaiting.insert(FKeptWaiting.begin(), std::make_move_iterator(FKeptApplied.begin()),
                        std::make_move_iterator(FKeptApplied.end()));
    FKeptApplied.clear();
}

// After a commit the copies are no longer needed, and nothing unprotected can be lost any more.
void TSQLiteDatabase::CommittedLocked() {
    for (const TKeptWrite& write : FKeptApplied)
        FKeptBytes -= write.Bytes();
    FKeptApplied.clear();
    FKeptUnprotected = 0;
}

// The snapshot lets a commit tell whether the transaction wrote anything.
void TSQLiteDatabase::BeginLocked() {
    FChangesAtBegin = sqlite3_total_changes64(FHandle);
}

// Keepable is reset because one Transition serves many rows; NoteRefusedLocked sets it again on a
// failure.
void TSQLiteDatabase::ExecuteKeptLocked(const TKeptWrite& Write, TWriteTransition& Transition) {
    Transition.Keepable = false;
    const QString& sql = FKeptTexts[int(Write.Text)];
    RunNotedLocked(Transition, [&] {
        ExecuteBoundLocked(sql, [&](TStatementLease& Lease) { BindPackedLocked(Lease, sql, Write.Values); });
    });
}

// Returns false only when the write could neither be applied nor kept. A write refused for good
// throws instead.
bool TSQLiteDatabase::ExecuteKept(const QString& SQL, const TSQLiteValues& Values, TKeptKind Kind) {
    TWriteTransition transition;
    bool kept = true;
    try {
        std::lock_guard<std::mutex> guard(FLock);
        // Behind writes that wait, into a transaction the engine gave up (its writes wait again
        // first), or against a lock every statement would wait for: waits without a try.
        if (KeepingWritesLocked()) {
            kept = KeepWaitingLocked(SQL, Values, Kind, transition);
        } else {
            try {
                ExecuteNotedLocked(SQL, Values, transition);
                // In autocommit the row is already in the file, so a copy is kept only inside an
                // open transaction.
                if (FInTransaction && !sqlite3_get_autocommit(FHandle))
                    KeepAppliedLocked(SQL, Values, Kind);
            } catch (const ESQLiteException&) {
                // A write that could never succeed, such as a constraint failure, is passed to the
                // caller and not queued.
                if (!transition.Keepable)
                    throw;
                kept = KeepWaitingLocked(SQL, Values, Kind, transition);
            }
        }
    } catch (const ESQLiteException&) {
        ReportWrite(transition);
        throw;
    }
    ReportWrite(transition);
    return kept;
}

// The shorter busy timeout is set for the commit only, and the usual one is restored on both the
// failing and the succeeding path.
void TSQLiteDatabase::CommitLocked() {
    // A commit that meets another program's lock is retried later, outside the lock, instead of
    // keeping every other statement of the program waiting behind it.
    sqlite3_busy_timeout(FHandle, CommitSliceMs);
    try {
        ExecuteLocked(QStringLiteral("COMMIT;"), {});
    } catch (const ESQLiteException&) {
        sqlite3_busy_timeout(FHandle, BusySliceMs);
        throw;
    }
    sqlite3_busy_timeout(FHandle, BusySliceMs);
}

// Another program's lock returns Blocked and keeps the transaction open. A refusal of the pages
// rolls back, queues the batch again and halves the next batch, so 64 rows become 32. At one row
// the refusal is counted in FFullAtOne instead.
TSQLiteDatabase::TWriteBack TSQLiteDatabase::CommitBatchLocked(int Rows, TWriteTransition& Transition) {
    try {
        CommitLocked();
    } catch (const ESQLiteException&) {
        NoteRefusedLocked(Transition);
        // Masked to the primary code before the lock test.
        const int code = sqlite3_extended_errcode(FHandle) & 0xff;
        if (IsHeld(code))
            return TWriteBack::Blocked; // the batch stays in the open transaction for the next try
        // The disk refused the pages: the batch waits again, and the next one is half as large.
        if (!sqlite3_get_autocommit(FHandle))
            sqlite3_exec(FHandle, "ROLLBACK;", nullptr, nullptr, nullptr);
        FInTransaction = false;
        RequeueAppliedLocked();
        if (Rows > 1) {
            FBatchRows = std::max(1, Rows / 2);
            return TWriteBack::More;
        }
        ++FFullAtOne;
        return TWriteBack::Blocked;
    }
    FInTransaction = false;
    CommittedLocked();
    if (sqlite3_total_changes64(FHandle) != FChangesAtBegin)
        NoteWrittenLocked(Transition);
    // Each clean commit doubles the next batch, up to MaxBatchRows, so 32 becomes 64.
    FBatchRows = std::min(MaxBatchRows, FBatchRows * 2);
    try {
        // The next transaction opens at once so the following kept writes have one to go into.
        ExecuteLocked(QStringLiteral("BEGIN TRANSACTION;"), {});
        FInTransaction = true;
        BeginLocked();
    } catch (const ESQLiteException&) {
        // The next batch or the commit timer opens it.
    }
    return TWriteBack::More;
}

// One write-back step: Done when nothing waits, Blocked when no progress is possible now, More
// when the caller should call again. Reports and the heap trim run after FLock is released.
TSQLiteDatabase::TWriteBack TSQLiteDatabase::WriteBackKept() {
    TWriteTransition transition;
    TWriteBack result = TWriteBack::More;
    bool trim = false;
    {
        std::lock_guard<std::mutex> guard(FLock);
        // A transaction the engine gave up is noticed (and its writes requeued) by the commit first.
        if (!FHandle || (FInTransaction && sqlite3_get_autocommit(FHandle)))
            return FKeptWaiting.empty() ? TWriteBack::Done : TWriteBack::Blocked;
        // Dropped entries at the front are removed before deciding whether anything is left.
        while (!FKeptWaiting.empty() && FKeptWaiting.front().Dropped)
            PopWaitingLocked();
        if (FKeptWaiting.empty()) {
            EndGivingUpLocked(transition);
            result = TWriteBack::Done;
        } else {
            result = WriteBatchLocked(transition);
        }
        // std::exchange clears the flag, so the trim runs once per drained backlog.
        if (result == TWriteBack::Done && FKeptBytes == 0)
            trim = std::exchange(FTrimDue, false);
    }
    ReportWrite(transition);
    // The journal's blocks go back to the system once a large one has drained.
    if (trim)
        malloc_trim(0);
    return result;
}

// Opens a transaction if needed, applies waiting writes in order until the row or byte limit is
// reached, then commits them as one batch.
TSQLiteDatabase::TWriteBack TSQLiteDatabase::WriteBatchLocked(TWriteTransition& Transition) {
    if (!FInTransaction) {
        try {
            ExecuteLocked(QStringLiteral("BEGIN TRANSACTION;"), {});
        } catch (const ESQLiteException&) {
            NoteRefusedLocked(Transition);
            return TWriteBack::Blocked;
        }
        FInTransaction = true;
        BeginLocked();
    }
    // Nothing more goes into a transaction that another program's lock keeps from committing: it
    // would only grow the page cache.
    if (FWriteState == TWriteState::Held) {
        const TWriteBack committed = CommitBatchLocked(0, Transition);
        if (committed == TWriteBack::Blocked || !FInTransaction)
            return committed;
    }
    // One row refused alone for a full disk again and again while a later one fits: it can never
    // fit and is set aside, so it does not hold the rest back.
    const bool tryNext = FBatchRows == 1 && FFullAtOne >= 2 && FKeptWaiting.size() > 1;
    if (tryNext)
        std::swap(FKeptWaiting[0], FKeptWaiting[1]);
    int rows = 0;
    qint64 bytes = 0;
    // The byte limit counts only packed values, and a batch may pass it by one row.
    while (!FKeptWaiting.empty() && rows < FBatchRows && bytes < MaxBatchBytes) {
        TKeptWrite& next = FKeptWaiting.front();
        if (next.Dropped) {
            PopWaitingLocked();
            continue;
        }
        try {
            ExecuteKeptLocked(next, Transition);
        } catch (const ESQLiteException& e) {
            // Each cause is said once, through FirstReportOf in ReportWrite.
            if (!Transition.Keepable) {
                // Refused for good (a damaged page, a row too large, a constraint): set aside.
                // Said once per cause: the engine's words, not the statement's.
                const int code = sqlite3_extended_errcode(FHandle);
                Transition.SetAside.append(code != SQLITE_OK ? QString::fromUtf8(sqlite3_errmsg(FHandle))
                                                             : e.Message());
                ++FKeptLost;
                PopWaitingLocked();
                // Either the file is damaged or the engine has ended the transaction itself. In
                // both cases the batch so far is rolled back and queued again, and the caller is
                // asked to retry.
                if (RefusedForGood(code) || sqlite3_get_autocommit(FHandle)) {
                    // A damaged page leaves the transaction unable to commit: what it held waits again.
                    RollBackLocked();
                    return TWriteBack::More;
                }
                continue;
            }
            const bool full = (sqlite3_extended_errcode(FHandle) & 0xff) == SQLITE_FULL;
            const bool givenUp = sqlite3_get_autocommit(FHandle) != 0;
            // With the transaction still open, the rows already applied are committed. Only a full
            // disk on the batch's first row goes on below.
            if (!givenUp && !(full && rows == 0))
                break; // what the batch holds is committed below
            if (givenUp) {
                // The engine gave the transaction up: all of it waits again.
                FInTransaction = false;
                RequeueAppliedLocked();
            }
            // Undoes the earlier swap, so the waiting order is as before.
            if (tryNext && FKeptWaiting.size() > 1)
                std::swap(FKeptWaiting[0], FKeptWaiting[1]);
            // A smaller batch is tried at once; one row alone waits for room.
            const int tried = std::max(rows + 1, 1);
            if (tried > 1 && FBatchRows > 1) {
                FBatchRows = std::max(1, tried / 2);
                return TWriteBack::More;
            }
            FBatchRows = 1;
            if (full)
                ++FFullAtOne;
            return TWriteBack::Blocked;
        }
        // The write moves from waiting to applied and stays in FKeptBytes.
        bytes += next.Values.size();
        ++rows;
        FKeptBytes -= next.Bytes();
        TKeptWrite applied = std::move(next);
        FKeptWaiting.pop_front();
        if (FGiveWayFrom > 0)
            --FGiveWayFrom;
        FKeptBytes += applied.Bytes();
        FKeptApplied.push_back(std::move(applied));
    }
    // When no row was applied (for example only dropped entries were removed) the step reports
    // Blocked without committing.
    const TWriteBack result = rows > 0 ? CommitBatchLocked(rows, Transition) : TWriteBack::Blocked;
    if (tryNext) {
        // A commit that did not block has cleared FKeptApplied. The later row went in, and the
        // older row is now at the front.
        if (FKeptApplied.empty() && result != TWriteBack::Blocked) {
            // The later row went in: the one before it is set aside.
            Transition.SetAside.append(QString::fromUtf8(sqlite3_errstr(SQLITE_FULL)));
            ++FKeptLost;
            PopWaitingLocked();
            FFullAtOne = 0;
        } else if (result == TWriteBack::Blocked && FKeptApplied.empty() && FKeptWaiting.size() > 1) {
            std::swap(FKeptWaiting[0], FKeptWaiting[1]);
        }
    } else if (result != TWriteBack::Blocked) {
        // A batch that committed or shrank clears the count of one-row refusals.
        FFullAtOne = 0;
    }
    if (FKeptWaiting.empty())
        EndGivingUpLocked(Transition);
    // A batch that emptied the queue reports Done, so callers need not call again.
    if (result == TWriteBack::More && FKeptWaiting.empty())
        return TWriteBack::Done;
    return result;
}

// Repeats write-back steps until done, blocked or out of time. The clock is read after each step,
// so at least one step runs even with a budget of 0. Returns whether nothing waits.
bool TSQLiteDatabase::FlushKeptWrites(int BudgetMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(BudgetMs);
    for (;;) {
        const TWriteBack step = WriteBackKept();
        if (step == TWriteBack::Done)
            return true;
        if (step == TWriteBack::Blocked || std::chrono::steady_clock::now() >= until)
            break;
    }
    std::lock_guard<std::mutex> guard(FLock);
    return FKeptWaiting.empty();
}

bool TSQLiteDatabase::KeepingWrites() const {
    std::lock_guard<std::mutex> guard(FLock);
    return KeepingWritesLocked();
}

// New kept writes queue instead of running in any of these cases: no connection, writes already
// waiting (so none can overtake them), a lock held by another program, or a transaction the engine
// ended on its own.
bool TSQLiteDatabase::KeepingWritesLocked() const {
    return !FHandle || !FKeptWaiting.empty() || FWriteState == TWriteState::Held ||
           (FInTransaction && sqlite3_get_autocommit(FHandle));
}

int TSQLiteDatabase::KeptWritesWaiting() const {
    std::lock_guard<std::mutex> guard(FLock);
    return int(FKeptWaiting.size());
}

qint64 TSQLiteDatabase::KeptBytes() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FKeptBytes;
}

quint64 TSQLiteDatabase::KeptWritesLost() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FKeptLost;
}

// Reports once. Losses given up during the run are reported with their episode; what still waits,
// plus an open transaction's applied and unprotected writes, is reported as lost now. With Stored
// false every line goes to stderr instead of the program log.
void TSQLiteDatabase::ReportLossAtExit(bool Stored) {
    TWriteTransition transition;
    quint64 lost = 0;
    QString file;
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (FLossReported)
            return;
        FLossReported = true;
        EndGivingUpLocked(transition);
        // What was given up on the way was said with its episode; what is left is lost now.
        for (const TKeptWrite& write : FKeptWaiting)
            lost += write.Dropped ? 0 : 1;
        // These are counted only while the transaction is still open and uncommitted at exit.
        if (FInTransaction)
            lost += FKeptApplied.size() + FKeptUnprotected;
        file = FFileName;
        if (!Stored) {
            for (const QString& line : transition.GivenUp)
                std::fprintf(stderr, "%s\n", line.toUtf8().constData());
            transition.GivenUp.clear();
        }
    }
    ReportWrite(transition);
    if (lost == 0)
        return;
    const QString line = LangText(LangLine::KeptLostAtExit).arg(lost).arg(file);
    if (Stored)
        AddProgramLog(*this, line);
    else
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

// Runs on the open connection under FLock; see QuickCheckOn for what the result holds.
QString TSQLiteDatabase::QuickCheck() {
    std::lock_guard<std::mutex> guard(FLock);
    RequireOpen();
    return QuickCheckOn(FHandle);
}

// Uses a separate read-only connection. The handle is closed even when the open failed, and
// closing a null handle does nothing.
QString QuickCheckDatabaseFile(const QString& Path) {
    sqlite3* handle = nullptr;
    QString words;
    if (sqlite3_open_v2(Path.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        words = QStringLiteral("cannot be opened: ") +
                (handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QStringLiteral("unknown error"));
    else
        words = QuickCheckOn(handle);
    sqlite3_close_v2(handle);
    return words;
}

// True only when the file opens and reading its schema meets another program's lock. A file that
// cannot be opened reports false.
bool DatabaseFileHeld(const QString& Path) {
    sqlite3* handle = nullptr;
    bool held = false;
    if (sqlite3_open_v2(Path.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        held = IsHeld(sqlite3_exec(handle, "select count(*) from sqlite_master", nullptr, nullptr, nullptr));
    sqlite3_close_v2(handle);
    return held;
}

// Never throws. If the program log cannot take the line, a shorter line without the details goes
// to stderr.
void ReportFailedStep(const char* Step, const char* What) noexcept {
    try {
        WriteProgramLogSink(
            QStringLiteral("Error! %1 failed: %2").arg(QString::fromUtf8(Step), QString::fromUtf8(What)));
    } catch (...) {
        std::fprintf(stderr, "Error! %s failed\n", Step);
    }
}

// Steps every row into the table before returning, so the statement is released before the caller
// reads anything. A lock met while stepping throws ESQLiteHeld.
std::unique_ptr<TSQLiteTable> TSQLiteDatabase::OpenResultTableLocked(const QString& SQL,
                                                                     const TSQLiteValues& Values) {
    try {
        TStatementLease lease = PrepareLocked(SQL);
        BindLocked(lease, SQL, Values);
        std::unique_ptr<TSQLiteTable> table(new TSQLiteTable);
        for (;;) {
            const int rc = sqlite3_step(lease.Statement());
            if (rc == SQLITE_DONE)
                break;
            if (IsHeld(rc))
                throw ESQLiteHeld(QStringLiteral("Could not prepare SQL statement"));
            if (rc != SQLITE_ROW)
                RaiseSqlError(QStringLiteral("Could not retrieve data"), SQL);
            table->ReadRow(lease.Statement());
        }
        // The cursor starts at the first row even when the result is empty.
        table->FCursor = 0;
        return table;
    } catch (...) {
        // As after a failed execute, the idle cached statements are dropped.
        DropStatementsLocked();
        throw;
    }
}

std::unique_ptr<TSQLiteTable> TSQLiteDatabase::OpenResultTable(const QString& SQL,
                                                               const TSQLiteValues& Values) {
    std::lock_guard<std::mutex> guard(FLock);
    return OpenResultTableLocked(SQL, Values);
}

// Throws if the program already has a transaction open, and records the change count for the
// commit's check.
void TSQLiteDatabase::StartTransaction() {
    std::lock_guard<std::mutex> guard(FLock);
    RequireOpen();
    if (FInTransaction)
        throw ESQLiteException(QStringLiteral("Transaction already open"));
    ExecuteLocked(QStringLiteral("BEGIN TRANSACTION;"), {});
    FInTransaction = true;
    BeginLocked();
}

// A successful commit frees the kept copies and notes a write if rows changed. A commit refused by
// a damaged file rolls back and queues its kept writes again. Any other refusal leaves the
// transaction open for a later commit.
void TSQLiteDatabase::CommitTransaction() {
    TWriteTransition transition;
    try {
        std::lock_guard<std::mutex> guard(FLock);
        RequireOpen();
        try {
            CommitLocked();
        } catch (const ESQLiteException&) {
            // Writing the transaction's pages is a write, although the engine calls COMMIT read-only.
            NoteRefusedLocked(transition);
            // A damaged page never lets it commit: it is given up, and its kept writes wait again.
            if (RefusedForGood(sqlite3_extended_errcode(FHandle)))
                RollBackLocked();
            throw;
        }
        FInTransaction = false;
        CommittedLocked();
        if (sqlite3_total_changes64(FHandle) != FChangesAtBegin)
            NoteWrittenLocked(transition);
    } catch (const ESQLiteException&) {
        ReportWrite(transition);
        throw;
    }
    ReportWrite(transition);
}

// The name is bound, and both sides are lowered, so "Log" and "LOG" find the same table.
bool TSQLiteDatabase::HasTable(const QString& Name) {
    std::lock_guard<std::mutex> guard(FLock);
    const auto table = OpenResultTableLocked(
        QStringLiteral("select [sql] from sqlite_master where [type] = 'table' and lower(name) = ? "),
        {AsciiLower(Name)});
    return table->RowCount() > 0;
}

namespace {

// Returns the bytes the page cache uses now, or 0 when there is no connection or the query fails.
qint64 CacheUsedLocked(sqlite3* Handle) {
    int current = 0;
    int highest = 0;
    if (!Handle || sqlite3_db_status(Handle, SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0) != SQLITE_OK)
        return 0;
    return current;
}

} // namespace

qint64 TSQLiteDatabase::PageCacheBytes() const {
    std::lock_guard<std::mutex> guard(FLock);
    return CacheUsedLocked(FHandle);
}

// Commits the open transaction and opens a new one once the page cache has grown more than
// CacheBytes above its size after the last cycle. With 4 MB after the last cycle and CacheBytes of
// 16 MB, it cycles above 20 MB.
bool TSQLiteDatabase::CycleTransactionAbove(qint64 CacheBytes) {
    TWriteTransition transition;
    bool committed = false;
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (!FHandle || !FInTransaction || sqlite3_get_autocommit(FHandle))
            return false;
        if (CacheUsedLocked(FHandle) <= FCacheAfterCycle + CacheBytes)
            return false;
        try {
            CommitLocked();
            committed = true;
        } catch (const ESQLiteException&) {
            // As in CommitTransaction; an engine rollback inside it is left for the commit timer.
            NoteRefusedLocked(transition);
        }
        if (committed) {
            // Committed: the next transaction opens before the lock is let go.
            FInTransaction = false;
            CommittedLocked();
            if (sqlite3_total_changes64(FHandle) != FChangesAtBegin)
                NoteWrittenLocked(transition);
            try {
                ExecuteLocked(QStringLiteral("BEGIN TRANSACTION;"), {});
                FInTransaction = true;
                BeginLocked();
            } catch (const ESQLiteException&) {
                // The commit timer opens it at its next turn, as after any failed open.
            }
            // Measured after the new transaction opens; the next cycle compares against it.
            FCacheAfterCycle = CacheUsedLocked(FHandle);
        }
    }
    ReportWrite(transition);
    return committed;
}

// Finds a transaction the engine ended on its own (the program's flag set, the engine back in
// autocommit). Lost receives the writes that had no copy, and Repeated says whether a rollback was
// already taken with no stored write since. The kept copies are queued again.
bool TSQLiteDatabase::TakeEngineRollback(quint64* Lost, bool* Repeated) {
    std::lock_guard<std::mutex> guard(FLock);
    if (!FHandle || !FInTransaction || !sqlite3_get_autocommit(FHandle))
        return false;
    FInTransaction = false;
    if (Lost)
        *Lost = FKeptUnprotected;
    if (Repeated)
        *Repeated = FRollbackTaken;
    FRollbackTaken = true;
    RequeueAppliedLocked();
    return true;
}

// Throws when the statement changed no row, for example an INSERT OR IGNORE that met a duplicate.
// Otherwise returns the new row's rowid. No write state is noted here.
qint64 TSQLiteDatabase::ExecuteInsert(const QString& SQL, const TSQLiteValues& Values) {
    std::lock_guard<std::mutex> guard(FLock);
    ExecuteLocked(SQL, Values);
    if (sqlite3_changes(FHandle) < 1)
        throw ESQLiteException(QStringLiteral("No row was inserted: ") + SQL);
    return static_cast<qint64>(sqlite3_last_insert_rowid(FHandle));
}

// Returns the rows changed by this statement alone.
int TSQLiteDatabase::ExecuteCounted(const QString& SQL, const TSQLiteValues& Values) {
    std::lock_guard<std::mutex> guard(FLock);
    ExecuteLocked(SQL, Values);
    return sqlite3_changes(FHandle);
}

// The savepoint nests in an open transaction or starts one of its own. Kept writes the batch
// recorded reach the queue only after RELEASE succeeds. FKeeping is decided once, under the lock
// the whole batch holds.
void TSQLiteDatabase::RunInSavepoint(const std::function<void(TSQLiteBatch&)>& Work) {
    TWriteTransition transition;
    try {
        std::lock_guard<std::mutex> guard(FLock);
        TSQLiteBatch batch(*this);
        // Asked under the lock the batch keeps: no write can come to wait between.
        batch.FKeeping = KeepingWritesLocked();
        ExecuteLocked(QStringLiteral("SAVEPOINT zt_batch;"), {});
        try {
            Work(batch);
            ExecuteLocked(QStringLiteral("RELEASE zt_batch;"), {});
            // A batch that was keeping ran none of these, so they queue. Otherwise copies are kept
            // only inside an open transaction.
            for (auto& kept : batch.FKept) {
                if (batch.FKeeping)
                    KeepWaitingLocked(kept.SQL, kept.Values, kept.Kind, transition);
                else if (FInTransaction && !sqlite3_get_autocommit(FHandle))
                    KeepAppliedLocked(kept.SQL, kept.Values, kept.Kind);
            }
            batch.FKept.clear();
        } catch (...) {
            // Read before the rollback below replaces the engine's error.
            NoteRefusedLocked(transition);
            // When the engine already dropped the whole transaction (disk full) there is no
            // savepoint left to go back to; the batch is undone either way.
            sqlite3_exec(FHandle, "ROLLBACK TO zt_batch;", nullptr, nullptr, nullptr);
            // Both results are ignored: the batch is undone whether the savepoint still existed or
            // not.
            sqlite3_exec(FHandle, "RELEASE zt_batch;", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (...) {
        ReportWrite(transition);
        throw;
    }
    ReportWrite(transition);
}

// ---------------------------------------------------------------------------------------------------
// TSQLiteBatch

void TSQLiteBatch::ExecuteStatement(const QString& SQL, const TSQLiteValues& Values) {
    // Runs under the lock RunInSavepoint holds, with no write-state noting of its own.
    FDatabase.ExecuteLocked(SQL, Values);
}

void TSQLiteBatch::ExecuteKept(const QString& SQL, const TSQLiteValues& Values, TKeptKind Kind) {
    // Behind writes that wait it waits too, so it cannot overtake them.
    if (!FKeeping)
        FDatabase.ExecuteLocked(SQL, Values);
    // Recorded in both cases; RunInSavepoint decides after the release whether it is queued or
    // kept as an applied copy.
    FKept.push_back({SQL, Values, Kind});
}

std::unique_ptr<TSQLiteTable> TSQLiteBatch::OpenResultTable(const QString& SQL, const TSQLiteValues& Values) {
    // Reads under the same lock, so it sees the batch's own uncommitted rows.
    return FDatabase.OpenResultTableLocked(SQL, Values);
}
