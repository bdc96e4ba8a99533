#include "app/VL_GuiTabs.h"

#include "charts/gui/VL_GuiChromat.h"
#include "charts/gui/VL_GuiGas.h"
#include "core/runtime/VL_Console.h"
#include "lag/gui/VL_GuiLag.h"
#include "las/gui/VL_GuiFilesLas.h"
#include "reports/gui/VL_GuiHelp.h"
#include "service/gui/VL_GuiAlarms.h"
#include "service/gui/VL_GuiInstrument.h"
#include "service/gui/VL_GuiInstrumentUpdate.h"
#include "ui/VL_GuiAllData.h"
#include "ui/VL_GuiHome.h"
#include "ui/VL_GuiWits.h"

#include <QTabWidget>

namespace vl {

void build_home_tab(QWidget* frame, QWidget* /*main_window*/) {
    vl::build_home_tab(frame);
}

void build_wits_tab(QWidget* frame, QWidget* /*main_window*/) {
    vl::build_wits_tab(frame);
}

namespace {

/// The notebook a tab's page has been added to (the page sits in the notebook's stack).
QTabWidget* notebook_of(QWidget* frame) {
    for (QWidget* w = frame; w != nullptr; w = w->parentWidget()) {
        if (auto* notebook = qobject_cast<QTabWidget*>(w)) {
            return notebook;
        }
    }
    return nullptr;
}

void build_instrument_page(QWidget* frame, QWidget* main_window) {
    vl::build_instrument_tab(frame, notebook_of(frame), [] { toggle_console_visibility(); });
    // The published version is compared once the main window has been presented.
    schedule_boot_version_check_when_shown(main_window);
}

}  // namespace

const std::array<GuiTab, GUI_TAB_COUNT>& gui_tabs() {
    // An empty builder leaves the page empty until its feature exists.
    static const std::array<GuiTab, GUI_TAB_COUNT> tabs{{
        {"Home", [](QWidget* f, QWidget* w) { build_home_tab(f, w); }},
        {"Files LAS", [](QWidget* f, QWidget*) { build_files_las_tab(f); }},
        {"Instrument", [](QWidget* f, QWidget* w) { build_instrument_page(f, w); }},
        {"Lag Chart", [](QWidget* f, QWidget*) { build_lag_chart_tab(f, notebook_of(f)); }},
        {"Gas Chart", [](QWidget* f, QWidget*) { build_gas_chart_tab(f, notebook_of(f)); }},
        {"Chromatograph", [](QWidget* f, QWidget*) { build_chromatograph_tab(f, notebook_of(f)); }},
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
