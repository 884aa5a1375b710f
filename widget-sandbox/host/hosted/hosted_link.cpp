/*
 * Passes texts and blocking requests on to the process link, and adds up the seconds the host
 * thread loses in those requests. A timed request marks its start, makes the call, books the
 * elapsed time and then runs the observer; clock() may read the running total from another thread
 * meanwhile. Releasing the host thread waits for observer calls under way.
 */
#include "widget-sandbox/host/hosted/hosted_link.h"

namespace widget_sandbox::host::hosted {

bool HostedLink::send(std::string_view text)
{
    if (m_closed.load()) {
        return true;
    }
    return m_link->platform_message(text);
}

std::optional<std::string> HostedLink::request(std::string_view text)
{
    if (m_closed.load()) {
        return std::nullopt;
    }
    // Only the host thread's requests count as host wait.
    bool timed = false;
    {
        std::lock_guard lock(m_accounting_lock);
        if (m_host_thread && *m_host_thread == platform::ThreadId::current()) {
            // Starts before the call lock is taken, so waiting behind another thread's request
            // counts as blocked time too.
            m_started_at = m_platform->steady_seconds();
            m_running = true;
            timed = true;
        }
    }
    std::optional<std::string> answer;
    {
        std::lock_guard lock(m_call_lock);
        // Checked again because close() may have come while this thread waited for the lock.
        if (!m_closed.load()) {
            answer = m_link->platform_request(text);
        }
    }
    if (timed) {
        std::unique_lock lock(m_accounting_lock);
        if (m_running) {
            m_blocked_total += m_platform->steady_seconds() - m_started_at;
        }
        m_running = false;
        if (m_host_thread && *m_host_thread == platform::ThreadId::current()) {
            // Counted under the same lock as the host thread check, so a release either prevents
            // this observer call or waits for it.
            ++m_in_flight;
            auto observer = m_observer;
            lock.unlock();
            if (observer) {
                observer();
            }
            // Drops this copy before the count falls, so it cannot outlive the release.
            observer = {};
            lock.lock();
            --m_in_flight;
            lock.unlock();
            m_accounting_changed.notify_all();
        }
    }
    return answer;
}

void HostedLink::set_input_target(std::function<void(std::string)> target)
{
    // Declared before the lock, so the old target is destroyed after unlocking.
    std::function<void(std::string)> old;
    std::lock_guard lock(m_target_lock);
    old = std::exchange(m_input_target, std::move(target));
}

std::function<void(std::string)> HostedLink::input_target() const
{
    std::lock_guard lock(m_target_lock);
    return m_input_target;
}

HostClockReading HostedLink::clock()
{
    double const now = m_platform->steady_seconds();
    std::lock_guard lock(m_accounting_lock);
    return HostClockReading { now, m_blocked_total + (m_running ? now - m_started_at : 0.0), m_running };
}

void HostedLink::set_host_thread(platform::ThreadId id, std::function<void()> observer)
{
    std::function<void()> old;
    std::lock_guard lock(m_accounting_lock);
    m_host_thread = id;
    old = std::exchange(m_observer, std::move(observer));
}

std::function<void()> HostedLink::release_host_thread()
{
    std::unique_lock lock(m_accounting_lock);
    m_host_thread.reset();
    // Must not be reached from inside the observer, whose own call keeps the count above zero.
    m_accounting_changed.wait(lock, [&] { return m_in_flight == 0; });
    return std::exchange(m_observer, {});
}

}
