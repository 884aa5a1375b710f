#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/string_view.h>

#include "base/arena_optional.h"
#include "base/check.h"
#include "brindle/document/detail/style_application_common.h"
#include "brindle/document/document.h"
#include "brindle/document/selector_matching.h"
#include "brindle/document/selector_matching_inlines.h"

namespace brindle::document {

using namespace element;
using css::Selector;
using detail::DepthScope;
using detail::link_state;
using detail::media_in_use;
using detail::resets_or_increments_counters;
using string_id::builtin_id;

namespace {

// An entry of a candidate list with this bit is a run of rules the index refused: offering
// them would count the steps in its low bits (each a failing match) and do nothing else.
constexpr std::uint32_t refused_run = 1u << 31;

// The refusals that need no match: the element's list is full (with `planned` more
// entries), or the rule's element name or first class is not the element's.
bool refused_at_once(ElementRecord const& record, Selector const& rule, std::size_t planned)
{
    if (record.element_fields().matched_rules.size() + planned >= matched_rule_limit) {
        return true;
    }
    std::uint32_t tag = rule.compound.tag;
    if (tag != css::universal_id && tag != css::no_name_id && tag != record.tag) {
        return true;
    }
    auto const& conditions = rule.compound.conditions;
    return !conditions.empty() && conditions[0].kind == css::SimpleSelectorKind::Class
        && std::find(
               record.element_fields().class_ids.begin(), record.element_fields().class_ids.end(), conditions[0].name)
        == record.element_fields().class_ids.end();
}

// The steps the refused run `entry` counts where it counts them (`count_refused_run`).
inline void count_refused_steps(std::uint64_t& steps, std::uint32_t entry)
{
    steps = std::min<std::uint64_t>(steps + (entry & ~refused_run), match_step_budget + 1);
}

// What offering the rules of a refused run does to `record`: each would count the steps
// of its failing match (none once the list is full, with `planned` more entries). The
// caller has checked the steps are within the budget; a match past it counts one step
// and fails, so the run ends one past the budget at most.
void count_refused_run(
    MatchContext const& match_context, ElementRecord const& record, std::uint32_t entry, std::size_t planned)
{
    if (record.kind > last_html_kind || !match_context.steps
        || record.element_fields().matched_rules.size() + planned >= matched_rule_limit) {
        return;
    }
    count_refused_steps(*match_context.steps, entry);
}

// The matching after the refusals above; `record` is the element `id` (matching changes
// no record).
[[gnu::always_inline]] inline Document::OfferMatch match_unrefused(
    MatchContext const& match_context, ElementId id, ElementRecord const& record, Selector const& rule)
{
    std::uint32_t match = offered_rule_match(match_context, id, record, rule);
    if (match == 0) {
        return {};
    }
    Document::OfferMatch found { .recorded = 1, .match = match };
    if (media_in_use(rule)) {
        // A sheet's selector has its rule's style.
        BASE_CHECK(rule.style != nullptr);
        found.holds = (match & match_needs_state) == 0 || stateful_match(match_context, id, record, rule) != 0;
    }
    return found;
}

// `Document::match_offer` for `record`, the element `id`.
inline Document::OfferMatch match_offer_to(MatchContext const& match_context, ElementId id, ElementRecord const& record,
    Selector const& rule, std::size_t planned)
{
    if (refused_at_once(record, rule, planned)) {
        return {};
    }
    return match_unrefused(match_context, id, record, rule);
}

// `Document::act_on_offer`, here to be inlined into `offer_rule`: rules are offered by the
// million. Always inlined: `offer_rules_from` outgrew the inliner's own choice of it.
[[gnu::always_inline]] inline void act_on(
    Document& document, EngineContext& context, ElementId id, Selector const& rule, Document::OfferMatch const& found)
{
    std::uint8_t applied = 0;
    if (found.holds) {
        if (found.match >= match_before) {
            applied = document.offer_rule_to_generated_child(context, id, rule, found.match);
        } else {
            style::Style const& declarations = rule.style->style;
            std::uint8_t kind = document.element(id).kind;
            if (kind != kind_before && kind != kind_after) {
                // OPTIMIZATION: the fields are fetched once for the merge and the record; they
                // stay where they are (out of line) while the rule is applied.
                element::ElementFields& fields = document.elements[id].edit_element_fields();
                document.apply_rule_to(*context.names, id, fields.style.edit(), declarations);
                fields.matched_rules.push_back(MatchedRule { &rule, 1 });
                return;
            }
            document.apply_rule_to_generated_child(context, id, declarations);
            applied = 1;
        }
    }
    document.elements[id].edit_element_fields().matched_rules.push_back(MatchedRule { &rule, applied });
}

// `Document::offer_rule` with a match context made by the caller.
inline void offer_in_pass(
    Document& document, EngineContext& context, MatchContext const& match_context, ElementId id, Selector const& rule)
{
    Document::OfferMatch const found = match_offer_to(match_context, id, document.element(id), rule, 0);
    if (found.recorded) {
        act_on(document, context, id, rule, found);
    }
}

}

void Document::offer_rule(EngineContext& context, ElementId id, Selector const& rule)
{
    offer_in_pass(*this, context, make_match_context(*this, context), id, rule);
}

Document::OfferMatch Document::match_offer(
    MatchContext const& match_context, ElementId id, Selector const& rule, std::size_t planned)
{
    return match_offer_to(match_context, id, element(id), rule, planned);
}

void Document::act_on_offer(EngineContext& context, ElementId id, Selector const& rule, OfferMatch const& found)
{
    act_on(*this, context, id, rule, found);
}

namespace {

struct PendingOffer {
    Selector const* rule;
    Document::OfferMatch found;
};
// A pending offer's bytes begin with those of the `MatchedRule` it records: the rule, then
// whether it holds where `applied` is (`append_plain_matches` copies them as they are).
static_assert(std::is_trivially_copyable_v<PendingOffer> && sizeof(PendingOffer) == sizeof(MatchedRule));
static_assert(offsetof(PendingOffer, rule) == offsetof(MatchedRule, rule));
static_assert(offsetof(PendingOffer, found) + offsetof(Document::OfferMatch, holds) == offsetof(MatchedRule, applied));
static_assert(std::is_same_v<decltype(Document::OfferMatch::holds), decltype(MatchedRule::applied)>);

// The pending offers of one element, in room made for them beforehand.
// OPTIMIZATION: a push onto a vector loads and stores its end at every entry (the bytes of
// an entry may alias it); the loops that take alike rules keep the end in a register and
// write through it (`room_for`, `set_end`).
class PendingList {
public:
    PendingList() = default;
    PendingList(PendingList&& other) noexcept
        : m_entries(std::move(other.m_entries))
        , m_size(std::exchange(other.m_size, 0))
        , m_capacity(std::exchange(other.m_capacity, 0))
    {
    }
    PendingList& operator=(PendingList&& other) noexcept
    {
        m_entries = std::move(other.m_entries);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        return *this;
    }
    PendingList(PendingList const&) = delete;
    PendingList& operator=(PendingList const&) = delete;

    std::size_t size() const { return m_size; }
    PendingOffer const* begin() const { return m_entries.get(); }
    PendingOffer const* end() const { return m_entries.get() + m_size; }
    // Implicit on purpose: read as a span wherever the offers are.
    operator std::span<PendingOffer const>() const { return { begin(), m_size }; }
    void clear() { m_size = 0; }
    // Room for `count` entries in all; the entries held stay.
    void reserve(std::size_t count)
    {
        if (count <= m_capacity) {
            return;
        }
        std::size_t const grown = std::max(count, 2 * m_capacity);
        auto entries = std::make_unique_for_overwrite<PendingOffer[]>(grown);
        std::copy_n(m_entries.get(), m_size, entries.get());
        m_entries = std::move(entries);
        m_capacity = grown;
    }
    void push_back(PendingOffer const& entry)
    {
        BASE_CHECK(m_size < m_capacity);
        m_entries[m_size++] = entry;
    }
    void assign(std::span<PendingOffer const> entries)
    {
        clear();
        reserve(entries.size());
        std::copy(entries.begin(), entries.end(), m_entries.get());
        m_size = entries.size();
    }
    // Where the next of at most `count` entries go; `set_end` then takes the end written to.
    PendingOffer* room_for(std::size_t count)
    {
        BASE_CHECK(count <= m_capacity - m_size);
        return m_entries.get() + m_size;
    }
    void set_end(PendingOffer const* end) { m_size = static_cast<std::size_t>(end - m_entries.get()); }

private:
    std::unique_ptr<PendingOffer[]> m_entries;
    std::size_t m_size { 0 };
    std::size_t m_capacity { 0 };
};

// What the rules whose declarations are applied in one merge give beside them: the sum of
// their `Document::batch_reach`, and whether one of their declarations is important.
// OPTIMIZATION: summed from the figures each rule's parse made, in place of a pass over
// every declaration, and capped once: each figure is at least 0 and at most
// `batch_refused`, so the sum passes the cap exactly when a partial sum does.
// OPTIMIZATION: summed where each rule's declarations are pushed (`add`), its records at
// hand, and kept with the offers kept: a pass over the offers through every rule's records
// after the match showed in the cost of each element applying its rules.
struct AppliedReach {
    static_assert(Document::batch_refused <= INT32_MAX, "a list of any length sums inside 64 bits");
    std::int64_t reach { 0 };
    bool important { false };

    void add(stylesheet::RuleStyle const& rule)
    {
        reach += rule.batch_reach();
        important |= rule.holds_important();
    }
    void add(AppliedReach const& other)
    {
        reach += other.reach;
        important |= other.important;
    }
    std::int64_t capped() const { return std::min(reach, Document::batch_refused); }
};

// Appends the entries `pending` records where none makes a generated child or touches
// counters, by growing the list.
// OPTIMIZATION: copied as bytes: an offer holds its entry's rule and `applied` where the
// entry does (see `PendingOffer`); the bytes after them land in the entry's padding. An
// entry at a time, the copy showed in the cost of every element taking the author sheet.
void copy_plain_matches(MatchedRules& matched, std::span<PendingOffer const> pending)
{
    MatchedRule* const out = matched.grow_by(pending.size());
    if (!pending.empty()) {
        std::memcpy(static_cast<void*>(out), pending.data(), pending.size() * sizeof(PendingOffer));
    }
}

// The fewest entries of a list that shares a whole block: the style pass writes the applied
// rules of a shared list that long through a run of its own.
constexpr std::size_t whole_list_least_entries = 16;

// Appends the entries `pending` records where none makes a generated child or touches
// counters (each applied when it holds).
// OPTIMIZATION: written through a pointer into the room grown for them; a push an entry
// showed in the cost of an element that takes a shared declared style.
void append_plain_matches(MatchedRules& matched, std::span<PendingOffer const> pending)
{
    // OPTIMIZATION: one or two entries that fit the room held (mostly the room in place of
    // a new list) are pushed, the same entries in the same room: the call that grows the
    // list showed in the cost of an element the master sheet gives one or two.
    if (!pending.empty() && pending.size() <= 2 && matched.size() + pending.size() <= matched.capacity()) {
        for (PendingOffer const& entry : pending) {
            matched.push_back(MatchedRule { entry.rule, entry.found.holds });
        }
        return;
    }
    copy_plain_matches(matched, pending);
}

// Whether the first `count` entries of `a` and `b` are the same rules, applied alike.
bool same_entries(MatchedRule const* a, MatchedRule const* b, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (a[i].rule != b[i].rule || a[i].applied != b[i].applied) {
            return false;
        }
    }
    return true;
}

// The bytes of a chain that its matches read: two chains with the same bytes match the
// same elements, with the same steps. Argument lists count by their records, so equal
// arguments parsed apart make different bytes (only a missed sharing).
template<typename T> void append_bytes(std::string& out, T const& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    out.append(reinterpret_cast<char const*>(&value), sizeof(value));
}

// False for a chain with a pseudo-element, whose offers make generated children.
bool append_match_bytes(std::string& out, Selector const& rule)
{
    for (Selector const* node = &rule; node; node = node->left) {
        append_bytes(out, node->left ? static_cast<std::uint8_t>(node->combinator) : std::uint8_t(0xFF));
        append_bytes(out, node->compound.tag);
        append_bytes(out, node->compound.namespace_id);
        append_bytes(out, static_cast<std::uint32_t>(node->compound.conditions.size()));
        for (css::SimpleSelector const& simple : node->compound.conditions) {
            if (simple.kind == css::SimpleSelectorKind::PseudoElement) {
                return false;
            }
            append_bytes(out, static_cast<std::uint8_t>(simple.kind));
            append_bytes(out, static_cast<std::uint8_t>(simple.op));
            append_bytes(out, simple.case_insensitive);
            append_bytes(out, simple.name);
            append_bytes(out, simple.namespace_id());
            append_bytes(out, simple.a());
            append_bytes(out, simple.b());
            std::string_view const value = simple.value();
            append_bytes(out, static_cast<std::uint32_t>(value.size()));
            out.append(value);
            auto const arguments = simple.arguments();
            append_bytes(out, static_cast<std::uint32_t>(arguments.size()));
            append_bytes(out, arguments.data());
        }
    }
    return true;
}

// The hash of the bytes of a key of kept offers (`RuleOffering::make_element_key`).
// OPTIMIZATION: the keys are tens of bytes of fixed-width fields and short names: hashed
// eight bytes a step with a multiply each (the last step reads the last eight bytes), in
// place of the hash of the maps, which showed in the cost of the look-ups.
std::size_t hash_key_bytes(char const* bytes, std::size_t size)
{
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    auto const step = [&](std::uint64_t hash, std::size_t at) {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, sizeof word);
        return std::rotl((hash ^ word) * multiplier, 29);
    };
    std::uint64_t hash = size;
    if (size < sizeof(std::uint64_t)) {
        for (std::size_t i = 0; i < size; ++i) {
            hash = std::rotl((hash ^ static_cast<unsigned char>(bytes[i])) * multiplier, 29);
        }
    } else {
        std::size_t at = 0;
        for (; at + sizeof(std::uint64_t) <= size; at += sizeof(std::uint64_t)) {
            hash = step(hash, at);
        }
        if (at < size) {
            hash = step(hash, size - sizeof(std::uint64_t));
        }
    }
    hash ^= hash >> 32;
    hash *= multiplier;
    return static_cast<std::size_t>(hash ^ (hash >> 29));
}

struct ElementKeyHash {
    std::size_t operator()(std::string_view key) const { return hash_key_bytes(key.data(), key.size()); }
};

// The hash of a made list's key, a word at a time: `start` of the count of words, a `step`
// for each word in order, and `end`.
// OPTIMIZATION: the key is written a word at a time just before its look-up, which takes
// the hash made beside it (`RuleOffering::keyed_list`): read back eight bytes a step, two
// four-byte writes were not forwarded to the read, which waited until they were written.
struct MadeListKeyHash {
    static constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    static std::uint64_t start(std::size_t words) { return words; }
    static std::uint64_t step(std::uint64_t hash, std::uint32_t word)
    {
        return std::rotl((hash ^ word) * multiplier, 29);
    }
    static std::size_t end(std::uint64_t hash)
    {
        hash ^= hash >> 32;
        hash *= multiplier;
        return static_cast<std::size_t>(hash ^ (hash >> 29));
    }
    std::size_t operator()(std::span<std::uint32_t const> key) const
    {
        std::uint64_t hash = start(key.size());
        for (std::uint32_t word : key) {
            hash = step(hash, word);
        }
        return end(hash);
    }
};

struct MadeListKeyEq {
    bool operator()(std::span<std::uint32_t const> a, std::span<std::uint32_t const> b) const
    {
        // OPTIMIZATION: compared a word at a time: the keys are a few words, and the call to
        // memcmp that std::equal makes showed in the cost of the look-up.
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i]) {
                return false;
            }
        }
        return true;
    }
};

// Copies of the lists and keys an offering keeps while it lives (made candidate lists,
// kept offers), in blocks that are freed together with it.
// OPTIMIZATION: a few thousand of them were each an allocation, and each freed on its
// own as the offering ended: both showed in the cost of applying a long sheet.
class KeptArena {
public:
    template<typename T> std::span<T const> copy(std::span<T const> from)
    {
        static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= alignof(std::max_align_t));
        if (from.empty()) {
            return {};
        }
        auto* const at = static_cast<T*>(room(from.size() * sizeof(T), alignof(T)));
        std::copy(from.begin(), from.end(), at);
        return { at, from.size() };
    }
    std::string_view copy(std::string_view from)
    {
        std::span<char const> const made = copy(std::span<char const>(from.data(), from.size()));
        return { made.data(), made.size() };
    }

private:
    static constexpr std::size_t block_bytes = std::size_t(64) << 10;

    void* room(std::size_t bytes, std::size_t align)
    {
        // A large copy gets a block of its own, which leaves the room of the current one.
        if (bytes > block_bytes / 4) {
            m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes));
            return m_blocks.back().get();
        }
        std::size_t const skip = (align - m_used % align) % align;
        if (m_current == nullptr || m_used + skip + bytes > block_bytes) {
            m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(block_bytes));
            m_current = m_blocks.back().get();
            m_used = 0;
            return room(bytes, align);
        }
        void* const at = m_current + m_used + skip;
        m_used += skip + bytes;
        return at;
    }

    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    std::byte* m_current { nullptr };
    std::size_t m_used { 0 };
};

// The bytes of a key made again for every element, in room that only grows.
// OPTIMIZATION: a string's resize wrote zeros over the bytes about to be written, and each
// of its reads of its size and bytes tested where it held them.
class KeyBytes {
public:
    std::size_t size() const { return m_size; }
    std::string_view view() const { return { m_bytes.get(), m_size }; }
    // Makes the size `size`, the bytes before it kept up to the size held (the rest to be
    // written); returns the first byte.
    char* resize(std::size_t size)
    {
        if (size > m_capacity) {
            std::size_t const grown = std::max({ size, 2 * m_capacity, std::size_t(64) });
            auto bytes = std::make_unique_for_overwrite<char[]>(grown);
            if (m_size != 0) {
                std::memcpy(bytes.get(), m_bytes.get(), m_size);
            }
            m_bytes = std::move(bytes);
            m_capacity = grown;
        }
        m_size = size;
        return m_bytes.get();
    }

private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_size { 0 };
    std::size_t m_capacity { 0 };
};

// The rules of one sheet application and how they are offered. Indexed, they are grouped
// by the keys of the quick refusals: rules whose first condition is a class under that
// class, other rules with an element name under the name, the rest offered to every
// element. The candidates of an element, in list order, are exactly the rules the quick
// refusals let through, and a few more; runs of them whose match would fail on a key the
// element (an attribute) or its parent (a class, id or name) lacks are counted, not
// matched. Rules whose chains are alike (`append_match_bytes`) share the outcome of their
// matches on an element. Not indexed, every rule is a candidate of every element.
class RuleOffering {
public:
    // Which offers of elements an indexed offering keeps for the elements alike after them
    // (`make_element_key`): none; only those whose candidates read nothing of the element
    // (rules of a name alone, which the index offers to that name only); or also those
    // whose candidates read the facts of the element and its parent.
    enum class KeptOffers { None, ReadingNothing, ReadingFacts };

    RuleOffering(std::span<Selector* const> rules, Document const& document, string_id::StringIdTable& names,
        bool indexed, bool share_alike, KeptOffers kept = KeptOffers::None)
        : m_indexed(indexed)
        , m_keys_with_facts(kept == KeptOffers::ReadingFacts)
    {
        // What a rule reads is told by the list it is offered through.
        BASE_CHECK(indexed || kept == KeptOffers::None);
        // Run weights of two steps a rule stay below the run bit.
        BASE_CHECK(rules.size() < (1u << 29));
        if (!indexed) {
            m_out.resize(rules.size());
            for (std::uint32_t i = 0; i < m_out.size(); ++i) {
                m_out[i] = i;
            }
            return;
        }
        m_rule_key.assign(rules.size(), no_key);
        m_tag_refuses.assign(rules.size(), 0);
        m_place.resize(rules.size());
        m_lists.emplace_back();
        for (std::uint32_t i = 0; i < rules.size(); ++i) {
            Selector const& rule = *rules[i];
            auto const& conditions = rule.compound.conditions;
            bool const by_class = !conditions.empty() && conditions[0].kind == css::SimpleSelectorKind::Class;
            bool const named = rule.compound.tag != css::universal_id && rule.compound.tag != css::no_name_id;
            std::uint32_t list = always_list;
            if (by_class || named) {
                auto& lists = by_class ? m_by_class : m_by_tag;
                auto [found, added] = lists.try_emplace(by_class ? conditions[0].name : rule.compound.tag, 0);
                if (added) {
                    found->second = static_cast<std::uint32_t>(m_lists.size());
                    m_lists.emplace_back();
                }
                list = found->second;
            }
            m_place[i] = { list, static_cast<std::uint32_t>(m_lists[list].all.size()) };
            m_lists[list].all.push_back(i);
            m_tag_refuses[i] = by_class && named ? 1 : 0;
            // A rule listed by its first class may still name another element, which the
            // quick refusal takes: no key.
            if (!(by_class && named)) {
                note_attribute_key(i, rule, document, names);
                if (m_rule_key[i] == no_key) {
                    note_parent_key(i, rule, by_class ? 1 : 0);
                }
            }
        }
        note_tag_table();
        note_class_table();
        note_parent_key_table();
        m_key_lists.resize(m_key_stamps.size());
        m_list_stamps.assign(m_lists.size(), 0);
        for (std::uint32_t number = 0; number < m_lists.size(); ++number) {
            RuleList& list = m_lists[number];
            list.prefix.reserve(list.all.size() + 1);
            list.prefix.push_back(0);
            for (std::uint32_t position : list.all) {
                std::uint32_t const key = m_rule_key[position];
                if (key == no_key) {
                    list.unkeyed.push_back(position);
                    list.prefix.push_back(list.prefix.back());
                    continue;
                }
                list.keyed = 1;
                list.parent_keyed |= key & 1;
                if (auto& lists = m_key_lists[key >> 1]; lists.empty() || lists.back() != number) {
                    lists.push_back(number);
                }
                m_keyed_lists[(std::uint64_t(number) << 32) | (key >> 1)].rules.push_back(position);
                list.prefix.push_back(list.prefix.back() + 1 + (key & 1));
            }
        }
        m_list_flags.resize(m_lists.size());
        for (std::size_t number = 0; number < m_lists.size(); ++number) {
            m_list_flags[number] = static_cast<std::uint8_t>(
                (m_lists[number].keyed ? list_keyed : 0) | (m_lists[number].parent_keyed ? list_parent_keyed : 0));
        }
        note_weights_by_position(rules.size());
        if (kept != KeptOffers::None) {
            m_reach.resize(rules.size());
            for (std::size_t i = 0; i < rules.size(); ++i) {
                std::uint32_t const key = m_rule_key[i];
                bool const attribute_keyed = key != no_key && (key & 1) == 0;
                m_reach[i] = reach_of(*rules[i])
                    | (reads_own_attributes(*rules[i], attribute_keyed) ? reach_attributes : std::uint8_t(0));
            }
            note_list_reach(rules);
        }
        if (share_alike) {
            note_alike(rules);
        }
    }

    // The candidate entries for `record` (a rule's position, or a refused run),
    // ascending by position; they stay until the next call.
    // NOTE: out of line: inlined into the recursive subtree walk, it made every level of
    // the walk dearer than the call saves.
    [[gnu::noinline]] std::span<std::uint32_t const> candidates(Document const& document, ElementRecord const& record)
    {
        ++m_stamp;
        m_last_made = nullptr;
        if (!m_indexed) {
            return m_out;
        }
        m_applying.clear();
        if (!m_lists[always_list].all.empty()) {
            m_applying.push_back(always_list);
        }
        if (m_tag_table_in_use) {
            if (record.tag < m_tag_table.size() && m_tag_table[record.tag] != 0) {
                m_applying.push_back(m_tag_table[record.tag] - 1);
            }
        } else if (auto found = m_by_tag.find(record.tag); found != m_by_tag.end()) {
            m_applying.push_back(found->second);
        }
        auto const& class_ids = record.element_fields().class_ids;
        for (std::size_t i = 0; i < class_ids.size(); ++i) {
            // A class written twice gives its rules once.
            if (std::find(class_ids.begin(), class_ids.begin() + std::ptrdiff_t(i), class_ids[i])
                != class_ids.begin() + std::ptrdiff_t(i)) {
                continue;
            }
            if (m_class_table_in_use) {
                // Unsigned: a class below the table's first id wraps past its end.
                std::uint32_t const at = class_ids[i] - m_class_table_first;
                if (at < m_class_table.size() && m_class_table[at] != 0) {
                    m_applying.push_back(m_class_table[at] - 1);
                }
            } else if (auto found = m_by_class.find(class_ids[i]); found != m_by_class.end()) {
                m_applying.push_back(found->second);
            }
        }
        // OPTIMIZATION: the lists' flags from a table of a byte a list, joined without a
        // branch: read through the lists, each a branch and a load, they showed in the cost
        // of every element.
        std::uint8_t flags = 0;
        for (std::uint32_t number : m_applying) {
            flags |= m_list_flags[number];
        }
        bool const keyed = (flags & list_keyed) != 0;
        bool const parent_keyed = (flags & list_parent_keyed) != 0;
        m_merged.clear();
        if (!keyed) {
            // OPTIMIZATION: one list applying is the candidates as it is stored (the lists
            // stand while the offering lives), not a copy of it: a short sheet's elements
            // mostly take the list of their name alone.
            if (m_applying.size() == 1) {
                return m_lists[m_applying[0]].all;
            }
            for (std::uint32_t number : m_applying) {
                merge_in(m_lists[number].all);
            }
            return m_merged;
        }
        return keyed_list(document, record, parent_keyed);
    }

    // `candidates` for `record` where a list applying is keyed: a made list kept for the
    // lists applying and the keys held, else one made now.
    // NOTE: out of line, as for the lists that are not keyed it left `candidates` fewer
    // registers than it takes.
    [[gnu::noinline]] std::span<std::uint32_t const> keyed_list(
        Document const& document, ElementRecord const& record, bool parent_keyed)
    {
        // The lists applying are stamped first: `hold` keeps only the keys they have.
        for (std::uint32_t number : m_applying) {
            m_list_stamps[number] = m_stamp;
        }
        m_held.clear();
        note_attribute_keys_held(record);
        bool const parent_keys = note_parent_keys_held(document, record);
        // OPTIMIZATION: the list follows from the lists that apply, the keys held and
        // whether parent keys refuse; elements alike (the items of lists, the links of
        // paragraphs) get the one made for the first of them.
        // OPTIMIZATION: sized once for the longest key yet and written through a pointer, a
        // word at a time: the key is a few words, and the assign, append and insert (each a
        // call, two of them to memcpy) showed in the cost of the look-up.
        std::size_t const held_from = m_applying.size() + 1;
        std::size_t const key_size = held_from + m_held.size();
        if (m_cache_key.size() < key_size) {
            m_cache_key.resize(key_size);
        }
        std::uint32_t* const key = m_cache_key.data();
        std::uint64_t hash = MadeListKeyHash::start(key_size);
        for (std::size_t i = 0; i < m_applying.size(); ++i) {
            key[i] = m_applying[i];
            hash = MadeListKeyHash::step(hash, m_applying[i]);
        }
        std::uint32_t const marker = parent_keys ? cache_key_parent_keys : cache_key_no_parent_keys;
        key[held_from - 1] = marker;
        hash = MadeListKeyHash::step(hash, marker);
        for (std::size_t i = 0; i < m_held.size(); ++i) {
            key[held_from + i] = m_held[i];
        }
        // The keys' lists are merged: their order makes no difference.
        // OPTIMIZATION: most elements hold one key or none, which the sort's set-up cost.
        if (m_held.size() > 1) {
            std::sort(key + held_from, key + key_size);
        }
        for (std::size_t i = held_from; i < key_size; ++i) {
            hash = MadeListKeyHash::step(hash, key[i]);
        }
        m_cache_key_size = key_size;
        m_cache_key_hash = MadeListKeyHash::end(hash);
        if (auto found = m_made_lists.find(cache_key(), m_cache_key_hash); found != m_made_lists.end()) {
            m_last_made = &found->second;
            return found->second.entries;
        }
        return make_and_keep(parent_keyed, parent_keys);
    }

    // `keyed_candidates`, kept for the elements alike under `m_cache_key` within the limits.
    // NOTE: out of line: the first element of each list alone comes here, and inlined, it
    // cost the look-up of every other element registers of its own.
    [[gnu::noinline]] std::span<std::uint32_t const> make_and_keep(bool parent_keyed, bool parent_keys)
    {
        std::span<std::uint32_t const> made;
        bool const joined = joined_to_keyed_part(parent_keyed, parent_keys, made);
        if (!joined) {
            made = keyed_candidates(parent_keyed, parent_keys);
        }
        // OPTIMIZATION: a joined list whose first element is not remembered (its candidates
        // read ancestors, or more) is kept from the second element that takes it on: most
        // are taken by one element alone (the divs of two classes among many), and keeping
        // each (its key, its entries, its rules put in and a slot of the map) cost more than
        // making it again for the second. The first is offered it as a list made for it
        // alone (`m_unkept_made`); the second, keeping it, is offered it as the second of a
        // kept list is, remembered where its candidates read ancestors.
        bool seen = false;
        if (joined && !remembers_first_of(m_reach.empty() ? reach_unknown : m_made_reach)) {
            seen = !note_first_sight(m_cache_key_hash);
            if (!seen) {
                m_unkept_made = MadeList { made, m_reach.empty() ? reach_unknown : m_made_reach };
                m_unkept_made.part = m_joined_part;
                m_unkept_made.part_reach = m_joined_part_reach;
                m_unkept_made.joined = m_merged;
                m_unkept_made.joined_at = m_joined_at;
                m_last_made = &m_unkept_made;
                return made;
            }
        }
        if (m_made_lists.size() < made_list_limit && made.size() <= made_entry_limit - m_made_entries) {
            m_made_entries += made.size();
            // The list kept is the one returned, as for the elements alike that find it: the
            // first of them is named in the keys of kept offers as they are.
            // OPTIMIZATION: its reach, from those of the lists it was made of, where elements
            // are remembered: a pass over its entries on its first use showed in the cost of
            // the key.
            // OPTIMIZATION: hashed as it stands, and copied once a slot is found for it, and the
            // list returned without reading the slot back: the copy's new line, hashed, and the
            // slot's were waited on.
            std::span<std::uint32_t const> entries;
            bool made_now = false;
            auto const kept = m_made_lists.lazy_emplace(cache_key(), [&](auto const& construct) {
                std::span<std::uint32_t const> const key = m_kept.copy(cache_key());
                entries = m_kept.copy(made);
                made_now = true;
                MadeList list { entries, m_reach.empty() ? reach_unknown : m_made_reach };
                // The first element was offered the list (`make_element_key` marks that).
                list.offered = seen ? 1 : 0;
                if (joined) {
                    list.part = m_joined_part;
                    list.part_reach = m_joined_part_reach;
                    list.joined = m_kept.copy(std::span<std::uint32_t const>(m_merged));
                    list.joined_at = m_kept.copy(std::span<std::uint32_t const>(m_joined_at));
                }
                construct(key, list);
            });
            m_last_made = &kept->second;
            return made_now ? entries : kept->second.entries;
        }
        m_not_kept_stamp = m_stamp;
        return made;
    }

    // Whether `make_element_key` may remember the first element offered a made list whose
    // candidates read `read`: false where it remembers no element, where the candidates
    // read more than an element's key holds, and where they read ancestors (only the
    // elements after the first are remembered then).
    bool remembers_first_of(std::uint8_t read) const
    {
        std::uint8_t const reach = read & ~reach_attributes;
        return !m_reach.empty() && reach != reach_more && !(reach > reach_states && !m_keys_with_facts)
            && reach != reach_ancestors;
    }

    // Notes the hash of a made list's key, and returns whether it was not noted before.
    // While the table is full every hash counts as noted: the lists are kept at once.
    // NOTE: two keys of one hash (64 bits) count as one: the second list is kept at once,
    // which changes no match, only which elements are remembered.
    bool note_first_sight(std::size_t key_hash)
    {
        std::uint64_t const noted = key_hash == 0 ? 1 : key_hash;
        if (m_sighted_count * 2 >= m_sighted.size()) {
            if (m_sighted.size() >= sighted_limit) {
                return false;
            }
            std::vector<std::uint64_t> table(m_sighted.size() * 2, 0);
            std::size_t const mask = table.size() - 1;
            for (std::uint64_t hash : m_sighted) {
                if (hash != 0) {
                    std::size_t at = static_cast<std::size_t>(hash) & mask;
                    while (table[at] != 0) {
                        at = (at + 1) & mask;
                    }
                    table[at] = hash;
                }
            }
            m_sighted_table.swap(table);
            m_sighted = m_sighted_table;
        }
        std::size_t const mask = m_sighted.size() - 1;
        for (std::size_t at = static_cast<std::size_t>(noted) & mask;; at = (at + 1) & mask) {
            if (m_sighted[at] == noted) {
                return false;
            }
            if (m_sighted[at] == 0) {
                m_sighted[at] = noted;
                ++m_sighted_count;
                return true;
            }
        }
    }

    // `keyed_candidates` into `joined` where one list applying is keyed and the others are
    // not (mostly the list of a name and those of classes), with parent keys refusing: the
    // candidates of the keyed list alone (made and kept, or found, as for an element it
    // applies to alone), with the rules of the others put in. False where that does not
    // apply, or the part cannot be kept.
    // OPTIMIZATION: elements of classes of their own (divs of two classes among many) each
    // made their list anew from the long list of their name, whose part is the same for
    // every element holding the same keys: the few rules of the classes go into it.
    bool joined_to_keyed_part(bool parent_keyed, bool parent_keys, std::span<std::uint32_t const>& joined)
    {
        if (m_weights.empty() || m_applying.size() < 2 || (parent_keyed && !parent_keys)) {
            return false;
        }
        std::uint32_t keyed = no_key;
        for (std::uint32_t number : m_applying) {
            if (m_lists[number].keyed) {
                if (keyed != no_key) {
                    return false;
                }
                keyed = number;
            }
        }
        if (keyed == no_key) {
            return false;
        }
        // The key `keyed_list` makes for an element the keyed list applies to alone: the list,
        // the marker and the keys held (each of the keyed list, as the others have none).
        std::span<std::uint32_t const> const held = cache_key().subspan(m_applying.size());
        m_part_key.assign(1, keyed);
        m_part_key.insert(m_part_key.end(), held.begin(), held.end());
        std::span<std::uint32_t const> const part_key(m_part_key);
        MadeList const* part = nullptr;
        if (auto found = m_made_lists.find(part_key); found != m_made_lists.end()) {
            part = &found->second;
        } else {
            m_spare_applying.assign(1, keyed);
            m_applying.swap(m_spare_applying);
            std::span<std::uint32_t const> const made = keyed_candidates(parent_keyed, parent_keys);
            m_applying.swap(m_spare_applying);
            if (m_made_lists.size() + 1 >= made_list_limit || made.size() > made_entry_limit - m_made_entries) {
                // Made anew from the lists applying, as `keyed_candidates` takes them.
                m_merged.clear();
                return false;
            }
            m_made_entries += made.size();
            std::span<std::uint32_t const> const entries = m_kept.copy(made);
            part = &m_made_lists
                        .emplace(
                            m_kept.copy(part_key), MadeList { entries, m_reach.empty() ? reach_unknown : m_made_reach })
                        .first->second;
        }
        m_made_reach = m_reach.empty() ? reach_none : part->reach;
        m_joined_part = part->entries;
        m_joined_part_reach = part->reach;
        m_merged.clear();
        for (std::uint32_t number : m_applying) {
            if (number != keyed) {
                merge_in(m_lists[number].all);
                m_made_reach = joined_reach(m_made_reach, m_lists[number].reach_all);
            }
        }
        joined = joined_runs(keyed, part->entries);
        return true;
    }

    // Puts the rules of `m_merged` (ascending, none of the list) into `part`, the candidates
    // of the keyed list `number` alone, in `m_out`: the entries that made of the rules of both gives,
    // the refused runs a rule cuts counted again from the list's weights, the others as they
    // stand.
    std::span<std::uint32_t const> joined_runs(std::uint32_t number, std::span<std::uint32_t const> part)
    {
        auto const& list = m_lists[number];
        std::size_t const most = part.size() + 2 * m_merged.size() + 1;
        if (m_out.size() < most) {
            m_out.resize(most);
        }
        std::uint32_t* out = m_out.data();
        std::uint32_t const* const weights = m_weights.data() + list.weights_at;
        std::uint32_t const* at = part.data();
        std::uint32_t const* const end = at + part.size();
        // The weight counted up to the last entry written, and whether the run of the part
        // before its next entry is left out, to be counted again there.
        std::uint32_t counted = 0;
        bool recount = false;
        m_joined_at.clear();
        auto const take = [&](std::uint32_t entry) {
            if (std::uint32_t const refused = weights[entry] - counted; refused != 0) {
                *out++ = refused_run | refused;
            }
            *out++ = entry;
            counted = weights[entry + 1];
        };
        // OPTIMIZATION: the part between two rules put in is found by a search and copied in
        // one block: an entry at a time, as the list's own runs were made, it cost as much as
        // making the list anew.
        for (std::uint32_t const rule : m_merged) {
            // The first item of the part past the rule: a run stands for the entry after it
            // (it never stands next to another), or past every rule at the end.
            std::uint32_t const* until = std::partition_point(at, end, [&](std::uint32_t const& item) {
                if ((item & refused_run) == 0) {
                    return item < rule;
                }
                return &item + 1 != end && (&item)[1] < rule;
            });
            // A run there is that of the gap the rule cuts.
            std::uint32_t const* const stop = until != end && (*until & refused_run) != 0 ? until + 1 : until;
            m_joined_at.push_back(static_cast<std::uint32_t>(until - part.data()));
            if (until != at) {
                // Past a rule put in, `at` is an entry, whose run is counted again.
                if (recount) {
                    take(*at++);
                }
                out = std::copy(at, until, out);
                // Runs stand between entries: the last item copied is an entry.
                counted = weights[until[-1] + 1];
            }
            take(rule);
            recount = true;
            at = stop;
        }
        if (at != end && recount) {
            take(*at++);
            recount = false;
        }
        if (!recount) {
            out = std::copy(at, end, out);
        } else if (std::uint32_t const refused = list.prefix.back() - counted; refused != 0) {
            *out++ = refused_run | refused;
        }
        return { m_out.data(), out };
    }

    // `candidates` for an element whose keys `m_held` holds, over the keyed lists
    // `m_applying`, made anew.
    std::span<std::uint32_t const> keyed_candidates(bool parent_keyed, bool parent_keys)
    {
        m_made_reach = reach_none;
        if (parent_keyed && !parent_keys) {
            // Parent keys refuse nothing here: every rule is looked at. (The attribute
            // keys may still refuse some: the reach of the whole lists bounds theirs.)
            for (std::uint32_t number : m_applying) {
                merge_in(m_lists[number].all);
                m_made_reach = joined_reach(m_made_reach, m_lists[number].reach_all);
            }
            return marked_by_keys(false);
        }
        // The unkeyed rules of each list and the rules of the keys held; the refused rules
        // between two candidates are counted by the lists' running weights of keyed rules.
        m_refusing.clear();
        for (std::uint32_t number : m_applying) {
            RuleList const& list = m_lists[number];
            if (!list.keyed) {
                merge_in(list.all);
                m_made_reach = joined_reach(m_made_reach, list.reach_all);
                continue;
            }
            merge_in(list.unkeyed);
            m_made_reach = joined_reach(m_made_reach, list.reach_unkeyed);
            for (std::uint32_t key : m_held) {
                if (auto found = m_keyed_lists.find((std::uint64_t(number) << 32) | key);
                    found != m_keyed_lists.end()) {
                    merge_in(found->second.rules);
                    m_made_reach = joined_reach(m_made_reach, found->second.reach);
                }
            }
            m_refusing.push_back({ &list, number, 0, 0 });
        }
        std::uint32_t* out = room_for_out();
        std::uint32_t run = 0;
        if (!m_weights.empty()) {
            // OPTIMIZATION: the weight before a position, and after it, read where the
            // table holds them: the same counts as the search below, a candidate at a time.
            if (m_refusing.size() == 1) {
                // OPTIMIZATION: one keyed list (most elements: that of their name) with its
                // table and count in locals: the stores through `out` may alias the table
                // and the count for the compiler, which then loaded both again for every
                // candidate.
                RuleList const& list = *m_refusing[0].list;
                std::uint32_t const* const weights = m_weights.data() + list.weights_at;
                std::uint32_t counted = 0;
                for (std::uint32_t entry : m_merged) {
                    std::uint32_t const refused = weights[entry] - counted;
                    counted = weights[entry + 1];
                    if (refused != 0) {
                        *out++ = refused_run | refused;
                    }
                    *out++ = entry;
                }
                if (std::uint32_t const refused = list.prefix.back() - counted; refused != 0) {
                    *out++ = refused_run | refused;
                }
                return { m_out.data(), out };
            }
            for (std::uint32_t entry : m_merged) {
                for (Refusing& refusing : m_refusing) {
                    std::uint32_t const* const weights = m_weights.data() + refusing.list->weights_at;
                    run += weights[entry] - refusing.counted;
                    refusing.counted = weights[entry + 1];
                }
                if (run != 0) {
                    *out++ = refused_run | run;
                    run = 0;
                }
                *out++ = entry;
            }
            for (Refusing const& refusing : m_refusing) {
                run += refusing.list->prefix.back() - refusing.counted;
            }
            if (run != 0) {
                *out++ = refused_run | run;
            }
            return { m_out.data(), out };
        }
        for (std::uint32_t entry : m_merged) {
            for (Refusing& refusing : m_refusing) {
                auto const& all = refusing.list->all;
                // OPTIMIZATION: a rule of the list itself is where the list holds it; the
                // cursor stands at or before it, as it passed smaller entries alone.
                Place const place = m_place[entry];
                std::size_t const at
                    = place.list == refusing.number ? place.at : first_not_below(all, refusing.cursor, entry);
                // The weight of the keyed rules before `entry` since the last candidate;
                // those of held keys are candidates, so these are all refused.
                run += refusing.list->prefix[at] - refusing.counted;
                bool const listed = at < all.size() && all[at] == entry;
                refusing.cursor = static_cast<std::uint32_t>(at + (listed ? 1 : 0));
                refusing.counted = refusing.list->prefix[refusing.cursor];
            }
            if (run != 0) {
                *out++ = refused_run | run;
                run = 0;
            }
            *out++ = entry;
        }
        for (Refusing const& refusing : m_refusing) {
            run += refusing.list->prefix.back() - refusing.counted;
        }
        if (run != 0) {
            *out++ = refused_run | run;
        }
        return { m_out.data(), out };
    }

    // Fills the reach of the lists and of their keyed rules from `m_reach`.
    // OPTIMIZATION: a rule keyed by its parent's compound whole (`.c > li`), offered
    // through its key, is offered only where the parent holds the key, which is its
    // parent's match: it reads its own element alone there. Elements of one made list
    // whose parents differ in other facts (the items of lists of other classes) are alike.
    void note_list_reach(std::span<Selector* const> rules)
    {
        for (RuleList& list : m_lists) {
            for (std::uint32_t position : list.all) {
                list.reach_all = joined_reach(list.reach_all, m_reach[position]);
            }
            for (std::uint32_t position : list.unkeyed) {
                list.reach_unkeyed = joined_reach(list.reach_unkeyed, m_reach[position]);
            }
        }
        for (auto& [key, keyed] : m_keyed_lists) {
            for (std::uint32_t position : keyed.rules) {
                std::uint8_t reach = m_reach[position];
                if ((m_rule_key[position] & 1) != 0 && parent_key_is_whole(*rules[position])) {
                    reach = (reach & reach_attributes) | reach_past_listing(*rules[position]);
                }
                keyed.reach = joined_reach(keyed.reach, reach);
            }
        }
    }

    // Fills `m_weights` for the keyed lists, when it fits its limit: per keyed list, for
    // every position from 0 to `count`, the weight of the list's keyed rules before it (the
    // list's `prefix` at its first rule at or past the position).
    void note_weights_by_position(std::size_t count)
    {
        std::size_t keyed_lists = 0;
        for (RuleList const& list : m_lists) {
            keyed_lists += list.keyed;
        }
        if (keyed_lists == 0 || keyed_lists > weight_table_limit / (count + 1)) {
            return;
        }
        m_weights.resize(keyed_lists * (count + 1));
        std::size_t at = 0;
        for (RuleList& list : m_lists) {
            if (!list.keyed) {
                continue;
            }
            list.weights_at = static_cast<std::uint32_t>(at);
            std::size_t index = 0;
            for (std::size_t position = 0; position <= count; ++position) {
                while (index < list.all.size() && list.all[index] < position) {
                    ++index;
                }
                m_weights[at + position] = list.prefix[index];
            }
            at += count + 1;
        }
    }

    // Fills `m_tag_table` from `m_by_tag` when every name listed is below the table's limit.
    void note_tag_table()
    {
        std::uint32_t most = 0;
        for (auto const& [tag, list] : m_by_tag) {
            if (tag >= tag_table_limit) {
                return;
            }
            most = std::max(most, tag);
        }
        m_tag_table.assign(m_by_tag.empty() ? 0 : most + 1, 0);
        for (auto const& [tag, list] : m_by_tag) {
            m_tag_table[tag] = list + 1;
        }
        m_tag_table_in_use = true;
    }

    // Fills `m_class_table` from `m_by_class` when the classes listed span fewer ids than the
    // table's limit.
    void note_class_table()
    {
        if (m_by_class.empty()) {
            return;
        }
        std::uint32_t first = UINT32_MAX;
        std::uint32_t last = 0;
        for (auto const& [name, list] : m_by_class) {
            first = std::min(first, name);
            last = std::max(last, name);
        }
        if (last - first >= class_table_limit) {
            return;
        }
        m_class_table_first = first;
        m_class_table.assign(last - first + 1, 0);
        for (auto const& [name, list] : m_by_class) {
            m_class_table[name - first] = list + 1;
        }
        m_class_table_in_use = true;
    }

    // The first place from `from` on where `list` (ascending) holds `entry` or more: probed
    // at growing steps, then searched within the last step, as the candidates that ask
    // stand close together or far apart.
    static std::size_t first_not_below(std::vector<std::uint32_t> const& list, std::size_t from, std::uint32_t entry)
    {
        std::size_t low = from;
        std::size_t high = from;
        std::size_t step = 1;
        while (high < list.size() && list[high] < entry) {
            low = high + 1;
            high = from + step;
            step *= 2;
        }
        high = std::min(high, list.size());
        return static_cast<std::size_t>(
            std::lower_bound(list.begin() + std::ptrdiff_t(low), list.begin() + std::ptrdiff_t(high), entry)
            - list.begin());
    }

    // Every rule is in one list, and each list ascends: merged one after the other.
    void merge_in(std::vector<std::uint32_t> const& list)
    {
        if (m_merged.empty()) {
            m_merged.assign(list.begin(), list.end());
            return;
        }
        // OPTIMIZATION: a short list (the rules of a class, merged into those of a name) goes
        // in from its last entry down, each where a search of what stays before it finds its
        // place, with the entries past that place moved up in one block: the same entries as
        // the merge below, which paid a compare and a copy for every entry of both lists.
        if (list.size() <= short_merge_limit) {
            std::size_t end = m_merged.size();
            m_merged.resize(end + list.size());
            std::uint32_t* const merged = m_merged.data();
            for (std::size_t left = list.size(); left-- > 0;) {
                std::uint32_t const entry = list[left];
                std::size_t const at = static_cast<std::size_t>(std::upper_bound(merged, merged + end, entry) - merged);
                std::copy_backward(merged + at, merged + end, merged + end + left + 1);
                merged[at + left] = entry;
                end = at;
            }
            return;
        }
        m_spare.resize(m_merged.size() + list.size());
        std::merge(m_merged.begin(), m_merged.end(), list.begin(), list.end(), m_spare.begin());
        m_merged.swap(m_spare);
    }

    // `m_merged` with the rules its keys refuse (with `parent_keys`, parent keys too)
    // made into runs, after the keys held were stamped.
    std::span<std::uint32_t const> marked_by_keys(bool parent_keys)
    {
        std::uint32_t* out = room_for_out();
        std::uint32_t run = 0;
        for (std::uint32_t entry : m_merged) {
            std::uint32_t const key = m_rule_key[entry];
            if (key != no_key && m_key_stamps[key >> 1] != m_stamp && ((key & 1) == 0 || parent_keys)) {
                // One step for the rule's own compound; a parent key costs one more.
                run += 1 + (key & 1);
                continue;
            }
            if (run != 0) {
                *out++ = refused_run | run;
                run = 0;
            }
            *out++ = entry;
        }
        if (run != 0) {
            *out++ = refused_run | run;
        }
        return { m_out.data(), out };
    }

    // Room in `m_out` for a candidate list made from `m_merged`: each entry with a run
    // before it, and a run at the end.
    // OPTIMIZATION: written through a pointer; a push a candidate showed in the cost of
    // offering.
    std::uint32_t* room_for_out()
    {
        std::size_t const most = 2 * m_merged.size() + 1;
        if (m_out.size() < most) {
            m_out.resize(most);
        }
        return m_out.data();
    }

    // `match_offer_to` for the rule at `position`, a candidate of `record` from the last
    // `candidates` call, with the outcome of a match an alike rule made on this element
    // taken again when it fits the budget as it is now.
    // OPTIMIZATION: inlined into both offering loops; a call an offer showed in its cost.
    [[gnu::always_inline]] Document::OfferMatch match(MatchContext const& match_context, ElementId id,
        ElementRecord const& record, Selector const& rule, std::uint32_t position, std::size_t planned)
    {
        if (!m_indexed) {
            return match_offer_to(match_context, id, record, rule, planned);
        }
        // OPTIMIZATION: a candidate of the index is listed by the element's name or one of
        // its classes, or offered to every element: of the quick refusals (`refused_at_once`)
        // only the list's limit is left, and the name of a rule listed by its first class.
        if (record.element_fields().matched_rules.size() + planned >= matched_rule_limit
            || (m_tag_refuses[position] != 0 && rule.compound.tag != record.tag)) {
            return {};
        }
        if (m_alike.empty() || m_alike[position] == no_key || !match_context.steps) {
            return match_unrefused(match_context, id, record, rule);
        }
        Outcomes& outcomes = m_outcomes[m_alike[position]];
        if (outcomes.stamp != m_stamp) {
            outcomes = Outcomes { m_stamp, {}, {} };
        }
        std::uint64_t& steps = *match_context.steps;
        std::uint32_t const match
            = outcomes.offered.take(steps, [&] { return offered_rule_match(match_context, id, record, rule); });
        if (match == 0) {
            return {};
        }
        Document::OfferMatch found { .recorded = 1, .match = match };
        if (m_media_flags[position] != 0) {
            BASE_CHECK(rule.style != nullptr);
            found.holds = (match & match_needs_state) == 0
                || outcomes.stateful.take(steps, [&] { return stateful_match(match_context, id, record, rule); }) != 0;
        }
        return found;
    }

    bool shares_alike() const { return !m_alike.empty(); }

    // The most whole lists `append_sharing_whole` keeps.
    static constexpr std::size_t whole_list_limit = 4096;

    // Appends the entries `pending` records (plain, see `append_plain_matches`) to `matched`,
    // the list of an element that took no kept offers and found the declared-style memo's
    // `result`: into the block of an earlier such list with the same entries where there is one.
    // OPTIMIZATION: elements alike that take no kept offers (their key reads an ancestor, or
    // none was kept) end with equal lists, each in a block of its own: a block to make and
    // release each, and a walk each in the style pass, where a shared block is walked
    // once. Looked up by the block before, the result and the counts; taken only when all
    // the bytes are equal (entries copied from alike offers repeat their padding too).
    void append_sharing_whole(
        MatchedRules& matched, std::span<PendingOffer const> pending, DeclaredStyleMemo::Result const* result)
    {
        std::size_t const recorded = matched.size();
        std::size_t const size = recorded + pending.size();
        if (size < whole_list_least_entries || !matched.is_shared() || pending.empty()) {
            append_plain_matches(matched, pending);
            return;
        }
        MatchedRule const* const before = std::as_const(matched).data();
        WholeListKey const key { before, result, recorded, pending.size() };
        auto const [at, made] = m_whole_lists.try_emplace(key);
        if (!made) {
            MatchedRules const& held = at->second;
            MatchedRule const* const entries = held.data();
            // The block before may have been let go and its room taken by another.
            if (same_entries(entries, before, recorded)
                && std::memcmp(entries + recorded, pending.data(), pending.size() * sizeof(PendingOffer)) == 0) {
                matched = held;
                return;
            }
            append_plain_matches(matched, pending);
            return;
        }
        if (m_whole_lists.size() > whole_list_limit) {
            m_whole_lists.erase(at);
            append_plain_matches(matched, pending);
            return;
        }
        // Straight into a shared block, the bytes `append_plain_matches` copies (an offer
        // begins with its entry, see `PendingOffer`), not through a block of its own.
        matched.append_shared(reinterpret_cast<MatchedRule const*>(pending.data()), pending.size());
        at->second = matched;
    }

    // The result `memo` holds for `key`, or null; `hash` gets the key's hash, which the memo
    // keeps a result of `key` by.
    // OPTIMIZATION: through a few slots by the key's hash, each holding the last result
    // found there: results stay where they are while the memo lives (it outlives the
    // offering), and a look-up of the memo showed in the cost of each element that takes a
    // shared declared style.
    DeclaredStyleMemo::Result const* find_memo_result(
        DeclaredStyleMemo const& memo, DeclaredStyleMemo::Key const& key, std::uint64_t& hash)
    {
        hash = key.from;
        for (style::Style const* declarations : key.applied) {
            hash = (hash ^ reinterpret_cast<std::uintptr_t>(declarations)) * 0x9E3779B97F4A7C15ull;
        }
        MemoSlot& slot = m_memo_slots[hash >> memo_slot_shift];
        if (slot.memo == &memo && slot.hash == hash && slot.result->from == key.from
            && slot.result->applied.size() == key.applied.size()) {
            // The pointers compared in a loop: a call of `memcmp` for a few showed.
            auto const* const held = slot.result->applied.data();
            std::size_t i = 0;
            while (i < key.applied.size() && held[i] == key.applied[i]) {
                ++i;
            }
            if (i == key.applied.size()) {
                return slot.result;
            }
        }
        DeclaredStyleMemo::Result const* const found = memo.find(key, hash);
        if (found != nullptr) {
            slot = { &memo, hash, found };
        }
        return found;
    }
    // Whether offers of elements whose candidates read their facts are kept
    // (`make_element_key`).
    bool remembers_elements_by_facts() const { return !m_reach.empty() && m_keys_with_facts; }

    // The pending list of `offer_rules_shared`, emptied, or null while it is lent.
    PendingList* lend_pending()
    {
        if (m_pending_lent) {
            return nullptr;
        }
        m_pending_lent = true;
        m_pending.clear();
        return &m_pending;
    }
    void give_back_pending() { m_pending_lent = false; }

    // `make_match_context` for the elements `apply_subtree` offers rules to, made once.
    // OPTIMIZATION: there (its depth one or more) the context depends on the document, the
    // names and the engine's options alone, which stand while the sheet is applied; two
    // look-ups of the options an element showed in the cost of offering.
    MatchContext const& match_context(Document& document, EngineContext& context)
    {
        BASE_CHECK(document.apply_depth >= 1);
        if (!m_match_context) {
            m_match_context.emplace(make_match_context(document, context));
        }
        return *m_match_context;
    }

    // What offering the candidates `offered` to an element found before its rules were
    // applied: the offers recorded, the declarations to apply, where the offering stopped,
    // whether it stopped at a rule that cannot share, and the steps it counted; and, made
    // when an element first takes them with a shared declared style (`take_kept_matches`),
    // the entries the offers recorded give the element where none makes a generated child
    // or touches counters (`append_plain_matches`).
    // The lists but `matched` are held by the offering's arena.
    struct ElementOffers {
        std::span<PendingOffer const> pending;
        std::span<style::Style const* const> applied;
        // What the rules of `applied` give beside them.
        AppliedReach reach;
        std::size_t next { 0 };
        bool plain { true };
        std::uint64_t steps { 0 };
        MatchedRules matched;
        // The whole list of the first element that took these offers with a shared declared
        // style, its entries shared (`take_kept_matches`); empty before.
        MatchedRules whole;
        // The declared-style memo's result for `applied` from the state `memo_from`, once
        // an element taking these offers found one (null before). Results stay where they
        // are while the memo lives, and it outlives the offering: `from_html` makes it
        // before the sheets are applied and drops it after.
        DeclaredStyleMemo const* memo { nullptr };
        std::uint32_t memo_from { 0 };
        DeclaredStyleMemo::Result const* memo_result { nullptr };
    };

    // Makes the key of `record` offered `offered` and returns true when every candidate
    // reads no more than the facts the key holds: the candidates, the count of rules the
    // element recorded, and its kind, names, classes, states and attributes (with those of
    // its parent when a candidate reads the parent, and the chain of its ancestors' when a
    // candidate reads ancestors), or no facts when no candidate reads any. False when a
    // candidate reads more (a sibling, a child, the language), or any facts where only
    // offers that read none are kept, when the chain of ancestors is past its limits, or
    // when elements are not remembered.
    // NOTE: always inlined: out of line it cost its caller more than the call.
    [[gnu::always_inline]] bool make_element_key(
        Document const& document, ElementRecord const& record, std::span<std::uint32_t const> offered)
    {
        if (m_reach.empty() || record.kind > last_html_kind) {
            return false;
        }
        // OPTIMIZATION: a made list is read once for its reach and named in keys by where its
        // entries are stored: made lists stay as they are, where they are, while the
        // offering lives.
        MadeList* const made = m_last_made != nullptr && m_last_made->entries.data() == offered.data()
                && m_last_made->entries.size() == offered.size()
            ? m_last_made
            : nullptr;
        bool const stored = !made && is_stored_list(offered);
        std::uint8_t read = made ? made->reach : reach_unknown;
        // OPTIMIZATION: the lists applying whole, read by their reach: a pass over their
        // entries showed in the cost of every element of a short sheet. (Candidates are none
        // where the budget was spent before the call, which then did not run.)
        if (stored) {
            read = m_lists[m_applying[0]].reach_all;
        } else if (read == reach_unknown) {
            read = reach_none;
            if (!offered.empty() && m_not_kept_stamp != m_stamp) {
                for (std::uint32_t number : m_applying) {
                    read = joined_reach(read, m_lists[number].reach_all);
                }
            } else {
                for (std::uint32_t entry : offered) {
                    if ((entry & refused_run) == 0) {
                        read = joined_reach(read, m_reach[entry]);
                    }
                }
            }
            if (made) {
                made->reach = read;
            }
        }
        std::uint8_t const reach = read & ~reach_attributes;
        bool const attributes = (read & reach_attributes) != 0;
        if (reach == reach_more || (reach > reach_states && !m_keys_with_facts)) {
            return false;
        }
        bool const parent = reach == reach_parent;
        std::uint32_t chain = 0;
        if (reach == reach_ancestors) {
            // OPTIMIZATION: the first element of a made list is not remembered where its
            // candidates read ancestors: elements of lists of their own (the divs of two
            // classes among many) are alike to none, and their chains, keys and kept offers
            // cost more than the match the second of a list spares.
            if (made && made->offered == 0) {
                made->offered = 1;
                return false;
            }
            if (!ancestor_chain(document, record, chain)) {
                return false;
            }
        }
        auto const recorded = static_cast<std::uint64_t>(record.element_fields().matched_rules.size());
        // OPTIMIZATION: candidates that read nothing, named by where they are stored (a made
        // list, or a list of the index as it stands), are kept under that and the count of
        // entries alone, in a slot: the key of bytes, its hash and its look-up cost more
        // than the matches they spare (the master sheet's rules of names).
        // OPTIMIZATION: where only those are kept, also candidates that read the element's
        // states alone, under the states too (the links of a master sheet's `a:link`).
        bool const states_in_slot = reach == reach_states && !m_keys_with_facts;
        m_key_in_slot = (reach == reach_none || states_in_slot) && (made || stored);
        if (m_key_in_slot) {
            m_slot_key = { offered.data(), offered.size(), recorded, 0 };
            if (states_in_slot) {
                auto const& held = record.element_fields().pseudo_classes;
                std::span<std::uint32_t const> const states(held.data(), held.size());
                if (states.size() > 2) {
                    return false;
                }
                for (std::size_t i = 0; i < states.size(); ++i) {
                    m_slot_key.states |= std::uint64_t(states[i]) << (32 * i);
                }
            }
            return true;
        }
        if (states_in_slot) {
            return false;
        }
        // OPTIMIZATION: the head (how the candidates are named, and the count of entries) is
        // sized first and written through a pointer, the same bytes as appended field by
        // field: an append a field showed in the cost of the key.
        KeyBytes& key = m_element_key;
        std::size_t const list_bytes
            = made ? sizeof(std::uint32_t const*) : sizeof(std::uint64_t) + offered.size() * sizeof(std::uint32_t);
        char* out = key.resize(1 + list_bytes + sizeof recorded);
        *out++ = made ? 1 : 0;
        if (made) {
            std::uint32_t const* const stored = offered.data();
            std::memcpy(out, &stored, sizeof stored);
            out += sizeof stored;
        } else {
            auto const count = static_cast<std::uint64_t>(offered.size());
            std::memcpy(out, &count, sizeof count);
            out += sizeof count;
            if (!offered.empty()) {
                std::memcpy(out, offered.data(), offered.size() * sizeof(std::uint32_t));
                out += offered.size() * sizeof(std::uint32_t);
            }
        }
        std::memcpy(out, &recorded, sizeof recorded);
        // The head names the candidates, and they tell whether facts follow: no key is the
        // start of another.
        m_key_has_facts = reach != reach_none;
        if (!m_key_has_facts) {
            return true;
        }
        m_facts_hash = facts_hash_of(offered, recorded, record);
        append_facts(key, record, attributes ? Attributes::Read : Attributes::Passed);
        if (parent) {
            // `resize` returns the first byte: the flag goes at the new last one.
            std::size_t const at = key.size();
            key.resize(at + 1)[at] = record.parent ? 1 : 0;
            if (record.parent) {
                append_facts(key, document.elements[*record.parent], Attributes::Read);
            }
        } else if (reach == reach_ancestors) {
            std::size_t const at = key.size();
            std::memcpy(key.resize(at + sizeof chain) + at, &chain, sizeof chain);
        }
        return true;
    }

    // The number of the chain of facts of the ancestors of `record`, from its parent to the
    // root (`append_facts` of each, in turn), into `chain`: elements of one number have
    // ancestors alike in all that a match reaching no further than them reads. False past
    // the limits.
    // OPTIMIZATION: the chain below a parent (its facts, then the chain below its own
    // parent) is numbered once for all its children and kept in a slot by its id while the
    // walk goes through them: the facts of the ancestors stand while the sheet is applied
    // (as for `note_parent_keys_held`), and the ancestors of a subtree walked have ids apart.
    // Walked up with a list of its own, not by a call a level.
    // NOTE: out of line: a chain is numbered once for the children of a parent, and inlined,
    // it took room in the road of every element.
    [[gnu::noinline]] bool ancestor_chain(Document const& document, ElementRecord const& record, std::uint32_t& chain)
    {
        std::uint32_t below = 0;
        m_chain_walk.clear();
        for (std::optional<ElementId> up = record.parent; up;) {
            ChainSlot const& slot = m_chain_slots[*up % m_chain_slots.size()];
            if (slot.known && slot.parent == *up) {
                below = slot.chain;
                break;
            }
            if (m_chain_walk.size() >= chain_walk_limit) {
                return false;
            }
            m_chain_walk.push_back(*up);
            up = document.elements[*up].parent;
        }
        for (std::size_t i = m_chain_walk.size(); i-- > 0;) {
            ElementId const parent = m_chain_walk[i];
            KeyBytes& bytes = m_chain_bytes;
            bytes.resize(0);
            append_facts(bytes, document.elements[parent], Attributes::Read);
            std::size_t const at = bytes.size();
            std::memcpy(bytes.resize(at + sizeof below) + at, &below, sizeof below);
            auto found = m_chains.find(bytes.view());
            if (found == m_chains.end()) {
                if (m_chains.size() >= chain_limit) {
                    return false;
                }
                // Numbered from 1: 0 is the chain of an element without a parent.
                found = m_chains.emplace(m_kept.copy(bytes.view()), static_cast<std::uint32_t>(m_chains.size() + 1))
                            .first;
            }
            below = found->second;
            m_chain_slots[parent % m_chain_slots.size()] = { parent, below, true };
        }
        chain = below;
        return true;
    }

    // Whether `offered`, from the last `candidates` call, is the list of the index that
    // applied alone, as it is stored (which stays while the offering lives).
    bool is_stored_list(std::span<std::uint32_t const> offered) const
    {
        // None is empty; an empty one is no call's (the budget was spent before it).
        return !offered.empty() && m_applying.size() == 1 && offered.data() == m_lists[m_applying[0]].all.data();
    }

    // Whether `offered`, from the last `candidates` call, is a list joined from the
    // candidates of a keyed list alone and the rules of other lists (`joined_to_keyed_part`).
    bool is_joined_list(std::span<std::uint32_t const> offered) const
    {
        return m_last_made != nullptr && !m_last_made->part.empty() && m_last_made->entries.data() == offered.data()
            && m_last_made->entries.size() == offered.size();
    }

    // `match_shared_offers` of the joined list `offered` (`is_joined_list`) to the element
    // `id`, `record`, with `recorded` entries before: the offers of its part alone kept for
    // the elements alike in what the part reads, and the rules put into it matched, in the
    // order of the list. False where that does not apply (the element's list or the budget
    // within reach, a rule of the part or one put in that is not plain), with nothing
    // written or counted.
    bool match_by_part(Document& document, MatchContext const& match_context, ElementId id, ElementRecord const& record,
        std::span<Selector* const> rules, std::span<std::uint32_t const> offered, std::size_t recorded,
        PendingList& pending, std::vector<style::Style const*>& applied, AppliedReach& applied_reach);

    // The offers kept under the last key made, or null.
    ElementOffers* remembered_offers()
    {
        if (m_key_in_slot) {
            for (OffersSlot const& slot : m_offers_slots[offers_set(m_slot_key)]) {
                if (slot.offers != nullptr && slot.key == m_slot_key) {
                    return slot.offers;
                }
            }
            return nullptr;
        }
        std::string_view const key = m_element_key.view();
        // OPTIMIZATION: the offers of the last keys with facts kept or found for candidates
        // and a kind alike are compared in their set first: alike elements one after the
        // other (the items of lists, the links of paragraphs) take them without the key's
        // hash and look-up.
        if (m_key_has_facts) {
            for (FactsSlot const& slot : m_facts_slots[facts_set(m_facts_hash)]) {
                if (slot.offers != nullptr && slot.hash == m_facts_hash && slot.key == key) {
                    return slot.offers;
                }
            }
        }
        auto found = m_element_offers.find(key);
        if (found == m_element_offers.end()) {
            return nullptr;
        }
        if (m_key_has_facts) {
            keep_in_facts_set(found->first, found->second);
        }
        return found->second;
    }

    // Keeps copies of `pending` and `applied` with the rest of what the offering found
    // under the last key made, within the limits.
    void remember_offers(std::span<PendingOffer const> pending, std::span<style::Style const* const> applied,
        AppliedReach const& reach, std::size_t next, bool plain, std::uint64_t steps)
    {
        if (m_element_offers.size() + m_slot_offers.size() >= remembered_limit
            || pending.size() + applied.size() > remembered_entry_limit - m_remembered_entries) {
            return;
        }
        m_remembered_entries += pending.size() + applied.size();
        // Made where they stay, not moved there: a move of their lists showed in the cost.
        ElementOffers* offers = nullptr;
        if (m_key_in_slot) {
            offers = &m_slot_offers.emplace_back();
            // The newest first: the oldest of the set is let go.
            auto& set = m_offers_slots[offers_set(m_slot_key)];
            std::copy_backward(set.begin(), set.end() - 1, set.end());
            set[0] = { m_slot_key, offers };
        } else {
            auto const [at, made] = m_element_offers.try_emplace(m_kept.copy(m_element_key.view()), nullptr);
            if (!made) {
                return;
            }
            offers = &m_keyed_offers.emplace_back();
            at->second = offers;
            if (m_key_has_facts) {
                keep_in_facts_set(at->first, offers);
            }
        }
        offers->pending = m_kept.copy(pending);
        offers->applied = m_kept.copy(applied);
        offers->reach = reach;
        offers->next = next;
        offers->plain = plain;
        offers->steps = steps;
    }

    // `apply_subtree` offers rules to the kinds below `kind_script` alone: the HTML kinds,
    // whose refused runs count their steps (`count_refused_run`).
    static_assert(kind_script == last_html_kind + 1);

    // After the candidate `offered[at]` gave `found` on the element of the last
    // `candidates` call, with `held` entries recorded and planned: how many of the
    // candidates right after it are rules alike to it whose offers would record nothing,
    // or an entry that is not applied, as it did, and refused runs between them; their
    // steps are counted here, and the entry each rule records, `make` of its rule, is
    // pushed onto `target`. Stops where an offer could do anything else (the budget within
    // reach, or a rule of another group).
    // OPTIMIZATION: a rule repeated through a sheet (a state rule that does not hold, as
    // `a:hover`) costs a few loads an element instead of a match, also where the sheet puts
    // rules the index refuses between its copies.
    template<typename Target, typename Make>
    std::size_t take_alike(MatchContext const& match_context, std::span<Selector* const> rules,
        std::span<std::uint32_t const> offered, std::size_t at, Document::OfferMatch const& found, std::size_t held,
        Target& target, Make const& make)
    {
        bool const recorded = found.recorded != 0;
        // OPTIMIZATION: an entry that holds, or needs no state, takes none whatever the
        // outcomes: asked before them, as every rule applied comes here.
        if (recorded && (found.holds || (found.match & match_needs_state) == 0)) {
            return 0;
        }
        Outcomes const* const current = current_outcomes(match_context, offered[at]);
        if (current == nullptr) {
            return 0;
        }
        std::uint32_t const group = m_alike[offered[at]];
        Outcomes const& outcomes = *current;
        // A recorded entry that is not applied whatever the rule's media: a state the
        // element lacks.
        if (recorded && (!outcomes.stateful.known || outcomes.stateful.result != 0)) {
            return 0;
        }
        std::size_t j = at + 1;
        // Room is made once for every candidate left that the list's limit lets in: a run's
        // own length costs a pass to find, and room for each run in turn a copy each.
        // OPTIMIZATION: the pending offers of `offer_rules_shared` have room for an entry per
        // candidate from its start, which no run outgrows (each candidate records one entry
        // at most): their room is not asked for again.
        if constexpr (!std::is_same_v<Target, PendingList>) {
            if (recorded && held < matched_rule_limit) {
                target.reserve(target.size() + std::min(matched_rule_limit - held, offered.size() - j));
            }
        }
        // OPTIMIZATION: one pass finds the run and takes it; an entry costs a few loads and,
        // when recorded, one store. The count and the tables are read into locals, which a
        // push would otherwise make the compiler load again for every entry.
        std::uint64_t const offered_steps = outcomes.offered.steps;
        std::uint64_t const stateful_steps = recorded ? outcomes.stateful.steps : 0;
        std::uint64_t counted = *match_context.steps;
        auto const* const alike = m_alike.data();
        auto const* const media_in_use = m_media_flags.data();
        // The entries the list has room for; none are recorded past it.
        std::size_t room = held < matched_rule_limit ? matched_rule_limit - held : 0;
        if constexpr (std::is_same_v<Target, PendingList>) {
            // OPTIMIZATION: for the pending offers, one loop over every entry, the same
            // counts as the runs below (which keep `offer_rules_from` at the size its
            // inlining was tuned for): the runs of a rule repeated through a sheet between
            // refused ones are short, and each cost its set-up.
            // The candidates by pointer, the end and the rules in locals: inlined into
            // `offer_rules_shared`, the loop loaded the list, its size and the rules from the
            // stack again for every entry.
            PendingOffer* out = target.room_for(offered.size() - j);
            std::uint32_t const* const first = offered.data();
            std::uint32_t const* const last = first + offered.size();
            Selector* const* const rule_at = rules.data();
            std::uint32_t const* at_entry = first + j;
            for (; at_entry != last; ++at_entry) {
                std::uint32_t const entry = *at_entry;
                if ((entry & refused_run) != 0) {
                    // Its steps while the list has room. One that would pass the budget is
                    // left to the caller, whose count of it ends the offering.
                    if (room != 0) {
                        std::uint64_t const run = entry & ~refused_run;
                        if (counted + run > match_step_budget) {
                            break;
                        }
                        counted += run;
                    }
                    continue;
                }
                if (alike[entry] != group) {
                    break;
                }
                // An alike rule where the list is full: refused at once, no steps.
                if (room == 0) {
                    continue;
                }
                std::uint64_t const cost = offered_steps + (media_in_use[entry] ? stateful_steps : 0);
                if (counted + cost > match_step_budget) {
                    break;
                }
                counted += cost;
                if (recorded) {
                    *out++ = make(*rule_at[entry]);
                    --room;
                }
            }
            target.set_end(out);
            *match_context.steps = counted;
            return static_cast<std::size_t>(at_entry - first) - at - 1;
        }
        while (j < offered.size()) {
            // Alike rules one after the other, as far as the list has room for those that
            // record (and past it none is counted).
            std::size_t const from = j;
            std::size_t const reach = room == 0 ? 0 : recorded ? room : offered.size();
            std::size_t const stop = j + std::min(reach, offered.size() - j);
            for (; j < stop; ++j) {
                std::uint32_t const entry = offered[j];
                if ((entry & refused_run) != 0 || alike[entry] != group) {
                    break;
                }
                std::uint64_t const cost = offered_steps + (media_in_use[entry] ? stateful_steps : 0);
                if (counted + cost > match_step_budget) {
                    *match_context.steps = counted;
                    return j - at - 1;
                }
                counted += cost;
                if (recorded) {
                    target.push_back(make(*rules[entry]));
                }
            }
            if (recorded) {
                room -= j - from;
            }
            if (j == offered.size()) {
                break;
            }
            std::uint32_t const entry = offered[j];
            if ((entry & refused_run) != 0) {
                // Its steps while the list has room. One that would pass the budget is left
                // to the caller, whose count of it ends the offering.
                if (room != 0) {
                    std::uint64_t const run = entry & ~refused_run;
                    if (counted + run > match_step_budget) {
                        break;
                    }
                    counted += run;
                }
            } else if (alike[entry] != group) {
                break;
            }
            // Else an alike rule where the list is full: refused at once, no steps.
            ++j;
        }
        *match_context.steps = counted;
        return j - at - 1;
    }

    // After the candidate `offered[at]` gave `found`, recorded and applied, on the element
    // of the last `candidates` call while a shared declared style is looked for, with
    // `held` entries recorded and planned: how many of the candidates right after it are
    // rules alike to it that `offer_rules_shared` would match as it, record, and apply
    // without ending its run (each recorded into `pending`, its declarations, when it
    // holds, onto `applied` and into `reach`, its steps counted). Stops before anything else: a rule of
    // another group or a refused run, one touching counters, the budget or the list's
    // limit within reach.
    // OPTIMIZATION: the rules of one selector written again and again through a sheet
    // (`li { ... }`) cost a few loads each instead of a match.
    template<typename Pending>
    std::size_t take_applied_alike(MatchContext const& match_context, std::span<Selector* const> rules,
        std::span<std::uint32_t const> offered, std::size_t at, Document::OfferMatch const& found, std::size_t held,
        Pending& pending, std::vector<style::Style const*>& applied, AppliedReach& reach)
    {
        Outcomes const* const current = current_outcomes(match_context, offered[at]);
        if (current == nullptr) {
            return 0;
        }
        std::uint32_t const group = m_alike[offered[at]];
        Outcomes const& outcomes = *current;
        bool const needs_state = (found.match & match_needs_state) != 0;
        // The first held, so its state step held (or was not needed): each rule alike
        // whose media are in use holds as it did.
        if (needs_state && !outcomes.stateful.known) {
            return 0;
        }
        std::size_t const from = at + 1;
        // The entries stop at the list's limit.
        std::size_t const room = held < matched_rule_limit ? matched_rule_limit - held : 0;
        AppliedAlikeRun const run { offered.data(), from + std::min(room, offered.size() - from), m_alike.data(),
            m_media_flags.data(), rules.data(), outcomes.offered.steps, needs_state ? outcomes.stateful.steps : 0,
            group, found.match };
        PendingOffer* out = pending.room_for(run.stop - from);
        std::size_t const taken = take_applied_run(run, from, *match_context.steps, out, applied, reach);
        pending.set_end(out);
        return taken;
    }

private:
    static constexpr std::uint32_t no_key = UINT32_MAX;

    // What `take_applied_run` reads of the offering and of the first rule's offer.
    struct AppliedAlikeRun {
        std::uint32_t const* offered;
        // Where the candidates stop (the list's limit or their end).
        std::size_t stop;
        std::uint32_t const* alike;
        std::uint8_t const* media_flags;
        Selector* const* rules;
        std::uint64_t offered_steps;
        std::uint64_t stateful_steps;
        std::uint32_t group;
        std::uint32_t match;
    };

    // The loop of `take_applied_alike` from the candidate `from` on: each rule taken is
    // written at `out` (which moves past it), its declarations, when its media are in use,
    // pushed onto `applied` and added into `reach`, and its steps added to `steps`. Returns
    // how many were taken.
    // OPTIMIZATION: out of line, with its values in registers: inlined into
    // `offer_rules_shared`, whose frame is large, the loop loaded most of them from the
    // stack again for every rule.
    [[gnu::noinline]] static std::size_t take_applied_run(AppliedAlikeRun const& run, std::size_t from,
        std::uint64_t& steps, PendingOffer*& out, std::vector<style::Style const*>& applied, AppliedReach& reach)
    {
        // The run's values and the count are read into locals: the stores through `out` and
        // the pushes may alias them for the compiler, which then loaded them again for every
        // rule.
        std::uint32_t const* const offered = run.offered;
        std::size_t const stop = run.stop;
        std::uint32_t const* const alike = run.alike;
        std::uint8_t const* const media_flags = run.media_flags;
        Selector* const* const rules = run.rules;
        std::uint64_t const offered_steps = run.offered_steps;
        std::uint64_t const stateful_steps = run.stateful_steps;
        std::uint32_t const group = run.group;
        std::uint32_t const match = run.match;
        std::uint64_t counted = steps;
        AppliedReach summed = reach;
        PendingOffer* written = out;
        std::size_t j = from;
        for (; j < stop; ++j) {
            std::uint32_t const entry = offered[j];
            if ((entry & refused_run) != 0 || alike[entry] != group) {
                break;
            }
            // OPTIMIZATION: whether the rule touches counters from the table beside the
            // groups, not through its records: a load of them an entry showed in the cost.
            std::uint8_t const flags = media_flags[entry];
            if ((flags & rule_touches_counters) != 0) {
                break;
            }
            bool const in_use = flags != 0;
            std::uint64_t const cost = offered_steps + (in_use ? stateful_steps : 0);
            if (counted + cost > match_step_budget) {
                break;
            }
            counted += cost;
            Selector const& rule = *rules[entry];
            *written++ = { &rule,
                Document::OfferMatch { .holds = static_cast<std::uint8_t>(in_use), .recorded = 1, .match = match } };
            if (in_use) {
                applied.push_back(&rule.style->style);
                summed.add(*rule.style);
            }
        }
        out = written;
        steps = counted;
        reach = summed;
        return j - from;
    }

    // What the match of a rule reads beside the rules: nothing (the list it is offered
    // through tells its outcome), its element's states alone, its element alone, the
    // element and its parent, the element and its ancestors, or more.
    static constexpr std::uint8_t reach_none = 0;
    static constexpr std::uint8_t reach_states = 1;
    static constexpr std::uint8_t reach_own = 2;
    static constexpr std::uint8_t reach_parent = 3;
    static constexpr std::uint8_t reach_ancestors = 4;
    static constexpr std::uint8_t reach_more = 5;
    static constexpr std::uint8_t reach_unknown = 6;
    // Beside the reach: the match reads attributes of its own element, besides the key it
    // is offered through (which the element holds, as the index offers it there alone).
    // OPTIMIZATION: the attributes of elements whose candidates read none but through keys
    // are left out of their keys: paragraphs of one made list are alike whatever the value
    // of an attribute no rule names.
    static constexpr std::uint8_t reach_attributes = 8;
    static std::uint8_t joined_reach(std::uint8_t a, std::uint8_t b)
    {
        std::uint8_t const level = std::max<std::uint8_t>(a & ~reach_attributes, b & ~reach_attributes);
        return static_cast<std::uint8_t>(level | ((a | b) & reach_attributes));
    }

    // Whether the pseudo-class `simple` reads its element's attributes: the controls' states
    // are matched by attribute, not by the live state of the control.
    static bool reads_attributes(css::SimpleSelector const& simple)
    {
        switch (simple.name) {
        case builtin_id("checked"):
        case builtin_id("disabled"):
        case builtin_id("enabled"):
            return true;
        default:
            return false;
        }
    }

    // Whether a match of `rule` reads attributes of its own element, but for the condition
    // that is its key when `attribute_keyed` (`note_attribute_key`): attribute conditions,
    // and the pseudo-classes of controls that read attributes.
    static bool reads_own_attributes(Selector const& rule, bool attribute_keyed)
    {
        bool key_passed = !attribute_keyed;
        for (css::SimpleSelector const& simple : rule.compound.conditions) {
            if (simple.kind == css::SimpleSelectorKind::Attribute) {
                if (!key_passed && !simple.case_insensitive
                    && (simple.op == css::AttributeOperator::Exists || simple.op == css::AttributeOperator::Equals)) {
                    key_passed = true;
                    continue;
                }
                return true;
            }
            if (simple.kind == css::SimpleSelectorKind::PseudoClass && reads_attributes(simple)) {
                return true;
            }
        }
        return false;
    }

    // Whether every condition of `compound` reads no more than its element's kind, names,
    // classes, states and attributes: the structural pseudo-classes, those with arguments
    // and :lang read further, and a pseudo-element makes a generated child.
    static bool reads_own_facts(css::CompoundSelector const& compound)
    {
        for (css::SimpleSelector const& simple : compound.conditions) {
            switch (simple.kind) {
            case css::SimpleSelectorKind::Class:
            case css::SimpleSelectorKind::Id:
            case css::SimpleSelectorKind::Attribute:
                break;
            case css::SimpleSelectorKind::PseudoClass:
                switch (simple.name) {
                case builtin_id("empty"):
                case builtin_id("only-child"):
                case builtin_id("only-of-type"):
                case builtin_id("first-child"):
                case builtin_id("first-of-type"):
                case builtin_id("last-child"):
                case builtin_id("last-of-type"):
                case builtin_id("nth-child"):
                case builtin_id("nth-of-type"):
                case builtin_id("nth-last-child"):
                case builtin_id("nth-last-of-type"):
                case builtin_id("is"):
                case builtin_id("where"):
                case builtin_id("not"):
                case builtin_id("lang"):
                    return false;
                default:
                    if (!simple.arguments().empty()) {
                        return false;
                    }
                    break;
                }
                break;
            default:
                return false;
            }
        }
        return true;
    }

    // Whether every condition of `compound`, which reads its own element's facts, is a state
    // (a pseudo-class that reads the element's states, not its attributes).
    static bool reads_states_alone(css::CompoundSelector const& compound)
    {
        for (css::SimpleSelector const& simple : compound.conditions) {
            if (simple.kind != css::SimpleSelectorKind::PseudoClass || reads_attributes(simple)) {
                return false;
            }
        }
        return true;
    }

    static std::uint8_t reach_of(Selector const& rule)
    {
        // A lone compound without conditions: an element name, offered only to elements of
        // that name (or the universal one, offered to all), which it matches in one step.
        if (!rule.left && rule.compound.conditions.empty()) {
            return reach_none;
        }
        if (!reads_own_facts(rule.compound)) {
            return reach_more;
        }
        if (!rule.left) {
            return reads_states_alone(rule.compound) ? reach_states : reach_own;
        }
        // Compounds that read their own elements' facts, joined by child and descendant
        // combinators: each is matched against an ancestor, whose facts it reads alone.
        for (Selector const* node = &rule; node->left; node = node->left) {
            if ((node->combinator != css::Combinator::Child && node->combinator != css::Combinator::Descendant)
                || !reads_own_facts(node->left->compound)) {
                return reach_more;
            }
        }
        return rule.left->left || rule.combinator != css::Combinator::Child ? reach_ancestors : reach_parent;
    }

    // Whether `append_facts` writes the attributes.
    enum class Attributes { Read, Passed };

    // The facts of `record` that a match of a rule reaching no further than it reads (with
    // its attributes, or without where `Attributes::Passed`).
    // OPTIMIZATION: inlined, the call and the caller's spills around it go from every
    // element's key.
    [[gnu::always_inline]] static void append_facts(KeyBytes& key, ElementRecord const& record, Attributes attributes)
    {
        ElementFields const& fields = record.element_fields();
        // OPTIMIZATION: the inline vectors read once each: every read of one's size or data
        // tests where it holds its entries.
        std::span<std::uint32_t const> const classes(fields.class_ids.data(), fields.class_ids.size());
        std::span<std::uint32_t const> const states(fields.pseudo_classes.data(), fields.pseudo_classes.size());
        // OPTIMIZATION: sized first and written through a pointer, the same bytes as
        // appended one by one: an append a field showed in the cost of the key.
        bool const with_attributes = attributes == Attributes::Read;
        std::size_t size = sizeof(record.kind) + sizeof(record.tag) + sizeof(fields.id)
            + (with_attributes ? 3 : 2) * sizeof(std::uint32_t)
            + (classes.size() + states.size()) * sizeof(std::uint32_t);
        if (with_attributes) {
            for (auto const& [name, value] : fields.attributes) {
                size += 2 * sizeof(std::uint32_t) + name.size() + value.size();
            }
        }
        std::size_t const at = key.size();
        char* out = key.resize(at + size) + at;
        auto const put = [&](void const* data, std::size_t bytes) {
            if (bytes != 0) {
                std::memcpy(out, data, bytes);
                out += bytes;
            }
        };
        auto const put_count = [&](std::size_t count) {
            auto const value = static_cast<std::uint32_t>(count);
            put(&value, sizeof value);
        };
        put(&record.kind, sizeof(record.kind));
        put(&record.tag, sizeof(record.tag));
        put(&fields.id, sizeof(fields.id));
        put_count(classes.size());
        put(classes.data(), classes.size_bytes());
        put_count(states.size());
        put(states.data(), states.size_bytes());
        // The key's head tells whether they follow.
        if (!with_attributes) {
            return;
        }
        put_count(fields.attributes.size());
        for (auto const& [name, value] : fields.attributes) {
            put_count(name.size());
            put(name.data(), name.size());
            put_count(value.size());
            put(value.data(), value.size());
        }
    }

    // A match's result and the steps it counted, kept when it ran inside the budget: from
    // any count where the same steps stay inside it, the match counts them again and gives
    // the same result.
    struct Outcome {
        std::uint8_t known { 0 };
        std::uint32_t result { 0 };
        std::uint64_t steps { 0 };

        template<typename Match> std::uint32_t take(std::uint64_t& counted, Match const& run)
        {
            if (known && counted + steps <= match_step_budget) {
                counted += steps;
                return result;
            }
            std::uint64_t const before = counted;
            result = run();
            steps = counted - before;
            known = counted <= match_step_budget ? 1 : 0;
            return result;
        }
    };
    // The outcomes of one group of alike rules on the element of `stamp`.
    struct Outcomes {
        std::uint64_t stamp { 0 };
        Outcome offered;
        Outcome stateful;
    };
    // The outcomes of the group of the offered rule `entry` on this element, when its offer
    // is known there; none when it has no group or the budget is counted elsewhere.
    Outcomes const* current_outcomes(MatchContext const& match_context, std::uint32_t entry) const
    {
        if (m_alike.empty() || !match_context.steps || m_alike[entry] == no_key) {
            return nullptr;
        }
        Outcomes const& outcomes = m_outcomes[m_alike[entry]];
        return outcomes.stamp == m_stamp && outcomes.offered.known ? &outcomes : nullptr;
    }

    std::uint32_t new_key()
    {
        auto const key = static_cast<std::uint32_t>(m_key_stamps.size());
        m_key_stamps.push_back(0);
        return key;
    }

    // A rule matched inline (one compound, or two joined by a child or descendant
    // combinator) fails at its last compound, after one step, when a case-sensitive
    // presence or equality condition of that compound fails: such a condition is the
    // rule's key.
    void note_attribute_key(
        std::uint32_t index, Selector const& rule, Document const& document, string_id::StringIdTable& names)
    {
        bool const two_compounds = rule.left && !rule.left->left
            && (rule.combinator == css::Combinator::Child || rule.combinator == css::Combinator::Descendant);
        if (rule.left && !two_compounds) {
            return;
        }
        for (css::SimpleSelector const& simple : rule.compound.conditions) {
            if (simple.kind != css::SimpleSelectorKind::Attribute || simple.case_insensitive
                || (simple.op != css::AttributeOperator::Exists && simple.op != css::AttributeOperator::Equals)) {
                continue;
            }
            std::string const& name = document.attribute_name(names, simple.name);
            m_name_bits |= name_bit(name);
            NameKeys& keys = m_by_name[name];
            std::uint32_t* key = &keys.presence;
            if (simple.op == css::AttributeOperator::Equals) {
                key = &keys.values.try_emplace(std::string(simple.value()), no_key).first->second;
            }
            if (*key == no_key) {
                *key = new_key();
            }
            m_rule_key[index] = *key << 1;
            return;
        }
    }

    // A rule of two compounds joined by a child combinator, whose last compound holds no
    // condition but pseudo-classes beyond the class it is listed by, matches that compound
    // on every element it is offered to (one step) and then fails at the parent, after a
    // second step, when the parent lacks a class, the id or the element name of the first
    // compound: the first of them is the rule's key. `skip` is the number of leading
    // conditions the listing checked.
    void note_parent_key(std::uint32_t index, Selector const& rule, std::size_t skip)
    {
        Selector const* const left = rule.left;
        if (!left || left->left || rule.combinator != css::Combinator::Child) {
            return;
        }
        auto const& conditions = rule.compound.conditions;
        for (std::size_t i = skip; i < conditions.size(); ++i) {
            if (conditions[i].kind != css::SimpleSelectorKind::PseudoClass) {
                return;
            }
        }
        std::uint64_t parent_key = 0;
        for (css::SimpleSelector const& simple : left->compound.conditions) {
            if (simple.kind == css::SimpleSelectorKind::Class) {
                parent_key = class_key(simple.name);
                break;
            }
            if (simple.kind == css::SimpleSelectorKind::Id && parent_key == 0) {
                parent_key = id_key(simple.name);
            }
        }
        if (parent_key == 0 && left->compound.tag != css::universal_id && left->compound.tag != css::no_name_id) {
            parent_key = tag_key(left->compound.tag);
        }
        if (parent_key == 0) {
            return;
        }
        auto [found, added] = m_parent_keys.try_emplace(parent_key, no_key);
        if (added) {
            found->second = new_key();
            m_parent_key_kinds |= std::uint8_t(1) << (parent_key >> 32);
        }
        m_rule_key[index] = (found->second << 1) | 1;
    }

    // What a match of `rule`, keyed by its parent's compound whole (`parent_key_is_whole`)
    // and offered through its key, reads of its element: nothing beyond its listing (its
    // element name or first class, which every element it is offered to has) where its
    // compound holds no more, else its states alone, or its own facts.
    // OPTIMIZATION: the items of lists under a parent's class (`.c > li`) are alike whatever
    // their own classes where no rule reads them, which the joined lists of elements of
    // classes of their own take (`match_by_part`).
    static std::uint8_t reach_past_listing(Selector const& rule)
    {
        auto const& conditions = rule.compound.conditions;
        bool const by_class = !conditions.empty() && conditions[0].kind == css::SimpleSelectorKind::Class;
        // The conditions past the listing are pseudo-classes (`note_parent_key`).
        std::size_t const skip = by_class ? 1 : 0;
        if (conditions.size() == skip) {
            return reach_none;
        }
        if (!reads_own_facts(rule.compound)) {
            return reach_more;
        }
        for (std::size_t i = skip; i < conditions.size(); ++i) {
            if (reads_attributes(conditions[i])) {
                return reach_own;
            }
        }
        return reach_states;
    }

    // Whether the parent key of `rule` (`note_parent_key`) is the compound of its parent
    // whole: a name alone, or one class or id (the key, as it is the only condition).
    static bool parent_key_is_whole(Selector const& rule)
    {
        css::CompoundSelector const& left = rule.left->compound;
        bool const named = left.tag != css::universal_id && left.tag != css::no_name_id;
        return named ? left.conditions.empty() : left.conditions.size() == 1;
    }

    // Fills `m_parent_key_table` from `m_parent_keys`, at most half full.
    void note_parent_key_table()
    {
        if (m_parent_keys.empty()) {
            return;
        }
        m_parent_key_shift = 63;
        while ((std::size_t(1) << (64 - m_parent_key_shift)) < 2 * m_parent_keys.size()) {
            --m_parent_key_shift;
        }
        m_parent_key_table.assign(std::size_t(1) << (64 - m_parent_key_shift), ParentKeySlot {});
        std::size_t const mask = m_parent_key_table.size() - 1;
        for (auto const& [key, number] : m_parent_keys) {
            std::size_t at = parent_key_slot(key);
            while (m_parent_key_table[at].key != 0) {
                at = (at + 1) & mask;
            }
            m_parent_key_table[at] = { key, number };
        }
    }

    std::size_t parent_key_slot(std::uint64_t key) const
    {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> m_parent_key_shift);
    }

    // The number of the parent key `key`, or `no_key`.
    std::uint32_t find_parent_key(std::uint64_t key) const
    {
        std::size_t const mask = m_parent_key_table.size() - 1;
        for (std::size_t at = parent_key_slot(key);; at = (at + 1) & mask) {
            ParentKeySlot const& slot = m_parent_key_table[at];
            if (slot.key == key) {
                return slot.number;
            }
            if (slot.key == 0) {
                return no_key;
            }
        }
    }

    // Whether a parent key of the kind of `key` (`class_key`, `id_key`, `tag_key`) is held.
    bool holds_parent_keys_of(std::uint64_t key) const { return (m_parent_key_kinds >> (key >> 32) & 1) != 0; }

    static std::uint64_t class_key(std::uint32_t name) { return (std::uint64_t(1) << 32) | name; }
    static std::uint64_t id_key(std::uint32_t name) { return (std::uint64_t(2) << 32) | name; }
    static std::uint64_t tag_key(std::uint32_t name) { return (std::uint64_t(3) << 32) | name; }

    // Stamps `key` as held and keeps it in `m_held` when a list applying (stamped by
    // `keyed_list`) has rules of it.
    // OPTIMIZATION: a key held that no list applying has leaves the list as it is: kept
    // in the cache key, it would make alike elements (the paragraphs of divs with classes
    // of their own) miss each other's list, and their memo. Left out as it is held, not
    // erased after, which showed in the cost of the look-up.
    void hold(std::uint32_t key)
    {
        if (m_key_stamps[key] == m_stamp) {
            return;
        }
        m_key_stamps[key] = m_stamp;
        for (std::uint32_t number : m_key_lists[key]) {
            if (m_list_stamps[number] == m_stamp) {
                m_held.push_back(key);
                return;
            }
        }
    }

    // Stamps the attribute keys `record` holds (none for a record that is not HTML, whose
    // attribute conditions all fail).
    void note_attribute_keys_held(ElementRecord const& record)
    {
        if (m_by_name.empty() || !is_html_kind(record.kind)) {
            return;
        }
        for (auto const& [name, stored] : record.element_fields().attributes) {
            if ((m_name_bits & name_bit(name)) == 0) {
                continue;
            }
            // absl's own view: its string maps look up by it without a copy.
            auto keys = m_by_name.find(absl::string_view(name.data(), name.size()));
            if (keys == m_by_name.end()) {
                continue;
            }
            if (keys->second.presence != no_key) {
                hold(keys->second.presence);
            }
            std::string_view value = stored;
            value = value.substr(0, value.find('\0'));
            if (auto found = keys->second.values.find(absl::string_view(value.data(), value.size()));
                found != keys->second.values.end()) {
                hold(found->second);
            }
        }
    }

    // Stamps the parent keys the parent of `record` holds; false when parent keys refuse
    // nothing here: with no parent, or one that is not HTML, the match fails after its
    // first step alone.
    bool note_parent_keys_held(Document const& document, ElementRecord const& record)
    {
        if (m_parent_keys.empty() || !record.parent) {
            return false;
        }
        ElementId const parent_id = *record.parent;
        ElementRecord const& parent = document.elements[parent_id];
        // OPTIMIZATION: the keys a parent of several children holds are found once for
        // them all, kept in a slot by its id while the walk goes through them and their
        // subtrees. Its kind, name, id and classes stand while the sheet is applied
        // (offering rules changes declared styles and makes generated children, and ids
        // stay). A lone child skips the slot.
        ParentKeys* const slot
            = parent.children.size() >= 2 ? &m_parent_slots[parent_id % m_parent_slots.size()] : nullptr;
        if (slot && slot->count != ParentKeys::unknown && slot->parent == parent_id) {
            if (slot->is_html == 0) {
                return false;
            }
            for (std::uint8_t i = 0; i < slot->count; ++i) {
                hold(slot->keys[i]);
            }
            return true;
        }
        bool const is_html = parent.kind <= last_html_kind;
        // The parent's keys, each once, whichever lists apply here: the slot serves the
        // siblings, whose lists may be others. More than the slot holds leaves it unknown.
        decltype(ParentKeys::keys) found_keys;
        std::size_t count = 0;
        if (is_html) {
            // OPTIMIZATION: inlined (the attribute, as a lambda takes no `[[gnu::...]]` one):
            // left to the inliner, it was a call a key, and once with the growth of `m_held`
            // inlined into it, whose saved registers each call paid for.
            auto stamp = [&](std::uint64_t key) __attribute__((always_inline))
            {
                if (std::uint32_t const found = find_parent_key(key);
                    found != no_key && m_key_stamps[found] != m_stamp) {
                    if (count < found_keys.size()) {
                        found_keys[count] = found;
                    }
                    ++count;
                    hold(found);
                }
            };
            // OPTIMIZATION: the kinds of keys no rule has are not looked for: a sheet's
            // parent keys are mostly of one kind (the classes of `.c > li`), and the
            // look-ups of the others, which find nothing, showed in the cost of every first
            // child.
            if (holds_parent_keys_of(tag_key(0))) {
                stamp(tag_key(parent.tag));
            }
            if (holds_parent_keys_of(id_key(0))) {
                stamp(id_key(parent.element_fields().id));
            }
            if (holds_parent_keys_of(class_key(0))) {
                for (std::uint32_t class_id : parent.element_fields().class_ids) {
                    stamp(class_key(class_id));
                }
            }
        }
        if (slot) {
            slot->parent = parent_id;
            slot->is_html = is_html ? 1 : 0;
            slot->count = count <= slot->keys.size() ? static_cast<std::uint8_t>(count) : ParentKeys::unknown;
            if (count <= slot->keys.size()) {
                std::copy_n(found_keys.begin(), count, slot->keys.begin());
            }
        }
        return is_html;
    }

    // Groups the rules whose chains are alike, where a group has two or more.
    void note_alike(std::span<Selector* const> rules)
    {
        absl::flat_hash_map<std::string, std::uint32_t> groups;
        std::vector<std::uint32_t> members;
        m_alike.assign(rules.size(), no_key);
        std::string bytes;
        for (std::uint32_t i = 0; i < rules.size(); ++i) {
            bytes.clear();
            if (!append_match_bytes(bytes, *rules[i])) {
                continue;
            }
            auto [found, added] = groups.try_emplace(bytes, static_cast<std::uint32_t>(members.size()));
            if (added) {
                members.push_back(0);
            }
            ++members[found->second];
            m_alike[i] = found->second;
        }
        // Numbered again over the groups of two or more.
        std::vector<std::uint32_t> number(members.size(), no_key);
        std::uint32_t shared = 0;
        for (std::size_t group = 0; group < members.size(); ++group) {
            if (members[group] >= 2) {
                number[group] = shared++;
            }
        }
        if (shared == 0) {
            m_alike.clear();
            return;
        }
        for (std::uint32_t& group : m_alike) {
            if (group != no_key) {
                group = number[group];
            }
        }
        m_outcomes.assign(shared, Outcomes {});
        // Media lists change between passes only (`update_media_lists`).
        m_media_flags.resize(rules.size());
        for (std::size_t i = 0; i < rules.size(); ++i) {
            if (!media_in_use(*rules[i])) {
                m_media_flags[i] = 0;
                continue;
            }
            // A sheet's selector has its rule's style.
            BASE_CHECK(rules[i]->style != nullptr);
            m_media_flags[i] = static_cast<std::uint8_t>(
                rule_media_in_use | (rules[i]->style->touches_counters() ? rule_touches_counters : 0));
        }
    }

    bool m_indexed { false };
    // Whether kept offers may be those of candidates that read the element's facts
    // (`KeptOffers::ReadingFacts`).
    bool m_keys_with_facts { false };
    std::optional<MatchContext> m_match_context;
    // A result of the declared-style memo found last by a slot (`find_memo_result`).
    struct MemoSlot {
        DeclaredStyleMemo const* memo { nullptr };
        std::uint64_t hash { 0 };
        DeclaredStyleMemo::Result const* result { nullptr };
    };
    static constexpr unsigned memo_slot_shift = 58;
    std::array<MemoSlot, std::size_t(1) << (64 - memo_slot_shift)> m_memo_slots {};
    PendingList m_pending;
    bool m_pending_lent { false };
    // The rules of one listing (every element, an element name, a first class),
    // ascending; those without a key; and per place in `all`, the weight of the keyed
    // rules before it (one a rule refused by an attribute, two by its parent).
    struct RuleList {
        std::vector<std::uint32_t> all;
        std::vector<std::uint32_t> unkeyed;
        std::vector<std::uint32_t> prefix;
        std::uint8_t keyed { 0 };
        std::uint8_t parent_keyed { 0 };
        // What the matches of every rule of the list read, and of those without a key
        // (`reach_none` ...), where elements are remembered; else `reach_none`.
        std::uint8_t reach_all { 0 };
        std::uint8_t reach_unkeyed { 0 };
        // Where the list's weights by position start in `m_weights`, for a keyed list.
        std::uint32_t weights_at { 0 };
    };
    // The keyed lists' weights by position (`note_weights_by_position`), or empty when they
    // would take more than `weight_table_limit` entries (four bytes each): the weights are
    // then found by a search of each list.
    static constexpr std::size_t weight_table_limit = std::size_t(1) << 20;
    std::vector<std::uint32_t> m_weights;
    static constexpr std::uint32_t always_list = 0;
    std::vector<RuleList> m_lists;
    // Per list, whether it is keyed and parent keyed (`RuleList::keyed`, `parent_keyed`).
    static constexpr std::uint8_t list_keyed = 1;
    static constexpr std::uint8_t list_parent_keyed = 2;
    std::vector<std::uint8_t> m_list_flags;
    // List numbers by element name and by first class.
    absl::flat_hash_map<std::uint32_t, std::uint32_t> m_by_tag;
    // OPTIMIZATION: element names are mostly built-in ids, small: while every name listed
    // is below `tag_table_limit`, the lists by name are read from a table by id (the list
    // number plus one, 0 for none), in place of a hash look-up an element.
    static constexpr std::uint32_t tag_table_limit = 4096;
    std::vector<std::uint32_t> m_tag_table;
    bool m_tag_table_in_use { false };
    absl::flat_hash_map<std::uint32_t, std::uint32_t> m_by_class;
    // OPTIMIZATION: the classes of a sheet are interned close together as it is parsed:
    // while those listed span fewer than `class_table_limit` ids, the lists by first class are
    // read from a table by id from the first (the list number plus one, 0 for none), in place
    // of a hash look-up a class of every element.
    static constexpr std::uint32_t class_table_limit = 4096;
    std::vector<std::uint32_t> m_class_table;
    std::uint32_t m_class_table_first { 0 };
    bool m_class_table_in_use { false };
    // The keyed rules of a list by list number and key, ascending, and what their matches
    // read, as `RuleList::reach_all`.
    struct KeyedRules {
        std::vector<std::uint32_t> rules;
        std::uint8_t reach { 0 };
    };
    absl::flat_hash_map<std::uint64_t, KeyedRules> m_keyed_lists;
    // What the matches of the rules of the last list `keyed_candidates` made read at most
    // (exactly, unless attribute keys refused some with parent keys refusing nothing).
    std::uint8_t m_made_reach { 0 };
    // Per call of `candidates`: the lists that apply, the keys held, and per keyed list
    // how far its weights were counted.
    struct Refusing {
        RuleList const* list;
        std::uint32_t number;
        std::uint32_t cursor;
        std::uint32_t counted;
    };
    // Per rule, the number of the list that holds it and its place in that list's `all`.
    struct Place {
        std::uint32_t list;
        std::uint32_t at;
    };
    std::vector<Place> m_place;
    std::vector<std::uint32_t> m_applying;
    std::vector<std::uint32_t> m_held;
    std::vector<Refusing> m_refusing;
    std::vector<std::uint32_t> m_merged;
    // The longest list `merge_in` puts in place entry by entry.
    static constexpr std::size_t short_merge_limit = 8;
    std::vector<std::uint32_t> m_spare;
    std::vector<std::uint32_t> m_out;
    // The keyed candidate lists made so far, by the list numbers that applied, whether
    // parent keys refused (one of the two markers, past every list number) and the keys
    // held, ascending; at most `made_list_limit` of them with `made_entry_limit` entries
    // in all (four bytes each).
    static constexpr std::uint32_t cache_key_no_parent_keys = UINT32_MAX - 1;
    static constexpr std::uint32_t cache_key_parent_keys = UINT32_MAX;
    static constexpr std::size_t made_list_limit = 4096;
    static constexpr std::size_t made_entry_limit = std::size_t(1) << 20;
    std::size_t m_made_entries { 0 };
    // The key of the last `keyed_list` call: the first `m_cache_key_size` words.
    std::vector<std::uint32_t> m_cache_key;
    std::size_t m_cache_key_size { 0 };
    // Its hash, for `make_and_keep`.
    std::size_t m_cache_key_hash { 0 };
    // The key of the keyed part of a list made by `joined_to_keyed_part`, and the lists
    // applying while the part is made.
    std::vector<std::uint32_t> m_part_key;
    std::vector<std::uint32_t> m_spare_applying;
    std::span<std::uint32_t const> cache_key() const { return { m_cache_key.data(), m_cache_key_size }; }
    // A made list, and what the matches of its candidates read (`reach_none` ..., or
    // `reach_unknown` until an element remembered with it asks).
    struct MadeList {
        std::span<std::uint32_t const> entries;
        std::uint8_t reach { reach_unknown };
        // Whether an element was offered the list where its candidates read ancestors.
        std::uint8_t offered { 0 };
        // For a list joined from the candidates of a keyed list alone and the rules of
        // others (`joined_to_keyed_part`): what the part's matches read, the part (a made
        // list, which stays where it is) and the rules put into it, ascending.
        std::uint8_t part_reach { reach_unknown };
        std::span<std::uint32_t const> part {};
        std::span<std::uint32_t const> joined {};
        // Per rule put in, the first item of the part past it.
        std::span<std::uint32_t const> joined_at {};
    };
    // The part and its reach of the list `joined_to_keyed_part` made last, and per rule
    // put in, the first item of the part past it.
    std::span<std::uint32_t const> m_joined_part;
    std::vector<std::uint32_t> m_joined_at;
    std::uint8_t m_joined_part_reach { reach_unknown };
    // Holds the made lists and their keys, and the keys and lists of kept offers; declared
    // before the maps that name them.
    KeptArena m_kept;
    absl::flat_hash_map<std::span<std::uint32_t const>, MadeList, MadeListKeyHash, MadeListKeyEq> m_made_lists;
    // The made list the last `candidates` call returned, or null when it returned another;
    // it stands until the next call.
    MadeList* m_last_made { nullptr };
    // The joined list made last and not kept (`make_and_keep`), its spans in the lists the
    // next `candidates` call makes anew.
    MadeList m_unkept_made;
    // The hashes of the keys of the joined lists made once and not kept, in a table of our
    // own at most half full (0 for a free slot); at most `sighted_limit` slots.
    // OPTIMIZATION: the first few in place: most sheets join few lists, and the allocation
    // showed in the cost of the allocations after it.
    static constexpr std::size_t sighted_limit = std::size_t(1) << 15;
    std::array<std::uint64_t, 16> m_sighted_in_place {};
    std::vector<std::uint64_t> m_sighted_table;
    std::span<std::uint64_t> m_sighted { m_sighted_in_place };
    std::size_t m_sighted_count { 0 };
    // The `candidates` call whose keyed list was made and not kept. Where another returned
    // no made list, it returned every rule of the lists applying (none of them keyed).
    std::uint64_t m_not_kept_stamp { 0 };
    // Per rule, its key number shifted left once with the low bit set for a parent key,
    // or `no_key`.
    std::vector<std::uint32_t> m_rule_key;
    // The attribute keys by attribute name: its presence, and its values by the value as
    // stored.
    struct NameKeys {
        std::uint32_t presence { no_key };
        absl::flat_hash_map<std::string, std::uint32_t> values;
    };
    absl::flat_hash_map<std::string, NameKeys> m_by_name;
    // OPTIMIZATION: a bit for each name `m_by_name` holds (`name_bit`): most attributes of a
    // page (its classes, links) are no key's, and their names are passed over without the
    // hash of the name and a probe of the map.
    std::uint64_t m_name_bits { 0 };
    // The bit of `name` in `m_name_bits`: of its size and first and last bytes.
    static std::uint64_t name_bit(std::string_view name)
    {
        std::size_t const mixed = name.empty()
            ? 0
            : name.size() * 31 + static_cast<unsigned char>(name.front()) * 7 + static_cast<unsigned char>(name.back());
        return std::uint64_t(1) << (mixed & 63);
    }
    // The parent keys by kind and name (`class_key`, `id_key`, `tag_key`).
    absl::flat_hash_map<std::uint64_t, std::uint32_t> m_parent_keys;
    // OPTIMIZATION: the same keys in a table of our own, at most half full, each found where
    // the product of the key and a constant points, or past it (no key is 0, which marks an
    // empty slot): the map's hash and probe, for the keys of the parent of every first
    // child, showed in the cost of the keyed look-up.
    struct ParentKeySlot {
        std::uint64_t key { 0 };
        std::uint32_t number { no_key };
    };
    std::vector<ParentKeySlot> m_parent_key_table;
    // A bit for each kind of key `m_parent_keys` holds, by the kind's number (1 for
    // classes, 2 for ids, 3 for names).
    std::uint8_t m_parent_key_kinds { 0 };
    int m_parent_key_shift { 63 };
    // What `note_parent_keys_held` found of a parent: whether it is HTML and the keys it
    // holds, in the order they are found (`unknown` for none found, or more than fit).
    struct ParentKeys {
        static constexpr std::uint8_t unknown = 0xFF;
        ElementId parent { 0 };
        std::uint8_t count { unknown };
        std::uint8_t is_html { 0 };
        std::array<std::uint32_t, 6> keys {};
    };
    // By parent id, modulo their count: the parents of a subtree walked have ids apart.
    std::array<ParentKeys, 32> m_parent_slots {};
    // The chains of ancestors' facts numbered so far (`ancestor_chain`), by their bytes: a
    // parent's facts and the number of the chain below its own parent. At most
    // `chain_limit` of them; a chain is walked up at most `chain_walk_limit` ancestors
    // to one numbered.
    static constexpr std::size_t chain_limit = 4096;
    static constexpr std::size_t chain_walk_limit = 32;
    absl::flat_hash_map<std::string_view, std::uint32_t, ElementKeyHash> m_chains;
    KeyBytes m_chain_bytes;
    std::vector<ElementId> m_chain_walk;
    // The number of the chain below a parent (that of its children), by the parent's id
    // modulo their count.
    struct ChainSlot {
        ElementId parent { 0 };
        std::uint32_t chain { 0 };
        bool known { false };
    };
    std::array<ChainSlot, 64> m_chain_slots {};
    // Per key, the candidates call at which the element (or its parent) last held it.
    std::vector<std::uint64_t> m_key_stamps;
    // Per key, the numbers of the lists with rules of that key, ascending; per list, the
    // candidates call at which it last applied.
    std::vector<std::vector<std::uint32_t>> m_key_lists;
    std::vector<std::uint64_t> m_list_stamps;
    std::uint64_t m_stamp { 0 };
    // Per rule, its group of alike rules, or `no_key`; empty when no two are alike.
    std::vector<std::uint32_t> m_alike;
    std::vector<Outcomes> m_outcomes;
    // Per rule, while alike rules are grouped: whether its media are in use and, when they
    // are, whether its declarations touch counters (0 for media not in use); read beside
    // the groups instead of through each rule's records.
    static constexpr std::uint8_t rule_media_in_use = 1;
    static constexpr std::uint8_t rule_touches_counters = 2;
    std::vector<std::uint8_t> m_media_flags;
    // Per rule, while indexed: whether it is listed by its first class and names an element,
    // which the quick refusal compares.
    std::vector<std::uint8_t> m_tag_refuses;
    // Per rule, what its match reads (`reach_none` ...); empty when elements are not
    // remembered.
    std::vector<std::uint8_t> m_reach;
    // The offers of elements by their key, at most `remembered_limit` of them with
    // `remembered_entry_limit` entries in all.
    static constexpr std::size_t remembered_limit = 4096;
    static constexpr std::size_t remembered_entry_limit = std::size_t(1) << 20;
    std::size_t m_remembered_entries { 0 };
    KeyBytes m_element_key;
    absl::flat_hash_map<std::string_view, ElementOffers*, ElementKeyHash> m_element_offers;
    // The offers `m_element_offers` names, which stay where they are while the offering
    // lives (a slot names them).
    std::deque<ElementOffers> m_keyed_offers;
    // Whether the last key made (`m_element_key`) holds facts of the element.
    bool m_key_has_facts { false };
    // The last keys with facts kept or found, by the hash of their candidates and kind
    // (`facts_hash_of`), and their offers (null in a slot none took yet).
    struct FactsSlot {
        std::string_view key;
        ElementOffers* offers { nullptr };
        std::uint64_t hash { 0 };
    };
    // Slots in sets of a few, like `m_offers_slots`: the hash mixes a heap address, so
    // with one slot a hash the kinds that met in a slot changed with where the lists were
    // allocated, and with them the cost of a build.
    static constexpr unsigned facts_set_shift = 58;
    static constexpr std::size_t facts_set_ways = 2;
    std::array<std::array<FactsSlot, facts_set_ways>, std::size_t(1) << (64 - facts_set_shift)> m_facts_slots {};
    // The hash of the last key made with facts.
    std::uint64_t m_facts_hash { 0 };
    static std::uint64_t facts_hash_of(
        std::span<std::uint32_t const> offered, std::uint64_t recorded, ElementRecord const& record)
    {
        return (reinterpret_cast<std::uintptr_t>(offered.data()) ^ (offered.size() << 20) ^ (recorded << 40)
                   ^ (std::uint64_t(record.tag) << 48) ^ record.kind)
            * 0x9E3779B97F4A7C15ull;
    }
    static std::size_t facts_set(std::uint64_t hash) { return static_cast<std::size_t>(hash >> facts_set_shift); }
    // Names `key` and its offers first in the set of the last key made; the oldest of the
    // set is let go.
    void keep_in_facts_set(std::string_view key, ElementOffers* offers)
    {
        auto& set = m_facts_slots[facts_set(m_facts_hash)];
        // Read first and written after: a copy or a loop over these few slots became a call
        // of memmove, which showed in the cost.
        static_assert(facts_set_ways == 2);
        FactsSlot const first = set[0];
        set[0] = { key, offers, m_facts_hash };
        set[1] = first;
    }
    // The key of offers kept in a slot (`make_element_key`): where the candidates are
    // stored, their count and the count of entries the element recorded.
    struct SlotKey {
        std::uint32_t const* list { nullptr };
        std::size_t size { 0 };
        std::uint64_t recorded { 0 };
        // The element's first two states (the first in the low half) where the candidates
        // read them; no state is 0.
        std::uint64_t states { 0 };
        bool operator==(SlotKey const&) const = default;
    };
    struct OffersSlot {
        SlotKey key;
        ElementOffers* offers { nullptr };
    };
    // Slots in sets of a few by the key's hash: alike elements of a few kinds, one after
    // the other (the items and links of lists), would take each other's slot if they were
    // one a hash, and keep their offers again and again.
    static constexpr unsigned offers_set_shift = 60;
    static constexpr std::size_t offers_set_ways = 4;
    static std::size_t offers_set(SlotKey const& key)
    {
        std::uint64_t const hash = (reinterpret_cast<std::uintptr_t>(key.list) ^ (key.size << 20) ^ (key.recorded << 40)
                                       ^ std::rotl(key.states, 8))
            * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(hash >> offers_set_shift);
    }
    // Whether the last key made is `m_slot_key` (else `m_element_key`).
    bool m_key_in_slot { false };
    SlotKey m_slot_key;
    // The offers kept in slots, which stay where they are while the offering lives; a slot
    // names the last kept there (one taken over by another is kept, unnamed).
    std::deque<ElementOffers> m_slot_offers;
    // What `append_sharing_whole` looks a whole list up by.
    struct WholeListKey {
        MatchedRule const* before;
        DeclaredStyleMemo::Result const* result;
        std::size_t recorded;
        std::size_t added;
        bool operator==(WholeListKey const&) const = default;
        // OPTIMIZATION: the fields mixed into one word: hashed field by field, the hash was
        // a call of its own at every look-up.
        template<typename H> friend H AbslHashValue(H hash, WholeListKey const& key)
        {
            std::uint64_t const mixed
                = (reinterpret_cast<std::uintptr_t>(key.before) ^ key.added) * 0x9E3779B97F4A7C15ull
                ^ (reinterpret_cast<std::uintptr_t>(key.result) ^ key.recorded);
            return H::combine(std::move(hash), mixed);
        }
    };
    // The whole lists `append_sharing_whole` keeps.
    absl::flat_hash_map<WholeListKey, MatchedRules> m_whole_lists;
    // The offers of the part of a joined list (`match_by_part`) alone, by where the part is
    // stored and the element's first two states where the part reads them: the entries
    // recorded, where they stand among the part's items, and the steps counted. Empty
    // entries and no steps where the part cannot be taken so (a rule that is not plain).
    struct PartKey {
        std::uint32_t const* part { nullptr };
        std::uint64_t states { 0 };
        bool operator==(PartKey const&) const = default;
        template<typename H> friend H AbslHashValue(H hash, PartKey const& key)
        {
            return H::combine(std::move(hash), reinterpret_cast<std::uintptr_t>(key.part) ^ std::rotl(key.states, 8));
        }
    };
    struct PartOffers {
        std::span<PendingOffer const> pending {};
        // Per item of the part (and past the last), how many entries come before it.
        std::span<std::uint32_t const> pending_before {};
        // The declarations of the entries that hold, in order, and per entry (and past the
        // last) how many of them come before it.
        std::span<style::Style const* const> applied {};
        std::span<std::uint32_t const> applied_before {};
        // What the rules of `applied` give beside them.
        AppliedReach reach {};
        std::uint64_t steps { 0 };
        bool plain { true };
    };
    static constexpr std::size_t part_offers_limit = 4096;
    static constexpr std::size_t part_entry_limit = std::size_t(1) << 20;
    std::size_t m_part_entries { 0 };
    absl::flat_hash_map<PartKey, PartOffers> m_part_offers;
    PendingList m_part_pending;
    std::vector<style::Style const*> m_part_applied;
    std::vector<std::uint32_t> m_part_pending_before;
    std::vector<std::uint32_t> m_part_applied_before;
    std::array<std::array<OffersSlot, offers_set_ways>, std::size_t(1) << (64 - offers_set_shift)> m_offers_slots {};
};

// `take_kept_matches` past its common road.
[[gnu::noinline]] void take_kept_matches_apart(
    MatchedRules& matched, RuleOffering::ElementOffers& known, std::size_t recorded)
{
    if (known.pending.empty()) {
        return;
    }
    // OPTIMIZATION: made here, not when the offers are kept: most offers kept (those of
    // elements alike to none after them) are never taken this way.
    if (known.matched.empty()) {
        append_plain_matches(known.matched, known.pending);
    }
    std::size_t const count = known.matched.size();
    MatchedRules const& whole = known.whole;
    if (whole.empty()) {
        matched.append_shared(std::as_const(known.matched).data(), count);
        known.whole = matched;
        return;
    }
    if (whole.size() == recorded + count && same_entries(whole.data(), std::as_const(matched).data(), recorded)) {
        matched = whole;
        return;
    }
    std::copy_n(std::as_const(known.matched).data(), count, matched.grow_by(count));
}

// Appends the entries the kept offers `known` record (plain) to `matched`, the list of an
// element that takes them with a shared declared style and held `recorded` entries before.
// OPTIMIZATION: elements alike hold the same whole list (the master sheet's entries before
// those of the author sheet): the first to take the offers keeps its list in a block the
// next share while their own entries before are the same, in place of a block each.
// OPTIMIZATION: that road, every element's after the first, in line; the others (a whole
// list is kept only from offers that record entries) out of line.
[[gnu::always_inline]] inline void take_kept_matches(
    MatchedRules& matched, RuleOffering::ElementOffers& known, std::size_t recorded)
{
    BASE_CHECK(matched.size() == recorded);
    MatchedRules const& whole = known.whole;
    if (!whole.empty() && whole.size() == recorded + known.matched.size()
        && same_entries(whole.data(), std::as_const(matched).data(), recorded)) {
        matched = whole;
        return;
    }
    take_kept_matches_apart(matched, known, recorded);
}

// The offering of the sheet application running on this thread, which `apply_subtree`
// and `offer_rules_shared` match through; a sheet applied while a rule is (the master
// sheet of a generated image) sets its own for as long as it runs.
thread_local RuleOffering* t_offering = nullptr;

// See `RuleOffering::append_sharing_whole`: through the offering running.
// OPTIMIZATION: out of line: `append_found_matches` makes no frame on its common roads.
[[gnu::noinline]] void append_sharing_whole(
    MatchedRules& matched, std::span<PendingOffer const> pending, DeclaredStyleMemo::Result const* result)
{
    t_offering->append_sharing_whole(matched, pending, result);
}

// Appends the entries `pending` records (plain) to `matched`, the list of an element that
// took no kept offers and found the declared-style memo's `result`; a long shared list
// goes to `append_sharing_whole`.
// OPTIMIZATION: out of line, taking the list whole, and the test for a long shared list
// made where a shared list is grown anyway: inside `offer_rules_shared`, whose frame is
// large, a road of its own shifted gcc's choice of registers there, which every element
// paid.
[[gnu::noinline]] void append_found_matches(
    MatchedRules& matched, PendingList const& pending, DeclaredStyleMemo::Result const* result)
{
    // A shared list (mostly the master sheet's) has no room to push into.
    if (matched.is_shared()) {
        if (matched.size() + pending.size() >= whole_list_least_entries) {
            append_sharing_whole(matched, pending, result);
            return;
        }
        copy_plain_matches(matched, pending);
        return;
    }
    append_plain_matches(matched, pending);
}

class OfferingScope {
public:
    explicit OfferingScope(RuleOffering& offering)
        : m_previous(t_offering)
    {
        t_offering = &offering;
    }
    ~OfferingScope() { t_offering = m_previous; }
    OfferingScope(OfferingScope const&) = delete;
    OfferingScope& operator=(OfferingScope const&) = delete;

private:
    RuleOffering* m_previous;
};

// Below this many rules the index costs more than it saves over a lone element.
constexpr std::size_t rule_index_threshold = 16;

// What `Document::apply_subtree` does from `id` when no rule is offered: the links it
// visits take their state, and the elements whose declared style the memo would look up
// get their fields, as that lookup makes them. Walked with a stack of its own, in any
// order: nothing here reads what another element got.
void visit_without_rules(Document& document, ElementId id)
{
    std::vector<ElementId> pending { id };
    bool const marks = !document.fresh_text_marks.empty();
    while (!pending.empty()) {
        ElementId const at = pending.back();
        pending.pop_back();
        ElementRecord& record = document.elements[at];
        if (record.kind >= kind_script) {
            continue;
        }
        if (record.kind == kind_anchor && record.element_fields().attributes.contains("href")) {
            auto& classes = record.edit_element_fields().pseudo_classes;
            if (std::find(classes.begin(), classes.end(), link_state) == classes.end()) {
                classes.push_back(link_state);
            }
        }
        if (document.declared_style_memo && !record.fields && record.kind != kind_before && record.kind != kind_after) {
            // Without fields an element holds no state (`ElementFields::declared_style_state`).
            style::Style const& style = *record.element_fields().style;
            if (style.properties.empty() && style.order_counter == 0 && !style.declaration_log) {
                record.edit_element_fields();
            }
        }
        // OPTIMIZATION: the build's words and spaces by their marks, a text's run at once,
        // without reading their records (as `apply_subtree` passes them): a page has a
        // record per word, and this pass ran through every one.
        auto const& children = record.children;
        for (std::size_t i = 0; i < children.size(); ++i) {
            ElementId const child = children[i];
            if (marks && document.fresh_text_marks.marked(child)) {
                i = document.fresh_text_marks.skip_marked_children_as_built(children, i) - 1;
                continue;
            }
            ElementRecord const& visited = document.elements[child];
            // Words and spaces first by their kind, which passes them over as below.
            if (visited.kind < kind_script && visited.computed_style->display != display_inline_text) {
                pending.push_back(child);
            }
        }
    }
}

}

void Document::apply_stylesheet(EngineContext& context, ElementId id, std::span<Selector* const> rules)
{
    if (rules.empty()) {
        // OPTIMIZATION: an empty sheet (the extra sheet of most documents) matches nothing;
        // its pass over every element is left to what it does besides, with the step count
        // started afresh as the pass starts it.
        if (element(id).kind < kind_script) {
            DepthScope depth(*this, apply_depth);
            visit_without_rules(*this, id);
        }
        return;
    }
    // Inside another match the index would offer the same rules, but each refused one
    // through its own match: offered plainly (the quick refusals leave the same).
    // A short sheet is indexed too while a document is created (the memo of declared styles
    // is in use), over an element with children (the master sheet over the page): its rules
    // are refused by name at once, but each refusal is a turn of the loop over every rule of
    // every element. Patches offer it plainly to the few elements they make.
    bool const many = !element(id).children.empty();
    bool const long_sheet = rules.size() >= rule_index_threshold;
    bool const indexed
        = use_rule_index && (long_sheet || (many && declared_style_memo != nullptr)) && detail::t_match_nesting == 0;
    // Alike rules and kept offers pay off over many elements offered many rules; a lone
    // element (as patches offer) skips the grouping, and so does a short sheet, whose
    // candidates cost less than the key of an element's offers.
    bool const alike = indexed && many && long_sheet;
    // A short sheet's offers are kept only where they read nothing of the element (the
    // master sheet's rules of names): their key is the candidates alone, cheaper than
    // their matches and the look-up of their declared style.
    bool const remember = indexed && many && declared_style_memo != nullptr && context.remember_element_offers != 0;
    RuleOffering::KeptOffers const kept = !remember ? RuleOffering::KeptOffers::None
        : alike                                     ? RuleOffering::KeptOffers::ReadingFacts
                                                    : RuleOffering::KeptOffers::ReadingNothing;
    RuleOffering offering(rules, *this, *context.names, indexed, alike, kept);
    OfferingScope scope(offering);
    // The lists of matched rules grown meanwhile go with the elements' declared styles.
    element::MatchedRules::ArenaScope rules_arena(element_style_allocator.arena());
    detail::apply_subtree_keeping_merges(*this, context, id, rules);
}

namespace {

// The next records not marked past the element a walk came to last, in the order of their
// ids (`SIZE_MAX` before any).
struct AheadOfWalk {
    static constexpr std::size_t depth = 3;
    std::array<std::size_t, depth> next { SIZE_MAX, SIZE_MAX, SIZE_MAX };
};

// Starts reading the record `id` of the records at `records`. Every line of the record: the
// vector's block is aligned to 16 bytes, not to a line, so its 128 bytes may cover three
// (the walk reads the kind from the first, the offering the children and fields from the
// second and the tag from the third).
[[gnu::always_inline]] inline void prefetch_record(std::uintptr_t records, std::size_t id)
{
    std::uintptr_t const record = records + id * sizeof(ElementRecord);
    __builtin_prefetch(reinterpret_cast<void const*>(record));
    __builtin_prefetch(reinterpret_cast<void const*>(record + 64));
    __builtin_prefetch(reinterpret_cast<void const*>(record + sizeof(ElementRecord) - 1));
}

// Starts reading the lines of the fields two blocks past those of `record` in their arena:
// those of the element the walk comes to two after it (see `prefetch_next_element`).
[[gnu::always_inline]] inline void prefetch_fields_ahead(ElementRecord const& record)
{
    if (!record.fields) {
        return;
    }
    ElementFields const& fields = record.element_fields();
    auto const ahead = [&](auto const& member) {
        return reinterpret_cast<void const*>(
            reinterpret_cast<std::uintptr_t>(&member) + 2 * sizeof(base::BlockArena<ElementFields>::Block));
    };
    // The lines of what offering and the sharing of declared styles read (the declared
    // style's and the attributes' last bytes may lie a line past their first: a first
    // attribute's name and value are held in place); the states, which an element's key
    // of kept offers reads.
    __builtin_prefetch(ahead(fields.sharing_memo));
    __builtin_prefetch(ahead(fields.id));
    __builtin_prefetch(ahead(fields.class_ids));
    __builtin_prefetch(ahead(fields.matched_rules));
    __builtin_prefetch(ahead(fields.style));
    __builtin_prefetch(ahead(reinterpret_cast<char const*>(&fields.style)[sizeof fields.style - 1]));
    __builtin_prefetch(ahead(fields.attributes));
    __builtin_prefetch(ahead(reinterpret_cast<char const*>(&fields.attributes)[sizeof fields.attributes - 1]));
    __builtin_prefetch(ahead(fields.pseudo_classes));
}

// Starts reading the lines that offering reads of the elements the walk of a page comes to
// after `id`, and the children of `id` the walk reads next.
// OPTIMIZATION: a page's words and spaces are marked (`fresh_text_marks`) but for the
// spaces between elements, so the records past `id` not marked are the next elements in
// the order of the build, which is the order of the walk (the first child, or the next
// sibling of an element or of an ancestor), and the spaces before them; and the fields'
// arena hands out its blocks in that order too. Far apart among the words, and met once a
// sheet, their lines were no longer in the cache when the walk read a child's kind and
// `RuleOffering::candidates` its tag, name, classes and attributes: each waited on them in
// turn. Asked for one element ahead they still came late (an element is offered its rules
// in about the time a line takes to come from memory), so they are asked for two ahead:
// the first three records not marked (the next two elements, or one and a space) and the
// fields' block two past that of `id`. A prefetch never faults: a record or block of
// another element costs the lines read and no more.
// OPTIMIZATION: `found` holds the records found for the element before; when `id` is one
// of them (the walk's next element was a record not marked next), those after it are kept,
// already asked for, and only the records new at the end are searched for in the marks and
// asked for. Records gone stale as records were made since cost the lines read and no more.
// NOTE: inlined: called, a function of no effect but its prefetches, it was dropped by the
// compiler as one that does nothing.
[[gnu::always_inline]] inline void prefetch_next_element(Document const& document, ElementId id, AheadOfWalk& found)
{
    // As integers: the addresses may lie past the vector and the arena's chunk.
    auto const records = reinterpret_cast<std::uintptr_t>(document.elements.data());
    std::size_t kept = 0;
    if (found.next[0] == id) {
        found.next[0] = found.next[1];
        found.next[1] = found.next[2];
        kept = 2;
    } else if (found.next[1] == id) {
        found.next[0] = found.next[2];
        kept = 1;
    }
    std::size_t last = kept == 0 ? std::size_t(id) : found.next[kept - 1];
    for (std::size_t k = kept; k < AheadOfWalk::depth; ++k) {
        last = document.fresh_text_marks.next_unmarked(last + 1);
        found.next[k] = last;
        prefetch_record(records, last);
    }
    ElementRecord const& record = document.elements[id];
    // The two lines of children after that of the list's count, which the walk reads (a
    // run's last child, the child after it) once this element is offered its rules: a
    // paragraph's list of words is lines long. Not by the count: read here, it would wait
    // for the line it is in; past a short list the lines are of other lists and cost the
    // lines read and no more.
    if (ElementId const* const children = record.children.data()) {
        auto const first = reinterpret_cast<std::uintptr_t>(children) - sizeof(ListHeader);
        __builtin_prefetch(reinterpret_cast<void const*>(first + 64));
        __builtin_prefetch(reinterpret_cast<void const*>(first + 128));
    }
    prefetch_fields_ahead(record);
}

}

namespace {

// Offers `offered`, the candidates `offering` gave the element `id` of `document` for the
// sheet `rules`, through the document's `declared_style_memo`; false, with nothing offered,
// when the element's declared style has no state.
// OPTIMIZATION: a function of the walk, handed its offering, with the rules last: as a
// member of the document, it loaded the offering from the thread, checked the id again and
// took the candidates on the stack (seven words), at every element a sheet.
// NOTE: out of line: inlined into the walk, it cost the walk more than the call.
[[gnu::noinline]] bool offer_rules_shared(Document& document, EngineContext& context, RuleOffering& offering,
    ElementId id, std::span<std::uint32_t const> offered, std::span<Selector* const> rules);

}

void Document::apply_subtree(EngineContext& context, ElementId id, std::span<Selector* const> rules)
{
    if (element(id).kind >= kind_script) {
        return;
    }
    // One count for the whole walk: what reads it asks only whether a walk is running.
    DepthScope depth(*this, apply_depth);
    // A sheet applied while a rule is restores the offering of this one when it ends, so the
    // offering stays the same through the walk.
    BASE_CHECK(t_offering != nullptr);
    RuleOffering& offering = *t_offering;
    auto const give_link_state = [&](ElementId at) __attribute__((always_inline))
    {
        if (elements[at].kind == kind_anchor && elements[at].element_fields().attributes.contains("href")) {
            // Added once per element: a second sheet finds it there already.
            auto& classes = elements[at].edit_element_fields().pseudo_classes;
            if (std::find(classes.begin(), classes.end(), link_state) == classes.end()) {
                classes.push_back(link_state);
            }
        }
    };
    auto const offer = [&](ElementId at) __attribute__((always_inline))
    {
        // Past the budget every match fails, so no later rule is recorded in this pass. The
        // candidates stay while they are offered: offering a rule may append records and
        // apply other sheets, each through its own offering, and the children ask next.
        std::span<std::uint32_t const> offered;
        if (match_steps <= match_step_budget) {
            offered = offering.candidates(*this, elements[at]);
        }
        if (!declared_style_memo || !offer_rules_shared(*this, context, offering, at, offered, rules)) {
            // OPTIMIZATION: one match context for the element's rules (offering a rule changes
            // nothing it holds).
            offer_rules_from(context, at, offering.match_context(*this, context), rules, offered, 0);
        }
    };
    // OPTIMIZATION: the walks of a new document's sheets visit the same elements in the same
    // order while its tree stands: the first keeps its order in the memo of declared styles
    // (which lives while they run), and the others follow it, with none of the tree's
    // children lists and marks read again. Only an element's generated child changes the
    // tree there (made or taken by a rule of a pseudo-element); where one is made as an
    // order is followed, the walk goes on in tree order from that element.
    DeclaredStyleMemo* const memo
        = apply_depth == 1 && has_generated_children == 0 ? declared_style_memo.get() : nullptr;
    // OPTIMIZATION: walked in tree order with a stack of its own (the element and the next of
    // its children to visit), not by a call an element: the call's frame, its arguments and
    // its checks were a large part of the cost of this walk, paid once per element a sheet.
    struct Step {
        ElementId at;
        std::size_t next;
    };
    std::vector<Step> steps;
    ElementId at = id;
    // Whether `at` was offered its rules already (the walk goes on from it).
    bool visited = false;
    // A record freed may be taken again by a new element, which leaves the count as it was.
    if (memo && !memo->walk_order.empty() && memo->walk_root == id && memo->walk_records == elements.size()
        && free_ids.empty()) {
        std::span<ElementId const> const order = memo->walk_order;
        ++walks_in_order;
        for (std::size_t k = 0; k < order.size(); ++k) {
            // The records two ahead, and the fields of the element two ahead, as the tree walk
            // asks for them (`prefetch_next_element`).
            auto const records = reinterpret_cast<std::uintptr_t>(elements.data());
            if (k == 0 && order.size() > 1) {
                prefetch_record(records, order[1]);
            }
            if (k + 2 < order.size()) {
                prefetch_record(records, order[k + 2]);
            }
            prefetch_fields_ahead(elements[order[k]]);
            // OPTIMIZATION: no link state here: the walk that kept the order gave it to every
            // link it visits, and nothing that leaves the order standing (no record made or
            // freed) makes a link or takes the state away.
            offer(order[k]);
            if (has_generated_children != 0) [[unlikely]] {
                // The walk's steps down to `order[k]`: each ancestor from `id` on, and the
                // place past its child on the way.
                at = order[k];
                for (ElementId child = at; child != id;) {
                    BASE_CHECK(elements[child].parent.has_value());
                    ElementId const parent = *elements[child].parent;
                    auto const& children = elements[parent].children;
                    auto const place = static_cast<std::size_t>(
                        std::find(children.begin(), children.end(), child) - children.begin());
                    BASE_CHECK(place < children.size());
                    steps.push_back({ parent, place + 1 });
                    child = parent;
                }
                std::reverse(steps.begin(), steps.end());
                ++walks_left_order;
                visited = true;
                break;
            }
        }
        if (!visited) {
            return;
        }
        memo->walk_order.clear();
    }
    // The order kept for the walks after this one, while the tree stands.
    std::vector<ElementId>* const order = memo && memo->walk_order.empty() && !visited ? &memo->walk_order : nullptr;
    std::size_t const records_before = elements.size();
    bool const marks = !fresh_text_marks.empty();
    AheadOfWalk ahead;
    if (visited) {
        goto next_element;
    }
    for (;;) {
        if (marks) {
            prefetch_next_element(*this, at, ahead);
        }
        give_link_state(at);
        offer(at);
        if (order) {
            order->push_back(at);
        }
    next_element:
        // The next element: the first child of `at` to visit, else that of an ancestor, from
        // where it was left. A list may grow (generated children) while its children are
        // visited: it is read again at every step.
        // OPTIMIZATION: words, spaces and the kinds past them by their kind, passed over at
        // once: the kind shares the record's first bytes, the display is a load further (and
        // only text records have the display of text).
        // OPTIMIZATION: the build's words and spaces by their marks, a text's run at once,
        // without reading their records: a page has a record per word, met once a sheet.
        std::size_t i = 0;
        for (;;) {
            auto const& children = elements[at].children;
            if (i >= children.size()) {
                if (steps.empty()) {
                    if (order) {
                        if (has_generated_children == 0 && elements.size() == records_before && free_ids.empty()) {
                            memo->walk_root = id;
                            memo->walk_records = records_before;
                        } else {
                            order->clear();
                        }
                    }
                    return;
                }
                at = steps.back().at;
                i = steps.back().next;
                steps.pop_back();
                continue;
            }
            ElementId const child = children[i];
            if (marks && fresh_text_marks.marked(child)) {
                i = fresh_text_marks.skip_marked_children_as_built(children, i);
                continue;
            }
            ++i;
            if (elements[child].kind < kind_script) {
                steps.push_back({ at, i });
                at = child;
                break;
            }
        }
    }
}

namespace {

// OPTIMIZATION: the matches of one element, in the list of the offering, which it reuses
// for every element (an allocation each showed in the cost of offering, and a list kept by
// the thread its access); lent while in use, so that a nested offer makes its own.
class PendingOffers {
public:
    explicit PendingOffers(RuleOffering& offering)
        : m_offering(offering)
        , m_lent(offering.lend_pending())
    {
    }
    ~PendingOffers()
    {
        if (m_lent) {
            m_offering.give_back_pending();
        }
    }
    PendingOffers(PendingOffers const&) = delete;
    PendingOffers& operator=(PendingOffers const&) = delete;

    PendingList& list() { return m_lent ? *m_lent : m_own; }

private:
    RuleOffering& m_offering;
    PendingList* m_lent;
    PendingList m_own;
};

// What the match loop of `offer_rules_shared` reads of the element and its candidates.
struct SharedMatchInput {
    ElementId id;
    ElementRecord const& record;
    std::span<Selector* const> rules;
    std::span<std::uint32_t const> offered;
    // The count of the element's matched entries before the offers.
    std::size_t recorded_before;
};

// Where the match loop of `offer_rules_shared` stopped: the candidate to offer one by one
// from, and whether every rule that held was plain (no generated child, no counters).
struct SharedMatchEnd {
    std::size_t next;
    bool plain;
};

// The match loop of `offer_rules_shared`: matches the candidates into `pending`, and the
// declarations of those that hold into `applied` (and what their rules give beside them
// into `reach`), up to the first rule that is not plain
// (taken, then the loop ends past it) or the end of the step budget.
// OPTIMIZATION: out of line, with registers of its own: inside the caller's large frame,
// every edit of the caller's tails moved cost into this loop's blocks.
[[gnu::noinline]] SharedMatchEnd match_shared_offers(Document& document, RuleOffering& offering,
    MatchContext const& match_context, SharedMatchInput const& input, PendingList& pending,
    std::vector<style::Style const*>& applied, AppliedReach& reach)
{
    using OfferMatch = Document::OfferMatch;
    ElementId const id = input.id;
    ElementRecord const& record = input.record;
    std::span<Selector* const> const rules = input.rules;
    std::span<std::uint32_t const> const offered = input.offered;
    std::size_t const recorded_before = input.recorded_before;
    if (offering.is_joined_list(offered)
        && offering.match_by_part(
            document, match_context, id, record, rules, offered, recorded_before, pending, applied, reach)) {
        return { offered.size(), true };
    }
    // OPTIMIZATION: what `count_refused_run` reads of the element, read once: it stands
    // while the rules are matched.
    bool const refusals_count = record.kind <= last_html_kind && match_context.steps != nullptr;
    std::size_t next = 0;
    bool plain = true;
    for (; next < offered.size() && plain; ++next) {
        if (document.match_steps > match_step_budget) {
            next = offered.size();
            break;
        }
        std::uint32_t const entry = offered[next];
        if ((entry & refused_run) != 0) {
            if (refusals_count && recorded_before + pending.size() < matched_rule_limit) {
                count_refused_steps(*match_context.steps, entry);
            }
            continue;
        }
        Selector const& rule = *rules[entry];
        OfferMatch const found = offering.match(match_context, id, record, rule, entry, pending.size());
        if (found.recorded) {
            pending.push_back({ &rule, found });
        }
        next += offering.take_alike(match_context, rules, offered, next, found, recorded_before + pending.size(),
            pending, [&](Selector const& alike) {
                return PendingOffer { &alike, found };
            });
        if (!found.recorded || !found.holds) {
            continue;
        }
        if (found.match >= match_before) {
            plain = false;
            continue;
        }
        if (rule.style->touches_counters()) {
            plain = false;
            continue;
        }
        applied.push_back(&rule.style->style);
        reach.add(*rule.style);
        next += offering.take_applied_alike(
            match_context, rules, offered, next, found, recorded_before + pending.size(), pending, applied, reach);
    }
    return { next, plain };
}

// OPTIMIZATION: elements of classes of their own (divs of two classes among many) each
// matched the long part of their name in full, the same offers for every element alike in
// what its rules read: only the few rules of their classes are matched. Where the list
// has room for every candidate and the steps stay inside the budget, the offers are those
// of the joined list: a match reads neither the order of the rules nor the count of the
// steps, and the steps of the refused runs the rules put in cut add up to those of the part.
bool RuleOffering::match_by_part(Document& document, MatchContext const& match_context, ElementId id,
    ElementRecord const& record, std::span<Selector* const> rules, std::span<std::uint32_t const> offered,
    std::size_t recorded, PendingList& pending, std::vector<style::Style const*>& applied, AppliedReach& applied_reach)
{
    MadeList const& made = *m_last_made;
    // A reach of states at most, with no attributes read and a reach known.
    std::uint8_t const reach = made.part_reach;
    if (reach > reach_states || record.kind > last_html_kind || match_context.steps == nullptr
        || *match_context.steps > match_step_budget || recorded + offered.size() >= matched_rule_limit) {
        return false;
    }
    PartKey key { made.part.data(), 0 };
    if (reach == reach_states) {
        auto const& held = record.element_fields().pseudo_classes;
        if (held.size() > 2) {
            return false;
        }
        for (std::size_t i = 0; i < held.size(); ++i) {
            key.states |= std::uint64_t(held.data()[i]) << (32 * i);
        }
    }
    std::uint64_t& steps = *match_context.steps;
    std::uint64_t const before = steps;
    auto found = m_part_offers.find(key);
    bool const made_now = found == m_part_offers.end();
    if (made_now) {
        if (m_part_offers.size() >= part_offers_limit || made.part.size() > part_entry_limit - m_part_entries) {
            return false;
        }
        m_part_pending.clear();
        m_part_pending.reserve(made.part.size());
        m_part_applied.clear();
        AppliedReach part_reach;
        SharedMatchEnd const end = match_shared_offers(document, *this, match_context,
            { id, record, rules, made.part, recorded }, m_part_pending, m_part_applied, part_reach);
        std::uint64_t const part_steps = steps - before;
        steps = before;
        // Past the budget the offers depend on the count: not kept.
        if (part_steps > match_step_budget - before) {
            return false;
        }
        if (!end.plain) {
            m_part_offers.emplace(key, PartOffers { .plain = false });
            return false;
        }
        // The entries' rules are candidates of the part, in its order.
        m_part_pending_before.assign(made.part.size() + 1, 0);
        m_part_applied_before.clear();
        std::size_t at = 0;
        std::uint32_t holding = 0;
        std::uint32_t before_item = 0;
        for (PendingOffer const& entry : m_part_pending) {
            while ((made.part[at] & refused_run) != 0 || rules[made.part[at]] != entry.rule) {
                m_part_pending_before[++at] = before_item;
                BASE_CHECK(at < made.part.size());
            }
            m_part_pending_before[++at] = ++before_item;
            m_part_applied_before.push_back(holding);
            holding += entry.found.holds;
        }
        for (; at < made.part.size(); ++at) {
            m_part_pending_before[at + 1] = before_item;
        }
        m_part_applied_before.push_back(holding);
        BASE_CHECK(holding == m_part_applied.size());
        m_part_entries += m_part_pending.size();
        std::span<PendingOffer const> const kept_pending = m_kept.copy(std::span<PendingOffer const>(m_part_pending));
        std::span<std::uint32_t const> const pending_before
            = m_kept.copy(std::span<std::uint32_t const>(m_part_pending_before));
        std::span<style::Style const* const> const kept_applied
            = m_kept.copy(std::span<style::Style const* const>(m_part_applied));
        std::span<std::uint32_t const> const applied_before
            = m_kept.copy(std::span<std::uint32_t const>(m_part_applied_before));
        found = m_part_offers
                    .emplace(key,
                        PartOffers {
                            kept_pending, pending_before, kept_applied, applied_before, part_reach, part_steps, true })
                    .first;
    }
    PartOffers const& part = found->second;
    if (!part.plain || part.steps > match_step_budget - before) {
        return false;
    }
    steps = before + part.steps;
    std::size_t const applied_before = applied.size();
    AppliedReach const reach_before = applied_reach;
    // Room for an entry per candidate (`offer_rules_shared`): at most one a candidate.
    PendingOffer* const first = pending.room_for(offered.size());
    PendingOffer* out = first;
    std::size_t taken = 0;
    // The entries of the part before its item `item`, in one block, and their declarations.
    auto const take_part_before = [&](std::uint32_t item) {
        std::size_t const end = part.pending_before[item];
        if (end == taken) {
            return;
        }
        out = std::copy(part.pending.data() + taken, part.pending.data() + end, out);
        applied.insert(applied.end(), part.applied.data() + part.applied_before[taken],
            part.applied.data() + part.applied_before[end]);
        taken = end;
    };
    bool plain = true;
    for (std::size_t k = 0; k < made.joined.size(); ++k) {
        std::uint32_t const position = made.joined[k];
        take_part_before(made.joined_at[k]);
        Selector const& rule = *rules[position];
        Document::OfferMatch const offer
            = match(match_context, id, record, rule, position, static_cast<std::size_t>(out - first));
        if (!offer.recorded) {
            continue;
        }
        if (offer.holds) {
            if (offer.match >= match_before || rule.style->touches_counters()) {
                plain = false;
                break;
            }
            applied.push_back(&rule.style->style);
            applied_reach.add(*rule.style);
        }
        *out++ = { &rule, offer };
    }
    if (!plain || steps > match_step_budget) {
        // Undone: matching wrote nothing but the steps.
        steps = before;
        applied.resize(applied_before);
        applied_reach = reach_before;
        return false;
    }
    // Every entry of the part is taken, in blocks between the rules put in.
    take_part_before(static_cast<std::uint32_t>(made.part.size()));
    applied_reach.add(part.reach);
    pending.set_end(out);
    if (!made_now) {
        ++document.part_offers_remembered;
    }
    return true;
}

}

void Document::offer_rules_from(EngineContext& context, ElementId id, MatchContext const& match_context,
    std::span<Selector* const> rules, std::span<std::uint32_t const> offered, std::size_t next)
{
    RuleOffering& offering = *t_offering;
    for (; next < offered.size(); ++next) {
        if (match_steps > match_step_budget) {
            break;
        }
        std::uint32_t const entry = offered[next];
        if ((entry & refused_run) != 0) {
            count_refused_run(match_context, elements[id], entry, 0);
            continue;
        }
        Selector const& rule = *rules[entry];
        OfferMatch const found = offering.match(match_context, id, elements[id], rule, entry, 0);
        if (found.recorded) {
            act_on(*this, context, id, rule, found);
        }
        if (!offering.shares_alike()) {
            continue;
        }
        auto& matched = elements[id].edit_element_fields().matched_rules;
        next += offering.take_alike(
            match_context, rules, offered, next, found, matched.size(), matched, [](Selector const& alike) {
                return MatchedRule { &alike, 0 };
            });
    }
}

namespace {

// `take_declared_result` for a style that keeps fields of its own: the declarations, the
// counter and the mark of `made` go into it.
[[gnu::noinline]] void copy_declared_result(element::DeclaredStyle& held, style::Style const& made)
{
    held.clear_properties();
    style::Style& target = held.edit();
    target.properties.reserve(made.properties.size());
    // The entries are copied where they are stored (`clone` is a copy), in one pass into
    // the room reserved, not one by one through a temporary.
    target.properties.insert(target.properties.end(), made.properties.begin(), made.properties.end());
    target.order_counter = made.order_counter;
    target.ancestor_values |= made.ancestor_values;
}

// Gives `fields`, the fields of an element whose rules gave the declarations of the memo's
// result `found`, that result's declared style: the style would take the declarations, the
// counter and the mark of the one made and keep its other fields.
// OPTIMIZATION: where those are the made style's already, the element shares that style
// itself; the copy, rare, is out of line.
inline void take_declared_result(element::ElementFields& fields, DeclaredStyleMemo::Result const& found)
{
    element::DeclaredStyle& held = fields.style;
    style::Style const& own = *held;
    style::Style const& made = *found.style;
    if (own.skip_raw_copies == made.skip_raw_copies && own.appends_only == made.appends_only
        && own.var_resolved == made.var_resolved && !own.declaration_log
        && (own.ancestor_values | made.ancestor_values) == made.ancestor_values) {
        held = found.style;
    } else {
        copy_declared_result(held, made);
    }
    fields.declared_style_state = found.state;
}

// What `offer_rules_shared` found of an element before its other roads.
struct SharedOfferStart {
    std::span<Selector* const> rules;
    std::span<std::uint32_t const> offered;
    MatchContext const& match_context;
    // The state of the element's declared style (not 0).
    std::uint32_t from;
    // Whether the offering made the element's key of kept offers.
    bool keyed;
    // The kept offers the element takes, their steps counted; null where none.
    RuleOffering::ElementOffers* known;
};

// `offer_rules_shared` past an element taking kept offers with their kept result
// of the declared-style memo: the rules matched (or the kept offers taken), their result
// looked up, else applied and kept.
// OPTIMIZATION: out of line: most elements take kept offers with their result (the items
// of lists, the links of paragraphs, every element alike), and their road, in line with
// this one, ran through a large frame and many more lines of code.
[[gnu::noinline]] void offer_rules_unshared(
    Document& document, EngineContext& context, ElementId id, SharedOfferStart const& start)
{
    RuleOffering& offering = *t_offering;
    DeclaredStyleMemo& memo = *document.declared_style_memo;
    ElementRecord const& record = document.elements[id];
    std::span<Selector* const> const rules = start.rules;
    std::span<std::uint32_t const> const offered = start.offered;
    MatchContext const& match_context = start.match_context;
    std::uint32_t const from = start.from;
    bool const keyed = start.keyed;
    RuleOffering::ElementOffers* const known = start.known;
    DeclaredStyleMemo::Key& key = memo.key;
    key.from = from;
    bool const remembered = known != nullptr;
    std::size_t next = remembered ? known->next : 0;
    bool plain = remembered ? known->plain : true;
    AppliedReach reach = remembered ? known->reach : AppliedReach {};
    // OPTIMIZATION: the pending list is lent only on the roads that read it: an element
    // taking a shared declared style through its kept offers reads none, and lending it,
    // making room and giving it back showed in the cost of such an element.
    std::optional<PendingOffers> taken;
    PendingList* pending = nullptr;
    std::uint64_t const steps_before = document.match_steps;
    // Matching and parsing declarations make no records: `record` stands, and so does the
    // count of its entries.
    std::size_t const recorded_before = record.element_fields().matched_rules.size();
    if (!remembered) {
        pending = &taken.emplace(offering).list();
        // Room for an entry per candidate, which `take_alike` counts on.
        pending->reserve(offered.size());
        key.applied.clear();
        SharedMatchEnd const end = match_shared_offers(document, offering, match_context,
            { id, record, rules, offered, recorded_before }, *pending, key.applied, reach);
        next = end.next;
        plain = end.plain;
    }
    // Kept only from a run that ended inside the budget.
    if (keyed && !remembered && document.match_steps <= match_step_budget) {
        offering.remember_offers(*pending, key.applied, reach, next, plain, document.match_steps - steps_before);
    }
    // The fields stand while the rules are taken (they are held apart from the record).
    element::ElementFields& fields = document.elements[id].edit_element_fields();
    auto& matched = fields.matched_rules;
    bool key_made = known == nullptr;
    auto make_key = [&] {
        if (!key_made) {
            key.applied.assign(known->applied.begin(), known->applied.end());
            key_made = true;
        }
    };
    // The key's hash, once `find_memo_result` made it, and the count of results kept then.
    std::uint64_t key_hash = 0;
    bool key_hashed = false;
    std::size_t results_at_look_up = 0;
    if (plain && !(known ? known->applied.empty() : key.applied.empty())) {
        DeclaredStyleMemo::Result const* found = nullptr;
        // OPTIMIZATION: elements taking the same kept offers from the same state find the
        // same result: kept with the offers, it spares the copy of the key and its hash.
        if (known && known->memo_result != nullptr && known->memo_from == from) {
            BASE_CHECK(known->memo == &memo);
            found = known->memo_result;
        } else {
            make_key();
            key_hashed = true;
            results_at_look_up = memo.size();
            if (found = offering.find_memo_result(memo, key, key_hash); found != nullptr) {
                if (known) {
                    known->memo = &memo;
                    known->memo_from = from;
                    known->memo_result = found;
                }
            }
        }
        if (found != nullptr) {
            if (known) {
                // `plain`: their entries are those `append_plain_matches` makes.
                take_kept_matches(matched, *known, recorded_before);
            } else {
                append_found_matches(matched, *pending, found);
            }
            take_declared_result(fields, *found);
            ++document.declared_styles_shared;
            return;
        }
    }
    make_key();
    if (known) {
        pending = &taken.emplace(offering).list();
        pending->assign(known->pending);
    }
    PendingList const& offers = *pending;
    matched.reserve(matched.size() + offers.size());
    if (plain && !key.applied.empty()) {
        // None makes a generated child or touches counters: each is recorded, and those
        // that hold are applied, in order, as `act_on_offer` does one by one.
        // OPTIMIZATION: the declarations applied go into the style in one merge.
        append_plain_matches(matched, offers);
        document.apply_rules(*context.names, id, key.applied, reach.capped(),
            reach.important ? Document::RulesImportant::maybe : Document::RulesImportant::none);
    } else {
        for (PendingOffer const& entry : offers) {
            document.act_on_offer(context, id, *entry.rule, entry.found);
        }
    }
    document.offer_rules_from(context, id, match_context, rules, offered, next);
    if (!plain || key.applied.empty()) {
        return;
    }
    // Kept only for a style that an element taking it over would get exactly.
    style::Style const& made = *document.elements[id].element_fields().style;
    if (made.declaration_log || resets_or_increments_counters(made) || memo.size() >= DeclaredStyleMemo::result_limit
        || memo.next_state == UINT32_MAX) {
        return;
    }
    std::uint32_t const state = memo.next_state++;
    element::ElementFields& made_fields = document.elements[id].edit_element_fields();
    element::DeclaredStyle const shared = made_fields.style.share();
    made_fields.declared_style_state = state;
    // Hashed by the look-up above: a plain run with declarations either took a result or
    // looked for one.
    BASE_CHECK(key_hashed);
    memo.keep_after_miss(key, key_hash, state, shared, results_at_look_up);
}

}

namespace {

bool offer_rules_shared(Document& document, EngineContext& context, RuleOffering& offering, ElementId id,
    std::span<std::uint32_t const> offered, std::span<Selector* const> rules)
{
    DeclaredStyleMemo& memo = *document.declared_style_memo;
    // The walk's element: a record of the document.
    ElementRecord const& record = document.elements[id];
    if (record.kind == kind_before || record.kind == kind_after) {
        return false;
    }
    element::ElementFields const& held_fields = record.element_fields();
    std::uint32_t from = memo.state_of(held_fields);
    style::Style const& style = *held_fields.style;
    if (from == 0 && style.properties.empty() && style.order_counter == 0 && !style.declaration_log) {
        from = DeclaredStyleMemo::empty_state;
    }
    if (from == 0) {
        return false;
    }
    // OPTIMIZATION: without candidates (most elements, for a short author sheet) the road
    // below makes the fields and asks for room for no entry, and does nothing else where
    // no offers are kept: its set-up showed in the cost of such an element.
    if (offered.empty() && !offering.remembers_elements_by_facts()) {
        auto& matched = document.elements[id].edit_element_fields().matched_rules;
        matched.reserve(matched.size());
        return true;
    }
    // Every rule is matched first: applying a rule changes only the declared style, which
    // no match reads. A rule that makes a generated child or touches counters ends the
    // run; it and the rest are offered one by one, as without the memo.
    MatchContext const& match_context = offering.match_context(document, context);
    // OPTIMIZATION: the items of lists, the links of paragraphs and every element alike
    // take the matches the first of them got: the same candidates on the same facts match
    // the same, with the same steps, wherever the count stays inside the budget (a run
    // that ends inside it took no branch the budget chose).
    bool const keyed = match_context.steps != nullptr && offering.make_element_key(document, record, offered);
    // The offers taken over, their steps counted.
    RuleOffering::ElementOffers* known = nullptr;
    if (keyed) {
        if (auto* kept = offering.remembered_offers(); kept && document.match_steps <= match_step_budget
            && kept->steps <= match_step_budget - document.match_steps) {
            document.match_steps += kept->steps;
            ++document.element_offers_remembered;
            known = kept;
        }
    }
    // OPTIMIZATION: elements taking the same kept offers from the same state find the
    // same result (kept with the offers): its entries and declared style are taken here,
    // every other road out of line.
    if (known && known->plain && !known->applied.empty() && known->memo_result != nullptr && known->memo_from == from) {
        BASE_CHECK(known->memo == &memo);
        // Taking offers makes no records: `held_fields` stands, and so does its count.
        std::size_t const recorded_before = held_fields.matched_rules.size();
        element::ElementFields& fields = document.elements[id].edit_element_fields();
        // `plain`: their entries are those `append_plain_matches` makes.
        take_kept_matches(fields.matched_rules, *known, recorded_before);
        take_declared_result(fields, *known->memo_result);
        ++document.declared_styles_shared;
        return true;
    }
    offer_rules_unshared(document, context, id, { rules, offered, match_context, from, keyed, known });
    return true;
}

}

}
