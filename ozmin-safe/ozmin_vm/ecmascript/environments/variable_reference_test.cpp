/*
 * Exercises reads, stores and computed-key property access made through references. Reads and
 * stores run in two halves: try_get_value or try_put_value goes first and returns an outcome, and
 * vm_get_value or vm_put_value completes what that half left open, with the Vm parked on
 * agent.suspended_vms while a getter, setter, trap or toString runs. The native functions standing
 * in for script write what they saw to file-level variables, which the fixture resets before each
 * test. FakeVm counts suspensions and resumptions, so a test can tell whether a step had to park
 * the Vm at all.
 */
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/environments/environments.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/reference.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/fake_vm.h"
#include "ozmin-safe/ozmin_vm/testing/test_globals.h"

namespace ozmin::vm {

using testing::stop_text;
using testing::thrown_kind;
using testing::thrown_message;

namespace {

Agent* g_agent = nullptr;
Value g_this;
Value g_argument;
// The number of parked Vm states seen from inside a callback. 1 means that exactly one suspension
// surrounds the call; 0 means that no recording callback ran or that none was parked.
size_t g_parked_during_call = 0;

JsResult<Value> getter_records_this(Agent& agent, Value this_value, ArgumentsList)
{
    g_this = this_value;
    g_parked_during_call = agent.suspended_vms.size();
    // An otherwise unused number, so a read that yields 77 must have returned the getter's own
    // result.
    return Value::integer(77);
}
JsResult<Value> setter_records(Agent& agent, Value this_value, ArgumentsList arguments)
{
    g_this = this_value;
    g_argument = arguments.get(0);
    g_parked_during_call = agent.suspended_vms.size();
    return Value::undefined();
}
// A getter that takes the parked state away: the suspension no longer matches.
JsResult<Value> getter_misusing_the_vm_stack(Agent& agent, Value, ArgumentsList)
{
    // Needs a parked Vm, since pop_back on an empty vector is undefined behaviour. The getter may
    // therefore be reached only through vm_get_value, which parks first.
    agent.suspended_vms.pop_back();
    return Value::undefined();
}
// Used as a proxy's set trap, where a false result means that the store was refused.
JsResult<Value> returns_false(Agent&, Value, ArgumentsList) { return Value::boolean(false); }
JsResult<Value> names_the_object(Agent& agent, Value, ArgumentsList)
{
    g_parked_during_call = agent.suspended_vms.size();
    return Value::small_string("obj");
}

// The helpers run both halves of an access in the order the engine needs, so most tests see only
// the final result. Tests about the boundary between the halves call them directly instead.
class VariableReferences : public ::testing::Test {
protected:
    VariableReferences()
    {
        g_agent = &agent;
        // The recorders outlive a fixture, so a value left by an earlier test could otherwise
        // satisfy a check in this one.
        g_this = g_argument = Value();
        g_parked_during_call = 0;
    }
    Value name(std::string const& text) { return agent.heap.string_from_str(text); }
    PropertyKey key(std::string const& text) { return property_key_from_str(agent.heap, text); }
    // Value and Absent are finished answers and are settled here, Absent as undefined. Any other
    // outcome, such as a getter to call or an error to throw, goes on to vm_get_value, which stops
    // the engine when it is handed a finished Value.
    JsResult<Value> read(Reference const& reference)
    {
        GetOutcome outcome = try_get_value(agent, reference, 0);
        if (outcome.code == GetOutcome::Code::Value) {
            return outcome.value;
        }
        if (outcome.code == GetOutcome::Code::Absent) {
            return Value::undefined();
        }
        return vm_get_value(agent, vm, reference, outcome);
    }
    // Unlike a read, a store passes its outcome to the second half unconditionally, so
    // vm_put_value also has to accept stores that are already done. The reference is taken by
    // value, which leaves the caller's copy usable for a later read.
    JsResult<void> write(Reference reference, Value value)
    {
        PutOutcome outcome = try_put_value(agent, reference, value, 0);
        return vm_put_value(agent, vm, reference, outcome, value);
    }
    template<typename T> std::string failure(JsResult<T> const& result)
    {
        // The placeholder text makes a missing exception show up as a plain string mismatch, and
        // keeps error() from being called on a success.
        return result.is_error() ? thrown_message(agent, result.error()) : "(no throw)";
    }
    // Call this only on a result known to be an error; there is no placeholder kind for a success.
    template<typename T> ExceptionType failure_kind(JsResult<T> const& result)
    {
        return thrown_kind(agent, result.error());
    }
    // Looks at the global object's own properties without going through an environment. An absent
    // property gives the empty Value, which differs from undefined, so tests can tell "not there"
    // from "there but undefined".
    Value global_property(std::string const& text)
    {
        auto property = ordinary_get_own_property(
            agent.heap, OrdinaryObjectIndex::from_u32(globals.global_object.index()), key(text));
        return property ? property->value : Value();
    }

    // The declaration order matters: members are built from top to bottom, and realm and globals
    // take a reference to agent, so agent has to come first and be destroyed last.
    Agent agent;
    testing::TestRealm realm { agent };
    testing::TestGlobals globals { agent, realm };
    testing::FakeVm vm;
};

}

TEST_F(VariableReferences, read_and_write_each_environment_kind)
{
    // The block holds one binding in each state: x is mutable and initialized, tdz is created but
    // never initialized, and c is immutable and initialized.
    Environment block = new_declarative_environment(agent, globals.global);
    ASSERT_FALSE(create_mutable_binding(agent, block, name("x"), false).is_error());
    ASSERT_FALSE(create_mutable_binding(agent, block, name("tdz"), false).is_error());
    ASSERT_FALSE(create_immutable_binding(agent, block, name("c")).is_error());
    ASSERT_FALSE(initialize_binding(agent, block, name("x"), Value::integer(1)).is_error());
    ASSERT_FALSE(initialize_binding(agent, block, name("c"), Value::integer(2)).is_error());
    // var_g is defined as a property of the global object, while let_g and let_tdz are bindings
    // created on the global environment. The checks after the loop rely on that difference.
    realm.define(globals.global_object, "var_g", Value::integer(3));
    ASSERT_FALSE(create_mutable_binding(agent, globals.global, name("let_g"), false).is_error());
    ASSERT_FALSE(initialize_binding(agent, globals.global, name("let_g"), Value::integer(4)).is_error());
    ASSERT_FALSE(create_mutable_binding(agent, globals.global, name("let_tdz"), false).is_error());
    Environment module = new_module_environment(agent, globals.global);
    ASSERT_FALSE(create_mutable_binding(agent, module, name("m"), false).is_error());

    struct Case {
        char const* label;
        Environment env;
        char const* binding;
        bool strict;
        int read; // The value read; -1 when the read throws `read_error`.
        char const* read_error;
        char const* write_error; // Empty when a store of 50 succeeds.
    };
    // clang-format off
    Case const cases[] = {
        { "declarative binding", block, "x", true, 1, "", "" },
        { "declarative binding in its dead zone", block, "tdz", false, -1,
            "Could not get value of binding 'tdz': binding is uninitialized.", "Identifier 'tdz' has not been initialized." },
        { "const, strict", block, "c", true, 2, "", "invalid assignment to const 'c'" },
        { "const, sloppy", block, "c", false, 2, "", "invalid assignment to const 'c'" },
        { "global var", globals.global, "var_g", true, 3, "", "" },
        { "global let", globals.global, "let_g", true, 4, "", "" },
        { "global let in its dead zone", globals.global, "let_tdz", true, -1,
            "Could not get value of binding 'let_tdz': binding is uninitialized.", "Identifier 'let_tdz' has not been initialized." },
        { "global that went away, strict", globals.global, "gone", true, -1,
            "Property 'gone' does not exist in object.", "Property 'gone' does not exist in object." },
        { "module binding in its dead zone", module, "m", true, -1,
            "attempted to access uninitialized binding m", "Identifier 'm' has not been initialized." },
    };
    // clang-format on
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // The name is looked up when the reference is used, not here, so building one for "gone",
        // which has no binding, is no error.
        Reference reference = Reference::variable(c.env, name(c.binding), c.strict);
        auto value = read(reference);
        // Any negative number would mark a throwing read, so the expected values in the table must
        // stay non-negative.
        if (c.read < 0) {
            EXPECT_EQ(failure(value), c.read_error);
            EXPECT_EQ(failure_kind(value), ExceptionType::ReferenceError);
        } else {
            ASSERT_FALSE(value.is_error());
            EXPECT_EQ(value.value(), Value::integer(c.read));
        }
        // The read comes first because a successful store replaces the value: x reads 1, takes 50
        // and then reads 50. The stores to c are refused, which is why its second row can still
        // expect 2.
        auto stored = write(reference, Value::integer(50));
        if (*c.write_error == '\0') {
            ASSERT_FALSE(stored.is_error());
            EXPECT_EQ(read(reference).value(), Value::integer(50));
        } else {
            EXPECT_EQ(failure(stored), c.write_error);
        }
    }
    // A global let is not a property of the global object; a global var is.
    EXPECT_TRUE(global_property("let_g").is_empty());
    EXPECT_EQ(global_property("var_g"), Value::integer(50));
    // A sloppy read of a global that went away is undefined.
    EXPECT_EQ(read(Reference::variable(globals.global, name("gone"), false)).value(), Value::undefined());
    // Thrown reads complete with the `Vm` parked; the stores above never needed it.
    EXPECT_EQ(vm.suspensions, 4);
    // Four rows have a read error: tdz, let_tdz, gone and m. Equal counts show that the Vm is
    // resumed even when the completing half ends in a throw.
    EXPECT_EQ(vm.resumptions, 4);
}

// An unresolvable reference carries a name but no environment, so its strict flag alone decides
// whether a store creates a global property or throws.
TEST_F(VariableReferences, undeclared_names)
{
    // A read throws; a sloppy store creates a property of the global object; a strict store
    // throws.
    auto missing = read(Reference::unresolvable(name("undeclared"), false));
    EXPECT_EQ(failure(missing), "undeclared is not defined");
    EXPECT_EQ(failure_kind(missing), ExceptionType::ReferenceError);
    ASSERT_FALSE(write(Reference::unresolvable(name("undeclared"), false), Value::integer(5)).is_error());
    EXPECT_EQ(global_property("undeclared"), Value::integer(5));
    auto strict = write(Reference::unresolvable(name("other_one"), true), Value::integer(5));
    EXPECT_EQ(failure(strict), "Cannot assign to undeclared variable 'other_one'.");
    EXPECT_EQ(failure_kind(strict), ExceptionType::ReferenceError);
    // The refused strict store must leave nothing behind on the global object.
    EXPECT_TRUE(global_property("other_one").is_empty());
    // A global setter of that name runs with the global object as this.
    realm.define(globals.global_object, key("via_setter"), Value(),
        ElementDescriptor { 16, realm.function(setter_records), Value() });
    // A marker in the interpreter state. It must still read 123 after the setter has run, which
    // shows that the register survives parking and resuming.
    vm.register_value = Value::integer(123);
    // The store is checked by the difference from this count, so the result does not depend on how
    // often the steps above parked the Vm.
    int parked_before = vm.suspensions;
    ASSERT_FALSE(write(Reference::unresolvable(name("via_setter"), false), Value::integer(6)).is_error());
    EXPECT_EQ(g_this, globals.global_object);
    EXPECT_EQ(g_argument, Value::integer(6));
    EXPECT_EQ(g_parked_during_call, 1u);
    EXPECT_EQ(vm.register_value, Value::integer(123));
    EXPECT_EQ(vm.suspensions, parked_before + 1);
    EXPECT_EQ(vm.resumptions, vm.suspensions);
    EXPECT_TRUE(agent.suspended_vms.empty());
}

TEST_F(VariableReferences, with_objects_call_accessors_with_the_binding_object)
{
    Value object = realm.new_object();
    realm.define_getter(object, "got", realm.function(getter_records_this));
    realm.define(object, key("put"), Value(), ElementDescriptor { 16, realm.function(setter_records), Value() });
    Environment with = new_object_environment(agent, object, true, globals.global);
    Reference got = Reference::variable(with, name("got"), true);
    Reference put = Reference::variable(with, name("put"), true);
    EXPECT_EQ(reference_this_value(agent, got), object);
    EXPECT_EQ(reference_this_value(agent, Reference::variable(globals.global, name("x"), true)), globals.global_object);
    Environment block = new_declarative_environment(agent, globals.global);
    // A declarative environment has no object that could serve as this, so asking for one is an
    // engine error and not a script exception.
    EXPECT_EQ(stop_text([&] { (void)reference_this_value(agent, Reference::variable(block, name("x"), true)); }),
        texts::unreachable);

    // The halves are called by hand to show that the first one only finds the getter and reports
    // the receiver. The getter itself runs in vm_get_value.
    GetOutcome outcome = try_get_value(agent, got, 0);
    ASSERT_EQ(outcome.code, GetOutcome::Code::Getter);
    EXPECT_EQ(outcome.receiver, object);
    EXPECT_EQ(vm_get_value(agent, vm, got, outcome).value(), Value::integer(77));
    EXPECT_EQ(g_this, object);
    EXPECT_EQ(g_parked_during_call, 1u);
    ASSERT_FALSE(write(put, Value::integer(9)).is_error());
    EXPECT_EQ(g_this, object);
    EXPECT_EQ(g_argument, Value::integer(9));
    // One suspension belongs to the getter and one to the setter; finding the accessors and asking
    // for the this values added none.
    EXPECT_EQ(vm.suspensions, 2);
    EXPECT_EQ(vm.resumptions, 2);
    // A strict store to a name the object no longer has.
    auto gone = write(Reference::variable(with, name("gone"), true), Value::integer(1));
    EXPECT_EQ(failure(gone), "Property 'gone' does not exist in object.");
}

TEST_F(VariableReferences, a_mismatched_suspension_stops_the_engine)
{
    Value object = realm.new_object();
    realm.define_getter(object, "bad", realm.function(getter_misusing_the_vm_stack));
    Reference bad = Reference::property(object, key("bad"), false);
    // Nothing is parked yet at this point. vm_get_value parks the Vm, the getter removes that
    // entry, and the mismatch is noticed on the way back.
    GetOutcome outcome = try_get_value(agent, bad, 0);
    ASSERT_EQ(outcome.code, GetOutcome::Code::Getter);
    EXPECT_EQ(stop_text([&] { (void)vm_get_value(agent, vm, bad, outcome); }), texts::vm_stack_misused);
    // Final outcomes never reach the completing half of a read.
    GetOutcome final_outcome { GetOutcome::Code::Value, Value::integer(1), Value(), key("x") };
    EXPECT_EQ(stop_text([&] { (void)vm_get_value(agent, vm, bad, final_outcome); }), texts::unreachable);
}

// The trap refuses every store, so the rows differ only in how the refusal is reported: silently
// in sloppy code, as a TypeError in strict code.
TEST_F(VariableReferences, proxy_set_traps_run_in_the_completing_half)
{
    Value handler = realm.new_object();
    realm.define(handler, "set", realm.function(returns_false));
    Value target = realm.new_object();
    Value proxy = agent.heap.create_proxy(target, handler);
    Environment with = new_object_environment(agent, proxy, false, globals.global);
    struct Case {
        char const* label;
        Reference reference;
        char const* prefix; // Empty when the refusal is silent.
    };
    Case const cases[] = {
        { "sloppy property", Reference::property(proxy, key("p"), false), "" },
        { "strict property", Reference::property(proxy, key("p"), true), "Could not set property 'p' of " },
        { "sloppy with binding", Reference::variable(with, name("p"), false), "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        Reference reference = c.reference;
        PutOutcome outcome = try_put_value(agent, reference, Value::integer(1), 0);
        // The first half must not throw here, because the refusal is unknown until the trap has
        // run. The streamed text is evaluated only when the assertion fails, so outcome.value is
        // read as an error only then.
        ASSERT_NE(outcome.code, PutOutcome::Code::Thrown) << thrown_message(agent, Thrown { outcome.value });
        auto stored = vm_put_value(agent, vm, reference, outcome, Value::integer(1));
        if (*c.prefix == '\0') {
            EXPECT_FALSE(stored.is_error()) << failure(stored);
        } else {
            // rfind with position 0 can match only at the start, so this is a prefix test. The
            // rest of the message describes the proxy and is left unchecked.
            EXPECT_EQ(failure(stored).rfind(c.prefix, 0), 0u) << failure(stored);
            EXPECT_EQ(failure_kind(stored), ExceptionType::TypeError);
        }
    }
    EXPECT_TRUE(agent.suspended_vms.empty());
}

TEST_F(VariableReferences, a_strict_store_through_a_proxy_names_the_object_by_its_string)
{
    // The no-collection path cannot ask a proxy, so the full path names the binding object by
    // ToString, which runs the target's toString through the proxy.
    Value target = realm.new_object();
    realm.define(target, "toString", realm.function(names_the_object));
    // The handler has no traps, so each operation on the proxy falls through to the target,
    // including the lookup of toString.
    Value proxy = agent.heap.create_proxy(target, realm.new_object());
    Environment with = new_object_environment(agent, proxy, true, globals.global);
    auto stored = write(Reference::variable(with, name("p"), true), Value::integer(1));
    EXPECT_EQ(failure(stored), "Property 'p' does not exist in obj.");
    EXPECT_EQ(failure_kind(stored), ExceptionType::ReferenceError);
    // The toString call is script too, so it must run with the Vm parked even though it only
    // serves to build an error message.
    EXPECT_EQ(g_parked_during_call, 1u);
    EXPECT_TRUE(agent.suspended_vms.empty());
}

TEST_F(VariableReferences, an_object_key_converts_with_the_vm_parked)
{
    Value holder = realm.new_object();
    realm.define(holder, "obj", Value::integer(3));
    Value object_key = realm.new_object();
    realm.define(object_key, "toString", realm.function(names_the_object));
    // The reference starts out holding the unconverted key value. The conversion rewrites it in
    // place, changing both its kind and its key.
    Reference reference = Reference::property_expression(holder, object_key, true);
    ASSERT_FALSE(vm_evaluate_property_access_with_expression_key(agent, vm, reference).is_error());
    EXPECT_EQ(reference.kind, ReferenceKind::PropertyStrict);
    EXPECT_EQ(reference.key(), key("obj"));
    EXPECT_EQ(g_parked_during_call, 1u);
    EXPECT_EQ(vm.suspensions, 1);
    // A primitive key, and a null base, need no suspension.
    Reference primitive = Reference::property_expression(holder, Value::integer(2), false);
    ASSERT_FALSE(vm_evaluate_property_access_with_expression_key(agent, vm, primitive).is_error());
    EXPECT_EQ(primitive.key(), PropertyKey::integer(2));
    // The null base is rejected before the key is converted. Had toString run, the message would
    // name 'obj' instead of '[object Object]', and the suspension count would have risen to 2.
    Reference of_null = Reference::property_expression(Value::null(), object_key, false);
    auto thrown = vm_evaluate_property_access_with_expression_key(agent, vm, of_null);
    EXPECT_EQ(failure(thrown), "Cannot read property '[object Object]' of null.");
    EXPECT_EQ(vm.suspensions, 1);
}

}
