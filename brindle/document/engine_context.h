#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/check.h"
#include "brindle/css_length/css_length.h"
#include "brindle/document/document_container.h"
#include "brindle/string_id/string_id_table.h"
#include "brindle/style/inline_style.h"

namespace brindle::document {

// The style cache that every document of the process shares. Its entries belong to the
// cascade; the document layer only hands the cache on.
struct StyleCache {
    std::mutex mutex;
    // Guarded by `mutex`.
    std::unordered_map<std::uint64_t, std::shared_ptr<void const>> entries;
};

// The engine's 27 on/off switches, numbered from 1 as their owners name them.
class EngineOptions {
public:
    static constexpr std::size_t count = 27;

    // Every switch on except the 8th and the 27th: what the helper service sets.
    static EngineOptions defaults();

    // `number` is 1 to `count`; any other number is a broken invariant.
    bool is_on(std::size_t number) const
    {
        BASE_CHECK(number >= 1 && number <= count);
        return m_bits.test(number - 1);
    }
    void set(std::size_t number, bool on);

    bool operator==(EngineOptions const&) const = default;

private:
    std::bitset<count> m_bits;
};

// What the helper service makes once at start-up and every renderer copies: the
// process-wide name table, the shared style cache and the switches. Immutable once made;
// the table and the cache carry their own locks.
struct SharedEngineContext {
    std::shared_ptr<string_id::StringIdTable> names;
    std::shared_ptr<StyleCache> style_cache;
    // The parsed style-attribute declarations every document shares; may be null (then
    // nothing is cached).
    std::shared_ptr<style::DeclarationCache> declaration_cache;
    EngineOptions options;
};

// Makes the process's shared context: a fresh table of the built-in names, an empty
// cache and the default switches. Called once, before any renderer exists.
std::shared_ptr<SharedEngineContext const> make_shared_engine_context();

// Passed by reference to document creation and to every style operation: the shared
// part with the caller's own document container. Belongs to the caller's thread; the
// container must outlive it.
struct EngineContext {
    EngineContext(SharedEngineContext const& shared, DocumentContainer& container)
        : names(shared.names)
        , container(container)
        , style_cache(shared.style_cache)
        , declaration_cache(shared.declaration_cache)
        , options(shared.options)
    {
    }

    std::shared_ptr<string_id::StringIdTable> names;
    DocumentContainer& container;
    std::shared_ptr<StyleCache> style_cache;
    std::shared_ptr<style::DeclarationCache> declaration_cache;
    EngineOptions options;
    // Style sharing: on at all (`share_styles`), and for elements with an id attribute
    // while no selector of the document tests ids (`share_with_ids`).
    std::uint8_t share_styles { 1 };
    std::uint8_t share_with_ids { 1 };
    // Style sharing: an element whose sharing memo stands (`element::SharingMemo`) keeps
    // the style it holds without its key being made and looked up again, and one whose key
    // would have the head and the shared block of rules of a key made before takes the style
    // kept with the block (`StyleState::KeptStyle`) without its rules being written.
    std::uint8_t remember_sharing { 1 };
    // Style sharing: an element keyed by its parent's inherited fields whose key finds no
    // style takes the one computed for an element of the same head and declarations
    // (`StyleState::declared_styles`); off, it is computed (the same styles, for tests).
    std::uint8_t share_by_declarations { 1 };
    // Creation: elements offered the same rules from the same declared style take the
    // declared style the first of them got (`DeclaredStyleMemo`).
    std::uint8_t share_declared_styles { 1 };
    // Creation, with `share_declared_styles`: an element offered the same candidates as an
    // earlier one, with the same facts that their matches read, takes the matches the
    // earlier one got instead of matching again.
    std::uint8_t remember_element_offers { 1 };
    // Creation, with `share_declared_styles`: the merge of the rules an element's applied
    // rules begin with is kept for the later elements whose rules begin alike, which merge
    // only the rules after it (the same styles, for tests).
    std::uint8_t keep_merged_prefixes { 1 };
    // Creation: an empty extra sheet is not walked, as its walk finds nothing left to do
    // after the document sheet's (`Document::apply_stylesheet`); off, it is walked (the same
    // results, for tests).
    std::uint8_t skip_empty_extra_sheet { 1 };
    // Creation: the passes that visit every child or every record pass the build's word and
    // space records by their marks (`FreshTextMarks`) instead of reading each; off, every
    // record is read (the same results, for tests).
    std::uint8_t mark_fresh_text { 1 };
    // Creation, with `mark_fresh_text`: the style pass takes a run of marked records as
    // they were made, without the tests for what a record styled before may hold; off,
    // each goes through those tests (the same results, for tests).
    std::uint8_t style_fresh_text { 1 };
    // Creation, with `style_fresh_text`: the style pass leaves the runs of marked records it
    // would take as made to the render tree build, which styles each as it comes to it
    // (`LeftTextRuns`); off, the style pass styles them (the same results, for tests).
    std::uint8_t style_text_in_build { 1 };
    // Creation: the build notes the elements the presentational pass acts on, and that
    // pass over the new document visits those alone (`PresentationalNotes`); off, it visits
    // every element (the same results, for tests).
    std::uint8_t note_presentational_elements { 1 };
    // The render tree: an anonymous box made under a parent style, kind and tag already met
    // for its display takes a copy of the first one's record instead of computing its style.
    std::uint8_t share_anonymous_records { 1 };
    // The render tree: in a build of the whole tree, a word's item is registered with its
    // record, and what its style says of it and its parent noted, as the item is made,
    // instead of as it is initialised.
    std::uint8_t register_words_when_made { 1 };
    // The render tree: in a first such build, a block moves each run of inline content
    // that is certain to be wrapped into its anonymous block as soon as the run's items are
    // made, instead of wrapping the runs as it is initialised.
    std::uint8_t wrap_runs_when_made { 1 };
    // Patching: a later text by literal matching against the template, and the mirror's
    // changes straight into holes (`literal_patching`); by re-parse and comparison
    // (`reparse_patching`); texts whose pieces line up keep their word records
    // (`text_in_place`); a paint-only patch keeps the render tree (`keep_render_items`).
    std::uint8_t literal_patching { 1 };
    std::uint8_t reparse_patching { 1 };
    std::uint8_t text_in_place { 1 };
    std::uint8_t keep_render_items { 1 };
    // Patching: class holes may take new values in place (`patch_class_holes`); an element
    // re-matched by an attribute patch offers only the rules it matched under the same
    // attributes before (`match_cache`); an element of words whose class takes back an
    // earlier value gets back the style state it had then (`class_state_cache`).
    // Patching: a patch that moves no box keeps the layout (`keep_layout`), and so do texts
    // whose new words measure as the old ones (`texts_keep_layout`); an element whose style
    // change touches only its width is restyled without its subtree when it and its
    // children pass the isolation test (`width_only_isolation`).
    std::uint8_t keep_layout { 1 };
    std::uint8_t texts_keep_layout { 1 };
    std::uint8_t width_only_isolation { 1 };
    std::uint8_t patch_class_holes { 1 };
    std::uint8_t match_cache { 1 };
    std::uint8_t class_state_cache { 1 };
    // Patching: the boxes of the render items are noted before a patch, and a patch that
    // keeps the render tree but not the layout clears only the boxes of the items it marked
    // for layout (`track_item_boxes`; without it, every box); a change of a text colour
    // names the words of the element's text run for repainting (`collect_text_runs`);
    // texts replaced in place are listed for redrawing in place (`redraw_in_place_texts`);
    // and whether a patch's changes start as redrawable in place (`redraw_in_place_default`).
    std::uint8_t track_item_boxes { 1 };
    std::uint8_t collect_text_runs { 1 };
    std::uint8_t redraw_in_place_texts { 1 };
    std::uint8_t redraw_in_place_default { 1 };
    // Patching: a style change of only opacity, transform or background colour is put into
    // the element's computed style in place (`allow_compositor_styles`), and one of only the
    // background colour or the animation marker recomputes only the background colour
    // (`allow_background_styles`); off, such changes restyle the element in full.
    std::uint8_t allow_compositor_styles { 1 };
    std::uint8_t allow_background_styles { 1 };
    // Patching: the width of a text in a font as layout measures it. With it, a text hole
    // whose pieces line up with its records and whose new words measure as the old ones
    // only changes the texts of its word records, keeping the render tree and the layout;
    // without it every new text of a hole is split into new records.
    std::function<float(std::string_view text, std::uint64_t font, css_length::FontMetrics const& metrics)>
        measure_text;
};

}
