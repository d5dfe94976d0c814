// ICMP echo figures, each against an anchor doing the same work in the same run.
//
// 1. One echo's cost on 127.0.0.1: our client as the checks use it (a fresh client and socket per
//    echo, each waiting for its reply), a bare-syscall echo on one socket kept open (the floor), and
//    fping -c1 -i 0 over 1,000 loopback addresses (the anchor; its -i 1 figure shows only the 1 ms
//    spacing that interval forces between requests).
// 2. As root, in a network namespace of our own (tests/peers/netns-engine.sh loopback), where every
//    127.x address answers and what an nft set holds is dropped: 10,000 echoes started at once through
//    the probes' asynchronous echo; one check pass over 10,000 echo hosts of which 500 are silent
//    (time-out 2000 ms), spread over the list (every 20th) and, beside it, in one block; each against
//    fping -c1 -t2000 -i 0 over the same addresses; the spread pass again with datagram echo sockets
//    refused in the namespace (raw sockets); the same hosts with echo, HTTP and SNMP on (web server
//    and agent inside the namespace) beside fping, curl --parallel and net-snmp's asynchronous
//    client doing the same requests at the same time-outs (alone, in rounds: --mixed [rounds]); and
//    the sampler's minute over 2,000 latency-sampled hosts of which 100 are silent.
// 3. The same all-checks pass with the 500 silent hosts given by name (a hosts file of the namespace's
//    own), ours and the anchors resolving the same names (--named [rounds]).
// 4. As root, in the namespaces of tests/peers/netns-ping.sh: 1,000 answering hosts interleaved
//    with 100 that a router refuses (admin-prohibited, net unreachable), echoed at once through the
//    probes' asynchronous echo, in one engine pass and in the sampler's walk: the answering hosts
//    that failed, beside fping over the same list.
#include "bench/BenchEngineOwner.h"
#include "core/DatabaseSchema.h"
#include "core/HostGrid.h"
#include "core/LangTexts.h"
#include "core/NetHostProbes.h"
#include "core/ProbePool.h"
#include "core/SQLiteDb.h"
#include "net/pingsend.h"

#ifdef ZT_NETSNMP_ANCHOR
#include "bench/BenchSnmpAnchor.h"
#else
struct TSnmpAnchorFigures {
    double Wall = -1;
    int Answered = 0;
};
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point Start) {
    return std::chrono::duration<double>(Clock::now() - Start).count();
}

double CpuSeconds(int Who) {
    rusage usage{};
    getrusage(Who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string PeerScript(const char* Name) {
    std::filesystem::path source(__FILE__);
    // A path relative to the build folder, which holds this program's folder.
    if (source.is_relative()) {
        source = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / source;
    }
    return (source.parent_path().parent_path() / "tests/peers" / Name).string();
}

// Runs a command line; its exit status, -1 when it could not run.
int Shell(const std::string& Command) {
    const int status = std::system(Command.c_str());
    return status == -1 ? -1 : WEXITSTATUS(status);
}

// ---------------------------------------------------------------------------------------------
// 1. One echo on 127.0.0.1

constexpr int Echoes = 1000;

struct TEchoFigures {
    int Answered = 0;
    double WallPerEchoUs = 0;
    double CpuPerEchoUs = 0;
};

TEchoFigures OurEchoes(const char*& KindName) {
    TEchoFigures f;
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    TIcmpSocketKind kind = ISK_None;
    for (int i = 0; i < Echoes; ++i) {
        TPINGSend ping;
        ping.Timeout = 2000;
        if (ping.Ping("127.0.0.1") && ping.ReplyErrorDesc().empty()) {
            ++f.Answered;
        }
        kind = ping.SocketKind();
    }
    f.WallPerEchoUs = SecondsSince(start) / Echoes * 1e6;
    f.CpuPerEchoUs = (CpuSeconds(RUSAGE_SELF) - cpu0) / Echoes * 1e6;
    KindName = kind == ISK_Datagram ? "datagram" : kind == ISK_Raw ? "raw" : "none";
    return f;
}

uint16_t Checksum(const uint8_t* Data, std::size_t Length) {
    uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < Length; i += 2) {
        sum += uint32_t(Data[i]) << 8 | Data[i + 1];
    }
    if (Length % 2) {
        sum += uint32_t(Data[Length - 1]) << 8;
    }
    while (sum >> 16) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return uint16_t(~sum);
}

// The floor: one ICMP socket opened once, each echo a sendto and a recv of its reply.
TEchoFigures BareEchoes(const char*& KindName) {
    TEchoFigures f;
    bool raw = false;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s < 0) {
        s = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        raw = true;
    }
    KindName = s < 0 ? "none" : raw ? "raw" : "datagram";
    if (s < 0) {
        return f;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const uint16_t id = uint16_t(getpid() & 0x7fff);
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    for (int seq = 1; seq <= Echoes; ++seq) {
        uint8_t packet[8 + 32] = {8, 0, 0, 0, uint8_t(id >> 8), uint8_t(id), uint8_t(seq >> 8), uint8_t(seq)};
        std::fill(packet + 8, packet + sizeof packet, '7');
        const uint16_t sum = Checksum(packet, sizeof packet);
        packet[2] = uint8_t(sum >> 8);
        packet[3] = uint8_t(sum);
        if (sendto(s, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
            continue;
        }
        for (int tries = 0; tries < 64; ++tries) {
            pollfd p{s, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) {
                break;
            }
            uint8_t reply[1500];
            const ssize_t n = recv(s, reply, sizeof reply, 0);
            const std::size_t skip = raw && n > 0 ? std::size_t(reply[0] & 0x0f) * 4 : 0;
            if (n >= ssize_t(skip + 8) && reply[skip] == 0 && reply[skip + 6] == uint8_t(seq >> 8) &&
                reply[skip + 7] == uint8_t(seq)) {
                ++f.Answered;
                break;
            }
        }
    }
    f.WallPerEchoUs = SecondsSince(start) / Echoes * 1e6;
    f.CpuPerEchoUs = (CpuSeconds(RUSAGE_SELF) - cpu0) / Echoes * 1e6;
    close(s);
    return f;
}

// Addresses one per line, for fping -f.
std::string WriteAddresses(const std::string& Path, const std::vector<std::string>& Addresses) {
    std::ofstream out(Path);
    for (const std::string& address : Addresses) {
        out << address << '\n';
    }
    return Path;
}

// fping -c1 over the listed addresses; wall time in seconds (-1 when it did not run) and answers.
double RunFping(const std::string& Options, const std::string& File, int& Answered, double& CpuSeconds) {
    const double cpu0 = ::CpuSeconds(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    const std::string command = "fping -c1 -q " + Options + " -f " + File + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return -1;
    }
    Answered = 0;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        if (std::string(line).find("xmt/rcv/%loss = 1/1/") != std::string::npos) {
            ++Answered;
        }
    }
    const int status = pclose(pipe);
    const double wall = SecondsSince(start);
    CpuSeconds = ::CpuSeconds(RUSAGE_CHILDREN) - cpu0;
    return status == -1 || WEXITSTATUS(status) > 2 ? -1 : wall;
}

// The smallest -i this fping accepts, of 0 and 1 ms (it refuses what it does not take).
std::string SmallestInterval() {
    return Shell("fping -c1 -q -i 0 -t 100 127.0.0.1 >/dev/null 2>&1") <= 1 ? "-i 0" : "-i 1";
}

// fping -c1 -t 2000 over File at -i 0, the anchor (or the smallest interval it accepts); Show gets
// the interval, the wall seconds, the answers and the processor seconds.
void FpingAnchor(const std::string& File,
                 const std::function<void(const std::string&, double, int, double)>& Show) {
    const std::string interval = SmallestInterval();
    int answered = 0;
    double cpu = 0;
    const double wall = RunFping(interval + " -t 2000", File, answered, cpu);
    if (wall < 0) {
        std::printf("  fping: not available\n");
        return;
    }
    Show(interval, wall, answered, cpu);
}

// fping at -i 1: no anchor, only what its forced spacing of 1 ms between requests costs.
void FpingForcedSpacing(const std::string& File, int Count) {
    int answered = 0;
    double cpu = 0;
    const double wall = RunFping("-i 1 -t 2000", File, answered, cpu);
    if (wall >= 0) {
        std::printf("  (fping -i 1 over the same %d addresses: %.2f s, %d answered; its 1 ms spacing alone "
                    "takes %.2f s: not an anchor)\n",
                    Count, wall, answered, Count / 1000.0);
    }
}

void EchoCost(const std::string& Folder) {
    std::printf("1. one echo on loopback (%d echoes each)\n", Echoes);
    const char* kind = "none";
    const TEchoFigures ours = OurEchoes(kind);
    std::printf("  ours, %s socket, fresh client per echo, one after another: %d answered, %.1f us per echo "
                "(whole call), %.1f us processor\n",
                kind, ours.Answered, ours.WallPerEchoUs, ours.CpuPerEchoUs);
    const TEchoFigures bare = BareEchoes(kind);
    std::printf(
        "  bare syscalls, one %s socket kept open, sendto + poll + recv per echo: %d answered, %.1f us "
        "per echo, %.1f us processor\n",
        kind, bare.Answered, bare.WallPerEchoUs, bare.CpuPerEchoUs);
    std::vector<std::string> addresses;
    for (int i = 0; i < Echoes; ++i) {
        addresses.push_back("127.0." + std::to_string(10 + i / 250) + "." + std::to_string(1 + i % 250));
    }
    const std::string file = WriteAddresses(Folder + "/loopback.txt", addresses);
    FpingAnchor(file, [](const std::string& Interval, double Wall, int Answered, double Cpu) {
        std::printf(
            "  anchor: fping -c1 %s -t 2000 over %d loopback addresses, all requests at once: %d answered, "
            "%.1f us wall per echo, %.1f us processor per echo\n",
            Interval.c_str(), Echoes, Answered, Wall / Echoes * 1e6, Cpu / Echoes * 1e6);
    });
    FpingForcedSpacing(file, Echoes);
    std::printf("  ratio ours/bare: %.2f per echo\n", ours.WallPerEchoUs / bare.WallPerEchoUs);
}

// ---------------------------------------------------------------------------------------------
// 2. Passes in a namespace of our own

// The loopback namespace of the engine tests; the calling thread (and what it starts) inside it.
class TNamespace {
public:
    TNamespace() : FPrefix("ztb" + std::to_string(getpid())) {
        FReady =
            Shell("bash " + PeerScript("netns-engine.sh") + " loopback " + FPrefix + " >/dev/null 2>&1") == 0;
        if (!FReady) {
            return;
        }
        FOriginal = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target = open(("/run/netns/" + FPrefix + "-l").c_str(), O_RDONLY | O_CLOEXEC);
        FReady = FOriginal >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
        if (target >= 0) {
            close(target);
        }
    }
    ~TNamespace() {
        if (FOriginal >= 0) {
            setns(FOriginal, CLONE_NEWNET);
            close(FOriginal);
        }
        Shell("bash " + PeerScript("netns-engine.sh") + " teardown " + FPrefix + " >/dev/null 2>&1");
    }
    TNamespace(const TNamespace&) = delete;
    TNamespace& operator=(const TNamespace&) = delete;
    bool Ready() const { return FReady; }
    std::string Name() const { return FPrefix + "-l"; }
    // Opens ("0 2147483647") or closes ("1 0") datagram echo sockets in the namespace.
    bool SetPingGroupRange(const std::string& Range) {
        return Shell("ip netns exec " + FPrefix + "-l sysctl -qw net.ipv4.ping_group_range=\"" + Range +
                     "\"") == 0;
    }

private:
    std::string FPrefix;
    int FOriginal = -1;
    bool FReady = false;
};

// A peer process in its own process group inside the namespace, stopped on destruction.
class TPeer {
public:
    explicit TPeer(const std::vector<std::string>& Argv, const std::string& Log) {
        FPid = fork();
        if (FPid == 0) {
            setpgid(0, 0);
            const int out = open(Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            std::vector<char*> args;
            for (const std::string& arg : Argv) {
                args.push_back(const_cast<char*>(arg.c_str()));
            }
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~TPeer() {
        if (FPid > 0) {
            kill(-FPid, SIGTERM);
            waitpid(FPid, nullptr, 0);
        }
    }
    TPeer(const TPeer&) = delete;
    TPeer& operator=(const TPeer&) = delete;

private:
    pid_t FPid = -1;
};

constexpr int PassHosts = 10000;
constexpr int SilentHosts = 500;

// 9,500 answering addresses and 500 silent ones: every 20th host when Spread, else one block in the
// middle of the list. The silent ones are 127.2.x.y, which the namespace drops.
std::vector<std::string> PassAddresses(bool Spread) {
    std::vector<std::string> addresses;
    const int silentFrom = (PassHosts - SilentHosts) / 2;
    int silent = 0;
    for (int i = 0; i < PassHosts; ++i) {
        const bool quiet = Spread ? i % 20 == 19 : i >= silentFrom && i < silentFrom + SilentHosts;
        if (quiet) {
            addresses.push_back("127.2." + std::to_string(silent / 250) + "." +
                                std::to_string(1 + silent % 250));
            ++silent;
        } else {
            addresses.push_back("127.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250));
        }
    }
    return addresses;
}

// Every address's echo started at once through the probes' asynchronous echo; wall seconds until
// the last outcome, processor seconds, answers.
double AsyncEchoes(const std::vector<std::string>& Addresses, double& Cpu, int& Answered) {
    TNetHostProbes probes;
    std::mutex lock;
    std::condition_variable done;
    int finished = 0;
    std::atomic<int> answered{0};
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    for (const std::string& address : Addresses) {
        probes.PingAsync(address, 2000, [&](const TPingOutcome& Outcome) {
            if (Outcome.TimeMs >= 0 && Outcome.ErrorDesc.empty()) {
                ++answered;
            }
            std::lock_guard<std::mutex> guard(lock);
            ++finished;
            done.notify_all();
        });
    }
    std::unique_lock<std::mutex> guard(lock);
    done.wait_for(guard, std::chrono::seconds(60), [&] { return finished == int(Addresses.size()); });
    const double wall = SecondsSince(start);
    Cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    Answered = answered;
    return wall;
}

void FillHosts(TDataGrid& Hosts, const std::vector<std::string>& Addresses, bool AllChecks, bool Sampled) {
    CreateHostGridColumns(Hosts);
    Hosts.BeginUpdate();
    for (std::size_t i = 0; i < Addresses.size(); ++i) {
        const int r = Hosts.AddRow();
        Hosts.Cell("Kod_", r).SetAsString(QString::number(i + 1));
        Hosts.Cell("Host", r).SetAsString(QStringLiteral("host%1").arg(i));
        Hosts.Cell("IP", r).SetAsString(QString::fromStdString(Addresses[i]));
        Hosts.Cell("Status", r).SetAsString("OK");
        Hosts.Cell("Enabled", r).SetAsBoolean(true);
        Hosts.Cell("ping_check", r).SetAsBoolean(!Sampled);
        Hosts.Cell("SPing_check", r).SetAsBoolean(Sampled);
        Hosts.Cell("Http_check", r).SetAsBoolean(AllChecks);
        Hosts.Cell("SNMP_check", r).SetAsBoolean(AllChecks);
        Hosts.Cell("Comunity", r).SetAsString("public");
    }
    Hosts.EndUpdate();
}

// One pass from the start with Bound hosts in flight; its wall time and the failed hosts.
double EnginePass(const std::string& Path, const std::vector<std::string>& Addresses, bool AllChecks,
                  int Bound, int& Down) {
    TSQLiteDatabase db(QString::fromStdString(Path));
    CreateMissingTables(db);
    TDataGrid hosts, queue;
    FillHosts(hosts, Addresses, AllChecks, false);
    CreateDownHostGridColumns(queue);
    TNetHostProbes probes;
    TBenchEngineOwner owner(hosts, queue, db, probes, 3);
    owner.Bound = Bound;
    // The sampler has no host to sample: only the check thread works.
    owner.RestartSamplingWindow();
    db.StartTransaction();
    const auto start = Clock::now();
    owner.Start(2000);
    const bool ok = owner.WaitPasses(1, 600000);
    const double seconds = SecondsSince(start);
    owner.Stop();
    Down = 0;
    for (int r = 0; r < hosts.RowCount(); ++r) {
        Down += hosts.Cell("Kol_vo_p", r).GetAsString().toInt() > 0 ? 1 : 0;
    }
    db.CommitTransaction();
    return ok ? seconds : -1;
}

// The sampler's walk over Addresses (latency sampling only); seconds until every sample is stored.
double SamplingMinute(const std::string& Path, const std::vector<std::string>& Addresses, int Bound,
                      int& Stored) {
    TSQLiteDatabase db(QString::fromStdString(Path));
    CreateMissingTables(db);
    TDataGrid hosts, queue;
    FillHosts(hosts, Addresses, false, true);
    CreateDownHostGridColumns(queue);
    TNetHostProbes probes;
    TBenchEngineOwner owner(hosts, queue, db, probes, 3);
    owner.Bound = Bound;
    db.StartTransaction();
    const auto start = Clock::now();
    owner.Start(2000);
    Stored = 0;
    while (Stored < int(Addresses.size()) && SecondsSince(start) < 120) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        Stored = db.OpenResultTable(QStringLiteral("select count(*) from Ping_data"))->FieldInt64(0);
    }
    const double seconds = SecondsSince(start);
    owner.Stop();
    db.CommitTransaction();
    return seconds;
}

// ---------------------------------------------------------------------------------------------
// 3. The mixed pass of an outage beside its anchors

int ThreadsNow() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Threads:", 0) == 0) {
            return std::atoi(line.c_str() + 8);
        }
    }
    return 0;
}

// The most threads of this process while it lives, sampled every 20 ms (less its own).
class TThreadPeak {
public:
    TThreadPeak() : FThread([this] { Run(); }) {}
    ~TThreadPeak() { Stop(); }
    int Stop() {
        FStop = true;
        if (FThread.joinable()) {
            FThread.join();
        }
        return FPeak - 1;
    }

private:
    void Run() {
        while (!FStop) {
            FPeak = std::max(FPeak.load(), ThreadsNow());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::atomic<bool> FStop{false};
    std::atomic<int> FPeak{0};
    std::thread FThread;
};

// curl's parallel transfers as the HTTP anchor: CurlProcesses processes, each with a quarter of the
// addresses and up to a quarter of the bound in flight (curl takes at most 300); the answers of each.
constexpr int CurlProcesses = 4;

std::vector<std::string> WriteCurlConfigs(const std::string& Folder,
                                          const std::vector<std::string>& Addresses) {
    std::vector<std::string> files;
    for (int p = 0; p < CurlProcesses; ++p) {
        files.push_back(Folder + "/curl" + std::to_string(p) + ".conf");
        std::ofstream out(files.back());
        // A quarter of the list each, in order, so each process meets its share of the silent hosts.
        const std::size_t share = (Addresses.size() + CurlProcesses - 1) / CurlProcesses;
        for (std::size_t i = std::size_t(p) * share; i < std::min(Addresses.size(), (p + 1) * share); ++i) {
            out << "url = \"http://" << Addresses[i] << "/\"\noutput = \"/dev/null\"\n";
        }
    }
    return files;
}

int RunCurl(const std::string& Config, int PerProcess, int TimeoutMs) {
    const std::string command = "curl -s --parallel --parallel-immediate --parallel-max " +
                                std::to_string(PerProcess) + " --max-time " +
                                std::to_string(TimeoutMs / 1000) + " -w '%{http_code}\\n' -K " + Config +
                                " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return -1;
    }
    int answered = 0;
    char line[64];
    while (fgets(line, sizeof line, pipe)) {
        answered += std::string(line).rfind("200", 0) == 0 ? 1 : 0;
    }
    pclose(pipe);
    return answered;
}

struct TMixedFigures {
    double Wall = -1;
    double Cpu = 0;
    int Threads = 0;
    int Down = 0;
};

TMixedFigures OurMixedPass(const std::string& Path, const std::vector<std::string>& Addresses, int Bound) {
    TMixedFigures f;
    TThreadPeak peak;
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    f.Wall = EnginePass(Path, Addresses, true, Bound, f.Down);
    f.Cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    f.Threads = peak.Stop();
    return f;
}

// fping, curl and the SNMP anchor side by side, each at the program's time-out for its check; the
// wall time until the last of them ends.
TMixedFigures Anchors(const std::string& FpingFile, const std::vector<std::string>& CurlConfigs,
                      const std::vector<std::string>& Addresses, int Bound) {
    TMixedFigures f;
    const double cpu0 = CpuSeconds(RUSAGE_CHILDREN) + CpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    int echoes = 0;
    double fpingCpu = 0;
    double fpingWall = 0;
    std::vector<int> http(CurlConfigs.size(), 0);
    std::vector<std::thread> sides;
    sides.emplace_back(
        [&] { fpingWall = RunFping(SmallestInterval() + " -t 2000", FpingFile, echoes, fpingCpu); });
    for (std::size_t p = 0; p < CurlConfigs.size(); ++p) {
        sides.emplace_back([&, p] { http[p] = RunCurl(CurlConfigs[p], Bound / CurlProcesses, 10000); });
    }
    TSnmpAnchorFigures snmp;
#ifdef ZT_NETSNMP_ANCHOR
    sides.emplace_back([&] { snmp = NetSnmpGets(Addresses, "161", "public", Bound, 5000); });
#endif
    for (std::thread& side : sides) {
        side.join();
    }
    f.Wall = SecondsSince(start);
    f.Cpu = CpuSeconds(RUSAGE_CHILDREN) + CpuSeconds(RUSAGE_SELF) - cpu0;
    int answered = 0;
    for (int n : http) {
        answered += std::max(0, n);
    }
    std::printf(
        "    anchors: %.2f s to the last (%.2f s processor): fping %.2f s, %d echoes answered; curl %d "
        "answered; SNMP %s %d answered\n",
        f.Wall, f.Cpu, fpingWall, echoes, answered,
        snmp.Wall < 0 ? "(no net-snmp: left out)" : (std::to_string(snmp.Wall).substr(0, 5) + " s,").c_str(),
        snmp.Answered);
    return f;
}

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values.empty() ? 0 : Values[Values.size() / 2];
}

// The spread list with each silent address given by a name ("silentN") instead, and the hosts-file
// lines that name them.
std::vector<std::string> NamedPassAddresses(std::string* HostsFile = nullptr) {
    std::vector<std::string> addresses = PassAddresses(true);
    int named = 0;
    for (std::string& address : addresses) {
        if (address.rfind("127.2.", 0) == 0) {
            const std::string name = "silent" + std::to_string(named++);
            if (HostsFile) {
                *HostsFile += address + " " + name + "\n";
            }
            address = name;
        }
    }
    return addresses;
}

// Rounds of the all-checks pass (echo, HTTP, SNMP on every host, 500 silent spread over 10,000;
// Named: the silent ones given by name) and its anchors in turn, in the namespace the caller entered.
void MixedPasses(const std::string& Folder, int Bound, int Rounds, bool Named = false) {
    // The web server and the agent answer on every 127.x address of the namespace.
    const std::string web = Folder + "/web";
    std::filesystem::create_directories(web + "/www");
    std::ofstream(web + "/www/index.html") << "<html><body>up</body></html>\n";
    std::ofstream(web + "/lighttpd.conf")
        << "server.document-root = \"" << web << "/www\"\nserver.bind = \"0.0.0.0\"\nserver.port = 80\n"
        << "server.max-fds = 16384\nserver.max-connections = 8192\nserver.errorlog = \"" << web
        << "/error.log\"\nindex-file.names = ( \"index.html\" )\n"
        << "mimetype.assign = ( \".html\" => \"text/html\" )\n";
    TPeer lighttpd({"lighttpd", "-D", "-f", web + "/lighttpd.conf"}, web + ".log");
    TPeer snmpd({"sh", PeerScript("snmpd.sh"), Folder + "/agent", "161", "0.0.0.0"}, Folder + "/agent.log");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::vector<std::string> addresses = Named ? NamedPassAddresses() : PassAddresses(true);
    const std::string fpingFile = WriteAddresses(Folder + "/mixed.txt", addresses);
    const std::vector<std::string> curlConfigs = WriteCurlConfigs(Folder, addresses);
    std::printf(
        "  the all-checks pass of an outage: %d hosts with echo, HTTP (lighttpd) and SNMP GET (snmpd) "
        "on, %d silent spread (every 20th)%s, %d round(s), ours and the anchors in turn\n",
        PassHosts, SilentHosts,
        Named ? ", given by name (names in the namespace's hosts file, which ours and every anchor resolve "
                "through the system's resolver; no name server)"
              : "",
        Rounds);
    std::printf(
        "    ours: one pass of the check thread (TNetHostProbes), bound %d hosts in flight, time-outs "
        "echo 2000 ms, HTTP 10000 ms (Timeout_Spin x 5), SNMP 5000 ms\n",
        Bound);
    std::printf("    anchors, all three at once: fping -c1 -t2000 %s over the %d addresses; curl --parallel "
                "(%d processes x --parallel-max %d = %d in flight, --max-time 10, GET /); net-snmp's "
                "asynchronous sessions (SNMPv1 GET sysDescr, a session and socket each, %d in flight, "
                "time-out 5000 ms, no retry)\n",
                SmallestInterval().c_str(), PassHosts, CurlProcesses, Bound / CurlProcesses,
                Bound / CurlProcesses * CurlProcesses, Bound);
    std::vector<double> ours;
    std::vector<double> anchors;
    for (int round = 0; round < Rounds; ++round) {
        const TMixedFigures f =
            OurMixedPass(Folder + "/all" + std::to_string(round) + ".db", addresses, Bound);
        std::printf("    ours: %.2f s, %d hosts failed, %.2f s processor, at most %d threads\n", f.Wall,
                    f.Down, f.Cpu, f.Threads);
        const TMixedFigures a = Anchors(fpingFile, curlConfigs, addresses, Bound);
        ours.push_back(f.Wall);
        anchors.push_back(a.Wall);
    }
    const auto [ourLow, ourHigh] = std::minmax_element(ours.begin(), ours.end());
    const auto [anchorLow, anchorHigh] = std::minmax_element(anchors.begin(), anchors.end());
    std::printf("    ours %.2f-%.2f s, anchors %.2f-%.2f s; ratio of the medians ours/anchors %.2f\n",
                *ourLow, *ourHigh, *anchorLow, *anchorHigh, Median(ours) / Median(anchors));
}

void Passes(const std::string& Folder) {
    if (geteuid() != 0) {
        std::printf("2. passes in a namespace: skipped (needs root)\n");
        return;
    }
    TNamespace space;
    if (!space.Ready()) {
        std::printf("2. passes in a namespace: skipped (the namespace could not be made)\n");
        return;
    }
    const int bound = HostsInFlightBound();
    std::printf("2. passes in a namespace of our own (datagram echo sockets; every 127.x answers except the "
                "silent block, whose packets an nft rule drops)\n");
    std::printf(
        "  engine: bound %d hosts in flight, echo time-out 2000 ms; open-file limit raised to its hard "
        "value\n",
        bound);
    const std::vector<std::string> addresses = PassAddresses(true);
    const std::string file = WriteAddresses(Folder + "/pass.txt", addresses);
    auto anchor = [](double Ours) {
        return [Ours](const std::string& Interval, double Wall, int Answered, double Cpu) {
            std::printf(
                "    anchor: fping -c1 -t2000 %s over the same %d addresses, all requests at once: %.2f s, "
                "%d answered (%.2f s processor); ratio ours/fping %.2f\n",
                Interval.c_str(), PassHosts, Wall, Answered, Cpu, Ours / Wall);
        };
    };
    double cpu = 0;
    int answered = 0;
    const double async = AsyncEchoes(addresses, cpu, answered);
    std::printf("  %d echoes started at once through the probes' asynchronous echo (one socket, one loop "
                "thread), %d silent spread: %.2f s to the last outcome, %d answered, %.2f s processor\n",
                PassHosts, SilentHosts, async, answered, cpu);
    FpingAnchor(file, anchor(async));
    int down = 0;
    const double ours = EnginePass(Folder + "/echo.db", addresses, false, bound, down);
    std::printf(
        "  one pass over %d echo hosts, %d silent spread over the list (every 20th): %.2f s, %d hosts "
        "failed\n",
        PassHosts, SilentHosts, ours, down);
    FpingAnchor(file, anchor(ours));
    const std::vector<std::string> block = PassAddresses(false);
    const std::string blockFile = WriteAddresses(Folder + "/block.txt", block);
    const double blockPass = EnginePass(Folder + "/block.db", block, false, bound, down);
    std::printf(
        "  the same pass with the %d silent hosts in one block in the middle: %.2f s, %d hosts failed\n",
        SilentHosts, blockPass, down);
    FpingAnchor(blockFile, anchor(blockPass));
    FpingForcedSpacing(file, PassHosts);
    // Where datagram echo sockets are refused, root's echoes go out over raw sockets (one shared
    // socket a family); fping, run as root, takes a raw socket as well.
    if (space.SetPingGroupRange("1 0")) {
        const double raw = EnginePass(Folder + "/echo-raw.db", addresses, false, bound, down);
        std::printf(
            "  the same pass with datagram echo sockets refused (raw sockets): %.2f s, %d hosts failed\n",
            raw, down);
        space.SetPingGroupRange("0 2147483647");
    }

    MixedPasses(Folder, bound, 1);

    std::vector<std::string> sampled;
    for (int i = 0; i < 2000; ++i) {
        sampled.push_back(i % 20 == 10
                              ? "127.2.9." + std::to_string(1 + i / 20)
                              : "127.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250));
    }
    int stored = 0;
    const double minute = SamplingMinute(Folder + "/sampling.db", sampled, bound, stored);
    std::printf("  the sampler's walk over 2000 latency-sampled hosts, 100 silent (spread, every 20th; echo "
                "time-out 5000 ms): %.2f s, %d samples stored\n",
                minute, stored);
}

// Only the mixed pass and its anchors, Rounds times in turn.
void MixedOnly(const std::string& Folder, int Rounds) {
    if (geteuid() != 0) {
        std::printf("the mixed pass: skipped (needs root)\n");
        return;
    }
    TNamespace space;
    if (!space.Ready()) {
        std::printf("the mixed pass: skipped (the namespace could not be made)\n");
        return;
    }
    MixedPasses(Folder, HostsInFlightBound(), Rounds);
}

// The outage of silent hosts given by name: the mixed pass run by a copy of this program inside
// the namespace through "ip netns exec", which puts the namespace's hosts file (the 500 names) and
// an empty resolver configuration in place for it alone.
void NamedOutage(int Rounds) {
    if (geteuid() != 0) {
        std::printf("the outage of hosts given by name: skipped (needs root)\n");
        return;
    }
    TNamespace space;
    if (!space.Ready()) {
        std::printf("the outage of hosts given by name: skipped (the namespace could not be made)\n");
        return;
    }
    const std::filesystem::path etc = "/etc/netns/" + space.Name();
    std::filesystem::create_directories(etc);
    std::string hosts = "127.0.0.1 localhost\n";
    NamedPassAddresses(&hosts);
    std::ofstream(etc / "hosts") << hosts;
    std::ofstream(etc / "resolv.conf") << "nameserver 127.0.0.1\n";
    std::fflush(stdout);
    Shell("ip netns exec " + space.Name() + " /proc/" + std::to_string(getpid()) + "/exe --named-child " +
          std::to_string(Rounds));
    std::error_code ignored;
    std::filesystem::remove_all(etc, ignored);
}

// ---------------------------------------------------------------------------------------------
// 4. ICMP errors among answering hosts

constexpr int AnsweringHosts = 1000;
constexpr int RefusedHosts = 100;

// The namespaces of tests/peers/netns-ping.sh; the calling thread (and what it starts later) lives
// in the client that may use datagram echo sockets, behind a router with a filter.
class TRouterSpace {
public:
    TRouterSpace() : FPrefix("ztbi" + std::to_string(getpid())) {
        FILE* pipe =
            popen(("bash " + PeerScript("netns-ping.sh") + " setup " + FPrefix + " 2>&1").c_str(), "r");
        std::string output;
        char line[256];
        while (pipe && fgets(line, sizeof line, pipe)) {
            output += line;
        }
        const bool made = pipe && pclose(pipe) == 0 && output.find("nft=yes") != std::string::npos;
        FOriginal = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int client = open(("/run/netns/" + FPrefix + "-d").c_str(), O_RDONLY | O_CLOEXEC);
        FReady = made && FOriginal >= 0 && client >= 0 && setns(client, CLONE_NEWNET) == 0;
        if (client >= 0) {
            close(client);
        }
    }
    ~TRouterSpace() {
        if (FOriginal >= 0) {
            setns(FOriginal, CLONE_NEWNET);
            close(FOriginal);
        }
        Shell("bash " + PeerScript("netns-ping.sh") + " teardown " + FPrefix + " >/dev/null 2>&1");
    }
    TRouterSpace(const TRouterSpace&) = delete;
    TRouterSpace& operator=(const TRouterSpace&) = delete;
    bool Ready() const { return FReady; }
    bool SetPingGroupRange(const std::string& Range) {
        return Shell("ip netns exec " + FPrefix + "-d sysctl -qw net.ipv4.ping_group_range=\"" + Range +
                     "\"") == 0;
    }

private:
    std::string FPrefix;
    int FOriginal = -1;
    bool FReady = false;
};

// Every 11th host is refused, by turns by the router's filter (admin-prohibited) and as a network
// it cannot reach (net unreachable); the others are addresses the target answers.
std::vector<std::string> InterleavedAddresses(bool IPv6, std::vector<std::string>& Expected) {
    std::vector<std::string> addresses;
    Expected.clear();
    for (int i = 0, answering = 0, refused = 0; i < AnsweringHosts + RefusedHosts; ++i) {
        if (i % 11 == 10) {
            const bool prohibited = refused % 2 == 0;
            const std::string n = std::to_string(1 + refused++ / 2);
            addresses.push_back(IPv6 ? (prohibited ? "fd00:17::" : "fd00:18::") + n
                                     : (prohibited ? "198.18.16." : "198.18.17.") + n);
            Expected.push_back(prohibited ? "Administratively prohibited" : "No route to destination");
        } else {
            char text[32];
            std::snprintf(text, sizeof text, IPv6 ? "fd00:20::%x" : "198.18.%d.%d",
                          IPv6 ? answering + 1 : 20 + answering / 250, 1 + answering % 250);
            addresses.push_back(text);
            Expected.push_back("");
            ++answering;
        }
    }
    return addresses;
}

// The echoes of Addresses started at once through the probes' asynchronous echo (the engine's and
// the sampler's): each one's outcome text ("" for an echo reply, "-" for no answer).
std::vector<std::string> OurOutcomes(const std::vector<std::string>& Addresses) {
    std::mutex lock;
    std::condition_variable done;
    std::vector<std::string> texts(Addresses.size(), "-");
    std::size_t finished = 0;
    // Made last, ended first: echoes it cancels still find the rest.
    TNetHostProbes probes;
    for (std::size_t i = 0; i < Addresses.size(); ++i) {
        probes.PingAsync(Addresses[i], 2000, [&, i](const TPingOutcome& Outcome) {
            std::lock_guard<std::mutex> guard(lock);
            texts[i] = Outcome.TimeMs >= 0 ? Outcome.ErrorDesc : "-";
            ++finished;
            done.notify_all();
        });
    }
    std::unique_lock<std::mutex> guard(lock);
    done.wait_for(guard, std::chrono::seconds(30), [&] { return finished == Addresses.size(); });
    return texts;
}

// fping -c1 over File: whether each listed address got its echo reply; empty when it did not run.
std::vector<bool> FpingReplies(const std::string& Options, const std::vector<std::string>& Addresses,
                               const std::string& File) {
    FILE* pipe = popen(("fping -c1 -q " + Options + " -f " + File + " 2>&1").c_str(), "r");
    if (!pipe) {
        return {};
    }
    std::vector<std::string> answered;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        const std::string text(line);
        if (text.find("xmt/rcv/%loss = 1/1/") != std::string::npos) {
            answered.push_back(text.substr(0, text.find(' ')));
        }
    }
    const int status = pclose(pipe);
    if (status == -1 || WEXITSTATUS(status) > 2) {
        return {};
    }
    std::vector<bool> replied;
    for (const std::string& address : Addresses) {
        replied.push_back(std::find(answered.begin(), answered.end(), address) != answered.end());
    }
    return replied;
}

void IcmpErrors(const std::string& Folder, int Rounds) {
    if (geteuid() != 0) {
        std::printf("4. ICMP errors among answering hosts: skipped (needs root)\n");
        return;
    }
    TRouterSpace space;
    if (!space.Ready()) {
        std::printf("4. ICMP errors among answering hosts: skipped (the namespaces or their nft filter could "
                    "not be made)\n");
        return;
    }
    const std::string interval = SmallestInterval();
    std::printf(
        "4. ICMP errors among answering hosts, in namespaces of our own (tests/peers/netns-ping.sh): "
        "%d answering hosts (addresses of one target behind a router) with %d refused ones between "
        "them (every 11th host; by turns the router's filter answers admin-prohibited and "
        "net unreachable, no rate limit); time-out 2000 ms; %d rounds each, ours and fping by turns\n",
        AnsweringHosts, RefusedHosts, Rounds);
    std::printf(
        "  ours: every echo started at once through the probes' asynchronous echo (the engine's and the "
        "sampler's); anchor: fping -c1 -q -t2000 %s over the same addresses, as root (a raw socket)\n",
        interval.c_str());
    for (const bool ipv6 : {false, true}) {
        for (const bool datagram : {true, false}) {
            space.SetPingGroupRange(datagram ? "0 2147483647" : "1 0");
            std::vector<std::string> expected;
            const std::vector<std::string> addresses = InterleavedAddresses(ipv6, expected);
            const std::string file = WriteAddresses(Folder + "/interleaved.txt", addresses);
            int ourFalse = 0, ourErrors = 0, fpingFalse = 0, fpingRounds = 0;
            double ourWall = 0, fpingWall = 0;
            for (int round = 0; round < Rounds; ++round) {
                auto start = Clock::now();
                const std::vector<std::string> texts = OurOutcomes(addresses);
                ourWall += SecondsSince(start);
                start = Clock::now();
                const std::vector<bool> replied = FpingReplies(interval + " -t 2000", addresses, file);
                fpingWall += SecondsSince(start);
                fpingRounds += replied.empty() ? 0 : 1;
                for (std::size_t i = 0; i < addresses.size(); ++i) {
                    const bool answering = expected[i].empty();
                    ourFalse += answering && texts[i] != "" ? 1 : 0;
                    ourErrors += !answering && texts[i] == expected[i] ? 1 : 0;
                    fpingFalse += answering && !replied.empty() && !replied[i] ? 1 : 0;
                }
            }
            std::printf(
                "  %s, %s: ours %d false failures of %d answering echoes (%d of %d refused echoes got "
                "their own error), %.2f s a round; fping %d false failures of %d, %.2f s a round\n",
                ipv6 ? "IPv6" : "IPv4",
                datagram ? "datagram echo sockets allowed" : "datagram echo sockets refused (raw)", ourFalse,
                AnsweringHosts * Rounds, ourErrors, RefusedHosts * Rounds, ourWall / Rounds, fpingFalse,
                AnsweringHosts * fpingRounds, fpingRounds ? fpingWall / fpingRounds : -1.0);
            int down = 0;
            const double pass =
                EnginePass(Folder + "/interleaved" + std::to_string(ipv6 * 2 + datagram) + ".db", addresses,
                           false, HostsInFlightBound(), down);
            std::printf(
                "    one check pass of the engine over the same list: %.2f s, %d hosts failed (%d of the "
                "list are refused)\n",
                pass, down, RefusedHosts);
            const std::string sampled = Folder + "/sampled" + std::to_string(ipv6 * 2 + datagram) + ".db";
            int stored = 0;
            const double minute = SamplingMinute(sampled, addresses, HostsInFlightBound(), stored);
            TSQLiteDatabase samples(QString::fromStdString(sampled));
            const int64_t failed =
                samples
                    .OpenResultTable(QStringLiteral("select count(*) from Ping_data where timeout >= 1000"))
                    ->FieldInt64(0);
            std::printf(
                "    the sampler's walk over the same list: %.2f s, %d samples stored, %lld of them a "
                "failure's time-out value (%d of the list are refused)\n",
                minute, stored, static_cast<long long>(failed), RefusedHosts);
        }
    }
    space.SetPingGroupRange("0 2147483647");
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    RaiseOpenFileLimit();
    QCoreApplication app(argc, argv);
    LangTexts::UseBuiltInEnglish();
    const std::string folder =
        std::filesystem::temp_directory_path() / ("bench_ping." + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // --mixed [rounds]: the all-checks pass beside its anchors alone, rounds in turn (3 by default).
    // --named [rounds]: the same with the silent hosts given by name (3 rounds by default).
    // --icmp-errors [rounds]: only the ICMP errors among answering hosts (10 rounds by default).
    const std::string mode = argc > 1 ? argv[1] : "";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 0;
    if (mode == "--mixed") {
        MixedOnly(folder, rounds > 0 ? rounds : 3);
    } else if (mode == "--named") {
        NamedOutage(rounds > 0 ? rounds : 3);
    } else if (mode == "--named-child") {
        MixedPasses(folder, HostsInFlightBound(), rounds > 0 ? rounds : 3, true);
    } else if (mode == "--icmp-errors") {
        IcmpErrors(folder, rounds > 0 ? rounds : 10);
    } else {
        EchoCost(folder);
        Passes(folder);
        NamedOutage(1);
        IcmpErrors(folder, 10);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
