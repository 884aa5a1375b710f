/*
 * Exercises the value checks of the widget policy with tables of accepted and refused inputs,
 * mostly placed on either side of a limit. The checks that take JSON get it from `parse`, so a
 * case states the text a widget would send, while long inputs are built with `repeat` so that
 * their length can be worked out from the source. Table rows run in one loop under SCOPED_TRACE,
 * which names the failing input. The tests share only the helpers and the constant `address`, so
 * they can run in any order.
 */
#include <string>

#include <gtest/gtest.h>

#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_writer.h"
#include "widget-sandbox/sdk_policy/sdk_policy.h"

using namespace widget_sandbox::sdk_policy;
using widget_sandbox::json::json_parse_text;
using widget_sandbox::json::json_to_string;
using widget_sandbox::json::LoneSurrogates;

namespace {

JsonValue parse(std::string_view text)
{
    auto value = json_parse_text(text, 128, LoneSurrogates::Keep);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? std::move(*value) : JsonValue();
}

// The result has `count` times the bytes of `piece`, not `count` bytes: a two-byte character
// repeated 64 times gives 128 bytes.
std::string repeat(std::string_view piece, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

// Six characters eight times make 48, mixing "+" and "/" with "-" and "_", so both base64
// alphabets are covered in one address. The transaction test removes one character to get a
// refused 47.
std::string const address = repeat("Ab+-/_", 8);

}

TEST(SdkPolicyUtf8, accepts_only_well_formed_sequences)
{
    struct Case {
        std::string_view text;
        bool valid;
        size_t utf16;
    };
    // The refused rows sit next to the edges of the encoding. C1 BF, E0 9F 80 and F0 8F BF BF are
    // overlong: the last one spells U+FFFF, which fits in three bytes. ED A0 80 is the surrogate
    // U+D800, and F4 90 80 80 is U+110000, one past the highest code point, F4 8F BF BF, which is
    // accepted. The rest are a lone continuation byte, truncated sequences and a lead byte beyond
    // the range.
    Case const cases[] = {
        { "abc", true, 3 },
        { "\xC3\x84", true, 1 },
        { "\xE2\x82\xAC", true, 1 },
        { "\xF0\x9F\x98\x80", true, 2 },
        { "\xF4\x8F\xBF\xBF", true, 2 },
        { "\xC1\xBF", false, 0 },
        { "\xC2", false, 0 },
        { "\xE0\x9F\x80", false, 0 },
        { "\xED\xA0\x80", false, 0 },
        { "\xF0\x8F\xBF\xBF", false, 0 },
        { "\xF4\x90\x80\x80", false, 0 },
        { "\xF5\x80\x80\x80", false, 0 },
        { "\x80", false, 0 },
        { "\xE2\x82", false, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_valid_utf8(c.text), c.valid);
        // The length is defined for valid text only, so the 0 in the refused rows is a filler that
        // is not compared.
        if (c.valid) {
            EXPECT_EQ(utf16_length(c.text), c.utf16);
        }
    }
}

TEST(SdkPolicyLink, normalises_or_refuses_links)
{
    // The prefix is 20 bytes, so 236 more give exactly the permitted 256; the table also tries
    // this link with one more byte.
    std::string const long_path = "https://example.com/" + repeat("a", 236);
    // 20 + 234 + 2 is 256 bytes as written, but the two-byte character becomes "%C3%84", which
    // makes 260. This link therefore passes the first length limit and fails the second.
    std::string const long_encoded = "https://example.com/" + repeat("a", 234) + "\xC3\x84";
    struct Case {
        std::string_view method;
        std::string url;
        std::optional<std::string> expected;
    };
    // Host and scheme change case while path, query and fragment keep theirs, and existing escapes
    // such as "%2f" stay as they are. The port is range-checked but not rewritten, so "0443"
    // survives. A host that merely ends in the letters of a messenger domain, without a dot before
    // them, counts as foreign. The literal with "\xBC" is split in two because a following "c"
    // would be read as part of the hex escape.
    Case const cases[] = {
        { "openLink", "HTTPS://Example.COM/Path?Q=1#F", "https://example.com/Path?Q=1#F" },
        { "openLink", "https://example.com:0443/x", "https://example.com:0443/x" },
        { "openLink", "https://example.com/a b", std::nullopt },
        { "openLink", "https://example.com/\xC3\x84", "https://example.com/%C3%84" },
        { "openLink", "https://user@example.com/", std::nullopt },
        { "openLink", "https://example.com/%zz", std::nullopt },
        { "openLink", "https://example.com/%2f", "https://example.com/%2f" },
        { "openLink", "https://example.com/%2", std::nullopt },
        { "openLink", "https://example.com", "https://example.com" },
        { "openLink", "https://example.com:", std::nullopt },
        { "openLink", "https://example.com:65536/", std::nullopt },
        { "openLink", "https://example.com:123456/", std::nullopt },
        { "openLink", "https://example.com:65535", "https://example.com:65535" },
        { "openLink", "https://example.com./", std::nullopt },
        { "openLink", "https://a..b/", std::nullopt },
        { "openLink", "https://a_b.com/", std::nullopt },
        { "openLink", "https://[::1]/", std::nullopt },
        { "openLink", "https://-a.com/", std::nullopt },
        { "openLink", "https://xn--bcher-kva.example/", "https://xn--bcher-kva.example/" },
        { "openLink", "https://127.0.0.1/", "https://127.0.0.1/" },
        { "openLink",
            "https://b\xC3\xBC"
            "cher.de/",
            std::nullopt },
        { "openLink", "http://example.com/", std::nullopt },
        { "openLink", "https:/", std::nullopt },
        { "openLink", "https://example.com/\xED\xA0\x80", std::nullopt },
        { "openLink", "https://example.com/<", std::nullopt },
        { "openLink", long_path, long_path },
        { "openLink", long_path + "a", std::nullopt },
        { "openLink", long_encoded, std::nullopt },
        { "openLink", "https://korvane.app/x", std::nullopt },
        { "openLink", "https://t.korvane.me/x", std::nullopt },
        { "openLink", "https://notkorvane.app/x", "https://notkorvane.app/x" },
        { "openKorvaneLink", "https://Korvane.App/x", "https://korvane.app/x" },
        { "openKorvaneLink", "https://a.b.korvane.link/", "https://a.b.korvane.link/" },
        { "openKorvaneLink", "https://example.com/", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        auto const result = sdk_normalize_link(c.method, c.url);
        // Stops the test when only one side has a value, so `*c.expected` below is read only when
        // it exists.
        ASSERT_EQ(result.has_value(), c.expected.has_value());
        if (result) {
            EXPECT_EQ(*result, *c.expected);
        }
    }
    // Confirms that the encoded link was refused for its length after encoding, not for its length
    // as written.
    EXPECT_EQ(long_encoded.size(), 256u);
}

// An unusable id discards the whole viewer, whereas an unusable name costs only that field.
TEST(SdkPolicyViewer, keeps_accepted_fields_and_names_the_rest)
{
    EXPECT_FALSE(sdk_check_viewer(ViewerInfo { "A", "B", "user_1", 0, false }).viewer);
    // This id is 2^53, one above the largest accepted; the next viewer uses 2^53 − 1 and passes.
    EXPECT_FALSE(sdk_check_viewer(ViewerInfo { "A", "B", "user_1", 9007199254740992ULL, false }).viewer);
    EXPECT_TRUE(sdk_check_viewer(ViewerInfo { "A", "B", "user_1", 0, false }).rejected.empty());
    EXPECT_FALSE(sdk_check_viewer(std::nullopt).viewer);

    // The four-character username is refused, while the other fields survive and the JSON simply
    // lacks that key.
    auto const short_name = sdk_check_viewer(ViewerInfo { "Ann", "Lee", "abcd", 9007199254740991ULL, true });
    ASSERT_TRUE(short_name.viewer);
    EXPECT_EQ(short_name.rejected, (std::vector<std::string_view> { "username" }));
    EXPECT_EQ(json_to_string(viewer_to_json(*short_name.viewer)),
        R"({"id":9007199254740991,"first_name":"Ann","last_name":"Lee","is_premium":true})");

    // Both names have 64 characters, yet only the second passes. The first takes 128 UTF-16 units
    // and the second 64, so a plain character count would not tell them apart.
    auto const names = sdk_check_viewer(
        ViewerInfo { repeat("\xF0\x9F\x98\x80", 64), repeat("\xC3\x84", 64), "abcde_FGH9", 7, false });
    ASSERT_TRUE(names.viewer);
    EXPECT_EQ(names.rejected, (std::vector<std::string_view> { "first_name" }));
    EXPECT_EQ(json_to_string(viewer_to_json(*names.viewer)),
        R"({"id":7,"last_name":")" + repeat("\xC3\x84", 64) + R"(","username":"abcde_FGH9"})");

    // Fails each name for a different reason: empty, invalid UTF-8, and 33 characters long. The
    // viewer still exists with its id, and a false `is_premium` is not written.
    auto const bad = sdk_check_viewer(ViewerInfo { "", "\xFF", repeat("a", 33), 1, false });
    EXPECT_EQ(bad.rejected, (std::vector<std::string_view> { "first_name", "last_name", "username" }));
    EXPECT_EQ(json_to_string(viewer_to_json(*bad.viewer)), R"({"id":1})");
}

TEST(SdkPolicyContext, checks_chat_type_locale_and_copied_text)
{
    for (std::string_view type : { "private", "group", "supergroup", "channel" }) {
        EXPECT_EQ(sdk_check_chat_type(type), std::string(type));
    }
    // Matching is exact: another case or a trailing space is enough to be refused.
    for (std::string_view type : { "Private", "", "bot", "group " }) {
        EXPECT_FALSE(sdk_check_chat_type(type));
    }
    for (std::string_view locale :
        { "en", "en-US", "zh-Hant-TW", "abcdefgh-12345678", "de-1996", "english-language" }) {
        SCOPED_TRACE(locale);
        EXPECT_TRUE(sdk_check_locale(locale));
    }
    // Covers a first part that is too short, too long or contains a digit, a later part of nine
    // characters, empty parts, and an underscore as separator.
    for (std::string_view locale :
        { "e", "en_US", "en-", "en--US", "englishes-x", "", "-en", "en-123456789", "e1", "en-US-" }) {
        SCOPED_TRACE(locale);
        EXPECT_FALSE(sdk_check_locale(locale));
    }
    // This text is 3 + 32 = 35 characters, a length accepted two lines below, so it is the
    // trailing hyphen that fails it.
    EXPECT_FALSE(sdk_check_locale("ab-" + repeat("a-", 16)));
    EXPECT_TRUE(sdk_check_locale("ab" + repeat("-a", 16)));
    EXPECT_TRUE(sdk_check_locale("ab" + repeat("-a", 16) + "b"));
    // One character more than the accepted 35, with every part still well-formed, so only the
    // total length can be the cause.
    EXPECT_FALSE(sdk_check_locale("ab" + repeat("-a", 16) + "bc"));

    // 256 two-byte characters are 256 UTF-16 units and pass. 129 four-byte ones are 258 units and
    // fail although they are fewer characters; 128 of them are 256 again.
    EXPECT_TRUE(sdk_check_copy_text(repeat("\xC3\x84", 256)));
    EXPECT_FALSE(sdk_check_copy_text(repeat("\xF0\x9F\x98\x80", 129)));
    EXPECT_TRUE(sdk_check_copy_text(repeat("\xF0\x9F\x98\x80", 128)));
    EXPECT_FALSE(sdk_check_copy_text(""));
    EXPECT_FALSE(sdk_check_copy_text("\xC0\x80"));
}

TEST(SdkPolicyBotData, drops_failing_texts_with_or_without_a_report)
{
    auto const empty = sdk_check_chat_data(std::string(), std::string("pub"), IsCopy::No);
    EXPECT_TRUE(empty.rejected.empty());
    EXPECT_FALSE(empty.chat_data);
    EXPECT_EQ(empty.public_data, "pub");

    auto const too_long = sdk_check_chat_data(repeat("x", 1025), repeat("y", 1024), IsCopy::No);
    EXPECT_EQ(too_long.rejected, (std::vector<std::string_view> { "chatData" }));
    EXPECT_EQ(too_long.public_data->size(), 1024u);

    // The explicit length 3 keeps the NUL inside the string; without it the text would end after
    // "a". The valid chat text disappears unreported because this is a copy, but the public text
    // is still checked and named.
    auto const copy = sdk_check_chat_data(std::string("chat"), std::string("a\0b", 3), IsCopy::Yes);
    EXPECT_FALSE(copy.chat_data);
    EXPECT_FALSE(copy.public_data);
    EXPECT_EQ(copy.rejected, (std::vector<std::string_view> { "publicData" }));

    auto const both = sdk_check_chat_data(std::string("\xFF"), std::nullopt, IsCopy::No);
    EXPECT_EQ(both.rejected, (std::vector<std::string_view> { "chatData" }));
}

TEST(SdkPolicyTheme, keeps_hex_colours_lower_cased_in_key_order)
{
    // Each dropped entry breaks one rule: three digits instead of six, a digit outside hex, a
    // missing "#", an unknown key.
    std::map<std::string, std::string> const params = {
        { "text_color", "#A1B2C3" },
        { "bg_color", "#FFF" },
        { "bottom_bar_bg_color", "#000000" },
        { "hint_color", "#12345g" },
        { "link_color", "123456" },
        { "unknown_color", "#ffffff" },
        { "header_bg_color", "#abcdef" },
    };
    auto const accepted = sdk_check_theme_params(params);
    // The map itself would iterate alphabetically, with the bottom bar first. The expected text
    // follows `theme_param_keys` instead, so this also pins the output order.
    EXPECT_EQ(json_to_string(theme_params_to_json(accepted)),
        R"({"text_color":"#a1b2c3","header_bg_color":"#abcdef","bottom_bar_bg_color":"#000000"})");
}

TEST(SdkPolicyBridge, checks_request_data_options_haptics_and_anchor)
{
    EXPECT_EQ(sdk_check_request_data(parse(R"("abc")")), "abc");
    EXPECT_FALSE(sdk_check_request_data(parse(R"("")")));
    EXPECT_FALSE(sdk_check_request_data(parse("1")));
    EXPECT_TRUE(sdk_check_request_data(JsonValue::string(repeat("a", 64))));
    EXPECT_FALSE(sdk_check_request_data(JsonValue::string(repeat("a", 65))));
    EXPECT_FALSE(sdk_check_request_data(parse(R"("\ud800")")));

    struct Options {
        std::string_view json;
        RequestOptions expected;
    };
    // A null wallet counts as absent, but a number or a second, unknown key rejects the whole
    // object. With a repeated key the first value counts, hence NoWallet for false followed by
    // true.
    Options const options[] = {
        { "{}", RequestOptions::NoWallet },
        { R"({"wallet":true})", RequestOptions::Wallet },
        { R"({"wallet":false})", RequestOptions::NoWallet },
        { R"({"wallet":null})", RequestOptions::NoWallet },
        { R"({"wallet":1})", RequestOptions::Rejected },
        { R"({"wallet":true,"other":1})", RequestOptions::Rejected },
        { R"({"wallet":false,"wallet":true})", RequestOptions::NoWallet },
        { "[]", RequestOptions::Rejected },
        { "null", RequestOptions::Rejected },
    };
    for (auto const& c : options) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(sdk_check_request_options(parse(c.json)), c.expected);
    }

    struct Haptic {
        std::string_view json;
        bool accepted;
    };
    // "selection" takes no style, while "impact" and "notification" need exactly one from their
    // own set: "light" suits the first and is refused for the second.
    Haptic const haptics[] = {
        { R"(["selection"])", true },
        { R"(["selection","light"])", false },
        { R"(["impact","light"])", true },
        { R"(["impact","soft"])", true },
        { R"(["impact"])", false },
        { R"(["impact","Light"])", false },
        { R"(["impact","light","x"])", false },
        { R"(["notification","warning"])", true },
        { R"(["notification","light"])", false },
        { R"(["vibrate"])", false },
        { R"([])", false },
        { R"("selection")", false },
        { R"([1])", false },
    };
    for (auto const& c : haptics) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(sdk_check_haptic(parse(c.json)).has_value(), c.accepted);
    }
    auto const impact = sdk_check_haptic(parse(R"(["impact","rigid"])"));
    EXPECT_EQ(impact->kind, "impact");
    EXPECT_EQ(impact->style, "rigid");

    EXPECT_EQ(sdk_check_resize_anchor(parse(R"("top")")), "top");
    EXPECT_EQ(sdk_check_resize_anchor(parse(R"("bottom")")), "bottom");
    EXPECT_FALSE(sdk_check_resize_anchor(parse(R"("Top")")));
    EXPECT_FALSE(sdk_check_resize_anchor(parse("null")));

    for (std::string_view method : { "openLink", "copyText", "openKorvaneLink" }) {
        EXPECT_TRUE(is_tap_bound_method(method));
    }
    EXPECT_FALSE(is_tap_bound_method("haptic"));
    EXPECT_FALSE(is_tap_bound_method("openlink"));
}

TEST(SdkPolicyWallet, checks_transactions)
{
    // `fields` must start with a comma, because the address has already been written before it.
    auto message
        = [](std::string_view fields) { return "{\"address\":\"" + address + "\"" + std::string(fields) + "}"; };
    // `head` must bring its own trailing comma, which lets an empty head still give valid JSON.
    auto transaction = [&](std::string_view head, std::string const& messages) {
        return "{" + std::string(head) + "\"messages\":[" + messages + "]}";
    };
    std::string many;
    for (int i = 0; i < 256; ++i) {
        many += (i ? "," : "") + message(R"(,"amount":"1")");
    }
    // The sequence ",{" occurs only between messages, so cutting at the last one removes the 256th
    // and leaves 255, the largest accepted count.
    std::string const fits = many.substr(0, many.rfind(",{"));
    std::string const big_payload = R"(,"amount":"1","payload":")" + repeat("A", 8192) + "\"";
    std::string attached;
    // Eight payloads of 8192 characters add up to 65536, which is accepted. The table then adds a
    // message whose `stateInit` has one character, and 65537 is refused, so both kinds of
    // attachment count towards one total across messages.
    for (int i = 0; i < 8; ++i) {
        attached += (i ? "," : "") + message(big_payload);
    }
    struct Case {
        std::string json;
        bool accepted;
    };
    // `valid_until` must be a whole number from 1 to 4294967295, and null stands for an absent
    // optional field. Amounts are decimal strings without a leading zero, of at most 37 digits;
    // "0" itself is fine. Padding needs data before it and stops at two signs. Of two `amount`
    // members the first is used, so the bad second one does no harm.
    Case const cases[] = {
        { transaction("", message(R"(,"amount":"0")")), true },
        { transaction(R"("valid_until":4294967295,"network":"-239","from":"0:)" + repeat("aF", 32) + "\",",
              message(R"(,"amount":"1000","payload":"te6==","stateInit":null)")),
            true },
        { transaction(R"("valid_until":null,"network":null,"from":null,)", message(R"(,"amount":"10")")), true },
        { transaction(R"("valid_until":4294967296,)", message(R"(,"amount":"1")")), false },
        { transaction(R"("valid_until":0,)", message(R"(,"amount":"1")")), false },
        { transaction(R"("valid_until":1.5,)", message(R"(,"amount":"1")")), false },
        { transaction(R"("valid_until":"1",)", message(R"(,"amount":"1")")), false },
        { transaction(R"("network":"-1",)", message(R"(,"amount":"1")")), false },
        { transaction(R"("from":"-1:)" + repeat("a", 63) + "\",", message(R"(,"amount":"1")")), false },
        { transaction(R"("value":1,)", message(R"(,"amount":"1")")), false },
        { transaction("", message(R"(,"amount":"01")")), false },
        { transaction("", message(R"(,"amount":"")")), false },
        { transaction("", message(R"(,"amount":1)")), false },
        { transaction("", message(",\"amount\":\"" + repeat("9", 37) + "\"")), true },
        { transaction("", message(",\"amount\":\"" + repeat("9", 38) + "\"")), false },
        { transaction("", message(R"(,"amount":"1","payload":"==")")), false },
        { transaction("", message(R"(,"amount":"1","payload":"ab===")")), false },
        { transaction("", message(R"(,"amount":"1","payload":"a b")")), false },
        { transaction("", message(R"(,"amount":"1","extra":1)")), false },
        { transaction("", R"({"address":")" + address.substr(1) + R"(","amount":"1"})"), false },
        { transaction("", R"({"amount":"1"})"), false },
        { transaction("", ""), false },
        { transaction("", fits), true },
        { transaction("", many), false },
        { transaction("", attached), true },
        { transaction("", attached + "," + message(R"(,"amount":"1","stateInit":"A")")), false },
        { transaction("", message(R"(,"amount":"1","amount":"x")")), true },
        { "[]", false },
    };
    for (auto const& c : cases) {
        // Some cases are longer than 65536 characters, so the trace shows just their beginning.
        SCOPED_TRACE(c.json.substr(0, 200));
        EXPECT_EQ(sdk_check_send_transaction(parse(c.json)).has_value(), c.accepted);
    }
    // The table only tells accepted from refused; this request checks that the values land in the
    // right fields and that a missing payload stays absent.
    auto const request = sdk_check_send_transaction(
        parse(transaction(R"("valid_until":77,)", message(R"(,"amount":"5","stateInit":"AA")"))));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->valid_until, 77);
    ASSERT_EQ(request->messages.size(), 1u);
    EXPECT_EQ(request->messages[0].amount, "5");
    EXPECT_EQ(request->messages[0].state_init, "AA");
    EXPECT_FALSE(request->messages[0].payload);
}

TEST(SdkPolicyWallet, checks_signature_requests)
{
    struct Case {
        std::string json;
        bool accepted;
    };
    Case const cases[] = {
        { R"({"type":"text","text":"hello"})", true },
        { R"({"type":"text","text":""})", false },
        { R"({"type":"text","text":"a\u0000b"})", false },
        { "{\"type\":\"text\",\"text\":\"" + repeat("a", 4096) + "\"}", true },
        { "{\"type\":\"text\",\"text\":\"" + repeat("a", 4097) + "\"}", false },
        { R"({"type":"text","bytes":"AA"})", false },
        { R"({"type":"binary","bytes":"AA=="})", true },
        { R"({"type":"binary","bytes":"A A"})", false },
        { R"({"type":"cell","schema":"s","cell":"-_"})", true },
        { R"({"type":"cell","cell":"AA"})", false },
        { R"({"type":"cell","schema":"s","cell":"AA","network":"-3","from":")" + address + "\"}", true },
        { R"({"type":"cell","schema":"s","cell":"AA","network":"-4"})", false },
        { R"({"type":"other"})", false },
        { R"({"type":1,"text":"a"})", false },
        { R"({"text":"a"})", false },
        { R"({"type":"text","type":"binary","text":"a"})", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.json.substr(0, 200));
        EXPECT_EQ(sdk_check_sign_data(parse(c.json)).has_value(), c.accepted);
    }
    // For a cell, `data` receives the base64 and `schema` is filled separately, unlike the other
    // kinds, which need only `data`.
    auto const cell = sdk_check_sign_data(parse(R"({"type":"cell","schema":"s","cell":"AA","network":"-239"})"));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->kind, SignDataRequest::Kind::Cell);
    EXPECT_EQ(cell->schema, "s");
    EXPECT_EQ(cell->data, "AA");
    EXPECT_EQ(cell->network, "-239");
}
