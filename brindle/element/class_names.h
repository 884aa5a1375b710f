#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/inlined_vector.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brindle::element {

// The string ids of an element's class names, in the order of the names.
// OPTIMIZATION: an element's few classes stay inline; a list of its own was an allocation
// to make and free for each element with a class.
using ClassIds = absl::InlinedVector<std::uint32_t, 4>;

// The entries of an element's "class" attribute (lower-cased in quirks mode), in order and
// with repeats: the runs between the separators (space, line feed, carriage return, tab,
// form feed), as `css::split_string(text, " \n\r\t\f")` gives them. Held as one text, the
// names joined by single spaces; no name is empty or holds a separator.
// OPTIMIZATION: an element's one or two short names fit the text's own room, where a list of
// texts was an allocation to make and free for each element with a class.
class ClassNames {
public:
    // Forward over the names, each a view of the joined text.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        Iterator() = default;
        std::string_view operator*() const { return m_rest.substr(0, m_length); }
        Iterator& operator++()
        {
            m_rest = m_length == m_rest.size() ? std::string_view() : m_rest.substr(m_length + 1);
            m_length = name_length(m_rest);
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++*this;
            return before;
        }
        // Within one list: the names left from here are a suffix of the joined text, which
        // its length names.
        bool operator==(Iterator const& other) const { return m_rest.size() == other.m_rest.size(); }

    private:
        friend class ClassNames;
        explicit Iterator(std::string_view rest)
            : m_rest(rest)
            , m_length(name_length(rest))
        {
        }
        static std::size_t name_length(std::string_view rest)
        {
            std::size_t const space = rest.find(' ');
            return space == std::string_view::npos ? rest.size() : space;
        }
        // The joined text from this name on; empty at the end.
        std::string_view m_rest;
        // OPTIMIZATION: the length of this name, found once: reading and stepping past a
        // name searched the text for its end twice.
        std::size_t m_length { 0 };
    };

    ClassNames() = default;
    // The names of `text`.
    static ClassNames split(std::string_view text);
    // Makes the names of `text` (as `split` gives them) this list's, and calls `on_name` with
    // each of them in order, as a `std::string_view` that lasts as long as `text` and the list.
    // `readable` bytes from the text's start may be read (at least its size).
    // OPTIMIZATION: a text that is its names joined by single spaces already (nearly every
    // class attribute) is taken in place and its names read from it in one pass, without a
    // list made apart and moved here nor a search for each name's end; one of fewer than
    // sixteen bytes with sixteen readable (a string's room and terminator hold that many) is
    // told joined, and its names found, by the bits of one step of vector compares.
    template<class OnName> void assign_split(std::string_view text, std::size_t readable, OnName&& on_name)
    {
#if defined(__SSE2__)
        if (text.size() < 16 && readable >= 16) {
            auto const [spaces, others] = separator_bits(text);
            // Joined: no separator but single spaces, none first or last; an empty text is not.
            std::size_t const size = text.size();
            bool const joined = size != 0 && others == 0 && (spaces & 1) == 0 && (spaces >> (size - 1)) == 0
                && (spaces & (spaces >> 1)) == 0;
            if (joined) [[likely]] {
                m_joined.assign(text);
                std::size_t start = 0;
                for (std::uint32_t bits = spaces; bits != 0; bits &= bits - 1) {
                    auto const at = static_cast<std::size_t>(std::countr_zero(bits));
                    on_name(text.substr(start, at - start));
                    start = at + 1;
                }
                on_name(text.substr(start));
                return;
            }
        }
#endif
        if (!is_joined(text)) [[unlikely]] {
            *this = split(text);
            for (std::string_view name : *this) {
                on_name(name);
            }
            return;
        }
        m_joined.assign(text);
        std::size_t start = 0;
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (text[at] == ' ') {
                on_name(text.substr(start, at - start));
                start = at + 1;
            }
        }
        on_name(text.substr(start));
    }
    // Whether `text` is its names joined by single spaces (and not empty): its own joined text.
    static bool is_joined(std::string_view text)
    {
        bool joined = !text.empty() && text.front() != ' ' && text.back() != ' ';
        for (std::size_t at = 0; at < text.size() && joined; ++at) {
            char const c = text[at];
            joined = c == ' ' ? text[at - 1] != ' ' : !is_separator(c);
        }
        return joined;
    }

    bool empty() const { return m_joined.empty(); }
    // How many names there are.
    std::size_t size() const;
    Iterator begin() const { return Iterator(m_joined); }
    Iterator end() const { return Iterator(); }
    void clear() { m_joined.clear(); }
    // The names joined by single spaces.
    std::string_view joined() const { return m_joined; }
    // The names as a list.
    std::vector<std::string> to_vector() const { return std::vector<std::string>(begin(), end()); }

    bool operator==(ClassNames const& other) const = default;

private:
    // The separators between names: space, line feed, carriage return, tab, form feed.
    static bool is_separator(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f'; }
#if defined(__SSE2__)
    // The bits of `text`'s spaces and of its other separators, bit `k` for the byte at `k`;
    // `text` is of fewer than sixteen bytes, with sixteen readable from its start.
    struct SeparatorBits {
        std::uint32_t spaces;
        std::uint32_t others;
    };
    static SeparatorBits separator_bits(std::string_view text)
    {
        __m128i const chunk = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text.data()));
        auto const bits = [&](char c) {
            return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(c))));
        };
        std::uint32_t const in_text = (1u << text.size()) - 1;
        // Tab, line feed and carriage return are 9, 10 and 13: with form feed (12), the bytes
        // 9 to 13 but the vertical tab (11).
        __m128i const shifted = _mm_sub_epi8(chunk, _mm_set1_epi8(9));
        auto const low = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(4)), shifted)));
        return { bits(' ') & in_text, (low & ~bits('\v')) & in_text };
    }
#endif

    std::string m_joined;
};

}
