#pragma once

#include <cstdint>
#include <memory>

#include "computed_style/style_snapshot.h"

namespace brindle::css {
class DocumentContainer;
}
namespace brindle::document {
class Document;
}
namespace brindle::string_id {
class StringIdTable;
}

namespace computed_style {

// What a snapshot reads besides the element records: the interned names (declared texts
// and gradient names) and the container that colour names resolve through (may be null).
struct SnapshotSource {
    brindle::document::Document const& document;
    brindle::string_id::StringIdTable& names;
    brindle::css::DocumentContainer* container { nullptr };
};

// Copies element `element`'s computed values, its declared texts and its ancestor chain out
// of the layout document; at depth 0 an ordinary element also gets the snapshots of its
// first ::before and ::after children. The layout part is left for the caller to fill.
// `element` must be inside the document's element arena.
StyleSnapshot build_style_snapshot(SnapshotSource const& source, uint32_t element, int32_t depth);

// `build_style_snapshot` of a pseudo-element at `depth` + 1, as an owned record.
std::unique_ptr<StyleSnapshot> build_pseudo_snapshot(SnapshotSource const& source, uint32_t element, int32_t depth);

}
