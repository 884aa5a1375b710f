/*
 * Turns manifest text into entries and back, and checks the signature over such text. The parser
 * walks the text row by row and stops at the first fault, naming its line. It accepts a single
 * spelling of each value, so writing a parsed manifest gives back the same bytes. Parsing does not
 * check the signature; signature_is_valid is a separate call on the raw bytes.
 */
#include "updater/manifest.h"

#include <sodium.h>

#include "updater/updater_texts.h"

namespace updater {

namespace {

// The line feed is part of the constant, so a first line ending in "10" does not pass as version
// 1.
constexpr std::string_view header = "korvane-update-manifest 1\n";

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // Upper-case digits are refused, because hex() writes lower case and a hash must have one
    // spelling.
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

base::Error malformed(std::string_view what, size_t line)
{
    return std::string(texts::manifest_malformed) + std::string(what) + " (line " + std::to_string(line) + ")";
}

}

bool is_valid_staged_path(std::string_view path)
{
    if (path.empty() || path.size() > 4096 || path.front() == '/' || path.back() == '/') {
        return false;
    }
    // Reserved names are compared with the whole path: "ready" is refused, "sub/ready" is not.
    if (path == manifest_path || path == signature_path || path == "ready") {
        return false;
    }
    for (char c : path) {
        // Without the cast, bytes of 0x80 and above would be negative where char is signed, and
        // UTF-8 names would be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\') {
            return false;
        }
    }
    size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        auto const part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find("~upd") != std::string_view::npos) {
            return false;
        }
        // For the last part end is path.size(), so start passes it and the loop ends: "a/b" gives
        // parts at 0 and 2, then start is 4.
        start = end + 1;
    }
    return true;
}

base::Result<Manifest> parse_manifest(std::string_view text)
{
    if (text.size() > max_manifest_bytes) {
        return malformed("too long", 0);
    }
    if (text.substr(0, header.size()) != header) {
        return malformed("no header", 1);
    }
    Manifest manifest;
    size_t at = header.size();
    size_t line = 1;
    while (at < text.size()) {
        ++line;
        auto const end = text.find('\n', at);
        if (end == std::string_view::npos) {
            return malformed("unended line", line);
        }
        auto const row = text.substr(at, end - at);
        at = end + 1;
        // The shortest row that passes has 67 characters: hash, space, one digit, space. Its empty
        // path is refused further down.
        if (row.size() < 64 + 3 || row[64] != ' ') {
            return malformed("bad hash", line);
        }
        ManifestEntry entry;
        for (size_t i = 0; i < 32; ++i) {
            int high = hex_digit(row[2 * i]);
            int low = hex_digit(row[2 * i + 1]);
            if (high < 0 || low < 0) {
                return malformed("bad hash", line);
            }
            entry.hash[i] = static_cast<uint8_t>(high * 16 + low);
        }
        size_t i = 65;
        size_t const digits_start = i;
        while (i < row.size() && row[i] >= '0' && row[i] <= '9') {
            // Checked before multiplying, so that neither the product nor the added digit can
            // wrap, whatever the digit is.
            if (entry.size > (UINT64_MAX - 9) / 10) {
                return malformed("bad size", line);
            }
            entry.size = entry.size * 10 + static_cast<uint64_t>(row[i] - '0');
            ++i;
        }
        if (i == digits_start || i >= row.size() || row[i] != ' '
            || (row[digits_start] == '0' && i - digits_start > 1)) {
            return malformed("bad size", line);
        }
        entry.path = std::string(row.substr(i + 1));
        if (!is_valid_staged_path(entry.path)) {
            return malformed("bad path", line);
        }
        // Strict order refuses duplicates and misplaced paths in one comparison with the previous
        // entry.
        if (!manifest.entries.empty() && !(manifest.entries.back().path < entry.path)) {
            return malformed("paths out of order", line);
        }
        manifest.entries.push_back(std::move(entry));
    }
    return manifest;
}

std::string hex(platform::Sha256 const& hash)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t byte : hash) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

// Entries are written as they stand; parse_manifest reads the result back only if their paths are
// valid and already sorted.
std::string write_manifest(Manifest const& manifest)
{
    std::string out(header);
    for (auto const& entry : manifest.entries) {
        out += hex(entry.hash) + " " + std::to_string(entry.size) + " " + entry.path + "\n";
    }
    return out;
}

bool signature_is_valid(std::string_view message, std::string_view signature, std::string_view public_key)
{
    // libsodium takes the signature and key as bare pointers and reads fixed lengths, so a short
    // buffer must be turned away first.
    if (signature.size() != crypto_sign_BYTES || public_key.size() != crypto_sign_PUBLICKEYBYTES) {
        return false;
    }
    // A repeated sodium_init returns 1, so only a negative result is a failure.
    if (sodium_init() < 0) {
        return false;
    }
    return crypto_sign_verify_detached(reinterpret_cast<unsigned char const*>(signature.data()),
               reinterpret_cast<unsigned char const*>(message.data()), message.size(),
               reinterpret_cast<unsigned char const*>(public_key.data()))
        == 0;
}

}
