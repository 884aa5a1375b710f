#pragma once

#include "updater/context.h"

namespace updater {

// Puts the staged update in place: picks the staged tree, reads its version file,
// walks it, verifies the signed manifest against it, then copies every file beside
// its target, checks each copy's hash and swaps the copies in (the messenger's
// executable last), under a journal in the target folder. True when the update is in
// place, or when there is no staged tree. False after a refusal (the staged tree is
// cleared, the installation untouched) or a failure (rolled back, the staged tree kept
// for a retry); a box has said why, except for a staged Updater.
bool run_update(Context& context);

// Finishes or rolls back what an interrupted run left, as its journal says. False
// when the journal cannot be read or the rollback is incomplete (the journal stays and
// nothing further may be copied).
bool recover_unfinished_update(Context& context);

// Deletes what a successful update left for after the restart: the originals it
// replaced, the staging set aside, then the journal. Quiet but for a failed deletion.
void finish_update_after_restart(Context& context);

// Deletes both staged trees and the "kupdates" folder (links as names, never followed);
// false when a tree could not be deleted.
bool clear_update_folders(Context& context);

// Errors worth another attempt after a pause (a busy file); others fail at once.
bool is_transient_copy_error(platform::Code code);

}
