#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "brindle/css/css_text.h"
#include "brindle/css/token_arena.h"

namespace brindle::css {

// Kind codes of `CssToken`. Other modules compare them, so the numbers are part of the
// interface. A delim token's kind is the ASCII code of its character (1 to 127), which
// includes "(" ")" "," ":" ";" "[" "]" "{" "}".
constexpr std::int32_t kind_end = -1;
constexpr std::int32_t kind_none = 0;
constexpr std::int32_t kind_whitespace = 32;
constexpr std::int32_t kind_cdc = -8;
constexpr std::int32_t kind_cdo = -9;
constexpr std::int32_t kind_dimension = -10;
constexpr std::int32_t kind_percentage = -11;
constexpr std::int32_t kind_number = -12;
constexpr std::int32_t kind_bad_url = -13;
constexpr std::int32_t kind_url = -14;
constexpr std::int32_t kind_bad_string = -15;
constexpr std::int32_t kind_string = -16;
constexpr std::int32_t kind_hash = -17;
constexpr std::int32_t kind_at_keyword = -18;
constexpr std::int32_t kind_function_token = -19;
constexpr std::int32_t kind_ident = -20;
constexpr std::int32_t kind_function = -100;
// A block's kind is -100 minus the code of its opening character.
constexpr std::int32_t kind_paren_block = -140;
constexpr std::int32_t kind_bracket_block = -191;
constexpr std::int32_t kind_brace_block = -223;

// Delim codes the parsers test.
constexpr std::int32_t delim_bang = '!';
constexpr std::int32_t delim_open_paren = '(';
constexpr std::int32_t delim_close_paren = ')';
constexpr std::int32_t delim_comma = ',';
constexpr std::int32_t delim_colon = ':';
constexpr std::int32_t delim_semicolon = ';';
constexpr std::int32_t delim_open_bracket = '[';
constexpr std::int32_t delim_close_bracket = ']';
constexpr std::int32_t delim_open_brace = '{';
constexpr std::int32_t delim_close_brace = '}';

struct CssToken;

// A list of tokens or component values: a growable array that owns its tokens, with the
// interface of `std::vector` that the parsers use. Storage taken while a `TokenArenaScope`
// is open on the thread (a style-sheet parse) comes from that parse's arena, other storage
// from the heap; each block says where it came from and keeps its arena alive, so a list
// may outlive the parse and move anywhere.
// A list whose storage was made shareable (`share_storage`) is copied by taking one more
// reference to that storage; whichever holder changes it first gets a copy of its own.
// Such a list keeps `m_capacity` at 0 while it shares (its block holds exactly its tokens).
// OPTIMIZATION: 16 bytes, so tokens (which hold one) stay small, and moving a list moves
// three fields.
class CssTokenList {
public:
    using value_type = CssToken;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = CssToken&;
    using const_reference = CssToken const&;
    using pointer = CssToken*;
    using const_pointer = CssToken const*;
    using iterator = CssToken*;
    using const_iterator = CssToken const*;

    CssTokenList() noexcept = default;
    CssTokenList(CssTokenList&& other) noexcept
        : m_data(other.m_data)
        , m_size(other.m_size)
        , m_capacity(other.m_capacity)
    {
        other.m_data = nullptr;
        other.m_size = 0;
        other.m_capacity = 0;
    }
    // OPTIMIZATION: most tokens copied have no children; their empty lists cost no call.
    CssTokenList(CssTokenList const& other)
    {
        if (other.m_size != 0) {
            if (other.shares_storage()) {
                take_share(other);
                return;
            }
            copy_from(other);
        }
    }
    CssTokenList(std::initializer_list<CssToken> tokens);
    template<typename Iterator> CssTokenList(Iterator first, Iterator last) { assign(first, last); }
    CssTokenList& operator=(CssTokenList&& other) noexcept
    {
        if (this != &other) {
            release();
            m_data = other.m_data;
            m_size = other.m_size;
            m_capacity = other.m_capacity;
            other.m_data = nullptr;
            other.m_size = 0;
            other.m_capacity = 0;
        }
        return *this;
    }
    CssTokenList& operator=(CssTokenList const& other);
    ~CssTokenList() { release(); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return shares_storage() ? m_size : m_capacity; }
    CssToken* data()
    {
        own_storage();
        return m_data;
    }
    CssToken const* data() const { return m_data; }
    iterator begin()
    {
        own_storage();
        return m_data;
    }
    iterator end();
    const_iterator begin() const { return m_data; }
    const_iterator end() const;
    const_iterator cbegin() const { return m_data; }
    const_iterator cend() const { return end(); }
    CssToken& operator[](std::size_t i);
    CssToken const& operator[](std::size_t i) const;
    CssToken& at(std::size_t i);
    CssToken const& at(std::size_t i) const;
    CssToken& front()
    {
        own_storage();
        return *m_data;
    }
    CssToken const& front() const { return *m_data; }
    CssToken& back();
    CssToken const& back() const;

    void reserve(std::size_t capacity)
    {
        own_storage();
        if (capacity <= m_capacity) {
            return;
        }
        if (!m_data) {
            m_data = allocate(capacity);
            m_capacity = static_cast<std::uint32_t>(capacity);
            return;
        }
        reallocate(capacity);
    }
    // `reserve` for an empty list, with its storage and all its growth cut from `region`
    // of the running parse's arena (below `TokenArena::regions`; ignored on the heap).
    // For lists filled at the same time as lists of other regions.
    void reserve_in_region(std::size_t capacity, std::size_t region);
    template<typename... Arguments> CssToken& emplace_back(Arguments&&... arguments);
    void push_back(CssToken const& token);
    void push_back(CssToken&& token);
    void pop_back();
    void clear();
    void resize(std::size_t size);
    iterator erase(const_iterator position);
    iterator erase(const_iterator first, const_iterator last);
    iterator insert(const_iterator position, CssToken token);
    template<typename Iterator> void assign(Iterator first, Iterator last);
    void swap(CssTokenList& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }
    friend void swap(CssTokenList& a, CssTokenList& b) noexcept { a.swap(b); }

    // Gives unused room back to the arena where that costs nothing (the storage is the last
    // block the running parse cut); otherwise keeps it.
    void trim_in_place();

    // The arena the storage came from; null for heap storage or none.
    TokenArena* arena() const;

    // From now on, copies of this list share its storage instead of copying its tokens
    // (a list of tokens kept unchanged, and copied often: a remembered declaration's
    // value). Nothing changes for the holders: the first change through any of them
    // copies the tokens for that holder first. Its unused room, if any, goes first.
    void share_storage();
    // Whether this list's storage is shared that way (with other lists, or ready to be).
    bool shares_storage() const { return m_capacity == 0 && m_data != nullptr; }

private:
    // The header before a list's storage: where the block came from.
    // NOTE: 16 bytes cost no more room than 8: tokens are 80 bytes, so blocks are rounded
    // up to 16 bytes either way.
    struct BlockHeader {
        TokenArena* arena;
        std::uint32_t region;
        // For shareable storage, the number of lists holding it; 0 for a list's own.
        // Changed atomically: values of a sheet are copied on more than one thread.
        std::uint32_t holders;
    };
    static std::size_t block_bytes(std::size_t capacity);
    static BlockHeader* header_of(CssToken* data)
    {
        return reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(data) - sizeof(BlockHeader));
    }

    // Where arena storage is cut: anywhere, or at the end of its region (so that it can
    // grow and shrink in place).
    enum class Placement { Any, AtEnd };
    // Storage for `capacity` tokens, after a header naming its arena (null: the heap) and
    // its region there.
    static CssToken* allocate(std::size_t capacity, std::size_t region = 0, Placement placement = Placement::Any);
    static void deallocate(CssToken* data, std::size_t capacity) noexcept;
    void reallocate(std::size_t capacity);
    void grow();
    void release() noexcept
    {
        if (m_data) {
            release_storage();
        }
    }
    void release_storage() noexcept;
    // Before a change: shared storage becomes this list's own (a copy, unless it holds
    // the only reference).
    void own_storage()
    {
        if (shares_storage()) [[unlikely]] {
            own_shared_storage();
        }
    }
    void own_shared_storage();
    // Into an empty list: one more reference to the shared storage of `other`.
    void take_share(CssTokenList const& other);
    // Into an empty list: a copy of the tokens of `other`, which holds some.
    void copy_from(CssTokenList const& other);

    CssToken* m_data { nullptr };
    std::uint32_t m_size { 0 };
    std::uint32_t m_capacity { 0 };
};

// The one record of every CSS token and of every component value built from tokens
// (functions and blocks own their contents in `children`).
// Whether token texts are joined with one space between them.
enum class Spaced { No, Yes };

struct CssToken {
    std::int32_t kind { kind_none };
    float number { 0 };
    std::uint8_t non_integer { 0 };
    std::uint8_t hash_is_id { 0 };
    // The value, by kind: unit of a dimension, URL, string contents, hash name,
    // at-keyword name, function name, ident; empty for the other kinds.
    CssText text;
    // Exact slice of the preprocessed input a tokenizer token consumed; empty for
    // component values built by consumption.
    CssText source_text;
    CssTokenList children;

    // True for a function or block component value (a record with `children`).
    bool has_children() const { return kind < -99; }
    bool is_delim(std::int32_t code) const { return kind == code; }

    // An ident's name for keyword matching: ASCII-lowercased, except that a name of two
    // or more bytes starting "--" keeps its case. Empty for every other kind.
    std::string ident_lower() const;

    // The URL of a url token, or of a url()/src() function whose only child is a string,
    // trimmed of CSS whitespace; nothing for anything else.
    std::optional<std::string> url_value() const;
    // The same, under the name the document layer uses.
    std::optional<std::string> url_text() const { return url_value(); }
    // A deep copy: the children of functions and blocks are copied too (as every copy is).
    CssToken clone() const { return *this; }

    // The token written back as text: its source text; a function or block (which has
    // none) its name or opener, its children and its closer; a token made without source
    // text, the text rebuilt from its fields (see `serialize_css_tokens`).
    std::string to_text(Spaced spaced = Spaced::No) const;
};

static_assert(sizeof(CssTokenList) == 16);

inline std::size_t CssTokenList::block_bytes(std::size_t capacity)
{
    static_assert(sizeof(BlockHeader) == 16 && alignof(CssToken) <= 16 && sizeof(CssToken) % 16 == 0);
    return sizeof(BlockHeader) + capacity * sizeof(CssToken);
}

inline void CssTokenList::reserve_in_region(std::size_t capacity, std::size_t region)
{
    if (m_data || capacity == 0) {
        reserve(capacity);
        return;
    }
    // OPTIMIZATION: the common case, room at the end of the region, is cut inline.
    auto bytes = block_bytes(capacity);
    if (auto* arena = current_token_arena(); arena && bytes <= TokenArena::max_block) {
        if (auto* block = arena->try_cut_at_end(bytes, region)) {
            arena->retain();
            auto* header = static_cast<BlockHeader*>(block);
            header->arena = arena;
            header->region = static_cast<std::uint32_t>(region);
            header->holders = 0;
            m_data = reinterpret_cast<CssToken*>(static_cast<char*>(block) + sizeof(BlockHeader));
            m_capacity = static_cast<std::uint32_t>(capacity);
            return;
        }
    }
    m_data = allocate(capacity, region, Placement::AtEnd);
    m_capacity = static_cast<std::uint32_t>(capacity);
}

inline void CssTokenList::trim_in_place()
{
    if (m_size == 0 || m_size == m_capacity || shares_storage()) {
        return;
    }
    // OPTIMIZATION: inline, as most filled lists end with room to give back.
    auto* header = header_of(m_data);
    auto* arena = header->arena;
    if (arena && arena == current_token_arena()
        && arena->try_shrink(header, block_bytes(m_capacity), block_bytes(m_size), header->region)) {
        m_capacity = m_size;
    }
}

inline CssTokenList::iterator CssTokenList::end()
{
    own_storage();
    return m_data + m_size;
}
inline CssTokenList::const_iterator CssTokenList::end() const { return m_data + m_size; }
inline CssToken& CssTokenList::operator[](std::size_t i)
{
    own_storage();
    return m_data[i];
}
inline CssToken const& CssTokenList::operator[](std::size_t i) const { return m_data[i]; }
inline CssToken& CssTokenList::back()
{
    own_storage();
    return m_data[m_size - 1];
}
inline CssToken const& CssTokenList::back() const { return m_data[m_size - 1]; }
inline CssTokenList::iterator CssTokenList::erase(const_iterator position) { return erase(position, position + 1); }

template<typename... Arguments>
[[gnu::always_inline]] inline CssToken& CssTokenList::emplace_back(Arguments&&... arguments)
{
    // OPTIMIZATION: a fresh token (no arguments, so nothing that can alias the list) is
    // appended inline, with only the growth out of line; most tokens are read this way.
    // A list sharing its storage has no room (`m_capacity` 0): it takes the growth path,
    // which makes the storage its own first.
    if constexpr (sizeof...(Arguments) == 0) {
        if (m_size >= m_capacity) [[unlikely]] {
            grow();
        }
        auto* slot = new (m_data + m_size) CssToken();
        ++m_size;
        return *slot;
    } else {
        if (m_size >= m_capacity) [[unlikely]] {
            // Built before the tokens move, as an argument may be one of them.
            CssToken token(std::forward<Arguments>(arguments)...);
            grow();
            auto* slot = new (m_data + m_size) CssToken(std::move(token));
            ++m_size;
            return *slot;
        }
        auto* slot = new (m_data + m_size) CssToken(std::forward<Arguments>(arguments)...);
        ++m_size;
        return *slot;
    }
}

inline void CssTokenList::push_back(CssToken&& token) { emplace_back(std::move(token)); }

inline void CssTokenList::push_back(CssToken const& token) { emplace_back(token); }

inline void CssTokenList::pop_back()
{
    own_storage();
    --m_size;
    m_data[m_size].~CssToken();
}

template<typename Iterator> void CssTokenList::assign(Iterator first, Iterator last)
{
    clear();
    if constexpr (std::is_base_of_v<std::forward_iterator_tag,
                      typename std::iterator_traits<Iterator>::iterator_category>) {
        reserve(static_cast<std::size_t>(std::distance(first, last)));
    }
    for (; first != last; ++first) {
        emplace_back(*first);
    }
}

// An empty list; what it takes while a parse runs on this thread comes from that parse's
// arena.
inline CssTokenList new_css_token_list() { return CssTokenList(); }

// The shared empty token (kind 0): what every read past the end of a token list yields.
// Built once on first use, safe when several threads need it first at once.
CssToken const& empty_css_token();

// The token at `index`, or `empty_css_token()` at or past the end.
inline CssToken const& token_at(std::span<CssToken const> tokens, std::size_t index)
{
    return index < tokens.size() ? tokens[index] : empty_css_token();
}

// True when some function component value in the list, at any depth, is named "var"
// (ASCII case-insensitive).
bool tokens_contain_var(std::span<CssToken const> tokens);

// Concatenated text of the first `n` tokens (`n` < 0: all), functions and blocks written
// with their children. `spaced` puts one space between tokens, inside functions and blocks
// too. `n` must not exceed the count (checked).
std::string serialize_css_tokens(std::span<CssToken const> tokens, std::int64_t n = -1, Spaced spaced = Spaced::No);

// A copy of `text` without every leading and trailing byte that is one of `characters`.
std::string trim_chars(std::string_view text, std::string_view characters);

// Deep copies of the tokens.
CssTokenList clone_css_tokens(std::span<CssToken const> tokens);

// The tokens split at every top-level comma (kind 44), commas dropped, groups copied.
// Empty groups stay and the last group is always present.
std::vector<CssTokenList> css_component_values_collect(std::span<CssToken const> tokens);
// The same groups as views of `tokens`, nothing copied.
std::vector<std::span<CssToken const>> css_comma_groups(std::span<CssToken const> tokens);

// True when the list is not empty, holds no bad string, bad url, ")", "]" or "}", and
// every function or block in it has children for which the same holds.
bool css_is_any_value(std::span<CssToken const> values);

// ASCII helpers shared by the CSS readers.
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
std::string ascii_lowercase(std::string_view text);
// True when `text` holds an ASCII capital letter.
// OPTIMIZATION: eight bytes at a time (the test for bytes between two bounds of "Bit
// Twiddling Hacks", which leaves bytes of 0x80 and more out), so that names of any length
// take few branches.
inline bool has_ascii_upper(std::string_view text)
{
    auto const* bytes = text.data();
    auto size = text.size();
    if (size < 8) {
        bool found = false;
        for (std::size_t i = 0; i < size; ++i) {
            found |= bytes[i] >= 'A' && bytes[i] <= 'Z';
        }
        return found;
    }
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    auto capitals = [](std::uint64_t word) {
        auto low = word & (ones * 127);
        return (ones * (127 + 'Z' + 1) - low) & ~word & (low + ones * (127 - ('A' - 1))) & (ones * 128);
    };
    auto load = [&](std::size_t at) {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, sizeof word);
        return word;
    };
    std::uint64_t found = capitals(load(size - 8));
    for (std::size_t i = 0; i + 8 < size; i += 8) {
        found |= capitals(load(i));
    }
    return found != 0;
}
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The CSS whitespace set trimmed by several readers: space, LF, CR, tab, form feed.
constexpr std::string_view css_trim_set = " \n\r\t\f";

}
