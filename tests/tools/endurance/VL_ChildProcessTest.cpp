// The child processes of the endurance tool and the start-up benchmark, with the shell as the child.
#include "support/VL_ChildProcess.h"

#include "support/VL_TempDir.h"
#include "support/VL_WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include <sys/wait.h>

namespace vl::test {
namespace {

using namespace std::chrono_literals;

// Runs the script in the test's folder, expects exit code 0 and returns all of out.txt. The child
// appends to that file, so a second call with the same folder also returns the first call's text.
std::string shell_output(const TempDir& dir, const std::string& script, const std::vector<std::string>& env = {}) {
    ChildProcess child("/bin/sh", {"-c", script}, dir / "out.txt", dir.path(), env);
    const auto status = child.wait_for(WAIT_LIMIT);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    return read_text(dir / "out.txt");
}

TEST(ChildProcess, RunsInItsFolderWithTheGivenVariablesInForceAndAppendsItsOutput) {
    TempDir dir;
    ::setenv("VL_CHILD_INHERITED", "old", 1);
    // The variable is already "old" in this process, so "new" proves that the given list overrides
    // what is inherited. The last echo shows that standard error goes to the same file.
    const std::string out = shell_output(dir, "pwd; echo \"$VL_CHILD_INHERITED $VL_CHILD_ADDED\"; echo err >&2",
                                         {"VL_CHILD_INHERITED=new", "VL_CHILD_ADDED=added"});
    ::unsetenv("VL_CHILD_INHERITED");
    EXPECT_EQ(out, dir.path().string() + "\nnew added\nerr\n");
    EXPECT_EQ(shell_output(dir, "echo again"), out + "again\n") << "a restarted program adds to its file";
}

TEST(ChildProcess, ReadsTheLinesSentToItsInput) {
    TempDir dir;
    // Printing the lines in reverse order shows that they arrived as two separate lines.
    ChildProcess child("/bin/sh", {"-c", "read a; read b; echo \"$b $a\""}, dir / "out.txt");
    child.send_line("first");
    child.send_line("second");
    ASSERT_TRUE(child.wait_for(WAIT_LIMIT));
    EXPECT_FALSE(child.running());
    EXPECT_EQ(read_text(dir / "out.txt"), "second first\n");
}

TEST(ChildProcess, AProgramThatCannotStartIsAnError) {
    TempDir dir;
    // The missing path is in turn the program, the working folder and the output's folder; each
    // must make the constructor itself throw.
    EXPECT_THROW(ChildProcess(dir / "missing", {}, dir / "out.txt"), std::runtime_error);
    EXPECT_THROW(ChildProcess("/bin/sh", {"-c", "true"}, dir / "out.txt", dir / "missing"), std::runtime_error);
    EXPECT_THROW(ChildProcess("/bin/sh", {"-c", "true"}, dir / "missing" / "out.txt"), std::runtime_error);
}

TEST(ChildProcess, AChildThatIgnoresTheSignalIsKilledAfterTheLimit) {
    TempDir dir;
    // An ignored signal stays ignored across exec, so sleep disregards TERM as well.
    ChildProcess child("/bin/sh", {"-c", "trap '' TERM; echo ready; exec sleep 60"}, dir / "out.txt");
    // "ready" is written after the trap is set. A signal sent earlier could end the shell by TERM,
    // and the test would not reach the kill.
    ASSERT_TRUE(wait_until([&] { return read_text(dir / "out.txt") == "ready\n"; }));
    child.terminate(200ms);
    EXPECT_FALSE(child.running());
    const auto status = child.wait_for(0ms);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
}

TEST(ChildProcess, EndsWithTheThreadThatStartedIt) {
    TempDir dir;
    std::unique_ptr<ChildProcess> child;
    // The pointer outlives the thread, so it is not the destructor that ends the child. Sleep
    // finishing by itself would be a normal exit, which the signal check below rejects.
    std::thread([&] {
        child = std::make_unique<ChildProcess>("/bin/sleep", std::vector<std::string>{"60"}, dir / "out.txt");
    }).join();
    const auto status = child->wait_for(WAIT_LIMIT);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
}

}  // namespace
}  // namespace vl::test
