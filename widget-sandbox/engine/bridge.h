#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "widget-sandbox/host/host_sink.h"

namespace widget_sandbox::engine {

// One bridge call of the widget, its arguments checked and normalised. Thread affinity: none.
struct BridgeCall {
    enum class Method : uint8_t {
        Ready,
        Haptic,
        OpenLink,
        OpenKorvaneLink,
        CopyText,
        SetResizeAnchor,
        WatchPublicData,
        Request,
        Wallet,
    };
    Method method { Method::Ready };
    // The method's name as the script wrote it.
    std::string name;
    // What the host is given beside the name for ready, links and haptics: the argument
    // array as JSON, with a link's URL in its normalised form.
    std::string arguments;
    // The normalised URL, the copied text, the anchor, or the request's data text.
    std::string text;
    // watchPublicData's flag, or a request's wallet flag.
    bool flag { false };
    // A request's or wallet call's id.
    int32_t id { 0 };
    // A wallet call's method and parameters.
    std::optional<host::WalletRequest> wallet;
};

// A bridge payload: the call, or (when the payload is no call of the bridge) the method
// text its report names: element 0's string, else element 0 as JSON, cut to 64 bytes at a
// whole character; "undefined" for anything but a non-empty JSON array.
std::variant<BridgeCall, std::string> parse_bridge_call(std::string_view payload);

// An answer the host gives a request or wallet call through its answer slot.
struct BridgeAnswer {
    enum class Kind : uint8_t { NoHandler, Error, Result };
    Kind kind { Kind::NoHandler };
    // 1 to 6 for `Error`.
    int32_t code { 0 };
    std::optional<std::string> result;
};

// The answer a request or wallet call's answer callback gives the engine.
BridgeAnswer bridge_answer_of(host::RequestResult const& result);

// The answer object the script receives (members in the bridge's order).
std::string answer_result_text(int32_t id, std::optional<std::string> const& result);
std::string answer_error_text(int32_t id, std::string_view error);
std::string answer_refusal_text(int32_t id, std::string_view error, std::string_view reason);
// The error text of a host's code for a request or a wallet call ("FAILED" for codes out of 1 … 6).
std::string_view host_error_text(int32_t code, bool wallet);

namespace texts {

inline constexpr std::string_view bridge_rejected = "{method}: unknown method or malformed arguments";
inline constexpr std::string_view preview_blocked
    = "{method} ignored: a preview (an inline result not sent yet) takes no actions";
inline constexpr std::string_view activation_blocked
    = "{method} ignored: it needs a tap on the visible widget and runs in that tap's handler, one call per tap "
      "(called from the {task} task)";
inline constexpr std::string_view request_refused = "request refused ({reason}): {message}";
inline constexpr std::string_view wallet_refused = "wallet.{method} refused ({reason}): {message}";
inline constexpr std::string_view request_no_handler = "request refused: the client handles no requests (onRequest)";
inline constexpr std::string_view wallet_no_handler
    = "wallet call refused: the client handles no wallet calls (onWallet)";
inline constexpr std::string_view answer_rejected
    = "the answer's result is not text of at most 1024 bytes (UTF-8, no NUL); the widget gets INVALID_ANSWER";

inline constexpr std::string_view disabled_message
    = "the server allows no requests for this message (no can_query: a widget sent without allow_queries, or a "
      "forwarded copy of one sent without fwd_allow_queries)";
inline constexpr std::string_view no_wallet_message
    = "the client has no wallet for this user (no WidgetContext::wallet)";
inline constexpr std::string_view request_busy_message = "a request is already in flight";
inline constexpr std::string_view wallet_busy_message = "a request or a wallet call is already in flight";
inline constexpr std::string_view wallet_request_needs_tap
    = "a request for the wallet needs a tap on the visible widget, one request per tap";
inline constexpr std::string_view background_rate_message = "background requests at most once per 5 s";
inline constexpr std::string_view request_needs_tap = "it needs a tap on the visible widget, one request per tap; "
                                                      "this message allows no background requests (no "
                                                      "background_query)";
inline constexpr std::string_view wallet_needs_tap
    = "it needs a tap on the visible widget, or the answer to a call made by a tap within 10 s; one call each";

}

}
