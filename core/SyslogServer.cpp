// Syslog server threads. The receiving thread only reads, stamps and queues whole receive batches, so
// a burst is taken off the socket as fast as it arrives; the storing thread decodes and inserts at the
// database's pace. While the queue is full the socket's receive buffer holds the burst. Nothing here
// touches a widget.
#include "core/SyslogServer.h"

#include "core/ProgramLog.h"
#include "core/TextConversions.h"
#include "net/blcksock.h"
#include "net/netsock.h"
#include "net/syslogmessage.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <linux/sock_diag.h>
#include <malloc.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// Room for the largest datagram the kernel can hand out.
constexpr std::size_t DatagramBufferSize = 65536;
// Messages the storing thread takes from the queue under one lock, and their bytes at most (one more
// receive batch may pass either).
constexpr std::size_t StoreBatch = 2048;
constexpr std::size_t StoreBatchBytes = 1u << 20;
// How long a part batch waits for more (its messages are stored that much later).
constexpr auto StoreLinger = std::chrono::milliseconds(5);
// After a second without messages, a flood of at least this many rows is committed and its memory
// given back.
constexpr std::uint64_t ReleaseAfterRows = 100000;
// Rows one insert statement carries.
constexpr int RowsPerInsert = 64;
// During a flood the receiving thread looks for a stop after at most this many batches.
constexpr int StopCheckEvery = 64;
// The receiving thread's wait for room looks at the socket's drop count at least this often.
constexpr auto RoomWaitStep = std::chrono::milliseconds(100);
// At stop, what still waits in the socket is read and counted for at most this long.
constexpr std::int64_t LeftInSocketMs = 200;

// "insert into syslog (Date_time,Status,IP)values(?, ?, ?)" with Rows value lists.
QString MultiRowInsert(int Rows) {
    QString sql = QStringLiteral("insert into syslog (Date_time,Status,IP)values(?, ?, ?)");
    for (int i = 1; i < Rows; ++i)
        sql += QStringLiteral(",(?, ?, ?)");
    return sql;
}

std::int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The sender's address as the grid shows it: an IPv4 sender on the dual-stack socket without the
// IPv6 mapping prefix.
std::string SenderText(const sockaddr_storage& From) {
    TVarSin sin{};
    std::memcpy(&sin.storage, &From, sizeof From);
    if (From.ss_family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&sin.sin6.sin6_addr)) {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_port = sin.sin6.sin6_port;
        std::memcpy(&v4.sin_addr, &sin.sin6.sin6_addr.s6_addr[12], 4);
        ClearSin(sin);
        sin.sin = v4;
    }
    return GetSinIP(sin);
}

QString ListenFailureText(const std::string& Address, int Port, int Error) {
    const QString where = Address.empty()
                              ? QString::number(Port)
                              : QString::fromStdString(Address) + QLatin1Char(':') + QString::number(Port);
    return QStringLiteral("Syslog server cannot listen on UDP %1: %2 (%3)")
        .arg(where, QString::fromStdString(SocketErrorText(Error)), QString::number(Error));
}

// The socket address to bind: every IPv4 and IPv6 address on one dual-stack socket for "", else the
// address given.
int ListenAddress(const std::string& Address, int Port, TVarSin& Sin, bool& DualStack) {
    ClearSin(Sin);
    DualStack = Address.empty();
    if (!DualStack)
        return ResolveSockAddr(Sin, Address, std::to_string(Port), true, SOCK_DGRAM, IPPROTO_UDP, AF_UNSPEC);
    Sin.sin6.sin6_family = AF_INET6;
    Sin.sin6.sin6_addr = in6addr_any;
    Sin.sin6.sin6_port = htons(static_cast<uint16_t>(Port));
    return 0;
}

void SetSocketOptions(int Socket, bool DualStack, int ReceiveBytes) {
    const int off = 0;
    if (DualStack)
        ::setsockopt(Socket, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    // Above the system's limit only with CAP_NET_ADMIN; otherwise as much as the limit allows.
    if (::setsockopt(Socket, SOL_SOCKET, SO_RCVBUFFORCE, &ReceiveBytes, sizeof ReceiveBytes) != 0)
        ::setsockopt(Socket, SOL_SOCKET, SO_RCVBUF, &ReceiveBytes, sizeof ReceiveBytes);
    // No SO_REUSEADDR: a second listener on the port must be refused, not share it.
}

// A bound, non-blocking UDP socket, or -1 with Error set.
int OpenListener(const std::string& Address, int Port, int ReceiveBytes, int& BoundPort, int& Error) {
    TVarSin sin{};
    bool dualStack = false;
    Error = ListenAddress(Address, Port, sin, dualStack);
    if (Error != 0)
        return -1;
    int fd = ::socket(SinFamily(sin), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0 && dualStack && errno == EAFNOSUPPORT) {
        // No IPv6 on this system: every IPv4 address.
        ClearSin(sin);
        sin.sin.sin_family = AF_INET;
        sin.sin.sin_addr.s_addr = htonl(INADDR_ANY);
        sin.sin.sin_port = htons(static_cast<uint16_t>(Port));
        dualStack = false;
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    }
    if (fd < 0) {
        Error = SocketErrorFromErrno(errno);
        return -1;
    }
    SetSocketOptions(fd, dualStack, ReceiveBytes);
    if (::bind(fd, &sin.sa, SizeOfVarSin(sin)) != 0) {
        Error = SocketErrorFromErrno(errno);
        ::close(fd);
        return -1;
    }
    TVarSin bound{};
    socklen_t length = sizeof bound.storage;
    ::getsockname(fd, &bound.sa, &length);
    BoundPort = GetSinPort(bound);
    return fd;
}

// Datagrams taken off the socket in one system call. The kernel's drop count is read from the socket
// once per round of batches rather than carried by every datagram: cheaper per datagram.
class TReceiveBatch {
public:
    static constexpr int Size = 64;

    // Left uninitialised: only the pages datagrams are written to become resident.
    TReceiveBatch()
        : FBuffers(std::make_unique_for_overwrite<char[]>(std::size_t(Size) * DatagramBufferSize)) {
        for (int i = 0; i < Size; ++i)
            FIo[i] = {FBuffers.get() + std::size_t(i) * DatagramBufferSize, DatagramBufferSize};
    }

    // Datagrams read (at most Size), 0 when none is waiting.
    int Receive(int Socket) {
        for (int i = 0; i < Size; ++i) {
            msghdr& h = FMessages[i].msg_hdr;
            h = msghdr{};
            h.msg_name = &FFrom[i];
            h.msg_namelen = sizeof FFrom[i];
            h.msg_iov = &FIo[i];
            h.msg_iovlen = 1;
            FMessages[i].msg_len = 0;
        }
        const int count = ::recvmmsg(Socket, FMessages, Size, MSG_DONTWAIT, nullptr);
        return count < 0 ? 0 : count;
    }
    const char* Data(int I) const { return FBuffers.get() + std::size_t(I) * DatagramBufferSize; }
    std::size_t Length(int I) const {
        return std::min<std::size_t>(FMessages[I].msg_len, DatagramBufferSize);
    }
    const sockaddr_storage& From(int I) const { return FFrom[I]; }

private:
    std::unique_ptr<char[]> FBuffers;
    iovec FIo[Size];
    mmsghdr FMessages[Size];
    sockaddr_storage FFrom[Size] = {};
};

// CurrentLocalUnixTime for every datagram of a flood: the wall clock read cheaply, the local
// offset looked up again only when the second changes.
class TLocalClock {
public:
    qint64 Now() {
        timespec utc{};
        ::clock_gettime(CLOCK_REALTIME, &utc);
        // Rounded to the nearest second, as UnixTimeFromDateTime rounds.
        const std::int64_t second = utc.tv_sec + (utc.tv_nsec >= 500000000 ? 1 : 0);
        if (second != FSecond) {
            const time_t at = static_cast<time_t>(second);
            tm local{};
            ::localtime_r(&at, &local);
            FSecond = second;
            FOffset = local.tm_gmtoff;
        }
        return FSecond + FOffset;
    }

private:
    std::int64_t FSecond = INT64_MIN;
    std::int64_t FOffset = 0;
};

// A flood comes from few senders: the address text of the last one is kept.
class TSenderNames {
public:
    const std::string& Name(const sockaddr_storage& From) {
        if (!FValid || std::memcmp(&From, &FLast, sizeof From) != 0) {
            FLast = From;
            FName = SenderText(From);
            FValid = true;
        }
        return FName;
    }

private:
    bool FValid = false;
    sockaddr_storage FLast{};
    std::string FName;
};

} // namespace

TSyslogServer::TSyslogServer(TSQLiteDatabase& Database, TSyslogServerLimits Limits)
    : FDatabase(Database), FLimits(Limits) {}

TSyslogServer::~TSyslogServer() {
    Stop();
}

TSyslogStartResult TSyslogServer::Start(const std::string& Address, int Port) {
    std::lock_guard control(FControl);
    if (FSocket >= 0 && Address == FAddress && Port == FPort)
        return {true, 0, QString()};
    StopLocked();

    TSyslogStartResult result;
    int bound = 0;
    const int fd = OpenListener(Address, Port, FLimits.ReceiveBufferBytes, bound, result.Error);
    if (fd < 0) {
        result.Reason = ListenFailureText(Address, Port, result.Error);
        AddProgramLog(FDatabase, result.Reason);
        return result;
    }
    auto wake = std::make_shared<TNetCancel>();
    {
        std::lock_guard queue(FQueueLock);
        FClosing = false;
        FDrainUntilMs = 0;
    }
    FSocket = fd;
    FWake = wake;
    FAddress = Address;
    FPort = Port;
    FBoundPort = bound;
    int granted = 0;
    socklen_t size = sizeof granted;
    ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &size);
    FReceiveBuffer = granted;
    FKernelDropMark = 0;
    FReceiveStop = false;
    try {
        FReceiver = std::thread([this, fd, wake] { ReceiveLoop(fd, wake->Handle()); });
        FStorer = std::thread([this, fd] { StoreLoop(fd); });
    } catch (const std::system_error&) {
        StopLocked();
        result.Error = WSAENOBUFS;
        result.Reason = ListenFailureText(Address, Port, result.Error);
        AddProgramLog(FDatabase, result.Reason);
        return result;
    }
    result.Ok = true;
    return result;
}

void TSyslogServer::Stop() {
    std::lock_guard control(FControl);
    StopLocked();
}

void TSyslogServer::StopLocked() {
    if (FSocket < 0)
        return;
    FReceiveStop = true;
    FWake->Raise();
    {
        // Under the lock, so a wait for room cannot miss it.
        std::lock_guard queue(FQueueLock);
    }
    FRoomWake.notify_all();
    if (FReceiver.joinable())
        FReceiver.join();
    {
        std::lock_guard queue(FQueueLock);
        FClosing = true;
        FDrainUntilMs = SteadyMs() + FLimits.StopDrainMs;
    }
    FQueueWake.notify_all();
    if (FStorer.joinable())
        FStorer.join();
    ::close(FSocket);
    FSocket = -1;
    FWake.reset();
    FAddress.clear();
    FPort = -1;
    FBoundPort = 0;
    FReceiveBuffer = 0;
}

bool TSyslogServer::Active() const {
    std::lock_guard control(FControl);
    return FSocket >= 0;
}

int TSyslogServer::BoundPort() const {
    std::lock_guard control(FControl);
    return FBoundPort;
}

int TSyslogServer::ReceiveBufferSize() const {
    std::lock_guard control(FControl);
    return FReceiveBuffer;
}

TSyslogCounters TSyslogServer::Counters() const {
    TSyslogCounters counters;
    counters.Received = FReceived.load();
    counters.Ignored = FIgnored.load();
    counters.Stored = FStored.load();
    counters.QueueDrops = FQueueDrops.load();
    counters.StopDrops = FStopDrops.load();
    counters.KernelDrops = FKernelDrops.load();
    counters.StoreFailures = FStoreFailures.load();
    return counters;
}

std::size_t TSyslogServer::QueuedMessages() const {
    std::lock_guard queue(FQueueLock);
    return FQueueMessages;
}

void TSyslogServer::ReceiveLoop(int Socket, int WakeFd) {
    TReceiveBatch batch;
    TLocalClock clock;
    TSenderNames senders;
    pollfd fds[2] = {{Socket, POLLIN, 0}, {WakeFd, POLLIN, 0}};
    while (!FReceiveStop.load()) {
        // The wake descriptor ends the wait at once; the time-out only backs it up.
        if (::poll(fds, 2, 500) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        for (int round = 0; round < StopCheckEvery; ++round) {
            if (!WaitForRoom(Socket))
                return;
            const int count = batch.Receive(Socket);
            if (count <= 0)
                break; // EAGAIN: back to the wait (which also sees a stop)
            FReceived += std::uint64_t(count);
            if (!FEnabled.load()) {
                FIgnored += std::uint64_t(count);
                continue;
            }
            TDatagramBlock block;
            block.Time = clock.Now();
            std::size_t bytes = 0;
            for (int i = 0; i < count; ++i)
                bytes += batch.Length(i);
            block.Bytes.reserve(bytes);
            block.Entries.reserve(std::size_t(count));
            for (int i = 0; i < count; ++i) {
                const std::string& sender = senders.Name(batch.From(i));
                auto known = std::find(block.Senders.begin(), block.Senders.end(), sender);
                if (known == block.Senders.end())
                    known = block.Senders.insert(known, sender);
                block.Bytes.append(batch.Data(i), batch.Length(i));
                block.Entries.push_back(
                    {std::uint32_t(block.Bytes.size()), std::uint32_t(known - block.Senders.begin())});
            }
            Enqueue(std::move(block));
        }
        // Drops after the last datagram read come with no later one: the socket's own count says
        // them.
        NoteSocketDrops(Socket);
    }
    NoteSocketDrops(Socket);
}

bool TSyslogServer::WaitForRoom(int Socket) {
    std::unique_lock queue(FQueueLock);
    while (!FReceiveStop.load() &&
           (FQueueMessages >= FLimits.QueueMessages || FQueueBytes >= FLimits.QueueBytes)) {
        FWaitingForRoom = true;
        const bool woken = FRoomWake.wait_for(queue, RoomWaitStep) == std::cv_status::no_timeout;
        FWaitingForRoom = false;
        if (!woken) {
            // The socket overflows while the database is slow: counted and reported meanwhile.
            queue.unlock();
            NoteSocketDrops(Socket);
            queue.lock();
        }
    }
    return !FReceiveStop.load();
}

void TSyslogServer::NoteSocketDrops(int Socket) {
    std::uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    if (::getsockopt(Socket, SOL_SOCKET, SO_MEMINFO, info, &length) == 0 &&
        length > SK_MEMINFO_DROPS * sizeof(std::uint32_t))
        NoteKernelDrops(info[SK_MEMINFO_DROPS]);
}

void TSyslogServer::NoteKernelDrops(std::uint32_t Total) {
    // The count only grows (modulo 2^32), so the difference is what was lost since the last look.
    const auto added = static_cast<std::int32_t>(Total - FKernelDropMark);
    if (added > 0) {
        FKernelDropMark = Total;
        FKernelDrops += static_cast<std::uint32_t>(added);
        FQueueWake.notify_one();
    }
}

void TSyslogServer::CountLeftInSocket(int Socket) {
    // Nothing more is stored: what still waits in the socket is cut off, and said so.
    TReceiveBatch batch;
    const std::int64_t until = SteadyMs() + LeftInSocketMs;
    while (SteadyMs() < until) {
        const int count = batch.Receive(Socket);
        if (count <= 0)
            break;
        FReceived += std::uint64_t(count);
        (FEnabled.load() ? FStopDrops : FIgnored) += std::uint64_t(count);
    }
    NoteSocketDrops(Socket);
}

std::size_t TSyslogServer::HeldBytes(const TDatagramBlock& Block) {
    // The blocks' heap parts and the block itself.
    std::size_t held = sizeof(TDatagramBlock) + Block.Bytes.capacity() + 1 +
                       Block.Entries.capacity() * sizeof(TDatagramBlock::TEntry);
    for (const std::string& sender : Block.Senders)
        held += sizeof(std::string) + sender.capacity() + 1;
    return held;
}

void TSyslogServer::Enqueue(TDatagramBlock&& Block) {
    if (Block.Entries.empty())
        return;
    bool wasEmpty = false;
    {
        std::lock_guard queue(FQueueLock);
        wasEmpty = FQueue.empty();
        FQueueMessages += Block.Entries.size();
        FQueueBytes += HeldBytes(Block);
        FQueue.push_back(std::move(Block));
    }
    // The storing thread only waits on an empty queue (its wait checks the queue under the lock).
    if (wasEmpty)
        FQueueWake.notify_one();
}

void TSyslogServer::StoreLoop(int Socket) {
    std::vector<TDatagramBlock> blocks;
    std::vector<TDatagramView> batch;
    batch.reserve(StoreBatch + TReceiveBatch::Size);
    std::uint64_t storedAtRelease = FStored.load();
    for (;;) {
        bool idle = false;
        {
            std::unique_lock queue(FQueueLock);
            idle = !FQueueWake.wait_for(queue, std::chrono::seconds(1),
                                        [this] { return !FQueue.empty() || FClosing; });
            // A flood's first blocks wait a moment for the next: one savepoint and one wake-up for a
            // full batch instead of one per receive batch.
            if (!FQueue.empty() && !FClosing && FQueueMessages < StoreBatch)
                FQueueWake.wait_for(queue, StoreLinger,
                                    [this] { return FClosing || FQueueMessages >= StoreBatch; });
            if (FClosing && FQueue.empty())
                break;
            if (DrainOver()) {
                FStopDrops += FQueueMessages;
                FQueue.clear();
                FQueueMessages = 0;
                FQueueBytes = 0;
                break;
            }
            // Bounded in bytes too, so a batch of large messages holds the database only briefly.
            std::size_t messages = 0;
            std::size_t bytes = 0;
            while (!FQueue.empty() && messages < StoreBatch && bytes < StoreBatchBytes) {
                messages += FQueue.front().Entries.size();
                bytes += FQueue.front().Bytes.size();
                FQueueMessages -= FQueue.front().Entries.size();
                FQueueBytes -= HeldBytes(FQueue.front());
                blocks.push_back(std::move(FQueue.front()));
                FQueue.pop_front();
            }
            if (FWaitingForRoom)
                FRoomWake.notify_one();
        }
        for (const TDatagramBlock& block : blocks) {
            std::uint32_t start = 0;
            for (const TDatagramBlock::TEntry& entry : block.Entries) {
                batch.push_back({block.Time, block.Bytes.data() + start, entry.End - start,
                                 &block.Senders[entry.Sender]});
                start = entry.End;
            }
        }
        const std::size_t done = batch.empty() ? 0 : StoreMany(batch);
        FStopDrops += batch.size() - done;
        batch.clear();
        blocks.clear();
        if (idle && FStored.load() - storedAtRelease >= ReleaseAfterRows) {
            // A flood is over: its rows are committed (so the layer lets go of its copies) and the
            // memory it took goes back to the system instead of staying at the flood's peak.
            FDatabase.CycleTransactionAbove(0);
            ::malloc_trim(0);
            storedAtRelease = FStored.load();
        }
        FDatabase.CycleTransactionAbove(FLimits.TransactionCacheBytes);
        // While stopping, the one report at the end covers everything.
        if (FDrainUntilMs.load() == 0)
            ReportLosses(false);
    }
    CountLeftInSocket(Socket);
    ReportLosses(true);
}

bool TSyslogServer::DrainOver() const {
    const std::int64_t until = FDrainUntilMs.load();
    return until != 0 && SteadyMs() > until;
}

std::size_t TSyslogServer::StoreMany(const std::vector<TDatagramView>& Items) {
    static const TSyslogParser parser;
    static const QString whole = MultiRowInsert(RowsPerInsert);
    // Decoded before the database is taken: one value list per statement. The time and the sender
    // are the same for long runs of rows: one shared text each.
    std::vector<TSQLiteValues> statements((Items.size() + RowsPerInsert - 1) / RowsPerInsert);
    qint64 lastTime = 0;
    QString timeText;
    std::string lastSender;
    QString senderText;
    bool first = true;
    std::vector<TSyslogStoredRow> rows;
    rows.reserve(Items.size());
    for (std::size_t i = 0; i < Items.size(); ++i) {
        TSQLiteValues& values = statements[i / RowsPerInsert];
        if (values.isEmpty())
            values.reserve(int(std::min<std::size_t>(RowsPerInsert, Items.size() - i)) * 3);
        const TSyslogMessage message = parser.Parse(Items[i].Data, Items[i].Size);
        if (first || Items[i].Time != lastTime) {
            lastTime = Items[i].Time;
            timeText = QString::number(lastTime);
        }
        // As SyslogSenderName, without its copy.
        const std::string& sender = message.HostName.empty() ? *Items[i].Sender : message.HostName;
        if (first || sender != lastSender) {
            lastSender = sender;
            senderText = QString::fromStdString(sender);
        }
        first = false;
        rows.push_back({lastTime, QString::fromStdString(message.Text), senderText});
        values << timeText << rows.back().Text << senderText;
    }
    std::size_t stored = 0;
    if (!FDatabase.KeepingWrites()) {
        try {
            FDatabase.RunInSavepoint([&](TSQLiteBatch& Batch) {
                for (const TSQLiteValues& values : statements) {
                    if (DrainOver())
                        break;
                    const int rows = int(values.size() / 3);
                    Batch.ExecuteKept(rows == RowsPerInsert ? whole : MultiRowInsert(rows), values,
                                      TKeptKind::Syslog);
                    stored += std::size_t(rows);
                }
            });
            FStored += stored;
            rows.resize(stored);
            Announce(std::move(rows));
            return stored;
        } catch (const ESQLiteException&) {
            // The savepoint undid the batch.
            stored = 0;
        }
    }
    // Each row on its own, so one bad row costs only itself; while the file cannot be written the
    // rows wait behind the writes kept before them.
    std::vector<TSyslogStoredRow> kept;
    for (; stored < Items.size() && !DrainOver(); ++stored)
        if (StoreOne(rows[stored]))
            kept.push_back(std::move(rows[stored]));
    Announce(std::move(kept));
    return stored;
}

void TSyslogServer::SetOnStored(TStoredHandler Handler) {
    std::lock_guard lock(FStoredLock);
    FOnStored = std::move(Handler);
}

void TSyslogServer::Announce(std::vector<TSyslogStoredRow> Rows) {
    std::lock_guard lock(FStoredLock);
    if (FOnStored && !Rows.empty())
        FOnStored(std::move(Rows));
}

bool TSyslogServer::StoreOne(const TSyslogStoredRow& Row) {
    try {
        if (FDatabase.ExecuteKept(QStringLiteral("insert into syslog (Date_time,Status,IP)values(?, ?, ?)"),
                                  {QString::number(Row.Time), Row.Text, Row.Sender}, TKeptKind::Syslog)) {
            ++FStored;
            return true;
        }
        ++FStoreFailures;
        FLastStoreError = QStringLiteral("the database cannot be written and too many writes wait");
    } catch (const ESQLiteException& e) {
        ++FStoreFailures;
        FLastStoreError = e.Message();
    }
    return false;
}

void TSyslogServer::ReportLosses(bool Force) {
    const std::uint64_t queueDrops = FQueueDrops.load();
    const std::uint64_t stopDrops = FStopDrops.load();
    const std::uint64_t kernelDrops = FKernelDrops.load();
    const std::uint64_t failures = FStoreFailures.load();
    if (queueDrops == FReportedQueueDrops && kernelDrops == FReportedKernelDrops &&
        failures == FReportedFailures && stopDrops == FReportedStopDrops)
        return;
    const std::int64_t now = SteadyMs();
    if (!Force && FReportedOnce && now - FLastReportMs < FLimits.ReportIntervalMs)
        return;
    AddProgramLog(FDatabase, SyslogLossText(queueDrops - FReportedQueueDrops,
                                            kernelDrops - FReportedKernelDrops, failures - FReportedFailures,
                                            FLastStoreError, stopDrops - FReportedStopDrops));
    FReportedQueueDrops = queueDrops;
    FReportedStopDrops = stopDrops;
    FReportedKernelDrops = kernelDrops;
    FReportedFailures = failures;
    FLastReportMs = now;
    FReportedOnce = true;
}

QString SyslogLossText(std::uint64_t QueueDrops, std::uint64_t KernelDrops, std::uint64_t StoreFailures,
                       const QString& StoreError, std::uint64_t StopDrops) {
    QStringList parts;
    if (QueueDrops + KernelDrops + StopDrops > 0) {
        QString lost = QStringLiteral("%1 messages lost (queue full: %2, receive buffer full: %3")
                           .arg(QString::number(QueueDrops + KernelDrops + StopDrops),
                                QString::number(QueueDrops), QString::number(KernelDrops));
        if (StopDrops > 0)
            lost += QStringLiteral(", cut off at stop: %1").arg(QString::number(StopDrops));
        parts << lost + QLatin1Char(')');
    }
    if (StoreFailures > 0)
        parts
            << QStringLiteral("%1 messages not stored (%2)").arg(QString::number(StoreFailures), StoreError);
    return QStringLiteral("Syslog server: ") + parts.join(QStringLiteral(", "));
}

std::string SyslogTestDatagram(double DateTime, const std::string& HostName) {
    const QDateTime local = DateTimeToQDateTime(DateTime);
    TSyslogTimeStamp stamp;
    stamp.Present = true;
    stamp.Month = local.date().month();
    stamp.Day = local.date().day();
    stamp.Hour = local.time().hour();
    stamp.Minute = local.time().minute();
    stamp.Second = local.time().second();
    // RFC 3164 wants the host name without its domain.
    return BuildSyslog3164(1, 7, stamp, HostName.substr(0, HostName.find('.')), "hello world");
}

int SendSyslogTestMessage(const std::string& Host, int Port) {
    TUDPBlockSocket socket;
    socket.Connect(Host, std::to_string(Port));
    if (socket.LastError() != 0)
        return socket.LastError();
    socket.SendString(SyslogTestDatagram(NowDateTime(), LocalHostName()));
    return socket.LastError();
}
