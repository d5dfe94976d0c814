// The real network side of the checks: one fresh client per request (ICMP echo, HTTP probe,
// SNMPv1 GET), all sharing one cancellation signal so stop ends every call in flight. Asynchronous
// echoes share the sockets and the one thread of an echo loop instead, and the asynchronous HTTP and
// SNMP exchanges wait on that thread too.
#pragma once

#include "core/MonitorInterfaces.h"
#include "net/netresolve.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class TNetCancel;
class TIcmpEchoLoop;
struct TIcmpEchoResult;

class TNetHostProbes : public IHostProbes {
public:
    TNetHostProbes();
    ~TNetHostProbes() override;
    TPingOutcome Ping(const std::string& Host, int TimeoutMs) override;
    void PingAsync(const std::string& Host, int TimeoutMs,
                   std::function<void(const TPingOutcome&)> Done) override;
    std::string HttpProbe(const std::string& Host, int TimeoutMs) override;
    std::string SnmpGet(const std::string& Host, const std::string& Community,
                        const std::string& OID) override;
    // A host given by a numeric IPv4 address or by a name has its HTTP exchange and SNMP GET run
    // whole on the echo loop's thread (a name looked up first by the probes' few resolver threads,
    // within the probe's time-out), so a silent host holds no thread while it waits; anything else
    // (a URL, an IPv6 text) goes to Run whole.
    void HttpProbeAsync(const std::string& Host, int TimeoutMs, TRunBlocking Run,
                        std::function<void(const std::string&)> Done) override;
    void SnmpGetAsync(const std::string& Host, const std::string& Community, const std::string& OID,
                      TRunBlocking Run, std::function<void(const std::string&)> Done) override;
    void CancelAll() override;
    void ResetCancel() override;
    // The SNMP port (tests use an agent on a private port).
    void SetSnmpPort(const std::string& Port) { FSnmpPort = Port; }

    // GETs one agent is asked at once, at most: an agent takes requests from a receive queue of a
    // few hundred datagrams and drops the rest, and the one-shot GET never repeats a request, so a
    // burst at one agent (many hosts of one address) would count answering hosts as failed.
    static constexpr int SnmpGetsPerAgent = 64;
    // GETs of the loop sent and unanswered for less than SnmpBurstAgeMs, at most: agents behind one
    // receive queue (one process bound to many addresses) lose a larger burst. Beyond that a GET
    // waits, holding no thread, for an answer or an age to free a place.
    static constexpr int SnmpGetsAwaited = 256;
    // An agent answers a GET it has taken from its queue within this; one unanswered longer was
    // dropped or is slow, and no longer counts as part of a burst (a silent host's GET would
    // otherwise hold its place for the whole time-out).
    static constexpr int SnmpBurstAgeMs = 250;
    // The SNMP GET's time-out, as the one-shot GET has it.
    static constexpr int SnmpTimeoutMs = 5000;

    // Threads that look names up for the HTTP and SNMP probes (a hosts file answers in
    // microseconds; a slow name server keeps a lookup waiting, never a probe worker).
    static constexpr std::size_t ResolverThreads = 4;

    // What Ping returns for an echo's result.
    static TPingOutcome EchoOutcome(const TIcmpEchoResult& Result);

private:
    std::shared_ptr<TNetCancel> CurrentCancel();
    // False when the probes were cancelled while the agent was busy.
    bool TakeAgentSlot(const std::string& Agent, const TNetCancel& Cancel);
    // Under FAgentLock: a place among the GETs of a burst (SnmpGetsAwaited, SnmpGetsPerAgent).
    bool TakeBurstSlot(const std::string& Agent);
    // A GET's place in a burst ends (answered, ended or aged): waiting GETs may start.
    void LeaveBurst(const std::string& Agent);
    // Starts the waiting GETs that have a place now, in the order they came.
    void StartWaitingGets();
    // Ends the waiting GETs (cancelled or closing) without an answer.
    void EndWaitingGets();
    struct TAwaitedGet;
    struct TAwaitedHttp;
    // A GET ready to go (its agent known) takes its place in a burst or waits for one.
    void QueueGet(const std::shared_ptr<TAwaitedGet>& Get);
    // Waits on the loop, within TimeoutMs and the current cancel, for Host's lookup; Found gets the
    // address, Failed runs when it could not be found in time. False when no lookup could start.
    bool LookUpThen(const std::string& Host, const std::string& Port, int SocketType, int Protocol,
                    int TimeoutMs, std::function<void(const TVarSin&)> Found, std::function<void()> Failed);
    void GiveAgentSlot(const std::string& Agent);

    std::mutex FLock;
    std::shared_ptr<TNetCancel> FCancel;
    std::string FSnmpPort = "161";
    // Per agent address and port with GETs in flight, under FAgentLock: a GET that ends hands its
    // place to one GET waiting for the same agent.
    struct TAgent {
        int Gets = 0;
        int Waiting = 0;
        std::condition_variable Free;
    };
    std::mutex FAgentLock;
    std::map<std::string, TAgent> FAgents;
    int FAwaited = 0;
    // GETs of the loop waiting for a place in a burst, in the order they came; one caller at a time
    // starts them.
    std::deque<std::shared_ptr<TAwaitedGet>> FWaitingGets;
    bool FStartingGets = false;
    // Names of hosts, looked up off the loop; before the loop, so it outlasts the loop's waits.
    TResolverPool FResolver{ResolverThreads};
    // Last: it ends its echoes (their Done runs) before the rest goes.
    std::unique_ptr<TIcmpEchoLoop> FEchoLoop;
};
