#pragma once

#include <string>
#include <string_view>

#include "widget-sandbox/host/forward.h"
#include "widget-sandbox/host/host_sink.h"

namespace widget_sandbox::host {

// The text of a wallet request frame: the JSON array [1, method, parameters, request
// text]. Parameters keep a fixed member order and leave absent members out.
std::string wallet_request_text(WalletRequest const& request);

// The text of a storage commit frame: an object whose one member, "local" when `area`
// is exactly "local" and "session" otherwise, holds `content` as an object of strings
// in key order.
std::string storage_commit_text(std::string_view area, TextMap const& content);

}
