#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/check.h"

#if defined(__SANITIZE_ADDRESS__)
#define BRINDLE_LIST_ARENA_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRINDLE_LIST_ARENA_POISONING 1
#endif
#endif
#if defined(BRINDLE_LIST_ARENA_POISONING)
#include <sanitizer/asan_interface.h>
#define BRINDLE_LIST_ARENA_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define BRINDLE_LIST_ARENA_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define BRINDLE_LIST_ARENA_POISON(address, size) ((void)(address), (void)(size))
#define BRINDLE_LIST_ARENA_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace brindle::element {

class ListArena;

// What sits in front of the values of a `CompactList` block: the arena the block came from
// (null for a block of the heap), the count and the room. 16 bytes, so that the values after
// it keep their alignment.
struct ListHeader {
    ListArena* arena;
    std::uint32_t size;
    std::uint32_t capacity;
};
static_assert(sizeof(ListHeader) == 16);

// The blocks of the lists of one owner (a document's element records, or its render
// items), in size classes cut from chunks that all go at once with the arena. A block given
// back is taken again first by the next block of its class, so that an owner whose lists
// are remade over and over (a patched document, scripts) does not grow. Belongs to one
// thread; not movable, as every block names it.
// OPTIMIZATION: a document has a list block per element; taking one costs a few
// instructions in place of a `malloc`, and dropping the document frees chunks, not lists
// (render items leave their blocks to the arena: see `CompactList::abandon_arena_block`).
class ListArena {
public:
    ListArena() = default;
    ListArena(ListArena const&) = delete;
    ListArena& operator=(ListArena const&) = delete;

    // The largest block of the classes that step by 16 bytes (see `class_of`).
    static constexpr std::size_t last_fine_bytes = 512;

    // The header of the arena's empty lists: no room, no values. A list that holds it takes
    // its first block from this arena.
    ListHeader* empty_header() { return &m_empty; }

    // A block of the class of `bytes` (a header and its values): at least `bytes` bytes,
    // aligned to 16; its header is not set. `bytes` is at least a header's.
    ListHeader* allocate(std::size_t bytes)
    {
        std::size_t const size_class = class_of(bytes);
        return take_of_class(size_class, class_bytes(size_class));
    }
    // A block of the least class of `bytes`, which are at most `last_fine_bytes`, as
    // `allocate` gives it, or null when it would be cut from a new chunk (`allocate` cuts
    // it); `granted` is set to the class's bytes.
    // OPTIMIZATION: for a list's first block taken in line (`CompactList::reserve`): the
    // class is found once, in the steps of 16 bytes, and the caller makes no call but the
    // general road's, which its registers need not live across.
    [[gnu::always_inline]] ListHeader* allocate_fine_held(std::size_t bytes, std::size_t& granted)
    {
        BASE_CHECK(bytes <= last_fine_bytes);
        std::size_t const size_class = fine_class_of(bytes);
        granted = fine_class_bytes(size_class);
        return take_held_of_class(size_class, granted);
    }
    // Takes back a block of `allocate` of the class of `bytes`; its values are dead.
    void give_back(ListHeader* block, std::size_t bytes)
    {
        std::size_t const size_class = class_of(bytes);
        *reinterpret_cast<void**>(block) = m_free[size_class];
        m_free[size_class] = block;
        BRINDLE_LIST_ARENA_POISON(block, class_bytes(size_class));
    }
    // The bytes a block of the class of `bytes` has.
    static std::size_t granted_bytes(std::size_t bytes) { return class_bytes(class_of(bytes)); }
    // The bytes taken from the heap so far, for tests.
    std::size_t reserved_bytes() const { return m_reserved; }

private:
    // A block of `size_class`, which has `granted` bytes: the last given back, else the next
    // of the open chunk, else one of a new chunk.
    [[gnu::always_inline]] ListHeader* take_of_class(std::size_t size_class, std::size_t granted)
    {
        if (ListHeader* const held = take_held_of_class(size_class, granted)) [[likely]] {
            return held;
        }
        return cut(size_class);
    }
    // `take_of_class` but null in place of a block of a new chunk.
    [[gnu::always_inline]] ListHeader* take_held_of_class(std::size_t size_class, std::size_t granted)
    {
        void* const free = m_free[size_class];
        if (free != nullptr) {
            BRINDLE_LIST_ARENA_UNPOISON(free, granted);
            m_free[size_class] = *static_cast<void**>(free);
            return static_cast<ListHeader*>(free);
        }
        if (granted <= static_cast<std::size_t>(m_end - m_next)) {
            auto* const block = reinterpret_cast<ListHeader*>(m_next);
            // An arena with no chunk has no room (both ends null), and `granted` is never 0:
            // told, so that the caller's test for null is left out on this road.
            if (block == nullptr) {
                __builtin_unreachable();
            }
            m_next += granted;
            BRINDLE_LIST_ARENA_UNPOISON(block, granted);
            return block;
        }
        return nullptr;
    }
    // Classes step by 16 bytes up to `last_fine_bytes`, as the heap's do (most lists are
    // short), then by an eighth of the power of two below them up to `last_medium_bytes`,
    // and double above.
    // OPTIMIZATION: a line's items (36 bytes each) take from 500 bytes to a few KiB: in
    // classes that double, half of many blocks went unread, and the lines a relayout walks
    // were spread over twice the pages.
    static constexpr std::size_t smallest_bytes = 32;
    static constexpr std::size_t fine_classes = last_fine_bytes / 16 - 1;
    static constexpr std::size_t last_medium_bytes = 16384;
    static constexpr std::size_t steps_per_doubling = 8;
    // From 512 to 16384 bytes: five doublings.
    static constexpr std::size_t medium_classes = 5 * steps_per_doubling;
    // The first chunk is small, for the many small documents (widgets); chunks double to
    // the last size. A block larger than a quarter of it is a chunk of its own.
    static constexpr std::size_t first_chunk_bytes = 4096;
    static constexpr std::size_t last_chunk_bytes = 65536;

    // The class of at most `last_fine_bytes`, and the bytes of such a class.
    static std::size_t fine_class_of(std::size_t bytes) { return bytes <= smallest_bytes ? 0 : (bytes + 15) / 16 - 2; }
    static std::size_t fine_class_bytes(std::size_t size_class) { return (size_class + 2) * 16; }
    static std::size_t class_of(std::size_t bytes)
    {
        if (bytes <= last_fine_bytes) {
            return fine_class_of(bytes);
        }
        auto const width = static_cast<std::size_t>(std::bit_width(bytes - 1));
        if (bytes <= last_medium_bytes) {
            // The power of two below `bytes` (512 to 8192), in steps of its eighth.
            std::size_t const below = std::size_t { 1 } << (width - 1);
            std::size_t const step = below / steps_per_doubling;
            return fine_classes + (width - 10) * steps_per_doubling + (bytes - 1 - below) / step;
        }
        return fine_classes + medium_classes + width - 15;
    }
    static std::size_t class_bytes(std::size_t size_class)
    {
        if (size_class < fine_classes) {
            return fine_class_bytes(size_class);
        }
        std::size_t const medium = size_class - fine_classes;
        if (medium < medium_classes) {
            std::size_t const below = last_fine_bytes << (medium / steps_per_doubling);
            return below + (medium % steps_per_doubling + 1) * (below / steps_per_doubling);
        }
        return std::size_t { 1 } << (medium - medium_classes + 15);
    }
    // A block of a new chunk, or of its own when it is large.
    ListHeader* cut(std::size_t size_class);

    ListHeader m_empty { this, 0, 0 };
    // Up to blocks of 2^63 bytes.
    std::array<void*, fine_classes + medium_classes + 49> m_free {};
    std::vector<std::unique_ptr<std::max_align_t[]>> m_chunks;
    std::byte* m_next { nullptr };
    std::byte* m_end { nullptr };
    std::size_t m_chunk_bytes { 0 };
    std::size_t m_reserved { 0 };
};

}
