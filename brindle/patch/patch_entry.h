#pragma once

#include <cstdint>
#include <string_view>

#include "brindle/document/document.h"

// The entry that brings a live document up to a later version of its HTML in place.
namespace brindle::patch {

// Brings `document` up to `html`: by literal matching against its template (the changed
// hole values applied as hole patches) or by re-parsing and comparing the new tree with
// the kept one (style texts, attribute sets, texts and rebuilt child lists applied, then
// one restyle). True when the document now describes `html`; `changed` tells whether the
// element tree changed. False when it did not take the text (no parse tree or root, a
// style-attribute selector met a style change, a selector on contents or counters, a
// parse cut short, another quirks mode, more than 20000 elements or 127 levels, or a
// comparison that refuses): the caller builds a new document.
// The way a text was taken.
enum class PatchRoad : std::uint8_t { none, literal, reparse };

bool patch_from_html(document::Document& document, document::EngineContext& context, std::string_view html,
    std::uint8_t& changed, PatchRoad* road = nullptr);

}
