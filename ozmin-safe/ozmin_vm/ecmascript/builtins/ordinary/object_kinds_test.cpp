/*
 * Checks how objects that keep properties outside an ordinary record answer the internal methods,
 * before and after they get a backing object. The fixture pairs one agent with one realm, pushes
 * bare records straight into the heap's tables and wraps their handles as objects, so no script is
 * needed. The tests read prototype, keys and descriptors, write a property to bring the backing
 * object into being, and read again. Bad handles and kinds without records are driven into an
 * engine stop whose text is compared.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/proxy.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

// One exotic kind of those whose record holds only the backing object, and its default
// prototype.
struct KindCase {
    // Picks both the heap table in `make` and the tag of the handle made from it.
    ValueTag tag;
    // Names the prototype by its intrinsic slot, since the prototype object itself exists only
    // once a realm has been built.
    ProtoIntrinsics prototype;
};

// Each tag here needs a case in `make`. A kind that answers some key from its record, such as
// Error with its message, does not fit, because the test expects an empty key list from a new
// object.
constexpr KindCase backing_only_kinds[] = {
    { ValueTag::Date, ProtoIntrinsics::Date },
    { ValueTag::FinalizationRegistry, ProtoIntrinsics::FinalizationRegistry },
    { ValueTag::Map, ProtoIntrinsics::Map },
    { ValueTag::Promise, ProtoIntrinsics::Promise },
    { ValueTag::Set, ProtoIntrinsics::Set },
    { ValueTag::WeakMap, ProtoIntrinsics::WeakMap },
    { ValueTag::WeakRef, ProtoIntrinsics::WeakRef },
    { ValueTag::WeakSet, ProtoIntrinsics::WeakSet },
    { ValueTag::ArrayBuffer, ProtoIntrinsics::ArrayBuffer },
    { ValueTag::DataView, ProtoIntrinsics::DataView },
    { ValueTag::AsyncGenerator, ProtoIntrinsics::AsyncGenerator },
    { ValueTag::ArrayIterator, ProtoIntrinsics::ArrayIterator },
    { ValueTag::SetIterator, ProtoIntrinsics::SetIterator },
    { ValueTag::MapIterator, ProtoIntrinsics::MapIterator },
    { ValueTag::StringIterator, ProtoIntrinsics::StringIterator },
    { ValueTag::RegExpStringIterator, ProtoIntrinsics::RegExpStringIterator },
    { ValueTag::Generator, ProtoIntrinsics::Generator },
};

// gtest builds a new fixture for each test, so records pushed by one test do not shift the indexes
// seen by another.
class ObjectKinds : public ::testing::Test {
protected:
    // A new object of `tag` without backing object.
    Object make(ValueTag tag)
    {
        Heap& heap = agent.heap;
        uint32_t index = 0;
        // Each kind has its own record table, hence one case per kind. A default-initialized
        // record has no backing object, which is the state the tests start from.
        switch (tag) {
        case ValueTag::Date:
            index = heap.dates.push({}).value();
            break;
        case ValueTag::FinalizationRegistry:
            index = heap.finalization_registries.push({}).value();
            break;
        case ValueTag::Map:
            index = heap.maps.push({}).value();
            break;
        case ValueTag::Promise:
            index = heap.promises.push({}).value();
            break;
        case ValueTag::Set:
            index = heap.sets.push({}).value();
            break;
        case ValueTag::WeakMap:
            index = heap.weak_maps.push({}).value();
            break;
        case ValueTag::WeakRef:
            index = heap.weak_refs.push({}).value();
            break;
        case ValueTag::WeakSet:
            index = heap.weak_sets.push({}).value();
            break;
        case ValueTag::ArrayBuffer:
            index = heap.array_buffers.push({}).value();
            break;
        case ValueTag::DataView:
            index = heap.data_views.push({}).value();
            break;
        case ValueTag::AsyncGenerator:
            index = heap.async_generators.push({}).value();
            break;
        case ValueTag::ArrayIterator:
            index = heap.array_iterators.push({}).value();
            break;
        case ValueTag::SetIterator:
            index = heap.set_iterators.push({}).value();
            break;
        case ValueTag::MapIterator:
            index = heap.map_iterators.push({}).value();
            break;
        case ValueTag::StringIterator:
            index = heap.string_iterators.push({}).value();
            break;
        case ValueTag::RegExpStringIterator:
            index = heap.regexp_string_iterators.push({}).value();
            break;
        case ValueTag::Generator:
            index = heap.generators.push({}).value();
            break;
        // ADD_FAILURE does not leave the function: the test goes on with index 0 and is reported
        // as failed.
        default:
            ADD_FAILURE() << "no maker for this kind";
        }
        // The tag and the table index together form the handle. The optional is dereferenced
        // without a check because the tags handled above are object kinds.
        return *Object::try_from(Value::heap(tag, index));
    }
    // Joins the own keys with spaces in listing order, so one string comparison checks both which
    // keys there are and their order, as in "length name x".
    std::string keys_of(Object object)
    {
        // Dereferenced below without a check: the list is missing only for a Proxy and for String
        // wrappers or typed arrays of more than 4096 indexes, and no test passes one of those.
        auto keys = object.try_own_property_keys(agent);
        std::string text;
        for (PropertyKey k : *keys) {
            text += text.empty() ? "" : " ";
            text += testing::text_of(agent.heap, property_key_to_value(agent.heap, k));
        }
        return text;
    }

    // Must stay ahead of `realm`, whose constructor takes it: members are built in this order and
    // destroyed in reverse.
    Agent agent;
    testing::TestRealm realm { agent };
};

}

// Walks one object of each kind through its two states: first the realm answers for it, then the
// backing object made by the first write. The prototype must be the same in both.
TEST_F(ObjectKinds, each_kind_answers_its_default_prototype_then_its_backing_object)
{
    PropertyKey x = property_key_from_str(agent.heap, "x");
    for (auto const& c : backing_only_kinds) {
        // The expectations are shared by all rows, so the trace is what tells which kind failed.
        SCOPED_TRACE(value_tag_name(uint8_t(c.tag)));
        Object object = make(c.tag);
        Value expected = realm.prototype(c.prototype);
        // Without a backing object: the running realm's default prototype, no keys.
        EXPECT_EQ(object.try_get_prototype_of(agent)->bits(), expected.bits());
        EXPECT_EQ(keys_of(object), "");
        EXPECT_EQ(object.try_get_own_property(agent, x).code, TryOwnProperty::Code::Absent);
        EXPECT_TRUE(object.is_extensible(agent).value());
        EXPECT_TRUE(backing_object_of(agent.heap, object).is_none());

        // A property added creates an empty backing object with that prototype.
        auto written = object.internal_set(agent, x, Value::integer(7), object.value());
        // ASSERT leaves the test on failure, because the next line reads the value.
        ASSERT_TRUE(written.has_value());
        EXPECT_TRUE(written.value());
        OrdinaryObjectIndex backing = backing_object_of(agent.heap, object);
        // The index is used below to reach into the heap's object table, so a none index has to
        // end the test here.
        ASSERT_FALSE(backing.is_none());
        EXPECT_EQ(keys_of(object), "x");
        EXPECT_EQ(object.try_get(agent, x, 0).payload.inline_integer(), 7);
        // Same expected value as before the write, but it now comes from the backing object's
        // shape and no longer from the realm.
        EXPECT_EQ(object.try_get_prototype_of(agent)->bits(), expected.bits());

        // From now on the backing object's shape holds prototype and extensibility.
        agent.heap.objects[backing].shape_word |= shape_word_flag;
        // The flag was set by hand in the shape word, and extensibility is read from there, so the
        // change shows without a call to [[PreventExtensions]].
        EXPECT_FALSE(object.is_extensible(agent).value());
        // A second backing object would leave x behind in the first one, so asking for it must
        // stop the engine.
        EXPECT_EQ(testing::stop_text([&] { (void)create_backing_object(agent, object); }),
            "assertion failed: self.get_backing_object(agent).is_none()");
    }
}

// The realm is looked up when the prototype is read, not when the object is made: `set` is made
// under the first realm and still answers from the second.
TEST_F(ObjectKinds, the_running_realm_gives_the_default_prototype)
{
    // Stays without a backing object, so its prototype is not yet fixed when the running realm
    // changes.
    Object set = make(ValueTag::Set);
    // Gets its backing object while the first realm is running, which ties its prototype to that
    // realm.
    Object iterator = make(ValueTag::MapIterator);
    (void)create_backing_object(agent, iterator);
    testing::TestRealm other(agent); // Now the running realm.
    EXPECT_EQ(set.try_get_prototype_of(agent)->bits(), other.prototype(ProtoIntrinsics::Set).bits());
    // A backing object keeps the prototype it was made with.
    EXPECT_EQ(iterator.try_get_prototype_of(agent)->bits(), realm.prototype(ProtoIntrinsics::MapIterator).bits());
}

// A handle past the end of its table must stop the engine with the kind in the message, whichever
// method reads it. This test pushes no records of these kinds.
TEST_F(ObjectKinds, bad_handles_stop_with_their_kind)
{
    struct Case {
        ValueTag tag;
        char const* stop;
    };
    // The handles are made with index 9 and the texts say 8: the printed number is one less than
    // the one in the value. StringIterator has a text of its own without a number.
    Case const cases[] = {
        { ValueTag::StringIterator, "StringIterator use-after-free" },
        { ValueTag::Set, "Invalid handle Set(8)" },
        { ValueTag::WeakRef, "Invalid handle WeakRef(8)" },
        { ValueTag::DataView, "Invalid handle DataView(8)" },
        { ValueTag::AsyncGenerator, "Invalid handle AsyncGenerator(8)" },
        { ValueTag::RegExpStringIterator, "Invalid handle RegExpStringIterator(8)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.stop);
        // Building the object from a bad index succeeds; the stop comes only from the methods that
        // go to the record.
        Object bad = *Object::try_from(Value::heap(c.tag, 9));
        EXPECT_EQ(testing::stop_text([&] { (void)bad.try_own_property_keys(agent); }), c.stop);
        EXPECT_EQ(testing::stop_text([&] { (void)bad.try_get_prototype_of(agent); }), c.stop);
    }
}

// Runs the same descriptor checks twice for each function, first against the record, then against
// the backing object that the write of x makes. The answers must not differ.
TEST_F(ObjectKinds, promise_functions_answer_length_and_name_from_their_record)
{
    Heap& heap = agent.heap;
    struct Case {
        char const* name;
        Object function;
        int64_t length;
    };
    // The number selects the finally function: the rows below expect length 1 for 0 and 1, and
    // length 0 for 2 and 3.
    auto finally_function = [&](uint32_t kind) {
        uint32_t index = heap.promise_finally_functions
                             .push(BuiltinPromiseFinallyFunctionHeapData { kind, {}, {}, {}, OrdinaryObjectIndex() })
                             .value();
        return *Object::try_from(Value::heap(ValueTag::BuiltinPromiseFinallyFunction, index));
    };
    Case const cases[] = {
        { "resolving function",
            *Object::try_from(Value::heap(
                ValueTag::BuiltinPromiseResolvingFunction, heap.promise_resolving_functions.push({}).value())),
            1 },
        { "then-finally", finally_function(0), 1 },
        { "catch-finally", finally_function(1), 1 },
        { "value thunk", finally_function(2), 0 },
        { "thrower", finally_function(3), 0 },
    };
    PropertyKey x = property_key_from_str(heap, "x");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Object f = c.function;
        EXPECT_EQ(f.try_get_prototype_of(agent)->bits(), realm.prototype(ProtoIntrinsics::Function).bits());
        EXPECT_EQ(keys_of(f), "length name");
        // The order false, true matters: the first pass ends by making the backing object that the
        // second one reads, and nothing in the test takes it away again.
        for (bool with_backing : { false, true }) {
            auto length = f.try_get_own_property(agent, well_known_keys::length);
            ASSERT_EQ(length.code, TryOwnProperty::Code::Found);
            EXPECT_EQ(length.descriptor.value.inline_integer(), c.length);
            EXPECT_TRUE(length.descriptor.writable == 0 && length.descriptor.enumerable == 0
                && length.descriptor.configurable == 1);
            auto name = f.try_get_own_property(agent, well_known_keys::name);
            EXPECT_EQ(name.descriptor.value.bits(), Value::empty_string().bits());
            // "length" is read-only; a new key makes the backing object, which holds both first.
            EXPECT_FALSE(f.internal_set(agent, well_known_keys::length, Value::integer(5), f.value()).value());
            if (!with_backing) {
                EXPECT_TRUE(f.internal_set(agent, x, Value::integer(1), f.value()).value());
                EXPECT_FALSE(backing_object_of(heap, f).is_none());
                // x comes last because string keys list in insertion order, and "length" and
                // "name" were put in first.
                EXPECT_EQ(keys_of(f), "length name x");
                EXPECT_EQ(f.try_get_prototype_of(agent)->bits(), realm.prototype(ProtoIntrinsics::Function).bits());
            }
        }
    }
}

// The proxy revoker and the embedder object are named but never made: `Proxy.revocable`, the
// one maker a revoker would have, throws, and nothing makes an embedder object. A value of
// either kind is a broken invariant, which every internal method names alike; is_constructor
// answers false for a revoker, as ECMA-262 has it.
TEST_F(ObjectKinds, kinds_never_made_stop_every_internal_method_alike)
{
    // The message is taken from the error side of the result, so the call has to fail for this
    // line to work.
    EXPECT_EQ(testing::thrown_message(agent, proxy_revocable(agent, Value::undefined(), {}).error()),
        "Proxy.revocable not implemented");
    // One text for all methods, so the stop does not depend on which of them is called first.
    std::string const never_made = "internal error: entered unreachable code: no object of this kind is ever made";
    PropertyKey x = property_key_from_str(agent.heap, "x");
    Value plain = realm.new_object();
    for (ValueTag tag : { ValueTag::BuiltinProxyRevokerFunction, ValueTag::EmbedderObject }) {
        SCOPED_TRACE(value_tag_name(uint8_t(tag)));
        // No record backs this handle, so the tag alone has to lead to the stop.
        Object object = *Object::try_from(Value::heap(tag, 0));
        // Kept as callables so that each one runs by itself inside `stop_text`; a direct call
        // would end the test at the first method.
        std::function<void()> const methods[] = {
            [&] { (void)object.try_get_own_property(agent, x); },
            [&] { (void)object.try_own_property_keys(agent); },
            [&] { (void)object.try_get_prototype_of(agent); },
            [&] { (void)object.is_extensible(agent); },
            [&] { (void)object.internal_set(agent, x, Value::integer(1), object.value()); },
            [&] {
                (void)object.internal_define_own_property(
                    agent, x, PropertyDescriptor::data(Value::integer(1), true, true, true));
            },
            [&] { (void)object.internal_delete(agent, x); },
            [&] { (void)object.internal_prevent_extensions(agent); },
            [&] { (void)object.internal_set_prototype_of(agent, plain); },
            [&] { (void)backing_object_of(agent.heap, object); },
        };
        for (size_t i = 0; i < std::size(methods); ++i) {
            // The trace shows the position in `methods`, which tells the failing call apart from
            // the others.
            SCOPED_TRACE(i);
            EXPECT_EQ(testing::stop_text(methods[i]), never_made);
        }
    }
    Value revoker = Value::heap(ValueTag::BuiltinProxyRevokerFunction, 0);
    EXPECT_FALSE(is_constructor(agent, revoker));
    // Calling and constructing are entered through functions outside the list above and must end
    // in the same stop.
    EXPECT_EQ(testing::stop_text([&] { (void)call_value(agent, revoker, Value::undefined(), {}); }), never_made);
    EXPECT_EQ(testing::stop_text([&] { (void)function_internal_construct(agent, revoker, {}, revoker); }), never_made);
}

}
