/*
 * Compiles while, do-while and three-part for loops, labelled statements, and break and continue
 * into bytecode. Each loop goes through enter_loop, its own head, test and body, then
 * emit_loop_handler and end_loop, in that order, since the handler sits between the body and the
 * exit. The jumps of break and continue are not resolved where they are compiled: compile_jump_out
 * walks the shared finaliser stack outwards and records the jump on the entry it is meant for, and
 * whoever pops that entry fills in the address. Unless the context ignores completion values,
 * extra instructions carry the loop's value V from pass to pass.
 */
#include <algorithm>
#include <utility>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/declarations.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/statements.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

namespace ozmin::vm::bytecode {

namespace {

using vellum::ast::Node;
using vellum::ast::NodeKind;

bool is_iteration_entry(FinaliserKind kind)
{
    return kind == FinaliserKind::Loop || kind == FinaliserKind::ForOfIterator
        || kind == FinaliserKind::ForAwaitIterator;
}

bool names_label(FinaliserEntry const& entry, std::string_view label)
{
    // Entries that take no jumps have null `targets`, so they answer false here and the walk goes
    // on past them.
    return entry.targets != nullptr
        && std::find(entry.targets->labels.begin(), entry.targets->labels.end(), label) != entry.targets->labels.end();
}

// Whether `entry` is where a break (or continue) with `label` (empty for none) goes.
bool is_jump_target(FinaliserEntry const& entry, bool is_break, std::string_view label)
{
    // A finally block catches every break and continue on its way out, whatever the label, because
    // its code must run before the jump can go further.
    if (entry.kind == FinaliserKind::FinallyBlock) {
        return true;
    }
    bool const iteration = is_iteration_entry(entry.kind);
    if (is_break) {
        if (label.empty()) {
            // An unlabelled break stops at a switch as well as at a loop; the unlabelled continue
            // below passes through a switch to the loop around it.
            return iteration || entry.kind == FinaliserKind::SwitchStatement;
        }
        // Loops and switches hold their labels themselves and lie inside the Label entry, so
        // `break L` meets them first. The Label entry only takes the break when the body is
        // something else, as in `L: { break L; }`.
        return (entry.kind == FinaliserKind::Label || iteration || entry.kind == FinaliserKind::SwitchStatement)
            && names_label(entry, label);
    }
    if (label.empty()) {
        return iteration;
    }
    if (entry.kind == FinaliserKind::Label && names_label(entry, label)) {
        // Early errors allow `continue L` only where L labels an iteration statement, whose
        // own entry is met first.
        engine_stop(texts::continue_to_label);
    }
    return iteration && names_label(entry, label);
}

// An operand the rotated for loop compiles twice: a literal, a name, `this`, a negated number,
// or a static member chain of at most three names on one of those.
bool is_simple_operand(Node const* operand)
{
    // `names` counts the members already stepped through. For `a.b.c.d` three steps reach `a` with
    // names at 3, which is accepted; for `a.b.c.d.e` the node at names 3 is still a member, so the
    // chain is refused.
    for (int names = 0; operand != nullptr; ++names) {
        switch (operand->kind) {
        case NodeKind::BooleanLiteral:
        case NodeKind::NullLiteral:
        case NodeKind::NumericLiteral:
        case NodeKind::StringLiteral:
        case NodeKind::IdentifierReference:
        case NodeKind::ThisExpression:
            return true;
        case NodeKind::UnaryExpression:
            // Only a minus directly on a numeric literal passes, such as `-1`; `-x` and `-(1)`
            // kept as another node kind do not.
            return vellum::ast::UnaryOperator(operand->op) == vellum::ast::UnaryOperator::Minus
                && operand->a->kind == NodeKind::NumericLiteral;
        case NodeKind::StaticMemberExpression:
            if (names == 3 || operand->has(vellum::ast::NodeFlags::Optional)) {
                return false;
            }
            operand = operand->a;
            break;
        default:
            return false;
        }
    }
    return false;
}

// A comparison of two simple operands: the test a rotated for loop repeats at its bottom.
bool is_simple_comparison(Node const* test)
{
    using vellum::ast::BinaryOperator;
    // A for loop without a test arrives here as null and takes the general path.
    if (test == nullptr || test->kind != NodeKind::BinaryExpression) {
        return false;
    }
    switch (BinaryOperator(test->op)) {
    case BinaryOperator::Equality:
    case BinaryOperator::Inequality:
    case BinaryOperator::StrictEquality:
    case BinaryOperator::StrictInequality:
    case BinaryOperator::LessThan:
    case BinaryOperator::LessEqualThan:
    case BinaryOperator::GreaterThan:
    case BinaryOperator::GreaterEqualThan:
        // Other binary operators, `in` and `instanceof` among them, are refused even when both
        // operands are simple.
        return is_simple_operand(test->a) && is_simple_operand(test->b);
    default:
        return false;
    }
}

// The loop head: (tracking) `Jump` over a `LoadReplace` that moves the body's completion value
// into V on every later pass. Answers the head's position.
uint32_t emit_loop_head(CompileContext& context)
{
    ExecutableContext& code = context.executable;
    if (context.ignore_completion_value) {
        code.mark_jump_target();
        return code.position();
    }
    // The first pass has no body value yet, so it must skip the `LoadReplace`; back edges and
    // continues go to `head` and run it.
    JumpIndex const first_pass = code.add_jump_instruction(Opcode::Jump);
    uint32_t const head = code.position();
    code.mark_jump_target();
    code.add_instruction(Opcode::LoadReplace);
    code.set_jump_target_here(first_pass);
    return head;
}

}

// Opens a loop: the held completion value first, then the exception handler, then the Loop entry
// that collects break and continue jumps. end_loop takes the entries off in the reverse order, so
// anything pushed in between must be popped before it is called.
LoopFrame enter_loop(LabelSet labels, CompileContext& context)
{
    // V starts out empty, so a value left by an earlier statement is not taken for this loop's own
    // when the body never runs.
    if (!context.ignore_completion_value) {
        context.executable.add_instruction(Opcode::Empty);
    }
    (void)context.push_completion_value(true);
    LoopFrame const frame { context.executable.add_jump_instruction(Opcode::PushExceptionJumpTarget) };
    context.finaliser_stack.push_target(FinaliserKind::Loop, std::move(labels));
    return frame;
}

// Emits the landing place for exceptions thrown inside the loop: V is merged in by `UpdateEmpty`
// and the exception is thrown on. Normal flow must not fall into it, so callers end the body with
// a jump or have unreachable code before it, and land their false exits only afterwards.
void emit_loop_handler(LoopFrame const& frame, CompileContext& context)
{
    context.executable.set_jump_target_here(frame.handler);
    context.executable.add_instruction(Opcode::UpdateEmpty);
    context.executable.add_instruction(Opcode::Throw);
}

// Closes the loop where its false exits have just landed. Continues go to `continue_target`, which
// is already emitted; breaks land here and share one exit sequence with the false exits.
void end_loop(uint32_t continue_target, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    FinaliserEntry const entry = context.finaliser_stack.pop(FinaliserKind::Loop);
    for (JumpIndex jump : entry.targets->continue_jumps) {
        code.set_jump_target(jump, continue_target);
    }
    code.set_jumps_target_here(entry.targets->break_jumps);
    // Without a false exit or a break nothing arrives here, as after `while (true) {}`, and no
    // exit code is needed. The finaliser entry and the stack depth below are compile-time
    // bookkeeping and are undone either way.
    if (!code.is_unreachable()) {
        exit_loop(code);
    }
    context.finaliser_stack.pop(FinaliserKind::HeldStackValue);
    code.lower_stack_depth();
}

// Walks from the innermost entry outwards, emitting the exit code of each entry the jump leaves,
// until it finds the target. In `a: while (x) { while (y) { continue a; } }` the inner Loop entry
// does not name `a`, so it and its held value are exited; the outer Loop entry does, and takes the
// jump. The target's own entry is not exited here, since the code at the landing place does that.
void compile_jump_out(bool is_break, std::string_view label, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    // Tells exit_entry whether the completion value still needs care. It starts true when nobody
    // wants the value, and stays true once a loop or an if statement has been left.
    bool settled = context.ignore_completion_value;
    for (size_t i = context.finaliser_stack.size(); i-- > 0;) {
        FinaliserEntry& entry = context.finaliser_stack.at(i);
        if (is_jump_target(entry, is_break, label)) {
            JumpIndex const jump = code.add_jump_instruction(Opcode::Jump);
            if (entry.kind == FinaliserKind::FinallyBlock) {
                // The walk ends at the finally block with outer entries not yet exited, so the
                // jump is kept with its label, which is needed to find the real target from there.
                if (!entry.finally_jumps) {
                    entry.finally_jumps = std::make_unique<FinallyJumps>();
                }
                (is_break ? entry.finally_jumps->break_jumps : entry.finally_jumps->continue_jumps)
                    .push_back({ jump, label });
            } else {
                (is_break ? entry.targets->break_jumps : entry.targets->continue_jumps).push_back(jump);
            }
            return;
        }
        exit_entry(code, entry.kind, settled);
        settled = settled || is_iteration_entry(entry.kind) || entry.kind == FinaliserKind::IfStatement;
    }
}

StatementResult compile_break_or_continue(Node const& statement, CompileContext& context)
{
    bool const is_break = statement.kind == NodeKind::BreakStatement;
    std::string_view const label = statement.a != nullptr ? statement.a->text_view() : std::string_view();
    compile_jump_out(is_break, label, context);
    // The abrupt result tells the enclosing loop that control does not run off the end of the
    // body, so it emits no back jump.
    return StatementResult::abrupt_with(is_break ? StatementResult::Abrupt::Break : StatementResult::Abrupt::Continue);
}

// Labels gather in `labels` on the way in, so in `a: b: while (x) ...` the loop's entry holds both
// `a` and `b`, and `continue a` finds it. Other bodies go through compile_statement without the
// set and depend on the Label entry alone.
StatementResult compile_labelled_statement(Node const& statement, LabelSet labels, CompileContext& context)
{
    std::string_view const label = statement.a->text_view();
    context.finaliser_stack.push_target(FinaliserKind::Label, { label });
    labels.push_back(label);
    Node const& body = *statement.b;
    StatementResult result;
    switch (body.kind) {
    case NodeKind::DoWhileStatement:
        result = compile_do_while_statement(body, std::move(labels), context);
        break;
    case NodeKind::WhileStatement:
        result = compile_while_statement(body, std::move(labels), context);
        break;
    case NodeKind::ForStatement:
        result = compile_for_statement(body, std::move(labels), context);
        break;
    case NodeKind::ForInStatement:
    case NodeKind::ForOfStatement:
        result = compile_for_in_of_statement(body, std::move(labels), context);
        break;
    case NodeKind::SwitchStatement:
        result = compile_switch_statement(body, std::move(labels), context);
        break;
    case NodeKind::LabeledStatement:
        result = compile_labelled_statement(body, std::move(labels), context);
        break;
    default:
        result = compile_statement(body, context);
        break;
    }
    FinaliserEntry const entry = context.finaliser_stack.pop(FinaliserKind::Label);
    if (!entry.targets->break_jumps.empty()) {
        context.executable.set_jumps_target_here(entry.targets->break_jumps);
        // A break that lands here makes the code after the statement reachable, so `L: { break L;
        // }` may not report its body's abrupt end to the statements around it.
        if (result.is_abrupt()) {
            result = StatementResult::runtime_value();
        }
    }
    return result;
}

StatementResult compile_while_statement(Node const& statement, LabelSet labels, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    LoopFrame const frame = enter_loop(std::move(labels), context);
    uint32_t const head = emit_loop_head(context);
    // An empty list and no list differ: empty means the test is never false, as for a literal
    // `true`, while none means that evaluating the test always throws, so the body is left out and
    // the loop reports a throw.
    std::optional<JumpList> false_jumps { std::in_place };
    if (!is_boolean_literal(statement.a, true)) {
        false_jumps = compile_condition(*statement.a, false, context);
    }
    if (false_jumps) {
        StatementResult const body = compile_statement(*statement.b, context);
        if (!body.is_abrupt() && !code.is_unreachable()) {
            code.add_jump_to(Opcode::Jump, head);
        }
    }
    emit_loop_handler(frame, context);
    if (false_jumps) {
        code.set_jumps_target_here(*false_jumps);
    }
    end_loop(head, context);
    return false_jumps ? StatementResult::runtime_value()
                       : StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
}

// The test is placed before the body and the first pass jumps over it, so the body's end and its
// continues both go back to `head`, where the test stands.
StatementResult compile_do_while_statement(Node const& statement, LabelSet labels, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    LoopFrame const frame = enter_loop(std::move(labels), context);
    bool const always_true = is_boolean_literal(statement.b, true);
    std::optional<JumpIndex> into_body;
    if (!(always_true && context.ignore_completion_value)) {
        into_body = code.add_jump_instruction(Opcode::Jump);
    }
    uint32_t head = code.position();
    code.mark_jump_target();
    // The body's value must be moved into V before the test runs, because the test leaves its own
    // value in the result register.
    if (!context.ignore_completion_value) {
        code.add_instruction(Opcode::LoadReplace);
    }
    JumpList false_jumps;
    // A literal `false` still needs a jump out at the head, since continues and the end of the
    // body arrive there.
    if (is_boolean_literal(statement.b, false)) {
        false_jumps.push_back(code.add_jump_instruction(Opcode::Jump));
    } else if (!always_true) {
        if (auto jumps = compile_condition(*statement.b, false, context)) {
            false_jumps = std::move(*jumps);
        }
    }
    if (into_body) {
        code.set_jump_target_here(*into_body);
        // A jump to the very next instruction was dropped, and the head with it.
        head = std::min(head, code.position());
    }
    StatementResult const body = compile_statement(*statement.a, context);
    if (!body.is_abrupt() && !code.is_unreachable()) {
        code.add_jump_to(Opcode::Jump, head);
    }
    emit_loop_handler(frame, context);
    code.set_jumps_target_here(false_jumps);
    end_loop(head, context);
    return StatementResult::runtime_value();
}

StatementResult compile_for_statement(Node const& statement, LabelSet labels, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    Node const* const init = statement.a;
    Node const* const test = statement.b;
    Node const* const update = statement.c;
    BlockScopes scopes;
    // The constant-table indexes of the `let` names copied into a fresh environment per
    // iteration (the table keeps the strings rooted).
    std::vector<uint16_t> per_iteration;
    if (init != nullptr) {
        if (init->kind == NodeKind::VariableDeclaration) {
            vellum::ast::DeclarationKind const kind = vellum::ast::DeclarationKind(init->op);
            if (kind == vellum::ast::DeclarationKind::Let || kind == vellum::ast::DeclarationKind::Const) {
                std::vector<std::string_view> names;
                declare_lexical_declaration(*init, scopes, &names, context);
                // Indexes are kept, not the strings themselves: a collection may renumber heap
                // strings, so copy_bindings reads them from the table anew each time.
                for (std::string_view name : names) {
                    per_iteration.push_back(code.constant_operand(context.executable.name_string(name)));
                }
            }
            if (compile_variable_declaration(*init, context).is_abrupt()) {
                // The loop has not been entered yet, so only the scopes need closing. The
                // expression initialiser below has declared none and returns directly.
                close_block_scopes(scopes, context);
                return StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
            }
        } else if (compile_value(*init, context).always_throws) {
            return StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
        }
    }
    auto copy_bindings = [&] {
        if (per_iteration.empty()) {
            return;
        }
        std::vector<Value> names;
        for (uint16_t index : per_iteration) {
            names.push_back(code.constants().get(index));
        }
        context.copy_per_iteration_bindings(names);
    };
    // Copied once before the first test and again before each update, so a closure keeps the
    // binding of its own pass. With `for (let i = 0; i < 2; i++)`, a closure made in the first
    // pass still sees 0, because the update raises the copy to 1.
    copy_bindings();
    LoopFrame const frame = enter_loop(std::move(labels), context);
    // Rotation is limited to loops with nothing to do between passes except the update, and to
    // tests cheap enough to emit twice. For `for (var i = 0; i < 3; i++)` the guard tests 0 and
    // the bottom tests 1, 2 and 3, with no separate jump back to a head.
    if (per_iteration.empty() && context.ignore_completion_value && is_simple_comparison(test)) {
        // Rotated: an entry guard, then the body, the update and the test again at the bottom,
        // where the update and the test can fuse into one compare-and-branch instruction.
        auto const guard = compile_condition(*test, false, context);
        if (!guard) {
            emit_loop_handler(frame, context);
            // No body was compiled, so there are no continues and the target given is of no
            // consequence.
            end_loop(code.position(), context);
            close_block_scopes(scopes, context);
            return StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
        }
        code.mark_jump_target();
        uint32_t const body_start = code.position();
        (void)compile_statement(*statement.d, context);
        // Continues arrive at the update.
        code.mark_table_target();
        uint32_t const update_start = code.position();
        if (update != nullptr) {
            (void)compile_for_effect(*update, context);
        }
        std::optional<JumpIndex> past_handler;
        if (auto again = compile_condition(*test, true, context)) {
            for (JumpIndex jump : *again) {
                code.set_jump_target(jump, body_start);
            }
            // When the bottom test is false, control falls through and would run into the handler,
            // so it jumps past it and joins the guard's exits.
            if (!code.is_unreachable()) {
                past_handler = code.add_jump_instruction(Opcode::Jump);
            }
        }
        emit_loop_handler(frame, context);
        JumpList exits = *guard;
        if (past_handler) {
            exits.push_back(*past_handler);
        }
        code.set_jumps_target_here(exits);
        end_loop(update_start, context);
        close_block_scopes(scopes, context);
        return StatementResult::runtime_value();
    }
    std::optional<JumpIndex> past_update;
    // Something will stand between the head and the test (the update, the binding copies or
    // `LoadReplace`) that the first pass must skip. When none of them is present, as in a plain
    // `for (;;)`, the head is the test itself.
    if (update != nullptr || !per_iteration.empty() || !context.ignore_completion_value) {
        past_update = code.add_jump_instruction(Opcode::Jump);
    }
    uint32_t head = code.position();
    code.mark_jump_target();
    if (!context.ignore_completion_value) {
        code.add_instruction(Opcode::LoadReplace);
    }
    copy_bindings();
    if (update != nullptr) {
        (void)compile_for_effect(*update, context);
    }
    if (!context.ignore_completion_value && (update != nullptr || !per_iteration.empty()) && !code.is_unreachable()) {
        // Neither the update's value nor the copied bindings' may become the completion value.
        code.add_instruction(Opcode::Empty);
    }
    if (past_update) {
        code.set_jump_target_here(*past_update);
        // If the jump had taken positions 10 to 14, `head` was read as 15; once it is dropped the
        // position is 10 again, and the smaller value is the true head.
        head = std::min(head, code.position());
    }
    // A missing test counts as always true: the list exists but is empty, so the body is compiled
    // and only a break leaves the loop normally.
    std::optional<JumpList> false_jumps { std::in_place };
    if (test != nullptr) {
        false_jumps = compile_condition(*test, false, context);
    }
    if (false_jumps) {
        StatementResult const body = compile_statement(*statement.d, context);
        if (!body.is_abrupt() && !code.is_unreachable()) {
            code.add_jump_to(Opcode::Jump, head);
        }
    }
    emit_loop_handler(frame, context);
    if (false_jumps) {
        code.set_jumps_target_here(*false_jumps);
    }
    end_loop(head, context);
    // The scopes were opened before the loop, so they close after it. False exits and breaks have
    // both landed by now and pass through whatever this emits.
    close_block_scopes(scopes, context);
    return false_jumps ? StatementResult::runtime_value()
                       : StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
}

}
