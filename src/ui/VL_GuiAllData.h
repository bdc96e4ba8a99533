#pragma once
// The All Data tab: the service and inspection checklist (its ticks are the G_AllDataCkBx lines
// of param.txt), the operator notes, the service-report and clear-notes buttons, and a grid of
// 57 live values from the newest gas packet, the newest sensor-module packet, the unit's alarm
// code and the WITS-feed flag, beside the WITS channels last received. The values are redrawn
// once a second while the tab is the selected one.
//
// UI thread only. Live values come only from the locked live-values store.

#include "core/store/VL_RealTimeData.h"
#include "ui/kit/VL_Banks.h"
#include "ui/kit/VL_Bound.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QWidget;

namespace vl {

inline constexpr int ALL_DATA_TAB_INDEX = 8;
inline constexpr int ALL_DATA_REFRESH_MS = 1000;
inline constexpr int ALL_DATA_GRID_COLUMNS = 5;
/// Width of the name and value labels of a cell, in characters.
inline constexpr int ALL_DATA_CELL_LABEL_WIDTH = 16;
inline constexpr int ALL_DATA_ACTION_BTN_HEIGHT_LINES = 3;
inline constexpr int ALL_DATA_CHECK_COUNT = 9;
inline constexpr std::string_view ALL_DATA_KEY = "G_AllDataCkBx";
inline constexpr std::string_view ALL_DATA_NO_WITS_TEXT = "[No WITS channels received]";
inline constexpr std::string_view ALL_DATA_EMPTY_VALUE = "—";

inline constexpr std::array<std::string_view, ALL_DATA_CHECK_COUNT> ALL_DATA_CHECK_LABELS{
    "Visibly check for any contamination of lines due to mud, water, or other fluid",
    "Replace internal filters",
    "Check pumps for noisy operation",
    "Check for bad wiring or tubing routing",
    "Visibly check wiring for any chafing, disfiguring, or misplacement",
    "Set register 8 to 0 and reboot the Corvane unit to set all registers to factory defaults",
    "Let unit run 4 hours minimum and perform calibrations as per service manual",
    "Is exterior and interior of case clean and like new appearance",
    "Confirm that the electronic flow meter matches the mechanical",
};

/// The checklist: nine integers, 1 ticked, 0 not (UI thread). Empty until the tab is built.
inline Bank G_AllDataCkBx{std::string(ALL_DATA_KEY)};

// --- Live fields -----------------------------------------------------------------------------

/// Where a live value comes from: the merged display row, the alarm text worked out from it, the
/// newest sensor-module row, or a global.
enum class LiveGroup { Star, Computed, Sensor, System };

/// What one redraw reads: the merged display row and the stored sensor row.
struct LiveSources {
    MergedDisplayRow row;
    std::optional<SensorPacketRow> sensor;
};

struct LiveFieldSpec {
    LiveGroup group;
    std::string_view key;
    std::string_view label;
    std::string_view label_colour;
    std::string_view value_colour;
    /// The key of the warning rule; empty for none.
    std::string_view warning_key;
    DisplayValue (*read)(const LiveSources&);
};

/// The 57 live fields in display order.
const std::vector<LiveFieldSpec>& all_data_live_fields();
/// "star:GasUnits", "sensor:CG_adc", ...
std::string all_data_storage_key(const LiveFieldSpec& spec);
/// The heading of a group's rows.
std::string_view all_data_group_heading(LiveGroup group);

/// A value as the tab shows it: its text, colour and warning ring (no colour: no ring).
struct AllDataShown {
    std::string text;
    std::string colour;
    std::string ring;
    friend bool operator==(const AllDataShown&, const AllDataShown&) = default;
};
/// How one field shows `raw`, the warning ring included.
AllDataShown all_data_shown_value(const LiveFieldSpec& spec, const DisplayValue& raw, const MergedDisplayRow& row);
/// The WITS view's text: one line per channel, or "[No WITS channels received]".
std::string all_data_wits_text(const WitsChannelMap& channels);

// --- Checklist lines -------------------------------------------------------------------------

/// Takes the value of one G_AllDataCkBx line ("3 1"); false for fewer than two pieces or a piece
/// that is no whole number. Lines read before the bank exists are queued.
bool apply_all_data_param_line(std::string_view value);
/// Appends "G_AllDataCkBx i v" for every item; nothing while the bank is empty. UI thread.
void append_all_data_param_lines(std::vector<std::string>& lines);
/// The owner of the G_AllDataCkBx lines, for `set_bank_line_owner`.
BankLineOwner all_data_bank_line_owner();
/// Creates the nine items once and applies the queued lines in file order (a later line for an
/// index wins; an index outside the bank is dropped).
void ensure_all_data_variables();
/// Forgets the bank and the queued lines (tests).
void reset_all_data_bank();

// --- The tab ---------------------------------------------------------------------------------

class AllDataTab final : public QObject {
    Q_OBJECT
public:
    AllDataTab(QWidget* frame, QWidget* main_window);
    ~AllDataTab() override;

    /// Redraws the values whose text, colour or ring changed, and the WITS view.
    void refresh_fields();
    /// The notebook shows this tab.
    bool tab_selected() const;

    QLabel* value_label(std::string_view storage_key) const;
    /// The WITS view's whole text.
    QString wits_text() const;
    QPlainTextEdit* notes_view() const { return notes_; }

private:
    struct Cell {
        QLabel* value = nullptr;
        std::optional<AllDataShown> shown;
    };

    void build(QWidget* frame);
    QWidget* build_top_band(QWidget* parent);
    QWidget* build_live_band(QWidget* parent);
    void build_grid(QWidget* content);
    void place_divider();
    void clear_notes();
    void print_report();
    void tick();

    QWidget* frame_ = nullptr;
    QWidget* root_ = nullptr;
    QTabWidget* notebook_ = nullptr;
    QTimer* timer_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QPlainTextEdit* wits_ = nullptr;
    std::map<std::string, Cell, std::less<>> cells_;
    std::optional<std::string> wits_shown_;
};

/// The tab once built (UI thread).
inline QPointer<AllDataTab> G_AllDataTab;

struct AllDataTabHooks {
    /// PRINT SERVICE REPORT: writes and opens the service report; true when the PDF was written.
    /// The button stays disabled while empty.
    std::function<bool()> print_service_report;
};
void set_all_data_tab_hooks(AllDataTabHooks hooks);

/// Builds the tab into its notebook page; `main_window` is the window the notebook lives in.
AllDataTab* build_all_data_tab(QWidget* frame, QWidget* main_window);

}  // namespace vl
