/*
 * Checks reading and writing through reference records: the tests build a `Reference`, run the try
 * half and, where script or a conversion is needed, the completing half, then compare values,
 * error texts or the rewritten kind. The `References` fixture gives each test its own agent and
 * realm. Native callbacks report through file-level globals, which the fixture's constructor
 * resets, so a count belongs to the running test. Error messages are compared as exact text, so
 * rewording one in the engine fails a test here.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/property_descriptor_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/reference.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

using testing::stop_text;
using testing::text_of;
using testing::thrown_kind;
using testing::thrown_message;

namespace {

// The callbacks are plain functions with no state of their own, so they report through globals. A
// count shows how often a conversion ran as well as whether it ran.
int g_to_string_calls = 0;
// Both stay default values until `records_set` runs, so comparing them with the expected receiver
// and argument also proves that the setter was called.
Value g_setter_this;
Value g_setter_argument;

// As a `toString` method this turns its object into the key `k`. Tests store or look up a property
// named `k` to see that the converted key was really used.
JsResult<Value> counted_to_string(Agent&, Value, ArgumentsList)
{
    ++g_to_string_calls;
    return Value::small_string("k");
}
// Hands the receiver back as the result, so a getter built on it shows which this value the engine
// passed.
JsResult<Value> returns_this(Agent&, Value this_value, ArgumentsList) { return this_value; }
// The returned undefined has no effect on the store, because an assignment ignores what its setter
// returns.
JsResult<Value> records_set(Agent&, Value this_value, ArgumentsList arguments)
{
    g_setter_this = this_value;
    g_setter_argument = arguments.get(0);
    return Value::undefined();
}

class References : public ::testing::Test {
protected:
    References()
    {
        // The test framework builds a new fixture object for every test, but the globals live as
        // long as the process. Without the reset, counts from an earlier test would carry over.
        g_to_string_calls = 0;
        g_setter_this = Value();
        g_setter_argument = Value();
    }
    PropertyKey key(std::string_view name) { return property_key_from_str(agent.heap, name); }
    std::string thrown_text(Value thrown) { return thrown_message(agent, Thrown { thrown }); }
    // The value a reference reads, through both halves.
    JsResult<Value> read(Reference const& reference)
    {
        GetOutcome outcome = try_get_value(agent, reference, 0);
        // A value and an absent property are final and end here, the latter as undefined. Getter,
        // proxy, thrown and give-up outcomes go on to the completing half together with the same
        // reference.
        if (outcome.code == GetOutcome::Code::Value) {
            return outcome.value;
        }
        if (outcome.code == GetOutcome::Code::Absent) {
            return Value::undefined();
        }
        return complete_get_value(agent, reference, outcome);
    }
    JsResult<void> write(Reference& reference, Value value)
    {
        // Unlike `read`, this passes each outcome on, so the completing half must also accept a
        // finished or refused store. The try half may already have rewritten `reference`, and the
        // completing half gets that rewritten form.
        PutOutcome outcome = try_put_value(agent, reference, value, 0);
        return complete_put_value(agent, reference, outcome, value);
    }
    Value own_value(Value object, PropertyKey name)
    {
        // Looks at the object alone, with no prototype walk and no getter call; a missing property
        // gives a default `Value`. The index is used without looking at the tag, so callers must
        // pass an ordinary object.
        auto property = ordinary_get_own_property(agent.heap, OrdinaryObjectIndex::from_u32(object.index()), name);
        return property ? property->value : Value();
    }

    // The agent must be declared before the realm: members are built in declaration order, and the
    // realm's initializer takes the agent.
    Agent agent;
    testing::TestRealm realm { agent };
};

}

TEST_F(References, read_errors_name_key_and_base)
{
    // The counted `toString` shows whether building an error text runs script. It would return
    // `k`, while the expected message has the tag text `[object Object]`.
    Value object_key = realm.new_object();
    realm.define(object_key, "toString", realm.function(counted_to_string));
    SymbolIndex symbol = agent.heap.create_symbol(Value::small_string("s"));
    struct Case {
        char const* name;
        Reference reference;
        char const* message;
        ExceptionType kind;
    };
    // The rows vary the kind of key as well as the base: string, integer, symbol and object. The
    // surrogate bytes ED A0 80 cannot stand in well-formed UTF-8, so the expected message holds
    // the replacement character EF BF BD instead.
    Case const cases[] = {
        { "undeclared name", Reference::unresolvable(Value::small_string("x"), false), "x is not defined",
            ExceptionType::ReferenceError },
        { "unpaired surrogate in the name", Reference::unresolvable(agent.heap.string_from_str("a\xED\xA0\x80"), true),
            "a\xEF\xBF\xBD is not defined", ExceptionType::ReferenceError },
        { "property of undefined", Reference::property(Value::undefined(), key("foo"), false),
            "Cannot read property 'foo' of undefined.", ExceptionType::TypeError },
        { "index of null", Reference::property(Value::null(), PropertyKey::integer(3), true),
            "Cannot read property '3' of null.", ExceptionType::TypeError },
        { "symbol key of null", Reference::property(Value::null(), PropertyKey::symbol(symbol.value()), false),
            "Cannot read property 'Symbol(s)' of null.", ExceptionType::TypeError },
        { "object key of null, toString not run", Reference::property_expression(Value::null(), object_key, false),
            "Cannot read property '[object Object]' of null.", ExceptionType::TypeError },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        GetOutcome outcome = try_get_value(agent, c.reference, 0);
        // A fatal check, because `outcome.value` is an error only under this code; under other
        // codes it could be a plain value or a getter.
        ASSERT_EQ(outcome.code, GetOutcome::Code::Thrown);
        EXPECT_EQ(thrown_text(outcome.value), c.message);
        EXPECT_EQ(thrown_kind(agent, Thrown { outcome.value }), c.kind);
        // The completing half passes the error on unchanged.
        auto completed = complete_get_value(agent, c.reference, outcome);
        ASSERT_TRUE(completed.is_error());
        // Compares the thrown values themselves and not just their texts, so a second error
        // created with the same message would not pass.
        EXPECT_EQ(completed.error().value, outcome.value);
    }
    // Checked after the loop, so it covers both halves for the row with the object key.
    EXPECT_EQ(g_to_string_calls, 0);
}

TEST_F(References, reads_through_objects_primitives_and_super)
{
    // The getters return their receiver. Reading `self` must therefore give `holder` itself, and
    // reading `who` through super must give the separate `this_value`.
    Value holder = realm.new_object();
    realm.define(holder, "x", Value::integer(1));
    realm.define_getter(holder, "self", realm.function(returns_this));
    // The number 4 has no own property `kind`, so reading it from that base succeeds only if the
    // lookup goes to the Number prototype.
    realm.define(realm.prototype(ProtoIntrinsics::Number), "kind", Value::small_string("num"));
    Value home_prototype = realm.new_object();
    realm.define_getter(home_prototype, "who", realm.function(returns_this));
    Value this_value = realm.new_object();

    EXPECT_EQ(read(Reference::property(holder, key("x"), false)).value(), Value::integer(1));
    EXPECT_EQ(read(Reference::property(holder, key("nothing"), false)).value(), Value::undefined());
    EXPECT_EQ(read(Reference::property(holder, key("self"), false)).value(), holder);
    EXPECT_EQ(read(Reference::property(Value::integer(4), key("kind"), false)).value(), Value::small_string("num"));
    EXPECT_EQ(read(Reference::property(Value::small_string("hey"), key("length"), false)).value(), Value::integer(3));
    // A getter reached through super gets the this value, not the home object's prototype.
    EXPECT_EQ(read(Reference::super_property(home_prototype, key("who"), this_value, true)).value(), this_value);
    // Expression keys: a primitive key converts without collection; an object key gives up
    // and the completing half converts it.
    EXPECT_EQ(read(Reference::property_expression(holder, Value::small_string("x"), false)).value(), Value::integer(1));
    // The key object converts to `k` and `holder.k` is 9, so a result of 9 shows that the
    // conversion ran and its result was used for the lookup.
    Value object_key = realm.new_object();
    realm.define(object_key, "toString", realm.function(counted_to_string));
    realm.define(holder, "k", Value::integer(9));
    Reference by_object = Reference::property_expression(holder, object_key, false);
    // The try half is called once here and again inside `read`. The later count of 1 shows that
    // neither try ran `toString` and that the completing half ran it once.
    EXPECT_EQ(try_get_value(agent, by_object, 0).code, GetOutcome::Code::GiveUp);
    EXPECT_EQ(read(by_object).value(), Value::integer(9));
    EXPECT_EQ(g_to_string_calls, 1);
    // Values rooted during the conversion must all be released by the time the calls return; a
    // leftover root would show as a length above zero.
    EXPECT_EQ(agent.scoped_roots.length(), 0u);
}

// A private name is found only as an own element of the base. There is no prototype lookup, and a
// store to a missing name throws where an ordinary key would create a property.
TEST_F(References, private_names_read_and_write_own_elements_only)
{
    PropertyKey field = PropertyKey::private_name(1);
    PropertyKey method = PropertyKey::private_name(2);
    PropertyKey getter_only = PropertyKey::private_name(3);
    PropertyKey missing = PropertyKey::private_name(4);
    Value object = realm.new_object();
    realm.define(object, field, Value::integer(1));
    // This element and the next are told apart when written: one must fail as a private method,
    // the other as an accessor without a setter. Reading the getter still works and receives
    // `object`.
    realm.define(object, method, realm.function(returns_this), ElementDescriptor { 6, Value(), Value() });
    realm.define(object, getter_only, Value(), ElementDescriptor { 14, realm.function(returns_this), Value() });
    // An ordinary key defined on `object` would be visible through `child`; the inherited row
    // expects the private one not to be.
    Value child = realm.new_object(object);

    EXPECT_EQ(read(Reference::property(object, field, true)).value(), Value::integer(1));
    EXPECT_EQ(read(Reference::property(object, getter_only, true)).value(), object);
    struct Case {
        char const* name;
        Value base;
        PropertyKey key;
        bool write;
        char const* message;
        ExceptionType kind;
    };
    // The proxy handles are made from a bare tag and index, and the test creates no proxy for
    // them, so the error has to come from the tag alone. Those rows expect a plain Error, the
    // others a TypeError.
    Case const cases[] = {
        { "inherited element", child, field, false,
            "can't access private field or method: object is not the right class", ExceptionType::TypeError },
        { "primitive base", Value::integer(1), field, false,
            "can't access private field or method: object is not the right class", ExceptionType::TypeError },
        { "proxy read", Value::heap(ValueTag::Proxy, 1), field, false,
            "can't access private field or method: proxy private fields are not supported yet", ExceptionType::Error },
        { "proxy write", Value::heap(ValueTag::Proxy, 1), field, true,
            "can't access private field or method: proxy private fields are not supported yet", ExceptionType::Error },
        { "missing write", object, missing, true, "can't access private field or method: object is not the right class",
            ExceptionType::TypeError },
        { "method write", object, method, true, "cannot assign to private method", ExceptionType::TypeError },
        { "getter-only write", object, getter_only, true, "setting getter-only private field",
            ExceptionType::TypeError },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh mutable reference, since `write` may rewrite the one it is given.
        Reference reference = Reference::property(c.base, c.key, true);
        Value thrown;
        if (c.write) {
            auto result = write(reference, Value::integer(5));
            ASSERT_TRUE(result.is_error());
            thrown = result.error().value;
        } else {
            auto result = read(reference);
            ASSERT_TRUE(result.is_error());
            thrown = result.error().value;
        }
        EXPECT_EQ(thrown_text(thrown), c.message);
        EXPECT_EQ(thrown_kind(agent, Thrown { thrown }), c.kind);
    }
    // The rows above use strict references; this store uses a sloppy one and must still overwrite
    // the element, changing it from 1 to 8.
    Reference store = Reference::property(object, field, false);
    ASSERT_TRUE(write(store, Value::integer(8)).has_value());
    EXPECT_EQ(own_value(object, field), Value::integer(8));
}

// These objects are not ordinary ones and keep such properties in a separate ordinary backing
// object. The test follows one private name through its states: missing, added, read, overwritten
// and read again.
TEST_F(References, private_names_reach_the_backing_object_of_every_exotic_kind)
{
    Heap& heap = agent.heap;
    PropertyKey field = PropertyKey::private_name(1);
    Value array = array_create_or_oom(agent, std::vector<Value> { Value::integer(1) });
    Value map = Value::heap(ValueTag::Map, heap.maps.push({}).value());
    Value date = Value::heap(ValueTag::Date, heap.dates.push({}).value());
    Value error = heap.create_error(ExceptionType::Error, Value());
    // Each kind is looked up by its own handle type, so one working kind says nothing about the
    // next. The trace shows the tag number of the one that failed.
    for (Value exotic : { array, map, date, error }) {
        SCOPED_TRACE(int(exotic.tag()));
        // Without a backing object nothing private was ever added.
        auto missing = read(Reference::property(exotic, field, true));
        ASSERT_TRUE(missing.is_error());
        EXPECT_EQ(
            thrown_text(missing.error().value), "can't access private field or method: object is not the right class");
        // The element is appended straight to the backing object because a store through a
        // reference cannot add a private name; it throws when the name is missing.
        OrdinaryObjectIndex backing = get_or_create_backing_object(agent, *Object::try_from(exotic));
        ASSERT_TRUE(ordinary_object_append_property(heap, backing, field, Value::integer(4), std::nullopt).has_value());
        EXPECT_EQ(read(Reference::property(exotic, field, true)).value(), Value::integer(4));
        // Goes from 4 to 6 through the reference, and the read after it shows that loads and
        // stores reach the same backing object.
        Reference store = Reference::property(exotic, field, true);
        ASSERT_TRUE(write(store, Value::integer(6)).has_value());
        EXPECT_EQ(read(Reference::property(exotic, field, true)).value(), Value::integer(6));
    }
}

// Follows ordinary stores through their results: done, refused, thrown and a called setter. The
// order matters, as later checks rely on values left by earlier stores, such as the 10 in `x`.
TEST_F(References, stores_define_overwrite_refuse_and_call_setters)
{
    Value object = realm.new_object();
    realm.define(object, "x", Value::integer(1));
    // `fixed` must reject writes. The two properties after it hold one function each, a setter
    // without a getter and a getter without a setter.
    realm.define(object, key("fixed"), Value::integer(2), ElementDescriptor { 5, Value(), Value() });
    realm.define(object, key("accessor"), Value(), ElementDescriptor { 16, realm.function(records_set), Value() });
    realm.define(object, key("getter"), Value(), ElementDescriptor { 12, realm.function(returns_this), Value() });
    // `child` starts with no properties of its own, so what it finds at first comes from `object`.
    Value child = realm.new_object(object);

    // Overwrite, create, and a new own property on the child shadowing the prototype's.
    Reference x = Reference::property(object, key("x"), true);
    ASSERT_TRUE(write(x, Value::integer(10)).has_value());
    EXPECT_EQ(own_value(object, key("x")), Value::integer(10));
    // A primitive key is converted by the try half, which also changes the caller's reference:
    // kind 13 becomes kind 5, with the strict bit kept.
    Reference fresh = Reference::property_expression(object, Value::small_string("y"), true);
    ASSERT_TRUE(write(fresh, Value::integer(11)).has_value());
    EXPECT_EQ(fresh.kind, ReferenceKind::PropertyStrict); // Rewritten in place.
    EXPECT_EQ(own_value(object, key("y")), Value::integer(11));
    Reference shadow = Reference::property(child, key("x"), true);
    ASSERT_TRUE(write(shadow, Value::integer(12)).has_value());
    EXPECT_EQ(own_value(child, key("x")), Value::integer(12));
    // Still the 10 written above: the store through `child` made a new property there and left the
    // prototype alone.
    EXPECT_EQ(own_value(object, key("x")), Value::integer(10));

    // A setter on the prototype is called with the receiver and the value.
    Reference through_setter = Reference::property(child, key("accessor"), true);
    ASSERT_TRUE(write(through_setter, Value::integer(13)).has_value());
    // The setter lives on `object`, yet its this value must be the base of the reference, `child`.
    EXPECT_EQ(g_setter_this, child);
    EXPECT_EQ(g_setter_argument, Value::integer(13));

    // Refusals: silent in sloppy code; in strict code the base shows by its tag text or
    // primitive text, without running any script.
    realm.define(object, "toString", realm.function(counted_to_string));
    struct Case {
        char const* name;
        Value base;
        PropertyKey key;
        char const* message;
    };
    // An inherited read-only property blocks the store too; it is not shadowed the way `x` was.
    // For a string, index 0 is one of its own characters and cannot be replaced. The text
    // `(stored)` is no message but marks the one row where the store succeeds.
    Case const cases[] = {
        { "read-only", object, key("fixed"), "Could not set property 'fixed' of [object Object]." },
        { "read-only inherited", child, key("fixed"), "Could not set property 'fixed' of [object Object]." },
        { "getter without setter", object, key("getter"), "Could not set property 'getter' of [object Object]." },
        { "primitive base", Value::integer(5), key("z"), "Could not set property 'z' of 5." },
        { "string index", Value::small_string("abc"), PropertyKey::integer(0), "Could not set property '0' of abc." },
        { "error base", agent.throw_exception_with_message(ExceptionType::Error, "e").value, key("message"),
            "(stored)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row runs twice, sloppy and then strict. The refused first store must change
        // nothing, so the second meets the same state and differs only in throwing.
        Reference sloppy = Reference::property(c.base, c.key, false);
        PutOutcome quiet = try_put_value(agent, sloppy, Value::integer(0), 0);
        if (std::string_view(c.message) == "(stored)") {
            // A non-String message moves the error's properties into its backing object.
            EXPECT_EQ(quiet.code, PutOutcome::Code::Done);
            continue;
        }
        EXPECT_EQ(quiet.code, PutOutcome::Code::Refused);
        Reference strict = Reference::property(c.base, c.key, true);
        PutOutcome loud = try_put_value(agent, strict, Value::integer(0), 0);
        ASSERT_EQ(loud.code, PutOutcome::Code::Thrown);
        EXPECT_EQ(thrown_text(loud.value), c.message);
        EXPECT_EQ(thrown_kind(agent, Thrown { loud.value }), ExceptionType::TypeError);
    }
    // `object` now has a counted `toString`, which `child` inherits, so zero shows that the
    // messages used the tag text instead of converting the base.
    EXPECT_EQ(g_to_string_calls, 0);
    // Four attempts above tried to put 0 here, two through `object` and two through `child`; the
    // original 2 has to survive them.
    EXPECT_EQ(own_value(object, key("fixed")), Value::integer(2));

    // Undefined bases throw the ToObject error; strict undeclared names their own.
    Reference on_undefined = Reference::property(Value::undefined(), key("x"), true);
    // The text differs from the one for reads: a read of an undefined base names the key and the
    // base, a store does not.
    auto undefined_store = write(on_undefined, Value::integer(0));
    ASSERT_TRUE(undefined_store.is_error());
    EXPECT_EQ(thrown_text(undefined_store.error().value), "Argument cannot be converted into an object");
    Reference undeclared = Reference::unresolvable(Value::small_string("q"), true);
    auto undeclared_store = write(undeclared, Value::integer(0));
    ASSERT_TRUE(undeclared_store.is_error());
    EXPECT_EQ(thrown_text(undeclared_store.error().value), "Cannot assign to undeclared variable 'q'.");
    EXPECT_EQ(thrown_kind(agent, undeclared_store.error()), ExceptionType::ReferenceError);

    // An object key converts in the completing half.
    Value object_key = realm.new_object();
    realm.define(object_key, "toString", realm.function(counted_to_string));
    // The key object converts to `k`, so 14 must appear under that name. The count was zero
    // before, and a result of 1 shows that the two halves together convert the key once.
    Reference by_object = Reference::property_expression(object, object_key, true);
    ASSERT_TRUE(write(by_object, Value::integer(14)).has_value());
    EXPECT_EQ(own_value(object, key("k")), Value::integer(14));
    EXPECT_EQ(g_to_string_calls, 1);
    EXPECT_EQ(agent.scoped_roots.length(), 0u);

    // A store into a non-extensible object is refused.
    Value sealed = realm.new_object();
    // Sets the flag directly in the object's shape word. The object has no `x`, so the store would
    // have to add a property, which is what a non-extensible object forbids.
    agent.heap.objects[OrdinaryObjectIndex::from_u32(sealed.index())].shape_word |= shape_word_flag;
    Reference sealed_store = Reference::property(sealed, key("x"), false);
    EXPECT_EQ(try_put_value(agent, sealed_store, Value::integer(1), 0).code, PutOutcome::Code::Refused);
}

// Conversion changes the kind and the key in place and must leave the base and the this value as
// they were.
TEST_F(References, expression_keys_convert_in_place)
{
    Value object = realm.new_object();
    Value object_key = realm.new_object();
    realm.define(object_key, "toString", realm.function(counted_to_string));
    Value this_value = realm.new_object();
    struct Case {
        char const* name;
        Reference reference;
        ReferenceKind kind;
        PropertyKey key;
    };
    // `Reference` has no factory for this kind, so a property reference is turned into one by
    // hand. Conversion should take kind 29 to kind 21.
    Reference super_expression = Reference::property_expression(object, object_key, true);
    super_expression.kind = ReferenceKind::SuperExpressionStrict;
    super_expression.this_value = this_value;
    // The text `12` must become the integer key 12 and not a string key, while 0.5 is no integer
    // and becomes the string key `0.5`. A reference that already holds a key comes back unchanged.
    Case const cases[] = {
        { "integer text", Reference::property_expression(object, Value::small_string("12"), false),
            ReferenceKind::Property, PropertyKey::integer(12) },
        { "fraction", Reference::property_expression(object, number_from_f64(agent.heap, 0.5), true),
            ReferenceKind::PropertyStrict, property_key_from_str(agent.heap, "0.5") },
        { "object key", Reference::property_expression(object, object_key, false), ReferenceKind::Property,
            property_key_from_str(agent.heap, "k") },
        { "super object key", super_expression, ReferenceKind::SuperStrict, property_key_from_str(agent.heap, "k") },
        { "already a key", Reference::property(object, PropertyKey::integer(3), false), ReferenceKind::Property,
            PropertyKey::integer(3) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, so that the row keeps its original this value for the comparison below.
        Reference reference = c.reference;
        ASSERT_TRUE(evaluate_property_access_with_expression_key(agent, reference).has_value());
        EXPECT_EQ(reference.kind, c.kind);
        EXPECT_EQ(reference.key(), c.key);
        EXPECT_EQ(reference.base, object);
        EXPECT_EQ(reference.this_value, c.reference.this_value);
    }
    // Two rows use the object key, the property one and the super one, and each may convert it
    // once.
    EXPECT_EQ(g_to_string_calls, 2);
    // A null base throws before the object key is touched, and the reference stays.
    Reference on_null = Reference::property_expression(Value::null(), object_key, false);
    auto thrown = evaluate_property_access_with_expression_key(agent, on_null);
    ASSERT_TRUE(thrown.is_error());
    EXPECT_EQ(thrown_text(thrown.error().value), "Cannot read property '[object Object]' of null.");
    EXPECT_EQ(on_null.kind, ReferenceKind::PropertyExpression);
    // The count has not moved, so the null base was rejected before `toString` could run.
    EXPECT_EQ(g_to_string_calls, 2);
    EXPECT_EQ(agent.scoped_roots.length(), 0u);
}

TEST_F(References, long_keys_in_messages_are_checked_against_the_heap_limit)
{
    // The key is created before the limit is lowered, so its own creation is not what fails. A
    // message quoting its 100000 characters needs at least twice the 50000 allowed.
    Value long_key = agent.heap.string_from_str(std::string(100000, 'k'));
    // The message would be larger than the whole limit.
    agent.heap_limit = 50000;
    auto read_outcome = try_get_value(agent, Reference::property_expression(Value::null(), long_key, false), 0);
    ASSERT_EQ(read_outcome.code, GetOutcome::Code::Thrown);
    EXPECT_EQ(thrown_text(read_outcome.value), "Out of memory: allocation over the heap limit");
    // The counterpart with a short text: under the same limit this message is still built, so the
    // lowered limit does not turn every error into a memory error.
    Reference store = Reference::property_expression(Value::small_string("abc"), Value::integer(0), true);
    PutOutcome put_outcome = try_put_value(agent, store, Value::integer(1), 0);
    ASSERT_EQ(put_outcome.code, PutOutcome::Code::Thrown);
    EXPECT_EQ(thrown_text(put_outcome.value), "Could not set property '0' of abc.");
    // A string is no property descriptor, so this fails in any case; with a key this long the
    // memory error takes the place of the usual one.
    auto descriptor = to_property_descriptor(agent, long_key);
    ASSERT_TRUE(descriptor.is_error());
    EXPECT_EQ(thrown_message(agent, descriptor.error()), "Out of memory: allocation over the heap limit");
}

TEST_F(References, invalid_kind_bytes_stop)
{
    Reference reference = Reference::property(Value::integer(1), PropertyKey::integer(0), false);
    // No kind has the value 6, but the enum's byte type can hold it, so the cast is well defined.
    // It shares a bit with `Property` (4), so a loose bit test could take it for a property.
    reference.kind = ReferenceKind(6);
    // `stop_text` returns the text of the engine stop, which lets the test go on and check the
    // store as well.
    EXPECT_EQ(stop_text([&] { (void)try_get_value(agent, reference, 0); }), "internal error: entered unreachable code");
    EXPECT_EQ(stop_text([&] { (void)try_put_value(agent, reference, Value::integer(1), 0); }),
        "internal error: entered unreachable code");
}

}
