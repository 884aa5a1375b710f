#include "brindle/element/attribute_map.h"

namespace brindle::element {

AttributeMap::iterator AttributeMap::find(std::string_view name)
{
    // OPTIMIZATION: an element's few entries are tested for equality one by one, which
    // looks at a name's length before its bytes, instead of being searched in order (a
    // byte comparison at each step); reads look up names an element mostly lacks.
    if (m_entries.size() <= linear_search_limit) {
        for (value_type& entry : m_entries) {
            if (entry.first == name) {
                return &entry;
            }
        }
        return end();
    }
    iterator const at = lower_bound(name);
    return at != end() && at->first == name ? at : end();
}

}
