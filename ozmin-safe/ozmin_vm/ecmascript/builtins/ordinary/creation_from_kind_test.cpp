/*
 * Checks that ordinary_create_from_kind gives each listed kind the right record, contents and
 * prototype, and that kinds it does not make stop the engine. The tests look behind the object
 * handle into the heap's vectors and shapes, because a missing backing object or a shared shape
 * cannot be seen through property reads. Calls that might stop the engine run inside
 * testing::stop_text, which gives the stop's text, or "(no stop)", for comparison.
 */
#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_kind.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_length.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

class CreationFromKind : public ::testing::Test {
protected:
    Value prototype_of(Object object) { return *object.try_get_prototype_of(agent); }

    // The test realm on this agent also gives it the running context from which creation takes its
    // intrinsic prototypes.
    Agent agent;
    testing::TestRealm realm { agent };
};

TEST_F(CreationFromKind, each_kind_gives_its_record_with_the_realm_prototype_of_the_kind)
{
    using P = ProtoIntrinsics;
    struct Case {
        P kind;
        ValueTag tag;
    };
    // The tag names the record type and not the kind: all five wrapper kinds expect
    // PrimitiveObject, URIError expects Error, and Iterator expects a plain Object. Typed arrays
    // and errors appear as samples, since each family goes through one helper.
    Case const cases[] = {
        { P::ArrayBuffer, ValueTag::ArrayBuffer },
        { P::ArrayIterator, ValueTag::ArrayIterator },
        { P::MapIterator, ValueTag::MapIterator },
        { P::SetIterator, ValueTag::SetIterator },
        { P::StringIterator, ValueTag::StringIterator },
        { P::AsyncGenerator, ValueTag::AsyncGenerator },
        { P::Generator, ValueTag::Generator },
        { P::BigInt, ValueTag::PrimitiveObject },
        { P::Boolean, ValueTag::PrimitiveObject },
        { P::Number, ValueTag::PrimitiveObject },
        { P::String, ValueTag::PrimitiveObject },
        { P::Symbol, ValueTag::PrimitiveObject },
        { P::BigInt64Array, ValueTag::BigInt64Array },
        { P::Float64Array, ValueTag::Float64Array },
        { P::Uint8ClampedArray, ValueTag::Uint8ClampedArray },
        { P::Int8Array, ValueTag::Int8Array },
        { P::DataView, ValueTag::DataView },
        { P::Date, ValueTag::Date },
        { P::Error, ValueTag::Error },
        { P::URIError, ValueTag::Error },
        { P::FinalizationRegistry, ValueTag::FinalizationRegistry },
        { P::Map, ValueTag::Map },
        { P::Set, ValueTag::Set },
        { P::WeakMap, ValueTag::WeakMap },
        { P::WeakSet, ValueTag::WeakSet },
        { P::WeakRef, ValueTag::WeakRef },
        { P::Promise, ValueTag::Promise },
        { P::RegExp, ValueTag::RegExp },
        { P::Iterator, ValueTag::Object },
        { P::Object, ValueTag::Object },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(uint32_t(c.kind));
        // Taken anew for each row, so that the difference at the end covers this row alone.
        uint64_t charged = agent.heap.alloc_counter;
        // The object comes into being inside the lambda, so the optional carries it out.
        std::optional<Object> made;
        ASSERT_EQ(
            testing::stop_text([&] { made = ordinary_create_from_kind(agent, c.kind, std::nullopt); }), "(no stop)");
        Object created = *made;
        ASSERT_EQ(testing::stop_text([&] { (void)created.try_get_prototype_of(agent); }), "(no stop)");
        EXPECT_EQ(created.kind(), c.tag);
        EXPECT_EQ(prototype_of(created), realm.prototype(c.kind));
        // A typed array has no buffer until its constructor gives it one.
        if (c.tag != ValueTag::Object && !is_typed_array_tag(c.tag)) {
            // The record has no backing object yet.
            auto keys = created.try_own_property_keys(agent);
            ASSERT_TRUE(keys.has_value());
            // Wrappers and regexps may have own keys without a backing object: a String wrapper
            // has "length" and a RegExp has "lastIndex".
            if (c.tag != ValueTag::PrimitiveObject && c.tag != ValueTag::RegExp) {
                EXPECT_TRUE(keys->empty());
            }
        }
        // One kind with a known cost shows that the record is charged exactly once. A second
        // charge, such as one for a backing object, would lift the difference above 96.
        if (c.kind == P::Map) {
            EXPECT_EQ(agent.heap.alloc_counter - charged, 96u);
        }
    }
}

TEST_F(CreationFromKind, default_contents_of_errors_wrappers_and_plain_objects)
{
    // A type other than plain Error shows that the requested type reaches the record.
    Object type_error = ordinary_create_from_kind(agent, ProtoIntrinsics::TypeError, std::nullopt);
    auto const& error = agent.heap.errors[ErrorIndex::from_u32(type_error.index())];
    EXPECT_EQ(error.kind, ExceptionType::TypeError);
    EXPECT_TRUE(error.message.is_empty());
    EXPECT_TRUE(error.cause.is_empty());

    struct Wrapped {
        ProtoIntrinsics kind;
        Value primitive;
    };
    // Symbol has no zero value to compare with, so its placeholder is not listed.
    Wrapped const wrapped[] = {
        { ProtoIntrinsics::BigInt, Value::small_bigint(0) },
        { ProtoIntrinsics::Boolean, Value::boolean(false) },
        { ProtoIntrinsics::Number, Value::integer(0) },
        { ProtoIntrinsics::String, Value::empty_string() },
    };
    for (auto const& w : wrapped) {
        SCOPED_TRACE(uint32_t(w.kind));
        Object wrapper = ordinary_create_from_kind(agent, w.kind, std::nullopt);
        // A handle's index counts within the vector that its tag selects, so it is wrapped in that
        // vector's own index type before use.
        EXPECT_EQ(agent.heap.primitive_objects[PrimitiveObjectIndex::from_u32(wrapper.index())].value, w.primitive);
    }

    // A plain object sits on the root shape of %Object.prototype% without properties.
    Object plain = ordinary_create_from_kind(agent, ProtoIntrinsics::Object, std::nullopt);
    uint32_t word = agent.heap.objects[OrdinaryObjectIndex::from_u32(plain.index())].shape_word;
    // Objects made without properties from one prototype share that prototype's root shape, so the
    // words must be equal and not merely alike.
    EXPECT_EQ(word, agent.heap.shapes.root_shape_of(realm.object_prototype()));
    EXPECT_EQ(agent.heap.shapes.shape(word).len, 0u);
}

TEST_F(CreationFromKind, an_explicit_prototype_is_made_fit_and_set)
{
    // An ordinary prototype: the object ends on its root shape, and its own shape is private.
    Value p = realm.new_object();
    realm.define(p, property_key_from_str(agent.heap, "k"), Value::integer(1));
    // Holding a property does not make a shape private. Checking this before the creation shows
    // that the change seen below comes from serving as a prototype.
    EXPECT_FALSE(shape_is_private(agent.heap, agent.heap.objects[OrdinaryObjectIndex::from_u32(p.index())].shape_word));
    Object plain = ordinary_create_from_kind(agent, ProtoIntrinsics::Object, p);
    EXPECT_EQ(prototype_of(plain), p);
    EXPECT_EQ(agent.heap.objects[OrdinaryObjectIndex::from_u32(plain.index())].shape_word,
        agent.heap.shapes.root_shape_of(p));
    EXPECT_TRUE(shape_is_private(agent.heap, agent.heap.objects[OrdinaryObjectIndex::from_u32(p.index())].shape_word));

    // An exotic kind takes the prototype on its backing object.
    Object map = ordinary_create_from_kind(agent, ProtoIntrinsics::Map, p);
    EXPECT_EQ(prototype_of(map), p);
    // With the default prototype a map has no backing object, so its presence here shows where the
    // other prototype went.
    EXPECT_FALSE(agent.heap.maps[MapIndex::from_u32(map.index())].backing_object.is_none());

    // A proxy prototype is set as it is.
    Value proxy = agent.heap.create_proxy(realm.new_object(), realm.new_object());
    // Counted after the proxy itself is made, so the last check shows that taking it as a
    // prototype adds no further proxy.
    uint64_t proxies = agent.heap.proxies.size();
    Object error = ordinary_create_from_kind(agent, ProtoIntrinsics::RangeError, proxy);
    EXPECT_EQ(prototype_of(error).tag(), ValueTag::Proxy);
    EXPECT_EQ(agent.heap.errors[ErrorIndex::from_u32(error.index())].kind, ExceptionType::RangeError);
    EXPECT_EQ(agent.heap.proxies.size(), proxies);
}

TEST_F(CreationFromKind, kinds_no_caller_asks_for_stop_the_engine)
{
    struct Case {
        ProtoIntrinsics kind;
        char const* stop;
    };
    // Function kinds stop inside the switch with a text of their own; Array leaves the switch and
    // meets the general one after it.
    Case const cases[] = {
        { ProtoIntrinsics::Function,
            "internal error: entered unreachable code: function objects have their own creation paths" },
        { ProtoIntrinsics::GeneratorFunction,
            "internal error: entered unreachable code: function objects have their own creation paths" },
        { ProtoIntrinsics::Array, "internal error: entered unreachable code" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.stop);
        // No prototype is needed to provoke the stop, because choosing the record comes before any
        // prototype is set.
        EXPECT_EQ(testing::stop_text([&] { (void)ordinary_create_from_kind(agent, c.kind, std::nullopt); }), c.stop);
    }
}

}

}
