#include <cstring>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/heap/heap.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

using testing::stop_text;

TEST(HeapHandles, accesses_check_the_handle_against_the_vector)
{
    Heap heap(Heap::InitialContents::Empty);
    for (int i = 0; i < 4; ++i) {
        heap.string_from_str("text number " + std::to_string(i));
    }
    ASSERT_EQ(heap.strings.size(), 4u);
    EXPECT_EQ(heap.strings[HeapStringIndex::from_u32(4)].text(), "text number 3");
    EXPECT_EQ(stop_text([&] { (void)heap.strings[HeapStringIndex::from_u32(5)]; }), "Invalid handle HeapString(4)");
    EXPECT_EQ(
        stop_text([&] { (void)heap.strings[HeapStringIndex::from_u32(0)]; }), "Invalid handle HeapString(4294967295)");
    EXPECT_EQ(stop_text([] { invalid_handle_typed_array(3); }), "Invalid handle VoidArray(2)");
    EXPECT_EQ(stop_text([&] { (void)heap.numbers[HeapNumberIndex::from_u32(1)]; }), "Invalid handle HeapNumber(0)");
    EXPECT_EQ(stop_text([] { invalid_handle_builtin_promise_resolving_function(1); }),
        "Invalid handle BuiltinPromiseResolvingFunction(0)");
}

TEST(HeapHandles, creation_appends_and_charges_without_collecting)
{
    Heap heap;
    auto object = heap.create_empty_object_record();
    EXPECT_EQ(object.value(), 1u);
    EXPECT_EQ(heap.alloc_counter, 0u);
    EXPECT_EQ(heap.objects[object].shape_word, 1u);
    EXPECT_EQ(heap.objects[object].values, 1u);
    auto wrapper = heap.create_primitive_object(Value::integer(3));
    EXPECT_EQ(wrapper.value(), 1u);
    EXPECT_EQ(heap.alloc_counter, 12u);
    Value error = heap.create_error(ExceptionType::TypeError, Value::small_string("x"));
    EXPECT_EQ(error.tag(), ValueTag::Error);
    EXPECT_EQ(heap.alloc_counter, 36u);
    heap.create_number(0.1);
    EXPECT_EQ(heap.alloc_counter, 52u);
    heap.reset_counters_after_collection();
    EXPECT_EQ(heap.alloc_counter, 0u);
    EXPECT_EQ(heap.external_bytes, 0u);
}

TEST(HeapStringTable, interns_texts_of_eight_bytes_and_more)
{
    Heap heap(Heap::InitialContents::Empty);
    EXPECT_FALSE(heap.string_table_find("not there at all").found.has_value());
    EXPECT_EQ(heap.string_table_find("").hash, 0u);
    EXPECT_EQ(heap.string_table().group_count(), 0u);

    Value first = heap.string_from_str("12345678");
    EXPECT_EQ(heap.alloc_counter, 68u);
    EXPECT_EQ(heap.external_bytes, 8u);
    EXPECT_EQ(heap.string_table().group_count(), 1u);
    EXPECT_EQ(heap.string_table().growth_left(), 6u);

    // The same text from an owned buffer gives the same handle and frees the buffer.
    char* owned = new char[8];
    std::memcpy(owned, "12345678", 8);
    Value again = heap.string_from_owned_text(owned, 8, 8);
    EXPECT_EQ(again, first);
    EXPECT_EQ(heap.strings.size(), 1u);

    for (int i = 2; i <= 7; ++i) {
        heap.string_from_str("string " + std::to_string(i));
    }
    EXPECT_EQ(heap.string_table().group_count(), 1u);
    heap.string_from_str("string 8");
    EXPECT_EQ(heap.string_table().group_count(), 2u);
    for (int i = 2; i <= 8; ++i) {
        auto find = heap.string_table_find("string " + std::to_string(i));
        ASSERT_TRUE(find.found.has_value()) << i;
        EXPECT_EQ(heap.strings[HeapStringIndex::from_u32(find.found->index())].text(), "string " + std::to_string(i));
    }
    // A static text equal to a stored string returns the stored one.
    EXPECT_EQ(heap.string_from_static("string 8"), *heap.string_table_find("string 8").found);
}

TEST(HeapStringTable, a_reservation_grows_the_table_once_and_keeps_every_string)
{
    Heap heap;
    uint32_t names = heap.string_table().items();
    heap.reserve_string_table(5000);
    uint64_t groups = heap.string_table().group_count();
    EXPECT_GE(heap.string_table().growth_left(), 5000u);
    EXPECT_EQ(heap.string_table().items(), names);
    for (int i = 0; i < 5000; ++i) {
        heap.string_from_str("reserved " + std::to_string(i));
    }
    EXPECT_EQ(heap.string_table().group_count(), groups);
    EXPECT_EQ(heap.string_from_str("lastIndex").index(), 147u);
    auto find = heap.string_table_find("reserved 4999");
    ASSERT_TRUE(find.found.has_value());
    // A reservation the table already has room for changes nothing.
    heap.reserve_string_table(1);
    EXPECT_EQ(heap.string_table().group_count(), groups);
}

TEST(HeapStringTable, a_cycle_making_strings_grows_the_table_and_vector_by_its_rate_not_by_doubling)
{
    // Strings made at a steady rate through a cycle's budget: after the first growths the
    // table and the vector take room for what the rest of the cycle makes at that rate, so
    // they grow a few times (not at every doubling) and hold no more than about what
    // the cycle makes. `other` bytes of other records go with every string, and `before`
    // bytes of them come first (an engine's intrinsics): the rate is taken over the strings
    // made since the last growth, so the table and the vector grow at most `table_growths` and
    // `vector_growths` times.
    struct Row {
        char const* name;
        uint64_t before;
        uint64_t other;
        int table_growths;
        int vector_growths;
    };
    Row const rows[] = {
        { "strings only", 0, 0, 4, 5 },
        { "a string per 700 bytes of objects", 0, 700, 4, 5 },
        { "strings after 700000 bytes of objects", 700000, 0, 3, 2 },
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        Heap heap;
        heap.cycle_allocation_budget = 0x200000;
        heap.charge(row.before);
        uint64_t const per_string = charges::heap_string + charges::string_table_slot + row.other;
        uint64_t const made = (heap.cycle_allocation_budget - row.before) / per_string;
        int table_growths = 0;
        int vector_growths = 0;
        uint64_t groups = heap.string_table().group_count();
        size_t capacity = heap.strings.capacity();
        for (uint64_t i = 0; i < made; ++i) {
            heap.charge(row.other);
            heap.string_from_str("made string " + std::to_string(i));
            table_growths += heap.string_table().group_count() != groups;
            vector_growths += heap.strings.capacity() != capacity;
            groups = heap.string_table().group_count();
            capacity = heap.strings.capacity();
        }
        EXPECT_LE(table_growths, row.table_growths);
        EXPECT_LE(vector_growths, row.vector_growths);
        EXPECT_LE(heap.string_table().capacity(), 4 * (made + heap.fixed_string_count));
        EXPECT_LE(heap.strings.capacity(), heap.strings.size() + heap.strings.size() / 4);
        // Every string is found, the one made at each growth among them.
        for (uint64_t i = 0; i < made; ++i) {
            auto find = heap.string_table_find("made string " + std::to_string(i));
            ASSERT_TRUE(find.found.has_value()) << i;
            EXPECT_EQ(heap.strings[HeapStringIndex::from_u32(find.found->index())].text(),
                "made string " + std::to_string(i));
        }
    }
}

TEST(HeapHandles, a_new_heap_holds_the_builtin_names_and_well_known_symbols)
{
    Heap heap;
    EXPECT_EQ(heap.strings.size(), 260u);
    EXPECT_EQ(heap.strings[HeapStringIndex::from_u32(147)].text(), "lastIndex");
    EXPECT_EQ(heap.strings[HeapStringIndex::from_u32(253)].text(), "undefined");
    EXPECT_EQ(heap.strings[HeapStringIndex::from_u32(207)].text(), "Symbol()");
    EXPECT_EQ(heap.strings[HeapStringIndex::from_u32(253)].storage(), StringRecord::Storage::Static);
    EXPECT_EQ(heap.string_from_str("toString"), Value::heap(ValueTag::String, 236));
    EXPECT_EQ(heap.symbols.size(), 13u);
    EXPECT_EQ(
        heap.strings[HeapStringIndex::from_u32(heap.symbols[SymbolIndex::from_u32(3)].description.index())].text(),
        "Symbol.isConcatSpreadable");
    EXPECT_EQ(heap.alloc_counter, 0u);
    EXPECT_EQ(heap.external_bytes, 0u);
}

TEST(HeapStringTable, imported_source_texts_stay_out_of_the_table)
{
    Heap heap(Heap::InitialContents::Empty);
    Value interned = heap.string_from_str("let x = 1;");
    Value source = heap.create_source_string("let x = 1;");
    EXPECT_NE(source, interned);
    EXPECT_EQ(heap.string_record(source).hash(), hash_unset);
    EXPECT_EQ(heap.string_from_str("let x = 1;"), interned);
    Value short_source = heap.create_source_string("1");
    EXPECT_EQ(heap.string_record(short_source).text(), "1          ");
}

TEST(StringHasher, continuation_matches_the_hash_of_the_joined_text)
{
    auto hasher = StringHasher::with_base_for_testing(131, 7);
    // With base 131 the hash is plain Horner's rule modulo 2^61 - 1.
    uint64_t expected = 0;
    std::string text = "The quick brown fox jumps over the lazy dog, twice over.";
    for (unsigned char c : text) {
        expected = StringHasher::add_mod(StringHasher::mul_mod(expected, 131), c);
    }
    EXPECT_EQ(hasher.hash_bytes(0, text), expected);
    for (size_t split = 0; split <= text.size(); ++split) {
        SCOPED_TRACE(split);
        std::string_view a(text.data(), split), b(text.data() + split, text.size() - split);
        uint64_t ha = hasher.hash_bytes(0, a), hb = hasher.hash_bytes(0, b);
        EXPECT_EQ(hasher.hash_bytes(ha, b), expected);
        EXPECT_EQ(StringHasher::add_mod(StringHasher::mul_mod(ha, hasher.power(b.size())), hb), expected);
    }
    EXPECT_EQ(hasher.hash_bytes(0, ""), 0u);
}

TEST(StringHasher, block_word_and_tail_steps_agree_with_horners_rule_at_every_length)
{
    // A large base and bytes of every value: each table entry near p, so the sums of the
    // word and tail steps run close to 2^64.
    uint64_t const base = StringHasher::prime - 3;
    auto hasher = StringHasher::with_base_for_testing(base, 7);
    std::string text;
    for (size_t i = 0; i < 100; ++i) {
        text.push_back(char(255 - (i * 37) % 256));
    }
    for (size_t length = 0; length <= text.size(); ++length) {
        SCOPED_TRACE(length);
        std::string_view piece(text.data(), length);
        uint64_t expected = 0;
        for (unsigned char c : piece) {
            expected = StringHasher::add_mod(StringHasher::mul_mod(expected, base), c);
        }
        EXPECT_EQ(hasher.hash_bytes(0, piece), expected);
        // Continued from a start value, through the short and the long step.
        uint64_t start = hasher.hash_bytes(0, "prefix, eight or more");
        uint64_t continued = start;
        for (unsigned char c : piece) {
            continued = StringHasher::add_mod(StringHasher::mul_mod(continued, base), c);
        }
        EXPECT_EQ(hasher.hash_bytes(start, piece), continued);
    }
}

// A short piece continues a hash as byte-at-a-time Horner steps modulo 2^61 - 1 do, at the
// extremes of the reduction: starts of 0, 1 and p - 1 and near it, pieces of every length up to
// 7 of 0x00 and 0xFF bytes and mixed ones, under bases of 2 and p - 3 and a middle one.
TEST(StringHasher, short_pieces_continue_a_hash_as_horner_steps_do)
{
    uint64_t const p = StringHasher::prime;
    uint64_t const starts[] = { 0, 1, 2, p - 1, p - 2, p / 2, 0x123456789ABCDEF % p };
    std::string const pieces[]
        = { std::string(7, '\xFF'), std::string(7, '\0'), std::string("\xFF\x01\x80\x7F\xFE\x00\x9C", 7), "abcdefg" };
    for (uint64_t base : { uint64_t(2), p - 3, uint64_t(0x0F0F0F0F0F0F0F0F) % p }) {
        StringHasher const hasher = StringHasher::with_base_for_testing(base, 7);
        for (uint64_t start : starts) {
            for (std::string const& piece : pieces) {
                for (size_t n = 0; n <= piece.size(); ++n) {
                    std::string_view const bytes = std::string_view(piece).substr(0, n);
                    uint64_t horner = start;
                    for (unsigned char c : bytes) {
                        horner = StringHasher::add_mod(StringHasher::mul_mod(horner, base), c);
                    }
                    EXPECT_EQ(hasher.hash_bytes(start, bytes), horner) << base << " " << start << " " << n;
                }
            }
        }
    }
}

}
