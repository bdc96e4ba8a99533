// The maker's provisioning program, run as the maker runs it.
#include "core/runtime/VL_FileReplace.h"
#include "core/runtime/VL_Paths.h"
#include "service/VL_Download.h"
#include "service/VL_UserControl.h"
#include "support/VL_TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>

namespace vl {

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exit_code = -1;
    std::string out, err;
};

// Runs the built program to its end, feeding `input` to its standard input, and returns what it
// printed and its exit code. The checks are EXPECT because ASSERT cannot be used in a function
// that returns a value, so a failed start is recorded and the caller still gets an Outcome.
Outcome provision(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess p;
    p.start(QString::fromStdString((fs::path(VL_BIN_DIR) / "VesperlineProvision").string()), arguments);
    EXPECT_TRUE(p.waitForStarted());
    p.write(input);
    // Ends the child's standard input once `input` is written; a child reading to end of file
    // would otherwise wait until the time-out.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

QString q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace

TEST(Provision, SealsTheKeyWhereTheProgramReadsItAndPrintsTheDaysCode) {
    test::TempDir base;
    constexpr std::string_view key = "Ab3.Cd4.Ef5.Gh6.Ij7.Kl8.Mn9.P";
    // Nothing is sealed in the fresh folder yet, so this run must come before the sealing one.
    Outcome run = provision({"code", "--base", q(base.path())});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("no USER CONTROL key is provisioned"), std::string::npos);

    // The key goes in through standard input, not the argument list. The added newline must not
    // become part of it: the codes below are computed from `key` without one.
    run = provision({"seal-user-control", "--base", q(base.path())}, QByteArray(key.data(), key.size()) + "\n");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string sealed;
    ASSERT_TRUE(read_file_bytes(base / "DEPENDENT" / "UserControl.sealed", sealed));
    EXPECT_EQ(sealed.find(key), std::string::npos);
    EXPECT_EQ(run.out.find(key), std::string::npos);

    run = provision({"code", "--base", q(base.path()), "--date", "20270704"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, daily_user_control_code(key, "20270704") + "\n");

    // The program opens what was sealed.
    set_base_path(base.path());
    // No key is passed here, so the codes agree only if the sealed one is read back from the base
    // folder.
    EXPECT_EQ(compute_user_control_code("20270704"), daily_user_control_code(key, "20270704"));
    set_base_path({});
}

TEST(Provision, MakesThePublisherKeyAndSignsFilesByTheirPublishedName) {
    test::TempDir dir;
    Outcome run = provision({"make-publisher-key", "--secret", q(dir / "publisher.secret")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string public_key = std::string(run.out.substr(0, run.out.find('\n')));
    ASSERT_EQ(public_key.size(), 64u);
    EXPECT_TRUE(parse_publisher_key(public_key).has_value());
    EXPECT_EQ((fs::status(dir / "publisher.secret").permissions() & fs::perms::others_all), fs::perms::none);
    // The refusal also matters below, where signatures are checked against the public key printed
    // by the first run.
    EXPECT_EQ(provision({"make-publisher-key", "--secret", q(dir / "publisher.secret")}).exit_code, 1)
        << "a secret key is never overwritten";

    test::write_text(dir / "TQ_PGM.BIN", std::string(3000, 'p'));
    test::write_text(dir / "build.bin", std::string(3000, 'k'));
    ASSERT_EQ(provision({"sign", "--secret", q(dir / "publisher.secret"), q(dir / "TQ_PGM.BIN")}).exit_code, 0);
    // `--name` sets the name that is signed, while the signature file is still named after the
    // file on disk, `build.bin.sig`.
    ASSERT_EQ(
        provision({"sign", "--secret", q(dir / "publisher.secret"), "--name", "KTX04_A.TXT", q(dir / "build.bin")})
            .exit_code,
        0);
    const std::string program_sig = test::read_text(dir / "TQ_PGM.BIN.sig");
    const std::string module_sig = test::read_text(dir / "build.bin.sig");
    EXPECT_EQ(check_signature("TQ_PGM.BIN", std::string(3000, 'p'), program_sig, public_key), SignatureCheck::Valid);
    EXPECT_EQ(check_signature("KTX04_A.TXT", std::string(3000, 'k'), module_sig, public_key), SignatureCheck::Valid);
    // The bytes are those that were signed and only the name differs, so this fails only if the
    // signature covers the name.
    EXPECT_EQ(check_signature("TQ_PGM.BIN", std::string(3000, 'k'), module_sig, public_key),
              SignatureCheck::BadSignature);
}

}  // namespace vl
