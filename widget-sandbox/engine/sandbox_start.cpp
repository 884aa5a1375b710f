/*
 * Starts a widget's script engine on its own job thread and gives the host a handle that turns
 * calls into jobs for that thread. The two public factories differ only in where the bundle texts
 * come from: a fixed set handed in, or the connection's opening record through a small cache. Both
 * end in one start function, which claims a meter slot, spawns the thread, builds the engine
 * inside the thread's setup callback and wraps the result in the handle. After that the engine is
 * reached through posted jobs, while the sink and the config are used directly on the caller's
 * thread through the shared state.
 */
#include "widget-sandbox/engine/sandbox_start.h"

#include <cmath>
#include <mutex>

#include "ozmin-safe/ozmin_meter/meter.h"
#include "widget-sandbox/engine/boot_config.h"
#include "widget-sandbox/engine/engine_texts.h"
#include "widget-sandbox/host/runtime_entry.h"
#include "widget-sandbox/json/json_writer.h"
#include "widget-sandbox/sdk_policy/sdk_policy.h"

namespace widget_sandbox::engine {

namespace {

using host::WidgetEngine;

// The host runtime's side of a widget engine: posts each operation as a job to the
// "widget.sandbox" thread. Thread-safe.
class SandboxEngineHandle final : public host::EngineHandle {
public:
    SandboxEngineHandle(host::SpawnedSandbox<WidgetEngine> spawned, DebugEvaluation debug,
        std::shared_ptr<ozmin::meter::MeterSlot> slot)
        : m_shared(std::move(spawned.shared))
        , m_thread(std::move(spawned.handle))
        , m_debug(debug)
        , m_slot(std::move(slot))
    {
    }
    // The account holds the slot, so that memory charged to it is given back to the same
    // slot even after the engine ended.
    base::MemoryAccount memory_account() const override
    {
        // The returned function owns its own reference to the slot and none to this handle, so it
        // may be kept and called after the handle is gone. The scope object lasts until work()
        // returns, so the whole of the work falls inside it.
        return [slot = m_slot](std::function<void()> const& work) {
            ozmin::meter::CurrentSlotScope scope(slot->number());
            work();
        };
    }
    // The thread handle's release stops the thread after the jobs posted before and joins it
    // (not on itself).
    ~SandboxEngineHandle() override = default;

    void set_host_sink(std::shared_ptr<host::HostSink> sink) override { m_shared->set_host_sink(std::move(sink)); }
    bool boot() override
    {
        // The result tells only about the posting. Boot itself runs later on the script thread, so
        // a bundle that fails to load does not show here.
        return jobs::JobThread::post(*m_thread.shared(), [](WidgetEngine& widget) { widget.engine().boot(); });
    }
    void queue_event(std::string event) override
    {
        // A preview takes no input.
        if (!m_shared->config().context.preview) {
            deliver("event", std::move(event));
        }
    }
    void queue_activation(std::string event, int32_t gesture) override
    {
        if (!m_shared->config().context.preview) {
            // The gesture number travels inside the event name: gesture 7 is delivered as
            // "activation:7", with the event text as payload.
            deliver("activation:" + std::to_string(gesture), std::move(event));
        }
    }
    void queue_frame(double frame_time) override
    {
        // Rounds the time down to a step of 0.1 before the script sees it: 16.67 / 0.1 is about
        // 166.7, the floor is 166, and about 16.6 is sent.
        deliver("frame", json::json_number_to_text(0.1 * std::floor(frame_time / 0.1)));
    }
// NOTE: GCC 12 at -O1 under the sanitizers takes the moved JSON values built here for maybe
// uninitialized, a false positive of its inlining.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    void queue_viewport(double inner_width, double inner_height, double device_pixel_ratio) override
    {
        json::JsonValue object = json::JsonValue::object();
        object.set_f64("innerWidth", inner_width);
        object.set_f64("innerHeight", inner_height);
        object.set_f64("dpr", device_pixel_ratio);
        deliver("viewport", json::json_to_string(object));
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    void queue_resize(std::string entries) override { deliver("resize", std::move(entries)); }
    void queue_theme(std::string scheme, host::TextMap params) override
    {
        json::JsonValue object = json::JsonValue::object();
        object.set_str("theme", scheme);
        // The parameters pass the SDK policy's check before they become JSON; the scheme is
        // written as given.
        object.set("themeParams", sdk_policy::theme_params_to_json(sdk_policy::sdk_check_theme_params(params)));
        deliver("theme", json::json_to_string(object));
    }
    void queue_safe_area(host::SafeArea const& area) override
    {
        // The area is captured by value, because the caller's reference may be gone by the time
        // the job runs.
        post([area](WidgetEngine& widget) { widget.engine().set_safe_area(area); });
    }
    // The engine checks and reports the data when its job runs.
    host::ChatPayload check_chat_data(host::ChatPayload data) override { return data; }
    void queue_chat_data(host::ChatPayload data) override
    {
        post([data = std::move(data)](WidgetEngine& widget) { widget.engine().apply_bot_data(data); });
    }
    void queue_visibility(bool visible) override
    {
        post([visible](WidgetEngine& widget) { widget.engine().visibility_changed(visible); });
    }
    void pause(double now_ms) override
    {
        // The time comes from the caller, so a wait in the job queue does not shift the moment
        // that the engine is told.
        post([now_ms](WidgetEngine& widget) { widget.engine().finger_down(now_ms); });
    }
    void resume(double now_ms) override
    {
        post([now_ms](WidgetEngine& widget) { widget.engine().finger_lifted(now_ms); });
    }
    void charge_cpu(double milliseconds) override
    {
        // Zero and negative amounts post no job, and neither does NaN, for which the comparison is
        // false.
        if (milliseconds > 0) {
            post([milliseconds](WidgetEngine& widget) { widget.engine().charge_host_cpu(milliseconds); });
        }
    }
    void terminate(std::string reason) override
    {
        post([reason = std::move(reason)](WidgetEngine& widget) { widget.engine().terminate_now(reason); });
    }
    std::string evaluate(std::string_view text) override
    {
        // Either permission is enough: the debug mode chosen at the start, or the probe flag in
        // this widget's config. A refusal gives the same text as a call that brings no answer.
        if (m_debug != DebugEvaluation::On && !m_shared->config().debug_probe) {
            return std::string(texts::no_runtime);
        }
        // Unlike the queued operations, this one needs a result back from the script thread. The
        // text is copied into the job, since a string_view does not own its characters.
        auto answer = jobs::JobThread::call(*m_thread.shared(),
            [text = std::string(text)](WidgetEngine& widget) { return widget.engine().debug_evaluate(text); });
        return answer.value_or(std::string(texts::no_runtime));
    }

private:
    // Drops the result of the posting, so the queue_ methods and the others built on this cannot
    // tell their caller whether the job was accepted. boot() posts by itself because it does
    // report that.
    template<typename F> void post(F job) { (void)jobs::JobThread::post(*m_thread.shared(), std::move(job)); }
    void deliver(std::string name, std::string payload)
    {
        // The lambda is mutable so that both strings can be moved on into the engine; the job is
        // therefore good for a single run.
        post([name = std::move(name), payload = std::move(payload)](
                 WidgetEngine& widget) mutable { widget.engine().deliver_event(std::move(name), std::move(payload)); });
    }

    std::shared_ptr<host::EngineShared> const m_shared;
    // Declared after m_shared, and members are destroyed in reverse order, so the thread is
    // released while the handle still holds the shared state.
    jobs::JobThreadHandle<WidgetEngine> m_thread;
    DebugEvaluation const m_debug;
    std::shared_ptr<ozmin::meter::MeterSlot> const m_slot;
};

// The bundle texts of the openings seen last, so that the widgets of one connection share
// one copy. Thread-safe.
class OpeningBundles {
public:
    // Keeps one entry and compares records by identity, not content. Two widgets started with the
    // same record get the same pointer; a different record replaces the entry, and going back to
    // the first builds its texts anew. The opening must not be null, because it is dereferenced on
    // a miss.
    std::shared_ptr<BundleTexts const> of(std::shared_ptr<host::OpeningRecord const> const& opening)
    {
        std::lock_guard lock(m_lock);
        if (m_opening.lock() != opening || !m_bundles) {
            m_opening = opening;
            m_bundles = std::make_shared<BundleTexts const>(opening_bundle_texts(*opening));
        }
        return m_bundles;
    }

private:
    std::mutex m_lock;
    // Weak, so that the cache does not prolong the record's life. Once the record is gone, lock()
    // gives null, which matches no live opening, even one later placed at the same address.
    std::weak_ptr<host::OpeningRecord const> m_opening; // Guarded by m_lock.
    std::shared_ptr<BundleTexts const> m_bundles; // Guarded by m_lock.
};

// `intl`: the host's intl service, the runtime's report sink.
base::Result<std::shared_ptr<host::EngineHandle>> start_sandbox(std::shared_ptr<BundleTexts const> bundles,
    DebugEvaluation debug, std::string source, host::HostConfig config, IntlService intl,
    std::shared_ptr<service_api::PlatformServices> platform)
{
    // The widget's meter slot, claimed before the thread starts so that the renderer can
    // charge the widget's canvases to it from the first frame.
    auto slot = ozmin::meter::MeterSlot::claim();
    // If the spawn fails, its error is returned from here and no handle is made. The callback
    // takes its own copy of the slot, leaving this one for the handle.
    auto spawned = BASE_TRY(host::spawn_sandbox<WidgetEngine>(std::move(config), std::move(platform),
        [bundles, html = std::move(source), intl = std::move(intl), slot](
            std::shared_ptr<host::EngineShared> const& shared,
            std::shared_ptr<jobs::JobThreadShared<WidgetEngine>> const& thread, platform::ThreadId) mutable {
            // The thread owns the engine as its context and the engine holds the timer setter. A
            // strong reference here would close a ring that keeps both alive.
            std::weak_ptr<jobs::JobThreadShared<WidgetEngine>> weak_thread = thread;
            EngineTimerSetter set_timer = [weak_thread](double delay, std::function<void()> work) {
                auto target = weak_thread.lock();
                if (!target) {
                    // With the thread gone, the caller still gets a handle, already cancelled, and
                    // the work is discarded without running.
                    jobs::TimerHandle cancelled;
                    cancelled.cancel();
                    return cancelled;
                }
                // The work runs on the script thread while its engine (the thread's
                // context) lives.
                return jobs::JobThread::set_timer(*target, delay, [work = std::move(work)](WidgetEngine&) { work(); });
            };
            // The source and the intl service are moved out of the closure, so this callback can
            // build only one engine.
            auto engine = std::make_shared<Engine>(
                shared, bundles, std::move(html), std::move(set_timer), nullptr, std::move(intl));
            // Set before the engine is handed to the thread, so that boot and later jobs find the
            // slot in place.
            engine->use_meter_slot(slot);
            return std::make_unique<WidgetEngine>(std::move(engine));
        }));
    return std::shared_ptr<host::EngineHandle>(
        std::make_shared<SandboxEngineHandle>(std::move(spawned), debug, std::move(slot)));
}

}

BundleTexts opening_bundle_texts(host::OpeningRecord const& opening)
{
    // Filled by position, so the order here must follow the member order of BundleTexts.
    return BundleTexts { opening.first_bundle_stamp, opening.validator_stamp, opening.renderer_stamp };
}

host::SandboxStart widget_sandbox_start(std::shared_ptr<BundleTexts const> bundles, DebugEvaluation debug)
{
    // The opening record is ignored. The bundles are copied as a pointer on each call, so widgets
    // started through this function share one set of texts.
    return [bundles = std::move(bundles), debug](std::string source, host::HostConfig config,
               std::shared_ptr<host::OpeningRecord const>, host::ReportSink report,
               std::shared_ptr<service_api::PlatformServices> platform)
               -> base::Result<std::shared_ptr<host::EngineHandle>> {
        return start_sandbox(
            bundles, debug, std::move(source), std::move(config), std::move(report), std::move(platform));
    };
}

host::SandboxStart widget_sandbox_start_from_opening(DebugEvaluation debug)
{
    // The cache is created once, with the factory's result, and held by shared pointer, so copies
    // of the returned function use the same cache.
    return [cache = std::make_shared<OpeningBundles>(), debug](std::string source, host::HostConfig config,
               std::shared_ptr<host::OpeningRecord const> opening, host::ReportSink report,
               std::shared_ptr<service_api::PlatformServices> platform)
               -> base::Result<std::shared_ptr<host::EngineHandle>> {
        // Must come before the cache is asked, which dereferences the record.
        if (!opening) {
            return base::Error(std::string(texts::no_opening));
        }
        return start_sandbox(
            cache->of(opening), debug, std::move(source), std::move(config), std::move(report), std::move(platform));
    };
}

}
