// Both local servers with real loopback clients, and the rules behind their status lines.
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Guarded.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Thread.h"
#include "core/wits/VL_TCPConnection.h"
#include "core/wits/VL_TCPSocket.h"
#include "core/wits/VL_WitsDisplay.h"
#include "support/VL_WaitUntil.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace vl {

namespace {

using namespace std::chrono_literals;

/// A loopback client that collects everything it is sent.
class Client {
public:
    explicit Client(std::uint16_t port) {
        socket_.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        EXPECT_TRUE(socket_.waitForConnected(5000));
    }

    /// Waits until at least `size` bytes have arrived and returns all that has.
    std::string receive_at_least(size_t size) {
        test::process_events_until([&] {
            socket_.waitForReadyRead(10);
            received_ += socket_.readAll().toStdString();
            return received_.size() >= size;
        });
        return std::exchange(received_, {});
    }

    /// Waits until `expected` has arrived; true when exactly that arrived.
    bool receives(const std::string& expected) {
        const std::string got = receive_at_least(expected.size());
        EXPECT_EQ(got, expected);
        return got == expected;
    }

    /// What has arrived by now, after a short look for more.
    std::string pending() {
        socket_.waitForReadyRead(20);
        return socket_.readAll().toStdString();
    }

    void send(const std::string& text) {
        socket_.write(text.data(), static_cast<qint64>(text.size()));
        socket_.flush();
    }

    bool closed_by_server() {
        return test::process_events_until([&] {
            socket_.waitForReadyRead(10);
            return socket_.state() == QAbstractSocket::UnconnectedState;
        });
    }

    bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

    std::string local_peer_key() const { return fmt::format("127.0.0.1:{}", socket_.localPort()); }

private:
    QTcpSocket socket_;
    std::string received_;
};

/// Runs one server on its thread; stops it through the stop flag when the test ends.
class Server {
public:
    explicit Server(std::function<void(TcpListeningCallback)> body, bool wait_for_port = true) {
        thread_ = start_thread("vl-test-server",
                               [this, body = std::move(body)] { body([this](std::uint16_t port) { port_ = port; }); });
        if (wait_for_port) {
            EXPECT_TRUE(test::process_events_until([&] { return port_ != 0; }));
        }
    }
    ~Server() { EXPECT_TRUE(stop()); }

    std::uint16_t port() const { return port_; }

    /// Sets the stop flag and waits for the loop to end; true when it did within the limit.
    bool stop(double limit_sec = 3.0) {
        G_StopAllThreads.set(true);
        const bool ended = thread_.join_for(limit_sec);
        G_StopAllThreads.set(false);
        return ended;
    }

private:
    ThreadHandle thread_;
    std::atomic<std::uint16_t> port_{0};
};

class TcpTest : public ::testing::Test {
protected:
    void TearDown() override { reset_globals_to_defaults(); }
};

std::string status_line(size_t i) {
    return G_TCP8888_Status.get().lines[i];
}

}  // namespace

TEST(TcpInput, ReceivedTextSplitsIntoTrimmedCommandLines) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"SETTIME 1\r\n", {"SETTIME 1"}},
        {"READCF\r\n\r\n  LAGDEPTH 12 \nX\rY", {"READCF", "LAGDEPTH 12", "X", "Y"}},
        {"REA", {"REA"}},  // a block without its line end is a line of its own
        {"\r\n \r\n", {}},
    };
    for (const auto& [text, lines] : cases) {
        EXPECT_EQ(split_tcp_input_lines(text), lines) << text;
    }
}

TEST(TcpStatus, LinesFollowListeningClientsAndIdleCounters) {
    EXPECT_EQ(tcp8888_status(false, 8888, {{"127.0.0.1:5000", 120}}, 120),
              (Tcp8888Status{{"Port 8888 restarting..."}, {}}));
    EXPECT_EQ(tcp8888_status(true, 8888, {}, 120),
              (Tcp8888Status{{"Port 8888 listening \u2014 0 connected", "No clients connected"}, {}}));

    const std::vector<Tcp8888ClientView> clients{
        {"127.0.0.1:1", 117}, {"127.0.0.1:2", 116}, {"127.0.0.1:3", 31},
        {"127.0.0.1:4", 30},  {"127.0.0.1:5", {}},  {"127.0.0.1:6", 120},
    };
    const Tcp8888Status status = tcp8888_status(true, 8888, clients, 120);
    const Tcp8888Status expected{
        {"Port 8888 listening \u2014 6 connected (showing 5)", "127.0.0.1:1 \u2014 streaming WITS",
         "127.0.0.1:2 \u2014 connected", "127.0.0.1:3 \u2014 connected", "127.0.0.1:4 \u2014 idle, closes in 30s",
         "127.0.0.1:5 \u2014 closing (timeout)"},
        {"", "127.0.0.1:1", "127.0.0.1:2", "127.0.0.1:3", "127.0.0.1:4", "127.0.0.1:5"},
    };
    EXPECT_EQ(status, expected);
}

TEST_F(TcpTest, CommandLineViewGreetsStreamsConsoleTextAndQueuesLines) {
    Guarded<std::string> console_pending;
    Guarded<std::string> history{std::string("old line\n")};
    Guarded<std::vector<std::string>> queued;
    WebCliHooks hooks{
        .welcome_banner = [] { return std::string("BANNER\r\n"); },
        .console_history = [&] { return history.get(); },
        .format_text = [](std::string_view text,
                          bool colour) { return fmt::format("[{}{}]", colour ? "c:" : "", text); },
        .drain_pending = [&] { return console_pending.with([](std::string& t) { return std::exchange(t, {}); }); },
        .queue_command_line = [&](std::string line) { queued.with([&](auto& v) { v.push_back(std::move(line)); }); },
        .queued_command_lines = {},
    };
    Server server([&](TcpListeningCallback ready) { vl_tcp_cli_socket(0, hooks, ready); });

    Client first(server.port());
    ASSERT_TRUE(first.receives("BANNER\r\n[c:old line\n]"));
    console_pending.set("live\n");
    ASSERT_TRUE(first.receives("[c:live\n]"));

    // With the console buffer empty a client gets the banner only, then live text like the others.
    history.set("");
    Client second(server.port());
    ASSERT_TRUE(second.receives("BANNER\r\n"));
    console_pending.set("both\n");
    EXPECT_TRUE(first.receives("[c:both\n]"));
    EXPECT_TRUE(second.receives("[c:both\n]"));

    first.send("SETTIME 1\r\nREA");
    ASSERT_TRUE(test::process_events_until([&] { return queued.get().size() == 2; }));
    second.send("\xC3");  // a character split between two blocks still arrives whole
    second.send("\xA9T\n");
    ASSERT_TRUE(test::process_events_until([&] { return queued.get().size() == 3; }));
    EXPECT_EQ(queued.get(), (std::vector<std::string>{"SETTIME 1", "REA", "\xC3\xA9T"}));

    // A client that sends a line and leaves at once still has its line queued.
    {
        Client brief(server.port());
        brief.send("LAST\r\n");
    }
    ASSERT_TRUE(test::process_events_until([&] { return queued.get().size() == 4; }));
    EXPECT_EQ(queued.get().back(), "LAST");
}

TEST(TcpPoller, AWaitBetweenPassesEndsOnSocketTrafficOrAWake) {
    // Longer than any wait of the test for its conditions, so only traffic or the wake ends it.
    constexpr auto longest = 2min;
    std::atomic<std::uint16_t> port{0};
    std::atomic<bool> accepted{false};
    std::atomic<bool> woken{false};
    const ThreadHandle thread = start_thread("vl-test-poller", [&] {
        detail::TcpPoller poller;
        QTcpServer listener;
        ASSERT_TRUE(listener.listen(QHostAddress(QHostAddress::LocalHost), 0));
        port = listener.serverPort();
        while (!listener.hasPendingConnections()) {
            poller.wait(longest);
        }
        accepted = true;
        poller.wait(longest);
        woken = true;
    });
    ASSERT_TRUE(test::wait_until([&] { return port != 0; }));
    const Client client(port);
    EXPECT_TRUE(test::wait_until([&] { return accepted.load(); }));
    EXPECT_TRUE(test::wait_until([&] {
        wake_tcp_servers();
        return woken.load();
    }));
    EXPECT_TRUE(thread.join_for(5.0));
}

TEST_F(TcpTest, CommandInputWaitsWhileTheLineQueueIsFull) {
    std::atomic<size_t> waiting{VL_WEB_CLI_MAX_QUEUED_LINES};
    std::atomic<int> queued{0};
    WebCliHooks hooks;
    hooks.queue_command_line = [&](std::string) { ++queued; };
    hooks.queued_command_lines = [&] { return waiting.load(); };
    Server server([&](TcpListeningCallback ready) { vl_tcp_cli_socket(0, hooks, ready); });

    Client client(server.port());
    client.send("ONE\r\n");
    EXPECT_TRUE(client.pending().empty());
    EXPECT_EQ(queued, 0);
    waiting = 0;
    EXPECT_TRUE(test::process_events_until([&] { return queued == 1; }));
}

TEST_F(TcpTest, WitsClientsGetExactlyWhatIsQueuedAfterTheyConnect) {
    Server server([](TcpListeningCallback ready) { vl_tcp_edr_wits_socket(0, ready); });
    const std::string listening = fmt::format("Port {} listening \u2014 ", server.port());
    ASSERT_TRUE(test::process_events_until([&] { return status_line(0) == listening + "0 connected"; }));
    queue_tcp_wits_from_witsdata("01081000", 1);  // nobody connected: never sent

    Client first(server.port());
    ASSERT_TRUE(test::process_events_until([&] { return status_line(0) == listening + "1 connected"; }));
    queue_tcp_wits_from_witsdata("0110 4000,01085012.5,07132.5", 1);
    const std::string line1 = "&&\r\n01085012.5\r\n0110 4000\r\n!!\r\n&&\r\n07132.5\r\n!!\r\n";
    ASSERT_TRUE(first.receives(line1));

    Client second(server.port());
    ASSERT_TRUE(test::process_events_until([&] { return status_line(0) == listening + "2 connected"; }));
    queue_tcp_wits_from_witsdata("01085013", 2);
    EXPECT_TRUE(first.receives("01085013\r\n"));
    EXPECT_TRUE(second.receives("01085013\r\n"));

    second.send("hello");
    const std::string peer = first.local_peer_key();
    EXPECT_TRUE(test::process_events_until([&] {
        const auto traffic = G_TCP8888_Traffic.get();
        const auto it = traffic.find(second.local_peer_key());
        return it != traffic.end() && it->second.received == "hello";
    }));
    EXPECT_EQ(G_TCP8888_Traffic.get().at(peer).sent, line1 + "01085013\r\n");
    const Tcp8888Status status = G_TCP8888_Status.get();
    EXPECT_EQ(status.lines[1], peer + " \u2014 streaming WITS");
    EXPECT_EQ(status.peers[1], peer);
    EXPECT_EQ(status.peers[2], second.local_peer_key());
}

TEST_F(TcpTest, IdleClientsAreClosedWhenTheTickRunsTheirCounterOut) {
    G_WebCLI_TimeOutReload.set(40);
    Server wits([](TcpListeningCallback ready) { vl_tcp_edr_wits_socket(0, ready); });
    Server cli([](TcpListeningCallback ready) { vl_tcp_cli_socket(0, {}, ready); });
    Client wits_client(wits.port());
    Client cli_client(cli.port());
    ASSERT_TRUE(test::process_events_until([&] { return G_WebCLI_TimeOut.get().size() == 2; }));
    const std::string peer = wits_client.local_peer_key();
    ASSERT_TRUE(test::process_events_until([&] { return status_line(1) == peer + " \u2014 streaming WITS"; }));

    const auto tick = [](int seconds) {
        for (int i = 0; i < seconds; ++i) {
            tick_idle_counters();
        }
    };
    tick(4);
    EXPECT_TRUE(test::process_events_until([&] { return status_line(1) == peer + " \u2014 connected"; }));
    tick(6);
    EXPECT_TRUE(test::process_events_until([&] { return status_line(1) == peer + " \u2014 idle, closes in 30s"; }));

    // Traffic in either direction gives a client its full time again.
    cli_client.send("PING\n");
    ASSERT_TRUE(test::process_events_until([&] {
        const auto counters = G_WebCLI_TimeOut.get();
        return std::any_of(counters.begin(), counters.end(), [](const auto& c) { return c.second == 40; });
    }));
    tick(30);
    EXPECT_TRUE(wits_client.closed_by_server());
    EXPECT_TRUE(test::process_events_until([&] { return status_line(1) == "No clients connected"; }));
    EXPECT_TRUE(G_TCP8888_Traffic.get().empty());
    EXPECT_TRUE(cli_client.connected());
    EXPECT_EQ(G_WebCLI_TimeOut.get().begin()->second, 10);
    tick(10);
    EXPECT_TRUE(cli_client.closed_by_server());
    EXPECT_TRUE(test::process_events_until([&] { return G_WebCLI_TimeOut.get().empty(); }));
}

TEST_F(TcpTest, BindIsRetriedWhileThePortIsTakenAndTheStopFlagEndsTheLoop) {
    auto blocker = std::make_unique<QTcpServer>();
    ASSERT_TRUE(blocker->listen(QHostAddress(QHostAddress::LocalHost), 0));
    const std::uint16_t port = blocker->serverPort();
    const std::string restarting = fmt::format("Port {} restarting...", port);

    // Stopping ends a loop that waits to bind again, within its one-second wait.
    {
        Server waiting([port](TcpListeningCallback ready) { vl_tcp_edr_wits_socket(port, ready); }, false);
        ASSERT_TRUE(test::process_events_until([&] { return status_line(0) == restarting; }));
        EXPECT_TRUE(waiting.stop(1.5));
        EXPECT_EQ(status_line(0), fmt::format("Port {} stopped", port));
    }

    // Once the port is free the server binds it, and a stop ends it within a pass.
    Server wits([port](TcpListeningCallback ready) { vl_tcp_edr_wits_socket(port, ready); }, false);
    ASSERT_TRUE(test::process_events_until([&] { return status_line(0) == restarting; }));
    blocker.reset();
    ASSERT_TRUE(test::process_events_until([&] { return wits.port() == port; }));
    EXPECT_TRUE(test::process_events_until(
        [&] { return status_line(0) == fmt::format("Port {} listening \u2014 0 connected", port); }));
    EXPECT_TRUE(wits.stop(0.5));
}

}  // namespace vl
