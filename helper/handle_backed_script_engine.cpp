/*
 * Passes script engine calls on to a shared engine handle until `stop` lets that handle go. An
 * operation first takes its own reference through `handle()`, which holds the lock just for the
 * copy, and then calls the engine with the lock free. After `stop` the queueing and control calls
 * do nothing, while `evaluate` and `memory_account` answer with a fixed text and an empty account.
 * The starter at the end wraps a freshly started handle in such an engine.
 */
#include "helper/handle_backed_script_engine.h"

#include "widget-sandbox/host/host_texts.h"

namespace helper {

// The returned copy keeps the engine alive through the caller's call even if `stop` runs
// meanwhile; the engine then goes when that copy does.
std::shared_ptr<host::EngineHandle> HandleBackedScriptEngine::handle() const
{
    std::lock_guard lock(m_lock);
    return m_handle;
}

std::string HandleBackedScriptEngine::evaluate(std::string_view text)
{
    auto engine = handle();
    // A stopped engine answers with an error text, "ERROR no runtime", so the caller gets a reply
    // in either case.
    return engine ? engine->evaluate(text) : std::string(host::texts::no_runtime);
}

void HandleBackedScriptEngine::boot()
{
    if (auto engine = handle()) {
        (void)engine->boot();
    }
}

void HandleBackedScriptEngine::queue_event(std::string event)
{
    if (auto engine = handle()) {
        engine->queue_event(std::move(event));
    }
}

// The bits stay the same and just the sign reading changes: gesture 3000000000 arrives as
// -1294967296.
void HandleBackedScriptEngine::queue_activation(std::string event, uint32_t gesture)
{
    if (auto engine = handle()) {
        // The gesture number travels as the 32-bit value the frame would carry.
        engine->queue_activation(std::move(event), static_cast<int32_t>(gesture));
    }
}

void HandleBackedScriptEngine::queue_frame(double time)
{
    if (auto engine = handle()) {
        engine->queue_frame(time);
    }
}

void HandleBackedScriptEngine::queue_viewport(double inner_width, double inner_height, double device_pixel_ratio)
{
    if (auto engine = handle()) {
        engine->queue_viewport(inner_width, inner_height, device_pixel_ratio);
    }
}

void HandleBackedScriptEngine::queue_resize(std::string entries)
{
    if (auto engine = handle()) {
        engine->queue_resize(std::move(entries));
    }
}

void HandleBackedScriptEngine::queue_theme(std::string scheme, host::TextMap params)
{
    if (auto engine = handle()) {
        engine->queue_theme(std::move(scheme), std::move(params));
    }
}

void HandleBackedScriptEngine::queue_safe_area(host::SafeArea const& area)
{
    if (auto engine = handle()) {
        engine->queue_safe_area(area);
    }
}

void HandleBackedScriptEngine::queue_visibility(bool visible)
{
    if (auto engine = handle()) {
        engine->queue_visibility(visible);
    }
}

void HandleBackedScriptEngine::queue_chat_data(host::ChatPayload data)
{
    if (auto engine = handle()) {
        // The payload is checked first and the checked version is what gets queued. Both calls use
        // the one local reference, so a `stop` between them cannot split the pair.
        engine->queue_chat_data(engine->check_chat_data(std::move(data)));
    }
}

void HandleBackedScriptEngine::pause(double milliseconds)
{
    if (auto engine = handle()) {
        engine->pause(milliseconds);
    }
}

void HandleBackedScriptEngine::resume(double milliseconds)
{
    if (auto engine = handle()) {
        engine->resume(milliseconds);
    }
}

void HandleBackedScriptEngine::charge_cpu(double milliseconds)
{
    if (auto engine = handle()) {
        engine->charge_cpu(milliseconds);
    }
}

// Leaves the reference in place, so later calls still reach the handle; `stop` is what cuts them
// off.
void HandleBackedScriptEngine::post_terminate(std::string reason)
{
    if (auto engine = handle()) {
        engine->terminate(std::move(reason));
    }
}

void HandleBackedScriptEngine::set_host_sink(std::shared_ptr<host::HostSink> sink)
{
    if (auto engine = handle()) {
        engine->set_host_sink(std::move(sink));
    }
}

// Moves the reference out under the lock and releases it after the lock is free. Releasing inside
// would make any thread that enters `handle()` wait for the whole join, and would deadlock if the
// script thread were that thread. A second call finds null and does nothing.
void HandleBackedScriptEngine::stop()
{
    std::shared_ptr<host::EngineHandle> released;
    {
        std::lock_guard lock(m_lock);
        released = std::move(m_handle);
        m_handle.reset();
    }
    // The last reference stops the script thread and waits for it here.
    released.reset();
}

base::MemoryAccount HandleBackedScriptEngine::memory_account() const
{
    auto const engine = handle();
    return engine ? engine->memory_account() : base::MemoryAccount {};
}

host::hosted::SandboxStarter sandbox_starter_from(host::SandboxStart start)
{
    // The closure owns the start function and calls it without using it up, so one starter can
    // serve many widgets.
    return [start = std::move(start)](std::string source, host::HostConfig config,
               std::shared_ptr<host::OpeningRecord const> opening, host::hosted::ScriptReport report,
               std::shared_ptr<widget_sandbox::service_api::PlatformServices> platform)
               -> base::Result<std::shared_ptr<host::hosted::ScriptEngine>> {
        auto handle = BASE_TRY(
            start(std::move(source), std::move(config), std::move(opening), std::move(report), std::move(platform)));
        // The handle is moved along, so no extra reference is left here to keep the engine alive
        // past `stop`.
        return std::shared_ptr<host::hosted::ScriptEngine>(
            std::make_shared<HandleBackedScriptEngine>(std::move(handle)));
    };
}

}
