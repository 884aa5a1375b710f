// Golden listings of expressions: one table per family, each case a source and the listing of
// every executable made from it. The fixture compiles a script's expression statements and
// places its top-level declarations itself: the names a case lists live in value-stack slots
// 0, 1, ... in that order, the others in environments, and the declarations emit nothing.
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/engine/bytecode/testing/program_listing.h"

namespace ozmin::vm::bytecode {
namespace {

// One recorded case. The members are views of string literals, so a table entry owns nothing and
// views cut from it, such as the slot names, stay valid throughout a test.
struct Golden {
    // Used as the trace label of a failure; it plays no part in compiling.
    std::string_view name;
    // Top-level declarations in it are parsed and analysed so that their names resolve, but their
    // initializers are not compiled: `let a = 1; const c = 2; a; c;` lists an empty constant pool
    // and two slot reads.
    std::string_view source;
    // Begins with a newline and ends with a blank line for each executable in it, since it is
    // compared character for character with the concatenated listings.
    std::string_view listing;
    // The declared names held in stack slots, separated by spaces; `name@N` puts one in slot N,
    // `name#N` keeps a copy of an environment binding in slot N (a kept capture).
    std::string_view slots {};
};

// How a table's sources compile: as a script whose statements keep their completion value, as
// one whose statements compile for their effects only (as in a function body), or as a module.
enum class Mode : uint8_t { Completion, Effect, Module };

// Splits `text` at spaces and drops empty pieces, so repeated, leading and trailing spaces do no
// harm and an empty text gives an empty list. The results are views into the storage behind
// `text`, which must outlive them. For `a  b` with two spaces, the first pass takes `a`, the
// second finds an empty word and skips it, and the third takes `b` and leaves the loop.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    // Ends the loop when the text was empty from the start or when its last character was a space
    // that has just been removed.
    while (!text.empty()) {
        // Gives `npos` when no space is left, meaning that the rest of the text is the last word.
        size_t const end = text.find(' ');
        // `substr` clamps its length, so an `end` of `npos` takes everything that remains.
        std::string_view const word = text.substr(0, end);
        // Two neighbouring spaces put `end` at 0 and give an empty word here. Kept, it would later
        // be looked up as a declaration with no name.
        if (!word.empty()) {
            out.push_back(word);
        }
        // Has to come before the removal below: `npos + 1` wraps to 0, so nothing would be removed
        // and the loop would push the last word forever.
        if (end == std::string_view::npos) {
            break;
        }
        // Drops the word together with the space after it. `end` is a valid position here, so `end
        // + 1` is at most the size of the text.
        text.remove_prefix(end + 1);
    }
    return out;
}

// Runs one source through parsing, semantic analysis and statement compilation, then lists every
// executable that this added to the heap. Failures before compilation are returned as a plain
// message in place of a listing. Such a message cannot equal a golden text, which starts with a
// newline, so it appears in the caller's comparison without a separate error path.
std::string compile_for_listing(Golden const& golden, Mode mode)
{
    std::string_view const source = golden.source;
    // Declared ahead of `parsed` and therefore destroyed after it, so whatever the parse result
    // keeps in the arena lives through compilation and listing.
    vellum::StringArena arena;
    // Decides the grammar used for parsing, the script flag of the context and strictness; the
    // three have to agree.
    bool const module = mode == Mode::Module;
    auto parsed = vellum::parse(source, arena, {}, module ? vellum::SourceType::Module : vellum::SourceType::Script);
    // A single diagnostic ends the case, even if the parser recovered and produced a tree. Only
    // the first message is passed on.
    if (!parsed.diagnostics.empty()) {
        return "parse: " + parsed.diagnostics.front().message;
    }
    // Supplies the nodes and scoping that both the scope analysis and the lookup of slot names
    // below depend on.
    auto semantic = vellum::semantic::semantic_build(parsed, source);
    // Catches sources that parse but break a semantic rule, before a context is set up for them.
    if (!semantic.errors.empty()) {
        return "analysis: " + semantic.errors.front().message;
    }
    // A new agent for each case, so no executable or heap state carries over from the case before
    // it.
    Agent agent;
    // Taken before anything of this case is compiled. Executables that the agent may already hold
    // lie below this index and stay out of the listing.
    size_t const before = agent.heap.executables.size();
    // Declared before `context`, which receives a bare pointer to it, so the analysis is destroyed
    // after its user.
    ScopeAnalysis analysis(semantic.nodes, semantic.scoping);
    CompileContext context(agent);
    context.analysis = &analysis;
    // Module sources also compile for effect only. The choice shows in the listings: `let a; a++;`
    // gives `StepIndex(0, ++, keeps the value before)` in `Completion` mode but
    // `IncrementIndex(0)` in `Effect` mode.
    context.ignore_completion_value = mode != Mode::Completion;
    // True in both script modes: `Effect` resembles a function body only in dropping values, while
    // the source remains a script.
    context.script_or_dynamic_function = !module;
    // Module code is strict by the language definition, so the directives are searched only for
    // scripts.
    context.strict = module || vellum::ast::directives_contain_use_strict(parsed.program->list);
    auto const slot_names = words(golden.slots);
    // The slot for the next name without a number. After the loop it is one past the slot of the
    // last name.
    uint32_t slot = 0;
    // Copies the view, because a marked name is cut down below while the word in `slot_names`
    // stays whole.
    for (std::string_view name : slot_names) {
        // Holds for bare names and for those marked `@`; only `#` changes it.
        auto kind = StackBinding::Kind::NamedSlot;
        // Looks for either marker. Without one, the name keeps the running slot number and this
        // block is skipped.
        if (size_t const at = name.find_first_of("@#"); at != std::string_view::npos) {
            kind = name[at] == '#' ? StackBinding::Kind::KeptCapture : kind;
            // Sets the running counter and not just this one slot, so a bare name that follows
            // continues from it: `a@5 b` would put `b` in slot 6. `stoul` throws when no digit
            // follows the marker. The number must be read before the next step cuts it off.
            slot = uint32_t(std::stoul(std::string(name.substr(at + 1))));
            // The lookup below needs the bare identifier, without marker and number.
            name = name.substr(0, at);
        }
        // Searches scope 0 alone, so a name declared in a nested block or function cannot be given
        // a slot.
        auto const symbol = semantic.scoping.get_binding(ScopeId::from_u32(0), name);
        // A slot name that the source does not declare ends the case with a message; otherwise the
        // listing would show an ordinary global or site access and hide the mistake in the table.
        if (!symbol) {
            return "no top-level declaration of " + std::string(name);
        }
        // Tells the compiler where the binding lives. No instruction fills the slot, as the
        // listing only shows code and the code is not run here.
        context.stack_bindings.push_back({ kind, *symbol, slot });
        ++slot;
    }
    // Raises the depth over the named slots, so that temporaries are placed above them. `a b c`
    // needs a depth of 3, `k#3` a depth of 4 and `a@2048` a depth of 2049. The bound follows the
    // last name, so numbered names must be listed in ascending slot order for the depth to cover
    // them all.
    while (context.executable.stack_depth() < slot) {
        context.executable.raise_stack_depth();
    }
    // Statements compile in source order into the one context, which is why the site and cache
    // numbers within a case run on from one statement to the next.
    for (vellum::ast::Node const* statement : parsed.program->list) {
        // These kinds are passed over whole, initializers included. In `const c = 0; c = 1;` the
        // constant pool holds the 1 of the assignment but no 0.
        if (statement->kind == vellum::ast::NodeKind::VariableDeclaration
            || statement->kind == vellum::ast::NodeKind::Directive
            || statement->kind == vellum::ast::NodeKind::ExportNamedDeclaration) {
            continue;
        }
        // A statement that always throws ends the compilation of the list: in `a; 1; let a;` the
        // read of `a` is in its dead zone, so no `StoreConstant(1)` is listed.
        if (compile_statement(*statement, context).is_abrupt()) {
            break;
        }
    }
    // Completes code that can run off its end. After an unconditional throw the end is
    // unreachable, so the dead-zone cases finish with `ThrowError(4)` and no `Return`.
    if (!context.executable.is_unreachable()) {
        context.executable.add_instruction(Opcode::Return);
    }
    (void)finish(context);
    // Built only after `finish` has run, so the program's own executable is listed as well. Nested
    // functions are complete before it and therefore come first, as in the case of `x = function
    // () {};`.
    std::string text;
    // Covers exactly the executables added since `before`. A source without functions gives one
    // pass, and `x = function () {};` gives two.
    for (size_t i = before; i < agent.heap.executables.size(); ++i) {
        // Each record's listing brings its own leading newline and trailing blank line, so the
        // texts are joined without a separator.
        text += list_executable_record(agent.heap, agent.heap.executables[ExecutableIndex::from_position(uint32_t(i))]);
    }
    return text;
}

// Checks a whole table in one mode. Taking a span lets tables of different lengths share this
// function.
void expect_listings(std::span<Golden const> table, Mode mode)
{
    for (Golden const& golden : table) {
        // Lives for one iteration, so a failure names its own case even though all the cases share
        // the assertion below.
        SCOPED_TRACE(golden.name);
        // Kept in a variable because it is used twice, in the comparison and in the message.
        std::string const listing = compile_for_listing(golden, mode);
        // Non-fatal, so the rest of the table is still checked. The message adds the source and
        // the complete actual listing with real line breaks, which can be read against the golden
        // text directly; a parse or analysis message shows up here too.
        EXPECT_EQ(listing, golden.listing) << golden.source << "\nlisted:\n" << listing;
    }
}

// clang-format off
Golden const primary_expressions[] = {
    { "literals are known constants", "null; true; 1.5; 's'; 10n;", R"(
=== Executing Executable ===
Constants: [null, true, 1.5, "s", 10]

Instructions:
  0: StoreConstant(null)
  3: StoreConstant(true)
  6: StoreConstant(1.5)
  9: StoreConstant("s")
  12: StoreConstant(10)
  15: Return

)" },
    { "BigInt literals in every base and at the inline limit", "0x10n; 0b11n; 0o7n; 36028797018963967n; 36028797018963968n;", R"(
=== Executing Executable ===
Constants: [16, 3, 7, 36028797018963967, 36028797018963968]

Instructions:
  0: StoreConstant(16)
  3: StoreConstant(3)
  6: StoreConstant(7)
  9: StoreConstant(36028797018963967)
  12: StoreConstant(36028797018963968)
  15: Return

)" },
    { "this, and parentheses that change nothing", "this; (((this))); ((1));", R"(
=== Executing Executable ===
Constants: [1]

Instructions:
  0: ResolveThisBinding
  1: ResolveThisBinding
  2: StoreConstant(1)
  5: Return

)" },
    { "unresolved names are globals at sites, one site per read", "x; x;", R"(
=== Executing Executable ===
Constants: ["x"]

Instructions:
  0: GetGlobalAtSite(x, 0)
  5: GetGlobalAtSite(x, 1)
  10: Return

)" },
    { "undefined, NaN and Infinity fold to constants", "NaN; undefined; Infinity;", R"(
=== Executing Executable ===
Constants: [NaN, undefined, Infinity]

Instructions:
  0: StoreConstant(NaN)
  3: StoreConstant(undefined)
  6: StoreConstant(Infinity)
  9: Return

)" },
    { "top-level let and var of a script are globals at sites", "let t; var v; t; v;", R"(
=== Executing Executable ===
Constants: ["t", "v"]

Instructions:
  0: GetGlobalAtSite(t, 0)
  5: GetGlobalAtSite(v, 1)
  10: Return

)" },
    { "a binding in a stack slot", "let a = 1; const c = 2; a; c;", R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: GetValueFromIndex(0)
  3: GetValueFromIndex(1)
  6: Return

)", "a c" },
    { "a read before the declaration throws the dead-zone error", "a; let a = 1;", R"(
=== Executing Executable ===
Constants: ["can't access lexical declaration 'a' before initialization"]

Instructions:
  0: StoreConstant("can't access lexical declaration 'a' before initialization")
  3: ThrowError(4)

)", "a" },
    { "nothing after an always-throwing read is compiled", "a; 1; let a;", R"(
=== Executing Executable ===
Constants: ["can't access lexical declaration 'a' before initialization"]

Instructions:
  0: StoreConstant("can't access lexical declaration 'a' before initialization")
  3: ThrowError(4)

)", "a" },
    { "a direct eval makes the names of its scopes dynamic", "x; eval(s);", R"(
=== Executing Executable ===
Constants: ["x", "s"]

Instructions:
  0: ResolveBindingWithCache(x, 0)
  5: GetValueWithCache(0)
  8: ResolveBindingWithCache(s, 1)
  13: GetValueWithCache(1)
  16: Load
  17: DirectEvalCall(1)
  20: Return

)" },
};
// The left operand is parked on the stack by `Load` while the right one is evaluated. Slot
// operands fuse with the operator where the right side cannot change them; `a + (a = 2)` has to
// load the old `a` first. Concatenation begins at the first string part and needs at least three
// parts: `'a' + b` stays an addition, while `'a' + b + c` ends in `ConcatStrings(3)`. In `a + b +
// 's' + c + d` the sum `a + b` may be numeric and is computed first, so the three parts are the
// text up to `'s'`, `c` and `d`.
Golden const operators[] = {
    { "a binary operator parks its left operand", "a * b;", R"(
=== Executing Executable ===
Constants: ["a", "b"]

Instructions:
  0: GetGlobalAtSite(a, 0)
  5: Load
  6: GetGlobalAtSite(b, 1)
  11: ApplyMultiplicationBinaryOperator
  12: Return

)" },
    { "the negated equalities add a logical not", "a != b; a !== b;", R"(
=== Executing Executable ===
Constants: ["a", "b"]

Instructions:
  0: GetGlobalAtSite(a, 0)
  5: Load
  6: GetGlobalAtSite(b, 1)
  11: IsLooselyEqual
  12: LogicalNot
  13: GetGlobalAtSite(a, 2)
  18: Load
  19: GetGlobalAtSite(b, 3)
  24: IsStrictlyEqual
  25: LogicalNot
  26: Return

)" },
    { "relational operators, in and instanceof", "a < b; a >= b; k in o; o instanceof C;", R"(
=== Executing Executable ===
Constants: ["a", "b", "k", "o", "C"]

Instructions:
  0: GetGlobalAtSite(a, 0)
  5: Load
  6: GetGlobalAtSite(b, 1)
  11: LessThan
  12: GetGlobalAtSite(a, 2)
  17: Load
  18: GetGlobalAtSite(b, 3)
  23: GreaterThanEquals
  24: GetGlobalAtSite(k, 4)
  29: Load
  30: GetGlobalAtSite(o, 5)
  35: HasProperty
  36: GetGlobalAtSite(o, 6)
  41: Load
  42: GetGlobalAtSite(C, 7)
  47: InstanceofOperator
  48: Return

)" },
    { "one string addition stays an addition", "'a' + b;", R"(
=== Executing Executable ===
Constants: ["a", "b"]

Instructions:
  0: StoreConstant("a")
  3: Load
  4: GetGlobalAtSite(b, 0)
  9: ApplyAdditionBinaryOperator
  10: Return

)" },
    { "a chain of additions after a string concatenates at once", "'a' + b + c;", R"(
=== Executing Executable ===
Constants: ["a", "b", "c"]

Instructions:
  0: StoreConstant("a")
  3: Load
  4: GetGlobalAtSite(b, 0)
  9: ToStringOperand
  10: Load
  11: GetGlobalAtSite(c, 1)
  16: ToStringOperand
  17: Load
  18: ConcatStrings(3)
  21: Return

)" },
    { "the concatenation starts at the first string part", "a + b + 's' + c + d;", R"(
=== Executing Executable ===
Constants: ["a", "b", "s", "c", "d"]

Instructions:
  0: GetGlobalAtSite(a, 0)
  5: Load
  6: GetGlobalAtSite(b, 1)
  11: ApplyAdditionBinaryOperator
  12: ApplyBinaryOperatorWithConstant("s", ApplyAdditionBinaryOperator, pushed)
  17: GetGlobalAtSite(c, 2)
  22: ToStringOperand
  23: Load
  24: GetGlobalAtSite(d, 3)
  29: ToStringOperand
  30: Load
  31: ConcatStrings(3)
  34: Return

)" },
    { "a chain without a string stays additions", "a + b + c;", R"(
=== Executing Executable ===
Constants: ["a", "b", "c"]

Instructions:
  0: GetGlobalAtSite(a, 0)
  5: Load
  6: GetGlobalAtSite(b, 1)
  11: ApplyBinaryOperatorAndMove(ApplyAdditionBinaryOperator, pushed)
  14: GetGlobalAtSite(c, 2)
  19: ApplyAdditionBinaryOperator
  20: Return

)" },
    { "logical operators jump keeping the tested value", "a || b; a && b; a ?? b;", R"(
=== Executing Executable ===
Constants: ["a", "b"]

Instructions:
  0: GetGlobalAtSite(a, 0)
  5: JumpIfTrueKeep(15)
  10: GetGlobalAtSite(b, 1)
  15: GetGlobalAtSite(a, 2)
  20: JumpIfNotKeep(30)
  25: GetGlobalAtSite(b, 3)
  30: GetGlobalAtSite(a, 4)
  35: JumpIfNotNullishKeep(45)
  40: GetGlobalAtSite(b, 5)
  45: Return

)" },
    { "both branches of a conditional", "c ? x : y;", R"(
=== Executing Executable ===
Constants: ["c", "x", "y"]

Instructions:
  0: GetGlobalAtSite(c, 0)
  5: JumpIfNot(20)
  10: GetGlobalAtSite(x, 1)
  15: Jump(25)
  20: GetGlobalAtSite(y, 2)
  25: Return

)" },
    { "a sequence skips its literals and reads its places", "(0, f); (a, 1, b);", R"(
=== Executing Executable ===
Constants: ["f", "a", "b"]

Instructions:
  0: GetGlobalAtSite(f, 0)
  5: GetGlobalAtSite(a, 1)
  10: GetGlobalAtSite(b, 2)
  15: Return

)" },
    { "a fused slot operator with a constant", "let a; a + -1;", R"(
=== Executing Executable ===
Constants: [-1]

Instructions:
  0: ApplyBinaryOperatorToIndexWithConstant(0, -1, ApplyAdditionBinaryOperator)
  5: Return

)", "a" },
    { "a fused slot operator with a slot", "let a, b; a - b;", R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: LoadFromIndexGetFromIndex(0, 1)
  5: ApplySubtractionBinaryOperator
  6: Return

)", "a b" },
    { "a fused slot operator with a result", "let a; a * f();", R"(
=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: GetGlobalAtSite(f, 0)
  5: Load
  6: EvaluateCall(0)
  9: ApplyBinaryOperatorToIndexWithResult(0, ApplyMultiplicationBinaryOperator)
  14: Return

)", "a" },
    { "exponentiation never takes the slot form", "let a, b; a ** b;", R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: LoadFromIndexGetFromIndex(0, 1)
  5: ApplyExponentialBinaryOperator
  6: Return

)", "a b" },
    { "a right operand that writes the slot keeps the plain form", "let a; a + (a = 2);", R"(
=== Executing Executable ===
Constants: [2]

Instructions:
  0: LoadFromIndexStoreConstant(0, 2)
  5: LoadCopy
  6: PutValueToIndex(0)
  9: Store
  10: ApplyAdditionBinaryOperator
  11: Return

)", "a" },
    { "a slot above 2047 keeps the plain form", "let a; a + b;", R"(
=== Executing Executable ===
Constants: ["b"]

Instructions:
  0: LoadFromIndex(2048)
  3: GetGlobalAtSite(b, 0)
  8: ApplyAdditionBinaryOperator
  9: Return

)", "a@2048" },
    { "the left slot of a comparison is loaded", "let a, b; a < b;", R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: LoadFromIndexGetFromIndex(0, 1)
  5: LessThan
  6: Return

)", "a b" },
};
// A postfix update must return the old value. For `o[k]++`, `LoadCopy` parks the converted number,
// `Increment` and `PutValue` write the new one, and `Store` brings the old one back. An update of
// a const slot still reads and converts before it throws, since those steps can have effects or
// throw themselves. `typeof q` resolves the name without reading it, because a read of an
// undeclared global would throw where the language asks for `"undefined"`. `delete` of a slot
// binding is the constant `false`. Slot 9000 lies beyond what `StepIndex` takes and shows the long
// form.
Golden const unary_expressions[] = {
    { "signed numeric literals fold", "-0; -(5); +1.5;", R"(
=== Executing Executable ===
Constants: [0, -5, 1.5]

Instructions:
  0: StoreConstant(0)
  3: StoreConstant(-5)
  6: StoreConstant(1.5)
  9: Return

)" },
    { "unary operators on a value", "-x; +x; !x; ~x;", R"(
=== Executing Executable ===
Constants: ["x"]

Instructions:
  0: GetGlobalAtSite(x, 0)
  5: UnaryMinus
  6: GetGlobalAtSite(x, 1)
  11: ToNumber
  12: GetGlobalAtSite(x, 2)
  17: LogicalNot
  18: GetGlobalAtSite(x, 3)
  23: BitwiseNot
  24: Return

)" },
    { "typeof of an unresolvable name only resolves it", "typeof q;", R"(
=== Executing Executable ===
Constants: ["q"]

Instructions:
  0: ResolveGlobalAtSite(q, 0)
  5: Typeof
  6: Return

)" },
    { "typeof of a slot and of a member", "let a; typeof a; typeof o.p;", R"(
=== Executing Executable ===
Constants: ["o", "p"]

Instructions:
  0: GetValueFromIndex(0)
  3: Typeof
  4: GetGlobalAtSite(o, 0)
  9: EvaluatePropertyAccessWithIdentifierKey(p)
  12: Typeof
  13: Return

)", "a" },
    { "void of a literal evaluates nothing", "void 0; void f();", R"(
=== Executing Executable ===
Constants: [undefined, "f"]

Instructions:
  0: StoreConstant(undefined)
  3: GetGlobalAtSite(f, 0)
  8: Load
  9: EvaluateCall(0)
  12: StoreConstant(undefined)
  15: Return

)" },
    { "delete by place", "let a; delete 1; delete a; delete o.p; delete o[k]; delete g;", R"(
=== Executing Executable ===
Constants: [1, true, false, "o", "p", "k", "g"]

Instructions:
  0: StoreConstant(1)
  3: StoreConstant(true)
  6: StoreConstant(false)
  9: GetGlobalAtSite(o, 0)
  14: EvaluatePropertyAccessWithIdentifierKey(p)
  17: Delete
  18: GetGlobalAtSite(o, 1)
  23: Load
  24: GetGlobalAtSite(k, 2)
  29: EvaluatePropertyAccessWithExpressionKey
  30: Delete
  31: ResolveGlobalAtSite(g, 3)
  36: Delete
  37: Return

)", "a" },
    { "delete of an uninitialised binding throws", "delete a; let a;", R"(
=== Executing Executable ===
Constants: ["can't access lexical declaration 'a' before initialization"]

Instructions:
  0: StoreConstant("can't access lexical declaration 'a' before initialization")
  3: ThrowError(4)

)", "a" },
    { "updates of a slot with their value", "let a; a++; --a;", R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: StepIndex(0, ++, keeps the value before)
  3: StepIndex(0, --, keeps the new value)
  6: Return

)", "a" },
    { "an update of a slot above the step range", "let a; a++;", R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: GetValueFromIndex(9000)
  3: ToNumeric
  4: LoadCopy
  5: Increment
  6: PutValueToIndex(9000)
  9: Store
  10: Return

)", "a@9000" },
    { "an update of a const slot throws", "const c = 1; c++;", R"(
=== Executing Executable ===
Constants: ["invalid assignment to const 'c'"]

Instructions:
  0: GetValueFromIndex(0)
  3: ToNumeric
  4: LoadCopy
  5: Increment
  6: StoreConstant("invalid assignment to const 'c'")
  9: ThrowError(6)

)", "c" },
    { "updates of a static member", "o.p++; --o.p;", R"(
=== Executing Executable ===
Constants: ["o", "p"]

Instructions:
  0: GetGlobalAtSite(o, 0)
  5: GetPropertyWithCacheKeepReference(p, 0)
  10: StepValueWithCache(0, ++, keeps the value before)
  15: GetGlobalAtSite(o, 1)
  20: GetPropertyWithCacheKeepReference(p, 0)
  25: StepValueWithCache(0, --, keeps the new value)
  30: Return

)" },
    { "an update of a computed member", "o[k]++;", R"(
=== Executing Executable ===
Constants: ["o", "k"]

Instructions:
  0: GetGlobalAtSite(o, 0)
  5: Load
  6: GetGlobalAtSite(k, 1)
  11: EvaluatePropertyAccessWithExpressionKey
  12: GetValueKeepReference
  13: ToNumeric
  14: LoadCopy
  15: Increment
  16: PutValue
  17: Store
  18: Return

)" },
    { "an update of a global", "g++;", R"(
=== Executing Executable ===
Constants: ["g"]

Instructions:
  0: GetGlobalAtSite(g, 0)
  5: ToNumeric
  6: LoadCopy
  7: Increment
  8: ResolveGlobalAtSite(g, 0)
  13: PutValueAtSite(g, 0)
  18: Store
  19: Return

)" },
};
// Repeats updates from the table above with their values unused. The slot forms become
// `IncrementIndex` and `DecrementIndex`, and `StepValueWithCache` loses its note about the value
// it keeps. Prefix and postfix no longer differ here, as they differ only in the value they
// return.
Golden const unary_for_effect[] = {
    { "updates of a slot without their value", "let a; a++; --a;", R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: IncrementIndex(0)
  3: DecrementIndex(0)
  6: Return

)", "a" },
    { "a static member update without its value", "o.p++;", R"(
=== Executing Executable ===
Constants: ["o", "p"]

Instructions:
  0: GetGlobalAtSite(o, 0)
  5: GetPropertyWithCacheKeepReference(p, 0)
  10: StepValueWithCache(0, ++)
  15: Return

)" },
};
// With a spread, the argument count is known only at run time and is kept in a stack slot. For
// `f(a, ...xs, b)` the callee sits in slot 0 and the count in slot 1, starting at 2 for `a` and
// `b`. Each element of `xs` adds one, so two elements give 4, and the count is read back just
// before the call, whose operand is then 65535. An exception during iteration pops the iterator
// and is thrown again. An optional chain has a single landing: in `a?.b.c.d` a nullish `a` jumps
// over all three reads.
Golden const members_and_calls[] = {
    { "a static member read", "o.p;", R"(
=== Executing Executable ===
Constants: ["o", "p"]

Instructions:
  0: GetGlobalAtSite(o, 0)
  5: GetPropertyWithCache(p, 0)
  10: Return

)" },
    { "this.p reads through one instruction", "this.p;", R"(
=== Executing Executable ===
Constants: ["p"]

Instructions:
  0: GetThisPropertyWithCache(p, 0)
  5: Return

)" },
    { "a member of a slot reads through one instruction", "let s; s.p;", R"(
=== Executing Executable ===
Constants: ["p"]

Instructions:
  0: GetIndexPropertyWithCache(0, p, 0)
  9: Return

)", "s" },
    { "a computed member with a literal key has a static key", "o['k']; o[1];", R"(
=== Executing Executable ===
Constants: ["o", "k", 1]

Instructions:
  0: GetGlobalAtSite(o, 0)
  5: Load
  6: StoreConstant("k")
  9: Store
  10: GetPropertyWithCache(k, 0)
  15: GetGlobalAtSite(o, 1)
  20: Load
  21: StoreConstant(1)
  24: Store
  25: GetPropertyWithCache(1, 1)
  30: Return

)" },
    { "a computed member with an expression key", "o[k];", R"(
=== Executing Executable ===
Constants: ["o", "k"]

Instructions:
  0: GetGlobalAtSite(o, 0)
  5: Load
  6: GetGlobalAtSite(k, 1)
  11: GetValueWithExpressionKey
  12: Return

)" },
    { "a method call pushes the function and this", "o.f(1, 2);", R"(
=== Executing Executable ===
Constants: ["o", "f", 1, 2]

Instructions:
  0: GetGlobalAtSite(o, 0)
  5: LoadPropertyWithCachePushThis(f, 0)
  10: StoreConstant(1)
  13: Load
  14: LoadConstant(2)
  17: EvaluateCallOnThis(2)
  20: Return

)" },
    { "this.f() pushes this itself", "this.f();", R"(
=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: ResolveThisBinding
  1: LoadPropertyWithCachePushThis(f, 0)
  6: EvaluateCallOnThis(0)
  9: Return

)" },
    { "a method of a slot", "let s; s.f(x);", R"(
=== Executing Executable ===
Constants: ["f", "x"]

Instructions:
  0: LoadIndexPropertyWithCachePushThis(0, f, 0)
  9: GetGlobalAtSite(x, 0)
  14: Load
  15: EvaluateCallOnThis(1)
  18: Return

)", "s" },
    { "a computed callee keeps its reference", "o[k](x);", R"(
=== Executing Executable ===
Constants: ["o", "k", "x"]

Instructions:
  0: GetGlobalAtSite(o, 0)
  5: Load
  6: GetGlobalAtSite(k, 1)
  11: EvaluatePropertyAccessWithExpressionKey
  12: GetValueKeepReference
  13: PushReferenceAndLoad
  14: GetGlobalAtSite(x, 2)
  19: Load
  20: PopReferenceAndEvaluateCall(1)
  23: Return

)" },
    { "a spread argument counts in a slot", "o.f(...xs);", R"(
=== Executing Executable ===
Constants: ["o", "f", 0, "xs"]

Instructions:
  0: GetGlobalAtSite(o, 0)
  5: LoadPropertyWithCachePushReference(f, 0)
  10: LoadConstant(0)
  13: GetGlobalAtSite(xs, 1)
  18: GetIteratorSync
  19: PushExceptionJumpTarget(52)
  24: IteratorStepValue(42)
  29: Load
  30: GetValueFromIndex(1)
  33: Increment
  34: PutValueToIndex(1)
  37: Jump(24)
  42: PopExceptionJumpTarget
  43: IteratorPop
  44: GetValueFromIndex(1)
  47: Jump(54)
  52: IteratorPop
  53: Throw
  54: PopReferenceAndEvaluateCall(65535)
  57: Return

)" },
    { "spreads among plain arguments", "f(a, ...xs, b);", R"(
=== Executing Executable ===
Constants: ["f", 2, "a", "xs", "b"]

Instructions:
  0: GetGlobalAtSite(f, 0)
  5: Load
  6: LoadConstant(2)
  9: GetGlobalAtSite(a, 1)
  14: Load
  15: GetGlobalAtSite(xs, 2)
  20: GetIteratorSync
  21: PushExceptionJumpTarget(60)
  26: IteratorStepValue(44)
  31: Load
  32: GetValueFromIndex(1)
  35: Increment
  36: PutValueToIndex(1)
  39: Jump(26)
  44: PopExceptionJumpTarget
  45: IteratorPop
  46: GetGlobalAtSite(b, 3)
  51: Load
  52: GetValueFromIndex(1)
  55: Jump(62)
  60: IteratorPop
  61: Throw
  62: EvaluateCall(65535)
  65: Return

)" },
    { "a plain call of a slot", "let f; f();", R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: LoadFromIndex(0)
  3: EvaluateCall(0)
  6: Return

)", "f" },
    { "a bare eval is a direct eval", "eval(s);", R"(
=== Executing Executable ===
Constants: ["s"]

Instructions:
  0: ResolveBindingWithCache(s, 0)
  5: GetValueWithCache(0)
  8: Load
  9: DirectEvalCall(1)
  12: Return

)" },
    { "a parenthesised eval is still direct; one behind a comma or optional is an ordinary call", "(eval)(s); (0, eval)(s); eval?.(s);", R"(
=== Executing Executable ===
Constants: ["s", "eval", undefined]

Instructions:
  0: ResolveBindingWithCache(s, 0)
  5: GetValueWithCache(0)
  8: Load
  9: DirectEvalCall(1)
  12: ResolveBindingWithCache(eval, 1)
  17: GetValueWithCache(1)
  20: Load
  21: ResolveBindingWithCache(s, 0)
  26: GetValueWithCache(0)
  29: Load
  30: EvaluateCall(1)
  33: ResolveBindingWithCache(eval, 1)
  38: GetValueWithCacheKeepReference(1)
  41: PushReference
  42: LoadCopy
  43: IsNullOrUndefined
  44: JumpIfNot(55)
  49: PopReference
  50: Jump(72)
  55: ResolveBindingWithCache(s, 0)
  60: GetValueWithCache(0)
  63: Load
  64: PopReferenceAndEvaluateCall(1)
  67: Jump(77)
  72: Store
  73: DropReference
  74: StoreConstant(undefined)
  77: Return

)" },
    { "an optional member lands undefined", "a?.b;", R"(
=== Executing Executable ===
Constants: ["a", "b", undefined]

Instructions:
  0: GetGlobalAtSite(a, 0)
  5: LoadCopy
  6: IsNullOrUndefined
  7: JumpIfTrue(23)
  12: Store
  13: GetPropertyWithCache(b, 0)
  18: Jump(28)
  23: Store
  24: DropReference
  25: StoreConstant(undefined)
  28: Return

)" },
    { "one landing for a whole chain", "a?.b.c.d;", R"(
=== Executing Executable ===
Constants: ["a", "b", "c", "d", undefined]

Instructions:
  0: GetGlobalAtSite(a, 0)
  5: LoadCopy
  6: IsNullOrUndefined
  7: JumpIfTrue(33)
  12: Store
  13: GetPropertyWithCache(b, 0)
  18: GetPropertyWithCache(c, 1)
  23: GetPropertyWithCache(d, 2)
  28: Jump(38)
  33: Store
  34: DropReference
  35: StoreConstant(undefined)
  38: Return

)" },
    { "an optional call inside an optional call", "f?.(g?.(x));", R"(
=== Executing Executable ===
Constants: ["f", "g", "x", undefined]

Instructions:
  0: GetGlobalAtSite(f, 0)
  5: LoadCopy
  6: IsNullOrUndefined
  7: JumpIfTrue(52)
  12: GetGlobalAtSite(g, 1)
  17: LoadCopy
  18: IsNullOrUndefined
  19: JumpIfTrue(38)
  24: GetGlobalAtSite(x, 2)
  29: Load
  30: EvaluateCall(1)
  33: Jump(43)
  38: Store
  39: DropReference
  40: StoreConstant(undefined)
  43: Load
  44: EvaluateCall(1)
  47: Jump(57)
  52: Store
  53: DropReference
  54: StoreConstant(undefined)
  57: Return

)" },
    { "a parenthesised chain keeps its member reference for the call", "(a?.b)();", R"(
=== Executing Executable ===
Constants: ["a", "b", undefined]

Instructions:
  0: GetGlobalAtSite(a, 0)
  5: LoadCopy
  6: IsNullOrUndefined
  7: JumpIfTrue(23)
  12: Store
  13: GetPropertyWithCacheKeepReference(b, 0)
  18: Jump(28)
  23: Store
  24: DropReference
  25: StoreConstant(undefined)
  28: Load
  29: EvaluateCall(0)
  32: Return

)" },
    { "an optional computed member whose key holds its own chain", "a?.[b?.c];", R"(
=== Executing Executable ===
Constants: ["a", "b", "c", undefined]

Instructions:
  0: GetGlobalAtSite(a, 0)
  5: LoadCopy
  6: IsNullOrUndefined
  7: JumpIfTrue(46)
  12: GetGlobalAtSite(b, 1)
  17: LoadCopy
  18: IsNullOrUndefined
  19: JumpIfTrue(35)
  24: Store
  25: GetPropertyWithCache(c, 0)
  30: Jump(40)
  35: Store
  36: DropReference
  37: StoreConstant(undefined)
  40: GetValueWithExpressionKey
  41: Jump(51)
  46: Store
  47: DropReference
  48: StoreConstant(undefined)
  51: Return

)" },
    { "a called chain keeps its reference past a call inside it", "(a?.[f()])();", R"(
=== Executing Executable ===
Constants: ["a", "f", undefined]

Instructions:
  0: GetGlobalAtSite(a, 0)
  5: LoadCopy
  6: IsNullOrUndefined
  7: JumpIfTrue(28)
  12: GetGlobalAtSite(f, 1)
  17: Load
  18: EvaluateCall(0)
  21: EvaluatePropertyAccessWithExpressionKey
  22: GetValueKeepReference
  23: Jump(33)
  28: Store
  29: DropReference
  30: StoreConstant(undefined)
  33: Load
  34: EvaluateCall(0)
  37: Return

)" },
    { "new with arguments", "new C(1, x);", R"(
=== Executing Executable ===
Constants: ["C", 1, "x"]

Instructions:
  0: GetGlobalAtSite(C, 0)
  5: Load
  6: LoadConstant(1)
  9: GetGlobalAtSite(x, 1)
  14: Load
  15: EvaluateNew(2)
  18: Return

)" },
    { "a dynamic import: undefined stands for no options", "import('m'); import(m, o);", R"(
=== Executing Executable ===
Constants: ["m", undefined, "o"]

Instructions:
  0: StoreConstant("m")
  3: Load
  4: StoreConstant(undefined)
  7: ImportCall
  8: GetGlobalAtSite(m, 0)
  13: Load
  14: GetGlobalAtSite(o, 1)
  19: ImportCall
  20: Return

)" },
};
Golden const assignments[] = {
    { "a global with a reference-free value is checked first", "g = 1;", R"(
=== Executing Executable ===
Constants: ["g", 1]

Instructions:
  0: CheckGlobalAtSite(g, 0)
  5: StoreConstant(1)
  8: LoadCopy
  9: PutValueAtSite(g, 0)
  14: Store
  15: Return

)" },
    { "a global with a call as value is resolved first", "g = f();", R"(
=== Executing Executable ===
Constants: ["g", "f"]

Instructions:
  0: ResolveGlobalAtSite(g, 0)
  5: PushReference
  6: GetGlobalAtSite(f, 1)
  11: Load
  12: EvaluateCall(0)
  15: LoadCopy
  16: PopReference
  17: PutValueAtSite(g, 0)
  22: Store
  23: Return

)" },
    { "a slot store", "let a, b; a = b;", R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: GetValueFromIndex(1)
  3: LoadCopy
  4: PutValueToIndex(0)
  7: Store
  8: Return

)", "a b" },
    { "a const slot store throws", "const c = 0; c = 1;", R"(
=== Executing Executable ===
Constants: [1, "invalid assignment to const 'c'"]

Instructions:
  0: StoreConstant(1)
  3: LoadCopy
  4: StoreConstant("invalid assignment to const 'c'")
  7: ThrowError(6)

)", "c" },
    { "an anonymous function is named by its identifier", "x = function () {};", R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: ["x"]

Instructions:
  0: ResolveGlobalAtSite(x, 0)
  5: PushReference
  6: StoreConstant("x")
  9: InstantiateOrdinaryFunctionExpression(function anonymous Span { start: 4, end: 18 })
  12: LoadCopy
  13: PopReference
  14: PutValueAtSite(x, 0)
  19: Store
  20: Return

)" },
    { "a parenthesised target names nothing", "(x) = function () {};", R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: ["x"]

Instructions:
  0: ResolveGlobalAtSite(x, 0)
  5: PushReference
  6: InstantiateOrdinaryFunctionExpression(function anonymous Span { start: 6, end: 20 })
  9: LoadCopy
  10: PopReference
  11: PutValueAtSite(x, 0)
  16: Store
  17: Return

)" },
    { "an arrow is named by its slot", "let a; a = () => 1;", R"(
=== Executing Executable ===
Constants: [1]

Instructions:
  0: StoreConstant(1)
  3: Return


=== Executing Executable ===
Constants: ["a"]

Instructions:
  0: StoreConstant("a")
  3: InstantiateArrowFunctionExpression(arrow function Span { start: 11, end: 18 })
  6: LoadCopy
  7: PutValueToIndex(0)
  10: Store
  11: Return

)", "a" },
    { "a member assignment keeps its value", "y = (o.x = 1);", R"(
=== Executing Executable ===
Constants: ["y", "o", "x", 1]

Instructions:
  0: ResolveGlobalAtSite(y, 0)
  5: PushReference
  6: GetGlobalAtSite(o, 1)
  11: EvaluatePropertyAccessWithIdentifierKey(x)
  14: StoreConstant(1)
  17: LoadCopy
  18: PutValueWithCache(0)
  21: Store
  22: LoadCopy
  23: PopReference
  24: PutValueAtSite(y, 0)
  29: Store
  30: Return

)" },
    { "a reference-free value needs no pushed reference", "let a, b; o.p = a + b;", R"(
=== Executing Executable ===
Constants: ["o", "p"]

Instructions:
  0: GetGlobalAtSite(o, 0)
  5: EvaluatePropertyAccessWithIdentifierKey(p)
  8: LoadFromIndexGetFromIndex(0, 1)
  13: ApplyAdditionBinaryOperator
  14: LoadCopy
  15: PutValueWithCache(0)
  18: Store
  19: Return

)", "a b" },
    { "a call as value brackets the store with the reference", "o.p = f();", R"(
=== Executing Executable ===
Constants: ["o", "p", "f"]

Instructions:
  0: GetGlobalAtSite(o, 0)
  5: EvaluatePropertyAccessWithIdentifierKey(p)
  8: PushReference
  9: GetGlobalAtSite(f, 1)
  14: Load
  15: EvaluateCall(0)
  18: LoadCopy
  19: PopReference
  20: PutValueWithCache(0)
  23: Store
  24: Return

)" },
    { "a compound assignment", "x += 1; o.p *= f();", R"(
=== Executing Executable ===
Constants: ["x", 1, "o", "p", "f"]

Instructions:
  0: GetGlobalAtSite(x, 0)
  5: ApplyBinaryOperatorWithConstant(1, ApplyAdditionBinaryOperator)
  10: LoadCopy
  11: PutGlobalAtSite(x, 0)
  16: Store
  17: GetGlobalAtSite(o, 1)
  22: GetPropertyWithCacheKeepReference(p, 0)
  27: Load
  28: PushReference
  29: GetGlobalAtSite(f, 2)
  34: Load
  35: EvaluateCall(0)
  38: ApplyMultiplicationBinaryOperator
  39: LoadCopy
  40: PopReference
  41: PutValueWithCache(0)
  44: Store
  45: Return

)" },
    { "an exponent assignment", "let a; a **= 2;", R"(
=== Executing Executable ===
Constants: [2]

Instructions:
  0: LoadFromIndexStoreConstant(0, 2)
  5: ApplyExponentialBinaryOperator
  6: LoadCopy
  7: PutValueToIndex(0)
  10: Store
  11: Return

)", "a" },
    { "a slot store after an operator fuses", "let a, b, c; a = b + c;", R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: LoadFromIndexGetFromIndex(1, 2)
  5: ApplyAdditionBinaryOperator
  6: LoadCopy
  7: PutValueToIndex(0)
  10: Store
  11: Return

)", "a b c" },
    { "logical assignments", "a ||= b; a &&= b; a ?\?= b;", R"(
=== Executing Executable ===
Constants: ["a", "b"]

Instructions:
  0: GetGlobalAtSite(a, 0)
  5: LoadCopy
  6: JumpIfTrue(23)
  11: Store
  12: GetGlobalAtSite(b, 1)
  17: LoadCopy
  18: PutGlobalAtSite(a, 0)
  23: Store
  24: GetGlobalAtSite(a, 2)
  29: LoadCopy
  30: JumpIfNot(47)
  35: Store
  36: GetGlobalAtSite(b, 3)
  41: LoadCopy
  42: PutGlobalAtSite(a, 2)
  47: Store
  48: GetGlobalAtSite(a, 4)
  53: LoadCopy
  54: IsNullOrUndefined
  55: JumpIfNot(72)
  60: Store
  61: GetGlobalAtSite(b, 5)
  66: LoadCopy
  67: PutGlobalAtSite(a, 4)
  72: Store
  73: Return

)" },
    { "a logical assignment to a member", "o.p ?\?= f();", R"(
=== Executing Executable ===
Constants: ["o", "p", "f"]

Instructions:
  0: GetGlobalAtSite(o, 0)
  5: GetPropertyWithCacheKeepReference(p, 0)
  10: PushReference
  11: LoadCopy
  12: IsNullOrUndefined
  13: JumpIfNot(39)
  18: Store
  19: GetGlobalAtSite(f, 1)
  24: Load
  25: EvaluateCall(0)
  28: LoadCopy
  29: PopReference
  30: PutValueWithCache(0)
  33: Store
  34: Jump(42)
  39: Store
  40: PopReference
  41: DropReference
  42: Return

)" },
};
// With the value unused, the copy around each store disappears. This also permits shorter forms:
// `o.p = f()` with `o` in a slot reads the object only at the store, through
// `PutIndexPropertyWithCache`. When the value itself assigns `o`, the object is pushed first by
// `LoadFromIndex(0)`, so that the store still reaches the object `o` held before. A computed key
// is pushed beside its object, but the literal key in `o['k']` goes through a reference as in the
// other mode.
Golden const assignments_for_effect[] = {
    { "a static member store leaves no copy", "o.x = 1;", R"(
=== Executing Executable ===
Constants: ["o", 1, "x"]

Instructions:
  0: GetGlobalAtSite(o, 0)
  5: Load
  6: StoreConstant(1)
  9: PutPropertyWithCache(x, 0)
  14: Return

)" },
    { "a static member store to a slot object names the slot", "let o; o.p = f();", R"(
=== Executing Executable ===
Constants: ["f", "p"]

Instructions:
  0: GetGlobalAtSite(f, 0)
  5: Load
  6: EvaluateCall(0)
  9: PutIndexPropertyWithCache(0, p, 0)
  18: Return

)", "o" },
    { "a value that writes the slot object pushes it", "let o; o.p = (o = f());", R"(
=== Executing Executable ===
Constants: ["f", "p"]

Instructions:
  0: LoadFromIndex(0)
  3: GetGlobalAtSite(f, 0)
  8: Load
  9: EvaluateCall(0)
  12: LoadCopy
  13: PutValueToIndex(0)
  16: Store
  17: PutPropertyWithCache(p, 0)
  22: Return

)", "o" },
    { "a computed member store pushes object and key", "o[k] = 1;", R"(
=== Executing Executable ===
Constants: ["o", "k", 1]

Instructions:
  0: GetGlobalAtSite(o, 0)
  5: Load
  6: GetGlobalAtSite(k, 1)
  11: Load
  12: StoreConstant(1)
  15: PutValueWithExpressionKey
  16: Return

)" },
    { "a literal computed key takes the general path", "o['k'] = 1;", R"(
=== Executing Executable ===
Constants: ["o", "k", 1]

Instructions:
  0: GetGlobalAtSite(o, 0)
  5: Load
  6: StoreConstant("k")
  9: Store
  10: EvaluatePropertyAccessWithIdentifierKey(k)
  13: StoreConstant(1)
  16: PutValueWithCache(0)
  19: Return

)" },
    { "a compound member update on a slot object", "let o; o.p += 1;", R"(
=== Executing Executable ===
Constants: ["p", 1]

Instructions:
  0: GetIndexPropertyWithCache(0, p, 0)
  9: ApplyBinaryOperatorWithConstant(1, ApplyAdditionBinaryOperator)
  14: PutIndexPropertyWithCache(0, p, 0)
  23: Return

)", "o" },
    { "a compound exponent member update", "let o; o.p **= 2;", R"(
=== Executing Executable ===
Constants: ["p", 2]

Instructions:
  0: LoadIndexPropertyWithCache(0, p, 0)
  9: StoreConstant(2)
  12: ApplyExponentialBinaryOperator
  13: PutIndexPropertyWithCache(0, p, 0)
  22: Return

)", "o" },
    { "a compound member update on another object", "g.p += 1;", R"(
=== Executing Executable ===
Constants: ["g", "p", 1]

Instructions:
  0: GetGlobalAtSite(g, 0)
  5: GetPropertyWithCacheKeepReference(p, 0)
  10: ApplyBinaryOperatorWithConstant(1, ApplyAdditionBinaryOperator)
  15: PutValueWithCache(0)
  18: Return

)" },
    { "a plain store without its value", "let a; g = 1; a = 2;", R"(
=== Executing Executable ===
Constants: ["g", 1, 2]

Instructions:
  0: CheckGlobalAtSite(g, 0)
  5: StoreConstant(1)
  8: PutValueAtSite(g, 0)
  13: StoreConstant(2)
  16: PutValueToIndex(0)
  19: Return

)", "a" },
};
// Lexical bindings of a module are reached at sites, while its `var` bindings and unresolved names
// use cached lookups. In the `k#3` cases slot 3 keeps a copy of the binding. For `k.p; k.q;` the
// first read is `GetBindingAtSiteOnce`, and the second goes straight to `GetKeptPropertyWithCache`
// for the same slot. After `c ? 1 : 2` the code at 38 can be reached from either branch, so a new
// block starts there and `k` is read by `GetBindingAtSiteOnce` again under a new site number.
Golden const module_bindings[] = {
    { "a module's own lexical bindings are bindings at sites", "let t; t; t = 1;", R"(
=== Executing Executable ===
Constants: ["t", 1]

Instructions:
  0: GetBindingAtSite(t, 0)
  5: StoreConstant(1)
  8: PutBindingAtSite(t, 1)
  13: Return

)" },
    { "a store at a site and the read right after it fuse", "let x; (x = v, x);", R"(
=== Executing Executable ===
Constants: ["v", "x"]

Instructions:
  0: ResolveBindingWithCache(v, 0)
  5: GetValueWithCache(0)
  8: PutBindingAtSiteAndGet(x, 0)
  13: Return

)" },
    { "unresolved names of a module are cached lookups", "g; g = 1;", R"(
=== Executing Executable ===
Constants: ["g", 1]

Instructions:
  0: ResolveBindingWithCache(g, 0)
  5: GetValueWithCache(0)
  8: ResolveBindingWithCache(g, 0)
  13: StoreConstant(1)
  16: PutValueWithCache(0)
  19: Return

)" },
    { "a module's var is a cached lookup", "var v; v;", R"(
=== Executing Executable ===
Constants: ["v"]

Instructions:
  0: ResolveBindingWithCache(v, 0)
  5: GetValueWithCache(0)
  8: Return

)" },
    { "typeof of a binding at a site resolves it", "let t; typeof t;", R"(
=== Executing Executable ===
Constants: ["t"]

Instructions:
  0: ResolveBindingAtSite(t, 0)
  5: Typeof
  6: Return

)" },
    { "updates of a binding at a site", "let t; t++;", R"(
=== Executing Executable ===
Constants: ["t"]

Instructions:
  0: GetBindingAtSite(t, 0)
  5: ToNumeric
  6: Increment
  7: PutBindingAtSite(t, 0)
  12: Return

)" },
    { "a kept capture read twice in a block reads its property through the kept slot", "let k; k.p; k.q; k;", R"(
=== Executing Executable ===
Constants: ["k", "p", "q"]

Instructions:
  0: GetBindingAtSiteOnce(k, 0, kept in 3)
  9: GetPropertyWithCache(p, 0)
  14: GetKeptPropertyWithCache(q, 1, of site 1 kept in 3)
  23: GetBindingAtSiteOnce(k, 2, kept in 3)
  32: Return

)", "k#3" },
    { "a jump target starts a new block of kept-capture reads", "let k; k.p; c ? 1 : 2; k.p;", R"(
=== Executing Executable ===
Constants: ["k", "p", "c", 1, 2]

Instructions:
  0: GetBindingAtSiteOnce(k, 0, kept in 3)
  9: GetPropertyWithCache(p, 0)
  14: ResolveBindingWithCache(c, 1)
  19: GetValueWithCache(1)
  22: JumpIfNot(35)
  27: StoreConstant(1)
  30: Jump(38)
  35: StoreConstant(2)
  38: GetBindingAtSiteOnce(k, 1, kept in 3)
  47: GetPropertyWithCache(p, 0)
  52: Return

)", "k#3" },
    { "a decrement of a binding at a site", "let t; t--;", R"(
=== Executing Executable ===
Constants: ["t"]

Instructions:
  0: GetBindingAtSite(t, 0)
  5: ToNumeric
  6: Decrement
  7: PutBindingAtSite(t, 0)
  12: Return

)" },
    { "a call of a binding at a site loads the callee", "let t; t();", R"(
=== Executing Executable ===
Constants: ["t"]

Instructions:
  0: LoadBindingAtSite(t, 0)
  5: EvaluateCall(0)
  8: Return

)" },
    { "a call of a kept capture loads the callee through its slot once a block", "let k; k(); k();", R"(
=== Executing Executable ===
Constants: ["k"]

Instructions:
  0: LoadBindingAtSiteOnce(k, 0, kept in 3)
  9: EvaluateCall(0)
  12: LoadBindingAtSiteOnce(k, 1, kept in 3)
  21: EvaluateCall(0)
  24: Return

)", "k#3" },
};
// clang-format on

TEST(GoldenExpressions, primary_expressions) { expect_listings(primary_expressions, Mode::Completion); }
// Each family is a test of its own, so a difference in one table is reported apart from the
// others.
TEST(GoldenExpressions, operators) { expect_listings(operators, Mode::Completion); }
// Completion mode matters here: the updates must list the forms that keep the old or the new
// value.
TEST(GoldenExpressions, unary_expressions) { expect_listings(unary_expressions, Mode::Completion); }
// Compiles `let a; a++; --a;` once more, in the mode that drops the value. The two tests together
// pin both forms, so a change to updates should be checked against both tables.
TEST(GoldenExpressions, unary_expressions_for_effect) { expect_listings(unary_for_effect, Mode::Effect); }
// Runs as a script, so free names such as `o` and `f` are globals at sites. The cases with a
// direct `eval` are the exception and list cached lookups.
TEST(GoldenExpressions, members_and_calls) { expect_listings(members_and_calls, Mode::Completion); }
// Completion mode makes each assignment leave its value behind, hence the `LoadCopy` and `Store`
// pairs in this table.
TEST(GoldenExpressions, assignments) { expect_listings(assignments, Mode::Completion); }
// The one table compiled as a module. That mode also drops completion values, so `t = 1` lists its
// store without a copy.
TEST(GoldenExpressions, module_bindings) { expect_listings(module_bindings, Mode::Module); }
// The counterpart of the completion-mode assignments: `g = 1` appears in both tables, and here it
// lists neither `LoadCopy` nor the final `Store`.
TEST(GoldenExpressions, assignments_for_effect) { expect_listings(assignments_for_effect, Mode::Effect); }

}
}
