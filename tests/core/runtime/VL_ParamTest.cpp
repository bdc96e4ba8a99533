/*
 * Drives the settings file through full cycles in a temporary directory: text is written by hand,
 * read_param moves it into the globals, save_param writes it back, and the tests compare globals,
 * saved lines and log. The globals and the hooks are shared by the whole process, so the fixture
 * resets them after each test, and loops over several cases reset the globals themselves. Hooks
 * stand in for the user interface, which lets one thread play several roles. Further tests cover
 * failing writes, parallel saves, and the serial and job numbers taken from packets or a database.
 */
#include "core/runtime/VL_Param.h"

#include "core/runtime/VL_FileReplace.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/store/VL_Sqlite.h"
#include "support/VL_TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <stdexcept>
#include <thread>

#if !defined(_WIN32)
#include <sys/resource.h>

#include <csignal>
#endif

namespace vl {

namespace {

#if defined(_WIN32)
// Needed only where raw bytes are compared; lines_of hides the difference between platforms.
constexpr std::string_view kLineEnd = "\r\n";
#else
constexpr std::string_view kLineEnd = "\n";
#endif

// Splits at LF and drops one CR before it. A final line end adds no empty line, while an empty
// line in the middle is kept: "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        // For a last line without a line end this steps past the size of the text, which ends the
        // loop.
        start = end + 1;
    }
    return lines;
}

/// The three tables of settings the program writes from its globals.
const std::array<std::span<const ParamSpec>, 3> kTables{VL_PROGRAM_PARAM_SPECS, VL_LAS_SCALAR_PARAM_SPECS,
                                                        VL_RUNTIME_PARAM_SPECS};

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::ranges::find(lines, line) != lines.end();
}

// Without a blank, find returns npos and substr then yields the whole line, so an empty or
// one-word line is its own key.
std::string key_of(const std::string& line) {
    return line.substr(0, line.find(' '));
}

}  // namespace

class ParamTest : public ::testing::Test {
protected:
    // The base path comes first because the path of param.txt follows from it. DEPENDENT is
    // created here since most tests put a param.txt there before any save has run.
    void SetUp() override {
        set_base_path(dir_.path());
        open_log_file(dir_ / "vesperline.log");
        std::filesystem::create_directories(dir_ / "DEPENDENT");
    }
    // Hooks set by a test capture its local variables by reference, and those are gone by now, so
    // the hooks are emptied before anything can call them again. The globals would otherwise carry
    // one test's values into the next.
    void TearDown() override {
        set_param_hooks({});
        set_base_path({});
        reset_globals_to_defaults();
    }

    // Writes the file directly instead of through save_param, so a test can plant lines that the
    // program would not write itself.
    void write_param(const std::string& text) { test::write_text(get_param_file_path(), text); }
    std::string param_text() const { return test::read_text(get_param_file_path()); }
    std::vector<std::string> saved_lines() const { return lines_of(param_text()); }
    std::string log_text() const { return test::read_text(dir_ / "vesperline.log"); }

    // As a member it exists before SetUp and until after TearDown, so the paths stay usable for
    // the whole test.
    test::TempDir dir_;
};

// --- Reading and writing back ---------------------------------------------------------------

struct RoundTripCase {
    const char* name;
    std::string file;
    std::function<void()> check;           // the globals after reading
    std::vector<std::string> written;      // lines the next save writes
    std::vector<std::string> not_written;  // lines it no longer holds
    // Empty means the log is not checked, not that it must be silent. The log runs on through all
    // cases, so the text has to be one that no earlier case logs.
    std::string warning;                   // a log line part
};

TEST_F(ParamTest, FileToGlobalsToFile) {
    // Lines are applied from top to bottom, and a refused value does not simply leave the line
    // before it in force: in the row with 30 followed by "often", the interval ends at its default
    // of 10.
    const RoundTripCase cases[] = {
        {"bad value keeps the default and is replaced",
         "G_BitDepth abc\n",
         [] { EXPECT_EQ(G_BitDepth.get(), 0.0); },
         {"G_BitDepth 0.0"},
         {"G_BitDepth abc"},
         "param.txt: ignored invalid value for G_BitDepth: 'abc'"},
        {"orphan key line is ignored and dropped",
         "G_BitDepth\nG_HoleDepth 12000\n",
         [] { EXPECT_EQ(G_HoleDepth.get(), 12000.0); },
         {"G_BitDepth 0.0", "G_HoleDepth 12000.0"},
         {"G_BitDepth"},
         ""},
        {"unlock never survives a restart",
         "G_UnlockSystemFunctions 1\n",
         [] { EXPECT_FALSE(G_UnlockSystemFunctions.get()); },
         {"G_UnlockSystemFunctions 0"},
         {},
         ""},
        {"database name keeps only its last component",
         "G_DataBaseFile C:\\jobs\\well7.db\n",
         [] {
             // The backslash separates folders on every platform here, although std::filesystem
             // treats it as an ordinary character outside Windows.
             EXPECT_EQ(G_DataBaseFile.get(), "well7.db");
             // The stored name is joined to the database directory, so a folder given in param.txt
             // cannot move the database elsewhere.
             EXPECT_EQ(get_database_path(), get_db_dir() / "well7.db");
         },
         {"G_DataBaseFile well7.db"},
         {},
         ""},
        {"database name of folders only is refused",
         "G_DataBaseFile C:\\jobs\\..\n",
         [] { EXPECT_EQ(G_DataBaseFile.get(), "vesperline.db"); },
         {"G_DataBaseFile vesperline.db"},
         {},
         "ignored invalid value for G_DataBaseFile"},
        {"zoom as a percentage",
         "G_GasChartZoom 45\nG_LagChartZoom 250\n",
         [] {
             // Values above 1 are read as percentages: 45 becomes 0.45, and 250 becomes 2.5, which
             // is then capped at 1.0. The save writes the fraction, so the next read leaves it
             // unchanged.
             EXPECT_DOUBLE_EQ(G_GasChartZoom.get(), 0.45);
             EXPECT_EQ(G_LagChartZoom.get(), 1.0);
         },
         {"G_GasChartZoom 0.45", "G_LagChartZoom 1.0"},
         {},
         ""},
        {"zoom below zero, not a number, infinite",
         "G_LagChartZoom -3\nG_GasChartZoom nan\n",
         [] {
             // A negative zoom is clamped to 0. The word nan does parse as a number and gets 0.5,
             // unlike "wide" in the next row, which is refused and leaves the default of 0.3.
             EXPECT_EQ(G_LagChartZoom.get(), 0.0);
             EXPECT_EQ(G_GasChartZoom.get(), 0.5);
         },
         {"G_LagChartZoom 0.0", "G_GasChartZoom 0.5"},
         {},
         ""},
        {"zoom that is no number at all keeps its value",
         "G_GasChartZoom wide\n",
         [] { EXPECT_EQ(G_GasChartZoom.get(), 0.3); },
         {"G_GasChartZoom 0.3"},
         {},
         "ignored invalid value for G_GasChartZoom: 'wide'"},
        {"integers are truncated reals",
         "G_VESPERLINE_BAUD 9600.7\nG_PumpsOnFlag 1e0\nG_LagWitsDepthMode -2.9\n",
         [] {
             // Integer settings go through a real number and are cut toward zero, so -2.9 gives
             // -2. This differs from checked_int, which rounds down and would give -3.
             EXPECT_EQ(G_VESPERLINE_BAUD.get(), 9600);
             EXPECT_EQ(G_PumpsOnFlag.get(), 1);
             EXPECT_EQ(G_LagWitsDepthMode.get(), -2);
         },
         {"G_VESPERLINE_BAUD 9600", "G_PumpsOnFlag 1", "G_LagWitsDepthMode -2"},
         {},
         ""},
        {"integer too large for its global is refused",
         "G_PumpsOnFlag 3e9\n",
         [] { EXPECT_EQ(G_PumpsOnFlag.get(), 0); },
         {"G_PumpsOnFlag 0"},
         {},
         "ignored invalid value for G_PumpsOnFlag: '3e9'"},
        {"non-finite reals are refused",
         "G_Supplied_LagFtPerMin inf\nG_TotalStrokes nan\nG_VESPERLINE_BAUD -inf\n",
         [] {
             // Unlike the zoom settings, plain reals and integers refuse nan and both infinities,
             // and the defaults stay in place.
             EXPECT_EQ(G_Supplied_LagFtPerMin.get(), 268.5);
             EXPECT_EQ(G_TotalStrokes.get(), 0.0);
             EXPECT_EQ(G_VESPERLINE_BAUD.get(), 115200);
         },
         {"G_Supplied_LagFtPerMin 268.5", "G_TotalStrokes 0.0", "G_VESPERLINE_BAUD 115200"},
         {},
         "ignored invalid value for G_TotalStrokes: 'nan'"},
        {"bool words",
         "G_AlarmSoundOn yes\nG_AlarmTextOn 2\nG_WitsSerialIn TRUE\nG_CorvaneUploadEnabled off\n",
         [] {
             // Words count in capitals too, but a number other than 1 is not taken as true: 2
             // leaves the flag off.
             EXPECT_TRUE(G_AlarmSoundOn.get());
             EXPECT_FALSE(G_AlarmTextOn.get());
             EXPECT_TRUE(G_WitsSerialIn.get());
             EXPECT_FALSE(G_CorvaneUploadEnabled.get());
         },
         {"G_AlarmSoundOn 1", "G_AlarmTextOn 0", "G_WitsSerialIn 1", "G_CorvaneUploadEnabled 0"},
         {},
         ""},
        {"multi-line notes",
         "G_OperatorNotes a\\nb\nG_AlarmMessage C:\\notes\n",
         [] {
             // The file holds a backslash followed by an n. Reading turns the pair into one line
             // break and saving turns it back, so a note with several lines still takes a single
             // line in the file.
             EXPECT_EQ(G_OperatorNotes.get(), "a\nb");
             EXPECT_EQ(G_AlarmMessage.get(), "C:\notes");  // backslash and n always read as a break
         },
         {"G_OperatorNotes a\\nb", "G_AlarmMessage C:\\notes"},
         {},
         ""},
        {"reals in shortest form, exponent outside 0.0001 to 1e16",
         "G_LasGammaLagFt 0.00001\nG_TotalStrokes 1e16\nG_Azimuth 0.0001\nG_HoleDepth 9999999999999998\n",
         [] {},
         {"G_LasGammaLagFt 1e-05", "G_TotalStrokes 1e+16", "G_Azimuth 0.0001", "G_HoleDepth 9999999999999998.0"},
         {},
         ""},
        {"later line wins; values keep inner blanks",
         "G_JobNumber A\nG_JobNumber  B 7 \nG_LASFilename well 7.las\n",
         [] {
             // Blanks around the value are cut and those inside it stay, so "  B 7 " is read as "B
             // 7". The earlier line for the same key is not written again.
             EXPECT_EQ(G_JobNumber.get(), "B 7");
             EXPECT_EQ(G_LASFilename.get(), "well 7.las");
         },
         {"G_JobNumber B 7", "G_LASFilename well 7.las"},
         {"G_JobNumber A"},
         ""},
        {"LAS interval is a truncated real",
         "G_SecondLasIntervalMinutes 30.9\nG_SecondLASFilename copy.las\n",
         [] { EXPECT_EQ(G_SecondLasIntervalMinutes.get(), 30); },
         {"G_SecondLasIntervalMinutes 30"},
         {},
         ""},
        {"LAS interval not a number",
         "G_SecondLasIntervalMinutes 30\nG_SecondLasIntervalMinutes often\n",
         [] { EXPECT_EQ(G_SecondLasIntervalMinutes.get(), 10); },
         {"G_SecondLasIntervalMinutes 10"},
         {},
         "ignored invalid value for G_SecondLasIntervalMinutes: 'often'"},
        {"unit serial is normalised",
         "G_UnitSerialNum 12345\n",
         [] { EXPECT_EQ(G_UnitSerialNum.get(), "2345"); },
         {"G_UnitSerialNum 2345"},
         {},
         ""},
        {"installation keys are read and carried over as they stand",
         "G_CORVANE_HOST   svc.example:8443\nG_PublisherKey ab12\n",
         [] {
             // The global gets the trimmed value, yet the saved line keeps its three blanks: it is
             // copied from the old file and not built from the global.
             EXPECT_EQ(G_CORVANE_HOST.get(), "svc.example:8443");
             EXPECT_EQ(G_PublisherKey.get(), "ab12");
         },
         {"G_CORVANE_HOST   svc.example:8443", "G_PublisherKey ab12"},
         {},
         ""},
        {"the USER CONTROL key is never kept here",
         "G_UserControlSecret s3cr3t-value\n",
         [] {},
         {},
         {"G_UserControlSecret s3cr3t-value"},
         "G_UserControlSecret does not belong in this file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a row could pass on a value left behind by the row before it.
        reset_globals_to_defaults();
        write_param(c.file);
        read_param();
        c.check();
        // Stops here on failure, because the file would still hold the planted text and the line
        // checks below would judge the input instead of the output.
        ASSERT_TRUE(save_param());
        const auto lines = saved_lines();
        for (const auto& line : c.written) {
            EXPECT_TRUE(has_line(lines, line)) << line;
        }
        // Whole lines are compared, so the bare "G_BitDepth" can be absent while "G_BitDepth 0.0"
        // is present.
        for (const auto& line : c.not_written) {
            EXPECT_FALSE(has_line(lines, line)) << line;
        }
        if (!c.warning.empty()) {
            EXPECT_NE(log_text().find(c.warning), std::string::npos) << c.warning;
        }
    }
    // The warning may name the key but must not repeat its value, so the whole log of all cases is
    // searched.
    EXPECT_EQ(log_text().find("s3cr3t"), std::string::npos);
}

TEST_F(ParamTest, SavedFileOrder) {
    // The input mixes every kind of line out of order: free text, settings, an unknown key,
    // numbered bank lines with a repeat and a bad index, and an installation key. Saving has to
    // sort them into fixed groups without losing the unknown ones.
    write_param(
        "# old comment\n"
        "This is the param.txt file (edited)\n"
        "G_SomethingOld 5\n"
        "Modify at will\n"
        "G_GCkBx 7 1\n"
        "G_BitDepth 5\n"
        "G_GCkBx 5 0\n"
        "G_AlarmConditionCkBx 3 0\n"
        "G_LASCkBx 2 1\n"
        "FilesLasCkFg zeta red\n"
        "FilesLasCkFg alpha blue\n"
        "G_GCkBx 5 1\n"
        "G_GCkBx x 1\n"
        "G_GCkBx 20 1\n"
        "G_CORVANE_HOST svc.example\n"
        "junk-without-blank\n"
        "\n");
    read_param();
    ASSERT_TRUE(save_param());
    const auto lines = saved_lines();

    // Free text opens the file in its old order, and a word without a value counts as free text.
    // The line starting with # does not; it belongs to the tail.
    const std::vector<std::string> head{"This is the param.txt file (edited)", "Modify at will", "junk-without-blank",
                                        ""};
    // The three tables hold 50 + 17 + 14 = 81 settings, and one blank line stands before the last
    // table, which makes 82. The check keeps the indexing below inside the vector.
    ASSERT_GT(lines.size(), head.size() + 82);
    EXPECT_EQ(std::vector(lines.begin(), lines.begin() + 4), head);
    size_t at = head.size();
    for (const auto& table : kTables) {
        // Spans have no equality operator, so the table is recognised by the address of its data.
        if (table.data() == VL_RUNTIME_PARAM_SPECS.data()) {
            EXPECT_EQ(lines[at++], "");
        }
        for (const auto& spec : table) {
            // Only the key is compared: the order of the specs in each table is the order of the
            // lines in the file.
            EXPECT_EQ(key_of(lines[at++]), spec.key);
        }
    }
    // Bank lines are grouped by key and sorted by number, so 7 comes before 20; as text it would
    // come after. The later "5 1" replaces "5 0", and index 20 is written with 0 although the
    // input has 1. The line with index x cannot be sorted and follows the groups as it stands.
    // After it come the remaining lines in their old order.
    const std::vector<std::string> tail{
        "G_GCkBx 5 1",
        "G_GCkBx 7 1",
        "G_GCkBx 20 0",
        "G_LASCkBx 2 1",
        "G_AlarmConditionCkBx 3 0",
        "FilesLasCkFg alpha blue",
        "FilesLasCkFg zeta red",
        "G_GCkBx x 1",
        "# old comment",
        "G_SomethingOld 5",
        "G_CORVANE_HOST svc.example",
    };
    EXPECT_EQ(std::vector(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end()), tail);
    // lines_of accepts either line end and a missing last one, so the expected bytes are rebuilt
    // here to check both.
    std::string with_platform_line_ends;
    for (const auto& line : lines) {
        with_platform_line_ends += line + std::string(kLineEnd);
    }
    EXPECT_EQ(param_text(), with_platform_line_ends);  // every line, the last one too

    // A second save of the same globals writes the same bytes.
    const std::string first = param_text();
    // This save starts from its own output, so a header or blank line added on each save would
    // show up here.
    ASSERT_TRUE(save_param());
    EXPECT_EQ(param_text(), first);
}

TEST_F(ParamTest, WithoutAFileTheDefaultsStandAndTheFirstSaveWritesTheBuiltInHeader) {
    // Emptied on purpose, to show that read_param fills it even when there is no file to read.
    G_RecordCEntry2.set("");
    read_param();
    EXPECT_FALSE(std::filesystem::exists(get_param_file_path()));
    EXPECT_NE(log_text().find("param.txt not found at"), std::string::npos);
    EXPECT_EQ(G_RecordCEntry2.get(), "WITS_C");  // empty WITS record settings take their defaults

    // The save has to create the missing directory itself.
    std::filesystem::remove_all(dir_ / "DEPENDENT");
    ASSERT_TRUE(save_param());
    const auto lines = saved_lines();
    // Guards the fixed indexes up to 6 used below.
    ASSERT_GT(lines.size(), 6u);
    EXPECT_EQ(std::vector(lines.begin(), lines.begin() + 5),
              std::vector<std::string>(VL_PARAM_HEADER_LINES.begin(), VL_PARAM_HEADER_LINES.end()));
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "G_DataBaseFile vesperline.db");
}

TEST_F(ParamTest, EverySettingSurvivesARestart) {
    // Give every setting a value other than its default, save, start again from the defaults,
    // read: every global comes back, and saving again writes the same file.
    const auto each_spec = [](auto&& fn) {
        for (const auto& table : kTables) {
            std::ranges::for_each(table, fn);
        }
    };
    // Picks a value by the type and kind of the setting. Each must differ from the default where
    // the rules permit it and must also pass through saving and reading unchanged, or the
    // comparison would blame the file for a normal clean-up.
    const auto non_default = [](const ParamSpec& spec) {
        std::visit(
            [&]<class T>(Global<T>* g) {
                if constexpr (std::is_same_v<T, bool>) {
                    // An AlwaysOff setting comes back off after a restart, so true could not
                    // survive the round trip.
                    g->set(spec.kind != ParamKind::AlwaysOff && !g->default_value());
                } else if constexpr (std::is_integral_v<T>) {
                    g->set(g->default_value() + 7);
                } else if constexpr (std::is_same_v<T, double>) {
                    // A zoom has to lie between 0 and 1, or reading would scale or clamp it. Other
                    // reals take an offset that gives them a fractional part.
                    g->set(spec.kind == ParamKind::Zoom ? 0.25 : g->default_value() - 1234.0625);
                } else if (spec.kind == ParamKind::MultiLine) {
                    // Covers an empty line in the middle and a two-byte UTF-8 character.
                    g->set("first line\nsecond\n\nfourth \xC3\xA9");
                } else {
                    // The serial is normalised to four digits, so it needs a value already in that
                    // form. Other texts contain their own key, which exposes two settings that
                    // were swapped.
                    g->set(spec.key == "G_UnitSerialNum" ? "5123" : fmt::format("{} x y", spec.key));
                }
            },
            spec.target);
    };
    each_spec(non_default);
    ASSERT_TRUE(save_param());
    const std::string first = param_text();

    reset_globals_to_defaults();
    read_param();
    const auto expect_non_default = [&](const ParamSpec& spec) {
        std::visit(
            [&]<class T>(Global<T>* g) {
                // The loaded value is copied first, because the next call overwrites the global
                // with the expected value. That way the expected values come from the same code
                // that produced them before the save.
                const T loaded = g->get();
                non_default(spec);
                EXPECT_EQ(loaded, g->get()) << spec.key;
            },
            spec.target);
    };
    each_spec(expect_non_default);
    ASSERT_TRUE(save_param());
    EXPECT_EQ(param_text(), first);
}

TEST_F(ParamTest, LineEndsByteOrderMarkAndBadBytesOnReading) {
    const std::pair<const char*, std::string> cases[] = {
        {"CR LF", "G_JobNumber J1\r\nG_BitDepth 5\r\n"},
        {"CR", "G_JobNumber J1\rG_BitDepth 5\r"},
        {"LF, no final end", "G_JobNumber J1\nG_BitDepth 5"},
        {"byte-order mark", "\xEF\xBB\xBFG_JobNumber J1\nG_BitDepth 5\n"},
    };
    // All four forms must give the same two values. A byte-order mark left in place would become
    // part of the first key, and a CR left in place part of a value.
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        reset_globals_to_defaults();
        write_param(text);
        read_param();
        EXPECT_EQ(G_JobNumber.get(), "J1");
        EXPECT_EQ(G_BitDepth.get(), 5.0);
    }
    // The literal is split after \xFF because a hex escape takes in every hex digit that follows,
    // including the 1. Neither FF nor a lone E9 is valid UTF-8, and each is replaced by U+FFFD,
    // the bytes EF BF BD.
    write_param(
        "G_JobNumber J\xFF"
        "1\n# caf\xE9\n");
    read_param();
    EXPECT_EQ(G_JobNumber.get(),
              "J\xEF\xBF\xBD"
              "1");
    ASSERT_TRUE(save_param());
    EXPECT_TRUE(has_line(saved_lines(), "# caf\xEF\xBF\xBD"));
}

TEST_F(ParamTest, SingleLineTextNeverSpillsIntoAnotherLine) {
    // The line break has to become a blank. Written as it is, the second half would be a line of
    // its own and would be read back as the database name.
    G_AlarmPhone.set("555 0101\nG_DataBaseFile other.db");
    ASSERT_TRUE(save_param());
    reset_globals_to_defaults();
    read_param();
    EXPECT_EQ(G_AlarmPhone.get(), "555 0101 G_DataBaseFile other.db");
    EXPECT_EQ(G_DataBaseFile.get(), "vesperline.db");
}

TEST(ChartZoom, Normalisation) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // 1.0 is still a fraction and stays whole; only larger values are divided by 100. So 100.5
    // gives 1.005 and is capped at 1.0, as infinity is. Only nan has no place in the range and
    // gets 0.5.
    const std::pair<double, double> cases[] = {
        {0.3, 0.3},  {1.0, 1.0},          {45.0, 0.45}, {100.0, 1.0}, {100.5, 1.0},
        {-3.0, 0.0}, {std::nan(""), 0.5}, {kInf, 1.0},  {-kInf, 0.0},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_DOUBLE_EQ(normalize_chart_zoom(in), out) << in;
    }
}

// --- The layers above -----------------------------------------------------------------------

TEST_F(ParamTest, BankLinesComeFromTheLiveBanksTheQuitSnapshotOrTheFile) {
    write_param("G_GCkBx 5 1\nG_GCkBx 6 1\nG_SomethingOld 5\n");
    // The is_ui_thread hook returns this flag, so the test can act as either thread without
    // starting one.
    bool ui_thread = true;
    std::vector<std::string> snapshot;
    int collected = 0;
    bool suppressed = false;
    std::vector<std::pair<std::string, std::string>> applied;
    ParamHooks hooks;
    hooks.is_ui_thread = [&] { return ui_thread; };
    hooks.las_snapshot_safe = [] { return true; };
    // Differs from the bank lines in the file, so a saved line shows which source it came from.
    hooks.append_las_param_lines = [](std::vector<std::string>& out) { out.push_back("G_GCkBx 0 1"); };
    hooks.append_las_checkbox_snapshot_lines = [&](std::vector<std::string>& out) {
        out.insert(out.end(), snapshot.begin(), snapshot.end());
    };
    hooks.collect_widget_values = [&] {
        // The flag is true only while param_traces_suppressed runs its body, which proves that the
        // widgets are collected inside that call.
        EXPECT_TRUE(suppressed);
        ++collected;
        G_JobNumber.set("typed");
    };
    hooks.param_traces_suppressed = [&](const std::function<void()>& body) {
        suppressed = true;
        body();
        suppressed = false;
    };
    hooks.apply_las_param_line = [&](std::string_view key, std::string_view value) {
        applied.emplace_back(key, value);
        return true;
    };
    set_param_hooks(hooks);

    read_param();
    // The hook gets everything after the key as one value, in file order. The unknown
    // G_SomethingOld line does not reach it.
    EXPECT_EQ(applied, (std::vector<std::pair<std::string, std::string>>{{"G_GCkBx", "5 1"}, {"G_GCkBx", "6 1"}}));

    ASSERT_TRUE(save_param());  // UI thread: widgets collected, live banks written
    EXPECT_EQ(collected, 1);
    auto lines = saved_lines();
    EXPECT_TRUE(has_line(lines, "G_JobNumber typed"));
    EXPECT_TRUE(has_line(lines, "G_GCkBx 0 1"));
    // Live bank lines replace those of the file; the two sets are not merged.
    EXPECT_FALSE(has_line(lines, "G_GCkBx 5 1"));
    EXPECT_EQ(lines.back(), "G_SomethingOld 5");

    ui_thread = false;  // another thread: no widgets; the quit snapshot when there is one
    snapshot = {"G_GCkBx 3 1"};
    // Had the widgets been read again, the collecting hook would have put "typed" back over this
    // value.
    G_JobNumber.set("from packet");
    ASSERT_TRUE(save_param());
    EXPECT_EQ(collected, 1);
    lines = saved_lines();
    EXPECT_TRUE(has_line(lines, "G_JobNumber from packet"));
    EXPECT_TRUE(has_line(lines, "G_GCkBx 3 1"));
    EXPECT_FALSE(has_line(lines, "G_GCkBx 0 1"));

    snapshot.clear();  // no snapshot: the file's own bank lines stay
    ASSERT_TRUE(save_param());
    EXPECT_TRUE(has_line(saved_lines(), "G_GCkBx 3 1"));

    ui_thread = true;  // once shutdown is requested the widgets are no longer read
    // The UI flag is on again, so an unchanged count can only come from the shutdown request.
    request_program_shutdown("test");
    ASSERT_TRUE(save_param());
    EXPECT_EQ(collected, 1);
}

TEST_F(ParamTest, FailingHooksDoNotStopReadingOrSaving) {
    // The bank line comes first, so its hook throws before the job number is reached; reading must
    // go on to the next line.
    write_param("G_GCkBx 5 1\nG_JobNumber J1\n");
    ParamHooks hooks;
    hooks.is_ui_thread = [] { return true; };
    hooks.collect_widget_values = [] { throw std::runtime_error("widget gone"); };
    // The return type is spelled out because a lambda that only throws is deduced as void and
    // would not fit a hook returning bool.
    hooks.apply_las_param_line = [](std::string_view, std::string_view) -> bool {
        throw std::runtime_error("bank gone");
    };
    hooks.las_snapshot_safe = [] { return true; };
    hooks.append_las_param_lines = [](std::vector<std::string>&) { throw std::runtime_error("bank gone"); };
    set_param_hooks(hooks);
    read_param();
    EXPECT_EQ(G_JobNumber.get(), "J1");
    ASSERT_TRUE(save_param());
    // The hook for live banks threw, so the bank line already in the file is kept instead of being
    // lost.
    EXPECT_TRUE(has_line(saved_lines(), "G_GCkBx 5 1"));
    EXPECT_NE(log_text().find("collect_widget_values before save_param"), std::string::npos);
}

// --- Failures and threads -------------------------------------------------------------------

#if !defined(_WIN32)
/// Makes every write beyond a few bytes fail for as long as it lives (the disk is "full").
class FullDisk {
public:
    FullDisk() {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Must come before the limit is lowered: by default SIGXFSZ ends the process. When it is
        // ignored, the write fails with an error that the program can handle.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        // Starts from the saved limits so that the hard limit stays as it was. Only the soft one
        // drops, and a process without special rights may raise that again.
        rlimit small = saved_;
        small.rlim_cur = 64;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FullDisk() {
        // Undone in reverse: the limit is lifted while the signal is still ignored.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

TEST_F(ParamTest, FailedSaveLeavesTheOldFileAndTheStoredSerial) {
    write_param("G_UnitSerialNum 5001\n# keep me\n");
    read_param();
    ASSERT_TRUE(save_param());
    const std::string before = param_text();
    int refreshed = 0;
    ParamHooks hooks;
    hooks.refresh_instrument_serial_display = [&] { ++refreshed; };
    set_param_hooks(hooks);
    {
        // The limit holds for the whole process until the end of this block. The settings file is
        // far longer than 64 bytes, so neither save can finish.
        FullDisk full;
        G_BitDepth.set(1500.0);
        EXPECT_FALSE(save_param());
        EXPECT_FALSE(update_unit_serial_from_packet("*5123_J1"));
    }  // (the log file could not take the failure record either)
    EXPECT_EQ(param_text(), before);
    // The global must go back to the stored serial. Had it kept 5123, the next packet with that
    // serial would count as no change and would never be saved.
    EXPECT_EQ(G_UnitSerialNum.get(), "5001");
    EXPECT_EQ(refreshed, 0);
    // param.txt must be the only entry, so the failed saves removed whatever they had begun to
    // write.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "DEPENDENT"), {}), 1);  // no leftovers

    EXPECT_TRUE(update_unit_serial_from_packet("*5123_J1"));  // the next packet tries again
    EXPECT_EQ(G_UnitSerialNum.get(), "5123");
    EXPECT_TRUE(has_line(saved_lines(), "G_UnitSerialNum 5123"));
    EXPECT_EQ(refreshed, 1);
}
#endif

TEST_F(ParamTest, ConcurrentSavesNeverTearTheFile) {
    write_param("G_GCkBx 1 1\n# keep me\n");
    read_param();
    ASSERT_TRUE(save_param());
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            std::string bytes;  // read as the program reads it, with the file open while saves replace it
            read_file_bytes(get_param_file_path(), bytes);
            const auto lines = lines_of(bytes);  // an empty read is torn too
            // The test for an empty list comes first, since front and back need at least one line.
            // The total is exact: the header, two blank lines, the 81 settings, the bank line and
            // the comment.
            const bool whole = !lines.empty() && lines.front() == VL_PARAM_HEADER_LINES[0] &&
                               lines.back() == "# keep me" && std::ranges::count(lines, "# keep me") == 1 &&
                               std::ranges::count(lines, "G_GCkBx 1 1") == 1 &&
                               lines.size() == VL_PARAM_HEADER_LINES.size() + 2 + 50 + 17 + 14 + 2;
            torn += whole ? 0 : 1;
            // A moment between reads, as any reader leaves: where the system cannot rename over
            // an open file (FAT, older Windows, Wine), the replace waits for such a moment.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Each thread changes its own global, but every save writes all of them, so the two savers
    // compete for the same file.
    const auto saver = [](Global<double>& value) {
        for (int i = 0; i < 40; ++i) {
            value.set(i);
            EXPECT_TRUE(save_param());
        }
    };
    std::thread a(saver, std::ref(G_BitDepth));
    std::thread b(saver, std::ref(G_HoleDepth));
    a.join();
    b.join();
    // Set only after both savers have ended, so the reader keeps checking through the last
    // replacement.
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    const auto lines = saved_lines();
    // Each thread sets 39 before its final save, so whichever save comes last has to write both
    // values.
    EXPECT_TRUE(has_line(lines, "G_BitDepth 39.0"));
    EXPECT_TRUE(has_line(lines, "G_HoleDepth 39.0"));
}

// --- Serial and job number from gas packets -------------------------------------------------

TEST(PacketField, SerialAndJob) {
    // The field is split at its first underscore: the serial stands before it and the job number
    // after it, so "A_B" stays one job. Without an underscore the job is empty.
    struct Case {
        const char* field;
        const char* serial;
        const char* job;
    };
    // Stars and blanks around the parts are dropped. If the serial part has digits, only these
    // count, cut to the last four or padded with zeros: 12345 gives 2345, 302 gives 0302, and A1B2
    // gives 12 and then 0012. Without any digit the text stays as it is, as ABC does.
    const Case cases[] = {
        {"*5123_JOB42", "5123", "JOB42"},
        {"*302_7", "0302", "7"},
        {"*12345_A_B", "2345", "A_B"},
        {"*0042", "0042", ""},
        {"*ABC", "ABC", ""},
        {"  * 5123 _ J 9  ", "5123", "J 9"},
        {"5123_J1", "5123", "J1"},
        {"*5123XYZ", "5123", ""},
        {"*A1B2_x", "0012", "x"},
        {"*_JOB", "", "JOB"},
        {"*", "", ""},
        {"", "", ""},
        {"**5123_J", "5123", "J"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serial_from_packet_field(c.field), c.serial) << c.field;
        EXPECT_EQ(job_from_packet_field(c.field), c.job) << c.field;
    }
}

TEST_F(ParamTest, UnitSerialFromPacketSavesOnlyOnAChange) {
    int synced = 0;
    int refreshed = 0;
    ParamHooks hooks;
    hooks.sync_g_serial_num = [&] { ++synced; };
    hooks.refresh_instrument_serial_display = [&] { ++refreshed; };
    set_param_hooks(hooks);
    G_UnitSerialNum.set("5123");

    // The same serial and a missing serial both count as no change. The file that still does not
    // exist afterwards proves that neither call saved.
    EXPECT_FALSE(update_unit_serial_from_packet("*5123_J1"));
    EXPECT_FALSE(update_unit_serial_from_packet("*_J1"));
    EXPECT_FALSE(std::filesystem::exists(get_param_file_path()));

    EXPECT_TRUE(update_unit_serial_from_packet("*5124_J1"));
    EXPECT_EQ(G_UnitSerialNum.get(), "5124");
    EXPECT_TRUE(has_line(saved_lines(), "G_UnitSerialNum 5124"));
    EXPECT_EQ(synced, 1);
    EXPECT_EQ(refreshed, 1);
    EXPECT_NE(log_text().find("G_UnitSerialNum updated from incoming packet: 5123 -> 5124"), std::string::npos);
}

TEST_F(ParamTest, JobNumberComesFromTheFirstPacketThatCarriesOne) {
    int refreshed = 0;
    ParamHooks hooks;
    hooks.refresh_instrument_job_display_from_packet = [&] { ++refreshed; };
    set_param_hooks(hooks);

    // A packet without a job number does not use up the first-packet flag, so the next one can
    // still supply it.
    EXPECT_FALSE(update_job_number_from_packet("*5123"));
    EXPECT_FALSE(G_JobNumberFirstPacketApplied.get());
    EXPECT_TRUE(update_job_number_from_packet("*5123_J1"));
    // The flag is set by now, so a different job number in a later packet is ignored.
    EXPECT_FALSE(update_job_number_from_packet("*5123_J2"));
    EXPECT_EQ(G_JobNumber.get(), "J1");
    EXPECT_EQ(refreshed, 1);
    EXPECT_FALSE(std::filesystem::exists(get_param_file_path()));  // saved with the next save
}

TEST_F(ParamTest, JobNumberSeededFromTheNewestStoredPacket) {
    const auto db = dir_ / "job.db";
    {
        // The inner block closes this connection before the seeding code opens the same file.
        Database conn(db, 5.0);
        conn.exec("CREATE TABLE VLPackets (PktKey INTEGER PRIMARY KEY AUTOINCREMENT,SerNumJobNum TEXT)");
        // The newest row has an empty text and is passed over, so the job comes from the row
        // before it: J9, not J8.
        conn.exec("INSERT INTO VLPackets(SerNumJobNum) VALUES('5123_J8'),('5123_J9'),('')");
    }
    // A job number of blanks only counts as not set.
    G_JobNumber.set("  ");
    seed_job_number_from_database(db);
    EXPECT_EQ(G_JobNumber.get(), "J9");

    G_JobNumber.set("K1");  // a job number already set stays
    seed_job_number_from_database(db);
    EXPECT_EQ(G_JobNumber.get(), "K1");

    G_JobNumber.set("");  // an unreadable or empty path changes nothing
    seed_job_number_from_database(dir_ / "missing.db");
    seed_job_number_from_database({});
    EXPECT_EQ(G_JobNumber.get(), "");
    // The failure is reported only in the log; the caller sees neither an exception nor a changed
    // job number.
    EXPECT_NE(log_text().find("seed_job_number_from_database failed"), std::string::npos);
}

}  // namespace vl
