#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object_inlines.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

// One world per run: an object `o` with own "x" = 1 and "y" = 2 on a prototype `p` with
// "z" = 3, and the lookup caches of the three keys (all 0 when the caches are off). Reads and
// writes go through `try_get` and `try_set`, or through their inline forms.
struct World {
    explicit World(bool caches_on, bool inline_forms = false)
        : inline_forms(inline_forms)
    {
        p = realm.new_object();
        o = realm.new_object(p);
        realm.define(o, key("x"), Value::integer(1));
        realm.define(o, key("y"), Value::integer(2));
        realm.define(p, key("z"), Value::integer(3));
        for (char const* name : cached_names) {
            caches.push_back(caches_on ? PropertyLookupCache::get_or_create(agent.heap, key(name)) : 0);
        }
    }
    // The keys with a lookup cache: o's and p's, then keys a typed array reads as its own
    // (canonical numeric strings, an index) or not ("Infinityx"), and "length".
    static constexpr char const* cached_names[]
        = { "x", "y", "z", "w", "Infinity", "NaN", "-0", "1.5", "7", "Infinityx", "length" };
    PropertyKey key(std::string_view text) { return property_key_from_str(agent.heap, text); }
    uint32_t cache(std::string_view name)
    {
        for (size_t i = 0; i < std::size(cached_names); ++i) {
            if (name == cached_names[i]) {
                return caches[i];
            }
        }
        ADD_FAILURE() << name;
        return 0;
    }
    Object object(Value value) { return *Object::try_from(value); }

    // The answer of [[Get]] through the try layer, as text.
    std::string get(Value target, std::string_view name) { return note(get_text(target, name)); }
    std::string set(Value target, std::string_view name, int64_t value, Value receiver)
    {
        return note(set_text(target, name, value, receiver));
    }
    std::string note(std::string text)
    {
        log += log.empty() ? text : " " + text;
        return text;
    }
    std::string get_text(Value target, std::string_view name)
    {
        TryGetResult read = inline_forms ? object(target).try_get_inline(agent, key(name), cache(name))
                                         : object(target).try_get(agent, key(name), cache(name));
        return read_text(read, target);
    }
    // The named read of any receiver as the interpreter makes it, as text: with the caches
    // on, the memos at a glance of the key (the frame loop's road, for the inline forms), then
    // the cached read of the record `named_read_record` names; else, and with the caches off,
    // the try layer on `as_object` (the receiver, or a wrapper of a primitive one).
    std::string get_named(Value base, Value as_object, std::string_view name)
    {
        PropertyKey const k = key(name);
        uint32_t const c = cache(name);
        std::optional<TryGetResult> read;
        if (c != 0 && inline_forms) {
            if (Value const* place
                = cached_named_place_by_memos(agent, base, named_key_facts_at_a_glance(k.as_value()), c)) {
                read = place == &memo_absent_place ? TryGetResult { TryGetResult::Code::Unset, Value() }
                                                   : TryGetResult { TryGetResult::Code::Value, *place };
            }
        }
        if (!read && c != 0) {
            read = try_get_named_cached(agent, base, k, named_key_facts(agent.heap, k), c);
        }
        if (!read) {
            read = object(as_object).try_get(agent, k, c);
        }
        return note(read_text(*read, base));
    }
    std::string read_text(TryGetResult read, Value target)
    {
        switch (read.code) {
        case TryGetResult::Code::Value:
            if (read.payload.is_integer()) {
                return std::to_string(read.payload.inline_integer());
            }
            return read.payload.is_undefined() ? "undefined" : std::string(value_tag_name(uint8_t(read.payload.tag())));
        case TryGetResult::Code::Unset:
            return "unset";
        case TryGetResult::Code::Get: {
            // Which getter: the answer of its native behaviour, run directly so that the
            // sequence takes no steps (a step may collect and renumber the world's objects).
            EXPECT_EQ(read.payload.tag(), ValueTag::BuiltinFunction);
            auto behaviour
                = agent.heap.builtin_functions[BuiltinFunctionIndex::from_u32(read.payload.index())].behaviour;
            auto answer = behaviour(agent, target, {});
            return answer.is_error() ? "getter threw" : "getter " + std::to_string(answer.value().inline_integer());
        }
        default:
            return "other";
        }
    }
    // The answer of [[Set]] through the try layer, as text.
    std::string set_text(Value target, std::string_view name, int64_t value, Value receiver)
    {
        TrySetResult written = inline_forms
            ? object(target).try_set_inline(agent, key(name), Value::integer(value), receiver, cache(name))
            : object(target).try_set(agent, key(name), Value::integer(value), receiver, cache(name));
        switch (written.code) {
        case TrySetResult::Code::Done:
            return "done";
        case TrySetResult::Code::Refused:
            return "refused";
        case TrySetResult::Code::Set: {
            // Which setter: the answer of its native behaviour, run directly as for getters.
            EXPECT_EQ(written.payload.tag(), ValueTag::BuiltinFunction);
            auto behaviour
                = agent.heap.builtin_functions[BuiltinFunctionIndex::from_u32(written.payload.index())].behaviour;
            auto answer = behaviour(agent, receiver, {});
            return answer.is_error() ? "setter threw" : "setter " + std::to_string(answer.value().inline_integer());
        }
        default:
            return "other";
        }
    }
    void redefine(Value target, std::string_view name, PropertyDescriptor descriptor)
    {
        ASSERT_TRUE(object(target).internal_define_own_property(agent, key(name), descriptor).value());
    }

    bool inline_forms;
    Agent agent;
    testing::TestRealm realm { agent };
    Value p;
    Value o;
    std::vector<uint32_t> caches;
    // Every answer of `get` and `set` so far, in order.
    std::string log;
    // Objects a test adds to the world.
    std::vector<Value> extra;
};

// Each script runs twice, with the caches on and off, and gives the same transcript: the
// writes and reads of the cached own-property step agree with the general walk across
// every change that can make a cached own slot wrong.
TEST(CachedPropertyAccess, own_reads_and_writes_agree_with_the_uncached_walk)
{
    using Script = std::function<void(World&)>;
    struct Case {
        char const* name;
        Script script;
        char const* transcript;
    };
    Case const cases[] = {
        { "a warm own write lands in place",
            [](World& w) {
                w.get(w.o, "x");
                w.set(w.o, "x", 5, w.o);
                w.set(w.o, "x", 6, w.o);
                w.get(w.o, "x");
            },
            "1 done done 6" },
        { "a write without a read first fills the cache",
            [](World& w) {
                w.set(w.o, "y", 7, w.o);
                w.set(w.o, "y", 8, w.o);
                w.get(w.o, "y");
            },
            "done done 8" },
        { "a property made read-only after the cache is warm refuses",
            [](World& w) {
                w.set(w.o, "x", 5, w.o);
                PropertyDescriptor read_only;
                read_only.writable = 0;
                w.redefine(w.o, "x", read_only);
                w.set(w.o, "x", 9, w.o);
                w.get(w.o, "x");
            },
            "done refused 5" },
        { "a frozen object refuses every write",
            [](World& w) {
                w.set(w.o, "y", 5, w.o);
                for (char const* name : { "x", "y" }) {
                    PropertyDescriptor frozen;
                    frozen.writable = 0;
                    frozen.configurable = 0;
                    w.redefine(w.o, name, frozen);
                }
                EXPECT_TRUE(w.object(w.o).internal_prevent_extensions(w.agent).value());
                w.set(w.o, "y", 9, w.o);
                w.set(w.o, "x", 9, w.o);
                w.get(w.o, "y");
            },
            "done refused refused 5" },
        { "an own accessor that replaced the data property calls its setter",
            [](World& w) {
                w.set(w.o, "x", 5, w.o);
                PropertyDescriptor accessor;
                accessor.get = w.realm.function(
                    [](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::integer(40); });
                accessor.set = accessor.get;
                w.redefine(w.o, "x", accessor);
                w.set(w.o, "x", 9, w.o);
                w.get(w.o, "x");
            },
            "done setter 40 getter 40" },
        { "warm writes beside a descriptor land in place until the property turns read-only",
            [](World& w) {
                w.redefine(w.o, "y", PropertyDescriptor::data(Value::integer(2), true, false, false));
                w.set(w.o, "x", 5, w.o);
                w.set(w.o, "x", 6, w.o);
                w.set(w.o, "y", 7, w.o);
                w.get(w.o, "x");
                w.get(w.o, "y");
                w.redefine(w.o, "x", PropertyDescriptor::data(Value::integer(6), false, true, true));
                w.set(w.o, "x", 8, w.o);
                w.set(w.o, "y", 9, w.o);
                w.get(w.o, "x");
                w.get(w.o, "y");
                w.redefine(w.o, "x", PropertyDescriptor::data(Value::integer(6), true, true, true));
                w.set(w.o, "x", 10, w.o);
                w.get(w.o, "x");
            },
            "done done done 6 7 refused done 6 9 done 10" },
        { "a deleted property is added again at the end",
            [](World& w) {
                w.set(w.o, "x", 5, w.o);
                w.set(w.o, "y", 6, w.o);
                EXPECT_TRUE(w.object(w.o).internal_delete(w.agent, w.key("x")).value());
                w.get(w.o, "x");
                w.set(w.o, "y", 7, w.o);
                w.get(w.o, "y");
                w.set(w.o, "x", 8, w.o);
                w.get(w.o, "x");
                w.get(w.o, "y");
            },
            "done done unset done 7 done 8 7" },
        { "another receiver is written, not the holder",
            [](World& w) {
                Value other = w.realm.new_object();
                w.get(w.o, "x");
                w.set(w.o, "x", 5, other);
                w.get(w.o, "x");
                w.get(other, "x");
            },
            "1 done 1 5" },
        { "a write of an inherited key makes an own property",
            [](World& w) {
                w.get(w.o, "z");
                w.set(w.o, "z", 5, w.o);
                w.set(w.o, "z", 6, w.o);
                w.get(w.o, "z");
                w.get(w.p, "z");
            },
            "3 done done 6 3" },
        { "a new key shadows the prototype once it is set",
            [](World& w) {
                w.get(w.o, "w");
                w.set(w.o, "w", 4, w.o);
                w.set(w.o, "w", 5, w.o);
                w.get(w.o, "w");
                w.get(w.p, "w");
            },
            "unset done done 5 unset" },
        { "a read-only property of another object of the same shape refuses a warm write",
            [](World& w) {
                Value twin = w.realm.new_object(w.p);
                w.realm.define(twin, w.key("x"), Value::integer(1));
                w.realm.define(twin, w.key("y"), Value::integer(2));
                auto shape_of = [&](Value v) {
                    return w.agent.heap.objects[OrdinaryObjectIndex::from_u32(v.index())].shape_word;
                };
                EXPECT_EQ(shape_of(twin), shape_of(w.o));
                w.set(w.o, "x", 5, w.o);
                w.set(w.o, "x", 6, w.o);
                w.set(twin, "x", 7, twin);
                w.redefine(twin, "x", PropertyDescriptor::data(Value::integer(7), false, true, true));
                w.set(twin, "x", 8, twin);
                w.set(w.o, "x", 9, w.o);
                w.get(twin, "x");
                w.get(w.o, "x");
            },
            "done done done refused done 7 9" },
        { "an accessor on another object of the same shape calls its setter",
            [](World& w) {
                Value twin = w.realm.new_object(w.p);
                w.realm.define(twin, w.key("x"), Value::integer(1));
                w.realm.define(twin, w.key("y"), Value::integer(2));
                w.set(w.o, "x", 5, w.o);
                w.set(twin, "x", 6, twin);
                PropertyDescriptor accessor;
                accessor.set = w.realm.function(
                    [](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::integer(41); });
                w.redefine(twin, "x", accessor);
                w.set(twin, "x", 8, twin);
                w.set(w.o, "x", 9, w.o);
                w.get(twin, "x");
                w.get(w.o, "x");
            },
            "done done setter 41 done undefined 9" },
        { "a prototype swapped under a warm own hit leaves own answers alone",
            [](World& w) {
                w.set(w.o, "x", 5, w.o);
                EXPECT_TRUE(w.object(w.o).internal_set_prototype_of(w.agent, Value()).value());
                w.set(w.o, "x", 6, w.o);
                w.get(w.o, "x");
                w.get(w.o, "z");
            },
            "done done 6 unset" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        World cached(true);
        World inlined(true, true);
        World uncached(false);
        for (World* w : { &cached, &inlined, &uncached }) {
            EXPECT_EQ(testing::stop_text([&] { c.script(*w); }), "(no stop)");
            EXPECT_EQ(w->log, c.transcript);
        }
    }
}

// The receivers of other kinds in a world, each read as the interpreter reads a named
// property: an Array, a Map, a Set, a DataView, an Int32Array and a Float64Array (all
// without backing objects at first), a String and a Number; and the default prototypes they
// read through (%Array.prototype% ...), most of them inheriting from m, so that o's chain
// o -> m -> p answers for them too.
struct Receivers {
    explicit Receivers(World& w, Value m)
    {
        Heap& heap = w.agent.heap;
        ArrayBufferHeapData data;
        data.block = zeroed_data_block_for_testing(32);
        data.byte_length = 32;
        ArrayBufferIndex buffer = heap.array_buffers.push(std::move(data));
        Value const array = array_create_or_oom(w.agent, std::vector<Value> { Value::integer(1), Value::integer(2) });
        Value const map = Value::heap(ValueTag::Map, heap.maps.push({}).value());
        Value const set = Value::heap(ValueTag::Set, heap.sets.push({}).value());
        Value const view
            = Value::heap(ValueTag::DataView, heap.data_views.push(DataViewHeapData { buffer, {}, 0, 32 }).value());
        Value const int32
            = Value::heap(ValueTag::Int32Array, heap.typed_arrays.push(TypedArrayRecord { buffer, {}, 0, 8 }).value());
        Value const float64 = Value::heap(
            ValueTag::Float64Array, heap.typed_arrays.push(TypedArrayRecord { buffer, {}, 0, 4 }).value());
        Value const text = Value::small_string("abc");
        Value const number = Value::integer(5);
        receivers = { array, map, set, view, int32, float64, text, number };
        as_objects = { array, map, set, view, int32, float64,
            Value::heap(ValueTag::PrimitiveObject, heap.create_primitive_object(text).value()),
            Value::heap(ValueTag::PrimitiveObject, heap.create_primitive_object(number).value()) };
        for (ProtoIntrinsics kind : { ProtoIntrinsics::Array, ProtoIntrinsics::Map, ProtoIntrinsics::Set,
                 ProtoIntrinsics::DataView, ProtoIntrinsics::Int32Array, ProtoIntrinsics::Float64Array,
                 ProtoIntrinsics::String, ProtoIntrinsics::Number }) {
            prototypes.push_back(w.realm.prototype(kind));
        }
        for (size_t i : { 0, 1, 3, 4, 6 }) {
            EXPECT_TRUE(w.object(prototypes[i]).internal_set_prototype_of(w.agent, m).value());
        }
        // Keys a typed array owns by their text (canonical numeric strings, an index) on the
        // prototype of one of them: never its answer.
        int64_t answer = 60;
        for (char const* name : { "Infinity", "NaN", "-0", "1.5", "7", "Infinityx" }) {
            EXPECT_TRUE(w.object(prototypes[4])
                            .internal_define_own_property(w.agent, w.key(name),
                                PropertyDescriptor::data(Value::integer(answer++), true, true, true))
                            .value());
        }
    }
    std::vector<Value> receivers;
    std::vector<Value> as_objects;
    std::vector<Value> prototypes;
};

// Random sequences of reads and writes through o -> m -> p, mixed with every change that can
// make a cached holder or absent answer wrong: keys added to and deleted from the prototypes,
// an accessor put in place of a data property, prototypes swapped (also to a fourth object
// and to null) and objects made non-extensible. Receivers of other kinds read through their
// default prototypes the same way, while those prototypes gain and lose keys (canonical
// numeric ones, which a typed array never reads there, included) and the receivers get
// backing objects and other prototypes. The same sequence runs with the caches on and off;
// the transcripts must agree step by step.
TEST(CachedPropertyAccess, answers_agree_with_the_caches_off_across_prototype_mutations)
{
    char const* const names[] = { "x", "y", "z", "w" };
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        World cached(true);
        World inlined(true, true);
        World uncached(false);
        std::vector<Receivers> others;
        for (World* w : { &cached, &inlined, &uncached }) {
            Value m = w->realm.new_object(w->p);
            Value q = w->realm.new_object();
            w->realm.define(q, w->key("w"), Value::integer(40));
            ASSERT_TRUE(w->object(w->o).internal_set_prototype_of(w->agent, m).value());
            // An object of o's shape, so that remembered places serve two objects.
            Value twin = w->realm.new_object(m);
            w->realm.define(twin, w->key("x"), Value::integer(1));
            w->realm.define(twin, w->key("y"), Value::integer(2));
            w->extra = { m, q, twin };
            others.emplace_back(*w, m);
        }
        std::mt19937 random(seed);
        auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
        for (int step = 0; step < 80; ++step) {
            uint32_t op = pick(16);
            uint32_t which = pick(5);
            uint32_t name = pick(4);
            int64_t value = int64_t(pick(100));
            bool rare = pick(8) == 0;
            uint32_t receiver = pick(8);
            char const* any_name = World::cached_names[pick(std::size(World::cached_names))];
            for (size_t world = 0; world < 3; ++world) {
                World* w = world == 0 ? &cached : world == 1 ? &inlined : &uncached;
                Receivers const& kinds = others[world];
                Value m = w->extra[0];
                Value q = w->extra[1];
                Value twin = w->extra[2];
                Value const objects[] = { w->o, m, w->p, q, twin };
                Value target = objects[which];
                PropertyKey key = w->key(names[name]);
                std::string result;
                switch (op) {
                case 0:
                case 1:
                case 2:
                case 3: // Reads dominate, so that the caches are warm when a change comes.
                    w->get(w->o, names[name]);
                    break;
                case 4:
                    w->get(which % 2 == 0 ? m : twin, names[name]);
                    break;
                case 5: {
                    Value written = which % 2 == 0 ? w->o : twin;
                    w->set(written, names[name], value, written);
                    break;
                }
                case 6: // A key defined on any object of the chain (or the spare one).
                    result
                        = w->object(target)
                              .internal_define_own_property(w->agent, key,
                                  // Now and then read-only or hidden, so that values carry descriptors.
                                  PropertyDescriptor::data(Value::integer(value), value % 7 != 0, value % 5 != 0, true))
                              .value()
                        ? "defined"
                        : "refused";
                    break;
                case 7:
                    result = w->object(target).internal_delete(w->agent, key).value() ? "deleted" : "kept";
                    break;
                case 8: { // An accessor replaces whatever was there: one of two getters, one of two
                          // setters (alone or beside a getter), or a getter alone.
                    PropertyDescriptor accessor;
                    // Functions answering 5 to 8, so that the transcript names which one ran.
                    RegularBehaviour const answers[] = {
                        [](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::integer(5); },
                        [](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::integer(6); },
                        [](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::integer(7); },
                        [](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::integer(8); },
                    };
                    auto answering = [&](int64_t n) { return w->realm.function(answers[n - 5]); };
                    if (value % 4 == 0) {
                        accessor.set = answering(5);
                    } else if (value % 4 == 1) {
                        accessor.get = answering(7);
                    } else if (value % 4 == 2) {
                        accessor.get = answering(8);
                        accessor.set = answering(6);
                    } else {
                        accessor.get = answering(8);
                    }
                    accessor.configurable = 1;
                    result = w->object(target).internal_define_own_property(w->agent, key, accessor).value()
                        ? "accessor"
                        : "refused";
                    break;
                }
                case 9: { // o's or m's prototype swapped; cycles are refused.
                    Value const prototypes[] = { m, w->p, q, Value() };
                    Value swapped = which % 2 == 0 ? w->o : m;
                    result = w->object(swapped).internal_set_prototype_of(w->agent, prototypes[name]).value()
                        ? "swapped"
                        : "refused";
                    break;
                }
                case 10:
                    if (rare) { // Rarely: extensibility goes for good.
                        result = w->object(target).internal_prevent_extensions(w->agent).value() ? "sealed" : "no";
                    } else { // New objects of o's shape, so that their storage class grows and moves.
                        for (int i = 0; i < 24; ++i) {
                            Value fresh = w->realm.new_object(w->p);
                            w->realm.define(fresh, w->key("x"), Value::integer(i));
                            w->realm.define(fresh, w->key("y"), Value::integer(i));
                        }
                    }
                    break;
                case 11:
                    w->set(m, names[name], value, w->o);
                    break;
                case 12:
                case 13: // Reads of the other receivers, warm most of the time.
                    w->get_named(kinds.receivers[receiver], kinds.as_objects[receiver], any_name);
                    w->get_named(kinds.receivers[receiver], kinds.as_objects[receiver], names[name]);
                    break;
                case 14: { // A default prototype gains a key (a data value or an accessor), loses
                           // one, or rarely gets another prototype.
                    Object prototype = w->object(kinds.prototypes[receiver]);
                    PropertyKey changed = w->key(any_name);
                    if (rare) {
                        Value const prototypes[] = { m, w->p, q, Value() };
                        result = prototype.internal_set_prototype_of(w->agent, prototypes[name]).value() ? "swapped"
                                                                                                         : "refused";
                    } else if (value % 3 == 0) {
                        result = prototype.internal_delete(w->agent, changed).value() ? "deleted" : "kept";
                    } else if (value % 3 == 1) {
                        result = prototype
                                     .internal_define_own_property(w->agent, changed,
                                         PropertyDescriptor::data(Value::integer(value), true, value % 5 != 0, true))
                                     .value()
                            ? "defined"
                            : "refused";
                    } else {
                        PropertyDescriptor accessor;
                        accessor.get = w->realm.function(
                            [](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::integer(9); });
                        accessor.configurable = 1;
                        result = prototype.internal_define_own_property(w->agent, changed, accessor).value()
                            ? "accessor"
                            : "refused";
                    }
                    break;
                }
                default: { // A receiver (not a primitive) gets an own key, and with it a backing
                           // object, or rarely another prototype.
                    Object changed = w->object(kinds.receivers[receiver % 6]);
                    if (rare) {
                        Value const prototypes[] = { m, q, kinds.prototypes[5], Value() };
                        result = changed.internal_set_prototype_of(w->agent, prototypes[name]).value() ? "swapped"
                                                                                                       : "refused";
                    } else {
                        result = changed
                                     .internal_define_own_property(w->agent, w->key(any_name),
                                         PropertyDescriptor::data(Value::integer(value), true, true, true))
                                     .value()
                            ? "defined"
                            : "refused";
                    }
                    break;
                }
                }
                if (!result.empty()) {
                    w->note(result);
                }
            }
            ASSERT_EQ(cached.log, uncached.log) << "step " << step;
            ASSERT_EQ(inlined.log, uncached.log) << "step " << step;
        }
    }
}

// The places a warm own read and a warm prototype hit remember stay true while the storage
// of their class grows and moves, while the holder's values move to a larger class or shift
// down after a deletion, and while their values are written.
TEST(CachedPropertyAccess, remembered_places_follow_moving_storage_and_holder_values)
{
    World w(true);
    Heap& heap = w.agent.heap;
    auto const& keys = heap.lookup_cache_keys;
    EXPECT_EQ(w.get(w.o, "x"), "1");
    EXPECT_EQ(w.get(w.o, "x"), "1");
    EXPECT_EQ(w.get(w.o, "z"), "3");
    EXPECT_EQ(w.get(w.o, "z"), "3");
    // Both reads are answered by the memos from now on.
    uint32_t const shape = heap.objects[OrdinaryObjectIndex::from_u32(w.o.index())].shape_word;
    EXPECT_EQ(keys.records[w.cache("x") - 1].own_place.shape_word, shape);
    EXPECT_EQ(keys.holders[w.cache("z") - 1].holder_place.shape_word, shape);

    // Objects of o's shape: the flat storage of their class reallocates many times over.
    uint64_t const epoch = heap.element_arrays.place_epoch();
    std::vector<Value> others;
    for (int i = 0; i < 3000; ++i) {
        Value other = w.realm.new_object(w.p);
        w.realm.define(other, w.key("x"), Value::integer(100 + i % 50));
        w.realm.define(other, w.key("y"), Value::integer(2));
        others.push_back(other);
    }
    EXPECT_NE(heap.element_arrays.place_epoch(), epoch);
    EXPECT_EQ(w.get(w.o, "x"), "1");
    EXPECT_EQ(w.get(others.back(), "x"), "149");
    EXPECT_EQ(w.get(others.front(), "x"), "100");
    EXPECT_EQ(w.set(w.o, "x", 9, w.o), "done");
    EXPECT_EQ(w.get(w.o, "x"), "9");
    EXPECT_EQ(w.get(others.back(), "z"), "3");
    // Writes through the memo land in the object written, after the moves too.
    EXPECT_EQ(w.set(others.back(), "x", 7, others.back()), "done");
    EXPECT_EQ(w.set(others.front(), "x", 8, others.front()), "done");
    EXPECT_EQ(keys.records[w.cache("x") - 1].own_place.shape_word, shape);
    EXPECT_EQ(w.get(others.back(), "x"), "7");
    EXPECT_EQ(w.get(others.front(), "x"), "8");
    EXPECT_EQ(w.get(others[1], "x"), "101");
    EXPECT_EQ(w.get(w.o, "x"), "9");

    // The holder's value written, then its values moved by growth to larger classes.
    EXPECT_EQ(w.set(w.p, "z", 30, w.p), "done");
    EXPECT_EQ(w.get(w.o, "z"), "30");
    for (int i = 0; i < 40; ++i) {
        w.realm.define(w.p, w.key("k" + std::to_string(i)), Value::integer(i));
        ASSERT_EQ(w.get(w.o, "z"), "30") << i;
    }
    EXPECT_EQ(w.set(w.p, "z", 31, w.p), "done");
    EXPECT_EQ(w.get(others[7], "z"), "31");

    // A holder whose "z" shifts down a slot when a key before it is deleted.
    Value q = w.realm.new_object();
    Value r = w.realm.new_object(q);
    w.realm.define(q, w.key("before"), Value::integer(7));
    w.realm.define(q, w.key("z"), Value::integer(4));
    w.realm.define(q, w.key("after"), Value::integer(8));
    EXPECT_EQ(w.get(r, "z"), "4");
    EXPECT_EQ(w.get(r, "z"), "4");
    ASSERT_TRUE(w.object(q).internal_delete(w.agent, w.key("before")).value());
    EXPECT_EQ(w.get(r, "z"), "4");
    ASSERT_TRUE(w.object(q).internal_delete(w.agent, w.key("z")).value());
    EXPECT_EQ(w.get(r, "z"), "unset");
    // A data property turned accessor on the holder: the remembered place is not read.
    w.realm.define(q, w.key("z"), Value::integer(5));
    EXPECT_EQ(w.get(r, "z"), "5");
    EXPECT_EQ(w.get(r, "z"), "5");
    PropertyDescriptor accessor;
    accessor.get = w.realm.function([](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::integer(6); });
    accessor.configurable = 1;
    w.redefine(q, "z", accessor);
    EXPECT_EQ(w.get(r, "z"), "getter 6");

    // A holder past the flat classes, whose one buffer reallocates as it grows.
    Value big = w.realm.new_object();
    Value reader = w.realm.new_object(big);
    w.realm.define(big, w.key("z"), Value::integer(11));
    for (int i = 0; i < 70000; ++i) {
        w.realm.define(big, w.key("b" + std::to_string(i)), Value::integer(i));
        if (i >= 65530 && i % 2 == 0) {
            ASSERT_EQ(w.get(reader, "z"), "11") << i;
        }
    }
    EXPECT_EQ(w.get(reader, "z"), "11");
}

TEST(CachedPropertyAccess, a_warm_write_changes_no_shape_and_fills_no_new_entry)
{
    World w(true);
    uint32_t shape = w.agent.heap.objects[OrdinaryObjectIndex::from_u32(w.o.index())].shape_word;
    EXPECT_EQ(w.set(w.o, "x", 5, w.o), "done");
    auto const& records = w.agent.heap.lookup_cache_keys.records;
    size_t record_count = records.size();
    auto hit = PropertyLookupCache::lookup(w.agent.heap, w.cache("x"), shape);
    EXPECT_EQ(hit.code, PropertyLookupCache::Hit::Code::Own);
    EXPECT_EQ(hit.offset, 0u);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(w.set(w.o, "x", i, w.o), "done");
    }
    // The writes alone took the own-place memo, which serves reads and writes.
    EXPECT_EQ(records[w.cache("x") - 1].own_place.shape_word, shape);
    EXPECT_EQ(w.agent.heap.objects[OrdinaryObjectIndex::from_u32(w.o.index())].shape_word, shape);
    EXPECT_EQ(records.size(), record_count);
    EXPECT_EQ(w.get(w.o, "x"), "99");
}

}

}
