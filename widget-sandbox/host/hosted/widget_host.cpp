/*
 * Builds a running host from its inputs and takes it down again. The start makes the host thread
 * and the shared record, boots the validator on its own thread, makes the renderer and the engine,
 * and then wires them together through the record. Callbacks that reach back to the record hold it
 * weakly, while the record holds the engine and the validator. State owned by the host thread is
 * touched there, by a job or directly when the caller already is that thread. Teardown stops the
 * engine before the host thread, and lets the renderer and the record go last.
 */
#include "widget-sandbox/host/hosted/widget_host.h"

#include "widget-sandbox/host/host_texts.h"
#include "widget-sandbox/host/hosted/host_messages.h"
#include "widget-sandbox/host/hosted/hosted_texts.h"
#include "widget-sandbox/json/json_writer.h"

namespace widget_sandbox::host::hosted {

HostHandle::~HostHandle()
{
    if (m_served->mark_dead()) {
        m_served->complete_query(texts::query_dead);
        if (auto engine = m_served->engine()) {
            engine->post_terminate(std::string(texts::terminated));
        }
        auto close_renderer = [](HostThreadState& state) {
            if (state.renderer) {
                state.renderer->close();
            }
            return true;
        };
        // Waiting on the host thread for a job queued to that same thread would block for good, so
        // there the renderer is closed directly.
        if (m_served->is_host_thread()) {
            if (auto* state = HostThreadState::current()) {
                close_renderer(*state);
            }
        } else {
            (void)jobs::JobThread::call(*m_served->host_queue(), close_renderer);
        }
    }
    // Stands outside the block above, so the engine is stopped even when mark_dead answered false.
    if (auto engine = m_served->engine()) {
        engine->stop();
    }
    // The host thread ends (joined unless this is it) before the renderer and the record
    // are let go.
    m_host_thread.release();
    m_renderer.reset();
    m_served.reset();
}

void HostHandle::barrier()
{
    // A blocking call from the host thread would wait for a job that cannot run until this method
    // returns.
    if (m_served->is_host_thread()) {
        return;
    }
    (void)jobs::JobThread::call(*m_served->host_queue(), [](HostThreadState&) { return true; });
}

base::Result<std::shared_ptr<HostHandle>> start_widget_host(
    HostStartInputs const& inputs, std::string source, HostConfig config, ThemeSetup setup)
{
    auto const& link = inputs.link;
    HostNotices notices;
    // The capture copies the shared pointer although `link` is a reference, so the notices keep
    // the link alive after `inputs` is gone.
    notices.diagnostic = [link](std::string_view kind, std::string_view text) { (void)link->diagnostic(kind, text); };
    notices.renderer_ready = [link] { (void)link->renderer_ready(); };
    notices.viewport_answered = [link] { (void)link->viewport_answered(); };
    notices.node_count = [link](int32_t count) { (void)link->node_count(count); };
    Theme theme = normalize_theme(std::move(setup.theme));
    // Taken from the normalized theme, so the host thread, the validator and the renderer are
    // given the same scheme.
    std::string const scheme = theme.color_scheme;
    // The host thread builds its state on itself, after its ready signal.
    auto host_thread = BASE_TRY(jobs::JobThread::start<HostThreadState>(std::string(texts::host_thread_name),
        [data = HostStartData { theme, scheme, config }](std::shared_ptr<HostThreadShared> const&) mutable {
            return std::make_unique<HostThreadState>(std::move(data));
        }));
    auto served = std::make_shared<HostedRuntimeState>(
        inputs.platform, host_thread.shared(), std::move(notices), inputs.platform->steady_seconds());
    // The record is later given the engine and the validator, whose callbacks lead back to it.
    // Strong references there would form a cycle that keeps the host alive for good.
    std::weak_ptr<HostedRuntimeState> const weak = served;
    auto validator_thread
        = BASE_TRY(jobs::JobThread::start<ValidatorThreadState>(std::string(texts::validator_thread_name),
            [](std::shared_ptr<jobs::JobThreadShared<ValidatorThreadState>> const&) {
                return std::make_unique<ValidatorThreadState>();
            }));
    auto fatal = std::make_shared<FatalSlot>();
    DiagnosticRelay relay = [weak](std::string_view kind, std::string_view text) {
        HostedRuntimeState::relay_diagnostic(weak, kind, text);
    };
    // The context is booted by a job of its own, so it is created on the thread that will use it
    // and the boot's failure text can come back to this caller.
    auto booted = jobs::JobThread::call(*validator_thread.shared(),
        [booter = inputs.validator, scheme, platform = inputs.platform, fatal, opening = inputs.opening,
            relay = std::move(relay)](ValidatorThreadState& state) mutable -> std::optional<std::string> {
            if (!booter) {
                return std::string(texts::validator_stopped);
            }
            auto context = booter(scheme, platform, fatal, opening, std::move(relay));
            if (context.is_error()) {
                return context.error().text();
            }
            state.context = context.release_value();
            return std::nullopt;
        });
    // The answer has two layers. An empty outer value means that the job gave no answer; a filled
    // outer with an empty inner value means that the context is in place.
    if (!booted) {
        return base::Error(std::string(texts::validator_stopped));
    }
    // Both layers are filled: a booter that fails with "bundle-mismatch" makes exactly that text
    // the error of the start.
    if (*booted) {
        return base::Error(std::move(**booted));
    }
    auto validator = std::make_shared<ValidatorHandle>(std::move(validator_thread), fatal);
    std::shared_ptr<RendererHandle> renderer;
    if (inputs.renderer_factory && *inputs.renderer_factory) {
        renderer = BASE_TRY((*inputs.renderer_factory)(inputs.opening, scheme, config.inner_width, inputs.hosted));
    }
    if (!inputs.sandbox) {
        return base::Error(std::string(host::texts::runtime_not_built_in));
    }
    ScriptReport report = [link](json::JsonValue const& value) { return link->report(json::json_to_string(value)); };
    auto engine = BASE_TRY(inputs.sandbox(source, config, inputs.opening, std::move(report), inputs.platform));
    served->set_started_at(inputs.platform->steady_seconds());
    // A missing factory and a factory that answered null both end here. The engine exists by now,
    // so it is stopped before the error is returned.
    if (!renderer) {
        engine->stop();
        return base::Error(std::string(texts::renderer_factory_returned_nothing));
    }
    renderer->charge_memory_to(engine->memory_account());
    // The compat policy needs no call; every other policy value is passed to the validator as
    // "strict".
    if (config.policy != texts::compat_policy) {
        (void)validator->call(texts::v_set_policy, { "strict" });
    }
    validator->set_charge_hook([weak](double amount) { HostedRuntimeState::charge_validator_time(weak, amount); });
    engine->set_host_sink(std::make_shared<ServedSink>(weak, inputs.ended, inputs.forwarding, link));
    served->set_engine(engine);
    served->set_validator(validator);
    // The renderer's state belongs to the host thread, so it is installed there.
    (void)jobs::JobThread::post(*host_thread.shared(),

        [served, renderer](HostThreadState& state) { served->install_renderer(state, renderer); });
    // Attached after the install job was posted, so a host job posted from one of these callbacks
    // queues behind the install.
    renderer->attach(RendererCallbacks {
        [weak](std::string text) { HostedRuntimeState::on_renderer_message(weak, std::move(text)); },
        [weak](std::string kind, std::string text) {
            HostedRuntimeState::on_engine_message(weak, std::move(kind), std::move(text));
        },
    });
    served->set_stop_text(setup.stopped_label);
    if (setup.validated_ops) {
        served->set_ops_tap([link](std::string_view text) { (void)link->validated_ops_copy(text); });
    }
    served->set_clock([hosted = inputs.hosted] { return hosted->clock(); });
    // The host thread reports its own id. Since this call waits behind the install job posted
    // above, the renderer is installed once an id has come back.
    auto identity
        = jobs::JobThread::call(*host_thread.shared(), [](HostThreadState&) { return platform::ThreadId::current(); });
    // Without an id the hosted link gets no wake callback, but the start still succeeds.
    if (identity) {
        inputs.hosted->set_host_thread(*identity, [weak] {
            if (auto host = weak.lock()) {
                host->wake_queries();
            }
        });
    }
    return std::make_shared<HostHandle>(std::move(served), std::move(host_thread), std::move(renderer));
}

}
