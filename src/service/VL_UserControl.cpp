#include "service/VL_UserControl.h"

#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_FileReplace.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Guarded.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Paths.h"
#include "platform/VL_SealedSecret.h"

#include <fmt/format.h>
#include <sodium.h>

#include <array>
#include <cctype>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace vl {

namespace {

Guarded<UserControlHooks> g_hooks{UserControlHooks{}};

void ensure_sodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (::sodium_init() < 0) {
            throw std::runtime_error("the cryptography library could not be initialised");
        }
    });
}

/// The opened key, wiped from memory when it goes.
struct OpenedKey {
    std::string bytes;
    OpenedKey() = default;
    OpenedKey(const OpenedKey&) = delete;
    OpenedKey& operator=(const OpenedKey&) = delete;
    ~OpenedKey() {
        if (!bytes.empty()) {
            ::sodium_memzero(bytes.data(), bytes.size());
        }
    }
};

/// Opens the provisioned key into `key`; false with the reason (never the key) when it cannot.
bool open_key(OpenedKey& key, std::string& problem) {
    std::error_code ec;
    const auto sealed_path = user_control_sealed_file_path();
    if (!std::filesystem::exists(sealed_path, ec)) {
        problem = fmt::format("no USER CONTROL key is provisioned on this computer ({} is missing)",
                              sealed_path.filename().string());
        return false;
    }
    std::string sealed;
    if (!read_file_bytes(sealed_path, sealed)) {
        problem = fmt::format("the sealed USER CONTROL key {} cannot be read", sealed_path.string());
        return false;
    }
    try {
        key.bytes = platform::unseal_secret(sealed, user_control_key_file_path());
    } catch (const platform::SealedSecretError& e) {
        problem = fmt::format("the provisioned USER CONTROL key does not open: {}", e.what());
        return false;
    }
    if (key.bytes.empty()) {
        problem = "the provisioned USER CONTROL key is empty";
        return false;
    }
    return true;
}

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

/// Upper case, every run of white space one blank, ends trimmed.
std::string normalise_command(std::string_view text) {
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

// --- Masking ---------------------------------------------------------------------------------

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

/// The end of a USER CONTROL phrase that starts at `at`, or npos.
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

bool is_command_end_at(std::string_view text, std::size_t pos) {
    static constexpr std::array<std::string_view, 4> tags{"MANUALTYPED:", "BUTTONHIT:", "UPLOADFIRMWARE:", "SETLG:"};
    const char c = text[pos];
    if (c == ';' || c == '\r' || c == '\n' || c == '"' || c == '\'') {
        return true;
    }
    for (const auto tag : tags) {
        if (match_word(text, pos, tag) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

/// The command tails of one text, answered in constant time each after one pass: a text of many
/// phrases (a babbling service) must not cost a scan to its end per phrase.
class CommandTails {
public:
    explicit CommandTails(std::string_view text) : text_(text) {}

    /// A command tail that the remote reader would take as a code: exactly six digits from `at` up
    /// to the command's end (";", a line break, a quote, the next answer tag with its colon, or
    /// the end of the text). The end of its last digit, or npos. Calls come with growing `at`.
    std::size_t match_code(std::size_t at) {
        build();
        if (!end_known_ || end_ < at) {
            end_ = at;
            while (end_ < text_.size() && !is_command_end_at(text_, end_)) {
                ++end_;
            }
            end_known_ = true;
        }
        if (digits_before_[end_] - digits_before_[at] != USER_CONTROL_CODE_DIGITS) {
            return std::string_view::npos;
        }
        return last_digit_end_[end_];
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
    std::size_t end_ = 0;
    bool end_known_ = false;
};

void show_rejected_for_no_key(std::string_view problem) {
    write("warning", fmt::format("USER CONTROL code not checked: {}. No code can open the lock until a key is "
                                 "provisioned (VesperlineProvision).",
                                 problem));
}

}  // namespace

std::filesystem::path user_control_sealed_file_path() {
    return get_dependent_dir() / std::string(USER_CONTROL_SEALED_FILENAME);
}

std::filesystem::path user_control_key_file_path() {
    return get_dependent_dir() / std::string(USER_CONTROL_KEY_FILENAME);
}

void provision_user_control_key(std::string_view key) {
    if (key.empty()) {
        throw std::runtime_error("an empty USER CONTROL key cannot be provisioned");
    }
    ensure_dependent_dir();
    const std::string sealed = platform::seal_secret(key, user_control_key_file_path());
    std::string error;
    if (!write_file_replacing(user_control_sealed_file_path(), sealed, &error)) {
        throw std::runtime_error(fmt::format("the sealed key could not be written to {}: {}",
                                             user_control_sealed_file_path().string(), error));
    }
}

std::string user_control_key_problem() {
    OpenedKey key;
    std::string problem;
    return open_key(key, problem) ? std::string() : problem;
}

std::string daily_user_control_code(std::string_view key, std::string_view date_yyyymmdd) {
    ensure_sodium();
    std::array<unsigned char, crypto_auth_hmacsha256_BYTES> digest{};
    crypto_auth_hmacsha256_state state;
    ::crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    ::crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(date_yyyymmdd.data()),
                                    date_yyyymmdd.size());
    ::crypto_auth_hmacsha256_final(&state, digest.data());
    ::sodium_memzero(&state, sizeof state);
    const std::uint32_t value = (std::uint32_t{digest[0]} << 24) | (std::uint32_t{digest[1]} << 16) |
                                (std::uint32_t{digest[2]} << 8) | std::uint32_t{digest[3]};
    return fmt::format("{:06d}", value % 1000000u);
}

std::string local_date_yyyymmdd() {
    const CivilTime t = local_civil_time(now());
    return fmt::format("{:04d}{:02d}{:02d}", t.year, t.month, t.day);
}

std::optional<std::string> compute_user_control_code(std::string_view date) {
    const bool given = date.size() == 8 && user_control_digits(date).size() == 8;
    OpenedKey key;
    std::string problem;
    if (!open_key(key, problem)) {
        return std::nullopt;
    }
    return daily_user_control_code(key.bytes, given ? std::string(date) : local_date_yyyymmdd());
}

std::string user_control_digits(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (is_digit(c)) {
            digits.push_back(c);
        }
    }
    return digits;
}

CodeVerdict verify_user_control_code(std::string_view entered) {
    OpenedKey key;
    std::string problem;
    if (!open_key(key, problem)) {
        return CodeVerdict::NoKey;
    }
    const std::string digits = user_control_digits(entered);
    if (digits.size() != USER_CONTROL_CODE_DIGITS) {
        return CodeVerdict::Rejected;
    }
    const std::string expected = daily_user_control_code(key.bytes, local_date_yyyymmdd());
    return ::sodium_memcmp(digits.data(), expected.data(), USER_CONTROL_CODE_DIGITS) == 0 ? CodeVerdict::Accepted
                                                                                          : CodeVerdict::Rejected;
}

RemoteUserControl parse_remote_user_control_command(std::string_view text) {
    using Action = RemoteUserControl::Action;
    const std::string command = normalise_command(text);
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

bool apply_remote_user_control(std::string_view text, std::string_view source) {
    using Action = RemoteUserControl::Action;
    return logged_or("apply_remote_user_control failed", false, [&] {
        const RemoteUserControl parsed = parse_remote_user_control_command(text);
        if (parsed.action == Action::None) {
            return false;
        }
        std::string tag = normalise_command(source);
        if (tag.empty()) {
            tag = "REMOTE";
        }
        switch (parsed.action) {
            case Action::ForceUnlock:
                set_user_control_unlocked(true, "remote", "REMOTE");
                log_info(fmt::format("Remote {} force-unlocked Instrument USER CONTROL", tag));
                break;
            case Action::ForceLock:
                set_user_control_unlocked(false, "remote");
                log_info(fmt::format("Remote {} locked Instrument USER CONTROL", tag));
                break;
            case Action::Code: {
                const CodeVerdict verdict = verify_user_control_code(parsed.code);
                if (verdict == CodeVerdict::Accepted) {
                    set_user_control_unlocked(true, "remote", USER_CONTROL_CODE_MASK);
                    log_info(fmt::format("Remote {} unlocked Instrument with daily code", tag));
                } else {
                    set_user_control_unlocked(false, "remote");
                    log_info(fmt::format("Remote {} USER CONTROL code rejected", tag));
                    if (verdict == CodeVerdict::NoKey) {
                        show_rejected_for_no_key(user_control_key_problem());
                    }
                }
                break;
            }
            case Action::None:
                break;
        }
        return true;
    });
}

std::string mask_user_control_codes_in_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    std::size_t pos = 0;
    CommandTails tails(text);
    while (pos < text.size()) {
        const std::size_t phrase_end = match_user_control_phrase(text, pos);
        if (phrase_end == std::string_view::npos) {
            ++pos;
            continue;
        }
        std::size_t code_end = match_written_code(text, phrase_end);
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

void set_user_control_hooks(UserControlHooks hooks) {
    g_hooks.set(std::move(hooks));
}

void set_user_control_unlocked(bool unlocked, std::string_view source, std::string_view entry_text) {
    G_UnlockSystemFunctions.set(unlocked);
    const UserControlHooks hooks = g_hooks.get();
    if (hooks.show_state) {
        logged("USER CONTROL display failed",
               [&] { hooks.show_state(unlocked, unlocked ? entry_text : std::string_view()); });
    }
    log_info(fmt::format("USER CONTROL {} (source={})", unlocked ? "unlocked" : "locked", source));
}

void apply_user_control_start_state() {
    if (G_CliUnlockInstruments.get()) {
        set_user_control_unlocked(true, "cli", "--unlock");
        write("success", "USER CONTROL unlocked at boot (--unlock); remote may still lock");
    } else {
        set_user_control_unlocked(false, "startup");
    }
}

bool commit_user_control_entry(std::string_view entry_text) {
    return logged_or("on_user_control_entry_commit failed", G_UnlockSystemFunctions.get(), [&] {
        const std::string digits = user_control_digits(entry_text);
        if (digits.empty()) {
            set_user_control_unlocked(false, "entry");
            return false;
        }
        switch (verify_user_control_code(digits)) {
            case CodeVerdict::Accepted:
                set_user_control_unlocked(true, "entry", digits);
                write("success", "USER CONTROL unlocked (daily code accepted)");
                return true;
            case CodeVerdict::NoKey:
                set_user_control_unlocked(false, "entry");
                show_rejected_for_no_key(user_control_key_problem());
                return false;
            case CodeVerdict::Rejected:
                break;
        }
        set_user_control_unlocked(false, "entry");
        if (digits.size() >= USER_CONTROL_CODE_DIGITS) {
            write("warning", "USER CONTROL code rejected");
        }
        return false;
    });
}

void lock_user_control_for_shutdown() {
    set_user_control_unlocked(false, "shutdown");
}

}  // namespace vl
