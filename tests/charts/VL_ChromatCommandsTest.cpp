/*
 * Checks the text commands that drive the chromatograph and the replies that come back. The
 * grammar tests feed single lines to the parsing functions, while the rest run on the ChartsTest
 * fixture, whose port, console, timers and posted queue record what the code does. A typed command
 * or a reply line is handed in first, and the tests call run_posted() before they look at its
 * effect. READCF also keeps state across several replies, which ends with the last expected
 * component or with fire_timers().
 */
#include "charts/VL_ChartsFixture.h"
#include "charts/VL_ChromatRemote.h"
#include "charts/VL_WriteETime.h"

#include <gtest/gtest.h>

namespace vl::test {

namespace {
using ChromatCommands = ChartsTest;
}  // namespace

TEST(ChromatCommandGrammar, TypedAndRemoteForms) {
    // Seconds round half to even, so 12.5 gives 12 and 13.5 gives 14, and a negative time becomes
    // 0. A further word is ignored, but a missing, non-numeric or infinite time or an unknown
    // component refuses the whole line.
    const std::pair<const char*, std::optional<RemoteWriteETime>> writeetime[] = {
        {"writeetime  c1   12.5", RemoteWriteETime{"C1", 12}},
        {"WRITEETIME NC5 -3", RemoteWriteETime{"NC5", 0}},
        {"WRITEETIME\tIC4 13.5 extra", RemoteWriteETime{"IC4", 14}},
        {"WRITEETIME C1", std::nullopt},
        {"WRITEETIME C9 10", std::nullopt},
        {"WRITEETIME C1 abc", std::nullopt},
        {"WRITEETIME C1 inf", std::nullopt},
    };
    for (const auto& [line, expected] : writeetime) {
        EXPECT_EQ(parse_remote_writeetime_command(line), expected) << line;
    }
    for (const char* line : {"read cf", "READCF", "Read  CF"}) {
        EXPECT_TRUE(is_remote_read_cf_command(line)) << line;
    }
    // A trailing word refuses READ CF, whereas WRITEETIME tolerates one.
    EXPECT_FALSE(is_remote_read_cf_command("READ CF NOW"));
    // SET before the component and PEAK after it are both optional, and letter case does not
    // matter. An empty label means that the line names no peak button, as with C8 or SET alone.
    const std::pair<const char*, const char*> peaks[] = {
        {"c1", "C1 Peak"}, {"SET IC4", "IC4 Peak"}, {"nc5 peak", "NC5 Peak"}, {"set c2 peak", "C2 Peak"}, {"C8", ""},
        {"SET", ""},       {"PEAK C1", ""},
    };
    for (const auto& [line, label] : peaks) {
        EXPECT_EQ(peak_button_label_from_remote_command(line), label) << line;
    }
    EXPECT_EQ(peak_token_from_button_label(" NC4 Peak "), "NC4");
    EXPECT_EQ(peak_token_from_button_label("READ CF"), "");
    EXPECT_EQ(build_writeetime_command(" C2 ", -4), "WRITEETIME C2 0");
}

TEST(ChromatCommandGrammar, OnlyWellFormedReadCfLinesAreTaken) {
    // A line needs a component in capitals, a factor and a time; << may stand in front and blanks
    // behind. The second field is the component's place, C1 = 1 to NC5 = 7, which also indexes the
    // calibration arrays. A factor may begin with its decimal point but not end with it.
    const std::pair<const char*, std::optional<ReadCfLine>> lines[] = {
        {"<< C1 1.00000 45", ReadCfLine{"C1", 1, 1.0, 45}},
        {"NC5 .25 -1e2  ", ReadCfLine{"NC5", 7, 0.25, -100}},
        {"CG CORRECTION FACTOR", std::nullopt},
        {"c1 1.0 45", std::nullopt},
        {"C1 1. 45", std::nullopt},
        {"C1 1.0", std::nullopt},
        {"C1 1.0 45 x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [line, expected] : lines) {
        EXPECT_EQ(parse_readcf_line(line), expected) << line;
    }
}

TEST_F(ChromatCommands, TypedCommandsActOnTheUiThreadAndOthersGoToTheUnit) {
    EXPECT_TRUE(try_handle_remote_chromatograph_command("writeetime  c1   12.5"));
    EXPECT_TRUE(port.sent.empty()) << "nothing is sent from the acquisition thread";
    run_posted();
    EXPECT_EQ(disarms, 1);
    EXPECT_EQ(port.sent, (std::vector<std::string>{"WRITEETIME C1 12"}));
    EXPECT_TRUE(console_has("Remote Chromatograph WRITEETIME: C1 12"));

    EXPECT_TRUE(try_handle_remote_chromatograph_command("Read  CF"));
    EXPECT_TRUE(try_handle_remote_chromatograph_command("set ic4 peak"));
    run_posted();
    // Without the tab the command is still taken and its label still lands in pressed; only the
    // console line tells the user that nothing came of it.
    tab_exists = false;
    EXPECT_TRUE(try_handle_remote_chromatograph_command("C2"));
    run_posted();
    EXPECT_EQ(port.sent.back(), "READCF");
    EXPECT_EQ(pressed, (std::vector<std::string>{"IC4 Peak", "C2 Peak"}));
    EXPECT_TRUE(console_has("Remote Chromatograph peak button: IC4 Peak"));
    EXPECT_TRUE(console_has("Chromatograph tab not ready — remote peak button ignored."));

    // False hands the line back to the caller as not a chromatograph command. A WRITEETIME with an
    // unreadable time falls in this group too.
    EXPECT_FALSE(try_handle_remote_chromatograph_command("WRITEETIME C1 abc"));
    EXPECT_FALSE(try_handle_remote_chromatograph_command("SETPACKETNUM 5 SET"));
    EXPECT_FALSE(try_handle_remote_chromatograph_command("   "));

    ui_ready = false;
    port.sent.clear();
    EXPECT_TRUE(try_handle_remote_chromatograph_command("READCF")) << "still taken, never sent as typed";
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(console_has("GUI not ready — remote Chromatograph command ignored."));
}

TEST_F(ChromatCommands, ReadCfCompletesWhenEveryExpectedComponentAnswered) {
    struct Case {
        const char* serial;
        int components;
    };
    // The serial number decides how many component lines complete the exchange: five for 0123,
    // seven for 5123.
    for (const auto& c : {Case{"0123", 5}, Case{"5123", 7}}) {
        SCOPED_TRACE(c.serial);
        G_UnitSerialNum.set(c.serial);
        // Without this the second case would find the first one's completion message.
        console.clear();
        ASSERT_TRUE(send_readcf());
        ASSERT_EQ(timers.size(), 1u);
        EXPECT_EQ(timers[0].first, READCF_TIMEOUT_MS);
        readcf::process_response_line(&port, "CG CORRECTION FACTOR");
        for (int k = 0; k < c.components; ++k) {
            // Tested before each reply, so completing one component early would fail here. The
            // header line sent above must not count as an answer either.
            EXPECT_FALSE(console_has("calibration factors loaded"));
            // Gives "<< C1 1.5 30", "<< C2 2.5 40" and so on, so that each slot gets a value of
            // its own.
            readcf::process_response_line(&port, fmt::format("<< {} {}.5 {}", CG_PEAK_TOKENS[k], k + 1, 30 + 10 * k));
            run_posted();
        }
        EXPECT_FALSE(readcf_pending());
        EXPECT_TRUE(console_has("READCF: calibration factors loaded from instrument."));
        EXPECT_EQ(G_CGCalFactor.get()[2], 2.5);
        // The last component has k = components - 1 and so 30 + 10 * k seconds: 70 for five
        // components, 90 for seven.
        EXPECT_EQ(G_CGExpectedPeakSec.get()[c.components], 20.0 + 10 * c.components);
        EXPECT_TRUE(console_has("READCF C1 cal=1.50000 expected_sec=30"));
        fire_timers();
        EXPECT_FALSE(console_has("timed out")) << "a completed exchange ignores its time-out";
    }
}

TEST_F(ChromatCommands, ReadCfTimesOutKeepingWhatArrived) {
    G_UnitSerialNum.set("5123");
    ASSERT_TRUE(send_readcf());
    // Five answers would complete a unit with serial 0123, but this one still waits for two more.
    for (int k = 0; k < 5; ++k) {
        readcf::process_response_line(&port, fmt::format("{} 1.1 {}", CG_PEAK_TOKENS[k], 40 + k));
    }
    run_posted();
    EXPECT_TRUE(readcf_pending());
    const int refreshes = cycle_data_refreshes;
    fire_timers();
    EXPECT_TRUE(console_has("READCF timed out — received 5/7 component line(s)."));
    EXPECT_EQ(cycle_data_refreshes, refreshes + 1);
    EXPECT_FALSE(readcf_pending());
    // Slot 5 was filled by k = 4, which sent 40 + 4 seconds.
    EXPECT_EQ(G_CGExpectedPeakSec.get()[5], 44.0) << "values that arrived stay";

    // A request with no reply at all ends silently; a closed port starts nothing.
    console.clear();
    ASSERT_TRUE(send_readcf());
    fire_timers();
    EXPECT_FALSE(console_has("timed out"));
    port.open = false;
    EXPECT_FALSE(send_readcf());
    EXPECT_TRUE(timers.empty());
    EXPECT_TRUE(console_has("Vesperline not connected — READCF not sent."));
    // A stray line is applied with no completion message.
    readcf::process_response_line(&port, "C1 9.0 99");
    run_posted();
    EXPECT_EQ(G_CGCalFactor.get()[1], 9.0);
    EXPECT_FALSE(console_has("calibration factors loaded"));
}

TEST_F(ChromatCommands, WriteETimeSendsAndEveryTimingSetLineConfirms) {
    // The sender cuts the fraction off, 61.9 to 61, while the parser of typed commands rounds. A
    // time that must be rounded has to be rounded before it gets here.
    EXPECT_TRUE(send_writeetime("C3", 61.9));
    EXPECT_EQ(port.sent, (std::vector<std::string>{"WRITEETIME C3 61"}));
    EXPECT_FALSE(send_writeetime(" ", 10));
    EXPECT_TRUE(console_has("WRITEETIME: unknown peak component."));
    port.open = false;
    EXPECT_FALSE(send_writeetime("C1", 10));
    EXPECT_TRUE(console_has("Vesperline not connected — WRITEETIME not sent."));
    // Still only the C3 command: neither the blank component nor the closed port let anything
    // through.
    EXPECT_EQ(port.sent.size(), 1u);

    // Only the line with the [TIMING SET] mark counts; the bare OK after it leaves the number of
    // confirmations at 1.
    writeetime::process_response_line(&port, "OK [TIMING SET]");
    writeetime::process_response_line(&port, "OK");
    run_posted();
    EXPECT_EQ(timing_confirmations, 1);
    EXPECT_TRUE(console_has("Chromatograph timing confirmed by instrument."));
}

}  // namespace vl::test
