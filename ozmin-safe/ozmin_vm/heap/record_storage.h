#pragma once

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace ozmin::vm {

// Keeps the first `count` records of `records` (test set-up and the collector's sweep).
template<typename Record> void truncate_records(std::vector<Record>& records, size_t count)
{
    if (count < records.size()) {
        records.erase(records.begin() + std::ptrdiff_t(count), records.end());
    }
}

// Lowers the room of `records` to `capacity` (never below the length): the collector's capacity
// rule after a sweep. The records move into a buffer of exactly that room.
template<typename Record> void shrink_record_capacity(std::vector<Record>& records, size_t capacity)
{
    if (capacity >= records.capacity() || capacity < records.size()) {
        return;
    }
    std::vector<Record> kept;
    kept.reserve(capacity);
    for (Record& record : records) {
        kept.push_back(std::move(record));
    }
    records.swap(kept);
}

}
