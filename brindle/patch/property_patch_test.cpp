/*
 * Checks that property records end up in the right template holes and that node ids are read and
 * indexed as expected. The first test patches a freshly built page per case and compares its dump
 * with that of a page built from the edited markup, or with the dump before the patch where
 * nothing may change. The second covers number parsing and then the id index of a small tree.
 */
#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "brindle/patch/property_patch.h"

namespace brindle::patch {
namespace {

using document::testing::Engine;

constexpr std::string_view master_sheet = "html, body, div, p { display: block } head, style { display: none }";

// Paragraph 2 has text before and after its nested element, so a text record for it has no single
// hole to go to.
constexpr std::string_view page = "<style>.on { color: red }</style>"
                                  "<div data-kwid=\"1\" class=\"a\" style=\"width:10px\">one two</div>"
                                  "<p data-kwid=\"2\">left <b data-kwid=\"3\">bold</b> right</p>"
                                  "<p data-kwid=\"4\" title=\"t\">solo</p>";

TEST(PropertyPatch, RecordsReachTheirHoles)
{
    struct Case {
        std::vector<PropertyRecord> records;
        bool accepted;
        std::string_view after;
    };
    // An accepted case with an empty `after` is a record that repeats the present text. The "a &
    // b" value passes the mapping checks, so its refusal comes from apply_hole_patch.
    std::vector<Case> const cases = {
        { { { "", "three four five", 1, 1 } }, true,
            "<div data-kwid=\"1\" class=\"a\" style=\"width:10px\">three four five</div>" },
        { { { "class", "a on", 1, 0 }, { "style", "width:20px", 1, 0 } }, true,
            "<div data-kwid=\"1\" class=\"a on\" style=\"width:20px\">one two</div>" },
        { { { "", "BOLD", 3, 1 }, { "", "alone", 4, 1 } }, true,
            "<p data-kwid=\"2\">left <b data-kwid=\"3\">BOLD</b> right</p><p data-kwid=\"4\" title=\"t\">alone</p>" },
        { { { "", "one two", 1, 1 } }, true, "" },
        { { { "", "x", 2, 1 } }, false, "" },
        { { { "title", "u", 4, 0 } }, false, "" },
        { { { "", "x", 9, 1 } }, false, "" },
        { { { "", "a<b", 1, 1 } }, false, "" },
        { { { "class", "a\"b", 1, 0 } }, false, "" },
        { { { "class", "b", 1, 0 }, { "class", "c", 1, 0 } }, false, "" },
        { { { "", "a & b", 1, 1 } }, false, "" },
    };
    for (auto const& c : cases) {
        Engine engine;
        auto document = engine.build(page, master_sheet);
        auto ids = index_node_ids(*document);
        auto before = engine.dump(*document);
        std::uint8_t changed = 0;
        EXPECT_EQ(patch_properties(*document, engine.context, ids, c.records, changed), c.accepted)
            << c.records[0].value;
        if (!c.accepted || c.after.empty()) {
            EXPECT_EQ(engine.dump(*document), before) << c.records[0].value;
            EXPECT_EQ(changed, 0);
            continue;
        }
        EXPECT_EQ(changed, 1);
        std::string expected(page);
        auto rebuilt_text = std::string(c.after);
        // The changed elements replace their old text in the page.
        auto first_tag = rebuilt_text.substr(0, rebuilt_text.find('>'));
        // The search from 3 passes over the space in "<p ", so a paragraph is found by its tag and
        // id, `<p data-kwid="2"`, and the div by "<div" alone.
        auto start = expected.find(first_tag.substr(0, first_tag.find(' ', 3)));
        // The paragraph case rewrites paragraphs 2 and 4 together, so its range runs to the last
        // "</p>" of the page.
        auto end = start
            + (c.after.starts_with("<div") ? expected.find("</div>", start) + 6 - start
                                           : expected.rfind("</p>") + 4 - start);
        expected.replace(start, end - start, rebuilt_text);
        auto rebuilt = engine.build(expected, master_sheet);
        EXPECT_EQ(engine.dump(*document), engine.dump(*rebuilt)) << expected;
    }
}

TEST(PropertyPatch, NodeIds)
{
    struct Case {
        std::string_view value;
        std::int64_t expected;
    };
    Case const cases[] = {
        { "12", 12 },
        { "12abc", 12 },
        { " -5", -5 },
        { "+7", 7 },
        { "x", 0 },
        { "", 0 },
        { "NaN", 0 },
        { "2147483648", 2147483648 },
        { "99999999999999999999", INT64_MAX },
        { "-99999999999999999999", INT64_MIN },
        { "-9223372036854775808", INT64_MIN },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(leading_decimal(c.value), c.expected) << c.value;
    }
    Engine engine;
    // Id 5 occurs twice, and the nested, later element must win. The style element's 7 must not be
    // indexed.
    auto document = engine.build("<div data-kwid=5 id=a><p data-kwid=5 id=b></p></div><p data-kwid=6 id=c>"
                                 "<style data-kwid=7></style>",
        master_sheet);
    auto ids = index_node_ids(*document);
    EXPECT_EQ(ids.at(5), engine.by_id(*document, "b"));
    EXPECT_EQ(ids.at(6), engine.by_id(*document, "c"));
    EXPECT_FALSE(ids.contains(7));
}

}
}
