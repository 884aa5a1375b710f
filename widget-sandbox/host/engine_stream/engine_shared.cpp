/*
 * Holds the permission clean-up applied before a script thread starts, and the two locked slots,
 * host sink and script thread, through which other threads reach an engine. Setters swap under the
 * lock and let the old reference go after it; getters hand out a reference of their own, so the
 * caller uses it with no lock held.
 */
#include "widget-sandbox/host/engine_stream/engine_shared.h"

namespace widget_sandbox::host {

WidgetContext normalised_permissions(WidgetContext context)
{
    if (context.preview) {
        context.is_copy = false;
        context.can_query = false;
        context.background_query = false;
    }
    // Runs after the preview branch, so a preview that came with both can_query and wallet set
    // loses wallet too.
    context.wallet = context.wallet && context.can_query;
    return context;
}

void EngineShared::set_host_sink(std::shared_ptr<HostSink> sink)
{
    // Declared outside the locked block: if this was the last reference, the sink's destructor
    // runs with the lock already released and may use this object again.
    std::shared_ptr<HostSink> old;
    {
        std::unique_lock lock(m_sink_lock);
        old = std::exchange(m_sink, std::move(sink));
    }
}

std::shared_ptr<HostSink> EngineShared::host_sink() const
{
    std::shared_lock lock(m_sink_lock);
    return m_sink;
}

void EngineShared::set_script_thread(std::shared_ptr<ScriptThreadShared> shared, platform::ThreadId id)
{
    std::shared_ptr<ScriptThreadShared> old;
    {
        std::lock_guard lock(m_script_thread_lock);
        old = std::exchange(m_script_thread, std::move(shared));
        m_script_thread_id = id;
    }
}

std::shared_ptr<ScriptThreadShared> EngineShared::script_thread() const
{
    std::lock_guard lock(m_script_thread_lock);
    return m_script_thread;
}

bool EngineShared::is_on_script_thread() const
{
    std::lock_guard lock(m_script_thread_lock);
    // An empty slot answers false, so before the spawn has stored the thread even the script
    // thread itself gets false here.
    return m_script_thread_id && *m_script_thread_id == platform::ThreadId::current();
}

}
