/*
 * Checks that a secret sealed under a key file opens again only with that key and only from
 * unaltered bytes. The fixture gives a test its own temporary folder and a key path inside it, and
 * the first seal_secret on that path makes the key. The checks on file mode, symbolic links and
 * key size are built only outside Windows, since they use POSIX calls.
 */
#include "platform/VL_SealedSecret.h"
#include "support/VL_TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vl::platform {
namespace {

const std::string kSecret = "Q7RZ-4M2K-8XVA-PL3N-6TBW-YC09";  // a 29-character USER CONTROL key

class SealedSecret : public ::testing::Test {
protected:
    vl::test::TempDir dir_;
    // Must stay below dir_: members are initialised in declaration order, and this one is built
    // from dir_.
    std::filesystem::path key_ = dir_ / "vesperline.key";
};

TEST_F(SealedSecret, OpensToWhatWasSealedAndNeverHoldsItInTheClear) {
    const std::string first = seal_secret(kSecret, key_);
    const std::string second = seal_secret(kSecret, key_);
    EXPECT_EQ(first.find(kSecret), std::string::npos);
    EXPECT_NE(first, second) << "each sealing is randomised";
    EXPECT_EQ(unseal_secret(first, key_), kSecret);
    EXPECT_EQ(unseal_secret(second, key_), kSecret);
    EXPECT_EQ(unseal_secret(seal_secret("", key_), key_), "");
}

TEST_F(SealedSecret, AlteredOrCutSealedBytesDoNotOpen) {
    const std::string sealed = seal_secret(kSecret, key_);
    // Flips the lowest bit of the first, a middle and the last byte in turn; XOR with 1 cannot
    // leave a byte as it was.
    for (const std::size_t at : {std::size_t{0}, sealed.size() / 2, sealed.size() - 1}) {
        std::string altered = sealed;
        altered[at] = static_cast<char>(altered[at] ^ 0x01);
        EXPECT_THROW(unseal_secret(altered, key_), SealedSecretError) << "byte " << at;
    }
    EXPECT_THROW(unseal_secret(sealed.substr(0, sealed.size() - 1), key_), SealedSecretError);
    EXPECT_THROW(unseal_secret("", key_), SealedSecretError);
}

#ifndef _WIN32

mode_t mode_of(const std::filesystem::path& path) {
    // The braces zero the structure, so a failed stat gives mode 0, which matches no mode expected
    // here.
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Drops the file type and keeps the permission and special bits, so a regular file of mode
    // 0600 compares equal to 0600.
    return info.st_mode & 07777;
}

TEST_F(SealedSecret, TheKeyFileIsMadeForTheUserAloneAndKept) {
    const std::string sealed = seal_secret(kSecret, key_);
    EXPECT_EQ(mode_of(key_), 0600u);
    EXPECT_EQ(std::filesystem::file_size(key_), 32u);
    const std::string key_bytes = vl::test::read_text(key_);
    // A second sealing has to reuse the key, or the text sealed before it could no longer be
    // opened.
    seal_secret(kSecret, key_);
    EXPECT_EQ(vl::test::read_text(key_), key_bytes) << "an existing key is never replaced";
    EXPECT_EQ(unseal_secret(sealed, key_), kSecret);
}

TEST_F(SealedSecret, AnUnsafeMissingOrOtherKeyIsRefused) {
    const std::string sealed = seal_secret(kSecret, key_);

    ::chmod(key_.c_str(), 0644);
    // Caught by hand because the message matters: it must name the mode and must not contain the
    // secret.
    try {
        unseal_secret(sealed, key_);
        ADD_FAILURE() << "a key that others can read was used";
    } catch (const SealedSecretError& e) {
        EXPECT_NE(std::string(e.what()).find("mode 0644"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find(kSecret), std::string::npos);
    }
    EXPECT_THROW(seal_secret(kSecret, key_), SealedSecretError);
    ::chmod(key_.c_str(), 0600);

    // The key's mode is 0600 again, so this refusal comes from the symbolic link.
    const auto link = dir_ / "link.key";
    std::filesystem::create_symlink(key_, link);
    EXPECT_THROW(unseal_secret(sealed, link), SealedSecretError);

    const auto missing = dir_ / "missing.key";
    EXPECT_THROW(unseal_secret(sealed, missing), SealedSecretError);
    EXPECT_FALSE(std::filesystem::exists(missing)) << "opening never makes a new key";

    // Refused first because other.key does not exist, then, once sealing has made it, because it
    // is a different key.
    EXPECT_THROW(unseal_secret(sealed, dir_ / "other.key"), SealedSecretError);
    seal_secret("x", dir_ / "other.key");
    EXPECT_THROW(unseal_secret(sealed, dir_ / "other.key"), SealedSecretError);

    // Nine bytes where a key file has 32; with the mode set to 0600, the size is what gets
    // refused.
    vl::test::write_text(dir_ / "short.key", "too short");
    ::chmod((dir_ / "short.key").c_str(), 0600);
    EXPECT_THROW(seal_secret(kSecret, dir_ / "short.key"), SealedSecretError);
}

#endif

}  // namespace
}  // namespace vl::platform
