/*
 * Moves the program to another job database in a core half and a UI half. The core half proves
 * that the new file opens, then changes `G_DataBaseFile` and reloads from that file the state
 * carried between packets; a refused file returns before the name changes. Starting a new database
 * puts one step in front, writing the well information into the new file. The UI half relies on
 * the core half having run, because the label reads the active path. Both reach the upper layers
 * through one process-wide hooks struct without a lock, hence the need to fill it before threads
 * start.
 */
#include "las/VL_DatabaseSwitch.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Utf8.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_InfoBlockStore.h"
#include "core/store/VL_Wits.h"
#include "las/VL_MdbImport.h"

#include <fmt/format.h>

#include <system_error>

namespace vl {

namespace {

// The function-local static is built on first use, so the order in which other units initialise
// does not matter.
DatabaseSwitchHooks& hooks_storage() {
    static DatabaseSwitchHooks hooks;
    return hooks;
}

template <typename F>
void call_logged(std::string_view context, const F& hook) {
    // An empty `std::function` tests false, so a hook nobody installed is skipped without a log
    // entry.
    if (hook) {
        logged(context, [&] { hook(); });
    }
}

// Resolves links and dot parts as far as the path exists and keeps the rest, so two spellings of
// one folder compare equal. If the file system reports an error, the purely textual form is used
// instead of throwing.
std::filesystem::path folder_of(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : canonical;
}

}  // namespace

// Replaces the whole struct: a member left empty in `hooks` also removes the hook installed
// before.
void set_database_switch_hooks(DatabaseSwitchHooks hooks) {
    hooks_storage() = std::move(hooks);
}

const DatabaseSwitchHooks& database_switch_hooks() {
    return hooks_storage();
}

std::string database_label_text() {
    return "Current Database Name:\r" + path_to_utf8(get_database_path());
}

// "well7" becomes "well7.db", while "well7.sqlite" keeps its name. An empty name stays empty, so
// it never turns into a bare ".db".
std::string database_file_name_from_choice(std::string_view chosen) {
    std::string name = last_path_component(chosen);
    if (!name.empty() && !path_from_utf8(name).has_extension()) {
        name += ".db";
    }
    return name;
}

// Compares the parent folder only, so a file in a subfolder of the DB folder is refused too.
bool is_in_db_folder(const std::filesystem::path& chosen) {
    return folder_of(chosen.parent_path()) == folder_of(get_db_dir());
}

std::string open_outside_db_folder_text(const std::filesystem::path& chosen) {
    return fmt::format(
        "{}\nis not in the DB folder. A job database is only used from\n{}\n\nCopy the file into that folder, "
        "then open it from there. The current database stays active.",
        path_to_utf8(chosen), path_to_utf8(get_db_dir()));
}

std::string database_not_switched_text(std::string_view file_name) {
    return fmt::format(
        "The database\n{}\ncould not be created or opened (see vesperline.log).\n\nThe database was not switched: "
        "logging goes on in\n{}",
        path_to_utf8(resolve_db_path(file_name)), path_to_utf8(get_database_path()));
}

bool activate_database_core(std::string_view file_name, bool rebuild_chromatograph, const ProgressCallback& progress) {
    // Any folder in `file_name` is dropped, so the switch can only land in the DB folder. An empty
    // name is refused below before `ensure_database` is called.
    const std::string name = last_path_component(file_name);
    report_progress_line(progress, fmt::format("Switching active database to {}", name));
    const std::filesystem::path db = resolve_db_path(name);
    report_progress_line(progress, "Opening SQLite database");
    // Has to come before the open below, so that the open meets the file as the restore leaves it.
    logged("restore a cut import swap", [&] { restore_cut_import_swap(db); });
    // Opened before the name changes: the acquisition thread resolves the path for every line, and
    // must never be sent to a file it cannot write.
    if (name.empty() || !ensure_database(db)) {
        log_error(fmt::format("Database switch refused: {} cannot be created or opened; staying on {}",
                              path_to_utf8(db), path_to_utf8(get_database_path())));
        write("error", fmt::format("Database not switched: {} cannot be created or opened", path_to_utf8(db)));
        return false;
    }
    // The switch takes effect here: from now on a thread that resolves the database path gets the
    // new file.
    G_DataBaseFile.set(name);
    const DatabaseSwitchHooks& hooks = database_switch_hooks();
    if (hooks.forget_stroke_source) {
        hooks.forget_stroke_source();
    }
    report_progress_line(progress, "Saving param.txt (G_DataBaseFile)");
    // Saved only after the name is set; earlier, the settings file would keep the previous
    // database for the next start.
    save_param();
    report_progress_line(progress, "Loading total strokes from VLPackets");
    load_g_total_strokes_on_boot(db);
    report_progress_line(progress, "Checking WITS feed state");
    seed_wits_feed_active_from_database(db);
    report_progress_line(progress, "Loading job number from database");
    seed_job_number_from_database(db);
    report_progress_line(progress, "Loading last chromatograph cycle number");
    if (hooks.seed_open_chromatograph_cycle) {
        hooks.seed_open_chromatograph_cycle(db);
    }
    if (rebuild_chromatograph && hooks.backfill_chromatograph) {
        hooks.backfill_chromatograph(db, progress);
    }
    report_progress_line(progress, "Database activation complete");
    log_info(fmt::format("Active database is now {}", path_to_utf8(db)));
    return true;
}

void refresh_after_database_switch(const DatabaseSwitchViews& views) {
    // The preview is emptied before the charts are asked to reload. Each call is logged on its
    // own, so one failure does not hold back the rest.
    call_logged("clear_autolog_preview failed", views.clear_autolog_preview);
    write_debug("Database switch: cleared AutoLog preview; scheduling chart reloads");
    const DatabaseSwitchHooks& hooks = database_switch_hooks();
    call_logged("schedule lag chart reload after database switch", hooks.reload_lag_chart);
    call_logged("schedule gas chart reload after database switch", hooks.reload_gas_chart);
    call_logged("schedule chromatograph reload after database switch", hooks.reload_chromatograph);
}

void activate_database_ui(const DatabaseSwitchViews& views, const ProgressCallback& progress) {
    report_progress_line(progress, "Refreshing Home tab from database");
    call_logged("refresh database label", views.refresh_database_label);
    call_logged("reload Home tab after database switch", database_switch_hooks().reload_home);
    report_progress_line(progress, "Clearing AutoLog preview and reloading charts");
    refresh_after_database_switch(views);
}

bool start_new_database_core(std::string_view file_name) {
    const std::string name = last_path_component(file_name);
    const std::filesystem::path db = resolve_db_path(name);
    // The well information goes into the new file before the pipeline can write to it.
    if (name.empty() || !ensure_database(db)) {
        log_error(fmt::format("START NEW DATABASE: {} cannot be created or opened", path_to_utf8(db)));
        write("error", fmt::format("Database not switched: {} cannot be created or opened", path_to_utf8(db)));
        return false;
    }
    const DatabaseSwitchHooks& hooks = database_switch_hooks();
    if (hooks.collect_home_values) {
        // No value means the Home tab is not built; the new file is then activated without writing
        // well information.
        if (const std::optional<InfoBlockValues> home = hooks.collect_home_values()) {
            save_info_block(db, *home);
        }
    }
    // Opens the same file again through the core half's own check. The defaults apply: no
    // chromatograph backfill and no progress notes.
    return activate_database_core(name);
}

}  // namespace vl
