/*
 * Encrypts a secret with libsodium's secretbox under a random key kept in a separate file, and
 * decrypts it again. Sealing creates the key file on first use; unsealing only reads it, so
 * secrets cannot be opened once that file is lost. Both directions initialise the library first,
 * then load the key through the same type, owner, mode and size checks. Failures are thrown as
 * SealedSecretError.
 */
#include "platform/VL_SealedSecret.h"
#include "platform/VL_ErrorText.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace vl::platform {

namespace {

// Sealed layout: the magic, the nonce, then the cipher text with its authentication tag.
constexpr std::string_view kMagic = "VLS1";
constexpr std::size_t kKeyBytes = crypto_secretbox_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_secretbox_NONCEBYTES;
constexpr std::size_t kTagBytes = crypto_secretbox_MACBYTES;
static_assert(kKeyBytes == 32);

// sodium_init returns 1 when the library was already initialised, so anything from 0 up is
// success. A failure sticks: call_once does not run the lambda again, and later calls throw too.
void ensure_sodium() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = ::sodium_init() >= 0; });
    if (!ready) {
        throw SealedSecretError("the cryptography library could not be initialised");
    }
}

// The key, wiped from memory when it goes.
struct Key {
    std::array<unsigned char, kKeyBytes> bytes{};
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { ::sodium_memzero(bytes.data(), bytes.size()); }
};

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& what) {
    throw SealedSecretError("key file " + path.string() + " " + what);
}

bool read_all(int fd, unsigned char* out, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, out, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Made with O_EXCL so that an existing file is never overwritten (another copy may have made it
// a moment ago); false when it exists.
bool create_key_file(const std::filesystem::path& path, Key& key) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        return false;
    }
    if (fd < 0) {
        fail(path, std::string("cannot be created: ") + errno_text(errno));
    }
    ::randombytes_buf(key.bytes.data(), key.bytes.size());
    // The umask may have removed bits from the mode given to open, so fchmod sets 0600 exactly. A
    // failed fsync counts as a failed write, so no secret is sealed under a key whose flush was
    // refused.
    const bool written =
        ::fchmod(fd, 0600) == 0 && write_all(fd, key.bytes.data(), key.bytes.size()) && ::fsync(fd) == 0;
    // Saved now because close and unlink can change errno.
    const int code = errno;
    ::close(fd);
    if (!written) {
        ::unlink(path.c_str());
        fail(path, std::string("cannot be written: ") + errno_text(code));
    }
    return true;
}

// Fills `key` or throws. The checks run on the open descriptor, so they describe the same file
// that is then read, even if the path is replaced meanwhile. O_NOFOLLOW makes a symbolic link at
// the path an error.
void read_key(const std::filesystem::path& path, bool create, Key& key) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT && create && create_key_file(path, key)) {
            return;
        }
        if (code == ENOENT && create) {
            // Passing false ends the recursion after one level: if the file has vanished again,
            // this throws instead of creating.
            return read_key(path, false, key);  // made by someone else just now
        }
        fail(path, std::string("cannot be read: ") + errno_text(code));
    }
    struct stat info {};
    std::string problem;
    if (::fstat(fd, &info) != 0) {
        problem = std::string("cannot be examined: ") + errno_text(errno);
    } else if (!S_ISREG(info.st_mode)) {
        problem = "is not a plain file";
    } else if (info.st_uid != ::geteuid()) {
        problem = "belongs to another user";
    } else if ((info.st_mode & 077) != 0) {
        // For example, 0640 & 077 is 040, so a group-readable file is refused and the message
        // shows 0640.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        problem = std::string("can be read or changed by other users (mode ") + mode + "; it must be 0600)";
    } else if (info.st_size != static_cast<off_t>(kKeyBytes)) {
        problem = "does not hold a key";
    } else if (!read_all(fd, key.bytes.data(), key.bytes.size())) {
        problem = "cannot be read";
    }
    ::close(fd);
    if (!problem.empty()) {
        fail(path, problem);
    }
}

}  // namespace

std::string seal_secret(std::string_view secret, const std::filesystem::path& key_file) {
    ensure_sodium();
    Key key;
    read_key(key_file, true, key);
    // For a 10-byte secret this is 4 + 24 + 16 + 10 = 54 bytes.
    std::string sealed(kMagic.size() + kNonceBytes + kTagBytes + secret.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    std::memcpy(out, kMagic.data(), kMagic.size());
    // The nonce is drawn anew for each call, since one key must not meet the same nonce twice. It
    // need not be secret and is stored in the clear because opening needs it.
    unsigned char* nonce = out + kMagic.size();
    ::randombytes_buf(nonce, kNonceBytes);
    ::crypto_secretbox_easy(nonce + kNonceBytes, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                            nonce, key.bytes.data());
    return sealed;
}

std::string unseal_secret(std::string_view sealed, const std::filesystem::path& key_file) {
    ensure_sodium();
    // The length test keeps the subtractions below from wrapping. Exactly 44 bytes passes and
    // stands for an empty secret.
    if (sealed.size() < kMagic.size() + kNonceBytes + kTagBytes || sealed.substr(0, kMagic.size()) != kMagic) {
        throw SealedSecretError("the sealed secret is not in the expected form");
    }
    Key key;
    // Does not create a key: a new one could not open an existing secret.
    read_key(key_file, false, key);
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data()) + kMagic.size();
    // Tag and cipher text together: 54 - 4 - 24 = 26, and taking off the 16-byte tag leaves the
    // 10-byte secret.
    const std::size_t box = sealed.size() - kMagic.size() - kNonceBytes;
    std::string secret(box - kTagBytes, '\0');
    if (::crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(secret.data()), in + kNonceBytes, box, in,
                                     key.bytes.data()) != 0) {
        throw SealedSecretError("the sealed secret does not open: it was altered or sealed under another key");
    }
    return secret;
}

}  // namespace vl::platform
