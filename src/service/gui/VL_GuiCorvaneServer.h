#pragma once
// The raw traffic window of the Corvane link, for a field technician: the service's answers
// above, the posted records below, brought up to date every 400 ms from the client's traffic
// buffers. While it is open every post and answer also goes to DEPENDENT/rawserver.log; DUMPBUFFER
// writes both buffers to postbuffer.log. Each view keeps its newest 5,000 lines, as the buffers
// keep theirs. It opens only when the program was started with -rawserver (the Instrument tab's
// RAW SERVER button, under USER CONTROL). One window serves the whole run: closing hides it.
//
// UI thread only; the buffers are read through their locked functions.

#include <QPointer>
#include <QWidget>

#include <cstdint>

class QLabel;
class QTimer;

namespace vl {

class TerminalView;

class CorvaneServerTerminalWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int POLL_MS = 400;
    static constexpr int WIN_W = 755;
    static constexpr int WIN_H = 700;
    static constexpr int MIN_W = 600;
    static constexpr int MIN_H = 520;

    explicit CorvaneServerTerminalWindow(QWidget* main_window);

    /// Shows the window (centred on the main window the first time), switches the file log on
    /// and starts the poll.
    void open();
    /// Fetches the lines added since the last poll into both views.
    void poll_traffic();
    /// Empties a view; the lines already received are not shown again.
    void clear_rx();
    void clear_tx();
    /// Writes postbuffer.log and says where.
    void dump_buffers();
    /// Stops the poll, switches the file log off and hides the window.
    void close_window();

    TerminalView* rx_view() const { return rx_view_; }
    TerminalView* tx_view() const { return tx_view_; }
    QLabel* status_label() const { return status_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void seed();

    QPointer<QWidget> main_window_;
    TerminalView* rx_view_ = nullptr;
    TerminalView* tx_view_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer* poll_timer_ = nullptr;
    std::uint64_t last_rx_ = 0;
    std::uint64_t last_tx_ = 0;
    bool shown_before_ = false;
};

/// The RAW SERVER button: nothing unless started with -rawserver; the window, made on first use,
/// opened. Returns it (nullptr when not allowed).
CorvaneServerTerminalWindow* open_corvane_server_terminal(QWidget* main_window);

/// The window once made (nullptr before); tests and the shutdown path.
CorvaneServerTerminalWindow* corvane_server_terminal();

}  // namespace vl
