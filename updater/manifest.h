#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "updater/platform/files.h"

namespace updater {

// One staged file: its path from the root of the staged tree ("/"-separated), size
// and SHA-256.
struct ManifestEntry {
    std::string path;
    uint64_t size { 0 };
    platform::Sha256 hash {};
};

// The signed list of every staged file but the marker, the manifest and its
// signature. Text: the line "korvane-update-manifest 1", then one line per file,
// "<64 lower-case hex digits> <size in decimal> <path>", paths in strictly ascending
// byte order; every line ends with a line feed.
struct Manifest {
    std::vector<ManifestEntry> entries;
};

inline constexpr std::string_view manifest_path = "kdata/manifest";
inline constexpr std::string_view signature_path = "kdata/manifest.sig";
inline constexpr uint64_t max_manifest_bytes = 64ull << 20;

// Reads a manifest; refuses (with the reason) a malformed line, a path that is empty,
// absolute, has an empty, "." or ".." component, a control character or a backslash,
// names a reserved file, uses the updater's temporary names, or repeats or breaks the order.
base::Result<Manifest> parse_manifest(std::string_view text);
std::string write_manifest(Manifest const& manifest);

// Whether `path` may name a staged file (the rules of `parse_manifest`).
bool is_valid_staged_path(std::string_view path);

// Ed25519: whether `signature` (64 bytes) signs `message` under `public_key` (32 bytes).
bool signature_is_valid(std::string_view message, std::string_view signature, std::string_view public_key);

std::string hex(platform::Sha256 const& hash);

}
