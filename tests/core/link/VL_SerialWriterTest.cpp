#include "core/link/VL_CommandQueue.h"
#include "core/link/VL_LinkFixture.h"
#include "core/link/VL_LinkHooks.h"
#include "core/link/VL_ReadLoop.h"
#include "core/link/VL_SerialWriter.h"
#include "core/runtime/VL_Global.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace vl::test {
namespace {

// Writing to an open port, with its pacing, is tested against the simulated unit.

TEST(CommandBytes, TrimmedAsciiEndedByOneCr) {
    struct Case {
        std::string command, bytes;
    };
    const Case cases[] = {
        {"  LAGDEPTH 1234.5 \n", "LAGDEPTH 1234.5\r"},
        {"", "\r"},
        {" \r\n", "\r"},
        {"T\xC3\xABst \xE2\x9C\x93", "Tst \r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vesperline_command_bytes(c.command), c.bytes) << c.command;
    }
}

class WriterTest : public LinkTest {
protected:
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& [style, text] : console) {
            out.push_back(style + ": " + text);
        }
        return out;
    }
    platform::SerialPort closed;  // never opened
};

TEST_F(WriterTest, RefusalsTellTheOperatorAndEchoComesFirst) {
    G_YModemMode.set(1);
    EXPECT_FALSE(send_to_vesperline(closed, "LAGDEPTH 1.0"));
    EXPECT_EQ(lines(), std::vector<std::string>{"warning: Serial command blocked \u2014 YModem transfer active."});
    G_YModemMode.set(0);

    struct Case {
        std::string command, style, echo;
    };
    const Case cases[] = {
        {" LAGDEPTH 1.0 ", "tx", "tx: >> LAGDEPTH 1.0"},
        {"settime year 27", "tx", "tx_settime: >> settime year 27"},
        {"SETTIME HOURS 09", "debug", "debug: >> SETTIME HOURS 09"},
        {"", "tx", ""},  // an empty command goes out as a lone CR, unechoed
    };
    for (const auto& c : cases) {
        console.clear();
        EXPECT_FALSE(send_to_vesperline(closed, c.command, c.style));
        std::vector<std::string> expected;
        if (!c.echo.empty()) {
            expected.push_back(c.echo);
        }
        expected.emplace_back("error: (Serial port not open \u2014 command not sent)");
        EXPECT_EQ(lines(), expected) << c.command;
    }

    console.clear();
    EXPECT_FALSE(send_to_vesperline(closed, "QUIET", "tx", false));
    EXPECT_EQ(lines(), std::vector<std::string>{"error: (Serial port not open \u2014 command not sent)"});

    // The firmware writer is not refused during a transfer; a closed port is its only refusal.
    console.clear();
    G_YModemMode.set(1);
    EXPECT_FALSE(send_ymodem_bytes(closed, 0x106));
    EXPECT_TRUE(console.empty());
    EXPECT_EQ(G_LastVesperlineTxMonotonic.get(), 0.0);
}

TEST(YModemMailbox, HoldsOneControlByteUntilTaken) {
    int controls = 0;
    for (int b = 0; b < 256; ++b) {
        controls += is_ymodem_control_byte(static_cast<unsigned char>(b)) ? 1 : 0;
    }
    EXPECT_EQ(controls, 8);
    EXPECT_TRUE(is_ymodem_control_byte('C'));

    YModemMailbox box;
    EXPECT_FALSE(box.take());
    EXPECT_TRUE(box.offer(0x06));
    EXPECT_FALSE(box.offer(0x15));
    EXPECT_EQ(box.take(), 0x06);
    EXPECT_TRUE(box.empty());
    EXPECT_TRUE(box.offer(0x15));

    // Only the program's own mailbox is shared state: a reset empties it and leaves this one,
    // and so never reaches a mailbox that is gone.
    ASSERT_TRUE(G_YModemRec.offer(0x06));
    reset_globals_to_defaults();
    EXPECT_TRUE(G_YModemRec.empty());
    EXPECT_EQ(box.take(), 0x15);
}

TEST_F(WriterTest, TransferSplitterHandsOverControlBytesAndShowsTheText) {
    std::vector<std::string> replies;
    LinkHooks hooks;
    hooks.send_command_response_to_corvane = [&](std::string_view r) { replies.emplace_back(r); };
    set_link_hooks(hooks);
    FakePort port;
    CommandResponseFilter filter;
    YModemSerialSplitter splitter(filter);

    // The first control byte fills the mailbox; later ones are dropped until it is taken. The
    // letter C is a control byte inside text too.
    splitter.feed(&port, "\x06READY CODE\r\n\x15*1,2\r\n");
    EXPECT_EQ(G_YModemRec.take(), 0x06);
    EXPECT_EQ(replies, std::vector<std::string>{"READY ODE"});
    EXPECT_TRUE(console_has("*1,2")) << "packet text is shown";

    // A UTF-8 character cut at the end of one chunk is completed by the next.
    splitter.feed(&port, "T 25\xC2");
    splitter.feed(&port, "\xB0\r\n\x18");
    EXPECT_EQ(replies.back(), "T 25\xC2\xB0");
    EXPECT_EQ(G_YModemRec.take(), 0x18);
    set_link_hooks({});
}

TEST_F(WriterTest, CommandQueueTakesLinesFromEverySource) {
    queue_serial_input_from_tcp("A\rB\r\n\n  C  ");
    std::istringstream typed("one\n\ntwo");
    run_console_input_reader(typed);

    std::vector<QueuedLine> items;
    while (auto item = G_stdin_line_queue.try_pop()) {
        items.push_back(*item);
    }
    const std::vector<QueuedLine> expected{std::string("A"),     std::string("B"),  std::string("C"),
                                           std::string("one\n"), std::string("\n"), std::string("two\n"),
                                           EndOfInput{}};
    EXPECT_EQ(items, expected);
}

TEST_F(WriterTest, QueuedLinesWaitDuringATransferAndPassTheChromatographCheck) {
    std::vector<std::string> offered;
    LinkHooks hooks;
    hooks.try_handle_remote_chromatograph_command = [&](std::string_view line) {
        offered.emplace_back(line);
        return line.starts_with("READCF");
    };
    set_link_hooks(hooks);
    G_stdin_line_queue.push(std::string("READCF\n"));
    G_stdin_line_queue.push(EndOfInput{});
    G_stdin_line_queue.push(std::string("LAGDEPTH 5.0\n"));

    G_YModemMode.set(1);
    send_pending_console_input(closed);
    EXPECT_EQ(G_stdin_line_queue.size(), 3u);
    EXPECT_TRUE(offered.empty());

    G_YModemMode.set(0);
    send_pending_console_input(closed);
    EXPECT_EQ(G_stdin_line_queue.size(), 0u);
    EXPECT_EQ(offered, (std::vector<std::string>{"READCF\n", "LAGDEPTH 5.0\n"}));
    EXPECT_FALSE(console_has(">> READCF"));
    EXPECT_TRUE(console_has("tx: >> LAGDEPTH 5.0"));
    set_link_hooks({});
}

}  // namespace
}  // namespace vl::test
