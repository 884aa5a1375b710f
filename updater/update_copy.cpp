/*
 * Installs a staged, signed update so that an interruption can be undone or completed later.
 * run_update walks and verifies the staged tree, copies each file under a temporary name next to
 * its target, then swaps the copies in. A journal in the target folder records the plan and the
 * phase, and it is rewritten before each step that changes what recovery has to do. roll_back and
 * finish work from that journal: the first restores the originals before "done", the second
 * deletes them after it. Both can be run again when they were stopped halfway.
 */
#include "updater/update_copy.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>

#include <sodium.h>

#include "updater/manifest.h"
#include "updater/options.h"
#include "updater/updater_texts.h"
#include "updater/version_file.h"

namespace updater {

using platform::Code;
using platform::EntryType;
using platform::Folder;

namespace {

// parse_journal compares this line whole, newline included, so a journal that begins with anything
// else is treated as unreadable.
constexpr std::string_view journal_header = "korvane-update-journal 1\n";
constexpr std::string_view failed_journal = "Failed to write the update journal";
// One pass over a file makes at most 100 attempts with a 100 ms pause after each transient
// failure, so a file that stays busy costs about 10 seconds of pauses before the box appears.
constexpr int copy_attempts = 100;
constexpr uint32_t copy_pause_milliseconds = 100;

// Tells a later run what it may find. Copying: no target has been touched yet. Swapping: some
// targets may already be the new files. Done: the new tree is complete and the temporaries that
// remain are originals.
enum class Phase { Copying, Swapping, Done };

// run_update fills in all the fields, but the journal keeps just the hash, the target and whether
// a file is replaced. An Item from parse_journal has empty source and staged paths, size 0 and the
// default mode, so recovery code must not rely on those.
struct Item {
    std::string source; // from the working folder
    std::string staged; // from the staged tree's root
    std::string target; // from the target folder
    platform::Sha256 hash {};
    uint64_t size { 0 };
    uint32_t mode { 0644 };
    bool replaces { false };
};

// Folders stand parent before child, as the breadth-first walk met them: creating them needs that
// order and roll_back reverses it. Items stand in the order in which they are swapped.
struct Journal {
    Phase phase { Phase::Copying };
    std::vector<std::string> folders;
    std::vector<Item> items;
};

// The name is derived each time and not stored, so run_update, roll_back and finish must all
// arrive at the same one. With a different suffix, the temporaries of a journal already on disk
// would no longer be found.
std::string temporary_of(std::string const& target) { return target + std::string(texts::temporary_suffix); }

// Writes the form that parse_journal reads back. The path comes last on its line and runs to the
// newline, so it may contain spaces.
std::string journal_text(Journal const& journal)
{
    std::string out(journal_header);
    out += journal.phase == Phase::Copying ? "phase copying\n"
        : journal.phase == Phase::Swapping ? "phase swapping\n"
                                           : "phase done\n";
    for (auto const& folder : journal.folders) {
        out += "dir " + folder + "\n";
    }
    for (auto const& item : journal.items) {
        out += std::string(item.replaces ? "swap " : "new ") + hex(item.hash) + " " + item.target + "\n";
    }
    return out;
}

// Accepts the whole text or nothing: an unknown line, a bad path or a bad hash gives nullopt, and
// the callers then leave the files alone. If several phase lines occur, the last one counts.
std::optional<Journal> parse_journal(std::string_view text)
{
    if (text.substr(0, journal_header.size()) != journal_header) {
        return std::nullopt;
    }
    Journal journal;
    size_t at = journal_header.size();
    bool has_phase = false;
    while (at < text.size()) {
        auto const end = text.find('\n', at);
        // The last line must end in a newline too, so a text cut off in the middle of a line is
        // rejected and not read as a shorter path.
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line == "phase copying" || line == "phase swapping" || line == "phase done") {
            journal.phase = line == "phase copying" ? Phase::Copying
                : line == "phase swapping"          ? Phase::Swapping
                                                    : Phase::Done;
            has_phase = true;
        } else if (line.substr(0, 4) == "dir ") {
            journal.folders.emplace_back(line.substr(4));
            // Paths read from disk are checked before use, because recovery deletes by them.
            if (!is_valid_staged_path(journal.folders.back())) {
                return std::nullopt;
            }
        } else if (line.substr(0, 4) == "new " || line.substr(0, 5) == "swap ") {
            Item item;
            item.replaces = line[0] == 's';
            line.remove_prefix(item.replaces ? 5 : 4);
            // After the word come 64 digits, a space and at least one character of path, hence 66.
            // "new ", 64 digits and " a" leave exactly 66 characters, with the path at index 65.
            if (line.size() < 66 || line[64] != ' ') {
                return std::nullopt;
            }
            for (size_t i = 0; i < 32; ++i) {
                // Takes lowercase hex; an uppercase digit gives -1 and rejects the journal. The
                // pair "a7" gives 10 and 7, so the byte is 10 * 16 + 7 = 167.
                auto digit = [](char c) {
                    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
                };
                int high = digit(line[2 * i]);
                int low = digit(line[2 * i + 1]);
                if (high < 0 || low < 0) {
                    return std::nullopt;
                }
                item.hash[i] = static_cast<uint8_t>(high * 16 + low);
            }
            item.target = std::string(line.substr(65));
            if (!is_valid_staged_path(item.target)) {
                return std::nullopt;
            }
            journal.items.push_back(std::move(item));
        } else {
            return std::nullopt;
        }
    }
    // Without this check the default, Copying, would stand, and a half-swapped installation would
    // be treated as if no target had changed.
    if (!has_phase) {
        return std::nullopt;
    }
    return journal;
}

// The folders the run opened once, closed when it ends.
class Folders {
public:
    Folders(platform::Files& files)
        : m_files(files)
    {
    }
    // Runs on each return path of the function that holds the object, also after a failed open.
    // Handles copied out of it, such as working and target in run_update, must not be used beyond
    // that.
    ~Folders()
    {
        m_files.close_folder(working);
        m_files.close_folder(target);
    }
    platform::Files& m_files;
    Folder working {};
    Folder target {};
};

// Deletions here count ENOENT as success, which lets an interrupted rollback or finish start again
// from the beginning.
bool missing(Code code) { return code == ENOENT; }

// Undoes a journal that never reached "done": every swapped file goes back, every
// created name goes. Inspects the files themselves, so it holds for any instant at
// which a run stopped. False when something could not be undone.
bool roll_back(Context& context, Folder target, Journal const& journal)
{
    auto& files = context.files;
    bool complete = true;
    // Records a failure without stopping, so the remaining items are still worked through; the
    // flag then keeps the journal on disk.
    auto note = [&](Code code) {
        if (code != 0 && !missing(code)) {
            complete = false;
        }
    };
    for (auto const& item : journal.items) {
        std::string const temporary = temporary_of(item.target);
        platform::EntryInfo info;
        bool const has_temporary = files.info(target, temporary, info) == 0;
        // A journal still in the Copying phase has no changed targets, so its temporaries and new
        // folders are all there is to remove.
        if (journal.phase == Phase::Swapping) {
            if (!item.replaces) {
                // Renaming a new file uses up its temporary. While the temporary exists the rename
                // has not happened, and the target name is left alone. Once it is gone, the target
                // is the new file, or an earlier rollback already removed the copy and there is no
                // target, which note accepts.
                if (!has_temporary) {
                    note(files.remove_file(target, item.target));
                }
            } else if (has_temporary) {
                // An exchange leaves both names in place, so the contents have to tell whether it
                // happened. Let N be the new file and O the original. N at the target and O at the
                // temporary means swapped, and a second exchange reverses it. O at the target and
                // N at the temporary means not yet swapped. N at both means old and new are
                // identical and nothing needs to move.
                platform::Sha256 at_target {};
                platform::Sha256 at_temporary {};
                uint64_t size = 0;
                Code a = files.hash_file(target, item.target, at_target, size);
                Code b = files.hash_file(target, temporary, at_temporary, size);
                if (a == 0 && b == 0 && at_target == item.hash && at_temporary != item.hash) {
                    note(files.exchange(target, temporary, item.target));
                } else if (a != 0 || b != 0) {
                    note(a != 0 ? a : b);
                }
            }
        }
        if (has_temporary) {
            note(files.remove_file(target, temporary));
        }
    }
    // Deepest first: with "a" and "a/b" recorded, "a/b" has to go before "a" can be empty.
    for (auto it = journal.folders.rbegin(); it != journal.folders.rend(); ++it) {
        note(files.remove_folder(target, *it));
    }
    if (!complete) {
        context.log.write(texts::rollback_failed);
        return false;
    }
    // The undo must reach the disk before the journal goes; in the other order a power loss could
    // leave half-swapped files with no record of them. The second sync makes the deletion of the
    // journal last.
    note(files.sync(target));
    note(files.remove_file(target, std::string(texts::journal_name)));
    note(files.sync(target));
    if (!complete) {
        context.log.write(texts::rollback_failed);
        return false;
    }
    context.log.write(texts::rolled_back);
    return true;
}

// Rolls back what the journal on disk says (none: nothing was created).
bool roll_back_from_disk(Context& context, Folder target)
{
    // Goes by the file and not by the journal run_update holds in memory, because after a failed
    // journal write the two can differ in phase.
    std::string text;
    Code code = context.files.read_file(target, std::string(texts::journal_name), 64ull << 20, text);
    if (missing(code)) {
        return true;
    }
    auto journal = code == 0 ? parse_journal(text) : std::nullopt;
    if (!journal) {
        context.log.write(texts::journal_unreadable);
        return false;
    }
    return roll_back(context, target, *journal);
}

// The staged tree was refused: say why, clear it, leave the installation alone.
bool refuse(Context& context, std::string_view reason)
{
    // The result is false in every case, so callers can return it directly.
    std::string const text = std::string(texts::failed_to_verify) + std::string(reason);
    context.log.write(text);
    context.system.message_box(text, texts::update_error_caption, platform::BoxButtons::Ok);
    clear_update_folders(context);
    return false;
}

bool has_set_aside_updates(Context& context, Folder working)
{
    platform::EntryInfo info;
    return context.files.info(working, std::string(texts::set_aside_updates), info) == 0;
}

// Deletes the staging set aside by a successful update; false when it stays.
bool remove_set_aside_updates(Context& context, Folder working)
{
    Code code = context.files.remove_tree(working, std::string(texts::set_aside_updates));
    if (code != 0 && !missing(code)) {
        context.log.write(texts::failed_to_clear);
        return false;
    }
    return true;
}

// Completes a journal that reached "done": the originals go, then the staged tree, and
// the journal; a run stopped on the way is completed by the next. The staging set
// aside goes last: while the journal stays, its presence says that "kupdates" is no
// longer the applied update's (the restarted messenger may stage the next one there).
bool finish(Context& context, Folder working, Folder target, Journal const& journal)
{
    auto& files = context.files;
    bool complete = true;
    std::vector<std::string> temporaries;
    // For a replaced file the temporary now holds the original. For a new file that name vanished
    // with the rename, so its ENOENT is ignored below, as it is for originals that a stopped pass
    // already deleted.
    for (auto const& item : journal.items) {
        temporaries.push_back(temporary_of(item.target));
    }
    std::vector<Code> codes;
    files.remove_files(target, temporaries, codes);
    for (Code code : codes) {
        if (code != 0 && !missing(code)) {
            complete = false;
        }
    }
    if (!has_set_aside_updates(context, working) && !clear_update_folders(context)) {
        complete = false;
    }
    // Returning here keeps the journal in phase Done, so the next run repeats the pass. The sync
    // makes the deletions last before their record is removed.
    if (!complete || files.sync(target) != 0) {
        return false;
    }
    Code code = files.remove_file(target, std::string(texts::journal_name));
    if (code != 0 && !missing(code)) {
        return false;
    }
    if (files.sync(target) != 0) {
        return false;
    }
    return remove_set_aside_updates(context, working);
}

// After a successful update the staging leaves at once, by one rename: deleting its
// thousands of files waits until the messenger runs again. Only a
// "kupdates" holding nothing but the staged trees is set aside; anything else is
// cleared in place as before.
bool set_aside_update_folders(Context& context, Folder working)
{
    auto& files = context.files;
    std::vector<platform::DirectoryEntry> entries;
    Code code = files.list(working, "kupdates", entries);
    // all_of is true for an empty list, so an empty "kupdates" is set aside as well; one that
    // could not be listed is not.
    bool const only_trees = code == 0 && std::all_of(entries.begin(), entries.end(), [](auto const& entry) {
        return entry.name == "ready" || entry.name == "temp";
    });
    // The order of these terms matters: staging left from an earlier update has to free the name
    // before the rename can take it. A failure of either falls back to deleting in place.
    if (!only_trees || !remove_set_aside_updates(context, working)
        || files.rename_new(working, "kupdates", std::string(texts::set_aside_updates)) != 0) {
        return clear_update_folders(context);
    }
    // Logs the same lines as clear_update_folders, although the trees are still on disk under
    // their new name until finish deletes them.
    for (std::string_view path : { "kupdates/ready", "kupdates/temp" }) {
        context.log.write(std::string(texts::fully_clearing) + std::string(path) + std::string(texts::dots_end));
    }
    return true;
}

// What run_update learns from the staged tree before it looks at the installation. The kdata files
// are checked against the manifest but do not become Items, so they are not copied to the target.
struct Walk {
    std::vector<std::string> folders; // from the target folder
    std::vector<Item> items;
    std::vector<std::string> kdata_files; // from the staged root
};

}

// ETXTBSY means a program file is in use as a running program, and EINTR that a signal cut the
// call short. An error such as ENOSPC, a full disk, is not in the list and leads straight to the
// box.
bool is_transient_copy_error(Code code) { return code == EBUSY || code == ETXTBSY || code == EAGAIN || code == EINTR; }

// Opens "." itself and so does not depend on what the caller has open. The second tree is tried
// even if the first fails, and a tree that does not exist counts as cleared.
bool clear_update_folders(Context& context)
{
    Folder working;
    if (context.files.open_folder(".", working) != 0) {
        return false;
    }
    bool cleared = true;
    for (std::string_view path : { "kupdates/ready", "kupdates/temp" }) {
        context.log.write(std::string(texts::fully_clearing) + std::string(path) + std::string(texts::dots_end));
        Code code = context.files.remove_tree(working, std::string(path));
        if (code != 0 && !missing(code)) {
            context.log.write(texts::failed_to_clear);
            cleared = false;
        }
    }
    // Another's file in "kupdates" may keep it; a failure of our own keeps the journal.
    Code code = context.files.remove_folder(working, "kupdates");
    // POSIX lets the removal of a folder that is not empty fail with either ENOTEMPTY or EEXIST,
    // hence both.
    if (code != 0 && !missing(code) && code != ENOTEMPTY && code != EEXIST) {
        cleared = false;
    }
    context.files.close_folder(working);
    return cleared;
}

// run_update does not look for an old journal before it writes its own, so this has to run first,
// and a false result has to stop the update.
bool recover_unfinished_update(Context& context)
{
    Folders folders(context.files);
    if (context.files.open_folder(context.target_folder, folders.target) != 0
        || context.files.open_folder(".", folders.working) != 0) {
        return true;
    }
    std::string text;
    Code code = context.files.read_file(folders.target, std::string(texts::journal_name), 64ull << 20, text);
    if (missing(code)) {
        // A run stopped while deleting the staging set aside.
        (void)remove_set_aside_updates(context, folders.working);
        return true;
    }
    auto journal = code == 0 ? parse_journal(text) : std::nullopt;
    if (!journal) {
        context.log.write(texts::journal_unreadable);
        return false;
    }
    // Once "done" is written some originals may already be deleted, so there is no way back and
    // the run is completed instead.
    if (journal->phase != Phase::Done) {
        context.log.write(texts::journal_found);
        return roll_back(context, folders.target, *journal);
    }
    context.log.write(texts::journal_finished);
    return finish(context, folders.working, folders.target, *journal);
}

// Acts on a journal in phase Done and on nothing else. A journal in an earlier phase is left to
// recover_unfinished_update, and so is staging set aside whose journal is already gone. The result
// of finish is dropped because that same function picks up whatever remains.
void finish_update_after_restart(Context& context)
{
    Folders folders(context.files);
    std::string text;
    if (context.files.open_folder(context.target_folder, folders.target) != 0
        || context.files.open_folder(".", folders.working) != 0
        || context.files.read_file(folders.target, std::string(texts::journal_name), 64ull << 20, text) != 0) {
        return;
    }
    auto journal = parse_journal(text);
    if (journal && journal->phase == Phase::Done) {
        (void)finish(context, folders.working, folders.target, *journal);
    }
}

// The stages must keep their order: choose, walk, verify, plan, copy, swap. Nothing in the target
// folder changes before the first journal write, so earlier returns need no rollback; from that
// write on, each failure path rolls back from disk before it returns false.
bool run_update(Context& context)
{
    auto& files = context.files;
    auto& log = context.log;
    log.write(texts::update_started);

    Folders folders(files);
    if (Code code = files.open_folder(".", folders.working); code != 0) {
        log.write(texts::failed_to_find_files_log);
        log.show_error(texts::failed_to_find_files, code);
        return false;
    }
    Folder const working = folders.working;

    // Choose the tree.
    platform::EntryInfo marker;
    // A regular file named "ready" inside the temp tree selects that tree; without it
    // "kupdates/ready" is used. A folder of that name does not count.
    bool const use_temp = files.info(working, "kupdates/temp/ready", marker) == 0 && marker.type == EntryType::Regular;
    std::string const source = use_temp ? "kupdates/temp" : "kupdates/ready";
    std::string const version_folder = source + "/kdata";

    // Read the version file.
    std::string version_bytes;
    // A version file that cannot be read is no failure at this point; context.version is merely
    // left empty. The bytes are kept so that the manifest check further down covers exactly what
    // was parsed here.
    bool const has_version = files.read_file(working, version_folder + "/version", 1 << 20, version_bytes) == 0;
    context.version = {};
    if (!has_version) {
        log.write(texts::could_not_open_version);
    } else {
        context.version = read_version(version_bytes);
        log.write(texts::version_file_read);
    }

    // Walk the tree breadth first.
    Walk walk;
    std::deque<std::string> queue { source };
    while (!queue.empty()) {
        std::string const folder = queue.front();
        queue.pop_front();
        // Strips the source and its slash. With source "kupdates/temp" (13 characters),
        // "kupdates/temp/plugins" is cut at 14 and gives "plugins". The root itself has length 13,
        // fails the test and is not recorded as a folder to create.
        if (folder.size() > source.size() + 1) {
            std::string const relative = folder.substr(source.size() + 1);
            walk.folders.push_back(relative);
            log.write(std::string(texts::parsing_dir) + context.target_folder + relative + "/"
                + std::string(texts::parsing_dir_end));
        }
        std::vector<platform::DirectoryEntry> entries;
        if (Code code = files.list(working, folder, entries); code != 0) {
            // No staged tree at all means there is nothing to install, which counts as success. A
            // subfolder that has vanished is a failure.
            if (folder == source && missing(code)) {
                return true;
            }
            log.write(texts::failed_to_find_files_log);
            log.show_error(texts::failed_to_find_files, code);
            clear_update_folders(context);
            return false;
        }
        // The order of a directory listing depends on the file system; sorting makes the log and
        // the order of copying the same for the same tree.
        std::sort(entries.begin(), entries.end(), [](auto const& a, auto const& b) { return a.name < b.name; });
        for (auto const& entry : entries) {
            std::string const full = folder + "/" + entry.name;
            std::string const staged = full.substr(source.size() + 1);
            if (full == version_folder) {
                log.write(std::string(texts::skipped_kdata) + full + std::string(texts::quote_end));
                continue;
            }
            if (entry.type == EntryType::Directory) {
                queue.push_back(full);
                log.write(std::string(texts::added_dir) + full + std::string(texts::added_dir_end));
                continue;
            }
            if (entry.type != EntryType::Regular) {
                return refuse(context, std::string(texts::not_regular) + staged);
            }
            std::string target = staged;
            // target_folder is joined without a separator, so it must end in a slash. A tree that
            // would overwrite the Updater itself is dropped as a whole, with a log line and no
            // box.
            if (equals_ignoring_case(context.target_folder + target, context.updater_path)) {
                log.write(std::string(texts::bad_update_has_updater) + context.target_folder + target
                    + std::string(texts::bad_update_equal) + context.updater_path + std::string(texts::quote_end));
                clear_update_folders(context);
                return false;
            }
            if (equals_ignoring_case(target, texts::default_exe_name)
                && context.options.exe_name != texts::default_exe_name) {
                log.write(std::string(texts::target_binary_found) + context.target_folder + target
                    + std::string(texts::changing_to) + context.target_folder + context.options.exe_name
                    + std::string(texts::quote_end));
                // Just the target changes. The staged path keeps the packaged name, because the
                // manifest is searched by it.
                target = context.options.exe_name;
            }
            // The marker belongs to the staging and is not part of the update, so it becomes no
            // Item and is not looked up in the manifest.
            if (equals_ignoring_case(full, "kupdates/temp/ready")) {
                log.write(std::string(texts::skipped_ready_file) + full + std::string(texts::quote_end));
                continue;
            }
            log.write(std::string(texts::added_file) + full + std::string(texts::to_be_copied_to)
                + context.target_folder + target + std::string(texts::quote_end));
            walk.items.push_back({ full, staged, target });
        }
    }

    // The staged kdata files other than the manifest and its signature.
    {
        std::deque<std::string> kdata { version_folder };
        while (!kdata.empty()) {
            std::string const folder = kdata.front();
            kdata.pop_front();
            std::vector<platform::DirectoryEntry> entries;
            if (Code code = files.list(working, folder, entries); code != 0) {
                if (folder == version_folder && missing(code)) {
                    break;
                }
                return refuse(context, std::string(texts::failed_to_list_subfolder) + folder.substr(source.size() + 1));
            }
            for (auto const& entry : entries) {
                std::string const staged = (folder + "/" + entry.name).substr(source.size() + 1);
                if (entry.type == EntryType::Directory) {
                    kdata.push_back(folder + "/" + entry.name);
                } else if (entry.type != EntryType::Regular) {
                    return refuse(context, std::string(texts::not_regular) + staged);
                } else if (staged != manifest_path && staged != signature_path) {
                    walk.kdata_files.push_back(staged);
                }
            }
        }
    }

    // Verify: the manifest under the key beside the Updater, then the tree against it.
    std::string key;
    {
        Folder own;
        // The key is read from the Updater's folder and not from the staged tree, so a tree cannot
        // bring along the key it is checked with. Its length must match exactly, 32 bytes in
        // libsodium; any other length is reported like a missing key.
        if (files.open_folder(context.updater_folder, own) != 0) {
            return refuse(context, texts::key_missing);
        }
        Code code = files.read_file(own, std::string(texts::key_file), 64, key);
        files.close_folder(own);
        if (code != 0 || key.size() != crypto_sign_PUBLICKEYBYTES) {
            return refuse(context, texts::key_missing);
        }
    }
    std::string manifest_text;
    if (files.read_file(working, source + "/" + std::string(manifest_path), max_manifest_bytes, manifest_text) != 0) {
        return refuse(context, texts::manifest_missing);
    }
    std::string signature;
    if (files.read_file(working, source + "/" + std::string(signature_path), 256, signature) != 0) {
        return refuse(context, texts::signature_missing);
    }
    // The signature covers the raw text and is checked before parsing, so the entries used below
    // come from signed text.
    if (!signature_is_valid(manifest_text, signature, key)) {
        return refuse(context, texts::signature_wrong);
    }
    auto manifest = parse_manifest(manifest_text);
    if (!manifest) {
        return refuse(context, manifest.error().text());
    }
    // The map points into manifest->entries, so that container must stay unchanged while the map
    // is in use.
    std::map<std::string, ManifestEntry const*> expected;
    for (auto const& entry : manifest->entries) {
        expected.emplace(entry.path, &entry);
    }
    size_t found = 0;
    for (auto& item : walk.items) {
        auto it = expected.find(item.staged);
        if (it == expected.end()) {
            return refuse(context, std::string(texts::not_in_manifest) + item.staged);
        }
        platform::EntryInfo info;
        if (files.info(working, item.source, info) != 0 || info.type != EntryType::Regular) {
            return refuse(context, std::string(texts::missing_from_update) + item.staged);
        }
        if (info.size != it->second->size) {
            return refuse(context, std::string(texts::size_differs) + item.staged);
        }
        // The size is compared now, the content later: this is the expected hash, which the copy
        // loop compares with the hash of what was copied.
        item.hash = it->second->hash;
        item.size = it->second->size;
        // Keeps the permission bits and drops set-user-ID, set-group-ID and sticky: 04755 becomes
        // 0755.
        item.mode = info.mode & 0777;
        ++found;
    }
    for (auto const& staged : walk.kdata_files) {
        auto it = expected.find(staged);
        if (it == expected.end()) {
            return refuse(context, std::string(texts::not_in_manifest) + staged);
        }
        // These files are not copied, so no later step would check their content; they are hashed
        // here.
        platform::Sha256 hash {};
        uint64_t size = 0;
        if (staged == "kdata/version" && has_version) {
            // The bytes already read are the ones the uninstall entry will use.
            hash = platform::sha256(version_bytes);
            size = version_bytes.size();
        } else if (files.hash_file(working, source + "/" + staged, hash, size) != 0) {
            return refuse(context, std::string(texts::missing_from_update) + staged);
        }
        if (size != it->second->size) {
            return refuse(context, std::string(texts::size_differs) + staged);
        }
        if (hash != it->second->hash) {
            return refuse(context, std::string(texts::content_differs) + staged);
        }
        ++found;
    }
    // The walks meet each path once and each was looked up in the manifest, so equal counts mean
    // that no listed file is absent. With 5 entries and 4 found, the search names the first entry
    // without a file.
    if (found != expected.size()) {
        for (auto const& entry : manifest->entries) {
            bool seen = std::any_of(walk.items.begin(), walk.items.end(), [&](Item const& item) {
                return item.staged == entry.path;
            }) || std::find(walk.kdata_files.begin(), walk.kdata_files.end(), entry.path) != walk.kdata_files.end();
            if (!seen) {
                return refuse(context, std::string(texts::missing_from_update) + entry.path);
            }
        }
    }

    // Plan against the installation: which folders are new, which files replace one.
    if (Code code = files.open_folder(context.target_folder, folders.target); code != 0) {
        log.write(std::string(texts::failed_to_create_dir_log) + context.target_folder + std::string(texts::dots_end));
        log.show_error(texts::failed_to_create_dir, code);
        return false;
    }
    Folder const target = folders.target;
    Journal journal;
    for (auto const& folder : walk.folders) {
        std::string const path = context.target_folder + folder + "/";
        log.write(std::string(texts::forcing_dir) + path + std::string(texts::forcing_dir_end));
        platform::EntryInfo info;
        Code code = files.info(target, folder, info);
        if (code == 0 && info.type == EntryType::Directory) {
            log.write(texts::already_exists);
            continue;
        }
        // Something other than a folder holds the name. The lookup itself succeeded, so an error
        // code is supplied for the message.
        if (code == 0) {
            code = ENOTDIR;
        }
        if (!missing(code)
            || std::find(journal.folders.begin(), journal.folders.end(), folder) != journal.folders.end()) {
            log.write(std::string(texts::failed_to_create_dir_log) + path + std::string(texts::dots_end));
            log.show_error(texts::failed_to_create_dir, code);
            return false;
        }
        // A folder inside another missing folder is recorded as well, after its parent.
        journal.folders.push_back(folder);
    }
    for (auto& item : walk.items) {
        platform::EntryInfo info;
        Code code = files.info(target, item.target, info);
        if (code == 0 && info.type == EntryType::Directory) {
            code = EISDIR;
        }
        if (code != 0 && !missing(code)) {
            std::string const text = log.error_text(std::string(texts::copy_failed) + item.source
                    + std::string(texts::copy_failed_to) + context.target_folder + item.target,
                code);
            log.write(text);
            context.system.message_box(text, texts::update_error_caption, platform::BoxButtons::Ok);
            return false;
        }
        // At this point the code is 0 or ENOENT. The flag chooses between exchange and rename_new
        // in the swap and, through the journal, how roll_back undoes the item.
        item.replaces = code == 0;
    }
    // The messenger's executable goes last, so that it starts only over a complete tree.
    std::stable_partition(walk.items.begin(), walk.items.end(),
        [&](Item const& item) { return item.target != context.options.exe_name; });
    journal.items = walk.items;

    // Unlike refuse, this keeps the staged tree, so the same update can be tried again.
    auto fail = [&](std::string_view message, Code code) {
        log.show_error(message, code);
        (void)roll_back_from_disk(context, target);
        return false;
    };

    // Commit point 1: the plan is on disk before anything is created.
    journal.phase = Phase::Copying;
    if (Code code = files.write_file_atomically(target, std::string(texts::journal_name), journal_text(journal));
        code != 0) {
        return fail(failed_journal, code);
    }
    for (auto const& folder : journal.folders) {
        if (Code code = files.make_folder(target, folder); code != 0) {
            log.write(std::string(texts::failed_to_create_dir_log) + context.target_folder + folder + "/"
                + std::string(texts::dots_end));
            return fail(texts::failed_to_create_dir, code);
        }
    }
    // Every file's first attempt at once; then each in order, as if one after another:
    // its result, its retries, its box.
    std::vector<platform::CopyJob> first_attempts;
    for (auto const& item : journal.items) {
        first_attempts.push_back({ item.source, temporary_of(item.target), item.mode });
    }
    // Each job's code, hash and size are read back from first_attempts under the same index as its
    // item.
    files.copy_files(working, target, first_attempts);
    for (size_t index = 0; index < journal.items.size(); ++index) {
        auto const& item = journal.items[index];
        std::string const target_path = context.target_folder + item.target;
        // The first pass over a file starts from the batch result and makes up to 99 further
        // copies. After a Retry the flag is already false, so all 100 attempts are new copies.
        bool first_attempt_done = true;
        for (;;) {
            log.write(std::string(texts::copying_file) + item.source + std::string(texts::copying_to) + target_path
                + std::string(texts::dots_end));
            Code code = 0;
            for (int attempt = 0; attempt < copy_attempts; ++attempt) {
                platform::Sha256 hash {};
                uint64_t size = 0;
                std::string const temporary = temporary_of(item.target);
                if (first_attempt_done) {
                    auto const& done = first_attempts[index];
                    code = done.code;
                    hash = done.hash;
                    size = done.size;
                    first_attempt_done = false;
                } else {
                    code = files.copy_file(working, item.source, target, temporary, item.mode, hash, size);
                }
                if (code == 0 && (hash != item.hash || size != item.size)) {
                    // Changed after the check: the staged tree is not what was signed.
                    (void)files.remove_file(target, temporary);
                    (void)roll_back_from_disk(context, target);
                    // The rollback comes first, so it has already run while refuse shows its box
                    // and clears the staged tree.
                    return refuse(context, std::string(texts::content_differs) + item.staged);
                }
                if (code == 0) {
                    break;
                }
                (void)files.remove_file(target, temporary);
                if (!is_transient_copy_error(code)) {
                    break;
                }
                context.system.sleep_milliseconds(copy_pause_milliseconds);
            }
            if (code == 0) {
                break;
            }
            std::string const text = log.error_text(
                std::string(texts::copy_failed) + item.source + std::string(texts::copy_failed_to) + target_path, code);
            log.write(text);
            // Any answer other than Retry cancels the whole update, including the files already
            // copied.
            if (context.system.message_box(text, texts::update_error_caption, platform::BoxButtons::RetryCancel)
                != platform::BoxAnswer::Retry) {
                (void)roll_back_from_disk(context, target);
                return false;
            }
        }
    }
    // Commit point 2: every copy is on disk before any is swapped in.
    if (Code code = files.sync(target); code != 0) {
        return fail(failed_journal, code);
    }
    // This must be on disk before the first exchange. If a run stopped between swaps under
    // "copying", roll_back would leave the new targets in place and delete the temporaries, which
    // by then hold originals.
    journal.phase = Phase::Swapping;
    if (Code code = files.write_file_atomically(target, std::string(texts::journal_name), journal_text(journal));
        code != 0) {
        return fail(failed_journal, code);
    }
    for (auto const& item : journal.items) {
        std::string const temporary = temporary_of(item.target);
        // An exchange keeps the original under the temporary name until finish deletes it, and
        // that is what roll_back puts back. A new file has no original, so a plain rename is
        // enough.
        Code code = item.replaces ? files.exchange(target, temporary, item.target)
                                  : files.rename_new(target, temporary, item.target);
        if (code != 0) {
            std::string const text = log.error_text(std::string(texts::copy_failed) + item.source
                    + std::string(texts::copy_failed_to) + context.target_folder + item.target,
                code);
            log.write(text);
            context.system.message_box(text, texts::update_error_caption, platform::BoxButtons::Ok);
            (void)roll_back_from_disk(context, target);
            return false;
        }
    }
    // Commit point 3: the new tree is in place; from here a stopped run is finished, not undone.
    if (Code code = files.sync(target); code != 0) {
        return fail(failed_journal, code);
    }
    journal.phase = Phase::Done;
    if (Code code = files.write_file_atomically(target, std::string(texts::journal_name), journal_text(journal));
        code != 0) {
        return fail(failed_journal, code);
    }
    log.write(texts::update_succeed);
    // What is left is only cleaning, mostly after the restart; a failure leaves the
    // journal for the next run.
    (void)set_aside_update_folders(context, working);
    // The journal is still on disk in phase Done. finish_update_after_restart or, failing that,
    // recover_unfinished_update deletes the originals and then the journal.
    context.cleanup_after_restart = true;
    return true;
}

}
