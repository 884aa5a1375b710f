// Seeded random DOM changes in random batches, brought to the layout document batch by
// batch through patching, against the same batches shown by building the document anew
// from the serialisation every time: the element trees and the layouts must agree.

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <malloc.h>

#include "brindle/document/document_dump.h"
#include "brindle/layout/layout_dump.h"
#include "brindle/patch/detached_records.h"
#include "document/testing/fake_messenger.h"
#include "renderer/computed_style_query.h"
#include "renderer/document_engine.h"
#include "shadow/shadow_document.h"
#include "shadow/testing/batch_support.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_writer.h"

namespace renderer {
namespace {

// Kept small so that the generator's class names hit it: on, wide, pad and tall each have a rule,
// while x has none and changes the attribute without changing a style. The child rule for tall
// makes a class on one element change the font of another.
constexpr std::string_view master = "html, body, div, p, ul, li, section { display: block }"
                                    " head, style, script { display: none } span, b, i { display: inline }"
                                    " body { margin: 0 } .on { color: red } .wide { width: 90px }"
                                    " .pad { padding-left: 7px } .tall > span { font-size: 20px }";
// A sibling rule: with it every class change re-parses, without it class holes take them.
constexpr std::string_view sibling_rule = " li.on + li { margin-top: 3px }";

// Which patch roads an engine may take.
struct Switches {
    // The order of the fields matters: off() fills them by position and text() prints them in the
    // same order. A new road belongs before sibling_rule and needs a further false in off(), an
    // entry in text(), an assignment in Side and a pointer in the list of the random choice.
    // Without the further false, the sibling_rule argument would land in the new field and
    // sibling_rule itself would fall back to true.
    bool in_place { true };
    bool literal { true };
    bool reparse { true };
    bool text_in_place { true };
    bool keep_render_items { true };
    bool class_holes { true };
    bool match_cache { true };
    bool class_states { true };
    bool keep_layout { true };
    bool texts_keep_layout { true };
    bool width_only_isolation { true };
    bool compositor_styles { true };
    bool background_styles { true };
    bool track_item_boxes { true };
    bool collect_text_runs { true };
    bool redraw_in_place_texts { true };
    bool redraw_in_place_default { true };
    // Not a road: the master sheet holds the sibling rule.
    bool sibling_rule { true };

    static Switches off(bool sibling_rule)
    {
        return { false, false, false, false, false, false, false, false, false, false, false, false, false, false,
            false, false, false, sibling_rule };
    }
    std::string text() const
    {
        // One digit a switch in the order of the fields, so a failure message tells which roads
        // were on. With everything off but the sibling rule it reads seventeen zeros and a 1.
        std::string out;
        for (bool on :
            { in_place, literal, reparse, text_in_place, keep_render_items, class_holes, match_cache, class_states,
                keep_layout, texts_keep_layout, width_only_isolation, compositor_styles, background_styles,
                track_item_boxes, collect_text_runs, redraw_in_place_texts, redraw_in_place_default, sibling_rule }) {
            out += on ? '1' : '0';
        }
        return out;
    }
};

// One complete chain from batch to layout: a shadow document that takes the commands, its host,
// and an engine that follows the shadow document. Two sides fed the same batches share none of
// these, so their dumps can be compared after each batch.
struct Side {
    explicit Side(Switches switches, double width)
        : shadow(5)
    {
        auto [m, c] = document::testing::FakeMessenger::make();
        messenger = m;
        // The stylesheet is fixed here for the life of the engine. Two sides that are to be
        // compared need the same sibling_rule, otherwise they would differ by their styles and not
        // by their roads.
        engine = std::make_unique<DocumentEngine>(c, brindle::document::make_shared_engine_context(),
            std::string(master) + std::string(switches.sibling_rule ? sibling_rule : ""));
        engine->viewport_width = width;
        engine->maximum_height = 2000;
        engine->container().set_platform_width(static_cast<float>(width), 1);
        // The switches are set before the first sync_document, so the first batch is already shown
        // under them.
        engine->in_place = switches.in_place;
        auto& context = engine->engine_context();
        context.literal_patching = switches.literal;
        context.reparse_patching = switches.reparse;
        context.text_in_place = switches.text_in_place;
        context.keep_render_items = switches.keep_render_items;
        context.patch_class_holes = switches.class_holes;
        context.match_cache = switches.match_cache;
        context.class_state_cache = switches.class_states;
        context.keep_layout = switches.keep_layout;
        context.texts_keep_layout = switches.texts_keep_layout;
        context.width_only_isolation = switches.width_only_isolation;
        context.allow_compositor_styles = switches.compositor_styles;
        context.allow_background_styles = switches.background_styles;
        context.track_item_boxes = switches.track_item_boxes;
        context.collect_text_runs = switches.collect_text_runs;
        context.redraw_in_place_texts = switches.redraw_in_place_texts;
        context.redraw_in_place_default = switches.redraw_in_place_default;
    }
    void apply(std::string const& batch)
    {
        // The order is fixed: the engine reads the shadow document, so the batch has to be in
        // there before the sync.
        shadow::testing::apply(shadow, host, batch);
        engine->sync_document(shadow, host, true);
    }
    std::string dump()
    {
        auto* document = engine->layout_document();
        if (!document) {
            return "<none>";
        }
        auto& names = *engine->engine_context().names;
        std::string out = brindle::document::dump_document(*document, names, false) + "\n"
            + brindle::layout::dump_layout(*document, names, brindle::layout::DumpEdges::Yes);
        // The computed style of every shown node, as the script reads it.
        for (auto const& [node, slot] : shadow.node_ids) {
            // A node the engine does not map is passed over. If one side maps a node and the other
            // does not, the dumps differ by that node's line, so the mapping is compared along
            // with the styles.
            if (engine->node_is_mapped(node)) {
                out += "cs " + std::to_string(node) + " "
                    + widget_sandbox::json::json_to_string(element_computed_style(*engine, node, "", {})) + "\n";
            }
        }
        return out;
    }
    std::shared_ptr<document::testing::FakeMessenger> messenger;
    shadow::ShadowDocument shadow;
    shadow::testing::RecordingHost host;
    std::unique_ptr<DocumentEngine> engine;
};

using Batch = std::vector<std::string>;

// Random commands over a small, known set of nodes.
class Generator {
public:
    // Turns a seed into batches of commands, keeping just enough bookkeeping to name nodes that
    // have been made. m_containers may take children, m_leaves and m_texts may be moved or
    // removed, and m_next is the next unused id. Ids stay in the lists after their node is
    // removed, so later commands also meet removed nodes, and both sides have to treat those
    // alike.
    explicit Generator(std::uint64_t seed)
        : m_random(seed)
    {
    }

    std::vector<Batch> sequence(std::size_t batches)
    {
        // The first batch adopts the body as id 1 and may set up the two special elements; it
        // comes on top of the number asked for, so sequence(8) returns nine batches. shrink()
        // relies on this by leaving batch 0 alone.
        std::vector<Batch> out;
        out.push_back({ R"({"op":"el","id":1,"adopt":"body"})" });
        m_containers = { 1 };
        if (pick(2) == 0) {
            make_toggle(out.back());
        }
        if (pick(2) == 0) {
            make_layered(out.back());
        }
        // With both special elements present, a quarter of the batches change the layered one, two
        // thirds of the rest, which is half of all, toggle the words element, and the last quarter
        // is a mix. Without them every batch is a mix.
        for (std::size_t b = 0; b < batches; ++b) {
            Batch batch;
            // A batch of one compositor or background change of the layered element: it
            // reaches the style holes, which may take it into the style in place.
            if (m_layered != 0 && pick(4) == 0) {
                static std::vector<std::pair<std::string, std::vector<std::string>>> const changes = {
                    { "opacity", { "0.5", "0.8", "1", "0.25" } },
                    { "background-color", { "red", "blue", "green" } },
                    { "transform", { "rotate(1deg)", "rotate(30deg)", "none", "scale(1.5)" } },
                };
                auto const& [name, values] = changes[pick(changes.size())];
                // Only the background colour is ever marked important, and only half the time. One
                // command in three goes to the child, whose own colour may be set to inherit.
                std::string const important = name == "background-color" && pick(2) == 0 ? R"(,"important":true)" : "";
                batch.push_back(R"({"op":"style","id":)" + std::to_string(pick(3) == 0 ? m_layered_child : m_layered)
                    + R"(,"name":)" + quoted(name) + R"(,"value":)" + quoted(values[pick(values.size())]) + important
                    + "}");
                out.push_back(std::move(batch));
                continue;
            }
            // A batch of one class change of the words element: batches of attribute
            // changes alone reach the class holes, and a value taken back meets the caches.
            if (m_toggle != 0 && pick(3) != 0) {
                // The same few values come round again and again. Going from on to "on x" changes
                // the attribute but no style, since x matches no rule, and a value may also follow
                // itself.
                batch.push_back(R"({"op":"attr","id":)" + std::to_string(m_toggle) + R"(,"name":"class","value":)"
                    + quoted(one_of<std::string>({ "on", "", "x", "on x" })) + "}");
                out.push_back(std::move(batch));
                continue;
            }
            // One to six commands are drawn, but some of them add nothing, so the batch may still
            // end up empty.
            std::size_t const count = 1 + pick(6);
            for (std::size_t i = 0; i < count; ++i) {
                command(batch);
            }
            out.push_back(std::move(batch));
        }
        return out;
    }

private:
    // Needs n of at least 1, since n - 1 would wrap round at 0. The standard fixes the output of
    // the engine but not that of the distribution, so a seed gives the same sequence only with the
    // same standard library.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random); }
    template<typename T> T const& one_of(std::vector<T> const& list) { return list[pick(list.size())]; }
    // Adds the quotes but escapes nothing: the text must already be valid inside a JSON string.
    // That is why the word list spells its accented letter as an escape for the JSON reader to
    // resolve.
    std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }
    std::string word()
    {
        // The words aim at what a serialisation may lose or read as markup: spaces at either end,
        // a double space, an entity and something that looks like a tag.
        static std::vector<std::string> const words = { "a", "bb", "ccc", "12", "34 apples", "x y z", "long words here",
            "caf\\u00e9", "a  b", "q&amp;", "<b>", " lead", "tail " };
        return one_of(words);
    }
    std::int64_t any_node()
    {
        // Never draws from an empty list, because sequence() puts the body into m_containers
        // before the first command. The layered child, the circle and the texts inside the two
        // special elements are in no list, so only commands of their own reach them.
        std::vector<std::int64_t> all = m_containers;
        all.insert(all.end(), m_leaves.begin(), m_leaves.end());
        all.insert(all.end(), m_texts.begin(), m_texts.end());
        return one_of(all);
    }
    // An element to edit: the body less often than the others, since a change of its
    // attributes mostly rebuilds.
    std::int64_t target()
    {
        // The body sits at index 0 of the list, so the second draw starts at 1. With five
        // containers the body is drawn one time in five and kept one time in four, which leaves it
        // one edit in twenty.
        std::int64_t id = one_of(m_containers);
        if (id == 1 && m_containers.size() > 1 && pick(4) != 0) {
            id = m_containers[1 + pick(m_containers.size() - 1)];
        }
        return id;
    }
    void insert(Batch& batch, std::int64_t id)
    {
        // Parent and reference node are drawn without regard to the tree. The parent may be the
        // node itself or one of its descendants, and the `before` node may have another parent or
        // be gone; how such an insertion ends must be the same on both sides.
        std::int64_t const parent = one_of(m_containers);
        std::string command = R"({"op":"ins","id":)" + std::to_string(id) + R"(,"parent":)" + std::to_string(parent);
        if (pick(3) == 0) {
            command += R"(,"before":)" + std::to_string(any_node());
        }
        batch.push_back(command + "}");
    }
    // An element of words whose class the script toggles.
    void make_toggle(Batch& batch)
    {
        // There is at most one words element, as sequence() and the random command both come here.
        // Removing it does not reset m_toggle, so the later class batches then go to a removed
        // node.
        if (m_toggle != 0) {
            return;
        }
        m_toggle = m_next++;
        batch.push_back(R"({"op":"el","id":)" + std::to_string(m_toggle) + R"(,"tag":"span"})");
        batch.push_back(R"({"op":"text","id":)" + std::to_string(m_next) + R"(,"data":"tap me"})");
        batch.push_back(
            R"({"op":"ins","id":)" + std::to_string(m_next++) + R"(,"parent":)" + std::to_string(m_toggle) + "}");
        // The element goes into m_leaves and its text into no list, so it can be moved about but
        // gets no random children and its words stay as they are.
        m_leaves.push_back(m_toggle);
        insert(batch, m_toggle);
    }
    // An element with an opacity, a background and a transform, and a child that sometimes
    // inherits the background.
    void make_layered(Batch& batch)
    {
        // Both ids are taken before any command is written, as the styles and the insertions name
        // them. The subtree is put together first and goes into the document with the last
        // insertion.
        m_layered = m_next++;
        m_layered_child = m_next++;
        batch.push_back(R"({"op":"el","id":)" + std::to_string(m_layered) + R"(,"tag":"div"})");
        for (auto [name, value] : { std::pair { "opacity", "0.5" }, std::pair { "background-color", "red" },
                 std::pair { "transform", "rotate(1deg)" } }) {
            batch.push_back(R"({"op":"style","id":)" + std::to_string(m_layered) + R"(,"name":")" + name
                + R"(","value":")" + value + "\"}");
        }
        batch.push_back(R"({"op":"el","id":)" + std::to_string(m_layered_child) + R"(,"tag":"p"})");
        if (pick(2) == 0) {
            batch.push_back(R"({"op":"style","id":)" + std::to_string(m_layered_child)
                + R"(,"name":"background-color","value":"inherit"})");
        }
        batch.push_back(R"({"op":"text","id":)" + std::to_string(m_next) + R"(,"data":"layered"})");
        batch.push_back(R"({"op":"ins","id":)" + std::to_string(m_next++) + R"(,"parent":)"
            + std::to_string(m_layered_child) + "}");
        batch.push_back(R"({"op":"ins","id":)" + std::to_string(m_layered_child) + R"(,"parent":)"
            + std::to_string(m_layered) + "}");
        m_leaves.push_back(m_layered);
        insert(batch, m_layered);
    }
    void command(Batch& batch)
    {
        // Only looked at here, not taken: the cases that use this id for a new node raise m_next
        // themselves, and the others leave it for the next command.
        std::int64_t const id = m_next;
        switch (pick(13)) {
        case 0:
        case 1: {
            static std::vector<std::string> const tags = { "div", "p", "span", "b", "ul", "li", "section", "i" };
            std::string attrs;
            if (pick(2) == 0) {
                attrs = R"(,"attrs":[["class",)"
                    + quoted(one_of<std::string>({ "on", "wide", "pad", "tall", "on pad" })) + "]]";
            }
            batch.push_back(
                R"({"op":"el","id":)" + std::to_string(id) + R"(,"tag":)" + quoted(one_of(tags)) + attrs + "}");
            // Listed as a container before it is inserted, so that the random parent may be the
            // element itself.
            m_containers.push_back(id);
            ++m_next;
            insert(batch, id);
            break;
        }
        case 2: {
            batch.push_back(R"({"op":"text","id":)" + std::to_string(id) + R"(,"data":)" + quoted(word()) + "}");
            m_texts.push_back(id);
            ++m_next;
            insert(batch, id);
            break;
        }
        case 3:
            insert(batch, any_node());
            break;
        case 4: {
            auto const node = any_node();
            // The body is never removed, since it is where the rest of the document hangs. Drawing
            // it leaves the batch without a command.
            if (node != 1) {
                batch.push_back(R"({"op":"rm","id":)" + std::to_string(node) + "}");
            }
            break;
        }
        case 5:
            batch.push_back(R"({"op":"attr","id":)" + std::to_string(target()) + R"(,"name":"class","value":)"
                + quoted(one_of<std::string>({ "on", "wide", "pad", "", "tall", "wide on", "x" })) + "}");
            break;
        case 6:
            batch.push_back(R"({"op":"attr","id":)" + std::to_string(target()) + R"(,"name":)"
                + quoted(one_of<std::string>({ "title", "data-x", "lang", "hidden" })) + R"(,"value":)" + quoted(word())
                + "}");
            break;
        case 7:
            batch.push_back(R"({"op":"rattr","id":)" + std::to_string(target()) + R"(,"name":)"
                + quoted(one_of<std::string>({ "class", "title", "style", "hidden" })) + "}");
            break;
        case 8:
            if (pick(2) == 0) {
                // The properties a change of which may go into the style in place.
                static std::vector<std::pair<std::string, std::vector<std::string>>> const compositor = {
                    { "opacity", { "0.5", "0.8", "1", "0.3" } },
                    { "background-color", { "red", "blue", "inherit", "" } },
                    { "transform", { "rotate(10deg)", "none", "scale(2)", "translate(3px, 4px)" } },
                };
                auto const& [name, values] = compositor[pick(compositor.size())];
                batch.push_back(R"({"op":"style","id":)" + std::to_string(target()) + R"(,"name":)" + quoted(name)
                    + R"(,"value":)" + quoted(values[pick(values.size())]) + "}");
                break;
            }
            // Property and value are drawn separately, so many pairs make no sense, such as a
            // colour of 40px. Those must be dropped in the same way by a patch and by a rebuild,
            // which is as much a part of the test as the valid pairs.
            batch.push_back(R"({"op":"style","id":)" + std::to_string(target()) + R"(,"name":)"
                + quoted(one_of<std::string>({ "color", "width", "padding-left", "margin-top", "display", "opacity",
                    "visibility", "overflow", "float", "position", "margin-left", "height", "letter-spacing",
                    "text-align", "left", "top", "z-index", "vertical-align", "flex-grow", "box-shadow" }))
                + R"(,"value":)"
                + quoted(one_of<std::string>({ "blue", "40px", "3px", "", "none", "0.5", "inline-block", "12%",
                    "hidden", "auto", "left", "relative", "right", "2", "1px 1px red" }))
                + "}");
            break;
        case 9:
            if (!m_texts.empty()) {
                batch.push_back(
                    R"({"op":"data","id":)" + std::to_string(one_of(m_texts)) + R"(,"data":)" + quoted(word()) + "}");
            }
            break;
        case 10: {
            // An SVG drawing whose geometry then changes.
            if (m_svg == 0 || pick(3) == 0) {
                // A new drawing replaces the remembered one in a third of the draws; the old one
                // stays in the document but its circle is not changed again. The else branch is
                // the only place that writes cx, r or fill as an attr command, which
                // first_difference() relies on when it counts SVG batches.
                m_svg = m_next++;
                m_circle = m_next++;
                batch.push_back(R"({"op":"el","id":)" + std::to_string(m_svg)
                    + R"(,"tag":"svg","ns":"svg","attrs":[["width","40"],["height","20"]]})");
                batch.push_back(R"({"op":"el","id":)" + std::to_string(m_circle)
                    + R"(,"tag":"circle","ns":"svg","attrs":[["cx","5"],["cy","5"],["r","4"]]})");
                batch.push_back(
                    R"({"op":"ins","id":)" + std::to_string(m_circle) + R"(,"parent":)" + std::to_string(m_svg) + "}");
                m_leaves.push_back(m_svg);
                insert(batch, m_svg);
            } else {
                batch.push_back(R"({"op":"attr","id":)" + std::to_string(m_circle) + R"(,"name":)"
                    + quoted(one_of<std::string>({ "cx", "r", "fill" })) + R"(,"value":)"
                    + quoted(one_of<std::string>({ "7", "2", "red", "10" })) + "}");
            }
            break;
        }
        case 12:
            make_toggle(batch);
            break;
        case 11: {
            // A text area whose value the script sets.
            if (m_textarea == 0 || pick(3) == 0) {
                // The value is set right after the element is made, in the same batch, and again
                // by later draws that keep it. Setting the value is a prop command, not an
                // attribute change.
                m_textarea = m_next++;
                batch.push_back(R"({"op":"el","id":)" + std::to_string(m_textarea) + R"(,"tag":"textarea"})");
                m_leaves.push_back(m_textarea);
                insert(batch, m_textarea);
            }
            batch.push_back(R"({"op":"prop","id":)" + std::to_string(m_textarea) + R"(,"name":"value","value":)"
                + quoted(one_of<std::string>({ "typed", "two words", "", "\\nline" })) + "}");
            break;
        }
        }
    }

    std::mt19937_64 m_random;
    std::int64_t m_next { 10 };
    std::vector<std::int64_t> m_containers;
    std::vector<std::int64_t> m_leaves;
    std::vector<std::int64_t> m_texts;
    std::int64_t m_svg { 0 };
    std::int64_t m_circle { 0 };
    std::int64_t m_textarea { 0 };
    std::int64_t m_toggle { 0 };
    std::int64_t m_layered { 0 };
    std::int64_t m_layered_child { 0 };
};

std::string batch_text(Batch const& batch)
{
    // Joins the commands with commas. A batch without commands becomes "[]", which is still
    // applied and compared.
    std::string text = "[";
    for (std::size_t i = 0; i < batch.size(); ++i) {
        text += (i ? "," : "") + batch[i];
    }
    return text + "]";
}

// How many batches took each road, over the whole run.
std::map<std::string, std::size_t>& road_tally()
{
    static std::map<std::string, std::size_t> tally;
    return tally;
}

// What a patch leaves the renderer holds together: a layout not kept names nothing to redraw
// in place, and while the layout is kept every listed element is in the tree.
bool lists_hold(DocumentEngine& engine)
{
    // A rebuilt or absent document has no patch behind it, so its lists are not looked at.
    auto const* document = engine.layout_document();
    if (!document || engine.last_road == "rebuild") {
        return true;
    }
    auto const& patching = document->patching;
    if (patching.layout_kept == 0) {
        return patching.redraw_in_place == 0 && patching.redraw_list.empty();
    }
    for (auto const* list : { &patching.repaint_list, &patching.redraw_list }) {
        for (auto id : *list) {
            // Climbs from the listed element to the root. An element that was cut off ends at a
            // record without a parent that is not the root, which leaves `at` empty and fails the
            // check.
            std::optional<brindle::element::ElementId> at = id;
            while (at && at != document->root) {
                at = document->element(*at).parent;
            }
            if (!at) {
                return false;
            }
        }
    }
    return true;
}

// The first batch after which the two sides differ, or -1.
int first_difference(std::vector<Batch> const& sequence, Switches switches, double width, std::string* detail)
{
    // Runs the sequence from the start on two new sides, so a call does not depend on an earlier
    // one. The second side has all roads off but the same stylesheet. `detail` is null while
    // shrinking: the trials then neither enter the road tally nor write out the dumps.
    Side patched(switches, width);
    Side rebuilt(Switches::off(switches.sibling_rule), width);
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        auto const text = batch_text(sequence[i]);
        // The counters in `patching` are running totals of one document, so they are read before
        // the batch and subtracted after it: 12 before and 15 after adds 3. This holds only while
        // the document is the same object, hence the comparison of the pointers before the totals
        // are used.
        auto const* before = patched.engine->layout_document();
        auto const hits = before ? before->patching.match_cache_hits : 0;
        auto const restored = before ? before->patching.class_states_restored : 0;
        auto const in_place = before ? before->patching.compositor_in_place : 0;
        auto const fallbacks = before ? before->patching.compositor_fallbacks : 0;
        auto const backgrounds = before ? before->patching.background_in_place : 0;
        patched.apply(text);
        rebuilt.apply(text);
        if (detail) {
            ++road_tally()[patched.engine->last_road];
            auto const* after = patched.engine->layout_document();
            if (after && after == before) {
                road_tally()["(match cache hits)"] += after->patching.match_cache_hits - hits;
                road_tally()["(class states restored)"] += after->patching.class_states_restored - restored;
                road_tally()["(compositor changes in place)"] += after->patching.compositor_in_place - in_place;
                road_tally()["(compositor fallbacks)"] += after->patching.compositor_fallbacks - fallbacks;
                road_tally()["(backgrounds in place)"] += after->patching.background_in_place - backgrounds;
                if (after->patching.layout_kept != 0) {
                    road_tally()["(layout kept, repaint list only)"] += after->patching.repaint_only;
                    road_tally()["(layout kept, redrawn in place)"] += after->patching.redraw_in_place;
                    // Only the generator's circle takes these attributes.
                    bool const svg = std::any_of(sequence[i].begin(), sequence[i].end(), [](std::string const& op) {
                        return op.find(R"("op":"attr")") != std::string::npos
                            && (op.find(R"("name":"cx")") != std::string::npos
                                || op.find(R"("name":"r")") != std::string::npos
                                || op.find(R"("name":"fill")") != std::string::npos);
                    });
                    road_tally()["(layout kept, svg attributes)"] += svg ? 1 : 0;
                }
            }
        }
        // Checked before the dumps, because a bad list need not change the element tree or the
        // layout and would otherwise go unnoticed.
        if (!lists_hold(*patched.engine)) {
            if (detail) {
                *detail = "road " + patched.engine->last_road + ": the repaint or redraw list does not hold";
            }
            return static_cast<int>(i);
        }
        auto a = patched.dump();
        auto b = rebuilt.dump();
        if (a != b) {
            if (detail) {
                *detail = "road " + patched.engine->last_road + "\n--- patched\n" + a + "\n--- rebuilt\n" + b;
            }
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Drops batches and commands while the sequence still fails.
std::vector<Batch> shrink(std::vector<Batch> sequence, Switches switches, double width)
{
    // Greedy: each pass tries to leave out one command at a time and keeps every trial that still
    // fails, whether or not it fails in the same way. It ends after a pass in which nothing could
    // be dropped, so no single command after batch 0 can then be left out without losing the
    // failure. Each trial replays the whole sequence.
    bool progress = true;
    while (progress) {
        progress = false;
        for (std::size_t b = 1; b < sequence.size(); ++b) {
            for (std::size_t c = 0; c < sequence[b].size(); ++c) {
                auto trial = sequence;
                trial[b].erase(trial[b].begin() + static_cast<std::ptrdiff_t>(c));
                // A batch that lost its last command goes away as well, so the result has no empty
                // steps left by the shrinking.
                if (trial[b].empty()) {
                    trial.erase(trial.begin() + static_cast<std::ptrdiff_t>(b));
                }
                if (first_difference(trial, switches, width, nullptr) >= 0) {
                    sequence = std::move(trial);
                    progress = true;
                    // The inner loop must end here, as `sequence` has been replaced and batch b
                    // may be shorter, another one or gone. What this skips is tried again in the
                    // next pass.
                    break;
                }
            }
        }
    }
    return sequence;
}

std::size_t sequence_count()
{
    // WICKHELM_DIFFERENTIAL_SEQUENCES runs the long form (10000).
    if (char const* text = std::getenv("WICKHELM_DIFFERENTIAL_SEQUENCES")) {
        // Text that does not begin with a number reads as 0, and then no sequence is run.
        return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
    }
    return 150;
}

TEST(PatchDifferential, PatchedBatchesMatchRebuilds)
{
    // Every recycling of cut-off records is also checked against a walk over every record.
    brindle::patch::check_recycling_walks(true);
    std::size_t const count = sequence_count();
    std::size_t failures = 0;
    // Stops after three failures, since shrinking replays a failing sequence many times and
    // further seeds often repeat the same cause.
    for (std::size_t seed = 1; seed <= count && failures < 3; ++seed) {
        // A generator of its own, so the choice of switches does not shift the draws that make the
        // commands.
        std::mt19937_64 choose(seed * 7919);
        Switches switches;
        // Half the sequences without the sibling rule, so that class changes take the holes.
        bool const sibling_rule = seed % 4 < 2;
        // The three remainders give all roads on, all off and a random choice. The sibling rule
        // and the width follow from seed % 4, so any twelve seeds in a row meet each combination
        // once. Seed 6, for example, has all roads on, no sibling rule and a width of 300.
        switch (seed % 3) {
        case 0:
            break;
        case 1:
            // Both sides are then set up alike, so a difference under these seeds cannot come from
            // a switch.
            switches = Switches::off(sibling_rule);
            break;
        default:
            for (bool* on :
                { &switches.in_place, &switches.literal, &switches.reparse, &switches.text_in_place,
                    &switches.keep_render_items, &switches.class_holes, &switches.match_cache, &switches.class_states,
                    &switches.keep_layout, &switches.texts_keep_layout, &switches.width_only_isolation,
                    &switches.compositor_styles, &switches.background_styles, &switches.track_item_boxes,
                    &switches.collect_text_runs, &switches.redraw_in_place_texts, &switches.redraw_in_place_default }) {
                *on = choose() % 2 == 0;
            }
            break;
        }
        // Set after the cases, because the all-on and the random case start from the defaults,
        // where the rule is true. It must match the value the rebuilt side is given.
        switches.sibling_rule = sibling_rule;
        double const width = seed % 2 == 0 ? 300 : 70;
        auto sequence = Generator(seed).sequence(8);
        std::string detail;
        if (first_difference(sequence, switches, width, &detail) < 0) {
            continue;
        }
        ++failures;
        auto small = shrink(sequence, switches, width);
        // Run once more for its text: `detail` still describes the full sequence, while the log
        // below prints the shrunk one.
        first_difference(small, switches, width, &detail);
        std::ostringstream log;
        for (auto const& batch : small) {
            log << R"({"type":"ops","ops":)" << batch_text(batch) << "}\n";
        }
        ADD_FAILURE() << "seed " << seed << " width " << width << " switches " << switches.text() << "\n"
                      << log.str() << detail;
    }
    for (auto const& [road, count] : road_tally()) {
        std::cout << "road " << road << ": " << count << " batches\n";
    }
}

// Hostile batches end with their limit's text or within their bound, the patched engine
// still showing what a rebuilt one shows.
TEST(PatchBadInput, EachBatchEndsWithItsTextOrWithinItsBound)
{
    // Builds a batch that starts with the body as 1 and a div as 2 and then adds `count` generated
    // commands. The cases aim their commands at the div or give new nodes other ids.
    auto many = [](int count, auto&& command) {
        std::string batch = R"([{"op":"el","id":1,"adopt":"body"},{"op":"el","id":2,"tag":"div"},)"
                            R"({"op":"ins","id":2,"parent":1})";
        for (int i = 0; i < count; ++i) {
            batch += "," + command(i);
        }
        return batch + "]";
    };
    struct Case {
        std::string name;
        std::vector<std::string> batches;
        // How the last violation of the last batch begins ("" for none), and the failure
        // reason ("" for none).
        std::string violation;
        std::string failure;
    };
    std::vector<Case> const cases = {
        { "the 4097th attribute",
            { many(4097,
                [](int i) { return R"({"op":"attr","id":2,"name":"a)" + std::to_string(i) + R"(","value":""})"; }) },
            "attribute count", "" },
        { "ids removed or never made",
            { many(1, [](int) { return std::string(R"({"op":"text","id":3,"data":"x"})"); }),
                R"([{"op":"rm","id":2},{"op":"attr","id":2,"name":"class","value":"on"},{"op":"ins","id":3,"parent":2},)"
                R"({"op":"data","id":12345,"data":"y"},{"op":"ins","id":999,"parent":1},{"op":"rm","id":777}])" },
            "", "" },
        { "a node moved into its own subtree",
            { many(
                  1, [](int) { return std::string(R"({"op":"el","id":3,"tag":"p"},{"op":"ins","id":3,"parent":2})"); }),
                R"([{"op":"ins","id":2,"parent":3}])" },
            "", "" },
        { "an id of 2^31", { R"([{"op":"el","id":2147483648,"tag":"p"},{"op":"ins","id":2147483648,"parent":1}])" }, "",
            "" },
        { "16385 braces",
            { many(1,
                [](int) {
                    // The braces stay open, so the text is one deep nest of blocks and not a run
                    // of rules.
                    return R"({"op":"el","id":4,"tag":"style"},{"op":"css","id":4,"text":")" + std::string(16385, '{')
                        + R"("},{"op":"ins","id":4,"parent":1})";
                }) },
            "stylesheet limit", "" },
        { "50001 nodes",
            { many(
                50001, [](int i) { return R"({"op":"text","id":)" + std::to_string(100 + i) + R"(,"data":"t"})"; }) },
            "", "" },
        // Each value fits one command's bound; four of them pass the document's size budget.
        { "16 MiB attribute values",
            { many(4,
                [](int i) {
                    // One byte over 16 MiB each, 67108868 bytes for the four. Each goes to an
                    // attribute of its own, so none replaces another and their sizes add up.
                    return R"({"op":"attr","id":2,"name":"t)" + std::to_string(i) + R"(","value":")"
                        + std::string(16777217, 'v') + "\"}";
                }) },
            "tree limit: ", "Document limit exceeded" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Side patched(Switches {}, 300);
        Side rebuilt(Switches::off(true), 300);
        std::vector<std::string> details;
        for (auto const& batch : c.batches) {
            // Written out instead of calling Side::apply, which drops the returned violations.
            // They are overwritten with each batch, so only those of the last one are judged.
            details = shadow::testing::apply(patched.shadow, patched.host, batch);
            patched.engine->sync_document(patched.shadow, patched.host, true);
            rebuilt.apply(batch);
        }
        // A violation may be returned by the call or still be pending in the shadow document; a
        // returned one is preferred. A case that names none fails as soon as there is one, because
        // an empty expectation is refused before starts_with, which would accept it.
        if (!details.empty() || !patched.shadow.pending_violations.empty()) {
            auto const& last = details.empty() ? patched.shadow.pending_violations.back() : details.back();
            EXPECT_TRUE(!c.violation.empty() && last.starts_with(c.violation)) << last;
        } else {
            EXPECT_EQ(c.violation, "");
        }
        EXPECT_EQ(patched.shadow.failed ? patched.shadow.freeze_reason : "", c.failure);
        // Applies to every case, though only the one with 50001 texts comes near it: there it
        // shows that the slots stay bounded while no violation is reported.
        EXPECT_LE(patched.shadow.slots.size(), 50000u + 8);
        // The comparison is also made when a limit was hit: the batch must leave both engines
        // showing the same thing.
        EXPECT_EQ(patched.dump(), rebuilt.dump());
    }
    // JSON nested 10^5 deep is refused by the reader, within its depth bound.
    std::string const nested
        = R"([{"op":"attr","id":2,"name":"x","value":)" + std::string(100000, '[') + std::string(100000, ']') + "}]";
    EXPECT_FALSE(widget_sandbox::json::json_parse_text(nested, 128, widget_sandbox::json::LoneSurrogates::Replace));
}

// The bytes glibc counts as handed out and not yet freed. The sanitizers bring their own
// allocator, so the figure is compared only in builds without them.
std::size_t heap_in_use() { return mallinfo2().uordblks; }

// Many batches of class toggles, text changes and a row that comes and goes: the mirror's
// slots, the layout document's arena and the heap stay where they were after the first
// thousand batches, and no batch after them builds the document anew (the records a
// patch cuts off are taken again by the next ones).
TEST(PatchSoak, TogglesAndTextsKeepArenasFlat)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int batches = 5000;
#else
    constexpr int batches = 100000;
#endif
    brindle::patch::check_recycling_walks(true);
    // Without the sibling rule the class toggles take the class holes and their caches.
    Switches switches;
    switches.sibling_rule = false;
    Side side(switches, 300);
    std::string build = R"([{"op":"el","id":1,"adopt":"body"})";
    // Twenty rows: the paragraphs take the even ids 100 to 138 and their texts the odd ids 101 to
    // 139. This leaves 90 and 91 free for the row that comes and goes.
    for (int row = 0; row < 20; ++row) {
        int const id = 100 + row * 2;
        build += R"(,{"op":"el","id":)" + std::to_string(id) + R"(,"tag":"p","attrs":[["class","row"]]})";
        build += R"(,{"op":"text","id":)" + std::to_string(id + 1) + R"(,"data":"row )" + std::to_string(row) + "\"}";
        build += R"(,{"op":"ins","id":)" + std::to_string(id + 1) + R"(,"parent":)" + std::to_string(id) + "}";
        build += R"(,{"op":"ins","id":)" + std::to_string(id) + R"(,"parent":1})";
    }
    side.apply(build + "]");
    std::size_t slots_after_warm_up = 0;
    std::size_t elements_after_warm_up = 0;
    std::size_t most_elements = 0;
    std::size_t heap_after_warm_up = 0;
    std::size_t rebuilds_after_warm_up = 0;
    for (int i = 0; i < batches; ++i) {
        // As 4 divides 20, a row always meets the same kind of batch: rows 0, 4, 8 and so on get
        // the class changes, rows 1, 5, 9 the texts. A class row changes at each visit: row 0 gets
        // "row" at i 0, "row on" at i 20, where 20 % 8 is 4, and "row" again at i 40.
        int const row = i % 20;
        int const id = 100 + row * 2;
        std::string batch;
        switch (i % 4) {
        case 0:
            batch = R"([{"op":"attr","id":)" + std::to_string(id) + R"(,"name":"class","value":")"
                + (i % 8 ? "row on" : "row") + "\"}]";
            break;
        case 1:
            batch = R"([{"op":"data","id":)" + std::to_string(id + 1) + R"(,"data":"row )" + std::to_string(i)
                + (i % 3 ? " and more words" : "") + "\"}]";
            break;
        case 2:
            // The ids 90 and 91 are made anew each time, after the following batch has removed 90.
            // The tree is back to its first size after every four batches, so growth can only come
            // from what is kept of removed nodes.
            batch = R"([{"op":"el","id":90,"tag":"p"},{"op":"text","id":91,"data":"new"},)"
                    R"({"op":"ins","id":91,"parent":90},{"op":"ins","id":90,"parent":1,"before":)"
                + std::to_string(id) + "}]";
            break;
        default:
            batch = R"([{"op":"rm","id":90}])";
            break;
        }
        side.apply(batch);
        // Ends the test at once, before the layout document is dereferenced below.
        ASSERT_FALSE(side.shadow.failed);
        if (i > 1000 && side.engine->last_road == "rebuild") {
            ++rebuilds_after_warm_up;
        }
        auto const elements = side.engine->layout_document()->elements.size();
        // The peak is kept and not the last value, so a short rise between two batches counts
        // against the limit as well.
        most_elements = std::max(most_elements, elements);
        // The baseline is taken at i 1000, a class batch, when the extra row is absent. It is
        // absent at the end too, since both batch counts are multiples of four, so like is
        // compared with like.
        if (i == 1000) {
            slots_after_warm_up = side.shadow.slots.size();
            elements_after_warm_up = most_elements;
            heap_after_warm_up = heap_in_use();
        }
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The heap may wander by what a few rebuilds keep in their caches, not grow with time.
    EXPECT_LE(heap_in_use(), heap_after_warm_up + 8 * 1024 * 1024);
#else
    (void)heap_after_warm_up;
#endif
    EXPECT_EQ(rebuilds_after_warm_up, 0u);
    EXPECT_LE(side.shadow.slots.size(), slots_after_warm_up);
    EXPECT_LE(most_elements, elements_after_warm_up);
    std::cout << "soak: " << batches << " batches, " << side.shadow.slots.size() << " slots, at most " << most_elements
              << " layout records, last road " << side.engine->last_road << "\n";
}

}
}
