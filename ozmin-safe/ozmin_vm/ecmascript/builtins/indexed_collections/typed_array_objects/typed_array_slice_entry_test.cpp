#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fast_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/typed_array_objects/typed_array_core.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_length.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "tools/ozmin/shell.h"

// slice's fast entry called from C++ against the method called on the same receiver and
// arguments: where the entry answers, the method gives an array of the same kind, length and
// bytes, and the entry takes the step of the species getter call the memo skips, the method
// that and its call's (which the entry's caller takes); where the
// method would throw first (the step's limit check, the call depth, the heap limit) or the
// memo does not hold, the entry declines and takes nothing.
namespace ozmin::shell {
namespace {

using vm::Agent;
using vm::ArgumentsList;
using vm::Rooted;
using vm::RootScope;
using vm::Value;

class SliceEntry {
public:
    SliceEntry()
        : m_shell(Options {}, m_out, m_err)
        , m_scope(m_shell.agent.scoped_roots)
    {
        // The sources, each sliced once so that its kind's memo holds; `cold` is a kind no
        // slice has read yet.
        int status = m_shell.run_source(
            "var fill = (a) => { var big = typeof a[0] == 'bigint'; for (var i = 0; i < a.length; i++) a[i] = big ?"
            " BigInt(i * 37 - 100) : (i * 37 - 100) * 1.25; return a; };"
            " var rb = new ArrayBuffer(32, { maxByteLength: 64 }); var tracking = fill(new Int16Array(rb, 2));"
            " var sources = [fill(new Uint8Array(9)), fill(new Float64Array(7)), fill(new BigInt64Array(5)),"
            " fill(new Uint8ClampedArray(12)).subarray(3, 10), tracking, fill(new Int32Array(5000))];"
            " for (var k = 0; k < sources.length; k++) { sources[k].slice(); globalThis['s' + k] = sources[k]; }"
            " rb.resize(20); tracking.slice(); var cold = fill(new Uint16Array(6));"
            " var slice = Object.getPrototypeOf(Uint8Array.prototype).slice;");
        EXPECT_EQ(status, 0) << m_err.str();
    }
    int run(char const* source) { return m_shell.run_source(source); }

    Agent& agent() { return m_shell.agent; }
    Value source(uint32_t k) { return m_shell.global_for_testing("s" + std::to_string(k)).value(); }
    Value cold() { return m_shell.global_for_testing("cold").value(); }
    Value global_slice() { return m_shell.global_for_testing("slice").value(); }

    // The entry's answer (empty: declined) and the steps it took from `budget`.
    std::pair<Value, uint32_t> entry(Value receiver, ArgumentsList arguments, uint32_t budget)
    {
        agent().step_budget = budget;
        Value answer
            = vm::typed_array_fast_call(agent(), vm::fast_ids::typed_array_prototype_slice, receiver, arguments);
        return { answer, budget - agent().step_budget };
    }
    // The method's result (empty: thrown) and the steps it took from `budget`.
    std::pair<Value, uint32_t> method(Value receiver, ArgumentsList arguments, uint32_t budget)
    {
        agent().step_budget = budget;
        auto result = vm::call(agent(), global_slice(), receiver, arguments);
        return { result.is_error() ? Value() : *result, budget - agent().step_budget };
    }

    // Kind, length and bytes of a typed array.
    std::string shown(Value array)
    {
        std::span<uint8_t> bytes = vm::typed_array_bytes(agent().heap, array);
        std::ostringstream text;
        text << int(array.tag()) << " " << vm::typed_array_length_now(agent().heap, array).value_or(99999) << ":";
        for (uint8_t byte : bytes) {
            text << " " << int(byte);
        }
        return text.str();
    }

private:
    std::ostringstream m_out;
    std::ostringstream m_err;
    Shell m_shell;
    RootScope m_scope;
};

Value argument_of(std::optional<int64_t> x) { return x ? Value::integer(*x) : Value::undefined(); }

TEST(TypedArraySliceEntry, answers_with_the_methods_array_and_steps_for_integer_arguments)
{
    SliceEntry realm;
    Agent& agent = realm.agent();
    RootScope scope(agent.scoped_roots);
    struct Bounds {
        std::optional<int64_t> start;
        std::optional<int64_t> end;
        uint32_t count;
    };
    Bounds const bounds[]
        = { { std::nullopt, std::nullopt, 0 }, { 1, std::nullopt, 1 }, { -2, std::nullopt, 1 }, { 3, 1, 2 },
              { -100, 100, 2 }, { 0, -7, 2 }, { 2, 2, 2 }, { 4, int64_t(1) << 40, 2 }, { -(int64_t(1) << 40), 5, 2 } };
    for (uint32_t k = 0; k < 6; ++k) {
        for (Bounds const& b : bounds) {
            for (uint32_t count : { 0u, 1u, 2u }) {
                if (count < b.count) {
                    continue;
                }
                SCOPED_TRACE("source " + std::to_string(k) + ", " + std::to_string(b.start.value_or(-999)) + " "
                    + std::to_string(b.end.value_or(-999)) + ", " + std::to_string(count) + " arguments");
                Value arguments[2] = { argument_of(b.start), argument_of(b.end) };
                ArgumentsList list(arguments, count);
                Rooted<Value> source(agent.scoped_roots, realm.source(k));
                // The method first, which fills the memo where it did not hold.
                Rooted<Value> first(agent.scoped_roots, realm.method(source.get(), list, 1000).first);
                ASSERT_FALSE(first.get().is_empty());
                auto [fast, fast_steps] = realm.entry(source.get(), list, 1000);
                Rooted<Value> kept(agent.scoped_roots, fast);
                auto [general, general_steps] = realm.method(source.get(), list, 1000);
                ASSERT_FALSE(general.is_empty());
                // The call's step and the getter's.
                EXPECT_EQ(general_steps, 2u);
                uint64_t const length = vm::typed_array_length_now(agent.heap, general).value_or(0);
                // An empty result is made by the constructor called, which the entry leaves to the method.
                if (length == 0) {
                    EXPECT_TRUE(kept.get().is_empty());
                    EXPECT_EQ(fast_steps, 0u);
                    continue;
                }
                ASSERT_FALSE(kept.get().is_empty());
                // The getter's: the caller of an entry takes the call's.
                EXPECT_EQ(fast_steps, 1u);
                EXPECT_EQ(realm.shown(kept.get()), realm.shown(general));
                EXPECT_EQ(realm.shown(first.get()), realm.shown(general));
                EXPECT_NE(kept.get(), general);
            }
        }
    }
}

// Each road where the method would throw before its copy, or could run code: the entry declines
// without taking a step, and the method throws or answers as it would have anyway.
TEST(TypedArraySliceEntry, declines_where_the_call_could_throw_or_run_code)
{
    SliceEntry realm;
    Agent& agent = realm.agent();
    RootScope scope(agent.scoped_roots);
    Rooted<Value> source(agent.scoped_roots, realm.source(0));
    Value one = Value::integer(1);
    ArgumentsList list(&one, 1);
    // The method fills the memo of each kind used below.
    for (uint32_t k : { 0u, 4u, 5u }) {
        ASSERT_FALSE(realm.method(realm.source(k), list, 1000).first.is_empty());
    }
    // The step budget before the call's step, which the entry's caller takes after it: at 3
    // the getter's step leaves 2, above the call's; at 2 the method's getter step, from the 1
    // the call's leaves, reaches the limit check (which refills the budget), so the entry
    // declines.
    EXPECT_FALSE(realm.entry(source.get(), list, 3).first.is_empty());
    auto [declined, steps] = realm.entry(source.get(), list, 2);
    EXPECT_TRUE(declined.is_empty());
    EXPECT_EQ(steps, 0u);
    agent.step_budget = 2;
    EXPECT_FALSE(vm::call(agent, realm.global_slice(), source.get(), list).is_error());
    EXPECT_EQ(agent.step_budget, vm::step_budget_refill);
    // Not an Integer argument, and a kind whose memo does not hold yet.
    Value half = vm::number_from_f64(agent.heap, 1.5);
    EXPECT_TRUE(realm.entry(source.get(), ArgumentsList(&half, 1), 1000).first.is_empty());
    Rooted<Value> cold(agent.scoped_roots, realm.cold());
    EXPECT_TRUE(realm.entry(cold.get(), list, 1000).first.is_empty());
    // A view out of bounds (the tracking view's buffer shrunk below its offset).
    ASSERT_EQ(realm.run("rb.resize(1);"), 0);
    Rooted<Value> tracking(agent.scoped_roots, realm.source(4));
    EXPECT_TRUE(realm.entry(tracking.get(), list, 1000).first.is_empty());
    EXPECT_TRUE(realm.method(tracking.get(), list, 1000).first.is_empty());
    // The call depth: the method checks the getter call one context deeper than its caller.
    auto& contexts = agent.execution_context_stack;
    size_t const depth = contexts.size();
    vm::ExecutionContext const top = contexts.back();
    while (contexts.size() < vm::max_execution_contexts - 1) {
        contexts.push_back(top);
    }
    EXPECT_FALSE(realm.entry(source.get(), list, 1000).first.is_empty());
    EXPECT_FALSE(realm.method(source.get(), list, 1000).first.is_empty());
    contexts.push_back(top);
    EXPECT_TRUE(realm.entry(source.get(), list, 1000).first.is_empty());
    EXPECT_TRUE(realm.method(source.get(), list, 1000).first.is_empty());
    while (contexts.size() > depth) {
        contexts.pop_back();
    }
    // The heap limit: a block that does not fit is refused, the entry declines after the failed
    // attempt and the method refuses the same slice; one that fits only after a collection is
    // made by both, each asking for that collection.
    Rooted<Value> large(agent.scoped_roots, realm.source(5));
    agent.heap_limit = 10000;
    auto [refused, refused_steps] = realm.entry(large.get(), ArgumentsList(), 1000);
    EXPECT_TRUE(refused.is_empty());
    EXPECT_EQ(refused_steps, 0u);
    EXPECT_TRUE(realm.method(large.get(), ArgumentsList(), 1000).first.is_empty());
    for (bool fast : { true, false }) {
        SCOPED_TRACE(fast ? "entry" : "method");
        agent.heap_limit = agent.heap_usage_estimate() + 1000;
        agent.collection_threshold = uint64_t(1) << 40;
        Value made = fast ? realm.entry(large.get(), ArgumentsList(), 1000).first
                          : realm.method(large.get(), ArgumentsList(), 1000).first;
        EXPECT_FALSE(made.is_empty());
        EXPECT_EQ(agent.collection_threshold, 0u);
    }
    agent.heap_limit = std::nullopt;
    EXPECT_FALSE(realm.entry(large.get(), ArgumentsList(), 1000).first.is_empty());
}

}
}
