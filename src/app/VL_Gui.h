#pragma once
// The one main window: a header bar that is also the alarm colour bar, over the notebook of
// eleven tabs. Built withdrawn at start-up, presented once the acquisition thread runs, and
// closed only through the quit question. UI thread only.

#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

namespace vl {

inline constexpr int GUI_DEFAULT_WIDTH = 1380;
inline constexpr int GUI_DEFAULT_HEIGHT = 800;
inline constexpr int GUI_MIN_WIDTH = 900;
inline constexpr int GUI_MIN_HEIGHT = 600;
/// Narrowest a tab is made, pixels.
inline constexpr int GUI_MIN_TAB_WIDTH = 40;

/// "Vesperline 11.700".
std::string format_main_window_title();

/// The width every tab is given on a notebook `notebook_width` pixels wide: max(40, width / tabs);
/// nothing when there are no tabs or the notebook is not laid out yet.
std::optional<int> notebook_tab_width(int notebook_width, int tabs);

/// The main window. Closing it runs the close handler instead of closing.
class MainWindow final : public QWidget {
    Q_OBJECT
public:
    MainWindow();
    /// What the window's close button does (start-up sets the quit sequence).
    void set_close_handler(std::function<void()> handler) { close_handler_ = std::move(handler); }
    QTabWidget* notebook() const { return notebook_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend MainWindow* create_main_window();
    QTabWidget* notebook_ = nullptr;
    std::function<void()> close_handler_;
};

/// The main window once built; every window of the program is parented to it (UI thread).
inline QPointer<MainWindow> G_MainTkRoot;
/// The header label; the alarms recolour it.
inline QPointer<QLabel> G_AlarmColorBar;

/// What happens when the "Real Time Data" tab is chosen (the Real-Time Data window); nothing
/// until that window exists. The notebook stays on the tab selected before.
void set_realtime_data_opener(std::function<void()> opener);

/// Builds the main window withdrawn, with every tab, and registers it in `G_MainTkRoot`.
/// Once, at start-up, after the application object exists.
MainWindow* create_main_window();

/// Shows, raises and focuses the window, then hides the console.
void present_main_window(MainWindow* window);

/// The close button: saves the well information, asks, and on consent closes the program down.
/// True when the quit went ahead.
bool request_gui_shutdown(MainWindow* window);

/// "GUI boot: {}" on the console's debug style.
void gui_boot_debug(std::string_view message);

}  // namespace vl
