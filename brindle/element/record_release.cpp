#include "brindle/element/record_release.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

namespace brindle::element {

// A record left without its destructor ends its lifetime by the reuse of its room
// (C++20 [basic.life]): nothing depends on what its destructor would have done but the
// style's count, which `Abandon` keeps.
static_assert(std::is_same_v<std::vector<ElementRecord>::allocator_type, std::allocator<ElementRecord>>);

namespace {

// A prefetch by address: it faults on nothing, so the address may be of no object.
[[gnu::always_inline]] inline void ask_for(std::uintptr_t address)
{
    __builtin_prefetch(reinterpret_cast<void const*>(address));
}

template<typename T> std::uintptr_t address_of(T const* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

// Asks for the lines `start + at * 64`.
// NOTE: in line: called, a function of no effect but its prefetches is dropped by g++.
template<std::uintptr_t... at>
[[gnu::always_inline]] inline void ask_for_lines(std::uintptr_t start, std::integer_sequence<std::uintptr_t, at...>)
{
    (ask_for(start + at * 64), ...);
}

// Asks for what ending `record` reads first outside the record: every line of its fields'
// block (the arena's word in front of them) and the header of its children's block.
[[gnu::always_inline]] inline void ask_for_owned(ElementRecord const& record)
{
    if (record.fields) {
        constexpr std::uintptr_t bytes = sizeof(ElementFields) + sizeof(void*);
        std::uintptr_t const block = address_of(&*record.fields) - sizeof(void*);
        ask_for_lines(block, std::make_integer_sequence<std::uintptr_t, bytes / 64 + 1>());
        ask_for(block + bytes - 1);
    }
    if (ElementId const* const ids = record.children.data()) {
        ask_for(address_of(ids) - sizeof(ListHeader));
    }
}

// Asks for what ending `record` reads behind its fields: the count of its shared declared
// style (in front of the style) and the head of its matched rules' block. Both are read from
// the fields, which `ask_for_owned` asked for earlier; an address inside the fields (a
// style or rules of their own in place) is asked for harmlessly.
[[gnu::always_inline]] inline void ask_for_chased(ElementRecord const& record)
{
    if (record.fields) {
        ElementFields const& fields = *record.fields;
        std::uintptr_t const declared = address_of(&*fields.style);
        ask_for(declared - sizeof(std::uint64_t));
        ask_for(declared);
        ask_for(address_of(fields.matched_rules.data()) - sizeof(std::uint64_t));
    }
}

// Asks for the declarations of a shared declared style that ending `record` will end, read
// from the style's record, which `ask_for_chased` asked for earlier.
[[gnu::always_inline]] inline void ask_for_declarations(ElementRecord const& record)
{
    if (record.fields) {
        record.fields->style.ask_for_end();
    }
}

// The records whose end waits its turn: the last few found to own more than their style,
// oldest first. Each is asked for its memory when it comes in, for what that memory points
// at a third of the way through the queue, and, two thirds of the way, for the declarations
// of a shared declared style it is the last holder of, so that it is ended with all of them
// in the cache.
// Records so end out of their order, which nothing depends on: a record's end reads and
// frees only what it owns, and style counts are the same whatever their order.
// OPTIMIZATION: an element's end chases pointers out of its record, into memory as cold as
// the record (fields, children's block, declared style, matched rules), one after another:
// ended as the walk met them, a page's elements waited on each in turn. Queued, the page's
// release took 5 to 8 % less time; asking for the first line of the fields only, nothing;
// ending them by batches of the queue's size, nothing either (the last of a batch came in
// too late); the end in line in the walk, less (the walk's own road grew). Asking for a last
// holder's declarations (end_shared's wait: some 40,000 of them for a page's 1,500 shared
// styles) took the release 3 to 5 % less time again, for 3 % more instructions.
class PendingEnds {
public:
    explicit PendingEnds(ChildListArena const* lists)
        : m_lists(lists)
    {
    }
    PendingEnds(PendingEnds const&) = delete;
    PendingEnds& operator=(PendingEnds const&) = delete;
    ~PendingEnds()
    {
        while (m_count != 0) {
            end_oldest();
        }
    }
    // Queues `record`, ending the oldest record when the queue is full.
    void add(ElementRecord& record)
    {
        ask_for_owned(record);
        if (m_count == capacity) {
            end_oldest();
        }
        m_held[(m_first + m_count) % capacity] = &record;
        ++m_count;
        if (m_count > chased_at) {
            ask_for_chased(*m_held[(m_first + m_count - 1 - chased_at) % capacity]);
        }
        if (m_count > declarations_at) {
            ask_for_declarations(*m_held[(m_first + m_count - 1 - declarations_at) % capacity]);
        }
    }

private:
    static constexpr std::size_t capacity = 16;
    static_assert((capacity & (capacity - 1)) == 0);
    // How far behind the newest a record is asked for its chased memory, and for the
    // declarations its end frees: the count that says whether it is their last holder came
    // in with the chased memory (asked for at half the queue, it came in too late).
    static constexpr std::size_t chased_at = 5;
    static constexpr std::size_t declarations_at = 10;

    void end_oldest()
    {
        ElementRecord& record = *m_held[m_first];
        m_first = (m_first + 1) % capacity;
        --m_count;
        // The lists' arena goes with the records: a block of it is not given back.
        if (m_lists != nullptr && record.children.arena() == m_lists) {
            record.children.abandon_arena_block();
        }
        std::destroy_at(&record);
    }

    ChildListArena const* m_lists;
    std::array<ElementRecord*, capacity> m_held {};
    std::size_t m_first { 0 };
    std::size_t m_count { 0 };
};

}

void end_records(std::vector<ElementRecord>& records, ChildListArena const* lists)
{
    ElementRecord* const first = records.data();
    std::size_t const room = records.capacity();
    // OPTIMIZATION: the walk asks for both lines of the record this far ahead as it comes to
    // each: on its own it waited on the first line of nearly every record (a page's quarter
    // of a million are long out of the cache by its release), the hardware's reading ahead
    // not keeping up. Twelve kilobytes ahead took a quarter off the walk's time; one
    // kilobyte, or one line a record, nothing. Worked out as addresses, not by pointer
    // arithmetic, which would leave the array near its end; a prefetch faults on nothing.
    // OPTIMIZATION: the walk goes from the last record to the first: the build's last
    // passes go front to back, so the records they left in the cache are the last ones,
    // which a walk from the front would push out before it came to them.
    constexpr std::uintptr_t ahead = 96 * sizeof(ElementRecord);
    {
        SharedStyle::Abandon styles;
        PendingEnds pending(lists);
        // NOTE: reverse iterators, not std::views::reverse, which clang 14 cannot compile
        // against this standard library.
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            ElementRecord& record = *it;
            std::uintptr_t const later = address_of(&record) - ahead;
            // A record's 128 bytes may cover three lines: two a record cover them all.
            ask_for(later);
            ask_for(later + 64);
            if (owns_only_its_style(record)) [[likely]] {
                styles.let_go(record.computed_style);
            } else {
                pending.add(record);
            }
        }
    }
    // The room is what the vector took from its allocator: `capacity()` records.
    if (first != nullptr) {
        std::allocator<ElementRecord>().deallocate(first, room);
    }
}

}
