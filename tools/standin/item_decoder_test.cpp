// The stand-in's decoder of item sections against the product's encoders: paint
// operations written as display items and encoded, decoded back and encoded again give the
// same bytes (every field, shared paths and filter lists staying shared); and every cut
// of a section is refused without reading past its end.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "paint/wire_items.h"
#include "tools/standin/html_ops.h"
#include "tools/standin/renderer_reader.h"
#include "widget-sandbox/wire/section_encoder.h"
#include "widget-sandbox/wire/wire_caps.h"

namespace {

using document::PaintOp;
using document::PaintOpKind;

// Both sides of the round trip go through this one path, so their bytes can be compared directly.
// EXPECT is used because a fatal gtest assertion cannot stand in a function that returns a value;
// after a failed encoding the test goes on with whatever `out` holds.
std::string encoded(std::vector<PaintOp> const& ops)
{
    auto const items = paint::to_wire_items(ops);
    std::string out;
    EXPECT_TRUE(widget_sandbox::wire::encode_items(out, widget_sandbox::wire::glue_caps, items, nullptr, 0));
    return out;
}

// One operation for each shape of data the section has to carry: plain fields, text, a path,
// filters and gradient stops. Most fields get values of their own, so that one lost or swapped in
// decoding changes the bytes encoded again.
std::vector<PaintOp> sample_ops()
{
    auto path = std::make_shared<document::PathRecord>();
    path->verbs = { document::path_move_to, document::path_line_to, document::path_cubic_to, document::path_close };
    // Ten numbers for four verbs: two for the move, two for the line, six for the cubic and none
    // for the close.
    path->points = { 0, 0, 10, 0, 10, 10, 5, 12, 0, 10 };
    path->fill = 1;
    path->even_odd = 1;
    path->fill_color = 0x80FF0000;
    path->fill_stops = { { 0, 0xFF0000FF }, { 1, 0xFFFF0000 } };
    path->fill_paint[3] = 7;
    path->stroke = 1;
    path->stroke_color = 0xFF00FF00;
    // This and the other fractions used here, such as 1.5 and -0.25, are exact in binary, so the
    // test can compare floats with plain equality.
    path->stroke_width = 2.5f;
    path->line_cap = 1;
    path->line_join = 2;
    path->miter_limit = 9;
    path->dashes = { 3, 1.5f };
    path->dash_offset = -0.25f;
    path->stroke_paint = { 1, 2, 3, 4, 5, 6, 7, 8 };
    path->stroke_stops = { { 0.5f, 0x12345678 } };
    // Two entries that differ in every field, so their order and each number show up in the
    // comparison.
    auto filters = std::make_shared<document::FilterList>(document::FilterList {
        { document::filter_blur, 4, 0, 0, 0xFF000000 }, { document::filter_drop_shadow, 2, 3, -1, 0x80000000 } });

    std::vector<PaintOp> ops(7);
    ops[0].rect = { 1.5f, 2, 300, 40.25f };
    ops[0].color = 0xFF3030D0;
    ops[0].radii = { 6, 6, 6, 6, 6, 6, 6, 6 };
    ops[0].clip_rect = { 0, 0, 360, 600 };
    ops[0].clipped = 1;
    ops[1].kind = PaintOpKind::Text;
    // The check mark is three bytes of UTF-8, which makes the text 9 bytes for 7 characters; a
    // length counted in characters would cut it.
    ops[1].text = "Press \xe2\x9c\x93";
    ops[1].font_id = 3;
    ops[1].line_width = 1;
    document::set_param_float(ops[1], 0, 12.5f);
    ops[2].kind = PaintOpKind::Path;
    ops[2].path = path;
    ops[3].kind = PaintOpKind::Path;
    // The same pointer as in ops[2], not an equal copy: this is what lets the test see whether
    // sharing survives the round trip.
    ops[3].path = path;
    // The operation has a transform of its own although the path is shared, so the two must be
    // decoded apart.
    ops[3].transform = { 0.5f, 0, 0, 2, 10, -20 };
    ops[4].kind = PaintOpKind::PushFilter;
    ops[4].filters = filters;
    ops[4].opacity = 0.25f;
    ops[4].hidden = 1;
    ops[5].kind = PaintOpKind::BoxShadow;
    // Shared with ops[4] across two different kinds, so sharing is tried beyond neighbours of one
    // kind.
    ops[5].filters = filters;
    ops[5].inset = 1;
    // Eight different bytes, so a key cut to 32 bits or read in another byte order would not
    // compare equal.
    ops[5].cache_key = 0x0123456789ABCDEFull;
    ops[6].kind = PaintOpKind::LinearGradient;
    ops[6].stops = { { 0, 0xFFFFFFFF }, { 0.75f, 0x00000000 } };
    ops[6].color = 0;
    return ops;
}

}

// Equal bytes cover every field the encoder writes, including those not named below. The single
// checks then pin the decoded values themselves, which byte equality alone would not show for a
// field the encoder left out.
TEST(ItemDecoder, decoded_operations_encode_to_the_same_bytes_with_shared_records_kept)
{
    auto const ops = sample_ops();
    std::string const section = encoded(ops);
    auto decoded = standin::renderer::decode_item_section(section);
    // Fatal, because value() is read next; the size check after it is fatal too, since `back` is
    // indexed up to 6.
    ASSERT_FALSE(decoded.is_error()) << decoded.error().text();
    ASSERT_EQ(decoded.value().size(), ops.size());
    EXPECT_EQ(encoded(decoded.value()), section);
    auto const& back = decoded.value();
    EXPECT_EQ(back[0].rect, ops[0].rect);
    EXPECT_EQ(back[0].color, 0xFF3030D0u);
    EXPECT_EQ(back[1].text, ops[1].text);
    EXPECT_EQ(document::param_float(back[1], 0), 12.5f);
    // Compares the pointers: two equal but separate paths would fail here. The contents are
    // checked on the lines after it.
    EXPECT_EQ(back[2].path, back[3].path);
    EXPECT_EQ(back[2].path->dashes, ops[2].path->dashes);
    EXPECT_EQ(back[2].path->stroke_paint, ops[2].path->stroke_paint);
    EXPECT_EQ(back[4].filters, back[5].filters);
    // Dereferenced on both sides to compare the lists, since the decoded list is a new object and
    // its pointer must differ.
    EXPECT_EQ(*back[4].filters, *ops[4].filters);
    EXPECT_EQ(back[5].cache_key, ops[5].cache_key);
    // Zero must come back as zero and not be replaced by some other colour.
    EXPECT_EQ(back[6].color, 0u);
}

TEST(ItemDecoder, every_cut_of_a_section_and_a_count_past_its_bytes_are_refused)
{
    std::string const section = encoded(sample_ops());
    // Starts at the empty section and stops one byte short of the whole, which is the one length
    // that reads. Each cut is a string of its own, so a read past its end would leave that string
    // rather than find the rest of the section.
    for (size_t length = 0; length < section.size(); ++length) {
        EXPECT_TRUE(standin::renderer::decode_item_section(section.substr(0, length)).is_error()) << length;
    }
    // The opposite error: all items read, but one byte is left over.
    std::string const trailing = section + "x";
    EXPECT_TRUE(standin::renderer::decode_item_section(trailing).is_error());
    // Only the count is raised, far above the seven items present; the bytes behind it stay as
    // they were, so the reader has to notice that they run out.
    std::string huge = section;
    huge[2] = char(0xFF);
    huge[5] = char(0x7F);
    EXPECT_TRUE(standin::renderer::decode_item_section(huge).is_error());
    // A reference to a shared record never defined.
    std::string const dangling { 1, 1, 1, 0, 0, 0, 11, 0, 0, 2, 0, 5, 0, 0, 0 };
    EXPECT_TRUE(standin::renderer::decode_item_section(dangling).is_error());
}

TEST(HtmlOps, a_document_becomes_commands_in_document_order)
{
    struct Case {
        std::string_view name;
        std::string_view html;
        std::string_view ops;
    };
    // The whole output is compared, so order, ids and commas all count. The parser supplies html,
    // head and body where the source leaves them out, hence their commands in each case. In the
    // second case the style is 4, the script takes no id, and p and its text are 5 and 6; body
    // still comes after 4 as number 3, because the order is the document's and not that of the
    // ids.
    Case const cases[] = {
        { "fixed nodes adopted with their attributes, text under its parent",
            "<!doctype html><html lang=en><body class=b>hi</body>",
            R"([{"op":"el","id":1,"adopt":"html","attrs":[["lang","en"]]},)"
            R"({"op":"el","id":2,"adopt":"head","attrs":[]},{"op":"el","id":3,"adopt":"body","attrs":[["class","b"]]},)"
            R"({"op":"text","id":4,"data":"hi"},{"op":"ins","id":4,"parent":3}])" },
        { "scripts, comments and event handlers left out; a style text is its sheet",
            "<head><style>p{color:red}</style><script>x()</script></head><p onclick=f() id=a><!--c-->t</p>",
            R"([{"op":"el","id":1,"adopt":"html","attrs":[]},{"op":"el","id":2,"adopt":"head","attrs":[]},)"
            R"({"op":"el","id":4,"tag":"style","attrs":[]},{"op":"ins","id":4,"parent":2},)"
            R"({"op":"css","id":4,"text":"p{color:red}"},{"op":"el","id":3,"adopt":"body","attrs":[]},)"
            R"({"op":"el","id":5,"tag":"p","attrs":[["id","a"]]},{"op":"ins","id":5,"parent":3},)"
            R"({"op":"text","id":6,"data":"t"},{"op":"ins","id":6,"parent":5}])" },
        { "SVG in its namespace with its standard case", "<body><svg viewBox='0 0 1 1'><linearGradient/></svg>",
            R"([{"op":"el","id":1,"adopt":"html","attrs":[]},{"op":"el","id":2,"adopt":"head","attrs":[]},)"
            R"({"op":"el","id":3,"adopt":"body","attrs":[]},)"
            R"({"op":"el","id":4,"tag":"svg","ns":"svg","attrs":[["viewBox","0 0 1 1"]]},{"op":"ins","id":4,"parent":3},)"
            R"({"op":"el","id":5,"tag":"linearGradient","ns":"svg","attrs":[]},{"op":"ins","id":5,"parent":4}])" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(standin::html_to_ops(c.html), c.ops);
    }
    // The commands ride in a script element: an attribute holding "</script>" cannot end
    // it early.
    std::string const source = standin::widget_source_of("<p title='</script>'>a</p>");
    EXPECT_NE(source.find(R"(["title","<\/script>"])"), std::string::npos) << source;
    // The first "</" in the source must be the script's own end tag; adding 2 steps over the ");"
    // in front of it. The title's "</script>" does occur later, in the copied document, which this
    // search does not reach.
    EXPECT_EQ(source.find("</"), source.find(");</script>") + 2);
    EXPECT_TRUE(source.starts_with("<script>widget.on('viewport',")) << source;
}

TEST(HtmlOps, the_box_list_names_the_elements_the_browser_names_by_their_command_ids)
{
    struct Case {
        char const* name;
        char const* html;
        // id:name:namespace (h HTML, s other) per element, space separated.
        char const* elements;
    };
    // The gaps in the ids are nodes that get commands but no entry. In the first case title, its
    // text and the two styles are 4 to 7, p is 8, its text 9 and i is 10; the script takes none.
    Case const cases[] = {
        { "head and its children, style and script elements left out",
            "<head><title>t</title><style>p{}</style></head><body><style>b{}</style><p id=a>x</p>"
            "<script>1</script><i></i>",
            "1:html:h 3:body:h 8:p#a:h 10:i:h" },
        { "classes split on every space, upper-case tags lowered, an empty id left out",
            "<body class='  x\ty  '><DIV ID='' CLASS=z>a</DIV><span id=s class='p q'></span>",
            "1:html:h 3:body.x.y:h 4:div.z:h 6:span#s.p.q:h" },
        { "SVG content has no offset members", "<svg><g id=g><rect/></g></svg><p></p>",
            "1:html:h 3:body:h 4:svg:s 5:g#g:s 6:rect:s 7:p:h" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Joined into one string, so a single comparison checks ids, names, namespaces, order and
        // the absence of extra elements.
        std::string listed;
        for (auto const& element : standin::named_elements(c.html)) {
            listed += (listed.empty() ? "" : " ") + std::to_string(element.id) + ":" + element.name
                + (element.html ? ":h" : ":s");
        }
        EXPECT_EQ(listed, c.elements);
    }
    // The ids are the commands' own: the ops of the first case create 8 as the p.
    EXPECT_NE(standin::html_to_ops(cases[0].html).find(R"({"op":"el","id":8,"tag":"p")"), std::string::npos);
    // A name holding "</script>" cannot end the reporting script early.
    std::string const script = standin::box_report_script("<p id='</script>'></p>");
    EXPECT_TRUE(script.starts_with("<script>")) << script;
    // "</script>" has 9 characters, so the first "</" must be that of the closing tag itself.
    EXPECT_EQ(script.find("</"), script.size() - 9) << script;
    EXPECT_NE(script.find(R"("p#\u003c/script>")"), std::string::npos) << script;
}

TEST(HtmlOps, a_million_nested_elements_give_flat_commands)
{
    // The parser stops past its open-element limit; the walk itself keeps no recursion.
    std::string html;
    // Both a formatting element, b, and a plain block, div, are nested, since HTML parsing treats
    // the two differently.
    for (int i = 0; i < 1'000'000; ++i) {
        html += "<b>";
    }
    std::string const ops = standin::html_to_ops(html);
    // Only the outer brackets are checked: how many elements survive is up to the parser, and the
    // closing bracket shows that the walk came to its end.
    EXPECT_EQ(ops.front(), '[');
    EXPECT_EQ(ops.back(), ']');
    std::string chain;
    for (int i = 0; i < 1'000'000; ++i) {
        chain += "<div>";
    }
    EXPECT_EQ(standin::html_to_ops(chain).back(), ']');
}
