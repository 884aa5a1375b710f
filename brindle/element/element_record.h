#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <absl/container/btree_map.h>
#include <absl/container/inlined_vector.h>

#include "base/arena_optional.h"
#include "base/heap_optional.h"
#include "base/text_bytes.h"
#include "brindle/css/css_token.h"
#include "brindle/css/token_arena.h"
#include "brindle/css_length/css_length.h"
#include "brindle/element/attribute_map.h"
#include "brindle/element/child_list.h"
#include "brindle/element/class_names.h"
#include "brindle/element/computed_style.h"
#include "brindle/element/hint_list.h"
#include "brindle/element/matched_rules.h"
#include "brindle/element/render_item_handles.h"
#include "brindle/style/style.h"
#include "brindle/web_color/web_color.h"

namespace brindle::css {
struct Selector;
}

namespace brindle::element {

// An index into a document's element list. Records are never moved to another id.
using ElementId = std::uint32_t;

// Element kinds. Kinds up to `last_html_kind` are the HTML kinds: only they have
// attributes, classes, pseudo-classes, children and properties.
enum ElementKind : std::uint8_t {
    kind_generic = 0,
    kind_anchor = 1,
    kind_base = 2,
    kind_body = 3,
    kind_line_break = 4,
    kind_division = 5,
    kind_font = 6,
    kind_image = 7,
    kind_link = 8,
    kind_paragraph = 9,
    kind_table = 10,
    kind_table_cell = 11,
    kind_title = 12,
    kind_table_row = 13,
    kind_svg = 14,
    kind_input = 15,
    kind_select = 16,
    kind_button = 17,
    kind_textarea = 18,
    kind_fieldset = 19,
    kind_meter = 20,
    kind_before = 21,
    kind_after = 22,
    kind_script = 23,
    kind_style = 24,
    kind_text = 25,
    kind_space = 26,
    kind_comment = 27,
    kind_cdata = 28,
};
constexpr std::uint8_t last_html_kind = kind_after;

constexpr bool is_html_kind(std::uint8_t kind) { return kind <= last_html_kind; }
// Text, space, comment and CDATA records: text, no attributes, no children.
constexpr bool is_text_kind(std::uint8_t kind) { return kind >= kind_text && kind <= kind_cdata; }

// The source of an image record, and whether the container was asked for it.
struct ImageSource {
    std::uint8_t requested { 0 };
    std::string source;
};

// The state of an input record.
struct FormControlState {
    std::uint8_t checked { 0 };
    web_color::WebColor color { 0, 0, 0, 255 };
    float range_fraction { 0.5f };
    std::string input_type;
};

// The generated-content counts of a before or after child.
struct GeneratedContentState {
    std::int32_t content_applications { 0 };
    std::int32_t generated_children { 0 };
    std::uint64_t generated_bytes { 0 };
};

// The paint cache of an inline svg root, kept by its drawing (`el_svg::draw_svg_root`);
// every field 0 in a new record.
struct SvgPaintCache {
    // The key of the last cacheable draw.
    std::uint64_t draw_key { 0 };
    // The hash of the subtree and its ancestors at the last successful scan.
    std::uint64_t content_hash { 0 };
    // Consecutive cacheable draws whose key equalled the one before; saturates.
    std::int32_t unchanged_draws { 0 };
    // The document's change counter at the last scan, and at the last charge of `cost`.
    std::uint32_t hash_generation { 0 };
    std::uint32_t charged_generation { 0 };
    // The budget units the last charged drawing used.
    std::int32_t cost { 0 };
    // The last scan succeeded.
    std::uint8_t cacheable { 0 };
    // The content hash changed at least once since the record was first cacheable; never
    // cleared.
    std::uint8_t changed { 0 };
    // 1 once the first draw stored the record.
    std::uint8_t stored { 0 };
};

// What SVG painting keeps in an svg record.
struct SvgState {
    // Mutable: drawing reads the document as const and keeps only this cache in it.
    mutable SvgPaintCache paint_cache;
};

// The kind-specific state; the variant index is the state's tag (0 none, 1 image source,
// 2 form control, 3 generated content, 4 svg).
using ReplacedState = std::variant<std::monostate, ImageSource, FormControlState, GeneratedContentState, SvgState>;

// A declared style that holders may share: a style of its own, kept inline, or a record
// that holders of the same style share until one of them is changed (`edit`), which first
// takes a copy of its own. Belongs to its document's thread, as the records that hold it.
// OPTIMIZATION: while a document is created most elements take the declared style that an
// earlier alike element got (`DeclaredStyleMemo`); shared, it is not copied declaration by
// declaration into each of them. A style of its own stays inline, as it always was: rules
// are applied to it by the ten thousand.
class DeclaredStyle {
public:
    DeclaredStyle() = default;
    // A copy shares a shared record and copies a style of its own.
    DeclaredStyle(DeclaredStyle const& other)
        : m_own(other.m_own)
        , m_shared(other.m_shared)
    {
        if (m_shared) {
            ++m_shared->holders;
        }
    }
    DeclaredStyle(DeclaredStyle&& other) noexcept
        : m_own(std::move(other.m_own))
        , m_shared(std::exchange(other.m_shared, nullptr))
    {
    }
    DeclaredStyle& operator=(DeclaredStyle const& other)
    {
        // OPTIMIZATION: a shared record taken by a holder with no declarations of its own
        // (elements alike taking the style the first of them made) in line: the call cost
        // more than the few stores.
        if (other.m_shared && m_own.properties.empty() && !m_own.declaration_log) {
            // Taken and counted first: a holder assigned its own record (or itself) keeps
            // it, though letting go clears `other.m_shared` then.
            Record* const record = other.m_shared;
            ++record->holders;
            let_go();
            m_shared = record;
            return *this;
        }
        return assign_from(other);
    }
    DeclaredStyle& operator=(DeclaredStyle&& other) noexcept
    {
        std::swap(m_own, other.m_own);
        std::swap(m_shared, other.m_shared);
        return *this;
    }
    ~DeclaredStyle() { let_go(); }

    style::Style const& operator*() const { return m_shared ? m_shared->style : m_own; }
    style::Style const* operator->() const { return &**this; }
    // The style to change, this holder's own from now on (a copy when it was shared).
    style::Style& edit()
    {
        if (m_shared) [[unlikely]] {
            take_own_copy();
        }
        return m_own;
    }
    // `edit().properties.clear()`, without copying the declarations of a shared style first.
    void clear_properties();
    // What the writer of a list found of its values that own something (`owns_something`):
    // how many (2 standing for more than one), and where the first stands.
    struct ValueOwners {
        std::uint32_t count { 0 };
        std::size_t first_at { 0 };
        // Counts the value at `at`, which owns something.
        void note(std::size_t at)
        {
            if (count == 0) {
                first_at = at;
            }
            count = count == 0 ? 1 : 2;
        }
    };
    // Whether ending `value` does something: a list, a text, tokens, a length holding a
    // calc() tree, or a value without an alternative.
    static bool owns_something(style::PropertyValue const& value);
    // Gives the style a new list of declarations, made by `write(target, held, movable)` from
    // those it holds, which returns the `ValueOwners` of the list it made: `target` has every
    // field of the style held, and `write` replaces its list; `held` are the declarations
    // held, which stand while `write` runs; `movable` is their first when `write` may move
    // from them (they are `target`'s own), else null (a shared record's). A style of its own
    // stays so; a shared one is held from then on in a new record of its own, as `share`
    // would make it.
    // OPTIMIZATION: a shared style's declarations are read where its record keeps them, not
    // copied into a style of its own first (as `edit` does) only to be replaced; and the new
    // list goes into a record at once, with what the writer found of the values to end,
    // which `share` would look for again in each of them (the declared style memo shares
    // each style the creation writes so).
    template<typename Write> void write_properties(Write&& write)
    {
        if (!m_shared) [[unlikely]] {
            auto& own = m_own.properties;
            write(m_own, std::span<style::Style::Entry const>(own.data(), own.size()), own.data());
            return;
        }
        Record* const record = new_record_like(m_shared->style);
        auto const& held = m_shared->style.properties;
        ValueOwners const owners = write(record->style, std::span<style::Style::Entry const>(held.data(), held.size()),
            static_cast<style::Style::Entry*>(nullptr));
        set_owners(*record, owners);
        let_go_shared();
        m_shared = record;
    }
    // Holds `value` from now on, as a style of its own.
    void assign(style::Style value);
    // A holder of this style that shares its record, this one's style moving into a shared
    // record first when it is its own.
    DeclaredStyle share();
    // Whether `other` holds the same shared record.
    bool shares_record_with(DeclaredStyle const& other) const { return m_shared && m_shared == other.m_shared; }
    // Asks for the declarations that letting go would end, when this holder is the last of
    // a shared record (a prefetch, for a release that ends its holders a few at a time).
    void ask_for_end() const
    {
        if (m_shared && m_shared->holders == 1 && m_shared->owners == many_owners) {
            ask_for_declarations(*m_shared);
        }
    }

private:
    // A count of its holders that is not atomic: a record stays on its document's thread.
    // OPTIMIZATION: cut from the token arena of the style's declarations (an element's: its
    // document's), not from the heap: a page shares a record per style its elements alike
    // take, by the thousand; an arena's block costs a few instructions where an allocation
    // cost two hundred, and once the document has closed the arena its end gives nothing
    // back. The record holds its own reference to the arena, so that it may outlive the
    // document (a copy kept elsewhere) as the declarations it holds may. The count lies
    // right before the style, where the release asks for it.
    // OPTIMIZATION: a record knows the one declaration of its own whose value owns something
    // (a page's records hold keywords, numbers, colours and plain lengths, and one list of
    // tokens), found as it is made while they are at hand: its end then ends that one alone
    // and reads no other, where the list's end read every entry long after they left the
    // cache, each a call by its tag. A shared style never changes, so what it found holds.
    struct Record {
        css::TokenAllocator<Record> allocator;
        std::uint32_t holders { 1 };
        // The declaration at `owner_at` is the only one to end when `owners` is 1; none is
        // when it is 0; all are when it is `many_owners`.
        std::uint16_t owner_at { 0 };
        std::uint8_t owners { 0 };
        style::Style style;
    };
    static constexpr std::uint8_t many_owners = 2;
    // Sets what `record` knows of the declarations to end.
    static void find_owners(Record& record);
    // Sets it from what the writer of its list found.
    static void set_owners(Record& record, ValueOwners const& owners)
    {
        bool const many = owners.count > 1 || owners.first_at > std::numeric_limits<std::uint16_t>::max();
        record.owners = many ? many_owners : static_cast<std::uint8_t>(owners.count);
        record.owner_at = many ? 0 : static_cast<std::uint16_t>(owners.first_at);
    }
    // A record of one holder with every field of `fields` but its declarations, its list
    // empty and drawn from the allocator of this holder's own list (as `share` makes one).
    Record* new_record_like(style::Style const& fields);
    // Out of line past the test: every record's destruction has it in line.
    void let_go()
    {
        if (m_shared) [[unlikely]] {
            let_go_shared();
        }
    }
    void let_go_shared();
    // The last holder's end of `record`.
    [[gnu::noinline]] static void end_shared(Record* record);
    // Asks for every line of the declarations of `record`, which its end reads in turn.
    static void ask_for_declarations(Record const& record)
    {
        auto const& properties = record.style.properties;
        auto const first = reinterpret_cast<std::uintptr_t>(properties.data());
        auto const last = first + properties.size() * sizeof(style::Style::Entry);
        for (std::uintptr_t line = first; line < last; line += 64) {
            __builtin_prefetch(reinterpret_cast<void const*>(line));
        }
    }
    void take_own_copy();
    // Copies every field of the shared style but its declarations into the style of its own,
    // whose list stays empty; the record is still held.
    void take_fields_of_shared();
    // The tags of the values whose end does something, a bit each (a length's only where it
    // holds a calc() tree, which `owns_something` tests first).
    static constexpr std::uint64_t owning_tags()
    {
        return []<std::size_t... Tag>(std::index_sequence<Tag...>)
        {
            return ((std::is_trivially_destructible_v<std::variant_alternative_t<Tag, style::PropertyValue::Variant>>
                            ? std::uint64_t { 0 }
                            : std::uint64_t { 1 } << Tag)
                | ...);
        }
        (std::make_index_sequence<std::variant_size_v<style::PropertyValue::Variant>>());
    }
    DeclaredStyle& assign_from(DeclaredStyle const& other);

    // Holds no declarations and no log while `m_shared` is set, and its other fields are
    // then unused; its lists keep their allocator (the document's arena for an element's
    // style), so that a copy taken later lands where the element's own lists always did.
    style::Style m_own;
    Record* m_shared { nullptr };
};

inline bool DeclaredStyle::owns_something(style::PropertyValue const& value)
{
    auto const tag = static_cast<std::size_t>(value.tag());
    if (value.tag() == style::PropertyValue::Tag::Length) {
        return value.get_if<css_length::CssLength>()->calc != nullptr;
    }
    static_assert(std::variant_size_v<style::PropertyValue::Variant> <= 64);
    return tag >= std::variant_size_v<style::PropertyValue::Variant> || ((owning_tags() >> tag) & 1) != 0;
}

// One attribute set an element was matched with and, per sheet of its document (master,
// document, extra), the rules that matched under it, in matching order: a later patch that
// gives the element the same set again offers it only these rules. Good while the
// document's `style_generation` equals the entry's; the rules are the sheets', which a
// re-parse (raising the generation) may free, so an entry of an older generation is never
// read past its generation.
struct MatchCacheEntry {
    std::array<std::vector<css::Selector const*>, 3> sheets;
    std::uint64_t style_generation { 0 };
    AttributeMap attributes;
};

// The style state an element had under one value of its "class" attribute, to be put back
// when the class takes that value again (class-state cache).
struct ClassStateRecord {
    // The class value (the key).
    std::string class_text;
    // The document's style generation when the state was saved; 0 in a new record.
    std::uint64_t style_generation { 0 };
    // The parent's computed style when the state was saved. Held, so that a style edited
    // since is a new record: the same record means the same values.
    std::optional<SharedStyle> parent_style;
    // The element's attributes without "class".
    AttributeMap attributes;
    // The paint level of the change from another class value to `class_text`, as the
    // attribute patch's paint-only check gave it.
    std::map<std::string, std::int32_t, std::less<>> transitions;
    // The saved state.
    ClassNames class_names;
    ClassIds class_ids;
    MatchedRules matched_rules;
    DeclaredStyle style;
    base::HeapOptional<style::Style> cascaded_style;
    std::uint8_t cascaded_style_valid { 0 };
    SharedStyle computed_style;
    // The children's computed styles, in child order.
    std::vector<SharedStyle> child_styles;
};

// The replacement text of a text record and document patching's lists: out of line, as a
// page makes a record per word and nearly none of them holds these.
struct ElementRecordCold {
    // The text to measure and draw when `has_display_text` is 1 (text-transform applied,
    // a tab as four spaces, a lone line break as nothing).
    std::string display_text;
    // The container's shaped text layout of the record; 0 when none.
    std::uint64_t layout_key { 0 };

    // Document patching's match cache, at most two entries, oldest first.
    std::vector<MatchCacheEntry> patch_entries;
    // Document patching's class-state cache, at most three records, oldest first.
    std::vector<ClassStateRecord> patch_styles;
};

// What the style pass last found for an element by its sharing key: the parts of the key
// that live outside the element's fields, and the style record the key gave. The style pass
// owns it; `ElementRecord::edit_element_fields` clears it, so that while it is set the fields
// the key reads are as they were when it was made.
struct SharingMemo {
    // How the key named the parent: without one, by its serial, or by its style record
    // (whose inherited fields and display the key names).
    enum class Mode : std::uint8_t { none, no_parent, parent_serial, parent_record };
    Mode mode { Mode::none };
    std::uint8_t kind { 0 };
    std::uint32_t tag { 0 };
    // The root's font size bits, for a key by the parent's inherited fields.
    std::uint32_t root_font_size { 0 };
    // The document's sharing epoch when made (the style state's `sharing_epoch`).
    std::uint64_t epoch { 0 };
    // The parent's serial, or its style record's address, as the mode says.
    std::uint64_t parent { 0 };
    ComputedStyle const* style { nullptr };
};

// The string ids of an element's pseudo-classes in force.
// OPTIMIZATION: inline up to four, in the 24 bytes a vector takes: a page's links each
// hold one ("link"), which a vector kept in a block of the heap of its own.
using PseudoClassIds = absl::InlinedVector<std::uint32_t, 4>;

// Takes every `state` out of `states`; how many there were.
inline std::size_t erase_pseudo_class(PseudoClassIds& states, std::uint32_t state)
{
    auto const kept = std::remove(states.begin(), states.end(), state);
    auto const removed = static_cast<std::size_t>(states.end() - kept);
    states.erase(kept, states.end());
    return removed;
}

// The fields that only elements fill (classes, attributes, rules, declared styles, kind
// state): out of line, as most records of a page are its words and spaces, which keep
// every one of them at its initial value.
// NOTE: every member is set by its initialiser or its own constructor (or, as the inline
// room of `MatchedRules`, written before it is read): a document makes them
// default-initialised, without clearing their bytes first (`Document::make_element_fields`).
struct ElementFields {
    // OPTIMIZATION: ordered by which bytes are touched. The document's release reads every
    // element's fields once more, long after they left the cache, and of each member mostly
    // the word that says what it owns; fresh fields are written only where a member has an
    // initialiser. So the room in place of the rules, the attributes and the kind state
    // (written by few elements, read by the release only when used) lies beside the members
    // without a destructor (never read by the release): runs of bytes that leave whole
    // cache lines of the seven and a quarter untouched by both walks.

    // The entries of the "class" attribute (lower-cased in quirks mode).
    ClassNames class_names;
    // The string ids of `class_names`, in their order.
    ClassIds class_ids;
    // In the order the rules were first offered. Its room in place ends next to the members
    // without a destructor.
    MatchedRules matched_rules;
    // From here to `declared_style_state`, members without a destructor.
    // How many of `presentational_hints` are already parsed into `style`.
    std::uint64_t applied_hint_count { 0 };
    // Read alone by the style pass of an element whose sharing inputs stand.
    SharingMemo sharing_memo;
    // The string id of the "id" attribute's value (381, the empty text, for none); beside
    // the memo, as the sharing key reads both.
    std::uint32_t id { 381 };
    std::int32_t counter_increment_passes { 0 };
    std::uint8_t needs_master_match { 0 };
    std::uint8_t master_matched { 0 };
    std::uint8_t cascaded_style_valid { 0 };
    // Kept by style computation for the painter of form controls (dark, disabled, native,
    // has an appearance): here rather than in the record, as only form controls write them.
    std::array<std::uint8_t, 4> paint_flags { 0, 0, 0, 0 };
    // The references to a counted record (`ElementRecord::refcounted`): here rather than in
    // the record, as only the render tree's anonymous elements are counted.
    std::uint32_t ref_count { 0 };
    // The state of `style` in the memo of declared styles while the document is created
    // (`DeclaredStyleMemo`, which reads what an earlier memo left as none); 0 for none. Here,
    // in room the alignment of `style` leaves, rather than in a table by record id: only
    // elements hold one, and a page has a record per word.
    std::uint32_t declared_style_state { 0 };
    // The declared style, and the cascade's copy of it while `cascaded_style_valid`.
    DeclaredStyle style;
    // Lower-case names, ordered by their bytes. Its room in place (after its size) and the
    // kind state's (before its tag) lie together.
    AttributeMap attributes;
    ReplacedState replaced_state;
    // The string ids of the pseudo-classes in force ("root", "link", "hover", "active").
    PseudoClassIds pseudo_classes;
    HintList presentational_hints;
    // Set while `cascaded_style_valid`; out of line, as only elements with a style
    // attribute keep one.
    base::HeapOptional<style::Style> cascaded_style;
    // The counters this element resets or increments, by name id.
    // Ordered as a map: a third smaller than a hash map.
    absl::btree_map<std::uint32_t, std::int32_t> counters;
    // A style element's text and space children, kept apart from `children`.
    std::vector<ElementId> style_text_children;
};
// Every element has fields: growth is deliberate (and the release's layout above is reckoned
// for this size).
static_assert(sizeof(ElementFields) == 456);

// The first fields of a record (`ElementRecord`), `kind` to `text_fields_stamp`: its base,
// so that a word or space record's, made once for a text, is copied into each of its
// records whole (`ElementRecord(ElementRecordHead const&, ...)`).
struct ElementRecordHead {
    // The head of a word or space record (`record_kind`) below `record_parent`, the rest of
    // it initial.
    static constexpr ElementRecordHead fresh_text(std::uint8_t record_kind, ElementId record_parent)
    {
        return ElementRecordHead { .kind = record_kind, .parent = record_parent };
    }

    std::uint8_t kind { kind_generic };
    // 1 for the render tree's anonymous records, the only ones ever released; their count
    // is in the fields (`ref_count`), which every element has.
    std::uint8_t refcounted { 0 };
    // 0: the text itself is measured and drawn; 1: the cold fields' `display_text`; 2: one
    // space (collapsed white space, common enough to keep out of the cold fields).
    std::uint8_t has_display_text { 0 };
    // The text style of text and white-space records, set when styles are computed
    // (`compute_text_style`): the width of the text to measure in `measured_font` (0 for
    // none), valid while `needs_measure` is clear; the parent font's height; the key the
    // width was measured under (`measure_key`: -1 never, -2 collapsed white space, -3 the
    // text itself, else the text-transform code).
    std::uint8_t needs_measure { 0 };
    float text_width { 0 };
    float text_height { 0 };
    std::optional<ElementId> parent {};
    // The style pass's mark of the text style under which a text record's own fields were
    // last worked out (`StyleState::TextStyle::stamp`; 0 for none): while it stands, they
    // are what that style gives. Cleared wherever the text or the measuring changes.
    std::uint32_t text_fields_stamp { 0 };
};
static_assert(sizeof(ElementRecordHead) == 24);

// A head (`ElementRecordHead`) as its bytes, a vector of 16 and a word of 8, to be written
// into records whole: new ones (`ElementRecord(ElementRecordHeadBytes const&, ...)`) and
// existing ones (`write_into`).
// OPTIMIZATION: g++ keeps these in registers across a loop that makes a record per piece of
// a text, and writes them by two stores; a head itself it copies from memory, by two loads
// and two stores per record.
struct ElementRecordHeadBytes {
    using Lanes = std::uint8_t __attribute__((vector_size(16)));

    explicit ElementRecordHeadBytes(ElementRecordHead const& head)
    {
        std::memcpy(&low, &head, sizeof low);
        std::memcpy(&high, reinterpret_cast<char const*>(&head) + sizeof low, sizeof high);
    }
    // The bytes of `ElementRecordHead::fresh_text(record_kind, record_parent)`.
    // OPTIMIZATION: made in registers. A head made in memory and read back as these bytes is
    // read by loads wider than the stores of its fields, which then wait for the stores to
    // reach the cache instead of taking their values on the way; a page makes heads for
    // each text and each white-space node. (Its padding bytes are zero, not the stack's.)
    static ElementRecordHeadBytes fresh_text(std::uint8_t record_kind, ElementId record_parent)
    {
        if constexpr (std::endian::native == std::endian::little) {
            // `kind` is the first byte, `parent`'s value the last four of the vector, its
            // flag the first byte of the word; every other field of a fresh head is zero.
            using Words = std::uint64_t __attribute__((vector_size(16)));
            Words const words { record_kind, std::uint64_t { record_parent } << 32 };
            return ElementRecordHeadBytes(std::bit_cast<Lanes>(words), 1);
        } else {
            return ElementRecordHeadBytes(ElementRecordHead::fresh_text(record_kind, record_parent));
        }
    }
    // The head these bytes hold.
    // NOTE: made whole before the record's other members, so that g++ drops the stores of
    // the initialisers that the bytes overwrite (written after the copy of a text's bytes,
    // which may read any memory, the head's initial fields were stored first).
    ElementRecordHead head() const
    {
        ElementRecordHead head;
        auto* const bytes = reinterpret_cast<char*>(&head);
        std::memcpy(bytes, &low, sizeof low);
        std::memcpy(bytes + sizeof low, &high, sizeof high);
        return head;
    }
    // Makes `head` (a record's) the one these bytes hold, by two stores.
    [[gnu::always_inline]] void write_into(ElementRecordHead& head) const
    {
        auto* const bytes = reinterpret_cast<char*>(&head);
        std::memcpy(bytes, &low, sizeof low);
        std::memcpy(bytes + sizeof low, &high, sizeof high);
    }

    Lanes low;
    std::uint64_t high;

private:
    ElementRecordHeadBytes(Lanes head_low, std::uint64_t head_high)
        : low(head_low)
        , high(head_high)
    {
    }
};
static_assert(sizeof(ElementRecordHead) == sizeof(ElementRecordHeadBytes::Lanes) + sizeof(std::uint64_t));
// The places `ElementRecordHeadBytes::fresh_text` writes.
static_assert(offsetof(ElementRecordHead, kind) == 0 && offsetof(ElementRecordHead, parent) == 12
    && sizeof(std::optional<ElementId>) == 8 && offsetof(ElementRecordHead, text_fields_stamp) == 20);

// One node of a layout document (element, generated child, text, white space, comment,
// CDATA), addressed by its id; the tree is made of ids, so records may be appended while
// ids are held anywhere. Belongs to its document's thread.
struct ElementRecord : ElementRecordHead {
    ElementRecord() = default;
    // A text or space record (`record_kind`) holding `record_text` with `style`, the rest
    // initial: what `Document::create_element` and the text's assignment make, in one step.
    ElementRecord(std::uint8_t record_kind, SharedStyle const& style, std::string_view record_text)
        : ElementRecordHead { .kind = record_kind }
        , computed_style(style)
        , text(record_text)
    {
    }
    // A word or space record cut from a page's text, its head the one `head` holds
    // (`ElementRecordHead::fresh_text`), holding `record_text` with the initial record `style`
    // and `record_ascii_text` as `ascii_text`, the rest initial.
    // OPTIMIZATION: the head, made once for a text's records, is written whole, in two wide
    // stores from registers (g++ writes fields one by one: five stores), and the style taken
    // without reading its count; a page has a record per word.
    ElementRecord(ElementRecordHeadBytes const& head, SharedStyle::Initial style, std::string_view record_text,
        std::uint8_t record_ascii_text)
        : ElementRecordHead(head.head())
        , computed_style(style)
        , text(record_text)
        , ascii_text(record_ascii_text)
    {
    }
    // An element record of `record_kind` holding `record_fields` with the initial record
    // `style`, the rest initial: what `Document::create_element` makes of fresh fields.
    // OPTIMIZATION: built in place without the value-initialisation of `ElementRecord()`,
    // which clears the record's bytes before its initialisers write them, and with the style
    // taken without reading its count; a page makes a record per tag.
    ElementRecord(
        std::uint8_t record_kind, SharedStyle::Initial style, base::ArenaOptional<ElementFields>&& record_fields)
        : ElementRecordHead { .kind = record_kind }
        , computed_style(style)
        , fields(std::move(record_fields))
    {
    }
    // A record of that kind with the initial values; the kind-specific set-up is the
    // document's (`Document::create_element`).
    static ElementRecord make(std::uint8_t kind);

    // The out-of-line fields, made on first use.
    ElementRecordCold& cold_fields()
    {
        if (!cold) {
            cold.emplace();
        }
        return *cold;
    }
    ElementRecordCold const& cold_or_initial() const;

    // The element-only fields to change, made on first use.
    // Clears the style pass's sharing memo: what the caller changes may be read by the
    // element's sharing key.
    ElementFields& edit_element_fields()
    {
        // OPTIMIZATION: the making is out of line, off the road of the rules applied by the
        // ten thousand to fields that exist.
        if (!fields) [[unlikely]] {
            make_element_fields();
        }
        fields->sharing_memo.mode = SharingMemo::Mode::none;
        return *fields;
    }
    // The form control bytes of the fields (`ElementFields::paint_flags`) to write, the
    // fields made on first use. Unlike `edit_element_fields` it leaves the style pass's
    // sharing memo standing: no sharing key reads them, and they are written right after
    // the memo is made.
    std::array<std::uint8_t, 4>& ensure_paint_flags()
    {
        if (!fields) [[unlikely]] {
            make_element_fields();
        }
        return fields->paint_flags;
    }
    // The references held to a counted record (`refcounted`); 0 for any other.
    std::uint32_t ref_count() const { return fields ? fields->ref_count : 0; }
    // The count to change, the fields made on first use; like `ensure_paint_flags` it
    // leaves the sharing memo standing, as no sharing key reads it.
    std::uint32_t& edit_ref_count()
    {
        if (!fields) [[unlikely]] {
            make_element_fields();
        }
        return fields->ref_count;
    }
    // The element-only fields to read: their initial values while absent.
    ElementFields const& element_fields() const { return fields ? *fields : initial_element_fields(); }
    static ElementFields const& initial_element_fields();
    // `fields.emplace()`, for `edit_element_fields`.
    void make_element_fields();

    // OPTIMIZATION: what layout reads of every word and space (kind, measured size, parent,
    // style, text) fills the first 64 bytes (the head, `ElementRecordHead`, first), and what
    // the render tree's construction reads of one (kind, style, items) the first 88, so that
    // such a walk reads one or two cache lines of a record instead of three; what owns
    // memory follows, for the release's reading of every record, then what only elements or
    // patching read. 128 bytes, two cache lines: every 8 bytes less are 2 MB less to fault in
    // and clear for a page of 254,000 records, and an id becomes a record's offset in one
    // shift (at 144 = 9 * 16 it took two instructions, at 136 = 17 * 8 three).
    // The computed values (`ComputedStyle`), written by the style pass.
    SharedStyle computed_style;
    // The text of a text-like record; a script's gathered child text.
    std::string text;
    // Nearly every record has one item: kept inline, as an allocation per record showed
    // in the cost of building the render tree.
    RenderItemHandles render_items;
    // In document order; an element's from its document's arena (`Document::child_lists`).
    ChildList children;
    // Absent until first written (`cold_fields`); while absent the fields read as their
    // initial values (`cold_or_initial`).
    base::HeapOptional<ElementRecordCold> cold;
    // Absent until first written (`edit_element_fields`); while absent the fields read as
    // their initial values (`element_fields`). A document's elements take them from its
    // arena (`Document::create_element`); made here on first use, or copied, they are
    // heap-held.
    base::ArenaOptional<ElementFields> fields;
    std::uint32_t tag { 381 };
    // Two bytes hold every key: -3 to -1 and the text-transform codes, which are keyword
    // indices.
    std::int16_t measure_key { -1 };
    // The parent font's `draws_spaces` when styles were last computed.
    std::uint8_t spaces_visible { 1 };
    // 1 when `text` is known to hold ASCII bytes only, none of them NUL, so that its code
    // points are its bytes: set by the page build for the pieces it cut from a text that
    // was all ASCII, and cleared wherever the text is replaced (`reset_text_style`).
    std::uint8_t ascii_text { 0 };
    std::uint64_t measured_font { 0 };
};
// A page has a record per word: growth is deliberate, and past 128 bytes costs a cache line
// and the shift of every lookup by id.
static_assert(sizeof(ElementRecord) == 128);

// The text a text record measures and draws: its display text when it has one, else its
// text; up to the first NUL byte.
inline std::string_view text_to_measure(ElementRecord const& record)
{
    // OPTIMIZATION: a collapsed space, half of a page's text records, is not searched.
    if (record.has_display_text == 2) {
        return " ";
    }
    std::string_view const text = record.has_display_text == 0 ? std::string_view(record.text)
        : record.cold                                          ? std::string_view(record.cold->display_text)
                                                               : std::string_view();
    return base::before_nul(text);
}

// Back to the initial text style after the record's text was replaced; the measure key
// stays, and a shaped layout is left for the caller to give back.
inline void reset_text_style(ElementRecord& record)
{
    record.text_fields_stamp = 0;
    record.has_display_text = 0;
    record.spaces_visible = 1;
    record.ascii_text = 0;
    record.needs_measure = 0;
    record.text_width = 0;
    record.text_height = 0;
    record.measured_font = 0;
    if (record.cold) {
        record.cold->display_text.clear();
        record.cold->layout_key = 0;
    }
}

// The part of `blocks_layout_cache` that reads the style alone: a list item's list image
// (walks over runs of one style ask it once).
inline bool style_blocks_layout_cache(ComputedStyle const& style)
{
    return style.display == display_list_item && !style.list_style_image.empty();
}

// Whether the record keeps its render items out of the layout cache: an image, or a list
// item with a list image.
inline bool blocks_layout_cache(ElementRecord const& record)
{
    return record.kind == kind_image || style_blocks_layout_cache(*record.computed_style);
}

// True unless the (lower-cased) input type is one of the ten that take no typed text;
// exact comparison.
bool input_type_takes_text(std::string_view type);
}

namespace brindle::string_id {
class StringIdTable;
class InternMemo;
}

namespace brindle::element {

// Whether the names and values of an attribute map may hold NUL bytes, or were cut at their
// first already (a page build's), and with `LowerCaseCutAtNul` hold no upper-case letter in
// a name either (the HTML tokenizer lowers every name; only a foreign element's adjusted
// names hold one).
enum class AttributeText : std::uint8_t { MayHoldNul, CutAtNul, LowerCaseCutAtNul };

// Accessors of element records by id. An id at or past the end of `elements` is a broken
// invariant.
struct Element {
    // "script" and "style" for those kinds, the empty text for the other kinds past the
    // HTML ones, else the text of the tag id (empty for no name).
    static std::string tag_name(
        std::vector<ElementRecord> const& elements, string_id::StringIdTable const& names, ElementId id);
    // The value stored under exactly `name` (no case folding), for an HTML kind only.
    static std::optional<std::string_view> get_attribute(
        std::vector<ElementRecord> const& elements, ElementId id, std::string_view name);
    // Stores one attribute under its lower-cased name (name and value cut at their first
    // NUL byte) and keeps the id and class data in step: in quirks mode (`quirks_mode` 1)
    // those are made from the lower-cased value. Nothing for kinds past the HTML ones.
    static void set_attribute(std::vector<ElementRecord>& elements, string_id::StringIdTable& names, ElementId id,
        std::uint8_t quirks_mode, std::string_view name, std::string_view value);
    // `set_attribute` of every entry of `attributes` in the map's order. The entries
    // themselves move into the record when it holds no attribute yet and every name is
    // lower-case and, as every value, free of NUL bytes; with `AttributeText::CutAtNul` the
    // caller promises the last, which is then not checked, with `LowerCaseCutAtNul` both.
    static void set_attributes(std::vector<ElementRecord>& elements, string_id::StringIdTable& names, ElementId id,
        std::uint8_t quirks_mode, AttributeMap&& attributes, AttributeText text = AttributeText::MayHoldNul);
    // What `set_attributes` of a map does on a record that held no attribute, for the map
    // that the record's fields hold already (made there before the record was, from fresh
    // fields): names ids and classes through `names` (which gives its table's ids), and
    // leaves a record of a kind past the HTML ones without attributes.
    static void adopt_attributes(std::vector<ElementRecord>& elements, string_id::InternMemo& names, ElementId id,
        std::uint8_t quirks_mode, AttributeText text);
    // Gives the element the lower-cased tag name (cut at its first NUL byte); its kind does
    // not change. Nothing for kinds past the HTML ones.
    static void set_tag_name(
        std::vector<ElementRecord>& elements, string_id::StringIdTable& names, ElementId id, std::string_view name);
};

}
