/*
 * Runs the simulated unit behind a pseudo-terminal, with a thread that takes commands or loader
 * bytes from the master side and sends packet lines and replies back through it. start opens the
 * wake pipe and the device and launches run, which waits in poll without the lock and then calls
 * pass, where a due return, the end of a stall, input, the boot loader and due packets are handled
 * in that order. Calls from other threads share the state under one mutex and may send bytes
 * themselves. The control language at the end turns text lines into those calls.
 */
#include "simunit/VL_SimUnit.h"

#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Thread.h"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace vl::sim {

namespace {

constexpr std::string_view LINE_END = "\r\n";
/// Longest pass of the unit's loop: how soon it notices a due packet, a stall's end or a return.
constexpr int LOOP_POLL_MS = 20;
/// A command line longer than this without a line end is dropped.
constexpr std::size_t MAX_COMMAND_CHARS = 4096;
/// Packets sent in one pass at most, when the clock has jumped ahead.
constexpr int MAX_CATCH_UP_PACKETS = 500;

// Setting the descriptor to -1 makes a second close harmless and lets the read and write code see
// that it is gone.
void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

// The mutex is not recursive. run and pass lock it themselves; the other helpers that touch shared
// state rely on their caller holding it and must not lock it again.
struct SimUnit::Impl {
    // config is declared first because the well, the layout, the fault source and the speed are
    // all initialised from it. A fault seed of 0 derives one from the well's seed, and a speed of
    // 0 or less becomes 1.
    explicit Impl(UnitConfig c)
        : config(std::move(c)),
          well(config.well),
          layout(config.layout.value_or(layout_for_serial(config.serial))),
          fault_rng(config.fault_seed != 0 ? config.fault_seed : config.well.seed ^ 0xFA017ull),
          speed(config.speed > 0 ? config.speed : 1.0) {
        unit.serial = config.serial;
        unit.identity = config.identity;
        unit.clock_offset_sec = config.clock_offset_sec;
        unit.job = config.job;
        // Skipping moves the well on but not the packet number, which starts from its own setting.
        // The base time has to be taken after the skip: a next index of 100 at 10 seconds per
        // packet gives 1000.
        well.skip(std::max<std::int64_t>(0, config.skip_packets));
        unit.next_packet_number = config.first_packet_number;
        sim_base_sec = static_cast<double>(well.next_index()) * config.well.packet_interval_sec;
    }

    UnitConfig config;
    WellGenerator well;
    GasLayout layout;
    UnitState unit;
    Rng fault_rng;

    mutable std::mutex mutex;
    // -1 while there is no device; reading and writing stop on that.
    int master = -1;
    int slave = -1;  ///< held open so that the master never sees a hang-up between the program's opens
    // The two ends of a pipe: a byte written to one ends the poll in run, and pass empties the
    // other.
    int wake_read = -1;
    int wake_write = -1;
    std::string device;
    std::function<void(const std::string&)> device_listener;
    // Atomic because run tests it without holding the mutex.
    std::atomic<bool> running{false};
    ThreadHandle thread;

    // Output is dropped, not kept. Packets go on being generated and numbered meanwhile, so the
    // numbers have a gap once sending resumes.
    bool silent = false;
    bool vanished = false;
    double reappear_at = -1;  ///< monotonic time of the return; below 0 waits for `reappear`
    bool splitting = false;
    // Monotonic time at which the stall ends; 0 means there is none.
    double stall_until = 0;
    std::string held;  ///< output kept back during a stall
    // Chance from 0 to 1, drawn separately for each WITS, gas and sensor line.
    double fault_rate = 0;
    std::deque<Fault> queued_faults;
    // Received text that has no line end yet.
    std::string input;

    // Holds a value while the unit is in its boot loader; input then goes there instead of to the
    // commands, and paced packets wait.
    std::optional<BootLoader> loader;
    std::optional<LoaderResult> last_firmware;

    double speed;
    double sim_base_sec = 0;  ///< well time at `mono_base`
    double mono_base = 0;
    std::int64_t packets_sent = 0;
    std::optional<PacketRow> last_row;

    double interval() const { return config.well.packet_interval_sec; }

    /// The well's time now: by the clock while paced, else that of the last packet sent.
    double well_seconds_now() const {
        if (config.pacing == Pacing::RealTime) {
            // With a base of 1000, 3 real seconds at speed 10 give 1030.
            return sim_base_sec + (monotonic() - mono_base) * speed;
        }
        // The next index less one is the last packet's; before the first packet that would be -1,
        // hence the floor at 0.
        return std::max(0.0, static_cast<double>(well.next_index() - 1)) * interval();
    }

    bool stalled() const { return stall_until > 0 && monotonic() < stall_until; }

    // The pipe does not block, so when it is full the write just fails, and the bytes already in
    // it still end the poll.
    void wake() const {
        if (wake_write >= 0) {
            const char byte = 1;
            [[maybe_unused]] const auto n = ::write(wake_write, &byte, 1);
        }
    }

    /// Points the link at the device (or removes it while there is none) and tells the listener.
    std::error_code announce_device() {
        std::error_code failure;
        if (!config.link.empty()) {
            std::error_code ignored;
            std::filesystem::remove(config.link, ignored);
            if (!device.empty()) {
                // A fresh link, put in place in one step.
                auto temporary = config.link;
                // The temporary name stands beside the link, so the rename stays within one file
                // system.
                temporary += ".new";
                std::filesystem::remove(temporary, ignored);
                std::filesystem::create_symlink(device, temporary, failure);
                if (!failure) {
                    std::filesystem::rename(temporary, config.link, failure);
                }
                if (failure) {
                    log_warning(
                        fmt::format("Could not link {} to {}: {}", config.link.string(), device, failure.message()));
                }
            }
        }
        // Called with the mutex held, so the listener must not call back into the SimUnit methods
        // that lock it. An empty string tells it that the device is gone.
        if (device_listener) {
            device_listener(device);
        }
        return failure;
    }

    // Throws when no pseudo-terminal can be had. The returned error concerns the link alone: the
    // device is open even when linking failed, and the caller decides whether to keep it.
    std::error_code open_device() {
        int m = -1;
        int s = -1;
        if (::openpty(&m, &s, nullptr, nullptr, nullptr) != 0) {
            throw std::system_error(errno, std::generic_category(), "openpty");
        }
        // Raw bytes both ways: no echo, no CR to LF, no line editing.
        termios tio{};
        ::tcgetattr(s, &tio);
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B115200);
        ::cfsetospeed(&tio, B115200);
        ::tcsetattr(s, TCSANOW, &tio);
        ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
        ::fcntl(m, F_SETFD, FD_CLOEXEC);
        ::fcntl(s, F_SETFD, FD_CLOEXEC);
        char name[256] = {};
        ::ptsname_r(m, name, sizeof name);
        master = m;
        slave = s;
        device = name;
        vanished = false;
        reappear_at = -1;
        // Half a command received on the former device must not join the first bytes from the new
        // one.
        input.clear();
        return announce_device();
    }

    void close_device() {
        close_fd(master);
        close_fd(slave);
        // Emptied before announcing, because an empty device is what makes announce_device leave
        // the link removed.
        device.clear();
        input.clear();
        announce_device();
    }

    /// Writes all of `bytes`. When nobody has read the device for so long that it is full, the
    /// oldest unread bytes are lost, as on a serial line that nobody listens to.
    void write_now(std::string_view bytes) {
        // Limits the flush to once per call. What the master writes waits as input on the slave
        // side, so that queue is the one flushed; if the device is full again after that, the rest
        // of the bytes is given up instead of looping.
        bool dropped_backlog = false;
        while (!bytes.empty() && master >= 0) {
            const auto n = ::write(master, bytes.data(), bytes.size());
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN && !dropped_backlog) {
                ::tcflush(slave, TCIFLUSH);
                dropped_backlog = true;
            } else {
                return;
            }
        }
    }

    /// Everything the unit sends passes here.
    void output(const std::string& bytes) {
        // This test comes before the stall's, so bytes held back by a stall are lost if the unit
        // is silent when they are released.
        if (vanished || master < 0 || silent || bytes.empty()) {
            return;
        }
        if (stalled()) {
            held += bytes;
            return;
        }
        if (!splitting) {
            write_now(bytes);
            return;
        }
        for (const auto& piece : split_for_writes(bytes, fault_rng)) {
            write_now(piece);
            // Pauses 2 to 15 ms so that the pieces tend to arrive in separate reads. The mutex
            // stays held, which keeps other output from getting in between.
            vl::sleep(fault_rng.uniform(0.002, 0.015));
        }
    }

    // Queued faults wait for gas lines and go first; a gas line that takes one is not drawn for
    // the random rate as well. Two queued faults thus spoil exactly the next two gas lines.
    std::string spoil(const std::string& line, bool gas) {
        if (gas && !queued_faults.empty()) {
            const Fault f = queued_faults.front();
            queued_faults.pop_front();
            return apply_fault(line, f, fault_rng);
        }
        // At rate 0 nothing is drawn, so clean lines do not shift the random series that queued
        // faults and splitting use.
        if (fault_rate > 0 && fault_rng.chance(fault_rate)) {
            return apply_fault(line, ALL_FAULTS[fault_rng.below(std::size(ALL_FAULTS))], fault_rng);
        }
        return line + std::string(LINE_END);
    }

    /// One packet interval's lines: WITS first, so that the program's drilling values are those of
    /// this interval when the gas packet arrives; then the gas and the sensor packets.
    void send_packet_group() {
        // The generator supplies the measured values; the date, time, serial, packet number and
        // lag depth are then overwritten from the unit's state, which commands can change.
        PacketRow row = well.next();
        const CivilTime clock = unit_clock(unit, config.well, row.truth.sim_seconds);
        const std::string serial = serial_text(unit.serial);
        GasFields& gas = row.gas;
        gas.PacketDate = format_packet_date(clock);
        gas.PacketTime = format_packet_time(clock);
        gas.SerNumJobNum = unit.job.empty() ? serial : serial + "_" + unit.job;
        gas.packet_number = unit.next_packet_number++;
        gas.TimeLagDepth = unit.lag_depth.value_or(0.0);
        row.time = clock;

        // Built after the gas fields are filled in, because the WITS line carries the same date,
        // time and packet number.
        std::string bytes = spoil(encode_wits_line(row.wits, serial, gas.PacketDate, gas.PacketTime, gas.packet_number,
                                                   config.joined_wits_caret),
                                  false);
        bytes += spoil(encode_gas_packet(gas, layout), true);
        bytes += spoil(encode_sensor_packet(row.sensor), false);
        output(bytes);
        // Counts groups generated, including those that output dropped or held back.
        ++packets_sent;
        // Keeps the values as they were before any fault was applied to the text.
        last_row = std::move(row);
    }

    // Reads until the non-blocking device has nothing more. The loader is looked up again for each
    // chunk, so once a transfer finishes, later chunks are taken as commands.
    void take_input() {
        char buffer[1024];
        while (master >= 0) {
            const auto n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) {
                return;
            }
            if (loader) {
                output(loader->feed(std::string_view(buffer, static_cast<std::size_t>(n))));
                leave_loader_when_finished();
                continue;
            }
            input.append(buffer, static_cast<std::size_t>(n));
            std::size_t end = 0;
            // CR and LF each end a line, so a command ended by CR LF is followed by an empty line,
            // which is passed on too.
            while ((end = input.find_first_of("\r\n")) != std::string::npos) {
                const std::string line = input.substr(0, end);
                input.erase(0, end + 1);
                for (auto& reply : run_command_line(unit, well, well_seconds_now(), line)) {
                    output(reply + std::string(LINE_END));
                }
            }
            // Complete lines have been taken out by now, so only an unfinished one counts against
            // the limit.
            if (input.size() > MAX_COMMAND_CHARS) {
                input.clear();
            }
        }
    }

    /// After a transfer the unit runs on, without a burst of the packets it did not send.
    void leave_loader_when_finished() {
        if (!loader || !loader->finished()) {
            return;
        }
        // The result must be taken before the reset destroys the loader.
        last_firmware = loader->result();
        loader.reset();
        input.clear();
        // Moves the time base to the next packet's moment, which makes that packet due at once and
        // drops the time spent in the loader.
        sim_base_sec = static_cast<double>(well.next_index()) * interval();
        mono_base = monotonic();
    }

    /// One pass of the unit's thread, after its wait.
    void pass() {
        std::lock_guard lock(mutex);
        char drain[64];
        // Empties the pipe; a byte left in it would make every later poll return immediately.
        while (::read(wake_read, drain, sizeof drain) > 0) {
        }
        const double now = monotonic();
        if (vanished && reappear_at >= 0 && now >= reappear_at) {
            open_device();
        }
        if (stall_until > 0 && now >= stall_until) {
            stall_until = 0;
            // Sent before new input is read, so the backlog goes out ahead of replies to newer
            // commands.
            output(std::exchange(held, {}));
        }
        if (!vanished && !stalled()) {
            take_input();
        }
        // The loader gets the time on every pass, even without input. Returning here is what holds
        // back the paced packets.
        if (loader) {
            if (!vanished && !stalled()) {
                output(loader->tick(now));
            }
            return;
        }
        if (config.pacing == Pacing::RealTime) {
            // Sends every packet whose time has come: with 10 seconds per packet, a next index of
            // 100 and a due time of 1025, those at 1000, 1010 and 1020. Beyond the limit, the rest
            // follow in later passes. A stall or a vanished device does not stop the generation.
            const double due = well_seconds_now();
            for (int i = 0; i < MAX_CATCH_UP_PACKETS && static_cast<double>(well.next_index()) * interval() <= due;
                 ++i) {
                send_packet_group();
            }
        }
    }

    void run() {
        while (running.load()) {
            // poll ignores a negative descriptor, so the device is left out while vanished or
            // stalled. Unread input would otherwise end each wait at once during a stall.
            pollfd fds[2] = {{wake_read, POLLIN, 0}, {-1, POLLIN, 0}};
            {
                std::lock_guard lock(mutex);
                if (!vanished && !stalled()) {
                    fds[1].fd = master;
                }
            }
            ::poll(fds, 2, LOOP_POLL_MS);
            if (!running.load()) {
                return;
            }
            logged("simulated unit pass failed", [&] { pass(); });
        }
    }
};

SimUnit::SimUnit(UnitConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

SimUnit::~SimUnit() {
    // The thread works on the Impl by reference, so it has to end before the Impl is destroyed.
    stop();
}

// A second call while running does nothing. Throws when the pipe, the device or the link cannot be
// made.
void SimUnit::start() {
    auto& d = *impl_;
    std::lock_guard lock(d.mutex);
    if (d.running.load()) {
        return;
    }
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    d.wake_read = pipe_fds[0];
    d.wake_write = pipe_fds[1];
    // Here the device is open but its link failed, so the device and both pipe ends are closed
    // again before throwing.
    if (const auto failure = d.open_device()) {
        d.close_device();
        close_fd(d.wake_read);
        close_fd(d.wake_write);
        throw std::system_error(failure, "cannot link " + d.config.link.string());
    }
    d.mono_base = monotonic();
    // Must be set before the thread starts, since run returns as soon as it reads false.
    d.running.store(true);
    d.thread = start_thread("vl-simunit", [&d] { d.run(); });
}

void SimUnit::stop() {
    auto& d = *impl_;
    // The exchange lets only one caller carry out the shutdown; a unit that is not running has
    // nothing to stop.
    if (!d.running.exchange(false)) {
        return;
    }
    d.wake();
    // Joined without the mutex, because the thread may need it to finish its pass. The descriptors
    // are closed only afterwards, as the thread polls them.
    d.thread.join_for(5.0);
    std::lock_guard lock(d.mutex);
    d.close_device();
    close_fd(d.wake_read);
    close_fd(d.wake_write);
    if (!d.config.link.empty()) {
        std::error_code ec;
        std::filesystem::remove(d.config.link, ec);
    }
}

std::string SimUnit::device_path() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->device;
}

// The listener is not told the present device, so it has to be set before start to hear of the
// first one.
void SimUnit::set_device_listener(std::function<void(const std::string&)> listener) {
    std::lock_guard lock(impl_->mutex);
    impl_->device_listener = std::move(listener);
}

// Works under either pacing. Under real-time pacing the well is then ahead of the clock, and paced
// packets pause until the clock has caught up.
void SimUnit::step(int count) {
    std::lock_guard lock(impl_->mutex);
    for (int i = 0; i < count; ++i) {
        impl_->send_packet_group();
    }
}

std::optional<PacketRow> SimUnit::last_row() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->last_row;
}

UnitStatus SimUnit::status() const {
    const auto& d = *impl_;
    std::lock_guard lock(d.mutex);
    UnitStatus s;
    s.device = d.device;
    s.silent = d.silent;
    s.vanished = d.vanished;
    s.splitting = d.splitting;
    s.refusing = d.unit.refusing;
    s.stall_left_sec = d.stalled() ? d.stall_until - monotonic() : 0.0;
    s.fault_rate = d.fault_rate;
    s.faults_queued = d.queued_faults.size();
    s.speed = d.speed;
    s.packets_sent = d.packets_sent;
    s.next_packet_number = d.unit.next_packet_number;
    s.lag_depth = d.unit.lag_depth;
    s.clock = unit_clock(d.unit, d.config.well, d.well_seconds_now());
    s.boot_loader = d.loader.has_value();
    return s;
}

void SimUnit::enter_boot_loader(LoaderScript script) {
    auto& d = *impl_;
    std::lock_guard lock(d.mutex);
    // Replaces a loader that is already active, along with its progress.
    d.loader.emplace(script);
    d.input.clear();
    d.wake();
}

bool SimUnit::in_boot_loader() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->loader.has_value();
}

std::optional<LoaderResult> SimUnit::last_firmware() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->last_firmware;
}

// Gives the running transfer's state so far, or else the last finished one's; last_firmware alone
// changes only when a transfer ends.
std::optional<LoaderResult> SimUnit::firmware_progress() const {
    std::lock_guard lock(impl_->mutex);
    if (const auto& loader = impl_->loader) {
        return loader->result();
    }
    return impl_->last_firmware;
}

void SimUnit::set_silent(bool silent) {
    std::lock_guard lock(impl_->mutex);
    impl_->silent = silent;
}

void SimUnit::vanish(double seconds) {
    auto& d = *impl_;
    std::lock_guard lock(d.mutex);
    // When the unit is already gone, only the time of its return changes. Output held by a stall
    // is thrown away with the device.
    if (!d.vanished) {
        d.vanished = true;
        d.held.clear();
        d.close_device();
    }
    d.reappear_at = seconds > 0 ? monotonic() + seconds : -1;
    d.wake();
}

void SimUnit::reappear() {
    auto& d = *impl_;
    std::lock_guard lock(d.mutex);
    // Without the running test, a stopped unit would get a device that no thread serves.
    if (d.vanished && d.running.load()) {
        d.open_device();
    }
    d.wake();
}

void SimUnit::inject_faults(Fault fault, int count) {
    std::lock_guard lock(impl_->mutex);
    for (int i = 0; i < count; ++i) {
        impl_->queued_faults.push_back(fault);
    }
}

void SimUnit::set_fault_rate(double rate) {
    std::lock_guard lock(impl_->mutex);
    impl_->fault_rate = std::clamp(rate, 0.0, 1.0);
}

void SimUnit::set_split(bool split) {
    std::lock_guard lock(impl_->mutex);
    impl_->splitting = split;
}

void SimUnit::stall(double seconds) {
    auto& d = *impl_;
    std::lock_guard lock(d.mutex);
    // Must be set before the output below, which would otherwise find the stall still on and hold
    // the bytes again. A stall of 0 ends the present one and sends its backlog from the calling
    // thread.
    d.stall_until = seconds > 0 ? monotonic() + seconds : 0.0;
    if (seconds <= 0) {
        d.output(std::exchange(d.held, {}));
    }
    d.wake();
}

void SimUnit::set_refusing(bool refusing) {
    std::lock_guard lock(impl_->mutex);
    impl_->unit.refusing = refusing;
}

void SimUnit::set_speed(double speed) {
    auto& d = *impl_;
    std::lock_guard lock(d.mutex);
    if (speed > 0) {
        // The well's time so far is fixed at the old speed before the new one applies: 10 seconds
        // at speed 1 stay 10 after a change to 60, instead of turning into 600.
        d.sim_base_sec = d.well_seconds_now();
        d.mono_base = monotonic();
        d.speed = speed;
    }
}

void SimUnit::send_raw(const std::string& bytes) {
    std::lock_guard lock(impl_->mutex);
    // Subject to silence, stalls and splitting like other output, but not to the line faults.
    impl_->output(bytes);
}

// ---------------------------------------------------------------------------------------------
// Control language

namespace {

constexpr std::string_view CONTROL_HELP =
    "help                       this list\n"
    "status                     device, faults, packet number, clock, lag depth\n"
    "silent on|off              send nothing at all\n"
    "vanish [SECONDS]           close the device; back after SECONDS, or on 'back'\n"
    "back                       reopen a vanished device (under a new path)\n"
    "corrupt KIND [COUNT]       spoil the next COUNT gas packets: checksum, cut, noise, absurd\n"
    "corrupt-rate P             spoil this share (0 to 1) of all packet lines at random\n"
    "split on|off               split writes at random byte positions\n"
    "stall SECONDS              neither read nor write, then send the backlog at once\n"
    "refuse on|off              refuse every command but the probe\n"
    "step [N]                   send N packet groups now\n"
    "speed X                    simulated seconds per real second\n"
    "send TEXT                  send TEXT and CR LF as they are\n"
    "boot [refuse N] [refuse-header N] [cancel-at K] [silent-at K] [never-ready]\n"
    "                           enter the boot loader and take a firmware file by YModem\n"
    "firmware                   what the boot loader took last\n"
    "quit                       stop the unit\n";

// Gives no value for other words, capitals included, which makes the caller answer with the usage
// line.
std::optional<bool> on_off(std::string_view word) {
    if (word == "on") {
        return true;
    }
    if (word == "off") {
        return false;
    }
    return std::nullopt;
}

}  // namespace

std::string_view control_help() {
    return CONTROL_HELP;
}

// Carries out one line and returns its answer, ended by a line feed; a blank line gives an empty
// answer. Words are matched in lower case only, and bad arguments return a usage text before the
// unit is touched.
std::string run_control_line(SimUnit& unit, std::string_view line) {
    line = trim(line);
    const auto space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    // The test for npos is needed: npos + 1 wraps to 0, and a lone word would become its own
    // argument.
    const std::string_view rest = space == std::string_view::npos ? std::string_view() : trim(line.substr(space + 1));
    const std::string_view arg = rest.substr(0, rest.find(' '));
    const std::string_view arg2 =
        rest.find(' ') == std::string_view::npos ? std::string_view() : trim(rest.substr(rest.find(' ') + 1));
    if (word.empty()) {
        return {};
    }
    if (word == "help") {
        return std::string(CONTROL_HELP);
    }
    if (word == "status") {
        const auto s = unit.status();
        return fmt::format(
            "device={} silent={} vanished={} split={} refuse={} stall_left={} fault_rate={} faults_queued={} "
            "speed={} packets_sent={} next_packet={} lag_depth={} clock={} boot_loader={}\n",
            s.device.empty() ? "(none)" : s.device, s.silent, s.vanished, s.splitting, s.refusing,
            format_fixed(s.stall_left_sec, 1), format_shortest(s.fault_rate), s.faults_queued, format_shortest(s.speed),
            s.packets_sent, s.next_packet_number, s.lag_depth ? format_fixed(*s.lag_depth, 1) : "(none)",
            format_iso(s.clock), s.boot_loader);
    }
    if (word == "silent" || word == "split" || word == "refuse") {
        const auto flag = on_off(arg);
        if (!flag) {
            return fmt::format("usage: {} on|off\n", word);
        }
        if (word == "silent") {
            unit.set_silent(*flag);
        } else if (word == "split") {
            unit.set_split(*flag);
        } else {
            unit.set_refusing(*flag);
        }
        return fmt::format("{} {}\n", word, arg);
    }
    if (word == "vanish") {
        // Text that is no number becomes -1 and is turned away together with negative values; no
        // argument gives 0, which means until 'back'.
        const double seconds = arg.empty() ? 0.0 : parse_finite(arg).value_or(-1.0);
        if (seconds < 0) {
            return "usage: vanish [SECONDS]\n";
        }
        unit.vanish(seconds);
        return seconds > 0 ? fmt::format("vanished for {} s\n", format_shortest(seconds))
                           : std::string("vanished until 'back'\n");
    }
    if (word == "back") {
        unit.reappear();
        return fmt::format("device {}\n", unit.device_path());
    }
    if (word == "corrupt") {
        const auto fault = fault_from_name(arg);
        const auto count = arg2.empty() ? std::optional<std::int64_t>(1) : parse_int(arg2);
        if (!fault || !count || *count < 1) {
            return "usage: corrupt checksum|cut|noise|absurd [COUNT]\n";
        }
        // The cap keeps the count within int for the cast.
        unit.inject_faults(*fault, static_cast<int>(std::min<std::int64_t>(*count, 1'000'000)));
        return fmt::format("next {} gas packet(s): {}\n", *count, fault_name(*fault));
    }
    if (word == "corrupt-rate") {
        const auto rate = parse_finite(arg);
        if (!rate || *rate < 0 || *rate > 1) {
            return "usage: corrupt-rate P (0 to 1)\n";
        }
        unit.set_fault_rate(*rate);
        return fmt::format("fault rate {}\n", format_shortest(*rate));
    }
    if (word == "stall") {
        const auto seconds = parse_finite(arg);
        if (!seconds || *seconds < 0) {
            return "usage: stall SECONDS\n";
        }
        unit.stall(*seconds);
        return fmt::format("stalled for {} s\n", format_shortest(*seconds));
    }
    if (word == "step") {
        const auto count = arg.empty() ? std::optional<std::int64_t>(1) : parse_int(arg);
        if (!count || *count < 1) {
            return "usage: step [N]\n";
        }
        unit.step(static_cast<int>(std::min<std::int64_t>(*count, 1'000'000)));
        return fmt::format("sent {} packet group(s)\n", *count);
    }
    if (word == "speed") {
        const auto speed = parse_finite(arg);
        if (!speed || *speed <= 0) {
            return "usage: speed X (above 0)\n";
        }
        unit.set_speed(*speed);
        return fmt::format("speed {}\n", format_shortest(*speed));
    }
    if (word == "boot") {
        LoaderScript script;
        std::vector<std::string_view> words;
        // Splits the options at blanks and skips runs of them; the pieces are views into the
        // received line.
        for (std::size_t pos = 0; pos < rest.size();) {
            const auto start = rest.find_first_not_of(' ', pos);
            if (start == std::string_view::npos) {
                break;
            }
            const auto end = rest.find(' ', start);
            words.push_back(rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
            pos = end == std::string_view::npos ? rest.size() : end;
        }
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (words[i] == "never-ready") {
                script.never_ready = true;
                continue;
            }
            // Every option but never-ready takes the next word as its number. In "refuse 3
            // never-ready" the 3 is read together with refuse, and the extra step at the loop's
            // end passes over it.
            const auto value = i + 1 < words.size() ? parse_int(words[i + 1]) : std::nullopt;
            if (!value || *value < 0) {
                return "usage: boot [refuse N] [refuse-header N] [cancel-at K] [silent-at K] [never-ready]\n";
            }
            if (words[i] == "refuse") {
                script.refuse_blocks = static_cast<int>(std::min<std::int64_t>(*value, 1000));
            } else if (words[i] == "refuse-header") {
                script.refuse_header = static_cast<int>(std::min<std::int64_t>(*value, 1000));
            } else if (words[i] == "cancel-at") {
                script.cancel_at_block = *value;
            } else if (words[i] == "silent-at") {
                script.silent_at_block = *value;
            } else {
                return fmt::format("unknown boot option '{}'\n", words[i]);
            }
            ++i;
        }
        unit.enter_boot_loader(script);
        return "boot loader waiting for a file\n";
    }
    if (word == "firmware") {
        // During a transfer this shows its progress so far, not only a finished file.
        const auto f = unit.firmware_progress();
        if (!f) {
            return "no firmware received\n";
        }
        return fmt::format(
            "name={} size={} received={} blocks={} refusals={} end_block={} eot={} complete={} "
            "cancelled={}\n",
            f->name, f->size, f->bytes.size(), f->blocks_taken, f->refusals, f->end_block_seen, f->eot_bytes,
            f->complete, f->cancelled_by_sender || f->cancelled_by_loader);
    }
    if (word == "send") {
        // Blanks inside the text are sent as typed; those around it were trimmed above.
        unit.send_raw(std::string(rest) + std::string(LINE_END));
        return "sent\n";
    }
    return fmt::format("unknown control '{}'; try help\n", word);
}

}  // namespace vl::sim
