/*
 * Keeps released data blocks for reuse by a request of exactly the same size. Small blocks sit in
 * lists by size under a shared byte budget, with the last list found remembered, and a single
 * large block has its own slot. The cache also judges when an early collection is worthwhile, from
 * how many blocks were kept since the previous one.
 */
#include "ozmin-safe/ozmin_vm/heap/data_block_cache.h"

#include <algorithm>
#include <utility>

namespace ozmin::vm {

DataBlock DataBlockCache::take(uint64_t size)
{
    if (size < smallest_kept) {
        return nullptr;
    }
    if (size > largest_small) {
        if (m_large == nullptr || m_large_size != size) {
            return nullptr;
        }
        m_large_size = 0;
        return std::move(m_large);
    }
    Blocks* const blocks = small_blocks(size);
    if (blocks == nullptr) {
        return nullptr;
    }
    // The last block kept is the one most likely still in the processor's caches.
    DataBlock block = std::move(blocks->back());
    blocks->pop_back();
    if (blocks->empty()) {
        // The remembered pointer may refer to this list, so it is dropped before the list is
        // erased. No empty list stays in the map.
        forget_last();
        m_small.erase(size);
    }
    m_small_bytes -= size;
    return block;
}

DataBlockCache::Blocks* DataBlockCache::find_small_blocks(uint64_t size)
{
    auto blocks = m_small.find(size);
    if (blocks == m_small.end()) {
        return nullptr;
    }
    m_last_blocks = &blocks->second;
    m_last_size = size;
    return m_last_blocks;
}

void DataBlockCache::offer(DataBlock block, uint64_t size)
{
    if (block == nullptr || size < smallest_kept || size > largest_kept) {
        return;
    }
    if (size > largest_small) {
        // Replaces and frees any large block already held.
        m_large = std::move(block);
        m_large_size = size;
        m_kept_since_collection += 1;
        return;
    }
    // The subtraction can't wrap, since this check keeps m_small_bytes within the budget. A
    // refused block is freed with the parameter.
    if (size > small_budget - m_small_bytes) {
        return;
    }
    Blocks* blocks = small_blocks(size);
    if (blocks == nullptr) {
        forget_last();
        blocks = &m_small[size];
        m_last_blocks = blocks;
        m_last_size = size;
    }
    blocks->push_back(std::move(block));
    m_small_bytes += size;
    m_kept_since_collection += 1;
}

bool DataBlockCache::wants_early_collection(uint64_t size, uint64_t external_bytes) const
{
    return size >= smallest_kept && size <= largest_kept && external_bytes >= (m_early_floor << m_early_shift)
        && !holds(size);
}

void DataBlockCache::note_collection(uint64_t marked)
{
    // Three doublings take the smallest floor to the usual one of 64 MiB.
    constexpr uint8_t largest_shift = 3;
    // Any block kept since the last collection resets the threshold; an early request that brought
    // none doubles it, up to eight times the floor.
    if (m_kept_since_collection > 0) {
        m_early_shift = 0;
    } else if (m_early_asked && m_early_shift < largest_shift) {
        m_early_shift += 1;
    }
    m_kept_since_collection = 0;
    m_early_asked = false;
    uint64_t const per_record = 256;
    // Allows 256 bytes per marked record, so 1,000 records count as 256,000, then applies the
    // lower and upper bounds. Comparing by division first avoids overflow in the product.
    m_early_floor = marked > largest_kept / per_record ? largest_kept : std::max(small_budget, marked * per_record);
}

bool DataBlockCache::holds(uint64_t size) const
{
    if (size > largest_small) {
        return m_large != nullptr && m_large_size == size;
    }
    return (m_last_blocks != nullptr && m_last_size == size) || m_small.contains(size);
}

void DataBlockCache::clear()
{
    forget_last();
    m_small.clear();
    m_small_bytes = 0;
    m_large.reset();
    m_large_size = 0;
}

void DataBlockCache::trim_to(uint64_t bytes)
{
    if (this->bytes() > bytes) {
        m_large.reset();
        m_large_size = 0;
    }
    // The large block has already gone if the total was too high; small ones now go one at a time.
    // While m_small_bytes is above zero the map has a non-empty list, so begin() and pop_back()
    // are valid.
    while (m_small_bytes > bytes) {
        auto blocks = m_small.begin();
        m_small_bytes -= blocks->first;
        blocks->second.pop_back();
        if (blocks->second.empty()) {
            forget_last();
            m_small.erase(blocks);
        }
    }
}

}
