// The Real-Time Data window as the operator meets it: the board follows the live-values store
// once a second with its warning outlines, keeps doing so after a minimise, switches its ROP
// cell, scales with the window and shows the console copy.
#include "ui/VL_GuiRealTime.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Paths.h"
#include "core/store/VL_RealTimeData.h"
#include "ui/kit/VL_KitFixture.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace vl {
namespace {

// Holds the main window from which the board is opened. The live values are kept outside any
// window and would carry over to the next test, so they are cleared at both ends.
class RealTimeTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        clear_live_values();
        main = new QWidget();
        main->resize(1000, 700);
        install_centered_popups(main);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    }
    void TearDown() override {
        delete main;
        QCoreApplication::processEvents();
        clear_live_values();
        KitTest::TearDown();
    }

    // Opens the board through the program's own entry point, then fetches the one window it
    // manages. Closing and opening again yields the same object, so cell pointers taken from it
    // stay usable.
    RealTimeDataWindow* open() {
        open_real_time_window(main);
        RealTimeDataWindow* window = real_time_window();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }

    // A warning needs both the colour and the heavier outline; a cell at rest is white with a
    // width of 1.
    static bool outlined(const RtdvCell* cell, std::string_view colour) {
        return cell->outline_colour() == colour && cell->outline_width() == RTDV_WARNING_WIDTH;
    }

    QPointer<QWidget> main;
};

TEST_F(RealTimeTest, GasAboveItsWarningTurnsTheCellsYellowThenRedOnTheNextTick) {
    RealTimeDataWindow* window = open();
    ASSERT_EQ(window->cells().size(), 72u);
    RtdvCell* gas = window->cell("gas");
    RtdvCell* gas_gu = window->cell("gas_gu");
    EXPECT_EQ(gas->outline_colour(), "white");
    EXPECT_EQ(gas->outline_width(), 1);
    // Before any packet a flow of "0" lies outside 50 to 70.
    EXPECT_TRUE(outlined(window->cell("lph"), "#ffff00"));

    // 1200 gas units fall in the yellow range and 6000, further down, in the red. A flow of 60
    // lies within 50 to 70, so the lph cell loses the outline it had before the packet.
    StarPacketRow row;
    row.GasUnits = 1200.0;
    row.SerNumJobNum = "5012-77";
    row.Flow_lph = 60.0;
    update_from_star_packet(row);
    // No refresh is called here: the wait ends only when the window's own timer has picked up the
    // packet.
    ASSERT_TRUE(test::process_events_until([&] { return outlined(gas, "#ffff00"); }));
    EXPECT_EQ(gas->value_text(), "1200.0");
    EXPECT_EQ(gas->value_colour(), "#ffff00");
    EXPECT_TRUE(outlined(gas_gu, "#ffff00"));
    EXPECT_EQ(window->cell("lph")->outline_width(), 1);
    EXPECT_TRUE(window->windowTitle().startsWith("REAL TIME DATA 5012-77"));

    row.GasUnits = 6000.0;
    update_from_star_packet(row);
    ASSERT_TRUE(test::process_events_until([&] { return outlined(gas, "#ff0000"); }));
    EXPECT_EQ(gas->value_colour(), "#ff0000");
    EXPECT_TRUE(outlined(gas_gu, "#ff0000"));

    // Channels are separated by commas, so this text makes two rows in the list.
    update_wits_channels("0108 1234.5,0113 88");
    EXPECT_TRUE(test::process_events_until([&] { return window->wits_list()->count() == 2; }));
}

TEST_F(RealTimeTest, RefreshingGoesOnAfterTheWindowIsRestoredFromMinimised) {
    RealTimeDataWindow* window = open();
    QSignalSpy ticks(window->findChild<QTimer*>("rtdv_refresh_timer"), &QTimer::timeout);
    window->setWindowState(Qt::WindowMinimized);
    // Two ticks are needed, since the first may have been due before the window was minimised. The
    // second shows that the timer goes on in that state.
    ASSERT_TRUE(test::process_events_until([&] { return ticks.count() >= 2; }));
    EXPECT_TRUE(window->refresh_armed());
    EXPECT_TRUE(window->terminal_poll_armed());
    window->setWindowState(Qt::WindowNoState);

    StarPacketRow row;
    row.H2Sppm = 40.0;
    update_from_star_packet(row);
    EXPECT_TRUE(test::process_events_until([&] { return outlined(window->cell("h2s"), "#ffff00"); }));
    // H2S is shown without decimals, unlike gas, whose 1200 reads "1200.0".
    EXPECT_EQ(window->cell("h2s")->value_text(), "40");

    // Closing only hides; the timers stop until the tab opens it again.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->refresh_armed());
    EXPECT_FALSE(window->terminal_poll_armed());
    // The hidden window is given another size so that the check below proves that opening restores
    // the standard one.
    window->resize(900, 800);
    open_real_time_window(main);
    EXPECT_EQ(real_time_window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(RTDV_WIN_W, RTDV_WIN_H));
    EXPECT_TRUE(window->refresh_armed());
}

TEST_F(RealTimeTest, DoubleClickSwitchesTheRopCellAndTheBoardScalesWithTheWindow) {
    RealTimeDataWindow* window = open();
    RtdvCell* rop = window->cell("rop");
    StarPacketRow row;
    row.ROP_Min_Ft = 2.5;
    row.ROP_Ft_Hr = 24.0;
    update_from_star_packet(row);
    // Refreshing directly spares the wait for the next tick.
    window->refresh_fields();
    EXPECT_EQ(rop->caption(), "ROP Min/Ft");
    EXPECT_EQ(rop->value_text(), "2.500");
    // The packet carries both rates and the double click chooses which one the cell shows. Caption
    // and value change at once, without another refresh.
    QTest::mouseDClick(rop, Qt::LeftButton);
    EXPECT_EQ(rop->caption(), "ROP Ft/Hr");
    EXPECT_EQ(rop->value_text(), "24.000");
    QTest::mouseDClick(rop, Qt::LeftButton);
    EXPECT_EQ(rop->caption(), "ROP Min/Ft");

    // With the feed active, a bit at 100.4 against a drilled depth of 103.0 is 2.6 above the
    // bottom, which changes both the caption and the fill.
    G_WitsFeedActive.set(true);
    G_BitDepth.set(100.4);
    row.DrillDepth = 103.0;
    update_from_star_packet(row);
    window->refresh_fields();
    EXPECT_EQ(window->cell("bit")->caption(), "Bit Depth OFF BOTTOM");
    EXPECT_EQ(window->cell("bit")->fill(), "#ffa500");

    RtdvCell* small = window->cell("cg_out");
    const QRect before = small->geometry();
    // This size doubles the board exactly, so the cell's position and size can be compared without
    // rounding. The width splits into 1130 for the board and 380 for the list, the height into
    // 1116 for the board and 284 for the terminal.
    window->resize(1510, 1400);
    ASSERT_TRUE(test::process_events_until([&] { return window->panel()->size() == QSize(1130, 1116); }));
    EXPECT_EQ(small->geometry(), QRect(before.x() * 2, before.y() * 2, before.width() * 2, before.height() * 2));
    EXPECT_EQ(window->wits_list()->geometry(), QRect(1130, 0, 380, 1116));
    EXPECT_EQ(window->terminal()->geometry(), QRect(0, 1116, 1510, 284));
}

TEST_F(RealTimeTest, RestingOnARangedCellShowsItsRange) {
    RealTimeDataWindow* window = open();
    RtdvCell* setpoint = window->cell("cg_out");
    // The offscreen platform reports no pointer crossings, so the crossing is delivered as the
    // system would.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), setpoint->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(setpoint, &enter);
    // The tip does not have to be there at once, so its arrival is waited for; the click below
    // removes it immediately.
    ASSERT_TRUE(test::process_events_until([&] { return setpoint->tip() != nullptr; }));
    const auto* label = setpoint->tip()->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Acceptable: 125 to 185");
    QTest::mouseClick(setpoint, Qt::LeftButton);
    EXPECT_EQ(setpoint->tip(), nullptr);
}

TEST_F(RealTimeTest, TheConsoleCopyReportsAMissingFileAndFollowsTheConsole) {
    // The file has to be gone before the window opens, so that the terminal's first look finds
    // none and says so.
    std::filesystem::remove(get_console_buffer_file_path());
    RealTimeDataWindow* window = open();
    ASSERT_TRUE(test::process_events_until(
        [&] { return window->terminal()->toPlainText().contains("ConsoleBuffer.txt not found:"); }));

    init_console_buffer();
    // Nothing tells the window about this line; its terminal poll has to find it, and the earlier
    // notice must not stop that polling.
    write("success", "Packet 4417 stored");
    EXPECT_TRUE(
        test::process_events_until([&] { return window->terminal()->toPlainText().contains("Packet 4417 stored"); }));
}

}  // namespace
}  // namespace vl
