#include "widget-sandbox/profile/widget_profile.h"

#include "widget-sandbox/json/json_reader.h"

namespace widget_sandbox::profile {

std::string ua_stylesheet_of(std::string_view document)
{
    auto root = json::json_parse_text(document, 128, json::LoneSurrogates::Replace);
    if (!root) {
        return {};
    }
    json::JsonValue const& sheet = root->member_or_null("tables").member_or_null("uaStylesheet");
    return sheet.is_string() ? sheet.as_string() : std::string();
}

std::string const& widget_profile_ua_stylesheet()
{
    // A function-local static: concurrent first callers wait for the one that builds it.
    static std::string const sheet = ua_stylesheet_of(widget_profile_document());
    return sheet;
}

}
