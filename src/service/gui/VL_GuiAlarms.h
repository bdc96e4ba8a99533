#pragma once
// The Alarms tab: the live alarm list and the alarm history, the alarm sound with its interval
// and mute, the automated and manual alarm text messages, ALARM TEST and CLEAR ALARMS, and the 22
// condition switches. Its one-second tick drives the colour bar, the sound, the count-downs, the
// automated message and the live alarm conditions. Also the condition switch bank and the colour
// bar's widget step. UI thread throughout.

#include "ui/kit/VL_Bound.h"

#include <QLabel>
#include <QPointer>

#include <cstddef>
#include <cstdint>

class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QTimer;
class QWidget;

namespace vl {

/// The 22 condition switches (1 on, 0 off), in the table order of the conditions.
inline Bank G_AlarmConditionCkBx{"G_AlarmConditionCkBx"};

/// Step of the colour bar's flash cycle (0, 1 or 2). UI thread.
inline int G_BackgroundFlash = 0;

/// Creates the 22 switches, all on, when they do not all exist, and applies the settings values
/// read before. The main window when it creates its banks, and the Alarms tab.
void ensure_alarm_condition_tk_variables();

/// One step of the colour bar's flash cycle on `bar`; nothing while a modal dialog is open or
/// while the bar does not exist.
void update_alarm_color_bar(QLabel* bar);
/// The same on the main window's bar (`G_AlarmColorBar`, found by its name).
void update_alarm_color_bar();
QLabel* alarm_color_bar();

class AlarmsTab {
public:
    explicit AlarmsTab(QWidget* page);

    /// Redraws the live box from a copy of the current list, and adds to the history box the
    /// entries that expired since it was last drawn (newest first, under the heading).
    void refresh_alarm_display();
    /// One tick: colour bar, sound, mute, text count-down, automated message, live conditions.
    void tick();

    QWidget* page() const { return page_; }

private:
    void build();
    void draw_mute_button();
    void show_feedback(const std::string& text, bool success);
    void send_text_now(const std::string& alarm_text, const std::string& trigger);
    void select_sound_file();
    void show_log_file();

    QPointer<QWidget> page_;
    QPointer<QTimer> timer_;
    QPointer<QTextEdit> live_box_;
    /// History entries the history box shows, and the history's reset count they belong to.
    std::size_t history_shown_ = 0;
    std::uint64_t history_resets_shown_ = 0;
    bool history_drawn_ = false;
    QPointer<QTextEdit> history_box_;
    QPointer<QPushButton> mute_button_;
    QPointer<QPushButton> interval_button_;
    QPointer<QLabel> sound_label_;
    QPointer<QLabel> text_label_;
    QPointer<QTextEdit> feedback_box_;
    QPointer<QWidget> phone_entry_;
    QPointer<QPlainTextEdit> message_box_;
    QPointer<QWidget> sound_entry_;
};

/// The tab, once built (UI thread).
inline AlarmsTab* G_AlarmsTab = nullptr;

/// Builds the tab in `page`, whose row 0 and column 0 take all space.
void build_alarms_tab(QWidget* page, QTabWidget* notebook = nullptr);
/// Redraws the tab's boxes when the tab exists.
void refresh_alarm_display();

}  // namespace vl
