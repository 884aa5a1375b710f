#pragma once

#include <cstdint>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/heap/environment_records.h"

namespace ozmin::vm {

// The ECMAScript code state of an execution context.
struct CodeState {
    Environment lexical_environment;
    Environment variable_environment;
    // The this cache: meaningful only while `this_cache_environment` equals the variable
    // environment; an empty `this_cache_value` stands for the realm's global this, read on
    // first use.
    Environment this_cache_environment;
    Value this_cache_value;
    // The source code record of the running code.
    SourceCodeIndex source_code;
    // The PrivateEnvironment record (none = no private names in scope).
    PrivateEnvironmentIndex private_environment;
    bool strict { false };
};

// One entry of the agent's execution-context stack; the top entry is the running execution
// context. Built-in functions run in contexts without code state.
struct ExecutionContext {
    // The Script or Module record (empty for built-in functions).
    Value script_or_module;
    std::optional<CodeState> code;
    // The function object (empty for scripts, modules and eval code).
    Value function;
    RealmIndex realm;
};

}
