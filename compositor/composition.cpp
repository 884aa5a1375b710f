/*
 * Turns the document into one base list of paint items plus a list of separately painted layers,
 * and works out which areas changed since the last time. A composition first settles a pending
 * relayout, then either serves the stored base list or builds everything again; the full way
 * paints the base, repaints or reuses each layer, drops needless clips and compares item keys with
 * the previous ones. What carries over between frames lives in the engine: the previous keys and
 * pixel size, the stored list, the touched nodes and the changed canvases. Those change records
 * are cleared only after the steps that read them.
 */
#include "compositor/composition.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "base/check.h"
#include "brindle/hit/hit_test.h"
#include "brindle/layout/layout.h"
#include "brindle/paint/draw_walk.h"
#include "canvas/paint_item_keys.h"
#include "compositor/damage.h"
#include "paint/wire_items.h"
#include "renderer/frame_driver.h"

namespace compositor {

namespace {

using renderer::CompositedLayer;
using renderer::DocumentEngine;
using renderer::LayerRect;

// Layer rasters reach this far past the union of the box and its content.
constexpr float raster_margin = 48;

std::array<std::int32_t, 2> device_pixel_size(DocumentEngine const& engine)
{
    auto const whole = [](double value) -> std::int32_t {
        double const up = std::ceil(value);
        // NaN has to go first: it fails both comparisons below and would reach the integer cast,
        // which is undefined for it.
        if (std::isnan(up)) {
            return 0;
        }
        // Saturated to 64 bits; the low 32 bits give the size.
        auto const wide = up >= 9.2e18 ? INT64_MAX : up <= -9.2e18 ? INT64_MIN : static_cast<std::int64_t>(up);
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
    };
    return { whole(engine.viewport_width * engine.device_pixel_ratio),
        whole(engine.content_height * engine.device_pixel_ratio) };
}

// Two equal results mean no update and no new layout came between them, which is what lets the
// stored list stand for a fresh one.
renderer::StoredFacts current_facts(DocumentEngine const& engine)
{
    return { engine.update_sequence, static_cast<std::int32_t>(engine.update_count), engine.layout_generation };
}

struct Repaint {
    std::vector<PaintItem> items;
    LayerRect raster_rect {};
};

// Paints one plain layer on its own and measures the area its raster must cover. A node without an
// element or a live render item gives no items and a zero rectangle.
Repaint repaint_layer(DocumentEngine& engine, std::int64_t node, std::vector<std::int64_t> const& plain)
{
    // Whatever the container still holds is dropped next, so that the list taken at the end has
    // this layer's items alone.
    Repaint out;
    (void)engine.container().take_display_list();
    auto* document = engine.layout_document();
    auto const element = engine.element_of(static_cast<std::uint64_t>(node));
    if (!document || !element) {
        return out;
    }
    auto const& record = document->element(*element);
    if (record.render_items.empty() || !document->render.items.is_live(record.render_items.front())) {
        return out;
    }
    auto const handle = record.render_items.front();
    brindle::paint::PaintSettings settings;
    // Nested layers paint into their own layers.
    for (auto const other : plain) {
        if (other == node) {
            continue;
        }
        if (auto const nested = engine.element_of(static_cast<std::uint64_t>(other))) {
            settings.skipped_elements.insert(*nested);
        }
    }
    settings.device_pixel_ratio = static_cast<float>(engine.device_pixel_ratio);
    auto const& item = document->render.items.item(handle);
    std::pair<float, float> origin { 0, 0 };
    if (item.parent) {
        auto const parent = brindle::layout::document_position(*document, *item.parent, { 0, 0 });
        origin = { parent.x, parent.y };
    }
    brindle::paint::Painter painter(*document, engine.container(), settings, &engine.paint_views());
    // Drawn at the parent's origin, so the items come out in document coordinates.
    painter.draw_render_item(0, origin.first, origin.second, std::nullopt, handle);
    painter.draw_stacking_context(0, handle, origin.first, origin.second, std::nullopt, true);
    auto const box = brindle::hit::element_bounding_box(*document, *element);
    auto grown = box;
    brindle::layout::extend_content_bounds(*document, handle, grown, origin.first, origin.second);
    float const x0 = std::min(box.x, grown.x);
    float const y0 = std::min(box.y, grown.y);
    float const x1 = std::max(box.x + box.width, grown.x + grown.width);
    float const y1 = std::max(box.y + box.height, grown.y + grown.height);
    // The near edges round down and the far edges up, so the raster covers whole pixels. A box at
    // 0, 20 of 100 by 30 gives left -48 and top -28, then width 148 + 48 = 196 and height 98 + 28
    // = 126.
    float const left = std::floor(x0 - raster_margin);
    float const top = std::floor(y0 - raster_margin);
    out.raster_rect = { left, top, std::ceil(x1 + raster_margin) - left, std::ceil(y1 + raster_margin) - top };
    out.items = engine.container().take_display_list();
    return out;
}

// The base list (layer 0) or a layer's, with the router's selection in the theme's colour.
renderer::SelectionPaint selection_paint(renderer::Renderer const& r, std::int64_t layer)
{
    return { static_cast<std::uint64_t>(layer), true, r.pointer.selection_anchor, r.pointer.selection_focus,
        &r.shadow.theme_vars };
}

// Tells whether a layer can keep its place in the old generation. The items themselves are not
// compared; the content hash stands for them. The rectangles are compared bit by bit, so 0 and -0
// count as different.
bool same_record(CompositedLayer const& a, CompositedLayer const& b)
{
    return a.node == b.node && a.content_hash == b.content_hash && a.track_sequence == b.track_sequence
        && a.parent == b.parent && a.clipped == b.clipped
        && std::memcmp(a.raster_rect.data(), b.raster_rect.data(), sizeof a.raster_rect) == 0
        && std::memcmp(a.clip_rect.data(), b.clip_rect.data(), sizeof a.clip_rect) == 0
        && std::memcmp(a.clip_radii.data(), b.clip_radii.data(), sizeof a.clip_radii) == 0;
}

}

std::uint64_t items_content_hash(DocumentEngine const& engine, std::span<PaintItem const> items)
{
    std::uint64_t h = canvas::content_key_seed;
    paint::WireItemWriter writer;
    for (auto const& item : items) {
        canvas::wire_item_hash(h, writer.write(item));
    }
    for (auto const& item : items) {
        // An image item that draws a canvas stays the same item when the canvas is drawn on again,
        // so the change count has to enter the hash for new pixels to give a new value.
        std::int32_t const c = canvas_of(item);
        if (c == 0) {
            continue;
        }
        auto const found = engine.canvas_change_counts.find(c);
        std::uint64_t const n = found == engine.canvas_change_counts.end() ? 0 : found->second;
        h = (h ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(c)) ^ (n << 20)) * 0x100000001b3ull;
    }
    return h;
}

std::vector<PaintItem> build_composited_layers(renderer::Renderer& r)
{
    DocumentEngine& engine = r.engine;
    engine.needs_compose = 0;
    if (engine.layer_map.empty() && engine.composited_layers.empty()) {
        engine.touched_nodes.clear();
        // The touched nodes are forgotten here without any layer having been painted, so the next
        // build that does have layers must not trust older paintings.
        engine.repaint_all = 1;
        auto base = engine.paint_document();
        renderer::paint_selection(r.text_runs, engine, base, selection_paint(r, 0));
        return base;
    }
    std::vector<std::pair<std::uint64_t, std::int64_t>> order;
    std::vector<std::int64_t> plain;
    std::vector<std::int64_t> baked;
    for (auto const& [node, layer] : engine.layer_map) {
        if (!engine.element_of(static_cast<std::uint64_t>(node))) {
            continue;
        }
        // The position comes first in the pair and the node id second, so layers at equal
        // positions sort by id: (3, 7) comes before (3, 8).
        order.emplace_back(layer.paint_position, node);
        (layer.baked ? baked : plain).push_back(node);
    }
    std::vector<PaintItem> base;
    if (engine.layout_document()) {
        // The two sets matter only while the base is painted and are emptied straight after, so
        // later paints of the document are not affected by them.
        for (auto const node : plain) {
            engine.layered_elements.insert(*engine.element_of(static_cast<std::uint64_t>(node)));
        }
        for (auto const node : baked) {
            engine.baked_elements.insert(*engine.element_of(static_cast<std::uint64_t>(node)));
        }
        base = engine.paint_document();
        engine.layered_elements.clear();
        engine.baked_elements.clear();
        renderer::paint_selection(r.text_runs, engine, base, selection_paint(r, 0));
    }
    // Later layers are drawn over earlier ones.
    std::stable_sort(order.begin(), order.end());
    auto old = std::move(engine.composited_layers);
    engine.composited_layers.clear();
    std::uint64_t const old_generation = engine.composited_generation;
    // A different count settles the matter at once. It also guards the comparison in the loop
    // below: old[p] is read only while this is false, and then both lists have the same length.
    bool changed = order.size() != old.size();
    // A layer whose node or any descendant was touched is painted again.
    std::unordered_map<std::uint64_t, std::size_t> reuse;
    // Maps a node to its old record. It stays empty after a new layout or a forced repaint, and
    // then every layer that is not baked is painted again.
    if (engine.layout_generation == engine.built_layout_generation && !engine.repaint_all) {
        for (std::size_t i = 0; i < old.size(); ++i) {
            reuse.emplace(old[i].node, i);
        }
        for (auto const touched : engine.touched_nodes) {
            if (reuse.empty()) {
                break;
            }
            reuse.erase(touched);
            if (!r.shadow.slot_of(static_cast<std::int64_t>(touched))) {
                continue;
            }
            // A layer's items include those of its subtree, so a touched node spoils the painting
            // of each layer above it as well as its own.
            for (auto const ancestor : r.shadow.ancestor_ids(static_cast<std::int64_t>(touched))) {
                reuse.erase(static_cast<std::uint64_t>(ancestor));
            }
        }
    }
    renderer::CompositedLayerList fresh;
    for (std::size_t p = 0; p < order.size(); ++p) {
        std::int64_t const node = order[p].second;
        auto const found = engine.layer_map.find(node);
        BASE_CHECK(found != engine.layer_map.end());
        auto const& layer = found->second;
        CompositedLayer record;
        record.track = layer.track;
        record.track_start = layer.track_start;
        record.track_duration = layer.track_duration;
        record.track_repeats = layer.track_repeats;
        record.node = static_cast<std::uint64_t>(node);
        record.clip_rect = layer.clip_rect;
        record.clip_radii = layer.clip_radii;
        record.track_sequence = layer.track_sequence;
        record.parent = layer.parent;
        record.raster_scale = layer.raster_scale;
        record.clipped = layer.clipped;
        // A baked layer brings its own items, box and hash, so nothing is painted or looked up for
        // it.
        if (layer.baked) {
            record.items = layer.own_items;
            record.raster_rect = layer.box;
            record.content_hash = layer.content_hash;
        } else {
            auto const kept = reuse.find(record.node);
            bool reusable = kept != reuse.end();
            if (reusable) {
                // One changed canvas among the old items is enough to rule out reuse, even if no
                // node was touched.
                for (auto const& item : old[kept->second].items) {
                    std::int32_t const c = canvas_of(item);
                    reusable = reusable && !(c != 0 && engine.changed_canvases.contains(c));
                }
            }
            if (reusable) {
                auto& previous = old[kept->second];
                // The old record loses its items here but is still compared below, which works
                // because that comparison reads the hash and not the items. Node ids are unique in
                // the map, so no record is emptied twice.
                record.items = std::move(previous.items);
                record.raster_rect = previous.raster_rect;
                record.content_hash = previous.content_hash;
            } else {
                auto painted = repaint_layer(engine, node, plain);
                // The layer's texts are tagged with it, for the caret hit test through its
                // transform; the selection shows over them.
                renderer::paint_selection(r.text_runs, engine, painted.items, selection_paint(r, node));
                record.items = std::move(painted.items);
                record.raster_rect = painted.raster_rect;
                record.content_hash = items_content_hash(engine, record.items);
            }
        }
        if (!changed) {
            changed = !same_record(record, old[p]);
        }
        fresh.push_back(std::move(record));
    }
    engine.composited_layers = std::move(fresh);
    // A changed list takes the current update number as its generation and moves the counter on;
    // an unchanged one keeps its number, so equal generations mean an equal list by the comparison
    // above.
    engine.composited_generation = changed ? engine.update_sequence++ : old_generation;
    engine.touched_nodes.clear();
    engine.repaint_all = 0;
    engine.built_layout_generation = engine.layout_generation;
    return base;
}

std::vector<PaintItem> compose(renderer::Renderer& r)
{
    DocumentEngine& engine = r.engine;
    renderer::WorkScope const frame = engine.open_frame_scope();
    renderer::WorkScope const names = engine.open_name_scope();
    // Both flags are read before the relayout, so the last step can compare the state on entry
    // with the state at the end.
    bool const was_fatal = r.shadow.fatal;
    bool const was_paint_limited = renderer::is_paint_limited(r.shadow);
    // The relayout must come before the pixel size is taken, since it can change the content
    // height.
    if (r.shadow.relayout_pending) {
        renderer::after_commands(r, true);
        renderer::resize(engine, nullptr);
    }
    auto const pixels = device_pixel_size(engine);
    std::vector<PaintItem> base;
    bool served = false;
    // Only layered canvases or tracks changed: the stored list again.
    if (engine.tracks_only_changed && engine.stored_items_valid && engine.previous_keys_valid
        && engine.touched_nodes.empty() && !engine.repaint_all) {
        bool ok = true;
        // Each changed canvas must be a canvas layer itself. One that is drawn inside the base
        // list or another layer needs damage or a repaint, which the short way does not produce.
        for (auto const canvas : engine.changed_canvases) {
            auto const found = engine.layer_map.find(canvas);
            ok = ok && found != engine.layer_map.end() && found->second.is_canvas;
        }
        ok = ok && engine.stored_facts == current_facts(engine) && pixels == engine.previous_pixel_size;
        ok = ok && engine.layer_map.size() == engine.composited_layers.size();
        // Walks the layers in their stored order and requires strictly rising positions, so a
        // reordering is noticed. Two layers both at position 3 fail the test too and simply take
        // the full way.
        std::uint64_t last_position = 0;
        for (std::size_t i = 0; ok && i < engine.composited_layers.size(); ++i) {
            auto const found = engine.layer_map.find(static_cast<std::int64_t>(engine.composited_layers[i].node));
            ok = found != engine.layer_map.end()
                && found->second.track_sequence == engine.composited_layers[i].track_sequence
                && (i == 0 || found->second.paint_position > last_position);
            if (ok) {
                last_position = found->second.paint_position;
            }
        }
        if (ok) {
            engine.needs_compose = 0;
            engine.tracks_only_changed = 0;
            // The base list is the same as last time, so the damage is empty but valid, as opposed
            // to unknown.
            engine.damage.clear();
            engine.damage_valid = 1;
            engine.changed_canvases.clear();
            ++engine.fast_compositions;
            base = engine.stored_items;
            served = true;
        }
    }
    if (!served) {
        engine.tracks_only_changed = 0;
        base = build_composited_layers(r);
        // Clips go before the keys are made, because a key covers the clips around its item and
        // has to describe the list that is returned.
        remove_redundant_clips(base);
        auto keys = item_keys(base);
        if (engine.previous_keys_valid && pixels == engine.previous_pixel_size) {
            engine.damage = damage_between(engine.previous_keys, keys, engine.changed_canvases);
            engine.damage_valid = 1;
        } else {
            // Without earlier keys, or at another pixel size, there is nothing to compare with, so
            // the damage is marked as unknown and not as empty.
            engine.damage.clear();
            engine.damage_valid = 0;
        }
        engine.previous_keys = std::move(keys);
        engine.previous_keys_valid = 1;
        engine.previous_pixel_size = pixels;
        // The build and the damage have both read the changed canvases by now; clearing them
        // earlier would lose those changes.
        engine.changed_canvases.clear();
        // Static and canvas layers change often on their own: keep the list for them.
        bool const keep = std::any_of(engine.layer_map.begin(), engine.layer_map.end(),
            [](auto const& entry) { return entry.second.is_static || entry.second.is_canvas; });
        if (keep) {
            engine.stored_items = base;
            engine.stored_items_valid = 1;
            // Taken after the build, which may have moved the update counter on; facts from before
            // it would not match at the next composition.
            engine.stored_facts = current_facts(engine);
        } else {
            engine.stored_items.clear();
            engine.stored_items_valid = 0;
        }
    }
    engine.check_name_limit(r.shadow, r.shadow_host(), names);
    engine.record_frame_time(frame.start_s);
    renderer::discard_after_change(r, was_fatal, was_paint_limited);
    return base;
}

}
