#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/css_properties/style_computation.h"
#include "brindle/document/testing/test_engine.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/layout_dump.h"
#include "brindle/layout/testing/fixed_metric_container.h"

namespace brindle::layout {
namespace {

using namespace render_item;
using document::testing::Engine;

constexpr std::string_view master_sheet = R"(
html, body, div, p, ul, ol { display: block }
li { display: list-item }
head, style, script, title { display: none }
span, b { display: inline }
img, br { display: inline-block }
p { margin-top: 1em; margin-bottom: 1em }
)";

struct Laid {
    std::unique_ptr<Document> document;
    testing::FixedMetricContainer container;
    std::string dump;

    RenderItem const& item(RenderItemHandle handle) const { return document->render.items.item(handle); }
    // The first live item of the element whose id attribute is `id`.
    RenderItemHandle by_id(Engine& engine, std::string_view id) const
    {
        for (RenderItemHandle handle : document->element(engine.by_id(*document, id)).render_items) {
            if (document->render.items.is_live(handle)) {
                return handle;
            }
        }
        ADD_FAILURE() << "no item for " << id;
        return {};
    }
};

std::unique_ptr<Laid> build(Engine& engine, std::string_view html)
{
    auto laid = std::make_unique<Laid>();
    laid->document = engine.build(html, master_sheet);
    return laid;
}

bool lay_out(Laid& laid, Engine& engine, float width, LayoutContext* given = nullptr)
{
    LayoutContext context { laid.container };
    bool const done = layout_document(*laid.document, given ? *given : context, width, 600);
    laid.dump = dump_layout(*laid.document, *engine.context.names, DumpEdges::No);
    // Every layout keeps what the document's release relies on: a word that came to own
    // memory out of line (pieces, fragments) is noted.
    EXPECT_TRUE(laid.document->render.items.owners_noted_for_testing());
    return done;
}

struct Fixture {
    char const* name;
    float width;
    char const* html;
    char const* dump;
};

// Documents and their dumps, worked from the layout rules with the fixed-metric font.
Fixture const fixtures[] = {
    { "two stacked blocks keep the larger of their margins", 300,
        R"(<style>body{margin:0} #a{margin-bottom:20px;height:10px} #b{margin-top:30px;height:10px}</style><body><div id=a></div><div id=b></div>)",
        R"(BlockContainer html 0 0 300 50
  BlockContainer body 0 0 300 50
    InlineContext div#a 0 0 300 10
    InlineContext div#b 0 40 300 10
)" },
    { "a first child's margin collapses through its parents", 300,
        R"(<style>body{margin:0} #o{margin-top:5px} #i{margin-top:10px;height:10px}</style><body><div id=o><div id=i></div></div>)",
        R"(BlockContainer html 0 0 300 20
  BlockContainer body 0 10 300 10
    BlockContainer div#o 0 10 300 10
      InlineContext div#i 0 10 300 10
)" },
    { "auto margins centre a block; one too wide gets none", 800,
        R"(<style>body{margin:0;width:500px} #a{width:200px;margin:0 auto;height:5px} #b{width:600px;margin: 0 auto;height:5px}</style><body><div id=a></div><div id=b></div>)",
        R"(BlockContainer html 0 0 800 10
  BlockContainer body 0 0 500 10
    InlineContext div#a 150 0 200 5
    InlineContext div#b 0 5 600 5
)" },
    { "a negative top margin starts at the cleared top", 300,
        R"(<style>body{margin:0} #a{height:10px;margin-bottom:10px} #b{margin-top:-5px;height:10px}</style><body><div id=a></div><div id=b></div>)",
        R"(BlockContainer html 0 0 300 25
  BlockContainer body 0 0 300 25
    InlineContext div#a 0 0 300 10
    InlineContext div#b 0 15 300 10
)" },
    { "right floats push each other and the third moves below its pusher", 800,
        R"(<style>body{margin:0;width:300px} .r{float:right;height:10px} #a{width:100px} #b{width:150px} #c{width:100px}</style><body><div class=r id=a></div><div class=r id=b></div><div class=r id=c></div>)",
        R"(BlockContainer html 0 0 800 20
  InlineContext body 0 0 300 0
    InlineContext div#a.r 200 0 100 10
    InlineContext div#b.r 50 0 150 10
    InlineContext div#c.r 200 10 100 10
)" },
    { "clearance moves a block below a float", 300,
        R"(<style>body{margin:0} .l{float:left;width:50px;height:30px} #c{clear:both;height:5px}</style><body><div class=l></div><div id=c></div>)",
        R"(BlockContainer html 0 0 300 35
  BlockContainer body 0 0 300 35
    InlineContext div.l 0 0 50 30
    InlineContext div#c 0 30 300 5
)" },
    { "a formatting-context root moves beside a float and narrows", 300,
        R"(<style>body{margin:0} .l{float:left;width:50px;height:30px} #o{overflow:hidden;height:10px}</style><body><div class=l></div><div id=o>x</div>)",
        R"(BlockContainer html 0 0 300 30
  BlockContainer body 0 0 300 10
    InlineContext div.l 0 0 50 30
    InlineContext div#o 50 0 250 10
      line 0 16
      Text "x" 50 0 16 16
)" },
    { "lines beside a float start past it", 300,
        R"(<style>body{margin:0} .f{float:left;width:50px;height:30px}</style><body><div class=f></div><p>text beside the float that wraps</p>)",
        R"(BlockContainer html 0 0 300 80
  BlockContainer body 0 16 300 48
    InlineContext div.f 0 16 50 30
    InlineContext p 0 16 300 48
      line 16 16
      line 32 16
      line 48 16
      Text "text" 50 16 64 16
      Text " " 114 16 16 16
      Text "beside" 130 16 96 16
      Text " " 226 16 16 16
      Text "the" 242 16 48 16
      Text "float" 50 32 80 16
      Text " " 130 32 16 16
      Text "that" 146 32 64 16
      Text "wraps" 0 48 80 16
)" },
    { "an inline-block shrinks to its content and sits on the baseline", 300,
        R"(<style>body{margin:0} span{display:inline-block;padding:2px}</style><body><div>a <span>bb cc</span> d</div>)",
        R"(BlockContainer html 0 0 300 20
  BlockContainer body 0 0 300 20
    InlineContext div 0 0 300 20
      line 0 20
      Text "a" 0 2 16 16
      Text " " 16 2 16 16
      InlineContext span 32 0 84 20
        line 2 16
        Text "bb" 34 2 32 16
        Text " " 66 2 16 16
        Text "cc" 82 2 32 16
      Text " " 116 2 16 16
      Text "d" 132 2 16 16
)" },
    { "centred and right-aligned lines", 100,
        R"(<style>body{margin:0} #c{text-align:center} #r{text-align:right}</style><body><div id=c>ab</div><div id=r>ab</div>)",
        R"(BlockContainer html 0 0 100 32
  BlockContainer body 0 0 100 32
    InlineContext div#c 0 0 100 16
      line 0 16
      Text "ab" 34 0 32 16
    InlineContext div#r 0 16 100 16
      line 16 16
      Text "ab" 68 16 32 16
)" },
    { "a br ends the line", 100, R"(<style>body{margin:0}</style><body><div>a<br>b</div>)",
        R"(BlockContainer html 0 0 100 32
  BlockContainer body 0 0 100 32
    InlineContext div 0 0 100 32
      line 0 16
      line 16 16
      Text "a" 0 0 16 16
      Text "b" 0 16 16 16
)" },
    { "preserved white space keeps every space", 100,
        R"(<style>body{margin:0} div{white-space:pre}</style><body><div>a  b</div>)",
        R"(BlockContainer html 0 0 100 16
  BlockContainer body 0 0 100 16
    InlineContext div 0 0 100 16
      line 0 16
      Text "a" 0 0 16 16
      Text " " 16 0 16 16
      Text " " 32 0 16 16
      Text "b" 48 0 16 16
)" },
    { "min-width, max-width and a border-box percentage width", 800,
        R"(<style>body{margin:0;width:200px} #a{min-width:300px;height:1px} #b{max-width:50px;height:1px} #c{width:50%;height:1px;padding:0 10px;box-sizing:border-box}</style><body><div id=a></div><div id=b></div><div id=c></div>)",
        R"(BlockContainer html 0 0 800 3
  BlockContainer body 0 0 200 3
    InlineContext div#a 0 0 300 1
    InlineContext div#b 0 1 50 1
    InlineContext div#c 0 2 100 1
)" },
    { "a line height of two font sizes", 100, R"(<style>body{margin:0} div{line-height:2}</style><body><div>a b</div>)",
        R"(BlockContainer html 0 0 100 32
  BlockContainer body 0 0 100 32
    InlineContext div 0 0 100 32
      line 0 32
      Text "a" 0 8 16 16
      Text " " 16 8 16 16
      Text "b" 32 8 16 16
)" },
    { "an inline box with edges broken over two lines", 100,
        R"(<style>body{margin:0} b{padding:0 4px;margin:0 2px;border:1px solid}</style><body><div>a <b>bb cc</b> d</div>)",
        R"(BlockContainer html 0 0 100 32
  BlockContainer body 0 0 100 32
    InlineContext div 0 0 100 32
      line 0 16
      line 16 16
      Text "a" 0 0 16 16
      Text " " 16 0 16 16
      Inline b 0 -1 71 34
        Text "bb" 39 0 32 16
        Text "cc" 0 16 32 16
      Text " " 39 16 16 16
      Text "d" 55 16 16 16
)" },
    { "a float met in a line narrows the line it is on", 100,
        R"(<style>body{margin:0} span{float:right;width:20px;height:20px}</style><body><div>aa bb <span></span>cc dd</div>)",
        R"(BlockContainer html 0 0 100 32
  BlockContainer body 0 0 100 32
    InlineContext div 0 0 100 32
      line 0 16
      line 16 16
      Text "aa" 0 0 32 16
      Text " " 32 0 16 16
      Text "bb" 48 0 32 16
      InlineContext span 80 0 20 20
      Text "cc" 0 16 32 16
      Text " " 32 16 16 16
      Text "dd" 48 16 32 16
)" },
    { "an auto-width float shrinks to its text", 300,
        R"(<style>body{margin:0} #f{float:left}</style><body><div id=f>abc de</div><div>x</div>)",
        R"(BlockContainer html 0 0 300 16
  BlockContainer body 0 0 300 16
    InlineContext div#f 0 0 96 16
      line 0 16
      Text "abc" 0 0 48 16
      Text " " 48 0 16 16
      Text "de" 64 0 32 16
    InlineContext div 0 0 300 16
      line 0 16
      Text "x" 96 0 16 16
)" },
    { "width keywords take the widest line or the widest word", 100,
        R"(<style>body{margin:0} #m{width:max-content} #f{width:fit-content} #n{width:min-content}</style><body><div id=m>ab cd</div><div id=f>ab cd ef gh ij kl</div><div id=n>ab cde</div>)",
        R"(BlockContainer html 0 0 100 96
  BlockContainer body 0 0 100 96
    InlineContext div#m 0 0 80 16
      line 0 16
      Text "ab" 0 0 32 16
      Text " " 32 0 16 16
      Text "cd" 48 0 32 16
    InlineContext div#f 0 16 80 48
      line 16 16
      line 32 16
      line 48 16
      Text "ab" 0 16 32 16
      Text " " 32 16 16 16
      Text "cd" 48 16 32 16
      Text "ef" 0 32 32 16
      Text " " 32 32 16 16
      Text "gh" 48 32 32 16
      Text "ij" 0 48 32 16
      Text " " 32 48 16 16
      Text "kl" 48 48 32 16
    InlineContext div#n 0 64 48 32
      line 64 16
      line 80 16
      Text "ab" 0 64 32 16
      Text "cde" 0 80 48 16
)" },
    { "a fixed height, a min-height and a max-height", 300,
        R"(<style>body{margin:0} #a{height:40px} #b{min-height:30px} #c{max-height:5px}</style><body><div id=a>x</div><div id=b>x</div><div id=c>x</div>)",
        R"(BlockContainer html 0 0 300 75
  BlockContainer body 0 0 300 75
    InlineContext div#a 0 0 300 40
      line 0 16
      Text "x" 0 0 16 16
    InlineContext div#b 0 40 300 30
      line 40 16
      Text "x" 0 40 16 16
    InlineContext div#c 0 70 300 5
      line 70 16
      Text "x" 0 70 16 16
)" },
    { "a relatively positioned block moves by its offsets", 300,
        R"(<style>body{margin:0} #r{position:relative;left:10px;top:5px;height:10px}</style><body><div id=r></div><div>x</div>)",
        R"(BlockContainer html 0 0 300 26
  BlockContainer body 0 0 300 26
    InlineContext div#r 10 5 300 10
    InlineContext div 0 10 300 16
      line 10 16
      Text "x" 0 10 16 16
)" },
    { "text-indent and padding move the first line", 300,
        R"(<style>body{margin:0} div{text-indent:32px;padding:4px}</style><body><div>ab cd</div>)",
        R"(BlockContainer html 0 0 300 24
  BlockContainer body 0 0 300 24
    InlineContext div 0 0 300 24
      line 4 16
      Text "ab" 36 4 32 16
      Text " " 68 4 16 16
      Text "cd" 84 4 32 16
)" },
    { "blocks and text in one block get anonymous blocks", 300,
        R"(<style>body{margin:0}</style><body>one<p>two</p>three)",
        R"(BlockContainer html 0 0 300 80
  BlockContainer body 0 0 300 80
    InlineContext anonymous 0 0 300 16
      line 0 16
      Text "one" 0 0 48 16
    InlineContext p 0 32 300 16
      line 32 16
      Text "two" 0 32 48 16
    InlineContext anonymous 0 64 300 16
      line 64 16
      Text "three" 0 64 80 16
)" },
    { "a span split around a block", 300, R"(<style>body{margin:0}</style><body><span>a<div>b</div>c</span>)",
        R"(BlockContainer html 0 0 300 48
  BlockContainer body 0 0 300 48
    InlineContext anonymous 0 0 300 16
      line 0 16
      Inline span 0 0 16 16
        Text "a" 0 0 16 16
    InlineContext div 0 16 300 16
      line 16 16
      Text "b" 0 16 16 16
    InlineContext anonymous 0 32 300 16
      line 32 16
      Inline span 0 32 16 16
        Text "c" 0 32 16 16
)" },
    { "flex items grow by their factors", 800,
        R"(<style>body{margin:0} #c{display:flex;width:400px} #a{flex-grow:1;width:50px;height:10px} #b{flex-grow:2;width:50px;height:20px}</style><body><div id=c><div id=a></div><div id=b></div></div>)",
        R"(BlockContainer html 0 0 800 20
  BlockContainer body 0 0 800 20
    Flex div#c 0 0 400 20
      InlineContext div#a 0 0 150 10
      InlineContext div#b 150 0 250 20
)" },
    { "flex items shrink, one with flex-shrink 0 keeps its size", 800,
        R"(<style>body{margin:0} #c{display:flex;width:100px} .i{width:100px;height:10px} #z{flex-shrink:0}</style><body><div id=c><div class=i id=a></div><div class=i id=b></div><div class=i id=z></div></div>)",
        R"(BlockContainer html 0 0 800 10
  BlockContainer body 0 0 800 10
    Flex div#c 0 0 100 10
      InlineContext div#a.i 0 0 0 10
      InlineContext div#b.i 0 0 0 10
      InlineContext div#z.i 0 0 100 10
)" },
    // CSS Flexbox scales shrinking by the content box: the padded border-box item keeps
    // its padding and shrinks by 37.5 of the 100, the other by 62.5 (not 50 each).
    { "border-box items shrink by their content boxes", 800,
        R"(<style>body{margin:0} #c{display:flex;width:100px} .i{box-sizing:border-box;width:100px;height:10px} #a{padding-left:40px}</style><body><div id=c><div class=i id=a></div><div class=i id=b></div></div>)",
        R"(BlockContainer html 0 0 800 10
  BlockContainer body 0 0 800 10
    Flex div#c 0 0 100 10
      InlineContext div#a.i 0 0 62.5 10
      InlineContext div#b.i 62.5 0 37.5 10
)" },
    { "border-box items shrink by their content boxes in a column", 800,
        R"(<style>body{margin:0} #c{display:flex;flex-direction:column;height:100px;width:10px} .i{box-sizing:border-box;height:100px} #a{padding-top:40px}</style><body><div id=c><div class=i id=a></div><div class=i id=b></div></div>)",
        R"(BlockContainer html 0 0 800 100
  BlockContainer body 0 0 800 100
    Flex div#c 0 0 10 100
      InlineContext div#a.i 0 0 10 62.5
      InlineContext div#b.i 0 62.5 10 37.5
)" },
    { "space-evenly and centred items", 800,
        R"(<style>body{margin:0} #c{display:flex;width:200px;justify-content:space-evenly;align-items:center;height:50px} .i{width:20px;height:10px}</style><body><div id=c><div class=i></div><div class=i></div><div class=i></div></div>)",
        R"(BlockContainer html 0 0 800 50
  BlockContainer body 0 0 800 50
    Flex div#c 0 0 200 50
      InlineContext div.i 35 20 20 10
      InlineContext div.i 90 20 20 10
      InlineContext div.i 145 20 20 10
)" },
    { "text children of a flex container get anonymous blocks; a span child is blockified", 800,
        R"(<style>body{margin:0} #c{display:flex}</style><body><div id=c>ab <span>cd</span> ef</div>)",
        R"(BlockContainer html 0 0 800 16
  BlockContainer body 0 0 800 16
    Flex div#c 0 0 800 16
      InlineContext anonymous 0 0 32 16
        line 0 16
        Text "ab" 0 0 32 16
      InlineContext span 32 0 32 16
        line 0 16
        Text "cd" 32 0 32 16
      InlineContext anonymous 64 0 32 16
        line 0 16
        Text "ef" 64 0 32 16
)" },
    { "a right-to-left run in a left-to-right line is mirrored, the spaces at its ends stay", 800,
        R"(<style>body{margin:0}</style><body><div>ab &#x5d0;&#x5d1; &#x5d2;&#x5d3; cd</div>)",
        R"(BlockContainer html 0 0 800 16
  BlockContainer body 0 0 800 16
    InlineContext div 0 0 800 16
      line 0 16
      Text "ab" 0 0 32 16
      Text " " 32 0 16 16
      Text ")"
        "\u05d0\u05d1"
        R"(" 96 0 32 16
      Text " " 80 0 16 16
      Text ")"
        "\u05d2\u05d3"
        R"(" 48 0 32 16
      Text " " 128 0 16 16
      Text "cd" 144 0 32 16
)" },
    { "a right-to-left run takes the start of its inline box with it", 800,
        R"(<style>body{margin:0} b{padding-left:10px}</style><body><div>ab <b>&#x5d0;&#x5d1;</b> cd</div>)",
        R"(BlockContainer html 0 0 800 16
  BlockContainer body 0 0 800 16
    InlineContext div 0 0 800 16
      line 0 16
      Text "ab" 0 0 32 16
      Text " " 32 0 16 16
      Inline b 48 0 42 16
        Text ")"
        "\u05d0\u05d1"
        R"(" 48 0 32 16
      Text " " 90 0 16 16
      Text "cd" 106 0 32 16
)" },
    { "a wrapping flex container breaks its line", 800,
        R"(<style>body{margin:0} #c{display:flex;flex-wrap:wrap;width:100px} .i{width:60px;height:10px}</style><body><div id=c><div class=i></div><div class=i></div></div>)",
        R"(BlockContainer html 0 0 800 20
  BlockContainer body 0 0 800 20
    Flex div#c 0 0 100 20
      InlineContext div.i 0 0 60 10
      InlineContext div.i 0 10 60 10
)" },
    { "a column flex container grows its item to the height", 300,
        R"(<style>body{margin:0} #c{display:flex;flex-direction:column;height:100px} #a{flex-grow:1} </style><body><div id=c><div id=a>x</div><div>y</div></div>)",
        R"(BlockContainer html 0 0 300 100
  BlockContainer body 0 0 300 100
    Flex div#c 0 0 300 100
      InlineContext div#a 0 0 300 84
        line 0 16
        Text "x" 0 0 16 16
      InlineContext div 0 84 300 16
        line 84 16
        Text "y" 0 84 16 16
)" },
    { "row-reverse packs the reversed items at the end", 800,
        R"(<style>body{margin:0} #c{display:flex;flex-direction:row-reverse;width:100px} .i{width:20px;height:5px}</style><body><div id=c><div class=i id=a></div><div class=i id=b></div></div>)",
        R"(BlockContainer html 0 0 800 5
  BlockContainer body 0 0 800 5
    Flex div#c 0 0 100 5
      InlineContext div#a.i 80 0 20 5
      InlineContext div#b.i 60 0 20 5
)" },
    { "order moves an item first; auto margins centre one", 800,
        R"(<style>body{margin:0} #c{display:flex;width:100px;height:40px} .i{width:20px;height:10px} #b{order:-1} #m{margin:auto}</style><body><div id=c><div class=i id=a></div><div class=i id=b></div><div class=i id=m></div></div>)",
        R"(BlockContainer html 0 0 800 40
  BlockContainer body 0 0 800 40
    Flex div#c 0 0 100 40
      InlineContext div#a.i 20 0 20 10
      InlineContext div#b.i 0 0 20 10
      InlineContext div#m.i 60 15 20 10
)" },
    { "grow factors that sum below one share only that fraction", 800,
        R"(<style>body{margin:0} #c{display:flex;width:100px} .i{flex-grow:0.25;width:0;height:5px}</style><body><div id=c><div class=i></div><div class=i></div></div>)",
        R"(BlockContainer html 0 0 800 5
  BlockContainer body 0 0 800 5
    Flex div#c 0 0 100 5
      InlineContext div.i 0 0 25 5
      InlineContext div.i 25 0 25 5
)" },
    // The edges are resolved before a block child's layout and kept by it where the
    // content width is the width; a border box's content width is narrower and they are
    // resolved again against it.
    { "percentage edges of block children resolve against the content width", 800,
        R"(<style>body{margin:0} .o{width:200px;padding:0 50px} #b{box-sizing:border-box} .i{margin:10% 0 0 10%;padding-left:10%;height:10px}</style><body><div class=o id=b><div class=i></div></div><div class=o id=c><div class=i></div></div>)",
        R"(BlockContainer html 0 0 800 50
  BlockContainer body 0 10 800 40
    BlockContainer div#b.o 0 10 200 10
      InlineContext div.i 60 10 90 10
    BlockContainer div#c.o 0 40 300 10
      InlineContext div.i 70 40 180 10
)" },
};

TEST(LayoutFixtures, DumpsAndVerifiedCacheHits)
{
    Engine engine;
    for (Fixture const& fixture : fixtures) {
        auto laid = build(engine, fixture.html);
        LayoutContext context { laid->container };
        context.verify_cache_hits = 1;
        EXPECT_TRUE(lay_out(*laid, engine, fixture.width, &context)) << fixture.name;
        EXPECT_EQ(laid->dump, fixture.dump) << fixture.name;
        // Laid out again unchanged, every cache hit is checked against a full layout.
        std::uint64_t const hits = laid->document->render.layout_cache_hits;
        lay_out(*laid, engine, fixture.width, &context);
        EXPECT_GT(laid->document->render.layout_cache_hits, hits) << fixture.name;
        EXPECT_EQ(laid->document->render.layout_cache_mismatches, 0u) << fixture.name;
        EXPECT_EQ(laid->dump, fixture.dump) << fixture.name;
    }
}

TEST(LayoutDispatch, AbortsPastTheCallLimit)
{
    Engine engine;
    auto laid = build(engine, "<body><div><div><div><div>x</div></div></div></div>");
    LayoutContext context { laid->container };
    RenderTree tree(*laid->document, context);
    auto& render = laid->document->render;
    render.layout_call_limit = 3;
    render.layout_calls = 0;
    LayoutConstraints constraints;
    constraints.width = { 800, size_fixed };
    constraints.height = { 600, size_fixed };
    LayoutResult const result = tree.layout_item(*render.root_item, 0, 0, constraints, nullptr, 0);
    EXPECT_EQ(render.layout_aborted, 1);
    EXPECT_EQ(render.layout_calls, 4u);
    EXPECT_EQ(result.first + result.second, result.first + result.second);
    // Every later full layout is refused too.
    RenderItem& root = render.items.item(*render.root_item);
    root.needs_layout = 1;
    LayoutResult const refused = tree.layout_item(*render.root_item, 0, 0, constraints, nullptr, 0);
    EXPECT_EQ(refused.first, 0);
    EXPECT_EQ(refused.second, 0);
    EXPECT_EQ(render.layout_calls, 4u);
    // With the limit 0 no call is refused.
    render.layout_aborted = 0;
    render.layout_call_limit = 0;
    render.layout_calls = 1000000;
    root.needs_layout = 1;
    tree.layout_item(*render.root_item, 0, 0, constraints, nullptr, 0);
    EXPECT_EQ(render.layout_aborted, 0);
}

TEST(LayoutDispatch, KindsWithoutALayoutGetTheirContentOrigin)
{
    Engine engine;
    auto laid = build(engine, "<style>b { margin-left: 5px; padding-top: 2px }</style><body><b id=b>x</b>");
    LayoutContext context { laid->container };
    RenderTree tree(*laid->document, context);
    RenderItemHandle const b = laid->by_id(engine, "b");
    LayoutConstraints constraints;
    constraints.width = { 100, size_fixed };
    LayoutResult const result = tree.layout_item(b, 10, 20, constraints, nullptr, 0);
    EXPECT_EQ(result.first, 0);
    EXPECT_EQ(result.second, 0);
    EXPECT_EQ(laid->item(b).content_x, 15);
    EXPECT_EQ(laid->item(b).content_y, 22);
    EXPECT_EQ(laid->item(b).content_width, 0);
}

TEST(LayoutCache, HitsMovesAndMisses)
{
    Engine engine;
    auto laid = build(engine, "<style>body{margin:0} #f{overflow:hidden}</style><body><div id=f>ab cd</div>");
    LayoutContext context { laid->container };
    RenderTree tree(*laid->document, context);
    auto& render = laid->document->render;
    render.layout_call_limit = 0;
    RenderItemHandle const f = laid->by_id(engine, "f");
    LayoutConstraints constraints;
    constraints.width = { 300, size_fixed };
    constraints.content_width = { 300, size_fixed };
    tree.layout_item(f, 0, 0, constraints, nullptr, 0);
    std::uint64_t const calls = render.layout_calls;
    tree.layout_item(f, 0, 0, constraints, nullptr, 0);
    EXPECT_EQ(render.layout_cache_hits, 1u);
    EXPECT_EQ(render.layout_calls, calls);
    float const x = laid->item(f).content_x;
    tree.layout_item(f, 5, 0, constraints, nullptr, 0);
    EXPECT_EQ(render.layout_cache_hits, 2u);
    EXPECT_EQ(laid->item(f).content_x, x + 5);
    // A change below the tolerance still hits; a larger one, another pass or kind misses.
    LayoutConstraints nearly = constraints;
    nearly.width.value += 0.00005f;
    tree.layout_item(f, 5, 0, nearly, nullptr, 0);
    EXPECT_EQ(render.layout_cache_hits, 3u);
    LayoutConstraints wider = constraints;
    wider.width.value += 1;
    tree.layout_item(f, 5, 0, wider, nullptr, 0);
    EXPECT_EQ(render.layout_cache_hits, 3u);
    tree.layout_item(f, 5, 0, wider, nullptr, 1);
    EXPECT_EQ(render.layout_cache_hits, 3u);
    // A raised epoch makes the next call a full layout.
    render.layout_epoch += 1;
    std::uint64_t const before = render.layout_calls;
    tree.layout_item(f, 5, 0, wider, nullptr, 1);
    EXPECT_EQ(render.layout_calls, before + 1);
}

TEST(LayoutCache, InvalidatedItemsAndTheirAncestorsAreLaidOutAgain)
{
    Engine engine;
    auto laid = build(engine, "<body><div style=\"display:inline-block\"><p>a <span id=s>b</span> c</p></div>");
    lay_out(*laid, engine, 300);
    Document& document = *laid->document;
    auto& render = document.render;
    EXPECT_TRUE(render.dirty_items.empty());
    ElementId const text = document.element(engine.by_id(document, "s")).children.front();
    document.element(text).text = "longer";
    // The text's item and every ancestor up to the root are marked; those that were laid
    // out (lines lay out texts and inline boxes) are listed, each once.
    std::vector<RenderItemHandle> chain;
    std::vector<RenderItemHandle> listed;
    for (std::optional<RenderItemHandle> at = document.element(text).render_items.front(); at;
         at = laid->item(*at).parent) {
        chain.push_back(*at);
        if (laid->item(*at).needs_layout == 0) {
            listed.push_back(*at);
        }
    }
    document.invalidate_element_layout(text);
    for (RenderItemHandle handle : chain) {
        EXPECT_EQ(laid->item(handle).needs_layout, 1);
    }
    EXPECT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed.back(), *render.root_item);
    EXPECT_EQ(render.dirty_items, listed);
    document.invalidate_element_layout(text);
    EXPECT_EQ(render.dirty_items, listed);
    // The kept tree laid out again is what a fresh document lays out.
    lay_out(*laid, engine, 300);
    EXPECT_TRUE(render.dirty_items.empty());
    auto fresh = build(engine, "<body><div style=\"display:inline-block\"><p>a <span id=s>longer</span> c</p></div>");
    lay_out(*fresh, engine, 300);
    EXPECT_EQ(laid->dump, fresh->dump);
}

// A text changed in a laid-out document, laid out again with the changed items first laid
// out alone (`relayout_from_roots`) and without: both lay out what a fresh document does,
// scroll states and document extent included; the first lays out fewer items exactly when
// an item that the change reaches keeps its size there, and its ancestors keep their
// layouts.
TEST(LayoutCache, ChangedItemsAreLaidOutAloneWhereTheirSizesHold)
{
    struct Case {
        char const* name;
        // "%" stands for the word that changes, first in the span with id s.
        char const* html;
        char const* after;
        bool kept;
    };
    Case const cases[] = {
        { "a text of as many lines", "<div><p><span id=s>% bb</span></p></div><p>after</p>", "cc", true },
        { "a text of more lines", "<div><p><span id=s>% bb</span></p></div><p>after</p>", "aaaaaaaaaaaaaaaa", false },
        { "more lines in a block of fixed size",
            "<div><p style='width:200px;height:40px'><span id=s>% bb</span></p></div>", "aaaaaaaaaaaaaaaa", true },
        { "a centred block keeps its auto margins", "<div style='width:200px;margin:0 auto'><span id=s>%</span></div>",
            "bb", true },
        { "a moved block keeps its offsets",
            "<div style='position:relative;top:5px;left:7px'><span id=s>%</span></div><p>after</p>", "bb", true },
        { "margins collapsed through the parent stay collapsed",
            "<div id=o><p><span id=s>%</span></p></div><div>after</div>", "bb", true },
        { "a block beside a float",
            "<div style='float:left;width:50px;height:50px'></div><div><span id=s>%</span></div>", "bb", false },
        { "a text in a flex item, in a flex container of the same size",
            "<div style='display:flex'><div><span id=s>%</span></div></div>", "bb", true },
        { "a wider text in a flex item", "<div style='display:flex'><div><span id=s>%</span></div></div>",
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false },
        { "an inline-block of the same width",
            "<p>x <span style='display:inline-block'><span id=s>%</span></span> y</p>", "bb", true },
        { "more lines in a scroll box of fixed size",
            "<div id=box style='width:200px;height:30px;overflow:auto'><p><span id=s>% bb</span></p></div><p>after</p>",
            "aaaaaaaaaaaaaaaa", true },
        { "a text under a positioned box", "<div style='position:absolute;top:3px'><p><span id=s>%</span></p></div>",
            "bb", false },
    };
    auto page = [](Case const& c, char const* text) {
        std::string html = std::string("<style>body{margin:0}</style><body>") + c.html;
        html.replace(html.find('%'), 1, text);
        return html;
    };
    Engine engine;
    for (Case const& c : cases) {
        auto fresh = build(engine, page(c, c.after));
        lay_out(*fresh, engine, 300);
        std::uint64_t calls[2] = { 0, 0 };
        for (std::uint8_t alone : { 0, 1 }) {
            auto laid = build(engine, page(c, "aa"));
            lay_out(*laid, engine, 300);
            Document& document = *laid->document;
            ElementId const text = document.element(engine.by_id(document, "s")).children.front();
            document.element(text).text = c.after;
            document.invalidate_element_layout(text);
            LayoutContext context { laid->container };
            context.relayout_from_roots = alone;
            lay_out(*laid, engine, 300, &context);
            calls[alone] = document.render.layout_calls;
            EXPECT_TRUE(document.render.relayout_roots.empty()) << c.name;
            EXPECT_EQ(dump_layout(document, *engine.context.names, DumpEdges::Yes),
                dump_layout(*fresh->document, *engine.context.names, DumpEdges::Yes))
                << c.name << " alone " << int(alone);
            EXPECT_EQ(document.render.content_extent, fresh->document->render.content_extent) << c.name;
            auto const& mine = document.render.scroll_containers;
            auto const& theirs = fresh->document->render.scroll_containers;
            ASSERT_EQ(mine.size(), theirs.size()) << c.name;
            for (std::size_t k = 0; k < mine.size(); ++k) {
                ScrollState const& a = *laid->item(mine[k]).scroll_state();
                ScrollState const& b = *fresh->item(theirs[k]).scroll_state();
                EXPECT_TRUE(a.port.x == b.port.x && a.port.y == b.port.y && a.port.width == b.port.width
                    && a.port.height == b.port.height && a.content_width == b.content_width
                    && a.content_height == b.content_height)
                    << c.name;
            }
        }
        EXPECT_EQ(calls[1] < calls[0], c.kept) << c.name << ": " << calls[1] << " calls alone, " << calls[0];
    }
}

TEST(LayoutCache, ViewportMovesRaiseTheEpoch)
{
    Engine engine;
    constexpr std::string_view html = "<style>#a{height:50%} #b{width:40%;float:left}</style>"
                                      "<body><div id=a><div id=b>x y z</div>words of text</div>";
    auto laid = build(engine, html);
    LayoutContext context { laid->container };
    struct Step {
        float width;
        float height;
        std::uint64_t epoch;
    };
    // The first layout has no viewport to move from; a move below 0.0001 in every component
    // is none; any larger one, in either size, raises the epoch once.
    Step const steps[] = { { 300, 600, 0 }, { 300, 600, 0 }, { 300.00005f, 600, 0 }, { 300, 700, 1 }, { 200, 700, 2 },
        { 200, 700, 2 }, { 300, 600, 3 } };
    for (Step const& step : steps) {
        layout_document(*laid->document, context, step.width, step.height);
        EXPECT_EQ(laid->document->render.layout_epoch, step.epoch) << step.width << " x " << step.height;
        // What is laid out after the move is what a fresh document lays out there.
        auto fresh = build(engine, html);
        LayoutContext fresh_context { fresh->container };
        layout_document(*fresh->document, fresh_context, step.width, step.height);
        EXPECT_EQ(dump_layout(*laid->document, *engine.context.names, DumpEdges::No),
            dump_layout(*fresh->document, *engine.context.names, DumpEdges::No))
            << step.width << " x " << step.height;
    }
}

// Line items come from the document's list arena: a document laid out again and again at
// other widths (more lines, fewer, wrapped around floats and inline boxes) lays out as a
// fresh one does, every line list stays one of its own arena, and the arena stops growing
// once it has held the most lines any width takes, as the lines dropped give their blocks back.
TEST(LayoutCache, LineItemsComeFromTheDocumentsArenaAndItsBlocksAreReused)
{
    Engine engine;
    std::string html = "<style>#f{float:left;width:40px;height:30px} b{border:1px solid}</style><body><div id=p>";
    for (int k = 0; k < 60; ++k) {
        html += k % 7 == 0 ? "<div id=f></div>" : "";
        html += k % 5 == 0 ? "<b>bold words here</b> " : "plain words of text ";
    }
    html += "</div>";
    auto laid = build(engine, html);
    LayoutContext context { laid->container };
    auto& items = laid->document->render.items;
    float const widths[] = { 800, 120, 300, 60, 800, 45 };
    std::size_t reserved_after_first_round = 0;
    for (int round = 0; round < 4; ++round) {
        for (float const width : widths) {
            layout_document(*laid->document, context, width, 600);
            for (RenderItem const& record : items.items) {
                if (!record.inline_content) {
                    continue;
                }
                for (LineBox const& line : record.inline_content->lines) {
                    ASSERT_EQ(line.items.arena(), &items.lists) << width;
                }
            }
            if (round == 0) {
                auto fresh = build(engine, html);
                LayoutContext fresh_context { fresh->container };
                layout_document(*fresh->document, fresh_context, width, 600);
                EXPECT_EQ(dump_layout(*laid->document, *engine.context.names, DumpEdges::No),
                    dump_layout(*fresh->document, *engine.context.names, DumpEdges::No))
                    << width;
            }
        }
        if (round == 0) {
            reserved_after_first_round = items.lists.reserved_bytes();
        }
        EXPECT_EQ(items.lists.reserved_bytes(), reserved_after_first_round) << "round " << round;
    }
}

TEST(LayoutCache, FixedSizeFlexContainersAreReusedAtOtherWidths)
{
    Engine engine;
    auto laid = build(engine,
        "<style>.f{display:flex;width:100px;height:50px;margin:0 2px} #p{width:50%} #l div{float:left}</style>"
        "<body><div class=f id=a><div>x</div></div><div class=f id=p><div>y</div></div>"
        "<div class=f id=l><div>z</div></div>");
    LayoutContext context { laid->container };
    RenderTree tree(*laid->document, context);
    auto& render = laid->document->render;
    render.layout_call_limit = 0;
    struct Case {
        char const* id;
        bool reused;
    };
    // A percentage width and a float inside depend on the space; a fixed box does not.
    Case const cases[] = { { "a", true }, { "p", false }, { "l", false } };
    for (Case const& c : cases) {
        RenderItemHandle const f = laid->by_id(engine, c.id);
        LayoutConstraints constraints;
        constraints.width = { 300, size_fixed };
        constraints.content_width = { 300, size_fixed };
        constraints.height = { 600, size_fixed };
        tree.layout_item(f, 0, 0, constraints, nullptr, 0);
        float const width = laid->item(f).content_width;
        std::uint64_t calls = render.layout_calls;
        constraints.width.value = 400;
        constraints.content_width.value = 400;
        tree.layout_item(f, 0, 0, constraints, nullptr, 0);
        EXPECT_EQ(render.layout_calls == calls, c.reused) << c.id;
        if (c.reused) {
            EXPECT_EQ(laid->item(f).content_width, width) << c.id;
        }
        // Not with the option off, nor with flags.
        constraints.width.value = 500;
        constraints.content_width.value = 500;
        context.reuse_fixed_flex = 0;
        calls = render.layout_calls;
        tree.layout_item(f, 0, 0, constraints, nullptr, 0);
        EXPECT_GT(render.layout_calls, calls) << c.id;
        context.reuse_fixed_flex = 1;
        constraints.flags = fixed_width;
        calls = render.layout_calls;
        tree.layout_item(f, 0, 0, constraints, nullptr, 0);
        EXPECT_GT(render.layout_calls, calls) << c.id;
    }
    // Verified hits agree with full layouts.
    context.verify_cache_hits = 1;
    RenderItemHandle const a = laid->by_id(engine, "a");
    LayoutConstraints constraints;
    constraints.width = { 200, size_fixed };
    constraints.content_width = { 200, size_fixed };
    constraints.height = { 600, size_fixed };
    tree.layout_item(a, 0, 0, constraints, nullptr, 0);
    constraints.width.value = 250;
    constraints.content_width.value = 250;
    tree.layout_item(a, 0, 0, constraints, nullptr, 0);
    EXPECT_EQ(render.layout_cache_mismatches, 0u);
}

TEST(LayoutCache, ItemsAboveImagesAndPositionedBoxesAreNeverCached)
{
    // The issue's decision: one no_layout_cache, set at initialisation for a subtree with
    // an img, canvas, list image or an absolute or fixed descendant.
    Engine engine;
    auto laid = build(engine,
        "<style>#p { position: absolute }</style><body><div id=a><div id=i><img></div></div>"
        "<div id=b><span id=p>x</span></div><div id=c>x</div>");
    EXPECT_EQ(laid->item(laid->by_id(engine, "a")).no_layout_cache, 1);
    EXPECT_EQ(laid->item(laid->by_id(engine, "i")).no_layout_cache, 1);
    EXPECT_EQ(laid->item(laid->by_id(engine, "b")).no_layout_cache, 1);
    EXPECT_EQ(laid->item(laid->by_id(engine, "c")).no_layout_cache, 0);
}

TEST(BoxGeometry, EdgesAndRelativeOffsets)
{
    Engine engine;
    auto laid = build(engine,
        "<style>#m { margin-left: 10%; margin-top: 10%; margin-right: auto }"
        "#r { position: relative; left: 10px; right: 20px }"
        "#s { position: relative; right: 20px; bottom: 5px }"
        "#n { position: relative } #q { position: absolute; left: 10px }</style>"
        "<body><div id=m></div><div id=r></div><div id=s></div><div id=n></div><div id=q></div>");
    LayoutContext context { laid->container };
    RenderTree tree(*laid->document, context);
    RenderItemHandle const m = laid->by_id(engine, "m");
    tree.resolve_box_edges(m, 300);
    EXPECT_EQ(laid->item(m).margins[edge_left], 30);
    EXPECT_EQ(laid->item(m).margins[edge_top], 30);
    EXPECT_EQ(laid->item(m).margins[edge_right], 0);
    struct Case {
        char const* id;
        float dx;
        float dy;
    };
    for (Case const& c : { Case { "r", 10, 0 }, Case { "s", -20, -5 }, Case { "n", 0, 0 }, Case { "q", 0, 0 } }) {
        RenderItemHandle const handle = laid->by_id(engine, c.id);
        RenderItem& record = laid->document->render.items.item(handle);
        record.content_x = 0;
        record.content_y = 0;
        tree.apply_relative_offset(handle, 300, 200);
        EXPECT_EQ(record.content_x, c.dx) << c.id;
        EXPECT_EQ(record.content_y, c.dy) << c.id;
    }
}

TEST(BoxGeometry, ShiftAndFitToPieces)
{
    Engine engine;
    auto laid = build(engine, "<body><div id=d>ab</div>");
    LayoutContext context { laid->container };
    RenderTree tree(*laid->document, context);
    RenderItemHandle const d = laid->by_id(engine, "d");
    tree.shift_item_down(d, 10);
    EXPECT_EQ(laid->item(d).content_y, 10);
    // A text run whose pieces are (0, 0, 10, 10) and (20, 5, 10, 10).
    RenderItemHandle const run = laid->item(d).children.at(0);
    auto& items = laid->document->render.items;
    RenderItemHandle const first = items.new_item(kind_text, items.item(run).element, {}, {}, {});
    RenderItemHandle const second = items.new_item(kind_text, items.item(run).element, {}, {}, {});
    items.item(first).content_width = items.item(first).content_height = 10;
    items.item(second).content_x = 20;
    items.item(second).content_y = 5;
    items.item(second).content_width = items.item(second).content_height = 10;
    items.note_owner(run);
    items.item(run).text_run->edit_pieces() = { first, second };
    items.add_reference(first);
    items.add_reference(second);
    tree.fit_inline_box_to_children(run);
    EXPECT_EQ((BoxRect { items.item(run).content_x, items.item(run).content_y, items.item(run).content_width,
                  items.item(run).content_height }),
        (BoxRect { 0, 0, 30, 15 }));
    tree.shift_item_down(run, 10);
    EXPECT_EQ(items.item(second).content_y, 15);
}

TEST(LayoutConstraints, ItemConstraints)
{
    Engine engine;
    auto laid = build(engine,
        "<style>#p { width: 50%; padding: 0 10px; box-sizing: border-box }"
        "#a { position: absolute } #n { max-width: none; margin: 0 5px }</style>"
        "<body><div id=p></div><div id=a></div><div id=n></div>");
    LayoutContext context { laid->container };
    RenderTree tree(*laid->document, context);
    LayoutConstraints parent;
    parent.width = { 400, size_fixed };
    parent.height = { 300, size_fixed };
    RenderItemHandle const p = laid->by_id(engine, "p");
    tree.resolve_box_edges(p, 400);
    LayoutConstraints const own = tree.item_constraints(p, parent);
    EXPECT_EQ(own.depth, 1u);
    EXPECT_EQ(own.width, (SizeConstraint { 200, size_percent }));
    EXPECT_EQ(own.content_width.value, 180);
    RenderItemHandle const a = laid->by_id(engine, "a");
    EXPECT_EQ(tree.item_constraints(a, parent).height, (SizeConstraint { 0, size_auto }));
    RenderItemHandle const n = laid->by_id(engine, "n");
    tree.resolve_box_edges(n, 400);
    EXPECT_EQ(tree.item_constraints(n, parent).max_width, (SizeConstraint { 390, size_none }));
}

TEST(Floats, RightFloatsGetTheirRelativeOffsetsToo)
{
    // The issue's decision: right floats of a root are moved by their offsets like left ones.
    Engine engine;
    auto laid = build(engine,
        "<style>body { margin: 0 } .f { position: relative; left: 7px; top: 3px; width: 10px; height: 10px }"
        "#l { float: left } #r { float: right }</style><body><div id=l class=f></div><div id=r class=f></div>");
    lay_out(*laid, engine, 100);
    EXPECT_EQ(laid->item(laid->by_id(engine, "l")).content_x, 7);
    EXPECT_EQ(laid->item(laid->by_id(engine, "l")).content_y, 3);
    EXPECT_EQ(laid->item(laid->by_id(engine, "r")).content_x, 97);
    EXPECT_EQ(laid->item(laid->by_id(engine, "r")).content_y, 3);
}

TEST(Floats, FloatsStartNoHigherThanEarlierFloatsThatClearTheirSide)
{
    // A float placed with `clear: none` starts no higher than the top of an earlier float
    // that clears its side (or both), in the origin's coordinates; floats without a clear
    // value, and those that clear only the other side, do not hold it down.
    struct Case {
        char const* name;
        std::uint32_t floated;
        float origin_y;
        float top;
        float expected;
    };
    FormattingContext context;
    context.add_float({ 0, 50, 10, 10, { 1, 0 }, 1, 0, 0, 0 });
    context.add_float({ 0, 30, 10, 10, { 2, 0 }, 1, 1, 0, 0 });
    context.add_float({ 200, 40, 10, 10, { 3, 0 }, 2, 3, 0, 0 });
    context.add_float({ 200, 70, 10, 10, { 4, 0 }, 2, 2, 0, 0 });
    Case const cases[] = {
        { "left float below the left-clearing one and the both-clearing one", 1, 0, 0, 40 },
        { "right float below the right-clearing one", 2, 0, 0, 70 },
        { "already lower", 1, 0, 45, 45 },
        { "in a box whose origin is lower", 1, 15, 0, 25 },
        { "origin below every top", 2, 80, 0, 0 },
        { "not a float", 0, 0, 0, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        context.origin_y = c.origin_y;
        EXPECT_EQ(context.cleared_top(0, c.floated, c.top), c.expected);
    }
    // Floats without a clear value alone never hold a float down.
    FormattingContext plain;
    plain.add_float({ 0, 90, 10, 10, { 5, 0 }, 1, 0, 0, 0 });
    plain.add_float({ 200, 90, 10, 10, { 6, 0 }, 2, 0, 0, 0 });
    EXPECT_EQ(plain.cleared_top(0, 1, 0), 0);
    EXPECT_EQ(plain.cleared_top(0, 2, 5), 5);
}

// A copy of `context` whose queries walk every float: without the running bottoms a list is
// walked from its first float, and with the highest clearing top above everything each
// float's clearance walks both lists.
FormattingContext walking_every_float(FormattingContext context)
{
    context.left_bottoms_so_far.clear();
    context.right_bottoms_so_far.clear();
    context.clearing_floats_top = std::numeric_limits<float>::infinity();
    return context;
}

TEST(Floats, SkippingFloatsAboveTheBandAgreesWithAFullWalk)
{
    // Left floats: a short wide one (right edge 120, bottom 20) comes before a tall narrow
    // one (right edge 50, bottom 200) in their order; right floats: a short wide one (x 150,
    // bottom 30) before a tall narrow one (x 250, bottom 200).
    std::vector<FloatBox> const tall_and_short = {
        { 0, 0, 50, 200, { 1, 0 }, 1, 0, 0, 0 },
        { 0, 0, 120, 20, { 2, 0 }, 1, 0, 0, 0 },
        { 250, 0, 50, 200, { 3, 0 }, 2, 0, 0, 0 },
        { 150, 0, 150, 30, { 4, 0 }, 2, 0, 0, 0 },
    };
    // A left float that clears the first, and a right float that clears both sides.
    std::vector<FloatBox> const after_cleared = {
        { 0, 0, 100, 40, { 1, 0 }, 1, 0, 0, 0 },
        { 0, 40, 60, 20, { 2, 0 }, 1, 1, 0, 0 },
        { 240, 60, 60, 10, { 3, 0 }, 2, 3, 0, 0 },
    };
    struct Case {
        char const* name;
        std::vector<FloatBox> const* floats;
        float y;
        float width;
        float height;
        BoxPlacement expected;
    };
    Case const cases[] = {
        { "beside the tall floats, below the short ones", &tall_and_short, 50, 100, 10, { 50, 50, 200, 1, 0 } },
        { "band starts above the short left float's bottom", &tall_and_short, 10, 20, 5, { 10, 120, 30, 1, 0 } },
        { "too wide beside the short floats, moves below them", &tall_and_short, 10, 150, 10, { 30, 50, 200, 1, 1 } },
        { "band starts exactly at the short floats' bottoms", &tall_and_short, 30, 150, 10, { 30, 50, 200, 1, 0 } },
        { "band straddles the tall floats' bottoms", &tall_and_short, 195, 250, 10, { 200, 0, 300, 1, 1 } },
        { "below every float", &tall_and_short, 400, 300, 10, { 400, 0, 300, 0, 0 } },
        { "beside a float placed below a cleared one", &after_cleared, 45, 50, 10, { 45, 60, 240, 1, 0 } },
        { "pushed below the cleared float by the right one", &after_cleared, 55, 200, 10, { 60, 0, 240, 1, 1 } },
        { "after the cleared floats", &after_cleared, 70, 300, 10, { 70, 0, 300, 0, 0 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FormattingContext context;
        for (FloatBox const& box : *c.floats) {
            context.add_float(box);
        }
        FormattingContext const full = walking_every_float(context);
        for (FormattingContext const* each : { static_cast<FormattingContext const*>(&context), &full }) {
            BoxPlacement const placed = each->place_box(0, c.y, c.width, c.height, 300);
            EXPECT_EQ(placed.y, c.expected.y);
            EXPECT_EQ(placed.x, c.expected.x);
            EXPECT_EQ(placed.available_width, c.expected.available_width);
            EXPECT_EQ(placed.moved, c.expected.moved);
            EXPECT_EQ(placed.moved_down, c.expected.moved_down);
        }
    }
}

TEST(Floats, ClearanceWithAndWithoutEarlierFloatsAgreesWithAFullWalk)
{
    // Left floats ending at 40 (clear none) and 60 (clear left, top 40); right floats ending
    // at 60 (clear both, top 50) and 80 (clear right, top 70).
    std::vector<FloatBox> const earlier = {
        { 0, 0, 100, 40, { 1, 0 }, 1, 0, 0, 0 },
        { 0, 40, 60, 20, { 2, 0 }, 1, 1, 0, 0 },
        { 240, 50, 60, 10, { 3, 0 }, 2, 3, 0, 0 },
        { 200, 70, 30, 10, { 4, 0 }, 2, 2, 0, 0 },
    };
    std::vector<FloatBox> const none;
    struct Case {
        char const* name;
        std::vector<FloatBox> const* floats;
        std::uint32_t clear;
        std::uint32_t floated;
        float origin_y;
        float top;
        float expected;
    };
    Case const cases[] = {
        { "clear left", &earlier, 1, 0, 0, 0, 60 },
        { "clear right", &earlier, 2, 0, 0, 0, 80 },
        { "clear both", &earlier, 3, 0, 0, 0, 80 },
        { "clear left, already lower", &earlier, 1, 0, 0, 70, 70 },
        { "clear left in a lower box", &earlier, 1, 0, 50, 0, 10 },
        { "clear right in a box below every float", &earlier, 2, 0, 95, 0, 0 },
        { "left float after the cleared floats", &earlier, 0, 1, 0, 0, 50 },
        { "right float after the cleared floats", &earlier, 0, 2, 0, 0, 70 },
        { "left float between the clearing tops", &earlier, 0, 1, 0, 45, 50 },
        { "left float in a lower box", &earlier, 0, 1, 45, 0, 5 },
        { "left float already below every clearing top", &earlier, 0, 1, 0, 85, 85 },
        { "left float that clears left", &earlier, 1, 1, 0, 0, 60 },
        { "right float that clears both", &earlier, 3, 2, 0, 0, 80 },
        { "clear left, no earlier floats", &none, 1, 0, 0, 5, 5 },
        { "clear right, no earlier floats", &none, 2, 0, 0, 5, 5 },
        { "clear both, no earlier floats", &none, 3, 0, 0, 0, 0 },
        { "left float, no earlier floats", &none, 0, 1, 0, 5, 5 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FormattingContext context;
        for (FloatBox const& box : *c.floats) {
            context.add_float(box);
        }
        context.origin_y = c.origin_y;
        FormattingContext const full = walking_every_float(context);
        EXPECT_EQ(context.cleared_top(c.clear, c.floated, c.top), c.expected);
        EXPECT_EQ(full.cleared_top(c.clear, c.floated, c.top), c.expected);
    }
}

TEST(Floats, RunningBottomsAfterRemovedFloats)
{
    // Floats removed from a list leave its bottoms stale: it is walked whole until the next
    // float is added, which makes them again from the start.
    FormattingContext context;
    context.add_float({ 0, 0, 120, 20, { 1, 0 }, 1, 0, 0, 0 });
    context.add_float({ 0, 0, 50, 200, { 2, 0 }, 1, 0, 0, 0 });
    context.add_float({ 0, 0, 80, 100, { 3, 0 }, 1, 0, 0, 0 });
    EXPECT_EQ(context.place_box(0, 50, 100, 10, 300).x, 80);
    context.left_floats.erase(context.left_floats.begin() + 1);
    EXPECT_EQ(context.place_box(0, 10, 100, 10, 300).x, 120);
    EXPECT_EQ(context.place_box(0, 50, 100, 10, 300).x, 50);
    EXPECT_EQ(context.place_box(0, 150, 100, 10, 300).x, 50);
    context.add_float({ 0, 0, 100, 30, { 4, 0 }, 1, 0, 0, 0 });
    ASSERT_EQ(context.left_bottoms_so_far.size(), context.left_floats.size());
    EXPECT_EQ(context.place_box(0, 25, 100, 10, 300).x, 100);
    EXPECT_EQ(context.place_box(0, 50, 100, 10, 300).x, 50);
    EXPECT_EQ(context.place_box(0, 150, 100, 10, 300).x, 50);
    EXPECT_EQ(context.place_box(0, 250, 100, 10, 300).x, 0);
}

TEST(Floats, InsertionByHalvingAgreesWithAWalkOfTheList)
{
    // Each float goes where a walk of its list puts it, and the running bottoms are the
    // lowest bottom up to each float, bit for bit, whether the list is in the exact order of
    // its edges or out of it within the tolerance, after floats are removed, and for
    // floats that come in below or above the earlier ones, NaN, infinite or signed zero.
    struct Walked {
        std::vector<FloatBox> floats;
        std::vector<float> bottoms;
        void add(FloatBox const& box)
        {
            auto const position = std::find_if(floats.begin(), floats.end(), [&](FloatBox const& other) {
                return box.side == 1 ? clearly_less(other.x + other.width, box.x + box.width)
                                     : clearly_greater(other.x, box.x);
            });
            floats.insert(position, box);
            bottoms.clear();
            float lowest = -std::numeric_limits<float>::infinity();
            for (FloatBox const& each : floats) {
                lowest = std::max(lowest, each.y + each.height);
                bottoms.push_back(lowest);
            }
        }
    };
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const infinity = std::numeric_limits<float>::infinity();
    struct Case {
        char const* name;
        std::vector<float> edges;
        std::vector<float> heights;
        // The step of each float's top: below the last, above it, or around it.
        float step;
        // Every how many floats one is removed (0: none).
        std::uint32_t remove_every;
    };
    Case const cases[] = {
        { "two edges, each float below the last", { 50, 41 }, { 20 }, 30, 0 },
        { "one edge, each float above the last", { 50 }, { 20, 5 }, -30, 0 },
        { "rising edges", { 10, 20, 30, 40, 50, 60, 70 }, { 20 }, 10, 0 },
        { "edges within the tolerance", { 50, 50.00005f, 49.99995f, 50.00002f, 60, 59.99999f }, { 10, 30 }, 7, 0 },
        { "tops around the last", { 50, 41, 70, 41.00001f }, { 20, 0, 45 }, 0, 0 },
        { "removed floats", { 50, 41, 30, 50.00001f }, { 20, 80 }, 15, 3 },
        { "NaN, infinite and signed zero", { 50, nan, 41, infinity, -infinity, 0, -0.0f }, { 20, nan, -0.0f, 0 }, 5,
            4 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        FormattingContext context;
        Walked left;
        Walked right;
        std::uint32_t seed = 7;
        float top = 0;
        for (std::uint32_t k = 0; k < 300; ++k) {
            seed = seed * 1103515245u + 12345u;
            std::uint32_t const pick = seed >> 16;
            std::uint32_t const side = pick % 3 == 0 ? 2 : 1;
            float const edge = c.edges[pick % c.edges.size()];
            float const height = c.heights[(pick / 7) % c.heights.size()];
            top += c.step == 0 ? static_cast<float>(pick % 41) - 20 : c.step;
            FloatBox const box { side == 1 ? edge - 40 : edge, top, 40, height, { k, 0 }, side, 0, 0, 0 };
            context.add_float(box);
            (side == 1 ? left : right).add(box);
            if (c.remove_every != 0 && k % c.remove_every == c.remove_every - 1) {
                // As a second pass removes a box's floats: the list keeps its order.
                auto& floats = side == 1 ? context.left_floats : context.right_floats;
                Walked& walked = side == 1 ? left : right;
                std::size_t const at = (pick / 11) % floats.size();
                floats.erase(floats.begin() + static_cast<std::ptrdiff_t>(at));
                walked.floats.erase(walked.floats.begin() + static_cast<std::ptrdiff_t>(at));
                walked.bottoms.clear();
            }
            for (auto [floats, bottoms, walked] :
                { std::tuple { &context.left_floats, &context.left_bottoms_so_far, &left },
                    std::tuple { &context.right_floats, &context.right_bottoms_so_far, &right } }) {
                ASSERT_EQ(floats->size(), walked->floats.size()) << k;
                for (std::size_t i = 0; i < floats->size(); ++i) {
                    ASSERT_EQ((*floats)[i].item.index, walked->floats[i].item.index) << k << " " << i;
                }
                if (walked->bottoms.empty()) {
                    continue;
                }
                ASSERT_EQ(bottoms->size(), walked->bottoms.size()) << k;
                for (std::size_t i = 0; i < bottoms->size(); ++i) {
                    ASSERT_EQ(
                        std::bit_cast<std::uint32_t>((*bottoms)[i]), std::bit_cast<std::uint32_t>(walked->bottoms[i]))
                        << k << " " << i;
                }
            }
        }
    }
}

TEST(Floats, SortedInsertionAndEdges)
{
    // The issue's decision: left floats by right edge (largest first), right floats by x,
    // equal edges in placing order.
    FormattingContext context;
    context.add_float({ 0, 0, 50, 10, { 1, 0 }, 1, 0, 0, 0 });
    context.add_float({ 0, 0, 80, 10, { 2, 0 }, 1, 0, 0, 0 });
    context.add_float({ 30, 0, 20, 10, { 3, 0 }, 1, 0, 0, 0 });
    ASSERT_EQ(context.left_floats.size(), 3u);
    EXPECT_EQ(context.left_floats[0].item.index, 2u);
    EXPECT_EQ(context.left_floats[1].item.index, 1u);
    EXPECT_EQ(context.left_floats[2].item.index, 3u);
    context.add_float({ 200, 0, 100, 20, { 4, 0 }, 2, 0, 0, 0 });
    context.add_float({ 150, 0, 50, 20, { 5, 0 }, 2, 0, 0, 0 });
    EXPECT_EQ(context.right_floats[0].item.index, 5u);
    EXPECT_EQ(context.line_left(5), 80);
    EXPECT_EQ(context.line_left(15), 0);
    EXPECT_EQ(context.line_right(5, 300), 150);
    EXPECT_EQ(context.line_right(25, 300), 300);
    EXPECT_EQ(context.cleared_top(1, 0, 0), 10);
    EXPECT_EQ(context.cleared_top(3, 0, 0), 20);
    EXPECT_EQ(context.cleared_top(0, 0, 4), 4);
    // A box 100 wide goes beside the left floats; one 250 wide below them.
    BoxPlacement const beside = context.place_box(0, 0, 50, 5, 300);
    EXPECT_EQ(beside.x, 80);
    EXPECT_EQ(beside.available_width, 70);
    EXPECT_EQ(beside.moved, 1);
    BoxPlacement const below = context.place_box(0, 0, 250, 5, 300);
    EXPECT_EQ(below.y, 20);
    EXPECT_EQ(below.x, 0);
    EXPECT_EQ(below.moved_down, 1);
}

TEST(FlexLayout, OrderSortsStablyForShortAndLongLists)
{
    Engine engine;
    for (int count : { 4, 30 }) {
        std::string html
            = "<style>body { margin: 0 } #c { display: flex } i { display: block; width: 10px; height: 1px }"
              ".two { order: 2 } .one { order: 1 }</style><body><div id=c>";
        for (int k = 0; k < count; ++k) {
            html += std::string("<i id=i") + std::to_string(k) + " class=" + (k % 2 ? "one" : "two") + "></i>";
        }
        auto laid = build(engine, html);
        lay_out(*laid, engine, 800);
        // The odd items (order 1) come first in document order, then the even ones.
        for (int k = 0; k < count; ++k) {
            int const place = k % 2 ? k / 2 : count / 2 + k / 2;
            EXPECT_EQ(laid->item(laid->by_id(engine, "i" + std::to_string(k))).content_x, 10.0f * place)
                << count << " " << k;
        }
    }
}

TEST(FlexLayout, LinesHoldTheirItemsUntilTheNextLayout)
{
    Engine engine;
    auto laid = build(engine, "<style>#c { display: flex }</style><body><div id=c><div id=a>x</div></div>");
    lay_out(*laid, engine, 800);
    RenderItemHandle const c = laid->by_id(engine, "c");
    RenderItemHandle const a = laid->by_id(engine, "a");
    auto& items = laid->document->render.items;
    EXPECT_EQ(items.item(a).ref_count, 2u);
    // Dropped from the tree, the item lives on in the lines until they are replaced.
    auto const children = std::exchange(items.item(c).children, {});
    for (RenderItemHandle child : children) {
        laid->document->release_render_item(child);
    }
    EXPECT_TRUE(items.is_live(a));
    laid->document->invalidate_item(c);
    lay_out(*laid, engine, 800);
    EXPECT_FALSE(items.is_live(a));
}

TEST(DocumentPosition, AncestorsScrollAndFixedBoxes)
{
    Engine engine;
    auto laid = build(engine,
        "<style>body { margin: 0 } #o { margin-left: 5px; padding-top: 7px } #f { position: fixed }</style>"
        "<body><div id=o><div id=i>x</div><div id=f><div id=g>y</div></div></div>");
    lay_out(*laid, engine, 300);
    RenderItemHandle const i = laid->by_id(engine, "i");
    BoxRect const plain = document_position(*laid->document, i, { 100, 200 });
    EXPECT_EQ(plain.x, 5);
    EXPECT_EQ(plain.y, 7);
    EXPECT_EQ(plain.width, 295);
    // Scrolling the parent by 50 moves the descendant up by 50.
    RenderItemHandle const o = laid->by_id(engine, "o");
    laid->document->render.items.item(o).edit_owners().scroll = ScrollState { {}, 0, 0, 0, 50 };
    EXPECT_EQ(document_position(*laid->document, i, { 100, 200 }).y, -43);
    laid->document->render.items.item(o).edit_owners().scroll.reset();
    // Inside a fixed box the ancestors above it are ignored and the origin added once.
    RenderItemHandle const f = laid->by_id(engine, "f");
    RenderItemHandle const g = laid->by_id(engine, "g");
    RenderItem const& fixed = laid->item(f);
    BoxRect const inside = document_position(*laid->document, g, { 100, 200 });
    EXPECT_EQ(inside.x, laid->item(g).content_x + fixed.content_x + 100);
    EXPECT_EQ(inside.y, laid->item(g).content_y + fixed.content_y + 200);
    BoxRect const own = document_position(*laid->document, f, { 100, 200 });
    EXPECT_EQ(own.x, fixed.content_x + 100);
}

css_length::CssLength inset(float value, std::uint32_t unit = css_length::unit_px)
{
    css_length::CssLength length;
    css_length::CssLength::set_value(length, value, unit);
    return length;
}

TEST(StickyOffset, OneAxisKeepsItsInsetsInsideTheViewportAndTheBlock)
{
    css_length::CssLength const none = element::keyword_length(0);
    struct Case {
        char const* name;
        StickyAxis axis;
        css_length::CssLength start;
        css_length::CssLength end;
        float shift;
    };
    // position, size, scroll offset, -start padding, viewport, offset in block, block.
    Case const cases[] = {
        { "both insets auto", { 40, 10, 100, 0, 100, 40, 300 }, none, none, 0 },
        { "scrolled past: down to the top inset", { 40, 10, 100, 0, 100, 40, 300 }, inset(0), none, 60 },
        { "but no further than its block allows", { 40, 10, 100, 0, 100, 40, 80 }, inset(0), none, 30 },
        { "in view it stays", { 40, 10, 0, 0, 100, 40, 300 }, inset(0), none, 0 },
        { "the top inset pushes down at rest", { 0, 10, 0, 0, 100, 0, 300 }, inset(20), none, 20 },
        { "the start padding moves the viewport", { 0, 10, 0, -5, 100, 0, 300 }, inset(20), none, 15 },
        { "a percentage of the viewport", { 0, 10, 0, 0, 200, 0, 300 }, inset(10, css_length::unit_percentage), none,
            20 },
        { "the bottom inset pulls up", { 200, 10, 0, 0, 100, 200, 300 }, none, inset(10), -120 },
        { "but not above its block's start", { 200, 10, 0, 0, 100, 50, 300 }, none, inset(10), -50 },
        { "the start inset wins a conflict", { 50, 80, 0, 0, 100, 50, 300 }, inset(30), inset(30), -20 },
        { "a shortfall below the tolerance is none", { 90.00005f, 10, 0, 0, 100, 90, 300 }, none, inset(0), 0 },
        { "a block with no room left gives 0", { 0, 10, 0, 0, 100, 0, 10 }, inset(50), none, 0 },
        { "a huge inset stops at the block's end", { 0, 10, 0, 0, 100, 0, 300 }, inset(3e38f), none, 290 },
        { "an infinite one too", { 0, 10, 0, 0, 100, 0, 300 }, inset(std::numeric_limits<float>::infinity()), none,
            290 },
    };
    for (Case const& c : cases) {
        EXPECT_FLOAT_EQ(sticky_axis_shift(c.axis, c.start, c.end), c.shift) << c.name;
    }
}

TEST(StickyOffset, ShiftsAgainstTheNearestScrollContainerAndMovesWhatItHolds)
{
    Engine engine;
    auto laid = build(engine,
        "<style>body { margin: 0 } #s { overflow: hidden; height: 100px; padding-top: 4px }"
        " #b { height: 300px } #t { position: sticky; top: 20px; height: 10px } #u { margin-left: 3px; height: 2px }"
        " #v { position: sticky; top: 20px; height: 10px }</style>"
        "<body><div id=s><div id=b><div id=t><div id=u></div></div></div></div><div id=v></div>");
    lay_out(*laid, engine, 300);
    RenderItemHandle const t = laid->by_id(engine, "t");
    StickyOffset const shift = sticky_offset(*laid->document, t);
    // The viewport starts at the padding edge, 4 px above the content.
    EXPECT_FLOAT_EQ(shift.dy, 16);
    EXPECT_FLOAT_EQ(shift.dx, 0);
    EXPECT_FLOAT_EQ(document_position(*laid->document, t, { 0, 0 }).y, laid->item(t).content_y + 4 + 16);
    RenderItemHandle const u = laid->by_id(engine, "u");
    EXPECT_FLOAT_EQ(document_position(*laid->document, u, { 0, 0 }).y, 20);
    EXPECT_NE(laid->dump.find("div#t 0 20 300 10"), std::string::npos) << laid->dump;
    EXPECT_NE(laid->dump.find("div#u 3 20 297 2"), std::string::npos) << laid->dump;
    // With no scroll container above it a sticky box stays where it is.
    RenderItemHandle const v = laid->by_id(engine, "v");
    EXPECT_FLOAT_EQ(sticky_offset(*laid->document, v).dy, 0);
    // Scrolled by 50, the box keeps 20 px below the viewport's top.
    laid->document->render.items.item(laid->by_id(engine, "s")).edit_owners().scroll = ScrollState { {}, 0, 0, 0, 50 };
    EXPECT_FLOAT_EQ(sticky_offset(*laid->document, t).dy, 66);
    // Items that are not sticky never shift.
    EXPECT_FLOAT_EQ(sticky_offset(*laid->document, u).dy, 0);
}

TEST(ReplacedLayout, KeepsTheNaturalRatioWhereOneSideIsAuto)
{
    struct Case {
        char const* style;
        float width;
        float height;
    };
    // The image is 200 x 100; a second one is 0 x 100.
    Case const cases[] = {
        { "", 200, 100 },
        { "max-width: 50px", 50, 25 },
        { "max-height: 20px", 40, 20 },
        { "max-width: 50px; max-height: 20px", 40, 20 },
        { "width: 100px", 100, 50 },
        { "width: 100px; max-width: 60px", 60, 30 },
        { "width: 100px; max-height: 20px", 100, 20 },
        { "height: 50px", 100, 50 },
        { "height: 50px; max-height: 30px", 60, 30 },
        { "width: 100px; height: 30px", 100, 30 },
        { "width: 100px; height: 30px; max-width: 40px; max-height: 20px", 40, 20 },
        { "width: 50%", 150, 75 },
        { "width: 1e39px", 33554432, 16777216 },
    };
    for (Case const& c : cases) {
        Engine engine;
        auto laid = build(engine,
            std::string("<style>body { margin: 0 } img { ") + c.style
                + " }</style><body><div style='width: 300px'><img id=i src=a.png></div>");
        laid->container.image_sizes["a.png"] = { 200, 100 };
        lay_out(*laid, engine, 300);
        RenderItem const& image = laid->item(laid->by_id(engine, "i"));
        EXPECT_FLOAT_EQ(image.content_width, c.width) << c.style;
        EXPECT_FLOAT_EQ(image.content_height, c.height) << c.style;
    }
    Engine engine;
    auto laid = build(engine, "<style>img { width: 50px }</style><body><img id=i src=z.png>");
    laid->container.image_sizes["z.png"] = { 0, 100 };
    lay_out(*laid, engine, 300);
    EXPECT_FLOAT_EQ(laid->item(laid->by_id(engine, "i")).content_height, 100);
}

TEST(InlineLayout, LongWordsBreakWhereTheyMay)
{
    Engine engine;
    struct Case {
        char const* style;
        std::size_t pieces;
        float min_width;
    };
    // A 12-letter word (192 px) in a 100 px line: break-all cuts it into lines of six
    // letters; overflow-wrap break-word too, keeping the whole word as its minimum. White
    // space that does not wrap keeps the word whole whatever lets it break.
    Case const cases[] = {
        { "word-break: break-all", 2, 16 },
        { "overflow-wrap: anywhere", 2, 16 },
        { "overflow-wrap: break-word", 2, 192 },
        { "word-break: normal", 0, 192 },
        { "white-space: nowrap; word-break: break-all", 0, 192 },
        { "white-space: pre; overflow-wrap: anywhere", 0, 192 },
        { "white-space: pre-wrap; overflow-wrap: anywhere", 2, 16 },
    };
    for (Case const& c : cases) {
        auto laid = build(engine,
            std::string("<style>body { margin: 0 } div { width: 100px; ") + c.style
                + " }</style><body><div id=d>abcdefghijkl</div>");
        lay_out(*laid, engine, 800);
        RenderItemHandle const d = laid->by_id(engine, "d");
        RenderItemHandle const word = laid->item(d).children.at(0);
        EXPECT_EQ(laid->item(word).text_run->pieces().size(), c.pieces) << c.style;
        InlineContent const& content = *laid->item(d).inline_content;
        EXPECT_EQ(content.min_width, c.min_width) << c.style;
        if (c.pieces == 2) {
            RenderItem const& second = laid->item(laid->item(word).text_run->pieces()[1]);
            EXPECT_EQ(second.text_run->text(), "ghijkl") << c.style;
            EXPECT_FLOAT_EQ(second.content_y, 16) << c.style;
            EXPECT_EQ(content.lines.size(), 2u) << c.style;
        }
        // Laid out again, the old pieces are released, not kept beside the new ones.
        laid->item(laid->document->render.root_item.value());
        laid->document->render.layout_epoch += 1;
        lay_out(*laid, engine, 800);
        EXPECT_EQ(laid->item(word).text_run->pieces().size(), c.pieces) << c.style;
    }
}

TEST(InlineLayout, SpacesAfterWordsBreaksAndEmptyBoxes)
{
    // Whether a line holds an item, and whether a collapsible space is dropped, are told by
    // the line's last box item when it is neither skipped nor a break, and by a walk of the
    // line otherwise: a line of only an inline box's start, after a break, after a skipped
    // space, after a cleared break. 16 px letters; the word of #w is placed at (x, y).
    Engine engine;
    struct Case {
        char const* html;
        float width;
        std::size_t lines;
        float x;
        float y;
    };
    Case const cases[] = {
        { "ab cd <span id=w>ef</span>", 200, 1, 96, 0 },
        { "ab <span id=w> cd</span>", 200, 1, 48, 0 },
        { "<span id=w> cd</span>", 200, 1, 0, 0 },
        { "ab<br> <span id=w>cd</span>", 200, 2, 0, 16 },
        { "ab<br style=\"clear: both\"> <span id=w>cd</span>", 200, 2, 0, 16 },
        { "ab <span></span> <span id=w>cd</span>", 200, 1, 48, 0 },
        { "abcd efgh <span id=w>ij</span>", 100, 3, 0, 32 },
        { "abcd <span id=w>efgh</span>", 100, 2, 0, 16 },
        { "<span></span> <span id=w>ab</span>", 200, 1, 0, 0 },
        { "<span id=w>abcdefgh</span>", 100, 1, 0, 0 },
        { "<span> </span><span id=w>abcdefgh</span>", 100, 1, 0, 0 },
        { "ab <span id=w>abcdefgh</span>", 100, 2, 0, 16 },
        { "ab<br> <span id=w>abcdefgh</span>", 100, 2, 0, 16 },
        { "ab<br> <span></span><span id=w>abcdefgh</span>", 100, 2, 0, 16 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.html);
        auto laid = build(engine,
            std::string("<style>body { margin: 0 } div { width: ") + std::to_string(static_cast<int>(c.width))
                + "px }</style><body><div id=d>" + c.html + "</div>");
        lay_out(*laid, engine, 800);
        InlineContent const& content = *laid->item(laid->by_id(engine, "d")).inline_content;
        EXPECT_EQ(content.lines.size(), c.lines);
        RenderItem const& word = laid->item(laid->item(laid->by_id(engine, "w")).children.back());
        EXPECT_FLOAT_EQ(word.content_x, c.x);
        EXPECT_FLOAT_EQ(word.content_y, c.y);
    }
}

TEST(InlineLayout, LinesLaidOutAgainMatchAFreshLayout)
{
    // A layout again reuses the item lists of the lines it drops: at each width, after
    // widths that made more and fewer lines, the dump is that of a first layout.
    Engine engine;
    std::string const html = "<style>body { margin: 0 }</style><body><p>ab cd <b>ef gh</b> ij<br>kl mn op qr st "
                             "<i>uv</i> wx yz ab cd ef gh ij kl</p><p>mn</p>";
    auto again = build(engine, html);
    for (float width : { 800.0f, 100.0f, 48.0f, 800.0f, 300.0f, 16.0f, 800.0f }) {
        SCOPED_TRACE(width);
        auto fresh = build(engine, html);
        lay_out(*fresh, engine, width);
        again->document->render.layout_epoch += 1;
        lay_out(*again, engine, width);
        EXPECT_EQ(again->dump, fresh->dump);
    }
}

// Every laid-out figure of two documents built alike, compared exactly: the boxes, edges,
// skips and fragments of each item, the pieces of split words, and the lines of each
// inline layout with its widths.
void expect_same_layout(Document const& a, Document const& b)
{
    auto const& left = a.render.items;
    auto const& right = b.render.items;
    ASSERT_EQ(left.items.size(), right.items.size());
    for (std::size_t k = 0; k < left.items.size(); ++k) {
        SCOPED_TRACE(k);
        RenderItem const& x = left.items[k];
        RenderItem const& y = right.items[k];
        ASSERT_EQ(x.live, y.live);
        if (!x.live) {
            continue;
        }
        EXPECT_EQ(x.element, y.element);
        EXPECT_EQ((std::array { x.content_x, x.content_y, x.content_width, x.content_height }),
            (std::array { y.content_x, y.content_y, y.content_width, y.content_height }));
        EXPECT_EQ(x.margins, y.margins);
        EXPECT_EQ(x.skip, y.skip);
        EXPECT_EQ(x.fragments(), y.fragments());
        ASSERT_EQ(x.text_run.has_value(), y.text_run.has_value());
        if (x.text_run) {
            EXPECT_EQ(x.text_run->pieces().size(), y.text_run->pieces().size());
            EXPECT_EQ(x.text_run->text(), y.text_run->text());
        }
        ASSERT_EQ(static_cast<bool>(x.inline_content), static_cast<bool>(y.inline_content));
        if (!x.inline_content) {
            continue;
        }
        InlineContent const& p = *x.inline_content;
        InlineContent const& q = *y.inline_content;
        EXPECT_EQ(p.preferred_width, q.preferred_width);
        EXPECT_EQ(p.min_width, q.min_width);
        ASSERT_EQ(p.lines.size(), q.lines.size());
        for (std::size_t l = 0; l < p.lines.size(); ++l) {
            LineBox const& m = p.lines[l];
            LineBox const& n = q.lines[l];
            EXPECT_EQ((std::array { m.top, m.left, m.right, m.height, m.width, m.content_width, m.widest_item,
                          m.below_baseline }),
                (std::array {
                    n.top, n.left, n.right, n.height, n.width, n.content_width, n.widest_item, n.below_baseline }))
                << "line " << l;
            ASSERT_EQ(m.items.size(), n.items.size()) << "line " << l;
            for (std::size_t i = 0; i < m.items.size(); ++i) {
                LineBoxItem const& u = m.items[i];
                LineBoxItem const& v = n.items[i];
                EXPECT_EQ((std::array { u.x, u.y, u.width, u.height, u.min_width }),
                    (std::array { v.x, v.y, v.width, v.height, v.min_width }))
                    << "line " << l << " item " << i;
                EXPECT_EQ(u.item, v.item);
                EXPECT_EQ(u.kind, v.kind);
                EXPECT_EQ(u.measured_text, v.measured_text);
            }
        }
    }
}

TEST(InlineLayout, LinesAroundInlineBlocksAndFloatsMatchAFreshLayoutAgain)
{
    // The room a line reserves is told by its layout's entries; an inline block or a float
    // inside a paragraph runs an inline layout of its own in the middle of the paragraph's.
    // Each page, laid out again after other widths, lays out what a first layout does.
    Engine engine;
    struct Case {
        char const* name;
        std::string html;
    };
    std::string words;
    for (int k = 0; k < 60; ++k) {
        words += k % 7 == 0 ? "abcdefgh " : "ab ";
    }
    Case const cases[] = {
        { "one word", "<p>ab</p><p>cd</p>" },
        { "a break after the first word", "<p>ab<br>" + words + "</p>" },
        { "an inline block inside",
            "<p>" + words + "<span style=\"display:inline-block;width:64px\">" + words + "</span> " + words + "</p>" },
        { "a float inside",
            "<p>" + words + "<span style=\"float:left;width:48px\">" + words + "</span>" + words + "</p>" },
        { "inline boxes across lines", "<p><b>" + words + "</b><i>" + words + "</i></p>" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const html = "<style>body { margin: 0 }</style><body>" + c.html;
        auto again = build(engine, html);
        for (float width : { 800.0f, 90.0f, 800.0f, 300.0f, 24.0f, 800.0f }) {
            SCOPED_TRACE(width);
            auto fresh = build(engine, html);
            lay_out(*fresh, engine, width);
            again->document->render.layout_epoch += 1;
            lay_out(*again, engine, width);
            EXPECT_EQ(again->dump, fresh->dump);
            EXPECT_EQ(dump_layout(*again->document, *engine.context.names, DumpEdges::Yes),
                dump_layout(*fresh->document, *engine.context.names, DumpEdges::Yes));
        }
    }
}

TEST(InlineLayout, NegligibleMarginsOfBoxesOfWordsBecomePlusZero)
{
    // A box of words whose top or bottom margin may collapse through it keeps a margin it
    // declares, but one within the tolerance of 0 (-0 and tiny ones too) becomes +0; a box
    // with padding, whose margins do not collapse through it, keeps what it declares.
    constexpr float minus_zero = -0.0f;
    struct Case {
        char const* margin;
        float collapsing;
        float padded;
    };
    Case const cases[] = {
        { "0", 0, 0 },
        { "-0px", 0, minus_zero },
        { "0.00004px", 0, 0.00004f },
        { "-0.00004px", 0, -0.00004f },
        { "3px", 3, 3 },
        { "-3px", -3, -3 },
    };
    Engine engine;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.margin);
        std::string const style = std::string("margin: ") + c.margin;
        auto laid = build(engine,
            "<body><div><div id=c style=\"" + style + "\">ab cd</div><div id=p style=\"" + style
                + "; padding: 1px\">ef</div><div>gh</div></div>");
        ASSERT_TRUE(lay_out(*laid, engine, 300));
        for (auto [id, expected] : { std::pair { "c", c.collapsing }, std::pair { "p", c.padded } }) {
            SCOPED_TRACE(id);
            RenderItem const& record = laid->item(laid->by_id(engine, id));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(record.margins[edge_top]), std::bit_cast<std::uint32_t>(expected));
            EXPECT_EQ(
                std::bit_cast<std::uint32_t>(record.margins[edge_bottom]), std::bit_cast<std::uint32_t>(expected));
        }
    }
}

TEST(InlineLayout, PlainTextRoadAgreesWithTheItemRoad)
{
    // Words and white space placed by their own road come out as through `place_inline`,
    // at every width, laid out again at the next one (split words are joined again), and
    // where that road must leave the word to the other: words that may break inside, the
    // pieces of a split word, collapsed and kept white space, inline boxes and the closing
    // punctuation kept with them, floats, breaks, indents and alignment; and lines of
    // placed texts only, finished by their own roads: trailing spaces and line feeds that
    // collapse, break or both, and lines longer than the records those roads keep. Words
    // of parents that may and may not break inside follow each other, back and forth, where
    // what was asked of the last parent must not be taken for the next. The lines of that
    // road's items alone are finished from what it summed as it placed them as by their
    // item pass: lines that drop one trailing item or more, lines of words of several
    // parents, lines repaired around a float placed after their words, lines another road
    // added to, and spacing, line heights and indents.
    Engine engine;
    char const* const cases[] = {
        "ab cd  ef   gh ij kl mn op qr st uv wx yz",
        "  ab cd <span> </span> ef  ",
        "<span style=\"padding: 0 3px; margin: 0 2px; border: 1px solid\">ab cd ef</span>, gh. ij",
        "<b>ab</b>) cd <b><span>ef</span></b>; gh <span>ij </span> kl",
        "<div style=\"float: left; width: 30px; height: 40px\"></div>ab cd ef gh ij kl mn op",
        "ab<br>cd <br style=\"clear: both\"> ef<br><br>gh",
        "<span style=\"white-space: pre\">ab  cd\n\nef </span> gh",
        "<span style=\"white-space: pre-wrap\">ab  cd\nef  gh ij</span>",
        "<span style=\"white-space: pre-line\">ab  cd\n ef gh</span>",
        "<span style=\"white-space: pre-line\">ab\ncd<b> </b>\nef\n\ngh\n</span>",
        "<span style=\"white-space: nowrap\">ab cd ef gh</span> ij kl",
        "abcdefghijkl mn <span style=\"word-break: break-all\">opqrstuvwxyz ab</span> cd",
        "<span style=\"overflow-wrap: anywhere\">abcdefghijkl mn</span> op",
        "ab <span style=\"word-break: break-all\">abcdefghij <span style=\"word-break: normal\">klmnopqrst uv</span> "
        "wxyzabcdefgh</span> ij <span style=\"overflow-wrap: anywhere\">klmnopqrstuv</span><b>wxyzabcdefgh</b>",
        "<span style=\"overflow-wrap: break-word\">ab abcdefghijkl</span>",
        "<span style=\"white-space: nowrap; word-break: break-all\">abcdefghijkl mn</span>",
        "<span style=\"white-space: pre; overflow-wrap: anywhere\">abcdefghijkl mn</span>",
        "<span style=\"text-transform: uppercase\">ab cd</span> ef <span style=\"font-size: 8px\">gh ij</span>",
        "<span style=\"vertical-align: super\">ab</span> cd <span style=\"line-height: 40px\">ef gh</span> ij",
        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ab \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D cd",
        "<img style=\"width: 20px; height: 30px\"> ab <img style=\"width: 90px; height: 10px\">cd ef",
        "ab cd \n ef\n\n gh  ij \n",
        "ab\n\n",
        "a b c d e f g h i j k l m n o p q r s t u v w x y z a b c d e f g h i j",
        "ab <span style=\"position: relative; left: 5px; top: 2px\">cd ef <b>gh ij</b> kl</span> mn op qr",
        "ab&nbsp;cd&nbsp;ef gh&nbsp;ij kl mn",
        "ab <span style=\"display: contents\">cd ef</span> gh <span style=\"display: contents\">ij</span> kl mn",
        "ab cd <span style=\"float: left; width: 30px; height: 20px\"></span>ef gh ij kl mn op qr st",
        "ab cd ef <span style=\"float: right; width: 50px; height: 10px; clear: both\"></span> gh ij kl mn op",
        "abcdefghijklmnopqrstuvwxyz ab cd abcdefghijklmnop",
        "ab \n\n cd ef \n",
        // Spaces that follow a line feed, and a line feed that follows spaces, on one run.
        "ab\n   cd  \n  \n ef  gh\n\n  ij",
        "ab<span style=\"display: contents; white-space: pre-wrap\">\n</span> cd<span style=\"display: contents; "
        "white-space: pre\"> </span> ef",
    };
    char const* const boxes[] = {
        "",
        "text-align: justify",
        "text-align: center; text-indent: 10px",
        "direction: rtl",
        "white-space: nowrap",
        "white-space: pre-wrap",
        "white-space: pre-line",
        "white-space: pre-line; text-align: justify",
        "display: list-item; list-style-position: inside",
        "text-align: right",
        "text-align: left; text-indent: -20px",
        "letter-spacing: 2px; word-spacing: 5px",
        "line-height: 30px",
        "white-space: pre-wrap; text-align: center",
        // Leading of 0 and below: a summed line's height from the line's own metrics, or 0.
        "line-height: 0",
        "line-height: 2px; font-size: 20px",
        "white-space: pre-line; line-height: 0",
    };
    for (char const* box : boxes) {
        for (char const* html : cases) {
            SCOPED_TRACE(std::string(box) + " | " + html);
            std::string const page = std::string("<style>body { margin: 0 }</style><body><div id=d style=\"") + box
                + "\">" + html + "</div>";
            auto road = build(engine, page);
            auto items = build(engine, page);
            auto unsummed = build(engine, page);
            LayoutContext road_context { road->container };
            LayoutContext items_context { items->container };
            LayoutContext unsummed_context { unsummed->container };
            items_context.plain_text_road = 0;
            unsummed_context.plain_line_sums = 0;
            for (float width : { 800.0f, 100.0f, 48.0f, 16.0f, 0.0f, 300.0f }) {
                SCOPED_TRACE(width);
                for (auto* laid : { road.get(), items.get(), unsummed.get() }) {
                    laid->document->render.layout_epoch += 1;
                }
                ASSERT_TRUE(lay_out(*road, engine, width, &road_context));
                ASSERT_TRUE(lay_out(*items, engine, width, &items_context));
                ASSERT_TRUE(lay_out(*unsummed, engine, width, &unsummed_context));
                EXPECT_EQ(road->dump, items->dump);
                EXPECT_EQ(road->dump, unsummed->dump);
                expect_same_layout(*road->document, *items->document);
                expect_same_layout(*road->document, *unsummed->document);
            }
        }
    }
}

TEST(InlineLayout, WordsWithEdgesTakeTheRoadAsTheItemRoad)
{
    // The road for words skips the edge sums of a record whose edges are all +0: records
    // with -0 edges (a sum keeps -0 where +0 would not), and with other edges on any side,
    // are placed as the item road places them, bit for bit.
    struct EdgeCase {
        char const* name;
        Edges margins;
        Edges paddings;
        Edges borders;
    };
    float const minus_zero = -0.0f;
    EdgeCase const edge_cases[] = {
        { "plus zero", {}, {}, {} },
        { "minus zero margins", { minus_zero, minus_zero, minus_zero, minus_zero }, {}, {} },
        { "minus zero everywhere", { minus_zero, minus_zero, minus_zero, minus_zero },
            { minus_zero, minus_zero, minus_zero, minus_zero }, { minus_zero, minus_zero, minus_zero, minus_zero } },
        { "minus zero left border", {}, {}, { minus_zero, 0, 0, 0 } },
        { "margins", { 1, 2, 3, 4 }, {}, {} },
        { "top padding", {}, { 0, 0, 0.5f, 0 }, {} },
        { "right border", {}, {}, { 0, 2, 0, 0 } },
        { "bottom margin", { 0, 0, 0, 3 }, {}, {} },
    };
    char const* const pages[] = {
        "<div>ab cd ef gh ij kl mn op qr st uv wx yz</div>",
        "<div style=\"text-align: justify\">ab cd ef gh <b>ij</b> kl mn op qr st uv</div>",
        "<div style=\"direction: rtl\">ab cd ef gh ij kl</div>",
        "<div>ab <span style=\"position: relative; left: 3px\">cd ef</span> gh ij kl mn</div>",
    };
    Engine engine;
    auto const bits = [](float value) { return std::bit_cast<std::uint32_t>(value); };
    for (EdgeCase const& edges : edge_cases) {
        for (char const* html : pages) {
            SCOPED_TRACE(std::string(edges.name) + " | " + html);
            std::string const page = std::string("<style>body { margin: 0 }</style><body>") + html;
            auto road = build(engine, page);
            auto items = build(engine, page);
            for (auto* laid : { road.get(), items.get() }) {
                for (RenderItem& record : laid->document->render.items.items) {
                    if (record.live && record.kind == kind_text) {
                        record.margins = edges.margins;
                        record.paddings = edges.paddings;
                        record.borders = edges.borders;
                    }
                }
            }
            LayoutContext road_context { road->container };
            LayoutContext items_context { items->container };
            items_context.plain_text_road = 0;
            for (float width : { 800.0f, 60.0f, 0.0f }) {
                SCOPED_TRACE(width);
                for (auto* laid : { road.get(), items.get() }) {
                    laid->document->render.layout_epoch += 1;
                }
                ASSERT_TRUE(lay_out(*road, engine, width, &road_context));
                ASSERT_TRUE(lay_out(*items, engine, width, &items_context));
                EXPECT_EQ(road->dump, items->dump);
                expect_same_layout(*road->document, *items->document);
                auto const& left = road->document->render.items.items;
                auto const& right = items->document->render.items.items;
                std::size_t texts = 0;
                for (std::size_t k = 0; k < left.size() && k < right.size(); ++k) {
                    if (!left[k].live || left[k].kind != kind_text) {
                        continue;
                    }
                    ++texts;
                    // The edges are the case's still: the road met them.
                    EXPECT_EQ(bits(left[k].margins[edge_left]), bits(edges.margins[edge_left]));
                    EXPECT_EQ(bits(left[k].content_x), bits(right[k].content_x)) << k;
                    EXPECT_EQ(bits(left[k].content_y), bits(right[k].content_y)) << k;
                }
                EXPECT_GT(texts, 10u);
            }
        }
    }
}

TEST(InlineLayout, InlineBoxesNestedDeepOnALineRestoreEachBaseline)
{
    // Every inline box opened on a line raises its words' baseline; closing it returns to
    // the baseline of the box around it, also past the first eight open boxes, which the
    // line keeps apart from the deeper ones.
    constexpr int depth = 12;
    std::string html = "<style>body { margin: 0 }</style><body><div>o ";
    for (int level = 1; level <= depth; ++level) {
        html += "<span style=\"vertical-align: super\">w" + std::to_string(level) + " ";
    }
    for (int level = depth; level >= 1; --level) {
        html += "</span>v" + std::to_string(level - 1) + " ";
    }
    html += "</div>";
    Engine engine;
    auto laid = build(engine, html);
    ASSERT_TRUE(lay_out(*laid, engine, 2000));
    Document const& document = *laid->document;
    auto const y_of = [&](std::string const& word) {
        for (RenderItem const& record : document.render.items.items) {
            if (record.live && record.kind == kind_text && document.element(record.element).text == word) {
                return record.content_y;
            }
        }
        ADD_FAILURE() << "no word " << word;
        return 0.0f;
    };
    float above = y_of("o");
    for (int level = 1; level <= depth; ++level) {
        SCOPED_TRACE(level);
        float const y = y_of("w" + std::to_string(level));
        EXPECT_LT(y, above);
        above = y;
        if (level < depth) {
            EXPECT_EQ(y_of("v" + std::to_string(level)), y);
        }
    }
    EXPECT_EQ(y_of("v0"), y_of("o"));
}

TEST(InlineLayout, EveryItemInARelativelyPositionedInlineBoxMovesWithIt)
{
    // The items of a line that an inline box holds, or that stand beside it, are asked once
    // per parent whether a relatively positioned inline box moves them: every word and space
    // on a line inside such a box moves by its offset, at every line it spans and however
    // deep, and every other stays where it is without the offset.
    char const* const cases[] = {
        "ab <span id=r style=\"position: relative; left: 5px; top: 2px\">cd ef <b>gh ij</b> kl</span> mn",
        "<b>ab <span id=r style=\"position: relative; left: 5px; top: 2px\"><b>cd</b> ef gh ij kl mn</span> op</b>",
        "<span id=r style=\"position: relative; left: 5px; top: 2px\">ab cd</span><span>ef</span> gh",
    };
    Engine engine;
    for (char const* html : cases) {
        for (float width : { 800.0f, 64.0f }) {
            SCOPED_TRACE(std::string(html) + " at " + std::to_string(width));
            std::string const moved = std::string("<style>body { margin: 0 }</style><body><div>") + html + "</div>";
            std::string still = moved;
            still.replace(still.find("relative"), 8, "static");
            auto a = build(engine, moved);
            auto b = build(engine, still);
            ASSERT_TRUE(lay_out(*a, engine, width));
            ASSERT_TRUE(lay_out(*b, engine, width));
            element::ElementId const box = engine.by_id(*a->document, "r");
            std::size_t inside = 0;
            for (element::ElementId id = 0; id < a->document->elements.size(); ++id) {
                ElementRecord const& element = a->document->element(id);
                if (!element::is_text_kind(element.kind) || element.render_items.empty()
                    || !a->document->render.items.is_live(element.render_items[0])) {
                    continue;
                }
                bool in_box = false;
                for (auto up = element.parent; up && !in_box; up = a->document->element(*up).parent) {
                    in_box = *up == box;
                }
                inside += in_box ? 1 : 0;
                RenderItem const& x = a->item(element.render_items[0]);
                RenderItem const& y = b->item(b->document->element(id).render_items[0]);
                SCOPED_TRACE(element.text);
                // A white space dropped at a line's end is on no line.
                ASSERT_EQ(x.skip, y.skip);
                if (x.skip) {
                    continue;
                }
                EXPECT_EQ(x.content_x, y.content_x + (in_box ? 5.0f : 0.0f));
                EXPECT_EQ(x.content_y, y.content_y + (in_box ? 2.0f : 0.0f));
            }
            EXPECT_GE(inside, 3u);
        }
    }
}

TEST(InlineLayout, SummedLinesOfALongParagraphAgreeWithTheItemPass)
{
    // A paragraph of 100,000 words of a few lengths, some of its spaces kept by nbsp, laid
    // out at widths that end its lines on words and on spaces: each line finished from the
    // road's sums comes out as by its item pass. (A paragraph of 10^6 words asks gigabytes
    // of records: every word and space is an element record of its own.)
    Engine engine;
    static char const* const words[] = { "market", "of", "the", "revenue&nbsp;growth", "quarter" };
    std::string page = "<style>body { margin: 0 }</style><body><p>";
    for (int i = 0; i < 100000; ++i) {
        page += words[(i * 7 + i / 3) % 5];
        page += ' ';
    }
    auto summed = build(engine, page);
    auto unsummed = build(engine, page);
    LayoutContext summed_context { summed->container };
    LayoutContext unsummed_context { unsummed->container };
    unsummed_context.plain_line_sums = 0;
    for (float width : { 800.0f, 97.0f }) {
        SCOPED_TRACE(width);
        for (auto* laid : { summed.get(), unsummed.get() }) {
            laid->document->render.layout_epoch += 1;
        }
        ASSERT_TRUE(lay_out(*summed, engine, width, &summed_context));
        ASSERT_TRUE(lay_out(*unsummed, engine, width, &unsummed_context));
        EXPECT_EQ(summed->dump, unsummed->dump);
        expect_same_layout(*summed->document, *unsummed->document);
    }
}

// The lines ask every word whether its first strong character is right-to-left, telling the
// words that start with an ASCII letter and the one-byte texts without decoding them: the
// answer is the decoding's for every kind of start, and a line whose first such word comes
// after one-byte neutral words, or after words that start with a letter and hold
// right-to-left characters later, is still put in the bidirectional order.
TEST(InlineLayout, RightToLeftStartsAreToldAsTheDecodingTellsThem)
{
    char const* const texts[] = { "", "a", "z", "A", "Z", "@", "[", "`", "{", "1", " ", "\n", "\x7f", "ab", "Zq",
        "a\xD7\x90", "1\xD7\x90", " \xD7\x90", "-\xD7\x90", "\xD7\x90",
        ("\xD7\x90"
         "a"),
        "\xC3\xA9", "\xC3\xA9\xD7\x90", "\xE2\x80\x94\xD7\x90", "\xD8\xA7", "\xEF\xBB\xBF", "\xD7", "12", "[\xD7\x90" };
    for (char const* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(starts_right_to_left(text), css_properties::first_strong_direction_of_text(text) == 1);
    }
    struct Case {
        char const* before;
        bool mirrored;
    };
    Case const cases[] = {
        { "", true },
        { "1 - . ", true },
        { "ab a\xD7\x92 ", true },
        { "1 a\xD7\x92 ", true },
    };
    Engine engine;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.before);
        auto laid = build(engine,
            std::string("<style>body { margin: 0 }</style><body><div>") + c.before
                + "\xD7\x90\xD7\x91 \xD7\x92\xD7\x93 cd</div>");
        ASSERT_TRUE(lay_out(*laid, engine, 800));
        Document const& document = *laid->document;
        auto const left_of_word = [&](std::string_view text) {
            for (element::ElementId id = 0; id < document.elements.size(); ++id) {
                if (document.elements[id].text == text && !document.elements[id].render_items.empty()) {
                    return document.render.items.item(document.elements[id].render_items[0]).content_x;
                }
            }
            ADD_FAILURE() << "no word " << text;
            return 0.0f;
        };
        EXPECT_EQ(left_of_word("\xD7\x92\xD7\x93") < left_of_word("\xD7\x90\xD7\x91"), c.mirrored);
    }
}

TEST(InlineLayout, WordsAroundBoxesThatMoveTheArenaAreLaidOutAlike)
{
    // An inline layout holds its words' records across steps that may make render items: an
    // inline block or a float among the words lays out words of its own, and the words it
    // splits make render items, which move the arena when it has no room left. With no room
    // at each layout, with room to spare (nothing moves) and with the road for words off,
    // every layout is the same.
    Engine engine;
    char const* const cases[] = {
        "ab cd <span style=\"display: inline-block; width: 20px; word-break: break-all\">abcdefghijkl mn op</span> "
        "ef gh ij kl",
        "ab cd ef <span style=\"float: left; width: 24px; overflow-wrap: anywhere\">abcdefghijkl mnopqr</span> gh ij",
        "ab <span style=\"display: inline-block\">cd ef gh <span style=\"display: inline-block; word-break: "
        "break-all\">ijklmnopqrstuv</span> wx</span> yz ab <b>cd</b> ef",
        "<span style=\"word-break: break-all\">abcdefghij</span> kl mn <span style=\"display: inline-block; width: "
        "10px\">op qr st uv wx yz</span> ab cd",
    };
    for (char const* html : cases) {
        SCOPED_TRACE(html);
        std::string const page = std::string("<style>body { margin: 0 }</style><body><div>") + html + "</div>";
        auto tight = build(engine, page);
        auto roomy = build(engine, page);
        auto items = build(engine, page);
        LayoutContext tight_context { tight->container };
        LayoutContext roomy_context { roomy->container };
        LayoutContext items_context { items->container };
        items_context.plain_text_road = 0;
        roomy->document->render.items.items.reserve(roomy->document->render.items.items.size() + 4096);
        roomy->document->elements.reserve(roomy->document->elements.size() + 4096);
        bool moved = false;
        for (float width : { 800.0f, 30.0f, 8.0f, 0.0f, 60.0f, 800.0f }) {
            SCOPED_TRACE(width);
            auto& arena = tight->document->render.items.items;
            arena.shrink_to_fit();
            RenderItem const* const before = arena.data();
            for (auto* laid : { tight.get(), roomy.get(), items.get() }) {
                laid->document->render.layout_epoch += 1;
            }
            ASSERT_TRUE(lay_out(*tight, engine, width, &tight_context));
            ASSERT_TRUE(lay_out(*roomy, engine, width, &roomy_context));
            ASSERT_TRUE(lay_out(*items, engine, width, &items_context));
            moved = moved || arena.data() != before;
            EXPECT_EQ(tight->dump, roomy->dump);
            EXPECT_EQ(tight->dump, items->dump);
            expect_same_layout(*tight->document, *roomy->document);
            expect_same_layout(*tight->document, *items->document);
        }
        EXPECT_TRUE(moved);
    }
}

TEST(BlockLayout, ChildrenThatMoveTheArenaAreEachLaidOutOnce)
{
    // Block and flex layout read their children list in place while laying the children
    // out, and a child whose words split makes render items, which move the arena when it
    // has no room left. With no room at each layout and with room to spare (nothing moves),
    // every child is laid out in its place: one under the other in a block, side by side in
    // a row and under each other in a column.
    Engine engine;
    std::string children;
    for (int k = 0; k < 12; ++k) {
        children += "<div class=w>abcdefghijkl</div>";
    }
    std::string const page = "<style>body { margin: 0 } .w { width: 15%; word-break: break-all; flex-shrink: 0 }"
                             " #r { display: flex } #c { display: flex; flex-direction: column }</style><body>"
                             "<div id=b>"
        + children + "</div><div id=r>" + children + "</div><div id=c>" + children + "</div>";
    auto tight = build(engine, page);
    auto roomy = build(engine, page);
    LayoutContext tight_context { tight->container };
    LayoutContext roomy_context { roomy->container };
    roomy->document->render.items.items.reserve(roomy->document->render.items.items.size() + 4096);
    bool moved = false;
    // A width that splits each word in two, one that splits none, and the first again.
    for (float width : { 800.0f, 1400.0f, 800.0f }) {
        SCOPED_TRACE(width);
        auto& arena = tight->document->render.items.items;
        arena.shrink_to_fit();
        RenderItem const* const before = arena.data();
        for (auto* laid : { tight.get(), roomy.get() }) {
            laid->document->render.layout_epoch += 1;
        }
        ASSERT_TRUE(lay_out(*tight, engine, width, &tight_context));
        ASSERT_TRUE(lay_out(*roomy, engine, width, &roomy_context));
        moved = moved || arena.data() != before;
        EXPECT_EQ(tight->dump, roomy->dump);
        expect_same_layout(*tight->document, *roomy->document);
        // The word of 192 px on two lines of 16 px in 120 px, on one in 210 px.
        float const box_width = width * 15 / 100;
        float const height = width < 1000 ? 32 : 16;
        struct Container {
            char const* id;
            float step_x;
            float step_y;
        };
        for (Container const container :
            { Container { "b", 0, height }, Container { "r", box_width, 0 }, Container { "c", 0, height } }) {
            SCOPED_TRACE(container.id);
            RenderItem const& box = tight->item(tight->by_id(engine, container.id));
            ASSERT_EQ(box.children.size(), 12u);
            for (std::size_t k = 0; k < box.children.size(); ++k) {
                RenderItem const& child = tight->item(box.children[k]);
                EXPECT_EQ(child.content_x, container.step_x * static_cast<float>(k)) << k;
                EXPECT_EQ(child.content_y, container.step_y * static_cast<float>(k)) << k;
                EXPECT_EQ(child.content_height, height) << k;
            }
        }
    }
    EXPECT_TRUE(moved);
}

// A box of words stretched to its flex line after its layout at the same width keeps that
// layout, and a box of one word laid out again at another width keeps its line; the same
// pages laid out again in full give the same items, lines, dumps and
// counts. Among them the boxes that must be laid out again: a declared height, minimum or
// aspect ratio, a border box, an inline box with a percentage offset around a word, a float,
// an image, words that may break inside, an ellipsis, a second word that a narrower line
// moves down; and for the measures text aligned otherwise than left, a percentage indent,
// right-to-left text, a width, minimum or maximum that narrows the word, percentage edges
// and a word beside white space or an empty inline box.
TEST(FlexLayout, StretchedBoxesOfWordsKeepTheirLastLayout)
{
    Engine engine;
    char const* const rows[] = {
        "<div>a</div><div>b</div>",
        "<div>ab cd ef gh ij</div><div>b</div>",
        "<div style=\"padding: 3px; border: 1px solid; margin: 2px 5%\">ab</div><div>cd ef</div>",
        "<div style=\"box-sizing: border-box; padding: 4px 0\">ab</div><div style=\"line-height: 30px\">c</div>",
        "<div style=\"height: 30px\">ab</div><div>cd</div>",
        "<div style=\"min-height: 30px\">ab</div><div>cd</div>",
        "<div style=\"max-height: 5px\">ab</div><div style=\"height: 20px\">cd</div>",
        "<div style=\"aspect-ratio: 0.5\">ab</div><div>cd</div>",
        "<div style=\"min-width: 50%; max-width: 60px\">ab cd ef</div><div style=\"width: 30%\">gh</div>",
        "<div style=\"flex-basis: 40%\">ab</div><div style=\"flex-basis: 10px; flex-grow: 2\">cd</div>",
        "<div><span style=\"position: relative; top: 10%\">ab</span></div><div style=\"height: 40px\">cd</div>",
        "<div><div style=\"float: left; width: 10px; height: 25px\"></div>ab</div><div>cd</div>",
        "<div><img style=\"width: 10px; height: 30px\">ab</div><div>cd</div>",
        "<div style=\"word-break: break-all\">abcdefghijklmnop</div><div style=\"height: 50px\">q</div>",
        "<div style=\"overflow: hidden; white-space: nowrap; text-overflow: ellipsis\">ab cd ef gh ij kl mn</div>"
        "<div style=\"height: 40px\">op</div>",
        "<div style=\"display: flex\"><div>ab</div><div>cd ef</div></div><div>gh</div>",
        "<div style=\"display: list-item\">ab</div><div>cd</div>",
        "<div style=\"text-align: center; direction: rtl\">ab cd</div><div style=\"text-indent: 10%\">ef</div>",
        "<div style=\"white-space: pre\">ab\ncd</div><div>ef</div>",
        "<div style=\"align-self: center\">ab</div><div style=\"margin: auto 0\">cd</div><div>ef gh ij</div>",
        "<div style=\"text-align: right\">ab</div><div style=\"text-align: center\">cd</div>"
        "<div style=\"text-align: end\">ef</div><div style=\"text-align: justify\">gh</div>",
        "<div style=\"text-indent: 10px\">ab</div><div style=\"text-indent: 50%\">cd</div>"
        "<div style=\"display: list-item; list-style-position: inside\">ef</div>",
        "<div style=\"max-width: 10px\">abcd</div><div style=\"width: 8px\">abcd</div>"
        "<div style=\"min-width: 40px\">ab</div><div style=\"min-width: 20%\">cd</div>",
        "<div style=\"padding: 0 10%; margin: 0 5%\">ab</div><div style=\"border-left: 3px solid\">cd</div>",
        "<div>\xD7\xA9\xD7\x9C</div><div style=\"direction: rtl\">ab</div><div> ab </div><div>ab<b></b></div>",
        "<div style=\"white-space: nowrap\">abcdefghijklmnopqrstuvwxyz</div><div style=\"flex-shrink: 0\">ab</div>",
    };
    char const* const containers[] = {
        "display: flex",
        "display: flex; flex-wrap: wrap",
        "display: flex; flex-wrap: wrap-reverse; align-content: stretch; height: 200px",
        "display: flex; align-items: baseline",
        "display: flex; flex-direction: column",
        "display: flex; width: 50%; min-height: 60px",
        "display: inline-flex",
    };
    for (char const* container : containers) {
        for (char const* row : rows) {
            SCOPED_TRACE(std::string(container) + " | " + row);
            std::string const page = std::string("<style>body { margin: 0 }</style><body><div id=f style=\"")
                + container + "\">" + row + "</div><div style=\"display: flex\"><div>x</div></div>";
            auto kept = build(engine, page);
            auto full = build(engine, page);
            LayoutContext kept_context { kept->container };
            LayoutContext full_context { full->container };
            full_context.reuse_unstretched_words = 0;
            full_context.reuse_single_word_layouts = 0;
            for (float width : { 800.0f, 600.0f, 120.0f, 24.0f, 0.0f }) {
                SCOPED_TRACE(width);
                kept->document->render.layout_epoch += 1;
                full->document->render.layout_epoch += 1;
                ASSERT_TRUE(lay_out(*kept, engine, width, &kept_context));
                ASSERT_TRUE(lay_out(*full, engine, width, &full_context));
                EXPECT_EQ(dump_layout(*kept->document, *engine.context.names, DumpEdges::Yes),
                    dump_layout(*full->document, *engine.context.names, DumpEdges::Yes));
                expect_same_layout(*kept->document, *full->document);
                auto const& a = kept->document->render;
                auto const& b = full->document->render;
                EXPECT_EQ((std::array { a.layout_calls, a.layout_cache_hits, a.layout_cache_misses }),
                    (std::array { b.layout_calls, b.layout_cache_hits, b.layout_cache_misses }));
            }
            // Each kept layout checked against a full one.
            kept_context.verify_cache_hits = 1;
            kept->document->render.layout_epoch += 1;
            ASSERT_TRUE(lay_out(*kept, engine, 300, &kept_context));
            EXPECT_EQ(kept->document->render.layout_cache_mismatches, 0u);
        }
    }
}

// The road itself: a box of words laid out again at its last width with a fixed height
// equal to the height it came out at keeps its lines (marked here), moves to its new place
// and counts the call; another height, the option off, a box holding more than its own
// words, a box marked for layout, or a new epoch, lays it out again.
TEST(FlexLayout, StretchToTheSameHeightKeepsTheLines)
{
    Engine engine;
    auto laid = build(engine,
        "<style>body { margin: 0 } div { padding: 1px 2px }</style><body><div id=w>ab cd ef</div>"
        "<div id=s>ab <span>cd</span></div>");
    LayoutContext context { laid->container };
    ASSERT_TRUE(lay_out(*laid, engine, 300, &context));
    RenderTree tree(*laid->document, context);
    auto& render = laid->document->render;
    render.layout_epoch += 1;
    struct Case {
        char const* id;
        float extra_height;
        std::uint8_t option;
        // Marked for layout after the first layout, as a change to its subtree marks it.
        bool marked;
        bool kept;
    };
    Case const cases[] = { { "w", 0, 1, false, true }, { "w", 1, 1, false, false }, { "w", 0, 0, false, false },
        { "s", 0, 1, false, false }, { "w", 0, 1, true, false } };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.extra_height) + " " + std::to_string(c.option) + " "
            + std::to_string(c.marked));
        context.reuse_unstretched_words = c.option;
        RenderItemHandle const box = laid->by_id(engine, c.id);
        LayoutConstraints constraints;
        constraints.flags = fixed_width;
        constraints.width = { 40, size_fixed };
        constraints.content_width = { 40, size_fixed };
        constraints.height = { 600, size_auto };
        tree.layout_item(box, 0, 0, constraints, nullptr, 0);
        float const height = laid->item(box).content_height;
        ASSERT_GT(laid->item(box).inline_content->lines.size(), 1u);
        render.items.item(box).inline_content->lines[0].widest_item = -1;
        render.items.item(box).needs_layout = c.marked ? 1 : 0;
        LayoutConstraints stretched = constraints;
        stretched.flags = fixed_width | fixed_height;
        stretched.height.value = height + c.extra_height;
        std::uint64_t const calls = render.layout_calls;
        tree.layout_item(box, 5, 7, stretched, nullptr, 0);
        EXPECT_EQ(render.layout_calls, calls + 1);
        RenderItem const& after = laid->item(box);
        EXPECT_EQ(after.inline_content->lines[0].widest_item == -1, c.kept);
        EXPECT_EQ((std::array { after.content_x, after.content_y, after.content_height }),
            (std::array { 7.0f, 8.0f, height + c.extra_height }));
        // A first layout of a new epoch is never kept.
        render.items.item(box).inline_content->lines[0].widest_item = -1;
        render.layout_epoch += 1;
        tree.layout_item(box, 0, 0, stretched, nullptr, 0);
        EXPECT_NE(laid->item(box).inline_content->lines[0].widest_item, -1);
    }
}

// The single-word road itself: a box of one word measured to fit its content at one width
// and then at another, then laid out at a fixed width, keeps its line (marked here) with the
// new width's right edge, and counts the calls; a box of two words, the option off, text
// aligned to the right, or a box marked for layout, lays it out again.
TEST(FlexLayout, SingleWordLayoutsKeepTheLine)
{
    Engine engine;
    auto laid = build(engine,
        "<style>body { margin: 0 } div { padding: 1px 2px }</style><body><div id=w>abc</div>"
        "<div id=t>ab cd</div><div id=r style=\"text-align: right\">abc</div>");
    LayoutContext context { laid->container };
    ASSERT_TRUE(lay_out(*laid, engine, 300, &context));
    RenderTree tree(*laid->document, context);
    auto& render = laid->document->render;
    render.layout_epoch += 1;
    struct Case {
        char const* id;
        std::uint8_t option;
        bool marked;
        bool kept;
        bool kept_at_fixed_width;
    };
    Case const cases[] = { { "w", 1, false, true, true }, { "w", 0, false, false, false },
        { "t", 1, false, false, false }, { "r", 1, false, false, false }, { "w", 1, true, false, true } };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.option) + " " + std::to_string(c.marked));
        context.reuse_single_word_layouts = c.option;
        RenderItemHandle const box = laid->by_id(engine, c.id);
        LayoutConstraints constraints;
        constraints.flags = size_to_content;
        constraints.width = { 4, size_auto };
        constraints.content_width = { 4, size_auto };
        constraints.height = { 600, size_auto };
        LayoutResult const first = tree.layout_item(box, 0, 0, constraints, nullptr, 0);
        render.items.item(box).inline_content->lines[0].widest_item = -1;
        render.items.item(box).needs_layout = c.marked ? 1 : 0;
        LayoutConstraints wider = constraints;
        wider.flags = size_to_content | fixed_width;
        wider.width.value = 304;
        wider.content_width.value = 304;
        std::uint64_t const calls = render.layout_calls;
        LayoutResult const second = tree.layout_item(box, 0, 0, wider, nullptr, 0);
        EXPECT_EQ(render.layout_calls, calls + 1);
        RenderItem const& after = laid->item(box);
        EXPECT_EQ(after.inline_content->lines[0].widest_item == -1, c.kept);
        EXPECT_EQ(after.inline_content->lines[0].right, 304.0f);
        if (c.kept) {
            EXPECT_EQ((std::array { first.first, first.second }), (std::array { second.first, second.second }));
        }
        // Then at a fixed width: the box takes that width.
        LayoutConstraints fixed = constraints;
        fixed.flags = fixed_width;
        fixed.width.value = 100;
        fixed.content_width.value = 100;
        render.items.item(box).inline_content->lines[0].widest_item = -1;
        LayoutResult const third = tree.layout_item(box, 0, 0, fixed, nullptr, 0);
        EXPECT_EQ(render.layout_calls, calls + 2);
        EXPECT_EQ(laid->item(box).inline_content->lines[0].widest_item == -1, c.kept_at_fixed_width);
        EXPECT_EQ(
            (std::array { laid->item(box).content_width, laid->item(box).inline_content->lines[0].right, third.first }),
            (std::array { 100.0f, 100.0f, 104.0f }));
    }
}

TEST(InlineLayout, TextOverflowEllipsisCutsClippedLines)
{
    Engine engine;
    struct Case {
        char const* style;
        // Ellipsis boxes, then the visible bytes of the three runs ("abcdefghij", " ", "klm").
        std::size_t boxes;
        std::uint32_t visible[3];
    };
    constexpr std::uint32_t all = TextRun::all_bytes;
    // Ten letters (160 px), a space and three letters in a 100 px line that does not wrap:
    // five letters fit beside the 16 px ellipsis, the space and "klm" draw nothing.
    Case const cases[] = {
        { "overflow: hidden; text-overflow:  Ellipsis ", 1, { 5, 0, 0 } },
        { "overflow: hidden; text-overflow: ellipsis; direction: rtl", 0, { all, all, all } },
        { "text-overflow: ellipsis", 0, { all, all, all } },
        { "contain: paint; text-overflow: ellipsis", 1, { 5, 0, 0 } },
        { "overflow: hidden; text-overflow: clip", 0, { all, all, all } },
    };
    for (Case const& c : cases) {
        auto laid = build(engine,
            std::string("<style>body { margin: 0 } #d { white-space: nowrap; ") + c.style
                + " }</style><body><div id=d>abcdefghij klm</div>");
        auto check = [&](std::size_t boxes, std::uint32_t const* visible) {
            RenderItemHandle const d = laid->by_id(engine, "d");
            InlineContent const& content = *laid->item(d).inline_content;
            ASSERT_EQ(content.ellipsis_boxes.size(), boxes) << c.style;
            if (boxes == 1) {
                EllipsisBox const& box = content.ellipsis_boxes[0];
                EXPECT_FLOAT_EQ(box.x, 80) << c.style;
                EXPECT_FLOAT_EQ(box.width, 16) << c.style;
                EXPECT_FLOAT_EQ(box.height, 16) << c.style;
            }
            ASSERT_EQ(laid->item(d).children.size(), 3u) << c.style;
            for (std::size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(laid->item(laid->item(d).children[i]).text_run->visible_bytes(), visible[i]) << c.style << i;
            }
        };
        lay_out(*laid, engine, 100);
        check(c.boxes, c.visible);
        // Wide enough, the line is left whole and the runs are shown whole again.
        laid->document->render.layout_epoch += 1;
        lay_out(*laid, engine, 800);
        std::uint32_t const whole[3] = { all, all, all };
        check(0, whole);
    }
}

TEST(LayoutLimits, HugeLengthsStayFinite)
{
    // The issue's decision: lengths resolved to px are clamped like percentages.
    Engine engine;
    auto laid = build(engine,
        "<style>div { margin: 1e39px; padding: 1e39px; width: 1e39px; font-size: 1e39px } "
        "p { margin-left: 100000000000%; width: calc(1e30px + 10%) }</style><body><div>x y</div><p>z</p>");
    lay_out(*laid, engine, 800);
    for (RenderItem const& record : laid->document->render.items.items) {
        if (!record.live) {
            continue;
        }
        for (float value : { record.content_x, record.content_y, record.content_width, record.content_height }) {
            EXPECT_TRUE(std::isfinite(value));
        }
    }
}

// Dump numbers: the nearest 1/64 with its trailing zeros dropped, as "%.6f" writes it.
TEST(LayoutDump, NumbersAreWrittenToTheNearestSixtyFourth)
{
    struct Row {
        float value;
        char const* text;
    };
    Row const rows[] = { { 0, "0" }, { -0.0f, "0" }, { 0.5f, "0.5" }, { -0.5f, "-0.5" }, { 1.0f / 64, "0.015625" },
        { -1.0f / 128, "-0.015625" }, { 1.0f / 129, "0" }, { 12.8f, "12.796875" }, { 800, "800" },
        { -33554432, "-33554432" }, { 1e-30f, "0" }, { 3.0e15f, "3000000028082176" },
        { std::numeric_limits<float>::infinity(), "0" }, { std::numeric_limits<float>::quiet_NaN(), "0" } };
    for (Row const& row : rows) {
        EXPECT_EQ(format_sixty_fourths(row.value), row.text) << row.value;
    }
    // Past 2^53 / 64 the text comes from printf; around it both forms agree.
    auto printf_form = [](float value) {
        char buffer[64];
        double const rounded = std::round(static_cast<double>(value) * 64) / 64;
        std::snprintf(buffer, sizeof buffer, "%.6f", rounded == 0 ? 0.0 : rounded);
        std::string text = buffer;
        while (text.back() == '0') {
            text.pop_back();
        }
        if (text.back() == '.') {
            text.pop_back();
        }
        return text;
    };
    for (float value : { 1.4e14f, 1.41e14f, 2e14f, -1.41e14f, 3.4e38f, -3.4e38f }) {
        EXPECT_EQ(format_sixty_fourths(value), printf_form(value)) << value;
    }
    std::uint32_t seed = 1;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        float const value = (static_cast<float>(seed >> 8) - 8388608.0f) / static_cast<float>(1u << (seed & 15));
        ASSERT_EQ(format_sixty_fourths(value), printf_form(value)) << value;
    }
}

// Bad input ends within its budget, finite and without exhausting the stack.
TEST(LayoutLimits, BadInput)
{
    Engine engine;
    struct Case {
        char const* name;
        std::string html;
    };
    std::string nest;
    for (int i = 0; i < 1000000; ++i) {
        nest += "<div>";
    }
    std::string floats
        = "<style>i { float: left; width: 3px; height: 3px } i:nth-child(3n) { float: right }</style><body>";
    for (int i = 0; i < 1000000; ++i) {
        floats += "<i></i>";
    }
    // A paragraph of 100,000 words: every word and space is an element record of its own,
    // so the full 500,000 of the issue ask gigabytes of records before layout starts.
    std::string words = "<body><p>";
    for (int i = 0; i < 100000; ++i) {
        words += "word ";
    }
    Case const cases[] = { { "nest", nest }, { "floats", floats }, { "words", words } };
    for (Case const& c : cases) {
        std::clock_t const start = std::clock();
        auto laid = build(engine, c.html);
        lay_out(*laid, engine, 800);
        double const seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
        EXPECT_FALSE(laid->dump.empty()) << c.name;
        // Not a timing test: a loose bound against a run-away layout, in CPU time so that a
        // loaded machine cannot fail it.
        EXPECT_LT(seconds, 60) << c.name;
    }
}

// A document container of 3 px a byte that may leave measuring for layout.
class NarrowContainer : public document::DocumentContainer {
public:
    float text_width(std::string_view text, std::uint64_t, css_length::FontMetrics const&) override
    {
        return 3.0f * static_cast<float>(text.size());
    }
    bool defers_text_measuring() override { return defers; }
    bool defers { false };
};

TEST(TextStyle, layout_reads_the_width_measured_with_the_styles_or_measures_the_deferred_ones)
{
    for (bool const defers : { false, true }) {
        SCOPED_TRACE(defers);
        auto shared = document::make_shared_engine_context();
        NarrowContainer screen;
        screen.defers = defers;
        document::EngineContext context(*shared, screen);
        auto built = Document::from_html(
            "<style>body{margin:0}</style><p id=p style='text-transform:uppercase;margin:0'>abc</p>", master_sheet,
            context);
        element::ElementId text = 0;
        while (built->element(text).kind != element::kind_text || built->element(text).text != "abc") {
            ++text;
        }
        EXPECT_EQ(built->element(text).needs_measure, defers ? 1 : 0);
        EXPECT_EQ(built->element(text).text_width, defers ? 0 : 9);
        EXPECT_EQ(built->style_state.pending_text_measures,
            defers ? std::vector { text } : std::vector<element::ElementId> {});
        // Layout's own container measures 16 px a code point: a stored width is never
        // measured again, a deferred one is, before the first box is placed.
        testing::FixedMetricContainer container;
        LayoutContext layout_context { container };
        ASSERT_TRUE(layout_document(*built, layout_context, 300, 600));
        EXPECT_EQ(built->element(text).needs_measure, 0);
        EXPECT_TRUE(built->style_state.pending_text_measures.empty());
        float const width = defers ? 48 : 9;
        EXPECT_EQ(built->element(text).text_width, width);
        std::string const dump = dump_layout(*built, *context.names, DumpEdges::No);
        EXPECT_NE(dump.find("Text \"abc\" 0 0 " + std::to_string(static_cast<int>(width)) + " 16"), std::string::npos)
            << dump;
    }
}

}
}
