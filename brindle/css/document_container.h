#pragma once

#include <span>
#include <string>
#include <string_view>

#include "brindle/css/css_token.h"

namespace brindle::media_query {
struct MediaFeatures;
}

namespace brindle::css {

// What the CSS layer asks of the document container: the container's data and its table
// of operations in one object. Implementations must not throw.
class DocumentContainer {
public:
    virtual ~DocumentContainer() = default;

    // Returns the text of the style sheet at `url`; may replace `base_url` with the
    // imported sheet's own base.
    virtual std::string load_import(std::string_view url, std::string& base_url) = 0;
    // True to keep an at-rule; `lowered_name` is the ASCII-lowercased name.
    virtual bool filter_at_rule(std::string_view lowered_name) = 0;
    // True to keep a declaration; `lowered_name` is the lowercased property name.
    virtual bool filter_declaration(std::string_view lowered_name, std::span<CssToken const> value) = 0;
    // The default font size in CSS pixels.
    virtual float default_font_size() = 0;
    // Converts typographic points to CSS pixels.
    virtual float pt_to_px(float points) = 0;
    // A colour text for a colour name that the named-colour table lacks; the empty text
    // for none (what this system's containers answer).
    virtual std::string resolve_color_name(std::string_view) { return {}; }
    // Fills the media features of the current viewport (`brindle/media_query`); a container
    // without a viewport leaves the record as it is.
    virtual void get_media_features(media_query::MediaFeatures&) { }
};

// The default container: imports nothing, keeps everything, 16px font, 96 px per inch.
class DefaultDocumentContainer : public DocumentContainer {
public:
    std::string load_import(std::string_view, std::string&) override { return {}; }
    bool filter_at_rule(std::string_view) override { return true; }
    bool filter_declaration(std::string_view, std::span<CssToken const>) override { return true; }
    float default_font_size() override { return 16; }
    float pt_to_px(float points) override { return points * 96.0f / 72.0f; }
};

}
