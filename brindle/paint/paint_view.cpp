/*
 * Turns a laid-out document into the flat records that background, border and shadow painting
 * reads, and keeps them between paints. Elements are copied first, those with the same style
 * record sharing one paint style, then the render items slot by slot. A last pass marks the cells
 * of tables with collapsed borders, which needs all item records in place. The cache rebuilds the
 * view, or empties the walk's levels, when a key made of document counters no longer matches; the
 * two have separate keys.
 */
#include "brindle/paint/paint_view.h"

#include <memory>
#include <unordered_map>

#include "brindle/paint/fieldset_border.h"

namespace brindle::paint {

namespace {

using element::ColorValue;
using element::ComputedStyle;

ColorValue resolved(ColorValue const& value, ComputedStyle const& style)
{
    return value.flag == web_color::ColorFlag::CurrentColor ? style.color : value;
}

// Every colour is resolved against this same style, so currentcolor is gone from the result and
// the result holds for each HTML element that shares the record.
background::PaintStyle paint_style(ComputedStyle const& style)
{
    background::PaintStyle out;
    background::ComputedBackground fill;
    fill.layers = style.background_image;
    fill.base_url = style.background_image_baseurl;
    fill.attachment = style.background_attachment;
    fill.position_x = style.background_position_x;
    fill.position_y = style.background_position_y;
    for (element::BackgroundSize const& size : style.background_size) {
        fill.size.emplace_back(size.width, size.height);
    }
    fill.repeat = style.background_repeat;
    fill.clip = style.background_clip;
    fill.origin = style.background_origin;
    fill.color = resolved(style.background_color, style);
    out.background = std::move(fill);
    element::BorderSide const* const sides[4]
        = { &style.border_left, &style.border_top, &style.border_right, &style.border_bottom };
    for (std::size_t k = 0; k < 4; ++k) {
        out.borders.sides[k] = { sides[k]->width, sides[k]->style, resolved(sides[k]->color, style) };
    }
    out.radii = { style.border_top_left_radius_x, style.border_top_left_radius_y, style.border_top_right_radius_x,
        style.border_top_right_radius_y, style.border_bottom_right_radius_x, style.border_bottom_right_radius_y,
        style.border_bottom_left_radius_x, style.border_bottom_left_radius_y };
    for (element::ShadowEntry const& shadow : style.box_shadow) {
        out.box_shadows.push_back({ shadow.offset_x, shadow.offset_y, shadow.blur, shadow.spread,
            resolved(shadow.color, style), shadow.inset });
    }
    out.outline
        = { style.outline_width, style.outline_style, resolved(style.outline_color, style), style.outline_offset };
    out.display = style.display;
    out.border_collapse = style.border_collapse;
    return out;
}

// Expects an item already filled from its arena record, as it changes y and height in place. Only
// the top moves: with a shift of 9, a box at y 30 and 100 high becomes y 39 and 91 high, its
// bottom staying at 130.
void leave_legend_gap(
    document::Document const& document, render_item::RenderItemHandle handle, background::RenderItem& item)
{
    std::optional<LegendGap> const gap = legend_gap(document, handle);
    if (!gap) {
        return;
    }
    item.y += gap->shift;
    item.height -= gap->shift;
    // Set even for a shift of 0, because a legend no taller than the border still interrupts it.
    item.borders_drawn_elsewhere = 1;
}

}

background::PaintDocument make_paint_view(document::Document const& document, float device_pixel_ratio)
{
    background::PaintDocument view;
    view.device_pixel_ratio = device_pixel_ratio;
    view.elements.reserve(document.elements.size());
    // OPTIMIZATION: a paint style is made once per computed style record (elements share
    // them), and once per display for the other kinds, which keep only that.
    std::unordered_map<ComputedStyle const*, std::shared_ptr<background::PaintStyle>> made;
    std::unordered_map<std::uint32_t, std::shared_ptr<background::PaintStyle>> displays;
    // The records of the words of one text share a style, one after the other.
    ComputedStyle const* last_style = nullptr;
    bool last_html = false;
    // Points at the map entry of the last record. The first pass sets it, as last_style starts
    // null and no style has that address.
    std::shared_ptr<background::PaintStyle>* shared = nullptr;
    for (element::ElementRecord const& record : document.elements) {
        ComputedStyle const& style = *record.computed_style;
        // Part of the reuse test below: one style record yields a full paint style for an HTML
        // kind but a display-only one for another kind.
        bool const html = element::is_html_kind(record.kind);
        // Node-based maps: the pointer stays good while more styles are made.
        if (&style != last_style || html != last_html) {
            if (html) {
                shared = &made[&style];
                if (!*shared) {
                    *shared = std::make_shared<background::PaintStyle>(paint_style(style));
                }
            } else {
                shared = &displays[style.display];
                if (!*shared) {
                    *shared = std::make_shared<background::PaintStyle>();
                    (*shared)->display = style.display;
                }
            }
        }
        last_style = &style;
        last_html = html;
        // OPTIMIZATION: painting reads the children of a root only (for the body's
        // background): the other records keep none, sparing an allocation each.
        view.elements.push_back({ record.kind, record.parent,
            record.parent ? std::vector<element::ElementId> {} : record.children.to_vector(), *shared });
    }
    auto const& items = document.render.items.items;
    view.items.reserve(items.size());
    // Slots that are not live are pushed too, with just their generation and flag, so that a
    // handle's index finds the same item here as in the arena. The collapsed-border pass relies on
    // this.
    for (std::uint32_t index = 0; index < items.size(); ++index) {
        render_item::RenderItem const& record = items[index];
        background::RenderItem item;
        item.generation = record.generation;
        item.live = record.live;
        if (record.live) {
            using render_item::edge_bottom;
            using render_item::edge_left;
            using render_item::edge_right;
            using render_item::edge_top;
            item.element = record.element;
            item.kind = record.kind;
            item.x = record.content_x;
            item.y = record.content_y;
            item.width = record.content_width;
            item.height = record.content_height;
            // Edges are looked up by name, so the order here does not depend on how the arena
            // numbers them.
            auto reorder = [](render_item::Edges const& edges) {
                return background::Edges { edges[edge_left], edges[edge_top], edges[edge_right], edges[edge_bottom] };
            };
            item.margins = reorder(record.margins);
            item.paddings = reorder(record.paddings);
            item.borders = reorder(record.borders);
            for (render_item::BoxRect const& fragment : record.fragments()) {
                item.fragments.push_back({ fragment.x, fragment.y, fragment.width, fragment.height });
            }
            // Painting reads the children of a table row only (its cells).
            if (record.kind == render_item::kind_table_row) {
                item.children = record.children.to_vector();
            }
            if (record.table_state() && record.table_state()->grid) {
                // A table's own box goes round its grid: the captions above and below it
                // stand outside its background and border (CSS 2 17.4).
                render_item::TableGrid const& grid = *record.table_state()->grid;
                // Only captions below are summed; the grid already holds the height of those
                // above. With 30 above, 20 below and a content height of 250, the box moves down
                // 30 and keeps 250 - 50 = 200.
                float below = 0;
                for (render_item::RenderItemHandle caption : grid.captions) {
                    if (document.element(document.render.items.item(caption).element).computed_style->caption_side
                        != 0) {
                        below += document.render.items.item(caption).margin_box_height();
                    }
                }
                item.y += grid.top_caption_height;
                item.height -= grid.top_caption_height + below;
            }
        }
        // Liveness is tested first because legend_gap needs a live handle.
        if (record.live && document.element(record.element).kind == element::kind_fieldset) {
            // A fieldset's background and border begin half-way down its legend; the border
            // is drawn in pieces around the legend by the walk.
            leave_legend_gap(document, { index, record.generation }, item);
        }
        view.items.push_back(std::move(item));
    }
    // The cells of a table that collapses its borders draw them after every background, without
    // the sides a neighbour or the table won.
    for (render_item::RenderItem const& record : items) {
        // The tests run left to right, so table_state() and its grid are followed only once known
        // to be there. A border_collapse of 0 is the collapsing value.
        if (!record.live || record.kind != render_item::kind_table || !record.table_state()
            || !record.table_state()->grid || document.element(record.element).computed_style->border_collapse != 0) {
            continue;
        }
        for (auto const& row : record.table_state()->grid->cells) {
            for (render_item::TableCell const& cell : row) {
                if (cell.has_item) {
                    background::RenderItem& drawn = view.items[cell.item.index];
                    drawn.borders_drawn_elsewhere = 1;
                    drawn.suppressed_sides = document.render.items.item(cell.item).collapsed_borders();
                }
            }
        }
    }
    return view;
}

// Counters stand in for content, so a check costs the same however large the document is. The
// identity is included because two documents may have equal counts.
PaintViewCache::Key PaintViewCache::key_of(document::Document const& document, float device_pixel_ratio)
{
    return { document.identity, document.render.builds, document.style_state.style_computations,
        document.render.layouts, document.patching.patch_generation, device_pixel_ratio };
}

// The first call builds, since an unset key equals no key. The reference is to the cache's own
// member, so a later call with another key replaces what it refers to.
background::PaintDocument const& PaintViewCache::view(document::Document const& document, float device_pixel_ratio)
{
    Key const key = key_of(document, device_pixel_ratio);
    if (m_key != key) {
        m_view = make_paint_view(document, device_pixel_ratio);
        // Stored after the view is made, so that a build that throws leaves the old key and the
        // next call tries again.
        m_key = key;
    }
    return m_view;
}

PaintLevels& PaintViewCache::levels(document::Document const& document)
{
    // The fixed ratio of 1 lets the levels survive a change of ratio alone.
    Key const key = key_of(document, 1);
    if (m_levels_key != key) {
        // A fresh record also clears built and traits_built, so the lists count as not yet made,
        // and drops the kept layer rectangles.
        m_levels = PaintLevels {};
        m_levels_key = key;
    }
    return m_levels;
}

}
