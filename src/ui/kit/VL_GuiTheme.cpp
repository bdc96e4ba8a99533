/*
 * Turns the palette constants into what Qt draws with: fonts, character formats, a palette, one
 * application style sheet and small per-widget sheets. The application-wide part is applied in one
 * pass that registers the images, installs the font fallbacks and the widget style, then sets
 * palette, font and sheet, in that order. Single widgets differ from it in two ways: a named style
 * stored as a property that the big sheet selects on, or an option set that a builder fills, the
 * caller may alter and an apply function writes to the widget as its own sheet. Lookups by console
 * style or tag go to tables that live as long as the program, so returned references and views
 * stay valid.
 */
#include "ui/kit/VL_GuiTheme.h"

#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Utf8.h"
#include "ui/kit/VL_GuiStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

/// The theme's images live in a static library: their resource must be registered by hand.
static void init_theme_resources() {
    // The macro declares an external function, so it must be expanded outside any namespace; that
    // is why this helper stands above namespace vl. Without the call the linker may drop the
    // resource and the ":/vl/theme/" images of the style sheet would not be found.
    Q_INIT_RESOURCE(VL_GuiTheme);
}

namespace vl {

namespace {

// The fallback entry for unknown console styles. The search result is dereferenced without a test
// for the end, so the table must keep an entry named "rx".
const ConsoleStyleColour& rx_style() {
    // A static reference, so the table is searched on the first call only.
    static const ConsoleStyleColour& rx =
        *std::ranges::find(G_UI_CONSOLE_STYLE_COLORS, std::string_view("rx"), &ConsoleStyleColour::style);
    return rx;
}

// Builds the tag table in two parts: seven tags borrow a console style's colour, then four fixed
// colours fill the slots at index 7 to 10. The size 11 is part of the type that the header
// declares, so a new tag means changing the size there as well as here.
std::array<TagColour, 11> build_cycle_data_tag_colours() {
    constexpr std::array<std::pair<std::string_view, std::string_view>, 7> from_styles{{
        {"c1", "rx_packet"},
        {"c2", "rx_wits"},
        {"c3", "rx_sensor"},
        {"ic4", "info"},
        {"nc4", "rx_settime"},
        {"ic5", "scan"},
        {"nc5", "summary"},
    }};
    std::array<TagColour, 11> table{};
    size_t i = 0;
    for (const auto& [tag, style] : from_styles) {
        // Looking the colour up keeps a tag in step with its console style: "c1" follows
        // "rx_packet" and so gets "#00ff00". A style name missing from the console table would
        // give the "rx" colour without any error.
        table[i++] = {tag, console_style_colour(style).colour};
    }
    table[i++] = {"he", "#FFD700"};
    table[i++] = {"gas_units", "#ff4444"};
    table[i++] = {"o2", "#6699ff"};
    table[i++] = {"co2", "#cc66cc"};
    return table;
}

/// The selector that matches one widget and none of its children (the scroll bars of a text
/// view keep the theme's light blue).
QString own_selector(QWidget* widget, const char* marker) {
    // The marker property is what the selector matches. The boolean true compares equal to the
    // text "true" in a style sheet, so "vlTextOptions" gives *[vlTextOptions="true"]. Children
    // lack the property and keep the application's rules. Each kind of option set uses its own
    // marker.
    widget->setProperty(marker, true);
    return QStringLiteral("*[%1=\"true\"]").arg(QLatin1String(marker));
}

// --- Tip ------------------------------------------------------------------------------------

class RtClickTipFilter final : public QObject {
public:
    // The watched widget becomes the parent, so the filter is destroyed with it and nobody has to
    // remove or delete it.
    explicit RtClickTipFilter(QWidget* owner) : QObject(owner) {}
    ~RtClickTipFilter() override { remove_tip(); }  // a tip never outlives its widget

    // Watches without consuming: the base class returns false, so the widget still gets its own
    // enter, leave and hide events.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Enter) {
            // The cursor position is in global coordinates, which is what moving a top-level
            // window needs.
            show_tip(QCursor::pos());
        } else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide) {
            // Hide counts as well as Leave, so that a widget hidden under a resting pointer takes
            // its tip with it.
            remove_tip();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Removes the old tip first, so one filter has at most one tip on screen.
    void show_tip(QPoint pointer) {
        remove_tip();
        // The label has no parent and is therefore a window of its own, not clipped by the widget.
        // Ownership rests with the filter, which closes it through remove_tip. The flags, together
        // with the show-without-activating attribute below, keep the keyboard focus where it was.
        auto* tip = new QLabel(to_qstring(RT_CLICK_SETTINGS_TOOLTIP_TEXT), nullptr,
                               Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        tip->setObjectName(RT_CLICK_TIP_OBJECT_NAME);
        tip->setAttribute(Qt::WA_DeleteOnClose);
        tip->setAttribute(Qt::WA_ShowWithoutActivating);
        tip->setProperty("vlSkipScreenCenter", true);
        tip->setTextFormat(Qt::PlainText);
        tip->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        tip->setFont(ui_font(8));
        // The tip's own sheet overrides the dark theme's QLabel rules, and its colours equal those
        // of the QToolTip rule in the application sheet.
        tip->setStyleSheet(
            QStringLiteral("QLabel { background: #ffffe0; color: #000000; border: 1px solid #000000; "
                           "padding: 2px 4px; }"));
        // Measured only after the text, font and padding are set, because all three decide the
        // size, and before showing, so that the tip does not appear at a wrong size.
        tip->adjustSize();
        // The offset also keeps the tip out from under the pointer; a window there would take the
        // pointer away from the widget and cause a Leave that closes the tip.
        tip->move(pointer + QPoint(12, 12));
        tip->show();
        tip_ = tip;
    }

    // May be called with no tip open. Closing hides the tip at once, while the deletion waits for
    // the event loop, so this can run from inside event handling; asking for deletion twice does
    // no harm.
    void remove_tip() {
        if (tip_) {
            tip_->close();
            tip_->deleteLater();
        }
        tip_.clear();
    }

    // Becomes null by itself when the label is destroyed elsewhere, so remove_tip never touches a
    // dead window.
    QPointer<QLabel> tip_;
};

}  // namespace

// Text that Qt cannot parse as a colour gives an invalid QColor rather than an exception.
QColor ui_colour(std::string_view hex) {
    return QColor(to_qstring(hex));
}

// An exact, case-sensitive search. The reference points into the constant table and may be kept.
const ConsoleStyleColour& console_style_colour(std::string_view style) {
    const auto it = std::ranges::find(G_UI_CONSOLE_STYLE_COLORS, style, &ConsoleStyleColour::style);
    return it == G_UI_CONSOLE_STYLE_COLORS.end() ? rx_style() : *it;
}

// Tells a real entry from the fallback: console_style_colour returns the same entry for "rx" and
// for an unknown name, but this is true only for "rx".
bool is_console_style(std::string_view style) {
    return std::ranges::find(G_UI_CONSOLE_STYLE_COLORS, style, &ConsoleStyleColour::style) !=
           G_UI_CONSOLE_STYLE_COLORS.end();
}

std::map<std::string, QTextCharFormat, std::less<>> console_text_formats(int points, std::optional<QColor> background,
                                                                         bool import_styles_only) {
    std::map<std::string, QTextCharFormat, std::less<>> formats;
    // Relies on the import styles being the tail of the table: starting at 18 of 28 entries leaves
    // the last ten. A style added before them must move the constant too.
    const size_t first = import_styles_only ? G_UI_MDB_IMPORT_STYLES_BEGIN : 0;
    for (size_t i = first; i < G_UI_CONSOLE_STYLE_COLORS.size(); ++i) {
        const ConsoleStyleColour& entry = G_UI_CONSOLE_STYLE_COLORS[i];
        QTextCharFormat format;
        format.setForeground(ui_colour(entry.colour));
        format.setFont(mono_font(points, entry.bold));
        // With no background given, the format leaves that property unset, so the view's own
        // colour shows through instead of a painted box behind the text.
        if (background) {
            format.setBackground(*background);
        }
        // The key is a copy of the style name; the map's transparent comparison lets callers look
        // up with a string_view without building a string.
        formats.emplace(std::string(entry.style), format);
    }
    return formats;
}

const std::array<TagColour, 11>& cycle_data_tag_colours() {
    // Built on first use and kept for the whole program, so callers may hold the reference.
    static const std::array<TagColour, 11> table = build_cycle_data_tag_colours();
    return table;
}

// The returned view refers to text in the constant tables, so it does not expire.
std::string_view cycle_data_tag_colour(std::string_view tag) {
    const auto& table = cycle_data_tag_colours();
    const auto it = std::ranges::find(table, tag, &TagColour::tag);
    return it == table.end() ? std::string_view() : it->colour;
}

// --- Fonts ----------------------------------------------------------------------------------

void install_font_fallbacks() {
    const QString sans = QStringLiteral("Liberation Sans");
    const QString mono = QStringLiteral("Liberation Mono");
    for (const char* family : {"Segoe UI", "Tahoma", "Arial"}) {
        // A family that already has the fallback in its list is skipped, which is why repeated
        // calls change nothing.
        if (!QFont::substitutes(QString::fromLatin1(family)).contains(sans)) {
            QFont::insertSubstitution(QString::fromLatin1(family), sans);
        }
    }
    for (const char* family : {"Consolas", "Courier New"}) {
        if (!QFont::substitutes(QString::fromLatin1(family)).contains(mono)) {
            QFont::insertSubstitution(QString::fromLatin1(family), mono);
        }
    }
}

// The family is only a request: where it is not installed, Qt follows the substitutions of
// install_font_fallbacks. The point size must be above zero.
QFont ui_font(int points, bool bold) {
    QFont font(to_qstring(G_UI_FONT_FAMILY));
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

QFont mono_font(int points, bool bold) {
    QFont font(to_qstring(G_UI_FONT_MONO));
    // The style hint and the fixed pitch steer Qt towards another monospaced font if neither the
    // family nor its substitute is installed, so columns still line up.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

// --- Style sheet ----------------------------------------------------------------------------

void set_named_style(QWidget* widget, std::string_view style) {
    if (widget == nullptr) {
        return;
    }
    widget->setProperty(VL_STYLE_PROPERTY, to_qstring(style));
    // Qt evaluates property selectors when a widget is polished, not when the property changes.
    // Without unpolish and polish the widget would keep the look of its former style.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// Reads back what set_named_style stored; a null widget or one that never got a style gives an
// empty string.
std::string named_style(const QWidget* widget) {
    return widget == nullptr ? std::string() : widget->property(VL_STYLE_PROPERTY).toString().toStdString();
}

QString dark_style_sheet() {
    // Colours by name, so that the sheet reads like the palette table.
    const std::array<std::pair<const char*, std::string_view>, 24> colours{{
        {"@BG_ROOT", G_UI_BG_ROOT},
        {"@BG_PANEL", G_UI_BG_PANEL},
        {"@BG_TAB_SELECTED", G_UI_BG_TAB_SELECTED},
        {"@BG_TAB", G_UI_BG_TAB},
        {"@BG_ENTRY", G_UI_BG_ENTRY},
        {"@BG_CHART", G_UI_BG_CHART},
        {"@HELP_BG", G_UI_HELP_BG},
        {"@HELP_CARD_BG", G_UI_HELP_CARD_BG},
        {"@HELP_BORDER", G_UI_HELP_BORDER},
        {"@HELP_TITLE", G_UI_HELP_TITLE},
        {"@HELP_BODY", G_UI_HELP_BODY},
        {"@HELP_MUTED", G_UI_HELP_MUTED},
        {"@FG_PRIMARY", G_UI_FG_PRIMARY},
        {"@FG_MUTED", G_UI_FG_MUTED},
        {"@FG_PLACEHOLDER", G_UI_FG_PLACEHOLDER},
        {"@FG_SUCCESS", G_UI_FG_SUCCESS},
        {"@FG_WARN", G_UI_FG_WARN},
        {"@BORDER", G_UI_BORDER},
        {"@TROUGH", G_UI_TROUGH},
        {"@BUTTON_BG", G_UI_BUTTON_BG},
        {"@BUTTON_ACTIVE", G_UI_BUTTON_ACTIVE},
        {"@SB_ACTIVE", G_UI_SCROLLBAR_LIGHT_BLUE_ACTIVE},
        {"@SB_TROUGH", G_UI_SCROLLBAR_LIGHT_BLUE_TROUGH},
        {"@SB", G_UI_SCROLLBAR_LIGHT_BLUE},
    }};
    // The QWidget rule would fill every label and check box with the panel colour, so a later rule
    // makes them transparent and lets the surface below show. The scroll bars' 15px end margins
    // make room for the 15px arrow buttons; change them together. The arrow images need
    // init_theme_resources to have run.
    QString sheet = QStringLiteral(R"(
* { color: @FG_PRIMARY; }
QWidget { background-color: @BG_PANEL; }
QMainWindow { background-color: @BG_ROOT; }
QLabel, QCheckBox, QRadioButton { background: transparent; }
QLabel[vlStyle="Vesperline.Title.TLabel"] { font-size: 11pt; font-weight: bold; }
QLabel[vlStyle="Vesperline.Placeholder.TLabel"] { color: @FG_PLACEHOLDER; }
QLabel[vlStyle="Vesperline.Warn.TLabel"] { color: @FG_WARN; }
QLabel[vlStyle="Vesperline.Success.TLabel"] { color: @FG_SUCCESS; }
QLabel:disabled, QCheckBox:disabled, QRadioButton:disabled { color: @FG_MUTED; }

QGroupBox { border: 2px groove @BORDER; border-radius: 0px; margin-top: 0.8em; padding-top: 0.5em;
            font-weight: bold; }
QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 8px; padding: 0px 3px;
                   color: @FG_PRIMARY; background-color: @BG_PANEL; }

QPushButton { background-color: @BUTTON_BG; color: @FG_PRIMARY; border: 1px solid @BORDER; padding: 4px 8px; }
QPushButton:hover { background-color: @BUTTON_ACTIVE; }
QPushButton:pressed { background-color: @BUTTON_ACTIVE; border-color: @FG_MUTED; }
QPushButton:focus { border-color: @FG_MUTED; }
QPushButton:disabled { background-color: @BG_TAB; color: @FG_MUTED; }
QPushButton[vlStyle="Vesperline.Action.TButton"] { padding: 6px 10px; }
QPushButton[vlStyle="Vesperline.ChromatPeak.TButton"] { font-size: 8pt; padding: 2px; }
QPushButton[vlStyle="Vesperline.ChromatPeakActive.TButton"] { font-size: 8pt; font-weight: bold; padding: 2px;
                                                               background-color: @BUTTON_ACTIVE; }
QPushButton[vlStyle="Vesperline.ChromatPeakActive.TButton"]:disabled { background-color: @BG_TAB; }

QLineEdit { background-color: @BG_ENTRY; color: @FG_PRIMARY; border: 1px solid @BORDER; padding: 2px 3px;
            selection-background-color: @BUTTON_ACTIVE; selection-color: @FG_PRIMARY; }
QLineEdit:focus { border-color: @FG_MUTED; }
QLineEdit:disabled, QLineEdit:read-only { color: @FG_MUTED; }
QPlainTextEdit, QTextEdit, QListView, QTreeView, QTableView {
    background-color: @BG_ENTRY; color: @FG_PRIMARY; border: 1px solid @BORDER;
    selection-background-color: @BUTTON_ACTIVE; selection-color: @FG_PRIMARY; }
QComboBox, QSpinBox, QDoubleSpinBox { background-color: @BG_ENTRY; border: 1px solid @BORDER; padding: 2px 4px;
                                      selection-background-color: @BUTTON_ACTIVE; }
QComboBox QAbstractItemView { background-color: @BG_ENTRY; selection-background-color: @BUTTON_ACTIVE; }

QSlider::groove:horizontal { background: @TROUGH; border: 1px solid @BORDER; height: 6px; }
QSlider::groove:vertical { background: @TROUGH; border: 1px solid @BORDER; width: 6px; }
QSlider::handle:horizontal { background: @BUTTON_BG; border: 1px solid @BORDER; width: 12px; margin: -5px 0px; }
QSlider::handle:vertical { background: @BUTTON_BG; border: 1px solid @BORDER; height: 12px; margin: 0px -5px; }
QSlider::handle:hover { background: @BUTTON_ACTIVE; }

QScrollBar { background: @SB_TROUGH; border: 1px solid @SB; margin: 0px; }
QScrollBar:vertical { width: 15px; margin: 15px 0px 15px 0px; }
QScrollBar:horizontal { height: 15px; margin: 0px 15px 0px 15px; }
QScrollBar::handle { background: @SB; border: 1px solid @SB; }
QScrollBar::handle:vertical { min-height: 24px; }
QScrollBar::handle:horizontal { min-width: 24px; }
QScrollBar::handle:hover, QScrollBar::handle:pressed { background: @SB_ACTIVE; border-color: @SB_ACTIVE; }
QScrollBar::add-line, QScrollBar::sub-line { background: @SB_TROUGH; border: 1px solid @SB; }
QScrollBar::add-line:hover, QScrollBar::sub-line:hover { background: @SB; }
QScrollBar::add-line:vertical { subcontrol-origin: margin; subcontrol-position: bottom; height: 15px; }
QScrollBar::sub-line:vertical { subcontrol-origin: margin; subcontrol-position: top; height: 15px; }
QScrollBar::add-line:horizontal { subcontrol-origin: margin; subcontrol-position: right; width: 15px; }
QScrollBar::sub-line:horizontal { subcontrol-origin: margin; subcontrol-position: left; width: 15px; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QScrollBar::up-arrow { image: url(:/vl/theme/arrow_up.png); width: 9px; height: 9px; }
QScrollBar::down-arrow { image: url(:/vl/theme/arrow_down.png); width: 9px; height: 9px; }
QScrollBar::left-arrow { image: url(:/vl/theme/arrow_left.png); width: 9px; height: 9px; }
QScrollBar::right-arrow { image: url(:/vl/theme/arrow_right.png); width: 9px; height: 9px; }
QAbstractScrollArea::corner { background: @SB_TROUGH; }

QTabWidget::pane { border: 0px; background-color: @BG_PANEL; }
QTabWidget::tab-bar { left: 0px; }
QTabWidget, QTabBar { background-color: @BG_TAB; }
QTabBar::tab { background-color: @BG_TAB; color: @FG_MUTED; padding: 6px 6px; border: 0px; margin-top: 5px; }
QTabBar::tab:hover { background-color: @BG_PANEL; color: @FG_PRIMARY; }
QTabBar::tab:selected { background-color: @BG_TAB_SELECTED; color: @FG_PRIMARY; margin-top: 4px;
                        margin-left: -1px; margin-right: -1px; }
QTabBar::tab:first:selected { margin-left: 0px; }

QToolTip { background-color: #ffffe0; color: #000000; border: 1px solid #000000; padding: 2px 4px; }
QMenu { background-color: @BG_PANEL; border: 1px solid @BORDER; }
QMenu::item:selected { background-color: @BUTTON_ACTIVE; }

*[vlStyle="Vesperline.Help.TFrame"], *[vlStyle="Vesperline.Help.Toolbar.TFrame"] { background-color: @HELP_BG; }
QLabel[vlStyle="Vesperline.Help.TLabel"] { background-color: @HELP_BG; color: @HELP_BODY; }
QLabel[vlStyle="Vesperline.Help.Muted.TLabel"] { background-color: @HELP_BG; color: @HELP_MUTED; }
QLabel[vlStyle="Vesperline.Help.Title.TLabel"] { background-color: @HELP_BG; color: @HELP_TITLE;
                                                 font-size: 12pt; font-weight: bold; }
)");
    // Longer names first: @BG_TAB_SELECTED before @BG_TAB, @SB_ACTIVE before @SB.
    for (const auto& [name, value] : colours) {
        // A plain text replacement that knows no word ends: with "@BG_TAB" first,
        // "@BG_TAB_SELECTED" would turn into "#1a1a1a_SELECTED", which is no colour. The leading
        // "@" is part of the name, so "@BORDER" does not hit inside "@HELP_BORDER".
        sheet.replace(QLatin1String(name), to_qstring(value));
    }
    return sheet;
}

void apply_dark_theme(QApplication& app) {
    // Must come before the style sheet is set, since the sheet refers to the arrow images by
    // resource path.
    init_theme_resources();
    install_font_fallbacks();
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        // Ownership passes down the chain: the application owns the proxy style and the proxy owns
        // the Fusion style, so neither is deleted here.
        app.setStyle(new VesperlineStyle(fusion));
    } else {
        log_warning("Fusion style not available; keeping the current widget style");
    }
    QPalette palette;
    const auto set = [&palette](QPalette::ColorRole role, std::string_view colour) {
        // Sets the active, inactive and disabled groups at once, so the disabled exceptions
        // further down must come after these calls or they would be overwritten.
        palette.setColor(QPalette::All, role, ui_colour(colour));
    };
    set(QPalette::Window, G_UI_BG_PANEL);
    set(QPalette::WindowText, G_UI_FG_PRIMARY);
    set(QPalette::Base, G_UI_BG_ENTRY);
    set(QPalette::AlternateBase, G_UI_BUTTON_BG);
    set(QPalette::Text, G_UI_FG_PRIMARY);
    set(QPalette::Button, G_UI_BUTTON_BG);
    set(QPalette::ButtonText, G_UI_FG_PRIMARY);
    set(QPalette::Highlight, G_UI_BUTTON_ACTIVE);
    set(QPalette::HighlightedText, G_UI_FG_PRIMARY);
    set(QPalette::PlaceholderText, G_UI_FG_PLACEHOLDER);
    set(QPalette::Light, G_UI_BORDER);
    set(QPalette::Mid, G_UI_BORDER);
    set(QPalette::Dark, G_UI_BG_TAB);
    set(QPalette::Shadow, G_UI_BG_TAB);
    // The same light yellow, #ffffe0, as the QToolTip rule and the settings tip.
    palette.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xe0));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, ui_colour(G_UI_FG_MUTED));
    }
    palette.setColor(QPalette::Disabled, QPalette::Button, ui_colour(G_UI_BG_TAB));
    // Set after the style, because installing a style can put the application palette back to that
    // style's defaults.
    app.setPalette(palette);
    app.setFont(ui_font());
    app.setStyleSheet(dark_style_sheet());
}

void apply_notebook_style(QTabWidget* notebook) {
    if (notebook == nullptr) {
        return;
    }
    // Makes the widget paint the background its style sheet gives it, also where Qt would leave
    // that out.
    notebook->setAttribute(Qt::WA_StyledBackground, true);
    // Without a base line and without stretching, the tabs stay flat and only as wide as their
    // text needs.
    notebook->tabBar()->setDrawBase(false);
    notebook->tabBar()->setExpanding(false);
    set_named_style(notebook, "Vesperline.TNotebook");
}

// --- Option sets ----------------------------------------------------------------------------

TextViewOptions panel_text_options() {
    // Every string is a copy, so a caller or another builder can change the set without touching
    // the palette.
    return TextViewOptions{
        .background = std::string(G_UI_BG_ENTRY),
        .foreground = std::string(G_UI_FG_PRIMARY),
        .cursor = std::string(G_UI_FG_PRIMARY),
        .selection_background = std::string(G_UI_BUTTON_ACTIVE),
        .selection_foreground = std::string(G_UI_FG_PRIMARY),
        .border_width = 1,
        .highlight_thickness = 1,
        .highlight_colour = std::string(G_UI_BORDER),
    };
}

// Takes the panel set and replaces background, text, cursor and selected-text colours; the
// selection background and the frame stay those of a panel. Text and selected text share the "rx"
// colour, so selecting changes only what lies behind the letters.
TextViewOptions terminal_text_options() {
    TextViewOptions options = panel_text_options();
    const std::string rx(console_style_colour("rx").colour);
    options.background = G_UI_BG_TERMINAL;
    options.foreground = rx;
    options.cursor = rx;
    options.selection_foreground = rx;
    return options;
}

TextViewOptions cycle_data_text_options() {
    return terminal_text_options();
}

TextViewOptions help_text_options() {
    // Built in full rather than from the panel set. Its border of 2 and highlight of 1 give a 3
    // pixel frame in apply_text_view_options, against 2 pixels for a panel.
    return TextViewOptions{
        .background = std::string(G_UI_HELP_CARD_BG),
        .foreground = std::string(G_UI_HELP_BODY),
        .cursor = std::string(G_UI_HELP_BODY),
        .selection_background = std::string(G_UI_BUTTON_ACTIVE),
        .selection_foreground = std::string(G_UI_HELP_BODY),
        .border_width = 2,
        .highlight_thickness = 1,
        .highlight_colour = std::string(G_UI_HELP_BORDER),
    };
}

// The panel set on the terminal background, with one alarm colour for text, cursor and selected
// text; the frame is unchanged.
TextViewOptions alarm_live_text_options() {
    TextViewOptions options = panel_text_options();
    options.background = G_UI_BG_TERMINAL;
    options.foreground = G_UI_FG_ALARM;
    options.cursor = G_UI_FG_ALARM;
    options.selection_foreground = G_UI_FG_ALARM;
    return options;
}

void apply_text_view_options(QWidget* view, const TextViewOptions& o) {
    if (view == nullptr) {
        return;
    }
    // The border and the highlight ring together make the frame; the ring takes the border's
    // colour as in the theme's flat look.
    const int frame = std::max(0, o.border_width) + std::max(0, o.highlight_thickness);
    // The first arg call fills %1 to %5 in one pass, the next two fill %6 and %7, so the order of
    // the calls must follow the numbers. A panel view gets "border: 2px solid #555555". The sheet
    // replaces any the widget had before.
    view->setStyleSheet(
        QStringLiteral("%1 { background-color: %2; color: %3; selection-background-color: %4; selection-color: %5; "
                       "border: %6px solid %7; }")
            .arg(own_selector(view, "vlTextOptions"), to_qstring(o.background), to_qstring(o.foreground),
                 to_qstring(o.selection_background), to_qstring(o.selection_foreground))
            .arg(frame)
            .arg(to_qstring(o.highlight_colour)));
    // The palette gets the same two colours for drawing code that asks the palette and not the
    // style sheet. It starts from the widget's own palette, so the other roles are kept.
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, ui_colour(o.background));
    palette.setColor(QPalette::Text, ui_colour(o.foreground));
    view->setPalette(palette);
}

SurfaceOptions chart_surface_options() {
    return SurfaceOptions{
        .background = std::string(G_UI_BG_CHART),
        .highlight_thickness = 1,
        .highlight_colour = std::string(G_UI_BORDER),
    };
}

void apply_surface_options(QWidget* surface, const SurfaceOptions& o) {
    if (surface == nullptr) {
        return;
    }
    // The thickness goes into the sheet as given, so callers pass zero or more. The chart set
    // gives "border: 1px solid #555555", and only the surface itself is framed, not the widgets on
    // it.
    surface->setStyleSheet(QStringLiteral("%1 { background-color: %2; border: %3px solid %4; }")
                               .arg(own_selector(surface, "vlSurfaceOptions"), to_qstring(o.background))
                               .arg(o.highlight_thickness)
                               .arg(to_qstring(o.highlight_colour)));
}

CheckbuttonOptions checkbutton_options(std::string_view label_colour, std::string_view panel_background) {
    const std::string background(panel_background.empty() ? G_UI_BG_PANEL : panel_background);
    // Compared as text, so the same colour written in capitals counts as dark.
    const bool light = background == G_UI_BG_LAS_CHANNELS;
    // On the dark panel this gives "#e0e0e0" text with a "#404040" indicator, on the light one
    // "#1a1a1a" with "#d8d8d0". A given label colour replaces the text colour only; the indicator
    // still follows the panel.
    std::string foreground(!label_colour.empty() ? label_colour : (light ? G_UI_FG_ON_LIGHT : G_UI_FG_PRIMARY));
    // The active colours repeat the normal ones, so hovering changes nothing unless the caller
    // sets them apart.
    return CheckbuttonOptions{
        .background = background,
        .foreground = foreground,
        .indicator = std::string(light ? G_UI_CHECK_INDICATOR_ON_LIGHT : G_UI_BG_ENTRY),
        .active_background = background,
        .active_foreground = foreground,
        .highlight_thickness = 0,
        .border_width = 0,
    };
}

void apply_checkbutton_options(QAbstractButton* button, const CheckbuttonOptions& o) {
    if (button == nullptr) {
        return;
    }
    const QString self = own_selector(button, "vlCheckOptions");
    // The selector %1 occurs twice and arg replaces both, so the normal and the hover rule match
    // this one button.
    button->setStyleSheet(QStringLiteral("%1 { background-color: %2; color: %3; border: %4px; } "
                                         "%1:hover { background-color: %5; color: %6; }")
                              .arg(self, to_qstring(o.background), to_qstring(o.foreground))
                              .arg(o.border_width)
                              .arg(to_qstring(o.active_background), to_qstring(o.active_foreground)));
    // The indicator colours travel as properties because the widget style draws the indicator, not
    // the sheet. The mark takes the text colour, so it matches the label.
    button->setProperty(VL_INDICATOR_FILL_PROPERTY, to_qstring(o.indicator));
    button->setProperty(VL_INDICATOR_MARK_PROPERTY, to_qstring(o.foreground));
    // With no highlight the button can still be reached by the Tab key but does not take the focus
    // on a click; a highlight above 0 allows both.
    button->setFocusPolicy(o.highlight_thickness > 0 ? Qt::StrongFocus : Qt::TabFocus);
}

// --- Tip and icon ---------------------------------------------------------------------------

void attach_rt_click_settings_tooltip(QWidget* widget) {
    if (widget == nullptr) {
        return;
    }
    // The widget owns the filter through the constructor. Each call adds another filter with its
    // own tip, so call this once per widget.
    widget->installEventFilter(new RtClickTipFilter(widget));
}

void apply_window_icon(QWidget* window) {
    if (window == nullptr) {
        return;
    }
    const std::filesystem::path icon = get_icon_file_path();
    std::error_code ec;
    // The error_code form does not throw; a path that cannot be checked is treated like a missing
    // file and the window keeps its icon.
    if (!std::filesystem::exists(icon, ec)) {
        return;
    }
    // The path goes through UTF-8, which fromStdString expects, so folder names with non-ASCII
    // letters survive.
    const QIcon loaded(QString::fromStdString(path_to_utf8(icon)));
    // An icon made from a file can be non-null although no image could be read from it, so the
    // list of sizes is tested as well.
    if (loaded.isNull() || loaded.availableSizes().isEmpty()) {
        log_exception(fmt::format("apply_window_icon failed for {}", path_to_utf8(icon)), nullptr);
        return;
    }
    window->setWindowIcon(loaded);
}

// Works on a copy: "Gas & Oil" becomes "Gas && Oil", which Qt shows with one "&". Apply it once
// only, since a second pass would double the signs again.
QString escape_mnemonics(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return escaped;
}

}  // namespace vl
