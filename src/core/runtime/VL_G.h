#pragma once
// The shared state of the program: every setting of param.txt and every live value that crosses
// module borders, each a named `Global` with its default. A global that one feature alone owns,
// and every widget handle, lives in that feature instead.
//
// Threads: numbers and flags are atomics; texts and lists are read and replaced whole under their
// own lock (see VL_Global.h). The settings file's keys are these names exactly.

#include "core/runtime/VL_Global.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

// --- Identity, version and job --------------------------------------------------------------

inline constexpr std::string_view G_SoftwareVersion = "11.700";
inline Global<std::string> G_UnitSerialNum{"0"};
inline Global<std::string> G_JobNumber{""};
/// The job number has been taken from a gas packet in this process.
inline Global<bool> G_JobNumberFirstPacketApplied{false};
inline constexpr std::string_view G_DEFAULT_DB_FILENAME = "vesperline.db";
/// File name of the active job database inside DB; written by the database switch.
inline Global<std::string> G_DataBaseFile{std::string(G_DEFAULT_DB_FILENAME)};

// --- Folder and file names ------------------------------------------------------------------

inline constexpr std::string_view G_DB_SUBDIR_NAME = "DB";
inline constexpr std::string_view G_DEPENDENT_SUBDIR_NAME = "DEPENDENT";
/// The folder's older name, moved to DEPENDENT when it alone exists.
inline constexpr std::string_view G_LEGACY_DEPENDENT_SUBDIR_NAME = "DEPENDANT";
inline constexpr std::string_view G_LAS_SUBDIR_NAME = "LAS";
inline constexpr std::string_view G_PRINT_SUBDIR_NAME = "PRINT";
inline constexpr std::string_view G_LOG_FILENAME = "vesperline.log";
inline constexpr std::string_view G_PARAM_FILENAME = "param.txt";
inline constexpr std::string_view G_CONSOLE_BUFFER_FILENAME = "ConsoleBuffer.txt";
inline constexpr std::string_view G_ICON_FILENAME = "tarvo.ico";
inline constexpr std::string_view G_HOME_PICS_SUBDIR_NAME = "HOMEPICS";
inline constexpr std::string_view G_HOME_IMAGE_FILENAME = "Home.jpg";
inline constexpr std::string_view G_HOME_OVERLAY_TEXT_FILENAME = "OverlayText.txt";
inline constexpr std::string_view G_WITS_DESC_FILENAME = "WITSDesc.TXT";
inline constexpr std::string_view G_VL_REGISTERS_FILENAME = "VLRegisters.txt";
inline constexpr std::string_view G_LAS_RULES_FILENAME = "LAS_Rules.txt";
inline constexpr std::string_view G_CHART_SETTINGS_FILENAME = "ChartSettings.txt";
inline constexpr std::string_view G_HELP_SCREENSHOTS_SUBDIR_NAME = "HelpScreenshots";
inline constexpr std::string_view G_TQ_PGM_FILENAME = "TQ_PGM.BIN";
inline constexpr std::string_view G_KTX_FIRMWARE_FILENAME = "KTX04_A.TXT";
inline constexpr std::string_view G_RAWSERVER_LOG_FILENAME = "rawserver.log";
inline constexpr std::string_view G_POSTBUFFER_FILENAME = "postbuffer.log";

// --- Serial link ----------------------------------------------------------------------------

inline Global<std::int64_t> G_VESPERLINE_BAUD{115200};
/// Seconds a probed port is listened to for the identity reply.
inline Global<double> G_SCAN_PORT_SEC{0.25};
/// Read time-out of the port and idle poll of the read loop and the probe, seconds.
inline Global<double> G_READ_POLL_SEC{0.1};
/// Pause between two scans of all ports, and after finding none, seconds.
inline Global<double> G_RESCAN_PAUSE_SEC{1.0};
/// Seconds without a received byte after which the port is closed and the scan begins again.
inline Global<double> G_CONNECT_IDLE_TIMEOUT_SEC{120.0};
inline Global<double> G_PORT_CLOSE_SETTLE_SEC{0.35};
inline Global<double> G_PORT_RELEASE_SETTLE_SEC{0.5};
/// Least time between two text commands written to the port, seconds (not a setting).
inline constexpr double G_VESPERLINE_TX_MIN_INTERVAL_SEC = 0.35;
inline constexpr std::string_view G_VESPERLINE_PROBE = "?\r";
inline constexpr std::string_view G_VESPERLINE_ID1 = "VESPERLINE";
inline constexpr std::string_view G_VESPERLINE_ID2 = "KTX";
inline constexpr std::array<std::string_view, 2> G_VESPERLINE_PROBE_IDS{G_VESPERLINE_ID1, G_VESPERLINE_ID2};
/// 1 while a firmware transfer to the unit runs: no packets are stored, text commands are refused.
inline Global<int> G_YModemMode{0};
/// Nominal seconds between two gas packets.
inline Global<double> G_STAR_PACKET_INTERVAL_SEC{6.0};
/// Last packet number received from the unit; set only by the store pipeline, never reset.
inline Global<std::int64_t> G_LastVesperlinePacketNumber{0};
inline constexpr std::int64_t G_PACKET_NUMBER_ROLLBACK_THRESHOLD = 100;
inline constexpr std::int64_t G_PACKET_NUMBER_MAX = 200000000;

// --- Live drilling values (runtime settings; written by the acquisition thread) --------------

inline Global<int> G_PumpsOnFlag{0};
inline Global<int> G_OnBottomFlag{0};
/// Feet.
inline Global<double> G_BitDepth{0.0};
inline Global<double> G_HoleDepth{0.0};
/// Last time-based and stroke-based lag depths, feet.
inline Global<double> G_TimeLagDepth{0.0};
inline Global<double> G_StrokeLagDepth{0.0};
/// Degrees.
inline Global<double> G_Azimuth{0.0};
inline Global<double> G_Inclination{0.0};
/// Running pump stroke total.
inline Global<double> G_TotalStrokes{0.0};
/// Strokes per minute of all pumps together.
inline Global<double> G_TotalSPM{0.0};
inline Global<double> G_ON_BOTTOM_DEPTH_TOLERANCE_FT{3.0};

// --- WITS -----------------------------------------------------------------------------------

inline Global<std::string> G_WITS_CHANNEL_SPM1{"0123"};
inline Global<std::string> G_WITS_CHANNEL_SPM2{"0124"};
inline Global<std::string> G_WITS_CHANNEL_SPM3{"0125"};
inline Global<std::string> G_WITS_CHANNEL_BIT_DEPTH{"0108"};
inline Global<std::string> G_WITS_CHANNEL_BIT_DEPTH_ALT{"0410"};
inline Global<std::string> G_WITS_CHANNEL_HOLE_DEPTH{"0110"};
inline Global<std::string> G_WITS_CHANNEL_HOLE_DEPTH_ALT{"0411"};
inline Global<std::string> G_WITS_CHANNEL_INCLINATION{"0713"};
inline Global<std::string> G_WITS_CHANNEL_AZIMUTH{"0715"};
inline Global<std::string> G_WITS_CHANNEL_AZIMUTH_ALT{"0714"};
/// Channel lists in which the first channel present in a WITS line wins; fixed from the built-in
/// codes (the code settings above only travel between the file and the WITS tab).
inline constexpr std::array<std::string_view, 3> G_WITS_PUMP_SPM_CHANNELS{"0123", "0124", "0125"};
inline constexpr std::array<std::string_view, 2> G_WITS_BIT_DEPTH_CHANNELS{"0108", "0410"};
inline constexpr std::array<std::string_view, 2> G_WITS_HOLE_DEPTH_CHANNELS{"0110", "0411"};
inline constexpr std::array<std::string_view, 2> G_WITS_AZIMUTH_CHANNELS{"0715", "0714"};

struct WitsRecordDefault {
    char letter;
    std::string_view code;
    std::string_view label;
};
inline constexpr std::array<WitsRecordDefault, 6> G_WITS_RECORD_AF_DEFAULTS{{
    {'A', "0821", "Gamma Depth"},
    {'B', "0824", "Gamma"},
    {'C', "0", "WITS_C"},
    {'D', "0", "WITS_D"},
    {'E', "0", "WITS_E"},
    {'F', "0", "WITS_F"},
}};
/// LAS settings: channel code (Entry1) and label (Entry2) of WITS records A to F.
inline Global<std::string> G_RecordAEntry1{"0821"}, G_RecordBEntry1{"0824"}, G_RecordCEntry1{"0"}, G_RecordDEntry1{"0"},
    G_RecordEEntry1{"0"}, G_RecordFEntry1{"0"};
inline Global<std::string> G_RecordAEntry2{"Gamma Depth"}, G_RecordBEntry2{"Gamma"}, G_RecordCEntry2{"WITS_C"},
    G_RecordDEntry2{"WITS_D"}, G_RecordEEntry2{"WITS_E"}, G_RecordFEntry2{"WITS_F"};
/// Code and label settings of records A to F, in the order of `G_WITS_RECORD_AF_DEFAULTS`.
inline constexpr std::array<std::pair<Global<std::string>*, Global<std::string>*>, 6> G_WITS_RECORD_ENTRIES{{
    {&G_RecordAEntry1, &G_RecordAEntry2},
    {&G_RecordBEntry1, &G_RecordBEntry2},
    {&G_RecordCEntry1, &G_RecordCEntry2},
    {&G_RecordDEntry1, &G_RecordDEntry2},
    {&G_RecordEEntry1, &G_RecordEEntry2},
    {&G_RecordFEntry1, &G_RecordFEntry2},
}};
/// Latest value of records A to F.
inline Global<double> G_RecordA{0.0}, G_RecordB{0.0}, G_RecordC{0.0}, G_RecordD{0.0}, G_RecordE{0.0}, G_RecordF{0.0};
/// A WITS line has been stored in the active database.
inline Global<bool> G_WitsFeedActive{false};
/// Port-8888 form: 1 = WITS level-0 record groups, 2 = bare lines.
inline Global<std::int64_t> G_WitsTcpFormat{1};
inline Global<bool> G_WitsSerialIn{false};
inline Global<bool> G_WitsUseInjected{false};
inline Global<bool> G_WitsGeolographMode{false};
inline Global<bool> G_WitsNoTransmitOut{false};
// The WITS display data (age and rate of the newest line among it) is `G_WITSDisplay` of
// core/wits/VL_WitsDisplay.h: its parts change together under one lock.

// --- Process --------------------------------------------------------------------------------

/// 1 while the console window is shown, 0 while hidden.
inline Global<int> G_Debug{0};
/// The main window has been built and not yet closed.
inline Global<bool> G_GUI_Ready{false};
/// Path of the Home picture chosen at start.
inline Global<std::string> G_HomeImageFile{""};
inline Global<bool> G_CliUnlockInstruments{false};
inline Global<bool> G_RawServerButtonEnabled{false};

// --- Settings of the operator views, lag, charts, LAS, service and alarms --------------------

inline Global<double> G_HOME_IMAGE_FADE_BLEND{0.65};
inline Global<std::string> G_OperatorNotes{""};
inline Global<bool> G_ServiceInspectionDue{false};
inline Global<bool> G_BatteryCheck{false};
inline Global<bool> G_PumpMaintenance{false};

inline Global<double> G_Supplied_LagFtPerMin{268.5};
inline Global<double> G_Supplied_LagFtPerStrokes{2.353};
inline Global<double> G_BottomsUpMinutes{0.0};
inline Global<double> G_BottomsUpStrokes{0.0};
inline Global<double> G_BotUpMinUsingStrokes{0.0};
inline Global<bool> G_LagMirrorStrokeToTime{false};
inline Global<bool> G_SyncBottomsUpLagDepths{false};
inline Global<std::int64_t> G_LagWitsDepthMode{2};
inline Global<double> G_LasGammaLagFt{0.0};
inline Global<double> G_LagChartZoom{0.5};

inline Global<double> G_LastCGCycleNum{0.0};
inline Global<double> G_GasChartZoom{0.3};
/// How often the charts look for rows stored since their last load, milliseconds.
inline constexpr int G_CHART_REFRESH_INTERVAL_MS = 240000;
inline Global<std::string> G_GasChartHideFields{"BitDepth,attenuation,CG_cycle_num"};

inline Global<std::string> G_LASFilename{"VesperlineLAS.las"};
inline Global<std::string> G_SecondLASFilename{"SecondLAS.las"};
inline Global<std::string> G_LASStartDepthFt{"1000"};
inline Global<std::string> G_LASEndDepthFt{"10000"};
/// Whole minutes, 10 to 999.
inline Global<std::int64_t> G_SecondLasIntervalMinutes{10};

inline Global<bool> G_CorvaneUploadEnabled{true};
/// True while USER CONTROL is unlocked for this run; never saved as true.
inline Global<bool> G_UnlockSystemFunctions{false};
inline Global<bool> G_AlarmSoundOn{true};
inline Global<bool> G_AlarmTextOn{true};
inline Global<bool> G_AlarmSoundWarningOn{true};
inline Global<bool> G_AlarmTextWarningOn{true};
inline Global<std::string> G_AlarmPhone{""};
inline Global<std::string> G_AlarmMessage{""};
inline Global<std::string> G_SoundFileName{"ALARM1.WAV"};

// --- What the installation supplies (read from param.txt, carried over unchanged) -----------

/// `host` or `host:port` of the remote service; empty: nothing is sent.
inline Global<std::string> G_CORVANE_HOST{""};
/// Ed25519 public key of the publisher, 64 hexadecimal digits; empty: no download is accepted.
inline Global<std::string> G_PublisherKey{""};
/// Comma-separated serial devices probed after the system's own.
inline Global<std::string> G_ExtraSerialPorts{""};
inline Global<std::string> G_HomeSupportLine{""};
inline Global<std::string> G_SupportPhone{""};
inline Global<std::string> G_ServiceSheetNetworkRoot{""};

}  // namespace vl
