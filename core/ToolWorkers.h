// The tools' worker threads, owned by the monitor's services: each job runs on its own thread with its
// own cancel signal and reaches the window only through synchronous calls that a cancelled job no
// longer makes. Every thread is joined, except one stuck past the stop's bound in a call that ignores
// its cancel: that one is left to end with the process and, cancelled, reaches no window any more.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TNetCancel;

// What a job's body sees.
class TToolJob {
public:
    explicit TToolJob(std::shared_ptr<TNetCancel> Cancel);

    // Hand this to every network call of the job: raising it ends the call's wait at once.
    const std::shared_ptr<TNetCancel>& Cancel() const { return FCancel; }
    bool Cancelled() const;

    // Runs Step on the GUI thread and waits for it, unless the job is cancelled by then. The test
    // runs on the GUI thread, so once a window has cancelled its jobs (on that thread) no step of
    // theirs reaches it any more. False when Step did not run (cancelled, synchronous calls closed,
    // or Step threw).
    bool Gui(const std::function<void()>& Step);

private:
    std::shared_ptr<TNetCancel> FCancel;
};

class TToolWorkers {
public:
    TToolWorkers() = default;
    // Stop().
    ~TToolWorkers();
    TToolWorkers(const TToolWorkers&) = delete;
    TToolWorkers& operator=(const TToolWorkers&) = delete;

    // Runs Body on a new thread. An exception that leaves Body is reported and swallowed. Name says
    // in the program log which job did not end in time at a stop.
    void Start(const char* Name, std::function<void(TToolJob&)> Body);
    void Start(std::function<void(TToolJob&)> Body) { Start("tool job", std::move(Body)); }
    // Raises the cancel signal of every running job.
    void CancelAll();
    // Jobs whose body has not returned yet.
    int Running() const;
    // GUI thread: waits until no job runs, serving synchronous calls meanwhile. False after LimitMs.
    bool WaitIdle(int LimitMs);
    // GUI thread: cancels every job and joins every thread, serving their synchronous calls until
    // the last one ends (cancelled network calls return at once), at most LimitMs and a last 500 ms.
    // A job still running then is named in one program-log line and left behind; false then.
    bool Stop(int LimitMs = 2000);
    // A stop has left a job behind; later waits do not wait for it again.
    bool GaveUpOnJobs() const { return FGaveUp; }

private:
    struct TEntry {
        std::thread Thread;
        std::shared_ptr<TNetCancel> Cancel;
        std::shared_ptr<std::atomic<bool>> Done;
        const char* Name;
    };
    // Joins the threads whose body has returned.
    void Reap();
    // Detaches the jobs still running after a stop's bound and logs their names once. False.
    bool LeaveStuckJobs(int WaitedMs);

    mutable std::mutex FLock;
    std::vector<TEntry> FEntries;
    bool FGaveUp = false;
};
