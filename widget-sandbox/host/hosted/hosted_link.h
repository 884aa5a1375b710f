#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/thread.h"
#include "widget-sandbox/host/engine_process_link.h"
#include "widget-sandbox/service_api/platform_services.h"

namespace widget_sandbox::host::hosted {

// A reading of the host clock: now, the seconds the host thread spent blocked in timed
// requests to the messenger (one in progress included), and whether one is in progress.
struct HostClockReading {
    double now { 0 };
    double paused { 0 };
    bool in_request { false };
};

// A hosted runtime's link between its renderer and its outgoing link: forwards the
// renderer's output (kind 96) and requests (kind 97), and times how long the host
// thread stays blocked in requests. Thread-safe: the call lock makes requests one at a
// time; the accounting lock is never held while a request or the observer runs.
class HostedLink {
public:
    HostedLink(std::shared_ptr<EngineProcessLink> link, std::shared_ptr<service_api::PlatformServices> platform)
        : m_link(std::move(link))
        , m_platform(std::move(platform))
    {
    }

    // Kind 96; true without sending once closed.
    bool send(std::string_view text);
    // Kind 97, blocking until kind 36 answers; none once closed or without an answer.
    // Timed when made on the recorded host thread.
    std::optional<std::string> request(std::string_view text);
    // The receiver of kind 35 texts (replaces the previous one).
    void set_input_target(std::function<void(std::string)> target);
    std::function<void(std::string)> input_target() const;

    HostClockReading clock();

    // Set by the host start.
    void set_host_thread(platform::ThreadId id, std::function<void()> observer);
    // The runtime's release: forgets the host thread, waits until no observer call is
    // in flight, and answers the observer for the caller to drop.
    std::function<void()> release_host_thread();

    void close() { m_closed.exchange(true); }
    bool is_closed() const { return m_closed.load(); }

private:
    std::shared_ptr<EngineProcessLink> const m_link;
    std::shared_ptr<service_api::PlatformServices> const m_platform;
    // Held over a whole forwarded request, the wait for the messenger's answer included,
    // so that requests go out strictly one at a time: kind 36 carries no request number,
    // and the link keeps one reply slot for it, so a second request in flight would take
    // (or reset) the first one's answer. No other lock of this link is taken under it,
    // and closing the runtime's `EngineProcessLink` wakes the waiting request, which then
    // lets go, so a closed runtime never keeps it.
    // NOTE: the one lock of the host side that is held while waiting on the pipe.
    std::mutex m_call_lock;

    std::mutex m_accounting_lock;
    std::condition_variable m_accounting_changed;
    // Guarded by m_accounting_lock.
    bool m_running { false };
    double m_started_at { 0 };
    std::optional<platform::ThreadId> m_host_thread;
    std::function<void()> m_observer;
    double m_blocked_total { 0 };
    int32_t m_in_flight { 0 };

    mutable std::mutex m_target_lock;
    std::function<void(std::string)> m_input_target; // Guarded by m_target_lock.

    std::atomic<bool> m_closed { false };
};

}
