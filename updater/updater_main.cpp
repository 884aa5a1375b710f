/*
 * Runs the updater from its command line to the restart of the messenger. The arguments and the
 * executable's own path fill the Context, whose target folder decides both where files go and
 * where the messenger is started from. An unfinished earlier update is recovered first, then the
 * staged one is copied, then the messenger is started, and deletions that can wait come last. The
 * start is reached after a failed update too; the exit code reports just a requested update that
 * did not complete.
 */
#include "updater/updater_main.h"

#include "updater/context.h"
#include "updater/library_check.h"
#include "updater/options.h"
#include "updater/parent_wait.h"
#include "updater/unelevated_start.h"
#include "updater/uninstall_entry.h"
#include "updater/update_copy.h"
#include "updater/updater_texts.h"

namespace updater {

namespace {

// The ready path is tried only when the temp one cannot be removed, so a call deletes at most one
// file. The paths are relative to the working folder. A failure is logged and does not change the
// exit code.
void delete_version_file(Context& context)
{
    platform::Folder working;
    bool deleted = false;
    if (context.files.open_folder(".", working) == 0) {
        deleted = context.files.remove_file(working, "kupdates/temp/kdata/version") == 0
            || context.files.remove_file(working, "kupdates/ready/kdata/version") == 0;
        context.files.close_folder(working);
    }
    context.log.write(deleted ? texts::version_file_deleted : texts::could_not_delete_version);
}

void start_messenger(Context& context)
{
    auto& log = context.log;
    auto const& options = context.options;
    auto restart = restart_arguments(options);
    // The log gets restart_text, in which the key is redacted, and not the list that is passed on.
    log.write(std::string(texts::result_arguments) + restart_text(options));
    if (options.just_update) {
        log.write(texts::just_updating);
        return;
    }
    // DEVIATION: without a good own name there is no folder to start from; nothing is
    // searched for by name, so only an absolute target folder is started from.
    if (context.target_folder.empty() || context.target_folder.front() != '/') {
        return;
    }
    std::string const program = context.target_folder + options.exe_name;
    if (options.write_protected) {
        log.write(texts::trying_unelevated);
        // This start goes without the no-update argument. If it fails, control falls through to
        // the direct start below.
        std::vector<std::string> arguments { program };
        arguments.insert(arguments.end(), restart.begin(), restart.end());
        if (shell_execute_unelevated(context, program, arguments)) {
            log.write(texts::executed_unelevated);
            return;
        }
    }
    std::vector<std::string> arguments { program, std::string(texts::no_update_argument) };
    arguments.insert(arguments.end(), restart.begin(), restart.end());
    // The messenger runs widgets and fetches from the network: never with root's rights
    // on behalf of someone else. When root acts for a user (sudo, pkexec) and the
    // session start did not happen, the direct start takes that user's identity, or
    // nothing starts; only a plain root session starts it as itself.
    platform::DesktopShell user;
    switch (context.system.invoking_user(user)) {
    case platform::InvokingUser::None:
        (void)context.system.start_process(program, arguments, context.target_folder);
        break;
    case platform::InvokingUser::Unknown:
        log.write(texts::refusing_root_start);
        break;
    case platform::InvokingUser::Found:
        // A failure ends here without falling back to start_process, which would start the
        // messenger as root.
        if (platform::Code code = context.system.shell_execute(user, program, arguments, context.target_folder);
            code != 0) {
            log.write(std::string(texts::invoking_user_start_failed) + std::to_string(code) + ".");
        }
        break;
    }
}

}

int updater_main(platform::System& system, platform::Files& files)
{
    restrict_dll_search(system);
    Log log(system, files);
    log.open();
    Context context { system, files, log };
    log.write(texts::updaters_started);
    int exit_code = 0;

    auto const arguments = system.arguments();
    bool good_name = false;
    // Without arguments the target folder stays empty, so nothing is started and the exit code is
    // 0.
    if (!arguments) {
        log.write(texts::no_command_line);
        context.options.exe_name = texts::default_exe_name;
    } else {
        scan_arguments(*arguments, context.options, log);
        auto& options = context.options;
        if (options.write_protected) {
            context.target_folder = options.write_protected_folder;
            // Files are joined to the folder by concatenation: it must end with one.
            if (!context.target_folder.empty() && context.target_folder.back() != '/') {
                context.target_folder += '/';
            }
        }
        // The own path is the executable itself, never a relative argv[0].
        auto const own = system.own_path();
        context.updater_path = own ? *own : std::string();
        log.write(std::string(texts::updater_name_is) + context.updater_path);
        // A bare name with no folder before it is refused too, and the length check keeps the
        // subtraction below from wrapping. From /opt/k/Updater.exe, 18 characters, the 11 of the
        // name are cut and /opt/k/ is left.
        if (context.updater_path.size() <= texts::own_name.size()) {
            log.write(texts::short_exe_name);
        } else if (!ends_with_ignoring_case(context.updater_path, texts::own_name)) {
            log.write(texts::bad_exe_name);
        } else {
            good_name = true;
            context.updater_folder
                = context.updater_path.substr(0, context.updater_path.size() - texts::own_name.size());
            log.write(std::string(texts::updater_dir_is) + context.updater_folder);
            if (!options.write_protected) {
                context.target_folder = context.updater_folder;
            }
            log.write(std::string(texts::update_to) + context.target_folder);
        }
        if (good_name) {
            // Recovery runs without -update too. If it fails, a requested update is not attempted
            // and counts as failed.
            bool const recovered = recover_unfinished_update(context);
            if (options.update) {
                bool done = false;
                if (recovered) {
                    if (options.parent_process_id != 0 && options.handoff_valid) {
                        platform::Code code
                            = wait_for_parent(context, options.parent_process_id, options.parent_creation_time);
                        // A failed wait is just logged; the update is tried anyway.
                        if (code != 0) {
                            log.write(log.error_text(texts::could_not_finish_closing, code));
                        }
                    }
                    done = run_update(context);
                }
                if (done) {
                    update_uninstall_entry(context);
                } else {
                    exit_code = 1;
                }
            }
            // Done whether the update succeeded or not.
            if (options.write_protected) {
                delete_version_file(context);
            }
        } else if (options.update) {
            exit_code = 1;
        }
    }
    start_messenger(context);
    // Runs after the start so that the messenger does not wait for these deletions.
    if (context.cleanup_after_restart) {
        finish_update_after_restart(context);
    }
    log.write(texts::closing_log);
    log.close();
    return exit_code;
}

}
