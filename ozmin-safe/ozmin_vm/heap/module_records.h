#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/heap/indexes.h"
#include "ozmin-safe/ozmin_vm/heap/module_export_names.h"

namespace ozmin::vm {

// The [[Status]] of a cyclic module record. The order matters: evaluating-async and evaluated
// are the statuses above evaluating.
enum class ModuleStatus : uint8_t {
    New = 0,
    Unlinked = 1,
    Linking = 2,
    Linked = 3,
    Evaluating = 4,
    EvaluatingAsync = 5,
    Evaluated = 6,
};

// An ImportEntry: the empty value as `import_name` stands for namespace-object (`import * as`).
struct ModuleImportEntry {
    Value local_name;
    Value import_name;
    ModuleRequestIndex request;
};

// A local ExportEntry.
struct ModuleLocalExport {
    Value export_name;
    Value local_name;
};

// An indirect ExportEntry: the empty value as `import_name` stands for all (`export * as x from`).
struct ModuleIndirectExport {
    Value export_name;
    Value import_name;
    ModuleRequestIndex request;
};

// A top-level lexical declaration of a module body. Function declarations are instantiated
// by the module's prologue executable, which runs in the new environment.
struct ModuleLexicalDeclaration {
    Value name;
    bool is_constant { false };
};

// An ECMA-262 Source Text Module Record with the Cyclic Module Record fields it inherits.
// `evaluation_error` and `top_level_promise` are empty when absent; the handles are none when
// absent.
struct SourceTextModuleRecord {
    RealmIndex realm;
    ModuleEnvironmentIndex environment;
    // The module namespace exotic object, once made.
    ModuleIndex namespace_object;
    // An opaque number of the host's (the shell's file number).
    uint64_t host_defined { 0 };
    // [[LoadedModules]]: each request that loading answered, with its module.
    std::vector<std::pair<ModuleRequestIndex, SourceTextModuleIndex>> loaded_modules;

    ModuleStatus status { ModuleStatus::New };
    Value evaluation_error;
    std::optional<uint32_t> dfs_index;
    std::optional<uint32_t> dfs_ancestor_index;
    std::vector<ModuleRequestIndex> requested_modules;
    bool has_tla { false };
    SourceTextModuleIndex cycle_root;
    // Absent: unset; `async_evaluation_done`: done.
    std::optional<uint32_t> async_evaluation_order;
    // The promise of [[TopLevelCapability]].
    Value top_level_promise;
    std::vector<SourceTextModuleIndex> async_parent_modules;
    std::optional<uint32_t> pending_async_dependencies;

    SourceCodeIndex source_code;
    // The body, taken out when it runs, and the prologue that instantiates the top-level
    // function declarations, taken out when the environment is made.
    ExecutableIndex ecmascript_code;
    ExecutableIndex prologue_code;
    // The import.meta object, once made.
    Value import_meta;
    std::vector<ModuleImportEntry> import_entries;
    std::vector<ModuleLocalExport> local_export_entries;
    std::vector<ModuleIndirectExport> indirect_export_entries;
    std::vector<ModuleRequestIndex> star_export_entries;
    std::vector<Value> var_declared_names;
    std::vector<ModuleLexicalDeclaration> lexical_declarations;
    // `export default` of an expression or a class: the hidden binding "*default*".
    bool has_default_binding { false };
};

inline constexpr uint32_t async_evaluation_done = 0xFFFFFFFF;

// A top-level lexical declaration of a script: its name and whether it is `const`.
struct ScriptLexicalName {
    std::string name;
    bool is_constant { false };
};

// An ECMA-262 Script Record: the realm, the compiled body (none once it ran) and the names
// GlobalDeclarationInstantiation reads, as owned texts in source order (repeats kept where
// the instantiation filters them).
struct ScriptRecord {
    RealmIndex realm;
    SourceCodeIndex source_code;
    ExecutableIndex executable;
    bool is_strict { false };
    uint64_t host_defined { 0 };
    std::vector<ScriptLexicalName> lexical_declarations;
    // VarDeclaredNames: every `var` name and the top-level function declarations.
    std::vector<std::string> var_names;
    // The functions the body's prologue instantiates, one per name.
    std::vector<std::string> function_names;
    // The bound names of the `var` declarators.
    std::vector<std::string> declared_var_names;
    // The block functions of sloppy code that also get a global var binding (ECMA-262 B.3.2.2).
    std::vector<std::string> hoisted_function_names;
    std::vector<std::pair<ModuleRequestIndex, SourceTextModuleIndex>> loaded_modules;
};

// The [[ScriptOrModule]] value of execution contexts and functions: the record's number as an
// integer, negative for a script and positive for a module; nothing reads it as a value. No
// value tag names these records: the collector reads these values as the records' handles.
inline Value script_or_module_of(ScriptIndex script) { return Value::integer(-int64_t(script.value())); }
inline Value script_or_module_of(SourceTextModuleIndex module) { return Value::integer(int64_t(module.value())); }
// The module a [[ScriptOrModule]] value names; none for a script or no record.
inline SourceTextModuleIndex module_of_script_or_module(Value script_or_module)
{
    if (!script_or_module.is_integer() || script_or_module.inline_integer() <= 0) {
        return SourceTextModuleIndex();
    }
    return SourceTextModuleIndex::from_u32(uint32_t(script_or_module.inline_integer()));
}

}
