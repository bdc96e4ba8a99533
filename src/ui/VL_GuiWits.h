#pragma once
// The WITS tab: the channels of the newest `^` line with their descriptions, its age and the
// packet rate; the port-8888 server's state with a live traffic window per client; the six
// record channels A-F saved into every stored WITS row, with their backfill over the job; the
// connection help for the main logging program and the description file.
//
// Its 100 ms tick also counts down the idle counters of both local TCP servers once a second.
// UI thread, except `notify_wits_packet` (the acquisition thread sets one flag) and the
// backfill worker.

#include "core/wits/VL_WitsParse.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace vl {

inline constexpr int WITS_TICK_MS = 100;
inline constexpr std::string_view WITS_WAITING_TEXT = "[Waiting for ^ WITS packets…]";
inline constexpr std::string_view WITS_BACKFILL_TITLE = "BACKFILL WITS DATA";

/// One line of the incoming list and its stripe (1 or 2; 0 for the header lines).
struct WitsListLine {
    std::string text;
    int stripe = 0;
    friend bool operator==(const WitsListLine&, const WitsListLine&) = default;
};

/// The incoming list for these tokens: three header lines, then the waiting line or one line per
/// token with a break line before each new record group (the first group counts as "01").
std::vector<WitsListLine> wits_list_lines(const std::vector<std::string>& tokens,
                                          const std::function<std::string(std::string_view)>& describe);

/// The box a finished backfill shows: its kind (error for a failure) and text.
struct WitsBackfillMessage {
    bool error = false;
    std::string text;
};
WitsBackfillMessage wits_backfill_message(const WitsBackfillResult& result);

/// Marks the list for a redraw at the next tick. Any thread (the store pipeline).
void notify_wits_packet();

class WitsCornerLabel;

class WitsTab final : public QObject {
    Q_OBJECT
public:
    WitsTab(QWidget* parent, QWidget* root);
    ~WitsTab() override;

    /// One tick: age, rate, idle counters once a second, list, status and traffic windows.
    void tick();
    /// BACKFILL WITS DATA.
    void start_backfill();
    /// EDIT WITS DESCRIPTION FILE.
    void open_description_file();
    /// HELP CONNECTING TO DRELLIX: opens the help window, or closes it when open.
    void toggle_connection_help();
    /// Opens (or raises) the traffic window of the client shown on status line `index`.
    void open_traffic_window_for_line(int index);

    QPlainTextEdit* incoming_view() const { return incoming_; }
    QWidget* help_window() const { return help_window_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TrafficWindow {
        QPointer<QWidget> window;
        QPlainTextEdit* sent = nullptr;
        QPlainTextEdit* received = nullptr;
        std::string sent_shown;
        std::string received_shown;
    };

    void build(QWidget* parent);
    QWidget* build_incoming_pane(QWidget* parent);
    QWidget* build_server_pane(QWidget* parent);
    QWidget* build_record_pane(QWidget* parent);
    void redraw_list_if_needed();
    void update_status_labels();
    void refresh_traffic_windows();
    void refresh_traffic_window(const std::string& peer, TrafficWindow& window);
    void finish_backfill(const WitsBackfillResult& result);
    void show_status_tip(QWidget* label);
    void hide_status_tip();

    QWidget* root_ = nullptr;
    QTimer* timer_ = nullptr;
    int second_counter_ = 0;
    std::string last_display_key_;
    bool drawn_once_ = false;
    QPlainTextEdit* incoming_ = nullptr;
    WitsCornerLabel* age_label_ = nullptr;
    WitsCornerLabel* rate_label_ = nullptr;
    std::array<QLabel*, 6> status_labels_{};
    std::array<std::string, 6> status_peers_{};
    QPushButton* backfill_button_ = nullptr;
    QPointer<QWidget> tip_;
    std::map<std::string, TrafficWindow> traffic_windows_;
    QPointer<QWidget> help_window_;
    bool backfill_running_ = false;
};

/// Builds the WITS tab into `parent`; the main window is the frame's top-level window.
WitsTab* build_wits_tab(QWidget* parent);

}  // namespace vl
