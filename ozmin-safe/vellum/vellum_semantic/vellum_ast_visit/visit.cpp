/*
 * Builds the table that tells the generic walk, per node kind, which child fields it may read and
 * where the child list falls among them, so that children come in source order.
 */
#include "ozmin-safe/vellum/vellum_semantic/vellum_ast_visit/visit.h"

namespace vellum::ast_visit::detail {

std::array<KindShape, ast::node_kind_count> make_kind_shapes()
{
    std::array<KindShape, ast::node_kind_count> out {};
    for (int i = 0; i < ast::node_kind_count; ++i) {
        auto const kind = static_cast<ast::NodeKind>(i);
        auto& shape = out[i];
        // A field without a name for this kind stays false, and `for_each_child` then never reads
        // it.
        shape.a = !ast::node_field_name(kind, 0).empty();
        shape.b = !ast::node_field_name(kind, 1).empty();
        shape.c = !ast::node_field_name(kind, 2).empty();
        auto const payload = ast::node_payload(kind);
        shape.d = payload == ast::Payload::D;
        shape.list = payload == ast::Payload::List;
        switch (kind) {
        case ast::NodeKind::ObjectPattern:
        case ast::NodeKind::ArrayPattern:
        case ast::NodeKind::FormalParameters:
        case ast::NodeKind::ImportDeclaration:
            // `{ x, ...r }` keeps `r` in `a`, so the list goes first. This order reads neither `c`
            // nor `d`.
            shape.order = Order::ListFirst;
            break;
        case ast::NodeKind::ClassDeclaration:
        case ast::NodeKind::ClassExpression:
        case ast::NodeKind::MethodDefinition:
        case ast::NodeKind::PropertyDefinition:
        case ast::NodeKind::AccessorProperty:
            shape.order = Order::DecoratorsFirst;
            break;
        case ast::NodeKind::ExportNamedDeclaration:
            shape.order = Order::DeclarationListSource;
            break;
        default:
            break;
        }
    }
    return out;
}

}
