#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "brindle/document/document.h"

// Patch application: new values for the template holes of a live document (class, text,
// style, attribute and src holes), screened before anything changes.
namespace brindle::patch {

// A new value for hole `hole` (an index into the document's template holes).
struct HolePatch {
    std::uint64_t hole { 0 };
    std::string value;
};

// Answers of `apply_hole_patch`.
constexpr std::int32_t patch_applied = 1;
constexpr std::int32_t patch_refused = -1;
constexpr std::int32_t patch_rebuild = -2;

// Gives the holes their new values in place and restyles what changed: 1 when every change
// was applied (or none differed), -1 when one cannot be applied in place (a value holding
// "&", "<", a carriage return, NUL, the hole's own quote or broken UTF-8; a text of white
// space only; a class change whose selectors reach other elements; a style change that
// needs more than one element's restyle), -2 when selectors test the style attribute or a
// width change meets a generated child. A refusal leaves the tree as it was. `changed` is
// set to 1 once a change is accepted. The patches are in ascending hole order, each hole
// at most once; holes past the last are ignored.
std::int32_t apply_hole_patch(document::Document& document, document::EngineContext& context,
    std::span<HolePatch const> patches, std::uint8_t& changed);

// What every patch does first: empties the text-changed set and the repaint list, sets
// `repaint_only`, drops the stale-box list and the snapshot's taken byte, and takes the box
// snapshot (`snapshot_item_boxes`) when the document has a root item and `track_item_boxes`
// is on. After the
// patch, the repaint and redraw lists name the elements the renderer has to repaint or may
// redraw in place while their flags hold.
void reset_patch_lists(document::Document& document, document::EngineContext const& context);

// Whether `text` is well-formed UTF-8: no overlong forms, surrogates, code points past
// U+10FFFF or cut sequences.
bool is_valid_utf8(std::string_view text);

}
