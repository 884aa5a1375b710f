/*
 * Maps code points to their canonical form for case-insensitive matching and lists the code points
 * that share one. Canonical forms of ASCII come from arithmetic and the rest from binary search in
 * sorted tables, where a missing entry means the code point maps to itself. The mode picks between
 * simple folding, which sends 'A' to 'a', and the legacy mapping, which sends 'a' to 'A'.
 */
#include "ozmin-safe/quarrow/case_tables.h"

#include <algorithm>

namespace quarrow {

namespace {

char32_t mapped(std::span<detail::CaseMapping const> table, char32_t code_point)
{
    auto found = std::lower_bound(table.begin(), table.end(), code_point,
        [](detail::CaseMapping const& entry, char32_t value) { return entry.from < value; });
    return found != table.end() && found->from == code_point ? found->to : code_point;
}

}

char32_t simple_case_fold(char32_t code_point)
{
    if (code_point < 0x80) {
        return code_point >= 'A' && code_point <= 'Z' ? code_point + 32 : code_point;
    }
    return mapped(detail::simple_case_folding_pairs(), code_point);
}

char32_t legacy_canonicalize(char32_t code_point)
{
    if (code_point < 0x80) {
        return code_point >= 'a' && code_point <= 'z' ? code_point - 32 : code_point;
    }
    // The table leaves out what maps a non-ASCII unit into ASCII or into more than one unit.
    return mapped(detail::legacy_canonicalization_pairs(), code_point);
}

char32_t canonicalize(char32_t code_point, CaseMode mode)
{
    return mode == CaseMode::Unicode ? simple_case_fold(code_point) : legacy_canonicalize(code_point);
}

CaseClosure case_fold_closure(char32_t code_point, CaseMode mode)
{
    CaseClosure closure;
    auto index = detail::case_class_index(mode);
    auto found = std::lower_bound(index.begin(), index.end(), code_point,
        [](detail::CaseClassIndex const& entry, char32_t value) { return entry.code_point < value; });
    // No class lists this code point, so its closure is itself alone, as for '7'.
    if (found == index.end() || found->code_point != code_point) {
        closure.members[0] = code_point;
        closure.count = 1;
        return closure;
    }
    auto const& members = detail::case_classes(mode)[found->class_index];
    closure.count = members.count;
    // All four slots are copied whatever the count; only the first count of them are meaningful.
    std::copy(members.members, members.members + 4, closure.members.begin());
    return closure;
}

}
