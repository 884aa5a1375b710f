#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include "base/arena_optional.h"
#include "base/check.h"
#include "brindle/css/text_utilities.h"
#include "brindle/document/detail/style_application_common.h"
#include "brindle/document/document.h"
#include "brindle/document/item_position.h"
#include "brindle/document/selector_matching.h"
#include "brindle/document/selector_matching_inlines.h"
#include "brindle/media_query/media_evaluate.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::document {

using namespace element;
using css::Selector;
using string_id::builtin_id;
using style::PropertyDeclaration;

using detail::batch_property_limit;
using detail::below_batch_limit;
using detail::DepthScope;
using detail::media_in_use;
using detail::property_counter_reset;
using detail::resets_or_increments_counters;

namespace {

constexpr std::uint32_t tag_before = builtin_id("-tag-before");
constexpr std::uint32_t tag_after = builtin_id("-tag-after");

// Whether the rule's selector ends in ::before or ::after (the only pseudo-elements that
// match).
bool styles_generated_child(Selector const& rule)
{
    return std::any_of(rule.compound.conditions.begin(), rule.compound.conditions.end(), [](auto const& condition) {
        return condition.kind == css::SimpleSelectorKind::PseudoElement
            && (condition.name == detail::before_name || condition.name == detail::after_name);
    });
}

}

MatchContext make_match_context(Document& document, EngineContext& context)
{
    bool counted = document.apply_depth >= 1 || document.refresh_depth >= 1;
    return MatchContext { document, *context.names, counted ? &document.match_steps : nullptr, context.options.is_on(4),
        document.apply_depth >= 1 && context.options.is_on(3) };
}

bool Document::update_media_lists(string_id::StringIdTable& names, media_query::MediaFeatures const& features)
{
    raise_media_generation();
    bool changed = false;
    for (auto const& list : media_lists) {
        std::uint8_t used = media_query::media_list_matches(*list, names, features) ? 1 : 0;
        if (used != list->matches) {
            changed = true;
        }
        list->matches = used;
    }
    return changed;
}

namespace {

// Where a property of a merged batch ends: the declaration of the batch that stands there
// last (or none, for one the style held before and keeps), with the order and flags it is
// stored with. The slots of the properties held before come first, in their order.
struct BatchSlot {
    std::uint32_t property;
    PropertyDeclaration const* source;
    std::uint32_t order;
    std::uint8_t important;
    std::uint8_t has_var;
};

// Per thread: the slot of each property id plus one (0 for none), and the slots of the
// batch being merged, the first `slot_count` of `slots`; for the merge from the last rule
// back, a bit for each property id that has a slot, and a bit for each word of those that
// is not 0. Cleared again by each batch for the ids it used.
// OPTIMIZATION: room for a slot per property id, which a batch holds once at most (every id
// is below the limit, as `slot_of` needs): a slot is written where it goes, without the
// vector's check for room and the division its size takes.
struct BatchTable {
    std::array<std::uint32_t, batch_property_limit> slot_of {};
    std::vector<BatchSlot> slots = std::vector<BatchSlot>(batch_property_limit);
    std::uint32_t slot_count { 0 };
    std::array<std::uint64_t, batch_property_limit / 64> has_slot {};
    std::uint64_t has_slot_words { 0 };
    // The slots a style is written from, in id order (`write_last_declarations`): one for
    // each property id at most.
    std::array<BatchSlot const*, batch_property_limit> written;
};
static_assert(batch_property_limit / 64 <= 64, "one bit for each word of `has_slot`");

// What `merge_last_declarations` found of the rules it merged: how far they raise the
// counter, and their marks of values that read the ancestors.
struct MergedRules {
    std::int64_t added { 0 };
    std::uint8_t ancestor_values { 0 };
};
thread_local BatchTable t_batch_table;

// The merge of some rules alone, none of whose declarations is important: a slot for each
// property they declare, holding the declaration that stands after them, its order counted
// back from the counter after them (modulo 2^32); how far they raise the counter; their
// marks of values that read the ancestors. The slots are in ascending ids, and followed by
// `end_of_kept_slots`.
// OPTIMIZATION: the slot after the last stops the walks over them by its id alone, without a
// test for the end beside each (the writer reloads every pointer after each copy it calls).
constexpr std::uint32_t past_every_id = std::numeric_limits<std::uint32_t>::max();
static_assert(batch_property_limit < past_every_id, "no property has the id that ends the slots");
constexpr BatchSlot end_of_kept_slots { past_every_id, nullptr, 0, 0, 0 };
struct KeptMerge {
    BatchSlot const* slots { &end_of_kept_slots };
    std::uint32_t slot_count { 0 };
    std::int64_t added { 0 };
    std::uint8_t ancestor_values { 0 };
};

// Calls `take(slot, kept)` for each property of the slots `table` holds and of those of
// `before`, in ascending ids: with the table's slot where it has one (`kept` false), else
// with the slot of `before` (`kept` true); then clears the table.
// OPTIMIZATION: the table's in id order from the bits of the properties, not sorted, and
// only the words of bits that hold one; the slots of `before` are read in their order, not
// entered into the table: a kept beginning holds most of an element's properties.
template<typename Take> void take_merged_slots(BatchTable& table, KeptMerge const& before, Take&& take)
{
    BatchSlot const* const slots = table.slots.data();
    BatchSlot const* kept = before.slots;
    for (std::uint64_t words = std::exchange(table.has_slot_words, 0); words != 0; words &= words - 1) {
        auto const word = std::size_t(std::countr_zero(words));
        for (std::uint64_t bits = std::exchange(table.has_slot[word], 0); bits != 0; bits &= bits - 1) {
            auto const property = static_cast<std::uint32_t>(word * 64 + std::size_t(std::countr_zero(bits)));
            for (; kept->property < property; ++kept) {
                take(*kept, true);
            }
            if (kept->property == property) {
                ++kept;
            }
            take(slots[std::exchange(table.slot_of[property], 0) - 1], false);
        }
    }
    for (; kept->property != past_every_id; ++kept) {
        take(*kept, true);
    }
    table.slot_count = 0;
}

// The lists of applied rules that one pass of a sheet merged, as a tree of their beginnings
// (a node for each rule after the rules on its parent's path), some nodes keeping the merge
// of the rules on their path.
// OPTIMIZATION: the applied rules of a page's elements mostly begin alike (the rules for
// every element, for its name, for classes that many share) and part at their last few: an
// element merges only the rules after the longest kept beginning of its list, then takes the
// kept slots of the properties those left unset, instead of reading every declaration of
// every rule again. A merge is kept where a list first parts from every list met before, so
// that the later lists that part there or deeper begin with it.
// Holds addresses of the sheet's rules and declarations, which outlive the pass it lives
// for; bounded in nodes and in kept slots, past which lists are merged from what is kept.
class MergedPrefixes {
public:
    // What `walk` found of a list: the longest beginning with a kept merge (depth 0 for
    // none), and the longest met before.
    struct Walk {
        std::size_t kept_depth { 0 };
        KeptMerge kept;
        std::size_t met_depth { 0 };
    };

    MergedPrefixes() { m_nodes.push_back({ nullptr, no_node, no_node, no_kept }); }

    // Walks the tree along `rules`, and adds the rules past the beginning met before.
    // OPTIMIZATION: along the path of the list walked last, as far as the two begin alike,
    // by their rules alone: most lists part from the one before them only at their end.
    Walk walk(std::span<style::Style const* const> rules)
    {
        if (m_path.size() < rules.size()) {
            m_path.resize(rules.size());
        }
        PathStep* const path = m_path.data();
        std::size_t depth = 0;
        std::size_t const alike = std::min(rules.size(), m_path_size);
        while (depth < alike && path[depth].rule == rules[depth]) {
            ++depth;
        }
        std::uint32_t at = depth == 0 ? 0 : path[depth - 1].node;
        std::uint32_t kept_depth = depth == 0 ? 0 : path[depth - 1].kept_depth;
        for (; depth < rules.size(); ++depth) {
            std::uint32_t const child = child_of(at, rules[depth]);
            if (child == no_node) {
                break;
            }
            at = child;
            if (m_nodes[at].kept != no_kept) {
                kept_depth = static_cast<std::uint32_t>(depth + 1);
            }
            path[depth] = { rules[depth], at, kept_depth };
        }
        Walk found;
        found.met_depth = depth;
        if (kept_depth != 0) {
            found.kept_depth = kept_depth;
            found.kept = kept(m_nodes[path[kept_depth - 1].node].kept);
        }
        // The rules past the beginning met join the tree (past the limit the path ends
        // where the tree does).
        for (; depth < rules.size() && m_nodes.size() < node_limit; ++depth) {
            at = add_child(at, rules[depth]);
            path[depth] = { rules[depth], at, kept_depth };
        }
        m_path_size = depth;
        return found;
    }
    // Whether another merge may be kept.
    bool has_room() const { return m_slots.size() - m_kept.size() < slot_limit; }
    // Keeps the merge `table` holds (`merged` of it) over the kept merge `before` of the
    // rules before it at the end of the beginning the last `walk` met, of `depth` rules,
    // and empties the table; the merge kept.
    KeptMerge keep(std::size_t depth, BatchTable& table, MergedRules const& merged, KeptMerge const& before);

private:
    static constexpr std::uint32_t no_node = UINT32_MAX;
    static constexpr std::uint32_t no_kept = UINT32_MAX;
    // A node's children are searched this far (the latest added first): past it, a rule
    // that is there is added again, so that a node of many children costs no more.
    static constexpr std::size_t children_searched = 8;
    static constexpr std::size_t node_limit = 65536;
    // A merge is kept while fewer slots than this are (the last may pass it by at most
    // `batch_property_limit`).
    static constexpr std::size_t slot_limit = 65536;

    struct Node {
        style::Style const* rule;
        std::uint32_t first_child;
        std::uint32_t next_sibling;
        std::uint32_t kept;
    };
    struct KeptAt {
        std::uint32_t first_slot;
        std::uint32_t slot_count;
        std::int64_t added;
        std::uint8_t ancestor_values;
    };

    std::uint32_t child_of(std::uint32_t node, style::Style const* rule) const
    {
        std::uint32_t child = m_nodes[node].first_child;
        for (std::size_t searched = 0; child != no_node && searched < children_searched; ++searched) {
            if (m_nodes[child].rule == rule) {
                return child;
            }
            child = m_nodes[child].next_sibling;
        }
        return no_node;
    }
    std::uint32_t add_child(std::uint32_t node, style::Style const* rule)
    {
        auto const child = static_cast<std::uint32_t>(m_nodes.size());
        m_nodes.push_back({ rule, no_node, m_nodes[node].first_child, no_kept });
        m_nodes[node].first_child = child;
        return child;
    }
    KeptMerge kept(std::uint32_t index) const
    {
        KeptAt const& at = m_kept[index];
        return { m_slots.data() + at.first_slot, at.slot_count, at.added, at.ancestor_values };
    }

    std::vector<Node> m_nodes;
    std::vector<KeptAt> m_kept;
    std::vector<BatchSlot> m_slots;
    // A step of the path of the list walked last: its rule, its node, and the rules of the
    // longest kept merge up to it (0 for none).
    struct PathStep {
        style::Style const* rule;
        std::uint32_t node;
        std::uint32_t kept_depth;
    };
    // The path is the first `m_path_size` steps.
    std::vector<PathStep> m_path;
    std::size_t m_path_size { 0 };
};

// The merged beginnings of the sheet pass running on this thread (none outside a pass of
// the creation, and for the rule-by-rule roads): every list `Document::apply_rules` merges
// through them is of that sheet's rules. A sheet applied while a rule is sets its own.
thread_local MergedPrefixes* t_merged_prefixes = nullptr;

KeptMerge MergedPrefixes::keep(std::size_t depth, BatchTable& table, MergedRules const& merged, KeptMerge const& before)
{
    // The path holds the beginning the last walk met, and more.
    BASE_CHECK(depth != 0 && depth <= m_path_size);
    std::uint32_t const node = m_path[depth - 1].node;
    // With the slot after the last.
    std::size_t const most = std::size_t(table.slot_count) + before.slot_count + 1;
    BASE_CHECK(m_nodes[node].kept == no_kept && m_slots.size() <= std::numeric_limits<std::uint32_t>::max() - most);
    // `before` lies in `m_slots`, which may move as it grows: room first, in doubling steps.
    std::size_t const before_at = before.slot_count != 0 ? std::size_t(before.slots - m_slots.data()) : 0;
    if (m_slots.capacity() - m_slots.size() < most) {
        m_slots.reserve(std::max(m_slots.size() + most, 2 * m_slots.capacity()));
    }
    KeptMerge const moved { before.slot_count != 0 ? m_slots.data() + before_at : &end_of_kept_slots, before.slot_count,
        before.added, before.ancestor_values };
    auto const first_slot = static_cast<std::uint32_t>(m_slots.size());
    // The orders of `before` are counted back from the counter after its rules: what the
    // rules merged after them added lies between (modulo 2^32).
    auto const shift = static_cast<std::uint32_t>(before.added - merged.added);
    take_merged_slots(table, moved, [&](BatchSlot const& slot, bool kept) {
        m_slots.push_back({ slot.property, slot.source, kept ? slot.order + shift : slot.order, 0, slot.has_var });
    });
    KeptAt const at { first_slot, static_cast<std::uint32_t>(m_slots.size() - first_slot), merged.added,
        merged.ancestor_values };
    m_slots.push_back(end_of_kept_slots);
    m_nodes[node].kept = static_cast<std::uint32_t>(m_kept.size());
    m_kept.push_back(at);
    for (std::size_t step = depth - 1; step < m_path_size; ++step) {
        m_path[step].kept_depth = static_cast<std::uint32_t>(depth);
    }
    return kept(m_nodes[node].kept);
}

class MergedPrefixesScope {
public:
    explicit MergedPrefixesScope(MergedPrefixes* prefixes)
        : m_previous(t_merged_prefixes)
    {
        t_merged_prefixes = prefixes;
    }
    ~MergedPrefixesScope() { t_merged_prefixes = m_previous; }
    MergedPrefixesScope(MergedPrefixesScope const&) = delete;
    MergedPrefixesScope& operator=(MergedPrefixesScope const&) = delete;

private:
    MergedPrefixes* m_previous;
};

}

void detail::apply_subtree_keeping_merges(
    Document& document, EngineContext& context, ElementId id, std::span<Selector* const> rules)
{
    // Only the creation's pass merges rules of many elements alike, and only through the
    // memo of declared styles; elsewhere none are kept (nor met from an enclosing pass).
    std::optional<MergedPrefixes> prefixes;
    if (document.declared_style_memo != nullptr && context.keep_merged_prefixes != 0) {
        prefixes.emplace();
    }
    MergedPrefixesScope prefixes_scope(prefixes ? &*prefixes : nullptr);
    document.apply_subtree(context, id, rules);
}

DeclaredStyleMemo::Result const* DeclaredStyleMemo::find(Key const& key, std::uint64_t hash) const
{
    if (m_index.empty()) {
        return nullptr;
    }
    std::size_t const mask = m_index.size() - 1;
    for (std::size_t at = hash >> m_index_shift;; at = (at + 1) & mask) {
        IndexEntry const& entry = m_index[at];
        if (entry.result == nullptr) {
            return nullptr;
        }
        if (entry.hash == hash && entry.result->from == key.from
            && std::equal(
                key.applied.begin(), key.applied.end(), entry.result->applied.begin(), entry.result->applied.end())) {
            return entry.result;
        }
    }
}

void DeclaredStyleMemo::keep(
    Key const& key, std::uint64_t hash, std::uint32_t state, element::DeclaredStyle const& shared)
{
    if (find(key, hash) != nullptr) {
        return;
    }
    keep_new(key, hash, state, shared);
}

void DeclaredStyleMemo::keep_new(
    Key const& key, std::uint64_t hash, std::uint32_t state, element::DeclaredStyle const& shared)
{
    BASE_CHECK(m_size < result_limit);
    // At most half full, so that a look-up that misses stops soon.
    if ((m_size + 1) * 2 > m_index.size()) {
        grow_index();
    }
    // Blocks that double up to a bound: a few allocations for a page, little room left over
    // for a short one.
    if (m_result_room == 0) {
        m_result_block_size = std::min<std::size_t>(m_result_block_size == 0 ? 32 : m_result_block_size * 2, 1024);
        m_result_blocks.push_back(std::make_unique<Result[]>(m_result_block_size));
        m_result_room = m_result_block_size;
    }
    Result& result = m_result_blocks.back()[m_result_block_size - m_result_room];
    --m_result_room;
    std::size_t const count = key.applied.size();
    // A key of no declarations holds none, but still a place in a block.
    if (m_key_room < count || m_key_blocks.empty()) {
        m_key_block_size
            = std::max(count, std::min<std::size_t>(m_key_block_size == 0 ? 512 : m_key_block_size * 2, 8192));
        m_key_blocks.push_back(std::make_unique_for_overwrite<style::Style const*[]>(m_key_block_size));
        m_key_room = m_key_block_size;
    }
    style::Style const** const held = m_key_blocks.back().get() + (m_key_block_size - m_key_room);
    m_key_room -= count;
    std::copy(key.applied.begin(), key.applied.end(), held);
    result.state = state;
    result.from = key.from;
    result.applied = { held, count };
    // A copy of a holder of a shared record takes the record in line; a move would swap
    // whole styles.
    result.style = shared;
    std::size_t const mask = m_index.size() - 1;
    std::size_t at = hash >> m_index_shift;
    while (m_index[at].result != nullptr) {
        at = (at + 1) & mask;
    }
    m_index[at] = { hash, &result };
    ++m_size;
}

void DeclaredStyleMemo::grow_index()
{
    std::vector<IndexEntry> old = std::move(m_index);
    std::size_t const size = old.empty() ? 64 : old.size() * 2;
    m_index.assign(size, {});
    m_index_shift = static_cast<unsigned>(64 - std::countr_zero(size));
    std::size_t const mask = size - 1;
    for (IndexEntry const& entry : old) {
        if (entry.result != nullptr) {
            std::size_t at = entry.hash >> m_index_shift;
            while (m_index[at].result != nullptr) {
                at = (at + 1) & mask;
            }
            m_index[at] = entry;
        }
    }
}

namespace {

// Fills the empty `table` with a slot for each property of `rules` holding its declaration
// that stands after them, when none of theirs is important: then every declaration is
// stored over the one before and counts one in its rule's counter, so the last of each
// property stands, with the order its rule's counter gives it. A slot's order is counted
// from the counter after the last rule, which is not known before the walk ends: the
// writer adds that counter (modulo 2^32, which gives the order exactly, as it fits).
// `merged` gets what the rules add to the counter and their marks. At the first important
// declaration, false, with the table empty again. `before` is the merge of the rules before
// `rules` (none), whose slots stand for the properties that `rules` leave unset: they stay
// out of the table (`take_merged_slots` reads them beside it), but its counter and marks go
// into `merged`.
// OPTIMIZATION: from the last rule back, a property that has a slot is passed over after one
// look-up: most declarations of a batch are overridden by later ones, and the merge from the
// first rule on wrote a slot for each of them.
// Out of line and not cloned for the one table: else the loop works out the address of the
// per-thread table again for each declaration. Clang has no `noclone` (the fuzz builds).
#if defined(__clang__)
#define BRINDLE_DOCUMENT_MERGE_OUT_OF_LINE [[gnu::noinline]]
#else
#define BRINDLE_DOCUMENT_MERGE_OUT_OF_LINE [[gnu::noinline, gnu::noclone]]
#endif
// `checks_important` false: the caller knows that none of the declarations is important.
template<bool checks_important>
BRINDLE_DOCUMENT_MERGE_OUT_OF_LINE bool merge_last_declarations(
    BatchTable& table, std::span<style::Style const* const> rules, MergedRules& merged, KeptMerge const& before)
{
    BatchSlot* const slots = table.slots.data();
    std::uint32_t* const slot_of = table.slot_of.data();
    std::uint32_t count = 0;
    // The counter before the rule, less the counter after the last rule.
    std::int64_t end = 0;
    // NOTE: the marks go to `merged` as they are read: kept in a register, they spilled
    // more of the walk's values for each rule.
    merged.ancestor_values = 0;
    for (std::size_t next = rules.size(); next > 0; --next) {
        style::Style const& rule = *rules[next - 1];
        merged.ancestor_values |= rule.ancestor_values;
        // What the rule added to the counter: its count, or its own counter when larger.
        std::int64_t const base
            = end - std::max<std::int64_t>(std::int64_t(rule.properties.size()), rule.order_counter);
        for (auto const& [property, declaration] : rule.properties) {
            // OPTIMIZATION: not read where the rules' parse found none important: most
            // declarations are passed over, and this was a third of their test.
            if (checks_important && declaration.important) [[unlikely]] {
                for (std::uint32_t at = 0; at < count; ++at) {
                    slot_of[slots[at].property] = 0;
                }
                table.has_slot.fill(0);
                table.has_slot_words = 0;
                table.slot_count = 0;
                return false;
            }
            std::uint32_t& place = slot_of[property];
            if (place != 0) {
                continue;
            }
            slots[count] = { property, &declaration, static_cast<std::uint32_t>(base + std::int64_t(declaration.order)),
                0, declaration.has_var };
            place = ++count;
            table.has_slot[property / 64] |= std::uint64_t { 1 } << (property % 64);
            table.has_slot_words |= std::uint64_t { 1 } << (property / 64);
        }
        end = base;
    }
    merged.ancestor_values |= before.ancestor_values;
    merged.added = before.added - end;
    table.slot_count = count;
    return true;
}

// `merge_last_declarations` of `rules`, none of whose declarations is important, from the
// longest kept merge of the rules they begin with (and a merge kept where they part from
// the lists merged before) in a pass with merged beginnings; `kept` gets the kept merge the
// table's slots go over (none), `taken` counts the merges from a kept one.
bool merge_plain_declarations(BatchTable& table, std::span<style::Style const* const> rules, MergedRules& merged,
    KeptMerge& kept, std::uint64_t& taken)
{
    MergedPrefixes* const prefixes = t_merged_prefixes;
    if (prefixes == nullptr) {
        kept = {};
        return merge_last_declarations<false>(table, rules, merged, kept);
    }
    MergedPrefixes::Walk const walk = prefixes->walk(rules);
    std::size_t depth = walk.kept_depth;
    kept = walk.kept;
    if (walk.met_depth > depth && prefixes->has_room()) {
        MergedRules met;
        merge_last_declarations<false>(table, rules.subspan(depth, walk.met_depth - depth), met, kept);
        kept = prefixes->keep(walk.met_depth, table, met, kept);
        depth = walk.met_depth;
    }
    taken += depth != 0 ? 1 : 0;
    return merge_last_declarations<false>(table, rules.subspan(depth), merged, kept);
}

// Stores the declaration of `slot` in `place`.
void store_slot(PropertyDeclaration& place, BatchSlot const& slot)
{
    place.value = slot.source->value;
    place.order = slot.order;
    place.important = slot.important;
    place.has_var = slot.has_var;
}

// What the writer of a list keeps while it makes the entries (`WrittenSlots`): every slot's
// order is raised by `raise`; a slot without a source stands for the held declaration at its
// order, in `held`, which `movable` is where they may be moved from (else null); `first` is
// the slot of the list's first entry, and `owners` counts the values that own something.
struct WrittenList {
    std::uint32_t raise;
    style::Style::Entry const* held;
    style::Style::Entry* movable;
    BatchSlot const* const* first;
    DeclaredStyle::ValueOwners owners;
};

// A copy of `value`, counted in `list` where it owns something, as the entry at `place`.
// OPTIMIZATION: keywords, colours and lengths (most of a sheet's values) are copied as their
// own alternative, a few stores each: the variant's copy went through its table of copies,
// a call each. Each case knows whether its value owns something, at a test at most.
[[gnu::always_inline]] inline style::PropertyValue copy_of_value(
    style::PropertyValue const& value, WrittenList& list, BatchSlot const* const* place)
{
    using Tag = style::PropertyValue::Tag;
    auto const& variant = value.value();
    switch (value.tag()) {
    case Tag::Enum:
        return *std::get_if<static_cast<std::size_t>(Tag::Enum)>(&variant);
    case Tag::Length: {
        auto const& length = *std::get_if<static_cast<std::size_t>(Tag::Length)>(&variant);
        if (length.calc != nullptr) [[unlikely]] {
            list.owners.note(std::size_t(place - list.first));
        }
        return length;
    }
    case Tag::Color:
        return *std::get_if<static_cast<std::size_t>(Tag::Color)>(&variant);
    default:
        if (DeclaredStyle::owns_something(value)) {
            list.owners.note(std::size_t(place - list.first));
        }
        return value;
    }
}

// A declaration of the slot at `place` of `list`, made where it is stored.
// NOTE: a conversion, not a constructor of four arguments: the pair is made in place from it
// (parenthesised aggregate initialisation is not in every compiler the tree builds with).
struct SlotDeclaration {
    BatchSlot const* const* place;
    WrittenList& list;
    operator PropertyDeclaration() const
    {
        BatchSlot const& slot = **place;
        return { copy_of_value(slot.source->value, list, place), slot.order + list.raise, 0, slot.has_var };
    }
};

#if defined(__clang__)
#define BRINDLE_DOCUMENT_WRITE_OUT_OF_LINE [[gnu::noinline]]
#else
#define BRINDLE_DOCUMENT_WRITE_OUT_OF_LINE [[gnu::noipa]]
#endif

// The declarations of a style's new list, in order, as `write_last_declarations` makes it
// (see `WrittenList`): for each slot its declaration, its order raised; for a slot without a
// source, the held declaration at its order, moved where the held ones may be moved from,
// else copied.
// OPTIMIZATION: a forward iterator, so that the list is made by its constructor: of its
// exact size at once, each entry made where it goes with no test for room, and no state
// of the walk left on the stack around a value's copy, which may call out (the list's is
// read through one pointer).
class WrittenSlots {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = style::Style::Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    // Made into the entry where it is stored.
    struct reference {
        BatchSlot const* const* place;
        WrittenList& list;
        operator style::Style::Entry() const
        {
            BatchSlot const& slot = **place;
            if (slot.source == nullptr) [[unlikely]] {
                return held_entry(slot);
            }
            return { slot.property, SlotDeclaration { place, list } };
        }
        style::Style::Entry held_entry(BatchSlot const& slot) const
        {
            if (DeclaredStyle::owns_something(list.held[slot.order].second.value)) {
                list.owners.note(std::size_t(place - list.first));
            }
            if (list.movable != nullptr) {
                return std::move(list.movable[slot.order]);
            }
            return list.held[slot.order];
        }
    };

    WrittenSlots(BatchSlot const* const* at, WrittenList& list)
        : m_at(at)
        , m_list(&list)
    {
    }
    reference operator*() const { return { m_at, *m_list }; }
    WrittenSlots& operator++()
    {
        ++m_at;
        return *this;
    }
    WrittenSlots operator++(int)
    {
        WrittenSlots const before = *this;
        ++m_at;
        return before;
    }
    bool operator==(WrittenSlots const& other) const { return m_at == other.m_at; }

private:
    BatchSlot const* const* m_at;
    WrittenList* m_list;
};

// Writes the slots `merge_last_declarations` left in `table` and those of `kept` (the merge
// they went over) into `target` as its new list, with the declarations `held` before (for
// `DeclaredStyle::write_properties`, `movable` where they may be moved from): each slot over
// a held declaration of the same property or else where the property goes among them, each
// order raised by `end`, the counter after the rules (those of `kept` by `kept_end`, the
// counter after its rules); then clears the table. Returns what it found of the list's
// values that own something.
// OPTIMIZATION: into a list of its own exact size, in id order (`take_merged_slots`), each
// declaration made once where it is stored and each stored one moved once: filling the
// list's room, then copying over the empty values, took half again as long. The slots are
// put in order first, which counts them, and the list is made from them after (see
// `WrittenSlots`). Out of line, and not told which table it is given: with the address of
// the per-thread table known, the walk worked it out again for each slot.
BRINDLE_DOCUMENT_WRITE_OUT_OF_LINE DeclaredStyle::ValueOwners write_last_declarations(style::Style& target,
    std::span<style::Style::Entry const> held_list, style::Style::Entry* movable, BatchTable& table,
    KeptMerge const& kept, std::uint32_t end, std::uint32_t kept_end)
{
    // The table's orders counted as those of `kept`, so that every slot is raised alike.
    std::uint32_t const table_shift = end - kept_end;
    BatchSlot* const table_slots = table.slots.data();
    std::uint32_t const table_count = table.slot_count;
    for (std::uint32_t at = 0; at < table_count; ++at) {
        table_slots[at].order += table_shift;
    }
    // A held declaration of a property that no slot holds gets a slot without a source
    // after the table's, holding its place in the held list: below the limit, as every
    // property of the table and these are apart.
    auto* const held_first = held_list.data();
    auto* held = held_first;
    auto* const held_last = held + held_list.size();
    BatchSlot* held_slot = table_slots + table_count;
    BatchSlot const** const ordered = table.written.data();
    BatchSlot const** ordered_end = ordered;
    auto take_held_below = [&](std::uint32_t property) {
        for (; held != held_last && held->first < property; ++held) {
            BASE_CHECK(held_slot != table_slots + batch_property_limit);
            *held_slot = { held->first, nullptr, static_cast<std::uint32_t>(held - held_first), 0, 0 };
            *ordered_end++ = held_slot++;
        }
    };
    // OPTIMIZATION: the id of the next held declaration (past every id when none is left),
    // so that a slot before it costs one test: a style holds few.
    std::uint32_t next_held = held != held_last ? held->first : past_every_id;
    take_merged_slots(table, kept, [&](BatchSlot const& slot, bool) {
        if (slot.property >= next_held) [[unlikely]] {
            take_held_below(slot.property);
            held += held != held_last && held->first == slot.property ? 1 : 0;
            next_held = held != held_last ? held->first : past_every_id;
        }
        *ordered_end++ = &slot;
    });
    take_held_below(past_every_id);
    auto& stored = target.properties;
    WrittenList list { kept_end, held_first, movable, ordered, {} };
    stored = std::remove_reference_t<decltype(stored)>(
        WrittenSlots(ordered, list), WrittenSlots(ordered_end, list), stored.get_allocator());
    return list.owners;
}

// Writes the slots of `table` into `target`, whose declarations are the held slots: the
// new properties in id order, each where it goes among the stored ones, from the back, so
// that every stored one moves once; then clears the table for the ids it used.
void write_batch(style::Style& target, BatchTable& table)
{
    std::span<BatchSlot> const slots(table.slots.data(), table.slot_count);
    auto& stored = target.properties;
    std::size_t const held = stored.size();
    std::size_t const added = slots.size() - held;
    std::sort(slots.begin() + std::ptrdiff_t(held), slots.end(),
        [](BatchSlot const& a, BatchSlot const& b) { return a.property < b.property; });
    for (std::size_t at = 0; at < held; ++at) {
        if (slots[at].source != nullptr) {
            store_slot(stored[at].second, slots[at]);
        }
    }
    stored.resize(held + added);
    std::size_t read = held;
    std::size_t write = held + added;
    for (std::size_t next = slots.size(); next > held; --next) {
        BatchSlot const& slot = slots[next - 1];
        while (read > 0 && stored[read - 1].first > slot.property) {
            --read;
            --write;
            stored[write] = std::move(stored[read]);
        }
        --write;
        stored[write].first = slot.property;
        store_slot(stored[write].second, slot);
    }
    for (BatchSlot const& slot : slots) {
        table.slot_of[slot.property] = 0;
    }
    table.slot_count = 0;
}

// Whether applying rules whose `batch_reach` is `reach` one by one to `target` takes the
// road `Document::apply_rules` stands for in every step: no log and no appending, every
// list ascending by ids below the limit, no counter property, and no order near the
// largest value.
bool batch_applies(style::Style const& target, std::int64_t reach)
{
    if (target.declaration_log || target.appends_only || target.order_counter < 0
        || resets_or_increments_counters(target) || !below_batch_limit(target)) {
        return false;
    }
    // Every figure is at least 0, so the sum stays below the mark exactly when every
    // partial sum does.
    return reach + target.order_counter < Document::batch_refused;
}

}

std::int64_t Document::batch_reach(std::span<style::Style const* const> rules)
{
    std::int64_t reach = 0;
    for (style::Style const* rule : rules) {
        auto const& incoming = rule->properties;
        if (!below_batch_limit(*rule) || rule->order_counter < 0) {
            return batch_refused;
        }
        std::uint32_t previous = 0;
        std::int64_t most_order = 0;
        for (std::size_t j = 0; j < incoming.size(); ++j) {
            // Out of order, or a counter property (the two are neighbours).
            if ((j > 0 && incoming[j].first <= previous) || incoming[j].first - property_counter_reset <= 1) {
                return batch_refused;
            }
            previous = incoming[j].first;
            most_order = std::max<std::int64_t>(most_order, incoming[j].second.order);
        }
        // The counter grows by at most the larger of the rule's count and its own counter.
        reach += std::int64_t(incoming.size()) + rule->order_counter + most_order;
        if (reach >= batch_refused) {
            return batch_refused;
        }
    }
    return reach;
}

std::int64_t Document::batch_reach(stylesheet::RuleStyle const& rule) { return rule.batch_reach(); }

void Document::apply_rules(string_id::StringIdTable& names, ElementId id, std::span<style::Style const* const> rules)
{
    apply_rules(names, id, rules, batch_reach(rules));
}

void Document::apply_rules(string_id::StringIdTable& names, ElementId id, std::span<style::Style const* const> rules,
    std::int64_t reach, RulesImportant important)
{
    element::DeclaredStyle& declared = elements[id].edit_element_fields().style;
    style::Style const& current = *declared;
    if (!batch_applies(current, reach)) {
        for (style::Style const* rule : rules) {
            apply_rule(names, id, *rule);
        }
        return;
    }
    if (declared_style_memo) {
        declared_style_memo->forget(id);
    }
    // OPTIMIZATION: the declarations of every rule go through one table by property id, in
    // order, each taking the place and order applying its rule would give it, and the style is
    // written once at the end: merged rule by rule, each rule shifted the stored
    // declarations after its own and copied a value for every declaration overridden later.
    BatchTable& table = t_batch_table;
    BatchSlot* const slots = table.slots.data();
    table.slot_count = 0;
    bool held_important = false;
    for (auto const& entry : current.properties) {
        held_important |= entry.second.important != 0;
    }
    KeptMerge kept;
    if (MergedRules merged; !held_important
        && (important == RulesImportant::none
                ? merge_plain_declarations(table, rules, merged, kept, merges_from_kept_prefixes)
                : merge_last_declarations<true>(table, rules, merged, kept))) {
        declared.write_properties(
            [&](style::Style& target, std::span<style::Style::Entry const> held, style::Style::Entry* movable) {
                // Each rule's mark of values that read the ancestors, as applying it alone takes it.
                target.ancestor_values |= merged.ancestor_values;
                // The counter where every declaration counts (none is important): `batch_applies`
                // keeps it far below the largest value.
                std::int64_t const end = target.order_counter + merged.added;
                target.order_counter = static_cast<std::int32_t>(end);
                // The orders of `kept` are counted back from the counter after its rules, which the
                // rules merged after them raised by what they added.
                return write_last_declarations(target, held, movable, table, kept, static_cast<std::uint32_t>(end),
                    static_cast<std::uint32_t>(end - (merged.added - kept.added)));
            });
        return;
    }
    style::Style& target = declared.edit();
    auto& stored = target.properties;
    for (style::Style const* rule : rules) {
        target.ancestor_values |= rule->ancestor_values;
    }
    for (std::size_t at = 0; at < stored.size(); ++at) {
        auto const& [property, declaration] = stored[at];
        // Ascending ids below the limit (`batch_applies`): one slot for each at most.
        BASE_CHECK(table.slot_count < batch_property_limit);
        slots[table.slot_count] = { property, nullptr, declaration.order, declaration.important, declaration.has_var };
        table.slot_of[property] = ++table.slot_count;
    }
    std::int32_t counter = target.order_counter;
    for (style::Style const* rule : rules) {
        std::int64_t const base = counter;
        std::int32_t taken = 0;
        for (auto const& [property, declaration] : rule->properties) {
            auto const order = static_cast<std::uint32_t>(base + std::int64_t(declaration.order));
            std::uint32_t& place = table.slot_of[property];
            if (place == 0) {
                slots[table.slot_count] = { property, &declaration, order, declaration.important, declaration.has_var };
                place = ++table.slot_count;
                ++taken;
                continue;
            }
            BatchSlot& slot = slots[place - 1];
            if (!slot.important || declaration.important) {
                slot.source = &declaration;
                slot.order = order;
                slot.important = declaration.important;
                slot.has_var = declaration.has_var;
                ++taken;
            }
        }
        counter += taken;
        counter = std::max(counter, static_cast<std::int32_t>(base + rule->order_counter));
    }
    target.order_counter = counter;
    write_batch(target, table);
}

void Document::apply_pending_declarations(EngineContext& context)
{
    auto apply_pending = [&](ElementId id) {
        // OPTIMIZATION: an element with no hint left to apply (most of them) is read, not
        // edited: the edit and the call showed in the cost of the walk, and an edit clears
        // the style pass's sharing memo, which a patch's walk otherwise threw away for every
        // element of the page.
        if (ElementFields const& fields = elements[id].element_fields();
            fields.applied_hint_count != fields.presentational_hints.size()) {
            apply_hints(context, id, fields.applied_hint_count, fields.presentational_hints.size());
            elements[id].edit_element_fields().applied_hint_count
                = elements[id].edit_element_fields().presentational_hints.size();
        }
        if (elements[id].element_fields().needs_master_match && !elements[id].element_fields().master_matched) {
            elements[id].edit_element_fields().master_matched = 1;
            std::vector<Selector*> rules = master_sheet.selectors;
            apply_stylesheet(context, id, rules);
        }
    };
    std::size_t const count = elements.size();
    if (fresh_text_marks.empty()) {
        for (ElementId id = 0; id < count; ++id) {
            // A word or space holds no hints and asks for no rules.
            if (elements[id].fields) {
                apply_pending(id);
            }
        }
        return;
    }
    // OPTIMIZATION: the build's words and spaces, which hold no fields, by their marks, a
    // run at once, without reading their records: a page has a record per word.
    for (ElementId id = 0; id < count; ++id) {
        if (fresh_text_marks.marked(id)) {
            id = static_cast<ElementId>(std::min(fresh_text_marks.next_unmarked(id), count) - 1);
            continue;
        }
        if (elements[id].fields) {
            apply_pending(id);
        }
    }
}

void Document::reapply_rules(EngineContext& context, ElementId id)
{
    reapply_subtree(context, id);
    finish_refresh(context);
}

void Document::reapply_subtree(EngineContext& context, ElementId id)
{
    if (element(id).kind >= kind_script) {
        return;
    }
    DepthScope depth(*this, refresh_depth);
    reapply_children(context, id);
    rebuild_declared_style(context, id);
}

void Document::reapply_children(EngineContext& context, ElementId id)
{
    elements[id].edit_element_fields().cascaded_style_valid = 0;
    for (std::size_t i = 0; i < elements[id].children.size(); ++i) {
        ElementId child = elements[id].children[i];
        if (elements[child].computed_style->display == display_inline_text) {
            continue;
        }
        if (generated_child_side(id, child)) {
            // Its declared style is built again with its parent's (`rebuild_declared_style`).
            reapply_children(context, child);
        } else {
            reapply_subtree(context, child);
        }
    }
}

std::optional<ElementId> Document::generated_child(ElementId parent, bool after) const
{
    auto const& children = elements[parent].children;
    if (children.empty()) {
        return std::nullopt;
    }
    ElementId const edge = after ? children.back() : children.front();
    ElementRecord const& record = elements[edge];
    if (!is_html_kind(record.kind) || record.tag != (after ? tag_after : tag_before)) {
        return std::nullopt;
    }
    return edge;
}

std::optional<std::uint32_t> Document::generated_child_side(ElementId parent, ElementId child) const
{
    if (generated_child(parent, true) == child) {
        return match_after;
    }
    if (generated_child(parent, false) == child) {
        return match_before;
    }
    return std::nullopt;
}

void Document::clear_declared_style(ElementId id)
{
    ElementRecord& record = element(id);
    // A style that fed counters before the rebuild moves them when it loses that part,
    // so the counters are built again afterwards as when it gains one.
    if (refresh_depth > 0 && !replaying_counters && style_feeds_counters(*record.element_fields().style)) {
        counters_met = 1;
    }
    record.edit_element_fields().style.clear_properties();
    record.edit_element_fields().counter_increment_passes = 0;
}

void Document::apply_own_entries_before(EngineContext& context, ElementId id, std::size_t& next, std::uint32_t sheet)
{
    for (; next < elements[id].element_fields().matched_rules.size(); ++next) {
        Selector const& rule = *elements[id].element_fields().matched_rules[next].rule;
        if (rule.style && rule.style->sheet_tag >= sheet) {
            return;
        }
        apply_matched_entry(context, id, next);
    }
}

void Document::rebuild_declared_style(EngineContext& context, ElementId id)
{
    if (auto parent = elements[id].parent; parent && generated_child_side(*parent, id)) {
        rebuild_generated_child(context, *parent, id);
        return;
    }
    // The generated children take this element's rules for them and their own as the
    // creation gave them: each sheet's rules of the element, then that sheet's rules of the
    // child (the sheet's pass reaches the child after its parent).
    struct Generated {
        ElementId id;
        std::size_t next;
    };
    absl::InlinedVector<Generated, 2> generated;
    for (bool const after : { false, true }) {
        if (auto const child = generated_child(id, after)) {
            generated.push_back({ *child, 0 });
            clear_declared_style(*child);
            drop_generated_content(*child);
        }
    }
    clear_declared_style(id);
    bool hints_done = false;
    // Entries may be appended while rules are applied (generated content); the list is
    // walked by index.
    for (std::size_t i = 0; i < elements[id].element_fields().matched_rules.size(); ++i) {
        Selector const& rule = *elements[id].element_fields().matched_rules[i].rule;
        if (rule.style) {
            for (Generated& child : generated) {
                apply_own_entries_before(context, child.id, child.next, rule.style->sheet_tag);
            }
        }
        // Hints stand after the master rules and before every other sheet's.
        if (!hints_done && rule.style && rule.style->sheet_tag != master_sheet_number) {
            hints_done = true;
            apply_hints(context, id, 0, elements[id].element_fields().applied_hint_count);
        }
        apply_matched_entry(context, id, i);
        if (rule.has_pseudo_element()) {
            // A child the entry created takes its own entries from here on, as a new one
            // is offered the sheets from the one that created it.
            for (bool const after : { false, true }) {
                auto const child = generated_child(id, after);
                if (child && std::none_of(generated.begin(), generated.end(), [&](Generated const& known) {
                        return known.id == *child;
                    })) {
                    generated.push_back({ *child, 0 });
                }
            }
        }
    }
    if (!hints_done) {
        apply_hints(context, id, 0, elements[id].element_fields().applied_hint_count);
    }
    for (Generated& child : generated) {
        apply_own_entries_before(context, child.id, child.next, UINT32_MAX);
    }
    // A generated child that no rule holding now creates is one a new document lacks.
    remove_uncreated_generated_children(context, id);
}

void Document::rebuild_generated_child(EngineContext& context, ElementId parent, ElementId id)
{
    std::uint32_t const side = *generated_child_side(parent, id);
    clear_declared_style(id);
    drop_generated_content(id);
    std::size_t next = 0;
    MatchContext match_context = make_match_context(*this, context);
    for (std::size_t i = 0; i < elements[parent].element_fields().matched_rules.size(); ++i) {
        Selector const& rule = *elements[parent].element_fields().matched_rules[i].rule;
        if (rule.style) {
            apply_own_entries_before(context, id, next, rule.style->sheet_tag);
        }
        // Only the parent's rules for this side: the others style the parent or its
        // other generated child, which are not rebuilt here.
        std::uint32_t const match = matches_element(match_context, parent, rule, false);
        std::uint32_t const rule_side = match >= match_after ? match_after : match >= match_before ? match_before : 0;
        if (rule_side == side) {
            apply_matched_entry(context, parent, i);
        }
    }
    apply_own_entries_before(context, id, next, UINT32_MAX);
    elements[id].edit_element_fields().cascaded_style_valid = 0;
}

void Document::apply_matched_entry(EngineContext& context, ElementId id, std::size_t index)
{
    Selector const& rule = *elements[id].element_fields().matched_rules[index].rule;
    elements[id].edit_element_fields().matched_rules[index].applied = 0;
    if (!media_in_use(rule)) {
        return;
    }
    MatchContext match_context = make_match_context(*this, context);
    std::uint32_t match = matches_element(match_context, id, rule, false);
    if (match == 0) {
        return;
    }
    // A sheet's selector has its rule's style.
    BASE_CHECK(rule.style != nullptr);
    if ((match & match_needs_state) != 0 && matches_element(match_context, id, rule, true) == 0) {
        return;
    }
    std::size_t const made_before = made_content.size();
    std::uint8_t const kind = elements[id].kind;
    if (match >= match_before) {
        // As its offer did: a generated child's own rule of its pseudo-element (a lone
        // `::after`) styles the child itself; the element's rule styles its generated
        // child, creating it or removing it ("content: none"). Marked applied as offering
        // marks it, so that a change of its state is seen (`styles_need_update`).
        offer_rule_to_generated_child(context, id, rule, match);
    } else {
        style::Style const& declarations = rule.style->style;
        if (kind == kind_before || kind == kind_after) {
            apply_rule_to_generated_child(context, id, declarations);
        } else {
            apply_rule(*context.names, id, declarations);
        }
    }
    elements[id].edit_element_fields().matched_rules[index].applied = 1;
    if (made_content.size() != made_before) {
        take_made_content(context, made_before, rule.style->sheet_tag);
    }
}

void Document::finish_refresh(EngineContext& context)
{
    if (refresh_depth != 0 || apply_depth != 0 || !counters_met || !root) {
        return;
    }
    counters_met = 0;
    // Counters are what one pass in creation order gives from empty maps: every declared
    // style is cleared and built again sheet by sheet, in document order, with the
    // counter steps and the generated content they feed.
    DepthScope depth(*this, refresh_depth);
    replaying_counters = 1;
    for (ElementRecord& record : elements) {
        if (record.kind < kind_script) {
            record.edit_element_fields().style.clear_properties();
            record.edit_element_fields().counter_increment_passes = 0;
        }
        if (record.fields) {
            record.fields->counters.clear();
        }
    }
    for (std::uint32_t number : { master_sheet_number, document_sheet_number, extra_sheet_number }) {
        replay_sheet(context, *root, number);
    }
    replaying_counters = 0;
    compute_styles(context, *root, true);
}

void Document::replay_sheet(EngineContext& context, ElementId id, std::uint32_t number)
{
    if (element(id).kind >= kind_script) {
        return;
    }
    if (number == document_sheet_number) {
        apply_hints(context, id, 0, elements[id].element_fields().applied_hint_count);
    }
    for (std::size_t i = 0; i < elements[id].element_fields().matched_rules.size(); ++i) {
        Selector const& rule = *elements[id].element_fields().matched_rules[i].rule;
        if (rule.style && rule.style->sheet_tag == number) {
            apply_matched_entry(context, id, i);
        }
    }
    for (std::size_t i = 0; i < elements[id].children.size(); ++i) {
        ElementId child = elements[id].children[i];
        if (elements[child].computed_style->display != display_inline_text) {
            replay_sheet(context, child, number);
        }
    }
}

bool Document::styles_need_update(EngineContext& context, ElementId id)
{
    if (element(id).kind >= kind_script) {
        return false;
    }
    MatchContext match_context = make_match_context(*this, context);
    for (MatchedRule const& entry : elements[id].element_fields().matched_rules) {
        if (!media_in_use(*entry.rule)) {
            continue;
        }
        // An entry of a pseudo-element (`p:hover::after`) is marked applied where it held,
        // as a plain one is: the mark is 1 exactly where the rule held.
        std::uint8_t const holds = matches_element(match_context, id, *entry.rule, true) != 0 ? 1 : 0;
        if (holds != entry.applied) {
            return true;
        }
    }
    return false;
}

bool Document::refresh_styles(EngineContext& context, ElementId id, RedrawSink const& sink)
{
    bool restyled = refresh_subtree(context, id, sink);
    finish_refresh(context);
    return restyled;
}

bool Document::refresh_subtree(EngineContext& context, ElementId id, RedrawSink const& sink)
{
    DepthScope depth(*this, refresh_depth);
    if (element(id).computed_style->display == display_inline_text) {
        return false;
    }
    bool restyled = false;
    if (styles_need_update(context, id)) {
        collect_redraw_boxes(context.container, id, sink);
        reapply_subtree(context, id);
        compute_styles(context, id, true);
        restyled = true;
    }
    for (std::size_t i = 0; i < elements[id].children.size(); ++i) {
        restyled = refresh_subtree(context, elements[id].children[i], sink) || restyled;
    }
    return restyled;
}

void Document::collect_redraw_boxes(DocumentContainer& container, ElementId id, RedrawSink const& sink)
{
    render_item::RenderItemArena const& items = render.items;
    auto is_fixed = [this](render_item::RenderItem const& item) {
        return element(item.element).computed_style->position == element::position_fixed;
    };
    auto viewport_origin = [&container] {
        ViewportRect viewport;
        container.get_viewport(viewport);
        return std::pair { viewport.x, viewport.y };
    };
    auto report = [&](ElementId owner) {
        // A copy: the sink is the caller's and may reach the document.
        RenderItemHandles const handles = element(owner).render_items;
        for (RenderItemHandle handle : handles) {
            if (!items.is_live(handle)) {
                continue;
            }
            // 1. The offset of the item's parent content box in the document.
            render_item::RenderItem const& record = items.item(handle);
            float dx = 0;
            float dy = 0;
            bool attached = true;
            if (is_fixed(record)) {
                std::tie(dx, dy) = viewport_origin();
            } else {
                StickyOffset const own = sticky_offset(*this, handle);
                dx = own.dx;
                dy = own.dy;
                // DEVIATION: a live item below a freed one is out of the tree (a table item
                // that the last build's table list or a patch keeps alive): it reports
                // nothing instead of stopping the program.
                attached = add_ancestor_offsets(*this, handle, dx, dy, viewport_origin);
            }
            if (!attached) {
                continue;
            }
            // 2. Its line or cell boxes, else its border box.
            if (auto const boxes = inline_boxes(*this, handle)) {
                render_item::RenderItem const& item = items.item(handle);
                float const scroll_x = item.scroll_state() ? item.scroll_state()->offset_x : 0;
                float const scroll_y = item.scroll_state() ? item.scroll_state()->offset_y : 0;
                for (render_item::BoxRect const& box : *boxes) {
                    sink(RedrawBox { box.x - scroll_x + dx, box.y - scroll_y + dy, box.width, box.height });
                }
            } else {
                render_item::RenderItem const& item = items.item(handle);
                sink(RedrawBox { item.border_box_left() + dx, item.border_box_top() + dy, item.border_box_width(),
                    item.border_box_height() });
            }
        }
    };
    report(id);
    // A copy, as above.
    std::vector<ElementId> const children = element(id).children.to_vector();
    for (ElementId child : children) {
        report(child);
    }
}

bool Document::media_changed(EngineContext& context)
{
    // 1. and 2.
    raise_media_generation();
    media_query::MediaFeatures before = media_features;
    context.container.get_media_features(media_features);
    bool resized = before.width != media_features.width || before.height != media_features.height;
    std::vector<std::uint8_t> used_before;
    used_before.reserve(media_lists.size());
    for (auto const& list : media_lists) {
        used_before.push_back(list->matches);
    }
    bool changed = update_media_lists(*context.names, media_features);
    if (resized && holds_viewport_units) {
        return true;
    }
    if (!changed || !root) {
        return false;
    }
    // DEVIATION: a rebuild restyles the generated children that exist and never makes or
    // removes one, so a flipped rule of a pseudo-element would leave the document unlike
    // a new one; the caller creates it again, as for viewport units.
    std::vector<MediaList const*> flipped;
    for (std::size_t i = 0; i < media_lists.size(); ++i) {
        if (media_lists[i]->matches != used_before[i]) {
            flipped.push_back(media_lists[i].get());
        }
    }
    std::sort(flipped.begin(), flipped.end());
    for (std::uint32_t number : { master_sheet_number, document_sheet_number, extra_sheet_number }) {
        for (Selector const* rule : sheet(number).selectors) {
            if (rule->style && rule->style->media
                && std::binary_search(flipped.begin(), flipped.end(), rule->style->media)
                && styles_generated_child(*rule)) {
                return true;
            }
        }
    }
    // 3.
    reapply_rules(context, *root);
    compute_styles(context, *root, true);
    // 4. and 5. The build of a new document, without its raise of `media_generation`.
    rebuild_render_tree(context);
    return false;
}

bool holds_viewport_unit(std::string_view text)
{
    auto is_name = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || static_cast<unsigned char>(c) >= 0x80;
    };
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    auto lower = [](char c) { return static_cast<char>(c | 0x20); };
    // Whether a unit starts at the "v" or "V" at `at` (past the first byte).
    auto unit_at = [&](std::size_t at) {
        char const before = text[at - 1];
        bool const after_number = is_digit(before)
            || (at >= 2 && is_digit(text[at - 2])
                && (lower(before) == 'd' || lower(before) == 's' || lower(before) == 'l'));
        if (!after_number) {
            return false;
        }
        for (std::string_view unit : { "vmin", "vmax", "vw", "vh" }) {
            if (at + unit.size() > text.size()) {
                continue;
            }
            bool same = true;
            for (std::size_t k = 1; k < unit.size(); ++k) {
                same = same && lower(text[at + k]) == unit[k];
            }
            if (same && (at + unit.size() == text.size() || !is_name(text[at + unit.size()]))) {
                return true;
            }
        }
        return false;
    };
    // OPTIMIZATION: every unit starts with a "v", which a sheet holds far more rarely than a
    // digit: the search stops at each "v" only, and looks back for the number before it.
    std::size_t at = 1;
#if defined(__SSE2__)
    // OPTIMIZATION: sixteen bytes are looked at at once ("V" | 0x20 is "v", as for `lower`).
    auto const case_bit = _mm_set1_epi8(0x20);
    auto const vs = _mm_set1_epi8('v');
    for (; at + 16 <= text.size(); at += 16) {
        auto const chunk = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text.data() + at));
        auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(chunk, case_bit), vs)));
        while (hits != 0) {
            if (unit_at(at + static_cast<std::size_t>(std::countr_zero(hits)))) {
                return true;
            }
            hits &= hits - 1;
        }
    }
#endif
    for (; at < text.size(); ++at) {
        if (lower(text[at]) == 'v' && unit_at(at)) [[unlikely]] {
            return true;
        }
    }
    return false;
}

}
