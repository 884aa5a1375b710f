/*
 * Exercises prototype changes and preventExtensions by calling the internal methods directly on
 * heap values, with no script source involved. The fixture owns an agent and a realm and builds
 * objects, functions and proxies from them; the callable proxy traps run one native function that
 * returns a global answer, so a test sets that answer before it calls into the proxy. Besides the
 * answers, the tests look at what a change leaves behind: the shape an object ends on, the
 * root-shape cache and the lookup-cache entries. The root-shape test uses a bare agent instead,
 * because it has to predict how records are renumbered by a collection.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/prototype_and_extensibility.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/proxy.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

// The trap's next answer. It is a global because the trap is a plain function with no captured
// state. Nothing here roots it, so a heap value stored in it is good only until a collection runs.
Value g_answer;

// Ignores the target, so it never changes it: a case can tell what the trap claims apart from what
// the target really is.
JsResult<Value> answer_trap(Agent&, Value, ArgumentsList) { return g_answer; }

// Values are held as plain locals rather than roots, so a test on this fixture must not run a
// collection between making a value and using it.
class PrototypeAndExtensibility : public ::testing::Test {
protected:
    // Clears an answer that an earlier test in the same process may have left, which could name a
    // record of an agent that is gone.
    PrototypeAndExtensibility() { g_answer = Value::undefined(); }

    PropertyKey key(std::string_view text) { return property_key_from_str(agent.heap, text); }
    // Dereferences without a check, so the value must be an object.
    Object object(Value value) { return *Object::try_from(value); }
    // Looks in the table of ordinary objects, so it is right only for a value whose index counts
    // in that table. A date or a proxy has its own table, and its number would pick an unrelated
    // record here.
    uint32_t shape_of(Value value)
    {
        return agent.heap.objects[OrdinaryObjectIndex::from_u32(value.index())].shape_word;
    }
    // Takes the plain answer with value(), so it suits changes that give true or false. Where a
    // trap may throw, the tests pass the result to outcome instead.
    bool set_prototype(Value value, Value prototype)
    {
        return object(value).internal_set_prototype_of(agent, prototype).value();
    }
    // An object without a prototype gives the empty value and not Value::null(), so callers test
    // is_empty().
    Value prototype_of(Value value) { return object(value).internal_get_prototype_of(agent).value(); }
    // An empty trap leaves the property off the handler altogether, while Value::null() or a
    // number is defined as given. A test can therefore tell a missing trap from a null one and
    // from one that cannot be called.
    Value proxy(Value target, std::string_view name = {}, Value trap = Value())
    {
        Value handler = realm.new_object();
        if (!trap.is_empty()) {
            realm.define(handler, name, trap);
        }
        return agent.heap.create_proxy(target, handler);
    }
    Value trap() { return realm.function(answer_trap); }
    // Folds an exception and a boolean answer into one string, so that a table row can hold either
    // in the same column.
    template<typename T> std::string outcome(JsResult<T> const& result)
    {
        if (result.is_error()) {
            return testing::thrown_message(agent, result.error());
        }
        return result.value() ? "true" : "false";
    }
    Value function()
    {
        return realm.function([](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::undefined(); });
    }

    // Must be declared before the realm, which is built from it. Members are destroyed in reverse
    // order, so the agent also outlives the realm.
    Agent agent;
    testing::TestRealm realm { agent };
};

// The rows share objects and run in order. At first c leads to b and b to a, so giving a the
// prototype c would close a loop and is refused. The proxy row comes last because it is the one
// that really changes an object, and the checks after the loop look for that change.
TEST_F(PrototypeAndExtensibility, ordinary_set_prototype_of_follows_the_standard_answers)
{
    Value a = realm.new_object();
    Value b = realm.new_object(a);
    Value c = realm.new_object(b);
    Value frozen = realm.new_object();
    ASSERT_TRUE(object(frozen).internal_prevent_extensions(agent).value());
    // The chain runs from this object to a proxy whose target is a. The cycle walk ends at the
    // proxy, since its prototype is for a trap to answer, so the change is accepted although a
    // lies behind it.
    Value behind_proxy = realm.new_object(proxy(a));
    struct Case {
        char const* name;
        Value object;
        Value prototype;
        bool answer;
    };
    Case const cases[] = {
        { "the current prototype of a non-extensible object", frozen, realm.object_prototype(), true },
        { "another prototype of a non-extensible object", frozen, a, false },
        { "null for a non-extensible object", frozen, Value(), false },
        { "a prototype whose chain reaches the object", a, c, false },
        { "the object itself", a, a, false },
        { "a chain that reaches the object only beyond a proxy", a, behind_proxy, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set_prototype(c.object, c.prototype), c.answer);
    }
    EXPECT_EQ(prototype_of(a), behind_proxy);
    EXPECT_EQ(prototype_of(frozen), realm.object_prototype());
    EXPECT_TRUE(set_prototype(b, Value()));
    EXPECT_TRUE(prototype_of(b).is_empty());
    EXPECT_TRUE(set_prototype(b, Value()));
    // The null value is the null prototype, as the empty value is.
    EXPECT_TRUE(set_prototype(c, Value::null()));
    EXPECT_TRUE(prototype_of(c).is_empty());
    EXPECT_TRUE(set_prototype(c, Value::null()));
    EXPECT_FALSE(set_prototype(frozen, Value::null()));
}

// Two objects that got the same keys in the same order share a shape. Moving each of them under
// the same prototype must bring them together again, instead of leaving one shape per object.
TEST_F(PrototypeAndExtensibility, a_shared_shape_moves_under_the_new_root_and_keeps_its_keys)
{
    Value first = realm.new_object();
    Value second = realm.new_object();
    for (Value made : { first, second }) {
        realm.define(made, key("x"), Value::integer(1));
        realm.define(made, key("y"), Value::integer(2));
    }
    Value prototype = realm.new_object();
    ASSERT_TRUE(set_prototype(first, prototype));
    ASSERT_TRUE(set_prototype(second, prototype));
    EXPECT_EQ(shape_of(first), shape_of(second));
    EXPECT_NE(shape_of(first), shape_of(realm.new_object()));
    // The old and the new shape place y at the same position, so the stored values stay where they
    // are and y still reads 2.
    EXPECT_EQ(object(first).try_get(agent, key("y"), 0).payload, Value::integer(2));
    // The new prototype went private, so that keys added to it later reach the caches.
    EXPECT_TRUE(shape_is_private(agent.heap, shape_of(prototype)));
    // An object that is given a prototype for the first time in the same way ends on that shape.
    Value third = realm.new_object(prototype);
    // The keys go in as x and then y, the order in which first got them, so the transitions below
    // the new root lead to the same shape.
    realm.define(third, key("x"), Value::integer(1));
    realm.define(third, key("y"), Value::integer(2));
    EXPECT_EQ(shape_of(third), shape_of(first));
}

// The one-entry root-shape cache answers only for the prototype and the collection it was
// filled for: records that move in a collection, or take a moved record's number, find their own
// root, and prototype changes read the same roots as creation.
TEST(RootShapeCache, answers_only_within_one_collection)
{
    // A bare agent: every record it holds is one the collector knows.
    Agent agent;
    Heap& heap = agent.heap;
    auto create = [&](Value prototype) {
        return Value::heap(ValueTag::Object, ordinary_object_create_empty(heap, prototype).value());
    };
    auto shape_of = [&](Value value) { return heap.objects[OrdinaryObjectIndex::from_u32(value.index())].shape_word; };
    (void)create(Value()); // Dropped: the prototype moves down onto its number.
    // Say the dropped object has number n. The prototype is then n + 1 and first is n + 2. After
    // the collection the prototype is n and the kept first is n + 1, the very number the cache was
    // filled for.
    RootedValue prototype = agent.scoped_roots.push_value(create(Value()));
    Value p = agent.scoped_roots.get_value(prototype);
    Value first = create(p); // Creates the root: the cache stays empty.
    EXPECT_NE(heap.shapes.root_shape_cache.prototype, p.index());
    Value second = create(p); // A map hit fills it.
    EXPECT_EQ(heap.shapes.root_shape_cache.prototype, p.index());
    EXPECT_EQ(shape_of(first), shape_of(second));
    uint32_t const old_number = p.index();
    // Rooted for two reasons: its shape is the root to compare with later, and its record is the
    // one that takes over the prototype's old number.
    RootedValue kept = agent.scoped_roots.push_value(first);
    agent.gc();
    // Read again through the root, because the value from before the collection now names another
    // record. The shape number below is read afresh for the same reason.
    p = agent.scoped_roots.get_value(prototype);
    ASSERT_LT(p.index(), old_number);
    uint32_t const root = shape_of(agent.scoped_roots.get_value(kept));
    EXPECT_EQ(heap.shapes.shape(root).prototype, p);
    // Asked first, before anything refills the cache: the kept object moved onto the prototype's old number: it is a
    // prototype of its own.
    Value newcomer = agent.scoped_roots.get_value(kept);
    ASSERT_EQ(newcomer.index(), old_number);
    // A cache entry left from before the collection would match the newcomer's number and answer
    // with p's root, and own would then equal root.
    uint32_t const own = shape_of(create(newcomer));
    EXPECT_NE(own, root);
    EXPECT_EQ(heap.shapes.shape(own).prototype, newcomer);
    EXPECT_EQ(shape_of(create(p)), root);
    EXPECT_EQ(shape_of(create(p)), root); // Now from the refilled cache.
    // [[SetPrototypeOf]] finds the roots the cache holds: an object moved onto p ends on the
    // shape made for p's objects, and p's own prototype change leaves that root in place.
    Value moved = create(Value());
    ASSERT_TRUE(Object::try_from(moved)->internal_set_prototype_of(agent, p).value());
    EXPECT_EQ(shape_of(moved), root);
    // (newcomer's chain reaches p: a cycle is refused.)
    EXPECT_FALSE(Object::try_from(p)->internal_set_prototype_of(agent, newcomer).value());
    // A root is found by the prototype its objects have, not by that prototype's own chain. When p
    // gets another prototype, p's shape changes but objects made under p still start from the same
    // root.
    Value other = create(Value());
    ASSERT_TRUE(Object::try_from(p)->internal_set_prototype_of(agent, other).value());
    EXPECT_EQ(shape_of(create(p)), root);
    EXPECT_EQ(heap.shapes.shape(shape_of(p)).prototype, other);
}

// Reads of "k" through the lookup cache and without it must agree after every change of a
// prototype chain.
TEST_F(PrototypeAndExtensibility, cached_and_uncached_reads_agree_across_prototype_changes)
{
    Heap& heap = agent.heap;
    Value top = realm.new_object();
    realm.define(top, key("k"), Value::integer(1));
    Value other = realm.new_object();
    realm.define(other, key("k"), Value::integer(2));
    Value middle = realm.new_object(top);
    // The three children of middle share a shape, so one cache entry serves them all. Middle is
    // read as a receiver while it is also a prototype, and lone reaches top by another path, so a
    // repair for middle must leave its answers right.
    std::vector<Value> receivers;
    for (int i = 0; i < 3; ++i) {
        receivers.push_back(realm.new_object(middle));
    }
    receivers.push_back(middle);
    Value lone = realm.new_object(top);
    receivers.push_back(lone);
    uint32_t cache = PropertyLookupCache::get_or_create(heap, key("k"));
    // Each receiver is read twice with the cache, as the first read may fill an entry that the
    // second is answered from. Cache number 0 means no cache.
    auto check = [&](char const* step) {
        SCOPED_TRACE(step);
        for (Value receiver : receivers) {
            for (int repeat = 0; repeat < 2; ++repeat) {
                auto cached = object(receiver).try_get(agent, key("k"), cache);
                auto uncached = object(receiver).try_get(agent, key("k"), 0);
                EXPECT_EQ(cached.code, uncached.code);
                EXPECT_EQ(cached.payload, uncached.payload);
            }
        }
    };
    struct Step {
        char const* name;
        Value object;
        Value prototype;
    };
    // Each step builds on the one before. Through middle, k is 1 at first, unset under null, 2
    // under other and 1 again under top. The two changes to top leave it at 1, because top has a k
    // of its own, and the last step makes lone read through middle.
    Step const steps[] = {
        { "middle to null", middle, Value() },
        { "middle to other", middle, other },
        { "middle back to top", middle, top },
        { "top to null", top, Value() },
        { "top to other", top, other },
        { "lone to middle", lone, middle },
    };
    check("before");
    for (auto const& step : steps) {
        ASSERT_TRUE(set_prototype(step.object, step.prototype));
        check(step.name);
    }
    // A key added to a prototype and deleted from it again.
    realm.define(middle, key("k"), Value::integer(7));
    // An own k on middle hides the one on top, so all five receivers read 7 here and 1 again after
    // the delete.
    check("middle gained k");
    ASSERT_TRUE(*object(middle).try_delete(agent, key("k")));
    check("middle lost k");
}

// Follows two cache entries by shape instead of comparing reads. The chain is child, prototype,
// top; "found" is on top and "missing" is nowhere.
TEST_F(PrototypeAndExtensibility, a_prototype_losing_its_prototype_keeps_absent_entries)
{
    Heap& heap = agent.heap;
    // Absent answers are cached only for chains of private shapes: the top has no prototype.
    Value top = realm.new_object(Value());
    realm.define(top, key("found"), Value::integer(1));
    Value prototype = realm.new_object(top);
    Value child = realm.new_object(prototype);
    ASSERT_TRUE(shape_is_private(heap, shape_of(prototype)));
    uint32_t found = PropertyLookupCache::get_or_create(heap, key("found"));
    uint32_t missing = PropertyLookupCache::get_or_create(heap, key("missing"));
    (void)object(child).try_get(agent, key("found"), found);
    (void)object(child).try_get(agent, key("missing"), missing);
    using Code = PropertyLookupCache::Hit::Code;
    ASSERT_EQ(PropertyLookupCache::lookup(heap, found, shape_of(child)).code, Code::OnHolder);
    ASSERT_EQ(PropertyLookupCache::lookup(heap, missing, shape_of(child)).code, Code::Absent);
    // Top leaves the child's chain. The entry for "found" turns from OnHolder into Absent in
    // place, and "missing" stays Absent, since a chain that gets shorter cannot gain a key.
    ASSERT_TRUE(set_prototype(prototype, Value()));
    EXPECT_EQ(PropertyLookupCache::lookup(heap, found, shape_of(child)).code, Code::Absent);
    EXPECT_EQ(PropertyLookupCache::lookup(heap, missing, shape_of(child)).code, Code::Absent);
    // Joining top again can bring new keys into the chain, so an Absent entry can no longer be
    // relied on. Both become Miss, even the one for "missing", which costs a full lookup but never
    // a wrong answer.
    ASSERT_TRUE(set_prototype(prototype, top));
    EXPECT_EQ(PropertyLookupCache::lookup(heap, found, shape_of(child)).code, Code::Miss);
    EXPECT_EQ(PropertyLookupCache::lookup(heap, missing, shape_of(child)).code, Code::Miss);
}

// An object without a backing object counts as extensible, so for such a kind a true answer needs
// a backing object to be made that records the change.
TEST_F(PrototypeAndExtensibility, prevent_extensions_by_kind)
{
    Heap& heap = agent.heap;
    Value fn = function();
    Value array = array_create_or_oom(agent, std::vector<Value> { Value::integer(1) });
    Value date = Value::heap(ValueTag::Date, heap.dates.push({}).value());
    ArrayBufferHeapData data;
    data.block = zeroed_data_block_for_testing(8);
    data.byte_length = 8;
    auto buffer = heap.array_buffers.push(std::move(data));
    // Both views lie on the same 8-byte buffer and start without a backing object. This one states
    // its length, 8, so its set of elements cannot grow.
    Value fixed = Value::heap(
        ValueTag::Uint8Array, heap.typed_arrays.push(TypedArrayRecord { buffer, OrdinaryObjectIndex(), 0, 8 }).value());
    // Takes its length from the buffer and could gain elements with it, so it cannot promise to
    // stay as it is: it answers false and remains extensible.
    Value tracking = Value::heap(ValueTag::Uint8Array,
        heap.typed_arrays.push(TypedArrayRecord { buffer, OrdinaryObjectIndex(), 0, TypedArrayRecord::length_tracking })
            .value());
    struct Case {
        char const* name;
        Value object;
        bool answer;
        bool extensible_after;
    };
    Case const cases[] = {
        { "ordinary", realm.new_object(), true, false },
        { "function without backing object", fn, true, false },
        { "array", array, true, false },
        { "date", date, true, false },
        { "fixed-length typed array", fixed, true, false },
        { "length-tracking typed array", tracking, false, true },
    };
    // No row holds a proxy, so the general question and the one put to the backing object alone
    // must give the same answer.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(object(c.object).is_extensible(agent).value());
        EXPECT_EQ(object(c.object).internal_prevent_extensions(agent).value(), c.answer);
        EXPECT_EQ(object(c.object).is_extensible(agent).value(), c.extensible_after);
        EXPECT_EQ(is_extensible_by_backing(agent, object(c.object)), c.extensible_after);
    }
    // The function's backing object was made with "length" and "name"; a new key is refused.
    EXPECT_FALSE(backing_object_of(heap, object(fn)).is_none());
    EXPECT_EQ(object(fn).try_get_own_property(agent, well_known_keys::name).code, TryOwnProperty::Code::Found);
    EXPECT_EQ(object(fn).try_set(agent, key("x"), Value::integer(1), fn, 0).code, TrySetResult::Code::Refused);
}

// The trap leaves the target alone, so its true is a false claim unless the target was closed
// beforehand, and the check after the trap turns that into a TypeError. Without a trap the target
// itself is closed.
TEST_F(PrototypeAndExtensibility, proxy_prevent_extensions_checks_the_target)
{
    struct Case {
        char const* name;
        bool trap;
        Value answer;
        bool freeze_target_first;
        char const* outcome;
        bool target_extensible_after;
    };
    // The numbers 1 and 0 show that the trap's answer is converted to a boolean and need not be
    // one.
    Case const cases[] = {
        { "no trap forwards", false, Value(), false, "true", false },
        { "true while the target is extensible", true, Value::boolean(true), false,
            "proxy can't report an extensible object as non-extensible", true },
        { "true for a non-extensible target", true, Value::integer(1), true, "true", false },
        { "0 answers false without asking the target", true, Value::integer(0), false, "false", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Value target = realm.new_object();
        if (c.freeze_target_first) {
            ASSERT_TRUE(object(target).internal_prevent_extensions(agent).value());
        }
        g_answer = c.answer;
        Value p = c.trap ? proxy(target, "preventExtensions", trap()) : proxy(target);
        EXPECT_EQ(outcome(object(p).internal_prevent_extensions(agent)), c.outcome);
        EXPECT_EQ(object(target).is_extensible(agent).value(), c.target_extensible_after);
    }
    // The trap property exists but holds a number, so reading the trap throws before anything is
    // called.
    Value bad = proxy(realm.new_object(), "preventExtensions", Value::integer(3));
    EXPECT_EQ(outcome(object(bad).internal_prevent_extensions(agent)), "not a function");
}

// The targets open and closed start with the same prototype, and elsewhere is unrelated to both.
// Only closed limits what a trap may claim.
TEST_F(PrototypeAndExtensibility, proxy_prototype_traps_check_non_extensible_targets)
{
    Value prototype = realm.new_object();
    Value elsewhere = realm.new_object();
    Value open = realm.new_object(prototype);
    Value closed = realm.new_object(prototype);
    ASSERT_TRUE(object(closed).internal_prevent_extensions(agent).value());
    struct Case {
        char const* name;
        Value target;
        Value answer;
        char const* outcome;
    };
    // getPrototypeOf: the trap's answer, checked against a non-extensible target.
    Case const get_cases[] = {
        { "any object for an extensible target", open, elsewhere, "elsewhere" },
        { "null for an extensible target", open, Value::null(), "null" },
        { "a number", open, Value::integer(1), "Handler prototype must be an object or null" },
        { "the target's own for a non-extensible one", closed, prototype, "prototype" },
        { "another for a non-extensible one", closed, elsewhere,
            "handlerProto and targetProto are not the same value" },
    };
    // A trap that answers Value::null() reaches the caller as the empty value, which is why null
    // is recognised by is_empty() here.
    auto name_of = [&](Value v) -> std::string {
        if (v.is_empty()) {
            return "null";
        }
        return v == prototype ? "prototype" : v == elsewhere ? "elsewhere" : "other";
    };
    for (auto const& c : get_cases) {
        SCOPED_TRACE(c.name);
        g_answer = c.answer;
        auto result = object(proxy(c.target, "getPrototypeOf", trap())).internal_get_prototype_of(agent);
        EXPECT_EQ(
            result.is_error() ? testing::thrown_message(agent, result.error()) : name_of(result.value()), c.outcome);
    }
    // Neither proxy has a trap, so the question passes through both and open answers it.
    EXPECT_EQ(name_of(prototype_of(proxy(proxy(open)))), "prototype");
    // setPrototypeOf: a truthy answer for a non-extensible target must name its prototype.
    std::string const mismatch = "'setPrototypeOf' on proxy: trap returned truish for setting a new prototype on "
                                 "the non-extensible proxy target";
    struct SetCase {
        char const* name;
        Value target;
        Value answer;
        Value prototype;
        std::string outcome;
    };
    // A false answer is passed on without a check. The last two rows throw because closed still
    // has its old prototype while the trap claims success for another object or for null.
    SetCase const set_cases[] = {
        { "false", open, Value::boolean(false), elsewhere, "false" },
        { "true for an extensible target", open, Value::boolean(true), elsewhere, "true" },
        { "true with the current prototype", closed, Value::boolean(true), prototype, "true" },
        { "true with another prototype", closed, Value::boolean(true), elsewhere, mismatch },
        { "true with null", closed, Value::boolean(true), Value(), mismatch },
    };
    for (auto const& c : set_cases) {
        SCOPED_TRACE(c.name);
        g_answer = c.answer;
        Value p = proxy(c.target, "setPrototypeOf", trap());
        EXPECT_EQ(outcome(object(p).internal_set_prototype_of(agent, c.prototype)), c.outcome);
        EXPECT_EQ(name_of(prototype_of(c.target)), "prototype"); // The trap changed nothing.
    }
    // A null trap forwards to the target.
    Value target = realm.new_object();
    Value forwarding = proxy(target, "setPrototypeOf", Value::null());
    EXPECT_EQ(outcome(object(forwarding).internal_set_prototype_of(agent, elsewhere)), "true");
    EXPECT_EQ(name_of(prototype_of(target)), "elsewhere");
}

// Prototype chains are walked in a loop, so their length costs steps and no native stack. A proxy
// without a trap calls its target's method from within its own, so a chain of proxies does nest
// and has to be stopped by the stack limit.
TEST_F(PrototypeAndExtensibility, million_long_chains_are_walked_without_recursion)
{
    // A prototype chain of 10^6 objects: the cycle check walks it in a loop, taking steps.
    Value first = realm.new_object();
    // After the loop the chain from last ends at first and beyond it, so the cycle is met only
    // after a million links.
    Value last = first;
    for (int i = 0; i < 1000000; ++i) {
        last = realm.new_object(last);
    }
    agent.step_budget = 2048;
    EXPECT_FALSE(set_prototype(first, last));
    // Asks only that the budget ends below its start, not for an exact count.
    EXPECT_LT(agent.step_budget, 2048u);
    EXPECT_EQ(object(last).try_get(agent, key("absent"), 0).code, TryGetResult::Code::Unset);
    // A proxy chain of 10^6 proxies ends in the stack-overflow RangeError.
    Value current = realm.new_object();
    for (int i = 0; i < 1000000; ++i) {
        current = proxy(current);
    }
    // The stack use is measured from this local, so the nested calls below have about 256 KiB
    // before they are stopped.
    char base = 0;
    agent.stack_base = reinterpret_cast<uintptr_t>(&base);
    agent.stack_limit = 256 * 1024;
    auto get_result = object(current).internal_get_prototype_of(agent);
    ASSERT_TRUE(get_result.is_error());
    EXPECT_EQ(testing::thrown_message(agent, get_result.error()), "Maximum call stack size exceeded");
    // The other two forwarding methods must stop in the same way: 0 is preventExtensions and 1 is
    // setPrototypeOf with null.
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        std::string text = which == 0 ? outcome(object(current).internal_prevent_extensions(agent))
                                      : outcome(object(current).internal_set_prototype_of(agent, Value()));
        EXPECT_EQ(text, "Maximum call stack size exceeded");
    }
}

}

}
