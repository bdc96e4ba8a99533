#include "service/gui/VL_GuiCorvaneServer.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"
#include "service/VL_CorvaneEndpoints.h"
#include "service/VL_CorvaneTraffic.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiTheme.h"
#include "ui/kit/VL_TerminalView.h"
#include "ui/kit/VL_Widgets.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

namespace vl {

namespace {

QPointer<CorvaneServerTerminalWindow> g_window;

constexpr std::string_view HEADER_COLOUR = "#00aaaa";
/// Console styles whose colours the traffic takes: answers, failed posts, posts.
constexpr std::string_view RX_STYLE = "success";
constexpr std::string_view RX_ERROR_STYLE = "error";
constexpr std::string_view TX_STYLE = "warning";

QString host_text() {
    const std::string host = corvane_host_text();
    return host.empty() ? QStringLiteral("(no service host set)") : to_qstring(host);
}

QLabel* coloured_label(QWidget* parent, const QString& text, std::string_view colour, int points, bool bold) {
    QLabel* label = plain_label(parent, text);
    label->setFont(ui_font(points, bold));
    label->setStyleSheet(QString("QLabel { color: %1; background: transparent; }").arg(to_qstring(colour)));
    return label;
}

/// One pane: its caption over a read-only view with copying allowed.
TerminalView* build_pane(QSplitter* splitter, const QString& caption, std::string_view colour, const char* name) {
    auto* pane = new QWidget(splitter);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(coloured_label(pane, caption, colour, 9, true));
    auto* holder = new QWidget(pane);
    layout->addWidget(holder, 1);
    TerminalView* view = build_terminal_view(holder, 9, false, true);
    view->setObjectName(name);
    view->setAccessibleName(caption);
    view->setMinimumHeight(view->fontMetrics().lineSpacing() * 4);
    splitter->addWidget(pane);
    return view;
}

void append_lines(TerminalView* view, const std::vector<TrafficLine>& lines, bool rx) {
    for (const TrafficLine& line : lines) {
        const std::string_view style = !rx ? TX_STYLE : line.style == "error" ? RX_ERROR_STYLE : RX_STYLE;
        view->append_styled(style, line.text);
    }
    if (!lines.empty()) {
        view->scroll_to_end();
    }
}

}  // namespace

CorvaneServerTerminalWindow::CorvaneServerTerminalWindow(QWidget* main_window)
    : QWidget(main_window, Qt::Window), main_window_(main_window) {
    setObjectName("corvane_server_terminal");
    setAccessibleName("Corvane Server Terminal");
    setWindowTitle("Corvane Server Terminal");
    setMinimumSize(MIN_W, MIN_H);
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet("QWidget#corvane_server_terminal { background-color: #000000; }");
    apply_window_icon(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->setSpacing(6);
    QLabel* header = coloured_label(this,
                                    QString("Server Terminal — raw %1 collect.x traffic (logging to "
                                            "DEPENDENT/rawserver.log while open)")
                                        .arg(host_text()),
                                    HEADER_COLOUR, 10, true);
    header->setWordWrap(true);
    header->setObjectName("corvane_server_header");
    outer->addWidget(header);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName("corvane_server_panes");
    splitter->setChildrenCollapsible(false);
    rx_view_ = build_pane(splitter, QString("From %1 (incoming response.text)").arg(host_text()),
                          console_style_colour(RX_STYLE).colour, "corvane_server_rx");
    tx_view_ = build_pane(splitter, QString("To %1 (outgoing POST key field)").arg(host_text()),
                          console_style_colour(TX_STYLE).colour, "corvane_server_tx");
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    outer->addWidget(splitter, 1);

    auto* row = new QWidget(this);
    row->setAttribute(Qt::WA_StyledBackground, true);
    row->setStyleSheet(
        QString("QWidget#corvane_server_buttons { background-color: %1; }").arg(to_qstring(G_UI_BG_PANEL)));
    row->setObjectName("corvane_server_buttons");
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(4, 4, 4, 4);
    buttons->addWidget(action_button(row, "Clear RX", "corvane_clear_rx", [this] { clear_rx(); }));
    buttons->addWidget(action_button(row, "Clear TX", "corvane_clear_tx", [this] { clear_tx(); }));
    buttons->addWidget(action_button(row, "DUMPBUFFER", "corvane_dumpbuffer", [this] { dump_buffers(); }));
    status_ = coloured_label(row, {}, HEADER_COLOUR, 8, false);
    status_->setObjectName("corvane_server_status");
    status_->setAccessibleName("Raw server status");
    buttons->addWidget(status_, 1);
    buttons->addWidget(action_button(row, "Close", "corvane_close", [this] { close_window(); }));
    outer->addWidget(row);

    poll_timer_ = new QTimer(this);
    poll_timer_->setSingleShot(true);
    connect(poll_timer_, &QTimer::timeout, this, [this] { poll_traffic(); });

    resize(WIN_W, WIN_H);
    tx_view_->append_styled(TX_STYLE,
                            fmt::format("Waiting for {} outbound POST traffic…\n", host_text().toStdString()));
    seed();
}

void CorvaneServerTerminalWindow::seed() {
    logged("Corvane server terminal seed failed", [this] {
        const TrafficSince tx = get_tx_traffic_since(0);
        const TrafficSince rx = get_rx_traffic_since(0);
        append_lines(tx_view_, tx.lines, false);
        append_lines(rx_view_, rx.lines, true);
        last_tx_ = tx.last;
        last_rx_ = rx.last;
    });
}

void CorvaneServerTerminalWindow::open() {
    if (!shown_before_) {
        shown_before_ = true;
        present_centered_toplevel(this, main_window_);
    } else {
        show();
        raise();
        activateWindow();
    }
    set_raw_server_file_log_active(true);
    poll_timer_->start(POLL_MS);
}

void CorvaneServerTerminalWindow::poll_traffic() {
    if (shutdown_requested() || !isVisible()) {
        return;
    }
    logged("Corvane server terminal poll failed", [this] {
        const TrafficSince rx = get_rx_traffic_since(last_rx_);
        const TrafficSince tx = get_tx_traffic_since(last_tx_);
        append_lines(rx_view_, rx.lines, true);
        append_lines(tx_view_, tx.lines, false);
        last_rx_ = rx.last;
        last_tx_ = tx.last;
    });
    poll_timer_->start(POLL_MS);
}

void CorvaneServerTerminalWindow::clear_rx() {
    rx_view_->clear_text();
    last_rx_ = get_rx_traffic_watermark();
}

void CorvaneServerTerminalWindow::clear_tx() {
    tx_view_->clear_text();
    last_tx_ = get_tx_traffic_watermark();
}

void CorvaneServerTerminalWindow::dump_buffers() {
    const std::string path = dump_post_buffers_to_file();
    if (!path.empty()) {
        const std::string status = fmt::format("Wrote {}", path);
        status_->setText(to_qstring(status));
        write("success", fmt::format("DUMPBUFFER: {}", status));
    } else {
        const std::string status = "DUMPBUFFER failed — see vesperline.log";
        status_->setText(to_qstring(status));
        write("warning", status);
    }
}

void CorvaneServerTerminalWindow::close_window() {
    poll_timer_->stop();
    set_raw_server_file_log_active(false);
    hide();
}

void CorvaneServerTerminalWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    close_window();
}

CorvaneServerTerminalWindow* open_corvane_server_terminal(QWidget* main_window) {
    if (!G_RawServerButtonEnabled.get()) {
        return nullptr;
    }
    if (!g_window) {
        g_window = new CorvaneServerTerminalWindow(main_window != nullptr ? main_window : main_root());
    }
    g_window->open();
    return g_window;
}

CorvaneServerTerminalWindow* corvane_server_terminal() {
    return g_window;
}

}  // namespace vl
