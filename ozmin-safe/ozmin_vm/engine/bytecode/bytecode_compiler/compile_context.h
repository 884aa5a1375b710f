#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/scope_analysis.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/executable_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/finaliser_stack.h"
#include "ozmin-safe/ozmin_vm/heap/indexes.h"
#include "ozmin-safe/ozmin_vm/heap/records.h"

namespace vellum::ast {
struct Node;
}

namespace ozmin::vm::bytecode {

// What a statement's compiled code leaves behind.
struct StatementResult {
    enum class Variant : uint8_t {
        Abrupt, // Control never falls out of the statement.
        KnownConstant, // It ended normally with a constant (by its constant-table index) in the result register.
        RuntimeValue, // It ended normally with a value computed at run time in the result register.
        NoValue, // It ended normally without touching the result register.
    };
    // Why an abrupt statement never falls out: a throw (also an expression that always
    // throws), a return (also a statement skipped as unreachable), a break or a continue.
    enum class Abrupt : uint8_t { Throw = 0, Return = 1, Break = 2, Continue = 3 };

    Variant variant { Variant::NoValue };
    Abrupt abrupt { Abrupt::Throw };
    uint32_t constant_index { 0 };

    static StatementResult abrupt_with(Abrupt kind) { return { Variant::Abrupt, kind, 0 }; }
    static StatementResult no_value() { return {}; }
    static StatementResult runtime_value() { return { Variant::RuntimeValue, Abrupt::Throw, 0 }; }
    static StatementResult known_constant(uint32_t index) { return { Variant::KnownConstant, Abrupt::Throw, index }; }
    bool is_abrupt() const { return variant == Variant::Abrupt; }
};

// A binding the current body keeps in a value-stack slot.
struct StackBinding {
    enum class Kind : uint8_t {
        // A declared binding (`symbol`) that lives in the slot.
        NamedSlot = 0,
        // The function's unmapped arguments object.
        Arguments = 1,
        // A copy of an outer binding (`symbol`) read inside loops.
        KeptCapture = 2,
    };
    Kind kind { Kind::NamedSlot };
    vellum::semantic::SymbolId symbol;
    uint32_t slot { 0 };
};

// Where a generator body's returns and yields take their async forms.
enum class GeneratorKind : uint8_t { Generator = 0, AsyncGenerator = 1, None = 2 };

// The state of one code unit's compilation (a script, module, eval body, function body or class
// field initializer): its emission state, the finaliser stack of open constructs and the
// compiler's per-unit settings. Made by the unit's entry point and consumed by `finish`.
class CompileContext {
public:
    // `shared_names` as for `ExecutableContext`.
    explicit CompileContext(Agent& agent, NameStrings* shared_names = nullptr);
    ~CompileContext();
    CompileContext(CompileContext const&) = delete;
    CompileContext& operator=(CompileContext const&) = delete;

    Agent& agent() { return executable.agent(); }

    // Records the first construct the compiler does not support; the unit then throws it as a
    // SyntaxError when it runs.
    void set_compile_error(std::string_view text)
    {
        if (!compile_error) {
            compile_error = text;
        }
    }

    // Whether the compilation must end for want of memory. No collection can run while a unit
    // compiles, so a heap over its limit that a collection could not bring back under it (the
    // agent's own test: what survived the last collection is already over, or the usage is over
    // twice the limit) ends it: the agent terminates for out of memory, statements compile to
    // nothing more and `finish` makes the unit a thrower of the termination text. Below that the
    // agent is only asked to collect at its next check.
    bool out_of_memory();

    // Whether the compiler's recursion, counted from where the outermost compile context of the
    // thread was made, has used its share of the native stack. A recursive compiler asks it
    // before it descends and then records `source_too_deep` as the compile error instead.
    [[gnu::always_inline]] bool native_stack_exhausted() const
    {
        return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < m_native_stack_floor;
    }
    // Reserves a value-stack slot for the symbol's binding: `LoadConstant` undefined under a
    // `StackValue` entry, with a named-slot stack binding at the depth before.
    void reserve_named_slot(SymbolId symbol);
    // A named-slot binding for the value the caller's instruction (or the frame entry) already
    // pushed at the current depth: depth + 1 and a `StackValue` entry, nothing emitted.
    void bind_pushed_slot(SymbolId symbol);
    // Pops the last stack binding and its `StackValue` entry; `PopStack` unless unreachable. The
    // arguments object's slot is forgotten with it.
    void release_named_slot();

    // Emits a complete return from the current body: the exits of the open constructs that a
    // return must run, then `Return`, or, inside a `try` with a `finally` block, a `Jump` recorded
    // for the `finally` code. `await_value` is true for `return` with an argument and the return
    // paths of `yield`.
    void compile_return(bool await_value);
    // `PushExceptionJumpTarget` with a zero target under a new `ExceptionTarget` entry; answers
    // the target to patch to the handler.
    JumpIndex push_exception_target();
    // Pops the `ExceptionTarget` entry and emits `PopExceptionJumpTarget` unless unreachable.
    void pop_exception_target();
    // Copies the result register onto the value stack under a `StackValue` entry.
    void push_copy();
    // Moves the result register onto the value stack (`Load`) under a `StackValue` entry.
    void push_value();
    // Pops the top entry and takes the value back into the result register (`Store`, unless
    // unreachable).
    void pop_value_to_result();
    // Pops the top entry and drops the value (`PopStack`, unless unreachable).
    void drop_value();
    // A `StackValue` entry for a value the caller's instruction pushed.
    void push_stack_value_entry()
    {
        finaliser_stack.push(FinaliserKind::StackValue);
        executable.raise_stack_depth();
    }
    // Pops the top entry (an empty stack is tolerated) and lowers the value-stack depth; the caller
    // emits the instruction that consumes the value.
    void pop_stack_value_entry()
    {
        finaliser_stack.pop_if_any();
        executable.lower_stack_depth();
    }

    // `EnterDeclarativeEnvironment` (or `EnterCatchEnvironment` for a catch clause's
    // parameter) under a `LexicalScope` entry.
    void enter_lexical_scope(Opcode opcode = Opcode::EnterDeclarativeEnvironment);
    // Pops the top entry; `ExitDeclarativeEnvironment` unless unreachable.
    void exit_lexical_scope();
    // Pops the top entry; `ExitPrivateEnvironment` unless unreachable.
    void exit_private_scope();
    // Pops the static block's two scopes; `ExitVariableEnvironment` and
    // `ExitDeclarativeEnvironment` unless unreachable.
    void exit_class_static_element_scope();
    // Puts a statement list's completion value on the value stack, undefined first or the result
    // register, under a `HeldStackValue` entry; answers its slot.
    uint32_t push_completion_value(bool undefined_first);
    // Around code of a statement that completes empty yet passes values through the result
    // register (a declaration): where completion values are tracked, the value before it is
    // held on the value stack and put back after it. Where the register is known to be empty
    // (`completion_empty`) nothing is held and the restore empties it again; elsewhere an
    // empty register is held as undefined. Answers whether a value was held.
    bool hold_completion_value();
    void restore_completion_value(bool held);
    // Drops a held value that was read back in place (`GetValueFromIndex`) instead.
    void drop_held_completion_value();
    // Parks the value of a `finally` block's entry on the value stack under a `FinallyBody`
    // entry: the thrown value (`from_exception`) or, for the other paths, the completion value
    // so far with undefined for none. Answers the new depth.
    uint32_t enter_finally_value(bool from_exception);
    // Pops the `FinallyBody` entry; `Store` takes the parked value back unless unreachable.
    void exit_finally_value();
    // Pops the `IfStatement` entry; a branch without a completion value gets undefined unless the
    // completion value is not tracked or the point is unreachable.
    void exit_if_branch();
    // ECMA-262 CreatePerIterationEnvironment: a fresh declarative environment with the current
    // values of `names`, the current environment's only bindings, replaces it
    // (`CreatePerIterationEnvironment`, which copies the record whole); for no name, an empty
    // environment does.
    void copy_per_iteration_bindings(std::span<Value const> names);

    // The stack binding of `symbol` of `kind`, none when it has none.
    std::optional<uint32_t> stack_slot_of(
        vellum::semantic::SymbolId symbol, StackBinding::Kind kind = StackBinding::Kind::NamedSlot) const
    {
        for (size_t i = stack_bindings.size(); i-- > 0;) {
            if (stack_bindings[i].kind == kind && stack_bindings[i].symbol == symbol) {
                return stack_bindings[i].slot;
            }
        }
        return std::nullopt;
    }

    ExecutableContext executable;
    FinaliserStack finaliser_stack;
    // The semantic tables of the source and their analyses; every compilation of a parsed
    // source sets it before the first expression is compiled.
    ScopeAnalysis* analysis { nullptr };
    // The UTF-8 source text the syntax tree was parsed from (the raw strings of tagged
    // templates are cut from it); empty when the caller has none.
    std::string_view source_text;
    // The source is a script or a dynamic function's body (not eval code or a module): its
    // unresolved and top-level names are globals reached through binding sites.
    bool script_or_dynamic_function { true };
    // The bindings of the current body held in value-stack slots, innermost last (most bodies
    // hold a few, inside the context).
    absl::InlinedVector<StackBinding, 8> stack_bindings;
    // The slot of the function's unmapped arguments object and the function's own scope.
    std::optional<uint32_t> arguments_slot;
    std::optional<vellum::semantic::ScopeId> arguments_function_scope;
    // The jumps that short-circuit to the end of the optional chain being compiled; none
    // outside a chain.
    std::optional<JumpList> optional_chain_jumps;
    // The callee being compiled is an optional chain whose last member reference the call keeps.
    bool callee_is_chain { false };
    // An addition whose string-concatenation chain an enclosing addition examined already.
    vellum::ast::Node const* concat_chain_marker { nullptr };
    std::optional<std::string_view> compile_error;
    // Where an anonymous function finds its name; 2 is none.
    uint8_t anonymous_function_name_source { 2 };
    uint8_t binding_mode { 0 };
    bool strict { false };
    bool ignore_completion_value { false };
    // The statement list being compiled has completed only empty so far and the result
    // register is empty: a switch clause's body starts so, and only declarations and empty
    // statements keep it so. An empty completion must stay empty there, since the clause
    // combines it with the value of the clauses before (ECMA-262 CaseBlockEvaluation).
    bool completion_empty { false };
    // A module body whose top-level function declarations (`export default` ones included)
    // are instantiated by its prologue (`compile_module_prologue`) when its environment is
    // made, before any module of its graph runs: the body itself leaves them out.
    bool functions_in_module_prologue { false };
    GeneratorKind generator_kind { GeneratorKind::None };

private:
    // The native-stack address under which `native_stack_exhausted` answers true.
    uintptr_t m_native_stack_floor { 0 };
};

// Ends a unit. A compile error or a limit error makes it a thrower of that text as a SyntaxError
// (a limit error is also kept in the agent's compile-limit slot unless that holds one already);
// otherwise the code and tables become an executable in the heap. Answers its index.
ExecutableIndex finish(CompileContext& context);
// A thrower executable: `StoreConstant` with the text, then `ThrowError` with the kind.
ExecutableIndex finish_with_error(Agent& agent, std::string_view text, ExceptionType kind);
// Stores the finished context as an executable: function records still without an executable
// get a thrower of "Class constructor was not compiled" (a TypeError) first.
ExecutableIndex compile_executable(ExecutableContext& context);

// Compiles the statements of a script, module or eval body into `context`: a non-empty
// directive prologue stores its last directive's string as the initial completion value, the
// statements follow until the first that never completes, and unless the end is unreachable
// the unit ends with `Return`. The caller then calls `finish`.
void compile_program_body(vellum::ast::Node const& program, CompileContext& context);

// Compiles one statement. Nothing is emitted while the code is unreachable (the result is then
// abrupt with `Return`).
StatementResult compile_statement(vellum::ast::Node const& statement, CompileContext& context);

// A string value of a string literal's text from the syntax tree. With `has_lone_surrogates` the
// text writes each lone surrogate as U+FFFD followed by the code unit in four lowercase hex
// digits; a high and a low surrogate written so one after the other become one supplementary
// character.
Value js_string_from_ast_text(Agent& agent, std::string_view text, bool has_lone_surrogates);
// The same through the compilation's shared strings.
Value js_string_from_ast_text(ExecutableContext& code, std::string_view text, bool has_lone_surrogates);
// The string value of the literal of a program's last directive, not the raw text (escapes in
// a directive are decoded); none when the program has no directive.
std::optional<Value> last_directive_value(Agent& agent, vellum::ast::Node const& program);
// The same through the compilation's shared strings.
std::optional<Value> last_directive_value(ExecutableContext& code, vellum::ast::Node const& program);

}
