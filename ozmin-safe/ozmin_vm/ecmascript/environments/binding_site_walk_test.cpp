/*
 * Checks that a binding site finds, resolves and stores to the binding it names, and answers none
 * or false once it no longer does. The fixture builds a chain of environments under a realm's
 * global environment and runs in the innermost one; the tests make sites by hand, or from
 * references through `lookup_binding_cached`, and hand them to the get, resolve and put functions.
 * All steps of a test share one agent, so a store, a pushed context or a cleared context stack
 * stays in force for the lines after it.
 */
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/environments/binding_site_walk.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/environments.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/reference.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_globals.h"

namespace ozmin::vm {

using testing::stop_text;

namespace {

// global <- outer block {a, b} <- function {f, tdz} <- inner block {x, c (const)}, running in
// the inner block.
class BindingSites : public ::testing::Test {
protected:
    // The order of creation fixes the slots that the tests write by hand: a 0 and b 1 in `outer`,
    // f 0 and tdz 1 in `function`, x 0 and c 1 in `inner`. A further binding has to go after these
    // in its environment, or the expected sites name the wrong slot.
    BindingSites()
    {
        outer = new_declarative_environment(agent, globals.global);
        bind(outer, "a", 1);
        bind(outer, "b", 2);
        function = new_function_environment(agent, FunctionEnvironmentRecord {}, outer);
        bind(function, "f", 3);
        // Created but not initialized, so its value stays empty: a site finds the binding, yet a
        // store into it is refused.
        EXPECT_FALSE(create_mutable_binding(agent, function, name("tdz"), false).is_error());
        inner = new_declarative_environment(agent, function);
        bind(inner, "x", 4);
        EXPECT_FALSE(create_immutable_binding(agent, inner, name("c")).is_error());
        EXPECT_FALSE(initialize_binding(agent, inner, name("c"), Value::integer(5)).is_error());
        // The hop walk starts at the running context's lexical environment, so hop 0 is `inner`, 1
        // `function`, 2 `outer` and 3 the global environment.
        globals.push_context(inner);
    }
    // Makes the String value anew at each call; the tests rely on two values of the same text
    // comparing equal.
    Value name(std::string const& text) { return agent.heap.string_from_str(text); }
    // Creates and then initializes, since creation alone leaves the binding uninitialized. The
    // `false` makes it one that cannot be deleted.
    void bind(Environment env, char const* binding, int value)
    {
        EXPECT_FALSE(create_mutable_binding(agent, env, name(binding), false).is_error());
        EXPECT_FALSE(initialize_binding(agent, env, name(binding), Value::integer(value)).is_error());
    }

    // Declared in this order because `realm` is built from the agent and `globals` from both;
    // members are constructed from top to bottom and destroyed in reverse.
    Agent agent;
    testing::TestRealm realm { agent };
    testing::TestGlobals globals { agent, realm };
    Environment outer;
    Environment function;
    Environment inner;
};

}

// Puts one site through read, resolve and store for each row, so that the three agree on what
// counts as a match.
TEST_F(BindingSites, hop_count_sites_reach_declarative_and_function_records)
{
    struct Case {
        char const* label;
        uint16_t hops;
        uint32_t slot;
        char const* binding;
        int expected; // -1: no match; 0: the binding exists but is uninitialized.
    };
    // Two hops go from `inner` through `function` to `outer`, where slot 1 is b and slot 0 is a;
    // asking slot 0 for b therefore fails on the name. Three hops land on the global environment,
    // which is neither a declarative nor a function one, and the walk ends there. With 900 hops it
    // ends at the same place, on its fourth environment, with 897 hops still to go.
    Case const cases[] = {
        { "own block", 0, 0, "x", 4 },
        { "enclosing function", 1, 0, "f", 3 },
        { "two records out", 2, 1, "b", 2 },
        { "uninitialized binding", 1, 1, "tdz", 0 },
        { "another name in the slot", 2, 0, "b", -1 },
        { "slot past the bindings", 2, 7, "b", -1 },
        { "a hop onto the global environment", 3, 0, "a", -1 },
        { "far past the chain", 900, 0, "a", -1 },
    };
    // Stores made by one row outlive it. The rows that match name four different bindings, so none
    // reads the 40 of another; a second row for the same binding would have to expect 40.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        BindingSite site = BindingSite::at_hops(c.hops, c.slot);
        auto value = get_binding_at_site(agent, site, name(c.binding));
        auto reference = resolve_binding_at_site(agent, site, name(c.binding), true);
        if (c.expected < 0) {
            EXPECT_FALSE(value.has_value());
            EXPECT_FALSE(reference.has_value());
            EXPECT_FALSE(put_binding_at_site(agent, site, name(c.binding), Value::integer(40)));
            continue;
        }
        ASSERT_TRUE(value.has_value());
        // An uninitialized binding gives a present optional holding an empty Value, which differs
        // from the absent one of a miss. A caller needs that difference to tell a binding not yet
        // initialized from a site that has to be looked up again.
        EXPECT_EQ(*value, c.expected == 0 ? Value() : Value::integer(c.expected));
        ASSERT_TRUE(reference.has_value());
        // The last argument of the resolve call asks for a strict reference; the call with `false`
        // below gives the plain kind.
        EXPECT_EQ(reference->kind, ReferenceKind::VariableStrict);
        EXPECT_EQ(reference->name, name(c.binding));
        // An uninitialized binding refuses the store; the full path throws.
        bool stored = put_binding_at_site(agent, site, name(c.binding), Value::integer(40));
        EXPECT_EQ(stored, c.expected != 0);
        if (stored) {
            EXPECT_EQ(get_binding_at_site(agent, site, name(c.binding)), std::optional<Value>(Value::integer(40)));
        }
    }
    // A function environment stays the reference's base.
    auto in_function = resolve_binding_at_site(agent, BindingSite::at_hops(1, 0), name("f"), false);
    ASSERT_TRUE(in_function.has_value());
    // The bindings live in the declarative record that the function environment points to, but the
    // reference must carry the function environment's own handle.
    EXPECT_EQ(in_function->environment, function);
    EXPECT_EQ(in_function->kind, ReferenceKind::Variable);
    // A const refuses the store.
    EXPECT_FALSE(put_binding_at_site(agent, BindingSite::at_hops(0, 1), name("c"), Value::integer(1)));
    // Reads the const again, since a refusal that had already written would still return false.
    EXPECT_EQ(
        get_binding_at_site(agent, BindingSite::at_hops(0, 1), name("c")), std::optional<Value>(Value::integer(5)));
}

TEST_F(BindingSites, a_site_after_the_scope_changed_falls_back)
{
    // The binding a site named moved: deleting the first binding moves the last one into its
    // slot, so the old site sees another name and is no match.
    Environment block = new_declarative_environment(agent, globals.global);
    // Takes slot 0 and leaves slot 1 to `kept`. It is created as deletable, which the delete below
    // needs in order to answer true.
    EXPECT_FALSE(create_mutable_binding(agent, block, name("gone"), true).is_error());
    bind(block, "kept", 7);
    globals.push_context(block);
    BindingSite kept_site = BindingSite::at_hops(0, 1);
    EXPECT_EQ(get_binding_at_site(agent, kept_site, name("kept")), std::optional<Value>(Value::integer(7)));
    EXPECT_TRUE(declarative_environment::delete_binding(agent, block.as_declarative(), name("gone")));
    // `kept` is now at slot 0 and is the block's one binding, so slot 1 holds nothing to compare a
    // name with.
    EXPECT_FALSE(get_binding_at_site(agent, kept_site, name("kept")).has_value());
    EXPECT_EQ(
        get_binding_at_site(agent, BindingSite::at_hops(0, 0), name("kept")), std::optional<Value>(Value::integer(7)));
    // An object environment on the way is no match.
    Environment with = new_object_environment(agent, realm.new_object(), true, block);
    // The chain is now the new environment, the object environment, then `block`, so two hops and
    // slot 0 would name `kept` if the walk passed through. It must not: the object in between can
    // gain a property of that name at run time, which a hop count cannot show.
    globals.push_context(new_declarative_environment(agent, with));
    EXPECT_FALSE(get_binding_at_site(agent, BindingSite::at_hops(2, 0), name("kept")).has_value());
    // A context without code state (a built-in function's) never matches.
    agent.execution_context_stack.push_back(ExecutionContext {});
    EXPECT_FALSE(get_binding_at_site(agent, BindingSite::at_hops(0, 0), name("kept")).has_value());
    // An empty stack has to be tested before its last context is looked at; this is the other half
    // of the walk's first check.
    agent.execution_context_stack.clear();
    EXPECT_FALSE(get_binding_at_site(agent, BindingSite::at_hops(0, 0), name("kept")).has_value());
}

TEST_F(BindingSites, global_declarative_sites_read_the_realms_lexical_bindings)
{
    Environment global = globals.global;
    // The realm's lexical bindings count their slots from 0 in order of creation: let_g 0, const_g
    // 1, tdz_g 2.
    bind(global, "let_g", 8);
    EXPECT_FALSE(create_immutable_binding(agent, global, name("const_g")).is_error());
    EXPECT_FALSE(initialize_binding(agent, global, name("const_g"), Value::integer(9)).is_error());
    EXPECT_FALSE(create_mutable_binding(agent, global, name("tdz_g"), false).is_error());
    BindingSite let_site = BindingSite::global_declarative(0);
    EXPECT_EQ(get_global_at_site(agent, let_site, name("let_g")), std::optional<Value>(Value::integer(8)));
    // The general read takes a global site as well and must agree with the global one.
    EXPECT_EQ(get_binding_at_site(agent, let_site, name("let_g")), std::optional<Value>(Value::integer(8)));
    // Slot 0 holds let_g, so asking it for const_g fails on the name.
    EXPECT_FALSE(get_global_at_site(agent, let_site, name("const_g")).has_value());
    auto reference = resolve_binding_at_site(agent, let_site, name("let_g"), false);
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(reference->environment, global);
    EXPECT_TRUE(put_global_at_site(agent, let_site, name("let_g"), Value::integer(80)));
    // This store also takes the resolved reference, whose base has to be the running global
    // environment. Writing 81 after 80 lets the next read tell the two stores apart.
    EXPECT_TRUE(put_value_at_site(agent, let_site, name("let_g"), *reference, Value::integer(81)));
    EXPECT_EQ(get_global_at_site(agent, let_site, name("let_g")), std::optional<Value>(Value::integer(81)));
    // A const and an uninitialized binding refuse the store.
    EXPECT_FALSE(put_global_at_site(agent, BindingSite::global_declarative(1), name("const_g"), Value::integer(1)));
    EXPECT_FALSE(put_global_at_site(agent, BindingSite::global_declarative(2), name("tdz_g"), Value::integer(1)));
    EXPECT_EQ(
        get_global_at_site(agent, BindingSite::global_declarative(2), name("tdz_g")), std::optional<Value>(Value()));
    // A reference to another environment does not store at a global site.
    Reference elsewhere = Reference::variable(inner, name("let_g"), false);
    EXPECT_FALSE(put_value_at_site(agent, let_site, name("let_g"), elsewhere, Value::integer(1)));
    // Without a running context the read is no match; resolve and put stop.
    agent.execution_context_stack.clear();
    EXPECT_FALSE(get_global_at_site(agent, let_site, name("let_g")).has_value());
    EXPECT_EQ(stop_text([&] { (void)resolve_binding_at_site(agent, let_site, name("let_g"), false); }),
        texts::agent_corrupted);
    EXPECT_EQ(
        stop_text([&] { (void)put_global_at_site(agent, let_site, name("let_g"), Value()); }), texts::agent_corrupted);
    // A global environment handle past its array.
    globals.push_context(globals.global);
    // The context is pushed again because the running realm is taken from it. Index 99 has no
    // global environment, so the read is a miss while resolve stops with another text than it does
    // without a context. The realm is unusable from here on, so this stays at the end.
    agent.heap.realms[agent.running_realm_index()].global_environment = GlobalEnvironmentIndex::from_u32(99);
    EXPECT_FALSE(get_global_at_site(agent, let_site, name("let_g")).has_value());
    EXPECT_EQ(stop_text([&] { (void)resolve_binding_at_site(agent, let_site, name("let_g"), false); }),
        texts::global_no_match);
}

TEST_F(BindingSites, global_object_sites_use_the_running_contexts_globals)
{
    realm.define(globals.global_object, "var_g", Value::integer(6));
    auto running = running_globals(agent);
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(running->global_environment, globals.global.as_global());
    // The fill returns the generation of the cache entry, and the site must carry it to match.
    // Slot 0 is var_g, the first property defined on the global object.
    auto generation
        = fill_global_site_cache(agent, *running, OrdinaryObjectIndex::from_u32(globals.global_object.index()));
    ASSERT_TRUE(generation.has_value());
    BindingSite site = BindingSite::global_object(*generation, 0);
    EXPECT_EQ(get_global_at_site(agent, site, name("var_g")), std::optional<Value>(Value::integer(6)));
    auto reference = resolve_binding_at_site(agent, site, name("var_g"), true);
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(reference->environment, globals.global);
    EXPECT_TRUE(put_value_at_site(agent, site, name("var_g"), *reference, Value::integer(60)));
    // Reads by the ordinary path, which shows that the store reached the property itself.
    EXPECT_EQ(get_binding_value(agent, globals.global, name("var_g"), true).value(), Value::integer(60));
    // A new global lexical binding empties the cache: the site no longer matches.
    EXPECT_FALSE(create_mutable_binding(agent, globals.global, name("new_let"), false).is_error());
    // A global lexical binding hides a property of the same name, so an object site must not
    // answer from an entry made before the binding existed.
    EXPECT_FALSE(get_global_at_site(agent, site, name("var_g")).has_value());
    EXPECT_FALSE(put_value_at_site(agent, site, name("var_g"), *reference, Value::integer(61)));
}

JsResult<Value> noop(Agent&, Value, ArgumentsList) { return Value::undefined(); }

// Goes the other way from the tests above: from a resolved reference to the site that finds it, or
// to a marker saying why there is none.
TEST_F(BindingSites, resolved_references_give_the_sites_that_find_them_again)
{
    realm.define(globals.global_object, "var_g", Value::integer(6));
    realm.define_getter(globals.global_object, "getter_g", realm.function(noop));
    bind(globals.global, "let_g", 8);
    // No context runs in this environment and it is not on the chain out from `inner`, so no hop
    // count can name it.
    Environment unrelated = new_declarative_environment(agent, globals.global);
    bind(unrelated, "x", 1);
    uint64_t not_cacheable = uint64_t(BindingSite::not_cacheable_marker) << 32;
    // The global data property's site holds the generation of the entry its fill makes.
    uint32_t const generation = agent.global_site_cache.generation + 1;
    uint64_t uncacheable_global = uint64_t(BindingSite::uncacheable_global_marker) << 32;
    struct Case {
        char const* label;
        Reference reference;
        bool allow_global;
        uint64_t expected;
    };
    // The flag alone changes the answer for the same reference: let_g is not cacheable without
    // global lookups and gets its lexical slot with them. An accessor and a missing name share one
    // marker, as neither has a value in a slot to read.
    Case const cases[] = {
        { "own block", Reference::variable(inner, name("x"), true), true, BindingSite::at_hops(0, 0).bits() },
        { "function environment, compared as itself", Reference::variable(function, name("tdz"), false), false,
            BindingSite::at_hops(1, 1).bits() },
        { "two records out", Reference::variable(outer, name("b"), true), true, BindingSite::at_hops(2, 1).bits() },
        { "a record off the chain", Reference::variable(unrelated, name("x"), true), true, not_cacheable },
        { "a name the record lacks", Reference::variable(outer, name("zz"), true), true, not_cacheable },
        { "property reference, globals allowed", Reference::property(Value::integer(1), PropertyKey::integer(0), false),
            true, uint64_t(BindingSite::not_variable_marker) << 32 },
        { "property reference", Reference::property(Value::integer(1), PropertyKey::integer(0), false), false,
            not_cacheable },
        { "global without global lookups", Reference::variable(globals.global, name("let_g"), true), false,
            not_cacheable },
        { "global lexical", Reference::variable(globals.global, name("let_g"), true), true,
            BindingSite::global_declarative(0).bits() },
        { "global accessor", Reference::variable(globals.global, name("getter_g"), true), true, uncacheable_global },
        { "global that is missing", Reference::variable(globals.global, name("nope"), true), true, uncacheable_global },
        { "global data property", Reference::variable(globals.global, name("var_g"), true), true,
            BindingSite::global_object(generation, 0).bits() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // Compares whole bits, so that marker sites, which have no binding behind them, are
        // checked like the others.
        EXPECT_EQ(lookup_binding_cached(agent, c.reference, c.allow_global).bits(), c.expected);
    }
    // The last case filled the global site cache: a site of its generation reads the property,
    // one of another generation does not.
    EXPECT_EQ(get_global_at_site(agent, BindingSite::global_object(generation, 0), name("var_g")),
        std::optional<Value>(Value::integer(6)));
    // The slot is the same and just the generation differs, so the generation alone causes the
    // miss.
    EXPECT_FALSE(get_global_at_site(agent, BindingSite::global_object(generation + 1, 0), name("var_g")).has_value());
    // Every site found above resolves to the same binding.
    auto again = resolve_binding_at_site(agent, BindingSite::at_hops(2, 1), name("b"), true);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->environment, outer);
    // A non-global lookup needs a running context with code state.
    agent.execution_context_stack.clear();
    EXPECT_EQ(stop_text([&] { (void)lookup_binding_cached(agent, Reference::variable(inner, name("x"), true), true); }),
        texts::agent_corrupted);
}

}
