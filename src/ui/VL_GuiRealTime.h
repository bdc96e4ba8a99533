#pragma once
// The Real-Time Data window: a black board of 72 value cells (six big ones for the drilling
// essentials, 24 medium and 42 small ones for the rest), the WITS channels last received at its
// right and a read-only copy of the console below. A cell whose value lies outside its range
// gets a thick yellow or red outline, and resting the pointer on a cell with a range shows it
// after 400 ms. Values are redrawn once a second while the window is visible, the console copy
// is polled every 500 ms while it is open. One window per process; closing it only hides it.
//
// UI thread only. Live values come only from the locked live-values store.

#include "core/runtime/VL_Global.h"
#include "core/store/VL_RealTimeData.h"
#include "ui/kit/VL_TerminalView.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class QListWidget;
class QTimer;

namespace vl {

inline constexpr int RTDV_REFRESH_MS = 1000;
inline constexpr int RTDV_TERM_POLL_MS = 500;
inline constexpr int RTDV_WIN_W = 755;
inline constexpr int RTDV_WIN_H = 700;
inline constexpr int RTDV_MIN_W = 600;
inline constexpr int RTDV_MIN_H = 520;
inline constexpr int RTDV_PANEL_W = 565;
inline constexpr int RTDV_PANEL_H = 558;
inline constexpr int RTDV_RELAYOUT_MS = 40;
inline constexpr int RTDV_TIP_DELAY_MS = 400;
inline constexpr int RTDV_WITS_FONT_SIZE = 7;
inline constexpr std::string_view RTD_TAB_NAME = "Real Time Data";
inline constexpr std::string_view RTDV_WINDOW_TITLE = "Real Time Data Window";
inline constexpr std::string_view RTDV_ROP_FT_HR = "FT_HR";
inline constexpr std::string_view RTDV_ROP_MIN_FT = "MIN_FT";

/// Which rate of penetration the big ROP cell shows: "MIN_FT" or "FT_HR". Memory only (UI thread).
inline Global<std::string> G_RTDV_ROP_DisplayMode{std::string(RTDV_ROP_MIN_FT)};

/// The design size of a cell kind and its fonts.
enum class RtdvCellKind { Big, Medium, Small };

/// One value cell, drawn by itself.
class RtdvCell final : public QWidget {
    Q_OBJECT
public:
    RtdvCell(QWidget* panel, RtdvCellKind kind, std::string key, QString caption, QRect design, int value_points);

    /// Text, colour and fill; an empty outline colour gives the default outline at width 1.
    void set_value(const QString& text, std::string_view colour = "white", std::string_view fill = "black",
                   std::string_view outline = {}, int width = 1);
    void set_caption(const QString& caption);
    /// Places the cell on a panel of this size (its design place scaled).
    void relayout(int panel_width, int panel_height);

    const std::string& key() const { return key_; }
    const QString& caption() const { return caption_; }
    const QString& value_text() const { return value_; }
    const std::string& value_colour() const { return colour_; }
    const std::string& fill() const { return fill_; }
    const std::string& outline_colour() const { return outline_; }
    int outline_width() const { return outline_width_; }
    /// The shown range tip, or nullptr.
    QWidget* tip() const { return tip_; }

    /// What a double click does (the ROP cell's mode switch).
    void set_double_click_handler(std::function<void()> handler) { on_double_click_ = std::move(handler); }
    /// Removes a shown tip and cancels a waiting one.
    void hide_tip();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void show_tip(const QString& text);

    RtdvCellKind kind_;
    std::string key_;
    QString caption_;
    QRectF fraction_;
    QString value_;
    std::string colour_ = "white";
    std::string fill_ = "black";
    std::string default_outline_;
    std::string outline_;
    int outline_width_ = 1;
    QFont value_font_;
    QFont caption_font_;
    QTimer* tip_timer_ = nullptr;
    QPointer<QWidget> tip_;
    QString tip_text_;
    std::function<void()> on_double_click_;
};

class RealTimeDataWindow final : public QWidget {
    Q_OBJECT
public:
    explicit RealTimeDataWindow(QWidget* main_window);

    /// Opens the window: newest stored values, 755 x 700 at the screen centre, raised, redrawn.
    void show_window();
    /// Redraws every cell and the WITS list from the live-values store.
    void refresh_fields();
    /// Lays the board out for a window of this size.
    void relayout(int width, int height);
    /// Loads the console copy from ConsoleBuffer.txt (forced: also when unchanged, reporting a
    /// missing or empty file in the view).
    void load_terminal(bool forced);

    RtdvCell* cell(std::string_view key) const;
    std::vector<RtdvCell*> cells() const;
    QListWidget* wits_list() const { return wits_; }
    TerminalView* terminal() const { return terminal_; }
    QWidget* panel() const { return panel_; }
    bool refresh_armed() const;
    bool terminal_poll_armed() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void reset_geometry();
    void write_message(std::string_view style, const std::string& text);
    void toggle_rop_mode();
    void tick();
    void poll_terminal();
    void arm_refresh();
    void arm_terminal_poll();
    void stop_timers();
    bool is_open() const;
    void set_bordered(RtdvCell* cell, const QString& text, std::string_view colour, const DisplayValue& raw,
                      std::string_view fill = "black");

    QWidget* panel_ = nullptr;
    std::map<std::string, RtdvCell*, std::less<>> cells_;
    QListWidget* wits_ = nullptr;
    TerminalView* terminal_ = nullptr;
    ConsoleFileSignature signature_{0.0, -1};
    QTimer* refresh_timer_ = nullptr;
    QTimer* poll_timer_ = nullptr;
    QTimer* relayout_timer_ = nullptr;
    QSize pending_size_;
    std::vector<std::string> wits_lines_;
    bool shown_once_ = false;
};

/// The window once built (UI thread).
RealTimeDataWindow* real_time_window();
/// Builds the one window on first use, then shows it.
void open_real_time_window(QWidget* main_window);

}  // namespace vl
