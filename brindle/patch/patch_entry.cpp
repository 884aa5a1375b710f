/*
 * Brings a live document to a new HTML text while keeping as much of it as possible.
 * patch_from_html first tries literal matching, where the new text may differ from the shown one
 * only inside known holes. Failing that, Reparse parses the text, compares the new tree with the
 * kept one, applies the differences to the existing elements, and restyles before it stores the
 * new tree. Both roads work on the document in place and report through the changed flag. A false
 * answer means that neither road carried the change through.
 */
#include "brindle/patch/patch_entry.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "base/check.h"
#include "brindle/patch/attribute_patch.h"
#include "brindle/patch/dependency_sets.h"
#include "brindle/patch/hole_patch.h"
#include "brindle/patch/patch_lists.h"
#include "brindle/patch/style_guards.h"
#include "brindle/patch/tree_comparison.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/tamsin/parse_html.h"

namespace brindle::patch {
namespace {

using document::Document;
using element::ElementId;
using string_id::builtin_id;

constexpr std::uint32_t tag_before = builtin_id("-tag-before");
constexpr std::uint32_t tag_after = builtin_id("-tag-after");
// Both limits are inclusive: 20000 elements or level 127 still pass, 20001 or 128 are refused.
constexpr std::uint32_t element_node_limit = 20000;
constexpr std::uint32_t nesting_level_limit = 127;

// The hole patches that take the document's template to `html`, when `html` differs from
// the text the document shows only inside holes.
std::optional<std::vector<HolePatch>> match_literals(Document const& document, std::string_view html)
{
    // Literals and holes alternate, with literal i before hole i and one more literal after the
    // last hole. With literals "<p>" and "</p>" around a text hole showing "a", the text
    // "<p>bc</p>" matches the first literal, finds '<' at 5, records "bc" for hole 0 and matches
    // the rest. An unchanged text gives an empty list, which is a match and not the same as
    // nullopt.
    auto const& index = document.ensure_hole_index();
    auto const& holes = index.template_holes;
    auto const& literals = index.literal_pieces;
    BASE_CHECK(!literals.empty() && "a literal");
    BASE_CHECK(literals.size() >= holes.size() + 1);
    std::vector<HolePatch> patches;
    std::size_t at = 0;
    for (std::size_t i = 0; i < holes.size(); ++i) {
        std::string_view const literal = literals[i];
        // at never passes the end of html, so substr cannot throw. A text that is too short yields
        // a shorter piece and fails the comparison.
        if (html.substr(at, literal.size()) != literal) {
            return std::nullopt;
        }
        at += literal.size();
        // A text hole runs to the next tag, an attribute hole to its own quote character.
        char const terminator = holes[i].is_text ? '<' : holes[i].quote;
        std::size_t const end = html.find(terminator, at);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view const value = html.substr(at, end - at);
        if (value != holes[i].span_text) {
            patches.push_back({ i, std::string(value) });
        }
        // The terminator is not skipped, because it is the first character of the next literal.
        at = end;
    }
    // The whole remainder is compared, so extra text after the last literal is refused as well.
    if (html.substr(at) != literals[holes.size()]) {
        return std::nullopt;
    }
    return patches;
}

// The element and its ancestors, innermost first.
std::vector<ElementId> ancestor_chain(Document const& document, std::optional<ElementId> id)
{
    std::vector<ElementId> chain;
    // The size bound ends the walk even if parent links form a ring.
    for (auto at = id; at && chain.size() <= document.elements.size(); at = document.element(*at).parent) {
        chain.push_back(*at);
    }
    return chain;
}

// True when the parent links reach the root, the element itself included. Steps are bounded as in
// ancestor_chain, so a ring of links answers false.
bool leads_to_root(Document const& document, ElementId id)
{
    std::size_t steps = 0;
    std::optional<ElementId> at = id;
    while (at && steps++ <= document.elements.size()) {
        if (at == document.root) {
            return true;
        }
        at = document.element(*at).parent;
    }
    return false;
}

// The first element of the chain still in the tree.
std::optional<ElementId> find_connected(Document const& document, std::span<ElementId const> chain)
{
    // The chain runs from the inside out, so the nearest surviving ancestor is found: if a hovered
    // span was dropped but its div stayed, the div is returned.
    for (ElementId id : chain) {
        if (leads_to_root(document, id)) {
            return id;
        }
    }
    return std::nullopt;
}

// The element itself is not counted, so a parentless element gives 0.
std::size_t ancestor_count(Document const& document, ElementId id)
{
    std::size_t count = 0;
    for (auto up = document.element(id).parent; up && count <= document.elements.size();
         up = document.element(*up).parent) {
        ++count;
    }
    return count;
}

bool is_generated(Document const& document, ElementId id, std::uint32_t tag)
{
    auto const& record = document.element(id);
    return element::is_html_kind(record.kind) && record.tag == tag;
}

// Holds the state of one re-parse. The id lists fill up while changes are applied and are then
// handed to the restyle; they are never cleared, so each run needs a fresh object.
class Reparse {
public:
    Reparse(Document& document, document::EngineContext& context)
        : m_document(document)
        , m_context(context)
    {
    }

    // True once the document stands for html, even if nothing differed; changed is set only when
    // there was something to apply. On false the old parse tree is still in place, but the patch
    // lists have been reset and the generations raised.
    bool run(std::string_view html, std::uint8_t& changed);

private:
    void rebuild_children(tamsin::ParseTree& tree, ChildRebuild const& rebuild);

    Document& m_document;
    document::EngineContext& m_context;
    // Elements whose style text or attributes were patched.
    std::vector<ElementId> m_changed;
    std::vector<ElementId> m_retexted;
    // Every record built in this run, texts included; m_new_elements holds just those of HTML
    // kind, to which style rules are applied.
    std::vector<ElementId> m_created;
    std::vector<ElementId> m_new_elements;
};

// Makes the parent's child list follow the new tree: kept records are reused, the others built,
// and former children without a place are detached. With former children a and b, and new nodes
// that keep a and build c, the list becomes a, c and b loses its parent.
void Reparse::rebuild_children(tamsin::ParseTree& tree, ChildRebuild const& rebuild)
{
    Document& d = m_document;
    ElementId const parent = rebuild.parent;
    // The depth at which the new children stand, so 1 below a parentless element.
    d.build_depth = static_cast<std::int32_t>(1 + ancestor_count(d, parent));
    auto const& old_children = d.element(parent).children;
    std::optional<ElementId> before;
    std::optional<ElementId> after;
    // Generated boxes have no markup, so no parsed child node stands for them. They are picked out
    // at the ends of the old list and put back around the new one.
    if (!old_children.empty() && is_generated(d, old_children.front(), tag_before)) {
        before = old_children.front();
    }
    if (!old_children.empty() && is_generated(d, old_children.back(), tag_after)) {
        after = old_children.back();
    }
    std::vector<ElementId> const former = old_children.to_vector();
    auto const& new_children = tamsin::children_of(tree.nodes, rebuild.new_node);
    std::vector<tamsin::NodeIndex> const child_nodes(new_children.begin(), new_children.end());
    // Kept records stand where they stood; new ones are attached as creation attaches them.
    struct Entry {
        ElementId id;
        bool built;
    };
    std::vector<Entry> list;
    list.reserve(former.size() + child_nodes.size() + 2);
    // OPTIMIZATION: hashed, as a list of thousands of rows is rebuilt here at each insert.
    absl::flat_hash_set<ElementId> kept;
    kept.reserve(former.size());
    if (before) {
        list.push_back({ *before, false });
    }
    for (std::size_t i = 0; i < child_nodes.size(); ++i) {
        // One parsed node may stand for several records, so both branches add a list of ids and
        // not a single one.
        if (rebuild.rebuild[i]) {
            std::vector<ElementId> made;
            d.build_elements(m_context, tree, child_nodes[i], made, true);
            for (ElementId id : made) {
                list.push_back({ id, true });
                m_created.push_back(id);
                if (element::is_html_kind(d.element(id).kind)) {
                    m_new_elements.push_back(id);
                }
            }
        } else {
            for (ElementId id : rebuild.kept[i]) {
                list.push_back({ id, false });
                kept.insert(id);
            }
        }
    }
    if (after) {
        list.push_back({ *after, false });
    }
    for (ElementId id : former) {
        // Only former children that are neither generated nor kept are cut loose. Clearing the
        // parent link also makes leads_to_root fail for them and what lies below them.
        if (id != before && id != after && !kept.contains(id)) {
            d.element(id).parent.reset();
            d.note_recycle_candidate(id);
        }
    }
    d.element(parent).children.clear();
    for (auto const& entry : list) {
        if (entry.built) {
            d.append_child(parent, entry.id);
        } else {
            // A kept record may come from under another parent, which is then noted as a recycle
            // candidate before the link is overwritten.
            if (auto const old = d.element(entry.id).parent; old && *old != parent) {
                d.note_recycle_candidate(*old);
            }
            d.element(entry.id).parent = parent;
            d.element(parent).children.push_back(entry.id);
        }
    }
}

// Milliseconds on the steady clock.
double clock_ms()
{
    // The steady clock never runs backwards, so the stage times cannot turn negative.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Refuses first, changes later: the checks, the parse and the comparison all come before the first
// change to an element. After that there is no way back, and the order is texts, child lists,
// attributes, styles, render tree, and the new parse tree last.
bool Reparse::run(std::string_view html, std::uint8_t& changed)
{
    Document& d = m_document;
    auto& stages = d.patching.reparse_stages;
    stages = {};
    double mark = clock_ms();
    // The time since the last mark goes to `stage`.
    auto stage = [&](double& into) {
        // Moving the mark each time charges every interval to one stage, with no gap or overlap.
        double const now = clock_ms();
        into += now - mark;
        mark = now;
    };
    // Preparation.
    reset_patch_lists(d, m_context);
    ++d.patching.style_generation;
    raise_patch_generation(d);
    ++d.patching.change_count;
    // Checks that need no parse, then the parse's own.
    if (!d.parse_tree || !d.root || d.limit_reached || !m_context.reparse_patching) {
        return false;
    }
    // The contents bit rules this road out, while the sibling and structure bits are passed on to
    // the comparison.
    std::int32_t const mask = selector_dependency_mask(d, m_context);
    if ((mask & depends_on_contents) != 0 || has_counter_reference(html)) {
        return false;
    }
    // An own copy, because it becomes the document's source further down.
    std::string text(html);
    tamsin::ParseTree tree = tamsin::parse_html(text);
    // A new document mode is refused too: standards and quirks mode style the same markup
    // differently, and kept elements were styled under the old one.
    if (tree.stopped_early
        || tamsin::document_content(tree.nodes, tree.document).document_mode
            != tamsin::document_content(d.parse_tree->nodes, d.parse_tree->document).document_mode) {
        return false;
    }
    auto const [elements, level] = parse_tree_size(tree.nodes, tree.document);
    if (elements > element_node_limit || level > nesting_level_limit) {
        return false;
    }
    stage(stages.parse_ms);
    // Compare, the kept tree out of the document meanwhile: the comparison reads the hole
    // index, which is built from that tree when due.
    d.ensure_hole_index();
    tamsin::ParseTree old_tree = std::move(*d.parse_tree);
    // A moved-from optional still counts as holding a value, so the reset is what leaves the
    // document without a tree.
    d.parse_tree.reset();
    TreeComparison comparison(d, m_context, { old_tree.nodes, d.source }, { tree.nodes, text },
        (mask & depends_on_siblings) != 0, (mask & depends_on_structure) != 0);
    if (!comparison.compare_children(old_tree.document, tree.document, std::nullopt, false)) {
        // The tree was only lent to the comparison, so a refusal has to put it back.
        d.parse_tree = std::move(old_tree);
        return false;
    }
    stage(stages.compare_ms);
    // The pointer chains, each record held while lists are rebuilt.
    auto const hover_chain = ancestor_chain(d, d.patching.held_elements[0]);
    auto const active_chain = ancestor_chain(d, d.patching.held_elements[1]);
    // The rebuild may drop elements of these chains, yet find_connected must still read their
    // records and parent links afterwards. The loop at the end of the method gives the references
    // back.
    for (auto const* chain : { &hover_chain, &active_chain }) {
        for (ElementId id : *chain) {
            if (d.element(id).refcounted) {
                ++d.element(id).edit_ref_count();
            }
        }
    }
    // The new tree's nodes to the elements that go on serving them.
    decltype(d.node_elements) node_elements;
    // Built from scratch, as node indices of the old tree mean nothing in the new one.
    node_elements.reserve_nodes(tree.nodes.size());
    for (auto const& [node, id] : comparison.element_links) {
        node_elements.assign_run(node, id, 1);
    }
    for (auto const& [node, ids] : comparison.text_links) {
        node_elements.assign(node, ids);
    }
    d.node_elements = std::move(node_elements);
    // Style texts and texts.
    for (auto const& [id, style] : comparison.style_updates) {
        element::Element::set_attribute(d.elements, *m_context.names, id, d.quirks_mode, "style", style);
        m_changed.push_back(id);
    }
    for (auto const& [ids, texts] : comparison.text_updates) {
        // Texts and records are paired by position, up to the end of the shorter list.
        for (std::size_t k = 0; k < texts.size() && k < ids.size(); ++k) {
            auto& record = d.element(ids[k]);
            if (record.kind == element::kind_text || record.kind == element::kind_space) {
                record.text = texts[k];
                d.patching.text_changed.insert(ids[k]);
                // The stored layout belongs to the old text. Exchanging the key for 0 as it is
                // released keeps it from being released twice.
                if (record.cold && record.cold->layout_key != 0) {
                    m_context.container.release_text_layout(std::exchange(record.cold->layout_key, 0));
                }
                element::reset_text_style(record);
            }
            m_retexted.push_back(ids[k]);
        }
    }
    // A new text needs its boxes measured again.
    bool paint_only = m_context.keep_render_items && comparison.child_rebuilds.empty()
        && comparison.style_updates.empty() && comparison.text_updates.empty();
    d.source = std::move(text);
    // The building flag is up only while child lists are rebuilt, and the depth that
    // rebuild_children sets is cleared along with it.
    d.building = 1;
    d.built_elements = 0;
    // Child lists.
    for (auto const& rebuild : comparison.child_rebuilds) {
        rebuild_children(tree, rebuild);
    }
    d.building = 0;
    d.build_depth = 0;
    // Attribute sets.
    for (auto const& [id, map] : comparison.attribute_sets) {
        // One false answer settles it for good: if the second of three sets needs more than a
        // repaint, the third is already called with false.
        if (!patch_attributes(d, m_context, id, map, paint_only)) {
            paint_only = false;
        }
        m_changed.push_back(id);
    }
    // When the comparison found no differences, no styling is done and changed stays 0, though the
    // new tree is still stored below.
    if (!comparison.style_updates.empty() || !comparison.child_rebuilds.empty() || !comparison.attribute_sets.empty()
        || !comparison.text_updates.empty()) {
        // The master sheet goes first, then presentational attributes, then the document's own
        // sheets, following the CSS cascade in which author rules override defaults. Only new
        // elements need this, since kept ones already have their rules.
        for (std::uint32_t number : { document::master_sheet_number }) {
            std::vector<css::Selector*> rules = d.sheet(number).selectors;
            for (ElementId id : m_new_elements) {
                d.apply_stylesheet(m_context, id, rules);
            }
        }
        for (ElementId id : m_new_elements) {
            d.apply_presentational_attributes(m_context, id);
        }
        d.apply_pending_declarations(m_context);
        for (std::uint32_t number : { document::document_sheet_number, document::extra_sheet_number }) {
            std::vector<css::Selector*> rules = d.sheet(number).selectors;
            for (ElementId id : m_new_elements) {
                d.apply_stylesheet(m_context, id, rules);
            }
        }
        // OPTIMIZATION: when child lists are all that changed, and each parent's block
        // container can take its new children in place, the render tree stays: only the
        // new children get items, and only the parents' paths are laid out again.
        bool const splice = m_context.keep_render_items && d.render.root_item && !comparison.child_rebuilds.empty()
            && comparison.style_updates.empty() && comparison.text_updates.empty() && comparison.attribute_sets.empty()
            && m_changed.empty() && m_retexted.empty();
        // Remembered before the restyle, so that the count can be put back if the splice goes
        // through.
        std::uint64_t const shaped = d.style_state.shaping_computations;
        stage(stages.change_ms);
        restyle_patched(d, m_context, m_changed, m_created, paint_only || splice, m_retexted);
        if (paint_only) {
            clear_item_boxes(d, m_context.track_item_boxes);
        }
        if (splice) {
            std::vector<std::pair<ElementId, render_item::RenderItemHandle>> holders;
            for (auto const& rebuild : comparison.child_rebuilds) {
                auto holder = d.block_children_holder(rebuild.parent);
                // One parent that cannot take its children in place spoils the splice for all:
                // holders found so far are dropped, and the empty list leads to a full render tree
                // build.
                if (!holder) {
                    holders.clear();
                    break;
                }
                holders.emplace_back(rebuild.parent, *holder);
            }
            if (holders.empty()) {
                d.build_render_tree(m_context);
            }
            for (auto [parent, holder] : holders) {
                d.replace_block_children(m_context, holder, parent);
            }
            // Only new records were styled, and their boxes are neither positioned nor
            // shown elsewhere: the positioned lists stand, and the new texts are listed
            // for measuring.
            if (!holders.empty()) {
                d.style_state.shaping_computations = shaped;
            }
        }
        // Hover and active state move to the nearest ancestor still in the tree, or to none. This
        // has to wait until the child lists are final.
        d.hold_hover_element(find_connected(d, hover_chain));
        d.hold_second_element(find_connected(d, active_chain));
        changed = 1;
        // The re-parse names nothing to repaint: all of it is repainted.
        d.patching.repaint_only = 0;
        stage(stages.restyle_ms);
    } else {
        stage(stages.change_ms);
    }
    // The new tree and its template.
    d.parse_tree = std::move(tree);
    // Follows the assignment above, so that the document already holds the new tree when it is
    // finished.
    d.finish_element_tree();
    for (auto const* chain : { &hover_chain, &active_chain }) {
        for (ElementId id : *chain) {
            // Only now may elements that were dropped from the tree go, since the chains are no
            // longer read.
            d.release_element(id);
        }
    }
    stage(stages.template_ms);
    return true;
}

}

bool patch_from_html(
    Document& document, document::EngineContext& context, std::string_view html, std::uint8_t& changed, PatchRoad* road)
{
    if (road) {
        *road = PatchRoad::none;
    }
    // Results of an earlier patch are cleared before any road is tried, so a refusal does not
    // leave old flags or redraw entries behind.
    raise_patch_generation(document);
    document.patching.layout_kept = 0;
    document.patching.redraw_in_place = 0;
    document.patching.redraw_list.clear();
    changed = 0;
    // The items marked for layout meanwhile go to the stale-box list.
    std::uint8_t const tracking = std::exchange(document.patching.tracking_boxes, context.track_item_boxes);
    bool answer = false;
    if (document.parse_tree && document.root) {
        // Literal matching.
        std::int32_t literal = patch_refused;
        // literal starts as refused, so a document without ready holes, or with this road switched
        // off, falls through to the re-parse.
        if (document.ensure_hole_index().holes_ready && context.literal_patching) {
            if (auto patches = match_literals(document, html)) {
                literal = apply_hole_patch(document, context, *patches, changed);
            }
        }
        // There are three outcomes: applied ends here with true, patch_rebuild skips the re-parse
        // and answers false, and anything else goes on to it.
        if (literal == patch_applied) {
            answer = true;
            if (road) {
                *road = PatchRoad::literal;
            }
        } else if (literal != patch_rebuild) {
            // to 6. Re-parse.
            answer = Reparse(document, context).run(html, changed);
            if (answer && road) {
                *road = PatchRoad::reparse;
            }
        }
    }
    // Put back on success and refusal alike, since the override is meant for this call alone.
    document.patching.tracking_boxes = tracking;
    release_detached_content(document);
    return answer;
}

}
