/*
 * Loads the parameter file into the program's globals, writes the globals back, and updates the
 * unit serial and job number from incoming packets. A save rebuilds the whole file: headers and
 * unknown lines come from the old file, known settings from the globals, and bank lines from the
 * hooks or, failing that, the old file. Widgets and banks are reached only through the registered
 * hooks, whose failures are mostly logged and swallowed so that a load or save can go on. Hooks
 * run before the file lock is taken, and the lock then covers reading the old file through
 * replacing it.
 */
#include "core/runtime/VL_Param.h"

#include "core/runtime/VL_FileReplace.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_ParamLines.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"
#include "core/store/VL_Database.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

namespace vl {

namespace {

#if defined(_WIN32)
constexpr std::string_view kLineEnd = "\r\n";
#else
constexpr std::string_view kLineEnd = "\n";
#endif

/// The USER CONTROL key is kept sealed elsewhere; a copy in this file is never read, logged or
/// written back.
constexpr std::string_view kUserControlSecretKey = "G_UserControlSecret";

/// Held from reading the old file to the end of writing the new one, so saves never interleave.
std::mutex g_param_file_lock;

// The hooks live in one function-local slot, built at first use. The slot has no lock, so the
// hooks must be set before other threads load or save parameters.
ParamHooks& hooks() {
    static ParamHooks slot;
    return slot;
}

// Without an is_ui_thread hook the answer is false, so a save then leaves the widgets and live
// banks alone.
bool on_ui_thread() {
    const ParamHooks& h = hooks();
    return h.is_ui_thread && h.is_ui_thread();
}

// --- Tables ---------------------------------------------------------------------------------

const ParamSpec* find_spec(std::string_view key, std::span<const ParamSpec> table) {
    // The result points into the table itself and stays valid only as long as the table does; null
    // means the key is not listed.
    const auto it = std::ranges::find(table, key, &ParamSpec::key);
    return it == table.end() ? nullptr : &*it;
}

const ParamSpec* find_persistent_spec(std::string_view key) {
    if (const ParamSpec* spec = find_spec(key, VL_PROGRAM_PARAM_SPECS)) {
        return spec;
    }
    return find_spec(key, VL_RUNTIME_PARAM_SPECS);
}

// Kept apart from the persistent lookup because loading treats a bad value differently: a scalar
// found here goes back to its default, while a persistent one keeps its current value.
const ParamSpec* find_las_scalar_spec(std::string_view key) {
    return find_spec(key, VL_LAS_SCALAR_PARAM_SPECS);
}

// These keys are read at load, but saving does not look here. Unless a key is also in a spec
// table, its line counts as unrecognised and is carried over as it stands.
Global<std::string>* find_installation_global(std::string_view key) {
    const auto it =
        std::ranges::find(VL_INSTALLATION_PARAM_KEYS, key, &std::pair<std::string_view, Global<std::string>*>::first);
    return it == VL_INSTALLATION_PARAM_KEYS.end() ? nullptr : it->second;
}

/// Position of a bank key in `VL_PARAM_BANK_KEYS`.
std::optional<size_t> bank_index(std::string_view key) {
    const auto it = std::ranges::find(VL_PARAM_BANK_KEYS, key);
    if (it == VL_PARAM_BANK_KEYS.end()) {
        return std::nullopt;
    }
    return static_cast<size_t>(it - VL_PARAM_BANK_KEYS.begin());
}

// These constants are positions in VL_PARAM_BANK_KEYS, so reordering that table means changing
// them too.
constexpr size_t kGeneralBank = 0;      // G_GCkBx
constexpr size_t kLabelColourBank = 4;  // FilesLasCkFg: keyed by label, not by index
/// The USER CONTROL unlock box of G_GCkBx, always written as 0.
constexpr std::int64_t kGeneralBankUnlockSlot = 20;

void append_spec_lines(std::vector<std::string>& out, std::span<const ParamSpec> table) {
    for (const ParamSpec& spec : table) {
        out.push_back(fmt::format("{} {}", spec.key, format_param_value(spec)));
    }
}

// --- Sorting the old file -------------------------------------------------------------------

struct OldFileLines {
    // Non-blank lines that are neither settings nor orphan keys, in file order; they replace the
    // built-in header when there are any.
    std::vector<std::string> headers;
    std::vector<std::string> banks;
    // Setting lines whose key no spec or bank table knows; they are written back unchanged at the
    // end, so a save does not lose them.
    std::vector<std::string> unrecognised;
};

OldFileLines sort_old_file_lines(std::string_view text) {
    OldFileLines out;
    for (const std::string_view line : split_lines(text)) {
        const auto setting = as_setting_line(line);
        if (!setting) {
            // Blank lines are dropped because the writer adds its own separators; keeping them
            // would make the file grow with each save.
            if (!trim(line).empty() && !is_orphan_key_line(line)) {
                out.headers.emplace_back(line);
            }
        } else if (find_persistent_spec(setting->key) || find_las_scalar_spec(setting->key) ||
                   setting->key == kUserControlSecretKey) {
            continue;  // rewritten from the globals (or, for the secret, never written)
        } else if (bank_index(setting->key)) {
            out.banks.emplace_back(line);
        } else {
            out.unrecognised.emplace_back(line);
        }
    }
    return out;
}

/// The file's bank lines with one line per bank slot, the later one winning: the four numbered
/// banks by ascending index, the label colours by ascending key, then the lines without a usable
/// index or key in file order.
std::vector<std::string> dedupe_bank_lines(const std::vector<std::string>& lines) {
    // One map fewer than there are banks: the label colours, the last bank, go to by_label. The
    // integer keys sort index 2 before index 10, which text keys would not.
    std::array<std::map<std::int64_t, std::string>, VL_PARAM_BANK_KEYS.size() - 1> by_index;
    std::map<std::string, std::string, std::less<>> by_label;
    std::vector<std::string> unusable;
    for (const std::string& line : lines) {
        const auto setting = as_setting_line(line);
        // Dereferenced without a test, so callers may pass only lines whose key is a bank key, as
        // sort_old_file_lines collects them.
        const size_t bank = *bank_index(setting->key);
        // The value starts with the slot: in "3 1" the slot is "3" and the rest is its content. A
        // value without a blank has a slot but no content and ends up among the unusable lines.
        const auto blank = setting->value.find_first_of(VL_PARAM_BLANKS);
        const std::string_view first = setting->value.substr(0, blank);
        const bool has_value = blank != std::string_view::npos;
        if (has_value && bank == kLabelColourBank) {
            by_label[std::string(first)] = line;
            continue;
        }
        // A label colour line without content also gets here, but has_value is false, so it gets
        // no index. That keeps by_index from being addressed with the label bank's position, which
        // is past its end.
        const std::optional<std::int64_t> index = has_value ? parse_int(first) : std::nullopt;
        if (!index) {
            unusable.push_back(line);
            continue;
        }
        const bool unlock_box = bank == kGeneralBank && *index == kGeneralBankUnlockSlot;
        // Assignment lets a later line for the same slot replace the earlier one. For the unlock
        // box the line is rebuilt, so slot 20 with content 1 is stored with content 0.
        by_index[bank][*index] = unlock_box ? fmt::format("{} {} 0", setting->key, *index) : line;
    }
    std::vector<std::string> out;
    for (const auto& bank : by_index) {
        for (const auto& [index, line] : bank) {
            out.push_back(line);
        }
    }
    for (const auto& [label, line] : by_label) {
        out.push_back(line);
    }
    out.insert(out.end(), unusable.begin(), unusable.end());
    return out;
}

// --- Writing --------------------------------------------------------------------------------

/// The bank lines from the layers above: the live banks when they may be read here, else the
/// snapshot taken at quit; nothing when neither applies (the file's own lines are then kept).
std::optional<std::vector<std::string>> bank_lines_from_hooks() {
    const ParamHooks& h = hooks();
    // The thread test comes first, so las_snapshot_safe is called only on the UI thread. If that
    // hook throws, the fallback false leads on to the snapshot.
    if (on_ui_thread() && h.las_snapshot_safe && h.append_las_param_lines &&
        logged_or("las_snapshot_safe before save_param", false, h.las_snapshot_safe)) {
        std::vector<std::string> lines;
        if (logged("append_las_param_lines before save_param", [&] { h.append_las_param_lines(lines); })) {
            // A live list is returned even when empty, and the save then writes no bank lines. A
            // list left half filled by a throwing hook is discarded instead.
            return lines;
        }
    }
    if (h.append_las_checkbox_snapshot_lines) {
        std::vector<std::string> lines;
        if (logged("append_las_checkbox_snapshot_lines before save_param",
                   [&] { h.append_las_checkbox_snapshot_lines(lines); }) &&
            !lines.empty()) {
            // An empty snapshot does not count as an answer, unlike an empty live list; the caller
            // then falls back on the banks of the old file.
            return lines;
        }
    }
    return std::nullopt;
}

struct SaveOutcome {
    // False until the replacement succeeds, so each early return reports a failure. The serial and
    // database name are noted during the write for the caller's log record.
    bool ok = false;
    std::string error;
    std::string serial;
    std::string database;
};

/// Reads the old file, builds the new text and replaces the file. Under `g_param_file_lock`.
SaveOutcome write_param_file(const std::filesystem::path& file,
                             const std::optional<std::vector<std::string>>& bank_lines) {
    SaveOutcome outcome;
    ensure_dependent_dir();

    OldFileLines old;
    std::error_code ec;
    const bool exists = std::filesystem::exists(file, ec);
    // An error here does not mean the file is absent. Going on would rebuild it without its own
    // headers, banks and unknown lines, so the save stops; an unreadable file below stops it for
    // the same reason.
    if (ec) {
        outcome.error = ec.message();
        return outcome;
    }
    if (exists) {
        std::string bytes;
        if (!read_file_bytes(file, bytes)) {
            outcome.error = "the old file cannot be read";
            return outcome;
        }
        old = sort_old_file_lines(file_text_from_bytes(bytes));
    }

    std::vector<std::string> lines;
    if (old.headers.empty()) {
        lines.assign(VL_PARAM_HEADER_LINES.begin(), VL_PARAM_HEADER_LINES.end());
    } else {
        lines = std::move(old.headers);
    }
    lines.emplace_back();
    append_spec_lines(lines, VL_PROGRAM_PARAM_SPECS);
    append_spec_lines(lines, VL_LAS_SCALAR_PARAM_SPECS);
    lines.emplace_back();
    append_spec_lines(lines, VL_RUNTIME_PARAM_SPECS);
    // An engaged but empty list still counts as given; only nullopt brings back the old file's
    // lines, with duplicates removed.
    const std::vector<std::string> banks = bank_lines ? *bank_lines : dedupe_bank_lines(old.banks);
    lines.insert(lines.end(), banks.begin(), banks.end());
    lines.insert(lines.end(), old.unrecognised.begin(), old.unrecognised.end());

    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += kLineEnd;
    }
    outcome.serial = G_UnitSerialNum.get();
    outcome.database = last_path_component(G_DataBaseFile.get());
    outcome.ok = write_file_replacing(file, text, &outcome.error);
    return outcome;
}

void normalize_chart_zoom_globals() {
    G_GasChartZoom.set(normalize_chart_zoom(G_GasChartZoom.get()));
    G_LagChartZoom.set(normalize_chart_zoom(G_LagChartZoom.get()));
}

/// The field with surrounding white space and one leading "*" removed.
std::string_view field_body(std::string_view field) {
    // Trimmed again after the star, so " * 0123_J7 " becomes "0123_J7". Only one star is removed.
    field = trim(field);
    if (field.starts_with('*')) {
        field.remove_prefix(1);
    }
    return trim(field);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

/// The last four digits of `text`, left-padded with "0"; nothing when it holds no digit.
std::optional<std::string> last_four_digits(std::string_view text) {
    std::string digits;
    // Digits are gathered from the whole text, not just its end: "A12-B345" gives "12345" and then
    // "2345", while "7" gives "0007".
    std::ranges::copy_if(text, std::back_inserter(digits), is_digit);
    if (digits.empty()) {
        return std::nullopt;
    }
    if (digits.size() > 4) {
        digits.erase(0, digits.size() - 4);
    }
    return std::string(4 - digits.size(), '0') + digits;
}

}  // namespace

void set_param_hooks(ParamHooks h) {
    hooks() = std::move(h);
}

// Brings a zoom into 0 to 1, reading values above 1 and up to 100 as percentages: 75 gives 0.75,
// 250 gives 1.0, -3 gives 0.0 and 0.4 stays. NaN is handled first because clamp would let it
// through.
double normalize_chart_zoom(double value) {
    if (std::isnan(value)) {
        return 0.5;
    }
    if (value > 100.0) {
        value = 1.0;
    } else if (value > 1.0) {
        value /= 100.0;
    }
    return std::clamp(value, 0.0, 1.0);
}

// Fills only blank codes and labels, each on its own, so configured ones survive. Entries and
// defaults are paired by position, so the two tables must keep the same order and the defaults
// must not be shorter.
void ensure_wits_record_defaults() {
    for (size_t i = 0; i < G_WITS_RECORD_ENTRIES.size(); ++i) {
        const auto& [code, label] = G_WITS_RECORD_ENTRIES[i];
        if (trim(code->get()).empty()) {
            code->set(std::string(G_WITS_RECORD_AF_DEFAULTS[i].code));
        }
        if (trim(label->get()).empty()) {
            label->set(std::string(G_WITS_RECORD_AF_DEFAULTS[i].label));
        }
    }
}

void read_param() {
    const std::filesystem::path file = get_param_file_path();
    std::error_code ec;
    const bool exists = std::filesystem::exists(file, ec);
    // A file that is surely absent is an ordinary first state and leaves the defaults. A failed
    // check is treated as a read failure below, which returns with the globals untouched.
    if (!exists && !ec) {
        log_warning(fmt::format("param.txt not found at {}; using defaults", path_to_utf8(file)));
        ensure_wits_record_defaults();
        return;
    }
    std::string bytes;
    if (ec || !read_file_bytes(file, bytes)) {
        log_exception(fmt::format("read_param failed for {}", path_to_utf8(file)));
        return;
    }

    const ParamHooks& h = hooks();
    const std::string text = file_text_from_bytes(bytes);
    int loaded = 0;
    // Lines are applied in file order, so for a repeated key the last valid line wins, except that
    // a bad later line resets a LAS scalar.
    for (const std::string_view line : split_lines(text)) {
        const auto setting = as_setting_line(line);
        if (!setting) {
            continue;
        }
        const std::string_view key = setting->key;
        const std::string_view value = setting->value;
        if (const ParamSpec* spec = find_persistent_spec(key)) {
            if (apply_param_value(*spec, value)) {
                ++loaded;
            } else {
                log_warning(fmt::format("param.txt: ignored invalid value for {}: '{}'", key, value));
            }
        } else if (const ParamSpec* las = find_las_scalar_spec(key)) {
            if (apply_param_value(*las, value)) {
                ++loaded;
            } else {
                // The target is a variant of pointers to globals of different types, so the
                // visitor restores whichever type it holds to its own default.
                std::visit([](auto* global) { global->set(global->default_value()); }, las->target);
                log_warning(fmt::format("param.txt: ignored invalid value for {}: '{}'", key, value));
            }
        } else if (Global<std::string>* installation = find_installation_global(key)) {
            installation->set(std::string(value));
            ++loaded;
        } else if (key == kUserControlSecretKey) {
            log_warning(
                "param.txt: G_UserControlSecret does not belong in this file; its line is dropped at the next save");
        } else if (bank_index(key) && h.apply_las_param_line &&
                   logged_or("apply_las_param_line", false, [&] { return h.apply_las_param_line(key, value); })) {
            ++loaded;
        }
    }

    // These repairs come after the loop because the file itself may hold blank record names,
    // percentage zooms or an unpadded serial.
    ensure_wits_record_defaults();
    normalize_chart_zoom_globals();
    normalize_stored_unit_serial();
    log_info(fmt::format("param.txt loaded: {} key(s); G_UnitSerialNum={} G_DataBaseFile={}", loaded,
                         G_UnitSerialNum.get(), G_DataBaseFile.get()));
}

bool save_param() {
    const ParamHooks& h = hooks();
    // Widget values are copied into the globals first, since the file is written from the globals.
    // Off the UI thread or during shutdown the globals are saved as they stand.
    if (on_ui_thread() && !shutdown_requested() && h.collect_widget_values) {
        logged("collect_widget_values before save_param", [&] {
            if (h.param_traces_suppressed) {
                // When the suppressing hook exists it is handed the collection to run, so the
                // copying happens under its control.
                h.param_traces_suppressed(h.collect_widget_values);
            } else {
                h.collect_widget_values();
            }
        });
    }
    // Done before the lock is taken: std::mutex is not recursive, so a hook that itself called
    // save_param under the lock would block on it.
    const auto bank_lines = bank_lines_from_hooks();
    const std::filesystem::path file = get_param_file_path();
    SaveOutcome outcome;
    {
        std::lock_guard lock(g_param_file_lock);
        outcome = write_param_file(file, bank_lines);
    }
    if (!outcome.ok) {
        // The explicit null keeps the default argument from adding an unrelated exception that the
        // caller may be handling; the error text is already in the message.
        log_exception(fmt::format("save_param failed for {}: {}", path_to_utf8(file), outcome.error), nullptr);
        return false;
    }
    log_info(fmt::format("param.txt saved ({} persistent key(s)): G_UnitSerialNum={} G_DataBaseFile={}",
                         VL_PERSISTENT_PARAM_COUNT, outcome.serial, outcome.database));
    return true;
}

std::filesystem::path get_database_path() {
    // Only the last component of the stored name is used, so a folder saved with it has no
    // influence on the result.
    return resolve_db_path(last_path_component(G_DataBaseFile.get()));
}

// Takes the part before the first underscore, else the leading digits, else the whole body.
// "*12_J45" gives "0012", "98765 x" gives "8765", and "ABC" stays "ABC" because it has no digits.
std::string serial_from_packet_field(std::string_view field) {
    const std::string_view body = field_body(field);
    if (body.empty()) {
        return {};
    }
    std::string_view serial;
    if (const auto underscore = body.find('_'); underscore != std::string_view::npos) {
        serial = trim(body.substr(0, underscore));
    } else if (is_digit(body.front())) {
        serial = body.substr(0, std::ranges::find_if_not(body, is_digit) - body.begin());
    } else {
        serial = body;
    }
    return last_four_digits(serial).value_or(std::string(serial));
}

std::string job_from_packet_field(std::string_view field) {
    const std::string_view body = field_body(field);
    const auto underscore = body.find('_');
    if (underscore == std::string_view::npos) {
        return {};
    }
    // Cuts at the first underscore only, so "12_J_7" gives the job "J_7".
    return std::string(trim(body.substr(underscore + 1)));
}

void normalize_stored_unit_serial() {
    // A stored serial without a single digit is left as it is, not blanked.
    if (auto serial = last_four_digits(G_UnitSerialNum.get())) {
        G_UnitSerialNum.set(std::move(*serial));
    }
}

bool update_unit_serial_from_packet(std::string_view field) {
    const std::string serial = serial_from_packet_field(field);
    const std::string old = G_UnitSerialNum.get();
    // An unchanged serial ends here, so packets repeating it cause no file write.
    if (serial.empty() || serial == old) {
        return false;
    }
    const ParamHooks& h = hooks();
    // Must precede the sync hook and the save, because save_param writes the serial from this
    // global. True is returned only once the file holds the update.
    G_UnitSerialNum.set(serial);
    if (h.sync_g_serial_num) {
        logged("sync_g_serial_num after packet update", h.sync_g_serial_num);
    }
    if (!save_param()) {
        // The remote-service serial set above stays: the uploads already carry the new unit.
        G_UnitSerialNum.set(old);
        return false;
    }
    log_info(fmt::format("G_UnitSerialNum updated from incoming packet: {} -> {}", old, serial));
    if (h.refresh_instrument_serial_display) {
        logged("refresh instrument serial after packet update", h.refresh_instrument_serial_display);
    }
    return true;
}

bool update_job_number_from_packet(std::string_view field) {
    // Once a packet has supplied a job number, later packets cannot change it while this flag
    // stays set.
    if (G_JobNumberFirstPacketApplied.get()) {
        return false;
    }
    std::string job = job_from_packet_field(field);
    if (job.empty()) {
        return false;  // a later packet may still carry one
    }
    log_info(fmt::format("G_JobNumber set from first * packet: {}", job));
    // This stores the job in the global but does not save the parameter file, unlike the serial
    // update.
    G_JobNumber.set(std::move(job));
    G_JobNumberFirstPacketApplied.set(true);
    const ParamHooks& h = hooks();
    if (h.refresh_instrument_job_display_from_packet) {
        logged("refresh instrument job after first packet", h.refresh_instrument_job_display_from_packet);
    }
    return true;
}

void seed_job_number_from_database(const std::filesystem::path& db) {
    // A job number already present, from whatever source, takes precedence over the database.
    if (!trim(G_JobNumber.get()).empty() || db.empty()) {
        return;
    }
    const ReadResult<std::string> latest = get_latest_ser_num_job_num(db);
    if (latest.is_failed()) {
        log_error(fmt::format("seed_job_number_from_database failed for {}", path_to_utf8(db)));
        return;
    }
    // A successful read without a value becomes an empty field, gives an empty job and ends
    // quietly; only a failed read is logged as an error.
    std::string job = job_from_packet_field(latest.value_or({}));
    if (job.empty()) {
        return;
    }
    log_info(fmt::format("G_JobNumber seeded from database: {}", job));
    // The first-packet flag is left alone, so a job number from a packet can still replace this
    // seeded one.
    G_JobNumber.set(std::move(job));
}

}  // namespace vl
