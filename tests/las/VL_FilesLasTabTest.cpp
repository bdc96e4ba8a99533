// The Files LAS tab pressed as an operator would: REGENERATE, the database buttons, the choice
// boxes, the AutoLog box and the second LAS copy.

#include "las/VL_FilesLasFixture.h"

#include "core/store/VL_Sqlite.h"
#include "ui/kit/VL_GuiTheme.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>

namespace vl::test {
namespace {

// The line break is part of the search, so a longer value does not match: "G_DataBaseFile
// well7.db" is not found in "G_DataBaseFile well7.db2". Both kinds of line ending count, but a
// last line without one does not.
bool has_line(const std::string& text, const std::string& line) {
    return text.find(line + "\n") != std::string::npos || text.find(line + "\r\n") != std::string::npos;
}

// The filler job has 150 one-foot rows from 1000 ft, so the last depth is 1000 + 150 - 1 = 1149,
// which the box and the end depth entry must both show.
TEST_F(FilesLasTabTest, RegenerateWritesTheFileAndShowsItInTheBox) {
    LasJob job;
    job.filler(1000, 150);
    job.store(get_database_path());
    build();
    click("filesLasRegenerate");
    // Regenerating and loading the result into the box both outlast the click. The header alone is
    // not enough to wait for, as the load may still be adding rows below it.
    ASSERT_TRUE(test::process_events_until([this] {
        return box_text().find("# DEPT") != std::string::npos && !panel->autolog()->loading();
    })) << box_text();
    const std::string file = read_text(primary_las_path());
    // The leading line break ties 1000.0 to the start of a row, and checks that the file is
    // written with CRLF endings.
    EXPECT_NE(file.find("\r\n1000.0 "), std::string::npos);
    EXPECT_NE(box_text().find("1149.0 "), std::string::npos);
    // The depth entries show the range the generation used.
    EXPECT_EQ(find<QLineEdit>("G_LASStartDepth")->text(), "1000");
    EXPECT_EQ(find<QLineEdit>("G_LASEndDepth")->text(), "1149");
}

// Follows one switch through all it touches: the active name, the param file, the label, the info
// block, the hooks and the preview box. Each reload counter must be exactly 1, so a view reloaded
// twice fails as well as one left out.
TEST_F(FilesLasTabTest, StartNewDatabaseSwitchesSavesAndTellsTheViews) {
    LasJob job;
    job.filler(1000, 5);
    job.store(old_db);
    build();
    // Gives the box something to lose; without it the empty box expected at the end would prove
    // nothing.
    panel->autolog()->append("old job's preview");
    // The values on the Home tab at the time of the click have to end up in the new file's info
    // block, so they are set to something a fresh template would not hold.
    home = template_info_block_values();
    home->CompanyName = "North Ridge Drilling";
    answer_path(dir.path() / "elsewhere" / "well7");  // only the name counts; ".db" is added

    click("filesLasStartNewDatabase");

    const std::filesystem::path db = get_db_dir() / "well7.db";
    // One request means that the chooser was the only dialog: no warning or error came after it.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, DialogKind::SaveAsFile);
    EXPECT_EQ(G_DataBaseFile.get(), "well7.db");
    EXPECT_TRUE(has_line(param_text(), "G_DataBaseFile well7.db"));
    EXPECT_EQ(path_label_text(find<QLabel>("filesLasDatabaseLabel")),
              QString::fromStdString("Current Database Name:\n" + path_to_utf8(db)));
    const ReadResult<InfoBlockValues> info = load_info_block(db);
    ASSERT_TRUE(info.is_ok());
    EXPECT_EQ(info.value().CompanyName, "North Ridge Drilling");
    EXPECT_EQ(seeded, std::vector<std::filesystem::path>{db});
    EXPECT_EQ(reloads.home, 1);
    EXPECT_EQ(reloads.lag, 1);
    EXPECT_EQ(reloads.gas, 1);
    EXPECT_EQ(reloads.chromatograph, 1);
    EXPECT_EQ(box_text(), "");
    EXPECT_EQ(G_TotalStrokes.get(), 0.0);
}

TEST_F(FilesLasTabTest, CancelledChoosersChangeNothing) {
    build();
    const std::string before = param_text();
    for (const char* button : {"filesLasStartNewDatabase", "filesLasOpenOldDatabase"}) {
        // An answer without paths stands for a cancelled chooser.
        answers.push_back({});
        click(button);
    }
    // Two clicks gave two choosers and nothing more, so cancelling brings up no message either.
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(G_DataBaseFile.get(), "vesperline.db");
    EXPECT_EQ(param_text(), before);
    EXPECT_EQ(reloads.lag, 0);
}

TEST_F(FilesLasTabTest, OpenOldOutsideTheDbFolderIsRefused) {
    build();
    const std::filesystem::path outside = dir.path() / "usb" / "oldjob.db";
    std::filesystem::create_directories(outside.parent_path());
    // The file outside is a real database, so its folder is the only ground for refusing it.
    ASSERT_TRUE(ensure_database(outside));
    answer_path(outside);

    click("filesLasOpenOldDatabase");

    // The chooser comes first and the warning second; the warning takes the default answer, since
    // the queue is empty by then.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].kind, DialogKind::Warning);
    EXPECT_TRUE(asked[1].text.contains("Copy the file into that folder"));
    EXPECT_EQ(G_DataBaseFile.get(), "vesperline.db");
    // Refusing must not copy the file into the folder on the operator's behalf.
    EXPECT_FALSE(database_file_exists(get_db_dir() / "oldjob.db"));
    EXPECT_EQ(reloads.lag, 0);
}

TEST_F(FilesLasTabTest, OpenOldInTheDbFolderSwitchesToIt) {
    const std::filesystem::path other = get_db_dir() / "oldjob.db";
    LasJob job;
    StarPacketRow& row = job.add(1000.5, 2.0, 1.0);
    // These are the values the switch has to read back from the opened file: 4321 strokes, the job
    // number after the underscore ("5123_RIG9" gives "RIG9"), and a WITS row that shows the feed
    // is active.
    row.TotalStrokes = 4321.0;
    row.SerNumJobNum = "5123_RIG9";
    job.wits(12.0);
    job.store(other);
    build();
    answer_path(other);

    click("filesLasOpenOldDatabase");

    EXPECT_EQ(G_DataBaseFile.get(), "oldjob.db");
    EXPECT_EQ(G_TotalStrokes.get(), 4321.0);
    EXPECT_TRUE(G_WitsFeedActive.get());
    EXPECT_EQ(G_JobNumber.get(), "RIG9");
    EXPECT_EQ(reloads.chromatograph, 1);
}

// The bad file lies in the database folder, so it passes the folder rule and fails only on being
// opened. Both buttons must then leave the name, the param file and the charts as they were.
TEST_F(FilesLasTabTest, ADatabaseThatCannotBeOpenedIsNotSwitchedTo) {
    build();
    write_text(get_db_dir() / "broken.db", "this is no SQLite file, just text\n");
    const std::string before = param_text();
    for (const char* button : {"filesLasStartNewDatabase", "filesLasOpenOldDatabase"}) {
        SCOPED_TRACE(button);
        // Starts the log afresh for each button, so that asked[1] below is this round's error and
        // not the last one's.
        asked.clear();
        answer_path(get_db_dir() / "broken.db");
        click(button);
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[1].kind, DialogKind::Error);
        EXPECT_EQ(asked[1].title, "Database not switched");
        EXPECT_TRUE(asked[1].text.contains("logging goes on in")) << asked[1].text.toStdString();
        EXPECT_EQ(G_DataBaseFile.get(), "vesperline.db");
        EXPECT_EQ(param_text(), before);
    }
    EXPECT_EQ(reloads.lag, 0);
    // Packets still reach the database that was active.
    StarPacketRow row;
    // The name alone would not show that logging goes on, so a packet is really written to the old
    // database.
    row.DrillDepth = 1200.0;
    EXPECT_TRUE(insert_vl_packet(get_database_path(), row).has_value());
    EXPECT_EQ(get_database_path(), old_db);
}

TEST_F(FilesLasTabTest, ChoiceBoxesKeepOneDepthAndShareTheirSlot) {
    build();
    // One click and the bank value it must leave. A box name ends in its slot and the value it
    // stands for, so G_GCkBx_68_2 puts 2 into slot 68.
    struct Case {
        const char* click;
        int slot;
        int bank_value;
        bool las_bank;
    };
    // Defaults: stroke-lag depth (LAS slot 0 = 3), space delimiter (general slot 68 = 3).
    const std::vector<Case> cases{
        {"G_LASCkBx_0_3", 0, 3, true},   // unticking the ticked depth leaves it ticked
        {"G_LASCkBx_0_1", 0, 1, true},   // another depth replaces it
        {"G_GCkBx_68_2", 68, 2, false},  // comma replaces space
        {"G_GCkBx_68_2", 68, 0, false},  // unticking the ticked delimiter leaves none
        {"G_GCkBx_63_3", 63, 3, false},  // LAS 3.0 header
    };
    // The cases build on each other and must stay in this order. Slot 0 goes 3, 3, 1 and slot 68
    // goes 3, 2, 0: the second click on G_GCkBx_68_2 unticks it only because the case before
    // ticked it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.click);
        click(c.click);
        Bank& bank = c.las_bank ? G_LASCkBx : G_GCkBx;
        EXPECT_EQ(bank.value(c.slot), c.bank_value);
    }
    // The bank values were checked above; these lines check that the boxes on screen agree with
    // them, including the ones that lost their tick to a neighbour.
    EXPECT_TRUE(find<QCheckBox>("G_LASCkBx_0_1")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("G_LASCkBx_0_3")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("G_GCkBx_68_3")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("G_GCkBx_68_2")->isChecked());
    EXPECT_TRUE(find<QCheckBox>("G_GCkBx_63_3")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("G_GCkBx_63_2")->isChecked());
}

TEST_F(FilesLasTabTest, TheChannelBoxesStandClearOfTheEdgesOfTheirLightPanel) {
    apply_dark_theme(*qApp);
    for (const int width : {900, 1380, 1920}) {
        SCOPED_TRACE(width);
        build(width, 800);
        QWidget* grid = find<QWidget>("filesLasChannelsGrid");
        ASSERT_NE(grid, nullptr);
        // Positions mean nothing until the boxes are laid out, so this waits for the last one to
        // be visible.
        ASSERT_TRUE(test::process_events_until([&] {
            const auto boxes = grid->findChildren<QCheckBox*>();
            return !boxes.isEmpty() && boxes.back()->isVisible();
        }));
        // Takes 2 pixels off the top and the bottom but none off the sides, so a box that touches
        // the upper or lower edge fails.
        const QRect inside = grid->rect().adjusted(0, 2, 0, -2);
        for (const QCheckBox* box : grid->findChildren<QCheckBox*>()) {
            EXPECT_TRUE(inside.contains(box->geometry()))
                << box->text().toStdString() << " at y " << box->geometry().y() << ", " << box->height()
                << " high, in a panel " << grid->height() << " high";
        }
    }
}

TEST_F(FilesLasTabTest, LabelColourIsChosenAndKeptExceptForBlack) {
    build();
    DialogAnswer colour;
    colour.colour = QColor("#123456");
    answers.push_back(colour);
    QCheckBox* c1 = find<QCheckBox>("G_LASCkBx_30_1");
    // Sends the signal directly instead of a right click. The picker is answered by the presenter
    // within this call, so its results can be checked on the next line.
    emit c1->customContextMenuRequested({2, 2});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Label color: C1_GU");
    // The colour is kept under the label's text, not under the box's object name.
    EXPECT_EQ(G_FilesLasLabelFg.get().at("C1_GU"), "#123456");
    EXPECT_NE(read_text(get_param_file_path()).find("#123456"), std::string::npos);
    // WITS E's label is black: it has no picker.
    EXPECT_EQ(find<QCheckBox>("G_LASCkBx_20_1")->contextMenuPolicy(), Qt::DefaultContextMenu);
}

// The rows run from 1000 ft to 1000 + 29999 = 30999 ft, enough text that loading it in one go
// would hold up the event loop.
TEST_F(FilesLasTabTest, ALongLogLoadsWhileTheWindowKeepsAnswering) {
    std::string text = "~Version\r\n";
    for (int foot = 0; foot < 30000; ++foot) {
        text += fmt::format("{}.0  2.0000   1.0   0.0   0.0   0.0   0.0   0.0   0.0\r\n", 1000 + foot);
    }
    write_text(primary_las_path(), text);
    build();
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    // A zero interval fires about once per pass of the event loop, so turns counts how often the
    // window got to run while the load was going on.
    ticker.start(0);
    // build() has already loaded this file once, so the load here must replace the text rather
    // than add to it.
    panel->load_autolog_preview();
    panel->autolog()->append("after the file\n");  // waits for the load
    wait_loaded();
    EXPECT_GE(turns, 10);
    // One version line, 30000 rows, the appended line and the empty block after the last line
    // break make 30003. A second copy of the file would roughly double that.
    EXPECT_EQ(panel->autolog_view()->blockCount(), 30003);
    EXPECT_NE(box_text().find("30999.0  2.0000"), std::string::npos);
    EXPECT_TRUE(box_text().ends_with("0.0\nafter the file\n"));
}

// Runs each button without its file and then with it. The dialog count stays at 2 in the second
// round, so a file that exists is handed over without a message.
TEST_F(FilesLasTabTest, OpenEditAndRulesHandTheFileOverOrSayItIsMissing) {
    build();
    click("filesLasOpenEdit");
    click("filesLasRules");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].title, "LAS file missing");
    EXPECT_EQ(asked[1].title, "LAS rules");
    EXPECT_TRUE(opened.get().empty());
    write_text(primary_las_path(), "~Version\r\n");
    write_text(get_las_rules_file_path(), "rules\n");
    click("filesLasOpenEdit");
    click("filesLasRules");
    // The files are handed over on other threads, so the clicks return before both have arrived.
    ASSERT_TRUE(test::process_events_until([this] { return opened.get().size() == 2; }));
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(FilesLasTabTest, ALongPathWrapsWithoutSqueezingTheButtonsBelowIt) {
    build();
    // A path that takes one more line at the label's greatest width than across the whole panel.
    const std::string path =
        "C:\\Users\\mudlogger\\Documents\\Vesperline installations\\rig 42 north pad\\"
        "well 7 sidetrack\\season of 2026\\pad services\\daily logs of the second run\\LAS\\"
        "VesperlineLAS.las";
    for (const char* name : {"filesLasDatabaseLabel", "G_LASFileNameLbl"}) {
        QLabel* label = find<QLabel>(name);
        ASSERT_NE(label, nullptr);
        set_path_label_text(label, "Current file:\n" + path);
        ASSERT_TRUE(test::process_events_until([&] {
            return label->height() >= label->heightForWidth(label->width());
        })) << name
            << ": " << label->height() << " px for " << label->heightForWidth(label->width());
        // Checks the test's own premise: the path must need more height at the label's maximum
        // width than at the panel's width. If fonts or widths change so that it no longer does,
        // the case is not being tested and this fails.
        QLabel probe;
        probe.setFont(label->font());
        probe.setWordWrap(true);
        probe.setText(label->text());
        ASSERT_GT(probe.heightForWidth(label->maximumWidth()), probe.heightForWidth(label->parentWidget()->width()));
    }
    for (const char* name : {"filesLasStartNewDatabase", "filesLasOpenEdit", "filesLasRegenerate"}) {
        QAbstractButton* button = find(name);
        ASSERT_NE(button, nullptr);
        // A button below its size hint has been squeezed to make room for the taller labels.
        EXPECT_GE(button->height(), button->sizeHint().height()) << name;
    }
}

// The count starts at 600 seconds, and each tick given here takes one off.
TEST_F(FilesLasTabTest, SecondCopyCountsDownFreezesUnderDialogsAndCopies) {
    LasJob job;
    job.filler(1000, 150);
    job.store(get_database_path());
    build();
    // The test gives the ticks itself: the tab's own second would count on during a slow copy.
    find<QTimer>("secondLasTimer")->stop();
    click("G_GCkBx_70");
    EXPECT_EQ(G_GCkBx.value(70), 3);
    // The first tick takes 600 to 599, shown as 9:59.
    panel->second_las_gui_tick();
    EXPECT_TRUE(path_label_text(find<QLabel>("G_SecondLASFileNameLbl")).endsWith("\nNext copy in 9:59"));
    // The tick between enter and leave must not count, so the countdown is still at 599
    // afterwards.
    enter_modal_dialog(false);
    panel->second_las_gui_tick();
    leave_modal_dialog(false);
    EXPECT_EQ(panel->second_countdown().seconds, 599);
    // Ticks 2 to 599 are 598 ticks and take the count from 599 to 1, one short of the copy.
    for (int tick = 2; tick < 600; ++tick) {
        panel->second_las_gui_tick();
    }
    EXPECT_FALSE(std::filesystem::exists(get_las_dir() / "SecondLAS.las"));
    // The copy runs on after the tick returns, so the file is read only once the copier is no
    // longer busy.
    panel->second_las_gui_tick();  // the 600th
    ASSERT_TRUE(test::process_events_until([this] { return !panel->second_copier().busy(); }));
    EXPECT_EQ(read_text(get_las_dir() / "SecondLAS.las"), read_text(primary_las_path()));
    // The count starts again at the full 600 once the copy is due.
    EXPECT_EQ(panel->second_countdown().seconds, 600);
    // Unticking stops the count.
    click("G_GCkBx_70");
    EXPECT_FALSE(panel->second_countdown().seconds.has_value());
    EXPECT_EQ(path_label_text(find<QLabel>("G_SecondLASFileNameLbl")),
              QString::fromStdString("Second LAS file:\n" + path_to_utf8(get_las_dir() / "SecondLAS.las")));
}

}  // namespace
}  // namespace vl::test
