/*
 * Plays the platform end of a remote client's link in memory, being both the link and the sink
 * that the link hands out. A request is routed by its first byte to one of four private answerers,
 * which count it, pull fields out with `read` and build the reply with `head` and `put`. Font
 * requests come first in any useful exchange, because width answers look up the size that `font`
 * stored under the id it gave. Tests steer the answers through the public switches and then
 * inspect the public counters and lists.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "widget-sandbox/remote/remote_client.h"
#include "widget-sandbox/wire/wire_caps.h"

namespace document::testing {

// A messenger that answers the remote client's requests with the metrics of an Ahem-like
// font (every code point one em, ascent 0.8 em, descent 0.2 em, line height 1 em) and
// counts what it was asked.
class FakeMessenger final : public widget_sandbox::remote::PlatformLink, public widget_sandbox::remote::PlatformSink {
public:
    bool is_link_closed() const override { return closed; }
    widget_sandbox::remote::PlatformSink& sink() override { return *this; }
    void send(std::string_view bytes) override
    {
        sent.emplace_back(bytes);
        // A release message is a two-byte head followed by the four-byte font id, hence the exact
        // size of 6 and the read at offset 2. The font's size stays in `font_sizes`, so a released
        // id is not handed out again.
        if (bytes.size() == 6 && static_cast<std::uint8_t>(bytes[0]) == 70) {
            released_fonts.push_back(read<std::uint32_t>(bytes, 2));
        }
    }
    std::optional<std::string> request(std::string_view bytes) override
    {
        // Every message starts with a two-byte head, so anything shorter gets no answer and raises
        // no counter.
        if (bytes.size() < 2) {
            return std::nullopt;
        }
        switch (static_cast<std::uint8_t>(bytes[0])) {
        case 96:
            return font(bytes);
        case 97:
            return width(bytes);
        case 98:
            return image(bytes);
        case 100:
            return widths(bytes);
        default:
            return std::nullopt;
        }
    }
    void set_input_target(std::function<void(std::string)> target) override { inbox = std::move(target); }

    // A remote client over this messenger with the glue's caps.
    static std::pair<std::shared_ptr<FakeMessenger>, std::shared_ptr<widget_sandbox::remote::RemoteClient>> make(
        widget_sandbox::wire::WireCaps const& caps = widget_sandbox::wire::glue_caps)
    {
        auto messenger = std::make_shared<FakeMessenger>();
        auto client = std::make_shared<widget_sandbox::remote::RemoteClient>(messenger, caps);
        return { messenger, client };
    }

    bool closed { false };
    // Answers to font requests name fonts 1, 2, ... in order; 0 refuses them all.
    bool refuse_fonts { false };
    // Batched width requests get no answer.
    bool drop_batches { false };
    bool accept_images { true };
    float image_width { 20 };
    float image_height { 10 };

    std::size_t font_requests { 0 };
    std::size_t width_requests { 0 };
    std::size_t batch_requests { 0 };
    // Counts texts while `batch_requests` counts messages: one answered batch of three texts adds
    // 3 here and 1 there. A dropped batch adds nothing here.
    std::size_t batched_texts { 0 };
    std::size_t image_requests { 0 };
    std::vector<std::string> image_sources;
    std::vector<std::uint32_t> released_fonts;
    std::vector<std::string> sent;
    // What a glue over this messenger registered for the messenger's messages.
    std::function<void(std::string)> inbox;
    // The size of every font made, by id.
    std::map<std::uint32_t, float> font_sizes;

private:
    template<typename T> static T read(std::string_view bytes, std::size_t at)
    {
        // A field that would run past the end reads as zero instead of touching memory outside the
        // message. The copy through memcpy also lets fields sit at unaligned offsets such as 3.
        T value {};
        if (at + sizeof(T) <= bytes.size()) {
            std::memcpy(&value, bytes.data() + at, sizeof(T));
        }
        return value;
    }
    template<typename T> static void put(std::string& out, T value)
    {
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        out.append(raw, sizeof(T));
    }
    // The braces select the initializer-list constructor, so the result is two bytes, the kind and
    // then the byte 1, not one repeated character. The payload offsets used here, starting at 2,
    // rely on that length.
    static std::string head(std::uint8_t kind) { return std::string { static_cast<char>(kind), 1 }; }

    float measure(std::uint32_t font_id, std::string_view text) const
    {
        auto found = font_sizes.find(font_id);
        if (found == font_sizes.end()) {
            return 0;
        }
        std::size_t code_points = 0;
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so each code point
        // counts once. At size 10, "a" followed by the two bytes C3 A9 measures 20, not 30.
        for (unsigned char c : text) {
            code_points += (c & 0xC0) != 0x80 ? 1 : 0;
        }
        return static_cast<float>(code_points) * found->second;
    }

    std::optional<std::string> font(std::string_view bytes)
    {
        ++font_requests;
        // The family name's length sits at offset 3 and its bytes start at 7, so the size follows
        // at 7 plus that length.
        auto const family_length = read<std::uint32_t>(bytes, 3);
        std::size_t const at = 7 + family_length;
        float const size = read<float>(bytes, at);
        std::uint32_t id = 0;
        if (!refuse_fonts) {
            // Entries are never erased from `font_sizes`, so its size plus one is a fresh id. A
            // refused font stores nothing and uses up no id.
            id = static_cast<std::uint32_t>(font_sizes.size() + 1);
            font_sizes[id] = size;
        }
        // The Ahem-like font: ascent, descent, line height, x-height, "0" width, then the line
        // ascent and descent that canvas text baselines shift by.
        std::string record = head(4);
        for (float value : { 0.8f * size, 0.2f * size, size, 0.8f * size, size, 0.8f * size, 0.2f * size }) {
            put(record, value);
        }
        std::string out = head(32);
        put(out, id);
        put(out, static_cast<std::uint32_t>(record.size()));
        return out + record;
    }

    std::optional<std::string> width(std::string_view bytes)
    {
        ++width_requests;
        auto const id = read<std::uint32_t>(bytes, 2);
        auto const length = read<std::uint32_t>(bytes, 6);
        std::string out = head(33);
        put(out, measure(id, bytes.substr(10, length)));
        return out;
    }

    std::optional<std::string> widths(std::string_view bytes)
    {
        ++batch_requests;
        if (drop_batches) {
            return std::nullopt;
        }
        auto const count = read<std::uint32_t>(bytes, 2);
        batched_texts += count;
        std::string out = head(36);
        put(out, count);
        // Entries follow the four-byte count at offset 2. Each holds an id, a length and the text,
        // so a 3-byte text in the first entry puts the second at 6 + 8 + 3 = 17.
        std::size_t at = 6;
        for (std::uint32_t i = 0; i < count; ++i) {
            auto const id = read<std::uint32_t>(bytes, at);
            auto const length = read<std::uint32_t>(bytes, at + 4);
            put(out, measure(id, bytes.substr(at + 8, length)));
            at += 8 + length;
        }
        return out;
    }

    std::optional<std::string> image(std::string_view bytes)
    {
        ++image_requests;
        auto const length = read<std::uint32_t>(bytes, 6);
        image_sources.emplace_back(bytes.substr(10, length));
        std::string out = head(34);
        out.push_back(accept_images ? 1 : 0);
        put(out, image_width);
        put(out, image_height);
        return out;
    }
};

}
