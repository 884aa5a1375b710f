/*
 * Parses the values of the background properties into typed lists with one entry per comma group.
 * The shorthand collects its groups in LayerLists through read_shorthand_layer and then emits the
 * longhands from those lists, while the longhand parsers build their own lists directly. Both
 * routes share image_of, keyword_of and the position and size parsers. Results are built only
 * after the last group has been accepted, so one bad group makes the whole value give an empty
 * result and no partial declarations get out.
 */
#include "brindle/gradient/background_values.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brindle/gradient/gradient_parser.h"
#include "brindle/gradient/image_layer.h"
#include "brindle/gradient/position.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/web_color/web_color.h"

namespace brindle::gradient {

using css::CssToken;
using css_length::CssLength;
using string_id::builtin_id;

namespace {

using Values = std::span<CssToken const>;
using LengthPair = std::pair<CssLength, CssLength>;

// These ids are compile-time constants, which lets parse_background_keywords use some of them as
// case labels.
constexpr std::uint32_t background_color_id = builtin_id("background-color");
constexpr std::uint32_t background_image_id = builtin_id("background-image");
constexpr std::uint32_t background_image_baseurl_id = builtin_id("background-image-baseurl");
constexpr std::uint32_t background_repeat_id = builtin_id("background-repeat");
constexpr std::uint32_t background_origin_id = builtin_id("background-origin");
constexpr std::uint32_t background_clip_id = builtin_id("background-clip");
constexpr std::uint32_t background_attachment_id = builtin_id("background-attachment");
constexpr std::uint32_t background_size_id = builtin_id("background-size");
constexpr std::uint32_t background_position_x_id = builtin_id("background-position-x");
constexpr std::uint32_t background_position_y_id = builtin_id("background-position-y");

// The index of "padding-box" in box_keywords, so it must change if that list is reordered. It is
// the origin of a shorthand layer that names no box; the clip then stays at 0, "border-box".
constexpr std::uint32_t origin_padding_box = 1;

using Declarations = std::vector<BackgroundDeclaration>;

// The comma-separated groups of a value, as views of it.
std::vector<Values> groups_of(Values value) { return css::css_comma_groups(value); }

Values view(Values group) { return group; }

// The image of one token: "none", a URL or a gradient; nothing for any other token.
std::optional<BackgroundLayer> image_of(
    CssToken const& token, string_id::DocumentNames& names, css::DocumentContainer* container)
{
    // An untouched layer already stands for "none", which is why that keyword returns it as it is.
    // The comparison uses the lowercased identifier, so "NONE" matches too.
    BackgroundLayer layer;
    if (token.ident_lower() == "none") {
        return layer;
    }
    if (auto url = token.url_text()) {
        layer.image_kind = image_url;
        layer.url = std::move(*url);
        return layer;
    }
    if (auto parsed = parse_gradient(names, token, container)) {
        layer.image_kind = image_gradient;
        layer.gradient = std::move(*parsed);
        return layer;
    }
    return std::nullopt;
}

CssLength zero_percent()
{
    CssLength length;
    CssLength::set_value(length, 0, css_length::unit_percentage);
    return length;
}

CssLength auto_size()
{
    CssLength length;
    CssLength::set_keyword(length, size_keyword_auto);
    return length;
}

// The position in the list is the stored value, so "no-repeat" gives 3 with repeat_keywords.
// Reordering a list changes what is stored.
std::optional<std::uint32_t> keyword_of(CssToken const& token, std::span<std::string_view const> keywords)
{
    if (auto index = css_length::token_keyword_index(token, keywords)) {
        return static_cast<std::uint32_t>(*index);
    }
    return std::nullopt;
}

// The per-layer lists that the shorthand fills.
struct LayerLists {
    // The lists grow in step: the entries at one index describe the same layer in all of them.
    std::vector<BackgroundLayer> images;
    std::vector<CssLength> x;
    std::vector<CssLength> y;
    std::vector<LengthPair> sizes;
    std::vector<std::uint32_t> repeats;
    std::vector<std::uint32_t> attachments;
    std::vector<std::uint32_t> origins;
    std::vector<std::uint32_t> clips;
};

// One comma group of the shorthand into `lists`; false when a token fits nothing left.
bool read_shorthand_layer(Values group, bool is_last, string_id::DocumentNames& names,
    css::DocumentContainer* container, LayerLists& lists, web_color::ColorValue& color)
{
    // These initial values stand for whatever the group leaves out. An empty group never enters
    // the loop and still adds a full layer, so "url(a.png)," gives two layers, the second with no
    // image.
    BackgroundLayer image;
    CssLength x = zero_percent();
    CssLength y = zero_percent();
    LengthPair size { auto_size(), auto_size() };
    std::uint32_t repeat = 0;
    std::uint32_t attachment = 0;
    std::uint32_t origin = origin_padding_box;
    std::uint32_t clip = 0;
    // Each flag closes its alternative once used. Components may therefore come in any order, but
    // a second one of the same sort, as in "repeat-x repeat-y", falls through to the final return
    // false.
    bool seen_color = false;
    bool seen_image = false;
    bool seen_position = false;
    bool seen_repeat = false;
    bool seen_attachment = false;
    bool seen_first_box = false;
    bool seen_second_box = false;
    std::int32_t n = 0;
    auto const end = static_cast<std::int32_t>(group.size());
    while (n < end) {
        auto const& token = group[static_cast<std::size_t>(n)];
        // Only the last group may hold the colour, as there is one colour for all layers. In "red,
        // url(a.png)" the first group's "red" fits no other alternative, so the value is refused.
        if (is_last && !seen_color) {
            auto parsed = web_color::parse_color_chain(token, container);
            if (parsed.is_color()) {
                // This writes to the caller's colour before the rest of the group is known to fit.
                // The caller drops everything when this function returns false, so an early write
                // does not leak out.
                color = parsed;
                seen_color = true;
                ++n;
                continue;
            }
        }
        if (!seen_image) {
            if (auto layer = image_of(token, names, container)) {
                image = std::move(*layer);
                seen_image = true;
                ++n;
                continue;
            }
        }
        if (!seen_position) {
            // The position is tried on a copy of the index, because it may take several tokens. If
            // it does not parse, n still points at the same token for the alternatives below.
            std::int32_t cursor = n;
            CssLength new_x;
            CssLength new_y;
            if (parse_position(group, cursor, new_x, new_y, KeywordsToPercentages::Yes)) {
                x = std::move(new_x);
                y = std::move(new_y);
                seen_position = true;
                n = cursor;
                // A size is read only here, straight after a position and a "/". In "center /
                // cover no-repeat" the index moves past "cover" and the loop goes on with
                // "no-repeat"; in "/ cover" no position came first, so the "/" is refused.
                if (n < end && group[static_cast<std::size_t>(n)].is_delim('/')) {
                    std::int32_t after = n + 1;
                    if (parse_background_size(group, after, size)) {
                        n = after;
                    }
                    // Otherwise the "/" stays, and no later alternative takes it.
                }
                continue;
            }
        }
        if (!seen_repeat) {
            if (auto keyword = keyword_of(token, repeat_keywords)) {
                repeat = *keyword;
                seen_repeat = true;
                ++n;
                continue;
            }
        }
        if (!seen_attachment) {
            if (auto keyword = keyword_of(token, attachment_keywords)) {
                attachment = *keyword;
                seen_attachment = true;
                ++n;
                continue;
            }
        }
        auto box = keyword_of(token, box_keywords);
        // The first box keyword sets both origin and clip, and a second one replaces the clip
        // alone. "content-box" gives 2 and 2, "padding-box content-box" gives 1 and 2, and a third
        // box keyword is refused.
        if (box && !seen_first_box) {
            origin = *box;
            clip = *box;
            seen_first_box = true;
            ++n;
            continue;
        }
        if (box && !seen_second_box) {
            clip = *box;
            seen_second_box = true;
            ++n;
            continue;
        }
        return false;
    }
    // Reached only when every token of the group was used, so a refused group adds to none of the
    // lists.
    lists.images.push_back(std::move(image));
    lists.x.push_back(std::move(x));
    lists.y.push_back(std::move(y));
    lists.sizes.push_back(std::move(size));
    lists.repeats.push_back(repeat);
    lists.attachments.push_back(attachment);
    lists.origins.push_back(origin);
    lists.clips.push_back(clip);
    return true;
}

}

Declarations parse_background_shorthand(
    string_id::DocumentNames& names, Values value, std::string_view base_url, css::DocumentContainer* container)
{
    auto groups = groups_of(value);
    LayerLists lists;
    // Transparent, and not the current colour.
    web_color::ColorValue color { web_color::ColorFlag::Color, { 0, 0, 0, 0 } };
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // One failing group ends the parse with an empty result, even if earlier groups have
        // already filled the lists.
        if (!read_shorthand_layer(view(groups[i]), i + 1 == groups.size(), names, container, lists, color)) {
            return {};
        }
    }
    Declarations declarations;
    declarations.reserve(10);
    // The order of these pushes is the order of storing that callers are promised. The colour is
    // emitted even when the value names none, and it is then the transparent one set above.
    declarations.push_back({ background_color_id, color });
    declarations.push_back({ background_image_id, std::move(lists.images) });
    declarations.push_back({ background_image_baseurl_id, std::string(base_url) });
    declarations.push_back({ background_position_x_id, std::move(lists.x) });
    declarations.push_back({ background_position_y_id, std::move(lists.y) });
    declarations.push_back({ background_size_id, std::move(lists.sizes) });
    declarations.push_back({ background_repeat_id, std::move(lists.repeats) });
    declarations.push_back({ background_attachment_id, std::move(lists.attachments) });
    declarations.push_back({ background_origin_id, std::move(lists.origins) });
    declarations.push_back({ background_clip_id, std::move(lists.clips) });
    return declarations;
}

Declarations parse_background_image(
    string_id::DocumentNames& names, Values value, std::string_view base_url, css::DocumentContainer* container)
{
    std::vector<BackgroundLayer> layers;
    for (auto const& group : groups_of(value)) {
        // Stricter than the shorthand: a group must be exactly one token. The empty group after a
        // trailing comma therefore refuses "url(a.png),", which the shorthand accepts.
        if (group.size() != 1) {
            return {};
        }
        auto layer = image_of(group[0], names, container);
        if (!layer) {
            return {};
        }
        layers.push_back(std::move(*layer));
    }
    Declarations declarations;
    declarations.push_back({ background_image_id, std::move(layers) });
    declarations.push_back({ background_image_baseurl_id, std::string(base_url) });
    return declarations;
}

Declarations parse_background_position_value(Values value)
{
    std::vector<CssLength> xs;
    std::vector<CssLength> ys;
    for (auto const& group : groups_of(value)) {
        std::int32_t cursor = 0;
        CssLength x;
        CssLength y;
        // Parsing must also end at the end of the group. "10px 20px 30px" starts with a good
        // position but leaves a token over, so the whole value gives nothing.
        if (!parse_position(view(group), cursor, x, y, KeywordsToPercentages::Yes)
            || cursor != static_cast<std::int32_t>(group.size())) {
            return {};
        }
        // Both axes are pushed together, which keeps the two lists the same length, as they are
        // stored under separate properties.
        xs.push_back(std::move(x));
        ys.push_back(std::move(y));
    }
    Declarations declarations;
    declarations.push_back({ background_position_x_id, std::move(xs) });
    declarations.push_back({ background_position_y_id, std::move(ys) });
    return declarations;
}

Declarations parse_background_size_value(Values value)
{
    std::vector<LengthPair> sizes;
    for (auto const& group : groups_of(value)) {
        std::int32_t cursor = 0;
        LengthPair size;
        // As with positions, leftover tokens refuse the value. The parser fills both halves of the
        // pair: "10px" alone becomes 10px and auto, and "cover" becomes cover twice.
        if (!parse_background_size(view(group), cursor, size) || cursor != static_cast<std::int32_t>(group.size())) {
            return {};
        }
        sizes.push_back(std::move(size));
    }
    Declarations declarations;
    declarations.push_back({ background_size_id, std::move(sizes) });
    return declarations;
}

Declarations parse_background_keywords(std::uint32_t property, Values value)
{
    std::span<std::string_view const> keywords;
    // The property decides which words are allowed, so "fixed" is good for the attachment but
    // refused for the repeat. Origin and clip share one list.
    switch (property) {
    case background_repeat_id:
        keywords = repeat_keywords;
        break;
    case background_origin_id:
    case background_clip_id:
        keywords = box_keywords;
        break;
    case background_attachment_id:
        keywords = attachment_keywords;
        break;
    default:
        return {};
    }
    std::vector<std::uint32_t> indexes;
    for (auto const& group : groups_of(value)) {
        if (group.size() != 1) {
            return {};
        }
        auto keyword = keyword_of(group[0], keywords);
        if (!keyword) {
            return {};
        }
        indexes.push_back(*keyword);
    }
    Declarations declarations;
    // The indexes are stored under the id passed in, and their meaning depends on it: 1 is
    // "repeat-x" for the repeat but "fixed" for the attachment.
    declarations.push_back({ property, std::move(indexes) });
    return declarations;
}

}
