// Syslog and log page figures: a paced flood at 20,000 messages/s, one at 200,000 messages/s for
// 5 s and a flood of 64 KB datagrams (both with the process's RSS sampled), logger's full-speed
// flood of 100,000 lines, loading 50,000 events into the event grid, a day of 200,000 syslog rows
// on the syslog page, "Clear current log" over 1,000,000 syslog rows, and floods of 200,000, 400,000
// and 800,000 messages/s with the server's peak RSS (VmHWM of a process running only the server)
// beside rsyslog's, the anchor receiving the same flood in the same run.
// The anchor is Debian's rsyslog: `apt-get install -y --no-install-recommends rsyslog`, with a
// /usr/sbin/policy-rc.d that exits 101 so the system's daemon is not started (stop it if it was);
// the bench runs its own rsyslogd with a private configuration on a loopback port, and skips the
// anchor with a message when rsyslogd is missing.
// Usage: bench_syslog [--seconds N] (the 20,000/s flood's length; 30 for the full run) [--flood-only]
// (the 200,000/s flood alone, with every loss counted where it happened) [--peak-only] (the floods
// beside rsyslog alone) [--rounds N] (rounds of those floods, ours and rsyslog's alternating; 2).
#include "core/DatabaseSchema.h"
#include "core/LogGrids.h"
#include "core/LogPages.h"
#include "core/ProgramLog.h"
#include "core/SQLiteDb.h"
#include "core/SyslogServer.h"
#include "grid/GxGrid.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point Start) {
    return std::chrono::duration<double>(Clock::now() - Start).count();
}

void WaitSettled(TSyslogServer& Server, std::uint64_t Count, double LimitSeconds) {
    const auto start = Clock::now();
    while (SecondsSince(start) < LimitSeconds) {
        const TSyslogCounters c = Server.Counters();
        if (c.Stored + c.QueueDrops + c.StopDrops + c.KernelDrops + c.StoreFailures >= Count &&
            Server.QueuedMessages() == 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void PrintCounters(const char* Label, const TSyslogCounters& C) {
    std::printf(
        "  %s: received %llu, stored %llu, queue drops %llu, kernel drops %llu, store failures %llu\n", Label,
        static_cast<unsigned long long>(C.Received), static_cast<unsigned long long>(C.Stored),
        static_cast<unsigned long long>(C.QueueDrops), static_cast<unsigned long long>(C.KernelDrops),
        static_cast<unsigned long long>(C.StoreFailures));
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long value = 0;
        if (key == "VmRSS:" && status >> value)
            return value;
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

// Samples the process's RSS every 20 ms while it lives; Peak() is the highest seen.
class RssSampler {
public:
    RssSampler()
        : FStart(ResidentKiB()), FThread([this] {
              while (!FStop.load()) {
                  const long now = ResidentKiB();
                  if (now > FPeak.load())
                      FPeak.store(now);
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~RssSampler() { Stop(); }
    void Stop() {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
    }
    double StartMB() const { return FStart / 1024.0; }
    double PeakMB() const { return FPeak.load() / 1024.0; }

private:
    long FStart;
    std::atomic<bool> FStop{false};
    std::atomic<long> FPeak{0};
    std::thread FThread;
};

// What the senders did: every datagram asked for, and those the kernel refused at the send (a full
// send buffer or device queue), which never reach the server.
struct TSendCount {
    int Attempted = 0;
    int Refused = 0;
    int LastErrno = 0;
    int Accepted() const { return Attempted - Refused; }
};

// Datagrams the kernel dropped between the senders and the server's socket, as the system counts
// them: the per-CPU input backlog (loopback delivery goes through it; /proc/net/softnet_stat, all
// CPUs) and the UDP receive-buffer drops of this network namespace (/proc/net/snmp). Both are
// system-wide: traffic of other programs meanwhile counts too.
struct TKernelDropCount {
    unsigned long long Backlog = 0;
    unsigned long long UdpRcvbuf = 0;
};

TKernelDropCount ReadKernelDrops() {
    TKernelDropCount count;
    std::ifstream softnet("/proc/net/softnet_stat");
    std::string processed, dropped, rest;
    while (softnet >> processed >> dropped && std::getline(softnet, rest))
        count.Backlog += std::stoull(dropped, nullptr, 16);
    std::ifstream snmp("/proc/net/snmp");
    std::string line, names;
    while (std::getline(snmp, line)) {
        if (line.rfind("Udp:", 0) != 0)
            continue;
        if (names.empty()) {
            names = line;
            continue;
        }
        std::istringstream keys(names), values(line);
        std::string key, value;
        while (keys >> key && values >> value)
            if (key == "RcvbufErrors")
                count.UdpRcvbuf = std::stoull(value);
        break;
    }
    return count;
}

// Sends Rate numbered datagrams a second for Seconds from one socket, each at its due time; with
// Stride > 1 this sender is one of Stride, sending every Stride-th number from First.
TSendCount PacedSendOne(int Port, int Rate, int Seconds, int First, int Stride) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(Port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int total = Rate * Seconds;
    const auto start = Clock::now();
    char text[96];
    TSendCount count;
    int next = First;
    while (next < total) {
        const int due = std::min(total, static_cast<int>(SecondsSince(start) * Rate) + 1);
        for (; next < due; next += Stride) {
            const int n =
                std::snprintf(text, sizeof text, "<14>Dec  9 01:12:00 bench paced: seq=%07d", next + 1);
            ++count.Attempted;
            if (::sendto(fd, text, n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != n) {
                ++count.Refused;
                count.LastErrno = errno;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::close(fd);
    return count;
}

// Senders threads share the paced schedule.
TSendCount PacedSend(int Port, int Rate, int Seconds, int Senders) {
    std::vector<std::thread> threads;
    std::vector<TSendCount> counts(Senders);
    for (int i = 0; i < Senders; ++i)
        threads.emplace_back([&, i] { counts[i] = PacedSendOne(Port, Rate, Seconds, i, Senders); });
    TSendCount all;
    for (int i = 0; i < Senders; ++i) {
        threads[i].join();
        all.Attempted += counts[i].Attempted;
        all.Refused += counts[i].Refused;
        all.LastErrno = counts[i].LastErrno ? counts[i].LastErrno : all.LastErrno;
    }
    return all;
}

void BenchPacedFlood(const QString& Folder, int Rate, int Seconds, int Senders) {
    TSQLiteDatabase db(Folder + QStringLiteral("/paced%1.db").arg(Rate));
    CreateMissingTables(db);
    db.StartTransaction();
    TSyslogServer server(db);
    server.SetEnabled(true);
    if (!server.Start("127.0.0.1", 0).Ok)
        return;
    RssSampler rss;
    const TKernelDropCount before = ReadKernelDrops();
    const auto start = Clock::now();
    const TSendCount sent = PacedSend(server.BoundPort(), Rate, Seconds, Senders);
    const double sending = SecondsSince(start);
    // No datagram after the flood: the server must count the drops of its tail by itself.
    WaitSettled(server, sent.Accepted(), 60);
    const double settled = SecondsSince(start);
    const TKernelDropCount after = ReadKernelDrops();
    rss.Stop();
    db.CommitTransaction();
    const TSyslogCounters c = server.Counters();
    server.Stop();
    std::printf(
        "paced flood: %d msg/s for %d s (%d sender thread(s), 45-byte datagrams, 127.0.0.1, inside the long "
        "transaction; default limits: queue %zu messages / %zu MB, transaction cache cap %lld MB)\n",
        Rate, Seconds, Senders, TSyslogServerLimits().QueueMessages, TSyslogServerLimits().QueueBytes >> 20,
        static_cast<long long>(TSyslogServerLimits().TransactionCacheBytes >> 20));
    const long long stored = static_cast<long long>(c.Stored);
    std::printf("  asked %d in %.2f s (%.0f msg/s), settled after %.2f s; lost %lld of %d; RSS %.0f MB at "
                "start, peak %.0f MB\n",
                sent.Attempted, sending, sent.Attempted / sending, settled, sent.Attempted - stored,
                sent.Attempted, rss.StartMB(), rss.PeakMB());
    PrintCounters("server", c);
    const unsigned long long backlog = after.Backlog - before.Backlog;
    const long long counted =
        static_cast<long long>(c.QueueDrops + c.KernelDrops + c.StopDrops + c.StoreFailures);
    std::printf("  losses by where they happened: refused at the send %d (last errno %d: %s); dropped in the "
                "kernel's input backlog %llu (system-wide, softnet_stat); counted by the server %lld (queue "
                "%llu, socket buffer %llu, stop %llu, store %llu)\n",
                sent.Refused, sent.LastErrno, sent.LastErrno ? std::strerror(sent.LastErrno) : "-", backlog,
                counted, static_cast<unsigned long long>(c.QueueDrops),
                static_cast<unsigned long long>(c.KernelDrops), static_cast<unsigned long long>(c.StopDrops),
                static_cast<unsigned long long>(c.StoreFailures));
    std::printf(
        "  unaccounted: %lld (UDP receive-buffer drops of the namespace meanwhile: %llu, the server's "
        "socket buffer included)\n",
        sent.Attempted - stored - sent.Refused - static_cast<long long>(backlog) - counted,
        after.UdpRcvbuf - before.UdpRcvbuf);
}

// Anchor of the paced floods: the same count of rows inserted through the database layer alone,
// one prepared statement per row (what storing did before it batched), in the same run.
void BenchRowInsertAnchor(const QString& Folder, int Rows) {
    TSQLiteDatabase plain(Folder + QStringLiteral("/rows%1.db").arg(Rows));
    CreateMissingTables(plain);
    plain.StartTransaction();
    const auto start = Clock::now();
    for (int i = 1; i <= Rows; ++i)
        plain.ExecuteStatement(QStringLiteral("insert into syslog (Date_time,Status,IP)values(?, ?, ?)"),
                               {QStringLiteral("1765242720"),
                                QStringLiteral("bench paced: seq=%1").arg(i, 7, 10, QLatin1Char('0')),
                                QStringLiteral("127.0.0.1")});
    const double seconds = SecondsSince(start);
    plain.CommitTransaction();
    std::printf("  anchor: %d single-row inserts through the database layer alone (no socket, one statement "
                "per row, one transaction): %.3f s = %.0f rows/s\n",
                Rows, seconds, Rows / seconds);
}

// 45,000 datagrams of 65,507 bytes (the largest over IPv4) from one sender, as fast as the storing
// keeps pace with a short pause every 64 sends; the process's RSS sampled meanwhile.
void BenchLargeFlood(const QString& Folder) {
    TSQLiteDatabase db(Folder + QStringLiteral("/large.db"));
    CreateMissingTables(db);
    db.StartTransaction();
    TSyslogServer server(db);
    server.SetEnabled(true);
    if (!server.Start("127.0.0.1", 0).Ok)
        return;
    RssSampler rss;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(server.BoundPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string payload(65507, 'x');
    payload.replace(0, 20, "<14>Dec  9 01:12:00 ");
    const int total = 45000;
    const auto start = Clock::now();
    for (int i = 0; i < total; ++i) {
        ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        if (i % 64 == 63)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::sendto(fd, "end", 3, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
    const double sending = SecondsSince(start);
    WaitSettled(server, total + 1, 120);
    const double settled = SecondsSince(start);
    rss.Stop();
    db.CommitTransaction();
    const TSyslogCounters c = server.Counters();
    server.Stop();
    std::printf("64 KB flood: %d datagrams of 65,507 bytes (%.1f GB) from one sender, 2 ms pause every 64, "
                "inside the long transaction; default limits\n",
                total, total * 65507.0 / 1e9);
    std::printf("  sent in %.2f s, settled after %.2f s; RSS %.0f MB at start, peak %.0f MB\n", sending,
                settled, rss.StartMB(), rss.PeakMB());
    PrintCounters("server", c);
}

void BenchLoggerFlood(const QString& Folder, int ReceiveBufferBytes, bool Anchor) {
    TSQLiteDatabase db(Folder + QStringLiteral("/flood%1.db").arg(ReceiveBufferBytes));
    CreateMissingTables(db);
    db.StartTransaction();
    TSyslogServerLimits limits;
    limits.ReceiveBufferBytes = ReceiveBufferBytes;
    TSyslogServer server(db, limits);
    server.SetEnabled(true);
    if (!server.Start("127.0.0.1", 0).Ok)
        return;
    const std::string command = "seq -f 'seq=%06g' 1 100000 | logger -n 127.0.0.1 -P " +
                                std::to_string(server.BoundPort()) + " -d --rfc3164 -t flood";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::printf("logger flood: logger failed (util-linux missing?)\n");
        return;
    }
    const double sending = SecondsSince(start);
    // Drops after the last datagram read show only on a later one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(server.BoundPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, "end", 3, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
    WaitSettled(server, 100001, 120);
    const double settled = SecondsSince(start);
    db.CommitTransaction();
    const TSyslogCounters c = server.Counters();
    const int granted = server.ReceiveBufferSize();
    server.Stop();
    std::printf(
        "logger full-speed flood: 100,000 RFC 3164 lines from one logger process (127.0.0.1, inside the "
        "long transaction; receive buffer asked %d, granted %d)\n",
        ReceiveBufferBytes, granted);
    std::printf("  logger sent for %.3f s (%.0f msg/s); stored %llu in %.3f s = %.0f msg/s stored; lost %llu "
                "(queue %llu, kernel %llu)\n",
                sending, 100000 / sending, static_cast<unsigned long long>(c.Stored - 1), settled,
                (c.Stored - 1) / settled, static_cast<unsigned long long>(c.QueueDrops + c.KernelDrops),
                static_cast<unsigned long long>(c.QueueDrops),
                static_cast<unsigned long long>(c.KernelDrops));

    if (!Anchor)
        return;
    // Anchor: the same 100,000 inserts straight through the database layer, no socket.
    TSQLiteDatabase plain(Folder + QStringLiteral("/inserts.db"));
    CreateMissingTables(plain);
    plain.StartTransaction();
    const auto inserts = Clock::now();
    for (int i = 1; i <= 100000; ++i)
        plain.ExecuteStatement(
            QStringLiteral("insert into syslog (Date_time,Status,IP)values(?, ?, ?)"),
            {QStringLiteral("1765242720"),
             QStringLiteral("<13>Dec  9 01:12:00 vm flood: seq=%1").arg(i, 6, 10, QLatin1Char('0')),
             QStringLiteral("vm")});
    const double insertSeconds = SecondsSince(inserts);
    plain.CommitTransaction();
    std::printf("  anchor: the same 100,000 inserts through the database layer alone: %.3f s = %.0f rows/s\n",
                insertSeconds, 100000 / insertSeconds);
}

void BenchEventLoad(const QString& Folder) {
    TSQLiteDatabase db(Folder + QStringLiteral("/events.db"));
    CreateMissingTables(db);
    db.StartTransaction();
    for (int h = 1; h <= 100; ++h)
        db.ExecuteStatement(QStringLiteral("insert into hosts (host, IP) values (?, ?)"),
                            {QStringLiteral("Host %1").arg(h), QStringLiteral("10.0.0.%1").arg(h)});
    const qint64 now = CurrentLocalUnixTime();
    const char* codes[] = {"ID", "IU", "SD", "SU", "LP", "LU"};
    for (int i = 0; i < 50000; ++i)
        db.ExecuteStatement(
            QStringLiteral("insert into log (Date_time,L_Status,Stat_D,ID_h_d)values(?, ?, ?, ?)"),
            {QString::number(now - 50000 + i), QStringLiteral("Event %1").arg(i), codes[i % 6], i % 100 + 1});
    db.CommitTransaction();
    const QString sql = QStringLiteral("select * from log order by ID DESC");
    const auto query = Clock::now();
    const auto rows = db.OpenResultTable(sql);
    const double querySeconds = SecondsSince(query);
    TDataGrid grid;
    CreateEventLogGridColumns(grid);
    const auto load = Clock::now();
    LoadEventLogGrid(sql, grid, {}, db);
    const double loadSeconds = SecondsSince(load);
    std::printf(
        "LoadEventLogGrid: 50,000 events of 100 hosts, host looked up once per load: %.3f s (%d rows)\n",
        loadSeconds, grid.RowCount());
    std::printf("  anchor: the same select alone: %.3f s (%d rows)\n", querySeconds, rows->RowCount());
}

void FillSyslog(TSQLiteDatabase& Db, qint64 Now, int Rows, int Days) {
    Db.StartTransaction();
    const qint64 span = qint64(Days) * SecondsPerDay;
    const qint64 from = DayBoundsOf(Now).Next - span;
    for (int i = 0; i < Rows; ++i)
        Db.ExecuteStatement(QStringLiteral("insert into syslog (Date_time,Status,IP)values(?, ?, ?)"),
                            {QString::number(from + span * i / Rows),
                             QStringLiteral("<13>Dec  9 01:12:00 gw kernel: message %1").arg(i),
                             QStringLiteral("gw")});
    Db.CommitTransaction();
}

void BenchClearCurrentLog(const QString& Folder) {
    const qint64 now = CurrentLocalUnixTime();
    for (const int days : {10, 1}) {
        TSQLiteDatabase db(Folder + QStringLiteral("/clear%1.db").arg(days));
        CreateMissingTables(db);
        FillSyslog(db, now, 1000000, days);
        const TDayBounds day = DayBoundsOf(now);
        const qint64 today =
            db.OpenResultTable(
                  QStringLiteral("select count(*) from syslog where Date_time >= ? and Date_time < ?"),
                  {QString::number(day.First), QString::number(day.Next)})
                ->FieldInt64(0);
        TDataGrid grid;
        CreateSyslogGridColumns(grid);
        db.StartTransaction();
        const auto start = Clock::now();
        const bool ok = ClearCurrentLog(lkSyslog, grid, now, db);
        const double inside = SecondsSince(start);
        db.CommitTransaction();
        const double total = SecondsSince(start);
        std::printf("Clear current log: 1,000,000 syslog rows over %d day(s), %lld of them today (indexed "
                    "Date_time): "
                    "%.3f s, %.3f s with its commit%s\n",
                    days, static_cast<long long>(today), inside, total, ok ? "" : " (failed)");
    }
}

// --- Peak memory beside rsyslog ---------------------------------------------------------------

constexpr int PeakFloodSeconds = 5;
constexpr int PeakFloodSenders = 4;

long StatusKiB(pid_t Pid, const char* Key) {
    std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
    std::string key;
    while (status >> key) {
        long value = 0;
        if (key == Key && status >> value)
            return value;
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

// A free UDP port on 127.0.0.1 (free when asked; the anchor binds it right after).
int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    ::close(fd);
    return ntohs(at.sin_port);
}

// Whether some socket is bound to UDP 127.0.0.1:Port (/proc/net/udp lists it).
bool UdpPortBound(int Port) {
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", Port);
    std::ifstream udp("/proc/net/udp");
    std::string line;
    while (std::getline(udp, line))
        if (line.find(local) != std::string::npos)
            return true;
    return false;
}

// The server under test in a process of its own, so its VmHWM is the server's alone: this
// executable again with --serve-child, which answers "port N", takes "expect N" and answers with its
// counters and VmHWM once N messages are stored or counted lost.
class TServerChild {
public:
    explicit TServerChild(const QString& DatabaseFile) {
        int toChild[2];
        int fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
            return;
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            const QByteArray file = DatabaseFile.toUtf8();
            ::execl("/proc/self/exe", "bench_syslog", "--serve-child", file.constData(), nullptr);
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        FTo = ::fdopen(toChild[1], "w");
        FFrom = ::fdopen(fromChild[0], "r");
    }
    ~TServerChild() {
        if (FTo)
            std::fclose(FTo);
        if (FFrom)
            std::fclose(FFrom);
        if (FPid > 0)
            ::waitpid(FPid, nullptr, 0);
    }
    std::string ReadLine() {
        char line[512] = {};
        if (!FFrom || !std::fgets(line, sizeof line, FFrom))
            return {};
        return line;
    }
    void WriteLine(const std::string& Line) {
        std::fprintf(FTo, "%s\n", Line.c_str());
        std::fflush(FTo);
    }

private:
    pid_t FPid = -1;
    FILE* FTo = nullptr;
    FILE* FFrom = nullptr;
};

// The child's side: the server with the program's default limits, storing inside the long
// transaction as the program does.
int ServeChild(const char* DatabaseFile) {
    TSQLiteDatabase db(QString::fromUtf8(DatabaseFile));
    CreateMissingTables(db);
    db.StartTransaction();
    TSyslogServer server(db);
    server.SetEnabled(true);
    if (!server.Start("127.0.0.1", 0).Ok)
        return 1;
    std::printf("port %d %d\n", server.BoundPort(), server.ReceiveBufferSize());
    std::fflush(stdout);
    unsigned long long expected = 0;
    if (std::scanf(" expect %llu", &expected) != 1)
        return 1;
    WaitSettled(server, expected, 120);
    // The server gives a flood's memory back after a second without messages.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const long after = StatusKiB(::getpid(), "VmRSS:");
    db.CommitTransaction();
    const TSyslogCounters c = server.Counters();
    server.Stop();
    std::printf("stored %llu queue %llu kernel %llu stop %llu failed %llu hwm %ld after %ld\n",
                static_cast<unsigned long long>(c.Stored), static_cast<unsigned long long>(c.QueueDrops),
                static_cast<unsigned long long>(c.KernelDrops), static_cast<unsigned long long>(c.StopDrops),
                static_cast<unsigned long long>(c.StoreFailures), StatusKiB(::getpid(), "VmHWM:"), after);
    return 0;
}

void PeakOurs(const QString& Folder, int Rate, int Round) {
    TServerChild child(Folder + QStringLiteral("/peak%1-%2.db").arg(Rate).arg(Round));
    int port = 0;
    int granted = 0;
    if (std::sscanf(child.ReadLine().c_str(), "port %d %d", &port, &granted) != 2) {
        std::printf("  ours: the server did not start\n");
        return;
    }
    const TKernelDropCount before = ReadKernelDrops();
    const TSendCount sent = PacedSend(port, Rate, PeakFloodSeconds, PeakFloodSenders);
    child.WriteLine("expect " + std::to_string(sent.Accepted()));
    unsigned long long stored = 0, queue = 0, kernel = 0, stop = 0, failed = 0;
    long hwm = 0;
    long settled = 0;
    if (std::sscanf(child.ReadLine().c_str(),
                    "stored %llu queue %llu kernel %llu stop %llu failed %llu hwm %ld after %ld", &stored,
                    &queue, &kernel, &stop, &failed, &hwm, &settled) != 7) {
        std::printf("  ours: no result from the server\n");
        return;
    }
    const TKernelDropCount after = ReadKernelDrops();
    const TSyslogServerLimits limits;
    std::printf(
        "  ours: peak RSS %.1f MB (%.1f MB 1.5 s after the last row); lost %lld of %d (%.1f %%): counted by "
        "the server %llu (queue %llu, receive buffer %llu, stop %llu, store %llu), input backlog %llu, "
        "refused "
        "at the send %d\n",
        hwm / 1024.0, settled / 1024.0, sent.Attempted - static_cast<long long>(stored), sent.Attempted,
        100.0 * (sent.Attempted - static_cast<long long>(stored)) / sent.Attempted,
        queue + kernel + stop + failed, queue, kernel, stop, failed, after.Backlog - before.Backlog,
        sent.Refused);
    std::printf(
        "        (default limits: queue %zu messages / %zu MB, transaction cache cap %lld MB, receive "
        "buffer asked %d, granted %d; rows into SQLite inside the long transaction)\n",
        limits.QueueMessages, limits.QueueBytes >> 20,
        static_cast<long long>(limits.TransactionCacheBytes >> 20), limits.ReceiveBufferBytes, granted);
}

// Lines rsyslog has written to File so far, read on from where the last call stopped.
class TLineCounter {
public:
    explicit TLineCounter(std::string File) : FFile(std::move(File)) {}
    unsigned long long Count() {
        std::ifstream in(FFile, std::ios::binary);
        in.seekg(FOffset);
        char buffer[1 << 16];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            const std::streamsize got = in.gcount();
            FOffset += got;
            for (std::streamsize i = 0; i < got; ++i)
                FLines += buffer[i] == '\n';
        }
        return FLines;
    }

private:
    std::string FFile;
    std::streamoff FOffset = 0;
    unsigned long long FLines = 0;
};

void PeakRsyslog(const QString& Folder, int Rate, int Round) {
    const char* daemon = "/usr/sbin/rsyslogd";
    if (::access(daemon, X_OK) != 0) {
        std::printf(
            "  rsyslog: skipped, rsyslogd is not installed (apt-get install -y --no-install-recommends "
            "rsyslog, with a /usr/sbin/policy-rc.d that exits 101)\n");
        return;
    }
    const std::string dir = (Folder + QStringLiteral("/rsyslog%1-%2").arg(Rate).arg(Round)).toStdString();
    ::mkdir(dir.c_str(), 0700);
    const int port = FreeLoopbackPort();
    const int buffer = TSyslogServerLimits().ReceiveBufferBytes;
    const std::string out = dir + "/messages.log";
    {
        std::ofstream conf(dir + "/rsyslog.conf");
        conf << "global(workDirectory=\"" << dir << "\")\n"
             << "module(load=\"imudp\")\n"
             << "input(type=\"imudp\" address=\"127.0.0.1\" port=\"" << port << "\" rcvbufSize=\"" << buffer
             << "\")\n"
             << "*.* action(type=\"omfile\" file=\"" << out << "\")\n";
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string conf = dir + "/rsyslog.conf";
        ::execl(daemon, "rsyslogd", "-n", "-iNONE", "-f", conf.c_str(), nullptr);
        ::_exit(127);
    }
    const auto started = Clock::now();
    while (!UdpPortBound(port) && SecondsSince(started) < 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!UdpPortBound(port)) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        std::printf("  rsyslog: did not listen within 10 s\n");
        return;
    }
    const TKernelDropCount before = ReadKernelDrops();
    const TSendCount sent = PacedSend(port, Rate, PeakFloodSeconds, PeakFloodSenders);
    // Settled: every accepted message written, or no new line for 3 s.
    TLineCounter lines(out);
    unsigned long long written = lines.Count();
    auto moved = Clock::now();
    const auto waiting = Clock::now();
    while (written < static_cast<unsigned long long>(sent.Accepted()) && SecondsSince(moved) < 3 &&
           SecondsSince(waiting) < 120) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const unsigned long long now = lines.Count();
        if (now != written)
            moved = Clock::now();
        written = now;
    }
    const long hwm = StatusKiB(pid, "VmHWM:");
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    written = lines.Count();
    const TKernelDropCount after = ReadKernelDrops();
    std::printf(
        "  rsyslog: peak RSS %.1f MB; lost %lld of %d (%.1f %%): input backlog %llu, refused at the send "
        "%d\n",
        hwm / 1024.0, sent.Attempted - static_cast<long long>(written), sent.Attempted,
        100.0 * (sent.Attempted - static_cast<long long>(written)) / sent.Attempted,
        after.Backlog - before.Backlog, sent.Refused);
    std::printf("        (rsyslogd -n with its defaults but: imudp on 127.0.0.1 with rcvbufSize %d as ours, "
                "every message to one file through omfile)\n",
                buffer);
}

// The same flood at each rate to the server (in a process of its own) and to rsyslog, alternating
// for Rounds rounds (the machine's other load moves the figures).
void BenchPeakBesideRsyslog(const QString& Folder, int Rounds) {
    for (const int rate : {200000, 400000, 800000}) {
        std::printf(
            "flood of %d msg/s for %d s from %d sender threads (45-byte datagrams to 127.0.0.1), peak "
            "RSS = VmHWM of the receiving process:\n",
            rate, PeakFloodSeconds, PeakFloodSenders);
        for (int round = 0; round < Rounds; ++round) {
            PeakOurs(Folder, rate, round);
            PeakRsyslog(Folder, rate, round);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--serve-child") == 0) {
        QCoreApplication app(argc, argv);
        return ServeChild(argv[2]);
    }
    QCoreApplication app(argc, argv);
    int seconds = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1, std::atoi(argv[i + 1]));
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    std::printf("bench_syslog (databases in %s; paced flood %d s%s)\n", qPrintable(folder.path()), seconds,
                seconds == 30 ? "" : ", pass --seconds 30 for the full run");
    // --flood-only: the 200,000 msg/s flood alone, for its loss accounting.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--flood-only") == 0) {
            BenchPacedFlood(folder.path(), 200000, 5, 3);
            return 0;
        }
    int rounds = 2;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--peak-only") == 0) {
            BenchPeakBesideRsyslog(folder.path(), rounds);
            return 0;
        }
    BenchPacedFlood(folder.path(), 20000, seconds, 1);
    BenchPacedFlood(folder.path(), 200000, 5, 3);
    BenchRowInsertAnchor(folder.path(), 1000000);
    BenchLargeFlood(folder.path());
    BenchLoggerFlood(folder.path(), TSyslogServerLimits().ReceiveBufferBytes, true);
    // What a program without CAP_NET_ADMIN gets: the system's limit.
    int systemLimit = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> systemLimit;
    if (systemLimit > 0)
        BenchLoggerFlood(folder.path(), systemLimit, false);
    BenchEventLoad(folder.path());
    BenchClearCurrentLog(folder.path());
    BenchPeakBesideRsyslog(folder.path(), rounds);
    return 0;
}
