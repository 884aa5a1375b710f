#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent_roots.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/fake_vm.h"
#include "ozmin-safe/ozmin_vm/testing/function_host_hooks.h"
#include "ozmin-safe/ozmin_vm/testing/small_stack.h"

namespace ozmin::vm {
namespace {

Value number(Heap& heap, double x) { return heap.create_number(x); }

// The heap numbers each root passes, as their values: every root of the agent reaches the
// visitor (numbers stand in for any record, since each is told by its value).
class NumberRoots final : public AgentRootVisitor {
public:
    explicit NumberRoots(Heap& heap)
        : m_heap(heap)
    {
    }
    void value(Value& value) override
    {
        if (value.tag() == ValueTag::Number && value.index() != 0) {
            seen.push_back(m_heap.numbers[HeapNumberIndex::from_u32(value.index())]);
        }
    }
    void script_or_module(Value&) override { }
    void key(PropertyKey& key) override
    {
        Value value = Value::from_bits(key.bits());
        this->value(value);
    }
    void environment(Environment& environment) override { environments.push_back(environment); }
    void executable(ExecutableIndex&) override { }
    void realm(RealmIndex&) override { }
    void source_code(SourceCodeIndex&) override { }
    void private_environment(PrivateEnvironmentIndex&) override { }
    void root_slot(RootSlot& slot) override
    {
        if (slot.tag == uint8_t(ValueTag::Number)) {
            Value value = Value::heap(ValueTag::Number, slot.index);
            this->value(value);
        }
    }
    std::vector<double> seen;
    std::vector<Environment> environments;

private:
    Heap& m_heap;
};

// Each row puts one heap number in one kind of root; the root visit passes it, and a full
// collection marks it.
TEST(AgentRoots, every_kind_of_root_reaches_the_visitor_and_the_marking)
{
    struct Case {
        char const* name;
        void (*place)(Agent& agent, Value value);
    };
    Case const cases[] = {
        { "scoped root", [](Agent& agent, Value value) { agent.scoped_roots.push_value(value); } },
        { "global root", [](Agent& agent, Value value) { agent.heap.global_roots.create_value(value); } },
        { "scoped value collection",
            [](Agent& agent, Value value) {
                agent.scoped_collections.push_values({ Value::integer(1), value });
            } },
        { "parked interpreter state",
            [](Agent& agent, Value value) {
                testing::FakeVm vm;
                vm.register_value = value;
                agent.suspended_vms.push_back(vm.suspend());
            } },
        { "execution context function",
            [](Agent& agent, Value value) {
                agent.execution_context_stack.push_back(
                    ExecutionContext { Value(), std::nullopt, value, RealmIndex() });
            } },
        { "execution context this cache",
            [](Agent& agent, Value value) {
                CodeState code;
                code.this_cache_value = value;
                agent.execution_context_stack.push_back(ExecutionContext { Value(), code, Value(), RealmIndex() });
            } },
        { "arguments shape prototype",
            [](Agent& agent, Value value) { agent.heap.arguments_shapes[3].prototype = value; } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Agent agent;
        Value kept = number(agent.heap, 1.5);
        Value dropped = number(agent.heap, 2.5);
        c.place(agent, kept);
        NumberRoots roots(agent.heap);
        visit_agent_roots(agent, roots);
        EXPECT_EQ(roots.seen, std::vector<double> { 1.5 });
        EXPECT_GE(agent.gc(), 1u);
        static_cast<void>(dropped);
    }
}

// A running context's [[ScriptOrModule]] keeps its script: one more record is marked.
TEST(AgentRoots, the_script_of_a_running_context_is_marked)
{
    Agent agent;
    // The two counts are of one heap: the first collection must not remove the script.
    agent.sweeping = false;
    ScriptIndex script = agent.heap.scripts.push(ScriptRecord {});
    uint64_t without = agent.gc();
    agent.execution_context_stack.push_back(
        ExecutionContext { script_or_module_of(script), std::nullopt, Value(), RealmIndex() });
    EXPECT_EQ(agent.gc(), without + 1);
}

// An execution context's environments reach the visitor, and marking follows a declarative
// environment's bindings and outer chain.
TEST(AgentRoots, environments_of_the_running_context_are_roots)
{
    Agent agent;
    Heap& heap = agent.heap;
    DeclarativeEnvironmentRecord outer;
    outer.bindings.push_back(Binding { binding_name_key(Value::small_string("a")), number(heap, 3.5) });
    Environment outer_environment = Environment::declarative(heap.environments.declaratives.push(std::move(outer)));
    DeclarativeEnvironmentRecord inner;
    inner.outer = outer_environment;
    Environment inner_environment = Environment::declarative(heap.environments.declaratives.push(std::move(inner)));
    CodeState code;
    code.lexical_environment = inner_environment;
    code.variable_environment = inner_environment;
    agent.execution_context_stack.push_back(ExecutionContext { Value(), code, Value(), RealmIndex() });
    NumberRoots roots(heap);
    visit_agent_roots(agent, roots);
    ASSERT_GE(roots.environments.size(), 2u);
    EXPECT_EQ(roots.environments[0], inner_environment);
    uint64_t with_chain = agent.gc();
    // Cutting the inner record's outer link loses the outer record and its binding's number.
    heap.environments.declaratives.at(inner_environment.as_declarative(), "").outer = Environment();
    EXPECT_EQ(agent.gc(), with_chain - 2);
}

// Each row links a million records into one chain held by one root of the running context;
// a collection on a small stack marks every link, through environments and records alike.
TEST(AgentCollection, marks_chains_a_million_long_from_the_agent_roots)
{
    constexpr uint32_t length = 1000000;
    struct Case {
        char const* name;
        // Builds the chain and gives the environment the running context starts from.
        Environment (*build)(Heap& heap);
    };
    Case const cases[] = {
        { "declarative environments by their outer links",
            [](Heap& heap) {
                Environment outer;
                for (uint32_t i = 0; i < length; ++i) {
                    DeclarativeEnvironmentRecord record;
                    record.outer = outer;
                    outer = Environment::declarative(heap.environments.declaratives.push(std::move(record)));
                }
                return outer;
            } },
        { "object environments over bound functions",
            [](Heap& heap) {
                Environment outer;
                Value function = Value::undefined();
                for (uint32_t i = 0; i < length / 2; ++i) {
                    BoundFunctionHeapData bound;
                    bound.target = function;
                    function
                        = Value::heap(ValueTag::BoundFunction, heap.bound_functions.push(std::move(bound)).value());
                    ObjectEnvironmentRecord record;
                    record.outer = outer;
                    record.binding_object = function;
                    outer = Environment::object(heap.environments.objects.push(std::move(record)));
                }
                return outer;
            } },
        { "function environments by their class-element links, bindings holding bound functions",
            [](Heap& heap) {
                Environment previous;
                Value function = Value::undefined();
                for (uint32_t i = 0; i < length / 2; ++i) {
                    BoundFunctionHeapData bound;
                    bound.target = function;
                    function
                        = Value::heap(ValueTag::BoundFunction, heap.bound_functions.push(std::move(bound)).value());
                    DeclarativeEnvironmentRecord bindings;
                    bindings.bindings.push_back(Binding { binding_name_key(Value::small_string("f")), function });
                    FunctionEnvironmentRecord record;
                    record.class_element_environment = previous;
                    record.declarative = heap.environments.declaratives.push(std::move(bindings));
                    previous = Environment::function(heap.environments.functions.push(std::move(record)));
                }
                return previous;
            } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Agent agent;
        Environment start = c.build(agent.heap);
        CodeState code;
        code.lexical_environment = start;
        agent.execution_context_stack.push_back(ExecutionContext { Value(), code, Value(), RealmIndex() });
        uint64_t marked = 0;
        testing::on_small_stack([&] { marked = agent.gc(); });
        EXPECT_GE(marked, uint64_t(length / 2));
    }
}

// After a collection the agent's figures follow the budget rule: the counters start again,
// the usage is the estimate, and a heap over its limit ends the running script.
TEST(AgentCollection, sets_the_usage_the_budget_and_the_out_of_memory_termination)
{
    struct Case {
        char const* name;
        std::optional<uint64_t> limit;
        bool terminates;
    };
    Case const cases[] = {
        { "no limit", std::nullopt, false },
        { "far under the limit", uint64_t(1) << 40, false },
        { "over the limit", 1000, true },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Agent agent;
        agent.heap_limit = c.limit;
        agent.heap.alloc_counter = 12345;
        agent.heap.external_bytes = 77;
        agent.over_limit_at_start = true;
        uint64_t before = agent.heap.collection_count;
        agent.gc();
        EXPECT_EQ(agent.heap.collection_count, before + 1);
        EXPECT_EQ(agent.heap.alloc_counter, 0u);
        EXPECT_EQ(agent.heap.external_bytes, 0u);
        EXPECT_FALSE(agent.over_limit_at_start);
        EXPECT_GT(agent.heap_size_at_last_collection, 0u);
        EXPECT_FALSE(agent.host_ratio.has_value());
        EXPECT_GE(agent.collection_threshold, c.limit ? 0x4000u : 0x200000u);
        EXPECT_EQ(agent.termination, c.terminates ? TerminationState::OutOfMemory : TerminationState::Running);
        if (c.terminates) {
            EXPECT_EQ(agent.step_budget, 1u);
        }
    }
}

// With a host figure the usage is the host's and the ratio is stored; an interrupted script
// that is over the limit stays interrupted.
TEST(AgentCollection, a_host_figure_gives_the_usage_and_an_interrupt_stays)
{
    Agent agent;
    testing::FunctionHostHooks hooks;
    hooks.usage = [] { return std::optional<uint64_t>(uint64_t(1) << 30); };
    agent.host_hooks = &hooks;
    agent.heap_limit = uint64_t(1) << 29;
    agent.termination = TerminationState::Interrupted;
    agent.gc();
    EXPECT_EQ(agent.heap_size_at_last_collection, uint64_t(1) << 30);
    EXPECT_EQ(agent.host_ratio, std::optional<uint64_t>(4096));
    EXPECT_EQ(agent.termination, TerminationState::Interrupted);
    EXPECT_EQ(agent.step_budget, 1u);
}

}
}
