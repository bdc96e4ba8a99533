#pragma once
// The simulated unit on a pseudo-terminal. The master side is the unit; the program opens the
// slave device like any serial port. The unit answers the probe, sends a gas packet, a sensor
// packet and a WITS line every packet interval of its well, obeys the commands of its table, and
// misbehaves when told to: silent, vanished, corrupting, splitting its writes, stalled, refusing.
// Put into its boot loader, it stops its packets and takes a firmware file by YModem.

#include "simunit/VL_SimCommands.h"
#include "simunit/VL_SimFaults.h"
#include "simunit/VL_SimWell.h"
#include "simunit/VL_SimWire.h"
#include "simunit/VL_SimYModem.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vl::sim {

enum class Pacing {
    RealTime,  ///< a packet every interval of the clock in force, divided by the speed factor
    Manual,    ///< packets only on `step`
};

struct UnitConfig {
    WellConfig well;
    int serial = 5123;
    /// Chosen by the serial when not given.
    std::optional<GasLayout> layout;
    std::string job = "JOB1";
    Identity identity = Identity::Vesperline;
    Pacing pacing = Pacing::RealTime;
    /// Simulated seconds per second of the clock.
    double speed = 1.0;
    std::int64_t first_packet_number = 1;
    /// Packets the well drills before the unit goes live (to carry on after a ready-made job).
    std::int64_t skip_packets = 0;
    /// Seconds the unit's clock stands ahead of the well's time at the start.
    std::int64_t clock_offset_sec = 0;
    /// Send "^serial,..." instead of "^,serial,...".
    bool joined_wits_caret = false;
    /// When set, kept as a symbolic link to the device, also across a vanish.
    std::filesystem::path link;
    /// Seed of the misbehaviour's randomness; 0 takes the well's.
    std::uint64_t fault_seed = 0;
};

struct UnitStatus {
    std::string device;  ///< empty while vanished
    bool silent = false;
    bool vanished = false;
    bool splitting = false;
    bool refusing = false;
    double stall_left_sec = 0;
    double fault_rate = 0;
    std::size_t faults_queued = 0;
    double speed = 1;
    std::int64_t packets_sent = 0;
    std::int64_t next_packet_number = 0;
    std::optional<double> lag_depth;
    CivilTime clock;
    bool boot_loader = false;
};

class SimUnit {
public:
    explicit SimUnit(UnitConfig config);
    ~SimUnit();
    SimUnit(const SimUnit&) = delete;
    SimUnit& operator=(const SimUnit&) = delete;

    /// Opens the pseudo-terminal, makes the link and starts the unit's thread; throws
    /// `std::system_error` when no pseudo-terminal can be had or the link cannot be made.
    void start();
    /// Stops the thread, closes the device and removes the link. Also done by the destructor.
    void stop();

    /// The slave device the program opens (such as /dev/pts/4); empty while vanished.
    std::string device_path() const;
    /// Called on the thread that opened or closed the device, with the new path (empty when gone).
    /// Set before `start`; it must not call back into the unit.
    void set_device_listener(std::function<void(const std::string&)> listener);

    /// Sends the next `count` packet groups now, whatever the pacing.
    void step(int count = 1);
    /// The row of the last gas packet sent, as sent (serial, clock, number and lag depth filled in).
    std::optional<PacketRow> last_row() const;
    UnitStatus status() const;

    // Misbehaviour.
    /// Sends nothing at all (packets and replies) while set; commands are still carried out.
    void set_silent(bool silent);
    /// Closes the device so that it disappears and reads of it fail; it comes back (under a new
    /// path) after `seconds`, or on `reappear` when `seconds` is 0 or less.
    void vanish(double seconds = 0);
    void reappear();
    /// Spoils the next `count` gas packets with `fault`.
    void inject_faults(Fault fault, int count = 1);
    /// Spoils this share (0 to 1) of all packet lines, with faults chosen at random.
    void set_fault_rate(double rate);
    /// Splits every write at random byte positions into several writes.
    void set_split(bool split);
    /// Neither reads nor writes for `seconds`; what it would have sent then goes out in one burst.
    void stall(double seconds);
    /// Answers every command but the probe with a refusal, carrying out none.
    void set_refusing(bool refusing);
    void set_speed(double speed);
    /// Writes `bytes` as they are (subject to silence, stall and split).
    void send_raw(const std::string& bytes);

    // Firmware.
    /// Enters the boot loader: packets and command replies stop, "C" goes out once a second, and
    /// the next file sent by YModem is taken (misbehaving as scripted). After the transfer ends,
    /// or is cancelled, the unit runs on where its well left off.
    void enter_boot_loader(LoaderScript script = {});
    bool in_boot_loader() const;
    /// What the boot loader took in its last transfer; nothing before one ended.
    std::optional<LoaderResult> last_firmware() const;
    /// The bytes of the boot loader's transfer so far (or of the last one).
    std::optional<LoaderResult> firmware_progress() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// Carries out one line of the operator's control language (help, status, silent, vanish, back,
/// corrupt, corrupt-rate, split, stall, refuse, step, speed, send) and gives the answer text.
std::string run_control_line(SimUnit& unit, std::string_view line);

/// The control language, one command a line.
std::string_view control_help();

}  // namespace vl::sim
