/*
 * Emits the bytecode of `switch` and `try` statements. A switch keeps one value-stack slot, which
 * holds the discriminant while a clause is selected and, where completion values are tracked, the
 * completion value from then on. Selection uses a jump table when the tests are literals and the
 * operand limits allow it, and comparisons in order otherwise. A `finally` block is compiled
 * several times, for the different ways of leaving the statement, so the exits recorded during the
 * body must be complete before those copies are made.
 */
#include <algorithm>

#include <absl/container/inlined_vector.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/declarations.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/statements.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

namespace ozmin::vm::bytecode {

namespace {

using vellum::ast::Node;
using vellum::ast::NodeKind;
using vellum::ast::UnaryOperator;

// The constant of a literal case value (a boolean, null, numeric or string literal, or a minus
// applied directly to a numeric literal), none for any other test.
std::optional<Value> literal_case_value(Node const& test, CompileContext& context)
{
    // No code is emitted here: the switch first asks whether a constant exists and calls again
    // later to put it into the table.
    switch (test.kind) {
    case NodeKind::BooleanLiteral:
        return Value::boolean(test.has(vellum::ast::NodeFlags::True));
    case NodeKind::NullLiteral:
        return Value::null();
    case NodeKind::NumericLiteral:
        return number_from_f64(context.agent().heap, test.number);
    case NodeKind::StringLiteral:
        return js_string_from_ast_text(
            context.executable, test.text_view(), test.has(vellum::ast::NodeFlags::LoneSurrogates));
    case NodeKind::UnaryExpression:
        // `case -1:` yields the constant -1, while `case -x:` has none and makes the whole switch
        // compare in order.
        if (UnaryOperator(test.op) == UnaryOperator::Minus && test.a->kind == NodeKind::NumericLiteral) {
            return number_from_f64(context.agent().heap, -test.a->number);
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

void emit_slot_instruction(CompileContext& context, Opcode opcode, uint32_t slot)
{
    context.executable.push_opcode(opcode);
    context.executable.add_index_operand(slot);
}

// How a clause is entered: by a jump, or by entry `entry` of switch table `table`.
struct CaseEntry {
    // `jump` tells which half is in use: when it is empty, `table` and `entry` name the pair whose
    // target is filled in later; otherwise both are 0 and carry no meaning.
    Node const* clause { nullptr };
    std::optional<JumpIndex> jump;
    uint32_t table { 0 };
    uint32_t entry { 0 };
};

// The exception arrives in the result register; a tracked completion value starts empty in
// the catch block all the same (ECMA-262 CatchClauseEvaluation), so that
// `try { throw 1; } catch { }` completes with undefined, not with the exception.
void start_catch_completion(CompileContext& context)
{
    if (!context.ignore_completion_value && !context.executable.is_unreachable()) {
        context.executable.add_instruction(Opcode::Empty);
    }
}

void compile_catch_clause(Node const& clause, CompileContext& context)
{
    // The throw may have come from deeper in an evaluation, so leftover stack values are cut off
    // before the handler pushes its own.
    context.executable.emit_truncate_stack();
    if (clause.a == nullptr) {
        start_catch_completion(context);
        (void)compile_block_statement(*clause.b, context);
        return;
    }
    // The parameter's names live in the clause's own environment, made whatever the analysis
    // says of them, so that they are resolved by name inside the clause.
    // The exception waits on the value stack, where the collector sees it, while the
    // environment and its bindings are made.
    ExecutableContext& code = context.executable;
    code.add_instruction(Opcode::Load);
    code.raise_stack_depth();
    context.enter_lexical_scope(Opcode::EnterCatchEnvironment);
    // For `catch ({ a, b = a })` both `a` and `b` are created before the pattern is bound, so the
    // default of `b` resolves to the clause's own `a`.
    for_each_bound_identifier(clause.a, [&](Node const& identifier) {
        code.add_instruction_with_identifier(
            Opcode::CreateMutableBinding, context.executable.name_string(identifier.text_view()));
    });
    // The exception goes back to the result register for `bind_pattern`, and the depth drops again
    // to match the `Load` above.
    code.add_instruction(Opcode::Store);
    code.lower_stack_depth();
    // When the binding cannot complete, the body is left out, but the scope is still exited below
    // so that entry and exit stay paired.
    if (bind_pattern(*clause.a, BindingMode::Initialize, context)) {
        start_catch_completion(context);
        (void)compile_block_statement(*clause.b, context);
    }
    context.exit_lexical_scope();
}

// The copies of a `finally` block besides the one for normal completion: the exception path,
// then one copy for every break and every continue that left the try statement, issued again
// after it, and one for all returns.
void compile_finally_paths(Node const& finalizer, JumpIndex handler, FinallyJumps const* jumps, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    code.set_jump_target_here(handler);
    code.emit_truncate_stack();
    (void)context.enter_finally_value(true);
    (void)compile_block_statement(finalizer, context);
    context.exit_finally_value();
    // If the end of the finalizer is unreachable, say because it returns, its own completion
    // replaces the exception: neither the `Throw` nor the onward jumps below are emitted.
    bool const always_abrupt = code.is_unreachable();
    if (!always_abrupt) {
        code.add_instruction(Opcode::Throw);
    }
    if (jumps == nullptr) {
        return;
    }
    auto replay = [&](FinallyExitJump const& exit, bool is_break) {
        code.set_jump_target_here(exit.jump);
        // These exits arrive with the statement's exception target still in place. It has to go
        // before the block runs, or a throw inside `finally` would land in the handler of the same
        // statement.
        code.add_instruction(Opcode::PopExceptionJumpTarget);
        (void)context.enter_finally_value(false);
        (void)compile_block_statement(finalizer, context);
        context.exit_finally_value();
        if (!always_abrupt && !code.is_unreachable()) {
            // The caller has already popped this statement's `FinallyBlock` entry, so the jump is
            // resolved against the enclosing constructs, where an outer `finally` can record it in
            // turn.
            compile_jump_out(is_break, exit.label, context);
        }
    };
    for (FinallyExitJump const& exit : jumps->break_jumps) {
        replay(exit, true);
    }
    for (FinallyExitJump const& exit : jumps->continue_jumps) {
        replay(exit, false);
    }
    // Returns can share a copy because they all go on with the same `compile_return`, whereas
    // breaks and continues differ in label and target.
    if (!jumps->return_jumps.empty()) {
        code.set_jumps_target_here(jumps->return_jumps);
        code.add_instruction(Opcode::PopExceptionJumpTarget);
        (void)context.enter_finally_value(false);
        (void)compile_block_statement(finalizer, context);
        context.exit_finally_value();
        if (!always_abrupt && !code.is_unreachable()) {
            context.compile_return(false);
        }
    }
}

// The copy of a `finally` block that normal completion runs.
void compile_normal_finally(Node const& finalizer, CompileContext& context)
{
    // The target goes first here too, so that an exception thrown by the block propagates
    // outwards.
    context.executable.add_instruction(Opcode::PopExceptionJumpTarget);
    (void)context.enter_finally_value(false);
    (void)compile_block_statement(finalizer, context);
    context.exit_finally_value();
}

}

// Emits the selection code first and then the clause bodies in source order, so that falling
// through from one body to the next needs no selection.
StatementResult compile_switch_statement(Node const& statement, LabelSet labels, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    bool const tracking = !context.ignore_completion_value;
    if (compile_value(*statement.a, context).always_throws) {
        return StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
    }
    // The discriminant has been evaluated for its effects; with no clauses its value is dropped
    // and the statement completes with undefined.
    if (statement.list.empty()) {
        code.add_constant(Opcode::StoreConstant, Value::undefined());
        return StatementResult::known_constant(code.constant_operand(Value::undefined()));
    }
    uint32_t const slot = context.push_completion_value(false);
    // The held slot is registered before the switch entry, so both ways out of this function pop
    // `SwitchStatement` first and `HeldStackValue` second.
    context.finaliser_stack.push_target(FinaliserKind::SwitchStatement, std::move(labels));
    // The case block's declarations: every clause's statements, as one block's.
    // One list, so that a function declared in two clauses (sloppy code) gets one binding.
    absl::InlinedVector<Node*, 16> case_statements;
    size_t statement_count = 0;
    for (Node const* clause : statement.list) {
        statement_count += clause->list.size;
    }
    case_statements.reserve(statement_count);
    for (Node const* clause : statement.list) {
        case_statements.insert(case_statements.end(), clause->list.begin(), clause->list.end());
    }
    BlockScopes scopes;
    // The bindings are made after the discriminant is evaluated, so in `switch (x) { case 0: let
    // x; }` the discriminant reads the outer `x`.
    bool const declared = declare_block_bindings(
        vellum::ast::NodeList { case_statements.data(), uint32_t(case_statements.size()) }, scopes, context);

    absl::InlinedVector<CaseEntry, 8> entries;
    entries.reserve(statement.list.size);
    Node const* default_clause = nullptr;
    size_t non_default = 0;
    bool all_literal = true;
    for (Node const* clause : statement.list) {
        if (clause->a == nullptr) {
            default_clause = clause;
        } else {
            ++non_default;
            all_literal = all_literal && literal_case_value(*clause->a, context).has_value();
        }
    }
    bool selection_throws = false;
    // The bounds keep the slot and table numbers within 16 bits. The last one allows for a new
    // constant per test, even for repeats: with 10 constants and 3 tests, 13 has to stay below the
    // threshold. Past a bound, the comparison chain does the work.
    if (non_default > 0 && all_literal && slot <= 0xFFFF && code.tables().switch_tables.size() <= 0xFFFF
        && non_default + code.constants().size() < wide_constant_threshold) {
        uint32_t const table = uint32_t(code.tables().switch_tables.size());
        SwitchTablePairs pairs;
        pairs.reserve(non_default);
        for (Node const* clause : statement.list) {
            if (clause->a == nullptr) {
                continue;
            }
            uint16_t const constant = code.constant_operand(*literal_case_value(*clause->a, context));
            entries.push_back({ clause, std::nullopt, table, uint32_t(pairs.size()) });
            // The target is unknown until the clause body is laid out; 0 holds its place until
            // then.
            pairs.push_back({ constant, 0 });
        }
        code.tables().switch_tables.push_back(std::move(pairs));
        // When no pair matches, control runs on into the jump emitted below, to the default clause
        // or to the end.
        code.push_opcode(Opcode::JumpToCase);
        code.add_index_operand(slot);
        code.add_index_operand(table);
    } else {
        for (Node const* clause : statement.list) {
            if (clause->a == nullptr) {
                continue;
            }
            // The discriminant is fetched afresh for each test, since evaluating a test overwrites
            // the result register and the comparison uses up the stacked copy.
            emit_slot_instruction(context, Opcode::GetValueFromIndex, slot);
            code.add_instruction(Opcode::Load);
            context.push_stack_value_entry();
            bool const throws = compile_value(*clause->a, context).always_throws;
            context.pop_stack_value_entry();
            if (throws) {
                // Later tests cannot run, but clauses found earlier can still be selected: if the
                // test after `case 1:` throws, clause 1 keeps its entry and code generation goes
                // on.
                selection_throws = true;
                break;
            }
            code.add_instruction(Opcode::IsStrictlyEqual);
            entries.push_back({ clause, code.add_jump(Opcode::JumpIfTrue), 0, 0 });
        }
    }
    // No clause can be entered, so what was opened above is undone in reverse order.
    if (!declared || (selection_throws && entries.empty())) {
        close_block_scopes(scopes, context);
        context.finaliser_stack.pop(FinaliserKind::SwitchStatement);
        context.finaliser_stack.pop(FinaliserKind::HeldStackValue);
        code.lower_stack_depth();
        return StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
    }
    std::optional<JumpIndex> to_end;
    // The default clause is taken after all tests have failed, which cannot happen when one of
    // them throws.
    if (!selection_throws) {
        if (default_clause != nullptr) {
            entries.push_back({ default_clause, code.add_jump_instruction(Opcode::Jump), 0, 0 });
        } else {
            // The slot still holds the discriminant; without this store `switch (5) { case 1: }`
            // would complete with 5 instead of undefined.
            if (tracking) {
                code.add_constant(Opcode::StoreConstant, Value::undefined());
                emit_slot_instruction(context, Opcode::PutValueToIndex, slot);
            }
            to_end = code.add_jump_instruction(Opcode::Jump);
        }
    }

    bool can_fall_through = false;
    // The entries of the clauses with a test are in clause order, the default clause's last: one
    // pass finds each clause's entry (a search per clause would take time quadratic in them).
    size_t next_entry = 0;
    for (Node const* clause : statement.list) {
        CaseEntry const* entry = nullptr;
        // For the clauses `case 1`, `default`, `case 2` the entries are 1, 2, default. Clause 1
        // takes entry 0; the default does not match entry 1 and is found at the back; clause 2
        // then takes entry 1.
        if (next_entry < entries.size() && entries[next_entry].clause == clause) {
            entry = &entries[next_entry++];
        } else if (clause == default_clause && !entries.empty() && entries.back().clause == clause) {
            entry = &entries.back();
        }
        if (entry == nullptr && !can_fall_through) {
            // A clause after a test that always throws is reached by nothing.
            continue;
        }
        std::optional<JumpIndex> over_prologue;
        // Falling through must skip the store of undefined below, which is meant for a clause
        // entered by selection. In `switch (1) { case 1: 7; case 2: }` it would wipe out the 7.
        if (tracking && can_fall_through) {
            over_prologue = code.add_jump_instruction(Opcode::Jump);
        }
        if (entry != nullptr) {
            if (entry->jump) {
                code.set_jump_target_here(*entry->jump);
            } else {
                // A table jump leaves no `JumpIndex` to patch, so the position is marked as a
                // target explicitly and written into the pair, which has 32 bits for it.
                code.mark_table_target();
                uint64_t const here = code.position();
                if (here > UINT32_MAX) {
                    code.set_limit_error(texts::too_many_values);
                } else {
                    code.tables().switch_tables[entry->table][entry->entry].second = uint32_t(here);
                }
            }
            if (tracking) {
                code.add_constant(Opcode::StoreConstant, Value::undefined());
                emit_slot_instruction(context, Opcode::PutValueToIndex, slot);
            }
        }
        if (over_prologue) {
            code.set_jump_target_here(*over_prologue);
        }
        if (clause->list.empty()) {
            can_fall_through = true;
            continue;
        }
        // A copy of the completion value so far lies under the body for the `UpdateEmpty` after
        // it: if `case 1: 7;` falls into a body that completes empty, the 7 is kept and written
        // back to the slot.
        if (tracking) {
            emit_slot_instruction(context, Opcode::GetValueFromIndex, slot);
            code.add_instruction(Opcode::Load);
            context.push_stack_value_entry();
        }
        StatementResult last;
        // The body starts from an empty register, which its declarations leave empty.
        context.completion_empty = tracking;
        for (Node const* each : clause->list) {
            last = compile_statement(*each, context);
            if (last.is_abrupt()) {
                break;
            }
        }
        // The flag holds for the start of a body; left set, it would tell blocks compiled later
        // that there is no completion value to hold.
        context.completion_empty = false;
        if (tracking) {
            // The entry is popped even when the end of the body is unreachable, since it is
            // compile-time bookkeeping; just the instructions depend on reachability.
            context.pop_stack_value_entry();
            if (!code.is_unreachable()) {
                code.add_instruction(Opcode::UpdateEmpty);
                emit_slot_instruction(context, Opcode::PutValueToIndex, slot);
            }
        }
        can_fall_through = !last.is_abrupt() && !code.is_unreachable();
    }
    // This jump was emitted inside the block's scopes, so it lands before they are closed. Breaks
    // emit their own scope exits and therefore land after the closing code.
    if (to_end) {
        code.set_jump_target_here(*to_end);
    }
    close_block_scopes(scopes, context);
    FinaliserEntry const entry = context.finaliser_stack.pop(FinaliserKind::SwitchStatement);
    code.set_jumps_target_here(entry.targets->break_jumps);
    context.finaliser_stack.pop(FinaliserKind::HeldStackValue);
    code.lower_stack_depth();
    // The slot was pushed whether or not completion values are tracked, so this `UpdateEmpty`,
    // which takes it off the stack, does not depend on `tracking`.
    if (!code.is_unreachable()) {
        code.add_instruction(Opcode::UpdateEmpty);
    }
    return StatementResult::runtime_value();
}

// Lays out the protected block, the catch clause and then the copies of `finally`, placed so that
// the copy for normal completion is emitted at most once.
StatementResult compile_try_statement(Node const& statement, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    Node const* const handler = statement.b;
    Node const* const finalizer = statement.c;
    if (!context.ignore_completion_value) {
        // Without this, the value of an earlier statement would show through: `1; try { }` has to
        // complete with undefined, not 1.
        code.add_instruction(Opcode::Empty);
    }
    std::optional<JumpIndex> finally_handler;
    if (finalizer != nullptr) {
        // The `finally` target is pushed before the catch target, so it lies outside it and also
        // covers exceptions thrown by the catch clause.
        finally_handler = code.add_jump_instruction(Opcode::PushExceptionJumpTarget);
        context.finaliser_stack.push(FinaliserKind::FinallyBlock);
    }
    bool catch_after_normal_try = false;
    std::optional<JumpIndex> past_catch;
    if (handler != nullptr) {
        JumpIndex const catch_target = context.push_exception_target();
        StatementResult const block = compile_block_statement(*statement.a, context);
        context.pop_exception_target();
        if (!block.is_abrupt() && !code.is_unreachable()) {
            past_catch = code.add_jump_instruction(Opcode::Jump);
            catch_after_normal_try = true;
        }
        code.set_jump_target_here(catch_target);
        compile_catch_clause(*handler, context);
        // With a `finally`, this jump stays open here and is later aimed at the normal copy
        // instead.
        if (finalizer == nullptr && past_catch) {
            code.set_jump_target_here(*past_catch);
        }
    } else {
        (void)compile_block_statement(*statement.a, context);
    }
    if (finalizer != nullptr) {
        // Popped before any copy of the finalizer is compiled, so that a `break` or `return`
        // inside the finalizer is not routed back into it.
        FinaliserEntry const entry = context.finaliser_stack.pop(FinaliserKind::FinallyBlock);
        if (catch_after_normal_try) {
            std::optional<JumpIndex> past_paths;
            if (!code.is_unreachable()) {
                past_paths = code.add_jump_instruction(Opcode::Jump);
            }
            compile_finally_paths(*finalizer, *finally_handler, entry.finally_jumps.get(), context);
            // Two normal paths may meet here, from the try block and from the end of the catch
            // clause. The second jumps over the exceptional copies, and both then run the same
            // normal copy.
            std::vector<JumpIndex> normal { *past_catch };
            if (past_paths) {
                normal.push_back(*past_paths);
            }
            code.set_jumps_target_here(normal);
            compile_normal_finally(*finalizer, context);
        } else if (!code.is_unreachable()) {
            // A single normal path reaches this point, so its copy follows directly and then jumps
            // over the exceptional ones, unless the finalizer itself never completes normally.
            compile_normal_finally(*finalizer, context);
            if (!code.is_unreachable()) {
                JumpIndex const past_paths = code.add_jump_instruction(Opcode::Jump);
                compile_finally_paths(*finalizer, *finally_handler, entry.finally_jumps.get(), context);
                code.set_jump_target_here(past_paths);
            } else {
                compile_finally_paths(*finalizer, *finally_handler, entry.finally_jumps.get(), context);
            }
        } else {
            // Neither the block nor a catch clause completes normally, so just the copies for
            // exceptions and recorded exits are needed.
            compile_finally_paths(*finalizer, *finally_handler, entry.finally_jumps.get(), context);
        }
    }
    if (!code.is_unreachable() && !context.ignore_completion_value) {
        // Supplies undefined where the register is still empty; a value left by the block or the
        // catch clause is kept.
        code.add_constant(Opcode::LoadConstant, Value::undefined());
        code.add_instruction(Opcode::UpdateEmpty);
    }
    return StatementResult::runtime_value();
}

}
