#pragma once
// The one dark theme every window is drawn in: the palette, the two font families, the style
// sheet of the named styles, the colours of the console styles in text views, the option sets
// that views put on their text, frame and check-box widgets, the "Rt Click For Settings" tip and
// the window icon.
//
// Named styles are given to a widget with `set_named_style(widget, "Vesperline.Action.TButton")`,
// which the style sheet selects on (`[vlStyle="..."]`). UI thread only.

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextCharFormat>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class QAbstractButton;
class QApplication;
class QTabWidget;
class QWidget;

namespace vl {

// --- Palette --------------------------------------------------------------------------------

inline constexpr std::string_view G_UI_BG_ROOT = "#000000";
inline constexpr std::string_view G_UI_BG_PANEL = "#2d2d2d";
inline constexpr std::string_view G_UI_BG_TAB = "#1a1a1a";
inline constexpr std::string_view G_UI_BG_TAB_SELECTED = "#2d2d2d";
inline constexpr std::string_view G_UI_BG_ENTRY = "#404040";
inline constexpr std::string_view G_UI_BG_CHART = "#0f0f19";
inline constexpr std::string_view G_UI_BG_TERMINAL = "#000000";
/// The light panel of the LAS channel check boxes.
inline constexpr std::string_view G_UI_BG_LAS_CHANNELS = "#f5f5f0";
inline constexpr std::string_view G_UI_HELP_BG = "#000000";
inline constexpr std::string_view G_UI_HELP_CARD_BG = "#121212";
inline constexpr std::string_view G_UI_HELP_BORDER = "#2a2a2a";
inline constexpr std::string_view G_UI_HELP_TITLE = "#ffda6a";
inline constexpr std::string_view G_UI_HELP_BODY = "#ffffff";
inline constexpr std::string_view G_UI_HELP_MUTED = "#adb5bd";
inline constexpr std::string_view G_UI_HELP_LINK = "#6ea8fe";
inline constexpr std::string_view G_UI_FG_PRIMARY = "#e0e0e0";
inline constexpr std::string_view G_UI_FG_ON_LIGHT = "#1a1a1a";
inline constexpr std::string_view G_UI_FG_MUTED = "#b0b0b0";
inline constexpr std::string_view G_UI_FG_PLACEHOLDER = "#888888";
inline constexpr std::string_view G_UI_FG_SUCCESS = "#7cfc00";
inline constexpr std::string_view G_UI_FG_WARN = "#ff7070";
inline constexpr std::string_view G_UI_FG_ALARM = "#ffffff";
inline constexpr std::string_view G_UI_BORDER = "#555555";
inline constexpr std::string_view G_UI_TROUGH = "#1a1a1a";
inline constexpr std::string_view G_UI_BUTTON_BG = "#3a3a3a";
inline constexpr std::string_view G_UI_BUTTON_ACTIVE = "#4a4a4a";
inline constexpr std::string_view G_UI_SCROLLBAR_LIGHT_BLUE = "#87CEEB";
inline constexpr std::string_view G_UI_SCROLLBAR_LIGHT_BLUE_ACTIVE = "#B0E2FF";
inline constexpr std::string_view G_UI_SCROLLBAR_LIGHT_BLUE_TROUGH = "#3A5A73";
/// Indicator fill of a check box on the light LAS panel.
inline constexpr std::string_view G_UI_CHECK_INDICATOR_ON_LIGHT = "#d8d8d0";

/// Proportional text, 10 points unless a style says otherwise; Liberation Sans where it is missing.
inline constexpr std::string_view G_UI_FONT_FAMILY = "Segoe UI";
/// Terminals, logs and file lists; Liberation Mono where it is missing.
inline constexpr std::string_view G_UI_FONT_MONO = "Consolas";
inline constexpr int G_UI_FONT_POINTS = 10;

QColor ui_colour(std::string_view hex);

// --- Console style colours ------------------------------------------------------------------

struct ConsoleStyleColour {
    std::string_view style;
    std::string_view colour;
    bool bold;
};

/// The text colour of each console style in a text view, in the console's order; the last ten
/// are the legacy-import styles.
inline constexpr std::array<ConsoleStyleColour, 28> G_UI_CONSOLE_STYLE_COLORS{{
    {"banner", "#00ffff", true},        {"info", "#00aaaa", false},
    {"scan", "#aaaa00", false},         {"success", "#00ff00", true},
    {"warning", "#ffff00", true},       {"error", "#ff4444", true},
    {"status", "#888888", false},       {"tx", "#ff00ff", true},
    {"tx_settime", "#cc66cc", false},   {"rx", "#dddddd", false},
    {"rx_packet", "#00ff00", true},     {"rx_sensor", "#ff66ff", true},
    {"rx_wits", "#6699ff", true},       {"rx_settime", "#5555ff", true},
    {"rx_identity", "#00ffff", true},   {"rx_command", "#ffff99", true},
    {"summary", "#00dddd", true},       {"debug", "#888888", false},
    {"mdb_start", "#79c0ff", false},    {"mdb_load", "#a8c7fa", false},
    {"mdb_sqlite", "#56d4c8", false},   {"mdb_insert", "#8fd18f", false},
    {"mdb_activate", "#f2c66d", false}, {"mdb_chromatograph", "#d8a8e8", false},
    {"mdb_complete", "#90ee90", true},  {"mdb_cancel", "#ffaa77", false},
    {"mdb_error", "#ff8888", true},     {"mdb_info", "#b8c5d0", false},
}};
/// Index of the first legacy-import style in the table above.
inline constexpr size_t G_UI_MDB_IMPORT_STYLES_BEGIN = 18;

/// The style's entry; a name outside the table gets the entry of "rx".
const ConsoleStyleColour& console_style_colour(std::string_view style);
bool is_console_style(std::string_view style);

/// One character format per console style: its colour, the mono font at `points`, bold for the
/// bold styles, on `background` (none: the view's own). `import_styles_only` gives the ten
/// legacy-import styles alone.
std::map<std::string, QTextCharFormat, std::less<>> console_text_formats(int points,
                                                                         std::optional<QColor> background = {},
                                                                         bool import_styles_only = false);

// --- Chromatograph cycle-data colours --------------------------------------------------------

struct TagColour {
    std::string_view tag;
    std::string_view colour;
};
/// The seven component tags take the colour of a console style; he, gas_units, o2 and co2 are fixed.
const std::array<TagColour, 11>& cycle_data_tag_colours();
/// The tag's colour; empty for an unknown tag.
std::string_view cycle_data_tag_colour(std::string_view tag);

// --- Fonts ----------------------------------------------------------------------------------

/// Makes Segoe UI, Tahoma and Arial fall back to Liberation Sans, and Consolas and Courier New
/// to Liberation Mono. Idempotent; `apply_dark_theme` calls it.
void install_font_fallbacks();
QFont ui_font(int points = G_UI_FONT_POINTS, bool bold = false);
QFont mono_font(int points = G_UI_FONT_POINTS, bool bold = false);

// --- Style sheet ----------------------------------------------------------------------------

/// The property the style sheet selects named styles by.
inline constexpr const char* VL_STYLE_PROPERTY = "vlStyle";

/// Gives `widget` the named style ("Vesperline.Title.TLabel", "Vesperline.Action.TButton", ...)
/// and re-polishes it so that the change shows at once.
void set_named_style(QWidget* widget, std::string_view style);
std::string named_style(const QWidget* widget);

/// The style sheet of every named style.
QString dark_style_sheet();

/// Puts the theme on the whole application: the flat Fusion style (kept as it is when missing),
/// the dark palette, the font fall-backs, the application font and the style sheet. Once, before
/// the first tab is built.
void apply_dark_theme(QApplication& app);

/// Gives a notebook the look of Vesperline.TNotebook: dark tab strip, flat tabs, no focus frame.
void apply_notebook_style(QTabWidget* notebook);

// --- Option sets ----------------------------------------------------------------------------

/// Colours and frame of a text view. Each function returns a fresh set that the caller may
/// change before `apply_text_view_options` puts it on its widget.
struct TextViewOptions {
    std::string background;
    std::string foreground;
    std::string cursor;
    std::string selection_background;
    std::string selection_foreground;
    int border_width = 1;
    int highlight_thickness = 1;
    std::string highlight_colour;
};

TextViewOptions panel_text_options();
TextViewOptions terminal_text_options();
/// The chromatograph's cycle-data boxes: the terminal options.
TextViewOptions cycle_data_text_options();
TextViewOptions help_text_options();
TextViewOptions alarm_live_text_options();
/// Puts the options on a text view (QPlainTextEdit, QTextEdit, QLineEdit or any frame).
void apply_text_view_options(QWidget* view, const TextViewOptions& options);

struct SurfaceOptions {
    std::string background;
    int highlight_thickness = 1;
    std::string highlight_colour;
};
/// Chart frames.
SurfaceOptions chart_surface_options();
void apply_surface_options(QWidget* surface, const SurfaceOptions& options);

struct CheckbuttonOptions {
    std::string background;
    std::string foreground;
    std::string indicator;
    std::string active_background;
    std::string active_foreground;
    int highlight_thickness = 0;
    int border_width = 0;
};
/// Check boxes and radio buttons on a panel of `panel_background` (empty: the dark panel). The
/// panel is light when its colour is exactly `G_UI_BG_LAS_CHANNELS`; a given `label_colour`
/// always wins over the light or dark choice.
CheckbuttonOptions checkbutton_options(std::string_view label_colour = {}, std::string_view panel_background = {});
void apply_checkbutton_options(QAbstractButton* button, const CheckbuttonOptions& options);

// --- Tip and icon ---------------------------------------------------------------------------

inline constexpr std::string_view RT_CLICK_SETTINGS_TOOLTIP_TEXT = "Rt Click For Settings";
/// Object name of the tip window, so that it can be found.
inline constexpr const char* RT_CLICK_TIP_OBJECT_NAME = "vlRtClickTip";

/// While the pointer is over `widget`, a small borderless tip "Rt Click For Settings" stands
/// 12 pixels right of and below where the pointer entered. Entering again replaces the tip.
void attach_rt_click_settings_tooltip(QWidget* widget);

/// Gives the window the program icon `tarvo.ico` of DEPENDENT; nothing when the file is missing,
/// a failure is logged.
void apply_window_icon(QWidget* window);

/// Doubles every "&" so that a button or label shows the text as it stands.
QString escape_mnemonics(const QString& text);

}  // namespace vl
