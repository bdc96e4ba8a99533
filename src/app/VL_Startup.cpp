#include "app/VL_Startup.h"

#include "app/VL_Gui.h"
#include "app/VL_Wiring.h"
#include "charts/VL_ChromatographStore.h"
#include "core/link/VL_ReadLoop.h"
#include "core/link/VL_SerialLink.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Thread.h"
#include "core/runtime/VL_Utf8.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Wits.h"
#include "core/wits/VL_TCPSocket.h"
#include "las/VL_LasGenerate.h"
#include "las/VL_MdbImport.h"
#include "platform/VL_SingleInstance.h"
#include "service/VL_Alarms.h"
#include "service/VL_CorvaneServer.h"
#include "service/VL_Https.h"
#include "ui/VL_HomePics.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace vl {

namespace {

std::string lower_trimmed(std::string_view arg) {
    std::string out(trim(arg));
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

const char* true_false(bool value) {
    return value ? "True" : "False";
}

/// Set by the acquisition thread as its first act; the window is presented once it is set.
Event g_worker_started;

/// Written once by the acquisition thread when its body ends; read by the main thread after the join.
std::atomic<int> g_worker_exit_code{0};

/// Body of the acquisition thread: the read loop, with its exit code kept for the process.
void serial_worker() {
    g_worker_started.set();
    write_debug("Serial worker thread started (port scan / read loop)");
    try {
        g_worker_exit_code.store(run_main());
    } catch (...) {
        log_exception("serial worker uncaught exception");
        g_worker_exit_code.store(1);
    }
}

}  // namespace

void apply_startup_command_line_args(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string arg = lower_trimmed(args[i]);
        if (arg == "-unlock" || arg == "--unlock") {
            G_CliUnlockInstruments.set(true);
            log_info("Instrument USER CONTROL unlocked at boot (--unlock); remote may still lock");
        } else if ((arg == "-" || arg == "--") && i + 1 < args.size() && lower_trimmed(args[i + 1]) == "unlock") {
            ++i;
            G_CliUnlockInstruments.set(true);
            log_info("Instrument USER CONTROL unlocked at boot (-- unlock); remote may still lock");
        } else if (arg == "-rawserver" || arg == "--rawserver") {
            G_RawServerButtonEnabled.set(true);
            log_info("[note] Startup switch -rawserver: RAW SERVER enabled with ENTER USER CONTROL CODE");
        }
    }
}

void enforce_single_instance_or_exit() {
    using Outcome = platform::SingleInstanceResult::Outcome;
    const platform::SingleInstanceResult result = platform::claim_single_instance();
    switch (result.outcome) {
        case Outcome::Only:
            return;
        case Outcome::NotSupported:
            log_info("Single-instance check skipped: not Windows");
            return;
        case Outcome::CreateFailed:
            log_warning(
                fmt::format("Single-instance check: CreateMutexW failed (GetLastError={}); continuing.", result.error));
            return;
        case Outcome::AlreadyRunning: {
            constexpr std::string_view notice =
                "Another instance of Vesperline is already running. This window will close.";
            std::fwrite(notice.data(), 1, notice.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
            log_info(notice);
            // Only the log's exit step runs: no settings save, no port release, no console buffer.
            log_shutdown_note(0, "another instance is already running");
            run_log_exit_step();
            std::_Exit(0);
        }
    }
}

std::optional<std::string> bootstrap_application() {
    write_debug("Bootstrap: ensuring DB and DEPENDENT directories");
    ensure_db_dir();
    ensure_las_dir();
    ensure_dependent_dir();
    select_random_home_picture_at_boot();

    apply_console_icon();
    init_console_buffer();
    write_boot_logo();

    write_debug("Bootstrap: loading param.txt");
    read_param();

    const std::filesystem::path db = get_database_path();
    const std::string db_text = path_to_utf8(db);
    write_debug(fmt::format("Bootstrap: opening database {}", db_text));
    logged("restore a cut import swap", [&] { restore_cut_import_swap(db); });
    if (!ensure_database(db)) {
        log_critical(fmt::format("Could not create or open database: {}", db_text));
        write("error", fmt::format("ERROR: Could not create or open database:\n  {}", db_text));
        log_shutdown_note(1, "database create/open failed");
        return std::nullopt;
    }
    log_info(fmt::format("Active database: {}", db_text));

    write_debug("Bootstrap: loading total strokes from database");
    load_g_total_strokes_on_boot(db);
    seed_wits_feed_active_from_database(db);
    seed_job_number_from_database(db);
    write_debug("Bootstrap: chromatograph cycle state from latest packet");
    load_last_cg_cycle_num_on_boot(db);
    write_debug("Bootstrap complete — starting GUI build");
    return db_text;
}

std::string runtime_diagnostics_for_log() {
    std::string out;
    const SerialPortPtr port = G_serial_handle.get();
    out += fmt::format("serial_port='{}'\n", serial_port_label(port.get()));
    out += fmt::format("serial_open={}\n", true_false(port && port->is_open()));
    out += fmt::format("serial_released={}\n", true_false(G_serial_released.get()));
    out += fmt::format("vesperline_baud={}\n", G_VESPERLINE_BAUD.get());
    out += fmt::format("idle_timeout_sec={}\n", format_number(G_CONNECT_IDLE_TIMEOUT_SEC.get()));
    out += fmt::format("G_UnitSerialNum={}\n", G_UnitSerialNum.get());
    out += fmt::format("G_DataBaseFile={}\n", G_DataBaseFile.get());
    out += fmt::format("database_path={}\n", path_to_utf8(get_database_path()));
    out += fmt::format("G_StopAllThreads={}\n", true_false(shutdown_requested()));
    out += fmt::format("G_YModemMode={}", G_YModemMode.get());
    return out;
}

int run_application_with_gui(int& argc, char** argv) {
    install_feature_hooks();
    if (!bootstrap_application()) {
        return 1;
    }
    set_runtime_diagnostics_callback(runtime_diagnostics_for_log);

    QApplication app(argc, argv);

    QPointer<MainWindow> window = build_main_window_withdrawn();

    write_debug("Starting serial worker background thread");
    const ThreadHandle worker = start_thread("vl-serial-worker", [] { serial_worker(); });
    start_web_cli_server(web_cli_hooks());
    start_edr_wits_server();
    start_thread("vl-corvane-keepalive", corvane_keepalive_loop);
    start_thread("vl-alarm-timer", alarm_timer_loop);
    write_debug("TCP servers on: 127.0.0.1:7777 console, 127.0.0.1:8888 WITS; remote keep-alive and alarm timer on");

    // Presented from the loop, once the acquisition thread has said that it runs.
    QTimer::singleShot(0, window.data(), [window] {
        present_main_window_when_worker_runs(window, [](double seconds) { return g_worker_started.wait_for(seconds); });
    });

    log_info("Starting UI event loop");
    write_debug("Starting UI event loop");
    QApplication::exec();

    write_debug("GUI mainloop ended — releasing serial port and joining worker");
    join_active_las_thread(5.0);
    release_serial_port();
    write_debug("Waiting for serial worker (timeout 5 s)");
    if (worker.join_for(5.0)) {
        write_debug("Serial worker stopped");
    } else {
        write("warning", "Serial worker still running after join timeout.");
        log_warning("Serial worker still running after join timeout.");
    }
    close_kept_https_connections();
    const int exit_code = g_worker_exit_code.load();
    write_debug(fmt::format("Shutdown complete — exit_code={}", exit_code));
    log_info(fmt::format("GUI closed; exit_code={}", exit_code));
    return exit_code;
}

MainWindow* build_main_window_withdrawn() {
    write_debug("Creating main window (withdrawn until worker ready)");
    MainWindow* window = create_main_window();
    window->set_close_handler([window] { request_gui_shutdown(window); });
    // The event loop runs until the quit sequence has destroyed the window.
    QObject::connect(window, &QObject::destroyed, [] { QApplication::quit(); });
    return window;
}

void present_main_window_when_worker_runs(MainWindow* window, const std::function<bool(double)>& wait_for_worker) {
    if (window == nullptr) {
        return;
    }
    if (wait_for_worker) {
        write_debug("Waiting for serial worker to start (timeout 5 s)");
        write_debug(wait_for_worker(5.0) ? "Serial worker is running"
                                         : "Serial worker start wait timed out — presenting GUI anyway");
    }
    if (!shutdown_requested()) {
        present_main_window(window);
    }
}

void run_exit_time_steps() {
    run_log_exit_step();
    save_param();
    release_serial_port();
}

}  // namespace vl
