#include "helper/helper_service.h"

#include "helper/hosted_components.h"
#include "widget-sandbox/host/engine_stream/script_engine_runtime.h"
#include "widget-sandbox/host/hosted/served_runtime.h"
#include "widget-sandbox/host/runtime_frames/runtime_frames.h"
#include "widget-sandbox/host/serve_loop.h"
#include "widget-sandbox/stream/frame_writer.h"

namespace helper {

using namespace widget_sandbox;

std::shared_ptr<LayoutDefaults const> make_layout_defaults()
{
    return std::make_shared<LayoutDefaults const>(
        LayoutDefaults { brindle::string_id::StringIdTable::with_builtin_names() });
}

std::string start_helper_service(std::shared_ptr<widget_sandbox::service_api::ByteStream> pipe, std::string build,
    widget_sandbox::service_api::LockdownCheck const* lockdown,
    std::shared_ptr<widget_sandbox::service_api::PlatformServices> platform,
    std::optional<widget_sandbox::service_api::MicrosClock> micros_clock)
{
    // 1. FIXME: the canvas warm-up (a zero-sized canvas asked "getTransform" once) comes
    // with the canvas executor.

    // 2-3. The layout engine's names, interned once for every renderer of the process.
    auto layout_defaults = make_layout_defaults();

    // 4. The clocks and the factories. FIXME: the renderer factory (the helper glue over
    // the layout defaults, the milliseconds clock and the optional microsecond clock)
    // and the widget runtimes come with the in-process host; until then a runtime that
    // is started reports that it cannot start its widget.
    auto milliseconds = [platform] { return platform->steady_seconds() * 1000.0; };
    (void)milliseconds;
    (void)micros_clock;

    // 5-6. The writer and the serve context; the serve loop runs to its end here.
    std::string error;
    {
        host::ServeContext context;
        context.stream = pipe;
        context.build = std::move(build);
        context.platform = platform;
        context.writer = std::make_shared<stream::FrameWriter>(pipe);
        context.lockdown = lockdown;
        // FIXME: the widget's script engine comes with the widget sandbox engine; until
        // then every engine-stream start fails with kind 86.
        context.engine_runtime_factory = host::script_engine_runtime_factory(host::engineless_sandbox_start());
        // FIXME: the hosted runtimes' validator context and renderer come with their
        // subsystems; until then every hosted start fails with kind 86.
        context.runtime_factory = host::hosted::widget_runtime_factory(
            product_hosted_components(platform, context.engine_runtime_factory, host::engineless_sandbox_start()));
        context.deliver_engine_frame = host::deliver_engine_frame;
        context.deliver_hosted_frame = host::deliver_hosted_frame;
        error = host::serve_connection(context);
        // 7. The context goes here: the pipe, the platform, the writer, the opening, any
        // runtime left and the reaper.
    }
    return error;
}

}
