#include "helper/helper_service.h"

#include "canvas/canvas_context.h"
#include "canvas/canvas_query.h"
#include "helper/hosted_components.h"
#include "helper/renderer_factory.h"
#include "widget-sandbox/engine/sandbox_start.h"
#include "widget-sandbox/host/engine_stream/script_engine_runtime.h"
#include "widget-sandbox/host/hosted/served_runtime.h"
#include "widget-sandbox/host/runtime_frames/runtime_frames.h"
#include "widget-sandbox/host/serve_loop.h"
#include "widget-sandbox/stream/frame_writer.h"

namespace helper {

using namespace widget_sandbox;

std::shared_ptr<LayoutDefaults const> make_layout_defaults() { return brindle::document::make_shared_engine_context(); }

std::string start_helper_service(std::shared_ptr<widget_sandbox::service_api::ByteStream> pipe, std::string build,
    widget_sandbox::service_api::LockdownCheck const* lockdown,
    std::shared_ptr<widget_sandbox::service_api::PlatformServices> platform,
    std::optional<widget_sandbox::service_api::MicrosClock> micros_clock)
{
    // The canvas warm-up: a zero-sized canvas under a zero allowance asked "getTransform"
    // once, so the canvas code's first use is not inside a widget's batch.
    {
        auto context = canvas::canvas_context_new(0, 0, 0, 0);
        auto arguments = json::JsonValue::array();
        auto image = json::JsonValue::object();
        image.set_str("b64", "AAAA");
        arguments.push(std::move(image));
        json::JsonValue answer;
        canvas::canvas_query(answer, context, "getTransform", arguments);
    }

    // The layout engine's names, interned once for every renderer of the process.
    auto layout_defaults = make_layout_defaults();

    // The renderer factory over the layout defaults and the clocks.
    std::function<double()> milliseconds = [platform] { return platform->steady_seconds() * 1000.0; };
    auto renderer_factory
        = make_renderer_factory(layout_defaults, milliseconds, std::move(micros_clock), product_renderer_builder());

    // The writer and the serve context; the serve loop runs to its end here.
    std::string error;
    {
        host::ServeContext context;
        context.stream = pipe;
        context.build = std::move(build);
        context.platform = platform;
        context.writer = std::make_shared<stream::FrameWriter>(pipe);
        context.lockdown = lockdown;
        // Every widget runs the bundles of the connection's opening; the debug probe stays off.
        auto sandbox
            = widget_sandbox::engine::widget_sandbox_start_from_opening(widget_sandbox::engine::DebugEvaluation::Off);
        context.engine_runtime_factory = host::script_engine_runtime_factory(sandbox);
        context.runtime_factory = host::hosted::widget_runtime_factory(
            product_hosted_components(platform, context.engine_runtime_factory, sandbox, renderer_factory));
        context.deliver_engine_frame = host::deliver_engine_frame;
        context.deliver_hosted_frame = host::deliver_hosted_frame;
        error = host::serve_connection(context);
        // The context goes here: the pipe, the platform, the writer, the opening, any
        // runtime left and the reaper.
    }
    return error;
}

}
