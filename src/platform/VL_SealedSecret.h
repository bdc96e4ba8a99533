#pragma once
// Sealing a small secret (the USER CONTROL key) so that only the current user of this computer
// can open it again: it is stored sealed and never written anywhere in the clear. Windows uses
// the user's data protection (DPAPI); other systems an authenticated cipher whose random key
// lives in a key file that only the user can read.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vl::platform {

/// Why a secret could not be sealed or opened; never holds the secret.
class SealedSecretError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The sealed form of `secret`, bytes for the caller to store. Off Windows the key is read
/// from `key_file`, which is made (mode 0600, 32 random bytes) when it does not exist yet;
/// Windows does not use it. Throws SealedSecretError, also when the key file can be read or
/// changed by other users or is not a plain file of this user.
std::string seal_secret(std::string_view secret, const std::filesystem::path& key_file);

/// The secret that `seal_secret` sealed. Throws SealedSecretError when the sealed bytes were
/// altered, were sealed for another user or key, or the key file is missing or unsafe (a
/// missing key file is not made here: nothing could be opened with a new key).
std::string unseal_secret(std::string_view sealed, const std::filesystem::path& key_file);

}  // namespace vl::platform
