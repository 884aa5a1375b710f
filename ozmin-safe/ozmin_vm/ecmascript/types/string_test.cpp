#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

using testing::text_of;
using testing::thrown_message;

namespace {

StringRecord::Storage storage_of(Heap& heap, Value s) { return heap.string_record(s).storage(); }

std::string repeated(char c, size_t n) { return std::string(n, c); }

}

TEST(HeapStringText, utf16_index_map_marks_trail_surrogates)
{
    Agent agent;
    Heap& heap = agent.heap;
    // "abcd" U+1F600 "efg": 11 bytes, 9 UTF-16 units.
    Value s = heap.string_from_str("abcd\xF0\x9F\x98\x80"
                                   "efg");
    auto& record = heap.string_record(s);
    auto const& cell = string_utf16_index_map(record);
    EXPECT_EQ(cell.utf16_length, 9u);
    EXPECT_EQ(cell.map, (std::vector<uint64_t> { 0, 1, 2, 3, 4, 0, 8, 9, 10 }));
    EXPECT_EQ(string_utf16_length(heap, s), 9u);
    EXPECT_EQ(string_code_unit_at(heap, s, 4), 0xD83D);
    EXPECT_EQ(string_code_unit_at(heap, s, 5), 0xDE00);
    EXPECT_EQ(string_code_unit_at(heap, s, 6), 'e');
    EXPECT_EQ(string_code_unit_at(heap, s, 0), 'a');

    Value ascii = heap.string_from_str(repeated('x', 100));
    EXPECT_EQ(string_utf16_length(heap, ascii), 100u);
    EXPECT_TRUE(heap.string_record(ascii).utf16_cell()->is_ascii);
    EXPECT_EQ(string_code_unit_at(heap, ascii, 99), 'x');
    // A continuation byte where the first non-ASCII byte should start a code point.
    auto broken = heap.strings.push(StringRecord::copy_of("abc\x80" + repeated('y', 70), hash_unset));
    EXPECT_EQ(testing::stop_text([&] { string_utf16_index_map(heap.strings[broken]); }),
        "non-ASCII byte starts a code point");
}

TEST(HeapStringText, surrogate_halves_join_at_a_seam)
{
    Agent agent;
    Heap& heap = agent.heap;
    std::string lead = "\xED\xA0\xBD"; // U+D83D
    std::string trail = "\xED\xB8\x80"; // U+DE00
    Value left = heap.string_from_str("abcde" + lead);
    EXPECT_EQ(string_utf16_length(heap, left), 6u);
    Value joined = string_concat(agent, left, heap.string_from_str(trail + "xyzzy"));
    EXPECT_EQ(text_of(heap, joined), "abcde\xF0\x9F\x98\x80xyzzy");
    EXPECT_EQ(string_utf16_length(heap, joined), 12u);
    Wtf8Buf buffer;
    buffer.push_wtf8(lead);
    buffer.push_wtf8(trail);
    EXPECT_EQ(buffer.bytes(), "\xF0\x9F\x98\x80");
}

TEST(StringConcat, picks_the_layout_by_size_and_operands)
{
    Agent agent;
    Heap& heap = agent.heap;
    Value small = string_concat(agent, Value::small_string("abc"), Value::small_string("defg"));
    EXPECT_EQ(small.tag(), ValueTag::SmallString);
    EXPECT_EQ(text_of(heap, small), "abcdefg");
    EXPECT_EQ(string_concat(agent, Value::empty_string(), small), small);

    Value flat = string_concat(agent, Value::small_string("abcd"), Value::small_string("efgh"));
    EXPECT_EQ(storage_of(heap, flat), StringRecord::Storage::Owned);
    // The flat result is interned: the same text made directly is the same string.
    EXPECT_EQ(heap.string_from_str("abcdefgh"), flat);

    Value long_left = heap.string_from_str(repeated('a', 200));
    Value product = string_concat(agent, long_left, heap.string_from_str(repeated('b', 100)));
    EXPECT_EQ(storage_of(heap, product), StringRecord::Storage::ConcatOwned);

    // Extending a concatenation product moves it into a new shared buffer.
    Value sliced = string_concat(agent, product, heap.string_from_str("-tail-01"));
    ASSERT_EQ(storage_of(heap, sliced), StringRecord::Storage::Slice);
    TextSlice const* slice = heap.string_record(sliced).text_slice();
    SharedTextBuffer* buffer = slice->buffer;
    EXPECT_EQ(slice->offset, 0);
    EXPECT_EQ(slice->byte_length, 308u);
    EXPECT_EQ(slice->utf16_length, 308u);

    // The whole-buffer string grows in place; the older one stays a narrower window.
    Value grown = string_concat(agent, sliced, heap.string_from_str("-tail-02"));
    EXPECT_EQ(heap.string_record(grown).text_slice()->buffer, buffer);
    Value grown_again = string_concat(agent, grown, heap.string_from_str("-tail-03"));
    EXPECT_EQ(heap.string_record(grown_again).text_slice()->buffer, buffer);
    EXPECT_FALSE(buffer->is_frozen());
    EXPECT_EQ(string_utf16_length(heap, grown_again), 324u); // No freezing for the length.
    EXPECT_FALSE(buffer->is_frozen());

    // Extending the older window by the text already stored beside it reuses the buffer.
    Value same_as_grown = string_concat(agent, sliced, heap.string_from_str("-tail-02"));
    EXPECT_EQ(same_as_grown, grown); // Interned: the equal text is the existing string.
    Value branch = string_concat(agent, sliced, heap.string_from_str("-other-1"));
    EXPECT_NE(heap.string_record(branch).text_slice()->buffer, buffer);

    // Prepending in front of the whole-buffer string moves the base down.
    Value front = string_concat(agent, heap.string_from_str("head-000"), grown_again);
    EXPECT_EQ(heap.string_record(front).text_slice()->buffer, buffer);
    EXPECT_EQ(heap.string_record(front).text_slice()->offset, -8);

    EXPECT_EQ(text_of(heap, sliced), repeated('a', 200) + repeated('b', 100) + "-tail-01");
    EXPECT_EQ(text_of(heap, front), "head-000" + repeated('a', 200) + repeated('b', 100) + "-tail-01-tail-02-tail-03");
    EXPECT_TRUE(buffer->is_frozen());
    // Text hashes of slices agree with hashing the text directly.
    for (Value v : { sliced, grown, grown_again, front, branch }) {
        auto& record = heap.string_record(v);
        EXPECT_EQ(record.hash(), heap.string_hasher().hash_bytes(0, record.text()));
    }
}

TEST(StringConcat, checks_length_and_heap_limit)
{
    Agent agent;
    Heap& heap = agent.heap;
    // A 2^29-byte string whose bytes the checks never read (only lengths matter to them).
    static char const fake[1] = { 'q' };
    auto index = heap.strings.push(StringRecord::static_text(std::string_view(fake, 0x20000000), 1));
    Value big = Value::heap(ValueTag::String, index.value());
    auto ok = string_concat_check(agent, big, big); // 2^30: over 2^30 - 1
    ASSERT_TRUE(ok.is_error());
    EXPECT_EQ(thrown_message(agent, ok.error()), "Invalid string length");
    EXPECT_TRUE(string_concat_check(agent, big, Value::empty_string()).has_value());
    EXPECT_TRUE(string_concat_check(agent, big, Value::small_string("x")).has_value()); // No heap limit.

    agent.heap_limit = 1024 * 1024;
    auto refused = string_concat_check(agent, big, Value::small_string("x"));
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(thrown_message(agent, refused.error()), "Out of memory: allocation over the heap limit");
    agent.terminate_on_out_of_memory = true;
    auto terminated = string_concat_check(agent, big, Value::small_string("x"));
    ASSERT_TRUE(terminated.is_error());
    EXPECT_EQ(thrown_message(agent, terminated.error()), "Script terminated: out of memory");
    EXPECT_EQ(agent.termination, TerminationState::OutOfMemory);
    EXPECT_EQ(agent.step_budget, 1u);
    auto length = string_length_check(agent, 0x40000000);
    ASSERT_TRUE(length.is_error());
    EXPECT_EQ(thrown_message(agent, length.error()), "Invalid string length");
}

TEST(StringConcat, the_operator_path_agrees_with_the_check_and_then_the_concatenation)
{
    Agent agent;
    Heap& heap = agent.heap;
    std::string const lead = "\xED\xA0\xBD"; // U+D83D
    std::string const trail = "\xED\xB8\x80"; // U+DE00
    Value product
        = string_concat(agent, heap.string_from_str(repeated('a', 200)), heap.string_from_str(repeated('b', 100)));
    Value whole = string_concat(agent, product, Value::small_string("-x"));
    Value window = string_concat(agent, whole, Value::small_string("-y")); // `whole` is a window now.
    Value newest = string_concat(agent, window, Value::small_string("-z"));
    Value ends_in_lead
        = string_concat(agent, heap.string_from_str(repeated('c', 300)), heap.string_from_str("d" + lead));
    ASSERT_EQ(storage_of(heap, product), StringRecord::Storage::ConcatOwned);
    ASSERT_EQ(storage_of(heap, ends_in_lead), StringRecord::Storage::ConcatOwned);
    struct Case {
        char const* name;
        Value a, b;
        std::string text;
    };
    Case const cases[] = {
        { "a product grows into a buffer", product, Value::small_string("!"), text_of(heap, product) + "!" },
        { "the newest string grows in place", newest, Value::small_string("!!"), text_of(heap, newest) + "!!" },
        { "an older window", whole, Value::small_string("#"), text_of(heap, whole) + "#" },
        { "an empty piece", newest, Value::empty_string(), text_of(heap, newest) },
        { "a surrogate pair at the seam", ends_in_lead, Value::small_string(trail),
            repeated('c', 300) + "d\xF0\x9F\x98\x80" },
        { "a heap piece", newest, heap.string_from_str("0123456789"), text_of(heap, newest) + "0123456789" },
        { "two small strings", Value::small_string("ab"), Value::small_string("cd"), "abcd" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto joined = string_concat_checked(agent, c.a, c.b);
        ASSERT_TRUE(joined.has_value());
        EXPECT_EQ(text_of(heap, joined.value()), c.text);
        // Interned: the other path finds the same string.
        EXPECT_EQ(string_concat(agent, c.a, c.b), joined.value());
    }
    EXPECT_EQ(string_utf16_length(heap, string_concat_checked(agent, ends_in_lead, Value::small_string(trail)).value()),
        303u);

    // Over 4096 bytes the heap limit is checked first, as by the check alone.
    Value long_product
        = string_concat(agent, heap.string_from_str(repeated('e', 2500)), heap.string_from_str(repeated('f', 2500)));
    ASSERT_EQ(storage_of(heap, long_product), StringRecord::Storage::ConcatOwned);
    agent.heap_limit = 4500;
    auto refused = string_concat_checked(agent, long_product, Value::small_string("x"));
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(thrown_message(agent, refused.error()), "Out of memory: allocation over the heap limit");
    auto checked = string_concat_check(agent, long_product, Value::small_string("x"));
    ASSERT_TRUE(checked.is_error());
    EXPECT_EQ(thrown_message(agent, checked.error()), "Out of memory: allocation over the heap limit");
}

// The in-room append against the checked join at the limits: past 4096 bytes the length bound
// and the heap limit refuse the road (the checked join then throws), at 4096 it is taken with
// no check. The two records past 2^30 - 2 bytes are windows of a real buffer with a length
// that only the checks read.
TEST(StringConcat, the_in_room_append_leaves_the_limits_to_the_checked_join)
{
    Agent agent;
    Heap& heap = agent.heap;
    // A product of n - 2 bytes, joined into a buffer by one piece and grown with room by one more.
    auto grown = [&](size_t n) {
        Value s = string_concat(agent, heap.string_from_str(repeated('a', n - 9)), heap.string_from_str("bbbbbbb"));
        return string_concat(agent, string_concat(agent, s, Value::small_string("c")), Value::small_string("d"));
    };
    Value const at_4095 = grown(4095);
    Value const at_4096 = grown(4096);
    auto long_window = [&](uint64_t length) {
        TextSlice slice = *heap.string_record(at_4095).text_slice();
        slice.buffer->retain();
        slice.byte_length = length;
        slice.utf16_length = length;
        slice.hash_power = 0;
        return Value::heap(ValueTag::String, heap.strings.push(StringRecord::slice(slice, 1)).value());
    };
    Value const at_bound = long_window(0x3FFFFFFF);
    Value const below_bound = long_window(0x3FFFFFFE);
    struct Case {
        char const* name;
        Value a;
        char const* piece;
        std::optional<uint64_t> heap_limit;
        bool in_room;
        char const* error; // The checked join's error, if any.
    };
    Case const cases[] = {
        { "4096 bytes under a 4000-byte limit: no check", at_4095, "x", 4000, true, nullptr },
        { "4097 bytes over a 4000-byte limit", at_4096, "x", 4000, false,
            "Out of memory: allocation over the heap limit" },
        { "2^30 bytes: over the length bound", at_bound, "x", std::nullopt, false, "Invalid string length" },
        { "2^30 - 1 bytes over the heap limit", below_bound, "x", uint64_t(1) << 20, false,
            "Out of memory: allocation over the heap limit" },
        { "an empty piece at the bound", at_bound, "", std::nullopt, false, nullptr },
        { "a trail surrogate takes the join", at_4095, "\xED\xB8\x80", std::nullopt, false, nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        agent.heap_limit = c.heap_limit;
        Value const piece = Value::small_string(c.piece);
        uint64_t const length = string_byte_length(heap, c.a) + std::string_view(c.piece).size();
        EXPECT_EQ(!string_append_in_room(agent, c.a, piece).is_empty(), c.in_room);
        auto joined = string_concat_checked(agent, c.a, piece);
        if (c.error != nullptr) {
            ASSERT_TRUE(joined.is_error());
            EXPECT_EQ(thrown_message(agent, joined.error()), c.error);
        } else {
            ASSERT_TRUE(joined.has_value());
            EXPECT_EQ(string_byte_length(heap, joined.value()), length);
        }
    }
    agent.heap_limit = std::nullopt;
    EXPECT_EQ(text_of(heap, string_concat_checked(agent, at_4096, Value::small_string("x")).value()),
        repeated('a', 4087) + "bbbbbbbcdx");
}

// Appends on the in-room road, in runs that repeat a piece (where the next step is worked out
// one append ahead) and in runs where that step does not hold: another piece, another text in
// another buffer, a refused piece between, a result already in the heap. Each result is the
// string the heap holds for its text, with its text's hash and UTF-16 length.
TEST(StringConcat, in_room_appends_agree_with_the_text_whatever_came_before)
{
    struct Step {
        int chain; // Which of two texts, each in a buffer of its own, the piece extends.
        std::string piece;
        int times;
        bool made_before = false; // Each result's text is made first, directly.
    };
    struct Row {
        char const* name;
        std::vector<Step> steps;
        bool one_start = false; // Both texts start as the same string.
    };
    std::string const trail = "\xED\xB8\x80"; // U+DE00
    Row const rows[] = {
        { "one piece over and over", { { 0, "x", 300 } } },
        { "two pieces in turn", { { 0, "x", 1 }, { 0, "y", 1 }, { 0, "x", 1 }, { 0, "y", 1 }, { 0, "x", 40 } } },
        { "two texts in turn with one piece",
            { { 0, "x", 1 }, { 1, "x", 1 }, { 0, "x", 1 }, { 1, "x", 1 }, { 0, "x", 30 }, { 1, "x", 30 } } },
        { "pieces of every length and width",
            { { 0, "ab", 20 }, { 0, "abc", 20 }, { 0, "abcdefg", 20 }, { 0, "\xC3\xA9", 20 },
                { 0, "\xF0\x9F\x98\x80", 20 }, { 0, "ab", 20 } } },
        { "a piece the road refuses between",
            { { 0, "x", 10 }, { 0, trail, 1 }, { 0, "x", 10 }, { 0, "", 1 }, { 0, "x", 10 } } },
        { "results already in the heap",
            { { 0, "q", 20 }, { 0, "q", 1, true }, { 0, "q", 20 }, { 0, "r", 3, true }, { 0, "q", 20 } } },
        // The second text takes the first one's steps again: each result is found, not made.
        { "a text built twice", { { 0, "q", 50 }, { 1, "q", 50 }, { 1, "r", 1 }, { 0, "r", 1 } }, true },
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        Agent agent;
        Heap& heap = agent.heap;
        std::array<std::string, 2> models { repeated('a', 256), repeated('a', 255) + (row.one_start ? "a" : "b") };
        std::array<Value, 2> chains;
        for (size_t c = 0; c < chains.size(); ++c) {
            chains[c] = string_concat(
                agent, heap.string_from_str(models[c].substr(0, 200)), heap.string_from_str(models[c].substr(200)));
        }
        int in_room = 0;
        for (Step const& step : row.steps) {
            Value const piece = Value::small_string(step.piece);
            for (int i = 0; i < step.times; ++i) {
                Value& chain = chains[size_t(step.chain)];
                std::string& model = models[size_t(step.chain)];
                Wtf8Buf text;
                text.push_wtf8(model);
                text.push_wtf8(step.piece);
                model = text.release();
                Value const made = step.made_before ? heap.string_from_str(model) : Value();
                Value joined = string_append_in_room(agent, chain, piece);
                if (joined.is_empty()) {
                    auto checked = string_concat_checked(agent, chain, piece);
                    ASSERT_TRUE(checked.has_value());
                    joined = checked.value();
                } else {
                    ++in_room;
                }
                chain = joined;
                if (step.made_before) {
                    ASSERT_EQ(made, chain) << "step " << i;
                }
                ASSERT_EQ(heap.string_from_str(model), chain) << "step " << i;
                ASSERT_EQ(heap.string_record(chain).hash(), heap.string_hasher().hash_bytes(0, model)) << "step " << i;
                ASSERT_EQ(string_utf16_length(heap, chain), wtf8_utf16_units(model)) << "step " << i;
            }
        }
        EXPECT_GT(in_room, 0);
        for (size_t c = 0; c < chains.size(); ++c) {
            EXPECT_EQ(text_of(heap, chains[c]), models[c]);
        }
    }
}

// Sequences of joins on the + operator's road, each step checked against the same text built
// as plain bytes: the heap holds the result once (the text made directly is the same string,
// which compares the texts without freezing the buffer), its hash is its text's and its UTF-16
// length is counted right. The rows cross the buffer's growth steps, mix multi-byte pieces,
// prepend, extend older windows and join surrogate halves at the seam.
TEST(StringConcat, operator_joins_agree_with_plain_text)
{
    enum class Op { Append, Prepend, AppendToOlder };
    struct Step {
        Op op;
        std::string piece;
        int times;
    };
    struct Row {
        char const* name;
        std::vector<Step> steps;
        std::optional<uint64_t> heap_limit;
    };
    std::string const lead = "\xED\xA0\xBD"; // U+D83D
    std::string const trail = "\xED\xB8\x80"; // U+DE00
    Row const rows[] = {
        { "one byte at a time past the growth steps", { { Op::Append, "x", 700 } }, std::nullopt },
        { "pieces of every width",
            { { Op::Append, "\xC3\xA9", 50 }, { Op::Append, "\xE2\x82\xAC", 50 },
                { Op::Append, "\xF0\x9F\x98\x80", 50 }, { Op::Append, "abcdefg", 50 } },
            std::nullopt },
        { "prepends, then appends", { { Op::Prepend, "<", 150 }, { Op::Append, ">", 150 } }, std::nullopt },
        { "older windows extended by the text beside them and by another",
            { { Op::Append, "ab", 40 }, { Op::AppendToOlder, "ab", 3 }, { Op::AppendToOlder, "zz", 3 },
                { Op::Append, "c", 40 } },
            std::nullopt },
        { "surrogate halves join at the seam",
            { { Op::Append, lead, 1 }, { Op::Append, trail, 1 }, { Op::Append, "y", 20 }, { Op::Append, lead, 1 },
                { Op::Append, trail, 1 } },
            std::nullopt },
        { "past 4096 bytes under a heap limit", { { Op::Append, "0123456", 700 } }, uint64_t(1) << 30 },
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        Agent agent;
        Heap& heap = agent.heap;
        agent.heap_limit = row.heap_limit;
        std::string const start = repeated('a', 200) + repeated('b', 56);
        Value s
            = string_concat(agent, heap.string_from_str(repeated('a', 200)), heap.string_from_str(repeated('b', 56)));
        ASSERT_EQ(storage_of(heap, s), StringRecord::Storage::ConcatOwned);
        std::vector<std::pair<Value, std::string>> history { { s, start } };
        std::string model = start;
        for (Step const& step : row.steps) {
            Value piece = step.piece.size() <= 7 ? Value::small_string(step.piece) : heap.string_from_str(step.piece);
            for (int i = 0; i < step.times; ++i) {
                Wtf8Buf joined;
                JsResult<Value> result = Value();
                if (step.op == Op::Prepend) {
                    joined.push_wtf8(step.piece);
                    joined.push_wtf8(model);
                    result = string_concat_checked(agent, piece, s);
                } else {
                    // An older window: the string from a quarter of the history back.
                    auto const& from = step.op == Op::Append ? history.back() : history[history.size() * 3 / 4];
                    joined.push_wtf8(from.second);
                    joined.push_wtf8(step.piece);
                    result = string_concat_checked(agent, from.first, piece);
                }
                ASSERT_TRUE(result.has_value());
                model = joined.release();
                s = result.value();
                ASSERT_EQ(heap.string_from_str(model), s) << "step " << history.size();
                auto& record = heap.string_record(s);
                ASSERT_EQ(record.hash(), heap.string_hasher().hash_bytes(0, model));
                ASSERT_EQ(string_utf16_length(heap, s), wtf8_utf16_units(model));
                history.emplace_back(s, model);
            }
        }
        // Every string made on the way still reads its own text.
        for (auto const& [value, text] : history) {
            ASSERT_EQ(text_of(heap, value), text);
        }
    }
}

TEST(StringConcat, list_joins_short_texts_and_gives_up_unchecked_on_long_ones)
{
    Agent agent;
    Heap& heap = agent.heap;
    Value parts[] = { Value::small_string("ab"), Value::empty_string(), Value::small_string("cd"),
        heap.string_from_str("efghijkl") };
    auto joined = string_concat_list(agent, parts, false);
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(text_of(heap, *joined.value()), "abcdefghijkl");

    Value long_text = heap.string_from_str(repeated('z', 5000));
    Value long_parts[] = { long_text, Value::small_string("!") };
    auto gave_up = string_concat_list(agent, long_parts, false);
    ASSERT_TRUE(gave_up.has_value());
    EXPECT_FALSE(gave_up.value().has_value());
    auto checked = string_concat_list(agent, long_parts, true);
    ASSERT_TRUE(checked.has_value());
    EXPECT_EQ(string_byte_length(heap, *checked.value()), 5001u);
}

TEST(StringEquality, compares_texts_and_orders_by_utf16_units)
{
    Agent agent;
    Heap& heap = agent.heap;
    Value a = heap.string_from_str("abcdefgh");
    auto copy = heap.strings.push(StringRecord::copy_of("abcdefgh", hash_unset));
    Value b = Value::heap(ValueTag::String, copy.value());
    EXPECT_TRUE(string_equal(heap, a, b));
    EXPECT_FALSE(string_equal(heap, a, heap.string_from_str("abcdefgi")));
    struct Case {
        std::string_view x, y;
        int order;
    };
    // U+FF61 sorts after U+1F600 in code points but before it in UTF-16 units.
    Case const cases[] = { { "10", "9", -1 }, { "a", "b", -1 }, { "ab", "a", 1 }, { "same", "same", 0 },
        { "\xEF\xBD\xA1", "\xF0\x9F\x98\x80", 1 }, { "\xF0\x9F\x98\x80", "\xEF\xBD\xA1", -1 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.x) + " vs " + std::string(c.y));
        int order = string_compare_utf16(heap, heap.string_from_str(c.x), heap.string_from_str(c.y));
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order);
    }
}

}

namespace ozmin::vm {

TEST(HeapStringText, own_properties_and_utf16_ranges)
{
    Agent agent;
    Heap& heap = agent.heap;
    Value s = heap.string_from_str("abcd\xF0\x9F\x98\x80"
                                   "efg");
    auto length = string_get_own_property(heap, s, property_key_from_str(heap, "length"));
    ASSERT_TRUE(length.has_value());
    EXPECT_EQ(length->value, Value::integer(9));
    EXPECT_EQ(length->writable, 0);
    EXPECT_EQ(length->enumerable, 0);
    auto unit = string_get_own_property(heap, s, PropertyKey::integer(6));
    ASSERT_TRUE(unit.has_value());
    EXPECT_EQ(unit->value, Value::small_string("e"));
    EXPECT_EQ(unit->enumerable, 1);
    EXPECT_EQ(unit->configurable, 0);
    auto lead = string_own_property_value(heap, s, PropertyKey::integer(4));
    EXPECT_EQ(lead, Value::small_string("\xED\xA0\xBD"));
    EXPECT_FALSE(string_own_property_value(heap, s, PropertyKey::integer(9)).has_value());
    EXPECT_FALSE(string_own_property_value(heap, s, PropertyKey::integer(-1)).has_value());
    EXPECT_FALSE(string_own_property_value(heap, s, property_key_from_str(heap, "size")).has_value());

    // A start inside the pair puts the trail surrogate in front and starts after the pair.
    auto split = string_utf16_slice(heap, s, 5, 9);
    EXPECT_TRUE(split.trail_in_front);
    EXPECT_EQ(split.front_unit, 0xDE00);
    EXPECT_EQ(split.start_byte, 8u);
    EXPECT_EQ(split.end_byte, 11u);
    auto behind = string_utf16_slice(heap, s, 0, 5);
    EXPECT_TRUE(behind.lead_behind);
    EXPECT_EQ(behind.back_unit, 0xD83D);
    EXPECT_EQ(behind.end_byte, 4u);
    EXPECT_EQ(
        string_code_units_view(heap, s), (std::vector<uint16_t> { 'a', 'b', 'c', 'd', 0xD83D, 0xDE00, 'e', 'f', 'g' }));
    EXPECT_TRUE(string_code_units_view(heap, Value::empty_string()).empty());
}

TEST(PropertyDescriptors, complete_fills_the_absent_fields)
{
    PropertyDescriptor data;
    complete_property_descriptor(data);
    EXPECT_EQ(data, PropertyDescriptor::data(Value::undefined(), false, false, false));
    PropertyDescriptor accessor;
    accessor.get = Value::heap(ValueTag::BuiltinFunction, 3);
    accessor.enumerable = 1;
    complete_property_descriptor(accessor);
    EXPECT_EQ(accessor.set, Value::undefined());
    EXPECT_EQ(accessor.get, Value::heap(ValueTag::BuiltinFunction, 3));
    EXPECT_TRUE(accessor.value.is_empty());
    EXPECT_EQ(accessor.writable, PropertyDescriptor::absent);
    EXPECT_EQ(accessor.enumerable, 1);
    EXPECT_EQ(accessor.configurable, 0);
}

}
