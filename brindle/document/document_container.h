#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "base/text_bytes.h"
#include "brindle/css/document_container.h"
#include "brindle/document/font_cache.h"
#include "brindle/element/element_record.h"
#include "brindle/media_query/media_features.h"

namespace brindle::document {

// A viewport rectangle in CSS pixels.
struct ViewportRect {
    float x { 0 };
    float y { 0 };
    float width { 0 };
    float height { 0 };

    bool operator==(ViewportRect const&) const = default;
};

// Receives one piece of a split text: its bytes and whether it is white space.
using TextPieceSink = std::function<void(std::string_view piece, bool is_space)>;

// The pieces of one split text, in order. A piece's bytes lie in the split text or, when
// decoding changed them, in `decoded`, which is not resized while the pieces are read.
struct TextPieces {
    struct Piece {
        std::string_view text;
        bool is_space;
    };
    std::vector<Piece> pieces;
    std::string decoded;
    // The text `split_text_words` last cut when it held ASCII bytes only (up to its first
    // NUL, which ends it), else empty: a piece that lies in it holds ASCII bytes only.
    std::string_view ascii;
};

// What the document layer asks of its host beyond the CSS layer's questions. Every
// operation has the answer of the do-nothing container, so a host overrides only what it
// serves. Implementations must not throw.
class DocumentContainer : public css::DocumentContainer {
public:
    // 0 refuses the element before it is made.
    virtual std::uint8_t accept_element(
        std::string_view /*tag_name*/, bool /*is_svg*/, element::AttributeMap const& /*attributes*/)
    {
        return 1;
    }
    // Whether the attribute values of `attributes` may be set on an element of
    // `tag_name` by a patch (the map may be changed first); `is_svg` 1 for an SVG
    // attribute.
    virtual bool accept_attribute_patch(
        std::string_view /*tag_name*/, std::uint8_t /*is_svg*/, element::AttributeMap& /*attributes*/)
    {
        return true;
    }
    // Told "elements", "depth" or "content" when that limit stopped a build.
    virtual void report_limit(std::string_view /*limit*/) { }
    // Cuts a text into words and white-space pieces, in order, replacing `out`'s pieces.
    // OPTIMIZATION: the pieces of a text are handed over together, so that a document build
    // makes its records in a loop of its own rather than through a call per piece.
    virtual void split_text(std::string_view text, TextPieces& out);
    // `split_text`, its pieces handed to `sink` one by one.
    void split_text(std::string_view text, TextPieceSink const& sink);
    // The text of a linked style sheet; may fill `base_url`.
    virtual std::string fetch_style_sheet(std::string_view /*url*/, std::string& /*base_url*/) { return {}; }
    virtual void note_base_href(std::optional<std::string_view> /*href*/) { }
    virtual void note_title(std::string_view /*title*/) { }
    virtual void note_link(element::ElementId /*id*/) { }
    // Told true before the master sheet is parsed and false after it.
    virtual void set_master_sheet_mode(bool /*on*/) { }
    void get_media_features(media_query::MediaFeatures& features) override;
    virtual void get_viewport(ViewportRect& viewport);

    // The CSS layer's questions, answered as the default container does.
    std::string load_import(std::string_view url, std::string& base_url) override
    {
        return fetch_style_sheet(url, base_url);
    }
    bool filter_at_rule(std::string_view) override { return true; }
    bool filter_declaration(std::string_view, std::span<css::CssToken const>) override { return true; }
    float default_font_size() override { return 16; }
    float pt_to_px(float points) override { return points * 96.0f / 72.0f; }

    // The style pass's questions. The default fonts have fixed metrics: every code point
    // one em wide, ascent 0.8 em, descent 0.2 em, x-height 0.8 em, line height 1 em.
    // Creates the font a key describes; called once per distinct key text per document.
    virtual FontEntry create_font(FontKey const& key);
    // Takes back a font that the document no longer holds.
    virtual void release_font(std::uint64_t /*handle*/) { }
    // The family list an element without a font-family declaration starts from.
    virtual std::string default_font_family() { return "-apple-system, system-ui, sans-serif"; }
    // Asks for an image to be fetched; nothing waits for it.
    virtual void load_image(std::string_view /*url*/, std::string_view /*base_url*/, bool /*redraw_on_ready*/) { }

    // Text records' style step. The width in px of `text` (up to its first NUL byte) in
    // `font` of `metrics`; by default the fixed metrics, one em a code point.
    virtual float text_width(std::string_view text, std::uint64_t font, css_length::FontMetrics const& metrics);
    // Applies a text-transform code (1 capitalize, 2 uppercase, 3 lowercase) to `text` in
    // place; by default to the ASCII letters (`transform_ascii_text`).
    virtual void transform_text(std::string& text, std::int32_t mode);
    // True when texts are measured just before layout (`measure_pending_text`) rather than
    // when styles are computed.
    virtual bool defers_text_measuring() { return false; }
    // Whether this is the plain container, of no derived class: its `text_width` is
    // `em_square_text_width`, which a style pass may then work out without the call.
    bool measures_em_squares() const { return typeid(*this) == typeid(DocumentContainer); }
    // Whether `split_text` is `split_text_words`, which a page build may then run in a form
    // of its own: true for the plain container and for a derived class that says so.
    // OPTIMIZATION: the plain container is answered without a call.
    bool splits_words_by_default() const
    {
        return typeid(*this) == typeid(DocumentContainer) || derived_splits_words_by_default();
    }
    // A derived class's answer to `splits_words_by_default`. A class that overrides
    // `split_text`, or that may be derived from, must answer false.
    virtual bool derived_splits_words_by_default() const { return false; }
    // Forgets the shaped text a text record kept under `key` (never 0); by default there
    // is none to forget.
    virtual void release_text_layout(std::uint64_t /*key*/) { }

    // The size of a font the default `create_font` made (0 for another handle).
    float default_font_size_of(std::uint64_t handle) const;

    // The viewport the default answers describe: a screen of this size at 96 dpi.
    float viewport_width { 800 };
    float viewport_height { 600 };
    // The sizes of the fonts the default `create_font` made, by handle - 1.
    std::vector<float> default_font_sizes;
};

// Cuts `text` (up to its first NUL byte) into pieces: every tab, line feed, form feed,
// carriage return and space alone as white space; a break after a hyphen between two
// letters and after a question mark between two visible characters; every CJK unified
// ideograph alone; the rest in words.
void split_text_words(std::string_view text, TextPieces& out);
void split_text_words(std::string_view text, TextPieceSink const& sink);

// The text-transform codes on ASCII letters only: capitalize raises a letter that starts
// the text or follows a space byte (not a tab or line break), uppercase and lowercase
// every letter; another code changes nothing.
void transform_ascii_text(std::string& text, std::int32_t mode);

// The fixed metrics' text width: one font size a code point, up to the first NUL.
inline float em_square_text_width(std::string_view text, css_length::FontMetrics const& metrics)
{
    return static_cast<float>(base::code_points_before_nul(text)) * metrics.font_size;
}

}
