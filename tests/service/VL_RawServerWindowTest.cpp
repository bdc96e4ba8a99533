// The raw traffic window over the client's traffic buffers: what each view shows and keeps, the
// clears, the poll after a hidden spell, the file log while open, and the raw-server switch.
#include "service/gui/VL_GuiCorvaneServer.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Paths.h"
#include "service/VL_CorvaneTraffic.h"
#include "service/VL_ServiceFixture.h"
#include "ui/kit/VL_GuiTheme.h"
#include "ui/kit/VL_TerminalView.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vl {

namespace {

class RawServerWindow : public test::ServiceTest {
protected:
    void TearDown() override {
        if (CorvaneServerTerminalWindow* window = corvane_server_terminal()) {
            window->close_window();
            delete window;
        }
        test::ServiceTest::TearDown();
    }

    static std::string last_line(TerminalView* view) {
        QTextBlock block = view->document()->lastBlock();
        while (block.isValid() && block.text().isEmpty()) {
            block = block.previous();
        }
        return block.text().toStdString();
    }
    static QColor colour_of_last_line(TerminalView* view) {
        QTextBlock block = view->document()->lastBlock();
        while (block.isValid() && block.text().isEmpty()) {
            block = block.previous();
        }
        return QTextCursor(block).charFormat().foreground().color();
    }
};

}  // namespace

TEST_F(RawServerWindow, WithoutTheSwitchItNeverOpensAndNothingIsLogged) {
    G_RawServerButtonEnabled.set(false);
    EXPECT_EQ(open_corvane_server_terminal(nullptr), nullptr);
    write_raw_server_log_file("[x] POST SerialNum=0000 key=KeepAlive\n", "TX");
    EXPECT_FALSE(std::filesystem::exists(get_rawserver_log_file_path()));
}

TEST_F(RawServerWindow, EachViewKeepsItsNewest5000LinesInItsColours) {
    G_RawServerButtonEnabled.set(true);
    for (int i = 1; i <= 6000; ++i) {
        tx_traffic().add("tx", "[10:00:00] POST SerialNum=0000 key=" + std::to_string(i) + "\n");
    }
    CorvaneServerTerminalWindow* window = open_corvane_server_terminal(nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_LE(window->tx_view()->blockCount(), TerminalView::MAX_LINES + 1);
    EXPECT_EQ(last_line(window->tx_view()), "[10:00:00] POST SerialNum=0000 key=6000");

    // The view is bounded itself, not just by what the buffer still holds.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 3000; ++i) {
            rx_traffic().add(i % 2 == 0 ? "error" : "rx_wits", "[10:00:01] HTTP ERROR line\nsecond line\n");
        }
        window->poll_traffic();
    }
    EXPECT_LE(window->rx_view()->blockCount(), TerminalView::MAX_LINES + 1);
    rx_traffic().add("error", "[10:00:02] HTTP ERROR refused\n");
    window->poll_traffic();
    EXPECT_EQ(colour_of_last_line(window->rx_view()), ui_colour(console_style_colour("error").colour));
    rx_traffic().add("rx_wits", "[10:00:03] HTTP 200 MANUALTYPED:VER\n");
    window->poll_traffic();
    EXPECT_EQ(colour_of_last_line(window->rx_view()), ui_colour(console_style_colour("success").colour));
    EXPECT_EQ(colour_of_last_line(window->tx_view()), ui_colour(console_style_colour("warning").colour));
}

TEST_F(RawServerWindow, ClearShowsOnlyNewLinesAndAReopenCatchesUp) {
    G_RawServerButtonEnabled.set(true);
    tx_traffic().add("tx", "old post\n");
    CorvaneServerTerminalWindow* window = open_corvane_server_terminal(nullptr);
    ASSERT_NE(window, nullptr);
    QTest::mouseClick(window->findChild<QPushButton*>("corvane_clear_tx"), Qt::LeftButton);
    EXPECT_TRUE(window->tx_view()->toPlainText().isEmpty());
    tx_traffic().add("tx", "new post\n");
    window->poll_traffic();
    EXPECT_EQ(window->tx_view()->toPlainText().toStdString(), "new post\n");

    // Closed, the window stops logging; what came meanwhile shows at the next open.
    const auto log = get_rawserver_log_file_path();
    EXPECT_TRUE(raw_server_file_log_active());
    QTest::mouseClick(window->findChild<QPushButton*>("corvane_close"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(raw_server_file_log_active());
    const auto size_closed = std::filesystem::file_size(log);
    tx_traffic().add("tx", "while hidden\n");
    write_raw_server_log_file("while hidden\n", "TX");
    EXPECT_EQ(std::filesystem::file_size(log), size_closed);
    ASSERT_EQ(open_corvane_server_terminal(nullptr), window);
    EXPECT_TRUE(test::process_events_until(
        [&] { return window->tx_view()->toPlainText().toStdString() == "new post\nwhile hidden\n"; }));

    QTest::mouseClick(window->findChild<QPushButton*>("corvane_dumpbuffer"), Qt::LeftButton);
    EXPECT_TRUE(window->status_label()->text().startsWith("Wrote "));
    EXPECT_TRUE(std::filesystem::exists(get_postbuffer_file_path()));
}

}  // namespace vl
