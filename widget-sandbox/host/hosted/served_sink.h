#pragma once

#include <memory>
#include <mutex>

#include "widget-sandbox/host/engine_process_link.h"
#include "widget-sandbox/host/host_sink.h"
#include "widget-sandbox/host/hosted/hosted_runtime_state.h"

namespace widget_sandbox::host::hosted {

// The start state of a hosted runtime that the sink marks when the engine stopped on
// its own. Only the flag the sink touches; the runtime keeps the rest.
class EndedFlag {
public:
    void set()
    {
        std::lock_guard lock(m_lock);
        m_ended = true;
    }
    bool is_set() const
    {
        std::lock_guard lock(m_lock);
        return m_ended;
    }

private:
    mutable std::mutex m_lock;
    bool m_ended { false }; // Guarded by m_lock.
};

// The in-process host's sink: the script's ops, queries, listens, preventDefaults and
// animations pass the validator on the calling (script) thread and then become host
// thread steps; the messenger-bound operations go to the forwarding sink unchanged.
// Holds the host only weakly.
class ServedSink final : public HostSink {
public:
    ServedSink(std::weak_ptr<HostedRuntimeState> host, std::weak_ptr<EndedFlag> ended, std::shared_ptr<HostSink> proxy,
        std::shared_ptr<EngineProcessLink> link)
        : m_host(std::move(host))
        , m_ended(std::move(ended))
        , m_proxy(std::move(proxy))
        , m_link(std::move(link))
    {
    }

    void ops(CallingEngine& engine, std::string_view batch) override;
    LinkAnswer query(CallingEngine& engine, std::string_view text) override;
    void listen(CallingEngine& engine, std::string_view text) override;
    void prevent_default(CallingEngine& engine, std::string_view text) override;
    void request_frame() override;
    void log(CallingEngine& engine, std::string_view level, std::string_view message) override;
    void diagnostic(CallingEngine& engine, std::string_view kind, std::string_view message) override;
    void stat(CallingEngine& engine, std::string_view text, double number) override;
    void set_resize_anchor(CallingEngine& engine, std::string_view anchor) override;
    void watch_public_data(CallingEngine& engine, bool watch) override;
    void commit_storage(CallingEngine& engine, std::string_view area, TextMap const& content) override;
    void bridge_request(CallingEngine& engine, BridgeRequest request, AnswerCallback answer) override;
    void wallet_request(CallingEngine& engine, WalletRequest request, AnswerCallback answer) override;
    void copy_text(CallingEngine& engine, std::string_view text) override;
    void bridge_action(CallingEngine& engine, std::string_view first, std::string_view second) override;
    void mark_loaded() override;
    void cpu_report(CallingEngine& engine, CpuReport const& report) override;
    void engine_stopped(CallingEngine& engine, std::string_view reason) override;
    void anim(CallingEngine& engine, std::string_view text) override;
    void task_begin() override { }
    void task_end() override { }

private:
    // The validator's answer for `text`, or none when the host has no validator.
    std::optional<std::string> validate(HostedRuntimeState& host, std::string_view function, std::string_view text);

    std::weak_ptr<HostedRuntimeState> const m_host;
    std::weak_ptr<EndedFlag> const m_ended;
    std::shared_ptr<HostSink> const m_proxy;
    std::shared_ptr<EngineProcessLink> const m_link;
};

}
