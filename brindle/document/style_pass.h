#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "brindle/css/selector.h"
#include "brindle/document/document.h"
#include "brindle/style/property_value.h"

namespace brindle::document {

// One element's computed style: a copy of a style computed earlier for an element that
// looks the same (same parent style, tag and matched rules, only class, data- and, while no
// selector tests ids, id attributes, no var()), or the style attribute merged, var()
// resolved and every property computed, with a new serial.
void compute_element_style(Document& document, EngineContext& context, ElementId id);

// A text record's style: the inherited values of its parent's, display inline-text.
void compute_text_style(Document& document, EngineContext& context, ElementId id);
// The same for a caller that holds the text record of `id`.
void compute_text_style_of(Document& document, EngineContext& context, ElementId id, ElementRecord& record);

// The shared initial style of the build's word and space records, which a record holds
// until it is styled.
element::SharedStyle const& text_initial_style();

// Styles the run left by the style pass (`LeftTextRuns`) that starts at `children[at]`
// (`LeftTextRuns::is_first`), among the children `children` of its parent, before the render
// tree build reads it.
void style_left_text_run(
    Document& document, EngineContext& context, std::span<ElementId const> children, std::size_t at);
// For a build that styles the records of that run itself as it walks them: readies the run
// to be styled as `LeftRunStyling` gives, with `style_left_record` for a record that
// `leaves_fresh_road` leaves, and `end_left_text_run` once every record is styled; or to be
// styled at once by `style_readied_left_text_run`.
LeftRunStyling ready_left_text_run(Document& document, std::span<ElementId const> children, std::size_t at);
// Styles the text fields of `id`, a record of the run of `styling` that `leaves_fresh_road`
// leaves, whose style the caller has handed over and settled, as `style_left_text_run` does.
void style_left_record(Document& document, EngineContext& context, LeftRunStyling const& styling, ElementId id);
// The run of `styling`, every record of which is styled, is no longer left.
void end_left_text_run(Document& document, LeftRunStyling const& styling);
// `style_left_text_run` of the run of `styling`, which starts at `children[at]`.
void style_readied_left_text_run(Document& document, EngineContext& context, LeftRunStyling const& styling,
    std::span<ElementId const> children, std::size_t at);
// Styles every run left that is not styled yet, and lets them all go.
void style_left_text_runs(Document& document, EngineContext& context);

// The value revert rolls `property` of `id` back to: the last value the matching rules of
// the document's sheets give it, an important value yielding only to another important one.
std::optional<style::PropertyValue> reverted_value(
    Document& document, EngineContext& context, ElementId id, std::uint32_t property);

// Whether some selector of the document tests ids (computed once per document); true
// without asking when `share_with_ids` is off.
bool selectors_use_ids(Document& document, string_id::StringIdTable& names, bool share_with_ids);

// The sharing key of an element: its parent's serial, "#", its tag, "#", NUL bytes up to a
// whole number of eight-byte words, and per rule that applied to it, in their order, its
// number: its address's bytes.
std::string sharing_key(Document const& document, ElementId id);
// The same, written into `key`; returns its `SharingKey::hash_of`.
std::size_t sharing_key(Document const& document, ElementId id, std::string& key);

// How `applied_rules_for_testing` writes the rules: each looked at, or a shared block's
// through the runs that the style state holds (as the style pass does).
enum class AppliedRulesRoad { each_rule, shared_runs };
// The words a sharing key holds for the applied rules among `rules`, written into `words`;
// returns the key's hash state after them (`SharingKey::hash_word` of each) from `start`.
std::uint64_t applied_rules_for_testing(StyleState& state, element::MatchedRules const& rules, AppliedRulesRoad road,
    std::string& words, std::uint64_t start);

// The words past its head that a key by declarations (`StyleState::declared_styles`) holds
// for `declared`, as the style pass writes them; nothing where it makes no such key.
std::optional<std::string> declared_key_for_testing(style::Style const& declared);
// Whether the style pass takes `a` and `b` for declarations alike, whose keys by declarations
// are one text where one of them is made (`StyleState::declared_candidates`).
bool declarations_alike_for_testing(style::Style const& a, style::Style const& b);

// Whether a selector has an id condition, or an attribute condition on "id" (any letter
// case), in any of its compounds or in the selector arguments of its pseudo-classes.
// `attribute_name` gives the text of an attribute name id.
bool mentions_id(css::Selector const& selector, std::function<std::string const&(std::uint32_t)> const& attribute_name);

// The first element child of a fieldset when it is a legend that is displayed, not floated
// and not absolutely placed; white-space text and comments are passed over.
std::optional<ElementId> rendered_legend(Document const& document, ElementId fieldset);

// The native look of a form control (input, select, button, textarea), right after its own
// style: marker values of the widget's sheets become the native or the themed look, text
// inputs and selects become flex boxes, buttons centre their content, and the state bytes
// `ElementFields::paint_flags` (dark, disabled, native, has an appearance) are written for
// the painter.
// It does nothing for an element of a kind that `takes_form_look` does not name.
void apply_form_look(Document& document, ElementId id);
// Whether `apply_form_look` gives an element of `kind` a look: an input, select, button or
// textarea.
constexpr bool takes_form_look(std::uint8_t kind)
{
    return kind >= element::kind_input && kind <= element::kind_textarea;
}

// After a form control's children: a native range input hides its track and thumb; meter
// and progress take their state bytes. It does nothing for an element of a kind that
// `finishes_form_look` does not name.
void finish_form_look(Document& document, ElementId id);
// Whether `finish_form_look` does anything for an element of `kind`: an input or a meter.
constexpr bool finishes_form_look(std::uint8_t kind)
{
    return kind == element::kind_input || kind == element::kind_meter;
}

// Before a textarea's own style: once it holds text, its "bn-" placeholder children go.
void remove_textarea_placeholder(Document& document, EngineContext& context, ElementId id);
// A textarea's own text: that of its children other than its "bn-" parts and its generated
// content (::before and ::after are no part of a control's value).
std::string textarea_text(Document const& document, EngineContext const& context, ElementId id);

}
