#pragma once
// The console: the operator's running record of what the program does. Every thread writes to
// it; each write goes to standard output (coloured when that is a terminal), to the console
// buffer of the newest 4096 characters and its copy `ConsoleBuffer.txt`, to the text waiting
// for the port-7777 clients, and to the registered mirrors (the Instrument tab's terminal).
//
// Locks: the buffer, the port-7777 pending text, the mirror list and the buffer file's writer
// each have their own; none is held while another is taken or while a mirror runs. Callers must
// not write to the console while holding a lock of their own: a mirror posts to the UI thread,
// and the UI thread may be waiting for that lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

namespace vl {

/// A console style: its name (also the tag name of the views that show console text) and the
/// parameters of its terminal colour code.
struct ConsoleStyle {
    std::string_view name;
    std::string_view sgr;
};

inline constexpr std::array<ConsoleStyle, 28> CONSOLE_STYLES{{
    {"banner", "1;96"},
    {"info", "36"},
    {"scan", "33"},
    {"success", "1;32"},
    {"warning", "1;33"},
    {"error", "1;31"},
    {"status", "90"},
    {"tx", "1;35"},
    {"tx_settime", "35"},
    {"rx", "37"},
    {"rx_packet", "1;32"},
    {"rx_sensor", "1;35"},
    {"rx_wits", "1;94"},
    {"rx_settime", "1;34"},
    {"rx_identity", "1;96"},
    {"rx_command", "1;93"},
    {"summary", "1;36"},
    {"debug", "2;90"},
    {"mdb_start", "38;5;117"},
    {"mdb_load", "38;5;111"},
    {"mdb_sqlite", "38;5;43"},
    {"mdb_insert", "38;5;114"},
    {"mdb_activate", "38;5;214"},
    {"mdb_chromatograph", "38;5;177"},
    {"mdb_complete", "1;32"},
    {"mdb_cancel", "38;5;209"},
    {"mdb_error", "1;31"},
    {"mdb_info", "38;5;251"},
}};

/// Characters (code points) kept in the console buffer and in the port-7777 pending text.
inline constexpr std::size_t CONSOLE_BUFFER_MAX_CHARS = 4096;
/// A received run without a line end is echoed as it stands once it grows past this.
inline constexpr std::size_t RX_PARTIAL_LINE_MAX_CHARS = 8192;

/// The terminal colour code of a style ("\x1b[1;96m"); empty for a name outside the table.
std::string console_style_code(std::string_view style);
inline constexpr std::string_view CONSOLE_RESET_CODE = "\x1b[0m";

/// Appends `text` and `line_end` to the console output and prints them. A style outside the
/// table prints uncoloured and is passed on as it is; an empty style reaches no mirror.
void write(std::string_view style, std::string_view text, std::string_view line_end = "\n");

/// Logs "[note] text" and writes it in style debug. The log record names the caller.
void write_debug(std::string_view text, const std::source_location& where = std::source_location::current());

/// A legacy-import note: logs and writes "[note] " and the stripped line, in the import style of
/// `message` (of the line when `message` is empty).
void write_mdb_import_note(std::string_view log_line, std::string_view message = {},
                           const std::source_location& where = std::source_location::current());

/// A reply of the unit: "<< " and the stripped text in style rx_command; nothing when blank.
void write_command_response(std::string_view text);

/// Echoes the serial receive stream line by line, each line in the style of its content.
/// Acquisition thread only.
void write_serial_rx(std::string_view received);
/// Drops the partial received line; called as a read loop starts and ends. Acquisition thread only.
void reset_rx_buffer();

/// The console style of a received line.
std::string_view classify_rx_line(std::string_view line);

/// The console style of a legacy-import progress message (one of the ten mdb_ styles).
std::string_view classify_import_progress_style(std::string_view message);

/// A copy of the console buffer.
std::string get_console_buffer_text();

/// The console buffer together with the number of bytes of console text written since the
/// program started. The buffer's last N bytes are the newest N bytes written, so a view that
/// remembers the count it has shown can take exactly what came after it.
struct ConsoleBufferState {
    std::string text;
    std::uint64_t total_bytes = 0;
};
ConsoleBufferState get_console_buffer_state();

/// At boot: makes sure DEPENDENT exists, empties the buffer and writes the empty `ConsoleBuffer.txt`.
void init_console_buffer();

// --- Port 7777 (the server calls these) ---------------------------------------------------------

/// The console text written since the last call, at most the newest 4096 characters; empties it.
std::string drain_webcli_pending_chunks();

/// Console text for a port-7777 client: CR LF line ends, and with `colour` each line in the
/// terminal colour of the style its content shows. A last line without its line end is sent
/// without one; the next chunk continues it.
std::string format_web_cli_text(std::string_view text, bool colour = true);

/// What a port-7777 client is sent first: the boot logo and the program's name, CR LF ended.
std::string get_web_cli_welcome_banner();

// --- Mirrors --------------------------------------------------------------------------------

/// Called with (style, chunk) for every styled console write, chunk as appended (line end
/// included), on the writing thread after the console's locks are released. It must return
/// promptly and never wait for another thread: post to the UI thread and return.
using ConsoleMirrorCallback = std::function<void(std::string_view style, std::string_view text)>;
using ConsoleMirror = std::shared_ptr<const ConsoleMirrorCallback>;

/// Adds a mirror unless it is empty or already registered (the same pointer).
void register_mirror_callback(const ConsoleMirror& mirror);
/// Removes a mirror; nothing when it is not registered.
void unregister_mirror_callback(const ConsoleMirror& mirror);

// --- Boot logo, title and window ------------------------------------------------------------

/// The nine rows of the boot logo, line-feed separated, without a final line feed.
std::string_view boot_logo();
/// Writes the boot logo in style banner and pauses 1.0 s on the program clock.
void write_boot_logo();

/// "11.700": the program's version for display ("0.000" when it is blank).
std::string format_software_version_display();
/// "Vesperline 11.700".
std::string format_console_window_title();
/// Sets the console window's title (in a terminal, the title sequence).
void apply_console_title();
/// Sets the title, then `tarvo.ico` as the console window's icon; true when the icon was set.
bool apply_console_icon();

/// Remembers whether the console window's Close item is enabled and applies it.
void set_console_close_button_enabled(bool enabled);
/// Shows the console window and reapplies the Close item's state.
void show_console_window();
void hide_console_window();
/// The Instrument tab's DEBUG button: shows the console (G_Debug 1) or hides it (G_Debug 0).
void toggle_console_visibility();

/// True when standard output is a terminal and console text is coloured; decided at first use.
bool console_colour_enabled();

}  // namespace vl
