#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "brindle/document/font_cache.h"
#include "brindle/element/computed_style.h"
#include "brindle/element/element_record.h"
#include "brindle/element/matched_rules.h"

namespace brindle::document {

// A sharing key with its hash, worked out once when the key is made: a key is a few hundred
// bytes (eight an applied rule), which a general string hash read again at every look-up,
// insertion and growth of the cache. Its text is held by the cache's `SharingKeyTexts`, which
// alone makes keys.
class SharingKey {
public:
    // Eight bytes a step (a polynomial in the words, the tail's bytes as one more word),
    // then the length and a final mix for the table's low and high bits alike. Keys are not
    // chosen by pages: their bytes are serials, tag ids and the addresses of rules. The
    // style pass makes its keys eight bytes a word and hashes each word as it writes it.
    static constexpr std::uint64_t hash_start = 0x9E3779B97F4A7C15ull;
    static std::uint64_t hash_word(std::uint64_t h, std::uint64_t word) { return (h + word) * 0x9E3779B97F4A7C15ull; }
    static std::size_t hash_end(std::uint64_t h, std::size_t size)
    {
        h = (h ^ size) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return static_cast<std::size_t>(h);
    }
    static std::size_t hash_of(std::string_view text)
    {
        std::uint64_t h = hash_start;
        std::size_t at = 0;
        for (; at + 8 <= text.size(); at += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + at, 8);
            h = hash_word(h, word);
        }
        if (at < text.size()) {
            std::uint64_t tail = 0;
            std::memcpy(&tail, text.data() + at, text.size() - at);
            h = hash_word(h, tail);
        }
        return hash_end(h, text.size());
    }

    std::string_view text;
    std::size_t hash;

private:
    friend class SharingKeyTexts;
    SharingKey(std::string_view kept, std::size_t key_hash)
        : text(kept)
        , hash(key_hash)
    {
    }
};

// The texts of the style cache's keys, copied into chunks of their own and freed all at once
// with the cache.
// OPTIMIZATION: a key's own string took an allocation to make and one to free, for each of
// the page's distinct styles.
class SharingKeyTexts {
public:
    // Past this many bytes of texts no entry holds (an entry kept by another computation
    // under the same key), the cache is emptied.
    static constexpr std::size_t unheld_limit = std::size_t(1) << 20;

    SharingKeyTexts() = default;
    SharingKeyTexts(SharingKeyTexts const&) = delete;
    SharingKeyTexts& operator=(SharingKeyTexts const&) = delete;
    // The texts go with their chunks; the one moved from holds none.
    SharingKeyTexts(SharingKeyTexts&& from) noexcept
        : m_chunks(std::move(from.m_chunks))
        , m_at(std::exchange(from.m_at, nullptr))
        , m_end(std::exchange(from.m_end, nullptr))
        , m_unheld(std::exchange(from.m_unheld, 0))
    {
        from.m_chunks.clear();
    }
    SharingKeyTexts& operator=(SharingKeyTexts&& from) noexcept
    {
        if (this != &from) {
            m_chunks = std::move(from.m_chunks);
            from.m_chunks.clear();
            m_at = std::exchange(from.m_at, nullptr);
            m_end = std::exchange(from.m_end, nullptr);
            m_unheld = std::exchange(from.m_unheld, 0);
        }
        return *this;
    }

    // A key of a copy of `text`, which stays until `clear`.
    SharingKey keep(std::string_view text, std::size_t hash)
    {
        if (text.size() > static_cast<std::size_t>(m_end - m_at)) {
            std::size_t const size = std::max(chunk_size, text.size());
            m_chunks.push_back(std::make_unique_for_overwrite<char[]>(size));
            m_at = m_chunks.back().get();
            m_end = m_at + size;
        }
        char* const kept = m_at;
        if (!text.empty()) {
            std::memcpy(kept, text.data(), text.size());
        }
        m_at += text.size();
        return SharingKey(std::string_view(kept, text.size()), hash);
    }
    SharingKey keep(std::string_view text) { return keep(text, SharingKey::hash_of(text)); }
    // Counts the text of a key no entry took.
    void unheld(SharingKey const& key) { m_unheld += key.text.size(); }
    bool too_many_unheld() const { return m_unheld >= unheld_limit; }
    // Frees every text: no key made before may be read after.
    void clear()
    {
        m_chunks.clear();
        m_at = nullptr;
        m_end = nullptr;
        m_unheld = 0;
    }

private:
    static constexpr std::size_t chunk_size = 16384;
    std::vector<std::unique_ptr<char[]>> m_chunks;
    char* m_at { nullptr };
    char* m_end { nullptr };
    std::size_t m_unheld { 0 };
};

// What a sharing key is looked up by: its text and hash, neither copied.
struct SharingKeyProbe {
    std::string_view text;
    std::size_t hash;
};

// What a sharing key's candidates are looked up by: the hash and size alone, which a key of
// other bytes may share (`find_sharing_key`).
struct SharingKeyCandidateProbe {
    std::size_t size;
    std::size_t hash;
};

struct SharingKeyHash {
    using is_transparent = void;
    std::size_t operator()(SharingKey const& key) const { return key.hash; }
    std::size_t operator()(SharingKeyProbe const& key) const { return key.hash; }
    std::size_t operator()(SharingKeyCandidateProbe const& key) const { return key.hash; }
};

struct SharingKeyEq {
    using is_transparent = void;
    // NOTE: bytes compared as such: gcc called `std::string_view`'s `==` out of line.
    static bool same(std::size_t a_hash, std::string_view a, std::size_t b_hash, std::string_view b)
    {
        return a_hash == b_hash && a.size() == b.size()
            && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
    }
    bool operator()(SharingKey const& a, SharingKey const& b) const { return same(a.hash, a.text, b.hash, b.text); }
    bool operator()(SharingKey const& a, SharingKeyProbe const& b) const
    {
        return same(a.hash, a.text, b.hash, b.text);
    }
    bool operator()(SharingKeyProbe const& a, SharingKey const& b) const
    {
        return same(a.hash, a.text, b.hash, b.text);
    }
    bool operator()(SharingKey const& a, SharingKeyCandidateProbe const& b) const
    {
        return a.hash == b.hash && a.text.size() == b.size;
    }
    bool operator()(SharingKeyCandidateProbe const& a, SharingKey const& b) const { return (*this)(b, a); }
};

// The entry of `map` (keyed by `SharingKey`) under the key of `text` and `hash`, or its end.
// OPTIMIZATION: the table is probed by hash and size, and the bytes of the entry it gives are
// compared after: compared inside the probe, the probe's state was saved around each
// comparison's call. Another key of the same hash and size takes a second, full probe.
// Out of line: hashes of 64 bits seldom meet.
template<typename Map>
[[gnu::noinline]] typename Map::iterator find_sharing_key_fully(Map& map, std::string_view text, std::size_t hash)
{
    return map.find(SharingKeyProbe { text, hash });
}
template<typename Map>
[[gnu::always_inline]] inline typename Map::iterator find_sharing_key(Map& map, std::string_view text, std::size_t hash)
{
    auto found = map.find(SharingKeyCandidateProbe { text.size(), hash });
    if (found == map.end() || text.empty() || std::memcmp(found->first.text.data(), text.data(), text.size()) == 0)
        [[likely]] {
        return found;
    }
    return find_sharing_key_fully(map, text, hash);
}

// The cascade's state of one document: the style-sharing cache and its serials, the fonts.
// Room for values that stay where they are while more are taken, cut from chunks that all go
// at once (`clear`): each next chunk holds twice as many as the one before, from `first` up
// to `last`, or as many as one ask needs.
template<typename T, std::size_t first, std::size_t last> class StableChunks {
public:
    // The first of `count` places in one chunk, not taken yet (`take_to` takes them).
    T* room(std::size_t count)
    {
        if (static_cast<std::size_t>(m_end - m_at) < count) {
            grow(count);
        }
        return m_at;
    }
    // Takes the places of the last `room` before `end`.
    void take_to(T* end) { m_at = end; }
    // One place, taken.
    T& take_one()
    {
        T* const place = room(1);
        m_at = place + 1;
        return *place;
    }
    void clear()
    {
        m_chunks.clear();
        m_at = nullptr;
        m_end = nullptr;
    }

private:
    void grow(std::size_t count)
    {
        std::size_t const size = std::max(std::min(first << std::min<std::size_t>(m_chunks.size(), 16), last), count);
        // Words are written before they are read; entries are made.
        if constexpr (std::is_trivial_v<T>) {
            m_chunks.push_back(std::make_unique_for_overwrite<T[]>(size));
        } else {
            m_chunks.push_back(std::make_unique<T[]>(size));
        }
        m_at = m_chunks.back().get();
        m_end = m_at + size;
    }

    std::vector<std::unique_ptr<T[]>> m_chunks;
    T* m_at { nullptr };
    T* m_end { nullptr };
};

struct StyleState {
    // Past this many shared styles the cache is emptied and the serials start again.
    static constexpr std::size_t style_cache_limit = 65536;

    // The room of the style records the style pass computes.
    element::SharedStyle::Room style_records;
    // Computations of one element's style (those served by sharing included).
    std::uint64_t style_computations { 0 };
    // Of those, the ones whose sharing memo stood, so that no key was made.
    std::uint64_t styles_kept_by_memo { 0 };
    // Of those, the ones that took the style kept with their block of rules (`KeptStyle`).
    std::uint64_t styles_kept_with_rules { 0 };
    // Of those, the ones that took a style by their declarations (`declared_styles`).
    std::uint64_t styles_found_by_declarations { 0 };
    // Raised with `style_computations`, and put back by a patch after a restyle that
    // kept the render tree and every layer: what the render tree's positioned lists and the
    // shown texts and fonts were read at.
    std::uint64_t shaping_computations { 0 };
    // Computed styles by sharing key (`sharing_key`, or the key of an element keyed by its
    // parent's inherited fields).
    // OPTIMIZATION: hashed, as keys of one parent share a long head that an ordered map
    // compared again at every level; nothing walks the cache in order.
    // Emptied only through `forget_shared_styles`, which starts a new sharing epoch.
    absl::flat_hash_map<SharingKey, element::SharedStyle, SharingKeyHash, SharingKeyEq> style_cache;
    // Computed styles of elements keyed by their parent's inherited fields, by the head of
    // that key and the element's declarations written out: elements offered different rules
    // often end with the same declarations. An element whose key the cache lacks takes the
    // style found here, which the cache then holds under its key too. Emptied with
    // `style_cache`; takes no entry while the two hold `style_cache_limit` together (the
    // cache alone restarts the serials: the check on every element reads one size).
    absl::flat_hash_map<SharingKey, element::SharedStyle, SharingKeyHash, SharingKeyEq> declared_styles;
    // The texts of the keys of both; emptied with them.
    SharingKeyTexts key_texts;
    // An element's declarations whose key by declarations `declared_styles` holds, with the
    // head of that key (the words before the declarations) and the record held under it: an
    // element of that head whose declarations are alike (`declare_alike` in the style pass)
    // makes that key and finds that record. Elements of one tag take turns in one of the
    // slots, by the tag's low bits. Forgotten whenever `declared_styles` is emptied or gives
    // a key another record.
    // OPTIMIZATION: elements offered different rules often declare alike (a class rule that
    // repeats a value its tag's rules set); told apart from these without writing, hashing
    // and looking up their key, a few dozen words each.
    struct DeclaredCandidate {
        std::array<std::uint64_t, 3> head {};
        // 0 in a slot that holds none.
        std::uint8_t held { 0 };
        // A holder of the element's declared style: its record, shared while the element's
        // holder is, stays as it is while held here.
        element::DeclaredStyle declared;
        element::SharedStyle style;
        // The elements of the slot's head since the last that declared alike: past a few a
        // standing candidate gives way to the next kept.
        std::uint32_t misses { 0 };
    };
    static constexpr std::size_t declared_candidate_count = 64;
    using DeclaredCandidates = std::array<DeclaredCandidate, declared_candidate_count>;
    // Made at the first candidate kept (none before).
    std::unique_ptr<DeclaredCandidates> declared_candidates;
    void forget_declared_candidates() { declared_candidates.reset(); }
    // Raised whenever `style_cache` or `parent_classes` is emptied, or an entry of the cache
    // is given another record. An element's sharing memo (`element::SharingMemo`) of the
    // current epoch names a style record that the cache holds under the key it was made for,
    // and, for a key by the parent's inherited fields, a parent record that `parent_classes`
    // holds: neither was freed, nor changed, since held by two.
    std::uint64_t sharing_epoch { 1 };
    void forget_shared_styles()
    {
        style_cache.clear();
        declared_styles.clear();
        key_texts.clear();
        forget_declared_candidates();
        // The runs' kept styles stand no more, and would hold their records.
        forget_applied_rules();
        ++sharing_epoch;
    }
    // Room for the sharing key of the element being styled, which takes its first bytes;
    // it only grows.
    std::string key_buffer;
    // The rules applied among the entries of a long block of matched rules shared by lists
    // (`element::MatchedRules::is_shared`), as a sharing key holds them: `count` words from
    // `words`, in a chunk of `applied_words`. Writing them takes a key's hash `h` to
    // `h * scale + sum` (`SharingKey::hash_word` is linear in `h`).
    struct AppliedRun {
        std::uintptr_t const* words { nullptr };
        std::uint32_t count { 0 };
        std::uint64_t scale { 1 };
        std::uint64_t sum { 0 };
    };
    // The style record last found or computed for an element keyed by its parent's inherited
    // fields whose rules are a block's, with the head of that key (the words before the rules)
    // and the sharing epoch it was kept in. While the epoch stands the cache holds that record
    // under the key the head and the block's run make (`sharing_epoch`).
    // OPTIMIZATION: elements alike hold one block and, under parents alike, make one key: the
    // key's rules were written, hashed and compared with the cache's, a few hundred bytes, for
    // the record kept here.
    struct KeptStyle {
        std::array<std::uint64_t, 3> head {};
        std::uint64_t epoch { 0 };
        element::SharedStyle style;
    };
    struct AppliedRules {
        // Holds the block: shared entries are never written, and no other list takes the
        // block's address while the entry stands.
        element::MatchedRules block;
        AppliedRun run;
        KeptStyle kept;
    };
    // A mix of a block's address of its own.
    // NOTE: not the hash of pointers that other maps of the pass use: another user of it
    // made gcc call it out of line in the element's step, where it was inlined.
    struct BlockHash {
        std::size_t operator()(element::MatchedRule const* block) const
        {
            std::uint64_t const h = reinterpret_cast<std::uintptr_t>(block) * 0x9E3779B97F4A7C15ull;
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    // By the address of the block's entries, each entry in `applied_entries`. Emptied
    // with the entries and the words past `applied_rules_limit` blocks or
    // `applied_words_limit` words.
    absl::flat_hash_map<element::MatchedRule const*, AppliedRules*, BlockHash> applied_rules;
    // The entries, in chunks apart from the map, where they stay as the map grows.
    // OPTIMIZATION: an entry in the map moved at each growth, which emptied the slots below,
    // and a page's blocks, noted one by one, then went to the map again (a quarter of the
    // asks past their slots). Chunks of a few hundred, not a deque's nodes of four, each
    // made and freed on its own.
    StableChunks<AppliedRules, 32, 512> applied_entries;
    // The words of the runs, each run whole in one chunk; `applied_word_count` of them in all.
    // OPTIMIZATION: chunks, which stay where they are: a vector of the words copied them all
    // at each growth, most of the cost of noting a page's runs after their walks.
    StableChunks<std::uintptr_t, 512, 8192> applied_words;
    std::size_t applied_word_count { 0 };
    // Blocks asked for lately and their entries, in slots by a few bits of the block's
    // address (a null block where none): a page's elements take turns among its blocks,
    // which missed a single last block nearly every time and paid the map's probe. A page
    // of many classes holds hundreds of blocks, asked in no order: 64 slots missed for
    // nearly half of the asks.
    // NOTE: addresses in `applied_entries`, which an insertion leaves where they are and
    // emptying frees: `forget_applied_rules` empties every slot.
    // Made at the first block asked for (none before): a pass over texts alone asks none.
    struct AppliedSlot {
        element::MatchedRule const* block { nullptr };
        AppliedRules* entry { nullptr };
    };
    static constexpr std::size_t applied_slot_bits = 9;
    static constexpr std::size_t applied_slot_count = std::size_t(1) << applied_slot_bits;
    using AppliedSlots = std::array<AppliedSlot, applied_slot_count>;
    std::unique_ptr<AppliedSlots> applied_slots;
    static constexpr std::size_t applied_rules_limit = 4096;
    static constexpr std::size_t applied_words_limit = std::size_t(1) << 18;
    void forget_applied_rules()
    {
        applied_rules.clear();
        applied_entries.clear();
        applied_words.clear();
        applied_word_count = 0;
        if (applied_slots) {
            applied_slots->fill({});
        }
    }
    // The text styles made, by the parent's style record: from the record `from` under
    // `parent`, the record `result`, which the next text records of that parent share.
    // Each entry holds its records, so that none of them changes or is reused while it
    // stands; emptied with the style cache and past `style_cache_limit` entries.
    struct TextStyle {
        element::SharedStyle parent;
        element::SharedStyle from;
        element::SharedStyle result;
        // 1 when `result` holds the initial offsets: the usual case, told without comparing.
        std::uint8_t initial_offsets { 0 };
        // Names the entry among every one made since the stamps last started again (0 in an
        // entry not yet remembered): a text record marked with it (`text_fields_stamp`) has
        // the text fields of `parent`, which the entry holds, so that no other style takes
        // its address while the mark could be read.
        std::uint32_t stamp { 0 };
    };
    // OPTIMIZATION: hashed flat, as the map is asked once per text record.
    absl::flat_hash_map<element::ComputedStyle const*, TextStyle> text_styles;
    // The same text styles by what they follow from: the record `from`, the inherited
    // fields of the parent's style and the offsets of the result. Parents' styles are
    // mostly each their own (margins, classes), while their inherited fields repeat, so
    // the text records of many parents share one result. Emptied with `text_styles`.
    struct InheritedText {
        std::size_t hash { 0 };
        TextStyle style;
    };
    // What a text record is looked up by.
    struct InheritedTextProbe {
        std::size_t hash;
        element::ComputedStyle const* from;
        element::ComputedStyle const* parent;
        element::ComputedStyle const* offsets;
    };
    struct InheritedTextHash {
        using is_transparent = void;
        std::size_t operator()(InheritedText const& entry) const { return entry.hash; }
        std::size_t operator()(InheritedTextProbe const& probe) const { return probe.hash; }
    };
    struct InheritedTextEq {
        using is_transparent = void;
        bool operator()(InheritedText const& a, InheritedText const& b) const;
        bool operator()(InheritedText const& entry, InheritedTextProbe const& probe) const;
        bool operator()(InheritedTextProbe const& probe, InheritedText const& entry) const
        {
            return (*this)(entry, probe);
        }
    };
    absl::flat_hash_set<InheritedText, InheritedTextHash, InheritedTextEq> inherited_text_styles;
    // The entry of `text_styles` last found or made (null for none), asked before the map:
    // a paragraph's words are text records of one parent, one after another.
    // NOTE: an address in the map, which an insertion may move and emptying frees: only
    // the insertion that names the entry it makes, and `forget_text_styles`, change the map.
    // OPTIMIZATION: not a copy of the entry, whose three records' counts each run that
    // found it in the map changed twice.
    TextStyle const* last_text_style { nullptr };
    // Entries of `text_styles` found or made lately, each in the slot of its parent's
    // address (`text_style_slot`), asked after the last one and before the map: a page's
    // runs go back and forth between a few parents (a paragraph, its links). Null where
    // none stands; emptied whenever the map may have moved its entries.
    // OPTIMIZATION: 64 slots: with 16, a quarter of a page's runs went on to the map.
    static constexpr std::size_t text_style_slots = 64;
    std::array<TextStyle const*, text_style_slots> recent_text_styles {};
    static std::size_t text_style_slot(element::ComputedStyle const* parent)
    {
        auto const address = reinterpret_cast<std::uintptr_t>(parent);
        return ((address >> 6) ^ (address >> 10)) % text_style_slots;
    }
    // The stamp the next remembered text style takes; never 0.
    std::uint32_t next_text_stamp { 1 };
    // Empties both text style caches and the last entry.
    void forget_text_styles()
    {
        text_styles.clear();
        inherited_text_styles.clear();
        last_text_style = nullptr;
        recent_text_styles.fill(nullptr);
    }
    // Parents' styles by their inherited fields, each class of alike fields numbered once:
    // the sharing key of an element that reads of its parent only those fields (and its
    // display) names the class instead of the parent's serial, so that the children of
    // parents styled apart (margins, borders) share. Each entry holds its record.
    struct InheritedClass {
        std::size_t hash { 0 };
        element::SharedStyle style;
        std::uint64_t number { 0 };
    };
    struct InheritedClassProbe {
        std::size_t hash;
        element::ComputedStyle const* style;
    };
    struct InheritedClassHash {
        using is_transparent = void;
        std::size_t operator()(InheritedClass const& entry) const { return entry.hash; }
        std::size_t operator()(InheritedClassProbe const& probe) const { return probe.hash; }
    };
    struct InheritedClassEq {
        using is_transparent = void;
        bool operator()(InheritedClass const& a, InheritedClass const& b) const;
        bool operator()(InheritedClass const& entry, InheritedClassProbe const& probe) const;
        bool operator()(InheritedClassProbe const& probe, InheritedClass const& entry) const
        {
            return (*this)(entry, probe);
        }
    };
    absl::flat_hash_set<InheritedClass, InheritedClassHash, InheritedClassEq> inherited_classes;
    // The class number of each parent style asked for, by its record (held).
    struct ParentClass {
        element::SharedStyle style;
        std::uint64_t number { 0 };
    };
    absl::flat_hash_map<element::ComputedStyle const*, ParentClass> parent_classes;
    // Entries of `parent_classes` asked for lately, each at the place its record's address
    // picks or at the other place of that pair (an empty place names no record); emptied
    // with `parent_classes`, which holds their records.
    // OPTIMIZATION: siblings ask one after another, but the nested elements of a page ask
    // for a few parents in turn: with the last entry alone, two thirds of the asks looked
    // in the map.
    struct RecentParentClass {
        element::ComputedStyle const* style { nullptr };
        std::uint64_t number { 0 };
    };
    static constexpr std::size_t recent_parent_class_places = 32;
    std::array<RecentParentClass, recent_parent_class_places> recent_parent_classes {};
    // Class numbers are never handed out twice, so that a key made before the classes were
    // emptied never meets one made after.
    std::uint64_t next_inherited_class { 1 };
    // What the sharing of an element's style reads of its parent and of the root, the same
    // for all of the parent's children: worked out by the style pass at the first child that
    // asks, for the parents asked lately, each at the place a few bits of its id pick.
    // OPTIMIZATION: each child looked the parent and the root up twice, read their serials,
    // the root's font size and the parent's display, and asked for the parent's class number.
    struct ParentFacts {
        // The parent these stand for, in `parent_facts_generation`.
        element::ElementId parent { 0 };
        std::uint64_t generation { 0 };
        element::ComputedStyle const* style { nullptr };
        // The class number of the parent's inherited fields, 0 until asked.
        std::uint64_t inherited { 0 };
        std::uint32_t display { 0 };
        // The bits of the root's font size in px while the root is styled, else 0.
        std::uint32_t root_font_size { 0 };
        bool parent_has_serial { false };
        bool root_styled { false };
    };
    static constexpr std::size_t parent_facts_places = 8;
    std::array<ParentFacts, parent_facts_places> parent_facts {};
    // The root's part of the facts (`ParentFacts::root_styled` and `root_font_size`), worked
    // out once in a generation: a page of nested elements has a parent for a few children.
    struct RootFacts {
        std::uint64_t generation { 0 };
        std::uint32_t font_size { 0 };
        bool styled { false };
    };
    RootFacts root_facts;
    // Raised by every pass, whenever `parent_classes` is emptied and when the serials start
    // again: no facts made before stand (a pass may restyle any parent and the root, and a
    // restart forgets every serial and class number). Within a pass a parent's style and the
    // root's stay as its facts found them: an element is styled before its children, and
    // nothing that styles a child changes its parent.
    // Starts past the generation of the places' initial facts.
    std::uint64_t parent_facts_generation { 1 };
    // Empties both class maps and the last entry.
    void forget_inherited_classes()
    {
        inherited_classes.clear();
        parent_classes.clear();
        recent_parent_classes = {};
        ++sharing_epoch;
        ++parent_facts_generation;
    }
    // The last serial handed out; serial 0 belongs to no computation since the last restart.
    std::int32_t style_serial { 0 };
    // Whether the next computation of an element's style empties the cache and starts the
    // serials again: the cache is full, its keys hold too many bytes in vain, or the serials
    // ran out.
    bool must_restart_serials() const
    {
        return style_cache.size() >= style_cache_limit || key_texts.too_many_unheld()
            || style_serial == std::numeric_limits<std::int32_t>::max();
    }
    // Whether a selector of the document tests ids: 0 no, 1 yes, 2 not yet known.
    std::uint8_t ids_in_selectors { 2 };
    // Some element's computed style has a backdrop filter; never cleared.
    std::uint8_t has_backdrop_filter { 0 };
    FontCache font_cache;
    // Text records whose measuring the container deferred, to be measured just before
    // layout; an id may repeat or no longer need measuring.
    std::vector<element::ElementId> pending_text_measures;
};

}
