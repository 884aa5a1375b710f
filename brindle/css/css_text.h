#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>

namespace brindle::css {

// The owned text of a CSS token: up to `inline_capacity` bytes live inside the record,
// longer texts in one exact-size heap block. A move copies the record's 24 bytes and
// nothing else, so tokens move through the parsers without allocating or calling memcpy.
// OPTIMIZATION: most token texts (names, units, delimiters) are short.
class CssText {
public:
    static constexpr std::size_t inline_capacity = 23;

    CssText() { m_bytes[tag_index] = 0; }
    explicit CssText(std::string_view text)
    {
        m_bytes[tag_index] = 0;
        assign(text);
    }
    CssText(CssText const& other)
    {
        // OPTIMIZATION: an inline text is copied as the record it is.
        if (!other.is_heap()) {
            std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
            return;
        }
        m_bytes[tag_index] = 0;
        assign_to_heap(other.view());
    }
    CssText(CssText&& other) noexcept
    {
        std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
        other.m_bytes[tag_index] = 0;
    }
    CssText& operator=(CssText const& other)
    {
        if (this == &other) {
            return *this;
        }
        if (!other.is_heap()) {
            release();
            std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
            return *this;
        }
        assign_to_heap(other.view());
        return *this;
    }
    CssText& operator=(CssText&& other) noexcept
    {
        if (this != &other) {
            release();
            std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
            other.m_bytes[tag_index] = 0;
        }
        return *this;
    }
    CssText& operator=(std::string_view text)
    {
        assign(text);
        return *this;
    }
    ~CssText() { release(); }

    // Replaces the text by a copy of `text` (which may point into this one).
    void assign(std::string_view text)
    {
        if (text.size() > inline_capacity) {
            assign_to_heap(text);
            return;
        }
        // OPTIMIZATION: fixed-size copies (two overlapping ones cover every length)
        // instead of a call to memcpy; read before `release`, as `text` may be ours.
        char bytes[sizeof m_bytes] {};
        copy_short(bytes, text.data(), text.size());
        release();
        std::memcpy(m_bytes, bytes, sizeof m_bytes);
        m_bytes[tag_index] = static_cast<char>(text.size());
    }
    // `assign` for a `text` that does not point into this one (a slice of other bytes).
    // OPTIMIZATION: the short copy goes straight into place.
    void assign_unaliased(std::string_view text)
    {
        if (text.size() > inline_capacity) {
            assign_to_heap(text);
            return;
        }
        release();
        copy_short(m_bytes, text.data(), text.size());
        m_bytes[tag_index] = static_cast<char>(text.size());
    }
    // `assign_unaliased` for a text known to be empty (as those of a fresh token are):
    // nothing to give back first.
    // OPTIMIZATION: the tokenizer's short paths write every token's texts this way.
    void assign_into_empty(std::string_view text)
    {
        if (text.size() > inline_capacity) {
            assign_to_heap(text);
            return;
        }
        copy_short(m_bytes, text.data(), text.size());
        m_bytes[tag_index] = static_cast<char>(text.size());
    }
    // `assign_char` for a text known to be empty.
    void assign_char_into_empty(char c)
    {
        m_bytes[0] = c;
        m_bytes[tag_index] = 1;
    }
    // Replaces the text by the one byte `c`.
    void assign_char(char c)
    {
        release();
        m_bytes[0] = c;
        m_bytes[tag_index] = 1;
    }
    void clear()
    {
        release();
        m_bytes[tag_index] = 0;
    }

    bool empty() const { return size() == 0; }
    std::size_t size() const
    {
        auto tag = static_cast<unsigned char>(m_bytes[tag_index]);
        return tag == heap_tag ? heap_size() : tag;
    }
    char const* data() const { return is_heap() ? heap_data() : m_bytes; }
    char* data() { return is_heap() ? heap_data() : m_bytes; }
    char operator[](std::size_t i) const { return data()[i]; }
    char const* begin() const { return data(); }
    char const* end() const { return data() + size(); }

    // False when the text surely holds no ASCII capital letter; true when it may (a text
    // held inside the record is tested with the bytes past its end, which may hold capitals
    // of an earlier text).
    // OPTIMIZATION: three words tested at once, without a loop or a look at the size.
    bool may_hold_ascii_upper() const
    {
        if (is_heap()) {
            auto text = view();
            for (char c : text) {
                if (c >= 'A' && c <= 'Z') {
                    return true;
                }
            }
            return false;
        }
        // The test for bytes between two bounds of "Bit Twiddling Hacks" (bytes of 0x80
        // and more are left out); the size byte (at most 23) is no capital.
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        auto capitals = [&](std::size_t at) {
            std::uint64_t word;
            std::memcpy(&word, m_bytes + at, sizeof word);
            auto low = word & (ones * 127);
            return (ones * (127 + 'Z' + 1) - low) & ~word & (low + ones * (127 - ('A' - 1))) & (ones * 128);
        };
        return (capitals(0) | capitals(8) | capitals(16)) != 0;
    }

    std::string_view view() const { return std::string_view(data(), size()); }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }

    friend bool operator==(CssText const& a, CssText const& b) { return a.view() == b.view(); }
    friend bool operator==(CssText const& a, std::string_view b) { return a.view() == b; }

private:
    static constexpr std::size_t tag_index = 23;
    static constexpr unsigned char heap_tag = 0xFF;

    bool is_heap() const { return static_cast<unsigned char>(m_bytes[tag_index]) == heap_tag; }
    char* heap_data() const
    {
        char* pointer;
        std::memcpy(&pointer, m_bytes, sizeof pointer);
        return pointer;
    }
    std::size_t heap_size() const
    {
        std::size_t size;
        std::memcpy(&size, m_bytes + sizeof(char*), sizeof size);
        return size;
    }
    void assign_to_heap(std::string_view text);
    static void copy_short(char* to, char const* from, std::size_t size)
    {
        if (size >= 8) {
            if (size >= 16) {
                std::memcpy(to, from, 16);
                std::memcpy(to + size - 8, from + size - 8, 8);
            } else {
                std::memcpy(to, from, 8);
                std::memcpy(to + size - 8, from + size - 8, 8);
            }
        } else if (size >= 4) {
            std::memcpy(to, from, 4);
            std::memcpy(to + size - 4, from + size - 4, 4);
        } else if (size > 0) {
            to[0] = from[0];
            to[size / 2] = from[size / 2];
            to[size - 1] = from[size - 1];
        }
    }
    void release()
    {
        if (is_heap()) {
            delete[] heap_data();
            m_bytes[tag_index] = 0;
        }
    }

    // Inline: bytes 0 to 22 hold the text and byte 23 its size. Heap: a pointer and a
    // size at the start, byte 23 is `heap_tag`.
    // Zeroed so that copying a short text never copies unset bytes.
    alignas(8) char m_bytes[24] = {};
};

static_assert(sizeof(CssText) == 24);

std::string operator+(char a, CssText const& b);
std::string operator+(std::string_view a, CssText const& b);
std::string operator+(CssText const& a, char b);
std::string operator+(CssText const& a, std::string_view b);
std::ostream& operator<<(std::ostream& out, CssText const& text);

}
