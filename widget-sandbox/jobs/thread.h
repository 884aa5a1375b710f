#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/check.h"
#include "base/result.h"
#include "platform/thread.h"
#include "widget-sandbox/jobs/jobs_texts.h"
#include "widget-sandbox/jobs/monotonic_clock.h"
#include "widget-sandbox/jobs/unique_function.h"

namespace widget_sandbox::jobs {

// The stack every job thread reserves.
constexpr size_t job_thread_stack_bytes = 8 * 1024 * 1024;

// A timer's shared "cancelled" flag. Once set, the timer never runs. Copies share
// the flag; the timer's queue entry holds one of them. Thread-safe.
class TimerHandle {
public:
    TimerHandle()
        : m_cancelled(std::make_shared<std::atomic<bool>>(false))
    {
    }

    void cancel() const { m_cancelled->store(true, std::memory_order_relaxed); }
    // Relaxed on purpose: the flag orders nothing else; the loop reads it under the
    // queue lock and the engine sets it on its own thread.
    bool is_cancelled() const { return m_cancelled->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};

namespace detail {

// Lets a thread released from itself run to its end unjoined (it cannot join itself):
// its stack goes back to the system when its body returns.
void detach_self_released_thread(platform::Thread thread);
// Called by every job thread as its body returns; marks a detached one as returned.
void job_thread_returning();
// Waits until every thread released from itself has returned from its body.
void wait_for_self_released_threads_for_testing();

// The context-free core of a job thread's shared state: the job queue, the timers,
// the stop flags and the wake-up. Jobs receive the context as an untyped pointer;
// `JobThreadShared<Context>` is the typed face. Thread-safe: any thread posts and sets
// timers, only the owning thread runs `run_loop`.
class JobQueue {
public:
    using Job = UniqueFunction<void(void*)>;

    explicit JobQueue(std::shared_ptr<MonotonicClock const> clock);
    JobQueue(JobQueue const&) = delete;
    JobQueue& operator=(JobQueue const&) = delete;
    ~JobQueue();

    // Queues `job` at the back; false (and the job dropped unrun) once stopped.
    bool post(Job job);
    // Queues `job` to run once the clock reaches now + `delay_seconds`. After the stop
    // the handle comes back already cancelled and the job is dropped at once.
    TimerHandle set_timer(double delay_seconds, Job job);
    // Queues the job that asks the loop to end after the jobs posted before it.
    bool post_stop();

    // The thread body's loop: runs jobs in posting order and due timers (jobs first)
    // against `context` until the stop job has run. A job's exception propagates to
    // the caller, which then calls `end_after_failure`.
    void run_loop(void* context);
    // Marks the queue stopped after its thread ended for another reason than the
    // stop job, and drops everything queued, so that later posts are refused and
    // every reply waiting on a queued job wakes without an answer.
    void end_after_failure(std::string failure);
    // Sets the owning thread's identity (before its loop starts).
    void set_thread_id(platform::ThreadId id);

    // True when the caller runs on the owning thread.
    bool is_current() const;
    bool is_stopped() const;
    // What the thread ended with, when a job failed.
    std::optional<std::string> failure() const;
    MonotonicClock const& clock() const { return *m_clock; }
    // Wakes the owning thread to look at its queue and clock again.
    void wake();

    size_t timer_count_for_testing() const;
    uint64_t sweep_threshold_for_testing() const;

private:
    struct TimerKey {
        Instant deadline;
        uint64_t sequence;
        auto operator<=>(TimerKey const&) const = default;
    };
    struct TimerEntry {
        TimerHandle handle;
        Job job;
    };

    // Marks stopped, cancels every timer and hands back everything queued, for the
    // caller to drop after it released the lock. Needs `m_mutex` held.
    std::pair<std::deque<Job>, std::map<TimerKey, TimerEntry>> stop_locked();

    std::shared_ptr<MonotonicClock const> const m_clock;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake_up;
    // Guarded by m_mutex.
    std::deque<Job> m_jobs;
    std::map<TimerKey, TimerEntry> m_timers;
    uint64_t m_next_sequence { 0 };
    uint64_t m_sweep_threshold { 64 };
    bool m_stop_requested { false };
    bool m_stopped { false };
    std::optional<platform::ThreadId> m_thread_id;
    std::optional<std::string> m_failure;
};

}

// The shared state of a job thread whose jobs run against a `Context`: held by the
// thread, its handle and every poster. Thread-safe.
template<typename Context> class JobThreadShared : public detail::JobQueue {
public:
    using JobQueue::JobQueue;
};

// The context of a thread that owns nothing (the probe and reaper threads).
struct NoContext { };

// Owned by whoever started the thread; releasing it (or destroying it) stops the
// thread after the jobs posted before and waits for it to end, except on the thread
// itself. Movable; use from one thread at a time.
template<typename Context> class JobThreadHandle {
public:
    JobThreadHandle(std::shared_ptr<JobThreadShared<Context>> shared, platform::Thread thread)
        : m_shared(std::move(shared))
        , m_thread_id(thread.id())
        , m_join(std::make_unique<Join>())
    {
        m_join->thread = std::move(thread);
    }
    JobThreadHandle(JobThreadHandle&&) = default;
    JobThreadHandle& operator=(JobThreadHandle&& other)
    {
        if (this != &other) {
            release();
            m_shared = std::move(other.m_shared);
            m_thread_id = other.m_thread_id;
            m_join = std::move(other.m_join);
        }
        return *this;
    }
    ~JobThreadHandle() { release(); }

    std::shared_ptr<JobThreadShared<Context>> const& shared() const { return m_shared; }
    platform::ThreadId thread_id() const { return *m_thread_id; }

    void release();

private:
    // The join handle, under a lock of its own; taken by the first release.
    struct Join {
        std::mutex mutex;
        std::optional<platform::Thread> thread; // Guarded by mutex.
    };

    std::shared_ptr<JobThreadShared<Context>> m_shared;
    std::optional<platform::ThreadId> m_thread_id;
    std::unique_ptr<Join> m_join;
};

// Makes a thread's context on the thread itself, before its first job; it gets the
// thread's own shared state.
template<typename Context>
using ContextFactory = UniqueFunction<std::unique_ptr<Context>(std::shared_ptr<JobThreadShared<Context>> const&)>;

// A job thread: a named system thread with an 8 MiB stack that owns one context and
// runs, one at a time, jobs in posting order and timers as they come due, jobs first.
class JobThread {
public:
    // Starts the thread `name`, which makes its context with `make_context` and then
    // runs its loop. Returns once the thread runs; a refused thread gives
    // "JSThread <name>: <system text>".
    template<typename Context>
    static base::Result<JobThreadHandle<Context>> start(std::string name, ContextFactory<Context> make_context,
        std::shared_ptr<MonotonicClock const> clock = system_monotonic_clock());

    // Queues `job` (called with the context); false once the thread has stopped, and
    // the job is then dropped unrun. Any thread, the thread itself included.
    template<typename Context, std::invocable<Context&> F> static bool post(JobThreadShared<Context>& shared, F job)
    {
        return shared.post(typed_job<Context>(std::move(job)));
    }

    // Queues `job` to run once after `delay_seconds`, in order of deadline and then of
    // setting. The handle cancels it.
    template<typename Context, std::invocable<Context&> F>
    static TimerHandle set_timer(JobThreadShared<Context>& shared, double delay_seconds, F job)
    {
        return shared.set_timer(delay_seconds, typed_job<Context>(std::move(job)));
    }

    // Runs `job` on the thread and waits for its (non-void) result. None when the
    // thread stopped or ended before the job ran: the wait never outlives the thread.
    // Must not be called on the thread itself.
    template<typename Context, std::invocable<Context&> F>
    static auto call(JobThreadShared<Context>& shared, F job) -> std::optional<std::invoke_result_t<F, Context&>>;

    // The thread body, run by the thread itself.
    template<typename Context>
    static void run(std::shared_ptr<JobThreadShared<Context>> shared, ContextFactory<Context> make_context,
        std::promise<void> ready);

private:
    template<typename Context, typename F> static detail::JobQueue::Job typed_job(F job)
    {
        return [job = std::move(job)](void* context) mutable { job(*static_cast<Context*>(context)); };
    }
};

template<typename Context>
base::Result<JobThreadHandle<Context>> JobThread::start(
    std::string name, ContextFactory<Context> make_context, std::shared_ptr<MonotonicClock const> clock)
{
    auto shared = std::make_shared<JobThreadShared<Context>>(std::move(clock));
    std::promise<void> ready;
    auto running = ready.get_future();
    // The body is copied into a `std::function`, so the move-only parts ride in a
    // shared record that the body takes apart once.
    struct Start {
        std::shared_ptr<JobThreadShared<Context>> shared;
        ContextFactory<Context> make_context;
        std::promise<void> ready;
    };
    auto start = std::make_shared<Start>(Start { shared, std::move(make_context), std::move(ready) });
    auto thread = platform::Thread::spawn(name, job_thread_stack_bytes, [start] {
        JobThread::run(std::move(start->shared), std::move(start->make_context), std::move(start->ready));
        detail::job_thread_returning();
    });
    if (!thread) {
        return thread_refused_text(name, thread.error().text());
    }
    running.wait();
    return JobThreadHandle<Context>(std::move(shared), thread.release_value());
}

template<typename Context>
void JobThread::run(
    std::shared_ptr<JobThreadShared<Context>> shared, ContextFactory<Context> make_context, std::promise<void> ready)
{
    shared->set_thread_id(platform::ThreadId::current());
    // Tell the starter the thread runs.
    ready.set_value();
    // NOTE: Whatever ends this thread other than its stop job (a job or the context's
    // creation failing) marks the queue stopped, so that nobody waits on it forever.
    std::string failure;
    try {
        // The context lives exactly as long as the loop, on this thread.
        std::unique_ptr<Context> context = make_context(shared);
        make_context = {};
        // The loop.
        shared->run_loop(context.get());
        return;
    } catch (std::exception const& error) {
        failure = error.what();
    } catch (...) {
        failure = job_failed_without_text;
    }
    shared->end_after_failure(std::move(failure));
}

template<typename Context, std::invocable<Context&> F>
auto JobThread::call(JobThreadShared<Context>& shared, F job) -> std::optional<std::invoke_result_t<F, Context&>>
{
    using R = std::invoke_result_t<F, Context&>;
    static_assert(!std::is_void_v<R>, "a call answers with a value");
    BASE_CHECK(!shared.is_current()); // It would wait for itself.
    // The answer travels in a promise owned by the job: a job dropped unrun breaks
    // the promise, which wakes the caller without an answer.
    std::promise<R> answer;
    auto future = answer.get_future();
    bool const queued
        = shared.post(typed_job<Context>([job = std::move(job), answer = std::move(answer)](
                                             Context& context) mutable { answer.set_value(job(context)); }));
    if (!queued) {
        return std::nullopt;
    }
    try {
        return future.get();
    } catch (std::future_error const&) {
        return std::nullopt;
    }
}

template<typename Context> void JobThreadHandle<Context>::release()
{
    if (!m_shared) {
        return;
    }
    // The stop job runs after every job posted before it.
    (void)m_shared->post_stop();
    auto shared = std::move(m_shared);
    // Wait for the end, except on the thread itself.
    std::optional<platform::Thread> thread;
    {
        std::lock_guard lock(m_join->mutex);
        thread = std::move(m_join->thread);
        m_join->thread.reset();
    }
    if (!thread) {
        return;
    }
    if (thread->is_current()) {
        detail::detach_self_released_thread(std::move(*thread));
        return;
    }
    thread->join();
}

}
