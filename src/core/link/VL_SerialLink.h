#pragma once
// Finding the unit and letting its port go. The unit is found, not configured: every serial port
// the system lists, then the devices of `G_ExtraSerialPorts`, gets the probe "?\r", and the first
// whose reply carries an identity word is the unit. Closing a port is one sequence under one
// lock, so that two threads never close the same port at once; the release at exit, which the
// acquisition thread, the main thread and the exit-time steps may all ask for, runs once per
// connection.
//
// Threads: scan and probe on the acquisition thread; the release from any thread.

#include "core/runtime/VL_Global.h"
#include "platform/VL_SerialPort.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

using SerialPortPtr = std::shared_ptr<platform::SerialPort>;

/// A new unopened port: no name, label "(none)".
SerialPortPtr fresh_serial_instance();

/// The port slot: the connected port while a connection lasts, otherwise an unopened port. The
/// features that talk to the unit reach it here. Readers get their own reference, so a port
/// taken out of the slot lives on until its last user lets go.
inline Global<SerialPortPtr> G_serial_handle{fresh_serial_instance()};

/// The connected port has been released at exit; cleared for every new connection and after a
/// close for rescan. Tested and set under the port-close lock.
inline Global<bool> G_serial_released{false};

/// A port's name for messages, or "(none)".
std::string serial_port_label(const platform::SerialPort* port);

/// The settings of the probe and of the connection: `G_VESPERLINE_BAUD`, reads waiting at most
/// `G_READ_POLL_SEC`, writes at most 1.0 s.
platform::SerialSettings vesperline_serial_settings();

/// The system's serial ports in the system's order, then the devices of `G_ExtraSerialPorts`
/// that are not among them. A system list that cannot be read is logged and counts as empty.
std::vector<std::string> list_serial_ports();

/// True when `reply`, in upper case, holds "VESPERLINE" or "KTX".
bool probe_response_is_vesperline(std::string_view reply);

/// Opens `device`, writes the probe and listens `G_SCAN_PORT_SEC` for the identity. The port open
/// when the unit answered; otherwise null, the port closed.
SerialPortPtr probe_port_for_vesperline(const std::string& device);

/// Probes every port in turn, scanning again after `G_RESCAN_PAUSE_SEC` until the unit answers.
/// The unit's open port, or null once the stop flag ends the scan.
SerialPortPtr scan_until_vesperline_found();

/// The close sequence: under the port-close lock, wakes pending reads and writes, discards both
/// buffers, drops DTR and RTS and closes the handle; then sleeps `settle_sec`. Nothing (and no
/// settle) when the port is null or not open.
void close_serial_port(platform::SerialPort* port, double settle_sec = 0.0);

/// After a connection ended by idle time-out or serial error: closes `port`, puts a fresh port in
/// the slot, re-arms the release and waits for the adapter to let go.
void close_connected_port(const SerialPortPtr& port);

/// Closes the port in the slot at program exit and empties the slot. Runs at most once per
/// connection however many threads ask; the others return at once.
void release_serial_port();

}  // namespace vl
