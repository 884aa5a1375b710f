#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "updater/platform/files.h"

namespace updater::platform {

namespace {

Code last_errno() { return errno == 0 ? EIO : static_cast<Code>(errno); }

// Opens `path` below `root` without following a link anywhere on the way.
int open_beneath(Folder root, std::string const& path, int flags, mode_t mode = 0)
{
    open_how how {};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    std::string const& p = path.empty() ? std::string(".") : path;
    for (;;) {
        long fd = syscall(SYS_openat2, root.fd, p.c_str(), &how, sizeof how);
        if (fd >= 0 || errno != EINTR) {
            return static_cast<int>(fd);
        }
    }
}

// The folder holding `path`'s last name, opened without links, and that name.
struct Parent {
    int fd { -1 };
    std::string leaf;
    ~Parent()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

Code open_parent(Folder root, std::string const& path, Parent& out)
{
    auto const slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    out.leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (out.leaf.empty() || out.leaf == "." || out.leaf == "..") {
        return EINVAL;
    }
    out.fd = open_beneath(root, folder, O_RDONLY | O_DIRECTORY);
    return out.fd < 0 ? last_errno() : 0;
}

// Reads `fd` to its end, handing each chunk to `take`; the first code `take` returns ends the read.
template<typename Take> Code read_chunks(int fd, Take&& take)
{
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return last_errno();
        }
        if (n == 0) {
            return 0;
        }
        if (Code code = take(buffer, static_cast<size_t>(n))) {
            return code;
        }
    }
}

Code write_all(int fd, char const* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return last_errno();
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

Code sync_fd(int fd) { return ::fsync(fd) == 0 ? 0 : last_errno(); }

EntryType type_of(mode_t mode)
{
    if (S_ISREG(mode)) {
        return EntryType::Regular;
    }
    if (S_ISDIR(mode)) {
        return EntryType::Directory;
    }
    if (S_ISLNK(mode)) {
        return EntryType::Link;
    }
    return EntryType::Other;
}

// Runs `work(i)` for every i below `count`, on this thread and up to `helpers` more
// (fewer for a short list), all joined before the return: the program is
// single-threaded again afterwards (it forks to change identity).
template<typename Work> void for_each_at_once(size_t count, size_t helpers, Work const& work)
{
    std::atomic<size_t> next { 0 };
    auto run = [&] {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            work(i);
        }
    };
    size_t const processors = std::max(1u, std::thread::hardware_concurrency());
    helpers = std::min({ helpers, processors - 1, count / 8 });
    std::vector<std::thread> threads;
    try {
        for (size_t i = 0; i < helpers; ++i) {
            threads.emplace_back(run);
        }
    } catch (std::system_error const&) {
        // No more threads: the ones there are, and this one, do the rest.
    }
    run();
    for (auto& thread : threads) {
        thread.join();
    }
}

// Copies overlap their hashing and the file system's work per file; deletions mostly
// wait for the disk (a freed block's bitmap may have to be read first).
constexpr size_t copy_helpers = 3;
constexpr size_t removal_helpers = 7;

// The names in an open folder but "." and ".." (the descriptor stays open).
Code names_of(int fd, std::vector<std::string>& out)
{
    int const copy = ::dup(fd);
    if (copy < 0) {
        return last_errno();
    }
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        Code code = last_errno();
        ::close(copy);
        return code;
    }
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            Code code = errno == 0 ? 0 : last_errno();
            ::closedir(dir);
            return code;
        }
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            out.emplace_back(name);
        }
    }
}

class LinuxFiles final : public Files {
public:
    Code open_folder(std::string const& path, Folder& out) override
    {
        int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return last_errno();
        }
        out.fd = fd;
        return 0;
    }
    void close_folder(Folder folder) override
    {
        if (folder.fd >= 0) {
            ::close(folder.fd);
        }
    }

    Code list(Folder root, std::string const& path, std::vector<DirectoryEntry>& out) override
    {
        out.clear();
        int fd = open_beneath(root, path, O_RDONLY | O_DIRECTORY);
        if (fd < 0) {
            return last_errno();
        }
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            Code code = last_errno();
            ::close(fd);
            return code;
        }
        for (;;) {
            errno = 0;
            dirent* entry = ::readdir(dir);
            if (entry == nullptr) {
                Code code = errno == 0 ? 0 : last_errno();
                ::closedir(dir);
                return code;
            }
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            struct stat st { };
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                Code code = last_errno();
                ::closedir(dir);
                return code;
            }
            out.push_back({ std::string(name), type_of(st.st_mode) });
        }
    }

    Code info(Folder root, std::string const& path, EntryInfo& out) override
    {
        Parent parent;
        if (Code code = open_parent(root, path, parent)) {
            return code;
        }
        struct stat st { };
        if (::fstatat(parent.fd, parent.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return last_errno();
        }
        out = { type_of(st.st_mode), static_cast<uint64_t>(st.st_size), static_cast<uint32_t>(st.st_mode & 07777) };
        return 0;
    }

    Code read_file(Folder root, std::string const& path, uint64_t limit, std::string& out) override
    {
        out.clear();
        int fd = open_beneath(root, path, O_RDONLY);
        if (fd < 0) {
            return last_errno();
        }
        struct stat st { };
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return EINVAL;
        }
        Code code = read_chunks(fd, [&](char const* data, size_t n) -> Code {
            if (out.size() + n > limit) {
                return EFBIG;
            }
            out.append(data, n);
            return 0;
        });
        ::close(fd);
        return code;
    }

    Code copy_file(Folder from_root, std::string const& from, Folder to_root, std::string const& to, uint32_t mode,
        Sha256& hash, uint64_t& size) override
    {
        size = 0;
        int in = open_beneath(from_root, from, O_RDONLY);
        if (in < 0) {
            return last_errno();
        }
        struct stat st { };
        if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(in);
            return EINVAL;
        }
        int out = open_beneath(to_root, to, O_WRONLY | O_CREAT | O_EXCL, static_cast<mode_t>(mode & 0777));
        if (out < 0) {
            Code code = last_errno();
            ::close(in);
            return code;
        }
        Sha256Hasher hasher;
        Code code = read_chunks(in, [&](char const* data, size_t n) -> Code {
            hasher.update(data, n);
            if (Code failed = write_all(out, data, n)) {
                return failed;
            }
            size += n;
            return 0;
        });
        if (code == 0) {
            // The umask must not narrow the staged mode.
            if (::fchmod(out, static_cast<mode_t>(mode & 0777)) != 0) {
                code = last_errno();
            }
        }
        ::close(in);
        if (::close(out) != 0 && code == 0) {
            code = last_errno();
        }
        hash = hasher.finish();
        return code;
    }

    void copy_files(Folder from_root, Folder to_root, std::vector<CopyJob>& jobs) override
    {
        for_each_at_once(jobs.size(), copy_helpers, [&](size_t i) {
            auto& job = jobs[i];
            job.code = copy_file(from_root, job.from, to_root, job.to, job.mode, job.hash, job.size);
        });
    }

    void remove_files(Folder root, std::vector<std::string> const& paths, std::vector<Code>& codes) override
    {
        codes.assign(paths.size(), 0);
        for_each_at_once(paths.size(), removal_helpers, [&](size_t i) { codes[i] = remove_file(root, paths[i]); });
    }

    Code hash_file(Folder root, std::string const& path, Sha256& hash, uint64_t& size) override
    {
        size = 0;
        int in = open_beneath(root, path, O_RDONLY);
        if (in < 0) {
            return last_errno();
        }
        Sha256Hasher hasher;
        char buffer[1 << 16];
        for (;;) {
            ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                Code code = last_errno();
                ::close(in);
                return code;
            }
            if (n == 0) {
                break;
            }
            hasher.update(buffer, static_cast<size_t>(n));
            size += static_cast<uint64_t>(n);
        }
        ::close(in);
        hash = hasher.finish();
        return 0;
    }

    Code write_file_atomically(Folder root, std::string const& path, std::string_view bytes) override
    {
        Parent parent;
        if (Code code = open_parent(root, path, parent)) {
            return code;
        }
        std::string const temporary = parent.leaf + ".~upd-write";
        ::unlinkat(parent.fd, temporary.c_str(), 0);
        int fd = ::openat(parent.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            return last_errno();
        }
        Code code = write_all(fd, bytes.data(), bytes.size());
        if (code == 0) {
            code = sync_fd(fd);
        }
        if (::close(fd) != 0 && code == 0) {
            code = last_errno();
        }
        if (code == 0 && ::renameat(parent.fd, temporary.c_str(), parent.fd, parent.leaf.c_str()) != 0) {
            code = last_errno();
        }
        if (code != 0) {
            ::unlinkat(parent.fd, temporary.c_str(), 0);
            return code;
        }
        return sync_fd(parent.fd);
    }

    Code exchange(Folder root, std::string const& a, std::string const& b) override
    {
        return rename2(root, a, b, RENAME_EXCHANGE);
    }
    Code rename_new(Folder root, std::string const& from, std::string const& to) override
    {
        return rename2(root, from, to, RENAME_NOREPLACE);
    }

    Code make_folder(Folder root, std::string const& path) override
    {
        Parent parent;
        if (Code code = open_parent(root, path, parent)) {
            return code;
        }
        if (::mkdirat(parent.fd, parent.leaf.c_str(), 0755) != 0) {
            return last_errno();
        }
        return 0;
    }

    Code remove_file(Folder root, std::string const& path) override { return unlink(root, path, 0); }
    Code remove_folder(Folder root, std::string const& path) override { return unlink(root, path, AT_REMOVEDIR); }

    // Iterative, with one open folder at a time: a tree of any depth goes, whatever
    // PATH_MAX and the descriptor limit say. Each folder's names are read once and kept
    // with its identity; climbing back through ".." must land on the folder that was
    // left, so a folder moved meanwhile never leads the deletion outside the tree.
    Code remove_tree(Folder root, std::string const& path) override
    {
        Parent parent;
        if (Code code = open_parent(root, path, parent)) {
            return code;
        }
        struct stat st { };
        if (::fstatat(parent.fd, parent.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return last_errno();
        }
        if (!S_ISDIR(st.st_mode)) {
            return ::unlinkat(parent.fd, parent.leaf.c_str(), 0) == 0 ? 0 : last_errno();
        }
        struct Level {
            std::string name; // in the folder above
            dev_t device;
            ino_t inode;
            std::vector<std::string> children;
            size_t next { 0 };
        };
        std::vector<Level> levels;
        Code first = 0;
        auto note = [&](Code code) {
            if (first == 0) {
                first = code;
            }
        };
        // Opens `name` below `at`, a folder it must be, and reads its names.
        auto enter = [&](int at, std::string const& name, int& fd) -> Code {
            fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                return last_errno();
            }
            struct stat own { };
            std::vector<std::string> children;
            Code code = ::fstat(fd, &own) == 0 ? names_of(fd, children) : last_errno();
            if (code != 0) {
                ::close(fd);
                fd = -1;
                return code;
            }
            // Everything but folders goes at once; the folders are kept to descend into.
            std::vector<std::string> folders;
            std::vector<std::string> others;
            for (auto& child : children) {
                struct stat child_st { };
                if (::fstatat(fd, child.c_str(), &child_st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno != ENOENT) {
                        note(last_errno());
                    }
                } else {
                    (S_ISDIR(child_st.st_mode) ? folders : others).push_back(std::move(child));
                }
            }
            std::vector<Code> codes(others.size(), 0);
            for_each_at_once(others.size(), removal_helpers, [&](size_t i) {
                codes[i] = ::unlinkat(fd, others[i].c_str(), 0) == 0 || errno == ENOENT ? 0 : last_errno();
            });
            for (Code failed : codes) {
                if (failed != 0) {
                    note(failed);
                }
            }
            levels.push_back({ name, own.st_dev, own.st_ino, std::move(folders) });
            return 0;
        };
        int fd = -1;
        if (Code code = enter(parent.fd, parent.leaf, fd)) {
            return code;
        }
        while (!levels.empty()) {
            Level& level = levels.back();
            if (level.next < level.children.size()) {
                std::string const child = level.children[level.next++];
                int below = -1;
                if (Code code = enter(fd, child, below)) {
                    if (code != ENOENT) {
                        note(code);
                    }
                    continue;
                }
                ::close(fd);
                fd = below;
                continue;
            }
            // Every name of this folder is handled: climb and remove it.
            std::string const name = level.name;
            levels.pop_back();
            int above = parent.fd;
            bool owned = false;
            if (!levels.empty()) {
                above = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                struct stat above_st { };
                if (above < 0 || ::fstat(above, &above_st) != 0 || above_st.st_dev != levels.back().device
                    || above_st.st_ino != levels.back().inode) {
                    // Moved away under us: stop here rather than delete elsewhere.
                    Code code = above < 0 ? last_errno() : ESTALE;
                    if (above >= 0) {
                        ::close(above);
                    }
                    ::close(fd);
                    return first != 0 ? first : code;
                }
                owned = true;
            }
            ::close(fd);
            if (::unlinkat(above, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
                note(last_errno());
            }
            fd = owned ? above : -1;
        }
        return first;
    }

    Code sync(Folder root) override { return ::syncfs(root.fd) == 0 ? 0 : last_errno(); }

    Code create_log(std::string const& path, int& fd) override
    {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        return fd < 0 ? last_errno() : 0;
    }
    Code append_log(int fd, std::string_view bytes) override { return write_all(fd, bytes.data(), bytes.size()); }
    Code flush_log(int fd) override { return ::fdatasync(fd) == 0 ? 0 : last_errno(); }
    void close_log(int fd) override { ::close(fd); }
    Code make_folder_path(std::string const& path) override
    {
        return ::mkdir(path.c_str(), 0755) == 0 ? 0 : last_errno();
    }

private:
    Code rename2(Folder root, std::string const& from, std::string const& to, unsigned flags)
    {
        Parent a;
        Parent b;
        if (Code code = open_parent(root, from, a)) {
            return code;
        }
        if (Code code = open_parent(root, to, b)) {
            return code;
        }
        if (::renameat2(a.fd, a.leaf.c_str(), b.fd, b.leaf.c_str(), flags) != 0) {
            return last_errno();
        }
        return 0;
    }

    Code unlink(Folder root, std::string const& path, int flags)
    {
        Parent parent;
        if (Code code = open_parent(root, path, parent)) {
            return code;
        }
        if (::unlinkat(parent.fd, parent.leaf.c_str(), flags) != 0) {
            return last_errno();
        }
        return 0;
    }
};

}

Files& linux_files()
{
    static LinuxFiles files;
    return files;
}

}
