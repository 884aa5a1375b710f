/*
 * Checks the values that come with SDK calls (links, names, theme colours, JSON arguments) and
 * hands back an accepted copy, mostly as an optional that is empty when a rule is broken. The
 * functions keep no state. Text checks build on the UTF-8 functions near the top, and the wallet
 * requests build on the shared JSON checks near the end. Requests are taken or refused as a whole,
 * while viewer, bot and theme data lose just the fields that fail.
 */
#include "widget-sandbox/sdk_policy/sdk_policy.h"

#include <cmath>

namespace widget_sandbox::sdk_policy {

namespace {

// The messenger's link domains (its own configuration): "openKorvaneLink" reaches only
// these and their subdomains, "openLink" only other hosts.
constexpr std::string_view messenger_link_domains[] = { "korvane.app", "korvane.me", "korvane.link" };

// These tests compare plain character ranges, so they do not depend on the C locale and take
// negative char values without trouble.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Takes an unsigned char so that bytes from 0x80 up compare as 128 to 255 even where char is
// signed.
bool in_range(unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; }

// The bytes a link's path, query and fragment keep as they are ("%" is handled apart).
bool is_url_char(char c)
{
    // The view stops before the literal's closing zero, so a zero byte does not count as a URL
    // character.
    return is_ascii_alnum(c) || std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos;
}

// A wallet address: 48 characters of base64 or base64url.
bool is_wallet_address(std::string_view text)
{
    if (text.size() != 48) {
        return false;
    }
    for (char const c : text) {
        // Accepts both alphabets, even mixed in one address. This is a check of shape; no checksum
        // is computed.
        if (!is_ascii_alnum(c) && c != '+' && c != '-' && c != '/' && c != '_') {
            return false;
        }
    }
    return true;
}

// "0:" or "-1:" and 64 hexadecimal digits.
bool is_raw_wallet_address(std::string_view text)
{
    std::string_view hex;
    if (text.starts_with("0:")) {
        hex = text.substr(2);
    } else if (text.starts_with("-1:")) {
        hex = text.substr(3);
    } else {
        return false;
    }
    if (hex.size() != 64) {
        return false;
    }
    for (char const c : hex) {
        if (!is_hex_digit(c)) {
            return false;
        }
    }
    return true;
}

// Expects lower case already: an upper-case letter is refused, so sdk_normalize_link lowers the
// host first. Non-ASCII names pass only in their "xn--" form.
bool is_host_label(std::string_view label)
{
    // The empty test comes first because front() and back() need at least one character.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
        return false;
    }
    for (char const c : label) {
        if (!(c >= 'a' && c <= 'z') && !is_ascii_digit(c) && c != '-') {
            return false;
        }
    }
    return true;
}

// Lets a JSON null count the same as an absent member.
bool is_null_or_missing(JsonValue const* value) { return value == nullptr || value->is_null(); }

}

// Gives the length, 2 to 4, of the multi-byte sequence starting at `at`, or 0 when there is no
// well-formed one. An ASCII byte also gives 0, so callers must deal with those before they ask.
size_t utf8_sequence_length(std::string_view text, size_t at)
{
    if (at >= text.size()) {
        return 0;
    }
    // Reads past the end as 0, which is no continuation byte, so a cut-off sequence fails the
    // range checks.
    auto byte = [&](size_t i) -> unsigned char {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
    };
    unsigned char const lead = byte(0);
    size_t length = 0;
    // The usual range of a second byte. Some lead bytes narrow it: E0 and F0 raise the lower end
    // to refuse overlong forms, ED lowers the upper end to refuse surrogates, and F4 lowers it to
    // stop at U+10FFFF.
    unsigned second_lo = 0x80;
    unsigned second_hi = 0xBF;
    if (in_range(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (lead == 0xE0) {
        length = 3;
        second_lo = 0xA0;
    } else if (in_range(lead, 0xE1, 0xEC) || in_range(lead, 0xEE, 0xEF)) {
        length = 3;
    } else if (lead == 0xED) {
        length = 3;
        second_hi = 0x9F;
    } else if (lead == 0xF0) {
        length = 4;
        second_lo = 0x90;
    } else if (in_range(lead, 0xF1, 0xF3)) {
        length = 4;
    } else if (lead == 0xF4) {
        length = 4;
        second_hi = 0x8F;
    } else {
        // ASCII, stray continuation bytes, C0 and C1 (which could only begin overlong forms) and
        // F5 upwards end here.
        return 0;
    }
    if (at + length > text.size() || !in_range(byte(1), second_lo, second_hi)) {
        return 0;
    }
    // From the third byte on the range is the same for every lead. The euro sign, E2 82 AC, passes
    // with length 3.
    for (size_t i = 2; i < length; ++i) {
        if (!in_range(byte(i), 0x80, 0xBF)) {
            return 0;
        }
    }
    return length;
}

bool is_valid_utf8(std::string_view text)
{
    for (size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        size_t const length = utf8_sequence_length(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

// Counts UTF-16 units without decoding: each byte that is not a continuation starts a character,
// and a lead from F0 up means a surrogate pair. "a", an accented "e" and an emoji take 1 + 2 + 4
// bytes and give 1 + 1 + 2 = 4 units. The text must be valid UTF-8, so callers check that first.
size_t utf16_length(std::string_view text)
{
    size_t units = 0;
    for (char const c : text) {
        auto const byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) {
            units += byte >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

// Changes just A to Z. Bytes of multi-byte characters stay as they are, so UTF-8 text remains
// intact.
std::string ascii_lowercase_copy(std::string_view text)
{
    std::string copy(text);
    for (char& c : copy) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return copy;
}

bool is_messenger_link_host(std::string_view host)
{
    for (auto const domain : messenger_link_domains) {
        // A subdomain must be set off by a dot: for a listed domain d, "x.d" matches and "xd" does
        // not. The size test keeps the index from going below 0. The comparison is case-sensitive,
        // so the host must come in lower case.
        if (host == domain
            || (host.size() > domain.size() && host.ends_with(domain)
                && host[host.size() - domain.size() - 1] == '.')) {
            return true;
        }
    }
    return false;
}

// Returns the link in one normal form: lower-case scheme and host, the port as given, and
// non-ASCII characters percent-encoded. The result is empty when the link breaks a rule or its
// host does not suit the method.
std::optional<std::string> sdk_normalize_link(std::string_view method, std::string_view url)
{
    constexpr size_t max_link_bytes = 256;
    if (url.size() < 8 || url.size() > max_link_bytes || ascii_lowercase_copy(url.substr(0, 8)) != "https://") {
        return std::nullopt;
    }
    // Without a "/", "?" or "#" the search gives npos, and min turns that into the end of the
    // link, so all the rest is the authority.
    size_t const authority_end = std::min(url.find_first_of("/?#", 8), url.size());
    std::string_view const authority = url.substr(8, authority_end - 8);
    if (authority.find('@') != std::string_view::npos) {
        return std::nullopt;
    }
    size_t const colon = authority.find(':');
    // With no colon, substr(0, npos) takes the whole authority.
    std::string_view const raw_host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
        std::string_view const port = authority.substr(colon + 1);
        // At most five digits keeps the sum below at 99999 or less, so it cannot overflow before
        // the range test.
        if (port.empty() || port.size() > 5) {
            return std::nullopt;
        }
        uint32_t value = 0;
        for (char const c : port) {
            if (!is_ascii_digit(c)) {
                return std::nullopt;
            }
            value = value * 10 + static_cast<uint32_t>(c - '0');
        }
        if (value >= 65536) {
            return std::nullopt;
        }
    }
    std::string const host = ascii_lowercase_copy(raw_host);
    if (host.empty() || host.size() > 253) {
        return std::nullopt;
    }
    // Walks the host label by label. An empty label is refused, so "a..b" and a host with a
    // closing dot both fail.
    for (size_t start = 0;;) {
        size_t const dot = host.find('.', start);
        // For the last label `dot` is npos; the huge count that results is cut to the end of the
        // string by substr.
        if (!is_host_label(std::string_view(host).substr(start, dot - start))) {
            return std::nullopt;
        }
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    // Refuses a mismatch in both directions: a messenger host with another method, and another
    // host with "openKorvaneLink".
    if (is_messenger_link_host(host) != (method == "openKorvaneLink")) {
        return std::nullopt;
    }

    std::string result = "https://";
    result += host;
    if (colon != std::string_view::npos) {
        // Starts at the colon, so the port is copied with it exactly as written, leading zeros
        // included.
        result += authority.substr(colon);
    }
    constexpr std::string_view hex_digits = "0123456789ABCDEF";
    // Copies the path, query and fragment. For a link that ends with its host the loop does not
    // run, and no "/" is added.
    for (size_t at = authority_end; at < url.size();) {
        char const c = url[at];
        if (c == '%') {
            // An existing escape must have two hexadecimal digits. Only the "%" is copied here;
            // the digits follow as ordinary characters in the next rounds, so "%20" stays "%20"
            // and is not escaped twice.
            if (at + 2 >= url.size() || !is_hex_digit(url[at + 1]) || !is_hex_digit(url[at + 2])) {
                return std::nullopt;
            }
            result += c;
            ++at;
            continue;
        }
        if (is_url_char(c)) {
            result += c;
            ++at;
            continue;
        }
        size_t const length = utf8_sequence_length(url, at);
        // A space, a quote or a control character also gives length 0, so it refuses the link
        // instead of being escaped.
        if (length == 0) {
            return std::nullopt;
        }
        // Each byte becomes three characters: C3 A9 turns into "%C3%A9".
        for (size_t i = 0; i < length; ++i) {
            auto const byte = static_cast<unsigned char>(url[at + i]);
            result += '%';
            result += hex_digits[byte >> 4];
            result += hex_digits[byte & 0xF];
        }
        at += length;
    }
    // Encoding can push a link past the limit it met at the start: 250 bytes with two two-byte
    // characters grow by 8 to 258 and are refused.
    if (result.size() > max_link_bytes) {
        return std::nullopt;
    }
    return result;
}

bool is_tap_bound_method(std::string_view method)
{
    return method == "openLink" || method == "copyText" || method == "openKorvaneLink";
}

// Accepts 1 to 64 UTF-16 units. The limit is not in bytes or characters: 32 emoji of two units
// each just fit, 33 do not.
std::optional<std::string> sdk_check_viewer_name(std::string_view name)
{
    if (!is_valid_utf8(name)) {
        return std::nullopt;
    }
    size_t const units = utf16_length(name);
    if (units < 1 || units > 64) {
        return std::nullopt;
    }
    return std::string(name);
}

// A bad id leaves the result without a viewer. A bad name or username costs only that field, and
// its key goes into `rejected` so the caller can tell it from an absent one.
CheckedViewer sdk_check_viewer(std::optional<ViewerInfo> const& viewer)
{
    CheckedViewer checked;
    // The upper bound is 2^53 - 1. Up to there a double holds each integer exactly, which
    // viewer_to_json relies on when it writes the id as a double.
    if (!viewer || viewer->id < 1 || viewer->id > 9007199254740991ULL) {
        return checked;
    }
    ViewerInfo accepted;
    accepted.id = viewer->id;
    accepted.is_premium = viewer->is_premium;
    if (viewer->first_name) {
        accepted.first_name = sdk_check_viewer_name(*viewer->first_name);
        if (!accepted.first_name) {
            checked.rejected.push_back("first_name");
        }
    }
    if (viewer->last_name) {
        accepted.last_name = sdk_check_viewer_name(*viewer->last_name);
        if (!accepted.last_name) {
            checked.rejected.push_back("last_name");
        }
    }
    if (viewer->username) {
        std::string_view const name = *viewer->username;
        // The length is in bytes, which equals characters here because the loop lets through only
        // ASCII letters, digits and "_".
        bool ok = name.size() >= 5 && name.size() <= 32;
        for (char const c : name) {
            ok = ok && (is_ascii_alnum(c) || c == '_');
        }
        if (ok) {
            accepted.username = *viewer->username;
        } else {
            checked.rejected.push_back("username");
        }
    }
    checked.viewer = std::move(accepted);
    return checked;
}

// NOTE: GCC 12 at -O1 under the sanitizers takes the moved JSON values built here for maybe
// uninitialized, a false positive of its inlining.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Absent fields are left out instead of written as null, and is_premium appears only when true, so
// a reader must take its absence as false.
JsonValue viewer_to_json(ViewerInfo const& viewer)
{
    JsonValue object = JsonValue::object();
    object.set_f64("id", static_cast<double>(viewer.id));
    if (viewer.first_name) {
        object.set_str("first_name", *viewer.first_name);
    }
    if (viewer.last_name) {
        object.set_str("last_name", *viewer.last_name);
    }
    if (viewer.username) {
        object.set_str("username", *viewer.username);
    }
    if (viewer.is_premium) {
        object.set_bool("is_premium", true);
    }
    return object;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// An exact, case-sensitive match: "Group" is refused.
std::optional<std::string> sdk_check_chat_type(std::string_view chat_type)
{
    if (chat_type == "private" || chat_type == "group" || chat_type == "supergroup" || chat_type == "channel") {
        return std::string(chat_type);
    }
    return std::nullopt;
}

// NOTE: the check is by shape only, with no list of known languages; "english-language" has
// a first subtag of 7 letters and a second of 8, so it is accepted like any other such tag.
std::optional<std::string> sdk_check_locale(std::string_view locale)
{
    if (locale.empty() || locale.size() > 35) {
        return std::nullopt;
    }
    // Without a hyphen the whole tag is the first subtag, and the loop over later subtags does not
    // run.
    size_t const first_end = std::min(locale.find('-'), locale.size());
    if (first_end < 2 || first_end > 8) {
        return std::nullopt;
    }
    for (size_t i = 0; i < first_end; ++i) {
        if (!is_ascii_letter(locale[i])) {
            return std::nullopt;
        }
    }
    // Later subtags may contain digits, so "es-419" passes. In "pt-BR" the first part ends at 2
    // and the next at 5, which gives 5 - 2 - 1 = 2 characters.
    for (size_t at = first_end; at < locale.size();) {
        // `locale[at]` is "-" here.
        size_t const next = std::min(locale.find('-', at + 1), locale.size());
        size_t const length = next - at - 1;
        // A length of 0 comes from a closing or doubled hyphen, as in "en-" or "en--US", and is
        // refused.
        if (length < 1 || length > 8) {
            return std::nullopt;
        }
        for (size_t i = at + 1; i < next; ++i) {
            if (!is_ascii_alnum(locale[i])) {
                return std::nullopt;
            }
        }
        at = next;
    }
    return std::string(locale);
}

// The limit of 1024 counts bytes. A zero byte is valid UTF-8, so it needs a test of its own.
bool sdk_check_bot_text(std::string_view text)
{
    return !text.empty() && text.size() <= 1024 && text.find('\0') == std::string_view::npos && is_valid_utf8(text);
}

CheckedBotData sdk_check_chat_data(
    std::optional<std::string> const& chat_data, std::optional<std::string> const& public_data, IsCopy is_copy)
{
    CheckedBotData checked;
    auto take = [&](std::optional<std::string> const& text, std::string_view name, std::optional<std::string>& into) {
        // An empty text counts as not given, so it is skipped without being listed as rejected.
        if (!text || text->empty()) {
            return;
        }
        if (sdk_check_bot_text(*text)) {
            into = *text;
        } else {
            checked.rejected.push_back(name);
        }
    };
    // For a copy the chat data is neither passed on nor checked, so even a bad one does not show
    // up in `rejected`.
    if (is_copy == IsCopy::No) {
        take(chat_data, "chatData", checked.chat_data);
    }
    take(public_data, "publicData", checked.public_data);
    return checked;
}

std::map<std::string, std::string> sdk_check_theme_params(std::map<std::string, std::string> const& params)
{
    std::map<std::string, std::string> accepted;
    // Goes through the known keys, not the given ones, so unknown names are ignored. A known key
    // with a bad value is left out without a report.
    for (auto const key : theme_param_keys) {
        auto const found = params.find(std::string(key));
        if (found == params.end()) {
            continue;
        }
        std::string_view const value = found->second;
        // Only the "#rrggbb" form passes; "#FFAA00" is stored as "#ffaa00", while the short "#fa0"
        // is refused.
        bool ok = value.size() == 7 && value[0] == '#';
        for (size_t i = 1; ok && i < value.size(); ++i) {
            ok = is_hex_digit(value[i]);
        }
        if (ok) {
            accepted.emplace(key, ascii_lowercase_copy(value));
        }
    }
    return accepted;
}

// Adds the members in the order of theme_param_keys, not in the map's alphabetical order.
JsonValue theme_params_to_json(std::map<std::string, std::string> const& accepted)
{
    JsonValue object = JsonValue::object();
    for (auto const key : theme_param_keys) {
        auto const found = accepted.find(std::string(key));
        if (found != accepted.end()) {
            object.set_str(key, found->second);
        }
    }
    return object;
}

// Accepts 1 to 256 UTF-16 units of valid UTF-8.
std::optional<std::string> sdk_check_copy_text(std::string_view text)
{
    if (!is_valid_utf8(text)) {
        return std::nullopt;
    }
    size_t const units = utf16_length(text);
    if (units < 1 || units > 256) {
        return std::nullopt;
    }
    return std::string(text);
}

std::optional<std::string> sdk_check_request_data(JsonValue const& value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    std::string const& text = value.as_string();
    // The limit here is 64 bytes, not UTF-16 units, so a text of two-byte letters is refused from
    // the 33rd letter on.
    if (text.empty() || text.size() > 64 || !is_valid_utf8(text)) {
        return std::nullopt;
    }
    return text;
}

// An unknown key refuses the options outright. Otherwise "wallet" decides: true asks for it, while
// false, null or no member at all mean no wallet.
RequestOptions sdk_check_request_options(JsonValue const& value)
{
    if (!value.is_object() || !keys_within(value, { "wallet" })) {
        return RequestOptions::Rejected;
    }
    JsonValue const* wallet = value.get("wallet");
    if (is_null_or_missing(wallet) || (wallet->is_bool() && !wallet->as_bool())) {
        return RequestOptions::NoWallet;
    }
    // False has returned above, so a bool that gets here is true. Other types, such as the string
    // "true", are refused.
    if (wallet->is_bool()) {
        return RequestOptions::Wallet;
    }
    return RequestOptions::Rejected;
}

// Accepts an array of one element, ["selection"], or of two, such as ["impact", "light"]. The
// order of the tests matters: the array must have a first element before its type is read.
std::optional<HapticRequest> sdk_check_haptic(JsonValue const& arguments)
{
    if (!arguments.is_array() || arguments.as_array().empty() || !arguments.as_array()[0].is_string()) {
        return std::nullopt;
    }
    auto const& elements = arguments.as_array();
    std::string const& kind = elements[0].as_string();
    if (kind == "selection") {
        // A selection has no style, so a second element refuses the call.
        if (elements.size() != 1) {
            return std::nullopt;
        }
        return HapticRequest { kind, std::nullopt };
    }
    if (elements.size() != 2 || !elements[1].is_string()) {
        return std::nullopt;
    }
    std::string const& style = elements[1].as_string();
    // Stays false for an unknown kind as well as for a style of the other kind, so ["impact",
    // "success"] is refused.
    bool ok = false;
    if (kind == "impact") {
        ok = style == "light" || style == "medium" || style == "heavy" || style == "rigid" || style == "soft";
    } else if (kind == "notification") {
        ok = style == "success" || style == "warning" || style == "error";
    }
    if (!ok) {
        return std::nullopt;
    }
    return HapticRequest { kind, style };
}

std::optional<std::string> sdk_check_resize_anchor(JsonValue const& value)
{
    if (value.is_string() && (value.as_string() == "top" || value.as_string() == "bottom")) {
        return value.as_string();
    }
    return std::nullopt;
}

// Checks the two optional members that transactions and sign requests share. An absent or null one
// stays empty in the result, while one present but wrong refuses the whole request.
std::optional<NetworkAndFrom> sdk_check_network_and_from(JsonValue const& value)
{
    NetworkAndFrom checked;
    JsonValue const* network = value.get("network");
    if (!is_null_or_missing(network)) {
        // The network is compared as text, so the number -3 is refused where the string "-3"
        // passes.
        if (!network->is_string() || (network->as_string() != "-239" && network->as_string() != "-3")) {
            return std::nullopt;
        }
        checked.network = network->as_string();
    }
    JsonValue const* from = value.get("from");
    if (!is_null_or_missing(from)) {
        if (!from->is_string()
            || (!is_wallet_address(from->as_string()) && !is_raw_wallet_address(from->as_string()))) {
            return std::nullopt;
        }
        checked.from = from->as_string();
    }
    return checked;
}

// All or nothing: one bad message or one unknown key, at the top or inside a message, refuses the
// whole transaction.
std::optional<TransactionRequest> sdk_check_send_transaction(JsonValue const& value)
{
    if (!value.is_object() || !keys_within(value, { "valid_until", "network", "from", "messages" })) {
        return std::nullopt;
    }
    TransactionRequest request;
    JsonValue const* valid_until = value.get("valid_until");
    if (!is_null_or_missing(valid_until)) {
        if (!valid_until->is_number()) {
            return std::nullopt;
        }
        double const number = valid_until->as_number();
        // Takes whole seconds-like values such as 1 or 4294967295 (2^32 - 1) but not 1.5 or 0.
        // With infinity and NaN out as well, the cast below is exact.
        if (!std::isfinite(number) || std::trunc(number) != number || number < 1 || number > 4294967295.0) {
            return std::nullopt;
        }
        request.valid_until = static_cast<int64_t>(number);
    }
    auto network_and_from = sdk_check_network_and_from(value);
    if (!network_and_from) {
        return std::nullopt;
    }
    request.network = std::move(network_and_from->network);
    request.from = std::move(network_and_from->from);

    JsonValue const* messages = value.get("messages");
    if (messages == nullptr || !messages->is_array() || messages->as_array().empty()
        || messages->as_array().size() > 255) {
        return std::nullopt;
    }
    // Sums payload and stateInit over all messages. It counts the base64 characters, not the bytes
    // they decode to.
    size_t attached_bytes = 0;
    for (auto const& element : messages->as_array()) {
        if (!element.is_object() || !keys_within(element, { "address", "amount", "payload", "stateInit" })) {
            return std::nullopt;
        }
        TransactionMessage message;
        JsonValue const* address = element.get("address");
        if (address == nullptr || !address->is_string() || !is_wallet_address(address->as_string())) {
            return std::nullopt;
        }
        message.address = address->as_string();
        JsonValue const* amount = element.get("amount");
        if (amount == nullptr || !amount->is_string()) {
            return std::nullopt;
        }
        std::string const& digits = amount->as_string();
        // "0" passes and "007" does not, so an amount has one spelling. Up to 37 digits do not fit
        // a 64-bit integer, which is why the amount stays a string.
        if (digits.empty() || digits.size() > 37 || (digits.size() > 1 && digits[0] == '0')) {
            return std::nullopt;
        }
        for (char const c : digits) {
            if (!is_ascii_digit(c)) {
                return std::nullopt;
            }
        }
        message.amount = digits;
        // Runs the same check for both optional attachments, with a pointer to the field that
        // takes each text.
        for (auto [key, into] : { std::pair { "payload", &message.payload }, { "stateInit", &message.state_init } }) {
            JsonValue const* attached = element.get(key);
            if (is_null_or_missing(attached)) {
                continue;
            }
            auto text = sdk_check_base64(*attached, 8192);
            if (!text) {
                return std::nullopt;
            }
            attached_bytes += text->size();
            *into = std::move(*text);
        }
        request.messages.push_back(std::move(message));
    }
    // Each attachment may have 8192 characters, so eight full ones reach 65536 and still pass; one
    // character more refuses the request.
    if (attached_bytes > 65536) {
        return std::nullopt;
    }
    return request;
}

// "type" selects the member that carries the data and the set of keys allowed beside it, so a
// "text" request that also has "bytes" is refused.
std::optional<SignDataRequest> sdk_check_sign_data(JsonValue const& value)
{
    JsonValue const* type = value.get("type");
    if (!value.is_object() || type == nullptr || !type->is_string()) {
        return std::nullopt;
    }
    SignDataRequest request;
    // Each branch below leaves its checked data here, so the single test after them catches a
    // refusal from any of the three.
    std::optional<std::string> data;
    std::string const& kind = type->as_string();
    if (kind == "text") {
        request.kind = SignDataRequest::Kind::Text;
        if (!keys_within(value, { "type", "network", "from", "text" })) {
            return std::nullopt;
        }
        data = sdk_check_plain_text(value.member_or_null("text"), 4096);
    } else if (kind == "binary") {
        request.kind = SignDataRequest::Kind::Binary;
        if (!keys_within(value, { "type", "network", "from", "bytes" })) {
            return std::nullopt;
        }
        data = sdk_check_base64(value.member_or_null("bytes"), 4096);
    } else if (kind == "cell") {
        request.kind = SignDataRequest::Kind::Cell;
        if (!keys_within(value, { "type", "network", "from", "schema", "cell" })) {
            return std::nullopt;
        }
        // Only a cell needs a second text, its schema, with a smaller limit of its own.
        auto schema = sdk_check_plain_text(value.member_or_null("schema"), 1024);
        if (!schema) {
            return std::nullopt;
        }
        request.schema = std::move(*schema);
        data = sdk_check_base64(value.member_or_null("cell"), 4096);
    } else {
        return std::nullopt;
    }
    if (!data) {
        return std::nullopt;
    }
    request.data = std::move(*data);
    auto network_and_from = sdk_check_network_and_from(value);
    if (!network_and_from) {
        return std::nullopt;
    }
    request.network = std::move(network_and_from->network);
    request.from = std::move(network_and_from->from);
    return request;
}

// Like sdk_check_bot_text, but for a JSON value and with the caller's limit, which counts bytes.
std::optional<std::string> sdk_check_plain_text(JsonValue const& value, size_t max_bytes)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    std::string const& text = value.as_string();
    if (text.empty() || text.size() > max_bytes || text.find('\0') != std::string::npos || !is_valid_utf8(text)) {
        return std::nullopt;
    }
    return text;
}

// Returns the text as it came, with its padding; nothing is decoded. The limit therefore counts
// encoded characters: 4096 of them stand for about 3072 bytes. The length need not be a multiple
// of four, so "QQ" passes as well as "QQ==".
std::optional<std::string> sdk_check_base64(JsonValue const& value, size_t max_bytes)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    std::string const& text = value.as_string();
    if (text.empty() || text.size() > max_bytes) {
        return std::nullopt;
    }
    std::string_view body = text;
    // Strips at most two "=" signs. A third one stays in the body and is refused by the loop
    // below, as is one in the middle.
    for (int i = 0; i < 2 && body.ends_with('='); ++i) {
        body.remove_suffix(1);
    }
    // Catches a text made of padding alone, such as "==".
    if (body.empty()) {
        return std::nullopt;
    }
    for (char const c : body) {
        if (!is_ascii_alnum(c) && c != '+' && c != '/' && c != '-' && c != '_') {
            return std::nullopt;
        }
    }
    return text;
}

// Looks for unknown keys only; it does not tell whether a listed key is present. A value that is
// no object gives true, so callers must test is_object themselves.
bool keys_within(JsonValue const& value, std::initializer_list<std::string_view> keys)
{
    if (!value.is_object()) {
        return true;
    }
    for (auto const& member : value.as_object()) {
        bool known = false;
        for (auto const key : keys) {
            known = known || member.key == key;
        }
        if (!known) {
            return false;
        }
    }
    return true;
}

}
