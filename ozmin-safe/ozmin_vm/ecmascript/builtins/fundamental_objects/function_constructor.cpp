/*
 * Compiles functions from strings at run time, for Function and its generator, async and async
 * generator counterparts. A constructor splits its arguments into parameters and body;
 * `create_dynamic_function` converts them to strings, joins them into one declaration, parses it,
 * checks its shape, compiles it and makes the function object. The constructor then adds what its
 * kind needs for "prototype". The conversions and the prototype lookup can run script, so the
 * values that must outlast them are rooted.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/function_constructor.h"

#include <string>
#include <vector>

#include "base/check.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_constructor.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ecmascript_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code_record.h"
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/scope_analysis.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/functions.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

namespace {

// The line breaks matter: parameters ending in a line comment, such as "a // first", would
// otherwise comment out the closing parenthesis and brace. The one in `body_end` does the same for
// the body's last line.
constexpr std::string_view parameters_end = "\n) {\n";
constexpr std::string_view body_end = "\n}";

// What each kind's text starts with, its declaration's flags, what it compiles as and the
// fallback of its [[Prototype]].
struct KindTraits {
    std::string_view prefix;
    bool async;
    bool generator;
    FunctionKind compile_kind;
    ProtoIntrinsics fallback;
};

// The prefix and the two flags of a kind must agree, because the parsed declaration is compared
// with the flags: an "async" prefix with a false flag would have every text of that kind refused.
// Each prefix ends in the open parenthesis, so the parameters follow directly.
KindTraits traits_of(DynamicFunctionKind kind)
{
    switch (kind) {
    case DynamicFunctionKind::Normal:
        return { "function anonymous(", false, false, FunctionKind::Normal, ProtoIntrinsics::Function };
    case DynamicFunctionKind::Generator:
        return { "function* anonymous(", false, true, FunctionKind::Generator, ProtoIntrinsics::GeneratorFunction };
    case DynamicFunctionKind::Async:
        return { "async function anonymous(", true, false, FunctionKind::Async, ProtoIntrinsics::AsyncFunction };
    case DynamicFunctionKind::AsyncGenerator:
        return { "async function* anonymous(", true, true, FunctionKind::AsyncGenerator,
            ProtoIntrinsics::AsyncGeneratorFunction };
    }
    BASE_UNREACHABLE();
}

// The error of a text that did not parse or analyse: a SyntaxError with its first
// diagnostic's text, or the termination error when the parse was cut short or the agent is
// terminating.
Thrown diagnostics_error(Agent& agent, std::vector<vellum::Diagnostic> const& diagnostics)
{
    // Comes before the state is tested, so that a parse cut short is reported as a termination and
    // not as a SyntaxError.
    if (is_interrupted(diagnostics)) {
        agent.stop_as_interrupted();
    }
    if (agent.termination == TerminationState::Running) {
        // Needs at least one diagnostic; callers come here only after a failed analysis.
        return agent.throw_exception(ExceptionType::SyntaxError, diagnostics.front().message);
    }
    return agent.throw_exception_with_message(ExceptionType::Error,
        agent.termination == TerminationState::Interrupted ? texts::terminated_interrupted : texts::terminated_oom);
}

}

JsResult<Value> create_dynamic_function(
    Agent& agent, Value new_target, DynamicFunctionKind kind, ArgumentsList parameters, Value body)
{
    KindTraits const traits = traits_of(kind);
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_new_target(agent.scoped_roots, new_target);
    // The arguments are copied into rooted storage before the first conversion, since converting
    // an object can run script while later arguments still wait.
    RootedVector<Value> values(agent.scoped_roots);
    values.reserve(parameters.size() + 1);
    for (uint32_t i = 0; i < parameters.size(); ++i) {
        values.push_back(parameters.get(i));
    }
    values.push_back(body);
    // The parameters first, then the body; the first conversion that throws ends it.
    RootedVector<Value> texts(agent.scoped_roots);
    texts.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        Value value = values.get(i);
        texts.push_back(value.is_string() ? value : OZMIN_TRY(to_string(agent, value)));
    }
    // Assembly starts once all conversions are done, and the bytes are copied into a string
    // outside the heap.
    std::string text(traits.prefix);
    // Stops before the last entry, which is the body. ("a", "b", "return a") and ("a,b", "return
    // a") both give the parameter text "a,b"; a body alone gives an empty parameter list.
    for (size_t i = 0; i + 1 < texts.size(); ++i) {
        if (i > 0) {
            text.push_back(',');
        }
        text.append(string_bytes(agent.heap, texts.get(i)));
    }
    text.append(parameters_end);
    // The offset of the opening brace, the second to last character of `parameters_end`. For
    // Function("a", "b", "return a") the prefix takes 19 characters, "a,b" brings it to 22 and the
    // ending to 27, so the brace is at 25; the whole text then ends at 37.
    uint32_t const body_open = uint32_t(text.size() - 2);
    text.append(string_bytes(agent.heap, texts.get(texts.size() - 1)));
    text.append(body_end);
    // Refuses an oversized text before the cost of parsing it.
    OZMIN_TRY_VOID(string_length_check(agent, text.size()));

    // Declared before the parse result, so it is destroyed after it.
    vellum::StringArena arena;
    auto const analysed
        = parse_and_analyse(arena, text, SourceDescription { SourceKind::Script, StrictCaller::No }, std::nullopt);
    if (!analysed.ok()) {
        return diagnostics_error(agent, analysed.diagnostics());
    }
    vellum::ast::Node const& program = *analysed.parsed.parse->program;
    Rooted<SourceCodeIndex> source_code(
        agent.scoped_roots, create_source_code_from_text(agent.heap, text, source_code_flags::script));
    // Exactly one function declaration of the kind, whose parameter list closes and whose body
    // opens and closes where the assembled text put them.
    vellum::ast::Node const* function = program.list.size == 1 ? program.list.items[0] : nullptr;
    bool const fits = function != nullptr && function->kind == vellum::ast::NodeKind::FunctionDeclaration
        && function->has(vellum::ast::NodeFlags::Async) == traits.async
        && function->has(vellum::ast::NodeFlags::Generator) == traits.generator && function->c != nullptr
        && function->c->span.start == body_open && function->c->span.end == text.size();
    if (!fits) {
        // Takes back the record created above, so a refused text leaves no source code behind.
        pop_source_code(agent.heap, source_code.get());
        return agent.throw_exception_with_message(ExceptionType::SyntaxError, texts::invalid_function_source);
    }
    ExecutableIndex executable;
    {
        // The request points at this analysis and at `text`, so both must live until the compile
        // call returns.
        ScopeAnalysis analysis(analysed.analysed.semantic->nodes, analysed.analysed.semantic->scoping);
        bytecode::FunctionCompileRequest request;
        request.kind = traits.compile_kind;
        request.node = function;
        request.analysis = &analysis;
        request.source_text = text;
        request.strict = vellum::ast::directives_contain_use_strict(function->c->list);
        executable = bytecode::compile_function_body(agent, request);
    }
    Rooted<ExecutableIndex> rooted_executable(agent.scoped_roots, executable);
    bool const strict = vellum::ast::directives_contain_use_strict(function->c->list);
    // Follows the standard's count for a function's length, which stops at the first default or
    // rest parameter: "a, b = 1, c" gives 1.
    uint32_t const parameter_count = bytecode::expected_argument_count(function->b);
    // Looked up after parsing and compiling, so bad source is reported before a "prototype" getter
    // on the new target can run. The executable and source code are rooted by now because that
    // getter may run script.
    ConstructorPrototype prototype
        = OZMIN_TRY(get_prototype_from_constructor(agent, rooted_new_target.get(), traits.fallback));
    // None stands for the running realm's prototype of the kind; for the plain kind that is what
    // an empty prototype means to `ordinary_function_create`.
    Value const fallback = kind == DynamicFunctionKind::Normal
        ? Value()
        : intrinsic_prototype_for(agent.running_realm_intrinsics(), traits.fallback);
    Rooted<Value> rooted_prototype(agent.scoped_roots, prototype.value_or(fallback));
    OrdinaryFunctionParameters create;
    create.function_prototype = rooted_prototype.get();
    create.executable = rooted_executable.get();
    create.source_code = source_code.get();
    create.source_start = function->span.start;
    create.source_end = function->span.end;
    create.parameter_count = parameter_count;
    // The function sees globals but not the locals of the code that called the constructor:
    // Function("return x") ignores a local x there.
    create.environment = Environment::global(agent.running_realm_global_environment());
    create.strict = strict;
    create.function_kind = traits.compile_kind;
    Rooted<ECMAScriptFunctionIndex> created(agent.scoped_roots, ordinary_function_create(agent, create));
    set_function_name(agent, created.get(), property_key_from_str(agent.heap, "anonymous"), FunctionNamePrefix::None);
    return Value::heap(ValueTag::ECMAScriptFunction, created.get().value());
}

namespace {

// The shared steps of the four constructors: the body is the last argument, the parameters
// are the ones before it, and a plain call takes the active function as the new target.
JsResult<Value> construct_dynamic_function(
    Agent& agent, ArgumentsList arguments, Value new_target, DynamicFunctionKind kind)
{
    if (new_target.is_empty() || new_target.is_undefined()) {
        new_target = agent.execution_context_stack.back().function;
    }
    uint32_t const count = arguments.size();
    std::vector<Value> parameter_values;
    // Written as i + 1 < count because count is unsigned: with no arguments, count - 1 would wrap
    // to a huge number. One argument is a body without parameters.
    for (uint32_t i = 0; i + 1 < count; ++i) {
        parameter_values.push_back(arguments.get(i));
    }
    // Built over the vector's storage, so the vector must stay alive and unchanged during the call
    // below.
    ArgumentsList parameters(parameter_values.data(), uint32_t(parameter_values.size()));
    Value body = count > 0 ? arguments.get(count - 1) : Value::empty_string();
    RootScope scope(agent.scoped_roots);
    Rooted<Value> function(
        agent.scoped_roots, OZMIN_TRY(create_dynamic_function(agent, new_target, kind, parameters, body)));
    auto const index = ECMAScriptFunctionIndex::from_u32(function.get().index());
    // `create_dynamic_function` does not do this step, so another caller of it has to set up
    // "prototype" itself. Only the normal kind becomes a constructor; async functions get nothing
    // added.
    switch (kind) {
    case DynamicFunctionKind::Normal:
        make_constructor(agent, index);
        break;
    case DynamicFunctionKind::Generator:
    case DynamicFunctionKind::AsyncGenerator:
        default_function_prototype(agent, index, kind == DynamicFunctionKind::AsyncGenerator);
        break;
    case DynamicFunctionKind::Async:
        break;
    }
    return function.get();
}

}

// This and the three below ignore the this value and differ only in the kind they pass.
JsResult<Value> function_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    return construct_dynamic_function(agent, arguments, new_target, DynamicFunctionKind::Normal);
}

JsResult<Value> generator_function_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    return construct_dynamic_function(agent, arguments, new_target, DynamicFunctionKind::Generator);
}

JsResult<Value> async_function_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    return construct_dynamic_function(agent, arguments, new_target, DynamicFunctionKind::Async);
}

JsResult<Value> async_generator_function_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    return construct_dynamic_function(agent, arguments, new_target, DynamicFunctionKind::AsyncGenerator);
}

}
