// The command-line view on port 7777: banner and console history on connect, then the live
// console text; every line a client sends is queued as a command line for the unit.
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"
#include "core/wits/VL_TCPConnection.h"
#include "core/wits/VL_TCPSocket.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace vl {

namespace {

constexpr size_t kReceiveBlockBytes = 4096;
/// Console text kept for a client that does not read; past it the oldest lines go.
constexpr size_t kClientPendingMaxBytes = size_t{256} * 1024;
constexpr double kBindRetrySec = 1.0;

struct CliClient {
    explicit CliClient(std::unique_ptr<QTcpSocket> socket) : connection(std::move(socket)) {}
    detail::TcpConnection connection;
    /// Console text formatted for this client and not yet handed to its socket.
    std::string pending;
    /// The first bytes of a character split between two received blocks.
    std::string partial_utf8;
};

/// Appends `text` and, past the limit, drops the oldest text up to a line start.
void append_pending(std::string& pending, std::string_view text) {
    pending.append(text);
    if (pending.size() <= kClientPendingMaxBytes) {
        return;
    }
    const size_t line_end = pending.find('\n', pending.size() - kClientPendingMaxBytes);
    pending.erase(0, line_end == std::string::npos ? pending.size() : line_end + 1);
}

class CliServer {
public:
    CliServer(std::uint16_t port, WebCliHooks hooks, TcpListeningCallback on_listening)
        : port_(port), hooks_(std::move(hooks)), on_listening_(std::move(on_listening)) {}

    void run() {
        while (!shutdown_requested()) {
            if (!listener_.listening() && !bind()) {
                sleep_interruptible(kBindRetrySec);
                continue;
            }
            bool more = false;
            if (!logged("Web CLI TCP loop error", [&] { more = pass(); })) {
                listener_.close();  // the next pass closes every client and binds again
            }
            poller_.wait(more ? std::chrono::milliseconds(0) : detail::kLongestWaitBetweenPasses);
        }
        clients_.clear();
        listener_.close();
        log_info(fmt::format("VL TCP CLI ({}) stopped", port_));
    }

private:
    bool bind() {
        clients_.clear();
        std::string error;
        if (!listener_.listen(port_, error)) {
            log_info(fmt::format("Web CLI Interface failed to bind 127.0.0.1:{}: {}", port_, error));
            return false;
        }
        log_info(fmt::format("Web CLI Interface listening on 127.0.0.1:{}", listener_.port()));
        if (on_listening_) {
            on_listening_(listener_.port());
        }
        return true;
    }

    /// One pass; true when a client has input left that the next pass would read.
    bool pass() {
        hand_out_console_text();
        while (auto socket = listener_.accept()) {
            // Text written before this client came belongs to the ones already here.
            hand_out_console_text();
            greet(*clients_.emplace_back(std::make_unique<CliClient>(std::move(socket))));
        }
        if (!listener_.listening()) {
            log_info("Web CLI TCP socket exception \u2014 closing client");
        }
        std::erase_if(clients_, [&](const std::unique_ptr<CliClient>& client) { return !serve(*client); });
        return may_read() && std::any_of(clients_.begin(), clients_.end(),
                                         [](const auto& client) { return client->connection.has_unread(); });
    }

    void hand_out_console_text() {
        if (!hooks_.drain_pending) {
            return;
        }
        const std::string text = hooks_.drain_pending();
        if (text.empty() || clients_.empty()) {
            return;
        }
        const std::string formatted = detail::drop_invalid_utf8(format(text));
        for (auto& client : clients_) {
            append_pending(client->pending, formatted);
        }
    }

    void greet(CliClient& client) {
        log_info(fmt::format("New Web CLI TCP connection from {}", client.connection.peer()));
        std::string greeting = hooks_.welcome_banner ? hooks_.welcome_banner() : std::string();
        if (hooks_.console_history) {
            if (const std::string history = hooks_.console_history(); !history.empty()) {
                greeting += format(history);
            }
        }
        // Sent in full, ahead of any live text.
        client.connection.send(detail::drop_invalid_utf8(greeting));
    }

    /// One client's reads, writes and closing; false when it is to be closed.
    bool serve(CliClient& client) {
        detail::TcpConnection& connection = client.connection;
        if (may_read()) {
            if (std::string block = connection.receive(kReceiveBlockBytes); !block.empty()) {
                queue_lines(client, std::move(block));
            }
        }
        if (connection.finished()) {
            if (connection.failed()) {
                log_info("Web CLI TCP socket exception \u2014 closing client");
            }
            return false;
        }
        if (const size_t n = std::min(connection.send_room(), client.pending.size()); n > 0) {
            connection.send(std::string_view(client.pending).substr(0, n));
            client.pending.erase(0, n);
        }
        const auto idle_left = connection.idle_left();
        return !(idle_left && *idle_left <= 0);
    }

    bool may_read() const {
        return !hooks_.queued_command_lines || hooks_.queued_command_lines() < VL_WEB_CLI_MAX_QUEUED_LINES;
    }

    void queue_lines(CliClient& client, std::string block) {
        block.insert(0, client.partial_utf8);
        const size_t complete = complete_utf8_prefix(block);
        client.partial_utf8 = block.substr(complete);
        block.resize(complete);
        if (!hooks_.queue_command_line) {
            return;
        }
        for (auto& line : split_tcp_input_lines(detail::drop_invalid_utf8(block))) {
            hooks_.queue_command_line(std::move(line));
        }
    }

    std::string format(std::string_view text) const {
        return hooks_.format_text ? hooks_.format_text(text, true) : std::string(text);
    }

    const std::uint16_t port_;
    const WebCliHooks hooks_;
    const TcpListeningCallback on_listening_;
    // The poller comes first: the sockets need its dispatcher for as long as they live.
    detail::TcpPoller poller_;
    detail::TcpListener listener_;
    std::vector<std::unique_ptr<CliClient>> clients_;
};

}  // namespace

void vl_tcp_cli_socket(std::uint16_t port, WebCliHooks hooks, TcpListeningCallback on_listening) {
    CliServer(port, std::move(hooks), std::move(on_listening)).run();
}

}  // namespace vl
