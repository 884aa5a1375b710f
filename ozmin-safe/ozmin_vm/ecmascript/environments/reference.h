#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/vm_suspension.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/heap/environment_records.h"

namespace ozmin::vm {

// The kind byte of a reference record; bit 0 is the strict flag.
enum class ReferenceKind : uint8_t {
    Unresolvable = 0,
    UnresolvableStrict = 1,
    Variable = 2,
    VariableStrict = 3,
    Property = 4,
    PropertyStrict = 5,
    PropertyExpression = 12,
    PropertyExpressionStrict = 13,
    Super = 20,
    SuperStrict = 21,
    SuperExpression = 28,
    SuperExpressionStrict = 29,
};

// ECMA-262 Reference Record. The fields a kind does not use are left empty:
// - unresolvable: `name` is the String value of the name;
// - variable: `environment`, `name` (a String value) and `cache` (a lookup cache, 0 = none);
// - property and super: `base`, `name` (the bits of a `PropertyKey`), and for super kinds
//   `this_value`;
// - the expression kinds: `name` is the still unconverted key value.
struct Reference {
    ReferenceKind kind { ReferenceKind::Unresolvable };
    Environment environment;
    uint32_t cache { 0 };
    Value base;
    Value name;
    Value this_value;

    bool is_strict() const { return (uint8_t(kind) & 1) != 0; }
    PropertyKey key() const { return PropertyKey::from_bits(name.bits()); }

    static Reference property(Value base, PropertyKey key, bool strict);
    static Reference property_expression(Value base, Value key, bool strict);
    static Reference super_property(Value base, PropertyKey key, Value this_value, bool strict);
    static Reference unresolvable(Value name, bool strict);
    static Reference variable(Environment environment, Value name, bool strict, uint32_t cache = 0);
};
static_assert(sizeof(Reference) == 40);

// The answer of `try_get_value`.
struct GetOutcome {
    enum class Code : uint8_t { Value, Absent, Getter, Proxy, Thrown, GiveUp };
    Code code { Code::Absent };
    Value value; // The value, the getter, the proxy or the thrown value.
    Value receiver;
    PropertyKey key { PropertyKey::integer(0) };
};

// The answer of `try_put_value`.
struct PutOutcome {
    enum class Code : uint8_t { Done, Refused, Setter, Proxy, Thrown, GiveUp };
    Code code { Code::Done };
    Value value; // The setter, the proxy or the thrown value.
    Value receiver;
    PropertyKey key { PropertyKey::integer(0) };
};

// GetThisValue: the base of the property kinds, the this value of the super kinds, and the
// binding object of a variable reference to an object environment (directly or as a global
// environment's object record). Any other reference stops the engine.
Value reference_this_value(Agent& agent, Reference const& reference);

// Reads through the reference without collection; never runs script.
GetOutcome try_get_value(Agent& agent, Reference const& reference, uint32_t cache);
// Writes through the reference without collection; never runs script. An expression-key
// reference whose key converts without collection is rewritten into its key kind.
PutOutcome try_put_value(Agent& agent, Reference& reference, Value value, uint32_t cache);

// The collection-capable halves: finish an outcome of the try half (calling a getter or a
// setter, running a proxy trap, converting an object key), or run the whole access (the full
// GetValue and PutValue) when it gave up. The caller keeps its own values rooted.
JsResult<Value> complete_get_value(Agent& agent, Reference const& reference, GetOutcome const& outcome);
JsResult<void> complete_put_value(Agent& agent, Reference& reference, PutOutcome const& outcome, Value value);

// The interpreter's completing halves: the running `Vm` is parked on the agent's stack of
// suspended VMs while the completing half runs, and taken back afterwards; a stack that does
// not hold exactly the parked entry then stops the engine ("VM Stack was misused"). Final
// outcomes (a value or absent; done or refused) never reach `vm_get_value`; `vm_put_value`
// returns them, and a thrown error, without parking.
JsResult<Value> vm_get_value(Agent& agent, SuspendableVm& vm, Reference const& reference, GetOutcome const& outcome);
JsResult<void> vm_put_value(
    Agent& agent, SuspendableVm& vm, Reference& reference, PutOutcome const& outcome, Value value);

// Converts the key of an expression-key reference and rewrites it into the matching key
// kind; any other kind is left as it is. A primitive key converts without script; an object
// key runs ToPrimitive (hint String) and ToPropertyKey with the base kept rooted, after an
// undefined or null base has thrown without touching the key. On a throw the reference is
// unchanged.
JsResult<void> evaluate_property_access_with_expression_key(Agent& agent, Reference& reference);
// The same for the interpreter: an object key's conversion runs with the `Vm` parked.
JsResult<void> vm_evaluate_property_access_with_expression_key(Agent& agent, SuspendableVm& vm, Reference& reference);

// The display text of a key or base in the reference errors: a symbol by its descriptive
// string, another primitive by its string, an object by its tag text. Never runs script.
Value reference_display_text(Agent& agent, Value value);

}
