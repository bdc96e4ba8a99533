// The LAS options, the LAS channels and the second LAS box of the Files LAS tab.

#include "las/VL_LasInfo.h"
#include "las/VL_LasVars.h"
#include "las/gui/VL_GuiFilesLas.h"
#include "las/gui/VL_GuiWidthGrid.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"
#include "ui/kit/VL_Banks.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiParam.h"
#include "ui/kit/VL_GuiTheme.h"
#include "ui/kit/VL_Widgets.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace vl {

namespace {

// One check box tied to one value of a bank slot. Rows with the same slot are alternatives, since
// a slot holds a single number: 2 in GC_LAS_HEADER ticks "Add LAS 2.0 Header" and leaves the other
// two header boxes unticked. Such rows need not be neighbours, as the two ROP units show.
struct OptionButton {
    std::string_view label;
    int slot;
    // Must differ between rows that share a slot. It is also part of the object name, as in
    // "G_GCkBx_<slot>_<value>", which keeps those names distinct.
    int on_value;
};

/// The LAS options of the general bank, in display order.
constexpr std::array<OptionButton, 12> LAS_OPTION_BUTTONS{{
    {"Do not have Header", GC_LAS_HEADER, 1},
    {"Add LAS 2.0 Header", GC_LAS_HEADER, 2},
    {"Add LAS 3.0 Header", GC_LAS_HEADER, 3},
    {"Add Time/Date To LAS", GC_LAS_DATE_TIME, 1},
    {"Gas Units In PPM", GC_LAS_GAS_PPM, 1},
    {"ROP in Min/Ft", GC_LAS_ROP_UNIT, 1},
    {"C Values in Gas Units", GC_LAS_C_UNIT, 1},
    {"C Values in PPM", GC_LAS_C_UNIT, 2},
    {"ROP in Ft/Hr", GC_LAS_ROP_UNIT, 2},
    {"Tab Delimited LAS", GC_LAS_DELIMITER, 1},
    {"Comma Delimited LAS", GC_LAS_DELIMITER, 2},
    {"Space Delimited LAS", GC_LAS_DELIMITER, 3},
}};

// One check box of the channel list, with its label colour. The three depth rows share a slot with
// the values 1 to 3, and depth_mode_written checks against exactly that range, so a further depth
// mode would have to be added in both places.
struct ChannelButton {
    /// Empty for a WITS record, whose button shows the record's label.
    std::string_view label;
    int slot;
    int on_value;
    /// Key of the stored label colour; empty: no colour picker.
    std::string_view colour_key;
    // The default label colour, used until the user has stored another one under colour_key. A
    // black default means that attach_label_colour_picker leaves the button without a picker, as
    // for record E, although that row has a key.
    std::string_view colour;
    /// 0 to 5 for WITS records A to F, else -1.
    int wits = -1;
};

/// The LAS channels of the LAS bank, in display order, with their label colours.
constexpr std::array<ChannelButton, 24> LAS_CHANNEL_BUTTONS{{
    {"Hole Depth", LAS_SLOT_DEPTH_MODE, 1, "HoleDepth", "blue"},
    {"Time Lag Depth", LAS_SLOT_DEPTH_MODE, 2, "TimeLagDepth", "deepskyblue"},
    {"Stroke Lag Depth", LAS_SLOT_DEPTH_MODE, 3, "StrokeLagDepth", "teal"},
    {"Rate Of Penetration", LAS_SLOT_ROP, 1, "ROP_Min_Ft", "blue"},
    {"Total Gas", LAS_SLOT_TOTGAS, 1, "GasUnits", "red"},
    {"Oxygen", LAS_SLOT_O2, 1, "Oxygen", "teal"},
    {"CO2", LAS_SLOT_CO2, 1, "CO2", "purple"},
    {"Methane C Value", LAS_SLOT_C1, 1, "C1_GU", "goldenrod"},
    {"Ethane C Value", LAS_SLOT_C2, 1, "C2_GU", "fuchsia"},
    {"Propane C Value", LAS_SLOT_C3, 1, "C3_GU", "green"},
    {"I Butane C Value", LAS_SLOT_IC4, 1, "IC4_GU", "purple"},
    {"N Butane C Value", LAS_SLOT_NC4, 1, "NC4_GU", "steelblue"},
    {"I Pentane C Value", LAS_SLOT_IC5, 1, "IC5_GU", "purple"},
    {"N Pentane C Value", LAS_SLOT_NC5, 1, "NC5_GU", "steelblue"},
    // Their row colour is the theme's light primary text colour, unreadable on the light panel.
    {"Inclination", LAS_SLOT_INC, 1, "Inclination", G_UI_FG_ON_LIGHT},
    {"Azimuth", LAS_SLOT_AZI, 1, "Azimuth", G_UI_FG_ON_LIGHT},
    {"H2S", LAS_SLOT_H2S, 1, "H2S", "sandybrown"},
    {"", las_wits_export_slot(0), 1, "G_RecordA", "blue", 0},
    {"", las_wits_export_slot(1), 1, "G_RecordB", "purple", 1},
    {"", las_wits_export_slot(2), 1, "G_RecordC", "maroon", 2},
    {"", las_wits_export_slot(3), 1, "G_RecordD", "darkgreen", 3},
    {"", las_wits_export_slot(4), 1, "G_RecordE", "black", 4},
    {"", las_wits_export_slot(5), 1, "G_RecordF", "teal", 5},
    {"Fix Voids", LAS_SLOT_FIX_VOIDS, 1, "", G_UI_FG_ON_LIGHT},
}};

// Compares the exact text, so only these three lower-case spellings count as black. A new table
// row should use one of them if its colour is to stay fixed.
bool is_black(std::string_view colour) {
    return colour == "black" || colour == "#000000" || colour == "#000";
}

/// Runs `fn` when the watched widget loses the focus.
class OnFocusOut final : public QObject {
public:
    // The callers pass the watched entry as parent, so the filter is deleted together with the
    // field it watches.
    OnFocusOut(QObject* parent, std::function<void()> fn) : QObject(parent), fn_(std::move(fn)) {}
    // The reason for the focus change is not examined, so switching to another window runs the
    // function as well as tabbing onward. The function must therefore tolerate being run when
    // nothing was edited. The event is passed on, and the field still does its own focus handling.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) {
            fn_();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> fn_;
};

/// Check-box frames: three columns from `LAS_OPTIONS_THREE_COL_WIDTH` on, else two.
/// `vertical` keeps the first and last rows off the edges of a grid that has a ground of its own.
WidthGrid* check_grid(QWidget* parent, int left, int right, int vertical = 0) {
    // Fills the grid row by row. The item at index 7 lands in row 2, column 1 with three columns,
    // and in row 3, column 1 with two. The side margins also set the gap between columns: both 4
    // and 4 for the options and 2 and 6 for the channels give 8 pixels.
    return new WidthGrid(parent, LAS_OPTIONS_THREE_COL_WIDTH, 3,
                         [left, right, vertical](QGridLayout& grid, const std::vector<QWidget*>& items, bool wide) {
                             const int columns = wide ? 3 : 2;
                             grid.setHorizontalSpacing(left + right);
                             grid.setVerticalSpacing(0);
                             grid.setContentsMargins(left, vertical, right, vertical);
                             for (int i = 0; i < static_cast<int>(items.size()); ++i) {
                                 grid.addWidget(items[static_cast<size_t>(i)], i / columns, i % columns, Qt::AlignLeft);
                             }
                             // Equal stretch keeps the columns evenly spread, whatever the length
                             // of their captions.
                             for (int c = 0; c < columns; ++c) {
                                 grid.setColumnStretch(c, 1);
                             }
                         });
}

}  // namespace

// Takes a snapshot of both banks and the depth fields, so a generation works with the settings of
// the moment it was requested. It reads widgets and so belongs on the UI thread.
LasExportOptions FilesLasTabPanel::export_options() const {
    std::vector<int> general;
    std::vector<int> las;
    general.reserve(static_cast<std::size_t>(G_GCkBx.size()));
    las.reserve(static_cast<std::size_t>(G_LASCkBx.size()));
    // Each value is stored at the position of its slot. las_export_options_from_banks gets plain
    // vectors, so no slot may be skipped or moved.
    for (int i = 0; i < G_GCkBx.size(); ++i) {
        general.push_back(G_GCkBx.value(i));
    }
    for (int i = 0; i < G_LASCkBx.size(); ++i) {
        las.push_back(G_LASCkBx.value(i));
    }
    // The depths come from the fields and not from the stored globals, so a number typed a moment
    // ago counts even if the field still has the focus. A field that no longer exists gives an
    // empty text.
    return las_export_options_from_banks(general, las, start_depth_ ? start_depth_->text().toStdString() : "",
                                         end_depth_ ? end_depth_->text().toStdString() : "");
}

// --- Options ----------------------------------------------------------------------------------

QWidget* FilesLasTabPanel::build_options_section(QWidget* parent) {
    QGroupBox* panel = labelled_panel(parent, QStringLiteral("LAS options"));
    panel->setObjectName(QStringLiteral("filesLasOptionsSection"));
    auto* box = new QVBoxLayout(panel);
    box->setContentsMargins(4, 4, 4, 4);
    WidthGrid* grid = check_grid(panel, 4, 4);
    grid->setObjectName(QStringLiteral("filesLasOptionsGrid"));
    for (const OptionButton& option : LAS_OPTION_BUTTONS) {
        QCheckBox* button = bound_checkbox(grid, G_GCkBx, option.slot, to_qstring(option.label), option.on_value);
        button->setObjectName(QStringLiteral("G_GCkBx_%1_%2").arg(option.slot).arg(option.on_value));
        grid->add(button);
    }
    box->addWidget(grid);

    auto* range = new QHBoxLayout;
    range->setContentsMargins(4, 2, 4, 0);
    range->addWidget(bound_checkbox(panel, G_GCkBx, GC_LAS_RANGE, QStringLiteral("Only generate LAS between")));
    // Builds one depth field and adds it to the row at once, so the calls must stand in the order
    // of display, between the labels. The entry is returned because the panel keeps a pointer to
    // it for export_options and box_hooks.
    const auto depth_entry = [&](std::string_view key, const std::string& value, const char* fallback,
                                 const QString& name) {
        const std::string text(trim(value));
        // A stored value that is empty or only blanks is replaced by the fallback, so the range
        // starts out as 1000 to 10000.
        QLineEdit* entry = registered_entry(panel, key, to_qstring(text.empty() ? fallback : text), name, false);
        entry->setAlignment(Qt::AlignCenter);
        // Room for eight digits plus 12 pixels for the frame: with digits 7 pixels wide that is 8
        // * 7 + 12 = 68.
        entry->setFixedWidth(entry->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 8 + 12);
        entry->installEventFilter(new OnFocusOut(entry, [this] { las_depth_focus_out(); }));
        range->addWidget(entry);
        return entry;
    };
    start_depth_ =
        depth_entry(ENTRY_LAS_START_DEPTH, G_LASStartDepthFt.get(), "1000", QStringLiteral("LAS start depth"));
    range->addWidget(plain_label(panel, QStringLiteral("and")));
    end_depth_ = depth_entry(ENTRY_LAS_END_DEPTH, G_LASEndDepthFt.get(), "10000", QStringLiteral("LAS end depth"));
    range->addWidget(plain_label(panel, QStringLiteral("ft")));
    range->addStretch(1);
    box->addLayout(range);
    return panel;
}

// Runs when either field is left and stores both, so the pair is always written together. The
// texts are trimmed but not checked as numbers here. The save is scheduled even when nothing
// changed.
void FilesLasTabPanel::las_depth_focus_out() {
    logged("_las_depth_focus_out", [&] {
        if (start_depth_ && end_depth_) {
            G_LASStartDepthFt.set(std::string(trim(start_depth_->text().toStdString())));
            G_LASEndDepthFt.set(std::string(trim(end_depth_->text().toStdString())));
        }
        schedule_param_save(main_window_);
    });
}

// --- Channels ---------------------------------------------------------------------------------

QWidget* FilesLasTabPanel::build_channels_section(QWidget* parent) {
    QGroupBox* panel = labelled_panel(parent, QStringLiteral("LAS Channels"));
    panel->setObjectName(QStringLiteral("filesLasChannelsSection"));
    auto* box = new QVBoxLayout(panel);
    box->setContentsMargins(4, 4, 4, 4);
    WidthGrid* grid = check_grid(panel, 2, 6, 3);
    grid->setObjectName(QStringLiteral("filesLasChannelsGrid"));
    grid->setAutoFillBackground(true);
    // The selector names this one widget, so the colour is not inherited by the check boxes inside
    // it; they get the same ground through checkbutton_options.
    grid->setStyleSheet(QStringLiteral("#filesLasChannelsGrid { background-color: %1; }")
                            .arg(QLatin1String(G_UI_BG_LAS_CHANNELS.data())));
    // A plain QWidget subclass does not paint a style sheet background unless this attribute is
    // set.
    grid->setAttribute(Qt::WA_StyledBackground, true);

    // Set before the signal is connected, so that depth_mode_written has a mode from
    // normalize_las_depth_mode to fall back on even if the stored one is out of range.
    last_good_depth_mode_ = normalize_las_depth_mode(G_LASCkBx.value(LAS_SLOT_DEPTH_MODE));
    QObject::connect(&G_LASCkBx.integer(LAS_SLOT_DEPTH_MODE), &BoundVar::changed, grid,
                     [this] { depth_mode_written(); });
    if (!G_ShowHelium) {
        // No row of the channel table is bound to this slot, so a value stored earlier could not
        // be unticked on this tab.
        logged("LAS helium slot", [] { G_LASCkBx.integer(LAS_SLOT_HELIUM).set(0); });
    }

    for (const ChannelButton& channel : LAS_CHANNEL_BUTTONS) {
        QString label = to_qstring(channel.label);
        if (channel.wits >= 0) {
            // Turns the record number into its letter: 0 gives 'A' and 5 gives 'F'.
            const char letter = static_cast<char>('A' + channel.wits);
            BoundText& text = G_LASCkBx.text(las_wits_label_slot(channel.wits));
            // The label is passed through record_entry2_text and written back before the button is
            // made, so the bank and the button start with the same text. The change handler is
            // connected only afterwards and does not see this write.
            text.set(record_entry2_text(letter, text.value()));
            label = to_qstring(text.value());
        }
        QCheckBox* button = bound_checkbox(grid, G_LASCkBx, channel.slot, label, channel.on_value, 0,
                                           checkbutton_options(channel.colour, G_UI_BG_LAS_CHANNELS));
        button->setObjectName(QStringLiteral("G_LASCkBx_%1_%2").arg(channel.slot).arg(channel.on_value));
        if (channel.wits >= 0) {
            BoundText& text = G_LASCkBx.text(las_wits_label_slot(channel.wits));
            // The lambda refers to the text inside the global bank, not to the local name, so it
            // stays valid after this loop pass. With the button as context, the connection ends
            // when the button is deleted.
            QObject::connect(&text, &BoundVar::changed, button, [button, &text] {
                const QString shown = to_qstring(text.value());
                // In a button caption "&" marks a shortcut key, so the text is escaped for
                // display. The accessible name takes it unescaped, as a screen reader should get
                // the label itself.
                button->setText(escape_mnemonics(shown));
                button->setAccessibleName(shown);
            });
        }
        // "Fix Voids" has an empty key: it keeps its colour and offers no picker.
        if (!channel.colour_key.empty()) {
            attach_label_colour_picker(button, std::string(channel.colour_key), std::string(channel.colour));
        }
        grid->add(button);
    }
    box->addWidget(grid);
    return panel;
}

// Keeps one depth mode chosen at all times. If mode 2 is active and its box is unticked, the slot
// leaves the range 1 to 3 and is set back to 2. Ticking another box instead gives a valid value,
// which becomes the new fallback.
void FilesLasTabPanel::depth_mode_written() {
    // Writing the slot below signals a change again and leads back here. The flag makes that
    // nested call return at once.
    if (correcting_depth_mode_) {
        return;
    }
    const int mode = G_LASCkBx.value(LAS_SLOT_DEPTH_MODE);
    if (mode >= 1 && mode <= 3) {
        last_good_depth_mode_ = mode;
        return;
    }
    // The ticked depth button was unticked: one depth is always chosen.
    correcting_depth_mode_ = true;
    G_LASCkBx.integer(LAS_SLOT_DEPTH_MODE).set(last_good_depth_mode_);
    correcting_depth_mode_ = false;
}

// A colour stored by the user wins over the table's default. Without a stored one the button keeps
// the options it was created with, and only the property is set.
void FilesLasTabPanel::attach_label_colour_picker(QAbstractButton* button, const std::string& key,
                                                  const std::string& colour) {
    if (is_black(colour)) {
        return;
    }
    colour_buttons_[key] = button;
    const std::map<std::string, std::string> stored = G_FilesLasLabelFg.get();
    if (const auto it = stored.find(key); it != stored.end() && !it->second.empty()) {
        apply_checkbutton_options(button, checkbutton_options(it->second, G_UI_BG_LAS_CHANNELS));
        // Holds the colour now in use, so that the picker opens on it. Each place that recolours
        // the button must update this property too.
        button->setProperty("vlLabelColour", to_qstring(it->second));
    } else {
        button->setProperty("vlLabelColour", to_qstring(colour));
    }
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    // The key is captured by value because the parameter is a reference that ends with this call.
    // The button as context removes the connection together with the button.
    QObject::connect(button, &QWidget::customContextMenuRequested, button, [this, button, key] {
        logged("Files LAS label colour", [&] {
            const QColor chosen = ask_colour(to_qstring(fmt::format("Label color: {}", key)),
                                             QColor(button->property("vlLabelColour").toString()), main_window_);
            // An invalid colour means that none was chosen, and both the button and the stored map
            // are left alone.
            if (!chosen.isValid()) {
                return;
            }
            // QColor::name() gives the form "#rrggbb", for example "#0000ff" for pure blue,
            // whichever way the colour was picked.
            const std::string hex = chosen.name().toStdString();
            apply_checkbutton_options(button, checkbutton_options(hex, G_UI_BG_LAS_CHANNELS));
            button->setProperty("vlLabelColour", to_qstring(hex));
            // Changes this one entry inside the shared map, so the colours stored for the other
            // labels are kept. It is done before save_param, which then writes the new colour.
            G_FilesLasLabelFg.with([&](std::map<std::string, std::string>& colours) { colours[key] = hex; });
            save_param();
        });
    });
    attach_rt_click_settings_tooltip(button);
}

// --- Second LAS box ---------------------------------------------------------------------------

QWidget* FilesLasTabPanel::build_second_las_box(QWidget* parent) {
    QGroupBox* panel = labelled_panel(parent, QStringLiteral("SECOND LAS BOX"));
    panel->setObjectName(QStringLiteral("filesLasSecondSection"));
    auto* box = new QVBoxLayout(panel);
    box->setContentsMargins(6, 6, 6, 6);
    auto* first = new QHBoxLayout;
    // The on value is a named constant; the status label and the tick compare the slot with the
    // same one, so the three places must agree.
    QCheckBox* on = bound_checkbox(panel, G_GCkBx, GC_LAS_SECOND_COPY, {}, GC_LAS_SECOND_COPY_ON, 0);
    on->setAccessibleName(QStringLiteral("Create additional LAS file"));
    // Listens to the bank and not to the click, so the countdown also restarts when the setting is
    // changed from elsewhere in the program.
    QObject::connect(&G_GCkBx.integer(GC_LAS_SECOND_COPY), &BoundVar::changed, panel,
                     [this] { second_countdown_reset(); });
    first->addWidget(on);
    first->addWidget(plain_label(panel, QStringLiteral("Create additional LAS file every")));
    const std::int64_t minutes = G_SecondLasIntervalMinutes.get();
    second_interval_ = registered_entry(panel, ENTRY_SECOND_LAS_INTERVAL,
                                        QString::number(minutes == 0 ? SECOND_LAS_INTERVAL_MIN : minutes),
                                        QStringLiteral("Second LAS interval in minutes"), false);
    second_interval_->setAlignment(Qt::AlignCenter);
    second_interval_->setFixedWidth(second_interval_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 4 + 12);
    // Accepts up to three digits while typing, so letters and a minus sign cannot be entered. An
    // empty field and "0" still pass; second_interval_minutes settles those when the value is
    // read.
    second_interval_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), second_interval_));
    second_interval_->installEventFilter(new OnFocusOut(second_interval_, [this] { second_interval_focus_out(); }));
    first->addWidget(second_interval_);
    first->addWidget(plain_label(panel, QStringLiteral("minutes")));
    first->addStretch(1);
    box->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setContentsMargins(0, 4, 0, 4);
    second->addWidget(action_button(panel, QStringLiteral("CHANGE SECOND LAS FILE NAME"), "filesLasChangeSecondName",
                                    [this] { change_second_las_filename(); }),
                      0, Qt::AlignTop);
    second_status_ = plain_label(panel, {});
    second_status_->setObjectName(QStringLiteral("G_SecondLASFileNameLbl"));
    second_status_->setFont(mono_font(8));
    second_status_->setWordWrap(true);
    second_status_->setMaximumWidth(280);
    second->addWidget(second_status_, 1);
    box->addLayout(second);
    return panel;
}

// Reads the field and not the stored global, so the tick already uses an interval that is still
// being typed. The vl:: prefix picks the free function that parses the text, which this member
// would otherwise hide.
int FilesLasTabPanel::second_interval_minutes() const {
    return second_interval_ ? vl::second_interval_minutes(second_interval_->text().toStdString())
                            : SECOND_LAS_INTERVAL_MIN;
}

// Puts the number really in use back into the field, so the user sees how the input was
// understood, then stores it. The countdown restarts each time the field is left, even with the
// same interval.
void FilesLasTabPanel::second_interval_focus_out() {
    logged("_second_interval_focus_out", [&] {
        const int minutes = second_interval_minutes();
        if (second_interval_) {
            second_interval_->setText(QString::number(minutes));
        }
        G_SecondLasIntervalMinutes.set(minutes);
        second_countdown_reset();
        schedule_param_save(main_window_);
    });
}

// The label shows the countdown, so it is redrawn at once instead of up to a second later with the
// next tick.
void FilesLasTabPanel::second_countdown_reset() {
    countdown_.reset();
    update_second_las_status_label();
}

void FilesLasTabPanel::update_second_las_status_label() {
    const bool on = G_GCkBx.value(GC_LAS_SECOND_COPY) == GC_LAS_SECOND_COPY_ON;
    // Before the second LAS box is built, or after its page is gone, the label pointer is null and
    // set_path_label_text returns without effect.
    set_path_label_text(second_status_, second_las_status_text(G_SecondLASFilename.get(), on, countdown_));
}

// Stores a bare file name, as the main LAS name is handled: "copy2" becomes "copy2.las" and a
// folder in the choice is dropped. It makes no copy and leaves the countdown running.
void FilesLasTabPanel::change_second_las_filename() {
    logged("change_second_las_filename failed", [&] {
        log_info("CHANGE SECOND LAS FILE NAME");
        const std::string current(trim(G_SecondLASFilename.get()));
        const QString chosen = ask_save_as_file(QStringLiteral("Change Second LAS File Name"),
                                                QString::fromStdString(path_to_utf8(ensure_las_dir())),
                                                to_qstring(current.empty() ? std::string("SecondLAS.las") : current),
                                                QStringLiteral("LAS Files (*.las);;All Files (*.*)"), main_window_);
        std::string name = last_path_component(chosen.toStdString());
        // Tested before the extension is added, since a cancelled dialog would otherwise store the
        // name ".las".
        if (name.empty()) {
            return;
        }
        if (!path_from_utf8(name).has_extension()) {
            name += ".las";
        }
        G_SecondLASFilename.set(name);
        save_param();
        update_second_las_status_label();
    });
}

// Decides once a second whether a copy is due. The checks go from the strongest to the weakest:
// shutdown ends the timer for good, an open dialog skips the whole tick, and an unfinished GUI
// skips only the countdown while the label is still refreshed.
void FilesLasTabPanel::second_las_gui_tick() {
    if (shutdown_requested()) {
        if (second_timer_) {
            second_timer_->stop();
        }
        return;
    }
    if (G_ModalDialogDepth.get() > 0) {
        return;  // the countdown stands still while the operator answers a dialog
    }
    logged("_second_las_gui_tick", [&] {
        if (G_GUI_Ready.get()) {
            const bool on = G_GCkBx.value(GC_LAS_SECOND_COPY) == GC_LAS_SECOND_COPY_ON;
            // The countdown is stepped on every such tick, also while the option is off, and is
            // told the state and interval anew each time. The options are collected only when it
            // reports that a copy is due.
            if (countdown_.step(on, second_interval_minutes())) {
                copier_.try_copy(export_options(), box_hooks());
            }
        }
        update_second_las_status_label();
    });
}

}  // namespace vl
