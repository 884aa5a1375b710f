/*
 * Turns the JSON payloads a widget's script sends into checked calls, decides whether each may
 * run, and carries the host's answers back to the script. parse_bridge_call validates and
 * normalises without touching engine state; Engine::bridge then applies the preview, tap and rate
 * rules and passes what remains to the sink. Requests and wallet calls share one in-flight slot in
 * m_bridge, taken before the host is asked and freed in on_bridge_answer. Answers and refusals go
 * through m_post, so the script receives them as later "bridge" events on its own thread.
 */
#include "widget-sandbox/engine/bridge.h"

#include <atomic>
#include <cmath>

#include "base/failure_text_builder.h"
#include "widget-sandbox/engine/engine.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_writer.h"
#include "widget-sandbox/sdk_policy/sdk_policy.h"

namespace widget_sandbox::engine {

namespace {

using json::JsonValue;
using Method = BridgeCall::Method;

constexpr size_t max_method_bytes = 64;
// Applies to each counter by itself: rejected, preview, activation and request reports have 20
// each. Refused requests, refused wallet calls and missing handlers draw on the same one.
constexpr int32_t max_counted_reports = 20;
// An answer of exactly 1024 bytes still passes.
constexpr size_t max_result_bytes = 1024;
constexpr double background_interval_ms = 5000;
constexpr double follow_up_window_ms = 10000;

// The first `max_bytes` bytes of `text`, cut back to the last whole UTF-8 character.
std::string cut_whole(std::string_view text, size_t max_bytes)
{
    if (text.size() <= max_bytes) {
        return std::string(text);
    }
    size_t end = max_bytes;
    // text[end] is the first byte left out. While it is a continuation byte, the cut would split a
    // character, so the end moves back to that character's lead byte. With a limit of 64 and a
    // two-byte character at bytes 63 and 64, byte 64 is a continuation and byte 63 is not, so 63
    // bytes remain.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return std::string(text.substr(0, end));
}

// A request's or wallet call's id: a finite, integral number from 1 to 2^31 − 1.
std::optional<int32_t> call_id(JsonValue const& value)
{
    if (!value.is_number()) {
        return std::nullopt;
    }
    double const number = value.as_number();
    // The range test also makes the cast below well defined. 3.0 passes as 3; 0, 2.5 and
    // 2147483648 do not.
    if (!std::isfinite(number) || std::floor(number) != number || number < 1 || number > 2147483647.0) {
        return std::nullopt;
    }
    return static_cast<int32_t>(number);
}

// Names match exactly, case included, so "Ready" finds nothing. A new method needs an entry here
// as well as a case in checked_call.
std::optional<Method> method_named(std::string_view name)
{
    struct Named {
        std::string_view name;
        Method method;
    };
    static constexpr Named methods[] = {
        { "ready", Method::Ready },
        { "haptic", Method::Haptic },
        { "openLink", Method::OpenLink },
        { "openKorvaneLink", Method::OpenKorvaneLink },
        { "copyText", Method::CopyText },
        { "setResizeAnchor", Method::SetResizeAnchor },
        { "watchPublicData", Method::WatchPublicData },
        { "request", Method::Request },
        { "wallet", Method::Wallet },
    };
    for (auto const& named : methods) {
        if (named.name == name) {
            return named.method;
        }
    }
    return std::nullopt;
}

// The checked payload lands in the field that belongs to its kind, and only a cell carries a
// schema. The separate data argument is the text that accompanies the wallet call, not what is to
// be signed.
host::WalletRequest wallet_request_of(sdk_policy::SignDataRequest const& checked, std::string data)
{
    host::SignDataParams params;
    switch (checked.kind) {
    case sdk_policy::SignDataRequest::Kind::Text:
        params.type = "text";
        params.text = checked.data;
        break;
    case sdk_policy::SignDataRequest::Kind::Binary:
        params.type = "binary";
        params.bytes = checked.data;
        break;
    case sdk_policy::SignDataRequest::Kind::Cell:
        params.type = "cell";
        params.schema = checked.schema;
        params.cell = checked.data;
        break;
    }
    params.network = checked.network;
    params.from = checked.from;
    return host::WalletRequest { std::move(params), std::move(data) };
}

host::WalletRequest wallet_request_of(sdk_policy::TransactionRequest const& checked, std::string data)
{
    host::SendTransactionParams params;
    params.valid_until = checked.valid_until;
    params.network = checked.network;
    params.from = checked.from;
    // Messages keep the order in which the script listed them.
    for (auto const& message : checked.messages) {
        params.messages.push_back(
            host::WalletMessage { message.address, message.amount, message.payload, message.state_init });
    }
    return host::WalletRequest { std::move(params), std::move(data) };
}

// The checked call of `method` with `arguments` (element 1 of the payload), or none.
std::optional<BridgeCall> checked_call(Method method, std::string const& name, JsonValue const& arguments)
{
    // The caller has already made sure that arguments is an array.
    auto const& list = arguments.as_array();
    BridgeCall call;
    call.method = method;
    call.name = name;
    switch (method) {
    case Method::Ready:
        if (!list.empty()) {
            return std::nullopt;
        }
        break;
    case Method::Haptic:
        if (!sdk_policy::sdk_check_haptic(arguments)) {
            return std::nullopt;
        }
        break;
    case Method::OpenLink:
    case Method::OpenKorvaneLink: {
        if (list.size() != 1 || !list[0].is_string()) {
            return std::nullopt;
        }
        auto url = sdk_policy::sdk_normalize_link(name, list[0].as_string());
        if (!url) {
            return std::nullopt;
        }
        call.text = std::move(*url);
        // NOTE: the host is given the normalised URL, never the script's own text.
        JsonValue normalised = JsonValue::array();
        normalised.push(JsonValue::string(call.text));
        call.arguments = json::json_to_string(normalised);
        // Returns from inside the switch because the shared end of the function would overwrite
        // call.arguments with the script's own array.
        return call;
    }
    case Method::CopyText: {
        if (list.size() != 1 || !list[0].is_string()) {
            return std::nullopt;
        }
        auto text = sdk_policy::sdk_check_copy_text(list[0].as_string());
        if (!text) {
            return std::nullopt;
        }
        call.text = std::move(*text);
        break;
    }
    case Method::SetResizeAnchor: {
        if (list.size() != 1) {
            return std::nullopt;
        }
        auto anchor = sdk_policy::sdk_check_resize_anchor(list[0]);
        if (!anchor) {
            return std::nullopt;
        }
        call.text = std::move(*anchor);
        break;
    }
    case Method::WatchPublicData:
        if (list.size() != 1 || !list[0].is_bool()) {
            return std::nullopt;
        }
        call.flag = list[0].as_bool();
        break;
    case Method::Request: {
        // The elements are the id, the data text and, optionally, the options. Without the third
        // the request does not involve the wallet.
        if (list.size() != 2 && list.size() != 3) {
            return std::nullopt;
        }
        auto id = call_id(list[0]);
        auto data = sdk_policy::sdk_check_request_data(list[1]);
        if (!id || !data) {
            return std::nullopt;
        }
        auto const options
            = list.size() == 3 ? sdk_policy::sdk_check_request_options(list[2]) : sdk_policy::RequestOptions::NoWallet;
        // Malformed options reject the whole call; they do not fall back to a request without the
        // wallet.
        if (options == sdk_policy::RequestOptions::Rejected) {
            return std::nullopt;
        }
        call.id = *id;
        call.text = std::move(*data);
        call.flag = options == sdk_policy::RequestOptions::Wallet;
        break;
    }
    case Method::Wallet: {
        // The elements are the id, the wallet method's name, its parameters and the data text.
        if (list.size() != 4 || !list[1].is_string()) {
            return std::nullopt;
        }
        auto id = call_id(list[0]);
        auto data = sdk_policy::sdk_check_request_data(list[3]);
        if (!id || !data) {
            return std::nullopt;
        }
        std::string const& wallet_method = list[1].as_string();
        if (wallet_method == "signData") {
            auto params = sdk_policy::sdk_check_sign_data(list[2]);
            if (!params) {
                return std::nullopt;
            }
            call.wallet = wallet_request_of(*params, *data);
        } else if (wallet_method == "sendTransaction") {
            auto params = sdk_policy::sdk_check_send_transaction(list[2]);
            if (!params) {
                return std::nullopt;
            }
            call.wallet = wallet_request_of(*params, *data);
        } else {
            return std::nullopt;
        }
        call.id = *id;
        // Holds the wallet method here, which bridge_wallet puts into its refusal texts; the data
        // text travels inside call.wallet.
        call.text = wallet_method;
        break;
    }
    }
    // Every method that left the switch with break gets its arguments written out again from the
    // parsed value, so the host sees the reader's view of them and not the raw payload.
    call.arguments = json::json_to_string(arguments);
    return call;
}

}

std::variant<BridgeCall, std::string> parse_bridge_call(std::string_view payload)
{
    auto value = json::json_parse_text(payload, 128, json::LoneSurrogates::Keep);
    if (!value || !value->is_array() || value->as_array().empty()) {
        return std::string("undefined");
    }
    auto const& elements = value->as_array();
    JsonValue const& head = elements[0];
    // A head that is no string is reported as its JSON: the payload [5,[]] yields "5".
    std::string const name = head.is_string() ? head.as_string() : json::json_to_string(head);
    // Elements after the second are ignored. An unknown name and arguments that fail their check
    // both fall through to the same rejection below.
    if (head.is_string() && elements.size() >= 2 && elements[1].is_array()) {
        if (auto method = method_named(name)) {
            if (auto call = checked_call(*method, name, elements[1])) {
                return std::move(*call);
            }
        }
    }
    return cut_whole(name, max_method_bytes);
}

BridgeAnswer bridge_answer_of(host::RequestResult const& result)
{
    // Tested before the failure code, so an unsupported call is answered as having no handler
    // whatever its other fields hold.
    if (result.unsupported) {
        return BridgeAnswer {};
    }
    if (result.failure != host::RequestFailure::None) {
        // The enum's numeric value becomes the code that host_error_text later maps to a word.
        return BridgeAnswer { BridgeAnswer::Kind::Error, static_cast<int32_t>(result.failure), std::nullopt };
    }
    return BridgeAnswer { BridgeAnswer::Kind::Result, 0, result.text };
}

namespace {

// Sets type and id first, so the members the callers add follow them in the text.
JsonValue answer_object(int32_t id)
{
    JsonValue object = JsonValue::object();
    object.set_str("type", "answer");
    object.set_i32("id", id);
    return object;
}

}

// A missing result is sent as null, as in {"type":"answer","id":7,"result":null}. It differs from
// an empty string, which is a result.
std::string answer_result_text(int32_t id, std::optional<std::string> const& result)
{
    JsonValue object = answer_object(id);
    object.set("result", result ? JsonValue::string(*result) : JsonValue());
    return json::json_to_string(object);
}

std::string answer_error_text(int32_t id, std::string_view error)
{
    JsonValue object = answer_object(id);
    object.set_str("error", error);
    return json::json_to_string(object);
}

std::string answer_refusal_text(int32_t id, std::string_view error, std::string_view reason)
{
    JsonValue object = answer_object(id);
    object.set_str("error", error);
    object.set_str("reason", reason);
    return json::json_to_string(object);
}

// Codes 4 and 5 have words of their own only for wallet calls: 4 is "REJECTED" there and "FAILED"
// for a request. Code 3 takes the default.
std::string_view host_error_text(int32_t code, bool wallet)
{
    switch (code) {
    case 1:
        return "TIMEOUT";
    case 2:
        return "RATE_LIMITED";
    case 4:
        return wallet ? "REJECTED" : "FAILED";
    case 5:
        return wallet ? "BAD_REQUEST" : "FAILED";
    case 6:
        return "NOT_ALLOWED";
    default:
        return "FAILED";
    }
}

// Under the compat policy this is true even for a hidden widget, so callers that need visibility
// test m_visible as well.
bool Engine::tap_available() const
{
    if (config().policy == "compat") {
        return true;
    }
    return m_consumed_activation < m_current_activation && m_visible;
}

void Engine::consume_tap()
{
    if (config().policy == "compat") {
        return;
    }
    // Spending the tap records its number and clears the current one. After a tap numbered 5,
    // consumed is 5 and current is 0, and no tap is available until current rises above 5.
    m_consumed_activation = m_current_activation;
    m_current_activation = 0;
}

// The counter comes by reference, so each caller chooses whose allowance the report uses.
void Engine::emit_counted(int32_t& count, std::string_view name, std::string detail)
{
    // A report dropped for want of a sink does not use up the allowance.
    if (count >= max_counted_reports || !sink()) {
        return;
    }
    count += 1;
    emit(name, std::move(detail));
}

void Engine::bridge(std::string_view payload)
{
    if (m_terminated) {
        return;
    }
    auto parsed = parse_bridge_call(payload);
    if (auto* rejected = std::get_if<std::string>(&parsed)) {
        emit_counted(m_bridge.rejected_reports, "bridge-rejected", base::fill_text(texts::bridge_rejected, *rejected));
        return;
    }
    BridgeCall call = std::move(std::get<BridgeCall>(parsed));
    auto const& context = config().context;
    // Comes before the tap and haptic checks, so a blocked call in a preview neither spends a tap
    // nor counts towards the haptic limit.
    if (context.preview && call.method != Method::Ready && call.method != Method::SetResizeAnchor) {
        emit_counted(m_bridge.preview_reports, "preview-blocked", base::fill_text(texts::preview_blocked, call.name));
        if (call.method == Method::Request || call.method == Method::Wallet) {
            // These two carry an id the script waits on, so they are answered as well. The empty
            // detail keeps refuse_request from reporting the same call a second time.
            refuse_request(call.id, {}, "NOT_ALLOWED", "preview");
        }
        return;
    }
    // May be empty when no host is attached; each use below tests it.
    auto target = sink();
    switch (call.method) {
    case Method::SetResizeAnchor:
        if (target) {
            target->set_resize_anchor(*this, call.text);
        }
        return;
    case Method::WatchPublicData:
        if (target) {
            target->watch_public_data(*this, call.flag);
        }
        return;
    // Requests and wallet calls leave before the general tap check, since they have their own
    // rules for taps, background use and follow-ups.
    case Method::Request:
        bridge_request(call);
        return;
    case Method::Wallet:
        bridge_wallet(std::move(call));
        return;
    default:
        break;
    }
    if (sdk_policy::is_tap_bound_method(call.name) && config().policy != "compat") {
        // The same condition as tap_available outside compat. The tap is spent right after it, so
        // a second call in the same tap's handler is blocked.
        if (!(m_consumed_activation < m_current_activation && m_visible)) {
            emit_counted(m_bridge.activation_reports, "activation-blocked",
                base::fill_text(texts::activation_blocked, call.name, m_task_name));
            return;
        }
        consume_tap();
    }
    if (call.method == Method::CopyText) {
        if (target) {
            target->copy_text(*this, call.text);
        }
        return;
    }
    if (call.method == Method::Haptic) {
        // The limiter works in milliseconds, while the clock gives seconds.
        auto const answer = m_haptics.admit(steady_seconds() * 1000, m_visible);
        if (answer == sdk_policy::HapticLimiter::Answer::DroppedAndReport) {
            // Sent without a counter, because the limiter itself decides which dropped call is
            // reported.
            emit("haptic-limit",
                std::string(m_visible ? sdk_policy::haptic_limit_text : sdk_policy::hidden_haptic_text));
        }
        if (answer != sdk_policy::HapticLimiter::Answer::Allowed) {
            return;
        }
    }
    // Reached by ready, by links and by haptics the limiter admits; the other methods have
    // returned by now.
    if (target) {
        target->bridge_action(*this, call.name, call.arguments);
    }
}

// The branches run from the strictest refusal to the loosest permission, and the first match
// decides. Both permissions are tested before in_flight, so a request that is not allowed never
// reads as BUSY, and a busy one does not cost the script its tap.
void Engine::bridge_request(BridgeCall const& call)
{
    auto const& context = config().context;
    double const now = steady_seconds() * 1000;
    auto refuse = [&](std::string_view error, std::string_view reason, std::string_view message) {
        refuse_request(call.id, base::fill_text(texts::request_refused, reason, message), error, reason);
    };
    if (!context.can_query) {
        refuse("NOT_ALLOWED", "disabled", texts::disabled_message);
    } else if (call.flag && !context.wallet) {
        refuse("NOT_ALLOWED", "no-wallet", texts::no_wallet_message);
    } else if (m_bridge.in_flight) {
        refuse("BUSY", "busy", texts::request_busy_message);
    } else if (tap_available() && m_visible) {
        // The slot is taken before sending, so a further call is refused until the answer frees
        // it. tap_made lets a good answer open the follow-up window for a wallet call.
        m_bridge.in_flight = true;
        m_bridge.tap_made = true;
        m_bridge.follow_up_open = false;
        consume_tap();
        send_request(call.id, call.text, call.flag);
    } else if (call.flag) {
        // A request for the wallet stops here without a tap; it can never run in the background.
        refuse("NOT_ALLOWED", "no-activation", texts::wallet_request_needs_tap);
    } else if (context.background_query && !m_visible) {
        // A hidden widget's request is kept as id and text and not sent at this point. It already
        // holds the slot, so another request meanwhile gets BUSY.
        m_bridge.in_flight = true;
        m_bridge.background_pending = true;
        m_bridge.held_background.emplace(call.id, call.text);
    } else if (context.background_query
        && (!m_bridge.background_sent || now - m_bridge.background_time_ms >= background_interval_ms)) {
        // Only a visible widget without a usable tap gets here, as hidden ones were held above.
        // The first background request passes at any time; after one at 12000 ms, the next is
        // refused at 16999 and passes at 17000.
        m_bridge.background_sent = true;
        m_bridge.background_time_ms = now;
        m_bridge.in_flight = true;
        // tap_made stays false, so the answer to a background request opens no follow-up window.
        send_request(call.id, call.text, false);
    } else if (context.background_query) {
        refuse("RATE_LIMITED", "rate-limited", texts::background_rate_message);
    } else {
        refuse("NOT_ALLOWED", "no-activation", texts::request_needs_tap);
    }
}

// Takes the call by value because its wallet parameters are moved on to the host.
void Engine::bridge_wallet(BridgeCall call)
{
    auto const& context = config().context;
    double const now = steady_seconds() * 1000;
    auto refuse = [&](std::string_view error, std::string_view reason, std::string_view message) {
        refuse_request(call.id, base::fill_text(texts::wallet_refused, call.text, reason, message), error, reason);
    };
    bool accepted = false;
    if (!context.can_query) {
        refuse("NOT_ALLOWED", "disabled", texts::disabled_message);
    } else if (!context.wallet) {
        refuse("NOT_ALLOWED", "no-wallet", texts::no_wallet_message);
    } else if (m_bridge.in_flight) {
        refuse("BUSY", "busy", texts::wallet_busy_message);
    } else if (tap_available() && m_visible) {
        consume_tap();
        accepted = true;
    } else if (m_visible && m_bridge.follow_up_open && now - m_bridge.answer_time_ms <= follow_up_window_ms) {
        // Permits a call without a new tap shortly after a result. With the result taken in at
        // 20000 ms, calls up to and including 30000 ms pass.
        accepted = true;
    } else {
        refuse("NOT_ALLOWED", "no-activation", texts::wallet_needs_tap);
    }
    if (!accepted) {
        return;
    }
    m_bridge.in_flight = true;
    // Set for a follow-up as well, so its result opens a window of its own. Closing the present
    // window on the next line limits it to one call.
    m_bridge.tap_made = true;
    m_bridge.follow_up_open = false;
    auto answer = answer_slot(call.id, true);
    if (auto target = sink()) {
        target->wallet_request(*this, std::move(*call.wallet), std::move(answer));
    } else {
        // Without a sink the call is answered through the same slot, so in_flight is freed and the
        // script gets the "unsupported" refusal just as it would from a host with no handler.
        answer(host::RequestResult::make_unsupported());
    }
}

// The caller must already have set in_flight, which only the answer clears.
void Engine::send_request(int32_t id, std::string data, bool wallet)
{
    auto answer = answer_slot(id, wallet);
    if (auto target = sink()) {
        target->bridge_request(*this, host::BridgeRequest { std::move(data), wallet }, std::move(answer));
    } else {
        answer(host::RequestResult::make_unsupported());
    }
}

// Makes the callback that answers one call. It holds the engine weakly and has its own copy of
// m_post, so a late answer neither keeps the engine alive nor needs it to exist. The engine must
// be owned by a shared_ptr, or the weak pointer is empty and answers are dropped.
host::AnswerCallback Engine::answer_slot(int32_t id, bool wallet)
{
    auto answered = std::make_shared<std::atomic<bool>>(false);
    return [answered, weak = weak_from_this(), post = m_post, id, wallet](host::RequestResult result) {
        // exchange returns the earlier value, so only the first answer goes on, whichever thread
        // gives it. Copies of the callback share the flag through the shared_ptr; a second answer
        // could otherwise free the slot of a later request.
        if (answered->exchange(true)) {
            return;
        }
        // The engine is touched on its script thread only; a queue that is gone drops the answer.
        (void)post([weak, id, wallet, answer = bridge_answer_of(result)]() mutable {
            if (auto engine = weak.lock()) {
                engine->on_bridge_answer(id, wallet, std::move(answer));
            }
        });
    };
}

void Engine::refuse_request(int32_t id, std::string detail, std::string_view error, std::string_view reason)
{
    // An empty detail means that the caller has reported the refusal already.
    if (!detail.empty()) {
        emit_counted(m_bridge.request_reports, "request-blocked", std::move(detail));
    }
    // The script sees the refusal after its current call returns.
    (void)m_post([weak = weak_from_this(), answer = answer_refusal_text(id, error, reason)]() mutable {
        if (auto engine = weak.lock()) {
            engine->deliver_event("bridge", std::move(answer));
        }
    });
}

// Each branch clears in_flight and tap_made before the event is delivered, so the slot is free by
// the time the script learns the outcome. Errors, missing handlers and invalid results open no
// follow-up window.
void Engine::on_bridge_answer(int32_t id, bool wallet, BridgeAnswer answer)
{
    if (m_terminated) {
        return;
    }
    std::string text;
    switch (answer.kind) {
    case BridgeAnswer::Kind::NoHandler:
        m_bridge.in_flight = false;
        m_bridge.tap_made = false;
        emit_counted(m_bridge.request_reports, "request-blocked",
            std::string(wallet ? texts::wallet_no_handler : texts::request_no_handler));
        text = answer_refusal_text(id, "NOT_ALLOWED", "unsupported");
        break;
    case BridgeAnswer::Kind::Error:
        m_bridge.in_flight = false;
        m_bridge.tap_made = false;
        text = answer_error_text(id, host_error_text(answer.code, wallet));
        break;
    case BridgeAnswer::Kind::Result:
        // An absent result skips these checks and goes out as null. The size is in bytes, not
        // characters.
        if (answer.result
            && (answer.result->size() > max_result_bytes || answer.result->find('\0') != std::string::npos
                || !sdk_policy::is_valid_utf8(*answer.result))) {
            m_bridge.in_flight = false;
            m_bridge.tap_made = false;
            emit("answer-rejected", std::string(texts::answer_rejected));
            text = answer_error_text(id, "INVALID_ANSWER");
            break;
        }
        // Must run before tap_made is cleared below. The window counts from the moment the answer
        // is handled here, not from when the host gave it.
        if (m_bridge.tap_made) {
            m_bridge.follow_up_open = true;
            m_bridge.answer_time_ms = steady_seconds() * 1000;
        }
        m_bridge.in_flight = false;
        m_bridge.tap_made = false;
        text = answer_result_text(id, answer.result);
        break;
    }
    deliver_event("bridge", std::move(text));
}

}
