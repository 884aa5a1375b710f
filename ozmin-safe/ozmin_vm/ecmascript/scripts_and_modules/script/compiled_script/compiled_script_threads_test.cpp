/*
 * Starts six threads that ask one shared cache for the same source text and run what it returns,
 * each in an engine built on the thread's own stack. The cache and the text are shared by
 * reference, while the agent, realm and interpreter belong to a single run. The results and the
 * compilation count are compared only after the joins.
 */
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_script_cache.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/script.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/environment_stress.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"

namespace ozmin::vm {

namespace {

// Compiles once through the cache and imports and runs the record in an engine of its own.
std::string run_cached(CompiledScriptCache& cache, std::string const& text)
{
    auto record = cache.find_or_compile("bundle.js", text);
    if (record == nullptr) {
        return "no record";
    }
    // The address of a local tells the agent where its stack begins, so it has to be taken on the
    // thread that runs the engine.
    char stack_mark = 0;
    Agent agent;
    agent.stack_base = reinterpret_cast<uintptr_t>(&stack_mark);
    RealmIndex realm = create_realm(agent).realm;
    testing::EnvironmentStress stress;
    bytecode::Interpreter interpreter(agent, stress.options());
    stress.start(agent);
    agent.execution_context_stack.push_back(ExecutionContext { Value(), std::nullopt, Value(), realm });
    ScriptIndex script = import_compiled_script(agent, realm, *record);
    // The import's context goes before the evaluation, which pushes one of its own.
    agent.execution_context_stack.pop_back();
    auto result = script_evaluation(agent, script);
    if (result.is_error()) {
        return "throws";
    }
    auto string = to_string(agent, *result);
    return string.is_error() ? "?" : std::string(string_bytes(agent.heap, *string));
}

TEST(CompiledScriptCacheTest, engines_on_many_threads_share_one_compilation_and_import_it_at_once)
{
    CompiledScriptCache cache;
    std::string const text = "function f(n) { return n < 2 ? n : f(n - 1) + f(n - 2); } f(15);";
    // Sized before the threads start: each writes its own element and the vector never
    // reallocates.
    std::vector<std::string> results(6);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        // `i` is captured by value because the loop goes on changing it.
        threads.emplace_back([&, i] { results[i] = run_cached(cache, text); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::string const& result : results) {
        EXPECT_EQ(result, "610");
    }
    EXPECT_EQ(cache.compilations(), 1u);
}

}

}
