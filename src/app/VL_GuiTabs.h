#pragma once
// The notebook's eleven tabs, in order, each with the builder that fills its page. A feature
// fills its slot here in one line; until then its page stays empty and carries only its name.
// UI thread.

#include <QWidget>

#include <array>
#include <functional>
#include <string_view>

namespace vl {

/// Fills `frame`, the tab's page; `main_window` is the window the notebook lives in.
using TabBuilder = std::function<void(QWidget* frame, QWidget* main_window)>;

struct GuiTab {
    std::string_view name;
    TabBuilder build;
};

inline constexpr int GUI_TAB_COUNT = 11;
inline constexpr int GUI_TAB_HOME = 0;
inline constexpr int GUI_TAB_INSTRUMENT = 2;
inline constexpr int GUI_TAB_LAG_CHART = 3;
inline constexpr int GUI_TAB_GAS_CHART = 4;
inline constexpr int GUI_TAB_WITS = 6;
inline constexpr int GUI_TAB_ALL_DATA = 8;
inline constexpr int GUI_TAB_HELP = 9;
inline constexpr int GUI_TAB_REALTIME = 10;

/// The tabs in notebook order.
const std::array<GuiTab, GUI_TAB_COUNT>& gui_tabs();

void build_home_tab(QWidget* frame, QWidget* main_window);
void build_wits_tab(QWidget* frame, QWidget* main_window);

}  // namespace vl
