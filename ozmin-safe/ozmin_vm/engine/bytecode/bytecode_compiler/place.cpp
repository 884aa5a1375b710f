/*
 * Emits the bytecode that reads, stores and initializes names and properties, choosing
 * instructions by the kind of a `Place`. The place is made first, from a resolution class, a
 * declared identifier or a static key, and some kinds emit their resolution at that moment. Those
 * leave a reference in the reference register, which must still be there when the later access is
 * emitted. Other kinds carry a slot or a binding site instead. Reads and stores that are certain
 * to fail emit a throw and answer false, so the caller can stop emitting code for that path.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/place.h"

#include <string>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/access_emitters.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

namespace ozmin::vm::bytecode {

namespace {

namespace SymbolFlags = vellum::semantic::SymbolFlags;

Place of_kind(Place::Kind kind, std::string_view name)
{
    Place place;
    place.kind = kind;
    place.name = name;
    return place;
}

void emit_throw_text(CompileContext& context, std::string const& text, ExceptionType kind)
{
    // The message goes into the result register first, for `ThrowError` to use; the operand after
    // the opcode only selects the error type.
    context.executable.add_constant(Opcode::StoreConstant, context.executable.name_string(text));
    context.executable.push_opcode(Opcode::ThrowError);
    context.executable.add_index_operand(uint8_t(kind));
}

void emit_const_assignment_throw(std::string_view name, CompileContext& context)
{
    // The message is put together at compile time, so the running code loads one finished
    // constant.
    std::string text(texts::const_assignment_before);
    text += name;
    text += texts::const_assignment_after;
    emit_throw_text(context, text, ExceptionType::TypeError);
}

// The lookup cache of a property place's static key; none when the key needs the full
// conversion at run time.
std::optional<uint32_t> static_key_cache(Place const& place, CompileContext& context)
{
    if (!place.static_key) {
        return std::nullopt;
    }
    return lookup_cache_of_constant(context.executable, *place.static_key);
}

// The constants the global names `undefined`, `NaN` and `Infinity` always hold.
std::optional<Value> folded_global(std::string_view name, Heap& heap)
{
    // Matching is by name alone, so the caller must already know that the name means the global. A
    // parameter called `NaN` gets another kind of place and does not come here.
    if (name == "undefined") {
        return Value::undefined();
    }
    if (name == "NaN") {
        return number_from_f64(heap, std::numeric_limits<double>::quiet_NaN());
    }
    if (name == "Infinity") {
        return number_from_f64(heap, std::numeric_limits<double>::infinity());
    }
    return std::nullopt;
}

// With `keep_reference`, a compound store such as `o.k += 1` reads and writes through one
// reference, so the object and key are evaluated once. Slots and sites ignore it, since their
// stores do not depend on a reference left by the read.
bool read(Place const& place, CompileContext& context, bool keep_reference)
{
    ExecutableContext& executable = context.executable;
    switch (place.kind) {
    case Place::Kind::StackSlot:
        emit_slot_read(executable, place.index);
        return true;
    case Place::Kind::Reference:
    case Place::Kind::ResolvedGlobalSite:
        executable.add_instruction(keep_reference ? Opcode::GetValueKeepReference : Opcode::GetValue);
        return true;
    case Place::Kind::BindingAtSite:
        emit_site_read(executable, place.name, place.index, place.flag, place.kept_slot);
        return true;
    case Place::Kind::GlobalAtSite:
        // A plain read of `undefined` becomes a constant load with no lookup. A read that comes
        // before a store, as in `NaN += 1`, still goes through the site.
        if (!keep_reference) {
            if (auto constant = folded_global(place.name, context.agent().heap)) {
                executable.add_constant(Opcode::StoreConstant, *constant);
                return true;
            }
        }
        emit_with_site(executable, Opcode::GetGlobalAtSite, place.name, place.index);
        return true;
    case Place::Kind::CachedReference:
        emit_with_property_cache(executable,
            keep_reference ? Opcode::GetValueWithCacheKeepReference : Opcode::GetValueWithCache,
            lookup_cache_of_name(executable, place.name));
        return true;
    case Place::Kind::PropertyReference:
        // The cache needs a key known at compile time; without one the uncached instructions do
        // the read.
        if (auto cache = static_key_cache(place, context)) {
            emit_with_property_cache(executable,
                keep_reference ? Opcode::GetValueWithCacheKeepReference : Opcode::GetValueWithCache, *cache);
        } else {
            executable.add_instruction(keep_reference ? Opcode::GetValueKeepReference : Opcode::GetValue);
        }
        return true;
    case Place::Kind::UninitializedBinding:
        // The throw is raised when this code runs, not while compiling, so a script that never
        // reaches the access is unaffected.
        emit_dead_zone_throw(place.name, context);
        return false;
    }
    return true;
}

}

void emit_dead_zone_throw(std::string_view name, CompileContext& context)
{
    std::string text(texts::dead_zone_before);
    text += name;
    text += texts::dead_zone_after;
    emit_throw_text(context, text, ExceptionType::ReferenceError);
}

void emit_not_a_reference_throw(CompileContext& context)
{
    emit_throw_text(context, std::string(texts::not_a_reference), ExceptionType::ReferenceError);
}

Place place_from_emitting_resolution(ResolutionClass resolution, std::string_view name, CompileContext& context)
{
    ExecutableContext& executable = context.executable;
    // One place that every path fills and answers, so that it is made in the caller's answer.
    Place place = of_kind(Place::Kind::Reference, name);
    // Slots, dead-zone bindings and sites emit nothing here. The plain and cached classes emit a
    // resolve instruction now, which fills the reference register for the access that follows.
    switch (resolution.kind) {
    case ResolutionClass::Kind::StackSlot:
        place.kind = Place::Kind::StackSlot;
        place.index = resolution.payload;
        place.flag = resolution.flag;
        return place;
    case ResolutionClass::Kind::Uninitialized:
        place.kind = Place::Kind::UninitializedBinding;
        return place;
    case ResolutionClass::Kind::PlainResolve:
        executable.add_instruction_with_identifier(Opcode::ResolveBinding, context.executable.name_string(name));
        return place;
    case ResolutionClass::Kind::BindingAtSite:
        // If no site can be had, the name is resolved on the spot and the place keeps the
        // `Reference` kind it started with. Callers must therefore go by the kind of the place
        // they receive, not by the class they passed in.
        if (auto site = new_binding_site(executable)) {
            place.kind = Place::Kind::BindingAtSite;
            place.index = *site;
            place.flag = resolution.once;
            place.kept_slot = uint16_t(resolution.payload);
            return place;
        }
        executable.add_instruction_with_identifier(Opcode::ResolveBinding, context.executable.name_string(name));
        return place;
    case ResolutionClass::Kind::CachedResolve:
        emit_with_identifier_and_cache(executable, Opcode::ResolveBindingWithCache, name);
        place.kind = Place::Kind::CachedReference;
        return place;
    case ResolutionClass::Kind::GlobalAtSite:
        // Without a site, a global falls back to the cached resolve, and the direct-store flag is
        // not carried over because it only concerns sites.
        if (auto site = new_binding_site(executable)) {
            place.kind = Place::Kind::GlobalAtSite;
            place.index = *site;
            place.flag = resolution.flag;
            return place;
        }
        emit_with_identifier_and_cache(executable, Opcode::ResolveBindingWithCache, name);
        place.kind = Place::Kind::CachedReference;
        return place;
    }
    return place;
}

Place place_for_binding_identifier(vellum::ast::Node const& identifier, CompileContext& context, TopLevelVarStore store)
{
    std::string_view const name = identifier.text_view();
    // Resolving by name at run time is the fallback when the analysis offers nothing cheaper, so
    // the branches below only replace it where they know more.
    ResolutionClass resolution { ResolutionClass::Kind::PlainResolve, true, false, 0 };
    if (context.analysis != nullptr && identifier.node_id != vellum::ast::no_node_id) {
        auto const& scoping = context.analysis->scoping();
        auto const symbol = context.analysis->nodes().symbol_of(NodeId::from_u32(identifier.node_id));
        // Such a `var` must be looked up by name when it runs: in `with (o) { var x = 1; }` the
        // value goes to `o.x` if `o` has an `x`, so using the variable's own slot or global would
        // store to the wrong target.
        bool const through_name = symbol && (scoping.symbol_flags(*symbol) & SymbolFlags::Var) != 0
            && !context.analysis->var_declared_statically(*symbol, NodeId::from_u32(identifier.node_id));
        if (symbol && !through_name) {
            if (auto slot = context.stack_slot_of(*symbol)) {
                // The slot is marked writable without asking whether the symbol is a constant,
                // because this place serves the declaration that gives the binding its first
                // value.
                resolution = { ResolutionClass::Kind::StackSlot, true, false, *slot };
            } else if (scoping.symbol_scope(*symbol) == ScopeId::from_u32(0)
                && (scoping.symbol_flags(*symbol) & (SymbolFlags::Var | SymbolFlags::FunctionName)) != 0) {
                // Only root-scope `var` and function names get the cached lookup; a top-level
                // `let` without a slot keeps the plain resolve.
                resolution = { ResolutionClass::Kind::CachedResolve, true, false, 0 };
                if (store == TopLevelVarStore::AtSite && context.script_or_dynamic_function) {
                    // OPTIMIZATION: ECMA-262 evaluates `var x = e` as the assignment `x = e` (the
                    // binding resolved, then PutValue), and the assignment's store goes through a
                    // global binding site: the declarator takes the same, cheaper store. Nothing
                    // can come between the two resolutions: the name is a non-configurable
                    // property of the global object, which no global lexical binding can shadow.
                    resolution = { ResolutionClass::Kind::GlobalAtSite, false, false, 0 };
                }
            }
        }
    }
    return place_from_resolution(resolution, name, context);
}

bool get_value(Place const& place, CompileContext& context) { return read(place, context, false); }

bool get_value_keep_reference(Place const& place, CompileContext& context) { return read(place, context, true); }

bool put_value(Place const& place, CompileContext& context)
{
    ExecutableContext& executable = context.executable;
    switch (place.kind) {
    case Place::Kind::StackSlot:
        // Assigning to a constant is a TypeError at run time. The assigned value has been computed
        // by then, so the effects of the right-hand side stand.
        if (!place.flag) {
            emit_const_assignment_throw(place.name, context);
            return false;
        }
        emit_with_slot(executable, Opcode::PutValueToIndex, place.index);
        return true;
    case Place::Kind::Reference:
        executable.add_instruction(Opcode::PutValue);
        return true;
    case Place::Kind::BindingAtSite:
        emit_with_site(executable, Opcode::PutBindingAtSite, place.name, place.index);
        return true;
    case Place::Kind::GlobalAtSite:
        // The flag permits a store straight to the site. Without it the global is resolved first
        // and then stored through the same site, so the order of these two instructions matters.
        if (place.flag) {
            emit_with_site(executable, Opcode::PutGlobalAtSite, place.name, place.index);
        } else {
            emit_with_site(executable, Opcode::ResolveGlobalAtSite, place.name, place.index);
            emit_with_site(executable, Opcode::PutValueAtSite, place.name, place.index);
        }
        return true;
    // The resolve half was emitted earlier, so only the store half of the unflagged global case is
    // left.
    case Place::Kind::ResolvedGlobalSite:
        emit_with_site(executable, Opcode::PutValueAtSite, place.name, place.index);
        return true;
    case Place::Kind::CachedReference:
        emit_with_property_cache(executable, Opcode::PutValueWithCache, lookup_cache_of_name(executable, place.name));
        return true;
    case Place::Kind::PropertyReference:
        // The test is the same as for reads, so both halves of `o.k += 1` use the cache of the
        // same key or both go without one.
        if (auto cache = static_key_cache(place, context)) {
            emit_with_property_cache(executable, Opcode::PutValueWithCache, *cache);
        } else {
            executable.add_instruction(Opcode::PutValue);
        }
        return true;
    case Place::Kind::UninitializedBinding:
        emit_dead_zone_throw(place.name, context);
        return false;
    }
    return true;
}

void initialize_binding(Place const& place, CompileContext& context, bool value_in_slot)
{
    ExecutableContext& executable = context.executable;
    switch (place.kind) {
    case Place::Kind::StackSlot:
        // Writability is not checked here, unlike in `put_value`, so a `const` can receive its
        // first value. Storing is skipped when the initializer has already written the slot.
        if (!value_in_slot) {
            emit_with_slot(executable, Opcode::PutValueToIndex, place.index);
        }
        return;
    // A site place has no reference yet, so one is resolved just before the instruction that
    // initializes through it. The same holds for a global site.
    case Place::Kind::BindingAtSite:
        emit_with_site(executable, Opcode::ResolveBindingAtSite, place.name, place.index);
        executable.add_instruction(Opcode::InitializeReferencedBinding);
        return;
    case Place::Kind::GlobalAtSite:
        emit_with_site(executable, Opcode::ResolveGlobalAtSite, place.name, place.index);
        executable.add_instruction(Opcode::InitializeReferencedBinding);
        return;
    case Place::Kind::Reference:
    case Place::Kind::ResolvedGlobalSite:
    case Place::Kind::CachedReference:
    case Place::Kind::PropertyReference:
        // These kinds already had their reference resolved, so resolving again here would be
        // redundant.
        executable.add_instruction(Opcode::InitializeReferencedBinding);
        return;
    case Place::Kind::UninitializedBinding:
        // Initializing is what ends a dead zone, so this kind can only arrive through a mistake in
        // the compiler. It stops the engine instead of emitting an error that the script could
        // catch.
        engine_stop(texts::uninitialized_place_initialized);
    }
}

Place place_for_static_key(std::string_view key, CompileContext& context)
{
    ExecutableContext& executable = context.executable;
    Place place = of_kind(Place::Kind::PropertyReference, {});
    // A narrow key is encoded in the access instruction itself. Its index is also kept in
    // `static_key`, which is what later lets reads and stores use a lookup cache.
    if (is_narrow_key(executable, key)) {
        uint16_t const index = identifier_operand(executable, key);
        executable.push_opcode(Opcode::EvaluatePropertyAccessWithIdentifierKey);
        executable.add_index_operand(index);
        place.static_key = index;
        return place;
    }
    // The object is in the result register, which loading the key would overwrite, so it is pushed
    // first. `static_key` stays empty on this path, and later accesses use the uncached
    // instructions.
    context.push_value();
    executable.add_constant(Opcode::StoreConstant, context.executable.name_string(key));
    context.pop_stack_value_entry();
    executable.add_instruction(Opcode::EvaluatePropertyAccessWithExpressionKey);
    return place;
}

}
