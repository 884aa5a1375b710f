/*
 * Keeps a set of code points as ranges sorted by start, with neither overlaps nor adjacent
 * neighbours, so that equal sets have equal range lists. add_range establishes this form, and the
 * binary search in contains and the linear passes of complement and intersection rely on it. Those
 * two passes append to their results directly, since walking sorted, separated ranges yields
 * sorted, separated ones. Case closure and the class escapes go through add_range.
 */
#include "ozmin-safe/quarrow/code_point_set.h"

#include <algorithm>

#include "base/check.h"

namespace quarrow {

CodePointSet::CodePointSet(std::vector<CodePointRange> ranges)
{
    // With ascending starts, each add_range merges into the last range or appends after it, so no
    // stored range has to be shifted.
    std::sort(ranges.begin(), ranges.end(), [](auto a, auto b) { return a.first < b.first; });
    for (auto range : ranges) {
        add_range(range.first, range.last);
    }
}

bool CodePointSet::contains(char32_t code_point) const
{
    auto found = std::upper_bound(m_ranges.begin(), m_ranges.end(), code_point,
        [](char32_t value, CodePointRange const& range) { return value < range.first; });
    // The range before found is the last one starting at or below code_point, the only one that
    // can hold it.
    return found != m_ranges.begin() && std::prev(found)->last >= code_point;
}

std::uint32_t CodePointSet::size() const
{
    std::uint32_t total = 0;
    for (auto range : m_ranges) {
        total += range.last - range.first + 1;
    }
    return total;
}

void CodePointSet::add_range(char32_t first, char32_t last)
{
    BASE_CHECK(first <= last && last <= max_code_point);
    // The first range that ends at or after first - 1 (it may touch the new one).
    auto begin = std::lower_bound(m_ranges.begin(), m_ranges.end(), first,
        [](CodePointRange const& range, char32_t value) { return range.last + 1 < value; });
    auto end = begin;
    // Absorbs each range that overlaps or touches the new one: adding 'c' to a-b and d-f widens it
    // to a-f. The check at the top keeps last + 1 from wrapping.
    while (end != m_ranges.end() && end->first <= last + 1) {
        first = std::min(first, end->first);
        last = std::max(last, end->last);
        ++end;
    }
    if (begin == end) {
        m_ranges.insert(begin, { first, last });
        return;
    }
    *begin = { first, last };
    m_ranges.erase(begin + 1, end);
}

void CodePointSet::add_set(CodePointSet const& other)
{
    // Starts from the set with more ranges, so that the shorter list is the one inserted.
    if (other.m_ranges.size() > m_ranges.size()) {
        CodePointSet merged = other;
        for (auto range : m_ranges) {
            merged.add_range(range.first, range.last);
        }
        *this = std::move(merged);
        return;
    }
    for (auto range : other.m_ranges) {
        add_range(range.first, range.last);
    }
}

CodePointSet CodePointSet::complement() const
{
    CodePointSet result;
    char32_t next = 0;
    for (auto range : m_ranges) {
        if (range.first > next) {
            result.m_ranges.push_back({ next, range.first - 1 });
        }
        next = range.last + 1;
    }
    // A set that reaches max_code_point leaves next one past it, so no tail is added.
    if (next <= max_code_point) {
        result.m_ranges.push_back({ next, max_code_point });
    }
    return result;
}

CodePointSet CodePointSet::intersection(CodePointSet const& other) const
{
    CodePointSet result;
    size_t i = 0;
    size_t j = 0;
    while (i < m_ranges.size() && j < other.m_ranges.size()) {
        auto a = m_ranges[i];
        auto b = other.m_ranges[j];
        char32_t first = std::max(a.first, b.first);
        char32_t last = std::min(a.last, b.last);
        if (first <= last) {
            result.m_ranges.push_back({ first, last });
        }
        // The range that ends first can't meet any later range of the other set. On a tie j moves,
        // and the next round finds no overlap and moves i.
        if (a.last < b.last) {
            ++i;
        } else {
            ++j;
        }
    }
    return result;
}

CodePointSet CodePointSet::difference(CodePointSet const& other) const { return intersection(other.complement()); }

void CodePointSet::close_over_case(CaseMode mode)
{
    // Only members of a class of two or more add anything; each class is taken whole.
    std::vector<CodePointRange> added;
    for (auto const& entry : detail::case_class_index(mode)) {
        if (!contains(entry.code_point)) {
            continue;
        }
        auto const& members = detail::case_classes(mode)[entry.class_index];
        for (std::uint8_t k = 0; k < members.count; ++k) {
            added.push_back({ members.members[k], members.members[k] });
        }
    }
    // Applied after the scan, so contains tests the original members; repeats from several members
    // of one class merge away.
    for (auto range : added) {
        add_range(range.first, range.last);
    }
}

CodePointSet class_escape_set(ClassEscapeKind kind, bool unicode_icase)
{
    CodePointSet set;
    switch (kind) {
    case ClassEscapeKind::Digit:
        set.add_range('0', '9');
        break;
    case ClassEscapeKind::Space:
        // ECMA-262 WhiteSpace and LineTerminator.
        for (auto range :
            { CodePointRange { 0x09, 0x0D }, CodePointRange { 0x20, 0x20 }, CodePointRange { 0xA0, 0xA0 },
                CodePointRange { 0x1680, 0x1680 }, CodePointRange { 0x2000, 0x200A }, CodePointRange { 0x2028, 0x2029 },
                CodePointRange { 0x202F, 0x202F }, CodePointRange { 0x205F, 0x205F }, CodePointRange { 0x3000, 0x3000 },
                CodePointRange { 0xFEFF, 0xFEFF } }) {
            set.add_range(range.first, range.last);
        }
        break;
    case ClassEscapeKind::Word:
        set.add_range('0', '9');
        set.add_range('A', 'Z');
        set.add_range('_', '_');
        set.add_range('a', 'z');
        // These two fold to 's' and 'k', so under Unicode case folding they count as word
        // characters.
        if (unicode_icase) {
            set.add(0x017F);
            set.add(0x212A);
        }
        break;
    }
    return set;
}

}
