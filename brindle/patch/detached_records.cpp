#include "brindle/patch/detached_records.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "base/check.h"

namespace brindle::patch {

using document::Document;
using element::ElementId;
using element::ElementRecord;

namespace {

#ifdef NDEBUG
std::atomic<bool> walks_checked { false };
#else
std::atomic<bool> walks_checked { true };
#endif

// What a marking knows of a record. `outside` records are not looked at: in a walk from the
// last recycling, every record it neither made nor cut off is still in the tree.
enum Mark : std::uint8_t { unreached, reached, in_tree, outside, free_record };

class Marking {
public:
    Marking(Document const& document, std::span<ElementId const> held)
        : m_document(document)
        , m_held(held)
    {
    }

    // Every record, from the root element and the other roots.
    void mark_all();
    // Only the records the document listed since the last recycling, and what they list;
    // false when the list does not tell enough and every record must be walked.
    bool mark_candidates();

    std::vector<std::uint8_t> const& marks() const { return m_marks; }
    // The records looked at: every record, or the candidates and what they list.
    std::vector<ElementId> const& looked_at() const { return m_looked_at; }
    bool walked_all() const { return m_walked_all; }

private:
    void mark_free();
    // Along child and style-text lists only: what the tree holds.
    void walk_tree();
    void reach(ElementId id)
    {
        BASE_CHECK(id < m_marks.size() && "an element id inside the arena");
        if (m_marks[id] == unreached) {
            m_marks[id] = reached;
            m_stack.push_back(id);
        }
    }
    // OPTIMIZATION: the roots' lists hold about as many ids as the tree has records, and
    // nearly all of them are reached already: a tight test each, the walk only for the rest.
    // `ids`: a span of ids or a `NodeElementIndex::List`.
    template<typename Ids> void reach_listed(Ids const& ids)
    {
        std::uint8_t const* const marks = m_marks.data();
        std::size_t const size = m_marks.size();
        for (ElementId id : ids) {
            BASE_CHECK(id < size && "an element id inside the arena");
            if (marks[id] == unreached) [[unlikely]] {
                reach(id);
            }
        }
    }
    void reach_roots();
    // Along every link, both ways: a kept record never names a recycled one.
    void close();

    Document const& m_document;
    std::span<ElementId const> m_held;
    std::vector<std::uint8_t> m_marks;
    std::vector<ElementId> m_stack;
    std::vector<ElementId> m_tree_stack;
    std::vector<ElementId> m_looked_at;
    bool m_walked_all { false };
};

void Marking::mark_free()
{
    for (ElementId id : m_document.free_ids) {
        BASE_CHECK(id < m_marks.size() && (m_marks[id] == unreached || m_marks[id] == outside)
            && "a free id once, inside the arena");
        m_marks[id] = free_record;
    }
}

void Marking::walk_tree()
{
    auto const& elements = m_document.elements;
    auto take = [&](ElementId id) {
        BASE_CHECK(id < m_marks.size() && "an element id inside the arena");
        if (m_marks[id] == unreached || m_marks[id] == reached) {
            m_marks[id] = in_tree;
            m_tree_stack.push_back(id);
        }
    };
    while (!m_tree_stack.empty()) {
        ElementId const id = m_tree_stack.back();
        m_tree_stack.pop_back();
        ElementRecord const& record = elements[id];
        std::for_each(record.children.begin(), record.children.end(), take);
        std::for_each(record.element_fields().style_text_children.begin(),
            record.element_fields().style_text_children.end(), take);
        // A parent that does not list the record is reached through it all the same.
        if (record.parent) {
            reach(*record.parent);
        }
    }
}

void Marking::close()
{
    auto const& elements = m_document.elements;
    auto visit = [&](ElementId id) { reach(id); };
    while (!m_stack.empty()) {
        ElementId const id = m_stack.back();
        m_stack.pop_back();
        ElementRecord const& record = elements[id];
        if (record.parent) {
            reach(*record.parent);
        }
        std::for_each(record.children.begin(), record.children.end(), visit);
        std::for_each(record.element_fields().style_text_children.begin(),
            record.element_fields().style_text_children.end(), visit);
    }
}

void Marking::reach_roots()
{
    auto visit = [&](ElementId id) { reach(id); };
    if (m_walked_all) {
        reach_document_roots(m_document, visit);
    } else {
        // OPTIMIZATION: a live render item is listed by its record, so only the records
        // looked at are asked; the other roots are few lists, each an id test.
        auto const& items = m_document.render.items;
        for (ElementId id : m_looked_at) {
            if (m_marks[id] != unreached) {
                continue;
            }
            for (auto handle : m_document.elements[id].render_items) {
                if (items.is_live(handle) && items.item(handle).element == id) {
                    reach(id);
                    break;
                }
            }
        }
        for (auto const& [node, ids] : m_document.node_elements) {
            reach_listed(ids);
        }
        // A due index names only records of `node_elements`, reached above.
        for (auto const& hole : m_document.hole_index_as_built().template_holes) {
            reach_listed(hole.elements);
            if (hole.element) {
                reach(*hole.element);
            }
        }
        for (auto const& held : m_document.patching.held_elements) {
            if (held) {
                reach(*held);
            }
        }
        reach_listed(m_document.patching.repaint_list);
        reach_listed(m_document.patching.redraw_list);
    }
    reach_listed(m_held);
    // A counted record lives by its count, and what it links to with it.
    std::for_each(m_document.refcounted_elements.begin(), m_document.refcounted_elements.end(), visit);
    close();
    // A generated child kept for re-creation lives as long as its element does; its own
    // records hold no kept children, so one more round settles it.
    for (auto const& [key, child] : m_document.removed_generated) {
        std::uint8_t const element = m_marks[key.first];
        if (element == reached || element == in_tree || element == outside) {
            reach(child);
        }
    }
    close();
}

void Marking::mark_all()
{
    m_walked_all = true;
    auto const& elements = m_document.elements;
    m_marks.assign(elements.size(), unreached);
    mark_free();
    if (m_document.root) {
        BASE_CHECK(*m_document.root < m_marks.size() && "an element id inside the arena");
        m_marks[*m_document.root] = in_tree;
        m_tree_stack.push_back(*m_document.root);
    }
    walk_tree();
    reach_roots();
    m_looked_at.clear();
}

bool Marking::mark_candidates()
{
    Document const& d = m_document;
    if (d.recycle_walks_all != 0 || d.recycled_root != d.root) {
        return false;
    }
    auto const& elements = d.elements;
    m_marks.assign(elements.size(), outside);
    mark_free();
    // The candidates, the counted records (they may name a candidate as their parent,
    // unlisted), and everything they list: the records whose reach may have changed.
    auto look_at = [&](ElementId id) {
        BASE_CHECK(id < m_marks.size() && "an element id inside the arena");
        if (m_marks[id] == outside) {
            m_marks[id] = unreached;
            m_looked_at.push_back(id);
        }
    };
    std::for_each(d.recycle_candidates.begin(), d.recycle_candidates.end(), look_at);
    std::for_each(d.refcounted_elements.begin(), d.refcounted_elements.end(), look_at);
    for (std::size_t at = 0; at < m_looked_at.size(); ++at) {
        ElementRecord const& record = elements[m_looked_at[at]];
        std::for_each(record.children.begin(), record.children.end(), look_at);
        std::for_each(record.element_fields().style_text_children.begin(),
            record.element_fields().style_text_children.end(), look_at);
    }
    // The tree takes back what a record left outside lists, found through the parents the
    // records name; each such parent's lists are read once.
    std::vector<ElementId> parents;
    for (ElementId id : m_looked_at) {
        if (d.root == id) {
            m_marks[id] = in_tree;
            m_tree_stack.push_back(id);
        } else if (auto parent = elements[id].parent; parent && m_marks[*parent] == outside) {
            parents.push_back(*parent);
        }
    }
    std::sort(parents.begin(), parents.end());
    parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
    auto take = [&](ElementId child) {
        BASE_CHECK(child < m_marks.size() && "an element id inside the arena");
        if (m_marks[child] == unreached) {
            m_marks[child] = in_tree;
            m_tree_stack.push_back(child);
        }
    };
    for (ElementId parent : parents) {
        ElementRecord const& record = elements[parent];
        std::for_each(record.children.begin(), record.children.end(), take);
        std::for_each(record.element_fields().style_text_children.begin(),
            record.element_fields().style_text_children.end(), take);
    }
    walk_tree();
    close();
    if (std::any_of(m_looked_at.begin(), m_looked_at.end(), [&](ElementId id) { return m_marks[id] == unreached; })) {
        reach_roots();
    }
    return true;
}

}

void check_recycling_walks(bool on) { walks_checked.store(on, std::memory_order_relaxed); }

std::size_t recycle_detached_records(Document& document, std::span<ElementId const> held)
{
    Marking marking(document, held);
    if (!marking.mark_candidates()) {
        marking.mark_all();
    }
    auto const& marks = marking.marks();
    // The walk from the candidates finds what the walk over every record finds.
    if (!marking.walked_all() && walks_checked.load(std::memory_order_relaxed)) {
        Marking full(document, held);
        full.mark_all();
        for (ElementId id = 0; id < marks.size(); ++id) {
            bool const kept = marks[id] != unreached;
            bool const kept_by_all = full.marks()[id] != unreached;
            BASE_CHECK(kept == kept_by_all && "the candidates' walk keeps what the full walk keeps");
            BASE_CHECK(
                (full.marks()[id] != reached || marks[id] == reached) && "a kept record outside the tree listed");
        }
    }
    std::erase_if(document.removed_generated, [&](auto const& entry) {
        auto const kept
            = [&](ElementId id) { return marks[id] == reached || marks[id] == in_tree || marks[id] == outside; };
        return !kept(entry.first.first) || !kept(entry.second);
    });
    auto& elements = document.elements;
    std::size_t recycled = 0;
    std::vector<ElementId> outside_tree;
    auto settle = [&](ElementId id) {
        if (marks[id] == reached) {
            outside_tree.push_back(id);
        }
        if (marks[id] != unreached) {
            return;
        }
        if (auto const* content
            = std::get_if<element::GeneratedContentState>(&elements[id].element_fields().replaced_state)) {
            document.content_children_total -= std::min<std::uint32_t>(
                document.content_children_total, std::uint32_t(std::max(0, content->generated_children)));
            document.content_bytes_total -= std::min(document.content_bytes_total, content->generated_bytes);
        }
        elements[id] = ElementRecord {};
        if (document.declared_style_memo) {
            document.declared_style_memo->forget(id);
        }
        document.free_ids.push_back(id);
        ++recycled;
    };
    if (marking.walked_all()) {
        for (ElementId id = 0; id < elements.size(); ++id) {
            settle(id);
        }
    } else {
        std::for_each(marking.looked_at().begin(), marking.looked_at().end(), settle);
    }
    // The records kept outside the tree are looked at again next time: what keeps them
    // (an item, a hole, a caller's id) may let go meanwhile.
    document.recycle_candidates = std::move(outside_tree);
    document.recycle_walks_all = 0;
    document.recycled_root = document.root;
    return recycled;
}

}
