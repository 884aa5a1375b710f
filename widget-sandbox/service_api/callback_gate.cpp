/*
 * Tests the flag and raises the count under one lock, so once `revoke` clears the flag the count
 * can only fall.
 */
#include "widget-sandbox/service_api/callback_gate.h"

#include "base/check.h"

namespace widget_sandbox::service_api {

bool CallbackGate::enter()
{
    std::lock_guard lock(m_lock);
    if (!m_enabled) {
        return false;
    }
    BASE_CHECK(m_in_flight != UINT64_MAX);
    ++m_in_flight;
    return true;
}

void CallbackGate::leave()
{
    std::lock_guard lock(m_lock);
    BASE_CHECK(m_in_flight != 0);
    if (--m_in_flight == 0) {
        m_idle.notify_all();
    }
}

void CallbackGate::revoke()
{
    std::unique_lock lock(m_lock);
    m_enabled = false;
    // The wait gives up the lock so `leave` can take it; a gated call that revokes its own gate
    // would wait forever.
    m_idle.wait(lock, [this] { return m_in_flight == 0; });
}

uint64_t CallbackGate::in_flight_for_testing()
{
    std::lock_guard lock(m_lock);
    return m_in_flight;
}

}
