#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_case.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include <utf8proc.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_case_tables.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_search.h"

namespace ozmin::vm {

namespace {

bool in_ranges(std::span<case_tables::CodePointRange const> ranges, uint32_t cp)
{
    auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
        [](uint32_t value, case_tables::CodePointRange const& range) { return value < range.first; });
    return it != ranges.begin() && cp <= (it - 1)->last;
}

bool is_surrogate_at(std::string_view text, size_t i)
{
    return uint8_t(text[i]) == 0xED && i + 1 < text.size() && uint8_t(text[i + 1]) >= 0xA0;
}

// The code point before byte offset `end`, and where it starts.
uint32_t decode_before(std::string_view text, size_t& end)
{
    size_t start = end - 1;
    while (start > 0 && (uint8_t(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    end = start;
    return wtf8_decode_at(text, start);
}

// Unicode Final_Sigma: a cased letter, then case-ignorable ones, before the sigma at `at`;
// and no case-ignorable ones followed by a cased letter after it.
bool is_final_sigma(std::string_view text, size_t at, size_t width)
{
    bool cased_before = false;
    for (size_t end = at; end > 0;) {
        uint32_t cp = decode_before(text, end);
        if (in_ranges(case_tables::case_ignorable, cp)) {
            continue;
        }
        cased_before = in_ranges(case_tables::cased, cp);
        break;
    }
    if (!cased_before) {
        return false;
    }
    for (size_t i = at + width; i < text.size();) {
        uint32_t cp = wtf8_decode_at(text, i);
        i += wtf8_width(uint8_t(text[i]));
        if (in_ranges(case_tables::case_ignorable, cp)) {
            continue;
        }
        return !in_ranges(case_tables::cased, cp);
    }
    return true;
}

// Runs `emit(code point)` over the mapped text; lone surrogates are emitted as themselves.
template<typename Emit> void map_text(std::string_view text, CaseMapping mapping, Emit&& emit)
{
    case_tables::CaseTable const& table
        = mapping == CaseMapping::Lower ? case_tables::lower_case : case_tables::upper_case;
    for (size_t i = 0; i < text.size();) {
        size_t width = wtf8_width(uint8_t(text[i]));
        uint32_t cp = wtf8_decode_at(text, i);
        if (cp < 0x80) {
            // OPTIMIZATION: ASCII maps by arithmetic.
            if (mapping == CaseMapping::Lower && cp >= 'A' && cp <= 'Z') {
                cp += 32;
            } else if (mapping == CaseMapping::Upper && cp >= 'a' && cp <= 'z') {
                cp -= 32;
            }
            emit(cp);
        } else if (is_surrogate_at(text, i)) {
            emit(cp);
        } else if (cp == 0x03A3 && mapping == CaseMapping::Lower) {
            emit(is_final_sigma(text, i, width) ? 0x03C2 : 0x03C3);
        } else {
            auto it = std::lower_bound(table.entries.begin(), table.entries.end(), cp,
                [](case_tables::CaseEntry const& entry, uint32_t value) { return entry.code_point < value; });
            if (it == table.entries.end() || it->code_point != cp) {
                emit(cp);
            } else if (it->length == 0) {
                emit(it->value);
            } else {
                for (uint32_t k = 0; k < it->length; ++k) {
                    emit(table.pool[it->value + k]);
                }
            }
        }
        i += width;
    }
}

uint64_t utf8_width_of(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

utf8proc_option_t options_of(NormalForm form)
{
    switch (form) {
    case NormalForm::Nfc:
        return utf8proc_option_t(UTF8PROC_STABLE | UTF8PROC_COMPOSE);
    case NormalForm::Nfd:
        return utf8proc_option_t(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE);
    case NormalForm::Nfkc:
        return utf8proc_option_t(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT);
    case NormalForm::Nfkd:
        return utf8proc_option_t(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT);
    }
    return utf8proc_option_t(0);
}

// Appends the normal form of a run of valid UTF-8 text.
void normalize_run(std::string& out, std::string_view run, NormalForm form)
{
    if (run.empty()) {
        return;
    }
    // OPTIMIZATION: ASCII text is in every normal form.
    if (std::all_of(run.begin(), run.end(), [](char c) { return uint8_t(c) < 0x80; })) {
        out.append(run);
        return;
    }
    utf8proc_uint8_t* mapped = nullptr;
    utf8proc_ssize_t length = utf8proc_map(
        reinterpret_cast<utf8proc_uint8_t const*>(run.data()), utf8proc_ssize_t(run.size()), &mapped, options_of(form));
    if (length < 0) {
        // The run is valid UTF-8, so utf8proc refuses it only when out of memory.
        std::free(mapped);
        engine_stop(texts::unreachable);
    }
    out.append(reinterpret_cast<char const*>(mapped), size_t(length));
    std::free(mapped);
}

// The normal form of a WTF-8 text: lone surrogates split it into runs.
std::string normalize_text(std::string_view text, NormalForm form)
{
    std::string out;
    out.reserve(text.size());
    size_t run_start = 0;
    for (size_t i = 0; i < text.size();) {
        size_t width = wtf8_width(uint8_t(text[i]));
        if (width == 3 && is_surrogate_at(text, i)) {
            normalize_run(out, text.substr(run_start, i - run_start), form);
            out.append(text.substr(i, 3));
            run_start = i + 3;
        }
        i += width;
    }
    normalize_run(out, text.substr(run_start), form);
    return out;
}

// Every code point that follows the first in some canonical decomposition: the only ones
// that can compose with a starter before them (a superset of the second halves of the
// primary composites), sorted.
std::vector<uint32_t> const& composition_followers()
{
    static std::vector<uint32_t> const followers = [] {
        std::vector<uint32_t> found;
        utf8proc_int32_t buffer[32];
        for (utf8proc_int32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
            bool hangul = cp >= 0xAC00 && cp <= 0xD7A3;
            if ((cp >= 0xD800 && cp <= 0xDFFF)
                || (!hangul && utf8proc_get_property(cp)->decomp_seqindex == UINT16_MAX)) {
                continue;
            }
            int boundclass = 0;
            utf8proc_ssize_t n = utf8proc_decompose_char(cp, buffer, 32, UTF8PROC_DECOMPOSE, &boundclass);
            for (utf8proc_ssize_t k = 1; k < n && k < 32; ++k) {
                found.push_back(uint32_t(buffer[k]));
            }
        }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }();
    return followers;
}

// Whether the normal form of a text is the normal forms of its two halves joined when it is
// cut before `cp`: the first code point of cp's decomposition is a starter (nothing reorders
// across it) that never composes with what precedes it.
bool is_normalization_cut(uint32_t cp, NormalForm form)
{
    if (cp < 0x80 || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return true; // ASCII, and lone surrogates, which split the runs anyway.
    }
    utf8proc_int32_t buffer[32];
    int boundclass = 0;
    auto options = utf8proc_option_t(
        UTF8PROC_DECOMPOSE | (form == NormalForm::Nfkc || form == NormalForm::Nfkd ? UTF8PROC_COMPAT : 0));
    utf8proc_ssize_t n = utf8proc_decompose_char(utf8proc_int32_t(cp), buffer, 32, options, &boundclass);
    if (n < 1 || n > 32) {
        return false;
    }
    auto first = uint32_t(buffer[0]);
    auto const& followers = composition_followers();
    return utf8proc_get_property(utf8proc_int32_t(first))->combining_class == 0
        && !std::binary_search(followers.begin(), followers.end(), first);
}

// Cuts a text into pieces of about `piece_bytes` of input each, where the cut changes nothing,
// and hands each piece to `visit`.
template<typename Visit>
void for_each_normalization_piece(std::string_view text, NormalForm form, size_t piece_bytes, Visit&& visit)
{
    size_t start = 0;
    size_t i = piece_bytes;
    while (i < text.size()) {
        if ((uint8_t(text[i]) & 0xC0) == 0x80) {
            ++i;
            continue;
        }
        if (is_normalization_cut(wtf8_decode_at(text, i), form)) {
            visit(text.substr(start, i - start));
            start = i;
            i += piece_bytes;
            continue;
        }
        i += wtf8_width(uint8_t(text[i]));
    }
    visit(text.substr(start));
}

// Normalizes a text in pieces (`for_each_normalization_piece`) and hands each piece's normal
// form to `take`: at most one piece's normal form is ever held here, so a form that grows the
// text is measured before it is all built.
template<typename Take>
void normalize_in_pieces(std::string_view text, NormalForm form, size_t piece_bytes, Take&& take)
{
    for_each_normalization_piece(
        text, form, piece_bytes, [&](std::string_view piece) { take(normalize_text(piece, form)); });
}

bool is_decomposition(NormalForm form) { return form == NormalForm::Nfd || form == NormalForm::Nfkd; }

// The UTF-16 units and bytes of a text's normal form or case mapping.
struct FormSize {
    uint64_t units { 0 };
    uint64_t bytes { 0 };

    void add(uint32_t cp)
    {
        units += cp >= 0x10000 ? 2 : 1;
        bytes += utf8_width_of(cp);
    }
};

// Measures a form made code point by code point from WTF-8 text without making it: ASCII and
// lone surrogates stay as they are, `size_of` gives the form's size for any other code point.
// OPTIMIZATION: the sizes of recent code points are kept by their low bits (long texts
// repeat few of them).
template<typename SizeOf> class FormMeasure {
public:
    explicit FormMeasure(SizeOf size_of)
        : m_size_of(std::move(size_of))
    {
    }

    void add(std::string_view text, FormSize& size)
    {
        for (size_t i = 0; i < text.size();) {
            auto lead = uint8_t(text[i]);
            if (lead < 0x80) {
                size.units += 1;
                size.bytes += 1;
                ++i;
                continue;
            }
            size_t width = wtf8_width(lead);
            uint32_t cp = wtf8_decode_at(text, i);
            i += width;
            if (cp >= 0xD800 && cp <= 0xDFFF) {
                size.units += 1;
                size.bytes += 3;
                continue;
            }
            Entry& entry = m_recent[cp % m_recent.size()];
            if (entry.code_point != cp) {
                entry = { cp, m_size_of(cp) };
            }
            size.units += entry.size.units;
            size.bytes += entry.size.bytes;
        }
    }

private:
    struct Entry {
        uint32_t code_point { 0 }; // 0 is ASCII, never looked up here.
        FormSize size;
    };

    SizeOf m_size_of;
    std::array<Entry, 256> m_recent {};
};

// Measures the NFD or NFKD form: reordering keeps the code points, so the size is the sum of
// each code point's full decomposition.
auto decomposition_measure(NormalForm form)
{
    auto options = utf8proc_option_t(UTF8PROC_DECOMPOSE | (form == NormalForm::Nfkd ? UTF8PROC_COMPAT : 0));
    return FormMeasure([options](uint32_t cp) {
        std::array<utf8proc_int32_t, 32> buffer {};
        int boundclass = 0;
        utf8proc_ssize_t n = utf8proc_decompose_char(
            utf8proc_int32_t(cp), buffer.data(), utf8proc_ssize_t(buffer.size()), options, &boundclass);
        if (n < 1 || size_t(n) > buffer.size()) {
            engine_stop(texts::unreachable); // No decomposition is longer than 18 code points.
        }
        FormSize size;
        for (utf8proc_ssize_t k = 0; k < n; ++k) {
            size.add(uint32_t(buffer[size_t(k)]));
        }
        return size;
    });
}

// Input bytes a piece: a piece's normal form (up to 18 times the units) and utf8proc's buffer
// of it stay within a few MiB.
constexpr size_t normalize_piece_bytes = 64 * 1024;

uint64_t saturating_add(uint64_t a, uint64_t b) { return a + b < a ? ~uint64_t(0) : a + b; }

// Whether a string of this size passes the length bound and the heap limit without a
// collection (no side effect: the check itself may end the script).
bool surely_fits(Agent& agent, uint64_t units, uint64_t bytes)
{
    uint64_t n = std::max(units, bytes);
    if (units >= (uint64_t(1) << 30) || n > 0x80000000) {
        return false;
    }
    return !agent.heap_limit || saturating_add(agent.heap_usage_estimate(), n) <= *agent.heap_limit;
}

}

namespace {

// The size of a text's case mapping without making it. ASCII maps to ASCII, a lone surrogate
// stays, and a capital sigma becomes a small one of either form (both of two bytes), so only
// the other code points are looked up.
FormSize case_map_size(std::string_view text, CaseMapping mapping)
{
    case_tables::CaseTable const& table
        = mapping == CaseMapping::Lower ? case_tables::lower_case : case_tables::upper_case;
    FormMeasure measure([&table, mapping](uint32_t cp) {
        FormSize mapped;
        auto it = std::lower_bound(table.entries.begin(), table.entries.end(), cp,
            [](case_tables::CaseEntry const& e, uint32_t value) { return e.code_point < value; });
        if (cp == 0x03A3 && mapping == CaseMapping::Lower) {
            mapped.add(0x03C3);
        } else if (it == table.entries.end() || it->code_point != cp) {
            mapped.add(cp);
        } else if (it->length == 0) {
            mapped.add(it->value);
        } else {
            for (uint32_t k = 0; k < it->length; ++k) {
                mapped.add(table.pool[it->value + k]);
            }
        }
        return mapped;
    });
    FormSize size;
    measure.add(text, size);
    return size;
}

}

JsResult<Value> map_case(Agent& agent, Value string, CaseMapping mapping)
{
    Value local = string;
    std::string_view text = string_bytes(agent.heap, local);
    // The size first, so that the bound and the heap limit are asked before anything is built.
    FormSize size = case_map_size(text, mapping);
    uint64_t bytes = size.bytes;
    uint64_t units = size.units;
    if (bytes != text.size()) {
        OZMIN_TRY_VOID(detail::check_string_size(agent, units, bytes));
    }
    std::string out;
    out.reserve(bytes);
    // A mapping never gives a surrogate, so no lone half meets another here.
    map_text(text, mapping, [&](uint32_t cp) { wtf8_append_code_point(out, cp); });
    if (out == text) {
        return string;
    }
    return detail::string_of_text(agent, out);
}

JsResult<Value> normalize_string(Agent& agent, Value string, NormalForm form)
{
    Value local = string;
    std::string_view text = string_bytes(agent.heap, local);
    // Built piece by piece while it surely fits and has grown at most fourfold; past that only
    // measured (nothing more is held), so that the length bound and the heap limit are asked
    // before a large normal form exists in native memory. A form that grows more is made
    // again once the check allows it.
    std::string out;
    out.reserve(text.size());
    uint64_t units = 0;
    uint64_t bytes = 0;
    bool same = true;
    bool measuring = false;
    auto take = [&](std::string const& piece) {
        same = same && bytes + piece.size() <= text.size() && text.substr(bytes, piece.size()) == piece;
        units += wtf8_utf16_units(piece);
        bytes += piece.size();
        if (!measuring && (bytes / 4 > text.size() || !surely_fits(agent, units, bytes))) {
            measuring = true;
            std::string().swap(out);
        }
        if (!measuring) {
            out.append(piece);
        }
    };
    // OPTIMIZATION: once a decomposition differs from the text and is only measured, its size
    // is summed code point by code point without making it.
    auto measure = decomposition_measure(form);
    for_each_normalization_piece(text, form, normalize_piece_bytes, [&](std::string_view piece) {
        if (measuring && !same && is_decomposition(form)) {
            FormSize size { units, bytes };
            measure.add(piece, size);
            units = size.units;
            bytes = size.bytes;
            return;
        }
        take(normalize_text(piece, form));
    });
    if (same && bytes == text.size()) {
        return string;
    }
    OZMIN_TRY_VOID(detail::check_string_size(agent, units, bytes));
    if (measuring) {
        // The check allows it after all (a collection will make the room).
        out.reserve(bytes);
        normalize_in_pieces(text, form, normalize_piece_bytes, [&](std::string const& piece) { out.append(piece); });
    }
    return detail::string_of_text(agent, out);
}

std::string normalize_text_in_pieces_for_testing(std::string_view text, NormalForm form, size_t piece_bytes)
{
    std::string out;
    normalize_in_pieces(text, form, piece_bytes, [&](std::string const& piece) { out.append(piece); });
    return out;
}

std::pair<uint64_t, uint64_t> decomposition_size_for_testing(std::string_view text, NormalForm form)
{
    auto measure = decomposition_measure(form);
    FormSize size;
    measure.add(text, size);
    return { size.units, size.bytes };
}

std::pair<uint64_t, uint64_t> case_map_size_for_testing(std::string_view text, CaseMapping mapping)
{
    FormSize size = case_map_size(text, mapping);
    return { size.units, size.bytes };
}

int compare_canonical(Agent& agent, Value a, Value b)
{
    Value local_a = a;
    Value local_b = b;
    std::string left = normalize_text(string_bytes(agent.heap, local_a), NormalForm::Nfc);
    std::string right = normalize_text(string_bytes(agent.heap, local_b), NormalForm::Nfc);
    int order = left.compare(right);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}
