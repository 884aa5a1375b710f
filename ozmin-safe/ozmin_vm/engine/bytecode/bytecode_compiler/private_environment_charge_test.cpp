// A class body with private names makes a private environment, which the heap counts: in the
// allocation counter when it is made, in the collector's estimate while it lives, and so
// against the heap limit.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/private_environment.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/script.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"
#include "ozmin-safe/ozmin_vm/heap/environment_records.h"
#include "ozmin-safe/ozmin_vm/heap/gc/heap_size.h"

namespace ozmin::vm::bytecode {
namespace {

// An engine without the collector's stress mode, in either run of the program: a collection
// starts the allocation counter afresh, which the figures below read.
struct ClassEngine {
    ClassEngine()
    {
        agent.stack_base = reinterpret_cast<uintptr_t>(&stack_mark);
        realm = create_realm(agent).realm;
        interpreter = std::make_unique<Interpreter>(agent, InterpreterOptions {});
    }

    // "value: " and the completion as a string, or "throws: " and the thrown value as one.
    std::string run(std::string const& source)
    {
        auto parsed = parse_script(agent, source, realm, 0);
        if (parsed.script.is_none()) {
            return "parse: " + parsed.diagnostics.front();
        }
        auto result = script_evaluation(agent, parsed.script);
        auto string = to_string(agent, result.is_error() ? result.error().value : *result);
        std::string text = string.is_error() ? "?" : std::string(string_bytes(agent.heap, *string));
        return (result.is_error() ? "throws: " : "value: ") + text;
    }

    // The allocation counter's growth over `source`.
    uint64_t charged(std::string const& source)
    {
        uint64_t const before = agent.heap.alloc_counter;
        EXPECT_EQ(run(source), "value: 0") << source;
        return agent.heap.alloc_counter - before;
    }

    char stack_mark = 0;
    Agent agent;
    RealmIndex realm;
    std::unique_ptr<Interpreter> interpreter;
};

TEST(PrivateEnvironmentCharge, each_class_body_with_private_names_is_charged_and_counted_while_it_lives)
{
    static_assert(sizeof(PrivateEnvironmentRecord) == 104);
    ClassEngine engine;
    // Two class bodies alike but for private names; the functions are compiled and run once
    // first, so that the figures below are the classes' own.
    ASSERT_EQ(
        engine.run("var kept = [];"
                   "function withPrivate() { kept.push(class { #a = 1; #b() {} get a() { return this.#a; } }); }"
                   "function withoutPrivate() { kept.push(class { a_ = 1; b_() {} get a() { return this.a_; } }); }"
                   "withPrivate(); withoutPrivate(); kept.length = 0; 0"),
        "value: 0");
    uint64_t const with_private = engine.charged("withPrivate(); 0");
    uint64_t const without_private = engine.charged("withoutPrivate(); 0");
    ASSERT_GE(with_private, without_private + 104) << with_private << " vs " << without_private;
    // The collector's estimate counts each private environment that lives at its size.
    uint64_t const before = gc::heap_size_estimate(engine.agent.heap);
    for (uint32_t i = 0; i < 100; ++i) {
        (void)private_environment::create(engine.agent.heap, PrivateEnvironmentIndex(), 1000 + i);
    }
    EXPECT_EQ(gc::heap_size_estimate(engine.agent.heap) - before, 100u * 104);
}

TEST(PrivateEnvironmentCharge, a_loop_making_private_environments_meets_the_heap_limit)
{
    ClassEngine engine;
    engine.agent.heap_limit = engine.agent.heap_usage_estimate() + (2u << 20);
    std::string const outcome = engine.run(
        "var kept = []; for (var i = 0; i < 10000000; i++) kept.push(class { #p; static #q = i; }); kept.length");
    // The loop ends in the out-of-memory termination, with the script's failure text.
    EXPECT_EQ(engine.agent.termination, TerminationState::OutOfMemory) << outcome;
    EXPECT_EQ(outcome.substr(0, 8), "throws: ");
}

}
}
