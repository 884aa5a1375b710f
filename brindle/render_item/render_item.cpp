#include "brindle/render_item/render_item.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "base/check.h"

namespace brindle::render_item {

namespace {

bool pair_equal(SizeConstraint const& a, SizeConstraint const& b)
{
    return a.kind == b.kind && about_equal(a.value, b.value);
}

// The images of a stretch's text items, one per element, for the arena's range insert: the
// operations the insert uses. Random access, so that the insert takes the count by
// subtraction.
template<ImageWrite write> struct ImageCursor {
    using iterator_category = std::random_access_iterator_tag;
    using value_type = TextItemImage<write>;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = TextItemImage<write>;

    ElementId const* element;
    std::byte const* bytes;

    TextItemImage<write> operator*() const { return { *element, bytes }; }
    ImageCursor& operator++()
    {
        ++element;
        return *this;
    }
    ImageCursor operator++(int)
    {
        ImageCursor const before = *this;
        ++element;
        return before;
    }
    ImageCursor& operator--()
    {
        --element;
        return *this;
    }
    ImageCursor& operator+=(difference_type steps)
    {
        element += steps;
        return *this;
    }
    difference_type operator-(ImageCursor const& other) const { return element - other.element; }
    bool operator==(ImageCursor const& other) const { return element == other.element; }
};

// Sets the `count` bytes from `first` to 1.
// OPTIMIZATION: a stretch is a few words; in two overlapping stores of a width that fits, not
// a call of `memset` (nor a loop, which compilers turn into that call).
void mark_words(std::uint8_t* first, std::size_t count)
{
    auto store = [](std::uint8_t* at, auto ones) { std::memcpy(at, &ones, sizeof ones); };
    if (count >= 16) {
        std::memset(first, 1, count);
    } else if (count >= 8) {
        store(first, std::uint64_t { 0x0101010101010101u });
        store(first + count - 8, std::uint64_t { 0x0101010101010101u });
    } else if (count >= 4) {
        store(first, std::uint32_t { 0x01010101u });
        store(first + count - 4, std::uint32_t { 0x01010101u });
    } else if (count >= 2) {
        store(first, std::uint16_t { 0x0101u });
        store(first + count - 2, std::uint16_t { 0x0101u });
    } else if (count == 1) {
        *first = 1;
    }
}

// The handles of generation 0 of the `count` slots from `slot`, written to `made`.
// OPTIMIZATION: each handle of generation 0 is one 64-bit value, the slot in its low half,
// and a stretch is mostly a paragraph's words: written two values to a vector and four at a
// time, each vector stepped by 4, where the compiler's own vectorising repacks the 32-bit
// halves for each pair.
static_assert(sizeof(RenderItemHandle) == sizeof(std::uint64_t) && std::endian::native == std::endian::little);
using SlotPair = std::uint64_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline void write_handles(RenderItemHandle* made, std::size_t count, std::uint64_t slot)
{
    SlotPair first = { slot, slot + 1 };
    SlotPair second = { slot + 2, slot + 3 };
    std::size_t j = 0;
    for (; j + 4 <= count; j += 4) {
        std::memcpy(static_cast<void*>(made + j), &first, sizeof first);
        std::memcpy(static_cast<void*>(made + j + 2), &second, sizeof second);
        first += 4;
        second += 4;
    }
    for (; j < count; ++j) {
        std::uint64_t const value = slot + j;
        std::memcpy(static_cast<void*>(made + j), &value, sizeof value);
    }
}

// The text items of `elements` written as copies of `image` (see `ItemAllocator::write_text_item`)
// into the `count` zero slots from `slots`, which stand for the array's slots from `slot` on,
// and their handles of generation 0 to `made`, eight of each a step.
template<ImageWrite write>
[[gnu::always_inline]] inline void write_in_room(RenderItem* slots, ElementId const* elements, std::size_t count,
    std::byte const* image, RenderItemHandle* made, std::uint64_t slot)
{
    SlotPair pairs[4] = { { slot, slot + 1 }, { slot + 2, slot + 3 }, { slot + 4, slot + 5 }, { slot + 6, slot + 7 } };
    std::size_t j = 0;
    for (; j + 8 <= count; j += 8) {
        for (std::size_t step = 0; step < 8; ++step) {
            ItemAllocator<RenderItem>::write_text_item(
                slots + j + step, TextItemImage<write> { elements[j + step], image });
        }
        for (std::size_t pair = 0; pair < 4; ++pair) {
            std::memcpy(static_cast<void*>(made + j + 2 * pair), &pairs[pair], sizeof pairs[pair]);
            pairs[pair] += 8;
        }
    }
    for (; j < count; ++j) {
        ItemAllocator<RenderItem>::write_text_item(slots + j, TextItemImage<write> { elements[j], image });
        std::uint64_t const value = slot + j;
        std::memcpy(static_cast<void*>(made + j), &value, sizeof value);
    }
}

// The slots that may own memory out of line, in order: those whose `word_slots` byte is
// not 1 (of the first `marked`), and every slot from `marked` to `count`.
struct OwnerSlots {
    std::uint8_t const* marks;
    std::size_t marked;
    std::size_t count;
    // The next group of eight bytes to read, or the next slot once fewer than eight are
    // left.
    std::size_t next_slot { 0 };
    // The first slot of the group read last, and a high bit for each of its bytes not yet
    // given that is not 1.
    std::size_t group { 0 };
    std::uint64_t pending { 0 };

    // Sets `index` to the next such slot; false when none is left.
    bool next(std::uint32_t& index)
    {
        // OPTIMIZATION: eight bytes at once, as nearly all of them are words.
        while (pending == 0) {
            if (next_slot + 8 <= marked) {
                std::uint64_t eight = 0;
                std::memcpy(&eight, marks + next_slot, sizeof eight);
                if (eight == 0x0101010101010101u) {
                    next_slot += 8;
                    continue;
                }
                // A byte of 1 becomes 0; the high bit is set of every byte that is not 0.
                std::uint64_t const differs = eight ^ 0x0101010101010101u;
                pending = (((differs & 0x7f7f7f7f7f7f7f7fu) + 0x7f7f7f7f7f7f7f7fu) | differs) & 0x8080808080808080u;
                group = next_slot;
                next_slot += 8;
                continue;
            }
            if (next_slot >= count) {
                return false;
            }
            std::size_t const slot = next_slot++;
            if (slot >= marked || marks[slot] != 1) {
                index = static_cast<std::uint32_t>(slot);
                return true;
            }
        }
        index = static_cast<std::uint32_t>(group + static_cast<std::size_t>(std::countr_zero(pending)) / 8);
        pending &= pending - 1;
        return true;
    }
};

}

void* allocate_cleared_items(std::size_t count)
{
    // Room to move the start to a line, and for the address to free in front of it.
    constexpr std::size_t extra = alignof(RenderItem);
    static_assert(extra >= 2 * sizeof(void*) && alignof(std::max_align_t) >= sizeof(void*));
    if (count > (SIZE_MAX - extra) / sizeof(RenderItem)) {
        throw std::bad_array_new_length();
    }
    // NOTE: `calloc` takes a large block as fresh pages of the system, which are zero, and
    // clears no byte of it itself.
    void* const block = std::calloc(1, count * sizeof(RenderItem) + extra);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    // The block is aligned to at least a pointer's alignment, so that the room starts at
    // least a pointer past it.
    auto const start = (reinterpret_cast<std::uintptr_t>(block) + extra) & ~std::uintptr_t { extra - 1 };
    auto* const room = reinterpret_cast<std::byte*>(start);
    std::memcpy(room - sizeof(void*), &block, sizeof(void*));
    return room;
}

void deallocate_items(void* room) noexcept
{
    if (room == nullptr) {
        return;
    }
    void* block = nullptr;
    std::memcpy(&block, static_cast<std::byte*>(room) - sizeof(void*), sizeof(void*));
    std::free(block);
}

bool LayoutConstraints::cache_equal(LayoutConstraints const& other) const
{
    return depth == other.depth && flags == other.flags && pair_equal(width, other.width)
        && pair_equal(content_width, other.content_width) && pair_equal(min_width, other.min_width)
        && pair_equal(max_width, other.max_width) && pair_equal(height, other.height)
        && pair_equal(min_height, other.min_height) && pair_equal(max_height, other.max_height);
}

RenderItemHandle RenderItemArena::set_up_owners(RenderItemHandle handle, std::uint8_t kind)
{
    RenderItem& record = items[handle.index];
    if (kind == kind_inline_context) {
        record.inline_content.emplace_in(inline_contents);
    }
    if (kind == kind_text) {
        record.text_run.emplace();
    }
    if (kind == kind_flex) {
        record.edit_owners().flex_lines.emplace();
    }
    return handle;
}

namespace {

// Whether an item of `kind` owns something from its making (`RenderItemArena::set_up_owners`).
[[gnu::always_inline]] inline bool kind_has_owners(std::uint8_t kind)
{
    return kind == kind_inline_context || kind == kind_text || kind == kind_flex;
}

}

inline void RenderItemArena::set_up_new_item(std::uint32_t index, std::uint8_t kind)
{
    RenderItem& record = items[index];
    record.children.use_arena(lists);
    if (kind_has_owners(kind)) [[unlikely]] {
        set_up_owners({ index, record.generation }, kind);
    }
}

RenderItemHandle RenderItemArena::new_item(
    std::uint8_t kind, ElementId element, Edges const& margins, Edges const& paddings, Edges const& borders)
{
    // OPTIMIZATION: a page build frees no slot, and makes an item per element into room it
    // reserved: both other roads are calls out of line, and so is the set-up of the kinds
    // that own something, each the call the road ends with, so that the road of a new item
    // in room saves no register and keeps no frame. A freed slot's item is assigned through
    // a temporary, whose alignment and spilled edges cost every call when it is made here.
    if (!free_items.empty()) [[unlikely]] {
        return new_item_in_freed_slot(kind, element, margins, paddings, borders);
    }
    if (items.size() == items.capacity()) [[unlikely]] {
        return new_item_growing(kind, element, margins, paddings, borders);
    }
    BASE_CHECK(items.size() < UINT32_MAX);
    auto const index = static_cast<std::uint32_t>(items.size());
    // OPTIMIZATION: made in place, written once, from the edges where they are: with room,
    // no item moves. The push is told it has room, so that its growing road, which spills
    // the edges, is left out.
    if (items.size() == items.capacity()) {
        __builtin_unreachable();
    }
    RenderItem& record = items.emplace_back(kind, element, margins, paddings, borders);
    record.children.use_arena(lists);
    if (kind_has_owners(kind)) [[unlikely]] {
        return set_up_owners({ index, 0 }, kind);
    }
    return { index, 0 };
}

RenderItemHandle RenderItemArena::new_item_growing(
    std::uint8_t kind, ElementId element, Edges const& margins, Edges const& paddings, Edges const& borders)
{
    BASE_CHECK(items.size() < UINT32_MAX);
    auto const index = static_cast<std::uint32_t>(items.size());
    // Copies: the edges may be another item's, which the growing array moves.
    items.emplace_back(kind, element, Edges(margins), Edges(paddings), Edges(borders));
    set_up_new_item(index, kind);
    return { index, 0 };
}

RenderItemHandle RenderItemArena::new_item_in_freed_slot(
    std::uint8_t kind, ElementId element, Edges const& margins, Edges const& paddings, Edges const& borders)
{
    std::uint32_t const index = free_items.back();
    free_items.pop_back();
    std::uint32_t const generation = items[index].generation;
    give_back_cache(items[index]);
    items[index] = RenderItem(kind, element, margins, paddings, borders);
    items[index].generation = generation;
    // A fresh slot's byte is already 0 (past the end); a freed one may be a word's.
    if (index < word_slots.size()) {
        word_slots[index] = 0;
    }
    set_up_new_item(index, kind);
    return { index, generation };
}

std::size_t RenderItemArena::reuse_freed_slots(
    std::span<ElementId const> elements, TextItemShape const& shape, RenderItemHandle* made)
{
    std::size_t k = 0;
    for (; k < elements.size() && !free_items.empty(); ++k) {
        std::uint32_t const index = free_items.back();
        free_items.pop_back();
        std::uint32_t const generation = items[index].generation;
        give_back_cache(items[index]);
        items[index] = RenderItem(TextItemSeed { elements[k], &shape });
        items[index].generation = generation;
        made[k] = { index, generation };
    }
    return k;
}

// NOTE: flattened, so that the range insert below, whose branch for a place before the end
// never runs here, is inlined whole: called, it took the stretch's edges out of registers.
[[gnu::flatten]] void RenderItemArena::make_text_items(std::span<ElementId const> elements, Edges const& margins,
    Edges const& paddings, Edges const& borders, RenderItemHandle parent, RenderItemHandle* made,
    std::uint8_t const no_layout_cache)
{
    // Copies: the edges may be another item's, which a growing arena moves.
    TextItemShape const shape { margins, paddings, borders, parent, no_layout_cache };
    // OPTIMIZATION: a page makes an item per word, most of them in runs under one style;
    // the kind's branches, the checks of a handle just made and the edges' look-up are
    // left out of each. Freed slots, which a page build has none of, are filled out of
    // line: their items are assigned through a temporary, whose alignment and spilled
    // edges cost every call.
    std::size_t const k = free_items.empty() ? 0 : reuse_freed_slots(elements, shape, made);
    // OPTIMIZATION: making frees no slot, so that once the freed slots are used up every
    // item takes a new one: those are added at once, each made in place (as a copy of one:
    // see `RenderItem(TextItemImage)`), and the array grows as `resize` would grow it (both
    // take the larger of the size and the count added).
    std::size_t const fresh = elements.size() - k;
    if (fresh == 0) {
        return;
    }
    BASE_CHECK(items.size() + fresh <= UINT32_MAX);
    auto index = static_cast<std::uint32_t>(items.size());
    // One item left (one when the array is full, or after freed slots): made by one push,
    // without the range inserts' set-up. A push grows the array as `resize` does.
    bool handles_written = false;
    if (fresh == 1) {
        items.emplace_back(TextItemSeed { elements[k], &shape });
    } else {
        // The stretch's item, made once in a buffer of the stack and never destroyed (it owns
        // nothing), whose bytes each item copies; a buffer that only this loop reads, so that
        // its bytes stay in registers.
        alignas(RenderItem) std::byte image[sizeof(RenderItem)];
        ::new (static_cast<void*>(image)) RenderItem(TextItemSeed { 0, &shape });
        ElementId const* const first = elements.data() + k;
        ElementId const* const last = elements.data() + elements.size();
        auto insert = [&]<ImageWrite write>() {
            items.insert(items.end(), ImageCursor<write> { first, image }, ImageCursor<write> { last, image });
        };
        // OPTIMIZATION: into a cleared room (not one the insert grows into), over the slots'
        // zero bytes; the edges of most words are all 0 too.
        std::uint64_t edge_bytes = 0;
        for (std::size_t offset = ItemAllocator<RenderItem>::item_edges_start;
             offset < ItemAllocator<RenderItem>::item_edges_end; offset += sizeof edge_bytes) {
            std::uint64_t eight = 0;
            std::memcpy(&eight, image + offset, sizeof eight);
            edge_bytes |= eight;
        }
        if (items.size() + fresh > items.capacity() || !ItemAllocator<RenderItem>::clears(items.capacity())) {
            insert.template operator()<ImageWrite::Whole>();
        } else {
            // OPTIMIZATION: the slots of the room are written here, with the handles, eight
            // at a time, then made the array's by an insert that writes nothing: the
            // insert's loop writes one item a step, and a second loop the handles.
            RenderItem* const slots = std::to_address(items.end());
            if (edge_bytes == 0) {
                write_in_room<ImageWrite::OverZeroWithoutEdges>(slots, first, fresh, image, made + k, index);
            } else {
                write_in_room<ImageWrite::OverZero>(slots, first, fresh, image, made + k, index);
            }
            insert.template operator()<ImageWrite::Written>();
            handles_written = true;
        }
    }
    // Words hold nothing out of line: their slots need no destruction (`word_slots`). The
    // bytes cover `slot_room`.
    if (word_slots.size() < items.size()) {
        word_slots.resize(std::max(items.size(), slot_room()), 0);
    }
    if (fresh == 1) {
        word_slots[index] = 1;
        made[k] = { index, 0 };
        return;
    }
    mark_words(word_slots.data() + index, fresh);
    if (handles_written) {
        return;
    }
    write_handles(made + k, fresh, index);
}

RenderItemArena::~RenderItemArena()
{
#ifndef NDEBUG
    // Debug builds only: this is the walk of every slot that the release spares.
    BASE_CHECK(owners_noted_for_testing());
#endif
    RenderItem* const slots = items.data();
    // OPTIMIZATION: the slots that may own something are far apart and cold: the line of
    // each that holds every owning member is asked for a few slots before its turn, so
    // that the misses of several slots overlap instead of following each other. (Asking
    // too for the blocks those members point at saved little more, for more instructions.)
    OwnerSlots owners { word_slots.data(), std::min(items.size(), word_slots.size()), items.size() };
    constexpr std::size_t ahead = 16;
    static_assert((ahead & (ahead - 1)) == 0);
    std::array<RenderItem*, ahead> queued {};
    std::size_t filled = 0;
    for (std::uint32_t index = 0; filled < ahead && owners.next(index); ++filled) {
        queued[filled] = &slots[index];
        __builtin_prefetch(&queued[filled]->children);
    }
    for (std::size_t head = 0; filled > 0; head = (head + 1) % ahead) {
        // Half way through the queue the slot's line is in: the header of its children's
        // block, which the drop reads next, is asked for too.
        if (filled > ahead / 2) {
            if (RenderItem const* const halfway = queued[(head + ahead / 2) % ahead]; halfway->children.data()) {
                __builtin_prefetch(halfway->children.data());
            }
        }
        ItemAllocator<RenderItem>::drop_item_in_line(*queued[head]);
        if (std::uint32_t index = 0; owners.next(index)) {
            queued[head] = &slots[index];
            __builtin_prefetch(&queued[head]->children);
        } else {
            --filled;
        }
    }
    // Every slot is dead now; the array goes without reading them (see `items`).
    if (slots != nullptr) {
        ItemAllocator<RenderItem> allocator = items.get_allocator();
        allocator.deallocate(slots, items.capacity());
    }
}

void RenderItemArena::reset()
{
    std::destroy_at(this);
    std::construct_at(this);
}

std::vector<std::uint32_t> RenderItemArena::owner_slots_for_testing() const
{
    OwnerSlots owners { word_slots.data(), std::min(items.size(), word_slots.size()), items.size() };
    std::vector<std::uint32_t> slots;
    for (std::uint32_t index = 0; owners.next(index);) {
        slots.push_back(index);
    }
    return slots;
}

bool RenderItemArena::owners_noted_for_testing() const
{
    for (std::size_t i = 0; i < items.size() && i < word_slots.size(); ++i) {
        if (word_slots[i] == 1 && !items[i].holds_nothing_out_of_line()) {
            return false;
        }
    }
    return true;
}

void RenderItemArena::take_cache(RenderItem& record)
{
    static_assert(std::is_trivially_destructible_v<LayoutCacheState>);
    LayoutCacheState* state = nullptr;
    if (!free_caches.empty()) {
        state = free_caches.back();
        free_caches.pop_back();
        *state = LayoutCacheState {};
    } else {
        if (cache_block_used == cache_block_size) {
            // Blocks of 16 states at first, doubling up to 1024: a small document keeps a
            // small pool.
            cache_block_size = cache_blocks.empty() ? 16 : std::min<std::size_t>(cache_block_size * 2, 1024);
            // `new std::byte[]` gives room aligned for every fundamental type, as a state
            // needs.
            static_assert(alignof(LayoutCacheState) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
            cache_blocks.push_back(
                std::make_unique_for_overwrite<std::byte[]>(cache_block_size * sizeof(LayoutCacheState)));
            cache_block_used = 0;
        }
        std::byte* const room = cache_blocks.back().get() + cache_block_used * sizeof(LayoutCacheState);
        ++cache_block_used;
        state = ::new (static_cast<void*>(room)) LayoutCacheState {};
    }
    // The children extent is kept in the cache: a new one holds none.
    record.cache.reset(state);
}

void RenderItemArena::give_back_cache(RenderItem& record)
{
    if (record.cache) {
        free_caches.push_back(record.cache.release());
    }
}

void RenderItemArena::add_reference(RenderItemHandle handle)
{
    RenderItem& record = item(handle);
    if (record.ref_count != UINT32_MAX) {
        ++record.ref_count;
    }
}

void RenderItemArena::free_slot(
    std::uint32_t index, std::vector<RenderItemHandle>& stack, std::vector<ElementId>& released)
{
    RenderItem& record = items[index];
    record.live = 0;
    record.generation += 1;
    stack.insert(stack.end(), record.children.begin(), record.children.end());
    // The scroll state stays, as the layout cache does: a new item starts from a fresh record.
    RareOwners* const owners = record.rare ? &*record.rare : nullptr;
    if (owners && owners->positioned_list) {
        stack.insert(stack.end(), owners->positioned_list->begin(), owners->positioned_list->end());
        owners->positioned_list.reset();
    }
    if (record.text_run && record.text_run->has_pieces()) {
        std::vector<RenderItemHandle> const& pieces = record.text_run->pieces();
        stack.insert(stack.end(), pieces.begin(), pieces.end());
    }
    if (owners && owners->flex_lines) {
        for (FlexLine const& line : *owners->flex_lines) {
            for (FlexItem const& flex_item : line.items) {
                stack.push_back(flex_item.item);
            }
        }
        owners->flex_lines.reset();
    }
    if (record.inline_content) {
        // Split runs name pieces of this item's own text children; they hold no references.
        record.inline_content.reset();
    }
    if (owners && owners->table && owners->table->grid) {
        TableGrid const& grid = *owners->table->grid;
        for (auto const& row : grid.cells) {
            for (TableCell const& cell : row) {
                if (cell.has_item) {
                    stack.push_back(cell.item);
                }
            }
        }
        for (TableRow const& row : grid.rows) {
            if (row.item) {
                stack.push_back(*row.item);
            }
        }
        stack.insert(stack.end(), grid.captions.begin(), grid.captions.end());
    }
    if (owners) {
        owners->table.reset();
    }
    record.children.clear();
    record.clear_fragments();
    record.text_run.reset();
    free_items.push_back(index);
    released.push_back(record.element);
}

void RenderItemArena::release_item(RenderItemHandle handle, std::vector<ElementId>& released_elements)
{
    // Drops one reference; true when that was the last one.
    auto drop = [this](RenderItemHandle h) {
        if (!is_live(h)) {
            return false;
        }
        RenderItem& record = items[h.index];
        std::uint32_t const before = record.ref_count;
        if (record.ref_count > 0) {
            --record.ref_count;
        }
        return before < 2;
    };
    // OPTIMIZATION: most releases drop one of several references and free nothing; they
    // need no stack.
    if (!drop(handle)) {
        return;
    }
    std::vector<RenderItemHandle> stack;
    free_slot(handle.index, stack, released_elements);
    while (!stack.empty()) {
        RenderItemHandle const next = stack.back();
        stack.pop_back();
        if (drop(next)) {
            free_slot(next.index, stack, released_elements);
        }
    }
}

void RenderItemArena::free_if_unreferenced(RenderItemHandle handle, std::vector<ElementId>& released_elements)
{
    if (is_live(handle) && items[handle.index].ref_count == 0) {
        release_item(handle, released_elements);
    }
}

std::optional<RenderItemHandle> RenderItemArena::parent_item(RenderItemHandle handle) const
{
    RenderItem const& record = item(handle);
    if (record.parent && is_live(*record.parent)) {
        return record.parent;
    }
    return std::nullopt;
}

bool RenderItemArena::has_no_live_parent(RenderItemHandle handle) const { return !parent_item(handle); }

void RenderItemArena::append_child(RenderItemHandle parent, RenderItemHandle child)
{
    add_reference(child);
    item(parent).children.push_back(child);
    item(child).parent = parent;
}

std::vector<RenderItemHandle> RenderItemArena::drain_children(
    RenderItemHandle parent, std::size_t start, std::size_t end)
{
    auto& children = item(parent).children;
    BASE_CHECK(start <= end && end <= children.size());
    std::vector<RenderItemHandle> taken(
        children.begin() + static_cast<std::ptrdiff_t>(start), children.begin() + static_cast<std::ptrdiff_t>(end));
    children.erase(
        children.begin() + static_cast<std::ptrdiff_t>(start), children.begin() + static_cast<std::ptrdiff_t>(end));
    return taken;
}

void RenderItemArena::replace_child(
    RenderItemHandle parent, std::size_t position, RenderItemHandle child, std::vector<ElementId>& released_elements)
{
    auto& children = item(parent).children;
    BASE_CHECK(position < children.size());
    RenderItemHandle const old = children[position];
    if (old == child) {
        return;
    }
    add_reference(child);
    item(parent).children[position] = child;
    release_item(old, released_elements);
}

void RenderItemArena::set_children(
    RenderItemHandle handle, std::vector<RenderItemHandle> const& children, std::vector<ElementId>& released_elements)
{
    for (RenderItemHandle child : children) {
        add_reference(child);
    }
    ChildList& list = item(handle).children;
    ChildList old = list.take();
    list = children;
    for (RenderItemHandle child : old) {
        release_item(child, released_elements);
    }
}

bool rect_intersects(BoxRect const& rect, std::optional<BoxRect> const& clip, bool strict)
{
    if (!clip) {
        return true;
    }
    float const differences[4] = {
        clip->x + clip->width - rect.x,
        rect.x + rect.width - clip->x,
        rect.y + rect.height - clip->y,
        clip->y + clip->height - rect.y,
    };
    for (float difference : differences) {
        if (std::isnan(difference)) {
            return false;
        }
        if (strict ? !(difference >= tolerance) : !(difference > -tolerance)) {
            return false;
        }
    }
    return true;
}
}
