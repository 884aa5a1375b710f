#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/heap/environment_records.h"
#include "ozmin-safe/ozmin_vm/heap/indexes.h"

namespace ozmin::vm {

// The kind of a script function: what the compiler makes its body as, and how a call runs it
// (generator and async bodies suspend; arrows take `this` from their surroundings).
enum class FunctionKind : uint8_t {
    Normal = 0,
    Async = 1,
    Generator = 2,
    AsyncGenerator = 3,
    // Accepted like `Normal`; nothing the compiler makes has it.
    Reserved = 4,
    Arrow = 5,
    AsyncArrow = 6,
};

// A call runs a body of this kind to its end in one go: plain functions and arrows (generator
// and async bodies suspend).
constexpr bool runs_to_completion(FunctionKind kind)
{
    return kind == FunctionKind::Normal || kind == FunctionKind::Reserved || kind == FunctionKind::Arrow;
}

// ECMA-262 [[ThisMode]] of a function.
enum class ThisMode : uint8_t {
    Lexical = 0,
    Strict = 1,
    Global = 2,
};

// Whether a script function is a constructor, and of which form. The two class forms are
// class constructors: a call without new throws.
enum class ConstructorStatus : uint8_t {
    NotConstructor = 0,
    Ordinary = 1,
    BaseClass = 2,
    DerivedClass = 3,
};

// A function written in script: the state a call reads ([[Environment]], [[Realm]],
// [[ScriptOrModule]], [[PrivateEnvironment]], the compiled body and its source, the this
// mode, strictness and constructor status), the home object of super property access,
// the name (empty until SetFunctionName gives one), the backing object (none yet), what
// the interpreter passes through (function kind, caller data), "length" (the parameter
// count, 255 for 255 or more; a larger count lives in the backing object) and where its
// source text lies, for Function.prototype.toString.
struct ECMAScriptFunctionHeapData {
    Value script_or_module;
    Value name;
    Value home_object;
    Environment environment;
    ExecutableIndex executable;
    // The source code record of the body.
    SourceCodeIndex source_code;
    RealmIndex realm;
    // The PrivateEnvironment record (none = no private names in scope).
    PrivateEnvironmentIndex private_environment;
    OrdinaryObjectIndex backing_object;
    uint32_t caller_data { 0 };
    ConstructorStatus constructor_status { ConstructorStatus::NotConstructor };
    ThisMode this_mode { ThisMode::Global };
    FunctionKind function_kind { FunctionKind::Normal };
    uint8_t length { 0 };
    bool strict { false };
    // The byte offsets of the function's source text in its source code record's text.
    uint32_t source_start { 0 };
    uint32_t source_end { 0 };
};
static_assert(sizeof(ECMAScriptFunctionHeapData) == 72);

// The default constructor of a class without one: the class name, the environment,
// realm, source code and PrivateEnvironment of the class definition, the backing object
// (made with the record: it holds "length", "name" and "prototype"), the executable that
// initializes the instance's fields (none when the class has none) and whether the class
// extends another.
struct BuiltinConstructorFunctionHeapData {
    Value class_name;
    Environment environment;
    RealmIndex realm;
    SourceCodeIndex source_code;
    OrdinaryObjectIndex backing_object;
    ExecutableIndex field_initializer;
    PrivateEnvironmentIndex private_environment;
    bool derived { false };
};
static_assert(sizeof(BuiltinConstructorFunctionHeapData) == 40);

}
