/*
 * Carries out the class-related bytecode instructions of a running frame. class_instruction
 * receives the opcode with its operands and handles it inline or passes it to a helper for
 * constructors, private methods or instance setup. Values travel through the VM's result register
 * and stack, while private names live in a chain of private environments whose innermost one is
 * held in the code state. A class body enters its private environment, declares names and methods
 * there, and instances later receive their elements from it. JavaScript errors come back as a
 * JsResult; bytecode that breaks the expected shape ends in engine_stop.
 */
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ecmascript_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/private_environment.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/ecmascript_function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/environments.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/reference.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/this_binding.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/frame_runner.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

// Class definitions: the constructors, the private environment of a class body with its
// private methods and fields, the static-element environment, private references and super
// property references.
namespace ozmin::vm::bytecode {

namespace {

// What a private environment adds to the heap's allocation counter.
constexpr uint64_t private_environment_charge = sizeof(PrivateEnvironmentRecord);

// The ordinary record holding an object's own properties, private elements included, if it
// has one yet. Proxies and module namespaces never hold private elements.
std::optional<OrdinaryObjectIndex> existing_storage(Heap& heap, Value value)
{
    if (value.tag() == ValueTag::Proxy) {
        return std::nullopt;
    }
    // The conversion is dereferenced without a check, so the value must already be an object.
    // HasPrivateElement, for one, throws for other values before it gets here.
    return backing_object_or_none(heap, *Object::try_from(value));
}

// An object without storage simply lacks the element; no storage is created just to answer the
// question.
bool has_private_element(Heap& heap, Value object, PropertyKey key)
{
    auto storage = existing_storage(heap, object);
    return storage && ordinary_get_own_property(heap, *storage, key).has_value();
}

}

// Doubles as a check: callers that discard the reference only want the stop that happens when no
// private environment is running.
PrivateEnvironmentRecord& FrameRunner::running_private_environment()
{
    PrivateEnvironmentIndex environment = code_state().private_environment;
    return m_agent.heap.environments.privates.at(environment, texts::no_private_environment);
}

// ECMA-262 PrivateFieldAdd and PrivateMethodOrAccessorAdd: a new private element of `object`,
// whatever its extensibility. An element already there means the class initialized the
// object before (a constructor's returned object run through the class again).
JsResult<void> FrameRunner::add_private_element(Value object, PropertyKey key, PropertyDescriptor const& descriptor)
{
    // A proxy or a repeated element is something a program can bring about, so it throws. A value
    // that is no object can only come from wrong bytecode and stops the engine.
    if (object.tag() == ValueTag::Proxy) {
        return m_agent.throw_exception_with_message(ExceptionType::Error, vm::texts::private_through_proxy);
    }
    if (!object.is_object()) [[unlikely]] {
        engine_stop(texts::literal_without_object);
    }
    // DEVIATION: a module namespace object keeps no private elements; it is refused as an
    // object of another class.
    if (object.tag() == ValueTag::Module) {
        return m_agent.throw_exception_with_message(ExceptionType::TypeError, vm::texts::private_wrong_class);
    }
    // Must come before the add, because a constructor may return an object that already went
    // through this class. Silently replacing the element would hide the second initialization.
    if (has_private_element(m_agent.heap, object, key)) {
        return m_agent.throw_exception_with_message(ExceptionType::TypeError, texts::private_elements_twice);
    }
    PrivateElement element;
    element.name = key;
    if (descriptor.is_accessor_descriptor()) {
        bool has_getter = descriptor.get.is_function();
        bool has_setter = descriptor.set.is_function();
        element.kind = has_getter && has_setter ? PrivateElement::Kind::GetterAndSetter
            : has_getter                        ? PrivateElement::Kind::Getter
                                                : PrivateElement::Kind::Setter;
        // A lone accessor sits in `first` whichever half it is, and `kind` tells which. With both
        // halves, `first` is the getter and `second` the setter. For example, a lone setter gives
        // kind Setter, `first` the setter and `second` an empty value.
        element.first = has_getter ? descriptor.get : descriptor.set;
        element.second = has_getter && has_setter ? descriptor.set : Value();
    } else {
        // Writability is the only thing that tells a field from a method here.
        // ClassInitializePrivateValue passes a writable descriptor, define_private_method one that
        // is not.
        element.kind = descriptor.writable == 1 ? PrivateElement::Kind::Field : PrivateElement::Kind::Method;
        element.first = descriptor.value;
    }
    return add_private_elements(m_agent, object, std::span<PrivateElement const>(&element, 1));
}

// ClassDefineConstructor and ClassDefineDefaultConstructor: the class constructor from the
// name on top of the stack, the parent below it when the class has one, and the prototype
// below those, which stays.
JsResult<void> FrameRunner::define_class_constructor(Opcode opcode, uint16_t index, bool has_parent, size_t next)
{
    // Everything below that must outlive an allocation is held in a Rooted of this scope, and is
    // read back through get() after each step that may move or collect.
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> name_value(m_agent.scoped_roots, pop());
    // The instruction pointer is advanced before the VM is parked, so the parked state already
    // points past this instruction.
    m_vm->ip = next;
    VmParking parking(*m_vm);
    Rooted<Value> name(m_agent.scoped_roots, OZMIN_TRY(function_name_of_key(m_agent, parking, name_value.get())));
    ClassInitializerRecord initializer;
    // The two opcodes index different tables. For a default constructor the index selects a class
    // record, whose has_parent replaces the one passed in; otherwise it selects a function record
    // and the operand's has_parent stands.
    if (opcode == Opcode::ClassDefineDefaultConstructor) {
        if (index >= record().classes.size()) [[unlikely]] {
            engine_stop(texts::class_outside_table);
        }
        initializer = record().classes[index];
        has_parent = initializer.has_parent;
    }
    // The pop must happen exactly when a parent was pushed, or top_object below would read the
    // wrong slot. With prototype, parent and name on the stack, the two pops leave the prototype
    // on top.
    Rooted<Value> parent(m_agent.scoped_roots, has_parent ? pop() : Value());
    // A class extending null has the running realm's Function.prototype as its parent.
    if (has_parent && parent.get().is_null()) {
        // Only the parent value changes; has_parent stays true, so a class extending null still
        // counts as derived.
        parent.set(intrinsic_prototype_for(m_agent.running_realm_intrinsics(), ProtoIntrinsics::Function));
    }
    if (has_parent && !parent.get().is_object()) [[unlikely]] {
        engine_stop(texts::literal_without_object);
    }
    Rooted<Value> prototype(m_agent.scoped_roots, top_object());
    Rooted<Value> constructor(m_agent.scoped_roots, Value());
    if (opcode == Opcode::ClassDefineDefaultConstructor) {
        BuiltinConstructorParameters parameters;
        parameters.class_name = name.get();
        parameters.derived = has_parent;
        parameters.parent = parent.get();
        // The prototype is handed over instead of being made by the callee, because methods are
        // defined on the object that stays on the stack.
        parameters.prototype = prototype.get();
        parameters.field_initializer = initializer.field_initializer;
        BuiltinConstructorFunctionIndex made = create_builtin_constructor_function(m_agent, parameters);
        constructor.set(Value::heap(ValueTag::BuiltinConstructorFunction, made.value()));
    } else {
        if (index >= record().functions.size()) [[unlikely]] {
            engine_stop(texts::function_outside_table);
        }
        FunctionExpressionRecord const& entry = record().functions[index];
        CodeState const& code = code_state();
        OrdinaryFunctionParameters parameters;
        parameters.executable = entry.executable;
        if (parameters.executable.is_none()) [[unlikely]] {
            engine_stop(texts::function_without_code);
        }
        // The constructor inherits from the parent constructor, which is how static members are
        // inherited. Without a parent this is an empty value.
        parameters.function_prototype = parent.get();
        parameters.source_code = code.source_code;
        parameters.source_start = entry.source_start;
        parameters.source_end = entry.source_end;
        // The constructor captures the environments running now, so its body can resolve the
        // private names and the bindings of the class around it.
        parameters.private_environment = code.private_environment;
        parameters.environment = code.lexical_environment;
        // Class code is strict in ECMAScript whatever the code around it, so the running code's
        // strictness is not consulted.
        parameters.strict = true;
        parameters.parameter_count = entry.expected_argument_count;
        parameters.function_kind = FunctionKind(entry.kind);
        Rooted<ECMAScriptFunctionIndex> function(m_agent.scoped_roots, ordinary_function_create(m_agent, parameters));
        // The key first: making it may allocate, after which only the rooted index is current.
        PropertyKey const name_key = property_key_from_value(m_agent.heap, name.get());
        set_function_name(m_agent, function.get(), name_key, FunctionNamePrefix::None);
        // The function record is looked up only now, after the naming step, and the reference is
        // not used past the next two assignments.
        auto& made = m_agent.heap.ecmascript_functions[function.get()];
        made.home_object = prototype.get();
        // The status decides how construction treats this: a derived constructor has none until
        // super() returns, while a base constructor starts with a new object.
        made.constructor_status = has_parent ? ConstructorStatus::DerivedClass : ConstructorStatus::BaseClass;
        make_constructor(m_agent, function.get(), false, prototype.get());
        constructor.set(Value::heap(ValueTag::ECMAScriptFunction, function.get().value()));
    }
    // Closes the loop from the prototype back to its constructor. The property is writable and
    // configurable but not enumerable, so it stays out of for-in loops over instances.
    auto defined = ordinary_define_own_property(m_agent, OrdinaryObjectIndex::from_u32(prototype.get().index()),
        property_key_from_str(m_agent.heap, "constructor"),
        PropertyDescriptor::data(constructor.get(), true, false, true));
    if (!defined.has_value() || !*defined || prototype.get().tag() != ValueTag::Object) [[unlikely]] {
        engine_stop(texts::constructor_definition_failed);
    }
    // The constructor is left in the result register while the prototype remains on the stack for
    // the instructions that follow.
    m_vm->result = constructor.get();
    return {};
}

// ClassDefinePrivateMethod: the description in the result register, the prototype and the
// constructor on the stack (the constructor on top). Static methods go onto the constructor
// at once; instance ones wait in the private environment for each new instance.
JsResult<void> FrameRunner::define_private_method(uint16_t index, uint16_t flags, size_t next)
{
    (void)next;
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> description(m_agent.scoped_roots, take_result());
    if (!description.get().is_string()) [[unlikely]] {
        engine_stop(texts::identifier_not_string);
    }
    if (m_vm->stack.size() < 2) [[unlikely]] {
        engine_stop(texts::class_stack_too_short);
    }
    bool const is_static = (flags & method_flag_static) != 0;
    bool const getter = (flags & method_flag_getter) != 0;
    bool const setter = (flags & method_flag_setter) != 0;
    // The constructor is the last stack slot and the prototype the one below. With five values on
    // the stack, a static method takes index 4 and an instance method index 3. The object chosen
    // is also the home object, from which super is resolved.
    Rooted<Value> home(m_agent.scoped_roots, m_vm->stack[m_vm->stack.size() - (is_static ? 1 : 2)]);
    if (!home.get().is_object()) [[unlikely]] {
        engine_stop(texts::literal_without_object);
    }
    (void)running_private_environment();
    // The private environment was looked up just before for its check alone, so a missing one
    // stops the engine before a function is made.
    Rooted<Value> function(m_agent.scoped_roots, instantiate_method(index));
    auto function_index = ECMAScriptFunctionIndex::from_u32(function.get().index());
    m_agent.heap.ecmascript_functions[function_index].home_object = home.get();
    uint8_t const kind = record().functions[index].kind;
    // Accessors get no default prototype object whatever their kind. For other methods only kinds
    // 2 and 3 get one, and the helper is told whether it is 3.
    if (!getter && !setter && (kind == 2 || kind == 3)) {
        default_function_prototype(m_agent, function_index, kind == 3);
    }
    // The # belongs only to the function's visible name. A description of m gives "#m" here, while
    // the private name itself is registered below under the bare description.
    std::string shown = "#";
    shown += string_bytes(m_agent.heap, description.get());
    // The prototype above and the key here allocate: the function's index is read again after them.
    PropertyKey const shown_key = property_key_from_str(m_agent.heap, shown);
    set_function_name(m_agent, ECMAScriptFunctionIndex::from_u32(function.get().index()), shown_key,
        getter       ? FunctionNamePrefix::Get
            : setter ? FunctionNamePrefix::Set
                     : FunctionNamePrefix::None);
    PrivateEnvironmentIndex environment = code_state().private_environment;
    // `added.added` tells a new name from one already present. The second half of an accessor pair
    // arrives with false and must be merged with the first instead of being added.
    auto added = private_environment::add_private_name(m_agent.heap, environment, description.get());
    PropertyKey const key = private_environment::key_of(added.name);
    if (is_static) {
        PropertyDescriptor descriptor;
        if (getter) {
            descriptor.get = function.get();
        } else if (setter) {
            descriptor.set = function.get();
        } else {
            // Not writable, which makes add_private_element store it as a method and not as a
            // field.
            descriptor = PropertyDescriptor::data(function.get(), false, false, true);
        }
        descriptor.enumerable = 0;
        descriptor.configurable = 1;
        if (added.added) {
            return add_private_element(home.get(), key, descriptor);
        }
        // The second half of an accessor pair joins the first.
        OrdinaryObjectIndex storage = get_or_create_backing_object(m_agent, *Object::try_from(home.get()));
        auto current = ordinary_get_own_property(m_agent.heap, storage, key);
        // A name seen before is acceptable only when an accessor is already stored and another
        // accessor half arrives. A method on either side is a mismatch.
        if (!current || !current->is_accessor_descriptor() || (!getter && !setter)) [[unlikely]] {
            engine_stop(texts::private_pair_mismatch);
        }
        // The accessor is read again after the allocation above.
        (getter ? descriptor.get : descriptor.set) = function.get();
        // The descriptor carries only the new half, so applying it to the current one keeps the
        // other. After `static get #x`, a `static set #x` leaves both in place.
        auto applied = validate_and_apply_property_descriptor(m_agent, storage, key, true, descriptor, current);
        if (applied.is_error()) {
            return applied.error();
        }
        return {};
    }
    // Instance methods are only recorded here. initialize_private_methods copies them onto each
    // new object, so all instances share the same function.
    PrivateEnvironmentRecord& record = running_private_environment();
    if (added.added) {
        // The entry is made in place: its function is stored after the vector has grown.
        PrivateMethodEntry& entry = record.instance_methods.emplace_back();
        entry.kind = getter ? PrivateMethodEntry::Kind::Getter
            : setter        ? PrivateMethodEntry::Kind::Setter
                            : PrivateMethodEntry::Kind::Method;
        entry.name = added.name;
        entry.first = function.get();
        return {};
    }
    for (PrivateMethodEntry& entry : record.instance_methods) {
        if (entry.name != added.name) {
            continue;
        }
        if (entry.kind == PrivateMethodEntry::Kind::Getter && setter) {
            entry.second = function.get();
        } else if (entry.kind == PrivateMethodEntry::Kind::Setter && getter) {
            // The getter has to end up in `first`, whichever half was declared first. With `set
            // #x` before `get #x`, the setter sits in `first` and moves to `second` before the
            // getter takes its place.
            entry.second = entry.first;
            entry.first = function.get();
        } else [[unlikely]] {
            engine_stop(texts::private_pair_mismatch);
        }
        // Once both halves are there the kind no longer matches either branch above, so a third
        // accessor of the same name stops the engine.
        entry.kind = PrivateMethodEntry::Kind::GetterAndSetter;
        return {};
    }
    // Reached when the name is known but has no instance entry, for example because it was
    // declared as a field or as a static accessor.
    engine_stop(texts::private_pair_mismatch);
}

// ClassInitializePrivateElements: the class's private methods and accessors onto the new
// instance on top of the stack. Its private fields come one by one with their initial
// values, so that a field counts as absent until its initializer has run.
JsResult<void> FrameRunner::initialize_private_methods(size_t next)
{
    (void)next;
    // The object is read without being popped, so it stays on the stack for the field initializers
    // that follow.
    Value object = top_object();
    if (object.tag() == ValueTag::Proxy) {
        return m_agent.throw_exception_with_message(ExceptionType::Error, vm::texts::private_through_proxy);
    }
    // All of them in one call; the elements are copied out of the environment first, and
    // the call keeps their functions rooted while the storage grows.
    std::vector<PrivateElement> elements;
    for (PrivateMethodEntry const& entry : running_private_environment().instance_methods) {
        // All names are checked before the one call that adds them. A TypeError here therefore
        // leaves the object without some of the methods but not the others.
        if (has_private_element(m_agent.heap, object, private_environment::key_of(entry.name))) {
            return m_agent.throw_exception_with_message(ExceptionType::TypeError, texts::private_elements_twice);
        }
        PrivateElement& element = elements.emplace_back();
        // The number is cast straight across, so the two Kind enumerations must keep the same
        // values in the same order.
        element.kind = PrivateElement::Kind(uint8_t(entry.kind));
        element.name = private_environment::key_of(entry.name);
        element.first = entry.first;
        element.second = entry.second;
    }
    // A class without instance private methods ends here, before the module namespace check, since
    // there is nothing to store.
    if (elements.empty()) {
        return {};
    }
    if (object.tag() == ValueTag::Module) {
        return m_agent.throw_exception_with_message(ExceptionType::TypeError, vm::texts::private_wrong_class);
    }
    return add_private_elements(m_agent, object, elements);
}

// The meaning of `a` and `b` depends on the opcode: `a` may be a table index, a count of names or
// an offset into them, and `b` a parent flag or method flags. `next` is the position of the
// following instruction.
JsResult<void> FrameRunner::class_instruction(Opcode opcode, uint16_t a, uint16_t b, size_t next)
{
    switch (opcode) {
    case Opcode::ClassDefineConstructor:
    case Opcode::ClassDefineDefaultConstructor:
        return define_class_constructor(opcode, a, b != 0, next);
    case Opcode::EnterPrivateEnvironment: {
        // Reserves `a` consecutive name numbers from a counter shared by the whole agent, so
        // evaluating the same class twice gives distinct names. With the counter at 10 and three
        // names, the environment starts at 10 and the counter moves to 13.
        uint64_t const base = m_agent.private_name_counter;
        // The sum is made in 64 bits so that it cannot wrap before the comparison: 4294967290 + 10
        // gives 4294967300, which is over the limit.
        if (base + a > UINT32_MAX) [[unlikely]] {
            engine_stop(texts::private_name_counter_overflow);
        }
        m_agent.private_name_counter = uint32_t(base + a);
        PrivateEnvironmentIndex outer = code_state().private_environment;
        PrivateEnvironmentIndex made = private_environment::create(m_agent.heap, outer, uint32_t(base));
        // The count is kept as the upper bound for the offsets that ClassInitializePrivateValue
        // accepts.
        m_agent.heap.environments.privates.at(made, texts::no_private_environment).declared = a;
        m_agent.heap.charge(private_environment_charge);
        // The new environment becomes the running one only after it is linked to the outer one,
        // which ExitPrivateEnvironment needs to restore it.
        code_state().private_environment = made;
        return {};
    }
    case Opcode::ExitPrivateEnvironment:
        code_state().private_environment = running_private_environment().outer;
        return {};
    case Opcode::ClassDefinePrivateProperty: {
        // A private field's name; the field itself comes with its initial value.
        Value description = identifier(a);
        (void)running_private_environment();
        auto added = private_environment::add_private_name(m_agent.heap, code_state().private_environment, description);
        // Unlike an accessor half, a field can never share its name with an earlier element, so a
        // known name means wrong bytecode.
        if (!added.added) [[unlikely]] {
            engine_stop(texts::private_name_added_twice);
        }
        return {};
    }
    case Opcode::ClassDefinePrivateMethod:
        return define_private_method(a, b, next);
    case Opcode::ClassInitializePrivateElements:
        return initialize_private_methods(next);
    case Opcode::ClassInitializePrivateValue: {
        RootScope scope(m_agent.scoped_roots);
        // Rooted because adding the element may allocate storage, and the value has already left
        // the result register.
        Rooted<Value> value(m_agent.scoped_roots, take_result());
        Value object = top_object();
        PrivateEnvironmentRecord const& environment = running_private_environment();
        // The operand is an offset within this class's own names. Without the bound, an offset
        // past the end would reach a number belonging to another environment.
        if (a >= environment.declared) [[unlikely]] {
            engine_stop(texts::private_name_outside_environment);
        }
        // With first name 10 and offset 2, the field's key is name 12. The numbering follows the
        // order in which the class declared its names.
        PropertyKey const key = private_environment::key_of(environment.first + a);
        return add_private_element(object, key, PropertyDescriptor::data(value.get(), true, false, false));
    }
    case Opcode::EnterClassStaticElementEnvironment: {
        if (m_vm->stack.empty()) [[unlikely]] {
            engine_stop(texts::get_empty_stack);
        }
        RootScope scope(m_agent.scoped_roots);
        Rooted<Value> constructor(m_agent.scoped_roots, m_vm->stack.back());
        if (!constructor.get().is_function()) [[unlikely]] {
            engine_stop(texts::literal_without_object);
        }
        // `this` and the home object of super property access are the constructor; new.target
        // is undefined and super() unavailable, as in a field initializer.
        CodeState& code = code_state();
        // Read before the environments are replaced below, because the new function environment
        // has to remember the variable environment it was entered from.
        Environment variable = code.variable_environment;
        // The running lexical environment becomes the outer one, so static blocks and initializers
        // still see the bindings of the class scope.
        Environment env = new_function_environment_with_this(
            m_agent, constructor.get(), constructor.get(), constructor.get(), code.lexical_environment);
        m_agent.heap.environments.functions.at(env.as_function(), vm::texts::invalid_environment_handle)
            .class_element_environment
            = variable;
        // Both environments are switched, so that var declarations in a static block stay inside
        // it. The code state is asked for again after the allocation.
        code_state().lexical_environment = env;
        code_state().variable_environment = env;
        return {};
    }
    case Opcode::MakePrivateReference: {
        Value description = identifier(a);
        Value base = take_result();
        PrivateEnvironmentIndex environment = code_state().private_environment;
        if (environment.is_none()) [[unlikely]] {
            engine_stop(texts::no_private_environment);
        }
        // The name is looked up from the innermost class outwards, so a nested class can use the
        // private names of those around it. A name that is found nowhere should have been an early
        // syntax error, hence the stop.
        auto name = private_environment::resolve_private_identifier(m_agent.heap, environment, description);
        if (!name) [[unlikely]] {
            engine_stop(texts::private_name_unresolved);
        }
        // Private references are strict whatever the running code.
        m_vm->reference = Reference::property(base, private_environment::key_of(*name), true);
        return {};
    }
    case Opcode::HasPrivateElement: {
        Reference reference = take_reference();
        // Only a reference made by MakePrivateReference fits: strict, and keyed by a private name.
        // An ordinary property key here would answer a different question.
        if (reference.kind != ReferenceKind::PropertyStrict || reference.key().tag() != PropertyKey::private_name_tag)
            [[unlikely]] {
            engine_stop(texts::not_private_reference);
        }
        Value base = reference.base;
        // The `in` operator throws for a base that is no object, where answering false would be
        // wrong; the message ends with the type of the value found.
        if (!base.is_object()) {
            std::string message(texts::private_in_not_object);
            message += string_bytes(m_agent.heap, type_of(m_agent, base));
            message += '.';
            return m_agent.throw_exception(ExceptionType::TypeError, std::move(message));
        }
        // For a proxy this gives false without looking at its target, because existing_storage
        // reports none.
        m_vm->result = Value::boolean(has_private_element(m_agent.heap, base, reference.key()));
        return {};
    }
    case Opcode::MakeSuperPropertyReferenceWithExpressionKey:
    case Opcode::MakeSuperPropertyReferenceWithIdentifierKey: {
        RootScope scope(m_agent.scoped_roots);
        // The key must leave the result register before the steps below, and is rooted because
        // they may allocate. With an identifier key there is nothing to take, and the name comes
        // from the constant table later.
        Rooted<Value> key_value(m_agent.scoped_roots,
            opcode == Opcode::MakeSuperPropertyReferenceWithExpressionKey ? take_result() : Value());
        Environment env = get_this_environment(m_agent);
        Value actual_this = Value::undefined();
        bool has_home = false;
        if (env.kind == EnvironmentKind::Function) {
            // Comes before the home object check and the base lookup. In a derived constructor
            // that has not yet called super(), the missing this is therefore thrown first.
            actual_this = OZMIN_TRY(get_this_binding(m_agent, env.as_function()));
            auto const& function_record
                = m_agent.heap.environments.functions.at(env.as_function(), vm::texts::invalid_environment_handle);
            // With flag 1 the record's new_target slot is the one tested for an object; otherwise
            // the home object of the running function decides.
            if (function_record.flag == 1) {
                has_home = function_record.new_target.is_object();
            } else if (function_record.function_object.tag() == ValueTag::ECMAScriptFunction) {
                Value home = m_agent.heap
                                 .ecmascript_functions[ECMAScriptFunctionIndex::from_u32(
                                     function_record.function_object.index())]
                                 .home_object;
                has_home = home.is_object();
            }
        } else if (env.kind == EnvironmentKind::Global) {
            actual_this = m_agent.heap.environments.globals.at(env.as_global(), vm::texts::invalid_environment_handle)
                              .global_this;
        }
        // Only a function environment can set has_home, so global code ends here, and as_function
        // below is applied to the right kind of environment.
        if (!has_home) {
            return m_agent.throw_exception_with_message(ExceptionType::SyntaxError, texts::new_target_unavailable);
        }
        Value base = get_super_base(m_agent, env.as_function());
        // A super reference follows the strictness of the running code, unlike a private
        // reference, which is strict in any case.
        bool const strict = code_state().strict;
        if (opcode == Opcode::MakeSuperPropertyReferenceWithIdentifierKey) {
            m_vm->reference = Reference::super_property(base, key_constant(a), actual_this, strict);
        } else {
            Reference reference;
            reference.kind = strict ? ReferenceKind::SuperExpressionStrict : ReferenceKind::SuperExpression;
            reference.base = base;
            // The key is stored as the raw value, and the kind marks it so. Its conversion, which
            // may run user code, is left until the reference is used.
            reference.name = key_value.get();
            reference.this_value = actual_this;
            m_vm->reference = reference;
        }
        return {};
    }
    case Opcode::IsConstructor: {
        Value value = take_result();
        // The function test comes first, so is_constructor is asked only about functions and other
        // values give false.
        m_vm->result = Value::boolean(value.is_function() && is_constructor(m_agent, value));
        return {};
    }
    case Opcode::ToPropertyKey: {
        // ECMA-262 ToPropertyKey ( argument ), with the key given back as a value.
        RootScope scope(m_agent.scoped_roots);
        Rooted<Value> value(m_agent.scoped_roots, take_result());
        // The conversion may call the object's own toString or valueOf, which can throw; the error
        // is then passed on and the result register gets no key.
        PropertyKey key = OZMIN_TRY(literal_key(value.get(), next));
        m_vm->result = property_key_to_value(m_agent.heap, key);
        return {};
    }
    // Opcodes outside the class group are the dispatcher's mistake, not the program's, so the
    // engine stops.
    default:
        engine_stop(texts::plain_not_handled);
    }
}

}
