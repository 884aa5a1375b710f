#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/types/string_search.h"

namespace ozmin::vm {

namespace {

// The naive search over UTF-16 code units that the byte search must agree with.
int64_t naive_index_of(std::string_view haystack, std::string_view needle, uint64_t from, bool backward)
{
    auto h = wtf8_to_utf16(haystack);
    auto n = wtf8_to_utf16(needle);
    if (n.size() > h.size()) {
        return -1;
    }
    int64_t last = int64_t(h.size() - n.size());
    if (!backward) {
        for (int64_t i = int64_t(std::min<uint64_t>(from, h.size())); i <= last; ++i) {
            if (std::equal(n.begin(), n.end(), h.begin() + i)) {
                return i;
            }
        }
        return -1;
    }
    for (int64_t i = std::min<int64_t>(int64_t(std::min<uint64_t>(from, uint64_t(last))), last); i >= 0; --i) {
        if (std::equal(n.begin(), n.end(), h.begin() + i)) {
            return i;
        }
    }
    return -1;
}

}

TEST(StringSearch, two_way_finds_what_a_byte_scan_finds)
{
    struct Case {
        std::string_view haystack;
        std::string_view needle;
        size_t from;
        size_t expected;
    };
    Case const cases[] = {
        { "abc", "", 1, 1 },
        { "abc", "c", 0, 2 },
        { "aab", "ab", 0, 1 },
        { "abababac", "ababac", 0, 2 },
        { "aaaaaaaab", "aaab", 0, 5 },
        { "abcabcabd", "abcabd", 0, 3 },
        { "xyzxyz", "xyz", 1, 3 },
        { "abc", "abcd", 0, wtf8_npos },
        { "aaaa", "aa", 3, wtf8_npos },
        { "banana", "nan", 0, 2 },
        { "zzzzzzzzzzzzzzzzzzzzzzzzzzzy", "zzzy", 0, 24 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.haystack) + " / " + std::string(c.needle));
        EXPECT_EQ(two_way_find(c.haystack, c.needle, c.from), c.expected);
    }
}

// Random texts over a small alphabet with ASCII, a 2-byte letter, a supplementary character
// and lone surrogates, joined as WTF-8 joins them, against the naive UTF-16 search.
TEST(StringSearch, searches_agree_with_a_naive_utf16_model)
{
    std::mt19937 random(1234);
    char const* pieces[] = { "a", "b", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xED\xA0\xBD", "\xED\xB8\x80" };
    auto make = [&](size_t n) {
        std::string text;
        for (size_t i = 0; i < n; ++i) {
            std::string_view piece = pieces[random() % 6];
            wtf8_append(text, piece);
        }
        return text;
    };
    for (int round = 0; round < 4000; ++round) {
        std::string haystack = make(random() % 24);
        std::string needle = make(random() % 4);
        uint64_t from = random() % 30;
        SCOPED_TRACE(::testing::Message() << "round " << round);
        EXPECT_EQ(wtf8_index_of(haystack, needle, from), naive_index_of(haystack, needle, from, false));
        if (!needle.empty()) {
            EXPECT_EQ(wtf8_last_index_of(haystack, needle, from), naive_index_of(haystack, needle, from, true));
        }
    }
}

// One-byte needles over ASCII runs longer than the 64-byte blocks of the fast scan: the byte
// and a non-ASCII letter (2, 3 or 4 bytes) at every offset around the block edges, and starts
// before, inside and after them, against the naive UTF-16 search.
TEST(StringSearch, one_byte_needles_over_long_ascii_runs_agree_with_the_model)
{
    std::mt19937 random(77);
    char const* letters[] = { "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xED\xA0\xBD" };
    for (int round = 0; round < 3000; ++round) {
        std::string haystack(random() % 300, 'a');
        if (round % 3 != 0 && !haystack.empty()) {
            haystack[random() % haystack.size()] = 'b';
        }
        if (round % 2 == 0) {
            haystack.insert(random() % (haystack.size() + 1), letters[random() % 4]);
        }
        uint64_t from = random() % 2 == 0 ? 0 : random() % 320;
        SCOPED_TRACE(::testing::Message() << "round " << round << " size " << haystack.size() << " from " << from);
        EXPECT_EQ(wtf8_index_of(haystack, "b", from), naive_index_of(haystack, "b", from, false));
        EXPECT_EQ(wtf8_index_of(haystack, "a", from), naive_index_of(haystack, "a", from, false));
    }
}

// Long and periodic needles over two letters, where the shift table and the period's memory
// decide, against a plain scan.
// Over two letters, and over bytes whose pairs share shift-table entries ((0, 8) and (1, 0)
// hash alike), so that a shared entry never passes for a matching last byte.
TEST(StringSearch, two_way_agrees_with_a_scan_on_long_periodic_needles)
{
    std::mt19937 random(99);
    std::string_view const alphabets[] = { "ab", std::string_view("\x00\x01\x08", 3), "abc" };
    for (int round = 0; round < 6000; ++round) {
        std::string_view letters = alphabets[round % 3];
        auto letter = [&] { return random() % 5 == 0 ? letters[1 + random() % (letters.size() - 1)] : letters[0]; };
        std::string haystack;
        std::string needle;
        size_t n = random() % 200;
        size_t m = 1 + random() % 40;
        for (size_t i = 0; i < n; ++i) {
            haystack.push_back(letter());
        }
        for (size_t i = 0; i < m; ++i) {
            needle.push_back(letter());
        }
        if (round % 2 == 0) {
            // Plant the needle (and a near miss) so that matches are found.
            size_t at = random() % (n + 1);
            haystack.insert(at, needle);
            std::string near = needle;
            near[random() % m] = letters[random() % letters.size()];
            haystack.insert(random() % (haystack.size() + 1), near);
        }
        size_t from = random() % (haystack.size() + 2);
        SCOPED_TRACE(::testing::Message() << haystack << " / " << needle << " from " << from);
        size_t expected = from > haystack.size() ? wtf8_npos : haystack.find(needle, from);
        EXPECT_EQ(two_way_find(haystack, needle, from), expected == std::string::npos ? wtf8_npos : expected);
    }
}

TEST(StringSearch, utf16_positions_map_to_bytes_and_back)
{
    // "a" U+00E9 U+1F600 "b": bytes 0, 1, 3, 7; units 0, 1, 2 (3 inside the pair), 4.
    std::string_view text = "a\xC3\xA9\xF0\x9F\x98\x80"
                            "b";
    struct Case {
        uint64_t units;
        size_t byte;
        bool split;
    };
    Case const cases[] = { { 0, 0, false }, { 1, 1, false }, { 2, 3, false }, { 3, 3, true }, { 4, 7, false },
        { 5, 8, false }, { 99, 8, false } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.units);
        Wtf8Position position = wtf8_position_of(text, c.units);
        EXPECT_EQ(position.byte, c.byte);
        EXPECT_EQ(position.split, c.split);
    }
    EXPECT_EQ(wtf8_units_before(text, 7), 4u);
    std::string joined = "\xED\xA0\xBD";
    wtf8_append(joined, "\xED\xB8\x80");
    EXPECT_EQ(joined, "\xF0\x9F\x98\x80");
}

}

namespace ozmin::vm {

// The unit count agrees with a decode of the prefix over long texts of every sequence width,
// with runs of one width longer than the counters' 255 blocks of 16 bytes.
TEST(StringSearch, unit_counts_agree_with_decoding_over_long_mixed_texts)
{
    char const* pieces[] = { "a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xED\xA0\xBD", "\xED\xB8\x80" };
    struct Case {
        char const* name;
        std::vector<int> widths; // indexes into pieces, repeated in turn
        size_t count;
        size_t ascii_prefix = 0; // bytes of ASCII before them
    };
    Case const cases[] = {
        { "ascii", { 0 }, 9000 },
        { "two-byte", { 1 }, 5000 },
        { "four-byte", { 3 }, 2100 },
        { "mixed", { 0, 1, 2, 3, 4, 0, 5, 0 }, 3000 },
        { "lone surrogates", { 4, 0, 5 }, 2500 },
        { "ascii, then mixed", { 1, 0, 3 }, 900, 1000 },
        { "ascii, then one four-byte", { 3 }, 1, 4099 },
    };
    std::mt19937 random(11);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        std::vector<size_t> starts;
        for (size_t k = 0; k < c.ascii_prefix; ++k) {
            starts.push_back(text.size());
            text += 'x';
        }
        for (size_t k = 0; k < c.count; ++k) {
            starts.push_back(text.size());
            text += pieces[c.widths[k % c.widths.size()]];
        }
        starts.push_back(text.size());
        // Every boundary near the ends of the blocks, and some at random.
        std::vector<size_t> probes = { 0, starts.size() - 1, starts.size() / 2 };
        for (int k = 0; k < 60; ++k) {
            probes.push_back(random() % starts.size());
        }
        for (size_t probe : probes) {
            size_t bytes = starts[probe];
            uint64_t expected = wtf8_to_utf16(std::string_view(text).substr(0, bytes)).size();
            ASSERT_EQ(wtf8_units_before(text, bytes), expected) << bytes;
        }
        // Short spans from inside the text, up to 20 pieces, as split counts them.
        for (int k = 0; k < 200; ++k) {
            size_t first = random() % starts.size();
            size_t last = std::min(starts.size() - 1, first + random() % 21);
            std::string_view rest = std::string_view(text).substr(starts[first]);
            size_t bytes = starts[last] - starts[first];
            uint64_t expected = wtf8_to_utf16(rest.substr(0, bytes)).size();
            ASSERT_EQ(wtf8_units_before(rest, bytes), expected) << starts[first] << " " << bytes;
        }
    }
}

}

namespace ozmin::vm {

namespace {

// A naive model of a WTF-8 text: the UTF-16 units of each code point and where it starts.
struct NaiveText {
    std::vector<uint16_t> units;
    std::vector<size_t> lead_of_unit; // the byte offset of each unit's code point
    std::vector<bool> trail; // the unit is the second half of a pair
};

NaiveText naive_decode(std::string_view text)
{
    NaiveText model;
    for (size_t i = 0; i < text.size();) {
        auto b = [&](size_t k) { return uint32_t(uint8_t(text[i + k])); };
        uint32_t lead = b(0);
        size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t cp = width == 1 ? lead
            : width == 2         ? ((lead & 0x1F) << 6) | (b(1) & 0x3F)
            : width == 3         ? ((lead & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F)
                                 : ((lead & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        if (cp >= 0x10000) {
            model.units.push_back(uint16_t(0xD800 + ((cp - 0x10000) >> 10)));
            model.units.push_back(uint16_t(0xDC00 + (cp & 0x3FF)));
            model.lead_of_unit.insert(model.lead_of_unit.end(), { i, i });
            model.trail.insert(model.trail.end(), { false, true });
        } else {
            model.units.push_back(uint16_t(cp));
            model.lead_of_unit.push_back(i);
            model.trail.push_back(false);
        }
        i += width;
    }
    return model;
}

}

// Runs of two-byte forms (decoded sixteen or eight bytes at a time) that end in three- and
// four-byte forms, ASCII or a lead in the last byte of a step, every run length and tail: the
// decoded units are the model's, and nothing is written past them into room of one unit a
// byte.
TEST(StringSearch, decoding_runs_of_two_byte_forms_writes_only_their_units)
{
    char const* tails[] = { "", "\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",
        "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "\xED\xA0\xBD\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "a",
        "ab\xD0\xB6", "\xE2\x82\xAC\xD0\xB6\xD0\xB6" };
    for (size_t ascii = 0; ascii < 4; ++ascii) {
        for (size_t pairs = 0; pairs <= 80; ++pairs) {
            for (char const* tail : tails) {
                std::string text(ascii, 'x');
                for (size_t k = 0; k < pairs; ++k) {
                    // Now and then an ASCII byte, so that a lead falls on every place of a step.
                    text += k % 7 == 3 ? "\xD0\xB6 " : "\xD0\xB6";
                }
                for (int repeat = 0; repeat < 3; ++repeat) {
                    text += tail;
                }
                NaiveText model = naive_decode(text);
                std::vector<char16_t> written(text.size() + 1, u'#');
                ASSERT_EQ(wtf8_to_utf16(text, written.data()), model.units.size()) << text;
                ASSERT_TRUE(std::equal(model.units.begin(), model.units.end(), written.begin())) << text;
                for (size_t k = model.units.size(); k < written.size(); ++k) {
                    ASSERT_EQ(written[k], u'#') << text << " at " << k;
                }
            }
        }
    }
}

// Decoding to UTF-16 and mapping positions from a known place agree with the naive model over
// texts of every sequence width: ASCII runs longer than a block, two-byte runs (Cyrillic),
// three-byte forms, pairs and lone surrogates, mixed; each walk starts at a code point boundary
// and ends anywhere at or after it, inside a pair too.
TEST(StringSearch, decoding_and_walks_from_a_place_agree_with_a_naive_model)
{
    char const* pieces[] = { "a", "\xD0\xB6", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xED\xA0\xBD", "\xED\xB8\x80", " " };
    struct Case {
        char const* name;
        std::vector<int> widths; // indexes into pieces, repeated in turn
        size_t count;
    };
    Case const cases[] = {
        { "ascii", { 0 }, 300 },
        { "two-byte words", { 1, 1, 1, 1, 1, 1, 1, 1, 1, 6 }, 400 },
        { "three-byte", { 2 }, 200 },
        { "pairs", { 3 }, 120 },
        { "mixed", { 0, 1, 2, 3, 4, 0, 5, 6, 1, 1 }, 400 },
        { "lone surrogates", { 4, 0, 5, 5, 4 }, 200 },
        { "ascii then two-byte", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 }, 400 },
    };
    std::mt19937 random(23);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (size_t k = 0; k < c.count; ++k) {
            text += pieces[c.widths[k % c.widths.size()]];
        }
        NaiveText model = naive_decode(text);
        EXPECT_EQ(wtf8_to_utf16(text), model.units);
        std::vector<char16_t> written(text.size() + 1, u'#');
        ASSERT_EQ(wtf8_to_utf16(text, written.data()), model.units.size());
        EXPECT_TRUE(std::equal(model.units.begin(), model.units.end(), written.begin()));
        EXPECT_EQ(written[model.units.size()], u'#');
        size_t length = model.units.size();
        for (int k = 0; k < 3000; ++k) {
            uint64_t before = random() % (length + 1);
            while (before < length && model.trail[before]) {
                --before;
            }
            size_t byte = before < length ? model.lead_of_unit[before] : text.size();
            uint64_t units = before + random() % (k % 2 == 0 ? 40 : length + 3 - before);
            Wtf8Position position = wtf8_position_from(text, byte, before, units);
            SCOPED_TRACE(::testing::Message() << "from " << before << " to " << units);
            if (units >= length) {
                EXPECT_EQ(position.byte, text.size());
                EXPECT_FALSE(position.split);
            } else {
                EXPECT_EQ(position.byte, model.lead_of_unit[units]);
                EXPECT_EQ(position.split, bool(model.trail[units]));
            }
            Wtf8Position from_start = wtf8_position_of(text, units);
            EXPECT_EQ(from_start.byte, position.byte);
            EXPECT_EQ(from_start.split, position.split);
        }
    }
}

}
