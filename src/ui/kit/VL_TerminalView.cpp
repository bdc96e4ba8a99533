/*
 * Shows console text in coloured, read-only views and keeps them in step with the console buffer.
 * Text arrives whole or as the tail written since `synced_total_`, is cut into lines, styled by
 * content and inserted at the end of the document. `synced_total_` is the link to the buffer:
 * clearing a view drops it, and code that appends buffer text has to move it on afterwards.
 * `following_` decides whether an append scrolls; the operator's scrolling changes it through
 * `apply_follow_rule`, and an idle timer sets it back.
 */
#include "ui/kit/VL_TerminalView.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_FileReplace.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Utf8.h"
#include "platform/VL_Files.h"
#include "ui/kit/VL_GuiTheme.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace vl {

namespace {

constexpr int kDefaultPoints = 9;

// The result points into `text` and owns nothing. For "  ab\n" the first kept index is 2 and the
// last 3, so the length is 3 - 2 + 1 = 2.
std::string_view strip(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// `prefix` must be given in upper case, since `text` alone is converted, and just for a to z. ">>
// settime 5" matches ">> SETTIME".
bool starts_with_upper(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper != prefix[i]) {
            return false;
        }
    }
    return true;
}

/// Calls `fn` for every piece of `text` cut after each line feed (the last piece may have none).
template <class F>
void for_each_line_piece(std::string_view text, F&& fn) {
    // "a\nb" gives "a\n" and "b"; "a\n" gives one piece and no empty one after it; empty text
    // gives no call.
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const size_t stop = end == std::string_view::npos ? text.size() : end + 1;
        fn(text.substr(start, stop - start));
        start = stop;
    }
}

bool is_copy_key(const QKeyEvent* event) {
    const int key = event->key();
    // With Ctrl held, the answer is settled here, so Ctrl+V or Ctrl+X cannot reach the list of
    // plain keys below. Shift+Insert, the other paste key, is refused because Insert is missing
    // from that list.
    if ((event->modifiers() & Qt::ControlModifier) != 0) {
        return key == Qt::Key_C || key == Qt::Key_A || key == Qt::Key_Insert;
    }
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Tab:
        case Qt::Key_Escape:
            return true;
        default:
            return key >= Qt::Key_F1 && key <= Qt::Key_F35;
    }
}

// Uses the error-code form of `file_size`, so a file that is missing or cannot be examined gives
// nothing instead of an exception.
std::optional<ConsoleFileSignature> file_signature(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        return std::nullopt;
    }
    // Full precision: once the buffer is full every rewrite has the same size.
    const std::optional<double> modified = platform::file_modified_seconds(file);
    if (!modified) {
        return std::nullopt;
    }
    return ConsoleFileSignature{*modified, static_cast<std::int64_t>(size)};
}

/// The console text from `start_total` on, when the buffer still holds it.
std::optional<std::string_view> text_since(const ConsoleBufferState& state, std::uint64_t start_total) {
    // Both totals are unsigned: without this test a start beyond the total would wrap to a huge
    // difference.
    if (start_total > state.total_bytes) {
        return std::nullopt;
    }
    // With 1000 bytes written in total, a start of 940 and 200 bytes still held, 60 are fresh and
    // the result starts at offset 140. A start of 700 needs 300 bytes, more than the buffer has,
    // and gives nothing.
    const std::uint64_t fresh = state.total_bytes - start_total;
    if (fresh > state.text.size()) {
        return std::nullopt;
    }
    return std::string_view(state.text).substr(state.text.size() - static_cast<size_t>(fresh));
}

void render_whole(TerminalView* view, std::string_view text, std::optional<std::uint64_t> total) {
    // Clearing also forgets the synced total, so the new one is set after it. `total` is empty for
    // text whose place in the console stream is unknown.
    view->clear_text();
    view->append_console_text(text);
    view->set_synced_total(total);
    if (view->following()) {
        view->scroll_to_end();
    }
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->minimum());
}

}  // namespace

// --- TerminalView ---------------------------------------------------------------------------

TerminalView::TerminalView(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("vlTerminalView"));
    setAccessibleName(QStringLiteral("Console terminal"));
    setAccessibleDescription(QStringLiteral("Console output of the program, newest line last"));
    // Once the limit is reached, the document drops its oldest lines by itself on each insertion;
    // `append_styled` allows for that.
    setMaximumBlockCount(MAX_LINES);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    apply_text_view_options(this, terminal_text_options());
    // Fills `formats_`, which has to happen before the first append because `format_of` relies on
    // its "rx" entry.
    set_font_points(kDefaultPoints);
}

// Affects the formats of later appends; text already in the document keeps the character format it
// was inserted with.
void TerminalView::set_font_points(int points) {
    formats_ = console_text_formats(points, ui_colour(G_UI_BG_TERMINAL));
    setFont(mono_font(points));
}

// The fallback is dereferenced without a test, so the table must contain "rx". The reference stays
// good until `set_font_points` replaces the table.
const QTextCharFormat& TerminalView::format_of(std::string_view style) const {
    const auto it = formats_.find(style);
    return it != formats_.end() ? it->second : formats_.find(std::string_view("rx"))->second;
}

void TerminalView::append_styled(std::string_view style, std::string_view text) {
    if (text.empty()) {
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    // The bar position and the block count are taken before the insertion, which can change both.
    const int value_before = bar->value();
    const int blocks_before = blockCount();
    const auto new_lines = static_cast<int>(std::ranges::count(text, '\n'));

    // A cursor of its own leaves the operator's cursor and selection out of the insertion.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(to_qstring(text), format_of(style));

    if (following_) {
        scroll_to_end();
        return;
    }
    // Lines cut from the top would move the operator's place: keep the lines he reads in view.
    const int removed = std::max(0, blocks_before + new_lines - blockCount());
    // With 4,999 blocks before and 3 line feeds added, the limit leaves 5,000, so 4999 + 3 - 5000
    // = 2 were cut and a bar at 120 goes to 118. Below the limit the result is 0 and the bar is
    // left alone.
    if (removed > 0) {
        bar->setValue(std::max(0, value_before - removed));
    }
}

// Does not touch `synced_total_`; a caller that passes buffer text sets it afterwards.
void TerminalView::append_console_text(std::string_view text) {
    for_each_line_piece(text, [this](std::string_view piece) { append_styled(style_for_buffered_line(piece), piece); });
}

void TerminalView::clear_text() {
    clear();
    // If the old total stayed, the next tail append would add just the fresh bytes to an empty
    // view instead of drawing the whole buffer.
    synced_total_.reset();
}

// Starts afresh in following mode and cancels a pending return to the end. Switching off leaves
// the scroll bar connections in place; `apply_follow_rule` then returns at once.
void TerminalView::set_scroll_follow(bool enabled) {
    scroll_follow_ = enabled;
    following_ = true;
    if (resume_timer_ != nullptr) {
        resume_timer_->stop();
    }
    if (enabled) {
        watch_scrollbar();
    }
}

// Text that fits the view counts as at its end. Otherwise, with a range of 0 to 4970 and a page
// step of 30 the total is 5000, and the bottom must reach 4995: a value of 4965 is enough, 4964 is
// not.
bool TerminalView::at_end() const {
    const QScrollBar* bar = verticalScrollBar();
    const double total = static_cast<double>(bar->maximum() - bar->minimum() + bar->pageStep());
    if (total <= 0.0 || bar->maximum() <= bar->minimum()) {
        return true;
    }
    const double bottom = static_cast<double>(bar->value() - bar->minimum() + bar->pageStep());
    return bottom / total >= AT_END_FRACTION;
}

void TerminalView::scroll_to_end() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TerminalView::apply_follow_rule() {
    if (!scroll_follow_) {
        return;
    }
    if (at_end()) {
        following_ = true;
        if (resume_timer_ != nullptr) {
            resume_timer_->stop();
        }
        return;
    }
    following_ = false;
    if (resume_timer_ == nullptr) {
        resume_timer_ = new QTimer(this);
        resume_timer_->setSingleShot(true);
        connect(resume_timer_, &QTimer::timeout, this, &TerminalView::resume_following);
    }
    // Starting a running timer restarts it, so every scroll that ends away from the end renews the
    // full wait. The setting is in seconds: 300 gives 300,000 ms, and 0 or less is raised to one
    // second.
    resume_timer_->start(std::max(1, G_TerminalFollowIdleSec.get()) * 1000);
}

void TerminalView::resume_following() {
    following_ = true;
    scroll_to_end();
    horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
}

void TerminalView::apply_follow_rule_later() {
    // After the scroll bar has taken the move that caused the event.
    QTimer::singleShot(0, this, [self = QPointer<TerminalView>(this)] {
        if (self) {
            self->apply_follow_rule();
        }
    });
}

void TerminalView::watch_scrollbar() {
    // Connecting twice would run the rule twice per scroll, and `set_scroll_follow` may be called
    // repeatedly.
    if (watching_bar_) {
        return;
    }
    watching_bar_ = true;
    // Both the view's own bar and the one shown for it are watched. The signals used come from
    // user actions, not from `setValue`, so scrolling by `append_styled` does not count as the
    // operator's.
    for (QScrollBar* bar : {verticalScrollBar(), shown_vertical_scrollbar(this)}) {
        connect(bar, &QScrollBar::actionTriggered, this, [this](int) { apply_follow_rule_later(); });
        connect(bar, &QScrollBar::sliderReleased, this, [this] { apply_follow_rule_later(); });
    }
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
    if (clipboard_ && is_copy_key(event)) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // Accepting also keeps the key from travelling on to the parent widget.
    event->accept();  // the operator cannot type into the console
}

// Keys that scroll do so on the press; the position they reach is judged after the release.
void TerminalView::keyReleaseEvent(QKeyEvent* event) {
    QPlainTextEdit::keyReleaseEvent(event);
    apply_follow_rule_later();
}

void TerminalView::wheelEvent(QWheelEvent* event) {
    QPlainTextEdit::wheelEvent(event);
    apply_follow_rule_later();
}

// Dragging a selection past the edge scrolls the view without the bar, so the rule is applied here
// too.
void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseReleaseEvent(event);
    apply_follow_rule_later();
}

void TerminalView::contextMenuEvent(QContextMenuEvent* event) {
    if (!clipboard_) {
        event->accept();
        return;
    }
    QMenu menu(this);
    QAction* copy_action = menu.addAction(QStringLiteral("Copy"), this, &QPlainTextEdit::copy);
    copy_action->setEnabled(textCursor().hasSelection());
    menu.addAction(QStringLiteral("Select All"), this, [this] {
        // The view shows the top of the selection, and following is cleared so that new text does
        // not pull it down. With the rule on, the call then starts the idle wait, or follows again
        // when all the text fits.
        selectAll();
        verticalScrollBar()->setValue(verticalScrollBar()->minimum());
        following_ = false;
        apply_follow_rule();
    });
    menu.exec(event->globalPos());
}

// Refuses paste and drop; the empty `insertFromMimeData` below inserts nothing even if it is
// called directly.
bool TerminalView::canInsertFromMimeData(const QMimeData*) const {
    return false;
}

void TerminalView::insertFromMimeData(const QMimeData*) {}

// --- Free functions -------------------------------------------------------------------------

std::string_view style_for_buffered_line(std::string_view line) {
    const std::string_view stripped = strip(line);
    if (stripped.empty()) {
        return "rx";
    }
    if (line.find("\u2588") != std::string_view::npos || line.find("\u2591") != std::string_view::npos) {
        return "banner";
    }
    if (stripped.starts_with("<< ")) {
        return "rx_command";
    }
    if (stripped.starts_with(">> ")) {
        return starts_with_upper(stripped, ">> SETTIME") ? "tx_settime" : "tx";
    }
    if (stripped.starts_with("[note]") || stripped.starts_with("[debug]")) {
        if (stripped.starts_with("[note] MDB import:")) {
            // Cuts the six characters of "[note]", so the classifier gets text that starts with
            // "MDB import:".
            return classify_import_progress_style(strip(stripped.substr(6)));
        }
        return "debug";
    }
    return classify_rx_line(stripped);
}

void configure_readonly_terminal(TerminalView* view, int points, bool scroll_follow, bool allow_clipboard) {
    if (view == nullptr) {
        return;
    }
    view->set_font_points(points);
    view->setReadOnly(true);
    // Has to follow `setReadOnly`, which sets interaction flags of its own and would overwrite
    // these.
    view->setTextInteractionFlags(allow_clipboard ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                                  : Qt::TextSelectableByMouse);
    view->setCursorWidth(0);
    view->viewport()->setCursor(Qt::ArrowCursor);
    view->set_clipboard_allowed(allow_clipboard);
    view->set_scroll_follow(scroll_follow);
}

TerminalView* build_terminal_view(QWidget* parent, int points, bool scroll_follow, bool allow_clipboard,
                                  ScrollbarGaps gaps) {
    auto* view = new TerminalView(parent);
    // The bar is placed before the set-up because `watch_scrollbar` looks up the shown bar just
    // once, when following is first switched on.
    place_with_light_blue_scrollbar(parent, view, gaps);
    configure_readonly_terminal(view, points, scroll_follow, allow_clipboard);
    return view;
}

// The result counts bytes of the buffer text, including lines the block limit has already cut from
// the view.
std::size_t repopulate_terminal_from_console_buffer(TerminalView* view) {
    if (view == nullptr) {
        return 0;
    }
    const ConsoleBufferState state = get_console_buffer_state();
    render_whole(view, state.text, state.total_bytes);
    return state.text.size();
}

void append_console_buffer_tail_to_terminal(TerminalView* view) {
    if (view == nullptr) {
        return;
    }
    const ConsoleBufferState state = get_console_buffer_state();
    const std::optional<std::uint64_t> synced = view->synced_total();
    if (!synced) {
        render_whole(view, state.text, state.total_bytes);
        return;
    }
    if (const auto fresh = text_since(state, *synced)) {
        view->append_console_text(*fresh);
    } else {
        // More was written than the buffer holds: what it still holds follows, from its first
        // whole line.
        std::string_view text = state.text;
        if (const auto line_end = text.find('\n'); line_end != std::string_view::npos) {
            text.remove_prefix(line_end + 1);
        }
        view->append_console_text(text);
    }
    // Taken from the same snapshot as the text, so bytes written meanwhile are left for the next
    // call.
    view->set_synced_total(state.total_bytes);
}

ConsoleFileSignature refresh_terminal_from_console_buffer_file(TerminalView* view, ConsoleFileSignature last,
                                                               bool force) {
    if (view == nullptr) {
        return last;
    }
    const std::filesystem::path file = get_console_buffer_file_path();
    // Read before the buffer or the file: a write that comes in between changes the signature
    // again, and the next call picks it up.
    const auto signature = file_signature(file);
    if (!signature) {
        return last;
    }
    if (!force && *signature == last) {
        return last;
    }
    // A view last filled from the file has no synced total and skips this branch, so it is rebuilt
    // rather than extended.
    if (!force && view->synced_total()) {
        append_console_buffer_tail_to_terminal(view);
        return *signature;
    }
    const ConsoleBufferState state = get_console_buffer_state();
    if (!state.text.empty()) {
        render_whole(view, state.text, state.total_bytes);
        return *signature;
    }
    std::string bytes;
    if (!read_file_bytes(file, bytes)) {
        log_exception(fmt::format("refresh_terminal_from_console_buffer_file read failed for {}", path_to_utf8(file)),
                      nullptr);
        // Keeping the old signature makes the next call try the read again.
        return last;
    }
    if (bytes.empty()) {
        return *signature;
    }
    // No total is given, as the file's bytes cannot be matched to a position in the console
    // stream.
    render_whole(view, repair_utf8(bytes), std::nullopt);
    return *signature;
}

}  // namespace vl
