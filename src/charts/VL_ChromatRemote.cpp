/*
 * Recognises three kinds of text command and turns them into work for the UI thread.
 * try_handle_remote_chromatograph_command tries the WRITEETIME parser, then READ CF, then the
 * peak-button names, and the first match posts a closure through the chromatograph hooks. Its
 * return value says that the line was recognised, not that the action succeeded, since the closure
 * runs later and reports its own outcome. The hooks for the peak mode and the button are looked up
 * inside the closure, when it runs.
 */
#include "charts/VL_ChromatRemote.h"

#include "charts/VL_ChromatographHooks.h"
#include "charts/VL_ReadCF.h"
#include "charts/VL_WriteETime.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"

#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <vector>

namespace vl {

namespace {

std::vector<std::string> words_of(std::string_view line) {
    std::vector<std::string> words;
    std::string current;
    for (const char c : line) {
        // The cast to unsigned char is needed because isspace and toupper are undefined for
        // negative char values, which bytes above 127 give where char is signed.
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!current.empty()) {
                words.push_back(std::move(current));
                // A moved-from string holds unspecified text, so it is cleared before the next
                // word is built in it.
                current.clear();
            }
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        words.push_back(std::move(current));
    }
    return words;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

/// The line with whitespace runs collapsed to one blank, in capitals.
std::string collapsed_upper(std::string_view line) {
    std::string out;
    for (const auto& word : words_of(line)) {
        if (!out.empty()) {
            out += ' ';
        }
        out += upper(word);
    }
    return out;
}

/// Posts `fn`; before the main window exists the command is dropped with a warning.
void post_command(std::function<void()> fn) {
    if (!post_chromatograph_ui(std::move(fn))) {
        write("warning", "GUI not ready — remote Chromatograph command ignored.");
    }
}

}  // namespace

std::optional<RemoteWriteETime> parse_remote_writeetime_command(std::string_view line) {
    const auto words = words_of(line);
    if (words.size() < 3 || upper(words[0]) != "WRITEETIME") {
        return std::nullopt;
    }
    const std::string token = upper(words[1]);
    if (cg_peak_token_index(token) == 0) {
        return std::nullopt;
    }
    const auto seconds = parse_finite(words[2]);
    if (!seconds) {
        return std::nullopt;
    }
    // Halves go to the even neighbour, so 12.5 becomes 12 and 13.5 becomes 14. A value with no
    // whole-number result gives no command, while a negative one such as -3 is raised to 0 below.
    const auto whole = round_half_even_int(*seconds);
    if (!whole) {
        return std::nullopt;
    }
    return RemoteWriteETime{token, std::max<std::int64_t>(0, *whole)};
}

bool is_remote_read_cf_command(std::string_view line) {
    const std::string text = collapsed_upper(line);
    return text == "READ CF" || text == "READCF";
}

std::string peak_button_label_from_remote_command(std::string_view line) {
    std::string text = collapsed_upper(line);
    // For "  set  c1 peak" the collapsed text is "SET C1 PEAK"; dropping four characters leaves
    // "C1 PEAK", dropping five more leaves "C1", and the label becomes "C1 Peak".
    if (text.starts_with("SET ")) {
        text = std::string(trim(std::string_view(text).substr(4)));
    }
    std::string_view token = text;
    if (token.ends_with(" PEAK")) {
        token.remove_suffix(5);
    }
    if (cg_peak_token_index(token) == 0) {
        return {};
    }
    return fmt::format("{} Peak", token);
}

bool try_handle_remote_chromatograph_command(std::string_view line) {
    line = trim(line);
    if (line.empty()) {
        return false;
    }
    if (const auto command = parse_remote_writeetime_command(line)) {
        // The command is copied into the closure because the parsed value and the line it came
        // from may be gone by the time the UI thread runs it.
        post_command([command = *command] {
            logged("Remote Chromatograph WRITEETIME failed", [&] {
                if (const auto& disarm = chromatograph_hooks().disarm_peak_mode) {
                    disarm();
                }
                send_writeetime(command.token, static_cast<double>(command.seconds));
                write_debug(fmt::format("Remote Chromatograph WRITEETIME: {} {}", command.token, command.seconds));
            });
        });
        return true;
    }
    if (is_remote_read_cf_command(line)) {
        post_command([] {
            logged("Remote Chromatograph READ CF failed", [] {
                send_readcf();
                write_debug("Remote Chromatograph READ CF triggered");
            });
        });
        return true;
    }
    if (std::string label = peak_button_label_from_remote_command(line); !label.empty()) {
        post_command([label = std::move(label)] {
            logged("Remote Chromatograph peak button failed", [&] {
                const auto& press = chromatograph_hooks().press_peak_button;
                if (press && press(label)) {
                    write_debug(fmt::format("Remote Chromatograph peak button: {}", label));
                } else {
                    write("warning", "Chromatograph tab not ready — remote peak button ignored.");
                }
            });
        });
        return true;
    }
    return false;
}

}  // namespace vl
