#pragma once

#include <memory>
#include <string_view>

#include "widget-sandbox/host/engine_process_link.h"
#include "widget-sandbox/host/engine_stream/engine_runtime_state.h"
#include "widget-sandbox/host/host_sink.h"

namespace widget_sandbox::host {

// The host sink of an engine whose host lives in the messenger: every host call becomes
// an out-kind frame on the runtime's link (kinds 66 to 86); `query` blocks until the
// messenger's answer (kind 19). Bridge and wallet requests wait in the runtime's request
// table for their answer (kind 17). A closed link makes every send a no-op.
// Called on the script thread; thread-safe.
class ForwardingProxy final : public HostSink {
public:
    ForwardingProxy(std::shared_ptr<EngineProcessLink> link, std::shared_ptr<EngineRuntimeState> state)
        : m_link(std::move(link))
        , m_state(std::move(state))
    {
    }

    void ops(CallingEngine&, std::string_view batch) override { (void)m_link->ops(batch); }
    LinkAnswer query(CallingEngine&, std::string_view text) override { return m_link->query(text); }
    void listen(CallingEngine&, std::string_view text) override { (void)m_link->listen(text); }
    void prevent_default(CallingEngine&, std::string_view text) override { (void)m_link->prevent_default(text); }
    void request_frame() override { (void)m_link->request_frame(); }
    void log(CallingEngine&, std::string_view level, std::string_view message) override
    {
        (void)m_link->log(level, message);
    }
    void diagnostic(CallingEngine&, std::string_view kind, std::string_view message) override
    {
        (void)m_link->diagnostic(kind, message);
    }
    // The messenger takes no statistics.
    void stat(CallingEngine&, std::string_view, double) override { }
    void set_resize_anchor(CallingEngine&, std::string_view anchor) override
    {
        (void)m_link->set_resize_anchor(anchor);
    }
    void watch_public_data(CallingEngine&, bool watch) override { (void)m_link->watch_public_data(watch); }
    void commit_storage(CallingEngine&, std::string_view area, TextMap const& content) override;
    void bridge_request(CallingEngine&, BridgeRequest request, AnswerCallback answer) override;
    void wallet_request(CallingEngine&, WalletRequest request, AnswerCallback answer) override;
    void copy_text(CallingEngine&, std::string_view text) override { (void)m_link->copy_text(text); }
    void bridge_action(CallingEngine&, std::string_view first, std::string_view second) override
    {
        (void)m_link->bridge_action(first, second);
    }
    void mark_loaded() override { (void)m_link->mark_loaded(); }
    void cpu_report(CallingEngine&, CpuReport const& report) override { m_link->cpu_report(report); }
    void engine_stopped(CallingEngine&, std::string_view reason) override { (void)m_link->runtime_failure(reason); }
    void anim(CallingEngine&, std::string_view text) override { (void)m_link->anim(text); }
    void task_begin() override { (void)m_link->task_begin(); }
    void task_end() override { (void)m_link->task_end(); }

private:
    std::shared_ptr<EngineProcessLink> const m_link;
    std::shared_ptr<EngineRuntimeState> const m_state;
};

}
