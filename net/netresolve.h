// Name resolution with a deadline: the system resolver cannot be interrupted, so a name is looked up
// on a worker of its own that the caller stops waiting for when its time is up or it is cancelled.
#pragma once

#include "net/netsock.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

// ResolveSockAddr, bounded: numeric addresses resolve at once; a name is looked up on a worker
// thread, and this call gives up after TimeoutMs (10060) or as soon as one of CancelFds (-1 entries
// are ignored) becomes readable (10053). The worker finishes by itself and is then forgotten. Calls
// for the same name share one worker, and at most MaxPendingLookups workers wait on the resolver at
// a time (beyond that 11002), so a resolver that never answers costs a fixed number of threads.
int ResolveSockAddrWithin(TVarSin& Address, const std::string& Host, const std::string& Port, bool PreferIP4,
                          int SocketType, int Protocol, int Family, int TimeoutMs,
                          std::initializer_list<int> CancelFds);

inline constexpr int MaxPendingLookups = 32;

// Workers still waiting on the system resolver (for tests).
int PendingLookups();

// One lookup handed to a TResolverPool. Fd() turns readable, for good, once the answer is in, so a
// caller that waits on an event loop adds it there with its own deadline and cancel signal.
class TNameLookup {
public:
    TNameLookup();
    ~TNameLookup();
    TNameLookup(const TNameLookup&) = delete;
    TNameLookup& operator=(const TNameLookup&) = delete;

    int Fd() const { return FDoneFd; }
    // Once Fd() is readable: 0 with Address set, or the resolver's error.
    int Result(TVarSin& Address) const;

private:
    friend class TResolverPool;
    void Answer(int Result, const TVarSin& Address);

    mutable std::mutex FLock;
    int FResult = WSATRY_AGAIN;
    TVarSin FAddress{};
    int FDoneFd;
};

// A few threads of its own that look names up for callers which must not block: each lookup waits
// its turn in a queue, a lookup whose callers have all let go of it is skipped, and the threads
// (detached, started on demand) end once the pool has gone and their lookup returned.
class TResolverPool {
public:
    explicit TResolverPool(std::size_t Threads);
    ~TResolverPool();
    TResolverPool(const TResolverPool&) = delete;
    TResolverPool& operator=(const TResolverPool&) = delete;

    // ResolveSockAddr's lookup, started; null when none can be (no descriptor or thread left).
    std::shared_ptr<TNameLookup> Start(const std::string& Host, const std::string& Port, bool PreferIP4,
                                       int SocketType, int Protocol, int Family);

private:
    struct TState;
    std::shared_ptr<TState> F;
};
