#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ozmin-safe/ozmin_embed/host_value.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"

namespace ozmin::vm::embedding {

// A thrown value as an entry result: the termination kinds when the script was ending, else
// one line of text ("Name: message", the stack on the next line). Never throws into script:
// every failure while converting falls back to a plainer text.
EntryResult error_value_to_text(Agent& agent, Thrown thrown);
// A completion as an entry result: strings become text, numbers numbers, everything else
// `Other`; a throw goes to `error_value_to_text`.
EntryResult completion_to_entry_result(Agent& agent, JsResult<Value> completion);
// The script failure of a source that did not parse: "SyntaxError: " and the first message.
EntryResult syntax_error_text(std::optional<std::string_view> first_message);
// The text of a caught engine stop ("the engine panicked" when it carries none).
std::string panic_payload_to_text(EngineStop const& stop);
// An engine string of bytes that may hold WTF-8 or invalid UTF-8: encoded surrogates are
// kept (a high and a low one in a row join into one character), every other invalid
// sequence becomes U+FFFD.
Value host_raw_text_to_string(Agent& agent, std::string_view bytes);
// `bytes` with every byte that does not begin a complete valid UTF-8 sequence (surrogates
// count as invalid) replaced by U+FFFD.
std::string repair_utf8(std::string_view bytes);

}
