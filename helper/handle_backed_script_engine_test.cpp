/*
 * Checks the forwarding engine against a handle that writes down the calls it gets. A single test
 * makes some calls, compares the log, stops the engine and then shows that further calls no longer
 * reach the handle.
 */
#include <gtest/gtest.h>

#include "helper/handle_backed_script_engine.h"

using namespace widget_sandbox::host;
using helper::HandleBackedScriptEngine;

namespace {

// Logs a line per call, with the argument where a test needs to see it. `evaluate` is the
// exception: it answers with a text and logs nothing.
class RecordingHandle final : public EngineHandle {
public:
    std::vector<std::string> lines;

    void set_host_sink(std::shared_ptr<HostSink> sink) override { lines.push_back(sink ? "sink" : "no sink"); }
    bool boot() override
    {
        lines.push_back("boot");
        return true;
    }
    void queue_event(std::string event) override { lines.push_back("event " + event); }
    void queue_activation(std::string event, int32_t gesture) override
    {
        lines.push_back("activation " + event + " " + std::to_string(gesture));
    }
    void queue_frame(double) override { lines.push_back("frame"); }
    void queue_viewport(double, double, double) override { lines.push_back("viewport"); }
    void queue_resize(std::string entries) override { lines.push_back("resize " + entries); }
    void queue_theme(std::string scheme, TextMap) override { lines.push_back("theme " + scheme); }
    void queue_safe_area(SafeArea const&) override { lines.push_back("safe-area"); }
    ChatPayload check_chat_data(ChatPayload data) override
    {
        lines.push_back("check chat");
        // Replaces the text so that the later "chat" line tells whether the checked payload or the
        // raw one was queued.
        data.chat_data = "checked";
        return data;
    }
    void queue_chat_data(ChatPayload data) override { lines.push_back("chat " + data.chat_data.value_or("-")); }
    void queue_visibility(bool) override { lines.push_back("visibility"); }
    void pause(double) override { lines.push_back("pause"); }
    void resume(double) override { lines.push_back("resume"); }
    void charge_cpu(double) override { lines.push_back("charge"); }
    void terminate(std::string reason) override { lines.push_back("terminate " + reason); }
    std::string evaluate(std::string_view text) override { return "evaluated " + std::string(text); }
};

}

TEST(HandleBackedScriptEngine, passes_every_operation_to_the_handle_until_stopped)
{
    auto handle = std::make_shared<RecordingHandle>();
    // The engine copies the pointer, so the handle now has two owners, the test and the engine.
    HandleBackedScriptEngine engine(handle);
    engine.boot();
    engine.queue_event("e");
    // The lowest value with the top bit set, so it must come out as -2147483648 once read as a
    // signed number.
    engine.queue_activation("a", 0x80000000u);
    engine.queue_chat_data(ChatPayload { std::string("raw"), std::nullopt });
    engine.post_terminate("why");
    EXPECT_EQ(engine.evaluate("1"), "evaluated 1");
    // Six lines in call order: the chat call gives two of them and `evaluate` none.
    EXPECT_EQ(handle->lines,
        (std::vector<std::string> {
            "boot", "event e", "activation a -2147483648", "check chat", "chat checked", "terminate why" }));
    engine.stop();
    // The engine's reference is gone, so the handle's release stops its thread.
    EXPECT_EQ(handle.use_count(), 1);
    // The test's own reference keeps the handle alive, so its log can still be read: it must stay
    // at six lines.
    engine.queue_event("dropped");
    EXPECT_EQ(engine.evaluate("1"), "ERROR no runtime");
    EXPECT_EQ(handle->lines.size(), 6u);
}
