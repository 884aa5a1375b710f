#pragma once

#include <string>
#include <string_view>

namespace widget_sandbox::profile {

// The widget profile document as the program carries it: the JSON contract every client of
// the widget system enforces (allow-lists, limits, feature rows, the user-agent sheet).
std::string_view widget_profile_document();

// The profile's user-agent style sheet ("tables"."uaStylesheet"), or the empty text when
// the document does not parse or gives none. Built once per process on first use; every
// caller gets the same text. Thread-safe.
std::string const& widget_profile_ua_stylesheet();

// The user-agent sheet of `document` as `widget_profile_ua_stylesheet` reads it.
std::string ua_stylesheet_of(std::string_view document);

}
