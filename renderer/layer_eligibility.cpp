/*
 * Decides which elements of the laid-out document may become layers of their own and which
 * animations run without a repaint. Node ids are resolved through LayerDocument::element, and an
 * id without an element gets no box, no clip and no eligible animation. A caller collects its
 * layered elements with layered_element_set and hands the set to layer_candidate_box, which lets
 * those ancestors pass. needs_repaint_animation keeps its answers in a cache that the caller owns,
 * so an answer lasts as long as that cache.
 */
#include "renderer/layer_eligibility.h"

#include "animations/node_sampling.h"
#include "brindle/element/element_context.h"
#include "brindle/element/paint_group.h"
#include "brindle/string_id/builtin_names.h"

namespace renderer {

namespace {

namespace element = brindle::element;
using brindle::render_item::RenderItemHandle;

bool is_html_kind(std::uint8_t kind) { return kind <= element::kind_after; }

// The layout engine's test that no child takes its background from the element: not an
// element the render tree made itself, and no HTML child declaring background-color as
// inherited.
bool children_keep_their_background(brindle::document::Document const& document, ElementId id)
{
    auto const& record = document.element(id);
    if (record.refcounted) {
        return false;
    }
    constexpr auto background_color = element::property_id("background-color");
    for (ElementId child : record.children) {
        auto const& c = document.element(child);
        // The kind is tested before element_fields() is asked, so children outside the HTML kinds,
        // such as text, are passed over and cannot refuse.
        if (!is_html_kind(c.kind)) {
            continue;
        }
        auto const* declared = c.element_fields().style->find_property(background_color);
        // An explicit inherit on a direct child is what refuses; a child with no declaration or a
        // colour of its own passes, and grandchildren are not looked at.
        if (declared && declared->value.tag() == brindle::style::PropertyValue::Tag::Inherit) {
            return false;
        }
    }
    return true;
}

// CSS Display, visibility: a hidden box draws nothing of its own, but its visible
// descendants are drawn (the draw walk prunes only skipped and undisplayed items), so a
// hidden box is worth a layer when something below it is visible. Text draws with its
// parent's visibility, so only element boxes are asked.
bool draws_something_below(brindle::document::Document const& document, RenderItemHandle handle)
{
    auto const& items = document.render.items;
    std::vector<RenderItemHandle> stack(items.item(handle).children.begin(), items.item(handle).children.end());
    while (!stack.empty()) {
        RenderItemHandle const at = stack.back();
        stack.pop_back();
        auto const& record = items.item(at);
        auto const& e = document.element(record.element);
        // The children are not pushed here, so the whole subtree is dropped: a visible box inside
        // an undisplayed one does not count.
        if (record.skip != 0 || e.computed_style->display == element::display_none) {
            continue;
        }
        if (is_html_kind(e.kind) && e.computed_style->visibility == 0) {
            return true;
        }
        // A hidden box gives no answer itself, but its children are still searched, so a visible
        // grandchild below a hidden child is found.
        stack.insert(stack.end(), record.children.begin(), record.children.end());
    }
    return false;
}

}

std::optional<Rect> layer_candidate_box(LayerDocument const& engine, std::int64_t node, ElementSet const* layered)
{
    auto const id = engine.element(node);
    if (!id) {
        return std::nullopt;
    }
    auto const& document = *engine.document;
    auto const handle = brindle::hit::live_render_item(document, *id);
    if (!handle) {
        return std::nullopt;
    }
    auto const& items = document.render.items;
    auto const& record = items.item(*handle);
    auto const& owner = *document.element(record.element).computed_style;
    if (record.skip != 0 || owner.display == element::display_none
        || (owner.visibility != 0 && !draws_something_below(document, *handle))) {
        return std::nullopt;
    }
    auto const& style = *document.element(*id).computed_style;
    if (style.display == element::display_inline || style.display == element::display_inline_text
        || !style.filter.empty() || !style.backdrop_filter.empty()) {
        return std::nullopt;
    }
    // The walk starts at the parent, so a group formed by the element itself, by opacity for
    // instance, does not refuse it. With a null `layered` the first grouping ancestor refuses;
    // otherwise each one has to be in the set.
    for (auto up = record.parent; up; up = items.item(*up).parent) {
        auto const& ancestor = items.item(*up);
        if (element::forms_paint_group(*document.element(ancestor.element).computed_style)
            && !(layered && layered->contains(ancestor.element))) {
            return std::nullopt;
        }
    }
    auto const box = brindle::hit::element_transform(document, *id);
    // The comparisons are negated so that a NaN size is refused along with zero and negative ones.
    // An area equal to the limit is too large already: 1000 by 1999 passes, 1000 by 2000 does not.
    if (!(box.width > 0) || !(box.height > 0) || !(box.width * box.height < max_layer_area)) {
        return std::nullopt;
    }
    return Rect { box.x, box.y, box.width, box.height };
}

ElementSet layered_element_set(LayerDocument const& engine, std::vector<std::int64_t> const& nodes)
{
    // Without a document the set starts empty and stays so, because no node resolves to an
    // element.
    ElementSet set(engine.document ? engine.document->elements.size() : 0);
    for (std::int64_t node : nodes) {
        if (auto const id = engine.element(node)) {
            set.insert(*id);
        }
    }
    return set;
}

std::optional<brindle::hit::LayerClip> node_layer_properties(LayerDocument const& engine, std::int64_t node)
{
    auto const id = engine.element(node);
    if (!id) {
        return std::nullopt;
    }
    // The dereference relies on the test above: element() gives an id only when a document is set.
    auto clip = brindle::hit::layer_clip(*engine.document, *id);
    if (!clip.usable) {
        return std::nullopt;
    }
    return clip;
}

bool background_color_animation_eligible(LayerDocument const& engine, std::int64_t node)
{
    auto const id = engine.element(node);
    if (!id) {
        return false;
    }
    auto const& document = *engine.document;
    auto const& record = document.element(*id);
    if (!is_html_kind(record.kind) || !children_keep_their_background(document, *id)) {
        return false;
    }
    for (std::uint32_t control : { brindle::string_id::builtin_id("button"), brindle::string_id::builtin_id("fieldset"),
             brindle::string_id::builtin_id("input"), brindle::string_id::builtin_id("meter"),
             brindle::string_id::builtin_id("progress"), brindle::string_id::builtin_id("select"),
             brindle::string_id::builtin_id("textarea") }) {
        if (record.tag == control) {
            return false;
        }
    }
    // The search starts with the element itself, so its own backdrop filter refuses too. It
    // follows the document's children, not render items, so undisplayed elements are asked as
    // well.
    std::vector<ElementId> stack { *id };
    while (!stack.empty()) {
        ElementId const at = stack.back();
        stack.pop_back();
        auto const& e = document.element(at);
        if (!e.computed_style->backdrop_filter.empty()) {
            return false;
        }
        stack.insert(stack.end(), e.children.begin(), e.children.end());
    }
    return true;
}

bool needs_repaint_animation(LayerDocument const& engine, animations::AnimationStore const& store,
    std::unordered_set<std::int64_t> const& animated, RepaintCache& cache, std::int64_t node)
{
    // A node outside `animated` is answered before the cache is touched and leaves no entry
    // behind.
    if (!animated.contains(node)) {
        return false;
    }
    if (auto const it = cache.find(node); it != cache.end()) {
        // Entries hold eligibility, the reverse of the answer: 1 means no repaint, 0 means
        // repaint.
        return it->second == 0;
    }
    cache[node] = 0;
    auto const names = animations::animated_property_names(store, node);
    // The count is tested before names[0] is read, as the list may be empty, and the subtree
    // search comes last, so it runs just for a lone background-color animation.
    bool const eligible
        = names.size() == 1 && names[0] == "background-color" && background_color_animation_eligible(engine, node);
    cache[node] = eligible ? 1 : 0;
    return !eligible;
}

}
