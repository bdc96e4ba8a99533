#pragma once
// The two local TCP servers, both on 127.0.0.1 only, each the body of a thread of its own:
//
// - the command-line view (port 7777): a client gets the welcome banner and the console history,
//   then the live console text in colour; every line it sends is queued like a line typed into
//   the console window. There is no login, which is why it never listens beyond loopback.
// - the WITS output (port 8888): the main logging program gets the WITS text of every `^` line
//   queued after it connected (see VL_WitsDisplay).
//
// Each server runs a pass as soon as one of its sockets has work (a connection, bytes in, room to
// send, a close) or a WITS line is queued (`wake_tcp_servers`), and at least every 100 ms, which
// also takes the console text written since; between passes it waits, so an idle server costs
// nothing, and it never blocks another thread. A client with no traffic in either direction for
// G_WebCLI_TimeOutReload seconds is closed; the WITS tab's tick counts the idle counters down.

#include "core/runtime/VL_Global.h"
#include "core/runtime/VL_Thread.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

inline constexpr std::uint16_t VL_WEB_CLI_PORT = 7777;
inline constexpr std::uint16_t VL_EDR_WITS_PORT = 8888;

// --- Idle counters (both servers; counted down by the WITS tab) --------------------------------

/// Idle seconds granted to a client; 0 or less counts as 120.
inline Global<std::int64_t> G_WebCLI_TimeOutReload{120};

/// Identifies one client connection of either server for the life of the process.
using TcpClientId = std::uint64_t;

/// Seconds left per client connection, under its own lock. Set to the reload value on connect and
/// whenever a byte goes either way; removed when the connection closes.
inline Global<std::map<TcpClientId, std::int64_t>> G_WebCLI_TimeOut{{}};

/// The reload value in force.
std::int64_t idle_timeout_reload();

/// Takes one second from every idle counter. The WITS tab calls it once a second (UI thread).
void tick_idle_counters();

// --- Port-8888 state shown by the WITS tab -------------------------------------------------------

/// Six status lines and, at the same positions, the peer key of the client a line shows (empty
/// where it shows none). Replaced whole, so a reader always sees a matching set.
struct Tcp8888Status {
    std::array<std::string, 6> lines;
    std::array<std::string, 6> peers;
    friend bool operator==(const Tcp8888Status&, const Tcp8888Status&) = default;
};
inline Global<Tcp8888Status> G_TCP8888_Status{Tcp8888Status{{"Port 8888 starting..."}, {}}};

/// What was sent to and received from one port-8888 client, each the newest characters only.
struct TcpTraffic {
    std::string sent;
    std::string received;
};
inline constexpr size_t VL_TCP8888_TRAFFIC_MAX = 50000;
/// Peer key ("127.0.0.1:50123") to traffic, under its own lock; removed with the connection.
inline Global<std::map<std::string, TcpTraffic>> G_TCP8888_Traffic{{}};

/// One connected client as the status lines see it.
struct Tcp8888ClientView {
    std::string peer;
    std::optional<std::int64_t> idle_left;
};

/// The status lines for the server's state: listening or not, and its clients in order of
/// connection (the first five are shown). `reload` is the idle reload value.
Tcp8888Status tcp8888_status(bool listening, std::uint16_t port, const std::vector<Tcp8888ClientView>& clients,
                             std::int64_t reload);

// --- Port 7777 -----------------------------------------------------------------------------------

/// What the command-line view needs from the console and the read loop, filled by the app.
/// An unset hook is not called.
struct WebCliHooks {
    /// The welcome text sent first to every client (CR LF line ends).
    std::function<std::string()> welcome_banner;
    /// The console buffer as it stands, sent (formatted) after the banner when not empty.
    std::function<std::string()> console_history;
    /// Console text prepared for a client: CR LF line ends and, with `colour`, terminal colours.
    /// Unset: the text goes out as it is.
    std::function<std::string(std::string_view text, bool colour)> format_text;
    /// Console text written since the last call, taken and emptied in one step.
    std::function<std::string()> drain_pending;
    /// Queues one command line for the unit, the way a line typed into the console goes.
    std::function<void(std::string line)> queue_command_line;
    /// Lines queued and not yet taken by the read loop. While it reaches
    /// VL_WEB_CLI_MAX_QUEUED_LINES no more input is read from clients, so a client that floods
    /// waits in its own socket instead of in the program's memory.
    std::function<size_t()> queued_command_lines;
};
inline constexpr size_t VL_WEB_CLI_MAX_QUEUED_LINES = 64;

/// The command lines in one block of client input: split at every CR and LF, each piece trimmed,
/// empty pieces dropped. A piece whose line end has not arrived yet is a line all the same.
std::vector<std::string> split_tcp_input_lines(std::string_view text);

/// Told the port once a server listens (the real one when 0 was asked for).
using TcpListeningCallback = std::function<void(std::uint16_t port)>;

/// The port-7777 server loop (thread vl-tcp-cli-7777); returns once the stop flag is set.
void vl_tcp_cli_socket(std::uint16_t port, WebCliHooks hooks, TcpListeningCallback on_listening = {});

/// The port-8888 server loop (thread vl-tcp-edr-wits-8888); returns once the stop flag is set.
void vl_tcp_edr_wits_socket(std::uint16_t port, TcpListeningCallback on_listening = {});

/// Ends the wait between passes of every running server, so that a WITS line just queued goes
/// out now. Any thread; it never waits.
void wake_tcp_servers();

/// Start-up: the two servers on their threads.
ThreadHandle start_web_cli_server(WebCliHooks hooks, std::uint16_t port = VL_WEB_CLI_PORT);
ThreadHandle start_edr_wits_server(std::uint16_t port = VL_EDR_WITS_PORT);

}  // namespace vl
