#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "updater/log.h"
#include "updater/platform/files.h"
#include "updater/platform/system.h"

namespace updater {

// The parsed command line.
struct UpdaterOptions {
    bool update { false };
    uint32_t parent_process_id { 0 };
    uint64_t parent_creation_time { 0 };
    bool handoff_valid { true };
    bool autostart { false };
    bool just_update { false };
    bool debug { false };
    bool start_in_tray { false };
    bool write_protected { false };
    std::string work_dir;
    // Opaque; handed on unchanged and never logged.
    std::string key;
    std::string exe_name;
    std::string write_protected_folder;
};

// What the version file held: the number (0 for none), the text length in bytes and
// the UTF-16LE text.
struct VersionInfo {
    uint32_t number { 0 };
    uint32_t length { 0 };
    std::array<uint8_t, 64> text {};
};

// The state of one run, shared by the steps of the main flow.
struct Context {
    platform::System& system;
    platform::Files& files;
    Log& log;
    UpdaterOptions options {};
    // The program's own absolute path, its folder (ending in "/"), and the folder the
    // update goes into (ending in "/").
    std::string updater_path {};
    std::string updater_folder {};
    std::string target_folder {};
    VersionInfo version {};
    // The update is in place; its originals and staging are deleted after the restart.
    bool cleanup_after_restart { false };
    // Each of the parent wait's two waits (shorter only in tests of real processes).
    uint32_t parent_wait_milliseconds { 5000 };
};

}
