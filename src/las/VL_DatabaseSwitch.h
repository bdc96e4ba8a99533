#pragma once
// Switching the active job database: START NEW DATABASE, OPEN OLD DATABASE and the end of a
// legacy import.
//
// A switch has two halves. The core half (`activate_database_core`, any thread: the UI thread for
// the buttons, the import's worker for an import) opens or creates the new file first and only
// then sets `G_DataBaseFile` and saves it, so the packet pipeline, which resolves the database path
// for every line, never meets a file without its tables; then it reloads from the new file the
// state the pipeline carries between packets (stroke total, WITS-feed flag, job number, the open
// chromatograph cycle, the lag engine's stroke source). A file that cannot be created or opened
// is not switched to: the current database stays active and keeps receiving every packet. The UI
// half (`activate_database_ui`, UI thread) reloads the Home form and tells the charts.
//
// What lies above this layer (the chromatograph store, the Home form, the charts) is reached
// through `DatabaseSwitchHooks`, which the app fills before any thread starts.

#include "core/runtime/VL_Progress.h"

#include "core/store/VL_InfoBlock.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

struct DatabaseSwitchHooks {
    /// Reloads the open chromatograph cycle from the new database. On the core half's thread,
    /// after every switch.
    std::function<void(const std::filesystem::path& db)> seed_open_chromatograph_cycle;
    /// Fills the cycle table from the packets of the new database, reporting through `progress`.
    /// On the core half's thread, after an import only.
    std::function<void(const std::filesystem::path& db, const ProgressCallback& progress)> backfill_chromatograph;
    /// Forgets what the lag engine knows of the stroke source. On the core half's thread, after
    /// every switch.
    std::function<void()> forget_stroke_source;
    /// The 19 values of the Home tab's well-information form; none while the Home tab is not
    /// built. UI thread.
    std::function<std::optional<InfoBlockValues>()> collect_home_values;
    /// Refills the Home form from the active database, when the Home tab is built. UI thread.
    std::function<void()> reload_home;
    /// Ask the lag chart, the gas chart and the Chromatograph tab to reload from the active
    /// database, each when it is built. UI thread; they must not wait for the reload.
    std::function<void()> reload_lag_chart;
    std::function<void()> reload_gas_chart;
    std::function<void()> reload_chromatograph;
};

/// Installs the hooks (the app, before any thread starts; an empty struct removes them).
void set_database_switch_hooks(DatabaseSwitchHooks hooks);
const DatabaseSwitchHooks& database_switch_hooks();

/// "Current Database Name:\r" and the active database's path, for the Files LAS tab's label.
std::string database_label_text();

/// The file name a chooser's answer stands for in the DB folder: its last component, with ".db"
/// added when it has no extension; empty for a path without a file name.
std::string database_file_name_from_choice(std::string_view chosen);

/// True when `chosen` lies directly in the DB folder (the only place a job database is used from).
bool is_in_db_folder(const std::filesystem::path& chosen);

/// The refusal text of OPEN OLD DATABASE for a file outside the DB folder.
std::string open_outside_db_folder_text(const std::filesystem::path& chosen);

/// The error text for a database that could not be created or opened; logging goes on in the
/// active one.
std::string database_not_switched_text(std::string_view file_name);

/// The core half: opens (creating or completing) `file_name` in the DB folder, and only when that
/// succeeded makes it the active database, saves the settings file and reloads the carried state.
/// `rebuild_chromatograph` (after an import) also backfills the cycle table. Each step is
/// announced to `progress`. False, with nothing switched, when the file cannot be created or
/// opened. Any thread; reads no widget.
bool activate_database_core(std::string_view file_name, bool rebuild_chromatograph = false,
                            const ProgressCallback& progress = {});

/// The tab's own parts of the UI half.
struct DatabaseSwitchViews {
    std::function<void()> refresh_database_label;
    std::function<void()> clear_autolog_preview;
};

/// After every switch, UI thread: empties the AutoLog preview, writes a debug note and asks the
/// three charts to reload; a failing hook is logged and the next still runs.
void refresh_after_database_switch(const DatabaseSwitchViews& views);

/// The UI half, UI thread: the database label and the Home form, then
/// `refresh_after_database_switch`. Two notes to `progress`.
void activate_database_ui(const DatabaseSwitchViews& views, const ProgressCallback& progress = {});

/// START NEW DATABASE after the chooser, UI thread: creates (or completes) the file, stores the
/// Home form's values as its well information, then the core half. False, with nothing switched
/// and nothing written into the active database, when the file cannot be created or opened.
bool start_new_database_core(std::string_view file_name);

}  // namespace vl
