#include "updater/testing/staged_tree.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sodium.h>

#include "base/check.h"
#include "updater/manifest.h"

namespace fs = std::filesystem;

namespace updater::testing {

StagedTree::StagedTree()
{
    BASE_CHECK(sodium_init() >= 0);
    std::string pattern = (fs::temp_directory_path() / "updater-test-XXXXXX").string();
    BASE_CHECK(::mkdtemp(pattern.data()) != nullptr);
    m_root = pattern;
    fs::create_directories(m_root + "/install");
    fs::create_directories(m_root + "/work");
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(public_key, secret_key);
    m_public_key.assign(reinterpret_cast<char*>(public_key), sizeof public_key);
    m_secret_key.assign(reinterpret_cast<char*>(secret_key), sizeof secret_key);
    write("install/update-key.pub", m_public_key);
}

StagedTree::~StagedTree()
{
    std::error_code error;
    fs::remove_all(m_root, error);
}

void StagedTree::write(std::string const& path, std::string_view bytes, unsigned mode) const
{
    fs::path const full = m_root + "/" + path;
    fs::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    fs::permissions(full, static_cast<fs::perms>(mode));
}

std::string StagedTree::read(std::string const& path) const
{
    std::ifstream in(m_root + "/" + path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool StagedTree::exists(std::string const& path) const
{
    std::error_code error;
    return fs::exists(fs::symlink_status(m_root + "/" + path, error));
}

void StagedTree::stage(std::map<std::string, std::string> const& files, std::string const& tree) const
{
    for (auto const& [path, bytes] : files) {
        write("work/" + tree + "/" + path, bytes);
    }
    sign(tree);
}

void StagedTree::sign(std::string const& tree) const { sign_tree(m_root + "/work/" + tree, m_secret_key); }

std::map<std::string, std::string> StagedTree::snapshot(std::string const& folder) const
{
    std::map<std::string, std::string> out;
    fs::path const base = m_root + "/" + folder;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(base, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::string const path = fs::relative(it->path(), base).generic_string();
        auto const status = it->symlink_status();
        if (fs::is_symlink(status)) {
            out[path] = "link:" + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(status)) {
            out[path + "/"] = "";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            out[path] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return out;
}

void sign_tree(std::string const& tree, std::string const& secret_key)
{
    Manifest manifest;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(tree, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::string const path = fs::relative(it->path(), tree).generic_string();
        auto const status = it->symlink_status();
        if (fs::is_directory(status) || path == "ready" || path == manifest_path || path == signature_path) {
            continue;
        }
        std::string bytes;
        if (fs::is_regular_file(status)) {
            std::ifstream in(it->path(), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        ManifestEntry entry;
        entry.path = path;
        entry.size = bytes.size();
        entry.hash = platform::sha256(bytes);
        manifest.entries.push_back(std::move(entry));
    }
    std::sort(
        manifest.entries.begin(), manifest.entries.end(), [](auto const& a, auto const& b) { return a.path < b.path; });
    std::string const text = write_manifest(manifest);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<unsigned char const*>(text.data()), text.size(),
        reinterpret_cast<unsigned char const*>(secret_key.data()));
    fs::create_directories(tree + "/kdata");
    std::ofstream(tree + "/kdata/manifest", std::ios::binary) << text;
    std::ofstream(tree + "/kdata/manifest.sig", std::ios::binary)
        .write(reinterpret_cast<char*>(signature), sizeof signature);
}

}

#include <unistd.h>

#include "updater/updater_main.h"
#include "updater/version_file.h"

namespace updater::testing {

int run_updater(StagedTree const& tree, platform::testing::FakeSystem& system, std::vector<std::string> arguments,
    platform::Files& files)
{
    arguments.insert(arguments.begin(), tree.install() + "Updater.exe");
    system.argument_list = arguments;
    system.own = tree.install() + "Updater.exe";
    system.working = tree.work().substr(0, tree.work().size() - 1);
    char previous[4096];
    BASE_CHECK(::getcwd(previous, sizeof previous) != nullptr);
    BASE_CHECK(::chdir(tree.work().c_str()) == 0);
    int const code = updater_main(system, files);
    BASE_CHECK(::chdir(previous) == 0);
    return code;
}

std::string read_log(StagedTree const& tree, std::string* raw)
{
    std::error_code error;
    for (auto const& entry : fs::directory_iterator(tree.work() + "DebugLogs", error)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        if (raw != nullptr) {
            *raw = bytes;
        }
        std::string out;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            VersionInfo unit;
            unit.length = 2;
            unit.text[0] = static_cast<uint8_t>(bytes[i]);
            unit.text[1] = static_cast<uint8_t>(bytes[i + 1]);
            out += version_text_utf8(unit);
        }
        return out;
    }
    return {};
}

}
