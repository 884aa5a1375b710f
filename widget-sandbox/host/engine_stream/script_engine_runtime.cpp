/*
 * Carries the serve loop's inputs to a script engine and brings answers back to the requests that
 * engine made. The queue calls become steps, and one lock in the shared EngineRuntimeState decides
 * whether a step is dropped, kept or run. Starting publishes the engine handle in that state,
 * replays the kept steps and then boots. In the other direction the forwarding proxy enters
 * request callbacks in the same state, and an answer or the close takes them out. Steps, callbacks
 * and handle releases run with the lock free, because they may need the state again or join the
 * script thread.
 */
#include "widget-sandbox/host/engine_stream/script_engine_runtime.h"

#include <utility>
#include <vector>

#include "base/failure_text_builder.h"
#include "widget-sandbox/host/engine_stream/engine_stream_texts.h"
#include "widget-sandbox/host/host_texts.h"
#include "widget-sandbox/host/runtime_frames/runtime_frames.h"
#include "widget-sandbox/json/json_writer.h"

namespace widget_sandbox::host {

namespace {

// Maps name to name. The switch has no default label, so a compiler can warn about an enumerator
// without a case; the return after it turns a value outside the named ones into Other.
RequestFailure request_failure(BridgeAnswer::Failure failure)
{
    switch (failure) {
    case BridgeAnswer::Failure::None:
        return RequestFailure::None;
    case BridgeAnswer::Failure::Timeout:
        return RequestFailure::Timeout;
    case BridgeAnswer::Failure::RateLimited:
        return RequestFailure::RateLimited;
    case BridgeAnswer::Failure::Failed:
        return RequestFailure::Failed;
    case BridgeAnswer::Failure::Rejected:
        return RequestFailure::Rejected;
    case BridgeAnswer::Failure::BadRequest:
        return RequestFailure::BadRequest;
    case BridgeAnswer::Failure::Other:
        return RequestFailure::Other;
    }
    return RequestFailure::Other;
}

// An answered request passes on its text and ignores the failure field; a failed one passes on the
// failure and no text. Unsupported, like a value outside the enum, ends at the last return. The
// text is moved out, so the caller must not read the answer again.
RequestResult request_result(BridgeAnswer&& answer)
{
    switch (answer.outcome) {
    case BridgeAnswer::Outcome::Answered:
        return RequestResult::make_result(std::move(answer.text), RequestFailure::None);
    case BridgeAnswer::Outcome::Failed:
        return RequestResult::make_result(std::nullopt, request_failure(answer.failure));
    case BridgeAnswer::Outcome::Unsupported:
        break;
    }
    return RequestResult::make_unsupported();
}

}

ScriptEngineRuntime::ScriptEngineRuntime(std::shared_ptr<EngineProcessLink> link,
    std::shared_ptr<OpeningRecord const> opening, std::shared_ptr<service_api::PlatformServices> platform,
    SandboxStart sandbox_start)
    : m_link(std::move(link))
    , m_opening(std::move(opening))
    , m_platform(std::move(platform))
    , m_sandbox_start(std::move(sandbox_start))
    , m_state(std::make_shared<EngineRuntimeState>())
{
}

ScriptEngineRuntime::~ScriptEngineRuntime()
{
    // Close (nothing when already closed).
    close_runtime();
    // The handle's release stops and joins the script thread. Taking it out of the
    // state also ends the cycle state -> engine -> sink -> state.
    std::shared_ptr<EngineHandle> engine;
    {
        std::lock_guard guard(m_state->lock);
        // Only the pointer moves under the lock. Releasing the handle here could deadlock: the
        // join would wait for a script thread that may itself be waiting for this lock.
        engine = std::move(m_state->engine);
    }
    engine.reset();
}

void ScriptEngineRuntime::step(EngineStep action)
{
    std::shared_ptr<EngineHandle> engine;
    {
        std::lock_guard guard(m_state->lock);
        if (m_state->closed) {
            return;
        }
        if (!m_state->engine) {
            m_state->kept.push_back(std::move(action));
            return;
        }
        // This extra reference keeps the handle alive during the action, even if the state gives
        // up its own meanwhile.
        engine = m_state->engine;
    }
    action(*engine);
}

std::shared_ptr<EngineHandle> ScriptEngineRuntime::engine()
{
    std::lock_guard guard(m_state->lock);
    return m_state->engine;
}

std::shared_ptr<ForwardingProxy> ScriptEngineRuntime::forwarding_proxy() const
{
    return std::make_shared<ForwardingProxy>(m_link, m_state);
}

void ScriptEngineRuntime::start(std::string source, HostConfig&& config)
{
    {
        std::lock_guard guard(m_state->lock);
        if (m_state->closed || m_state->started) {
            return;
        }
        // Set before the sandbox start is called, so that call can run without the lock while a
        // second start still returns above. It stays set after a failed start too.
        m_state->started = true;
    }
    // The sink captures the link and not the runtime, so it stays usable however long the script
    // side keeps it.
    ReportSink report
        = [link = m_link](json::JsonValue const& value) { return link->report(json::json_to_string(value)); };
    auto started = m_sandbox_start(std::move(source), std::move(config), m_opening, std::move(report), m_platform);
    if (started.is_error()) {
        std::vector<EngineStep> dropped;
        {
            // A failed start closes the runtime directly, as there is no handle to terminate. From
            // here steps are dropped, and the kept ones are moved out so that their captured
            // values are destroyed after the unlock.
            std::lock_guard guard(m_state->lock);
            m_state->closed = true;
            dropped = std::move(m_state->kept);
            m_state->kept.clear();
        }
        dropped.clear();
        (void)m_link->runtime_failure(base::fill_text(texts::engine_could_not_start, started.error().text()));
        return;
    }
    std::shared_ptr<EngineHandle> engine = started.release_value();
    // The sink goes in before the handle is published or any step runs, so work those steps cause
    // already has a host to call.
    engine->set_host_sink(forwarding_proxy());
    std::vector<EngineStep> kept;
    std::shared_ptr<EngineHandle> earlier;
    {
        std::lock_guard guard(m_state->lock);
        // Once the handle is published, a new step runs at once. The kept ones still come first,
        // because the queue calls share the serve loop's thread with this method and cannot arrive
        // until it returns.
        earlier = std::exchange(m_state->engine, engine);
        kept = std::move(m_state->kept);
        m_state->kept.clear();
    }
    earlier.reset();
    // Their jobs queue on the script thread ahead of the boot job.
    for (auto& action : kept) {
        action(*engine);
    }
    kept.clear();
    (void)engine->boot();
}

void ScriptEngineRuntime::queue_event(std::string event)
{
    // The captured string is const inside the lambda, so the engine receives a copy and the step
    // keeps its own.
    step([event = std::move(event)](EngineHandle& engine) { engine.queue_event(event); });
}

void ScriptEngineRuntime::queue_activation(std::string event, int32_t gesture)
{
    step([event = std::move(event), gesture](EngineHandle& engine) { engine.queue_activation(event, gesture); });
}

void ScriptEngineRuntime::queue_frame(double frame_time)
{
    step([frame_time](EngineHandle& engine) { engine.queue_frame(frame_time); });
}

void ScriptEngineRuntime::queue_viewport(double inner_width, double inner_height, double device_pixel_ratio)
{
    step([=](EngineHandle& engine) { engine.queue_viewport(inner_width, inner_height, device_pixel_ratio); });
}

void ScriptEngineRuntime::queue_resize(std::string entries)
{
    step([entries = std::move(entries)](EngineHandle& engine) { engine.queue_resize(entries); });
}

void ScriptEngineRuntime::queue_theme(std::string scheme, TextMap params)
{
    step([scheme = std::move(scheme), params = std::move(params)](
             EngineHandle& engine) { engine.queue_theme(scheme, params); });
}

void ScriptEngineRuntime::queue_safe_area(SafeArea const& area)
{
    step([area](EngineHandle& engine) { engine.queue_safe_area(area); });
}

void ScriptEngineRuntime::set_chat_data(ChatPayload&& data)
{
    // A kept payload is checked when its step runs, against the started engine's flag.
    step([data = std::move(data)](EngineHandle& engine) { engine.queue_chat_data(engine.check_chat_data(data)); });
}

void ScriptEngineRuntime::queue_visibility(bool visible)
{
    step([visible](EngineHandle& engine) { engine.queue_visibility(visible); });
}

void ScriptEngineRuntime::pause()
{
    // NOTE: The time is read when the frame arrives, so a kept pause still says when the
    // messenger paused the widget.
    step([now = steady_milliseconds()](EngineHandle& engine) { engine.pause(now); });
}

void ScriptEngineRuntime::resume()
{
    step([now = steady_milliseconds()](EngineHandle& engine) { engine.resume(now); });
}

void ScriptEngineRuntime::charge_cpu(double milliseconds)
{
    step([milliseconds](EngineHandle& engine) { engine.charge_cpu(milliseconds); });
}

void ScriptEngineRuntime::end_widget(std::string reason)
{
    step([reason = std::move(reason)](EngineHandle& engine) { engine.terminate(reason); });
}

void ScriptEngineRuntime::answer_request(int64_t number, BridgeAnswer&& answer)
{
    AnswerCallback callback;
    // The sign is checked before the cast, since -1 would turn into the key 18446744073709551615.
    if (number > 0) {
        std::lock_guard guard(m_state->lock);
        auto found = m_state->requests.find(static_cast<uint64_t>(number));
        if (found != m_state->requests.end()) {
            // Moving the callback out and erasing its entry under the lock means that either this
            // call or the close gets it, so it runs once. It is called below with the lock free,
            // so it may make a new request.
            callback = std::move(found->second);
            m_state->requests.erase(found);
        }
    }
    // A late, repeated or unknown answer is dropped.
    if (!callback) {
        return;
    }
    callback(request_result(std::move(answer)));
}

// Answers with a fixed text until a start has succeeded. The local reference keeps the handle
// alive while it evaluates, even if another thread destroys the runtime. A close alone leaves the
// handle in place, so a probe still reaches it then.
std::string ScriptEngineRuntime::probe(std::string_view text)
{
    auto running = engine();
    if (!running) {
        return std::string(texts::no_runtime);
    }
    return running->evaluate(text);
}

void ScriptEngineRuntime::close() { close_runtime(); }

// Takes kept steps, pending requests and an engine reference in one locked section, so no later
// call sees a half-closed state. Pending callbacks are answered before the engine is told to
// terminate. Repeated calls return early, which lets the destructor call this after an explicit
// close or a failed start.
void ScriptEngineRuntime::close_runtime()
{
    std::vector<EngineStep> kept;
    std::map<uint64_t, AnswerCallback> requests;
    std::shared_ptr<EngineHandle> engine;
    {
        std::lock_guard guard(m_state->lock);
        if (m_state->closed) {
            return;
        }
        m_state->closed = true;
        kept = std::move(m_state->kept);
        m_state->kept.clear();
        requests = std::move(m_state->requests);
        m_state->requests.clear();
        engine = m_state->engine;
    }
    kept.clear();
    // In request-number order.
    for (auto& [number, callback] : requests) {
        callback(RequestResult::make_unsupported());
    }
    // The handle stays in the state; the release stops the thread.
    if (engine) {
        engine->terminate(std::string(texts::terminated_reason));
    }
}

double ScriptEngineRuntime::steady_milliseconds() const
{
    // Turns seconds into milliseconds, so 12.5 becomes 12500. Without platform services the time
    // is 0.
    return m_platform ? m_platform->steady_seconds() * 1000.0 : 0;
}

EngineRuntimeFactory script_engine_runtime_factory(SandboxStart sandbox_start)
{
    return [sandbox_start = std::move(sandbox_start)](std::shared_ptr<EngineProcessLink> link,
               std::shared_ptr<OpeningRecord const> opening,
               std::shared_ptr<service_api::PlatformServices> platform) -> std::shared_ptr<EngineRuntime> {
        // The start function is copied and not moved, so the factory can build any number of
        // runtimes.
        return std::make_shared<ScriptEngineRuntime>(
            std::move(link), std::move(opening), std::move(platform), sandbox_start);
    };
}

SandboxStart engineless_sandbox_start()
{
    // Ignores its arguments and starts no thread. The error sends the runtime's start down its
    // failure path, which closes the runtime and reports this text to the messenger.
    return [](std::string, HostConfig, std::shared_ptr<OpeningRecord const>, ReportSink,
               std::shared_ptr<service_api::PlatformServices>) -> base::Result<std::shared_ptr<EngineHandle>> {
        return base::Error(texts::runtime_not_built_in);
    };
}

}
