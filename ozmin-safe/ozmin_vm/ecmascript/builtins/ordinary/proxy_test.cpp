/*
 * Tests proxy objects by running their internal methods against real targets, with handler traps
 * whose answers the test dictates. A test stores the wanted answer in a global, runs an operation
 * on a proxy, and then compares the result or the thrown message, and often the arguments the trap
 * saw. Many tests are tables of cases whose last column is one text, a result or an error message,
 * so successes and throws share a single comparison. The targets mix frozen, merely
 * non-configurable and freely changeable properties, and some are non-extensible, because those
 * states decide which trap answers a proxy must refuse. Other tests cover forwarding without a
 * trap, revoked proxies, calls and construction, interruption and stack exhaustion.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/proxy.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/function_host_hooks.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

// What the trap behaviours answer and what they saw; built-in behaviours are plain
// functions, so they share this state with the test.
Value g_answer;
// Holds the arguments of the latest answer_trap call alone. The fixture does not clear it, so a
// test must make sure the trap has run before it reads this.
std::vector<Value> g_arguments;
// Written by answer_trap with its this value, but by construct_plain_object with the new target;
// the construction test reads it for the latter.
Value g_this;

// Copies the arguments out before answering, because the test looks at them after the call has
// returned. The answer is read at call time, so one proxy can serve many cases by changing
// g_answer between calls.
JsResult<Value> answer_trap(Agent&, Value this_value, ArgumentsList arguments)
{
    g_this = this_value;
    g_arguments.clear();
    for (uint32_t i = 0; i < arguments.size(); ++i) {
        g_arguments.push_back(arguments.get(i));
    }
    return g_answer;
}

// Leaves g_arguments and g_this untouched, so after it runs they still describe an earlier
// answer_trap call.
JsResult<Value> throwing_trap(Agent& agent, Value, ArgumentsList)
{
    return agent.throw_exception_with_message(ExceptionType::Error, "from the trap");
}

// {writable, enumerable, configurable} all false, and only not configurable.
constexpr uint8_t frozen = 7;
// Clears configurable alone, so a property defined with it stays writable and enumerable. The
// tests need this to tell "may not become non-writable" apart from "value may not change".
constexpr uint8_t non_configurable = 1;

// The fixture gives each test a fresh agent and realm, and resets the shared answer to undefined
// so that no answer leaks from one test into the next.
class ProxyTraps : public ::testing::Test {
protected:
    ProxyTraps() { g_answer = Value::undefined(); }

    PropertyKey key(std::string_view text) { return property_key_from_str(agent.heap, text); }
    Value str(std::string_view text) { return agent.heap.string_from_str(text); }
    std::string text(Value string) { return testing::text_of(agent.heap, string); }

    // A proxy of `target` whose handler has `trap` under `name` (no handler property when
    // `trap` is empty).
    Value proxy(Value target, std::string_view name = {}, Value trap = Value())
    {
        Value handler = realm.new_object();
        // An empty Value is not the same as null or undefined: passing Value::null() does define
        // the handler property. The null-trap tests depend on this to tell a null trap from a
        // missing one.
        if (!trap.is_empty()) {
            realm.define(handler, name, trap);
        }
        // The proxy is made directly on the heap, not through proxy_constructor, so the
        // constructor's argument checks play no part in the tests that use this helper.
        return agent.heap.create_proxy(target, handler);
    }
    Value trap() { return realm.function(answer_trap); }
    // Precondition: the value is an object of some kind, proxies included. The conversion's result
    // is dereferenced without a test.
    Object object(Value value) { return *Object::try_from(value); }
    void make_non_extensible(Value object)
    {
        // Sets the flag in the object's shape word directly instead of running
        // [[PreventExtensions]]. The index is read as an ordinary object's, so a proxy or a
        // function must not be passed. Callers here define their properties first and then call
        // this.
        agent.heap.objects[OrdinaryObjectIndex::from_u32(object.index())].shape_word |= shape_word_flag;
    }
    // The message of a thrown result, or "(no throw)".
    template<typename T> std::string thrown(JsResult<T> const& result)
    {
        // A fixed text for success lets a table state "must not throw" in the same column as its
        // error messages.
        return result.is_error() ? testing::thrown_message(agent, result.error()) : "(no throw)";
    }

    // Must be declared before realm, which is built from it; members are also destroyed in reverse
    // order, so the realm goes first.
    Agent agent;
    testing::TestRealm realm { agent };
};

// The trap's answer is free unless the target property is fixed: a frozen data property must be
// reported with its own value, and a non-configurable accessor without a getter must be reported
// as undefined.
TEST_F(ProxyTraps, get_forwards_calls_the_trap_and_checks_frozen_target_properties)
{
    Value target = realm.new_object();
    realm.define(target, "x", Value::integer(1));
    realm.define(target, key("fixed"), Value::integer(2), ElementDescriptor { frozen, Value(), Value() });
    realm.define(target, key("gone"), Value(), ElementDescriptor { 8 | non_configurable, Value(), Value() });
    // A third object, neither proxy nor target, so the later receiver check cannot pass because
    // one of those was handed over instead.
    Value receiver = realm.new_object();

    // No trap: the target answers.
    auto forwarded = Proxy::internal_get(agent, ProxyIndex::from_u32(proxy(target).index()), key("x"), receiver);
    ASSERT_TRUE(forwarded.has_value());
    EXPECT_EQ(forwarded.value(), Value::integer(1));

    struct Case {
        char const* name;
        PropertyKey key;
        Value answer;
        char const* message;
    };
    // "fixed" holds 2 and is frozen, so an answer of 2 passes and 3 throws. "x" holds 1 but can
    // change, so 9 passes although it differs. "nothing" is not on the target, which leaves
    // nothing to compare with.
    Case const cases[] = {
        { "free property", key("x"), Value::integer(9), "(no throw)" },
        { "frozen, same value", key("fixed"), Value::integer(2), "(no throw)" },
        { "frozen, other value", key("fixed"), Value::integer(3), "Invalid Proxy [[Get]] method" },
        { "accessor without getter, undefined", key("gone"), Value::undefined(), "(no throw)" },
        { "accessor without getter, a value", key("gone"), Value::integer(1), "Invalid Proxy [[Get]] method" },
        { "absent on the target", key("nothing"), Value::integer(4), "(no throw)" },
    };
    Value p = proxy(target, "get", trap());
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        g_answer = c.answer;
        auto result = Proxy::internal_get(agent, ProxyIndex::from_u32(p.index()), c.key, receiver);
        EXPECT_EQ(thrown(result), c.message);
        if (result.has_value()) {
            EXPECT_EQ(result.value(), c.answer);
            // A fatal assertion, because the lines below index into the vector. The key at index 1
            // is left to the next test.
            ASSERT_EQ(g_arguments.size(), 3u);
            EXPECT_EQ(g_arguments[0], target);
            EXPECT_EQ(g_arguments[2], receiver);
        }
    }
}

// A property key may be stored as an integer, but a trap must see a string, so the conversion has
// to happen before the call. The target is empty, so the fixture's undefined answer meets no
// restriction.
TEST_F(ProxyTraps, integer_keys_reach_the_trap_as_strings)
{
    Value p = proxy(realm.new_object(), "get", trap());
    ASSERT_TRUE(Proxy::internal_get(agent, ProxyIndex::from_u32(p.index()), PropertyKey::integer(0), p).has_value());
    ASSERT_EQ(g_arguments.size(), 3u);
    EXPECT_EQ(text(g_arguments[1]), "0");
    ASSERT_TRUE(Proxy::internal_get(agent, ProxyIndex::from_u32(p.index()), PropertyKey::integer(-12), p).has_value());
    // The sign must survive the conversion: integer key -12 arrives as the text "-12".
    EXPECT_EQ(text(g_arguments[1]), "-12");
}

TEST_F(ProxyTraps, bad_traps_and_revoked_proxies_throw_before_anything_runs)
{
    Value target = realm.new_object();
    Value revoked = proxy(target);
    // Revokes the proxy by overwriting the target in its heap record, which is the state the
    // internal methods look for.
    agent.heap.proxies[BaseIndex<kinds::Proxy>::from_u32(revoked.index())].target = Value::null();
    // A plain object is neither null nor undefined, so it counts as a trap that is present but
    // cannot be called; it must throw and not fall back to the target.
    Value not_callable = proxy(target, "get", realm.new_object());
    Value throwing = proxy(target, "get", realm.function(throwing_trap));
    struct Case {
        char const* name;
        Value proxy;
        char const* message;
    };
    Case const cases[] = {
        { "revoked", revoked, "Proxy target is missing" },
        { "trap is a plain object", not_callable, "not a function" },
        { "trap throws", throwing, "from the trap" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The root stack must be as long after the call as before it. Each case leaves
        // internal_get by a different error, so an exit that forgot to release its roots would
        // show up here as a longer stack.
        size_t roots = agent.scoped_roots.length();
        EXPECT_EQ(
            thrown(Proxy::internal_get(agent, ProxyIndex::from_u32(c.proxy.index()), key("x"), c.proxy)), c.message);
        EXPECT_EQ(agent.scoped_roots.length(), roots);
    }
    // A revoked proxy refuses every trap.
    EXPECT_EQ(thrown(Proxy::internal_get_own_property(agent, ProxyIndex::from_u32(revoked.index()), key("x"))),
        "Proxy target is missing");
    EXPECT_EQ(thrown(Proxy::internal_own_property_keys(agent, ProxyIndex::from_u32(revoked.index()))),
        "Proxy target is missing");
}

// Serves as the target constructor. It records the new target in g_this so the test can see what a
// forwarding proxy passed on.
JsResult<Value> construct_plain_object(Agent& agent, Value, ArgumentsList, Value new_target)
{
    g_this = new_target;
    // The prototype comes from the running realm's intrinsics and not from new_target, so a proxy
    // as new target has no effect on the object made.
    return Value::heap(ValueTag::Object,
        ordinary_object_create_empty(
            agent.heap, intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Object))
            .value());
}

// Being a constructor is a property of the innermost target: it shows through two proxies, and
// neither a handler nor a proxy layer can add it to a plain function or object.
TEST_F(ProxyTraps, a_proxy_constructs_exactly_when_its_target_does)
{
    Value constructor = create_builtin_constructor(agent, construct_plain_object, Value(), 0, realm.index());
    Value plain = realm.function(answer_trap);
    EXPECT_TRUE(is_constructor(agent, proxy(constructor)));
    EXPECT_TRUE(is_constructor(agent, proxy(proxy(constructor))));
    EXPECT_FALSE(is_constructor(agent, proxy(plain)));
    EXPECT_FALSE(is_constructor(agent, proxy(realm.new_object())));
    // Without a trap the target constructs, with the proxy as new target.
    Value forwarding = proxy(constructor);
    auto made = construct(agent, forwarding, {});
    ASSERT_TRUE(made.has_value());
    EXPECT_TRUE(made->is_object());
    // The new target is the proxy itself and not the constructor behind it, although the
    // constructor is what ran.
    EXPECT_EQ(g_this, forwarding);
    // The trap gets the target, an Array of the arguments and the new target, and must give an
    // object.
    Value argument = Value::integer(4);
    g_answer = realm.new_object();
    Value trapped = proxy(constructor, "construct", trap());
    // The trap's object is handed back unchanged, so comparing it with g_answer also shows that
    // the target did not construct: it would have returned a new object.
    EXPECT_EQ(construct(agent, trapped, ArgumentsList(&argument, 1)).value(), g_answer);
    ASSERT_EQ(g_arguments.size(), 3u);
    EXPECT_EQ(g_arguments[0], constructor);
    EXPECT_EQ(g_arguments[1].tag(), ValueTag::Array);
    EXPECT_EQ(g_arguments[2], trapped);
    // The same trap now answers with a number. The result is checked after the trap has run, so
    // the call throws even though the trap itself succeeded.
    g_answer = Value::integer(1);
    EXPECT_EQ(thrown(construct(agent, trapped, {})), "proxy [[Construct]] must return an object");
}

TEST_F(ProxyTraps, a_proxy_on_the_prototype_chain_answers_with_the_original_receiver)
{
    Value target = realm.new_object();
    realm.define(target, "x", Value::integer(1));
    Value p = proxy(target, "get", trap());
    // The proxy is the prototype of an ordinary child, so lookups start on the child and reach the
    // proxy only when the child lacks the key.
    Value child = realm.new_object(p);
    realm.define(child, "own", Value::integer(2));
    g_answer = Value::integer(8);
    // An own property answers before the chain reaches the proxy.
    auto own = object(child).internal_get(agent, key("own"), child);
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own.value(), Value::integer(2));
    // try_get does not give the trap's answer; it reports that the walk reached a proxy, and the
    // caller must then take the full path, as internal_get does next.
    EXPECT_EQ(object(child).try_get(agent, key("x"), 0).code, TryGetResult::Code::Proxy);
    auto inherited = object(child).internal_get(agent, key("x"), child);
    ASSERT_TRUE(inherited.has_value());
    // The target holds 1 for "x" and the trap answers 8, so getting 8 proves that the trap was
    // asked.
    EXPECT_EQ(inherited.value(), Value::integer(8));
    ASSERT_EQ(g_arguments.size(), 3u);
    // The receiver stays the object where the lookup began. Passing the proxy here would give
    // getters the wrong this value.
    EXPECT_EQ(g_arguments[2], child);
    // [[HasProperty]] continues at the proxy too (no "has" trap: the target answers).
    auto has = object(child).internal_has_property(agent, key("x"));
    ASSERT_TRUE(has.has_value());
    EXPECT_TRUE(has.value());
    // A set walks to the proxy's "set" trap with the child as receiver.
    Value q = proxy(target, "set", trap());
    // A fresh proxy is needed because the handler of p has a "get" trap but no "set" trap.
    Value grandchild = realm.new_object(q);
    g_answer = Value::boolean(true);
    auto stored = object(grandchild).internal_set(agent, key("y"), Value::integer(3), grandchild);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored.value());
    // A set trap gets four arguments: target, key, value and receiver. The receiver therefore sits
    // at index 3, not at 2 as for get.
    ASSERT_EQ(g_arguments.size(), 4u);
    EXPECT_EQ(g_arguments[3], grandchild);
    EXPECT_EQ(
        object(grandchild).try_set(agent, key("y"), Value::integer(3), grandchild, 0).code, TrySetResult::Code::Proxy);
}

// A null trap counts as absent and not as a bad trap, so the operation goes to the target and does
// not throw "not a function".
TEST_F(ProxyTraps, a_null_trap_forwards_to_the_target)
{
    Value target = realm.new_object();
    Value p = proxy(target, "set", Value::null());
    // The target has no "x", so its set creates the property on the receiver, which is the proxy.
    // The handler has no trap for defining properties either, so that step is forwarded too and
    // "x" ends up on the target.
    auto stored = object(p).internal_set(agent, key("x"), Value::integer(5), p);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored.value());
    // OrdinarySet on the target with the proxy as receiver defines through the proxy.
    auto read = object(target).internal_get(agent, key("x"), target);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read.value(), Value::integer(5));
}

// A falsy answer means the set was refused and is returned as false without a throw. A truthy
// answer claims success, and that claim is then checked against the target's fixed properties.
TEST_F(ProxyTraps, set_answers_the_trap_and_checks_frozen_target_properties)
{
    Value target = realm.new_object();
    realm.define(target, key("fixed"), Value::integer(2), ElementDescriptor { frozen, Value(), Value() });
    realm.define(target, key("getter_only"), Value(),
        ElementDescriptor { 12 | non_configurable, realm.function(answer_trap), Value() });
    Value p = proxy(target, "set", trap());
    struct Case {
        char const* name;
        PropertyKey key;
        Value value;
        Value answer;
        char const* outcome;
    };
    // "fixed" holds 2. Claiming to have stored 3 throws, claiming 2 passes because nothing would
    // change, and the answer 0 gives false although 3 conflicts. The string "yes" shows that the
    // answer is converted to a boolean and need not be one.
    Case const cases[] = {
        { "falsy answer", key("fixed"), Value::integer(3), Value::integer(0), "false" },
        { "truthy, other value", key("fixed"), Value::integer(3), Value::boolean(true),
            "Invalid Proxy [[Set]] method" },
        { "truthy, same value", key("fixed"), Value::integer(2), Value::boolean(true), "true" },
        { "truthy, accessor without setter", key("getter_only"), Value::integer(1), str("yes"),
            "Invalid Proxy [[Set]] method" },
        { "truthy, new key", key("other"), Value::integer(1), Value::boolean(true), "true" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        g_answer = c.answer;
        auto result = object(p).internal_set(agent, c.key, c.value, p);
        // Folds the three possible results, thrown, true and false, into one text so that the
        // table can hold them in one column.
        std::string outcome = result.is_error() ? thrown(result) : (result.value() ? "true" : "false");
        EXPECT_EQ(outcome, c.outcome);
    }
    EXPECT_EQ(thrown(object(proxy(target, "set", realm.new_object())).internal_set(agent, key("x"), Value(), p)),
        "not a function");
}

// The trap must answer undefined or an object. Undefined may hide a property only if it is
// configurable and the target is extensible; an object is read as a descriptor and must fit what
// the target has.
TEST_F(ProxyTraps, get_own_property_checks_the_reported_descriptor)
{
    Value target = realm.new_object();
    realm.define(target, key("fixed"), Value::integer(2), ElementDescriptor { frozen, Value(), Value() });
    realm.define(target, key("loose"), Value::integer(1));
    // Stays writable while being non-configurable, which is the state needed for the case that
    // reports it as non-writable.
    realm.define(target, key("locked"), Value::integer(1), ElementDescriptor { non_configurable, Value(), Value() });
    Value sealed_target = realm.new_object();
    // The property itself stays configurable. Since the same key on the extensible target may be
    // hidden, the error in the sealed_target case can come only from the object being
    // non-extensible.
    realm.define(sealed_target, key("loose"), Value::integer(1));
    make_non_extensible(sealed_target);

    // Builds a descriptor object with just the listed fields. A field that is not listed is
    // absent, not false, until the proxy completes the descriptor.
    auto descriptor_object = [&](std::vector<std::pair<char const*, Value>> fields) {
        Value object = realm.new_object();
        for (auto const& [name, value] : fields) {
            realm.define(object, name, value);
        }
        return object;
    };
    struct Case {
        char const* name;
        Value target;
        PropertyKey key;
        Value answer;
        char const* message;
    };
    Case const cases[] = {
        { "not an object", target, key("x"), Value::integer(1),
            "proxy [[GetOwnProperty]] must return an object or undefined" },
        { "undefined for a non-configurable property", target, key("fixed"), Value::undefined(),
            "proxy can't report a non-configurable own property 'fixed' as non-existent." },
        { "undefined for a property of a non-extensible target", sealed_target, key("loose"), Value::undefined(),
            "proxy can't report a extensibleTarget own property 'loose' as non-existent." },
        { "undefined for a configurable property", target, key("loose"), Value::undefined(), "(no throw)" },
        { "non-configurable for a missing key", target, key("x"),
            descriptor_object({ { "value", Value::integer(1) }, { "configurable", Value::boolean(false) } }),
            "proxy can't report a non-existent property 'x' as non-configurable" },
        { "incompatible with a frozen property", target, key("fixed"),
            descriptor_object({ { "value", Value::integer(3) } }), "valid" },
        { "non-writable for a writable non-configurable property", target, key("locked"),
            descriptor_object({ { "value", Value::integer(1) }, { "writable", Value::boolean(false) },
                { "enumerable", Value::boolean(true) }, { "configurable", Value::boolean(false) } }),
            "proxy can't report existing writable property 'locked' as non-writable" },
        { "a new configurable property", target, key("x"),
            descriptor_object({ { "value", Value::integer(7) }, { "configurable", Value::boolean(true) } }),
            "(no throw)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        g_answer = c.answer;
        // The target differs between cases, so a new proxy is made for each one; the trap still
        // reads its answer from g_answer.
        Value p = proxy(c.target, "getOwnPropertyDescriptor", trap());
        size_t roots = agent.scoped_roots.length();
        auto result = object(p).internal_get_own_property(agent, c.key);
        EXPECT_EQ(thrown(result), c.message);
        // Checked for successes and errors alike, since the method has several exits and each must
        // release the roots it took.
        EXPECT_EQ(agent.scoped_roots.length(), roots);
    }
    // The completed descriptor of a new key.
    g_answer = descriptor_object({ { "value", Value::integer(7) }, { "configurable", Value::boolean(true) } });
    auto result = object(proxy(target, "getOwnPropertyDescriptor", trap())).internal_get_own_property(agent, key("x"));
    // Two layers have to hold: the call did not throw, and it did report a property. An undefined
    // answer would fill the outer layer alone.
    ASSERT_TRUE(result.has_value() && result.value().has_value());
    // The answer named value and configurable only, so the missing writable and enumerable must
    // have been completed to false: 7, false, false, true.
    EXPECT_EQ(*result.value(), PropertyDescriptor::data(Value::integer(7), false, false, true));
}

// The trap may claim a key that the target lacks, but it may not deny one that is
// non-configurable, nor one that exists on a non-extensible target.
TEST_F(ProxyTraps, has_may_not_hide_fixed_properties)
{
    Value target = realm.new_object();
    realm.define(target, key("fixed"), Value::integer(2), ElementDescriptor { frozen, Value(), Value() });
    realm.define(target, key("loose"), Value::integer(1));
    Value sealed_target = realm.new_object();
    realm.define(sealed_target, key("loose"), Value::integer(1));
    make_non_extensible(sealed_target);
    struct Case {
        char const* name;
        Value target;
        PropertyKey key;
        Value answer;
        char const* outcome;
    };
    // The answer true for "nothing" passes although the target has no such key, so only a denial
    // is checked. The answers 1 and null also show the conversion to a boolean.
    Case const cases[] = {
        { "true", target, key("nothing"), Value::integer(1), "true" },
        { "false for a missing key", target, key("nothing"), Value::null(), "false" },
        { "false for a configurable property", target, key("loose"), Value::boolean(false), "false" },
        { "false for a non-configurable property", target, key("fixed"), Value::boolean(false),
            "proxy can't report a non-configurable own property 'fixed' as non-existent" },
        { "false on a non-extensible target", sealed_target, key("loose"), Value::boolean(false),
            "proxy can't report an extensible object as non-extensible" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        g_answer = c.answer;
        Value p = proxy(c.target, "has", trap());
        auto result = object(p).internal_has_property(agent, c.key);
        std::string outcome = result.is_error() ? thrown(result) : (result.value() ? "true" : "false");
        EXPECT_EQ(outcome, c.outcome);
    }
    // No trap: the target's chain answers.
    auto forwarded = object(proxy(target)).internal_has_property(agent, key("loose"));
    ASSERT_TRUE(forwarded.has_value());
    EXPECT_TRUE(forwarded.value());
}

// A false answer is passed on as it is. A true answer is checked: the property must be
// configurable and the target extensible, or else absent from the target.
TEST_F(ProxyTraps, delete_may_not_report_fixed_properties_as_deleted)
{
    Value target = realm.new_object();
    realm.define(target, key("fixed"), Value::integer(2), ElementDescriptor { frozen, Value(), Value() });
    realm.define(target, key("loose"), Value::integer(1));
    // A frozen property under an integer key, so that the error message has to turn the key into
    // text as well: '3'.
    realm.define(target, PropertyKey::integer(3), Value::integer(3), ElementDescriptor { frozen, Value(), Value() });
    Value sealed_target = realm.new_object();
    realm.define(sealed_target, key("loose"), Value::integer(1));
    make_non_extensible(sealed_target);
    // These two proxies need traps of their own and ignore the case's answer, so they are made
    // once here and not inside the table.
    Value throwing = proxy(target, "deleteProperty", realm.function(throwing_trap));
    Value not_callable = proxy(target, "deleteProperty", Value::integer(1));
    struct Case {
        char const* name;
        Value proxy;
        PropertyKey key;
        Value answer;
        char const* outcome;
    };
    Case const cases[] = {
        { "true for a missing key", proxy(target, "deleteProperty", trap()), key("nothing"), Value::integer(1),
            "true" },
        { "true for a configurable property", proxy(target, "deleteProperty", trap()), key("loose"),
            Value::boolean(true), "true" },
        { "false without a look at the target", proxy(target, "deleteProperty", trap()), key("fixed"),
            Value::integer(0), "false" },
        { "true for a non-configurable property", proxy(target, "deleteProperty", trap()), key("fixed"),
            Value::boolean(true), "property 'fixed' is non-configurable and can't be deleted" },
        { "true for a non-configurable integer key", proxy(target, "deleteProperty", trap()), PropertyKey::integer(3),
            Value::boolean(true), "property '3' is non-configurable and can't be deleted" },
        { "true on a non-extensible target", proxy(sealed_target, "deleteProperty", trap()), key("loose"),
            Value::boolean(true), "proxy can't delete property 'loose' on a non-extensible object" },
        { "a trap that throws", throwing, key("loose"), Value::undefined(), "from the trap" },
        { "a trap that is not a function", not_callable, key("loose"), Value::undefined(), "not a function" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        g_answer = c.answer;
        // The throwing and the non-callable trap do not refill this, so without the reset it would
        // still show the call of an earlier case.
        g_arguments.clear();
        size_t roots = agent.scoped_roots.length();
        auto result = object(c.proxy).internal_delete(agent, c.key);
        std::string outcome = result.is_error() ? thrown(result) : (result.value() ? "true" : "false");
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(agent.scoped_roots.length(), roots);
    }
    // The trap sees the target and the key as a string, and deletes nothing itself.
    g_answer = Value::boolean(true);
    ASSERT_TRUE(
        object(proxy(target, "deleteProperty", trap())).internal_delete(agent, PropertyKey::integer(7)).value());
    // A delete trap gets target and key but no receiver, hence two arguments.
    ASSERT_EQ(g_arguments.size(), 2u);
    EXPECT_EQ(g_arguments[0], target);
    EXPECT_EQ(text(g_arguments[1]), "7");
    // An earlier case had the trap answer true for "loose" and the proxy returned true, yet the
    // property is still there: a truthy answer is reported and does not make the proxy delete
    // anything.
    auto kept = object(target).internal_get_own_property(agent, key("loose"));
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(kept.value().has_value());
    // No trap, and a null trap: the target deletes, through a chain of proxies too.
    for (Value forwarding : { proxy(proxy(target)), proxy(target, "deleteProperty", Value::null()) }) {
        // Defined anew in each round, because the previous round's forwarded delete removed it
        // from the target that both proxies share.
        realm.define(target, key("temporary"), Value::integer(1));
        ASSERT_TRUE(object(forwarding).internal_delete(agent, key("temporary")).value());
        EXPECT_FALSE(object(target).internal_get_own_property(agent, key("temporary")).value().has_value());
        // Forwarded to the target, the delete of a frozen property is refused with false. The
        // throw for the same key in the table arises only when a trap claims success.
        EXPECT_FALSE(object(forwarding).internal_delete(agent, key("fixed")).value());
    }
}

// The trap's list must hold strings or symbols without repeats and must include the target's
// non-configurable keys. If the target is non-extensible, the list must match its keys exactly.
TEST_F(ProxyTraps, own_keys_checks_the_list_against_the_target)
{
    Value target = realm.new_object();
    realm.define(target, key("fixed"), Value::integer(2), ElementDescriptor { frozen, Value(), Value() });
    realm.define(target, key("loose"), Value::integer(1));
    Value sealed_target = realm.new_object();
    realm.define(sealed_target, key("loose"), Value::integer(1));
    make_non_extensible(sealed_target);
    // An array-like of the given keys.
    auto list = [&](std::vector<Value> items) {
        Value object = realm.new_object();
        for (size_t i = 0; i < items.size(); ++i) {
            // Elements go under integer keys on an ordinary object, so the test also shows that
            // the trap may answer with any array-like and not just an Array.
            realm.define(object, PropertyKey::integer(int64_t(i)), items[i]);
        }
        // The length is set by hand because an ordinary object does not maintain one; list({})
        // therefore has length 0 and no elements.
        realm.define(object, "length", Value::integer(int64_t(items.size())));
        return object;
    };
    struct Case {
        char const* name;
        Value target;
        Value answer;
        char const* outcome;
    };
    // The target has "fixed" and "loose". Leaving out "fixed" throws because it is
    // non-configurable, while "extra" is accepted because that target can still grow. On
    // sealed_target the extra "x" and the missing "loose" both throw.
    Case const cases[] = {
        { "every key, in the trap's order", target, list({ str("loose"), str("fixed"), str("extra") }),
            "loose fixed extra" },
        { "not an object", target, Value::integer(1), "Not an object" },
        { "a number among the keys", target, list({ str("fixed"), Value::integer(1) }),
            "proxy [[OwnPropertyKeys]] must return an array with only string and symbol elements" },
        { "a key twice", target, list({ str("fixed"), str("fixed") }),
            "proxy [[OwnPropertyKeys]] can't report property 'fixed' more than once" },
        { "a non-configurable key left out", target, list({ str("loose") }),
            "proxy can't skip a non-configurable property 'fixed'" },
        { "the exact keys of a non-extensible target", sealed_target, list({ str("loose") }), "loose" },
        { "an extra key on a non-extensible target", sealed_target, list({ str("loose"), str("x") }),
            "trap returned extra keys but proxy target is non-extensible" },
        { "a configurable key left out on a non-extensible target", sealed_target, list({}),
            "proxy can't report an existing own property 'loose' as non-existent on a non-extensible object" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        g_answer = c.answer;
        Value p = proxy(c.target, "ownKeys", trap());
        // The try_ form has no key list to offer for this proxy, since getting one means calling
        // the trap; the caller must use internal_own_property_keys.
        EXPECT_FALSE(object(p).try_own_property_keys(agent).has_value());
        // The method may register its key list as a scoped collection while it works. The length
        // must be back to this value afterwards, on the error exits too.
        size_t collections = agent.scoped_collections.length();
        auto result = object(p).internal_own_property_keys(agent);
        EXPECT_EQ(agent.scoped_collections.length(), collections);
        std::string outcome;
        if (result.is_error()) {
            outcome = thrown(result);
        } else {
            for (PropertyKey k : result.value()) {
                // Puts a space before each key but the first, so three keys read "loose fixed
                // extra" and the order is compared as well.
                outcome += outcome.empty() ? "" : " ";
                outcome += text(property_key_to_value(agent.heap, k));
            }
        }
        EXPECT_EQ(outcome, c.outcome);
    }
}

// The length is controlled by script, so reading the list must poll the host for an interrupt and
// not run through two million elements regardless.
TEST_F(ProxyTraps, own_keys_of_a_huge_array_like_can_be_interrupted)
{
    Value huge = realm.new_object();
    realm.define(huge, "length", Value::integer(2000000));
    g_answer = huge;
    Value p = proxy(realm.new_object(), "ownKeys", trap());
    int polls = 0;
    testing::FunctionHostHooks hooks;
    // Answers true at exactly the third poll. The counter is not reset, so polls from both calls
    // below add up.
    hooks.interrupt = [&] { return ++polls == 3; };
    agent.host_hooks = &hooks;
    auto result = object(p).internal_own_property_keys(agent);
    EXPECT_EQ(thrown(result), "proxy [[OwnPropertyKeys]] must return an array with only string and symbol elements");
    // Element 0 is undefined, so the list ends at once; with strings the budget runs out.
    for (int i = 0; i < 10000; ++i) {
        // The third poll must come within these 10000 elements: element 10000 is undefined and
        // would end the list with the earlier message. The repeated "k" does not matter, because
        // the interrupt is reported before any duplicate is.
        realm.define(huge, PropertyKey::integer(i), str("k"));
    }
    result = object(p).internal_own_property_keys(agent);
    EXPECT_EQ(thrown(result), "Script terminated: interrupted");
    // Still 3, so polling stopped once the host had asked for the interrupt.
    EXPECT_EQ(polls, 3);
}

// The trap has no freedom here: its answer, converted to a boolean, must equal the target's own
// state. The target is extensible, so 1 gives true and 0 throws.
TEST_F(ProxyTraps, is_extensible_must_agree_with_the_target)
{
    Value target = realm.new_object();
    struct Case {
        char const* name;
        Value answer;
        char const* outcome;
    };
    Case const cases[] = {
        { "agrees", Value::integer(1), "true" },
        { "disagrees", Value::integer(0), "proxy must report same extensiblitity as target" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        g_answer = c.answer;
        auto result = object(proxy(target, "isExtensible", trap())).is_extensible(agent);
        std::string outcome = result.is_error() ? thrown(result) : (result.value() ? "true" : "false");
        EXPECT_EQ(outcome, c.outcome);
    }
    EXPECT_EQ(thrown(object(proxy(target, "isExtensible", realm.new_object())).is_extensible(agent)), "not a function");
}

// A falsy answer gives false, and a truthy one is checked against the target. New properties need
// an extensible target, and changes to existing ones must be compatible with what is there.
TEST_F(ProxyTraps, define_own_property_checks_the_target)
{
    Value target = realm.new_object();
    realm.define(target, key("fixed"), Value::integer(2), ElementDescriptor { frozen, Value(), Value() });
    realm.define(target, key("loose"), Value::integer(1));
    realm.define(target, key("locked"), Value::integer(1), ElementDescriptor { non_configurable, Value(), Value() });
    Value sealed_target = realm.new_object();
    make_non_extensible(sealed_target);
    // Value 5 with writable, enumerable and configurable all true. Against the frozen "fixed" it
    // is the configurable flag that the expected message names.
    PropertyDescriptor plain = PropertyDescriptor::data(Value::integer(5), true, true, true);
    PropertyDescriptor fixed_config;
    fixed_config.value = Value::integer(5);
    // Zero states the flag as false, which differs from leaving it unset; writable and enumerable
    // stay unset in this descriptor.
    fixed_config.configurable = 0;
    PropertyDescriptor not_writable;
    // No other field is set, so writability is all that can conflict with "locked".
    not_writable.writable = 0;
    struct Case {
        char const* name;
        Value target;
        PropertyKey key;
        PropertyDescriptor descriptor;
        Value answer;
        char const* outcome;
    };
    // Three of these cases need "x" to be missing from the target. They can follow one another
    // because the trap answers true without defining anything, so the target stays unchanged
    // throughout the table.
    Case const cases[] = {
        { "falsy answer", target, key("x"), plain, str(""), "false" },
        { "new key", target, key("x"), plain, Value::boolean(true), "true" },
        { "new key on a non-extensible target", sealed_target, PropertyKey::integer(5), plain, Value::boolean(true),
            "proxy can't define a new property '5' on a non-extensible object" },
        { "new non-configurable key", target, key("x"), fixed_config, Value::boolean(true),
            "proxy can't define a non-existent 'x' property as non-configurable" },
        { "incompatible", target, key("fixed"), plain, Value::boolean(true),
            "proxy can't define an incompatible property descriptor ('fixed', proxy can't report an existing "
            "non-configurable property as configurable)" },
        { "non-configurable over configurable", target, key("loose"), fixed_config, Value::boolean(true),
            "proxy can't define an incompatible property descriptor ('loose', proxy can't define an existing "
            "configurable property as non-configurable)" },
        { "non-writable over a writable non-configurable property", target, key("locked"), not_writable,
            Value::boolean(true),
            "proxy can't define an incompatible property descriptor ('locked', proxy can't define an existing "
            "non-configurable writable property as non-writable)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        g_answer = c.answer;
        auto result = object(proxy(c.target, "defineProperty", trap()))
                          .internal_define_own_property(agent, c.key, c.descriptor);
        std::string outcome = result.is_error() ? thrown(result) : (result.value() ? "true" : "false");
        EXPECT_EQ(outcome, c.outcome);
    }
}

// Needs an inline integer both as this value and as first argument; further arguments are ignored.
JsResult<Value> add_this_and_first(Agent&, Value this_value, ArgumentsList arguments)
{
    return Value::integer(this_value.inline_integer() + arguments.get(0).inline_integer());
}

TEST_F(ProxyTraps, calls_forward_to_the_target_or_hand_the_trap_an_array)
{
    Value target = realm.function(add_this_and_first);
    Value arguments[2] = { Value::integer(2), Value::integer(3) };
    // No trap: the target runs with the same this value.
    Value forwarding = proxy(target);
    auto forwarded = call(agent, forwarding, Value::integer(40), ArgumentsList(arguments, 2));
    ASSERT_TRUE(forwarded.has_value());
    // 40 from the this value plus 2 from the first argument, so the sum shows that both came
    // through the proxy unchanged.
    EXPECT_EQ(forwarded.value(), Value::integer(42));
    // With a trap: target, this value and an Array of the arguments.
    g_answer = Value::integer(7);
    size_t roots = agent.scoped_roots.length();
    auto trapped = call(agent, proxy(target, "apply", trap()), Value::integer(40), ArgumentsList(arguments, 2));
    ASSERT_TRUE(trapped.has_value());
    // The target would have given 42 again; 7 shows that the trap's answer replaced the call.
    EXPECT_EQ(trapped.value(), Value::integer(7));
    EXPECT_EQ(agent.scoped_roots.length(), roots);
    ASSERT_EQ(g_arguments.size(), 3u);
    EXPECT_EQ(g_arguments[0], target);
    EXPECT_EQ(g_arguments[1], Value::integer(40));
    // The tag is asserted before the index is used as an array index, because an index means
    // nothing without the kind it belongs to.
    ASSERT_EQ(g_arguments[2].tag(), ValueTag::Array);
    ElementsVector elements = agent.heap.arrays.elements(ArrayIndex::from_u32(g_arguments[2].index()));
    ASSERT_EQ(elements.len, 2u);
    EXPECT_EQ(agent.heap.element_arrays.elements_vector_get(elements)[1], Value::integer(3));
    // A revoked proxy that was callable still passes the callability test, then throws.
    Value revoked = proxy(target);
    // Revokes the proxy with a marker in place of a target. Unlike the null used in the earlier
    // test, the marker records that the proxy was callable, so call gets past that test and fails
    // on the missing target.
    agent.heap.proxies[BaseIndex<kinds::Proxy>::from_u32(revoked.index())].target = Value::from_bits(10);
    EXPECT_EQ(thrown(call(agent, revoked, Value::undefined(), {})), "Proxy target is missing");
}

// Callability is decided by following targets inward to the first one that is not a proxy. A
// revoked proxy has no target left to follow, so its former callability is kept as a marker in the
// target slot.
TEST_F(ProxyTraps, a_proxy_is_callable_when_its_innermost_target_is_a_function_kind)
{
    Value function = realm.function(answer_trap);
    Value finally = Value::heap(ValueTag::BuiltinPromiseFinallyFunction,
        agent.heap.promise_finally_functions.push(BuiltinPromiseFinallyFunctionHeapData {}).value());
    struct Case {
        char const* name;
        Value target;
        bool callable;
    };
    // The last three rows are markers and not objects: the bits of the BigInt tag stand for "was
    // callable", those of SmallF64 and SmallBigInt for "was not". Code that revokes proxies or
    // reads the target slot must keep to the same encoding.
    Case const cases[] = {
        { "built-in function", function, true },
        { "promise finally function", finally, true },
        { "proxy of a function", proxy(function), true },
        { "proxy of a proxy of a function", proxy(proxy(function)), true },
        { "ordinary object", realm.new_object(), false },
        { "proxy of an object", proxy(realm.new_object()), false },
        { "revoked while callable", Value::from_bits(uint8_t(ValueTag::BigInt)), true },
        { "revoked while not callable", Value::from_bits(uint8_t(ValueTag::SmallF64)), false },
        { "revoked while not callable, other marker", Value::from_bits(uint8_t(ValueTag::SmallBigInt)), false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Value p = proxy(realm.new_object());
        // Replaces the plain object given at creation by writing to the heap record, the same way
        // for real targets and for markers.
        agent.heap.proxies[ProxyIndex::from_u32(p.index())].target = c.target;
        EXPECT_EQ(proxy_is_callable(agent.heap, ProxyIndex::from_u32(p.index())), c.callable);
    }
}

// The order of the checks shows when several inputs are wrong: with two numbers as arguments, the
// target's message wins over the handler's. An empty new target means a call without new.
TEST_F(ProxyTraps, the_constructor_checks_new_target_then_the_target_then_the_handler)
{
    Value object = realm.new_object();
    struct Case {
        char const* name;
        Value new_target;
        Value target;
        Value handler;
        char const* message;
    };
    Case const cases[] = {
        { "without new", Value(), object, object, "calling a builtin Proxy constructor without new is forbidden" },
        { "two numbers", object, Value::integer(1), Value::integer(2), "Proxy target must be an object" },
        { "number handler", object, object, Value::integer(2), "Proxy handler must be an object" },
        { "two objects", object, object, object, "(no throw)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Value arguments[2] = { c.target, c.handler };
        auto result = proxy_constructor(agent, Value::undefined(), ArgumentsList(arguments, 2), c.new_target);
        EXPECT_EQ(thrown(result), c.message);
        if (result.has_value()) {
            EXPECT_EQ(result.value().tag(), ValueTag::Proxy);
        }
    }
    auto revocable = proxy_revocable(agent, Value::undefined(), {});
    EXPECT_EQ(thrown(revocable), "Proxy.revocable not implemented");
    EXPECT_EQ(testing::thrown_kind(agent, revocable.error()), ExceptionType::Error);
}

// Without traps each proxy forwards to the next, so the depth of recursion equals the length of
// the chain. The stack check must turn this into a catchable error before the native stack runs
// out.
TEST_F(ProxyTraps, deep_proxy_chains_end_in_a_range_error)
{
    Value current = realm.new_object();
    // Built with a loop and before the limit is lowered, so making the chain neither recurses nor
    // uses up the small stack set below.
    for (int i = 0; i < 200000; ++i) {
        current = proxy(current);
    }
    char base = 0;
    // The address of a local becomes the base, so the limit counts from this test's own frame and
    // not from the frames of the test runner that called it.
    agent.stack_base = reinterpret_cast<uintptr_t>(&base);
    // 256 * 1024 is 262144 bytes, little more than one byte for each of the 200000 levels, so the
    // limit is sure to be hit long before the innermost object.
    agent.stack_limit = 256 * 1024;
    auto result = object(current).internal_get(agent, key("x"), current);
    EXPECT_EQ(thrown(result), "Maximum call stack size exceeded");
    EXPECT_EQ(testing::thrown_kind(agent, result.error()), ExceptionType::RangeError);
    // The limit still applies, and the agent must remain usable after the first overflow. Delete
    // recurses through the chain on its own path, so it needs its own stack check.
    auto deleted = object(current).internal_delete(agent, key("x"));
    EXPECT_EQ(thrown(deleted), "Maximum call stack size exceeded");
}

}

}
