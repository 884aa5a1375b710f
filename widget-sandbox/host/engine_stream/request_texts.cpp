/*
 * Builds the JSON texts for wallet requests and storage commits that the forwarding proxy sends
 * over the link. Each function builds a value tree from its arguments and writes it out, sharing
 * no state, so they can run on whichever thread calls them. Optional fields that are absent are
 * left out entirely instead of being written as null.
 */
#include "widget-sandbox/host/engine_stream/request_texts.h"

#include <optional>
#include <type_traits>

#include "widget-sandbox/json/json_value.h"
#include "widget-sandbox/json/json_writer.h"

namespace widget_sandbox::host {

namespace {

using json::JsonValue;

constexpr double wallet_request_version = 1;

// Presence decides, not content: an empty string that is set is still written as "".
void set_present(JsonValue& object, std::string_view key, std::optional<std::string> const& value)
{
    if (value) {
        object.set_str(key, *value);
    }
}

JsonValue sign_data_params(SignDataParams const& params)
{
    auto object = JsonValue::object();
    object.set_str("type", params.type);
    set_present(object, "text", params.text);
    set_present(object, "bytes", params.bytes);
    set_present(object, "schema", params.schema);
    set_present(object, "cell", params.cell);
    set_present(object, "network", params.network);
    set_present(object, "from", params.from);
    return object;
}

JsonValue send_transaction_params(SendTransactionParams const& params)
{
    auto object = JsonValue::object();
    if (params.valid_until) {
        // The number travels as a double, so whole values are exact up to 9007199254740992 (2 to
        // the power 53).
        object.set_f64("valid_until", static_cast<double>(*params.valid_until));
    }
    set_present(object, "network", params.network);
    set_present(object, "from", params.from);
    // Written even when there are no messages, so the key is present with an empty array.
    auto messages = JsonValue::array();
    for (auto const& message : params.messages) {
        auto entry = JsonValue::object();
        entry.set_str("address", message.address);
        entry.set_str("amount", message.amount);
        set_present(entry, "payload", message.payload);
        // The key is in camel case while valid_until above is not; both spellings are part of the
        // text the receiver gets.
        set_present(entry, "stateInit", message.state_init);
        messages.push(std::move(entry));
    }
    object.set("messages", std::move(messages));
    return object;
}

}

std::string wallet_request_text(WalletRequest const& request)
{
    // Positions carry the meaning: version, method name, parameters, request text. A signing
    // request gives [1,"signData",{...},"text"], so the order of the pushes must stay.
    auto array = JsonValue::array();
    array.push(JsonValue::number(wallet_request_version));
    std::visit(
        [&](auto const& params) {
            // The other branch takes whatever is not SignDataParams, so a further alternative in
            // the variant needs a branch of its own here.
            if constexpr (std::is_same_v<std::decay_t<decltype(params)>, SignDataParams>) {
                array.push(JsonValue::string("signData"));
                array.push(sign_data_params(params));
            } else {
                array.push(JsonValue::string("sendTransaction"));
                array.push(send_transaction_params(params));
            }
        },
        request.params);
    array.push(JsonValue::string(request.text));
    return json::json_to_string(array);
}

std::string storage_commit_text(std::string_view area, TextMap const& content)
{
    auto map = JsonValue::object();
    for (auto const& [key, value] : content) {
        map.set_str(key, value);
    }
    auto object = JsonValue::object();
    // Any area other than "local" is filed under "session". For area "local" with k set to v the
    // text is {"local":{"k":"v"}}, and empty content gives an empty object under the key.
    object.set(area == "local" ? "local" : "session", std::move(map));
    return json::json_to_string(object);
}

}
