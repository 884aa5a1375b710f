/*
 * Supplies a widget runtime that never runs a widget. The factory gives each runtime its link, and
 * the first start reports one failure through it and leaves the runtime closed. A close that comes
 * before the start suppresses that report, because both go through the same StartState. Other
 * inputs are dropped, and a probe gets a fixed text whatever the state.
 */
#include "widget-sandbox/host/unavailable_runtimes.h"

#include <mutex>

#include "base/failure_text_builder.h"
#include "widget-sandbox/host/host_texts.h"

namespace widget_sandbox::host {

namespace {

// The started/closed bookkeeping of the stand-in.
class StartState {
public:
    // True for the first start of a runtime that is not closed; marks it started and
    // (because the start fails) closed.
    bool begin_failing_start()
    {
        // Check and marking share one lock, so of two racing starts just one gets true.
        std::lock_guard lock(m_lock);
        if (m_closed || m_started) {
            return false;
        }
        m_started = true;
        m_closed = true;
        return true;
    }
    void close()
    {
        std::lock_guard lock(m_lock);
        m_closed = true;
    }

private:
    std::mutex m_lock;
    // Guarded by m_lock.
    bool m_started { false };
    bool m_closed { false };
};

class UnavailableWidgetRuntime final : public WidgetRuntime {
public:
    explicit UnavailableWidgetRuntime(std::shared_ptr<EngineProcessLink> link)
        : m_link(std::move(link))
    {
    }

    void start(std::string, HostConfig&&, ThemeSetup&&) override
    {
        // The lock is already released when the link is called, so a close() made from within that
        // call would not deadlock.
        if (m_state.begin_failing_start()) {
            (void)m_link->runtime_failure(
                base::fill_text(texts::widget_could_not_be_built, texts::runtime_not_built_in));
        }
    }
    void update_theme(Theme&&) override { }
    void set_safe_area(SafeArea const&) override { }
    void set_chat_data(ChatPayload&&) override { }
    void set_visible(bool) override { }
    void end_widget(std::string) override { }
    void answer_request(int64_t, BridgeAnswer&&) override { }
    std::string probe(std::string_view) override { return std::string(texts::no_runtime); }
    void deliver_text(std::string) override { }
    void close() override { m_state.close(); }

private:
    std::shared_ptr<EngineProcessLink> m_link;
    StartState m_state;
};

}

RuntimeFactory unavailable_widget_runtime_factory()
{
    // Each call makes a runtime with its own StartState; the opening record is not used.
    return [](std::shared_ptr<EngineProcessLink> link,
               std::shared_ptr<OpeningRecord const>) -> std::shared_ptr<WidgetRuntime> {
        return std::make_shared<UnavailableWidgetRuntime>(std::move(link));
    };
}

}
