/*
 * Runs one widget's script bundle in its own context and stands between that script and the host.
 * Booting creates the context, checks and runs the bundle, and then dispatches the boot and loaded
 * tasks; events that came earlier wait until this is done. Later events pass a gate with two usage
 * windows, which either runs them as a task or defers them to a wake timer. A task dispatches its
 * event, drains promise jobs, runs page scripts and charges its cost, while the script calls back
 * through one host function. Termination is a one-way flag, tested again after steps that may run
 * script or host code.
 */
#include "widget-sandbox/engine/engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/checked_math.h"
#include "base/failure_text_builder.h"
#include "widget-sandbox/bundle_stamp/bundle_stamp.h"
#include "widget-sandbox/bundle_stamp/bundle_stamp_texts.h"
#include "widget-sandbox/cpu_budget/cpu_budget_texts.h"
#include "widget-sandbox/engine/boot_config.h"
#include "widget-sandbox/engine/engine_texts.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_writer.h"
#include "widget-sandbox/sdk_policy/storage_commit.h"

namespace widget_sandbox::engine {

namespace {

// Shared by log messages, uncaught error lines and the details of script diagnostics.
constexpr size_t max_log_bytes = 4000;
constexpr size_t max_diag_name_bytes = 64;
constexpr size_t max_error_bytes = 200;
constexpr size_t max_src_bytes = 200;
// With the job limit below, one drain runs at most 20 * 100 = 2000 jobs, so promises that keep
// queuing new ones cannot hold the loop. Jobs left over stay queued for a later drain.
constexpr int max_drain_passes = 20;
constexpr int max_jobs_per_pass = 100;
// Bounds one call of run_external_scripts(), so a page that keeps adding scripts cannot hold a
// task in the loop.
constexpr int max_external_scripts = 1000;
constexpr int32_t max_random_bytes = 65536;

// The engine's own event names: a script's diagnostic may not pose as one of them.
constexpr std::string_view engine_event_names[] = { "boot", "bundle-mismatch", "data-rejected", "storage-rejected",
    "timer-limit-enforced", "cpu-throttled", "script-skipped", "validator-error", "bridge-rejected", "preview-blocked",
    "activation-blocked", "request-blocked", "answer-rejected", "haptic-limit" };

// The first `max_bytes` bytes of `text`, cut back to the last whole UTF-8 character so
// that a cut never leaves half a character behind.
std::string_view cut_utf8(std::string_view text, size_t max_bytes)
{
    if (text.size() <= max_bytes) {
        return text;
    }
    // text[end] is the first byte to be left out and is in range, because the text is longer than
    // max_bytes. Take 63 ASCII bytes, then a two-byte character, cut at 64: byte 64 is a
    // continuation byte, so end drops to 63 and the lead byte goes too.
    size_t end = max_bytes;
    // Step back over continuation bytes to the lead byte of the character at the cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

// A leading integer: optional white space and sign, then digits; saturated. `end` is where
// the digits stopped.
int32_t leading_integer(std::string_view text, size_t& end)
{
    size_t at = 0;
    while (at < text.size() && std::string_view("\t\n\v\f\r ").find(text[at]) != std::string_view::npos) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    int64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        // Capping after each digit keeps value * 10 far from the int64 limit however long the text
        // is. 2^32 still lies outside int32, so the clamp at the end saturates: "99999999999"
        // gives 2147483647. Without digits the value stays 0.
        value = std::min<int64_t>(value * 10 + (text[at] - '0'), int64_t(1) << 32);
        ++at;
    }
    end = at;
    value = negative ? -value : value;
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A JSON payload that must be one object; none otherwise.
std::optional<json::JsonValue> json_object_payload(std::string_view payload)
{
    auto value = json::json_parse_text(payload, 128, json::LoneSurrogates::Replace);
    // Malformed text, arrays and bare values all look the same to the caller.
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    return value;
}

// The payload limit of an op, or 0 for none.
size_t payload_limit(std::string_view op)
{
    if (op == "stat" || op == "intl" || op == "timer") {
        return 65536;
    }
    if (op == "bridge") {
        return 131840;
    }
    return 0;
}

// Posts through the script thread slot of `shared`, held weakly: an answer slot kept in the
// host's request table must not keep the engine's shared record alive.
EnginePoster script_thread_poster(std::shared_ptr<host::EngineShared> const& shared)
{
    // The poster returns false when the shared record is gone, and the work is then dropped
    // without running.
    return [weak = std::weak_ptr<host::EngineShared>(shared)](std::function<void()> work) {
        auto target = weak.lock();
        return target && target->post_to_script_thread([work = std::move(work)](host::WidgetEngine&) { work(); });
    };
}

}

// The later members read m_shared, not the parameter, which is empty once moved from; m_shared
// therefore has to be declared ahead of the members built from it. The second window measures
// main-thread cost against its own quota and gets 0 where the CPU window gets the configured kill
// delay. Without a poster, work is posted through the shared record.
Engine::Engine(std::shared_ptr<host::EngineShared> shared, std::shared_ptr<BundleTexts const> bundles, std::string html,
    EngineTimerSetter set_timer, ozmin::vm::CompiledScriptCache* compiled_scripts, IntlService intl, EnginePoster post)
    : m_shared(std::move(shared))
    , m_bundles(std::move(bundles))
    , m_html(std::move(html))
    , m_set_timer(std::move(set_timer))
    , m_compiled_scripts(compiled_scripts ? *compiled_scripts : ozmin::vm::CompiledScriptCache::process())
    , m_intl(std::move(intl))
    , m_post(post ? std::move(post) : script_thread_poster(m_shared))
    , m_visible(m_shared->config().visible)
    , m_safe_area(m_shared->config().content_safe_area)
    , m_cpu_window(m_shared->config().cpu_limit_ms, m_shared->config().cpu_quota_ms,
          m_shared->config().cpu_quota_window_ms, m_shared->config().cpu_kill_after_ms)
    , m_main_thread_window(m_shared->config().cpu_limit_ms, m_shared->config().main_thread_quota_ms,
          m_shared->config().cpu_quota_window_ms, 0)
    , m_timers(m_shared->config().max_timers)
{
}

// The timer callbacks set in this class capture a bare `this`, so they have to be cancelled before
// the object goes away.
Engine::~Engine()
{
    m_timers.cancel_all();
    if (m_wake_timer) {
        m_wake_timer->cancel();
    }
    if (m_stats_timer) {
        m_stats_timer->cancel();
    }
}

double Engine::steady_seconds() const { return m_shared->platform()->steady_seconds(); }

double Engine::thread_cpu_seconds() const { return m_shared->platform()->thread_cpu_seconds(); }

// Without a sink the diagnostic is dropped; it is not kept for a sink attached later.
void Engine::emit(std::string_view name, std::string detail)
{
    if (auto target = sink()) {
        target->diagnostic(*this, name, detail);
    }
}

void Engine::terminate(std::string_view reason)
{
    if (m_terminated) {
        return;
    }
    // Set before anything else, so a call that comes back in from the sink finds the engine
    // already ended and the first reason stands.
    m_terminated = true;
    m_pending_events.clear();
    m_timers.cancel_all();
    m_deferred.clear();
    if (m_wake_timer) {
        m_wake_timer->cancel();
        m_wake_timer.reset();
    }
    if (m_stats_timer) {
        m_stats_timer->cancel();
        m_stats_timer.reset();
    }
    // m_context is left in place, because callers further up the stack may be in the middle of
    // using it; they check m_terminated instead.
    if (auto target = sink()) {
        target->engine_stopped(*this, reason);
    }
}

// For ending the engine while script may be running. terminate() alone does not stop code that is
// already executing.
void Engine::terminate_now(std::string_view reason)
{
    if (m_terminated) {
        return;
    }
    terminate(reason);
    if (m_context) {
        // No CPU time is below minus infinity, so the running script counts as over its limit from
        // now on.
        m_context->state().cpu_deadline = -std::numeric_limits<double>::infinity();
    }
}

// Decides whether an error ends the widget. Tripped limits, memory exhaustion and internal engine
// errors do; an ordinary script exception is only logged and the widget goes on.
void Engine::report_uncaught(ScriptOutcome const& outcome, std::string_view task_name)
{
    bool const interrupted = m_context && m_context->state().tripped;
    std::string const message = outcome.text.value_or("");
    // Tested before the plain CPU case, because layout_query() stops a script by moving its CPU
    // deadline. Without this order a spent query budget would be reported as a CPU overrun.
    if (interrupted && !m_query_budget_reason.empty()) {
        terminate(
            cpu_budget::layout_limit_text(m_query_budget_reason, m_task_name) + " (" + std::string(task_name) + ")");
    } else if (interrupted) {
        terminate(cpu_budget::task_limit_exceeded_text(m_task_cpu_limit, task_name));
    } else if (outcome.out_of_memory) {
        // Decided on the engine's outcome, never on the words of a message: a script may
        // throw an error that says "out of memory".
        terminate(base::fill_text(texts::memory_limit_text, config().memory_limit_bytes >> 20));
    } else if (outcome.internal && m_context) {
        terminate(base::fill_text(texts::engine_error_text, cut_utf8(message, max_error_bytes), task_name));
    } else if (auto target = sink()) {
        std::string const line = std::string(texts::uncaught_prefix) + message;
        target->log(*this, "error", cut_utf8(line, max_log_bytes));
    }
}

// Calls the bundle's single entry point and reports errors itself, so callers need not. An ended
// engine, an error and a result that is not a plain value all come back as nullopt.
std::optional<std::string> Engine::dispatch(std::string_view name, std::string_view payload)
{
    if (m_terminated || !m_context) {
        return std::nullopt;
    }
    std::string const arguments[] = { std::string(name), std::string(payload) };
    ScriptOutcome outcome = m_context->call("__kwDispatch", arguments);
    if (outcome.is_error()) {
        report_uncaught(outcome, name);
        return std::nullopt;
    }
    return outcome.kind == ScriptOutcome::Kind::Value ? outcome.text : std::nullopt;
}

// Runs queued promise jobs until both the queue and the bundle's end-of-tick step are settled, or
// the pass limit is reached.
void Engine::drain_jobs()
{
    for (int pass = 0; pass < max_drain_passes; ++pass) {
        // The end-of-tick step runs after at most 100 jobs even if more are waiting, so a long job
        // chain cannot keep it from happening.
        for (int job = 0; job < max_jobs_per_pass; ++job) {
            if (m_terminated) {
                return;
            }
            if (!m_context || !m_context->has_pending_jobs()) {
                break;
            }
            auto outcome = m_context->run_next_job();
            if (outcome && outcome->is_error()) {
                report_uncaught(*outcome, "promise job");
            }
        }
        if (m_terminated) {
            return;
        }
        auto const answer = dispatch("endTick", "");
        // "1" asks for another pass even with an empty queue. With another answer the loop ends
        // only if the step itself queued no jobs.
        if (answer == "1") {
            continue;
        }
        if (!m_context || !m_context->has_pending_jobs()) {
            return;
        }
    }
}

// Asks the bundle for one page script at a time, runs it and reports back, so scripts run in the
// order the bundle hands them out, and a script may cause further ones to be added.
void Engine::run_external_scripts()
{
    for (int handled = 0; handled < max_external_scripts; ++handled) {
        if (m_terminated) {
            return;
        }
        auto const reply = dispatch("nextScript", "");
        if (!reply || reply->empty()) {
            return;
        }
        auto const script = json_object_payload(*reply);
        if (!script) {
            return;
        }
        auto const* id_member = script->get("id");
        // A missing or non-numeric id becomes 0; the script still runs and is reported under that
        // id.
        int32_t const id = id_member && id_member->is_number() ? timer_id_from_number(id_member->as_number()) : 0;
        bool ok = true;
        // NOTE: the scripts run under the enclosing task's deadlines, not fresh ones, so
        // that a step of many scripts cannot use more than one task's CPU limit.
        auto const* src = script->get("src");
        auto const* code = script->get("code");
        if (src && src->is_string()) {
            // Scripts that name a source are not fetched. The bundle hears of it as [id,false],
            // and the host gets a diagnostic with the shortened source.
            ok = false;
            emit("script-skipped",
                base::fill_text(texts::script_skipped_text, cut_utf8(src->as_string(), max_src_bytes)));
        } else if (code && code->is_string()) {
            // Used only to name the script if its failure is reported. An inline script that
            // throws is still reported to the bundle with true.
            std::string const name = "inline-script-" + std::to_string(id) + ".js";
            auto const* type = script->get("type");
            bool const module = type && type->is_string() && type->as_string() == "module";
            ScriptOutcome const outcome
                = module ? m_context->run_module(code->as_string()) : m_context->run_script(code->as_string());
            if (outcome.is_error()) {
                report_uncaught(outcome, name);
            }
        }
        if (m_terminated) {
            return;
        }
        // Jobs queued by the script run before the bundle hears that it is done. The second drain
        // settles what that notice queued before the next script is asked for.
        drain_jobs();
        (void)dispatch("scriptDone", "[" + std::to_string(id) + "," + (ok ? "true" : "false") + "]");
        drain_jobs();
    }
}

// Gives the running task fresh deadlines, computed from m_task_cpu_limit, which must be set first.
void Engine::arm_task_limits()
{
    if (!m_context) {
        return;
    }
    auto& state = m_context->state();
    // A trip left over from an earlier task would make an ordinary error in this one look like an
    // interruption.
    state.tripped = false;
    state.cpu_deadline = thread_cpu_seconds() + m_task_cpu_limit / 1000;
    // The wall-clock limit is ten times the CPU limit but at least 5 s. A limit of 100 ms gives 5
    // s, one of 10,000 ms gives 100 s. It catches a task that waits without using CPU time.
    state.wall_deadline = steady_seconds() + std::max(10 * m_task_cpu_limit, 5000.0) / 1000;
}

// Clears the per-task tallies only. Callers still have to set m_task_cpu_limit and then arm the
// deadlines.
void Engine::start_task(std::string_view name)
{
    m_task_name = std::string(name);
    m_compile_ms = 0;
    m_task_queries = 0;
    m_task_query_ms = 0;
    m_ops_cost = 0;
    m_query_budget_reason.clear();
}

void Engine::account_task(double cpu_start)
{
    double const cpu_now = thread_cpu_seconds();
    double const t = steady_seconds();
    double const u = steady_seconds();
    m_stats.tasks_run += 1;
    // Time spent loading the bundle is taken off, so the widget is not charged for it;
    // m_compile_ms is 0 except in the boot task.
    double const cost = (cpu_now - cpu_start) * 1000 - m_compile_ms;
    m_stats.task_cpu_ms += cost;
    m_cpu_window.charge(cost, t * 1000);
    // Layout queries and drawing operations cost the main thread, not this one, so they go to the
    // separate window.
    m_main_thread_window.charge(m_task_query_ms + m_ops_cost, t * 1000);
    m_stats.cpu_window_usage = m_cpu_window.usage(t * 1000);
    // Memory is sampled only if more than a second has passed since the last sample, which keeps
    // short tasks cheap; the reported figure can be that old.
    if (u - m_last_memory_sample > 1 && !m_terminated) {
        m_last_memory_sample = u;
        if (m_context) {
            m_stats.memory_in_use = m_context->memory_in_use();
        }
    }
}

// Common end of a task. Jobs run before page scripts, and the cost is charged last so that it
// includes both.
void Engine::finish_task(double cpu_start)
{
    if (!m_terminated) {
        drain_jobs();
    }
    if (!m_terminated) {
        run_external_scripts();
    }
    // If the query that used up the budget was the task's last step, no script was left to
    // interrupt, so the limit is enforced here.
    if (!m_terminated && !m_query_budget_reason.empty()) {
        terminate(cpu_budget::layout_limit_text(m_query_budget_reason, m_task_name));
    }
    // Charged and reported even when the task ended the engine, so the final figures include it.
    account_task(cpu_start);
    report_stats(false);
    if (auto target = sink()) {
        target->task_end();
    }
}

// Returns true in all cases, meaning that the event needs no deferral.
bool Engine::run_task(std::string_view name, std::string_view payload, double task_limit_ms)
{
    auto target = sink();
    if (target) {
        target->task_begin();
    }
    // Tested after task_begin(), because the sink's own code has run in between. The opened task
    // is still closed.
    if (m_terminated) {
        if (target) {
            target->task_end();
        }
        return true;
    }
    start_task(name);
    // Has to precede arm_task_limits(), which derives both deadlines from it.
    m_task_cpu_limit = task_limit_ms;
    double const cpu_start = thread_cpu_seconds();
    arm_task_limits();
    (void)dispatch(name, payload);
    finish_task(cpu_start);
    return true;
}

// The gate for events. False means that the event was put in the deferred list; true means that it
// ran or that the engine has ended.
bool Engine::pump_event(std::string_view name, std::string_view payload)
{
    if (m_terminated) {
        return true;
    }
    if (name.size() >= 11 && name.starts_with("activation:")) {
        size_t end = 0;
        int32_t const serial = leading_integer(name.substr(11), end);
        // 0 stands for no tap. With serial 4 already used, 5 is valid, while 3 and 4 give 0, as
        // does a tap on a hidden widget.
        m_current_activation = m_visible && serial > m_consumed_activation ? serial : 0;
        // The event goes on as a plain "event". If it is deferred, the serial is not kept with it,
        // so it runs later without a tap.
        bool const handled = pump_event("event", payload);
        m_current_activation = 0;
        return handled;
    }
    double const now = steady_seconds() * 1000;
    // Both windows are asked even if the first refuses, since the wake time below depends on both
    // answers.
    auto const cpu = m_cpu_window.check(name, now);
    auto const main_thread = m_main_thread_window.check(name, now);
    if (cpu.allowed && main_thread.allowed) {
        // The limit comes from the window's answer, not straight from the configuration.
        return run_task(name, payload, cpu.task_limit_ms);
    }

    auto const& settings = config();
    // A widget throttled for too long is ended here instead of being deferred once more.
    if (m_cpu_window.should_end_widget(now)) {
        terminate(cpu_budget::quota_kill_exceeded_text(m_cpu_window.throttled_for(now), settings.cpu_quota_ms,
            settings.cpu_quota_window_ms, settings.cpu_kill_after_ms));
        return true;
    }
    defer_task(name, payload);
    m_stats.deferred += 1;
    m_deferral_counts[std::string(name)] += 1;
    // At most one throttling report per second. Counts gather in between, so a report can read "3
    // timers, 1 frame".
    if (now - m_last_deferral_report >= 1000) {
        m_last_deferral_report = now;
        std::string summary;
        for (auto const& [counted, count] : m_deferral_counts) {
            summary += summary.empty() ? "" : ", ";
            summary += std::to_string(count) + " " + counted + (count == 1 ? "" : "s");
        }
        m_deferral_counts.clear();
        // If the CPU window allowed the event, the refusal came from the main-thread window, so
        // that usage is quoted.
        std::string const usage = cpu.allowed
            ? cpu_budget::main_thread_usage_report_text(
                m_main_thread_window.usage(now), settings.main_thread_quota_ms, settings.cpu_quota_window_ms)
            : cpu_budget::cpu_usage_report_text(
                m_cpu_window.usage(now), settings.cpu_quota_ms, settings.cpu_quota_window_ms);
        emit("cpu-throttled", base::fill_text(texts::throttled_text, summary, usage));
    }
    // Both windows must allow the retry, so the later of the two times counts. At least one window
    // has refused at this point, so the starting value is replaced.
    double retry = -std::numeric_limits<double>::infinity();
    if (!cpu.allowed) {
        retry = std::max(retry, cpu.retry_at_ms);
    }
    if (!main_thread.allowed) {
        retry = std::max(retry, main_thread.retry_at_ms);
    }
    schedule_wake(retry / 1000);
    return false;
}

// Before the context exists events are queued, and boot() replays them in order after the loaded
// task.
void Engine::deliver_event(std::string name, std::string payload)
{
    if (m_terminated) {
        return;
    }
    if (!m_context) {
        m_pending_events.emplace_back(std::move(name), std::move(payload));
        return;
    }
    (void)pump_event(name, payload);
}

// Keeps the deferred list from growing with repeats. Kinds other than timers and frames are always
// appended, because each of them may carry something new.
void Engine::defer_task(std::string_view name, std::string_view payload)
{
    if (name == "timer") {
        for (auto const& [held, held_payload] : m_deferred) {
            // A timer's payload is its id, so the same timer waits only once however often it
            // fires.
            if (held == "timer" && held_payload == payload) {
                return;
            }
        }
    } else if (name == "frame") {
        for (auto& [held, held_payload] : m_deferred) {
            if (held == "frame") {
                // Only the newest frame matters. It takes over the place of the older one, so its
                // order relative to other events is kept.
                held_payload = std::string(payload);
                return;
            }
        }
    }
    m_deferred.emplace_back(std::string(name), std::string(payload));
}

void Engine::schedule_wake(double at_seconds)
{
    // An earlier wake already covers this request: what still cannot run then is deferred again
    // and sets a new wake.
    if (m_wake_timer && at_seconds >= m_wake_at) {
        return;
    }
    if (m_wake_timer) {
        m_wake_timer->cancel();
        m_wake_timer.reset();
    }
    m_wake_at = at_seconds;
    // A time already past gives a delay of 0, not a negative one.
    m_wake_timer = m_set_timer(std::max(at_seconds - steady_seconds(), 0.0), [this] { run_deferred(); });
}

void Engine::run_deferred()
{
    // Released without cancelling: a wake still pending runs the wake-up again later.
    m_wake_timer.reset();
    m_wake_at = std::numeric_limits<double>::infinity();
    // 0 means that no hidden wake is planned, so the next timer that fires while hidden starts a
    // new one-second wait.
    m_hidden_wake_at = 0;
    // Taken out first, because pump_event() may add to m_deferred while this loop runs.
    auto entries = std::move(m_deferred);
    m_deferred.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (m_terminated) {
            return;
        }
        // The refused event is already back in m_deferred by now. With A, B and C waiting and B
        // refused, the list holds B, and C is appended after it. All go through defer_task()
        // again, so repeated timers and frames still collapse.
        if (!pump_event(entries[i].first, entries[i].second)) {
            // Deferred again: it and the entries not reached stay, in their order, once.
            std::vector<std::pair<std::string, std::string>> rest = std::move(m_deferred);
            m_deferred.clear();
            for (auto& entry : rest) {
                defer_task(entry.first, entry.second);
            }
            for (size_t j = i + 1; j < entries.size(); ++j) {
                defer_task(entries[j].first, entries[j].second);
            }
            return;
        }
    }
}

// Limits reports to one per 0.2 s unless forced. A call that comes too early sets one timer, so
// the last figures still go out if nothing else happens.
void Engine::report_stats(bool force)
{
    double const now = steady_seconds();
    if (force || now - m_last_stats_report > 0.2) {
        m_last_stats_report = now;
        if (m_stats_timer) {
            m_stats_timer->cancel();
            m_stats_timer.reset();
        }
        if (auto target = sink()) {
            target->cpu_report(*this,
                host::CpuReport { m_stats.task_cpu_ms, m_stats.memory_in_use, m_stats.query_ms,
                    m_stats.cpu_window_usage, m_stats.host_cpu_ms, m_stats.tasks_run, m_stats.ops, m_stats.queries,
                    m_stats.cache_hits, m_stats.missed, m_stats.deferred });
        }
    } else if (!m_stats_timer && !m_terminated) {
        m_stats_timer = m_set_timer(0.2, [this] {
            // Cleared first, so the forced report does not try to cancel the timer that is just
            // running.
            m_stats_timer.reset();
            report_stats(true);
        });
    }
}

void Engine::boot()
{
    // A second call does nothing, also when the first one failed.
    if (m_boot_started) {
        return;
    }
    m_boot_started = true;
    auto const& settings = config();
    auto created = ScriptContext::create(settings.memory_limit_bytes, m_shared->platform(), m_meter_slot, m_gc_stress);
    if (created.is_error()) {
        terminate(created.error());
        return;
    }
    auto context = created.release_value();
    // The context belongs to the engine, so a strong pointer in its host functions would form a
    // cycle and neither would be freed.
    std::weak_ptr<Engine> weak = weak_from_this();
    auto failed = context->define_host_function("__host", [weak](std::vector<std::string> const& arguments) {
        auto engine = weak.lock();
        if (!engine) {
            return HostAnswer::undefined();
        }
        // Missing arguments count as empty text, so a call without them matches no op and returns
        // undefined.
        std::string_view const op = arguments.size() > 0 ? std::string_view(arguments[0]) : std::string_view();
        std::string_view const payload = arguments.size() > 1 ? std::string_view(arguments[1]) : std::string_view();
        return engine->host_call(op, payload);
    });
    if (!failed) {
        failed = context->define_host_function("__hostBinary", [weak](std::vector<std::string> const&) {
            auto engine = weak.lock();
            // Hands over the bytes left by the last layout query, once; a second call without a
            // new query gets null.
            if (!engine || !engine->m_pending_bytes) {
                return HostAnswer::null();
            }
            auto bytes = std::move(*engine->m_pending_bytes);
            engine->m_pending_bytes.reset();
            return HostAnswer::of_bytes(std::move(bytes));
        });
    }
    // From here on deliver_event() no longer queues. A failure to define the host functions is
    // handled after this, so the engine ends with its context in place.
    m_context = std::move(context);
    if (failed) {
        terminate(*failed);
        return;
    }

    if (!m_terminated) {
        auto target = sink();
        if (target) {
            target->task_begin();
        }
        if (m_terminated) {
            if (target) {
                target->task_end();
            }
        } else {
            start_task("boot");
            m_task_cpu_limit = settings.cpu_limit_ms;
            double const cpu_start = thread_cpu_seconds();
            arm_task_limits();
            // The bundle runs under a wall-clock limit only (at least 5 s).
            m_context->state().wall_deadline = steady_seconds() + std::max(settings.cpu_limit_ms, 5000.0) / 1000;
            // Loading the bundle is not the widget's own work, so no CPU limit applies; the normal
            // limits are armed again before the boot event.
            m_context->state().cpu_deadline = std::numeric_limits<double>::infinity();
            double const compile_start = steady_seconds();

            std::string_view status = "source";
            std::pair<std::string_view, std::string_view> const stamped[] = {
                { m_bundles->sandbox, bundle_stamp::sandbox_bundle_name },
                { m_bundles->validator, bundle_stamp::validator_bundle_name },
                { m_bundles->renderer, bundle_stamp::renderer_bundle_name },
            };
            for (auto const& [text, name] : stamped) {
                // Only the renderer text may be absent. An empty sandbox or validator text still
                // goes through the stamp check.
                if (name == bundle_stamp::renderer_bundle_name && text.empty()) {
                    continue;
                }
                auto checked = bundle_stamp::check_bundle_stamp(text, name);
                if (checked.is_error()) {
                    emit("bundle-mismatch", checked.release_error());
                    status = "failed";
                    // The first mismatch is enough: nothing is run after it, and the host gets one
                    // report.
                    break;
                }
            }
            if (status != "failed") {
                auto const run = m_context->run_compiled_script(
                    m_bundles->sandbox, bundle_stamp::sandbox_bundle_name, m_compiled_scripts);
                if (run.error) {
                    report_uncaught(*run.error, bundle_stamp::sandbox_bundle_name);
                    status = "failed";
                } else {
                    status = run.ran_compiled ? "compiled" : "source";
                }
            }
            m_compile_ms = (steady_seconds() - compile_start) * 1000;
            // The context takes hold of the dispatcher before the clean-up script runs, because
            // later dispatches depend on it. A failure in any of these steps ends the boot.
            if (status == "failed" || !m_context->keep_global_function("__kwDispatch")
                || m_context->run_script(texts::delete_host_globals).is_error()) {
                // report_uncaught() may have ended the engine with a more exact reason, and that
                // one should stand.
                if (!m_terminated) {
                    terminate(texts::bundle_failed);
                }
            } else {
                emit("boot", base::fill_text(texts::boot_event_text, base::saturated_i32(m_compile_ms), status));
                // The widget's own content runs from here, so it starts with full, ordinary limits
                // whatever the bundle took to load.
                arm_task_limits();
                std::string const boot_text = build_boot_configuration(
                    settings, { m_html, m_visible, m_safe_area }, [this](std::string_view name, std::string detail) {
                        // Goes through the counted reporter, so rejections while booting and later
                        // ones share one cap.
                        if (name == "storage-rejected") {
                            report_storage_rejected(std::move(detail));
                        } else {
                            emit(name, std::move(detail));
                        }
                    });
                (void)dispatch("boot", boot_text);
            }
            // Also reached after a failed load, so the cost is charged and the sink sees the task
            // end.
            finish_task(cpu_start);

            if (!m_terminated) {
                if (auto second = sink()) {
                    second->task_begin();
                }
                // "loaded" is a task of its own with fresh limits. It comes after the boot task
                // has finished, so the page's scripts have run by then, up to the loop limits.
                start_task("boot");
                m_task_cpu_limit = settings.cpu_limit_ms;
                double const loaded_start = thread_cpu_seconds();
                arm_task_limits();
                (void)dispatch("loaded", "");
                finish_task(loaded_start);
            }
            if (!m_terminated) {
                if (auto loaded = sink()) {
                    loaded->mark_loaded();
                }
            }
        }
    }

    report_stats(true);
    // Moved out before the replay, so the loop works on its own list whatever happens to the
    // member.
    auto early = std::move(m_pending_events);
    m_pending_events.clear();
    for (auto const& [name, payload] : early) {
        if (m_terminated) {
            break;
        }
        (void)pump_event(name, payload);
    }
}

void Engine::report_storage_rejected(std::string detail)
{
    // At most twenty reports in the engine's life, and one is counted only if a sink is there to
    // receive it.
    if (m_storage_reports >= 20 || !sink()) {
        return;
    }
    m_storage_reports += 1;
    emit("storage-rejected", std::move(detail));
}

// Passes a change of visibility to the script and, on becoming visible, releases what was held
// back while hidden.
void Engine::visibility_changed(bool visible)
{
    if (m_terminated || visible == m_visible) {
        return;
    }
    // Set before the event is sent, so host calls made by its handler already see the new state.
    m_visible = visible;
    if (!visible) {
        if (m_context) {
            (void)pump_event("visibility", "{\"visible\":false}");
        }
        return;
    }
    // The next background request is not held to the interval; one held while hidden goes now.
    m_bridge.background_sent = false;
    if (m_bridge.background_pending) {
        m_bridge.background_pending = false;
        // The held request counts as a background send made now, so the next one has to wait out
        // the interval from this moment.
        m_bridge.background_sent = true;
        m_bridge.background_time_ms = steady_seconds() * 1000;
        if (auto held = std::move(m_bridge.held_background)) {
            // Emptied before the send, so nothing that runs during it finds the old request still
            // held.
            m_bridge.held_background.reset();
            send_request(held->first, std::move(held->second), false);
        }
    }
    if (!m_context) {
        return;
    }
    (void)pump_event("visibility", "{\"visible\":true}");
    // While hidden, frame requests only set this flag, so many of them become a single request to
    // the host.
    if (m_frame_pending) {
        m_frame_pending = false;
        if (auto target = sink()) {
            target->request_frame();
        }
    }
    // Timers that fired while hidden run now instead of waiting for their wake.
    if (!m_deferred.empty()) {
        run_deferred();
    }
}

void Engine::set_safe_area(host::SafeArea const& area)
{
    if (m_terminated) {
        return;
    }
    // Before the context exists the area is only stored, and boot() puts it in the boot
    // configuration. Afterwards it travels as an event.
    if (!m_context) {
        m_safe_area = area;
        return;
    }
    deliver_event("safeArea", json::json_to_string(safe_area_to_json(area)));
}

// Adds work the host did for the widget to the same CPU window as its script, so it can cause
// throttling although no task ran.
void Engine::charge_host_cpu(double milliseconds)
{
    if (m_terminated) {
        return;
    }
    double const now = steady_seconds() * 1000;
    m_cpu_window.charge(milliseconds, now);
    m_stats.host_cpu_ms += milliseconds;
    m_stats.cpu_window_usage = m_cpu_window.usage(now);
    report_stats(false);
}

// Sends host data to the script as a "bridge" event of type "data", the channel its answers use
// too. The data is checked first, and rejected entries are reported as diagnostics.
void Engine::apply_bot_data(host::ChatPayload const& data)
{
    if (m_terminated) {
        return;
    }
    json::JsonValue object = json::JsonValue::object();
    object.set_str("type", "data");
    boot_set_chat_data(object,
        sdk_policy::sdk_check_chat_data(data.chat_data, data.public_data,
            config().context.is_copy ? sdk_policy::IsCopy::Yes : sdk_policy::IsCopy::No),
        [this](std::string_view name, std::string detail) { emit(name, std::move(detail)); });
    deliver_event("bridge", json::json_to_string(object));
}

std::string Engine::debug_evaluate(std::string_view expression)
{
    if (m_terminated || !m_context) {
        return std::string(texts::no_runtime);
    }
    // The wrapper turns an exception into text starting with "THREW". "ERROR" is left for failures
    // the wrapper cannot catch, such as an expression that does not parse.
    std::string const source = "(function(){ try { return String(" + std::string(expression)
        + "); } catch (e) { return 'THREW ' + e; } })()";
    ScriptOutcome const outcome = m_context->run_script(source);
    switch (outcome.kind) {
    case ScriptOutcome::Kind::Error:
        return "ERROR " + outcome.text.value_or("");
    case ScriptOutcome::Kind::Number:
        return json::json_number_to_text(outcome.number);
    case ScriptOutcome::Kind::Value:
        break;
    }
    return outcome.text.value_or("undefined");
}

// Entry point for script calls, running inside the current task. Ops without a result, unknown ops
// and calls after termination return undefined.
HostAnswer Engine::host_call(std::string_view op, std::string_view payload)
{
    size_t const limit = payload_limit(op);
    if (limit != 0 && payload.size() > limit) {
        // Raised in the script as an exception, so an oversized payload is refused before any of
        // it is parsed.
        return HostAnswer::thrown(base::fill_text(texts::arguments_too_long, payload.size(), limit, op));
    }
    if (m_terminated) {
        return HostAnswer::undefined();
    }
    auto target = sink();
    if (op == "pd") {
        if (target) {
            target->prevent_default(*this, payload);
        }
    } else if (op == "log") {
        // The payload is "level:message", split at the first colon, so the message may contain
        // more of them. Without a colon the whole payload is the level and the message is empty.
        size_t const colon = payload.find(':');
        std::string_view const level = payload.substr(0, colon);
        std::string_view const message
            = colon == std::string_view::npos ? std::string_view() : cut_utf8(payload.substr(colon + 1), max_log_bytes);
        if (target) {
            target->log(*this, level, message);
        }
    } else if (op == "now") {
        // Rounded down to steps of 0.1 ms: 1234.5678 becomes 1234.5.
        return HostAnswer::of_number(std::floor(steady_seconds() * 1000 / 0.1) * 0.1);
    } else if (op == "ops") {
        // Counted even without a sink, so the cost of the operations is charged either way.
        count_ops(payload);
        if (target) {
            target->ops(*this, payload);
        }
    } else if (op == "raf") {
        if (!m_visible) {
            m_frame_pending = true;
        } else if (target) {
            target->request_frame();
        }
    } else if (op == "stat") {
        if (auto object = json_object_payload(payload)) {
            auto counter = [&](std::string_view key) {
                auto const* value = object->get(key);
                // A counter that is missing, not a number or not finite is stored as 0; the
                // earlier value is not kept.
                if (!value || !value->is_number() || !std::isfinite(value->as_number())) {
                    return 0;
                }
                return base::saturated_i32(value->as_number());
            };
            m_stats.cache_hits = counter("cacheHits");
            m_stats.missed = counter("missed");
        }
    } else if (op == "intl") {
        auto request = json_object_payload(payload);
        if (!request || !m_intl) {
            return HostAnswer::of_text("");
        }
        return HostAnswer::of_text(m_intl(*request));
    } else if (op == "anim") {
        if (target) {
            target->anim(*this, payload);
        }
    } else if (op == "diag") {
        size_t const colon = payload.find(':');
        std::string name(cut_utf8(payload.substr(0, colon), max_diag_name_bytes));
        std::string_view const detail
            = colon == std::string_view::npos ? std::string_view() : cut_utf8(payload.substr(colon + 1), max_log_bytes);
        // Compared after the cut, so the name tested is the name sent. A script diagnostic called
        // "boot" gets the prefix and cannot be mistaken for the engine's own.
        if (std::find(std::begin(engine_event_names), std::end(engine_event_names), name)
            != std::end(engine_event_names)) {
            name = std::string(texts::script_diag_prefix) + name;
        }
        if (target) {
            target->diagnostic(*this, name, detail);
        }
    } else if (op == "query") {
        return layout_query(payload);
    } else if (op == "timer") {
        set_script_timer(payload);
    } else if (op == "random") {
        size_t end = 0;
        // Negative counts and text without digits give "[]"; larger requests are cut to 65536
        // bytes.
        int32_t const count = std::clamp(leading_integer(payload, end), 0, max_random_bytes);
        std::string out = "[";
        if (count > 0) {
            std::vector<uint8_t> bytes(static_cast<size_t>(count));
            m_shared->platform()->random(bytes);
            for (size_t i = 0; i < bytes.size(); ++i) {
                // Bytes are written as decimal numbers in a JSON array, for example [12,255,0].
                out += (i ? "," : "") + std::to_string(bytes[i]);
            }
        }
        out += "]";
        return HostAnswer::of_text(std::move(out));
    } else if (op == "listen") {
        if (target) {
            target->listen(*this, payload);
        }
    } else if (op == "storage") {
        commit_storage(payload);
    } else if (op == "clearTimer") {
        if (auto id = parse_clear_timer_id(payload)) {
            m_timers.clear(*id);
        }
    } else if (op == "bridge") {
        bridge(payload);
    }
    return HostAnswer::undefined();
}

// Estimates the cost of a batch by scanning its text, which avoids building a JSON tree for what
// may be large payloads.
void Engine::count_ops(std::string_view payload)
{
    int32_t entries = 0;
    for (size_t at = payload.find("\"op\":"); at != std::string_view::npos; at = payload.find("\"op\":", at + 5)) {
        ++entries;
    }
    int64_t commands = 0;
    for (size_t at = payload.find("\"cmds\":["); at != std::string_view::npos; at = payload.find("\"cmds\":[", at)) {
        // The key, the colon and the opening bracket take 8 bytes, so the scan starts inside the
        // list at depth 1.
        size_t i = at + 8;
        int depth = 1;
        bool content = false;
        int64_t elements = 0;
        while (i < payload.size() && depth > 0) {
            char const c = payload[i];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++i;
                continue;
            }
            if (c == '"') {
                content = true;
                ++i;
                while (i < payload.size() && payload[i] != '"') {
                    // A backslash skips the next byte too, so an escaped quote does not end the
                    // string. Commas and brackets inside strings are never counted.
                    i += payload[i] == '\\' ? 2 : 1;
                }
                ++i;
                continue;
            }
            if (c == '[' || c == '{') {
                ++depth;
                content = true;
            } else if (c == ']' || c == '}') {
                --depth;
            } else if (c == ',' && depth == 1) {
                // Only commas directly in the list separate commands; those inside a command lie
                // deeper.
                ++elements;
            } else {
                content = true;
            }
            ++i;
        }
        // Commas plus one, unless the list is empty. [["a",1],["b"]] has one comma at depth 1 and
        // so counts as two commands; [] counts as none.
        commands += elements + (content ? 1 : 0);
        // Goes on behind the list, so a similar key nested inside it is not counted twice.
        at = i;
    }
    m_stats.ops = static_cast<int32_t>(std::min<int64_t>(int64_t(m_stats.ops) + entries, INT32_MAX));
    // The cost is an estimate in milliseconds: 2 entries with 100 commands give 0.05 + 0.2 = 0.25.
    // It is charged to the main-thread window when the task ends.
    m_ops_cost += entries * 0.025 + static_cast<double>(commands) * 0.002;
}

HostAnswer Engine::layout_query(std::string_view payload)
{
    auto target = sink();
    if (!target) {
        return HostAnswer::of_text(std::string(texts::no_host_answer));
    }
    // Once the budget is spent, further queries in the task are answered here without asking the
    // host.
    if (!m_query_budget_reason.empty()) {
        return HostAnswer::of_text(std::string(texts::query_budget_answer));
    }
    double const t0 = steady_seconds();
    host::LinkAnswer answer = target->query(*this, payload);
    double const elapsed = steady_seconds() - t0;
    if (m_context) {
        // The script was waiting for the host, so that time is not held against its wall-clock
        // limit.
        m_context->state().wall_deadline += elapsed;
    }
    // The host may name a share of the time, in seconds, that is not charged. The clamp keeps it
    // between 0 and the elapsed time. For 0.030 s elapsed and 0.010 s named, 20 ms are charged.
    double const excluded = std::clamp(answer.number, 0.0, std::max(elapsed, 0.0));
    double const charged = (elapsed - excluded) * 1000;
    m_stats.queries += 1;
    m_stats.query_ms += charged;
    m_task_query_ms += charged;
    m_task_queries += 1;
    // The query that goes over the limit has already been made and its answer is still returned;
    // the limit itself is still allowed.
    if (m_task_queries > cpu_budget::max_layout_queries_per_task) {
        m_query_budget_reason = "count";
    } else if (m_task_query_ms > cpu_budget::max_layout_query_ms_per_task) {
        m_query_budget_reason = "time";
    } else {
        m_query_budget_reason.clear();
    }
    // Kept for the script to fetch with __hostBinary. The next query replaces it, so it has to be
    // fetched before then.
    m_pending_bytes = std::move(answer.binary);
    if (!m_query_budget_reason.empty() && m_context) {
        // Interrupts the script. report_uncaught() or finish_task() then finds the reason and ends
        // the engine with the layout text.
        m_context->state().cpu_deadline = -std::numeric_limits<double>::infinity();
    }
    return HostAnswer::of_text(std::move(answer.text));
}

void Engine::set_script_timer(std::string_view payload)
{
    auto const request = parse_timer_arguments(payload, m_visible);
    // Arguments that do not parse are ignored: no timer is set and nothing is thrown.
    if (!request) {
        return;
    }
    // The table decides whether the timer may be set and calls back to create it. The callback
    // keeps only the id.
    auto const armed = m_timers.arm(*request, [this](TimerRequest const& armed_request) {
        return m_set_timer(armed_request.seconds, [this, id = armed_request.id] { fire_script_timer(id); });
    });
    // Only this outcome is reported; the table decides which refusals deserve a diagnostic.
    if (armed == ScriptTimerTable::Armed::RefusedAndReport) {
        emit("timer-limit-enforced", base::fill_text(timer_limit_text, config().max_timers));
    }
}

void Engine::fire_script_timer(int32_t id)
{
    if (m_terminated) {
        return;
    }
    // The table hears of the firing even when the event itself is put off.
    m_timers.fired(id);
    std::string const text = std::to_string(id);
    if (m_visible) {
        (void)pump_event("timer", text);
        return;
    }
    defer_task("timer", text);
    // The first timer to fire while hidden fixes a wake one second later, and others firing before
    // then join it. Firings at 10.0 s and 10.4 s both run at 11.0 s, unless the deferred list is
    // run sooner.
    if (m_hidden_wake_at == 0) {
        m_hidden_wake_at = steady_seconds() + 1;
    }
    schedule_wake(m_hidden_wake_at);
}

void Engine::commit_storage(std::string_view payload)
{
    // A preview stores nothing, and its commits are dropped without a report.
    if (config().context.preview) {
        return;
    }
    auto commit = sdk_policy::check_storage_commit(payload);
    if (commit.is_error()) {
        // Goes through the capped reporter, so a script that keeps sending bad commits cannot
        // flood the host.
        report_storage_rejected(commit.release_error());
        return;
    }
    auto target = sink();
    if (!target) {
        return;
    }
    // The two areas are independent: one that is absent from the commit is not sent to the host at
    // all.
    if (commit->local) {
        target->commit_storage(*this, "local", *commit->local);
    }
    if (commit->session) {
        target->commit_storage(*this, "session", *commit->session);
    }
}

}
