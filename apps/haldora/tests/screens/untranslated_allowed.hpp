/*
 * Keeps the table of English texts that may stay in the Chinese pictures, the words to judge drawn
 * texts against, and a record of which rows a run needed. The word set is read from the source
 * tree once per process and then shared. While scenes run, their results are merged into two
 * process-wide records, one flag per table row and one set of picture names. After the last scene
 * of a process, write_rows_used turns both records into one text file per shard. Inside a process
 * a row is known by its index, while in the files it is known by its key, so the files don't
 * depend on table positions.
 */
#pragma once
// The one table of English that the Chinese program draws on purpose, and
// the check of it: a drawn text holding a word of the English program's own
// texts fails its scene unless a row here lets it through, and each row says
// why (the text is shown untranslated in both languages, it is user or
// logger data, or it is a product or unit name). A row no scene uses fails
// the check too, so the table holds only what is really drawn.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "haldora_build_paths.hpp"
#include "testkit/gui/untranslated.hpp"

namespace screens {

using testkit::gui::AllowedAs;
using testkit::gui::AllowRow;

// Each row names the pictures that need it, by the whole words their names
// begin with ("41_export" for "41_export_window_zh.png", not for
// "41_exports"); a text that is the same in every language and drawn on
// nearly every screen (the product names the frame shows) has "*", every
// picture. One row a line, one scene a row.
inline const std::vector<AllowRow> kAllowedEnglish = {
    // Product, maker and unit names, the same in both languages.
    {"*", AllowedAs::word, "HALDORA", "the program's name"},
    {"*", AllowedAs::word, "KOLVEN", "the logger family's name"},
    {"lte_check", AllowedAs::word, "Kolven", "the logger family's name, as the logger's own firmware writes it"},
    {"*", AllowedAs::word, "GNSS", "the satellite navigation system's name"},
    {"26_gnss_geofence_map", AllowedAs::word, "Quectel", "the modem maker's name"},
    {"map_geofence_window", AllowedAs::word, "Quectel", "the modem maker's name"},
    {"41_export_window_influxdb", AllowedAs::word, "Linux", "the operating system's name"},
    {"project_password_storage", AllowedAs::word, "Linux", "the operating system's name"},
    {"device_panel", AllowedAs::word, "EEPROM", "the name of the logger's memory part"},
    {"23_cloud_firmware_row", AllowedAs::word, "GUID", "the name of the identifier's kind"},
    {"23_cloud_logger", AllowedAs::word, "GUID", "the name of the identifier's kind"},
    {"device_panel_name_unknown", AllowedAs::word, "GUID", "the name of the identifier's kind"},
    {"lte_check", AllowedAs::word, "RSSI", "the radio measure's name"},
    {"21_chinese_and_latin_caption", AllowedAs::word, "ARXML", "the database format's name"},
    {"17_databases_missing_file", AllowedAs::word, "ARXML", "the database format's name"},
    {"41_export_influxdb", AllowedAs::word, "https", "the protocol's name"},
    {"41_export_influxdb", AllowedAs::word, "http", "the protocol's name"},
    {"empty_dock_notice", AllowedAs::word, "haldora", "the program file's name"},
    {"41_logger_notice", AllowedAs::word, "Fenwyr", "the maker's name"},
    {"41_logger_notice", AllowedAs::word, "Technology", "the maker's name (Fenwyr Technology)"},
    {"26_databases_detailed_tree", AllowedAs::line, "Intel", "the byte order's name"},
    {"26_databases_detailed_tree", AllowedAs::line, "UBYTE", "the data type's name"},
    {"56_bus_editor_can_bit_timing", AllowedAs::line, "CANFD", "the bus's name"},
    {"56_bus_editor_can_bit_timing", AllowedAs::line, "500 Kbit", "a unit: a CAN rate reads \"500 followed by Kbit\""},
    {"56_bus_editor_can_bit_timing", AllowedAs::line, "2 Mbit", "a unit: a CAN FD rate reads \"2 followed by Mbit\""},
    {"56_bus_editor_can_no_speed", AllowedAs::line, "0 kbit", "a unit: a rate outside the list reads \"{} kbit\" with rate / 1000"},
    {"56_bus_editor_can_no_speed", AllowedAs::line, "8 Mbit", "a unit: a CAN FD rate reads \"8 followed by Mbit\""},
    {"09_settings_map_chinese", AllowedAs::start, "OpenGL – ", "the graphics driver's own name and version"},
    {"31_settings_cloud_storage", AllowedAs::start, "OpenGL – ", "the graphics driver's own name and version"},
    {"60_settings_renderer_chinese", AllowedAs::start, "OpenGL – ", "the graphics driver's own name and version"},
    {"41_settings_map_service_list", AllowedAs::start, "OpenGL – ", "the graphics driver's own name and version"},
    {"41_settings_cloud_storage_list", AllowedAs::start, "OpenGL – ", "the graphics driver's own name and version"},
    {"26_gnss_geofence_map", AllowedAs::start, "© ", "the map's credit line is shown untranslated, as its sources ask"},
    {"76_live_map", AllowedAs::start, "© ", "the map's credit line is shown untranslated, as its sources ask"},
    {"log_body_map", AllowedAs::start, "© ", "the map's credit line is shown untranslated, as its sources ask"},
    {"map_", AllowedAs::start, "© ", "the map's credit line is shown untranslated, as its sources ask"},

    // Texts shown as written in both languages.
    {"09_settings_map_chinese", AllowedAs::line, "English", "the language list names each language in itself"},
    {"60_settings_renderer_chinese", AllowedAs::line, "English", "the language list names each language in itself"},
    {"17_databases_missing_file_zh", AllowedAs::within, "I/O error: No such file or directory",
     "a reader's and the system's reasons are shown as they give them, in every language"},
    {"41_settings_map_service_list_", AllowedAs::line, "English", "the language list names each language in itself"},
    {"41_settings_cloud_storage_list_", AllowedAs::line, "English", "the language list names each language in itself"},
    {"41_settings_cloud_storage_list_", AllowedAs::line, "GCSA（JSON）", "the storage list names the service and its key file's format"},
    {"09_settings_map_chinese", AllowedAs::line, "Example", "the map source list's sample entry, a name"},
    {"24_triggers_wizard", AllowedAs::start, "Start Logging", "\"the trigger description ... [is] shown in English\""},
    {"24_triggers_wizard", AllowedAs::start, "Trigger ", "\"else \"Trigger {}\" with n\": a trigger's name"},
    {"24_triggers_wizard", AllowedAs::line, "Geofence 1", "a condition list entry: \"the LED and CAN list entries ... are shown as written here\""},
    {"24_trigger_geofence_never_true", AllowedAs::line, "Geofence 1", "a condition list entry: \"the LED and CAN list entries ... are shown as written here\""},
    {"24_triggers_wizard", AllowedAs::line, "Other: > 2", "a condition list entry: \"Entry texts ... the geofence texts ... are shown as written here\""},
    {"24_trigger_geofence_never_true", AllowedAs::line, "Other: > 2", "a condition list entry: \"Entry texts ... the geofence texts ... are shown as written here\""},
    {"24_triggers_wizard", AllowedAs::line, "Between", "a condition list entry: \"Entry texts, face texts ... are shown as written here\""},
    {"25_analog", AllowedAs::line, "Add Analog Channel", "\"the title, the texts \"Add\" and \"OK\", the status message and the panel error are shown as written here\""},
    {"27_analog", AllowedAs::line, "Add Analog Channel", "\"the title ... shown as written here\""},
    {"27_analog", AllowedAs::line, "Channel already added!", "\"the panel error [is] shown as written here\""},
    {"28_digital", AllowedAs::line, "Add Digital Channel", "\"the title ... shown as written here\""},
    {"28_digital", AllowedAs::start, "Sampling rate must be", "\"the panel error [is] shown as written here\""},
    {"26_databases_detailed_tree", AllowedAs::line, "CAN Standard", "\"Fixed texts used in cells\": the message type names of the database rows"},
    {"26_databases_detailed_tree", AllowedAs::line, "CAN Extended", "\"Fixed texts used in cells\": the message type names of the database rows"},
    {"26_databases_detailed_tree", AllowedAs::line, "Unsigned", "a signal value type name of the database list: \"Fixed texts used in cells\""},
    {"29_select_items", AllowedAs::line, "Unsigned", "database data: the value type the database gives the signal"},
    {"26_databases_detailed_tree", AllowedAs::line, "unknown", "database data: the formula column of a signal whose conversion the database leaves unknown"},
    {"26_gnss", AllowedAs::line, "Automotive", "\"the combo entries, the group names, the item names ... are shown as written here\""},
    {"26_gnss", AllowedAs::line, "Default", "\"the combo entries ... are shown as written here\""},
    {"26_gnss", AllowedAs::line, "GNSS IMU", "\"the group names ... are shown as written here\""},
    {"26_gnss", AllowedAs::start, "Acceleration ", "\"the item names ... are shown as written here\""},
    {"26_gnss", AllowedAs::start, "Angular Rate ", "\"the item names ... are shown as written here\""},
    {"26_gnss", AllowedAs::line, "Rate must be > 0", "\"the rate warnings and \"Rate must be > 0\" are shown as written here\""},
    {"26_gnss", AllowedAs::start, "Zone ", "\"the label \"Zone {}  ·  {} m\" ... not translated\""},
    {"map_geofence_window", AllowedAs::start, "Zone ", "\"the label \"Zone {}  ·  {} m\" ... not translated\""},
    {"29_add_items_internal", AllowedAs::start, "Accel ", "an IMU channel's name: \"accelerometer axis 3 reads Accel IMPACT\""},
    {"29_add_items_internal", AllowedAs::start, "Gyro ", "an IMU channel's name: \"gyroscope index 7 reads Gyro 7\""},
    {"29_add_items_internal", AllowedAs::start, "Orientation ", "an IMU channel's name: \"orientation angle 1 reads Orientation ROLL\""},
    {"29_snapshot_editor", AllowedAs::start, "Accel", "an IMU channel's name: \"accelerometer axis 3 reads Accel IMPACT\""},
    {"29_snapshot_grid", AllowedAs::line, "Analog", "an input channel group's name"},
    {"31_reflash", AllowedAs::start, "Sending Firmware ", "\"the status texts ... are built as shown, without [the translation lookup]\""},
    {"40_update_notice", AllowedAs::start, "·  ", "the release's change lines, as the update server lists them"},
    {"40_update_notice", AllowedAs::start, "This version reads logs", "the release's note, as the update server gives it"},
    {"40_update_notice", AllowedAs::start, "width of the list", "the release's change line, as the update server gives it"},
    {"41_export", AllowedAs::line, "Server URL", "\"The four labels are painted as they stand\""},
    {"41_export", AllowedAs::line, "Organisation (name or ID)", "\"The four labels are painted as they stand\""},
    {"41_export", AllowedAs::line, "Bucket", "\"The four labels are painted as they stand\""},
    {"41_export", AllowedAs::line, "API token (needs write access to the bucket)", "\"The four labels are painted as they stand\""},
    {"41_export", AllowedAs::within, "<logger serial>,signal=<name> measurement=<value>", "the line shape the server stores, quoted"},
    {"41_export", AllowedAs::line, "invalid", "\"the hint and \"invalid\" are shown as they stand\""},
    {"41_export", AllowedAs::line, "Linear interpolation", "a resampling method's entry: \"the entries of the four drop-down boxes are shown as written above in both UI languages\""},
    {"41_export", AllowedAs::line, "Last value", "a resampling method's entry: \"the entries of the four drop-down boxes are shown as written above in both UI languages\""},
    {"41_export", AllowedAs::line, "do nothing", "a resampling entry: \"the entries of the four drop-down boxes are shown as written above in both UI languages\""},
    {"41_export", AllowedAs::line, "first sample in file", "a resampling entry: \"the entries of the four drop-down boxes are shown as written above in both UI languages\""},
    {"41_export", AllowedAs::line, "duplicate first sample", "a resampling entry: \"the entries of the four drop-down boxes are shown as written above in both UI languages\""},
    {"41_export_window_general", AllowedAs::line, "Vector ASCII trace (*.asc)", "an export format's label: \"the nine labels of the format table as they stand\""},
    {"43_usb_chooser", AllowedAs::line, "USB - SN: Unknown", "\"or followed by \"Unknown\" (not translated)\""},
    {"44_set_time", AllowedAs::start, "Logger Time:  ", "\"Neither goes through the translation table\""},
    {"50_bus_editor_errors", AllowedAs::line, "Enter an identifier.", "a check's message: \"validation messages of the bus editor ... are shown as written\""},
    {"51_bus_editor_can_filters", AllowedAs::line, "CAN Filter", "\"The title does not go through the translation lookup\""},
    {"55_bus_editor_hw_filters", AllowedAs::line, "CAN Filter", "\"The title does not go through the translation lookup\""},
    {"51_bus_editor_xcp_popup", AllowedAs::start, "Import an A2L with an XCP-on-CAN connection into the project", "\"The texts of this [editor] (combo items, button texts, hint panel, grid headers, error texts) are shown as written\""},
    {"51_bus_editor_xcp_popup", AllowedAs::line, "Library.", "the wrapped end of the XCP hint: \"hint panel ... [is] shown as written, without the translation lookup\""},
    {"51_bus_editor_xcp_popup", AllowedAs::line, "Show Items", "an XCP button text: \"button texts ... are shown as written, without the translation lookup\""},
    {"52_bus_editor_lin_page", AllowedAs::start, "Time Base", "\"with the field name (not translated)\""},
    {"54_bus_editor_j1939", AllowedAs::line, "J1939 Filter Type", "the title band's text: \"the other texts of this page ... are shown as written\""},
    {"54_bus_editor_j1939", AllowedAs::line, "Source Address", "a J1939 filter field's name: \"the other texts of this page ... are shown as written\""},
    {"54_bus_editor_j1939", AllowedAs::line, "Destination Address", "a J1939 filter field's name: \"the other texts of this page ... are shown as written\""},
    {"54_bus_editor_j1939", AllowedAs::line, "Any J1939 message", "a J1939 filter's description: \"the other texts of this page, including ... the row descriptions, are shown as written\""},
    {"54_bus_editor_j1939", AllowedAs::start, "Source Address = ", "a J1939 filter's description: \"the other texts of this page, including ... the row descriptions, are shown as written\""},
    {"71_live_imu", AllowedAs::line, "Start Live Data to move the model", "the 3-D view's status line: \"[both text lines] are shown as they stand, without translation\""},
    {"71_live_imu", AllowedAs::start, "No logger connected", "\"The model name is \"No logger connected\" without a logger\""},
    {"71_live_imu", AllowedAs::start, "Pitch ", "the tilt line \"Pitch {:.1} °    Roll {:.1} °\": \"[both text lines] are shown as they stand, without translation\""},
    {"71_live_imu", AllowedAs::start, "Roll ", "the tilt line \"Pitch {:.1} °    Roll {:.1} °\": \"[both text lines] are shown as they stand, without translation\""},
    {"72_live_list", AllowedAs::line, "Fast", "\"the three items \"Slow\", \"Medium\", \"Fast\" (shown as they stand, not translated)\""},
    {"76_project_databases_import_warnings", AllowedAs::start, "Attribute GenMsgCycleTime", "a database import warning, naming the database's attribute"},
    {"76_project_databases_import_warnings", AllowedAs::start, "Signal EngineRPM", "\"{row text} overlaps {earlier row text}.\": an import warning naming the database's signals"},
    {"80_xcp_editor_preview", AllowedAs::line, "MSB First", "\"The texts of this [editor] (combo items, button texts, hint panel, grid headers, error texts) are shown as written\""},
    {"81_xcp_editor_items", AllowedAs::line, "MSB First", "\"The texts of this [editor] (combo items, button texts, hint panel, grid headers, error texts) are shown as written\""},
    {"80_xcp_editor_preview", AllowedAs::line, "Select at least one XCP item.", "an XCP error text: \"error texts ... are shown as written, without the translation lookup\""},
    {"81_xcp_editor_items", AllowedAs::line, "Select at least one XCP item.", "an XCP error text: \"error texts ... are shown as written, without the translation lookup\""},
    {"80_xcp_editor_preview", AllowedAs::start, "Select items with Show Items", "the XCP hint panel: \"hint panel ... [is] shown as written, without the translation lookup\""},
    {"81_xcp_editor_items", AllowedAs::start, "Select items with Show Items", "the XCP hint panel: \"hint panel ... [is] shown as written, without the translation lookup\""},
    {"80_xcp_editor_preview", AllowedAs::line, "ODTs.", "the wrapped end of the XCP hint: \"hint panel ... [is] shown as written, without the translation lookup\""},
    {"81_xcp_editor_items", AllowedAs::line, "ODTs.", "the wrapped end of the XCP hint: \"hint panel ... [is] shown as written, without the translation lookup\""},
    {"80_xcp_editor_preview", AllowedAs::start, "OK saves this setup", "the XCP hint panel: \"hint panel ... [is] shown as written, without the translation lookup\""},
    {"81_xcp_editor_items", AllowedAs::start, "OK saves this setup", "the XCP hint panel: \"hint panel ... [is] shown as written, without the translation lookup\""},
    {"80_xcp_editor_preview", AllowedAs::start, "separately to use it", "the wrapped end of the XCP hint: \"hint panel ... [is] shown as written, without the translation lookup\""},
    {"81_xcp_editor_items", AllowedAs::start, "separately to use it", "the wrapped end of the XCP hint: \"hint panel ... [is] shown as written, without the translation lookup\""},
    {"80_xcp_editor_preview", AllowedAs::line, "Show Items", "an XCP button text: \"button texts ... are shown as written, without the translation lookup\""},
    {"81_xcp_editor_items", AllowedAs::line, "Show Items", "an XCP button text: \"button texts ... are shown as written, without the translation lookup\""},
    {"81_xcp_editor_items", AllowedAs::line, "Show ODTs", "an XCP button text: \"button texts ... are shown as written, without the translation lookup\""},
    {"80_xcp_editor_preview", AllowedAs::line, "Extended IDs", "\"their texts are shown as they stand, without the translation lookup\""},
    {"81_xcp_editor_items", AllowedAs::line, "Extended IDs", "\"their texts are shown as they stand, without the translation lookup\""},
    {"80_xcp_editor_preview", AllowedAs::line, "DAQ settings", "\"their texts are shown as they stand, without the translation lookup\""},
    {"81_xcp_editor_items", AllowedAs::line, "DAQ settings", "\"their texts are shown as they stand, without the translation lookup\""},
    {"80_xcp_editor_preview", AllowedAs::line, "Item", "an XCP grid header: \"grid headers ... are shown as written, without the translation lookup\""},
    {"81_xcp_editor_items", AllowedAs::line, "Item", "an XCP grid header: \"grid headers ... are shown as written, without the translation lookup\""},
    {"80_xcp_editor_preview", AllowedAs::line, "Poll", "an XCP grid header: \"grid headers ... are shown as written, without the translation lookup\""},
    {"81_xcp_editor_items", AllowedAs::line, "Poll", "an XCP grid header: \"grid headers ... are shown as written, without the translation lookup\""},
    {"80_xcp_editor_preview", AllowedAs::line, "Address", "an XCP grid header: \"grid headers ... are shown as written, without the translation lookup\""},
    {"80_xcp_editor_preview", AllowedAs::line, "Bytes", "an XCP grid header: \"grid headers ... are shown as written, without the translation lookup\""},
    {"lte_check", AllowedAs::line, "Start LTE Check", "\"Start/Stop: caption ... (captions untranslated)\""},
    {"lte_check", AllowedAs::line, "Stop LTE Check", "\"Start/Stop: caption ... (captions untranslated)\""},
    {"lte_check", AllowedAs::start, "# ", "the LTE Check log: its lines are the text stream the saved .log file holds, the same in either language"},
    {"lte_check", AllowedAs::start, "RSSI ", "the diagnostic row's value, from the modem's answer"},
    {"lte_check", AllowedAs::within, "状态：", "\"the status word itself is not translated\""},
    {"imu_mapping", AllowedAs::start, "Target:", "\"The labels \"Target:\", \"Model:\", \"Logger\", \"Project\", the hints and the state labels are not translated\""},
    {"imu_mapping", AllowedAs::line, "Model:", "\"The labels \"Target:\", \"Model:\", ... are not translated\""},
    {"imu_mapping", AllowedAs::line, "Logger", "\"The labels ... \"Logger\", \"Project\" ... are not translated\""},
    {"imu_mapping", AllowedAs::line, "Project", "\"The labels ... \"Logger\", \"Project\" ... are not translated\""},
    {"imu_mapping", AllowedAs::start, "● ", "\"the state labels are not translated\""},
    {"imu_mapping", AllowedAs::line, "Check fit", "the button table gives \"Check fit\" as not translated"},
    {"imu_mapping", AllowedAs::line, "Measure level", "the button table gives \"Measure level\" as not translated"},
    {"imu_mapping", AllowedAs::line, "Save to logger", "the button table gives \"Save to logger\" as not translated"},
    {"imu_mapping", AllowedAs::line, "From a log...", "the button table gives \"From a log...\" as not translated"},
    {"imu_mapping", AllowedAs::line, "Save profile...", "the button table gives \"Save profile...\" as not translated"},
    {"imu_mapping", AllowedAs::line, "Load profile...", "the button table gives \"Load profile...\" as not translated"},
    {"imu_mapping", AllowedAs::line, "Accel (g)", "a value row's label of the measurement: \"The texts of rows 5 and 6 are shown as they stand, without translation\""},
    {"imu_mapping", AllowedAs::line, "Pitch", "\"one row of value rows \"Pitch\" and \"Roll\"\", shown as written"},
    {"imu_mapping", AllowedAs::line, "Roll", "\"one row of value rows \"Pitch\" and \"Roll\"\", shown as written"},
    {"imu_mapping", AllowedAs::line, "from accel", "the tilt's source: \"The texts of rows 5 and 6 are shown as they stand, without translation\""},
    {"imu_mapping", AllowedAs::line, "KOLVEN 2 / IMU", "the model's name: \"the user sees as \"KOLVEN ZOD\", \"KOLVEN 2 / IMU\" and \"KOLVEN Zoz\"\""},
    {"imu_mapping", AllowedAs::within, "(FRONT)", "the face's code word beside its name, as the configuration stores it"},
    {"imu_mapping", AllowedAs::within, "(LEFT)", "the face's code word beside its name, as the configuration stores it"},
    {"pro_health", AllowedAs::line, "Network", "a check row's group or item name: only the listed texts \"go through tr\", the check rows are not among them"},
    {"pro_health", AllowedAs::line, "Internet via", "a check row's group or item name: only the listed texts \"go through tr\", the check rows are not among them"},
    {"pro_health", AllowedAs::line, "4G modem", "a check row's group or item name: only the listed texts \"go through tr\", the check rows are not among them"},
    {"pro_health", AllowedAs::line, "Failover", "a check row's group or item name: only the listed texts \"go through tr\", the check rows are not among them"},
    {"pro_health", AllowedAs::line, "Uploads", "a check row's group or item name: only the listed texts \"go through tr\", the check rows are not among them"},
    {"pro_health", AllowedAs::line, "Uploader", "a check row's group or item name: only the listed texts \"go through tr\", the check rows are not among them"},
    {"pro_health", AllowedAs::line, "Last upload", "a check row's group or item name: only the listed texts \"go through tr\", the check rows are not among them"},
    {"pro_health", AllowedAs::line, "Queue", "a check row's group or item name: only the listed texts \"go through tr\", the check rows are not among them"},
    {"pro_health", AllowedAs::line, "Stuck?", "a check row's group or item name: only the listed texts \"go through tr\", the check rows are not among them"},
    {"pro_health", AllowedAs::line, "Leftover files", "a check row's group or item name: only the listed texts \"go through tr\", the check rows are not among them"},
    {"pro_health", AllowedAs::line, "Copy from logger", "a check row's group or item name: only the listed texts \"go through tr\", the check rows are not among them"},
    {"pro_health", AllowedAs::line, "System", "a check row's group or item name: only the listed texts \"go through tr\", the check rows are not among them"},
    {"pro_health", AllowedAs::line, "Clock", "a check row's group or item name: only the listed texts \"go through tr\", the check rows are not among them"},
    {"42_status_strip", AllowedAs::word, "Track", "the configuration's name the scene gave (\"Track day\")"},
    {"status_strip_fit", AllowedAs::word, "Track", "the configuration's name the scene gave (\"Track day 2027-01-01 B005 W17 R3\")"},
    {"device_panel", AllowedAs::line, "none", "the panel's row texts: \"The panel does not translate the texts of these rows\""},
    {"device_panel", AllowedAs::line, "0 (hardware page revision)", "the panel's row texts: \"The panel does not translate the texts of these rows\""},
    {"sd_refused_count", AllowedAs::within, "Master", "the partition's name as the catalogue's sentences give it, the same in both languages"},
    {"sd_refused_count", AllowedAs::within, "read log count on a partition", "the logger command's own name, kept as the logger's command table names it"},
    {"sd_list", AllowedAs::line, "Master", "a partition tab: \"labelled \"Master\", \"Backup 1\" ... as they stand\""},
    {"sd_list", AllowedAs::line, "Backup 1", "a partition tab: \"labelled \"Master\", \"Backup 1\" ... as they stand\""},
    {"31_cloud_settings_", AllowedAs::word, "fleet", "a bucket's name the scene gave"},
    {"31_settings_cloud_storage", AllowedAs::word, "fleet", "a bucket's name the scene gave"},
    {"31_s3_settings_", AllowedAs::word, "fleet", "the label of the account the scene saved"},
    {"31_settings_cloud_storage", AllowedAs::line, "English", "the language list names each language in itself"},
    {"29_can_item_editor", AllowedAs::line, "500 Kbit", "a unit: a CAN rate reads \"500 followed by Kbit\""},
    {"29_can_item_editor", AllowedAs::line, "8 Mbit", "a unit: a CAN FD rate reads \"2 followed by Mbit\""},
    {"29_ftp_upload_pane", AllowedAs::word, "Depot", "an account's name the scene gave"},
    {"07_two_floating_panes", AllowedAs::line, "Fast", "the refresh-rate box's items \"Slow\", \"Medium\", \"Fast\" are \"shown as they stand, not translated\""},
    {"15_web_portal_cutout", AllowedAs::line, "Fast", "the refresh-rate box's items \"Slow\", \"Medium\", \"Fast\" are \"shown as they stand, not translated\""},
    {"75_live_chart_no_dbc", AllowedAs::line, "Fast", "the refresh-rate box's items \"Slow\", \"Medium\", \"Fast\" are \"shown as they stand, not translated\""},
    {"73_live_chart_long_names", AllowedAs::line, "Fast", "the refresh-rate box's items \"Slow\", \"Medium\", \"Fast\" are \"shown as they stand, not translated\""},
    {"23_floating", AllowedAs::line, "Fast", "the refresh-rate box's items \"Slow\", \"Medium\", \"Fast\" are \"shown as they stand, not translated\""},
    {"pro_health", AllowedAs::line, "Connect (SSH)", "\"The captions \"Connect (SSH)\" and \"Disconnect\" ... [are not looked up]\""},
    {"pro_health", AllowedAs::line, "KOLVEN Zoz: log in over SSH to see what it is doing (read only).", "the login panel's status text: \"the status line ... [is] shown as written here in both UI languages\""},
    {"pro_health", AllowedAs::start, "3 files waiting for", "a check row's detail: only the listed texts \"go through tr\", the check rows are not among them"},
    {"pro_health_trust", AllowedAs::start, "1 file(s), ", "a check row's detail: only the listed texts \"go through tr\", the check rows are not among them"},
    {"pro_health_trust", AllowedAs::line, "empty", "a check row's detail: only the listed texts \"go through tr\", the check rows are not among them"},
    {"pro_health_trust", AllowedAs::line, "idle", "a check row's detail: only the listed texts \"go through tr\", the check rows are not among them"},
    {"pro_health_trust", AllowedAs::line, "no switch to 4G in the last day", "a check row's detail: only the listed texts \"go through tr\", the check rows are not among them"},
    {"pro_health_trust", AllowedAs::line, "none in the recent log", "a check row's detail: only the listed texts \"go through tr\", the check rows are not among them"},
    {"pro_health_trust", AllowedAs::start, "not running (bucket ", "a check row's detail: only the listed texts \"go through tr\", the check rows are not among them"},
    {"pro_health_trust", AllowedAs::line, "not sent in the recent log", "a check row's detail: only the listed texts \"go through tr\", the check rows are not among them"},
    {"pro_health_trust", AllowedAs::line, "not uploading", "a check row's detail: only the listed texts \"go through tr\", the check rows are not among them"},
    {"pro_health_trust", AllowedAs::line, "off (no service)", "a check row's detail: only the listed texts \"go through tr\", the check rows are not among them"},
    {"projects_", AllowedAs::line, "KOLVEN: Not Connected", "\"or by \"Not Connected\" (not translated) when none is connected\""},
    {"projects_pane_bookmarks_unsaved", AllowedAs::start, "Bookmarks: ", "\"set the status text to \"Bookmarks: \" followed by the system's error text\""},
    {"project_save_changes", AllowedAs::line, "Save", "\"their captions are not looked up\""},
    {"project_save_changes", AllowedAs::line, "Don't Save", "\"their captions are not looked up\""},
    {"project_save_changes", AllowedAs::line, "Cancel", "\"their captions are not looked up\""},
    {"project_unsaved", AllowedAs::line, "Project is not saved. What do you want to do?", "\"Texts marked as looked up go through [the lookup]; all others are shown as written in both UI languages\""},
    {"project_unsaved", AllowedAs::line, "Save Project", "\"all others are shown as written in both UI languages\""},
    {"project_unsaved", AllowedAs::line, "Continue without saving, as:", "\"all others are shown as written in both UI languages\""},
    {"project_unsaved", AllowedAs::line, "Cancel", "\"all others are shown as written in both UI languages\""},
    {"project_run_on_cloud_review", AllowedAs::start, "Send \"", "the review's heading: \"the heading ... [is] shown as built, in English\""},
    {"project_run_on_cloud_review", AllowedAs::start, "The logger's settings are read from", "the review's settings note: \"the settings note ... [is] shown as built, in English\""},
    {"project_run_on_cloud_review", AllowedAs::start, "Writes ", "the review's files paragraph: \"the files paragraph ... [is] shown as built, in English\""},
    {"project_run_on_cloud_review", AllowedAs::start, "The configuration is built for", "a note of the review: \"the notes ... [are] shown as built, in English\""},
    {"project_run_on_cloud_review", AllowedAs::start, "No S3 settings:", "the review's go-offline warning: \"the two messages ... [are] shown as built, in English\""},

    // User and logger data the scenes put there.
    {"09_settings_encryption", AllowedAs::word, "Fleet", "an account's name the scene gave"},
    {"31_send_credentials_menu", AllowedAs::word, "Fleet", "an account's name the scene gave"},
    {"31_send_credentials_menu", AllowedAs::word, "Depot", "an account's name the scene gave"},
    {"23_cloud", AllowedAs::word, "fleet", "a bucket's and its loggers' names the scene gave"},
    {"23_cloud", AllowedAs::word, "Fleet", "a logger's name the scene gave"},
    {"23_cloud", AllowedAs::word, "test", "a logger's name the scene gave"},
    {"23_cloud_accounts", AllowedAs::start, "Access Denied: ", "the storage server's answer, shown as it came"},
    {"26_databases_detailed_tree", AllowedAs::word, "Diag", "a message of the scene's database"},
    {"26_databases_detailed_tree", AllowedAs::word, "body", "a database file's name"},
    {"76_project_databases_import_warnings", AllowedAs::word, "body", "a database file's name"},
    {"29_key_label_dialog", AllowedAs::word, "FLEET", "the key label the scene typed"},
    {"29_s3_upload_pane", AllowedAs::line, "Fleet SIM", "a SIM's name the scene gave"},
    {"29_s3_upload_pane", AllowedAs::line, "Fleet uploads", "an account's name the scene gave"},
    {"29_s3_upload_pane", AllowedAs::word, "fleet", "a bucket's name the scene gave"},
    {"29_s3_upload_pane", AllowedAs::word, "logs", "a bucket's name the scene gave"},
    {"29_snapshot_grid", AllowedAs::word, "Gear", "a signal's name"},
    {"41_export_window_channels", AllowedAs::word, "Gear", "a channel of the log"},
    {"viewer_docked", AllowedAs::start, "Eng", "a channel of the example log's database, shortened to its place"},
    {"viewer_docked", AllowedAs::start, "Vol", "a channel of the example log's database, shortened to its place"},
    {"viewer_docked", AllowedAs::start, "Coo", "a channel of the example log's database, shortened to its place"},
    {"viewer_docked", AllowedAs::start, "Spe", "a channel of the example log's database, shortened to its place"},
    {"viewer_docked", AllowedAs::start, "Gea", "a channel of the example log's database, shortened to its place"},
    {"41_export_window_channels", AllowedAs::line, "Coolant Temperature", "a channel of the log"},
    {"41_export_window_channels", AllowedAs::line, "Engine Speed", "a channel of the log"},
    {"41_export", AllowedAs::line, "logs", "the bucket the scene typed"},
    {"30_cloud_settings", AllowedAs::word, "Depot", "an account's name the scene gave"},
    {"30_cloud_settings", AllowedAs::word, "logger", "a user name the scene typed"},
    {"30_cloud_settings", AllowedAs::word, "Office", "a SIM's name the scene gave"},
    {"30_cloud_settings", AllowedAs::word, "Road", "a SIM's name the scene gave"},
    {"30_cloud_settings", AllowedAs::word, "fleet", "an access point's name the scene typed"},
    {"30_cloud_settings", AllowedAs::word, "Fleet", "an account's name the scene gave"},
    {"30_cloud_settings", AllowedAs::word, "logs", "a bucket's name the scene gave"},
    {"30_cloud_settings", AllowedAs::line, "Europe (Frankfurt) eu-central-1", "the storage region by the provider's own name"},
    {"51_bus_editor_can_filters", AllowedAs::word, "Test", "a message of the scene's database"},
    {"51_bus_editor_can_filters", AllowedAs::word, "Speed", "a message of the scene's database"},
    {"55_bus_editor_hw_filters", AllowedAs::word, "Diag", "a message of the scene's database"},
    {"53_bus_editor_lin_schedule", AllowedAs::line, "Normal", "the schedule table named in the scene's LIN description file"},
    {"80_xcp_editor_preview", AllowedAs::line, "Engine ECU", "the A2L module's name"},
    {"81_xcp_editor_items", AllowedAs::line, "Engine ECU", "the A2L module's name"},
    {"imu_mapping", AllowedAs::word, "route", "a configuration's name the scene gave"},
    {"imu_mapping", AllowedAs::word, "Bench", "a configuration's name the scene gave"},
    {"lte_check", AllowedAs::word, "Vodafone", "the operator's name the modem reports"},
    {"lte_check", AllowedAs::within, " [Modem] ", "the modem's own log line"},
    {"lte_check", AllowedAs::within, " [Kolven] ", "the logger's own log line"},
    {"lte_check", AllowedAs::within, " [App] ", "the LTE Check log's line, kept as the log file holds it"},
    {"lte_check", AllowedAs::start, "Quectel ", "the modem model the modem reports"},
    {"pro_health_trust", AllowedAs::within, "[cloud_sync]", "the Zoz's own log line"},
    {"pro_health_trust", AllowedAs::within, "Upload failed, keeping file", "the Zoz's own log line"},
    {"pro_health_trust", AllowedAs::within, "No new files found to download", "the Zoz's own log line"},
    {"project_cloud_question", AllowedAs::word, "Fleet", "a configuration's name the scene gave"},
    {"project_recent_projects", AllowedAs::within, "/media/fleet-drive/projects/Bus line 12.xml", "a project file's path"},
    {"datalogs_damaged_and_failed", AllowedAs::within, "Input/output error", "the operating system's own reason for the failed read, shown as it came"},
    {"log_body_chart", AllowedAs::word, "Current", "a signal of the scene's log"},
    {"log_body_chart", AllowedAs::word, "Gear", "a signal of the scene's log"},
    {"log_body_chart", AllowedAs::word, "Speed", "a signal of the scene's log"},
    {"scope_workspace", AllowedAs::word, "Current", "a signal of the scene's log"},
    {"scope_workspace", AllowedAs::word, "Gear", "a signal of the scene's log"},
    {"scope_workspace", AllowedAs::word, "Speed", "a signal of the scene's log"},
    {"scope_colour_window", AllowedAs::word, "Current", "a signal of the scene's log"},
    {"scope_colour_window", AllowedAs::word, "Gear", "a signal of the scene's log"},
    {"scope_colour_window", AllowedAs::word, "Speed", "a signal of the scene's log"},
    {"scope_measurements_playback", AllowedAs::start, "Engine speed ", "a channel the scene gave"},
    {"log_body_config", AllowedAs::word, "sample", "the example log's database file"},
    {"log_body_config", AllowedAs::word, "Engine", "a sending node of the example log's database"},
    {"log_body_config", AllowedAs::word, "Body", "a sending node of the example log's database"},
    {"log_body_config", AllowedAs::line, "CAN Standard", "\"Fixed texts used in cells\": the message type names of the database rows"},
    {"scope_bus_panel", AllowedAs::word, "vehicle", "a database file's name"},
    {"scope_bus_panel", AllowedAs::start, "/data", "a database file's path"},
    {"scope_bus_panel", AllowedAs::line, "CAN Standard", "\"Fixed texts used in cells\": the message type names of the database rows"},
    {"scope_bus_panel", AllowedAs::line, "Intel", "the byte order's name in the library tree's row"},
    {"scope_bus_panel", AllowedAs::line, "Unsigned", "a signal value type name of the library tree's row: \"Fixed texts used in cells\""},
    {"scope_bus_panel", AllowedAs::line, "unknown", "database data: the formula column of a signal whose conversion the database leaves unknown"},
    {"41_settings_update_host_not_found", AllowedAs::start, "OpenGL – ", "the graphics driver's own name and version"},
    {"41_settings_update_host_not_found", AllowedAs::line, "English", "the language list names each language in itself"},
};

// Hands out the table itself, not a copy. A row's position here is also its position in the flags
// of allowed_rows_used, so code that pairs the two must walk them with the same index. Rows can be
// added, removed or moved freely between builds, because an index never leaves the process:
// write_rows_used stores row_key instead.
inline const std::vector<AllowRow>& allowed_english_rows() { return kAllowedEnglish; }

// Gives the root of the source tree, below which english_of_the_program expects apps and libs. The
// sources are read while the tests run, not while they are built, so the tree must be present on
// the machine that runs them.
inline std::filesystem::path source_dir() {
  // The quoted name is looked up in the environment at run time, while the unquoted one in the
  // return below is the value fixed at build time. The variable lets a finished test program read
  // a tree that lies elsewhere, for example after a checkout was moved, without being built again.
  const char* dir = std::getenv("HALDORA_SOURCE_DIR");
  // Only an unset variable falls back to the built-in path. One that is set wins even when it is
  // empty, and the path is then empty too, so that "apps/haldora/src" is looked for from the
  // current directory. The choice is made between two C strings, and the path is made from the
  // chosen one on return.
  return dir != nullptr ? dir : HALDORA_SOURCE_DIR;
}

// The words of the program's own texts: its sources' string literals and
// the keys of its translation catalog, test code and the test kit left out.
inline const std::set<std::string, std::less<>>& english_of_the_program() {
  // The lambda runs on the first call only, and later calls get the finished set, so a process
  // with many scenes reads the tree once. A change of the environment variable or of a source file
  // after that first call has no effect in the same process. The comparator std::less<> lets
  // callers look up a string_view without first building a std::string.
  static const std::set<std::string, std::less<>> words = [] {
    // The root is taken once and reused for both the program's folder and the libraries, so all
    // words come from one tree.
    const std::filesystem::path root = source_dir();
    // Only the program's src folder is named, which leaves out apps/haldora/tests, where this
    // table lives. If the tests were read as well, each text quoted in the table, and each literal
    // of a scene, would count as one of the program's own words. Unlike the library folders below,
    // this one goes into the list without a test that it exists.
    std::vector<std::filesystem::path> roots{root / "apps" / "haldora" / "src"};
    // Passed to the directory iterator below to select its form that reports an error here instead
    // of throwing. With that form a libs folder that can't be opened gives an end iterator, so the
    // loop runs zero times and the program's own src stays the only root.
    std::error_code error;
    // Walks the direct children of libs, without going deeper. A new library is therefore picked
    // up without a change here, as long as it lies right under libs. The order of the entries is
    // unspecified, so nothing after this may count on the order of the roots. The error code
    // covers opening the folder only: a failure while stepping to the next entry still throws.
    for (const auto& lib : std::filesystem::directory_iterator(root / "libs", error)) {
      // Plain files directly in libs, such as a build script, are skipped first. The test kit is
      // left out by its exact folder name, because its literals are never drawn by the program.
      // With them in the set, more drawn words would count as untranslated and would need rows
      // here. Renaming that folder means changing this name too.
      if (!lib.is_directory() || lib.path().filename() == "testkit") continue;
      // Each library may have any of the three folders: one with src and include but no data adds
      // two roots, and one with none of them adds nothing. Naming the wanted folders, rather than
      // taking the whole library, also keeps out a tests folder beside them. Texts kept in a
      // folder of another name would be missed until it is added to this list.
      for (const char* part : {"src", "include", "data"})
        if (std::filesystem::is_directory(lib.path() / part)) roots.push_back(lib.path() / part);
    }
    // All roots go into one call, so the result is a single set in which a word used by several
    // libraries stands once. A folder missing from the roots makes the check weaker, not stricter:
    // a drawn text whose words aren't in the set is not taken for English of the program.
    return testkit::gui::english_words_of(roots);
  }();
  // The reference stays valid until the process ends, since it names a static object. It is const,
  // so no scene can change the words another scene is judged by.
  return words;
}

// The rows some scene of this process let a text through with.
inline std::vector<bool>& allowed_rows_used() {
  // One flag for each table row, all false at the start. The vector is made on the first call and
  // takes its size from the table, so a new row gets its flag without a change here. Its size
  // never changes in this header, and callers that hold the reference must not change it either,
  // because mark_allowed_rows_used and write_rows_used index it by table position.
  static std::vector<bool> used(allowed_english_rows().size(), false);
  // Returned as a changeable reference, so all callers work on the same record. As the function is
  // inline, its static is one object for the whole program, even when several test sources include
  // this header. No lock guards it, and std::vector<bool> packs its flags into shared bytes, so
  // even writes to different rows must not run at the same time on two threads.
  return used;
}
// Merges the flags of one check into the record of the process. Flags are only ever set, never
// cleared, so a row stays used once a single scene has needed it, and the order of the scenes
// doesn't matter. With three rows, a first call with {true, false, false} and a second with
// {false, false, true} leave {true, false, true}. Copying the second vector over the record would
// have lost the first row.
inline void mark_allowed_rows_used(const std::vector<bool>& used) {
  // The bound is the size of the argument, not of the table. A shorter vector leaves the remaining
  // rows as they were, and an empty one changes nothing. A longer one would index past the end of
  // the record, which operator[] doesn't check, so the flags passed in must have been made for
  // this same table and in its order.
  for (std::size_t i = 0; i < used.size(); ++i)
    if (used[i]) allowed_rows_used()[i] = true;
}

// The pictures the scenes of this process kept.
inline std::set<std::string>& pictures_kept() {
  // A set keeps each name once and in sorted order. A picture kept twice, say by a repeated scene,
  // therefore gives one line in the shard's file, and the lines don't depend on the order in which
  // the scenes ran.
  static std::set<std::string> kept;
  // Gives the set itself, so code that keeps a picture can insert its name through the reference.
  // Names have to be inserted before write_rows_used runs, as it reads the set just once and later
  // additions reach no file.
  return kept;
}
// Marks a line of a shard's file as a picture name, since row keys and names share that file. A
// row key starts with the row's scene, so the two could be confused only if a row had the scene
// "picture", and no row does. The tab belongs to the mark: a scene that merely starts with those
// letters, such as "picture_list", would still be told apart. Writer and reader should both use
// this constant, so that they can't drift apart.
inline constexpr std::string_view kPictureLine = "picture\t";

// Builds the name a row has outside its process, from its scene, its kind of match and its text.
// The reason is left out, so rewording it doesn't change the key. The scene has to be part of it
// because the same text stands in several rows: "Intel" is allowed as a line both for
// "26_databases_detailed_tree" and for "scope_bus_panel", and each of these rows must prove its
// own use. Two rows that agree in all three parts would share a key, and a use of one would then
// count for both.
inline std::string row_key(const AllowRow& row) {
  // The parts are joined by tabs, which works because no scene or text in the table holds a tab or
  // a line break, and new rows must keep to that. The kind is written as its number, so
  // renumbering the AllowedAs values changes the keys, and files from before such a change no
  // longer match. Spaces are kept exactly: the key for "Trigger " ends in a space, so a reader
  // that trims its lines would not find that row again.
  return std::string(row.scene) + '\t' + std::to_string(static_cast<int>(row.as)) + '\t' + std::string(row.text);
}

// Each process of the sharded run writes the rows its scenes used; the
// check after the last shard reads them all.
inline std::filesystem::path rows_used_file(const std::filesystem::path& dir, int shard) {
  // Only builds the path and touches nothing on disk. The shard number is part of the name so that
  // processes running at the same time never write to one file: shard 3 gets
  // "allowed-english-used-3.txt" and shard 4 a file of its own. Code that collects the files
  // should get the names from here rather than spell them again.
  return dir / ("allowed-english-used-" + std::to_string(shard) + ".txt");
}
// Saves what this process has gathered, rows first and pictures after them, one to a line. It has
// to run after the last scene, because uses marked later are not in the file. A second call in the
// same process starts the file anew from the full records, so it repeats no line. The folder must
// already exist, as opening an output stream creates a file but no directories.
inline void write_rows_used(const std::filesystem::path& dir) {
  // GoogleTest's own variable for splitting a run, counted from zero. It is absent in a run that
  // isn't sharded, which is why null is an expected value here and must be tested before the
  // number is read.
  const char* shard = std::getenv("GTEST_SHARD_INDEX");
  // Without the variable the run counts as shard 0, so a plain run writes the same file as the
  // first shard of a split one. Since std::atoi gives 0 for text that isn't a number, such a value
  // ends up there too. Opening with trunc empties what an earlier run left under this name, so old
  // uses can't hide a row that is no longer needed. It replaces this shard's file only, and files
  // of other shard numbers in the folder stay as they are.
  std::ofstream out(rows_used_file(dir, shard != nullptr ? std::atoi(shard) : 0), std::ios::trunc);
  // The flags and the rows are read with one index, in table order. A row this shard didn't use is
  // simply not written, which alone proves nothing about it: its scene may have run in another
  // shard. Only the files of all shards together show that a row is unused. If no scene marked a
  // row, the record is first made here, all false, and the file holds no row lines.
  for (std::size_t i = 0; i < allowed_english_rows().size(); ++i)
    if (allowed_rows_used()[i]) out << row_key(allowed_english_rows()[i]) << '\n';
  // Each name gets the mark in front, so a reader can take lines that start with it as pictures
  // and the others as row keys. The file is created even when there are neither rows nor pictures
  // to write, so a shard that used nothing still leaves an empty file. The stream is flushed and
  // closed when the function returns.
  for (const std::string& picture : pictures_kept()) out << kPictureLine << picture << '\n';
}

}  // namespace screens
