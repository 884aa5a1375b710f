/*
 * Runs script or module source on one engine agent and turns the outcome into printed lines and an
 * exit status. The constructor wires the hooks, the first realm, the interpreter and the global
 * functions together; a run then evaluates the source, drains the promise jobs that the hooks
 * queued, and reports termination, an uncaught throw or an unhandled heap-limit rejection. Host
 * functions called by scripts come back to the shell through one shared pointer. Engine handles
 * that must outlive an allocation sit in scoped roots, and those that must outlive a call sit in
 * global roots that have to be given back.
 */
#include "tools/ozmin/shell.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/promise_machinery.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/array_buffer_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/script.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "platform/clock.h"

namespace ozmin::shell {

using namespace ozmin::vm;

namespace {

// The host functions below are plain functions with no shell argument, so they find their shell
// here. The constructor sets it and the destructor clears it; with two shells alive, the one made
// last receives the calls.
Shell* running_shell = nullptr;

// Maps the kind stored in an Error record to the prefix of the report line. Kinds without a case
// of their own, plain errors included, print as "Error".
std::string_view error_name(ExceptionType kind)
{
    switch (kind) {
    case ExceptionType::AggregateError:
        return "AggregateError";
    case ExceptionType::EvalError:
        return "EvalError";
    case ExceptionType::RangeError:
        return "RangeError";
    case ExceptionType::ReferenceError:
        return "ReferenceError";
    case ExceptionType::SyntaxError:
        return "SyntaxError";
    case ExceptionType::TypeError:
        return "TypeError";
    case ExceptionType::URIError:
        return "URIError";
    default:
        return "Error";
    }
}

// ToString of a value without letting a second throw escape: its kind text then.
std::string text_of(Agent& agent, Value value)
{
    // ToString throws on a symbol, so symbols take their descriptive text instead, such as
    // "Symbol(x)".
    if (value.is_symbol()) {
        return std::string(string_bytes(agent.heap, symbol_descriptive_string(agent, value)));
    }
    // For an object this can run a script's own toString, which may throw; the kind tag below then
    // stands in, so a report line can still be built.
    auto text = to_string(agent, value);
    if (!text.has_value()) {
        return std::string(string_bytes(agent.heap, object_kind_tag_string(agent, value)));
    }
    return std::string(string_bytes(agent.heap, *text));
}

// The one line of an uncaught exception: `Name: message` from an Error record, from the
// "name" and "message" of another object, or the value's text.
std::string uncaught_line(Agent& agent, Value thrown)
{
    // An Error record takes its prefix from its kind, not from a "name" property. A TypeError
    // record holding the message "bad" gives "TypeError: bad" without any property lookup.
    if (thrown.tag() == ValueTag::Error) {
        auto const& error = agent.heap.errors[ErrorIndex::from_u32(thrown.index())];
        std::string line(error_name(error.kind));
        if (!error.message.is_empty()) {
            line += ": ";
            line += string_bytes(agent.heap, error.message);
            return line;
        }
        // An error a script made (`new TypeError("...")`) keeps its message as a property.
        RootScope scope(agent.scoped_roots);
        // Making the key allocates, and the lookup may run a getter, so the thrown value is rooted
        // first and read back through the root.
        Rooted<Value> rooted(agent.scoped_roots, thrown);
        auto message = get(agent, *Object::try_from(rooted.get()), property_key_from_str(agent.heap, "message"));
        // A failed lookup, a missing message and an empty one all leave the bare kind name, for
        // example "RangeError".
        if (message.has_value() && !message->is_undefined()) {
            std::string const text = text_of(agent, *message);
            if (!text.empty()) {
                line += ": " + text;
            }
        }
        return line;
    }
    // An object such as { name: "A", message: "b" } gives "A: b"; with the message undefined it
    // gives just "A".
    if (thrown.is_object()) {
        RootScope scope(agent.scoped_roots);
        Rooted<Value> rooted(agent.scoped_roots, thrown);
        auto name = get(agent, *Object::try_from(rooted.get()), property_key_from_str(agent.heap, "name"));
        if (!name.has_value() || name->is_undefined()) {
            // An object without a name, such as the harness's Test262Error, says what it is
            // through its own toString ("Test262Error: message").
            return text_of(agent, rooted.get());
        }
        std::string line = text_of(agent, *name);
        auto message = get(agent, *Object::try_from(rooted.get()), property_key_from_str(agent.heap, "message"));
        if (message.has_value() && !message->is_undefined()) {
            line += ": " + text_of(agent, *message);
        }
        return line;
    }
    // Primitives have no name to show, so `throw 5` is reported as "Uncaught 5".
    return "Uncaught " + text_of(agent, thrown);
}

// print(...values): the String values joined by spaces, then a newline.
JsResult<Value> print(Agent& agent, Value, ArgumentsList arguments)
{
    // The whole line is collected before anything is written, so a conversion that throws on a
    // later argument leaves no partial output. print(1, "a") writes "1 a", and print() writes an
    // empty line.
    std::string line;
    for (uint32_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) {
            line += ' ';
        }
        Value value = arguments.get(i);
        if (value.is_symbol()) {
            return agent.throw_exception_with_message(ExceptionType::TypeError, "Cannot convert a Symbol to a string");
        }
        Value text = OZMIN_TRY(to_string(agent, value));
        // The bytes are copied into the line at once, before the next argument's conversion can
        // allocate on the heap or run script code.
        line += string_bytes(agent.heap, text);
    }
    line += '\n';
    running_shell->out() << line << std::flush;
    return Value::undefined();
}

// $262.evalScript(source): runs `source` as a script in the global scope of the function's
// own realm (a built-in runs in its realm).
JsResult<Value> eval_script(Agent& agent, Value, ArgumentsList arguments)
{
    Value source = arguments.size() > 0 ? arguments.get(0) : Value::undefined();
    Value text = OZMIN_TRY(to_string(agent, source));
    // The text is copied out of the heap because parsing and running the script allocate on that
    // same heap, while evaluate holds just a view of its source.
    std::string copy(string_bytes(agent.heap, text));
    return running_shell->evaluate(copy, agent.running_realm_index());
}

JsResult<Value> collect(Agent&, Value, ArgumentsList)
{
    running_shell->request_collection();
    return Value::undefined();
}

// $262.clearKeptObjects(): ECMA-262 ClearKeptObjects, as at the end of a job.
JsResult<Value> clear_kept(Agent& agent, Value, ArgumentsList)
{
    clear_kept_objects(agent);
    return Value::undefined();
}

JsResult<Value> create_realm_function(Agent&, Value, ArgumentsList) { return running_shell->add_realm(); }

// $262.detachArrayBuffer(buffer): ECMA-262 DetachArrayBuffer with an undefined key; the engine
// knows a detached buffer by its missing data block.
JsResult<Value> detach_array_buffer(Agent& agent, Value, ArgumentsList arguments)
{
    Value buffer = arguments.size() > 0 ? arguments.get(0) : Value::undefined();
    // A missing argument has become undefined by now, so it fails this tag check and throws the
    // same TypeError as a value of the wrong type.
    if (buffer.tag() != ValueTag::ArrayBuffer) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, "detachArrayBuffer needs an ArrayBuffer");
    }
    // The buffer's key counts as undefined, so a second argument with any other value is a
    // mismatch.
    if (arguments.size() > 1 && !arguments.get(1).is_undefined()) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, "the detach key does not match");
    }
    // Called with a heap and an index, this picks the engine's overload and does not recurse into
    // this function.
    detach_array_buffer(agent.heap, ArrayBufferIndex::from_u32(buffer.index()));
    return Value::undefined();
}

// The members of $262.agent that need a second agent: the shell runs only one.
JsResult<Value> agent_unavailable(Agent& agent, Value, ArgumentsList)
{
    return agent.throw_exception_with_message(
        ExceptionType::TypeError, "$262.agent cannot reach other agents: the shell runs one agent");
}

// $262.agent.sleep(milliseconds): blocks the shell's thread, at most a minute.
JsResult<Value> agent_sleep(Agent& agent, Value, ArgumentsList arguments)
{
    Value milliseconds = arguments.size() > 0 ? arguments.get(0) : Value::undefined();
    Value number = OZMIN_TRY(to_number(agent, milliseconds));
    double wait = number_value(agent.heap, number);
    // The comparison is false for NaN, zero and negative numbers, which return at once. The cap is
    // applied before the integer conversion, so Infinity becomes 60000 and stays in range; 1500.7
    // sleeps 1500 ms.
    if (wait > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(std::min(wait, 60000.0))));
    }
    return Value::undefined();
}

// $262.agent.monotonicNow(): milliseconds of a clock that never goes back.
JsResult<Value> agent_monotonic_now(Agent&, Value, ArgumentsList)
{
    // The count starts at the steady clock's own epoch, so the difference between two readings has
    // meaning but a single reading is not a time of day.
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return Value::integer(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}

// Counts steps in whole refills: each poll adds one refill and asks for an interrupt once the
// total reaches the limit. A limit of 2.5 refills therefore stops the script at the third poll.
// Without a limit nothing is counted and the answer is always false.
bool ShellHooks::poll_interrupt() const
{
    if (!m_steps.has_value()) {
        return false;
    }
    m_used += step_budget_refill;
    return m_used >= *m_steps;
}

// Takes milliseconds and returns milliseconds, though the platform call works in seconds: a time
// of 1500 asks for second 1, and an offset of 3600 comes back as 3600000. When the platform has no
// answer the offset is 0.
double ShellHooks::local_time_zone_offset(double time) const
{
    if (!std::isfinite(time)) {
        return 0;
    }
    // The bounds lie just inside the int64_t range, about 9.22e18, so the cast below is defined
    // for any finite time.
    double seconds = std::clamp(std::trunc(time / 1000), -9.2e18, 9.2e18);
    std::optional<int32_t> offset = platform::utc_offset_at(int64_t(seconds));
    return offset ? double(*offset) * 1000 : 0;
}

// Jobs go in at the back and take_job removes them from the front, so they run in the order they
// were queued. Cleanup jobs share this queue.
void ShellHooks::enqueue_promise_job(Agent&, PromiseJobRecord&& job) const { m_jobs.push_back(std::move(job)); }

// The cleanup job is wrapped as a promise job so that drain_jobs can treat both kinds alike.
void ShellHooks::enqueue_finalization_registry_cleanup_job(Agent&, FinalizationCleanupJob job) const
{
    m_jobs.push_back(finalization_cleanup_host_job(job));
}

namespace {

// Whether `reason` is the RangeError the engine throws for an allocation over the heap limit.
// Engine-made errors carry their message in the record; a script's own errors never do.
bool is_heap_limit_error(Agent& agent, Value reason)
{
    // Kind and exact text must both match, and the message must be in the record itself. A
    // script's own RangeError with the same wording keeps it as a property and is not taken for a
    // heap-limit failure.
    if (reason.tag() != ValueTag::Error) {
        return false;
    }
    auto const& error = agent.heap.errors[ErrorIndex::from_u32(reason.index())];
    return error.kind == ExceptionType::RangeError && error.message.is_string()
        && string_bytes(agent.heap, error.message) == vm::texts::over_heap_limit;
}

}

// Keeps a list of promises rejected by the heap limit with no handler yet. A rejection adds a
// global root, and a handler attached later removes it again; what remains is read by
// take_unhandled_limit_rejection after the jobs have run. Other rejections are not recorded.
void ShellHooks::promise_rejection_tracker(Agent& agent, Value promise, bool handled) const
{
    if (promise.tag() != ValueTag::Promise) {
        return;
    }
    auto index = PromiseIndex::from_u32(promise.index());
    if (handled) {
        // The predicate does more than test: for a matching promise it also gives the global root
        // back. Erasing the slot number without that would leave the promise rooted with nobody
        // left to release it.
        std::erase_if(m_limit_rejections, [&](uint32_t slot) {
            RootSlot root = agent.heap.global_roots.read(slot);
            if (root.index != index.value()) {
                return false;
            }
            (void)agent.heap.global_roots.take_typed<kinds::Promise>(slot);
            return true;
        });
        return;
    }
    PromiseHeapData const& record = agent.heap.promises[index];
    if (record.is_handled || !is_heap_limit_error(agent, record.result)) {
        return;
    }
    // The list stores root slots, not promise indices, so the promise stays alive until the slot
    // is taken back.
    m_limit_rejections.push_back(agent.heap.global_roots.create_typed(index));
}

// Empties the list and releases its roots, returning the reason of the first promise that still
// has no handler. The loop runs on after a match because the remaining slots must be released too.
// The returned value is not rooted, so use it before anything else allocates.
std::optional<Value> ShellHooks::take_unhandled_limit_rejection(Agent& agent)
{
    std::optional<Value> reason;
    for (uint32_t slot : m_limit_rejections) {
        auto index = agent.heap.global_roots.take_typed<kinds::Promise>(slot);
        PromiseHeapData const& record = agent.heap.promises[index];
        if (!reason && !record.is_handled) {
            reason = record.result;
        }
    }
    m_limit_rejections.clear();
    return reason;
}

std::optional<PromiseJobRecord> ShellHooks::take_job()
{
    if (m_jobs.empty()) {
        return std::nullopt;
    }
    // The job is moved out before the pop destroys its place in the queue. The caller then owns it
    // and must either run it or drop it.
    PromiseJobRecord job = std::move(m_jobs.front());
    m_jobs.pop_front();
    return job;
}

Shell::Shell(Options const& options, std::ostream& out, std::ostream& err)
    : hooks(options.steps)
    , m_collection(options.gc_stress, options.gc_stress_schedule)
    , m_out(out)
    , m_err(err)
    , m_module(options.module)
{
    // The shared pointer and the hooks are in place before the realm is made, so engine code that
    // calls back to the host already finds them.
    running_shell = this;
    agent.host_hooks = &hooks;
    char here = 0;
    // The address of a local records how deep the stack is at construction.
    agent.stack_base = reinterpret_cast<uintptr_t>(&here);
    agent.heap_limit = options.memory_limit;
    agent.module_exports = &m_module_reads;
    auto created = create_realm(agent);
    // The first realm's number heads the list; add_realm appends those made later.
    m_realm_numbers.push_back(created.realm.value());
    bytecode::InterpreterOptions interpreter_options;
    interpreter_options.fast_calls = options.fast_calls;
    interpreter_options.trace_execution = options.trace_output != nullptr;
    interpreter_options.trace_output = options.trace_output;
    interpreter_options.collector = &m_collection;
    // The stress value is used as the collection threshold from the start, and Collection::collect
    // lowers the threshold to it again after a collection.
    if (options.gc_stress) {
        agent.collection_threshold = *options.gc_stress;
        agent.sweeping = true;
    }
    m_interpreter = std::make_unique<bytecode::Interpreter>(agent, interpreter_options);
    // A failure while setting up the realm's bindings is printed, and construction carries on.
    if (created.bindings.is_error()) {
        m_err << uncaught_line(agent, created.bindings.error().value) << "\n";
    }
    install_globals(realm());
    // Scheduled stress begins after the first realm and its globals exist. The flag is remembered
    // so that add_realm can switch the fillers back on after its pause.
    if (options.gc_stress_schedule) {
        m_stress_fillers = true;
        bytecode::StressCollection::start(agent);
    }
}

// Runs one collection in the chosen mode. A schedule takes over completely; otherwise this does a
// plain collection and then holds the threshold down for stress runs.
void Shell::Collection::collect(Agent& agent)
{
    if (m_schedule) {
        m_schedule->collect(agent);
        return;
    }
    agent.gc();
    // The collection may leave a higher threshold, which would end the stress. With a stress value
    // of 1000, a threshold of 50000 drops to 1000, while one of 400 stays. A terminated agent is
    // left alone.
    if (m_stress && agent.termination == TerminationState::Running) {
        agent.collection_threshold = std::min(agent.collection_threshold, *m_stress);
    }
}

// Builds a further realm with its own print and $262 and returns that new $262 object, which is
// what $262.createRealm() hands to the script.
JsResult<Value> Shell::add_realm()
{
    // A realm's intrinsics are made in runs of neighbouring records: no fillers meanwhile.
    struct Pause {
        Shell& shell;
        explicit Pause(Shell& s)
            : shell(s)
        {
            gc::set_stress_fillers(shell.agent.heap, false);
        }
        // The destructor restores the setting on every way out, including the early return when
        // the realm's bindings fail.
        ~Pause() { gc::set_stress_fillers(shell.agent.heap, shell.m_stress_fillers); }
    } pause(*this);
    // Making a realm leaves its own context running; the calling script's context runs on
    // after it.
    size_t const contexts = agent.execution_context_stack.size();
    // The stack depth was taken just before this call, so whatever lies above it afterwards was
    // left by realm creation and can be cut off without touching the caller's contexts.
    auto created = create_realm(agent);
    auto drop_contexts = [&] {
        agent.execution_context_stack.erase(
            agent.execution_context_stack.begin() + contexts, agent.execution_context_stack.end());
    };
    if (created.bindings.is_error()) {
        drop_contexts();
        return created.bindings.error();
    }
    RootScope scope(agent.scoped_roots);
    // Installing the globals allocates, so the realm is rooted first and read through the root
    // from here on.
    Rooted<RealmIndex> realm(agent.scoped_roots, created.realm);
    install_globals(realm.get());
    drop_contexts();
    m_realm_numbers.push_back(realm.get().value());
    PropertyKey key = property_key_from_str(agent.heap, "$262");
    Value global = realm_global_object(agent.heap, realm.get());
    return get(agent, *Object::try_from(global), key);
}

// Creates print and the $262 object with its nested agent object, and puts both on the realm's
// global object. New host functions should go through host_function and define_on, which keep the
// rooting order right.
Value Shell::install_globals(RealmIndex realm_index)
{
    RootScope scope(agent.scoped_roots);
    Rooted<RealmIndex> realm(agent.scoped_roots, realm_index);
    // Each name is made before its function, so that no handle is held across the other's
    // allocation.
    auto host_function = [&](auto behaviour, std::string_view name, uint8_t length) {
        Value function_name = agent.heap.string_from_str(name);
        return create_builtin_function(agent, behaviour, function_name, length, realm.get());
    };
    define_global(realm, "print", host_function(print, "print", 0));
    // The prototype is looked up in this realm's intrinsics, so objects of a second realm do not
    // inherit from the first realm's Object.prototype.
    auto new_object = [&] {
        RealmIntrinsicBases const& bases = realm_intrinsic_bases(agent.heap, realm.get());
        return Value::heap(ValueTag::Object,
            ordinary_object_create_empty(agent, intrinsic_prototype_for(bases, ProtoIntrinsics::Object)).value());
    };
    Rooted<Value> rooted_host(agent.scoped_roots, new_object());
    Rooted<Value> rooted_agent(agent.scoped_roots, new_object());
    // The value is rooted before the key is made, because making the key allocates. The target
    // comes in as a root, not as a plain value, so that it is read after that allocation.
    auto define_on = [&](Rooted<Value> const& target, std::string_view name, Value value) {
        RootScope value_scope(agent.scoped_roots);
        Rooted<Value> rooted_value(agent.scoped_roots, value);
        PropertyKey key = property_key_from_str(agent.heap, name);
        auto defined = try_create_data_property(agent, *Object::try_from(target.get()), key, rooted_value.get());
        (void)defined;
    };
    define_on(rooted_host, "global", realm_global_object(agent.heap, realm.get()));
    define_on(rooted_host, "evalScript", host_function(eval_script, "evalScript", 1));
    define_on(rooted_host, "createRealm", host_function(create_realm_function, "createRealm", 0));
    define_on(rooted_host, "detachArrayBuffer", host_function(detach_array_buffer, "detachArrayBuffer", 1));
    define_on(rooted_host, "gc", host_function(collect, "gc", 0));
    define_on(rooted_host, "clearKeptObjects", host_function(clear_kept, "clearKeptObjects", 0));
    // These names exist so that a script can look them up, but calling one throws a TypeError.
    for (std::string_view name : { "start", "broadcast", "getReport", "receiveBroadcast", "report", "leaving" }) {
        define_on(rooted_agent, name, host_function(agent_unavailable, name, 1));
    }
    define_on(rooted_agent, "sleep", host_function(agent_sleep, "sleep", 1));
    define_on(rooted_agent, "monotonicNow", host_function(agent_monotonic_now, "monotonicNow", 0));
    define_on(rooted_host, "agent", rooted_agent.get());
    define_global(realm, "$262", rooted_host.get());
    return rooted_host.get();
}

// Same order as define_on: root the value, make the key, and fetch the global object last, so that
// no plain handle is held across the allocation.
void Shell::define_global(Rooted<RealmIndex> const& realm, std::string_view name, Value value)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted(agent.scoped_roots, value);
    PropertyKey key = property_key_from_str(agent.heap, name);
    Value global = realm_global_object(agent.heap, realm.get());
    auto defined = try_create_data_property(agent, *Object::try_from(global), key, rooted.get());
    (void)defined;
}

// Parses and runs a script in the given realm. Parse errors do not stop the shell: the first
// diagnostic becomes a thrown SyntaxError, which $262.evalScript passes on to the calling script.
JsResult<Value> Shell::evaluate(std::string_view source, RealmIndex realm)
{
    auto parsed = parse_script(agent, source, realm, 0);
    if (parsed.script.is_none()) {
        return agent.throw_exception(ExceptionType::SyntaxError, parsed.diagnostics.front());
    }
    return script_evaluation(agent, parsed.script);
}

// Returns the module for a path, parsing it on first use. Later requests for the same path get the
// same module, so files that import each other do not load forever. Paths are compared as text, so
// callers must pass them normalised. A failed read or parse is not stored.
JsResult<SourceTextModuleIndex> ShellModuleHost::module_for(
    Agent& agent, std::string const& path, std::optional<std::string_view> source, RealmIndex realm)
{
    for (File const& file : m_files) {
        if (file.path == path) {
            return SourceTextModuleIndex::from_u32(agent.heap.global_roots.read(file.root_slot).index);
        }
    }
    // Declared outside the branch because `source` becomes a view of it and is still needed by the
    // parser below.
    std::string text;
    if (!source.has_value()) {
        std::ifstream stream(path, std::ios::binary);
        if (!stream) {
            return agent.throw_exception(ExceptionType::TypeError, "Cannot find module '" + path + "'");
        }
        std::stringstream buffer;
        buffer << stream.rdbuf();
        text = buffer.str();
        source = text;
    }
    // Modules are numbered from 1 and stored at that number minus 1: the first gets number 1 and
    // lands in m_files[0]. load_imported_module relies on this, so the push below must follow a
    // successful parse with nothing added in between.
    auto parsed = parse_module(agent, *source, realm, m_files.size() + 1);
    if (parsed.module.is_none()) {
        return agent.throw_exception(ExceptionType::SyntaxError, parsed.diagnostics.front());
    }
    m_files.push_back({ path, agent.heap.global_roots.create_typed(parsed.module) });
    return parsed.module;
}

// Turns an import specifier into a file path and hands it to module_for. Specifiers that do not
// start with "./", "../" or "/" throw a TypeError, since there is no package lookup.
JsResult<SourceTextModuleIndex> ShellModuleHost::load_imported_module(
    Agent& agent, SourceTextModuleIndex referrer, ModuleRequestIndex request)
{
    std::string const specifier(string_bytes(agent.heap, agent.heap.module_requests[request].specifier));
    bool const relative = specifier.starts_with("./") || specifier.starts_with("../") || specifier.starts_with("/");
    if (!relative) {
        return agent.throw_exception(ExceptionType::TypeError, "Cannot find module '" + specifier + "'");
    }
    // A script's `import()` loads into the running realm, relative to the script's file.
    uint64_t file = 0;
    RealmIndex realm = agent.running_realm_index();
    std::filesystem::path base = m_script_path.empty()
        ? std::filesystem::current_path()
        : std::filesystem::absolute(std::filesystem::path(m_script_path)).parent_path();
    // A module resolves its imports against its own file's directory and loads them into its own
    // realm. A number outside 1 to m_files.size() names no file, so the current directory is used.
    if (!referrer.is_none()) {
        auto const& record = agent.heap.source_text_modules[referrer];
        file = record.host_defined;
        realm = record.realm;
        base = file >= 1 && file <= m_files.size() ? std::filesystem::path(m_files[file - 1].path).parent_path()
                                                   : std::filesystem::current_path();
    }
    // From /t/a, "../b.js" becomes /t/a/../b.js and then /t/b.js. Normalising the text lets
    // different spellings of one path meet in the module_for lookup.
    std::string const path = (base / specifier).lexically_normal().string();
    return module_for(agent, path, std::nullopt, realm);
}

// Loads, links and evaluates a module, then drains the jobs. Failures reach it in two ways:
// loading and linking return an error, while evaluation hands back a promise that may be rejected
// now or by a later job.
int Shell::run_module(std::string_view source, std::string const& path)
{
    // Source without a path is treated as main.js in the current directory, so its relative
    // imports start there.
    std::filesystem::path identity = path.empty() ? std::filesystem::path("main.js") : std::filesystem::path(path);
    std::error_code ignored;
    identity = std::filesystem::absolute(identity, ignored).lexically_normal();
    // The evaluation's promise stays in a global root while the jobs run.
    std::optional<uint32_t> evaluation;
    auto result = [&]() -> JsResult<void> {
        SourceTextModuleIndex module = OZMIN_TRY(m_modules.module_for(agent, identity.string(), source, realm()));
        RootScope scope(agent.scoped_roots);
        Rooted<SourceTextModuleIndex> rooted(agent.scoped_roots, module);
        OZMIN_TRY_VOID(load_requested_modules(agent, rooted.get(), m_modules));
        OZMIN_TRY_VOID(link_module(agent, rooted.get()));
        // Set only after loading and linking have succeeded; on an earlier error it stays empty
        // and there is no promise to look at.
        evaluation = agent.heap.global_roots.create_typed(evaluate_module(agent, rooted.get()));
        return {};
    }();
    clear_kept_objects(agent);
    // A rejected evaluation is reported once the jobs queued before it are done with.
    auto rejection = [&]() -> std::optional<Value> {
        PromiseHeapData const& promise
            = agent.heap.promises[PromiseIndex::from_u32(agent.heap.global_roots.read(*evaluation).index)];
        if (promise.state != PromiseHeapData::rejected) {
            return std::nullopt;
        }
        return promise.result;
    };
    int const status = [&] {
        if (auto terminated = report_termination()) {
            return *terminated;
        }
        // This test must come before rejection(), which reads the evaluation's root without
        // checking that it exists.
        if (result.is_error()) {
            m_err << uncaught_line(agent, result.error().value) << "\n";
            return 1;
        }
        // A module that has already failed ends here with status 1, before drain_jobs is called.
        if (auto error = rejection()) {
            m_err << uncaught_line(agent, *error) << "\n";
            return 1;
        }
        int drained = drain_jobs();
        if (drained == 0) {
            // With top-level await the promise may be rejected by one of the drained jobs, so it
            // is checked again. A nonzero status from the drain is kept as it is.
            if (auto error = rejection()) {
                m_err << uncaught_line(agent, *error) << "\n";
                drained = 1;
            }
        }
        return drained;
    }();
    // All outcomes above meet here, so the root is released exactly once if it was made.
    if (evaluation.has_value()) {
        (void)agent.heap.global_roots.take_typed<kinds::Promise>(*evaluation);
    }
    return status;
}

Shell::~Shell()
{
    // If a newer shell has taken over the pointer, destroying this one must not clear it.
    if (running_shell == this) {
        running_shell = nullptr;
    }
}

// Prints why the agent stopped and gives status 3, distinct from the 1 of an uncaught error.
// Nothing is returned while the agent is still running, and the caller goes on.
std::optional<int> Shell::report_termination()
{
    if (agent.termination == TerminationState::Running) {
        return std::nullopt;
    }
    m_err << (agent.termination == TerminationState::Interrupted ? "Script terminated: interrupted"
                                                                 : "Script terminated: out of memory")
          << "\n";
    return 3;
}

// Looks at own properties of the global object, so a top-level `var x` can be found, while `let`
// and `const` bindings do not live there and give no value.
std::optional<Value> Shell::global_for_testing(std::string_view name)
{
    std::optional<Object> global = Object::try_from(realm_global_object(agent.heap, realm()));
    if (!global) {
        return std::nullopt;
    }
    TryOwnProperty const own = global->try_get_own_property(agent, property_key_from_str(agent.heap, name));
    if (own.code != TryOwnProperty::Code::Found || !own.descriptor.has_value()) {
        return std::nullopt;
    }
    return own.descriptor.value;
}

int Shell::run_source(std::string_view source)
{
    if (m_module) {
        return run_module(source, "");
    }
    return run_script(source);
}

int Shell::run_script(std::string_view source)
{
    auto result = evaluate(source, realm());
    // The script is a job of its own: the references it kept alive are released.
    clear_kept_objects(agent);
    // Termination is checked before the result, so a stopped agent gives status 3 whatever the
    // evaluation returned.
    if (auto terminated = report_termination()) {
        return *terminated;
    }
    // An uncaught throw returns 1 without running the jobs that the script had queued.
    if (result.is_error()) {
        m_err << uncaught_line(agent, result.error().value) << "\n";
        return 1;
    }
    return drain_jobs();
}

// Runs queued jobs until none are left, including those that jobs add on the way. Returns 3 if the
// agent was terminated, 1 if a job threw or a heap-limit rejection had no handler, and otherwise
// 0.
int Shell::drain_jobs()
{
    // Each job runs in the first realm's context unless it names a realm of its own; a job
    // that ends the agent ends the drain, and the jobs left behind release their roots.
    int status = 0;
    while (auto job = hooks.take_job()) {
        if (agent.termination != TerminationState::Running) {
            vm::drop_promise_job(agent, std::move(*job));
            continue;
        }
        size_t const contexts = agent.execution_context_stack.size();
        if (contexts == 0) {
            vm::push_realm_context(agent, realm());
        }
        auto ran = vm::run_promise_job(agent, std::move(*job));
        // Drops the contexts left by the job and the one pushed above. Starting from an empty
        // stack, a leftover size of 1 is cut to min(1, 0) = 0; the min also keeps resize from
        // growing the stack.
        agent.execution_context_stack.resize(std::min(agent.execution_context_stack.size(), contexts));
        clear_kept_objects(agent);
        // A cleanup callback's throw is reported as uncaught; the other jobs still run.
        if (ran.is_error()) {
            m_err << uncaught_line(agent, ran.error().value) << "\n";
            status = 1;
        }
    }
    // After termination the recorded rejections are taken just to release their roots; the
    // termination message is the one report.
    if (auto terminated = report_termination()) {
        (void)hooks.take_unhandled_limit_rejection(agent);
        return *terminated;
    }
    // A job that failed at the heap limit with no handler is a failure, not a success.
    if (auto reason = hooks.take_unhandled_limit_rejection(agent)) {
        m_err << uncaught_line(agent, *reason) << "\n";
        return 1;
    }
    return status;
}

}
