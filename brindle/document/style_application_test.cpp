#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/css/text_utilities.h"
#include "brindle/document/testing/test_engine.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::document {
namespace {

using namespace element;
using string_id::builtin_id;
using testing::Engine;

std::string page(std::string_view style, std::string_view body)
{
    return "<!doctype html><html><head><style>" + std::string(style) + "</style></head><body>" + std::string(body)
        + "</body></html>";
}

// Rules keyed by a parent class, where the parent of each element holds keys that only
// its siblings of another name have rules for (and keys they share), and elements alike
// but for those parents; with `std::pair` of rules and body.
std::pair<std::string, std::string> parent_keys_of_other_names()
{
    std::string rules;
    for (int i = 0; i < 4; ++i) {
        std::string const n = std::to_string(i);
        rules += ".s" + n + " > em { left: 1px } .t" + n + " > span { right: 1px } .t" + n
            + " > span:hover { color: red } span { top: 1px } em { order: " + n + " } em[data-k=\"" + n
            + "\"] { bottom: 1px } span[data-k=\"" + n + "\"] { z-index: " + n + " } .s" + n + " > .t" + n
            + " { height: 1px }\n";
    }
    std::string body;
    for (int i = 0; i < 40; ++i) {
        body += "<div class='s" + std::to_string(i % 5) + " t" + std::to_string(i % 3)
            + "'><em data-k=" + std::to_string(i % 4) + ">a</em><span data-k=" + std::to_string(i % 2)
            + ">b</span><em>c</em>" + "<span class=t" + std::to_string(i % 4) + ">d</span></div>";
    }
    return { rules, body };
}

// Elements of many classes whose lists are keyed by attributes and parents: the keys of
// their made lists run to many words, and alike ones differ in a last word alone (a key
// held or not) or hold the same words in another order; with
// `std::pair` of rules and body.
std::pair<std::string, std::string> long_keys_of_made_lists()
{
    std::string rules;
    for (int i = 0; i < 12; ++i) {
        std::string const n = std::to_string(i);
        rules += ".k" + n + " { order: " + n + " } .k" + n + "[data-k=\"" + std::to_string(i % 3)
            + "\"] { left: 1px } .p" + std::to_string(i % 4) + " > .k" + n + " { top: 1px } span[data-k=\""
            + std::to_string(i % 5) + "\"] { right: 1px } .k" + n + ":hover { color: red }\n";
    }
    std::string body;
    for (int i = 0; i < 90; ++i) {
        std::string classes;
        std::string reversed;
        for (int k = 0; k < 2 + i % 9; ++k) {
            std::string const name = "k" + std::to_string((k * 5 + i / 9) % 12);
            classes += " " + name;
            reversed = name + " " + reversed;
        }
        std::string const key = i % 4 == 3 ? "" : " data-k=" + std::to_string(i % 6);
        body += "<div class=p" + std::to_string(i % 5) + "><span class='" + classes + "'" + key
            + "></span><span class='" + reversed + "'" + key + "></span><span class='" + classes + "'></span></div>"
            + "<span class='" + classes + "'" + key + "></span>";
        // The same under a parent that holds no key.
        if (i % 10 == 0) {
            body += "<div><span class='" + classes + "'" + key + "></span></div>";
        }
    }
    return { rules, body };
}

// Every declaration with its order and weight, and every counter, of every record.
std::string stored_declarations(Document const& document)
{
    std::string text;
    for (ElementId id = 0; id < document.elements.size(); ++id) {
        auto const& record = document.elements[id];
        text += std::to_string(id) + " " + std::to_string(record.element_fields().style->order_counter) + ":";
        for (auto const& [property, declaration] : record.element_fields().style->properties) {
            text += " " + std::to_string(property) + "=" + property_value_text(declaration.value) + "/"
                + std::to_string(declaration.order) + (declaration.important ? "!" : "");
        }
        for (auto const& [name, value] : record.element_fields().counters) {
            text += " c" + std::to_string(name) + "=" + std::to_string(value);
        }
        text += "\n";
    }
    return text;
}

// The declared value of `property` at `id` as the dump writes it, or "-".
std::string declared(Engine& engine, Document const& document, ElementId id, std::string_view property)
{
    auto const* declaration
        = document.elements[id].element_fields().style->find_property(engine.context.names->intern(property));
    return declaration ? property_value_text(declaration->value) : "-";
}

// A property's declaration text.
struct PropertyText {
    std::string_view property;
    std::string_view text;
};

// What the declaration parser stores for `declaration`, as a sheet's rule holds it.
style::Style declarations_of(Engine& engine, PropertyText const& declaration)
{
    style::Style style;
    style::parse_css_declarations(style, engine.names_of_selectors, engine.context.names->intern(declaration.property),
        css::parse_css_text(declaration.text, css::parse_component_values | css::parse_without_whitespace), "", false,
        nullptr);
    return style;
}

// What the declaration parser stores for `text` as the value of `property`, as the dump
// writes it.
std::string parsed(Engine& engine, std::string_view property, std::string_view text)
{
    style::Style const style = declarations_of(engine, { property, text });
    if (auto const* declaration = style.find_property(engine.context.names->intern(property))) {
        return property_value_text(declaration->value);
    }
    return "-";
}

// The texts of the children of `id`, joined.
std::string child_text(Document const& document, ElementId id)
{
    std::string text;
    for (ElementId child : document.elements[id].children) {
        document.collect_text(child, text);
    }
    return text;
}

std::optional<ElementId> generated_child(Document const& document, ElementId id, bool after)
{
    auto const& children = document.elements[id].children;
    if (children.empty()) {
        return std::nullopt;
    }
    ElementId edge = after ? children.back() : children.front();
    std::uint8_t kind = after ? kind_after : kind_before;
    return document.elements[edge].kind == kind ? std::optional<ElementId>(edge) : std::nullopt;
}

// Puts "hover" on `id` and its ancestors (or takes it off) and refreshes.
bool hover(Engine& engine, Document& document, ElementId id, bool on)
{
    for (std::optional<ElementId> at = id; at; at = document.elements[*at].parent) {
        auto& states = document.elements[*at].edit_element_fields().pseudo_classes;
        element::erase_pseudo_class(states, builtin_id("hover"));
        if (on) {
            states.push_back(builtin_id("hover"));
        }
    }
    return document.refresh_styles(engine.context, *document.root, [](RedrawBox const&) {});
}

TEST(StyleApplication, background_declarations_of_a_document_are_stored)
{
    // Documents reach the background parsers through the engine context alone.
    Engine engine;
    auto document = engine.build(page("p { background-color: red; background: url(x.png) }", "<p id=p>t</p>"));
    ElementId p = engine.by_id(*document, "p");
    EXPECT_NE(declared(engine, *document, p, "background-color"), "-");
    EXPECT_NE(declared(engine, *document, p, "background-image"), "-");
}

TEST(StyleApplication, sheets_offer_rules_and_refresh_follows_state)
{
    Engine engine;
    auto document = engine.build(
        page("a:hover { color: blue } a { color: red }", "<a id=a href=x>l</a>"), "a { display: inline }");
    ElementId a = engine.by_id(*document, "a");
    // Three sheets applied: "link" once.
    EXPECT_EQ(std::count(document->elements[a].element_fields().pseudo_classes.begin(),
                  document->elements[a].element_fields().pseudo_classes.end(), builtin_id("link")),
        1);
    auto const& rules = document->elements[a].element_fields().matched_rules;
    ASSERT_EQ(rules.size(), 3u);
    // Master rule, then the document's by specificity: a, then a:hover, not applied.
    EXPECT_EQ(rules[2].applied, 0);
    EXPECT_EQ(declared(engine, *document, a, "color"), parsed(engine, "color", "red"));
    EXPECT_FALSE(document->styles_need_update(engine.context, a));
    document->elements[a].edit_element_fields().pseudo_classes.push_back(builtin_id("hover"));
    EXPECT_TRUE(document->styles_need_update(engine.context, a));
    EXPECT_TRUE(document->refresh_styles(engine.context, *document->root, [](RedrawBox const&) {}));
    EXPECT_EQ(declared(engine, *document, a, "color"), parsed(engine, "color", "blue"));
    EXPECT_FALSE(document->refresh_styles(engine.context, *document->root, [](RedrawBox const&) {}));
    EXPECT_EQ(document->refresh_depth, 0);
    EXPECT_EQ(document->apply_depth, 0);
}

TEST(StyleApplication, records_at_most_256_rules_and_stop_at_the_step_budget)
{
    std::string many;
    for (int i = 0; i < 300; ++i) {
        many += "p { order: " + std::to_string(i) + " } ";
    }
    Engine engine;
    auto document = engine.build(page(many, "<p id=p>x</p>"));
    ElementId p = engine.by_id(*document, "p");
    EXPECT_EQ(document->elements[p].element_fields().matched_rules.size(), 256u);
    EXPECT_EQ(declared(engine, *document, p, "order"), parsed(engine, "order", "255"));

    // 10^5 rules on 20,000 elements: the budget ends the pass, so the last rule (the most
    // specific, offered last) reaches nothing.
    std::string rules;
    for (int i = 0; i < 100000; ++i) {
        rules += ".c" + std::to_string(i % 50) + " span { order: 1 }\n";
    }
    rules += "#last { color: red }";
    std::string body;
    for (int i = 0; i < 6666; ++i) {
        body += "<div class=c" + std::to_string(i % 50) + "><span></span>x</div>";
    }
    body += "<span id=last></span>";
    Engine big;
    auto large = big.build(page(rules, body));
    EXPECT_EQ(declared(big, *large, big.by_id(*large, "last"), "color"), "-");
    Engine small;
    auto few = small.build(page(".c1 span { order: 1 } #last { color: red }", body));
    EXPECT_EQ(declared(small, *few, small.by_id(*few, "last"), "color"), parsed(small, "color", "red"));
}

TEST(StyleApplication, the_rule_index_changes_nothing_but_speed)
{
    std::string rules;
    for (int i = 0; i < 40; ++i) {
        rules += ".c" + std::to_string(i) + " { order: " + std::to_string(i) + " } div.c" + std::to_string(i)
            + " > span { margin: 1px } span:hover { color: red } * + span { padding: 2px } [title] { top: 1px }\n";
    }
    // Attribute conditions the index refuses by the element's attributes (presence and
    // equality, in the last compound of one or two compounds), beside those it leaves to
    // the match (case-insensitive, other operators, longer selectors).
    for (int i = 0; i < 10; ++i) {
        std::string const k = std::to_string(i % 4);
        rules += "span[data-k=\"" + k + "\"] { left: 1px } [data-k='" + k + "'].c3 { right: 2px } div > [data-k=\"" + k
            + "\"] { bottom: 3px } div [data-k] { z-index: 4 } span[data-k=\"" + k + "\" i] { width: 5px } [data-k^=\""
            + k + "\"] { height: 6px } div div > span[data-k=\"" + k + "\"] { order: 7 } [title=t][data-k] { top: 8px }"
            + " [data-k=\"" + k + "\"]::before { content: 'b' } [lang=\"a\\0b\"] { color: blue }\n";
    }
    // Rules refused by the parent (a class, id or element name of the compound left of a
    // child combinator), beside those the parent cannot refuse (a subject with more than
    // state conditions, a pseudo-element, three compounds, a descendant combinator).
    for (int i = 0; i < 12; ++i) {
        std::string const c = std::to_string(i % 6);
        rules += ".c" + c + " > span { order: 2 } #d" + c + " > span:hover { color: green } div > span:first-child"
            + " { left: 2px } .c" + c + " > .c3 { right: 3px } .c" + c + " > * { top: 4px } div.c" + c
            + " > span.c3 { bottom: 5px } .c" + c + " > span[title] { width: 6px } .c" + c
            + " > ::before { content: 'x' } body .c" + c + " > span { height: 7px } .c" + c
            + " span { z-index: 8 } p > :not(.c" + c + ") { order: 9 }\n";
    }
    // Alike rules: repeated, in and out of media in use (an unused one neither applies nor
    // takes the state step), applied again and again, and failing after a long walk up a
    // deep nest, next to each other and apart (so that the budget ends a pass inside them).
    for (int i = 0; i < 8; ++i) {
        rules += "@media screen { span:hover { color: blue } } @media print { span:hover { color: red } span:hover"
                 " { color: red } span:first-child { order: 3 } } .c3 { left: 3px } span:nth-child(2n) { order: 4 }"
                 " article span { order: 5 } article span { order: 6 } span { order: 7 } article span { order: 8 }\n";
    }
    std::string body = std::string(150 * 5, ' ');
    for (int i = 0; i < 150; ++i) {
        body.replace(std::size_t(i) * 5, 5, "<div>");
    }
    body += "<span class=c3></span><span></span>";
    for (int i = 0; i < 150; ++i) {
        body += "</div>";
    }
    for (int i = 0; i < 60; ++i) {
        body += "<div id=d" + std::to_string(i % 8) + " class='c" + std::to_string(i % 40) + " c"
            + std::to_string((i * 7) % 40) + "'><span title=t></span>"
            + "<span class='c3 c3'></span><span data-k=" + std::to_string(i % 5)
            + " class=c3></span><span data-k=" + std::to_string(i % 3) + " title=t></span><span DATA-K=2></span>"
            + "<div><span data-k='" + std::to_string(i % 4) + "\0x'></span></div><p lang=a></p></div>";
    }
    // A rule matched through a long walk up a deep nest, repeated until the budget ends the
    // pass inside one of its matches.
    std::string deep_rules;
    for (int i = 0; i < 300; ++i) {
        deep_rules += "div span { order: " + std::to_string(i) + " }\n";
    }
    std::string deep_body = "<div>";
    // Within the nesting limit of 128 levels.
    for (int i = 0; i < 100; ++i) {
        deep_body += "<section>";
    }
    for (int i = 0; i < 160; ++i) {
        deep_body += "<span></span>";
    }
    // One rule failing after a long walk up the nest, repeated until the budget ends the
    // pass inside the run of its copies on the first element.
    std::string const deep_failing_rules = "article span { order: 1 }";
    // A run of alike rules longer than an element's list of matched rules, so that the
    // list fills inside the run, with rules that apply between runs.
    std::string full_rules;
    for (int i = 0; i < 300; ++i) {
        full_rules += "span:hover { color: red }\n";
        if (i % 70 == 0) {
            full_rules += "span { order: " + std::to_string(i) + " } div:hover > span { top: 1px }\n";
        }
    }
    std::string const full_body = "<div><span></span><span class=c3></span></div><span></span>";
    // Elements alike but for a key: an attribute value or a parent class that some rules
    // are refused by, and others that none are; classes written in another order.
    std::string alike_rules;
    for (int i = 0; i < 4; ++i) {
        std::string const n = std::to_string(i);
        alike_rules += "li[data-k=\"" + n + "\"] { order: " + n + " } .p" + n + " > li { left: 1px } .p" + n
            + " > li:hover { color: red } li { top: 1px } .q li { right: 1px } .x" + n + " { bottom: 1px }\n";
    }
    std::string alike_body;
    for (int i = 0; i < 40; ++i) {
        alike_body += "<ul class='p" + std::to_string(i % 6) + (i % 3 == 0 ? " q" : "")
            + "'><li data-k=" + std::to_string(i % 7) + " class='x" + std::to_string(i % 5) + " x"
            + std::to_string((i * 3) % 5) + "'>a</li><li data-k=" + std::to_string(i % 2) + ">b</li><li>c</li></ul>";
    }
    auto const other_names = parent_keys_of_other_names();
    // Fewer rules than the index takes alone, which it takes while a document is created:
    // listed by name and first class, refused by attributes and parents, and offered to all.
    std::string const short_rules = "div, p { display: block } span { color: red } .c3 { top: 1px } div > span"
                                    " { left: 1px } span[data-k=\"1\"] { order: 2 } .c1 > span { right: 1px }"
                                    " span:hover { z-index: 1 } p[lang] { margin: 1px } [title] { bottom: 1px }";
    // So many names with keyed rules that the index finds the weights of refused rules by
    // a search of each list instead of a table by position.
    std::string many_keyed_rules;
    for (int i = 0; i < 1100; ++i) {
        std::string const n = std::to_string(i);
        many_keyed_rules += "t" + n + "[data-k=\"" + std::to_string(i % 3) + "\"] { order: 1 } .c"
            + std::to_string(i % 5) + " > t" + n + " { left: 1px } t" + n + " { top: 1px } t" + n
            + ":hover { color: red }\n";
    }
    std::string many_keyed_body;
    for (int i = 0; i < 60; ++i) {
        std::string const a = std::to_string(i * 17 % 1100);
        std::string const b = std::to_string(i * 31 % 1100);
        many_keyed_body += "<div class=c" + std::to_string(i % 7) + "><t" + a + " data-k=" + std::to_string(i % 4)
            + "></t" + a + "><t" + b + "></t" + b + "><t" + a + " data-k=" + std::to_string(i % 3) + "></t" + a
            + "></div>";
    }
    // So many element names that some are interned past the table of lists by name, which
    // the index then finds by a hash look-up.
    std::string far_names_rules;
    for (int i = 0; i < 4200; ++i) {
        far_names_rules += "n" + std::to_string(i) + " { order: 1 }\n";
    }
    far_names_rules += "n4150:hover { color: red } span { top: 1px } .c3 > n4199 { left: 1px }";
    std::string far_names_body;
    for (int i = 0; i < 20; ++i) {
        std::string const a = "n" + std::to_string(4180 + i);
        far_names_body
            += "<div class=c3><" + a + "></" + a + "><n4150></n4150><n4199></n4199><n5></n5>" + "<span></span></div>";
    }
    // Classes of the sheet interned so far apart (a built-in name, one interned after
    // thousands of names) that the index finds the lists by first class by a hash look-up
    // instead of a table by id; the elements hold classes of the sheet and others.
    std::string far_classes_rules = ".color { right: 1px } .c3 { top: 1px } .color > span:hover { color: red }\n";
    for (int i = 0; i < 4200; ++i) {
        far_classes_rules += "n" + std::to_string(i) + " { order: 1 }\n";
    }
    far_classes_rules += ".far { left: 1px } span.far { bottom: 1px } .c3 > span { z-index: 2 }";
    std::string far_classes_body;
    for (int i = 0; i < 20; ++i) {
        far_classes_body += "<div class='" + std::string(i % 2 == 0 ? "color" : "c3 x") + "'><span class='x c3'></span>"
            + "<span class=color></span><n5 class=c3></n5><span></span></div>";
    }
    // A short sheet of names alone, as the master sheet: most elements take one list, which
    // no key refuses.
    std::string const named_rules = "div, p { display: block } span { color: red } .c3 { top: 1px } span:hover"
                                    " { z-index: 1 } p:first-child { margin: 1px } div span { order: 1 }";
    // Rules listed by their first class that name an element, offered to elements of
    // another name with that class too: refused by the name before any step is counted.
    std::string named_class_rules;
    for (int i = 0; i < 40; ++i) {
        named_class_rules += "p.x { order: " + std::to_string(i) + " } div.y > p.x { left: 1px } .x { top: 1px }"
            + " span.x:hover { color: red } li.x" + std::to_string(i % 3) + " { right: 1px }\n";
    }
    std::string named_class_body;
    for (int i = 0; i < 50; ++i) {
        named_class_body += "<div class=y><div class='x x" + std::to_string(i % 4) + "'></div><p class=x></p>"
            + "<span class=x></span><ul><li class='x x" + std::to_string(i % 3) + "'></li></ul></div>";
    }
    // Alike rules with rules the index refuses between them (by an attribute, by the
    // parent), of the same weight so that the sheet's order keeps them mixed. Their offers
    // record entries (a state the elements lack), or fail and fill no list.
    auto between = [](std::string_view alike) {
        std::string rules;
        for (int i = 0; i < 30; ++i) {
            std::string const n = std::to_string(i);
            rules += std::string(alike) + " { color: red } span[data-k=\"" + n + "\"] { order: 1 } .p"
                + std::to_string(i % 6) + " > span { left: 1px } span[title=\"" + n + "\"] { top: 1px }\n";
        }
        return rules;
    };
    std::string const between_rules = between("span:hover");
    std::string const failing_between_rules = between("span[data-k^=q]");
    // Elements whose list has room for fewer entries than a run of alike rules that fail,
    // one after the other and between refused ones.
    std::string near_full_rules;
    for (int i = 0; i < 250; ++i) {
        near_full_rules += "span { order: " + std::to_string(i) + " } span[data-k^=q] { color: red }\n";
    }
    near_full_rules += failing_between_rules;
    std::string between_body;
    for (int i = 0; i < 200; ++i) {
        between_body += "<div class=p" + std::to_string(i % 8) + "><span></span><span data-k=" + std::to_string(i % 35)
            + "></span></div>";
    }
    // Parents holding more parent keys (classes, an id, a name) than are kept for their
    // children, and fewer, with several children each.
    std::string many_parent_keys_rules = "#pk > span { top: 1px } div > span { left: 1px }";
    for (int i = 0; i < 12; ++i) {
        many_parent_keys_rules
            += " .k" + std::to_string(i) + " > span { order: " + std::to_string(i) + " } span:hover { color: red }";
    }
    std::string many_parent_keys_body;
    for (int i = 0; i < 12; ++i) {
        std::string classes;
        for (int k = 0; k <= i; ++k) {
            classes += " k" + std::to_string((k * 5 + i) % 12);
        }
        many_parent_keys_body += "<div" + std::string(i % 2 == 0 ? " id=pk" : "") + " class='" + classes
            + "'><span></span><span></span><p><span></span></p><span></span></div>";
    }
    // Elements of several classes, whose lists of rules are merged into that of their name:
    // lists of one rule, of the most that are put in place entry by entry and one more, and
    // long ones, their rules between those of the name in the sheet's order.
    std::string merged_rules;
    for (int i = 0; i < 30; ++i) {
        std::string const n = std::to_string(i);
        merged_rules += "span:hover { color: red } span.m30 { order: " + n + " } .m30 { left: 1px }";
        if (i < 9) {
            merged_rules += " span.m9 { top: " + n + "px }";
        }
        if (i < 4) {
            merged_rules += " span.m8 { right: " + n + "px } .m8 { bottom: 1px }";
        }
        if (i < 2) {
            merged_rules += " span.m2 { z-index: " + n + " }";
        }
        if (i == 5) {
            merged_rules += " span.m1 { width: 1px }";
        }
        merged_rules += " span[data-k=\"" + n + "\"] { height: 1px }\n";
    }
    char const* const merged_classes[]
        = { "m1", "m1 m8", "m2 m9 m30", "m8 m1 m2", "m30", "m9 m8 m2 m1", "m30 m9 m8", "m30 m30 m2" };
    std::string merged_body;
    for (int i = 0; i < 48; ++i) {
        merged_body += "<div><span class='" + std::string(merged_classes[i % 8]) + "' data-k=" + std::to_string(i % 35)
            + "></span><span class='" + merged_classes[(i * 3 + 1) % 8] + "'></span></div>";
    }
    // Rules of classes between the rules of a name that the index refuses (by attributes),
    // so that they cut the refused runs of the name's list, alone and several in one run,
    // before its first rule and after its last.
    std::string cutting_rules = ".j0 { top: 2px } ";
    for (int i = 0; i < 30; ++i) {
        std::string const n = std::to_string(i);
        cutting_rules += "span[data-k=\"" + n + "\"] { order: 1 } .j" + std::to_string(i % 4) + " { left: 1px }"
            + " span[title=\"" + n + "\"] { top: 1px } span.j" + std::to_string(i % 3) + " { right: 1px }"
            + (i % 5 == 0 ? " span { bottom: 1px }" : "") + (i % 7 == 0 ? " .j1 { margin: 1px }" : "") + "\n";
    }
    cutting_rules += "span[data-k=\"x\"] { order: 2 } .j2 { padding: 1px }";
    std::string cutting_body;
    for (int i = 0; i < 40; ++i) {
        cutting_body += "<div><span class='j" + std::to_string(i % 4) + " j" + std::to_string((i + 1) % 3)
            + "'></span><span class=j" + std::to_string(i % 3) + " data-k=" + std::to_string(i % 31)
            + "></span><span class=j3 title=" + std::to_string(i % 7) + "></span><span></span></div>";
    }
    // Runs of alike rules that hold on a state the element has, with rules of unused media
    // and one that touches counters among them, between rules of another name.
    std::string applied_rules;
    for (int i = 0; i < 12; ++i) {
        std::string const n = std::to_string(i);
        applied_rules += "a:link { margin: " + n + "px } @media print { a:link { padding: 1px } } a:link { color: red }"
            + (i == 7 ? " a:link { counter-increment: n }" : "") + " p { order: " + n + " }\n";
    }
    std::string applied_body;
    for (int i = 0; i < 40; ++i) {
        applied_body += "<p><a href=x>a</a> <a>b</a></p>";
    }
    auto const long_keys = long_keys_of_made_lists();
    struct Case {
        char const* name;
        std::string const& rules;
        std::string const& body;
        // The sheet repeated until the budget is spent, as a huge sheet would.
        bool repeated;
        bool over_budget;
        // Some element's list of matched rules is full.
        bool fills_a_list;
        // Offered with a memo of declared styles, as while a document is created.
        bool with_memo { false };
    };
    Case const cases[] = {
        { "whole sheet", rules, body, false, false, false },
        { "budget ends the pass", rules, body, true, true, true },
        { "budget ends the pass while a document is created", rules, body, true, true, true, true },
        { "budget ends a long match while a document is created", deep_rules, deep_body, false, true, true, true },
        { "budget ends a long match", deep_rules, deep_body, false, true, true },
        { "budget ends inside a run of failing alike rules", deep_failing_rules, deep_body, true, true, false },
        { "budget ends inside a run of failing alike rules while a document is created", deep_failing_rules, deep_body,
            true, true, false, true },
        { "list full inside a run of alike rules", full_rules, full_body, false, false, true },
        { "alike elements but for a key", alike_rules, alike_body, false, false, false },
        { "parent keys of other names", other_names.first, other_names.second, false, false, false },
        { "parents holding many parent keys", many_parent_keys_rules, many_parent_keys_body, false, false, false },
        { "parents holding many parent keys while a document is created", many_parent_keys_rules, many_parent_keys_body,
            false, false, false, true },
        { "short sheet while a document is created", short_rules, body, false, false, false, true },
        { "short sheet of names while a document is created", named_rules, body, false, false, false, true },
        { "many keyed names", many_keyed_rules, many_keyed_body, false, false, false },
        { "names past the table of lists by name", far_names_rules, far_names_body, false, false, false },
        { "names past the table of lists by name while a document is created", far_names_rules, far_names_body, false,
            false, false, true },
        { "many keyed names while a document is created", many_keyed_rules, many_keyed_body, false, false, false,
            true },
        { "classes far apart", far_classes_rules, far_classes_body, false, false, false },
        { "classes far apart while a document is created", far_classes_rules, far_classes_body, false, false, false,
            true },
        { "whole sheet while a document is created", rules, body, false, false, false, true },
        { "named rules by a class", named_class_rules, named_class_body, false, false, false },
        { "named rules by a class while a document is created", named_class_rules, named_class_body, false, false,
            false, true },
        // Every element's list fills inside the rules: the list's limit refuses them.
        { "named rules by a class repeated", named_class_rules, named_class_body, true, false, true },
        { "class lists merged into a name's", merged_rules, merged_body, false, false, false },
        { "class lists merged into a name's while a document is created", merged_rules, merged_body, false, false,
            false, true },
        { "class lists cutting the refused runs of a name's", cutting_rules, cutting_body, false, false, false },
        { "class lists cutting the refused runs of a name's while a document is created", cutting_rules, cutting_body,
            false, false, false, true },
        { "class lists cutting the refused runs of a name's repeated", cutting_rules, cutting_body, true, false, true },
        { "alike rules between refused ones", between_rules, between_body, false, false, false },
        { "alike rules between refused ones while a document is created", between_rules, between_body, false, false,
            false, true },
        // The lists fill inside the runs.
        { "alike rules between refused ones repeated", between_rules, between_body, true, false, true },
        { "alike rules between refused ones repeated while a document is created", between_rules, between_body, true,
            false, true, true },
        { "failing alike rules between refused ones near a full list", near_full_rules, between_body, false, false,
            true },
        { "failing alike rules between refused ones near a full list while a document is created", near_full_rules,
            between_body, false, false, true, true },
        // The budget ends the pass inside the runs (the lists of the elements a refused rule
        // matches fill).
        { "failing alike rules between refused ones repeated", failing_between_rules, between_body, true, true, true },
        { "failing alike rules between refused ones repeated while a document is created", failing_between_rules,
            between_body, true, true, true, true },
        { "long keys of made lists", long_keys.first, long_keys.second, false, false, false },
        { "long keys of made lists while a document is created", long_keys.first, long_keys.second, false, false, false,
            true },
        { "alike rules that hold while a document is created", applied_rules, applied_body, false, false, false, true },
        // The lists fill inside the runs.
        { "alike rules that hold repeated while a document is created", applied_rules, applied_body, true, false, true,
            true },
    };
    for (Case const& test : cases) {
        std::string dumps[2];
        std::uint64_t steps[2];
        for (int on = 0; on < 2; ++on) {
            Engine engine;
            auto document = std::make_unique<Document>();
            // Built by hand so that the index switch holds from the first sheet.
            document = engine.build(page("", test.body));
            document->use_rule_index = static_cast<std::uint8_t>(on);
            document->parse_sheet_into(engine.context, extra_sheet_number, test.rules, "", nullptr);
            document->sort_sheet(extra_sheet_number);
            std::vector<css::Selector*> list = document->extra_sheet.selectors;
            if (test.repeated) {
                std::vector<css::Selector*> repeated;
                while (repeated.size() * 50 < match_step_budget) {
                    repeated.insert(repeated.end(), list.begin(), list.end());
                }
                list = repeated;
            }
            if (test.with_memo) {
                document->declared_style_memo
                    = std::make_unique<DeclaredStyleMemo>(document->elements, document->declared_style_states_given);
            }
            document->apply_stylesheet(engine.context, *document->root, list);
            document->declared_style_memo.reset();
            steps[on] = document->match_steps;
            dumps[on] = engine.dump(*document);
            bool full = false;
            for (auto const& record : document->elements) {
                full = full || (record.fields && record.fields->matched_rules.size() >= matched_rule_limit);
            }
            EXPECT_EQ(full, test.fills_a_list) << test.name;
        }
        // Large dumps are compared whole: the diff of two that differ takes too much memory
        // to print.
        if (dumps[0].size() + dumps[1].size() < 100000) {
            EXPECT_EQ(dumps[0], dumps[1]) << test.name;
        } else {
            EXPECT_TRUE(dumps[0] == dumps[1]) << test.name;
        }
        EXPECT_EQ(steps[0], steps[1]) << test.name;
        EXPECT_GT(steps[0], 0u) << test.name;
        EXPECT_EQ(steps[0] > match_step_budget, test.over_budget) << test.name;
    }
}

TEST(StyleApplication, a_sheet_reaches_every_element_of_a_million_deep_chain_and_a_million_siblings)
{
    // Built by hand past the parser's limits: `em`s in the middle and at the end of a million
    // `div`s, each under the one before or all under one parent. Only the `em`s match.
    constexpr std::size_t length = 1'000'000;
    for (bool const chain : { true, false }) {
        SCOPED_TRACE(chain ? "chain" : "siblings");
        Engine engine;
        auto document = engine.build(page("", "<div id=top></div>"));
        ElementId const top = engine.by_id(*document, "top");
        std::vector<ElementId> ems;
        ElementId parent = top;
        for (std::size_t i = 0; i <= length; ++i) {
            bool const em = i == length / 2 || i == length;
            ElementId const made = document->create_element(em ? kind_generic : kind_division);
            document->element(made).tag = builtin_id(em ? "em" : "div");
            document->append_child(parent, made);
            if (em) {
                ems.push_back(made);
            }
            if (chain) {
                parent = made;
            }
        }
        document->parse_sheet_into(engine.context, extra_sheet_number, "em { color: red }", "", nullptr);
        document->sort_sheet(extra_sheet_number);
        document->apply_stylesheet(engine.context, top, document->extra_sheet.selectors);
        std::vector<ElementId> matched;
        for (ElementId id = top; id < document->elements.size(); ++id) {
            auto const& record = document->elements[id];
            if (record.fields && !record.fields->matched_rules.empty()) {
                matched.push_back(id);
            }
        }
        EXPECT_EQ(matched, ems);
        EXPECT_EQ(document->apply_depth, 0);
        EXPECT_LE(document->match_steps, match_step_budget);
    }
}

TEST(StyleApplication, hints_parse_once_and_survive_a_rebuild)
{
    Engine engine;
    auto document = engine.build(
        page("div:hover { text-align: center }", "<div id=d align=right>x</div>"), "div { text-align: left }");
    ElementId d = engine.by_id(*document, "d");
    // After the master rules, before the document's.
    std::string const right = parsed(engine, "text-align", "right");
    EXPECT_EQ(declared(engine, *document, d, "text-align"), right);
    EXPECT_TRUE(hover(engine, *document, d, true));
    EXPECT_EQ(declared(engine, *document, d, "text-align"), parsed(engine, "text-align", "center"));
    EXPECT_TRUE(hover(engine, *document, d, false));
    EXPECT_EQ(declared(engine, *document, d, "text-align"), right);
    // A hint added later is parsed by the next pending pass only.
    PresentationalHint hint;
    hint.value.emplace<std::string>("justify");
    hint.property = builtin_id("text-align");
    document->elements[d].edit_element_fields().presentational_hints.push_back(std::move(hint));
    document->apply_pending_declarations(engine.context);
    EXPECT_EQ(declared(engine, *document, d, "text-align"), parsed(engine, "text-align", "justify"));
    EXPECT_EQ(document->elements[d].element_fields().applied_hint_count, 2u);
    document->elements[d].edit_element_fields().style.clear_properties();
    document->apply_pending_declarations(engine.context);
    EXPECT_EQ(declared(engine, *document, d, "text-align"), "-");
}

TEST(StyleApplication, media_lists_decide_and_media_change_restyles)
{
    Engine engine;
    auto document = engine.build(
        page("@media print { p { color: red } } @media (max-width: 500px) { p { color: green } }", "<p id=p>x</p>"));
    ElementId p = engine.by_id(*document, "p");
    EXPECT_EQ(document->media_lists.size(), 2u);
    EXPECT_EQ(declared(engine, *document, p, "color"), "-");
    EXPECT_EQ(document->media_generation, 3u);
    std::uint32_t generation = document->media_generation;
    document->media_changed(engine.context);
    EXPECT_EQ(document->media_generation, generation + 2);
    EXPECT_EQ(declared(engine, *document, p, "color"), "-");
    engine.container.viewport_width = 400;
    document->media_changed(engine.context);
    EXPECT_EQ(declared(engine, *document, p, "color"), parsed(engine, "color", "green"));
    // Viewport units: a resize asks for a new document instead of restyling.
    Engine sized;
    auto viewport
        = sized.build(page("p { width: 50vw } @media (max-width: 500px) { p { color: green } }", "<p id=p>x</p>"));
    EXPECT_EQ(viewport->holds_viewport_units, 1);
    EXPECT_FALSE(viewport->media_changed(sized.context));
    sized.container.viewport_width = 400;
    EXPECT_TRUE(viewport->media_changed(sized.context));
    EXPECT_EQ(declared(sized, *viewport, sized.by_id(*viewport, "p"), "color"), "-");
    EXPECT_TRUE(holds_viewport_unit("a { width: 1.5dvh }"));
    EXPECT_TRUE(holds_viewport_unit("a { width: 2VMIN; }"));
    EXPECT_FALSE(holds_viewport_unit("a { width: 2vwx } .vw { } #a1vh-b { }"));
    // A linked sheet with a media attribute gets a list of its own.
    Engine linked;
    linked.container.sheets = { { "a.css", "p { color: red }" }, { "b.css", "p { margin: 1px }" } };
    auto with_links = linked.build("<!doctype html><html><head><link rel=stylesheet href=a.css media=print>"
                                   "<link rel=stylesheet href=b.css><link rel=Stylesheet href=a.css></head>"
                                   "<body><p id=p>x</p></body></html>");
    ElementId q = linked.by_id(*with_links, "p");
    EXPECT_EQ(declared(linked, *with_links, q, "color"), "-");
    EXPECT_EQ(declared(linked, *with_links, q, "margin-top"), parsed(linked, "margin-top", "1px"));
    EXPECT_EQ(linked.container.links.size(), 1u);
    ASSERT_EQ(with_links->style_sources.size(), 2u);
    EXPECT_EQ(with_links->style_sources[0].media, "print");
    EXPECT_EQ(with_links->style_sources[0].base_url, "base:a.css");
}

TEST(StyleApplication, a_viewport_unit_counts_only_right_after_a_number)
{
    struct Case {
        std::string_view text;
        bool holds;
    };
    Case const cases[] = {
        { "a { width: 50vw }", true },
        { "a{width:50vh}", true },
        { "a { width: 1vmin; height: 2px }", true },
        { "a { width: 1VMAX }", true },
        { "a { width: 3Svw }", true },
        { "a { width: 3lvh }", true },
        { "a { width: 3dVmin }", true },
        // The unit may end the text.
        { "9vw", true },
        { "9vh", true },
        { "9svmax", true },
        // No number right before the unit, or a prefix other than d, s or l.
        { "vw", false },
        { "a { width: vw }", false },
        { "a { width: 3xvw }", false },
        { "a { width: 3dsvw }", false },
        { "a { width: 3 vw }", false },
        { "s", false },
        { "3d", false },
        { "3dv", false },
        // The unit runs on into a name.
        { "a { width: 3vwx }", false },
        { "a { width: 3vw-1 }", false },
        { "a { width: 3vw_ }", false },
        { "a { width: 3vm }", false },
        { "a { width: 3vmi }", false },
        { "3vmin\xC3\xA9", false },
        { "3v", false },
        { "", false },
        // A later match counts after an early refusal.
        { "3vwa 4vh", true },
        { "#a1vh-b .c2vh", true },
        { ".vw #x3vq 5dvq 6vmax", true },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(holds_viewport_unit(c.text), c.holds);
        // At every place around the sixteen-byte steps of the search, up to the end.
        for (std::size_t pad = 1; pad <= 40; ++pad) {
            SCOPED_TRACE(pad);
            std::string const spaces(pad, ' ');
            EXPECT_EQ(holds_viewport_unit(spaces + std::string(c.text)), c.holds);
            EXPECT_EQ(holds_viewport_unit(spaces + std::string(c.text) + spaces), c.holds);
        }
    }
}

TEST(StyleApplication, generated_content_makes_and_replaces_children)
{
    struct Case {
        std::string style;
        std::string body;
        std::string expected;
    };
    std::vector<Case> cases {
        { "p::before { content: 'a b' }", "<p id=t>x</p>", "a b" },
        { "p::before { content: 'a b' } p::before { content: 'c' }", "<p id=t>x</p>", "c" },
        { "p::before { content: 'a' } p::before { content: normal }", "<p id=t>x</p>", "a" },
        { "p::before { content: 'a' } p::before { content: foo(1) }", "<p id=t>x</p>", "a" },
        { "q::before { content: OPEN-QUOTE }", "<q id=t>x</q>", "\xE2\x80\x9C" },
        { "q::before { content: open-quote }", "<q id=t>x</q>", "\xE2\x80\x9C" },
        { "q::after { content: close-quote }", "<q id=t>x</q>", "\xE2\x80\x9D" },
        { "q::before { content: open-quote }", "<q><q id=t>x</q></q>", "\xE2\x80\x98" },
        { "q { quotes: '<' '>' } q::before { content: open-quote }", "<q><q id=t>x</q></q>", "<" },
        { "q { quotes: none } q::before { content: open-quote }", "<q id=t>x</q>", "" },
        { "q { quotes: '\\\\201C' 'b' } q::before { content: open-quote }", "<q id=t>x</q>", "\xE2\x80\x9C" },
        { "p::before { content: attr(title) }", "<p id=t title='A B'>x</p>", "A B" },
        { "p::before { content: attr(title) }", "<p id=t>x</p>", "" },
        { "p::after { content: 'z' }", "<p id=t>x</p>", "z" },
    };
    for (Case const& c : cases) {
        Engine engine;
        auto document = engine.build(page(c.style, c.body));
        ElementId t = engine.by_id(*document, "t");
        bool after = c.style.find("::after") != std::string::npos;
        auto child = generated_child(*document, t, after);
        std::string text = child ? child_text(*document, *child) : "";
        EXPECT_EQ(text, c.expected) << c.style;
    }
}

TEST(StyleApplication, generated_content_counts_against_the_document_limits)
{
    Engine engine;
    auto document = engine.build(page("p::before { content: 'a b' } p::before { content: 'a b' }", "<p id=t>x</p>"));
    ElementId t = engine.by_id(*document, "t");
    auto before = generated_child(*document, t, false);
    ASSERT_TRUE(before);
    // Three children (a, a space, b) and three bytes: one generation, the second replaced it.
    EXPECT_EQ(document->elements[*before].children.size(), 3u);
    EXPECT_EQ(document->content_children_total, 3u);
    EXPECT_EQ(document->content_bytes_total, 3u);

    // The ninth content value in a pass adds nothing.
    std::string nine;
    for (int i = 1; i <= 9; ++i) {
        nine += "p::before { content: '" + std::to_string(i) + "' } ";
    }
    Engine engine9;
    auto nined = engine9.build(page(nine, "<p id=t>x</p>"));
    EXPECT_EQ(child_text(*nined, *generated_child(*nined, engine9.by_id(*nined, "t"), false)), "8");

    // An image from url(): a src and a style, charged by its URL.
    Engine images;
    auto imaged = images.build(page("p::before { content: url('x.png') url('') }", "<p id=t>x</p>"));
    auto child = generated_child(*imaged, images.by_id(*imaged, "t"), false);
    ASSERT_TRUE(child);
    ASSERT_EQ(imaged->elements[*child].children.size(), 1u);
    ElementRecord const& image = imaged->elements[imaged->elements[*child].children[0]];
    EXPECT_EQ(image.kind, kind_image);
    EXPECT_EQ(image.element_fields().attributes.at("src"), "x.png");
    EXPECT_EQ(image.element_fields().attributes.at("style"), "display:inline-block");
    EXPECT_EQ(std::get<ImageSource>(image.element_fields().replaced_state).source, "x.png");
    EXPECT_EQ(imaged->content_bytes_total, 5u);

    // The 20000th child is appended, the next refused; "content" is heard once.
    std::string body;
    for (int i = 0; i < 10001; ++i) {
        body += "<i></i>";
    }
    Engine many;
    auto full = many.build(page("i::before { content: 'a' } i::after { content: 'b' }", body));
    EXPECT_EQ(full->content_children_total, 20000u);
    EXPECT_EQ(full->content_limit_reached, 1);
    EXPECT_EQ(std::count(many.container.reports.begin(), many.container.reports.end(), "content"), 1);

    // One text of 32,769 bytes is refused at once.
    Engine huge;
    auto refused = huge.build(page("p::before { content: '" + std::string(32769, 'x') + "' }", "<p id=t>x</p>"));
    EXPECT_EQ(refused->content_limit_reached, 1);
    EXPECT_EQ(refused->content_children_total, 0u);
    Engine fits;
    auto kept = fits.build(page("p::before { content: '" + std::string(32768, 'x') + "' }", "<p id=t>x</p>"));
    EXPECT_EQ(kept->content_limit_reached, 0);

    // 10^5 ::before rules with long content stay within the byte limit.
    std::string rules;
    for (int i = 0; i < 100000; ++i) {
        rules += "p::before { content: '" + std::string(100, 'a' + i % 26) + "' }\n";
    }
    Engine lots;
    auto limited = lots.build(page(rules, "<p id=t>x</p><p>y</p>"));
    EXPECT_LE(limited->content_bytes_total, content_bytes_limit);
}

TEST(StyleApplication, content_none_removes_and_a_lone_pseudo_element_never_creates)
{
    Engine engine;
    auto document
        = engine.build(page("p::before { content: 'a' } p.gone::before { content: none } ::after { content: 'x' }",
            "<p id=t>x</p><p id=g class=gone>y</p>"));
    EXPECT_TRUE(generated_child(*document, engine.by_id(*document, "t"), false));
    EXPECT_FALSE(generated_child(*document, engine.by_id(*document, "g"), false));
    EXPECT_FALSE(generated_child(*document, engine.by_id(*document, "t"), true));
    EXPECT_EQ(document->content_children_total, 1u);

    // Removed by a later rule, then made again by another sheet: the child takes its old
    // record.
    Engine again;
    auto toggled = again.build(page("p::before { content: 'a' }", "<p id=t>x</p>"));
    ElementId t = again.by_id(*toggled, "t");
    ElementId first = *generated_child(*toggled, t, false);
    for (std::string_view text : { "p::before { content: none }", "p::before { content: 'b' }" }) {
        std::size_t before = toggled->extra_sheet.selectors.size();
        toggled->parse_sheet_into(again.context, extra_sheet_number, text, "", nullptr);
        std::vector<css::Selector*> list(
            toggled->extra_sheet.selectors.begin() + std::ptrdiff_t(before), toggled->extra_sheet.selectors.end());
        toggled->apply_stylesheet(again.context, *toggled->root, list);
        if (before == 0) {
            EXPECT_FALSE(generated_child(*toggled, t, false));
        }
    }
    EXPECT_EQ(generated_child(*toggled, t, false), first);
    EXPECT_EQ(child_text(*toggled, first), "b");
    EXPECT_EQ(toggled->content_children_total, 1u);
}

TEST(StyleApplication, counters_follow_rule_application)
{
    struct Case {
        std::string style;
        std::string body;
        std::string id;
        std::string expected;
    };
    std::vector<Case> cases {
        { "ol { counter-reset: item } li { counter-increment: item } li::before { content: counter(item) }",
            "<ol><li id=a><li id=b><li id=c></ol>", "c", "3" },
        { "h2 { counter-increment: sec } h2::before { content: counter(sec) }", "<h2 id=a></h2><h2 id=b></h2>", "b",
            "2" },
        { "p { counter-reset: x; counter-increment: x } p::after { content: counter(x) }", "<p id=p></p>", "p", "0" },
        { "p { counter-increment: x } p.a { counter-increment: x } p::after { content: counter(x) }",
            "<p id=p class=a></p>", "p", "1" },
        { "p { counter-increment: x } p.a { counter-increment: x 2 } p.a.b { counter-increment: x 3 }"
          " p::after { content: counter(x) }",
            "<p id=p class='a b'></p>", "p", "3" },
        { "p { counter-reset: a 5 b } p::after { content: counter(a) '/' counter(b) }", "<p id=p></p>", "p", "5/0" },
        { "p { counter-reset: a -5 } p::after { content: counter(a) '/' counter(-5) }", "<p id=p></p>", "p", "0/0" },
        { "p { counter-increment: a 99999999999 } p::after { content: counter(a) }", "<p id=p></p>", "p",
            "2147483647" },
        { "p::after { content: counter(x) }", "<p id=p></p>", "p", "0" },
        { "p::after { content: counters(x, '.') }", "<p id=p></p>", "p", "0" },
        { "p::after { content: counters(x) }", "<p id=p></p>", "p", "" },
        { "ol { counter-reset: item } li { counter-increment: item } li li::before { content: counters(item, '.') }",
            "<ol><li><li><ol><li id=i></ol></ol>", "i", "2.1" },
        // Declarations of properties past the counter ones, in the rule or held before it.
        { "ol { counter-reset: item } li { counter-increment: item; opacity: 1 } li::before { content: counter(item) }",
            "<ol><li><li id=b></ol>", "b", "2" },
        { "p { opacity: 0.5 } p { counter-increment: x 2 } p::after { content: counter(x) }", "<p id=p></p>", "p",
            "2" },
        { "p { counter-reset: x 4; gap: 1px } p::after { content: counter(x) }", "<p id=p></p>", "p", "4" },
    };
    for (Case const& c : cases) {
        Engine engine;
        auto document = engine.build(page(c.style, c.body));
        ElementId id = engine.by_id(*document, c.id);
        bool after = c.style.find("::after") != std::string::npos;
        auto child = generated_child(*document, id, after);
        EXPECT_EQ(child ? child_text(*document, *child) : "", c.expected) << c.style;
    }
    // Seventeen names: the first sixteen reset.
    std::string names;
    for (int i = 0; i < 17; ++i) {
        names += " n" + std::to_string(i);
    }
    Engine engine;
    auto document = engine.build(page("p { counter-reset:" + names + " }", "<p id=p></p>"));
    EXPECT_EQ(document->elements[engine.by_id(*document, "p")].element_fields().counters.size(), 16u);
    // counters() with no counter creates one on the generated child; counter() does not.
    Engine creates;
    auto made = creates.build(page("p::after { content: counter(x) counters(y, '.') }", "<p id=p></p>"));
    auto child = generated_child(*made, creates.by_id(*made, "p"), true);
    ASSERT_TRUE(child);
    EXPECT_EQ(made->elements[*child].element_fields().counters.size(), 1u);
}

// Fixtures that every hover round trip runs over: each element with an id is hovered,
// then left, and the document must read as it did after creation.
std::vector<std::string> const& fixtures()
{
    static std::vector<std::string> const list {
        page("p:hover { color: blue } p { color: red }", "<p id=a>x <b id=b>y</b></p>"),
        page("ol { counter-reset: item } li { counter-increment: item } li::before { content: counter(item) '. ' }"
             " li:hover { color: red } li:hover::after { content: 'hi' }",
            "<ol id=o><li id=a>one<li id=b>two<li id=c>three</ol>"),
        page("div:hover > span { margin: 1px } span + span:hover { order: 2 } :hover::before { content: '>' }",
            "<div id=d><span id=s1></span><span id=s2></span></div>"),
        page("q::before { content: open-quote } q:hover::before { content: close-quote } q { quotes: '<' '>' }",
            "<q id=q1><q id=q2>x</q></q>"),
        page("ol { counter-reset: item } li:hover { counter-increment: item 4 } li::before { content: counters(item, "
             "'.') }",
            "<ol><li id=a>one<li id=b>two</ol>"),
        page("h2 { counter-increment: sec } h2:hover { counter-increment: sec 5 } h2::after { content: counters(sec, "
             "'.') }",
            "<h2 id=a></h2><h2 id=b></h2><h2 id=c></h2>"),
        page("@media (min-width: 100px) { td:hover { color: red } } table td { padding: 1px }",
            "<table id=t border=1 cellspacing=2 width=50%><tr id=r><td id=c bgcolor=red>x</td></tr></table>"),
        // Counter steps only while hovered: leaving builds the counters again without them.
        page(":hover{counter-increment:>", "<p id=p></p>"),
        page("div:hover { counter-reset: r 3 }", "<div id=d><p id=p></p></div>"),
        page("input:hover + .x { color: red }",
            "<input id=i type=range><span class=x id=x></span><select id=s>"
            "<option selected>o</option></select><textarea id=ta placeholder=p>"
            "</textarea>"),
        // Generated content is no text of a textarea: its placeholder stays while hovered.
        page(":hover::before { content: 'i' }", "<textarea id=ta placeholder=t></textarea>"),
    };
    return list;
}

TEST(StyleApplication, hover_on_then_off_restores_styles_and_counters)
{
    for (std::string const& html : fixtures()) {
        Engine engine;
        auto document = engine.build(html, "div, p, li { display: block } bn-placeholder { color: #a9a9a9 }");
        std::string created = engine.dump(*document);
        std::vector<ElementId> targets;
        for (ElementId id = 0; id < document->elements.size(); ++id) {
            if (is_html_kind(document->elements[id].kind)
                && document->elements[id].element_fields().attributes.contains("id")) {
                targets.push_back(id);
            }
        }
        for (ElementId id : targets) {
            hover(engine, *document, id, true);
            hover(engine, *document, id, false);
            EXPECT_EQ(engine.dump(*document), created)
                << html << " hovering " << document->elements[id].element_fields().attributes.at("id");
        }
    }
}

// A generated child takes its parent's rules for it and then its own (a lone `::after`),
// sheet by sheet, as the creation gave them: a refresh that rebuilds the parent, the
// child alone (hovered itself), or every style for counters must give that order again.
// Every element with a parent is hovered, generated children too.
TEST(StyleApplication, hover_on_then_off_keeps_a_generated_childs_own_rules_after_its_parents)
{
    struct Case {
        char const* name;
        char const* style;
    };
    Case const cases[] = {
        { "contents alike but for an escape",
            "p:hover { color: red } p::after { content: \"\\201C\" } ::after { content: \"\\668C\" }" },
        { "::before", "p:hover { color: red } p::before { content: 'a' } ::before { content: 'b' }" },
        { "the lone rule first in the sheet",
            "::after { content: 'b' } p::after { content: 'a' } p:hover { order: 1 }" },
        { "*::after", "p:hover { color: red } p::after { content: 'a' } *::after { content: 'b' }" },
        { "another property", "p:hover { color: red } p::after { content: 'a'; color: red } ::after { color: blue }" },
        { "both sides",
            "p:hover { color: red } p::before, p::after { content: 'a' } ::before { content: 'b' }"
            " ::after { content: 'c' }" },
        { "counters rebuilt",
            "p { counter-increment: n } p:hover { color: red } p::after { content: counter(n) }"
            " ::after { content: 'x' counter(n) }" },
        { "a lone content: none",
            "p:hover { color: red } p::after { content: 'a' } ::after { content: none; color: red }" },
        // Only the child takes the hover rule: it is rebuilt alone.
        { "the child hovered itself",
            "p::after { content: 'a' } ::after { color: blue } :not(p):not(body):not(html):hover { order: 2 }" },
    };
    // The fuzzer's master sheet.
    std::string const master = "html, body, div, p, li, ol, ul { display: block } head, style { display: none }"
                               " a:link { color: #00f } bn-placeholder { color: #a9a9a9 } li { display: list-item }";
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        auto document = engine.build(page(c.style, "<p id=a>one<p id=b>two"), master);
        std::string const created = engine.dump(*document);
        std::vector<ElementId> targets;
        for (ElementId id = 0; id < document->elements.size(); ++id) {
            if (is_html_kind(document->elements[id].kind) && document->elements[id].parent) {
                targets.push_back(id);
            }
        }
        std::size_t generated = 0;
        for (ElementId id : targets) {
            generated += document->elements[id].kind == kind_after || document->elements[id].kind == kind_before;
            hover(engine, *document, id, true);
            hover(engine, *document, id, false);
            EXPECT_EQ(engine.dump(*document), created) << "hovering " << id;
        }
        EXPECT_GE(generated, 2u);
    }
}

// Hover goes on an element and its ancestors and comes off that same chain, as pointer
// handling does, while the refresh in between may take records out of the tree: the
// document totals of generated content must come back too. Every element is hovered.
TEST(StyleApplication, hover_round_trip_gives_back_content_of_records_taken_out)
{
    std::string const master = "html, body, div, p, li, ol, ul { display: block } head, style { display: none }"
                               " a:link { color: #00f } bn-placeholder { color: #a9a9a9 } li { display: list-item }";
    char const* const pages[] = {
        // The image a url() makes takes its own ::after, then the hover replaces the image.
        "<style>p::after { content: url(body) } :hover::after { content: ' ne' }</style><p>x",
        "<style>p::after { content: url(a) url(b) } img::before { content: 'i' } p:hover::after { content: none }"
        "</style><p>x",
        "<style>p::before { content: url(a) } :hover::before { content: 'k' } img:hover::after { content: 'j' }"
        "</style><p>x<p>y",
    };
    for (char const* html : pages) {
        SCOPED_TRACE(html);
        Engine engine;
        auto probe = engine.build(html, master);
        std::size_t const count = probe->elements.size();
        for (ElementId target = 0; target < count; ++target) {
            auto document = engine.build(html, master);
            if (!is_html_kind(document->elements[target].kind) || !document->elements[target].parent) {
                continue;
            }
            std::string const created = engine.dump(*document);
            std::vector<ElementId> chain;
            for (std::optional<ElementId> at = target; at; at = document->elements[*at].parent) {
                document->elements[*at].edit_element_fields().pseudo_classes.push_back(builtin_id("hover"));
                chain.push_back(*at);
            }
            document->refresh_styles(engine.context, *document->root, [](RedrawBox const&) {});
            for (ElementId id : chain) {
                element::erase_pseudo_class(
                    document->elements[id].edit_element_fields().pseudo_classes, builtin_id("hover"));
            }
            document->refresh_styles(engine.context, *document->root, [](RedrawBox const&) {});
            EXPECT_EQ(engine.dump(*document), created) << "hovering " << target;
        }
    }
}

// Every `from` in `text` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(StyleApplication, hover_makes_and_takes_generated_content_as_a_new_document_has_it)
{
    struct Case {
        char const* name;
        char const* style;
        char const* body;
    };
    Case const cases[] = {
        { "an image of ::after keeps its sheets' rules",
            "p:hover { color: red } p::after { content: url(x.png) } img { color: blue }", "<p id=x>a" },
        { "an image of ::before keeps its sheets' rules",
            "p:hover { color: red } p::before { content: url(x.png) } img { color: blue }", "<p id=x>a" },
        { "a hover content replaces the image",
            "p::after { content: url(x.png) } p:hover::after { content: url(y.png) } img { color: blue }"
            " ::after { color: green }",
            "<p id=x>a" },
        { "::after made while hovered", "p:hover::after { content: 'h' }", "<p id=x>a" },
        { "::before made while hovered, with its own rule", "p:hover::before { content: 'h' } ::before { color: blue }",
            "<p id=x>a" },
        { "an image made while hovered", "p:hover::after { content: url(x.png) } img { color: blue }", "<p id=x>a" },
        { "both sides made while hovered", "p:hover::before, p:hover::after { content: 'h' url(x.png) }", "<p id=x>a" },
        { "a counter in content made while hovered",
            "p { counter-increment: n } #x:hover::after { content: counter(n) }", "<p>a<p id=x>b" },
        { "a counter a hover rule steps",
            "p:hover { counter-increment: n } p::after { content: counter(n) } p::before { content: counters(n, '.') }",
            "<p id=x>a" },
        { "nested :hover", "div:hover p::after { content: 'h' }", "<div><p id=x>a</div>" },
        { "nested :hover, an image", "div:hover p::after { content: url(x.png) } img { color: blue }",
            "<div><p id=x>a</div>" },
        { "content: none while hovered", "p::after { content: 'a' } p:hover::after { content: none }", "<p id=x>a" },
        { "a hover rule that styles the child only",
            "p::after { content: url(x.png) } p:hover::after { color: red } img { color: blue }", "<p id=x>a" },
        { "hover content on an ::after without content", "p:hover::after { content: 'h' } p::after { color: red }",
            "<p id=x>a" },
        { "hover content on a ::before without content",
            "p:hover::before { content: ' <' attr(title) } p::before { counter-increment: n 0 }", "<p id=x title=t>a" },
        { "a hover image on an ::after without content", "p:hover::after { content: url(x.png) } p::after { order: 1 }",
            "<p id=x>a" },
        { "an image's rules among rules of other names and classes",
            "p:hover { color: red } p::after { content: url(x.png) } .c img, img.k, span { order: 1 } * { top: 1px }"
            " img { color: blue } [src] { left: 1px } .k { right: 1px } div img { bottom: 1px } p img { z-index: 2 }",
            "<p id=x>a" },
        { "hover content before a later content that makes nothing",
            "p:hover::after { content: 'h' } p::after { content: bogus }", "<p id=x>a" },
    };
    // The fuzzer's master sheet with a rule for images: a child made by a document rule is
    // offered the document's sheets only.
    std::string const master = "html, body, div, p, li, ol, ul { display: block } head, style { display: none }"
                               " a:link { color: #00f } bn-placeholder { color: #a9a9a9 } li { display: list-item }"
                               " img { margin-left: 1px }";
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        auto document = engine.build(page(c.style, c.body), master);
        std::string const created = engine.dump(*document);
        ElementId const x = engine.by_id(*document, "x");
        EXPECT_TRUE(hover(engine, *document, x, true));
        std::string const hovered = engine.dump(*document);
        // A new document where the rules hold without the state (no element is focused).
        Engine fresh_engine;
        auto fresh = fresh_engine.build(page(replaced(c.style, ":hover", ":not(:focus)"), c.body), master);
        EXPECT_EQ(replaced(replaced(hovered, " :hover", ""), ":hover", ":not(:focus)"), fresh_engine.dump(*fresh));
        EXPECT_TRUE(hover(engine, *document, x, false));
        EXPECT_EQ(engine.dump(*document), created);
        // Each later round trip reads the same: nothing of a refresh's content outlives it.
        for (int round = 0; round < 3; ++round) {
            EXPECT_TRUE(hover(engine, *document, x, true));
            EXPECT_EQ(engine.dump(*document), hovered) << "round " << round;
            EXPECT_TRUE(hover(engine, *document, x, false));
            EXPECT_EQ(engine.dump(*document), created) << "round " << round;
        }
    }
}

TEST(StyleApplication, shared_declared_styles_change_nothing_but_speed)
{
    std::string repeated;
    for (int i = 0; i < 12; ++i) {
        repeated += "<div class='c" + std::to_string(i % 3) + "'><p id=p" + std::to_string(i)
            + " title=t>a <em>b</em></p>" + (i % 4 == 0 ? "<p style='color: green' align=center>c</p>" : "<p>c</p>")
            + "</div>";
    }
    std::string many;
    for (int i = 0; i < 300; ++i) {
        many += "p { order: " + std::to_string(i) + " } ";
    }
    // Runs of one selector written again and again, that every element takes: with rules
    // of unused media and rules that touch counters among them, a state that holds, a run
    // longer than a list of matched rules, and long matches until the budget ends a pass
    // inside a run.
    std::string alike = "@media print { p { order: 9 } } a:link { order: 5 }";
    for (int i = 0; i < 6; ++i) {
        alike += " p { order: " + std::to_string(i) + " } a:link { margin: " + std::to_string(i)
            + "px } @media print { p { order: 9 } a:link { padding: 1px } }"
            + (i == 3 ? " p { counter-increment: n }" : "") + " a:link { color: red }";
    }
    std::string deep_alike;
    for (int i = 0; i < 300; ++i) {
        deep_alike += "section p { order: " + std::to_string(i) + " } ";
    }
    std::string deep_body = "<section>";
    for (int i = 0; i < 100; ++i) {
        deep_body += "<div>";
    }
    for (int i = 0; i < 200; ++i) {
        deep_body += "<p></p>";
    }
    std::vector<std::string> cases = fixtures();
    cases.push_back(page(alike, "<p>a <a href=x>b</a></p><p>c</p><div><p><a>d</a> <a href=y>e</a></p></div>"));
    cases.push_back(page(deep_alike, deep_body));
    // Alike elements under long keys of made lists.
    auto const long_keys = long_keys_of_made_lists();
    cases.push_back(page(long_keys.first, long_keys.second));
    // Alike elements whose rules read an ancestor (so they take no kept offers) extend one
    // shared list of the master sheet's entries alike, and take one whole list; those with the
    // same declarations but another rule recorded in the same place, or more of them, take
    // lists of their own; some are hovered after.
    std::string extend_alike;
    for (int i = 0; i < 20; ++i) {
        extend_alike += "section p { order: " + std::to_string(i) + " } ";
    }
    extend_alike
        += "section .a:hover { color: red } section .b:active { color: blue } section .c:hover { margin: 1px }";
    std::string extend_body = "<section>";
    for (int i = 0; i < 24; ++i) {
        extend_body += i % 3 == 0 ? "<p class=a>a</p>" : i % 3 == 1 ? "<p class=b>b</p>" : "<p class='a c'>c</p>";
        extend_body += i % 5 == 0 ? "<div><p class=a id=h" + std::to_string(i) + ">d</p></div>" : "";
    }
    cases.push_back(page(extend_alike, extend_body + "</section>"));
    // A rule past the property ids one batch merges by (a custom property of a long sheet)
    // among the rules alike elements take: their batch is refused.
    std::string past_batch_ids = "p { color: red } i {";
    for (int i = 0; i < 4200; ++i) {
        past_batch_ids += " --p" + std::to_string(i) + ": 1;";
    }
    past_batch_ids += " } p { --p4199: 2; margin: 1px } p { padding: 2px; --p3: 3 }";
    cases.push_back(page(past_batch_ids, "<p>a</p><p>b</p><div><p>c</p><p>d</p></div>"));
    // Alike elements whose merged rules give none, one or many values that own something
    // (calc() trees, texts, lists, tokens with var()), first, last or between plain ones:
    // their shared styles end those values and no other (the memory checks see any other).
    std::string const owning_body
        = "<p>a</p><p>b</p><p class=one>c</p><p class=one>d</p><p class=end>e</p><p class=end>f</p>"
          "<p class=many>g</p><div><p class=many>h</p><p class='one many'>i</p><p class='one many'>j</p></div>";
    cases.push_back(page("p { margin: 1px; color: red } .one { width: calc(50% - 3px) }"
                         " .end { --z-after-every-property: a value of tokens long enough to be on the heap }"
                         " .many { font-family: \"a family with a name too long to be short\", serif;"
                         " background-image: url(first-image.png), url(second-image.png); height: calc(1em + 2px);"
                         " --v: 3px; padding-left: var(--v); quotes: \"a long opening quote\" \"a long closing one\" }",
        owning_body));
    cases.push_back(
        page("div { margin: 1px } .c1 { margin-left: 2px !important } .c1 { margin: 3px } p { color: red }"
             " .c2 > p { color: blue; padding: 1px 2px } p[title] { border: 1px solid } em { color: inherit }"
             " p::after { content: 'x' } .c0 p { --v: 4px } .c0 p { padding-top: var(--v) }"
             " div:hover p { color: lime } p + p { counter-increment: n } div { counter-reset: n 2 }",
            repeated));
    cases.push_back(page("li { counter-increment: k } li.x { color: red } ul li { margin: 1px }",
        "<ul><li>a<li class=x>b<li>c<li class=x>d</ul><ul><li>e<li class=x>f</ul>"));
    cases.push_back(page(many, "<p id=a>x</p><p id=b>y</p><div><p>z</p></div>"));
    cases.push_back(page("td { padding: 1px } font { margin: 1px }",
        "<table><tr><td bgcolor=red width=10>a<td bgcolor=red width=10>b<td>c</tr></table>"
        "<font size=5 color=blue>x</font><font size=5 color=blue>y</font>"));
    std::string const master
        = "div, p, li, ul, ol { display: block } ol { counter-reset: item } li { display: list-item;"
          " counter-increment: list-item } bn-placeholder { color: #a9a9a9 }";
    for (std::string const& html : cases) {
        std::string dumps[2];
        std::string values[2];
        std::uint64_t shared[2];
        for (int on = 0; on < 2; ++on) {
            Engine engine;
            engine.context.share_declared_styles = static_cast<std::uint8_t>(on);
            auto document = engine.build(html, master);
            dumps[on] = engine.dump(*document);
            values[on] = stored_declarations(*document);
            shared[on] = document->declared_styles_shared;
            // Hover on and off still restores everything (a refresh records pseudo-element
            // rules as it finds them).
            std::string const created = engine.dump(*document);
            for (ElementId id = 0; id < document->elements.size(); ++id) {
                if (is_html_kind(document->elements[id].kind)
                    && document->elements[id].element_fields().attributes.contains("id")) {
                    hover(engine, *document, id, true);
                    hover(engine, *document, id, false);
                }
            }
            EXPECT_EQ(engine.dump(*document), created) << html;
        }
        EXPECT_EQ(dumps[0], dumps[1]) << html;
        EXPECT_EQ(values[0], values[1]) << html;
        EXPECT_EQ(shared[0], 0u);
    }
    Engine engine;
    auto document = engine.build(cases[cases.size() - 4], master);
    EXPECT_GT(document->declared_styles_shared, 20u);
}

// Alike elements take one shared declared style when the document is created; a change of
// one of them (a style attribute merged at creation, with or without var(); its hover and
// a refresh; a media change that turns rules on for all, then a hover) stays that
// element's, and every step ends where the same steps end without sharing.
// The memo's own look-up: keys that differ only in their state, their length, one
// declaration or the order of two are told apart, also when their hashes are equal (one
// chain of probes); a key kept twice keeps its first result; results stay where they were
// found while more are kept, past the index's growth and past the blocks of keys and
// results, a key longer than a block among them.
TEST(DeclaredStyleMemo, finds_each_key_kept_and_no_other)
{
    std::vector<style::Style> declarations(20000);
    auto at = [&](std::size_t i) -> style::Style const* { return &declarations[i]; };
    element::DeclaredStyle made;
    element::DeclaredStyle const shared = made.share();
    std::vector<ElementRecord> records;
    std::uint32_t states_given = 2;
    using Key = DeclaredStyleMemo::Key;
    struct Case {
        char const* name;
        Key key;
    };
    Case const alike[] = {
        { "none", { 2, {} } },
        { "two", { 2, { at(0), at(1) } } },
        { "another state", { 3, { at(0), at(1) } } },
        { "a prefix", { 2, { at(0) } } },
        { "longer", { 2, { at(0), at(1), at(2) } } },
        { "the order", { 2, { at(1), at(0) } } },
        { "one other", { 2, { at(0), at(3) } } },
    };
    for (std::uint64_t const hash :
        { std::uint64_t { 0 }, ~std::uint64_t { 0 }, std::uint64_t { 0x9E3779B97F4A7C15 } }) {
        SCOPED_TRACE(hash);
        DeclaredStyleMemo memo(records, states_given);
        std::uint32_t state = 10;
        for (Case const& test : alike) {
            SCOPED_TRACE(test.name);
            EXPECT_EQ(memo.find(test.key, hash), nullptr);
            memo.keep(test.key, hash, state++, shared);
        }
        memo.keep(alike[1].key, hash, 99, shared);
        EXPECT_EQ(memo.size(), std::size(alike));
        state = 10;
        for (Case const& test : alike) {
            SCOPED_TRACE(test.name);
            DeclaredStyleMemo::Result const* found = memo.find(test.key, hash);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->state, state++);
            EXPECT_TRUE(found->style.shares_record_with(shared));
        }
    }

    // Many keys, by a real hash and by one that puts them all in one place.
    auto hash_of = [](Key const& key) {
        std::uint64_t hash = key.from;
        for (auto const* declarations : key.applied) {
            hash = (hash ^ reinterpret_cast<std::uintptr_t>(declarations)) * 0x9E3779B97F4A7C15ull;
        }
        return hash;
    };
    for (bool const one_place : { false, true }) {
        SCOPED_TRACE(one_place);
        DeclaredStyleMemo memo(records, states_given);
        std::size_t const count = one_place ? 600 : 5000;
        std::vector<Key> keys;
        for (std::size_t i = 0; i < count; ++i) {
            Key key { static_cast<std::uint32_t>(i % 7 + 1), {} };
            std::size_t const length = i == 1234 ? 9000 : 1 + i % 40;
            for (std::size_t j = 0; j < length; ++j) {
                key.applied.push_back(at((i * 31 + j * 17) % (declarations.size() - 1)));
            }
            keys.push_back(std::move(key));
        }
        std::vector<DeclaredStyleMemo::Result const*> first;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint64_t const hash = one_place ? 42 : hash_of(keys[i]);
            memo.keep(keys[i], hash, static_cast<std::uint32_t>(i + 2), shared);
            first.push_back(memo.find(keys[i], hash));
            ASSERT_NE(first.back(), nullptr) << i;
        }
        for (std::size_t i = 0; i < count; ++i) {
            std::uint64_t const hash = one_place ? 42 : hash_of(keys[i]);
            DeclaredStyleMemo::Result const* found = memo.find(keys[i], hash);
            ASSERT_EQ(found, first[i]) << i;
            EXPECT_EQ(found->state, i + 2) << i;
            EXPECT_TRUE(std::equal(
                found->applied.begin(), found->applied.end(), keys[i].applied.begin(), keys[i].applied.end()))
                << i;
            Key other = keys[i];
            other.applied.back() = at(declarations.size() - 1);
            EXPECT_EQ(memo.find(other, hash), nullptr) << i;
        }
    }
}

// Forgetting the state of one record clears it and no other, whatever the records are: an
// element with a state, one with fresh fields, a word, a released record, an id past the
// records. A later memo of the same records reads none of the states an earlier one gave,
// and gives states past them.
TEST(DeclaredStyleMemo, forgets_one_state_of_any_record_and_reads_none_an_earlier_memo_gave)
{
    struct Case {
        char const* name;
        std::uint8_t kind;
        bool fields;
        bool state;
    };
    Case const made[] = {
        { "an element with a state", kind_paragraph, true, true },
        { "another with a state", kind_division, true, true },
        { "fresh fields", kind_anchor, true, false },
        { "a word", kind_text, false, false },
        { "a released record", kind_generic, false, false },
    };
    std::vector<ElementRecord> records;
    std::uint32_t states_given = 2;
    auto held = [&](DeclaredStyleMemo const& memo) {
        std::vector<std::uint32_t> states;
        for (ElementRecord const& record : records) {
            states.push_back(memo.state_of(record.element_fields()));
        }
        return states;
    };
    for (ElementId id = 0; id <= std::size(made) + 1; ++id) {
        SCOPED_TRACE(id < std::size(made) ? made[id].name : "past the records");
        records.clear();
        std::vector<std::uint32_t> expected;
        std::uint32_t last = 0;
        {
            DeclaredStyleMemo memo(records, states_given);
            for (Case const& test : made) {
                ElementRecord& record = records.emplace_back(ElementRecord::make(test.kind));
                if (!test.fields) {
                    record = ElementRecord {};
                }
                std::uint32_t const state = test.state ? memo.next_state++ : 0;
                if (test.state) {
                    record.edit_element_fields().declared_style_state = state;
                    last = state;
                }
                expected.push_back(state);
            }
            if (id < expected.size()) {
                expected[id] = 0;
            }
            memo.forget(id);
            EXPECT_EQ(held(memo), expected);
        }
        DeclaredStyleMemo const later(records, states_given);
        EXPECT_GT(later.next_state, last);
        EXPECT_EQ(held(later), std::vector<std::uint32_t>(records.size(), 0));
    }
}

// The memo keeps each element's state where the element is: an element offered rules by a
// later sheet finds the state its last run left, whatever else was made or changed in
// between. Through style attributes and hints (which leave no state), records made while
// creating (images of generated content, form controls' children, generated children
// removed and made again), runs that counters end and hover refreshes after creation, the
// document ends as without the memo, with as many styles taken from it as the table by
// record id took.
TEST(DeclaredStyleMemo, states_follow_their_elements_through_creation_and_refreshes)
{
    struct Case {
        char const* name;
        std::string html;
        std::string_view master;
        // Elements whose declared style was taken from the memo, as when it kept the states
        // in a table by record id.
        std::uint64_t shared;
    };
    std::string alike;
    std::string images;
    for (int i = 0; i < 8; ++i) {
        std::string const id = " id=e" + std::to_string(i);
        alike += i % 2 == 0 ? "<li" + id + ">a" : "<li class=x>b";
        images += i % 3 == 0 ? "<p class=k" + id + ">a</p>" : "<p>b</p>";
    }
    std::string_view const blocks = "div, p, li, ul, td, table { display: block } li { display: list-item }";
    Case const cases[] = {
        { "alike elements", page("li { margin: 1px } li.x { color: red } ul li { padding: 1px }", "<ul>" + alike),
            blocks, 13 },
        { "hints and style attributes",
            page("td { padding: 1px } font { margin: 1px } p { color: red } p[align] { order: 2 }",
                "<table><tr><td bgcolor=red width=10 id=a>a<td bgcolor=red width=10>b<td>c<td>d</tr></table>"
                "<font size=5 color=blue>x</font><font size=5 color=blue id=b>y</font><p style='order: 1'>p</p>"
                "<p style='order: 1' id=c>q</p><p>r</p><p align=center>s</p><p align=center>t</p>"),
            blocks, 12 },
        { "images of generated content",
            page("img { color: blue } p img { order: 1 } p:hover { color: red } .k img { margin: 1px }", images),
            "p { display: block } p::after { content: url(x.png) } p.k::before { content: url(y.png) }"
            " img { order: 2 }",
            19 },
        { "form controls' children",
            page("input { margin: 1px } bn-placeholder { color: green } bn-range-track { order: 1 }",
                "<input type=range><input type=range id=a><textarea placeholder=p></textarea>"
                "<textarea placeholder=q id=b></textarea><input type=range>"),
            "bn-range-track, bn-placeholder { display: block }", 9 },
        { "generated children removed and made again",
            page("p::after { content: none } p.k::after { content: 'n' } p { color: red } p.k { order: 1 }"
                 " div { margin: 1px }",
                "<p class=k id=a>a<p>b<p class=k>c<p class=k id=b>d<p>e<div>f</div><div id=c>g</div>"),
            "div, p { display: block } p::after { content: 'm' }", 2 },
        { "runs that counters end",
            page("li { counter-increment: k } li.x { color: red } ul li { margin: 1px } li.x:hover { order: 3 }",
                "<ul>" + alike + "</ul><ul><li>e<li class=x>f</ul>"),
            blocks, 10 },
        { "hover rules",
            page("div:hover { color: lime } p:hover { margin: 2px } p { padding: 1px } p.q { order: 1 }",
                "<div id=a><p id=b>a<p class=q>b<p class=q id=c>c</div><div><p class=q>d<p id=d>e<p>f</div>"),
            blocks, 11 },
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        std::string created[2];
        std::string values[2];
        std::string refreshed[2];
        std::uint64_t shared[2];
        for (int on = 0; on < 2; ++on) {
            Engine engine;
            engine.context.share_declared_styles = static_cast<std::uint8_t>(on);
            auto document = engine.build(test.html, test.master);
            created[on] = engine.dump(*document);
            values[on] = stored_declarations(*document);
            shared[on] = document->declared_styles_shared;
            for (ElementId id = 0; id < document->elements.size(); ++id) {
                if (is_html_kind(document->elements[id].kind)
                    && document->elements[id].element_fields().attributes.contains("id")) {
                    hover(engine, *document, id, true);
                    hover(engine, *document, id, false);
                }
            }
            EXPECT_EQ(engine.dump(*document), created[on]);
            refreshed[on] = stored_declarations(*document);
        }
        EXPECT_EQ(created[0], created[1]);
        EXPECT_EQ(values[0], values[1]);
        EXPECT_EQ(refreshed[0], refreshed[1]);
        EXPECT_EQ(shared[0], 0u);
        EXPECT_EQ(shared[1], test.shared);
    }
}

TEST(StyleApplication, a_change_of_one_of_alike_elements_sharing_a_declared_style_stays_its_own)
{
    std::string const html = page("li { margin: 2px } li:hover { color: red } li.x { width: 5px }"
                                  " @media (max-width: 500px) { li { padding: 1px } li:hover { color: blue } }",
        "<ul><li id=a class=x>a<li id=b class=x>b<li id=c class=x>c<li id=d class=x>d"
        "<li id=e class=x style='color: green'>e<li id=f class=x style='--m: 4px; margin: var(--m)'>f</ul>");
    std::string const master = "ul { display: block } li { display: list-item }";
    enum class Step { hover_on, hover_off, narrow, wide };
    struct Case {
        char const* name;
        std::vector<Step> steps;
    };
    Case const cases[] = {
        { "creation alone", {} },
        { "hover on", { Step::hover_on } },
        { "hover on and off", { Step::hover_on, Step::hover_off } },
        { "a media change", { Step::narrow } },
        { "a media change, then hover", { Step::narrow, Step::hover_on } },
        { "hover, then a media change and back", { Step::hover_on, Step::narrow, Step::wide } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string ends[2];
        for (int on = 0; on < 2; ++on) {
            Engine engine;
            engine.context.share_declared_styles = static_cast<std::uint8_t>(on);
            auto document = engine.build(html, master);
            auto style_of = [&](char const* id) -> DeclaredStyle const& {
                return document->elements[engine.by_id(*document, id)].element_fields().style;
            };
            if (on) {
                for (char const* id : { "b", "c", "d" }) {
                    EXPECT_TRUE(style_of(id).shares_record_with(style_of("a"))) << id;
                }
                for (char const* id : { "e", "f" }) {
                    EXPECT_FALSE(style_of(id).shares_record_with(style_of("a"))) << id;
                }
            }
            ElementId const changed = engine.by_id(*document, "c");
            bool hovered = false;
            bool narrow = false;
            for (Step step : c.steps) {
                if (step == Step::hover_on || step == Step::hover_off) {
                    hovered = step == Step::hover_on;
                    hover(engine, *document, changed, hovered);
                } else {
                    narrow = step == Step::narrow;
                    engine.container.viewport_width = narrow ? 400 : 800;
                    document->media_changed(engine.context);
                }
            }
            std::string const hover_colour = parsed(engine, "color", narrow ? "blue" : "red");
            for (char const* id : { "a", "b", "c", "d" }) {
                ElementId const item = engine.by_id(*document, id);
                EXPECT_EQ(declared(engine, *document, item, "color"), item == changed && hovered ? hover_colour : "-")
                    << id;
                EXPECT_EQ(declared(engine, *document, item, "padding-top"),
                    narrow ? parsed(engine, "padding-top", "1px") : "-")
                    << id;
            }
            EXPECT_EQ(
                declared(engine, *document, engine.by_id(*document, "e"), "color"), parsed(engine, "color", "green"));
            EXPECT_EQ(declared(engine, *document, engine.by_id(*document, "f"), "margin-top"),
                parsed(engine, "margin-top", "4px"));
            ends[on] = stored_declarations(*document) + engine.dump(*document);
        }
        EXPECT_EQ(ends[0], ends[1]);
    }
}

TEST(StyleApplication, remembered_element_offers_change_nothing_but_speed)
{
    // Every record's matched rules (order in its sheet, applied) and declarations.
    auto matched = [](Document const& document) {
        std::string text;
        for (ElementId id = 0; id < document.elements.size(); ++id) {
            auto const& fields = document.elements[id].element_fields();
            text += std::to_string(id) + ":";
            for (MatchedRule const& rule : fields.matched_rules) {
                text += " " + std::to_string(rule.rule->order) + (rule.applied ? "+" : "-");
            }
            text += " |";
            for (auto const& [property, declaration] : fields.style->properties) {
                text += " " + std::to_string(property) + "=" + property_value_text(declaration.value) + "/"
                    + std::to_string(declaration.order);
            }
            text += "\n";
        }
        return text;
    };
    // Items alike but for one fact each: an attribute value, a parent class, the order of
    // their classes, a state, an id, a parent state; links alike in paragraphs.
    std::string alike_rules = "a:link { color: red } a:hover { color: blue } p > a { margin: 1px }";
    for (int i = 0; i < 4; ++i) {
        std::string const n = std::to_string(i);
        alike_rules += " li[data-k=\"" + n + "\"] { order: " + n + " } .p" + n + " > li { left: 1px } .p" + n
            + " > li:hover { color: red } li { top: 1px } ul:hover > li { right: 1px } li.x" + n
            + " { bottom: 1px } li:hover { z-index: 2 } #i" + n + " { width: 1px } li[title~=t" + n
            + "] { height: 1px } li:checked { order: 7 }";
    }
    std::string alike_body;
    for (int i = 0; i < 40; ++i) {
        alike_body += "<ul class='p" + std::to_string(i % 6) + "'><li data-k=" + std::to_string(i % 7) + " class='x"
            + std::to_string(i % 5) + " x" + std::to_string((i * 3) % 5) + "'>a</li><li title='t"
            + std::to_string(i / 6 % 3) + " u'>b</li><li id=i" + std::to_string(i % 5)
            + ">c</li><li>d</li></ul><p><a href=x>e</a> <a>f</a></p>";
    }
    // Rules that read an ancestor, a sibling, a child or the language, each beside rules
    // that read no further: the elements they are offered to match one by one, but where
    // the rule reads ancestors alone (the first two), which are remembered with them.
    char const* const far_selectors[] = { "ul li", "li:first-child", "li:nth-child(2n+1)", "li:not(.x1)", "li + li",
        "li:empty", "li:lang(a)", "body > ul > li", "li::before", "li:is(.x1)", "li:last-of-type", "li:only-child",
        "ul:first-child > li", "li:nth-last-child(1)", "li:first-of-type", "li:nth-of-type(2)" };
    std::vector<std::string> far_rules;
    // Enough rules for the index, which alike elements are remembered with.
    std::string unused;
    for (int i = 0; i < 20; ++i) {
        unused += ".u" + std::to_string(i) + " { top: 2px } ";
    }
    for (char const* selector : far_selectors) {
        far_rules.push_back(unused + "li { top: 1px } li.x1 { left: 1px } " + selector
            + " { order: 3; content: 'x' } li:hover { right: 1px }");
    }
    std::string far_body;
    for (int i = 0; i < 30; ++i) {
        far_body += "<ul lang=a><li class=x" + std::to_string(i % 3) + ">a</li><li class=x1></li><li class=x1>b</li>"
            + "</ul>" + (i % 4 == 0 ? "<ul><li class=x1>c</li></ul>" : "");
    }
    // Keyed rules that every item is refused in one counted run, so that the steps of the
    // items add up past the budget: the pass ends inside the items.
    std::string budget_rules;
    for (int i = 0; i < 2000; ++i) {
        budget_rules += "li[data-k=\"" + std::to_string(i) + "\"] { order: 1 }\n";
    }
    budget_rules += "li { top: 1px } li:hover { color: red }";
    std::string budget_body = "<ul>";
    for (int i = 0; i < 2100; ++i) {
        budget_body += "<li data-k=x>a</li>";
    }
    budget_body += "</ul>";
    // More rules for one element than its list takes: the list fills inside the offers.
    std::string full_rules;
    for (int i = 0; i < 300; ++i) {
        full_rules += "li { order: " + std::to_string(i) + " } li:hover { top: " + std::to_string(i) + "px }\n";
    }
    std::string const full_body = "<ul><li>a</li><li>b</li><li>c</li></ul>";
    auto const other_names = parent_keys_of_other_names();
    auto const long_keys = long_keys_of_made_lists();
    // Items alike to the author sheet that the master sheet styled apart, so that one taking
    // the offers of another starts from another declared style: it finds no shared style
    // the first time and one after. Offers that touch counters are taken on as kept, and
    // the rest offered one by one.
    std::string const apart_rules = unused + "li { top: 1px } li.x1 { left: 1px } li:hover { right: 1px }";
    // The same with important declarations, each under a later rule that would override it
    // were it not important: items taking kept offers from another state apply them anew.
    std::string const important_apart_rules
        = apart_rules + " li { color: green !important; order: 1 } li { color: yellow; order: 2 !important }";
    std::string const counting_rules = unused + "li { top: 1px } li { counter-increment: n } li.x1 { left: 1px }";
    std::string apart_body;
    for (int i = 0; i < 8; ++i) {
        apart_body += "<ul><li>a</li><li>b</li><li class=x1>c</li><li>d</li></ul>";
    }
    std::string const apart_master = "div, p, li, ul { display: block } li:first-child { color: red }"
                                     " li:not(:first-child) { color: blue } li { display: list-item }";
    // A master sheet of names with a universal rule and a state rule: the lists of names
    // merged with the universal rule, which read nothing, and a list that reads a state.
    std::string const universal_master = "* { margin: 0 } div, p, li, ul { display: block } li { display: list-item }"
                                         " ul:hover { color: red }";
    // A master sheet whose rules of names read states (the links' state, which links
    // without an address lack): alike links take each other's offers by their states.
    std::string const states_master = "div, p, li, ul { display: block } li { display: list-item }"
                                      " a:link { color: #00f } a:link:hover { color: red }";
    std::string states_body;
    for (int i = 0; i < 12; ++i) {
        states_body += "<p><a href=x>a</a> <a>b</a> <a href=y>c</a></p>";
    }
    // More kinds of elements alike, one after the other, with a master sheet's rule of
    // their name each, than the offers kept for them have slots: they take each other's.
    std::string many_names_master = "div, p, li, ul { display: block }";
    std::string many_names_body = apart_body;
    for (int i = 0; i < 80; ++i) {
        many_names_master += " n" + std::to_string(i) + " { order: " + std::to_string(i) + " }";
    }
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 80; ++i) {
            std::string const name = "n" + std::to_string(i);
            many_names_body += "<" + name + ">a</" + name + ">";
        }
    }
    // Items alike to the author sheet but for the count of entries the master sheet gave
    // them, near the list's limit: the author sheet's offers fill the list of one kind only.
    std::string near_full_master = "div, p, li, ul, ol { display: block }";
    for (int i = 0; i < 250; ++i) {
        near_full_master += " ol li { order: " + std::to_string(i) + " }";
    }
    std::string near_full_rules = unused;
    for (int i = 0; i < 10; ++i) {
        near_full_rules += "li { top: " + std::to_string(i) + "px } li:hover { left: 1px } ";
    }
    std::string near_full_body;
    for (int i = 0; i < 8; ++i) {
        near_full_body += "<ol><li>a</li></ol><ul><li>a</li></ul>";
    }
    // Made candidate lists and kept offers past what one block of the offering's own
    // memory holds: a list longer than a quarter block (which takes a block of its own),
    // and many short lists and offers, one for each value of an attribute.
    std::string long_rules = "li[data-k=\"1\"] { top: 1px }\n";
    for (int i = 0; i < 4200; ++i) {
        long_rules += "li { order: " + std::to_string(i) + " }\n";
    }
    std::string long_body;
    for (int i = 0; i < 20; ++i) {
        long_body += "<ul><li data-k=1>a</li><li>b</li></ul>";
    }
    std::string many_rules = unused;
    for (int i = 0; i < 30; ++i) {
        many_rules += "li { top: " + std::to_string(i) + "px } ";
    }
    std::string many_body;
    for (int i = 0; i < 600; ++i) {
        std::string const n = std::to_string(i);
        many_rules += "li[data-k=\"" + n + "\"] { order: " + n + " }\n";
        many_body += "<ul><li data-k=" + n + ">a</li><li data-k=" + n + ">b</li></ul>";
    }
    // Items of the same candidates whose keys differ in one byte alone, one after the
    // other: each takes the offers of the last but one, not those of the last.
    std::string const turn_rules = unused + "li[title~=a] { top: 1px } li:hover { left: 1px } li { order: 2 }";
    std::string turn_body;
    for (int i = 0; i < 20; ++i) {
        turn_body += "<ul><li title=a>a</li><li title=b>b</li><li title=a>c</li></ul>";
    }
    // Pairs of alike items, the keys of each pair longer than the last pair's (a longer
    // attribute value), so that the key of the first of each pair outgrows the room the
    // keys took before it: the second takes the first's offers.
    std::string const growing_rules = unused + "li[title] { top: 1px } li:hover { left: 1px } li { order: 2 }";
    std::string growing_body;
    for (int i = 0; i < 6; ++i) {
        std::string const title(std::size_t(50) << i, 't');
        growing_body += "<ul><li title=" + title + ">a</li><li title=" + title + ">b</li></ul>";
    }
    // Items alike under a parent key, each after an element whose key is longer and holds
    // another byte (the size of an attribute's name) where theirs holds whether they have a
    // parent: every item after the first takes its offers.
    std::string parent_flag_rules = unused + ".p > li { left: 1px } li:hover { right: 1px }";
    std::string parent_flag_body;
    for (int i = 0; i < 24; ++i) {
        std::string const name = "data-" + std::string(std::size_t(1 + i % 12), 'v');
        parent_flag_rules += " p[" + name + "] { top: 1px }";
        parent_flag_body += "<ul class=p><li>a</li></ul><p " + name + "=x>b</p>";
    }
    struct Case {
        char const* name;
        std::string const& rules;
        std::string const& body;
        // How many elements took an earlier one's offers, at least and at most.
        std::uint64_t fewest;
        std::uint64_t most;
        // The master sheet, when not the one below.
        std::string const* master { nullptr };
        // How many elements took the offers of the keyed part of their list from an
        // earlier one, at least and at most.
        std::uint64_t fewest_parts { 0 };
        std::uint64_t most_parts { UINT64_MAX };
    };
    std::vector<Case> cases = {
        // The first element of each made candidate list shares its offers with the next.
        { "alike elements but for a fact", alike_rules, alike_body, 215, UINT64_MAX },
        { "budget ends the pass inside alike elements", budget_rules, budget_body, 1000, UINT64_MAX },
        { "list full inside the offers", full_rules, full_body, 2, UINT64_MAX },
        // The elements of each name alike but for their parents' keys of the other name.
        { "parent keys of other names", other_names.first, other_names.second, 64, UINT64_MAX },
        { "alike items styled apart by the master sheet", apart_rules, apart_body, 20, UINT64_MAX, &apart_master },
        { "alike items styled apart by the master sheet with important declarations", important_apart_rules, apart_body,
            20, UINT64_MAX, &apart_master },
        { "alike items whose offers touch counters", counting_rules, apart_body, 20, UINT64_MAX, &apart_master },
        { "alike items under a master sheet of names with a universal rule", apart_rules, apart_body, 20, UINT64_MAX,
            &universal_master },
        { "links alike in their states under a master sheet of state rules", apart_rules, states_body, 93, 93,
            &states_master },
        { "more kinds of alike elements than slots for their offers", apart_rules, many_names_body, 20, UINT64_MAX,
            &many_names_master },
        { "alike items given more entries by the master sheet", near_full_rules, near_full_body, 14, UINT64_MAX,
            &near_full_master },
        { "a made list longer than a quarter block", long_rules, long_body, 38, UINT64_MAX },
        { "made lists and offers past a block", many_rules, many_body, 600, UINT64_MAX },
        { "alike items whose keys differ in one byte, in turn", turn_rules, turn_body, 58, UINT64_MAX },
        { "alike items whose keys outgrow the room of those before", growing_rules, growing_body, 29, UINT64_MAX },
        { "alike items under a parent key after longer keys", parent_flag_rules, parent_flag_body, 126, UINT64_MAX },
        { "alike elements of long keys of made lists", long_keys.first, long_keys.second, 200, UINT64_MAX },
    };
    for (std::size_t i = 0; i < far_rules.size(); ++i) {
        // The lists alone, whose candidates read no further: 38 of two kinds; the lists
        // and items of the master sheet's rules of names alone, which read nothing (136 of
        // two kinds); and the elements no rule is offered to. Where the rule reads
        // ancestors alone, the items too: 94 of four kinds (three classes under a list
        // with a language, one under a list without).
        std::string_view const selector = far_selectors[i];
        std::uint64_t const alike = selector == "ul li" || selector == "body > ul > li" ? 267 : 173;
        cases.push_back({ far_selectors[i], far_rules[i], far_body, alike, alike });
    }
    // A rule reading an ancestor in a made candidate list (one with a keyed rule): unkeyed
    // in the keyed list of the name, keyed by the attribute the items hold, or in the
    // unkeyed list of a class merged with it. Items alike up to their grandparents.
    char const* const made_far_rules[] = { "section li { order: 3 }", "section li[data-k=\"2\"] { order: 3 }",
        ".x1 { left: 2px } section .x1 { order: 3 }" };
    std::vector<std::string> made_far;
    for (char const* rule : made_far_rules) {
        made_far.push_back(unused + "li[data-k=\"1\"] { order: 1 } li { top: 1px } li:hover { right: 1px } " + rule);
    }
    std::string made_far_body;
    for (int i = 0; i < 6; ++i) {
        made_far_body += "<section><ul><li data-k=2 class=x1>a</li></ul></section>"
                         "<div><ul><li data-k=2 class=x1>b</li></ul></div>";
    }
    for (std::size_t i = 0; i < made_far.size(); ++i) {
        // The sections, lists and divs alike; besides, the divs, lists and items of the
        // master sheet's rules of names alone (30 of three kinds), and the elements no rule
        // is offered to. The items alike to those of their grandparent's name: 9 of two
        // kinds (the first item of the made list is not remembered).
        cases.push_back({ made_far_rules[i], made_far[i], made_far_body, 61, 61 });
    }
    // Rules that read ancestors alone, offered to items alike but for a fact of an
    // ancestor further up: a great-grandparent's class, attribute or state, or a parent's
    // place among many parents of ids apart (in the slots by parent id); and items deeper
    // than the chain of ancestors is walked, which are matched one by one.
    char const* const chain_rules[]
        = { ".k1 li { order: 3 }", "[data-x=\"2\"] ul > li { order: 3 }", "a:link li { order: 3 }",
              "div.k0 > section li { order: 3 }", "li[data-k=\"1\"] { order: 1 } div li { order: 3 }" };
    std::string chain_body;
    for (int i = 0; i < 12; ++i) {
        std::string const open = i % 4 == 3 ? "<a href=x>" : "<a>";
        chain_body += "<div class=k" + std::to_string(i % 2) + " data-x=" + std::to_string(i % 3) + ">" + open
            + "<section><ul><li class=x1>a</li><li class=x1>b</li></ul></section></a></div>";
    }
    for (int i = 0; i < 70; ++i) {
        chain_body += "<ul>" + std::string(i % 7 == 0 ? "<li class=x1>c</li>" : "") + "</ul>";
    }
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 40; ++i) {
            chain_body += "<div>";
        }
        chain_body += "<ul><li class=x1>d</li><li class=x1>e</li></ul>";
        for (int i = 0; i < 40; ++i) {
            chain_body += "</div>";
        }
    }
    std::vector<std::string> chains;
    for (char const* rule : chain_rules) {
        chains.push_back(unused + "li { top: 1px } li.x1 { left: 1px } li:hover { right: 1px } " + rule);
    }
    // The items alike in their ancestors: 15 of nine kinds in the divs, 9 under the
    // lists; none of the deepest. Past them, the elements of the master sheet's rules of
    // names alone, and those no rule is offered to (those 496 the same with a rule that
    // reads no ancestor). The first item of a made list (with the keyed rule) is not
    // remembered.
    std::uint64_t const chain_alike[] = { 520, 520, 520, 520, 519 };
    for (std::size_t i = 0; i < chains.size(); ++i) {
        cases.push_back({ chain_rules[i], chains[i], chain_body, chain_alike[i], chain_alike[i] });
    }
    // Rules keyed by a class, id or name of the parent, beside rules that read the item
    // alone, offered to items under parents that hold the key and differ in other facts:
    // where the key is the parent's compound whole, the items are alike whatever the rest.
    char const* const whole_rules[] = { ".p > li { order: 3 }", "ul.p > li { order: 3 }", "#i > li { order: 3 }",
        "ul > li { order: 3 }", ".p.q1 > li { order: 3 }", "ol#i > li { order: 3 }" };
    std::string whole_body;
    for (int i = 0; i < 24; ++i) {
        std::string const list = i % 2 == 0 ? "ul" : "ol";
        whole_body += "<" + list + " class='p q" + std::to_string(i % 5) + "'" + (i % 3 == 0 ? " id=i" : "")
            + "><li class=x1>a</li><li class=x1>b</li></" + list + ">";
    }
    std::vector<std::string> wholes;
    for (char const* rule : whole_rules) {
        wholes.push_back(unused + "li { top: 1px } li.x1 { left: 1px } li:hover { right: 1px } " + rule);
    }
    // The items alike: 47 under the one class held; 46 under an id or a name, held or
    // not; where the key is part of the parent's compound, those of parents alike in all
    // their facts (30), and those of parents without the id (39 with the other 8). Besides,
    // 83 lists and items of the master sheet's rules of names, and elements without rules.
    std::uint64_t const whole_alike[] = { 130, 113, 129, 129, 113, 122 };
    for (std::size_t i = 0; i < wholes.size(); ++i) {
        cases.push_back({ whole_rules[i], wholes[i], whole_body, whole_alike[i], whole_alike[i] });
    }
    // Rules that read attributes of the items and controls beside a rule keyed by one
    // (which reads it only where the element holds it), offered to elements alike but for
    // their attributes: where no rule reads them but through a key, alike whatever they are.
    char const* const attribute_rules[]
        = { "li { order: 3 }", "li[title^=a] { order: 3 }", "li[data-k=\"1\"][title] { order: 3 }",
              "li[title=\"a\" i] { order: 3 }", "input:checked { order: 3 }", "input:disabled { order: 3 }" };
    std::string attribute_body;
    for (int i = 0; i < 24; ++i) {
        std::string const n = std::to_string(i);
        attribute_body += "<ul><li data-k=1 title=a" + std::to_string(i % 3) + ">a</li><li title=" + (i % 2 ? "A" : "b")
            + " data-x=" + n + ">b</li><li data-k=" + std::to_string(i % 4) + ">c</li></ul><input"
            + (i % 2 ? " checked" : "") + (i % 3 == 0 ? " disabled" : "") + " data-x=" + n + ">";
    }
    std::vector<std::string> attribute_sheets;
    for (char const* rule : attribute_rules) {
        attribute_sheets.push_back(unused
            + "li { top: 1px } li:hover { right: 1px } li[data-k=\"1\"] { order: 1 } input"
            + " { top: 2px } input[data-k=\"1\"] { left: 1px } " + rule);
    }
    // The items of each made list alike where no rule reads their attributes (70, and 23
    // controls); where a rule of the name's list reads them, only those of the same
    // attributes (41); where the keyed rule reads another, the items holding the key apart
    // (67); where the controls' state reads them, none of the controls. Besides, 143 lists,
    // items of the master sheet's rules of names and elements without rules.
    std::uint64_t const attribute_alike[] = { 236, 207, 233, 207, 213, 213 };
    for (std::size_t i = 0; i < attribute_sheets.size(); ++i) {
        cases.push_back(
            { attribute_rules[i], attribute_sheets[i], attribute_body, attribute_alike[i], attribute_alike[i] });
    }
    // Elements of classes of their own (two of many) under a keyed list of their name, some
    // under a parent holding a key of it, some in a state the name's rules read, with rules
    // of their classes that read ancestors: the name's part of their list is alike for
    // many. Besides, rules of their classes or of their name that make a generated child or
    // touch counters, a list the master sheet nearly filled, and a budget that ends the pass
    // inside the elements.
    std::string part_rules = unused
        + "div[data-k=\"1\"] { order: 1 } .p > div { left: 1px } div { top: 1px } div:hover { right: 1px }"
          " a[data-k=\"1\"] { order: 1 } .p > a:link { color: red } a { top: 1px }";
    for (int i = 0; i < 40; ++i) {
        std::string const n = std::to_string(i);
        part_rules += " .x" + n + " { bottom: " + n + "px } section .x" + n
            + " { width: 1px } div { margin: " + std::to_string(i % 3) + "px }\n";
    }
    part_rules += ".x1:hover { height: 1px } .x2.x9 { z-index: 1 }";
    auto part_body = [](int count) {
        std::string body;
        for (int i = 0; i < count; ++i) {
            std::string const classes = "x" + std::to_string(i % 40) + " x" + std::to_string((i / 40 * 7 + i + 3) % 40);
            body += "<section" + std::string(i % 3 == 0 ? " class=p" : "") + "><div class='" + classes + "'"
                + (i % 4 == 0 ? " data-k=1" : "") + ">a</div><a class='" + classes + "'" + (i % 2 ? " href=x" : "")
                + ">b</a></section>";
        }
        return body;
    };
    std::string const parts_body = part_body(120);
    std::string const class_before_rules = part_rules + " .x5::before { content: 'x' }";
    std::string const class_counter_rules = part_rules + " .x6 { counter-increment: n }";
    std::string const name_before_rules = part_rules + " div::before { content: 'y' } a { counter-increment: m }";
    // Important declarations in the part, in the rules put into it and in the offers of
    // elements alike, each under a later rule that would override it were it not important.
    std::string const important_parts_rules = part_rules
        + " div { color: red !important } a { color: red } .x7 { color: blue; left: 2px !important }"
          " .x8 { left: 3px } div { color: green } a:link { color: blue !important }";
    std::string near_full_parts_master = "div, p, li, ul, section { display: block }";
    for (int i = 0; i < 240; ++i) {
        near_full_parts_master += " .p div { order: " + std::to_string(i) + " }";
    }
    std::string budget_parts_rules = part_rules;
    for (int i = 0; i < 2000; ++i) {
        budget_parts_rules += " div[data-k=\"" + std::to_string(i + 2) + "\"] { order: 2 }";
    }
    std::string const budget_parts_body = part_body(2100);
    // The divs and links after the first of each kind of part (two of divs by the parent
    // key, three of links by the parent key and the link's state), but those that take an
    // earlier element's offers whole: 205 of 240 (204 with the important declarations);
    // fewer where a rule of their classes ends the run, and none where one of their name
    // does; in the nearly full lists, none.
    cases.push_back({ "elements of classes of their own", part_rules, parts_body, 0, UINT64_MAX, nullptr, 205, 205 });
    cases.push_back({ "elements of classes of their own whose classes make a generated child", class_before_rules,
        parts_body, 0, UINT64_MAX, nullptr, 194, 194 });
    cases.push_back({ "elements of classes of their own whose classes touch counters", class_counter_rules, parts_body,
        0, UINT64_MAX, nullptr, 196, 196 });
    cases.push_back({ "elements of classes of their own whose name makes a generated child", name_before_rules,
        parts_body, 0, UINT64_MAX, nullptr, 0, 0 });
    cases.push_back({ "elements of classes of their own with important declarations", important_parts_rules, parts_body,
        0, UINT64_MAX, nullptr, 204, 204 });
    cases.push_back({ "elements of classes of their own in a nearly full list", part_rules, parts_body, 0, UINT64_MAX,
        &near_full_parts_master, 176, 176 });
    cases.push_back({ "budget ends the pass inside elements of classes of their own", budget_parts_rules,
        budget_parts_body, 0, UINT64_MAX, nullptr, 3388, 3388 });
    std::string const master = "div, p, li, ul { display: block } li { display: list-item }";
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        std::string html = page(test.rules, test.body);
        std::string dumps[2];
        std::string lists[2];
        std::uint64_t remembered[2];
        std::uint64_t parts[2];
        for (int on = 0; on < 2; ++on) {
            Engine engine;
            engine.context.remember_element_offers = static_cast<std::uint8_t>(on);
            auto document = engine.build(html, test.master ? *test.master : master);
            dumps[on] = engine.dump(*document);
            lists[on] = matched(*document);
            remembered[on] = document->element_offers_remembered;
            parts[on] = document->part_offers_remembered;
        }
        // Compared whole: a failing diff of two large dumps is too long to print.
        EXPECT_TRUE(dumps[0] == dumps[1]);
        EXPECT_TRUE(lists[0] == lists[1]);
        EXPECT_EQ(remembered[0], 0u);
        EXPECT_GE(remembered[1], test.fewest);
        EXPECT_LE(remembered[1], test.most);
        EXPECT_EQ(parts[0], 0u);
        EXPECT_GE(parts[1], test.fewest_parts);
        EXPECT_LE(parts[1], test.most_parts);
    }
    // The fixtures, each with and without.
    for (std::string const& html : fixtures()) {
        std::string lists[2];
        for (int on = 0; on < 2; ++on) {
            Engine engine;
            engine.context.remember_element_offers = static_cast<std::uint8_t>(on);
            auto document = engine.build(html);
            lists[on] = matched(*document) + engine.dump(*document);
        }
        EXPECT_TRUE(lists[0] == lists[1]) << html;
    }
}

TEST(StyleApplication, an_empty_sheet_leaves_what_a_sheet_matching_nothing_leaves)
{
    // The state a pass meets: links without their state, elements (generated children
    // among them) without fields, a memo of declared styles or none, a count of steps, and
    // a first element the pass skips. An empty sheet must leave all of it as a sheet whose
    // one rule no element matches does.
    std::string const html = page("p::before { content: 'x' } a { color: red }",
        "<p>a <a href=x>b</a> <a>c</a></p><div><p><a href=y>d</a> <em>e</em></p><script>s</script></div>"
        "<ul><li><a href=z>f</a></li></ul>");
    auto state = [](Document const& document) {
        std::string text = "steps " + std::to_string(document.match_steps) + "\n";
        for (ElementId id = 0; id < document.elements.size(); ++id) {
            auto const& record = document.elements[id];
            text += std::to_string(id) + (record.fields ? " fields" : " none");
            for (std::uint32_t state : record.element_fields().pseudo_classes) {
                text += " " + std::to_string(state);
            }
            text += " rules " + std::to_string(record.element_fields().matched_rules.size()) + "\n";
        }
        return text;
    };
    struct Case {
        char const* name;
        bool memo;
        bool strip_links;
        bool drop_fields;
        bool from_script;
    };
    Case const cases[] = {
        { "as built", false, false, false, false },
        { "links without their state", false, true, false, false },
        { "fields dropped, no memo", false, true, true, false },
        { "fields dropped, with a memo", true, true, true, false },
        { "with a memo", true, false, false, false },
        { "from a script", true, true, true, true },
    };
    for (Case const& test : cases) {
        std::string results[2];
        for (int empty = 0; empty < 2; ++empty) {
            Engine engine;
            auto document = engine.build(html);
            document->parse_sheet_into(engine.context, extra_sheet_number, "zz-none { color: red }", "", nullptr);
            document->sort_sheet(extra_sheet_number);
            ElementId top = *document->root;
            for (ElementId id = 0; id < document->elements.size(); ++id) {
                auto& record = document->elements[id];
                if (test.strip_links && record.fields) {
                    element::erase_pseudo_class(record.fields->pseudo_classes, builtin_id("link"));
                }
                if (test.drop_fields && id != *document->root && id % 2 == 0 && record.kind < kind_script) {
                    record.fields.reset();
                }
                if (record.kind == kind_script) {
                    top = test.from_script ? id : top;
                }
            }
            if (test.memo) {
                auto& memo = document->declared_style_memo;
                memo = std::make_unique<DeclaredStyleMemo>(document->elements, document->declared_style_states_given);
                for (ElementId id = 0; id < document->elements.size() / 2; id += 3) {
                    if (auto& fields = document->elements[id].fields) {
                        fields->declared_style_state = memo->next_state;
                    }
                }
            }
            document->match_steps = 77;
            std::vector<css::Selector*> rules;
            if (empty == 0) {
                rules = document->extra_sheet.selectors;
            }
            document->apply_stylesheet(engine.context, top, rules);
            results[empty] = state(*document) + engine.dump(*document);
        }
        EXPECT_EQ(results[0], results[1]) << test.name;
    }
}

TEST(StyleApplication, the_batch_figure_a_rule_keeps_from_its_parse_is_the_one_its_declarations_give)
{
    // `apply_rules` decides from figures each rule's parse made; they must be what reading
    // the declarations gives, alone and summed, on the rules that keep a batch from them
    // (counter properties, ids past the table) and on those that take it (empty, shorthands,
    // important over plain, var()).
    std::string many_names = "i {";
    for (int n = 0; n < 4200; ++n) {
        many_names += " --p" + std::to_string(n) + ": 1;";
    }
    many_names += " }";
    std::string const sheet = "a { color: red } b { } c { counter-reset: x } d { color: red; counter-increment: y }"
                              " e { margin: 1px; padding: 2px 3px } f { color: red !important; color: blue }"
                              " g { --x: 1; color: var(--x) } h { counter-set: z; display: block } "
        + many_names + " j { --p4199: 2 } k { --p1: 2; color: red } l { margin: 0; margin-left: 3px !important }";
    Engine engine;
    auto document = engine.build("<!doctype html><style>" + sheet + "</style><div></div>");
    auto const& selectors = document->document_sheet.selectors;
    ASSERT_EQ(selectors.size(), 12u);
    std::int64_t summed = 0;
    std::vector<style::Style const*> all;
    std::size_t refused = 0;
    for (css::Selector const* selector : selectors) {
        SCOPED_TRACE(selector->style->style.properties.size());
        style::Style const* declarations = &selector->style->style;
        std::int64_t const read = Document::batch_reach(std::span { &declarations, 1 });
        EXPECT_EQ(Document::batch_reach(*selector->style), read);
        auto const& properties = declarations->properties;
        EXPECT_EQ(selector->style->holds_important(),
            std::any_of(
                properties.begin(), properties.end(), [](auto const& entry) { return entry.second.important != 0; }));
        refused += read >= Document::batch_refused ? 1 : 0;
        summed = std::min(summed + Document::batch_reach(*selector->style), Document::batch_refused);
        all.push_back(declarations);
        EXPECT_EQ(summed, Document::batch_reach(all));
    }
    // c, d, i and j keep a batch from them; the others take it.
    EXPECT_EQ(refused, 4u);
}

// A sheet's rules that hold are merged in one batch; one holding an important declaration
// keeps it over the plain ones of the same property before and after it.
TEST(StyleApplication, a_batch_of_sheet_rules_keeps_an_important_declaration)
{
    struct Case {
        std::string_view sheet;
        std::string_view property;
        std::string expected;
    };
    Case const cases[] = {
        { "p { color: red !important } p { color: blue }", "color", "color(0 255 0 0 255)!" },
        { "p { color: blue } .x { color: red !important } p { color: lime }", "color", "color(0 255 0 0 255)!" },
        { "p { color: red } p { color: blue }", "color", "color(0 0 0 255 255)" },
        { "p { margin-left: 1px !important } .x { color: blue } p { margin: 0; color: red }", "margin-left",
            "length(1u9)!" },
        { "p { margin-left: 1px !important } p { color: blue } p { margin: 0; color: red }", "color",
            "color(0 255 0 0 255)" },
        { "p { margin: 2px } .x { margin-left: 1px !important; margin-left: 3px }", "margin-left", "length(1u9)!" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.sheet) + " " + std::string(c.property));
        Engine engine;
        auto document = engine.build(page(c.sheet, "<p id=t class=x>a</p>"));
        ElementId const t = engine.by_id(*document, "t");
        auto const* declaration
            = document->elements[t].element_fields().style->find_property(engine.context.names->intern(c.property));
        ASSERT_NE(declaration, nullptr);
        EXPECT_EQ(property_value_text(declaration->value) + (declaration->important ? "!" : ""), c.expected);
    }
}

TEST(StyleApplication, rules_applied_together_store_what_they_store_one_by_one)
{
    // The first element takes each batch of rules in one `apply_rules`, the second rule by
    // rule; both start from the same style and must end with the same declarations,
    // orders, flags and counter. Batches mix important declarations over stored ones and
    // the other way round, empty rules, rules whose counter runs ahead of their count, and
    // ids on both sides of the table's end and of counter properties (both taken rule by
    // rule). A quarter of the trials have no important declaration, which the merge from the
    // last rule back takes; others have one only in the stored style, or only in the first
    // rule, which that merge meets last and must undo. In every other trial the first
    // element's style is shared, as the declared-style memo shares it: the batch then writes
    // a record of its own from the shared one's declarations, which counts the values its end
    // must end (lists among them, at any place; the memory checks see a value left or ended
    // twice).
    Engine engine;
    auto document = engine.build("<!doctype html><div id=a></div><div id=b></div>");
    ElementId const a = engine.by_id(*document, "a");
    ElementId const b = engine.by_id(*document, "b");
    std::uint32_t seed = 11;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    std::uint32_t const ids[] = { builtin_id("color"), builtin_id("margin-top"), builtin_id("margin-left"),
        builtin_id("padding-top"), builtin_id("display"), builtin_id("order"), builtin_id("top"), builtin_id("left"),
        400, 1000, 4095, 4096, 70000, builtin_id("counter-reset") };
    std::size_t const common_ids = std::size(ids) - 3;
    // One declaration in `important_odds` is important; none for 0.
    auto random_style = [&](std::size_t most, bool rare_ids, std::uint32_t important_odds) {
        style::Style style;
        std::size_t const count = next() % (most + 1);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t const property = ids[next() % (rare_ids && next() % 8 == 0 ? std::size(ids) : common_ids)];
            style::PropertyValue value = next() % 2 == 0
                ? style::PropertyValue(style::PropertyValue::Enum { next() % 100 })
                : style::PropertyValue(std::vector<std::uint32_t> { next() % 100, 7 });
            style.add_property(property,
                style::PropertyDeclaration { std::move(value), 0,
                    static_cast<std::uint8_t>(important_odds != 0 && next() % important_odds == 0),
                    static_cast<std::uint8_t>(next() % 5 == 0) });
        }
        if (next() % 4 == 0) {
            style.order_counter += static_cast<std::int32_t>(next() % 5);
        }
        return style;
    };
    enum class Important { none, stored_only, first_rule_only, anywhere };
    for (int trial = 0; trial < 800; ++trial) {
        bool const rare_ids = trial % 3 == 0;
        auto const important = static_cast<Important>(trial % 4);
        style::Style const start = random_style(trial % 8 < 4 ? 0 : 6, rare_ids,
            important == Important::stored_only    ? 2
                : important == Important::anywhere ? 4
                                                   : 0);
        std::vector<style::Style> rules;
        std::size_t const count = 1 + next() % 8;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t const odds = important == Important::anywhere ? 4
                : important == Important::first_rule_only && i == 0     ? 2
                                                                        : 0;
            rules.push_back(random_style(5, rare_ids, odds));
        }
        std::vector<style::Style const*> batch;
        for (auto const& rule : rules) {
            batch.push_back(&rule);
        }
        for (ElementId id : { a, b }) {
            auto& style = document->elements[id].edit_element_fields().style.edit();
            style.properties.assign(start.properties.begin(), start.properties.end());
            style.order_counter = start.order_counter;
            style.ancestor_values = start.ancestor_values;
        }
        element::DeclaredStyle holder;
        if (trial % 2 == 1) {
            holder = document->elements[a].edit_element_fields().style.share();
        }
        document->apply_rules(*engine.context.names, a, batch);
        for (auto const* rule : batch) {
            document->apply_rule(*engine.context.names, b, *rule);
        }
        auto const& together = *document->elements[a].element_fields().style;
        auto const& one_by_one = *document->elements[b].element_fields().style;
        ASSERT_EQ(together.order_counter, one_by_one.order_counter) << "trial " << trial;
        ASSERT_EQ(together.ancestor_values, one_by_one.ancestor_values) << "trial " << trial;
        ASSERT_EQ(together.properties.size(), one_by_one.properties.size()) << "trial " << trial;
        for (std::size_t i = 0; i < together.properties.size(); ++i) {
            auto const& [x_id, x] = together.properties[i];
            auto const& [y_id, y] = one_by_one.properties[i];
            ASSERT_EQ(x_id, y_id) << "trial " << trial;
            ASSERT_EQ(property_value_text(x.value), property_value_text(y.value))
                << "trial " << trial << " property " << x_id;
            ASSERT_EQ(x.order, y.order) << "trial " << trial << " property " << x_id;
            ASSERT_EQ(x.important, y.important) << "trial " << trial << " property " << x_id;
            ASSERT_EQ(x.has_var, y.has_var) << "trial " << trial << " property " << x_id;
        }
    }
}

TEST(StyleApplication, rules_applied_together_copy_every_kind_of_value_as_one_by_one)
{
    // Values of every kind go through the batch's writer (keywords, colours and lengths copied
    // as their own alternative, the rest as the variant copies itself) and rule by rule; both
    // must store equal values, a calc() tree shared with the rule as a copy shares it, and
    // leave the rule's value as it was. Each value is batched with the next one's rule, which
    // declares another property or the same one again. The first element's style is its own,
    // then shared (as the declared-style memo shares it), so that the batch writes a record of
    // its own whose end ends the calc() trees, texts and lists it holds.
    Engine engine;
    auto document = engine.build("<!doctype html><div id=a></div><div id=b></div>");
    ElementId const a = engine.by_id(*document, "a");
    ElementId const b = engine.by_id(*document, "b");
    PropertyText const cases[] = {
        { "display", "block" },
        { "color", "#336" },
        { "color", "rgba(1, 2, 3, 0.5)" },
        { "color", "currentcolor" },
        { "margin-left", "4px" },
        { "margin-left", "-2.5em" },
        { "width", "auto" },
        { "width", "calc(50% - 2px)" },
        { "margin-left", "calc(1em + 3px)" },
        { "opacity", "0.5" },
        { "font-family", "a, \"b c\"" },
        { "content", "'x' counter(n)" },
        { "background-image", "linear-gradient(red, blue)" },
        { "transition-property", "opacity, color" },
        { "color", "inherit" },
        { "margin-left", "initial" },
        { "width", "unset" },
        { "margin", "1px 2px 3px 4px" },
        { "border", "1px solid #ccc" },
        { "font-weight", "bold" },
    };
    std::vector<style::Style> rules;
    for (PropertyText const& c : cases) {
        style::Style& rule = rules.emplace_back(declarations_of(engine, c));
        ASSERT_FALSE(rule.properties.empty()) << c.property << ": " << c.text;
    }
    // The writer's own roads are taken.
    std::set<style::PropertyValue::Tag> tags;
    for (auto const& rule : rules) {
        for (auto const& entry : rule.properties) {
            tags.insert(entry.second.value.tag());
        }
    }
    for (auto const tag : { style::PropertyValue::Tag::Enum, style::PropertyValue::Tag::Length,
             style::PropertyValue::Tag::Color, style::PropertyValue::Tag::Number, style::PropertyValue::Tag::Inherit,
             style::PropertyValue::Tag::CssWide }) {
        EXPECT_TRUE(tags.contains(tag)) << static_cast<int>(tag);
    }
    EXPECT_GE(tags.size(), 9u);
    auto texts = [](style::Style const& style) {
        std::string text;
        for (auto const& [property, declaration] : style.properties) {
            text += std::to_string(property) + "=" + property_value_text(declaration.value) + "/"
                + std::to_string(declaration.order) + (declaration.important ? "!" : "")
                + (declaration.has_var ? "v" : "") + " ";
        }
        return text + std::to_string(style.order_counter);
    };
    std::vector<std::string> before;
    for (auto const& rule : rules) {
        before.push_back(texts(rule));
    }
    for (std::size_t i = 0; i < 2 * std::size(cases); ++i) {
        std::size_t const at_case = i % std::size(cases);
        SCOPED_TRACE(std::string(cases[at_case].property) + ": " + std::string(cases[at_case].text));
        std::vector<style::Style const*> const batch { &rules[at_case], &rules[(at_case + 1) % rules.size()] };
        ASSERT_LT(Document::batch_reach(batch), Document::batch_refused);
        for (ElementId id : { a, b }) {
            auto& style = document->elements[id].edit_element_fields().style.edit();
            style.properties.clear();
            style.order_counter = 0;
        }
        element::DeclaredStyle holder;
        if (i >= std::size(cases)) {
            holder = document->elements[a].edit_element_fields().style.share();
        }
        document->apply_rules(*engine.context.names, a, batch);
        for (auto const* rule : batch) {
            document->apply_rule(*engine.context.names, b, *rule);
        }
        auto const& together = *document->elements[a].element_fields().style;
        auto const& one_by_one = *document->elements[b].element_fields().style;
        EXPECT_EQ(texts(together), texts(one_by_one));
        ASSERT_EQ(together.properties.size(), one_by_one.properties.size());
        for (std::size_t at = 0; at < together.properties.size(); ++at) {
            auto const* x = together.properties[at].second.value.get_if<css_length::CssLength>();
            auto const* y = one_by_one.properties[at].second.value.get_if<css_length::CssLength>();
            ASSERT_EQ(x == nullptr, y == nullptr);
            if (x) {
                EXPECT_EQ(x->calc.get(), y->calc.get());
            }
        }
    }
    for (std::size_t i = 0; i < rules.size(); ++i) {
        EXPECT_EQ(texts(rules[i]), before[i]) << i;
    }
}

TEST(StyleApplication, merged_rules_store_what_one_declaration_at_a_time_stores)
{
    // The second element's style logs, which makes every rule go in one `add_property` at
    // a time; both must end with the same declarations, orders and counter.
    Engine engine;
    auto document = engine.build("<!doctype html><div id=a></div><div id=b></div>");
    ElementId a = engine.by_id(*document, "a");
    ElementId b = engine.by_id(*document, "b");
    document->elements[b].edit_element_fields().style.edit().declaration_log.emplace();
    std::uint32_t seed = 3;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int rule = 0; rule < 300; ++rule) {
        style::Style declarations;
        std::size_t count = next() % 6;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t property = 1 + next() % 24;
            std::uint8_t important = next() % 4 == 0 ? 1 : 0;
            // Lists too, which a move onto itself would empty.
            style::PropertyValue value = next() % 2 == 0
                ? style::PropertyValue(style::PropertyValue::Enum { next() % 100 })
                : style::PropertyValue(std::vector<std::uint32_t> { next() % 100, 7 });
            declarations.add_property(property, style::PropertyDeclaration { std::move(value), 0, important, 0 });
        }
        document->apply_rule(*engine.context.names, a, declarations);
        document->apply_rule(*engine.context.names, b, declarations);
        auto const& merged = *document->elements[a].element_fields().style;
        auto const& one_by_one = *document->elements[b].element_fields().style;
        ASSERT_EQ(merged.order_counter, one_by_one.order_counter) << "rule " << rule;
        ASSERT_EQ(merged.properties.size(), one_by_one.properties.size()) << "rule " << rule;
        for (std::size_t i = 0; i < merged.properties.size(); ++i) {
            auto const& [x_id, x] = merged.properties[i];
            auto const& [y_id, y] = one_by_one.properties[i];
            ASSERT_EQ(x_id, y_id) << "rule " << rule;
            ASSERT_EQ(property_value_text(x.value), property_value_text(y.value))
                << "rule " << rule << " property " << x_id;
            ASSERT_EQ(x.order, y.order) << "rule " << rule << " property " << x_id;
            ASSERT_EQ(x.important, y.important) << "rule " << rule << " property " << x_id;
        }
    }
}

TEST(StyleApplication, a_merged_value_over_each_kind_stores_what_one_declaration_at_a_time_stores)
{
    // A rule's value over the one the element holds for its property, for every pair of
    // kinds: keywords, colours and lengths are assigned as their own alternative over the
    // same kind or a new entry, and as the variant otherwise; a calc() tree stays shared
    // with the rule, as a copy shares it. The second element's style logs, which makes
    // every rule go in one `add_property` at a time; an important held value refuses the
    // rule's on both roads.
    Engine engine;
    auto document = engine.build("<!doctype html><div id=a></div><div id=b></div>");
    ElementId const a = engine.by_id(*document, "a");
    ElementId const b = engine.by_id(*document, "b");
    PropertyText const cases[] = {
        { "display", "block" },
        { "display", "none" },
        { "color", "#336" },
        { "color", "rgba(1, 2, 3, 0.5)" },
        { "margin-left", "4px" },
        { "margin-left", "-2.5em" },
        { "width", "calc(50% - 2px)" },
        { "width", "calc(1em + 3px)" },
        { "opacity", "0.5" },
        { "font-family", "a, \"b c\"" },
        { "content", "'x' counter(n)" },
    };
    // Each value under one property, so that every one goes over every other.
    std::uint32_t const property = engine.context.names->intern("margin-left");
    std::vector<style::PropertyValue> values;
    for (PropertyText const& c : cases) {
        style::Style const parsed = declarations_of(engine, c);
        auto const* declaration = parsed.find_property(engine.context.names->intern(c.property));
        ASSERT_NE(declaration, nullptr) << c.property << ": " << c.text;
        values.push_back(declaration->value);
    }
    auto rule_of = [&](style::PropertyValue const& value, std::uint8_t important) {
        style::Style rule;
        rule.add_property(property, style::PropertyDeclaration { value, 0, important, 0 });
        return rule;
    };
    document->elements[b].edit_element_fields().style.edit().declaration_log.emplace();
    for (std::size_t held = 0; held < values.size(); ++held) {
        for (std::size_t given = 0; given < values.size(); ++given) {
            for (std::uint8_t const held_important : { 0, 1 }) {
                SCOPED_TRACE(std::string(cases[held].text) + " then " + std::string(cases[given].text)
                    + (held_important ? " over an important one" : ""));
                style::Style const first = rule_of(values[held], held_important);
                style::Style const second = rule_of(values[given], 0);
                for (ElementId id : { a, b }) {
                    auto& style = document->elements[id].edit_element_fields().style.edit();
                    style.properties.clear();
                    style.order_counter = 0;
                    document->apply_rule(*engine.context.names, id, first);
                    document->apply_rule(*engine.context.names, id, second);
                }
                auto const& merged = *document->elements[a].element_fields().style;
                auto const& one_by_one = *document->elements[b].element_fields().style;
                ASSERT_EQ(merged.properties.size(), 1u);
                ASSERT_EQ(one_by_one.properties.size(), 1u);
                auto const& x = merged.properties[0].second;
                auto const& y = one_by_one.properties[0].second;
                EXPECT_EQ(merged.order_counter, one_by_one.order_counter);
                EXPECT_EQ(x.order, y.order);
                EXPECT_EQ(x.important, y.important);
                EXPECT_EQ(x.value.tag(), y.value.tag());
                EXPECT_EQ(property_value_text(x.value), property_value_text(y.value));
                std::size_t const standing = held_important ? held : given;
                EXPECT_EQ(property_value_text(x.value), property_value_text(values[standing]));
                if (auto const* length = x.value.get_if<css_length::CssLength>()) {
                    auto const* kept = values[standing].get_if<css_length::CssLength>();
                    ASSERT_NE(kept, nullptr);
                    EXPECT_EQ(length->calc.get(), kept->calc.get());
                    EXPECT_EQ(length->calc.get(), y.value.get_if<css_length::CssLength>()->calc.get());
                }
            }
        }
    }
}

TEST(StyleApplication, merges_from_kept_beginnings_store_what_whole_merges_store)
{
    // Classes whose rules declare properties that later rules declare again (longhands of
    // shorthands, a property twice in a rule, so that its counter passes its count), with
    // values that read var() or the ancestors, and elements whose lists of applied rules
    // begin alike and part at every depth; each as every rule applied alone stores it.
    // `bits` picks the classes past the first `shared` ones from the number of the element.
    auto classes = [](int count, std::string_view extra) {
        std::string rules = "p { color: red; margin: 1px } div p { order: 1 }";
        for (int i = 0; i < count; ++i) {
            std::string const n = std::to_string(i);
            rules += " .k" + n + " { margin-left: " + n + "px; color: blue; color: rgb(" + n + ", 0, 0) }";
            rules += i % 3 == 0 ? " .k" + n + " { padding: " + n + "px " + n + "px }"
                : i % 3 == 1    ? " .k" + n + " { --v" + n + ": " + n + "px; padding-top: var(--v" + n + ") }"
                                : " .k" + n + " { font-size: 1.5em; line-height: inherit; z-index: " + n + " }";
        }
        return rules + " " + std::string(extra);
    };
    auto body = [](int elements, int shared, int bits, std::string_view attributes) {
        std::string text = "<div>";
        for (int e = 0; e < elements; ++e) {
            std::string names;
            for (int i = 0; i < shared + bits; ++i) {
                if (i < shared || ((e >> (i - shared)) & 1) != 0) {
                    names += " k" + std::to_string(i);
                }
            }
            text += "<p class='" + names + "'" + (e % 5 == 4 ? std::string(attributes) : "") + ">w</p>";
        }
        return text + "</div>";
    };
    // Past the tree's limit of nodes: each element's list parts from every list before at
    // its first rules, and is a few hundred rules long.
    std::string far_rules;
    for (int i = 0; i < 240; ++i) {
        far_rules += " .f" + std::to_string(i) + " { order: " + std::to_string(i) + "; margin-top: 1px }";
    }
    std::string far_body = "<div>";
    for (int e = 0; e < 400; ++e) {
        std::string names;
        for (int i = 0; i < 240; ++i) {
            if ((i * 7 + e) % 11 != 0 || i < 2) {
                names += " f" + std::to_string((i + e) % 240);
            }
        }
        far_body += "<p class='" + names + "'>w</p>";
    }
    far_body += "</div>";
    // Declarations the elements hold before the document's rules, below, among and past the
    // properties of the kept beginnings and of the rules after them, some declared again by
    // those, some by neither.
    std::string const holding_master = "div, p { display: block } p { color: gray; margin-left: 9px; order: 3;"
                                       " padding-top: 4px; z-index: 1; line-height: 2; word-spacing: 1px }";
    // Lists that begin with rules that declare nothing, so that a kept beginning holds no
    // slot, and one is kept over it; after beginnings kept with slots.
    std::string const empty_rules = ".e0 {} .e1 { colr: red } .e2 {} " + classes(8, "");
    std::string const empty_body
        = "<div><p class='k0 k1'>w</p><p class='k0 k2'>w</p>"
          "<span class='e0 e1 e2 k1'>w</span><span class='e0 e1 e2 k2'>w</span>"
          "<span class='e0 e1 e2 k1 k3'>w</span><span class='e0 e1 e2 k1 k4'>w</span>"
          "<span class='e0 e1 e2 k1 k3 k5'>w</span><span class='e0 e1 e2 k1 k3 k6'>w</span></div>";
    struct Case {
        char const* name;
        std::string rules;
        std::string body;
        // Whether some merge takes a kept one.
        bool takes_kept;
        std::string master = {};
    };
    Case const cases[] = {
        { "alike up to the last rules", classes(24, ""), body(64, 18, 6, ""), true },
        { "parting at every depth", classes(12, ""), body(128, 2, 10, ""), true },
        { "with declarations before (style attributes)", classes(16, ""),
            body(48, 10, 6, " style='color: green; margin: 3px'"), true },
        { "with important declarations for some", classes(16, ".k12 { color: lime !important } .k9 { order: 2 }"),
            body(48, 8, 8, ""), true },
        { "with rules for some that touch counters or make children",
            classes(16, ".k10 { counter-increment: n } .k13::after { content: 'x' }"), body(48, 8, 8, ""), true },
        { "past the limit of the tree", far_rules, far_body, true },
        { "with declarations held from the master sheet", classes(16, ""), body(64, 10, 6, ""), true, holding_master },
        { "with declarations held past the tree's limit", far_rules, far_body, true, holding_master },
        // Held values of the kinds the writer moves whole (texts, lists, images, tokens),
        // beside and past every declared property.
        { "with declarations of every kind held", classes(16, ""), body(64, 10, 6, ""), true,
            "p { font-family: a, \"b c\"; color: inherit; content: 'x' counter(n); margin-left: calc(1em + 3px);"
            " transition-property: opacity, color; background-image: linear-gradient(red, blue); opacity: 0.5;"
            " word-spacing: 1px; z-index: 1; --w: 2px }" },
        { "with kept beginnings that declare nothing", empty_rules, empty_body, true },
        { "with kept beginnings that declare nothing, and held declarations", empty_rules, empty_body, true,
            "span { color: gray; margin-left: 9px; order: 3; padding-top: 4px; z-index: 1; word-spacing: 1px }" },
        { "no lists alike", classes(4, ""), "<em class=k0>a</em><b class=k1>b</b>", false },
    };
    // Every declaration with its order, weight and var() mark, every counter and every list
    // of matched rules.
    auto state = [](Document const& document) {
        std::string text = stored_declarations(document);
        for (ElementId id = 0; id < document.elements.size(); ++id) {
            auto const& fields = document.elements[id].element_fields();
            text += std::to_string(id) + " " + std::to_string(fields.style->ancestor_values) + ":";
            for (auto const& [property, declaration] : fields.style->properties) {
                text += declaration.has_var ? " v" + std::to_string(property) : "";
            }
            for (MatchedRule const& rule : fields.matched_rules) {
                text += " " + std::to_string(rule.rule->order) + (rule.applied ? "+" : "-");
            }
            text += "\n";
        }
        return text;
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        std::string const html = page(test.rules, test.body);
        // Kept beginnings off, on, and no merge at all (no shared declared styles: every
        // rule applied alone).
        std::string results[3];
        std::uint64_t taken[3];
        for (int road = 0; road < 3; ++road) {
            Engine engine;
            engine.context.keep_merged_prefixes = static_cast<std::uint8_t>(road == 1);
            engine.context.share_declared_styles = static_cast<std::uint8_t>(road != 2);
            auto document = engine.build(html, test.master);
            results[road] = state(*document) + engine.dump(*document);
            taken[road] = document->merges_from_kept_prefixes;
        }
        // Compared whole: a failing diff of two large dumps is too long to print.
        EXPECT_TRUE(results[0] == results[1]);
        EXPECT_TRUE(results[0] == results[2]);
        EXPECT_EQ(taken[0], 0u);
        EXPECT_EQ(taken[2], 0u);
        EXPECT_EQ(taken[1] != 0, test.takes_kept) << taken[1];
    }
}

}
}

namespace brindle::document {
namespace {

TEST(StyleApplication, an_empty_extra_sheet_left_unwalked_leaves_what_its_walk_leaves)
{
    // Links (with and without href, nested, made by the parser out of misnested tags, inside
    // generated content's owners and past words), generated children, style attributes and
    // elements no rule matches; with a document sheet, without one (the master sheet alone),
    // and with the memo of declared styles on and off.
    std::string words;
    for (int i = 0; i < 40; ++i) {
        words += "<p>one two <a href=#" + std::to_string(i) + ">three</a> four<a>five</a></p>";
    }
    // A master sheet whose walk offers rules to every element.
    std::string_view const master = "* { unicode-bidi: normal } a:link { color: blue }";
    struct Case {
        char const* name;
        std::string html;
        std::string_view master;
    };
    Case const cases[] = {
        { "links and anchors", page("a { color: red } p a[href] { order: 1 }", words), master },
        { "elements offered no rule", page("a { color: red }", words), "a:link { color: blue }" },
        { "nested links",
            page("a:link { color: blue } span { order: 2 }",
                "<a href=x><span><a href=y>in</a></span></a><a href=z><b><i>a<a href=w>b</a></i></b>"),
            master },
        { "generated content",
            page("a::before { content: 'x' } a[href]::after { content: 'y' } div::after { content: 'z' }",
                "<div><a href=q>w</a> <a>v</a></div><div><p><a href=r></a></p></div>"),
            master },
        { "style attributes and no rule",
            page("", "<div style='color: red'><a href=s style='order: 3'>t</a></div><em>u</em>"), master },
        { "no master sheet", page("a { color: red }", words), "" },
        { "the master sheet alone", "<!doctype html><div><a href=m>n</a><a>o</a></div>" + words,
            "a:link { color: blue } a { order: 4 } div::before { content: 'g' }" },
        { "no sheet at all", "<!doctype html><p><a href=e>f</a></p>", "" },
    };
    // Every record's fields (made or not), pseudo-classes and matched rules, the step count,
    // and the dump.
    auto state = [](Engine& engine, Document const& document) {
        std::string text = "steps " + std::to_string(document.match_steps) + "\n";
        for (ElementId id = 0; id < document.elements.size(); ++id) {
            auto const& record = document.elements[id];
            text += std::to_string(id) + (record.fields ? " fields" : " none");
            for (auto pseudo_class : record.element_fields().pseudo_classes) {
                text += " :" + std::to_string(pseudo_class);
            }
            text += " rules " + std::to_string(record.element_fields().matched_rules.size()) + "\n";
        }
        return text + engine.dump(document);
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        for (int memo = 0; memo < 2; ++memo) {
            SCOPED_TRACE(memo);
            std::string results[2];
            for (int skip = 0; skip < 2; ++skip) {
                Engine engine;
                engine.context.share_declared_styles = static_cast<std::uint8_t>(memo);
                engine.context.skip_empty_extra_sheet = static_cast<std::uint8_t>(skip);
                auto document = engine.build(test.html, test.master);
                EXPECT_TRUE(document->extra_sheet.selectors.empty());
                results[skip] = state(engine, *document);
            }
            EXPECT_EQ(results[0], results[1]);
        }
    }
}

// The walks of a new document's sheets after the first follow the order the first one kept
// and visit what a walk of the tree visits: with the memo of declared styles (which keeps
// the order) and without it, every record's fields, states, matched rules and declarations,
// the step count and the dump are the same. A generated child that a later sheet makes (at
// the first element, at the last, or deep in a chain with siblings of every ancestor still
// to come) sends its walk on in tree order from that element; one the master sheet makes
// keeps no order at all.
TEST(StyleApplication, later_walks_follow_the_first_walks_order_as_the_tree_walk_would)
{
    std::string words;
    for (int i = 0; i < 30; ++i) {
        words += "<p class=w" + std::to_string(i % 3) + ">one two <a href=#" + std::to_string(i)
            + ">three</a> four <em>five</em></p>";
    }
    // Within the tree's depth limit.
    std::string deep;
    for (int i = 0; i < 100; ++i) {
        deep += "<div>";
    }
    deep += "<p class=g>x</p><p>y</p>";
    for (int i = 0; i < 100; ++i) {
        deep += "</div><span>z</span>";
    }
    std::string_view const master = "div, p { display: block } a:link { color: blue }";
    std::string const master_made = std::string(master) + " p::before { content: 'm' }";
    struct Case {
        char const* name;
        std::string html;
        std::string_view master;
        // The walks of the document sheet with the memo on: in order, and left for the tree.
        std::uint32_t in_order;
        std::uint32_t left_order;
    };
    Case const cases[] = {
        { "words and links",
            page("p { order: 1 } .w1 a { color: red } em { margin: 1px } a:link { padding: 1px }", words), master, 1,
            0 },
        { "a generated child deep in a chain",
            page("div { order: 1 } .g::before { content: 'b' } .g::before { color: red } span { margin: 1px }"
                 " p { padding: 1px } * { unicode-bidi: normal }",
                deep),
            master, 1, 1 },
        { "a generated child at the first element",
            page("html::after { content: 'a' } body { order: 2 } p { color: red } * { margin: 2px }", words), master, 1,
            1 },
        { "a generated child at the last element",
            page("em { order: 3 } p:last-child em::after { content: 'e' } * { color: red }", words), master, 1, 1 },
        { "the master sheet makes a generated child", page("p { order: 1 } em { color: red }", words), master_made, 0,
            0 },
        // The presentational pass between the walks gives the controls parts of their own.
        { "controls given parts after the first walk",
            page("input { order: 1 } * { margin: 1px } p { color: red }",
                "<p><input type=range value=3><input type=submit></p>" + words),
            master, 0, 0 },
    };
    auto state = [](Engine& engine, Document const& document) {
        std::string text = "steps " + std::to_string(document.match_steps) + "\n";
        for (ElementId id = 0; id < document.elements.size(); ++id) {
            auto const& record = document.elements[id];
            text += std::to_string(id) + (record.fields ? " fields" : " none");
            for (auto pseudo_class : record.element_fields().pseudo_classes) {
                text += " :" + std::to_string(pseudo_class);
            }
            text += " rules";
            for (MatchedRule const& entry : record.element_fields().matched_rules) {
                text += " " + std::to_string(entry.applied);
            }
            text += "\n";
        }
        return text + stored_declarations(document) + engine.dump(document);
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        std::string results[2];
        for (int memo = 0; memo < 2; ++memo) {
            Engine engine;
            engine.context.share_declared_styles = static_cast<std::uint8_t>(memo);
            auto document = engine.build(test.html, test.master);
            results[memo] = state(engine, *document);
            EXPECT_EQ(document->walks_in_order, memo ? test.in_order : 0u);
            EXPECT_EQ(document->walks_left_order, memo ? test.left_order : 0u);
        }
        EXPECT_EQ(results[0], results[1]);
    }
}

}
}
