#pragma once
// IMPORT MDB: the operator picks a legacy ".mdb" file, a progress window opens, and one unnamed
// worker converts the file, makes the new job database active with its chromatograph cycles,
// recalculates its lag depths and posts its end to the UI thread, which completes the switch and
// reports in a message box. Closing the progress window cancels the import.
//
// Every report of the import (conversion, activation, backfill, lag) reaches the window and the
// console through one progress sink, callable from any thread. Counts and percentages are
// coalesced: the status line is redrawn at most every 100 ms, with the newest. Lines are written
// once each to the console and to the window's log of the last 48.
//
// Threads: the command, the window and the end handlers run on the UI thread; the sink on the
// reporting thread, which it never makes wait for the UI thread.

#include "core/runtime/VL_Progress.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

class QLabel;
class QPlainTextEdit;

namespace vl {

/// The status line of a report: the message without trailing full stops or ellipses (else
/// "Working"), a dash and the percentage with two decimals. The percentage comes from `percent`,
/// else from current of total, else it is `last_percent`, which becomes the one shown.
std::string format_mdb_status_line(std::string_view message, std::int64_t current, std::int64_t total, double percent,
                                   double& last_percent);

class MdbImportProgressDialog : public QWidget {
public:
    static constexpr int MAX_LOG_LINES = 48;

    MdbImportProgressDialog(QWidget* main_window, std::function<void()> on_operator_cancel);

    void set_status(const std::string& text, std::string_view message = {});
    void append_line(const std::string& text, std::string_view message = {});
    void refresh_display();
    /// Closes without running the cancel callback.
    void close_quietly();

    QLabel* status_label() const { return status_; }
    QPlainTextEdit* log_view() const { return log_; }
    int log_line_count() const { return lines_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* status_;
    QPlainTextEdit* log_;
    int lines_ = 0;
    bool quiet_close_ = false;
    std::function<void()> on_operator_cancel_;
};

/// The IMPORT MDB button's command (UI thread). Nothing starts while an import runs.
void import_mdb_database(QWidget* main_window);

/// The import's progress sink, callable from any thread.
void mdb_import_progress(const ProgressReport& report);

/// True from the start of an import until its end handler has run (UI thread).
bool mdb_import_running();

/// The open progress window, or nullptr (UI thread; tests).
MdbImportProgressDialog* mdb_import_dialog();

}  // namespace vl
