// ICMP echo client against real routers: every answer text over raw and datagram sockets, IPv4 and
// IPv6, from namespaces made by tests/peers/netns-ping.sh; also silence, cancel, names that do not
// resolve and a process without rights for either socket kind. Needs root.
#include "net/pingloop.h"
#include "net/pingsend.h"
#include "tests/net/ping_helpers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace zt::test;

namespace {

// Snapshot of everything a TPINGSend reports after one Ping, plus the wall-clock time of that
// call, so an echo run on a namespace thread can be checked outside it. The defaults (Ok false,
// Time -1, Kind ISK_None) are what a caller sees when the namespace could not be joined and
// Capture never ran.
struct TOutcome {
    bool Ok = false;
    int Time = -1;
    std::string From;
    std::string Desc;
    TIcmpSocketKind Kind = ISK_None;
    int LastError = 0;
    long ElapsedMs = 0;
};

// Only the Ping call is timed; the accessors are read afterwards because they describe the echo
// that Ping just finished.
TOutcome Capture(TPINGSend& P, const std::string& Host) {
    TOutcome O;
    const auto Start = std::chrono::steady_clock::now();
    O.Ok = P.Ping(Host);
    O.ElapsedMs = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start)
            .count());
    O.Time = P.PingTime();
    O.From = P.ReplyFrom();
    O.Desc = P.ReplyErrorDesc();
    O.Kind = P.SocketKind();
    O.LastError = P.LastError();
    return O;
}

// Each call makes a fresh TPINGSend inside namespace Ns and writes the outcome into O by
// reference; if RunInNetns fails, the default outcome is returned and the expectation names the
// namespace.
TOutcome PingIn(const std::string& Ns, const std::string& Host, int TTL = 128, int Timeout = 2000) {
    TOutcome O;
    const bool Joined = RunInNetns(Ns, [&] {
        TPINGSend P;
        P.TTL = TTL;
        P.Timeout = Timeout;
        O = Capture(P, Host);
    });
    EXPECT_TRUE(Joined) << Ns;
    return O;
}

// Text is the expected ReplyErrorDesc, empty for a real echo reply; FromRouter means the answer
// comes from the client's router rather than the target; NeedsFilter rows are skipped when the
// harness has no packet filter.
struct TCase {
    const char* Host;
    int TTL;
    const char* Text;
    bool FromRouter;
    bool NeedsFilter;
};

const TCase Cases[] = {
    {"198.18.2.2", 128, "", false, false},
    {"198.18.2.2", 1, "TTL Exceeded", true, false},
    {"198.18.10.1", 128, "Address unreachable", true, false},
    {"198.18.11.1", 128, "Administratively prohibited", true, false},
    {"198.18.13.1", 128, "No route to destination", true, false},
    {"198.18.14.1", 128, "Port unreachable", true, true},
    {"198.18.15.1", 128, "Unknown unreachable", true, true},
    {"fd00:2::2", 128, "", false, false},
    {"fd00:2::2", 1, "TTL Exceeded", true, false},
    {"fd00:10::1", 128, "No route to destination", true, false},
    {"fd00:11::1", 128, "Administratively prohibited", true, false},
    {"fd00:13::1", 128, "No route to destination", true, false},
    {"fd00:14::1", 128, "Port unreachable", true, true},
    {"fd00:15::1", 128, "Unknown unreachable", true, true},
    {"fd00:16::1", 128, "Address unreachable", true, true},
};

// Echo requests (type 8 or 128) seen by raw sniffers of both families within Window ms.
int CountRequests(int Sniff4, int Sniff6, int WindowMs) {
    // Requests sent before this call are counted too, because a raw socket queues matching packets
    // from the moment it is created.
    int Seen = 0;
    const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(WindowMs);
    while (std::chrono::steady_clock::now() < End) {
        pollfd Fds[2] = {{Sniff4, POLLIN, 0}, {Sniff6, POLLIN, 0}};
        // The 20 ms poll lets the loop recheck the deadline even when nothing arrives.
        if (::poll(Fds, 2, 20) <= 0)
            continue;
        unsigned char Buf[2048];
        if (Fds[0].revents & POLLIN) {
            // MSG_DONTWAIT keeps a readiness report that turns out empty from blocking past the
            // window.
            const ssize_t N = ::recv(Sniff4, Buf, sizeof Buf, MSG_DONTWAIT);
            // IPv4 raw sockets hand over the IP header too, so the ICMP type sits at the header
            // length: the low nibble of the first byte times 4, e.g. 0x45 gives offset 20. Echo
            // replies (type 0) are not counted.
            if (N > 20 && Buf[(Buf[0] & 0x0F) * 4] == 8)
                ++Seen;
        }
        if (Fds[1].revents & POLLIN) {
            const ssize_t N = ::recv(Sniff6, Buf, sizeof Buf, MSG_DONTWAIT);
            // ICMPv6 raw sockets deliver the message without the IPv6 header, so the type is the
            // first byte.
            if (N > 0 && Buf[0] == 128)
                ++Seen;
        }
    }
    return Seen;
}

std::string SelfPath() {
    char Path[4096] = {};
    // readlink does not add a terminator, so the string is built from the returned length; on
    // failure the path is empty.
    const ssize_t N = ::readlink("/proc/self/exe", Path, sizeof Path - 1);
    return N > 0 ? std::string(Path, static_cast<std::size_t>(N)) : std::string();
}

} // namespace

// One harness of namespaces is shared by every test in the suite; each test picks its client
// namespace from it.
class PingNetnsTest : public ::testing::Test {
protected:
    // The harness is left null when not root or when ip is absent, so SetUp can report which of
    // the two is the reason for skipping.
    static void SetUpTestSuite() {
        if (IsRoot() && HaveProgram("ip"))
            Harness = std::make_unique<PingNetns>();
    }
    static void TearDownTestSuite() { Harness.reset(); }

    void SetUp() override {
        if (!IsRoot())
            GTEST_SKIP() << "needs root for network namespaces";
        if (!Harness)
            GTEST_SKIP() << "ip (iproute2) is missing";
        // A harness that failed to build its namespaces fails each test with the harness output
        // instead of skipping it.
        ASSERT_TRUE(Harness->Ready()) << Harness->Output();
    }

    // Router4 and Router6 are the addresses the client's first router answers from in each family,
    // and they differ between the raw and datagram client namespaces.
    void EveryAnswerText(const std::string& Client, const char* Router4, const char* Router6,
                         TIcmpSocketKind Kind) {
        for (const auto& C : Cases) {
            if (C.NeedsFilter && !Harness->HaveFilter())
                continue;
            const std::string Host = C.Host;
            SCOPED_TRACE(Client + " " + Host + " ttl " + std::to_string(C.TTL));
            const auto O = PingIn(Client, Host, C.TTL);
            // Ok is expected even for router errors: Ping counts any answer as success, and Desc
            // tells a reply from an error.
            EXPECT_TRUE(O.Ok);
            EXPECT_EQ(O.Desc, C.Text);
            EXPECT_GE(O.Time, 0);
            EXPECT_EQ(O.Kind, Kind);
            // The family is chosen by the presence of a colon in the host text.
            const bool V6 = Host.find(':') != std::string::npos;
            EXPECT_EQ(O.From, C.FromRouter ? (V6 ? Router6 : Router4) : Host);
        }
    }

    // Both hosts are expected never to answer; a short 400 ms time-out keeps the first half quick.
    void SilenceAndCancel(const std::string& Client) {
        for (const char* Host : {"198.18.12.1", "fd00:12::1"}) {
            SCOPED_TRACE(Client + " " + Host);
            auto O = PingIn(Client, Host, 128, 400);
            EXPECT_FALSE(O.Ok);
            EXPECT_EQ(O.Desc, "Unknown error");
            EXPECT_EQ(O.Time, -1);
            // 10060 is the LastError this test expects after a time-out, and Desc stays "Unknown
            // error" since no answer text was received.
            EXPECT_EQ(O.LastError, 10060);
            // It waits out its time-out, and no more than that by far.
            EXPECT_GE(O.ElapsedMs, 390);
            EXPECT_LT(O.ElapsedMs, 5000);

            // A long wait ends at once when another thread aborts it.
            TPINGSend P;
            P.Timeout = 60000;
            std::atomic<bool> Started{false};
            // The stopper waits until the namespace has been entered, then 150 ms more, so Abort
            // lands during the wait rather than before Ping starts.
            std::thread Stopper([&] {
                while (!Started.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                P.Abort();
            });
            RunInNetns(Client, [&] {
                Started = true;
                O = Capture(P, Host);
            });
            Stopper.join();
            EXPECT_FALSE(O.Ok);
            // An aborted wait reports 10053, which differs from the time-out's 10060, and it must
            // end long before the 60 s time-out.
            EXPECT_EQ(O.LastError, 10053);
            EXPECT_EQ(O.Desc, "Unknown error");
            EXPECT_LT(O.ElapsedMs, 10000);
        }
    }

    // Defined once below; it is reset in TearDownTestSuite so the namespaces are removed after the
    // last test.
    static std::unique_ptr<PingNetns> Harness;
};

std::unique_ptr<PingNetns> PingNetnsTest::Harness;

TEST_F(PingNetnsTest, RawClientGetsEveryAnswerText) {
    EveryAnswerText(Harness->RawClient(), "198.18.1.1", "fd00:1::1", ISK_Raw);
}

TEST_F(PingNetnsTest, DatagramClientGetsEveryAnswerText) {
    EveryAnswerText(Harness->DatagramClient(), "198.18.3.1", "fd00:3::1", ISK_Datagram);
}

TEST_F(PingNetnsTest, RawClientSilentTargetTimesOutAndAbortEndsTheWait) {
    SilenceAndCancel(Harness->RawClient());
}

TEST_F(PingNetnsTest, DatagramClientSilentTargetTimesOutAndAbortEndsTheWait) {
    SilenceAndCancel(Harness->DatagramClient());
}

// Both families must select the datagram kind in this namespace, so the loop exercises only
// datagram sockets.
TEST_F(PingNetnsTest, DatagramLoopbackAnswersWithKernelIdentifier) {
    RunInNetns(Harness->DatagramClient(), [] {
        ASSERT_EQ(IcmpSocketKindFor(AF_INET), ISK_Datagram);
        ASSERT_EQ(IcmpSocketKindFor(AF_INET6), ISK_Datagram);
        for (const char* Host : {"127.0.0.1", "::1"}) {
            SCOPED_TRACE(Host);
            TPINGSend P;
            // The same TPINGSend pings twice, so Round shows the sequence advancing from one Ping
            // to the next; only the sequence bytes are checked, not bytes 4 and 5, since a Linux
            // datagram ICMP socket sets the identifier itself.
            for (int Round = 1; Round <= 2; ++Round) {
                ASSERT_TRUE(P.Ping(Host));
                EXPECT_EQ(P.SocketKind(), ISK_Datagram);
                EXPECT_EQ(P.ReplyErrorDesc(), "");
                EXPECT_EQ(P.ReplyFrom(), Host);
                // The datagram socket hands out the ICMP message alone: sequence bytes as sent.
                ASSERT_EQ(P.Buffer().size(), 44u);
                EXPECT_EQ(static_cast<uint8_t>(P.Buffer()[6]), Round);
                EXPECT_EQ(static_cast<uint8_t>(P.Buffer()[7]), 0);
            }
        }
    });
}

TEST_F(PingNetnsTest, RawLoopbackInClientNamespace) {
    RunInNetns(Harness->RawClient(), [] {
        // Only the IPv4 kind is asserted, but ::1 must still answer over a raw socket.
        ASSERT_EQ(IcmpSocketKindFor(AF_INET), ISK_Raw);
        for (const char* Host : {"127.0.0.1", "::1"}) {
            TPINGSend P;
            ASSERT_TRUE(P.Ping(Host)) << Host;
            EXPECT_EQ(P.SocketKind(), ISK_Raw);
            EXPECT_EQ(P.ReplyErrorDesc(), "");
        }
    });
}

TEST_F(PingNetnsTest, DatagramThreadsNeverTakeEachOthersReplies) {
    std::atomic<int> Wrong{0}, Failed{0};
    // Each thread pings its own loopback address 1000 times with a fresh TPINGSend, so a reply
    // credited to the other thread's address shows up in Wrong.
    auto Pinger = [&](const std::string& Target) {
        RunInNetns(Harness->DatagramClient(), [&] {
            for (int I = 0; I < 1000; ++I) {
                TPINGSend P;
                P.Timeout = 2000;
                if (!P.Ping(Target) || !P.ReplyErrorDesc().empty() || P.SocketKind() != ISK_Datagram)
                    ++Failed;
                else if (P.ReplyFrom() != Target)
                    ++Wrong;
            }
        });
    };
    std::thread A(Pinger, "127.0.0.1");
    std::thread B(Pinger, "127.0.0.2");
    A.join();
    B.join();
    EXPECT_EQ(Wrong.load(), 0);
    // Under concurrent load the kernel may drop a reply queued for a socket (seen about once in
    // 10,000 echoes, also with other programs); a lost echo is a failure, never someone else's reply.
    EXPECT_LE(Failed.load(), 3);
}

// Where datagram echo sockets are refused, the echoes of the default TTL share one raw socket a
// family: each still gets its own answer (replies and the errors of routers, both families), the
// silent ones time out, no raw socket is made per echo, and nothing is left open afterwards.
TEST_F(PingNetnsTest, RawEchoesAtOnceShareOneSocketAndEachGetsItsOwnAnswer) {
    // Rounds repeats each answered case; Silent adds that many echoes to non-answering hosts,
    // alternating families.
    constexpr int Rounds = 6;
    constexpr int Silent = 20;
    // Every answer of the default TTL, six times at once; but the router's IPv4 route errors once
    // each, as its kernel sends a peer at most five of them in a burst.
    std::vector<const TCase*> Answered;
    for (const auto& C : Cases) {
        if (C.TTL != 128 || (C.NeedsFilter && !Harness->HaveFilter()))
            continue;
        const bool RouteError4 = C.FromRouter && !C.NeedsFilter && std::strchr(C.Host, ':') == nullptr;
        for (int Round = 0; Round < (RouteError4 ? 1 : Rounds); ++Round)
            Answered.push_back(&C);
    }
    std::vector<TOutcome> Outcomes(Answered.size() + Silent);
    std::atomic<int> PeakSockets{0};
    std::atomic<bool> Running{true};
    // The descriptor count taken here is compared after all threads have joined, to show nothing
    // the echoes opened stays open.
    const int Before = static_cast<int>(OpenDescriptors().size());
    // The watcher samples every 20 ms how many open descriptors are sockets; it is the only writer
    // of PeakSockets, so its load-then-store cannot race.
    std::thread Watcher([&] {
        while (Running.load()) {
            int Sockets = 0;
            for (const std::string& Target : OpenDescriptors())
                Sockets += Target.rfind("socket:", 0) == 0 ? 1 : 0;
            PeakSockets = std::max(PeakSockets.load(), Sockets);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::vector<std::thread> Pingers;
    for (std::size_t I = 0; I < Outcomes.size(); ++I) {
        Pingers.emplace_back([&, I] {
            // Indices past Answered are the silent echoes: odd ones IPv4, even ones IPv6, with a
            // shorter 800 ms time-out than the 3000 ms given to answered ones.
            const bool Quiet = I >= Answered.size();
            const std::string Host = Quiet ? (I % 2 ? "198.18.12.1" : "fd00:12::1") : Answered[I]->Host;
            Outcomes[I] = PingIn(Harness->RawClient(), Host, 128, Quiet ? 800 : 3000);
        });
    }
    for (auto& T : Pingers)
        T.join();
    Running = false;
    Watcher.join();
    for (std::size_t I = 0; I < Outcomes.size(); ++I) {
        const TOutcome& O = Outcomes[I];
        if (I >= Answered.size()) {
            EXPECT_FALSE(O.Ok) << I;
            EXPECT_EQ(O.LastError, 10060) << I;
            // A silent echo must wait out its whole 800 ms time-out (10 ms slack) even while
            // others on the shared socket are answered.
            EXPECT_GE(O.ElapsedMs, 790) << I;
            continue;
        }
        const TCase& C = *Answered[I];
        SCOPED_TRACE(C.Host);
        EXPECT_TRUE(O.Ok) << O.LastError << " after " << O.ElapsedMs << " ms";
        EXPECT_EQ(O.Desc, C.Text);
        EXPECT_EQ(O.Kind, ISK_Raw);
        // Router answers are not checked for their source here, only that the text matches the
        // case.
        if (!C.FromRouter)
            EXPECT_EQ(O.From, C.Host);
    }
    // The harness's own and the watcher's sockets aside: the two shared ones at most.
    EXPECT_LE(PeakSockets.load(), 2);
    EXPECT_EQ(static_cast<int>(OpenDescriptors().size()), Before);
}

// Stop raises one cancel signal for every echo of the engine: all of them end at once, the one
// reading the shared socket and those waiting for it alike.
TEST_F(PingNetnsTest, RawEchoesSharingTheSocketAllEndAtOnceWhenCancelled) {
    // One cancel object is shared by all 30 echoes, half to each silent host, each with a 60 s
    // time-out.
    auto Cancel = std::make_shared<TNetCancel>();
    std::vector<TOutcome> Outcomes(30);
    std::vector<std::thread> Pingers;
    const auto Start = std::chrono::steady_clock::now();
    for (std::size_t I = 0; I < Outcomes.size(); ++I) {
        Pingers.emplace_back([&, I] {
            RunInNetns(Harness->RawClient(), [&] {
                TPINGSend P;
                P.Cancel = Cancel;
                P.Timeout = 60000;
                Outcomes[I] = Capture(P, I % 2 ? "198.18.12.1" : "fd00:12::1");
            });
        });
    }
    // The 300 ms pause lets the echoes start and queue on the shared sockets before the cancel is
    // raised.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Cancel->Raise();
    for (auto& T : Pingers)
        T.join();
    const auto Took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start);
    // All 30 ending within 5 s, against 60 s time-outs, shows the cancel reached every echo and
    // not just one.
    EXPECT_LT(Took.count(), 5000);
    for (const TOutcome& O : Outcomes) {
        EXPECT_FALSE(O.Ok);
        EXPECT_EQ(O.LastError, 10053);
        EXPECT_EQ(O.Kind, ISK_Raw);
    }
}

TEST_F(PingNetnsTest, TargetsThatDoNotResolveSendNothing) {
    // Both client namespaces are checked, since socket choice differs between them.
    for (const std::string& Client : {Harness->RawClient(), Harness->DatagramClient()}) {
        RunInNetns(Client, [&] {
            // The sniffers are opened before any ping so a request sent during the failed pings
            // would be queued and counted afterwards.
            const int Sniff4 = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
            const int Sniff6 = ::socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
            ASSERT_GE(Sniff4, 0);
            ASSERT_GE(Sniff6, 0);
            // Included are an unresolvable name, an empty string and the unspecified address of
            // each family; ISK_None shows no socket kind was chosen for any of them.
            for (const char* Host : {"no-such-host.invalid", "", "0.0.0.0", "::"}) {
                TPINGSend P;
                P.Timeout = 300;
                EXPECT_FALSE(P.Ping(Host)) << Host;
                EXPECT_EQ(P.ReplyErrorDesc(), "Unknown error") << Host;
                EXPECT_EQ(P.PingTime(), -1) << Host;
                EXPECT_EQ(P.SocketKind(), ISK_None) << Host;
            }
            EXPECT_EQ(CountRequests(Sniff4, Sniff6, 200), 0) << Client;
            // The sniffers do see a request that is sent.
            TPINGSend P;
            EXPECT_TRUE(P.Ping("127.0.0.1"));
            EXPECT_GE(CountRequests(Sniff4, Sniff6, 200), 1) << Client;
            ::close(Sniff4);
            ::close(Sniff6);
        });
    }
}

// Run by NoRightsFailsCleanly in a process without CAP_NET_RAW; skipped otherwise.
TEST(PingNetnsChild, EchoWithoutRights) {
    // Without the variable set by NoRightsFailsCleanly this test skips, so a plain run of the
    // binary passes it.
    if (!std::getenv("ZT_PING_CHILD"))
        GTEST_SKIP() << "runs only as the child of PingNetnsTest.NoRightsFailsCleanly";
    TPINGSend P;
    P.Timeout = 500;
    const bool Ok4 = P.Ping("127.0.0.1");
    // The same P is reused for the IPv6 ping, so the second printf reports the fields left by that
    // second echo.
    std::printf("CHILD available=%d ok4=%d kind=%d err=%d desc=[%s]", IcmpEchoAvailable() ? 1 : 0,
                Ok4 ? 1 : 0, static_cast<int>(P.SocketKind()), P.LastError(), P.ReplyErrorDesc().c_str());
    const bool Ok6 = P.Ping("::1");
    std::printf(" ok6=%d desc6=[%s] time=%d\n", Ok6 ? 1 : 0, P.ReplyErrorDesc().c_str(), P.PingTime());
    std::fflush(stdout);
}

TEST_F(PingNetnsTest, NoRightsFailsCleanly) {
    if (!HaveProgram("setpriv"))
        GTEST_SKIP() << "setpriv is missing";
    // The child runs in the raw client namespace with net_raw removed from both the inheritable
    // and bounding sets, and this binary runs only the child test; stderr is merged so failures
    // appear in Out.
    const std::string Command = "ZT_PING_CHILD=1 ip netns exec " + Harness->RawClient() +
                                " setpriv --inh-caps=-net_raw --bounding-set=-net_raw " + SelfPath() +
                                " --gtest_filter=PingNetnsChild.EchoWithoutRights 2>&1";
    int Rc = -1;
    const std::string Out = RunCommand(Command, &Rc);
    EXPECT_EQ(Rc, 0) << Out;
    // The whole expected line must appear in the child's output: neither family may succeed, and
    // LastError must be 10013 after the IPv4 attempt.
    EXPECT_NE(Out.find("CHILD available=0 ok4=0 kind=0 err=10013 desc=[Unknown error] ok6=0 "
                       "desc6=[Unknown error] time=-1"),
              std::string::npos)
        << Out;
}

// A neighbour of a silent target answers its echoes: from its own address, with the payload zeroed,
// with code 5. None of them makes the target answer, over raw and datagram sockets and in the
// engine's echo loop; the same forger answering rightly (a control) does.
TEST_F(PingNetnsTest, ForgedRepliesFromANeighbourLeaveASilentTargetSilent) {
    // In the target namespace the neighbour address is added beside the target, and kernel echo
    // replies are switched off so only the forger can answer.
    const std::string T = Harness->Prefix() + "-t";
    RunCommand("ip -n " + T + " addr add 198.18.2.3/24 dev vt 2>&1");
    RunCommand("ip netns exec " + T + " sysctl -qw net.ipv4.icmp_echo_ignore_all=1 2>&1");
    // Neighbour replies from the neighbour's address, Zeroed zeroes everything after the 8-byte
    // header, Code5 sets code 5, and Right is a correct reply from the target's own address.
    enum { Neighbour, Zeroed, Code5, Right };
    std::atomic<int> Mode{Neighbour};
    std::atomic<bool> Stop{false};
    std::atomic<int> Forged{0};
    std::atomic<bool> Listening{false};
    std::thread Forger([&] {
        RunInNetns(T, [&] {
            // Sniff sees incoming requests even though the kernel ignores them; Neigh is bound to
            // the neighbour address to send from it; Own is unbound, so the kernel chooses its
            // source.
            const int Sniff = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
            const int Neigh = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
            const int Own = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
            sockaddr_in N{};
            N.sin_family = AF_INET;
            ::inet_pton(AF_INET, "198.18.2.3", &N.sin_addr);
            ::bind(Neigh, reinterpret_cast<sockaddr*>(&N), sizeof N);
            // Set once the sockets exist; the test waits on it before the first ping so no request
            // goes unanswered by the forger.
            Listening = true;
            const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!Stop && std::chrono::steady_clock::now() < End) {
                pollfd P{Sniff, POLLIN, 0};
                if (::poll(&P, 1, 50) <= 0)
                    continue;
                char Buf[2048];
                sockaddr_in From{};
                socklen_t Len = sizeof From;
                const ssize_t Got =
                    ::recvfrom(Sniff, Buf, sizeof Buf, 0, reinterpret_cast<sockaddr*>(&From), &Len);
                const std::size_t Ihl = Got > 20 ? static_cast<std::size_t>(Buf[0] & 0x0F) * 4 : 0;
                // Only packets with a sane header length, at least 12 ICMP bytes and type 8 (echo
                // request) are answered.
                if (Ihl < 20 || Got < static_cast<ssize_t>(Ihl + 12) || Buf[Ihl] != 8)
                    continue;
                std::string Reply(Buf + Ihl, static_cast<std::size_t>(Got) - Ihl);
                // The reply keeps the request's identifier, sequence and payload; only type, code
                // and checksum are rewritten, and the checksum field is zeroed before the sum is
                // computed.
                Reply[0] = 0;
                Reply[1] = Mode == Code5 ? 5 : 0;
                Reply[2] = Reply[3] = 0;
                if (Mode == Zeroed)
                    std::fill(Reply.begin() + 8, Reply.end(), '\0');
                const uint16_t Sum = TPINGSend::Checksum(Reply);
                std::memcpy(&Reply[2], &Sum, 2);
                // Counted before it is sent: a right answer may end the client's wait before this
                // thread runs again.
                ++Forged;
                ::sendto(Mode == Neighbour ? Neigh : Own, Reply.data(), Reply.size(), 0,
                         reinterpret_cast<sockaddr*>(&From), sizeof From);
            }
            ::close(Sniff);
            ::close(Neigh);
            ::close(Own);
        });
    });
    // The loop echo uses a fresh cancel and a 600 ms time-out; get blocks inside the namespace
    // until the loop's callback sets the promise.
    auto LoopEcho = [](const std::string& Ns) {
        TIcmpEchoResult R;
        RunInNetns(Ns, [&] {
            TIcmpEchoLoop Loop;
            std::promise<TIcmpEchoResult> Done;
            Loop.Start("198.18.2.2", 600, std::make_shared<TNetCancel>(),
                       [&](const TIcmpEchoResult& Got) { Done.set_value(Got); });
            R = Done.get_future().get();
        });
        return R;
    };
    // Waits at most 5 s (500 × 10 ms) for the forger to be listening.
    for (int Wait = 0; Wait < 500 && !Listening; ++Wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const int M : {Neighbour, Zeroed, Code5, Right}) {
        Mode = M;
        for (const std::string& Client : {Harness->RawClient(), Harness->DatagramClient()}) {
            SCOPED_TRACE(Client + " mode " + std::to_string(M));
            // Forged must grow during each ping, proving the forger did answer the request that
            // the client then rejected.
            const int Before = Forged;
            const auto O = PingIn(Client, "198.18.2.2", 128, 600);
            EXPECT_GT(Forged.load(), Before);
            EXPECT_EQ(O.Ok, M == Right);
            EXPECT_EQ(O.Desc, M == Right ? "" : "Unknown error");
            // On failure no source is reported, so From is expected empty.
            EXPECT_EQ(O.From, M == Right ? "198.18.2.2" : "");
            const TIcmpEchoResult L = LoopEcho(Client);
            EXPECT_EQ(L.Answered, M == Right);
            // The loop reports 0 when answered and the time-out's 10060 when every forged reply
            // was rejected.
            EXPECT_EQ(L.LastError, M == Right ? 0 : 10060);
        }
    }
    Stop = true;
    Forger.join();
    // Turns kernel echo replies back on in the target namespace for the tests that follow.
    RunCommand("ip netns exec " + T + " sysctl -qw net.ipv4.icmp_echo_ignore_all=0 2>&1");
}

// Answering hosts interleaved with hosts a firewall refuses (admin-prohibited) and hosts a router
// cannot reach (net unreachable): each error goes to its own host and never fails another's echo, in
// the engine's loop and in echoes of their own, both families, datagram sockets allowed and refused.
TEST_F(PingNetnsTest, IcmpErrorsStayWithTheirHostAmongAnsweringHosts) {
    if (!Harness->HaveFilter())
        GTEST_SKIP() << "nft is missing";
    // Per family, prefix 0 answers, prefix 1 is refused by a firewall and prefix 2 is unreachable,
    // matching Texts by index.
    const char* Nets[2][3] = {{"198.18.20.", "198.18.16.", "198.18.17."},
                              {"fd00:20::", "fd00:17::", "fd00:18::"}};
    const char* Texts[3] = {"", "Administratively prohibited", "No route to destination"};
    for (const std::string& Client : {Harness->DatagramClient(), Harness->RawClient()}) {
        for (const auto& Net : Nets) {
            std::vector<TIcmpEchoResult> Loop(40);
            std::vector<TOutcome> Own(40);
            auto Host = [&](int I) {
                return Net[I % 2 ? 1 + I / 2 % 2 : 0] + std::to_string(I + 1);
            };
            std::atomic<int> Left{40};
            RunInNetns(Client, [&] {
                TIcmpEchoLoop Echoes;
                // All 40 echoes share one loop with no cancel; each callback stores its result and
                // counts down Left, and the wait gives up after 4 s (400 × 10 ms).
                for (int I = 0; I < 40; ++I)
                    Echoes.Start(Host(I), 3000, nullptr,
                                 [&, I](const TIcmpEchoResult& R) { Loop[I] = R, --Left; });
                for (int Wait = 0; Left.load() > 0 && Wait < 400; ++Wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            });
            std::vector<std::thread> Pingers;
            for (int I = 0; I < 40; ++I)
                Pingers.emplace_back([&, I] { Own[I] = PingIn(Client, Host(I), 128, 3000); });
            for (int I = 0; I < 40; ++I) {
                Pingers[I].join();
                SCOPED_TRACE(Client + " " + Host(I));
                // Hosts with an error still count as answered; the error text must match the
                // host's own prefix, not a neighbour's.
                EXPECT_TRUE(Loop[I].Answered && Own[I].Ok) << Loop[I].LastError << " " << Own[I].LastError;
                EXPECT_EQ(ICMPErrorText(Loop[I].Error), Texts[I % 2 ? 1 + I / 2 % 2 : 0]);
                EXPECT_EQ(Own[I].Desc, Texts[I % 2 ? 1 + I / 2 % 2 : 0]);
            }
        }
    }
}
