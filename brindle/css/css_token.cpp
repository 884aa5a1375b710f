/*
 * Turns CSS tokens back into text, searches and splits token lists, and manages the storage of
 * those lists. Each storage block starts with a header naming its arena, region and number of
 * holders, and the tokens follow it. A list either owns its block or shares it with other lists; a
 * sharing list has a capacity of 0 and the header counts the holders. Functions that change tokens
 * in place first make the storage the list's own, so no other holder sees the change.
 */
#include "brindle/css/css_token.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/check.h"

namespace brindle::css {

std::string ascii_lowercase(std::string_view text)
{
    std::string out(text);
    for (auto& c : out) {
        c = ascii_lower(c);
    }
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string CssToken::ident_lower() const
{
    // Any other kind gives an empty string, not its text.
    if (kind != kind_ident) {
        return {};
    }
    // Custom property names keep their case.
    if (text.size() >= 2 && text[0] == '-' && text[1] == '-') {
        return text.str();
    }
    return ascii_lowercase(text);
}

std::optional<std::string> CssToken::url_value() const
{
    if (kind == kind_url) {
        return trim_chars(text, css_trim_set);
    }
    // The quoted form must hold the string and nothing else: a whitespace token beside it makes
    // two children, and the result is then nothing.
    if (kind == kind_function && (equals_ignoring_ascii_case(text, "url") || equals_ignoring_ascii_case(text, "src"))
        && children.size() == 1 && children[0].kind == kind_string) {
        return trim_chars(children[0].text, css_trim_set);
    }
    return std::nullopt;
}

CssToken const& empty_css_token()
{
    // NOTE: a function-local static is initialised once, thread-safely, on first use.
    static CssToken const token;
    return token;
}

// Searches depth first, so the `var` in "calc(1px + var(--x))" is found among the children of
// `calc`. An identifier `var` without parentheses does not count.
bool tokens_contain_var(std::span<CssToken const> tokens)
{
    for (auto const& token : tokens) {
        if (token.kind == kind_function && token.text.size() == 3 && equals_ignoring_ascii_case(token.text, "var")) {
            return true;
        }
        if (token.has_children() && tokens_contain_var(token.children)) {
            return true;
        }
    }
    return false;
}

namespace {

void append_number(std::string& out, float number)
{
    char buffer[64];
    // "%g" keeps at most six significant digits, which hides the noise of widening a float: 0.1f
    // prints as 0.1. Large values get an exponent, as in 1e+06.
    auto length = std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(number));
    out.append(buffer, static_cast<std::size_t>(length));
}

void append_escaped_quoted(std::string& out, std::string_view text)
{
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        if (c == '\n') {
            // The space ends the escape. Without it a newline followed by "b" would give "\ab",
            // which reads as one other character.
            out += "\\a ";
            continue;
        }
        out += c;
    }
    out += '"';
}

void serialize_token(std::string& out, CssToken const& token, Spaced spaced)
{
    // A token that carries its source text is written from it alone; its kind, number and children
    // are not looked at.
    if (!token.source_text.empty()) {
        out += token.source_text;
        return;
    }
    switch (token.kind) {
    case kind_function:
        out += token.text;
        out += '(';
        out += serialize_css_tokens(token.children, -1, spaced);
        out += ')';
        return;
    case kind_paren_block:
    case kind_bracket_block:
    case kind_brace_block: {
        // The kind of a block encodes its opening character: "(" is 40, so its kind is -140, and
        // -100 - (-140) gives 40 back.
        char opener = static_cast<char>(-100 - token.kind);
        char closer = opener == '(' ? ')' : (opener == '[' ? ']' : '}');
        out += opener;
        out += serialize_css_tokens(token.children, -1, spaced);
        out += closer;
        return;
    }
    case kind_whitespace:
        out += ' ';
        return;
    case kind_cdc:
        out += "-->";
        return;
    case kind_cdo:
        out += "<!--";
        return;
    case kind_dimension:
        append_number(out, token.number);
        out += token.text;
        return;
    case kind_percentage:
        append_number(out, token.number);
        out += '%';
        return;
    case kind_number:
        append_number(out, token.number);
        return;
    case kind_bad_url:
        out += "url(bad)";
        return;
    case kind_url:
        out += "url(";
        out += token.text;
        out += ')';
        return;
    case kind_bad_string:
        // An unescaped newline after the quote is what makes a string bad, so this text does not
        // read back as a good one.
        out += "\"\n";
        return;
    case kind_string:
        append_escaped_quoted(out, token.text);
        return;
    case kind_hash:
        out += '#';
        out += token.text;
        return;
    case kind_at_keyword:
        out += '@';
        out += token.text;
        return;
    case kind_function_token:
        out += token.text;
        out += '(';
        return;
    case kind_ident:
        out += token.text;
        return;
    default:
        // Kinds 1 to 127 are the character itself, so kind 44 writes a comma. Other kinds without
        // a case, such as the one for no token, write nothing.
        if (token.kind >= 1 && token.kind <= 127) {
            out += static_cast<char>(token.kind);
        }
        return;
    }
}

}

std::string serialize_css_tokens(std::span<CssToken const> tokens, std::int64_t n, Spaced spaced)
{
    // A negative count means the whole list, while 0 writes nothing.
    std::size_t count = n < 0 ? tokens.size() : static_cast<std::size_t>(n);
    // A count beyond the list is the caller's fault.
    BASE_CHECK(count <= tokens.size());
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        // The space goes between tokens only, and nested lists follow the same rule through
        // `serialize_token`.
        if (i > 0 && spaced == Spaced::Yes) {
            out += ' ';
        }
        serialize_token(out, tokens[i], spaced);
    }
    return out;
}

std::string CssToken::to_text(Spaced spaced) const
{
    std::string out;
    serialize_token(out, *this, spaced);
    return out;
}

std::string trim_chars(std::string_view text, std::string_view characters)
{
    auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) {
        return {};
    }
    // A character outside the set was found above, so this search finds one too; for a single such
    // character both positions are equal.
    auto last = text.find_last_not_of(characters);
    return std::string(text.substr(first, last - first + 1));
}

CssTokenList clone_css_tokens(std::span<CssToken const> tokens) { return CssTokenList(tokens.begin(), tokens.end()); }

// Splits at the commas of this level; those inside a function or block are children and stay in
// their group. There is always one group more than commas: "a,,b" gives three with an empty middle
// one, and an empty input gives one empty group.
std::vector<CssTokenList> css_component_values_collect(std::span<CssToken const> tokens)
{
    std::vector<CssTokenList> groups;
    CssTokenList current;
    for (auto const& token : tokens) {
        if (token.kind == delim_comma) {
            groups.push_back(std::move(current));
            // The list was moved from; clearing it puts it in a known state before it is filled
            // again.
            current.clear();
            continue;
        }
        current.push_back(token);
    }
    groups.push_back(std::move(current));
    return groups;
}

// The same split without copying: the groups are views into `tokens` and are valid only while
// those live.
std::vector<std::span<CssToken const>> css_comma_groups(std::span<CssToken const> tokens)
{
    std::vector<std::span<CssToken const>> groups;
    std::size_t start = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind == delim_comma) {
            groups.push_back(tokens.subspan(start, i - start));
            start = i + 1;
        }
    }
    // After a trailing comma `start` equals the size, which `subspan` allows, and the last group
    // is empty.
    groups.push_back(tokens.subspan(start));
    return groups;
}

bool css_is_any_value(std::span<CssToken const> values)
{
    if (values.empty()) {
        return false;
    }
    for (auto const& token : values) {
        switch (token.kind) {
        case kind_bad_string:
        case kind_bad_url:
        case delim_close_paren:
        case delim_close_bracket:
        case delim_close_brace:
            return false;
        default:
            break;
        }
        // Nesting is bounded by the component-value limit, so this recursion is too.
        if (token.has_children() && !css_is_any_value(token.children)) {
            return false;
        }
    }
    return true;
}

}

namespace brindle::css {

// Returns raw room for `capacity` tokens, with none constructed, just past the block's header. The
// arena serves requests up to its largest block; others, and those made without an arena, go to
// the global heap.
CssToken* CssTokenList::allocate(std::size_t capacity, std::size_t region, Placement placement)
{
    constexpr auto max_capacity = (std::size_t { 1 } << 32) - 1;
    // The capacity is kept in 32 bits; no input reaches this, as every list grows by steps
    // from the tokens of a text far smaller.
    BASE_CHECK(capacity <= max_capacity);
    auto bytes = block_bytes(capacity);
    auto* arena = current_token_arena();
    void* block;
    if (arena && bytes <= TokenArena::max_block) {
        block = placement == Placement::AtEnd ? arena->allocate_at_end(bytes, region) : arena->allocate(bytes, region);
        // Each arena block holds its arena once; `deallocate` gives that hold back.
        arena->retain();
    } else {
        block = ::operator new(bytes);
        arena = nullptr;
    }
    auto* header = static_cast<BlockHeader*>(block);
    header->arena = arena;
    header->region = static_cast<std::uint32_t>(region);
    header->holders = 0;
    return reinterpret_cast<CssToken*>(static_cast<char*>(block) + sizeof(BlockHeader));
}

// `capacity` must be the one the block now has, as the byte count is worked out from it again.
// `data` must not be null, because the header is read at once, and its tokens must already be
// destroyed.
void CssTokenList::deallocate(CssToken* data, std::size_t capacity) noexcept
{
    auto* header = header_of(data);
    if (auto* arena = header->arena) {
        arena->deallocate(header, block_bytes(capacity), header->region);
        // Comes after the block's return, since the arena must still be there to take it.
        arena->release();
        return;
    }
    ::operator delete(header);
}

TokenArena* CssTokenList::arena() const { return m_data ? header_of(m_data)->arena : nullptr; }

// `capacity` must be at least the size, because every token is carried over.
void CssTokenList::reallocate(std::size_t capacity)
{
    own_storage();
    if (m_data) {
        auto* header = header_of(m_data);
        auto new_bytes = block_bytes(capacity);
        // Extending in place moves no token, so pointers into the list stay good; otherwise the
        // tokens go to a new block.
        if (header->arena && header->arena == current_token_arena() && new_bytes <= TokenArena::max_block
            && header->arena->try_extend(header, block_bytes(m_capacity), new_bytes, header->region)) {
            m_capacity = static_cast<std::uint32_t>(capacity);
            return;
        }
    }
    // A list of a region grows on at the end of that region, where it can grow again.
    auto region = m_data ? header_of(m_data)->region : 0;
    auto* data = allocate(capacity, region, region != 0 ? Placement::AtEnd : Placement::Any);
    for (std::uint32_t i = 0; i < m_size; ++i) {
        new (data + i) CssToken(std::move(m_data[i]));
        m_data[i].~CssToken();
    }
    if (m_data) {
        deallocate(m_data, m_capacity);
    }
    m_data = data;
    m_capacity = static_cast<std::uint32_t>(capacity);
}

// OPTIMIZATION: room for one token at first, then four, then twice as many: most values
// and function arguments are one to four tokens.
void CssTokenList::grow()
{
    // Must come before the capacity test: a sharing list also has capacity 0 and would be taken
    // for an empty one, losing its tokens.
    own_storage();
    if (m_capacity == 0) {
        m_data = allocate(1);
        m_capacity = 1;
        return;
    }
    reallocate(m_capacity < 4 ? 4 : std::size_t { m_capacity } * 2);
}

void CssTokenList::release_storage() noexcept
{
    if (shares_storage()) {
        auto* header = header_of(m_data);
        // `fetch_sub` returns the count before the subtraction, so 1 means this was the last
        // holder. The ordering makes the other holders' use of the tokens finish before they are
        // destroyed.
        bool last = std::atomic_ref<std::uint32_t>(header->holders).fetch_sub(1, std::memory_order_acq_rel) == 1;
        auto* data = std::exchange(m_data, nullptr);
        auto size = std::exchange(m_size, 0);
        if (last) {
            for (auto *token = data, *end = data + size; token != end; ++token) {
                token->~CssToken();
            }
            // A shared block was cut to its tokens, so the size stands in for the capacity the
            // list no longer keeps.
            deallocate(data, size);
        }
        return;
    }
    // OPTIMIZATION: the bounds are read once (destroying a token never touches this list).
    for (auto *token = m_data, *end = m_data + m_size; token != end; ++token) {
        token->~CssToken();
    }
    deallocate(m_data, m_capacity);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
}

void CssTokenList::share_storage()
{
    if (m_size == 0 || shares_storage()) {
        return;
    }
    trim_in_place();
    if (m_size != m_capacity) {
        // The shared block holds exactly its tokens (its holders keep no capacity).
        reallocate(m_size);
    }
    // Counts this list itself. A plain write is enough, as no other list has the block yet.
    header_of(m_data)->holders = 1;
    m_capacity = 0;
}

// `other` must already share its storage, and this list must hold none, since its pointer is
// overwritten.
void CssTokenList::take_share(CssTokenList const& other)
{
    // Relaxed order is enough: `other` keeps its own share meanwhile, so the count cannot fall to
    // 0.
    std::atomic_ref<std::uint32_t>(header_of(other.m_data)->holders).fetch_add(1, std::memory_order_relaxed);
    m_data = other.m_data;
    m_size = other.m_size;
    m_capacity = 0;
}

void CssTokenList::own_shared_storage()
{
    auto* header = header_of(m_data);
    // The only holder: the storage is already its own.
    if (std::atomic_ref<std::uint32_t>(header->holders).load(std::memory_order_acquire) == 1) {
        header->holders = 0;
        m_capacity = m_size;
        return;
    }
    // The copy is complete before the swap, so a failed allocation leaves this list as it was.
    // Afterwards `copy` holds the old share.
    CssTokenList copy;
    copy.copy_from(*this);
    swap(copy);
}

void CssTokenList::copy_from(CssTokenList const& other)
{
    m_data = allocate(other.m_size);
    m_capacity = other.m_size;
    for (auto const *token = other.m_data, *end = other.m_data + other.m_size; token != end; ++token) {
        new (m_data + m_size) CssToken(*token);
        // Counted token by token, so that if copying one throws, the size covers just those
        // already built.
        ++m_size;
    }
}

CssTokenList::CssTokenList(std::initializer_list<CssToken> tokens) { assign(tokens.begin(), tokens.end()); }

CssTokenList& CssTokenList::operator=(CssTokenList const& other)
{
    if (this != &other) {
        CssTokenList copy(other);
        swap(copy);
    }
    return *this;
}

CssToken& CssTokenList::at(std::size_t i)
{
    BASE_CHECK(i < m_size);
    // A shared list may move to new storage here, so the reference returned belongs to this list
    // alone; the const overload leaves sharing as it is.
    own_storage();
    return m_data[i];
}

CssToken const& CssTokenList::at(std::size_t i) const
{
    BASE_CHECK(i < m_size);
    return m_data[i];
}

// Shared storage is given up, while the list's own block is kept with its capacity for the next
// tokens.
void CssTokenList::clear()
{
    if (shares_storage()) {
        release_storage();
        return;
    }
    for (std::uint32_t i = 0; i < m_size; ++i) {
        m_data[i].~CssToken();
    }
    m_size = 0;
}

void CssTokenList::resize(std::size_t size)
{
    own_storage();
    while (m_size > size) {
        pop_back();
    }
    // One reservation up front keeps the loop from growing the block step by step.
    reserve(size);
    while (m_size < size) {
        emplace_back();
    }
}

CssTokenList::iterator CssTokenList::erase(const_iterator first, const_iterator last)
{
    // `first` and `last` may point into shared storage: positions survive the copy.
    auto const* old_data = m_data;
    own_storage();
    first = m_data + (first - old_data);
    last = m_data + (last - old_data);
    auto from = static_cast<std::size_t>(first - m_data);
    auto count = static_cast<std::size_t>(last - first);
    if (count == 0) {
        return m_data + from;
    }
    // Closes the gap, then drops the leftovers at the end: erasing positions 1 and 2 of "a b c d
    // e" moves `d` and `e` down, and two pops leave "a d e".
    for (auto i = from; i + count < m_size; ++i) {
        m_data[i] = std::move(m_data[i + count]);
    }
    for (std::size_t i = 0; i < count; ++i) {
        pop_back();
    }
    return m_data + from;
}

CssTokenList::iterator CssTokenList::insert(const_iterator position, CssToken token)
{
    // Taken as an index first, because appending may move the tokens and leave `position`
    // dangling.
    auto at = static_cast<std::size_t>(position - m_data);
    emplace_back(std::move(token));
    // Swaps the new last token back to its place: X put at 1 in "a b c" goes through "a b c X" and
    // "a b X c" to "a X b c".
    for (auto i = std::size_t { m_size } - 1; i > at; --i) {
        std::swap(m_data[i], m_data[i - 1]);
    }
    return m_data + at;
}

}
