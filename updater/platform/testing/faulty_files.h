#pragma once

#include <string>

#include "updater/platform/files.h"

namespace updater::platform::testing {

// Real files with one fault at the `fail_at`-th mutating call (counted from 1; 0 for
// none): that call returns `code` without acting, or, with `stop`, the process ends
// there at once (`_exit(86)`), as a power cut would leave it.
class FaultyFiles final : public Files {
public:
    explicit FaultyFiles(Files& real)
        : m_real(real)
    {
    }

    int fail_at { 0 };
    Code code { EIO };
    bool stop { false };
    int mutations { 0 };
    // Every copy from a path holding this text fails with EBUSY (a file another holds).
    std::string busy_source;
    // Listing a folder whose path holds this text fails with EACCES.
    std::string unlistable;
    // Every log write fails with this code (0: none).
    Code log_error { 0 };

    Code open_folder(std::string const& path, Folder& out) override { return m_real.open_folder(path, out); }
    void close_folder(Folder folder) override { m_real.close_folder(folder); }
    Code list(Folder root, std::string const& path, std::vector<DirectoryEntry>& out) override
    {
        if (!unlistable.empty() && path.find(unlistable) != std::string::npos) {
            return EACCES;
        }
        return m_real.list(root, path, out);
    }
    Code info(Folder root, std::string const& path, EntryInfo& out) override { return m_real.info(root, path, out); }
    Code read_file(Folder root, std::string const& path, uint64_t limit, std::string& out) override
    {
        return m_real.read_file(root, path, limit, out);
    }
    Code copy_file(Folder from_root, std::string const& from, Folder to_root, std::string const& to, uint32_t mode,
        Sha256& hash, uint64_t& size) override
    {
        if (Code fault = mutate()) {
            return fault;
        }
        if (!busy_source.empty() && from.find(busy_source) != std::string::npos) {
            return EBUSY;
        }
        return m_real.copy_file(from_root, from, to_root, to, mode, hash, size);
    }
    Code hash_file(Folder root, std::string const& path, Sha256& hash, uint64_t& size) override
    {
        return m_real.hash_file(root, path, hash, size);
    }
    Code write_file_atomically(Folder root, std::string const& path, std::string_view bytes) override
    {
        return mutate() ?: m_real.write_file_atomically(root, path, bytes);
    }
    Code exchange(Folder root, std::string const& a, std::string const& b) override
    {
        return mutate() ?: m_real.exchange(root, a, b);
    }
    Code rename_new(Folder root, std::string const& from, std::string const& to) override
    {
        return mutate() ?: m_real.rename_new(root, from, to);
    }
    Code make_folder(Folder root, std::string const& path) override
    {
        return mutate() ?: m_real.make_folder(root, path);
    }
    Code remove_file(Folder root, std::string const& path) override
    {
        return mutate() ?: m_real.remove_file(root, path);
    }
    Code remove_folder(Folder root, std::string const& path) override
    {
        return mutate() ?: m_real.remove_folder(root, path);
    }
    Code sync(Folder root) override { return mutate() ?: m_real.sync(root); }
    Code remove_tree(Folder root, std::string const& path) override
    {
        return mutate() ?: m_real.remove_tree(root, path);
    }
    Code create_log(std::string const& path, int& fd) override { return m_real.create_log(path, fd); }
    Code append_log(int fd, std::string_view bytes) override
    {
        return log_error != 0 ? log_error : m_real.append_log(fd, bytes);
    }
    Code flush_log(int fd) override { return m_real.flush_log(fd); }
    void close_log(int fd) override { m_real.close_log(fd); }
    Code make_folder_path(std::string const& path) override { return m_real.make_folder_path(path); }

private:
    Code mutate();
    Files& m_real;
};

}
