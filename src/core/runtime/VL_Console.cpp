/*
 * Repairs console text to UTF-8 and hands it to the screen buffer, the buffer file, the text
 * pending for port 7777, the mirrors and stdout, in that order, with `write` as the common way in.
 * Received serial text is first put together into lines, whose content decides their style. The
 * buffer, the pending text and the mirror list have a lock each, and none of these is held while a
 * mirror runs; the received-text state has no lock and stays on one thread. The buffer file stays
 * untouched until `init_console_buffer` has run. The last functions look after the console
 * window's title, icon and visibility.
 */
#include "core/runtime/VL_Console.h"

#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Guarded.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"
#include "platform/VL_ConsoleWindow.h"
#include "platform/VL_ErrorText.h"
#include "platform/VL_Files.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <vector>

namespace vl {

namespace {

// Nine rows: eight of block letters, each 90 characters wide, and one of 89 blanks.
constexpr std::string_view kBootLogo =
    R"(                                                                                          )"
    "\n"
    R"(__      __  ______    _____   _____    ______   _____    _        _____   _   _   ______  )"
    "\n"
    R"(\ \    / / |  ____|  / ____| |  __ \  |  ____| |  __ \  | |      |_   _| | \ | | |  ____| )"
    "\n"
    R"( \ \  / /  | |__    | (___   | |__) | | |__    | |__) | | |        | |   |  \| | | |__    )"
    "\n"
    R"(  \ \/ /   |  __|    \___ \  |  ___/  |  __|   |  _  /  | |        | |   | |\  | |  __|   )"
    "\n"
    R"(   \  /    | |____   ____) | | |      | |____  | | \ \  | |____   _| |_  | | \ | | |____  )"
    "\n"
    R"(    \/     |______| |_____/  |_|      |______| |_|  \_\ |______| |_____| |_|  \| |______| )"
    "\n"
    R"(                                                                                          )"
    "\n"
    "                                                                                         ";

constexpr std::string_view kWhitespace = " \t\r\n\v\f";

// The result is a view into `s` and must not outlive it; text of blanks alone gives an empty view.
std::string_view strip(std::string_view s) {
    const auto first = s.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(kWhitespace);
    return s.substr(first, last - first + 1);
}

// Changes A to Z only, so the bytes of non-ASCII characters pass through whole.
std::string to_lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

bool contains_any(std::string_view haystack, std::initializer_list<std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(), [&](std::string_view n) { return contains(haystack, n); });
}

/// Letters, digits, underscore, and every byte of a non-ASCII character, as a word's characters.
bool is_word_byte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A hit inside a longer word does not end the search: in "resettime settime" the first hit follows
// an "e" and is passed over, the second stands alone and counts.
bool holds_word(std::string_view text, std::string_view word) {
    for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const bool starts = at == 0 || !is_word_byte(text[at - 1]);
        const auto end = at + word.size();
        const bool ends = end == text.size() || !is_word_byte(text[end]);
        if (starts && ends) {
            return true;
        }
    }
    return false;
}

bool is_utf8_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Counts the bytes that start a character, so an "é" of two bytes counts once.
std::size_t count_chars(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !is_utf8_continuation(c); }));
}

/// Drops the oldest characters of valid UTF-8 text until at most `max_chars` remain.
void keep_newest_chars(std::string& text, std::size_t max_chars) {
    if (text.size() <= max_chars) {
        return;  // no more bytes than allowed characters
    }
    std::size_t chars = 0;
    // Walks back from the end to the first byte of the oldest character that may stay, so no
    // character is cut in half. For "aéb" (4 bytes) and a limit of 2 it counts "b", then "é" at
    // its first byte, and erases only the "a". If the loop runs out, the text had fewer characters
    // than the limit and stays whole.
    for (std::size_t i = text.size(); i > 0; --i) {
        if (!is_utf8_continuation(text[i - 1]) && ++chars == max_chars) {
            text.erase(0, i - 1);
            return;
        }
    }
}

// --- Module state ---------------------------------------------------------------------------

struct ConsoleBuffer {
    std::string text;
    // Goes up by one with each change, under the buffer's lock; `mirror_to_file` uses it to tell
    // an old copy from a new one.
    std::uint64_t generation = 0;
    /// Bytes appended since start; never reset.
    std::uint64_t total_bytes = 0;
};

Guarded<ConsoleBuffer> g_buffer;
// Text not yet fetched by `drain_webcli_pending_chunks`. It has the same cap as the buffer, so it
// cannot grow without end when nobody fetches it.
Guarded<std::string> g_pending;
/// Never destroyed: a view held by a static object may unregister its mirror while the statics go.
Guarded<std::vector<ConsoleMirror>>& mirror_list() {
    static auto* list = new Guarded<std::vector<ConsoleMirror>>();
    return *list;
}

/// The buffer file's writer: only the newest buffer is written, one writer at a time.
std::mutex g_file_writer_mutex;
std::uint64_t g_file_written_generation = 0;  // under g_file_writer_mutex
/// The buffer file is written once `init_console_buffer` has emptied it at boot; text written
/// before then would be emptied anyway, and a program that never starts the console (a tool, a
/// test) leaves no file behind.
std::atomic<bool> g_file_mirror_on{false};

/// The received text after the last line end, and whether that line end was a CR (a LF that
/// arrives next belongs to it). Acquisition thread only.
std::string g_rx_partial;
bool g_rx_after_cr = false;

// Remembers the wanted state, which `show_console_window` applies again.
std::atomic<bool> g_close_button_enabled{true};

/// Writes the whole buffer beside the file and moves it over the old one, so that a reader or
/// a crash sees the old text or the new, never half of it. No disk flush: the file is rewritten
/// on every console write and only mirrors what is on screen. Where the move is refused (Windows,
/// while a reader holds the file without sharing it for deletion), the file is written in place.
bool write_console_buffer_file(const std::filesystem::path& target, std::string_view bytes, std::string& why) {
    const auto write_whole = [&](const std::filesystem::path& p) {
        std::FILE* file = platform::open_file(p, "wb");
        if (file == nullptr) {
            // Read at once, before another library call can change `errno`.
            why = platform::errno_text(errno);
            return false;
        }
        const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (!written) {
            why = platform::errno_text(errno);
        }
        // The result of the close counts as well, since buffered bytes may reach the file only
        // then. An earlier write error keeps its own text in `why`.
        const bool closed = std::fclose(file) == 0;
        if (written && !closed) {
            why = platform::errno_text(errno);
        }
        return written && closed;
    };
    std::filesystem::path beside = target;
    // Appends to the whole name, so the new file lies in the same directory and the rename need
    // not cross volumes.
    beside += ".writing";
    std::error_code ec;
    if (write_whole(beside)) {
        std::filesystem::rename(beside, target, ec);
        if (!ec) {
            return true;
        }
    }
    // Reached when either the writing or the move failed; clears away what is left of the side
    // file, and it does not matter if there is none.
    std::filesystem::remove(beside, ec);
    return write_whole(target);
}

void mirror_to_file(const std::string& text, std::uint64_t generation) {
    std::filesystem::path target;
    std::string why;
    bool failed = false;
    {
        std::lock_guard lock(g_file_writer_mutex);
        // Copies are taken under the buffer's lock but may arrive here in another order. If
        // generation 8 is written first, a late 7 stops here instead of putting older text over
        // it.
        if (generation <= g_file_written_generation) {
            return;  // a newer buffer has been written meanwhile
        }
        target = get_console_buffer_file_path();
        if (write_console_buffer_file(target, text, why)) {
            // Noted only on success, so a failed write does not count as done and the next console
            // text tries again with the full buffer.
            g_file_written_generation = generation;
        } else {
            failed = true;
        }
    }
    // Logged after the block, when the writer lock has been released, so that other writers do not
    // wait for the log.
    if (failed) {
        log_exception(fmt::format("ConsoleBuffer.txt write failed for {}", path_to_utf8(target)),
                      std::make_exception_ptr(std::runtime_error(why.empty() ? "unknown error" : why)));
    }
}

void notify_mirrors(std::string_view style, std::string_view text) {
    // Text without a style goes to the buffer and stdout but not to the mirrors, and once shutdown
    // is requested no mirror is called.
    if (style.empty() || shutdown_requested()) {
        return;
    }
    // Works on a copy, so a callback may register or unregister without meeting a held lock. A
    // mirror removed by another thread during the loop may therefore still be called for this
    // text.
    const auto mirrors = mirror_list().get();
    for (const auto& mirror : mirrors) {
        // Caught for each mirror, so one that throws does not keep the text from the others or
        // from stdout.
        try {
            (*mirror)(style, text);
        } catch (...) {
            log_exception("console mirror callback failed");
        }
    }
}

/// Every writer's road: buffer, buffer file, port-7777 pending text, mirrors. `text` is valid UTF-8.
void append_console_io(std::string_view style, std::string_view text) {
    if (text.empty()) {
        return;
    }
    // The copy and its number are taken under one lock and so belong together. `total_bytes` grows
    // by the full length even when old text is dropped, and so it goes on rising once the buffer
    // is at its cap.
    auto [copy, generation] = g_buffer.with([&](ConsoleBuffer& buffer) {
        buffer.text += text;
        keep_newest_chars(buffer.text, CONSOLE_BUFFER_MAX_CHARS);
        ++buffer.generation;
        buffer.total_bytes += text.size();
        return std::pair(buffer.text, buffer.generation);
    });
    if (g_file_mirror_on.load()) {
        mirror_to_file(copy, generation);
    }
    g_pending.with([&](std::string& pending) {
        pending += text;
        keep_newest_chars(pending, CONSOLE_BUFFER_MAX_CHARS);
    });
    notify_mirrors(style, text);
}

void print_to_stdout(std::string_view style, std::string_view text, std::string_view line_end) {
    std::string out;
    const std::string code = console_colour_enabled() ? console_style_code(style) : std::string();
    if (!code.empty()) {
        out = code;
        out += text;
        // The colour ends before the line end, so it does not run on into the next line.
        out += CONSOLE_RESET_CODE;
    } else {
        out = text;
    }
    out += line_end;
    // One call for the whole piece, so output of another thread cannot fall between the colour
    // code and its reset.
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

// Lines opening with *, & or ^ are shown as received, blanks included, and `classify_rx_line` can
// only give them one of its three packet styles. Other text is stripped and shown as a command
// response with "<< "; a blank line keeps its place in plain "rx".
void echo_rx_line(std::string_view line) {
    const std::string_view stripped = strip(line);
    if (!stripped.empty() && (stripped[0] == '*' || stripped[0] == '&' || stripped[0] == '^')) {
        write(classify_rx_line(line), line, "\n");
    } else if (!stripped.empty()) {
        write_command_response(stripped);
    } else {
        write("rx", line, "\n");
    }
}

/// The style a line of console text shows by its content (port 7777 colours by this).
std::string_view style_of_console_line(std::string_view line) {
    // The prefixes are tested before the content, which could match as well: "<< Vesperline ready"
    // would otherwise be styled as an identity line.
    if (line.starts_with("<< ")) {
        return "rx_command";
    }
    if (line.starts_with(">> ")) {
        return "tx";
    }
    if (line.starts_with("[note]")) {
        return "debug";
    }
    return classify_rx_line(line);
}

}  // namespace

// An unknown style gives an empty string, which `print_to_stdout` takes as plain text.
std::string console_style_code(std::string_view style) {
    for (const auto& s : CONSOLE_STYLES) {
        if (s.name == style) {
            return fmt::format("\x1b[{}m", s.sgr);
        }
    }
    return {};
}

bool console_colour_enabled() {
    // Decided once: on Windows this also switches the console to UTF-8 and terminal colours.
    static const bool colour = platform::prepare_console_output();
    return colour;
}

// Text and line end are repaired apart because stdout needs them apart, with the colour reset
// between them.
void write(std::string_view style, std::string_view text, std::string_view line_end) {
    const std::string clean = repair_utf8(text);
    const std::string end = repair_utf8(line_end);
    append_console_io(style, clean + end);
    print_to_stdout(style, clean, end);
}

void write_debug(std::string_view text, const std::source_location& where) {
    const std::string note = "[note] " + std::string(text);
    log_info(note, where);
    write("debug", note);
}

void write_mdb_import_note(std::string_view log_line, std::string_view message, const std::source_location& where) {
    const std::string_view line = strip(log_line);
    // The style follows `message` when there is one, but what is shown and logged is the log line
    // in either case.
    const std::string_view style = classify_import_progress_style(message.empty() ? line : message);
    const std::string note = "[note] " + std::string(line);
    log_info(note, where);
    write(style, note);
}

void write_command_response(std::string_view text) {
    const std::string_view stripped = strip(text);
    if (stripped.empty()) {
        return;
    }
    write("rx_command", "<< " + std::string(stripped));
}

// Reads may end anywhere in a line. "ab\r" followed by "\ncd\r" echoes "ab" on the first call and
// sets `g_rx_after_cr`; the second call skips the LF and echoes "cd", with no blank line between
// them.
void write_serial_rx(std::string_view received) {
    if (received.empty()) {
        return;
    }
    std::string& partial = g_rx_partial;
    partial += received;
    std::size_t pos = 0;
    // The flag is set only when the CR was the last character, which leaves `partial` empty, so
    // its first character here is the first of the new read. There is one, as empty input has
    // already returned.
    if (g_rx_after_cr && partial[0] == '\n') {
        pos = 1;  // the LF of a CR LF split between two reads
    }
    g_rx_after_cr = false;
    for (;;) {
        const auto end = partial.find_first_of("\r\n", pos);
        if (end == std::string::npos) {
            break;
        }
        const std::string line = partial.substr(pos, end - pos);
        pos = end + 1;
        // Takes a CR LF as a single line end. When the CR is the last character so far, it cannot
        // be known yet whether an LF follows, so the question is left to the next call.
        if (partial[end] == '\r') {
            if (pos < partial.size() && partial[pos] == '\n') {
                ++pos;
            } else if (pos == partial.size()) {
                g_rx_after_cr = true;
            }
        }
        echo_rx_line(line);
    }
    // The finished lines go in one step after the loop; until then `pos` marks how far the text
    // has been used.
    partial.erase(0, pos);
    // Keeps a stream without line ends from growing for ever: the piece is shown as it is, with no
    // line end, and what follows is then judged as a new line by its own first character.
    if (count_chars(partial) > RX_PARTIAL_LINE_MAX_CHARS) {
        write("rx", partial, "");
        partial.clear();
    }
}

void reset_rx_buffer() {
    g_rx_partial.clear();
    // The flag goes with the text; if it stayed set, an LF opening the next stream would be
    // swallowed.
    g_rx_after_cr = false;
}

// The first match wins. The leading character decides before any word in the line, and the time
// reply is tested before the name, so "Vesperline: Current time is: ..." counts as a time line and
// not as an identity.
std::string_view classify_rx_line(std::string_view line) {
    const std::string_view s = strip(line);
    if (s.empty()) {
        return "rx";
    }
    switch (s.front()) {
        case '*':
            return "rx_packet";
        case '&':
            return "rx_sensor";
        case '^':
            return "rx_wits";
        default:
            break;
    }
    const std::string lower = to_lower_ascii(s);
    if (contains(lower, "current time is:")) {
        return "rx_settime";
    }
    if (contains(lower, "vesperline")) {
        return "rx_identity";
    }
    // The first test also accepts a longer word at the start of the line; elsewhere SETTIME has to
    // stand as a word of its own.
    if (lower.starts_with("settime") || holds_word(lower, "settime")) {
        return "rx_settime";
    }
    return "rx";
}

// The tests run from the outcome to the step, and the first match wins, so their order is part of
// the result: "Import cancelled, last insert failed" is a cancellation, not an error.
std::string_view classify_import_progress_style(std::string_view message) {
    std::string_view text = strip(message);
    // The prefix has 11 characters, and a shorter message is simply compared whole. It is cut off
    // so that tests on the start of the text, such as "read ", still work.
    if (to_lower_ascii(text.substr(0, 11)) == "mdb import:") {
        text = strip(text.substr(text.find(':') + 1));
    }
    const std::string t = to_lower_ascii(text);
    if (t.empty()) {
        return "mdb_info";
    }
    if (contains_any(t, {"cancelled", "removed partial"})) {
        return "mdb_cancel";
    }
    if (contains(t, "failed")) {
        return "mdb_error";
    }
    if (contains_any(t, {"import finished", "packet insert complete"}) ||
        (t.starts_with("read ") && contains(t, " row"))) {
        return "mdb_complete";
    }
    if (contains(t, "chromatograph") || (contains(t, "rebuilding") && contains(t, "cycle"))) {
        return "mdb_chromatograph";
    }
    // Has to stay ahead of the general "sqlite" test: "Opening SQLite" belongs to the activation,
    // while other messages with that word fall through to "mdb_sqlite".
    if (contains_any(t, {"activating", "switching active database", "param.txt", "total strokes", "depth filter",
                         "wits feed", "job number", "refreshing home", "reloading las", "database activation complete",
                         "opening sqlite", "loading last chromatograph", "finalizing sqlite"})) {
        return "mdb_activate";
    }
    if (contains(t, "inserting packet")) {
        return "mdb_insert";
    }
    if (contains_any(t, {"sqlite", "converting mdb", "sorting mdb"})) {
        return "mdb_sqlite";
    }
    if (contains_any(t, {"reading mdb", "counting mdb", "loading mdb"})) {
        return "mdb_load";
    }
    if (contains_any(t, {"import started", "starting mdb import", "detecting vesperline", "found table",
                         "conversion complete"})) {
        return "mdb_start";
    }
    return "mdb_info";
}

std::string get_console_buffer_text() {
    return g_buffer.with([](const ConsoleBuffer& buffer) { return buffer.text; });
}

ConsoleBufferState get_console_buffer_state() {
    // Text and count are read under one lock, so the count fits the text; the difference between
    // two counts tells how many bytes came in between.
    return g_buffer.with([](const ConsoleBuffer& buffer) {
        return ConsoleBufferState{buffer.text, buffer.total_bytes};
    });
}

void init_console_buffer() {
    ensure_dependent_dir();
    const auto generation = g_buffer.with([](ConsoleBuffer& buffer) {
        buffer.text.clear();
        // Clearing counts as a change like any other: the higher number makes a copy taken earlier
        // too old to be written over the emptied file. `total_bytes` and the pending text are left
        // alone.
        return ++buffer.generation;
    });
    // Switched on before the empty write; if another thread's text gets to the file first, its
    // higher number makes the empty write return without effect.
    g_file_mirror_on.store(true);
    mirror_to_file(std::string(), generation);
}

std::string drain_webcli_pending_chunks() {
    // Taken and emptied in one step under the lock, so no text is lost or handed out twice.
    return g_pending.with([](std::string& pending) { return std::exchange(pending, std::string()); });
}

std::string format_web_cli_text(std::string_view text, bool colour) {
    if (text.empty()) {
        return {};
    }
    // The first pass turns CR, CR LF and LF alike into LF, and the second writes each as CR LF, so
    // "a\rb\r\nc" becomes "a\r\nb\r\nc" and no line end is doubled.
    std::string normalised;
    normalised.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            normalised += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            normalised += text[i];
        }
    }
    std::string out;
    std::size_t pos = 0;
    while (pos < normalised.size()) {
        const auto lf = normalised.find('\n', pos);
        const bool ended = lf != std::string::npos;
        const std::string_view line = std::string_view(normalised).substr(pos, ended ? lf - pos : std::string::npos);
        // Each line is coloured by itself and reset before its line end; empty lines get no codes.
        if (colour && !line.empty()) {
            out += console_style_code(style_of_console_line(line));
            out += line;
            out += CONSOLE_RESET_CODE;
        } else {
            out += line;
        }
        if (ended) {
            out += "\r\n";
            pos = lf + 1;
        } else {
            // A last piece without a line end gets none, so the text that follows can carry on in
            // the same row.
            break;
        }
    }
    return out;
}

std::string get_web_cli_welcome_banner() {
    std::string out;
    for (const char c : kBootLogo) {
        if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    // The logo does not end in a line end, so one is added here, and the next CR LF makes the
    // blank row below it.
    if (!out.ends_with("\r\n")) {
        out += "\r\n";
    }
    out += "\r\n";
    out += "Vesperline Gas Detector System\r\n";
    out += "Command Line Interface\r\n";
    return out;
}

void register_mirror_callback(const ConsoleMirror& mirror) {
    if (!mirror || !*mirror) {
        return;
    }
    mirror_list().with([&](std::vector<ConsoleMirror>& list) {
        // Compared by the pointer held, not by what the callback does, so registering the same
        // mirror again does not send it each text twice.
        if (std::find(list.begin(), list.end(), mirror) == list.end()) {
            list.push_back(mirror);
        }
    });
}

void unregister_mirror_callback(const ConsoleMirror& mirror) {
    mirror_list().with([&](std::vector<ConsoleMirror>& list) { std::erase(list, mirror); });
}

std::string_view boot_logo() {
    return kBootLogo;
}

void write_boot_logo() {
    write("banner", kBootLogo);
    // Goes through the program clock and holds the calling thread for one second of that clock's
    // time.
    sleep(1.0);
}

std::string format_software_version_display() {
    const std::string_view version = strip(G_SoftwareVersion);
    // A blank version is shown as "0.000", so the window title has a number in any case.
    return version.empty() ? std::string("0.000") : std::string(version);
}

std::string format_console_window_title() {
    return fmt::format("Vesperline {}", format_software_version_display());
}

// A failure is logged and goes no further, so the caller carries on without the title.
void apply_console_title() {
    const std::string title = format_console_window_title();
    try {
        platform::set_console_title(title);
        log_info("Console title set: " + title);
    } catch (...) {
        log_exception("apply_console_title failed");
    }
}

bool apply_console_icon() {
    // The title is set first and does not depend on the icon; the return value speaks for the icon
    // alone.
    apply_console_title();
    const std::filesystem::path icon = get_icon_file_path();
    const std::string shown = path_to_utf8(icon);
    try {
        std::error_code ec;
        // The form with an error code does not throw: a path that cannot be examined counts as not
        // found.
        if (!std::filesystem::exists(icon, ec)) {
            log_debug("Console icon not found: " + shown);
            return false;
        }
        switch (platform::set_console_icon(icon)) {
            case platform::ConsoleIconResult::Applied:
                log_info("Console icon applied: " + shown);
                return true;
            case platform::ConsoleIconResult::LoadFailed:
                log_warning("Could not load console icon: " + shown);
                return false;
            // Having no console window is not logged, unlike the other ways of ending without an
            // icon.
            case platform::ConsoleIconResult::NoWindow:
                return false;
        }
    } catch (...) {
        log_exception(fmt::format("apply_console_icon failed for {}", shown));
    }
    return false;
}

void set_console_close_button_enabled(bool enabled) {
    g_close_button_enabled.store(enabled);
    platform::set_console_close_button_enabled(enabled);
}

void show_console_window() {
    platform::show_console_window();
    // The remembered setting is put on the window each time it is shown, so a change made while it
    // was hidden holds.
    platform::set_console_close_button_enabled(g_close_button_enabled.load());
}

void hide_console_window() {
    platform::hide_console_window();
}

// `G_Debug` stands for the window's state, 0 for hidden, and is set only after the window call has
// returned.
void toggle_console_visibility() {
    if (G_Debug.get() == 0) {
        show_console_window();
        G_Debug.set(1);
        log_info("DEBUG: console shown");
    } else {
        hide_console_window();
        G_Debug.set(0);
        log_info("DEBUG: console hidden");
    }
}

}  // namespace vl
