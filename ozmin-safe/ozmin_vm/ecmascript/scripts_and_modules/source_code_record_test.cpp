#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code_record.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"

namespace ozmin::vm {
namespace {

std::string recorded_text(Heap& heap, HeapStringIndex index)
{
    return std::string(string_bytes(heap, Value::heap(ValueTag::String, index.value())));
}

TEST(SourceCodeRecord, converts_a_source_string_into_parser_text_and_a_heap_string)
{
    Heap heap;
    // A heap string without lone surrogates is its own source.
    auto const plain = heap.string_from_str("let answer = 42;");
    auto const plain_text = source_string_to_utf8(heap, plain);
    EXPECT_EQ(plain_text.source.value(), plain.index());
    EXPECT_EQ(plain_text.text, "let answer = 42;");

    // A lone surrogate (WTF-8 ED A0 80) becomes U+FFFD in a new heap string.
    auto const lone = heap.string_from_str("x = '\xED\xA0\x80';");
    auto const lone_text = source_string_to_utf8(heap, lone);
    EXPECT_NE(lone_text.source.value(), lone.index());
    EXPECT_EQ(lone_text.text, "x = '\xEF\xBF\xBD';");
    EXPECT_EQ(recorded_text(heap, lone_text.source), lone_text.text);

    // An inline string is recorded with ten spaces after it, and parsed without them.
    auto const small = heap.string_from_str("a+b");
    ASSERT_TRUE(small.is_small_string());
    auto const small_text = source_string_to_utf8(heap, small);
    EXPECT_EQ(small_text.text, "a+b");
    EXPECT_EQ(recorded_text(heap, small_text.source), "a+b          ");
}

TEST(SourceCodeRecord, creates_and_pops_records_with_their_charge)
{
    Heap heap;
    auto const source = source_string_to_utf8(heap, heap.string_from_str("var x = 1; x;")).source;
    auto const before = heap.alloc_counter;
    auto const first = create_source_code(heap, source, source_code_flags::script);
    auto const second = create_source_code(heap, source, source_code_flags::eval_or_module);
    EXPECT_EQ(first.value(), 1u);
    EXPECT_EQ(second.value(), 2u);
    EXPECT_EQ(heap.alloc_counter, before + 16);
    EXPECT_EQ(heap.source_codes[first].flags, 1);
    EXPECT_EQ(heap.source_codes[second].source, source);

    // Only the last record can be taken back.
    EXPECT_THROW(pop_source_code(heap, first), EngineStop);
    pop_source_code(heap, second);
    EXPECT_EQ(heap.source_codes.size(), 1u);
    EXPECT_EQ(heap.alloc_counter, before + 8);
    pop_source_code(heap, first);
    EXPECT_THROW(pop_source_code(heap, first), EngineStop);
    // The counter never goes below zero.
    heap.alloc_counter = 0;
    create_source_code(heap, source, 0);
    heap.alloc_counter = 3;
    pop_source_code(heap, SourceCodeIndex::from_u32(1));
    EXPECT_EQ(heap.alloc_counter, 0u);
}

}
}
