// The All Data tab: the checklist lines of param.txt, how a live value is shown, and the tab as
// the operator sees it, redrawing while selected.
#include "ui/VL_GuiAllData.h"

#include "core/link/VL_PacketStore.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Paths.h"
#include "core/store/VL_RealTimeData.h"
#include "support/VL_TempDir.h"
#include "ui/kit/VL_Banks.h"
#include "ui/kit/VL_KitFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace vl {
namespace {

// Gives each test an empty checklist bank and no live values. Both are shared by the whole
// process, so what one test leaves behind would show in the next.
class AllDataTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        reset_banks();
        reset_all_data_bank();
        clear_live_values();
        // Hands lines that begin with the checklist's key to this tab's bank. Without an owner,
        // apply_las_param_line would not reach it in the tests below.
        set_bank_line_owner(ALL_DATA_KEY, all_data_bank_line_owner());
    }
    void TearDown() override {
        // The tab goes first, while the values and banks it reads are still there. In a test that
        // opened no tab the pointer is null and the delete does nothing.
        delete notebook;
        QCoreApplication::processEvents();
        clear_live_values();
        reset_all_data_bank();
        reset_banks();
        KitTest::TearDown();
    }

    /// A notebook of nine pages whose last is the All Data tab, shown with `selected` current.
    AllDataTab* open_tab(int selected = ALL_DATA_TAB_INDEX) {
        notebook = new QTabWidget();
        notebook->resize(1300, 760);
        // Empty pages fill the indexes before the All Data tab, so that its own index is
        // ALL_DATA_TAB_INDEX.
        for (int i = 0; i < ALL_DATA_TAB_INDEX; ++i) {
            notebook->addTab(new QWidget(notebook), QString("Tab %1").arg(i));
        }
        auto* page = new QWidget(notebook);
        notebook->addTab(page, "All Data");
        // Selected before the tab is built and shown, so a test can start with another page in
        // front and the All Data tab hidden from the outset.
        notebook->setCurrentIndex(selected);
        AllDataTab* tab = build_all_data_tab(page, notebook);
        notebook->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(notebook));
        return tab;
    }

    // Finds a field by its key and returns the table's own entry. An unknown key throws, so a
    // mistyped one in a test fails with its name.
    static const LiveFieldSpec& spec(std::string_view key) {
        for (const LiveFieldSpec& s : all_data_live_fields()) {
            if (s.key == key) {
                return s;
            }
        }
        throw std::out_of_range(std::string(key));
    }

    // Becomes null by itself when the notebook is destroyed, so TearDown can delete it without a
    // flag.
    QPointer<QTabWidget> notebook;
};

TEST_F(AllDataTest, ChecklistLinesWaitForTheBankAndAreWrittenBack) {
    // Read before the tab exists, in file order: the later line for an index wins.
    EXPECT_TRUE(apply_las_param_line(ALL_DATA_KEY, "2 1"));
    EXPECT_TRUE(apply_las_param_line(ALL_DATA_KEY, "2 0"));
    // Extra spaces are allowed, and a value other than 0 counts as ticked: this 7 is read back as
    // 1 below.
    EXPECT_TRUE(apply_las_param_line(ALL_DATA_KEY, "3   7"));
    // Indexes outside the checklist, 12 and -1, are accepted as well formed but leave no trace in
    // the nine lines written at the end.
    EXPECT_TRUE(apply_las_param_line(ALL_DATA_KEY, "12 1"));
    EXPECT_TRUE(apply_las_param_line(ALL_DATA_KEY, "-1 1"));
    // Refused are lines with a part missing or with a part that is not a whole number.
    for (const char* refused : {"4", "", "4 x", "x 1", "4 1.5"}) {
        EXPECT_FALSE(apply_las_param_line(ALL_DATA_KEY, refused)) << refused;
    }
    std::vector<std::string> lines;
    append_all_data_param_lines(lines);
    // While the bank does not exist nothing is written, not even the lines that wait for it.
    EXPECT_TRUE(lines.empty());

    // Creates the bank and applies the waiting lines in the order they came: index 2 got 1 and
    // then 0, so it ends at 0.
    ensure_all_data_variables();
    ASSERT_EQ(G_AllDataCkBx.size(), ALL_DATA_CHECK_COUNT);
    EXPECT_EQ(G_AllDataCkBx.value(2), 0);
    EXPECT_EQ(G_AllDataCkBx.value(3), 1);
    // Once the bank exists a line takes effect at once.
    EXPECT_TRUE(apply_all_data_param_line("8 1"));
    EXPECT_EQ(G_AllDataCkBx.value(8), 1);

    append_all_data_param_lines(lines);
    // Every index is written, unticked ones too, so a cleared tick replaces an earlier one when
    // the file is read again.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "G_AllDataCkBx 0 0");
    EXPECT_EQ(lines[3], "G_AllDataCkBx 3 1");
    EXPECT_EQ(lines[8], "G_AllDataCkBx 8 1");
}

TEST_F(AllDataTest, ValuesShowByTheirRules) {
    struct Case {
        std::string_view key;
        DisplayValue raw;
        AllDataShown shown;
    };
    // Each expected result is text, text colour and ring colour, where an empty ring means none.
    // Gas shows the steps: 800 is green without a ring, 1200 yellow and 6000 red, both ringed.
    // Flow is ringed at 30 and not at 60. A missing number shows a dash, but a missing flag shows
    // OFF. Numbers lose needless decimals: 12.0004 becomes "12" and 12.34 becomes "12.3".
    const std::vector<Case> cases{
        {"GasUnits", 1200.0, {"1200", "#ffff00", "#ffff00"}},
        {"GasUnits", 6000.0, {"6000", "#ff0000", "#ff0000"}},
        {"GasUnits", 800.0, {"800", "#00ff00", ""}},
        {"GasUnits", {}, {"—", "#00aa00", ""}},
        {"Oxygen", 12.0004, {"12", "#008080", ""}},
        {"Oxygen", 12.34, {"12.3", "#008080", ""}},
        {"CG_Vout", std::string("  1.25-3-4 "), {"1.25-3-4", "#ff6347", ""}},
        {"Oxygen", {}, {"—", "#008080", ""}},
        {"PumpsOnFlag", {}, {"OFF", "#ff6666", ""}},
        {"PumpsOnFlag", std::int64_t{1}, {"ON", "#ffa500", ""}},
        {"OnBottomFlag", std::string("yes"), {"ON", "#ffa500", ""}},
        {"G_WitsFeedActive", std::int64_t{0}, {"NO", "#ff6666", ""}},
        {"Flow_lph", 30.0, {"30", "#4169e1", "#ffff00"}},
        {"Flow_lph", 60.0, {"60", "#4169e1", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(all_data_shown_value(spec(c.key), c.raw, MergedDisplayRow{}), c.shown) << c.key;
    }
    MergedDisplayRow row;
    // The raw value is empty in both calls: the error text comes from the merged row, where code
    // "6" becomes a readable message and no code becomes "No Errors".
    EXPECT_EQ(all_data_shown_value(spec("ErrorStr"), {}, row), (AllDataShown{"No Errors", "#228b22", ""}));
    row.ErrorStr = "6";
    EXPECT_EQ(all_data_shown_value(spec("ErrorStr"), {}, row), (AllDataShown{"Low Sample Flow Rate", "#cc0000", ""}));

    // A field added to or taken from the table has to be counted here as well.
    EXPECT_EQ(all_data_live_fields().size(), 57u);
    EXPECT_EQ(all_data_wits_text({}), "[No WITS channels received]");
}

TEST_F(AllDataTest, APacketAboveTheWarningTurnsItsValueYellowOnTheNextTick) {
    AllDataTab* tab = open_tab();
    // Labels are found by source and field name, so fields from packets start with "star:" and
    // worked-out ones with "computed:".
    QLabel* gas = tab->value_label("star:GasUnits");
    ASSERT_NE(gas, nullptr);
    EXPECT_EQ(gas->text(), "—");
    EXPECT_EQ(tab->value_label("star:PumpsOnFlag")->text(), "OFF");
    EXPECT_EQ(tab->value_label("computed:ErrorStr")->text(), "No Errors");
    EXPECT_EQ(tab->wits_text(), "[No WITS channels received]");

    StarPacketRow row;
    row.GasUnits = 1200.0;
    row.PktKey = 41;
    update_from_star_packet(row);
    update_wits_channels("0108 1234.5");
    // Storing the packet does not touch the label; the tab's timer does that on its next tick, so
    // the test lets events run until the text changes.
    ASSERT_TRUE(test::process_events_until([&] { return gas->text() == "1200"; }));
    // The colours are kept as properties on the label, which lets a test read them without looking
    // at pixels.
    EXPECT_EQ(gas->property("vlColour").toString(), "#ffff00");
    EXPECT_EQ(gas->property("vlRing").toString(), "#ffff00");
    EXPECT_EQ(tab->value_label("star:PktKey")->text(), "41");
    EXPECT_TRUE(tab->wits_text().contains("0108"));
}

TEST_F(AllDataTest, AnotherTabKeepsTheValuesUntilTheTabIsSelected) {
    AllDataTab* tab = open_tab(0);
    QLabel* oxygen = tab->value_label("star:Oxygen");
    StarPacketRow row;
    row.Oxygen = 20.9;
    update_from_star_packet(row);
    // A tick passes: nothing may change while another tab shows.
    QSignalSpy ticks(notebook->findChild<QTimer*>("all_data_refresh_timer"), &QTimer::timeout);
    // Waiting for a real tick makes the next check mean something: the dash is still there because
    // the tab is hidden, not because the timer has yet to fire.
    ASSERT_TRUE(test::process_events_until([&] { return ticks.count() >= 1; }));
    EXPECT_EQ(oxygen->text(), "—");
    // Selecting the tab is enough to bring in the stored value; no new packet is sent.
    notebook->setCurrentIndex(ALL_DATA_TAB_INDEX);
    EXPECT_TRUE(test::process_events_until([&] { return oxygen->text() == "20.9"; }));
}

TEST_F(AllDataTest, TheColumnTemperatureRingFollowsTheSetPointUnderAnUnchangedText) {
    AllDataTab* tab = open_tab();
    QLabel* column = tab->value_label("star:CG_Prs_Temp");
    StarPacketRow row;
    row.CG_Prs_Temp = 150.0;
    update_from_star_packet(row);
    SensorPacketRow sensor;
    sensor.CG_Temp = 150.0;
    update_from_sensor_packet(sensor);
    ASSERT_TRUE(test::process_events_until([&] { return column->text() == "150"; }));
    // Measured and set temperature are both 150, so there is no ring.
    EXPECT_EQ(column->property("vlRing").toString(), "");

    // The set point alone moves to 170, 20 away from the measured 150. The label's text stays the
    // same, so a redraw that skipped labels with unchanged text would miss the new ring.
    sensor.CG_Temp = 170.0;
    update_from_sensor_packet(sensor);
    EXPECT_TRUE(test::process_events_until([&] { return column->property("vlRing").toString() == "#ffff00"; }));
    EXPECT_EQ(column->text(), "150");
}

TEST_F(AllDataTest, ChecklistTicksAndClearedNotesReachTheSettingsFile) {
    install_ui_param_hooks();
    ensure_las_variables();
    G_GUI_Ready.set(true);  // the live banks are written only while the main window is up
    AllDataTab* tab = open_tab();
    auto* item = notebook->findChild<QCheckBox*>("G_AllDataCkBx_4");
    ASSERT_NE(item, nullptr);
    // Clicks near the left edge, on the box itself: a checkbox wider than its text does not react
    // over its full width, so the middle could miss.
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2));
    EXPECT_EQ(G_AllDataCkBx.value(4), 1);

    QPlainTextEdit* notes = tab->notes_view();
    notes->setFocus();
    QTest::keyClicks(notes, "Filter swapped 0600");
    // The file is written some time after the typing, so it is polled. The same file must by then
    // hold the tick made before the notes.
    ASSERT_TRUE(test::process_events_until(
        [] { return test::read_text(get_param_file_path()).find("Filter swapped 0600") != std::string::npos; }));
    EXPECT_NE(test::read_text(get_param_file_path()).find("G_AllDataCkBx 4 1"), std::string::npos);

    auto* print = notebook->findChild<QPushButton*>("all_data_print_report");
    ASSERT_NE(print, nullptr);
    // Printing stays disabled even with an item ticked and notes typed.
    EXPECT_FALSE(print->isEnabled());
    QTest::mouseClick(notebook->findChild<QPushButton*>("all_data_clear_notes"), Qt::LeftButton);
    EXPECT_TRUE(notes->toPlainText().isEmpty());
    // View and stored notes are empty at once, while the settings file follows later and is polled
    // until the old text is gone.
    EXPECT_EQ(G_OperatorNotes.get(), "");
    EXPECT_TRUE(test::process_events_until(
        [] { return test::read_text(get_param_file_path()).find("Filter swapped 0600") == std::string::npos; }));
}

}  // namespace
}  // namespace vl
