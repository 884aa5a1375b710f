#pragma once

#include <map>
#include <string>
#include <string_view>

namespace updater::testing {

// A temporary installation for tests: "<root>/install/" holds the Updater's folder
// (with a fresh update key), "<root>/work/" is the working folder with "kupdates".
// Removed with everything in it when the object goes.
class StagedTree {
public:
    StagedTree();
    ~StagedTree();
    StagedTree(StagedTree const&) = delete;
    StagedTree& operator=(StagedTree const&) = delete;

    std::string const& root() const { return m_root; }
    // Both end with "/".
    std::string install() const { return m_root + "/install/"; }
    std::string work() const { return m_root + "/work/"; }
    std::string const& public_key() const { return m_public_key; }

    // Writes a file (making its folders) at a path from the root.
    void write(std::string const& path, std::string_view bytes, unsigned mode = 0644) const;
    std::string read(std::string const& path) const;
    bool exists(std::string const& path) const;
    // Stages `files` (paths from the staged tree's root) under "work/<tree>" and signs them.
    void stage(std::map<std::string, std::string> const& files, std::string const& tree = "kupdates/ready") const;
    // Signs "work/<tree>" as it is now.
    void sign(std::string const& tree = "kupdates/ready") const;
    // Every file below `folder` (a path from the root): path -> bytes; a link is "link:<target>".
    std::map<std::string, std::string> snapshot(std::string const& folder) const;

private:
    std::string m_root;
    std::string m_public_key;
    std::string m_secret_key;
};

// The signer's half: a manifest of every file of `tree`, signed with `secret_key`.
void sign_tree(std::string const& tree, std::string const& secret_key);

}

#include <vector>

#include "updater/platform/files.h"
#include "updater/platform/testing/fake_system.h"

namespace updater::testing {

// Runs the Updater in-process in `tree`'s working folder, as "install/Updater.exe"
// with `arguments` after its own name, over `system` and `files`; the exit code.
int run_updater(StagedTree const& tree, platform::testing::FakeSystem& system, std::vector<std::string> arguments,
    platform::Files& files);

// The one debug log of the working folder, UTF-16LE read back as UTF-8; its raw bytes
// in `raw` when given.
std::string read_log(StagedTree const& tree, std::string* raw = nullptr);

}
