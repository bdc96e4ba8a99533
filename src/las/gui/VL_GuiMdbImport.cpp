/*
 * Takes an MDB import from the choice of a file to the closing message box. The command opens the
 * progress window and starts the worker; the worker posts a copy of its result to an end handler
 * on the UI thread. The database switch has two halves: the core half runs on the worker, the view
 * half in the end handler. Progress text, percentage and the window-open flag sit in one locked
 * state shared by the threads, while the window pointer and the running flag belong to the UI
 * thread and have no lock. The cancel flag is cleared before a worker starts, set when the
 * operator closes the window, and tested between the worker's steps and again in the end handler.
 */
#include "las/gui/VL_GuiMdbImport.h"

#include "las/VL_DatabaseSwitch.h"
#include "las/VL_MdbImport.h"
#include "las/gui/VL_GuiFilesLas.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Post.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Thread.h"
#include "core/runtime/VL_Utf8.h"
#include "lag/VL_Lag.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiTheme.h"
#include "ui/kit/VL_Widgets.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>

namespace vl {

namespace {

// Strips blanks, tabs and line ends from both ends; text made only of these gives an empty string.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

/// The message without trailing full stops and ellipses (and the blanks before them).
std::string status_base_text(std::string_view message) {
    std::string text = trim(message);
    // One ending is removed per pass and the text trimmed again, so mixed endings go too:
    // "Reading. …" becomes "Reading." and then "Reading". A message of dots alone ends up empty
    // and is shown as "Working".
    for (;;) {
        if (text.ends_with(".")) {
            text.pop_back();
        } else if (text.ends_with("\u2026")) {
            // The size is counted in bytes, as the ellipsis takes more than one in UTF-8; a single
            // pop_back would leave a broken character.
            text.resize(text.size() - std::string_view("\u2026").size());
        } else {
            break;
        }
        text = trim(text);
    }
    return text.empty() ? "Working" : text;
}

/// What the panel keeps of the running import; the lock is never held while posting, writing to
/// the console or touching a widget.
struct ImportState {
    std::mutex lock;
    // Kept apart from the window pointer so that a reporting thread can ask whether a window is
    // open without touching the UI thread's pointer.
    bool window_open = false;
    // The last full line written, percentage included; a report that gives the same line again is
    // not written twice.
    std::string last_line;
    // The newest tick not yet replaced by another. Its message must not be read directly, since
    // the reporter's text may be gone by then; pending_message holds the copy.
    std::optional<ProgressReport> pending_tick;
    std::string pending_message;  // owns the text of `pending_tick`
    // True from the tick that posts a flush until that flush starts, so at most one is under way.
    bool flush_scheduled = false;
    double last_percent = 0.0;
};

ImportState& state() {
    static ImportState s;
    return s;
}

// UI thread only.
QPointer<MdbImportProgressDialog>& dialog_ref() {
    // A QPointer, because the window deletes itself on closing; the pointer then turns null
    // instead of dangling.
    static QPointer<MdbImportProgressDialog> dialog;
    return dialog;
}
// Plain bool without a lock: read and written on the UI thread only.
bool g_running = false;

// Finds the button by its object name at each call. Gives nullptr while the panel or its frame
// does not exist, and callers must allow for that.
QAbstractButton* import_button() {
    FilesLasTabPanel* panel = files_las_tab();
    if (panel == nullptr || panel->frame() == nullptr) {
        return nullptr;
    }
    return panel->frame()->findChild<QAbstractButton*>(QStringLiteral("filesLasImportMdb"));
}

void set_running(bool running) {
    g_running = running;
    if (QAbstractButton* button = import_button()) {
        button->setEnabled(!running);
    }
}

// Builds the line and, with a window open, stores the percentage shown for the next report.
// Without a window the report's own percentage is ignored and only counts matter: 50 of 200 reads
// 25.00%, no counts reads 0.00%. It takes the state's lock, which is not recursive, so callers
// must not hold it.
std::string status_line_for(const ProgressReport& r) {
    std::lock_guard guard(state().lock);
    if (state().window_open) {
        return format_mdb_status_line(r.message, r.current, r.total, r.percent, state().last_percent);
    }
    double none = 0.0;
    return format_mdb_status_line(r.message, r.current, r.total, -1.0, none);
}

void update_dialog(MdbImportProgressDialog* dialog, const ProgressReport& r) {
    dialog->set_status(status_line_for(r), r.message);
}

void flush_percent_progress() {
    std::optional<ProgressReport> tick;
    std::string message;
    {
        std::lock_guard guard(state().lock);
        // Cleared under the same lock as the copy is taken: a tick that comes later sees no flush
        // under way and schedules its own, so the newest value is not left undrawn.
        state().flush_scheduled = false;
        if (state().pending_tick) {
            tick = state().pending_tick;
            message = state().pending_message;
        }
    }
    MdbImportProgressDialog* dialog = dialog_ref();
    if (tick && dialog != nullptr) {
        // Points the report at the local copy of the text, which lives until the end of this
        // function.
        tick->message = message;
        update_dialog(dialog, *tick);
        dialog->refresh_display();
    }
}

// Drops the record of the window without closing it. Reports from then on leave the widget alone,
// though the console still gets its lines.
void forget_window() {
    {
        std::lock_guard guard(state().lock);
        state().window_open = false;
    }
    dialog_ref() = nullptr;
}

void close_import_dialog() {
    {
        std::lock_guard guard(state().lock);
        // A flush timer may still be running; with the tick gone it finds nothing to draw, even if
        // another window has opened meanwhile.
        state().pending_tick.reset();
    }
    // The pointer is taken first, because forget_window sets the shared one to null.
    MdbImportProgressDialog* dialog = dialog_ref();
    forget_window();
    if (dialog != nullptr) {
        dialog->close_quietly();
    }
}

// Called from the window's close event, so it need not close anything. It only asks the worker to
// stop: the running flag stays set and the button disabled until the worker's end reaches the UI
// thread.
void on_operator_cancel() {
    request_mdb_import_cancel();
    forget_window();
    log_info("MDB import cancelled by user (progress window closed)");
    write_mdb_import_note("MDB import: cancelled by user");
}

void open_import_dialog(QWidget* main_window) {
    close_import_dialog();
    // A cancel left from an earlier import would make the new worker stop at its first check, so
    // this comes before the thread is started.
    clear_mdb_import_cancel();
    clear_partial_import_sqlite_mark();
    {
        std::lock_guard guard(state().lock);
        state().last_line.clear();
        state().last_percent = 0.0;
        state().pending_tick.reset();
    }
    auto* dialog = new MdbImportProgressDialog(main_window, on_operator_cancel);
    dialog_ref() = dialog;
    {
        std::lock_guard guard(state().lock);
        // Set before the first report below, so that its line is built with the window's
        // percentage, just reset to 0.
        state().window_open = true;
    }
    present_centered_toplevel(dialog, main_window);
    mdb_import_progress(ProgressReport{"MDB import started"});
}

std::filesystem::path db_path_of(const std::string& name) {
    return resolve_db_path(name);
}

// The view half of the database switch, for the UI thread, after the core half has succeeded on
// the worker. Without a Files/LAS panel it runs with an empty set of views.
void run_ui_half() {
    if (FilesLasTabPanel* panel = files_las_tab()) {
        panel->activate_database_ui(mdb_import_progress);
    } else {
        activate_database_ui(DatabaseSwitchViews{}, mdb_import_progress);
    }
}

/// UI thread: the worker stopped on the operator's cancel.
void import_cancelled(bool activated) {
    clear_mdb_import_cancel();
    forget_window();
    log_info("MDB import worker stopped after user cancel");
    if (activated) {
        // The new database is already the active one: the views follow it.
        logged("import_mdb_cancelled activate failed", run_ui_half);
    }
    // Comes last, so a new import can't be started from the button before the views have followed
    // the switch.
    set_running(false);
}

// The worker's result, filled step by step and copied into the posted call, so the UI thread
// shares no memory with the worker. Row count and table name have meaning only when `error` is
// empty.
struct WorkerEnd {
    std::filesystem::path mdb;
    std::string db_file_name;
    std::int64_t rows = 0;
    std::string table;
    std::int64_t unread = 0;
    // Has a value only for a failed import. Lag trouble goes into lag_warning instead and leaves
    // the import a success.
    std::optional<std::string> error;
    std::string lag_warning;
    // True once the core half of the switch has succeeded. It stays true through a later error or
    // cancel, because the views must then still move to the new database.
    bool activated = false;
};

/// UI thread: the worker's end.
void import_finished(const WorkerEnd& end) {
    QWidget* parent = main_root();
    // The order of the checks matters: shutdown ends without a message box, and cancel comes
    // before error and success.
    if (shutdown_requested()) {
        close_import_dialog();
        return;
    }
    // The operator may close the window after the worker has posted its end; the import then still
    // counts as cancelled and no result box appears.
    if (import_cancel_requested()) {
        import_cancelled(end.activated);
        return;
    }
    set_running(false);
    if (end.error) {
        // An exception after activation, for example during the lag recalculation, leaves the new
        // database active, so the views are switched even though the import is reported as failed.
        if (end.activated) {
            logged("import_mdb_finished activate failed", run_ui_half);
        }
        // Sent before the window is forgotten, so that the line still carries the last percentage
        // shown.
        mdb_import_progress(ProgressReport{fmt::format("MDB import failed: {}", *end.error)});
        close_import_dialog();
        show_error(QStringLiteral("MDB import failed"),
                   to_qstring(fmt::format("Could not import:\n{}\n\n{}", path_to_utf8(end.mdb), *end.error)), parent);
        return;
    }
    if (!end.activated) {
        // An empty legacy table: nothing to switch to.
        close_import_dialog();
        show_info(
            QStringLiteral("MDB import complete"),
            to_qstring(fmt::format("Imported 0 packet row(s) from {}\n(table {} is empty)\n\nThe active database "
                                   "is unchanged:\n{}",
                                   path_to_utf8(end.mdb.filename()), end.table, path_to_utf8(get_database_path()))),
            parent);
        return;
    }
    const bool switched = logged("import_mdb_finished activate failed", [&] {
        run_ui_half();
        if (!end.lag_warning.empty()) {
            mdb_import_progress(ProgressReport{fmt::format("Lag recalculation warning: {}", end.lag_warning)});
        }
    });
    close_import_dialog();
    // The rows are imported and the core half of the switch is done by now; what failed is the
    // work on the UI side.
    if (!switched) {
        show_error(QStringLiteral("MDB import"),
                   QStringLiteral("Import succeeded but switching to the new database failed. See vesperline.log."),
                   parent);
        return;
    }
    std::string text =
        fmt::format("Imported {} packet row(s) from {}\n(table {})\n\nNow using:\n{}", end.rows,
                    path_to_utf8(end.mdb.filename()), end.table, path_to_utf8(db_path_of(end.db_file_name)));
    if (end.unread > 0) {
        // The rows that the table's definition states and that a damaged or lost page took with it.
        text += fmt::format(
            "\n\n{} row(s) of the table could not be read and were skipped: the MDB file is damaged or cut short.",
            end.unread);
    }
    if (!end.lag_warning.empty()) {
        text += fmt::format("\n\nLag recalculation did not complete:\n{}", end.lag_warning);
    }
    show_info(QStringLiteral("MDB import complete"), to_qstring(text), parent);
}

// Returns the warning for the result box, empty when there is none. It is empty after a cancel as
// well: the worker then posts its normal end, and import_finished sees the cancel flag itself.
std::string run_lag_recalc(const std::string& db_file_name) {
    if (import_cancel_requested()) {
        return {};
    }
    // Puts the status at 85.00%; later reports without a percentage or usable counts keep that
    // value.
    mdb_import_progress(ProgressReport{"Recalculating lag depths", -1, -1, 85.0});
    const LagRunResult result = calculate_all_lag(db_path_of(db_file_name), mdb_import_progress);
    const std::string reason = trim(G_LagUnavailableReason.get());
    if (result == LagRunResult::Saved) {
        return {};
    }
    if (result == LagRunResult::Failed) {
        log_error("_run_mdb_import_lag_recalc failed");
    }
    // Any result other than Saved ends here, with the recorded reason if there is one, else a
    // general sentence.
    return reason.empty() ? std::string("Lag recalculation failed.") : reason;
}

// Body of the worker thread. It touches no widget: progress goes through the sink and the end
// through post_to_ui. A cancel takes effect at the checks between steps, or earlier if a called
// step throws because of it.
void import_worker(const std::filesystem::path& mdb, const std::string& db_file_name) {
    WorkerEnd end{mdb, db_file_name};
    if (import_cancel_requested()) {
        post_to_ui([] { import_cancelled(false); });
        return;
    }
    try {
        const MdbFileConversion done = convert_mdb_file(mdb, mdb_import_progress);
        end.rows = done.rows;
        end.table = done.table;
        end.unread = done.unread;
        if (import_cancel_requested()) {
            // The new database stays under its name and is not made active.
            if (!shutdown_requested()) {
                post_to_ui([] { import_cancelled(false); });
            }
            return;
        }
        // With no rows the new database isn't activated, `activated` stays false, and
        // import_finished reports an empty table.
        if (done.rows > 0) {
            mdb_import_progress(ProgressReport{fmt::format("Conversion complete — activating {}", db_file_name)});
            if (!activate_database_core(db_file_name, true, mdb_import_progress)) {
                // Caught below in this same function, where its text becomes the error shown to
                // the operator; `activated` is still false then.
                throw MdbImportError(
                    fmt::format("The new database {} could not be opened; the active database is "
                                "unchanged.",
                                path_to_utf8(db_path_of(db_file_name))));
            }
            // Set at once after the switch, so that each later way out, by cancel, exception or
            // normal end, reports it.
            end.activated = true;
            if (import_cancel_requested()) {
                if (!shutdown_requested()) {
                    post_to_ui([] { import_cancelled(true); });
                }
                return;
            }
            end.lag_warning = run_lag_recalc(db_file_name);
        }
        post_to_ui([end] { import_finished(end); });
    } catch (...) {
        if (shutdown_requested()) {
            return;
        }
        // A step interrupted by the cancel may end in an exception; with the flag set it is
        // handled as a cancel, not shown as a failure.
        if (import_cancel_requested()) {
            const bool activated = end.activated;
            post_to_ui([activated] { import_cancelled(activated); });
            return;
        }
        log_exception(fmt::format("MDB import worker failed for {}", path_to_utf8(mdb)));
        std::string text;
        // Rethrows the current exception to get at its text. One not derived from std::exception
        // leaves the text empty and gets the general sentence below.
        try {
            throw;
        } catch (const std::exception& failure) {
            text = failure.what();
        } catch (...) {
        }
        end.error = trim(text).empty() ? std::string("The import failed without a reason (see vesperline.log).") : text;
        // Counts from a finished conversion are dropped, while the file names and `activated` are
        // kept for the handler.
        end.rows = 0;
        end.table.clear();
        end.unread = 0;
        post_to_ui([end] { import_finished(end); });
    }
}

}  // namespace

std::string format_mdb_status_line(std::string_view message, std::int64_t current, std::int64_t total, double percent,
                                   double& last_percent) {
    // Starts from the previous value, so a report without numbers repeats it. The value may also
    // go down: nothing here keeps it rising.
    double shown = last_percent;
    if (percent >= 0) {
        // An explicit percentage wins over counts and is held within 0 to 100, so 142.5 shows as
        // 100.00.
        shown = std::clamp(percent, 0.0, 100.0);
    } else if (current >= 0 && total > 0) {
        // 1 of 3 gives 33.33, and 7 of 5 gives 100 instead of 140. The test for a total above 0
        // rules out a division by zero. Multiplying by 100.0 makes the product a double, so large
        // counts can't overflow an integer.
        shown = current >= total ? 100.0 : static_cast<double>(current) * 100.0 / static_cast<double>(total);
    }
    last_percent = shown;
    return fmt::format("{} — {:.2f}% complete", status_base_text(message), shown);
}

// Qt::Window makes this a separate top-level window although the main window is its parent and
// owner.
MdbImportProgressDialog::MdbImportProgressDialog(QWidget* main_window, std::function<void()> on_operator_cancel)
    : QWidget(main_window, Qt::Window), on_operator_cancel_(std::move(on_operator_cancel)) {
    setObjectName(QStringLiteral("mdbImportProgress"));
    // Qt deletes the object after it closes, so no one else may delete it or keep a raw pointer to
    // it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Importing MDB Database"));
    setAccessibleName(QStringLiteral("Importing MDB Database"));
    apply_window_icon(this);
    setMinimumSize(460, 280);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(10, 10, 10, 10);
    box->setSpacing(8);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("mdbImportStatus"));
    // Messages can hold file names or error text; as plain text, characters such as "<" are shown
    // and not read as markup.
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setMaximumWidth(500);
    status_->setFont(mono_font(9));
    status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    box->addWidget(status_);

    QGroupBox* frame = labelled_panel(this, QStringLiteral("Progress log"));
    auto* frame_box = new QVBoxLayout(frame);
    frame_box->setContentsMargins(4, 4, 4, 4);
    log_ = new QPlainTextEdit(frame);
    log_->setObjectName(QStringLiteral("mdbImportLog"));
    log_->setAccessibleName(QStringLiteral("Progress log"));
    log_->setReadOnly(true);
    log_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log_->setFont(mono_font(8));
    log_->setFrameShape(QFrame::NoFrame);
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; }")
                            .arg(to_qstring(G_UI_BG_TERMINAL), to_qstring(G_UI_FG_PRIMARY)));
    log_->setMinimumHeight(QFontMetrics(log_->font()).lineSpacing() * 12);
    frame_box->addWidget(log_);
    box->addWidget(frame, 1);
    set_status("Starting MDB import — 0.00% complete", "Starting MDB import");
}

void MdbImportProgressDialog::set_status(const std::string& text, std::string_view message) {
    // The colour follows the bare message, so the added percentage has no say in it; the full text
    // is used only when no message is given.
    const std::string_view style = classify_import_progress_style(message.empty() ? text : message);
    const QString colour =
        is_console_style(style) ? to_qstring(console_style_colour(style).colour) : to_qstring(G_UI_FG_PRIMARY);
    status_->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; }").arg(to_qstring(G_UI_BG_PANEL), colour));
    status_->setText(to_qstring(text));
    status_->setAccessibleName(to_qstring(text));
}

void MdbImportProgressDialog::append_line(const std::string& text, std::string_view message) {
    // Built once, at the first line written, and reused by later windows.
    static const auto formats = console_text_formats(8, ui_colour(G_UI_BG_TERMINAL), true);
    const std::string_view style = classify_import_progress_style(message.empty() ? text : message);
    QTextCursor cursor(log_->document());
    cursor.movePosition(QTextCursor::End);
    const auto format = formats.find(style);
    cursor.insertText(to_qstring(text) + QLatin1Char('\n'),
                      format != formats.end() ? format->second : QTextCharFormat());
    // Counts appended lines, not text blocks: the line end after each entry leaves one empty block
    // at the end of the document.
    ++lines_;
    // The 49th line brings the count to 49, so the oldest line is removed and 48 remain.
    while (lines_ > MAX_LOG_LINES) {
        QTextCursor first(log_->document()->firstBlock());
        first.select(QTextCursor::BlockUnderCursor);
        // Extends the selection over the line end; otherwise an empty line would stay at the top
        // for each entry removed.
        first.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        first.removeSelectedText();
        --lines_;
    }
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

void MdbImportProgressDialog::refresh_display() {
    // Paints at once, where update() would wait for the event loop.
    repaint();
}

void MdbImportProgressDialog::close_quietly() {
    // Must be set before close(), which runs closeEvent before it returns.
    quiet_close_ = true;
    close();
}

// Any close not made through close_quietly counts as the operator's cancel. The event is accepted
// either way, so the window goes at once while the worker may still be on its way to a check.
void MdbImportProgressDialog::closeEvent(QCloseEvent* event) {
    if (!quiet_close_ && on_operator_cancel_) {
        logged("MDB import user-cancel callback failed", on_operator_cancel_);
    }
    event->accept();
}

void mdb_import_progress(const ProgressReport& report) {
    // Built for ticks too, although they don't write it: this stores their percentage at once, so
    // the next plain line shows it even before the status has been redrawn.
    const std::string line = status_line_for(report);
    const bool tick = report.is_tick();
    bool wrote = false;
    if (!tick) {
        {
            std::lock_guard guard(state().lock);
            // The whole line is compared: "Reading" twice at 10.00% is written once, and again
            // when the figure has moved to 12.00%. Only the line just before counts.
            if (line != state().last_line) {
                state().last_line = line;
                wrote = true;
            }
        }
        if (wrote) {
            write_mdb_import_note(line, report.message);
        }
        // The text is copied into the call because the caller's buffer may be gone when it runs. A
        // repeated line still refreshes the status but adds nothing to the log.
        post_to_ui([message = std::string(report.message), line, wrote, r = report] {
            MdbImportProgressDialog* dialog = dialog_ref();
            if (dialog == nullptr) {
                return;
            }
            ProgressReport shown = r;
            shown.message = message;
            update_dialog(dialog, shown);
            if (wrote) {
                dialog->append_line(line, message);
            }
        });
        return;
    }
    bool schedule = false;
    {
        std::lock_guard guard(state().lock);
        // Text and tick are replaced under one lock, so a flush can't pair one report's numbers
        // with another's message.
        state().pending_message = std::string(report.message);
        state().pending_tick = report;
        schedule = !state().flush_scheduled;
        state().flush_scheduled = true;
    }
    if (schedule) {
        // The timer is started on the UI thread, whose event loop will fire it; the reporting
        // thread may have none. Thirty ticks within the 100 ms lead to one redraw, with the
        // thirtieth.
        post_to_ui([] { QTimer::singleShot(100, QCoreApplication::instance(), flush_percent_progress); });
    }
}

void import_mdb_database(QWidget* main_window) {
    logged("import_mdb_database failed", [&] {
        if (g_running) {
            log_warning("IMPORT MDB refused: an import is already running");
            return;
        }
        const QString chosen = ask_open_file(
            QStringLiteral("Select Vesperline MDB database to import"), to_qstring(path_to_utf8(ensure_db_dir())),
            QStringLiteral("Microsoft Access Database (*.mdb *.MDB);;All Files (*.*)"), main_window);
        if (chosen.isEmpty()) {
            return;
        }
        const std::filesystem::path mdb = path_from_utf8(chosen.toStdString());
        const std::string name = sqlite_db_filename_for_mdb(mdb);
        const std::filesystem::path db = db_path_of(name);
        std::error_code ec;
        // Compares the paths as text after removing "." and ".." parts, without asking the file
        // system.
        if (db.lexically_normal() == get_database_path().lexically_normal()) {
            // Replacing the file that packets are being stored into would lose them.
            show_error(QStringLiteral("MDB import"),
                       to_qstring(fmt::format("{}\nis the active database, which is receiving the unit's packets.\n\n"
                                              "Switch to another database first, or rename the .mdb file.",
                                              path_to_utf8(db))),
                       main_window);
            return;
        }
        // With the error code given, a failed check doesn't throw but counts as "no such file",
        // and the question is skipped.
        if (std::filesystem::exists(db, ec) &&
            !ask_yes_no(
                QStringLiteral("Overwrite database?"),
                to_qstring(fmt::format("SQLite database already exists:\n{}\n\nReplace it with a new import from\n{}?",
                                       path_to_utf8(db), path_to_utf8(mdb))),
                main_window)) {
            return;
        }
        // The window and the cleared cancel flag must be in place before the thread starts, as the
        // worker tests the flag and reports progress from its first steps.
        open_import_dialog(main_window);
        set_running(true);
        // Captured by value, because this function returns while the worker is still using them.
        start_thread("", [mdb, name] { import_worker(mdb, name); });
    });
}

bool mdb_import_running() {
    return g_running;
}

MdbImportProgressDialog* mdb_import_dialog() {
    return dialog_ref();
}

}  // namespace vl
