#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "brindle/css/css_token.h"
#include "brindle/css/declaration_target.h"

namespace brindle::css {

// A token list kept for long (a declared value, a rule's prelude) in a compact form:
// either the tokens one after the other as bytes (a kind byte, a flag byte, then only the
// number, texts and children the token has), about a tenth of the room of `CssToken`
// records, or, for a value read straight from a text, the bytes it was read from
// (`TokenSource`). `unpack` gives the same tokens back, field for field. Immutable once
// packed.
// Storage packed while a `TokenArenaScope` is open comes from that parse's kept arena
// (the arena of the records that stay, not of the parse's scratch lists), else from the
// heap; like a `CssTokenList`, it may outlive the parse and be destroyed on any thread.
// OPTIMIZATION: up to `inline_capacity` bytes live inside the record (most values), with
// no block to take or give back.
class PackedTokens {
public:
    static constexpr std::size_t inline_capacity = 24;

    PackedTokens() noexcept { }
    // Packs a copy of `tokens`.
    explicit PackedTokens(std::span<CssToken const> tokens);
    // Keeps a copy of the bytes of a value of `count` tokens (at the top level) read
    // from `source`.
    static PackedTokens from_source(TokenSource const& source, std::size_t count)
    {
        // OPTIMIZATION: a short value is written inline, without a call.
        auto size = source.text.size();
        if (count == 0 || size + 2 > inline_capacity || source.open_blocks < 0 || source.open_blocks > 255) {
            return from_long_source(source, count);
        }
        PackedTokens packed;
        packed.m_inline[0] = std::byte { static_cast<std::uint8_t>(source_form_byte(source)) };
        packed.m_inline[1] = static_cast<std::byte>(source.open_blocks);
        std::memcpy(packed.m_inline + 2, source.text.data(), size);
        packed.m_bytes = static_cast<std::uint32_t>(size + 2);
        packed.m_count = static_cast<std::uint32_t>(count);
        return packed;
    }
    PackedTokens(PackedTokens const& other);
    PackedTokens(PackedTokens&& other) noexcept
    {
        std::memcpy(static_cast<void*>(this), &other, sizeof(PackedTokens));
        other.m_bytes = 0;
        other.m_count = 0;
    }
    PackedTokens& operator=(PackedTokens const& other);
    PackedTokens& operator=(PackedTokens&& other) noexcept
    {
        if (this != &other) {
            release();
            std::memcpy(static_cast<void*>(this), &other, sizeof(PackedTokens));
            other.m_bytes = 0;
            other.m_count = 0;
        }
        return *this;
    }
    ~PackedTokens() { release(); }

    // The tokens, unpacked into a fresh list (drawn from the running parse's arena, if any).
    CssTokenList unpack() const;

    // The number of tokens at the top level.
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // Whether the bytes live inside the record, which then holds no storage of its own.
    bool is_inline() const { return m_bytes <= inline_capacity; }
    // The packed bytes, the form byte first.
    std::string_view bytes() const { return std::string_view(reinterpret_cast<char const*>(data()), m_bytes); }

private:
    // The first byte: which form follows. Packed tokens:
    static constexpr std::uint8_t token_form = 0;
    // Or the text they came from, after the number of open blocks (one byte); with two
    // more bits for whitespace kept at the top level and inside blocks.
    static constexpr std::uint8_t source_form = 1;
    static constexpr std::uint8_t top_whitespace_kept = 2;
    static constexpr std::uint8_t nested_whitespace_kept = 4;

    std::byte const* data() const { return is_inline() ? m_inline : m_data; }
    std::byte* data() { return is_inline() ? m_inline : m_data; }
    // The form byte of a source.
    static std::uint8_t source_form_byte(TokenSource const& source)
    {
        return static_cast<std::uint8_t>(source_form
            | (source.top_whitespace == Whitespace::Kept ? top_whitespace_kept : 0)
            | (source.nested_whitespace == Whitespace::Kept ? nested_whitespace_kept : 0));
    }
    static PackedTokens from_long_source(TokenSource const& source, std::size_t count);
    // The header before the bytes: the arena of the block, null for the heap.
    struct BlockHeader {
        TokenArena* arena;
    };
    void assign_bytes(std::string_view bytes, std::uint32_t count);
    // Storage for `size` bytes (inside, or the kept arena's, or the heap's); sets `m_bytes`
    // to `size`.
    void allocate_bytes(std::size_t size, std::uint32_t count);
    void release() noexcept
    {
        if (!is_inline()) {
            release_storage();
        }
    }
    void release_storage() noexcept;

    union {
        std::byte* m_data;
        std::byte m_inline[inline_capacity];
    };
    std::uint32_t m_bytes { 0 };
    std::uint32_t m_count { 0 };
};

static_assert(sizeof(PackedTokens) == 32);

}
