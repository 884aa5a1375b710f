#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ozmin-safe/ozmin_embed/engine.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm::embedding {

// The host functions one engine may have.
inline constexpr uint32_t max_host_functions = 32;

// EmbedEngine::define_host_function: a global function `name` (writable, enumerable,
// configurable; length 2) whose calls go to the embedder's `call_host_function` with the host
// id that `append_callback` gives. `append_callback` adds the embedder's callback to its list
// and answers its index; it runs once the name passed the identifier check. Gives the failure
// text, or none on success.
std::optional<std::string> define_host_function(
    EngineHandle& handle, std::string_view name, std::function<uint32_t()> const& append_callback);

// The body of every host function: the call of slot `slot` with at most 8 arguments
// converted, and the host's answer converted back.
JsResult<Value> host_function_dispatch(uint32_t slot, Agent& agent, ArgumentsList arguments);

// The number of names in the process's host function name table.
size_t host_function_name_count_for_testing();

}
