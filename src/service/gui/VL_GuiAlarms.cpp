#include "service/gui/VL_GuiAlarms.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"
#include "platform/VL_OpenWith.h"
#include "service/VL_AlarmActions.h"
#include "service/VL_Alarms.h"
#include "service/VL_AlarmsConditions.h"
#include "service/VL_AlarmsMonitor.h"
#include "ui/kit/VL_Banks.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiParam.h"
#include "ui/kit/VL_GuiScroll.h"
#include "ui/kit/VL_GuiTheme.h"
#include "ui/kit/VL_Widgets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>

namespace vl {

namespace {

constexpr int TICK_MS = 1000;
constexpr std::string_view ALARM_TAG_WARNING_COLOUR = "#ffff00";
constexpr std::string_view ALARM_TAG_ERROR_COLOUR = "#ff4444";
constexpr std::string_view FEEDBACK_SUCCESS_COLOUR = "#00ff00";
constexpr std::string_view FEEDBACK_ERROR_COLOUR = "#ff4444";
constexpr std::string_view HISTORY_BACKGROUND = "#f5f5f5";

/// Local date and time as DD/MM/YYYY HH:MM:SS.
std::string history_time_text(WallTime when) {
    const CivilTime t = local_civil_time(when);
    return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", t.day, t.month, t.year, t.hour, t.minute, t.second);
}

QTextEdit* read_only_box(QWidget* parent, std::string_view name, int lines, std::string_view background,
                         std::string_view foreground, bool wrap) {
    auto* box = new QTextEdit(parent);
    box->setObjectName(to_qstring(name));
    box->setAccessibleName(to_qstring(name));
    box->setReadOnly(true);
    box->setAcceptRichText(false);
    box->setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    box->setFont(mono_font(10));
    box->setStyleSheet(
        QString("QTextEdit { background-color: %1; color: %2; }").arg(to_qstring(background), to_qstring(foreground)));
    box->setMinimumHeight(box->fontMetrics().lineSpacing() * lines + 8);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    return box;
}

void append_coloured_line(QTextCursor& cursor, const std::string& line, std::string_view colour) {
    QTextCharFormat format;
    if (!colour.empty()) {
        format.setForeground(ui_colour(colour));
    }
    cursor.insertText(to_qstring(line) + "\n", format);
}

bool gc_switch_on(int slot) {
    return !G_GCkBx.contains(slot) || G_GCkBx.value(slot) != 0;
}

QPushButton* button(QWidget* parent, std::string_view text, std::string_view name, std::function<void()> on_click) {
    return action_button(parent, to_qstring(text), name, std::move(on_click));
}

}  // namespace

void ensure_alarm_condition_tk_variables() {
    if (G_AlarmConditionCkBx.size() < ALARM_CONDITION_COUNT) {
        G_AlarmConditionCkBx.clear();
        for (int index = 0; index < ALARM_CONDITION_COUNT; ++index) {
            auto var = std::make_unique<BoundInt>(1);
            BoundInt* bound = var.get();
            QObject::connect(bound, &BoundVar::changed, bound, [index, bound] {
                note_alarm_condition_switch(index, bound->value());
                // Switching a live condition off ends its streak at its next tick anyway.
            });
            G_AlarmConditionCkBx.add(std::move(var));
        }
    }
    alarm_condition_switches_created([](int index, int value) {
        if (G_AlarmConditionCkBx.contains(index)) {
            G_AlarmConditionCkBx.integer(index).set(value);
        }
    });
}

QLabel* alarm_color_bar() {
    static QPointer<QLabel> found;
    if (!found) {
        if (QWidget* root = main_root()) {
            found = root->findChild<QLabel*>("G_AlarmColorBar");
        }
    }
    return found.data();
}

void update_alarm_color_bar() {
    update_alarm_color_bar(alarm_color_bar());
}

void update_alarm_color_bar(QLabel* bar) {
    if (bar == nullptr || G_ModalDialogDepth.get() > 0) {
        return;
    }
    const AlarmBarStep step =
        alarm_bar_step(current_alarm_texts(), G_BackgroundFlash, fmt::format("Vesperline {}", G_SoftwareVersion));
    G_BackgroundFlash = step.next_flash;
    if (!step.look) {
        return;
    }
    std::string_view background = G_UI_BG_PANEL;
    std::string_view foreground = G_UI_FG_PRIMARY;
    switch (*step.look) {
        case AlarmBarLook::Title:
            break;
        case AlarmBarLook::Red:
            background = "red";
            foreground = "#ffffff";
            break;
        case AlarmBarLook::Yellow:
            background = "yellow";
            foreground = "#000000";
            break;
        case AlarmBarLook::Black:
            background = "black";
            break;
    }
    bar->setText(to_qstring(step.text));
    bar->setProperty("vlAlarmBackground", to_qstring(background));
    // Setting a style sheet restyles the widget even when it is the same: the bar is set every second.
    const QString sheet = QString("QLabel { background-color: %1; color: %2; padding: 2px 4px; }")
                              .arg(to_qstring(background), to_qstring(foreground));
    if (bar->styleSheet() != sheet) {
        bar->setStyleSheet(sheet);
    }
}

AlarmsTab::AlarmsTab(QWidget* page) : page_(page) {
    G_AlarmsTab = this;
    ensure_alarm_condition_tk_variables();
    build();
    refresh_alarm_display();
    timer_ = new QTimer(page);
    timer_->setSingleShot(true);
    timer_->setInterval(TICK_MS);
    QObject::connect(timer_, &QTimer::timeout, page, [this] {
        tick();
        if (!shutdown_requested() && timer_) {
            timer_->start();
        }
    });
    timer_->start();
    // The tab lives as long as its page.
    QObject::connect(page, &QObject::destroyed, [this] {
        if (G_AlarmsTab == this) {
            G_AlarmsTab = nullptr;
        }
        delete this;
    });
}

void AlarmsTab::build() {
    auto* page_layout = new QGridLayout(page_);
    page_layout->setContentsMargins(0, 0, 0, 0);
    auto* paned = new QSplitter(Qt::Horizontal, page_);
    paned->setObjectName("alarms_paned");
    page_layout->addWidget(paned, 0, 0);
    page_layout->setRowStretch(0, 1);
    page_layout->setColumnStretch(0, 1);

    // Log area: live alarms over the history.
    auto* log_area = new QWidget(paned);
    auto* log_layout = new QVBoxLayout(log_area);
    auto* live_frame = labelled_panel(log_area, "Live alarms");
    auto* live_layout = new QVBoxLayout(live_frame);
    live_box_ = read_only_box(live_frame, "G_AlarmBox", 12, G_UI_BG_TERMINAL, G_UI_FG_ALARM, false);
    live_layout->addWidget(live_box_);
    auto* history_frame = labelled_panel(log_area, "Alarm history");
    auto* history_layout = new QVBoxLayout(history_frame);
    history_box_ = read_only_box(history_frame, "G_AlarmBoxHistory", 16, HISTORY_BACKGROUND, "#000000", false);
    history_layout->addWidget(history_box_);
    log_layout->addWidget(live_frame, 2);
    log_layout->addWidget(history_frame, 3);

    // Side column.
    auto* side = new QWidget(paned);
    auto* side_layout = new QVBoxLayout(side);
    auto* buttons = new QWidget(side);
    auto* grid = new QGridLayout(buttons);
    for (int column = 0; column < 4; ++column) {
        grid->setColumnStretch(column, 1);
    }
    mute_button_ = new QPushButton(buttons);
    mute_button_->setObjectName("alarm_mute");
    mute_button_->setFont(ui_font(9));
    mute_button_->setAccessibleName("Mute alarm sound");
    QObject::connect(mute_button_, &QPushButton::clicked, mute_button_, [this] {
        logged("Alarms mute failed", [this] {
            G_MuteTimer.set(mute_after_press(G_MuteTimer.get()));
            draw_mute_button();
        });
    });
    grid->addWidget(mute_button_, 0, 0);
    grid->addWidget(button(buttons, "SHOW LOG FILE", "alarm_show_log", [this] { show_log_file(); }), 0, 1);
    grid->addWidget(button(buttons, "ALARM TEST", "alarm_test",
                           [] {
                               log_info("Alarm test button hit");
                               G_StartupTimer.store(0);
                               add_alarm("#1 WARNING This is a test WARNING message");
                               add_alarm("#2 ERROR   This is a test alarm message");
                           }),
                    0, 2);
    grid->addWidget(button(buttons, "CLEAR ALARMS", "alarm_clear", [] { clear_alarms(); }), 0, 3);
    interval_button_ = button(buttons, play_sound_label(G_PlaySoundTimeReload.get()), "alarm_interval", [this] {
        const int next = next_play_sound_interval(G_PlaySoundTimeReload.get());
        G_PlaySoundTimeReload.set(next);
        G_PlaySoundTimer.set(next);
        interval_button_->setText(to_qstring(play_sound_label(next)));
    });
    grid->addWidget(interval_button_, 1, 0, 1, 2);
    grid->addWidget(button(buttons, "RESET TEXT TIMER", "alarm_reset_text_timer",
                           [this] {
                               G_SendTextTimer.set(0);
                               text_label_->setText("Ready to send automated text message.");
                               log_info("Reset text timer button hit");
                           }),
                    1, 2, 1, 2);
    side_layout->addWidget(buttons);
    draw_mute_button();

    auto* items = labelled_panel(side, "Alarm items");
    auto* items_layout = new QVBoxLayout(items);
    auto* holder = new QWidget(items);
    items_layout->addWidget(holder);
    QWidget* content = vertical_scroll_area(holder);
    auto* column = new QVBoxLayout(content);
    sound_label_ = plain_label(content, "Playing Alarm In 0 seconds");
    sound_label_->setObjectName("alarm_sound_countdown");
    column->addWidget(sound_label_);
    column->addWidget(bound_checkbox(content, G_GCkBx, GC_ALARM_SOUND, "Play sound on ALARMS"));
    column->addWidget(bound_checkbox(content, G_GCkBx, GC_ALARM_SOUND_WARNING, "Play sound on WARNINGS"));
    column->addWidget(bound_checkbox(content, G_GCkBx, GC_ALARM_TEXT, "Send text message on ALARMS"));
    column->addWidget(bound_checkbox(content, G_GCkBx, GC_ALARM_TEXT_WARNING, "Send text message on WARNINGS"));
    text_label_ = plain_label(content, "Ready to send automated text message.");
    text_label_->setObjectName("alarm_text_countdown");
    column->addWidget(text_label_);
    column->addWidget(plain_label(content, "Ten Digit Text Message Phone Number"));
    auto* phone = registered_entry(content, ENTRY_ALARM_PHONE, to_qstring(G_AlarmPhone.get()), "Alarm phone number");
    phone->setAlignment(Qt::AlignCenter);
    phone->setMaximumWidth(phone->fontMetrics().averageCharWidth() * 28 + 16);
    phone_entry_ = phone;
    column->addWidget(phone, 0, Qt::AlignHCenter);
    column->addWidget(plain_label(content, "Additional Text Message To Send"));
    message_box_ =
        registered_text(content, ENTRY_ALARM_MESSAGE, to_qstring(G_AlarmMessage.get()), "Additional text message");
    message_box_->setFont(mono_font(10));
    message_box_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    message_box_->setStyleSheet("QPlainTextEdit { background-color: #f5f5f5; color: #000000; }");
    message_box_->setFixedHeight(message_box_->fontMetrics().lineSpacing() * 4 + 10);
    column->addWidget(message_box_);
    auto* send =
        button(content, "MANUALLY SEND TEXT MESSAGE NOW", "alarm_send_text", [this] { send_text_now({}, "manual"); });
    send->setStyleSheet(
        "QPushButton { background-color: #1a5fb4; color: #ffffff; }"
        " QPushButton:pressed { background-color: #3584e4; }");
    column->addWidget(send);
    feedback_box_ = new QTextEdit(content);
    feedback_box_->setObjectName("alarm_sms_feedback");
    feedback_box_->setAccessibleName("Send text message feedback");
    feedback_box_->setReadOnly(true);
    feedback_box_->setAcceptRichText(false);
    feedback_box_->setFont(ui_font(8));
    feedback_box_->setFixedHeight(feedback_box_->fontMetrics().lineSpacing() * 3 + 10);
    column->addWidget(feedback_box_);
    show_feedback("Send Text Message Feedback....", true);

    auto* sound_row = new QWidget(content);
    auto* sound_layout = new QHBoxLayout(sound_row);
    sound_layout->setContentsMargins(0, 0, 0, 0);
    const std::string sound_name =
        G_SoundFileName.get().empty() ? std::string(DEFAULT_ALARM_SOUND_FILE) : G_SoundFileName.get();
    auto* sound_entry = registered_entry(sound_row, ENTRY_ALARM_SOUND_FILE, to_qstring(sound_name), "Alarm sound file");
    sound_entry->setAlignment(Qt::AlignCenter);
    sound_entry->setFont(ui_font(10));
    sound_entry->setStyleSheet(QString("QLineEdit { background-color: %1; color: %2; }")
                                   .arg(to_qstring(G_UI_BG_ENTRY), to_qstring(G_UI_FG_PRIMARY)));
    sound_entry->setMaximumWidth(sound_entry->fontMetrics().averageCharWidth() * 24 + 16);
    sound_entry_ = sound_entry;
    sound_layout->addWidget(sound_entry);
    sound_layout->addWidget(button(sound_row, "SELECT", "alarm_sound_select", [this] { select_sound_file(); }));
    sound_layout->addWidget(button(sound_row, "PLAY", "alarm_sound_play", [] { play_alarm_sound(); }));
    column->addWidget(sound_row);

    auto* enable = labelled_panel(content, "Enable alarms / warnings");
    auto* enable_grid = new QGridLayout(enable);
    for (int index = 0; index < ALARM_CONDITION_COUNT; ++index) {
        QCheckBox* box = bound_checkbox(enable, G_AlarmConditionCkBx, index,
                                        to_qstring(ALARM_CONDITIONS[static_cast<std::size_t>(index)].label));
        QObject::connect(box, &QCheckBox::toggled, box, [] { schedule_param_save(); });
        enable_grid->addWidget(box, index / 2, index % 2);
    }
    column->addWidget(enable);
    column->addStretch(1);
    // The items scroll only up and down: the column is never narrower than they are, so the
    // right-hand controls (PLAY, the send button, the feedback) are never cut off.
    if (WheelScrollArea* area = scroll_area_of(content)) {
        area->setMinimumWidth(content->minimumSizeHint().width());
    }
    side_layout->addWidget(items, 1);

    paned->addWidget(log_area);
    paned->addWidget(side);
    paned->setStretchFactor(0, 3);
    paned->setStretchFactor(1, 1);
}

void AlarmsTab::refresh_alarm_display() {
    if (!live_box_ || !history_box_) {
        return;
    }
    live_box_->clear();
    QTextCursor live(live_box_->document());
    for (const CurrentAlarm& alarm : current_alarms_copy()) {
        append_coloured_line(live, fmt::format(" {} {}", alarm.seconds_left, alarm.text),
                             is_warning_text(alarm.text) ? ALARM_TAG_WARNING_COLOUR : ALARM_TAG_ERROR_COLOUR);
    }

    // The history only grows, and each line keeps the time its alarm expired: the lines already
    // shown stay as they are, and only the newly expired ones go in, in one insertion. Rewriting
    // every line on each refresh cost time in proportion to a history that is never cut.
    const AlarmHistoryTail tail = alarm_history_from(history_shown_, history_resets_shown_);
    const bool rewrite = !history_drawn_ || tail.restarted;
    if (!rewrite && tail.entries.empty()) {
        return;
    }
    QString lines;
    for (auto it = tail.entries.rbegin(); it != tail.entries.rend(); ++it) {
        lines += to_qstring(fmt::format(" {} {}\n", history_time_text(it->expired_at), it->text));
    }
    QTextCursor history(history_box_->document());
    if (rewrite) {
        history_box_->clear();
        history = QTextCursor(history_box_->document());
        append_coloured_line(history, "Vesperline Alarm History:", {});
        append_coloured_line(history, "", {});
    } else {
        // Below the heading and its empty line.
        history.movePosition(QTextCursor::Start);
        history.movePosition(QTextCursor::NextBlock, QTextCursor::MoveAnchor, 2);
    }
    history.insertText(lines, QTextCharFormat());
    history_shown_ = tail.total;
    history_resets_shown_ = alarm_history_resets();
    history_drawn_ = true;
}

void AlarmsTab::draw_mute_button() {
    if (!mute_button_) {
        return;
    }
    const MuteLook look = mute_look(G_MuteTimer.get());
    mute_button_->setText(to_qstring(look.text));
    const QString sheet = QString("QPushButton, QPushButton:pressed { color: %1; }").arg(to_qstring(look.colour));
    if (mute_button_->styleSheet() != sheet) {
        mute_button_->setStyleSheet(sheet);
    }
}

void AlarmsTab::show_feedback(const std::string& text, bool success) {
    if (!feedback_box_) {
        return;
    }
    feedback_box_->setStyleSheet(QString("QTextEdit { background-color: #000000; color: %1; }")
                                     .arg(to_qstring(success ? FEEDBACK_SUCCESS_COLOUR : FEEDBACK_ERROR_COLOUR)));
    feedback_box_->setPlainText(to_qstring(text));
}

void AlarmsTab::send_text_now(const std::string& alarm_text, const std::string& trigger) {
    const QString phone = phone_entry_ ? static_cast<QLineEdit*>(phone_entry_.data())->text() : QString();
    const QString extra = message_box_ ? message_box_->toPlainText() : QString();
    const SendTextResult result = send_text(alarm_text, phone.toStdString(), extra.toStdString(), trigger);
    show_feedback(result.feedback, result.queued);
}

void AlarmsTab::select_sound_file() {
    const QString chosen = ask_open_file("Select alarm sound", to_qstring(path_to_utf8(get_dependent_dir())),
                                         "Wave Files (*.wav);;All Files (*.*)", main_root());
    if (chosen.isEmpty()) {
        return;
    }
    const std::string name = path_to_utf8(path_from_utf8(chosen.toStdString()).filename());
    G_SoundFileName.set(name);
    if (sound_entry_) {
        static_cast<QLineEdit*>(sound_entry_.data())->setText(to_qstring(name));
    }
    schedule_param_save();
}

void AlarmsTab::show_log_file() {
    const std::filesystem::path path = get_log_file_path();
    std::string error;
    if (!platform::open_with_default_application(path, error)) {
        log_error(fmt::format("Alarms show log failed for {}: {}", path_to_utf8(path), error));
        write("warning", fmt::format("Could not open log file: {}", path_to_utf8(path)));
    }
}

void AlarmsTab::tick() {
    logged("AlarmsTab tick failed", [this] {
        update_alarm_color_bar();
        const std::vector<std::string> texts = current_alarm_texts();
        const int countdown = alarm_sound_tick(texts, gc_switch_on(GC_ALARM_SOUND),
                                               gc_switch_on(GC_ALARM_SOUND_WARNING), [] { play_alarm_sound(); });
        if (sound_label_) {
            sound_label_->setText(to_qstring(fmt::format("Playing Alarm In {} seconds", countdown)));
        }
        if (const int mute = G_MuteTimer.get(); mute > 0 && mute <= ALARM_MUTE_SECONDS) {
            G_MuteTimer.set(mute - 1);
        }
        draw_mute_button();
        if (const int hold = G_SendTextTimer.get(); hold > 0) {
            G_SendTextTimer.set(hold - 1);
            text_label_->setText(to_qstring(
                fmt::format("Able to send automated text message in {}", format_hours_minutes_seconds(hold - 1))));
        } else {
            text_label_->setText("Ready to send automated text message.");
        }
        if (G_SendTextTimer.get() == 0 && !texts.empty()) {
            if (const auto message =
                    automated_text_message(texts, gc_switch_on(GC_ALARM_TEXT), gc_switch_on(GC_ALARM_TEXT_WARNING))) {
                send_text_now(message->message, message->trigger);
            }
        }
        if (G_StartupTimer.load() <= 0) {
            check_live_conditions();
        }
    });
}

void build_alarms_tab(QWidget* page, QTabWidget* /*notebook*/) {
    static_cast<void>(new AlarmsTab(page));
}

void refresh_alarm_display() {
    if (G_AlarmsTab != nullptr) {
        G_AlarmsTab->refresh_alarm_display();
    }
}

}  // namespace vl
