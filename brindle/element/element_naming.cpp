#include <string>
#include <string_view>
#include <vector>

#include "base/check.h"
#include "brindle/css/css_token.h"
#include "brindle/css/text_utilities.h"
#include "brindle/element/element_record.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::element {

namespace {

constexpr std::uint8_t quirks = 1;
constexpr std::string_view class_separators = " \n\r\t\f";

std::string_view before_nul(std::string_view text) { return text.substr(0, text.find('\0')); }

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

    if (lowered_name != "id" && lowered_name != "class") {
        return;
    }
    // In quirks mode ids and classes match without regard to ASCII case (HTML, "quirks
    // mode"), so they are kept lower-cased; the attribute map keeps the value as written.
    std::string case_value = quirks_mode == quirks ? css::ascii_lowercase(kept_value) : std::string(kept_value);
    if (lowered_name == "id") {
        record.id = names.intern(case_value);
        return;
    }
    record.edit_element_fields().class_names = css::split_string(case_value, class_separators);
    record.edit_element_fields().class_ids.clear();
    record.edit_element_fields().class_ids.reserve(record.edit_element_fields().class_names.size());
    for (std::string const& class_name : record.element_fields().class_names) {
        record.edit_element_fields().class_ids.push_back(names.intern(class_name));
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
