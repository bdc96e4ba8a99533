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
#include <mutex>
#include <stdexcept>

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

bool apply_remote_user_control(std::string_view text, std::string_view source) {
    using Action = RemoteUserControl::Action;
    return logged_or("apply_remote_user_control failed", false, [&] {
        const RemoteUserControl parsed = parse_remote_user_control_command(text);
        if (parsed.action == Action::None) {
            return false;
        }
        std::string tag = normalise_remote_command(source);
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
