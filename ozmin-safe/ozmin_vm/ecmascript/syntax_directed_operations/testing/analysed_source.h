/*
 * Parses and analyses a source text for tests and keeps the text, the arena and the result
 * together in one heap object. analyse builds that object, and the finders then scan its node and
 * symbol tables in id order. Check ok() first, since the accessors dereference the parse and
 * semantic results without a check of their own.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code.h"

// Tests only: a source text parsed and analysed, with finders for its nodes and symbols.
namespace ozmin::vm::testing {

// Members are destroyed in reverse order, so source goes before the arena and the text it was
// built from.
struct AnalysedText {
    std::string text;
    vellum::StringArena arena;
    AnalysedSource source;

    bool ok() const { return source.ok(); }
    vellum::ast::Node* program() const { return source.parsed.parse->program; }
    vellum::semantic::SemanticBuildResult const& semantic() const { return *source.analysed.semantic; }
    vellum::semantic::NodeTable const& nodes() const { return semantic().nodes; }
    vellum::semantic::Scoping const& scoping() const { return semantic().scoping; }

    // The `nth` node of `kind` in node order, or null.
    vellum::ast::Node* find(vellum::ast::NodeKind kind, std::uint32_t nth = 0) const
    {
        for (std::uint32_t i = 0; i < nodes().size(); ++i) {
            auto const id = vellum::semantic::NodeId::from_u32(i);
            // nth counts down only on a node of the right kind, because && skips the decrement
            // otherwise; nth = 1 passes over the first match and returns the second.
            if (nodes().kind(id) == vellum::semantic::from_ast(kind) && nth-- == 0) {
                return nodes().node(id);
            }
        }
        return nullptr;
    }
    // The `nth` symbol named `name`, in declaration order.
    vellum::semantic::OptionalId<vellum::semantic::SymbolId> symbol(std::string_view name, std::uint32_t nth = 0) const
    {
        for (std::uint32_t i = 0; i < scoping().symbol_count(); ++i) {
            auto const id = vellum::semantic::SymbolId::from_u32(i);
            if (scoping().symbol_name(id) == name && nth-- == 0) {
                return id;
            }
        }
        return {};
    }
};

inline std::unique_ptr<AnalysedText> analyse(std::string_view text, SourceDescription source = {})
{
    auto result = std::make_unique<AnalysedText>();
    // The copy is made before parsing, so the parser gets the text owned by the result and the
    // caller's view may end.
    result->text = std::string(text);
    result->source = parse_and_analyse(result->arena, result->text, source, std::nullopt);
    return result;
}

}
