// The operations that add properties outside the general [[DefineOwnProperty]] walk:
// CreateDataProperty without running script, a new data property recorded in its lookup
// cache, [[Set]] through a cached slot, private elements, and CopyDataProperties by shape.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object_dispatch.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/heap/builtin_names.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

// Fixture whose helpers turn properties, key lists and outcomes into short texts, so that the
// tables below can state what they expect as literals. It also reaches under the object interface
// to heap records and shape words, because several tests must show that a shape did or did not
// change.
class PropertyAdditions : public ::testing::Test {
protected:
    PropertyKey key(std::string_view text) { return property_key_from_str(agent.heap, text); }
    // `value` must hold an object, since the optional is read without a test.
    Object object(Value value) { return *Object::try_from(value); }
    // Meant for values with the Object tag, whose index is that of an ordinary object record. The
    // index of an array or a function counts in another table and would name an unrelated object
    // here; the private element test asks for the backing object instead.
    OrdinaryObjectIndex record(Value value) { return OrdinaryObjectIndex::from_u32(value.index()); }
    uint32_t shape_of(Value value) { return agent.heap.objects[record(value)].shape_word; }
    static std::string code_text(TrySetResult const& result)
    {
        switch (result.code) {
        case TrySetResult::Code::Done:
            return "done";
        case TrySetResult::Code::Refused:
            return "refused";
        case TrySetResult::Code::Set:
            return "setter";
        case TrySetResult::Code::Proxy:
            return "proxy";
        // Break covers two outcomes that differ by payload: an empty one means that the operation
        // gave up, any other is a thrown value.
        case TrySetResult::Code::Break:
            return result.payload.is_empty() ? "give up" : "thrown";
        }
        return "?";
    }
    // A property as text: its value and attributes, or "none".
    std::string property_text(Value target, PropertyKey property)
    {
        // A throw and an absent property both read as "none", so this text cannot tell them apart.
        auto own = object(target).internal_get_own_property(agent, property);
        if (own.is_error() || !own.value()) {
            return "none";
        }
        PropertyDescriptor const& d = *own.value();
        if (d.is_accessor_descriptor()) {
            // Accessors show which of their two functions are present but not their attributes, as
            // in "accessor get set".
            return std::string("accessor") + (d.get.is_function() ? " get" : "") + (d.set.is_function() ? " set" : "");
        }
        // Values other than integers read as "other", followed by the attribute letters. A
        // writable, enumerable and configurable 5 gives "5 w e c", and a 2 that is only enumerable
        // gives "2 e".
        std::string text = d.value.is_integer() ? std::to_string(d.value.inline_integer()) : "other";
        return text + (d.writable == 1 ? " w" : "") + (d.enumerable == 1 ? " e" : "")
            + (d.configurable == 1 ? " c" : "");
    }
    std::string keys_text(Value target)
    {
        std::string text;
        // Goes through the listing that can throw, and a throw becomes the text "thrown". An
        // object without keys gives an empty text.
        auto keys = object(target).internal_own_property_keys(agent);
        if (keys.is_error()) {
            return "thrown";
        }
        for (PropertyKey k : keys.value()) {
            text += (text.empty() ? "" : ",") + testing::text_of(agent.heap, property_key_to_value(agent.heap, k));
        }
        return text;
    }

    Agent agent;
    testing::TestRealm realm { agent };
};

// CopyDataProperties by shape takes the source's shape and a copy of its values exactly when
// the key-by-key copy would give the same object; every other case changes nothing.
TEST_F(PropertyAdditions, copy_data_properties_by_shape_only_where_the_walk_agrees)
{
    Heap& heap = agent.heap;
    // The keys are added as "b", 2, "a" but are listed as "2,b,a". An index among the string keys
    // shows that the copy keeps the listing order of the source and not just its values.
    auto plain = [&](Value prototype) {
        Value made = realm.new_object(prototype);
        realm.define(made, key("b"), Value::integer(1));
        realm.define(made, PropertyKey::integer(2), Value::integer(2));
        realm.define(made, key("a"), Value::integer(3));
        return made;
    };
    Value object_prototype = realm.prototype(ProtoIntrinsics::Object);
    struct Case {
        char const* name;
        // Both values come by reference, so a case can change an object or put another in its
        // place, as the last row does to make target and source the same object. A failed ASSERT
        // in such a function leaves that function, not the test.
        std::function<void(Value& target, Value& source)> arrange;
        bool taken;
    };
    Case const cases[] = {
        { "plain source into an empty object", [](Value&, Value&) {}, true },
        { "a non-extensible source without descriptors",
            [&](Value&, Value& source) { ASSERT_TRUE(object(source).internal_prevent_extensions(agent).value()); },
            true },
        { "a target with a key", [&](Value& target, Value&) { realm.define(target, key("z"), Value::integer(0)); },
            false },
        { "a non-extensible target",
            [&](Value& target, Value&) { ASSERT_TRUE(object(target).internal_prevent_extensions(agent).value()); },
            false },
        { "another prototype", [&](Value& target, Value&) { target = realm.new_object(realm.new_object()); }, false },
        { "a read-only property",
            [&](Value&, Value& source) {
                // A key-by-key copy would make this property writable, so taking over the source's
                // shape, which records it as read-only, would give a different object.
                realm.define(source, key("ro"), Value::integer(4),
                    ElementDescriptor { ElementDescriptor::not_writable, Value(), Value() });
            },
            false },
        { "a symbol key",
            [&](Value&, Value& source) {
                realm.define(source, PropertyKey::symbol(well_known_symbol::iterator), Value::integer(5));
            },
            false },
        { "a private source shape",
            [&](Value&, Value& source) { ASSERT_TRUE(make_shape_private(heap, record(source)).has_value()); }, false },
        { "the target itself", [&](Value& target, Value& source) { target = source; }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Source and target are made anew for each row, because the arrangement changes them.
        Value source = plain(object_prototype);
        Value target = realm.new_object();
        c.arrange(target, source);
        // Keys and shape are noted after the arrangement and before the attempt, so a refusal can
        // be shown to have left the target as it was.
        std::string const target_keys = keys_text(target);
        uint32_t const target_word = shape_of(target);
        EXPECT_EQ(try_copy_data_properties_by_shape(heap, record(target), record(source)), c.taken);
        if (!c.taken) {
            EXPECT_EQ(shape_of(target), target_word);
            EXPECT_EQ(keys_text(target), target_keys);
            continue;
        }
        // The copy lists the keys as the source does, as writable, enumerable, configurable
        // data properties, and is extensible with values of its own.
        EXPECT_EQ(keys_text(target), keys_text(source));
        EXPECT_EQ(keys_text(target), "2,b,a");
        EXPECT_EQ(property_text(target, key("a")), "3 w e c");
        EXPECT_EQ(property_text(target, PropertyKey::integer(2)), "2 w e c");
        // This matters for the non-extensible source: the copy takes its keys and values but not
        // its refusal of new properties.
        EXPECT_TRUE(object(target).is_extensible(agent).value());
        // Writes to the copy and then reads both objects: the 9 must appear in the target while
        // the source keeps its 1. Shared value storage would change both.
        ASSERT_TRUE(object(target).internal_set(agent, key("b"), Value::integer(9), target).value());
        EXPECT_EQ(property_text(target, key("b")), "9 w e c");
        EXPECT_EQ(property_text(source, key("b")), "1 w e c");
    }
    // An empty source copies nothing and answers done.
    Value target = realm.new_object();
    uint32_t const word = shape_of(target);
    // Success with nothing to do: the answer is true although the shape word stays the same, so a
    // caller cannot take an unchanged shape for a refusal.
    EXPECT_TRUE(try_copy_data_properties_by_shape(heap, record(target), record(realm.new_object())));
    EXPECT_EQ(shape_of(target), word);
}

// CreateDataProperty answers without running script by kind: a new key is made, a refusal
// is false, and a proxy gives up for the collecting layer.
TEST_F(PropertyAdditions, create_data_property_try_by_kind)
{
    Value plain = realm.new_object();
    Value fixed = realm.new_object();
    // The row for this object expects it to read back as "1" without letters, so it is neither
    // writable nor configurable, and a new value of 5 cannot replace it.
    realm.define(fixed, key("k"), Value::integer(1), ElementDescriptor { 7, Value(), Value() });
    Value sealed = realm.new_object();
    ASSERT_TRUE(object(sealed).internal_prevent_extensions(agent).value());
    // One element, so the array's length is 1 until the row that writes index 3.
    Value array = array_create_or_oom(agent, std::vector<Value> { Value::integer(1) });
    Value proxy = agent.heap.create_proxy(realm.new_object(), realm.new_object());
    struct Case {
        char const* name;
        Value target;
        PropertyKey property;
        char const* answer;
        char const* after;
    };
    Case const cases[] = {
        { "a new key of an ordinary object", plain, key("k"), "done", "5 w e c" },
        { "a non-configurable key stays", fixed, key("k"), "refused", "1" },
        { "a non-extensible object takes no key", sealed, key("k"), "refused", "none" },
        { "an index past an array's length becomes an element", array, PropertyKey::integer(3), "done", "5 w e c" },
        { "a proxy gives up", proxy, key("k"), "proxy", "none" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            code_text(create_data_property_try(agent, object(c.target), c.property, Value::integer(5))), c.answer);
        // The proxy is left out, because reading its property would go through the proxy's own
        // internal method. Its last column is therefore not compared.
        if (c.target != proxy) {
            EXPECT_EQ(property_text(c.target, c.property), c.after);
        }
    }
    // Creating index 3 in an array of length 1 must also raise the length to 3 + 1 = 4.
    EXPECT_EQ(object(array).try_get(agent, well_known_keys::length, 0).payload, Value::integer(4));
}

// A new data property is recorded as an own entry for the new shape, once per shape; a
// private shape or a non-extensible object records nothing.
TEST_F(PropertyAdditions, a_new_data_property_is_recorded_in_its_cache)
{
    PropertyKey fresh = key("fresh");
    // The cache belongs to the key, and its entries are told apart by shape. It is made before the
    // property exists on any object of this test.
    uint32_t cache = PropertyLookupCache::get_or_create(agent.heap, fresh);
    auto const& records = agent.heap.lookup_cache_keys.records;
    Value first = realm.new_object();
    // "a" takes offset 0, so the new key must land at offset 1, and the cached offset is checked
    // against that. With an empty object a wrongly recorded 0 would go unnoticed.
    realm.define(first, "a", Value::integer(1));
    ASSERT_TRUE(define_new_data_property_cached(agent, record(first), fresh, Value::integer(2), cache).value());
    // The lookup uses the shape the object has after the addition, since that is the shape later
    // reads will ask for.
    auto hit = PropertyLookupCache::lookup(agent.heap, cache, shape_of(first));
    EXPECT_EQ(hit.code, PropertyLookupCache::Hit::Code::Own);
    EXPECT_EQ(hit.offset, 1u);
    EXPECT_EQ(object(first).try_get(agent, fresh, cache).payload, Value::integer(2));
    // A second object along the same keys reaches the same shape: no second entry.
    Value second = realm.new_object();
    realm.define(second, "a", Value::integer(1));
    size_t count = records.size();
    // Cache numbers count from one, hence the - 1. `slots` is a reference, so the second count
    // below sees what the call did; a zero marks a slot that is not in use.
    auto const& slots = records[cache - 1].shapes;
    size_t used = size_t(std::count_if(slots.begin(), slots.end(), [](uint32_t s) { return s != 0; }));
    ASSERT_TRUE(define_new_data_property_cached(agent, record(second), fresh, Value::integer(3), cache).value());
    EXPECT_EQ(shape_of(second), shape_of(first));
    // Neither a further record nor another used slot may appear, for the shape reached here
    // already has its entry from the first object.
    EXPECT_EQ(records.size(), count);
    EXPECT_EQ(size_t(std::count_if(slots.begin(), slots.end(), [](uint32_t s) { return s != 0; })), used);
    EXPECT_EQ(object(second).try_get(agent, fresh, cache).payload, Value::integer(3));
    // A prototype's private shape changes in place: no entry is made for it.
    Value prototype = realm.new_object();
    (void)realm.new_object(prototype);
    // Being used as the prototype of another object is what made this shape private; the assertion
    // confirms it before the test relies on it.
    ASSERT_TRUE(shape_is_private(agent.heap, shape_of(prototype)));
    // The property is added all the same and the answer is true; only the cache entry is missing.
    // A private shape keeps its number while its content changes, so an entry under that number
    // could go stale.
    ASSERT_TRUE(define_new_data_property_cached(agent, record(prototype), fresh, Value::integer(4), cache).value());
    EXPECT_EQ(
        PropertyLookupCache::lookup(agent.heap, cache, shape_of(prototype)).code, PropertyLookupCache::Hit::Code::Miss);
    // A non-extensible object answers false and keeps its shape.
    Value sealed = realm.new_object();
    ASSERT_TRUE(object(sealed).internal_prevent_extensions(agent).value());
    uint32_t sealed_shape = shape_of(sealed);
    // The refusal is an ordinary false and not a throw: value() holds the answer of a call that
    // completed.
    EXPECT_FALSE(define_new_data_property_cached(agent, record(sealed), fresh, Value::integer(5), cache).value());
    EXPECT_EQ(shape_of(sealed), sealed_shape);
    EXPECT_EQ(property_text(sealed, fresh), "none");
}

// [[Set]] through a cached slot: the outcomes of the cached holder's slot, and the receiver
// path when the holder is another object.
TEST_F(PropertyAdditions, set_at_offset_outcomes)
{
    Value setter = realm.function([](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::undefined(); });
    // `top` is the prototype of `receiver`, so a row that names them as holder and target tests a
    // property found by inheritance.
    Value top = realm.new_object();
    Value receiver = realm.new_object(top);
    // The order of these four definitions matters: the last digits 0 to 3 in the `result` column
    // of the prototype rows follow it. Moving or inserting a definition means changing the table.
    realm.define(top, key("plain"), Value::integer(1));
    realm.define(top, key("fixed"), Value::integer(2), ElementDescriptor { 5, Value(), Value() });
    realm.define(top, key("setter"), Value(), ElementDescriptor { ElementDescriptor::setter_only, setter, Value() });
    // The same function serves as getter here, since the row only needs an accessor that has no
    // setter.
    realm.define(top, key("getter"), Value(), ElementDescriptor { ElementDescriptor::getter_only, setter, Value() });
    realm.define(receiver, key("own"), Value::integer(3));
    Value sealed = realm.new_object();
    ASSERT_TRUE(object(sealed).internal_prevent_extensions(agent).value());
    struct Case {
        char const* name;
        Value target; // The receiver.
        Value holder;
        char const* property;
        uint16_t result;
        char const* answer;
        char const* on_receiver; // The receiver's own property afterwards.
        char const* on_holder;
    };
    // The rows share `receiver` and run in order. "plain" and "absent" each add a property to it,
    // so its shape at the end is the one reached by the "absent" row.
    Case const cases[] = {
        { "an own writable slot is written in place", receiver, receiver, "own", 0, "done", "9 w e c", "9 w e c" },
        { "a prototype's data property is defined on the receiver", receiver, top, "plain", 0x8000, "done", "9 w e c",
            "1 w e c" },
        { "a prototype's read-only property refuses", receiver, top, "fixed", 0x8001, "refused", "none", "2 e" },
        { "a prototype's setter is called", receiver, top, "setter", 0x8002, "setter", "none", "accessor set" },
        { "an accessor without setter refuses", receiver, top, "getter", 0x8003, "refused", "none", "accessor get" },
        { "an absent key is added to the receiver", receiver, receiver, "absent", 0x2000, "done", "9 w e c",
            "9 w e c" },
        { "an absent key on a non-extensible object adds nothing", sealed, sealed, "gone", 0x2000, "refused", "none",
            "none" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        PropertyKey property = key(c.property);
        uint32_t cache = PropertyLookupCache::get_or_create(agent.heap, property);
        TrySetResult stored = ordinary_set_at_offset(
            agent, c.target, Value::integer(9), property, cache, object(c.holder), record(c.holder), c.result);
        EXPECT_EQ(code_text(stored), c.answer);
        if (stored.code == TrySetResult::Code::Set) {
            // The setter is handed back in the payload, so whoever receives this outcome has the
            // function to call.
            EXPECT_EQ(stored.payload, setter);
        }
        EXPECT_EQ(property_text(c.target, property), c.on_receiver);
        // For the inherited "plain" this shows that the write stayed on the receiver: it reads 9
        // there, while the prototype keeps its 1.
        EXPECT_EQ(property_text(c.holder, property), c.on_holder);
    }
    // The added key is recorded for the receiver's new shape.
    uint32_t absent_cache = PropertyLookupCache::get_or_create(agent.heap, key("absent"));
    // This lookup works because the rows after "absent" leave the receiver unchanged; another
    // property added to it later would give it a shape this key's cache need not know.
    EXPECT_EQ(PropertyLookupCache::lookup(agent.heap, absent_cache, shape_of(receiver)).code,
        PropertyLookupCache::Hit::Code::Own);
}

// Private elements of every kind on an ordinary object and on exotic objects (through their
// backing objects): the ordinary keys and values stay, the private keys are never listed,
// and each element has its form.
TEST_F(PropertyAdditions, private_elements_on_ordinary_and_exotic_objects)
{
    Value getter = realm.function([](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::integer(7); });
    Value setter = realm.function([](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::undefined(); });
    Value method = realm.function([](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::integer(1); });
    Value plain = realm.new_object();
    realm.define(plain, "a", Value::integer(1));
    realm.define(plain, "b", Value::integer(2));
    Value array = array_create_or_oom(agent, std::vector<Value> { Value::integer(4), Value::integer(5) });
    Value function = realm.function([](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::undefined(); });
    std::vector<PrivateElement> elements(5);
    PrivateElement::Kind const kinds[] = { PrivateElement::Kind::Field, PrivateElement::Kind::Method,
        PrivateElement::Kind::Getter, PrivateElement::Kind::Setter, PrivateElement::Kind::GetterAndSetter };
    for (uint32_t i = 0; i < 5; ++i) {
        elements[i].kind = kinds[i];
        // The names are taken from the agent's counter, which is moved on by five below, so
        // private names handed out later cannot collide with these.
        elements[i].name = PropertyKey::private_name(agent.private_name_counter + i);
    }
    agent.private_name_counter += 5;
    elements[0].first = Value::integer(42);
    elements[1].first = method;
    // `first` holds the one function of a lone getter and also of a lone setter. `second` is used
    // only when an element has both, and then `first` is the getter and `second` the setter.
    elements[2].first = getter;
    elements[3].first = setter;
    elements[4].first = getter;
    elements[4].second = setter;
    // In the order of `kinds`. A method reads as "other" because its value is a function, so its
    // value and its writable attribute are checked separately at the end of the loop.
    char const* const expected[] = { "42 w e c", "other", "accessor get", "accessor set", "accessor get set" };
    struct Case {
        char const* name;
        Value target;
        char const* keys;
    };
    Case const cases[] = {
        { "an ordinary object with keys", plain, "a,b" },
        { "an array", array, "0,1,length" },
        { "a function", function, "length,name" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The keys are compared both with this text and with the literal in the table: the first
        // shows that nothing changed, the second that the starting point was the intended one.
        std::string before = keys_text(c.target);
        ASSERT_FALSE(add_private_elements(agent, c.target, elements).is_error());
        EXPECT_EQ(keys_text(c.target), before);
        EXPECT_EQ(keys_text(c.target), c.keys);
        // An ordinary object holds the elements itself, while an array or function keeps them in a
        // backing object. It is looked up after the addition, so that one made by the addition is
        // found.
        OrdinaryObjectIndex backing
            = c.target.tag() == ValueTag::Object ? record(c.target) : backing_object_of(agent.heap, object(c.target));
        ASSERT_FALSE(backing.is_none());
        for (uint32_t i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            // Reads the ordinary record directly by private key, because the elements do not
            // appear in the key list and, for exotic objects, sit on the backing object.
            auto own = ordinary_get_own_property(agent.heap, backing, elements[i].name);
            ASSERT_TRUE(own.has_value());
            std::string text = own->is_accessor_descriptor() ? std::string("accessor")
                    + (own->get.is_function() ? " get" : "") + (own->set.is_function() ? " set" : "")
                : own->value.is_integer()
                ? std::to_string(own->value.inline_integer()) + (own->writable == 1 ? " w" : "")
                    + (own->enumerable == 1 ? " e" : "") + (own->configurable == 1 ? " c" : "")
                : "other";
            EXPECT_EQ(text, expected[i]);
            if (kinds[i] == PrivateElement::Kind::Method) {
                EXPECT_EQ(own->value, method);
                // A private method cannot be assigned to, unlike the field, which reads "42 w e
                // c".
                EXPECT_EQ(own->writable, 0);
            }
        }
    }
    // The last property of the object and the last element of the array are read again, to show
    // that storing five more values did not shift or overwrite the old ones.
    EXPECT_EQ(object(plain).try_get(agent, key("b"), 0).payload, Value::integer(2));
    EXPECT_EQ(object(array).try_get(agent, PropertyKey::integer(1), 0).payload, Value::integer(5));
}

}

}
