#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/heap/module_records.h"

// Script records: ParseScript, which parses, checks and compiles a classic script once and
// keeps the names GlobalDeclarationInstantiation needs as plain lists, and ScriptEvaluation,
// which instantiates the global declarations from those lists and runs the script once.
namespace ozmin::vm {

namespace script_texts {
inline constexpr std::string_view evaluated_once = "a Script is evaluated once";
}

// ParseScript: the new record or the diagnostics' messages. A parse the host's interrupt poll
// stopped gives the one message "Script terminated: interrupted" and leaves the agent
// interrupted with a step budget of 1. A compile limit gives its one text and no record.
struct ParsedScript {
    ScriptIndex script;
    std::vector<std::string> diagnostics;
};
ParsedScript parse_script(Agent& agent, std::string_view source, RealmIndex realm, uint64_t host_defined);

// ScriptEvaluation: GlobalDeclarationInstantiation in the realm's global environment (its
// first failure leaves no binding of a later step and the script still unevaluated), then
// the script's code; the completion value or the thrown value. A second evaluation of one
// record stops the engine.
JsResult<Value> script_evaluation(Agent& agent, ScriptIndex script);

}
