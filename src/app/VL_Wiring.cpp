#include "app/VL_Wiring.h"

#include "app/VL_Gui.h"
#include "charts/VL_ChromatRemote.h"
#include "charts/VL_ChromatographHooks.h"
#include "charts/VL_ChromatographStore.h"
#include "charts/VL_ReadCF.h"
#include "charts/VL_WriteETime.h"
#include "charts/gui/VL_GuiChromat.h"
#include "charts/gui/VL_GuiGas.h"
#include "core/link/VL_CommandQueue.h"
#include "core/link/VL_LinkHooks.h"
#include "core/link/VL_PacketStore.h"
#include "core/link/VL_PipelineHooks.h"
#include "core/link/VL_SerialLink.h"
#include "core/link/VL_SerialWriter.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Post.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_RealTimeData.h"
#include "core/wits/VL_WitsDisplay.h"
#include "core/wits/VL_WitsParse.h"
#include "lag/VL_Lag.h"
#include "lag/gui/VL_GuiLagChart.h"
#include "lag/gui/VL_GuiLagControls.h"
#include "las/VL_DatabaseSwitch.h"
#include "las/VL_MdbImport.h"
#include "las/gui/VL_GuiFilesLas.h"
#include "las/gui/VL_GuiMdbImport.h"
#include "reports/VL_PrintReports.h"
#include "reports/gui/VL_PrintAllData.h"
#include "service/VL_Alarms.h"
#include "service/VL_AlarmsConditions.h"
#include "service/VL_AlarmsMonitor.h"
#include "service/VL_AppUpdate.h"
#include "service/VL_CorvaneConvert.h"
#include "service/VL_CorvaneEndpoints.h"
#include "service/VL_CorvaneServer.h"
#include "service/VL_Download.h"
#include "service/VL_FirmwareUpload.h"
#include "service/VL_RemoteCommands.h"
#include "service/VL_UserControl.h"
#include "service/VL_VersionCheck.h"
#include "service/gui/VL_GuiAlarms.h"
#include "service/gui/VL_GuiInstrument.h"
#include "service/gui/VL_GuiInstrumentUnlock.h"
#include "service/gui/VL_GuiInstrumentUpdate.h"
#include "ui/VL_GuiAllData.h"
#include "ui/VL_GuiHome.h"
#include "ui/VL_GuiRealTime.h"
#include "ui/VL_GuiWits.h"
#include "ui/kit/VL_Banks.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiParam.h"

#include <filesystem>
#include <utility>

namespace vl {

namespace {

/// The gas chart as drawn now, with its time range and traces, for the reports; none while the
/// chart has not loaded.
std::optional<GasChartCapture> capture_gas_chart() {
    return logged_or(
        "capture_gas_chart_image failed", std::optional<GasChartCapture>(), []() -> std::optional<GasChartCapture> {
            const std::optional<GasChartShown> shown = gas_chart_shown();
            QImage image = render_gas_chart_image();
            if (!shown || image.isNull()) {
                return std::nullopt;
            }
            GasChartCapture capture{std::move(image), {}, {}};
            if (shown->first_time && shown->last_time) {
                capture.shown_range =
                    QString::fromStdString(format_iso(*shown->first_time) + " to " + format_iso(*shown->last_time));
            }
            for (const std::string& label : shown->trace_labels) {
                capture.traces << QString::fromStdString(label);
            }
            return capture;
        });
}

bool serial_port_is_open() {
    const SerialPortPtr port = G_serial_handle.get();
    return port && port->is_open();
}

/// The unit's port as the chromatograph's commands see it: whichever port the slot holds when a
/// command is sent, through the paced writer.
class SlotPortHandle final : public PortHandle {
public:
    bool is_open() const override { return serial_port_is_open(); }
    bool send_command(std::string_view command, std::string_view style) override {
        return send_to_vesperline(command, style, true);
    }
};

}  // namespace

void install_feature_hooks() {
    // Settings saves collect the widget values and the live banks on the UI thread; a new unit
    // serial brings the uploads' serial in line, and it or the first job number refreshes the
    // Instrument tab's fields.
    ParamHooks param;
    param.sync_g_serial_num = [] { sync_g_serial_num(); };
    param.refresh_instrument_serial_display = refresh_instrument_serial_display;
    param.refresh_instrument_job_display_from_packet = refresh_instrument_job_display_from_packet;
    install_ui_param_hooks(std::move(param));
    // The checklist lines of param.txt belong to the All Data tab; the last tab opens the
    // Real-Time Data window.
    set_bank_line_owner(ALL_DATA_KEY, all_data_bank_line_owner());
    set_realtime_data_opener([] { open_real_time_window(G_MainTkRoot); });

    WitsHooks wits;
    wits.record_entry1_text = panel_wits_record_code;
    wits.write_debug = [](std::string_view text) { write_debug(text); };
    set_wits_hooks(std::move(wits));

    PipelineHooks pipeline;
    pipeline.update_from_star_packet = update_from_star_packet;
    pipeline.update_from_sensor_packet = update_from_sensor_packet;
    pipeline.update_wits_channels = update_wits_channels;
    pipeline.send_lagdepth_to_instrument = [](PortHandle& port) { return send_lagdepth_to_instrument(&port); };
    pipeline.calculate_and_save_lag = [](const std::filesystem::path& db) { lag_after_stored_packet(db); };
    pipeline.on_star_packet_after_insert = on_star_packet_after_insert;
    pipeline.check_on_star_packet = check_on_star_packet;
    pipeline.upload_after_star_packet = upload_after_star_packet;
    pipeline.update_record_globals_from_witsdata = update_record_globals_from_witsdata;
    pipeline.notify_wits_packet = notify_wits_packet;
    set_pipeline_hooks(std::move(pipeline));

    // Alarms: the condition switches' settings lines, their bank with the main window, and the
    // displays a change of the alarm list redraws on the UI thread.
    set_bank_line_owner(ALARM_CONDITION_BANK_KEY,
                        {apply_alarm_condition_param_line, append_alarm_condition_param_lines});
    GuiParamHooks gui_param;
    gui_param.ensure_alarm_condition_variables = ensure_alarm_condition_tk_variables;
    gui_param.force_lock_calibration_controls = force_lock_calibration_controls;
    set_gui_param_hooks(std::move(gui_param));
    AlarmDisplayHooks alarm_display;
    alarm_display.refresh_alarm_display = [] { refresh_alarm_display(); };
    alarm_display.update_alarm_color_bar = [] { update_alarm_color_bar(); };
    alarm_display.reset_confirm_streaks = reset_alarm_confirm_streaks;
    set_alarm_display_hooks(std::move(alarm_display));

    LinkHooks link;
    link.send_command_response_to_corvane = send_command_response_to_corvane;
    link.try_handle_remote_chromatograph_command = try_handle_remote_chromatograph_command;
    link.writeetime_process_response_line = writeetime::process_response_line;
    link.readcf_process_response_line = readcf::process_response_line;
    set_link_hooks(std::move(link));

    set_download_fetch([](const FetchRequest& request) {
        const HttpsResponse response = corvane_get(request.path, request.timeout_sec, request.max_bytes);
        return FetchResult{response.answered(), response.status, response.body, response.error};
    });

    FirmwareLinkHooks firmware;
    firmware.send_bytes = [](std::string_view bytes) { return send_ymodem_bytes(bytes); };
    firmware.take_byte = [] { return G_YModemRec.take(); };
    firmware.clear_mailbox = [] { G_YModemRec.clear(); };
    firmware.port_open = serial_port_is_open;
    firmware.relay_status_line = send_command_response_to_corvane;
    set_firmware_link_hooks(std::move(firmware));

    CorvaneHooks corvane;
    corvane.latest_sensor_row = [] { return std::optional<SensorPacketRow>(G_LatestSensorRow.get()); };
    corvane.wits_tokens = [] { return wits_display_snapshot().tokens; };
    corvane.serial_port_open = serial_port_is_open;
    corvane.on_server_response = [](const std::string& body) { handle_server_response(body); };
    set_corvane_hooks(std::move(corvane));

    // The commands the service sends back; a SETLG commits its minutes and strokes on the Lag tab.
    RemoteCommandHooks remote;
    remote.apply_bottoms_up_commit_from_chart = [](double minutes, double strokes) {
        apply_bottoms_up_commit_from_chart(minutes, strokes);
    };
    remote.upload_firmware = [] { send_upload_firmware(true); };
    remote.oem_setup = [] { send_oem_setup(true); };
    remote.try_handle_remote_chromatograph_command = try_handle_remote_chromatograph_command;
    set_remote_command_hooks(std::move(remote));

    // The self-update saves everything first; its UPLOAD hint and the version pop-up.
    AppUpdateHooks update;
    update.collect_widget_values = [] {
        collect_widget_values();
        snapshot_all_checkbox_params();
    };
    update.save_home_info = [] { save_home_well_info_if_built(); };
    update.save_gas_chart_settings = [] { save_gas_chart_settings_if_built(); };
    update.send_reply_to_service = [](std::string_view message) {
        std::string record = build_at_reply_packet(message);
        if (!record.empty()) {
            send_data_to_corvane(record, true);
        }
        return record;
    };
    set_app_update_hooks(std::move(update));
    VersionCheckHooks version;
    version.show_update_popup = show_update_popup;
    set_version_check_hooks(std::move(version));

    DatabaseSwitchHooks database_switch;
    database_switch.seed_open_chromatograph_cycle = reseed_cg_cycle_after_database_switch;
    database_switch.backfill_chromatograph = [](const std::filesystem::path& db, const ProgressCallback& progress) {
        backfill_vl_chromatograph_from_packets(db, progress);
    };
    database_switch.forget_stroke_source = forget_stroke_source_cache;
    database_switch.collect_home_values = collect_home_values_if_built;
    database_switch.reload_home = reload_home_from_database_if_built;
    database_switch.reload_lag_chart = reload_lag_chart_after_database_switch;
    database_switch.reload_gas_chart = gas_chart_reload_after_database_switch;
    database_switch.reload_chromatograph = chromatograph_reload_after_database_switch;
    set_database_switch_hooks(std::move(database_switch));

    ChromatographHooks chromatograph;
    chromatograph.upload_chromatograph_record = upload_chromatograph_record;
    chromatograph.post_to_ui = [](std::function<void()> fn) {
        if (!G_GUI_Ready.get()) {
            return false;
        }
        post_to_ui(std::move(fn));
        return true;
    };
    chromatograph.serial_port = []() -> PortHandle* {
        static SlotPortHandle slot;
        return &slot;
    };
    chromatograph.schedule_show_latest_cg_record = schedule_show_latest_cg_record;
    chromatograph.show_timing_set_confirmation = show_chromatograph_timing_set_confirmation;
    chromatograph.refresh_cycle_data = refresh_chromatograph_cycle_data;
    chromatograph.press_peak_button = press_chromatograph_peak_button;
    chromatograph.disarm_peak_mode = disarm_chromatograph_peak_mode;
    chromatograph.import_cancel_requested = import_cancel_requested;
    chromatograph.mdb_import_blocks_database_path = mdb_import_blocks_database_path;
    set_chromatograph_hooks(std::move(chromatograph));

    // The lag chart's periodic reload waits while a legacy import converts a job.
    set_lag_chart_hooks(LagChartHooks{.import_in_progress = [] { return G_MdbImportInProgress.get(); }});

    // The Gas Chart tab: its reloads wait while a legacy import writes the new job; PRINT PDF
    // writes the report of the chart as it stands.
    GasChartHostHooks gas_chart;
    gas_chart.print_report = [] { return print_gas_chart_report(); };
    gas_chart.import_in_progress = [] { return G_MdbImportInProgress.get(); };
    set_gas_chart_host_hooks(std::move(gas_chart));

    FilesLasTabHooks files_las;
    files_las.import_mdb_database = [] { import_mdb_database(main_root()); };
    set_files_las_tab_hooks(std::move(files_las));

    // The reports take the gas chart as drawn at that moment; without a loaded chart its page
    // says so.
    set_report_hooks({.capture_gas_chart = capture_gas_chart});
    set_all_data_tab_hooks({.print_service_report = print_all_data_report});
    set_chromatograph_tab_hooks({.print_chromatograph_report = [] { return print_chromatograph_report(); }});
}

WebCliHooks web_cli_hooks() {
    WebCliHooks hooks;
    hooks.welcome_banner = get_web_cli_welcome_banner;
    hooks.console_history = get_console_buffer_text;
    hooks.format_text = [](std::string_view text, bool colour) { return format_web_cli_text(text, colour); };
    hooks.drain_pending = drain_webcli_pending_chunks;
    hooks.queue_command_line = [](const std::string& line) { queue_serial_input_from_tcp(line); };
    hooks.queued_command_lines = [] { return G_stdin_line_queue.size(); };
    return hooks;
}

}  // namespace vl
