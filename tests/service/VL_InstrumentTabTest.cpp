// The Instrument tab pressed through its controls: the USER CONTROL gate over every service
// control, the commands the buttons send, the register grid's two layouts, the module set-up
// sequence and the UPDATE SOFTWARE blink.
#include "service/gui/VL_GuiInstrument.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Paths.h"
#include "service/VL_Instrument.h"
#include "service/VL_ServiceTabFixture.h"
#include "service/VL_UserControl.h"
#include "service/gui/VL_GuiCorvaneServer.h"
#include "service/gui/VL_GuiInstrumentUpdate.h"
#include "support/VL_ManualClock.h"
#include "ui/kit/VL_Banks.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiParam.h"
#include "ui/kit/VL_TerminalView.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vl {

namespace {

/// The unit's end of the link as the senders see it.
struct LinkRecorder {
    // Guards commands and echoes, because a sender may call the hook from its own thread while the
    // test reads.
    std::mutex mutex;
    std::vector<std::string> commands;
    // One entry per command sent through the fixture's hook. taken() doesn't clear it, so back()
    // is the echo flag of the latest command.
    std::vector<bool> echoes;
    bool open = true;

    // Hands over the commands and empties the list in one locked step, so each check sees only
    // what was sent since the previous one.
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return std::exchange(commands, {});
    }
};

// Puts a recorder in place of the unit's link and of the dialogs. A press on the tab can then be
// checked by the commands and dialog titles it produced, with nobody there to answer.
class InstrumentTab : public test::ServiceTabTest {
protected:
    void SetUp() override {
        test::ServiceTabTest::SetUp();
        InstrumentLinkHooks hooks;
        // The hooks capture this fixture, so TearDown has to replace them before it is destroyed.
        hooks.port_open = [this] { return link.open; };
        hooks.send_command = [this](std::string_view command, bool echo) {
            std::lock_guard lock(link.mutex);
            link.commands.emplace_back(command);
            link.echoes.push_back(echo);
            // Reports every command as sent, which is what lets the senders go on to reset their
            // entries.
            return true;
        };
        set_instrument_link_hooks(std::move(hooks));
        // The earlier presenter is kept so that TearDown can put it back.
        previous_presenter = set_dialog_presenter([this](const DialogRequest& request) {
            dialogs.push_back(request.title.toStdString());
            return DialogAnswer{.accepted = answer_yes, .declined = !answer_yes};
        });
    }

    void build(bool rawserver = false) {
        // Set before the page is built, so the tab is built with the switch already in its final
        // state.
        G_RawServerButtonEnabled.set(rawserver);
        show_page([this](QWidget* p) { build_instrument_tab(p, nullptr, [this] { ++debug_presses; }); });
        // Lets pending layout and queued work finish before the test looks at the controls.
        QApplication::processEvents();
    }

    // Takes things down from the outside in: windows and page first, then the tab's state, then
    // the presenter and hooks they may still call, and the base fixture last.
    void TearDown() override {
        // Only a test that pressed RAW SERVER has this window; for the others the pointer is null
        // and the block is skipped.
        if (CorvaneServerTerminalWindow* window = corvane_server_terminal()) {
            window->close_window();
            delete window;
        }
        close_page();
        reset_instrument_tab_state();
        set_dialog_presenter(std::move(previous_presenter));
        set_instrument_link_hooks({});
        test::ServiceTabTest::TearDown();
    }

    void type(const char* entry, const QString& text) { find<QLineEdit>(entry)->setText(text); }

    LinkRecorder link;
    std::vector<std::string> dialogs;
    bool answer_yes = true;
    int debug_presses = 0;
    DialogPresenter previous_presenter;
};

/// Every gated control and what pressing it does once the lock is open: the command sent, or the
/// question asked first.
struct GatedButton {
    const char* name;
    // Null when the press sends nothing over the link.
    const char* command;
    // Title of the dialog expected, or null when the button acts without asking. Where both are
    // set, the command goes out only after a yes.
    const char* question;
};
// The numbers come from entries nobody has filled in: SETREG, for example, reads 0 from both of
// its fields.
const std::vector<GatedButton> kGatedButtons{
    {"instrument_readreg", "readreg 0", nullptr},
    {"instrument_setreg", "setreg 0 0", nullptr},
    {"instrument_setdepth", "setdepth 0", nullptr},
    {"instrument_version", "ver", nullptr},
    {"instrument_shut_down", "shutdown", nullptr},
    {"instrument_zero_prs_sensors", "calibrate vac", "ZERO PRS SENSORS"},
    {"instrument_calibrate_flow", "calibrate flow", "CALIBRATE FLOW"},
    {"instrument_calibrate_cg", "calibrate cg", "CALIBRATE CG"},
    {"instrument_what_are_registers", nullptr, "What Are Registers"},  // no help file installed here
};
const std::vector<const char*> kGatedEntries{"instrument_command_entry", "G_ReadRegNumEnt", "G_SetRegNumEnt",
                                             "G_SetRegValEnt",           "G_SetDepthEnt",   "G_SetJobNoEnt"};
// Kept apart from the table above because the unlocked half only checks that they are enabled; of
// these, just the debug button is pressed there.
const std::vector<const char*> kOtherGatedButtons{"instrument_debug", "instrument_setjobno", "instrument_oem_setup",
                                                  "instrument_upload_firmware"};

}  // namespace

// Walks through locked, unlocked and locked again on one page, so it also shows that the controls
// follow the lock without a rebuild.
TEST_F(InstrumentTab, EveryGatedControlIsDeadWhileLockedAndLiveOnceUnlocked) {
    build();
    EXPECT_FALSE(G_UnlockSystemFunctions.get());
    EXPECT_EQ(find<QGroupBox>("instrument_calibration_frame")->title(), "Calibration (locked)");
    EXPECT_EQ(find<QLabel>("instrument_user_control_status")->text(), "Locked");
    // The code entry stays live while locked; otherwise the lock couldn't be opened from this
    // page.
    EXPECT_TRUE(find<QLineEdit>("instrument_user_control_code")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("instrument_update_software")->isEnabled());

    // Locked: nothing answers a press, Return or typing.
    for (const auto& b : kGatedButtons) {
        EXPECT_FALSE(find<QPushButton>(b.name)->isEnabled()) << b.name;
        press(b.name);
    }
    for (const char* name : kOtherGatedButtons) {
        EXPECT_FALSE(find<QPushButton>(name)->isEnabled()) << name;
        press(name);
    }
    for (const char* name : kGatedEntries) {
        EXPECT_FALSE(find<QLineEdit>(name)->isEnabled()) << name;
    }
    auto* command = find<QLineEdit>("instrument_command_entry");
    // setText works on a disabled entry as well. The text gives Return something to send if the
    // gate let it through, and the same text is sent later once the lock is open.
    command->setText("readreg 9");
    QTest::keyClick(command, Qt::Key_Return);
    EXPECT_EQ(command->text(), "readreg 9");
    // Checked once after all the locked presses, so a single leak from any of them fails here.
    EXPECT_TRUE(link.taken().empty());
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(debug_presses, 0);
    EXPECT_FALSE(find<QPushButton>("instrument_raw_server")->isEnabled());

    // Open: every control answers.
    set_user_control_unlocked(true, "test", "REMOTE");
    EXPECT_EQ(find<QLineEdit>("instrument_user_control_code")->text(), "REMOTE");
    EXPECT_EQ(find<QGroupBox>("instrument_calibration_frame")->title(), "Calibration");
    EXPECT_EQ(find<QLabel>("instrument_user_control_status")->text(), "Unlocked");
    for (const char* name : kGatedEntries) {
        EXPECT_TRUE(find<QLineEdit>(name)->isEnabled()) << name;
    }
    for (const auto& b : kGatedButtons) {
        // Dialog titles pile up, so they are cleared for each button; the commands are emptied by
        // taken() itself.
        dialogs.clear();
        press(b.name);
        EXPECT_EQ(link.taken(), b.command ? std::vector<std::string>{b.command} : std::vector<std::string>{}) << b.name;
        EXPECT_EQ(dialogs, b.question ? std::vector<std::string>{b.question} : std::vector<std::string>{}) << b.name;
    }
    for (const char* name : kOtherGatedButtons) {
        EXPECT_TRUE(find<QPushButton>(name)->isEnabled()) << name;
    }
    press("instrument_debug");
    EXPECT_EQ(debug_presses, 1);
    // Sends the text left from the locked part; the entry then empties because the command went
    // out.
    QTest::keyClick(command, Qt::Key_Return);
    EXPECT_EQ(link.taken(), std::vector<std::string>{"readreg 9"});
    EXPECT_TRUE(command->text().isEmpty());
    EXPECT_TRUE(find<QLabel>("instrument_user_control_status")->isVisible());
    // The open lock isn't enough for this button: build() was called without the raw server
    // switch.
    EXPECT_FALSE(find<QPushButton>("instrument_raw_server")->isEnabled()) << "RAW SERVER needs -rawserver";

    // A wrong code closes it all again.
    auto* code = find<QLineEdit>("instrument_user_control_code");
    // Entering a wrong code isn't merely ignored; it takes away an unlock already given.
    code->setText("12");
    QTest::keyClick(code, Qt::Key_Return);
    EXPECT_FALSE(G_UnlockSystemFunctions.get());
    for (const auto& b : kGatedButtons) {
        EXPECT_FALSE(find<QPushButton>(b.name)->isEnabled()) << b.name;
    }
}

// Supplies the two conditions one after the other. With the switch alone the button stays
// disabled, and opening the lock then enables it.
TEST_F(InstrumentTab, RawServerOpensOnlyWithTheSwitchAndWithTheLockOpen) {
    build(true);
    EXPECT_FALSE(find<QPushButton>("instrument_raw_server")->isEnabled());
    set_user_control_unlocked(true, "test", "REMOTE");
    ASSERT_TRUE(find<QPushButton>("instrument_raw_server")->isEnabled());
    press("instrument_raw_server");
    ASSERT_NE(corvane_server_terminal(), nullptr);
    EXPECT_TRUE(corvane_server_terminal()->isVisible());
}

// Follows each sender through good input, bad input and a closed port. A refused command must
// leave the user's text where it is, and the reason goes to the console.
TEST_F(InstrumentTab, SendersReadTheirEntriesAndResetThemOnlyOnceSent) {
    build();
    set_user_control_unlocked(true, "test", "REMOTE");
    // The blanks are trimmed before sending, and after a successful send the entry goes back to 0.
    type("G_ReadRegNumEnt", " 12 ");
    press("instrument_readreg");
    EXPECT_EQ(link.taken(), std::vector<std::string>{"readreg 12"});
    EXPECT_EQ(find<QLineEdit>("G_ReadRegNumEnt")->text(), "0");

    link.open = false;
    type("G_ReadRegNumEnt", "12");
    press("instrument_readreg");
    EXPECT_TRUE(link.taken().empty());
    // With the port closed the number stays, so the user can press again after connecting.
    EXPECT_EQ(find<QLineEdit>("G_ReadRegNumEnt")->text(), "12");
    EXPECT_NE(get_console_buffer_text().find("Vesperline not connected — command not sent."), std::string::npos);
    link.open = true;

    // The link is open again here, so the missing command is due to the number check and not to
    // the port.
    type("G_SetDepthEnt", "abc");
    press("instrument_setdepth");
    EXPECT_TRUE(link.taken().empty());
    EXPECT_NE(get_console_buffer_text().find("SET DEPTH: enter a numeric depth."), std::string::npos);
    type("G_SetDepthEnt", "1234.5");
    press("instrument_setdepth");
    EXPECT_EQ(link.taken(), std::vector<std::string>{"setdepth 1234.5"});

    type("G_SetJobNoEnt", "");
    press("instrument_setjobno");
    EXPECT_TRUE(link.taken().empty());
    // The blank inside the job number is kept in the command, and the global takes the same text.
    type("G_SetJobNoEnt", "Job 7");
    press("instrument_setjobno");
    EXPECT_EQ(link.taken(), std::vector<std::string>{"setjobnum Job 7 set"});
    EXPECT_EQ(G_JobNumber.get(), "Job 7");

    // Turns the presenter's answer into a no; it is set back at once because the later steps share
    // the fixture.
    answer_yes = false;
    press("instrument_calibrate_cg");
    EXPECT_TRUE(link.taken().empty()) << "no to the question sends nothing";
    answer_yes = true;

    // The Command entry: a lone CR for an empty line, the hint for an UPLOAD typo.
    auto* command = find<QLineEdit>("instrument_command_entry");
    QTest::keyClick(command, Qt::Key_Return);
    // One empty command, not an empty list: Return on a blank line does reach the link, with echo
    // off.
    EXPECT_EQ(link.taken(), std::vector<std::string>{""});
    EXPECT_FALSE(link.echoes.back());
    // A near miss for a button's name is caught before the link and answered with a hint.
    command->setText("upload software");
    QTest::keyClick(command, Qt::Key_Return);
    EXPECT_TRUE(link.taken().empty());
    EXPECT_NE(get_console_buffer_text().find("Did you mean UPDATE SOFTWARE?"), std::string::npos);
}

// Longer serials are cut to the last four digits and shorter ones padded: VL-445566 gives 5566 and
// 123 gives 0123. A serial of zeros shows as blank, and text without digits passes unchanged.
TEST_F(InstrumentTab, TheSerialShowsItsLastFourDigits) {
    for (const auto& [serial, shown] : std::vector<std::pair<std::string, std::string>>{
             {"5123", "5123"}, {"123", "0123"}, {"0000", ""}, {"0", ""}, {"VL-445566", "5566"}, {"none", "none"}}) {
        EXPECT_EQ(known_unit_serial_display(serial), shown) << serial;
    }
    // Both globals are set before build(), because the tab fills its entries from them when it is
    // built.
    G_UnitSerialNum.set("123");
    G_JobNumber.set("J-77");
    build();
    EXPECT_EQ(find<QLineEdit>("G_SetJobNoEnt")->text(), "J-77") << "the start-up fill";
    EXPECT_FALSE(find<QLineEdit>("G_SetJobNoEnt")->isEnabled());
    G_JobNumber.set("J-78");
    refresh_instrument_job_display_from_packet();
    // The new text is polled for with events running, so the check also holds if the refresh is
    // queued. The entry is still locked, which stops typing but not this update.
    EXPECT_TRUE(test::process_events_until([&] { return find<QLineEdit>("G_SetJobNoEnt")->text() == "J-78"; }));
    EXPECT_EQ(find<QLineEdit>("G_InstrumentSerialEnt")->text(), "0123");
    EXPECT_FALSE(find<QLineEdit>("G_InstrumentSerialEnt")->isEnabled());
    G_UnitSerialNum.set("5123");
    refresh_instrument_serial_display();
    EXPECT_TRUE(test::process_events_until([&] { return find<QLineEdit>("G_InstrumentSerialEnt")->text() == "5123"; }));
}

TEST_F(InstrumentTab, TheRegisterGridHasFiveColumnsWhenWideAndThreeWhenNarrow) {
    build();
    auto* grid = find<QWidget>("instrument_reg_grid");
    auto* readreg = find<QPushButton>("instrument_readreg");
    auto* setreg = find<QPushButton>("instrument_setreg");
    // READREG and SETREG share a row only in the wide layout, so comparing their tops shows which
    // layout is really in place.
    const auto same_row = [&] { return readreg->geometry().top() == setreg->geometry().top(); };
    // Going wide, narrow and wide again covers the change in both directions.
    for (const int width : {1700, 700, 1700}) {
        page->resize(width, 800);
        ASSERT_TRUE(test::process_events_until([&] {
            // The limit applies to the grid's own width, not the page's. The test waits until that
            // width is real and the reported layout agrees with it.
            return grid->width() > 1 && instrument_reg_grid_wide() == (grid->width() >= REG_GRID_FIVE_COL_WIDTH);
        }));
        // The 1000 only tells the two page widths of this test apart; it isn't the layout's limit.
        EXPECT_EQ(instrument_reg_grid_wide(), width > 1000) << "grid " << grid->width() << " px";
        EXPECT_TRUE(test::process_events_until([&] { return same_row() == instrument_reg_grid_wide(); })) << width;
    }
}

TEST_F(InstrumentTab, TheModuleSetUpSendsItsThreeCommandsAndRunsOnceAtATime) {
    test::ScopedManualClock clock;
    std::mutex gate_mutex;
    std::condition_variable gate;
    bool release = false;
    InstrumentLinkHooks hooks;
    hooks.port_open = [] { return true; };
    // Records the command first and then holds the sender until release is set. The set-up thus
    // stays stuck in its first command while the test tries to start a second one.
    hooks.send_command = [&](std::string_view command, bool) {
        {
            // This lock ends with the inner block. Held through the wait below, it would block the
            // test's own look at the commands, and release would never be set.
            std::lock_guard lock(link.mutex);
            link.commands.emplace_back(command);
        }
        std::unique_lock lock(gate_mutex);
        // Once release is true it stays true, so the second and third commands pass without
        // waiting.
        gate.wait(lock, [&] { return release; });
        return true;
    };
    set_instrument_link_hooks(std::move(hooks));

    const ThreadHandle first = start_oem_setup();
    ASSERT_TRUE(test::wait_until([&] {
        std::lock_guard lock(link.mutex);
        return !link.commands.empty();
    }));
    // While the first run is busy, the second call returns an empty handle and starts nothing.
    EXPECT_FALSE(start_oem_setup());
    EXPECT_NE(get_console_buffer_text().find("OEM SETUP already in progress."), std::string::npos);
    {
        std::lock_guard lock(gate_mutex);
        // Changed under the same mutex the sender waits with, so the wake-up can't fall between
        // its test of release and its sleep.
        release = true;
    }
    gate.notify_all();
    // The hook refers to locals of this test, so the thread must be finished before they go out of
    // scope.
    ASSERT_TRUE(first.join_for(10.0));
    EXPECT_EQ(link.taken(), (std::vector<std::string>{"link ktx", "oemsetup", "exit"}));
    EXPECT_FALSE(oem_setup_busy());
}

// Builds its own notebook instead of calling build(), because the blink depends on which tab is
// current.
TEST_F(InstrumentTab, UpdateNoticeBlinksOnlyWhileTheTabIsShownAndStopsWhenPressed) {
    // A local, so the tab and its widgets are gone before TearDown resets the tab's state.
    QTabWidget notebook;
    auto* other = new QWidget(&notebook);
    auto* tab = new QWidget(&notebook);
    notebook.addTab(other, "Home");
    notebook.addTab(tab, "Instrument");
    notebook.resize(1300, 800);
    build_instrument_tab(tab, &notebook, {});
    notebook.show();
    notebook.setCurrentIndex(0);

    // Announced while Home is in front: the notice is remembered, but nothing blinks yet.
    notify_update_software_available();
    EXPECT_TRUE(update_software_notice_pending());
    EXPECT_FALSE(update_software_blink_alert());
    notebook.setCurrentIndex(1);
    // Read straight after the switch with no wait, so the alert look must come with the tab change
    // itself. The next two waits see it go off and come back, which proves a blink and not a
    // steady alert.
    EXPECT_TRUE(update_software_blink_alert()) << "the first tick shows the alert look";
    EXPECT_TRUE(test::process_events_until([] { return !update_software_blink_alert(); }));
    EXPECT_TRUE(test::process_events_until([] { return update_software_blink_alert(); }));
    notebook.setCurrentIndex(0);
    // Leaving the tab ends the alert look at once, whichever phase the blink was in.
    EXPECT_FALSE(update_software_blink_alert());

    notebook.setCurrentIndex(1);
    auto* button = tab->findChild<QPushButton*>("instrument_update_software");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled()) << "UPDATE SOFTWARE is not under USER CONTROL";
    G_UnitSerialNum.set("1234");
    // Pressed, the update starts (and fails here for want of a service), and the blink ends.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(test::wait_until(
        [] { return get_console_buffer_text().find("application update failed") != std::string::npos; }));
    // The notice is gone although the update failed: pressing the button ends it, not a successful
    // update.
    EXPECT_FALSE(update_software_notice_pending());
    EXPECT_FALSE(update_software_blink_alert());
    EXPECT_TRUE(link.taken().empty()) << "UPDATE SOFTWARE never reaches the unit";
}

TEST_F(InstrumentTab, RegisterHelpShowsTheInstalledFileInOneWindow) {
    build();
    set_user_control_unlocked(true, "test", "REMOTE");
    ensure_dependent_dir();
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before the button is pressed.
    std::ofstream(get_vl_registers_file_path(), std::ios::binary) << "REG 12: pump speed\n<b>not markup</b>\n";
    press("instrument_what_are_registers");
    // The second press must not open another window; the count at the end expects exactly one.
    press("instrument_what_are_registers");
    EXPECT_TRUE(dialogs.empty());
    // The help window is looked for among the application's top-level widgets, by object name, as
    // it isn't looked up through the page.
    const auto windows = QApplication::topLevelWidgets();
    int shown = 0;
    for (QWidget* w : windows) {
        if (w->objectName() == "vl_registers_dialog" && w->isVisible()) {
            ++shown;
            auto* text = w->findChild<QPlainTextEdit*>("vl_registers_text");
            ASSERT_NE(text, nullptr);
            // The tags must appear as typed, which shows that the file is displayed as plain text
            // and not read as markup.
            EXPECT_EQ(text->toPlainText().toStdString(), "REG 12: pump speed\n<b>not markup</b>\n");
            EXPECT_TRUE(text->isReadOnly());
            w->close();
        }
    }
    EXPECT_EQ(shown, 1);
}

TEST_F(InstrumentTab, TheTerminalOpensWithTheConsoleAndGrowsFromAnyThread) {
    // Written before the tab exists, so it can only appear if the terminal loads the console's
    // earlier text when built.
    write("info", "written before the tab");
    build();
    auto* terminal = find<TerminalView>("instrument_terminal");
    EXPECT_TRUE(terminal->toPlainText().contains("written before the tab"));
    std::thread writer([] { write("warning", "written on another thread"); });
    // The write is over once the thread is joined, but the view may change only on the GUI thread,
    // hence the wait with events running.
    writer.join();
    EXPECT_TRUE(
        test::process_events_until([&] { return terminal->toPlainText().contains("written on another thread"); }));
    EXPECT_TRUE(terminal->isReadOnly());
}

}  // namespace vl
