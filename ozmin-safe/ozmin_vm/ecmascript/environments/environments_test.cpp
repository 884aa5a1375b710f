/*
 * Checks environment records by driving them through the shared binding operations and comparing
 * values, error kinds and exact error texts. The fixture builds a new agent, realm and global
 * environment for each test, so bindings, charges and contexts made by one test do not reach the
 * next. Most tests create an environment, run a table of cases against it and read the state back
 * to see that refused operations changed nothing. Script errors come back as error results, while
 * broken engine invariants end in an engine stop whose text is captured. The tests on `this` and
 * on calls also push execution contexts, since resolution starts from the running context's
 * lexical environment.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/environments.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/this_binding.h"
#include "ozmin-safe/ozmin_vm/heap/builtin_names.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_globals.h"

namespace ozmin::vm {

using testing::stop_text;
using testing::thrown_kind;
using testing::thrown_message;

namespace {

// What the native setter below last received. It is a plain function with no state of its own, so
// the values travel through globals; an empty value means that it has not run in the current test.
Value g_setter_this;
Value g_setter_argument;

// Native setter that notes its receiver and first argument, so that a test can tell both that it
// ran and what object it was called on.
JsResult<Value> records_set(Agent&, Value this_value, ArgumentsList arguments)
{
    g_setter_this = this_value;
    g_setter_argument = arguments.get(0);
    return Value::undefined();
}

// A function record whose declarative handle points past the declarative records these tests
// create. It is pushed into the heap directly, because new_function_environment would pair it with
// a valid declarative record.
FunctionEnvironmentRecord broken_function_record()
{
    FunctionEnvironmentRecord record;
    record.declarative = DeclarativeEnvironmentIndex::from_u32(999);
    return record;
}

// Shared state and shorthands of the tests. The template helpers take results of differing types,
// so one way of checking errors serves reads, stores and declarations alike.
class Environments : public ::testing::Test {
protected:
    // The globals outlive the fixture object, so each test clears them first; a receiver left by
    // an earlier test could otherwise pass for a call that never happened.
    Environments() { g_setter_this = g_setter_argument = Value(); }

    // Tests call this again for each use of a name instead of keeping the first Value, so a
    // binding has to be found by a string made separately from the one that declared it.
    Value name(std::string const& text) { return agent.heap.string_from_str(text); }
    // Takes the prefix by value and appends the decimal number to that copy: numbered("v", 16)
    // gives "v16".
    static std::string numbered(std::string text, int i)
    {
        text.append(std::to_string(i));
        return text;
    }
    PropertyKey key(std::string const& text) { return property_key_from_str(agent.heap, text); }
    std::string message(Thrown thrown) { return thrown_message(agent, thrown); }
    // The message and kind of a thrown result, or "(no throw)".
    template<typename T> std::string failure(JsResult<T> const& result)
    {
        return result.is_error() ? message(result.error()) : "(no throw)";
    }
    // The result must hold an error: error() is read here without the check that `failure` makes.
    template<typename T> ExceptionType failure_kind(JsResult<T> const& result)
    {
        return thrown_kind(agent, result.error());
    }
    // Looks the record up by handle at every call and returns a reference into the heap's own
    // storage. Use it at once, and do not keep it across an operation that may add records or
    // bindings.
    BindingList const& bindings(DeclarativeEnvironmentIndex record)
    {
        return agent.heap.environments.declaratives.at(record, texts::invalid_environment_handle).bindings;
    }
    // Whether the record has its hash index over binding names. The pointer stays null while the
    // record is small, as the test of the seventeenth binding shows.
    bool has_index(DeclarativeEnvironmentIndex record)
    {
        return agent.heap.environments.declaratives.at(record, texts::invalid_environment_handle).name_index != nullptr;
    }
    // Builds a function environment with a chosen `this` state. The record's declarative handle is
    // left unset, since new_function_environment creates that record itself with `outer` behind
    // it. The empty default for `this_value` suits the Lexical and Uninitialized states, which
    // hold no `this` yet.
    Environment function_environment(ThisBindingStatus status, Environment outer, Value this_value = Value())
    {
        FunctionEnvironmentRecord record;
        record.this_binding_status = status;
        record.this_value = this_value;
        return new_function_environment(agent, record, outer);
    }

    // Declared before the realm and the globals because both are constructed from it; members are
    // initialized in declaration order and destroyed in reverse, so the agent outlives them.
    Agent agent;
    testing::TestRealm realm { agent };
    testing::TestGlobals globals { agent, realm };
};

}

// Sixteen bindings are found without an index and the seventeenth builds one. The index then has
// to follow bindings that change position, and it stays when deletions bring the count back below
// the threshold.
TEST_F(Environments, the_name_index_appears_with_the_seventeenth_binding_and_survives_deletions)
{
    Environment env = new_declarative_environment(agent, Environment());
    std::vector<Value> names;
    for (int i = 0; i < 17; ++i) {
        // Alternate small strings and heap strings.
        names.push_back(name(numbered(i % 2 == 0 ? "v" : "a_longer_binding_", i)));
    }
    for (int i = 0; i < 16; ++i) {
        ASSERT_FALSE(create_mutable_binding(agent, env, names[i], true).is_error());
        ASSERT_FALSE(initialize_binding(agent, env, names[i], Value::integer(i)).is_error());
    }
    EXPECT_FALSE(has_index(env.as_declarative()));
    ASSERT_FALSE(create_mutable_binding(agent, env, names[16], true).is_error());
    ASSERT_FALSE(initialize_binding(agent, env, names[16], Value::integer(16)).is_error());
    EXPECT_TRUE(has_index(env.as_declarative()));
    for (int i = 0; i < 17; ++i) {
        SCOPED_TRACE(i);
        // Bindings are appended, so before any deletion the position equals the order of
        // declaration. This also shows that the index took in the sixteen bindings that were there
        // before it.
        EXPECT_EQ(
            declarative_environment::find_binding(agent, env.as_declarative(), names[i]), std::optional<uint32_t>(i));
    }
    EXPECT_FALSE(declarative_environment::find_binding(agent, env.as_declarative(), name("absent")).has_value());
    EXPECT_FALSE(
        declarative_environment::find_binding(agent, env.as_declarative(), name("absent_and_long")).has_value());
    // Deleting the first seven: each time the last binding moves into the freed position.
    for (int i = 0; i < 7; ++i) {
        // With 17 bindings, deleting names[0] moves binding 16 to position 0, deleting names[1]
        // moves binding 15 to position 1, and so on until binding 10 lands in position 6.
        // Positions 0 to 6 then hold 16 down to 10, and positions 7 to 9 still hold 7 to 9.
        EXPECT_TRUE(declarative_environment::delete_binding(agent, env.as_declarative(), names[i]));
    }
    EXPECT_EQ(bindings(env.as_declarative()).size(), 10u);
    EXPECT_TRUE(has_index(env.as_declarative()));
    for (int i = 0; i < 17; ++i) {
        SCOPED_TRACE(i);
        auto found = declarative_environment::find_binding(agent, env.as_declarative(), names[i]);
        ASSERT_EQ(found.has_value(), i >= 7);
        if (found) {
            // The value is read at the position found, not at i, because bindings 10 to 16 have
            // moved. A stale index entry would give the wrong value or a position past the ten
            // that remain.
            EXPECT_EQ(bindings(env.as_declarative())[*found].value, Value::integer(i));
        }
    }
}

// The filter in the name index can rule a name out but cannot prove that it is bound. A name
// sharing its filter position with a bound one passes the filter, and the hash table must still
// answer that it is absent.
TEST_F(Environments, a_filter_collision_is_answered_by_the_hash_table)
{
    // Two names whose filter bits coincide: one bound, one not.
    Value bound = name("x0");
    auto wanted = BindingNameIndex::filter_position(binding_name_key(bound));
    Value colliding;
    // Starts at 1 because "x0" is the bound name itself and would trivially match. The search ends
    // at the first candidate with the same filter position, and the assertion after it fails the
    // test if there was none.
    for (int i = 1; i < 100000 && colliding.is_empty(); ++i) {
        Value candidate = name(numbered("x", i));
        if (BindingNameIndex::filter_position(binding_name_key(candidate)) == wanted) {
            colliding = candidate;
        }
    }
    ASSERT_FALSE(colliding.is_empty());
    Environment env = new_declarative_environment(agent, Environment());
    // Twenty fillers take the record past the sixteen bindings that go without an index, so the
    // lookups below go through the filter and the hash table instead of a plain search of a short
    // list.
    for (int i = 0; i < 20; ++i) {
        Value filler = name(numbered("filler_binding_", i));
        declarative_environment::add_binding(agent, env.as_declarative(), filler, Binding { 0, Value::integer(i) });
    }
    declarative_environment::add_binding(agent, env.as_declarative(), bound, Binding { 0, Value::integer(99) });
    EXPECT_TRUE(declarative_environment::find_binding(agent, env.as_declarative(), bound).has_value());
    EXPECT_FALSE(declarative_environment::find_binding(agent, env.as_declarative(), colliding).has_value());
}

TEST_F(Environments, a_sloppy_immutable_binding_ignores_sloppy_stores_and_throws_in_strict_ones)
{
    // The name of a named function expression: CreateImmutableBinding ( N, false ).
    Environment env = new_declarative_environment(agent, Environment());
    ASSERT_FALSE(create_immutable_binding(agent, env, name("f"), ImmutableStrictness::Sloppy).is_error());
    ASSERT_FALSE(initialize_binding(agent, env, name("f"), Value::integer(1)).is_error());
    // The strictness argument is left out, so this binding gets the default, Strict, and stands
    // for a const declaration beside the function name above.
    ASSERT_FALSE(create_immutable_binding(agent, env, name("c")).is_error());
    ASSERT_FALSE(initialize_binding(agent, env, name("c"), Value::integer(2)).is_error());
    struct Case {
        char const* label;
        char const* binding;
        bool strict;
        char const* text;
    };
    Case const cases[] = {
        { "function name, sloppy store", "f", false, "(no throw)" },
        { "function name, strict store", "f", true, "invalid assignment to const 'f'" },
        { "const, sloppy store", "c", false, "invalid assignment to const 'c'" },
        { "const, strict store", "c", true, "invalid assignment to const 'c'" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // For "f" the `strict` argument decides between silence and a TypeError; for "c" the
        // binding's own strictness makes both stores throw.
        auto stored = set_mutable_binding(agent, env, name(c.binding), Value::integer(5), c.strict);
        EXPECT_EQ(stored.is_error() ? message(stored.error()) : std::string("(no throw)"), c.text);
    }
    // Silence must not mean success: the ignored sloppy store of 5 has to leave "f" at 1, just as
    // the refused ones leave "c" at 2.
    EXPECT_EQ(get_binding_value(agent, env, name("f"), true).value(), Value::integer(1));
    EXPECT_EQ(get_binding_value(agent, env, name("c"), true).value(), Value::integer(2));
}

// A function environment keeps its bindings in a declarative record of its own, so both kinds must
// go through the same states. They differ in the error text for a strict store to a missing name.
TEST_F(Environments, declarative_and_function_records_report_binding_states)
{
    Environment declarative_env = new_declarative_environment(agent, Environment());
    Environment function_env = function_environment(ThisBindingStatus::Uninitialized, Environment());
    // Each environment gets a mutable and an immutable binding that are still uninitialized, and
    // "ready", which is initialized but not deletable. The later checks depend on these states.
    for (Environment env : { declarative_env, function_env }) {
        ASSERT_FALSE(create_mutable_binding(agent, env, name("let_x"), false).is_error());
        ASSERT_FALSE(create_immutable_binding(agent, env, name("const_c")).is_error());
        ASSERT_FALSE(create_mutable_binding(agent, env, name("ready"), false).is_error());
        ASSERT_FALSE(initialize_binding(agent, env, name("ready"), Value::integer(1)).is_error());
    }
    // clang-format off
    struct Case {
        char const* label;
        Environment env;
        char const* binding;
        bool strict;
        ExceptionType kind;
        char const* text;
    };
    // Initialization is checked before mutability: a store to the uninitialized const_c is a
    // ReferenceError, and turns into a TypeError only once the binding has a value. The stores in
    // this table all fail and leave the bindings as they were, which the next loop needs.
    Case const cases[] = {
        { "uninitialized store", declarative_env, "let_x", false, ExceptionType::ReferenceError, "Identifier 'let_x' has not been initialized." },
        { "uninitialized const store", function_env, "const_c", true, ExceptionType::ReferenceError, "Identifier 'const_c' has not been initialized." },
        { "strict store to a missing name", declarative_env, "nowhere", true, ExceptionType::ReferenceError, "Cannot assign to nonexisting binding 'nowhere'." },
        { "strict store to a missing name of a function record", function_env, "nowhere", true, ExceptionType::ReferenceError, "Could not set mutable binding 'nowhere'." },
    };
    // clang-format on
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto stored = set_mutable_binding(agent, c.env, name(c.binding), Value::integer(5), c.strict);
        ASSERT_TRUE(stored.is_error());
        EXPECT_EQ(failure_kind(stored), c.kind);
        EXPECT_EQ(message(stored.error()), c.text);
    }
    for (Environment env : { declarative_env, function_env }) {
        auto read = get_binding_value(agent, env, name("let_x"), true);
        EXPECT_EQ(failure(read), "Could not get value of binding 'let_x': binding is uninitialized.");
        EXPECT_EQ(failure_kind(read), ExceptionType::ReferenceError);
        // An initialized const throws even in sloppy code: every immutable binding is strict.
        ASSERT_FALSE(initialize_binding(agent, env, name("const_c"), Value::integer(3)).is_error());
        auto const_store = set_mutable_binding(agent, env, name("const_c"), Value::integer(4), false);
        EXPECT_EQ(failure(const_store), "invalid assignment to const 'const_c'");
        EXPECT_EQ(failure_kind(const_store), ExceptionType::TypeError);
        EXPECT_EQ(get_binding_value(agent, env, name("const_c"), false).value(), Value::integer(3));
        // A sloppy store to a missing name creates a deletable, initialized binding.
        ASSERT_FALSE(set_mutable_binding(agent, env, name("created"), Value::integer(8), false).is_error());
        EXPECT_EQ(get_binding_value(agent, env, name("created"), true).value(), Value::integer(8));
        // Yields the record itself for the declarative environment and the inner one for the
        // function environment, so the same deletions can be tried on both. delete_binding
        // requires an existing binding, so absence is checked afterwards through has_binding.
        DeclarativeEnvironmentIndex record = *own_declarative_record(agent, env);
        EXPECT_TRUE(declarative_environment::delete_binding(agent, record, name("created")));
        // "ready" was declared with `deletable` false, so the deletion is refused. "created" came
        // from a sloppy store, which makes a deletable binding, and its deletion succeeds.
        EXPECT_FALSE(declarative_environment::delete_binding(agent, record, name("ready")));
        EXPECT_FALSE(has_binding(agent, env, name("created")).value());
    }
}

// These cases break preconditions that the callers must keep, so they end in an engine stop and
// not in an error that script could catch. Missing names count among them: reading or initializing
// a declarative binding requires that it exists, so has_binding comes first.
TEST_F(Environments, broken_invariants_stop_the_engine)
{
    Environment env = new_declarative_environment(agent, Environment());
    ASSERT_FALSE(create_mutable_binding(agent, env, name("x"), false).is_error());
    Environment object_env = new_object_environment(agent, realm.new_object(), true, env);
    struct Case {
        char const* label;
        std::function<void()> action;
        std::string_view text;
    };
    Case const cases[] = {
        { "second mutable binding", [&] { (void)create_mutable_binding(agent, env, name("x"), false); },
            texts::binding_exists },
        { "immutable binding of an object record",
            [&] { (void)create_immutable_binding(agent, object_env, name("y")); }, texts::object_immutable_binding },
        { "read of a missing binding", [&] { (void)get_binding_value(agent, env, name("z"), false); },
            texts::unwrap_none },
        { "initialization of a missing binding", [&] { (void)initialize_binding(agent, env, name("z"), Value()); },
            texts::unwrap_none },
        { "handle past the array",
            [&] {
                (void)has_binding(
                    agent, Environment::declarative(DeclarativeEnvironmentIndex::from_u32(999)), name("x"));
            },
            texts::invalid_environment_handle },
        { "handle 0", [&] { (void)outer_env(agent, Environment::object(ObjectEnvironmentIndex::from_u32(0))); },
            texts::invalid_environment_handle },
        { "function record whose declarative record is gone",
            [&] {
                // Handles count from one, so after the push the size of the array is the handle of
                // the new record. That handle is valid in itself; the stop comes one step later,
                // when the record's declarative handle 999 leads nowhere, hence a text other than
                // the one for an invalid environment handle. The broken record stays in the heap,
                // so this case comes last.
                agent.heap.environments.functions.push(broken_function_record());
                (void)outer_env(agent,
                    Environment::function(
                        FunctionEnvironmentIndex::from_u32(uint32_t(agent.heap.environments.functions.size()))));
            },
            texts::declarative_no_match },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(stop_text(c.action), c.text);
    }
}

// A global environment joins two records: `var_v` is a property of the global object, `let_l` a
// binding of the declarative record. The shared operations must find each in its own place.
TEST_F(Environments, global_records_keep_lexical_bindings_apart_from_the_global_object)
{
    realm.define(globals.global_object, "var_v", Value::integer(1));
    ASSERT_FALSE(create_mutable_binding(agent, globals.global, name("let_l"), false).is_error());
    ASSERT_FALSE(initialize_binding(agent, globals.global, name("let_l"), Value::integer(2)).is_error());
    EXPECT_TRUE(has_binding(agent, globals.global, name("var_v")).value());
    EXPECT_TRUE(has_binding(agent, globals.global, name("let_l")).value());
    EXPECT_FALSE(has_binding(agent, globals.global, name("nothing")).value());
    EXPECT_EQ(get_binding_value(agent, globals.global, name("var_v"), true).value(), Value::integer(1));
    EXPECT_EQ(get_binding_value(agent, globals.global, name("let_l"), true).value(), Value::integer(2));
    // A global lexical binding lives in the declarative record only.
    EXPECT_FALSE(ordinary_get_own_property(
        agent.heap, OrdinaryObjectIndex::from_u32(globals.global_object.index()), key("let_l"))
                     .has_value());
    // Redeclaration throws and leaves the binding as it was.
    agent.global_site_cache.storage_class = 3;
    // Both ways of declaring are tried, as a name already taken must be refused whether the second
    // declaration is mutable or immutable.
    for (bool immutable : { false, true }) {
        SCOPED_TRACE(immutable);
        auto again = immutable ? create_immutable_binding(agent, globals.global, name("let_l"))
                               : create_mutable_binding(agent, globals.global, name("let_l"), true);
        EXPECT_EQ(failure(again), "Redeclaration of global binding 'let_l'.");
        EXPECT_EQ(failure_kind(again), ExceptionType::TypeError);
    }
    EXPECT_EQ(get_binding_value(agent, globals.global, name("let_l"), true).value(), Value::integer(2));
    EXPECT_EQ(agent.global_site_cache.storage_class, 3) << "a refused declaration leaves the cache";
    // A new global lexical binding empties the global site cache.
    ASSERT_FALSE(create_immutable_binding(agent, globals.global, name("const_k")).is_error());
    EXPECT_EQ(agent.global_site_cache.storage_class, GlobalSiteCache::empty_class);
    // A missing global: undefined in sloppy code, a ReferenceError in strict code.
    EXPECT_EQ(get_binding_value(agent, globals.global, name("missing"), false).value(), Value::undefined());
    auto strict_read = get_binding_value(agent, globals.global, name("missing"), true);
    EXPECT_EQ(failure(strict_read), "Property 'missing' does not exist in object.");
    EXPECT_EQ(failure_kind(strict_read), ExceptionType::ReferenceError);
    // Stores: var through the global object, lexical through the declarative record.
    ASSERT_FALSE(set_mutable_binding(agent, globals.global, name("var_v"), Value::integer(10), true).is_error());
    ASSERT_FALSE(set_mutable_binding(agent, globals.global, name("let_l"), Value::integer(20), true).is_error());
    EXPECT_EQ(get_binding_value(agent, globals.global, name("var_v"), true).value(), Value::integer(10));
    EXPECT_EQ(get_binding_value(agent, globals.global, name("let_l"), true).value(), Value::integer(20));
    auto strict_store = set_mutable_binding(agent, globals.global, name("missing"), Value::integer(1), true);
    EXPECT_EQ(failure(strict_store), "Property 'missing' does not exist in object.");
}

// In a with environment, a name that the binding object has is still reported as absent when the
// object's Symbol.unscopables property holds an object with a truthy entry for that name. The
// lookup then carries on outwards.
TEST_F(Environments, with_environments_honour_symbol_unscopables)
{
    PropertyKey unscopables = PropertyKey::symbol(well_known_symbol::unscopables);
    // The blocking object covers the three outcomes of an entry: "hidden" is true and blocks,
    // "shown" is 0 and does not, and "plain" has no entry at all.
    Value blocking = realm.new_object();
    realm.define(blocking, "hidden", Value::boolean(true));
    realm.define(blocking, "shown", Value::integer(0));
    Value object = realm.new_object();
    for (char const* property : { "hidden", "shown", "plain" }) {
        realm.define(object, property, Value::integer(1));
    }
    realm.define(object, unscopables, blocking);
    Value not_an_object = realm.new_object();
    realm.define(not_an_object, "hidden", Value::integer(1));
    // Here the unscopables value is `true`, a primitive. It has no entries to consult, so it hides
    // nothing and "hidden" stays visible.
    realm.define(not_an_object, unscopables, Value::boolean(true));
    struct Case {
        char const* label;
        Value binding_object;
        bool is_with;
        char const* binding;
        bool expected;
    };
    Case const cases[] = {
        { "truthy entry hides the name", object, true, "hidden", false },
        { "falsy entry hides nothing", object, true, "shown", true },
        { "name without an entry", object, true, "plain", true },
        { "absent property", object, true, "absent", false },
        { "unscopables that is not an object", not_an_object, true, "hidden", true },
        { "not a with environment", object, false, "hidden", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        Environment env = new_object_environment(agent, c.binding_object, c.is_with, globals.global);
        EXPECT_EQ(has_binding(agent, env, name(c.binding)).value(), c.expected);
        // The two forms must agree. The try form may answer none when script would have to run,
        // but these objects are ordinary ones with data properties, so it has to give a definite
        // answer here.
        EXPECT_EQ(try_has_binding(agent, env, name(c.binding)).value(), std::optional<bool>(c.expected));
    }
}

// Stores to an object environment act as property stores on the binding object, so the property
// decides the outcome: a writable one takes the value, a read-only one refuses it, an accessor
// runs its setter and a missing one is created in sloppy code.
TEST_F(Environments, object_records_store_through_set)
{
    Value object = realm.new_object();
    realm.define(object, "w", Value::integer(1));
    realm.define(object, key("ro"), Value::integer(2), ElementDescriptor { 5, Value(), Value() });
    realm.define(object, key("acc"), Value(), ElementDescriptor { 16, realm.function(records_set), Value() });
    Environment env = new_object_environment(agent, object, true, globals.global);
    ASSERT_FALSE(set_mutable_binding(agent, env, name("w"), Value::integer(7), true).is_error());
    EXPECT_EQ(get_binding_value(agent, env, name("w"), true).value(), Value::integer(7));
    // A read-only property: silent in sloppy code, a TypeError in strict code.
    ASSERT_FALSE(set_mutable_binding(agent, env, name("ro"), Value::integer(7), false).is_error());
    auto strict_store = set_mutable_binding(agent, env, name("ro"), Value::integer(7), true);
    EXPECT_EQ(failure(strict_store), "Could not set property 'ro'.");
    EXPECT_EQ(failure_kind(strict_store), ExceptionType::TypeError);
    EXPECT_EQ(get_binding_value(agent, env, name("ro"), true).value(), Value::integer(2));
    // The try form hands a setter over with the binding object as receiver.
    BindingAccess setter = try_set_mutable_binding(agent, env, name("acc"), Value::integer(3), true, 0);
    ASSERT_EQ(setter.code, BindingAccess::Code::Setter) << message(Thrown { setter.value });
    // The full form calls it.
    ASSERT_FALSE(set_mutable_binding(agent, env, name("acc"), Value::integer(3), true).is_error());
    // The setter's receiver is the binding object, not the environment or undefined, and the
    // argument is the stored value.
    EXPECT_EQ(g_setter_this, object);
    EXPECT_EQ(g_setter_argument, Value::integer(3));
    // A sloppy store to a missing name creates the property on the binding object.
    ASSERT_FALSE(set_mutable_binding(agent, env, name("fresh"), Value::integer(4), false).is_error());
    EXPECT_EQ(get_binding_value(agent, env, name("fresh"), true).value(), Value::integer(4));
    EXPECT_EQ(outer_env(agent, env), globals.global);
}

// An import binding holds no value: it names a module environment and a binding there, and each
// read follows that link. The three imports lead to an initialized binding, an uninitialized one
// and a module that is not linked.
TEST_F(Environments, module_records_follow_import_bindings)
{
    Environment exporter = new_module_environment(agent, globals.global);
    Environment importer = new_module_environment(agent, globals.global);
    ASSERT_FALSE(create_mutable_binding(agent, exporter, name("later"), false).is_error());
    ASSERT_FALSE(create_immutable_binding(agent, exporter, name("ready")).is_error());
    ASSERT_FALSE(initialize_binding(agent, exporter, name("ready"), Value::integer(42)).is_error());
    create_import_binding(
        agent, importer.as_module(), name("r"), IndirectBinding { exporter.as_module(), name("ready") });
    create_import_binding(
        agent, importer.as_module(), name("l"), IndirectBinding { exporter.as_module(), name("later") });
    // The default module index stands for a module that is not linked. Reading through it must
    // give an ordinary ReferenceError, the same as for an uninitialized target, and not an invalid
    // handle stop.
    create_import_binding(
        agent, importer.as_module(), name("u"), IndirectBinding { ModuleEnvironmentIndex(), name("ready") });
    EXPECT_TRUE(has_binding(agent, importer, name("r")).value());
    EXPECT_EQ(get_binding_value(agent, importer, name("r"), true).value(), Value::integer(42));
    struct Case {
        char const* binding;
        char const* text;
    };
    // The texts carry the importer's local names: reading "l" reports l although the target is
    // called "later", and "u" is reported although its target is "ready".
    Case const cases[] = {
        { "l", "attempted to access uninitialized binding l" },
        { "u", "attempted to access uninitialized binding u" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.binding);
        auto read = get_binding_value(agent, importer, name(c.binding), true);
        EXPECT_EQ(failure(read), c.text);
        EXPECT_EQ(failure_kind(read), ExceptionType::ReferenceError);
    }
    // Imports are read-only views, so the store throws although `strict` is false. The refusal is
    // a TypeError that names the local "r" and not the exporter's "ready".
    auto store = set_mutable_binding(agent, importer, name("r"), Value::integer(1), false);
    EXPECT_EQ(failure(store), "Cannot assign to immutable binding 'r'.");
    EXPECT_EQ(failure_kind(store), ExceptionType::TypeError);
    // Module code is strict: a store to a missing name throws even when asked sloppy.
    auto missing = set_mutable_binding(agent, importer, name("zz"), Value::integer(1), false);
    EXPECT_EQ(failure(missing), "Cannot assign to nonexisting binding 'zz'.");
}

// Resolution starts at the running context's lexical environment and walks outwards until a record
// supplies `this`. Declarative records and function records with Lexical status supply none, so
// block_in_arrow goes through the block and the arrow's record to reach bound_this in
// `initialized`.
TEST_F(Environments, this_resolves_through_the_environment_chain)
{
    Value bound_this = realm.new_object();
    Environment module = new_module_environment(agent, globals.global);
    Environment initialized = function_environment(ThisBindingStatus::Initialized, globals.global, bound_this);
    Environment uninitialized = function_environment(ThisBindingStatus::Uninitialized, globals.global);
    Environment arrow_in_initialized = function_environment(ThisBindingStatus::Lexical, initialized);
    Environment arrow_in_uninitialized = function_environment(ThisBindingStatus::Lexical, uninitialized);
    Environment block_in_arrow = new_declarative_environment(agent, arrow_in_initialized);
    struct Case {
        char const* label;
        Environment lexical;
        Value expected; // Empty: the uninitialized-this ReferenceError.
    };
    Case const cases[] = {
        { "script top level", globals.global, globals.global_object },
        { "module top level", module, Value::undefined() },
        { "function with a bound this", initialized, bound_this },
        { "arrow function inside it", arrow_in_initialized, bound_this },
        { "block inside the arrow", block_in_arrow, bound_this },
        { "derived constructor before super", uninitialized, Value() },
        { "arrow function inside it", arrow_in_uninitialized, Value() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // Makes the case's environment the lexical one of the running context, which is where
        // resolve_this_binding begins. The pop at the end of the loop restores the stack for the
        // next case.
        globals.push_context(c.lexical);
        auto resolved = resolve_this_binding(agent);
        if (c.expected.is_empty()) {
            EXPECT_EQ(failure(resolved), "Uninitialized this binding");
            EXPECT_EQ(failure_kind(resolved), ExceptionType::ReferenceError);
        } else {
            ASSERT_FALSE(resolved.is_error());
            EXPECT_EQ(resolved.value(), c.expected);
        }
        globals.pop_context();
    }
    // super() binds this once; a second call throws.
    EXPECT_EQ(bind_this_value(agent, uninitialized.as_function(), bound_this).value(), bound_this);
    globals.push_context(arrow_in_uninitialized);
    EXPECT_EQ(resolve_this_binding(agent).value(), bound_this);
    globals.pop_context();
    // The status is now Initialized, so binding again is a ReferenceError even with the same
    // object. The invalid handle below is an engine stop instead, because script cannot cause it.
    auto second = bind_this_value(agent, uninitialized.as_function(), bound_this);
    EXPECT_EQ(failure(second), "[[ThisBindingStatus]] is INITIALIZED");
    EXPECT_EQ(failure_kind(second), ExceptionType::ReferenceError);
    EXPECT_EQ(stop_text([&] { (void)bind_this_value(agent, FunctionEnvironmentIndex::from_u32(999), bound_this); }),
        texts::invalid_environment_handle);
    // get_this_binding does not walk outwards. Its caller must already have passed the Lexical
    // records; being given one stops the engine.
    EXPECT_EQ(
        stop_text([&] { (void)get_this_binding(agent, arrow_in_initialized.as_function()); }), texts::unreachable);
}

// The running code may cache its `this` together with the environment it belongs to. The cache
// counts only if that environment is the current lexical one: a cached value is then returned as
// it is, and an empty one is replaced with the global `this` and kept.
TEST_F(Environments, the_this_cache_answers_and_fills_with_the_global_this)
{
    Value receiver = realm.new_object();
    Environment env = new_declarative_environment(agent, globals.global);
    // A strict function with its this cached, and a sloppy one called with undefined.
    for (Value cached : { receiver, Value() }) {
        globals.push_context(env);
        CodeState& code = *agent.execution_context_stack.back().code;
        code.this_cache_environment = env;
        code.this_cache_value = cached;
        // `receiver` appears nowhere in the environment chain, which leads to the global
        // environment, so getting it back proves that the cache answered. With the empty value,
        // the global object is both returned and written into the cache.
        Value expected = cached.is_empty() ? globals.global_object : cached;
        EXPECT_EQ(resolve_this_binding(agent).value(), expected);
        EXPECT_EQ(agent.execution_context_stack.back().code->this_cache_value, expected);
        globals.pop_context();
    }
    // A cache of another environment is ignored.
    globals.push_context(env);
    // Only the environment differs from the first case. The cached receiver must be passed over,
    // and the walk from env ends at the global environment and its object.
    agent.execution_context_stack.back().code->this_cache_environment = globals.global;
    agent.execution_context_stack.back().code->this_cache_value = receiver;
    EXPECT_EQ(resolve_this_binding(agent).value(), globals.global_object);
    globals.pop_context();
    // Without a running context the engine stops.
    agent.execution_context_stack.clear();
    EXPECT_EQ(stop_text([&] { (void)resolve_this_binding(agent); }), texts::agent_corrupted);
    EXPECT_EQ(stop_text([&] { (void)get_this_environment(agent); }), texts::agent_corrupted);
}

TEST_F(Environments, function_environments_made_with_this_are_initialized)
{
    Value instance = realm.new_object();
    Value home = realm.new_object();
    // The function object is left empty. The second object argument arrives in the record's
    // new_target and the third becomes its `this`, already bound, so get_this_binding works
    // without a bind_this_value call.
    Environment env = new_function_environment_with_this(agent, Value(), home, instance, globals.global);
    auto const& record = agent.heap.environments.functions.at(env.as_function(), texts::invalid_environment_handle);
    EXPECT_EQ(record.this_binding_status, ThisBindingStatus::Initialized);
    EXPECT_EQ(record.flag, 1);
    EXPECT_EQ(record.new_target, home);
    EXPECT_EQ(get_this_binding(agent, env.as_function()).value(), instance);
    EXPECT_EQ(outer_env(agent, env), globals.global);
}

// The error text for a failed store names the binding object, and converting that object can run
// script that throws. The thrown "toString threw" must be dropped in favour of the object's tag,
// so that the caller still gets the ReferenceError about the missing name.
TEST_F(Environments, a_with_object_whose_to_string_throws_is_named_by_its_tag_in_the_failure_text)
{
    Value object = realm.new_object();
    realm.define(object, "toString", realm.function([](Agent& agent, Value, ArgumentsList) -> JsResult<Value> {
        return agent.throw_exception_with_message(ExceptionType::Error, "toString threw");
    }));
    // A proxy as binding object takes the path that converts the object for the text.
    Value proxy = agent.heap.create_proxy(object, realm.new_object());
    Environment env = new_object_environment(agent, proxy, true, globals.global);
    auto stored = set_mutable_binding(agent, env, name("missing"), Value::integer(1), true);
    EXPECT_EQ(failure(stored), "Property 'missing' does not exist in [object Object].");
    EXPECT_EQ(failure_kind(stored), ExceptionType::ReferenceError);
    // Values rooted for the conversion must be released on the failing path too; a count above
    // zero would mean that a root was left behind.
    EXPECT_EQ(agent.scoped_roots.length(), 0u);
}

// Declaring a binding in an object environment defines a data property on the binding object. It
// starts as undefined, writable and enumerable, and the `deletable` argument, true here, becomes
// its configurable attribute.
TEST_F(Environments, object_records_define_their_bindings_on_the_object)
{
    Value object = realm.new_object();
    Environment env = new_object_environment(agent, object, false, globals.global);
    ASSERT_FALSE(create_mutable_binding(agent, env, name("defined"), true).is_error());
    auto property
        = ordinary_get_own_property(agent.heap, OrdinaryObjectIndex::from_u32(object.index()), key("defined"));
    ASSERT_TRUE(property.has_value());
    EXPECT_EQ(property->value, Value::undefined());
    EXPECT_EQ(property->writable, 1);
    EXPECT_EQ(property->enumerable, 1);
    EXPECT_EQ(property->configurable, 1);
    // A non-extensible binding object refuses the definition.
    agent.heap.objects[OrdinaryObjectIndex::from_u32(object.index())].shape_word |= shape_word_flag;
    auto refused = create_mutable_binding(agent, env, name("another"), false);
    EXPECT_EQ(failure(refused), "Failed to defined property 'another' on object");
    EXPECT_EQ(failure_kind(refused), ExceptionType::TypeError);
}

// DeleteBinding of an object record is its binding object's [[Delete]]: a configurable property
// goes, a non-configurable one stays and answers false, an absent name answers true, and a
// proxy without a deleteProperty trap deletes from its target.
TEST_F(Environments, object_records_delete_their_bindings_from_the_object)
{
    Value object = realm.new_object();
    realm.define(object, "plain", Value::integer(1));
    // The last argument, configurable, is false, which is what makes [[Delete]] refuse this
    // property. Defining it can fail by an error or by answering false, so the assertion below
    // rules out both before the cases rely on it.
    auto fixed = Object::try_from(object)->internal_define_own_property(
        agent, key("fixed"), PropertyDescriptor::data(Value::integer(2), true, true, false));
    ASSERT_TRUE(!fixed.is_error() && *fixed);
    Value target = realm.new_object();
    realm.define(target, "proxied", Value::integer(3));
    Value proxy = agent.heap.create_proxy(target, realm.new_object());
    struct Case {
        char const* label;
        Value binding_object;
        char const* binding;
        bool answer;
        bool present_after;
    };
    Case const cases[] = {
        { "configurable", object, "plain", true, false },
        { "non-configurable", object, "fixed", false, true },
        { "absent", object, "absent", true, false },
        { "proxy without a trap", proxy, "proxied", true, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        Environment env = new_object_environment(agent, c.binding_object, true, globals.global);
        auto deleted = object_environment_delete_binding(agent, env.as_object(), name(c.binding));
        ASSERT_FALSE(deleted.is_error());
        // The answer tells whether the name is gone, not whether something was removed: an absent
        // name gives true. The has_binding check after it tells a real deletion from a mere
        // answer.
        EXPECT_EQ(*deleted, c.answer);
        EXPECT_EQ(has_binding(agent, env, name(c.binding)).value(), c.present_after);
    }
    // Looks at the target directly and not through the proxy, to show that the deletion reached
    // the object behind it.
    EXPECT_FALSE(ordinary_get_own_property(agent.heap, OrdinaryObjectIndex::from_u32(target.index()), key("proxied"))
                     .has_value());
}

// Records and the bindings they hold outside themselves are charged at their real sizes, so
// that the heap limit counts what they use.
TEST_F(Environments, record_creation_charges_the_heap)
{
    // Pins the size of the declarative record, so a field that enlarges it fails here and the
    // change in heap accounting gets noticed. The function charge is this amount plus the function
    // record's own size.
    EXPECT_EQ(declarative_environment_charge, 80u);
    EXPECT_EQ(function_environment_charge, sizeof(FunctionEnvironmentRecord) + 80u);
    uint64_t before = agent.heap.alloc_counter;
    Environment env = new_declarative_environment(agent, Environment());
    EXPECT_EQ(agent.heap.alloc_counter - before, declarative_environment_charge);
    before = agent.heap.alloc_counter;
    (void)function_environment(ThisBindingStatus::Lexical, Environment());
    EXPECT_EQ(agent.heap.alloc_counter - before, function_environment_charge);

    // The first binding lives inline and costs nothing more; later ones charge the room they
    // take outside the record.
    std::vector<Value> names;
    // The names are made before the counter is read, so that whatever the strings cost stays out
    // of the measurement.
    for (int i = 0; i < 20; ++i) {
        names.push_back(name("charged_" + std::to_string(i)));
    }
    before = agent.heap.alloc_counter;
    ASSERT_FALSE(create_mutable_binding(agent, env, names[0], true).is_error());
    EXPECT_EQ(agent.heap.alloc_counter, before);
    for (size_t i = 1; i < names.size(); ++i) {
        ASSERT_FALSE(create_mutable_binding(agent, env, names[i], true).is_error());
    }
    size_t room = agent.heap.environments.declaratives[env.as_declarative()].bindings.outside_capacity();
    EXPECT_GE(room, names.size());
    // The charge follows the capacity, which may exceed the 20 bindings in use. Growth must add
    // only the new room: going from 8 to 16 places, for example, would add 8 bindings' worth.
    // Charging each block in full would make the sum larger than this.
    EXPECT_EQ(agent.heap.alloc_counter - before, room * sizeof(Binding));
    before = agent.heap.alloc_counter;
    Environment copy = copy_declarative_environment(agent, env);
    EXPECT_EQ(agent.heap.alloc_counter - before,
        declarative_environment_charge
            + agent.heap.environments.declaratives[copy.as_declarative()].bindings.outside_capacity()
                * sizeof(Binding));
}

// Preparing a call creates a function environment over the closure's environment and pushes a
// context for the callee. The function's `this` mode sets the starting status: Lexical for arrows,
// Uninitialized for the rest, whose `this` is bound as a separate step.
TEST_F(Environments, an_ordinary_call_pushes_the_callee_context_over_a_new_function_environment)
{
    Environment closure = new_declarative_environment(agent, globals.global);
    Value receiver = realm.new_object();
    struct Case {
        char const* label;
        ThisMode mode;
        ThisBindingStatus status;
    };
    Case const cases[] = {
        { "arrow function", ThisMode::Lexical, ThisBindingStatus::Lexical },
        { "strict function", ThisMode::Strict, ThisBindingStatus::Uninitialized },
        { "sloppy function", ThisMode::Global, ThisBindingStatus::Uninitialized },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        size_t depth = agent.execution_context_stack.size();
        uint64_t before = agent.heap.alloc_counter;
        // The function is filled in by hand with just the fields the call copies or tests. It goes
        // straight into the heap's array, which charges nothing, so the counter difference below
        // is the environment's alone.
        ECMAScriptFunctionHeapData target;
        target.environment = closure;
        target.realm = RealmIndex::from_u32(1);
        target.source_code = SourceCodeIndex::from_u32(4);
        target.strict = c.mode == ThisMode::Strict;
        target.this_mode = c.mode;
        auto index = agent.heap.ecmascript_functions.push(std::move(target));
        Value function = Value::heap(ValueTag::ECMAScriptFunction, index.value());
        // The reference points to the context just pushed and is valid only while that context is
        // on the stack, so it is not used after the pop. The empty last argument is new.target, as
        // in a plain call without `new`.
        ExecutionContext& context = prepare_for_ordinary_call(agent, index, Value());
        EXPECT_EQ(agent.execution_context_stack.size(), depth + 1);
        EXPECT_EQ(agent.heap.alloc_counter - before, function_environment_charge);
        ASSERT_TRUE(context.code.has_value());
        Environment env = context.code->lexical_environment;
        ASSERT_EQ(env.kind, EnvironmentKind::Function);
        EXPECT_EQ(context.code->variable_environment, env);
        // The callee starts without a cached `this`; otherwise resolve_this_binding could answer
        // before the function's own `this` is bound.
        EXPECT_TRUE(context.code->this_cache_environment.is_none());
        EXPECT_EQ(context.code->strict, c.mode == ThisMode::Strict);
        EXPECT_EQ(context.code->source_code, SourceCodeIndex::from_u32(4));
        EXPECT_EQ(context.function, function);
        EXPECT_EQ(outer_env(agent, env), closure);
        auto const& record = agent.heap.environments.functions.at(env.as_function(), texts::invalid_environment_handle);
        EXPECT_EQ(record.this_binding_status, c.status);
        EXPECT_EQ(record.function_object, function);
        EXPECT_TRUE(record.new_target.is_empty());
        // An arrow function's this is the script's; the others bind theirs in the call path.
        if (c.mode == ThisMode::Lexical) {
            // The walk goes from the arrow's Lexical record to the closure's declarative record
            // and on to the global environment, which supplies the global object.
            EXPECT_EQ(resolve_this_binding(agent).value(), globals.global_object);
        } else {
            EXPECT_EQ(failure(resolve_this_binding(agent)), "Uninitialized this binding");
            ASSERT_FALSE(bind_this_value(agent, env.as_function(), receiver).is_error());
            EXPECT_EQ(resolve_this_binding(agent).value(), receiver);
        }
        globals.pop_context();
    }
    agent.execution_context_stack.clear();
    auto index = agent.heap.ecmascript_functions.push(ECMAScriptFunctionHeapData {});
    // The function handle is valid here, so the stop comes from the empty context stack: a call
    // needs a running context to be made from.
    EXPECT_EQ(stop_text([&] { (void)prepare_for_ordinary_call(agent, index, Value()); }), texts::agent_corrupted);
    // The stack is still empty, yet the text is about the handle, so the function is looked up
    // before the running context. Handles count from one and the text gives the zero-based
    // position, so handle 99 is reported as 98.
    EXPECT_EQ(
        stop_text([&] { (void)prepare_for_ordinary_call(agent, ECMAScriptFunctionIndex::from_u32(99), Value()); }),
        "Invalid handle ECMAScriptFunction(98)");
}

}
