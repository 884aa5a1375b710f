#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/assembled_code.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/environment_stress.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/function_host_hooks.h"

namespace ozmin::vm::bytecode::assembly {

// A realm with its global object and environment, and a running script context over it.
struct RealmEngine {
    Agent agent;
    ozmin::vm::testing::FunctionHostHooks hooks;
    RealmIndex realm;
    ozmin::vm::testing::EnvironmentStress stress;
    std::unique_ptr<Interpreter> interpreter;

    explicit RealmEngine(bool strict = false)
    {
        agent.host_hooks = &hooks;
        auto created = create_realm(agent);
        EXPECT_FALSE(created.bindings.is_error());
        realm = created.realm;
        Environment global = Environment::global(realm_global_environment(agent.heap, realm));
        CodeState code;
        code.lexical_environment = global;
        code.variable_environment = global;
        code.strict = strict;
        // A stand-in script record: functions take their active script or module from it.
        agent.execution_context_stack.push_back(
            ExecutionContext { Value::heap(ValueTag::Module, 1), code, Value(), realm });
        interpreter = std::make_unique<Interpreter>(agent, stress.options());
        stress.start(agent);
    }

    Value name(std::string_view text) { return agent.heap.string_from_str(text); }
    Value global_object() { return realm_global_object(agent.heap, realm); }

    // "<value>" or "throw <Kind>: <message>".
    std::string run(Code const& code)
    {
        // The native stack is measured from here, as an embedding entry does.
        char here = 0;
        agent.stack_base = reinterpret_cast<uintptr_t>(&here);
        Vm vm;
        // From the heap, so that a collection sees the code's constants and functions and
        // rewrites them when their records move (the frame roots its executable).
        ExecutionResult result = interpreter->execute_frame(vm, push_executable(agent.heap, code.record()));
        if (result.kind == ExecutionResult::Kind::Throw) {
            Thrown thrown { result.value };
            if (result.value.tag() != ValueTag::Error) {
                return "throw " + text(result.value);
            }
            return "throw " + std::string(kind_name(ozmin::vm::testing::thrown_kind(agent, thrown))) + ": "
                + ozmin::vm::testing::thrown_message(agent, thrown);
        }
        return text(result.value);
    }
    static std::string_view kind_name(ExceptionType kind)
    {
        switch (kind) {
        case ExceptionType::ReferenceError:
            return "ReferenceError";
        case ExceptionType::TypeError:
            return "TypeError";
        case ExceptionType::SyntaxError:
            return "SyntaxError";
        case ExceptionType::RangeError:
            return "RangeError";
        default:
            return "Error";
        }
    }
    std::string text(Value value)
    {
        if (value.is_undefined()) {
            return "undefined";
        }
        if (value.is_boolean()) {
            return value.boolean_value() ? "true" : "false";
        }
        if (value.is_string()) {
            return "'" + ozmin::vm::testing::text_of(agent.heap, value) + "'";
        }
        if (value.is_integer()) {
            return std::to_string(value.inline_integer());
        }
        if (value.is_object()) {
            return "(object)";
        }
        return "(other)";
    }
};

}
