#include "brindle/element/element_record.h"

#include <array>
#include <string_view>

#include "base/check.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::element {

ElementRecord ElementRecord::make(std::uint8_t kind)
{
    ElementRecord record;
    record.kind = kind;
    if (!is_text_kind(kind)) {
        record.fields.emplace();
    }
    return record;
}

ElementRecordCold const& ElementRecord::cold_or_initial() const
{
    static ElementRecordCold const initial;
    return cold ? *cold : initial;
}

ElementFields const& ElementRecord::initial_element_fields()
{
    static ElementFields const initial;
    return initial;
}

[[gnu::noinline]] void ElementRecord::make_element_fields() { fields.emplace(); }

bool input_type_takes_text(std::string_view type)
{
    static constexpr std::array<std::string_view, 10> without_text { "file", "radio", "range", "color", "reset",
        "image", "hidden", "button", "submit", "checkbox" };
    for (auto name : without_text) {
        if (type == name) {
            return false;
        }
    }
    return true;
}

std::string Element::tag_name(
    std::vector<ElementRecord> const& elements, string_id::StringIdTable const& names, ElementId id)
{
    BASE_CHECK(id < elements.size());
    ElementRecord const& record = elements[id];
    if (record.kind == kind_script) {
        return "script";
    }
    if (record.kind == kind_style) {
        return "style";
    }
    if (!is_html_kind(record.kind)) {
        return {};
    }
    return *names.name_of(record.tag);
}

std::optional<std::string_view> Element::get_attribute(
    std::vector<ElementRecord> const& elements, ElementId id, std::string_view name)
{
    BASE_CHECK(id < elements.size());
    ElementRecord const& record = elements[id];
    if (!is_html_kind(record.kind)) {
        return std::nullopt;
    }
    auto found = record.element_fields().attributes.find(name);
    if (found == record.element_fields().attributes.end()) {
        return std::nullopt;
    }
    return std::string_view(found->second);
}

}
