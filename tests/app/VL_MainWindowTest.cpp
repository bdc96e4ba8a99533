// The main window as the operator meets it: tabs, the well-information form kept over a restart,
// the quit question answered both ways, and a well block that could not be read.
#include "app/VL_Gui.h"
#include "app/VL_GuiTabs.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Global.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_InfoBlockStore.h"
#include "core/wits/VL_WitsParse.h"
#include "lag/gui/VL_GuiLagControls.h"
#include "support/VL_TempDir.h"
#include "support/VL_WaitUntil.h"
#include "ui/VL_GuiAllData.h"
#include "ui/VL_GuiHome.h"
#include "ui/kit/VL_Banks.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiParam.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace vl {
namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_globals_to_defaults();
        reset_gui_param_state();
        reset_banks();
        set_base_path(dir.path());
        ensure_db_dir();
        ensure_dependent_dir();
        ASSERT_TRUE(ensure_database(get_database_path()));
        invalidate_info_block_cache();
        install_ui_param_hooks();
        set_dialog_presenter([this](const DialogRequest& request) {
            asked.push_back(request);
            DialogAnswer answer;
            answer.accepted = accept_questions;
            return answer;
        });
    }

    void TearDown() override {
        delete window.data();
        QCoreApplication::processEvents();
        set_dialog_presenter({});
        reset_gui_param_state();
        reset_banks();
        reset_all_data_bank();
        reset_globals_to_defaults();
        invalidate_info_block_cache();
    }

    /// A new window on the folder, as after a start of the program; waits for the form's first load.
    void open_window() {
        window = create_main_window();
        window->set_close_handler([this] { request_gui_shutdown(window); });
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(test::process_events_until(
            [&] { return active_home_panel() != nullptr && !entry("home_NullValue")->text().isEmpty(); }));
    }

    QLineEdit* entry(const char* name) const { return window->findChild<QLineEdit*>(name); }
    QPushButton* button(const char* name) const { return window->findChild<QPushButton*>(name); }

    void retype(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    test::TempDir dir;
    QPointer<MainWindow> window;
    std::vector<DialogRequest> asked;
    bool accept_questions = false;
};

TEST_F(MainWindowTest, ElevenTabsInOrderAndTheLastOneKeepsThePreviousSelected) {
    open_window();
    QTabWidget* notebook = window->notebook();
    ASSERT_EQ(notebook->count(), GUI_TAB_COUNT);
    const QStringList expected{"Home", "Files LAS", "Instrument", "Lag Chart", "Gas Chart",     "Chromatograph",
                               "WITS", "Alarms",    "All Data",   "Help",      "Real Time Data"};
    for (int i = 0; i < notebook->count(); ++i) {
        EXPECT_EQ(notebook->tabText(i), expected[i]);
        EXPECT_FALSE(notebook->tabBar()->accessibleTabName(i).isEmpty());
    }
    EXPECT_EQ(window->windowTitle(), "Vesperline 11.700");
    EXPECT_EQ(G_AlarmColorBar->text(), "Vesperline 11.700");
    EXPECT_EQ(G_MainTkRoot.data(), window.data());
    // The theme leaves each widget its own font: the bar's bold title, the WITS list's monospace.
    EXPECT_EQ(QFontInfo(G_AlarmColorBar->font()).pointSize(), 11);
    EXPECT_TRUE(QFontInfo(G_AlarmColorBar->font()).bold());
    const QFontInfo incoming(window->findChild<QPlainTextEdit*>("wits_incoming")->font());
    EXPECT_TRUE(incoming.fixedPitch());
    EXPECT_EQ(incoming.pointSize(), 8);

    QTest::mouseClick(notebook->tabBar(), Qt::LeftButton, {}, notebook->tabBar()->tabRect(GUI_TAB_WITS).center());
    EXPECT_EQ(notebook->currentIndex(), GUI_TAB_WITS);
    int opened = 0;
    set_realtime_data_opener([&opened] { ++opened; });
    // A click never selects the tab, so what follows the selection sees no change at all.
    std::vector<int> selected;
    QObject::connect(notebook, &QTabWidget::currentChanged, [&selected](int index) { selected.push_back(index); });
    QTest::mouseClick(notebook->tabBar(), Qt::LeftButton, {}, notebook->tabBar()->tabRect(GUI_TAB_REALTIME).center());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(notebook->currentIndex(), GUI_TAB_WITS);
    EXPECT_TRUE(selected.empty());
    // Reached by keyboard, the previous tab is selected again where everyone sees it.
    notebook->setCurrentIndex(GUI_TAB_REALTIME);
    EXPECT_EQ(opened, 2);
    ASSERT_TRUE(test::process_events_until([&] { return notebook->currentIndex() == GUI_TAB_WITS; }))
        << notebook->currentIndex();
    set_realtime_data_opener({});
    EXPECT_EQ(selected, (std::vector<int>{GUI_TAB_REALTIME, GUI_TAB_WITS}));

    // Equal tabs that span the notebook, from the default width down to the minimum.
    for (const int width : {GUI_DEFAULT_WIDTH, GUI_MIN_WIDTH}) {
        window->resize(width, GUI_MIN_HEIGHT);
        ASSERT_TRUE(test::process_events_until([&] {
            return notebook->tabBar()->tabRect(0).width() == *notebook_tab_width(notebook->width(), GUI_TAB_COUNT);
        })) << notebook->tabBar()->tabRect(0).width();
        EXPECT_EQ(notebook->tabBar()->tabRect(10).width(), notebook->tabBar()->tabRect(0).width());
        const QFontMetrics metrics(notebook->tabBar()->font());
        EXPECT_LE(metrics.horizontalAdvance("Real Time Data"), notebook->tabBar()->tabRect(10).width());
    }
}

TEST_F(MainWindowTest, WellInformationAndRecordCodeAreKeptOverARestart) {
    open_window();
    retype(entry("home_WellName"), "Blue Heron 7-22");
    QTest::mouseClick(button("home_save_info"), Qt::LeftButton);
    // The record code is a setting: leaving its entry saves the settings file.
    retype(entry("wits_a_code"), "0713");
    entry("wits_a_label")->setFocus();
    ASSERT_TRUE(test::process_events_until(
        [&] { return test::read_text(get_param_file_path()).find("0713") != std::string::npos; }));
    EXPECT_TRUE(asked.empty());

    delete window.data();
    reset_gui_param_state();
    reset_banks();
    reset_globals_to_defaults();
    set_base_path(dir.path());
    invalidate_info_block_cache();
    install_ui_param_hooks();
    read_param();
    open_window();
    EXPECT_EQ(entry("home_WellName")->text(), "Blue Heron 7-22");
    EXPECT_EQ(entry("wits_a_code")->text(), "0713");
}

TEST_F(MainWindowTest, AChecklistTickAndANewHoleDepthReachTheSettingsFileWithoutAQuit) {
    set_bank_line_owner(ALL_DATA_KEY, all_data_bank_line_owner());
    open_window();
    // Whatever the start-up saves; from here on no setting of a bank slot or an entry changes.
    ASSERT_TRUE(test::process_events_until([] { return !param_save_pending(); }));
    window->notebook()->setCurrentIndex(GUI_TAB_ALL_DATA);
    auto* item = window->findChild<QCheckBox*>("G_AllDataCkBx_4");
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2));
    ASSERT_EQ(G_AllDataCkBx.value(4), 1);
    std::thread([] { mine_witsdata_globals("01105012.5"); }).join();  // as the acquisition thread does
    ASSERT_EQ(G_HoleDepth.get(), 5012.5);

    // The Lag tab's refresh, every 10 s, brings the autosave along: 1500 ms after it the file
    // holds both (the slack is for a loaded machine under the sanitizers or Wine; the next refresh
    // is still 10 s further on).
    constexpr auto within = std::chrono::milliseconds(LAG_POLL_MS + PARAM_AUTOSAVE_DEBOUNCE_MS + 6000);
    EXPECT_TRUE(test::process_events_until(
        [] {
            const std::string text = test::read_text(get_param_file_path());
            return text.find("G_AllDataCkBx 4 1") != std::string::npos &&
                   text.find("G_HoleDepth 5012.5") != std::string::npos;
        },
        within))
        << test::read_text(get_param_file_path());
    EXPECT_FALSE(shutdown_requested());
}

TEST_F(MainWindowTest, QuitCancelledSavesTheFormAndRunsOn) {
    open_window();
    retype(entry("home_RigID"), "Rig 41");
    accept_questions = false;
    window->close();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, DialogKind::AskOkCancel);
    EXPECT_EQ(asked[0].title, "Quit Vesperline");
    EXPECT_EQ(asked[0].text, "Are you sure you want to quit?");
    QCoreApplication::processEvents();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(shutdown_requested());
    EXPECT_TRUE(G_GUI_Ready.get());
    invalidate_info_block_cache();
    EXPECT_EQ(load_active_info_block().value().RigID, "Rig 41");
}

TEST_F(MainWindowTest, QuitConfirmedStopsTheProgramCleanly) {
    open_window();
    accept_questions = true;
    window->close();
    EXPECT_TRUE(shutdown_requested());
    EXPECT_TRUE(clean_shutdown_marked());
    EXPECT_FALSE(G_GUI_Ready.get());
    EXPECT_EQ(G_Debug.get(), 1);
    ASSERT_TRUE(test::process_events_until([&] { return window.isNull(); }));
}

TEST_F(MainWindowTest, AlarmItemsColumnShowsItsWholeWidthFromTheSmallestWindowUp) {
    // The Alarms tab's side column scrolls only up and down: none of its controls may run off
    // its right edge, however narrow the window.
    open_window();
    QTabWidget* notebook = window->notebook();
    notebook->setCurrentIndex(notebook->indexOf(window->findChild<QWidget*>("alarms_paned")->parentWidget()));
    for (const int width : {GUI_MIN_WIDTH, GUI_DEFAULT_WIDTH}) {
        window->resize(width, GUI_MIN_HEIGHT);
        ASSERT_TRUE(test::process_events_until([&] { return window->width() == width; })) << window->width();
        QApplication::processEvents();
        for (const char* name : {"alarm_sound_play", "alarm_send_text", "alarm_sms_feedback"}) {
            auto* control = window->findChild<QWidget*>(name);
            ASSERT_NE(control, nullptr) << name;
            QWidget* area = control->parentWidget();
            while (area != nullptr && qobject_cast<QScrollArea*>(area) == nullptr) {
                area = area->parentWidget();
            }
            ASSERT_NE(area, nullptr) << name;
            const QWidget* viewport = static_cast<QScrollArea*>(area)->viewport();
            const QRect shown = QRect(control->mapTo(viewport, QPoint(0, 0)), control->size());
            EXPECT_LE(shown.right(), viewport->rect().right()) << name << " at " << width << " px";
        }
    }
}

TEST_F(MainWindowTest, HomeFormPutsEachCaptionBesideItsEntryAndSaveInfoInSight) {
    // Each caption stands whole on its entry's row, its text ending 8 pixels to its left, and the entries start
    // in one column that no window size cuts off; at the default size the form and SAVE INFO are
    // in sight without scrolling.
    open_window();
    const struct {
        int width, height;
        bool save_in_sight;
    } sizes[]{{GUI_DEFAULT_WIDTH, GUI_DEFAULT_HEIGHT, true}, {GUI_MIN_WIDTH, GUI_MIN_HEIGHT, false}};
    const auto shown_in = [](const QWidget* widget, const QScrollArea* area) {
        return QRect(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
    };
    for (const auto& size : sizes) {
        window->resize(size.width, size.height);
        ASSERT_TRUE(test::process_events_until([&] { return window->size() == QSize(size.width, size.height); }));
        QApplication::processEvents();
        const std::string at = std::to_string(size.width) + "x" + std::to_string(size.height);
        std::optional<int> column;
        const QScrollArea* area = nullptr;
        for (const std::string_view name : VL_INFO_BLOCK_ENTRY_COLUMNS) {
            QLineEdit* field = entry(("home_" + std::string(name)).c_str());
            ASSERT_NE(field, nullptr) << name;
            EXPECT_FALSE(field->accessibleName().isEmpty()) << name;
            const QList<QLabel*> labels = window->findChildren<QLabel*>();
            const auto caption =
                std::find_if(labels.begin(), labels.end(), [&](QLabel* l) { return l->buddy() == field; });
            ASSERT_NE(caption, labels.end()) << name;
            const QRect label = (*caption)->geometry();
            const QRect box = field->geometry();
            EXPECT_EQ(box.left() - label.right() - 1, 8) << name << " at " << at;
            EXPECT_LE(std::abs(label.center().y() - box.center().y()), 1) << name << " at " << at;
            EXPECT_GE(label.width(), (*caption)->sizeHint().width()) << name << " at " << at;
            EXPECT_TRUE((*caption)->alignment() & Qt::AlignRight) << name;
            EXPECT_EQ(column.value_or(box.left()), box.left()) << name << " at " << at;
            column = box.left();
            for (QWidget* w = field->parentWidget(); area == nullptr && w != nullptr; w = w->parentWidget()) {
                area = qobject_cast<QScrollArea*>(w);
            }
            ASSERT_NE(area, nullptr);
            EXPECT_LE(shown_in(field, area).right(), area->viewport()->rect().right()) << name << " at " << at;
        }
        if (size.save_in_sight) {
            EXPECT_EQ(area->verticalScrollBar()->value(), 0);
            EXPECT_TRUE(area->viewport()->rect().contains(shown_in(button("home_save_info"), area))) << at;
        }
    }
}

TEST_F(MainWindowTest, TemplateOfAnUnreadableWellBlockIsNeverSavedOverIt) {
    // A job file that cannot be read: the form shows the template and must leave the file alone.
    const auto broken = get_db_dir() / "broken.db";
    test::write_text(broken, "not SQLite at all");
    G_DataBaseFile.set("broken.db");
    window = create_main_window();
    window->set_close_handler([this] { request_gui_shutdown(window); });
    window->show();
    ASSERT_TRUE(test::process_events_until(
        [&] { return active_home_panel() != nullptr && !entry("home_NullValue")->text().isEmpty(); }));
    EXPECT_EQ(active_home_panel()->collect_values(), template_info_block_values());
    EXPECT_FALSE(collect_home_values_if_built().has_value());

    accept_questions = false;
    window->close();
    EXPECT_EQ(asked.size(), 1u);  // the question only: no attempt to save, so no "Save failed"
    EXPECT_EQ(test::read_text(broken), "not SQLite at all");

    // Once the operator edits the form, its values count again.
    retype(entry("home_WellName"), "Typed by hand");
    EXPECT_TRUE(collect_home_values_if_built().has_value());
}

}  // namespace
}  // namespace vl
