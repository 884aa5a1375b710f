/*
 * Passes script engine calls on to an `EngineHandle` while one is held, and turns them into no-ops
 * once `stop` has let it go. Each method first copies the handle under the lock and then calls it
 * with the lock free, so a slow call does not block the others. The function at the end wraps a
 * sandbox start so that its handles come out as `ScriptEngine` objects.
 */
#include "widget-sandbox/host/hosted/engine_handle_engine.h"

#include "widget-sandbox/host/host_texts.h"

namespace widget_sandbox::host::hosted {

// The copy keeps the engine alive for the length of the caller's call even if `stop` runs
// meanwhile. It is null after `stop`, so callers must test it.
std::shared_ptr<EngineHandle> EngineHandleEngine::handle() const
{
    std::lock_guard lock(m_lock);
    return m_handle;
}

std::string EngineHandleEngine::evaluate(std::string_view text)
{
    auto engine = handle();
    return engine ? engine->evaluate(text) : std::string(host::texts::no_runtime);
}

void EngineHandleEngine::boot()
{
    if (auto engine = handle()) {
        (void)engine->boot();
    }
}

void EngineHandleEngine::queue_event(std::string event)
{
    if (auto engine = handle()) {
        engine->queue_event(std::move(event));
    }
}

// A gesture above 2147483647 arrives as a negative number with the same bits: 4294967295 becomes
// -1.
void EngineHandleEngine::queue_activation(std::string event, uint32_t gesture)
{
    if (auto engine = handle()) {
        // The gesture number travels as the 32-bit value the frame would carry.
        engine->queue_activation(std::move(event), static_cast<int32_t>(gesture));
    }
}

void EngineHandleEngine::queue_frame(double time)
{
    if (auto engine = handle()) {
        engine->queue_frame(time);
    }
}

void EngineHandleEngine::queue_viewport(double inner_width, double inner_height, double device_pixel_ratio)
{
    if (auto engine = handle()) {
        engine->queue_viewport(inner_width, inner_height, device_pixel_ratio);
    }
}

void EngineHandleEngine::queue_resize(std::string entries)
{
    if (auto engine = handle()) {
        engine->queue_resize(std::move(entries));
    }
}

void EngineHandleEngine::queue_theme(std::string scheme, TextMap params)
{
    if (auto engine = handle()) {
        engine->queue_theme(std::move(scheme), std::move(params));
    }
}

void EngineHandleEngine::queue_safe_area(SafeArea const& area)
{
    if (auto engine = handle()) {
        engine->queue_safe_area(area);
    }
}

void EngineHandleEngine::queue_visibility(bool visible)
{
    if (auto engine = handle()) {
        engine->queue_visibility(visible);
    }
}

void EngineHandleEngine::queue_chat_data(ChatPayload data)
{
    if (auto engine = handle()) {
        // The check comes first and its result is what gets queued, so the handle can withhold
        // data before the engine sees it. Both calls use the same copy of the handle.
        engine->queue_chat_data(engine->check_chat_data(std::move(data)));
    }
}

void EngineHandleEngine::pause(double milliseconds)
{
    if (auto engine = handle()) {
        engine->pause(milliseconds);
    }
}

void EngineHandleEngine::resume(double milliseconds)
{
    if (auto engine = handle()) {
        engine->resume(milliseconds);
    }
}

void EngineHandleEngine::charge_cpu(double milliseconds)
{
    if (auto engine = handle()) {
        engine->charge_cpu(milliseconds);
    }
}

// Only asks the engine to end. The handle stays in place until `stop`, so later calls still reach
// it.
void EngineHandleEngine::post_terminate(std::string reason)
{
    if (auto engine = handle()) {
        engine->terminate(std::move(reason));
    }
}

void EngineHandleEngine::set_host_sink(std::shared_ptr<HostSink> sink)
{
    if (auto engine = handle()) {
        engine->set_host_sink(std::move(sink));
    }
}

void EngineHandleEngine::stop()
{
    std::shared_ptr<EngineHandle> released;
    {
        std::lock_guard lock(m_lock);
        // Taken out under the lock but released after it. Joining the script thread with `m_lock`
        // held would deadlock if that thread were waiting for the lock in `handle`. A second
        // `stop` finds null and does nothing.
        released = std::move(m_handle);
        m_handle.reset();
    }
    // The last reference stops the script thread and waits for it here.
    released.reset();
}

SandboxStarter sandbox_starter_from(SandboxStart start)
{
    return [start = std::move(start)](std::string source, HostConfig config,
               std::shared_ptr<OpeningRecord const> opening, ScriptReport report,
               std::shared_ptr<service_api::PlatformServices> platform) -> base::Result<std::shared_ptr<ScriptEngine>> {
        // A failed start returns its error unchanged from here, and no wrapper is made.
        auto handle = BASE_TRY(
            start(std::move(source), std::move(config), std::move(opening), std::move(report), std::move(platform)));
        return std::shared_ptr<ScriptEngine>(std::make_shared<EngineHandleEngine>(std::move(handle)));
    };
}

}
