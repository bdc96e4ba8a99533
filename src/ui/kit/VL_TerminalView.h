#pragma once
// Read-only views of the console: each line in the colour of its console style, the newest
// 5,000 lines kept (weeks of console text must not fill the memory), and a follow rule: the view
// stays at its newest line until the operator scrolls away, keeps taking new text while he reads,
// and returns to the end after `G_TerminalFollowIdleSec` seconds without scrolling, or at once
// when he scrolls back to the end.
//
// UI thread only. Other threads reach a view by posting to the UI thread.

#include "core/runtime/VL_Global.h"
#include "ui/kit/VL_GuiScroll.h"

#include <QPlainTextEdit>
#include <QTextCharFormat>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class QTimer;

namespace vl {

/// Quiet seconds after which a view the operator scrolled away from follows its end again.
inline Global<int> G_TerminalFollowIdleSec{300};

class TerminalView : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int MAX_LINES = 5000;
    /// The visible part must reach this share of the text for the view to count as at its end.
    static constexpr double AT_END_FRACTION = 0.999;

    explicit TerminalView(QWidget* parent = nullptr);

    /// The colours of the console styles at `points` in the mono font, on the terminal background.
    void set_font_points(int points);
    /// Appends `text` in the colour of `style` (rx for a style without colour) and follows the
    /// end when following.
    void append_styled(std::string_view style, std::string_view text);
    /// Appends a console text line by line, each line in the style its content shows.
    void append_console_text(std::string_view text);
    void clear_text();

    bool following() const { return following_; }
    /// Makes the view follow its end as the operator scrolls (off: it always follows).
    void set_scroll_follow(bool enabled);
    /// Lets the operator copy: the copy keys and a Copy / Select All menu.
    void set_clipboard_allowed(bool allowed) { clipboard_ = allowed; }
    /// Applies the follow rule now, as after a scroll by the operator.
    void apply_follow_rule();
    /// True when the visible part ends at 99.9 % of the text or later.
    bool at_end() const;
    /// Shows the newest line.
    void scroll_to_end();

    /// Console bytes written up to what the view shows from the console buffer; nothing when the
    /// view does not hold a known part of it.
    std::optional<std::uint64_t> synced_total() const { return synced_total_; }
    void set_synced_total(std::optional<std::uint64_t> total) { synced_total_ = total; }

    /// The format of a style's text (rx for a style without colour).
    const QTextCharFormat& format_of(std::string_view style) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void watch_scrollbar();
    void apply_follow_rule_later();
    void resume_following();

    std::map<std::string, QTextCharFormat, std::less<>> formats_;
    bool following_ = true;
    bool scroll_follow_ = false;
    bool clipboard_ = false;
    bool watching_bar_ = false;
    QTimer* resume_timer_ = nullptr;
    std::optional<std::uint64_t> synced_total_;
};

/// The console style of one line of buffered console text, read from the text alone.
std::string_view style_for_buffered_line(std::string_view line);

/// Sets a view up read-only: console colours at `points`, arrow pointer, no insertion cursor, no
/// typing or paste (the copy keys pass with `allow_clipboard`), and with `scroll_follow` the
/// follow rule.
void configure_readonly_terminal(TerminalView* view, int points = 9, bool scroll_follow = false,
                                 bool allow_clipboard = false);

/// Fills `parent` with a read-only terminal view and its light-blue scroll bar.
TerminalView* build_terminal_view(QWidget* parent, int points = 9, bool scroll_follow = true,
                                  bool allow_clipboard = false, ScrollbarGaps gaps = {});

/// Replaces the view's text with the console buffer; returns the characters shown.
std::size_t repopulate_terminal_from_console_buffer(TerminalView* view);
/// Appends what the console wrote since the view last took from it (the whole buffer when the
/// view holds none of it yet).
void append_console_buffer_tail_to_terminal(TerminalView* view);

/// Modification time (seconds) and size of `ConsoleBuffer.txt` as last seen.
struct ConsoleFileSignature {
    double modified = 0.0;
    std::int64_t size = -1;
    bool operator==(const ConsoleFileSignature&) const = default;
};

/// Brings a view up to date with the console when `ConsoleBuffer.txt` changed (or `force`):
/// a view that already holds the console text takes only what was written since, a view that
/// does not is rebuilt from the console buffer (from the file when the buffer is empty). Returns
/// the file's new signature; the last one when the file cannot be examined or nothing changed.
ConsoleFileSignature refresh_terminal_from_console_buffer_file(TerminalView* view, ConsoleFileSignature last = {},
                                                               bool force = false);

}  // namespace vl
