#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/quarrow/literal_search.h"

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
    for (auto const& prefix : prefixes) {
        for (std::size_t length = 0; length <= 40; ++length) {
            for (std::size_t place = 0; place <= length; ++place) {
                for (int variant = 0; variant < 3; ++variant) {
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

}
}
