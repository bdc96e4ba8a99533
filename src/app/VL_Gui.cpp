/*
 * Builds the main window and its notebook and carries them from creation to quitting. The window
 * is built hidden, with its tabs filled and the ready flag set, and is shown by a separate call
 * that also puts the console away. Closing it only runs a handler; the quit request saves, asks,
 * gathers the widget values, brings the console back and then has the window destroyed. The
 * Real-Time Data tab acts as a button, and its opener is kept in a variable that the mouse and
 * keyboard paths share.
 */
#include "app/VL_Gui.h"

#include "app/VL_GuiTabs.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"
#include "ui/VL_GuiHome.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiParam.h"
#include "ui/kit/VL_GuiTheme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>

namespace vl {

namespace {

// Empty until set_realtime_data_opener is called; until then the tab does nothing beyond giving
// the selection back.
std::function<void()> g_realtime_opener;

/// Tabs that share the notebook's width equally. When a name does not fit its share at the
/// theme's size, the whole bar takes the largest size down to 7 points at which every name fits,
/// so no name is ever cut.
class EqualTabBar final : public QTabBar {
public:
    explicit EqualTabBar(QWidget* parent) : QTabBar(parent) {
        setElideMode(Qt::ElideNone);
        setUsesScrollButtons(false);
    }

    void fit_to(int notebook_width) {
        // Nothing is done without a usable width or while the share is unchanged. A tab renamed at
        // the same share is therefore not measured again.
        const std::optional<int> share = notebook_tab_width(notebook_width, count());
        if (!share || share == share_) {
            return;
        }
        share_ = *share;
        constexpr int padding = 14;  // the style sheet's 6 pixels each side, and a margin
        int points = G_UI_FONT_POINTS;
        // With a share of 120 pixels a name may be 106 wide. The loop stops at the first size that
        // fits all names; 7 is the floor, taken without being measured when 8 is still too wide.
        for (; points > 7; --points) {
            const QFontMetrics metrics(ui_font(points));
            bool fits = true;
            for (int i = 0; i < count(); ++i) {
                fits = fits && metrics.horizontalAdvance(tabText(i)) + padding <= share_;
            }
            if (fits) {
                break;
            }
        }
        // The theme's style sheet draws the tabs, so the size goes through a sheet of the bar's own.
        setStyleSheet(QString("QTabBar { font-size: %1pt; }").arg(points));
        points_ = points;
        // The new share and font change the size hints, so the layout is told and the bar resized
        // at once.
        updateGeometry();
        adjustSize();
    }

protected:
    QSize tabSizeHint(int index) const override {
        QSize size = QTabBar::tabSizeHint(index);
        // Until the first successful fit the share is 0 and the base class's width stands.
        if (share_ > 0) {
            size.setWidth(share_);
        }
        return size;
    }
    // The same size as the hint, so the bar does not squeeze tabs below their share.
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }

public:
    int points() const { return points_; }

private:
    int share_ = 0;
    int points_ = G_UI_FONT_POINTS;
};

class Notebook final : public QTabWidget {
public:
    // Qt requires a custom tab bar to be set before any page is added, hence here in the
    // constructor.
    explicit Notebook(QWidget* parent) : QTabWidget(parent), bar_(new EqualTabBar(this)) { setTabBar(bar_); }
    void fit_tabs() { bar_->fit_to(width()); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // Fitted first, so the base class lays the pages out around a bar that already has its new
        // size.
        fit_tabs();
        QTabWidget::resizeEvent(event);
    }

private:
    EqualTabBar* bar_;
};

void open_realtime_window() {
    if (g_realtime_opener) {
        logged("open Real-Time Data window", g_realtime_opener);
    }
}

/// Swallows a left press on the "Real Time Data" tab and opens the window instead.
class RealTimeTabClick final : public QObject {
public:
    // A child of the bar, so it lives no longer than the bar it filters.
    explicit RealTimeTabClick(QTabBar* bar) : QObject(bar), bar_(bar) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == bar_ && event->type() == QEvent::MouseButtonPress) {
            const auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() == Qt::LeftButton && bar_->tabAt(press->position().toPoint()) == GUI_TAB_REALTIME) {
                open_realtime_window();
                // The press never reaches the bar, so the tab is not selected and currentChanged
                // does not open the window a second time.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTabBar* bar_;
};

// Adds the tabs in the order of gui_tabs, so a position in that list is the tab's index, which
// GUI_TAB_REALTIME is compared with. The notebook is handed out only at the end, so a tab's
// builder cannot reach it through out.
void build_notebook(MainWindow* window, QVBoxLayout* layout, QTabWidget*& out) {
    const auto& tabs = gui_tabs();
    gui_boot_debug(fmt::format("Creating notebook ({} tabs)", tabs.size()));
    auto* notebook = new Notebook(window);
    // The benchmark probe finds the notebook by this name.
    notebook->setObjectName("main_notebook");
    notebook->setAccessibleName("Main notebook");
    apply_notebook_style(notebook);
    layout->addWidget(notebook, 1);
    for (size_t i = 0; i < tabs.size(); ++i) {
        const QString name = to_qstring(tabs[i].name);
        gui_boot_debug(fmt::format("Building tab {}/{}: {}", i + 1, tabs.size(), tabs[i].name));
        auto* frame = new QWidget(notebook);
        frame->setObjectName(QString("tab_%1").arg(QString(name).replace(' ', '_')));
        frame->setAccessibleName(name);
        if (tabs[i].name == "Help") {
            set_named_style(frame, "Vesperline.Help.TFrame");
        }
        // Qt reads a single & in a tab label as a shortcut mark, so it is escaped here, while the
        // accessible name keeps the plain text.
        notebook->addTab(frame, escape_mnemonics(name));
        notebook->tabBar()->setAccessibleTabName(static_cast<int>(i), name);
        // A tab without a builder stays an empty page.
        if (tabs[i].build) {
            tabs[i].build(frame, window);
        }
        // The Instrument tab's DEBUG button is the console window's show and hide toggle.
        gui_boot_debug(fmt::format("Tab complete: {}{}", tabs[i].name,
                                   tabs[i].name == "Instrument" ? " (DEBUG console toggle wired)" : ""));
    }

    // The last tab opens the Real-Time Data window and leaves the previous tab selected. A click
    // on it is taken before the bar selects it; reached by keyboard, the previous tab is selected
    // again once this change has reached everyone, so each view that follows the selection sees
    // the two changes in their order.
    notebook->tabBar()->installEventFilter(new RealTimeTabClick(notebook->tabBar()));
    // Shared, because the handler outlives this function. 0 is right at the start: the first tab
    // added is selected, and the handler is connected only after that.
    auto previous = std::make_shared<int>(0);
    QObject::connect(notebook, &QTabWidget::currentChanged, notebook, [notebook, previous](int index) {
        if (index != GUI_TAB_REALTIME) {
            *previous = index;
            return;
        }
        // The index is copied now, for use when the call runs. Going from tab 2 to the last tab
        // leaves 2 remembered, and the queued call selects 2 again.
        QMetaObject::invokeMethod(
            notebook, [notebook, back = *previous] { notebook->setCurrentIndex(back); }, Qt::QueuedConnection);
        open_realtime_window();
    });
    gui_boot_debug("Binding notebook resize handler");
    // Resizes that came earlier may have seen fewer tabs; this runs when the event loop next
    // turns, with all of them added.
    QTimer::singleShot(0, notebook, [notebook] { notebook->fit_tabs(); });
    gui_boot_debug("Notebook ready");
    out = notebook;
}

// Reverses the console steps at the end of present_main_window: close button on, debug on, console
// shown. The window is hidden first, so the operator is left with the console's progress.
void prepare_shutdown_console(MainWindow* window) {
    logged("prepare_shutdown_console withdraw failed", [window] { window->hide(); });
    set_console_close_button_enabled(true);
    G_Debug.set(1);
    show_console_window();
    write_debug("Shutdown confirmed — closing Vesperline...");
    write("status", "Shutting down — see console for progress.");
}

}  // namespace

std::string format_main_window_title() {
    return fmt::format("Vesperline {}", G_SoftwareVersion);
}

std::optional<int> notebook_tab_width(int notebook_width, int tabs) {
    if (tabs <= 0 || notebook_width <= 1) {
        return std::nullopt;
    }
    // 1000 pixels for 8 tabs give 125 each, with any remainder dropped. Below the minimum the tabs
    // keep GUI_MIN_TAB_WIDTH, so together they can be wider than the notebook.
    return std::max(GUI_MIN_TAB_WIDTH, notebook_width / tabs);
}

void gui_boot_debug(std::string_view message) {
    write_debug(fmt::format("GUI boot: {}", message));
}

void set_realtime_data_opener(std::function<void()> opener) {
    g_realtime_opener = std::move(opener);
}

MainWindow::MainWindow() {
    // The style sheet in create_main_window and the benchmark probe both select the window by this
    // name, so it must change in all of them together.
    setObjectName("main_window");
    setAccessibleName("Vesperline");
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window goes only through the quit sequence, which destroys it itself.
    event->ignore();
    // With no handler set, a close request is ignored and has no other effect.
    if (close_handler_) {
        logged("main window close", close_handler_);
    }
}

// Returns the window still hidden; present_main_window shows it.
MainWindow* create_main_window() {
    auto* window = new MainWindow();
    install_centered_popups(window);
    window->setWindowTitle(to_qstring(format_main_window_title()));
    window->resize(GUI_DEFAULT_WIDTH, GUI_DEFAULT_HEIGHT);
    window->setMinimumSize(GUI_MIN_WIDTH, GUI_MIN_HEIGHT);
    window->setAttribute(Qt::WA_StyledBackground, true);
    // Selecting by object name keeps the colour from spreading to the child widgets, as a bare
    // rule would.
    window->setStyleSheet(QString("QWidget#main_window { background-color: %1; }").arg(to_qstring(G_UI_BG_ROOT)));
    gui_boot_debug("Applying window icon");
    apply_window_icon(window);
    window->hide();

    ensure_gui_variables(window);
    // The cast gives null when the application object is not a QApplication, and the theme is then
    // skipped.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        apply_dark_theme(*app);
    }

    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setSpacing(4);
    auto* header = new QWidget(window);
    header->setObjectName("main_header");
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(QString("QWidget#main_header { background-color: %1; }").arg(to_qstring(G_UI_BG_PANEL)));
    auto* header_layout = new QHBoxLayout(header);
    header_layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QLabel(header);
    bar->setObjectName("G_AlarmColorBar");
    bar->setAccessibleName("Alarm status");
    bar->setTextFormat(Qt::PlainText);
    bar->setText(to_qstring(format_main_window_title()));
    bar->setFont(ui_font(11, true));
    bar->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    bar->setAutoFillBackground(true);
    bar->setStyleSheet(QString("QLabel { background-color: %1; color: %2; padding: 2px 4px; }")
                           .arg(to_qstring(G_UI_BG_PANEL), to_qstring(G_UI_FG_PRIMARY)));
    header_layout->addWidget(bar, 1);
    outer->addWidget(header);
    G_AlarmColorBar = bar;

    build_notebook(window, outer, window->notebook_);

    // Runs pending layout work and the notebook's delayed fit before the GUI is declared ready,
    // while holding back clicks and keys.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    G_GUI_Ready.set(true);
    G_MainTkRoot = window;
    log_info("Vesperline GUI built (withdrawn=True)");
    return window;
}

void present_main_window(MainWindow* window) {
    if (window == nullptr) {
        return;
    }
    const bool shown = logged("present_main_window deiconify failed", [window] {
        // Lets waiting layout work finish before the window appears, again without taking operator
        // input.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        window->show();
        window->raise();
        window->activateWindow();
        window->setFocus(Qt::ActiveWindowFocusReason);
    });
    if (!shown) {
        gui_boot_debug("present_main_window failed — see vesperline.log");
    }
    G_Debug.set(0);
    set_console_close_button_enabled(false);
    hide_console_window();
    log_info("Vesperline GUI presented; console hidden");
}

// Returns false on a cancel, with the window left open, and true once shutdown has been requested.
bool request_gui_shutdown(MainWindow* window) {
    // Saved before the question, so a cancel keeps the operator's edits too.
    logged("save well information on quit", [] { save_home_well_info_if_built(); });
    if (!ask_ok_cancel("Quit Vesperline", "Are you sure you want to quit?", window)) {
        return false;
    }
    // Values are read from the widgets, so this comes before the window is hidden and destroyed.
    // The unlock is cleared first, so the snapshot is taken of the state after it.
    logged("snapshot GUI params on quit", [] {
        clear_instrument_unlock_for_shutdown();
        collect_widget_values();
        snapshot_all_checkbox_params();
    });
    prepare_shutdown_console(window);
    request_program_shutdown("GUI window closed");
    G_GUI_Ready.set(false);
    mark_clean_shutdown();
    if (window != nullptr) {
        // Deletion waits for the event loop, because this may be running inside the window's own
        // closeEvent.
        window->deleteLater();
    }
    return true;
}

}  // namespace vl
