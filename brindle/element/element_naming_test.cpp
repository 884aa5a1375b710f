/*
 * Checks what setting attributes and tag names leaves in an element record: the attribute map, the
 * id, the class names as text and the same names as interned ids. The tests put records in a
 * fixture, set names on them and read the ids back through the string table that gave them.
 * Expected results come from rows written by hand, from the general CSS splitter, or from another
 * record set by a different road. In the last kind, setting attributes one by one is the reference
 * for handing over a whole map and for adopting a map already in the record. Records compared by
 * id share one fixture, since an id has meaning only in its own table.
 */
#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/css/css_token.h"
#include "brindle/css/text_utilities.h"
#include "brindle/element/element_record.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/string_id/intern_memo.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::element {
namespace {

using namespace std::literals;

struct Fixture {
    std::shared_ptr<string_id::StringIdTable> names { string_id::StringIdTable::with_builtin_names() };
    std::vector<ElementRecord> elements;

    // Gives back an index, not a reference: a later add may move the records to new storage, while
    // the index stays good.
    ElementId add(std::uint8_t kind)
    {
        elements.push_back(ElementRecord::make(kind));
        return static_cast<ElementId>(elements.size() - 1);
    }
    // Reads the ids back in their stored order, repeats included, so a wrong id shows up as a
    // wrong word. Each id must be one this table knows, as the looked-up name is dereferenced
    // unchecked.
    std::vector<std::string> class_texts(ElementId id)
    {
        std::vector<std::string> texts;
        for (std::uint32_t class_id : elements[id].element_fields().class_ids) {
            texts.push_back(*names->name_of(class_id));
        }
        return texts;
    }
};

// A row tells the stored name and value apart from the id and classes made of them. With mode 1,
// "Big small" stays as written in the map while the classes become "big" and "small"; with modes 0
// and 2 the classes keep their case. The attribute name is lower-cased in every mode.
TEST(ElementNaming, id_and_class_follow_the_attribute_and_the_quirks_mode)
{
    struct Case {
        std::uint8_t quirks_mode;
        std::string_view name;
        std::string_view value;
        std::string_view stored_name;
        std::string_view stored_value;
        std::string_view id_name;
        std::vector<std::string> classes;
    };
    // The rows with a NUL need the sv suffix: it keeps the bytes past the NUL in the view, so that
    // the cut to "ti" and "x" is made by the setter and not by the literal's conversion.
    Case const cases[] = {
        { 0, "CLASS", "a  b\tc", "class", "a  b\tc", "", { "a", "b", "c" } },
        { 0, "class", "\f A\nB\r ", "class", "\f A\nB\r ", "", { "A", "B" } },
        { 1, "class", "Big small", "class", "Big small", "", { "big", "small" } },
        { 2, "class", "Big", "class", "Big", "", { "Big" } },
        { 0, "class", "", "class", "", "", {} },
        { 0, "class", " \t ", "class", " \t ", "", {} },
        { 0, "Id", "Main", "id", "Main", "Main", {} },
        { 1, "id", "Main", "id", "Main", "main", {} },
        { 2, "id", "Main", "id", "Main", "Main", {} },
        { 0, "id", "", "id", "", "", {} },
        { 0, "ti\0tle"sv, "x\0y"sv, "ti", "x", "", {} },
        { 0, "data-X", "V", "data-x", "V", "", {} },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + std::string(c.value) + " mode " + std::to_string(c.quirks_mode));
        Fixture f;
        ElementId e = f.add(kind_division);
        Element::set_attribute(f.elements, *f.names, e, c.quirks_mode, c.name, c.value);
        // This must stop the test when it fails, because the next lines dereference the first
        // entry of the map.
        ASSERT_EQ(f.elements[e].element_fields().attributes.size(), 1u);
        EXPECT_EQ(f.elements[e].element_fields().attributes.begin()->first, c.stored_name);
        EXPECT_EQ(f.elements[e].element_fields().attributes.begin()->second, c.stored_value);
        EXPECT_EQ(*f.names->name_of(f.elements[e].element_fields().id), c.id_name);
        // The texts and the ids are two lists filled from one split, so both are held against the
        // same expected words.
        EXPECT_EQ(f.elements[e].element_fields().class_names.to_vector(), c.classes);
        EXPECT_EQ(f.class_texts(e), c.classes);
    }
}

TEST(ElementNaming, a_second_setting_replaces_and_kinds_past_html_take_nothing)
{
    Fixture f;
    ElementId e = f.add(kind_generic);
    Element::set_attribute(f.elements, *f.names, e, 0, "class", "a b");
    // The name folds to "class", so the entry is overwritten instead of a second one being added.
    // The ids of "a" and "b" have to be cleared before the new split, or three classes would
    // remain.
    Element::set_attribute(f.elements, *f.names, e, 0, "CLASS", "c");
    EXPECT_EQ(f.elements[e].element_fields().attributes.at("class"), "c");
    EXPECT_EQ(f.elements[e].element_fields().class_names.to_vector(), std::vector<std::string> { "c" });
    EXPECT_EQ(f.class_texts(e), std::vector<std::string> { "c" });
    // An empty value empties both class lists but keeps the attribute itself. That is why two
    // attributes are counted below: the empty "class" and the "id" set twice.
    Element::set_attribute(f.elements, *f.names, e, 0, "class", "");
    EXPECT_TRUE(f.elements[e].element_fields().class_names.empty() && f.elements[e].element_fields().class_ids.empty());
    Element::set_attribute(f.elements, *f.names, e, 0, "id", "one");
    Element::set_attribute(f.elements, *f.names, e, 0, "id", "two");
    EXPECT_EQ(*f.names->name_of(f.elements[e].element_fields().id), "two");
    EXPECT_EQ(f.elements[e].element_fields().attributes.size(), 2u);

    // For these kinds both setters return before they write, so the id and the tag must still be
    // what the new record started with.
    for (std::uint8_t kind : { kind_script, kind_style, kind_text, kind_space, kind_comment, kind_cdata }) {
        SCOPED_TRACE(int(kind));
        ElementId other = f.add(kind);
        Element::set_attribute(f.elements, *f.names, other, 0, "id", "x");
        Element::set_tag_name(f.elements, *f.names, other, "div");
        EXPECT_TRUE(f.elements[other].element_fields().attributes.empty());
        EXPECT_EQ(f.elements[other].element_fields().id, 381u);
        EXPECT_EQ(f.elements[other].tag, 381u);
    }
    // Generated children are of the HTML kinds.
    ElementId before = f.add(kind_before);
    Element::set_attribute(f.elements, *f.names, before, 0, "class", "g");
    EXPECT_EQ(f.elements[before].element_fields().class_names.to_vector(), std::vector<std::string> { "g" });
    // The index is far past the few records added, so the range check ends the process. The
    // statement runs in a child process, and this fixture is not touched by it.
    EXPECT_DEATH(Element::set_attribute(f.elements, *f.names, 999, 0, "id", "x"), "");
}

TEST(ElementNaming, class_names_are_the_runs_the_css_splitter_gives)
{
    // Builds "\t0 1 2\t3 4 5" and so on: a tab before each third word, a space before the others.
    // The words start again at 0 after 39, so 300 names hold only 40 different ones, and the
    // repeats must all be kept.
    std::string many;
    for (int i = 0; i < 300; ++i) {
        many += (i % 3 == 0 ? "\t" : " ") + std::to_string(i % 40);
    }
    // The two adjacent separators in the middle and the one at the end must not yield empty names.
    std::string const long_names = std::string(40, 'x') + "\r\n" + std::string(17, 'y') + " ";
    // Joined by single spaces already, past a short string's own room.
    std::string const long_joined = std::string(40, 'x') + " " + std::string(17, 'y') + " z";
    // Some texts are joined by single spaces already, others need separators dropped or replaced.
    // Lengths lie around sixteen bytes: "a b c d e f g h" has 15 and takes part in the room check
    // below, "abcdefghijklmn o" has 16 and does not.
    std::string_view const texts[] = { "", " ", "a", " a  b\t\nc\r\fd ", "\xC3\xA9 x\xC3\xA9", "a\vb", "\"a b\"",
        "x\n\n", "one two three four five six", "a a b a", "\f\f", many, long_names, "a b", "a  b", " a", "a ", "a \tb",
        "a\tb", "c36 c133", "a b\f", "\na b", long_joined, "x y z", "x y  z", "x y z\t", "a b c d e f g h",
        "a b c d e f g h i", "a\x01b c\x1F", "a\rb", "a\fb", "a\x08b \x0E", "abcdefghijklmn o", "abcdefghijklmno" };
    for (std::string_view text : texts) {
        SCOPED_TRACE(text);
        Fixture f;
        ElementId e = f.add(kind_division);
        Element::set_attribute(f.elements, *f.names, e, 0, "class", text);
        // Five characters separate names. The vertical tab is not among them, so "a\vb" stays one
        // name.
        std::vector<std::string> const expected = css::split_string(text, " \n\r\t\f");
        ClassNames const& got = f.elements[e].element_fields().class_names;
        EXPECT_EQ(got.to_vector(), expected);
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_EQ(got.empty(), expected.empty());
        // Walking the iterators has to meet as many names as the size tells, since the two could
        // be worked out separately.
        EXPECT_EQ(std::distance(got.begin(), got.end()), std::ptrdiff_t(expected.size()));
        EXPECT_EQ(f.class_texts(e), expected);
        // Set from a map, whose values are read in their strings' room, and in quirks mode,
        // whose lower-cased copy is; and split in a room of sixteen bytes whatever lies past
        // the text there (separators of every kind, or letters).
        ElementId const mapped = f.add(kind_division);
        Element::set_attributes(f.elements, *f.names, mapped, 0, AttributeMap { { "class", std::string(text) } });
        EXPECT_EQ(f.elements[mapped].element_fields().class_names, got);
        EXPECT_EQ(f.class_texts(mapped), expected);
        ElementId const quirks = f.add(kind_division);
        Element::set_attribute(f.elements, *f.names, quirks, 1, "class", text);
        EXPECT_EQ(f.elements[quirks].element_fields().class_names.to_vector(),
            css::split_string(css::ascii_lowercase(text), " \n\r\t\f"));
        // Only a text shorter than the room leaves bytes past its end for the fill to show in.
        if (text.size() < 16) {
            // A splitter that took a byte past the text for part of it would be caught here: "a"
            // followed by letters would come out as a longer name than "a". With separators behind
            // it, the last name must end in the same place.
            for (char const past : { ' ', '\t', '\n', '\v', '\f', '\r', 'q' }) {
                std::array<char, 16> room;
                room.fill(past);
                std::copy(text.begin(), text.end(), room.begin());
                ClassNames in_room;
                std::vector<std::string> names;
                // The view ends with the text, while the second argument allows reads up to the
                // end of the room. The callback copies each name, so the check does not depend on
                // how long the views stay good.
                in_room.assign_split(std::string_view(room.data(), text.size()), room.size(),
                    [&](std::string_view name) { names.emplace_back(name); });
                EXPECT_EQ(names, expected) << int(past);
                EXPECT_EQ(in_room, got) << int(past);
            }
        }
    }
}

// For each row the same attributes go down up to six roads, each on a record of its own. The
// record set one attribute at a time is the reference, and the others must match it in map, class
// names, class ids, id and sharing memo.
TEST(ElementNaming, a_map_of_attributes_is_set_as_its_entries_are_one_by_one)
{
    using Attributes = brindle::element::AttributeMap;
    struct Case {
        char const* name;
        Attributes attributes;
        std::uint8_t quirks_mode;
        std::uint8_t kind;
        // Set on the record before the map.
        Attributes earlier;
    };
    Case const cases[] = {
        { "plain names", { { "class", "a  B\tc" }, { "data-k", "7" }, { "id", "Top" }, { "style", "x" } }, 0,
            kind_division, {} },
        { "quirks mode", { { "class", "A b" }, { "id", "Top" } }, 1, kind_paragraph, {} },
        { "names that fold into one",
            { { "CLASS", "x" }, { "Class", "y" }, { "class", "z" }, { "viewBox", "0 0 1 1" } }, 0, kind_svg, {} },
        { "a NUL in a name", { { std::string("cl\0ss", 5), "q" }, { "class", "r" } }, 0, kind_division, {} },
        { "a NUL in a value", { { "class", std::string("s\0t", 3) }, { "id", std::string("\0", 1) } }, 0, kind_division,
            {} },
        { "a record that holds attributes", { { "class", "u" }, { "title", "v" } }, 0, kind_division,
            { { "title", "w" }, { "lang", "en" } } },
        { "a kind past the HTML ones", { { "class", "u" }, { "id", "v" } }, 0, kind_script, {} },
        { "no attribute", {}, 0, kind_division, {} },
        // Names the memo keeps (up to 16 bytes) and longer ones, and one name twice.
        { "long and repeated class names",
            { { "class", "abcdefghijklmnop abcdefghijklmnopq c1 c1 abcdefghijklmnop" }, { "id", "abcdefghijklmnopq" } },
            0, kind_division, {} },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        ElementId const one_by_one = f.add(c.kind);
        ElementId const whole = f.add(c.kind);
        // Given as cut at NUL already, as a page build gives its maps, where that holds.
        ElementId const cut = f.add(c.kind);
        // The map written into the record's fields first, then adopted (the page build's
        // road), as given and as cut at NUL; only for a record without attributes.
        ElementId const adopted = f.add(c.kind);
        ElementId const adopted_cut = f.add(c.kind);
        // And as a page build gives an HTML element's map: names lower-case too.
        ElementId const adopted_lower = f.add(c.kind);
        // One memo serves all three adoptions over the fixture's own table. The later ones
        // therefore ask for names it was already asked for, and must still get the ids that the
        // table gave the reference record.
        string_id::InternMemo memo(*f.names);
        // Saying that text is cut at NUL is a promise by the caller: the setters then do not look
        // for a NUL and would store it. Rows that hold one must stay off those roads.
        bool const holds_nul = std::any_of(c.attributes.begin(), c.attributes.end(), [](auto const& entry) {
            return entry.first.find('\0') != std::string::npos || entry.second.find('\0') != std::string::npos;
        });
        // The lower-case promise skips the walk over the entries altogether, so a name such as
        // "viewBox" would be stored unfolded. Only names count here; upper-case letters in values
        // are kept on every road.
        bool const holds_upper = std::any_of(c.attributes.begin(), c.attributes.end(),
            [](auto const& entry) { return css::has_ascii_upper(entry.first); });
        bool const lower_cut = !holds_nul && !holds_upper;
        for (ElementId id : { one_by_one, whole, cut }) {
            for (auto const& [name, value] : c.earlier) {
                Element::set_attribute(f.elements, *f.names, id, c.quirks_mode, name, value);
            }
            // The sharing memo is cleared as an attribute is set, not otherwise.
            if (f.elements[id].fields) {
                // The mark shows whether a road touched the record. Where attributes are written
                // it must be gone afterwards, and where nothing is written it must remain, just as
                // on the reference record.
                f.elements[id].fields->sharing_memo.mode = SharingMemo::Mode::parent_record;
            }
        }
        for (auto const& [name, value] : c.attributes) {
            Element::set_attribute(f.elements, *f.names, one_by_one, c.quirks_mode, name, value);
        }
        // The map is taken as an rvalue and may be moved from, so each call gets its own copy of
        // the row's attributes.
        Element::set_attributes(f.elements, *f.names, whole, c.quirks_mode, AttributeMap(c.attributes));
        if (!holds_nul) {
            Element::set_attributes(
                f.elements, *f.names, cut, c.quirks_mode, AttributeMap(c.attributes), AttributeText::CutAtNul);
        }
        bool const adopts = c.earlier.empty();
        if (adopts) {
            for (ElementId id : { adopted, adopted_cut, adopted_lower }) {
                // Adopting expects the fields to exist and to hold the map as given, unfolded and
                // uncut. The memo is marked after this write, so that the write cannot take the
                // mark away again.
                f.elements[id].edit_element_fields().attributes = c.attributes;
                f.elements[id].fields->sharing_memo.mode = SharingMemo::Mode::parent_record;
            }
            Element::adopt_attributes(f.elements, memo, adopted, c.quirks_mode, AttributeText::MayHoldNul);
            if (!holds_nul) {
                Element::adopt_attributes(f.elements, memo, adopted_cut, c.quirks_mode, AttributeText::CutAtNul);
            }
            if (lower_cut) {
                Element::adopt_attributes(
                    f.elements, memo, adopted_lower, c.quirks_mode, AttributeText::LowerCaseCutAtNul);
            }
        }
        ElementFields const& expected = f.elements[one_by_one].element_fields();
        for (ElementId id : { whole, cut, adopted, adopted_cut, adopted_lower }) {
            bool const adopted_road = id == adopted || id == adopted_cut || id == adopted_lower;
            // Repeats the conditions under which a road was left out above. A record whose road
            // was not run lacks the row's result and would fail the comparison for no reason.
            if (((id == cut || id == adopted_cut) && holds_nul) || (adopted_road && !adopts)
                || (id == adopted_lower && !lower_cut)) {
                continue;
            }
            SCOPED_TRACE(id == cut        ? "cut at NUL"
                    : id == adopted       ? "adopted"
                    : id == adopted_cut   ? "adopted, cut at NUL"
                    : id == adopted_lower ? "adopted, lower-case and cut at NUL"
                                          : "as given");
            ElementFields const& got = f.elements[id].element_fields();
            EXPECT_EQ(got.attributes, expected.attributes);
            EXPECT_EQ(got.class_names, expected.class_names);
            EXPECT_EQ(got.class_ids, expected.class_ids);
            EXPECT_EQ(got.sharing_memo.mode, expected.sharing_memo.mode);
            EXPECT_EQ(got.id, expected.id);
            // Adopted records are left out because the test itself made their fields. For the
            // other two, a refused kind or an empty map must not create fields that the reference
            // lacks.
            if (id == whole || id == cut) {
                EXPECT_EQ(f.elements[id].fields.has_value(), f.elements[one_by_one].fields.has_value());
            }
        }
    }
}

TEST(ElementNaming, tag_names_are_lower_cased_and_cut_at_a_nul)
{
    struct Case {
        std::string_view name;
        std::string_view stored;
    };
    Case const cases[] = { { "IMG", "img" }, { "My-Widget", "my-widget" }, { "di\0v"sv, "di" }, { "", "" } };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        ElementId e = f.add(kind_image);
        Element::set_tag_name(f.elements, *f.names, e, c.name);
        EXPECT_EQ(*f.names->name_of(f.elements[e].tag), c.stored);
        // Naming changes the tag alone: a record made as an image stays one even when it is named
        // "my-widget".
        EXPECT_EQ(f.elements[e].kind, kind_image);
    }
    Fixture f;
    ElementId e = f.add(kind_image);
    Element::set_tag_name(f.elements, *f.names, e, "IMG");
    // Lower-casing comes before interning, so "IMG" finds the id of the built-in "img" and gets no
    // new one. The literal also pins the number itself, which the comparison with the lookup alone
    // would not.
    EXPECT_EQ(f.elements[e].tag, 58u);
    EXPECT_EQ(f.elements[e].tag, string_id::builtin_id("img"));
}

}
}
