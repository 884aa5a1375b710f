#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "widget-sandbox/host/hosted/renderer_handle.h"
#include "widget-sandbox/remote/font_measure_cache.h"
#include "widget-sandbox/remote/remote_client.h"

namespace helper::glue {

class Glue;
struct GlueState;

// A job of the renderer channel's serial executor.
using GlueJob = std::function<void(Glue&, GlueState&)>;

// What the glue, its renderer end, its remote client and its handle share: the platform
// sink, the job queue, the host's callbacks and the channel's flags. Thread-safe: every
// member below is read and written under `lock`, never held while a sink runs.
class RendererChannel final : public widget_sandbox::remote::PlatformLink {
public:
    explicit RendererChannel(std::shared_ptr<widget_sandbox::remote::PlatformSink> sink)
        : m_sink(std::move(sink))
    {
    }

    bool is_link_closed() const override
    {
        std::lock_guard guard(lock);
        return link_closed;
    }
    widget_sandbox::remote::PlatformSink& sink() override { return *m_sink; }
    // Neither closed nor link-closed.
    bool is_live() const
    {
        std::lock_guard guard(lock);
        return !closed && !link_closed;
    }

    mutable std::mutex lock;
    // Guarded by lock.
    std::deque<GlueJob> queue;
    std::optional<widget_sandbox::host::hosted::RendererCallbacks> host;
    bool running { false };
    bool closed { false };
    bool link_closed { false };
    bool frozen { false };

    // The canvas fonts of the renderer's text-measurement hook: at most 64 font texts and
    // two budgets of 64, under the cache's own lock. A measurement holds that lock across its
    // request and its report, so the report takes `lock` inside it; nothing takes them the
    // other way round.
    std::shared_ptr<widget_sandbox::remote::FontMeasureCache> const fonts {
        std::make_shared<widget_sandbox::remote::FontMeasureCache>()
    };

private:
    std::shared_ptr<widget_sandbox::remote::PlatformSink> const m_sink;
};

}
