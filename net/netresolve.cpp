// Bounded name resolution: one detached worker per name in flight, shared by every caller of that
// name; the callers wait on an eventfd together with their cancel descriptors.
#include "net/netresolve.h"

#include "net/netip.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// One lookup in flight. The worker holds it until it has answered; callers hold it while they wait.
struct TLookup {
    // Creates the eventfd non-blocking and close-on-exec. On failure DoneFd is negative, and
    // LookupFor then refuses to start a worker.
    TLookup() : DoneFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~TLookup() {
        if (DoneFd >= 0)
            ::close(DoneFd);
    }
    TLookup(const TLookup&) = delete;
    TLookup& operator=(const TLookup&) = delete;

    // Guards Done, Result and Address between the worker that writes them and the callers that
    // read them.
    std::mutex Lock;
    bool Done = false;
    int Result = 0;
    TVarSin Address{};
    // Readable for good once the answer is in.
    int DoneFd;
};

// InFlight holds weak pointers, so the registry never keeps a lookup alive by itself. Pending
// counts workers started and not yet finished, and is checked against MaxPendingLookups.
struct TRegistry {
    std::mutex Lock;
    std::map<std::string, std::weak_ptr<TLookup>> InFlight;
    std::atomic<int> Pending{0};
};

// Shared with the workers, so a worker that finishes while the program ends still finds it.
const std::shared_ptr<TRegistry>& Registry() {
    // Each worker copies this pointer, so the registry outlives the static when a worker ends
    // late.
    static const std::shared_ptr<TRegistry> registry = std::make_shared<TRegistry>();
    return registry;
}

// These hosts need no lookup and are answered inline without a worker: the empty host, IPv4 and
// IPv6 literals, and the listed addresses.
bool ResolvesAtOnce(const std::string& Host) {
    return Host.empty() || IsIP(Host) || IsIP6(Host) || Host == "0.0.0.0" || Host == "::0" || Host == "::1";
}

// Joins every argument that can change the answer, so callers share a worker only when they would
// get the same result. For example, Host "a", Port "80", PreferIP4 true, SocketType 1, Protocol 6
// and Family 0 give "a\n80\n1,1,6,0".
std::string KeyOf(const std::string& Host, const std::string& Port, bool PreferIP4, int SocketType,
                  int Protocol, int Family) {
    return Host + '\n' + Port + '\n' + std::to_string(PreferIP4) + ',' + std::to_string(SocketType) + ',' +
           std::to_string(Protocol) + ',' + std::to_string(Family);
}

// The lookup of Key, started when none is in flight; empty when no worker may be started.
std::shared_ptr<TLookup> LookupFor(const std::string& Key, const std::string& Host, const std::string& Port,
                                   bool PreferIP4, int SocketType, int Protocol, int Family) {
    std::shared_ptr<TRegistry> registry = Registry();
    std::lock_guard<std::mutex> guard(registry->Lock);
    // When every holder of the lookup has gone, the weak pointer is expired. Control then falls
    // through, and a new lookup replaces the entry at the insert below.
    const auto known = registry->InFlight.find(Key);
    if (known != registry->InFlight.end())
        if (auto running = known->second.lock())
            return running;
    // Refusing here makes ResolveSockAddrWithin return WSATRY_AGAIN instead of starting another
    // thread.
    if (registry->Pending.load() >= MaxPendingLookups)
        return nullptr;
    auto lookup = std::make_shared<TLookup>();
    if (lookup->DoneFd < 0)
        return nullptr;
    // Counted before the thread exists, so concurrent callers see it. The count is undone if
    // std::thread throws.
    registry->Pending.fetch_add(1);
    try {
        // The worker captures the registry and the lookup by shared_ptr, so both stay alive after
        // every caller has given up waiting.
        std::thread([registry, lookup, Key, Host, Port, PreferIP4, SocketType, Protocol, Family] {
            TVarSin address{};
            const int rc = ResolveSockAddr(address, Host, Port, PreferIP4, SocketType, Protocol, Family);
            {
                // The result is stored under the lock before the eventfd is signalled. A caller
                // woken by DoneFd therefore always finds Done and the result set.
                std::lock_guard<std::mutex> done(lookup->Lock);
                lookup->Address = address;
                lookup->Result = rc;
                lookup->Done = true;
            }
            const eventfd_t one = 1;
            // Nothing ever reads the counter, so the descriptor stays readable for every waiter,
            // including ones that arrive later.
            [[maybe_unused]] const int written = ::eventfd_write(lookup->DoneFd, one);
            std::lock_guard<std::mutex> guard(registry->Lock);
            const auto it = registry->InFlight.find(Key);
            // The entry is erased only if it still names this lookup. A newer lookup that replaced
            // an expired entry for the same Key must stay.
            if (it != registry->InFlight.end() && it->second.lock() == lookup)
                registry->InFlight.erase(it);
            registry->Pending.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        registry->Pending.fetch_sub(1);
        return nullptr;
    }
    // The registry lock has been held since the find, so no other caller can start a second worker
    // for Key before this insert. The worker cannot erase the entry first, because it needs the
    // same lock.
    registry->InFlight[Key] = lookup;
    return lookup;
}

// 0 when the lookup answered, else 10060 (time up) or 10053 (cancelled).
int AwaitLookup(TLookup& Lookup, int TimeoutMs, std::initializer_list<int> CancelFds) {
    using Clock = std::chrono::steady_clock;
    // A negative time-out counts as 0, which gives a single poll that does not wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(TimeoutMs, 0));
    // Slot 0 is always DoneFd; the cancel descriptors follow, and negative ones are left out.
    std::vector<pollfd> fds{{Lookup.DoneFd, POLLIN, 0}};
    for (int fd : CancelFds)
        if (fd >= 0)
            fds.push_back({fd, POLLIN, 0});
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The time left is recomputed on every pass, so retries after EINTR do not stretch the
        // deadline.
        const int rc = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(left, 0)));
        if (rc < 0 && errno == EINTR)
            continue;
        // Cancel descriptors are checked before DoneFd, so a cancel wins over an answer that is
        // ready at the same moment.
        for (std::size_t i = 1; i < fds.size(); ++i)
            if (fds[i].revents != 0)
                return WSAECONNABORTED;
        if (fds[0].revents != 0)
            return 0;
        if (rc <= 0 && Clock::now() >= deadline)
            return WSAETIMEDOUT;
    }
}

} // namespace

// After a time-out or a cancel the worker keeps running. While it is still in flight, its answer
// serves later callers with the same key.
int ResolveSockAddrWithin(TVarSin& Address, const std::string& Host, const std::string& Port, bool PreferIP4,
                          int SocketType, int Protocol, int Family, int TimeoutMs,
                          std::initializer_list<int> CancelFds) {
    if (ResolvesAtOnce(Host))
        return ResolveSockAddr(Address, Host, Port, PreferIP4, SocketType, Protocol, Family);
    // Cleared first, so the address holds nothing stale when an error code is returned.
    ClearSin(Address);
    const auto lookup = LookupFor(KeyOf(Host, Port, PreferIP4, SocketType, Protocol, Family), Host, Port,
                                  PreferIP4, SocketType, Protocol, Family);
    if (!lookup)
        return WSATRY_AGAIN;
    const int waited = AwaitLookup(*lookup, TimeoutMs, CancelFds);
    if (waited != 0)
        return waited;
    std::lock_guard<std::mutex> guard(lookup->Lock);
    Address = lookup->Address;
    return lookup->Result;
}

// Includes workers whose callers have all stopped waiting.
int PendingLookups() {
    return Registry()->Pending.load();
}

// If the eventfd cannot be created, Fd() is negative and TResolverPool::Start returns null.
TNameLookup::TNameLookup() : FDoneFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TNameLookup::~TNameLookup() {
    if (FDoneFd >= 0)
        ::close(FDoneFd);
}

int TNameLookup::Result(TVarSin& Address) const {
    std::lock_guard<std::mutex> guard(FLock);
    Address = FAddress;
    return FResult;
}

// The result is stored before the eventfd is signalled, so a reader woken by Fd() sees it.
void TNameLookup::Answer(int Result, const TVarSin& Address) {
    {
        std::lock_guard<std::mutex> guard(FLock);
        FResult = Result;
        FAddress = Address;
    }
    const eventfd_t one = 1;
    [[maybe_unused]] const int written = ::eventfd_write(FDoneFd, one);
}

// Held by shared_ptr by both the pool and its threads, so a detached thread can still use it after
// the pool is gone.
struct TResolverPool::TState {
    struct TWork {
        // Held weakly, so when every caller has dropped the lookup before a thread takes the work,
        // the work is skipped.
        std::weak_ptr<TNameLookup> Lookup;
        std::function<int(TVarSin&)> Resolve;
    };
    std::mutex Lock;
    std::condition_variable Ready;
    std::deque<TWork> Queue;
    std::size_t MaxThreads = 1;
    std::size_t Threads = 0;
    std::size_t Idle = 0;
    bool Closing = false;

    // Takes the lookups in turn until the pool goes.
    static void Run(const std::shared_ptr<TState>& State) {
        std::unique_lock<std::mutex> lock(State->Lock);
        for (;;) {
            // Idle counts the threads that are waiting, so Start can tell whether a free thread
            // exists.
            ++State->Idle;
            State->Ready.wait(lock, [&] { return State->Closing || !State->Queue.empty(); });
            --State->Idle;
            // Closing is tested before the queue, so once the destructor runs, a thread leaves
            // without taking more work.
            if (State->Closing)
                break;
            TWork work = std::move(State->Queue.front());
            State->Queue.pop_front();
            std::shared_ptr<TNameLookup> lookup = work.Lookup.lock();
            if (!lookup)
                continue; // every caller gave up waiting
            // The lock is released during resolution, so Start and the other threads are not
            // blocked by a slow resolver.
            lock.unlock();
            TVarSin address{};
            const int rc = work.Resolve(address);
            lookup->Answer(rc, address);
            // The lookup is released before the lock is taken again, so a last reference can
            // destroy the TNameLookup outside the pool lock.
            lookup.reset();
            lock.lock();
        }
        --State->Threads;
    }
};

// A request for 0 threads becomes 1.
TResolverPool::TResolverPool(std::size_t Threads) : F(std::make_shared<TState>()) {
    F->MaxThreads = std::max<std::size_t>(1, Threads);
}

// Threads are not joined; they wake, see Closing and exit. Queued lookups are dropped without an
// answer, so their descriptors never become readable.
TResolverPool::~TResolverPool() {
    {
        std::lock_guard<std::mutex> guard(F->Lock);
        F->Closing = true;
        F->Queue.clear();
    }
    F->Ready.notify_all();
}

std::shared_ptr<TNameLookup> TResolverPool::Start(const std::string& Host, const std::string& Port,
                                                  bool PreferIP4, int SocketType, int Protocol, int Family) {
    auto lookup = std::make_shared<TNameLookup>();
    if (lookup->Fd() < 0)
        return nullptr;
    auto resolve = [Host, Port, PreferIP4, SocketType, Protocol, Family](TVarSin& Address) {
        return ResolveSockAddr(Address, Host, Port, PreferIP4, SocketType, Protocol, Family);
    };
    bool startThread = false;
    {
        std::lock_guard<std::mutex> guard(F->Lock);
        F->Queue.push_back({lookup, std::move(resolve)});
        // Lookups of names in a hosts file take microseconds; a thread more is started only while
        // every one is busy (a slow resolver), up to the pool's few.
        if (F->Idle == 0 && F->Threads < F->MaxThreads) {
            // Counted before the thread exists, so concurrent calls cannot start more than
            // MaxThreads.
            ++F->Threads;
            startThread = true;
        }
    }
    if (startThread) {
        try {
            std::thread([state = F] { TState::Run(state); }).detach();
        } catch (const std::system_error&) {
            // If no thread can be started, the count is undone. With no thread left, the queue is
            // cleared and null returned; otherwise an existing thread takes the work later.
            std::lock_guard<std::mutex> guard(F->Lock);
            --F->Threads;
            if (F->Threads == 0) {
                F->Queue.clear();
                return nullptr;
            }
        }
    }
    // Wakes one idle thread. A thread just started finds the queue non-empty through its wait
    // predicate without needing this signal.
    F->Ready.notify_one();
    return lookup;
}
