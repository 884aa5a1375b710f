#include <map>
#include <set>

#include <gtest/gtest.h>

#include "brindle/css/component_values.h"
#include "brindle/css/css_tokenizer.h"
#include "brindle/string_id/document_names.h"
#include "brindle/stylesheet/style_sheet.h"

namespace brindle::stylesheet {
namespace {

using namespace std::string_literals;

std::string structure_of(std::span<css::CssToken const> tokens);

// Records imports and serves fixed texts for them; logs the declarations its filter sees
// while `filter_log` is set.
class TestContainer : public css::DefaultDocumentContainer {
public:
    // Refuses "x-refused", and "x-alternate" at every second call for it.
    bool filter_declaration(std::string_view name, std::span<css::CssToken const> value) override
    {
        bool keep = name != "x-refused" && (name != "x-alternate" || ++alternate_calls % 2 == 1);
        if (filter_log) {
            *filter_log += std::string(name) + '=' + structure_of(value) + " <" + css::serialize_css_tokens(value)
                + (keep ? ">;" : ">-;");
        }
        return keep;
    }
    std::string load_import(std::string_view url, std::string& base_url) override
    {
        imports.emplace_back(url);
        if (auto it = sheets.find(std::string(url)); it != sheets.end()) {
            base_url = "imported/";
            return it->second;
        }
        return {};
    }
    bool filter_at_rule(std::string_view name) override { return name != "refused"; }

    std::vector<std::string> imports;
    std::map<std::string, std::string> sheets;
    std::string* filter_log { nullptr };
    std::uint64_t alternate_calls { 0 };
};

// A typed value as text: its tag, then its plain fields, tokens as written.
std::string value_text(style::PropertyValue const& value)
{
    std::string out = std::to_string(static_cast<int>(value.tag()));
    auto length = [](css_length::CssLength const& length) {
        return std::to_string(length.unit) + '/' + std::to_string(length.value) + (length.calc ? "/calc" : "");
    };
    if (auto const* tokens = value.get_if<css::CssTokenList>()) {
        out += '<' + css::serialize_css_tokens(*tokens) + '>';
    } else if (auto const* text = value.get_if<std::string>()) {
        out += '"' + *text + '"';
    } else if (auto const* word = value.get_if<style::PropertyValue::Enum>()) {
        out += '=' + std::to_string(word->value);
    } else if (auto const* number = value.get_if<style::PropertyValue::Number>()) {
        out += '=' + std::to_string(number->value);
    } else if (auto const* single = value.get_if<css_length::CssLength>()) {
        out += '=' + length(*single);
    } else if (auto const* lengths = value.get_if<std::vector<css_length::CssLength>>()) {
        for (auto const& item : *lengths) {
            out += ' ' + length(item);
        }
    } else if (auto const* color = value.get_if<web_color::ColorValue>()) {
        out += '=' + std::to_string(int(color->flag)) + '/' + std::to_string(color->color.red) + '/'
            + std::to_string(color->color.green) + '/' + std::to_string(color->color.blue) + '/'
            + std::to_string(color->color.alpha);
    }
    return out;
}

class StyleSheetTest : public ::testing::Test {
protected:
    CssStyleSheet parse(std::string_view bytes)
    {
        CssStyleSheet sheet;
        sheet.sheet_tag = 7;
        parse_style_sheet(sheet, bytes, "base/", context, nullptr, ImportsAllowed::Yes);
        EXPECT_EQ(sheet.layer_depth, 0);
        return sheet;
    }

    std::string tag_of(css::Selector const& selector) { return *names.name_of(selector.compound.tag); }
    // A rule's typed declarations, one "name!=value;" each (`value_text`).
    std::string typed_text(style::Style const& style)
    {
        std::string out;
        for (auto const& [property, declared] : style.properties) {
            out += *names.name_of(property) + (declared.important ? "!" : "") + '=' + value_text(declared.value) + ';';
        }
        return out;
    }

    std::shared_ptr<string_id::StringIdTable> table = string_id::StringIdTable::with_builtin_names();
    string_id::DocumentNames names { *table };
    TestContainer container;
    StyleSheetContext context { names, container, std::nullopt, css::DocumentMode::NoQuirks, 800, 600, {} };
};

TEST_F(StyleSheetTest, accepts_imports_only_before_style_rules_and_blocks)
{
    struct Case {
        std::string_view input;
        std::vector<std::string> imports;
    };
    Case const cases[] = {
        { "@import url(a.css); a{color:red}", { "a.css" } },
        { "a{color:red} @import url(a.css);", {} },
        { "@foo; @import 'b.css';", { "b.css" } },
        { "@charset 'x'; @layer l; @import 'b.css';", { "b.css" } },
        { "@import foo; @import 'c.css';", { "c.css" } },
        { "a! {} @import 'd.css';", { "d.css" } },
        { "@media print {} @import 'e.css';", {} },
        { "@supports (x:y) {} @import 'e.css';", {} },
        { "@layer x {} @import 'e.css';", {} },
        { "@media print { @import 'f.css'; }", {} },
        { "@supports (a:b) { @import 'f.css'; }", {} },
        { "@layer { @import 'f.css'; }", {} },
        { "@import src('g.css');", { "g.css" } },
        { "@import url(' h.css ');", { "h.css" } },
        // A url() function with whitespace around its string has more than one child.
        { "@import url( 'h.css' ); @import 'j.css';", { "j.css" } },
        { "@media print; @import 'i.css';", { "i.css" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        container.imports.clear();
        (void)parse(c.input);
        EXPECT_EQ(container.imports, c.imports);
    }
}

TEST_F(StyleSheetTest, binds_imported_rules_to_the_import_media_list)
{
    container.sheets["a.css"] = "x {}";
    auto sheet = parse("@import url(a.css) screen; y {}");
    ASSERT_EQ(sheet.selectors.size(), 2u);
    auto const& imported = *sheet.selectors[0];
    EXPECT_EQ(tag_of(imported), "x");
    ASSERT_TRUE(imported.style->media);
    ASSERT_EQ(imported.style->media->lists.size(), 1u);
    EXPECT_EQ(imported.style->media->lists[0].at(0).media_type, media_query::media_type_screen);
    EXPECT_EQ(imported.style->base_url(), "imported/");
    EXPECT_EQ(sheet.selectors[1]->style->media, nullptr);
    EXPECT_EQ(sheet.selectors[1]->style->base_url(), "base/");
}

TEST_F(StyleSheetTest, nests_media_contexts_outermost_first)
{
    auto sheet = parse("@media print { @media screen { a{} } } @media { b{} } @media print { c{} }");
    ASSERT_EQ(sheet.selectors.size(), 3u);
    auto const& a = *sheet.selectors[0];
    ASSERT_TRUE(a.style->media);
    ASSERT_EQ(a.style->media->lists.size(), 2u);
    EXPECT_EQ(a.style->media->lists[0].at(0).media_type, media_query::media_type_print);
    EXPECT_EQ(a.style->media->lists[1].at(0).media_type, media_query::media_type_screen);
    EXPECT_EQ(a.style->media->matches, 0);
    EXPECT_EQ(sheet.selectors[1]->style->media, nullptr);
    ASSERT_TRUE(sheet.selectors[2]->style->media);
    EXPECT_EQ(sheet.selectors[2]->style->media->lists.size(), 1u);
    // Every media context used was recorded for the document.
    EXPECT_GE(context.media_contexts.size(), 3u);
}

TEST_F(StyleSheetTest, keeps_supports_blocks_whose_condition_holds)
{
    EXPECT_EQ(parse("@supports (display:flex) { a{} }").selectors.size(), 1u);
    EXPECT_EQ(parse("@supports (display:flex) x { a{} }").selectors.size(), 0u);
    EXPECT_EQ(parse("@supports not (display:flex) { a{} }").selectors.size(), 0u);
    EXPECT_EQ(parse("@supports (display:flex) and (color:) { a{} }").selectors.size(), 0u);
    EXPECT_EQ(parse("@supports (display:flex) ;").selectors.size(), 0u);
    EXPECT_EQ(parse("@supports (display:flex) { a{} } ").selectors.size(), 1u);
}

TEST_F(StyleSheetTest, marks_layered_rules)
{
    auto sheet = parse("@layer base { a{} } b{} @layer x, y; c{}");
    ASSERT_EQ(sheet.selectors.size(), 3u);
    EXPECT_EQ(sheet.selectors[0]->in_layer, 1);
    EXPECT_EQ(sheet.selectors[1]->in_layer, 0);
    EXPECT_EQ(sheet.selectors[2]->in_layer, 0);
}

TEST_F(StyleSheetTest, binds_selectors_to_their_rule)
{
    auto sheet = parse("a, b { color: red } #c.d {}");
    ASSERT_EQ(sheet.selectors.size(), 3u);
    EXPECT_EQ(sheet.selectors[0]->style, sheet.selectors[1]->style);
    EXPECT_NE(sheet.selectors[0]->style, sheet.selectors[2]->style);
    EXPECT_EQ(sheet.selectors[0]->order, 0);
    EXPECT_EQ(sheet.selectors[1]->order, 1);
    EXPECT_EQ(sheet.selectors[2]->order, 2);
    EXPECT_EQ(sheet.selectors[2]->style->sheet_tag, 7u);
    EXPECT_EQ(sheet.selectors[2]->specificity, (css::Specificity { 0, 1, 1, 0 }));
    EXPECT_EQ(typed_text(sheet.selectors[0]->style->style), "color=8=0/255/0/0/255;-bn-raw-color=13<red>;");
    EXPECT_EQ(css::serialize_css_tokens(sheet.selectors[0]->style->prelude.unpack()), "a, b ");

    EXPECT_TRUE(parse("a!, b {}").selectors.empty());
    EXPECT_TRUE(parse("a").selectors.empty());
    EXPECT_TRUE(parse("@refused { a{} } @refused-not;").selectors.empty());
    EXPECT_EQ(parse("@unknown { a{} } b{}").selectors.size(), 1u);
    EXPECT_EQ(parse("<!-- a{} -->").selectors.size(), 1u);
}

// What a rule's declarations say for merging, counters and importance, as
// "touches important reach": counter properties alone, among others and important,
// repeated and shorthand declarations, important ones anywhere, an empty block.
TEST_F(StyleSheetTest, notes_counters_importance_and_merge_reach_of_each_rule)
{
    struct Case {
        std::string_view sheet;
        std::string_view expected;
    };
    Case const cases[] = {
        { "a {}", "0 0 0" },
        { "a { color: red }", "0 0 6" },
        { "a { color: red !important }", "0 1 6" },
        { "a { margin: 1px 2px; padding: 3px !important; color: blue }", "0 1 30" },
        { "a { color: red; color: blue; margin-left: 1px; color: green }", "0 0 20" },
        { "a { counter-reset: x }", "1 0 -1" },
        { "a { counter-increment: x 2 }", "1 0 -1" },
        { "a { color: red; counter-increment: x !important; margin: 0 }", "1 1 -1" },
        { "a { counter-reset: x; counter-increment: y; counter-reset: z }", "1 0 -1" },
        { "a { content: counter(x); border: 1px solid red }", "0 0 39" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sheet);
        auto sheet = parse(c.sheet);
        ASSERT_EQ(sheet.selectors.size(), 1u);
        auto const& rule = *sheet.selectors[0]->style;
        EXPECT_EQ(std::to_string(rule.touches_counters() ? 1 : 0) + ' ' + std::to_string(rule.holds_important() ? 1 : 0)
                + ' ' + std::to_string(rule.merge_reach()),
            c.expected);
    }
}

// A rule's block is typed at parse time into the rule's style. "-bn-anim" stops the raw
// twin copies of the declarations after it, up to the end of its block only; values that
// are no well-formed CSS and unknown properties store nothing.
TEST_F(StyleSheetTest, types_each_block_with_the_animation_marker_scoped_to_it)
{
    struct Case {
        std::string_view input;
        std::vector<std::string> styles;
    };
    Case const cases[] = {
        { "a { color: red; -bn-anim: 1; opacity: .5 } b { width: 1px }",
            { "color=8=0/255/0/0/255;opacity=7=0.500000;-bn-raw-color=13<red>;",
                "width=5=9/1.000000;-bn-raw-width=13<1px>;" } },
        { "a { -bn-anim: x } a { opacity: 1 !important; opacity: 0 }",
            { "", "opacity!=7=1.000000;-bn-raw-opacity!=13<1>;" } },
        { "a { nonsense: 1; width: f( ]; --v: a ) b; --w: {x} }", { "--w=13<{x}>;" } },
        // The marker is compared as written: other cases are an unknown property.
        { "a { -bn-anIm: 1; color: red } b { -BN-ANIM: 1; color: red }",
            { "color=8=0/255/0/0/255;-bn-raw-color=13<red>;", "color=8=0/255/0/0/255;-bn-raw-color=13<red>;" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto sheet = parse(c.input);
        std::vector<std::string> styles;
        for (auto const* selector : sheet.selectors) {
            styles.push_back(typed_text(selector->style->style));
        }
        EXPECT_EQ(styles, c.styles);
    }
}

// What a sheet keeps outlives the parse and moves with the sheet: rules and compounds too
// large for one arena block, values and preludes held outside their records, base URLs
// of imports and media contexts whose parse is gone.
TEST_F(StyleSheetTest, keeps_every_kind_of_record_alive_with_the_sheet)
{
    std::string many_conditions = "a";
    for (int i = 0; i < 600; ++i) {
        many_conditions += ".c" + std::to_string(i);
    }
    std::string many_declarations;
    for (int i = 0; i < 300; ++i) {
        many_declarations += "color: red; width: calc(" + std::to_string(i) + "px + 100% - 3em);";
    }
    container.sheets["a.css"] = "i { top: 0 }";
    auto text = "@import url(a.css) print; " + many_conditions + " /* c */ > b { " + many_declarations
        + " } @media screen { p, q:not([x='Y' i]) { margin: 0 } } r{}";
    CssStyleSheet moved;
    {
        auto sheet = parse(text);
        moved = std::move(sheet);
        EXPECT_TRUE(sheet.selectors.empty());
    }
    CssStyleSheet sheet;
    sheet = std::move(moved);
    ASSERT_EQ(sheet.selectors.size(), 5u);
    auto const& imported = *sheet.selectors[0];
    EXPECT_EQ(tag_of(imported), "i");
    EXPECT_EQ(imported.style->base_url(), "imported/");
    ASSERT_TRUE(imported.style->media);
    EXPECT_EQ(imported.style->media->lists.size(), 1u);
    auto const& big = *sheet.selectors[1];
    EXPECT_EQ(tag_of(big), "b");
    ASSERT_TRUE(big.left);
    EXPECT_EQ(big.left->compound.conditions.size(), 600u);
    EXPECT_EQ(*names.name_of(big.left->compound.conditions.at(599).name), "c599");
    EXPECT_EQ(big.specificity, (css::Specificity { 0, 0, 600, 2 }));
    EXPECT_EQ(big.style->base_url(), "base/");
    // Every value typed, the last of each property staying; the twins hold the tokens.
    EXPECT_EQ(typed_text(big.style->style),
        "color=8=0/255/0/0/255;width=5=16/0.000000/calc;-bn-raw-color=13<red>;-bn-raw-width=13<calc(299px+100%-3em)>;");
    EXPECT_EQ(css::serialize_css_tokens(big.style->prelude.unpack()), many_conditions + "  > b ");
    EXPECT_EQ(sheet.selectors[2]->style, sheet.selectors[3]->style);
    ASSERT_TRUE(sheet.selectors[3]->style->media);
    auto const& negated = sheet.selectors[3]->compound.conditions.at(0);
    ASSERT_EQ(negated.arguments().size(), 1u);
    EXPECT_EQ(negated.arguments()[0]->compound.conditions.at(0).value(), "y");
    EXPECT_EQ(sheet.selectors[4]->style->media, nullptr);
    EXPECT_EQ(sheet.selectors[4]->order, 4);
}

// The token lists a rule keeps (values held as tokens, raw twins) hold no room beyond
// their tokens, whatever the reading of the block reserved: a sheet keeps what it stores.
TEST_F(StyleSheetTest, keeps_token_values_without_spare_room)
{
    auto sheet = parse(".a { box-shadow: 0 1px 2px rgba(0, 0, 0, .1), 0 2px red; margin-top: 1px; opacity: .5 }"
                       " .b { transition: opacity 1s; grid-template-columns: repeat(2, 1fr) }");
    ASSERT_EQ(sheet.selectors.size(), 2u);
    std::size_t lists = 0;
    for (auto const* selector : sheet.selectors) {
        for (auto const& [property, declared] : selector->style->style.properties) {
            if (auto const* tokens = declared.value.get_if<css::CssTokenList>()) {
                SCOPED_TRACE(*names.name_of(property));
                EXPECT_EQ(tokens->capacity(), tokens->size());
                ++lists;
            }
        }
    }
    // box-shadow, opacity and margin-top with their twins, transition's and the grid's.
    EXPECT_GE(lists, 6u);
}

TEST_F(StyleSheetTest, parses_token_input_without_changing_it)
{
    auto tokens = css::CssTokenizer(css::preprocess_css_text("a{} b{}")).run();
    auto copy = tokens;
    CssStyleSheet sheet;
    parse_style_sheet(sheet, std::span<css::CssToken const>(tokens), "", context, nullptr, ImportsAllowed::Yes);
    EXPECT_EQ(sheet.selectors.size(), 2u);
    EXPECT_EQ(css::serialize_css_tokens(tokens), css::serialize_css_tokens(copy));
}

TEST_F(StyleSheetTest, survives_hostile_nesting)
{
    // A million-deep nest of every opener, and a million at-keywords; each ends the sheet
    // (nothing closes it), so only a rule whose block opened before the nest is kept.
    std::size_t const depth = 1000000;
    struct Case {
        std::string text;
        std::size_t selectors;
        // Typed entries of the first rule ("color" and its raw twin).
        std::size_t declarations;
    };
    Case const cases[] = {
        { "b{color:red} " + std::string(depth, '('), 1, 2 },
        { "b{color:red} " + std::string(depth, '{'), 1, 2 },
        { "a{color:red;x:" + std::string(depth, '['), 1, 2 },
        { "a{color:red;x:" + std::string(depth, '('), 1, 2 },
        { "@media " + std::string(depth, '(') + "{a{}}", 0, 0 },
        { "@supports " + std::string(depth, '(') + "{a{}}", 0, 0 },
        { "b{color:red} " + std::string(depth, '@'), 1, 2 },
        { "b{color:red} " + std::string(depth / 2, '[') + std::string(depth / 2, ']') + " c{}", 1, 2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        auto sheet = parse(c.text);
        ASSERT_EQ(sheet.selectors.size(), c.selectors);
        if (c.selectors > 0) {
            EXPECT_EQ(sheet.selectors[0]->style->style.properties.size(), c.declarations);
        }
    }
    auto nested_media = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) {
            text += "@media screen{";
        }
        return text + "a{}";
    };
    auto sheet = parse(nested_media(100));
    ASSERT_EQ(sheet.selectors.size(), 1u);
    EXPECT_EQ(sheet.selectors[0]->style->media->lists.size(), 100u);
    // Past the 128-level cut the rule is gone.
    EXPECT_TRUE(parse(nested_media(200)).selectors.empty());
}

// One sheet of a million distinct class names adds at most a document's share of names
// to the shared table; the rest are the document's own, go with it, and still match
// exactly: every kept selector reads back its own class name, and a name met again
// keeps its id.
TEST(StyleSheetNames, a_million_class_names_add_only_the_share_to_the_shared_table)
{
    auto table = string_id::StringIdTable::with_builtin_names();
    auto size_before = table->size();
    std::size_t const count = 1000000;
    std::string text;
    text.reserve(count * 14);
    for (std::size_t i = 0; i < count; ++i) {
        // Every thousandth rule is kept; the others are dropped after their class is read.
        text.append(".c").append(std::to_string(i)).append(i % 1000 == 0 ? "{}" : "!{}");
    }
    // Names seen before, shared and own.
    text.append(".c5, .c999000 {}");
    {
        string_id::DocumentNames names(*table);
        css::DefaultDocumentContainer container;
        StyleSheetContext context { names, container, std::nullopt, css::DocumentMode::NoQuirks, 0, 0, {} };
        CssStyleSheet sheet;
        parse_style_sheet(sheet, std::string_view(text), "", context, nullptr, ImportsAllowed::Yes);
        EXPECT_LE(table->size(), size_before + 20000);
        EXPECT_GE(names.own_names(), count - 20000);
        ASSERT_EQ(sheet.selectors.size(), count / 1000 + 2);
        std::set<std::uint32_t> ids;
        for (std::size_t i = 0; i < count / 1000; ++i) {
            auto const& condition = sheet.selectors[i]->compound.conditions.at(0);
            std::string expected = "c";
            expected += std::to_string(i * 1000);
            EXPECT_EQ(*names.name_of(condition.name), expected);
            ids.insert(condition.name);
        }
        EXPECT_EQ(ids.size(), count / 1000);
        std::uint32_t c5 = 0;
        ASSERT_TRUE(names.find("c5", c5));
        EXPECT_FALSE(string_id::DocumentNames::is_own_id(c5));
        EXPECT_EQ(sheet.selectors[count / 1000]->compound.conditions.at(0).name, c5);
        auto late = sheet.selectors[count / 1000 + 1]->compound.conditions.at(0).name;
        EXPECT_TRUE(string_id::DocumentNames::is_own_id(late));
        EXPECT_EQ(late, sheet.selectors[999]->compound.conditions.at(0).name);
    }
    // The document's own names went with it; the shared table kept only the share.
    auto size_after = table->size();
    EXPECT_LE(size_after, size_before + 20000);
    string_id::DocumentNames next(*table);
    std::uint32_t id = 0;
    EXPECT_FALSE(next.find("c999000", id));
    EXPECT_EQ(table->size(), size_after);
}

TEST(StyleSheetDecoding, decodes_by_byte_order_mark)
{
    struct Case {
        std::string input;
        std::string expected;
    };
    Case const cases[] = {
        { "\xEF\xBB\xBF"
          "a",
            "a" },
        { "\xFF\xFE"
          "a\0\xE9\0"s,
            "a\xC3\xA9" },
        { "\xFE\xFF\0a\0\xE9"s, "a\xC3\xA9" },
        { "\xFF\xFE"
          "=\xD8\x00\xDE"s,
            "\xF0\x9F\x98\x80" },
        { "\xFF\xFE"
          "=\xD8"
          "a\0"s,
            "\xEF\xBF\xBD"
            "a" },
        { "\xFF\xFE"
          "a\0b"s,
            "a\xEF\xBF\xBD" },
        { "\xFF\xFE"
          "=\xD8"s,
            "\xEF\xBF\xBD" },
        { "\xFF\xFE"
          "\x00\xDC"s,
            "\xEF\xBF\xBD" },
        { "\xC3\x28", "\xEF\xBF\xBD(" },
        { "\xE2\x82", "\xEF\xBF\xBD" },
        { "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80" },
        { "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "\xFF", "\xEF\xBF\xBD" },
        { "\xEF", "\xEF\xBF\xBD" },
        { "", "" },
        { "@charset \"utf-16\"; a", "@charset \"utf-16\"; a" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(decode_style_sheet_bytes(c.input), c.expected);
    }
}

// The shortcut that skips the decoded copy must agree with decoding, byte for byte.
TEST(StyleSheetDecoding, says_which_texts_decode_to_themselves)
{
    auto agrees = [](std::string const& bytes) {
        return decodes_to_itself(bytes) == (decode_style_sheet_bytes(bytes) == bytes);
    };
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            std::string bytes { static_cast<char>(a), static_cast<char>(b) };
            ASSERT_TRUE(agrees(bytes)) << a << ' ' << b;
        }
    }
    unsigned char const leads[] = { 0x7F, 0x80, 0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5 };
    unsigned char const follows[] = { 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBB, 0xBF, 0xC0 };
    for (auto lead : leads) {
        for (auto second : follows) {
            for (auto third : follows) {
                for (auto fourth : follows) {
                    // Also past the eight-byte ASCII step.
                    std::string bytes = "abcdefgh";
                    bytes += { static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third) };
                    ASSERT_TRUE(agrees(bytes)) << bytes;
                    bytes += static_cast<char>(fourth);
                    ASSERT_TRUE(agrees(bytes)) << bytes;
                    ASSERT_TRUE(agrees(bytes.substr(8)));
                }
            }
        }
    }
    // One sequence at every place of a long ASCII text, across the wider ASCII steps.
    std::string const sequences[] = { "\xC3\xA9", "\xC3", "\x80", "\xE2\x82\xAC", "\xED\xA0\x80", "\xF0\x9F\x98\x80" };
    for (auto const& sequence : sequences) {
        for (std::size_t at = 0; at <= 300; ++at) {
            std::string bytes(300, 'a');
            bytes.insert(at, sequence);
            ASSERT_TRUE(agrees(bytes)) << at;
        }
    }
    EXPECT_TRUE(decodes_to_itself(std::string(1000, 'a')));
    EXPECT_TRUE(decodes_to_itself("a { color: red }"));
    EXPECT_FALSE(decodes_to_itself("\xEF\xBB\xBF"
                                   "a"));
}

TEST_F(StyleSheetTest, parses_a_utf16_sheet)
{
    std::string utf16 = "\xFF\xFE"s;
    for (char c : std::string_view("a.b{}")) {
        utf16 += c;
        utf16 += '\0';
    }
    auto sheet = parse(utf16);
    ASSERT_EQ(sheet.selectors.size(), 1u);
    EXPECT_EQ(tag_of(*sheet.selectors[0]), "a");
}

// Every field of a value's tokens and their nesting, e.g.
// "-100[calc]'calc('{-12=1'1' 43' ' -10[px]=2'2px'}".
std::string structure_of(std::span<css::CssToken const> tokens)
{
    std::string out;
    for (auto const& token : tokens) {
        if (!out.empty()) {
            out += ' ';
        }
        out += std::to_string(token.kind);
        if (!token.text.empty()) {
            out += '[' + token.text + ']';
        }
        if (token.number != 0 || token.non_integer != 0 || token.hash_is_id != 0) {
            out += '=' + std::to_string(token.number) + '/' + std::to_string(token.non_integer) + '/'
                + std::to_string(token.hash_is_id);
        }
        if (!token.source_text.empty()) {
            out += '\'' + token.source_text + '\'';
        }
        if (token.has_children()) {
            out += '{' + structure_of(token.children) + '}';
        }
    }
    return out;
}

// The declarations of a style rule are read straight from the tokenizer; reading them
// from a block built first (token input of component values) must give the same sheet.
// A sheet reads alike whether declarations met again as written take what they stored
// before or are read and typed anew: values, order, importance, var() flags, written
// hashes and what the container's filter is given and answers, in order; and so whether
// whole blocks met again as written are taken alike or not. Every block comes six times,
// so the third and later are taken again, the fourth and later as whole blocks, and the
// sixth copies the style the fifth was finished into.
TEST_F(StyleSheetTest, takes_declarations_met_again_as_written_alike)
{
    // Every field that tells typed values apart.
    auto full_text = [&](style::PropertyValue const& value) {
        std::string out = value_text(value);
        auto length = [](css_length::CssLength const& length) {
            return std::to_string(length.unit) + '/' + std::to_string(length.value) + '/'
                + std::to_string(length.predefined) + (length.calc ? "/calc" : "");
        };
        if (auto const* tokens = value.get_if<css::CssTokenList>()) {
            out += structure_of(*tokens);
        } else if (auto const* texts = value.get_if<std::vector<std::string>>()) {
            for (auto const& text : *texts) {
                out += " \"" + text + '"';
            }
        } else if (auto const* words = value.get_if<std::vector<std::uint32_t>>()) {
            for (auto word : *words) {
                out += ' ' + std::to_string(word);
            }
        } else if (auto const* single = value.get_if<css_length::CssLength>()) {
            out += ' ' + length(*single);
        } else if (auto const* pairs = value.get_if<std::vector<style::PropertyValue::LengthPair>>()) {
            for (auto const& [x, y] : *pairs) {
                out += ' ' + length(x) + ',' + length(y);
            }
        } else if (auto const* layers = value.get_if<std::vector<style::BackgroundLayer>>()) {
            for (auto const& layer : *layers) {
                out += " [" + layer.url + ' ' + std::to_string(layer.image_kind) + ' '
                    + std::to_string(layer.gradient.kind) + ']';
            }
        }
        return out;
    };
    auto dump = [&](CssStyleSheet const& sheet) {
        std::string out;
        for (auto const* selector : sheet.selectors) {
            auto const& style = selector->style->style;
            out += tag_of(*selector) + " hash " + std::to_string(selector->style->written_hash) + " counter "
                + std::to_string(style.order_counter) + " ancestors " + std::to_string(style.ancestor_values) + " {";
            for (auto const& [property, declared] : style.properties) {
                out += *names.name_of(property) + (declared.important ? "!" : "") + (declared.has_var ? "$" : "") + '#'
                    + std::to_string(declared.order) + '=' + full_text(declared.value) + ';';
            }
            out += "}\n";
        }
        return out;
    };
    std::string const blocks[] = {
        "color: red; width : calc( 1px + 2% ) !important; opacity: .5 !important",
        "color: red !important; color: blue; margin: 0 auto; margin-left: 1px",
        "background: url(x.png) no-repeat 0 0 / 4px 4px, linear-gradient(red, blue); list-style: url(y.png) inside",
        "width: calc(100% - var(--g, 1px)); --g: 2px; --G: { a }; color: var(--c)",
        "COLOR: Red; Margin: 1PX; --Up: A",
        "-bn-anim: 1; color: red; box-shadow: 0 1px 2px red",
        "color: red; box-shadow: 0 1px 2px red",
        "margin: 0 auto /* ; */ ; padding: 1px /* c */ ; top: /* a */ 1px",
        "content: 'a;b'; quotes: \"}\" \"{\"; content: 'a",
        "x: f(a;b); y: [;]; z: (}); w: a\\; v: b",
        "all: inherit; color: initial; display: revert; width: unset",
        "font: 600 14px/1.4 -apple-system, \"Segoe UI\", sans-serif; transition: opacity .2s ease-in-out",
        "grid-template-columns: repeat(auto-fill, minmax(120px, 1fr)); border: 1px solid #e0e0e0",
        "width: 10vw; height: env(safe-area-inset-top, 3px); color: color-mix(in srgb, red, blue)",
        "nonsense: 1; width: f( ]; color: ); opacity: !important; top: 1px ! important",
        "color:red}x{color:red",
        "padding: 1px 2px !important; margin: 0; padding-left: 3px; margin: 1px !important; font: 12px serif",
        "color: red; x-refused: 1; margin: 0",
        "x-alternate: 1; color: red; x-alternate: 2; x-alternate: 1",
        "color: red; bad; margin: 0; @media x { a { b: c } } top: 1px; & b { c: d } left: 1px",
        "color: red /* } */; margin: 0 /* ; */; /* { */ top: 1px",
        "x: {a}; color: red",
        "--v: 1px; width: var(--v); --w: var(--v)",
        "width: 10vw; height: 5vh; margin: 1vmin 2vmax",
    };
    std::vector<std::string> texts;
    for (auto const& block : blocks) {
        std::string text;
        for (int i = 0; i < 6; ++i) {
            text += "a" + std::to_string(i) + " { " + block + " }\n";
        }
        texts.push_back(text);
    }
    // The same values at other depths, after an import of a base URL of its own, and at the
    // end of the text without a stop.
    std::string nested;
    for (int i = 0; i < 127; ++i) {
        nested += "@media screen{";
    }
    texts.push_back("a { color: red; x: (((1))) } " + nested
        + "a { color: red; x: (((1))) } b { color: red; x: (((1))) }" + std::string(127, '}')
        + "a { color: red; x: (((1))) } b { color: red; x: (((1))) } c { x: (((1))) }");
    container.sheets["i.css"] = "a{background:url(p.png);list-style:url(q.png)}b{background:url(p.png)}";
    texts.push_back("@import 'i.css'; a{background:url(p.png);list-style:url(q.png)} b{background:url(p.png)} "
                    "c{background:url(p.png);list-style:url(q.png)} d{background:url(p.png);list-style:url(q.png)}");
    texts.push_back("a{color:red} b{color:red} c{color:red} d{color:red");
    // Blocks that differ from a remembered one in one byte, or only past its end, or only
    // in the blocks open around them.
    texts.push_back("a{color:red;margin:0}a{color:red;margin:0}a{color:red;margin:0}b{color:red;margin:0}"
                    "c{color:red;margin:1}d{color:red;margin:0 }e{color:red;margin:0;}f{color:red;margin:0}"
                    "g{color:red;margin:0}h{color:red;margin:0");
    texts.push_back("a{color:red}a{color:red}a{color:red}a{color:red}@media screen{b{color:red}b{color:red}"
                    "@media print{c{color:red}c{color:red}}d{color:red}}e{color:red}@layer x{f{color:red}}");
    // A block taken whole whose declaration the filter refuses the next time.
    std::string alternating;
    for (int i = 0; i < 8; ++i) {
        alternating += "a{x-alternate:1;color:red;margin:0}";
    }
    texts.push_back(alternating);
    texts.push_back("a{-bn-anim:1;box-shadow:0 1px red}a{box-shadow:0 1px red}a{-bn-anim:1;box-shadow:0 1px red}"
                    "a{-bn-anim:1;box-shadow:0 1px red}a{box-shadow:0 1px red}a{box-shadow:0 1px red}"
                    "a{-bn-anim:1;box-shadow:0 1px red}a{box-shadow:0 1px red}");
    // Values whose stop lies at every place around the sixteen-byte steps of its search, up
    // to the end of the text; a stop found a byte early would take the shorter value.
    for (std::size_t size = 1; size <= 40; ++size) {
        std::string const value(size, 'a');
        texts.push_back("a{--v:" + value + "}b{--v:" + value + "}c{--v:" + value + ";color:red}d{--v:" + value
            + "a;color:red}e{--v:" + value + "b}f{--v:" + value + "}");
    }
    std::string log;
    container.filter_log = &log;
    auto read = [&](std::string_view text, style::RememberWritten remember) {
        context.remember_written = remember;
        container.alternate_calls = 0;
        auto out = dump(parse(text)) + log;
        log.clear();
        return out;
    };
    for (auto const& text : texts) {
        SCOPED_TRACE(text);
        auto const anew = read(text, style::RememberWritten::No);
        EXPECT_EQ(read(text, style::RememberWritten::Declarations), anew);
        EXPECT_EQ(read(text, style::RememberWritten::Yes), anew);
    }
    container.filter_log = nullptr;
    context.remember_written = style::RememberWritten::Yes;
}

// Values of every length of tail past whole words (and the packed bytes of important ones)
// keep the block hashes they were first given: caches key on them.
TEST_F(StyleSheetTest, keeps_written_hashes_of_values_of_every_length)
{
    // Plain, then important, for the values "a" to "abcdefghijklmnopqr".
    constexpr std::pair<std::uint64_t, std::uint64_t> hashes[] = {
        { 799506610716001740ull, 5476074403125120749ull },
        { 13830951791337978087ull, 4094574615174607016ull },
        { 12899497719335580584ull, 12829394117894524183ull },
        { 10286893082769752655ull, 3646396978802716212ull },
        { 5124650167779491381ull, 13636346230596490018ull },
        { 563904938925140709ull, 16772114867170512136ull },
        { 10620176464214081693ull, 14894101606671763843ull },
        { 12594688678135410617ull, 12570982680038475105ull },
        { 10971918762890945240ull, 14398584158765817548ull },
        { 5513023275962807129ull, 1586387877214148912ull },
        { 8664407133597687017ull, 8740809923558745275ull },
        { 10034464704286897478ull, 9648637591088389685ull },
        { 1009220879792762260ull, 13824140834517152256ull },
        { 15159411691925108809ull, 10471008656781085179ull },
        { 6734777800806458979ull, 4765818328922209363ull },
        { 13426459052338644412ull, 8183048402875054089ull },
        { 1745686489773826712ull, 8739653948967223885ull },
        { 13302805808224964986ull, 18377746033831120959ull },
    };
    std::string const letters = "abcdefghijklmnopqrstuvwxyz";
    for (std::size_t size = 1; size <= std::size(hashes); ++size) {
        auto value = letters.substr(0, size);
        SCOPED_TRACE(value);
        auto sheet = parse("a{color:" + value + "} b{color:" + value + "!important}");
        ASSERT_EQ(sheet.selectors.size(), 2u);
        EXPECT_EQ(sheet.selectors[0]->style->written_hash, hashes[size - 1].first);
        EXPECT_EQ(sheet.selectors[1]->style->written_hash, hashes[size - 1].second);
    }
}

TEST_F(StyleSheetTest, reads_style_blocks_from_bytes_flat_tokens_and_component_values_alike)
{
    auto nested_media = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) {
            text += "@media screen{";
        }
        return text;
    };
    auto dump = [&](CssStyleSheet const& sheet) {
        std::string out;
        for (auto const& selector : sheet.selectors) {
            out += tag_of(*selector) + '#' + std::to_string(selector->order) + " media "
                + std::to_string(selector->style->media ? selector->style->media->lists.size() : 0) + " layer "
                + std::to_string(selector->in_layer) + " prelude " + structure_of(selector->style->prelude.unpack())
                + " {";
            out += typed_text(selector->style->style) + " }\n";
        }
        return out;
    };
    std::string const texts[] = {
        "a { color: red; width : calc( 1px + 2% ) !important } b{x:y}",
        "a { & .x; width: 1px } b { c: d }",
        "a { color: red; @foo { x: y } width: 2px; @bar; top: 0 } c{}",
        "a { x: y ] ) z: w; q: ( } ) r } s: t } b { u: v }",
        "a{;;color:red!IMPORTANT;;} b{color:red ! important}",
        "a{x:y! important; z:w !important ; q: !important; r:s!important!important} t{u:(v !important)}",
        "a { color: red",
        "a { color: [ red",
        "a { --My-Var: { A } ; COLOR: Red } b{}",
        "a { color red; width: 1px; {x} ; height: 2px; ! ; top: 3px }",
        "a { x: f(g(h(1, 2), [3]), {4}) } b{}",
        // Values the property parser refuses (empty blocks and functions, bad strings and
        // URLs, unmatched closers at any depth) beside values it keeps.
        "a { x: f(); y: g(1); z: ( ); w: [ /**/ ]; v: f(()); u: f(( 1 )) } b{c:d}",
        "a { x: f(a ] b); y: [a } b]; z: 1 ) 2; w: 1 ] 2; v: f(g(h(]))); u: (a [b]) } b{c:d}",
        "a { x: 'a\n; y: f('b\n); z: url(a b); w: f(url(c d)); v: url(e); u: \"f\" } b{c:d}",
        "a { x: !important; y: f() !important; z: (1) !important; w: ) !important } b{c:d}",
        // Braces and closers skipped as bytes on the direct road, beside comments and
        // closers that do not match.
        "a/**/{x:f(1 /**/)/**/;y:[ 1 ) 2 ] ; z:( 1 ] 2 )}/**/b{c:d}/**/ e {f:g}",
        "@media screen/**/{a{b:c}/**/}@media print{}d{e:f}@media (x:1){ g { h : i } }",
        "@x a b (c) [d] f(g) ; h{i:j} @y (a {b}) ; c{d:e} @z{} k{l:m}",
        "a{x:y!/**/important;z:w!/**/ important;q:r! /**/important} b{/**/c/**/:/**/d/**/;/**/}",
        "a{ -x: y; --v:1 2 ;\\66oo: bar; 1x: y; \xC3\xA9: z; -: q; x/**/y: z; e:f } b{c:d}",
        "a{x:y;;  ;\t\n ; z : } b{ : c; d:e }",
        "a{x:y !important   } b{x: !important} c{x:important} d{x:y ! important}",
        "a{x: y /* end",
        "a{x:y} b{x: f( }",
        "a { x: <!-- --> } <!-- b { y: z } -->",
        "a { x: " + std::string(300, '(') + "1" + std::string(300, ')') + "; y: 2 } b { z: 3 }",
        "a { x: " + std::string(300, '{') + "; y: 2 } b { z: 3 }",
        "x!, a { b: c } d { e: f }",
        // Preludes with blocks, functions, strings, escapes, comments and whitespace inside.
        "a /* c */ b , :is( c , d ) [ x = 'y' ]  > e:nth-child( 2n + 1 )\n\t{x:y} f\\:g,#h.i{} j(k{l:m}",
        "\\61 b, a:not( [x ~= \"y\"] , .z ) ::before {x:1e3} " + nested_media(126) + "a ( ( b ) ) { c: d }",
        "a:where( b /**/ c ) { } a{x: y}/**/b/**/{}",
        "@media screen { a { b: c } d { & e; f: g } } h { i: j }",
        "@media screen { a { b: c } } } d { e: f }",
        "@media screen { a { b: c }",
        "@media screen { x } y { z: w } @media print { @media screen { a { b: c } } d { e: f } } g { h: i }",
        "@supports (display:flex) { a{b:c} } @supports (foo:bar) { d{e:f} } @supports (display:flex) x { q{r:s} } "
        "g{h:i}",
        "@supports ((display:flex) and (not (x:y))) or selector(a) { a{b:c} } @supports not [x] { d{e:f} } "
        "@supports (color:red) and (width:f( 1px )) { g{h:i} } j{k:l}",
        "@layer x { a{b:c} } @layer y; d{e:f} @layer { @layer { g{h:i} } }",
        "@refused { a{b:c} } d{e:f} @foo { a{b:c} } g{h:i} @media { j{k:l} }",
        "@import url(a.css) { a{b:c} } d{e:f} @media screen; g{h:i}",
        "@media screen { a { b: c; @media print { d { e: f } } g: h } i { j: k } }",
        "@media screen { a { b: c } ] ) d { e: f } } g { h: i }",
        "a { b: c } @media screen { d { e: (f } g { h: i } } j { k: l }",
        nested_media(126) + "a{b:c}" + std::string(126, '}') + "d{e:f}",
        nested_media(127) + "a{b:c}" + std::string(127, '}') + "d{e:f}",
        nested_media(130) + "a{b:c}" + std::string(130, '}') + "d{e:f}",
        // Blocks cut at the nesting limit inside declarations, where the cut "}" would
        // otherwise meet the fence of the block around it.
        nested_media(126) + "a{b:(c}d); e:f}" + std::string(126, '}') + "g{h:i}",
        nested_media(127) + "a{b:(c}d); e:f}" + std::string(127, '}') + "g{h:i}",
        nested_media(127) + "a{b:c} @x{y} @z{ } d{e:f}" + std::string(127, '}') + "g{h:i}",
    };
    // Every declaration read, as the filter sees it before typing, on each road.
    std::string log;
    container.filter_log = &log;
    auto read = [&](CssStyleSheet const& sheet) {
        auto out = dump(sheet) + log;
        log.clear();
        return out;
    };
    for (auto const& text : texts) {
        SCOPED_TRACE(text);
        log.clear();
        auto from_bytes = read(parse(text));
        auto flat = css::CssTokenizer(css::preprocess_css_text(text)).run();
        CssStyleSheet flat_sheet;
        parse_style_sheet(
            flat_sheet, std::span<css::CssToken const>(flat), "base/", context, nullptr, ImportsAllowed::Yes);
        EXPECT_EQ(read(flat_sheet), from_bytes);
        css::consume_component_values(flat);
        CssStyleSheet values_sheet;
        parse_style_sheet(
            values_sheet, std::span<css::CssToken const>(flat), "base/", context, nullptr, ImportsAllowed::Yes);
        EXPECT_EQ(read(values_sheet), from_bytes);
    }
    // The values themselves, once.
    EXPECT_EQ(read(parse("a { color: red; width : calc( 1px + 2% ) !important }")),
        "a#0 media 0 layer 0 prelude -20[a]'a' 32' ' {color=8=0/255/0/0/255;width!=5=16/0.000000/calc;"
        "-bn-raw-color=13<red>;-bn-raw-width!=13<calc(1px+2%)>; }\n"
        "color=-20[red]'red' <red>;width=-100[calc]{-10[px]=1.000000/0/0'1px' 43'+' "
        "-11=2.000000/0/0'2%'} <calc(1px+2%)>;");
    container.filter_log = nullptr;
}

}
}
