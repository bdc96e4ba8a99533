/*
 * Puts the program's process-wide state back to defaults for each test, runs a real tab on top of
 * it and records what the tab asks for and sets off. A test queues its dialog answers, calls
 * build() and then clicks. Each dialog request is logged and takes the next answer, and the switch
 * hooks note their calls in the fixture's fields. Those hooks and the dialog presenter are global
 * and point back into the fixture, so they have to be taken out again before it goes.
 */
#pragma once
// The Files LAS tab built into a window of its own, in a temporary base folder, with every dialog
// answered by the test and the switch hooks counting their calls.

#include "core/runtime/VL_Guarded.h"
#include "las/VL_DatabaseSwitch.h"
#include "las/gui/VL_GuiAutoLog.h"
#include "las/gui/VL_GuiFilesLas.h"

#include "las/VL_LasTestJob.h"

#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"
#include "support/VL_WaitUntil.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiParam.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QWidget>

#include <deque>
#include <memory>
#include <vector>

namespace vl::test {

class FilesLasTabTest : public ::testing::Test {
protected:
    // The base path has to be set before ensure_database(), because the database path is worked
    // out from it; old_db then remembers the file that is active before any switch.
    void SetUp() override {
        reset_globals_to_defaults();
        reset_gui_param_state();
        set_base_path(dir.path());
        ensure_las_dir();
        invalidate_info_block_cache();
        install_ui_param_hooks();
        ASSERT_TRUE(ensure_database(get_database_path()));
        old_db = get_database_path();
        // Answers go out in the order they were queued, one per dialog. Once the queue is empty a
        // dialog gets a default DialogAnswer, which is also how the tests cancel a chooser, so a
        // warning that follows a chooser needs no answer of its own.
        set_dialog_presenter([this](const DialogRequest& request) {
            asked.push_back(request);
            DialogAnswer answer;
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            return answer;
        });
        DatabaseSwitchHooks hooks;
        hooks.seed_open_chromatograph_cycle = [this](const std::filesystem::path& db) { seeded.push_back(db); };
        // Reads the field when the hook is called, so a test may fill home after build().
        hooks.collect_home_values = [this] { return home; };
        hooks.reload_home = [this] { ++reloads.home; };
        hooks.reload_lag_chart = [this] { ++reloads.lag; };
        hooks.reload_gas_chart = [this] { ++reloads.gas; };
        hooks.reload_chromatograph = [this] { ++reloads.chromatograph; };
        set_database_switch_hooks(std::move(hooks));
        set_files_las_tab_hooks(FilesLasTabHooks{
            .import_mdb_database = {},
            .open_with =
                [this](const std::filesystem::path& file, std::string&) {
                    opened.with([&](auto& files) { files.push_back(file); });
                    return true;
                },
        });
    }

    // The window goes first, then the LAS thread gets up to 30 seconds to end while the hooks and
    // the base folder it may use are still in place.
    void TearDown() override {
        window.reset();
        join_active_las_thread(30.0);
        set_dialog_presenter({});
        set_param_hooks({});
        set_database_switch_hooks({});
        set_files_las_tab_hooks({});
        reset_gui_param_state();
        invalidate_info_block_cache();
        set_base_path({});
        reset_globals_to_defaults();
    }

    /// Builds the tab into a shown window of that size; waits until its AutoLog load has ended.
    FilesLasTabPanel& build(int width = 1380, int height = 800) {
        // A second build() in one test replaces the window before, so widget pointers found
        // earlier must not be used after it.
        window = std::make_unique<QWidget>();
        window->resize(width, height);
        panel = build_files_las_tab(window.get());
        window->show();
        G_GUI_Ready.set(true);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        wait_loaded();
        return *panel;
    }

    void wait_loaded() {
        EXPECT_TRUE(test::process_events_until([this] { return !panel->autolog()->loading(); }));
    }

    // A missing widget is a non-fatal failure and comes back as null, so check the result before
    // using it where the test should go on.
    template <typename T = QAbstractButton>
    T* find(const char* name) {
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // The ASSERT leaves only this helper: the calling test runs on after a missing button.
    void click(const char* name) {
        QAbstractButton* button = find(name);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    void answer_path(const std::filesystem::path& p) {
        DialogAnswer a;
        a.paths << QString::fromStdString(path_to_utf8(p));
        answers.push_back(a);
    }

    std::string box_text() const { return panel->autolog_view()->toPlainText().toStdString(); }
    std::string param_text() const { return read_text(get_param_file_path()); }

    TempDir dir;
    std::filesystem::path old_db;
    std::unique_ptr<QWidget> window;
    // Null until build() has run.
    FilesLasTabPanel* panel = nullptr;
    std::deque<DialogAnswer> answers;
    // Holds warnings and errors as well as choosers, in the order shown, so asked[1] is what
    // followed the first dialog.
    std::vector<DialogRequest> asked;
    std::vector<std::filesystem::path> seeded;
    /// Files handed to the desktop, by the tab's short-lived threads.
    Guarded<std::vector<std::filesystem::path>> opened;
    std::optional<InfoBlockValues> home;
    struct {
        int home = 0, lag = 0, gas = 0, chromatograph = 0;
    } reloads;
};

}  // namespace vl::test
