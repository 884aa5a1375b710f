#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "widget-sandbox/host/runtime_frames/runtime_frames.h"
#include "widget-sandbox/host/settings/host_config.h"

namespace widget_sandbox::host::hosted {

// The builders of the host-to-renderer JSON messages and the small decoders of the
// renderer's answers. Pure functions; any thread.

// "dark" when `color_scheme` is exactly "dark", else "light".
std::string normalized_scheme(std::string_view color_scheme);
// The fifteen known theme parameters whose value is "#" and six hexadecimal digits.
TextMap sanitize_theme_params(TextMap const& params);
// The theme with its scheme normalised and its parameters sanitised.
Theme normalize_theme(Theme theme);

// {"type":"theme","theme":{"colorScheme",...,"params":{...},"button":{...},"text":{...}}};
// absent fields and numbers that are not finite are left out.
std::string theme_message(std::string_view scheme, Theme const& theme);
// {"type":"safeArea","inset":{"top",...,"cornerRight"}}.
std::string safe_area_message(SafeArea const& area);
// {"type":"policy","policy":"compat"} for exactly "compat", else "strict".
std::string policy_message(std::string_view policy);
// {"type":"ops","ops":<list>}.
std::string ops_message(std::string_view list);
// {"type":"query","qid":<number>,"query":<query>}.
std::string query_message(int32_t number, std::string_view query);
// {"type":"anim","now":<now>,"anims":<list>}, `now` with up to 17 significant digits.
std::string anim_message(double now_ms, std::string_view list);
// {"type":"frozen","reason":<stop text>,"fatal":true}.
std::string frozen_message(std::string_view stop_text);

// The standard base64 alphabet; line feeds, carriage returns and "=" skipped anywhere;
// none for any other byte. Left-over bits at the end are dropped.
std::optional<std::string> decode_base64(std::string_view text);

}
