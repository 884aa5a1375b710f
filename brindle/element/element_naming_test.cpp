#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/element/element_record.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::element {
namespace {

using namespace std::literals;

struct Fixture {
    std::shared_ptr<string_id::StringIdTable> names { string_id::StringIdTable::with_builtin_names() };
    std::vector<ElementRecord> elements;

    ElementId add(std::uint8_t kind)
    {
        elements.push_back(ElementRecord::make(kind));
        return static_cast<ElementId>(elements.size() - 1);
    }
    std::vector<std::string> class_texts(ElementId id)
    {
        std::vector<std::string> texts;
        for (std::uint32_t class_id : elements[id].element_fields().class_ids) {
            texts.push_back(*names->name_of(class_id));
        }
        return texts;
    }
};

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
        ASSERT_EQ(f.elements[e].element_fields().attributes.size(), 1u);
        EXPECT_EQ(f.elements[e].element_fields().attributes.begin()->first, c.stored_name);
        EXPECT_EQ(f.elements[e].element_fields().attributes.begin()->second, c.stored_value);
        EXPECT_EQ(*f.names->name_of(f.elements[e].id), c.id_name);
        EXPECT_EQ(f.elements[e].element_fields().class_names, c.classes);
        EXPECT_EQ(f.class_texts(e), c.classes);
    }
}

TEST(ElementNaming, a_second_setting_replaces_and_kinds_past_html_take_nothing)
{
    Fixture f;
    ElementId e = f.add(kind_generic);
    Element::set_attribute(f.elements, *f.names, e, 0, "class", "a b");
    Element::set_attribute(f.elements, *f.names, e, 0, "CLASS", "c");
    EXPECT_EQ(f.elements[e].element_fields().attributes.at("class"), "c");
    EXPECT_EQ(f.elements[e].element_fields().class_names, std::vector<std::string> { "c" });
    EXPECT_EQ(f.class_texts(e), std::vector<std::string> { "c" });
    Element::set_attribute(f.elements, *f.names, e, 0, "class", "");
    EXPECT_TRUE(f.elements[e].element_fields().class_names.empty() && f.elements[e].element_fields().class_ids.empty());
    Element::set_attribute(f.elements, *f.names, e, 0, "id", "one");
    Element::set_attribute(f.elements, *f.names, e, 0, "id", "two");
    EXPECT_EQ(*f.names->name_of(f.elements[e].id), "two");
    EXPECT_EQ(f.elements[e].element_fields().attributes.size(), 2u);

    for (std::uint8_t kind : { kind_script, kind_style, kind_text, kind_space, kind_comment, kind_cdata }) {
        SCOPED_TRACE(int(kind));
        ElementId other = f.add(kind);
        Element::set_attribute(f.elements, *f.names, other, 0, "id", "x");
        Element::set_tag_name(f.elements, *f.names, other, "div");
        EXPECT_TRUE(f.elements[other].element_fields().attributes.empty());
        EXPECT_EQ(f.elements[other].id, 381u);
        EXPECT_EQ(f.elements[other].tag, 381u);
    }
    // Generated children are of the HTML kinds.
    ElementId before = f.add(kind_before);
    Element::set_attribute(f.elements, *f.names, before, 0, "class", "g");
    EXPECT_EQ(f.elements[before].element_fields().class_names, std::vector<std::string> { "g" });
    EXPECT_DEATH(Element::set_attribute(f.elements, *f.names, 999, 0, "id", "x"), "");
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
        EXPECT_EQ(f.elements[e].kind, kind_image);
    }
    Fixture f;
    ElementId e = f.add(kind_image);
    Element::set_tag_name(f.elements, *f.names, e, "IMG");
    EXPECT_EQ(f.elements[e].tag, 58u);
    EXPECT_EQ(f.elements[e].tag, string_id::builtin_id("img"));
}

}
}
