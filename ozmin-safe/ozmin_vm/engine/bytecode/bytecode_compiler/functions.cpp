/*
 * Compiles functions to executables of their own and emits the instructions that instantiate them
 * in the enclosing code. A record is built by reading the kind and strictness from the node,
 * compiling the body in a fresh context, and copying the definition into an entry of the enclosing
 * executable's function or arrow table. The instruction then carries the 16-bit index of that
 * entry. A body that contains functions comes back here through the same path, so nesting recurses
 * on the native stack. Compile errors and exceeded limits are noted on the context or executable,
 * and compilation goes on to return a normal result.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/functions.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/check.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/declaration_instantiation.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"

namespace ozmin::vm::bytecode {

namespace {

using vellum::ast::Node;
namespace NodeFlags = vellum::ast::NodeFlags;
using vellum::ast::NodeKind;

bool is_arrow(FunctionKind kind) { return kind == FunctionKind::Arrow || kind == FunctionKind::AsyncArrow; }

Node const* parameters_of(Node const& function) { return function.b; }

Node const* body_of(Node const& function)
{
    // A function without a body is a declaration of the typed dialect, which script and module
    // code never produce.
    BASE_CHECK(function.c != nullptr);
    return function.c;
}

// The 16-bit table operand of a new entry at `index`, with the function-table limit.
uint32_t table_operand(CompileContext& context, size_t index)
{
    // Index 65535 is the last that fits in 16 bits. Past it the limit error is recorded and 0 is
    // returned as a filler, so that emission can go on; that operand does not refer to the new
    // entry.
    if (index > 0xFFFF) {
        context.executable.set_limit_error(texts::too_many_functions);
        return 0;
    }
    return uint32_t(index);
}
}

FunctionKind function_kind_of(Node const& function)
{
    bool const async = function.has(NodeFlags::Async);
    if (function.kind == NodeKind::ArrowFunctionExpression) {
        return async ? FunctionKind::AsyncArrow : FunctionKind::Arrow;
    }
    // The two bits make a number: plain 0, async 1, generator 2, async generator 3. The cast
    // relies on the enumerators having these values, so reordering FunctionKind would break it.
    return FunctionKind(uint8_t(function.has(NodeFlags::Generator)) * 2 + uint8_t(async));
}

// Gives the `length` of the function: the parameters before the first one with a default or the
// rest. `(a, b = 1, c)` gives 1, because counting stops at `b` and `c` is not looked at. A null
// list gives 0.
uint32_t expected_argument_count(Node const* formal_parameters)
{
    if (formal_parameters == nullptr) {
        return 0;
    }
    uint64_t count = 0;
    for (Node const* parameter : formal_parameters->list) {
        if (parameter == nullptr || parameter->kind == NodeKind::AssignmentPattern) {
            break;
        }
        ++count;
    }
    return uint32_t(std::min<uint64_t>(count, std::numeric_limits<uint32_t>::max()));
}

// Compiles one function into a new executable and returns its index. The context is separate from
// the enclosing one; what has to carry over, such as strictness, source text, analysis and names,
// comes in through the request.
ExecutableIndex compile_function_body(Agent& agent, FunctionCompileRequest const& request)
{
    CompileContext context(agent, request.names);
    // The length of the function's source serves as a size estimate: a span from 1000 to 1200
    // passes 200.
    context.executable.reserve_for_source(request.node->span.end - request.node->span.start);
    context.analysis = request.analysis;
    context.source_text = request.source_text;
    context.strict = request.strict;
    context.generator_kind = request.kind == FunctionKind::Generator ? GeneratorKind::Generator
        : request.kind == FunctionKind::AsyncGenerator               ? GeneratorKind::AsyncGenerator
                                                                     : GeneratorKind::None;
    // Has to come before the body is compiled, since each nested function adds native frames. The
    // error still goes through finish, so the caller gets an executable index as usual.
    if (context.native_stack_exhausted()) {
        // Functions nested deeper than the compiler's share of the native stack.
        context.set_compile_error(texts::source_too_deep);
        return finish(context);
    }
    // An arrow such as `x => x + 1` has an expression for a body and no return statement, so its
    // Return is added further down.
    bool const concise = is_arrow(request.kind) && request.node->has(NodeFlags::ExpressionBody);
    // Emits the code of the function too, not just its declarations: everything after this call
    // only completes the executable.
    uint8_t const requirement = function_declaration_instantiation(context, request);
    switch (request.kind) {
    case FunctionKind::Normal:
    case FunctionKind::Reserved:
    case FunctionKind::Arrow:
        context.executable.environment_requirement = requirement;
        break;
    default:
        // Suspending functions always get the full function environment.
        context.executable.environment_requirement = 0;
        break;
    }
    // If the end of the expression cannot be reached, for example because it always throws, a
    // Return would be dead code.
    if (concise && !context.executable.is_unreachable()) {
        context.executable.add_instruction(Opcode::Return);
    }
    return finish(context);
}

FunctionDefinition function_ast_ref_from_node(FunctionKind kind, Node const& function, ExecutableIndex executable)
{
    Node const* body = body_of(function);
    FunctionDefinition definition;
    definition.source_start = function.span.start;
    definition.source_end = function.span.end;
    definition.expected_argument_count = expected_argument_count(parameters_of(function));
    definition.executable = executable;
    // A kind outside 1 to 6 is stored as Normal, so readers of the definition need not deal with
    // other values.
    definition.kind = uint8_t(kind) >= 1 && uint8_t(kind) <= 6 ? kind : FunctionKind::Normal;
    // Looks at the function's own directives alone. Strictness inherited from the surrounding code
    // is kept apart, in the `strict` field of the record.
    definition.own_use_strict = vellum::ast::directives_contain_use_strict(body->list);
    return definition;
}

// The index is taken before the push, so it is that of the new entry. The entry is appended even
// past the limit, where the returned operand is 0.
uint32_t add_function_entry(CompileContext& context, FunctionExpressionRecord entry)
{
    auto& functions = context.executable.tables().functions;
    size_t const index = functions.size();
    functions.push_back(std::move(entry));
    return table_operand(context, index);
}

void add_function_expression(CompileContext& context, FunctionExpressionRecord entry)
{
    // The opcode has to precede its operand in the code. Adding the entry in between is harmless
    // to that order, as it touches the table and not the instructions.
    context.executable.push_opcode(Opcode::InstantiateOrdinaryFunctionExpression);
    context.executable.add_index_operand(add_function_entry(context, std::move(entry)));
}

// Arrows have a table of their own, so index 0 here and index 0 of an ordinary function are
// different entries.
void add_arrow_function(CompileContext& context, ArrowFunctionRecord entry)
{
    context.executable.push_opcode(Opcode::InstantiateArrowFunctionExpression);
    auto& arrows = context.executable.tables().arrows;
    size_t const index = arrows.size();
    arrows.push_back(entry);
    context.executable.add_index_operand(table_operand(context, index));
}

// Compiles the function and describes it, but emits nothing in the enclosing code; the caller
// decides where the record goes.
FunctionExpressionRecord compile_function_record(
    Node const& function, CompileContext& context, std::optional<std::string_view> name, ForceStrict force_strict)
{
    uint8_t const name_source = context.anonymous_function_name_source;
    // The name source applies to one function only. It is read and reset before the compilation,
    // so that the next function in this context does not take it over.
    context.anonymous_function_name_source = 2;
    FunctionKind const kind = function_kind_of(function);
    FunctionCompileRequest request;
    request.kind = kind;
    request.node = &function;
    request.analysis = context.analysis;
    // The body's executable uses the name table of the enclosing one, which therefore has to
    // outlive the compilation of the body.
    request.names = &context.executable.names();
    request.source_text = context.source_text;
    // Strictness can be added on the way inward but not removed: strict surroundings, the caller's
    // demand or the function's own directive each suffice.
    request.strict = context.strict || force_strict == ForceStrict::Yes
        || vellum::ast::directives_contain_use_strict(body_of(function)->list);
    ExecutableIndex const executable = compile_function_body(context.agent(), request);
    FunctionDefinition const definition = function_ast_ref_from_node(kind, function, executable);
    FunctionExpressionRecord entry;
    // A name passed in wins over the function's own, even if it is an empty string. With neither,
    // the entry's name stays empty.
    if (name) {
        entry.name = std::string(*name);
    } else if (function.a != nullptr) {
        entry.name = std::string(function.a->text_view());
    }
    entry.source_start = definition.source_start;
    entry.source_end = definition.source_end;
    entry.executable = definition.executable;
    entry.expected_argument_count = definition.expected_argument_count;
    entry.kind = uint8_t(definition.kind);
    // In strict code a function without a directive gets `strict` true and `own_use_strict` false.
    entry.strict = request.strict;
    entry.own_use_strict = definition.own_use_strict;
    entry.name_source = name_source;
    entry.is_expression = function.kind == NodeKind::FunctionExpression;
    return entry;
}

namespace {

// The offset past the white space, line terminators and comments at `offset`.
size_t skip_trivia(std::string_view text, size_t offset)
{
    while (offset < text.size()) {
        unsigned char const c = uint8_t(text[offset]);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            ++offset;
        } else if (text.substr(offset, 2) == "//") {
            size_t const end = text.find_first_of("\n\r", offset);
            offset = end == std::string_view::npos ? text.size() : end;
        } else if (text.substr(offset, 2) == "/*") {
            size_t const end = text.find("*/", offset + 2);
            offset = end == std::string_view::npos ? text.size() : end + 2;
        } else if (c == 0xC2 && offset + 1 < text.size() && uint8_t(text[offset + 1]) == 0xA0) {
            offset += 2; // U+00A0
        } else if (c >= 0xE0 && c < 0xF0 && offset + 2 < text.size()) {
            // Puts together a three-byte UTF-8 sequence from 4, 6 and 6 bits. The bytes E3 80 80
            // give 0x3000, which is a space, and the offset moves on by 3.
            uint32_t const code_point = (uint32_t(c & 0x0F) << 12) | (uint32_t(uint8_t(text[offset + 1]) & 0x3F) << 6)
                | uint32_t(uint8_t(text[offset + 2]) & 0x3F);
            bool const space = code_point == 0xFEFF || code_point == 0x1680
                || (code_point >= 0x2000 && code_point <= 0x200A) || code_point == 0x2028 || code_point == 0x2029
                || code_point == 0x202F || code_point == 0x205F || code_point == 0x3000;
            // Another three-byte character is the start of a token, for instance of a method name,
            // and must stay.
            if (!space) {
                break;
            }
            offset += 3;
        } else {
            break;
        }
    }
    return offset;
}

}

// The function node of a method begins later than the method does, so the source range is widened
// to take in the name and modifiers. The language counts these as the method's source text but
// leaves out `static`.
FunctionExpressionRecord compile_method_record(
    Node const& definition, CompileContext& context, ForceStrict force_strict)
{
    FunctionExpressionRecord entry = compile_function_record(*definition.b, context, std::nullopt, force_strict);
    size_t start = definition.span.start;
    std::string_view const text = context.source_text;
    if (definition.has(NodeFlags::Static) && text.substr(start, 6) == "static") {
        // For `static  m() {}` at offset 10, the word ends at 16 and the two spaces are skipped,
        // so the method starts at 18.
        start = skip_trivia(text, start + 6);
    }
    // The start may only move back. A start beyond that of the function would cut off part of its
    // text, so it is ignored.
    if (start <= entry.source_start) {
        entry.source_start = uint32_t(start);
    }
    return entry;
}

void compile_function_instantiation(
    Node const& function, CompileContext& context, std::optional<std::string_view> name, ForceStrict force_strict)
{
    add_function_expression(context, compile_function_record(function, context, name, force_strict));
}

// Follows the same steps as for ordinary functions, but with no name to pass on and with `this`
// marked as lexical, and the record goes to the arrow table.
void compile_arrow_function_instantiation(Node const& arrow, CompileContext& context)
{
    uint8_t const name_source = context.anonymous_function_name_source;
    context.anonymous_function_name_source = 2;
    FunctionKind const kind = function_kind_of(arrow);
    FunctionCompileRequest request;
    request.kind = kind;
    request.node = &arrow;
    request.analysis = context.analysis;
    request.names = &context.executable.names();
    request.source_text = context.source_text;
    request.strict = context.strict || vellum::ast::directives_contain_use_strict(body_of(arrow)->list);
    // Tells the body's compilation that `this` comes from the enclosing code and is not bound by
    // the call.
    request.lexical_this = true;
    ExecutableIndex const executable = compile_function_body(context.agent(), request);
    FunctionDefinition const definition = function_ast_ref_from_node(kind, arrow, executable);
    ArrowFunctionRecord entry;
    entry.source_start = definition.source_start;
    entry.source_end = definition.source_end;
    entry.executable = definition.executable;
    entry.expected_argument_count = definition.expected_argument_count;
    entry.kind = uint8_t(definition.kind);
    entry.strict = request.strict;
    entry.name_source = name_source;
    add_arrow_function(context, entry);
}

// Emits, for each top-level function declaration, the instantiation and then the store into its
// binding. This has to run before the program's statements, which may call a function declared
// further down.
void instantiate_program_functions(Node const& program, CompileContext& context, bool module)
{
    std::vector<Node const*> declarations = top_level_function_declarations(program.list);
    for (Node const* declaration : declarations) {
        compile_function_instantiation(*declaration, context);
        Value const name = context.executable.name_string(declaration->a->text_view());
        if (!module && !context.script_or_dynamic_function) {
            // Eval code's functions go to its variable environment, past a catch parameter or a
            // `with` object of the same name between (ECMA-262 EvalDeclarationInstantiation).
            context.executable.add_instruction_with_identifier(Opcode::SetVariableBinding, name);
            continue;
        }
        context.executable.add_instruction_with_identifier(Opcode::ResolveBinding, name);
        // A module's top-level functions are lexical bindings and still uninitialized here, where
        // an ordinary assignment would throw a ReferenceError. In a script the binding takes a
        // plain assignment.
        context.executable.add_instruction(module ? Opcode::InitializeReferencedBinding : Opcode::PutValue);
    }
}

}
