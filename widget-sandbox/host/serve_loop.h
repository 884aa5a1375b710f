#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "widget-sandbox/host/engine_runtime.h"
#include "widget-sandbox/host/runtime_entry.h"
#include "widget-sandbox/host/widget_runtime.h"
#include "widget-sandbox/service_api/byte_stream.h"
#include "widget-sandbox/service_api/platform_services.h"
#include "widget-sandbox/stream/frame.h"
#include "widget-sandbox/stream/frame_writer.h"

namespace widget_sandbox::host {

// Hands a runtime frame to the entry's runtime; answers an error text that ends the
// connection, empty to go on.
using FrameDelivery = std::function<std::string(RuntimeEntry& entry, stream::Frame const& frame)>;

// Everything one connection's serve loop works with. Built by the helper service start,
// owned by the serve loop for its run.
struct ServeContext {
    std::shared_ptr<service_api::ByteStream> stream;
    // This end's build, compared byte for byte with the messenger's.
    std::string build;
    std::shared_ptr<service_api::PlatformServices> platform;
    std::shared_ptr<stream::FrameWriter> writer;
    // Replaced with the stamps of the opening once it is accepted.
    std::shared_ptr<OpeningRecord const> opening = std::make_shared<OpeningRecord const>();
    // Borrowed; may be null. Called once, after the opening is accepted.
    service_api::LockdownCheck const* lockdown { nullptr };
    // Present when this process can host (then hosting streams are accepted).
    std::optional<RuntimeFactory> runtime_factory;
    // Makes the runtimes of an engine stream.
    EngineRuntimeFactory engine_runtime_factory;
    // The runtime frame deliveries of the two roles.
    FrameDelivery deliver_engine_frame;
    FrameDelivery deliver_hosted_frame;

    // The serve loop's own state. Touched only by the serve loop's thread.
    std::map<uint32_t, std::shared_ptr<RuntimeEntry>> runtimes;
    std::optional<WorkerThread> reaper;
    uint32_t last_opened_id { 0 };
    bool hosting { false };
};

// Serves one connection on the calling thread: reads and checks the opening, answers
// it (kind 64 or 65), then routes frames until the pipe ends or the connection fails;
// on the way out closes and destroys every runtime. Answers the error text, empty when
// the connection ended cleanly.
std::string serve_connection(ServeContext& context);

}
