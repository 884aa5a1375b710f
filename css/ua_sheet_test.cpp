/*
 * Checks the fixed form-control text, the var() and :where() rewriting, and the change test that
 * decides when a layout document is dropped. The rewriting rows are plain pairs of input and
 * output, while the assembly test runs the steps together through a small engine double. The last
 * test nests its inputs a million deep, which a recursive reader or one that rescans at each level
 * would not bear.
 */
#include <string>

#include <gtest/gtest.h>

#include "css/ua_sheet.h"

namespace css {
namespace {

TEST(CssUaSheet, FormControlSheetBytes)
{
    auto const sheet = form_control_sheet();
    // An edit to the sheet text has to change this size too, and the line count below when a rule
    // is added: 22 rules and the newline in front make 23.
    EXPECT_EQ(sheet.size(), 1358u);
    EXPECT_TRUE(sheet.starts_with("\nbutton,input,select,textarea,meter,progress{box-sizing:border-box}\n"));
    EXPECT_TRUE(sheet.ends_with("q::after{content:close-quote}\n[hidden]{display:none}\n"));
    EXPECT_NE(sheet.find("\n:where(button){display:inline-block;text-align:center}\n"), std::string_view::npos);
    size_t lines = 0;
    for (char c : sheet) {
        lines += c == '\n' ? 1 : 0;
    }
    EXPECT_EQ(lines, 23u);
}

TEST(CssUaSheet, VariableReferences)
{
    // The second "--a" must not win, "--self" shows that a substituted var() is not resolved
    // again, and the last three values each hold a byte that is_substitutable_sheet_value refuses.
    ThemeVariableTable const table = {
        { "--kv-theme-text-color", "#112233" },
        { "--a", "A" },
        { "--a", "second" },
        { "--self", "var(--a)" },
        { "--escape", "red}body{display:none" },
        { "--markup", "x</style>" },
        { "--semicolon", "red;x:y" },
    };
    struct Case {
        std::string_view text;
        // False runs the row with an empty table, so the same text can show both its fallback and
        // its table value.
        bool with_table;
        std::string_view resolved;
    };
    // In "var(--a x:var(--a)" the only ")" closes the inner reference; the outer one stays open,
    // so the whole text is left as it is although the table has "--a".
    Case const cases[] = {
        { "a{b:var(--x,8px)}", false, "a{b:8px}" },
        { "a{b:var(--x)}", false, "a{b:var(--x)}" },
        { "var( --kv-theme-text-color )", true, "#112233" },
        { "var(--KV-theme-text-color)", true, "var(--KV-theme-text-color)" },
        { "var(--a,var(--b,1px))", false, "var(--b,1px)" },
        { "var(--a,var(--b,1px))", true, "A" },
        { "var(--a,  x  y )", false, "x  y" },
        { "var(--self)", true, "var(--a)" },
        { "var(--a) var(--a", true, "A var(--a" },
        { "var(--a x:var(--a)", true, "var(--a x:var(--a)" },
        { "c:var(--a,f(1,2))", false, "c:f(1,2)" },
        { "var(", true, "var(" },
        { "xvar(--a)", true, "xA" },
        // Values that could close the declaration or rule, or open markup, are not
        // substituted: the fallback stands, or the reference stays for the sheet parser.
        { "a{c:var(--escape,blue)}", true, "a{c:blue}" },
        { "a{c:var(--markup)}", true, "a{c:var(--markup)}" },
        { "a{c:var(--semicolon, red)}", true, "a{c:red}" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(css_resolve_var_references(c.text, c.with_table ? table : ThemeVariableTable {}), c.resolved)
            << c.text;
    }
}

TEST(CssUaSheet, WhereUnwrapping)
{
    struct Case {
        std::string_view text;
        std::string_view unwrapped;
    };
    // The comma in "a:is(b,c)" lies one level down, so that argument is no list and is unwrapped
    // before " d"; "a,b" is a list and keeps its wrapper before " c" or ":hover".
    Case const cases[] = {
        { ":where(h1,h2){x}", "h1,h2{x}" },
        { ":where(button:not([disabled])):active{x}", "button:not([disabled]):active{x}" },
        { ":where(a,b) c{x}", ":where(a,b) c{x}" },
        { ":where(a,b):hover{}", ":where(a,b):hover{}" },
        { ":where(a,b),c{}", "a,b,c{}" },
        { "x :where(a,b)", "x a,b" },
        { ":where(a:is(b,c)) d{}", "a:is(b,c) d{}" },
        { ":where(a{}", ":where(a{}" },
        { "p:where(", "p:where(" },
        { ":where(a) :where(b,c){}", "a b,c{}" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(css_unwrap_where(c.text), c.unwrapped) << c.text;
    }
}

// An engine double: a changed sheet discards the layout document once; the same table
// twice changes nothing the second time.
TEST(CssUaSheet, AssemblyDiscardsOnlyOnChange)
{
    struct Engine {
        std::string sheet;
        int discards { 0 };
        bool updatable { true };
        void apply(ThemeVariableTable const& table)
        {
            if (store_ua_sheet(
                    sheet, assemble_ua_sheet("html{}", "@layer kv{:where(p){color:var(--c,#000)}}", table))) {
                ++discards;
                updatable = false;
            }
        }
    } engine;
    engine.apply({ { "--c", "#fff" } });
    EXPECT_EQ(engine.sheet, "html{}" + std::string(form_control_sheet()) + "@layer kv{p{color:#fff}}");
    EXPECT_EQ(engine.discards, 1);
    EXPECT_FALSE(engine.updatable);
    // Set back by hand, so that the check after the second apply proves the flag was not cleared
    // again.
    engine.updatable = true;
    engine.apply({ { "--c", "#fff" } });
    EXPECT_EQ(engine.discards, 1);
    EXPECT_TRUE(engine.updatable);
    // With no entry, the fallback #000 takes the place of #fff, which changes the text and
    // discards once more.
    engine.apply({});
    EXPECT_EQ(engine.discards, 2);
    EXPECT_TRUE(engine.sheet.ends_with("@layer kv{p{color:#000}}"));
}

// A million-deep nest of var() and :where() is read by one counting scan each.
TEST(CssUaSheet, MillionDeepNests)
{
    constexpr size_t n = 1'000'000;
    std::string vars;
    for (size_t i = 0; i < n; ++i) {
        vars += "var(--x,";
    }
    vars += "1px" + std::string(n, ')');
    std::string const resolved = css_resolve_var_references(vars, {});
    // Only the outermost reference gives way to its fallback: the 8 bytes of "var(--x," and one
    // ")" go, and the 999,999 inside stay.
    EXPECT_EQ(resolved.size(), vars.size() - 9);
    EXPECT_TRUE(resolved.starts_with("var(--x,var(--x,"));
    std::string wheres;
    for (size_t i = 0; i < n; ++i) {
        wheres += ":where(";
    }
    wheres += "a" + std::string(n, ')') + "{}";
    std::string const unwrapped = css_unwrap_where(wheres);
    // Likewise only the 7 bytes of the outermost ":where(" and its ")" are removed.
    EXPECT_EQ(unwrapped.size(), wheres.size() - 8);
    EXPECT_EQ(css_unwrap_where(std::string(n, '(')), std::string(n, '('));
}

}
}
