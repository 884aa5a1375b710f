#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "widget-sandbox/host/engine_stream/engine_handle.h"

namespace widget_sandbox::host::testing {

// What the scripted engines of a test were given, in order, one line each. Thread-safe.
class EngineJournal {
public:
    void add(std::string line);
    std::vector<std::string> lines() const;
    // The lines that start with `prefix`.
    std::vector<std::string> lines_starting(std::string_view prefix) const;

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines; // Guarded by m_lock.
};

struct ScriptedSandboxOptions {
    // When set, every start fails with this text and starts no thread.
    std::optional<std::string> refusal;
    // The chat-data check's flag: when set, checked chat data carries nothing.
    bool withhold_chat_data { false };
};

// A sandbox start whose engines run on a real "widget.sandbox" job thread but execute
// no script: every job is written to `journal` as it runs, in the engine's order, and
// an event (kind 4) whose text is an object with a "host" member makes the engine call
// its host sink (or, for "report", the report sink) on the script thread:
//   {"host":"<sink operation>", "text":..., "a":..., "b":..., "number":..., "flag":...,
//    "area":..., "content":{...}, "method":..., "params":{...}, "numbers":[...], "json":...}
// Answers of blocking calls and request callbacks are journalled too. A terminated
// engine reports `engine_stopped` once and drops every later job; `evaluate("journal")`
// answers the journal's lines joined by line feeds.
SandboxStart scripted_sandbox_start(std::shared_ptr<EngineJournal> journal, ScriptedSandboxOptions options = {});

// The number of live threads of this process whose system name is `name`.
int live_threads_named(std::string_view name);
// The number of live "widget.sandbox", "widget.probe" and "widget.reaper" threads.
int live_runtime_threads();
// Waits until `live_runtime_threads` is `count` and answers the last count seen. A
// joined thread lingers in /proc for a moment after its join returns, and the reaper
// ends threads unseen by the pipe, so this polls, bounded so that a leak fails.
int wait_for_live_runtime_threads(int count);

}
