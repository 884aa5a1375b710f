/*
 * Turns a hosted link into a renderer handle in two stages. The factory puts a sink over the link
 * and gives the glue a maker; the maker, when called, runs the builder that creates the widget
 * renderer. With a microsecond clock, one recorder is shared by the taps around the sink, the
 * incoming messages and the handle.
 */
#include "helper/renderer_factory.h"

#include <mutex>
#include <random>

#include "helper/glue/glue_handle.h"
#include "helper/glue/message_taps.h"
#include "helper/widget_renderer.h"
#include "renderer/master_sheet.h"

namespace helper {

namespace hosted = widget_sandbox::host::hosted;
namespace ends = widget_sandbox::ends;

RendererBuilder product_renderer_builder()
{
    // Without the service's defaults the builder's renderers share a context of their own.
    auto own = std::make_shared<std::shared_ptr<LayoutDefaults const>>();
    // Flag and slot are held by shared pointer, so copies of the returned builder still share one
    // context, made once even when several threads open at the same time.
    auto once = std::make_shared<std::once_flag>();
    return [own, once](std::shared_ptr<LayoutDefaults const> const& layout, ends::RendererStart const& start,
               std::shared_ptr<widget_sandbox::remote::RemoteClient> client) -> std::unique_ptr<ends::Renderer> {
        std::shared_ptr<LayoutDefaults const> shared = layout;
        if (!shared) {
            std::call_once(*once, [&] { *own = brindle::document::make_shared_engine_context(); });
            shared = *own;
        }
        // The id maps hash with a key the widget cannot know.
        std::random_device random;
        // The first draw fills the upper 32 bits and the second the lower ones, anew for each
        // renderer.
        std::uint64_t const key = (static_cast<std::uint64_t>(random()) << 32) ^ random();
        return std::make_unique<WidgetRenderer>(
            start, std::move(client), std::move(shared), std::string(renderer::master_sheet()), key);
    };
}

hosted::RendererFactory make_renderer_factory(std::shared_ptr<LayoutDefaults const> layout,
    std::function<double()> milliseconds, std::optional<widget_sandbox::service_api::MicrosClock> micros,
    RendererBuilder builder)
{
    ends::RendererMaker maker;
    // An empty builder must leave the maker empty too; a wrapped one would look callable and throw
    // when called.
    if (builder) {
        maker = [layout, builder](
                    ends::RendererStart const& start, std::shared_ptr<widget_sandbox::remote::RemoteClient> client) {
            return builder(layout, start, std::move(client));
        };
    }
    // The opening record is not kept: the factory lets it go when it returns.
    return [maker, milliseconds, micros](std::shared_ptr<widget_sandbox::host::OpeningRecord const>,
               std::string_view scheme, double inner_width,
               std::shared_ptr<hosted::HostedLink> link) -> base::Result<std::shared_ptr<hosted::RendererHandle>> {
        // A null link is no error: the result is a success holding a null handle.
        if (!link) {
            return std::shared_ptr<hosted::RendererHandle>();
        }
        auto sink = std::make_shared<glue::HostedLinkSink>(link);
        // 1. Without taps.
        if (!micros) {
            return std::shared_ptr<hosted::RendererHandle>(
                glue::create_glue(scheme, inner_width, sink, maker, milliseconds));
        }
        // 2. With taps around the link, the inbound messages and the handle.
        auto recorder = std::make_shared<glue::TapRecorder>(*micros, scheme, sink);
        auto link_tap = std::make_shared<glue::LinkTap>(recorder, sink);
        auto handle = glue::create_glue(scheme, inner_width, link_tap, maker, milliseconds);
        if (!handle) {
            return std::shared_ptr<hosted::RendererHandle>();
        }
        // Set only once the glue exists, so a failed creation leaves the link's input target
        // alone.
        link->set_input_target(glue::make_inbound_tap(recorder, link_tap));
        return std::shared_ptr<hosted::RendererHandle>(std::make_shared<glue::HandleTap>(recorder, handle));
    };
}

}
