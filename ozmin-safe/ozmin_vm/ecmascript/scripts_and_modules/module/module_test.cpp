/*
 * Runs module graphs written as source texts through parsing, loading, linking and evaluation,
 * then compares the thrown message and a global log that the modules append to. A table host turns
 * specifiers into parsed modules, and a hooks object queues the promise jobs, which the engine's
 * run drains before it reads the evaluation's promise. Modules, their statuses and the log last as
 * long as their engine, so table-driven graph cases build a new one each, while other tests reuse
 * one to see what a second run finds. Further tests check the parsed records, request hashes,
 * string order and namespace keys directly.
 */
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/promise_machinery.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/module_namespace.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/module/module.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/environment_stress.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"

namespace ozmin::vm {

namespace {

// A host over a table of module texts by specifier; each text is parsed once.
class TableHost final : public ModuleHost {
public:
    explicit TableHost(RealmIndex realm)
        : m_realm(realm)
    {
    }
    // Read only when a name is first asked for. A test may replace the whole map between runs:
    // modules already parsed stay as they are, and only new names take their text from the new
    // map.
    std::map<std::string, std::string> sources;
    int loads { 0 };

    // The module parsed from `name`'s text, read from its global root (a collection may have
    // renumbered it since).
    SourceTextModuleIndex parsed(Agent& agent, std::string const& name) const
    {
        // The name must have been parsed before, since at() throws for one that was not.
        return SourceTextModuleIndex::from_u32(agent.heap.global_roots.read(m_parsed.at(name)).index);
    }

    // A text that does not parse is not remembered, so only successful parses are kept. The two
    // failures differ in type: TypeError for a name without a text, SyntaxError with the first
    // diagnostic for a text that was refused.
    JsResult<SourceTextModuleIndex> module(Agent& agent, std::string const& name)
    {
        if (m_parsed.contains(name)) {
            return parsed(agent, name);
        }
        auto source = sources.find(name);
        if (source == sources.end()) {
            return agent.throw_exception(ExceptionType::TypeError, "no module " + name);
        }
        auto result = parse_module(agent, source->second, m_realm, 0);
        if (result.module.is_none()) {
            return agent.throw_exception(ExceptionType::SyntaxError, result.diagnostics.front());
        }
        // The root keeps the record across runs, which is what lets a second run of the same name
        // meet the earlier status and evaluation error instead of a new module.
        m_parsed.emplace(name, agent.heap.global_roots.create_typed(result.module));
        return result.module;
    }

    JsResult<SourceTextModuleIndex> load_imported_module(
        Agent& agent, SourceTextModuleIndex, ModuleRequestIndex request) override
    {
        ++loads;
        // The specifier alone picks the module; the referrer and the attributes play no part. It
        // is copied out of the heap because the parse that may follow allocates there.
        std::string name(string_bytes(agent.heap, agent.heap.module_requests[request].specifier));
        return module(agent, name);
    }

private:
    RealmIndex m_realm;
    // The global root slot of each parsed module, by name; the slots go with the heap.
    std::map<std::string, uint32_t> m_parsed;
};

// Hooks whose promise jobs wait in a queue, first in first out, until the test runs them.
class QueueHooks final : public HostHooks {
public:
    // The hook is const, so the queue it fills has to be mutable.
    void enqueue_promise_job(Agent&, PromiseJobRecord&& job) const override { jobs.push_back(std::move(job)); }
    mutable std::deque<PromiseJobRecord> jobs;
};

// One engine with its own heap, realm, job queue and host, so two instances share no modules and
// no log. The constructor needs its order: the hooks are in place before the realm is created, and
// the realm exists before the host that parses into it.
struct ModuleEngine {
    ModuleEngine()
    {
        agent.host_hooks = &hooks;
        agent.stack_base = reinterpret_cast<uintptr_t>(&stack_mark);
        agent.stack_limit = 64 << 20;
        auto created = create_realm(agent);
        realm = created.realm;
        interpreter = std::make_unique<bytecode::Interpreter>(agent, stress.options());
        stress.start(agent);
        agent.module_exports = &module_export_reads();
        host = std::make_unique<TableHost>(realm);
    }

    // Loads, links and evaluates `root`; the thrown error's message when one is thrown.
    std::string run(std::string const& root)
    {
        // An engine stop is turned into text, so that a case fails on its comparison and the
        // remaining cases still run.
        try {
            return run_unguarded(root);
        } catch (EngineStop const& stop) {
            return "engine stop: " + std::string(stop.text());
        }
    }
    // The answer is the empty string when the evaluation is fulfilled, "pending" when it is not
    // settled, and otherwise the message of the error from parsing, loading, linking or
    // evaluation.
    std::string run_unguarded(std::string const& root)
    {
        auto loaded = host->module(agent, root);
        if (loaded.is_error()) {
            return message(loaded.error().value);
        }
        RootScope scope(agent.scoped_roots);
        // Loading and linking can collect and renumber modules, so the index is held in a root and
        // read again with get() for each call.
        Rooted<SourceTextModuleIndex> module(agent.scoped_roots, *loaded);
        auto done = load_requested_modules(agent, module.get(), *host);
        // Linking needs every request answered, so it is skipped when loading failed and the
        // loading error is the one reported.
        if (!done.is_error()) {
            done = link_module(agent, module.get());
        }
        if (done.is_error()) {
            return message(done.error().value);
        }
        // The evaluation's promise, read once every job it led to has run.
        Rooted<PromiseIndex> evaluation(agent.scoped_roots, evaluate_module(agent, module.get()));
        // A job may queue further jobs, as a module with two awaits does, so the loop runs until
        // the queue is empty. Each job is moved out and popped before it runs, because running it
        // can push to the same queue.
        while (!hooks.jobs.empty()) {
            PromiseJobRecord job = std::move(hooks.jobs.front());
            hooks.jobs.pop_front();
            EXPECT_TRUE(run_promise_job(agent, std::move(job)).has_value());
        }
        PromiseHeapData const& evaluated = agent.heap.promises[evaluation.get()];
        // With the queue empty nothing is left that could settle the promise, so this is a final
        // answer, as for an await on a promise that is never resolved.
        if (evaluated.state == PromiseHeapData::pending) {
            return "pending";
        }
        return evaluated.state == PromiseHeapData::rejected ? message(evaluated.result) : "";
    }

    // Three shapes tell failures apart: the message of an error object, "thrown " with the text of
    // a thrown string, and "?" when the message cannot be read or is not a string.
    std::string message(Value error)
    {
        if (!error.is_object()) {
            return "thrown " + std::string(string_bytes(agent.heap, error));
        }
        auto text = get(agent, *Object::try_from(error), property_key_from_str(agent.heap, "message"));
        return text.is_error() || !text->is_string() ? "?" : std::string(string_bytes(agent.heap, *text));
    }

    // The global `log`, which the module texts append to.
    std::string log()
    {
        Value global = realm_global_object(agent.heap, realm);
        auto value = get(agent, *Object::try_from(global), property_key_from_str(agent.heap, "log"));
        // No module has logged yet. A graph that fails before any body runs therefore compares
        // equal to an empty expected log.
        if (value.is_error() || value->is_undefined()) {
            return "";
        }
        return std::string(string_bytes(agent.heap, *value));
    }

    // Valid only for a name the host has parsed, either as a root or through an import.
    ModuleStatus status(std::string const& name)
    {
        return agent.heap.source_text_modules[host->parsed(agent, name)].status;
    }

    char stack_mark = 0;
    // Declared before the agent, which keeps a pointer to it, so the hooks are destroyed after the
    // agent.
    QueueHooks hooks;
    Agent agent;
    RealmIndex realm;
    testing::EnvironmentStress stress;
    std::unique_ptr<bytecode::Interpreter> interpreter;
    std::unique_ptr<TableHost> host;
};

// Each TEST_F gets its own fixture and so its own engine; within one test the modules and the log
// carry over from run to run.
class Modules : public ::testing::Test, public ModuleEngine { };

// A statement that appends `text` to the global log.
std::string say(std::string const& text) { return "globalThis.log = (globalThis.log || '') + " + text + ";\n"; }

// One graph and what it leaves behind. The root is the module named "a", and an empty expected
// error means that the evaluation was fulfilled.
struct GraphCase {
    char const* name;
    std::map<std::string, std::string> sources;
    std::string expected_log;
    std::string expected_error;
};

// The log shows the order in which bodies ran. In the diamond, a enters b, b enters d, so d and b
// run; c then finds d already evaluated and runs, and a comes last: "dbca". In the two-module
// cycle, b finds a already on the stack and does not wait for it, which gives "ba".
TEST_F(Modules, graphs_evaluate_in_post_order_with_live_bindings_and_hoisted_functions)
{
    // The two star export cases differ in where x is bound. When c and d each declare their own x,
    // the name is ambiguous and the import does not link; when d only passes on c's x, both paths
    // end at one binding and the import reads it.
    GraphCase const cases[] = {
        { "a chain runs its deepest module first",
            { { "a", "import 'b';" + say("'a'") }, { "b", "import 'c';" + say("'b'") }, { "c", say("'c'") } }, "cba",
            "" },
        { "a diamond runs the shared module once",
            { { "a", "import 'b'; import 'c';" + say("'a'") }, { "b", "import 'd';" + say("'b'") },
                { "c", "import 'd';" + say("'c'") }, { "d", say("'d'") } },
            "dbca", "" },
        { "in a cycle the module entered second runs first",
            { { "a", "import 'b';" + say("'a'") }, { "b", "import 'a';" + say("'b'") } }, "ba", "" },
        { "a module that imports itself runs once",
            { { "a", "import * as self from 'a'; export let x = 1;" + say("typeof self + self.x") } }, "object1", "" },
        { "an imported let is read live after the exporter changes it",
            { { "a", "import { x, bump } from 'b'; bump();" + say("x") },
                { "b", "export let x = 1; export function bump() { x = x + 1; }" } },
            "2", "" },
        { "a function declaration is callable before its module runs, across a cycle",
            { { "a", "import 'b'; export function f() { return 'f'; }" },
                { "b", "import { f } from 'a';" + say("f()") } },
            "f", "" },
        { "an export default function is hoisted with its own name",
            { { "a", "import g from 'b';" + say("g() + g.name") },
                { "b", "export default function h() { return typeof h; }" } },
            "functionh", "" },
        { "an anonymous default function is named default",
            { { "a", "import g from 'b';" + say("g.name") }, { "b", "export default function () {}" } }, "default",
            "" },
        { "a default expression and a renamed re-export",
            { { "a", "import d, { y } from 'b';" + say("d + y") },
                { "b", "export default 40 + 2; export { x as y } from 'c';" }, { "c", "export var x = '!';" } },
            "42!", "" },
        { "a binding an import cycle reads before its module ran is uninitialised",
            { { "a", "import 'b'; export let early = 1;" }, { "b", "import { early } from 'a'; early;" } }, "",
            "attempted to access uninitialized binding early" },
        { "an assignment to an import throws",
            { { "a", "import { x } from 'b'; x = 2;" }, { "b", "export let x = 1;" } }, "",
            "Cannot assign to immutable binding 'x'." },
        { "an import without an export does not link",
            { { "a", "import { nope } from 'b';" + say("'a'") }, { "b", say("'b'") } }, "",
            "resolution is null or ambiguous" },
        { "an indirect export without a target does not link",
            { { "a", "export { nope } from 'b';" + say("'a'") }, { "b", "" } }, "", "ambiguous imports" },
        { "a name two star exports give from different modules is ambiguous",
            { { "a", "import { x } from 'b';" }, { "b", "export * from 'c'; export * from 'd';" },
                { "c", "export let x = 1;" }, { "d", "export let x = 2;" } },
            "", "resolution is null or ambiguous" },
        { "the same binding through two star exports is not ambiguous",
            { { "a", "import { x } from 'b';" + say("x") }, { "b", "export * from 'c'; export * from 'd';" },
                { "c", "export let x = 'c';" }, { "d", "export * from 'c';" } },
            "c", "" },
        { "a missing module ends loading", { { "a", "import 'b';" } }, "", "no module b" },
        { "a module function called by its name gets an undefined this",
            { { "a", "function f() { return this; }" + say("typeof f()") } }, "undefined", "" },
        { "import.meta is one object per module with a null prototype",
            { { "a", "import { m } from 'b';" + say("(m === import.meta) + ',' + Object.getPrototypeOf(import.meta)") },
                { "b", "export let m = import.meta; m.x = 1;" } },
            "false,null", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse the names a to d, and the host would answer them with the modules of the
        // case before; the log would run on too. The fixture's own engine is not used here.
        ModuleEngine fresh_engine_for_each_case;
        fresh_engine_for_each_case.host->sources = c.sources;
        EXPECT_EQ(fresh_engine_for_each_case.run("a"), c.expected_error);
        EXPECT_EQ(fresh_engine_for_each_case.log(), c.expected_log);
    }
}

TEST_F(Modules, a_failed_link_leaves_the_graph_unlinked_and_a_failed_evaluation_is_kept)
{
    // The modules a and b form no cycle, so linking finishes b on its own before a fails to
    // resolve its import.
    host->sources = { { "a", "import { nope } from 'b';" }, { "b", "export let x = 1;" } };
    EXPECT_EQ(run("a"), "resolution is null or ambiguous");
    EXPECT_EQ(status("a"), ModuleStatus::Unlinked);
    // The exporter's own component was complete before the importer failed.
    EXPECT_EQ(status("b"), ModuleStatus::Linked);

    // New names are needed here, because a and b are already parsed and a new text for them would
    // not be read.
    host->sources = { { "c", "import 'd';" + say("'c'") }, { "d", say("'d'") + "throw new Error('d failed');" } };
    EXPECT_EQ(run("c"), "d failed");
    EXPECT_EQ(status("c"), ModuleStatus::Evaluated);
    EXPECT_EQ(status("d"), ModuleStatus::Evaluated);
    // The bits are compared below, so both modules must hold the very same error value and not
    // merely two errors with equal messages. The importer c has it without having run.
    Value const first = agent.heap.source_text_modules[host->parsed(agent, "d")].evaluation_error;
    EXPECT_EQ(agent.heap.source_text_modules[host->parsed(agent, "c")].evaluation_error.bits(), first.bits());
    // A second evaluation answers the same error and runs nothing again.
    EXPECT_EQ(run("c"), "d failed");
    // The log holds one "d" after two runs: d logged before its throw, c never started, and the
    // second run added nothing.
    EXPECT_EQ(log(), "d");
}

// Top-level await: a module that awaits, and every module that depends on one, goes on in
// promise jobs; importers run once all their dependencies are done, in the order the
// asynchronous evaluations began.
TEST(ModuleTopLevelAwait, importers_wait_for_awaiting_dependencies_and_see_their_errors)
{
    // For two awaiting siblings, b runs to its await and then c to its own, giving "b1c1"; the
    // queued jobs resume b and then c, and only then are both of a's dependencies done:
    // "b1c1b2c2a". In the case with a rejected sibling, c still has an await to go when b rejects,
    // yet it logs "c2" because the queue is drained to its end.
    GraphCase const cases[] = {
        { "an importer runs after its dependency's await",
            { { "a", "import 'b';" + say("'a'") }, { "b", say("'b1'") + "await 0;" + say("'b2'") } }, "b1b2a", "" },
        { "two awaiting siblings interleave and their importer waits for both",
            { { "a", "import 'b'; import 'c';" + say("'a'") }, { "b", say("'b1'") + "await 0;" + say("'b2'") },
                { "c", say("'c1'") + "await 0;" + say("'c2'") } },
            "b1c1b2c2a", "" },
        { "a module without await between an awaiting one and the root waits too",
            { { "a", "import 'b';" + say("'a'") }, { "b", "import 'c';" + say("'b'") },
                { "c", say("'c1'") + "await 0;" + say("'c2'") } },
            "c1c2ba", "" },
        { "the parents of one awaiting module run in the order their evaluations began",
            { { "a", "import 'b'; import 'c';" + say("'a'") }, { "b", "import 'd';" + say("'b'") },
                { "c", "import 'd';" + say("'c'") }, { "d", "await 0;" + say("'d'") } },
            "dbca", "" },
        { "an importer reads a binding its dependency set after an await",
            { { "a", "import { v } from 'b';" + say("v") }, { "b", "export let v = 1; await 0; v = 2;" } }, "2", "" },
        { "a rejected await rejects the importer, which never runs",
            { { "a", "import 'b';" + say("'a'") }, { "b", "await 0; throw new Error('b failed');" } }, "", "b failed" },
        { "an awaiting sibling that finishes after a rejected one runs, its importer does not",
            { { "a", "import 'b'; import 'c';" + say("'a'") }, { "b", "await 0; throw new Error('b failed');" },
                { "c", say("'c1'") + "await 0; await 0;" + say("'c2'") } },
            "c1c2", "b failed" },
        { "a synchronous throw after an awaiting sibling rejects at once; the sibling still ends",
            { { "a", "import 'b'; import 'c';" + say("'a'") }, { "b", say("'b1'") + "await 0;" + say("'b2'") },
                { "c", "throw new Error('c failed');" } },
            "b1b2", "c failed" },
        { "an awaiting module in a cycle runs before the module that entered the cycle",
            { { "a", "import 'b';" + say("'a'") }, { "b", "import 'a';" + say("'b1'") + "await 0;" + say("'b2'") } },
            "b1b2a", "" },
        { "an await that never settles leaves the graph pending",
            { { "a", "import 'b';" + say("'a'") }, { "b", "await new Promise(() => {});" + say("'b'") } }, "",
            "pending" },
        { "a top-level for await walks its values",
            { { "a", "for await (let x of [1, Promise.resolve(2)]) {" + say("x") + "}" } }, "12", "" },
        { "a caught rejection lets the module go on",
            { { "a", "try { await Promise.reject(new Error('no')); } catch (e) {" + say("e.message") + "}" } }, "no",
            "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, since the names repeat and each log must start empty.
        ModuleEngine engine;
        engine.host->sources = c.sources;
        EXPECT_EQ(engine.run("a"), c.expected_error);
        EXPECT_EQ(engine.log(), c.expected_log);
    }
}

TEST_F(Modules, an_asynchronous_failure_is_kept_and_answers_later_evaluations)
{
    // The module b is run first as a root of its own, so its failure is already stored when a
    // imports it in a later run.
    host->sources = { { "b", say("'b'") + "await 0; throw new Error('b failed');" },
        { "a", "import 'b';" + say("'a'") }, { "c", say("'c1'") + "await 0;" + say("'c2'") } };
    EXPECT_EQ(run("b"), "b failed");
    EXPECT_EQ(status("b"), ModuleStatus::Evaluated);
    // A later importer gets the same error without running anything again.
    EXPECT_EQ(run("a"), "b failed");
    // Neither a nor a second pass over b has logged: the stored error is found before any body
    // could run.
    EXPECT_EQ(log(), "b");
    // A module that finished asynchronously answers a later evaluation at once.
    EXPECT_EQ(run("c"), "");
    EXPECT_EQ(run("c"), "");
    // The three runs since the first add only "c1c2", once, although c was evaluated twice.
    EXPECT_EQ(log(), "bc1c2");
    auto const& record = agent.heap.source_text_modules[host->parsed(agent, "c")];
    EXPECT_EQ(record.status, ModuleStatus::Evaluated);
    // An asynchronous module that has finished no longer holds its place in the order of
    // evaluations; the field keeps this marker instead.
    EXPECT_EQ(record.async_evaluation_order, async_evaluation_done);
}

// Long graphs: every walk keeps its own stack, so neither length reaches the native stack.
TEST_F(Modules, ten_thousand_modules_in_a_cycle_a_chain_and_a_chain_of_star_exports)
{
    constexpr int count = 10000;
    auto name = [](int i) { return "m" + std::to_string(i); };
    for (int i = 0; i < count; ++i) {
        // The remainder closes the cycle: m9999 imports m0. Each body adds one to a global
        // counter, so a module that ran twice or not at all would change the total.
        host->sources[name(i)] = "import '" + name((i + 1) % count) + "'; globalThis.n = (globalThis.n || 0) + 1;";
    }
    for (int i = 0; i < count; ++i) {
        // Both chains stop at index 9999, which imports nothing: the last c module logs and the
        // last s module declares x.
        host->sources["c" + std::to_string(i)]
            = i + 1 < count ? "import 'c" + std::to_string(i + 1) + "';" : say("'deepest'");
        host->sources["s" + std::to_string(i)]
            = i + 1 < count ? "export * from 's" + std::to_string(i + 1) + "';" : "export let x = 'far';";
    }
    // Here x is resolved through all 10000 star exports, and the namespace of s0 has x as its only
    // key, so this logs "far" and then "x".
    host->sources["root"] = "import { x } from 's0'; import * as ns from 's0';" + say("x + Object.keys(ns)[0]");
    EXPECT_EQ(run("m0"), "");
    EXPECT_EQ(run("c0"), "");
    EXPECT_EQ(run("root"), "");
    EXPECT_EQ(log(), "deepestfarx");
    Value global = realm_global_object(agent.heap, realm);
    auto n = get(agent, *Object::try_from(global), property_key_from_str(agent.heap, "n"));
    ASSERT_FALSE(n.is_error());
    // The cycle's modules alone touch n, so it equals their number exactly when each ran once.
    EXPECT_EQ(n->inline_integer(), count);
    // The step samples eleven modules, from 0 to 9970, across the whole length.
    for (int i = 0; i < count; i += 997) {
        EXPECT_EQ(status(name(i)), ModuleStatus::Evaluated);
        // The module that entered the cycle first is its root, and every sampled member must name
        // it.
        EXPECT_EQ(agent.heap.source_text_modules[host->parsed(agent, name(i))].cycle_root, host->parsed(agent, "m0"));
    }
}

// The asynchronous paths walk their graphs on explicit stacks too: the modules an await
// releases (GatherAvailableAncestors) and the parents a rejection reaches.
TEST(ModuleTopLevelAwait, ten_thousand_modules_wait_on_one_await_in_a_chain_and_in_a_cycle)
{
    constexpr int count = 10000;
    // The prefix names the modules, the flag decides whether the last one imports the first, and
    // the deepest text is added to the last module only.
    struct LongCase {
        char const* name;
        char const* prefix;
        bool cycle;
        char const* deepest;
        std::string expected_error;
        std::string expected_log;
    };
    LongCase const cases[] = {
        { "a chain whose deepest module awaits", "c", false, "await 0; globalThis.log = 'deepest';", "", "deepest" },
        { "a chain whose deepest module rejects", "r", false, "await 0; throw new Error('deep failure');",
            "deep failure", "" },
        { "a cycle of which one module awaits", "m", true, "await 0;", "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleEngine engine;
        auto name = [&](int i) { return c.prefix + std::to_string(i); };
        for (int i = 0; i < count; ++i) {
            std::string source = "globalThis.n = (globalThis.n || 0) + 1;";
            // In a chain the last module gets no import; in a cycle it imports index 0 again
            // through the remainder.
            if (i + 1 < count || c.cycle) {
                source = "import '" + name((i + 1) % count) + "';" + source;
            }
            if (i + 1 == count) {
                // The text goes after the counter, so the last module has counted itself before it
                // awaits or throws.
                source += c.deepest;
            }
            engine.host->sources[name(i)] = source;
        }
        EXPECT_EQ(engine.run(name(0)), c.expected_error);
        EXPECT_EQ(engine.log(), c.expected_log);
        Value global = realm_global_object(engine.agent.heap, engine.realm);
        auto n = get(engine.agent, *Object::try_from(global), property_key_from_str(engine.agent.heap, "n"));
        ASSERT_FALSE(n.is_error());
        // A rejection leaves every importer unrun: only the deepest module counted itself.
        EXPECT_EQ(n->inline_integer(), c.expected_error.empty() ? count : 1);
        for (int i = 0; i < count; i += 997) {
            // A rejected evaluation also ends as evaluated, so the same status is expected whether
            // or not the module's body ran.
            EXPECT_EQ(engine.status(name(i)), ModuleStatus::Evaluated);
        }
    }
}

TEST_F(Modules, namespace_exports_are_sorted_by_code_units_and_leave_out_ambiguous_names)
{
    // U+10000 is a surrogate pair in UTF-16 (0xD800 0xDC00), below U+E000, though its UTF-8
    // bytes sort above U+E000's.
    host->sources = {
        { "a",
            "let p = 1, q = 2; export let b = 3, a = 4, aa = 5; export { p as '\\u{10000}', q as '\\uE000' };"
            "export * from 'c'; export * from 'd';" },
        { "c", "export let dup = 1, onlyc = 2;" },
        { "d", "export let dup = 1;" },
    };
    EXPECT_EQ(run("a"), "");
    Value ns = get_module_namespace(agent, host->parsed(agent, "a"));
    auto keys = module_namespace_own_property_keys(agent.heap, ModuleIndex::from_u32(ns.index()));
    std::vector<std::string> names;
    // The last key is left out: a namespace object's own keys end with the symbol for its string
    // tag, which has no string bytes to read.
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        names.emplace_back(string_bytes(agent.heap, Value::from_bits(keys[i].bits())));
    }
    EXPECT_EQ(names, (std::vector<std::string> { "a", "aa", "b", "onlyc", "\xF0\x90\x80\x80", "\xEE\x80\x80" }));
    // A second request must answer the same object, not an equal copy.
    EXPECT_EQ(get_module_namespace(agent, host->parsed(agent, "a")).bits(), ns.bits());
}

TEST(ModuleCodeUnits, order_is_that_of_utf16_code_units)
{
    struct Case {
        std::string a;
        std::string b;
        bool less;
    };
    // The pairs cover prefixes, the empty string, equal strings and the surrogate range. U+D7FF
    // stays below U+10000 because the latter begins with the unit 0xD800, and U+10001 differs from
    // U+10000 only in its second unit, 0xDC01 against 0xDC00.
    Case const cases[] = {
        { "a", "b", true },
        { "a", "aa", true },
        { "aa", "a", false },
        { "", "a", true },
        { "a", "a", false },
        { "\xF0\x90\x80\x80", "\xEE\x80\x80", true }, // U+10000 before U+E000
        { "\xEE\x80\x80", "\xF0\x90\x80\x80", false },
        { "\xED\x9F\xBF", "\xF0\x90\x80\x80", true }, // U+D7FF before U+10000
        { "\xF0\x90\x80\x80", "\xF0\x90\x80\x81", true },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(less_by_code_units(c.a, c.b), c.less) << c.a << " < " << c.b;
    }
}

TEST_F(Modules, parsing_gathers_entries_requests_and_sorted_attributes)
{
    host->sources = { { "m",
        "import { a } from 'x'; export * from 'x'; import * as ns from 'y';\n"
        "import { u as v } from 'z' with { b: '1', a: '2' }; import 'z' with { a: '2', b: '1' };\n"
        "export { ns, v as w }; export default 1 + 2; var q, { r, s: [t, , ...rest] } = {};" } };
    // The module is only parsed, never loaded, so x, y and z need no texts in the host.
    auto module = host->module(agent, "m");
    ASSERT_FALSE(module.is_error());
    auto const& record = agent.heap.source_text_modules[*module];
    // An empty value marks a missing name, such as the import name of a namespace that is exported
    // again.
    auto text
        = [&](Value v) { return v.is_empty() ? std::string("<none>") : std::string(string_bytes(agent.heap, v)); };
    std::vector<std::string> requests;
    for (auto request : record.requested_modules) {
        auto const& r = agent.heap.module_requests[request];
        std::string line = text(r.specifier);
        for (auto const& [key, value] : r.attributes) {
            line += " " + text(key) + "=" + text(value);
        }
        requests.push_back(line);
    }
    // Equal requests are kept once, in source order; attributes are sorted by key.
    EXPECT_EQ(requests, (std::vector<std::string> { "x", "y", "z a=2 b=1" }));
    std::vector<std::string> locals;
    for (auto const& entry : record.local_export_entries) {
        locals.push_back(text(entry.export_name) + ":" + text(entry.local_name));
    }
    // Only the default expression is local, under a name that no source text can declare. The
    // other exports, ns and w, pass on imported bindings and so count as indirect.
    EXPECT_EQ(locals, (std::vector<std::string> { "default:*default*" }));
    std::vector<std::string> indirect;
    for (auto const& entry : record.indirect_export_entries) {
        indirect.push_back(text(entry.export_name) + ":" + text(entry.import_name) + " from "
            + text(agent.heap.module_requests[entry.request].specifier));
    }
    // A re-exported namespace import is an `export * as` of its module.
    EXPECT_EQ(indirect, (std::vector<std::string> { "ns:<none> from y", "w:u from z" }));
    // Only the bare star export counts; the star import of y is not an export.
    EXPECT_EQ(record.star_export_entries.size(), 1u);
    EXPECT_TRUE(record.has_default_binding);
    std::vector<std::string> vars;
    for (Value name : record.var_declared_names) {
        vars.push_back(text(name));
    }
    // The names come from inside the patterns in source order: s is a property key and not a
    // binding, and the hole in the array adds nothing.
    EXPECT_EQ(vars, (std::vector<std::string> { "q", "r", "t", "rest" }));
}

// A request's hash covers its specifier and its sorted attributes with each text closed, so
// equal requests hash alike and texts cut at another place do not.
TEST_F(Modules, requests_hash_their_sorted_attributes_with_each_text_closed)
{
    using Attributes = std::vector<std::pair<char const*, char const*>>;
    struct Request {
        char const* specifier;
        Attributes attributes;
    };
    struct Case {
        Request a;
        Request b;
        bool equal;
    };
    // Two of the unequal pairs would be the same text if the parts were simply joined: "ab"
    // against "a" with the key b, and "k" with "bc" against "kb" with "c".
    Case const cases[] = {
        { { "m", {} }, { "m", {} }, true },
        { { "m", { { "b", "1" }, { "a", "2" } } }, { "m", { { "a", "2" }, { "b", "1" } } }, true },
        { { "m", { { "a", "1" } } }, { "m", { { "a", "2" } } }, false },
        { { "ab", {} }, { "a", { { "b", "" } } }, false },
        { { "m", { { "k", "bc" } } }, { "m", { { "kb", "c" } } }, false },
        { { "m", {} }, { "n", {} }, false },
    };
    // Only the hash is returned. It depends on keys that are random for each process, so the cases
    // compare two hashes and never a fixed number.
    auto make = [&](Request const& request) {
        std::vector<std::pair<Value, Value>> attributes;
        for (auto [key, value] : request.attributes) {
            attributes.emplace_back(agent.heap.string_from_str(key), agent.heap.string_from_str(value));
        }
        return agent.heap
            .module_requests[module_request_create(agent, agent.heap.string_from_str(request.specifier), attributes)]
            .hash;
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.a.specifier) + " " + c.b.specifier);
        EXPECT_EQ(make(c.a) == make(c.b), c.equal);
    }
}

// The compile note is a debug build's aid behind a switch that every engine leaves off.
TEST_F(Modules, the_compile_note_is_written_only_when_switched_on_in_a_debug_build)
{
#ifdef NDEBUG
    // Without debug code the switch must have no effect, so the expected text stays empty in both
    // rounds.
    std::string const when_on;
#else
    std::string const when_on = "\n=== Compiling Module ===\n\n";
#endif
    host->sources["a"] = "export let a = 1;";
    host->sources["b"] = "export let b = 1;";
    // Each setting has its own module, because a second run of one already evaluated would run
    // nothing again.
    for (auto [on, name] : { std::pair { false, "a" }, std::pair { true, "b" } }) {
        SCOPED_TRACE(on);
        // Set before the capture starts, so that the captured text covers the run alone.
        print_internals_switch() = on;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run(name), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), on ? when_on : "");
    }
    // The switch belongs to no engine and would outlast this test, so it is put back to off.
    print_internals_switch() = false;
}

}

}
