#pragma once
// USER CONTROL: the lock over the Instrument tab's service functions. It opens with a six-digit
// code that changes every day: the first four bytes of HMAC-SHA256 under the installation's key
// over the local date as YYYYMMDD, read big-endian, modulo 1,000,000. Every unit configured with
// the same key shares the day's code, so the office can compute it and send it.
//
// The key is provisioned by the maker's program (VesperlineProvision) and kept sealed in
// DEPENDENT: by the user's data protection on Windows, elsewhere under a key file that only the
// user can read. It is opened for each check and wiped again; it is never written to the log, the
// console or the settings file. With no key provisioned no code opens the lock, and the console
// says why; the remote lock and unlock phrases still work.
//
// The lock starts closed (open with the start switch --unlock) and is never saved open. The
// widgets it gates belong to the Instrument tab, which follows every change through the hook.
//
// Threads: the state changes and the entry commit run on the UI thread. The code and the check
// are pure and safe from any thread.

#include "core/runtime/VL_UserControlText.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

inline constexpr std::string_view USER_CONTROL_SEALED_FILENAME = "UserControl.sealed";
inline constexpr std::string_view USER_CONTROL_KEY_FILENAME = "UserControl.key";

/// DEPENDENT/UserControl.sealed: the sealed key.
std::filesystem::path user_control_sealed_file_path();
/// DEPENDENT/UserControl.key: the key file that seals it (not used on Windows).
std::filesystem::path user_control_key_file_path();

/// Seals `key` into place, replacing an earlier one. Throws platform::SealedSecretError or
/// std::runtime_error (never with the key in the text). The provisioning program.
void provision_user_control_key(std::string_view key);

/// Why no code can open the lock now ("" when a key is provisioned and opens).
std::string user_control_key_problem();

// --- The daily code ----------------------------------------------------------------------------

/// The code of `date_yyyymmdd` under `key`: six digits, leading zeros kept. Pure.
std::string daily_user_control_code(std::string_view key, std::string_view date_yyyymmdd);

/// The computer's local date of the program clock's now, as YYYYMMDD.
std::string local_date_yyyymmdd();

/// The code of `date` under the provisioned key; of today's local date when `date` is not exactly
/// eight digits. Nothing when no key opens (`user_control_key_problem` says why).
std::optional<std::string> compute_user_control_code(std::string_view date = {});

enum class CodeVerdict { Accepted, Rejected, NoKey };

/// Only the digits of the entered text count (blanks, dashes and the rest are dropped); exactly
/// six must match today's code, compared in constant time. NoKey when no key is provisioned.
CodeVerdict verify_user_control_code(std::string_view entered);

// --- Remote commands ---------------------------------------------------------------------------
// The phrases are read, and codes masked, by core/runtime/VL_UserControlText.

/// Carries out a remote USER CONTROL command (UI thread). True when the text was one, whatever
/// the outcome; false otherwise or on a failure (logged).
bool apply_remote_user_control(std::string_view text, std::string_view source);

// --- The lock state (UI thread) ----------------------------------------------------------------

struct UserControlHooks {
    /// After every change: the new state and the code entry's text ("" empties it). The
    /// Instrument tab enables or disables its gated controls and zeroes the bank's unlock slot.
    std::function<void(bool unlocked, std::string_view entry_text)> show_state;
};

/// Installs the hooks (the Instrument tab as it registers its gate; tests). Empty removes them.
void set_user_control_hooks(UserControlHooks hooks);

/// The single place where the state changes: sets `G_UnlockSystemFunctions`, tells the hook and
/// logs "USER CONTROL unlocked|locked (source=...)".
void set_user_control_unlocked(bool unlocked, std::string_view source, std::string_view entry_text = {});

/// The start state once the gate exists: open with "--unlock" shown when started with the
/// switch (and the console says so), else closed with the source "startup".
void apply_user_control_start_state();

/// The code entry was committed (Return, or the focus left it) with `entry_text`: open when its
/// digits are today's code (the entry then holds the six digits alone), otherwise closed and
/// emptied, with "USER CONTROL code rejected" for six or more wrong digits and the reason when
/// no key is provisioned. True when the lock is now open.
bool commit_user_control_entry(std::string_view entry_text);

/// Closes the lock as the program exits (source "shutdown").
void lock_user_control_for_shutdown();

}  // namespace vl
