#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "widget-sandbox/host/settings/host_config.h"

namespace widget_sandbox::stream {
struct Frame;
}

namespace widget_sandbox::host {

struct RuntimeEntry;

// A widget's theme as the messenger sends it; how the host uses it is the host start's.
struct Theme {
    std::string color_scheme;
    TextMap params;
    std::optional<std::string> button_bg;
    std::optional<std::string> button_text;
    std::optional<std::string> button_radius;
    std::optional<std::string> button_font;
    std::optional<std::string> button_padding;
    std::optional<std::string> button_height;
    std::optional<double> button_pressed_opacity;
    std::optional<double> button_disabled_opacity;
    std::optional<double> text_font_size;
    std::optional<double> text_line_height;
    std::optional<std::string> text_padding;

    bool operator==(Theme const&) const = default;
};

// The most bytes of a stopped widget's label.
constexpr size_t max_stopped_label_bytes = 4000;

// The extra opening of a hosting stream's runtime.
struct ThemeSetup {
    Theme theme;
    std::string stopped_label;
    bool validated_ops { false };

    bool operator==(ThemeSetup const&) const = default;
};

// The messenger's answer to a bridge request of the widget.
struct BridgeAnswer {
    enum class Outcome : uint8_t { Answered, Failed, Unsupported };
    enum class Failure : uint8_t { None, Timeout, RateLimited, Failed, Rejected, BadRequest, Other };

    Outcome outcome { Outcome::Unsupported };
    // Answered: the answer's text, when it was a string.
    std::optional<std::string> text;
    // Failed: the failure's code.
    Failure failure { Failure::None };

    bool operator==(BridgeAnswer const&) const = default;
};

// The theme in `value`; none unless it is an object with a string "colorScheme".
// Every other member is optional and left empty when absent or mistyped.
std::optional<Theme> read_theme(json::JsonValue const& value);

// The theme setup of a hosting stream's start; none unless the text is an object whose
// "theme" reads as a theme. The label is cut to `max_stopped_label_bytes`, back to the
// start of a UTF-8 character.
std::optional<ThemeSetup> read_theme_setup(std::string_view text);

// The bridge answer; "unsupported" wins over a string "failure", which wins over
// "answer". None for an object with none of them, or a text that is no object.
std::optional<BridgeAnswer> read_bridge_answer(std::string_view text);

// Decodes a runtime frame of an engine stream and hands it to the entry's engine
// runtime. Answers the connection's failure text, or an empty text to go on. A frame
// for an entry without an engine runtime is dropped undecoded. Main thread only.
std::string deliver_engine_frame(RuntimeEntry& entry, stream::Frame const& frame);

// As `deliver_engine_frame`, for a hosting stream and the entry's widget runtime.
std::string deliver_hosted_frame(RuntimeEntry& entry, stream::Frame const& frame);

}
