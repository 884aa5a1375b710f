/*
 * Builds executable blocks through `allocate_executable_tables` and `set_executable_tables` and
 * checks what can be read back from them. The first test takes each mix of table sizes through the
 * same steps: allocate, check sizes and empty state, fill the tables, then read back the tables
 * and the code. The second lets a record go while a pointer to its code lives on, then gives a
 * record made without code a separately made one. Some tables are reached through
 * `record.executable_code` and some through the record itself, so a new table needs its own size
 * check, fill loop and read loop here.
 */
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/heap/executable_record.h"

namespace ozmin::vm {
namespace {

// Every table of one block filled with its own pattern and read back: the arrays neither
// overlap nor leave the block (the sanitizer build checks the bounds), whatever the mix of sizes
// and alignments.
TEST(ExecutableTables, every_table_of_one_block_keeps_its_own_entries)
{
    // A size left out of an initializer is zero, so the first case is a block of code alone; the
    // fourth is the one that fills all seven tables at once.
    ExecutableTableSizes const cases[] = {
        {},
        { .constants = 1 },
        { .property_names = 3, .object_shapes = 1 },
        { .constants = 3,
            .wide_constants = 2,
            .property_names = 5,
            .binding_sites = 7,
            .object_shapes = 3,
            .arrows = 1,
            .classes = 3 },
        { .constants = 200, .binding_sites = 1, .arrows = 5, .classes = 1 },
        { .wide_constants = 1, .property_names = 1, .classes = 2 },
    };
    for (ExecutableTableSizes const& sizes : cases) {
        ExecutableRecord record;
        std::vector<uint8_t> const bytes(11, 0xAB);
        allocate_executable_tables(record, sizes, ExecutableCodeBytes { bytes, 5 });
        ExecutableCode& code = *record.executable_code;
        // Asserted, not merely expected: a failed ASSERT leaves the test before the loops below
        // index a table by the requested size.
        ASSERT_EQ(code.constants.size(), sizes.constants);
        ASSERT_EQ(record.wide_constants.size(), sizes.wide_constants);
        ASSERT_EQ(code.property_names.size(), sizes.property_names);
        ASSERT_EQ(code.binding_sites.size(), sizes.binding_sites);
        ASSERT_EQ(record.object_shapes.size(), sizes.object_shapes);
        ASSERT_EQ(record.arrows.size(), sizes.arrows);
        ASSERT_EQ(record.classes.size(), sizes.classes);
        // Made empty: the collector may visit a block before its maker fills it.
        for (BindingSiteCache const& site : code.binding_sites) {
            EXPECT_TRUE(site.name.is_empty());
            EXPECT_EQ(site.site_bits, BindingSiteCache::unfilled);
        }
        for (Value const& value : code.constants) {
            EXPECT_TRUE(value.is_empty());
        }
        // The tables are all filled before the first is read back, so a write that spills into a
        // neighbour shows there. The number bases differ per table: at most 200 constants give 0
        // to 199, clear of the 1000s and 2000s, so a stray value tells which table it came from.
        for (uint32_t i = 0; i < sizes.constants; ++i) {
            code.constants[i] = Value::integer(i);
        }
        for (uint32_t i = 0; i < sizes.wide_constants; ++i) {
            record.wide_constants[i] = Value::integer(1000 + i);
        }
        for (uint32_t i = 0; i < sizes.property_names; ++i) {
            code.property_names[i] = 2000 + i;
        }
        for (uint32_t i = 0; i < sizes.binding_sites; ++i) {
            code.binding_sites[i] = { Value::integer(3000 + i), i };
        }
        for (uint32_t i = 0; i < sizes.object_shapes; ++i) {
            record.object_shapes[i] = 4000 + i;
        }
        for (uint32_t i = 0; i < sizes.arrows; ++i) {
            record.arrows[i] = { 5000 + i, 5500 + i, ExecutableIndex(), i, 5, true, 1 };
        }
        for (uint32_t i = 0; i < sizes.classes; ++i) {
            // Alternates the flag: three classes read true, false, true, so neighbouring entries
            // differ.
            record.classes[i] = { i % 2 == 0, ExecutableIndex() };
        }
        for (uint32_t i = 0; i < sizes.constants; ++i) {
            EXPECT_EQ(code.constants[i], Value::integer(i));
        }
        for (uint32_t i = 0; i < sizes.wide_constants; ++i) {
            EXPECT_EQ(record.wide_constants[i], Value::integer(1000 + i));
        }
        for (uint32_t i = 0; i < sizes.property_names; ++i) {
            EXPECT_EQ(code.property_names[i], 2000 + i);
        }
        for (uint32_t i = 0; i < sizes.binding_sites; ++i) {
            EXPECT_EQ(code.binding_sites[i].name, Value::integer(3000 + i));
            EXPECT_EQ(code.binding_sites[i].site_bits, i);
        }
        for (uint32_t i = 0; i < sizes.object_shapes; ++i) {
            EXPECT_EQ(record.object_shapes[i], 4000 + i);
        }
        for (uint32_t i = 0; i < sizes.arrows; ++i) {
            EXPECT_EQ(record.arrows[i].source_start, 5000 + i);
            EXPECT_EQ(record.arrows[i].source_end, 5500 + i);
            EXPECT_EQ(record.arrows[i].expected_argument_count, i);
        }
        for (uint32_t i = 0; i < sizes.classes; ++i) {
            EXPECT_EQ(record.classes[i].has_parent, i % 2 == 0);
        }
        // The code lies in the block too, followed by its zero padding.
        std::vector<uint8_t> padded = bytes;
        // 11 bytes of code and 5 of padding make 16. The comparison comes after the table writes,
        // so it also catches a table that ran into the code.
        padded.resize(16, 0);
        EXPECT_EQ(record.code->to_vector(), padded);
    }
}

// A running frame holds only the code: it keeps the whole block, tables included, after the
// record has gone. Code given apart (an imported script's shared code) stays its own.
TEST(ExecutableTables, the_code_keeps_its_block_and_shared_code_stays_apart)
{
    // Declared outside the inner scope so that it outlives the record, the constants array and the
    // byte vector.
    std::shared_ptr<CodeBytes const> held;
    {
        ExecutableRecord record;
        Value const constants[] = { Value::integer(7), Value::integer(8) };
        std::vector<uint8_t> const bytes { 1, 2, 3 };
        set_executable_tables(record, { .constants = constants }, ExecutableCodeBytes { bytes });
        held = record.code;
        EXPECT_EQ(executable_table_contents(record).constants.size(), 2u);
    }
    // Read after the record's destruction: a block owned by the record alone would be gone here.
    EXPECT_EQ(held->to_vector(), (std::vector<uint8_t> { 1, 2, 3 }));

    uint8_t const nine[] = { 9 };
    auto const shared = make_code_bytes(nine, 2);
    EXPECT_EQ(shared->to_vector(), (std::vector<uint8_t> { 9, 0, 0 }));
    ExecutableRecord imported;
    uint32_t const names[] = { 4, 5 };
    set_executable_tables(imported, { .property_names = names });
    EXPECT_EQ(imported.code, nullptr);
    // Assigned after the tables were set and before they are read back, which shows that replacing
    // `code` does not take the names away.
    imported.code = shared;
    ExecutableTableContents const contents = executable_table_contents(imported);
    EXPECT_EQ(std::vector<uint32_t>(contents.property_names.begin(), contents.property_names.end()),
        (std::vector<uint32_t> { 4, 5 }));
    EXPECT_TRUE(contents.constants.empty());
    // Compares pointers, not bytes: the record must refer to the very object it was given.
    EXPECT_EQ(imported.code.get(), shared.get());
}

}
}
