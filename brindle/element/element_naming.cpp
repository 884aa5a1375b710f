#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/check.h"
#include "base/text_bytes.h"
#include "brindle/css/css_token.h"
#include "brindle/element/element_record.h"
#include "brindle/string_id/intern_memo.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::element {

namespace {

// Whether every name and value of `attributes` is stored as it is given: no NUL to cut
// (where `text` says one may be held) and no upper-case letter in a name to fold.
// OPTIMIZATION: the answer for names known to be lower case, a page build's, is told in
// line; the walk over the entries is out of line.
[[gnu::noinline]] bool all_entries_kept_as_given(AttributeMap const& attributes, AttributeText text)
{
    bool const may_hold_nul = text == AttributeText::MayHoldNul;
    return std::all_of(attributes.begin(), attributes.end(), [may_hold_nul](auto const& entry) {
        auto const& [name, value] = entry;
        return !(may_hold_nul && (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos))
            && !css::has_ascii_upper(name);
    });
}

inline bool all_kept_as_given(AttributeMap const& attributes, AttributeText text)
{
    return text == AttributeText::LowerCaseCutAtNul || all_entries_kept_as_given(attributes, text);
}

constexpr std::uint8_t quirks = 1;

using base::before_nul;

// What an "id" or "class" attribute (`lowered_name`, `kept_value`) gives the record beside
// the map: its id, or its class names and their ids. Nothing for another name. `readable`
// bytes from the value's start may be read (at least its size).
// `Names` is a `StringIdTable` or an `InternMemo` of one: each gives the table's ids.
template<class Names>
void note_id_and_classes(ElementRecord& record, Names& names, std::uint8_t quirks_mode, std::string_view lowered_name,
    std::string_view kept_value, std::size_t readable)
{
    if (lowered_name != "id" && lowered_name != "class") {
        return;
    }
    // In quirks mode ids and classes match without regard to ASCII case (HTML, "quirks
    // mode"), so they are kept lower-cased; the attribute map keeps the value as written.
    std::string lowered;
    std::string_view case_value = kept_value;
    if (quirks_mode == quirks) {
        lowered = css::ascii_lowercase(kept_value);
        case_value = lowered;
        readable = lowered.capacity() + 1;
    }
    if (lowered_name == "id") {
        record.edit_element_fields().id = names.intern(case_value);
        return;
    }
    ElementFields& fields = record.edit_element_fields();
    fields.class_ids.clear();
    fields.class_names.assign_split(case_value, readable,
        [&](std::string_view class_name) { fields.class_ids.push_back(names.intern(class_name)); });
}

}

void Element::set_attribute(std::vector<ElementRecord>& elements, string_id::StringIdTable& names, ElementId id,
    std::uint8_t quirks_mode, std::string_view name, std::string_view value)
{
    BASE_CHECK(id < elements.size());
    ElementRecord& record = elements[id];
    if (!is_html_kind(record.kind)) {
        return;
    }
    std::string lowered_name = css::ascii_lowercase(before_nul(name));
    std::string_view kept_value = before_nul(value);
    record.edit_element_fields().attributes.insert_or_assign(lowered_name, std::string(kept_value));
    note_id_and_classes(record, names, quirks_mode, lowered_name, kept_value, kept_value.size());
}

void Element::set_attributes(std::vector<ElementRecord>& elements, string_id::StringIdTable& names, ElementId id,
    std::uint8_t quirks_mode, AttributeMap&& attributes, AttributeText text)
{
    BASE_CHECK(id < elements.size());
    ElementRecord& record = elements[id];
    if (!is_html_kind(record.kind) || attributes.empty()) {
        return;
    }
    // OPTIMIZATION: a page build's names and values stop before their first NUL already;
    // a page has an element with attributes in every few records.
    if (!record.element_fields().attributes.empty() || !all_kept_as_given(attributes, text)) [[unlikely]] {
        for (auto const& [name, value] : attributes) {
            set_attribute(elements, names, id, quirks_mode, name, value);
        }
        return;
    }
    // OPTIMIZATION: every name stays as it is (so no two fold into one) and the record holds
    // none yet: the map becomes the record's map whole, instead of its entries being copied
    // there one by one; an element of a page has a few attributes.
    auto& stored = record.edit_element_fields().attributes;
    stored = std::move(attributes);
    for (auto const& [name, value] : stored) {
        // A string's room and terminator may be read.
        note_id_and_classes(record, names, quirks_mode, name, value, value.capacity() + 1);
    }
}

void Element::adopt_attributes(std::vector<ElementRecord>& elements, string_id::InternMemo& names, ElementId id,
    std::uint8_t quirks_mode, AttributeText text)
{
    BASE_CHECK(id < elements.size());
    ElementRecord& record = elements[id];
    BASE_CHECK(record.fields);
    AttributeMap& held = record.fields->attributes;
    if (held.empty()) {
        return;
    }
    if (!is_html_kind(record.kind)) {
        // As `set_attributes` leaves such a record: without attributes.
        AttributeMap const dropped = std::move(held);
        return;
    }
    if (!all_kept_as_given(held, text)) [[unlikely]] {
        // As `set_attributes` sets them one by one, from a record without any.
        AttributeMap const given = std::move(held);
        for (auto const& [name, value] : given) {
            set_attribute(elements, names.table(), id, quirks_mode, name, value);
        }
        return;
    }
    record.edit_element_fields();
    for (auto const& [name, value] : held) {
        // A string's room and terminator may be read.
        note_id_and_classes(record, names, quirks_mode, name, value, value.capacity() + 1);
    }
}

void Element::set_tag_name(
    std::vector<ElementRecord>& elements, string_id::StringIdTable& names, ElementId id, std::string_view name)
{
    BASE_CHECK(id < elements.size());
    ElementRecord& record = elements[id];
    if (!is_html_kind(record.kind)) {
        return;
    }
    record.tag = names.intern(css::ascii_lowercase(before_nul(name)));
}

}
