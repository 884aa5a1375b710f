/*
 * Turns an engine's storage, bridge and wallet calls into sends on the link. A request first gets
 * a number and a place for its callback in the shared table, and only then is sent, so an answer
 * that arrives at once finds its callback waiting.
 */
#include "widget-sandbox/host/engine_stream/forwarding_proxy.h"

#include "widget-sandbox/host/engine_stream/request_texts.h"

namespace widget_sandbox::host {

std::optional<uint64_t> EngineRuntimeState::register_request(AnswerCallback answer)
{
    std::unique_lock guard(lock);
    if (closed || request_counter >= max_request_number) {
        // Released before the callback runs, because the callback may come back and take the same
        // lock.
        guard.unlock();
        answer(RequestResult::make_unsupported());
        return std::nullopt;
    }
    // Numbers start at 1, and the check above keeps them within the signed 64-bit range, so the
    // casts at the sends lose nothing.
    uint64_t const number = ++request_counter;
    requests.emplace(number, std::move(answer));
    return number;
}

void ForwardingProxy::commit_storage(CallingEngine&, std::string_view area, TextMap const& content)
{
    (void)m_link->commit_storage(storage_commit_text(area, content));
}

void ForwardingProxy::bridge_request(CallingEngine&, BridgeRequest request, AnswerCallback answer)
{
    auto const number = m_state->register_request(std::move(answer));
    if (!number) {
        // The callback has already been called with "unsupported", so there is nothing left to
        // answer or send.
        return;
    }
    // A send that fails leaves the request waiting; the close answers it.
    (void)m_link->bridge_request(static_cast<int64_t>(*number), request.text, request.flag);
}

void ForwardingProxy::wallet_request(CallingEngine&, WalletRequest request, AnswerCallback answer)
{
    // Bridge and wallet requests share one counter: a bridge request numbered 1 is followed by a
    // wallet request numbered 2.
    auto const number = m_state->register_request(std::move(answer));
    if (!number) {
        return;
    }
    (void)m_link->wallet_request(static_cast<int64_t>(*number), wallet_request_text(request));
}

}
