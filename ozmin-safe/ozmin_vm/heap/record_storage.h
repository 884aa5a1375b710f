#pragma once

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/handle_epoch.h"

namespace ozmin::vm {

// Keeps the first `count` records of `records` (test set-up and the collector's sweep).
template<typename Record, typename Allocator>
void truncate_records(std::vector<Record, Allocator>& records, size_t count)
{
    if (count < records.size()) {
        records.erase(records.begin() + std::ptrdiff_t(count), records.end());
    }
}

// Lowers the room of `records` to `capacity` (never below the length): the collector's capacity
// rule after a sweep. The records move into a buffer of exactly that room.
template<typename Record, typename Allocator>
void shrink_record_capacity(std::vector<Record, Allocator>& records, size_t capacity)
{
    if (capacity >= records.capacity() || capacity < records.size()) {
        return;
    }
    std::vector<Record, Allocator> kept;
    kept.reserve(capacity);
    for (Record& record : records) {
        kept.push_back(std::move(record));
    }
    records.swap(kept);
#if defined(OZMIN_VM_CHECK_ROOTING)
    // The buffer was made for the local `kept`: the rooting check would go on taking it for a
    // local's, and check its handles, whenever a later local at that stack address pointed at it.
    HandleEpoch::native_storage_owned(records.data(), &records);
#endif
}

}
