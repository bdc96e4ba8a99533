#pragma once
// The day's USER CONTROL code as text: the reader of the remote USER CONTROL phrases and the
// masking of every code in a text. The reader takes a code only after a phrase and its blank
// ("USER CONTROL 542297"); the masking finds a code phrase ("ENTER USER CONTROL CODE",
// "USER CONTROL", "USERCONTROL", "USERCTRL", any case, at a word start and not followed by a
// letter or "_") in every form, the reader's among them, so a line the reader takes as a code is
// always masked.
//
// The masking is applied wherever text is echoed, logged, mirrored or put in a traffic view: the
// command writer's ">> " echo and TX record, the echo and record of the unit's replies, the
// remote command notes and the raw traffic lines. What goes to the unit is never changed.
//
// Pure and safe from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace vl {

/// What a masked code reads as; also the code entry's text after a remote code.
inline constexpr std::string_view USER_CONTROL_CODE_MASK = "xxxxxx";
inline constexpr std::size_t USER_CONTROL_CODE_DIGITS = 6;

/// The decimal digits of a text, in order.
std::string user_control_digits(std::string_view text);

/// Upper case, every run of white space one blank, ends trimmed: a remote command as it is read.
std::string normalise_remote_command(std::string_view text);

struct RemoteUserControl {
    enum class Action { None, ForceUnlock, ForceLock, Code };
    Action action = Action::None;
    /// The six digits of a Code action.
    std::string code;
};

/// Reads a remote command (case and runs of white space do not matter): the unlock and lock
/// phrases, or a code phrase and a blank at its start ("ENTER USER CONTROL CODE ", "USER CONTROL ",
/// "USERCONTROL ", "USERCTRL ") whose rest holds exactly six digits; otherwise no action.
RemoteUserControl parse_remote_user_control_command(std::string_view text);

/// The text with every code that follows a code phrase replaced: the phrase as written, one
/// blank and "xxxxxx". A code is six digits after an optional ":" or "=", also with blanks or
/// dashes between the digits, or any command tail the remote reader would take as a code (its
/// digits up to the command's end number exactly six, whether or not a quote ends the command).
std::string mask_user_control_codes_in_text(std::string_view text);

}  // namespace vl
