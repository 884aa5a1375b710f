#include "brindle/css/packed_tokens.h"

#include <bit>
#include <cstring>
#include <vector>

#include "base/check.h"
#include "brindle/css/component_values.h"
#include "brindle/css/css_tokenizer.h"

namespace brindle::css {

namespace {

// The kind byte: kinds -100 to 127 as kind + 100; the three block kinds below -100 get
// bytes of their own; any other kind is `raw_kind` followed by its four bytes.
constexpr std::uint8_t paren_block_byte = 228;
constexpr std::uint8_t bracket_block_byte = 229;
constexpr std::uint8_t brace_block_byte = 230;
constexpr std::uint8_t raw_kind = 255;

// The flag byte.
constexpr std::uint8_t non_integer_flag = 1;
constexpr std::uint8_t hash_is_id_flag = 2;
constexpr std::uint8_t number_flag = 4;
constexpr std::uint8_t text_flag = 8;
constexpr std::uint8_t source_flag = 16;
// The source text is the same as the text (so it is not written twice).
constexpr std::uint8_t source_is_text_flag = 32;
constexpr std::uint8_t children_flag = 64;
// `non_integer` and `hash_is_id` hold other values than 0 and 1: both bytes follow.
constexpr std::uint8_t raw_flags_flag = 128;

std::size_t varint_size(std::size_t value)
{
    std::size_t size = 1;
    while (value >= 128) {
        value >>= 7;
        ++size;
    }
    return size;
}

class Writer {
public:
    explicit Writer(std::byte* out)
        : m_out(out)
    {
    }
    std::byte* position() const { return m_out; }
    void byte(std::uint8_t value) { *m_out++ = static_cast<std::byte>(value); }
    void varint(std::size_t value)
    {
        while (value >= 128) {
            byte(static_cast<std::uint8_t>(value | 128));
            value >>= 7;
        }
        byte(static_cast<std::uint8_t>(value));
    }
    void raw(void const* bytes, std::size_t size)
    {
        std::memcpy(m_out, bytes, size);
        m_out += size;
    }
    void text(CssText const& text)
    {
        auto size = text.size();
        varint(size);
        // OPTIMIZATION: a text held inside its record is copied as a fixed 24 bytes (the
        // writer always has that much room beyond what it keeps), without a call.
        if (size <= CssText::inline_capacity) {
            std::memcpy(m_out, text.data(), CssText::inline_capacity + 1);
            m_out += size;
            return;
        }
        raw(text.data(), size);
    }

private:
    std::byte* m_out;
};

class Reader {
public:
    explicit Reader(std::byte const* in)
        : m_in(in)
    {
    }
    std::uint8_t byte() { return static_cast<std::uint8_t>(*m_in++); }
    std::size_t varint()
    {
        std::size_t value = 0;
        for (int shift = 0;; shift += 7) {
            auto b = byte();
            value |= std::size_t { b & 127u } << shift;
            if (b < 128) {
                return value;
            }
        }
    }
    void raw(void* bytes, std::size_t size)
    {
        std::memcpy(bytes, m_in, size);
        m_in += size;
    }
    std::string_view text()
    {
        auto size = varint();
        std::string_view view(reinterpret_cast<char const*>(m_in), size);
        m_in += size;
        return view;
    }

private:
    std::byte const* m_in;
};

bool is_short_kind(std::int32_t kind) { return kind >= -100 && kind <= 127; }

std::uint8_t flags_of(CssToken const& token)
{
    std::uint8_t flags = 0;
    if (token.non_integer > 1 || token.hash_is_id > 1) {
        flags |= raw_flags_flag;
    } else {
        flags |= token.non_integer ? non_integer_flag : 0;
        flags |= token.hash_is_id ? hash_is_id_flag : 0;
    }
    flags |= std::bit_cast<std::uint32_t>(token.number) != 0 ? number_flag : 0;
    flags |= !token.text.empty() ? text_flag : 0;
    if (!token.source_text.empty()) {
        flags |= token.source_text.view() == token.text.view() ? source_is_text_flag : source_flag;
    }
    flags |= !token.children.empty() ? children_flag : 0;
    return flags;
}

// The bytes of one token without its children (but with their count).
std::size_t own_size(CssToken const& token, std::uint8_t flags)
{
    std::size_t size = 2;
    if (!is_short_kind(token.kind) && token.kind != kind_paren_block && token.kind != kind_bracket_block
        && token.kind != kind_brace_block) {
        size += 4;
    }
    size += (flags & raw_flags_flag) ? 2 : 0;
    size += (flags & number_flag) ? 4 : 0;
    size += (flags & text_flag) ? varint_size(token.text.size()) + token.text.size() : 0;
    size += (flags & source_flag) ? varint_size(token.source_text.size()) + token.source_text.size() : 0;
    size += (flags & children_flag) ? varint_size(token.children.size()) : 0;
    return size;
}

// At least `own_size`, and room for the writer's fixed copies: read without looking at the
// texts themselves.
std::size_t own_size_bound(CssToken const& token)
{
    return 2 * (CssText::inline_capacity + 1) + 24 + token.text.size() + token.source_text.size();
}

void write_own(Writer& out, CssToken const& token, std::uint8_t flags)
{
    auto kind = token.kind;
    if (is_short_kind(kind)) {
        out.byte(static_cast<std::uint8_t>(kind + 100));
    } else if (kind == kind_paren_block) {
        out.byte(paren_block_byte);
    } else if (kind == kind_bracket_block) {
        out.byte(bracket_block_byte);
    } else if (kind == kind_brace_block) {
        out.byte(brace_block_byte);
    } else {
        out.byte(raw_kind);
        out.raw(&kind, sizeof kind);
    }
    out.byte(flags);
    if (flags & raw_flags_flag) {
        out.byte(token.non_integer);
        out.byte(token.hash_is_id);
    }
    if (flags & number_flag) {
        out.raw(&token.number, sizeof token.number);
    }
    if (flags & text_flag) {
        out.text(token.text);
    }
    if (flags & source_flag) {
        out.text(token.source_text);
    }
    if (flags & children_flag) {
        out.varint(token.children.size());
    }
}

// Walks `tokens` and every token's children depth first, in the packed order, calling
// `visit` on each token. Iterative: nesting comes from page content.
template<typename Visit> void walk(std::span<CssToken const> tokens, Visit const& visit)
{
    struct Frame {
        CssToken const* next;
        CssToken const* end;
    };
    std::vector<Frame> stack;
    Frame frame { tokens.data(), tokens.data() + tokens.size() };
    for (;;) {
        if (frame.next == frame.end) {
            if (stack.empty()) {
                return;
            }
            frame = stack.back();
            stack.pop_back();
            continue;
        }
        auto const& token = *frame.next++;
        visit(token);
        if (!token.children.empty()) {
            stack.push_back(frame);
            frame = Frame { token.children.data(), token.children.data() + token.children.size() };
        }
    }
}

}

PackedTokens::PackedTokens(std::span<CssToken const> tokens)
{
    if (tokens.empty()) {
        return;
    }
    BASE_CHECK(tokens.size() <= UINT32_MAX);
    // OPTIMIZATION: one pass into a buffer on the stack, then one copy into place; only a
    // value too big for the buffer is measured first and written where it stays.
    constexpr std::size_t buffer_size = 2048;
    std::byte buffer[buffer_size];
    buffer[0] = std::byte { token_form };
    std::size_t used = 1;
    bool fits = true;
    walk(tokens, [&](CssToken const& token) {
        if (!fits || used + own_size_bound(token) > buffer_size) {
            fits = false;
            return;
        }
        Writer out(buffer + used);
        write_own(out, token, flags_of(token));
        used = static_cast<std::size_t>(out.position() - buffer);
    });
    if (fits) {
        allocate_bytes(used, static_cast<std::uint32_t>(tokens.size()));
        std::memcpy(data(), buffer, used);
        return;
    }
    std::size_t size = 1;
    walk(tokens, [&](CssToken const& token) { size += own_size(token, flags_of(token)); });
    BASE_CHECK(size <= UINT32_MAX);
    // The writer's fixed copies may run this far past the end.
    std::vector<std::byte> written(size + CssText::inline_capacity + 1);
    written[0] = std::byte { token_form };
    Writer out(written.data() + 1);
    walk(tokens, [&](CssToken const& token) { write_own(out, token, flags_of(token)); });
    allocate_bytes(size, static_cast<std::uint32_t>(tokens.size()));
    std::memcpy(data(), written.data(), size);
}

void PackedTokens::allocate_bytes(std::size_t size, std::uint32_t count)
{
    if (size <= inline_capacity) {
        m_bytes = static_cast<std::uint32_t>(size);
        m_count = count;
        return;
    }
    auto bytes = sizeof(BlockHeader) + size;
    auto* arena = current_kept_arena();
    void* block;
    if (arena && bytes <= TokenArena::max_block) {
        block = arena->allocate(bytes);
        arena->retain();
    } else {
        block = ::operator new(bytes);
        arena = nullptr;
    }
    static_cast<BlockHeader*>(block)->arena = arena;
    m_data = static_cast<std::byte*>(block) + sizeof(BlockHeader);
    m_bytes = static_cast<std::uint32_t>(size);
    m_count = count;
}

PackedTokens::PackedTokens(PackedTokens const& other)
{
    if (other.is_inline()) {
        std::memcpy(static_cast<void*>(this), &other, sizeof(PackedTokens));
        return;
    }
    assign_bytes(other.bytes(), other.m_count);
}

PackedTokens& PackedTokens::operator=(PackedTokens const& other)
{
    if (this != &other) {
        PackedTokens copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void PackedTokens::assign_bytes(std::string_view bytes, std::uint32_t count)
{
    // Copies go to the heap, as copies of token lists do; only long ones come here.
    auto* block = ::operator new(sizeof(BlockHeader) + bytes.size());
    static_cast<BlockHeader*>(block)->arena = nullptr;
    m_data = static_cast<std::byte*>(block) + sizeof(BlockHeader);
    std::memcpy(m_data, bytes.data(), bytes.size());
    m_bytes = static_cast<std::uint32_t>(bytes.size());
    m_count = count;
}

void PackedTokens::release_storage() noexcept
{
    auto* header = reinterpret_cast<BlockHeader*>(m_data - sizeof(BlockHeader));
    if (auto* arena = header->arena) {
        arena->deallocate(header, sizeof(BlockHeader) + m_bytes);
        arena->release();
    } else {
        ::operator delete(header);
    }
    m_data = nullptr;
    m_bytes = 0;
    m_count = 0;
}

PackedTokens PackedTokens::from_long_source(TokenSource const& source, std::size_t count)
{
    BASE_CHECK(count <= UINT32_MAX && source.text.size() <= UINT32_MAX - 2);
    // The parsers never open more blocks than this.
    BASE_CHECK(source.open_blocks >= 0 && source.open_blocks <= 255);
    PackedTokens packed;
    if (count == 0) {
        return packed;
    }
    packed.allocate_bytes(2 + source.text.size(), static_cast<std::uint32_t>(count));
    auto* data = packed.data();
    data[0] = std::byte { source_form_byte(source) };
    data[1] = static_cast<std::byte>(source.open_blocks);
    std::memcpy(data + 2, source.text.data(), source.text.size());
    return packed;
}

namespace {

// The tokens read again from their bytes, as the readers straight from a tokenizer read
// them (the declaration reader and the qualified-rule prelude): whitespace skipped at the
// top level or kept, dropped inside blocks and functions or kept, which are built with
// `open_blocks` blocks open around them.
CssTokenList read_again(
    std::string_view text, std::size_t count, std::int32_t open_blocks, Whitespace top, Whitespace nested)
{
    CssTokenizer tokenizer { std::string(text) };
    CssTokenCursor cursor(tokenizer);
    cursor.open_blocks = open_blocks;
    cursor.drop_whitespace_in_blocks = nested == Whitespace::Dropped;
    CssTokenList value;
    // The number of tokens at the top level is known: the list is not grown on the way.
    value.reserve(count);
    for (;;) {
        if (top == Whitespace::Dropped) {
            tokenizer.skip_whitespace_and_comments();
        }
        // Preprocessed text holds no NUL byte: 0 is its end.
        if (tokenizer.next_byte() == 0) {
            return value;
        }
        auto& token = append_fresh_token(value);
        tokenizer.read_token_inline(token);
        auto kind = token.kind;
        if (kind == delim_open_paren || kind == delim_open_bracket || kind == delim_open_brace
            || kind == kind_function_token) {
            consume_block_in_place(cursor, token);
            // A block is read to its closer or to the end, straight from the tokenizer.
            BASE_CHECK(cursor.direct_tokenizer() != nullptr);
        }
    }
}

}

CssTokenList PackedTokens::unpack() const
{
    CssTokenList tokens;
    if (m_count == 0) {
        return tokens;
    }
    auto const* data = this->data();
    auto form = static_cast<std::uint8_t>(data[0]);
    if (form & source_form) {
        // The form byte and the number of open blocks come first.
        auto text = std::string_view(reinterpret_cast<char const*>(data) + 2, m_bytes - 2);
        tokens = read_again(text, m_count, static_cast<std::int32_t>(data[1]),
            (form & top_whitespace_kept) ? Whitespace::Kept : Whitespace::Dropped,
            (form & nested_whitespace_kept) ? Whitespace::Kept : Whitespace::Dropped);
        BASE_CHECK(tokens.size() == m_count);
        return tokens;
    }
    Reader in(data + 1);
    // The lists being filled, each with the number of tokens it still lacks.
    struct Frame {
        CssTokenList* list;
        std::size_t left;
    };
    std::vector<Frame> stack;
    tokens.reserve(m_count);
    Frame frame { &tokens, m_count };
    for (;;) {
        if (frame.left == 0) {
            if (stack.empty()) {
                return tokens;
            }
            frame = stack.back();
            stack.pop_back();
            continue;
        }
        --frame.left;
        auto& token = frame.list->emplace_back();
        auto kind_byte = in.byte();
        if (kind_byte == paren_block_byte) {
            token.kind = kind_paren_block;
        } else if (kind_byte == bracket_block_byte) {
            token.kind = kind_bracket_block;
        } else if (kind_byte == brace_block_byte) {
            token.kind = kind_brace_block;
        } else if (kind_byte == raw_kind) {
            in.raw(&token.kind, sizeof token.kind);
        } else {
            token.kind = std::int32_t { kind_byte } - 100;
        }
        auto flags = in.byte();
        if (flags & raw_flags_flag) {
            token.non_integer = in.byte();
            token.hash_is_id = in.byte();
        } else {
            token.non_integer = (flags & non_integer_flag) ? 1 : 0;
            token.hash_is_id = (flags & hash_is_id_flag) ? 1 : 0;
        }
        if (flags & number_flag) {
            in.raw(&token.number, sizeof token.number);
        }
        if (flags & text_flag) {
            token.text.assign_into_empty(in.text());
        }
        if (flags & source_is_text_flag) {
            token.source_text = token.text;
        } else if (flags & source_flag) {
            token.source_text.assign_into_empty(in.text());
        }
        if (flags & children_flag) {
            auto count = in.varint();
            token.children.reserve(count);
            stack.push_back(frame);
            frame = Frame { &token.children, count };
        }
    }
}

}
