#include "tools/ozmin/shell.h"

#include <string>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code.h"
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/scope_analysis.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/script_declarations.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/global_declarations.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::shell {

using namespace ozmin::vm;

namespace {

// A stand-in script record until scripts have records of their own: functions take their
// active script or module from the context.
// FIXME(#17): Script records.
Value const script_record = Value::heap(ValueTag::Module, 1);

Shell* running_shell = nullptr;

std::string_view error_name(ExceptionType kind)
{
    switch (kind) {
    case ExceptionType::AggregateError:
        return "AggregateError";
    case ExceptionType::EvalError:
        return "EvalError";
    case ExceptionType::RangeError:
        return "RangeError";
    case ExceptionType::ReferenceError:
        return "ReferenceError";
    case ExceptionType::SyntaxError:
        return "SyntaxError";
    case ExceptionType::TypeError:
        return "TypeError";
    case ExceptionType::URIError:
        return "URIError";
    default:
        return "Error";
    }
}

// ToString of a value without letting a second throw escape: its kind text then.
std::string text_of(Agent& agent, Value value)
{
    if (value.is_symbol()) {
        return std::string(string_bytes(agent.heap, symbol_descriptive_string(agent, value)));
    }
    auto text = to_string(agent, value);
    if (!text.has_value()) {
        return std::string(string_bytes(agent.heap, object_kind_tag_string(agent, value)));
    }
    return std::string(string_bytes(agent.heap, *text));
}

// The one line of an uncaught exception: `Name: message` from an Error record, from the
// "name" and "message" of another object, or the value's text.
std::string uncaught_line(Agent& agent, Value thrown)
{
    if (thrown.tag() == ValueTag::Error) {
        auto const& error = agent.heap.errors[ErrorIndex::from_u32(thrown.index())];
        std::string line(error_name(error.kind));
        if (!error.message.is_empty()) {
            line += ": ";
            line += string_bytes(agent.heap, error.message);
        }
        return line;
    }
    if (thrown.is_object()) {
        RootScope scope(agent.scoped_roots);
        Rooted<Value> rooted(agent.scoped_roots, thrown);
        auto name = get(agent, *Object::try_from(rooted.get()), property_key_from_str(agent.heap, "name"));
        auto message = get(agent, *Object::try_from(rooted.get()), property_key_from_str(agent.heap, "message"));
        std::string line = name.has_value() && !name->is_undefined() ? text_of(agent, *name) : "Error";
        if (message.has_value() && !message->is_undefined()) {
            line += ": " + text_of(agent, *message);
        }
        return line;
    }
    return "Uncaught " + text_of(agent, thrown);
}

// print(...values): the String values joined by spaces, then a newline.
JsResult<Value> print(Agent& agent, Value, ArgumentsList arguments)
{
    std::string line;
    for (uint32_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) {
            line += ' ';
        }
        Value value = arguments.get(i);
        if (value.is_symbol()) {
            return agent.throw_exception_with_message(ExceptionType::TypeError, "Cannot convert a Symbol to a string");
        }
        Value text = OZMIN_TRY(to_string(agent, value));
        line += string_bytes(agent.heap, text);
    }
    line += '\n';
    running_shell->out() << line << std::flush;
    return Value::undefined();
}

JsResult<Value> eval_script(Agent& agent, Value, ArgumentsList arguments)
{
    Value source = arguments.size() > 0 ? arguments.get(0) : Value::undefined();
    Value text = OZMIN_TRY(to_string(agent, source));
    std::string copy(string_bytes(agent.heap, text));
    return running_shell->evaluate(copy, false);
}

JsResult<Value> collect(Agent& agent, Value, ArgumentsList)
{
    agent.request_collection();
    return Value::undefined();
}

}

bool ShellHooks::poll_interrupt() const
{
    if (!m_steps.has_value()) {
        return false;
    }
    m_used += step_budget_refill;
    return m_used >= *m_steps;
}

Shell::Shell(Options const& options, std::ostream& out, std::ostream& err)
    : hooks(options.steps)
    , m_out(out)
    , m_err(err)
    , m_module(options.module)
{
    running_shell = this;
    agent.host_hooks = &hooks;
    char here = 0;
    agent.stack_base = reinterpret_cast<uintptr_t>(&here);
    agent.heap_limit = options.memory_limit;
    auto created = create_realm(agent);
    m_realm_number = created.realm.value();
    m_interpreter = std::make_unique<bytecode::Interpreter>(agent, bytecode::InterpreterOptions {});
    if (created.bindings.is_error()) {
        m_err << uncaught_line(agent, created.bindings.error().value) << "\n";
    }
    Value print_name = agent.heap.string_from_str("print");
    define_global("print", create_builtin_function(agent, print, print_name, 0, realm()));
    RealmIntrinsicBases const& bases = realm_intrinsic_bases(agent.heap, realm());
    Value host = Value::heap(ValueTag::Object,
        ordinary_object_create_empty(agent, intrinsic_prototype_for(bases, ProtoIntrinsics::Object)).value());
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_host(agent.scoped_roots, host);
    auto define_on_host = [&](std::string_view name, Value value) {
        RootScope value_scope(agent.scoped_roots);
        Rooted<Value> rooted_value(agent.scoped_roots, value);
        PropertyKey key = property_key_from_str(agent.heap, name);
        auto defined = try_create_data_property(agent, *Object::try_from(rooted_host.get()), key, rooted_value.get());
        (void)defined;
    };
    // Each name is made before its function, so that no handle is held across the other's
    // allocation.
    auto host_function = [&](auto behaviour, std::string_view name, uint8_t length) {
        Value function_name = agent.heap.string_from_str(name);
        return create_builtin_function(agent, behaviour, function_name, length, realm());
    };
    define_on_host("global", realm_global_object(agent.heap, realm()));
    define_on_host("evalScript", host_function(eval_script, "evalScript", 1));
    define_on_host("gc", host_function(collect, "gc", 0));
    // FIXME(#17): createRealm, detachArrayBuffer and agent wait for their built-ins.
    define_global("$262", rooted_host.get());
}

void Shell::define_global(std::string_view name, Value value)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted(agent.scoped_roots, value);
    Value global = realm_global_object(agent.heap, realm());
    auto defined = try_create_data_property(
        agent, *Object::try_from(global), property_key_from_str(agent.heap, name), rooted.get());
    (void)defined;
}

JsResult<Value> Shell::evaluate(std::string_view source, bool module)
{
    vellum::StringArena arena;
    auto const analysed = parse_and_analyse(
        arena, source, SourceDescription { module ? SourceKind::Module : SourceKind::Script }, std::nullopt);
    if (!analysed.ok()) {
        auto const& first = analysed.diagnostics().front();
        return agent.throw_exception(ExceptionType::SyntaxError, first.message);
    }
    auto const& parsed = *analysed.parsed.parse;
    bool strict = module || vellum::ast::directives_contain_use_strict(parsed.program->list);
    ExecutableIndex executable;
    bytecode::ScriptDeclarationNames declarations;
    {
        // The compiler reads the scopes of the analysis, as every front-end caller hands them.
        ScopeAnalysis analysis(analysed.analysed.semantic->nodes, analysed.analysed.semantic->scoping);
        bytecode::CompileContext context(agent);
        context.analysis = &analysis;
        context.script_or_dynamic_function = !module;
        context.ignore_completion_value = module;
        context.strict = strict;
        if (!module) {
            declarations = bytecode::script_declaration_names(*parsed.program, &analysis);
        }
        bytecode::compile_program_body(*parsed.program, context);
        executable = bytecode::finish(context);
    }
    Environment global = Environment::global(realm_global_environment(agent.heap, realm()));
    CodeState code;
    code.lexical_environment = global;
    code.variable_environment = global;
    code.strict = strict;
    agent.execution_context_stack.push_back(ExecutionContext { script_record, code, Value(), realm() });
    JsResult<void> instantiated;
    if (!module) {
        // The compiled script is held across the instantiation, which may collect.
        RootScope scope(agent.scoped_roots);
        Rooted<ExecutableIndex> rooted(agent.scoped_roots, executable);
        instantiated = global_declaration_instantiation(agent, global.as_global(), declarations);
        executable = rooted.get();
    }
    auto result = instantiated.is_error() ? JsResult<Value>(instantiated.error())
                                          : m_interpreter->execute(agent, executable, ArgumentsList(nullptr, 0));
    agent.execution_context_stack.pop_back();
    return result;
}

Shell::~Shell()
{
    if (running_shell == this) {
        running_shell = nullptr;
    }
}

int Shell::run_source(std::string_view source)
{
    auto result = evaluate(source, m_module);
    if (agent.termination != TerminationState::Running) {
        m_err << (agent.termination == TerminationState::Interrupted ? "Script terminated: interrupted"
                                                                     : "Script terminated: out of memory")
              << "\n";
        return 3;
    }
    if (result.is_error()) {
        m_err << uncaught_line(agent, result.error().value) << "\n";
        return 1;
    }
    return 0;
}

}
