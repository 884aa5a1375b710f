#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include "ozmin-safe/vellum/vellum_semantic/scoping.h"
#include "ozmin-safe/vellum/vellum_semantic/vellum_index/ids.h"
#include "ozmin-safe/vellum/vellum_span/span.h"

namespace vellum::semantic {

// Kinds of a class element (a getter is stored as 0x12, a setter as 0x0A).
namespace ElementKind {
inline constexpr std::uint8_t AccessorProperty = 0x1;
inline constexpr std::uint8_t Method = 0x2;
inline constexpr std::uint8_t Property = 0x4;
inline constexpr std::uint8_t Setter = 0x8;
inline constexpr std::uint8_t Getter = 0x10;
inline constexpr std::uint8_t GetterMethod = Getter | Method;
inline constexpr std::uint8_t SetterMethod = Setter | Method;
}

struct ClassElement {
    std::string name;
    Span span; // of the key
    bool is_private { false };
    bool is_static { false };
    std::uint8_t kind { 0 };

    bool is_accessor_method() const { return (kind & (ElementKind::Getter | ElementKind::Setter)) != 0; }
};

// A use of a private name inside a class, with the elements of the class that declare it
// when it was met (at most two: a getter and its setter).
struct PrivateNameReference {
    absl::InlinedVector<std::uint32_t, 2> element_indexes;
    std::string_view name;
    Span span;
    NodeId node;
};

struct ClassRecord {
    NodeId node;
    std::vector<ClassElement> elements;
    absl::flat_hash_map<std::string_view, absl::InlinedVector<std::uint32_t, 2>, NameHash, NameEqual> private_names;
    std::vector<PrivateNameReference> private_references;
};

// One row per class in visiting order; `parent` maps a class nested in another to it.
struct ClassTable {
    std::vector<ClassRecord> classes;
    absl::flat_hash_map<std::uint32_t, std::uint32_t> parent;
};

}
