#pragma once
// The AutoLog box of the Files LAS tab: what a LAS generation reports and then the text of the
// file it wrote. The generation thread reaches it only through `hooks()`, which post every call
// to the UI thread in order.
//
// Loading the file never holds the window: the file is read on a short-lived thread, and its text
// goes into the box in slices of a few thousand lines, one slice per turn of the event loop, so a
// 30,000-foot log arrives while the window keeps answering. Calls that arrive while a load is
// under way wait for it, so the box reads in the order the generation wrote; emptying the box
// abandons the load and everything waiting behind it. UI thread only.

#include "las/VL_LasParam.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

class QPlainTextEdit;

namespace vl {

class AutoLogBox final : public QObject {
public:
    /// Lives as long as `view` (it becomes its child). `on_missing_file` runs when a load finds no
    /// primary file (the file name has then been put back to its default).
    AutoLogBox(QPlainTextEdit* view, std::function<void()> on_missing_file);

    QPlainTextEdit* view() const { return view_; }

    void clear();
    void append(const std::string& text);
    void progress(const std::string& text, bool final);
    /// Reloads the box from the primary LAS file (emptied first when the file exists).
    void load_file();
    /// A load is under way.
    bool loading() const { return busy_; }

    /// Hooks for a generation thread; `depth_range` runs on the UI thread too.
    LasBoxHooks hooks(std::function<void(const std::string&, const std::string&)> depth_range = {});

    /// Most lines put into the box in one turn of the event loop.
    static constexpr int FILL_LINES_PER_TURN = 2000;
    /// Time one turn may spend filling, milliseconds.
    static constexpr int FILL_MS_PER_TURN = 12;

private:
    void file_read(std::uint64_t epoch, std::optional<std::string> text);
    void fill_step(std::uint64_t epoch);
    void finish_load();
    void insert_at_end(const QString& text);

    QPlainTextEdit* view_;
    std::function<void()> on_missing_file_;
    bool busy_ = false;
    std::uint64_t epoch_ = 0;
    std::deque<std::function<void()>> waiting_;
    /// Start of the progress line in the document; -1 when none is open.
    int mark_ = -1;
    std::string fill_text_;
    std::size_t fill_offset_ = 0;
};

}  // namespace vl
