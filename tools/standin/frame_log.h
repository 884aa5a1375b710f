#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "widget-sandbox/stream/frame.h"

namespace standin {

// A frame with its fields copied out of the reader's buffer, in signature order.
struct OwnedFrame {
    uint32_t runtime_id { 0 };
    uint8_t kind { 0 };
    int64_t integer { 0 };
    bool flag { false };
    std::vector<std::string> strings;
    std::vector<double> floats;
};

OwnedFrame own_frame(widget_sandbox::stream::Frame const& frame);

// A short name of what a kind means ("accepted", "probe", ...).
std::string_view kind_name(uint8_t kind);

// One line describing a frame: its kind and name, its runtime and its fields, long
// texts shortened.
std::string describe_frame(OwnedFrame const& frame);

}
