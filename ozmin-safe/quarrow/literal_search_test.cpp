#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/quarrow/literal_search.h"
#include "ozmin-safe/quarrow/matcher.h"

namespace quarrow {
namespace {

// The first start at or after `from` where every position takes its unit, one at a time.
template<typename Unit>
std::size_t find_slowly(std::vector<Unit> const& subject, std::size_t from, std::vector<PrefixUnit> const& prefix)
{
    for (std::size_t at = from; at + prefix.size() <= subject.size(); ++at) {
        bool all = true;
        for (std::size_t i = 0; i < prefix.size() && all; ++i) {
            all = subject[at + i] == prefix[i].a || subject[at + i] == prefix[i].b;
        }
        if (all) {
            return at;
        }
    }
    return subject.size();
}

// Every subject length up to past two blocks, every start, prefixes of one to eighteen
// positions (one or two units each) planted at every place and near-missed by one unit: the
// screened search agrees with the plain one, in bytes and in code units.
TEST(QuarrowLiteralSearch, agrees_with_a_plain_search_at_every_place_and_length)
{
    std::vector<std::vector<PrefixUnit>> prefixes = {
        { { 'a', 'a' } },
        { { 's', 'S' } },
        { { 'a', 'a' }, { 'b', 'b' } },
        { { 's', 'S' }, { 't', 'T' }, { 'o', 'O' } },
        { { 'a', 'a' }, { 'a', 'a' }, { 'b', 'b' } },
    };
    std::vector<PrefixUnit> long_prefix;
    for (char c = 'c'; c < 'c' + 18; ++c) {
        long_prefix.push_back({ char16_t(c), char16_t(c - 32) });
    }
    prefixes.push_back(long_prefix);
    // Rare units in the middle: the screen tests those positions, not the first and last.
    prefixes.push_back({ { 's', 's' }, { 'x', 'x' }, { 'a', 'a' }, { 'q', 'Q' }, { 's', 's' } });
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= 40; ++length) {
        lengths.push_back(length);
    }
    for (std::size_t length : { 47, 63, 64, 65, 81, 97, 111, 127, 128, 129, 145, 160 }) {
        lengths.push_back(length);
    }
    for (auto const& prefix : prefixes) {
        // Past two blocks of sixteen, thirty-two and sixty-four bytes, the long prefix included.
        for (std::size_t length : lengths) {
            for (std::size_t place = 0; place <= length; ++place) {
                for (int variant = 0; variant < 4; ++variant) {
                    std::vector<std::uint8_t> bytes(length, 'a');
                    for (std::size_t i = 0; i < length; ++i) {
                        bytes[i] = std::uint8_t("ab sx"[(i * 7 + variant) % 5]);
                    }
                    for (std::size_t i = 0; i < prefix.size() && place + i < length; ++i) {
                        bytes[place + i] = std::uint8_t(i % 2 ? prefix[i].b : prefix[i].a);
                    }
                    if (variant == 2 && place + prefix.size() - 1 < length) {
                        // The last position misses.
                        bytes[place + prefix.size() - 1] = '#';
                    }
                    if (variant == 3 && place + prefix.size() <= length) {
                        // A position that moves along misses by its unit's case bit.
                        std::size_t miss = (place + length) % prefix.size();
                        bytes[place + miss] = std::uint8_t(prefix[miss].a ^ 0x01);
                    }
                    std::vector<char16_t> units(bytes.begin(), bytes.end());
                    for (auto& unit : units) {
                        unit = unit == 'x' ? u'\u0445' : unit;
                    }
                    for (std::size_t from = 0; from <= length + 1; ++from) {
                        ASSERT_EQ(find_prefix(std::span<std::uint8_t const>(bytes), from, prefix),
                            find_slowly(bytes, from, prefix))
                            << "length " << length << " place " << place << " from " << from;
                        ASSERT_EQ(find_prefix(std::span<char16_t const>(units), from, prefix),
                            find_slowly(units, from, prefix))
                            << "length " << length << " place " << place << " from " << from;
                    }
                }
            }
        }
    }
}

// Prefixes of Cyrillic units whose case pairs differ in one bit or in more, and pairs apart in
// both bytes, planted and near-missed at every place of subjects up to past two blocks: the
// search agrees with a plain one.
TEST(QuarrowLiteralSearch, unit_prefixes_of_case_pairs_agree_with_a_plain_search)
{
    std::vector<std::vector<PrefixUnit>> const prefixes = {
        // а/А, б/Б, в/В differ in 0x20.
        { { 0x0430, 0x0410 }, { 0x0431, 0x0411 }, { 0x0432, 0x0412 } },
        // ё/Ё differ in 0x50.
        { { 0x0451, 0x0401 }, { 0x0436, 0x0416 } },
        // Nine positions: the lanes cover eight, the ninth is checked alone.
        { { 0x0430, 0x0410 }, { 0x0431, 0x0411 }, { 0x0432, 0x0412 }, { 0x0433, 0x0413 }, { 0x0434, 0x0414 },
            { 0x0435, 0x0415 }, { 0x0436, 0x0416 }, { 0x0437, 0x0417 }, { 0x0438, 0x0418 } },
        // х/Х differ in 0x60.
        { { 0x0445, 0x0425 }, { 0x0440, 0x0420 }, { 0x0430, 0x0410 }, { 0x043D, 0x041D }, { 0x0438, 0x0418 } },
        // One bit apart in the high byte.
        { { 0x0130, 0x0030 }, { 'a', 'a' } },
        // Apart in both bytes: the high byte of one and the low byte of the other (U+0131, a
        // near miss) is neither.
        { { 'a', 'a' }, { 0x0130, 0x0031 }, { 0x0445, 0x0425 } },
    };
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= 40; ++length) {
        lengths.push_back(length);
    }
    for (std::size_t length : { 47, 63, 64, 65, 81 }) {
        lengths.push_back(length);
    }
    for (auto const& prefix : prefixes) {
        for (std::size_t length : lengths) {
            for (std::size_t place = 0; place <= length; ++place) {
                for (int variant = 0; variant < 3; ++variant) {
                    std::vector<char16_t> units(length);
                    for (std::size_t i = 0; i < length; ++i) {
                        units[i] = u"\u0430\u0410 a\u0445\u0401"[(i * 5 + std::size_t(variant)) % 7];
                    }
                    for (std::size_t i = 0; i < prefix.size() && place + i < length; ++i) {
                        units[place + i] = (i + std::size_t(variant)) % 2 ? prefix[i].b : prefix[i].a;
                    }
                    if (variant == 2 && place + prefix.size() <= length) {
                        // One position misses by a unit one bit away from both of its units.
                        std::size_t miss = (place + length) % prefix.size();
                        units[place + miss] = char16_t(prefix[miss].a ^ 0x0001);
                    }
                    for (std::size_t from = 0; from <= length + 1; ++from) {
                        ASSERT_EQ(find_prefix(std::span<char16_t const>(units), from, prefix),
                            find_slowly(units, from, prefix))
                            << "length " << length << " place " << place << " from " << from;
                    }
                }
            }
        }
    }
}

// Every occurrence as a search for every match finds them by the plain search: each searched
// from where the last one ends.
template<typename Unit>
std::string all_slowly(std::vector<Unit> const& subject, std::size_t from, std::vector<PrefixUnit> const& prefix)
{
    std::string text;
    while (from <= subject.size()) {
        std::size_t at = find_slowly(subject, from, prefix);
        if (at == subject.size()) {
            break;
        }
        text += std::to_string(at) + " ";
        from = at + prefix.size();
    }
    return text + "| " + std::to_string(from);
}

// The same by `find_prefix_all` in batches of `count`; a short batch ends it, and where it
// says the search goes on is checked against the end of its last hit.
template<typename Unit>
std::string all_in_batches(std::vector<Unit> const& subject, std::size_t from, std::vector<PrefixUnit> const& prefix,
    PrefixProbe const& probe, std::size_t count)
{
    std::string text;
    std::vector<MatchRange> out(count + 1, MatchRange { 7, 7 });
    while (true) {
        std::size_t next = SIZE_MAX;
        std::size_t found
            = find_prefix_all(std::span<Unit const>(subject), from, prefix, probe, out.data(), count, next);
        if (found > count || out[count].start != 7) {
            return text + "wrote past the room";
        }
        for (std::size_t i = 0; i < found; ++i) {
            if (out[i].end != out[i].start + prefix.size()) {
                return text + "bad end";
            }
            text += std::to_string(out[i].start) + " ";
        }
        if (next != (found == 0 ? from : std::size_t(out[found - 1].end))) {
            return text + "bad next " + std::to_string(next);
        }
        from = next;
        if (found < count) {
            return text + "| " + std::to_string(from);
        }
    }
}

// Occurrences planted at every gap, adjacent to far apart across blocks, of prefixes that
// overlap themselves, take one unit or two at each place, or run longer than a block, over
// every length past two blocks and every start: the search for every occurrence finds what
// the plain searches one after another find, in batches of one, two, five and a thousand, in
// bytes and in code units.
TEST(QuarrowLiteralSearch, search_for_every_occurrence_agrees_with_searches_one_after_another)
{
    std::vector<std::vector<PrefixUnit>> prefixes = {
        { { 'a', 'a' } },
        { { 'a', 'a' }, { 'a', 'a' } },
        { { 'a', 'a' }, { 'b', 'b' }, { 'a', 'a' } },
        { { 's', 'S' }, { 't', 'T' }, { 'o', 'O' } },
        { { 's', 's' }, { 't', 't' }, { 'o', 'o' }, { 'r', 'r' }, { 'a', 'a' }, { 'g', 'g' }, { 'e', 'e' } },
    };
    std::vector<PrefixUnit> long_prefix;
    for (std::size_t i = 0; i < 70; ++i) {
        char16_t c = char16_t('c' + i % 20);
        long_prefix.push_back({ c, i % 3 == 0 ? char16_t(c - 32) : c });
    }
    prefixes.push_back(long_prefix);
    for (auto const& prefix : prefixes) {
        PrefixProbe byte_probe = prefix_probe(prefix, 1);
        PrefixProbe unit_probe = prefix_probe(prefix, 2);
        for (std::size_t gap : { std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(13), std::size_t(31),
                 std::size_t(62), std::size_t(64), std::size_t(65) }) {
            for (std::size_t length : { 1, 2, 5, 9, 17, 33, 63, 64, 65, 80, 100, 129, 150, 200 }) {
                for (int variant = 0; variant < 2; ++variant) {
                    std::vector<std::uint8_t> bytes(length);
                    for (std::size_t i = 0; i < length; ++i) {
                        bytes[i] = std::uint8_t("ab sx"[(i * 7 + std::size_t(variant)) % 5]);
                    }
                    for (std::size_t place = std::size_t(variant) * 3; place + prefix.size() <= length;
                         place += prefix.size() + gap) {
                        for (std::size_t i = 0; i < prefix.size(); ++i) {
                            bytes[place + i] = std::uint8_t((i + place) % 2 ? prefix[i].b : prefix[i].a);
                        }
                    }
                    std::vector<char16_t> units(bytes.begin(), bytes.end());
                    for (auto& unit : units) {
                        unit = unit == 'x' ? u'\u0445' : unit;
                    }
                    for (std::size_t from = 0; from <= length + 1; ++from) {
                        std::string bytes_expected = all_slowly(bytes, from, prefix);
                        std::string units_expected = all_slowly(units, from, prefix);
                        for (std::size_t count : { 1, 2, 5, 1000 }) {
                            ASSERT_EQ(all_in_batches(bytes, from, prefix, byte_probe, count), bytes_expected)
                                << "prefix of " << prefix.size() << " gap " << gap << " length " << length << " from "
                                << from << " count " << count;
                            ASSERT_EQ(all_in_batches(units, from, prefix, unit_probe, count), units_expected)
                                << "prefix of " << prefix.size() << " gap " << gap << " length " << length << " from "
                                << from << " count " << count;
                        }
                    }
                }
            }
        }
    }
}

// Classes of one to four ranges (and bitmaps of none or five, refused), every subject length
// past two blocks, every start and end, looking for a byte or a code unit inside or outside:
// the screened search agrees with a plain one.
TEST(QuarrowLiteralSearch, byte_class_search_agrees_with_a_plain_search)
{
    std::vector<std::vector<std::pair<int, int>>> classes = {
        { { 'a', 'z' } },
        { { '\t', '\r' }, { ' ', ' ' } },
        { { 'm', 'm' }, { 's', 's' }, { 'w', 'w' } },
        { { '0', '9' }, { 'A', 'Z' }, { '_', '_' }, { 'a', 'z' } },
        { { 0, 127 } },
        {},
        { { 'a', 'a' }, { 'c', 'c' }, { 'e', 'e' }, { 'g', 'g' }, { 'i', 'i' } },
    };
    for (auto const& ranges : classes) {
        std::uint8_t bitmap[16] = {};
        for (auto [first, last] : ranges) {
            for (int c = first; c <= last; ++c) {
                bitmap[c / 8] |= std::uint8_t(1u << (c % 8));
            }
        }
        auto member = [&](std::uint8_t c) { return c < 128 && ((bitmap[c / 8] >> (c % 8)) & 1); };
        ByteRanges screened;
        bool usable = byte_ranges_of(bitmap, screened);
        ASSERT_EQ(usable, !ranges.empty() && ranges.size() <= 4);
        if (!usable) {
            continue;
        }
        for (std::size_t length = 0; length <= 70; ++length) {
            std::vector<std::uint8_t> bytes(length);
            for (std::size_t i = 0; i < length; ++i) {
                bytes[i] = std::uint8_t(" aZ_9\tms\rwx@{`/:"[(i * 7 + length) % 17]);
            }
            if (length > 0) {
                bytes[length / 2] = 0x80 + std::uint8_t(length);
            }
            for (std::size_t from = 0; from <= length; ++from) {
                for (std::size_t to = from; to <= length; to += 1 + to / 8) {
                    for (bool inside : { true, false }) {
                        std::size_t expected = from;
                        while (expected < to && member(bytes[expected]) != inside) {
                            ++expected;
                        }
                        ASSERT_EQ(find_byte_class(bytes.data(), from, to, screened, inside), expected)
                            << "length " << length << " from " << from << " to " << to << " inside " << inside;
                        // The same as code units, the high byte planted as a non-ASCII unit.
                        std::vector<char16_t> units(bytes.begin(), bytes.end());
                        if (length > 0) {
                            units[length / 2] = char16_t(0x0400 + bytes[0]);
                        }
                        std::size_t expected_unit = from;
                        while (expected_unit < to
                            && (units[expected_unit] < 128 && member(std::uint8_t(units[expected_unit]))) != inside) {
                            ++expected_unit;
                        }
                        ASSERT_EQ(find_unit_class(units.data(), from, to, screened, inside), expected_unit)
                            << "units: length " << length << " from " << from << " to " << to << " inside " << inside;
                    }
                }
            }
        }
    }
}

// Unit classes of one to twelve ranges, in any order, screened or left unscreened, over
// subjects of ASCII, Cyrillic, the rare spaces, surrogates and U+FFFF: the unit searches, the
// block bits and both ends of a run agree with a plain walk, at every length past two blocks
// and every start and end. Byte runs are checked alike.
TEST(QuarrowLiteralSearch, unit_range_and_run_searches_agree_with_a_plain_walk)
{
    using Range = std::pair<char16_t, char16_t>;
    std::vector<std::vector<Range>> classes = {
        // \s, its ranges out of order.
        { { 0x3000, 0x3000 }, { 0x09, 0x0D }, { 0x2028, 0x2029 }, { 0x20, 0x20 }, { 0xFEFF, 0xFEFF },
            { 0x2000, 0x200A }, { 0xA0, 0xA0 }, { 0x1680, 0x1680 }, { 0x202F, 0x202F }, { 0x205F, 0x205F } },
        { { 0x0430, 0x044F } },
        { { 'a', 'z' }, { 0x0430, 0x044F }, { 0x0451, 0x0451 } },
        // Five ranges, none of them Latin-1: every unit is tried against all of them.
        { { 0x0410, 0x042F }, { 0x0430, 0x044F }, { 0x2000, 0x2000 }, { 0xE000, 0xE0FF }, { 0xFFFF, 0xFFFF } },
        { { 0x01, 0x01 }, { 0x03, 0x03 }, { 0x05, 0x05 }, { 0x07, 0x07 }, { 0x09, 0x09 }, { 0x0B, 0x0B },
            { 0x0D, 0x0D }, { 0x0F, 0x0F }, { 0x100, 0x100 }, { 0x0451, 0x0451 }, { 0x2000, 0x200A },
            { 0xFFF0, 0xFFFF } },
    };
    std::u16string alphabet = u"a z\tб\u044F\u0430\u3000\u00A0\u1680\u2009\u200B\uFEFF\uFFFF"
                              u"\u0451\x01\x0F\u0100\uE000\u00FF";
    // Lone surrogates.
    alphabet += char16_t(0xD800);
    alphabet += char16_t(0xDC00);
    for (auto const& ranges : classes) {
        UnitRanges plain;
        for (auto [first, last] : ranges) {
            plain.first[plain.count] = first;
            plain.span[plain.count] = char16_t(last - first);
            ++plain.count;
        }
        UnitRanges screened = plain;
        screen_unit_ranges(screened);
        auto member = [&](char16_t u) {
            for (auto [first, last] : ranges) {
                if (u >= first && u <= last) {
                    return true;
                }
            }
            return false;
        };
        for (std::size_t length = 0; length <= 70; ++length) {
            for (int variant = 0; variant < 3; ++variant) {
                std::vector<char16_t> units(length);
                for (std::size_t i = 0; i < length; ++i) {
                    // Variant 0 mostly Cyrillic letters and ASCII, variant 2 every unit.
                    std::size_t pick = (i * 7 + length + std::size_t(variant) * 5) % alphabet.size();
                    units[i] = variant == 0 && pick > 6 ? u'\u0436' : alphabet[pick];
                }
                for (UnitRanges const* classes_of : { &plain, &screened }) {
                    UnitRanges const& r = *classes_of;
                    for (std::size_t base = 0; base < length; base += 64) {
                        std::uint64_t expected = 0;
                        for (std::size_t i = base; i < length && i < base + 64; ++i) {
                            expected |= std::uint64_t(member(units[i])) << (i - base);
                        }
                        ASSERT_EQ(class_bits(units.data(), length, base, r), expected) << "length " << length;
                    }
                    for (std::size_t from = 0; from <= length; ++from) {
                        for (std::size_t to = from; to <= length; to += 1 + to / 8) {
                            for (bool inside : { true, false }) {
                                std::size_t expected = from;
                                while (expected < to && member(units[expected]) != inside) {
                                    ++expected;
                                }
                                ASSERT_EQ(find_unit_ranges(units.data(), from, to, r, inside), expected)
                                    << "length " << length << " from " << from << " to " << to;
                            }
                            std::size_t begin = from;
                            while (begin < to && !member(units[begin])) {
                                ++begin;
                            }
                            std::size_t end = begin;
                            while (end < to && member(units[end])) {
                                ++end;
                            }
                            std::size_t found_begin = SIZE_MAX;
                            ASSERT_EQ(find_run(units.data(), from, to, r, found_begin), end)
                                << "length " << length << " from " << from << " to " << to;
                            ASSERT_EQ(found_begin, begin) << "length " << length << " from " << from << " to " << to;
                        }
                    }
                }
            }
        }
    }
    // Byte runs: a class of one to four ranges over every length, start and end.
    std::uint8_t bitmap[16] = {};
    for (int c : { '\t', '\n', ' ', '0', '1', '2', '_' }) {
        bitmap[c / 8] |= std::uint8_t(1u << (c % 8));
    }
    ByteRanges bytes_class;
    ASSERT_TRUE(byte_ranges_of(bitmap, bytes_class));
    auto member = [&](std::uint8_t c) { return c < 128 && ((bitmap[c / 8] >> (c % 8)) & 1); };
    for (std::size_t length = 0; length <= 70; ++length) {
        std::vector<std::uint8_t> bytes(length);
        for (std::size_t i = 0; i < length; ++i) {
            bytes[i] = std::uint8_t(" a\t\n0_x\r12\x80z  b"[(i * 5 + length) % 16]);
        }
        for (std::size_t from = 0; from <= length; ++from) {
            for (std::size_t to = from; to <= length; ++to) {
                std::size_t begin = from;
                while (begin < to && !member(bytes[begin])) {
                    ++begin;
                }
                std::size_t end = begin;
                while (end < to && member(bytes[end])) {
                    ++end;
                }
                std::size_t found_begin = SIZE_MAX;
                ASSERT_EQ(find_run(bytes.data(), from, to, bytes_class, found_begin), end)
                    << "length " << length << " from " << from << " to " << to;
                ASSERT_EQ(found_begin, begin);
            }
        }
    }
}

// Alternation screens: literals of one and two positions, case pairs, shared first units,
// more terms than the screen holds and an empty literal; every subject length past two
// blocks and every start, in bytes and code units: the screened start is the first that a
// plain walk passes, and no literal begins at a start it skipped.
TEST(QuarrowLiteralSearch, alternation_screens_pass_the_first_start_a_literal_may_take)
{
    using Literals = std::vector<std::vector<PrefixUnit>>;
    struct Screened {
        Literals literals;
        std::uint8_t terms;
        std::uint8_t width;
    };
    auto word = [](std::u16string const& text, bool caseless) {
        std::vector<PrefixUnit> literal;
        for (char16_t c : text) {
            literal.push_back({ c, caseless && c >= 'a' && c <= 'z' ? char16_t(c - 32) : c });
        }
        return literal;
    };
    Screened const cases[] = {
        { { word(u"message", false), word(u"widget", false), word(u"settings", false) }, 3, 2 },
        { { word(u"message", true), word(u"widget", true), word(u"se", true) }, 3, 2 },
        { { word(u"ab", false), word(u"abc", false), word(u"ax", false) }, 2, 2 },
        { { word(u"\u0432\u0438\u0434", false), word(u"\u0438", false), word(u"\u0432", false) }, 2, 1 },
        { { word(u"b", true), word(u"a", false), word(u"x", false), word(u"zz", false) }, 4, 1 },
        { { word(u"ab", false), word(u"ac", false), word(u"ad", false), word(u"ae", false), word(u"af", false) }, 0,
            1 },
        { { word(u"ab", false), word(u"", false) }, 0, 1 },
        { {}, 0, 1 },
    };
    std::u16string const alphabet = u"abcdexzBAsS \u0432\u0438\u0434etgiwm";
    for (auto const& c : cases) {
        for (int unit_bytes : { 1, 2 }) {
            AlternationScreen screen = alternation_screen_of(c.literals, unit_bytes);
            ASSERT_EQ(screen.count, c.terms);
            if (screen.count == 0) {
                continue;
            }
            ASSERT_EQ(screen.width, c.width);
            auto passes = [&](auto const& units, std::size_t at) {
                for (auto const& literal : c.literals) {
                    bool here = literal[0].a == units[at] || literal[0].b == units[at];
                    if (screen.width == 2) {
                        here = here && at + 1 < units.size()
                            && (literal[1].a == units[at + 1] || literal[1].b == units[at + 1]);
                    }
                    if (here) {
                        return true;
                    }
                }
                return false;
            };
            for (std::size_t trial = 0; trial <= 71 * 24; ++trial) {
                // Every length up to 70, each literal planted at a place that moves along.
                std::size_t length = trial % 71;
                std::vector<char16_t> units(length);
                for (std::size_t i = 0; i < length; ++i) {
                    units[i] = alphabet[(i * 7 + length * 3) % alphabet.size()];
                }
                auto const& planted = c.literals[trial % c.literals.size()];
                std::size_t place = length == 0 ? 0 : (trial * 5) % length;
                for (std::size_t i = 0; i < planted.size() && place + i < length; ++i) {
                    units[place + i] = (trial / 71) % 2 ? planted[i].b : planted[i].a;
                }
                std::vector<std::uint8_t> bytes(length);
                bool ascii = true;
                for (std::size_t i = 0; i < length; ++i) {
                    bytes[i] = std::uint8_t(units[i] < 128 ? units[i] : 0x80);
                    ascii = ascii && units[i] < 128;
                }
                for (std::size_t from = 0; from <= length + 1; ++from) {
                    std::size_t expected = from;
                    while (expected < length && !passes(units, expected)) {
                        ++expected;
                    }
                    expected = std::min(expected, length);
                    if (unit_bytes == 2) {
                        ASSERT_EQ(find_screened(units.data(), from, length, screen), expected)
                            << "length " << length << " from " << from;
                    } else {
                        std::vector<char16_t> as_units(bytes.begin(), bytes.end());
                        std::size_t expected_byte = from;
                        while (expected_byte < length && !passes(as_units, expected_byte)) {
                            ++expected_byte;
                        }
                        expected_byte = std::min(expected_byte, length);
                        ASSERT_EQ(find_screened(bytes.data(), from, length, screen), expected_byte)
                            << "bytes: length " << length << " from " << from << " ascii " << ascii;
                    }
                }
            }
        }
    }
}

// The UTF-8 form of a literal that takes one unit a position (and no other program) is
// searched in a subject's WTF-8 bytes: each occurrence there is a match of the batches over
// the subject's UTF-16 units, in order, at the unit offsets of its bytes. Subjects of one-,
// two-, three- and four-byte characters and lone surrogates, literals planted whole, cut and
// overlapping, every start.
TEST(QuarrowLiteralSearch, utf8_literals_in_wtf8_bytes_are_the_matches_over_utf16)
{
    struct Pattern {
        char const* pattern;
        char const* flags;
        char const* bytes; // The literal's UTF-8 form, empty when the program has none.
    };
    Pattern const patterns[] = {
        { "\xD0\xB6\xD0\xB6", "", "\xD0\xB6\xD0\xB6" },
        { "\xD1\x85\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB8\xD0\xBB\xD0\xB8\xD1\x89\xD0\xB5", "u",
            "\xD1\x85\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB8\xD0\xBB\xD0\xB8\xD1\x89\xD0\xB5" },
        { "a\xE2\x82\xAC"
          "b",
            "",
            "a\xE2\x82\xAC"
            "b" },
        { "42", "i", "42" },
        { "\xE4\xB8\xAD", "u", "\xE4\xB8\xAD" },
        // Case pairs, a class of two, an astral character, a character above the surrogates,
        // more than the literal: no byte form.
        { "\xD0\xB6\xD0\xB6", "i", "" },
        { "[\xD0\xB6\xD0\xB7]", "", "" },
        { "\xF0\x9F\x98\x80", "u", "" },
        { "\xEF\xBC\x81", "", "" },
        { "\xD0\xB6+", "", "" },
        { "(\xD0\xB6)", "", "" },
        { "\xD0\xB6$", "", "" },
    };
    // Code points of the subjects; 0xD83D and 0xDE00 alone are lone surrogates.
    std::vector<std::vector<char32_t>> pieces
        = { { 0x436 }, { 0x436, 0x436 }, { 'a', 0x20AC, 'b' }, { 0x4E2D }, { '4', '2' }, { 0x1F600 }, { 0xD83D },
              { 0xDE00 }, { 'x' }, { 0x445, 0x440, 0x430, 0x43D, 0x438, 0x43B, 0x438, 0x449, 0x435 }, { 0x416 } };
    for (auto const& p : patterns) {
        SCOPED_TRACE(std::string("/") + p.pattern + "/" + p.flags);
        auto program = compile_pattern(p.pattern, p.flags);
        ASSERT_TRUE(program);
        std::string literal;
        for (PrefixUnit const& unit : (*program)->wtf8_literal) {
            ASSERT_EQ(unit.a, unit.b);
            literal += char(unit.a);
        }
        ASSERT_EQ(literal, p.bytes);
        if (literal.empty()) {
            continue;
        }
        for (unsigned seed = 1; seed < 40; ++seed) {
            std::string bytes;
            std::vector<char16_t> units;
            // Unit offset of each byte offset that starts a character.
            std::vector<std::size_t> unit_at;
            unsigned state = seed;
            for (std::size_t n = 0; n < 3 * seed; ++n) {
                state = state * 1103515245 + 12345;
                for (char32_t c : pieces[(state >> 16) % pieces.size()]) {
                    unit_at.resize(bytes.size() + 1, SIZE_MAX);
                    unit_at[bytes.size()] = units.size();
                    if (c < 0x80) {
                        bytes += char(c);
                    } else if (c < 0x800) {
                        bytes += { char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F)) };
                    } else if (c < 0x10000) {
                        bytes += { char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F)) };
                    } else {
                        bytes += { char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)),
                            char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F)) };
                    }
                    if (c < 0x10000) {
                        units.push_back(char16_t(c));
                    } else {
                        units.push_back(char16_t(0xD800 | ((c - 0x10000) >> 10)));
                        units.push_back(char16_t(0xDC00 | (c & 0x3FF)));
                    }
                }
            }
            unit_at.resize(bytes.size() + 1, SIZE_MAX);
            unit_at[bytes.size()] = units.size();
            Subject subject;
            subject.form = (*program)->flags.unicode ? SubjectForm::Utf16 : SubjectForm::Ucs2;
            subject.unicode = (*program)->flags.unicode;
            subject.units = { units.data(), units.size() };
            MatchScratch scratch;
            std::vector<MatchRange> expected;
            (void)match_batch(**program, subject, 0, {}, scratch, expected, units.size() + 1);
            std::span<std::uint8_t const> text(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size());
            std::vector<MatchRange> found(expected.size() + 1);
            std::size_t next = 0;
            std::size_t count = find_prefix_all(
                text, 0, (*program)->wtf8_literal, (*program)->wtf8_probe, found.data(), found.size(), next);
            ASSERT_EQ(count, expected.size()) << "seed " << seed;
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_EQ(unit_at[found[i].start], expected[i].start) << "seed " << seed << " match " << i;
                ASSERT_EQ(unit_at[found[i].end], expected[i].end) << "seed " << seed << " match " << i;
            }
        }
    }
}

}
}
