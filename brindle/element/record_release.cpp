#include "brindle/element/record_release.h"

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
    {
        SharedStyle::Abandon styles;
        for (ElementRecord& record : records) {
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
