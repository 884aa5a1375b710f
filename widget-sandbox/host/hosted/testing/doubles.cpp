/*
 * Supplies the controllable validator, renderer and script engine that hosted runtime tests run
 * against. One shared Doubles record ties them together: its settings decide how each double
 * answers or fails, and its log collects what each was given. doubled_components wraps them in
 * factories, which also leave references in the record so that a test can reach the live objects.
 * The engine runs its jobs on a real job thread, while the validator and renderer work on
 * whichever thread calls them. Settings outside the guarded part of the record are read without a
 * lock, so they must be in place before those threads read them.
 */
#include "widget-sandbox/host/hosted/testing/doubles.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "widget-sandbox/host/host_texts.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_value.h"
#include "widget-sandbox/json/json_writer.h"

namespace widget_sandbox::host::hosted::testing {

void CallLog::add(std::string line)
{
    {
        // The inner scope ends the lock before the notify, so a woken waiter does not run straight
        // into a held mutex.
        std::lock_guard lock(m_lock);
        m_lines.push_back(std::move(line));
    }
    m_added.notify_all();
}

std::vector<std::string> CallLog::lines() const
{
    std::lock_guard lock(m_lock);
    return m_lines;
}

// Filters the copy that lines() returns. Taking m_lock here as well would deadlock, since lines()
// locks it and the mutex is not recursive.
std::vector<std::string> CallLog::with_prefix(std::string_view prefix) const
{
    std::vector<std::string> out;
    for (auto& line : lines()) {
        if (line.starts_with(prefix)) {
            out.push_back(line);
        }
    }
    return out;
}

bool CallLog::wait_for(std::string_view prefix, size_t count) const
{
    std::unique_lock lock(m_lock);
    // The condition is tested before the first wait and recounts the whole log, so lines added
    // before the call count too. With "engine boot" and "engine pause" already logged, the prefix
    // "engine " and a count of 2 return true at once.
    return m_added.wait_for(lock, std::chrono::seconds(10), [&] {
        size_t seen = 0;
        for (auto const& line : m_lines) {
            seen += line.starts_with(prefix) ? 1 : 0;
        }
        return seen >= count;
    });
}

// Needs no notify, because removing lines can never complete a wait. Later waits count from zero
// again.
void CallLog::clear()
{
    std::lock_guard lock(m_lock);
    m_lines.clear();
}

// Runs a job on the script thread and waits for it. The no_runtime text is returned both after
// stop() and when the call yields no value.
std::string FakeScriptEngine::evaluate(std::string_view text)
{
    std::shared_ptr<jobs::JobThreadShared<FakeEngineState>> shared;
    {
        std::lock_guard lock(m_lock);
        if (!m_thread) {
            return std::string(host::texts::no_runtime);
        }
        // Only the shared part is taken under the lock. The wait below runs without it, because
        // jobs on the script thread may need m_lock themselves, for example through sink().
        shared = m_thread->shared();
    }
    auto answer
        = jobs::JobThread::call(*shared, [text = std::string(text)](FakeEngineState&) { return "evaluated " + text; });
    return answer.value_or(std::string(host::texts::no_runtime));
}

// The line is logged when the job runs, not when it is queued, so the log shows the order on the
// script thread. The job captures the record and not the engine. After stop() the line is dropped.
void FakeScriptEngine::record(std::string line)
{
    std::lock_guard lock(m_lock);
    if (!m_thread) {
        return;
    }
    (void)jobs::JobThread::post(*m_thread->shared(),
        [doubles = m_doubles, line = std::move(line)](FakeEngineState&) { doubles->log.add("engine " + line); });
}

void FakeScriptEngine::boot()
{
    std::lock_guard lock(m_lock);
    if (!m_thread) {
        return;
    }
    (void)jobs::JobThread::post(*m_thread->shared(), [this, doubles = m_doubles](FakeEngineState&) {
        // Logged before on_boot, so whatever the hook causes appears after this line.
        doubles->log.add("engine boot");
        if (doubles->on_boot) {
            doubles->on_boot(*this);
        }
    });
}

void FakeScriptEngine::queue_viewport(double w, double h, double d)
{
    record("viewport " + json::json_number_to_text(w) + " " + json::json_number_to_text(h) + " "
        + json::json_number_to_text(d));
}

void FakeScriptEngine::queue_theme(std::string scheme, TextMap params)
{
    std::string line = "theme " + scheme;
    for (auto const& [key, value] : params) {
        line += " " + key + "=" + value;
    }
    record(std::move(line));
}

// Records just the top and the right corner value; a test cannot see the other fields in the log.
void FakeScriptEngine::queue_safe_area(SafeArea const& area)
{
    record("safe-area " + json::json_number_to_text(area.top) + " " + json::json_number_to_text(area.corner_right));
}

// Goes through the script thread because terminate() reads and sets m_terminated without a lock.
void FakeScriptEngine::post_terminate(std::string reason)
{
    std::lock_guard lock(m_lock);
    if (!m_thread) {
        return;
    }
    (void)jobs::JobThread::post(
        *m_thread->shared(), [this, reason = std::move(reason)](FakeEngineState&) { terminate(reason); });
}

void FakeScriptEngine::terminate(std::string_view reason)
{
    if (m_terminated) {
        return;
    }
    // Set before the sink is called, so a terminate() that comes back through the sink returns at
    // once. The first reason wins.
    m_terminated = true;
    m_doubles->log.add("engine terminate " + std::string(reason));
    // sink() returns a copy and releases m_lock, so engine_stopped runs unlocked and may call back
    // into the engine.
    if (auto sink = this->sink(); sink && m_doubles->engine_reports_stop) {
        sink->engine_stopped(*this, reason);
        m_doubles->log.add("engine stop reported");
    }
}

void FakeScriptEngine::set_host_sink(std::shared_ptr<HostSink> sink)
{
    // Declared before the lock so that it is destroyed after it: if this was the last reference,
    // the old sink's destructor runs with m_lock free.
    std::shared_ptr<HostSink> old;
    std::lock_guard lock(m_lock);
    old = std::exchange(m_sink, std::move(sink));
}

std::shared_ptr<HostSink> FakeScriptEngine::sink() const
{
    std::lock_guard lock(m_lock);
    return m_sink;
}

// Takes the handle out under the lock and releases it outside, so a job still running can take
// m_lock. Calls made afterwards find no thread and do nothing, and so does a second stop(), which
// is why the destructor can call it again.
void FakeScriptEngine::stop()
{
    std::optional<jobs::JobThreadHandle<FakeEngineState>> thread;
    {
        std::lock_guard lock(m_lock);
        thread = std::move(m_thread);
        // Moving from an optional leaves it engaged, so without the reset the m_thread checks
        // elsewhere would still see a handle.
        m_thread.reset();
    }
    if (thread) {
        thread->release();
    }
}

// After stop() the job is silently not run, so a test that relies on its effects has to check for
// them.
void FakeScriptEngine::run_on_script_thread(std::function<void(FakeScriptEngine&)> job)
{
    std::shared_ptr<jobs::JobThreadShared<FakeEngineState>> shared;
    {
        std::lock_guard lock(m_lock);
        if (!m_thread) {
            return;
        }
        shared = m_thread->shared();
    }
    (void)jobs::JobThread::call(*shared, [this, job = std::move(job)](FakeEngineState&) {
        job(*this);
        return true;
    });
}

// Without a table entry, call("f", {"a"}) logs "validator f a" and returns "a". An entry for "f"
// replaces that answer, even with an empty string, which ServedSink::validate then turns into
// "[]".
std::string FakeValidatorContext::call(std::string_view name, std::vector<std::string> const& arguments)
{
    std::string line = "validator " + std::string(name);
    for (auto const& argument : arguments) {
        line += " " + argument;
    }
    m_doubles->log.add(line);
    auto it = m_doubles->validator_answers.find(std::string(name));
    if (it != m_doubles->validator_answers.end()) {
        return it->second;
    }
    return arguments.empty() ? std::string() : arguments[0];
}

int32_t FakeValidatorContext::node_count()
{
    m_doubles->log.add("validator __v_nodeCount");
    return m_doubles->node_count;
}

void FakeValidatorContext::set_charge_hook(ChargeHook hook)
{
    // The log line tests the hook before it is moved away below. An empty hook counts as removal.
    m_doubles->log.add(hook ? "validator charge-hook set" : "validator charge-hook removed");
    std::lock_guard lock(m_doubles->lock);
    m_doubles->charge_hook = std::move(hook);
}

// The input target holds the link weakly, because the link stores that target and a strong pointer
// would make it own itself. Once the link is gone, a text is still logged but not echoed.
void FakeRenderer::attach(RendererCallbacks callbacks)
{
    {
        std::lock_guard lock(m_lock);
        m_callbacks = std::move(callbacks);
    }
    m_doubles->log.add("renderer attach");
    // The renderer end takes the kind-35 texts: each is echoed back as kind 96.
    m_link->set_input_target([weak = std::weak_ptr<HostedLink>(m_link), doubles = m_doubles](std::string text) {
        // Logged after the send, so that a test waiting for the line finds the frame sent.
        if (auto link = weak.lock()) {
            (void)link->send("echo " + text);
        }
        doubles->log.add("renderer input " + text);
    });
}

void FakeRenderer::want_ready()
{
    m_doubles->log.add("renderer want-ready");
    // The report runs inside this call, on the caller's thread. With the setting off, a test sends
    // the ready message itself through report().
    if (m_doubles->renderer_ready_at_once) {
        report("{\"type\":\"ready\"}");
    }
}

// Every message is logged and stored, but only a "query" with a numeric "qid" is answered. A
// message with qid 7 and query "q" leads to a result with qid 7 and answer "q", reported before
// this call returns.
void FakeRenderer::host_message(std::string text)
{
    m_doubles->log.add("renderer message " + text);
    {
        std::lock_guard lock(m_lock);
        m_messages.push_back(text);
    }
    if (!m_doubles->renderer_answers_queries) {
        return;
    }
    auto value = json::json_parse_text(text, 128, json::LoneSurrogates::Replace);
    if (!value || !value->is_object()) {
        return;
    }
    auto const* type = value->get("type");
    auto const* qid = value->get("qid");
    if (!type || !type->is_string() || type->as_string() != "query" || !qid || !qid->is_number()) {
        return;
    }
    // Made before the result is reported, so a test can exercise a messenger request while the
    // query is still open.
    if (m_doubles->renderer_request_before_answer) {
        auto answer = m_link->request(*m_doubles->renderer_request_before_answer);
        m_doubles->log.add("renderer request answered " + answer.value_or("(none)"));
    }
    auto result = json::JsonValue::object();
    result.set_str("type", "result");
    result.set_f64("qid", qid->as_number());
    auto inner = json::JsonValue::object();
    inner.set("answer", value->member_or_null("query"));
    result.set("result", std::move(inner));
    report(json::json_to_string(result));
}

void FakeRenderer::set_theme(std::string_view scheme)
{
    m_doubles->log.add("renderer set-theme " + std::string(scheme));
}

void FakeRenderer::close() { m_doubles->log.add("renderer close"); }

// The callback is copied under the lock and called without it, so it may call back into the
// renderer, for example messages(). Before attach() the callback is empty and the text is dropped.
void FakeRenderer::report(std::string text)
{
    std::function<void(std::string)> on_message;
    {
        std::lock_guard lock(m_lock);
        on_message = m_callbacks.on_message;
    }
    if (on_message) {
        on_message(std::move(text));
    }
}

// Copies and calls its callback in the same way as report().
void FakeRenderer::report_diagnostic(std::string kind, std::string text)
{
    std::function<void(std::string, std::string)> on_diagnostic;
    {
        std::lock_guard lock(m_lock);
        on_diagnostic = m_callbacks.on_diagnostic;
    }
    if (on_diagnostic) {
        on_diagnostic(std::move(kind), std::move(text));
    }
}

std::vector<std::string> FakeRenderer::messages() const
{
    std::lock_guard lock(m_lock);
    return m_messages;
}

// The factories share ownership of the record, so it lives at least as long as the components.
// They run later, when the runtime creates each part, and read the settings at that moment.
HostedComponents doubled_components(std::shared_ptr<Doubles> doubles,
    std::shared_ptr<service_api::PlatformServices> platform, std::shared_ptr<HostSink> forwarding)
{
    HostedComponents components;
    components.platform = std::move(platform);
    components.validator = [doubles](std::string_view scheme, std::shared_ptr<service_api::PlatformServices>,
                               std::shared_ptr<FatalSlot> fatal, std::shared_ptr<OpeningRecord const>,
                               DiagnosticRelay relay) -> base::Result<std::unique_ptr<ValidatorContext>> {
        // Runs before the failure setting is read, so the hook can hold up the boot or still
        // decide that it fails.
        if (doubles->before_validator_boot) {
            doubles->before_validator_boot();
        }
        // The thread name is part of the line so that a test can check where the boot ran.
        doubles->log.add("validator boot " + std::string(scheme) + " on " + platform::current_thread_name());
        if (doubles->validator_boot_failure) {
            return base::Error(*doubles->validator_boot_failure);
        }
        {
            // Filled only for a successful boot; a failed one leaves the earlier values in place.
            std::lock_guard lock(doubles->lock);
            doubles->fatal = fatal;
            doubles->relay = relay;
        }
        return std::unique_ptr<ValidatorContext>(std::make_unique<FakeValidatorContext>(doubles));
    };
    components.renderer = [doubles](std::shared_ptr<OpeningRecord const>, std::string_view scheme, double inner_width,
                              std::shared_ptr<HostedLink> link) -> base::Result<std::shared_ptr<RendererHandle>> {
        doubles->log.add("renderer create " + std::string(scheme) + " " + json::json_number_to_text(inner_width));
        if (doubles->renderer_gives_nothing) {
            // A successful result holding a null handle, which is a different case from returning
            // an error.
            return std::shared_ptr<RendererHandle>();
        }
        auto renderer = std::make_shared<FakeRenderer>(doubles, std::move(link));
        std::lock_guard lock(doubles->lock);
        // The record keeps a weak reference. The renderer owns the record, so a strong one would
        // form a cycle and neither would be freed.
        doubles->renderer = renderer;
        return std::shared_ptr<RendererHandle>(renderer);
    };
    components.sandbox
        = [doubles](std::string source, HostConfig, std::shared_ptr<OpeningRecord const>, ScriptReport,
              std::shared_ptr<service_api::PlatformServices>) -> base::Result<std::shared_ptr<ScriptEngine>> {
        doubles->log.add("sandbox start " + source);
        // Checked before the job thread starts, so a requested failure leaves no thread behind.
        if (doubles->sandbox_failure) {
            return base::Error(*doubles->sandbox_failure);
        }
        // A real thread under a name that thread_count() looks for. If the start fails, BASE_TRY
        // returns that error from the factory.
        auto thread = BASE_TRY(jobs::JobThread::start<FakeEngineState>(
            "widget.sandbox", [](std::shared_ptr<jobs::JobThreadShared<FakeEngineState>> const&) {
                return std::make_unique<FakeEngineState>();
            }));
        auto engine = std::make_shared<FakeScriptEngine>(doubles, std::move(thread));
        std::lock_guard lock(doubles->lock);
        doubles->engine = engine;
        return std::shared_ptr<ScriptEngine>(engine);
    };
    // Without a forwarding sink the factory stays unset. With one, the same sink is handed out on
    // every call.
    if (forwarding) {
        components.forwarding
            = [forwarding](std::shared_ptr<EngineProcessLink>, std::shared_ptr<EngineRuntime>) { return forwarding; };
    }
    return components;
}

size_t thread_count()
{
    // Counted by name, so that threads of the test harness or a sanitizer do not count.
    static constexpr std::string_view names[]
        = { "kwidget-host", "widget.validato", "widget.sandbox", "widget.probe", "widget.reaper" };
    // The kernel's PF_EXITING task flag: a joined thread's task may stay listed for a
    // moment while its exit finishes, and it carries this flag from the exit's start.
    constexpr unsigned long exiting_flag = 0x4;
    size_t count = 0;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        // The stat line: "tid (name) state ppid pgrp session tty tpgid flags ...".
        std::ifstream stat_file(entry.path() / "stat");
        std::string line;
        std::getline(stat_file, line);
        auto const open = line.find('(');
        auto const close = line.rfind(')');
        // Also covers a thread that ended after it was listed: its file cannot be read, the line
        // stays empty and the entry is skipped.
        if (open == std::string::npos || close == std::string::npos || close < open) {
            continue;
        }
        // Cut between the first opening and the last closing parenthesis, because a thread name
        // may contain parentheses. From "12 (a) b) S" this takes "a) b".
        std::string const name = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 1));
        std::string field;
        // Reads seven fields after the name and leaves the seventh, the flags, in field. For "S 1
        // 2 2 0 -1 64" that is "64".
        for (int i = 0; i < 7 && rest >> field; ++i) { }
        unsigned long flags = 0;
        try {
            flags = std::stoul(field);
        } catch (std::exception const&) {
            continue;
        }
        if (flags & exiting_flag) {
            continue;
        }
        for (auto known : names) {
            count += name == known ? 1 : 0;
        }
    }
    return count;
}

}
