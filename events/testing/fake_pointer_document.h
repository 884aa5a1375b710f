/*
 * Stands in for the layout side of `PointerDocument`, answering from public fields that a test
 * fills in directly. Geometry queries read `boxes`, so hit tests, origins and the mapped check
 * agree on which nodes exist. Some of the actions append a line to `calls`, which lets a test
 * compare their order as text; the other overrides do nothing or return a fixed answer.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "events/pointer_router.h"

namespace events::testing {

// A laid-out page of rectangles: the last box containing a point is the one hit.
class FakeDocument : public PointerDocument {
public:
    struct Box {
        std::int64_t node;
        float x, y, w, h;
    };
    // In paint order: a later box covers an earlier one where they overlap.
    std::vector<Box> boxes;
    std::map<std::int64_t, std::string> touch_actions;
    std::set<std::int64_t> selectable;
    // Nothing here advances the clock, so time stands still until a test changes it.
    double clock_ms { 10000 };
    double width { 300 };
    std::vector<std::string> calls;
    std::int64_t focused { 0 };
    // Back at 0 when each opened name scope has been closed; a negative value means one close too
    // many.
    int scopes_open { 0 };

    double now_ms() override { return clock_ms; }
    double viewport_width() override { return width; }
    bool has_layout_document() override { return true; }
    NodeBox element_layer_box(double x, double y) override
    {
        // Walks backwards so that the topmost box wins.
        for (auto at = boxes.rbegin(); at != boxes.rend(); ++at) {
            // The right and bottom edges are exclusive: a box at x 10 with width 20 takes 10 up
            // to, but not including, 30, so adjoining boxes never share a point.
            if (x >= at->x && x < at->x + at->w && y >= at->y && y < at->y + at->h) {
                return { at->node, at->x, at->y };
            }
        }
        return {};
    }
    bool hover_hit_test(double, double) override { return false; }
    bool pointer_state(PointerMode mode, double, double, bool keep_hover) override
    {
        // Logs the mode as its number, with " keep" added when hover is kept; the coordinates are
        // left out.
        calls.push_back("state " + std::to_string(static_cast<int>(mode)) + (keep_hover ? " keep" : ""));
        return false;
    }
    bool clear_hover() override { return false; }
    std::pair<float, float> node_origin(std::int64_t node) override
    {
        for (auto const& box : boxes) {
            if (box.node == node) {
                return { box.x, box.y };
            }
        }
        // An unknown node gets the same answer as a box at the origin; `node_is_mapped` tells them
        // apart.
        return { 0, 0 };
    }
    bool node_is_mapped(std::int64_t node) override
    {
        for (auto const& box : boxes) {
            if (box.node == node) {
                return true;
            }
        }
        return false;
    }
    std::optional<std::string> touch_action(std::int64_t node) override
    {
        if (!node_is_mapped(node)) {
            return std::nullopt;
        }
        auto found = touch_actions.find(node);
        // A mapped node without an entry counts as "auto", while an unmapped one has already
        // returned none.
        return found == touch_actions.end() ? "auto" : found->second;
    }
    bool starts_selection(std::int64_t node) override { return selectable.contains(node); }
    std::optional<TextPosition> text_position_at(double x, double) override
    {
        // One character a pixel along a line of 1000 characters; no text off the line.
        if (!(x >= 0 && x < 1000)) {
            // The negated test also sends NaN here, before the cast below, which would be
            // undefined for it.
            return std::nullopt;
        }
        // The cast drops the fraction, so x 12.7 gives offset 12.
        return TextPosition { 1, static_cast<std::uint64_t>(x) };
    }
    void take_container_requests() override { }
    void after_state_restyle() override { }
    void selection_repaint() override { calls.push_back("repaint"); }
    void apply_viewport(std::vector<JsonValue>&) override { }
    void report_resizes(std::vector<JsonValue>&) override { }
    void activation_behaviour(std::int64_t node, std::vector<JsonValue>&) override
    {
        calls.push_back("activate " + std::to_string(node));
    }
    void focus_node(std::int64_t control, std::vector<JsonValue>&) override
    {
        focused = control;
        calls.push_back("focus " + std::to_string(control));
    }
    bool has_focus() override { return focused != 0; }
    void leave_focus(std::vector<JsonValue>&) override
    {
        focused = 0;
        calls.push_back("blur");
    }
    void relayout_now(std::vector<JsonValue>&) override { }
    void settle_layout(std::vector<JsonValue>*) override { }
    void open_name_scope() override { ++scopes_open; }
    void close_name_scope() override { --scopes_open; }
};

}
