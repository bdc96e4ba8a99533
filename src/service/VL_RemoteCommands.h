#pragma once
// The commands the Corvane service sends back in the answers to our posts. Every non-blank answer
// body is read here on the upload thread that received it: UPLOADFIRMWARE starts (or cancels) the
// program firmware upload, SETLG sets the bottoms-up lag calibration, and the command lists tagged
// MANUALTYPED (typed on the service) or BUTTONHIT (a button pressed there) go, command by command,
// to the USER CONTROL lock, the module set-up, the software update, the version reply, the
// chromatograph commands or, by default, to the unit itself.
//
// A command that names another unit by its four-digit serial does nothing. An answer is only read,
// never trusted: whatever its size or form it costs at most one pass over its text, and every
// check runs in its own guard, so one bad command never keeps the next from running.
//
// Threads: `handle_server_response` on any upload thread, two at once being fine. What reaches
// widgets, the lock state or the lag settings is posted to the UI thread; unit commands go to the
// command queue, replies to the send gate.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

/// The answer tags; a tag followed by ":" ends the payload before it.
inline constexpr std::string_view REMOTE_TAG_MANUALTYPED = "MANUALTYPED";
inline constexpr std::string_view REMOTE_TAG_BUTTONHIT = "BUTTONHIT";
inline constexpr std::string_view REMOTE_TAG_UPLOADFIRMWARE = "UPLOADFIRMWARE";
inline constexpr std::string_view REMOTE_TAG_SETLG = "SETLG";

/// Bounds of one answer: the commands carried out (a real answer holds a handful; each is a
/// console line and up to 0.35 s on the link), the SETLG settings applied, and the length of a
/// command for the unit. What lies beyond is logged and dropped.
inline constexpr std::size_t MAX_REMOTE_COMMANDS_PER_ANSWER = 64;
inline constexpr std::size_t MAX_REMOTE_SETLG_PER_ANSWER = 8;
inline constexpr std::size_t MAX_REMOTE_COMMAND_CHARS = 512;

/// What the remote commands do, each replaceable (the app, and tests that watch). A member left
/// empty takes the default named beside it.
struct RemoteCommandHooks {
    /// Runs an action on the UI thread. Default: posted when the main window exists, else run at
    /// once on the calling thread.
    std::function<void(std::function<void()> action)> post_to_ui;
    /// UPLOADFIRMWARE, on the UI thread: the program firmware without asking, or the cancel of
    /// the transfer that runs. Default: `start_firmware_upload(FirmwareKind::Program)`.
    std::function<void()> upload_firmware;
    /// SETLG, on the UI thread: the Lag tab's commit of bottoms-up minutes and strokes. No default
    /// (without the Lag tab a SETLG is logged and dropped).
    std::function<void(double minutes, double strokes)> apply_bottoms_up_commit_from_chart;
    /// OEMSETUP, on the UI thread, without asking. Default: `start_oem_setup()`.
    std::function<void()> oem_setup;
    /// UPDATE SOFTWARE, on the UI thread. Default: `try_handle_command`.
    std::function<void(const std::string& command)> update_software;
    /// A remote USER CONTROL command, on the UI thread; true when it was one. Default:
    /// `apply_remote_user_control`.
    std::function<bool(const std::string& command, const std::string& source)> apply_user_control;
    /// True when the chromatograph commands take the line (they then act on it themselves).
    /// Default: none takes it.
    std::function<bool(std::string_view line)> try_handle_remote_chromatograph_command;
    /// A command for the unit. Default: `queue_serial_input_from_tcp`.
    std::function<void(std::string_view line)> queue_for_unit;
    /// A reply record to the service, past the gate's firmware rule. Default:
    /// `send_data_to_corvane(record, true)`.
    std::function<void(std::string_view record)> send_reply_forced;
};

/// Installs the hooks (the app before any thread starts; tests). An empty struct restores the
/// defaults.
void set_remote_command_hooks(RemoteCommandHooks hooks);

/// The payloads of `tag` in an answer, in the order found. First form: every "TAG:" (any case);
/// the payload runs to the next of the four tags with its colon, or to the end, trimmed. Only when
/// that finds nothing, the second form: the tag, perhaps quoted, then ":" or "=", perhaps a quote;
/// the payload runs to the next quote, ";" or line break. Empty payloads are dropped.
std::vector<std::string> extract_tag_payloads(std::string_view text, std::string_view tag);

/// Carries out one answer of the service (see the header comment). Never throws.
void handle_server_response(std::string_view body);

}  // namespace vl
