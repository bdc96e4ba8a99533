#include "app/VL_GuiTabs.h"

#include "charts/gui/VL_GuiChromat.h"
#include "las/gui/VL_GuiFilesLas.h"
#include "reports/gui/VL_GuiHelp.h"
#include "service/gui/VL_GuiAlarms.h"
#include "ui/VL_GuiAllData.h"
#include "ui/VL_GuiHome.h"
#include "ui/VL_GuiWits.h"

namespace vl {

void build_home_tab(QWidget* frame, QWidget* /*main_window*/) {
    vl::build_home_tab(frame);
}

void build_wits_tab(QWidget* frame, QWidget* /*main_window*/) {
    vl::build_wits_tab(frame);
}

const std::array<GuiTab, GUI_TAB_COUNT>& gui_tabs() {
    // An empty builder leaves the page empty until its feature exists.
    static const std::array<GuiTab, GUI_TAB_COUNT> tabs{{
        {"Home", [](QWidget* f, QWidget* w) { build_home_tab(f, w); }},
        {"Files LAS", [](QWidget* f, QWidget*) { build_files_las_tab(f); }},
        {"Instrument", {}},
        {"Lag Chart", {}},
        {"Gas Chart", {}},
        {"Chromatograph", [](QWidget* f, QWidget*) { build_chromatograph_tab(f, nullptr); }},
        {"WITS", [](QWidget* f, QWidget* w) { build_wits_tab(f, w); }},
        {"Alarms", [](QWidget* f, QWidget*) { build_alarms_tab(f); }},
        {"All Data", [](QWidget* f, QWidget* w) { build_all_data_tab(f, w); }},
        {"Help", [](QWidget* f, QWidget*) { build_help_tab(f); }},
        // Never shown as a page: selecting it opens the Real-Time Data window.
        {"Real Time Data", {}},
    }};
    return tabs;
}

}  // namespace vl
