#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "base/arena_optional.h"
#include "base/checked_math.h"
#include "base/failure_text.h"
#include "base/failure_text_builder.h"
#include "base/heap_optional.h"
#include "base/json_quote.h"
#include "base/result.h"
#include "base/text_bytes.h"

namespace {

constexpr std::string_view too_big = "too big";

base::Result<int> half_of_even(int n)
{
    if (n % 2 != 0) {
        return base::Error("odd");
    }
    if (n > 100) {
        return too_big;
    }
    return n / 2;
}

base::Result<int> quarter(int n)
{
    int half = BASE_TRY(half_of_even(n));
    return BASE_TRY(half_of_even(half));
}

}

TEST(Result, carries_value_or_error_and_try_passes_errors_on)
{
    struct Case {
        int input;
        bool ok;
        int value;
        std::string_view error;
    };
    Case const cases[]
        = { { 8, true, 2, "" }, { 6, false, 0, "odd" }, { 3, false, 0, "odd" }, { 400, false, 0, "too big" } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto r = quarter(c.input);
        ASSERT_EQ(r.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*r, c.value);
        } else {
            EXPECT_EQ(r.error().text(), c.error);
        }
    }
}

// A word of 4-byte alignment, as the engine's value is, and an error that holds one.
struct [[gnu::packed, gnu::aligned(4)]] PackedWord { uint64_t bits; };
struct WordError {
    PackedWord word;
};
// A word of 8-byte alignment and its error.
struct AlignedWord {
    uint64_t bits;
};
struct AlignedError {
    AlignedWord word;
};

template<typename T, typename E> base::Result<T, E> made(bool failed, uint64_t bits)
{
    if (failed) {
        return E { T { bits } };
    }
    return T { bits };
}

template<typename T, typename E> void expect_round_trip(bool failed, uint64_t bits)
{
    auto made_result = made<T, E>(failed, bits);
    auto copy = made_result;
    ASSERT_EQ(copy.is_error(), failed);
    ASSERT_EQ(copy.has_value(), !failed);
    EXPECT_EQ(failed ? copy.error().word.bits : copy.value().bits, bits);
    EXPECT_EQ(failed ? copy.release_error().word.bits : copy.release_value().bits, bits);
}

// The word-sized results keep a tag as wide as their alignment beside a union; the others a
// variant. Both keep the variant's size, and the tag alone says which is held, whatever the
// payload's bits (all zero, all one, the tag's own values).
TEST(Result, word_sized_results_keep_the_variant_size_and_tell_value_from_error)
{
    static_assert(base::detail::WordSizedPayloads<PackedWord, WordError>);
    static_assert(base::detail::WordSizedPayloads<AlignedWord, AlignedError>);
    static_assert(
        !base::detail::WordSizedPayloads<uint32_t,
            WordError> || sizeof(base::Result<uint32_t, WordError>) == sizeof(std::variant<uint32_t, WordError>));
    static_assert(!base::detail::WordSizedPayloads<uint16_t, uint16_t>);
    static_assert(!base::detail::WordSizedPayloads<int, base::Error>);
    static_assert(sizeof(base::Result<PackedWord, WordError>) == sizeof(std::variant<PackedWord, WordError>));
    static_assert(sizeof(base::Result<PackedWord, WordError>) == 12);
    static_assert(sizeof(base::Result<AlignedWord, AlignedError>) == sizeof(std::variant<AlignedWord, AlignedError>));
    static_assert(std::is_trivially_copyable_v<base::Result<PackedWord, WordError>>);
    uint64_t const payloads[] = { 0, 1, ~uint64_t(0), uint64_t(1) << 32 };
    for (uint64_t bits : payloads) {
        for (bool failed : { false, true }) {
            SCOPED_TRACE(testing::Message() << bits << (failed ? " error" : " value"));
            expect_round_trip<PackedWord, WordError>(failed, bits);
            expect_round_trip<AlignedWord, AlignedError>(failed, bits);
        }
    }
}

TEST(FailureText, quotes_and_cuts_after_64_bytes)
{
    EXPECT_EQ(base::quoted("abc"), "\"abc\"");
    std::string const exact(64, 'x');
    EXPECT_EQ(base::quoted(exact), "\"" + exact + "\"");
    EXPECT_EQ(base::quoted(exact + "y"), "\"" + exact + "...\"");
}

TEST(CheckedMath, reports_overflow)
{
    EXPECT_EQ(base::checked_add<uint32_t>(0xFFFFFFFFu, 1u), std::nullopt);
    EXPECT_EQ(base::checked_mul<uint64_t>(1ull << 32, 1ull << 32), std::nullopt);
    EXPECT_EQ(base::checked_add<int>(2, 3), 5);
}

TEST(CheckedMath, floats_saturate_to_32_bit_integers_toward_zero)
{
    double const inf = std::numeric_limits<double>::infinity();
    std::pair<double, std::int32_t> const cases[]
        = { { std::nan(""), 0 }, { 2.9, 2 }, { -2.9, -2 }, { -0.5, 0 }, { 2147483647.5, INT32_MAX }, { 3e9, INT32_MAX },
              { inf, INT32_MAX }, { -2147483648.0, INT32_MIN }, { -3e9, INT32_MIN }, { -inf, INT32_MIN } };
    for (auto const& [value, expected] : cases) {
        EXPECT_EQ(base::saturated_i32(value), expected) << value;
    }
    // The nearest floats below and at 2^31.
    EXPECT_EQ(base::saturated_i32(2147483520.0f), 2147483520);
    EXPECT_EQ(base::saturated_i32(2147483648.0f), INT32_MAX);
    EXPECT_EQ(base::saturated_i32(std::nanf("")), 0);
}

TEST(FailureTextBuilder, fills_each_hole_in_turn_with_texts_decimals_and_hexadecimals)
{
    struct Case {
        std::string_view name;
        std::string actual;
        std::string_view expected;
    };
    Case const cases[] = {
        { "no holes", base::fill_text("plain"), "plain" },
        { "text and numbers", base::fill_text("kind {} on runtime {}: {}", 7u, uint32_t { 4294967295 }, "gone"),
            "kind 7 on runtime 4294967295: gone" },
        { "negative and 64-bit", base::fill_text("{} {}", -12, uint64_t { 18446744073709551615u }),
            "-12 18446744073709551615" },
        { "hexadecimal without leading zeros", base::fill_text("0x{} 0x{}", base::Hex { 0x2008 }, base::Hex { 0 }),
            "0x2008 0x0" },
        { "holes at both ends", base::fill_text("{}-{}", std::string("a"), std::string_view("b")), "a-b" },
        { "fewer values than holes", base::fill_text("{} and {}", 1), "1 and {}" },
        { "more values than holes", base::fill_text("only {}", 1, 2), "only 1" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(FailureTextBuilder, named_holes_take_values_in_turn_and_other_braces_stay_text)
{
    struct Case {
        std::string_view name;
        std::string actual;
        std::string_view expected;
    };
    Case const cases[] = {
        { "named holes", base::fill_text("Cannot read property '{key}' of {base}.", "x", "null"),
            "Cannot read property 'x' of null." },
        { "names with digits and underscores", base::fill_text("{first_1}{}{b2}", 1, 2, 3), "123" },
        { "braces that are no hole", base::fill_text("{ {Key} {a-b} {} }{", 5), "{ {Key} {a-b} 5 }{" },
        { "an unclosed name", base::fill_text("end {name", 1), "end {name" },
        { "a named hole past the last value", base::fill_text("{a} and {b}", 1), "1 and {b}" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
    EXPECT_EQ(base::fixed_text_size("Cannot read property '{key}' of {base}."), 28u);
    EXPECT_EQ(base::fixed_text_size("{first_1}{}{b2}"), 0u);
    EXPECT_EQ(base::fixed_text_size("{ {Key} {a-b} {} }{"), 17u);
    EXPECT_EQ(base::fixed_text_size("end {name"), 9u);
}

TEST(JsonQuote, escapes_quote_backslash_controls_and_delete_and_keeps_utf8)
{
    struct Case {
        std::string_view text;
        std::string_view quoted;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "", R"("")" },
             { "a\"b\\c", R"("a\"b\\c")" },
             { std::string_view("\0\n\x1F\x7F", 4), R"("\u0000\u000a\u001f\u007f")" },
             { "caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\"" },
         }) {
        std::string out = "x";
        base::append_json_quoted(out, c.text);
        EXPECT_EQ(out, "x" + std::string(c.quoted));
    }
}

// The out-of-line optional keeps `std::optional`'s meaning: deep copies, `= {}` empties,
// assignment into a held value reuses it, and a moved-out value leaves the holder set.
TEST(HeapOptional, behaves_as_an_optional_with_its_value_out_of_line)
{
    static_assert(sizeof(base::HeapOptional<std::vector<int>>) == sizeof(void*));
    base::HeapOptional<std::vector<int>> a;
    EXPECT_FALSE(a);
    EXPECT_TRUE(a == std::nullopt);
    EXPECT_EQ(a.value_or(std::vector<int> { 9 }), std::vector<int> { 9 });
    a = std::vector<int> { 1, 2 };
    ASSERT_TRUE(a.has_value());
    std::vector<int> const* held = &*a;
    a = std::vector<int> { 3 };
    EXPECT_EQ(&*a, held);
    EXPECT_EQ(*a, std::vector<int> { 3 });
    base::HeapOptional<std::vector<int>> b = a;
    b->push_back(4);
    EXPECT_EQ(a->size(), 1u);
    EXPECT_EQ(b->size(), 2u);
    b = a;
    EXPECT_EQ(*b, *a);
    std::vector<int> moved = std::move(b).value_or(std::vector<int> {});
    EXPECT_EQ(moved, std::vector<int> { 3 });
    EXPECT_TRUE(b.has_value());
    b = {};
    EXPECT_FALSE(b.has_value());
    b.emplace(2u, 7);
    EXPECT_EQ(*b, (std::vector<int> { 7, 7 }));
    b = std::nullopt;
    a.reset();
    EXPECT_FALSE(a || b);
    base::HeapOptional<std::vector<int>> c = std::move(a);
    EXPECT_FALSE(c);
}

// An arena-held optional means what a heap-held one means through every operation, copies
// leave the arena, moves keep the block, and emptied values give their blocks back for
// the next ones, over enough values to cross several chunks.
TEST(ArenaOptional, holds_in_an_arena_what_a_heap_holder_holds_and_gives_blocks_back)
{
    static_assert(sizeof(base::ArenaOptional<std::string>) == sizeof(void*));
    // Long enough to own heap memory: a value left undestroyed is a leak the leak check sees.
    auto text = [](std::size_t i) { return std::string(40, 'a') + std::to_string(i); };
    base::BlockArena<std::string> arena;
    constexpr std::size_t count = 600;
    std::vector<base::ArenaOptional<std::string>> in_arena(count);
    std::vector<base::ArenaOptional<std::string>> on_heap(count);
    for (std::size_t i = 0; i < count; ++i) {
        in_arena[i].emplace_in(arena, text(i));
        on_heap[i].emplace(text(i));
        EXPECT_TRUE(in_arena[i].in_arena());
        EXPECT_FALSE(on_heap[i].in_arena());
    }
    EXPECT_EQ(arena.live(), count);
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(*in_arena[i], text(i));
    }

    enum class Step {
        copy_in,
        copy_over,
        copy_empty,
        move_in,
        move_over,
        assign_self,
        reset,
        edit,
        refill,
        value_over,
        value_into_empty,
        value_moved_out,
    };
    struct Case {
        Step step;
        std::size_t live_change;
    };
    Case const cases[] = {
        { Step::copy_in, 0 },
        { Step::copy_over, 0 },
        { Step::copy_empty, 1 },
        { Step::move_in, 0 },
        { Step::move_over, 1 },
        { Step::assign_self, 0 },
        { Step::reset, 1 },
        { Step::edit, 0 },
        { Step::refill, 1 },
        { Step::value_over, 0 },
        { Step::value_into_empty, 1 },
        { Step::value_moved_out, 0 },
    };
    std::size_t next = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        std::size_t const live = arena.live();
        std::size_t const at = next;
        next += 2;
        base::ArenaOptional<std::string>& a = in_arena[at];
        base::ArenaOptional<std::string>& h = on_heap[at];
        std::string const* const block = &*a;
        switch (c.step) {
        case Step::copy_in: {
            base::ArenaOptional<std::string> const copy = a;
            EXPECT_FALSE(copy.in_arena());
            EXPECT_EQ(*copy, *h);
            EXPECT_NE(&*copy, block);
            break;
        }
        case Step::copy_over:
            // Into a held value: assigned in place, the block kept.
            a = on_heap[at + 1];
            h = on_heap[at + 1];
            EXPECT_EQ(&*a, block);
            EXPECT_TRUE(a.in_arena());
            break;
        case Step::copy_empty: {
            base::ArenaOptional<std::string> const none;
            a = none;
            h = none;
            break;
        }
        case Step::move_in: {
            base::ArenaOptional<std::string> taken = std::move(a);
            EXPECT_FALSE(a.has_value());
            EXPECT_EQ(&*taken, block);
            EXPECT_TRUE(taken.in_arena());
            a = std::move(taken);
            EXPECT_EQ(&*a, block);
            break;
        }
        case Step::move_over: {
            // The value moved over goes, and its block with it; the moved one keeps its own.
            std::string const* const moved_block = &*in_arena[at + 1];
            a = std::move(in_arena[at + 1]);
            h = std::move(on_heap[at + 1]);
            EXPECT_EQ(&*a, moved_block);
            EXPECT_FALSE(in_arena[at + 1].has_value());
            break;
        }
        case Step::assign_self: {
            auto& same = a;
            a = same;
            EXPECT_EQ(&*a, block);
            break;
        }
        case Step::reset:
            a = std::nullopt;
            h.reset();
            break;
        case Step::edit:
            a->append("x");
            h->append("x");
            break;
        case Step::refill:
            // A heap value over an arena one gives the block back and takes none.
            a.emplace("heap");
            h.emplace("heap");
            EXPECT_FALSE(a.in_arena());
            break;
        case Step::value_over:
            // A value stored over a held one goes into its block.
            a = std::string("stored");
            h = std::string("stored");
            EXPECT_EQ(&*a, block);
            EXPECT_TRUE(a.in_arena());
            break;
        case Step::value_into_empty:
            a.reset();
            h.reset();
            a = std::string("stored");
            h = std::string("stored");
            EXPECT_FALSE(a.in_arena());
            break;
        case Step::value_moved_out: {
            // Moved out, the value leaves the holder set and its block held.
            std::string const out = std::move(a).value_or(std::string("none"));
            std::string const expected = std::move(h).value_or(std::string("none"));
            EXPECT_EQ(out, expected);
            EXPECT_EQ(&*a, block);
            base::ArenaOptional<std::string> none;
            EXPECT_EQ(std::move(none).value_or(std::string("none")), "none");
            break;
        }
        }
        EXPECT_EQ(a.has_value(), h.has_value());
        if (a && h) {
            EXPECT_EQ(*a, *h);
        }
        EXPECT_EQ(live - arena.live(), c.live_change);
    }
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(in_arena[i].has_value(), on_heap[i].has_value()) << i;
        if (in_arena[i]) {
            EXPECT_EQ(*in_arena[i], *on_heap[i]) << i;
        }
    }
    // The last block given back is the next one taken.
    std::string const* const freed = &*in_arena[count - 1];
    in_arena[count - 1].reset();
    base::ArenaOptional<std::string> again;
    again.emplace_in(arena, "again");
    EXPECT_EQ(&*again, freed);
    again.reset();
    in_arena.clear();
    EXPECT_EQ(arena.live(), 0u);
}

// An empty holder's default value in an arena, by `emplace_default_in_empty` (whose arena
// grows out of line) and by `emplace_default_in`, over small chunks that the arenas grow
// many times, with blocks given back between: each takes the block given back last, else a
// new one, holds a default value, and both arenas keep as many blocks.
TEST(ArenaOptional, default_value_of_an_empty_holder_takes_the_block_a_general_emplace_takes)
{
    struct Content {
        std::vector<int> values;
        int width { 7 };
        std::uint8_t active { 3 };
    };
    base::BlockArena<Content> empty_road { 1, 4 };
    base::BlockArena<Content> general_road { 1, 4 };
    constexpr std::size_t count = 300;
    std::vector<base::ArenaOptional<Content>> by_empty(count);
    std::vector<base::ArenaOptional<Content>> by_general(count);
    Content const* freed[2] = { nullptr, nullptr };
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        Content& made = by_empty[i].emplace_default_in_empty(empty_road);
        by_general[i].emplace_default_in(general_road);
        EXPECT_TRUE(by_empty[i].in_arena());
        EXPECT_EQ(&made, &*by_empty[i]);
        EXPECT_TRUE(made.values.empty());
        EXPECT_EQ(made.width, 7);
        EXPECT_EQ(made.active, 3);
        // Written, so that a block two holders share shows.
        made.values.assign(i % 5, static_cast<int>(i));
        if (freed[0] != nullptr) {
            EXPECT_EQ(&*by_empty[i], freed[0]);
            EXPECT_EQ(&*by_general[i], freed[1]);
        }
        freed[0] = freed[1] = nullptr;
        // Every third value goes, and the next one takes its block.
        if (i % 3 == 2) {
            freed[0] = &*by_empty[i - 1];
            freed[1] = &*by_general[i - 1];
            by_empty[i - 1].reset();
            by_general[i - 1].reset();
        }
        EXPECT_EQ(empty_road.live(), general_road.live());
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (by_empty[i]) {
            EXPECT_EQ(by_empty[i]->values, std::vector<int>(i % 5, static_cast<int>(i))) << i;
        }
    }
    by_empty.clear();
    by_general.clear();
    EXPECT_EQ(empty_road.live(), 0u);
}

namespace {

// The byte-at-a-time answers that the word-at-a-time scans must give.
std::size_t plain_nul_offset(std::string_view text) { return std::min(text.find('\0'), text.size()); }

std::size_t plain_code_points_before_nul(std::string_view text)
{
    std::size_t count = 0;
    for (unsigned char const c : text.substr(0, plain_nul_offset(text))) {
        count += (c & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

}

TEST(TextBytes, counts_code_points_and_finds_the_nul_as_a_byte_walk_does)
{
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::size_t nul;
        std::size_t code_points;
    };
    Case const cases[] = {
        { "", 0, 0 },
        { " ", 1, 1 },
        { "market", 6, 6 },
        { "quarter!", 8, 8 },
        { "revenues.", 9, 9 },
        { "caf\xC3\xA9", 5, 4 },
        { "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 9, 3 },
        { "\xF0\x9F\x98\x80", 4, 1 },
        // A stray continuation byte starts nothing; any other invalid byte counts one.
        { "\x80\xBF\x80", 3, 0 },
        { "\xFF\xFE\xC0", 3, 3 },
        { "ab\0cd"s, 2, 2 },
        { "\0abc"s, 0, 0 },
        { "abcdefg\0\x80"s, 7, 7 },
        { "abcdefgh\0"s, 8, 8 },
        { "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\0\xA9"s, 7, 4 },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(base::nul_offset(c.text), c.nul) << c.text;
        EXPECT_EQ(base::before_nul(c.text).size(), c.nul) << c.text;
        EXPECT_EQ(base::code_points_before_nul(c.text), c.code_points) << c.text;
    }
    // Every length up to five words, of bytes drawn from the kinds that matter (NUL, ASCII,
    // lead, continuation, invalid), each text in a heap block of its own size: a read past
    // either end shows under the address sanitizer.
    unsigned char const kinds[] = { 0x00, 'a', 0x7F, 0x80, 0xBF, 0xC3, 0xE2, 0xF0, 0xFF, 0x01 };
    std::uint32_t seed = 12345;
    for (std::size_t size = 0; size <= 40; ++size) {
        for (int round = 0; round < 200; ++round) {
            auto bytes = std::make_unique<char[]>(size == 0 ? 1 : size);
            for (std::size_t i = 0; i < size; ++i) {
                seed = seed * 1103515245u + 12345u;
                // NUL rarely, so that long texts reach their end.
                std::uint32_t const pick = (seed >> 16) % 40;
                bytes[i] = static_cast<char>(pick < 39 ? kinds[1 + pick % 9] : kinds[0]);
            }
            std::string_view const text(bytes.get(), size);
            ASSERT_EQ(base::nul_offset(text), plain_nul_offset(text)) << size << " " << round;
            ASSERT_EQ(base::before_nul(text), text.substr(0, plain_nul_offset(text))) << size << " " << round;
            ASSERT_EQ(base::code_points_before_nul(text), plain_code_points_before_nul(text)) << size << " " << round;
        }
    }
}
