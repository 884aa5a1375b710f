#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/declarations.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/expressions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/statements.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

namespace ozmin::vm::bytecode {

using vellum::ast::Node;
using vellum::ast::NodeKind;

ValueResult compile_value(Node const& expression, CompileContext& context)
{
    ExpressionResult const result = compile_expression_to_value(expression, context);
    return { result.throws(), result.constant };
}

std::optional<JumpList> compile_condition(Node const& test, bool jump_when, CompileContext& context)
{
    if (compile_value(test, context).always_throws) {
        return std::nullopt;
    }
    return JumpList { context.executable.add_jump(jump_when ? Opcode::JumpIfTrue : Opcode::JumpIfNot) };
}

bool compile_for_effect(Node const& expression, CompileContext& context)
{
    return compile_expression_for_effect(expression, context);
}

bool is_boolean_literal(Node const* expression, bool value)
{
    while (expression != nullptr && expression->kind == NodeKind::ParenthesizedExpression) {
        expression = expression->a;
    }
    return expression != nullptr && expression->kind == NodeKind::BooleanLiteral
        && expression->has(vellum::ast::NodeFlags::True) == value;
}

namespace {

bool declares_functions(vellum::ast::NodeList statements)
{
    for (Node const* statement : statements) {
        while (statement->kind == NodeKind::LabeledStatement) {
            statement = statement->b;
        }
        if (statement->kind == NodeKind::FunctionDeclaration) {
            return true;
        }
    }
    return false;
}

// The statements of a block, with the block's declarations instantiated on entry.
StatementResult compile_block_list(vellum::ast::NodeList list, CompileContext& context)
{
    StatementResult result = StatementResult::no_value();
    // The block's functions are made on entry through the result register, which holds the
    // completion value so far: where that is tracked, it waits below the block's slots.
    std::optional<uint32_t> held;
    bool const empty_before = !context.ignore_completion_value && context.completion_empty;
    bool const makes_functions = declares_functions(list);
    if (!context.ignore_completion_value && !empty_before && makes_functions) {
        held = context.executable.stack_depth();
        (void)context.hold_completion_value();
    }
    BlockScopes scopes;
    if (!declare_block_bindings(list, scopes, context)) {
        close_block_scopes(scopes, context);
        if (held) {
            context.drop_held_completion_value();
        }
        return StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
    }
    if (held) {
        context.executable.push_opcode(Opcode::GetValueFromIndex);
        context.executable.add_index_operand(*held);
    } else if (empty_before && makes_functions) {
        context.executable.add_instruction(Opcode::Empty);
    }
    for (Node const* statement : list) {
        result = compile_statement(*statement, context);
        if (result.is_abrupt()) {
            break;
        }
    }
    close_block_scopes(scopes, context);
    if (held) {
        context.drop_held_completion_value();
    }
    return result;
}

}

StatementResult compile_block_statement(Node const& block, CompileContext& context)
{
    return compile_block_list(block.list, context);
}

StatementResult compile_expression_statement(Node const& statement, CompileContext& context)
{
    if (context.ignore_completion_value) {
        return compile_for_effect(*statement.a, context) ? StatementResult::abrupt_with(StatementResult::Abrupt::Throw)
                                                         : StatementResult::runtime_value();
    }
    ValueResult const value = compile_value(*statement.a, context);
    if (value.always_throws) {
        return StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
    }
    if (value.known_constant) {
        return StatementResult::known_constant(*value.known_constant);
    }
    return StatementResult::runtime_value();
}

namespace {

// An if clause. A function declaration there is a block of its own (ECMA-262 B.3.4).
StatementResult compile_if_clause(Node const& clause, CompileContext& context)
{
    if (clause.kind == NodeKind::FunctionDeclaration) {
        Node* only = const_cast<Node*>(&clause);
        return compile_block_list(vellum::ast::NodeList { &only, 1 }, context);
    }
    return compile_statement(clause, context);
}

// Whether a branch can complete without a value: only statements that always write the result
// register (expressions and the statements that turn an empty completion into undefined) cannot.
bool may_complete_empty(Node const& statement)
{
    switch (statement.kind) {
    case NodeKind::ExpressionStatement:
    case NodeKind::IfStatement:
    case NodeKind::WithStatement:
    case NodeKind::WhileStatement:
    case NodeKind::DoWhileStatement:
    case NodeKind::ForStatement:
    case NodeKind::ForInStatement:
    case NodeKind::ForOfStatement:
    case NodeKind::SwitchStatement:
    case NodeKind::TryStatement:
    case NodeKind::ReturnStatement:
    case NodeKind::ThrowStatement:
        return false;
    case NodeKind::BlockStatement:
        // The first statement decides: one that always writes the register does so before
        // any later one can complete empty.
        return statement.list.empty() || may_complete_empty(*statement.list[0]);
    default:
        return true;
    }
}

// ECMA-262: an if statement completes with UpdateEmpty(branch, undefined), so the branch starts
// from an empty register, not the value of the statements before it.
void start_if_branch(Node const& branch, CompileContext& context)
{
    context.finaliser_stack.push(FinaliserKind::IfStatement);
    if (!context.ignore_completion_value && may_complete_empty(branch)) {
        context.executable.add_instruction(Opcode::Empty);
    }
}

}

StatementResult compile_if_statement(Node const& statement, CompileContext& context)
{
    auto const false_jumps = compile_condition(*statement.a, false, context);
    if (!false_jumps) {
        return StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
    }
    ExecutableContext& code = context.executable;
    start_if_branch(*statement.b, context);
    StatementResult const consequent = compile_if_clause(*statement.b, context);
    context.exit_if_branch();
    if (statement.c == nullptr && context.ignore_completion_value) {
        code.set_jumps_target_here(*false_jumps);
        return StatementResult::runtime_value();
    }
    std::optional<JumpIndex> end;
    if (!consequent.is_abrupt() && !code.is_unreachable()) {
        end = code.add_jump_instruction(Opcode::Jump);
    }
    code.set_jumps_target_here(*false_jumps);
    if (statement.c == nullptr) {
        // The completion value of a false test without an else branch.
        if (!code.is_unreachable()) {
            code.add_constant(Opcode::StoreConstant, Value::undefined());
        }
    } else {
        start_if_branch(*statement.c, context);
        (void)compile_if_clause(*statement.c, context);
        context.exit_if_branch();
    }
    if (end) {
        code.set_jump_target_here(*end);
    }
    return StatementResult::runtime_value();
}

StatementResult compile_return_statement(Node const& statement, CompileContext& context)
{
    if (statement.a == nullptr) {
        context.executable.add_constant(Opcode::StoreConstant, Value::undefined());
        context.compile_return(false);
        return StatementResult::abrupt_with(StatementResult::Abrupt::Return);
    }
    if (compile_value(*statement.a, context).always_throws) {
        return StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
    }
    context.compile_return(true);
    return StatementResult::abrupt_with(StatementResult::Abrupt::Return);
}

StatementResult compile_throw_statement(Node const& statement, CompileContext& context)
{
    if (!compile_value(*statement.a, context).always_throws) {
        context.executable.add_instruction(Opcode::Throw);
    }
    return StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
}

StatementResult compile_with_statement(Node const& statement, CompileContext& context)
{
    if (compile_value(*statement.a, context).always_throws) {
        return StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
    }
    // The object becomes the binding object of an object environment over the body (ECMA-262
    // with statement evaluation), so that names inside resolve against its properties first. It
    // is left like any lexical environment, by `ExitDeclarativeEnvironment`, also by the exits
    // of a break, continue or return.
    context.executable.add_instruction(Opcode::ToObject);
    context.executable.add_instruction(Opcode::EnterObjectEnvironment);
    context.finaliser_stack.push(FinaliserKind::LexicalScope);
    StatementResult const body = compile_statement(*statement.b, context);
    context.exit_lexical_scope();
    // ECMA-262: the with statement completes with UpdateEmpty(body, undefined).
    if (!context.ignore_completion_value && !context.executable.is_unreachable()) {
        context.executable.add_constant(Opcode::LoadConstant, Value::undefined());
        context.executable.add_instruction(Opcode::UpdateEmpty);
    }
    return body.is_abrupt() ? body : StatementResult::runtime_value();
}

}
