/*
 * Runs selectors against one small HTML page and checks three things: whether they match, which
 * result bits come back and how many steps are counted. Each test gets its own freshly built page
 * from the fixture class, and most of the simple cases go from selector text and element id to
 * `matches_element` through one helper. Tests about steps build their own contexts around local
 * counters. The last test takes `matches_element` as the reference for `matches_offered_rule` and
 * the two inline forms, so a change to how one of them counts steps has to be made in all of them.
 */
#include <gtest/gtest.h>

#include "brindle/document/selector_matching.h"
#include "brindle/document/selector_matching_inlines.h"
#include "brindle/document/testing/test_engine.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::document {
namespace {

using namespace element;
using testing::Engine;

// Spaces, comments and missing attributes count here, so reformatting the page changes answers.
// The single space in `one-space` is what keeps it from being `:empty`, and `title` has two spaces
// before "three". No `lang` stands on `list`, `body` or `html`, so `:lang(en)` finds nothing from
// `l2`. `many` carries thirteen attributes with its id, enough for the look-up that searches
// names.
constexpr std::string_view fixture = R"(<!doctype html><html><body>
<div id=comment-first><!--c--><p id=after-comment>x</p></div>
<div id=space-first> <p id=after-space>x</p></div>
<div id=only-comment><!--c--></div>
<div id=one-space> </div>
<ul id=list><li id=l1 class="a b"><li id=l2><li id=l3 lang="EN-gb"><li id=l4><li id=l5><li id=l6></ul>
<div id=pair><span id=s1 class=hit></span><!--c--><span id=s2></span></div>
<p id=attrs title="one two  three" data-x="en-GB" data-y="" hreflang=EN></p>
<fieldset disabled id=fs><input id=inner><input id=off disabled><input id=on checked=false type=checkbox></fieldset>
<select id=sel><option id=opt selected>o</option></select>
<div id=types><b id=b1></b><i id=i1></i><b id=b2></b></div>
<p id=many a1=1 a2=2 a3=3 a4=4 a5=5 a6=6 a7=7 a8=8 a9=9 a10=10 data-x=z title="t u"></p>
</body></html>)";

class Matching : public ::testing::Test {
protected:
    Matching()
        : document(engine.build(fixture))
    {
    }

    // Returns the raw bits, not a yes or no, so that callers can test for `match_needs_state` or
    // `match_before`. The context names no step counter.
    std::uint32_t match(std::string_view selector, std::string_view id, bool with_state = true)
    {
        auto list = engine.selector(selector);
        EXPECT_EQ(list.selectors.size(), 1u) << selector;
        // The expectation above records a failure but does not leave the function, so the index
        // below needs this guard. The 0 would satisfy a case that expects no match, but the test
        // has failed by then.
        if (list.selectors.empty()) {
            return 0;
        }
        MatchContext context { *document, *engine.context.names };
        return matches_element(context, engine.by_id(*document, id), *list.selectors[0], with_state);
    }

    // Must stay before `document`: members are initialised in this order and the constructor
    // builds the document with the engine. The document is also destroyed first.
    Engine engine;
    std::unique_ptr<Document> document;
};

TEST_F(Matching, structure_and_attributes)
{
    struct Case {
        std::string_view selector;
        std::string_view id;
        bool expected;
    };
    // Positions count from 1. `2n+1` gives 1, 3, 5 for n = 0, 1, 2, so `l2` is out; `-n+2` gives
    // 2, 1, then 0, so `l3` is out; `0n+0` gives only 0, which no element has. `[data-x|=e]` fails
    // on "en-GB" because the value must be "e" or begin with "e-". `[hreflang=en]` accepts "EN"
    // while `[data-x=en-gb]` refuses "en-GB": case is ignored for the values of some attributes
    // only.
    Case const cases[] = {
        // Comments and text are no siblings: a comment before a paragraph leaves it first.
        { "p:first-child", "after-comment", true },
        { "p:first-child", "after-space", true },
        { "span + span", "s2", true },
        { ".hit + span", "s2", true },
        { ".hit ~ span", "s2", true },
        { "span:only-of-type", "s2", false },
        // Only comments inside count as empty; one space does not.
        { "div:empty", "only-comment", true },
        { "div:empty", "one-space", false },
        { "li:nth-child(0n+0)", "l1", false },
        { "li:nth-child(2n+1)", "l1", true },
        { "li:nth-child(2n+1)", "l2", false },
        { "li:nth-child(2n+1)", "l3", true },
        { "li:nth-child(2n+1)", "l5", true },
        { "li:nth-child(-n+2)", "l2", true },
        { "li:nth-child(-n+2)", "l3", false },
        { "li:nth-last-child(1)", "l6", true },
        { "li:nth-last-child(1)", "l5", false },
        { "li:last-child", "l6", true },
        { "li:nth-child(1 of .b)", "l1", true },
        { "li:nth-child(1 of .b)", "l2", false },
        { "b:first-of-type", "b1", true },
        { "b:last-of-type", "b2", true },
        { "b:nth-of-type(2)", "b2", true },
        { "i:only-of-type", "i1", true },
        { "ul > li", "l4", true },
        { "body li", "l4", true },
        { "div li", "l4", false },
        { "html > li", "l4", false },
        { ":is(ul, ol) > :not(.a)", "l2", true },
        { ":is(ul, ol) > :not(.a)", "l1", false },
        { ":where(div) span", "s1", true },
        { "[title~=two]", "attrs", true },
        { "[title~=thr]", "attrs", false },
        { "[title~='']", "attrs", false },
        { "[data-x|=en]", "attrs", true },
        { "[data-x|=e]", "attrs", false },
        { "[data-x^=en]", "attrs", true },
        { "[data-x^='']", "attrs", false },
        { "[data-x$=GB]", "attrs", true },
        { "[data-x$='']", "attrs", false },
        { "[data-x*='-']", "attrs", true },
        { "[data-x*='']", "attrs", false },
        { "[data-y]", "attrs", true },
        { "[data-y='']", "attrs", true },
        { "[data-x=en-gb i]", "attrs", true },
        { "[data-x=en-gb]", "attrs", false },
        { "[hreflang=en]", "attrs", true },
        { "[missing]", "attrs", false },
        // Past a few attributes the names are searched, not scanned: the same answers.
        { "[a9='9']", "many", true },
        { "[a1]", "many", true },
        { "[a10='10']", "many", true },
        { "[a1='10']", "many", false },
        { "[a11]", "many", false },
        { "[data-x=z]", "many", true },
        { "[title~=u]", "many", true },
        { "[a2='2']", "attrs", false },
        // The lang walk finds the nearest lang attribute; none in the chain matches nothing.
        { ":lang(en)", "l3", true },
        { ":lang(en-gb)", "l3", true },
        { ":lang(fr)", "l3", false },
        { ":lang(en)", "l2", false },
        // By attribute only: any checked value counts; disabled is not inherited.
        { ":checked", "on", true },
        { ":checked", "opt", true },
        { ":disabled", "off", true },
        { ":disabled", "inner", false },
        { ":enabled", "inner", true },
        { ":disabled", "fs", true },
        { "div:enabled", "pair", false },
        { "div:disabled", "pair", false },
        { ":root", "list", false },
        { "html:root", "list", false },
    };
    for (Case const& c : cases) {
        EXPECT_EQ(match(c.selector, c.id) != 0, c.expected) << c.selector << " on " << c.id;
    }
    // The `html` element has no id in the page, so the helper cannot reach it and the root is
    // matched directly.
    MatchContext context { *document, *engine.context.names };
    auto root = engine.selector(":root");
    EXPECT_NE(matches_element(context, *document->root, *root.selectors[0], true), 0u);
}

TEST_F(Matching, result_bits_tell_state_and_generated_children)
{
    EXPECT_EQ(match("li", "l1"), match_matched);
    // Without state a pseudo-class anywhere in the chain only marks the result.
    EXPECT_EQ(match("ul:hover > li", "l1", false), match_matched | match_needs_state);
    // With state the same selector fails, as nothing in the built page is hovered.
    EXPECT_EQ(match("ul:hover > li", "l1", true), 0u);
    EXPECT_EQ(match("li:hover ~ li", "l2", false), match_matched | match_needs_state);
    // The bit tells that the rule is for a generated child of `l1`; no such child has to exist for
    // the match.
    EXPECT_EQ(match("li::before", "l1"), match_matched | match_before);
    EXPECT_EQ(match("li.a::after", "l1"), match_matched | match_after);
    // A lone pseudo-element styles only the generated child itself.
    EXPECT_EQ(match("::before", "l1"), 0u);
    // `compound_matches` accepts no pseudo-element names but `before` and `after`.
    EXPECT_EQ(match("::marker", "l1"), 0u);
}

TEST_F(Matching, the_step_budget_ends_a_pass_and_pruning_changes_no_result)
{
    // A match of one compound takes one step, and the budget itself is still allowed. The first
    // match raises the counter to exactly the budget and succeeds; the second raises it one past
    // and gives 0, though element and selector are the same.
    std::uint64_t steps = match_step_budget - 1;
    MatchContext counted { *document, *engine.context.names, &steps };
    EXPECT_EQ(matches_element(counted, engine.by_id(*document, "list"), *engine.selector("ul").selectors[0], true),
        match_matched);
    EXPECT_EQ(matches_element(counted, engine.by_id(*document, "list"), *engine.selector("ul").selectors[0], true), 0u);
    struct Case {
        std::string_view selector;
        std::string_view id;
    };
    // Three of these match and three do not (`l4` has no `div` above it, `after-space` no `p`
    // before it, `s1` only one `div`), so pruning is held to both outcomes.
    Case const cases[] = { { "body div li", "l4" }, { "html ul > li", "l4" }, { "div p ~ p", "after-space" },
        { "body > div span ~ span", "s2" }, { "ul li ~ li", "l6" }, { "div div span", "s1" } };
    for (Case const& c : cases) {
        auto selector = engine.selector(c.selector);
        ElementId id = engine.by_id(*document, c.id);
        // Matching only adds to a counter, so each context needs its own, starting from 0 for each
        // case.
        std::uint64_t plain_steps = 0;
        std::uint64_t pruned_steps = 0;
        MatchContext plain { *document, *engine.context.names, &plain_steps, false, false };
        MatchContext pruned { *document, *engine.context.names, &pruned_steps, true, true };
        EXPECT_EQ(matches_element(plain, id, *selector.selectors[0], true),
            matches_element(pruned, id, *selector.selectors[0], true))
            << c.selector;
        EXPECT_LE(pruned_steps, plain_steps) << c.selector;
    }
}

TEST_F(Matching, an_offered_rule_takes_the_result_and_the_steps_of_the_full_match)
{
    // Every selector against every element, from step counts around the budget.
    std::string_view const selectors[] = { "p", "li.a", ".a.b", "#l3", "[title]", "p[data-x=en-GB]", "b:hover",
        "div > p", "ul > li.b", ".hit > span", "li > b", "div p", "span + span", "ul li:first-child", "*", "p::before",
        "body > div > p", "html > body", "li ~ li", "div > :hover", "ul > li:hover", "body span", "li:hover > b",
        "div [title]", "html li", "div > .hit" };
    // From one below the budget, `div > p` on `after-comment` spends its last allowed step on the
    // `p` and goes over on the parent, so the result is 0 although both compounds match. From the
    // budget or above, the first step already fails, yet it is still counted.
    std::uint64_t const starts[] = { 0, match_step_budget - 1, match_step_budget, match_step_budget + 1 };
    std::size_t matched = 0;
    for (auto text : selectors) {
        auto list = engine.selector(text);
        // Asserted, not expected, since the next line indexes the list. `selector` refers to what
        // the list holds, so the list stays alive through the loops.
        ASSERT_EQ(list.selectors.size(), 1u) << text;
        css::Selector const& selector = *list.selectors[0];
        // Takes in records that are not HTML elements too. For a kind past `last_html_kind` the
        // inline forms return 0 before counting a step, and the full match has to agree.
        for (ElementId id = 0; id < document->elements.size(); ++id) {
            for (std::uint64_t start : starts) {
                SCOPED_TRACE(::testing::Message() << text << " at " << id << " from " << start);
                std::uint64_t full = start;
                std::uint64_t offered = start;
                MatchContext full_context { *document, *engine.context.names, &full };
                MatchContext offered_context { *document, *engine.context.names, &offered };
                std::uint32_t result = matches_element(full_context, id, selector, false);
                EXPECT_EQ(matches_offered_rule(offered_context, id, selector), result);
                // Steps must agree as well as results: `make_match_context` can point the counter
                // at one the document keeps across matches, so a step more or less here would move
                // the place where later matches run out.
                EXPECT_EQ(offered, full);
                // The inline forms that rule offering uses, without and with state.
                ElementRecord const& record = document->elements[id];
                std::uint64_t inlined = start;
                MatchContext inlined_context { *document, *engine.context.names, &inlined };
                EXPECT_EQ(offered_rule_match(inlined_context, id, record, selector), result);
                EXPECT_EQ(inlined, full);
                // For a selector with a combinator `stateful_match` hands over to
                // `matches_element`, so it is the selectors of one compound, such as `b:hover` and
                // `li.a`, that exercise its own code.
                std::uint64_t full_with_state = start;
                std::uint64_t inlined_with_state = start;
                MatchContext full_state_context { *document, *engine.context.names, &full_with_state };
                MatchContext inlined_state_context { *document, *engine.context.names, &inlined_with_state };
                EXPECT_EQ(stateful_match(inlined_state_context, id, record, selector),
                    matches_element(full_state_context, id, selector, true));
                EXPECT_EQ(inlined_with_state, full_with_state);
                matched += result != 0 ? 1 : 0;
            }
        }
    }
    // If every match gave 0, all the comparisons above would hold without showing anything.
    EXPECT_GT(matched, 0u);
}

}
}
