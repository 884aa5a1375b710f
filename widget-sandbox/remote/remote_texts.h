#pragma once

#include <string_view>

namespace widget_sandbox::remote::texts {

// The remote client's failure texts, kept in its failure slot.
inline constexpr std::string_view request_past_caps = "a request past the caps";
inline constexpr std::string_view request_got_no_answer = "a request got no answer";
inline constexpr std::string_view answer_did_not_decode = "an answer did not decode";
inline constexpr std::string_view message_past_caps = "a message past the caps";

}
