#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/check.h"

#if defined(__SANITIZE_ADDRESS__)
#define BRINDLE_CSS_ARENA_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRINDLE_CSS_ARENA_POISONING 1
#endif
#endif
#if defined(BRINDLE_CSS_ARENA_POISONING)
#include <sanitizer/asan_interface.h>
#define BRINDLE_CSS_ARENA_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define BRINDLE_CSS_ARENA_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define BRINDLE_CSS_ARENA_POISON(address, size) ((void)(address), (void)(size))
#define BRINDLE_CSS_ARENA_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace brindle::css {

// Memory for the token lists (and selector and rule records) of one parse: small blocks are cut from large chunks and
// the chunks go back in one step when the last list that uses them is destroyed. Lists
// keep the arena alive through their allocators (a reference count), so a list may
// outlive the parse that built it.
// OPTIMIZATION: a style sheet builds thousands of small lists (declaration values,
// function arguments, preludes) that all die together with the sheet.
class TokenArena {
public:
    // Blocks larger than this come from the heap, so that one huge list does not pin a
    // chunk of its own size.
    static constexpr std::size_t max_block = 4096;

    // A fresh arena with one reference (the caller's) that takes blocks back for reuse
    // until `close`.
    static TokenArena* create() { return new TokenArena(false); }
    // `create`, for an arena whose lists all stay on one thread at a time (and pass to
    // another only with what owns them, as a document does): its count changes without
    // locked instructions. Its lists must never be destroyed, copied from with their
    // allocator or moved on two threads at once, also after `close`.
    // OPTIMIZATION: a document gives every element's declared style a list of its arena;
    // the locked add and subtract of each were ~1 % of a page's build.
    static TokenArena* create_confined() { return new TokenArena(true); }

    // NOTE: relaxed on purpose: the caller already holds a reference, so the arena cannot
    // go away meanwhile and nothing needs ordering against the increment (the
    // `std::shared_ptr` argument). Only the release that may free the arena orders.
    // A confined arena loads and stores: its count is changed on one thread only.
    void retain()
    {
        if (m_confined) {
            m_references.store(m_references.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return;
        }
        m_references.fetch_add(1, std::memory_order_relaxed);
    }
    void release()
    {
        if (m_confined) {
            auto references = m_references.load(std::memory_order_relaxed);
            if (references == 1) {
                delete this;
                return;
            }
            m_references.store(references - 1, std::memory_order_relaxed);
            return;
        }
        if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }
    // The references held now.
    std::int64_t references() const { return m_references.load(std::memory_order_relaxed); }
    bool confined() const { return m_confined; }

    // Blocks are cut from this many regions, each with its own end to cut from: region 0
    // straight from the chunks, the others from slabs that region 0 gives them.
    // OPTIMIZATION: a list being filled grows in place while it is the last block cut from
    // its region; lists filled at the same time (a value and the arguments of a function
    // in it) take different regions, so that none of them stops the other growing.
    static constexpr std::size_t regions = 4;

    // `bytes` is at most `max_block`; the block is aligned to 16 bytes. `region` is below
    // `regions`.
    void* allocate(std::size_t bytes, std::size_t region = 0)
    {
        auto size_class = class_of(bytes);
        auto rounded = (size_class + 1) * granule;
        if (auto* block = m_free[size_class]) {
            BRINDLE_CSS_ARENA_UNPOISON(block, rounded);
            m_free[size_class] = block->next;
            return block;
        }
        return allocate_at_end(bytes, region);
    }
    // `allocate`, always cutting the block at the end of `region` (never reusing one given
    // back), so that it can grow and shrink in place.
    void* allocate_at_end(std::size_t bytes, std::size_t region)
    {
        if (auto* block = try_cut_at_end(bytes, region)) {
            return block;
        }
        refill(region);
        return try_cut_at_end(bytes, region);
    }
    // `allocate_at_end` where `region` holds the room; null, with nothing changed, where it
    // does not.
    void* try_cut_at_end(std::size_t bytes, std::size_t region)
    {
        auto rounded = this->rounded(bytes);
        auto& cut = m_regions[region];
        if (static_cast<std::size_t>(cut.end - cut.next) < rounded) {
            return nullptr;
        }
        auto* block = cut.next;
        cut.next += rounded;
        BRINDLE_CSS_ARENA_UNPOISON(block, rounded);
        return block;
    }
    // Takes a block back for reuse while the arena is open (the parse that owns it is
    // running, on its thread); after that, blocks wait for the arena's end. `region` is
    // the one the block was cut from.
    void deallocate(void* block, std::size_t bytes, std::size_t region = 0)
    {
        auto size_class = class_of(bytes);
        auto rounded = (size_class + 1) * granule;
        if (!m_open) {
            BRINDLE_CSS_ARENA_POISON(block, rounded);
            return;
        }
        // OPTIMIZATION: the last block cut from its region (a list read, used and dropped
        // at once, as a declared value is once packed) goes back to the region's end, so
        // the next list is cut where it lay.
        auto& cut = m_regions[region];
        if (static_cast<char*>(block) + rounded == cut.next && static_cast<char*>(block) >= cut.start) {
            cut.next = static_cast<char*>(block);
            BRINDLE_CSS_ARENA_POISON(block, rounded);
            return;
        }
        auto* free_block = static_cast<FreeBlock*>(block);
        free_block->next = m_free[size_class];
        m_free[size_class] = free_block;
        // Under ASan a block is unreadable from its release to its reuse.
        BRINDLE_CSS_ARENA_POISON(block, rounded);
    }
    // Grows the block at `block` from `bytes` to `new_bytes` (at most `max_block`) where it
    // lies, when it is the last block cut from the current chunk and the chunk has room;
    // false, with nothing changed, otherwise. Only on the thread of the open arena.
    // OPTIMIZATION: the list being filled is most often the last one cut, so it grows
    // without moving its tokens.
    bool try_extend(void* block, std::size_t bytes, std::size_t new_bytes, std::size_t region = 0)
    {
        auto* start = static_cast<char*>(block);
        auto* end = start + rounded(bytes);
        auto* new_end = start + rounded(new_bytes);
        auto& cut = m_regions[region];
        if (!m_open || end != cut.next || new_end > cut.end) {
            return false;
        }
        BRINDLE_CSS_ARENA_UNPOISON(end, static_cast<std::size_t>(new_end - end));
        cut.next = new_end;
        return true;
    }
    // Gives the end of the block at `block` beyond `new_bytes` back, when it is the last
    // block cut; false, with nothing changed, otherwise. Only on the thread of the open arena.
    bool try_shrink(void* block, std::size_t bytes, std::size_t new_bytes, std::size_t region = 0)
    {
        auto* start = static_cast<char*>(block);
        auto* end = start + rounded(bytes);
        auto* new_end = start + rounded(new_bytes);
        auto& cut = m_regions[region];
        if (!m_open || end != cut.next || new_end >= end) {
            return false;
        }
        BRINDLE_CSS_ARENA_POISON(new_end, static_cast<std::size_t>(end - new_end));
        cut.next = new_end;
        return true;
    }

    // A record that lives as long as the arena (a selector node, a rule): `bytes` rounded up
    // to 8, aligned to 8, cut from a region of its own and never given back. Records larger
    // than `max_block` come from the heap and are freed with the arena. Only on the thread of
    // the parse that cuts them.
    // OPTIMIZATION: a sheet's records die together, so they carry no reference count and are
    // cut without a size class; most are a few dozen bytes.
    void* allocate_record(std::size_t bytes)
    {
        auto size = (bytes + record_granule - 1) & ~(record_granule - 1);
        auto& cut = m_records;
        if (size > static_cast<std::size_t>(cut.end - cut.next)) {
            return allocate_record_slowly(size);
        }
        auto* block = cut.next;
        cut.next += size;
        BRINDLE_CSS_ARENA_UNPOISON(block, size);
        return block;
    }
    // A record of `count` objects of `T`, left uninitialised.
    template<typename T> T* allocate_records(std::size_t count)
    {
        static_assert(alignof(T) <= record_granule);
        BASE_CHECK(count <= static_cast<std::size_t>(-1) / sizeof(T));
        return static_cast<T*>(allocate_record(count * sizeof(T)));
    }

    // Ends reuse: from now on lists may be destroyed on any thread (those of a confined
    // arena still on one at a time). Lists of one arena that grow after that must still
    // grow on one thread at a time.
    void close() { m_open = false; }

    // The chunks of ended arenas are kept for later ones, up to 8 MiB in all.
    static std::size_t cached_chunks();
    // Frees the kept chunks.
    static void release_cached_chunks();

private:
    static constexpr std::size_t granule = 16;
    static constexpr std::size_t record_granule = 8;
    static constexpr std::size_t chunk_size = 64 * 1024;

    // What the regions other than 0 take from it at a time.
    static constexpr std::size_t slab_size = 4 * max_block;

    struct FreeBlock {
        FreeBlock* next;
    };
    // Where a region cuts its next block, and the end of what it holds.
    struct Region {
        // The start of the chunk or slab the region cuts from now.
        char* start { nullptr };
        char* next { nullptr };
        char* end { nullptr };
    };

    explicit TokenArena(bool confined)
        : m_confined(confined)
    {
    }
    ~TokenArena();

    static std::size_t class_of(std::size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / granule; }
    static std::size_t rounded(std::size_t bytes) { return (class_of(bytes) + 1) * granule; }
    // Gives `region` room for a block of `max_block` bytes: a new chunk for region 0, a new
    // slab for the others.
    void refill(std::size_t region);
    void new_chunk();
    void* allocate_record_slowly(std::size_t size);

    std::atomic<std::int64_t> m_references { 1 };
    bool m_open { true };
    bool const m_confined;
    std::array<Region, regions> m_regions {};
    std::array<FreeBlock*, max_block / granule> m_free {};
    std::vector<std::unique_ptr<std::byte[]>> m_chunks;
    // Where records are cut (from slabs of region 0), and those too large for a slab.
    Region m_records {};
    std::vector<std::unique_ptr<std::byte[]>> m_large_records;
};

// Set by `TokenArenaScope` only.
extern constinit thread_local TokenArena* thread_token_arena;
extern constinit thread_local TokenArena* thread_kept_arena;

// The arena that token lists and lists made with `TokenAllocator::current()` draw from on
// this thread: the parse's scratch lists; null outside a `TokenArenaScope`.
inline TokenArena* current_token_arena() { return thread_token_arena; }
// The arena of the parse's records that stay (`TokenAllocator::kept()`, `PackedTokens`):
// apart from the scratch lists, so that what a parsed sheet keeps does not hold the
// memory of everything its parse read. Null outside a `TokenArenaScope`.
inline TokenArena* current_kept_arena() { return thread_kept_arena; }

// One counted reference to an arena, or none; copies share the arena. What keeps the
// records of a parse alive for whoever holds what was parsed.
class TokenArenaReference {
public:
    TokenArenaReference() noexcept = default;
    explicit TokenArenaReference(TokenArena* arena) noexcept
        : m_arena(arena)
    {
        if (m_arena) {
            m_arena->retain();
        }
    }
    // A reference to the thread's kept arena, or, outside a parse, to a fresh arena of its own.
    static TokenArenaReference kept_or_fresh()
    {
        if (auto* kept = current_kept_arena()) {
            return TokenArenaReference(kept);
        }
        TokenArenaReference fresh;
        fresh.m_arena = TokenArena::create();
        return fresh;
    }
    TokenArenaReference(TokenArenaReference const& other) noexcept
        : TokenArenaReference(other.m_arena)
    {
    }
    TokenArenaReference(TokenArenaReference&& other) noexcept
        : m_arena(other.m_arena)
    {
        other.m_arena = nullptr;
    }
    TokenArenaReference& operator=(TokenArenaReference other) noexcept
    {
        std::swap(m_arena, other.m_arena);
        return *this;
    }
    ~TokenArenaReference()
    {
        if (m_arena) {
            m_arena->release();
        }
    }

    TokenArena* get() const { return m_arena; }
    TokenArena& operator*() const { return *m_arena; }
    TokenArena* operator->() const { return m_arena; }

private:
    TokenArena* m_arena { nullptr };
};

// Opens a fresh scratch arena and a fresh kept arena as the thread's current ones for its
// lifetime, and closes them at the end (lists built meanwhile keep them alive). Scopes
// nest.
class TokenArenaScope {
public:
    TokenArenaScope();
    ~TokenArenaScope();
    TokenArenaScope(TokenArenaScope const&) = delete;
    TokenArenaScope& operator=(TokenArenaScope const&) = delete;

private:
    TokenArena* m_arena;
    TokenArena* m_kept;
    TokenArena* m_outer;
    TokenArena* m_outer_kept;
};

// The allocator of token lists: a default one uses the heap; one made with an arena
// draws small blocks from it and keeps it alive. Copies of a list go to the heap, moves
// take the allocator along, so a list's storage always returns to where it came from.
template<typename T> class TokenAllocator {
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using propagate_on_container_copy_assignment = std::false_type;
    using is_always_equal = std::false_type;

    TokenAllocator() noexcept = default;
    explicit TokenAllocator(TokenArena* arena) noexcept
        : m_arena(arena)
    {
        if (m_arena) {
            m_arena->retain();
        }
    }
    // An allocator of the thread's current scratch arena (the heap outside a parse).
    static TokenAllocator current() noexcept { return TokenAllocator(current_token_arena()); }
    // An allocator of the thread's current kept arena (the heap outside a parse): for
    // records that outlive the parse.
    static TokenAllocator kept() noexcept { return TokenAllocator(current_kept_arena()); }

    TokenAllocator(TokenAllocator const& other) noexcept
        : TokenAllocator(other.m_arena)
    {
    }
    // NOTE: a move hands the reference over and leaves the source on the heap. Containers
    // move an allocator only together with the storage it owns, so the source then owns
    // nothing it would have to give back.
    // OPTIMIZATION: token lists move often; no reference count changes on the way.
    TokenAllocator(TokenAllocator&& other) noexcept
        : m_arena(other.m_arena)
    {
        other.m_arena = nullptr;
    }
    template<typename U>
    TokenAllocator(TokenAllocator<U> const& other) noexcept // Implicit on purpose: rebinding.
        : TokenAllocator(other.arena())
    {
    }
    TokenAllocator& operator=(TokenAllocator const& other) noexcept
    {
        if (other.m_arena) {
            other.m_arena->retain();
        }
        if (m_arena) {
            m_arena->release();
        }
        m_arena = other.m_arena;
        return *this;
    }
    TokenAllocator& operator=(TokenAllocator&& other) noexcept
    {
        if (this != &other) {
            if (m_arena) {
                m_arena->release();
            }
            m_arena = other.m_arena;
            other.m_arena = nullptr;
        }
        return *this;
    }
    ~TokenAllocator()
    {
        if (m_arena) {
            m_arena->release();
        }
    }

    T* allocate(std::size_t n)
    {
        // Containers never ask for more than `max_size`, which is at most this.
        BASE_CHECK(n <= max_count());
        auto bytes = n * sizeof(T);
        if (m_arena && bytes <= TokenArena::max_block) {
            return static_cast<T*>(m_arena->allocate(bytes));
        }
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* pointer, std::size_t n) noexcept
    {
        auto bytes = n * sizeof(T);
        if (m_arena && bytes <= TokenArena::max_block) {
            m_arena->deallocate(pointer, bytes);
            return;
        }
        ::operator delete(pointer);
    }

    TokenAllocator select_on_container_copy_construction() const { return TokenAllocator(); }

    TokenArena* arena() const { return m_arena; }

    template<typename U> friend bool operator==(TokenAllocator const& a, TokenAllocator<U> const& b)
    {
        return a.arena() == b.arena();
    }

private:
    static constexpr std::size_t max_count() { return static_cast<std::size_t>(-1) / sizeof(T); }

    TokenArena* m_arena { nullptr };
};

}
