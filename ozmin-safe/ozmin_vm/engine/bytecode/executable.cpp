/*
 * Turns what the compiler gathered in a context into an executable record, stores records in the
 * heap, and describes them to the verifier and the listing. Assembly sizes one block from the
 * context's tables, fills it by copying, and moves out the function and switch lists, so a context
 * can be assembled only once per unit. The descriptions are views into the record, or into storage
 * the caller provides, and own nothing themselves.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"

#include <algorithm>
#include <iterator>

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/executable_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"

namespace ozmin::vm::bytecode {

namespace {
// The widest span of case values that gets a dense array.
constexpr int64_t max_dense_span = 255;
}

// The pairs are kept in every case. An empty `dense` tells that no dense array was built, and the
// early returns below all leave it so.
SwitchTableRecord build_switch_table(SwitchTablePairs pairs, std::span<Value const> constants)
{
    SwitchTableRecord record;
    record.pairs = std::move(pairs);
    record.pairs.shrink_to_fit();
    // Without a pair the bounds would keep their starting extremes, and their difference would
    // overflow.
    if (record.pairs.empty()) {
        return record;
    }
    int64_t minimum = INT64_MAX;
    int64_t maximum = INT64_MIN;
    for (auto const& [constant, target] : record.pairs) {
        // One case that is not an integer rules out the dense array for the whole table. The index
        // is compared with the size before the constant is read.
        if (constant >= constants.size() || !constants[constant].is_integer()) {
            return record;
        }
        int64_t const value = constants[constant].inline_integer();
        minimum = std::min(minimum, value);
        maximum = std::max(maximum, value);
    }
    // The limit is on the difference, so values 10 to 265 still get an array of 256 entries, while
    // 10 to 266 get none.
    if (maximum - minimum > max_dense_span) {
        return record;
    }
    record.minimum = minimum;
    // Zero marks a value without a case. Cases 3, 5 and 3 with targets 40, 60 and 80 give minimum
    // 3 and the entries 40, 0, 60.
    record.dense.assign(size_t(maximum - minimum + 1), 0);
    for (auto const& [constant, target] : record.pairs) {
        uint32_t& entry = record.dense[size_t(constants[constant].inline_integer() - minimum)];
        // Pairs are visited in source order of the list, and a filled entry is left alone, so of
        // two equal cases the earlier one wins.
        if (entry == 0) {
            entry = target;
        }
    }
    return record;
}

ExecutableRecord assemble_executable(ExecutableContext& context)
{
    ExecutableTables& tables = context.tables();
    std::span<Value const> const constants = context.constants().values();
    ExecutableRecord record;

    // Either branch sets the pointer, which `code_tables` follows without a null check.
    if (tables.switch_tables.empty()) {
        // Most units have no switch: they share one empty list, which is never written.
        static auto const none = std::make_shared<std::vector<SwitchTableRecord> const>();
        record.switch_tables = none;
    } else {
        auto switch_tables = std::make_shared<std::vector<SwitchTableRecord>>();
        switch_tables->reserve(tables.switch_tables.size());
        for (SwitchTablePairs& pairs : tables.switch_tables) {
            switch_tables->push_back(build_switch_table(std::move(pairs), constants));
        }
        record.switch_tables = std::move(switch_tables);
    }

    // One block holds the code with its padding, the constants and every table but the function
    // list.
    std::span<Value const> const wide = context.wide_constant_values();
    // The sizes come from the same containers that are copied below. The copies do not check their
    // destination, so a table added here needs its size and its copy changed together.
    allocate_executable_tables(record,
        { .constants = constants.size(),
            .wide_constants = wide.size(),
            .property_names = tables.property_names.size(),
            .binding_sites = tables.site_names.size(),
            .object_shapes = tables.object_shapes.size(),
            .arrows = tables.arrows.size(),
            .classes = tables.classes.size() },
        ExecutableCodeBytes { context.code(), code_padding });
    // Has to follow the allocation, which is given the context's code bytes.
    context.clear_code();
    ExecutableCode& code = *record.executable_code;
    std::ranges::copy(constants, code.constants.begin());
    std::ranges::copy(tables.property_names, code.property_names.begin());
    for (size_t i = 0; i < tables.site_names.size(); ++i) {
        uint16_t const name = tables.site_names[i];
        // Site names are indexes into the constants. A site whose index is out of range or not a
        // string keeps the name it was allocated with.
        if (name < constants.size() && constants[name].is_string()) {
            code.binding_sites[i].name = constants[name];
        }
    }
    std::ranges::copy(wide, record.wide_constants.begin());
    std::ranges::copy(tables.object_shapes, record.object_shapes.begin());
    std::ranges::copy(tables.arrows, record.arrows.begin());
    std::ranges::copy(tables.classes, record.classes.begin());
    // The elements are moved one by one, so the context's list keeps its length but holds
    // moved-from records until it is cleared.
    record.functions.assign(
        std::make_move_iterator(tables.functions.begin()), std::make_move_iterator(tables.functions.end()));
    record.field_initializer_link = context.field_initializer_link;
    record.argument_push_count = context.argument_push_count;
    record.environment_requirement = context.environment_requirement;
    return record;
}

// The constants are a view into the record's code block and must not be used after it is gone; the
// other members are plain counts.
CodeTables code_tables(ExecutableRecord const& record)
{
    ExecutableCode const& code = *record.executable_code;
    return { .constants = code.constants,
        .wide_constants = uint32_t(record.wide_constants.size()),
        .functions = uint32_t(record.functions.size()),
        .arrows = uint32_t(record.arrows.size()),
        .class_initializers = uint32_t(record.classes.size()),
        .shapes = uint32_t(record.object_shapes.size()),
        .case_tables = uint32_t(record.switch_tables->size()),
        .property_names = uint32_t(code.property_names.size()),
        .binding_sites = uint32_t(code.binding_sites.size()) };
}

// The result points into `storage`, which must outlive it. A second call with the same storage
// replaces its contents and so ends the use of the earlier result.
ListingTables listing_tables(ExecutableRecord const& record, ListingStorage& storage)
{
    storage.functions.clear();
    for (FunctionExpressionRecord const& function : record.functions) {
        storage.functions.push_back({ function.name, function.source_start, function.source_end });
    }
    storage.arrows.clear();
    for (ArrowFunctionRecord const& arrow : record.arrows) {
        storage.arrows.push_back({ "", arrow.source_start, arrow.source_end });
    }
    // A plain array of bool, because `std::vector<bool>` packs its bits and cannot be viewed as a
    // span of bool.
    storage.class_has_parent = std::make_unique<bool[]>(record.classes.size());
    for (size_t i = 0; i < record.classes.size(); ++i) {
        storage.class_has_parent[i] = record.classes[i].has_parent;
    }
    return { .constants = record.executable_code->constants,
        .wide_constants = record.wide_constants,
        .functions = storage.functions,
        .arrows = storage.arrows,
        .class_has_parent = { storage.class_has_parent.get(), record.classes.size() } };
}

ExecutableIndex push_executable(Heap& heap, ExecutableRecord&& record)
{
    // Checked before the push so that the 1-based index still fits 32 bits: the last record
    // accepted gets index UINT32_MAX.
    if (heap.executables.size() >= UINT32_MAX) {
        engine_stop(texts::executables_overflowed);
    }
    heap.charge(charges::executable);
    return heap.executables.push(std::move(record));
}

void reserve_executables(Heap& heap, size_t count)
{
    size_t const free = heap.executables.capacity() - heap.executables.size();
    if (count <= free) {
        return;
    }
    // With room for 100 and 90 in use, a request for 5 returns above, while one for 20 asks for
    // 100 more.
    heap.executables.reserve_more(std::max(count, heap.executables.capacity()));
}

std::string list_executable_record(Heap& heap, ExecutableRecord const& record)
{
    // A named local, because the tables passed on view it until the listing text is complete.
    ListingStorage storage;
    return list_executable(heap, *record.code, listing_tables(record, storage));
}

}
