#pragma once
// The "Files LAS" tab: the job database buttons (start new, open old, import), the LAS file
// buttons, the LAS options and channel choices bound to the checkbox banks, the second LAS copy
// box, and on the right the AutoLog box with the LAS RULES button.
//
// The tab is built once into the notebook's page by `build_files_las_tab`; its panel lives as long
// as the page. Everything here runs on the UI thread; files are handed to their default
// application, and the AutoLog file read, on short-lived threads of their own.

#include "core/runtime/VL_Progress.h"
#include "las/VL_LasFiles.h"
#include "las/VL_LasGenerate.h"

#include <QPointer>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;
class QWidget;

namespace vl {

class AutoLogBox;
class WidthGrid;

/// What the tab needs of other features, filled by the app before the main window is built.
struct FilesLasTabHooks {
    /// IMPORT MDB: opens the legacy import (UI thread). The button does nothing while empty.
    std::function<void()> import_mdb_database;
    /// Hands a file to its default application; on a short-lived thread. The platform's when empty.
    std::function<bool(const std::filesystem::path& file, std::string& error)> open_with;
};
void set_files_las_tab_hooks(FilesLasTabHooks hooks);

/// Least width of a button column in the one-row layouts, pixels.
inline constexpr int LAS_FILE_BTN_MINSIZE = 130;
/// Below these widths the button rows take two rows and the check-box frames two columns.
inline constexpr int DB_BTN_TWO_ROW_WIDTH = 420;
inline constexpr int LAS_FILE_BTN_TWO_ROW_WIDTH = 520;
inline constexpr int LAS_OPTIONS_THREE_COL_WIDTH = 480;

class FilesLasTabPanel {
public:
    explicit FilesLasTabPanel(QWidget* main_window);
    FilesLasTabPanel(const FilesLasTabPanel&) = delete;
    FilesLasTabPanel& operator=(const FilesLasTabPanel&) = delete;

    /// Builds the tab into `frame` (which has no layout yet).
    void build(QWidget* frame);

    // Button commands.
    void start_new_database();
    void open_old_database();
    void import_mdb_database();
    void change_las_filename();
    void save_las_file_as();
    void open_edit_las_file();
    void regenerate_las_file();
    void open_las_rules_file();
    void change_second_las_filename();

    /// The UI half of a database switch (the import posts it after its core half).
    void activate_database_ui(const ProgressCallback& progress = {});
    void refresh_db_label();
    void refresh_las_filename_label();
    void load_autolog_preview();
    void clear_autolog_preview();

    // The periodic second copy.
    /// The one-second tick (UI thread; the tab's timer runs it).
    void second_las_gui_tick();
    void second_interval_focus_out();
    void second_countdown_reset();
    void update_second_las_status_label();
    int second_interval_minutes() const;
    const SecondLasCountdown& second_countdown() const { return countdown_; }
    const SecondLasCopier& second_copier() const { return copier_; }

    QPlainTextEdit* autolog_view() const;
    AutoLogBox* autolog() const { return autolog_; }
    QWidget* frame() const { return frame_; }

private:
    QWidget* build_database_section(QWidget* parent);
    QWidget* build_las_file_section(QWidget* parent);
    QWidget* build_options_section(QWidget* parent);
    QWidget* build_channels_section(QWidget* parent);
    QWidget* build_second_las_box(QWidget* parent);
    QWidget* build_autolog_section(QWidget* parent);
    void attach_label_colour_picker(QAbstractButton* button, const std::string& key, const std::string& colour);
    void depth_mode_written();
    void las_depth_focus_out();
    LasExportOptions export_options() const;
    LasBoxHooks box_hooks();
    bool activate_database(const std::string& file_name);
    void open_in_background(const std::filesystem::path& file, const QString& title);

    QWidget* main_window_;
    QPointer<QWidget> frame_;
    QPointer<QLabel> db_label_;
    QPointer<QLabel> las_file_label_;
    QPointer<QLineEdit> start_depth_;
    QPointer<QLineEdit> end_depth_;
    QPointer<QLineEdit> second_interval_;
    QPointer<QLabel> second_status_;
    QPointer<QTimer> second_timer_;
    AutoLogBox* autolog_ = nullptr;
    std::map<std::string, QAbstractButton*> colour_buttons_;
    int last_good_depth_mode_ = 3;
    bool correcting_depth_mode_ = false;
    SecondLasCountdown countdown_;
    SecondLasCopier copier_;
};

/// Builds the tab into the notebook's page and keeps its panel (UI thread, once per page).
FilesLasTabPanel* build_files_las_tab(QWidget* frame);
/// The tab's panel, or nullptr before it is built or after its page is gone.
FilesLasTabPanel* files_las_tab();

/// Shows a label's text as given (the caption and the path on two lines) and lets a long path
/// wrap at its folder separators.
void set_path_label_text(QLabel* label, const std::string& text);
/// The text set by `set_path_label_text`, as it was given but with line feeds for carriage returns.
QString path_label_text(const QLabel* label);

}  // namespace vl
