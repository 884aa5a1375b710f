#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "updater/platform/sha256.h"
#include "updater/platform/system.h"

namespace updater::platform {

enum class EntryType { Regular, Directory, Link, Other };

struct DirectoryEntry {
    std::string name;
    EntryType type { EntryType::Other };
};

struct EntryInfo {
    EntryType type { EntryType::Other };
    uint64_t size { 0 };
    uint32_t mode { 0 };
};

// One file of a batch copy: what `copy_file` takes and gives.
struct CopyJob {
    std::string from;
    std::string to;
    uint32_t mode { 0644 };
    Code code { 0 };
    Sha256 hash {};
    uint64_t size { 0 };
};

// A folder opened once (a descriptor); every path below is relative to one, uses "/"
// and is resolved without following any link (openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS), so a planted link never redirects a write or a deletion.
struct Folder {
    int fd { -1 };
};

// The file operations of the update copy and the log (CreateFileW, ReadFile, WriteFile,
// FlushFileBuffers, CopyFileW, MoveFileExW, DeleteFileW, CreateDirectoryW,
// RemoveDirectoryW, FindFirstFileExW, SHFileOperationW). Each returns 0 or an errno
// value. Only `write_file_atomically` and `sync` reach the disk before they return;
// the copy puts `sync` at its commit points.
class Files {
public:
    virtual ~Files() = default;

    // Opens an absolute folder, or one relative to the working folder.
    virtual Code open_folder(std::string const& path, Folder& out) = 0;
    virtual void close_folder(Folder folder) = 0;

    // The entries of a folder, "." and ".." left out.
    virtual Code list(Folder root, std::string const& path, std::vector<DirectoryEntry>& out) = 0;
    // The entry itself, never what a link points at.
    virtual Code info(Folder root, std::string const& path, EntryInfo& out) = 0;
    // A whole regular file of at most `limit` bytes (EFBIG above it).
    virtual Code read_file(Folder root, std::string const& path, uint64_t limit, std::string& out) = 0;
    // Creates `to` (it must not exist) with the bytes of regular file `from` and mode
    // `mode`, hashing and counting them as they are written.
    virtual Code copy_file(Folder from_root, std::string const& from, Folder to_root, std::string const& to,
        uint32_t mode, Sha256& hash, uint64_t& size)
        = 0;
    // `copy_file` of every job, each job taking its own result; the Linux files copy
    // several at once, in no set order.
    virtual void copy_files(Folder from_root, Folder to_root, std::vector<CopyJob>& jobs)
    {
        for (auto& job : jobs) {
            job.code = copy_file(from_root, job.from, to_root, job.to, job.mode, job.hash, job.size);
        }
    }
    // SHA-256 and size of a regular file.
    virtual Code hash_file(Folder root, std::string const& path, Sha256& hash, uint64_t& size) = 0;
    // Replaces `path` with `bytes` at once: written beside it, fsynced, renamed over it.
    virtual Code write_file_atomically(Folder root, std::string const& path, std::string_view bytes) = 0;
    // renameat2 with RENAME_EXCHANGE: the two names swap their files at one instant.
    virtual Code exchange(Folder root, std::string const& a, std::string const& b) = 0;
    // renameat2 with RENAME_NOREPLACE.
    virtual Code rename_new(Folder root, std::string const& from, std::string const& to) = 0;
    virtual Code make_folder(Folder root, std::string const& path) = 0;
    virtual Code remove_file(Folder root, std::string const& path) = 0;
    virtual Code remove_folder(Folder root, std::string const& path) = 0;
    // `remove_file` of every path, each giving its own code; the Linux files remove
    // several at once (a deletion may wait for the disk).
    virtual void remove_files(Folder root, std::vector<std::string> const& paths, std::vector<Code>& codes)
    {
        codes.clear();
        for (auto const& path : paths) {
            codes.push_back(remove_file(root, path));
        }
    }
    // syncfs: everything written so far on the file system of `root` reaches the disk.
    virtual Code sync(Folder root) = 0;
    // Deletes a tree; a link is deleted as a name, never followed.
    virtual Code remove_tree(Folder root, std::string const& path) = 0;

    // The log file: created (or truncated), appended to, fdatasynced after each entry.
    virtual Code create_log(std::string const& path, int& fd) = 0;
    virtual Code append_log(int fd, std::string_view bytes) = 0;
    virtual Code flush_log(int fd) = 0;
    virtual void close_log(int fd) = 0;
    // CreateDirectoryW of a folder by path (the log and dump folders).
    virtual Code make_folder_path(std::string const& path) = 0;
};

// The Linux files.
Files& linux_files();

}
