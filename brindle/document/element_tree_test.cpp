/*
 * Builds small element trees record by record and checks how a `Document` creates, links,
 * searches, holds and releases its elements. Records are named by their index in `elements`, and a
 * link is stored twice, as the child's `parent` and in the parent's `children`, so many tests look
 * at both sides. Released ids wait in `free_ids` and are taken before the list grows, while
 * element fields lie in blocks of the document's arena, whose `live()` count shows whether each
 * block went back. Several tests do the same work in two documents by two different ways and
 * expect equal records.
 */
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/css/css_token.h"
#include "brindle/document/document.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::document {
namespace {

using namespace element;

// An HTML element record with its tag, as the tree builder makes it.
ElementId make_tagged(Document& document, std::uint8_t kind, std::string_view tag)
{
    // The tag is written straight into the record, without a name table and without a check
    // against the kind, so a test can pair the two freely. The name has to be one of the builtin
    // names.
    ElementId id = document.create_element(kind);
    document.element(id).tag = string_id::builtin_id(tag);
    return id;
}

TEST(ElementTree, creation_gives_each_kind_its_set_up)
{
    struct Case {
        std::uint8_t kind;
        std::uint32_t display;
        std::size_t state;
        std::uint32_t tag;
    };
    // `state` is the index of the alternative held in `replaced_state`, with 0 for a kind that
    // fills none. 381 is the tag a record keeps when its kind sets none; only the two generated
    // children get their tag at creation.
    static constexpr Case cases[] = {
        { kind_generic, display_inline, 0, 381 },
        { kind_image, display_inline_block, 1, 381 },
        { kind_svg, display_inline_block, 4, 381 },
        { kind_input, display_inline, 2, 381 },
        { kind_before, display_inline, 3, 121 },
        { kind_after, display_inline, 3, 122 },
        { kind_text, display_inline_text, 0, 381 },
        { kind_space, display_inline_text, 0, 381 },
        { kind_comment, display_inline, 0, 381 },
        { kind_script, display_inline, 0, 381 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(int(c.kind));
        Document document;
        // The record already at index 0 makes the new id 1, which shows that an id is an index
        // into `elements`. It was not made by `create_element`, so it takes no block of the arena
        // and `live()` below counts the new record alone.
        document.elements.emplace_back();
        ElementId id = document.create_element(c.kind);
        EXPECT_EQ(id, 1u);
        ElementRecord const& record = document.element(id);
        EXPECT_EQ(record.kind, c.kind);
        EXPECT_EQ(record.computed_style->display, c.display);
        EXPECT_EQ(record.element_fields().replaced_state.index(), c.state);
        EXPECT_EQ(record.tag, c.tag);
        // These flags belong to the document and creation only ever sets them, so each case needs
        // a document of its own.
        EXPECT_EQ(document.has_svg, c.kind == kind_svg ? 1 : 0);
        EXPECT_EQ(document.has_generated_children, c.kind == kind_before || c.kind == kind_after ? 1 : 0);
        // Words, spaces and comments keep no element fields; every other kind has its own
        // from the start, so a reference read from them is never the shared initial set.
        EXPECT_EQ(record.fields.has_value(), !is_text_kind(c.kind));
        EXPECT_EQ(record.fields.in_arena(), !is_text_kind(c.kind));
        EXPECT_EQ(document.element_fields_arena.live(), is_text_kind(c.kind) ? 0u : 1u);
        EXPECT_EQ(&record.element_fields() == &ElementRecord::initial_element_fields(), is_text_kind(c.kind));
    }
    Document document;
    // The reference points into the fields of the record, so the temporary id that led to it may
    // go.
    auto const& form = std::get<FormControlState>(
        document.element(document.create_element(kind_input)).element_fields().replaced_state);
    EXPECT_EQ(form.checked, 0);
    EXPECT_EQ(form.color, (web_color::WebColor { 0, 0, 0, 255 }));
    EXPECT_EQ(form.range_fraction, 0.5f);
    EXPECT_TRUE(form.input_type.empty());
}

TEST(ElementTree, html_elements_take_their_kind_from_the_exact_tag_name)
{
    struct Case {
        std::string_view tag;
        std::uint8_t kind;
    };
    // Some kinds are shared, such as "img" with "canvas" and "meter" with "progress". A name
    // without a kind of its own, the empty name included, gives a generic element.
    static constexpr Case cases[] = { { "a", kind_anchor }, { "base", kind_base }, { "body", kind_body },
        { "br", kind_line_break }, { "div", kind_division }, { "font", kind_font }, { "img", kind_image },
        { "canvas", kind_image }, { "link", kind_link }, { "p", kind_paragraph }, { "table", kind_table },
        { "td", kind_table_cell }, { "th", kind_table_cell }, { "title", kind_title }, { "tr", kind_table_row },
        { "svg", kind_svg }, { "input", kind_input }, { "select", kind_select }, { "button", kind_button },
        { "textarea", kind_textarea }, { "fieldset", kind_fieldset }, { "meter", kind_meter },
        { "progress", kind_meter }, { "script", kind_script }, { "style", kind_style }, { "span", kind_generic },
        { "DIV", kind_generic }, { "my-widget", kind_generic }, { "", kind_generic } };
    auto names = string_id::StringIdTable::with_builtin_names();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.tag);
        Document document;
        // Quirks mode makes class names and ids match without regard to case, so they are stored
        // lower-cased: "B a" becomes "b", "a" in the written order and "X" becomes "x". The
        // attribute map keeps the text as written.
        document.quirks_mode = 1;
        brindle::element::AttributeMap attributes { { "class", "B a" }, { "id", "X" }, { "title", "T" } };
        // `create_html_element` takes its map by rvalue, so it is given a copy; `attributes` is
        // still needed for the comparisons and for the second element.
        ElementId id = document.create_html_element(*names, c.tag, element::AttributeMap(attributes));
        ElementRecord const& record = document.element(id);
        EXPECT_EQ(record.kind, c.kind);
        // "DIV" shows that kind and tag are decided apart: its kind is generic, yet its tag is the
        // id of "div". Kinds outside `is_html_kind` store no attributes, but `tag_name` still
        // gives their name back.
        if (is_html_kind(c.kind)) {
            EXPECT_EQ(*names->name_of(record.tag), css::ascii_lowercase(c.tag));
            EXPECT_EQ(record.element_fields().attributes, attributes);
            EXPECT_EQ(*names->name_of(record.element_fields().id), "x");
            EXPECT_EQ(record.element_fields().class_names.to_vector(), (std::vector<std::string> { "b", "a" }));
        } else {
            EXPECT_TRUE(record.element_fields().attributes.empty());
            EXPECT_EQ(Element::tag_name(document.elements, *names, id), c.tag);
        }
        // Given the id of the lower-cased name, as a build gives it, the same record: the
        // kind still follows the name exactly as written ("DIV" stays generic).
        Document known;
        known.quirks_mode = 1;
        // Passing the id skips `set_tag_name`, so this takes the other branch of the naming and
        // has to end with the same tag.
        ElementId known_id = known.create_html_element(
            *names, c.tag, element::AttributeMap(attributes), names->intern(css::ascii_lowercase(c.tag)));
        EXPECT_EQ(known.element(known_id).kind, record.kind);
        EXPECT_EQ(known.element(known_id).tag, record.tag);
        EXPECT_EQ(known.element(known_id).element_fields().attributes, record.element_fields().attributes);
    }
}

TEST(ElementTree, text_records_keep_the_bytes_before_a_nul)
{
    Document document;
    using namespace std::literals;
    // The `sv` suffix keeps all five bytes, the NUL among them. As a plain C string the text would
    // already end after "ab", and the cut made by `create_element_record` would not be tested.
    ElementId word = document.create_element_record("ab\0cd"sv, false);
    // The flag alone chooses between a space and a word; the text is not looked at for that.
    ElementId space = document.create_element_record(" \t"sv, true);
    EXPECT_EQ(document.element(word).kind, kind_text);
    EXPECT_EQ(document.element(word).text, "ab");
    EXPECT_EQ(document.element(space).kind, kind_space);
    EXPECT_EQ(document.element(space).text, " \t");
    EXPECT_EQ(document.element(space).computed_style->display, display_inline_text);
}

TEST(ElementTree, a_parent_takes_children_by_its_kind)
{
    struct Case {
        std::uint8_t child_kind;
        std::string_view child_tag;
        bool attached;
    };
    // Under a table only its sections and captions, column groups, columns, forms, inputs,
    // scripts and styles attach.
    static constexpr Case table_cases[] = {
        { kind_generic, "caption", true },
        { kind_generic, "thead", true },
        { kind_generic, "tbody", true },
        { kind_generic, "tfoot", true },
        { kind_generic, "colgroup", true },
        { kind_generic, "col", true },
        { kind_generic, "form", true },
        { kind_input, "input", true },
        { kind_script, "script", true },
        { kind_style, "style", true },
        { kind_table_row, "tr", false },
        { kind_table_cell, "td", false },
        { kind_division, "div", false },
        { kind_text, "div", false },
        { kind_space, "div", false },
    };
    // Scripts and styles are let in by their kind, the other accepted children by their tag, which
    // is why a generic record tagged "caption" attaches. A refusal is silent, so the test looks at
    // both ends of the link: no entry in `children` and no `parent`.
    for (Case const& c : table_cases) {
        SCOPED_TRACE(c.child_tag);
        Document document;
        ElementId table = make_tagged(document, kind_table, "table");
        ElementId child = make_tagged(document, c.child_kind, c.child_tag);
        document.append_child(table, child);
        EXPECT_EQ(document.element(table).children.size(), c.attached ? 1u : 0u);
        EXPECT_EQ(document.element(child).parent.has_value(), c.attached);
    }

    Document document;
    ElementId table = make_tagged(document, kind_table, "table");
    ElementId body = make_tagged(document, kind_generic, "tbody");
    ElementId row = make_tagged(document, kind_table_row, "tr");
    document.append_child(table, body);
    // Only the table itself is choosy: the row it would refuse attaches to the section inside it.
    document.append_child(body, row);
    EXPECT_EQ(document.element(body).children, std::vector<ElementId> { row });
    EXPECT_EQ(document.element(row).parent, body);

    // A script gathers its children's text and keeps none of them.
    ElementId script = make_tagged(document, kind_script, "script");
    ElementId first = document.create_element_record("var a", false);
    ElementId second = document.create_element_record(" ", true);
    ElementId third = document.create_element_record("= 1;", false);
    for (ElementId child : { first, second, third }) {
        // Each append copies the child's text onto the end of the script's own: "var a", then " ",
        // then "= 1;" give "var a = 1;". The order of the calls is therefore the order of the
        // text, and the child records stay detached.
        document.append_child(script, child);
        EXPECT_FALSE(document.element(child).parent.has_value());
    }
    EXPECT_EQ(document.element(script).text, "var a = 1;");
    EXPECT_TRUE(document.element(script).children.empty());

    // A style keeps its text apart, without parent links, and gives no collected text.
    ElementId style = make_tagged(document, kind_style, "style");
    ElementId css = document.create_element_record("p{}", false);
    ElementId stray = make_tagged(document, kind_division, "div");
    document.append_child(style, css);
    // Only words and spaces are kept by a style; the division is dropped without a trace.
    document.append_child(style, stray);
    EXPECT_EQ(document.element(style).element_fields().style_text_children, std::vector<ElementId> { css });
    EXPECT_TRUE(document.element(style).children.empty());
    EXPECT_FALSE(document.element(css).parent.has_value());
    std::string text;
    document.collect_text(style, text);
    EXPECT_EQ(text, "");

    // Text-like records take nothing; a record is never its own child or an ancestor's.
    ElementId word = document.create_element_record("w", false);
    ElementId division = make_tagged(document, kind_division, "div");
    document.append_child(word, division);
    EXPECT_TRUE(document.element(word).children.empty());
    // `division` has no children yet, and the search through the ancestors runs only for a child
    // that has some, so this case rests on the direct comparison of the two ids.
    document.append_child(division, division);
    ElementId inner = make_tagged(document, kind_division, "div");
    document.append_child(division, inner);
    // Here the child has a child of its own, so the parents of `inner` are climbed; the first one
    // is `division` itself and the append is refused. Were it accepted, the two records would be
    // each other's parent and a climb through `parent` would not reach an end.
    document.append_child(inner, division);
    EXPECT_EQ(document.element(division).children, std::vector<ElementId> { inner });
    EXPECT_TRUE(document.element(inner).children.empty());
    EXPECT_FALSE(document.element(division).parent.has_value());

    // The number of records is the first id out of range, and `element` has to stop the program
    // for it.
    EXPECT_DEATH(document.append_child(division, static_cast<ElementId>(document.elements.size())), "");
}

TEST(ElementTree, removing_a_child_drops_every_listing_of_it)
{
    Document document;
    ElementId parent = make_tagged(document, kind_division, "div");
    ElementId a = make_tagged(document, kind_paragraph, "p");
    ElementId b = make_tagged(document, kind_paragraph, "p");
    document.append_child(parent, a);
    document.append_child(parent, b);
    // Listed by hand a second time, `a` makes the list a, b, a. Removal erases by value, so both
    // entries go and only b is left; a single erased position would leave an id whose record no
    // longer names this parent.
    document.element(parent).children.push_back(a);
    document.remove_child(parent, a);
    EXPECT_EQ(document.element(parent).children, std::vector<ElementId> { b });
    EXPECT_FALSE(document.element(a).parent.has_value());

    // Not the child of that parent: nothing changes.
    ElementId other = make_tagged(document, kind_division, "div");
    // `remove_child` asks the child for its parent first, so a wrong parent changes neither
    // record.
    document.remove_child(other, b);
    EXPECT_EQ(document.element(b).parent, parent);
    EXPECT_EQ(document.element(parent).children, std::vector<ElementId> { b });
}

TEST(ElementTree, a_run_noted_for_recycling_is_noted_as_each_of_its_records_in_turn)
{
    // Runs that end before, at and past the bound at which the list gives way to walking every
    // record (half the records and 4096), from firsts of both parities, and a list that walks
    // every record already.
    Document one_by_one;
    Document as_run;
    // Counts the rounds in which the list really gave way, so that the comparisons cannot pass
    // without ever reaching the bound.
    std::size_t gave_way = 0;
    for (std::uint8_t const walks_all : { 0, 1 }) {
        for (std::size_t const first : { 0, 1, 10, 11 }) {
            for (std::size_t const count : { 0, 1, 2, 3, 7, 40 }) {
                // At most 11 + 40 = 51 records exist here, and half of them is 25. The waiting ids
                // go up to 4125, which is 29 past 4096, so even the largest share of the records
                // is covered.
                for (std::size_t waiting = 4085; waiting <= 4125; ++waiting) {
                    SCOPED_TRACE(std::to_string(walks_all) + " " + std::to_string(first) + " " + std::to_string(count)
                        + " " + std::to_string(waiting));
                    for (Document* document : { &one_by_one, &as_run }) {
                        // The two documents live through all rounds, so everything the noting
                        // reads is set again here. The ids already waiting are fillers: their
                        // number matters, and 7 need not be an existing record.
                        document->elements.clear();
                        document->elements.resize(first);
                        document->recycle_walks_all = walks_all;
                        document->recycle_candidates.assign(waiting, 7);
                    }
                    // The record is added before it is noted, so the bound, which depends on the
                    // number of records, can move during the run.
                    for (std::size_t i = 0; i < count; ++i) {
                        one_by_one.elements.emplace_back();
                        one_by_one.note_recycle_candidate(static_cast<ElementId>(first + i));
                    }
                    // All records exist before the run is noted. With `first` 10 and `count` 3 the
                    // other document had 11, 12 and 13 records at its three notes, while this one
                    // has 13 from the start. `note_recycle_run` has to allow for that difference
                    // to give way at the same record, and a `count` of 0 must change nothing.
                    as_run.elements.resize(first + count);
                    as_run.note_recycle_run(static_cast<ElementId>(first), count);
                    EXPECT_EQ(as_run.recycle_walks_all, one_by_one.recycle_walks_all);
                    EXPECT_EQ(as_run.recycle_candidates, one_by_one.recycle_candidates);
                    gave_way += walks_all == 0 && as_run.recycle_walks_all == 1 ? 1 : 0;
                }
            }
        }
    }
    EXPECT_GT(gave_way, 0u);
}

TEST(ElementTree, collected_text_follows_document_order_and_skips_scripts)
{
    Document document;
    ElementId root = make_tagged(document, kind_division, "div");
    ElementId p = make_tagged(document, kind_paragraph, "p");
    ElementId script = make_tagged(document, kind_script, "script");
    document.append_child(root, document.create_element_record("a", false));
    document.append_child(root, p);
    document.append_child(p, document.create_element_record("b", false));
    document.append_child(p, document.create_element_record(" ", true));
    // The script takes "hidden" into its own text, so it has something that the collecting must
    // leave out.
    document.append_child(script, document.create_element_record("hidden", false));
    document.append_child(root, script);
    // A comment counts as a text-like kind, so its text is collected along with the words.
    ElementId comment = document.create_element(kind_comment);
    document.element(comment).text = "c";
    document.append_child(root, comment);
    // `collect_text` adds to what the string already holds. From the root it meets "a", then "b"
    // and " " inside the paragraph, skips the script and ends with "c".
    std::string text = "[";
    document.collect_text(root, text);
    EXPECT_EQ(text, "[ab c");
}

TEST(ElementTree, counters_are_found_in_the_nearest_scope)
{
    auto names = string_id::StringIdTable::with_builtin_names();
    std::uint32_t item = names->intern("item");
    Document document;
    ElementId list = make_tagged(document, kind_division, "div");
    ElementId first = make_tagged(document, kind_paragraph, "p");
    ElementId second = make_tagged(document, kind_paragraph, "p");
    ElementId nested = make_tagged(document, kind_generic, "span");
    ElementId unlisted = make_tagged(document, kind_generic, "span");
    ElementId alone = make_tagged(document, kind_generic, "span");
    document.append_child(list, first);
    document.append_child(list, second);
    document.append_child(second, nested);
    // Only the parent link is set: `list` does not know this child, so it has no position among
    // the siblings.
    document.element(unlisted).parent = list;

    document.element(list).edit_element_fields().counters[item] = -3;
    // The search goes from `nested` to `second`, looks at the earlier sibling `first`, finds
    // nothing and climbs to `list`.
    EXPECT_EQ(document.find_counter_scope(nested, item), list);
    EXPECT_EQ(document.counter_text(*names, nested, "item"), "-3");
    // Now the earlier sibling `first` is reached before the climb to `list`, so its 7 hides the
    // -3.
    document.element(first).edit_element_fields().counters[item] = 7;
    EXPECT_EQ(document.find_counter_scope(nested, item), first);
    EXPECT_EQ(document.counter_text(*names, nested, "item"), "7");
    // An element is asked for the counter itself before its siblings and ancestors.
    EXPECT_EQ(document.find_counter_scope(first, item), first);
    // A record its parent does not list searches all of the parent's children, last first.
    document.element(second).edit_element_fields().counters[item] = 9;
    // Going backward from the end of the children, the search meets `second` with its 9 before
    // `first` with its 7.
    EXPECT_EQ(document.find_counter_scope(unlisted, item), second);
    // A counter that no scope holds reads as "0". Names are compared exactly, so "Item" is another
    // counter than "item".
    EXPECT_EQ(document.counter_text(*names, alone, "item"), "0");
    EXPECT_EQ(document.counter_text(*names, nested, "other"), "0");
    EXPECT_EQ(document.counter_text(*names, nested, "Item"), "0");
}

TEST(ElementTree, the_first_attached_id_is_the_first_under_the_root)
{
    Document document;
    ElementId root = make_tagged(document, kind_generic, "html");
    ElementId body = make_tagged(document, kind_body, "body");
    ElementId detached = make_tagged(document, kind_division, "div");
    ElementId inside = make_tagged(document, kind_division, "div");
    document.append_child(root, body);
    document.append_child(body, inside);

    std::vector<ElementId> const list { detached, inside, body };
    // While the document has no root there is nothing to climb to, so the first id is returned
    // even though it is detached.
    EXPECT_EQ(document.first_attached(list), detached);
    document.root = root;
    // `detached` has no parent and is passed over. `inside` climbs through `body` to the root and
    // is returned; `body` is attached as well but stands later in the list.
    EXPECT_EQ(document.first_attached(list), inside);
    // The root counts as attached, because the climb starts at the id itself.
    EXPECT_EQ(document.first_attached(std::vector<ElementId> { root }), root);
    EXPECT_EQ(document.first_attached(std::vector<ElementId> { detached }), std::nullopt);
    EXPECT_EQ(document.first_attached({}), std::nullopt);
}

TEST(ElementTree, held_elements_keep_a_reference_on_counted_records_only)
{
    Document document;
    ElementId plain = make_tagged(document, kind_division, "div");
    ElementId counted = document.create_element(kind_generic);
    // A counted record is put together by hand: the flag, one reference for its owner, and its
    // entry in `refcounted_elements`. Without the flag `release_element` would return at once.
    document.element(counted).refcounted = 1;
    document.element(counted).edit_ref_count() = 1;
    document.element(counted).text = "anonymous";
    document.refcounted_elements.insert(counted);

    document.hold_hover_element(counted);
    EXPECT_EQ(document.element(counted).ref_count(), 2u);
    // The two slots count separately, so one element held in both carries two references beside
    // its owner's.
    document.hold_second_element(counted);
    EXPECT_EQ(document.element(counted).ref_count(), 3u);
    // Filling a slot releases what it held before: the count falls from 3 to 2. The new element is
    // counted before the old one is released, so holding the same element again cannot drop it to
    // zero in between.
    document.hold_hover_element(plain);
    EXPECT_EQ(document.patching.held_elements[0], plain);
    EXPECT_EQ(document.element(counted).ref_count(), 2u);
    document.hold_second_element(std::nullopt);
    EXPECT_EQ(document.element(counted).ref_count(), 1u);
    // The owner's reference is still there, so emptying both slots frees nothing.
    EXPECT_TRUE(document.free_ids.empty());

    // The last reference gone, the record becomes a fresh generic record on the free list.
    document.release_element(counted);
    EXPECT_EQ(document.element(counted).kind, kind_generic);
    EXPECT_EQ(document.element(counted).refcounted, 0);
    EXPECT_TRUE(document.element(counted).text.empty());
    EXPECT_EQ(document.free_ids, std::vector<ElementId> { counted });
    EXPECT_FALSE(document.refcounted_elements.contains(counted));

    // An uncounted record is never released.
    document.element(plain).text = "kept";
    // This empties the slot that held `plain`, which calls `release_element` for it a first time;
    // the direct call below is the second. Both stop at the missing flag, so the text stays and
    // the free list still has its one id.
    document.hold_hover_element(std::nullopt);
    document.release_element(plain);
    EXPECT_EQ(document.element(plain).text, "kept");
    EXPECT_EQ(document.free_ids.size(), 1u);
}

// The fields of the elements a document makes sit in its arena: a released record gives its
// block back for the next element, a copied record holds its own on the heap, and the
// document's release gives every block back (the arena checks it).
TEST(ElementTree, element_fields_come_from_the_document_arena_and_go_back_to_it)
{
    Document document;
    std::vector<ElementId> made;
    for (std::size_t i = 0; i < 40; ++i) {
        made.push_back(make_tagged(document, i % 2 == 0 ? kind_division : kind_paragraph, i % 2 == 0 ? "div" : "p"));
        document.create_element_record("word", false);
    }
    // Forty elements take forty blocks; the forty words between them take none.
    EXPECT_EQ(document.element_fields_arena.live(), made.size());
    ElementId counted = document.create_element(kind_generic);
    document.element(counted).refcounted = 1;
    document.element(counted).edit_ref_count() = 1;
    document.refcounted_elements.insert(counted);
    // The address is kept so that the block can be recognised when it is handed out again.
    ElementFields const* const block = &*document.element(counted).fields;
    std::string const long_name(40, 'c');
    // The names give the old fields content that the next element in this block must not see.
    document.element(counted).edit_element_fields().class_names
        = ClassNames::split(long_name + " " + long_name + " " + long_name);
    EXPECT_EQ(document.element_fields_arena.live(), made.size() + 1);

    // Released, the record holds fresh fields of the heap; its block went back.
    document.release_element(counted);
    // `release_element` puts a newly made generic record in the old one's place. Its fields come
    // from the heap, so the arena is back to forty blocks although the record still has fields.
    EXPECT_FALSE(document.element(counted).fields.in_arena());
    EXPECT_EQ(document.element_fields_arena.live(), made.size());
    // The freed id is taken before the list grows, and the fields made for it land in the block
    // just given back.
    ElementId again = document.create_element(kind_division);
    EXPECT_EQ(again, counted);
    EXPECT_EQ(&*document.element(again).fields, block);
    EXPECT_TRUE(document.element(again).element_fields().class_names.empty());

    document.element(made[3]).edit_element_fields().attributes.emplace("title", std::string(40, 't'));
    ElementRecord const copy = document.element(made[3]);
    EXPECT_FALSE(copy.fields.in_arena());
    EXPECT_EQ(copy.element_fields().attributes.at("title"), std::string(40, 't'));
    // The count is the forty elements and `again`. The copy adds none, which lets it be kept
    // without tying up the document's arena.
    EXPECT_EQ(document.element_fields_arena.live(), made.size() + 1);
}

// Expects `fields` to hold every initial value of an element's fields.
void expect_initial_fields(ElementFields const& fields)
{
    // The shared initial set is needed only for the starting capacity of `matched_rules`; the
    // other values are written out, so a changed default fails here. A field added to
    // `ElementFields` is covered only when it is checked here and also written in the test below.
    ElementFields const& initial = ElementRecord::initial_element_fields();
    EXPECT_EQ(fields.sharing_memo.mode, SharingMemo::Mode::none);
    EXPECT_EQ(fields.sharing_memo.kind, 0);
    EXPECT_EQ(fields.sharing_memo.tag, 0u);
    EXPECT_EQ(fields.sharing_memo.root_font_size, 0u);
    EXPECT_EQ(fields.sharing_memo.epoch, 0u);
    EXPECT_EQ(fields.sharing_memo.parent, 0u);
    EXPECT_EQ(fields.sharing_memo.style, nullptr);
    EXPECT_EQ(fields.id, 381u);
    EXPECT_TRUE(fields.class_names.empty());
    EXPECT_TRUE(fields.class_ids.empty());
    EXPECT_TRUE(fields.pseudo_classes.empty());
    EXPECT_TRUE(fields.presentational_hints.empty());
    EXPECT_TRUE(fields.style_text_children.empty());
    EXPECT_EQ(fields.matched_rules.size(), 0u);
    EXPECT_EQ(fields.matched_rules.capacity(), initial.matched_rules.capacity());
    style::Style const& style = *fields.style;
    EXPECT_EQ(style.skip_raw_copies, 0);
    EXPECT_EQ(style.appends_only, 0);
    EXPECT_EQ(style.var_resolved, 0);
    EXPECT_EQ(style.ancestor_values, 0);
    EXPECT_TRUE(style.properties.empty());
    EXPECT_EQ(style.order_counter, 0);
    EXPECT_FALSE(style.declaration_log);
    EXPECT_FALSE(fields.cascaded_style);
    EXPECT_EQ(fields.replaced_state.index(), 0u);
    EXPECT_TRUE(fields.attributes.empty());
    EXPECT_EQ(fields.applied_hint_count, 0u);
    EXPECT_TRUE(fields.counters.empty());
    EXPECT_EQ(fields.counter_increment_passes, 0);
    EXPECT_EQ(fields.needs_master_match, 0);
    EXPECT_EQ(fields.master_matched, 0);
    EXPECT_EQ(fields.cascaded_style_valid, 0);
    EXPECT_EQ(fields.paint_flags, (std::array<std::uint8_t, 4> { 0, 0, 0, 0 }));
    EXPECT_EQ(fields.ref_count, 0u);
}

TEST(ElementTree, fields_made_again_in_a_block_given_back_hold_the_initial_values)
{
    // Made where other fields lay, with every field written, the fields read as new all the
    // same: none of them is left to the block's old bytes.
    Document document;
    // Declared after the document, `fields` is destroyed before it, so its block is back when the
    // arena checks that none is left out.
    base::ArenaOptional<ElementFields> fields;
    document.make_element_fields(fields);
    expect_initial_fields(*fields);
    ElementFields const* const block = &*fields;
    SharedStyle const style;
    // From the second round on, the block has already been given back and filled once.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ElementFields& written = *fields;
        // Every value written here differs from the initial one, since a field left as it was
        // would pass the check without having been made anew. `style` lives outside the loop, so
        // its pointer stays valid in all rounds.
        written.sharing_memo = { SharingMemo::Mode::parent_record, 7, 9, 16, 3, 4, style.get() };
        written.id = 5;
        written.class_names = ClassNames::split("a b");
        written.class_ids.push_back(1);
        written.pseudo_classes.push_back(2);
        written.presentational_hints.emplace_back();
        written.style_text_children.push_back(3);
        // The capacity is compared too: if three rules outgrow the starting room, a grown buffer
        // left in place would show.
        written.matched_rules.push_back({ nullptr, 1 });
        written.matched_rules.push_back({ nullptr, 1 });
        written.matched_rules.push_back({ nullptr, 1 });
        written.style.edit().skip_raw_copies = 1;
        written.style.edit().appends_only = 1;
        written.style.edit().var_resolved = 1;
        written.style.edit().ancestor_values = 1;
        written.style.edit().order_counter = 8;
        written.style.edit().declaration_log.emplace();
        written.cascaded_style.emplace();
        written.replaced_state.emplace<GeneratedContentState>();
        written.attributes.insert_or_assign("title", "t");
        written.applied_hint_count = 6;
        written.counters[1] = 2;
        written.counter_increment_passes = 3;
        written.needs_master_match = 1;
        written.master_matched = 1;
        written.cascaded_style_valid = 1;
        written.paint_flags = { 1, 2, 3, 4 };
        written.ref_count = 9;
        // The reset gives the block back and the next call takes it again. The equal address
        // proves that the new fields lie over the old bytes; in another block the check would say
        // nothing about leftovers.
        fields.reset();
        document.make_element_fields(fields);
        EXPECT_EQ(&*fields, block);
        expect_initial_fields(*fields);
    }
}

TEST(ElementTree, a_record_taking_made_fields_is_the_record_its_kind_makes)
{
    // Made at the end with fields made beforehand, or with them in a released record, an
    // element's record is the one `create_element(kind)` makes, holding those very fields.
    static constexpr std::uint8_t kinds[] = { kind_generic, kind_division, kind_image, kind_svg, kind_input,
        kind_before, kind_after, kind_table, kind_script, kind_style };
    for (std::uint8_t const kind : kinds) {
        SCOPED_TRACE(int(kind));
        for (bool const released : { false, true }) {
            SCOPED_TRACE(released);
            Document document;
            Document plain;
            // The reference points into `plain.elements`, so `plain` must not create another
            // record while it is in use.
            ElementRecord const& expected = plain.element(plain.create_element(kind));
            if (released) {
                document.create_element(kind_paragraph);
                // The id is put on the free list by hand, without the record being reset, so the
                // paragraph's fields are still there until `create_element` assigns a fresh record
                // over them.
                document.free_ids.push_back(0);
            }
            base::ArenaOptional<ElementFields> fields;
            document.make_element_fields(fields);
            ElementFields const* const made = &*fields;
            ElementId const id = document.create_element(kind, &fields);
            EXPECT_EQ(id, 0u);
            EXPECT_TRUE(document.free_ids.empty());
            // The fields are moved, not copied: the caller's optional ends empty and the record
            // holds the same address. In the released case the paragraph's block has gone back by
            // now, so one block is live either way.
            EXPECT_FALSE(fields);
            ElementRecord const& record = document.element(id);
            EXPECT_EQ(&*record.fields, made);
            EXPECT_EQ(document.element_fields_arena.live(), 1u);
            EXPECT_EQ(record.kind, expected.kind);
            EXPECT_EQ(record.tag, expected.tag);
            EXPECT_FALSE(record.parent);
            EXPECT_TRUE(record.text.empty());
            EXPECT_TRUE(record.render_items.empty());
            EXPECT_EQ(record.refcounted, 0);
            // This compares the style record itself and not its values, so even elements of two
            // documents have to share one initial style.
            EXPECT_TRUE(record.computed_style.same_record(expected.computed_style));
            EXPECT_EQ(record.element_fields().replaced_state.index(), expected.element_fields().replaced_state.index());
            EXPECT_EQ(document.has_svg, plain.has_svg);
            EXPECT_TRUE(record.children.uses_arena());
            EXPECT_EQ(record.children.arena(), &document.child_lists);
        }
    }
}

TEST(ElementTree, a_built_element_is_the_record_create_element_makes_of_its_fields)
{
    // `create_built_element`, whose own road leaves out kinds with a set-up and released ids,
    // makes the record `create_element(kind, &fields)` makes, for every kind that takes
    // fields: after records of other kinds, with a released id waiting or not, with the
    // candidates for recycling noted one by one or not, with room and as the list grows.
    struct Case {
        char const* name;
        bool released;
        bool notes_candidates;
        bool room;
    };
    // The two roads differ in where a record is placed and how it is noted, so the cases vary the
    // free list, the noting and the room in `elements`.
    Case const cases[] = {
        { "fresh, list growing", false, false, false },
        { "fresh, room made", false, false, true },
        { "fresh, candidates noted", false, true, true },
        { "released id", true, false, true },
        { "released id, candidates noted", true, true, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The kinds below `kind_text` are the ones that take fields, so a new kind numbered there
        // is covered without a change here.
        for (std::uint8_t kind = 0; kind < kind_text; ++kind) {
            SCOPED_TRACE(int(kind));
            Document general;
            Document built;
            for (Document* document : { &general, &built }) {
                if (c.room) {
                    document->elements.reserve(8);
                }
                // When every record is walked anyway, no candidates are listed; starting at 0
                // makes both documents list them one by one.
                document->recycle_walks_all = c.notes_candidates ? 0 : 1;
                // Records made before, of kinds with and without a set-up of their own.
                document->create_element(kind_paragraph);
                document->create_element(kind_image);
                document->create_element_record("w", false);
                if (c.released) {
                    // Id 1 is the image, whose style and replaced state are not the plain ones, so
                    // anything left over from it would differ from the expected record.
                    document->free_ids.push_back(1);
                }
            }
            base::ArenaOptional<ElementFields> general_fields;
            general.make_element_fields(general_fields);
            base::ArenaOptional<ElementFields> built_fields;
            built.make_element_fields(built_fields);
            ElementFields const* const made = &*built_fields;
            // The general way runs first and sets the expected result; each document uses fields
            // from its own arena.
            ElementId const expected_id = general.create_element(kind, &general_fields);
            ElementId const id = built.create_built_element(kind, built_fields);
            EXPECT_EQ(id, expected_id);
            EXPECT_EQ(id, c.released ? 1u : 3u);
            EXPECT_FALSE(built_fields);
            EXPECT_EQ(built.elements.size(), general.elements.size());
            EXPECT_EQ(built.free_ids, general.free_ids);
            // The lists are compared whole, so the built road has to note the same ids in the same
            // order.
            EXPECT_EQ(built.recycle_candidates, general.recycle_candidates);
            EXPECT_EQ(built.recycle_walks_all, general.recycle_walks_all);
            EXPECT_EQ(built.element_fields_arena.live(), general.element_fields_arena.live());
            EXPECT_EQ(built.has_svg, general.has_svg);
            ElementRecord const& record = built.element(id);
            ElementRecord const& expected = general.element(expected_id);
            // The record has to hold the very block that was passed in, not a copy of it.
            EXPECT_EQ(&*record.fields, made);
            EXPECT_EQ(record.kind, expected.kind);
            EXPECT_EQ(record.tag, expected.tag);
            EXPECT_EQ(record.refcounted, expected.refcounted);
            EXPECT_EQ(record.has_display_text, expected.has_display_text);
            EXPECT_EQ(record.parent, expected.parent);
            EXPECT_EQ(record.text, expected.text);
            EXPECT_EQ(record.ascii_text, expected.ascii_text);
            EXPECT_TRUE(record.render_items.empty());
            EXPECT_FALSE(record.cold);
            EXPECT_TRUE(record.computed_style.same_record(expected.computed_style));
            EXPECT_EQ(record.element_fields().replaced_state.index(), expected.element_fields().replaced_state.index());
            EXPECT_TRUE(record.children.empty());
            EXPECT_TRUE(record.children.uses_arena());
            EXPECT_EQ(record.children.arena(), &built.child_lists);
        }
    }
}

TEST(ElementTree, walks_over_a_million_deep_chain_and_a_million_siblings_finish)
{
    constexpr std::size_t length = 1'000'000;
    auto names = string_id::StringIdTable::with_builtin_names();
    std::uint32_t item = names->intern("item");
    struct Case {
        bool chain;
    };
    for (Case const c : { Case { true }, Case { false } }) {
        SCOPED_TRACE(c.chain ? "chain" : "siblings");
        // Records lie in one list and refer to each other by id, so destroying the million-deep
        // chain needs no recursion either.
        Document document;
        // Room for the top, the million elements and the final word, so the list does not grow on
        // the way.
        document.elements.reserve(length + 2);
        ElementId top = make_tagged(document, kind_division, "div");
        document.root = top;
        // Only the top has the counter, which forces the longest search: a climb of a million
        // parents in the chain, or a look at each earlier sibling before the one step up.
        document.element(top).edit_element_fields().counters[item] = 5;
        ElementId parent = top;
        ElementId last = top;
        for (std::size_t i = 0; i < length; ++i) {
            ElementId next = document.create_element(kind_division);
            document.append_child(parent, next);
            last = next;
            // Moving `parent` down makes the chain; leaving it at the top makes all elements
            // siblings.
            if (c.chain) {
                parent = next;
            }
        }
        document.append_child(last, document.create_element_record("x", false));
        std::string text;
        // A walk that called itself for each level could run out of stack at this depth.
        document.collect_text(top, text);
        EXPECT_EQ(text, "x");
        EXPECT_EQ(document.counter_text(*names, last, "item"), "5");
        // The climb from `last` takes a million steps in the chain, and its limit, the number of
        // records, is 1,000,002, so the guard against cycles does not cut it short.
        EXPECT_EQ(document.first_attached(std::vector<ElementId> { last }), last);
        if (c.chain) {
            // A cycle through the whole chain is refused.
            document.append_child(last, top);
            EXPECT_FALSE(document.element(top).parent.has_value());
        }
    }
}

}
}
