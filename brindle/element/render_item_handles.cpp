/*
 * Does the slower work of a list that keeps one handle inline and more in a heap block. Whether
 * `m_count.room` is 0 decides how `m_values` is read, so pointer and room change together. Growing
 * and assigning allocate the new block before they free the old one.
 */
#include "brindle/element/render_item_handles.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace brindle::element {

bool RenderItemHandles::operator==(RenderItemHandles const& other) const
{
    return std::equal(begin(), end(), other.begin(), other.end());
}

RenderItemHandle* RenderItemHandles::erase(RenderItemHandle const* first, RenderItemHandle const* last)
{
    RenderItemHandle* const values = data();
    auto const at = static_cast<std::size_t>(first - values);
    auto const count = static_cast<std::size_t>(last - first);
    // Erasing position 1 of four handles moves positions 2 and 3 down by one and returns position
    // 1; the room stays.
    std::copy(values + at + count, values + m_count.size, values + at);
    m_count.size -= static_cast<std::uint32_t>(count);
    return values + at;
}

void RenderItemHandles::push_another(RenderItemHandle handle)
{
    if (m_count.size == capacity()) {
        grow_to(std::size_t { m_count.size } + 1);
    }
    data()[m_count.size] = handle;
    ++m_count.size;
}

void RenderItemHandles::grow_to(std::size_t count)
{
    std::size_t const room = std::max(capacity() * 2, count);
    // A record's count of items never comes near.
    BASE_CHECK(room <= max_room);
    RenderItemHandle* const block = std::allocator<RenderItemHandle>().allocate(room);
    // Copied before anything is freed or stored: the inline handle shares its bytes with the block
    // pointer set below.
    std::memcpy(block, data(), m_count.size * sizeof(RenderItemHandle));
    free_block();
    m_values.block = block;
    m_count.room = static_cast<std::uint32_t>(room);
}

void RenderItemHandles::assign(RenderItemHandle const* values, std::size_t count)
{
    if (count > capacity()) {
        // Exactly the room asked for, as a vector's copy has: the old handles are not kept.
        BASE_CHECK(count <= max_room);
        RenderItemHandle* const block = std::allocator<RenderItemHandle>().allocate(count);
        free_block();
        m_values.block = block;
        m_count.room = static_cast<std::uint32_t>(count);
    }
    std::copy(values, values + count, data());
    m_count.size = static_cast<std::uint32_t>(count);
}

void RenderItemHandles::free_block_now()
{
    std::allocator<RenderItemHandle>().deallocate(m_values.block, m_count.room);
    // Cleared only after `deallocate`, which needs the room that was allocated.
    m_count.room = 0;
}

}
