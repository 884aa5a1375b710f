#pragma once

#include <map>
#include <string>

namespace widget_sandbox::host {

// The runtime payload records, read from the runtime frames' JSON (defined with their
// readers in host_config.h and runtime_frames.h).
struct HostConfig;
struct Theme;
struct ThemeSetup;
struct SafeArea;
struct ChatPayload;
struct BridgeAnswer;
// An ordered map from text to text, sorted by the bytes of the key.
using TextMap = std::map<std::string, std::string>;

class EngineProcessLink;
class EngineRuntime;
class WidgetRuntime;
struct OpeningRecord;
struct RuntimeEntry;

}
