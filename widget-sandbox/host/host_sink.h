#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "widget-sandbox/host/engine_process_link.h"
#include "widget-sandbox/host/forward.h"

namespace widget_sandbox::host {

// The engine that makes a sink call, as the sink sees it. The widget's script engine
// implements it; a sink uses it only on the calling (script) thread.
class CallingEngine {
public:
    virtual ~CallingEngine() = default;
    // Stops the engine once with `reason`: queued work is dropped and running script is
    // interrupted at its next check. A second call does nothing.
    virtual void terminate(std::string_view reason) = 0;
};

// The failure codes of a request's answer.
enum class RequestFailure : uint8_t {
    None = 0,
    Timeout = 1,
    RateLimited = 2,
    Failed = 3,
    Rejected = 4,
    BadRequest = 5,
    Other = 6,
};

// What a bridge or wallet request's answer callback receives: either "unsupported"
// (no host handles it, or the runtime closed first), or a result text (possibly none)
// with a failure code (`None` for success).
struct RequestResult {
    bool unsupported { true };
    std::optional<std::string> text;
    RequestFailure failure { RequestFailure::None };

    static RequestResult make_unsupported() { return {}; }
    static RequestResult make_result(std::optional<std::string> text, RequestFailure failure)
    {
        return RequestResult { false, std::move(text), failure };
    }
    bool operator==(RequestResult const&) const = default;
};

// Called once with the answer of a request, on whichever thread the answer arrives.
using AnswerCallback = std::function<void(RequestResult)>;

// A request of the widget towards its server side: the request's text and its flag.
struct BridgeRequest {
    std::string text;
    bool flag { false };
};

// The parameters of a wallet "signData" call.
struct SignDataParams {
    std::string type;
    std::optional<std::string> text;
    std::optional<std::string> bytes;
    std::optional<std::string> schema;
    std::optional<std::string> cell;
    std::optional<std::string> network;
    std::optional<std::string> from;
};

// One message of a wallet "sendTransaction" call.
struct WalletMessage {
    std::string address;
    std::string amount;
    std::optional<std::string> payload;
    std::optional<std::string> state_init;
};

// The parameters of a wallet "sendTransaction" call.
struct SendTransactionParams {
    std::optional<int64_t> valid_until;
    std::optional<std::string> network;
    std::optional<std::string> from;
    std::vector<WalletMessage> messages;
};

// A wallet call of the widget's bridge: its method with the checked parameters, and
// the request's text.
struct WalletRequest {
    std::variant<SignDataParams, SendTransactionParams> params;
    std::string text;
};

// How a widget's script engine reports everything it wants from its host. The engine
// calls it on its script thread, outside every lock of its own; no operation fails
// towards the engine. The operations are in slot order. Every operation that takes
// arguments receives the calling engine first.
class HostSink {
public:
    virtual ~HostSink() = default;

    virtual void ops(CallingEngine& engine, std::string_view batch) = 0; // 0
    // May block until the host answers.
    virtual LinkAnswer query(CallingEngine& engine, std::string_view text) = 0; // 1
    virtual void listen(CallingEngine& engine, std::string_view text) = 0; // 2
    virtual void prevent_default(CallingEngine& engine, std::string_view text) = 0; // 3
    virtual void request_frame() = 0; // 4
    virtual void log(CallingEngine& engine, std::string_view level, std::string_view message) = 0; // 5
    virtual void diagnostic(CallingEngine& engine, std::string_view kind, std::string_view message) = 0; // 6
    virtual void stat(CallingEngine& engine, std::string_view text, double number) = 0; // 7
    // `anchor`: the widget's resize anchor as JSON.
    virtual void set_resize_anchor(CallingEngine& engine, std::string_view anchor) = 0; // 8
    virtual void watch_public_data(CallingEngine& engine, bool watch) = 0; // 9
    // `area`: "local" or "session"; `content`: the area's whole content.
    virtual void commit_storage(CallingEngine& engine, std::string_view area, TextMap const& content) = 0; // 10
    // `answer` is called exactly once, possibly before the call returns.
    virtual void bridge_request(CallingEngine& engine, BridgeRequest request, AnswerCallback answer) = 0; // 11
    virtual void wallet_request(CallingEngine& engine, WalletRequest request, AnswerCallback answer) = 0; // 12
    virtual void copy_text(CallingEngine& engine, std::string_view text) = 0; // 13
    // A link or haptic action of the engine's bridge.
    virtual void bridge_action(CallingEngine& engine, std::string_view first, std::string_view second) = 0; // 14
    virtual void mark_loaded() = 0; // 15
    virtual void cpu_report(CallingEngine& engine, CpuReport const& report) = 0; // 16
    virtual void engine_stopped(CallingEngine& engine, std::string_view reason) = 0; // 17
    virtual void anim(CallingEngine& engine, std::string_view text) = 0; // 18
    virtual void task_begin() = 0; // 19
    virtual void task_end() = 0; // 20
};

}
