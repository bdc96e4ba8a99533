/*
 * Builds the page with the database buttons, the LAS file buttons and the AutoLog preview, and
 * carries out what those buttons do. The panel fills the page section by section, and a child
 * object of the page ties the panel's life to it, so handlers can hold a plain pointer to the
 * panel. Commands that need a file ask for it first, check the answer, change the shared database
 * or LAS state, and refresh the labels last because these are drawn from that state. Opening a
 * file in another application runs on its own thread, which posts any error dialog back to the UI
 * thread.
 */
#include "las/gui/VL_GuiFilesLas.h"

#include "las/VL_DatabaseSwitch.h"
#include "las/VL_LasInfo.h"
#include "las/gui/VL_GuiAutoLog.h"
#include "las/gui/VL_GuiWidthGrid.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Post.h"
#include "core/runtime/VL_Thread.h"
#include "core/runtime/VL_Utf8.h"
#include "platform/VL_OpenWith.h"
#include "ui/kit/VL_Banks.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiScroll.h"
#include "ui/kit/VL_GuiTheme.h"
#include "ui/kit/VL_Widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

namespace vl {

namespace {

// The static is created on the first call, so hooks can be set before any tab exists. The
// reference lets set_files_las_tab_hooks replace the stored value.
FilesLasTabHooks& tab_hooks() {
    static FilesLasTabHooks hooks;
    return hooks;
}

// Returns the pointer itself by reference, because build_files_las_tab assigns it and PanelOwner
// clears it.
FilesLasTabPanel*& current_panel() {
    static FilesLasTabPanel* panel = nullptr;
    return panel;
}

/// A word-wrapped path label, no wider than `max_width`, whose height for a width is that of the
/// width it will really get. A layout asks with its own width, which may pass the maximum; a long
/// path (as Windows paths are) then gets one line too few, and the buttons below it are squeezed.
class PathLabel final : public QLabel {
public:
    // Plain text keeps Qt from reading markup into a path that contains characters such as "<".
    // The maximum set here is the one heightForWidth reads back.
    PathLabel(QWidget* parent, int max_width) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setMaximumWidth(max_width);
    }
    // With a maximum of 480, a layout that asks about 700 pixels gets the height for 480, so a
    // path that wraps at 480 keeps its second line.
    int heightForWidth(int width) const override { return QLabel::heightForWidth(std::min(width, maximumWidth())); }
};

/// Deletes the panel with its page, after every other child of the page.
class PanelOwner final : public QObject {
public:
    // Must be created after the page is filled. Qt deletes children in list order, so the widgets
    // and the timer, whose handlers hold the panel's address, go before the panel does.
    PanelOwner(QObject* page, FilesLasTabPanel* panel) : QObject(page), panel_(panel) {}
    ~PanelOwner() override {
        // The shared pointer is cleared only while it still names this panel. If another page's
        // tab was built later, that newer panel stays reachable when this page goes.
        if (current_panel() == panel_) {
            current_panel() = nullptr;
        }
        delete panel_;
    }

private:
    FilesLasTabPanel* panel_;
};

// Has no visible width but lets a line wrap after it. Qt would otherwise treat long stretches of a
// path as one unbreakable word.
constexpr QChar ZERO_WIDTH_SPACE(0x200B);

const QString DB_FILTER = QStringLiteral("Database Files (*.db);;All Files (*.*)");
const QString LAS_FILTER = QStringLiteral("LAS Files (*.las);;All Files (*.*)");

QString qpath(const std::filesystem::path& p) {
    return QString::fromStdString(path_to_utf8(p));
}

/// The chosen name of a LAS chooser: its last component, ".las" added when it has none.
std::string las_name_from_choice(const QString& chosen) {
    // Any folder in the choice is dropped. "well7" becomes "well7.las", while "well7.txt" and
    // "well.7" stay as they are because both already have an extension. An empty name stays empty
    // instead of turning into ".las", and change_las_filename relies on that to stop.
    std::string name = last_path_component(chosen.toStdString());
    if (!name.empty() && !path_from_utf8(name).has_extension()) {
        name += ".las";
    }
    return name;
}

bool file_exists(const std::filesystem::path& p) {
    // The error_code overload does not throw, so a path that cannot be queried counts as missing.
    // A directory of that name gives false too.
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

// Replaces the whole set. A hook left empty in the argument also clears the one stored before, and
// its button or opener falls back to the behaviour for an empty hook.
void set_files_las_tab_hooks(FilesLasTabHooks hooks) {
    tab_hooks() = std::move(hooks);
}

// Keeps two versions of the text: the readable one for assistive tools and path_label_text, and
// one with invisible break points for display. Code that compares or copies the path must use
// path_label_text, since the label's own text() contains the extra characters.
void set_path_label_text(QLabel* label, const std::string& text) {
    if (label == nullptr) {
        return;
    }
    QString shown = to_qstring(text);
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    label->setAccessibleName(shown);
    label->setProperty("vlPathText", shown);
    QString breakable;
    // For "C:\LAS\well_7.las" a break point follows both backslashes, the underscore and the dot.
    // The separator stays at the end of the upper line because the break comes after it.
    for (const QChar c : shown) {
        breakable += c;
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('.')) {
            breakable += ZERO_WIDTH_SPACE;
        }
    }
    label->setText(breakable);
}

QString path_label_text(const QLabel* label) {
    // An invalid property turns into an empty string, so a label that set_path_label_text has
    // never filled reads the same as a null one.
    return label == nullptr ? QString() : label->property("vlPathText").toString();
}

FilesLasTabPanel::FilesLasTabPanel(QWidget* main_window) : main_window_(main_window) {}

QPlainTextEdit* FilesLasTabPanel::autolog_view() const {
    return autolog_ != nullptr ? autolog_->view() : nullptr;
}

// The order matters: the LAS variables and folder are prepared first, then all sections are
// created, then the labels and the preview are filled, and the timer starts last. A tick therefore
// finds the widgets it reads already in place.
void FilesLasTabPanel::build(QWidget* frame) {
    frame_ = frame;
    // Both calls come before any section, because the sections take their first texts and ticks
    // from the shared LAS state.
    ensure_las_variables();
    ensure_las_dir();

    auto* page = new QHBoxLayout(frame);
    page->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, frame);
    split->setObjectName(QStringLiteral("filesLasSplit"));
    // Without this, dragging the handle to the edge would hide a whole side of the tab.
    split->setChildrenCollapsible(false);
    page->addWidget(split);

    auto* left = new QWidget(split);
    left->setObjectName(QStringLiteral("filesLasLeft"));
    auto* left_box = new QVBoxLayout(left);
    left_box->setContentsMargins(2, 2, 2, 2);
    auto* scroll_host = new QWidget(left);
    left_box->addWidget(scroll_host);
    QWidget* column = vertical_scroll_area(scroll_host);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(4, 0, 4, 0);
    stack->setSpacing(0);
    // A braced list is evaluated from left to right, so the order here is both the order of
    // creation and the order on screen from top to bottom.
    for (QWidget* section :
         {build_database_section(column), build_las_file_section(column), build_options_section(column),
          build_channels_section(column), build_second_las_box(column)}) {
        stack->addWidget(section);
    }
    // Takes the spare height, so that the sections stay together at the top instead of spreading
    // out in a tall window.
    stack->addStretch(1);

    auto* right = new QWidget(split);
    right->setObjectName(QStringLiteral("filesLasRight"));
    auto* right_box = new QVBoxLayout(right);
    right_box->setContentsMargins(6, 6, 6, 6);
    right_box->addWidget(build_autolog_section(right));

    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    // QSplitter shares out its real width in the ratio of these numbers, so equal values give
    // halves. In a splitter 1200 pixels wide each side gets about 600, as far as the minimum
    // widths allow.
    split->setSizes({1000, 1000});

    refresh_db_label();
    refresh_las_filename_label();
    update_second_las_status_label();
    // Has to follow build_autolog_section: before that autolog_ is null and load_autolog_preview
    // does nothing.
    logged("Files LAS initial Load_LAS_File", [&] { load_autolog_preview(); });
    second_timer_ = new QTimer(frame);
    second_timer_->setObjectName("secondLasTimer");
    second_timer_->setInterval(1000);
    // The page is both the timer's parent and the context of the connection, so ticks end with the
    // page and cannot reach a deleted panel.
    QObject::connect(second_timer_, &QTimer::timeout, frame, [this] { second_las_gui_tick(); });
    second_timer_->start();
}

// --- Database section -------------------------------------------------------------------------

QWidget* FilesLasTabPanel::build_database_section(QWidget* parent) {
    QGroupBox* panel = labelled_panel(parent, QStringLiteral("Vesperline database"));
    panel->setObjectName(QStringLiteral("filesLasDatabaseSection"));
    auto* box = new QVBoxLayout(panel);
    box->setContentsMargins(6, 6, 6, 6);
    db_label_ = new PathLabel(panel, 480);
    db_label_->setObjectName(QStringLiteral("filesLasDatabaseLabel"));
    db_label_->setFont(mono_font(8));
    box->addWidget(db_label_);
    box->addSpacing(8);

    // The wide form puts the three buttons in one row. The narrow form puts the first two side by
    // side and lets the third span both columns below them. It addresses items 0 to 2 directly, so
    // adding or removing a button means changing this layout as well.
    auto* row = new WidthGrid(panel, DB_BTN_TWO_ROW_WIDTH, 3,
                              [](QGridLayout& grid, const std::vector<QWidget*>& items, bool wide) {
                                  if (wide) {
                                      arrange_in_columns(grid, items, 3, 1, 0, LAS_FILE_BTN_MINSIZE);
                                      return;
                                  }
                                  grid.setHorizontalSpacing(1);
                                  grid.setVerticalSpacing(2);
                                  grid.addWidget(items[0], 0, 0);
                                  grid.addWidget(items[1], 0, 1);
                                  grid.addWidget(items[2], 1, 0, 1, 2);
                                  grid.setColumnStretch(0, 1);
                                  grid.setColumnStretch(1, 1);
                              });
    row->setObjectName(QStringLiteral("filesLasDatabaseButtons"));
    row->add(action_button(row, QStringLiteral("START NEW DATABASE"), "filesLasStartNewDatabase",
                           [this] { start_new_database(); }));
    row->add(action_button(row, QStringLiteral("OPEN OLD DATABASE"), "filesLasOpenOldDatabase",
                           [this] { open_old_database(); }));
    row->add(action_button(row, QStringLiteral("IMPORT MDB"), "filesLasImportMdb", [this] { import_mdb_database(); }));
    // An explicit minimum width overrides the one Qt derives from the caption. The buttons can
    // thus shrink to 60 pixels instead of forcing the whole row to stay wide.
    for (QWidget* b : row->items()) {
        b->setMinimumWidth(60);
    }
    box->addWidget(row);
    return panel;
}

void FilesLasTabPanel::refresh_db_label() {
    set_path_label_text(db_label_, database_label_text());
}

// The core switch comes first and decides the outcome. If it refuses, the user is told and no view
// is refreshed, so the tab goes on showing the state from before the attempt.
bool FilesLasTabPanel::activate_database(const std::string& file_name) {
    if (!activate_database_core(file_name)) {
        show_error(QStringLiteral("Database not switched"), to_qstring(database_not_switched_text(file_name)),
                   main_window_);
        return false;
    }
    activate_database_ui();
    return true;
}

void FilesLasTabPanel::activate_database_ui(const ProgressCallback& progress) {
    // The vl:: prefix is needed: inside the class the plain name finds this member, which would
    // hide the free function. The two callbacks let that function update this tab without knowing
    // the panel.
    vl::activate_database_ui(DatabaseSwitchViews{
                                 .refresh_database_label = [this] { refresh_db_label(); },
                                 .clear_autolog_preview = [this] { clear_autolog_preview(); },
                             },
                             progress);
}

// Follows the same core-then-UI order as activate_database, but calls the core step that starts a
// new database. A cancelled dialog leaves everything unchanged.
void FilesLasTabPanel::start_new_database() {
    logged("start_new_database failed", [&] {
        log_info("START NEW DATABASE");
        const QString chosen = ask_save_as_file(QStringLiteral("Start New Vesperline Database"), qpath(ensure_db_dir()),
                                                {}, DB_FILTER, main_window_);
        if (chosen.isEmpty()) {
            return;
        }
        const std::string name = database_file_name_from_choice(chosen.toStdString());
        if (!start_new_database_core(name)) {
            show_error(QStringLiteral("Database not switched"), to_qstring(database_not_switched_text(name)),
                       main_window_);
            return;
        }
        activate_database_ui();
    });
}

void FilesLasTabPanel::open_old_database() {
    logged("open_old_database failed", [&] {
        log_info("OPEN OLD DATABASE");
        const QString chosen =
            ask_open_file(QStringLiteral("Open Vesperline Database"), qpath(ensure_db_dir()), DB_FILTER, main_window_);
        if (chosen.isEmpty()) {
            return;
        }
        const std::filesystem::path path = path_from_utf8(chosen.toStdString());
        // The folder is checked on the full path, since activate_database receives only the result
        // of database_file_name_from_choice and could not tell where the file came from.
        if (!is_in_db_folder(path)) {
            log_warning(fmt::format("OPEN OLD DATABASE refused: {} is outside the DB folder", path_to_utf8(path)));
            show_warning(QStringLiteral("Open Vesperline Database"), to_qstring(open_outside_db_folder_text(path)),
                         main_window_);
            return;
        }
        activate_database(database_file_name_from_choice(chosen.toStdString()));
    });
}

void FilesLasTabPanel::import_mdb_database() {
    log_info("IMPORT MDB");
    // Calling an empty std::function throws, hence the test. The click is logged either way.
    if (tab_hooks().import_mdb_database) {
        tab_hooks().import_mdb_database();
    }
}

// --- LAS file section -------------------------------------------------------------------------

QWidget* FilesLasTabPanel::build_las_file_section(QWidget* parent) {
    QGroupBox* panel = labelled_panel(parent, QStringLiteral("LAS ASCII Standard File Gen"));
    panel->setObjectName(QStringLiteral("filesLasFileSection"));
    auto* box = new QVBoxLayout(panel);
    box->setContentsMargins(6, 6, 6, 6);
    las_file_label_ = new PathLabel(panel, 480);
    las_file_label_->setObjectName(QStringLiteral("G_LASFileNameLbl"));
    las_file_label_->setFont(mono_font(8));
    box->addWidget(las_file_label_);
    box->addSpacing(8);

    // Four buttons take four columns in the wide form and two in the narrow one, which gives two
    // rows of two.
    auto* row = new WidthGrid(panel, LAS_FILE_BTN_TWO_ROW_WIDTH, 4,
                              [](QGridLayout& grid, const std::vector<QWidget*>& items, bool wide) {
                                  if (wide) {
                                      arrange_in_columns(grid, items, 4, 1, 0, LAS_FILE_BTN_MINSIZE);
                                  } else {
                                      arrange_in_columns(grid, items, 2, 1, 2);
                                  }
                              });
    row->setObjectName(QStringLiteral("filesLasFileButtons"));
    row->add(action_button(row, QStringLiteral("CHANGE LAS FILE NAME"), "filesLasChangeName",
                           [this] { change_las_filename(); }));
    row->add(action_button(row, QStringLiteral("SAVE LAS FILE AS"), "filesLasSaveAs", [this] { save_las_file_as(); }));
    row->add(action_button(row, QStringLiteral("OPEN / EDIT LAS FILE"), "filesLasOpenEdit",
                           [this] { open_edit_las_file(); }));
    row->add(action_button(row, QStringLiteral("REGENERATE NEW LAS FILE"), "filesLasRegenerate",
                           [this] { regenerate_las_file(); }));
    for (QWidget* b : row->items()) {
        b->setMinimumWidth(60);
    }
    box->addWidget(row);
    return panel;
}

void FilesLasTabPanel::refresh_las_filename_label() {
    set_path_label_text(las_file_label_, las_filename_label_text());
}

// Changes only the stored name and touches no LAS file itself. The folder part of the choice is
// dropped by las_name_from_choice.
void FilesLasTabPanel::change_las_filename() {
    logged("change_las_filename failed", [&] {
        log_info("CHANGE LAS FILE NAME");
        const std::string current = last_path_component(G_LASFilename.get());
        const QString chosen = ask_save_as_file(
            QStringLiteral("Change LAS File Name"), qpath(ensure_las_dir()),
            to_qstring(current.empty() ? std::string("VesperlineLAS.las") : current), LAS_FILTER, main_window_);
        const std::string name = las_name_from_choice(chosen);
        if (name.empty()) {
            return;
        }
        // The label is built from the stored name, so the name is set before the refresh. Saving
        // last writes the new value.
        G_LASFilename.set(name);
        refresh_las_filename_label();
        save_param();
    });
}

// Unlike change_las_filename, this keeps the full path of the choice and leaves the tab's LAS file
// name alone. The file on disk is copied as it is; nothing is generated first.
void FilesLasTabPanel::save_las_file_as() {
    logged("save_las_file_as failed", [&] {
        log_info("SAVE LAS FILE AS");
        const std::filesystem::path primary = primary_las_path();
        const QString chosen = ask_save_as_file(QStringLiteral("Save LAS File As"), qpath(ensure_las_dir()),
                                                qpath(primary.filename()), LAS_FILTER, main_window_);
        if (chosen.isEmpty()) {
            return;
        }
        if (!file_exists(primary)) {
            show_warning(QStringLiteral("LAS file missing"),
                         to_qstring(fmt::format("Primary LAS file not found:\n{}", path_to_utf8(primary))),
                         main_window_);
            return;
        }
        std::filesystem::path target = path_from_utf8(chosen.toStdString());
        if (!target.has_extension()) {
            // The += operator of a path appends plain text without a separator, so "out/well7"
            // becomes "out/well7.las" and not "out/well7/.las".
            target += ".las";
        }
        std::string error;
        if (!copy_file_replacing(primary, target, error)) {
            log_error(fmt::format("save_las_file_as failed: {} to {}: {}", path_to_utf8(primary), path_to_utf8(target),
                                  error));
            show_error(
                QStringLiteral("Save LAS File As"),
                to_qstring(fmt::format("Could not copy the LAS file to:\n{}\n\n{}", path_to_utf8(target), error)),
                main_window_);
        }
    });
}

// Returns at once, so the caller learns nothing about the outcome; a failure is logged and shown
// later. File, title and parent are captured by value because the caller's variables are gone by
// the time the thread runs.
void FilesLasTabPanel::open_in_background(const std::filesystem::path& file, const QString& title) {
    // Becomes null if the main window is destroyed while the file is being opened. The thread only
    // carries it along, and it is used as a dialog parent on the UI thread.
    const QPointer<QWidget> parent(main_window_);
    start_thread("", [file, title, parent] {
        std::string error;
        // Refers to the shared hook from the worker thread, so the hooks must be set beforehand
        // and not replaced while a file is being opened.
        const auto& opener = tab_hooks().open_with;
        const bool opened = opener ? opener(file, error) : platform::open_with_default_application(file, error);
        if (!opened) {
            log_error(fmt::format("Could not open {}: {}", path_to_utf8(file), error));
            post_to_ui([file, title, parent] {
                show_error(title, to_qstring(fmt::format("Could not open:\n{}", path_to_utf8(file))), parent);
            });
        }
    });
}

void FilesLasTabPanel::open_edit_las_file() {
    logged("open_edit_las_file failed", [&] {
        log_info("OPEN / EDIT LAS FILE");
        const std::filesystem::path primary = primary_las_path();
        if (!file_exists(primary)) {
            show_warning(QStringLiteral("LAS file missing"),
                         to_qstring(fmt::format("File not found:\n{}", path_to_utf8(primary))), main_window_);
            return;
        }
        open_in_background(primary, QStringLiteral("LAS file"));
    });
}

void FilesLasTabPanel::open_las_rules_file() {
    // Worked out before the logged block because the error dialog after it needs the path too.
    const std::filesystem::path rules = get_las_rules_file_path();
    const bool ok = logged("open_las_rules_file failed", [&] {
        ensure_dependent_dir();
        if (!file_exists(rules)) {
            show_warning(QStringLiteral("LAS rules"),
                         to_qstring(fmt::format("File not found:\n{}", path_to_utf8(rules))), main_window_);
            // Counts as a normal end of the block, so ok stays true and the user sees this warning
            // alone, without the error dialog below.
            return;
        }
        open_in_background(rules, QStringLiteral("LAS rules"));
    });
    if (!ok) {
        show_error(QStringLiteral("LAS rules"), to_qstring(fmt::format("Could not open:\n{}", path_to_utf8(rules))),
                   main_window_);
    }
}

// Needs autolog_, so build_autolog_section must have run. The depth fields are captured as guarded
// pointers: if the page goes while the hooks are still held, the callback skips the fields.
LasBoxHooks FilesLasTabPanel::box_hooks() {
    const QPointer<QLineEdit> start = start_depth_;
    const QPointer<QLineEdit> end = end_depth_;
    return autolog_->hooks([start, end](const std::string& start_text, const std::string& end_text) {
        if (start) {
            start->setText(to_qstring(start_text));
        }
        if (end) {
            end->setText(to_qstring(end_text));
        }
    });
}

void FilesLasTabPanel::regenerate_las_file() {
    log_info("REGENERATE NEW LAS FILE");
    // The options are collected here, on the UI thread, because they are read from widgets. A
    // request made during a running generation is only logged and opens no dialog.
    const LasRequest request = vl::regenerate_las_file(export_options(), box_hooks());
    if (request == LasRequest::AlreadyRunning) {
        log_info("REGENERATE NEW LAS FILE: a LAS generation is already running");
    }
}

// --- AutoLog section --------------------------------------------------------------------------

QWidget* FilesLasTabPanel::build_autolog_section(QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* box = new QVBoxLayout(section);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(
        action_button(section, QStringLiteral("LAS RULES"), "filesLasRules", [this] { open_las_rules_file(); }));
    QLabel* title = plain_label(section, QStringLiteral("AutoLog and Log ASCII Standard (LAS) File Generator"));
    title->setFont(ui_font(12, true));
    title->setWordWrap(true);
    header->addWidget(title, 1);
    box->addLayout(header);
    QLabel* note = plain_label(
        section,
        QStringLiteral("Below is the automatically generated data used in the\ngeneration of the AutoLog chart."));
    note->setFont(ui_font(9));
    note->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(G_UI_FG_MUTED.data())));
    box->addWidget(note);
    box->addSpacing(4);

    auto* view = new QPlainTextEdit(section);
    view->setObjectName(QStringLiteral("G_AutoLogBox"));
    view->setAccessibleName(QStringLiteral("AutoLog LAS preview"));
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The preview is filled by the program, so an undo history would only keep old contents in
    // memory.
    view->setUndoRedoEnabled(false);
    view->setFont(mono_font(9));
    apply_text_view_options(view, panel_text_options());
    view->verticalScrollBar()->setProperty(VL_STYLE_PROPERTY,
                                           QStringLiteral("Vesperline.LightBlue.Vertical.TScrollbar"));
    view->horizontalScrollBar()->setProperty(VL_STYLE_PROPERTY,
                                             QStringLiteral("Vesperline.LightBlue.Horizontal.TScrollbar"));
    // Room for eight lines: with a line spacing of 14 pixels the minimum is 112. It must follow
    // setFont, since the metrics are those of the font set at that moment.
    view->setMinimumHeight(view->fontMetrics().lineSpacing() * 8);
    box->addWidget(view, 1);
    // The callback lets the box have the file name label redrawn without knowing the panel.
    autolog_ = new AutoLogBox(view, [this] { refresh_las_filename_label(); });
    return section;
}

void FilesLasTabPanel::load_autolog_preview() {
    // The box does not exist until its section is built, and an earlier call is simply ignored.
    // clear_autolog_preview follows the same rule.
    if (autolog_ != nullptr) {
        autolog_->load_file();
    }
}

void FilesLasTabPanel::clear_autolog_preview() {
    if (autolog_ != nullptr) {
        autolog_->clear();
    }
}

// --- The tab ----------------------------------------------------------------------------------

FilesLasTabPanel* build_files_las_tab(QWidget* frame) {
    // Dialogs need a parent window; without a main root the page's own top-level window serves.
    auto* panel = new FilesLasTabPanel(main_root() != nullptr ? main_root() : frame->window());
    panel->build(frame);
    // Created after build so that it comes last among the page's children. The page owns it, which
    // is why the result is not kept.
    new PanelOwner(frame, panel);
    current_panel() = panel;
    return panel;
}

FilesLasTabPanel* files_las_tab() {
    return current_panel();
}

}  // namespace vl
