/*
 * Builds whole documents from HTML text through a test engine and checks what creation leaves
 * behind: presentational hints, generated form control parts, sorted style sheets, and calls made
 * to the container. Most tests give the element under test the id "t" or a numbered id, look it up
 * after the build, and compare its fields with literal expectations. The last two comparison tests
 * work differently: they build the same page twice with one context switch off and on, and require
 * equal results from both builds. The switch has to be set on the context before the build, since
 * creation is what reads it.
 */
#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::document {
namespace {

using namespace element;
using string_id::builtin_id;
using testing::Engine;

// The hints of `id` as "property=value" texts, numeric tokens written with their kind.
std::vector<std::string> hints(Engine& engine, Document const& document, ElementId id)
{
    // The texts keep the order in which the document stores the hints, so a comparison with an
    // expected list checks order and duplicates as well as content.
    std::vector<std::string> out;
    for (PresentationalHint const& hint : document.elements[id].element_fields().presentational_hints) {
        std::string value;
        if (auto const* text = std::get_if<std::string>(&hint.value)) {
            value = *text;
        } else {
            // A hint that is not a string holds tokens, written one after another without a
            // separator. A percentage token gets a percent sign; any other gets its own text,
            // which for a length is the unit. The final letter is "n" where the token is flagged
            // non-integer and "i" otherwise: height=50.5px ends as "50.5pxn", and cellspacing=' 4'
            // as "4pxi".
            for (css::CssToken const& token : std::get<std::vector<css::CssToken>>(hint.value)) {
                char buffer[32];
                // The %g format drops trailing zeros, so 10 prints as "10" rather than
                // "10.000000", which keeps the expected texts short.
                std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(token.number));
                value += std::string(buffer) + (token.kind == css::kind_percentage ? "%" : std::string(token.text));
                value += token.non_integer ? "n" : "i";
            }
        }
        // The "+c" suffix makes the with_container flag part of the compared text; a hint with the
        // right value but the wrong flag fails its case.
        out.push_back(*engine.context.names->name_of(hint.property) + "=" + value + (hint.with_container ? "+c" : ""));
    }
    return out;
}

// Each row is one element and the exact list of hints it must produce. An attribute that is
// refused shows up as a missing entry, and an empty list means that the element takes no hints at
// all.
TEST(DocumentCreation, presentational_attributes_become_hints)
{
    struct Case {
        // Markup placed directly in the body; it must hold one element with id "t", the one whose
        // hints are read, which need not be the outermost.
        std::string element;
        std::vector<std::string> expected;
    };
    // Lengths: a table drops width=0 but keeps height=0, while a cell drops both. A negative
    // length and ".5" give nothing, "7." reads as 7, and '120 %' becomes 120px because the space
    // parts the number from its percent sign. A border that is bare or negative still gives 1px.
    // Font sizes: a signed size counts from 3, so +1 is 4, large, and -2 is 1, x-small; +9 and 9
    // both stop at xx-large. A space before the sign ends that reading, and ' +1' gives x-small.
    std::vector<Case> cases {
        { "<table id=t width=0 height=0>", { "height=0pxn" } },
        { "<table id=t border cellspacing=-3>", { "border-width=1pxi" } },
        { "<table id=t border=-3 cellspacing=' 4' bgcolor=red>",
            { "border-spacing=4pxi", "border-width=1pxi", "background-color=red+c" } },
        { "<table><tr><td id=t width=0 height=0 background=x.png align=left valign=top></table>",
            { "background-image=url('x.png')", "text-align=left", "vertical-align=top" } },
        { "<img id=t width=50% height=50.5px>", { "width=50%n", "height=50.5pxn" } },
        { "<img id=t width=' 10' height=-10>", { "width=10pxn" } },
        { "<img id=t width=.5 height='120 %'>", { "height=120pxn" } },
        { "<img id=t width=120px height=7.>", { "width=120pxn", "height=7pxn" } },
        { "<font id=t size=+1 color=red face=serif>", { "color=red+c", "font-family=serif", "font-size=large" } },
        { "<font id=t size=-2>", { "font-size=x-small" } },
        { "<font id=t size=9>", { "font-size=xx-large" } },
        { "<font id=t size=+9>", { "font-size=xx-large" } },
        { "<font id=t size=''>", { "font-size=x-small" } },
        { "<font id=t size=' +1'>", { "font-size=x-small" } },
        { "<div id=t align=center>", { "text-align=center" } },
        { "<svg id=t font-size=12 width=10>", { "font-size=12px+c", "width=10pxn" } },
        { "<svg><text id=t font-size=12pt font-family=a></text></svg>", { "font-family=a+c", "font-size=12pt+c" } },
        { "<text id=t font-size=12>", {} },
        { "<svg><textPath id=t font-weight=bold></textPath></svg>", { "font-weight=bold+c" } },
        // An SVG text tag takes them only inside an svg, whether or not the page has one.
        { "<svg></svg><text id=t font-size=12>", {} },
        { "<a id=t font-style=italic>", {} },
        { "<svg><a id=t font-style=italic></a></svg>", { "font-style=italic+c" } },
        { "<svg><g><tspan id=t font-size=3></tspan></g></svg>", { "font-size=3px+c" } },
        { "<SVG id=t font-weight=bold>", { "font-weight=bold+c" } },
    };
    for (Case const& c : cases) {
        // A fresh engine for each row keeps names, container records and other engine state of one
        // case from reaching the next.
        Engine engine;
        auto document = engine.build("<!doctype html><html><body>" + c.element + "</body></html>");
        // The expected order is not that of the attributes in the markup: border, cellspacing,
        // bgcolor in the source come out as border-spacing, border-width, background-color.
        EXPECT_EQ(hints(engine, *document, engine.by_id(*document, "t")), c.expected) << c.element;
    }
}

// The declared styles of a page's elements draw their lists from the document's own
// confined arena; a style taken out of its element outlives the document, holding the
// arena alone, and frees it when it goes (ASan and LeakSanitizer check that).
TEST(DocumentCreation, a_declared_style_taken_out_outlives_its_document)
{
    Engine engine;
    // Declared outside the block below so that it is still alive when the document is destroyed at
    // the block's end.
    DeclaredStyle kept;
    {
        auto document
            = engine.build("<!doctype html><html><body><p id=t style='width: 5px; height: 7px'>x</p></body></html>");
        // A plain pointer that holds no reference of its own, so taking it does not disturb the
        // counts compared below.
        css::TokenArena* arena = document->element_style_allocator.arena();
        ASSERT_TRUE(arena->confined());
        // Read before the move: the count has to be the same afterwards, which shows that the
        // style carried its own reference along instead of taking a further one or dropping one.
        auto before = arena->references();
        kept = std::move(document->elements[engine.by_id(*document, "t")].edit_element_fields().style);
        ASSERT_EQ(kept->properties.get_allocator().arena(), arena);
        EXPECT_EQ(arena->references(), before);
        ASSERT_NE(kept->find_property(builtin_id("width")), nullptr);
    }
    // The pointer is fetched again from the style itself, as the document that also held the arena
    // is gone by now.
    css::TokenArena* arena = kept->properties.get_allocator().arena();
    // One reference is left, the style's. A higher count would mean that something of the
    // destroyed document still holds the arena, and the arena would then outlive the style too.
    EXPECT_EQ(arena->references(), 1);
    // Reading both properties after the document's end touches the arena's memory, so an arena
    // freed too early is caught here by the address checker.
    EXPECT_NE(kept->find_property(builtin_id("width")), nullptr);
    EXPECT_NE(kept->find_property(builtin_id("height")), nullptr);
    // Drops the last reference while the test still runs. The pointer above must not be used past
    // this line.
    kept = DeclaredStyle {};
}

// Checks the generated children of form controls as one text per control: each part's tag, its
// style attribute in braces, then the text inside it. The second half checks the state kept on the
// controls, and that generated parts are matched against the master sheet.
TEST(DocumentCreation, form_controls_get_their_parts)
{
    struct Case {
        std::string element;
        // Parts are joined in child order with nothing between them, so a number input reads as
        // its text part, that part's text, then its spin part. Empty means that no part was made.
        std::string expected;
    };
    // The UTF-8 bytes of U+200B, the zero-width space, which a text part holds where the control
    // has neither a value nor a placeholder nor a default label to show.
    std::string const zws = "\xE2\x80\x8B";
    // The text widths fit 0.182 + 0.636 * size in em: size 1 gives 0.818, size 1000 gives 636.182,
    // and the default of 20 gives 12.902. Size 1001 falls back to the default, so 1000 is the
    // largest accepted. A number input is 0.91em narrower. A password shows one bullet per code
    // point, so the four bytes of its value make three. Text that is a placeholder, including
    // mm/dd/yyyy for a date with month 13, adds the grey color. A textarea makes its placeholder
    // part while it has no text of its own.
    std::vector<Case> cases {
        { "<input id=t>",
            "bn-input-text{display:block;flex:1 1 auto;min-width:0;overflow:hidden;white-space:pre;"
            "width:12.901999em}"
                + zws },
        { "<input id=t size=1 value=v>",
            "bn-input-text{display:block;flex:1 1 auto;min-width:0;overflow:hidden;"
            "white-space:pre;width:0.818000em}v" },
        { "<input id=t size=1001 placeholder=p>",
            "bn-input-text{display:block;flex:1 1 auto;min-width:0;"
            "overflow:hidden;white-space:pre;width:12.901999em;color:#a9a9a9}p" },
        { "<input id=t type=number>",
            "bn-input-text{display:block;flex:1 1 auto;min-width:0;overflow:hidden;"
            "white-space:pre;width:11.992000em}"
                + zws + "bn-input-spin{display:block;flex:none;width:10px;align-self:stretch}" },
        { "<input id=t type=password value='a\xC3\xA9z' size=1000>",
            "bn-input-text{display:block;flex:1 1 auto;min-width:0;overflow:hidden;white-space:pre;"
            "width:636.182007em}\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2" },
        { "<input id=t type=date value=2024-02-30 size=1>",
            "bn-input-text{display:block;flex:1 1 auto;min-width:0;"
            "overflow:hidden;white-space:pre;width:0.818000em}02/30/2024" },
        { "<input id=t type=date value=2024-13-01 size=1>",
            "bn-input-text{display:block;flex:1 1 auto;min-width:0;overflow:hidden;white-space:pre;"
            "width:0.818000em;color:#a9a9a9}mm/dd/yyyy" },
        { "<input id=t type=submit>", "bn-input-text{display:block;white-space:pre}Submit" },
        { "<input id=t type=submit value=''>", "bn-input-text{display:block;white-space:pre}" + zws },
        { "<input id=t type=button>", "bn-input-text{display:block;white-space:pre}" + zws },
        { "<input id=t type=range>", "bn-range-track{display:block;flex:1 1 auto;position:relative;min-width:0}" },
        { "<input id=t type=checkbox>", "" },
        { "<select id=t><option>a</option><option selected> b </option></select>",
            "bn-select-value{display:block;flex:1 1 auto;min-width:0;overflow:hidden;white-space:pre}b" },
        { "<select id=t><optgroup><option> c</option></optgroup></select>",
            "bn-select-value{display:block;flex:1 1 auto;min-width:0;overflow:hidden;white-space:pre}c" },
        { "<textarea id=t placeholder=p></textarea>", "bn-placeholder{display:inline}p" },
        { "<textarea id=t placeholder=p>x</textarea>", "" },
    };
    for (Case const& c : cases) {
        Engine engine;
        auto document = engine.build("<!doctype html><html><body>" + c.element + "</body></html>");
        ElementId t = engine.by_id(*document, "t");
        std::string parts;
        for (ElementId child : document->elements[t].children) {
            // The control's own children, such as a select's options or a textarea's text, sit in
            // the same child list as the parts; the "bn-" prefix of the tag tells the parts from
            // them.
            std::string tag = Element::tag_name(document->elements, *engine.context.names, child);
            if (!tag.starts_with("bn-")) {
                continue;
            }
            // A part without a style attribute makes at() throw, which fails the test rather than
            // passing as an empty style.
            parts += tag + "{" + document->elements[child].element_fields().attributes.at("style") + "}";
            for (ElementId inner : document->elements[child].children) {
                document->collect_text(inner, parts);
            }
        }
        EXPECT_EQ(parts, c.expected) << c.element;
    }
    // One page with four controls, built with a master rule for the range track so that the late
    // matching of generated parts can be seen.
    Engine engine;
    auto document = engine.build("<!doctype html><html><body><input id=a type=range min=10 max=10>"
                                 "<input id=b type=range value=500><input id=c type=color value=red>"
                                 "<input id=d type=color value='red blue'></body></html>",
        "bn-range-track { display: block }");
    // Returns a copy of the control's state. std::get throws if the element holds another kind of
    // replaced state, so a control that was not recognized fails here.
    auto state = [&](std::string_view id) {
        return std::get<FormControlState>(
            document->elements[engine.by_id(*document, id)].element_fields().replaced_state);
    };
    // Minimum and maximum are both 10, an empty range: the fraction must come out as 0 and not as
    // the result of dividing by zero.
    EXPECT_EQ(state("a").range_fraction, 0);
    // The value 500 lies above the default maximum of 100 and is held to it, which gives the full
    // fraction.
    EXPECT_EQ(state("b").range_fraction, 1);
    EXPECT_EQ(state("c").color, (web_color::WebColor { 255, 0, 0, 255 }));
    // "red blue" is not one color, so the state falls back to opaque black; a single named color
    // such as red is taken.
    EXPECT_EQ(state("d").color, (web_color::WebColor { 0, 0, 0, 255 }));
    // The track is made while the document is being created, after its input was parsed, yet it
    // must have met the master sheet: it is marked as matched and has the one rule written for it
    // above.
    ElementId track = document->elements[engine.by_id(*document, "b")].children.back();
    EXPECT_EQ(document->elements[track].element_fields().master_matched, 1);
    EXPECT_EQ(document->elements[track].element_fields().matched_rules.size(), 1u);
    // At fraction 1 the thumb's left edge is put at 100% of the track, and the transform moves it
    // back by its own width, so that its right edge meets the track's right edge instead of
    // passing it.
    ElementId thumb = document->elements[track].children.at(0);
    EXPECT_EQ(document->elements[thumb].element_fields().attributes.at("style"),
        "display:block;position:absolute;top:0;left:100%;transform:translateX(-100%)");
    // A second pass leaves one set of parts.
    ElementId a = engine.by_id(*document, "a");
    document->apply_presentational_attributes(engine.context, a);
    EXPECT_EQ(document->elements[a].children.size(), 1u);
}

// The walk reads each child list where it is stored while the controls among the children
// make their parts (and move the arena): every element after a control still gets its hints
// once, and every control its parts once.
TEST(DocumentCreation, hints_reach_every_child_while_controls_make_parts)
{
    // Enough groups that the child arena is moved during the walk; each group sets hinted elements
    // before, between and after three controls that add children.
    constexpr int groups = 64;
    std::string body;
    for (int i = 0; i < groups; ++i) {
        std::string const n = std::to_string(i);
        body += "<div id=d" + n + " align=center><input id=i" + n + "><p id=p" + n + " align=left>x</p><select id=s" + n
            + "><option>o</option></select><font id=f" + n + " color=red>y</font><textarea id=t" + n
            + " placeholder=t></textarea><div id=e" + n + " align=right></div></div>";
    }
    Engine engine;
    auto document = engine.build("<!doctype html><html><body>" + body + "</body></html>");
    // Counts generated children only, since the select and the textarea could have others. Two
    // would mean that a control was visited twice.
    auto parts = [&](std::string const& id) {
        std::size_t count = 0;
        for (ElementId child : document->elements[engine.by_id(*document, id)].children) {
            count += Element::tag_name(document->elements, *engine.context.names, child).starts_with("bn-") ? 1 : 0;
        }
        return count;
    };
    using Hints = std::vector<std::string>;
    for (int i = 0; i < groups; ++i) {
        std::string const n = std::to_string(i);
        SCOPED_TRACE(n);
        // Exact lists are compared, so a second visit, which would repeat a hint, fails as surely
        // as a skipped element. The last div of the group comes after all three controls and is
        // the one most exposed to a child list that moved.
        EXPECT_EQ(hints(engine, *document, engine.by_id(*document, "d" + n)), Hints { "text-align=center" });
        EXPECT_EQ(hints(engine, *document, engine.by_id(*document, "p" + n)), Hints { "text-align=left" });
        EXPECT_EQ(hints(engine, *document, engine.by_id(*document, "f" + n)), Hints { "color=red+c" });
        EXPECT_EQ(hints(engine, *document, engine.by_id(*document, "e" + n)), Hints { "text-align=right" });
        EXPECT_EQ(parts("i" + n), 1u);
        EXPECT_EQ(parts("s" + n), 1u);
        EXPECT_EQ(parts("t" + n), 1u);
    }
}

// Creation walks for pending declarations only when the presentational pass made some: a
// page with any one kind of hint or master-matched part gets it applied all the same.
TEST(DocumentCreation, every_hint_and_part_made_while_creating_is_applied)
{
    struct Case {
        std::string element;
        // Totals over every element of the document, not only over the one in the markup. The last
        // row has one hint from the div and one from the font, hence 2, beside the one part of the
        // range input.
        std::size_t hints;
        std::size_t parts;
    };
    Case const cases[] = {
        { "<p>none</p>", 0, 0 },
        { "<div align=center>x</div>", 1, 0 },
        { "<img width=5>", 1, 0 },
        { "<table border=2><tr><td>x</td></tr></table>", 1, 0 },
        { "<font size=3>x</font>", 1, 0 },
        { "<svg font-size=3></svg>", 1, 0 },
        { "<input type=range>", 0, 1 },
        { "<textarea placeholder=p></textarea>", 0, 1 },
        { "<p>a</p><input type=range><div align=left><font color=red>y</font></div>", 2, 1 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.element);
        // The master sheet has a rule for each of the two kinds of part that occur in the rows, so
        // each part is expected to end with exactly one matched rule.
        Engine engine;
        auto document = engine.build("<!doctype html><html><body>" + c.element + "</body></html>",
            "bn-range-track, bn-placeholder { display: block }");
        std::size_t hint_count = 0;
        std::size_t part_count = 0;
        for (ElementId id = 0; id < document->elements.size(); ++id) {
            // Anonymous boxes of the render tree apply their hints as they are made.
            if (!document->elements[id].fields || document->elements[id].refcounted) {
                continue;
            }
            ElementFields const& fields = document->elements[id].element_fields();
            // Equal counts mean that no hint is still waiting to be applied; hints that were made
            // but never walked over would leave the applied count behind.
            EXPECT_EQ(fields.applied_hint_count, fields.presentational_hints.size());
            if (!fields.presentational_hints.empty()) {
                // An applied hint lands in the element's declared style, so an element with hints
                // cannot have an empty one.
                EXPECT_FALSE(fields.style->properties.empty());
            }
            hint_count += fields.presentational_hints.size();
            // The range's thumb is not among those flagged: the row with a range input expects one
            // part, its track.
            if (fields.needs_master_match) {
                ++part_count;
                EXPECT_EQ(fields.master_matched, 1);
                EXPECT_EQ(fields.matched_rules.size(), 1u);
            }
        }
        // The totals guard the loop above, which would pass without testing anything if the page
        // had produced no hints or parts.
        EXPECT_EQ(hint_count, c.hints);
        EXPECT_EQ(part_count, c.parts);
    }
}

// Covers document-wide results of creation: the quirks mode read from the doctype, the order of
// the master rules, the root's pseudo-class, the counters, and the sources and titles gathered
// from the page.
TEST(DocumentCreation, master_sheet_quirks_root_and_sources)
{
    Engine quirks;
    // Without a doctype the page is in quirks mode, 1, and the master sheet gains a rule for
    // "table" after the one that was passed in.
    auto document = quirks.build("<html><body><p>x</p></body></html>", "p { color: red }");
    EXPECT_EQ(document->quirks_mode, 1);
    ASSERT_EQ(document->master_sheet.selectors.size(), 2u);
    EXPECT_EQ(selector_text(*document->master_sheet.selectors[1], *quirks.context.names), "table");
    // A build that is given no master sheet does not get the quirks rule either, although this
    // page has no doctype and is in quirks mode too.
    EXPECT_EQ(quirks.build("<html></html>")->master_sheet.selectors.size(), 0u);
    Engine standard;
    auto plain = standard.build("<!doctype html><html><body></body></html>", "p { color: red }");
    EXPECT_EQ(plain->master_sheet.selectors.size(), 1u);
    EXPECT_EQ(plain->quirks_mode, 0);
    // The XHTML 1.0 Transitional public identifier asks for limited quirks mode, 2. That mode
    // leaves the master sheet with its one rule; the extra table rule belongs to mode 1.
    auto limited = standard.build(
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" \"x\"><html></html>", "p { color: red }");
    EXPECT_EQ(limited->quirks_mode, 2);
    EXPECT_EQ(limited->master_sheet.selectors.size(), 1u);

    // Equal specificity keeps source order; higher specificity moves after.
    Engine order;
    // "p.a" has a class and a type and so outranks the two plain type selectors: it moves from
    // first to last, while "p" and "div" tie and keep their order in the source.
    auto sorted = order.build("<!doctype html><html></html>", "p.a { order: 1 } p { order: 2 } div { order: 3 }");
    std::vector<std::string> texts;
    for (auto const* selector : sorted->master_sheet.selectors) {
        texts.push_back(selector_text(*selector, *order.context.names));
    }
    EXPECT_EQ(texts, (std::vector<std::string> { "p", "div", "p.a" }));

    // The root carries "root" once; a new document's counters stand as creation leaves them.
    EXPECT_EQ(std::count(plain->elements[*plain->root].element_fields().pseudo_classes.begin(),
                  plain->elements[*plain->root].element_fields().pseudo_classes.end(), builtin_id("root")),
        1);
    EXPECT_EQ(plain->media_generation, 3u);
    EXPECT_EQ(plain->styles_set_up, 1);
    EXPECT_EQ(plain->building, 0);

    // A style element inside a table still applies; its text is one source.
    Engine table;
    // The style element stays inside the table as the parser leaves it, so this shows that sources
    // are gathered below table elements too. Its rule goes to the document's sheet, which is
    // separate from the master sheet.
    auto with_table = table.build("<!doctype html><html><body><table><style>p { color: red }</style></table>"
                                  "<p id=p>x</p><title>T &amp; t</title></body></html>");
    ASSERT_EQ(with_table->style_sources.size(), 1u);
    EXPECT_EQ(with_table->style_sources[0].text, "p { color: red }");
    EXPECT_EQ(with_table->document_sheet.selectors.size(), 1u);
    // The container receives the title's text with character references decoded, and receives it
    // once.
    EXPECT_EQ(table.container.titles, std::vector<std::string> { "T & t" });
}

// Creation must return a document that can be dumped whatever bytes it is given; input that breaks
// a limit ends the build early and is reported instead of failing.
TEST(DocumentCreation, any_input_gives_a_document)
{
    // No root element at all, a parser limit, and bytes that are not HTML.
    for (std::string_view html : { std::string_view(""), std::string_view("\0\0<", 3),
             std::string_view("<!doctype html><html><body><div style='x:\xff'>\xfe</div>") }) {
        Engine engine;
        auto document = engine.build(html, "div { color: red }");
        EXPECT_FALSE(engine.dump(*document).empty());
    }
    // The 500 elements, each nested in the one before and none closed, go past the test engine's
    // element limit.
    std::string many;
    for (int i = 0; i < 500; ++i) {
        many += "<b>";
    }
    Engine stopped;
    auto document = stopped.build("<!doctype html><html><body>" + many);
    // The stop is recorded in two places: a flag on the document and a report to the container.
    // The ASSERT has to come before front(), which is undefined on an empty vector.
    EXPECT_EQ(document->limit_reached, 1);
    ASSERT_FALSE(stopped.container.reports.empty());
    EXPECT_EQ(stopped.container.reports.front(), "elements");
}

// The passes that skip the build's words and spaces by their marks give what reading every
// record gives: the same tree, rules, hints, parts and declared values, over texts whose runs
// cross the marks' words, beside generated children (put before a text run), form controls
// (whose parts are made while the runs are passed, and get master rules late), links (whose
// state the walk without rules gives where no sheet is), texts the
// build cannot take directly (a table's), style and script texts, comments and nested hints.
TEST(DocumentCreation, passes_over_marked_words_give_what_reading_every_record_gives)
{
    // Each word comes after one space, or two where its index leaves 3 when divided by 7, so
    // spaces and words do not simply alternate. For 32 words the doubled spaces fall at 3, 10, 17,
    // 24 and 31, which cuts into 32 words and 37 spaces, 69 pieces.
    auto words = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += (i % 7 == 3 ? "  w" : " w") + std::to_string(i);
        }
        return text;
    };
    std::string const sheet = "<style>p::before { content: 'b' } div::after { content: 'a' }"
                              " font + p { color: red } p > i { margin: 1px } td { padding: 1px }</style>";
    // The counts sit just below, at and just above 32, 64 and 128, so that runs end on either side
    // of such boundaries; the long runs of 200, 300 and 1000 words span many of them.
    std::vector<std::string> const bodies {
        "",
        "x",
        words(1),
        words(31) + "<p>" + words(32) + "</p>" + words(33),
        "<div align=center>" + words(63) + "<p align=left>" + words(64) + "<i>" + words(65) + "</i>" + words(2)
            + "</p><font color=red size=5>" + words(129) + "</font>" + words(127) + "</div>",
        "<p>" + words(200) + "<input value=v><select><option>o" + words(3) + "</option></select>" + words(70)
            + "<textarea placeholder=t>" + words(5) + "</textarea>" + words(64) + "<input type=range>" + words(1)
            + "</p>",
        "<table border=1><tr><td bgcolor=red>" + words(40) + "</td></tr>" + words(3) + "</table>" + words(66),
        "<pre>" + words(90) + "\n\t" + words(9) + "</pre><!-- c --><p>" + words(10) + "<!-- d -->" + words(10) + "<br>"
            + words(10) + "</p><script>var x = 1; " + words(20) + "</script>",
        "<svg><text font-size=12>" + words(70) + "</text></svg><div><div><div align=right>" + words(300)
            + "</div></div></div>",
        "<p>a<b>b</b>c<b>d</b>e</p>" + words(1000),
        "<p>" + words(70) + "<a href=x>" + words(3) + "</a>" + words(65) + "<a href=y>l</a><a>n</a>" + words(1)
            + "<a href=z><a href=w>" + words(64) + "</a></a></p><a href=v></a>",
    };
    // Without a sheet every pass is the walk without rules, which alone gives the links
    // their state and makes the fields the memo of declared styles would look up.
    struct Sheets {
        std::string_view style;
        std::string_view master;
    };
    Sheets const setups[] = { { sheet, "p, div { display: block } bn-placeholder { color: #a9a9a9 }" }, { "", "" } };
    for (Sheets const& setup : setups) {
        for (std::string const& body : bodies) {
            SCOPED_TRACE(body.substr(0, 80));
            std::string const html
                = "<!doctype html><html><head>" + std::string(setup.style) + "</head><body>" + body + "</body></html>";
            std::string dumps[2];
            std::vector<std::vector<std::string>> hint_lists[2];
            // Round 0 builds without the marks and is the reference; round 1 builds with them.
            // Each has its own engine, so the second build cannot profit from state left by the
            // first.
            for (int on = 0; on < 2; ++on) {
                Engine engine;
                engine.context.mark_fresh_text = static_cast<std::uint8_t>(on);
                auto document = engine.build(html, setup.master);
                // The marks go before styles are computed.
                EXPECT_TRUE(document->fresh_text_marks.empty());
                dumps[on] = engine.dump(*document);
                for (ElementId id = 0; id < document->elements.size(); ++id) {
                    auto const& record = document->elements[id];
                    // Read for every record, text records included. Records are compared by id, so
                    // both builds must also have created them in the same order.
                    std::vector<std::string> found = hints(engine, *document, id);
                    // Whether a record has fields is compared as well: a pass that makes fields
                    // where the other leaves none differs even if their contents are still empty.
                    found.push_back(record.fields ? "fields" : "none");
                    // The pseudo-classes carry the links' state, which the walk has to set whether
                    // or not the marks let it skip the words around the link.
                    for (std::uint32_t state : record.element_fields().pseudo_classes) {
                        found.push_back(std::to_string(state));
                    }
                    hint_lists[on].push_back(std::move(found));
                }
            }
            EXPECT_EQ(dumps[0], dumps[1]);
            EXPECT_EQ(hint_lists[0], hint_lists[1]);
        }
    }
}

// A container that logs, in order, what the presentational pass tells it and asks of it.
class LoggingContainer : public testing::RecordingContainer {
public:
    std::string fetch_style_sheet(std::string_view url, std::string& base_url) override
    {
        // Logged before the base class answers, so that the entry stands at the moment of the
        // call, also for a sheet that cannot be found.
        log.push_back("fetch " + std::string(url));
        return RecordingContainer::fetch_style_sheet(url, base_url);
    }
    void note_link(ElementId id) override { log.push_back("link " + std::to_string(id)); }
    void note_title(std::string_view title) override { log.push_back("title " + std::string(title)); }
    void note_base_href(std::optional<std::string_view> href) override
    {
        // A base element without an href is logged as "none", which keeps it distinct from one
        // that has an address.
        log.push_back("base " + (href ? std::string(*href) : std::string("none")));
    }

    // One list for every kind of call: separate lists would lose the order between, say, a link
    // and the title after it.
    std::vector<std::string> log;
};

// The pass over a new document that visits only the elements its build noted gives what the
// walk over every element gives: the same hints on the same records, image sources, form
// parts, style sources, and container calls in the same order; over hints of every kind,
// mixed and nested, on text-level and table elements (and those a table leaves out),
// inside templates, svg, canvas and form controls, beside style, link, base and title
// elements, with and without master rules that generate children (with images), and over
// long lists and nests.
TEST(DocumentCreation, noted_presentational_pass_gives_what_the_whole_walk_gives)
{
    // Writes all the openings and then all the closings, which nests the elements: count 2 with
    // "<b>" gives "<b><b></b></b>".
    auto repeat = [](std::string_view open, std::string_view close, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += open;
        }
        for (int i = 0; i < count; ++i) {
            text += close;
        }
        return text;
    };
    // Of every three siblings two carry a hint and the div between them has none, so 2000 elements
    // of the 3000 are to be visited, with gaps throughout the list.
    std::string many_siblings;
    for (int i = 0; i < 3000; ++i) {
        many_siblings += i % 3 == 0 ? "<p align=left>w</p>" : i % 3 == 1 ? "<div>w</div> " : "<font size=2>w</font>";
    }
    // Each attribute alone on each element that may take hints from it, and on others.
    std::vector<std::string> pages;
    for (std::string_view attribute : { "align", "valign", "color", "face", "size", "width", "height", "cellspacing",
             "border", "bgcolor", "background" }) {
        // The value 4 suits some attributes and means nothing to others. That is no matter here,
        // since the two passes are compared with each other and not with expected hints.
        std::string const a = " " + std::string(attribute) + "=4";
        pages.push_back("<div" + a + ">d</div><p" + a + ">p</p><font" + a + ">f</font><span" + a + ">s</span>"
            + "<table" + a + "><tr" + a + "><td" + a + ">d</td><th" + a + ">h</th></tr></table>");
    }
    // Hand-written pages for places where noting an element while parsing could differ from
    // finding it in the finished tree: templates, content moved out of tables, svg with html
    // inside it, canvas and controls with children, and markup within a script, which is text and
    // makes no elements.
    std::vector<std::string> const mixed {
        "",
        "<title>t</title><style>p { color: red }</style>",
        "<div align=center>a <p align=right>b <font color=red face=serif size=+1>c <b>d</b></font></p></div>",
        "<p>x <font color=blue>y <font size=7>z</font></font> <span><font face=mono>q</font></span></p>",
        "<table width=50% height=10 cellspacing=2 border=3 bgcolor=red><caption>c</caption>"
        "<tr height=4 align=left valign=top bgcolor=blue><td width=1 height=2 background=b.png bgcolor=green "
        "align=right valign=bottom>x</td><th align=center>y</th></tr></table>",
        "<table><tr><td><table border><tr><td bgcolor=red><div align=center><font color=red>n</font></div>"
        "</td></tr></table></td></tr></table>",
        "<table><input type=hidden><colgroup><col></colgroup><tbody><tr><td>a</td></tr></tbody>"
        "<style>td { color: red }</style></table>",
        "<template><div align=center><font color=red>t</font></div></template><p align=left>after</p>",
        "<table><template><tr><td bgcolor=red>t</td></tr></template><tr><td bgcolor=blue>u</td></tr></table>",
        "<div><img src=a.png width=10 height=20%><canvas width=5><font color=red>c</font><span><font size=3>z"
        "</font></span></canvas><img></div>",
        "<svg width=10 height=20 font-size=12><g><text font-size=3 font-family=a><tspan font-weight=bold>s"
        "</tspan></text></g><a font-style=italic>l</a><title><a font-size=4>t</a></title></svg><text font-size=9>n"
        "</text>",
        "<p><SVG font-weight=bold><g><textPath font-size=2>x</textPath></g></SVG> <font color=red>f</font></p>",
        "<svg><foreignObject><div align=center><font color=red>f</font></div></foreignObject></svg>",
        "<form><input value=v size=5><input type=range min=0 max=10 value=3><select><option>a</option>"
        "<option selected>b</option></select><textarea placeholder=p></textarea><input type=color value=red>"
        "</form><div align=right>after</div>",
        "<base href=http://x/><link rel=stylesheet href=a.css><style>p { margin: 1px }</style>"
        "<link rel=stylesheet href=missing.css><link rel=icon href=i.png><title>one</title><title>two</title>"
        "<base><p align=center>p</p><style media=print>p { color: blue }</style>",
        "<div><script>document.write('<p align=center>')</script><p align=left>s</p></div>",
        repeat("<font color=red>", "</font>", 200) + repeat("<div align=center>", "</div>", 200),
        repeat("<div>", "</div>", 150) + "<p align=left>deep</p>",
        many_siblings,
    };
    pages.insert(pages.end(), mixed.begin(), mixed.end());
    // The third sheet generates children before div, p and td elements, one with an image, so that
    // records not present in the markup sit among the noted ones.
    std::string_view const masters[] = { "", "p, div { display: block }",
        "div::before { content: url(g.png) 'x' } p::after { content: 'y' } td::before { content: open-quote }" };
    for (std::string_view master : masters) {
        for (std::string const& body : pages) {
            SCOPED_TRACE(std::string(master) + " | " + body.substr(0, 100));
            std::string const html = "<!doctype html><html><head></head><body>" + body + "</body></html>";
            std::string dumps[2];
            std::vector<std::vector<std::string>> records[2];
            std::vector<std::string> logs[2];
            std::vector<StyleSource> sources[2];
            for (int noted = 0; noted < 2; ++noted) {
                // Everything is made anew for each round. The document is declared last and
                // therefore destroyed first, before the context, the container and the shared
                // state it was built with.
                auto shared = make_shared_engine_context();
                LoggingContainer container;
                // Serves a.css; the page that also links missing.css thereby covers a fetch that
                // finds a sheet and one that does not.
                container.sheets.emplace_back("a.css", "p { padding: 1px }");
                EngineContext context(*shared, container);
                // Round 0 takes the walk over every element, round 1 the noted elements.
                // Document::from_html runs the pass, so the switch must be set before it.
                context.note_presentational_elements = static_cast<std::uint8_t>(noted);
                auto document = Document::from_html(html, master, context);
                // Holds in both rounds: the notes are working data of creation and must be gone
                // from the finished document.
                EXPECT_EQ(document->presentational_notes.state, PresentationalNotes::State::None);
                EXPECT_TRUE(document->presentational_notes.elements.empty());
                dumps[noted] = dump_document(*document, *context.names, true);
                for (ElementId id = 0; id < document->elements.size(); ++id) {
                    ElementRecord const& record = document->elements[id];
                    std::vector<std::string> found;
                    for (PresentationalHint const& hint : record.element_fields().presentational_hints) {
                        std::string value = *context.names->name_of(hint.property) + "=";
                        if (auto const* text = std::get_if<std::string>(&hint.value)) {
                            value += *text;
                        } else {
                            for (css::CssToken const& token : std::get<std::vector<css::CssToken>>(hint.value)) {
                                value += std::to_string(token.number) + std::string(token.text);
                            }
                        }
                        found.push_back(value + (hint.with_container ? "+c" : ""));
                    }
                    // Image sources and control types are added to the hints because the same pass
                    // sets them. get_if gives null where the record holds another kind of state,
                    // so such records add nothing.
                    if (auto const* image = std::get_if<ImageSource>(&record.element_fields().replaced_state)) {
                        found.push_back("image " + image->source);
                    }
                    if (auto const* control = std::get_if<FormControlState>(&record.element_fields().replaced_state)) {
                        found.push_back("control " + control->input_type);
                    }
                    records[noted].push_back(std::move(found));
                }
                // Copied out now, as the container goes at the end of this round and the
                // comparison comes after both rounds.
                logs[noted] = container.log;
                sources[noted] = document->style_sources;
            }
            EXPECT_EQ(dumps[0], dumps[1]);
            EXPECT_EQ(records[0], records[1]);
            EXPECT_EQ(logs[0], logs[1]);
            EXPECT_EQ(sources[0], sources[1]);
        }
    }
}

}
}
