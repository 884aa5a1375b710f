#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace brindle::document {
class Document;
}
namespace brindle::string_id {
class StringIdTable;
}

namespace renderer {

class DocumentEngine;

// Per node id, the declared texts of the requested properties.
using NodeProperties = std::map<std::uint64_t, std::map<std::string, std::string>>;

struct NodePropertyAnswer {
    NodeProperties nodes;
    // New for every answer computed afresh; 0 without a laid-out document.
    std::uint64_t sequence { 0 };
};

// The last four questions and their answers, most recent first, while the document's
// styles stay as they were.
struct NodeQueryCache {
    struct Entry {
        std::vector<std::string> requested;
        std::vector<std::string> triggers;
        std::vector<std::uint64_t> nodes;
        // The document's build and restyle counters when the answer was computed.
        std::pair<std::uint32_t, std::uint32_t> style_stamp { 0, 0 };
        NodePropertyAnswer answer;
    };
    std::vector<Entry> entries;
    // Raised for every answer computed afresh.
    std::uint64_t computed { 0 };
};

// The declared texts of `requested` on every shown element that carries a node id
// ("data-kwid") and is listed in `nodes` or declares one of `triggers`; a listed node is
// in the answer even without any. Elements under display none are left out; of two
// elements with one node id the later qualifying one wins.
NodePropertyAnswer query_node_properties(NodeQueryCache& cache, brindle::document::Document const* document,
    brindle::string_id::StringIdTable& names, std::vector<std::string> const& requested,
    std::vector<std::string> const& triggers, std::vector<std::uint64_t> const& nodes);

// The same over the engine's layout document and query cache.
NodePropertyAnswer query_node_properties(DocumentEngine& engine, std::vector<std::string> const& requested,
    std::vector<std::string> const& triggers, std::vector<std::uint64_t> const& nodes);

}
