#include "platform/VL_SealedSecret.h"

#include "platform/win32/VL_Win32Text.h"

// clang-format off
#include <windows.h>
#include <dpapi.h>
// clang-format on

namespace vl::platform {

namespace {

// The system's buffer, wiped and freed when it goes.
struct Blob {
    DATA_BLOB data{};
    Blob() = default;
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;
    ~Blob() {
        if (data.pbData != nullptr) {
            ::SecureZeroMemory(data.pbData, data.cbData);
            ::LocalFree(data.pbData);
        }
    }
    std::string bytes() const { return std::string(reinterpret_cast<const char*>(data.pbData), data.cbData); }
};

DATA_BLOB view(std::string_view bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

}  // namespace

std::string seal_secret(std::string_view secret, const std::filesystem::path& /*key_file*/) {
    DATA_BLOB in = view(secret);
    Blob out;
    if (!::CryptProtectData(&in, L"Vesperline sealed secret", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out.data)) {
        throw SealedSecretError("the secret could not be sealed: " + win32::error_text(::GetLastError()));
    }
    return out.bytes();
}

std::string unseal_secret(std::string_view sealed, const std::filesystem::path& /*key_file*/) {
    DATA_BLOB in = view(sealed);
    Blob out;
    if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.data)) {
        throw SealedSecretError("the sealed secret does not open for this user: " +
                                win32::error_text(::GetLastError()));
    }
    return out.bytes();
}

}  // namespace vl::platform
