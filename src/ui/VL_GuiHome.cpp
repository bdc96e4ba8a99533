/*
 * Builds the Home tab: a darkened grey picture with overlay and support text on the left, and the
 * well information form on the right. HomeTabPanel owns both sides; the form is filled from the
 * stored row and goes back through collect_values and save_to_database. The picture follows a loop
 * of its own: a canvas resize or a changed watched file leads to redraw, a worker renders the
 * background, and show_rendered hands it to HomeCanvas on the UI thread. The widgets have to exist
 * before the picture starts, and the stored row is loaded only once the event loop runs. One flag,
 * unread_template_, links the form to the module functions at the end, so that placeholders shown
 * after a failed read are not written over the stored row by the saves that check it.
 */
#include "ui/VL_GuiHome.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Post.h"
#include "core/runtime/VL_Thread.h"
#include "core/runtime/VL_Utf8.h"
#include "core/store/VL_InfoBlockStore.h"
#include "ui/VL_ImageResample.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiScroll.h"
#include "ui/kit/VL_GuiTheme.h"
#include "ui/kit/VL_Widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace vl {

namespace {

/// The form's labels, in the order of the entry columns.
constexpr std::array<std::string_view, 16> kEntryLabels{
    "Null value",
    "Company name",
    "Well ID or well name",
    "Field ID or field name",
    "Location",
    "Country",
    "County",
    "State",
    "Province",
    "Logging or service company name",
    "API number for the log",
    "Rig ID or rig number",
    "Well dossier number",
    "Regulatory licence number",
    "Date logged (DD/MM/YYYY)",
    "16-character unique well ID (Canada)",
};

// One free-text box of the form: its heading and its height in text lines. The array below is
// indexed together with contacts_, VL_INFO_BLOCK_TEXT_COLUMNS and VL_INFO_BLOCK_TEXT_FIELD_DEFS,
// so its order must match theirs or a heading will stand over another field's text.
struct ContactPanel {
    std::string_view title;
    int lines;
};
constexpr std::array<ContactPanel, 3> kContactPanels{{
    {"Logging company information", 7},
    {"Lead geologist information", 7},
    {"Logger(s) contact information", 15},
}};

// Becomes null by itself when the panel is destroyed along with its parent tab, so the module
// functions below can test it instead of holding a dangling pointer.
QPointer<HomeTabPanel> g_active_panel;

// Resolves a field definition to the string it names inside `values`, through the
// pointer-to-member held in def.member. std::get throws when the member is of another type, so
// this is for string fields only. This overload returns a pointer for writing; the const one
// returns a reference for reading.
std::string* value_of(InfoBlockValues& values, const InfoBlockFieldDef& def) {
    return &(values.*std::get<std::string InfoBlockValues::*>(def.member));
}
const std::string& value_of(const InfoBlockValues& values, const InfoBlockFieldDef& def) {
    return values.*std::get<std::string InfoBlockValues::*>(def.member);
}

// An unreadable or missing file gives nullopt instead of an exception. Callers compare these
// results directly, so a file that stays missing counts as unchanged, while one that appears or
// disappears counts as changed.
std::optional<std::filesystem::file_time_type> mtime_of(const std::filesystem::path& file) {
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(file, ec);
    if (ec) {
        return std::nullopt;
    }
    return time;
}

// Reads in binary so the bytes reach file_text_from_bytes without newline translation. Gives
// nullopt only when the file can't be opened; an empty file is still a result.
std::optional<std::string> read_whole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return file_text_from_bytes(text.str());
}

}  // namespace

// --- Picture rules -----------------------------------------------------------------------------

std::string read_home_overlay_text(const std::filesystem::path& file) {
    const auto text = read_whole(file);
    return text ? std::string(trim(*text)) : std::string();
}

// The first line that starts with the key decides, and later ones are not looked at. A value
// outside 0 to 1 is clamped, so "G_HOME_IMAGE_FADE_BLEND 1.7" gives 1.0; a value that does not
// parse gives the clamped fallback, as does a missing file or key.
double read_fade_blend_from_param(const std::filesystem::path& param_file, double fallback) {
    const double fallback_clamped = std::clamp(fallback, 0.0, 1.0);
    const auto text = read_whole(param_file);
    if (!text) {
        return fallback_clamped;
    }
    std::istringstream lines(*text);
    std::string line;
    // The trailing space is part of the match: it keeps a longer name with the same beginning from
    // being taken for this key. A line holding the bare key loses its trailing space in the trim,
    // so it does not match and the search goes on.
    constexpr std::string_view key = "G_HOME_IMAGE_FADE_BLEND ";
    while (std::getline(lines, line)) {
        const std::string_view trimmed = trim(line);
        if (!trimmed.starts_with(key)) {
            continue;
        }
        const auto value = parse_finite(trim(trimmed.substr(key.size())));
        return value ? std::clamp(*value, 0.0, 1.0) : fallback_clamped;
    }
    return fallback_clamped;
}

// The size at which the picture fills the whole canvas with its proportions kept, so one side may
// overhang. The larger of the two ratios is used: a 4000x3000 picture on an 800x800 canvas has
// ratios 0.2 and 0.267, and becomes 1067x800. A side below 1 on either input returns the picture's
// size unchanged, which also avoids dividing by zero.
QSize home_cover_size(QSize picture, QSize canvas) {
    if (picture.width() < 1 || picture.height() < 1 || canvas.width() < 1 || canvas.height() < 1) {
        return picture;
    }
    const double scale = std::max(static_cast<double>(canvas.width()) / picture.width(),
                                  static_cast<double>(canvas.height()) / picture.height());
    const auto side = [scale](int length) { return std::max(1, static_cast<int>(round_half_even(length * scale))); };
    return {side(picture.width()), side(picture.height())};
}

// Scales the picture to cover the canvas, turns it into darkened grey and cuts out the centre. It
// runs on a worker thread, so it must keep to QImage and a QPainter on a QImage and touch no
// widget or QPixmap.
QImage render_home_background(const QImage& source, QSize canvas, double blend) {
    const QSize cover = home_cover_size(source.size(), canvas);
    QImage scaled = cover == source.size() ? source.convertToFormat(QImage::Format_RGB32)
                                           : lanczos_resized(source, cover.width(), cover.height());
    // The loop below treats each scan line as an array of QRgb, which is right only for a 32-bit
    // format, so whatever the resampler returned is converted first.
    scaled = scaled.convertToFormat(QImage::Format_RGB32);
    // The blend is the share of black mixed in: 0 keeps the grey as it is and 1 gives a black
    // picture. With a blend of 0.25, a pixel of (200, 100, 50) has luma 124.2, is cut to grey 124
    // and ends as 93.
    const double keep = 1.0 - std::clamp(blend, 0.0, 1.0);
    for (int y = 0; y < scaled.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(scaled.scanLine(y));
        for (int x = 0; x < scaled.width(); ++x) {
            const QRgb p = line[x];
            const double luma = 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
            const int grey = std::clamp(static_cast<int>(luma), 0, 255);
            const int dark = std::clamp(static_cast<int>(grey * keep), 0, 255);
            line[x] = qRgb(dark, dark, dark);
        }
    }
    // Without a usable canvas there is nothing to crop to, so the whole darkened picture is
    // returned at its own size.
    if (canvas.width() < 1 || canvas.height() < 1) {
        return scaled;
    }
    // The overhang is split evenly between both sides. For the 1067x800 picture on an 800x800
    // canvas, left is 133 and top is 0; drawing at the negative offset lets the painter clip what
    // falls outside.
    const int left = (scaled.width() - canvas.width()) / 2;
    const int top = (scaled.height() - canvas.height()) / 2;
    QImage out(canvas, QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter painter(&out);
    painter.drawImage(QPoint(-left, -top), scaled);
    return out;
}

// Text size follows the canvas width within limits: 9 points below 420 pixels, 15 from 630 on, and
// for example 11 at 500.
int home_overlay_points(int width) {
    return std::max(9, std::min(15, width / 42));
}

// As for the overlay, but smaller: 8 points below 495 pixels, 12 from 660 on, and 9 at 500.
int home_support_points(int width) {
    return std::max(8, std::min(12, width / 55));
}

// --- Canvas ------------------------------------------------------------------------------------

HomeCanvas::HomeCanvas(QWidget* parent) : QWidget(parent) {
    setObjectName("home_picture");
    setAccessibleName("Home picture");
    // Tells Qt not to clear the widget before painting, which avoids flicker but obliges
    // paintEvent to cover the full rectangle itself. Its first fillRect does that, so it must stay
    // ahead of the early returns.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setMinimumSize(1, 1);
    // With the size hint ignored and a 1x1 minimum, the layout alone sets the canvas size, and the
    // picture can shrink as far as the form needs.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

// Drops the picture and both texts, so the message stands alone until show_picture is called.
void HomeCanvas::show_placeholder(const QString& text, std::string_view colour) {
    placeholder_ = text;
    placeholder_colour_ = to_qstring(colour);
    background_ = {};
    overlay_.clear();
    support_.clear();
    setAccessibleDescription(text);
    update();
}

void HomeCanvas::show_picture(const QImage& background, const QString& overlay, const QString& support) {
    // paintEvent looks at the placeholder first and stops there, so a picture would stay hidden if
    // the message were not cleared.
    placeholder_.clear();
    background_ = background;
    overlay_ = overlay;
    support_ = support;
    setAccessibleDescription(overlay);
    update();
}

void HomeCanvas::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), ui_colour(G_UI_BG_PANEL));
    if (!placeholder_.isEmpty()) {
        painter.setPen(QColor(placeholder_colour_));
        painter.setFont(ui_font());
        painter.drawText(QRect(10, 10, std::max(1, width() - 20), std::max(1, height() - 20)),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, placeholder_);
        return;
    }
    if (background_.isNull()) {
        return;
    }
    // The background was made at the device's pixel size; draw it at the logical size.
    const QSizeF logical = QSizeF(background_.size()) / background_.devicePixelRatio();
    painter.drawImage(QPointF((width() - logical.width()) / 2.0, (height() - logical.height()) / 2.0), background_);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    if (!overlay_.isEmpty()) {
        QFont font(QStringLiteral("Tahoma"));
        font.setPointSize(home_overlay_points(width()));
        painter.setFont(font);
        painter.setPen(ui_colour(HOME_OVERLAY_FG));
        const int wrap = std::max(80, width() - 2 * HOME_OVERLAY_HPAD);
        // Measures the wrapped text in a box of practically unlimited height, so only the width
        // breaks lines. The measured height then centres the block: 80 pixels of text on a canvas
        // 600 high starts at 260.
        const QRect box = painter.boundingRect(QRect(0, 0, wrap, 100000), Qt::AlignLeft | Qt::TextWordWrap, overlay_);
        painter.drawText(QRect(HOME_OVERLAY_HPAD, height() / 2 - box.height() / 2, wrap, box.height()),
                         Qt::AlignLeft | Qt::TextWordWrap, overlay_);
    }
    if (!support_.isEmpty()) {
        QFont font(QStringLiteral("Tahoma"));
        font.setPointSize(home_support_points(width()));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(ui_colour(HOME_SUPPORT_FOOTER_FG));
        const int wrap = std::max(120, width() - 2 * HOME_OVERLAY_HPAD);
        // Measured the same way, but placed from the bottom edge up, so extra lines push the text
        // upwards and not off the canvas.
        const QRect box = painter.boundingRect(QRect(0, 0, wrap, 100000), Qt::AlignLeft | Qt::TextWordWrap, support_);
        painter.drawText(
            QRect(HOME_OVERLAY_HPAD, height() - HOME_SUPPORT_FOOTER_VPAD - box.height(), wrap, box.height()),
            Qt::AlignLeft | Qt::TextWordWrap, support_);
    }
}

void HomeCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit resized();
}

// --- Panel -------------------------------------------------------------------------------------

HomeTabPanel::HomeTabPanel(QWidget* tab) : QObject(tab), blend_(G_HOME_IMAGE_FADE_BLEND.get()) {
    setObjectName("home_panel");
    build(tab);
    start_picture();
}

void HomeTabPanel::build(QWidget* tab) {
    auto* grid = new QGridLayout(tab);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // The picture gets three quarters of the spare width and the form one, as far as the form's
    // minimum width set at the end allows.
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 1);

    // Left: the picture in its bordered frame.
    auto* left = new QWidget(tab);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(4, 4, 4, 4);
    QGroupBox* picture_panel = labelled_panel(left, "Vesperline");
    auto* picture_layout = new QVBoxLayout(picture_panel);
    picture_layout->setContentsMargins(6, 6, 6, 6);
    auto* border = new QFrame(picture_panel);
    border->setObjectName("home_picture_border");
    border->setStyleSheet(QString("QFrame#home_picture_border { background-color: %1; border: 1px solid %2; }")
                              .arg(to_qstring(G_UI_BG_PANEL), to_qstring(G_UI_BORDER)));
    auto* border_layout = new QVBoxLayout(border);
    border_layout->setContentsMargins(5, 5, 5, 5);  // the 1-pixel border and a 4-pixel margin
    canvas_ = new HomeCanvas(border);
    border_layout->addWidget(canvas_);
    picture_layout->addWidget(border);
    left_layout->addWidget(picture_panel);
    grid->addWidget(left, 0, 0);

    // Right: the form in a scrolling column.
    auto* right = new QWidget(tab);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(4, 4, 4, 4);
    auto* holder = new QWidget(right);
    right_layout->addWidget(holder);
    QWidget* content = vertical_scroll_area(holder);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(0);
    // Every panel of the column stands 2 pixels clear above and below; the buttons 8.
    const auto add_panel = [column](QWidget* panel) {
        column->addSpacing(2);
        column->addWidget(panel);
        column->addSpacing(2);
    };

    // One row per field, 2 pixels clear above and below (inside the panel's 6): the caption on
    // the left, its text ending 8 pixels from its entry, and the entry across the rest. The caption
    // column is as wide as the longest caption, which is never wrapped or cut, so the entries share
    // one left edge.
    QGroupBox* info = labelled_panel(content, "WELL INFORMATION BLOCK");
    auto* form = new QGridLayout(info);
    form->setContentsMargins(6, 6 + 2, 6, 6 + 2);
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(2 + 2);
    form->setColumnStretch(1, 1);
    for (size_t i = 0; i < entries_.size(); ++i) {
        const QString label = to_qstring(kEntryLabels[i]);
        QLabel* caption = plain_label(info, label + ":");
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* entry = new QLineEdit(info);
        entry->setObjectName(QString("home_%1").arg(to_qstring(VL_INFO_BLOCK_ENTRY_COLUMNS[i])));
        entry->setAccessibleName(label);
        // An entry's usual 20 characters beside the longest caption; on a narrow window the
        // picture gives way, not the form.
        entry->setMinimumWidth(entry->fontMetrics().averageCharWidth() * 20);
        caption->setBuddy(entry);
        // textEdited is emitted for the user's typing but not for setText, so filling the entries
        // from apply_values does not count as an operator edit and needs no guard here.
        connect(entry, &QLineEdit::textEdited, this, [this] { mark_operator_edit(); });
        const int row = static_cast<int>(i);
        form->addWidget(caption, row, 0);
        form->addWidget(entry, row, 1);
        entries_[i] = entry;
    }
    add_panel(info);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 8, 0, 8);
    buttons->setSpacing(4);
    buttons->addWidget(action_button(content, "RESET INFO", "home_reset_info", [this] { reset_to_template(); }));
    buttons->addWidget(action_button(content, "SAVE INFO", "home_save_info", [this] { save_to_database(); }));
    buttons->addStretch(1);
    column->addLayout(buttons);

    for (size_t i = 0; i < contacts_.size(); ++i) {
        const QString title = to_qstring(kContactPanels[i].title);
        QGroupBox* panel = labelled_panel(content, title);
        auto* panel_layout = new QVBoxLayout(panel);
        panel_layout->setContentsMargins(6, 6, 6, 6);
        auto* frame = new QWidget(panel);
        panel_layout->addWidget(frame);
        QPlainTextEdit* view = build_light_blue_scrolled_text(frame);
        view->setObjectName(QString("home_%1").arg(to_qstring(VL_INFO_BLOCK_TEXT_COLUMNS[i])));
        view->setAccessibleName(title);
        view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        view->setTabChangesFocus(true);
        const int line = QFontMetrics(view->font()).lineSpacing();
        // Fixes the box to its number of text lines plus the frame and document margins on both
        // edges. With a line spacing of 16, 7 lines, a frame of 1 and a margin of 4, that is 112 +
        // 2 + 8 = 122 pixels.
        view->setFixedHeight(line * kContactPanels[i].lines + 2 * view->frameWidth() +
                             static_cast<int>(2 * view->document()->documentMargin()));
        // Unlike textEdited, textChanged also fires for setPlainText, so the applying_ flag is
        // what tells a program fill from an edit by the operator.
        connect(view, &QPlainTextEdit::textChanged, this, [this] {
            if (!applying_) {
                mark_operator_edit();
            }
        });
        add_panel(panel);
        contacts_[i] = view;
    }

    QLabel* version = plain_label(content, to_qstring(fmt::format("Software version: {}", G_SoftwareVersion)));
    version->setObjectName("home_software_version");
    column->addWidget(version);
    column->addStretch(1);
    // The column scrolls only up and down: it is never narrower than the longest caption and a
    // readable entry beside it, so a narrow window shrinks the picture and cuts off no entry.
    if (WheelScrollArea* area = scroll_area_of(content)) {
        // Taken after all panels are in the column, because the minimum size hint covers only what
        // has been added so far.
        area->setMinimumWidth(content->minimumSizeHint().width());
    }
    grid->addWidget(right, 0, 1);
}

// Reads the widgets as they stand now, saved or not. The definitions are indexed like the widgets,
// so their order must agree.
InfoBlockValues HomeTabPanel::collect_values() const {
    InfoBlockValues values;
    for (size_t i = 0; i < entries_.size(); ++i) {
        *value_of(values, VL_INFO_BLOCK_ENTRY_FIELD_DEFS[i]) = entries_[i]->text().toStdString();
    }
    for (size_t i = 0; i < contacts_.size(); ++i) {
        QString text = contacts_[i]->toPlainText();
        // Drops one trailing line break and no more: "A\nB\n" is stored as "A\nB", and "A\n\n" as
        // "A\n".
        if (text.endsWith('\n')) {
            text.chop(1);
        }
        *value_of(values, VL_INFO_BLOCK_TEXT_FIELD_DEFS[i]) = text.toStdString();
    }
    return values;
}

void HomeTabPanel::apply_values(const InfoBlockValues& values) {
    // Raised around the whole fill, so the text boxes' change signals don't clear
    // unread_template_. Without it, showing the template after a failed read would pass for an
    // operator edit and open the way to saving it.
    applying_ = true;
    for (size_t i = 0; i < entries_.size(); ++i) {
        entries_[i]->setText(to_qstring(value_of(values, VL_INFO_BLOCK_ENTRY_FIELD_DEFS[i])));
        // setText leaves the cursor at the end, which would show only the tail of a long value;
        // moving it to the start shows the beginning.
        entries_[i]->setCursorPosition(0);
    }
    for (size_t i = 0; i < contacts_.size(); ++i) {
        contacts_[i]->setPlainText(to_qstring(value_of(values, VL_INFO_BLOCK_TEXT_FIELD_DEFS[i])));
    }
    applying_ = false;
}

// Replaces the whole form with the stored row, or with the template when the read fails, so edits
// not yet saved are lost. The outcome of the read decides unread_template_, which a later
// successful load lowers again.
void HomeTabPanel::load_from_database() {
    write_debug("GUI boot: Home tab: loading VLInfoBlock from database");
    const ReadResult<InfoBlockValues> row = load_active_info_block();
    unread_template_ = !row.is_ok();
    if (unread_template_) {
        log_warning(
            "Home tab: well information could not be read; showing the template, which is not saved "
            "unless edited or saved with SAVE INFO");
    }
    apply_values(row.value_or(template_info_block_values()));
    write_debug("GUI boot: Home tab: well information block loaded");
}

// Writes the form without looking at unread_template_, since pressing SAVE INFO is a deliberate
// choice; automatic callers go through save_home_well_info_if_built, which does look. The flag
// falls only after a successful save, so a failed one leaves the protection in place.
bool HomeTabPanel::save_to_database() {
    if (save_active_info_block(collect_values())) {
        unread_template_ = false;
        log_info("Home tab: well information saved");
        return true;
    }
    show_error("Save failed", "Could not save well information to the database.\r\nSee vesperline.log for details.");
    return false;
}

// Changes the form only; the stored row stays until something saves. Because apply_values
// suppresses the edit signal, a reset does not lift unread_template_ either.
void HomeTabPanel::reset_to_template() {
    apply_values(template_info_block_values());
    log_info("Home tab: well information reset to template placeholders");
}

// Once the operator has changed something, the form holds input worth keeping and no longer counts
// as a bare template.
void HomeTabPanel::mark_operator_edit() {
    unread_template_ = false;
}

// --- Picture -------------------------------------------------------------------------------------

void HomeTabPanel::start_picture() {
    const std::filesystem::path file = get_home_image_file_path();
    const std::string path = path_to_utf8(file);
    std::error_code ec;
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) {
        log_warning(fmt::format("Home tab image not found: {}", path.empty() ? "(none selected)" : path));
        canvas_->show_placeholder("Home image not found.\nAdd pictures to DEPENDENT/HOMEPICS", G_UI_FG_PLACEHOLDER);
        return;
    }
    QImage image(to_qstring(path));
    if (image.isNull()) {
        log_error(fmt::format("Failed to open Home tab image {}", path));
        canvas_->show_placeholder("Could not open home picture", G_UI_FG_WARN);
        return;
    }
    log_info(fmt::format("Home tab image loaded: {}", path));
    source_ = std::move(image);

    const std::filesystem::path overlay_file = get_home_overlay_text_file_path();
    // The time is taken before the text is read. If the file is written in between, the stored
    // time is the older one and the next poll reads it again; the other way round, that change
    // could be missed.
    overlay_mtime_ = mtime_of(overlay_file);
    overlay_ = read_home_overlay_text(overlay_file);
    const std::filesystem::path param_file = get_param_file_path();
    param_mtime_ = mtime_of(param_file);
    blend_ = read_fade_blend_from_param(param_file, G_HOME_IMAGE_FADE_BLEND.get());

    redraw_timer_ = new QTimer(this);
    redraw_timer_->setSingleShot(true);
    redraw_timer_->setInterval(HOME_REDRAW_DEBOUNCE_MS);
    connect(redraw_timer_, &QTimer::timeout, this, [this] { logged("Home tab redraw", [this] { redraw(); }); });
    // The canvas follows every frame around it, so its own size change covers them all.
    connect(canvas_, &HomeCanvas::resized, this, [this] { schedule_redraw(); });
    // The canvas may have no real size while the tab is still being built, so the first redraw
    // waits for the event loop. The second, 200 ms later, covers a layout that settles afterwards.
    QTimer::singleShot(0, this, [this] { redraw(); });
    QTimer::singleShot(200, this, [this] { redraw(); });

    poll_timer_ = new QTimer(this);
    poll_timer_->setInterval(HOME_OVERLAY_POLL_MS);
    connect(poll_timer_, &QTimer::timeout, this,
            [this] { logged("Home tab overlay poll", [this] { poll_watched_files(); }); });
    poll_timer_->start();
}

void HomeTabPanel::schedule_redraw() {
    if (redraw_timer_ != nullptr) {
        // Starting a running single-shot timer restarts it, so a stream of resize events ends in
        // one redraw, HOME_REDRAW_DEBOUNCE_MS after the last.
        redraw_timer_->start();
    }
}

void HomeTabPanel::redraw() {
    if (redraw_timer_ != nullptr) {
        // This redraw already uses the newest size, so a pending delayed one would only repeat the
        // work.
        redraw_timer_->stop();
    }
    if (!source_) {
        return;
    }
    const QSize logical = canvas_->size();
    if (logical.width() < HOME_MIN_CANVAS_SIDE || logical.height() < HOME_MIN_CANVAS_SIDE) {
        return;
    }
    // One picture is made at a time; a redraw asked meanwhile follows it at the newest size.
    if (rendering_) {
        // A flag and not a counter: however many requests arrive during a render, a single one
        // follows it.
        redraw_again_ = true;
        return;
    }
    rendering_ = true;
    // Drawn at the screen's own pixel size, so the picture stays sharp when the desktop is scaled.
    const qreal ratio = canvas_->devicePixelRatioF();
    // At a ratio of 1.5, a canvas of 800x600 logical pixels is rendered at 1200x900;
    // setDevicePixelRatio then lets paintEvent divide it back to 800x600.
    const QSize pixels(static_cast<int>(std::lround(logical.width() * ratio)),
                       static_cast<int>(std::lround(logical.height() * ratio)));
    // Scaling a photograph takes a tenth of a second and more, so it is made on a worker and the
    // UI thread only shows it.
    QPointer<QObject> self(this);
    // The worker gets its own copies of everything it needs and reads no panel member. Copying the
    // QImage is cheap, as Qt shares the pixels until one side writes.
    start_thread("", [self, source = *source_, pixels, ratio, blend = blend_] {
        std::optional<QImage> background;
        logged("Failed to resize Home tab image", [&] {
            QImage made = render_home_background(source, pixels, blend);
            made.setDevicePixelRatio(ratio);
            background = std::move(made);
        });
        // Posted even when no picture was made, because show_rendered has to lower rendering_;
        // otherwise later redraws would all stop at that flag. The panel may be gone by the time
        // this runs, hence the check through the QPointer.
        post_to_ui(self, [self, background = std::move(background)] {
            if (auto* panel = qobject_cast<HomeTabPanel*>(self.data())) {
                panel->show_rendered(background);
            }
        });
    });
}

void HomeTabPanel::show_rendered(const std::optional<QImage>& background) {
    rendering_ = false;
    // Without a new background the canvas keeps what it was showing. The texts are read here and
    // not when the render began, so a change made meanwhile is already included.
    if (background) {
        canvas_->show_picture(*background, to_qstring(overlay_), to_qstring(trim(G_HomeSupportLine.get())));
    }
    // The flag is lowered before redraw is called, because redraw starts a new render that may
    // raise it again.
    if (redraw_again_) {
        redraw_again_ = false;
        redraw();
    }
}

// Reloads the overlay text only when the file's time differs from the one remembered. A deleted
// file also counts as a change and leaves the overlay empty.
bool HomeTabPanel::overlay_changed() {
    const std::filesystem::path file = get_home_overlay_text_file_path();
    const auto time = mtime_of(file);
    if (time == overlay_mtime_) {
        return false;
    }
    overlay_mtime_ = time;
    overlay_ = read_home_overlay_text(file);
    return true;
}

bool HomeTabPanel::blend_changed() {
    const std::filesystem::path file = get_param_file_path();
    const auto time = mtime_of(file);
    if (time == param_mtime_) {
        return false;
    }
    param_mtime_ = time;
    // The global serves as the fallback and is updated below, so if the file or its line
    // disappears, the last value in use stays in force.
    const double value = read_fade_blend_from_param(file, G_HOME_IMAGE_FADE_BLEND.get());
    const double previous = blend_;
    blend_ = value;
    G_HOME_IMAGE_FADE_BLEND.set(value);
    // The new value is kept in either case, but a redraw is asked for only when the difference
    // shows: from 0.3000 to 0.3005 gives false, from 0.30 to 0.35 gives true. A parameter file
    // saved for other settings therefore causes no render.
    return std::abs(value - previous) > 0.001;
}

bool HomeTabPanel::poll_watched_files() {
    if (!source_) {
        return false;
    }
    // When the overlay has changed, the blend is not checked in this round. Its remembered time
    // stays untouched, so the next poll still finds that change.
    if (overlay_changed() || blend_changed()) {
        redraw();
        return true;
    }
    return false;
}

// --- Module operations ---------------------------------------------------------------------------

HomeTabPanel* build_home_tab(QWidget* tab) {
    auto* panel = new HomeTabPanel(tab);
    g_active_panel = panel;
    // Deferred so that the tab can be built before the database is read. With the panel as context
    // object, Qt drops the call if the panel is destroyed first.
    QTimer::singleShot(0, panel, [panel] { logged("Home tab load", [panel] { panel->load_from_database(); }); });
    return panel;
}

HomeTabPanel* active_home_panel() {
    return g_active_panel.data();
}

// False covers three cases: no panel, a form that shows only the unread template, or a failed
// save. Refusing the template keeps placeholders from replacing a stored row that merely could not
// be read.
bool save_home_well_info_if_built() {
    HomeTabPanel* panel = active_home_panel();
    if (panel == nullptr) {
        return false;
    }
    if (panel->holds_unread_template()) {
        log_warning(
            "Home tab: well information not saved — the stored row could not be read and the form "
            "shows only the template");
        return false;
    }
    return panel->save_to_database();
}

std::optional<InfoBlockValues> collect_home_values_if_built() {
    HomeTabPanel* panel = active_home_panel();
    // Callers get nullopt in place of placeholder values, so they can't mistake the template for
    // real well information.
    if (panel == nullptr || panel->holds_unread_template()) {
        return std::nullopt;
    }
    return panel->collect_values();
}

void reload_home_from_database_if_built() {
    if (HomeTabPanel* panel = active_home_panel()) {
        panel->load_from_database();
    }
}

}  // namespace vl
