#pragma once
// The settings file DEPENDENT/param.txt: "key value" lines whose keys are the names of the
// globals in VL_G.h. It is read once at start, before the job database is opened, and rewritten
// whole on every save (autosave, database switch, a new unit serial, the final save at exit).
//
// Layout as written: header lines, a blank line, the program settings, the LAS settings, a blank
// line, the runtime state, the checkbox-bank index lines, then every line of a key this program
// does not define, in the order the file had them. A damaged or hand-edited file never stops the
// start: bad values are warned about and keep the default, foreign lines are carried over.
//
// The same module derives the unit serial and the job number from the serial-and-job field of
// gas packets and resolves the active database path.

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_ParamLines.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

// --- Tables ---------------------------------------------------------------------------------

/// Program settings, written first, in this order.
inline constexpr std::array<ParamSpec, 50> VL_PROGRAM_PARAM_SPECS{{
    {"G_DataBaseFile", &G_DataBaseFile, ParamKind::FileName},
    {"G_UnitSerialNum", &G_UnitSerialNum},
    {"G_JobNumber", &G_JobNumber},
    {"G_VESPERLINE_BAUD", &G_VESPERLINE_BAUD},
    {"G_SCAN_PORT_SEC", &G_SCAN_PORT_SEC},
    {"G_READ_POLL_SEC", &G_READ_POLL_SEC},
    {"G_RESCAN_PAUSE_SEC", &G_RESCAN_PAUSE_SEC},
    {"G_CONNECT_IDLE_TIMEOUT_SEC", &G_CONNECT_IDLE_TIMEOUT_SEC},
    {"G_PORT_CLOSE_SETTLE_SEC", &G_PORT_CLOSE_SETTLE_SEC},
    {"G_PORT_RELEASE_SETTLE_SEC", &G_PORT_RELEASE_SETTLE_SEC},
    {"G_Supplied_LagFtPerMin", &G_Supplied_LagFtPerMin},
    {"G_Supplied_LagFtPerStrokes", &G_Supplied_LagFtPerStrokes},
    {"G_LagMirrorStrokeToTime", &G_LagMirrorStrokeToTime},
    {"G_SyncBottomsUpLagDepths", &G_SyncBottomsUpLagDepths},
    {"G_STAR_PACKET_INTERVAL_SEC", &G_STAR_PACKET_INTERVAL_SEC},
    {"G_WITS_CHANNEL_SPM1", &G_WITS_CHANNEL_SPM1},
    {"G_WITS_CHANNEL_SPM2", &G_WITS_CHANNEL_SPM2},
    {"G_WITS_CHANNEL_SPM3", &G_WITS_CHANNEL_SPM3},
    {"G_WITS_CHANNEL_BIT_DEPTH", &G_WITS_CHANNEL_BIT_DEPTH},
    {"G_WITS_CHANNEL_BIT_DEPTH_ALT", &G_WITS_CHANNEL_BIT_DEPTH_ALT},
    {"G_WITS_CHANNEL_HOLE_DEPTH", &G_WITS_CHANNEL_HOLE_DEPTH},
    {"G_WITS_CHANNEL_HOLE_DEPTH_ALT", &G_WITS_CHANNEL_HOLE_DEPTH_ALT},
    {"G_ON_BOTTOM_DEPTH_TOLERANCE_FT", &G_ON_BOTTOM_DEPTH_TOLERANCE_FT},
    {"G_WITS_CHANNEL_INCLINATION", &G_WITS_CHANNEL_INCLINATION},
    {"G_WITS_CHANNEL_AZIMUTH", &G_WITS_CHANNEL_AZIMUTH},
    {"G_WITS_CHANNEL_AZIMUTH_ALT", &G_WITS_CHANNEL_AZIMUTH_ALT},
    {"G_UnlockSystemFunctions", &G_UnlockSystemFunctions, ParamKind::AlwaysOff},
    {"G_LagWitsDepthMode", &G_LagWitsDepthMode},
    {"G_WitsUseInjected", &G_WitsUseInjected},
    {"G_WitsGeolographMode", &G_WitsGeolographMode},
    {"G_WitsSerialIn", &G_WitsSerialIn},
    {"G_WitsNoTransmitOut", &G_WitsNoTransmitOut},
    {"G_WitsTcpFormat", &G_WitsTcpFormat},
    {"G_AlarmSoundOn", &G_AlarmSoundOn},
    {"G_AlarmTextOn", &G_AlarmTextOn},
    {"G_AlarmSoundWarningOn", &G_AlarmSoundWarningOn},
    {"G_AlarmTextWarningOn", &G_AlarmTextWarningOn},
    {"G_AlarmPhone", &G_AlarmPhone},
    {"G_AlarmMessage", &G_AlarmMessage, ParamKind::MultiLine},
    {"G_SoundFileName", &G_SoundFileName},
    {"G_GasChartZoom", &G_GasChartZoom, ParamKind::Zoom},
    {"G_LagChartZoom", &G_LagChartZoom, ParamKind::Zoom},
    {"G_GasChartHideFields", &G_GasChartHideFields},
    {"G_HOME_IMAGE_FADE_BLEND", &G_HOME_IMAGE_FADE_BLEND},
    {"G_ServiceInspectionDue", &G_ServiceInspectionDue},
    {"G_BatteryCheck", &G_BatteryCheck},
    {"G_PumpMaintenance", &G_PumpMaintenance},
    {"G_OperatorNotes", &G_OperatorNotes, ParamKind::MultiLine},
    {"G_LasGammaLagFt", &G_LasGammaLagFt},
    {"G_CorvaneUploadEnabled", &G_CorvaneUploadEnabled},
}};

/// LAS settings, written after the program settings. An invalid value puts the default back.
inline constexpr std::array<ParamSpec, 17> VL_LAS_SCALAR_PARAM_SPECS{{
    {"G_LASFilename", &G_LASFilename},
    {"G_SecondLASFilename", &G_SecondLASFilename},
    {"G_LASStartDepthFt", &G_LASStartDepthFt},
    {"G_LASEndDepthFt", &G_LASEndDepthFt},
    {"G_SecondLasIntervalMinutes", &G_SecondLasIntervalMinutes},
    {"G_RecordAEntry1", &G_RecordAEntry1},
    {"G_RecordAEntry2", &G_RecordAEntry2},
    {"G_RecordBEntry1", &G_RecordBEntry1},
    {"G_RecordBEntry2", &G_RecordBEntry2},
    {"G_RecordCEntry1", &G_RecordCEntry1},
    {"G_RecordCEntry2", &G_RecordCEntry2},
    {"G_RecordDEntry1", &G_RecordDEntry1},
    {"G_RecordDEntry2", &G_RecordDEntry2},
    {"G_RecordEEntry1", &G_RecordEEntry1},
    {"G_RecordEEntry2", &G_RecordEEntry2},
    {"G_RecordFEntry1", &G_RecordFEntry1},
    {"G_RecordFEntry2", &G_RecordFEntry2},
}};

/// Runtime state restored at start, written after the LAS settings.
inline constexpr std::array<ParamSpec, 14> VL_RUNTIME_PARAM_SPECS{{
    {"G_PumpsOnFlag", &G_PumpsOnFlag},
    {"G_OnBottomFlag", &G_OnBottomFlag},
    {"G_BitDepth", &G_BitDepth},
    {"G_HoleDepth", &G_HoleDepth},
    {"G_TimeLagDepth", &G_TimeLagDepth},
    {"G_StrokeLagDepth", &G_StrokeLagDepth},
    {"G_Azimuth", &G_Azimuth},
    {"G_Inclination", &G_Inclination},
    {"G_TotalStrokes", &G_TotalStrokes},
    {"G_TotalSPM", &G_TotalSPM},
    {"G_BottomsUpMinutes", &G_BottomsUpMinutes},
    {"G_BottomsUpStrokes", &G_BottomsUpStrokes},
    {"G_BotUpMinUsingStrokes", &G_BotUpMinUsingStrokes},
    {"G_LastCGCycleNum", &G_LastCGCycleNum},
}};

/// Program and runtime keys together: the persistent keys.
inline constexpr size_t VL_PERSISTENT_PARAM_COUNT = VL_PROGRAM_PARAM_SPECS.size() + VL_RUNTIME_PARAM_SPECS.size();

/// Keys the installation supplies: read into their globals, and their lines carried over as
/// they stand (never rewritten from the globals).
inline constexpr std::array<std::pair<std::string_view, Global<std::string>*>, 6> VL_INSTALLATION_PARAM_KEYS{{
    {"G_CORVANE_HOST", &G_CORVANE_HOST},
    {"G_PublisherKey", &G_PublisherKey},
    {"G_ExtraSerialPorts", &G_ExtraSerialPorts},
    {"G_HomeSupportLine", &G_HomeSupportLine},
    {"G_SupportPhone", &G_SupportPhone},
    {"G_ServiceSheetNetworkRoot", &G_ServiceSheetNetworkRoot},
}};

/// Keys of the checkbox-bank index lines ("key index value"), in the order they are written.
inline constexpr std::array<std::string_view, 5> VL_PARAM_BANK_KEYS{
    "G_GCkBx", "G_LASCkBx", "G_AllDataCkBx", "G_AlarmConditionCkBx", "FilesLasCkFg",
};

/// Written when the file does not exist or holds no header line of its own.
inline constexpr std::array<std::string_view, 5> VL_PARAM_HEADER_LINES{
    "This is the param.txt file",
    "It is used for storage of basic persistent settings for the Vesperline program.",
    "Each non-comment line is: key value (space-separated). Modify at your own risk.",
    "Program settings (database, serial, WITS, alarms, LAS filenames) are saved first.",
    "Runtime G_ globals (depths, lag, strokes, flags) follow those lines.",
};

// --- Hooks into the layers above ------------------------------------------------------------

/// What the settings file needs of the UI, the LAS checkbox banks and the Instrument tab. Filled
/// by the app before any thread starts; a hook left empty is not called (without the bank hooks
/// the bank lines of the file are carried over as they were, deduplicated).
struct ParamHooks {
    /// True on the UI thread. Unset: no caller is the UI thread.
    std::function<bool()> is_ui_thread;
    /// Copies every registered entry into its global (UI thread, before a save).
    std::function<void()> collect_widget_values;
    /// Runs `body` with the widgets' autosave traces suppressed, so that the copy above does not
    /// schedule another save (UI thread).
    std::function<void(const std::function<void()>& body)> param_traces_suppressed;
    /// Takes one checkbox-bank line read from the file (key, value); true when taken. Start-up.
    std::function<bool(std::string_view key, std::string_view value)> apply_las_param_line;
    /// True while the live checkbox banks may be read (main window ready, both banks exist). Only
    /// asked on the UI thread.
    std::function<bool()> las_snapshot_safe;
    /// Appends the live banks' index lines, then the All Data and alarm-condition lines (UI thread).
    std::function<void(std::vector<std::string>& lines)> append_las_param_lines;
    /// Appends the bank lines captured at quit; nothing when no snapshot was taken. Any thread.
    std::function<void(std::vector<std::string>& lines)> append_las_checkbox_snapshot_lines;
    /// Brings the uploads' integer serial in line with `G_UnitSerialNum`. Acquisition thread.
    std::function<void()> sync_g_serial_num;
    /// Post a refresh of the Instrument tab's serial and job fields; never wait. Acquisition thread.
    std::function<void()> refresh_instrument_serial_display;
    std::function<void()> refresh_instrument_job_display_from_packet;
};

/// Installs the hooks (before any thread starts; an empty struct removes them).
void set_param_hooks(ParamHooks hooks);

// --- The file -------------------------------------------------------------------------------

/// Applies param.txt to the globals. A missing file leaves the defaults. Once, at start.
void read_param();

/// Rewrites param.txt from the globals; true on success. Any thread; saves are serialised, and a
/// failed save leaves the previous file whole and the globals as they were. On the UI thread the
/// widget values are collected first and the live checkbox banks written.
bool save_param();

/// The active job database: the DB folder joined with `G_DataBaseFile` (its last component).
/// Resolved at every call, so a database switch takes effect at the next one.
std::filesystem::path get_database_path();

/// A zoom from the file brought into 0 to 1: not a number gives 0.5, above 1 up to 100 is a
/// percentage, above 100 gives 1.
double normalize_chart_zoom(double value);

/// Empty WITS record code and label settings take the built-in defaults of their record.
void ensure_wits_record_defaults();

// --- Unit serial and job number from gas packets --------------------------------------------

/// The unit serial in a serial-and-job field ("*5123_JOB42" gives "5123", "*302_7" gives
/// "0302"): the last four digits of the part before the first "_", zero-padded; a serial without
/// digits as it stands; empty for an empty field.
std::string serial_from_packet_field(std::string_view field);

/// The job number in a serial-and-job field: the text after the first "_", trimmed; empty when
/// there is no "_".
std::string job_from_packet_field(std::string_view field);

/// `G_UnitSerialNum` reduced to its last four digits, zero-padded, when it holds any digit.
void normalize_stored_unit_serial();

/// Takes a new unit serial from a stored gas packet and saves the settings; true when it changed
/// and the save succeeded. On a failed save the old serial is put back, so the next packet tries
/// again. Acquisition thread.
bool update_unit_serial_from_packet(std::string_view field);

/// Takes the job number from the first stored gas packet of the process that carries one; true
/// when it was taken. Not saved here: it reaches the file with the next save. Acquisition thread.
bool update_job_number_from_packet(std::string_view field);

/// Fills an empty `G_JobNumber` from the newest stored gas row of `db`. At start and after a
/// database switch.
void seed_job_number_from_database(const std::filesystem::path& db);

}  // namespace vl
