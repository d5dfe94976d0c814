// Network probes over the protocol clients.
#include "core/NetHostProbes.h"

#include "net/SnmpQuery.h"
#include "net/blcksock.h"
#include "net/httpsend.h"
#include "net/netsock.h"
#include "net/pingloop.h"
#include "net/pingsend.h"
#include "net/snmpsend.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A plain IPv4 address text (nothing a URL or a lookup would read differently).
bool NumericIPv4(const std::string& Host, sockaddr_in& Sin, int Port) {
    Sin = sockaddr_in{};
    if (Port <= 0 || Port > 65535 || ::inet_pton(AF_INET, Host.c_str(), &Sin.sin_addr) != 1) {
        return false;
    }
    Sin.sin_family = AF_INET;
    Sin.sin_port = htons(static_cast<uint16_t>(Port));
    return true;
}

// A host name as a URL carries it whole (no port, path, user or IPv6 text): the probes look it up
// themselves and then talk to the address as to one given by address.
bool PlainHostName(const std::string& Host) {
    if (Host.empty() || Host.size() > 253 || Host.front() == '.' || Host.front() == '-') {
        return false;
    }
    return std::all_of(Host.begin(), Host.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == '_';
    });
}

// What the probe answers when no connection could be made.
const std::string NoConnection = "500 ";

} // namespace

TNetHostProbes::TNetHostProbes()
    : FCancel(std::make_shared<TNetCancel>()), FEchoLoop(std::make_unique<TIcmpEchoLoop>()) {}

TNetHostProbes::~TNetHostProbes() {
    // Before the loop goes: its GETs that end as it stops would start the waiting ones.
    EndWaitingGets();
}

std::shared_ptr<TNetCancel> TNetHostProbes::CurrentCancel() {
    std::lock_guard<std::mutex> guard(FLock);
    return FCancel;
}

void TNetHostProbes::CancelAll() {
    CurrentCancel()->Raise();
    FEchoLoop->Sweep();
    EndWaitingGets();
    // GETs waiting for their agent end as well.
    std::lock_guard<std::mutex> guard(FAgentLock);
    for (auto& [name, agent] : FAgents) {
        agent.Free.notify_all();
    }
}

bool TNetHostProbes::TakeAgentSlot(const std::string& Agent, const TNetCancel& Cancel) {
    std::unique_lock<std::mutex> lock(FAgentLock);
    // The entry stays while anyone counts on it: it goes when its last GET ends and nobody waits.
    TAgent& agent = FAgents[Agent];
    ++agent.Waiting;
    // Each GET in flight ends within its time-out, and a cancel wakes this wait at once.
    agent.Free.wait(lock, [&] { return agent.Gets < SnmpGetsPerAgent || Cancel.Raised(); });
    --agent.Waiting;
    if (agent.Gets >= SnmpGetsPerAgent) {
        return false;
    }
    if (Cancel.Raised()) {
        if (agent.Gets == 0 && agent.Waiting == 0) {
            FAgents.erase(Agent);
        }
        return false;
    }
    ++agent.Gets;
    return true;
}

void TNetHostProbes::GiveAgentSlot(const std::string& Agent) {
    std::lock_guard<std::mutex> guard(FAgentLock);
    auto it = FAgents.find(Agent);
    TAgent& agent = it->second;
    --agent.Gets;
    if (agent.Waiting > 0) {
        agent.Free.notify_one();
    } else if (agent.Gets == 0) {
        FAgents.erase(it);
    }
}

void TNetHostProbes::ResetCancel() {
    // A fresh signal, so calls of the old run that still hold the raised one stay cancelled.
    std::lock_guard<std::mutex> guard(FLock);
    FCancel = std::make_shared<TNetCancel>();
}

TPingOutcome TNetHostProbes::Ping(const std::string& Host, int TimeoutMs) {
    TPINGSend ping;
    ping.Cancel = CurrentCancel();
    ping.Timeout = TimeoutMs;
    ping.Ping(Host);
    // Refused the socket itself: the echo never went out.
    const bool skipped = ping.SocketKind() == ISK_None && ping.LastError() == WSAEACCES;
    return {ping.ReplyErrorDesc(), ping.PingTime(), skipped};
}

TPingOutcome TNetHostProbes::EchoOutcome(const TIcmpEchoResult& Result) {
    if (Result.Answered) {
        return {ICMPErrorText(Result.Error), Result.RoundTripMs, false};
    }
    // Refused the socket itself: the echo never went out.
    const bool skipped = Result.Kind == ISK_None && Result.LastError == WSAEACCES;
    return {ICMPErrorText(IE_Other), -1, skipped};
}

void TNetHostProbes::PingAsync(const std::string& Host, int TimeoutMs,
                               std::function<void(const TPingOutcome&)> Done) {
    FEchoLoop->Start(Host, TimeoutMs, CurrentCancel(),
                     [Done = std::move(Done)](const TIcmpEchoResult& Result) { Done(EchoOutcome(Result)); });
}

namespace {

// An exchange over a socket of its own that waits on the echo loop: the socket closes as it ends,
// and Done runs once with its outcome.
struct TLoopExchange {
    TIcmpEchoLoop* Loop = nullptr;
    int Fd = -1;
    int64_t Deadline = 0;
    std::shared_ptr<TNetCancel> Cancel;
    std::function<void(const std::string&)> Done;

    TLoopExchange() = default;
    TLoopExchange(const TLoopExchange&) = delete;
    TLoopExchange& operator=(const TLoopExchange&) = delete;
    ~TLoopExchange() { CloseSocket(); }

    void CloseSocket() {
        if (Fd >= 0) {
            ::close(Fd);
            Fd = -1;
        }
    }
    void End(const std::string& Result) {
        CloseSocket();
        auto done = std::move(Done);
        if (done) {
            done(Result);
        }
    }
    // Self's Ready gets the socket's events, 0 once Until (the deadline at the latest) has come, -1
    // when cancelled.
    template <class TSelf>
    static void WaitFor(const std::shared_ptr<TSelf>& Self, short Events, int64_t Until) {
        const int64_t left = std::min(Until, Self->Deadline) - NowMs();
        if (left <= 0) {
            return Self->Ready(0);
        }
        Self->Loop->Watch(Self->Fd, Events, static_cast<int>(left), Self->Cancel,
                          [Self](int Revents) { Self->Ready(Revents); });
    }
};

} // namespace

// One HTTP probe on the loop: the connection, the probe's request and its answer, read as the
// blocking client reads it, within the one time-out.
struct TNetHostProbes::TAwaitedHttp : TLoopExchange, std::enable_shared_from_this<TAwaitedHttp> {
    std::string Request;
    std::size_t Sent = 0;
    bool Connected = false;
    THTTPAnswer Answer;

    void Ready(int Revents) {
        if (!Connected) {
            return Connect(Revents);
        }
        if (Revents <= 0) {
            // Time-out or stop: the answer is what came; a request not sent whole made no exchange.
            Answer.FeedError(Revents == 0 ? WSAETIMEDOUT : WSAECONNABORTED);
            return End(Sent < Request.size() ? NoConnection : HttpProbeText(Answer));
        }
        if (Sent < Request.size()) {
            return Write();
        }
        Read();
    }

    // Connects to To; the exchange goes on on the loop.
    void ConnectTo(const TVarSin& To) {
        Fd = ::socket(SinFamily(To), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (Fd < 0 || NowMs() >= Deadline) {
            return End(NoConnection);
        }
        if (::connect(Fd, &To.sa, SizeOfVarSin(To)) == 0) {
            return Ready(POLLOUT);
        }
        if (errno != EINPROGRESS) {
            return Ready(0);
        }
        WaitFor(shared_from_this(), POLLOUT, Deadline);
    }

    void Connect(int Revents) {
        int error = 0;
        socklen_t length = sizeof error;
        if (Revents <= 0 || (Revents & POLLNVAL) ||
            ::getsockopt(Fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0 ||
            NowMs() >= Deadline) {
            return End(NoConnection);
        }
        Connected = true;
        Write();
    }

    void Write() {
        while (Sent < Request.size()) {
            const ssize_t n =
                ::send(Fd, Request.data() + Sent, Request.size() - Sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                Sent += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return WaitFor(shared_from_this(), POLLOUT, Deadline);
            } else {
                return End(NoConnection);
            }
        }
        WaitFor(shared_from_this(), POLLIN, Deadline);
    }

    void Read() {
        char space[16384];
        for (;;) {
            const ssize_t n = ::recv(Fd, space, sizeof space, MSG_DONTWAIT);
            if (n > 0) {
                Answer.Feed(space, static_cast<std::size_t>(n));
                if (Answer.Finished()) {
                    return End(HttpProbeText(Answer));
                }
            } else if (n == 0) {
                Answer.FeedClose();
                return End(HttpProbeText(Answer));
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return WaitFor(shared_from_this(), POLLIN, Deadline);
            } else if (errno != EINTR) {
                Answer.FeedError(SocketErrorFromErrno(errno));
                return End(HttpProbeText(Answer));
            }
        }
    }
};

void TNetHostProbes::HttpProbeAsync(const std::string& Host, int TimeoutMs, TRunBlocking Run,
                                    std::function<void(const std::string&)> Done) {
    TVarSin to{};
    const bool numeric = NumericIPv4(Host, to.sin, 80);
    if (TimeoutMs <= 0 || (!numeric && !PlainHostName(Host))) {
        return IHostProbes::HttpProbeAsync(Host, TimeoutMs, std::move(Run), std::move(Done));
    }
    auto http = std::make_shared<TAwaitedHttp>();
    http->Loop = FEchoLoop.get();
    http->Cancel = CurrentCancel();
    http->Done = std::move(Done);
    // The time-out covers the lookup as well, as the blocking client's does.
    http->Deadline = NowMs() + TimeoutMs;
    http->Request = HttpProbeRequest(Host);
    http->Answer.MaxBodySize = HttpProbeBodyLimit;
    // HTTP/1.0: the connection closes after the answer.
    http->Answer.Start(false, false, true);
    if (numeric) {
        return http->ConnectTo(to);
    }
    const bool looking = LookUpThen(
        Host, "80", SOCK_STREAM, IPPROTO_TCP, TimeoutMs,
        [http](const TVarSin& Found) { http->ConnectTo(Found); }, [http] { http->End(NoConnection); });
    if (!looking) {
        http->End(NoConnection);
    }
}

bool TNetHostProbes::LookUpThen(const std::string& Host, const std::string& Port, int SocketType,
                                int Protocol, int TimeoutMs, std::function<void(const TVarSin&)> Found,
                                std::function<void()> Failed) {
    std::shared_ptr<TNameLookup> lookup = FResolver.Start(Host, Port, true, SocketType, Protocol, AF_UNSPEC);
    if (!lookup) {
        return false;
    }
    // The loop waits for the answer with the probe's deadline and cancel, holding no thread.
    FEchoLoop->Watch(lookup->Fd(), POLLIN, std::max(TimeoutMs, 1), CurrentCancel(),
                     [lookup, Found = std::move(Found), Failed = std::move(Failed)](int Revents) {
                         TVarSin address{};
                         if (Revents > 0 && lookup->Result(address) == 0) {
                             return Found(address);
                         }
                         Failed();
                     });
    return true;
}

// One SNMP GET awaited on the loop: a fresh socket connected to the agent, the request once, and
// the first answer whose request-id is the request's, as the one-shot GET takes it. It counts in a
// burst from its sending until it ends or SnmpBurstAgeMs have passed.
struct TNetHostProbes::TAwaitedGet : TLoopExchange, std::enable_shared_from_this<TAwaitedGet> {
    TNetHostProbes* Probes = nullptr;
    std::string Agent;
    TVarSin To{};
    std::string Request;
    int Id = 0;
    int64_t YoungUntil = 0;
    bool Young = false;

    // With its place in a burst taken: the request goes out and its time-out starts.
    void Send() {
        Young = true;
        const int64_t now = NowMs();
        Deadline = now + SnmpTimeoutMs;
        YoungUntil = now + SnmpBurstAgeMs;
        Fd = ::socket(SinFamily(To), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (Fd < 0 || ::connect(Fd, &To.sa, SizeOfVarSin(To)) != 0 ||
            ::send(Fd, Request.data(), Request.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(Request.size())) {
            return Finish({});
        }
        WaitFor(shared_from_this(), POLLIN, YoungUntil);
    }

    void Ready(int Revents) {
        if (Revents == 0 && Young && NowMs() < Deadline) {
            Leave();
            return WaitFor(shared_from_this(), POLLIN, Deadline);
        }
        if (Revents <= 0) {
            return Finish({});
        }
        char space[65536];
        for (;;) {
            const ssize_t n = ::recv(Fd, space, sizeof space, MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    return WaitFor(shared_from_this(), POLLIN, Young ? YoungUntil : Deadline);
                }
                // A refusal (or any error) of the connected socket ends the wait, as it ends the GET's.
                return Finish({});
            }
            TSNMPRec reply;
            try {
                if (!reply.DecodePacket(std::string(space, static_cast<std::size_t>(n))) ||
                    reply.RequestID != Id) {
                    continue;
                }
                const TSNMPMib* mib = reply.VarBindAt(0);
                return Finish(mib ? mib->Value : std::string());
            } catch (...) {
                return Finish({});
            }
        }
    }

    void Leave() {
        if (Young) {
            Young = false;
            Probes->LeaveBurst(Agent);
        }
    }

    void Finish(const std::string& Result) {
        CloseSocket();
        Leave();
        End(Result);
    }
};

bool TNetHostProbes::TakeBurstSlot(const std::string& Agent) {
    if (FAwaited >= SnmpGetsAwaited) {
        return false;
    }
    TAgent& agent = FAgents[Agent];
    if (agent.Gets >= SnmpGetsPerAgent) {
        return false;
    }
    ++agent.Gets;
    ++FAwaited;
    return true;
}

void TNetHostProbes::LeaveBurst(const std::string& Agent) {
    {
        std::lock_guard<std::mutex> guard(FAgentLock);
        --FAwaited;
    }
    GiveAgentSlot(Agent);
    StartWaitingGets();
}

void TNetHostProbes::StartWaitingGets() {
    {
        std::lock_guard<std::mutex> guard(FAgentLock);
        // One caller at a time starts them; GETs ending meanwhile (on this thread too) leave their
        // places to its next look.
        if (FStartingGets) {
            return;
        }
        FStartingGets = true;
    }
    for (;;) {
        std::shared_ptr<TAwaitedGet> next;
        bool send = false;
        {
            std::lock_guard<std::mutex> guard(FAgentLock);
            for (auto it = FWaitingGets.begin(); it != FWaitingGets.end() && FAwaited < SnmpGetsAwaited;
                 ++it) {
                const bool cancelled = (*it)->Cancel->Raised();
                if (cancelled || TakeBurstSlot((*it)->Agent)) {
                    next = std::move(*it);
                    FWaitingGets.erase(it);
                    send = !cancelled;
                    break;
                }
            }
            if (!next) {
                FStartingGets = false;
                return;
            }
        }
        if (send) {
            next->Send();
        } else {
            next->End({});
        }
    }
}

void TNetHostProbes::EndWaitingGets() {
    std::deque<std::shared_ptr<TAwaitedGet>> waiting;
    {
        std::lock_guard<std::mutex> guard(FAgentLock);
        waiting.swap(FWaitingGets);
    }
    for (const auto& get : waiting) {
        get->End({});
    }
}

void TNetHostProbes::SnmpGetAsync(const std::string& Host, const std::string& Community,
                                  const std::string& OID, TRunBlocking Run,
                                  std::function<void(const std::string&)> Done) {
    auto get = std::make_shared<TAwaitedGet>();
    const bool numeric = NumericIPv4(Host, get->To.sin, std::atoi(FSnmpPort.c_str()));
    if (!numeric && !PlainHostName(Host)) {
        return IHostProbes::SnmpGetAsync(Host, Community, OID, std::move(Run), std::move(Done));
    }
    get->Probes = this;
    get->Loop = FEchoLoop.get();
    get->Agent = Host + " " + FSnmpPort;
    get->Cancel = CurrentCancel();
    get->Done = std::move(Done);
    try {
        TSNMPRec query;
        query.ResetRecord();
        query.Community = Community;
        query.PDUType = 160;
        query.AddVarBind(OID, "", 5);
        get->Id = query.RequestID;
        get->Request = query.EncodePacket();
    } catch (...) {
        return get->End({});
    }
    if (numeric) {
        return QueueGet(get);
    }
    // The lookup has the GET's time-out to itself, as the blocking client's has; the agent is the
    // address the name gave.
    const bool looking = LookUpThen(
        Host, FSnmpPort, SOCK_DGRAM, IPPROTO_UDP, SnmpTimeoutMs,
        [this, get](const TVarSin& Found) {
            get->To = Found;
            get->Agent = GetSinIP(Found) + " " + FSnmpPort;
            QueueGet(get);
        },
        [get] { get->End({}); });
    if (!looking) {
        get->End({});
    }
}

void TNetHostProbes::QueueGet(const std::shared_ptr<TAwaitedGet>& Get) {
    bool send = false;
    {
        std::lock_guard<std::mutex> guard(FAgentLock);
        // Checked under the lock: a cancel raised after this finds the GET among the waiting ones.
        if (!Get->Cancel->Raised()) {
            send = FWaitingGets.empty() && TakeBurstSlot(Get->Agent);
            if (!send) {
                FWaitingGets.push_back(Get);
                return;
            }
        }
    }
    if (send) {
        Get->Send();
    } else {
        Get->End({});
    }
}

std::string TNetHostProbes::HttpProbe(const std::string& Host, int TimeoutMs) {
    return ::HttpProbe(Host, TimeoutMs, CurrentCancel());
}

std::string TNetHostProbes::SnmpGet(const std::string& Host, const std::string& Community,
                                    const std::string& OID) {
    std::shared_ptr<TNetCancel> cancel = CurrentCancel();
    const std::string agent = Host + " " + FSnmpPort;
    if (!TakeAgentSlot(agent, *cancel)) {
        return {};
    }
    struct TSlot {
        TNetHostProbes& Probes;
        const std::string& Agent;
        ~TSlot() { Probes.GiveAgentSlot(Agent); }
    } slot{*this, agent};
    std::string result;
    SnmpQuery(Host, Community, OID, 160, result, FSnmpPort, SnmpTimeoutMs, std::move(cancel));
    return result;
}
