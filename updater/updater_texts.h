/*
 * Holds the updater's wording as compile-time string views over literals, so the views stay valid
 * for the whole run. Many entries are fragments that end in a space, an open quote or a line
 * break; a value such as a path goes directly after them, and often a second fragment closes the
 * line. Edge spaces, quotes and line breaks therefore matter as much as the words. A few entries
 * are file names, an argument or registry values rather than messages, so editing those changes
 * more than wording.
 */
#pragma once

#include <string_view>

// Every fixed text of the Updater: log lines, message boxes, file names.
namespace updater::texts {

// Main flow.
inline constexpr std::string_view updaters_started = "Updaters started..";
inline constexpr std::string_view no_command_line = "Error: No command line arguments!";
// The trailing space lets the argument's text follow directly; `redacted` is a complete word that
// can stand where such a value would.
inline constexpr std::string_view argument = "Argument: ";
inline constexpr std::string_view redacted = "[redacted]";
// A complete sentence with no slot for a value, so the rejected arguments are not part of it.
inline constexpr std::string_view invalid_handoff
    = "Invalid update process arguments; continuing without process handoff.";
inline constexpr std::string_view need_to_update = "Need to update!";
inline constexpr std::string_view from_autostart = "From autostart!";
inline constexpr std::string_view write_protected_folder = "Write Protected folder!";
// The folder goes after the trailing space: with `D:\App` the line reads `Will pass custom working
// dir: D:\App`.
inline constexpr std::string_view custom_working_dir = "Will pass custom working dir: ";
inline constexpr std::string_view updater_name_is = "Updater name is: ";
inline constexpr std::string_view short_exe_name = "Error: short exe name!";
inline constexpr std::string_view bad_exe_name = "Error: bad exe name!";
inline constexpr std::string_view updater_dir_is = "Updater dir is: ";
inline constexpr std::string_view update_to = "Update to: ";
inline constexpr std::string_view could_not_finish_closing
    = "Could not finish closing Korvane; continuing with copy retries.";
inline constexpr std::string_view version_file_deleted = "Version file deleted!";
inline constexpr std::string_view could_not_delete_version = "Error: could not delete version file";
inline constexpr std::string_view result_arguments = "Result arguments: ";
inline constexpr std::string_view just_updating = "Just updating, the parent relaunches..";
inline constexpr std::string_view trying_unelevated = "Trying to run un-elevated through the desktop shell..";
inline constexpr std::string_view executed_unelevated = "Executed un-elevated through the desktop shell.";
inline constexpr std::string_view closing_log = "Closing log and quitting..";
// This name and `own_name` already include the extension, so code that joins them to a folder must
// not add `.exe` again.
inline constexpr std::string_view default_exe_name = "Korvane.exe";
inline constexpr std::string_view own_name = "Updater.exe";
// The leading dash is part of the argument, so it can be compared with a whole command-line token.
inline constexpr std::string_view no_update_argument = "-noupdate";

// Update copy.
inline constexpr std::string_view update_started = "Update started..";
inline constexpr std::string_view could_not_open_version = "Could not open version file to update registry :(";
inline constexpr std::string_view version_file_read = "Version file read.";
// Opens a quote that `parsing_dir_end` closes: the path `x` between them gives `Parsing dir 'x' in
// update tree..`.
inline constexpr std::string_view parsing_dir = "Parsing dir '";
inline constexpr std::string_view parsing_dir_end = "' in update tree..";
// The log form carries the `Error: ` mark; the constant below has the same failure in plain
// wording. A change of meaning needs both edited.
inline constexpr std::string_view failed_to_find_files_log = "Error: failed to find update files :(";
inline constexpr std::string_view failed_to_find_files = "Failed to find update files";
inline constexpr std::string_view skipped_kdata = "Skipped 'kdata' path '";
inline constexpr std::string_view added_dir = "Added dir '";
// The same characters as `parsing_dir_end`, but a separate constant, so rewording one line leaves
// the other as it is.
inline constexpr std::string_view added_dir_end = "' in update tree..";
// Starts a line with two quoted values, joined by `bad_update_equal`. Paths `a` and `b` give `...
// has Updater.exe! 'a' equal 'b'`, where the last quote must come from a closing fragment.
inline constexpr std::string_view bad_update_has_updater = "Error: bad update, has Updater.exe! '";
inline constexpr std::string_view bad_update_equal = "' equal '";
inline constexpr std::string_view target_binary_found = "Target binary found: '";
// Closes the quote that `target_binary_found` opens and opens a new one for the replacement path,
// which still needs a closing quote after it.
inline constexpr std::string_view changing_to = "', changing to '";
inline constexpr std::string_view skipped_ready_file = "Skipped ready file '";
inline constexpr std::string_view added_file = "Added file '";
// Sits between source and destination: its first character ends the quoted source and its last one
// opens the quoted destination.
inline constexpr std::string_view to_be_copied_to = "' to be copied to '";
inline constexpr std::string_view forcing_dir = "Forcing dir '";
inline constexpr std::string_view forcing_dir_end = "'..";
inline constexpr std::string_view already_exists = "Already exists!";
// The log form leaves an open quote for the path, while `failed_to_create_dir` has no slot, so a
// path cannot simply be appended to it.
inline constexpr std::string_view failed_to_create_dir_log = "Error: failed to create dir '";
inline constexpr std::string_view failed_to_create_dir = "Failed to create directory";
inline constexpr std::string_view copying_file = "Copying file '";
inline constexpr std::string_view copying_to = "' to '";
// Meant for a text of several lines. The source path follows the last line break, and
// `copy_failed_to` brings its own leading break, so source `a` and target `b` give five lines, the
// last three being `a`, `To:` and `b`.
inline constexpr std::string_view copy_failed = "Failed to update Korvane :(\nCould not copy:\n";
inline constexpr std::string_view copy_failed_to = "\nTo:\n";
inline constexpr std::string_view update_succeed = "Update succeed! Clearing folder..";
inline constexpr std::string_view fully_clearing = "Fully clearing path '";
inline constexpr std::string_view failed_to_clear = "Error: failed to clear path! :(";
// Closes a quoted value and ends the line there; `dots_end` closes it and adds two dots.
inline constexpr std::string_view quote_end = "'";
inline constexpr std::string_view dots_end = "'..";
inline constexpr std::string_view update_error_caption = "Update error!";

// The verified copy.
inline constexpr std::string_view failed_to_verify = "Failed to verify the update :(\n";
inline constexpr std::string_view key_missing = "The update key beside the Updater cannot be read.";
inline constexpr std::string_view manifest_missing = "The update has no readable manifest.";
inline constexpr std::string_view signature_missing = "The update has no readable signature.";
// Worded apart from `signature_missing`, so a reader can tell a failed comparison from a signature
// that could not be read at all.
inline constexpr std::string_view signature_wrong = "The signature does not match the manifest.";
inline constexpr std::string_view manifest_malformed = "The manifest is malformed: ";
inline constexpr std::string_view not_in_manifest = "A file is not in the manifest: ";
// The reverse of `not_in_manifest`: there the update holds a file the manifest lacks, here the
// manifest lists a file the update lacks.
inline constexpr std::string_view missing_from_update = "A file of the manifest is missing: ";
inline constexpr std::string_view not_regular = "Not a regular file or folder: ";
inline constexpr std::string_view size_differs = "A file's size differs from the manifest: ";
// Two files of equal size can still hold different bytes, so a content mismatch has a text of its
// own beside `size_differs`.
inline constexpr std::string_view content_differs = "A file's content differs from the manifest: ";
inline constexpr std::string_view failed_to_list_subfolder = "A folder of the update cannot be listed: ";
inline constexpr std::string_view journal_found = "Unfinished update found; rolling it back..";
// The counterpart of `journal_found`: an unfinished update is announced as undone, a finished one
// as carried to its end.
inline constexpr std::string_view journal_finished = "Finished update found; completing it..";
inline constexpr std::string_view journal_unreadable = "Error: the update journal cannot be read :(";
inline constexpr std::string_view rolled_back = "Update rolled back; the staged update is kept.";
// This text says that the journal stays, while `rolled_back` says that the staged update stays, so
// the two must not be swapped.
inline constexpr std::string_view rollback_failed = "Error: rollback incomplete; the journal is kept :(";
// A name on disk: a journal left behind under one name would not be found under another, so a
// rename affects leftovers of an earlier run.
inline constexpr std::string_view journal_name = ".~upd-journal";
// A suffix and not a full name: added to `a.dll` it gives `a.dll.~upd-new`. The `.~upd-` mark also
// appears in the journal's name and in `set_aside_updates`.
inline constexpr std::string_view temporary_suffix = ".~upd-new";
// "kupdates" after a successful update, until it is deleted after the restart.
inline constexpr std::string_view set_aside_updates = "kupdates.~upd-clear";
// A bare file name without a folder; `key_missing` describes its place as beside the Updater.
inline constexpr std::string_view key_file = "update-key.pub";

// Parent wait.
inline constexpr std::string_view waiting_for_parent = "Waiting for update parent ";
inline constexpr std::string_view created = " (created ";
inline constexpr std::string_view created_end = ").";
// The system can give the id of an exited process to a new one, so an id alone does not identify
// the parent; a creation time tells the two apart.
inline constexpr std::string_view process_id_reused = "Update parent already exited; process id was reused.";
inline constexpr std::string_view teardown_timed_out = "Update parent teardown timed out; terminating it.";

// Uninstall entry.
inline constexpr std::string_view updating_registry = "Updating registry..";
inline constexpr std::string_view checking_install_location = "Checking registry install location..";
// This name, `publisher` and `web_address` are plain values without edge spaces or punctuation,
// unlike the progress lines above them.
inline constexpr std::string_view display_name = "Korvane Desktop";
inline constexpr std::string_view publisher = "Korvane";
inline constexpr std::string_view web_address = "https://korvane.app/";

// Un-elevated restart.
inline constexpr std::string_view no_shell_windows = "Error: could not reach the shell windows.";
inline constexpr std::string_view no_desktop_window = "Error: could not find the desktop window.";
inline constexpr std::string_view no_desktop_browser = "Error: could not reach the desktop browser.";
inline constexpr std::string_view no_desktop_view = "Error: could not reach the desktop view.";
inline constexpr std::string_view no_automation_object = "Error: could not reach the desktop automation object.";
inline constexpr std::string_view no_shell_application = "Error: could not reach the desktop shell application.";
inline constexpr std::string_view shell_not_scriptable = "Error: the desktop shell application is not scriptable.";
inline constexpr std::string_view shell_did_not_execute = "The desktop shell did not execute the new version.";
// Covers the case where no invoking user is known; `invoking_user_start_failed` covers a known
// user for whom the start failed.
inline constexpr std::string_view refusing_root_start
    = "Refusing to start the messenger as root: the invoking user cannot be resolved.";
// Followed by the error code and ".".
inline constexpr std::string_view invoking_user_start_failed
    = "Refusing to start the messenger as root: starting it as the invoking user failed with error ";

// Log and error reports.
inline constexpr std::string_view error_code = "\nError code: ";
inline constexpr std::string_view error_message = "\nError message: ";
inline constexpr std::string_view unknown_error = "(Unknown error)";
inline constexpr std::string_view failed_log_directory = "Failed to create log directory";
inline constexpr std::string_view failed_log_file = "Failed to create log file";
// The entry's own text follows the open quote, here and in `failed_log_flush`, so a closing quote
// is still needed after it.
inline constexpr std::string_view failed_log_write = "Failed to write log entry '";
inline constexpr std::string_view failed_log_flush = "Failed to flush log on entry '";
inline constexpr std::string_view log_folder = "DebugLogs";

// Library check.
inline constexpr std::string_view fatal_error_caption = "Fatal Error";
inline constexpr std::string_view no_executable_path = "Could not get executable path!";
inline constexpr std::string_view no_executable_directory = "Could not get executable directory!";
inline constexpr std::string_view cannot_enumerate = "Could not enumerate executable path!";
// Two line breaks leave an empty line before the code, where `error_code` uses a single break.
inline constexpr std::string_view fatal_error_code = "\n\nError Code: ";
// Begins one long warning with a value in each gap between its fragments: the library's name, the
// program found beside it, the folder, and the program again before `dll_new_directory`.
inline constexpr std::string_view unknown_dll = "Unknown DLL library \"";
inline constexpr std::string_view found_in_directory = "\" found in the directory with ";
// Adjacent literals are joined into one string, so the space after the last `DLL` on the first
// line is what keeps it apart from `libraries`.
inline constexpr std::string_view dll_virus
    = ".\n\nThis may be a virus or a malicious program. \n\nPlease remove all DLL "
      "libraries from this directory:\n\n";
inline constexpr std::string_view dll_alternatively = "\n\nAlternatively, you can move ";
inline constexpr std::string_view dll_new_directory = " to a new directory.";

// Crash dumps.
inline constexpr std::string_view dump_program = "Updater";
inline constexpr std::string_view version_label = "0.1.0";
// Equal to `display_name` but a separate constant, so changing one does not change the other.
inline constexpr std::string_view dump_fallback_folder = "Korvane Desktop";

}
