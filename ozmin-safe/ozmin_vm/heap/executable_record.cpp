/*
 * Builds the single heap block that holds an executable's tables and, when given, its code bytes.
 * `Layout` first works out where each array goes, then one `allocate_shared` call through
 * `TrailingAllocator` makes room for the reference count, the head and the arrays together, and
 * `make_array` and `place_code` fill that trailing room. The pointers handed out share ownership
 * of the whole block, while the spans own nothing and are valid as long as one of those pointers
 * lives.
 */
#include "ozmin-safe/ozmin_vm/heap/executable_record.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace ozmin::vm {

namespace {

// Every table entry is trivially destroyed: the block frees its arrays without visiting them.
static_assert(std::is_trivially_destructible_v<Value>);
static_assert(std::is_trivially_destructible_v<BindingSiteCache>);
static_assert(std::is_trivially_destructible_v<ArrowFunctionRecord>);
static_assert(std::is_trivially_destructible_v<ClassInitializerRecord>);

// The head of the block: the shared tables and the view of the code, followed by the arrays
// and the code bytes.
struct ExecutableBlock {
    // Its spans point into the bytes behind this head, so a copy of the head elsewhere would still
    // depend on this block.
    ExecutableCode tables;
    // Stays an empty view when the block is made without code.
    CodeBytes code;
};

// The head of a block of code bytes alone, followed by the bytes.
struct CodeBlock {
    CodeBytes code;
};

// The smallest multiple of `alignment` that is not below `size`: 20 with alignment 8 gives 27 / 8
// * 8 = 24, and 24 stays 24.
constexpr size_t round_up(size_t size, size_t alignment) { return (size + alignment - 1) / alignment * alignment; }
constexpr size_t block_alignment = alignof(std::max_align_t);
// `allocate` calls the plain `operator new`, which promises no more than this alignment.
static_assert(block_alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

// Gives `allocate_shared` one allocation with `extra` bytes after its own object (the count and
// the head), and answers where those bytes start.
template<typename T> struct TrailingAllocator {
    using value_type = T;

    TrailingAllocator(size_t extra_bytes, std::byte** area_out)
        : extra(extra_bytes)
        , area(area_out)
    {
    }
    // `allocate_shared` rebinds the allocator to its own type of count and head together; the
    // conversion carries the extra size and the answer's address over to it.
    template<typename U>
    TrailingAllocator(TrailingAllocator<U> const& other) // NOLINT(google-explicit-constructor)
        : extra(other.extra)
        , area(other.area)
    {
    }

    T* allocate(size_t count)
    {
        // Rounding the head up makes the area start at the strictest fundamental alignment, so an
        // offset aligned within `Layout` is aligned in memory too.
        size_t const head = round_up(count * sizeof(T), block_alignment);
        auto* const bytes = static_cast<std::byte*>(::operator new(head + extra));
        *area = bytes + head;
        return reinterpret_cast<T*>(bytes);
    }
    // Leaves `area` alone: the copy of the allocator kept with the count outlives the local
    // variable that `area` points to.
    void deallocate(T* pointer, size_t) { ::operator delete(pointer); }
    template<typename U> bool operator==(TrailingAllocator<U> const& other) const { return extra == other.extra; }

    size_t extra;
    std::byte** area;
};

// Lays one array after another in the block's trailing bytes.
struct Layout {
    // The end of the last array placed, and after the last call the number of trailing bytes to
    // allocate.
    size_t size { 0 };
    template<typename T> size_t place(size_t count)
    {
        // With 36 bytes taken, an array of alignment 8 starts at 40; the 4 bytes between stay
        // unused.
        size = round_up(size, alignof(T));
        size_t const offset = size;
        size += count * sizeof(T);
        return offset;
    }
};

// `offset` must come from a `place` call with the same type and count, or the array would be
// misaligned or overlap its neighbour.
template<typename T> std::span<T> make_array(std::byte* area, size_t offset, size_t count)
{
    if (count == 0) {
        return {};
    }
    T* const first = reinterpret_cast<T*>(area + offset);
    // The memory from `operator new` is uninitialized: this makes the numbers 0 and gives records
    // their member defaults, such as the `unfilled` marker of a binding site.
    std::uninitialized_value_construct_n(first, count);
    return { std::launder(first), count };
}

// Copies the code and its zero padding to `at`; answers the view of them.
CodeBytes place_code(std::byte* at, ExecutableCodeBytes const& code)
{
    auto* const bytes = reinterpret_cast<uint8_t*>(at);
    // An empty span may hold a null pointer, which `memcpy` does not accept even for zero bytes.
    if (!code.bytes.empty()) {
        std::memcpy(bytes, code.bytes.data(), code.bytes.size());
    }
    if (code.zero_padding != 0) {
        std::memset(bytes + code.bytes.size(), 0, code.zero_padding);
    }
    // The size counts the padding: 5 code bytes with 8 zero bytes give a view of 13.
    return { bytes, code.bytes.size() + code.zero_padding };
}

}

std::shared_ptr<CodeBytes const> make_code_bytes(std::span<uint8_t const> code, size_t zero_padding)
{
    ExecutableCodeBytes const bytes { code, zero_padding };
    std::byte* area = nullptr;
    auto block = std::allocate_shared<CodeBlock>(TrailingAllocator<CodeBlock>(code.size() + zero_padding, &area));
    block->code = place_code(area, bytes);
    CodeBytes const* const view = &block->code;
    // Shares the block's count but points at the view inside it, so the bytes live as long as the
    // returned pointer.
    return std::shared_ptr<CodeBytes const>(std::move(block), view);
}

void allocate_executable_tables(
    ExecutableRecord& record, ExecutableTableSizes const& sizes, std::optional<ExecutableCodeBytes> code)
{
    // All offsets are settled before allocating, because the one allocation needs the total.
    // `place` aligns each start, so the order of these calls affects the gaps and not correctness.
    Layout layout;
    size_t const constants = layout.place<Value>(sizes.constants);
    size_t const wide_constants = layout.place<Value>(sizes.wide_constants);
    size_t const binding_sites = layout.place<BindingSiteCache>(sizes.binding_sites);
    size_t const arrows = layout.place<ArrowFunctionRecord>(sizes.arrows);
    size_t const classes = layout.place<ClassInitializerRecord>(sizes.classes);
    size_t const property_names = layout.place<uint32_t>(sizes.property_names);
    size_t const object_shapes = layout.place<uint32_t>(sizes.object_shapes);
    // The 0 without code is a filler that is never used as an offset.
    size_t const code_bytes = code.has_value() ? layout.place<uint8_t>(code->bytes.size() + code->zero_padding) : 0;

    std::byte* area = nullptr;
    auto block = std::allocate_shared<ExecutableBlock>(TrailingAllocator<ExecutableBlock>(layout.size, &area));
    ExecutableCode& tables = block->tables;
    tables.constants = make_array<Value>(area, constants, sizes.constants);
    tables.property_names = make_array<uint32_t>(area, property_names, sizes.property_names);
    tables.binding_sites = make_array<BindingSiteCache>(area, binding_sites, sizes.binding_sites);
    record.wide_constants = make_array<Value>(area, wide_constants, sizes.wide_constants);
    record.object_shapes = make_array<uint32_t>(area, object_shapes, sizes.object_shapes);
    record.arrows = make_array<ArrowFunctionRecord>(area, arrows, sizes.arrows);
    // The same array seen read-only: entries written later through `record.arrows` show here as
    // well.
    tables.arrows = record.arrows;
    record.classes = make_array<ClassInitializerRecord>(area, classes, sizes.classes);
    if (code.has_value()) {
        block->code = place_code(area + code_bytes, *code);
        // Copies `block` instead of moving it, since it is needed again below. Without code,
        // `record.code` keeps what it held.
        record.code = std::shared_ptr<CodeBytes const>(block, &block->code);
    }
    record.executable_code = std::shared_ptr<ExecutableCode>(std::move(block), &tables);
}

// `contents` must not view tables that `record` alone keeps alive: the allocation replaces
// `executable_code` before anything is copied.
void set_executable_tables(
    ExecutableRecord& record, ExecutableTableContents const& contents, std::optional<ExecutableCodeBytes> code)
{
    allocate_executable_tables(record,
        { .constants = contents.constants.size(),
            .wide_constants = contents.wide_constants.size(),
            .property_names = contents.property_names.size(),
            .binding_sites = contents.binding_sites.size(),
            .object_shapes = contents.object_shapes.size(),
            .arrows = contents.arrows.size(),
            .classes = contents.classes.size() },
        code);
    ExecutableCode& tables = *record.executable_code;
    // Each destination was just made with its source's length, so the copies need no bounds check.
    std::ranges::copy(contents.constants, tables.constants.begin());
    std::ranges::copy(contents.property_names, tables.property_names.begin());
    std::ranges::copy(contents.binding_sites, tables.binding_sites.begin());
    std::ranges::copy(contents.wide_constants, record.wide_constants.begin());
    std::ranges::copy(contents.object_shapes, record.object_shapes.begin());
    std::ranges::copy(contents.arrows, record.arrows.begin());
    std::ranges::copy(contents.classes, record.classes.begin());
}

ExecutableTableContents executable_table_contents(ExecutableRecord const& record)
{
    ExecutableTableContents contents { .wide_constants = record.wide_constants,
        .object_shapes = record.object_shapes,
        .arrows = record.arrows,
        .classes = record.classes };
    // A record without tables yet gives empty spans for these three.
    if (record.executable_code != nullptr) {
        contents.constants = record.executable_code->constants;
        contents.property_names = record.executable_code->property_names;
        contents.binding_sites = record.executable_code->binding_sites;
    }
    return contents;
}

}
