#include "endurance/VL_EnduranceRun.h"

#include "app/VL_Startup.h"
#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/store/VL_RealTimeData.h"
#include "core/store/VL_Sqlite.h"
#include "ui/kit/VL_GuiDialogs.h"

#include <QApplication>
#include <QMetaObject>

#include <fmt/format.h>

#include <cstdlib>
#include <thread>

namespace vl::endurance {

namespace {

constexpr std::size_t KEPT_CONSOLE_LINES = 400;
constexpr double PACKET_INTERVAL_SEC = 6.0;
/// Clock moved per 5 ms of real time that a packet waits to be stored: enough for the program (the read loop's poll
/// when it waits on the clock (the read loop's poll when a packet group arrived in pieces, a
/// reply's wait).
constexpr double NUDGE_SEC = 0.1;

}  // namespace

void ConsoleWatch::on_line(std::string_view style, std::string_view text) {
    std::lock_guard lock(mutex_);
    recent_.push_back(std::string(style) + ": " + std::string(text));
    if (recent_.size() > KEPT_CONSOLE_LINES) {
        recent_.pop_front();
    }
}

bool ConsoleWatch::recent_has(const std::string& part) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : recent_) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void ConsoleWatch::clear_recent() {
    std::lock_guard lock(mutex_);
    recent_.clear();
}

std::string ConsoleWatch::recent_text() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& line : recent_) {
        out += line;
        if (!line.ends_with('\n')) {
            out += '\n';
        }
    }
    return out;
}

/// The driver's own read-only connection to the job database.
struct InProcessProgram::Reader {
    fs::path path;
    std::unique_ptr<Database> conn;
    std::optional<Statement> max_key;
};

InProcessProgram::InProcessProgram(RunOptions options) : reader_(std::make_unique<Reader>()) {
    dir_ = options.dir.empty() ? make_run_dir("vl-endurance", true) : options.dir;
    fs::create_directories(dir_ / "DEPENDENT");
    set_base_path(dir_);

    standin_ = std::make_unique<test::ChildProcess>(
        own_bin_dir() / "VesperlineStandIn",
        std::vector<std::string>{"--ca-out", (dir_ / "DEPENDENT" / "corvane_ca.pem").string()}, dir_ / "standin.out");
    const auto standin_out = dir_ / "standin.out";
    if (!wait_real([&] { return read_file(standin_out).find("CA certificate:") != std::string::npos; },
                   std::chrono::seconds(30))) {
        throw std::runtime_error("the stand-in service did not start: " + read_file(standin_out));
    }
    const std::string out = read_file(standin_out);
    const auto at = out.find("G_CORVANE_HOST ");
    host_ = out.substr(at + 15, out.find('\n', at) - at - 15);

    if (options.ready_rows > 0) {
        fs::create_directories(dir_ / "DB");
        test::ChildProcess make(own_bin_dir() / "VesperlineMakeJob",
                                {"--out", (dir_ / "DB" / "vesperline.db").string(), "--rows",
                                 std::to_string(options.ready_rows), "--seed", std::to_string(options.well_seed)},
                                dir_ / "makejob.out");
        const auto status = make.wait_for(std::chrono::seconds(300));
        if (!status || *status != 0) {
            throw std::runtime_error("the ready-made job could not be written: " + read_file(dir_ / "makejob.out"));
        }
    }
    const fs::path link = dir_ / "unit";
    write_file(dir_ / "DEPENDENT" / "param.txt",
               fmt::format("G_ExtraSerialPorts {}\nG_CORVANE_HOST {}\nG_CorvaneUploadEnabled {}\n{}", link.string(),
                           host_, options.uploads ? "True" : "False", options.extra_param));

    sim::UnitConfig config;
    config.link = link;
    config.pacing = sim::Pacing::Manual;
    config.well.seed = options.well_seed;
    config.skip_packets = options.ready_rows;
    config.first_packet_number = options.ready_rows + 1;
    clock_ =
        std::make_unique<test::ManualClock>(wall_time_from_local(config.well.start), test::ManualClock::Sleep::waits);
    set_clock(clock_.get());
    unit_ = std::make_unique<sim::SimUnit>(config);
    unit_->start();

    mirror_ = std::make_shared<ConsoleMirrorCallback>(
        [this](std::string_view style, std::string_view text) { watch_.on_line(style, text); });
    register_mirror_callback(mirror_);
}

InProcessProgram::~InProcessProgram() {
    unregister_mirror_callback(mirror_);
    standin_->terminate();  // it deletes its certificate folder on the way out
    unit_->stop();
}

int InProcessProgram::run(int argc, char** argv, const std::function<int()>& driver) {
    configure_logging();
    std::atomic<int> result{1};
    std::atomic<bool> started{false};
    std::thread driving([&] {
        // The event loop must run before the driver can ask it to end.
        wait_real([] { return QCoreApplication::instance() != nullptr; }, std::chrono::seconds(60));
        started = true;
        result = driver();
        // The operator quits: the window's close asks, and the answer is yes.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                set_dialog_presenter([](const DialogRequest&) {
                    DialogAnswer yes;
                    yes.accepted = true;
                    return yes;
                });
                QApplication::closeAllWindows();
                QCoreApplication::quit();
            },
            Qt::QueuedConnection);
    });
    const int program_exit = run_application_with_gui(argc, argv);
    if (!started) {
        // The program did not come up: end the driver's wait.
        request_program_shutdown("program did not start");
    }
    driving.join();
    run_exit_time_steps();
    if (program_exit != 0) {
        std::fprintf(stderr, "program exit code %d\n", program_exit);
    }
    return program_exit == 0 ? result.load() : 1;
}

bool InProcessProgram::wait_connected(std::chrono::milliseconds limit) {
    return wait_real(
               [&] {
                   clock_->advance(0.05);
                   return watch_.recent_has("Connected to Vesperline on") || shutdown_requested();
               },
               limit, std::chrono::microseconds(2000)) &&
           !shutdown_requested();
}

fs::path InProcessProgram::db() const {
    return get_database_path();
}

std::int64_t InProcessProgram::max_key() {
    const fs::path path = get_database_path();
    try {
        std::optional<Statement>& max_key = reader_->max_key;
        if (!reader_->conn || !max_key || path != reader_->path) {
            max_key.reset();
            reader_->conn = std::make_unique<Database>(path, 5.0, Database::Mode::ReadOnly);
            reader_->path = path;
            max_key.emplace(reader_->conn->prepare("SELECT MAX(PktKey) FROM VLPackets"));
        }
        Statement& st = *max_key;
        st.reset();
        std::int64_t key = 0;
        if (st.step() && !st.is_null(0)) {
            key = st.column_int(0);
        }
        st.reset();
        return key;
    } catch (const SqliteError&) {
        // Locked by another program (a fault under test): start afresh at the next call.
        reader_->max_key.reset();
        reader_->conn.reset();
        return -1;
    }
}

std::int64_t InProcessProgram::live_key() {
    // The pipeline puts the row in the live values again once its insert is committed, now with
    // its key. Reading it here keeps the driver off the database, whose locks the program's own
    // connections would otherwise wait for.
    const LiveDataSnapshot live = get_snapshot();
    return live.star_row && live.star_row->PktKey ? *live.star_row->PktKey : 0;
}

bool InProcessProgram::feed_packet(std::int64_t expected_key, std::chrono::milliseconds limit) {
    // The packet arrives, then its interval passes: the read loop's poll, which waits on the clock,
    // wakes to read it.
    unit_->step(1);
    // Nudges of the last packet count towards this one's interval, so the packets stay 6 s apart.
    const double interval = std::max(0.0, PACKET_INTERVAL_SEC - owed_);
    owed_ = std::max(0.0, owed_ - PACKET_INTERVAL_SEC);
    clock_->advance(interval);
    auto last_nudge = std::chrono::steady_clock::now();
    const bool stored = wait_real(
        [&] {
            if (shutdown_requested()) {
                return true;
            }
            if (live_key() >= expected_key) {
                return true;
            }
            const auto t = std::chrono::steady_clock::now();
            if (t - last_nudge > std::chrono::milliseconds(5)) {
                clock_->advance(NUDGE_SEC);
                nudged_ += NUDGE_SEC;
                owed_ += NUDGE_SEC;
                last_nudge = t;
            }
            return false;
        },
        limit, std::chrono::microseconds(100));
    return stored && !shutdown_requested();
}

std::size_t InProcessProgram::posts_received() const {
    return count_of(read_file(dir_ / "standin.out"), "POST ");
}

}  // namespace vl::endurance
