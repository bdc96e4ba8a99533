// A USER CONTROL code arriving by every way a line comes in (the Command entry, the service, a
// port-7777 client, the console input, a reply of the unit), through the real command writer on a
// pseudo-terminal: the unit gets what it was sent, and the log, ConsoleBuffer.txt, a port-7777
// client and the Instrument terminal only ever show the code masked.
#include "core/link/VL_CommandParse.h"
#include "core/link/VL_CommandQueue.h"
#include "core/link/VL_SerialLink.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Thread.h"
#include "core/wits/VL_TCPSocket.h"
#include "service/VL_RemoteCommands.h"
#include "service/VL_ServiceTabFixture.h"
#include "service/VL_UserControl.h"
#include "service/gui/VL_GuiInstrument.h"
#include "support/VL_ManualClock.h"
#include "support/VL_WaitUntil.h"
#include "ui/kit/VL_TerminalView.h"

#include <QApplication>
#include <QHostAddress>
#include <QLineEdit>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace vl {

namespace {

/// The unit's end of a pseudo-terminal that the program's port has open.
class PtyUnit {
public:
    // The test keeps the master side, and the program opens the slave side by its device name. The
    // master is made non-blocking so that received() can stop when nothing is left to read.
    PtyUnit() {
        char name[256] = {};
        EXPECT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        device_ = name;
    }
    ~PtyUnit() {
        ::close(slave_);
        ::close(master_);
    }
    // A copy would close the same two descriptors a second time.
    PtyUnit(const PtyUnit&) = delete;
    PtyUnit& operator=(const PtyUnit&) = delete;

    const std::string& device() const { return device_; }
    /// What the program has written to the unit since the last call (the writer drains before
    /// it returns, so it is all here).
    std::string received() {
        std::string bytes;
        char buffer[256];
        // Ends when read() gives 0 or -1; on the non-blocking master an empty buffer gives -1 at
        // once, so a unit that was sent nothing yields an empty string.
        for (ssize_t n = 0; (n = ::read(master_, buffer, sizeof buffer)) > 0;) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }
    void send(const std::string& bytes) { EXPECT_EQ(::write(master_, bytes.data(), bytes.size()), bytes.size()); }

private:
    // Both ends stay open for the object's life. Holding the slave here keeps the terminal alive
    // when the program's port is closed, since on Linux reading a master without an open slave
    // fails.
    int master_ = -1;
    int slave_ = -1;
    std::string device_;
};

// Joins the parts a typed line passes through: a real serial port on the pseudo-terminal, the
// command socket on its own thread with one client, and the Instrument page. The thread writes to
// cli_port through this object, so TearDown has to join it before the members go.
class UserControlEcho : public test::ServiceTabTest {
protected:
    void SetUp() override {
        test::ServiceTabTest::SetUp();
        ensure_dependent_dir();
        open_log_file(dir_.path() / "vesperline.log");
        init_console_buffer();
        port->open(unit.device());
        G_serial_handle.set(port);

        // Lines from the socket go into the queue that send_pending_console_input() empties, so
        // they reach the port by the same path as console input.
        WebCliHooks hooks{
            .welcome_banner = get_web_cli_welcome_banner,
            .console_history = get_console_buffer_text,
            .format_text = [](std::string_view text, bool colour) { return format_web_cli_text(text, colour); },
            .drain_pending = drain_webcli_pending_chunks,
            .queue_command_line = [](const std::string& line) { queue_serial_input_from_tcp(line); },
            .queued_command_lines = [] { return G_stdin_line_queue.size(); },
        };
        // Port 0 lets the system pick a free port, which the callback reports from the server
        // thread. The hooks are captured by copy because the local variable ends with SetUp.
        server = start_thread("vl-tcp-cli-test", [this, hooks] {
            vl_tcp_cli_socket(0, hooks, [this](std::uint16_t listening) { cli_port = listening; });
        });
        ASSERT_TRUE(test::process_events_until([&] { return cli_port != 0; }));
        client.connectToHost(QHostAddress(QHostAddress::LocalHost), cli_port);
        ASSERT_TRUE(client.waitForConnected(5000));

        show_page([](QWidget* p) { build_instrument_tab(p, nullptr, [] {}); });
        QApplication::processEvents();
    }

    void TearDown() override {
        client.disconnectFromHost();
        // The stop flag must be set before the join, which waits at most five seconds for the
        // server loop to end.
        G_StopAllThreads.set(true);
        EXPECT_TRUE(server.join_for(5.0));
        close_page();
        reset_instrument_tab_state();
        port->close();
        // Replaces the shared handle, so that later code does not find this closed port, whose
        // terminal goes away with the fixture.
        G_serial_handle.set(fresh_serial_instance());
        close_log_file();
        test::ServiceTabTest::TearDown();
    }

    /// Everything the port-7777 client has been sent, once `last` has arrived.
    std::string client_text(const std::string& last) {
        // Text is gathered in `served` across reads and calls, because the marker may arrive in
        // pieces. If it never comes, the wait gives up and returns what there is, and the caller's
        // checks then fail with that text.
        test::process_events_until([&] {
            client.waitForReadyRead(10);
            served += client.readAll().toStdString();
            return served.find(last) != std::string::npos;
        });
        return served;
    }

    test::ScopedManualClock clock;  // the writer's pacing between commands takes no real time
    PtyUnit unit;
    SerialPortPtr port = std::make_shared<platform::SerialPort>();
    ThreadHandle server;
    // Atomic because the server thread writes it while the test polls it; 0 means not listening
    // yet.
    std::atomic<std::uint16_t> cli_port{0};
    QTcpSocket client;
    std::string served;
};

}  // namespace

TEST_F(UserControlEcho, TheCodeIsNeverShownOrLoggedInClearWhereverItCameFrom) {
    // `give` brings one line in, and `unit_gets` is the exact byte string the unit must then have
    // received; empty means that nothing may reach it.
    struct Source {
        const char* name;
        std::function<void()> give;
        std::string unit_gets;
    };
    // Returns an action for later, so it keeps the pointer to the line; that is fine for the
    // string literals passed here. Each action unlocks USER CONTROL afresh before it types.
    const auto command_entry = [this](const char* line) {
        return [this, line] {
            set_user_control_unlocked(true, "test", "REMOTE");
            auto* entry = find<QLineEdit>("instrument_command_entry");
            entry->setText(line);
            QTest::keyClick(entry, Qt::Key_Return);
        };
    };
    const std::vector<Source> sources{
        {"Command entry", command_entry("USER CONTROL: 542297"), "USER CONTROL: 542297\r"},
        {"Command entry, UPLOAD typo", command_entry("upload user control: 542297"), ""},
        // The colon form is no USER CONTROL command: it goes on to the unit like any typed line.
        {"service", [] { handle_server_response("MANUALTYPED:USER CONTROL: 542297"); }, "USER CONTROL: 542297\r"},
        {"port 7777",
         [this] {
             // The client's line ending is CR LF, but the unit gets a single CR. The wait for a
             // queue of exactly 1 relies on the loop below having emptied it after the previous
             // source.
             client.write("user control = 542297\r\n");
             client.flush();
             ASSERT_TRUE(test::process_events_until([] { return G_stdin_line_queue.size() == 1; }));
         },
         "user control = 542297\r"},
        {"console input",
         [] {
             // The stream holds one line and then ends, so the reader returns and the test can go
             // on in the same thread.
             std::istringstream typed("UserCtrl 54-22-97\n");
             run_console_input_reader(typed);
         },
         "UserCtrl 54-22-97\r"},
        {"the unit's reply",
         [this] {
             // The reverse direction: the unit echoes the code, and the text goes through the
             // response filter as received serial data would.
             unit.send("ERR USER CONTROL: 542297\r\n");
             ASSERT_TRUE(test::process_events_until([this] { return port->bytes_waiting() > 0; }));
             CommandResponseFilter filter;
             filter.feed_serial_text(port->read(4096), nullptr);
         },
         ""},
    };
    // Each source is drained and checked before the next one starts, since received() returns what
    // came since its last call and mixed output could not be told apart.
    for (const auto& source : sources) {
        source.give();
        send_pending_console_input(*port);  // the acquisition thread's turn with the queued lines
        EXPECT_EQ(unit.received(), source.unit_gets) << source.name;
    }

    // The unit's reply stays last here because its source runs last: shown.back() is the mark that
    // the terminal and the client have caught up. Separators vanish with the code, so "user
    // control = 542297" becomes "user control xxxxxx".
    const std::vector<std::string> shown{
        ">> USER CONTROL xxxxxx", "[Corvane Cmd] USER CONTROL xxxxxx", ">> user control xxxxxx",
        ">> UserCtrl xxxxxx",     "<< ERR USER CONTROL xxxxxx",
    };
    const std::string device = unit.device();
    // The doubled backslash stands for two characters in the log, a backslash and an r, not a
    // carriage return.
    const std::vector<std::string> logged{
        "TX to Vesperline on " + device + ": 'USER CONTROL xxxxxx\\r'",
        "Instrument command sent: USER CONTROL xxxxxx",
        "TX to Vesperline on " + device + ": 'user control xxxxxx\\r'",
        "TX to Vesperline on " + device + ": 'UserCtrl xxxxxx\\r'",
        "Rejected UPLOAD typo (not sent to device): 'upload user control xxxxxx'",
        "Vesperline reply: ERR USER CONTROL xxxxxx",
    };
    auto* terminal = find<TerminalView>("instrument_terminal");
    test::process_events_until([&] { return terminal->toPlainText().contains(QString::fromStdString(shown.back())); });
    const struct {
        const char* name;
        std::string text;
        const std::vector<std::string>& lines;
    } views[] = {
        {"vesperline.log", test::read_text(dir_.path() / "vesperline.log"), logged},
        {"ConsoleBuffer.txt", test::read_text(get_console_buffer_file_path()), shown},
        {"port 7777", client_text(shown.back()), shown},
        {"Instrument terminal", terminal->toPlainText().toStdString(), shown},
    };
    for (const auto& view : views) {
        // Both spellings are searched, because 54-22-97 does not contain 542297 and would slip
        // past a search for the plain digits.
        for (const std::string clear : {"542297", "54-22-97"}) {
            EXPECT_EQ(view.text.find(clear), std::string::npos) << view.name << " shows " << clear << ":\n"
                                                                << view.text;
        }
        // The masked lines must be present as well; without this check an empty log or a terminal
        // that shows nothing would pass.
        for (const auto& line : view.lines) {
            EXPECT_NE(view.text.find(line), std::string::npos) << view.name << " lacks " << line << ":\n" << view.text;
        }
    }
}

}  // namespace vl
