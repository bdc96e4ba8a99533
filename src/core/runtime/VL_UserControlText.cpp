#include "core/runtime/VL_UserControlText.h"

#include <array>
#include <cctype>
#include <initializer_list>
#include <vector>

namespace vl {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_word(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
char upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

/// Matches `word` (letters, any case) at `at`; the position after it, or npos.
std::size_t match_word(std::string_view text, std::size_t at, std::string_view word) {
    if (at + word.size() > text.size()) {
        return std::string_view::npos;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (upper(text[at + i]) != word[i]) {
            return std::string_view::npos;
        }
    }
    return at + word.size();
}

std::size_t skip_blanks(std::string_view text, std::size_t at) {
    while (at < text.size() && is_blank(text[at])) {
        ++at;
    }
    return at;
}

/// The words in order, each gap of white space required (`gap_required`) or allowed.
std::size_t match_phrase(std::string_view text, std::size_t at, std::initializer_list<std::string_view> words,
                         bool gap_required) {
    std::size_t pos = at;
    bool first = true;
    for (const auto word : words) {
        if (!first) {
            const std::size_t after_gap = skip_blanks(text, pos);
            if (gap_required && after_gap == pos) {
                return std::string_view::npos;
            }
            pos = after_gap;
        }
        first = false;
        pos = match_word(text, pos, word);
        if (pos == std::string_view::npos) {
            return pos;
        }
    }
    return pos;
}

/// The end of a code phrase that starts at `at`, or npos: the phrase as the masking finds it,
/// which takes every phrase that the remote reader's prefixes start with.
std::size_t match_user_control_phrase(std::string_view text, std::size_t at) {
    if (at > 0 && is_word(text[at - 1])) {
        return std::string_view::npos;
    }
    std::size_t end = match_phrase(text, at, {"ENTER", "USER", "CONTROL", "CODE"}, true);
    if (end == std::string_view::npos) {
        end = match_phrase(text, at, {"USER", "CONTROL"}, false);
    }
    if (end == std::string_view::npos) {
        end = match_word(text, at, "USERCTRL");
    }
    // A longer word ("USERCONTROLLER") is no phrase; digits may follow directly.
    if (end != std::string_view::npos && end < text.size() && is_word(text[end]) && !is_digit(text[end])) {
        return std::string_view::npos;
    }
    return end;
}

bool is_digit_separator(char c) {
    return c == ' ' || c == '\t' || c == '-';
}

/// After a phrase: optional blanks, an optional ":" or "=", optional blanks, and six digits with
/// blanks or dashes allowed between them, not followed by another digit or a word character. The
/// end of the sixth digit, or npos.
std::size_t match_written_code(std::string_view text, std::size_t at) {
    std::size_t pos = skip_blanks(text, at);
    if (pos < text.size() && (text[pos] == ':' || text[pos] == '=')) {
        pos = skip_blanks(text, pos + 1);
    }
    std::size_t digits = 0;
    while (pos < text.size() && digits < USER_CONTROL_CODE_DIGITS) {
        if (!is_digit(text[pos])) {
            return std::string_view::npos;
        }
        ++digits;
        ++pos;
        if (digits == USER_CONTROL_CODE_DIGITS) {
            break;
        }
        std::size_t next = pos;
        while (next < text.size() && is_digit_separator(text[next])) {
            ++next;
        }
        pos = next;
    }
    if (digits != USER_CONTROL_CODE_DIGITS) {
        return std::string_view::npos;
    }
    std::size_t after = pos;
    while (after < text.size() && is_digit_separator(text[after])) {
        ++after;
    }
    if (after < text.size() && is_digit(text[after])) {
        return std::string_view::npos;  // a seventh digit
    }
    if (pos < text.size() && is_word(text[pos])) {
        return std::string_view::npos;
    }
    return pos;
}

/// Where a command ends in an answer text: ";", a line break, the next answer tag with its colon
/// and, for the quoted form of a payload, a quote.
bool is_command_end_at(std::string_view text, std::size_t pos, bool quote_ends) {
    static constexpr std::array<std::string_view, 4> tags{"MANUALTYPED:", "BUTTONHIT:", "UPLOADFIRMWARE:", "SETLG:"};
    const char c = text[pos];
    if (c == ';' || c == '\r' || c == '\n') {
        return true;
    }
    if (c == '"' || c == '\'') {
        return quote_ends;
    }
    for (const auto tag : tags) {
        if (match_word(text, pos, tag) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

/// The digit counts of one text, built once for every phrase in it: a text of many phrases (a
/// babbling service) must not cost a scan to its end per phrase.
class DigitCounts {
public:
    explicit DigitCounts(std::string_view text) : text_(text) {}

    std::string_view text() const { return text_; }
    /// Digits in [from, to).
    std::size_t between(std::size_t from, std::size_t to) {
        build();
        return digits_before_[to] - digits_before_[from];
    }
    /// The end of the last digit before `to`, or npos.
    std::size_t last_digit_end(std::size_t to) {
        build();
        return last_digit_end_[to];
    }

private:
    void build() {
        if (!digits_before_.empty()) {
            return;
        }
        digits_before_.assign(text_.size() + 1, 0);
        last_digit_end_.assign(text_.size() + 1, std::string_view::npos);
        for (std::size_t i = 0; i < text_.size(); ++i) {
            const bool digit = is_digit(text_[i]);
            digits_before_[i + 1] = digits_before_[i] + (digit ? 1 : 0);
            last_digit_end_[i + 1] = digit ? i + 1 : last_digit_end_[i];
        }
    }

    std::string_view text_;
    std::vector<std::size_t> digits_before_;
    std::vector<std::size_t> last_digit_end_;
};

/// The command tails of one text, each answered in constant time after one pass.
class CommandTails {
public:
    CommandTails(DigitCounts& counts, bool quote_ends) : counts_(counts), quote_ends_(quote_ends) {}

    /// A command tail that the remote reader would take as a code: exactly six digits from `at` up
    /// to the command's end (or the end of the text). The end of its last digit, or npos. Calls
    /// come with growing `at`.
    std::size_t match_code(std::size_t at) {
        const std::string_view text = counts_.text();
        if (!end_known_ || end_ < at) {
            end_ = at;
            while (end_ < text.size() && !is_command_end_at(text, end_, quote_ends_)) {
                ++end_;
            }
            end_known_ = true;
        }
        if (counts_.between(at, end_) != USER_CONTROL_CODE_DIGITS) {
            return std::string_view::npos;
        }
        return counts_.last_digit_end(end_);
    }

private:
    DigitCounts& counts_;
    bool quote_ends_;
    std::size_t end_ = 0;
    bool end_known_ = false;
};

}  // namespace

std::string user_control_digits(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (is_digit(c)) {
            digits.push_back(c);
        }
    }
    return digits;
}

std::string normalise_remote_command(std::string_view text) {
    std::string out;
    bool blank = false;
    for (const char c : text) {
        if (is_blank(c)) {
            blank = !out.empty();
            continue;
        }
        if (blank) {
            out.push_back(' ');
            blank = false;
        }
        out.push_back(upper(c));
    }
    return out;
}

RemoteUserControl parse_remote_user_control_command(std::string_view text) {
    using Action = RemoteUserControl::Action;
    const std::string command = normalise_remote_command(text);
    for (const auto phrase : {"UNLOCK USER CONTROL", "UNLOCK INSTRUMENT", "USER CONTROL UNLOCK", "REMOTE UNLOCK"}) {
        if (command == phrase) {
            return {Action::ForceUnlock, {}};
        }
    }
    for (const auto phrase : {"LOCK USER CONTROL", "LOCK INSTRUMENT", "USER CONTROL LOCK", "REMOTE LOCK"}) {
        if (command == phrase) {
            return {Action::ForceLock, {}};
        }
    }
    // A code command is a phrase and a blank; "USER CONTROL: 542297" is no command here and goes on
    // to the unit, its code masked wherever it is shown.
    for (const std::string_view prefix : {"ENTER USER CONTROL CODE ", "USER CONTROL ", "USERCONTROL ", "USERCTRL "}) {
        if (command.starts_with(prefix)) {
            std::string digits = user_control_digits(std::string_view(command).substr(prefix.size()));
            if (digits.size() == USER_CONTROL_CODE_DIGITS) {
                return {Action::Code, std::move(digits)};
            }
            return {};
        }
    }
    return {};
}

std::string mask_user_control_codes_in_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    std::size_t pos = 0;
    DigitCounts counts(text);
    CommandTails quoted_tails(counts, true);
    CommandTails tails(counts, false);
    while (pos < text.size()) {
        const std::size_t phrase_end = match_user_control_phrase(text, pos);
        if (phrase_end == std::string_view::npos) {
            ++pos;
            continue;
        }
        std::size_t code_end = match_written_code(text, phrase_end);
        if (code_end == std::string_view::npos) {
            code_end = quoted_tails.match_code(phrase_end);
        }
        if (code_end == std::string_view::npos) {
            code_end = tails.match_code(phrase_end);
        }
        if (code_end == std::string_view::npos) {
            pos = phrase_end;
            continue;
        }
        out.append(text.substr(copied, phrase_end - copied));
        out.push_back(' ');
        out.append(USER_CONTROL_CODE_MASK);
        copied = pos = code_end;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace vl
