/*
 * Checks how the terminal view colours its lines, caps their number, follows new text, refuses
 * typing and catches up from the console buffer file. The colour table needs no widget; the other
 * tests run on a fixture that shows a real view in a window and feed it either directly or by
 * writing to the console and refreshing. Several of them turn on one state, following: a wheel
 * turn upwards ends it, and the quiet time or a return to the end restores it, which the tests
 * wait for on the event loop. A refresh returns a signature that the next one compares with, so
 * the console tests pass it from call to call.
 */
#include "ui/kit/VL_TerminalView.h"

#include "core/runtime/VL_Console.h"
#include "ui/kit/VL_KitFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTextBlock>
#include <QWheelEvent>
#include <QWidget>

#include <fmt/format.h>

#include <memory>
#include <string>

namespace vl {

TEST(TerminalStyles, ABufferedLineIsColouredByWhatItSays) {
    struct Case {
        const char* line;
        std::string_view style;
    };
    // Some rows share a beginning and differ in style, so the narrower match has to win: ">>
    // settime" is not plain "tx", and the name between block characters is "banner" while the bare
    // name is "rx_identity". A line of blanks falls back to "rx".
    const Case cases[] = {
        {"<< OK\n", "rx_command"},
        {">> settime year 26\n", "tx_settime"},
        {">> LAGDEPTH 1234.5\n", "tx"},
        {"[note] OEM SETUP: sending exit\n", "debug"},
        {"[debug] port closed\n", "debug"},
        {"*5123_JOB42,1021\n", "rx_packet"},
        {"  \n", "rx"},
        {"\u2588\u2588 VESPERLINE \u2588\u2588\n", "banner"},
        {"VESPERLINE 5.2 ready\n", "rx_identity"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(style_for_buffered_line(c.line), c.style) << c.line;
    }
    // An import line is classified without its "[note] " tag, and does not take the "debug" style
    // the other tagged lines get.
    EXPECT_EQ(style_for_buffered_line("[note] MDB import: complete"),
              classify_import_progress_style("MDB import: complete"));
}

namespace {

// The window is the view's parent, so view_ is a plain pointer that is valid only while window_
// lives.
class TerminalTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        window_ = std::make_unique<QWidget>();
        view_ = build_terminal_view(window_.get(), 9, true);
        window_->resize(500, 300);
        window_->show();
    }
    void TearDown() override {
        // The window goes first, while the globals, log file and base path that the base class
        // resets are still in place.
        window_.reset();
        KitTest::TearDown();
    }

    // Goes in as one append. Every line ends in a newline, so the document closes with an empty
    // block after the last line.
    void append_lines(int first, int count) {
        std::string text;
        for (int i = first; i < first + count; ++i) {
            text += fmt::format("line {}\n", i);
        }
        view_->append_console_text(text);
    }
    QScrollBar* bar() const { return view_->verticalScrollBar(); }
    QString first_visible_line() const { return view_->cursorForPosition(QPoint(4, 4)).block().text(); }
    /// A wheel turn on the text, as the operator's.
    void wheel(int delta) { test::send_wheel(view_->viewport(), delta); }
    // Five notches of 120 upwards. The ASSERT leaves only this helper when it fails, not the
    // calling test.
    void scroll_away() {
        wheel(120 * 5);
        ASSERT_TRUE(test::process_events_until([this] { return !view_->following(); }));
    }

    std::unique_ptr<QWidget> window_;
    TerminalView* view_ = nullptr;
};

}  // namespace

TEST_F(TerminalTest, TheViewKeepsItsNewest5000Lines) {
    append_lines(0, 6000);
    EXPECT_LE(view_->blockCount(), TerminalView::MAX_LINES);
    EXPECT_EQ(view_->document()->firstBlock().text(), QStringLiteral("line 1001"));
    EXPECT_EQ(view_->document()->lastBlock().previous().text(), QStringLiteral("line 5999"));
}

TEST_F(TerminalTest, LinesTakeTheirStylesColour) {
    view_->append_console_text("<< OK\n*1,2,3\n");
    view_->append_styled("no_such_style", "plain\n");
    const auto colour_of = [this](int block) {
        return view_->document()->findBlockByNumber(block).begin().fragment().charFormat().foreground().color();
    };
    EXPECT_EQ(colour_of(0), QColor("#ffff99"));
    EXPECT_EQ(colour_of(1), QColor("#00ff00"));
    EXPECT_EQ(colour_of(2), QColor("#dddddd"));
}

TEST_F(TerminalTest, AViewScrolledAwayStaysPutWhileTextArrivesAndFollowsAgainAfterTheQuietTime) {
    // Shortens the quiet time so that the wait below ends soon; TearDown puts the default back.
    G_TerminalFollowIdleSec.set(1);
    append_lines(0, 400);
    ASSERT_TRUE(view_->following());
    ASSERT_EQ(bar()->value(), bar()->maximum());

    scroll_away();
    const QString reading = first_visible_line();
    append_lines(400, 50);
    EXPECT_EQ(first_visible_line(), reading);
    EXPECT_LT(bar()->value(), bar()->maximum());

    EXPECT_TRUE(test::process_events_until([this] { return view_->following(); }));
    EXPECT_EQ(bar()->value(), bar()->maximum());
    append_lines(450, 5);
    EXPECT_EQ(bar()->value(), bar()->maximum());
}

TEST_F(TerminalTest, ScrollingBackToTheEndFollowsAtOnce) {
    append_lines(0, 400);
    scroll_away();
    // Unlike setValue, triggerAction also emits actionTriggered, as an operator's use of the bar
    // does.
    shown_vertical_scrollbar(view_)->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_TRUE(test::process_events_until([this] { return view_->following(); }, std::chrono::seconds(1)));
}

TEST_F(TerminalTest, TheLinesBeingReadStayInViewWhileOldLinesAreCut) {
    append_lines(0, TerminalView::MAX_LINES);
    scroll_away();
    const QString reading = first_visible_line();
    // These 300 lines push as many out at the top, so the line being read must keep its place
    // although its block number drops by 300.
    append_lines(TerminalView::MAX_LINES, 300);
    EXPECT_EQ(first_visible_line(), reading);
}

TEST_F(TerminalTest, TheOperatorCannotTypeOrPasteIntoIt) {
    view_->append_console_text("line\n");
    const QString before = view_->toPlainText();
    // Without text on the clipboard, the paste checks would pass even on an editable view.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    view_->setFocus();
    QTest::keyClicks(view_, QStringLiteral("abc"));
    QTest::keyClick(view_, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(view_, Qt::Key_Return);
    view_->paste();
    EXPECT_EQ(view_->toPlainText(), before);
    EXPECT_TRUE(view_->isReadOnly());
    EXPECT_FALSE(view_->accessibleName().isEmpty());
}

// --- From the console -------------------------------------------------------------------------

TEST_F(TerminalTest, BeforeAnyConsoleOutputTheViewIsLeftAsItWas) {
    init_console_buffer();
    view_->append_console_text("kept\n");
    // Even a forced refresh must not clear the view while the buffer is empty.
    const ConsoleFileSignature signature = refresh_terminal_from_console_buffer_file(view_, {}, true);
    EXPECT_EQ(signature.size, 0);
    EXPECT_EQ(view_->toPlainText(), QStringLiteral("kept\n"));
}

TEST_F(TerminalTest, AViewScrolledAwayTakesEveryNewLineAlsoAfterTheBufferIsFull) {
    init_console_buffer();
    write("info", "first line");
    ConsoleFileSignature signature = refresh_terminal_from_console_buffer_file(view_, {}, true);
    ASSERT_EQ(view_->toPlainText(), QStringLiteral("first line\n"));

    // Far more text than the 4096-character buffer holds, taken up by a refresh after each write
    // of about a fifth of the buffer, as the Real-Time Data window's poll does.
    int written = 0;
    for (int step = 0; step < 12; ++step) {
        std::string chunk;
        for (int i = 0; i < 40; ++i) {
            chunk += fmt::format("step {:02} line {:02} {}\n", step, i, std::string(4, 'x'));
            ++written;
        }
        // The console ends the text with a newline itself, as the "first line" check above shows.
        chunk.pop_back();
        write("rx", chunk);
        // Scrolls away between a write and its refresh, while the buffer still has room. A step
        // adds 840 characters, so the buffer first overflows at step 4 (11 + 5 * 840 = 4211), and
        // the view is away both before and after that.
        if (step == 2) {
            scroll_away();
        }
        signature = refresh_terminal_from_console_buffer_file(view_, signature);
    }

    const QStringList lines = view_->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), written + 1);
    EXPECT_EQ(lines.front(), QStringLiteral("first line"));
    EXPECT_EQ(lines.back(), QStringLiteral("step 11 line 39 xxxx"));
    for (int i = 1; i < lines.size(); ++i) {
        const int step = (i - 1) / 40;
        const int line = (i - 1) % 40;
        ASSERT_EQ(lines[i], QString::fromStdString(fmt::format("step {:02} line {:02} xxxx", step, line)));
    }
    EXPECT_FALSE(view_->following());
}

TEST_F(TerminalTest, AnUnchangedFileChangesNothingAndAForcedRefreshRebuilds) {
    init_console_buffer();
    write("rx", "one");
    const ConsoleFileSignature first = refresh_terminal_from_console_buffer_file(view_, {}, true);
    view_->append_styled("rx", "local only\n");
    // The line added only to the view serves as a marker: it survives when the signature is
    // unchanged, and the forced refresh below drops it because the text is rebuilt from the file.
    EXPECT_EQ(refresh_terminal_from_console_buffer_file(view_, first), first);
    EXPECT_TRUE(view_->toPlainText().contains(QStringLiteral("local only")));

    refresh_terminal_from_console_buffer_file(view_, first, true);
    EXPECT_EQ(view_->toPlainText(), QStringLiteral("one\n"));
}

}  // namespace vl
