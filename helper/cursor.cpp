/*
 * Answers whether a node shows the pointer cursor by marking hover and press on a second document
 * and reading the computed style. A query syncs the document if the change count moved, moves the
 * two marks, refreshes styles if anything changed and then reads the cursor. sync either patches
 * the document or calls rebuild, and m_index turns node ids into element ids for all later steps.
 * m_hover and m_active hold the node ids reported last. A rebuild sets both to 0, so the
 * move_state calls after it put the marks back.
 */
#include "helper/cursor.h"

#include <utility>

#include "brindle/hit/interaction_states.h"
#include "brindle/patch/detached_records.h"
#include "brindle/patch/patch_entry.h"
#include "brindle/patch/property_patch.h"

namespace helper {

namespace hit = brindle::hit;

CursorDocument::CursorDocument(std::shared_ptr<brindle::document::SharedEngineContext const> shared)
    : m_shared(std::move(shared))
{
}

CursorDocument::~CursorDocument()
{
    // The context was built on the container and the document on the context, so they go in the
    // opposite order.
    m_document.reset();
    m_context.reset();
    m_container.reset();
}

std::optional<CursorDocument::ElementId> CursorDocument::element_of(std::int64_t node) const
{
    auto found = m_index.find(node);
    if (found == m_index.end()) {
        return std::nullopt;
    }
    return found->second;
}

// The element itself comes first, then its parents up to the root. An empty id gives an empty
// chain without touching the document, and an id past the arena ends the walk.
std::vector<CursorDocument::ElementId> CursorDocument::element_chain(std::optional<ElementId> id) const
{
    std::vector<ElementId> chain;
    for (auto at = id; at && *at < m_document->elements.size(); at = m_document->element(*at).parent) {
        chain.push_back(*at);
    }
    return chain;
}

void CursorDocument::index_node_ids()
{
    m_index.clear();
    if (!m_document || !m_document->root) {
        return;
    }
    // In document order, a later element with the same node id replacing an earlier one.
    for (auto const& [node, element] : brindle::patch::index_node_ids(*m_document)) {
        m_index.insert_or_assign(node, element);
    }
}

// The slot takes the new node even if the document has no such element. With 4 inside 3, moving
// from 3 to 4 clears 3's chain and then marks 4's, which includes 3 again. Adding before removing
// would strip the ancestors both chains share.
bool CursorDocument::move_state(std::int64_t& slot, std::int64_t node, std::uint32_t state)
{
    if (node == slot) {
        return false;
    }
    // An empty index also covers a missing document or root, so nothing below dereferences a null
    // one.
    if (m_index.empty()) {
        slot = node;
        return false;
    }
    bool changed = false;
    if (auto old = element_of(slot)) {
        changed = hit::remove_state_chain(*m_document, *old, state) || changed;
    }
    if (auto now = element_of(node)) {
        changed = hit::add_state_chain(*m_document, *now, state) || changed;
    }
    slot = node;
    return changed;
}

// Compares the slot's chain after a patch with the one taken before it. Equal chains keep their
// marks. Otherwise the old records are unmarked and the slot becomes 0, so the next move_state
// marks the node afresh. This also covers a node that was absent before: its old chain is empty,
// its new one is not, and resetting the slot lets the mark be set.
bool CursorDocument::drop_stale_state(std::vector<ElementId> const& old_chain, std::int64_t& slot, std::uint32_t state)
{
    if (element_chain(element_of(slot)) == old_chain) {
        return false;
    }
    slot = 0;
    bool removed = false;
    for (ElementId id : old_chain) {
        if (id >= m_document->elements.size()) {
            continue;
        }
        auto& record = m_document->element(id);
        if (!brindle::element::is_html_kind(record.kind)) {
            continue;
        }
        auto& states = record.edit_element_fields().pseudo_classes;
        if (auto found = std::find(states.begin(), states.end(), state); found != states.end()) {
            states.erase(found);
            removed = true;
        }
    }
    return removed;
}

// Expects m_html to be set already, as sync does first; only the style and the viewport are taken
// from `source`.
void CursorDocument::rebuild(CursorSource source)
{
    m_style = std::move(source.style);
    m_hover = 0;
    m_active = 0;
    m_index.clear();
    // All three are cleared before any is made again: assigning a new container over the old one
    // would destroy it while the old context still refers to it.
    m_document.reset();
    m_context.reset();
    m_container.reset();
    m_container = std::make_unique<document::DefaultContainer>(source.ratio, source.width, source.height);
    m_context = std::make_unique<brindle::document::EngineContext>(*m_shared, *m_container);
    m_document = brindle::document::Document::from_html(m_html, m_style, *m_context);
    m_width = source.width;
    m_height = source.height;
    m_elements_at_build = m_document->elements.size();
    index_node_ids();
    ++m_builds;
}

bool CursorDocument::sync(CursorSource source)
{
    m_html = source.html;
    // A NaN width never equals the stored one.
    bool const same_frame
        = m_document && source.style == m_style && source.width == m_width && source.height == m_height;
    // A build of 100 records is patched until the arena holds more than 2 * 100 + 4096 = 4296 of
    // them.
    if (same_frame && m_elements_at_build != 0 && m_document->elements.size() > 2 * m_elements_at_build + 4096) {
        // Patches cut records off faster than they were taken again.
        rebuild(std::move(source));
        return false;
    }
    if (!same_frame) {
        rebuild(std::move(source));
        // False although the document is new: the slots are 0 now, so the caller's move_state
        // calls report the marks they set.
        return false;
    }
    // The chains of the marked nodes survive the patch: their counted records are held.
    auto const hover_chain = element_chain(element_of(m_hover));
    auto const active_chain = element_chain(element_of(m_active));
    std::vector<ElementId> held;
    for (auto const* chain : { &hover_chain, &active_chain }) {
        for (ElementId id : *chain) {
            auto& record = m_document->element(id);
            // The limit keeps the count from wrapping to 0. `held` lists just the raised counts,
            // so a record in both chains is raised twice and released twice.
            if (record.refcounted && record.ref_count() < UINT32_MAX) {
                ++record.edit_ref_count();
                held.push_back(id);
            }
        }
    }
    std::uint8_t changed_tree = 0;
    bool const patched = brindle::patch::patch_from_html(*m_document, *m_context, m_html, changed_tree, nullptr);
    bool changed = false;
    if (patched && changed_tree != 0 && m_document->patching.layout_kept == 0) {
        index_node_ids();
        changed = drop_stale_state(hover_chain, m_hover, hit::hover_state());
        changed = drop_stale_state(active_chain, m_active, hit::active_state()) || changed;
    }
    // Released only after drop_stale_state has used the old chains, and before a rebuild, which
    // would leave these ids pointing into another document.
    for (ElementId id : held) {
        m_document->release_element(id);
    }
    if (!patched) {
        rebuild(std::move(source));
        return false;
    }
    ++m_patches;
    std::vector<ElementId> kept;
    kept.reserve(m_index.size());
    for (auto const& [node, element] : m_index) {
        kept.push_back(element);
    }
    brindle::patch::recycle_detached_records(*m_document, kept);
    return changed;
}

void CursorDocument::clear_pointer_states()
{
    if (!m_document) {
        return;
    }
    // Both moves run before the test, so a change in the first can't skip the second.
    bool const hovered = move_state(m_hover, 0, hit::hover_state());
    bool const pressed = move_state(m_active, 0, hit::active_state());
    if ((hovered || pressed) && m_document->root) {
        m_document->refresh_styles(*m_context, *m_document->root, [](auto const&) {});
    }
}

bool CursorDocument::cursor_is_pointer(std::uint32_t change_count, std::function<CursorSource()> const& read,
    std::int64_t query, std::int64_t hover, std::int64_t active)
{
    bool changed = false;
    // While the count stands still `read` is not called, so a query costs only the mark moves and
    // a lookup.
    if (!m_document || change_count != m_change_count) {
        m_change_count = change_count;
        CursorSource source = read();
        // The count can move without the texts changing; then neither a patch nor a build is made.
        if (m_document && source.html == m_html && source.style == m_style && source.width == m_width
            && source.height == m_height) {
            changed = false;
        } else {
            changed = sync(std::move(source));
        }
    }
    if (!m_document) {
        return false;
    }
    bool const hovered = move_state(m_hover, hover, hit::hover_state());
    bool const pressed = move_state(m_active, active, hit::active_state());
    if ((changed || hovered || pressed) && m_document->root) {
        m_document->refresh_styles(*m_context, *m_document->root, [](auto const&) {});
    }
    auto const element = element_of(query);
    return element && m_document->element(*element).computed_style->cursor == "pointer";
}

}
