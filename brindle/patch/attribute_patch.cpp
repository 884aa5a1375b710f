#include "brindle/patch/attribute_patch.h"

#include <algorithm>
#include <array>

#include "brindle/css_effects/transform_text.h"
#include "brindle/element/patch_styles.h"
#include "brindle/patch/detached_records.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/style/inline_style.h"

namespace brindle::patch {
namespace {

using document::Document;
using element::ElementId;
using element::MatchCacheEntry;
using string_id::builtin_id;

constexpr std::uint32_t tag_before = builtin_id("-tag-before");
constexpr std::uint32_t tag_after = builtin_id("-tag-after");

bool is_pseudo_child(Document const& document, ElementId id)
{
    auto const& record = document.element(id);
    return element::is_html_kind(record.kind) && (record.tag == tag_before || record.tag == tag_after);
}

bool has_pseudo_child(Document const& document, ElementId id)
{
    auto const& children = document.element(id).children;
    return std::any_of(
        children.begin(), children.end(), [&](ElementId child) { return is_pseudo_child(document, child); });
}

// The kinds whose presentational hints come from their own attributes alone; the others
// (links, bases, titles, form controls, styles) act on the document when their attributes
// are read and keep the hints they were built with.
bool hints_are_local(std::uint8_t kind)
{
    switch (kind) {
    case element::kind_base:
    case element::kind_link:
    case element::kind_title:
    case element::kind_input:
    case element::kind_select:
    case element::kind_textarea:
        return false;
    default:
        return element::is_html_kind(kind);
    }
}

// Properties whose change only repaints.
constexpr std::array<std::string_view, 36> paint_only_properties
    = { "color", "background", "background-color", "background-image", "background-position", "background-repeat",
          "opacity", "transform", "transform-origin", "box-shadow", "text-shadow", "filter", "outline", "outline-color",
          "outline-width", "outline-style", "outline-offset", "visibility", "fill", "fill-opacity", "stroke",
          "stroke-opacity", "stroke-width", "stroke-dasharray", "stroke-dashoffset", "stop-color", "stop-opacity",
          "border-color", "border-top-color", "border-right-color", "border-bottom-color", "border-left-color",
          "text-decoration-color", "caret-color", "cursor", "-bn-anim" };

// The paint class of a property: 3 text colours, 1 backgrounds, border colours, caret and
// cursor, 0 anything else.
std::int32_t property_paint_class(std::string_view name)
{
    if (name == "color" || name == "text-decoration-color") {
        return 3;
    }
    constexpr std::array<std::string_view, 7> box = { "cursor", "caret-color", "border-color", "border-top-color",
        "border-right-color", "border-bottom-color", "border-left-color" };
    if (std::find(box.begin(), box.end(), name) != box.end() || (name.size() >= 10 && name.starts_with("background"))) {
        return 1;
    }
    return 0;
}

// The level of the rules whose match changed, or nothing when one of them declares a
// property that does more than repaint.
std::optional<std::int32_t> changed_rules_paint_level(
    string_id::DocumentNames& names, std::span<std::pair<css::Selector const*, std::uint8_t> const> changed)
{
    std::int32_t level = 1;
    for (auto const& [rule, applied] : changed) {
        if (!rule->style) {
            return std::nullopt;
        }
        // The typed map's ids ascend, each once.
        for (auto const& entry : rule->style->style.properties) {
            auto const property = entry.first;
            std::string name = *names.name_of(property);
            if (name.size() >= 8 && name.starts_with("-bn-raw-")) {
                name.erase(0, 8);
            }
            auto value = property_paint_class(name);
            level = value == 0 || level == 0 ? 0 : std::max(level, value);
            if (std::find(paint_only_properties.begin(), paint_only_properties.end(), name)
                == paint_only_properties.end()) {
                return std::nullopt;
            }
        }
    }
    return level;
}

// The entry of the element's match cache recorded under its current attributes in this
// style generation, oldest first.
MatchCacheEntry const* find_match_cache_entry(Document const& document, ElementId id)
{
    auto const& record = document.element(id);
    if (!record.cold) {
        return nullptr;
    }
    for (auto const& entry : record.cold->patch_entries) {
        if (entry.style_generation == document.patching.style_generation
            && entry.attributes == record.element_fields().attributes) {
            return &entry;
        }
    }
    return nullptr;
}

// Records the rules each sheet matched (`starts` gives where each sheet's entries begin in
// the matched rules, and their end), dropping the oldest of two entries.
void record_match_cache_entry(Document& document, ElementId id, std::array<std::size_t, 4> const& starts)
{
    auto& record = document.element(id);
    MatchCacheEntry entry;
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t i = starts[k]; i < starts[k + 1]; ++i) {
            entry.sheets[k].push_back(record.element_fields().matched_rules[i].rule);
        }
    }
    entry.style_generation = document.patching.style_generation;
    entry.attributes = record.element_fields().attributes;
    auto& entries = record.cold_fields().patch_entries;
    if (entries.size() >= 2) {
        entries.erase(entries.begin());
    }
    entries.push_back(std::move(entry));
}

// Form controls take a look of their own over their computed colours, which a property
// computed alone would lose.
bool has_form_look(std::uint8_t kind)
{
    return kind == element::kind_input || kind == element::kind_select || kind == element::kind_button
        || kind == element::kind_textarea || kind == element::kind_meter;
}

// The element's style in full, from its rule style and its style attribute.
void restyle_in_full(Document& document, document::EngineContext& context, ElementId id)
{
    ++document.patching.compositor_fallbacks;
    element::restore_base_style(document.elements, id);
    document.compute_styles(context, id, true);
}

// OPTIMIZATION: a style attribute change of only opacity, transform or background colour
// (`record`) goes into the declared and computed style of `id` in place, without a rule
// collection or a whole style computation; the element is restyled in full when a value
// could reach further (var(), a child inheriting one of the values) or when the change
// makes or ends a layer of its own or a transform.
void patch_compositor_style(
    Document& document, document::EngineContext& context, ElementId id, PatchEntryRecord const& record)
{
    {
        auto const& element = document.element(id);
        if (element.refcounted || has_form_look(element.kind) || !element.element_fields().cascaded_style_valid
            || element::has_var_declarations(*element.element_fields().style)
            || (element.element_fields().cascaded_style
                && element::has_var_declarations(*element.element_fields().cascaded_style))) {
            restyle_in_full(document, context, id);
            return;
        }
        for (ElementId child : element.children) {
            auto const& child_record = document.element(child);
            if (!element::is_html_kind(child_record.kind)) {
                continue;
            }
            for (std::uint32_t property : record.property_ids) {
                auto const* declared = child_record.element_fields().style->find_property(property);
                if (declared && declared->value.tag() == style::PropertyValue::Tag::Inherit) {
                    restyle_in_full(document, context, id);
                    return;
                }
            }
        }
    }
    style::Style scratch;
    auto& names = document.document_names(context);
    std::string_view const text = record.declarations;
    constexpr std::string_view transform_start = "transform:";
    bool const transform_only = record.property_ids.size() == 1
        && record.property_ids.front() == string_id::builtin_id("transform") && text.size() >= 12
        && text.starts_with(transform_start) && text.ends_with(';');
    css::CssTokenList transform;
    // OPTIMIZATION: a lone transform in the small grammar patched styles mostly use skips the
    // general declaration parser; the container may still refuse it.
    if (transform_only
        && css_effects::parse_transform_text(
            text.substr(transform_start.size(), text.size() - transform_start.size() - 1), transform)) {
        ++document.patching.transforms_read_alone;
        if (context.container.filter_declaration("transform", transform)) {
            style::parse_css_declarations(scratch, names, string_id::builtin_id("transform"), std::move(transform), {},
                false, &context.container);
        }
    } else {
        style::add_inline_text(scratch, names, context.declaration_cache.get(), text, &context.container);
    }
    std::vector<std::uint32_t> ids;
    auto const& twins = context.names->raw_property_tables();
    for (std::uint32_t property : record.property_ids) {
        ids.push_back(property);
        if (auto twin = twins.twin_of(property)) {
            ids.push_back(*twin);
        }
    }
    for (auto const& [property, declaration] : scratch.properties) {
        if (declaration.has_var || std::find(ids.begin(), ids.end(), property) == ids.end()) {
            restyle_in_full(document, context, id);
            return;
        }
    }
    bool const layer = document.element(id).computed_style->forms_layer();
    bool const transformed = !document.element(id).computed_style->transform.empty();
    ++document.patching.change_count;
    {
        auto& element = document.element(id);
        for (std::uint32_t property : ids) {
            std::erase_if(element.edit_element_fields().style.edit().properties,
                [&](auto const& entry) { return entry.first == property; });
            if (element.element_fields().cascaded_style) {
                if (auto const* rule_value = element.element_fields().cascaded_style->find_property(property)) {
                    element.edit_element_fields().style.edit().add_property(property, *rule_value);
                }
            }
        }
        for (auto const& [property, declaration] : scratch.properties) {
            element.edit_element_fields().style.edit().add_property(property, declaration);
        }
    }
    document.recompute_in_place(context, id, record.property_ids);
    auto const& style = *document.element(id).computed_style;
    if (style.forms_layer() != layer || style.transform.empty() == transformed) {
        restyle_in_full(document, context, id);
        return;
    }
    ++document.patching.compositor_in_place;
}

// OPTIMIZATION: a style attribute change of only the background colour (or the animation
// marker) of an element whose children do not inherit the background recomputes only the
// background colour.
void patch_background_style(Document& document, document::EngineContext& context, ElementId id)
{
    if (document.element(id).refcounted || has_form_look(document.element(id).kind)) {
        document.compute_styles(context, id, true);
        return;
    }
    ++document.patching.change_count;
    document.merge_inline_style(context, id);
    constexpr std::uint32_t background_color[] = { string_id::builtin_id("background-color") };
    document.recompute_in_place(context, id, background_color);
    ++document.patching.background_in_place;
}
}

bool is_paint_only_property(std::string_view name)
{
    return std::find(paint_only_properties.begin(), paint_only_properties.end(), name) != paint_only_properties.end();
}

void raise_patch_generation(Document& document)
{
    auto& generation = document.patching.patch_generation;
    generation = generation == UINT32_MAX ? 1 : generation + 1;
}

std::vector<std::pair<css::Selector const*, std::uint8_t>> sorted_matched_selectors(
    Document const& document, ElementId id)
{
    std::vector<std::pair<css::Selector const*, std::uint8_t>> out;
    for (auto const& matched : document.element(id).element_fields().matched_rules) {
        out.emplace_back(matched.rule, matched.applied);
    }
    std::sort(out.begin(), out.end(), [](auto const& a, auto const& b) {
        return std::less<css::Selector const*>()(a.first, b.first) || (a.first == b.first && a.second < b.second);
    });
    return out;
}

bool patch_attributes(Document& document, document::EngineContext& context, ElementId id,
    AttributeMap const& attributes, bool check, std::int32_t* paint_level)
{
    if (paint_level) {
        *paint_level = 0;
    }
    if (!element::is_html_kind(document.element(id).kind)) {
        return false;
    }
    bool snapshot = check && !has_pseudo_child(document, id);
    std::vector<std::pair<css::Selector const*, std::uint8_t>> before;
    AttributeMap old_attributes;
    if (snapshot) {
        before = sorted_matched_selectors(document, id);
        old_attributes = document.element(id).element_fields().attributes;
    }

    {
        auto& record = document.element(id);
        record.edit_element_fields().attributes.clear();
        record.edit_element_fields().class_names.clear();
        record.edit_element_fields().class_ids.clear();
        record.edit_element_fields().id = string_id::empty_id;
    }
    for (auto const& [name, value] : attributes) {
        element::Element::set_attribute(document.elements, *context.names, id, document.quirks_mode, name, value);
    }

    auto& record = document.element(id);
    element::erase_if(record.children, [&](ElementId child) {
        if (!is_pseudo_child(document, child)) {
            return false;
        }
        document.element(child).parent.reset();
        document.note_recycle_candidate(child);
        return true;
    });
    record.edit_element_fields().style.clear_properties();
    record.edit_element_fields().counter_increment_passes = 0;
    record.edit_element_fields().cascaded_style = {};
    record.edit_element_fields().cascaded_style_valid = 0;
    record.edit_element_fields().matched_rules.clear();
    if (hints_are_local(record.kind)) {
        record.edit_element_fields().presentational_hints.clear();
        record.edit_element_fields().applied_hint_count = 0;
    }

    // Matching sees the element alone; generated children land in the emptied list.
    element::ChildList children = record.children.take();
    if (hints_are_local(document.element(id).kind)) {
        document.apply_presentational_attributes(context, id);
    }
    MatchCacheEntry const* hit = context.match_cache == 1 ? find_match_cache_entry(document, id) : nullptr;
    std::array<std::vector<css::Selector*>, 3> sheets;
    if (hit) {
        ++document.patching.match_cache_hits;
        // The sheets own their rules as mutable records; matching only reads them.
        for (std::size_t k = 0; k < 3; ++k) {
            for (auto const* rule : hit->sheets[k]) {
                sheets[k].push_back(const_cast<css::Selector*>(rule));
            }
        }
    } else {
        sheets = { document.master_sheet.selectors, document.document_sheet.selectors, document.extra_sheet.selectors };
    }
    // Past the step budget matching fails, and what it recorded is no answer to keep.
    bool over_budget = false;
    auto match = [&](std::vector<css::Selector*> const& rules) {
        document.apply_stylesheet(context, id, rules);
        over_budget = over_budget || document.match_steps > document::match_step_budget;
    };
    std::array<std::size_t, 4> starts {};
    starts[0] = document.element(id).element_fields().matched_rules.size();
    match(sheets[0]);
    // The hints stand after the master sheet's rules and before the others'.
    auto hint_count = document.element(id).element_fields().presentational_hints.size();
    document.apply_hints(context, id, 0, hint_count);
    document.element(id).edit_element_fields().applied_hint_count = hint_count;
    starts[1] = document.element(id).element_fields().matched_rules.size();
    match(sheets[1]);
    starts[2] = document.element(id).element_fields().matched_rules.size();
    match(sheets[2]);
    starts[3] = document.element(id).element_fields().matched_rules.size();
    // Recorded by full matching only, and only when it made no generated child (whose
    // records a replay would not make again) and ran within its step budget.
    if (!hit && context.match_cache == 1 && document.element(id).children.empty() && !over_budget) {
        record_match_cache_entry(document, id, starts);
    }

    auto& matched = document.element(id);
    element::ChildList const generated = matched.children.take();
    matched.children = std::move(children);
    for (ElementId child : generated) {
        if (element::is_html_kind(document.element(child).kind) && document.element(child).tag == tag_before) {
            matched.children.insert(matched.children.begin(), child);
        } else {
            matched.children.push_back(child);
        }
    }

    if (!snapshot || has_pseudo_child(document, id)) {
        return false;
    }
    AttributeMap current = document.element(id).element_fields().attributes;
    old_attributes.erase("class");
    current.erase("class");
    if (old_attributes != current) {
        return false;
    }
    auto after = sorted_matched_selectors(document, id);
    std::vector<std::pair<css::Selector const*, std::uint8_t>> changed;
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(changed),
        [](auto const& a, auto const& b) {
            return std::less<css::Selector const*>()(a.first, b.first) || (a.first == b.first && a.second < b.second);
        });
    auto level = changed_rules_paint_level(document.document_names(context), changed);
    if (!level) {
        return false;
    }
    if (paint_level) {
        *paint_level = *level;
    }
    return true;
}

void release_detached_content(Document& document)
{
    // The totals are the sums of the elements' own counts: at zero there is nothing to give
    // back, and the walk over every record is spared.
    if (document.content_children_total == 0 && document.content_bytes_total == 0) {
        return;
    }
    std::vector<std::uint8_t> reached(document.elements.size(), 0);
    std::vector<ElementId> stack;
    auto reach = [&](ElementId id) {
        BASE_CHECK(id < reached.size());
        if (!reached[id]) {
            reached[id] = 1;
            stack.push_back(id);
        }
    };
    reach_document_roots(document, reach);
    while (!stack.empty()) {
        ElementId id = stack.back();
        stack.pop_back();
        for (ElementId child : document.element(id).children) {
            reach(child);
        }
    }
    for (ElementId id = 0; id < reached.size(); ++id) {
        auto* state
            = std::get_if<element::GeneratedContentState>(&document.elements[id].edit_element_fields().replaced_state);
        if (reached[id] || !state || (state->generated_children == 0 && state->generated_bytes == 0)) {
            continue;
        }
        document.content_children_total -= std::min<std::uint32_t>(
            document.content_children_total, std::uint32_t(std::max(0, state->generated_children)));
        document.content_bytes_total -= std::min(document.content_bytes_total, state->generated_bytes);
        state->generated_children = 0;
        state->generated_bytes = 0;
    }
}

bool position_stamp_current(Document const& document)
{
    return document.patching.position_stamp[0] == document.patching.change_count
        && document.patching.position_stamp[1] == document.render.change_counter;
}

void make_position_stamp_current(Document& document)
{
    document.patching.position_stamp = { document.patching.change_count, document.render.change_counter };
}

void restyle_patched(Document& document, document::EngineContext& context, std::span<ElementId const> changed,
    std::span<ElementId const> created, bool paint_only, std::span<ElementId const> texts, RestyleSets sets)
{
    raise_patch_generation(document);
    // The text styles go with the shared styles: each entry holds its parent's style, and
    // the styles of restyled parents are new, so entries kept across patches would only pile up.
    document.style_state.forget_shared_styles();
    document.style_state.forget_text_styles();
    std::set<ElementId> listed;
    for (auto list : { changed, created, texts }) {
        listed.insert(list.begin(), list.end());
    }
    auto width_only = [&](ElementId id) { return sets.width_only && sets.width_only->contains(id); };
    // An element under a listed ancestor that is restyled with its subtree gets its style
    // with that ancestor's, so it cannot take its compositor change in place.
    auto covered = [&](ElementId id) {
        for (auto up = document.element(id).parent; up; up = document.element(*up).parent) {
            if (listed.contains(*up) && !width_only(*up)) {
                return true;
            }
        }
        return false;
    };
    std::map<ElementId, PatchEntryRecord const*> fast;
    for (ElementId id : changed) {
        if (sets.compositor_patches) {
            if (auto found = sets.compositor_patches->find(id);
                found != sets.compositor_patches->end() && !covered(id)) {
                fast.emplace(id, &found->second);
                continue;
            }
        }
        // The style attribute is merged again over the rule style.
        if (element::is_html_kind(document.element(id).kind)) {
            element::restore_base_style(document.elements, id);
        }
    }
    // Positions are tracked across a batch that keeps the render tree and makes no record.
    bool const tracking = paint_only && created.empty() && position_stamp_current(document);
    if (!paint_only || !created.empty()) {
        document.patching.item_boxes_taken = 0;
    }
    std::vector<ElementId> roots;
    for (auto list : { changed, created, texts }) {
        for (ElementId id : list) {
            if (!covered(id)) {
                roots.push_back(id);
            }
        }
    }
    std::vector<std::pair<ElementId, std::uint32_t>> tracked;
    if (tracking) {
        std::vector<ElementId> stack;
        for (ElementId root : roots) {
            if (width_only(root)) {
                tracked.emplace_back(root, document.element(root).computed_style->position);
                continue;
            }
            stack.push_back(root);
            while (!stack.empty()) {
                ElementId id = stack.back();
                stack.pop_back();
                tracked.emplace_back(id, document.element(id).computed_style->position);
                auto const& children = document.element(id).children;
                stack.insert(stack.end(), children.begin(), children.end());
            }
        }
    }
    for (ElementId root : roots) {
        bool const html = element::is_html_kind(document.element(root).kind);
        if (auto found = fast.find(root); html && found != fast.end()) {
            patch_compositor_style(document, context, root, *found->second);
        } else if (html && sets.background_parents && sets.background_parents->contains(root)) {
            patch_background_style(document, context, root);
        } else {
            document.compute_styles(context, root, !width_only(root));
        }
    }
    if (tracking) {
        bool const same = std::all_of(tracked.begin(), tracked.end(),
            [&](auto const& entry) { return document.element(entry.first).computed_style->position == entry.second; });
        if (same) {
            document.patching.position_stamp[0] = document.patching.change_count;
        } else {
            // A full restyle does not count changes: counted here, the stamp stays behind.
            ++document.patching.change_count;
        }
    }
    if (paint_only && document.render.root_item) {
        // An svg's picture and drawing budget are kept for as long as the render tree does
        // not change: a restyle that may reach svg content counts as a change of the tree,
        // so that every svg is scanned and drawn anew, as after a build. Positions are
        // not moved by it.
        if (document.has_svg != 0 && !roots.empty()) {
            bool const current = position_stamp_current(document);
            document.render.change_counter
                = document.render.change_counter == UINT32_MAX ? 1 : document.render.change_counter + 1;
            if (current) {
                make_position_stamp_current(document);
            }
        }
        return;
    }
    document.build_render_tree(context);
}

}
