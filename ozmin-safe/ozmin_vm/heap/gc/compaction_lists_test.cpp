/*
 * Exercises compaction on small heaps: records are created, a Marker run from chosen roots sets
 * the bits, CompactionLists is built from those bits, and compact_vector moves the records while
 * ShiftEdges rewrites their edges. That order matters, since the lists and the moves must both
 * work from the finished marks of the same heap. Errors carry an integer as their message, so a
 * record can still be recognised once its number has changed.
 */
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/heap/gc/compaction_lists.h"
#include "ozmin-safe/ozmin_vm/heap/gc/marker.h"
#include "ozmin-safe/ozmin_vm/heap/record_edges.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm::gc {
namespace {

using testing::stop_text;

// The name is stored as an inline integer, which shifting leaves alone, so it identifies the
// record wherever it moves.
Value error(Heap& heap, int64_t name)
{
    ErrorHeapData record { Value::integer(name), Value(), OrdinaryObjectIndex(), ExceptionType::Error };
    return Value::heap(ValueTag::Error, heap.errors.push(std::move(record)).value());
}

// Looks the record up by the value's current index, so a reference shifted to the wrong number
// shows up as an unexpected name. A wrong tag only records a failure; the read still goes on.
int64_t error_name(Heap& heap, Value value)
{
    EXPECT_EQ(value.tag(), ValueTag::Error);
    return heap.errors[ErrorIndex::from_u32(value.index())].message.inline_integer();
}

std::array<Compacted, gc_kind_count> compacting(std::initializer_list<GcKind> kinds)
{
    std::array<Compacted, gc_kind_count> compacted {};
    compacted.fill(Compacted::No);
    for (GcKind kind : kinds) {
        compacted[size_t(kind)] = Compacted::Yes;
    }
    return compacted;
}

// The two calls could run in either order: edges are rewritten by number from the finished lists,
// without looking at the records they name.
void sweep_proxies_and_errors(Heap& heap, Marker& marker, CompactionLists const& lists)
{
    compact_vector(heap.proxies, marker.bits(), GcKind::Proxy,
        [&](ProxyHeapData& record) { visit_edges(record, ShiftEdges { lists }); });
    compact_vector(heap.errors, marker.bits(), GcKind::Error,
        [&](ErrorHeapData& record) { visit_edges(record, ShiftEdges { lists }); });
}

// Proxies 1, 3 and 5 form a cycle through their handlers and hold errors 2, 4 and 6; proxies 2
// and 4 and errors 1, 3 and 5 are garbage. After compaction every kept reference names the
// same record under its new number.
TEST(CompactVector, moves_the_kept_records_down_and_rewrites_every_edge)
{
    Heap heap(Heap::InitialContents::Empty);
    std::vector<Value> errors;
    // The heap starts empty, so names equal the old numbers: errors[n - 1] is error n.
    for (int64_t name = 1; name <= 6; ++name) {
        errors.push_back(error(heap, name));
    }
    Value p1 = heap.create_proxy(errors[1], Value::null());
    Value p2 = heap.create_proxy(errors[0], p1);
    Value p3 = heap.create_proxy(errors[3], Value::null());
    (void)heap.create_proxy(errors[2], p3);
    Value p5 = heap.create_proxy(errors[5], p1);
    // Closes the cycle 1 to 3 to 5 to 1. These handlers are set late because proxies 3 and 5 did
    // not exist when the proxies naming them were created.
    heap.proxies[ProxyIndex::from_u32(p1.index())].handler = p3;
    heap.proxies[ProxyIndex::from_u32(p3.index())].handler = p5;
    // Error 6's cause names error 4: a kept record's edge into a kind that moves as well.
    heap.errors[ErrorIndex::from_u32(errors[5].index())].cause = errors[3];

    Marker marker(heap);
    Value root = p5;
    marker.push(root);
    marker.run();
    auto compacted = compacting({ GcKind::Proxy, GcKind::Error });
    CompactionLists lists(marker.bits(), compacted);
    // The weak lookup is used because proxy 2 is unmarked, and it reports a removed record as 0.
    EXPECT_EQ(lists[GcKind::Proxy].shift_weak_index(p2.index()), 0u);
    // This root is a local variable that compact_vector does not visit, so it is shifted by hand.
    // Proxies 1, 3 and 5 become 1, 2 and 3, which takes the root from 5 to 3.
    lists.shift_value(root);
    sweep_proxies_and_errors(heap, marker, lists);

    ASSERT_EQ(heap.proxies.size(), 3u);
    ASSERT_EQ(heap.errors.size(), 3u);
    EXPECT_EQ(root.index(), 3u);
    // Around the cycle from the root: proxy 5, 1, 3, back to 5.
    std::vector<int64_t> names;
    Value at = root;
    for (int step = 0; step < 3; ++step) {
        ProxyHeapData const& proxy = heap.proxies[ProxyIndex::from_u32(at.index())];
        names.push_back(error_name(heap, proxy.target));
        at = proxy.handler;
    }
    // Old proxy 5 holds error 6, old proxy 1 holds error 2 and old proxy 3 holds error 4.
    EXPECT_EQ(names, (std::vector<int64_t> { 6, 2, 4 }));
    EXPECT_EQ(at.index(), root.index());
    // Errors 2, 4 and 6 became 1, 2 and 3, so the record at 3 is old error 6 and its cause must
    // now read 2.
    Value cause = heap.errors[ErrorIndex::from_u32(3)].cause;
    EXPECT_EQ(error_name(heap, cause), 4);
    EXPECT_EQ(cause.index(), 2u);
}

// Proxy 2 reaches error 1 and proxy 1, which reaches error 2, so a single root marks everything.
// With no gaps, each record's position equals the next free one and nothing is swapped.
TEST(CompactVector, leaves_everything_in_place_when_all_records_survive)
{
    Heap heap(Heap::InitialContents::Empty);
    Value e1 = error(heap, 1);
    Value e2 = error(heap, 2);
    Value p1 = heap.create_proxy(e2, e1);
    Value p2 = heap.create_proxy(e1, p1);
    Marker marker(heap);
    marker.push(p2);
    marker.run();
    CompactionLists lists(marker.bits(), compacting({ GcKind::Proxy, GcKind::Error }));
    EXPECT_TRUE(lists[GcKind::Proxy].is_identity());
    EXPECT_TRUE(lists[GcKind::Error].is_identity());
    sweep_proxies_and_errors(heap, marker, lists);
    ASSERT_EQ(heap.proxies.size(), 2u);
    EXPECT_EQ(heap.proxies[ProxyIndex::from_u32(2)].handler.bits(), p1.bits());
    EXPECT_EQ(heap.proxies[ProxyIndex::from_u32(1)].target.bits(), e2.bits());
}

// Error 1 is unmarked, so a renumbering list would turn the proxy's target from 2 into 1. With
// Error left out of the compacted kinds, the edge must still read 2.
TEST(CompactVector, a_kind_not_compacted_keeps_its_numbers)
{
    Heap heap(Heap::InitialContents::Empty);
    Value e1 = error(heap, 1);
    Value e2 = error(heap, 2);
    Value proxy = heap.create_proxy(e2, Value::null());
    (void)e1;
    Marker marker(heap);
    marker.push(proxy);
    marker.run();
    CompactionLists lists(marker.bits(), compacting({ GcKind::Proxy }));
    EXPECT_TRUE(lists[GcKind::Error].is_identity());
    sweep_proxies_and_errors(heap, marker, lists);
    EXPECT_EQ(heap.proxies[ProxyIndex::from_u32(1)].target.index(), 2u);
}

TEST(CompactionLists, a_weak_key_follows_its_record_or_is_gone)
{
    Heap heap(Heap::InitialContents::Empty);
    Value e1 = error(heap, 1);
    Value e2 = error(heap, 2);
    Value e3 = error(heap, 3);
    Value s1 = Value::heap(ValueTag::Symbol, heap.symbols.push(SymbolHeapData { Value::undefined() }).value());
    Value s2 = Value::heap(ValueTag::Symbol, heap.symbols.push(SymbolHeapData { Value::undefined() }).value());
    Marker marker(heap);
    // Only error 3 and symbol 2 are marked. Each is the sole survivor of its kind, so both move to
    // number 1.
    marker.push(e3);
    marker.push(s2);
    marker.run();
    CompactionLists lists(marker.bits(), compacting({ GcKind::Error, GcKind::Symbol }));
    struct Case {
        char const* name;
        Value key;
        uint64_t expected;
    };
    Case const cases[] = {
        { "a swept error", e1, Value().bits() },
        { "a kept error that moves", e3, Value::heap(ValueTag::Error, 1).bits() },
        { "a swept symbol", s1, Value().bits() },
        { "a kept symbol that moves", s2, Value::heap(ValueTag::Symbol, 1).bits() },
        { "a function kind without records", Value::heap(ValueTag::BuiltinProxyRevokerFunction, 4),
            Value::heap(ValueTag::BuiltinProxyRevokerFunction, 0).bits() },
    };
    // Comparing the raw bits checks the tag and the index together.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lists.shift_weak_key(c.key).bits(), c.expected);
    }
    (void)e2;
    // None of these is a symbol or an object. The string has a heap tag, which shows that naming a
    // record is not enough to be a weak key.
    for (Value key : { Value::integer(1), Value::heap(ValueTag::String, 1), Value::undefined() }) {
        EXPECT_EQ(stop_text([&] { (void)lists.shift_weak_key(key); }), "internal error: entered unreachable code");
    }
}

// The second proxy is created after marking, so the bits cover one record while the vector holds
// two. The length check stops the engine before any record is visited, which is why an empty
// rewrite is enough here.
TEST(CompactVector, a_vector_that_grew_after_marking_stops_the_engine)
{
    Heap heap(Heap::InitialContents::Empty);
    Value proxy = heap.create_proxy(Value::null(), Value::null());
    Marker marker(heap);
    marker.push(proxy);
    marker.run();
    (void)heap.create_proxy(Value::null(), Value::null());
    CompactionLists lists(marker.bits(), compacting({ GcKind::Proxy }));
    EXPECT_EQ(stop_text([&] { compact_vector(heap.proxies, marker.bits(), GcKind::Proxy, [](ProxyHeapData&) {}); }),
        "assertion `left == right` failed");
}

}
}
