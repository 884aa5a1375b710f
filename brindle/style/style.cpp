#include "brindle/style/style.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/check.h"
#include "brindle/style/shorthands.h"

namespace brindle::style {

namespace {

constexpr std::uint64_t hash_multiplier = 0x9E3779B97F4A7C15ull;

// A 64-bit mix of `word` into `hash`.
std::uint64_t hash_word(std::uint64_t hash, std::uint64_t word)
{
    hash = (hash ^ word) * hash_multiplier;
    return hash ^ (hash >> 29);
}

// A 64-bit mix of `bytes` into `hash`, eight at a time.
// OPTIMIZATION: inlined into the written key and the block hash; its call showed in both.
[[gnu::always_inline]] inline std::uint64_t hash_bytes(std::uint64_t hash, std::string_view bytes)
{
    constexpr std::uint64_t multiplier = hash_multiplier;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        hash = (hash ^ word) * multiplier;
        hash ^= hash >> 29;
    }
    std::uint64_t tail = bytes.size();
    std::size_t const left = bytes.size() - i;
    if constexpr (std::endian::native == std::endian::little) {
        // OPTIMIZATION: four to seven last bytes are read as two overlapping words, which
        // give the same tail as shifting them in one by one (the first byte highest).
        if (left >= 4) {
            std::uint32_t first;
            std::uint32_t last;
            std::memcpy(&first, bytes.data() + i, 4);
            std::memcpy(&last, bytes.data() + bytes.size() - 4, 4);
            auto const extra = 8 * (left - 4);
            std::uint64_t const low_mask = (std::uint64_t { 1 } << extra) - 1;
            std::uint64_t const written = (std::uint64_t { __builtin_bswap32(first) } << extra)
                | (std::uint64_t { __builtin_bswap32(last) } & low_mask);
            tail = (tail << (8 * left)) | written;
            i = bytes.size();
        }
    }
    for (; i < bytes.size(); ++i) {
        tail = (tail << 8) | static_cast<unsigned char>(bytes[i]);
    }
    hash = (hash ^ tail) * multiplier;
    return hash ^ (hash >> 29);
}

// Values longer than this are not remembered: long values seldom repeat.
constexpr std::size_t max_remembered_value = 256;
// Nor more declarations than this, so that a sheet of few repeats keeps little.
constexpr std::size_t max_remembered = 4096;
// Blocks longer than this, or of more declarations or entries, are not remembered; nor
// more blocks, bytes of blocks or entries of blocks in all than these.
constexpr std::size_t max_remembered_block = 4096;
constexpr std::size_t max_block_declarations = 256;
constexpr std::size_t max_block_turns = 1024;
constexpr std::size_t max_remembered_blocks = 1024;
constexpr std::size_t max_remembered_block_bytes = std::size_t { 1 } << 20;
constexpr std::size_t max_remembered_block_turns = 65536;
// A block is remembered once it is met the second time; the key of one met once stands for
// it in the map with this index.
constexpr std::uint32_t block_met_once = UINT32_MAX;
// After this many blocks offered, a sheet that took fewer than one in `blocks_taken_share`
// of them is offered no more (its blocks repeat too seldom to pay for finding them).
constexpr std::uint32_t blocks_offered_before_judging = 128;
constexpr std::uint32_t blocks_taken_share = 8;

}

// FIXME(#25): typing a sheet's blocks as they are read still costs a little over reading
// them: the 256 KiB benchmark sheet takes about 15.9 M instructions typed (declarations
// met again taken as remembered) against about 15.1 M tokens-only, about 96 MB/s against
// 119 on a loaded machine. What is left is `finish` (about 3.8 M, half of it copying
// remembered values into each rule: token lists, raw twins and background lists, the
// lists each an allocation freed again with the sheet) and finding the remembered
// declarations by their bytes (about 2.7 M); sharing immutable values between rules
// would remove the copies.
void SheetDeclarations::start()
{
    m_parsed.skip_raw_copies = 0;
    m_parsed.properties.clear();
    m_turn.clear();
    m_hash = 0;
    m_whole_block.reset();
}

void SheetDeclarations::add_declaration(std::uint32_t property, css::CssTokenList&& value, std::string_view base_url,
    bool important, css::DocumentContainer* filtering_container, AnyValue any_value, css::TokenSource const* source)
{
    auto noted = std::exchange(m_noted, std::nullopt);
    m_only_taken = false;
    // Only a value that is well-formed CSS reaches the property's parser.
    bool usable = any_value == AnyValue::Unknown ? css::css_is_any_value(value) : any_value == AnyValue::Yes;
    if (!usable) {
        return;
    }
    // The declaration as written: a value read straight from the text by its bytes, any
    // other by its packed tokens.
    m_hash = hash_word(m_hash, (std::uint64_t(important ? 1 : 0) << 32) | property);
    if (source) {
        m_hash = hash_bytes(m_hash, source->text);
    } else {
        auto packed = css::PackedTokens(value);
        m_hash = hash_bytes(m_hash, packed.bytes());
        if (noted) {
            m_remembered[*noted].hashed.assign(packed.bytes());
        }
    }
    if (noted) {
        m_remembered[*noted].tokens = css::clone_css_tokens(value);
    }
    auto& entries = m_parsed.properties;
    auto start = entries.size();
    // A value the style keeps as tokens (or as its raw twin) keeps its storage as long as
    // the sheet: the room read past its end goes back while it is still the last block cut.
    value.trim_in_place();
    parse_css_declarations(m_parsed, m_names, property, std::move(value), base_url, important, filtering_container);
    BASE_CHECK(entries.size() < replayed_turn);
    auto first_turn = m_turn.size();
    push_turns(start);
    // A declaration of more entries than a turn can name is read each time it is met.
    if (noted && entries.size() - start <= (std::size_t { 1 } << replayed_entry_bits)) {
        auto& remembered = m_remembered[*noted];
        remembered.property = property;
        remembered.important = important;
        remembered.hashed_as_written = source != nullptr;
        remembered.entries.reserve(entries.size() - start);
        for (auto i = start; i < entries.size(); ++i) {
            auto& declaration = entries[i].second;
            // OPTIMIZATION: a value kept as tokens (a raw twin, a list of shadows or
            // transitions) is met again in other rules: they all share its storage.
            if (auto* tokens = std::get_if<css::CssTokenList>(&declaration.value.value())) {
                tokens->share_storage();
            }
            remembered.entries.emplace_back(entries[i]);
        }
        remembered.turns.reserve(m_turn.size() - first_turn);
        for (auto t = first_turn; t < m_turn.size(); ++t) {
            auto const entry = turn_index(m_turn[t]) - start;
            // The declaration's index and the entry's fit below the mark.
            static_assert((max_remembered << replayed_entry_bits) <= replayed_turn);
            remembered.turns.push_back((std::uint64_t(entries[start + entry].first) << 32) | replayed_turn
                | (*noted << replayed_entry_bits) | entry);
        }
        remembered.ready = true;
    }
}

void SheetDeclarations::push_turns(std::size_t start)
{
    auto& entries = m_parsed.properties;
    if (entries.size() == start + 1) {
        m_turn.push_back((std::uint64_t(entries[start].first) << 32) | start);
        return;
    }
    // What a style of its own would hold of the declaration: the last entry of each
    // property (its entries share its importance), in ascending order of property.
    // OPTIMIZATION: a shorthand's longhands most often come ascending, each once: as they are.
    bool ascending = true;
    for (auto i = start + 1; i < entries.size(); ++i) {
        if (entries[i - 1].first >= entries[i].first) {
            ascending = false;
            break;
        }
    }
    if (ascending) {
        for (auto i = start; i < entries.size(); ++i) {
            m_turn.push_back((std::uint64_t(entries[i].first) << 32) | i);
        }
        return;
    }
    m_keys.clear();
    for (auto i = start; i < entries.size(); ++i) {
        m_keys.push_back((std::uint64_t(entries[i].first) << 32) | i);
    }
    std::sort(m_keys.begin(), m_keys.end());
    for (std::size_t k = 0; k < m_keys.size(); ++k) {
        if (k + 1 == m_keys.size() || (m_keys[k + 1] >> 32) != (m_keys[k] >> 32)) {
            m_turn.push_back(m_keys[k]);
        }
    }
}

std::uint64_t SheetDeclarations::written_key(
    std::string_view name, std::string_view value_text, std::int32_t open_blocks, std::uint8_t skip_raw_copies)
{
    auto key = hash_word(0, (std::uint64_t(static_cast<std::uint32_t>(open_blocks)) << 8) | skip_raw_copies);
    key = hash_bytes(key, name);
    return hash_bytes(key, value_text);
}

namespace {

// Whether the `text.size()` bytes at `bytes` are those of `text`.
bool same_bytes(char const* bytes, std::string_view text)
{
    return text.empty() || std::memcmp(bytes, text.data(), text.size()) == 0;
}

}

std::optional<std::uint32_t> SheetDeclarations::find_written(std::uint64_t key, std::string_view name,
    std::string_view value_text, std::int32_t open_blocks, std::uint8_t skip_raw_copies) const
{
    auto it = m_remembered_by_key.find(key);
    if (it == m_remembered_by_key.end()) {
        return std::nullopt;
    }
    auto const& remembered = m_remembered[it->second];
    if (remembered.open_blocks != open_blocks || remembered.skip_raw_copies != skip_raw_copies
        || remembered.name_size != name.size() || remembered.value_size != value_text.size()) {
        return std::nullopt;
    }
    // The sizes agree, and the remembered bytes lie within `m_written_bytes`.
    auto const* bytes = m_written_bytes.data() + remembered.offset;
    if (!same_bytes(bytes, name) || !same_bytes(bytes + name.size(), value_text)) {
        return std::nullopt;
    }
    return it->second;
}

namespace {

// The first ";" or "}" of `text`, or null.
char const* first_stop(std::string_view text)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    // OPTIMIZATION: both stops are looked for at once, sixteen bytes at a time; the last
    // bytes are read as the sixteen that end the text, whose first ones were looked at.
    auto const semicolons = _mm_set1_epi8(';');
    auto const braces = _mm_set1_epi8('}');
    auto const hits_at = [&](std::size_t at) {
        auto const chunk = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text.data() + at));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, semicolons), _mm_cmpeq_epi8(chunk, braces))));
    };
    if (text.size() >= 16) {
        for (; i + 16 <= text.size(); i += 16) {
            if (auto const hits = hits_at(i)) {
                return text.data() + i + std::countr_zero(hits);
            }
        }
        if (i < text.size()) {
            auto const at = text.size() - 16;
            if (auto const hits = hits_at(at)) {
                return text.data() + at + std::countr_zero(hits);
            }
        }
        return nullptr;
    }
#endif
    for (; i < text.size(); ++i) {
        if (text[i] == ';' || text[i] == '}') {
            return text.data() + i;
        }
    }
    return nullptr;
}

}

// OPTIMIZATION: inlined into `take_written`, which runs for most declarations of a sheet.
[[gnu::always_inline]] inline void SheetDeclarations::take_remembered(std::uint32_t index, std::string_view value_text)
{
    auto const& remembered = m_remembered[index];
    // What `add_declaration` did with the value.
    m_hash = hash_word(m_hash, (std::uint64_t(remembered.important ? 1 : 0) << 32) | remembered.property);
    m_hash = hash_bytes(m_hash, remembered.hashed_as_written ? value_text : std::string_view(remembered.hashed));
    // The entries the style takes are copied from the remembered ones once they are stored.
    m_turn.insert(m_turn.end(), remembered.turns.begin(), remembered.turns.end());
}

std::size_t SheetDeclarations::take_written(
    std::string_view name, std::string_view text, std::int32_t open_blocks, css::DocumentContainer* filtering_container)
{
    if (m_remembered.empty()) {
        return 0;
    }
    // A remembered value holds no ";" or "}" and was ended by one: the value read from
    // `text` is the same one when its first ";" or "}" ends the same bytes. Tokenizing
    // never looks past such a stop (it continues no token), so the same bytes before it
    // give the same tokens.
    auto const* stop = first_stop(text.substr(0, std::min(text.size(), max_remembered_value + 1)));
    if (!stop || stop == text.data()) {
        return 0;
    }
    auto end = static_cast<std::size_t>(stop - text.data());
    auto value_text = text.substr(0, end);
    auto skip = m_parsed.skip_raw_copies;
    auto index = find_written(written_key(name, value_text, open_blocks, skip), name, value_text, open_blocks, skip);
    if (!index || !m_remembered[*index].ready) {
        return 0;
    }
    if (filtering_container && !filtering_container->filter_declaration(name, m_remembered[*index].tokens)) {
        m_only_taken = false;
        return end;
    }
    take_remembered(*index, value_text);
    if (m_only_taken) {
        m_taken.push_back(*index);
    }
    return end;
}

namespace {

// The key of a block's contents: its size, its first bytes and its last ones.
// OPTIMIZATION: the bytes are compared when a key is found, so a key need not read them
// all; blocks that share one are just not all remembered.
std::uint64_t block_key(std::string_view contents, std::int32_t open_blocks, std::uint8_t skip_raw_copies)
{
    constexpr std::size_t head = 64;
    constexpr std::size_t tail = 8;
    auto key = hash_word(0, (std::uint64_t(static_cast<std::uint32_t>(open_blocks)) << 8) | skip_raw_copies);
    key = hash_word(key, contents.size());
    if (contents.size() <= head + tail) {
        return hash_bytes(key, contents);
    }
    key = hash_bytes(key, contents.substr(0, head));
    return hash_bytes(key, contents.substr(contents.size() - tail));
}

}

std::size_t SheetDeclarations::take_written_block(
    std::string_view text, std::int32_t open_blocks, css::DocumentContainer* filtering_container)
{
    m_taken.clear();
    m_offered_size = 0;
    // A block is remembered from, and taken into, a target that holds nothing yet.
    m_only_taken = m_remember_blocks && m_turn.empty() && m_hash == 0 && m_parsed.properties.empty();
    if (!m_only_taken) {
        return 0;
    }
    if (m_blocks_offered >= blocks_offered_before_judging && m_blocks_taken * blocks_taken_share < m_blocks_offered) {
        m_only_taken = false;
        return 0;
    }
    ++m_blocks_offered;
    // A remembered block holds no "}" and was closed by one: the block read from `text` is
    // the same one when its first "}" ends the same bytes (as in `take_written`).
    auto const window = std::min(text.size(), max_remembered_block + 1);
    auto const* stop = window == 0 ? nullptr : static_cast<char const*>(std::memchr(text.data(), '}', window));
    if (!stop || stop == text.data()) {
        return 0;
    }
    auto const contents = text.substr(0, static_cast<std::size_t>(stop - text.data()));
    auto const skip = m_parsed.skip_raw_copies;
    m_offered_key = block_key(contents, open_blocks, skip);
    m_offered_size = contents.size();
    auto it = m_blocks_by_key.find(m_offered_key);
    if (it == m_blocks_by_key.end() || it->second == block_met_once) {
        return 0;
    }
    auto const& block = m_blocks[it->second];
    if (block.open_blocks != open_blocks || block.skip_raw_copies != skip || block.size != contents.size()
        || !same_bytes(m_block_bytes.data() + block.offset, contents)) {
        return 0;
    }
    auto const taken = std::span<std::uint32_t const>(m_block_taken).subspan(block.first_taken, block.taken_count);
    // The filter is asked of each declaration, in order, as `take_written` asks it.
    bool kept_all = true;
    if (filtering_container) {
        m_kept.resize(taken.size());
        for (std::size_t k = 0; k < taken.size(); ++k) {
            auto const& remembered = m_remembered[taken[k]];
            m_kept[k] = filtering_container->filter_declaration(written_name(remembered), remembered.tokens) ? 1 : 0;
            kept_all = kept_all && m_kept[k] != 0;
        }
    }
    if (kept_all) {
        m_whole_block = it->second;
        m_hash = block.hash;
        auto const turns = m_block_turns.begin() + block.first_turn;
        m_turn.assign(turns, turns + block.turn_count);
    } else {
        for (std::size_t k = 0; k < taken.size(); ++k) {
            if (m_kept[k]) {
                take_remembered(taken[k], written_value(m_remembered[taken[k]]));
            }
        }
    }
    m_only_taken = false;
    ++m_blocks_taken;
    return contents.size();
}

void SheetDeclarations::note_written_block(std::string_view contents, std::int32_t open_blocks)
{
    // Contents of the size offered are the bytes offered (they start where those did).
    if (!m_remember_blocks || !m_only_taken || m_taken.empty() || !m_parsed.properties.empty()
        || m_offered_size != contents.size() || contents.size() > max_remembered_block
        || m_taken.size() > max_block_declarations || m_turn.size() > max_block_turns
        || m_blocks.size() >= max_remembered_blocks
        || m_block_bytes.size() + contents.size() > max_remembered_block_bytes
        || m_block_turns.size() + m_turn.size() > max_remembered_block_turns
        || contents.find('}') != std::string_view::npos) {
        return;
    }
    // The first time the key is met is only marked.
    if (m_blocks_by_key.size() >= 4 * max_remembered_blocks) {
        return;
    }
    auto [it, added] = m_blocks_by_key.emplace(m_offered_key, block_met_once);
    if (added) {
        return;
    }
    // A key that two writings share stays with the first.
    if (it->second != block_met_once) {
        return;
    }
    it->second = static_cast<std::uint32_t>(m_blocks.size());
    auto& block = m_blocks.emplace_back();
    block.offset = m_block_bytes.size();
    block.size = static_cast<std::uint32_t>(contents.size());
    block.open_blocks = open_blocks;
    block.skip_raw_copies = m_parsed.skip_raw_copies;
    block.hash = m_hash;
    block.first_taken = static_cast<std::uint32_t>(m_block_taken.size());
    block.taken_count = static_cast<std::uint32_t>(m_taken.size());
    block.first_turn = static_cast<std::uint32_t>(m_block_turns.size());
    block.turn_count = static_cast<std::uint32_t>(m_turn.size());
    m_block_bytes.append(contents);
    m_block_taken.insert(m_block_taken.end(), m_taken.begin(), m_taken.end());
    m_block_turns.insert(m_block_turns.end(), m_turn.begin(), m_turn.end());
}

void SheetDeclarations::note_written(std::string_view name, std::string_view value_text, std::int32_t open_blocks)
{
    if (!m_remember || value_text.empty() || value_text.size() > max_remembered_value
        || name.size() > max_remembered_value || value_text.find_first_of(";}") != std::string_view::npos) {
        return;
    }
    auto skip = m_parsed.skip_raw_copies;
    auto key = written_key(name, value_text, open_blocks, skip);
    if (auto index = find_written(key, name, value_text, open_blocks, skip)) {
        if (!m_remembered[*index].ready) {
            m_noted = index;
        }
        return;
    }
    // A key that two writings share stays with the first.
    if (m_remembered.size() >= max_remembered || m_remembered_by_key.contains(key)) {
        return;
    }
    m_remembered_by_key.emplace(key, static_cast<std::uint32_t>(m_remembered.size()));
    auto& remembered = m_remembered.emplace_back();
    remembered.offset = m_written_bytes.size();
    remembered.name_size = static_cast<std::uint32_t>(name.size());
    remembered.value_size = static_cast<std::uint32_t>(value_text.size());
    remembered.open_blocks = open_blocks;
    remembered.skip_raw_copies = skip;
    m_written_bytes.append(name).append(value_text);
}

void SheetDeclarations::forget_written()
{
    m_remembered.clear();
    m_remembered_by_key.clear();
    m_written_bytes.clear();
    m_noted.reset();
    m_blocks.clear();
    m_blocks_by_key.clear();
    m_block_bytes.clear();
    m_block_taken.clear();
    m_block_turns.clear();
    m_block_finished.clear();
    m_whole_block.reset();
    m_keep_finished.reset();
    m_taken.clear();
    m_only_taken = false;
    m_offered_size = 0;
    m_blocks_offered = 0;
    m_blocks_taken = 0;
}

// OPTIMIZATION: inlined into `finish`, which runs for every rule.
__attribute__((always_inline)) inline void SheetDeclarations::finish_turns(
    Style& style, css::TokenAllocator<Style::Entry> const& allocator)
{
    auto& entries = m_parsed.properties;
    auto const turns = m_turn.size();
    auto source_of = [&](std::uint32_t turn) -> Style::Entry const& {
        if (turn & replayed_turn) {
            auto const remembered = (turn & ~replayed_turn) >> replayed_entry_bits;
            auto const entry = turn & ((std::uint32_t { 1 } << replayed_entry_bits) - 1);
            return m_remembered[remembered].entries[entry];
        }
        return entries[turn];
    };
    // `add_property` of each entry in turn keeps, per property, the last one stored, where
    // a declaration that is not important is refused after an important one; every entry
    // stored raises the order.
    // Property id, then turn: each property's entries together, in turn.
    m_keys.resize(turns);
    for (std::size_t t = 0; t < turns; ++t) {
        m_keys[t] = (m_turn[t] & ~std::uint64_t { UINT32_MAX }) | t;
    }
    std::sort(m_keys.begin(), m_keys.end());
    auto property_of = [&](std::size_t k) { return std::uint32_t(m_keys[k] >> 32); };
    auto turn_of = [&](std::size_t k) { return std::uint32_t(m_keys[k]); };
    // Stores the entry of key `k` with the order of its turn: a parsed one moved, a
    // remembered one copied.
    // OPTIMIZATION: inlined into its loops, which run for every entry of every rule.
    auto store = [&](std::size_t k) __attribute__((always_inline))
    {
        auto const order = m_orders[turn_of(k)];
        auto const turn = turn_index(m_turn[turn_of(k)]);
        if (turn & replayed_turn) {
            // OPTIMIZATION: copied where it is stored (`clone` is a copy), not through a
            // temporary that is moved and destroyed.
            style.ancestor_values |= Style::reads_ancestors(source_of(turn).second);
            style.properties.emplace_back(property_of(k), source_of(turn).second).second.order = order;
            return;
        }
        auto& declaration = entries[turn].second;
        style.ancestor_values |= Style::reads_ancestors(declaration);
        declaration.order = order;
        style.properties.emplace_back(property_of(k), std::move(declaration));
    };
    auto next_order = [&] {
        if (style.order_counter < std::numeric_limits<std::int32_t>::max()) {
            ++style.order_counter;
        }
        return static_cast<std::uint32_t>(style.order_counter);
    };
    m_orders.resize(turns);
    // OPTIMIZATION: most blocks name each property once; then no turn is refused, each
    // takes the next order and each is kept.
    bool distinct = true;
    for (std::size_t k = 1; k < turns; ++k) {
        if (property_of(k) == property_of(k - 1)) {
            distinct = false;
            break;
        }
    }
    if (distinct) {
        for (std::size_t t = 0; t < turns; ++t) {
            m_orders[t] = next_order();
        }
        if (turns > 0) {
            style.properties = decltype(style.properties)(allocator);
            style.properties.reserve(turns);
        }
        for (std::size_t k = 0; k < turns; ++k) {
            store(k);
        }
        entries.clear();
        m_turn.clear();
        return;
    }
    // 1. Which turns are refused.
    m_refused.assign(turns, 0);
    std::size_t properties_met = 0;
    for (std::size_t start = 0; start < turns;) {
        bool stored_important = false;
        std::size_t end = start;
        for (; end < turns && property_of(end) == property_of(start); ++end) {
            bool const important = source_of(turn_index(m_turn[turn_of(end)])).second.important != 0;
            if (end > start && stored_important && !important) {
                m_refused[turn_of(end)] = 1;
            } else {
                stored_important = important;
            }
        }
        ++properties_met;
        start = end;
    }
    // 2. The order each stored one takes, in turn.
    for (std::size_t t = 0; t < turns; ++t) {
        if (!m_refused[t]) {
            m_orders[t] = next_order();
        }
    }
    // 3. The last one stored of each property stays. An empty list takes no allocator (it
    // would hold a reference to the arena).
    if (properties_met > 0) {
        style.properties = decltype(style.properties)(allocator);
        style.properties.reserve(properties_met);
    }
    for (std::size_t start = 0; start < turns;) {
        std::size_t end = start;
        std::size_t kept = start;
        for (; end < turns && property_of(end) == property_of(start); ++end) {
            if (!m_refused[turn_of(end)]) {
                kept = end;
            }
        }
        store(kept);
        start = end;
    }
    entries.clear();
    m_turn.clear();
}

void SheetDeclarations::finish(Style& style, css::TokenAllocator<Style::Entry> const& allocator)
{
    BASE_CHECK(style.properties.empty() && !style.declaration_log);
    if (m_whole_block) [[unlikely]] {
        if (take_finished(style, allocator)) {
            return;
        }
    }
    finish_turns(style, allocator);
    if (m_keep_finished) [[unlikely]] {
        keep_finished(style);
    }
}

// A block taken whole holds the same turns each time, so a new style finished from it holds
// the same entries in the same orders: the first one is kept and copied after.
bool SheetDeclarations::take_finished(Style& style, css::TokenAllocator<Style::Entry> const& allocator)
{
    auto const whole = *std::exchange(m_whole_block, std::nullopt);
    auto const& block = m_blocks[whole];
    if (style.order_counter != 0 || style.ancestor_values != 0 || !m_parsed.properties.empty()
        || m_turn.size() != block.turn_count) {
        return false;
    }
    if (!block.finished) {
        m_keep_finished = whole;
        return false;
    }
    if (block.finished_count > 0) {
        auto const finished = m_block_finished.begin() + block.first_finished;
        style.properties = decltype(style.properties)(allocator);
        style.properties.assign(finished, finished + block.finished_count);
    }
    style.ancestor_values = block.ancestor_values;
    style.order_counter = block.order_counter;
    m_turn.clear();
    return true;
}

void SheetDeclarations::keep_finished(Style const& style)
{
    auto& block = m_blocks[*std::exchange(m_keep_finished, std::nullopt)];
    block.finished = true;
    block.first_finished = static_cast<std::uint32_t>(m_block_finished.size());
    block.finished_count = static_cast<std::uint32_t>(style.properties.size());
    block.ancestor_values = style.ancestor_values;
    block.order_counter = style.order_counter;
    m_block_finished.insert(m_block_finished.end(), style.properties.begin(), style.properties.end());
}

void TypedStyleDeclarations::add_declaration(std::uint32_t property, css::CssTokenList&& value,
    std::string_view base_url, bool important, css::DocumentContainer* filtering_container, AnyValue,
    css::TokenSource const*)
{
    parse_css_declarations(m_style, m_names, property, std::move(value), base_url, important, filtering_container);
}

void Style::add_property(std::uint32_t property, PropertyDeclaration declaration)
{
    // 1. The log sees every declaration, stored or not.
    if (declaration_log) {
        declaration_log->push_back(StyleLogEntry {
            declaration.value.clone(), declaration.order, declaration.important, declaration.has_var, property });
    }
    // Marked even when an important one refuses it below: the mark only ever errs towards 1.
    ancestor_values |= reads_ancestors(declaration);
    if (appends_only) {
        properties.emplace_back(property, std::move(declaration));
        return;
    }
    // OPTIMIZATION: a declaration block mostly grows at its end, and a new list has room for
    // a typical one at once.
    if (properties.empty() || properties.back().first < property) {
        if (properties.capacity() == 0) {
            constexpr std::size_t typical_properties = 8;
            properties.reserve(typical_properties);
        }
        if (order_counter < std::numeric_limits<std::int32_t>::max()) {
            ++order_counter;
        }
        declaration.order = static_cast<std::uint32_t>(order_counter);
        properties.emplace_back(property, std::move(declaration));
        return;
    }
    // 2. The stored one, if any.
    auto it = std::lower_bound(
        properties.begin(), properties.end(), property, [](auto const& entry, auto id) { return entry.first < id; });
    bool found = it != properties.end() && it->first == property;
    // 3. An important declaration stays against a later one that is not.
    if (found && it->second.important && !declaration.important) {
        return;
    }
    // 4. and 5. Stored with a renewed order.
    // NOTE: the counter stops at its largest value rather than wrapping.
    if (order_counter < std::numeric_limits<std::int32_t>::max()) {
        ++order_counter;
    }
    declaration.order = static_cast<std::uint32_t>(order_counter);
    if (found) {
        it->second = std::move(declaration);
        return;
    }
    properties.emplace(it, property, std::move(declaration));
}

void Style::add_property_expanded(std::uint32_t property, PropertyDeclaration declaration)
{
    auto longhands = shorthand_longhands(property);
    if (longhands.empty()) {
        add_property(property, std::move(declaration));
        return;
    }
    for (auto longhand : longhands) {
        add_property(longhand,
            PropertyDeclaration {
                declaration.value.clone(), declaration.order, declaration.important, declaration.has_var });
    }
}

PropertyDeclaration const* Style::find_property(std::uint32_t property) const
{
    auto it = std::lower_bound(
        properties.begin(), properties.end(), property, [](auto const& entry, auto id) { return entry.first < id; });
    return it != properties.end() && it->first == property ? &it->second : nullptr;
}

}
