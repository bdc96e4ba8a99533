// The console: buffer and its file, the port-7777 text, the echo of received lines with their
// styles, the mirrors, and the import notes' styles.
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Shutdown.h"
#include "support/VL_ManualClock.h"
#include "support/VL_TempDir.h"

#include <gtest/gtest.h>
#include <QProcess>

#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vl {
namespace {

using test::read_text;

/// Every test starts with an empty console whose file lies in a folder of its own, and with a
/// mirror that records what it is given.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The base path comes first, because the buffer's file is placed beneath it.
        set_base_path(dir_.path());
        init_console_buffer();
        // Pending web text and an unfinished received line outlive a single test, so both are
        // cleared. The mirror is registered last and records nothing of this preparation.
        drain_webcli_pending_chunks();
        reset_rx_buffer();
        register_mirror_callback(recorder_);
    }
    void TearDown() override {
        // The recorder writes into a member of this fixture and must be gone from the list before
        // the fixture is.
        unregister_mirror_callback(recorder_);
        reset_rx_buffer();
        set_base_path({});
        reset_globals_to_defaults();
    }
    std::string buffer_file() const { return read_text(get_console_buffer_file_path()); }

    test::TempDir dir_;
    std::vector<std::pair<std::string, std::string>> seen_;
    // Kept as a member because a mirror is unregistered by the same pointer with which it was
    // registered.
    ConsoleMirror recorder_ = std::make_shared<ConsoleMirrorCallback>(
        [this](std::string_view style, std::string_view text) { seen_.emplace_back(style, text); });
};

TEST_F(ConsoleTest, WriteAppendsTextAndLineEndToBufferFilePendingAndMirrors) {
    write("warning", "");
    // The third argument replaces the line end, so the next write goes on in the same line: `abc`
    // and `x` become `abcx`.
    write("info", "abc", "");
    // A style that is not known is handed to the mirrors unchanged, and the text is written all
    // the same.
    write("no_such_style", "x");
    EXPECT_EQ(get_console_buffer_text(), "\nabcx\n");
    EXPECT_EQ(buffer_file(), "\nabcx\n");
    EXPECT_EQ(drain_webcli_pending_chunks(), "\nabcx\n");
    // Draining hands the text over and forgets it, so a second call finds nothing.
    EXPECT_EQ(drain_webcli_pending_chunks(), "");
    const std::vector<std::pair<std::string, std::string>> expected{
        {"warning", "\n"}, {"info", "abc"}, {"no_such_style", "x\n"}};
    EXPECT_EQ(seen_, expected);
}

TEST_F(ConsoleTest, BufferAndPendingTextKeepTheNewest4096Characters) {
    const std::pair<const char*, std::string> cases[] = {
        {"ascii", std::string(4999, 'a') + "Z"},
        {"two-byte characters",
         [] {
             std::string s;
             for (int i = 0; i < 5000; ++i) {
                 s += "\xC3\xA9";  // é
             }
             return s;
         }()},
    };
    for (const auto& [name, text] : cases) {
        init_console_buffer();
        drain_webcli_pending_chunks();
        write("info", text);
        const std::string buffer = get_console_buffer_text();
        // Both texts have 5000 characters, so this gives 1 or 2 bytes each. The line end takes one
        // of the 4096 places and 4095 characters remain: 4096 bytes for the ASCII text and 8191
        // for the other. The limit counts characters, and none is cut in half.
        const std::size_t char_bytes = text.size() / 5000;
        EXPECT_EQ(buffer.size(), 4095 * char_bytes + 1) << name;
        EXPECT_EQ(buffer, text.substr(text.size() - 4095 * char_bytes) + "\n") << name;
        EXPECT_EQ(buffer_file(), buffer) << name;
        EXPECT_EQ(drain_webcli_pending_chunks(), buffer) << name;
    }
    // Bytes that are not UTF-8 reach buffer and file as replacement characters.
    init_console_buffer();
    write("rx", "a\xFF");
    EXPECT_EQ(buffer_file(), "a\xEF\xBF\xBD\n");
}

TEST_F(ConsoleTest, FileEndsWithTheNewestBufferWhenManyThreadsWrite) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < 100; ++i) {
                // The empty style keeps these lines away from the mirrors, so the four threads do
                // not write to seen_, which has no lock.
                write("", "writer " + std::to_string(t) + " line " + std::to_string(i));
            }
        });
    }
    for (auto& w : writers) {
        w.join();
    }
    // The 400 lines come to 6760 characters, so the buffer is full in whatever order the threads
    // ran.
    EXPECT_EQ(get_console_buffer_text().size(), 4096u);
    // A thread holding an older copy of the buffer must not be the last to write the file.
    EXPECT_EQ(buffer_file(), get_console_buffer_text());
    // The file used while writing must not be left beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(get_console_buffer_file_path().string() + ".writing"));
}

TEST_F(ConsoleTest, ReceivedLinesAreEchoedOneByOneInTheStyleOfTheirContent) {
    // CR LF, a lone CR and a lone LF each end one line, and the mirrors see all three as a plain
    // line feed.
    write_serial_rx("*GAS,1\r\n&KTX,2\r^0821 5\n");
    // The CR alone releases the line at once. The reply is echoed with `<< ` as rx_command,
    // although classify_rx_line() gives rx_settime for such text.
    write_serial_rx("Current time is: 12:00\r");
    write_serial_rx("\n\r\r");  // the LF completes the CR LF above; then two empty lines
    // A line of blanks is echoed with its blanks; it is not reduced to an empty line.
    write_serial_rx("   \n");
    const std::vector<std::pair<std::string, std::string>> expected{
        {"rx_packet", "*GAS,1\n"},
        {"rx_sensor", "&KTX,2\n"},
        {"rx_wits", "^0821 5\n"},
        {"rx_command", "<< Current time is: 12:00\n"},
        {"rx", "\n"},
        {"rx", "\n"},
        {"rx", "   \n"},
    };
    EXPECT_EQ(seen_, expected);

    // Colour on port 7777 follows the content: the reply is an rx_command line there too.
    const std::string web = format_web_cli_text(get_console_buffer_text());
    EXPECT_NE(web.find(console_style_code("rx_command") + "<< Current time is: 12:00" + "\x1b[0m\r\n"),
              std::string::npos)
        << web;
    EXPECT_NE(web.find(console_style_code("rx_packet") + "*GAS,1"), std::string::npos);
}

TEST_F(ConsoleTest, ALongRunWithoutLineEndIsWrittenAsItStandsOnlyPast8192Characters) {
    // Exactly 8192 characters are still held back in the hope of a line end. The next one makes
    // 8193 and releases them all, with no line end added.
    write_serial_rx(std::string(8192, 'q'));
    EXPECT_TRUE(seen_.empty());
    write_serial_rx("r");
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].first, "rx");
    EXPECT_EQ(seen_[0].second, std::string(8192, 'q') + "r");
    // Nothing of the long run is left behind, so this line is not joined to it and is echoed
    // alone.
    write_serial_rx("*next\n");
    EXPECT_EQ(seen_.back().second, "*next\n");
}

// Leading blanks do not matter, and the program's name is tested before SETTIME. SETTIME must
// begin a word but need not end it: `SETTIMER` counts, `RESETTIME` and `XSETTIME2` do not.
TEST(ConsoleStyles, ReceivedLineClassification) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "rx"},
        {"   ", "rx"},
        {"  *0001,12.5", "rx_packet"},
        {"&KTX", "rx_sensor"},
        {"^0821 123", "rx_wits"},
        {"CURRENT TIME IS: 2027/01/01", "rx_settime"},
        {"  vesperline  ", "rx_identity"},
        {"VESPERLINE settime", "rx_identity"},
        {"SETTIME2027", "rx_settime"},
        {"ok SetTime done", "rx_settime"},
        {"RESETTIME", "rx"},
        {"SETTIMER", "rx_settime"},
        {"XSETTIME2", "rx"},
        {"OK", "rx"},
    };
    for (const auto& [line, style] : cases) {
        EXPECT_EQ(classify_rx_line(line), style) << '"' << line << '"';
    }
}

// The message as a whole decides, not a single word: a TARVO_DB table name appears under both
// mdb_complete and mdb_start, and `MDB` under several styles. Text that fits nothing is mdb_info.
TEST(ConsoleStyles, ImportProgressClassification) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "mdb_info"},
        {"MDB import:   ", "mdb_info"},
        {"MDB import: cancelled by operator", "mdb_cancel"},
        {"removed partial file", "mdb_cancel"},
        {"mdb IMPORT: ODBC read failed", "mdb_error"},
        {"import finished in 3 s", "mdb_complete"},
        {"Read 1200 rows from TARVO_DB_010", "mdb_complete"},
        {"Rebuilding GC cycle index", "mdb_chromatograph"},
        {"Loading chromatograph cycles", "mdb_chromatograph"},
        {"Activating new database", "mdb_activate"},
        {"writing param.txt", "mdb_activate"},
        {"Inserting packets into VLPackets — 10 / 20 (50.0%)", "mdb_insert"},
        {"Creating SQLite tables", "mdb_sqlite"},
        {"Sorting MDB rows", "mdb_sqlite"},
        {"Reading MDB file", "mdb_load"},
        {"MDB import: import started", "mdb_start"},
        {"Found table TARVO_DB_005", "mdb_start"},
        {"something else", "mdb_info"},
    };
    for (const auto& [message, style] : cases) {
        EXPECT_EQ(classify_import_progress_style(message), style) << '"' << message << '"';
    }
}

TEST(ConsoleWebCli, TextGetsCrLfLineEndsAndItsContentsColour) {
    const std::pair<const char*, const char*> plain[] = {
        {"", ""}, {"a\nb", "a\r\nb"}, {"\n\n", "\r\n\r\n"}, {"a\r\nb\rc\n", "a\r\nb\r\nc\r\n"}, {"tail", "tail"},
    };
    // The second argument switches the colours off, which leaves the line ends alone to be
    // checked. An existing CR LF is not doubled, and a last line without an end gets none.
    for (const auto& [in, out] : plain) {
        EXPECT_EQ(format_web_cli_text(in, false), out) << '"' << in << '"';
    }
    const std::string reset = "\x1b[0m";
    // Each line that has text is enclosed in its colour and the reset code, with the CR LF outside
    // them; the empty line gets no codes.
    EXPECT_EQ(format_web_cli_text(">> SETTIME\n\n[note] hi\nplain"),
              console_style_code("tx") + ">> SETTIME" + reset + "\r\n\r\n" + console_style_code("debug") + "[note] hi" +
                  reset + "\r\n" + console_style_code("rx") + "plain" + reset);
}

TEST(ConsoleWebCli, WelcomeBannerIsTheLogoAndTheProgramsName) {
    const std::string banner = get_web_cli_welcome_banner();
    std::string logo_crlf;
    for (const char c : boot_logo()) {
        // The logo is stored with bare line feeds, while the banner goes to port 7777 with CR LF.
        logo_crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_EQ(banner, logo_crlf + "\r\n\r\nVesperline Gas Detector System\r\nCommand Line Interface\r\n");
}

TEST_F(ConsoleTest, BootLogoHasItsShapeAndPausesOneSecond) {
    std::vector<std::string> rows;
    const std::string logo(boot_logo());
    // The piece after the last line feed is counted as a row too, so the ninth row shows that the
    // logo does not end with a line feed.
    for (std::size_t pos = 0;;) {
        const auto lf = logo.find('\n', pos);
        rows.push_back(logo.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos));
        if (lf == std::string::npos) {
            break;
        }
        pos = lf + 1;
    }
    ASSERT_EQ(rows.size(), 9u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(rows[i].size(), 90u) << i;
        EXPECT_EQ(rows[i].find_first_not_of("_()/\\| "), std::string::npos) << i;
    }
    EXPECT_EQ(rows[8], std::string(89, ' '));

    // The pause goes through the replaceable clock, so a manual one shows it as exactly 1.0 s.
    test::ScopedManualClock clock;
    const double before = clock->monotonic();
    write_boot_logo();
    EXPECT_DOUBLE_EQ(clock->monotonic() - before, 1.0);
    ASSERT_EQ(seen_.size(), 1u);
    // The logo arrives as one write with one line end, not row by row.
    EXPECT_EQ(seen_[0], std::make_pair(std::string("banner"), logo + "\n"));
}

TEST_F(ConsoleTest, MirrorsAreCalledOnceEachAfterTheLocksAreReleased) {
    int calls = 0;
    std::string buffer_seen;
    // Stays empty: unregistering it from inside the callback removes nothing, but it needs the
    // mirror list's lock.
    ConsoleMirror again;
    const ConsoleMirror reentrant = std::make_shared<ConsoleMirrorCallback>([&](std::string_view, std::string_view) {
        ++calls;
        // Would deadlock if the buffer or the mirror list were still locked.
        buffer_seen = get_console_buffer_text();
        unregister_mirror_callback(again);
    });
    const ConsoleMirror failing = std::make_shared<ConsoleMirrorCallback>(
        [](std::string_view, std::string_view) { throw std::runtime_error("view gone"); });
    register_mirror_callback(failing);
    register_mirror_callback(reentrant);
    // Registering the same pointer twice must not lead to two calls for one write.
    register_mirror_callback(reentrant);
    unregister_mirror_callback(std::make_shared<ConsoleMirrorCallback>());  // never registered
    // A null mirror must not disturb the writes that follow.
    register_mirror_callback(nullptr);

    write("info", "one");
    // The reentrant mirror was registered after the failing one, so this also shows that the
    // exception did not end the round.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(buffer_seen, "one\n");
    EXPECT_EQ(seen_.size(), 1u);  // the failing mirror did not stop the ones after it

    write("", "unstyled reaches no mirror");
    EXPECT_EQ(calls, 1);

    // While the stop flag is set, styled text does not reach the mirrors either.
    G_StopAllThreads.set(true);
    write("info", "after the stop flag");
    EXPECT_EQ(calls, 1);
    G_StopAllThreads.set(false);

    unregister_mirror_callback(reentrant);
    unregister_mirror_callback(failing);
    write("info", "two");
    EXPECT_EQ(calls, 1);
    // The recorder has `one` and `two`; the unstyled text and the one written under the stop flag
    // are absent.
    EXPECT_EQ(seen_.size(), 2u);
}

TEST_F(ConsoleTest, NotesAreLoggedAndWrittenInTheirStyle) {
    open_log_file(dir_ / "vesperline.log");
    write_debug("Bootstrap: loading param.txt");
    write_mdb_import_note("  MDB import: Reading MDB file  ");
    // The second argument only chooses the style: `packet insert complete` gives mdb_complete,
    // while `step 3` is the text written.
    write_mdb_import_note("step 3", "packet insert complete");
    // A response of blanks writes nothing at all, not even the `<< ` mark.
    write_command_response("   ");
    write_command_response("  OK  ");
    close_log_file();

    const std::vector<std::pair<std::string, std::string>> expected{
        {"debug", "[note] Bootstrap: loading param.txt\n"},
        {"mdb_load", "[note] MDB import: Reading MDB file\n"},
        {"mdb_complete", "[note] step 3\n"},
        {"rx_command", "<< OK\n"},
    };
    EXPECT_EQ(seen_, expected);
    const std::string log = read_text(dir_ / "vesperline.log");
    // The record names this file and TestBody, which called write_debug(), and not the console's
    // own source.
    EXPECT_NE(log.find(" INFO VL_ConsoleTest - TestBody: [note] Bootstrap: loading param.txt"), std::string::npos)
        << log;
    EXPECT_NE(log.find(" INFO VL_ConsoleTest - TestBody: [note] MDB import: Reading MDB file"), std::string::npos);
}

TEST_F(ConsoleTest, TitleVersionAndDebugToggle) {
    EXPECT_EQ(format_software_version_display(), "11.700");
    EXPECT_EQ(format_console_window_title(), "Vesperline 11.700");
    EXPECT_FALSE(apply_console_icon());  // no tarvo.ico here (and no console window off Windows)
    // The two toggles below show both directions only if the flag starts at 0.
    ASSERT_EQ(G_Debug.get(), 0);
    toggle_console_visibility();
    EXPECT_EQ(G_Debug.get(), 1);
    toggle_console_visibility();
    EXPECT_EQ(G_Debug.get(), 0);
}

TEST(ConsoleOutput, RedirectedOutputIsPlainText) {
    test::TempDir dir;
    QProcess probe;
    // QProcess reads the child's output through a pipe, so the program finds no terminal there and
    // must leave the colour codes out.
    probe.start(QString::fromStdString(std::string(VL_BIN_DIR) + "/vl_exit_probe"),
                {QString::fromStdString(dir.path().string()), "console"});
    ASSERT_TRUE(probe.waitForFinished(60'000));
    EXPECT_EQ(probe.exitCode(), 0);
    // The buffer file holds the text as written; standard output is a text stream, which ends
    // its lines with the platform's line end.
    const std::string written = "coloured only on a terminal\n*1,2,3\n";
    EXPECT_EQ(read_text(dir / "DEPENDENT" / "ConsoleBuffer.txt"), written);
#if defined(_WIN32)
    EXPECT_EQ(probe.readAllStandardOutput().toStdString(), "coloured only on a terminal\r\n*1,2,3\r\n");
#else
    EXPECT_EQ(probe.readAllStandardOutput().toStdString(), written);
#endif
}

}  // namespace
}  // namespace vl
