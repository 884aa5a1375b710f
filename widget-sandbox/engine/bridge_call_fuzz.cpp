#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "base/check.h"
#include "widget-sandbox/engine/bridge.h"
#include "widget-sandbox/host/engine_stream/request_texts.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/sdk_policy/sdk_policy.h"

using namespace widget_sandbox;
using namespace widget_sandbox::engine;

// A bridge payload from the widget's script: a rejected call names at most 64 bytes, cut at a
// whole character (valid UTF-8 stays valid); an accepted call hands the host JSON it can read back, checked values and
// a wallet text that is JSON.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view const payload(reinterpret_cast<char const*>(data), size);
    auto parsed = parse_bridge_call(payload);
    if (auto const* rejected = std::get_if<std::string>(&parsed)) {
        BASE_CHECK(rejected->size() <= 64);
        // Text of whole characters stays so after the cut (escapes may make lone surrogates).
        if (sdk_policy::is_valid_utf8(payload) && payload.find('\\') == std::string_view::npos) {
            BASE_CHECK(sdk_policy::is_valid_utf8(*rejected));
        }
        return 0;
    }
    auto const& call = std::get<BridgeCall>(parsed);
    BASE_CHECK(json::json_parse_text(call.arguments, 128, json::LoneSurrogates::Keep).has_value());
    switch (call.method) {
    case BridgeCall::Method::OpenLink:
    case BridgeCall::Method::OpenKorvaneLink:
        BASE_CHECK(call.text.starts_with("https://") && sdk_policy::is_valid_utf8(call.text));
        break;
    case BridgeCall::Method::CopyText:
        BASE_CHECK(sdk_policy::is_valid_utf8(call.text) && !call.text.empty());
        break;
    case BridgeCall::Method::Request:
        BASE_CHECK(call.id >= 1 && !call.text.empty() && call.text.size() <= 64);
        break;
    case BridgeCall::Method::Wallet:
        BASE_CHECK(call.id >= 1 && call.wallet.has_value());
        BASE_CHECK(json::json_parse_text(host::wallet_request_text(*call.wallet), 128, json::LoneSurrogates::Keep)
                       .has_value());
        break;
    default:
        break;
    }
    return 0;
}
