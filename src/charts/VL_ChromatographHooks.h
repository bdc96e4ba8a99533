#pragma once
// What the chromatograph cycle store, its view and the unit's timing and calibration exchanges
// need from modules above them: the UI thread, the serial port, the uploads, the legacy import
// and the Chromatograph tab. The app fills the struct before any thread starts; a hook left empty
// is skipped (an empty `post_to_ui` means that no main window exists yet).
//
// Threads: the hooks marked "any thread" may be called from the acquisition thread, the import
// worker and the remote link's upload threads; the others only on the UI thread.

#include "core/link/VL_PortHandle.h"
#include "core/store/VL_Chromatograph.h"

#include <filesystem>
#include <functional>
#include <string_view>

namespace vl {

struct ChromatographHooks {
    // --- Main window --------------------------------------------------------------------------
    /// Any thread: queues `fn` on the UI thread and never waits; false when no main window exists.
    std::function<bool(std::function<void()> fn)> post_to_ui;
    /// UI thread: runs `fn` on the UI thread after `ms` milliseconds. Empty: a Qt single-shot timer.
    std::function<void(int ms, std::function<void()> fn)> start_ui_timer;

    // --- Serial link --------------------------------------------------------------------------
    /// UI thread: the unit's port as the paced writer sees it; nullptr while there is none.
    std::function<PortHandle*()> serial_port;

    // --- Uploads and legacy import --------------------------------------------------------------
    /// Acquisition thread: queues the upload record of a cycle stored live.
    std::function<void(const ChromatographRecord& record)> upload_chromatograph_record;
    /// Import worker: true once the operator has asked the running import to stop.
    std::function<bool()> import_cancel_requested;
    /// Any thread: true while the legacy import writes (or is about to replace) this file.
    std::function<bool(const std::filesystem::path& db)> mdb_import_blocks_database_path;

    // --- Chromatograph tab -------------------------------------------------------------------
    /// Any thread: posts the tab's showing of the newest record; does nothing while no tab exists.
    std::function<void()> schedule_show_latest_cg_record;
    /// UI thread: the tab's "TIMING HAS BEEN SET" notice.
    std::function<void()> show_timing_set_confirmation;
    /// UI thread: refills the tab's "Cycle data" columns.
    std::function<void()> refresh_cycle_data;
    /// UI thread: a click on the peak button with this label ("C1 Peak" ... "NC5 Peak"); false
    /// when the tab does not exist.
    std::function<bool(std::string_view label)> press_peak_button;
    /// UI thread: disarms the tab's peak mode.
    std::function<void()> disarm_peak_mode;
};

/// Installs the hooks (app start-up before any thread runs; tests). An empty struct removes them.
void set_chromatograph_hooks(ChromatographHooks hooks);

/// The hooks in force.
const ChromatographHooks& chromatograph_hooks();

/// Queues `fn` on the UI thread through the hook; false (nothing queued) when no main window exists.
bool post_chromatograph_ui(std::function<void()> fn);

/// Runs `fn` on the UI thread after `ms` milliseconds (UI thread).
void start_chromatograph_ui_timer(int ms, std::function<void()> fn);

}  // namespace vl
