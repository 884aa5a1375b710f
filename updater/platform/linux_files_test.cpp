#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "updater/platform/files.h"

namespace updater::platform {
namespace {

namespace fs = std::filesystem;

// A fresh folder, in memory where the machine has one (a deep tree is many inodes).
std::string fresh_folder()
{
    std::error_code error;
    fs::path base = fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm")
                                                                                           : fs::temp_directory_path();
    std::string folder = (base / "updater-files-XXXXXX").string();
    EXPECT_NE(::mkdtemp(folder.data()), nullptr);
    return folder;
}

// A chain of `depth` folders "top/d/d/...", built through descriptors (no path is
// longer than one name), with a file, and every 1,000 levels a link leading outside.
void make_chain(std::string const& folder, size_t depth, std::string const& outside)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (size_t level = 0; level < depth; ++level) {
        char const* name = level == 0 ? "top" : "d";
        ASSERT_EQ(::mkdirat(fd, name, 0755), 0) << "level " << level;
        int below = ::openat(fd, name, O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(below, 0) << "level " << level;
        fd = below;
        int file = ::openat(fd, "f", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(file, 0);
        ::close(file);
        if (level % 1000 == 0) {
            ASSERT_EQ(::symlinkat(outside.c_str(), fd, "out"), 0);
        }
    }
    ::close(fd);
}

TEST(UpdaterLinuxFiles, remove_tree_deletes_a_chain_of_any_depth_and_never_follows_a_link)
{
    std::string const outside = fresh_folder();
    std::ofstream(outside + "/keep") << "kept";
    // Deeper than PATH_MAX allows a path to reach from 3,000 on; 100,000 levels are as
    // many inodes as a shared test machine spares.
    for (size_t depth : { size_t(1), size_t(2), size_t(3000), size_t(100000) }) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        std::string const folder = fresh_folder();
        make_chain(folder, depth, outside);
        Folder root;
        ASSERT_EQ(linux_files().open_folder(folder, root), 0);
        EXPECT_EQ(linux_files().remove_tree(root, "top"), 0);
        EXPECT_EQ(linux_files().remove_tree(root, "top"), static_cast<Code>(ENOENT));
        linux_files().close_folder(root);
        EXPECT_TRUE(fs::is_empty(folder));
        fs::remove(folder);
        EXPECT_TRUE(fs::exists(outside + "/keep"));
    }
    fs::remove_all(outside);
}

TEST(UpdaterLinuxFiles, remove_tree_of_a_file_or_a_link_removes_that_name_only)
{
    std::string const folder = fresh_folder();
    std::ofstream(folder + "/file") << "x";
    fs::create_directory(folder + "/target");
    std::ofstream(folder + "/target/inside") << "y";
    fs::create_directory_symlink(folder + "/target", folder + "/link");
    Folder root;
    ASSERT_EQ(linux_files().open_folder(folder, root), 0);
    EXPECT_EQ(linux_files().remove_tree(root, "file"), 0);
    EXPECT_EQ(linux_files().remove_tree(root, "link"), 0);
    linux_files().close_folder(root);
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/link")));
    EXPECT_TRUE(fs::exists(folder + "/target/inside"));
    EXPECT_FALSE(fs::exists(folder + "/file"));
    fs::remove_all(folder);
}

}
}
