/*
 * Keeps a text box in step with posted calls while a file loads into it in the background.
 * load_file sets busy_ and reads on a thread; file_read takes the result on the UI thread,
 * fill_step inserts it slice by slice, and finish_load replays the calls queued in waiting_. Each
 * load carries the epoch it started with, and clear raises it, so steps left over from an
 * abandoned load do nothing.
 */
#include "las/gui/VL_GuiAutoLog.h"

#include "las/VL_LasFiles.h"

#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Post.h"
#include "core/runtime/VL_Thread.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>

#include <optional>

namespace vl {

AutoLogBox::AutoLogBox(QPlainTextEdit* view, std::function<void()> on_missing_file)
    : QObject(view), view_(view), on_missing_file_(std::move(on_missing_file)) {}

void AutoLogBox::clear() {
    // Results and timers already under way cannot be called back; the new number makes them return
    // at their first test.
    ++epoch_;
    waiting_.clear();
    busy_ = false;
    fill_text_.clear();
    fill_offset_ = 0;
    mark_ = -1;
    view_->clear();
}

// Uses a cursor of its own, so the user's selection in the view is not replaced.
void AutoLogBox::insert_at_end(const QString& text) {
    QTextCursor cursor(view_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

void AutoLogBox::append(const std::string& text) {
    if (busy_) {
        waiting_.emplace_back([this, text] { append(text); });
        return;
    }
    insert_at_end(QString::fromStdString(text));
}

// Replaces everything from mark_ to the end. If "10%" starts at position 50, "20%" overwrites from
// 50; the final text adds a newline and closes the mark, so the next report starts a new line.
void AutoLogBox::progress(const std::string& text, bool final) {
    if (busy_) {
        waiting_.emplace_back([this, text, final] { progress(text, final); });
        return;
    }
    QTextCursor cursor(view_->document());
    cursor.movePosition(QTextCursor::End);
    const int end = cursor.position();
    // A mark beyond the end belongs to text that is gone, so a new one starts at the end.
    if (mark_ < 0 || mark_ > end) {
        mark_ = end;
    }
    cursor.setPosition(mark_);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.insertText(QString::fromStdString(final ? text + '\n' : text));
    if (final) {
        mark_ = -1;
    }
}

void AutoLogBox::load_file() {
    if (busy_) {
        waiting_.emplace_back([this] { load_file(); });
        return;
    }
    // Set before the thread starts, so that every later call queues behind this load.
    busy_ = true;
    const std::uint64_t epoch = epoch_;
    const QPointer<QObject> self(this);
    start_thread("", [this, self, epoch] {
        // Stays without a value unless the read yields a text; file_read takes that as a missing
        // file.
        std::optional<std::string> text;
        logged("Load_LAS_File", [&] { text = load_las_preview(); });
        post_to_ui(self, [this, epoch, text = std::move(text)]() mutable { file_read(epoch, std::move(text)); });
    });
}

void AutoLogBox::file_read(std::uint64_t epoch, std::optional<std::string> text) {
    if (epoch != epoch_) {
        return;  // emptied meanwhile
    }
    if (!text) {
        if (on_missing_file_) {
            logged("Load_LAS_File missing file", on_missing_file_);
        }
        // Needed on this path too, or busy_ would stay set and the queued calls would never run.
        // The old text remains in the box.
        finish_load();
        return;
    }
    // Empties the view only: the box's own clear would drop the waiting calls and end this load.
    view_->clear();
    mark_ = -1;
    fill_text_ = std::move(*text);
    fill_offset_ = 0;
    fill_step(epoch);
}

void AutoLogBox::fill_step(std::uint64_t epoch) {
    if (epoch != epoch_) {
        return;
    }
    // Real elapsed time, not the program's clock: this paces the drawing of the window.
    QElapsedTimer spent;
    spent.start();
    int lines = 0;
    std::size_t end = fill_offset_;
    while (end < fill_text_.size() && lines < FILL_LINES_PER_TURN) {
        const std::size_t nl = fill_text_.find('\n', end);
        // A slice ends just after a newline or at the end of the text, so no UTF-8 character is
        // split between two slices.
        end = nl == std::string::npos ? fill_text_.size() : nl + 1;
        ++lines;
        if (lines % 256 == 0 && spent.elapsed() >= FILL_MS_PER_TURN) {
            break;
        }
    }
    insert_at_end(QString::fromUtf8(fill_text_.data() + fill_offset_, static_cast<qsizetype>(end - fill_offset_)));
    fill_offset_ = end;
    if (fill_offset_ < fill_text_.size()) {
        // A zero timer lets pending events run first, and having the box as its context cancels it
        // if the box is destroyed.
        QTimer::singleShot(0, this, [this, epoch] { fill_step(epoch); });
        return;
    }
    fill_text_.clear();
    fill_text_.shrink_to_fit();
    fill_offset_ = 0;
    finish_load();
}

void AutoLogBox::finish_load() {
    busy_ = false;
    // busy_ is tested again on each pass, as a replayed load_file sets it and the remaining calls
    // must then wait for that load.
    while (!busy_ && !waiting_.empty()) {
        std::function<void()> next = std::move(waiting_.front());
        // Removed before it runs; otherwise a replayed load would still be at the front and start
        // again once finished.
        waiting_.pop_front();
        next();
    }
}

LasBoxHooks AutoLogBox::hooks(std::function<void(const std::string&, const std::string&)> depth_range) {
    const QPointer<QObject> self(this);
    LasBoxHooks h;
    h.clear = [this, self] { post_to_ui(self, [this] { clear(); }); };
    h.append = [this, self](const std::string& text) { post_to_ui(self, [this, text] { append(text); }); };
    h.progress = [this, self](const std::string& text, bool final) {
        post_to_ui(self, [this, text, final] { progress(text, final); });
    };
    h.show_file = [this, self] { post_to_ui(self, [this] { load_file(); }); };
    if (depth_range) {
        h.depth_range = [self, depth_range = std::move(depth_range)](const std::string& start, const std::string& end) {
            // The texts are captured by copy, because the caller's references may be gone when the
            // UI thread runs this.
            post_to_ui(self, [depth_range, start, end] { depth_range(start, end); });
        };
    }
    return h;
}

}  // namespace vl
