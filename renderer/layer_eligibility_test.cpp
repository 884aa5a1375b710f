/*
 * Checks the layer tests against small pages laid out by LaidDocument, and ElementSet on its own.
 * The ids n1, n2 and so on in the markup are the node numbers that the cases ask for, so node 7 is
 * the element with id n7. Tables of cases run through one loop, which names the failing case. The
 * repaint test fills an animation store by hand, since needs_repaint_animation takes the property
 * names from it.
 */
#include <gtest/gtest.h>

#include "renderer/layer_eligibility.h"
#include "renderer/testing/laid_document.h"

namespace renderer {
namespace {

using testing::LaidDocument;

TEST(LayerEligibility, CandidateBoxes)
{
    // n1 and n2 lie on either side of the area limit: 1000 times 1999 is 1,999,000 and passes,
    // while 1000 times 2000 reaches 2,000,000 and is refused.
    LaidDocument laid("<body style='margin:0'>"
                      "<div id=n1 style='width:1000px;height:1999px'></div>"
                      "<div id=n2 style='width:1000px;height:2000px'></div>"
                      "<div id=n3 style='width:0;height:10px'></div>"
                      "<span id=n4>text</span>"
                      "<span id=n5 style='display:inline-block;width:10px;height:10px'></span>"
                      "<div id=n6 style='opacity:0.5'><div id=n7 style='height:10px'></div></div>"
                      "<div id=n8 style='filter:blur(2px);height:10px'><div id=n9 style='height:5px'></div></div>"
                      "<div id=n10 style='display:none'></div>"
                      "<div id=n11 style='visibility:hidden;height:10px'></div>"
                      "</body>",
        1200, 300);
    auto const engine = laid.layers();
    EXPECT_EQ(layer_candidate_box(engine, 1, nullptr), (Rect { 0, 0, 1000, 1999 }));
    struct Case {
        std::int64_t node;
        bool with_ancestor_layered;
        bool candidate;
    };
    // Nodes 7 and 9 are asked twice because their answer depends on the set: the opacity of n6 and
    // the filter of n8 form groups, which refuse the child until that ancestor is a layer itself.
    // Node 12 is not in the page.
    Case const cases[] = {
        { 2, false, false },
        { 3, false, false },
        { 4, false, false },
        { 5, false, true },
        { 7, false, false },
        { 7, true, true },
        { 8, false, false },
        { 9, false, false },
        { 9, true, true },
        { 10, false, false },
        { 11, false, false },
        { 12, false, false },
    };
    for (auto const& c : cases) {
        // 6 and 8 are the two grouping ancestors. The empty set has to refuse just as a null
        // pointer does.
        ElementSet set = layered_element_set(engine, { 6, 8 });
        ElementSet const empty = layered_element_set(engine, {});
        EXPECT_EQ(layer_candidate_box(engine, c.node, c.with_ancestor_layered ? &set : &empty).has_value(), c.candidate)
            << "node " << c.node;
    }
    // With a null document the lookup function is not called, so it may be empty here.
    EXPECT_FALSE(layer_candidate_box({ nullptr, {} }, 1, nullptr).has_value()) << "no document";
}

TEST(LayerEligibility, HiddenBoxesWithVisibleDescendants)
{
    // A hidden box draws its visible descendants, so it may have a layer when it has one.
    LaidDocument laid("<style>div { height: 10px } .v { visibility: visible } .h { visibility: hidden }</style>"
                      "<body style='margin:0'>"
                      "<div id=n1 class=h><div id=n2 class=v></div><div id=n3></div></div>"
                      "<div id=n4 class=h><div id=n5>text</div></div>"
                      "<div id=n6 class=h><div id=n7 class=h><div id=n8 class=v></div></div></div>"
                      "<div id=n9 class=h><div id=n10 class=v style='display:none'></div></div>"
                      "<div id=n11 class=h style='display:none'><div id=n12 class=v></div></div>"
                      "<div id=n13 class=h>text</div>"
                      "</body>");
    auto const engine = laid.layers();
    struct Case {
        std::int64_t node;
        bool candidate;
        char const* why;
    };
    // Visibility is inherited, so n3 and n5 are hidden through their parents although they carry
    // no class. Text does not count as something visible below, which separates nodes 4 and 13
    // from node 1.
    Case const cases[] = {
        { 1, true, "a hidden box with a visible child" },
        { 2, true, "the visible child" },
        { 3, false, "a hidden child beside it" },
        { 4, false, "a hidden box with only hidden text below" },
        { 5, false, "the hidden child holding the text" },
        { 6, true, "a visible grandchild" },
        { 7, true, "the hidden child in between" },
        { 8, true, "the visible grandchild" },
        { 9, false, "a visible child that is not displayed" },
        { 11, false, "an undisplayed hidden box" },
        { 12, false, "a visible child of an undisplayed box" },
        { 13, false, "hidden text alone" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(layer_candidate_box(engine, c.node, nullptr).has_value(), c.candidate) << c.why;
    }
}

TEST(LayerEligibility, RepaintAnimations)
{
    // Each of nodes 2 to 5 breaks one condition: the tag, a backdrop filter two levels down, a
    // second property added below, and a child's inherit. n1 has a child as well, to show that one
    // without inherit passes.
    LaidDocument laid("<body style='margin:0'>"
                      "<div id=n1 style='height:10px'><p style='height:2px'></p></div>"
                      "<button id=n2>b</button>"
                      "<div id=n3><div><p style='backdrop-filter:blur(1px)'>x</p></div></div>"
                      "<div id=n4 style='height:10px'></div>"
                      "<div id=n5><p style='background-color:inherit'>x</p></div>"
                      "</body>");
    auto const engine = laid.layers();
    animations::AnimationStore store;
    animations::CssTransition transition;
    transition.duration = 1;
    for (std::int64_t node : { 1, 2, 3, 4, 5 }) {
        store.transitions[node]["background-color"] = transition;
    }
    store.transitions[4]["color"] = transition;
    std::unordered_set<std::int64_t> const animated { 1, 2, 3, 4, 5 };
    RepaintCache cache;
    // This answer stores 1 for node 1, the entry that the repeated question further down reads.
    EXPECT_FALSE(needs_repaint_animation(engine, store, animated, cache, 1));
    EXPECT_TRUE(needs_repaint_animation(engine, store, animated, cache, 2)) << "a form control";
    EXPECT_TRUE(needs_repaint_animation(engine, store, animated, cache, 3)) << "a backdrop filter below";
    EXPECT_TRUE(needs_repaint_animation(engine, store, animated, cache, 4)) << "a second property";
    EXPECT_TRUE(needs_repaint_animation(engine, store, animated, cache, 5)) << "a child inherits the background";
    // Node 6 has no element either, but `animated` is asked first, so the answer is false and not
    // the repaint that a missing element would lead to.
    EXPECT_FALSE(needs_repaint_animation(engine, store, animated, cache, 6)) << "not animated";

    // The second question is the cache's: changing the store does not change the answer.
    store.transitions[1]["color"] = transition;
    EXPECT_FALSE(needs_repaint_animation(engine, store, animated, cache, 1));
    RepaintCache fresh;
    // An empty cache has the store read again: node 1 now has two property names and needs
    // repainting.
    EXPECT_TRUE(needs_repaint_animation(engine, store, animated, fresh, 1));
}

TEST(LayerEligibility, ElementSets)
{
    // Three elements take one word, (3 + 63) / 64 = 1. Id 1000 belongs to word 15, past the end,
    // and contains() answers false without growing.
    ElementSet set(3);
    EXPECT_FALSE(set.contains(2));
    EXPECT_FALSE(set.contains(1000));
    // The set grows to 16 words, and bit 1000 % 64 = 40 of the last one is set.
    set.insert(1000);
    EXPECT_TRUE(set.contains(1000));
    // Id 999 is bit 39 of the same word, so this shows that the neighbouring bit stayed clear.
    EXPECT_FALSE(set.contains(999));
}

}
}
