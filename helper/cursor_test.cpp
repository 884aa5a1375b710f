#include <string>

#include <gtest/gtest.h>

#include "helper/cursor.h"

namespace helper {
namespace {

// CSS makes elements inline unless a sheet says otherwise, so these rules give the page its blocks
// and hide the head.
constexpr std::string_view sheet = "html, body, div { display: block } head, style { display: none } span { display: "
                                   "inline }";

// Node 2 always shows the pointer, node 3 while hovered (also through its child 4), node 5
// while pressed; `extra` goes into node 6's class.
std::string page(std::string_view extra = "")
{
    return std::string("<html><head><style>.p{cursor:pointer} .h:hover{cursor:pointer} .a:active{cursor:pointer}"
                       "</style></head><body data-kwid=\"1\"><div data-kwid=\"2\" class=\"p\">x</div>"
                       "<div data-kwid=\"3\" class=\"h\"><span data-kwid=\"4\">y</span></div>"
                       "<div data-kwid=\"5\" class=\"a\">z</div><div data-kwid=\"6\" class=\"")
        + std::string(extra) + "\">w</div></body></html>";
}

// Raising `changes` is what makes the document look at `source` again; editing `source` alone goes
// unseen. `reads` counts how often the texts were fetched.
struct Widget {
    CursorSource source { page(), std::string(sheet), 300, 200 };
    std::uint32_t changes { 1 };
    std::uint32_t reads { 0 };
    CursorDocument cursor { brindle::document::make_shared_engine_context() };

    bool ask(std::int64_t query, std::int64_t hover = 0, std::int64_t active = 0)
    {
        return cursor.cursor_is_pointer(
            changes,
            [&] {
                // Returns a copy, so the document may move from it while the test keeps its own.
                ++reads;
                return source;
            },
            query, hover, active);
    }
};

TEST(CursorDocument, AnswersFromTheMarkedNodes)
{
    struct Case {
        char const* name;
        std::int64_t query;
        std::int64_t hover;
        std::int64_t active;
        bool pointer;
    };
    Case const cases[] = {
        { "a pointer rule", 2, 0, 0, true },
        { "no rule", 6, 0, 0, false },
        { "a node that is not there", 99, 0, 0, false },
        { "no node", 0, 0, 0, false },
        { "a hover rule, not hovered", 3, 0, 0, false },
        { "a hover rule, hovered", 3, 3, 0, true },
        { "a hover rule, a child hovered", 3, 4, 0, true },
        { "a hover rule, another node hovered", 3, 2, 0, false },
        { "an active rule, pressed", 5, 0, 5, true },
        { "an active rule, hovered only", 5, 5, 0, false },
        { "an active rule, pressed again after", 5, 0, 5, true },
    };
    // One widget serves all rows, so each row also tests that the marks of the row before are
    // taken off: hovering 2 must first clear the chain of 4, which marked 3.
    Widget widget;
    for (Case const& c : cases) {
        EXPECT_EQ(widget.ask(c.query, c.hover, c.active), c.pointer) << c.name;
    }
    // One build, read once: the change count never moved.
    EXPECT_EQ(widget.cursor.builds(), 1u);
    EXPECT_EQ(widget.reads, 1u);
}

TEST(CursorDocument, FollowsTheWidgetByPatchesAndBuildsAnewOnlyForANewFrame)
{
    Widget widget;
    EXPECT_FALSE(widget.ask(6));
    // Leaves node 3 hovered, so the first patch below runs with a mark in place.
    EXPECT_TRUE(widget.ask(3, 3));
    struct Step {
        char const* name;
        std::string html;
        std::string style;
        double width;
        bool pointer_6;
        std::uint32_t builds;
        std::uint32_t patches;
    };
    Step const steps[] = {
        { "a class change is patched in", page("p"), std::string(sheet), 300, true, 1, 1 },
        { "the same text again changes nothing", page("p"), std::string(sheet), 300, true, 1, 1 },
        { "and back", page(), std::string(sheet), 300, false, 1, 2 },
        { "another width builds anew", page("p"), std::string(sheet), 320, true, 2, 2 },
        { "another style text too", page(), std::string(sheet) + " p { color: red }", 320, false, 3, 2 },
        { "then patches go on", page("p"), std::string(sheet) + " p { color: red }", 320, true, 3, 3 },
    };
    for (Step const& step : steps) {
        // The height stays 200 in every step, so only the width or the style text can force a
        // build.
        widget.source = { step.html, step.style, step.width, 200 };
        ++widget.changes;
        // Only this first ask reads the texts; the second one in the step has the same change
        // count.
        EXPECT_EQ(widget.ask(6, 3), step.pointer_6) << step.name;
        // The hover mark holds over patches and is set again after a fresh build.
        EXPECT_TRUE(widget.ask(3, 3)) << step.name;
        EXPECT_EQ(widget.cursor.builds(), step.builds) << step.name;
        EXPECT_EQ(widget.cursor.patches(), step.patches) << step.name;
    }
    // One read for the two asks before the loop and one for each of the six steps, 7 in all. The
    // step with the same text is read too, though it leads to no patch.
    EXPECT_EQ(widget.reads, 1u + std::size(steps));
}

TEST(CursorDocument, AHoveredNodeThatAPatchMovesLosesItsMark)
{
    Widget widget;
    EXPECT_TRUE(widget.ask(3, 4));
    // Node 4 moves out of node 3: the old chain no longer holds, so the hover mark goes,
    // and is set again only when the pointer reports a node anew.
    std::string moved = page();
    std::string const child = "<span data-kwid=\"4\">y</span>";
    // The text must match the page exactly, since erasing at a position that was not found throws.
    // The place to insert is looked up after the erase, which shifts it.
    moved.erase(moved.find(child), child.size());
    moved.insert(moved.find("</body>"), child);
    widget.source.html = moved;
    ++widget.changes;
    // The sync drops the marks of the old chain, and the same call marks node 4 on its new chain,
    // where node 3 is no longer an ancestor.
    EXPECT_FALSE(widget.ask(3, 4));
    // Still one build, so the move went through a patch.
    EXPECT_EQ(widget.cursor.builds(), 1u);
    EXPECT_FALSE(widget.ask(3, 4));
    // Hovering node 3 itself marks it again, so the rule still works after the patch.
    EXPECT_TRUE(widget.ask(3, 3));
}

}
}
