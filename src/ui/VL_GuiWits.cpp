/*
 * Builds the WITS tab and keeps it current from one repeating timer. Each tick ages the display
 * data, redraws the channel list when it has changed, copies the port 8888 status to its labels
 * and updates the open traffic windows. Other code reaches the list through a shared atomic flag,
 * so a packet costs a store and the drawing waits for the next tick. Widgets are touched on the UI
 * thread; the backfill and the opening of the description file run on worker threads, which post
 * their outcome back. Closable windows are held through guarded pointers that turn null once the
 * window is destroyed.
 */
#include "ui/VL_GuiWits.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Post.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Thread.h"
#include "core/runtime/VL_Utf8.h"
#include "core/wits/VL_TCPSocket.h"
#include "core/wits/VL_WitsDisplay.h"
#include "platform/VL_OpenWith.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiParam.h"
#include "ui/kit/VL_GuiTheme.h"
#include "ui/kit/VL_Widgets.h"

#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <atomic>
#include <filesystem>

namespace vl {

namespace {

// Tabs instead of an empty line, because the stripe is a character background: with no characters
// between the line ends there would be nothing to colour.
constexpr std::string_view kGroupBreak = "\t\t\t\t\t\t\n";
// The same colour as the background that read_only_view gives the list, and the fill of the corner
// labels over it. Change them together, or the labels show as patches.
constexpr std::string_view kStripe1 = "whitesmoke";
constexpr std::string_view kStripe2 = "#FFFFFF";
constexpr std::string_view kStatusBackground = "#E0E0E0";
constexpr std::string_view kClientLineColour = "#0000AA";
constexpr std::string_view kStatusTip = "Click blue client line to view 8888 send/receive.";

// Set to ask for a redraw, cleared by redraw_list_if_needed. Atomic, so it can be set without
// being on the UI thread. It starts true so that the first tick draws.
std::atomic<bool> g_display_dirty{true};

/// The settings of the code and label entries of records A to F.
const std::array<Global<std::string>*, 6> kRecordCodes{&G_RecordAEntry1, &G_RecordBEntry1, &G_RecordCEntry1,
                                                       &G_RecordDEntry1, &G_RecordEEntry1, &G_RecordFEntry1};
// Both arrays run from A to F and are indexed by the row number in build_record_pane, so an entry
// moved in one must move in the other.
const std::array<Global<std::string>*, 6> kRecordLabels{&G_RecordAEntry2, &G_RecordBEntry2, &G_RecordCEntry2,
                                                        &G_RecordDEntry2, &G_RecordEEntry2, &G_RecordFEntry2};

// Shared by the list, its tab stops and the corner labels, so that their measurements agree. The
// style hint asks for another fixed-pitch font where Courier New is not installed; the column
// layout depends on equal character widths.
QFont incoming_font() {
    QFont font(QStringLiteral("Courier New"), 8);
    font.setStyleHint(QFont::Monospace);
    return font;
}

QPlainTextEdit* read_only_view(QWidget* parent, const QString& name, bool wrap) {
    auto* view = new QPlainTextEdit(parent);
    view->setObjectName(name);
    view->setAccessibleName(name);
    view->setReadOnly(true);
    // Set after setReadOnly, which chooses interaction flags of its own and would replace these.
    // Text can be selected and copied by mouse or keyboard, but not edited.
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    view->setStyleSheet("QPlainTextEdit { background-color: whitesmoke; color: black; border: 0px; }");
    return view;
}

/// One of the tab's three panes: a labelled box, and the layout that takes the box's content.
struct Pane {
    QWidget* widget;
    QGroupBox* box;
    QVBoxLayout* inner;
};

// The parts nest as pane, outer layout, labelled box, inner layout. Callers add their content to
// inner and hand the pane itself to the splitter.
Pane labelled_pane(QWidget* parent, const char* title) {
    auto* pane = new QWidget(parent);
    auto* outer = new QVBoxLayout(pane);
    outer->setContentsMargins(4, 4, 4, 4);
    QGroupBox* box = labelled_panel(pane, title);
    outer->addWidget(box);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(6, 6, 6, 6);
    return {pane, box, inner};
}

}  // namespace

/// A label over the list that paints its own background. Being opaque, its redraw every tenth of a
/// second leaves the list beneath it alone, which a see-through label would have redrawn each time.
/// Its style sheet names that background too: the theme makes labels transparent, and polishing a
/// label whose style rule has no opaque background takes the opaque attribute away. An opaque
/// widget's background is never drawn for it, so it fills its own.
class WitsCornerLabel : public QLabel {
public:
    WitsCornerLabel(QWidget* parent, const QString& text) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setText(text);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFont(incoming_font());
        setStyleSheet(QString("QLabel { color: black; background-color: %1; }").arg(to_qstring(kStripe1)));
    }

    /// Widens the label to its text and never narrows it: the age and rate change their length
    /// several times a minute, and each change of size would repaint the whole list beneath. In
    /// this fixed-pitch font the length alone decides the width.
    void fit() {
        if (text().size() > fitted_length_) {
            fitted_length_ = text().size();
            adjustSize();
        }
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        static const QColor background(to_qstring(kStripe1));
        // The temporary painter ends with this statement. That matters, because QLabel::paintEvent
        // opens its own painter on the same widget and two may not be active at once. Filling
        // first also wipes the previous text before the new text is drawn.
        QPainter(this).fillRect(rect(), background);
        QLabel::paintEvent(event);
    }

private:
    // Length in characters of the longest text fitted so far. At 0 the first call sizes the label.
    // When a rate goes from 9.9 to 10.0 the label widens by one character, and on the way back to
    // 9.9 it keeps that width.
    qsizetype fitted_length_ = 0;
};

// --- Rules -------------------------------------------------------------------------------------

std::vector<WitsListLine> wits_list_lines(const std::vector<std::string>& tokens,
                                          const std::function<std::string(std::string_view)>& describe) {
    // Three blank header lines leave the room at the top that the age and rate labels cover. They
    // are there with no tokens too, so the waiting text also starts below the labels.
    std::vector<WitsListLine> lines(3, WitsListLine{std::string(kGroupBreak), 0});
    if (tokens.empty()) {
        lines.push_back({std::string(WITS_WAITING_TEXT) + "\n", 0});
        return lines;
    }
    // Starting at group 01 means that a list beginning with that group gets no break before its
    // first line, while a list beginning with another group does.
    std::string group = "01";
    int stripe = 1;
    // Breaks go through here as well and use up a stripe. For 0108, 0110, 0208 the lines are 0108
    // in stripe 1, 0110 in stripe 2, a break in stripe 1 and 0208 in stripe 2.
    const auto add = [&](std::string text) {
        lines.push_back({std::move(text), stripe});
        stripe = stripe == 1 ? 2 : 1;
    };
    for (const std::string& token : tokens) {
        const std::string prefix = token.substr(0, 2);
        if (prefix != group) {
            group = prefix;
            add(std::string(kGroupBreak));
        }
        const std::string code = token.substr(0, 4);
        // A token of four characters or fewer has no value and is listed with an empty one. For
        // 01081234.5 the code is 0108 and the value 1234.5.
        const std::string value = token.size() > 4 ? token.substr(4) : std::string();
        add(fmt::format(" {}  {} \t\t\t{}\n", code, value, describe(code)));
    }
    return lines;
}

WitsBackfillMessage wits_backfill_message(const WitsBackfillResult& result) {
    // Tested before the total, because a worker that failed early hands over total 0 with the
    // failed flag set. In the other order that would read as a database without rows. A result of
    // 3 updated out of 5 gives the last message, with both counts.
    if (result.failed) {
        return {true, "The WITS backfill failed; no VLWits row was changed.\nSee vesperline.log for details."};
    }
    if (result.total == 0) {
        return {false, "No VLWits rows with witsdata were found in the active database."};
    }
    return {false, fmt::format("Updated WITSA–F on {} of {} VLWits row(s) using the current WITS A–F channel numbers.",
                               result.updated, result.total)};
}

// Touches no widget, so it does not need the UI thread. Several packets between two ticks lead to
// one redraw.
void notify_wits_packet() {
    g_display_dirty.store(true);
}

// --- Tab ---------------------------------------------------------------------------------------

WitsTab::WitsTab(QWidget* parent, QWidget* root) : QObject(parent), root_(root) {
    setObjectName("wits_tab");
    // The flag outlives a tab, so an earlier one may have cleared it; a new tab starts with an
    // empty list and needs a full draw.
    g_display_dirty.store(true);
    build(parent);
    timer_ = new QTimer(this);
    timer_->setInterval(WITS_TICK_MS);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Checked before the tick, so that once shutdown is requested no further tick reads the
        // stores or touches the widgets.
        if (shutdown_requested()) {
            timer_->stop();
            return;
        }
        logged("WITS tab tick failed", [this] { tick(); });
    });
    // Fills the tab at once instead of after the first interval. It has to follow build, since the
    // tick writes to the labels and the list created there.
    logged("WITS tab tick failed", [this] { tick(); });
    timer_->start();
}

// The traffic and help windows are children of the root window and the tip has no parent, so none
// of them would go with the tab. A window already destroyed has left a null pointer, which delete
// accepts.
WitsTab::~WitsTab() {
    for (auto& [peer, window] : traffic_windows_) {
        delete window.window.data();
    }
    delete help_window_.data();
    delete tip_.data();
}

void WitsTab::build(QWidget* parent) {
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panes = new QSplitter(Qt::Horizontal, parent);
    panes->setObjectName("wits_panes");
    panes->setChildrenCollapsible(false);
    layout->addWidget(panes);
    const std::array<QWidget*, 3> built{build_incoming_pane(panes), build_server_pane(panes), build_record_pane(panes)};
    // Extra width is shared 3:2:2, the same ratio as the starting sizes of 300, 200 and 200, so
    // the proportions hold when the window is resized.
    const std::array<int, 3> weights{3, 2, 2};
    for (size_t i = 0; i < built.size(); ++i) {
        panes->addWidget(built[i]);
        panes->setStretchFactor(static_cast<int>(i), weights[i]);
    }
    panes->setSizes({300, 200, 200});
}

QWidget* WitsTab::build_incoming_pane(QWidget* parent) {
    const auto [pane, box, inner] = labelled_pane(parent, "Incoming WITS");

    incoming_ = read_only_view(box, "wits_incoming", true);
    incoming_->setAccessibleName("Incoming WITS channels");
    incoming_->setFont(incoming_font());
    // A tab stop every eight characters, as the list's lines are laid out for: the descriptions
    // after the three tabs then line up in one column whatever the length of the value before them.
    incoming_->setTabStopDistance(8 * QFontMetricsF(incoming_font()).horizontalAdvance(QLatin1Char('0')));
    inner->addWidget(incoming_, 1);

    // The age and rate sit over the top-left corner, in the room the header lines leave.
    const auto corner_label = [&](const char* name, const QString& text, int y) {
        // A child of the viewport, not of the view, so it floats over the text at a fixed place
        // and the text scrolls beneath it.
        auto* label = new WitsCornerLabel(incoming_->viewport(), text);
        label->setObjectName(name);
        label->move(4, y);
        label->fit();
        return label;
    };
    const int line = QFontMetrics(incoming_font()).lineSpacing();
    age_label_ = corner_label("wits_age", "Incoming WITS Age 0.0", 2);
    // The rate goes one text line below the age, but at least 16 pixels: a line spacing of 14 puts
    // it at 18, one of 20 puts it at 22.
    rate_label_ = corner_label("wits_rate", "PPM", 2 + std::max(16, line));

    QLabel* note = plain_label(box, "WITS data is received only from Vesperline ^ packets on the serial port.",
                               "Vesperline.Placeholder.TLabel");
    note->setWordWrap(true);
    inner->addWidget(note);
    return pane;
}

QWidget* WitsTab::build_server_pane(QWidget* parent) {
    const auto [pane, box, inner] = labelled_pane(parent, "TCP WITS Server");

    auto* panel = new QFrame(box);
    panel->setObjectName("wits_status_panel");
    // The frame rule names the panel by its object name, so the grey background applies to this
    // frame and not to other frames inside it.
    panel->setStyleSheet(QString("QFrame#wits_status_panel { background-color: %1; } QLabel { color: black; }")
                             .arg(to_qstring(kStatusBackground)));
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(6, 6, 6, 6);
    QLabel* heading = plain_label(panel, "RAW TCP WITS AVAILABLE AT 127.0.0.1:8888");
    heading->setObjectName("wits_status_heading");
    heading->setFont(mono_font(10, true));
    heading->setStyleSheet("QLabel { color: #CC0000; }");
    heading->setWordWrap(true);
    rows->addWidget(heading);
    for (size_t i = 0; i < status_labels_.size(); ++i) {
        QLabel* label = plain_label(panel, QString());
        label->setObjectName(QString("wits_status_%1").arg(i));
        label->setAccessibleName(QString("Port 8888 status line %1").arg(i + 1));
        label->setFont(mono_font(9));
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Plain labels send no click signal, so eventFilter of the tab watches them for clicks and
        // for the pointer coming and going. It finds the line by the label's place in
        // status_labels_.
        label->installEventFilter(this);
        rows->addWidget(label);
        status_labels_[i] = label;
    }
    rows->addStretch(1);
    inner->addWidget(panel, 1);
    return pane;
}

QWidget* WitsTab::build_record_pane(QWidget* parent) {
    const auto [pane, box, inner] = labelled_pane(parent, "Additional WITS channels (A–F)");

    QLabel* title = plain_label(box, "Save additional WITS channels to the database", "Vesperline.Title.TLabel");
    title->setWordWrap(true);
    title->setMaximumWidth(280);
    inner->addWidget(title);
    inner->addWidget(plain_label(box, "Channel#  New name", "Vesperline.Placeholder.TLabel"));

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(6);
    grid->setColumnStretch(2, 1);
    for (int i = 0; i < 6; ++i) {
        const char letter = static_cast<char>('A' + i);
        QLabel* caption = plain_label(box, QString("WITS %1 #:").arg(letter));
        caption->setMinimumWidth(QFontMetrics(caption->font()).horizontalAdvance('0') * 10);
        // The key ties the entry to its row: false selects the code of the record, true its label.
        // The text shown is the stored setting at the time the tab is built.
        QLineEdit* code =
            registered_entry(box, wits_entry_key(i, false), to_qstring(kRecordCodes[static_cast<size_t>(i)]->get()),
                             QString("WITS %1 channel number").arg(letter));
        // Between four and six digits wide, plus 16 pixels for the frame. With digits 7 pixels
        // wide that is 44 to 58 pixels; the remaining width goes to the name in column 2.
        code->setMaximumWidth(QFontMetrics(code->font()).horizontalAdvance('0') * 6 + 16);
        code->setMinimumWidth(QFontMetrics(code->font()).horizontalAdvance('0') * 4 + 16);
        QLineEdit* label =
            registered_entry(box, wits_entry_key(i, true), to_qstring(kRecordLabels[static_cast<size_t>(i)]->get()),
                             QString("WITS %1 channel name").arg(letter));
        caption->setBuddy(code);
        grid->addWidget(caption, i, 0);
        grid->addWidget(code, i, 1);
        grid->addWidget(label, i, 2);
    }
    inner->addLayout(grid);
    inner->addSpacing(12);

    // Kept in a member, unlike the other two buttons, because start_backfill disables it and
    // finish_backfill enables it again.
    backfill_button_ = action_button(box, "BACKFILL WITS DATA", "wits_backfill", [this] { start_backfill(); });
    QPushButton* help =
        action_button(box, "HELP CONNECTING\nTO DRELLIX", "wits_help", [this] { toggle_connection_help(); });
    QPushButton* edit =
        action_button(box, "EDIT WITS\nDESCRIPTION FILE", "wits_edit_desc", [this] { open_description_file(); });
    // The captions carry a line break for the layout; the accessible names are the same words on
    // one line.
    help->setAccessibleName("HELP CONNECTING TO DRELLIX");
    edit->setAccessibleName("EDIT WITS DESCRIPTION FILE");
    for (QPushButton* button : {backfill_button_, help, edit}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        inner->addWidget(button);
        inner->addSpacing(6);
    }
    inner->addStretch(1);
    return pane;
}

void WitsTab::tick() {
    // The age advances by the nominal interval, in seconds. Dividing by 1000.0 keeps the fraction:
    // 100 ms counts as 0.1, where an integer division would give 0 and the age would stand still.
    const WitsDisplayData data = advance_wits_display_age(WITS_TICK_MS / 1000.0);
    age_label_->setText(to_qstring(fmt::format("Incoming WITS Age: {:.1f}", data.age_sec)));
    rate_label_->setText(to_qstring(fmt::format("Packets Per Min: {:.1f}", data.packets_per_min)));
    // Fitted to their text only while seen: measuring the text is most of a hidden tab's tick.
    if (age_label_->isVisible()) {
        age_label_->fit();
        rate_label_->fit();
    }
    // Runs the idle counters on every tenth tick, which is about once a second at ten ticks a
    // second. A change of the tick interval changes this pace unless the 10 follows it.
    if (++second_counter_ >= 10) {
        second_counter_ = 0;
        tick_idle_counters();
    }
    redraw_list_if_needed();
    update_status_labels();
    refresh_traffic_windows();
}

void WitsTab::redraw_list_if_needed() {
    const std::vector<std::string> tokens = wits_display_snapshot().tokens;
    // The joined tokens stand for the drawn content. They also cover a packet that arrives after
    // the snapshot but before the flag is cleared: its flag is lost, yet the next tick sees a
    // different key and draws.
    std::string key;
    for (const std::string& token : tokens) {
        if (!key.empty()) {
            key += '|';
        }
        key += token;
    }
    const bool dirty = g_display_dirty.exchange(false);
    // Skips the work when nothing has changed. The flag forces a redraw even for equal tokens,
    // which is needed when the descriptions were reloaded and the values stayed the same.
    if (drawn_once_ && !dirty && key == last_display_key_) {
        return;
    }
    drawn_once_ = true;
    last_display_key_ = key;

    // Clearing the document sends the scroll bar to the top, so the position is saved here and put
    // back after the last line. If the new list is shorter, the bar limits the value to its own
    // range.
    const int scroll = incoming_->verticalScrollBar()->value();
    incoming_->clear();
    QTextCursor cursor(incoming_->document());
    QTextCharFormat plain;
    plain.setForeground(Qt::black);
    for (const WitsListLine& line : wits_list_lines(tokens, description_for_code)) {
        QTextCharFormat format = plain;
        if (line.stripe != 0) {
            format.setBackground(QColor(to_qstring(line.stripe == 1 ? kStripe1 : kStripe2)));
        }
        std::string_view text = line.text;
        const bool ends_line = text.ends_with('\n');
        if (ends_line) {
            text.remove_suffix(1);
        }
        cursor.insertText(to_qstring(text), format);
        if (ends_line) {
            // The line end goes in with the plain format, so that the stripe's background stays
            // with the text of its own line.
            cursor.insertText("\n", plain);
        }
    }
    incoming_->verticalScrollBar()->setValue(scroll);
}

void WitsTab::update_status_labels() {
    const Tcp8888Status status = G_TCP8888_Status.get();
    for (size_t i = 0; i < status_labels_.size(); ++i) {
        QLabel* label = status_labels_[i];
        const QString text = to_qstring(status.lines[i]);
        // Setting a text or style sheet makes the label lay itself out and repaint, so both are
        // done on a change and not on each tick.
        if (label->text() != text) {
            label->setText(text);
        }
        // On the first pass old and new peer can both be empty, which would look like no change.
        // The empty style sheet reveals a label not yet styled. Storing the peer here ties a later
        // click to the client that the line displays.
        if (status_peers_[i] != status.peers[i] || label->styleSheet().isEmpty()) {
            status_peers_[i] = status.peers[i];
            const bool client = !status.peers[i].empty();
            label->setCursor(client ? Qt::PointingHandCursor : Qt::ArrowCursor);
            label->setStyleSheet(
                QString("QLabel { color: %1; }").arg(client ? to_qstring(kClientLineColour) : "black"));
        }
    }
}

bool WitsTab::eventFilter(QObject* watched, QEvent* event) {
    for (size_t i = 0; i < status_labels_.size(); ++i) {
        if (watched != status_labels_[i]) {
            continue;
        }
        switch (event->type()) {
            case QEvent::MouseButtonRelease:
                logged("open 8888 traffic window", [&] { open_traffic_window_for_line(static_cast<int>(i)); });
                // The release is consumed after the window is opened; enter and leave go on to the
                // normal handling once the tip is shown or removed.
                return true;
            case QEvent::Enter:
                show_status_tip(status_labels_[i]);
                break;
            case QEvent::Leave:
                hide_status_tip();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void WitsTab::show_status_tip(QWidget* label) {
    hide_status_tip();
    auto* tip = new QLabel(to_qstring(kStatusTip), nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    tip->setObjectName("wits_status_tip");
    tip->setTextFormat(Qt::PlainText);
    tip->setFont(ui_font(8));
    tip->setStyleSheet(
        "QLabel { background-color: #ffffe0; color: black; border: 1px solid black; padding: 1px 3px; }");
    tip->setAttribute(Qt::WA_DeleteOnClose);
    skip_screen_center(tip);
    tip->adjustSize();
    // The offset keeps the tip clear of the pointer. A tip under the pointer would make the label
    // receive a leave event, which closes the tip.
    tip->move(QCursor::pos() + QPoint(12, 12));
    tip->show();
    tip_ = tip;
    Q_UNUSED(label);
}

void WitsTab::hide_status_tip() {
    if (tip_) {
        // Closing deletes the tip later, from the event loop. The pointer is cleared now, so that
        // a second call does not work on a tip that is already going away.
        tip_->close();
        tip_ = nullptr;
    }
}

// Opens the live view of the client on a status line, or brings its window to the front if there
// is one, so a client has one listed window at a time. An index outside the labels or a line
// without a client does nothing.
void WitsTab::open_traffic_window_for_line(int index) {
    if (index < 0 || index >= static_cast<int>(status_peers_.size())) {
        return;
    }
    const std::string peer = status_peers_[static_cast<size_t>(index)];
    if (peer.empty()) {
        return;
    }
    // An entry can outlast its window until the next tick removes it. In that case the window
    // pointer is null and a new window is built.
    if (auto it = traffic_windows_.find(peer); it != traffic_windows_.end() && it->second.window) {
        QWidget* window = it->second.window;
        window->showNormal();
        window->raise();
        window->activateWindow();
        refresh_traffic_window(peer, it->second);
        return;
    }
    auto* window = new QWidget(root_, Qt::Window);
    window->setObjectName("wits_traffic_window");
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(to_qstring(fmt::format("Port 8888 — {}", peer)));
    window->resize(760, 560);
    window->setMinimumSize(520, 360);
    apply_window_icon(window);
    auto* layout = new QVBoxLayout(window);
    QLabel* heading = plain_label(window, to_qstring(fmt::format("TCP client {} on port 8888 (live view)", peer)));
    heading->setFont(ui_font(11, true));
    layout->addWidget(heading);
    QLabel* sent_caption = plain_label(window, "Sent to client (WITS output):");
    sent_caption->setFont(ui_font(10));
    layout->addWidget(sent_caption);
    TrafficWindow entry;
    entry.window = window;
    entry.sent = read_only_view(window, "wits_traffic_sent", false);
    entry.sent->setFont(mono_font(9));
    layout->addWidget(entry.sent, 14);
    layout->addSpacing(8);
    QLabel* received_caption = plain_label(window, "Received from client:");
    received_caption->setFont(ui_font(10));
    layout->addWidget(received_caption);
    entry.received = read_only_view(window, "wits_traffic_received", false);
    entry.received->setFont(mono_font(9));
    layout->addWidget(entry.received, 8);
    // Replaces a stale entry for this client completely, including its record of the text shown,
    // so the new empty views are filled. The refresh must use the stored entry, since it notes
    // there what it has displayed.
    auto& stored = traffic_windows_[peer] = entry;
    refresh_traffic_window(peer, stored);
    window->show();
}

// Drops entries whose window has been closed or whose refresh did not succeed. In the second case
// the window stays open but is no longer updated. Erasing yields the next entry, so the iterator
// advances by itself just for entries that are kept.
void WitsTab::refresh_traffic_windows() {
    for (auto it = traffic_windows_.begin(); it != traffic_windows_.end();) {
        if (!it->second.window) {
            it = traffic_windows_.erase(it);
            continue;
        }
        if (!logged("refresh 8888 traffic window", [&] { refresh_traffic_window(it->first, it->second); })) {
            it = traffic_windows_.erase(it);
            continue;
        }
        ++it;
    }
}

void WitsTab::refresh_traffic_window(const std::string& peer, TrafficWindow& window) {
    // Takes a copy of this client's traffic, so the slower work on the widgets happens outside the
    // access to the shared map.
    const std::optional<TcpTraffic> traffic =
        G_TCP8888_Traffic.with([&](const std::map<std::string, TcpTraffic>& all) -> std::optional<TcpTraffic> {
            const auto it = all.find(peer);
            return it == all.end() ? std::nullopt : std::optional<TcpTraffic>(it->second);
        });
    if (!traffic) {
        return;  // the client has gone: the window keeps what it shows
    }
    // Replacing the text loses the reader's selection and scroll position, so equal text is left
    // alone. New text moves the view to its end, where the latest traffic is.
    const auto replace = [](QPlainTextEdit* view, std::string& shown, const std::string& text) {
        if (shown == text) {
            return;
        }
        shown = text;
        view->setPlainText(to_qstring(text));
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    };
    replace(window.sent, window.sent_shown, traffic->sent);
    replace(window.received, window.received_shown, traffic->received);
}

void WitsTab::start_backfill() {
    if (backfill_running_) {
        show_info(to_qstring(WITS_BACKFILL_TITLE), "A WITS backfill is already running.");
        return;
    }
    // Gathers the entries first, so that the check below sees channel numbers just typed. Both
    // early returns come before the running flag is set and so leave nothing to undo.
    collect_widget_values();
    if (!any_wits_record_channels_configured()) {
        show_warning(to_qstring(WITS_BACKFILL_TITLE), "Enter at least one WITS A–F channel number before backfilling.");
        return;
    }
    // Read before the thread starts, so the run stays with the database that was active at the
    // click.
    const std::filesystem::path db = get_database_path();
    backfill_running_ = true;
    backfill_button_->setEnabled(false);
    QPointer<QObject> self(this);
    start_thread("", [self, db] {
        // Starts as failed. If the call ends without a result, the assignment does not happen and
        // the tab reports the failure instead of zero rows.
        WitsBackfillResult result{0, 0, true};
        logged("backfill_wits_data worker failed", [&] { result = backfill_vl_wits_record_columns(db); });
        post_to_ui(self, [self, result] {
            // The guarded pointer is looked at back on the UI thread. If the tab was destroyed
            // meanwhile the cast gives null and the result is dropped.
            if (auto* tab = qobject_cast<WitsTab*>(self.data())) {
                tab->finish_backfill(result);
            }
        });
    });
}

// Ends what start_backfill began. Flag and button are restored before the message is shown,
// whatever the outcome, so a failed run can be tried again.
void WitsTab::finish_backfill(const WitsBackfillResult& result) {
    backfill_running_ = false;
    backfill_button_->setEnabled(true);
    const WitsBackfillMessage message = wits_backfill_message(result);
    if (message.error) {
        show_error(to_qstring(WITS_BACKFILL_TITLE), to_qstring(message.text));
    } else {
        show_info(to_qstring(WITS_BACKFILL_TITLE), to_qstring(message.text));
    }
}

void WitsTab::open_description_file() {
    const std::filesystem::path file = get_wits_desc_file_path();
    const QString shown = to_qstring(path_to_utf8(file));
    std::error_code ec;
    // The error code form does not throw; a path that cannot be examined counts as not found.
    if (!std::filesystem::is_regular_file(file, ec)) {
        show_warning("WITS description file", QString("File not found:\n%1").arg(shown));
        return;
    }
    // With the cache dropped and the list marked, the next tick looks the descriptions up anew
    // even if the tokens are unchanged.
    invalidate_wits_description_cache();
    g_display_dirty.store(true);
    QPointer<QObject> self(this);
    // Starting the other program may take a while, so it happens off the UI thread. Success ends
    // silently; a failure is logged here, and its message box is posted to the UI thread.
    start_thread("", [self, file, shown] {
        std::string error;
        if (platform::open_with_default_application(file, error)) {
            return;
        }
        log_error(fmt::format("open_wits_description_file failed: {}", error));
        post_to_ui(self, [shown] { show_error("WITS description file", QString("Could not open:\n%1").arg(shown)); });
    });
}

void WitsTab::toggle_connection_help() {
    // The button opens and closes the window in turn. Clearing the pointer at once matters because
    // the deletion is deferred; closed by its own title bar, the window leaves a null pointer and
    // the next click builds a new one.
    if (help_window_) {
        help_window_->close();
        help_window_ = nullptr;
        return;
    }
    struct Step {
        std::string_view text;
        std::string_view image;
    };
    static constexpr std::array<Step, 7> kSteps{{
        {"To setup Drellix using the Corvane PC software, please set the following menu items in Drellix:", ""},
        {"Select from the Setup menu \"Gas Monitor and Wits Setup…\"", "DXHELP1.jpg"},
        {"Configure WITS settings in \"Gas Monitor and Wits Setup…\" and hit save and exit.", "DXHELP2.jpg"},
        {"Then select from the Setup menu \"Setup TCP Wits Feed\"", "DXHELP3.jpg"},
        {"From the WITS ON TCP window, select Wits On TCP check box to checked, input port 8888 and IP address "
         "127.0.0.1.  Then select the Save and Close button.",
         "DXHELP4.jpg"},
        {"Then select from the Options menu \"Wits/Gas Monitor\"", "DXHELP5.jpg"},
        {"You should see the \"DRELLIX WITS MONITOR ON TOP\" and \"DRELLIX WITS GAS MONITOR\" boxes appear.",
         "DXHELP6.jpg"},
    }};
    auto* window = new QWidget(root_, Qt::Window);
    window->setObjectName("wits_help_window");
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle("Help Connecting To Drellix");
    window->resize(760, 600);
    window->setMinimumSize(720, 400);
    apply_window_icon(window);
    auto* layout = new QVBoxLayout(window);
    auto* view = new QTextEdit(window);
    view->setObjectName("wits_help_text");
    view->setAccessibleName("Help connecting to Drellix");
    view->setReadOnly(true);
    view->setFont(ui_font(11));
    layout->addWidget(view);
    QTextCursor cursor(view->document());
    for (const Step& step : kSteps) {
        cursor.insertText(to_qstring(step.text) + "\n\n");
        if (step.image.empty()) {
            continue;
        }
        const std::filesystem::path file = get_dependent_dir() / std::string(step.image);
        std::error_code ec;
        // A missing or unreadable picture leaves a note in its place, and the remaining steps are
        // still shown.
        if (!std::filesystem::is_regular_file(file, ec)) {
            cursor.insertText(to_qstring(fmt::format("\n[Image not found: {}]\n\n", step.image)));
            continue;
        }
        QImage image(to_qstring(path_to_utf8(file)));
        if (image.isNull()) {
            cursor.insertText(to_qstring(fmt::format("\n[Image load failed: {}]\n\n", step.image)));
            continue;
        }
        // Wider pictures are reduced to 692, which with the 4 pixel border on both sides makes 700
        // and stays below the minimum window width of 720. A picture of 1000 x 500 becomes 692 x
        // 346, framed 700 x 354.
        if (image.width() > 692) {
            image = image.scaledToWidth(692, Qt::SmoothTransformation);
        }
        QImage framed(image.width() + 8, image.height() + 8,
                      image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        framed.fill(Qt::black);
        {
            QPainter painter(&framed);
            // Copies the pixels with their alpha instead of blending them, so transparent areas do
            // not turn black from the fill. The enclosing block ends the painter before the image
            // is handed to the document.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(4, 4, image);
        }
        const QString name = to_qstring(step.image);
        // The document finds the picture by this name, so the resource and insertImage must use
        // the same one.
        view->document()->addResource(QTextDocument::ImageResource, QUrl(name), framed);
        cursor.insertText("\n");
        QTextBlockFormat centred;
        centred.setAlignment(Qt::AlignHCenter);
        cursor.insertBlock(centred);
        cursor.insertImage(name);
        QTextBlockFormat left;
        left.setAlignment(Qt::AlignLeft);
        // A new block takes over the format given to it, so the alignment is set back here;
        // otherwise the text of the next step would be centred too.
        cursor.insertBlock(left);
        cursor.insertText("\n");
    }
    // Inserting the steps carries the view's cursor along to the end, so it is moved back to show
    // the first step when the window opens.
    view->moveCursor(QTextCursor::Start);
    help_window_ = window;
    window->show();
}

// The parent owns the tab. It must already sit in its main window, because window() is taken here
// once and becomes the parent of the traffic and help windows; for a widget without a parent it is
// the widget itself.
WitsTab* build_wits_tab(QWidget* parent) {
    return new WitsTab(parent, parent->window());
}

}  // namespace vl
