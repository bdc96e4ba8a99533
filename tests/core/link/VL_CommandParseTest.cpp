/*
 * Pushes raw serial bytes through SerialTextDecoder and CommandResponseFilter and checks how the
 * filter divides them: replies go out through the link hooks, while packet text comes back as the
 * return value of feed_serial_text. The fixture's hooks write into one shared events list, so a
 * test can check the order of the relay, etime and readcf calls as well as their text. run() plays
 * one fresh connection and empties that list first; tests that hold their own filter clear it
 * themselves. The last test checks quoted_for_log without the fixture.
 */
#include "core/link/VL_CommandParse.h"
#include "core/link/VL_LinkFixture.h"
#include "core/link/VL_LinkHooks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vl::test {
namespace {

/// The replies the filter dispatched (as the remote relay sees them) and the packet text it gave.
struct Filtered {
    std::vector<std::string> replies;
    std::string packets;
    friend bool operator==(const Filtered&, const Filtered&) = default;
};

class ReplyFilterTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        LinkHooks hooks;
        hooks.send_command_response_to_corvane = [this](std::string_view reply) {
            events.push_back("relay " + std::string(reply));
        };
        hooks.writeetime_process_response_line = [this](PortHandle*, std::string_view reply) {
            // Throws before the push_back, so a failing reply leaves no etime entry and the events
            // show where its handling stopped.
            if (reply == "BAD ETIME") {
                throw std::runtime_error("handler broke");
            }
            events.push_back("etime " + std::string(reply));
        };
        hooks.readcf_process_response_line = [this](PortHandle*, std::string_view reply) {
            events.push_back("readcf " + std::string(reply));
        };
        set_link_hooks(std::move(hooks));
    }
    void TearDown() override {
        // The installed lambdas capture this, so they must be replaced before the fixture object
        // is destroyed; a later call would write into a dead events list.
        set_link_hooks({});
        LinkTest::TearDown();
    }

    /// The bytes read in these pieces, through the decoder and the filter of one connection.
    Filtered run(const std::vector<std::string>& reads, PortHandle* port = nullptr) {
        events.clear();
        // Filter and decoder live for the whole call, so a line or UTF-8 character split between
        // two reads can be completed, and nothing carries over into the next run.
        CommandResponseFilter filter;
        SerialTextDecoder decoder;
        Filtered out;
        for (const auto& bytes : reads) {
            out.packets += filter.feed_serial_text(decoder.feed(bytes), port);
        }
        for (const auto& e : events) {
            // rfind at position 0 is a prefix test, and 6 is the length of the prefix with its
            // blank. Entries from the etime and readcf handlers stay out of the result.
            if (e.rfind("relay ", 0) == 0) {
                out.replies.push_back(e.substr(6));
            }
        }
        return out;
    }

    std::vector<std::string> events;
};

TEST_F(ReplyFilterTest, WhatComesOutDoesNotDependOnWhereReadsSplitTheBytes) {
    struct Case {
        const char* name;
        std::string stream;
        Filtered expected;
    };
    // Expected packet text keeps its CR but not the LF, and expected replies have neither. A
    // packet character ends a reply even in mid-line: "Value a&b" gives the reply "Value a" and
    // the packet "&b".
    const Case cases[] = {
        {"reply then packet", "OK\r\n*5123,1,2\r\n", {{"OK"}, "*5123,1,2\r"}},
        {"reply in front of a packet", "READY*5123,1\r\n", {{"READY"}, "*5123,1\r"}},
        {"sensor character inside a reply", "Value a&b\r\n", {{"Value a"}, "&b\r"}},
        {"dollar lines are replies", "$$ extra 1,2\r\n$ status\r\n", {{"$$ extra 1,2", "$ status"}, ""}},
        {"every kind of line end, empty lines dropped", "A\rB\nC\r\n\r\n  \r\nD\n", {{"A", "B", "C", "D"}, ""}},
        {"packet holding another packet character", "*5123,ERR *\r\n&KTX,1^2\r\n", {{}, "*5123,ERR *\r&KTX,1^2\r"}},
        {"leading blanks before a WITS line",
         "  ^0108 2500.0\r\nCurrent time is: now\r\n",
         {{"Current time is: now"}, "^0108 2500.0\r"}},
        {"UTF-8 reply",
         "Temp 25\xC2\xB0"
         "C \xE2\x9C\x93\r\n",
         {{"Temp 25\xC2\xB0"
           "C \xE2\x9C\x93"},
          ""}},
        {"bytes that are no UTF-8 are left out", "Bad\xFF\xC3 byte\r\n*1\r\n", {{"Bad byte"}, "*1\r"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run({c.stream}), c.expected);
        std::vector<std::string> bytes;
        for (const char ch : c.stream) {
            bytes.emplace_back(1, ch);
        }
        EXPECT_EQ(run(bytes), c.expected) << "one byte per read";
        // Both pieces are non-empty. Some cuts fall between CR and LF, which must not produce an
        // extra empty line, and some inside a multi-byte character, whose first bytes must wait
        // for the rest.
        for (std::size_t cut = 1; cut < c.stream.size(); ++cut) {
            EXPECT_EQ(run({c.stream.substr(0, cut), c.stream.substr(cut)}), c.expected) << "cut at " << cut;
        }
    }
}

TEST_F(ReplyFilterTest, RepliesGoOutAtOnceAndPacketsOnlyWithTheirLineEnd) {
    CommandResponseFilter filter;
    events.clear();
    // A reply line, its line end and the start of a gas packet in one read.
    EXPECT_EQ(filter.feed_serial_text("OK\r\n*5123,1", nullptr), "");
    EXPECT_EQ(events, std::vector<std::string>{"relay OK"});
    // The "*5123,1" held back from the previous feed is joined with this piece, so the packet
    // comes out once and whole.
    EXPECT_EQ(filter.feed_serial_text(",2\r\n", nullptr), "*5123,1,2\r");

    // A reply with no line end, a packet character right after it.
    events.clear();
    EXPECT_EQ(filter.feed_serial_text("BUSY*51", nullptr), "");
    EXPECT_EQ(events, std::vector<std::string>{"relay BUSY"});
    EXPECT_EQ(filter.feed_serial_text("23\r\n", nullptr), "*5123\r");
    EXPECT_EQ(events.size(), 1u);

    // A reply waits for its line end while no packet character follows it.
    events.clear();
    EXPECT_EQ(filter.feed_serial_text("Current time", nullptr), "");
    EXPECT_TRUE(events.empty());
    filter.reset();
    EXPECT_EQ(filter.feed_serial_text("*9\r\n", nullptr), "*9\r");
    EXPECT_TRUE(events.empty()) << "reset drops the waiting text";
}

TEST_F(ReplyFilterTest, AnOverlongLineIsDroppedWholeWithOneWarning) {
    CommandResponseFilter filter;
    events.clear();
    const std::string flood(CommandResponseFilter::MAX_BUFFER_CHARS + 10, 'x');
    // The complete line in front of the flood is not lost with it.
    EXPECT_EQ(filter.feed_serial_text("OK\r\n" + flood, nullptr), "");
    // The star lies inside the line being dropped, so it must not start a packet. Dropping goes on
    // until the CR in the next feed, after which NEXT and *7 are handled normally.
    EXPECT_EQ(filter.feed_serial_text("xxxx*xx", nullptr), "");
    EXPECT_EQ(filter.feed_serial_text("x\r\nNEXT\r\n*7\r\n", nullptr), "*7\r");
    EXPECT_EQ(events, (std::vector<std::string>{"relay OK", "relay NEXT"}));

    const std::string log = log_text();
    const std::string warning = "Command response buffer overflow";
    ASSERT_NE(log.find(warning), std::string::npos);
    // First and last occurrence being the same position proves that the warning was written
    // exactly once, although the long line spans three feeds.
    EXPECT_EQ(log.find(warning), log.rfind(warning));
}

TEST_F(ReplyFilterTest, EachReplyIsEchoedRelayedLoggedAndHandledInOrder) {
    FakePort port;
    run({"  DONE  \r\n"}, &port);
    EXPECT_EQ(events, (std::vector<std::string>{"relay DONE", "etime DONE", "readcf DONE"}));
    EXPECT_TRUE(console_has("rx_command: << DONE"));
    EXPECT_TRUE(logged_line("DONE"));

    // Without a port the handlers that answer the unit are skipped.
    run({"DONE\r\n"});
    EXPECT_EQ(events, std::vector<std::string>{"relay DONE"});

    // A failing handler ends that reply's handling only.
    run({"BAD ETIME\r\nNEXT\r\n"}, &port);
    // The relay runs before the handlers, so BAD ETIME is still relayed. The throw in etime then
    // skips readcf for this reply, while NEXT passes through all three.
    EXPECT_EQ(events, (std::vector<std::string>{"relay BAD ETIME", "relay NEXT", "etime NEXT", "readcf NEXT"}));
    EXPECT_TRUE(logged_line("process_response_line failed for 'BAD ETIME'"));

    // A failing relay is logged and the handlers still run.
    LinkHooks hooks = link_hooks();
    hooks.send_command_response_to_corvane = [](std::string_view) { throw std::runtime_error("queue full"); };
    set_link_hooks(hooks);
    run({"AGAIN\r\n"}, &port);
    EXPECT_EQ(events, (std::vector<std::string>{"etime AGAIN", "readcf AGAIN"}));
    EXPECT_TRUE(logged_line("send_command_response_to_corvane failed for 'AGAIN'"));
}

TEST_F(ReplyFilterTest, AUserControlCodeInAReplyIsMaskedWhereverTheReplyIsShown) {
    FakePort port;
    run({"ERR USER CONTROL: 542297\r\n"}, &port);
    EXPECT_EQ(events, (std::vector<std::string>{"relay ERR USER CONTROL xxxxxx", "etime ERR USER CONTROL: 542297",
                                                "readcf ERR USER CONTROL: 542297"}))
        << "the handlers get the reply as it came";
    EXPECT_TRUE(console_has("rx_command: << ERR USER CONTROL xxxxxx"));
    EXPECT_TRUE(logged_line("Vesperline reply: ERR USER CONTROL xxxxxx"));
    // logged_line searches the whole log file, so this covers every record written during the
    // test, not just the reply line.
    EXPECT_FALSE(logged_line("542297"));
}

TEST(QuotedForLog, ControlBytesAreEscaped) {
    EXPECT_EQ(quoted_for_log("?\r"), "'?\\r'");
    // Quote and backslash are escaped too, so the quoted text stays unambiguous. Control bytes
    // without a short form become \x and two hex digits, while the UTF-8 bytes below pass
    // unchanged.
    EXPECT_EQ(quoted_for_log("a\n\t'\\\x01"), "'a\\n\\t\\'\\\\\\x01'");
    EXPECT_EQ(quoted_for_log("25\xC2\xB0"), "'25\xC2\xB0'");
}

}  // namespace
}  // namespace vl::test
