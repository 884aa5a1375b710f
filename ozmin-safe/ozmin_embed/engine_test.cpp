/*
 * Drives real engines through their embedding interface and compares the EntryResult or error text
 * that comes back. The tests create an engine for a host object, put native built-ins or host
 * functions on its global object, and then call them by name, each call being its own entry. Where
 * a test needs the agent, the heap or property attributes, it works inside run_entry and hands
 * back a HostValue. The recording host is shared state between test and engine: what it stores
 * shows which calls arrived, and its fields steer the next answer or interrupt. Failed entries are
 * often followed by an ordinary btoa call, which shows whether the engine is still usable.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_embed/engine.h"
#include "ozmin-safe/ozmin_embed/host_functions.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm::embedding {

// GoogleTest finds this overload by the argument's type, so a failed comparison of two results
// prints their content instead of raw bytes.
void PrintTo(EntryResult const& result, std::ostream* out);

namespace {

using Kind = EntryResult::Kind;

// A host whose interrupt answer is a field and whose host functions echo their call.
class EchoHost final : public EmbedHost {
public:
    // Records the call first, then hands out the oldest queued answer. With no answer queued it
    // returns a default HostResult, which the tests see as HostValue::other(), so a test that only
    // cares about the recorded calls need not prepare anything.
    HostResult call_host_function(uint32_t host_id, std::vector<HostValue> arguments) override
    {
        calls.push_back({ host_id, arguments });
        if (answers.empty()) {
            return {};
        }
        HostResult answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    // Reads the field at the time of the poll, so a test can turn interruption on and off between
    // entries of the same engine.
    bool poll_interrupt() override { return interrupt; }
    double local_time_zone_offset(double) override { return 0; }
    std::optional<uint64_t> heap_usage() override { return std::nullopt; }
    void run_unmetered(std::function<void()> const& work) override { work(); }

    struct Call {
        uint32_t host_id;
        std::vector<HostValue> arguments;
    };
    std::vector<Call> calls;
    // Consumed from the front, one per call, so the order in the list is the order of the calls
    // that receive them.
    std::vector<HostResult> answers;
    bool interrupt { false };
};

// Zero for a limit selects the default: no heap limit, and a native stack limit of 0x100000. The
// engine works with the caller's host by reference, so the tests declare the host before the
// handle and the handle is destroyed first.
std::unique_ptr<EngineHandle> new_engine(EmbedHost& host, uint64_t memory_limit = 0, uint64_t stack_limit = 0)
{
    auto created = create_engine_realm(memory_limit, stack_limit, host);
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed creation is
    // only recorded here together with its error text.
    EXPECT_TRUE(created.error.empty()) << created.error;
    return std::move(created.handle);
}

// Puts a built-in function on the engine's global object, inside an entry.
void define_global(EngineHandle& handle, std::string_view name, RegularBehaviour behaviour)
{
    auto result = run_entry(handle, [&](Agent& agent, RealmIndex realm) {
        Value function = create_builtin_function(agent, behaviour, agent.heap.string_from_str(name), 0, realm);
        Value global = realm_global_object(agent.heap, realm);
        // The property is writable and configurable but not enumerable, unlike the ones
        // define_host_function creates, which are enumerable.
        auto defined = Object::try_from(global)->internal_define_own_property(
            agent, property_key_from_str(agent.heap, name), PropertyDescriptor::data(function, true, false, true));
        // Defining a property can fail in two ways, by throwing or by answering false, and both
        // have to be ruled out.
        EXPECT_TRUE(!defined.is_error() && *defined);
        return EntryResult::of_value(HostValue::other());
    });
    EXPECT_EQ(result.kind, Kind::Value);
}

// Runs one complete entry with text arguments. Calls in this file that pass an Agent first are a
// different function, the script-level call that works on Values inside an entry that is already
// running.
EntryResult call(EngineHandle& handle, std::string_view name, std::vector<std::string> arguments = {})
{
    return call_global_function(handle, name, arguments);
}

// Control does not come back from engine_stop, so there is no result to return. The text given
// here becomes the text of the BrokenEngine result.
JsResult<Value> stop_the_engine(Agent&, Value, ArgumentsList) { engine_stop("assertion failed: the test stops it"); }

// The loop has no exit of its own: it ends when take_step reports a termination, which the macro
// passes on to the caller. That makes it a probe for interrupts.
JsResult<Value> count_steps_forever(Agent& agent, Value, ArgumentsList)
{
    while (true) {
        OZMIN_TRY_VOID(agent.take_step());
    }
}

// Only asks whether 64 MiB would fit and allocates nothing itself. Under the 1 MiB limit of the
// termination test the check must fail; if it passed, the function would return undefined and the
// entry would succeed.
JsResult<Value> allocate_past_the_limit(Agent& agent, Value, ArgumentsList)
{
    OZMIN_TRY_VOID(agent.check_heap_allocation(64 << 20));
    return Value::undefined();
}

JsResult<Value> answer_random(Agent& agent, Value, ArgumentsList)
{
    return number_from_f64(agent.heap, agent.next_math_random());
}

// Checks how the two creation arguments turn into agent settings. A limit of 4 MiB expects a
// collection threshold of 1 MiB and 8 MiB expects 2 MiB, while 100 MiB still expects 2 MiB, the
// same as no limit at all, so the threshold stops growing with the limit. At the small end a 512
// KiB limit expects 256 KiB.
TEST(EngineCreation, limits_give_the_heap_limit_threshold_and_stack_limit)
{
    struct Case {
        uint64_t memory_limit;
        uint64_t stack_limit;
        // Empty when the memory limit is 0, because no limit differs from a limit of zero bytes.
        std::optional<uint64_t> heap_limit;
        uint64_t threshold;
        uint64_t native_stack_limit;
    };
    Case const cases[] = {
        { 0, 0, std::nullopt, 0x200000, 0x100000 },
        { 4 << 20, 0x480000, 4 << 20, 0x100000, 0x480000 },
        { 8 << 20, 0, 8 << 20, 0x200000, 0x100000 },
        { 100 << 20, 0, 100 << 20, 0x200000, 0x100000 },
        { 0x80000, 0, 0x80000, 0x40000, 0x100000 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.memory_limit);
        NoHost host;
        auto handle = new_engine(host, c.memory_limit, c.stack_limit);
        Agent& agent = handle->engine()->agent;
        EXPECT_EQ(agent.heap_limit, c.heap_limit);
        EXPECT_EQ(agent.collection_threshold, c.threshold);
        EXPECT_EQ(agent.stack_limit, c.native_stack_limit);
        // Creation runs engine code of its own, and these three checks show that it leaves no
        // execution context, scoped root or host record behind.
        EXPECT_TRUE(agent.execution_context_stack.empty());
        EXPECT_EQ(agent.scoped_roots.length(), 0u);
        EXPECT_EQ(host_stack_depth_for_testing(), 0u);
    }
    // With a host ratio of 512 (the host reports twice the estimate) half the room counts half.
    EXPECT_EQ(collection_threshold_at_creation(8 << 20, 0, 0x200000, 512), 0x200000u);
    EXPECT_EQ(collection_threshold_at_creation(1 << 20, 0, 0x200000, 512), 0x40000u);
    // The second argument, 2 MiB, is already above the 1 MiB limit, yet the threshold stays at
    // 0x40000 instead of dropping to zero or wrapping around.
    EXPECT_EQ(collection_threshold_at_creation(1 << 20, 2 << 20, 0x200000, std::nullopt), 0x40000u);
}

TEST(EngineCreation, the_global_object_has_atob_and_btoa)
{
    NoHost host;
    auto handle = new_engine(host);
    for (std::string_view name : { "atob", "btoa" }) {
        SCOPED_TRACE(name);
        // The attributes are read inside an entry because they need the agent; the function's
        // length then travels out as a number and is compared outside.
        auto result = run_entry(*handle, [&](Agent& agent, RealmIndex realm) {
            Object global = *Object::try_from(realm_global_object(agent.heap, realm));
            auto descriptor = **global.internal_get_own_property(agent, property_key_from_str(agent.heap, name));
            EXPECT_EQ(descriptor.writable, 1);
            EXPECT_EQ(descriptor.enumerable, 0);
            EXPECT_EQ(descriptor.configurable, 1);
            Value length
                = *get(agent, *Object::try_from(descriptor.value), property_key_from_str(agent.heap, "length"));
            return EntryResult::of_value(HostValue::of_number(double(length.inline_integer())));
        });
        EXPECT_EQ(result, EntryResult::of_value(HostValue::of_number(1)));
    }
    // Three bytes fill exactly four base64 characters, so this pair needs no padding. The second
    // argument of atob has no effect on the result.
    EXPECT_EQ(call(*handle, "btoa", { "abc" }), EntryResult::of_value(HostValue::of_text("YWJj")));
    EXPECT_EQ(call(*handle, "atob", { "YWJj", "ignored" }), EntryResult::of_value(HostValue::of_text("abc")));
    // One base64 character carries six bits, too few for a byte, so decoding throws. An uncaught
    // exception reaches the embedder as ScriptFailure with the error's name and message joined by
    // a colon.
    EXPECT_EQ(call(*handle, "atob", { "Y" }),
        EntryResult::of_kind(
            Kind::ScriptFailure, "InvalidCharacterError: The string to be decoded is not correctly encoded"));
}

TEST(EngineCreation, two_engines_have_different_random_sequences)
{
    NoHost host;
    auto first = new_engine(host);
    auto second = new_engine(host);
    define_global(*first, "random", answer_random);
    define_global(*second, "random", answer_random);
    std::vector<double> a;
    std::vector<double> b;
    // Draws are taken in turn from both engines. The vectors are equal only if all four pairs
    // agree, so one chance match would not fail the test.
    for (int i = 0; i < 4; ++i) {
        a.push_back(call(*first, "random").value.number);
        b.push_back(call(*second, "random").value.number);
    }
    EXPECT_NE(a, b);
}

TEST(EngineEntries, call_global_function_refuses_non_functions_and_too_many_arguments)
{
    NoHost host;
    auto handle = new_engine(host);
    // NaN exists on the global object but cannot be called, and the other name does not exist at
    // all. Both give the same kind, with the requested name as the text.
    EXPECT_EQ(call(*handle, "NaN"), EntryResult::of_kind(Kind::NotAFunction, "NaN"));
    EXPECT_EQ(call(*handle, "missing"), EntryResult::of_kind(Kind::NotAFunction, "missing"));
    // One argument more than the limit of 64. After the pop_back exactly 64 remain and the call
    // goes through, which pins both sides of the boundary.
    std::vector<std::string> many(65, "YQ==");
    EXPECT_EQ(call(*handle, "atob", many), EntryResult::of_kind(Kind::Refused, "more than 64 arguments to atob"));
    many.pop_back();
    EXPECT_EQ(call(*handle, "atob", many), EntryResult::of_value(HostValue::of_text("a")));
    // A cached function is found without reading the global object.
    auto cached = run_entry(*handle, [&](Agent& agent, RealmIndex realm) {
        Value btoa = *get(agent, *Object::try_from(realm_global_object(agent.heap, realm)),
            property_key_from_str(agent.heap, "btoa"));
        // Stored under a name that the global object does not have, so the later call can only
        // succeed through the cache.
        cache_global_function(*handle, "encode", btoa);
        return EntryResult::of_value(HostValue::other());
    });
    EXPECT_EQ(cached.kind, Kind::Value);
    EXPECT_EQ(call(*handle, "encode", { "a" }), EntryResult::of_value(HostValue::of_text("YQ==")));
}

// Whatever IsCallable accepts is called: a proxy of a function (without an apply trap it calls
// its target), found on the global object or cached; a proxy of a plain object is no function.
TEST(EngineEntries, call_global_function_calls_every_callable_value_and_only_those)
{
    NoHost host;
    auto handle = new_engine(host);
    auto defined = run_entry(*handle, [&](Agent& agent, RealmIndex realm) {
        Object global = *Object::try_from(realm_global_object(agent.heap, realm));
        // Creating the handler and the proxies allocates on the engine's heap, so each value is
        // rooted before the next allocation and read back through get().
        Rooted<Value> btoa(agent.scoped_roots, *get(agent, global, property_key_from_str(agent.heap, "btoa")));
        // An empty object defines no traps, so a proxy using it as handler passes operations on to
        // its target. It also serves as the plain, uncallable target below.
        Rooted<Value> handler(
            agent.scoped_roots, Value::heap(ValueTag::Object, ordinary_object_create_empty(agent, Value()).value()));
        Rooted<Value> callable(agent.scoped_roots, agent.heap.create_proxy(btoa.get(), handler.get()));
        Rooted<Value> plain(agent.scoped_roots, agent.heap.create_proxy(handler.get(), handler.get()));
        for (auto [name, value] : { std::pair { "proxied", callable.get() }, std::pair { "plain", plain.get() } }) {
            auto put = global.internal_define_own_property(
                agent, property_key_from_str(agent.heap, name), PropertyDescriptor::data(value, true, false, true));
            EXPECT_TRUE(!put.is_error() && *put);
        }
        // This name is never defined on the global object, so the call below tests the cache path,
        // while "proxied" tests the property path with the same value.
        cache_global_function(*handle, "cached_proxy", callable.get());
        return EntryResult::of_value(HostValue::other());
    });
    EXPECT_EQ(defined.kind, Kind::Value);
    EXPECT_EQ(call(*handle, "proxied", { "a" }), EntryResult::of_value(HostValue::of_text("YQ==")));
    EXPECT_EQ(call(*handle, "cached_proxy", { "a" }), EntryResult::of_value(HostValue::of_text("YQ==")));
    EXPECT_EQ(call(*handle, "plain"), EntryResult::of_kind(Kind::NotAFunction, "plain"));
}

// Both engines share one host and one process, so the last check shows that a stop stays within
// the engine it happened in. The broken one answers every later request here with the text of the
// first stop, without running anything.
TEST(EngineEntries, a_stop_breaks_only_its_engine_for_good)
{
    EchoHost host;
    auto broken = new_engine(host);
    auto healthy = new_engine(host);
    define_global(*broken, "stop", stop_the_engine);
    // An empty job queued beforehand makes the later check meaningful: the stop has to empty the
    // queue, since the engine will not run jobs again.
    broken->host()->pending_jobs().push_back(PromiseJobRecord {});
    EXPECT_EQ(call(*broken, "stop"), EntryResult::of_kind(Kind::BrokenEngine, "assertion failed: the test stops it"));
    EXPECT_TRUE(broken->is_broken());
    EXPECT_TRUE(broken->host()->pending_jobs().empty());
    // The stop leaves the entry in the middle of a native call, and the host record pushed for the
    // entry must still be popped.
    EXPECT_EQ(host_stack_depth_for_testing(), 0u);
    EXPECT_EQ(call(*broken, "btoa", { "a" }),
        EntryResult::of_kind(Kind::BrokenEngine, "assertion failed: the test stops it"));
    // Host function definitions are refused too, with the stop's text framed by the function's
    // name.
    EXPECT_EQ(define_host_function(*broken, "later", [] { return 0u; }),
        "host function later: assertion failed: the test stops it");
    // The other engine of the process runs on.
    EXPECT_EQ(call(*healthy, "btoa", { "a" }), EntryResult::of_value(HostValue::of_text("YQ==")));
}

TEST(EngineEntries, terminations_end_one_entry_and_the_next_runs)
{
    EchoHost host;
    // The 1 MiB limit is what makes the 64 MiB request of the allocating function fail.
    auto handle = new_engine(host, 1 << 20);
    Agent& agent = handle->engine()->agent;
    agent.terminate_on_out_of_memory = true;
    define_global(*handle, "spin", count_steps_forever);
    define_global(*handle, "allocate", allocate_past_the_limit);
    // Raised only after both functions are defined, so the interrupt hits the spinning call and
    // not the entries that set up the test. It is lowered again before the engine is reused.
    host.interrupt = true;
    EXPECT_EQ(call(*handle, "spin").kind, Kind::Interrupted);
    host.interrupt = false;
    EXPECT_EQ(call(*handle, "btoa", { "a" }), EntryResult::of_value(HostValue::of_text("YQ==")));
    EXPECT_EQ(call(*handle, "allocate").kind, Kind::OutOfMemory);
    EXPECT_EQ(call(*handle, "btoa", { "a" }), EntryResult::of_value(HostValue::of_text("YQ==")));
    // Without the termination mode the allocation is a RangeError the embedder sees as out of
    // memory, because the engine has a heap limit.
    agent.terminate_on_out_of_memory = false;
    EXPECT_EQ(call(*handle, "allocate").kind, Kind::OutOfMemory);
    // Resetting the agent makes the handle count as broken, with the given text as the reason that
    // later calls report. The agent reference taken above is not used after this.
    handle->reset_agent("closed");
    EXPECT_EQ(call(*handle, "btoa", { "a" }), EntryResult::of_kind(Kind::BrokenEngine, "closed"));
}

// ClearKeptObjects at the end of the entry: the marks of every kept reference go, and the
// agent's flag with them.
TEST(EngineEntries, weak_references_kept_during_an_entry_are_released_when_it_ends)
{
    NoHost host;
    auto handle = new_engine(host);
    Agent& agent = handle->engine()->agent;
    // The records are pushed straight onto the heap, without any script. The third is never passed
    // to add_to_kept_objects and acts as the control: its mark must be clear during the entry as
    // well as after it.
    WeakRefIndex first = agent.heap.weak_refs.push(WeakRefHeapData {});
    WeakRefIndex second = agent.heap.weak_refs.push(WeakRefHeapData {});
    WeakRefIndex untouched = agent.heap.weak_refs.push(WeakRefHeapData {});
    auto ran = run_entry(*handle, [&](Agent& agent, RealmIndex) {
        add_to_kept_objects(agent, first);
        add_to_kept_objects(agent, second);
        EXPECT_TRUE(agent.kept_alive);
        EXPECT_TRUE(agent.heap.weak_refs[first].keeps_target);
        EXPECT_FALSE(agent.heap.weak_refs[untouched].keeps_target);
        return EntryResult::of_value(HostValue::other());
    });
    EXPECT_EQ(ran.kind, Kind::Value);
    EXPECT_FALSE(agent.kept_alive);
    for (WeakRefIndex index : { first, second, untouched }) {
        EXPECT_FALSE(agent.heap.weak_refs[index].keeps_target);
    }
}

// Slots are handed out in order and returned as a uint8_t, so 256 realms use up the values 0 to
// 255. Realm index 256 lands in slot 255, and the next add has to stop the engine rather than wrap
// to slot 0.
TEST(EngineEntries, a_realm_table_holds_at_most_256_realms)
{
    RealmTable table;
    EXPECT_EQ(table.capacity(), 1u);
    for (uint32_t i = 1; i <= 256; ++i) {
        ASSERT_EQ(table.add(RealmIndex::from_u32(i)), uint8_t(i - 1));
    }
    EXPECT_EQ(table.find(255), RealmIndex::from_u32(256));
    // stop_text runs the closure and returns the text of the stop it ends in, so a stop can be
    // compared like an ordinary value.
    EXPECT_EQ(testing::stop_text([&] { table.add(RealmIndex::from_u32(257)); }),
        "Only up to 256 simultaneous Realms are supported");
    // A new table reports a capacity of 1 but holds no realm, so looking up slot 0 must stop as
    // well.
    RealmTable empty;
    EXPECT_EQ(testing::stop_text([&] { (void)empty.find(0); }), "Couldn't find Realm by RealmRoot");
}

// Each byte that is not part of a valid sequence gets its own replacement character, instead of
// one for the whole broken sequence. An encoded surrogate such as ED A0 80 therefore becomes three
// of them, and a cut E2 82 becomes two.
TEST(EngineEntries, source_bytes_are_repaired_byte_by_byte_before_they_run)
{
    struct Case {
        char const* what;
        std::string bytes;
        std::string repaired;
    };
    // The UTF-8 form of U+FFFD, the replacement character.
    std::string const fffd = "\xEF\xBF\xBD";
    // The bytes F0 9F 98 and the letter after them are separate literals because a hex escape
    // takes every hex digit that follows, so a joined literal would read the letter as part of the
    // last escape.
    Case const cases[] = {
        { "valid text is copied", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" },
        { "a lone 0xFF", "'\xFF'", "'" + fffd + "'" },
        { "three bytes of a four-byte sequence, then a letter",
            "\xF0\x9F\x98"
            "a",
            fffd + fffd + fffd + "a" },
        { "an encoded surrogate", "\xED\xA0\x80", fffd + fffd + fffd },
        { "an overlong form", "\xC0\xAF", fffd + fffd },
        { "past U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd },
        { "a sequence cut by the end", "x\xE2\x82", "x" + fffd + fffd },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(repaired_utf8(c.bytes), c.repaired) << c.what;
    }
}

TEST(EngineEntries, run_in_realm_reports_parse_failures_and_refuses_imports)
{
    EchoHost host;
    auto handle = new_engine(host);
    EXPECT_EQ(run_in_realm(*handle, "var = ;", SourceKind::Script),
        EntryResult::of_kind(Kind::ScriptFailure, "SyntaxError: Unexpected token"));
    EntryResult imported = run_in_realm(*handle, "import 'x';", SourceKind::Module);
    EXPECT_EQ(imported.kind, Kind::ScriptFailure);
    // Only a part of the text is compared, since the message may carry more around it. The whole
    // text is printed when the search fails.
    EXPECT_NE(imported.text.find("modules cannot be imported here"), std::string::npos) << imported.text;
    // The engine is idle and usable after both.
    EXPECT_EQ(call(*handle, "btoa", { "a" }), EntryResult::of_value(HostValue::of_text("YQ==")));
}

TEST(HostFunctions, names_are_checked_before_and_inside_the_frame)
{
    NoHost host;
    auto handle = new_engine(host);
    int appended = 0;
    // Returns the count before the increment, so ids start at 0 and the counter afterwards tells
    // how often the callback ran.
    auto append = [&] { return uint32_t(appended++); };
    struct Case {
        std::string name;
        std::optional<std::string> expected;
    };
    // The first two names fail the character check, before the callback runs. The overlong and the
    // empty name pass that check and fail the length check, whose message is framed with the
    // function's name. Only the last one is defined.
    Case const cases[] = {
        { "1abc", "a host function's name must be an identifier of at most 64 characters" },
        { "a-b", "a host function's name must be an identifier of at most 64 characters" },
        { std::string(65, 'a'),
            "host function " + std::string(65, 'a') + ": a host function name must be 1 to 64 bytes" },
        { "", "host function : a host function name must be 1 to 64 bytes" },
        { "$ok_1", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(define_host_function(*handle, c.name, append), c.expected);
    }
    // The callback is appended once the name is an identifier, even when a later step fails.
    EXPECT_EQ(appended, 3);
}

TEST(HostFunctions, the_thirty_third_is_refused_after_its_callback_was_appended)
{
    EchoHost host;
    auto handle = new_engine(host);
    int appended = 0;
    // Ids and slots both count from 0 here because every definition succeeds, so the function
    // named f7 has slot 7 and host id 7.
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(
            define_host_function(*handle, "f" + std::to_string(i), [&] { return uint32_t(appended++); }), std::nullopt);
    }
    EXPECT_EQ(define_host_function(*handle, "f32", [&] { return uint32_t(appended++); }),
        "host function f32: more than 32 host functions");
    // Thirty-two accepted definitions and the refused one, whose id no slot refers to.
    EXPECT_EQ(appended, 33);
    // Each slot keeps naming its own callback.
    EXPECT_EQ(call(*handle, "f7"), EntryResult::of_value(HostValue::other()));
    EXPECT_EQ(call(*handle, "f31"), EntryResult::of_value(HostValue::other()));
    // Calling one function from the middle and the last one shows that each trampoline passes its
    // own slot on and not a shared or final value.
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0].host_id, 7u);
    EXPECT_EQ(host.calls[1].host_id, 31u);
}

TEST(HostFunctions, arguments_and_answers_are_converted)
{
    EchoHost host;
    auto handle = new_engine(host);
    // The id 9 differs from the function's slot, which is 0.
    ASSERT_EQ(define_host_function(*handle, "echo", [] { return 9u; }), std::nullopt);
    // The function's own properties: enumerable on the global object, length 2.
    auto shape = run_entry(*handle, [&](Agent& agent, RealmIndex realm) {
        Object global = *Object::try_from(realm_global_object(agent.heap, realm));
        auto descriptor = **global.internal_get_own_property(agent, property_key_from_str(agent.heap, "echo"));
        EXPECT_EQ(descriptor.enumerable, 1);
        Value length = *get(agent, *Object::try_from(descriptor.value), property_key_from_str(agent.heap, "length"));
        // The length is a fixed 2 whatever the host accepts; the call below passes ten arguments
        // to the same function.
        EXPECT_EQ(length, Value::integer(2));
        // Ten arguments of every kind: only the first eight go to the host.
        Value arguments[10] = { Value::boolean(true), Value::null(), Value::undefined(), Value::integer(42),
            Value::small_string("s"), realm_global_object(agent.heap, realm), Value::small_f64_unchecked(0.5),
            Value::heap(ValueTag::Symbol, 1), Value::integer(9), Value::integer(10) };
        // Called at script level, because an embedder call can pass only texts and could not
        // produce booleans, symbols or objects.
        auto answered = call(agent, descriptor.value, Value::undefined(), ArgumentsList(arguments, 10));
        EXPECT_FALSE(answered.is_error());
        return EntryResult::of_value(HostValue::other());
    });
    EXPECT_EQ(shape.kind, Kind::Value);
    ASSERT_EQ(host.calls.size(), 1u);
    // Integers and fractions both arrive as numbers and strings as texts. Booleans, null,
    // undefined, objects and symbols all collapse into the same marker, so the host cannot tell
    // them apart.
    std::vector<HostValue> expected
        = { HostValue::other(), HostValue::other(), HostValue::other(), HostValue::of_number(42),
              HostValue::of_text("s"), HostValue::other(), HostValue::of_number(0.5), HostValue::other() };
    EXPECT_EQ(host.calls[0].arguments, expected);
    // The answers, one per kind.
    host.answers = {
        { HostResult::Kind::Text, "t\xC3\xA9xt", 0 },
        { HostResult::Kind::RawText, "a\xFF", 0 },
        { HostResult::Kind::Number, {}, 2.5 },
        { HostResult::Kind::Null, {}, 0 },
        { HostResult::Kind::Error, "no such thing", 0 },
        { HostResult::Kind::Bytes, "abc", 0 },
    };
    EXPECT_EQ(call(*handle, "echo"), EntryResult::of_value(HostValue::of_text("t\xC3\xA9xt")));
    // The raw text contains a byte that is not valid UTF-8 and comes back with U+FFFD in its
    // place, while the plain text above is returned unchanged.
    EXPECT_EQ(call(*handle, "echo"), EntryResult::of_value(HostValue::of_text("a\xEF\xBF\xBD")));
    EXPECT_EQ(call(*handle, "echo"), EntryResult::of_value(HostValue::of_number(2.5)));
    // Null has no counterpart among the values an embedder receives, so it shows up as the general
    // marker.
    EXPECT_EQ(call(*handle, "echo"), EntryResult::of_value(HostValue::other()));
    // A host error becomes a thrown RangeError, and as no script catches it, the entry ends in
    // ScriptFailure.
    EXPECT_EQ(call(*handle, "echo"), EntryResult::of_kind(Kind::ScriptFailure, "RangeError: no such thing"));
    // The bytes answer is last in the queue and is fetched inside an entry, because its type and
    // byte length can only be seen on the engine's heap.
    auto bytes = run_entry(*handle, [&](Agent& agent, RealmIndex realm) {
        Value echo = *get(agent, *Object::try_from(realm_global_object(agent.heap, realm)),
            property_key_from_str(agent.heap, "echo"));
        auto buffer = call(agent, echo, Value::undefined(), ArgumentsList());
        EXPECT_EQ(buffer->tag(), ValueTag::ArrayBuffer);
        return EntryResult::of_value(HostValue::of_number(
            double(agent.heap.array_buffers[ArrayBufferIndex::from_u32(buffer->index())].byte_length)));
    });
    EXPECT_EQ(bytes, EntryResult::of_value(HostValue::of_number(3)));
}

// The limit applies to the sum of all string arguments: 4000 + 96 = 4096 passes unchecked, while
// 4000 + 97 = 4097 is checked and fails.
TEST(HostFunctions, only_string_arguments_past_4096_bytes_meet_the_heap_limit)
{
    EchoHost host;
    auto handle = new_engine(host, 1 << 20);
    Agent& agent = handle->engine()->agent;
    agent.terminate_on_out_of_memory = true;
    ASSERT_EQ(define_host_function(*handle, "take", [] { return 0u; }), std::nullopt);
    // The engine already counts itself over the limit, so any checked size fails.
    agent.heap_size_at_last_collection = 2 << 20;
    EXPECT_EQ(call(*handle, "take", { std::string(4000, 'a'), std::string(96, 'b') }).kind, Kind::Value);
    EXPECT_EQ(call(*handle, "take", { std::string(4000, 'a'), std::string(97, 'b') }).kind, Kind::OutOfMemory);
    // Only the first call is recorded, because the size check comes before the host is called.
    EXPECT_EQ(host.calls.size(), 1u);
}

}

}
