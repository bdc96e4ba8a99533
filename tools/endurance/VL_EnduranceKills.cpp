#include "endurance/VL_EnduranceKills.h"

#include "app/VL_Startup.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/store/VL_Sqlite.h"
#include "lag/VL_Lag.h"
#include "las/VL_LasGenerate.h"
#include "las/VL_MdbImport.h"

#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace vl::endurance {

namespace {

using namespace std::chrono_literals;

/// Rows of the ready-made job the program carries on from: enough hole for a LAS file.
constexpr int READY_ROWS = 1500;
const char* const IMPORT_SOURCE = "import-source.db";
const char* const IMPORT_TARGET = "imported.db";

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void note_step(const fs::path& dir, const std::string& step) {
    // One line per finished step, appended (the driver counts them); O_APPEND writes are whole.
    std::FILE* f = std::fopen((dir / "steps.txt").c_str(), "a");
    if (f != nullptr) {
        std::fputs((step + "\n").c_str(), f);
        std::fclose(f);
    }
}

/// The keys of a settings file's "KEY value" lines.
std::set<std::string> param_keys(const std::string& text) {
    std::set<std::string> keys;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("G_")) {
            keys.insert(line.substr(0, line.find(' ')));
        }
    }
    return keys;
}

/// What is wrong with a LAS file, or nothing when it is whole: the version section first (after
/// the comment lines), a curve and a data section, and every data row with one value per curve
/// (the writer ends the last row without a line end).
std::optional<std::string> las_problem(const std::string& text) {
    std::istringstream in(text);
    std::string section;
    std::size_t curves = 0, rows = 0;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        if (line.starts_with('~')) {
            if (section.empty() && !line.starts_with("~V")) {
                return "the version section does not come first";
            }
            section = line.substr(0, 2);
            continue;
        }
        if (section == "~C") {
            ++curves;
        } else if (section == "~A") {
            std::size_t values = 0;
            std::istringstream fields(line);
            for (std::string v; fields >> v;) {
                values += v != ",";
            }
            // Comma-delimited rows count their commas instead.
            const std::size_t commas = static_cast<std::size_t>(std::count(line.begin(), line.end(), ','));
            if (values != curves && commas + 1 != curves) {
                return fmt::format("data row {} has {} values for {} curves", rows + 1, values, curves);
            }
            ++rows;
        }
    }
    if (section.empty()) {
        return "no section";
    }
    if (curves == 0 || rows == 0) {
        return fmt::format("{} curves and {} data rows", curves, rows);
    }
    return std::nullopt;
}

/// PRAGMA integrity_check of a database, opened for writing as the program's next start would
/// (which rolls back a journal a kill left behind).
std::string integrity(const fs::path& db) {
    try {
        Database conn(db, 10.0, Database::Mode::ReadWrite);
        auto st = conn.prepare("PRAGMA integrity_check");
        return st.step() ? st.column_text(0) : "no answer";
    } catch (const SqliteError& e) {
        return e.what();
    }
}

/// The key of the last gas packet the program's log reports stored (it logs after the commit).
std::int64_t last_logged_key(const fs::path& log) {
    const std::string text = read_file(log);
    constexpr std::string_view mark = "Stored Vesperline packet PktKey=";
    const auto at = text.rfind(mark);
    return at == std::string::npos ? 0 : std::atoll(text.c_str() + at + mark.size());
}

struct Committed {
    std::int64_t rows = 0;
    std::int64_t max_key = 0;
};

std::optional<Committed> committed_packets(const fs::path& db) {
    try {
        Database conn(db, 10.0, Database::Mode::ReadOnly);
        return Committed{conn.query_int("SELECT COUNT(*) FROM VLPackets").value_or(0),
                         conn.query_int("SELECT MAX(PktKey) FROM VLPackets").value_or(0)};
    } catch (const SqliteError&) {
        return std::nullopt;
    }
}

/// Each of the job files that exists passes SQLite's integrity check.
void check_jobs_whole(std::initializer_list<fs::path> jobs, int kill, std::vector<std::string>& problems) {
    for (const fs::path& job : jobs) {
        if (fs::exists(job)) {
            const std::string verdict = integrity(job);
            if (verdict != "ok") {
                problems.push_back(
                    fmt::format("kill {}: {} integrity_check: {}", kill, job.filename().string(), verdict));
            }
        }
    }
}

/// Every LAS file in `las_dir` is whole.
void check_las_files_whole(const fs::path& las_dir, int kill, std::vector<std::string>& problems) {
    if (!fs::is_directory(las_dir)) {
        return;
    }
    for (const auto& entry : fs::directory_iterator(las_dir)) {
        if (entry.path().extension() == ".las") {
            if (const auto problem = las_problem(read_file(entry.path()))) {
                problems.push_back(fmt::format("kill {}: {}: {}", kill, entry.path().filename().string(), *problem));
            }
        }
    }
}

}  // namespace

int run_kill_target(const fs::path& dir, int argc, char** argv) {
    set_base_path(dir);
    configure_logging();
    // The stress thread: settings saves, LAS generations, full recalculations and an import's
    // swap, one after another until the program stops (or the kill comes).
    std::thread([dir] {
        while (!G_GUI_Ready.get() && !shutdown_requested()) {
            std::this_thread::sleep_for(50ms);
        }
        for (int round = 0; !shutdown_requested(); ++round) {
            G_Supplied_LagFtPerMin.set(250.0 + round % 40);
            if (save_param()) {
                note_step(dir, "settings");
            }
            const LasGenerationResult las = generate_las(LasExportOptions{}, {});
            if (las.outcome == LasGenerationResult::Outcome::Produced) {
                note_step(dir, "las");
            }
            logged("recalculation", [&] {
                calculate_all_lag(get_database_path());
                note_step(dir, "recalculation");
            });
            logged("import swap", [&] {
                const fs::path target = get_db_dir() / IMPORT_TARGET;
                const fs::path temp = fs::path(target.string() + ".importing");
                fs::copy_file(dir / IMPORT_SOURCE, temp, fs::copy_options::overwrite_existing);
                finalize_mdb_import_sqlite_swap(temp, target);
                note_step(dir, "import");
            });
        }
    }).detach();
    const int code = run_application_with_gui(argc, argv);
    run_exit_time_steps();
    return code;
}

int run_kills(const KillOptions& options) {
    const fs::path dir = options.dir.empty() ? make_run_dir("vl-endurance-kills") : options.dir;
    const fs::path bin = own_bin_dir();
    const fs::path db = dir / "DB" / "vesperline.db";
    fs::create_directories(dir / "DB");
    fs::create_directories(dir / "DEPENDENT");
    say(fmt::format("endurance kills: {} kills, seed {}, in {}", options.count, options.seed, dir.string()));

    // A ready-made job, and the same rows as the file an import swaps in.
    {
        test::ChildProcess make(bin / "VesperlineMakeJob", {"--out", db.string(), "--rows", std::to_string(READY_ROWS)},
                                dir / "makejob.out");
        const auto status = make.wait_for(120s);
        if (!status || *status != 0) {
            say("FAIL: the ready-made job could not be written: " + read_file(dir / "makejob.out"));
            return 1;
        }
        fs::copy_file(db, dir / IMPORT_SOURCE);
    }
    fs::copy_file(bin / "Vesperline", dir / "Vesperline");
    write_file(dir / "DEPENDENT" / "param.txt",
               fmt::format("G_ExtraSerialPorts {}\nG_CONNECT_IDLE_TIMEOUT_SEC 3.0\nG_RESCAN_PAUSE_SEC 0.5\n"
                           "G_CorvaneUploadEnabled False\n",
                           (dir / "unit").string()));
    // The unit drills on from the job's last row, a packet every 0.1 s.
    test::ChildProcess unit(bin / "VesperlineSimUnit",
                            {"--link", (dir / "unit").string(), "--skip", std::to_string(READY_ROWS), "--packet-number",
                             std::to_string(READY_ROWS + 1), "--speed", "60"},
                            dir / "simunit.out");

    std::mt19937_64 random(options.seed);
    std::set<std::string> baseline_keys;
    std::vector<std::string> problems;
    Committed before{READY_ROWS, READY_ROWS};
    int real_program_kills = 0, busy_kills = 0;
    for (int kill = 1; kill <= options.count && problems.size() < 20; ++kill) {
        // Every other kill lands on the program as installed; the rest on the program with the
        // stress thread (settings, LAS, recalculation, import swap).
        const bool installed = kill % 2 == 1;
        std::unique_ptr<test::ChildProcess> program;
        if (installed) {
            program = std::make_unique<test::ChildProcess>(dir / "Vesperline", std::vector<std::string>{},
                                                           dir / "program.out", dir,
                                                           std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"});
        } else {
            program = std::make_unique<test::ChildProcess>(
                bin / "VesperlineEndurance", std::vector<std::string>{"work", "--dir", dir.string()},
                dir / "program.out", dir, std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"});
        }
        // Running and storing again before the kill.
        const bool storing = wait_real(
            [&] {
                const auto now = committed_packets(db);
                return (now && now->max_key > before.max_key + 2) || !program->running();
            },
            60s, 20ms);
        if (!storing || !program->running()) {
            problems.push_back(fmt::format("kill {}: the program did not store packets after its start", kill));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 2500)(random)));
        // What is committed now; a reader can be kept out for a while by a recalculation's write,
        // and then the count proven after the last kill stands.
        std::optional<Committed> reported;
        for (int attempt = 0; attempt < 3 && !reported; ++attempt) {
            reported = committed_packets(db);
        }
        if (!reported) {
            reported = before;
        }
        program->kill_and_reap();
        (installed ? real_program_kills : busy_kills)++;

        // The database whole, every packet committed before the kill still there, no hole.
        check_jobs_whole({db, dir / "DB" / IMPORT_TARGET}, kill, problems);
        const auto after = committed_packets(db);
        if (!after || !reported || after->rows < reported->rows || after->rows != after->max_key) {
            problems.push_back(
                fmt::format("kill {}: {} packets committed before the kill, {} rows (largest key {}) after", kill,
                            reported ? reported->rows : -1, after ? after->rows : -1, after ? after->max_key : -1));
        }
        // And every packet the log reports stored.
        if (const std::int64_t logged_key = last_logged_key(dir / "vesperline.log");
            after && logged_key > after->max_key) {
            problems.push_back(fmt::format("kill {}: the log reports packet {} stored, the job ends at {}", kill,
                                           logged_key, after->max_key));
        }
        if (after) {
            before = *after;
        }
        // The imported job is in place, or waits whole under its backup name when the kill fell
        // between the swap's two moves.
        const fs::path imported = dir / "DB" / IMPORT_TARGET;
        const fs::path backup = fs::path(imported.string() + ".preimport");
        if (!fs::exists(imported) && fs::exists(backup) && integrity(backup) != "ok") {
            problems.push_back(fmt::format("kill {}: the imported job's backup is damaged", kill));
        }
        // Settings whole: every key of the first complete file is still there.
        const std::string param = read_file(dir / "DEPENDENT" / "param.txt");
        const std::set<std::string> keys = param_keys(param);
        if (baseline_keys.empty() && keys.contains("G_DataBaseFile")) {
            baseline_keys = keys;
        } else if (!baseline_keys.empty() &&
                   !std::includes(keys.begin(), keys.end(), baseline_keys.begin(), baseline_keys.end())) {
            problems.push_back(
                fmt::format("kill {}: param.txt lost keys ({} of {})", kill, keys.size(), baseline_keys.size()));
        }
        check_las_files_whole(dir / "LAS", kill, problems);
        if (kill % 10 == 0) {
            say(fmt::format("kill {:3}: {} packets stored", kill, before.rows));
        }
    }
    unit.kill_and_reap();

    const std::string steps = read_file(dir / "steps.txt");
    say(fmt::format("killed {} times ({} the installed program, {} with the stress thread); {} packets stored",
                    real_program_kills + busy_kills, real_program_kills, busy_kills, before.rows));
    say(fmt::format("steps finished between kills: {} settings saves, {} LAS files, {} recalculations, {} import swaps",
                    count_of(steps, "settings"), count_of(steps, "las"), count_of(steps, "recalculation"),
                    count_of(steps, "import")));
    for (const auto& p : problems) {
        say("FAIL: " + p);
    }
    say(problems.empty() ? "endurance kills: passed" : "endurance kills: FAILED");
    return problems.empty() ? 0 : 1;
}

}  // namespace vl::endurance
