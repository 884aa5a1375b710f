#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/heap/gc/heap_size.h"

namespace ozmin::vm::gc {
namespace {

constexpr uint64_t mib = 0x100000;
constexpr uint64_t none = ~uint64_t(0);

// The next budget from the usage, the host's figure and the limit: the ratio, the floor, the
// share of the room and the over-limit verdict.
TEST(NextBudget, the_ratio_floor_room_and_limit_give_the_budget)
{
    struct Case {
        char const* name;
        uint64_t estimate;
        std::optional<uint64_t> host;
        uint64_t minimum;
        std::optional<uint64_t> limit;
        uint64_t usage;
        uint64_t ratio; // `none`: absent.
        uint64_t floor;
        uint64_t budget;
        bool over_limit;
    };
    Case const cases[] = {
        // Without a limit the budget is the floor: the larger of the minimum and half the
        // usage up to 4 MiB.
        { "no limit, small heap", 1 * mib, std::nullopt, 2 * mib, std::nullopt, 1 * mib, none, 2 * mib, 2 * mib,
            false },
        { "no limit, E = 0x7FFFFF", 0x7FFFFF, std::nullopt, 0, std::nullopt, 0x7FFFFF, none, 0x3FFFFF, 0x3FFFFF,
            false },
        { "no limit, E = 0x800000", 0x800000, std::nullopt, 0, std::nullopt, 0x800000, none, 0x400000, 0x400000,
            false },
        { "no limit, large heap", 512 * mib, std::nullopt, 0, std::nullopt, 512 * mib, none, 4 * mib, 4 * mib, false },
        { "no limit, a larger minimum stays", 512 * mib, std::nullopt, 9 * mib, std::nullopt, 512 * mib, none, 9 * mib,
            9 * mib, false },
        // Without a host figure, a quarter of the room, at least 256 KiB, at most the floor.
        { "no host, room / 4", 8 * mib, std::nullopt, 2 * mib, 12 * mib, 8 * mib, none, 4 * mib, 1 * mib, false },
        { "no host, room / 4 above the floor", 8 * mib, std::nullopt, 2 * mib, 64 * mib, 8 * mib, none, 4 * mib,
            4 * mib, false },
        { "no host, E = L", 8 * mib, std::nullopt, 2 * mib, 8 * mib, 8 * mib, none, 4 * mib, 0x40000, false },
        { "no host, E = L + 1", 8 * mib + 1, std::nullopt, 2 * mib, 8 * mib, 8 * mib + 1, none, 4 * mib, 0x40000,
            true },
        // The host's figure is the usage; the ratio scales the share of the room.
        { "ratio 256 (host below the estimate)", 8 * mib, 4 * mib, 2 * mib, 12 * mib, 4 * mib, 256, 2 * mib, 2 * mib,
            false },
        { "ratio 512, E = L", 4 * mib, 8 * mib, 2 * mib, 8 * mib, 8 * mib, 512, 4 * mib, 0x20000, false },
        { "ratio 512, E = L + 1", 4 * mib, 8 * mib + 1, 2 * mib, 8 * mib, 8 * mib + 1, 512, 4 * mib, 0x20000, true },
        { "ratio 512, room", 4 * mib, 8 * mib, 2 * mib, 12 * mib, 8 * mib, 512, 4 * mib, 1 * mib, false },
        { "ratio 4096 (host 100 times the estimate)", 1 * mib, 100 * mib, 2 * mib, 100 * mib, 100 * mib, 4096, 4 * mib,
            0x4000, false },
        { "ratio 256 at E = L", 8 * mib, 8 * mib, 2 * mib, 8 * mib, 8 * mib, 256, 4 * mib, 0x40000, false },
        // A huge host figure saturates before the division.
        { "huge host figure", 1 * mib, uint64_t(1) << 60, 0, std::nullopt, uint64_t(1) << 60, 4096, 4 * mib, 4 * mib,
            false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Budget budget = next_budget({ c.estimate, c.host, c.minimum, c.limit });
        EXPECT_EQ(budget.usage, c.usage);
        EXPECT_EQ(budget.ratio.value_or(none), c.ratio);
        EXPECT_EQ(budget.minimum_budget, c.floor);
        EXPECT_EQ(budget.allocation_budget, c.budget);
        EXPECT_EQ(budget.over_limit, c.over_limit);
    }
}

// The estimate counts every record and what records own: more records, a longer text and a
// larger buffer each raise it by at least their own size.
TEST(HeapSizeEstimate, grows_with_records_and_owned_storage)
{
    Heap heap(Heap::InitialContents::Empty);
    uint64_t empty = heap_size_estimate(heap);
    heap.objects.push(ObjectRecord {});
    uint64_t one_object = heap_size_estimate(heap);
    EXPECT_GE(one_object, empty);
    heap.string_from_str(std::string(1000, 'x'));
    uint64_t with_text = heap_size_estimate(heap);
    EXPECT_GE(with_text, one_object + 1000 + charges::heap_string);
    ArrayBufferHeapData buffer;
    buffer.block = zeroed_data_block_for_testing(4096);
    buffer.byte_length = 4096;
    heap.array_buffers.push(std::move(buffer));
    EXPECT_GE(heap_size_estimate(heap), with_text + 4096);
}

// A declarative record counts its real size (one binding inline), then the bindings past the
// inline one and its name index.
TEST(HeapSizeEstimate, declarative_records_count_their_size_and_their_bindings)
{
    Heap heap(Heap::InitialContents::Empty);
    uint64_t empty = heap_size_estimate(heap);
    DeclarativeEnvironmentIndex index = heap.environments.declaratives.push(DeclarativeEnvironmentRecord {});
    uint64_t one_record = heap_size_estimate(heap);
    EXPECT_EQ(one_record - empty, 80u);
    DeclarativeEnvironmentRecord& record = heap.environments.declaratives[index];
    record.bindings.push_back(Binding {});
    EXPECT_EQ(heap_size_estimate(heap), one_record);
    for (int i = 0; i < 16; ++i) {
        record.bindings.push_back(Binding {});
    }
    uint64_t room = record.bindings.outside_capacity();
    ASSERT_GE(room, 17u);
    uint64_t with_bindings = heap_size_estimate(heap);
    EXPECT_EQ(with_bindings - one_record, room * sizeof(Binding));
    record.name_index = std::make_unique<BindingNameIndex>();
    record.name_index->positions.reserve(17);
    EXPECT_GE(heap_size_estimate(heap) - with_bindings,
        sizeof(BindingNameIndex) + 17 * (sizeof(uint64_t) + sizeof(uint32_t)));
}

}
}
