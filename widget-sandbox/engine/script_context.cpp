/*
 * Runs script code in one engine under a heap limit and turns whatever happens into a
 * `ScriptOutcome`. Control goes both ways: `ScriptContext` enters the engine through the `em`
 * calls, and while script runs the engine calls back into `call_host_function` and
 * `poll_interrupt`. The two sides meet in `m_state`: a callback can't end the run itself, so it
 * records an interrupt kind there, and the method that made the entry reads and clears it
 * afterwards. Deadlines are also read from `m_state`, so they must be set before the entry they
 * limit. Code that works for the host rather than the widget switches to meter slot 0 while it
 * runs.
 */
#include "widget-sandbox/engine/script_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ozmin-safe/ozmin_embed/host_functions.h"
#include "ozmin-safe/ozmin_embed/values.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/promise_machinery.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/script.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "widget-sandbox/engine/engine_texts.h"
#include "widget-sandbox/json/json_writer.h"

namespace widget_sandbox::engine {

namespace em = ozmin::vm::embedding;

namespace {

using Kind = em::EntryResult::Kind;

}

std::string host_number_text(double value)
{
    // NaN goes first because it compares false with everything; only its sign bit tells the two
    // texts apart.
    if (std::isnan(value)) {
        return std::signbit(value) ? "-nan" : "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    // The bound keeps the cast well inside int64_t. 7.0 gives "7" and -0.0 equals its own floor,
    // so it gives "0"; 33.300000000000004 has a fraction and 1e15 is not below the bound, so both
    // take the 17-digit path.
    if (std::floor(value) == value && std::fabs(value) < 1e15) {
        return std::to_string(static_cast<int64_t>(value));
    }
    return json::json_number_to_g17_text(value);
}

ScriptContext::ScriptContext(uint64_t heap_limit, std::shared_ptr<service_api::PlatformServices> platform,
    std::shared_ptr<ozmin::meter::MeterSlot> slot)
    : m_heap_limit(heap_limit)
    , m_platform(std::move(platform))
    , m_slot(std::move(slot))
{
}

ScriptContext::~ScriptContext()
{
    // The engine's blocks are freed with its slot current, where they were charged.
    ozmin::meter::CurrentSlotScope slot(m_slot->number());
    // Reset here and not left to the members' own destruction, which would run after the slot
    // scope has ended. The interpreter was built on the agent inside the handle's engine, so it
    // goes first.
    m_interpreter.reset();
    m_handle.reset();
}

base::Result<std::unique_ptr<ScriptContext>, std::string> ScriptContext::create(uint64_t heap_limit,
    std::shared_ptr<service_api::PlatformServices> platform, std::shared_ptr<ozmin::meter::MeterSlot> slot,
    std::optional<ozmin::vm::gc::StressSchedule> gc_stress)
{
    // The context must exist before its engine, which takes it as its host. Until the handle is
    // stored below `m_handle` is null, and none of the EmbedHost callbacks touch it.
    std::unique_ptr<ScriptContext> context(
        new ScriptContext(heap_limit, std::move(platform), slot ? std::move(slot) : ozmin::meter::MeterSlot::claim()));
    {
        ozmin::meter::CurrentSlotScope slot(context->m_slot->number());
        auto created = em::create_engine_realm(heap_limit, stack_allowance, *context);
        if (!created.handle) {
            return created.error.empty() ? std::string(texts::engine_not_created) : std::move(created.error);
        }
        context->m_handle = std::move(created.handle);
        context->m_handle->meter_slot = context->m_slot->number();
        ozmin::vm::Agent& agent = context->m_handle->engine()->agent;
        // The interpreter gets a raw pointer: to the shared collector by default, or to the one
        // `m_stress` owns, which therefore has to live as long as the interpreter.
        ozmin::vm::bytecode::FrameCollector* collector = &ozmin::vm::bytecode::agent_collection();
        if (gc_stress) {
            // The realm is made: from here every new record gets its dead filler.
            context->m_stress = std::make_unique<ozmin::vm::bytecode::StressCollection>(*gc_stress);
            ozmin::vm::bytecode::StressCollection::start(agent);
            collector = context->m_stress.get();
        }
        context->m_interpreter = std::make_unique<ozmin::vm::bytecode::Interpreter>(
            agent, ozmin::vm::bytecode::InterpreterOptions { .collector = collector });
        // An allocation over the heap limit ends the running script instead of throwing
        // a catchable error.
        // NOTE: switching the mode is a plain flag on the engine's agent, set in place; it
        // has no failure to report, so there is no text for a mode the engine did not take.
        context->m_handle->engine()->agent.terminate_on_out_of_memory = true;
    }
    return context;
}

std::optional<std::string> ScriptContext::define_host_function(std::string_view name, HostFunction function)
{
    ozmin::meter::CurrentSlotScope slot(m_slot->number());
    // The id handed back is the function's index in the table, 0 for the first and 1 for the
    // second, and `call_host_function` looks it up by that index. Nothing here removes or reorders
    // entries, so ids stay valid.
    return em::define_host_function(*m_handle, name, [&] {
        m_state.host_functions.push_back(std::move(function));
        return static_cast<uint32_t>(m_state.host_functions.size() - 1);
    });
}

ScriptOutcome ScriptContext::host_error_text(em::EntryResult const& result)
{
    // The recorded kind is judged before `result`, since it holds the real cause of a stop the
    // engine may report only as an interruption. It is cleared in the same step: left set, it
    // would make every later host call return at once and every poll stop the script.
    InterruptKind const kind = std::exchange(m_state.interrupt_kind, InterruptKind::None);
    if (kind == InterruptKind::OutOfMemory) {
        return ScriptOutcome::error(std::string(texts::internal_out_of_memory), true, true);
    }
    if (kind == InterruptKind::HostFunctionFailed) {
        return ScriptOutcome::error(std::string(texts::internal_prefix) + m_state.host_failure_message, true);
    }
    switch (result.kind) {
    case Kind::ScriptFailure:
        return ScriptOutcome::error(result.text.empty() ? std::string(texts::unknown_error) : result.text, false);
    case Kind::NotAFunction:
        return ScriptOutcome::error(result.text + " is not a function", false);
    // With no recorded kind the text is the general one; a caller that wants to know whether a
    // deadline was the cause reads `tripped`, which nothing here resets.
    case Kind::Interrupted:
        return ScriptOutcome::error(std::string(texts::internal_interrupted), true);
    case Kind::OutOfMemory:
        return ScriptOutcome::error(std::string(texts::internal_out_of_memory), true, true);
    case Kind::BrokenEngine:
    case Kind::Refused:
        return ScriptOutcome::error(std::string(texts::internal_prefix) + result.text, true);
    case Kind::Value:
        break;
    }
    switch (result.value.kind) {
    case em::HostValue::Kind::Number:
        return ScriptOutcome { ScriptOutcome::Kind::Number, std::nullopt, result.value.number, false, false };
    case em::HostValue::Kind::Text:
        // A string result counts as a memory failure when it alone is larger than the whole heap
        // limit: with a limit of 1000, 1000 bytes pass and 1001 fail. A limit of 0 turns the check
        // off.
        if (m_heap_limit != 0 && result.value.text.size() > m_heap_limit) {
            return ScriptOutcome::error(std::string(texts::internal_out_of_memory), true, true);
        }
        return ScriptOutcome { ScriptOutcome::Kind::Value, result.value.text, 0, false, false };
    case em::HostValue::Kind::Other:
        break;
    }
    // Any other value is a success without text, which keeps it distinct from an empty string,
    // whose `text` is set.
    return ScriptOutcome {};
}

ScriptOutcome ScriptContext::run_script(std::string_view source)
{
    return host_error_text(em::run_in_realm(*m_handle, source, em::SourceKind::Script));
}

ScriptOutcome ScriptContext::run_module(std::string_view source)
{
    return host_error_text(em::run_in_realm(*m_handle, source, em::SourceKind::Module));
}

ScriptContext::BundleRun ScriptContext::run_compiled_script(
    std::string_view source, std::string_view name, ozmin::vm::CompiledScriptCache& cache)
{
    std::shared_ptr<ozmin::vm::CompiledScript const> compiled;
    {
        // The throw-away engine's heap, and the cache's copy of the text, belong to the process.
        ozmin::meter::CurrentSlotScope unmetered(0);
        // The time spent in the lookup is added to the deadline afterwards: with a deadline of
        // 10.0 and a lookup of 0.4 seconds the script has until 10.4. An infinite deadline stays
        // infinite.
        double const lookup_start = m_platform->steady_seconds();
        compiled = cache.find_or_compile(name, source);
        // So does its time, and the wait behind another engine's compilation: neither uses up
        // this run's wall-clock limit, which is the script's own.
        m_state.wall_deadline += std::max(0.0, m_platform->steady_seconds() - lookup_start);
    }
    BundleRun run;
    if (!compiled) {
        ScriptOutcome outcome = run_script(source);
        if (outcome.is_error()) {
            run.error = std::move(outcome);
        }
        return run;
    }
    // Set before the entry, so it stays true when the imported script then fails; `error` alone
    // tells about the ending.
    run.ran_compiled = true;
    auto result = em::run_entry(*m_handle, [&](ozmin::vm::Agent& agent, ozmin::vm::RealmIndex realm) {
        ozmin::vm::ScriptIndex const script = ozmin::vm::import_compiled_script(agent, realm, *compiled);
        return em::completion_to_entry_result(agent, ozmin::vm::script_evaluation(agent, script));
    });
    ScriptOutcome outcome = host_error_text(result);
    if (outcome.is_error()) {
        run.error = std::move(outcome);
    }
    return run;
}

bool ScriptContext::keep_global_function(std::string_view name)
{
    bool kept = false;
    // Reading a global can run a getter, which is script code: it may throw, call host functions
    // or be interrupted. So the read happens inside an entry, and its result is checked like that
    // of any other run.
    auto result = em::run_entry(*m_handle, [&](ozmin::vm::Agent& agent, ozmin::vm::RealmIndex realm) {
        auto read
            = ozmin::vm::get(agent, *ozmin::vm::Object::try_from(ozmin::vm::realm_global_object(agent.heap, realm)),
                ozmin::vm::property_key_from_str(agent.heap, name));
        if (read.is_error()) {
            return em::error_value_to_text(agent, read.error());
        }
        if (read->is_function()) {
            em::cache_global_function(*m_handle, name, *read);
            kept = true;
        }
        return em::EntryResult::of_value(em::HostValue::other());
    });
    // A statement of its own, so that the kind is cleared whatever `kept` and `result` say; inside
    // the condition below, short-circuiting could skip it.
    bool const interrupted = std::exchange(m_state.interrupt_kind, InterruptKind::None) != InterruptKind::None;
    return kept && result.kind == Kind::Value && !interrupted;
}

ScriptOutcome ScriptContext::call(std::string_view name, std::span<std::string const> arguments)
{
    return host_error_text(em::call_global_function(*m_handle, name, arguments));
}

// The broken check comes first, so the job queue of a broken engine is not looked at.
bool ScriptContext::has_pending_jobs() { return !m_handle->is_broken() && !m_handle->host()->pending_jobs().empty(); }

std::optional<ScriptOutcome> ScriptContext::run_next_job()
{
    if (!has_pending_jobs()) {
        return std::nullopt;
    }
    auto result = em::run_entry(*m_handle, [&](ozmin::vm::Agent& agent, ozmin::vm::RealmIndex) {
        auto& jobs = m_handle->host()->pending_jobs();
        // Checked again inside the entry, because `front` on an empty queue is undefined.
        if (jobs.empty()) {
            return em::EntryResult::of_value(em::HostValue::other());
        }
        // The job leaves the queue before it runs: a job that fails is not run a second time, and
        // the queue may change while it runs.
        ozmin::vm::PromiseJobRecord job = std::move(jobs.front());
        jobs.pop_front();
        auto ran = ozmin::vm::run_promise_job(agent, std::move(job));
        // Termination is looked at before the job's own result, so a stopped job is reported as an
        // interruption or a memory failure and not as a script's throw.
        if (agent.termination == ozmin::vm::TerminationState::Interrupted) {
            return em::EntryResult::of_kind(Kind::Interrupted);
        }
        if (agent.termination == ozmin::vm::TerminationState::OutOfMemory) {
            return em::EntryResult::of_kind(Kind::OutOfMemory);
        }
        // A FinalizationRegistry cleanup callback's throw is the job's failure.
        if (ran.is_error()) {
            return em::error_value_to_text(agent, ran.error());
        }
        return em::EntryResult::of_value(em::HostValue::other());
    });
    return host_error_text(result);
}

uint64_t ScriptContext::memory_in_use() const { return ozmin::meter::heap_usage(*m_slot).value_or(0); }

em::HostResult ScriptContext::call_host_function(uint32_t host_id, std::vector<em::HostValue> arguments)
{
    // The argument texts, the function's own work and its answer are the host's memory, so slot 0
    // is current for the whole call.
    ozmin::meter::CurrentSlotScope unmetered(0);
    // Once an interrupt is pending, no further host function runs, even if the script gets to
    // another call before the next poll. An unknown id gets the same default result.
    if (m_state.interrupt_kind != InterruptKind::None || host_id >= m_state.host_functions.size()) {
        return {};
    }
    std::vector<std::string> texts;
    texts.reserve(arguments.size());
    for (auto& argument : arguments) {
        switch (argument.kind) {
        case em::HostValue::Kind::Text: {
            // Measured before the cut at the first NUL, so the full length counts against the
            // limit.
            if (m_heap_limit != 0 && argument.text.size() > m_heap_limit) {
                m_state.interrupt_kind = InterruptKind::OutOfMemory;
                return {};
            }
            std::string text = std::move(argument.text);
            // Arguments end at their first NUL: "ab", NUL, "cd" becomes "ab". Without a NUL `find`
            // gives npos and the minimum keeps the whole text.
            text.resize(std::min(text.size(), text.find('\0')));
            texts.push_back(std::move(text));
            break;
        }
        case em::HostValue::Kind::Number:
            texts.push_back(host_number_text(argument.number));
            break;
        // An empty text holds the place, so the arguments after it keep their positions.
        case em::HostValue::Kind::Other:
            texts.emplace_back();
            break;
        }
    }
    // A copy: the function may define further host functions and grow the table.
    HostFunction const function = m_state.host_functions[host_id];
    HostAnswer answer = function(texts);
    em::HostResult result;
    // `has_text` decides here, not whether `text` is empty: a fatal answer that carries a message
    // but leaves the flag false ends as out of memory. The script sees no error to catch; the next
    // poll stops it.
    if (answer.kind == HostAnswer::Kind::Fatal) {
        if (!answer.has_text) {
            m_state.interrupt_kind = InterruptKind::OutOfMemory;
        } else {
            m_state.interrupt_kind = InterruptKind::HostFunctionFailed;
            m_state.host_failure_message = std::string(texts::host_function_failed) + answer.text;
        }
        return result;
    }
    // Covers strings, bytes and thrown messages alike, since each of their factories sets
    // `has_text`.
    if (answer.has_text && m_heap_limit != 0 && answer.text.size() > m_heap_limit) {
        m_state.interrupt_kind = InterruptKind::OutOfMemory;
        return result;
    }
    switch (answer.kind) {
    case HostAnswer::Kind::Undefined:
    case HostAnswer::Kind::Fatal:
        break;
    case HostAnswer::Kind::Null:
        result.kind = em::HostResult::Kind::Null;
        break;
    case HostAnswer::Kind::Text:
        result.kind = em::HostResult::Kind::RawText;
        result.bytes = std::move(answer.text);
        break;
    case HostAnswer::Kind::Number:
        result.kind = em::HostResult::Kind::Number;
        result.number = answer.number;
        break;
    case HostAnswer::Kind::Bytes:
        result.kind = em::HostResult::Kind::Bytes;
        result.bytes = std::move(answer.text);
        break;
    case HostAnswer::Kind::Throw:
        result.kind = em::HostResult::Kind::Error;
        result.bytes = em::repair_utf8(answer.text);
        break;
    }
    return result;
}

bool ScriptContext::poll_interrupt()
{
    ozmin::meter::CurrentSlotScope unmetered(0);
    // Stops without setting `tripped`, which is kept for the two deadlines below.
    if (m_state.interrupt_kind != InterruptKind::None) {
        return true;
    }
    if (m_platform->steady_seconds() > m_state.wall_deadline) {
        m_state.tripped = true;
        return true;
    }
    // Without a CPU deadline the thread's CPU clock is not read. The wall-clock check above has
    // already been made, so it holds either way.
    if (m_state.cpu_deadline >= std::numeric_limits<double>::infinity()) {
        return false;
    }
    if (m_platform->thread_cpu_seconds() > m_state.cpu_deadline) {
        m_state.tripped = true;
        return true;
    }
    return false;
}

double ScriptContext::local_time_zone_offset(double time)
{
    ozmin::meter::CurrentSlotScope unmetered(0);
    // `time` is in milliseconds. Rounding down, where a plain cast would go towards zero, puts
    // times before the epoch in the right second: -1500 gives -2, not -1.
    double const seconds = std::floor(time / 1000);
    // Casting NaN or an infinity to int64_t is undefined, so such times get offset 0.
    if (!std::isfinite(seconds)) {
        return 0;
    }
    return 1000.0 * m_platform->time_zone_offset(static_cast<int64_t>(seconds));
}

// Passes on a missing reading as it is, while `memory_in_use` turns it into 0.
std::optional<uint64_t> ScriptContext::heap_usage() { return ozmin::meter::heap_usage(*m_slot); }

void ScriptContext::run_unmetered(std::function<void()> const& work)
{
    ozmin::meter::CurrentSlotScope unmetered(0);
    work();
}

}
