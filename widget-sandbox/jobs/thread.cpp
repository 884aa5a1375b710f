#include "widget-sandbox/jobs/thread.h"

#include <algorithm>
#include <chrono>

namespace widget_sandbox::jobs {

namespace detail {

JobQueue::JobQueue(std::shared_ptr<MonotonicClock const> clock)
    : m_clock(std::move(clock))
{
    BASE_CHECK(m_clock);
}

JobQueue::~JobQueue() = default;

bool JobQueue::post(Job job)
{
    {
        std::unique_lock lock(m_mutex);
        if (m_stopped) {
            lock.unlock();
            job = {}; // Dropped unrun, outside the lock.
            return false;
        }
        m_jobs.push_back(std::move(job));
    }
    m_wake_up.notify_one();
    return true;
}

bool JobQueue::post_stop()
{
    // The queue owns its jobs, so it outlives this one.
    return post([this](void*) {
        std::lock_guard lock(m_mutex);
        m_stop_requested = true;
    });
}

TimerHandle JobQueue::set_timer(double delay_seconds, Job job)
{
    TimerHandle handle;
    Instant const deadline = instant_after(m_clock->now(), delay_seconds);
    std::vector<TimerEntry> swept;
    {
        std::unique_lock lock(m_mutex);
        // After the stop the timer comes back cancelled.
        if (m_stopped) {
            handle.cancel();
            lock.unlock();
            job = {};
            return handle;
        }
        // Purge cancelled timers only when the queue reaches the threshold, so that
        // setting a timer stays amortised logarithmic.
        if (m_timers.size() >= m_sweep_threshold) {
            for (auto it = m_timers.begin(); it != m_timers.end();) {
                if (it->second.handle.is_cancelled()) {
                    swept.push_back(std::move(it->second));
                    it = m_timers.erase(it);
                } else {
                    ++it;
                }
            }
            m_sweep_threshold = std::max<uint64_t>(64, 2 * static_cast<uint64_t>(m_timers.size()));
        }
        m_timers.emplace(TimerKey { deadline, m_next_sequence++ }, TimerEntry { handle, std::move(job) });
    }
    swept.clear(); // Their jobs are dropped outside the lock.
    m_wake_up.notify_one();
    return handle;
}

std::pair<std::deque<JobQueue::Job>, std::map<JobQueue::TimerKey, JobQueue::TimerEntry>> JobQueue::stop_locked()
{
    m_stopped = true;
    for (auto& [key, entry] : m_timers) {
        entry.handle.cancel();
    }
    std::pair<std::deque<Job>, std::map<TimerKey, TimerEntry>> queued { std::move(m_jobs), std::move(m_timers) };
    m_jobs.clear();
    m_timers.clear();
    return queued;
}

void JobQueue::run_loop(void* context)
{
    std::unique_lock lock(m_mutex);
    while (true) {
        // The stop job has run: drop everything still queued, outside the lock, in
        // case a dropped job's captures reach back into this queue.
        if (m_stop_requested) {
            auto dropped = stop_locked();
            lock.unlock();
            return;
        }
        // Jobs first, in posting order.
        if (!m_jobs.empty()) {
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job(context);
            job = {};
            lock.lock();
            continue;
        }
        // The first timer, once its deadline is not after now.
        Instant const now = m_clock->now();
        if (!m_timers.empty() && m_timers.begin()->first.deadline <= now) {
            auto node = m_timers.extract(m_timers.begin());
            lock.unlock();
            if (!node.mapped().handle.is_cancelled()) {
                node.mapped().job(context);
            }
            node = {};
            lock.lock();
            continue;
        }
        // Sleep until a post, a new timer or the first deadline.
        std::optional<uint32_t> millis;
        if (!m_timers.empty()) {
            millis = sleep_millis(now, m_timers.begin()->first.deadline);
        }
        if (millis) {
            m_wake_up.wait_for(lock, std::chrono::milliseconds(*millis));
        } else {
            m_wake_up.wait(lock);
        }
    }
}

void JobQueue::end_after_failure(std::string failure)
{
    std::unique_lock lock(m_mutex);
    m_failure = std::move(failure);
    auto dropped = stop_locked();
    lock.unlock();
}

void JobQueue::set_thread_id(platform::ThreadId id)
{
    std::lock_guard lock(m_mutex);
    m_thread_id = id;
}

bool JobQueue::is_current() const
{
    std::lock_guard lock(m_mutex);
    return m_thread_id && *m_thread_id == platform::ThreadId::current();
}

bool JobQueue::is_stopped() const
{
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

std::optional<std::string> JobQueue::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

void JobQueue::wake()
{
    {
        // Taking the lock orders the wake-up after whatever the waker changed.
        std::lock_guard lock(m_mutex);
    }
    m_wake_up.notify_one();
}

size_t JobQueue::timer_count_for_testing() const
{
    std::lock_guard lock(m_mutex);
    return m_timers.size();
}

uint64_t JobQueue::sweep_threshold_for_testing() const
{
    std::lock_guard lock(m_mutex);
    return m_sweep_threshold;
}

namespace {

// The job threads that let go of themselves and have not returned yet, for tests to
// wait on. Never destroyed on purpose: such a thread may still be ending at exit.
struct ReleasedThreads {
    std::mutex mutex;
    std::condition_variable returned;
    std::vector<platform::ThreadId> running; // Guarded by mutex.
};

ReleasedThreads& released_threads()
{
    static auto* const released = new ReleasedThreads;
    return *released;
}

}

void detach_self_released_thread(platform::Thread thread)
{
    auto& released = released_threads();
    {
        std::lock_guard lock(released.mutex);
        released.running.push_back(thread.id());
    }
    // It cannot join itself; detached, it gives its stack back as soon as its body returns.
    thread.detach();
}

void job_thread_returning()
{
    auto& released = released_threads();
    auto const self = platform::ThreadId::current();
    {
        std::lock_guard lock(released.mutex);
        auto const found = std::find(released.running.begin(), released.running.end(), self);
        if (found == released.running.end()) {
            return;
        }
        released.running.erase(found);
    }
    released.returned.notify_all();
}

void wait_for_self_released_threads_for_testing()
{
    auto& released = released_threads();
    std::unique_lock lock(released.mutex);
    released.returned.wait(lock, [&] { return released.running.empty(); });
}
}

}
