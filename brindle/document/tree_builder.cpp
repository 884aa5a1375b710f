#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <numeric>
#include <span>
#include <vector>

#include "base/check.h"
#include "base/text_bytes.h"
#include "brindle/document/detail/ascii_words.h"
#include "brindle/document/detail/html_element_kind.h"
#include "brindle/document/detail/stored_attribute_name.h"
#include "brindle/document/document.h"
#include "brindle/document/style_pass.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/tamsin/tag_id.h"

namespace brindle::document {

using namespace element;

namespace {

using base::before_nul;

// The tags the builders test every element against, as constants: `tag_of` searches the
// name table when it is not folded.
constexpr tamsin::TagId tag_script = tamsin::tag_of("script");
constexpr tamsin::TagId tag_style = tamsin::tag_of("style");

// Whether `child` (its record `record`), a record made for `parent` (an element of an HTML
// kind other than a table), joins it as `Document::append_child` would take it without that
// function's checks: it has no parent and is not the parent, and it has no children (only a
// record with children can be one of the parent's ancestors) or the parent has no parent
// (the build attaches an element once its children are made, so it has no ancestor yet).
bool takes_fresh_child(
    ElementRecord const& parent_record, ElementId parent, ElementRecord const& record, ElementId child)
{
    return !record.parent && child != parent && (!parent_record.parent || record.children.empty());
}

// `append_built` of a list other than the usual one fresh element.
[[gnu::noinline]] void append_built_otherwise(Document& document, ElementId parent, std::span<ElementId const> made)
{
    ElementRecord const& parent_record = document.element(parent);
    std::uint8_t const kind = parent_record.kind;
    if (kind > last_html_kind || kind == kind_table) {
        for (ElementId child : made) {
            document.append_child(parent, child);
        }
        return;
    }
    auto takes_fresh
        = [&](ElementId child) { return takes_fresh_child(parent_record, parent, document.element(child), child); };
    // A text's records, the usual list (each made once, so none stands twice), join the
    // children in one insert.
    if (std::all_of(made.begin(), made.end(), takes_fresh)) {
        for (ElementId child : made) {
            document.element(child).parent = parent;
        }
        element::ChildList& children = document.element(parent).children;
        children.insert(children.end(), made.begin(), made.end());
        return;
    }
    for (ElementId child : made) {
        if (!takes_fresh(child)) {
            document.append_child(parent, child);
            continue;
        }
        document.element(child).parent = parent;
        document.element(parent).children.push_back(child);
    }
}

// `Document::append_child(parent, child)` of each of `made` in turn.
// OPTIMIZATION: a record made for the parent joins an element of an HTML kind other than a
// table as `append_child` would take it, without the checks that such a record passes
// (`takes_fresh_child`). A page has a record per word, and an element per few; the usual
// list, one fresh element, is attached in line.
[[gnu::always_inline]] inline void append_built(Document& document, ElementId parent, std::span<ElementId const> made)
{
    if (made.size() == 1) [[likely]] {
        ElementRecord& parent_record = document.element(parent);
        std::uint8_t const kind = parent_record.kind;
        ElementId const child = made[0];
        ElementRecord& record = document.element(child);
        if (kind <= last_html_kind && kind != kind_table && takes_fresh_child(parent_record, parent, record, child))
            [[likely]] {
            record.parent = parent;
            parent_record.children.push_back(child);
            return;
        }
    }
    append_built_otherwise(document, parent, made);
}

// Whether a text handed to `append_text_record` may still hold a NUL byte.
enum class MayHoldNul : std::uint8_t { No, Yes };

// The parse tree's nodes as the build reads them, with the checks of `tamsin::node_at`,
// `element_content` and `text_content`.
// OPTIMIZATION: the build makes no node, so the array's extent is taken once for the whole
// build: a count of nodes in hand, instead of the vector's ends reloaded (and their distance
// divided by a node's size) after every call that might have grown it. A page has a node
// per tag, word run and space run.
class BuildNodes {
public:
    explicit BuildNodes(tamsin::NodeArray& nodes)
        : m_nodes(nodes)
    {
    }

    tamsin::ParserNode& at(std::uint64_t index) const
    {
        if (index >= m_nodes.size()) [[unlikely]] {
            tamsin::detail::node_index_failed();
        }
        return m_nodes[index];
    }
    tamsin::ElementContent& element(std::uint64_t index) const { return tamsin::element_content(at(index)); }
    static tamsin::TextContent& text(tamsin::ParserNode& node) { return tamsin::text_content(node); }
    tamsin::TextContent& text(std::uint64_t index) const { return text(at(index)); }

private:
    std::span<tamsin::ParserNode> m_nodes;
};

// The shared initial record `create_element` gives text and space records.
SharedStyle const& initial_text_record()
{
    static SharedStyle const text_initial = SharedStyle::initial_with_display(display_inline_text);
    return text_initial;
}

}

SharedStyle const& text_initial_style() { return initial_text_record(); }

namespace {

// `document.create_element_record(text, kind == kind_space)` for a word or space record
// (`kind`) of a page's text; `MayHoldNul::No` when the caller knows `text` holds no NUL.
// OPTIMIZATION: a fresh record is built in place with its style and text in one step,
// without the kind dispatch and the text's second write: a page has a record per word.
// A released or recycled id still goes through `create_element`.
ElementId append_text_record(Document& document, std::string_view text, std::uint8_t kind, MayHoldNul may_hold_nul)
{
    if (!document.free_ids.empty()) [[unlikely]] {
        return document.create_element_record(text, kind == kind_space);
    }
    BASE_CHECK(document.elements.size() < UINT32_MAX);
    document.elements.emplace_back(
        kind, initial_text_record(), may_hold_nul == MayHoldNul::No ? text : before_nul(text));
    auto const id = static_cast<ElementId>(document.elements.size() - 1);
    document.note_recycle_candidate(id);
    return id;
}

// Whether a parent's (of kind `kind`) records of a text child may be made by
// `append_text_children`: the parent is of an HTML kind other than a table, so
// `append_child` takes a fresh word or space record as it comes, and no released id waits
// to be given out again.
bool takes_text_children_directly(Document const& document, std::uint8_t kind)
{
    return is_html_kind(kind) && kind != kind_table && document.free_ids.empty();
}

// A text of more pieces (or decoded bytes) than this gives the list's room back once its
// records are made.
constexpr std::size_t large_piece_list = 4096;

// The pieces' list of the texts the build splits, kept from text to text: a page has a text
// per run of words.
TextPieces& kept_text_pieces()
{
    static thread_local TextPieces pieces;
    return pieces;
}

// The records of `text` (cut at its first NUL) as the container splits it, made in order
// below `parent`; their number. Out of line: the flattening of `append_text_children` is
// for the other road, and made this one's loop slower.
[[gnu::noinline]] std::size_t append_split_text_records(
    Document& document, EngineContext& context, std::string_view text, ElementId parent)
{
    TextPieces& pieces = kept_text_pieces();
    // Left empty by a container that does not split as `split_text_words` does.
    pieces.ascii = {};
    context.container.split_text(text, pieces);
    // The pieces that lie in `text` hold ASCII bytes only when the split found all of it so:
    // a word's width is then its size in em squares (`ElementRecord::ascii_text`).
    std::uint8_t const ascii = pieces.ascii.data() == text.data() && pieces.ascii.size() == text.size() ? 1 : 0;
    std::size_t const count = pieces.pieces.size();
    // As `append_text_record` checks before each record.
    BASE_CHECK(count <= UINT32_MAX - document.elements.size());
    SharedStyle::Initial const style(initial_text_record());
    BASE_CHECK(style.has_record());
    // The heads of its records, made once and copied whole into each.
    auto const word_head = ElementRecordHeadBytes::fresh_text(kind_text, parent);
    auto const space_head = ElementRecordHeadBytes::fresh_text(kind_space, parent);
    char const* const text_end = text.data() + text.size();
    for (TextPieces::Piece const& piece : pieces.pieces) {
        ElementRecordHeadBytes const& head = piece.is_space ? space_head : word_head;
        std::size_t const size = piece.text.size();
        // A piece that lies in `text` (every piece of an ASCII text, with the default
        // splitter) holds no NUL, as `text` stops before the first.
        bool const in_text = std::less_equal<> {}(text.data(), piece.text.data())
            && std::less_equal<> {}(piece.text.data() + size, text_end);
        // OPTIMIZATION: a short word with 15 bytes of `text` from its start is copied as
        // those 15 bytes, in the string's own room, and cut to its size: a copy of a size
        // known beforehand, without a call. A word of 15 bytes is copied as it is, so that
        // the cut is known to shorten the string (g++ then drops a store and a test).
        if (in_text && size >= 2 && size <= 14 && text_end - piece.text.data() >= 15) {
            document.elements.emplace_back(head, style, std::string_view(piece.text.data(), 15), ascii)
                .text.resize(size);
        } else {
            // Every piece of an ASCII text: the last words of a text, and the words of one
            // byte or more than 15, are measured by their size too.
            document.elements.emplace_back(
                head, style, in_text ? piece.text : before_nul(piece.text), in_text ? ascii : 0);
        }
    }
    if (pieces.pieces.capacity() > large_piece_list || pieces.decoded.capacity() > large_piece_list) [[unlikely]] {
        pieces = {};
    }
    return count;
}

// Room in `elements` for the records of `text` that `append_ascii_text_records` makes: at most
// two for each byte that can end a word and one more (as `from_html` counts them), so that a
// page's room, taken for all of its records at once, does not grow. Out of line: most texts
// find the room there.
[[gnu::noinline]] void make_room_for_text(std::vector<ElementRecord>& elements, std::string_view text)
{
    std::size_t const bound = 2 * detail::count_word_ends(text) + 1;
    if (elements.capacity() - elements.size() < bound) {
        elements.reserve(std::max(2 * elements.size(), elements.size() + bound));
    }
}

// A document's records, lent to a list of the caller's own while it appends a text's
// records, and given back when it goes (on unwinding too).
// OPTIMIZATION: the list's end then stays in a register across the records: kept in the
// document, it is stored and loaded again around each record, as the copy of a text's bytes
// may write any memory that is not the caller's own.
struct LentRecords {
    explicit LentRecords(std::vector<ElementRecord>& owner)
        : owner(owner)
        , records(std::move(owner))
    {
    }
    LentRecords(LentRecords const&) = delete;
    LentRecords& operator=(LentRecords const&) = delete;
    ~LentRecords() { owner = std::move(records); }

    std::vector<ElementRecord>& owner;
    std::vector<ElementRecord> records;
};

// The words of more than fifteen bytes among `records`, those that
// `append_ascii_text_records` made of `text`: their texts, left empty by its loop. The text
// is cut again by the same loop (`cut_ascii_words`), so that its pieces are the records' in
// order. Out of line: a page's words are nearly all short. Given the records, not their
// list: a list whose place a call is given may be written by any store of a byte, and
// its end would then be stored and loaded again for each record of that loop.
[[gnu::noinline]] void write_long_words(std::span<ElementRecord> records, std::string_view text)
{
    std::size_t piece = 0;
    std::size_t end = 0;
    bool const cut = detail::cut_ascii_words(text, end, [&](std::size_t start, std::size_t size, bool) {
        BASE_CHECK(piece < records.size());
        if (size > 15) {
            // A string made of its size, as the record's own constructor makes it (its room
            // that size).
            records[piece].text = std::string(text.substr(start, size));
        }
        ++piece;
    });
    // The first cut of the same text got to its end.
    BASE_CHECK(cut && piece == records.size());
}

// A copy of `text` (its bytes in the same order) with the room past its end of
// `detail::TextRoom::Padded`; good until the next call on the thread. The room is kept from
// text to text, as a page has a text per run of words; a large one's is given back at the
// next text.
std::string_view padded_text_copy(std::string_view text)
{
    static thread_local std::vector<char> room;
    std::size_t const needed = text.size() + detail::padded_text_room;
    if (room.size() < needed || room.size() > 4 * large_piece_list) [[unlikely]] {
        room = std::vector<char>(std::max(needed, std::size_t { 256 }));
    }
    if (!text.empty()) {
        std::memcpy(room.data(), text.data(), text.size());
    }
    static constexpr char letters[detail::padded_text_room + 1] = "xxxxxxxxxxxxxxx";
    std::memcpy(room.data() + text.size(), letters, detail::padded_text_room);
    return { room.data(), text.size() };
}

// Whether the room of a page's records is known to hold a record for each byte of the text
// that `cut_ascii_text_records` makes into records.
enum class RoomPerByte : std::uint8_t { Unknown, Held };

// `append_split_text_records` with the default splitter for a `text` that holds ASCII bytes
// only up to its first NUL (or its end): each piece's record made as the piece is cut; their
// number. Nothing, with no record made, for a text that holds a byte past ASCII before that.
// `document.elements` has room for the records (`make_room_for_text`); with
// `RoomPerByte::Held`, room for a record a byte of `text`.
// OPTIMIZATION: one pass over the text, by the splitter's own loop (`cut_ascii_words`), which
// finds a byte past ASCII and the first NUL on its way, without a pass over the text of its
// own before it nor a list of the pieces between it and the records; every piece lies in the
// text, and every record's `ascii_text` is 1. A text past ASCII gives its records up again:
// nearly every text of a page is ASCII. Out of line, and flattened on its own, so that the
// loop's values keep their registers, whatever the code around its call; and the loop makes
// no call (a word's text is copied in a step of fixed size, and a long word's written after
// it), so that they need not wait on the stack across one.
template<RoomPerByte room>
[[gnu::noinline, gnu::flatten]] std::optional<std::size_t> cut_ascii_text_records(
    Document& document, std::string_view text, ElementId parent)
{
    SharedStyle::Initial const style(initial_text_record());
    BASE_CHECK(style.has_record());
    // The heads of its records, made once and copied whole into each.
    auto const word_head = ElementRecordHeadBytes::fresh_text(kind_text, parent);
    auto const space_head = ElementRecordHeadBytes::fresh_text(kind_space, parent);
    // The text's bytes as the loop reads them: a copy with fifteen bytes of room past its
    // end, so that a word is copied by the same step of fixed size wherever it starts.
    // OPTIMIZATION: one copy of the text instead of a test of each word's start against the
    // text's last fifteen bytes (and the register that held where they start).
    std::string_view const padded = padded_text_copy(text);
    LentRecords lent(document.elements);
    std::vector<ElementRecord>& elements = lent.records;
    std::size_t const first = elements.size();
    std::size_t end = 0;
    bool long_words = false;
    auto const make_record = [&](std::size_t start, std::size_t size, bool is_space, char space_byte = 0) {
        char const* const bytes = padded.data() + start;
        // NOTE: a piece lies in the copy of `text`, which is not empty then: the test of the
        // string's constructor for null bytes, made for each record, is left out.
        if (bytes == nullptr) {
            __builtin_unreachable();
        }
        // Holds by the room made for the records. OPTIMIZATION: the test also tells the
        // compiler that `emplace_back` does not grow the list here, so the loop keeps no
        // growth, and no call that returns (across which its values would wait on the
        // stack); and the record is written through its place, taken before it is made:
        // read back from the list after the copy of the text's bytes (which may alias
        // anything), the place and the string's fields would be loaded again for each
        // record. With room for a record a byte, the test is left out: a piece is at least a
        // byte of the text, and no two share one (`cut_ascii_words`), so it holds by that
        // room alone; the loop then keeps no register for the list's capacity.
        if constexpr (room == RoomPerByte::Held) {
            if (elements.size() == elements.capacity()) {
                __builtin_unreachable();
            }
        } else {
            BASE_CHECK(elements.size() != elements.capacity());
        }
        ElementRecord* const record = elements.data() + elements.size();
        if (is_space) {
            // The byte as the cut read it (`cut_ascii_words`).
            elements.emplace_back(space_head, style, std::string_view(&space_byte, 1), 1);
            return;
        }
        // A word of up to fifteen bytes is copied as fifteen bytes, in the string's own room,
        // and cut to its size: a copy of a size known beforehand, without a call. The bytes
        // copied past the piece lie in the copy of the text (`padded_text_copy`). A word of
        // fifteen bytes is copied as it is, so that the cut is known to shorten the string
        // (g++ then drops a store and a test).
        if (size < 15) [[likely]] {
            elements.emplace_back(word_head, style, std::string_view(bytes, 15), 1);
            record->text.resize(size);
        } else if (size == 15) {
            elements.emplace_back(word_head, style, std::string_view(bytes, 15), 1);
        } else {
            elements.emplace_back(word_head, style, std::string_view(), 1);
            long_words = true;
        }
    };
    bool const cut = detail::cut_ascii_words<detail::TextRoom::Padded>(padded, end, make_record);
    if (!cut) [[unlikely]] {
        while (elements.size() > first) {
            elements.pop_back();
        }
        return std::nullopt;
    }
    if (long_words) [[unlikely]] {
        write_long_words(std::span<ElementRecord>(elements).subspan(first), text);
    }
    return elements.size() - first;
}

// `cut_ascii_text_records` of `text` below `parent`, with room made for its records: room
// for a record a byte of the text when the list has it (a page's list has room for two
// records a byte that may end a word, and most of its texts find that much).
std::optional<std::size_t> append_ascii_text_records(Document& document, std::string_view text, ElementId parent)
{
    auto const room_for_every_byte
        = [&] { return document.elements.capacity() - document.elements.size() >= text.size(); };
    if (!room_for_every_byte()) {
        make_room_for_text(document.elements, text);
        if (!room_for_every_byte()) {
            return cut_ascii_text_records<RoomPerByte::Unknown>(document, text, parent);
        }
    }
    return cut_ascii_text_records<RoomPerByte::Held>(document, text, parent);
}

// `append_ascii_text_records` of a `text` of fewer than sixteen bytes that is one word (no
// byte that may end a piece, so none past ASCII and no NUL), made as that function makes
// it: whether it was.
// `readable` bytes from the text's start may be read (a string's room and its terminator).
// OPTIMIZATION: a link's or a list item's text is often one short word (a page has
// thousands): made without the set-up of the cutting loop and the call; its bytes are copied
// as fifteen, a copy of a size known beforehand, and the string cut to its size, as
// `cut_ascii_text_records` copies a word.
bool append_lone_word_record(Document& document, std::string_view text, std::size_t readable, ElementId parent)
{
    if (text.empty() || text.size() >= 16
        || (readable >= 16 ? detail::short_piece_end_bits_in_room(text) : detail::piece_end_bits(text, 0)) != 0) {
        return false;
    }
    SharedStyle::Initial const style(initial_text_record());
    BASE_CHECK(style.has_record());
    if (document.elements.size() == document.elements.capacity()) {
        make_room_for_text(document.elements, text);
    }
    auto const head = ElementRecordHeadBytes::fresh_text(kind_text, parent);
    if (readable >= 15 && text.size() < 15) [[likely]] {
        // Cut through its place, taken before it is made: read back from the list after the
        // stores of its bytes (which may alias anything), the string's size would be loaded
        // again and tested.
        ElementRecord* const record = document.elements.data() + document.elements.size();
        document.elements.emplace_back(head, style, std::string_view(text.data(), 15), 1);
        record->text.resize(text.size());
    } else {
        document.elements.emplace_back(head, style, text, 1);
    }
    return true;
}

// What the build gives a text node (`node`) below `parent`, split into words and spaces
// (`Document::build_elements` and `append_built`), where `takes_text_children_directly`
// holds: each record made with its parent and listed as the parent's child. `later_nodes`
// child nodes of the parent follow the text.
// OPTIMIZATION: the records of a text are made in one loop and joined to the parent's
// children in one step, without the build's list of made ids and the checks that a fresh
// word or space record always passes; a word's text is copied in a step of fixed size.
// A page has a record per word, and a text per few words. Flattened, so that what is done
// once a text (a lone word's record, the child list, the node's run) stays in line; the
// loops that cut a text or read its pieces are flattened on their own. `text_node` is the
// parser node of index `node`.
[[gnu::flatten]] void append_text_children(Document& document, EngineContext& context, tamsin::ParserNode& text_node,
    std::uint64_t node, ElementId parent, std::size_t later_nodes)
{
    tamsin::NodeText const& node_text = BuildNodes::text(text_node).text;
    std::string_view const whole = node_text;
    auto const first = static_cast<ElementId>(document.elements.size());
    // The `count` records from `first` on joined to the parent's children.
    auto const join = [&](std::size_t count) {
        document.note_recycle_run(first, count);
        element::ChildList& children = document.element(parent).children;
        // OPTIMIZATION: room for the text's records and a record for each later child node
        // at once, the usual count, instead of a list grown again by the next child.
        if (children.capacity() - children.size() < count) {
            children.reserve(children.size() + count + later_nodes);
        }
        ElementId* const added = children.extend_unwritten(count);
        std::iota(added, added + count, first);
        if (document.building) {
            document.node_elements.assign_run(node, first, count);
        }
        if (document.fresh_text_marks.marking()) {
            document.fresh_text_marks.mark_run(first, count);
        }
    };
    // OPTIMIZATION: with the default splitter, a text of ASCII bytes only (nearly every text)
    // is cut and made into records in one pass; it has at most a piece a byte. A text of one
    // short word is joined as a record of its own: the count known, the run's steps are
    // those of one id.
    std::optional<std::size_t> made;
    if (context.container.splits_words_by_default() && whole.size() <= UINT32_MAX - document.elements.size()) {
        if (append_lone_word_record(document, whole, node_text.capacity() + 1, parent)) {
            join(1);
            return;
        }
        made = append_ascii_text_records(document, whole, parent);
    }
    join(made ? *made : append_split_text_records(document, context, before_nul(whole), parent));
}

// The id every name table has for a known tag's name when the name is built in and
// lower-case (as `Element::set_tag_name` would intern it).
// OPTIMIZATION: an element of a known tag is named without a look-up in the shared table,
// which takes its lock; a page makes an element per tag.
std::optional<std::uint32_t> known_tag_id(tamsin::TagId tag)
{
    static constexpr std::uint32_t none = UINT32_MAX;
    static constexpr auto ids = [] {
        std::array<std::uint32_t, tamsin::tag_unknown> found {};
        for (std::size_t i = 0; i < found.size(); ++i) {
            found[i] = none;
            std::string_view const tag_name = tamsin::html_tag_names[i];
            if (std::any_of(tag_name.begin(), tag_name.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
                continue;
            }
            for (std::uint32_t name = 0; name < string_id::builtin_names.size(); ++name) {
                if (string_id::builtin_names[name] == tag_name) {
                    found[i] = name;
                    break;
                }
            }
        }
        return found;
    }();
    if (tag >= ids.size() || ids[tag] == none) {
        return std::nullopt;
    }
    return ids[tag];
}

// The name of an element node: the parser's for a known tag, else read from the start
// tag's source (after "<", up to white space other than CR, or "/"), which is written
// back into the node's span. The name lies in `source` or in the parser's names.
std::string_view tag_name_of(tamsin::ElementContent& content, std::string_view source)
{
    if (content.tag < tamsin::tag_unknown) {
        return tamsin::html_tag_names[content.tag];
    }
    if (!content.start_tag_span || content.start_tag_span->length == 0) {
        return {};
    }
    tamsin::SourceSpan span = *content.start_tag_span;
    if (span.start >= source.size()) {
        return {};
    }
    std::string_view tag = source.substr(span.start, std::min(span.length, source.size() - span.start));
    std::size_t start = 1;
    std::size_t end = tag.size();
    if (tag.size() > 1 && tag[1] == '/') {
        start = 2;
        end = tag.size() - 1;
    } else {
        std::size_t stop = tag.find_first_of("\t\n\f /", 1);
        end = stop == std::string_view::npos ? tag.size() - 1 : stop;
    }
    if (end <= start) {
        return {};
    }
    content.start_tag_span = tamsin::SourceSpan { span.start + start, end - start };
    return tag.substr(start, end - start);
}

}

namespace {

// Attaches `child`, an element record the build made below `parent` (its subtree made too),
// as `append_built` attaches a list of that one id.
[[gnu::always_inline]] inline void append_built_element(Document& document, ElementId parent, ElementId child)
{
    append_built(document, parent, std::span<ElementId const>(&child, 1));
}

// The space records of a white-space text node (`node`, the parser's) below `parent`, a record a byte up
// to its first NUL, where `takes_text_children_directly` holds: what the build's own road
// (a record by `append_text_record`, attached by `append_built`) makes of it, each record
// made with its parent and listed as the parent's child. A white-space node is not indexed
// by its node (`node_elements`), nor are its records marked as fresh text.
// OPTIMIZATION: without a call of the build and its list of made ids; a page has such a
// node between most of its tags.
void append_space_children(Document& document, tamsin::ParserNode& node, ElementId parent)
{
    std::string_view const whole = BuildNodes::text(node).text;
    // As `append_text_record` checks before each record.
    BASE_CHECK(whole.size() <= UINT32_MAX - document.elements.size());
    SharedStyle::Initial const style(initial_text_record());
    BASE_CHECK(style.has_record());
    auto const first = static_cast<ElementId>(document.elements.size());
    auto const head = ElementRecordHeadBytes::fresh_text(kind_space, parent);
    // OPTIMIZATION: a node of one byte (most of a page's, a line break or a space between
    // two tags) is one record and one child, without the loop and the run's steps.
    if (whole.size() == 1 && whole[0] != '\0') [[likely]] {
        document.elements.emplace_back(head, style, whole, 0);
        document.note_recycle_candidate(first);
        document.element(parent).children.push_back(first);
        return;
    }
    std::string_view const text = before_nul(whole);
    for (char const& byte : text) {
        document.elements.emplace_back(head, style, std::string_view(&byte, 1), 0);
    }
    document.note_recycle_run(first, text.size());
    element::ChildList& children = document.element(parent).children;
    ElementId* const added = children.extend_unwritten(text.size());
    std::iota(added, added + text.size(), first);
}

void build_node(Document& document, EngineContext& context, BuildNodes const& nodes, std::uint64_t node_index,
    std::vector<ElementId>& output, bool split_text);

// The attributes of an element node (`content`) stored in `attributes`, in their order.
// OPTIMIZATION: out of line, as most elements of a page have none: in line, the loop's
// copies kept values of `build_element`, which every element runs, on the stack.
[[gnu::noinline]] void insert_attributes(AttributeMap& attributes, tamsin::ElementContent const& content)
{
    for (tamsin::Attribute const& attribute : content.attributes) {
        // OPTIMIZATION: a name without a namespace is kept as it is: made in its place in
        // the map, as the value, rather than made apart and moved there.
        if (attribute.ns == tamsin::AttributeNamespace::None) {
            attributes.insert_or_assign_copy(attribute.name, attribute.value);
        } else {
            attributes.insert_or_assign(detail::stored_attribute_name(attribute), std::string_view(attribute.value));
        }
    }
}

// The element of parser node `node_index` (an element node) and its subtree, made as
// `Document::build_elements` makes them; its id, or nothing when it makes none.
// OPTIMIZATION: an element child is built by this function directly and attached without
// the build's list of made ids; a page has a node per tag.
std::optional<ElementId> build_element(Document& document, EngineContext& context, BuildNodes const& nodes,
    std::uint64_t node_index, std::vector<ElementId>& output, bool split_text)
{
    tamsin::ElementContent& content = nodes.element(node_index);
    std::size_t const child_count = content.children.size();
    std::string_view const tag = tag_name_of(content, document.source);
    if (tag.empty()) {
        return std::nullopt;
    }
    if (document.build_depth >= tree_depth_limit || document.built_elements >= tree_element_limit) {
        context.container.report_limit(document.build_depth >= tree_depth_limit ? "depth" : "elements");
        document.limit_reached = 1;
        return std::nullopt;
    }
    // The attributes go straight into the fields the record will take (given back to
    // the arena when the container refuses the element).
    base::ArenaOptional<ElementFields> fields;
    document.make_element_fields(fields);
    AttributeMap& attributes = fields->attributes;
    // NOTE: no attribute name or value of a parse tree holds a NUL byte: the tokenizer
    // writes U+FFFD for each NUL of a name or value and for each character reference to
    // NUL (HTML, "tokenization"), and the parser's fast road takes no control byte. So
    // they are taken without the search for one (`tamsin::parse_html`'s tests hold the
    // parser to it).
    if (!content.attributes.empty()) {
        insert_attributes(attributes, content);
    }
    bool is_svg = content.ns == tamsin::ElementNamespace::Svg;
    if (context.container.accept_element(tag, is_svg, attributes) == 0) {
        return std::nullopt;
    }
    // A style's text is only ever read whole: kept as one record, as a script's is, a
    // large sheet does not become a record per word.
    bool keeps_text_whole = content.tag == tag_script || content.tag == tag_style;
    // No name or value holds a NUL (see above), nor does a known tag's name; a name read
    // from the source may.
    std::string_view const kept_tag = content.tag < tamsin::tag_unknown ? tag : before_nul(tag);
    // OPTIMIZATION: an HTML element's names are as the tokenizer lowered them; only a
    // foreign element's may have been adjusted to hold an upper-case letter
    // (`tamsin::parse_html`'s tests hold the parser to it).
    AttributeText const text
        = content.ns == tamsin::ElementNamespace::Html ? AttributeText::LowerCaseCutAtNul : AttributeText::CutAtNul;
    // What `create_html_element` makes of the map in `fields`, named through the build's
    // memo (`Element::adopt_attributes`).
    // OPTIMIZATION: the build writes the attributes where the record keeps them, instead of
    // into a map that then moves there, and makes the record itself; a page has an element
    // per tag.
    string_id::InternMemo& names = document.build_names_for(context.names);
    std::optional<std::uint32_t> const tag_id = known_tag_id(content.tag);
    // A known tag's id is the built-in name's, found by that very name (`known_tag_id`).
    std::uint8_t const kind = tag_id && *tag_id < detail::kind_by_name_id.size()
        ? detail::kind_by_name_id[*tag_id]
        : detail::html_element_kind(kept_tag, tag_id);
    // The record's kind stays `kind` while its children are made.
    ElementId const id = document.create_built_element(kind, fields);
    if (!tag_id) {
        Element::set_tag_name(document.elements, names.table(), id, kept_tag);
    } else if (is_html_kind(kind)) {
        // As `set_tag_name` gives it: only the HTML kinds keep a tag.
        document.elements[id].tag = *tag_id;
    }
    // OPTIMIZATION: most elements of a page have no attribute. `attributes` is still the
    // record's map: the record took the fields where they lie in the arena.
    if (!attributes.empty()) {
        Element::adopt_attributes(document.elements, names, id, document.quirks_mode, text);
    }
    ++document.built_elements;
    document.presentational_notes.note_element(context.note_presentational_elements, document.elements, id);
    if (document.building) {
        document.node_elements.assign_run(node_index, id, 1);
    }
    ++document.build_depth;
    // OPTIMIZATION: the records of a child other than an element or a text are made at the
    // end of `output` and taken off again once attached: one list for the whole build
    // instead of one per element.
    std::size_t const mark = output.size();
    // NOTE: the child list's ids stay where they are for the whole build, which makes no
    // node and grows no list (a list's room is its own; see `BuildNodes`).
    tamsin::NodeIndex const* const child_nodes = content.children.begin();
    bool const splits_children = split_text && !keeps_text_whole;
    // OPTIMIZATION: room for a record per child node at once, the usual count, instead
    // of a list grown child by child; only where the children join `children`, and not
    // where a text that `append_text_children` makes room for comes first.
    if (child_count > 1 && is_html_kind(kind) && kind != kind_table
        && !(splits_children && nodes.at(child_nodes[0]).type == tamsin::NodeType::Text
            && takes_text_children_directly(document, kind))) {
        document.element(id).children.reserve(child_count);
    }
    // As `append_built` takes a fresh child: where `append_child` would too.
    bool const takes_children_as_made = is_html_kind(kind) && kind != kind_table;
    // Where `append_text_children` and `append_space_children` make the records of a text
    // and of white space. Settled once: the build releases no record, so that where no
    // released id waits before the children, none does while they are made.
    bool const makes_text_children = takes_text_children_directly(document, kind);
    bool const splits_text_children = splits_children && makes_text_children;
    tamsin::NodeIndex const* const child_nodes_end = child_nodes + child_count;
    for (tamsin::NodeIndex const* at = child_nodes; at != child_nodes_end; ++at) {
        std::uint64_t const child = *at;
        tamsin::ParserNode& child_node = nodes.at(child);
        tamsin::NodeType const type = child_node.type;
        if (type == tamsin::NodeType::Element) {
            std::optional<ElementId> const made
                = build_element(document, context, nodes, child, output, splits_children);
            if (!made) {
                continue;
            }
            // OPTIMIZATION: `append_built` of the one id, without the tests that a child the
            // build has just made always passes (`takes_fresh_child`): its record is new and
            // has no parent yet, nor has this record, which its own parent takes only once
            // its children are made.
            if (takes_children_as_made) [[likely]] {
                document.elements[*made].parent = id;
                document.elements[id].children.push_back(*made);
            } else {
                append_built_element(document, id, *made);
            }
            continue;
        }
        if (type == tamsin::NodeType::Text && splits_text_children) {
            append_text_children(
                document, context, child_node, child, id, static_cast<std::size_t>(child_nodes_end - at - 1));
            continue;
        }
        if (type == tamsin::NodeType::WhitespaceText && makes_text_children) {
            append_space_children(document, child_node, id);
            continue;
        }
        build_node(document, context, nodes, child, output, splits_children);
        append_built(document, id, std::span<ElementId const>(output).subspan(mark));
        output.erase(output.begin() + static_cast<std::ptrdiff_t>(mark), output.end());
    }
    --document.build_depth;
    document.presentational_notes.note_subtree(document.elements.size(), id);
    return id;
}

// `Document::build_elements` of node `node_index` of `nodes`.
void build_node(Document& document, EngineContext& context, BuildNodes const& nodes, std::uint64_t node_index,
    std::vector<ElementId>& output, bool split_text)
{
    tamsin::ParserNode& node = nodes.at(node_index);
    switch (node.type) {
    case tamsin::NodeType::Element: {
        if (std::optional<ElementId> const made
            = build_element(document, context, nodes, node_index, output, split_text)) {
            output.push_back(*made);
        }
        return;
    }
    case tamsin::NodeType::Text: {
        std::string_view text = before_nul(std::string_view(BuildNodes::text(node).text));
        std::size_t first = output.size();
        if (split_text) {
            TextPieces& pieces = kept_text_pieces();
            context.container.split_text(text, pieces);
            // OPTIMIZATION: a piece that lies in `text` (every piece of an ASCII text, with the
            // default splitter) holds no NUL, as `text` stops before the first; a page has a
            // piece per word.
            char const* const text_end = text.data() + text.size();
            for (TextPieces::Piece const& piece : pieces.pieces) {
                bool const in_text = std::less_equal<> {}(text.data(), piece.text.data())
                    && std::less_equal<> {}(piece.text.data() + piece.text.size(), text_end);
                output.push_back(append_text_record(document, piece.text, piece.is_space ? kind_space : kind_text,
                    in_text ? MayHoldNul::No : MayHoldNul::Yes));
            }
            if (pieces.pieces.capacity() > large_piece_list || pieces.decoded.capacity() > large_piece_list)
                [[unlikely]] {
                pieces = {};
            }
        } else {
            output.push_back(document.create_element_record(text, false));
        }
        if (document.building) {
            document.node_elements.assign(node_index, std::span<ElementId const>(output).subspan(first));
        }
        return;
    }
    case tamsin::NodeType::CdataSection:
    case tamsin::NodeType::Comment: {
        std::string_view text = before_nul(std::string_view(BuildNodes::text(node).text));
        ElementId id = document.create_element(node.type == tamsin::NodeType::Comment ? kind_comment : kind_cdata);
        document.elements[id].text += text;
        output.push_back(id);
        return;
    }
    case tamsin::NodeType::WhitespaceText: {
        std::string_view text = before_nul(std::string_view(BuildNodes::text(node).text));
        // Every byte is before the first NUL.
        for (char byte : text) {
            output.push_back(append_text_record(document, std::string_view(&byte, 1), kind_space, MayHoldNul::No));
        }
        return;
    }
    default:
        // Documents and templates make nothing here; a template's content is never built.
        return;
    }
}

}

void Document::build_elements(EngineContext& context, tamsin::ParseTree& tree, std::uint64_t node_index,
    std::vector<ElementId>& output, bool split_text)
{
    BuildNodes const nodes(tree.nodes);
    build_node(*this, context, nodes, node_index, output, split_text);
}
}
