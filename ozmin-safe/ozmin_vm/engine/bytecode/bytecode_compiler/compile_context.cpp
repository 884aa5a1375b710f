#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"

#include <string>

#include "base/utf8.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/classes.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/declarations.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/exports.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/statements.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

namespace ozmin::vm::bytecode {

namespace {

using vellum::ast::NodeKind;

// The native stack the compiler's recursion may use below the outermost compile context of its
// thread: a widget thread has 8 MiB, and the script that compiles (eval) uses some before.
constexpr uintptr_t compile_stack_budget = 2 * 1024 * 1024;

// Where the outermost compile context of the thread lives, and how many are open.
thread_local uintptr_t compile_stack_origin = 0;
thread_local uint32_t open_compile_contexts = 0;

uintptr_t current_stack_address() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

// The kinds whose exit a return must run. The others (labels, environments, exception targets,
// loops and switch statements) need nothing when the frame ends.
bool return_needs_exit(FinaliserKind kind)
{
    switch (kind) {
    case FinaliserKind::StackValue:
    case FinaliserKind::HeldStackValue:
    case FinaliserKind::IfStatement:
    case FinaliserKind::FinallyBody:
    case FinaliserKind::FinallyBlock:
    case FinaliserKind::DestructuringIterator:
    case FinaliserKind::ForOfIterator:
    case FinaliserKind::ForAwaitIterator:
        return true;
    default:
        return false;
    }
}

// The kinds a return without a `finally` block exits: the ones above, exception targets and
// plain iterators.
bool return_exits(FinaliserKind kind)
{
    return return_needs_exit(kind) || kind == FinaliserKind::ExceptionTarget || kind == FinaliserKind::Iterator;
}

// Whether a var, let, const or class declaration leaves its initializers' values in the
// result register: a var declaration without initializers emits nothing.
bool declaration_writes_result(vellum::ast::Node const& declaration)
{
    if (declaration.kind == NodeKind::ClassDeclaration) {
        return true;
    }
    if (vellum::ast::DeclarationKind(declaration.op) != vellum::ast::DeclarationKind::Var) {
        return true;
    }
    for (vellum::ast::Node const* declarator : declaration.list) {
        if (declarator->b != nullptr) {
            return true;
        }
    }
    return false;
}

// Declarations complete empty (ECMA-262): their initializers' values do not become the
// completion value.
StatementResult compile_declaration_keeping_completion(
    vellum::ast::Node const& declaration, CompileContext& context, bool is_class)
{
    if (context.ignore_completion_value || !declaration_writes_result(declaration)) {
        return is_class ? compile_class_declaration(declaration, context)
                        : compile_variable_declaration(declaration, context);
    }
    bool const held = context.hold_completion_value();
    StatementResult const result = is_class ? compile_class_declaration(declaration, context)
                                            : compile_variable_declaration(declaration, context);
    context.restore_completion_value(held);
    return result.is_abrupt() ? result : StatementResult::no_value();
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}

bool CompileContext::out_of_memory()
{
    Agent& engine = agent();
    if (engine.termination == TerminationState::OutOfMemory) {
        return true;
    }
    if (!engine.heap_limit || engine.termination != TerminationState::Running) {
        return false;
    }
    uint64_t const limit = *engine.heap_limit;
    uint64_t const usage = engine.heap_usage_estimate();
    if (usage <= limit) {
        return false;
    }
    uint64_t base = engine.heap_size_at_last_collection;
    if (!engine.host_hooks->heap_usage()) {
        uint64_t const roots = engine.root_stack_bytes();
        base = base + roots < base ? ~uint64_t(0) : base + roots;
    }
    uint64_t const twice_limit = limit >= (uint64_t(1) << 63) ? ~uint64_t(0) : 2 * limit;
    if (base > limit || usage > twice_limit) {
        engine.termination = TerminationState::OutOfMemory;
        return true;
    }
    engine.request_collection();
    return false;
}

CompileContext::CompileContext(Agent& agent, NameStrings* shared_names)
    : executable(agent, shared_names)
{
    if (open_compile_contexts++ == 0) {
        compile_stack_origin = current_stack_address();
    }
    // Exhausted past the budget below the origin; an origin nearer the address space's start
    // than the budget is never exhausted.
    m_native_stack_floor
        = compile_stack_origin > compile_stack_budget ? compile_stack_origin - compile_stack_budget : 0;
}

CompileContext::~CompileContext() { --open_compile_contexts; }

void CompileContext::reserve_named_slot(SymbolId symbol)
{
    executable.add_constant(Opcode::LoadConstant, Value::undefined());
    bind_pushed_slot(symbol);
}

void CompileContext::bind_pushed_slot(SymbolId symbol)
{
    stack_bindings.push_back({ StackBinding::Kind::NamedSlot, symbol, executable.stack_depth() });
    push_stack_value_entry();
}

void CompileContext::release_named_slot()
{
    if (!stack_bindings.empty()) {
        if (stack_bindings.back().kind == StackBinding::Kind::Arguments) {
            arguments_slot.reset();
            arguments_function_scope.reset();
        }
        stack_bindings.pop_back();
    }
    pop_stack_value_entry();
    if (!executable.is_unreachable()) {
        executable.add_instruction(Opcode::PopStack);
    }
}

void CompileContext::compile_return(bool await_value)
{
    if (await_value && generator_kind == GeneratorKind::AsyncGenerator) {
        executable.add_instruction(Opcode::Await);
    }
    bool needs_exit = false;
    std::optional<size_t> finally_block;
    for (size_t i = finaliser_stack.size(); i-- > 0;) {
        FinaliserKind const kind = finaliser_stack.at(i).kind;
        needs_exit = needs_exit || return_needs_exit(kind);
        if (kind == FinaliserKind::FinallyBlock && !finally_block) {
            finally_block = i;
        }
    }
    if (needs_exit && finally_block) {
        for (size_t i = finaliser_stack.size(); --i > *finally_block;) {
            exit_entry(executable, finaliser_stack.at(i).kind, true);
        }
        JumpIndex const jump = executable.add_jump_instruction(Opcode::Jump);
        FinaliserEntry& entry = finaliser_stack.at(*finally_block);
        if (!entry.finally_jumps) {
            entry.finally_jumps = std::make_unique<FinallyJumps>();
        }
        entry.finally_jumps->return_jumps.push_back(jump);
        return;
    }
    if (needs_exit) {
        for (size_t i = finaliser_stack.size(); i-- > 0;) {
            FinaliserKind const kind = finaliser_stack.at(i).kind;
            if (return_exits(kind)) {
                exit_entry(executable, kind, true);
            }
        }
    }
    executable.add_instruction(Opcode::Return);
}

JumpIndex CompileContext::push_exception_target()
{
    JumpIndex const target = executable.add_jump_instruction(Opcode::PushExceptionJumpTarget);
    finaliser_stack.push(FinaliserKind::ExceptionTarget);
    return target;
}

void CompileContext::pop_exception_target()
{
    finaliser_stack.pop(FinaliserKind::ExceptionTarget);
    if (!executable.is_unreachable()) {
        executable.add_instruction(Opcode::PopExceptionJumpTarget);
    }
}

void CompileContext::push_copy()
{
    executable.add_instruction(Opcode::LoadCopy);
    push_stack_value_entry();
}

void CompileContext::push_value()
{
    executable.add_instruction(Opcode::Load);
    push_stack_value_entry();
}

void CompileContext::pop_value_to_result()
{
    pop_stack_value_entry();
    if (!executable.is_unreachable()) {
        executable.add_instruction(Opcode::Store);
    }
}

void CompileContext::drop_value()
{
    pop_stack_value_entry();
    if (!executable.is_unreachable()) {
        executable.add_instruction(Opcode::PopStack);
    }
}

void CompileContext::enter_lexical_scope(Opcode opcode)
{
    executable.add_instruction(opcode);
    finaliser_stack.push(FinaliserKind::LexicalScope);
}

void CompileContext::exit_lexical_scope()
{
    finaliser_stack.pop_any();
    if (!executable.is_unreachable()) {
        executable.add_instruction(Opcode::ExitDeclarativeEnvironment);
    }
}

void CompileContext::exit_private_scope()
{
    finaliser_stack.pop_any();
    if (!executable.is_unreachable()) {
        executable.add_instruction(Opcode::ExitPrivateEnvironment);
    }
}

void CompileContext::exit_class_static_element_scope()
{
    finaliser_stack.pop_any();
    finaliser_stack.pop_any();
    if (!executable.is_unreachable()) {
        executable.add_instruction(Opcode::ExitVariableEnvironment);
        executable.add_instruction(Opcode::ExitDeclarativeEnvironment);
    }
}

uint32_t CompileContext::push_completion_value(bool undefined_first)
{
    if (undefined_first) {
        executable.add_constant(Opcode::LoadConstant, Value::undefined());
    } else {
        executable.add_instruction(Opcode::Load);
    }
    uint32_t const slot = executable.stack_depth();
    executable.raise_stack_depth();
    finaliser_stack.push(FinaliserKind::HeldStackValue);
    return slot;
}

bool CompileContext::hold_completion_value()
{
    if (ignore_completion_value || completion_empty) {
        return false;
    }
    executable.add_constant(Opcode::LoadConstant, Value::undefined());
    executable.add_instruction(Opcode::UpdateEmpty);
    executable.add_instruction(Opcode::Load);
    executable.raise_stack_depth();
    finaliser_stack.push(FinaliserKind::HeldStackValue);
    return true;
}

void CompileContext::restore_completion_value(bool held)
{
    if (ignore_completion_value) {
        return;
    }
    if (!held) {
        if (!executable.is_unreachable()) {
            executable.add_instruction(Opcode::Empty);
        }
        return;
    }
    finaliser_stack.pop(FinaliserKind::HeldStackValue);
    executable.lower_stack_depth();
    if (!executable.is_unreachable()) {
        executable.add_instruction(Opcode::Store);
    }
}

void CompileContext::drop_held_completion_value()
{
    finaliser_stack.pop(FinaliserKind::HeldStackValue);
    executable.lower_stack_depth();
    if (!executable.is_unreachable()) {
        executable.add_instruction(Opcode::PopStack);
    }
}

uint32_t CompileContext::enter_finally_value(bool from_exception)
{
    finaliser_stack.push(FinaliserKind::FinallyBody);
    if (!from_exception) {
        executable.add_constant(Opcode::LoadConstant, Value::undefined());
        executable.add_instruction(Opcode::UpdateEmpty);
    }
    executable.add_instruction(Opcode::Load);
    executable.raise_stack_depth();
    return executable.stack_depth();
}

void CompileContext::exit_finally_value()
{
    finaliser_stack.pop(FinaliserKind::FinallyBody);
    executable.lower_stack_depth();
    if (!executable.is_unreachable()) {
        executable.add_instruction(Opcode::Store);
    }
}

void CompileContext::exit_if_branch()
{
    finaliser_stack.pop(FinaliserKind::IfStatement);
    if (!ignore_completion_value && !executable.is_unreachable()) {
        executable.add_constant(Opcode::LoadConstant, Value::undefined());
        executable.add_instruction(Opcode::UpdateEmpty);
    }
}

void CompileContext::copy_per_iteration_bindings(std::span<Value const> names)
{
    // OPTIMIZATION: the loop's environment holds exactly the `let` names of its head, so the
    // whole record is copied by one instruction instead of binding by binding.
    if (!names.empty()) {
        executable.add_instruction(Opcode::CreatePerIterationEnvironment);
        return;
    }
    executable.add_instruction(Opcode::ExitDeclarativeEnvironment);
    executable.add_instruction(Opcode::EnterDeclarativeEnvironment);
}

StatementResult compile_statement(vellum::ast::Node const& statement, CompileContext& context)
{
    if (context.executable.is_unreachable()) {
        return StatementResult::abrupt_with(StatementResult::Abrupt::Return);
    }
    // OPTIMIZATION: `out_of_memory` answers false without a look at the heap while the agent
    // runs without a heap limit, which the statement's first test sees inline.
    Agent const& engine = context.agent();
    if ((engine.termination != TerminationState::Running || engine.heap_limit) && context.out_of_memory()) {
        return StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
    }
    if (context.native_stack_exhausted()) {
        context.set_compile_error(texts::source_too_deep);
        return StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
    }
    switch (statement.kind) {
    case NodeKind::FunctionDeclaration:
    case NodeKind::EmptyStatement:
    case NodeKind::DebuggerStatement:
    case NodeKind::ClassDeclaration:
    case NodeKind::VariableDeclaration:
    case NodeKind::BlockStatement: // Its statements keep or end the state themselves.
        break;
    default:
        // Any other statement writes a completion value or passes control elsewhere.
        context.completion_empty = false;
        break;
    }
    switch (statement.kind) {
    case NodeKind::FunctionDeclaration: // Instantiated by the scope that declares it.
        return compile_function_declaration_evaluation(statement, context);
    case NodeKind::EmptyStatement:
    case NodeKind::ImportDeclaration: // Module linking handles these.
    case NodeKind::ExportAllDeclaration:
        return StatementResult::no_value();
    case NodeKind::DebuggerStatement:
        context.executable.add_instruction(Opcode::Debug);
        return StatementResult::no_value();
    case NodeKind::ExportNamedDeclaration:
        return compile_export_declaration(statement, context);
    case NodeKind::ExportDefaultDeclaration:
        return compile_export_default(statement, context);
    case NodeKind::ClassDeclaration:
        return compile_declaration_keeping_completion(statement, context, true);
    case NodeKind::BlockStatement:
        if (statement.list.empty()) {
            return StatementResult::no_value();
        }
        return compile_block_statement(statement, context);
    case NodeKind::ExpressionStatement:
        return compile_expression_statement(statement, context);
    case NodeKind::IfStatement:
        return compile_if_statement(statement, context);
    case NodeKind::ReturnStatement:
        return compile_return_statement(statement, context);
    case NodeKind::ThrowStatement:
        return compile_throw_statement(statement, context);
    case NodeKind::WithStatement:
        return compile_with_statement(statement, context);
    case NodeKind::BreakStatement:
    case NodeKind::ContinueStatement:
        return compile_break_or_continue(statement, context);
    case NodeKind::LabeledStatement:
        return compile_labelled_statement(statement, {}, context);
    case NodeKind::WhileStatement:
        return compile_while_statement(statement, {}, context);
    case NodeKind::DoWhileStatement:
        return compile_do_while_statement(statement, {}, context);
    case NodeKind::ForStatement:
        return compile_for_statement(statement, {}, context);
    case NodeKind::ForInStatement:
    case NodeKind::ForOfStatement:
        return compile_for_in_of_statement(statement, {}, context);
    case NodeKind::SwitchStatement:
        return compile_switch_statement(statement, {}, context);
    case NodeKind::TryStatement:
        return compile_try_statement(statement, context);
    case NodeKind::VariableDeclaration:
        return compile_declaration_keeping_completion(statement, context, false);
    default:
        break;
    }
    // Every statement kind is dispatched above; directives and hashbangs are skipped by the
    // unit's own statement loop, and the tree kinds of other dialects are never produced.
    engine_stop(texts::unexpected_statement);
}

Value js_string_from_ast_text(ExecutableContext& code, std::string_view text, bool has_lone_surrogates)
{
    return has_lone_surrogates ? js_string_from_ast_text(code.agent(), text, true) : code.name_string(text);
}

namespace {

template<typename Strings>
std::optional<Value> last_directive_value_of(Strings& strings, vellum::ast::Node const& program)
{
    vellum::ast::Node const* last_directive = nullptr;
    for (vellum::ast::Node const* statement : program.list) {
        if (statement->kind == vellum::ast::NodeKind::Directive) {
            last_directive = statement;
        }
    }
    if (last_directive == nullptr) {
        return std::nullopt;
    }
    vellum::ast::Node const& literal = *last_directive->a;
    return js_string_from_ast_text(strings, literal.text_view(), literal.has(vellum::ast::NodeFlags::LoneSurrogates));
}

}

std::optional<Value> last_directive_value(Agent& agent, vellum::ast::Node const& program)
{
    return last_directive_value_of(agent, program);
}

std::optional<Value> last_directive_value(ExecutableContext& code, vellum::ast::Node const& program)
{
    return last_directive_value_of(code, program);
}

Value js_string_from_ast_text(Agent& agent, std::string_view text, bool has_lone_surrogates)
{
    if (!has_lone_surrogates) {
        return agent.heap.string_from_str(text);
    }
    // U+FFFD in UTF-8, which the tree writes before the four hex digits of each lone surrogate.
    constexpr std::string_view marker = "\xEF\xBF\xBD";
    std::string buffer;
    buffer.reserve(text.size());
    // The high surrogate that ends `buffer` when the last thing appended was one, else 0.
    uint32_t pending_high = 0;
    size_t copied = 0;
    size_t at = 0;
    while ((at = text.find(marker, at)) != std::string_view::npos) {
        uint32_t unit = 0;
        bool digits = at + marker.size() + 4 <= text.size();
        for (size_t i = 0; digits && i < 4; ++i) {
            int const digit = hex_digit(text[at + marker.size() + i]);
            digits = digit >= 0;
            unit = unit * 16 + uint32_t(digit < 0 ? 0 : digit);
        }
        if (!digits || unit < 0xD800 || unit > 0xDFFF) {
            // A U+FFFD of the source itself.
            at += marker.size();
            continue;
        }
        if (at != copied) {
            buffer.append(text.substr(copied, at - copied));
            pending_high = 0;
        }
        if (pending_high != 0 && unit >= 0xDC00) {
            // A low surrogate right after a high one: the pair is one supplementary character.
            uint32_t const code_point = (pending_high - 0xD800) * 0x400 + (unit - 0xDC00) + 0x10000;
            buffer.resize(buffer.size() - 3);
            base::append_utf8(buffer, code_point);
            pending_high = 0;
        } else {
            base::append_utf8(buffer, unit);
            pending_high = unit < 0xDC00 ? unit : 0;
        }
        at += marker.size() + 4;
        copied = at;
    }
    buffer.append(text.substr(copied));
    return agent.heap.string_from_str(buffer);
}

}
