#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "brindle/document/document.h"
#include "brindle/document/engine_context.h"
#include "document/default_container.h"

namespace helper {

// What the cursor document is built from: the widget's serialised document and style
// texts and its viewport.
struct CursorSource {
    std::string html;
    std::string style;
    double width { 0 };
    std::int32_t height { 0 };
    // The device pixel ratio a fresh build's container takes.
    double ratio { 1 };
};

// A second layout document of the widget over the do-nothing container, built from the
// same texts as the widget's own and patched as they change, in which the hovered and the
// pressed node are marked by their node ids ("data-kwid") to tell whether a node shows the
// cursor "pointer". Belongs to the renderer's thread.
class CursorDocument {
public:
    explicit CursorDocument(std::shared_ptr<brindle::document::SharedEngineContext const> shared);
    ~CursorDocument();
    CursorDocument(CursorDocument const&) = delete;
    CursorDocument& operator=(CursorDocument const&) = delete;

    // Whether node `query` has the cursor "pointer" while `hover` is hovered and `active`
    // pressed (0 for none). The document is brought to the widget's texts first when
    // `change_count` (the widget's document change count) moved since the last sync or
    // there is no document: `read` then gives the texts, patched in when the style text and
    // viewport are as before, else built anew.
    bool cursor_is_pointer(std::uint32_t change_count, std::function<CursorSource()> const& read, std::int64_t query,
        std::int64_t hover, std::int64_t active);

    // Unmarks the hovered and the pressed node, keeping the document.
    void clear_pointer_states();

    // Fresh builds and successful patches so far.
    std::uint32_t builds() const { return m_builds; }
    std::uint32_t patches() const { return m_patches; }
    brindle::document::Document const* document() const { return m_document.get(); }

private:
    using ElementId = brindle::element::ElementId;

    // True when the pointer states changed.
    bool sync(CursorSource source);
    void rebuild(CursorSource source);
    void index_node_ids();
    std::optional<ElementId> element_of(std::int64_t node) const;
    std::vector<ElementId> element_chain(std::optional<ElementId> id) const;
    bool move_state(std::int64_t& slot, std::int64_t node, std::uint32_t state);
    bool drop_stale_state(std::vector<ElementId> const& old_chain, std::int64_t& slot, std::uint32_t state);

    std::shared_ptr<brindle::document::SharedEngineContext const> m_shared;
    // Destroyed in reverse order: the document before the context before the container.
    std::unique_ptr<document::DefaultContainer> m_container;
    std::unique_ptr<brindle::document::EngineContext> m_context;
    std::unique_ptr<brindle::document::Document> m_document;
    std::string m_style;
    std::string m_html;
    double m_width { 0 };
    std::int32_t m_height { 0 };
    std::uint32_t m_change_count { 0 };
    std::unordered_map<std::int64_t, ElementId> m_index;
    std::int64_t m_hover { 0 };
    std::int64_t m_active { 0 };
    // Records in the arena after the last fresh build: a patched tree past twice that is
    // built anew.
    std::size_t m_elements_at_build { 0 };
    std::uint32_t m_builds { 0 };
    std::uint32_t m_patches { 0 };
};

}
