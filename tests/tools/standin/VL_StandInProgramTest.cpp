// The stand-in service as a program: however it is told to end (a signal, quit, the end of its
// input), it ends at once and leaves no certificate folder behind.
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include <signal.h>

namespace vl {
namespace {

namespace fs = std::filesystem;

/// The folder the running stand-in keeps its certificates in, from its "CA certificate:" line;
/// empty when the line does not come within ten seconds.
fs::path certificate_folder(QProcess& standin) {
    QByteArray out;
    for (int i = 0; i < 100 && !out.contains("CA certificate: "); ++i) {
        standin.waitForReadyRead(100);
        out += standin.readAllStandardOutput();
    }
    const qsizetype start = out.indexOf("CA certificate: ");
    if (start < 0) {
        return {};
    }
    const qsizetype end = out.indexOf('\n', start);
    const QByteArray line = out.mid(start + 16, end < 0 ? -1 : end - start - 16).trimmed();
    return fs::path(line.toStdString()).parent_path();
}

TEST(StandInProgram, EveryWayOfEndingRemovesTheCertificateFolder) {
    struct Case {
        const char* how;
        std::function<void(QProcess&)> end;
    };
    const std::vector<Case> cases{
        {"SIGTERM", [](QProcess& p) { ::kill(static_cast<pid_t>(p.processId()), SIGTERM); }},
        {"SIGINT", [](QProcess& p) { ::kill(static_cast<pid_t>(p.processId()), SIGINT); }},
        {"quit", [](QProcess& p) { p.write("quit\n"); }},
        {"end of input", [](QProcess& p) { p.closeWriteChannel(); }},
    };
    for (const Case& c : cases) {
        QProcess standin;
        standin.start(QString::fromStdString((fs::path(VL_BIN_DIR) / "VesperlineStandIn").string()), {});
        ASSERT_TRUE(standin.waitForStarted(10000)) << c.how;
        const fs::path folder = certificate_folder(standin);
        ASSERT_FALSE(folder.empty()) << c.how << ": " << standin.readAllStandardError().toStdString();
        ASSERT_TRUE(fs::is_regular_file(folder / "ca.pem")) << c.how;

        c.end(standin);
        ASSERT_TRUE(standin.waitForFinished(10000)) << c.how;
        EXPECT_EQ(standin.exitStatus(), QProcess::NormalExit) << c.how;
        EXPECT_EQ(standin.exitCode(), 0) << c.how;
        EXPECT_FALSE(fs::exists(folder)) << c.how << " left " << folder;
    }
}

}  // namespace
}  // namespace vl
