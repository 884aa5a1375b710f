#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "widget-sandbox/json/json_value.h"

namespace widget_sandbox::sdk_policy {

using json::JsonValue;

// The checks every value crossing the widget API passes. Each is pure: it gives the accepted
// value (normalised where its rule says so) or none for "rejected", and reports nothing; the
// caller decides what a rejection means. Thread affinity: none.

// The length (2, 3 or 4) of the well-formed multi-byte UTF-8 sequence at `at`, or 0 (also for
// ASCII, surrogates, overlongs and truncated sequences).
size_t utf8_sequence_length(std::string_view text, size_t at);
// Every byte of 0x80 or above begins a well-formed sequence.
bool is_valid_utf8(std::string_view text);
// The UTF-16 length of valid UTF-8: a four-byte character counts 2, every other one 1.
size_t utf16_length(std::string_view text);
// A copy with A to Z lower-cased and every other byte kept.
std::string ascii_lowercase_copy(std::string_view text);

// The messenger's link domains: `host` is one of them or a subdomain of one.
bool is_messenger_link_host(std::string_view host);
// An https link for "openLink" (other hosts) or "openKorvaneLink" (the messenger's hosts):
// lower-cased scheme and host, port as written, the rest percent-encoded where it is
// non-ASCII UTF-8; at most 256 bytes before and after.
std::optional<std::string> sdk_normalize_link(std::string_view method, std::string_view url);
// "openLink", "copyText" and "openKorvaneLink": let through only in the task of a fresh tap.
bool is_tap_bound_method(std::string_view method);

struct ViewerInfo {
    std::optional<std::string> first_name;
    std::optional<std::string> last_name;
    std::optional<std::string> username;
    uint64_t id { 0 };
    bool is_premium { false };
};

struct CheckedViewer {
    // "first_name", "last_name", "username", in that order, for each field left out.
    std::vector<std::string_view> rejected;
    std::optional<ViewerInfo> viewer;
};

// No viewer when the id is outside 1 … 2^53 − 1 (then nothing is reported); otherwise the
// viewer with only its accepted fields.
CheckedViewer sdk_check_viewer(std::optional<ViewerInfo> const& viewer);
std::optional<std::string> sdk_check_viewer_name(std::string_view name);
// The "viewer" object: "id", the present names, and "is_premium" only when true.
JsonValue viewer_to_json(ViewerInfo const& viewer);

std::optional<std::string> sdk_check_chat_type(std::string_view chat_type);
std::optional<std::string> sdk_check_locale(std::string_view locale);

struct CheckedBotData {
    // "chatData", "publicData" for a text left out with a report.
    std::vector<std::string_view> rejected;
    std::optional<std::string> chat_data;
    std::optional<std::string> public_data;
};

enum class IsCopy { No, Yes };

// A copy drops chatData silently; an empty text becomes absent silently; any other failing
// text becomes absent and is named.
CheckedBotData sdk_check_chat_data(
    std::optional<std::string> const& chat_data, std::optional<std::string> const& public_data, IsCopy is_copy);
// Valid UTF-8 of 1 to 1024 bytes without NUL.
bool sdk_check_bot_text(std::string_view text);

// The theme keys in the order the "themeParams" object lists them.
inline constexpr std::array<std::string_view, 15> theme_param_keys
    = { "bg_color", "text_color", "hint_color", "link_color", "button_color", "button_text_color", "secondary_bg_color",
          "accent_text_color", "subtitle_text_color", "destructive_text_color", "section_bg_color",
          "section_header_text_color", "section_separator_color", "header_bg_color", "bottom_bar_bg_color" };
// The accepted colours ("#" and six hex digits), lower-cased; unknown keys and other
// values are dropped silently.
std::map<std::string, std::string> sdk_check_theme_params(std::map<std::string, std::string> const& params);
JsonValue theme_params_to_json(std::map<std::string, std::string> const& accepted);

std::optional<std::string> sdk_check_copy_text(std::string_view text);
std::optional<std::string> sdk_check_request_data(JsonValue const& value);

enum class RequestOptions : uint8_t { NoWallet = 0, Wallet = 1, Rejected = 2 };
RequestOptions sdk_check_request_options(JsonValue const& value);

struct HapticRequest {
    std::string kind;
    std::optional<std::string> style;
};
std::optional<HapticRequest> sdk_check_haptic(JsonValue const& arguments);

std::optional<std::string> sdk_check_resize_anchor(JsonValue const& value);

struct TransactionMessage {
    std::string address;
    std::string amount;
    std::optional<std::string> payload;
    std::optional<std::string> state_init;
};

struct TransactionRequest {
    std::optional<int64_t> valid_until;
    std::optional<std::string> network;
    std::optional<std::string> from;
    std::vector<TransactionMessage> messages;
};
std::optional<TransactionRequest> sdk_check_send_transaction(JsonValue const& value);

struct SignDataRequest {
    enum class Kind : uint8_t { Text, Binary, Cell };
    Kind kind { Kind::Text };
    // The text of a text payload, the base64 of a binary one, the cell's base64.
    std::string data;
    // A cell's schema.
    std::string schema;
    std::optional<std::string> network;
    std::optional<std::string> from;
};
std::optional<SignDataRequest> sdk_check_sign_data(JsonValue const& value);

struct NetworkAndFrom {
    std::optional<std::string> network;
    std::optional<std::string> from;
};
std::optional<NetworkAndFrom> sdk_check_network_and_from(JsonValue const& value);

// A JSON string of valid UTF-8, 1 to `max_bytes` bytes, without NUL.
std::optional<std::string> sdk_check_plain_text(JsonValue const& value, size_t max_bytes);
// A JSON string of 1 to `max_bytes` bytes of base64 or base64url with up to two "=" at its end.
std::optional<std::string> sdk_check_base64(JsonValue const& value, size_t max_bytes);
// Every member key of `value` is one of `keys` (true for a value without members).
bool keys_within(JsonValue const& value, std::initializer_list<std::string_view> keys);

}
