#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "widget-sandbox/host/engine_process_link.h"
#include "widget-sandbox/host/forward.h"
#include "widget-sandbox/jobs/thread.h"

namespace widget_sandbox::host {

// The connection's opening: the three stamps the messenger announced (empty until the
// opening is accepted). Shared, immutable once made.
struct OpeningRecord {
    std::string first_bundle_stamp;
    std::string validator_stamp;
    std::string renderer_stamp;
};

// An optional shared value behind its own lock. Readers take a new reference under the
// lock and call the value after releasing it.
template<typename T> class LockedSlot {
public:
    std::shared_ptr<T> get() const
    {
        std::lock_guard lock(m_lock);
        return m_value;
    }
    void set(std::shared_ptr<T> value)
    {
        std::shared_ptr<T> old;
        {
            std::lock_guard lock(m_lock);
            old = std::exchange(m_value, std::move(value));
        }
    }
    std::shared_ptr<T> take()
    {
        std::lock_guard lock(m_lock);
        return std::exchange(m_value, nullptr);
    }
    // Runs `f` with the slot's value (a reference to the shared pointer) under the lock.
    template<typename F> decltype(auto) with_lock(F&& f)
    {
        std::lock_guard lock(m_lock);
        return f(m_value);
    }

private:
    mutable std::mutex m_lock;
    // Guarded by m_lock.
    std::shared_ptr<T> m_value;
};

// A job thread that owns nothing: the probe and reaper threads.
using WorkerThread = jobs::JobThreadHandle<jobs::NoContext>;

// One open runtime, shared by the serve loop's map, its probe jobs and its destroy job.
// Exactly one of `engine` (engine streams) and `hosted` (hosting streams) is filled.
struct RuntimeEntry {
    std::shared_ptr<EngineProcessLink> link;
    LockedSlot<EngineRuntime> engine;
    LockedSlot<WidgetRuntime> hosted;
    // Started on the runtime's first probe.
    LockedSlot<WorkerThread> probe;
};

}
