// update-sign: makes the update key pair and signs a staged tree.
//   update-sign keygen DIR        writes DIR/update-key.pub and DIR/update-key.sec
//   update-sign sign SECRET TREE  writes TREE/kdata/manifest and TREE/kdata/manifest.sig
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sodium.h>
#include <sys/stat.h>

#include "updater/manifest.h"

namespace fs = std::filesystem;

namespace {

bool write_bytes(fs::path const& path, std::string_view bytes, fs::perms perms)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        return false;
    }
    std::error_code error;
    fs::permissions(path, perms, error);
    return !error;
}

std::optional<std::string> read_bytes(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int keygen(fs::path const& folder)
{
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(public_key, secret_key);
    bool ok = write_bytes(folder / "update-key.pub", { reinterpret_cast<char*>(public_key), sizeof public_key },
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read)
        && write_bytes(folder / "update-key.sec", { reinterpret_cast<char*>(secret_key), sizeof secret_key },
            fs::perms::owner_read | fs::perms::owner_write);
    sodium_memzero(secret_key, sizeof secret_key);
    if (!ok) {
        std::fprintf(stderr, "update-sign: cannot write the keys into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}

int sign(fs::path const& secret_path, fs::path const& tree)
{
    auto secret = read_bytes(secret_path);
    if (!secret || secret->size() != crypto_sign_SECRETKEYBYTES) {
        std::fprintf(stderr, "update-sign: %s is no secret key\n", secret_path.c_str());
        return 1;
    }
    updater::Manifest manifest;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(tree, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        auto const status = it->symlink_status();
        std::string const path = fs::relative(it->path(), tree).generic_string();
        if (fs::is_directory(status)) {
            continue;
        }
        if (path == "ready" || path == updater::manifest_path || path == updater::signature_path) {
            continue;
        }
        if (!fs::is_regular_file(status)) {
            std::fprintf(stderr, "update-sign: not a regular file: %s\n", path.c_str());
            return 1;
        }
        if (!updater::is_valid_staged_path(path)) {
            std::fprintf(stderr, "update-sign: a name the update may not hold: %s\n", path.c_str());
            return 1;
        }
        auto bytes = read_bytes(it->path());
        if (!bytes) {
            std::fprintf(stderr, "update-sign: cannot read %s\n", path.c_str());
            return 1;
        }
        updater::ManifestEntry entry;
        entry.path = path;
        entry.size = bytes->size();
        entry.hash = updater::platform::sha256(*bytes);
        manifest.entries.push_back(std::move(entry));
    }
    if (error) {
        std::fprintf(stderr, "update-sign: cannot walk %s: %s\n", tree.c_str(), error.message().c_str());
        return 1;
    }
    std::sort(
        manifest.entries.begin(), manifest.entries.end(), [](auto const& a, auto const& b) { return a.path < b.path; });
    std::string const text = updater::write_manifest(manifest);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<unsigned char const*>(text.data()), text.size(),
        reinterpret_cast<unsigned char const*>(secret->data()));
    sodium_memzero(secret->data(), secret->size());
    fs::create_directories(tree / "kdata", error);
    auto const perms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    if (error || !write_bytes(tree / updater::manifest_path, text, perms)
        || !write_bytes(
            tree / updater::signature_path, { reinterpret_cast<char*>(signature), sizeof signature }, perms)) {
        std::fprintf(stderr, "update-sign: cannot write the manifest into %s\n", tree.c_str());
        return 1;
    }
    return 0;
}

}

int main(int argc, char** argv)
{
    if (sodium_init() < 0) {
        std::fprintf(stderr, "update-sign: libsodium cannot start\n");
        return 1;
    }
    std::string const command = argc > 1 ? argv[1] : "";
    if (command == "keygen" && argc == 3) {
        return keygen(argv[2]);
    }
    if (command == "sign" && argc == 4) {
        return sign(argv[2], argv[3]);
    }
    std::fprintf(stderr, "usage: update-sign keygen DIR | update-sign sign SECRET-KEY TREE\n");
    return 2;
}
