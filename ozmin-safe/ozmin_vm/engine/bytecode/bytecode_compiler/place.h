#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vellum::ast {
struct Node;
}

namespace ozmin::vm::bytecode {

class CompileContext;

// Where a name or a property lives at compile time, decided before any instruction reads or
// writes it. A plain value: names are texts of the syntax tree (or of the compiler's own fixed
// texts), and a static property key is a constant-table index, so a place holds no heap value
// that the collector could move.
struct Place {
    enum class Kind : uint8_t {
        // A binding held in value-stack slot `index`; `flag`: writable.
        StackSlot = 0,
        // The reference register holds the reference.
        Reference = 1,
        // A binding reached through binding site `index`; `flag`: once-kind read of the kept
        // capture in value-stack slot `kept_slot`.
        BindingAtSite = 2,
        // A global reached through binding site `index`; `flag`: a store may go straight to the
        // site.
        GlobalAtSite = 3,
        // A global site (`index`) already resolved into the reference register.
        ResolvedGlobalSite = 4,
        // The reference register holds a reference resolved through the lookup cache of `name`.
        CachedReference = 5,
        // The reference register holds a property reference; `static_key` is the constant-table
        // index of the key when it is known at compile time.
        PropertyReference = 6,
        // A lexical binding certainly read before its initialization: any access throws.
        UninitializedBinding = 7,
    };

    Kind kind { Kind::Reference };
    std::string_view name;
    uint32_t index { 0 };
    uint16_t kept_slot { 0 };
    bool flag { false };
    std::optional<uint32_t> static_key;

    // Whether the reference register holds something `PushReference` can save.
    bool has_reference() const
    {
        return kind == Kind::Reference || kind == Kind::ResolvedGlobalSite || kind == Kind::CachedReference
            || kind == Kind::PropertyReference;
    }
};

// The answer of identifier classification, which `place_from_resolution` turns into a place.
struct ResolutionClass {
    enum class Kind : uint8_t {
        StackSlot = 0,
        Uninitialized = 1,
        PlainResolve = 2,
        BindingAtSite = 3,
        CachedResolve = 4,
        GlobalAtSite = 5,
    };
    Kind kind { Kind::PlainResolve };
    // StackSlot: writable. GlobalAtSite: a store may go straight to the site.
    bool flag { false };
    // BindingAtSite: a kept capture whose slot fits in 16 bits.
    bool once { false };
    // StackSlot: the slot. BindingAtSite: the kept slot of a kept capture.
    uint32_t payload { 0 };
};

// `place_from_resolution` of a class other than a stack slot, out of line.
Place place_from_emitting_resolution(ResolutionClass resolution, std::string_view name, CompileContext& context);
// Makes the place of a resolution class; classes that resolve at once emit the resolution. Inline
// for a stack slot, which emits nothing: most names read are slots.
inline Place place_from_resolution(ResolutionClass resolution, std::string_view name, CompileContext& context)
{
    if (resolution.kind != ResolutionClass::Kind::StackSlot) {
        return place_from_emitting_resolution(resolution, name, context);
    }
    Place place;
    place.kind = Place::Kind::StackSlot;
    place.name = name;
    place.index = resolution.payload;
    place.flag = resolution.flag;
    return place;
}

// How a `var` declarator of a script's top level stores its value: through the cached
// reference of the global object's property, or, as an assignment to the name would, through
// a global binding site.
enum class TopLevelVarStore { ThroughCache, AtSite };

// The place of a declared name at its declaration (a BindingIdentifier). `store` only matters
// for a top-level `var` or function name of a script or dynamic function, whose declarator is
// reached without a `with` or a direct `eval` on the way.
Place place_for_binding_identifier(vellum::ast::Node const& identifier, CompileContext& context,
    TopLevelVarStore store = TopLevelVarStore::ThroughCache);

// Reads the place into the result register; false when the emitted code always throws.
bool get_value(Place const& place, CompileContext& context);
// The same, with the reference register keeping the reference for a later store.
bool get_value_keep_reference(Place const& place, CompileContext& context);
// Stores the result register into the place; false when the emitted code always throws.
bool put_value(Place const& place, CompileContext& context);
// Initializes a lexical binding with the result register. For a stack slot,
// `value_in_slot` says the value is there already.
void initialize_binding(Place const& place, CompileContext& context, bool value_in_slot);
// The property place of a static key of the object in the result register.
Place place_for_static_key(std::string_view key, CompileContext& context);

// The read of a place that certainly throws: the ReferenceError of the dead zone.
void emit_dead_zone_throw(std::string_view name, CompileContext& context);
// The store into a target that evaluated to a value: a call, which sloppy code may write as an
// assignment, update or for-in/of target (ECMA-262 Annex B, Runtime Errors for Function Call
// Assignment Targets); the call runs, then its store throws a ReferenceError.
void emit_not_a_reference_throw(CompileContext& context);

}
