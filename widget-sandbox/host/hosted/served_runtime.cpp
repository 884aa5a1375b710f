/*
 * Runs one widget for a hosting stream: it builds the widget's host once and passes the
 * messenger's inputs on to it. An input goes through `defer_or_run`, which drops it, stores it or
 * runs it on the host, depending on the state behind one lock. `start` builds the host with that
 * lock free, then publishes it and replays what was stored. Request answers and probes take paths
 * of their own. `close` refuses further input but keeps the host, which the destructor releases.
 */
#include "widget-sandbox/host/hosted/served_runtime.h"

#include <mutex>
#include <vector>

#include "base/failure_text_builder.h"
#include "widget-sandbox/host/host_texts.h"
#include "widget-sandbox/host/hosted/hosted_link.h"
#include "widget-sandbox/host/hosted/hosted_texts.h"
#include "widget-sandbox/host/hosted/served_sink.h"
#include "widget-sandbox/host/hosted/widget_host.h"
#include "widget-sandbox/jobs/unique_function.h"

namespace widget_sandbox::host::hosted {

namespace host_texts = widget_sandbox::host::texts;

namespace {

using DeferredInput = jobs::UniqueFunction<void(HostHandle&)>;

// The start state: one lock over the deferred inputs, the host and the flags.
struct RuntimeStartState {
    std::mutex lock;
    // Guarded by lock.
    std::vector<DeferredInput> pending;
    // Null until a start succeeds, and null again once the destructor has taken it out.
    std::shared_ptr<HostHandle> host;
    // Set by the first start and kept when that start fails, so a runtime gets one attempt.
    bool started { false };
    bool closed { false };
};

class ServedWidgetRuntime final : public WidgetRuntime {
public:
    // Members are initialised in declaration order, and the later ones are built from `m_link`,
    // `m_opening` and `m_components`, because the parameters have been moved from by then.
    ServedWidgetRuntime(std::shared_ptr<EngineProcessLink> link, std::shared_ptr<OpeningRecord const> opening,
        std::shared_ptr<HostedComponents const> components)
        : m_link(std::move(link))
        , m_opening(std::move(opening))
        , m_components(std::move(components))
        , m_engine_runtime(m_components->engine_runtime
                  ? m_components->engine_runtime(m_link, m_opening, m_components->platform)
                  : nullptr)
        , m_hosted(std::make_shared<HostedLink>(m_link, m_components->platform))
    {
    }
    ~ServedWidgetRuntime() override;

    void start(std::string source, HostConfig&& config, ThemeSetup&& setup) override;
    void update_theme(Theme&& theme) override;
    void set_safe_area(SafeArea const& area) override;
    void set_chat_data(ChatPayload&& data) override;
    void set_visible(bool visible) override;
    void end_widget(std::string reason) override;
    void answer_request(int64_t number, BridgeAnswer&& answer) override;
    std::string probe(std::string_view text) override;
    void deliver_text(std::string text) override;
    void close() override;

private:
    // `Yes` refuses the input once the engine has ended; platform texts use `No` and still pass
    // then.
    enum class EndedStops { Yes, No };
    // The deferral rule: dropped once closed (or ended, when `ended_stops`), kept while
    // there is no host, else run at once.
    template<typename F> void defer_or_run(EndedStops ended_stops, F action);

    std::shared_ptr<EngineProcessLink> const m_link;
    std::shared_ptr<OpeningRecord const> const m_opening;
    std::shared_ptr<HostedComponents const> const m_components;
    std::shared_ptr<EngineRuntime> const m_engine_runtime;
    RuntimeStartState m_state;
    // Handed to the host with the start inputs; the deferral rule and `probe` read it here.
    std::shared_ptr<EndedFlag> const m_ended = std::make_shared<EndedFlag>();
    std::shared_ptr<HostedLink> const m_hosted;
};

template<typename F> void ServedWidgetRuntime::defer_or_run(EndedStops ended_stops, F action)
{
    std::shared_ptr<HostHandle> host;
    {
        std::lock_guard lock(m_state.lock);
        if (m_state.closed || (ended_stops == EndedStops::Yes && m_ended->is_set())) {
            return;
        }
        if (!m_state.host) {
            m_state.pending.emplace_back(std::move(action));
            return;
        }
        host = m_state.host;
    }
    // Runs with the lock released, so an action may take its time or call back into the runtime
    // without a deadlock. The local reference keeps the host alive meanwhile.
    action(*host);
}

void ServedWidgetRuntime::start(std::string source, HostConfig&& config, ThemeSetup&& setup)
{
    {
        std::lock_guard lock(m_state.lock);
        if (m_state.closed || m_state.started) {
            return;
        }
        // Claimed under the lock, so of two concurrent starts one goes on. The build then runs
        // unlocked: inputs arriving meanwhile find no host and are stored, and `close` can get in.
        m_state.started = true;
    }
    std::shared_ptr<HostSink> forwarding;
    if (m_components->forwarding) {
        forwarding = m_components->forwarding(m_link, m_engine_runtime);
    }
    HostStartInputs const inputs { m_link, m_opening, m_components->platform, m_hosted, m_components->renderer,
        m_components->sandbox, m_components->validator, std::move(forwarding), m_ended };
    auto started = start_widget_host(inputs, std::move(source), std::move(config), std::move(setup));
    if (started.is_error()) {
        std::vector<DeferredInput> dropped;
        {
            std::lock_guard lock(m_state.lock);
            // A failed start leaves the runtime closed, so later inputs are dropped and not stored
            // for a host that will not come. The stored ones are moved out so that their captured
            // data is destroyed after the lock is released.
            m_state.closed = true;
            dropped = std::move(m_state.pending);
            m_state.pending.clear();
        }
        dropped.clear();
        m_hosted->close();
        if (m_engine_runtime) {
            m_engine_runtime->close();
        }
        (void)m_link->runtime_failure(base::fill_text(host_texts::widget_could_not_be_built, started.error().text()));
        return;
    }
    auto host = started.release_value();
    std::vector<DeferredInput> deferred;
    bool closed = false;
    std::shared_ptr<HostHandle> previous;
    {
        std::lock_guard lock(m_state.lock);
        // The host is published and the stored inputs are taken in one locked step, so no input
        // can be stored after the list was emptied.
        previous = std::exchange(m_state.host, host);
        deferred = std::move(m_state.pending);
        m_state.pending.clear();
        closed = m_state.closed;
    }
    previous.reset();
    // A `close` during the build found no host to stop. The host stays stored until the destructor
    // releases it, and gets neither the stored inputs nor the initial state.
    if (closed) {
        deferred.clear();
        return;
    }
    for (auto& action : deferred) {
        action(*host);
        action = {};
    }
    // Posted after the replay, so a stored safe area is handed to the host thread ahead of the
    // initial state.
    host->on_host_thread(
        [served = host->served().get()](HostThreadState& state) { served->push_initial_state(state); });
}

void ServedWidgetRuntime::update_theme(Theme&& theme)
{
    defer_or_run(EndedStops::Yes,
        [theme = std::move(theme)](HostHandle& host) mutable { host.served()->update_theme(std::move(theme)); });
}

void ServedWidgetRuntime::set_safe_area(SafeArea const& area)
{
    defer_or_run(EndedStops::Yes, [area](HostHandle& host) {
        host.on_host_thread(
            [served = host.served().get(), area](HostThreadState& state) { served->apply_safe_area(state, area); });
    });
}

void ServedWidgetRuntime::set_chat_data(ChatPayload&& data)
{
    defer_or_run(EndedStops::Yes, [data = std::move(data)](HostHandle& host) mutable {
        if (auto engine = host.served()->engine()) {
            engine->queue_chat_data(std::move(data));
        }
    });
}

void ServedWidgetRuntime::set_visible(bool visible)
{
    defer_or_run(EndedStops::Yes, [visible](HostHandle& host) {
        if (auto engine = host.served()->engine()) {
            engine->queue_visibility(visible);
        }
    });
}

void ServedWidgetRuntime::end_widget(std::string reason)
{
    defer_or_run(EndedStops::Yes, [reason = std::move(reason)](HostHandle& host) mutable {
        if (auto engine = host.served()->engine()) {
            engine->post_terminate(std::move(reason));
        }
    });
}

void ServedWidgetRuntime::deliver_text(std::string text)
{
    defer_or_run(EndedStops::No, [hosted = m_hosted, text = std::move(text)](HostHandle& host) mutable {
        host.on_host_thread([hosted, text = std::move(text)](HostThreadState&) mutable {
            // Looked up when the job runs, not when it is posted, so a text whose target is gone
            // by then is dropped.
            if (auto target = hosted->input_target()) {
                target(std::move(text));
            }
        });
    });
}

void ServedWidgetRuntime::answer_request(int64_t number, BridgeAnswer&& answer)
{
    // Skips the deferral rule: the request table exists from construction on, so an answer needs
    // no host. Without a table the answer is dropped.
    if (m_engine_runtime) {
        m_engine_runtime->answer_request(number, std::move(answer));
    }
}

std::string ServedWidgetRuntime::probe(std::string_view text)
{
    std::shared_ptr<HostHandle> host;
    {
        std::lock_guard lock(m_state.lock);
        // A probe is not deferred as an input is: before the host exists it answers "ERROR no
        // runtime" at once.
        if (m_state.closed || m_ended->is_set() || !m_state.host) {
            return std::string(host_texts::no_runtime);
        }
        host = m_state.host;
    }
    // This barrier waits for host-thread work posted before the probe, the second one for work
    // that the evaluation caused there.
    host->barrier();
    std::string answer(host_texts::no_runtime);
    if (auto engine = host->served()->engine()) {
        answer = engine->evaluate(text);
    }
    host->barrier();
    return answer;
}

void ServedWidgetRuntime::close()
{
    std::vector<DeferredInput> dropped;
    std::shared_ptr<HostHandle> host;
    {
        std::lock_guard lock(m_state.lock);
        // A second close, such as the destructor's, ends here. So does a close after a failed
        // start, which has already done this cleanup itself.
        if (m_state.closed) {
            return;
        }
        m_state.closed = true;
        dropped = std::move(m_state.pending);
        m_state.pending.clear();
        host = m_state.host;
    }
    dropped.clear();
    m_hosted->close();
    if (m_engine_runtime) {
        m_engine_runtime->close();
    }
    if (host) {
        if (auto engine = host->served()->engine()) {
            engine->post_terminate(std::string(texts::terminated));
        }
    }
}

ServedWidgetRuntime::~ServedWidgetRuntime()
{
    close();
    std::shared_ptr<HostHandle> host;
    {
        std::lock_guard lock(m_state.lock);
        host = std::exchange(m_state.host, nullptr);
    }
    // The observer is dropped only once no call of it is in flight.
    auto observer = m_hosted->release_host_thread();
    observer = {};
    // The last reference tears the host down.
    host.reset();
    // NOTE: The renderer side's input target may hold this link; dropping it here breaks
    // that cycle.
    m_hosted->set_input_target({});
}

}

RuntimeFactory widget_runtime_factory(HostedComponents components)
{
    // One constant set of components, shared by the factory and its runtimes; a runtime holds its
    // own reference and may outlive the factory.
    auto shared = std::make_shared<HostedComponents const>(std::move(components));
    return [shared](std::shared_ptr<EngineProcessLink> link,
               std::shared_ptr<OpeningRecord const> opening) -> std::shared_ptr<WidgetRuntime> {
        return std::make_shared<ServedWidgetRuntime>(std::move(link), std::move(opening), shared);
    };
}

}
