#include "brindle/element/record_release.h"

#include <cstdint>
#include <memory>

namespace brindle::element {

// A record left without its destructor ends its lifetime by the reuse of its room
// (C++20 [basic.life]): nothing depends on what its destructor would have done but the
// style's count, which `Abandon` keeps.
static_assert(std::is_same_v<std::vector<ElementRecord>::allocator_type, std::allocator<ElementRecord>>);

void end_records(std::vector<ElementRecord>& records)
{
    ElementRecord* const first = records.data();
    std::size_t const room = records.capacity();
    // OPTIMIZATION: the walk asks for both lines of the record this far ahead as it comes to
    // each: on its own it waited on the first line of nearly every record (a page's quarter
    // of a million are long out of the cache by its release), the hardware's reading ahead
    // not keeping up. Twelve kilobytes ahead took a quarter off the walk's time; one
    // kilobyte, or one line a record, nothing. Worked out as addresses, not by pointer
    // arithmetic, which would leave the array near its end; a prefetch faults on nothing.
    constexpr std::uintptr_t ahead = 96 * sizeof(ElementRecord);
    {
        SharedStyle::Abandon styles;
        for (ElementRecord& record : records) {
            std::uintptr_t const later = reinterpret_cast<std::uintptr_t>(&record) + ahead;
            // A record's 128 bytes may cover three lines: two a record cover them all.
            __builtin_prefetch(reinterpret_cast<void const*>(later));
            __builtin_prefetch(reinterpret_cast<void const*>(later + 64));
            if (owns_only_its_style(record)) [[likely]] {
                styles.let_go(record.computed_style);
            } else {
                std::destroy_at(&record);
            }
        }
    }
    // The room is what the vector took from its allocator: `capacity()` records.
    if (first != nullptr) {
        std::allocator<ElementRecord>().deallocate(first, room);
    }
}

}
