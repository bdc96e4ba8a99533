// The WITS output on port 8888: every client gets the WITS text queued after it connected, from
// one buffer shared by all clients that holds only what some client has not been sent yet.
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/wits/VL_TCPConnection.h"
#include "core/wits/VL_TCPSocket.h"
#include "core/wits/VL_WitsDisplay.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace vl {

namespace {

constexpr size_t kReceiveBlockBytes = 4096;
/// Unsent WITS text past which a client that does not read is dropped rather than held for.
constexpr size_t kClientBacklogMaxBytes = size_t{4} * 1024 * 1024;
constexpr double kBindRetrySec = 1.0;

struct WitsClient {
    explicit WitsClient(std::unique_ptr<QTcpSocket> socket) : connection(std::move(socket)) {}
    detail::TcpConnection connection;
    /// Bytes of the output buffer this client has been sent.
    size_t offset = 0;
};

void with_traffic(const std::string& peer, const auto& fn) {
    if (peer == "unknown") {
        return;
    }
    G_TCP8888_Traffic.with([&](std::map<std::string, TcpTraffic>& traffic) {
        if (const auto it = traffic.find(peer); it != traffic.end()) {
            fn(it->second);
        }
    });
}

class WitsServer {
public:
    WitsServer(std::uint16_t port, TcpListeningCallback on_listening)
        : port_(port), on_listening_(std::move(on_listening)) {}

    void run() {
        while (!shutdown_requested()) {
            if (!listener_.listening() && !bind()) {
                sleep_interruptible(kBindRetrySec);
                continue;
            }
            bool more = false;
            if (!logged("EDR WITS TCP loop error", [&] { more = pass(); })) {
                listener_.close();
            }
            publish_status();
            poller_.wait(more ? std::chrono::milliseconds(0) : detail::kLongestWaitBetweenPasses);
        }
        close_all();
        listener_.close();
        G_TCP8888_Status.set(Tcp8888Status{{fmt::format("Port {} stopped", port_)}, {}});
        log_info(fmt::format("VL EDR WITS ({}) stopped", port_));
    }

private:
    bool bind() {
        close_all();
        publish_status();
        // Nobody can be sent this text: drop it rather than let it pile up.
        (void)take_tcp_wits_handoff();
        std::string error;
        if (!listener_.listen(port_, error)) {
            log_info(fmt::format("EDR WITS socket failed to bind 127.0.0.1:{}: {}", port_, error));
            return false;
        }
        log_info(fmt::format("EDR WITS socket listening on 127.0.0.1:{}", listener_.port()));
        publish_status();
        if (on_listening_) {
            on_listening_(listener_.port());
        }
        return true;
    }

    /// One pass; true when a client has input left that the next pass would read.
    bool pass() {
        output_ += take_tcp_wits_handoff();
        while (auto socket = listener_.accept()) {
            auto& client = *clients_.emplace_back(std::make_unique<WitsClient>(std::move(socket)));
            client.offset = output_.size();  // only what is queued from now on
            const std::string& peer = client.connection.peer();
            if (peer != "unknown") {
                G_TCP8888_Traffic.with([&](std::map<std::string, TcpTraffic>& traffic) { traffic[peer] = {}; });
            }
            log_info(fmt::format("New EDR WITS TCP connection from {}", peer));
        }
        if (!listener_.listening()) {
            log_info("EDR WITS TCP socket exception \u2014 closing client");
        }
        std::erase_if(clients_, [&](const std::unique_ptr<WitsClient>& client) {
            if (serve(*client)) {
                return false;
            }
            forget(*client);
            return true;
        });
        cut_output();
        return std::any_of(clients_.begin(), clients_.end(),
                           [](const auto& client) { return client->connection.has_unread(); });
    }

    /// One client's reads and writes; false when it is to be closed.
    bool serve(WitsClient& client) {
        detail::TcpConnection& connection = client.connection;
        if (const std::string block = connection.receive(kReceiveBlockBytes); !block.empty()) {
            with_traffic(connection.peer(), [&](TcpTraffic& t) {
                detail::append_newest_chars(t.received, detail::drop_invalid_utf8(block), VL_TCP8888_TRAFFIC_MAX);
            });
        }
        if (connection.finished()) {
            if (connection.failed()) {
                log_info("EDR WITS TCP socket exception \u2014 closing client");
            }
            return false;
        }
        const size_t unsent = output_.size() - client.offset;
        if (const size_t n = std::min(connection.send_room(), unsent); n > 0) {
            const std::string_view bytes = std::string_view(output_).substr(client.offset, n);
            connection.send(bytes);
            client.offset += n;
            with_traffic(connection.peer(), [&](TcpTraffic& t) {
                detail::append_newest_chars(t.sent, detail::drop_invalid_utf8(bytes), VL_TCP8888_TRAFFIC_MAX);
            });
        }
        if (output_.size() - client.offset > kClientBacklogMaxBytes) {
            log_warning(fmt::format("EDR WITS client {} does not read; closing it", connection.peer()));
            return false;
        }
        const auto idle_left = connection.idle_left();
        return !(idle_left && *idle_left <= 0);
    }

    /// Drops what every client has been sent.
    void cut_output() {
        if (clients_.empty()) {
            output_.clear();
            return;
        }
        const size_t sent_to_all =
            (*std::min_element(clients_.begin(), clients_.end(), [](const auto& a, const auto& b) {
                return a->offset < b->offset;
            }))->offset;
        output_.erase(0, sent_to_all);
        for (auto& client : clients_) {
            client->offset -= sent_to_all;
        }
    }

    void forget(const WitsClient& client) {
        G_TCP8888_Traffic.with(
            [&](std::map<std::string, TcpTraffic>& traffic) { traffic.erase(client.connection.peer()); });
    }

    void close_all() {
        for (const auto& client : clients_) {
            forget(*client);
        }
        clients_.clear();
        output_.clear();
    }

    void publish_status() {
        std::vector<Tcp8888ClientView> views;
        views.reserve(clients_.size());
        for (const auto& client : clients_) {
            views.push_back({client->connection.peer(), client->connection.idle_left()});
        }
        const bool listening = listener_.listening();
        G_TCP8888_Status.set(
            tcp8888_status(listening, listening ? listener_.port() : port_, views, idle_timeout_reload()));
    }

    const std::uint16_t port_;
    const TcpListeningCallback on_listening_;
    detail::TcpPoller poller_;
    detail::TcpListener listener_;
    std::vector<std::unique_ptr<WitsClient>> clients_;
    /// WITS text not yet sent to every client; client offsets point into it.
    std::string output_;
};

}  // namespace

void vl_tcp_edr_wits_socket(std::uint16_t port, TcpListeningCallback on_listening) {
    WitsServer(port, std::move(on_listening)).run();
}

}  // namespace vl
