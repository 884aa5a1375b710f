/*
 * Checks how arrays are created under the length and heap limits, which own properties and
 * prototype they show, how other exotic kinds choose a prototype before and after they get a
 * backing object, and how enumerable entries are collected. Objects are made either through the
 * creation functions or by pushing bare records onto the heap, which leaves them without a backing
 * object. The small text helpers turn keys and entries into one string, so that order and content
 * are compared together.
 */
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/own_property_keys.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/function_host_hooks.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

class ArrayObjects : public ::testing::Test {
protected:
    PropertyKey key(std::string_view text) { return property_key_from_str(agent.heap, text); }
    // The result of try_from is dereferenced unchecked, so only object values may be passed.
    Object object(Value value) { return *Object::try_from(value); }
    std::string keys_of(Value value)
    {
        std::string text;
        // Keys appear in the order the object reports them, which makes the order part of what is
        // tested.
        auto keys = object(value).try_own_property_keys(agent);
        for (PropertyKey k : *keys) {
            text += text.empty() ? "" : " ";
            text += testing::text_of(agent.heap, property_key_to_value(agent.heap, k));
        }
        return text;
    }
    // The entries as "k=v" texts of integer values.
    std::string entries_text(std::vector<Value> const& entries)
    {
        std::string text;
        // An entry is itself an Array of two elements, the key at 0 and the value at 1; the value
        // must be an inline integer.
        for (Value entry : entries) {
            auto read = agent.heap.element_arrays.elements_vector_get(
                agent.heap.arrays.elements(ArrayIndex::from_u32(entry.index())));
            text += text.empty() ? "" : " ";
            text += testing::text_of(agent.heap, read[0]) + "=" + std::to_string(read[1].inline_integer());
        }
        return text;
    }

    Agent agent;
    testing::TestRealm realm { agent };
};

TEST_F(ArrayObjects, create_checks_the_length_and_the_heap_limit)
{
    // 2^32 is the first length refused. UINT32_MAX below is accepted, and with capacity 0 it asks
    // for no element storage to match its holes.
    auto too_long = array_create(agent, uint64_t(1) << 32, 0);
    ASSERT_TRUE(too_long.is_error());
    EXPECT_EQ(testing::thrown_message(agent, too_long.error()), "invalid array length");
    EXPECT_EQ(testing::thrown_kind(agent, too_long.error()), ExceptionType::RangeError);
    EXPECT_TRUE(array_create(agent, UINT32_MAX, 0).has_value());

    // 600000 bytes in use and measured, a 1 MiB limit.
    agent.heap_limit = 1 << 20;
    // check_heap_limit weighs a request against two figures, the current usage estimate and the
    // size at the last collection. Both are set to 600000 so that the second offers no way out
    // when the first is over.
    agent.heap_size_at_last_collection = 600000;
    testing::FunctionHostHooks hooks;
    hooks.usage = [] { return std::optional<uint64_t>(600000); };
    agent.host_hooks = &hooks;
    struct Case {
        char const* name;
        bool terminate_on_oom;
        uint64_t capacity;
        char const* outcome;
    };
    // Capacity 100000 needs 800000 bytes, and 600000 + 800000 = 1400000 is above the limit of
    // 1048576. With the terminate flag it passes by grace, as 800000 is within the limit and
    // 1400000 within twice the limit, 2097152. Capacity 300000 needs 2400000 bytes, too much for
    // grace. That row comes last because it leaves the agent terminating.
    Case const cases[] = {
        { "small storage is not measured", false, 4096, "(created)" },
        { "over the limit", false, 100000, "Out of memory: allocation over the heap limit" },
        { "grace with the terminate flag", true, 100000, "(created, collect next)" },
        { "beyond twice the limit", true, 300000, "Script terminated: out of memory" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        agent.terminate_on_out_of_memory = c.terminate_on_oom;
        // A nonzero threshold is put back for each row, so a zero afterwards can only mean that
        // this allocation asked for a collection.
        agent.collection_threshold = 0x200000;
        auto created = array_create(agent, 0, c.capacity);
        std::string outcome = created.is_error()
            ? testing::thrown_message(agent, created.error())
            : (agent.collection_threshold == 0 ? "(created, collect next)" : "(created)");
        EXPECT_EQ(outcome, c.outcome);
    }
    // Left by the last row: termination is recorded once, and a step budget of 1 makes running
    // script reach its next check almost at once.
    EXPECT_EQ(agent.termination, TerminationState::OutOfMemory);
    EXPECT_EQ(agent.step_budget, 1u);
}

TEST_F(ArrayObjects, elements_holes_and_length_are_own_properties)
{
    // The empty Value in the middle is stored as a hole, not as undefined, so index 1 is missing
    // from the keys while the length still counts it.
    Value values[3] = { Value::integer(1), Value(), Value::integer(3) };
    Value array = array_create_or_oom(agent, values);
    EXPECT_EQ(keys_of(array), "0 2 length");
    // Elements and "length" are answered from the array record, so having own properties does not
    // call for a backing object.
    EXPECT_TRUE(backing_object_of(agent.heap, object(array)).is_none());
    auto length = object(array).internal_get_own_property(agent, key("length"));
    ASSERT_TRUE(length.has_value() && length.value());
    EXPECT_EQ(*length.value(), PropertyDescriptor::data(Value::integer(3), true, false, false));
    // A hole reads through the prototype chain.
    realm.define(realm.object_prototype(), PropertyKey::integer(1), Value::integer(7));
    auto hole = object(array).internal_get(agent, PropertyKey::integer(1), array);
    ASSERT_TRUE(hole.has_value());
    EXPECT_EQ(hole.value(), Value::integer(7));
    EXPECT_EQ(object(array).try_get_prototype_of(agent), realm.prototype(ProtoIntrinsics::Array));

    // Another prototype makes the backing object at once.
    Value other = realm.new_object();
    auto with_other = array_create(agent, 0, 0, other);
    ASSERT_TRUE(with_other.has_value());
    EXPECT_FALSE(backing_object_of(agent.heap, object(with_other.value())).is_none());
    EXPECT_EQ(object(with_other.value()).try_get_prototype_of(agent), other);
    // Naming the running realm's own Array.prototype is the same as naming none: array_create
    // compares the two and makes no backing object while one realm exists.
    auto with_default = array_create(agent, 0, 0, realm.prototype(ProtoIntrinsics::Array));
    EXPECT_TRUE(backing_object_of(agent.heap, object(with_default.value())).is_none());
}

TEST_F(ArrayObjects, exotic_kinds_take_the_running_realms_prototype_until_they_have_a_backing_object)
{
    // The records are pushed directly instead of going through constructors, so all of these
    // objects start without a backing object.
    Value date = Value::heap(ValueTag::Date, agent.heap.dates.push(DateHeapData {}).value());
    RegExpHeapData regexp_record;
    // UINT32_MAX marks a record that holds no index; the end of this test checks what becomes of
    // it.
    regexp_record.last_index = UINT32_MAX;
    Value regexp = Value::heap(ValueTag::RegExp, agent.heap.regexps.push(std::move(regexp_record)).value());
    Value generator = Value::heap(ValueTag::Generator, agent.heap.generators.push(GeneratorHeapData {}).value());
    Value promise = Value::heap(ValueTag::Promise, agent.heap.promises.push(PromiseHeapData {}).value());
    agent.heap.typed_arrays.push(TypedArrayRecord {});
    // The tag alone says which typed array this is; the handle refers to the record just pushed,
    // at index 1.
    Value bytes = Value::heap(ValueTag::Uint8Array, 1);
    struct Case {
        char const* name;
        Value object;
        ProtoIntrinsics kind;
    };
    Case const cases[] = {
        { "Date", date, ProtoIntrinsics::Date },
        { "RegExp", regexp, ProtoIntrinsics::RegExp },
        { "Generator", generator, ProtoIntrinsics::Generator },
        { "Promise", promise, ProtoIntrinsics::Promise },
        { "Uint8Array", bytes, ProtoIntrinsics::Uint8Array },
    };
    // A second realm whose intrinsic objects lie elsewhere.
    RealmIndex first = agent.running_realm_index();
    RealmRecord moved = agent.heap.realms[first];
    moved.object_base += 1000;
    RealmIndex second = agent.heap.realms.push(std::move(moved));
    // Shifted by the same 1000 as the copied realm record, so the expected prototypes of the
    // second realm can be computed without creating its objects.
    RealmIntrinsicBases second_bases = realm.bases();
    second_bases.objects += 1000;
    auto run_in = [&](RealmIndex running) { agent.execution_context_stack.back().realm = running; };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(object(c.object).try_get_prototype_of(agent), realm.prototype(c.kind));
        // Without a backing object, the realm of the running context decides.
        run_in(second);
        EXPECT_EQ(object(c.object).try_get_prototype_of(agent), intrinsic_prototype_for(second_bases, c.kind));
        run_in(first);
        // This must happen while the first realm runs: the prototype is read at that moment and
        // stored. The switch to the second realm afterwards then no longer changes the answer.
        create_backing_object(agent, object(c.object));
        run_in(second);
        EXPECT_EQ(object(c.object).try_get_prototype_of(agent), realm.prototype(c.kind));
        // The next row first expects the first realm's prototype, so the running realm is put
        // back.
        run_in(first);
    }
    // A RegExp's "lastIndex" kept in its backing object starts as undefined when the record
    // held none.
    auto last_index = object(regexp).internal_get_own_property(agent, key("lastIndex"));
    ASSERT_TRUE(last_index.has_value() && last_index.value());
    EXPECT_EQ(*last_index.value(), PropertyDescriptor::data(Value::undefined(), true, false, false));
}

JsResult<Value> bump_c(Agent& agent, Value this_value, ArgumentsList)
{
    // Writing to "c" from inside the getter of "b" changes a property the entries loop has not
    // reached yet, which shows whether values are read late or taken beforehand.
    auto stored = Object::try_from(this_value)
                      ->internal_set(agent, property_key_from_str(agent.heap, "c"), Value::integer(99), this_value);
    if (stored.is_error()) {
        return stored.error();
    }
    return Value::integer(2);
}

JsResult<Value> throw_from_getter(Agent& agent, Value, ArgumentsList)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, "getter failed");
}

TEST_F(ArrayObjects, enumerable_own_properties_gives_entries_in_key_order)
{
    Value plain = realm.new_object();
    realm.define(plain, "a", Value::integer(1));
    realm.define(plain, key("hidden"), Value::integer(5), ElementDescriptor { 2, Value(), Value() });
    realm.define(plain, PropertyKey::symbol(1), Value::integer(6));
    realm.define(plain, PropertyKey::integer(0), Value::integer(4));
    auto entries = enumerable_own_properties_entries(agent, object(plain));
    ASSERT_TRUE(entries.has_value());
    // The integer key comes first although it was defined last, and neither the hidden property
    // nor the symbol key appears.
    EXPECT_EQ(entries_text(entries.value()), "0=4 a=1");

    // A getter runs in the slow loop, which reads every later property afresh.
    Value with_getter = realm.new_object();
    realm.define(with_getter, "a", Value::integer(1));
    realm.define_getter(with_getter, "b", realm.function(bump_c));
    realm.define(with_getter, "c", Value::integer(3));
    // The count before the call is the baseline: an equal count afterwards, on success and on a
    // throw alike, shows that the call released what it had registered.
    size_t collections = agent.scoped_collections.length();
    entries = enumerable_own_properties_entries(agent, object(with_getter));
    ASSERT_TRUE(entries.has_value());
    // "c" was defined as 3 but reads 99, because the getter of "b" ran before it was read.
    EXPECT_EQ(entries_text(entries.value()), "a=1 b=2 c=99");
    EXPECT_EQ(agent.scoped_collections.length(), collections);

    // Through a proxy without traps, the same answer as the target.
    Value proxy = agent.heap.create_proxy(plain, realm.new_object());
    entries = enumerable_own_properties_entries(agent, object(proxy));
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(entries_text(entries.value()), "0=4 a=1");

    // A throwing getter ends it, with the collections released.
    Value failing = realm.new_object();
    realm.define_getter(failing, "x", realm.function(throw_from_getter));
    auto failed = enumerable_own_properties_entries(agent, object(failing));
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(testing::thrown_message(agent, failed.error()), "getter failed");
    EXPECT_EQ(agent.scoped_collections.length(), collections);
}

}

}
