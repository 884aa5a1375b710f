/*
 * Lets a test play both neighbours of a glue, the platform link and the host. The byte builders
 * encode inbound messages, the bench pushes them into the inbox that the glue registered with the
 * sink, and the results are read back from the sink's list, the host texts and the diagnostics.
 * The renderer is a double that comes into being when the glue calls the maker, so the bench's
 * pointer to it is null until then.
 */
#pragma once

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "helper/glue/glue_handle.h"
#include "widget-sandbox/ends/testing/renderer_double.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_writer.h"

namespace helper::glue::testing {

using widget_sandbox::ends::testing::RendererDouble;
using widget_sandbox::json::JsonValue;

// A platform sink that records what the glue sends and keeps the glue's inbox.
class RecordingSink final : public widget_sandbox::remote::PlatformSink {
public:
    // Copies the view, since its bytes need not outlive the call, and locks so that a test may
    // read the list while the glue sends from another thread.
    void send(std::string_view bytes) override
    {
        std::lock_guard guard(lock);
        sent.emplace_back(bytes);
    }
    // Reports no answer and leaves no trace in `sent`, so a test sees a request through its
    // effects alone.
    std::optional<std::string> request(std::string_view) override { return std::nullopt; }
    // Has to run before the first inbound message, because calling an empty std::function throws.
    // The lock does not cover it.
    void set_input_target(std::function<void(std::string)> target) override { inbox = std::move(target); }

    std::mutex lock;
    std::vector<std::string> sent; // Guarded by lock.
    std::function<void(std::string)> inbox;
};

// Takes ints so that 0xFF can be written without a narrowing error; a value keeps its low eight
// bits. Zero bytes are kept like any other.
inline std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values) {
        out.push_back(char(v));
    }
    return out;
}

// Copies the value as it lies in memory, so on a little-endian machine le(uint32_t(1)) gives 1, 0,
// 0, 0. The type sets the width, which is why callers cast their integers.
template<typename T> std::string le(T v)
{
    std::string out(sizeof(T), '\0');
    std::memcpy(out.data(), &v, sizeof(T));
    return out;
}

inline std::string open_control(double ratio) { return bytes({ 0xFF, 1 }) + le(ratio); }
inline std::string press_control(int code, uint64_t id) { return bytes({ 0xFF, code }) + le(id); }
// The length counts the text alone: for "ab" the message is 0xFF, 66, then 2, 0, 0, 0, then the
// two letters, 8 bytes in all.
inline std::string fatal(std::string_view text)
{
    return bytes({ 0xFF, 66 }) + le(uint32_t(text.size())) + std::string(text);
}
// The message has 36 bytes: two of head, the phase at 2, x at 6, y at 14, a fixed 1 at 22, the
// mouse flag at 27 and the button at 32.
inline std::string pointer_message(uint32_t phase, double x, double y, bool mouse, uint32_t button)
{
    return bytes({ 5, 1 }) + le(phase) + le(x) + le(y) + le(uint32_t(1)) + bytes({ 0, mouse ? 1 : 0 }) + le(uint32_t(0))
        + le(button);
}
// Twelve bytes, with the frame at 2, advance at 10 and level at 11.
inline std::string tick_message(uint64_t frame, int advance, int level)
{
    return bytes({ 1, 1 }) + le(frame) + bytes({ advance, level });
}
inline std::string float_message(int kind, double value) { return bytes({ kind, 1 }) + le(value); }
inline std::string hover_message(uint32_t state, double x, double y)
{
    return bytes({ 6, 1 }) + le(state) + le(x) + le(y) + le(uint32_t(0));
}

inline JsonValue event_of(std::string_view type)
{
    auto e = JsonValue::object();
    e.set_str("type", type);
    return e;
}

// A script event {"type":"event","ev":{"type":T, "pointerType":P}}.
inline JsonValue script_event(std::string_view type, std::string_view pointer_type = {})
{
    auto ev = JsonValue::object();
    ev.set_str("type", type);
    // With no pointer type the key is left out altogether, which differs from an empty string
    // under that key.
    if (!pointer_type.empty()) {
        ev.set_str("pointerType", pointer_type);
    }
    auto e = event_of("event");
    e.set("ev", std::move(ev));
    return e;
}

// A glue over a recording sink whose renderer is a double, with the host's messages
// and diagnostics recorded.
struct GlueBench {
    // The maker and the callbacks capture `this`, so the bench must not be moved. Without a
    // renderer the glue is given an empty maker and `renderer` stays null.
    explicit GlueBench(std::string_view scheme = "light", double width = 320, bool with_renderer = true)
    {
        handle = create_glue(scheme, width, sink,
            with_renderer
                ? widget_sandbox::ends::RendererMaker([this](widget_sandbox::ends::RendererStart const& s,
                                                          std::shared_ptr<widget_sandbox::remote::RemoteClient>) {
                      start = s;
                      auto r = std::make_unique<RendererDouble>();
                      r->width = s.inner_width;
                      r->ratio = s.device_pixel_ratio;
                      renderer = r.get();
                      // Read when the maker runs, so a test can set it after building the bench,
                      // as long as the renderer is not made yet.
                      if (prepare) {
                          prepare(*r);
                      }
                      return std::unique_ptr<widget_sandbox::ends::Renderer>(std::move(r));
                  })
                : widget_sandbox::ends::RendererMaker(),
            [] { return 1234.5; });
        handle->attach({ [this](std::string text) {
                            std::lock_guard guard(host_lock);
                            host.push_back(std::move(text));
                        },
            [this](std::string kind, std::string text) {
                std::lock_guard guard(host_lock);
                diagnostics.push_back(kind + "/" + text);
            } });
    }

    void message(std::string const& bytes) { sink->inbox(bytes); }
    void open(double ratio = 2) { message(open_control(ratio)); }
    // Returns a copy made under the lock, so the filters below can walk it while the glue goes on
    // sending.
    std::vector<std::string> sent()
    {
        std::lock_guard guard(sink->lock);
        return sink->sent;
    }
    // The control messages sent (0xFF first), in order.
    std::vector<std::string> controls()
    {
        std::vector<std::string> out;
        for (auto const& s : sent()) {
            if (!s.empty() && uint8_t(s[0]) == 0xFF) {
                out.push_back(s);
            }
        }
        return out;
    }
    // The platform messages sent, by kind byte.
    std::vector<int> platform_kinds()
    {
        std::vector<int> out;
        for (auto const& s : sent()) {
            // Together with `controls` this splits the list by first byte; an empty message
            // appears in neither.
            if (!s.empty() && uint8_t(s[0]) != 0xFF) {
                out.push_back(uint8_t(s[0]));
            }
        }
        return out;
    }
    void clear()
    {
        std::lock_guard guard(sink->lock);
        sink->sent.clear();
        // Taken while the sink's lock is held. The sink and the host callbacks take one lock at a
        // time, so this order cannot deadlock with them. Diagnostics are kept.
        std::lock_guard host_guard(host_lock);
        host.clear();
    }
    GlueState& state() { return handle->glue_for_testing().state_for_testing(); }

    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<GlueHandle> handle;
    RendererDouble* renderer { nullptr };
    std::function<void(RendererDouble&)> prepare;
    widget_sandbox::ends::RendererStart start;
    std::mutex host_lock;
    std::vector<std::string> host;
    std::vector<std::string> diagnostics;
};

}
