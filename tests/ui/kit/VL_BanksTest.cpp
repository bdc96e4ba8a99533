/*
 * Checks how the checkbox banks travel between param.txt, the live variables and the next start.
 * Lines are read before the banks exist and take effect when the window's variables are built; a
 * save turns the banks back into lines. The UI thread saves the live banks, while other threads
 * write the lines of the file or the last snapshot. Keys without an owner are carried through
 * unchanged until one is installed. The tests share the global banks, so a restart is played by
 * dropping the window and resetting that state, leaving the file as the only link.
 */
#include "ui/kit/VL_Banks.h"

#include "ui/kit/VL_GuiParam.h"
#include "ui/kit/VL_KitFixture.h"
#include "ui/kit/VL_Widgets.h"

#include <QWidget>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vl {

namespace {

// Splits text at line feeds and drops a carriage return before them, so the comparisons hold for
// either line ending. Empty text gives no lines, and a last line without a line end still counts.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

/// The program from reading param.txt to a built main window, with the real settings file.
class BankFileTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // The hooks have to be in place before read_param runs, since they connect the bank lines
        // to the settings file.
        install_ui_param_hooks();
    }
    void TearDown() override {
        root_.reset();
        KitTest::TearDown();
    }

    void write_param(const std::string& text) { test::write_text(get_param_file_path(), text); }
    std::vector<std::string> saved_lines() const { return lines_of(test::read_text(get_param_file_path())); }
    // Exactly one match is required, so a line written twice fails just like a missing one.
    bool saved(const std::string& line) const { return std::ranges::count(saved_lines(), line) == 1; }
    /// Position of `line` among the saved lines (-1 when absent).
    long position(const std::string& line) const {
        // The lines are kept in a local because the iterators below point into them; saved_lines()
        // returns a new vector at each call.
        const auto lines = saved_lines();
        const auto it = std::ranges::find(lines, line);
        return it == lines.end() ? -1 : it - lines.begin();
    }

    /// Start-up as far as the banks: read the file, build the window's variables.
    void start() {
        // Reading comes first, as in the program: the bank lines are held until
        // ensure_gui_variables makes the slots they belong to.
        read_param();
        root_ = std::make_unique<QWidget>();
        ensure_gui_variables(root_.get());
        G_GUI_Ready.set(true);
    }
    /// A new process reading what the last one saved.
    void restart() {
        // The window goes before the state it is bound to. After the resets nothing but the saved
        // file carries a value over, and the hooks are installed again before it is read.
        root_.reset();
        reset_gui_param_state();
        reset_globals_to_defaults();
        install_ui_param_hooks();
        start();
    }

    std::unique_ptr<QWidget> root_;
};

}  // namespace

TEST_F(BankFileTest, WithoutBankLinesTheBanksHoldTheirDefaults) {
    start();
    for (const auto& [slot, value] : {std::pair{63, 2}, {66, 1}, {67, 1}, {68, 3}, {64, 0}, {80, 1}, {22, 2}}) {
        EXPECT_EQ(G_GCkBx.value(slot), value) << "G_GCkBx " << slot;
    }
    for (const auto& [slot, value] : {std::pair{0, 3}, {1, 1}, {24, 1}, {39, 1}, {2, 0}, {4, 0}}) {
        EXPECT_EQ(G_LASCkBx.value(slot), value) << "G_LASCkBx " << slot;
    }
    EXPECT_EQ(G_LASCkBx.at(las_wits_code_slot(0)).text(), "0821");
    const std::vector<int> copy = G_LASCkBx.values();
    ASSERT_EQ(copy.size(), 51u);
    EXPECT_EQ(copy[0], 3);
    EXPECT_EQ(copy[las_wits_code_slot(0)], 0);  // text slots read 0
    EXPECT_EQ(G_LASCkBx.at(las_wits_label_slot(5)).text(), "WITS_F");
}

TEST_F(BankFileTest, BankLinesSurviveASaveAndTheNextStart) {
    // Good lines are mixed with ones that must not take effect: a value that is no number, slot
    // 300 beyond the bank, and a depth mode of 9. C1_GU appears twice, and the later colour wins.
    write_param(
        "G_GCkBx 10 1\n"
        "G_GCkBx 20 1\n"
        "G_GCkBx 63 x\n"
        "G_GCkBx 300 1\n"
        "G_GCkBx 68 2\n"
        "G_LASCkBx 4 1\n"
        "G_LASCkBx 0 9\n"
        "G_LASCkBx 35 1\n"
        "FilesLasCkFg C1_GU #ff0000\n"
        "FilesLasCkFg C1_GU #00ff00\n"
        "FilesLasCkFg AAA red\n"
        "G_AllDataCkBx 3 1\n");
    start();

    EXPECT_EQ(G_GCkBx.value(10), 1);
    EXPECT_EQ(G_GCkBx.value(20), 0);  // the unlock never survives a restart
    EXPECT_EQ(G_GCkBx.value(63), 2);  // no whole number: the default stays
    EXPECT_EQ(G_GCkBx.value(68), 2);
    EXPECT_EQ(G_LASCkBx.value(4), 0);  // helium is not offered
    EXPECT_EQ(G_LASCkBx.value(0), 3);  // no such depth mode
    EXPECT_EQ(G_LASCkBx.value(35), 1);
    EXPECT_EQ(G_FilesLasLabelFg.get().at("C1_GU"), "#00ff00");

    // The click goes through a bound checkbox, so the saved "G_GCkBx 11 1" proves the way from
    // widget to bank to file.
    QCheckBox* c1 = bound_checkbox(root_.get(), G_GCkBx, GC_GAS_TRACE_C1, "C1");
    root_->show();
    QTest::mouseClick(c1, Qt::LeftButton);
    // Runs of blanks inside a text value shrink to one: "Gamma    Depth  API" is stored as "Gamma
    // Depth API".
    ASSERT_TRUE(apply_las_param_line("G_LASCkBx", "7 Gamma    Depth  API"));
    EXPECT_EQ(G_LASCkBx.at(7).text(), "Gamma Depth API");
    // The unlock is on in the live bank, yet the save must write slot 20 as 0.
    G_GCkBx.integer(20).set(1);
    ASSERT_TRUE(save_param());

    for (const char* line : {"G_GCkBx 10 1", "G_GCkBx 11 1", "G_GCkBx 20 0", "G_GCkBx 199 0", "G_LASCkBx 4 0",
                             "G_LASCkBx 49 0", "G_AllDataCkBx 3 1"}) {
        EXPECT_TRUE(saved(line)) << line;
    }
    // Saved lines end at slot 199 for G_GCkBx and at 49 for G_LASCkBx, although the latter bank
    // has 51 slots.
    EXPECT_EQ(position("G_GCkBx 200 0"), -1);
    EXPECT_EQ(position("G_LASCkBx 50 0"), -1);
    // Label colours are written in order of their names, not in the order they were read: AAA came
    // last in the file.
    EXPECT_LT(position("FilesLasCkFg AAA red"), position("FilesLasCkFg C1_GU #00ff00"));
    EXPECT_EQ(position("FilesLasCkFg C1_GU #ff0000"), -1);

    restart();
    EXPECT_EQ(G_GCkBx.value(11), 1);
    EXPECT_EQ(G_GCkBx.value(20), 0);
    EXPECT_EQ(G_FilesLasLabelFg.get().at("AAA"), "red");
    // The label's own setting wins over its bank slot.
    EXPECT_EQ(G_LASCkBx.at(7).text(), "Gamma Depth");
}

TEST_F(BankFileTest, BadLinesAreNotTakenAndLinesForOtherSlotsChangeNothing) {
    start();
    // False means the line could not be understood: a missing value, a slot that is no number, a
    // value that is no number, or an unknown key.
    EXPECT_FALSE(apply_las_param_line("G_GCkBx", "12"));
    EXPECT_FALSE(apply_las_param_line("G_GCkBx", "x 1"));
    EXPECT_FALSE(apply_las_param_line("G_GCkBx", "12 y"));
    // Slot 300 is well formed, so the line is accepted although there is nothing to set.
    EXPECT_TRUE(apply_las_param_line("G_GCkBx", "300 1"));
    EXPECT_FALSE(apply_las_param_line("FilesLasCkFg", "C1_GU"));
    EXPECT_FALSE(apply_las_param_line("G_Other", "1 1"));
    EXPECT_TRUE(apply_las_param_line("G_LASCkBx", "2 abc"));
    EXPECT_EQ(G_LASCkBx.value(2), 0);  // an integer slot keeps its value
    EXPECT_EQ(G_GCkBx.value(12), 0);
}

TEST_F(BankFileTest, SavesOnOtherThreadsKeepTheFileLinesUntilASnapshotThenWriteIt) {
    write_param("G_GCkBx 10 1\nG_GCkBx 12 1\nG_AlarmConditionCkBx 4 0\n");
    start();
    G_GCkBx.integer(14).set(1);

    // Joining at once means the file is complete before it is checked. With no snapshot taken yet,
    // this save repeats the bank lines that were read from the file.
    std::thread([] { EXPECT_TRUE(save_param()); }).join();
    EXPECT_TRUE(saved("G_GCkBx 10 1"));
    EXPECT_TRUE(saved("G_AlarmConditionCkBx 4 0"));
    EXPECT_EQ(position("G_GCkBx 14 1"), -1);  // the live bank is not read off the UI thread
    EXPECT_LT(position("G_GCkBx 10 1"), position("G_GCkBx 12 1"));

    // The snapshot copies the live banks on the UI thread, and later saves elsewhere write that
    // copy: slot 14 was set before it and is saved as 1, slot 16 after it and is saved as 0.
    snapshot_all_checkbox_params();
    G_GCkBx.integer(16).set(1);  // after the snapshot: not in it
    std::thread([] { EXPECT_TRUE(save_param()); }).join();
    EXPECT_TRUE(saved("G_GCkBx 14 1"));
    EXPECT_TRUE(saved("G_GCkBx 16 0"));
    EXPECT_TRUE(saved("G_AlarmConditionCkBx 4 0"));  // carried while the Alarms tab does not own it
}

TEST_F(BankFileTest, AnOwnerInstalledLateTakesTheLinesReadBeforeIt) {
    write_param("G_AllDataCkBx 3 1\nG_AllDataCkBx 5 0\n");
    start();
    std::vector<std::string> taken;
    set_bank_line_owner(
        "G_AllDataCkBx",
        {.apply_param_line =
             [&taken](std::string_view value) {
                 taken.emplace_back(value);
                 return true;
             },
         .append_param_lines = [](std::vector<std::string>& lines) { lines.emplace_back("G_AllDataCkBx 3 0"); }});
    // The held lines are handed over during the call itself, in file order and without their key.
    EXPECT_EQ(taken, (std::vector<std::string>{"3 1", "5 0"}));
    ASSERT_TRUE(save_param());
    // From now on the owner alone supplies the lines for this key, so the held "5 0" is no longer
    // written.
    EXPECT_TRUE(saved("G_AllDataCkBx 3 0"));
    EXPECT_EQ(position("G_AllDataCkBx 5 0"), -1);
}

TEST_F(BankFileTest, OtherThreadsReadTheWitsCodesFromThePanelsCopy) {
    start();
    // Setting a code is enough for other threads to see it, with no save or snapshot between.
    // Blanks around it are trimmed, so a code of blanks reads as empty.
    G_LASCkBx.text(las_wits_code_slot(0)).set(" 0713 ");
    G_LASCkBx.text(las_wits_code_slot(1)).set("  ");

    std::string a, b, c, other;
    std::thread([&] {
        a = panel_wits_record_code('A');
        // A small letter names the same channel as its capital, while G lies outside A to F and
        // gives an empty code.
        b = panel_wits_record_code('b');
        c = panel_wits_record_code('C');
        other = panel_wits_record_code('G');
    }).join();
    EXPECT_EQ(a, "0713");
    EXPECT_EQ(b, "");
    EXPECT_EQ(c, "0");  // the setting put into its slot when the banks were made
    EXPECT_EQ(other, "");
}

}  // namespace vl
