/*
 * Checks the selector parser by turning each parsed list back into text and comparing that with an
 * expected spelling. In the fixture, `values` tokenises the text and groups it into component
 * values, `parse` runs the parser on them with a new context, and `dump_list` and `dump` write the
 * resulting nodes out through the shared name table. In the strict modes an empty dump means the
 * list was refused. The tests on specificity, record lifetime and sorting read or build nodes
 * directly, because the dump shows neither sums nor order. Several inputs sit right at a limit,
 * such as 128 compounds or the ends of the 32-bit range.
 */
#include <gtest/gtest.h>

#include "brindle/css/component_values.h"
#include "brindle/css/css_tokenizer.h"
#include "brindle/css/parse_leading_integer.h"
#include "brindle/css/selector.h"
#include "brindle/css/selector_parser.h"
#include "brindle/css/token_arena.h"
#include "brindle/string_id/document_names.h"

namespace brindle::css {
namespace {

using string_id::builtin_id;

class SelectorTest : public ::testing::Test {
protected:
    CssTokenList values(std::string_view text)
    {
        auto tokens = CssTokenizer(preprocess_css_text(text)).run();
        // Groups in place: the selector parsers take component values, where a function or bracket
        // comes with its content, rather than the flat token run.
        consume_component_values(tokens);
        return tokens;
    }

    // The defaults give a strict top-level list in no-quirks mode with the short paths on, so most
    // tests never run the general steps; the comparison test below passes `short_paths` as false
    // to reach them.
    SelectorList parse(std::string_view text, DocumentMode quirks = DocumentMode::NoQuirks,
        SelectorListMode mode = SelectorListMode::StyleRule, bool short_paths = true)
    {
        auto tokens = values(text);
        // A new context for each call starts depth and compound count at 0, so one parse can't
        // spend the budget of the next.
        SelectorParseContext context;
        SelectorParser parser { names, quirks, context };
        parser.short_paths_for_testing = short_paths;
        // `tokens`, `context` and `parser` end with this call. The list stays readable because it
        // keeps the parser's arena alive.
        return parse_selector_list(tokens, mode, parser);
    }

    // The dereference needs an id that `names` knows, so `dump` tests against `no_name_id` before
    // it asks for a namespace name.
    std::string name(std::uint32_t id) { return *names.name_of(id); }

    std::string dump_list(SelectorList const& list) { return dump_list(list.selectors); }

    std::string dump_list(std::span<Selector* const> list)
    {
        std::string out;
        for (auto const* selector : list) {
            // An empty `out` marks the first item. This works because `dump` writes at least a tag
            // name, `*` when the selector gives none, so no item is empty text.
            if (!out.empty()) {
                out += ", ";
            }
            out += dump(*selector);
        }
        return out;
    }

    // `node` is the rightmost compound of a chain. The recursion writes everything to its left
    // first, so `a > b c` comes out in source order although the chain is linked from `c` back to
    // `a`.
    std::string dump(Selector const& node)
    {
        std::string out;
        if (node.left) {
            out = dump(*node.left);
            // Indexed by the numeric value of the combinator: 0 descendant, 1 child, 2 next
            // sibling, 3 later sibling. Reordering that enum means reordering this table. The
            // combinator is stored on the right-hand node and tells how it relates to `left`.
            static constexpr std::string_view combinators[] = { " ", " > ", " + ", " ~ " };
            out += combinators[static_cast<int>(node.combinator)];
        }
        auto const& c = node.compound;
        // A prefix is written only when the selector has a namespace id. `|E` therefore dumps as
        // plain `e`, the same as with no prefix, while `*|*` keeps its star.
        if (c.namespace_id != no_name_id) {
            out += name(c.namespace_id);
            out += '|';
        }
        out += name(c.tag);
        for (auto const& s : c.conditions) {
            switch (s.kind) {
            case SimpleSelectorKind::Class:
                out += '.';
                out += name(s.name);
                break;
            case SimpleSelectorKind::Id:
                out += '#';
                out += name(s.name);
                break;
            case SimpleSelectorKind::Attribute:
                out += "[";
                if (s.namespace_id() != no_name_id) {
                    out += name(s.namespace_id());
                    out += '|';
                }
                out += name(s.name);
                out += ' ';
                // The operator appears as its enum number, which the expected texts spell out: 0
                // presence, 1 `=`, 2 `*=`, 3 `~=`, 4 `^=`, 5 `|=`, 6 `$=`. Renumbering the enum
                // breaks those texts.
                out += std::to_string(static_cast<int>(s.op));
                out += ' ';
                out += s.value();
                out += s.case_insensitive ? " i]" : "]";
                break;
            case SimpleSelectorKind::PseudoClass:
                out += ':';
                out += name(s.name);
                // Written when either number is non-zero, so `:nth-child(2 of .a, p)` shows
                // `(0,2)` and `:hover` shows nothing. An argument that reads as 0 and 0 would look
                // like no argument at all.
                if (s.a() || s.b()) {
                    out += '(';
                    out += std::to_string(s.a());
                    out += ',';
                    out += std::to_string(s.b());
                    out += ')';
                }
                if (!s.value().empty()) {
                    out += '\'';
                    out += s.value();
                    out += '\'';
                }
                // An empty argument list leaves no braces, so `:is()` and `:where(::before)` dump
                // as the bare pseudo-class.
                if (!s.arguments().empty()) {
                    out += '{';
                    out += dump_list(s.arguments());
                    out += '}';
                }
                break;
            case SimpleSelectorKind::PseudoElement:
                out += "::";
                out += name(s.name);
                break;
            }
        }
        return out;
    }

    // Declared before `names`, which is built from `*table`. Members are initialised in
    // declaration order and destroyed in reverse, so the table is there for the whole life of
    // `names`.
    std::shared_ptr<string_id::StringIdTable> table = string_id::StringIdTable::with_builtin_names();
    string_id::DocumentNames names { *table };
};

struct Case {
    std::string_view input;
    std::string_view expected;
};

TEST_F(SelectorTest, parses_compounds_combinators_and_lists)
{
    // One bad item empties the whole list: `a,,b` and `a., b` both give nothing. `:before` is
    // accepted with a single colon but `:marker` is not. After a pseudo-element, `:hover` is
    // allowed, while a class, a second pseudo-element or a further compound is refused. The slider
    // and placeholder pseudo-elements become real compounds: `input::-webkit-slider-thumb:hover`
    // turns into `input bn-range-thumb:hover`, with the `:hover` on the inner element.
    Case const cases[] = {
        { "*", "*" },
        { "div.a#b:hover", "div.a#b:hover" },
        { "a > b c", "a > b c" },
        { "a ~ b", "a ~ b" },
        { "a~b", "a ~ b" },
        { "a   b", "a b" },
        { "a+b", "a + b" },
        { "a ~", "" },
        { "a,,b", "" },
        { "a,", "" },
        { " a , b ,c", "a, b, c" },
        { "a ~ , b", "" },
        { "a., b", "" },
        { "ns|, b", "" },
        { "a::, b", "" },
        { "A.B", "a.B" },
        { "*|*", "*|*" },
        { "|E", "e" },
        { "ns|E", "ns|e" },
        { "#1a", "" },
        { ".5", "" },
        { "a b ", "a b" },
        { " a", "a" },
        { "a!", "" },
        { "a > > b", "" },
        { "p::before span", "" },
        { "p::before:hover", "p::before:hover" },
        { "p::before.x", "" },
        { "p::before::after", "" },
        { ":before", "*::before" },
        { "::before", "*::before" },
        { "::marker", "*::marker" },
        { ":marker", "" },
        { "::foo", "" },
        { ":first-line-x", "" },
        { "::part(x)", "" },
        { "input::-webkit-slider-thumb:hover", "input bn-range-thumb:hover" },
        { "input::-webkit-slider-runnable-track", "input > bn-range-track" },
        { "::placeholder", "* > bn-placeholder" },
        { "::PLACEHOLDER.x", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(dump_list(parse(c.input)), c.expected);
    }
}

TEST_F(SelectorTest, parses_attribute_selectors)
{
    // Names are lowercased, values only when they match without regard to case. That comes from an
    // `i` flag or from certain names such as `type`, `accept` and `vlink`, and an `s` flag
    // overrides the name: `[type=A]` gives `a i`, `[type=A s]` gives `A`. `valuetypes` and `-type`
    // resemble listed names but must keep the case. A value has to be an identifier or a string,
    // so `[x=1]` is refused.
    Case const cases[] = {
        { "[foo|=bar]", "*[foo 5 bar]" },
        { "[ns|foo=bar]", "*[ns|foo 1 bar]" },
        { "[*|foo]", "*[*|foo 0 ]" },
        { "[|foo]", "*[foo 0 ]" },
        { "[x=1]", "" },
        { "[x = 'A' i]", "*[x 1 a i]" },
        { "[type=A]", "*[type 1 a i]" },
        { "[data-x=A]", "*[data-x 1 A]" },
        { "[x=y z]", "" },
        { "[type=A s]", "*[type 1 A]" },
        { "[X~=y]", "*[x 3 y]" },
        { "[x^='y']", "*[x 4 y]" },
        { "[x$=y]", "*[x 6 y]" },
        { "[x*=y]", "*[x 2 y]" },
        { "[x* =y]", "" },
        { "[]", "" },
        { "[5]", "" },
        { "[x=A I]", "*[x 1 a i]" },
        { "[x=A ii]", "" },
        { "[TYPE=A S]", "*[type 1 A]" },
        { "[NS|X|=A]", "*[ns|x 5 A]" },
        { "[\\*|x]", "*[*|x 0 ]" },
        { "[ACCEPT=A]", "*[accept 1 a i]" },
        { "[vlink=A]", "*[vlink 1 a i]" },
        { "[valuetypes=A]", "*[valuetypes 1 A]" },
        { "[-type=A]", "*[-type 1 A]" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(dump_list(parse(c.input)), c.expected);
    }
}

// Every list, whatever its text, comes out of the short paths as out of the general steps.
TEST_F(SelectorTest, short_paths_give_what_the_general_steps_give)
{
    std::vector<std::string> inputs = { "a, b", "a ,", ",a", "a ~ , b", "a., b", "ns|, b", "a::, b", "*|, a",
        ":nth-child(2n+1)", ":nth-child( -N + 3 of .a, b)", ":nth-child((2n))", ":nth-child(2n/**/+1)",
        ":nth-child(n+ " + std::string(70, '0') + "1)", ":nth-last-of-type(" + std::string(70, ' ') + "odd)",
        ":is(.a:foo , .b > , ::after, .c ,)", ":not(a, b)", "|a, *|*, [|x]" };
    // Random texts from selector pieces, with a fixed seed.
    static constexpr std::string_view pieces[] = { "a", "DIV", "*", "|", "ns|", ".", "#x", "#1a", ".Foo", "[x]",
        "[type=A]", "[x='A' i]", "[ns|f|=b]", ":", "::", "hover", "HOVER", "before", "placeholder",
        "-webkit-slider-thumb", "not(", "is(", "where(", "lang(", "nth-child(", "nth-of-type(", "foo(", "2n+1", "-n+ 3",
        "odd", "N", "+", "-", "5", " of ", ",", ")", " ", ">", "~", "/**/", "\\61 ", "'s'", "2.5n", "(", "]" };
    // The unsigned arithmetic wraps modulo 2^64, so the same texts come out on every run and a
    // failing input can be reproduced. The shift by 33 uses the high bits, since the low bits of
    // such a generator repeat after short periods.
    std::uint64_t state = 0x5eed;
    for (int k = 0; k < 3000; ++k) {
        std::string text;
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        auto count = 1 + (state >> 33) % 10;
        for (std::uint64_t piece = 0; piece < count; ++piece) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            // Pieces are joined with nothing between them, so neighbours can fuse into new tokens
            // (`a` and `hover` become `ahover`) and brackets may stay unclosed or close too early.
            text += pieces[(state >> 33) % std::size(pieces)];
        }
        inputs.push_back(text);
    }
    // Random An+B arguments.
    static constexpr std::string_view an_plus_b_pieces[] = { "2n", "2N", "n", "N", "-n", "+n", "-N", "+", "-", "1",
        "+1", "-1", "3", " ", "\t", "odd", "EVEN", "of", " of .a", "2n+1", "n-", "/**/", "(1)", "1.5", "1e1", "\\6e" };
    for (int k = 0; k < 1000; ++k) {
        // Alternates a function that accepts `of` with one that refuses it. The mixed-case
        // spelling also makes both routes fold the function name.
        std::string text = k % 2 ? ":nth-child(" : "a:NTH-last-of-type(";
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Gives 0 to 4 pieces; with 0 the argument is empty, which both routes have to refuse
        // alike.
        auto count = (state >> 33) % 5;
        for (std::uint64_t piece = 0; piece < count; ++piece) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            text += an_plus_b_pieces[(state >> 33) % std::size(an_plus_b_pieces)];
        }
        inputs.push_back(text + ")");
    }
    // Covers a strict list, a strict list without pseudo-elements and a forgiving list without
    // them, so skipping a bad item is compared as well as refusing the list.
    SelectorListMode const modes[]
        = { SelectorListMode::StyleRule, SelectorListMode::Not, SelectorListMode::ForgivingNoPseudoElements };
    for (auto const& input : inputs) {
        SCOPED_TRACE(input);
        for (auto mode : modes) {
            auto fast = parse(input, DocumentMode::NoQuirks, mode, true);
            auto general = parse(input, DocumentMode::NoQuirks, mode, false);
            // Stops at the first difference, because one fault could otherwise report thousands of
            // the inputs.
            ASSERT_EQ(dump_list(fast), dump_list(general));
        }
    }
}

TEST_F(SelectorTest, lowercases_classes_and_ids_only_in_quirks_mode)
{
    EXPECT_EQ(dump_list(parse(".Foo#Bar", DocumentMode::Quirks)), "*.foo#bar");
    EXPECT_EQ(dump_list(parse(".Foo#Bar", DocumentMode::NoQuirks)), "*.Foo#Bar");
    // Limited quirks keeps the case as no quirks does, so the parser has to test for `Quirks`
    // itself and not for "anything but `NoQuirks`".
    EXPECT_EQ(dump_list(parse(".Foo#Bar", DocumentMode::LimitedQuirks)), "*.Foo#Bar");
}

TEST_F(SelectorTest, parses_pseudo_classes_and_their_arguments)
{
    // `:not` is strict, so `:not(.a,,.b)` and `:not()` fail the whole selector, while `:is` and
    // `:where` drop bad items and may end up empty. The list after `of` forgives too:
    // `:nth-child(2 of ::before)` stays valid with no arguments. `of` is refused in
    // `:nth-of-type`. `:lang` keeps its argument text as written, spaces included.
    Case const cases[] = {
        { ":HOVER", "*:hover" },
        { ":Link", "*:link" },
        { ":focus-visible", "*:focus-visible" },
        { ":active:VISITED", "*:active:visited" },
        { ":-hover", "" },
        { ":hovers", "" },
        { ":hover()", "" },
        { ":not", "" },
        { ":not()", "" },
        { ":not(::before)", "" },
        { ":not(.a, .b)", "*:not{*.a, *.b}" },
        { ":not(:not(.a))", "*:not{*:not{*.a}}" },
        { ":not(.a,,.b)", "" },
        { ":is()", "*:is" },
        { ":where(::before)", "*:where" },
        { ":is(.a, ::before, .b)", "*:is{*.a, *.b}" },
        { ":is(.a,,.b)", "*:is{*.a, *.b}" },
        { ":is(.a:foo , .b > , ::after, .c ,)", "*:is{*.c}" },
        { ":where(a b, c > d)", "*:where{a b, c > d}" },
        { ":lang( en )", "*:lang' en '" },
        { ":lang()", "*:lang" },
        { ":nth-child(2 of .a, p)", "*:nth-child(0,2){*.a, p}" },
        { ":nth-of-type(2 of .a)", "" },
        { ":nth-child(2 of ::before)", "*:nth-child(0,2)" },
        { ":nth-last-of-type(odd)", "*:nth-last-of-type(2,1)" },
        { ":foo(x)", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(dump_list(parse(c.input)), c.expected);
    }
    auto link = parse(":Link");
    ASSERT_EQ(link.selectors.size(), 1u);
    // The dump compares spellings only. This checks that the folded name got the built-in id,
    // which is what code comparing ids relies on.
    EXPECT_EQ(link.selectors[0]->compound.conditions[0].name, builtin_id("link"));
}

TEST_F(SelectorTest, reads_an_plus_b)
{
    struct AnB {
        // An owning string, because some cases are built by concatenation and a view of such a
        // temporary would dangle once the array is initialised.
        std::string argument;
        bool valid;
        std::int32_t a;
        std::int32_t b;
    };
    // Numbers too large for 32 bits saturate: `99999999999n` gives 2147483647. The sign has to be
    // applied before the clamp, since `n- 2147483648` must reach the minimum and not stop at
    // -2147483647. That minimum is written `-2147483647 - 1` because 2147483648 doesn't fit an
    // `int`. Space is allowed around the sign of the second number but not between a number and
    // its `n`, so `2 n` is refused.
    AnB const cases[] = {
        { "odd", true, 2, 1 },
        { "EVEN", true, 2, 0 },
        { "n", true, 1, 0 },
        { "-n+3", true, -1, 3 },
        { "+5", true, 0, 5 },
        { "-2", true, 0, -2 },
        { "2n + 1", true, 2, 1 },
        { "2n- 1", true, 2, -1 },
        { "3n-2", true, 3, -2 },
        { "n 2", true, 1, 2 },
        { "2n 1", true, 2, 1 },
        { "+n", true, 1, 0 },
        { " 2n+1 ", true, 2, 1 },
        { "99999999999n", true, 2147483647, 0 },
        { "-99999999999", true, 0, -2147483647 - 1 },
        { "", false, 0, 0 },
        { "2 n", false, 0, 0 },
        { "2.5n", false, 0, 0 },
        { "2n+", false, 0, 0 },
        { "n-", false, 0, 0 },
        { "none", false, 0, 0 },
        { "1/2", false, 0, 0 },
        { "n- 2147483648", true, 1, -2147483647 - 1 },
        { "-N+\t 7", true, -1, 7 },
        // Arguments longer than the short texts, and one that is not a run of tokens.
        { "2n" + std::string(70, ' ') + "+1", true, 2, 1 },
        { "n+ " + std::string(70, '0') + "1", true, 1, 1 },
        { "n-" + std::string(70, ' ') + "1", true, 1, -1 },
        { "(2n)", false, 0, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.argument);
        auto list = parse(":nth-child(" + std::string(c.argument) + ")");
        // Has to be an `ASSERT`, since the code below indexes the first selector. `a` and `b` of
        // an invalid case are never read.
        ASSERT_EQ(list.selectors.size(), c.valid ? 1u : 0u);
        if (c.valid) {
            auto const& s = list.selectors[0]->compound.conditions.at(0);
            EXPECT_EQ(s.name, builtin_id("nth-child"));
            EXPECT_EQ(s.a(), c.a);
            EXPECT_EQ(s.b(), c.b);
        }
    }
}

TEST(ParseLeadingInteger, reads_a_saturating_leading_decimal_integer)
{
    struct Case {
        std::string_view text;
        std::int32_t value;
        // The index just past the last digit used, counting skipped whitespace: ` \t42x` gives 4.
        // It is 0 when no digit was found, even after spaces or a sign, which tells "no number"
        // apart from a real 0.
        std::size_t end;
    };
    Case const cases[] = { { " \t42x", 42, 4 }, { "-7", -7, 2 }, { "+", 0, 0 }, { "", 0, 0 }, { "   ", 0, 0 },
        { "2147483648", 2147483647, 10 }, { "-2147483649", -2147483647 - 1, 11 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto result = parse_leading_integer(c.text);
        EXPECT_EQ(result.value, c.value);
        EXPECT_EQ(result.end, c.end);
    }
}

TEST_F(SelectorTest, counts_128_compounds_including_arguments)
{
    // Gives `compounds` type selectors joined by spaces: 3 makes `a a a`. Any count below 1 still
    // gives one.
    auto chain = [](int compounds) {
        std::string text = "a";
        for (int i = 1; i < compounds; ++i) {
            text += " a";
        }
        return text;
    };
    EXPECT_EQ(parse(chain(128)).selectors.size(), 1u);
    EXPECT_EQ(parse(chain(129)).selectors.size(), 0u);
    // 126 outside, plus :is(a a): 128 with the compound holding :is.
    EXPECT_EQ(parse(chain(125) + " b:is(a a)").selectors.size(), 1u);
    // 126 + 1 + 2 is 129, one over. `:is` would normally drop a bad argument and leave `b:is`
    // valid, so this also shows that an overrun inside a forgiving list fails the whole selector.
    EXPECT_EQ(parse(chain(126) + " b:is(a a)").selectors.size(), 0u);
    // The budget restarts for each item of the top-level list.
    EXPECT_EQ(parse(chain(128) + ", " + chain(128)).selectors.size(), 2u);
}

TEST_F(SelectorTest, survive_hostile_nesting)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i) {
        deep += ":is(";
    }
    // 128 nested :is() hold 129 compounds with the outer one: over the budget.
    EXPECT_TRUE(parse(deep).selectors.empty());
    // 100 levels stay inside the budget. The functions are never closed, so this also shows that
    // the end of the input closes them.
    std::string shallow;
    for (int i = 0; i < 100; ++i) {
        shallow += ":is(";
    }
    EXPECT_EQ(parse(shallow).selectors.size(), 1u);
    std::string nots;
    for (int i = 0; i < 100000; ++i) {
        nots += ":not(";
    }
    // An empty `:not(` is invalid anyway, so the result alone says little; the point is that
    // 100000 levels are handled without running out of stack.
    EXPECT_TRUE(parse(nots).selectors.empty());
    // Brackets hold no nested selectors, so the compound budget isn't what limits them. Grouping
    // the tokens and destroying them must cope with this depth too.
    std::string brackets(100000, '[');
    EXPECT_TRUE(parse(brackets).selectors.empty());
}

TEST_F(SelectorTest, computes_specificity)
{
    struct SpecificityCase {
        std::string_view input;
        Specificity expected;
    };
    // The second part counts IDs, the third classes, attributes and pseudo-classes, the fourth
    // type selectors: `div.a#b:hover` has one ID, two of the third kind and one type, giving
    // 0,1,2,1. `*` and `:where(#x)` add nothing, and the sum runs over every compound of the
    // chain.
    SpecificityCase const cases[] = {
        { "*", { 0, 0, 0, 0 } },
        { "div.a#b:hover", { 0, 1, 2, 1 } },
        { ".a:where(#x) .b", { 0, 0, 2, 0 } },
        { ":is(#x, .y)", { 0, 0, 1, 0 } },
        { "p::before", { 0, 0, 1, 1 } },
        { "a > b c", { 0, 0, 0, 3 } },
        { ":nth-child(2 of #a)", { 0, 0, 1, 0 } },
        { "[x]:not(#a)", { 0, 0, 2, 0 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto list = parse(c.input);
        ASSERT_EQ(list.selectors.size(), 1u);
        list.selectors[0]->compute_specificity();
        EXPECT_EQ(list.selectors[0]->specificity, c.expected);
    }
}

TEST_F(SelectorTest, fills_every_node_with_the_sum_from_it_leftwards)
{
    auto list = parse("a.x > b#y:where(.z) c, .p .q .r");
    ASSERT_EQ(list.selectors.size(), 2u);
    // Listed from the rightmost node leftwards. In the first selector `a.x` has 0,0,1,1; `b#y`
    // adds an ID and a type, making 0,1,1,2, with nothing from `:where(.z)`; `c` adds one more
    // type, making 0,1,1,3.
    std::vector<std::vector<Specificity>> expected = {
        { { 0, 1, 1, 3 }, { 0, 1, 1, 2 }, { 0, 0, 1, 1 } },
        { { 0, 0, 3, 0 }, { 0, 0, 2, 0 }, { 0, 0, 1, 0 } },
    };
    for (std::size_t k = 0; k < list.selectors.size(); ++k) {
        SCOPED_TRACE(k);
        list.selectors[k]->compute_specificity();
        std::vector<Specificity> nodes;
        for (auto const* node = list.selectors[k]; node; node = node->left) {
            nodes.push_back(node->specificity);
        }
        EXPECT_EQ(nodes, expected[k]);
    }
}

// Nodes belong to one chain each, so the sums are written in place; computing them again
// (a sheet binds a selector once, a test may twice) gives the same sums.
TEST_F(SelectorTest, computes_the_same_sums_when_asked_again)
{
    auto list = parse("a.x b#y c, d");
    ASSERT_EQ(list.selectors.size(), 2u);
    for (auto* rightmost : list.selectors) {
        rightmost->compute_specificity();
        std::vector<Specificity> once;
        for (auto const* node = rightmost; node; node = node->left) {
            once.push_back(node->specificity);
        }
        // A second run must overwrite the sums. If it added to the stored ones, `d` would go from
        // 0,0,0,1 to 0,0,0,2.
        rightmost->compute_specificity();
        std::vector<Specificity> twice;
        for (auto const* node = rightmost; node; node = node->left) {
            twice.push_back(node->specificity);
        }
        EXPECT_EQ(once, twice);
    }
    EXPECT_EQ(list.selectors[0]->specificity, (Specificity { 0, 1, 1, 3 }));
}

// The records of a list live in the parser's arena and stay with the list after the
// parser and its arena scope are gone.
TEST_F(SelectorTest, keeps_its_records_alive_after_the_parse)
{
    SelectorList list;
    {
        // Must come before the parser, whose `arena` member picks up the arena in force when it is
        // made. At the end of the block the parser, the tokens and the scope are gone, and `list`
        // alone holds the arena.
        TokenArenaScope scope;
        auto tokens = values("a[href=X i]:nth-child(2n+1 of .b, :lang(en)), :is(c > d)");
        SelectorParseContext context;
        SelectorParser parser { names, DocumentMode::NoQuirks, context };
        list = parse_selector_list(tokens, SelectorListMode::StyleRule, parser);
    }
    ASSERT_EQ(list.selectors.size(), 2u);
    // Reads the kinds of record that live in the arena: an attribute value, An+B numbers, a
    // `:lang` text and nested lists. The names come from the fixture's table, which outlives the
    // block.
    EXPECT_EQ(dump_list(list.selectors), "a[href 1 x i]:nth-child(2,1){*.b, *:lang'en'}, *:is{c > d}");
}

TEST(SelectorOrder, sorts_by_specificity_then_order_stably)
{
    // `tag` serves only as a label that identifies a node after sorting; no name table is
    // involved.
    auto make = [](Specificity specificity, std::int32_t order, std::uint32_t tag) {
        Selector node;
        node.specificity = specificity;
        node.order = order;
        node.compound.tag = tag;
        return node;
    };
    std::vector<Selector> nodes = {
        make({ 0, 1, 0, 0 }, 2, 1),
        make({ 0, 0, 1, 0 }, 1, 2),
        make({ 0, 0, 0, 1 }, 0, 3),
        make({ 0, 0, 0, 1 }, 5, 4),
        make({ 0, 0, 0, 1 }, 3, 5),
        make({ 0, 0, 0, 1 }, 3, 6),
        make({ 0, 0, 0, 1 }, -1, 7),
    };
    // Pointers into `nodes`, so that vector must not grow from here on, as a reallocation would
    // leave them dangling.
    std::vector<Selector*> selectors;
    for (auto& node : nodes) {
        selectors.push_back(&node);
    }
    sort_selectors(selectors);
    std::vector<std::uint32_t> tags;
    for (auto const& s : selectors) {
        tags.push_back(s->compound.tag);
    }
    // Specificity outranks order: tag 4 with order 5 still comes before tag 2 with order 1. Among
    // the five equal ones the orders run -1, 0, 3, 3, 5, and tags 5 and 6, which tie on both, keep
    // their input order.
    EXPECT_EQ(tags, (std::vector<std::uint32_t> { 7, 3, 5, 6, 4, 2, 1 }));
}

}
}
