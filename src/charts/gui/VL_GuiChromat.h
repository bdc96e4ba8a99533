#pragma once
// The "Chromatograph" tab: one stored cycle at a time, its trace on the left beside a vertical
// record slider, the seven peak buttons with READ CF under it, BACK, FORWARD, CURRENT and
// PRINT PDF under those, and the "Cycle data" text in two columns on the right.
//
// The operator steps through the cycles, sets a component's expected peak time by arming its peak
// button and double-clicking the trace (WRITEETIME), and reads the calibration factors (READCF).
// The tab follows each cycle stored live, re-counts the records every four minutes and reloads
// after a database switch. Its page is built in VL_GuiChromatPage.cpp, and the pointer seconds and
// peak times are in VL_GuiChromatPeaks.cpp.
//
// Everything here runs on the UI thread; other threads reach the tab only through the
// `schedule_...` functions, which post and return at once.

#include <QImage>
#include <QPointer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSplitter;
class QTabWidget;
class QTimer;
class QWidget;

namespace vl {

struct CycleDataLine;

/// The peak-button labels, first row then second row; READ CF follows "C3 Peak" in the first.
inline constexpr std::array<std::string_view, 7> CG_PEAK_BUTTON_LABELS{"C1 Peak",  "C2 Peak",  "C3 Peak", "IC4 Peak",
                                                                       "NC4 Peak", "IC5 Peak", "NC5 Peak"};

inline constexpr int CG_SLIDER_SETTLE_MS = 200;
inline constexpr int CG_PEAK_BLINK_MS = 200;
inline constexpr int CG_PEAK_ARM_TIMEOUT_MS = 60000;
inline constexpr int CG_TIMING_NOTICE_MS = 4000;
/// One notch of a mouse wheel.
inline constexpr int CG_WHEEL_NOTCH = 120;

inline constexpr std::string_view CG_NO_RECORDS_TEXT = "No chromatograph records in database.";

class ChromatographTab {
public:
    /// Builds the page into `frame` (which has no layout yet); `notebook` holds the page.
    ChromatographTab(QWidget* frame, QTabWidget* notebook);
    ChromatographTab(const ChromatographTab&) = delete;
    ChromatographTab& operator=(const ChromatographTab&) = delete;
    ~ChromatographTab();

    // --- Showing ---------------------------------------------------------------------------------
    /// Loads and shows the newest record.
    void show_latest_record();
    /// The first load, once the page has been laid out.
    void boot_load();
    /// The reload after a database switch.
    void reload_from_active_database();
    /// Shows the cycle that holds a gas packet and brings the page forward; false when none.
    bool show_chromatograph_for_pkt_key(std::int64_t pkt_key);
    /// Refills both "Cycle data" columns from the viewed record.
    void refresh_cycle_data();

    // --- Moving ----------------------------------------------------------------------------------
    void back();
    void forward();
    void current();
    /// A wheel turn of `delta` (positive: away from the operator, toward older records).
    void wheel(int delta);
    /// The slider's settle: loads the slider's position when it differs from the viewed one.
    void apply_slider();

    // --- Peak times --------------------------------------------------------------------------------
    /// A click on the peak button `label` (or its remote press): arms it, disarms it when armed,
    /// or refuses with a console warning.
    void press_peak_button(std::string_view label);
    void disarm_peak_mode();
    /// A double-click on the trace at `x` pixels of the trace label: sends WRITEETIME while armed.
    void trace_double_click(int x);
    /// Pointer motion over the trace at `x` pixels of the trace label; leaving the trace.
    void trace_pointer_moved(int x);
    void trace_pointer_left();
    void blink_tick();
    void arming_timed_out();
    /// "TIMING HAS BEEN SET" for four seconds.
    void show_timing_set_confirmation();

    // --- Periodic re-count -----------------------------------------------------------------------
    void periodic_refresh();

    /// The label of the armed peak button; empty when none.
    const std::string& armed_label() const { return armed_label_; }
    QWidget* frame() const { return frame_; }

private:
    void build(QWidget* frame);
    void place_sash();
    void refresh_trace_display();
    void show_image();
    void show_no_records();
    void clear_display();
    void sync_slider_display();
    void cancel_settle();
    void slider_moved();
    void update_peak_styles();
    void place_hint();
    void place_label(QLabel* label, int image_y);
    void arm(const std::string& label);
    void schedule_periodic();
    void fill_column(QPlainTextEdit* view, const std::vector<CycleDataLine>& lines);
    int image_x(int label_x) const;

    QPointer<QWidget> frame_;
    QPointer<QTabWidget> notebook_;
    QPointer<QSplitter> paned_;
    QPointer<QFrame> chart_box_;
    QPointer<QLabel> trace_label_;
    QPointer<QLabel> seconds_label_;
    QPointer<QLabel> hint_label_;
    QPointer<QSlider> slider_;
    QPointer<QLabel> slider_value_;
    std::array<QPointer<QPushButton>, 7> peak_buttons_;
    QPointer<QPlainTextEdit> summary_view_;
    QPointer<QPlainTextEdit> analysis_view_;

    QPointer<QTimer> refresh_timer_;
    QPointer<QTimer> settle_timer_;
    QPointer<QTimer> blink_timer_;
    QPointer<QTimer> arm_timer_;
    QPointer<QTimer> notice_timer_;

    QImage trace_image_;
    bool has_image_ = false;
    std::string armed_label_;
    bool blink_on_ = false;
    bool syncing_slider_ = false;
    bool sash_placed_ = false;
    /// Wheel turns finer than a notch add up here until they make one.
    int wheel_remainder_ = 0;
};

/// The tab once built; none before and after (UI thread dereferences it; others only test it).
inline std::atomic<ChromatographTab*> G_ChromatographTab{nullptr};

struct ChromatographTabHooks {
    /// PRINT PDF: writes and opens the report of the viewed cycle; true when the PDF was written.
    /// The button stays disabled while empty.
    std::function<bool()> print_chromatograph_report;
};
void set_chromatograph_tab_hooks(ChromatographTabHooks hooks);

/// Builds the tab into the notebook's page `frame` and registers it (main window build).
void build_chromatograph_tab(QWidget* frame, QTabWidget* notebook);

// Any thread: each posts its call to the UI thread and does nothing while the tab does not exist.
void schedule_show_latest_cg_record();
void schedule_show_timing_set_confirmation();
void schedule_refresh_cycle_data();
void schedule_show_chromatograph_for_pkt_key(std::int64_t pkt_key);
/// Posts the reload after a database switch.
void chromatograph_reload_after_database_switch();

// UI thread: the tab's handlers for the remote commands; nothing (false) while it does not exist.
bool press_chromatograph_peak_button(std::string_view label);
void disarm_chromatograph_peak_mode();
void show_chromatograph_timing_set_confirmation();
void refresh_chromatograph_cycle_data();

}  // namespace vl
