/*
 * Checks that a published firmware file is accepted only with a matching signature, and that a
 * refused download leaves the local copy alone. One table drives check_signature directly with
 * good and altered inputs. The fixture tests put files at a test publisher, run the download, and
 * compare the file on disk and the console text. The publisher key is a global, so a test that
 * needs it absent clears it before calling the download. Both parts use repeatable bytes, so
 * expected and received content can be compared exactly.
 */
#include "service/VL_Download.h"
#include "service/VL_FirmwareUpload.h"
#include "service/VL_PublishFixture.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_FileReplace.h"
#include "core/runtime/VL_G.h"
#include "support/VL_ConsoleSince.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace vl {

namespace {

using test::ProgramFolder;
using test::Publisher;

// The same size and seed give the same bytes on each call. With seed 1, byte 0 is 7, byte 1 is 131
// + 7 = 138, and byte 32 is 4192 + 7 + 1 = 4200, cut by the mask to 104. The i >> 5 term keeps the
// content from repeating every 256 bytes.
std::string firmware_bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 5)) & 0xFF);
    }
    return bytes;
}

}  // namespace

TEST(DownloadSignature, OnlyTheSignatureOfThisNameAndTheseBytesUnderThisKeyIsAccepted) {
    const auto keys = make_publisher_key_pair();
    const auto other = make_publisher_key_pair();
    const std::string bytes = firmware_bytes(2048, 1);
    // The signature covers the name as well as the bytes, so the table can reuse it under another
    // file name and expect a refusal.
    const std::string good = sign_published_file("TQ_PGM.BIN", bytes, keys.secret_key);
    std::string forged_bytes = bytes;
    // XOR with a mask that isn't zero must change the byte while the length stays 2048, so only
    // the content can cause the refusal.
    forged_bytes[1000] ^= 0x01;
    std::string flipped_signature = good;
    flipped_signature[10] ^= 0x40;

    const struct {
        const char* what;
        std::string name, bytes, signature, key;
        // The outcomes are kept apart: a signature cut to 63 bytes counts as NoSignature, while a
        // complete one that doesn't match is BadSignature. An empty key is NoKey, and one of the
        // wrong length or with letters outside hexadecimal is BadKey.
        SignatureCheck expected;
    } cases[] = {
        {"genuine", "TQ_PGM.BIN", bytes, good, keys.public_key_hex, SignatureCheck::Valid},
        {"key in capitals, blanks around", "TQ_PGM.BIN", bytes, good,
         " " + QString::fromStdString(keys.public_key_hex).toUpper().toStdString() + " ", SignatureCheck::Valid},
        {"one byte of the file changed", "TQ_PGM.BIN", forged_bytes, good, keys.public_key_hex,
         SignatureCheck::BadSignature},
        {"one bit of the signature changed", "TQ_PGM.BIN", bytes, flipped_signature, keys.public_key_hex,
         SignatureCheck::BadSignature},
        {"module firmware passed off as the program", "KTX04_A.TXT", bytes, good, keys.public_key_hex,
         SignatureCheck::BadSignature},
        {"signed by another key", "TQ_PGM.BIN", bytes, sign_published_file("TQ_PGM.BIN", bytes, other.secret_key),
         keys.public_key_hex, SignatureCheck::BadSignature},
        {"no key", "TQ_PGM.BIN", bytes, good, "", SignatureCheck::NoKey},
        {"key too short", "TQ_PGM.BIN", bytes, good, keys.public_key_hex.substr(2), SignatureCheck::BadKey},
        {"key not hexadecimal", "TQ_PGM.BIN", bytes, good, std::string(64, 'g'), SignatureCheck::BadKey},
        {"no signature", "TQ_PGM.BIN", bytes, "", keys.public_key_hex, SignatureCheck::NoSignature},
        {"signature cut short", "TQ_PGM.BIN", bytes, good.substr(0, 63), keys.public_key_hex,
         SignatureCheck::NoSignature},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_signature(c.name, c.bytes, c.signature, c.key), c.expected) << c.what;
    }
    // Fixes the exact layout that gets signed: name, one newline, then the bytes. A change here
    // would make signatures already published fail.
    EXPECT_EQ(signed_message("A.BIN", "xy"), std::string("A.BIN\nxy"));
}

// Members are built in the order declared: the folder exists before the profile with its local
// path is fetched, and the console mark comes last, after the publisher is set up.
class FirmwareDownload : public ::testing::Test {
protected:
    ProgramFolder folder;
    Publisher publisher;
    const FirmwareProfile program = firmware_upload_profile(FirmwareKind::Program);
    const std::string good = firmware_bytes(4096, 2);

    /// A good copy from an earlier download.
    void keep_earlier_copy() {
        ensure_dependent_dir();
        // ASSERT_TRUE here leaves only this helper; the calling test still carries on after a
        // failed write.
        ASSERT_TRUE(write_file_replacing(program.local_path, good));
    }
    std::string local_copy() {
        std::string bytes;
        read_file_bytes(program.local_path, bytes);
        return bytes;
    }
    std::string console_since_start() { return console_start_.text(); }
    test::ConsoleSince console_start_;
};

TEST_F(FirmwareDownload, AVerifiedFileTakesItsNameAndIsLoaded) {
    publisher.publish("/public/TQ_PGM.BIN", good);
    const auto image = download_and_load_firmware(FirmwareKind::Program);
    // Must be an ASSERT, since the next lines dereference the optional.
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->name, "TQ_PGM.BIN");
    EXPECT_EQ(image->bytes, good);
    EXPECT_EQ(local_copy(), good);
    // Exactly two requests in this order: the file, then its signature at the same path with .sig
    // added.
    EXPECT_EQ(publisher.fetched(), (std::vector<std::string>{"/public/TQ_PGM.BIN", "/public/TQ_PGM.BIN.sig"}));
    EXPECT_EQ(publisher.user_agents().front(), "Vesperline/11.700");
    EXPECT_NE(console_since_start().find("TQ_PGM.BIN downloaded successfully (4096 bytes)."), std::string::npos);
}

// Each row starts from a good local copy and a valid key, spoils one thing, and expects three
// results: no image, an unchanged local copy, and a console text that names the file and the
// reason.
TEST_F(FirmwareDownload, AnUnprovenDownloadNeverReplacesTheGoodLocalCopy) {
    // Seeds 2 and 3 shift each byte by 7, so the forged file has the same length as the good one
    // but differs at every position.
    const std::string forged = firmware_bytes(4096, 3);
    const struct {
        const char* what;
        // Run inside the loop after the reset, so what it changes is what the download meets.
        std::function<void()> publish;
        std::string_view console;
    } cases[] = {
        {"forged bytes",
         [&] {
             publisher.publish("/public/TQ_PGM.BIN", good);
             // Swaps the body but leaves the signature made for the good bytes. The answer is
             // still a successful 200, so only the signature check can refuse it.
             publisher.put("/public/TQ_PGM.BIN", FetchResult{true, 200, forged, {}});
         },
         "does not match"},
        {"the module file's signature",
         [&] { publisher.publish_signed_as("/public/TQ_PGM.BIN", forged, "KTX04_A.TXT"); }, "does not match"},
        {"no signature published",
         [&] {
             publisher.publish("/public/TQ_PGM.BIN", forged);
             publisher.remove("/public/TQ_PGM.BIN.sig");
         },
         "no signature"},
        {"the service answers 404", [&] { publisher.remove("/public/TQ_PGM.BIN"); }, "HTTP status 404"},
        {"an empty body",
         [&] {
             publisher.put("/public/TQ_PGM.BIN", FetchResult{true, 200, "", {}});
         },
         "download returned empty data"},
        {"no publisher key",
         [&] {
             publisher.publish("/public/TQ_PGM.BIN", forged);
             // Comes after publishing and lasts only for this row, because the loop sets the key
             // again before each case.
             G_PublisherKey.set("");
         },
         "no publisher key"},
    };
    for (const auto& c : cases) {
        keep_earlier_copy();
        // Has to come before c.publish(), or it would undo the row that clears the key.
        G_PublisherKey.set(publisher.keys().public_key_hex);
        c.publish();
        // A new mark for each row. The fixture's own mark would also take in the messages of
        // earlier rows, and a reason printed there could satisfy the search.
        const test::ConsoleSince before;
        EXPECT_FALSE(download_and_load_firmware(FirmwareKind::Program).has_value()) << c.what;
        EXPECT_EQ(local_copy(), good) << c.what;
        const std::string said = before.text();
        EXPECT_NE(said.find("TQ_PGM.BIN"), std::string::npos) << c.what << ": " << said;
        EXPECT_NE(said.find(c.console), std::string::npos) << c.what << ": " << said;
    }
}

TEST_F(FirmwareDownload, WithoutAKeyNothingIsFetched) {
    G_PublisherKey.set("");
    publisher.publish("/public/TQ_PGM.BIN", good);
    EXPECT_FALSE(download_firmware_from_corvane("TQ_PGM.BIN", "/public/TQ_PGM.BIN", program.local_path));
    // The key is checked before the network is used: not even the file itself is requested, though
    // a properly signed one is waiting.
    EXPECT_TRUE(publisher.fetched().empty());
    EXPECT_FALSE(std::filesystem::exists(program.local_path));
}

// Both files carry valid signatures, so size alone decides. For the module 63 bytes is refused and
// 64 accepted, which pins its minimum at 64; for the program 1023 is still too small.
TEST_F(FirmwareDownload, FilesBelowTheirKindsMinimumAreRefusedBeforeAnyTransfer) {
    const auto module = firmware_upload_profile(FirmwareKind::Module);
    publisher.publish("/public/TQ_PGM.BIN", firmware_bytes(1023, 4));
    publisher.publish("/public/KTX04_A.TXT", firmware_bytes(63, 5));
    EXPECT_FALSE(download_and_load_firmware(FirmwareKind::Program).has_value());
    EXPECT_FALSE(download_and_load_firmware(FirmwareKind::Module).has_value());
    EXPECT_NE(console_since_start().find("ERROR: TQ_PGM.BIN size 1023 is too small — abort."), std::string::npos);
    EXPECT_NE(console_since_start().find("ERROR: KTX04_A.TXT size 63 is too small — abort."), std::string::npos);

    publisher.publish("/public/KTX04_A.TXT", firmware_bytes(64, 5));
    const auto image = download_and_load_firmware(FirmwareKind::Module);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->name, "KTX04_A.TXT");
    EXPECT_EQ(module.local_path.filename(), "KTX04_A.TXT");
    // Still 0 after two refusals and one successful load, so loading an image doesn't by itself
    // change this mode.
    EXPECT_EQ(G_YModemMode.get(), 0);
}

}  // namespace vl
