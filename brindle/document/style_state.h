#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "brindle/document/font_cache.h"
#include "brindle/element/computed_style.h"

namespace brindle::document {

// The cascade's state of one document: the style-sharing cache and its serials, the fonts.
struct StyleState {
    // Past this many shared styles the cache is emptied and the serials start again.
    static constexpr std::size_t style_cache_limit = 65536;

    // Computations of one element's style (those served by sharing included).
    std::uint64_t style_computations { 0 };
    // Raised with `style_computations`, and put back by a patch after a restyle that
    // kept the render tree and every layer: what the render tree's positioned lists and the
    // shown texts and fonts were read at.
    std::uint64_t shaping_computations { 0 };
    // Computed styles by sharing key: the parent's serial, "#", the tag, then per matched
    // rule "|" (applied) or "!" (not) and the rule's number (its address's bytes).
    // OPTIMIZATION: hashed, as keys of one parent share a long head that an ordered map
    // compared again at every level; nothing walks the cache in order.
    absl::flat_hash_map<std::string, element::SharedStyle> style_cache;
    // Room for the sharing key of the element being styled.
    std::string key_buffer;
    // The text styles made, by the parent's style record: from the record `from` under
    // `parent`, the record `result`, which the next text records of that parent share.
    // Each entry holds its records, so that none of them changes or is reused while it
    // stands; emptied with the style cache and past `style_cache_limit` entries.
    struct TextStyle {
        element::SharedStyle parent;
        element::SharedStyle from;
        element::SharedStyle result;
        // 1 when `result` holds the initial offsets: the usual case, told without comparing.
        std::uint8_t initial_offsets { 0 };
    };
    // OPTIMIZATION: hashed flat, as the map is asked once per text record.
    absl::flat_hash_map<element::ComputedStyle const*, TextStyle> text_styles;
    // The same text styles by what they follow from: the record `from`, the inherited
    // fields of the parent's style and the offsets of the result. Parents' styles are
    // mostly each their own (margins, classes), while their inherited fields repeat, so
    // the text records of many parents share one result. Emptied with `text_styles`.
    struct InheritedText {
        std::size_t hash { 0 };
        TextStyle style;
    };
    // What a text record is looked up by.
    struct InheritedTextProbe {
        std::size_t hash;
        element::ComputedStyle const* from;
        element::ComputedStyle const* parent;
        element::ComputedStyle const* offsets;
    };
    struct InheritedTextHash {
        using is_transparent = void;
        std::size_t operator()(InheritedText const& entry) const { return entry.hash; }
        std::size_t operator()(InheritedTextProbe const& probe) const { return probe.hash; }
    };
    struct InheritedTextEq {
        using is_transparent = void;
        bool operator()(InheritedText const& a, InheritedText const& b) const;
        bool operator()(InheritedText const& entry, InheritedTextProbe const& probe) const;
        bool operator()(InheritedTextProbe const& probe, InheritedText const& entry) const
        {
            return (*this)(entry, probe);
        }
    };
    absl::flat_hash_set<InheritedText, InheritedTextHash, InheritedTextEq> inherited_text_styles;
    // The last serial handed out; serial 0 belongs to no computation since the last restart.
    std::int32_t style_serial { 0 };
    // Whether a selector of the document tests ids: 0 no, 1 yes, 2 not yet known.
    std::uint8_t ids_in_selectors { 2 };
    // Some element's computed style has a backdrop filter; never cleared.
    std::uint8_t has_backdrop_filter { 0 };
    FontCache font_cache;
    // Text records whose measuring the container deferred, to be measured just before
    // layout; an id may repeat or no longer need measuring.
    std::vector<element::ElementId> pending_text_measures;
};

}
