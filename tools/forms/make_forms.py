#!/usr/bin/env python3
"""Writes libs/haldora-ui/data/forms.json: the stored form descriptions of
the program's own 20 form layouts, in the designer-data format the form kit
reads (class, controls, order, p, size per form).

The layouts are drawn for this program here, form by form. Run it from the
repository root after a change and commit the JSON it writes:

    /usr/bin/python3 tools/forms/make_forms.py
"""
import json
import os
import sys

WF = "System.Windows.Forms."
COLOUR = "System.Drawing.Color."
SYSCOLOUR = "System.Drawing.SystemColors."
FILL = WF + "DataGridViewAutoSizeColumnMode.Fill"

# Where each type lives, for the form's construction entries.
NAMESPACES = {
    "ChartControl": "Fenwyr.Charts.", "DockingClientPanel": "Fenwyr.Docking.", "DockingManager": "Fenwyr.Docking.",
    "GradientPanel": "Fenwyr.Controls.", "FenwyrGridView": "Fenwyr.Controls.", "ToolStripEx": "Fenwyr.Controls.",
    "DataGridViewHexColumn": "Fenwyr.Controls.", "SfListView": "Fenwyr.Lists.", "TabControlAdv": "Fenwyr.Tabs.",
    "TabPageAdv": "Fenwyr.Tabs.", "PlotView": "Fenwyr.Plots.", "ComponentResourceManager": "System.ComponentModel.",
    "Container": "System.ComponentModel.",
}
COMPONENT_TYPES = {"ComponentResourceManager", "Container", "ImageList", "OpenFileDialog", "SaveFileDialog",
                   "FolderBrowserDialog", "Timer", "DataGridViewCellStyle", "DockingManager", "ContextMenuStrip"}
COLUMN_TYPES = {"DataGridViewTextBoxColumn", "DataGridViewCheckBoxColumn", "DataGridViewComboBoxColumn",
                "DataGridViewImageColumn", "DataGridViewHexColumn"}


def q(text):
    """A caption as the designer stores it: a string literal."""
    return json.dumps(text, ensure_ascii=False)


def dock(side):
    return WF + "DockStyle." + side


def anchor(*sides):
    return " | ".join(WF + "AnchorStyles." + s for s in sides)


def font(family, size, bold=False):
    text = "new System.Drawing.Font(" + q(family) + ", " + size + "f"
    if bold:
        text += ", System.Drawing.FontStyle.Bold"
    if family == "Microsoft Sans Serif":
        text += ", System.Drawing.GraphicsUnit.Point, ((byte)(0))"
    return text + ")"


def argb(*n):
    return COLOUR + "FromArgb(" + ", ".join(str(v) for v in n) + ")"


def image(name):
    return '(System.Drawing.Image)resources.GetObject("' + name + '.Image")'


class Form:
    def __init__(self, name, cls, caption, size, back=None):
        self.name = name
        self.cls = cls
        self.size = list(size)
        self.p = {"Text": q(caption) if caption is not None else '""',
                  "ClientSize": "new System.Drawing.Size(%d, %d)" % tuple(size),
                  "Name": q(name)}
        if back:
            self.p["BackColor"] = back
        self.controls = {}
        self.children = {}

    def add(self, name, type_, parent, xy=(0, 0), size=(0, 0), text=None, **props):
        assert name not in self.controls, (self.name, name)
        p = {}
        if type_ not in COMPONENT_TYPES and parent != "":
            p["Name"] = q(name)
            if type_ not in COLUMN_TYPES:
                if not (type_.startswith("ToolStrip") and type_ not in ("ToolStrip", "ToolStripEx",
                                                                        "ToolStripContainer")):
                    p["Location"] = "new System.Drawing.Point(%d, %d)" % tuple(xy)
                p["Size"] = "new System.Drawing.Size(%d, %d)" % tuple(size)
        if text is not None:
            p["HeaderText" if type_ in COLUMN_TYPES else "Text"] = q(text)
        for key, value in props.items():
            p[key.replace("__", ".")] = value
        entry = {"p": p, "parent": parent, "size": list(size), "type": type_, "xy": list(xy)}
        if type_ == "ComboBox":
            entry["items"] = []
        self.controls[name] = entry
        if parent != "":
            self.children.setdefault(parent, []).append(name)
        return name

    # Pseudo-controls: the inner panels of tool-strip and split containers.
    def panel_of(self, name, parent, xy, size, **props):
        self.controls[name] = {"p": props, "parent": parent, "size": list(size), "type": "Panel", "xy": list(xy)}
        self.children.setdefault(parent, []).append(name)

    def comp(self, name, type_, **props):
        return self.add(name, type_, "", **props)

    def style(self, name, **colours):
        return self.add(name, "DataGridViewCellStyle", "", **colours)

    def strip(self, name, parent, xy, size, items, type_="ToolStripEx", **props):
        """A tool strip and its items: (name, type, width, caption, image, display)."""
        self.add(name, type_, parent, xy, size, **props)
        for item in items:
            iname, itype, width, caption, with_image, display = (list(item) + [None] * 6)[:6]
            extra = {}
            if with_image:
                extra["Image"] = image(iname)
            if display:
                extra["DisplayStyle"] = WF + "ToolStripItemDisplayStyle." + display
            height = 25 if itype == "ToolStripSeparator" else (size[1] - 6 if size[1] > 20 else 22)
            if itype in ("ToolStripTextBox", "ToolStripComboBox"):
                height = 23
            self.add(iname, itype, name, (0, 0), (width, height), caption, **extra)

    def grid(self, name, parent, xy, size, columns, type_="DataGridView", **props):
        """A grid and its columns: (name, type, caption, width or None, extra props)."""
        self.add(name, type_, parent, xy, size, **props)
        for column in columns:
            cname, ctype, caption, width, extra = (list(column) + [None] * 5)[:5]
            extra = dict(extra or {})
            if width is not None:
                extra["Width"] = str(width)
            self.add(cname, ctype, name, (0, 0), (0, 0), caption, **extra)

    def rows(self, parent, x, y, rows, label_width=110, field_width=170, step=26):
        """Label and field rows: (label, caption, field, field type, field caption)."""
        for row in rows:
            label, caption, field, ftype, fcaption = (list(row) + [None] * 5)[:5]
            ftype = ftype or "TextBox"
            fx = x
            if label:
                self.add(label, "Label", parent, (x, y + 3), (max(6 * len(caption), 20), 13), caption,
                         AutoSize="true")
                fx = x + label_width
            if field:
                height = {"ComboBox": 21, "CheckBox": 17, "RadioButton": 17, "Button": 23,
                          "NumericUpDown": 20, "DateTimePicker": 20}.get(ftype, 20)
                width = field_width if ftype not in ("CheckBox", "RadioButton") else max(field_width, 150)
                extra = {}
                if ftype in ("CheckBox", "RadioButton"):
                    extra["AutoSize"] = "true"
                if ftype == "ComboBox":
                    extra["DropDownStyle"] = WF + "ComboBoxStyle.DropDownList"
                self.add(field, ftype, parent, (fx, y), (width, height), fcaption, **extra)
            y += step
        return y

    def buttons(self, parent, right, y, names, width=75, gap=6, **props):
        """Push buttons from the right edge leftwards: (name, caption)."""
        x = right
        for name, caption in reversed(names):
            x -= width
            self.add(name, "Button", parent, (x, y), (width, 23), caption, **props)
            x -= gap

    def to_json(self):
        order = {}
        for container, kids in self.children.items():
            order[container] = list(kids)
        p = dict(self.p)
        for name, control in self.controls.items():
            type_ = control["type"]
            if name.endswith(("__ContentPanel", "__TopToolStripPanel", "__Panel1", "__Panel2")) or name in (
                    "ContentPanel", "TopToolStripPanel"):
                continue
            p[name] = "new " + NAMESPACES.get(type_, "System.Windows.Forms.") + type_ + "()"
        for name, control in self.controls.items():
            parent = control["parent"]
            assert parent in ("", "$form") or parent in self.controls, (self.name, name, parent)
        return {"class": self.cls, "controls": self.controls, "order": order, "p": p, "size": self.size}


FORMS = []


def new_form(*args, **kwargs):
    form = Form(*args, **kwargs)
    FORMS.append(form)
    return form


# --- Small dialogs ---------------------------------------------------------

def form_keys_caption():
    f = new_form("FormKeysCaption", "FenwyrApps.Forms.FormKeysCaption", "FormKeysCaption", (264, 156))
    f.add("panel2", "Panel", "$form", (0, 0), (264, 156), BackColor=COLOUR + "White", Dock=dock("Fill"))
    f.add("panel1", "Panel", "panel2", (0, 0), (264, 18), BackColor=argb(37, 54, 69), Dock=dock("Top"))
    f.add("label1", "Label", "panel1", (10, 2), (117, 13), "Caption of the new key", AutoSize="true",
          ForeColor=COLOUR + "White")
    f.add("label2", "Label", "panel2", (12, 50), (54, 13), "Caption:", AutoSize="true")
    f.add("tbCaption", "TextBox", "panel2", (13, 66), (240, 20), MaxLength="64")
    f.add("lblKeyError", "Label", "panel2", (13, 89), (116, 13), "This caption is taken", AutoSize="true",
          ForeColor=COLOUR + "Red", Visible="false")
    f.add("btnOK", "Button", "panel2", (96, 127), (75, 23), "OK", Anchor=anchor("Bottom", "Right"))
    f.add("btnCancel", "Button", "panel2", (177, 127), (75, 23), "Cancel", Anchor=anchor("Bottom", "Right"))


def form_s3():
    f = new_form("FormS3", "FenwyrApps.Forms.FormS3", "S3 and AES Settings", (558, 124))
    f.add("label2", "Label", "$form", (12, 15), (113, 13), "Credentials file (JSON):", AutoSize="true")
    f.add("btnAES", "Button", "$form", (471, 69), (75, 23), "Generate", Anchor=anchor("Top", "Right"))
    f.add("tbAes", "TextBox", "$form", (15, 71), (450, 20), Anchor=anchor("Top", "Left", "Right"),
          Font=font("Courier New", "8.25"))
    f.add("button2", "Button", "$form", (390, 31), (75, 23), "Clear", Anchor=anchor("Top", "Right"))
    f.add("label1", "Label", "$form", (12, 55), (90, 13), "AES key (hex):", AutoSize="true")
    f.add("tbPath", "TextBox", "$form", (15, 33), (369, 20), Anchor=anchor("Top", "Left", "Right"),
          ReadOnly="true")
    f.add("button1", "Button", "$form", (471, 31), (75, 23), "Browse…", Anchor=anchor("Top", "Right"))
    f.comp("openFileDialog1", "OpenFileDialog", Filter=q("JSON files|*.json"))
    f.comp("resources", "ComponentResourceManager")


def form_encryption_options():
    f = new_form("FormEncryptionOptions", "FenwyrApps.PopupForms.FormEncryptionOptions", "FormEncryptionOptions",
                 (324, 170))
    f.add("gradientPanel1", "GradientPanel", "$form", (0, 0), (324, 170), Dock=dock("Fill"),
          BackColor=COLOUR + "White", BorderColor=COLOUR + "LightSeaGreen")
    f.add("label1", "Label", "gradientPanel1", (12, 10), (133, 17), "Encryption options", AutoSize="true",
          Font=font("Segoe UI", "9.75", bold=True))
    f.rows("gradientPanel1", 14, 40, [
        ("label2", "Key:", "cbEncryption", "ComboBox"),
        (None, None, "chbEncryptDatalog", "CheckBox", "Encrypt log files"),
        (None, None, "chbEncryptCredentials", "CheckBox", "Encrypt stored credentials"),
        (None, None, "chbLock", "CheckBox", "Lock the logger to this key"),
    ], label_width=50, field_width=240)


def form_encryption():
    f = new_form("FormEncryption", "FenwyrApps.Forms.FormEncryption", "Encryption Manager", (555, 319))
    f.add("label2", "Label", "$form", (12, 40), (36, 13), "Keys:", AutoSize="true")
    f.add("tbKeys", "TextBox", "$form", (230, 56), (313, 215), Multiline="true", ReadOnly="true",
          ScrollBars=WF + "ScrollBars.Vertical", Anchor=anchor("Top", "Bottom", "Left", "Right"),
          Font=font("Courier New", "9"))
    f.add("lbKeys", "ListBox", "$form", (15, 56), (209, 215), Anchor=anchor("Top", "Bottom", "Left"),
          ItemHeight="15", BorderStyle=WF + "BorderStyle.FixedSingle")
    f.add("panel1", "Panel", "$form", (0, 283), (555, 36), Dock=dock("Bottom"), BackColor=SYSCOLOUR + "Control")
    f.add("label1", "Label", "panel1", (12, 11), (260, 13), "The default key encrypts new configurations.",
          AutoSize="true", ForeColor=SYSCOLOUR + "ControlDark")
    f.strip("toolStrip2", "$form", (0, 0), (555, 31), [
        ("btnNewKey", "ToolStripButton", 75, "New key", True),
        ("btnImport", "ToolStripButton", 71, "Import…", True),
        ("btnExporKey", "ToolStripButton", 69, "Export…", True),
        ("toolStripSeparator1", "ToolStripSeparator", 6),
        ("btnDelete", "ToolStripButton", 64, "Delete", True),
        ("btnDefault", "ToolStripButton", 89, "Set default", True),
    ], Dock=dock("Top"), BackColor=COLOUR + "White")
    f.comp("dlgOpenWsk", "OpenFileDialog", Filter=q("Key files|*.wsk"))
    f.comp("saveFileDialog1", "SaveFileDialog", Filter=q("Key files|*.wsk"))
    f.comp("resources", "ComponentResourceManager")


def form_send_credentials_password():
    f = new_form("FormSendCredentialsPassword", "FenwyrApps.Forms.FormSendCredentialsPassword",
                 "Send Credentials Password", (356, 136))
    f.add("btnShowPass", "Button", "$form", (318, 81), (26, 22), Image=image("btnShowPass"),
          Anchor=anchor("Top", "Right"))
    f.add("tblabel", "TextBox", "$form", (98, 43), (246, 20), Visible="false", Anchor=anchor("Top", "Left", "Right"))
    f.add("cbLabel", "ComboBox", "$form", (98, 43), (246, 21), Anchor=anchor("Top", "Left", "Right"),
          DropDownStyle=WF + "ComboBoxStyle.DropDownList")
    f.add("label1", "Label", "$form", (12, 46), (36, 13), "Key:", AutoSize="true")
    f.add("btnCancel", "Button", "$form", (269, 107), (75, 23), "Cancel", Anchor=anchor("Bottom", "Right"))
    f.add("btnSend", "Button", "$form", (188, 107), (75, 23), "Send", Anchor=anchor("Bottom", "Right"))
    f.add("tbPassword", "TextBox", "$form", (98, 82), (214, 20), Anchor=anchor("Top", "Left", "Right"),
          MaxLength="64", UseSystemPasswordChar="true")
    f.add("lblPassword", "Label", "$form", (12, 85), (56, 13), "Password:", AutoSize="true")
    f.strip("toolStrip1", "$form", (0, 0), (356, 31), [
        ("btnNewKey", "ToolStripButton", 23, "New key", True, "Image"),
        ("btnImport", "ToolStripButton", 23, "Import", True, "Image"),
        ("btnExporKey", "ToolStripButton", 23, "Export", True, "Image"),
        ("toolStripSeparator1", "ToolStripSeparator", 6),
        ("btnDelete", "ToolStripButton", 23, "Delete", True, "Image"),
        ("toolStripSeparator2", "ToolStripSeparator", 6),
    ], type_="ToolStrip", Dock=dock("Top"), GripStyle=WF + "ToolStripGripStyle.Hidden")
    f.comp("components", "Container")
    f.comp("imageList1", "ImageList")
    f.comp("resources", "ComponentResourceManager")


def form_wake_up():
    f = new_form("FormWakeUp", "FenwyrApps.Forms.FormWakeUp", "Sleep/Wake Up Options", (338, 200))
    f.add("gradientPanel1", "GradientPanel", "$form", (0, 0), (338, 200), Dock=dock("Fill"))
    p = "gradientPanel1"
    f.rows(p, 12, 12, [
        ("lblTimeOut", "Sleep after (s):", "tbTimeOut"),
        ("label1", "Sleep mode:", "cbSleep", "ComboBox"),
    ], label_width=100, field_width=120)
    f.add("chbWakeOnCan0", "CheckBox", p, (12, 70), (100, 17), "Wake on CAN 0", AutoSize="true")
    f.add("chbWakeOnCan1", "CheckBox", p, (120, 70), (100, 17), "Wake on CAN 1", AutoSize="true")
    f.add("chbWakeOnMove", "CheckBox", p, (228, 70), (100, 17), "Wake on motion", AutoSize="true")
    f.add("chbWakeOnAlarm", "CheckBox", p, (12, 93), (110, 17), "Wake on alarm", AutoSize="true")
    f.add("rbEveryDay", "RadioButton", p, (30, 116), (80, 17), "Every day", AutoSize="true")
    f.add("dtpAlarm", "DateTimePicker", p, (130, 114), (90, 20), Format=WF + "DateTimePickerFormat.Time")
    f.add("lblAlarm", "Label", p, (226, 118), (40, 13), "(local)", AutoSize="true")
    f.add("rbWakeOnce", "RadioButton", p, (30, 139), (80, 17), "Once at", AutoSize="true")
    f.add("dtpAlarmOnce", "DateTimePicker", p, (130, 137), (130, 20), Format=WF + "DateTimePickerFormat.Custom")
    f.add("lblAlarmOnce", "Label", p, (266, 141), (40, 13), "(local)", AutoSize="true")
    f.add("rbAfterSleep", "RadioButton", p, (30, 162), (90, 17), "After sleep", AutoSize="true", Visible="false")
    f.add("tbPeriod", "TextBox", p, (130, 160), (60, 20), Visible="false")
    f.add("lblPeriod", "Label", p, (196, 163), (50, 13), "minutes", AutoSize="true", Visible="false")
    f.buttons(p, 326, 170, [("btnOk", "OK"), ("btnCancel", "Cancel")], Anchor=anchor("Bottom", "Right"))


def form_xcp():
    f = new_form("FormXCP", "FenwyrApps.PopupForms.FormXCP", "FormXCP", (800, 450))
    f.add("gradientPanel1", "GradientPanel", "$form", (0, 0), (800, 450), Dock=dock("Fill"))
    p = "gradientPanel1"
    f.add("label1", "Label", p, (12, 9), (80, 17), "XCP on CAN", AutoSize="true", Font=font("Segoe UI", "9.75", True))
    f.rows(p, 12, 40, [
        ("label2", "A2L file:", "cbA2l", "ComboBox"),
        ("label3", "A2L configuration:", "cbA2lConfig", "ComboBox"),
        ("label4", "Command ID (CRO):", "tbCro"),
        ("label5", "Response ID (DTO):", "tbDto"),
        ("label6", "Station address:", "tbStationAddr"),
        ("label7", "Byte order:", "cbByteOrder", "ComboBox"),
    ], label_width=120, field_width=200)
    f.add("cbRate", "ComboBox", p, (344, 40), (120, 21), DropDownStyle=WF + "ComboBoxStyle.DropDownList")
    f.add("button1", "Button", p, (470, 39), (75, 23), "Add list", Image=image("button1"))
    f.grid("gridOdt", p, (12, 200), (776, 205), [], Anchor=anchor("Top", "Bottom", "Left", "Right"),
           BackgroundColor=COLOUR + "White")
    f.add("btnOk", "Button", p, (713, 415), (75, 23), "OK", Anchor=anchor("Bottom", "Right"))


def form_ftp_popup():
    f = new_form("FormFTPPopup", "FenwyrApps.PopupForms.FormFTPPopup", "FormFTPPopup", (304, 314))
    f.add("gradientPanel1", "GradientPanel", "$form", (0, 0), (304, 314), Dock=dock("Fill"),
          BackColor=COLOUR + "White")
    p = "gradientPanel1"
    f.add("chbEnableFtp", "CheckBox", p, (12, 10), (120, 17), "Upload by FTP", AutoSize="true")
    f.add("pnlSettings", "Panel", p, (0, 32), (304, 226), Anchor=anchor("Top", "Left", "Right"))
    f.rows("pnlSettings", 12, 4, [
        ("label1", "Label:", "tbLabel"),
        ("label2", "FTP server:", "cbFtp", "ComboBox"),
        ("label3", "WiFi:", "cbWifi", "ComboBox"),
        ("label4", "Mobile:", "cbMobile", "ComboBox"),
        ("label14", "Status every (min):", "tbStatusTime"),
        ("label15", "Config every (min):", "tbCheckConfig"),
        ("label16", "Firmware every (h):", "tbFirmwareTime"),
        (None, None, "chbUploadBeforeSleep", "CheckBox", "Upload before sleep"),
        (None, None, "chbResume", "CheckBox", "Resume broken uploads"),
    ], label_width=120, field_width=138, step=24)
    for i, (name, caption) in enumerate([("btnShowFtp", "…"), ("btnShowWifi", "…"), ("btnShowMobile", "…")]):
        f.add(name, "Button", "pnlSettings", (274, 28 + 24 * i), (22, 21), caption)
    f.add("tbFtp", "TextBox", "pnlSettings", (132, 200), (40, 20), Visible="false")
    f.add("tbWifi", "TextBox", "pnlSettings", (176, 200), (40, 20), Visible="false")
    f.add("chbAutoUpdate", "CheckBox", p, (12, 262), (130, 17), "Update firmware", AutoSize="true")
    f.add("chbEncryptCredentials", "CheckBox", p, (150, 262), (140, 17), "Encrypt credentials", AutoSize="true")
    f.add("tbAeskey", "TextBox", p, (12, 285), (200, 20), Visible="false")
    f.add("btnOk", "Button", p, (217, 283), (75, 23), "OK", Anchor=anchor("Bottom", "Right"))


def form_s3_pop():
    f = new_form("FormS3Pop", "FenwyrApps.PopupForms.FormS3Pop", "FormS3Pop", (315, 379))
    f.add("gradientPanel1", "GradientPanel", "$form", (0, 0), (315, 379), Dock=dock("Fill"),
          BackColor=COLOUR + "White")
    p = "gradientPanel1"
    f.add("chbEnable", "CheckBox", p, (12, 10), (120, 17), "Upload to S3", AutoSize="true")
    f.add("panel1", "Panel", p, (0, 32), (315, 286), Anchor=anchor("Top", "Left", "Right"))
    f.rows("panel1", 12, 4, [
        ("label1", "Label:", "tbLabel"),
        ("lblS3", "S3 account:", "cbS3", "ComboBox"),
        ("label2", "Bucket:", "tbBucket"),
        ("label8", "WiFi:", "cbWifi", "ComboBox"),
        ("label9", "Mobile:", "cbMobile", "ComboBox"),
        ("lblJson", "Encryption key:", "cbEncryption", "ComboBox"),
        ("label11", "Status every (min):", "tbStatusCheckTime"),
        ("label12", "Config every (min):", "tbConfigCheckTime"),
    ], label_width=120, field_width=150, step=24)
    for i, (name, row) in enumerate([("btnShowAws", 1), ("btnShowWifi", 3), ("btnShowMobile", 4)]):
        f.add(name, "Button", "panel1", (284, 4 + 24 * row), (22, 21), "…")
    f.add("tbFirmwareCheckTime", "TextBox", "panel1", (122, 196), (60, 20), Visible="false")
    f.add("tbWifi", "TextBox", "panel1", (188, 196), (60, 20), Visible="false")
    f.rows("panel1", 12, 222, [
        (None, None, "chbUploadLogs", "CheckBox", "Upload logs"),
        (None, None, "chbUploadAll", "CheckBox", "Upload all files"),
        (None, None, "chbKeepOnDevice", "CheckBox", "Keep files on the logger"),
    ], step=22)
    f.add("chbAutoUpdate", "CheckBox", p, (12, 320), (140, 17), "Update firmware", AutoSize="true")
    f.add("chbEncryptCredentials", "CheckBox", p, (160, 320), (140, 17), "Encrypt credentials", AutoSize="true")


def form_sd_card():
    f = new_form("FormSDCard", "FenwyrApps.PopupForms.FormSDCard", "FormSDCard", (352, 347))
    f.add("gradientPanel1", "GradientPanel", "$form", (0, 0), (352, 347), Dock=dock("Fill"))
    p = "gradientPanel1"
    f.add("label1", "Label", p, (12, 9), (120, 17), "SD card", AutoSize="true", Font=font("Segoe UI", "9.75", True))
    f.add("panel1", "Panel", p, (0, 32), (352, 60), Anchor=anchor("Top", "Left", "Right"))
    f.rows("panel1", 12, 4, [
        ("label2", "Maximum log size:", "cbMaxLogSize", "ComboBox"),
        ("label3", "Maximum log time:", "cbMaxLogTime", "ComboBox"),
    ], label_width=120, field_width=150)
    f.add("chbUsePartitions", "CheckBox", p, (12, 98), (130, 17), "Use partitions", AutoSize="true")
    f.add("pnlPartitions", "Panel", p, (0, 120), (352, 180), Anchor=anchor("Top", "Left", "Right"))
    f.add("lblNumPartitions", "Label", "pnlPartitions", (12, 6), (105, 13), "Number of partitions:",
          AutoSize="true")
    f.add("numPartitions", "NumericUpDown", "pnlPartitions", (132, 3), (60, 20))
    f.add("label4", "Label", "pnlPartitions", (12, 32), (100, 13), "Partition per bus:", AutoSize="true")
    for i in range(4):
        f.add("checkCan%d" % i, "CheckBox", "pnlPartitions", (132 + 52 * i, 31), (50, 17), "CAN %d" % i,
              AutoSize="true")
    f.add("panel2", "Panel", "pnlPartitions", (0, 56), (352, 120), BorderColor=COLOUR + "Silver")
    f.add("lblDownSampling", "Label", "panel2", (12, 6), (100, 13), "Down-sampling:", AutoSize="true")
    for i in range(1, 4):
        f.add("lblDown%d" % i, "Label", "panel2", (12, 6 + 26 * i), (70, 13), "Partition %d:" % i, AutoSize="true")
        f.add("cbDown%d" % i, "ComboBox", "panel2", (132, 3 + 26 * i), (150, 21),
              DropDownStyle=WF + "ComboBoxStyle.DropDownList")
    f.add("btnOk", "Button", p, (265, 315), (75, 23), "OK", Anchor=anchor("Bottom", "Right"))


# --- Forms with grids and strips --------------------------------------------

def form_snapshots():
    f = new_form("FormSnapshots", "FenwyrApps.PopupForms.FormSnapshots", "Snapshots", (534, 335))
    f.add("gradientPanel1", "GradientPanel", "$form", (0, 31), (534, 268), Dock=dock("Fill"))
    f.add("panel3", "Panel", "$form", (0, 299), (534, 36), Dock=dock("Bottom"))
    f.strip("toolStripEx1", "$form", (0, 0), (534, 31), [
        ("btnAddFile", "ToolStripButton", 23, "New snapshot", True, "Image"),
        ("btnDeleteFile", "ToolStripButton", 23, "Delete snapshot", True, "Image"),
        ("toolStripSeparator1", "ToolStripSeparator", 6),
        ("btnAddItems", "ToolStripButton", 83, "Add items", True),
        ("btnRemoveItems", "ToolStripButton", 112, "Remove items", True),
        ("toolStripSeparator2", "ToolStripSeparator", 6),
    ], Dock=dock("Top"))
    g = "gradientPanel1"
    f.add("pnlSnapshotList", "Panel", g, (0, 0), (160, 268), Dock=dock("Left"))
    f.add("label1", "Label", "pnlSnapshotList", (8, 6), (60, 13), "Snapshots", AutoSize="true")
    f.add("lbSnapshots", "ListBox", "pnlSnapshotList", (8, 24), (146, 238), ItemHeight="15",
          Anchor=anchor("Top", "Bottom", "Left"), BorderStyle=WF + "BorderStyle.FixedSingle")
    f.add("panel1", "Panel", g, (160, 0), (374, 84), Dock=dock("Top"))
    f.rows("panel1", 8, 6, [
        ("label2", "Name:", "tbName"),
        ("label3", "Sample rate (ms):", "tbSampleRate"),
        ("label4", "Upload rate (s):", "tbUploadRate"),
    ], label_width=110, field_width=120)
    f.add("panel2", "Panel", g, (160, 84), (374, 184), Dock=dock("Fill"))
    f.add("panel4", "Panel", "panel2", (0, 0), (374, 20), Dock=dock("Top"))
    f.add("label5", "Label", "panel4", (8, 3), (80, 13), "Snapshot items", AutoSize="true")
    f.grid("gridSnapshots", "panel2", (0, 20), (374, 164), [
        ("ColItem", "DataGridViewTextBoxColumn", "Item", 160),
        ("ColIdent", "DataGridViewTextBoxColumn", "Ident", 90),
        ("ColSourceCan", "DataGridViewTextBoxColumn", "Source", None, {"AutoSizeMode":
                                                                       WF + "DataGridViewAutoSizeColumnMode.Fill"}),
    ], Dock=dock("Fill"), BackgroundColor=COLOUR + "White", DefaultCellStyle="dataGridViewCellStyle2",
           ColumnHeadersDefaultCellStyle="dataGridViewCellStyle", RowsDefaultCellStyle="dataGridViewCellStyle3",
           RowHeadersVisible="false", ContextMenuStrip="contextMenuStrip1")
    f.style("dataGridViewCellStyle", BackColor=SYSCOLOUR + "Control", Font=font("Segoe UI", "9"))
    f.style("dataGridViewCellStyle2", BackColor=SYSCOLOUR + "Window", ForeColor=SYSCOLOUR + "ControlText",
            SelectionBackColor=COLOUR + "MediumTurquoise", SelectionForeColor=COLOUR + "Black")
    f.style("dataGridViewCellStyle3", SelectionBackColor=COLOUR + "MediumTurquoise")
    f.comp("dataGridViewTextBoxColumn1", "DataGridViewTextBoxColumn", HeaderText=q("Item"))
    f.comp("dataGridViewTextBoxColumn2", "DataGridViewTextBoxColumn", HeaderText=q("Ident"))
    f.add("bntCancel", "Button", "panel3", (447, 7), (75, 23), "Cancel", Anchor=anchor("Bottom", "Right"))
    f.add("btnOk", "Button", "panel3", (366, 7), (75, 23), "OK", Anchor=anchor("Bottom", "Right"))
    f.add("contextMenuStrip1", "ContextMenuStrip", "", (0, 0), (230, 48), Name=q("contextMenuStrip1"))
    f.add("addSignalsToolStripMenuItem", "ToolStripMenuItem", "contextMenuStrip1", (0, 0), (229, 22), "Add signals…")
    f.add("addInternalChannelsToolStripMenuItem", "ToolStripMenuItem", "contextMenuStrip1", (0, 0), (229, 22),
          "Add internal channels…")
    f.comp("components", "Container")
    f.comp("resources", "ComponentResourceManager")


def form_add_items():
    f = new_form("FormAddItems", "FenwyrApps.Forms.FormAddItems", "Select Items", (868, 480))
    f.grid("gridItems", "$form", (0, 31), (868, 413), [
        ("Selected", "DataGridViewCheckBoxColumn", "", 30),
        ("Ident", "DataGridViewTextBoxColumn", "Ident", 90),
        ("Label", "DataGridViewTextBoxColumn", "Label", None, {"AutoSizeMode":
                                                                WF + "DataGridViewAutoSizeColumnMode.Fill"}),
        ("StartBit", "DataGridViewTextBoxColumn", "Start bit", 70),
        ("BitCount", "DataGridViewTextBoxColumn", "Bit count", 70),
        ("DataType", "DataGridViewTextBoxColumn", "Data type", 90),
        ("Units", "DataGridViewTextBoxColumn", "Units", 80),
    ], Dock=dock("Fill"), BackgroundColor=COLOUR + "White", BorderStyle=WF + "BorderStyle.None",
           ColumnHeadersDefaultCellStyle="dataGridViewCellStyle", DefaultCellStyle="dataGridViewCellStyle2",
           RowsDefaultCellStyle="dataGridViewCellStyle3", GridColor=SYSCOLOUR + "ControlLight",
           RowHeadersVisible="false", RowTemplate__Height="20")
    f.style("dataGridViewCellStyle", BackColor=SYSCOLOUR + "Control", Font=font("Segoe UI", "9"))
    f.style("dataGridViewCellStyle2", BackColor=SYSCOLOUR + "Window", ForeColor=SYSCOLOUR + "ControlText",
            SelectionBackColor=COLOUR + "LightSeaGreen", SelectionForeColor=SYSCOLOUR + "HighlightText")
    f.style("dataGridViewCellStyle3", BackColor=COLOUR + "WhiteSmoke")
    f.style("dataGridViewCellStyle4", Alignment=WF + "DataGridViewContentAlignment.MiddleRight")
    f.style("dataGridViewCellStyle5", Alignment=WF + "DataGridViewContentAlignment.MiddleCenter")
    for i in (1, 2, 3, 4, 5, 6, 7, 9):
        f.comp("dataGridViewTextBoxColumn%d" % i, "DataGridViewTextBoxColumn", HeaderText=q("Column %d" % i))
    f.add("panel1", "Panel", "$form", (0, 444), (868, 36), Dock=dock("Bottom"))
    f.add("btnCancel", "Button", "panel1", (781, 7), (75, 23), "Cancel", Anchor=anchor("Bottom", "Right"))
    f.add("btnOk", "Button", "panel1", (700, 7), (75, 23), "OK", Anchor=anchor("Bottom", "Right"))
    f.strip("toolStripButtons", "$form", (0, 0), (868, 31), [
        ("toolStripLabel1", "ToolStripLabel", 35, "Files:"),
        ("tcbFiles", "ToolStripComboBox", 220),
        ("toolStripSeparator1", "ToolStripSeparator", 6),
        ("tbFind", "ToolStripTextBox", 160),
        ("btnFind", "ToolStripButton", 54, "Find", True),
        ("toolStripSeparator3", "ToolStripSeparator", 6),
        ("toolStripButton5", "ToolStripButton", 80, "Select all", True),
        ("toolStripButton9", "ToolStripButton", 90, "Select none", True),
    ], Dock=dock("Top"))
    f.comp("openDialog", "OpenFileDialog", Filter=q("Database files|*.dbc;*.zdb"))
    f.comp("resources", "ComponentResourceManager")
    f.comp("timer1", "Timer", Interval="300")


def form_zvd():
    f = new_form("FormZVD", "Voverorodovo.Windows.FormZVD", None, (1495, 674))
    f.add("dockClientPnl", "DockingClientPanel", "$form", (0, 31), (1495, 643), Dock=dock("Fill"),
          BackColor=SYSCOLOUR + "Control")
    f.strip("toolStrip1", "$form", (0, 0), (1495, 31), [
        ("btnBusConfig", "ToolStripButton", 110, "Bus database", True),
        ("toolStripSeparator1", "ToolStripSeparator", 6),
        ("btnTrace", "ToolStripButton", 60, "Trace", True),
        ("btnChart", "ToolStripButton", 60, "Chart", True),
        ("btnHistogram", "ToolStripButton", 86, "Histogram", True),
        ("btnStatistic", "ToolStripButton", 80, "Statistics", True),
        ("btnMap", "ToolStripButton", 52, "Map", True),
        ("btnTrackOverlay", "ToolStripButton", 104, "Track overlay", True),
        ("btnExport", "ToolStripButton", 66, "Export", True),
        ("btnAdvancedExport", "ToolStripButton", 116, "Advanced export", True),
    ], Dock=dock("Top"))
    f.comp("components", "Container")
    f.comp("dlgSave", "SaveFileDialog")
    f.comp("dockImages", "ImageList")
    f.comp("dockManager", "DockingManager")
    f.comp("resources", "ComponentResourceManager")


def message_strip(f, parent, width):
    f.strip("toolStripEx1", parent, (3, 0), (width - 3, 31), [
        ("toolStripButton1", "ToolStripButton", 56, "New", True),
        ("btnDelete", "ToolStripButton", 64, "Delete", True),
        ("toolStripSeparator1", "ToolStripSeparator", 6),
        ("btnUp", "ToolStripButton", 23, "Up", True, "Image"),
        ("btnDown", "ToolStripButton", 23, "Down", True, "Image"),
        ("toolStripSeparator2", "ToolStripSeparator", 6),
        ("btnLink", "ToolStripButton", 53, "Link", True),
        ("btnUnlink", "ToolStripButton", 63, "Unlink", True),
        ("toolStripSeparator3", "ToolStripSeparator", 6),
        ("toolStripDropDownButton1", "ToolStripDropDownButton", 71, "Import", True),
        ("toolStripButton3", "ToolStripButton", 66, "Export", True),
    ], Dock=dock("None"))
    f.add("loadCSVToolStripMenuItem", "ToolStripMenuItem", "toolStripDropDownButton1", (0, 0), (180, 22),
          "From a CSV file…")
    f.add("loadFromCloudToolStripMenuItem", "ToolStripMenuItem", "toolStripDropDownButton1", (0, 0), (180, 22),
          "From the cloud…")


def form_messages():
    f = new_form("FormMessages", "FenwyrApps.Forms.FormMessages", "Periodic messages", (853, 501))
    f.add("toolStripContainer1", "ToolStripContainer", "$form", (0, 0), (853, 501), Dock=dock("Fill"))
    f.panel_of("ContentPanel", "toolStripContainer1", (0, 0), (853, 470))
    f.panel_of("TopToolStripPanel", "toolStripContainer1", (0, 0), (853, 31), Dock=dock("Top"))
    message_strip(f, "TopToolStripPanel", 853)
    c = "ContentPanel"
    f.add("pnlCaption", "Panel", c, (0, 0), (853, 24), Dock=dock("Top"), BackColor=argb(41, 73, 95))
    f.add("lblCaption", "Label", "pnlCaption", (6, 4), (120, 15), "Periodic messages", AutoSize="true",
          ForeColor=COLOUR + "White", Font=font("Segoe UI", "9", True))
    f.grid("gridMessages", c, (0, 24), (853, 250), [
        ("ColTxIdent", "DataGridViewTextBoxColumn", "Tx ident", 84, {"Visible": "false"}),
        ("colIdent", "DataGridViewTextBoxColumn", "Ident", 84),
        ("colType", "DataGridViewComboBoxColumn", "Type", 70),
        ("colDLC", "DataGridViewTextBoxColumn", "DLC", 40),
        ("colBRS", "DataGridViewCheckBoxColumn", "BRS", 36),
        ("colData", "DataGridViewTextBoxColumn", "Data", 170),
        ("colPeriod", "DataGridViewTextBoxColumn", "Period", 60),
        ("colDelay", "DataGridViewTextBoxColumn", "Delay", 60),
        ("colCan0", "DataGridViewCheckBoxColumn", "CAN 0", 44),
        ("colCan1", "DataGridViewCheckBoxColumn", "CAN 1", 44),
        ("colCAN2", "DataGridViewCheckBoxColumn", "CAN 2", 44),
        ("colCAN3", "DataGridViewCheckBoxColumn", "CAN 3", 44),
        ("colLogTx", "DataGridViewCheckBoxColumn", "Log", 36),
        ("colLinked", "DataGridViewImageColumn", "", 24),
        ("colAdvanced", "DataGridViewImageColumn", "", 24),
    ], Dock=dock("Fill"), BackgroundColor=COLOUR + "White", BorderStyle=WF + "BorderStyle.None",
           ColumnHeadersDefaultCellStyle="dataGridViewCellStyle", DefaultCellStyle="dataGridViewCellStyle2",
           RowsDefaultCellStyle="dataGridViewCellStyle3", GridColor=SYSCOLOUR + "ControlLight",
           ColumnHeadersHeight="24", RowHeadersVisible="false", RowTemplate__Height="22")
    f.style("dataGridViewCellStyle", BackColor=SYSCOLOUR + "Control", Font=font("Segoe UI", "9"))
    f.style("dataGridViewCellStyle2", BackColor=SYSCOLOUR + "Window", ForeColor=SYSCOLOUR + "ControlText",
            SelectionForeColor=SYSCOLOUR + "HighlightText")
    f.style("dataGridViewCellStyle3", SelectionBackColor=COLOUR + "LightSeaGreen")
    for i in range(4, 23):
        f.style("dataGridViewCellStyle%d" % i,
                Alignment=WF + "DataGridViewContentAlignment." + ("MiddleCenter" if i % 2 else "MiddleLeft"))
    f.add("pnlSide", "Panel", c, (0, 274), (853, 30), Dock=dock("Bottom"))
    f.add("btnAdd", "Button", "pnlSide", (6, 3), (90, 23), "Add signal", Image=image("btnAdd"))
    f.add("btnDel", "Button", "pnlSide", (102, 3), (100, 23), "Remove signal", Image=image("btnDel"))
    f.add("pnlAdvanced", "Panel", c, (0, 304), (853, 130), Dock=dock("Bottom"), Visible="false")
    f.grid("gridSignals", "pnlAdvanced", (0, 0), (853, 130), [
        ("dataGridViewImageColumn2", "DataGridViewImageColumn", "", 20),
        ("dataGridViewTextBoxColumn5", "DataGridViewTextBoxColumn", "Signal", 150),
        ("dataGridViewTextBoxColumn6", "DataGridViewTextBoxColumn", "Start Bit", 70),
        ("dataGridViewTextBoxColumn7", "DataGridViewTextBoxColumn", "Bit Count", 70, {"ReadOnly": "true"}),
    ], Dock=dock("Fill"), BackgroundColor=COLOUR + "White", DefaultCellStyle="dataGridViewCellStyle2",
           RowHeadersVisible="false")
    for i in (1, 2, 3, 4):
        f.comp("dataGridViewTextBoxColumn%d" % i, "DataGridViewTextBoxColumn", HeaderText=q("Column %d" % i))
    f.comp("dataGridViewHexColumn1", "DataGridViewHexColumn", HeaderText=q("Ident"))
    f.add("pnlButtons", "Panel", c, (0, 434), (853, 36), Dock=dock("Bottom"))
    f.add("btnCancel", "Button", "pnlButtons", (766, 7), (75, 23), "Cancel", Anchor=anchor("Bottom", "Right"))
    f.add("btnOk", "Button", "pnlButtons", (685, 7), (75, 23), "OK", Anchor=anchor("Bottom", "Right"))
    f.comp("components", "Container")
    f.comp("imageList1", "ImageList")
    f.comp("openFileDialog1", "OpenFileDialog", Filter=q("CSV files|*.csv"))
    f.comp("saveFileDialog1", "SaveFileDialog", Filter=q("CSV files|*.csv"))
    f.comp("resources", "ComponentResourceManager")


def form_event_message():
    f = new_form("FormEventMessage", "FenwyrApps.Forms.FormEventMessage", "Event messages", (853, 374))
    f.add("toolStripContainer1", "ToolStripContainer", "$form", (0, 0), (853, 374), Dock=dock("Fill"))
    f.panel_of("ContentPanel", "toolStripContainer1", (0, 0), (853, 343))
    f.panel_of("TopToolStripPanel", "toolStripContainer1", (0, 0), (853, 31), Dock=dock("Top"))
    message_strip(f, "TopToolStripPanel", 853)
    c = "ContentPanel"
    f.add("panel1", "Panel", c, (0, 0), (853, 20), Dock=dock("Top"), BackColor=argb(41, 73, 95))
    f.add("label1", "Label", "panel1", (6, 3), (90, 15), "Event messages", AutoSize="true",
          ForeColor=COLOUR + "White", Font=font("Segoe UI", "9", True))
    grid_props = dict(BackgroundColor=COLOUR + "White", BorderStyle=WF + "BorderStyle.None",
                      GridColor=SYSCOLOUR + "ControlLight", RowHeadersVisible="false",
                      ColumnHeadersDefaultCellStyle="dataGridViewCellStyle")
    f.add("panel2", "Panel", c, (0, 20), (853, 180), Dock=dock("Fill"))
    # The header strip labels the columns of both headerless message grids
    # below it; the three keep one column order and scroll sideways together.
    f.grid("gridHeaders", "panel2", (0, 0), (853, 22), [
        ("dataGridViewTextBoxColumn8", "DataGridViewTextBoxColumn", "TX", 67),
        ("dataGridViewTextBoxColumn9", "DataGridViewTextBoxColumn", "RX", 67),
        ("dataGridViewTextBoxColumn10", "DataGridViewTextBoxColumn", "Delay", 48),
        ("dataGridViewTextBoxColumn11", "DataGridViewTextBoxColumn", "Time Out", 70),
        ("dataGridViewTextBoxColumn12", "DataGridViewTextBoxColumn", "Attempt", 60),
        ("dataGridViewComboBoxColumn1", "DataGridViewComboBoxColumn", "Type", 120),
        ("dataGridViewCheckBoxColumn1", "DataGridViewCheckBoxColumn", "BRS", 35),
        ("dataGridViewComboBoxColumn2", "DataGridViewComboBoxColumn", "DLC", 45),
        ("dataGridViewHexColumn2", "DataGridViewHexColumn", "Data", 200),
        ("colHdrRespMask", "DataGridViewTextBoxColumn", "Expected response", 125),
        ("dataGridViewTextBoxColumn13", "DataGridViewTextBoxColumn", "Comment", 100, {"AutoSizeMode": FILL}),
    ], Dock=dock("Top"), ColumnHeadersHeight="24", **grid_props)
    f.grid("gridMessages", "panel2", (0, 22), (853, 158), [
        ("colIdent", "DataGridViewHexColumn", "TX", 67),
        ("colRxIdent", "DataGridViewHexColumn", "RX", 67),
        ("colDelay", "DataGridViewTextBoxColumn", "Delay", 48),
        ("colTimeOut", "DataGridViewTextBoxColumn", "Time Out", 70),
        ("colAttempt", "DataGridViewTextBoxColumn", "Attempt", 60),
        ("colType", "DataGridViewComboBoxColumn", "Type", 120),
        ("colBRS", "DataGridViewCheckBoxColumn", "BRS", 35),
        ("colDLC", "DataGridViewComboBoxColumn", "DLC", 45),
        ("colData", "DataGridViewHexColumn", "Data", 200),
        ("colRespMask", "DataGridViewTextBoxColumn", "Expected response", 125, {"ReadOnly": "true"}),
        ("colName", "DataGridViewTextBoxColumn", "Comment", 100, {"AutoSizeMode": FILL, "ReadOnly": "true"}),
    ], Dock=dock("Fill"), ColumnHeadersVisible="false", DefaultCellStyle="dataGridViewCellStyle2",
           RowsDefaultCellStyle="dataGridViewCellStyle3", **grid_props)
    f.add("splitter1", "Splitter", c, (0, 200), (853, 3), Dock=dock("Bottom"))
    f.add("panel3", "Panel", c, (0, 203), (853, 140), Dock=dock("Bottom"))
    f.add("panel4", "Panel", "panel3", (0, 0), (853, 20), Dock=dock("Top"), BackColor=argb(41, 73, 95))
    f.add("label2", "Label", "panel4", (6, 3), (110, 15), "Repeated messages", AutoSize="true",
          ForeColor=COLOUR + "White", Font=font("Segoe UI", "9", True))
    f.grid("gridRepeat", "panel3", (0, 20), (853, 120), [
        ("colRepTx", "DataGridViewHexColumn", "TX", 67),
        ("colRepRx", "DataGridViewHexColumn", "RX", 67),
        ("colRepDelay", "DataGridViewTextBoxColumn", "Delay", 48),
        ("colRepTImeout", "DataGridViewTextBoxColumn", "Time Out", 70),
        ("colRepAttempt", "DataGridViewTextBoxColumn", "Attempt", 60),
        ("colRepMsgType", "DataGridViewComboBoxColumn", "Type", 120),
        ("colRepBrs", "DataGridViewCheckBoxColumn", "BRS", 35),
        ("colRepDlc", "DataGridViewComboBoxColumn", "DLC", 45),
        ("colRepData", "DataGridViewHexColumn", "Data", 200),
        ("colRepRespMask", "DataGridViewTextBoxColumn", "Expected response", 125, {"ReadOnly": "true"}),
        ("colRepName", "DataGridViewTextBoxColumn", "Comment", 100, {"AutoSizeMode": FILL, "ReadOnly": "true"}),
    ], Dock=dock("Fill"), ColumnHeadersVisible="false", DefaultCellStyle="dataGridViewCellStyle4", **grid_props)
    f.style("dataGridViewCellStyle", BackColor=SYSCOLOUR + "Control", Font=font("Segoe UI", "9"))
    f.style("dataGridViewCellStyle2", BackColor=SYSCOLOUR + "Window", ForeColor=SYSCOLOUR + "ControlText",
            SelectionBackColor=COLOUR + "LightGray", SelectionForeColor=COLOUR + "Black")
    f.style("dataGridViewCellStyle3", BackColor=COLOUR + "WhiteSmoke")
    f.style("dataGridViewCellStyle4", BackColor=SYSCOLOUR + "Window", ForeColor=SYSCOLOUR + "ControlText",
            SelectionBackColor=COLOUR + "LightGray", SelectionForeColor=COLOUR + "Black")
    for i in range(5, 27):
        f.style("dataGridViewCellStyle%d" % i,
                Alignment=WF + "DataGridViewContentAlignment." + ("MiddleCenter" if i % 2 else "MiddleLeft"))
    f.comp("components", "Container")
    f.comp("imageList1", "ImageList")
    f.comp("openFileDialog1", "OpenFileDialog", Filter=q("CSV files|*.csv"))
    f.comp("saveFileDialog1", "SaveFileDialog", Filter=q("CSV files|*.csv"))
    f.comp("resources", "ComponentResourceManager")


def form_trigger():
    # The list at the left, the wizard panel (284 wide) at the right, the
    # "Current Trigger" text under the list; the pane lays the three out.
    f = new_form("FormTrigger", "FenwyrApps.Forms.FormTrigger", "Triggers", (880, 504))
    f.add("pnlTriggerText", "Panel", "$form", (0, 446), (596, 58), Dock=dock("Bottom"))
    f.add("lblTrigger", "Label", "pnlTriggerText", (8, 6), (580, 48), "", Anchor=anchor("Top", "Bottom", "Left",
                                                                                           "Right"))
    f.grid("gridTriggers", "$form", (0, 31), (596, 415), [
        ("ColActive", "DataGridViewCheckBoxColumn", "Active", 45),
        ("dataGridViewImageColumn1", "DataGridViewImageColumn", "", 20),
        ("ColName", "DataGridViewTextBoxColumn", "Trigger Name", 150),
        ("ColTrigger", "DataGridViewTextBoxColumn", "Trigger Description", None,
         {"AutoSizeMode": WF + "DataGridViewAutoSizeColumnMode.Fill", "ReadOnly": "true"}),
    ], type_="FenwyrGridView", Dock=dock("Fill"), BackgroundColor=COLOUR + "White",
           BorderStyle=WF + "BorderStyle.None", CellBorderStyle=WF + "DataGridViewCellBorderStyle.None",
           DefaultCellStyle="dataGridViewCellStyle", RowHeadersVisible="false",
           RowTemplate__DefaultCellStyle__SelectionBackColor=COLOUR + "PaleTurquoise")
    f.style("dataGridViewCellStyle", BackColor=SYSCOLOUR + "Window", ForeColor=SYSCOLOUR + "ControlText",
            SelectionBackColor=COLOUR + "LightSeaGreen", SelectionForeColor=SYSCOLOUR + "HighlightText")
    f.comp("resources", "ComponentResourceManager")
    f.add("pnlNewTrigger", "GradientPanel", "$form", (596, 31), (284, 473), Dock=dock("Right"))
    f.strip("toolStrip2", "$form", (0, 0), (880, 31), [
        ("btnNewTrigger", "ToolStripButton", 100, "New Trigger", True),
        ("btnEdittrigger", "ToolStripButton", 96, "Edit Trigger", True),
        ("btnDeleteTrigger", "ToolStripButton", 106, "Delete Trigger", True),
    ], Dock=dock("Top"))
    n = "pnlNewTrigger"
    f.add("pnlCaption", "Panel", n, (0, 0), (284, 26), Dock=dock("Top"), BackColor=argb(220, 230, 240))
    f.add("lblCaption", "Label", "pnlCaption", (8, 5), (260, 16), "New trigger", AutoSize="true",
          Font=font("Segoe UI", "9"))
    f.add("pnlButtons", "Panel", n, (0, 437), (284, 36), Dock=dock("Bottom"))
    f.buttons("pnlButtons", 276, 7, [("btnBack", "< Back"), ("btnNext", "Next"), ("btnCancel", "Cancel")],
              Anchor=anchor("Bottom", "Right"))
    page = dict(xy=(0, 26), size=(284, 411))

    def new_page(name, visible=False):
        props = {"Dock": dock("Fill")}
        if not visible:
            props["Visible"] = "false"
        f.add(name, "Panel", n, page["xy"], page["size"], **props)
        return name

    p = new_page("pnlTriggerAction", visible=True)
    f.rows(p, 10, 12, [
        ("label6", "Trigger name:", "tbTriggerName"),
        ("label13", "Action:", "cbAction", "ComboBox"),
    ], label_width=100, field_width=164)
    f.rows(p, 10, 64, [
        ("lblLogTime", "Log time:", "tbLogTime"),
        ("lblPreTrigger", "Pre-trigger:", "tbPreTrigger"),
        ("lblDebounce", "Debounce (ms):", "tbDebounce"),
    ], label_width=100, field_width=120)
    f.add("lblLogTime1", "Label", p, (236, 67), (20, 13), "s", AutoSize="true")
    f.add("lblPreTrigger1", "Label", p, (236, 93), (20, 13), "s", AutoSize="true")
    f.add("chbNewFile", "CheckBox", p, (10, 146), (200, 17), "Start a new log file", AutoSize="true")
    f.add("rbAfterFirst", "RadioButton", p, (10, 172), (260, 17), "\u0410fter the First trigger event",
          AutoSize="true")
    f.add("rbAfterLast", "RadioButton", p, (10, 195), (260, 17), "\u0410fter the Last trigger event",
          AutoSize="true")
    f.add("panel2", "Panel", p, (10, 284), (264, 1), BackColor=COLOUR + "Silver",
          Anchor=anchor("Top", "Left", "Right"))
    f.add("lblInitialState", "Label", p, (10, 295), (120, 13), "Initial state", AutoSize="true")
    f.add("cbInitialState", "ComboBox", p, (10, 311), (115, 21), DropDownStyle=WF + "ComboBoxStyle.DropDownList")

    p = new_page("pnlTriggerType")
    f.add("label1", "Label", p, (10, 12), (200, 13), "What starts the trigger?", AutoSize="true")
    f.rows(p, 20, 34, [
        (None, None, "rbTriggerByCANID", "RadioButton", "A CAN message"),
        (None, None, "rbTriggerByParameter", "RadioButton", "A signal of the bus database"),
        (None, None, "rbTriggerByDM1", "RadioButton", "A DM1 message"),
        (None, None, "rbTriggerByDigital", "RadioButton", "A digital input"),
        (None, None, "rbChannelsTrigger", "RadioButton", "An internal channel"),
    ], field_width=250, step=23)
    f.rows(p, 10, 156, [("label2", "Bus:", "cbBus", "ComboBox")], label_width=100, field_width=120)
    f.add("chbUseLED", "CheckBox", p, (10, 192), (200, 17), "Use LED", AutoSize="true")
    f.rows(p, 10, 216, [("lblLed", "LED:", "cbLedNum", "ComboBox")], label_width=100, field_width=120)
    f.add("btnLed", "Button", p, (110, 246), (120, 23), "Customize LED")

    p = new_page("pnlLed")
    f.add("lblDefaultState", "Label", p, (10, 15), (200, 13), "Trigger is Not Active", AutoSize="true")
    f.add("cbDefaultState", "ComboBox", p, (10, 31), (140, 21), DropDownStyle=WF + "ComboBoxStyle.DropDownList")
    f.add("lblWhenActive", "Label", p, (10, 63), (200, 13), "Trigger is Active", AutoSize="true")
    f.add("cbWhenActive", "ComboBox", p, (10, 79), (140, 21), DropDownStyle=WF + "ComboBoxStyle.DropDownList")
    f.add("lblLedDuration", "Label", p, (10, 111), (200, 13), "Active Indication Time (sec)", AutoSize="true")
    f.add("tbLedDuration", "TextBox", p, (10, 127), (100, 20))
    f.add("btnOkLed", "Button", p, (10, 165), (75, 23), "OK")

    p = new_page("pnlTriggerByParameter")
    f.add("pnlLibrary", "Panel", p, (0, 0), (284, 240), Dock=dock("Top"))
    f.add("pnlItemCondition", "Panel", p, (0, 240), (284, 171), Dock=dock("Fill"))
    f.rows("pnlItemCondition", 10, 8, [
        ("lblCondition1", "Condition:", "cbCondition", "ComboBox"),
        ("lblValue", "Value:", "tbValue1"),
        ("lblValue2", "Value 2:", "tbValue2"),
    ], label_width=80, field_width=140)

    p = new_page("pnlTriggerByMessage")
    f.add("pnlLibraryMessage", "Panel", p, (0, 0), (284, 240), Dock=dock("Top"))
    f.rows(p, 10, 248, [("label3", "CAN ident:", "tbCANId")], label_width=80, field_width=140)

    p = new_page("pnlTriggerByDM1")
    f.rows(p, 10, 12, [
        ("label10", "Condition:", "cbConditionDM1", "ComboBox"),
    ], label_width=100, field_width=164)
    f.add("chbSourceAddress", "CheckBox", p, (10, 42), (105, 17), "Source address:", AutoSize="true")
    f.add("tbSourceAddress", "TextBox", p, (120, 40), (60, 20))
    f.add("lblCondition2", "Label", p, (186, 43), (40, 13), "(hex)", AutoSize="true")

    p = new_page("pnlTriggerByDigital")
    f.rows(p, 10, 12, [
        ("label7", "Digital input:", "cbDigitalChannel", "ComboBox"),
        ("label8", "Condition:", "cbConditionDigital", "ComboBox"),
    ], label_width=100, field_width=164)

    p = new_page("pnlTriggerByInternalChannel")
    f.rows(p, 10, 12, [
        ("label11", "Channel type:", "cbInternalType", "ComboBox"),
        ("label12", "Channel:", "cbInternalChannel", "ComboBox"),
        ("label15", "Operand", "cbConditionInternal", "ComboBox"),
        ("lblInternalValue", "Value:", "tbInternalValue1"),
        ("lblInternalValue2", "Value 2:", "tbInternalValue2"),
    ], label_width=100, field_width=164)
    f.add("lblInternalChannelInfo", "Label", p, (10, 150), (264, 40),
          "No channels are available for the selected type.", ForeColor=COLOUR + "Red")

    p = new_page("pnlTriggerLogic")
    f.add("label14", "Label", p, (10, 12), (200, 13), "Combine with the previous trigger:", AutoSize="true")
    f.add("cbLogic", "ComboBox", p, (10, 30), (180, 21), DropDownStyle=WF + "ComboBoxStyle.DropDownList")
    # Kept from the earlier layout; the wizard never shows this page.
    f.add("rbAddAnother", "RadioButton", p, (10, 62), (220, 17), "Add another trigger", AutoSize="true")
    f.add("label4", "Label", p, (10, 90), (120, 13), "Signal of the library:", AutoSize="true")
    f.add("label5", "Label", p, (10, 110), (200, 13), "No signal chosen", AutoSize="true", ForeColor=COLOUR + "Gray")
    f.add("pictureBox1", "PictureBox", p, (10, 130), (150, 150), Image="global::FenwyrApps.Properties.Resources.trigger",
          SizeMode=WF + "PictureBoxSizeMode.Zoom")

    p = new_page("pnlFinish")
    f.add("panel4", "Panel", p, (0, 0), (284, 10), Dock=dock("Top"))
    f.add("rbFinishTrigger", "RadioButton", p, (10, 15), (220, 17), "Finish Trigger", AutoSize="true")


def form_mobile_ftp():
    # Each page is one back panel: the tool strip across the top, the list
    # holder at the left and the editor panel beside it. The editor widens
    # the holder over the editor panel while nothing is being edited, and
    # lays the tab page and its back panel over the whole form when a caller
    # fixes the page.
    f = new_form("FormMobileFtp", "FenwyrApps.FormMobileFtp", "Cloud Settings", (509, 348))
    f.add("tabControl1", "TabControl", "$form", (0, 0), (509, 348), Dock=dock("Fill"))
    tabs = [("tabPage1", "Mobile"), ("tabPage2", "FTP Settings"), ("tabPage3", "Cloud Storage"),
            ("tabPage4", "Wi-Fi")]
    for name, caption in tabs:
        f.add(name, "TabPage", "tabControl1", (4, 22), (501, 322), caption, BackColor=COLOUR + "White")

    def page(tab, back, strip, items, holder, listbox, editor, title_panel, title_label, title):
        f.add(back, "Panel", tab, (0, 0), (501, 322), Dock=dock("Fill"), BackColor=COLOUR + "White")
        f.strip(strip, back, (0, 0), (501, 25), [(n, "ToolStripButton", 23, c, True, "Image") for n, c in items],
                Dock=dock("Top"), GripStyle=WF + "ToolStripGripStyle.Hidden")
        f.add(holder, "Panel", back, (0, 25), (160, 297), Dock=dock("Left"))
        f.add(listbox, "ListBox", holder, (3, 3), (154, 291), ItemHeight="15",
              Anchor=anchor("Top", "Bottom", "Left", "Right"), BorderStyle=WF + "BorderStyle.FixedSingle")
        f.add(editor, "Panel", back, (160, 25), (341, 297), Dock=dock("Fill"), BackColor=SYSCOLOUR + "Control")
        f.add(title_panel, "Panel", editor, (0, 0), (341, 22), Dock=dock("Top"), BackColor=argb(41, 73, 95))
        f.add(title_label, "Label", title_panel, (6, 4), (100, 13), title, AutoSize="true",
              ForeColor=COLOUR + "White")

    def ok_cancel(editor, ok, cancel):
        f.buttons(editor, 333, 267, [(ok, "OK"), (cancel, "Cancel")], Anchor=anchor("Bottom", "Right"))

    # Mobile.
    page("tabPage1", "pnlBackMobile", "toolStripEx1", [("btnNewMobile", "New"), ("btnEditmobile", "Edit"),
                                                       ("btnDelMobile", "Delete")],
         "panel3", "lbMobile", "pnlMobileSettings", "panel1", "label1", "Mobile network")
    m = "pnlMobileSettings"
    f.rows(m, 8, 30, [
        ("label2", "Label:", "tbLabel"),
        ("label3", "User:", "tbUserMobile"),
        ("label4", "Password:", "tbPassMobile"),
        (None, None, "chbUseAPN", "CheckBox", "Use an APN"),
        ("lblAPN", "APN:", "tbAPN"),
        ("label5", "Time-out (min):", "tbTimeout"),
        ("label6", "Time source:", "cbRealtimeSource", "ComboBox"),
        ("lblNtp", "NTP server:", "tbNtp"),
    ], label_width=110, field_width=180, step=24)
    # The PIN belongs to the record but has no control of its own.
    f.add("chbUsePIN", "CheckBox", m, (8, 222), (150, 17), "Use a PIN", AutoSize="true", Visible="false")
    f.add("lblPIN", "Label", m, (8, 249), (24, 13), "PIN:", AutoSize="true", Visible="false")
    f.add("tbPIN", "TextBox", m, (118, 246), (180, 20), Visible="false")
    ok_cancel(m, "btnOkMob", "btnCancelMob")

    # FTP Settings.
    page("tabPage2", "pnlBackFtp", "toolStripEx3", [("btnNewFtp", "New"), ("btnEdit", "Edit"), ("btnDelete", "Delete")],
         "panel5", "lbFtp", "pnlFtpSetting", "panel7", "label18", "FTP server")
    p = "pnlFtpSetting"
    f.rows(p, 8, 30, [("label19", "Label:", "tbFtpLabel")], label_width=110, field_width=180, step=24)
    f.add("rbServer", "RadioButton", p, (118, 54), (80, 17), "By name", AutoSize="true")
    f.add("rbIP", "RadioButton", p, (204, 54), (94, 17), "By IP address", AutoSize="true")
    f.add("lblServer", "Label", p, (8, 81), (42, 13), "Server:", AutoSize="true")
    # One place for both boxes: the choice above shows one of them.
    f.add("tbServerName", "TextBox", p, (118, 78), (180, 20))
    f.add("tbServerIP", "TextBox", p, (118, 78), (180, 20), Visible="false")
    f.rows(p, 8, 102, [
        ("label20", "Mode:", "cbMode", "ComboBox"),
        ("label21", "Type:", "cbType", "ComboBox"),
        ("label22", "Port:", "tbPort"),
        ("label23", "User:", "tbUserFTP"),
        ("label24", "Password:", "tbPassFTP"),
    ], label_width=110, field_width=180, step=24)
    ok_cancel(p, "btnOkFtp", "btnCancelFtp")

    # Cloud Storage.
    page("tabPage3", "pnlBackS3", "toolStripEx4", [("toolStripButton7", "New"), ("btnEditS3", "Edit"),
                                                   ("btnDelS3", "Delete")],
         "panel4", "lbS3", "pnlS3", "panel9", "label26", "Cloud storage")
    s = "pnlS3"
    f.rows(s, 8, 30, [
        ("lblS3Type", "Storage:", "cbS3Type", "ComboBox"),
        ("lblRegion", "Region:", "cbRegion", "ComboBox"),
        ("lblEndpoint", "Endpoint:", "tbEndpoint"),
        ("label28", "Bucket:", "tbBucket"),
        ("label29", "Connection:", "cbConnType", "ComboBox"),
        ("label31", "Port:", "tbPortS3"),
        ("label16", "Access Key:", "tbAccess"),
        ("label15", "Secret Key:", "tbSecret"),
    ], label_width=110, field_width=180, step=24)
    # The region of the types other than AWS S3 is typed.
    f.add("tbRegion", "TextBox", s, (118, 54), (180, 20), Visible="false")
    # In the key pair's place, for Google Cloud Storage only.
    f.add("pnlJson", "Panel", s, (8, 174), (325, 46), Visible="false")
    f.add("label30", "Label", "pnlJson", (0, 3), (130, 13), "Service account file:", AutoSize="true")
    f.add("tbJson", "TextBox", "pnlJson", (0, 20), (240, 20))
    f.add("button1", "Button", "pnlJson", (246, 18), (75, 23), "Browse")
    ok_cancel(s, "btnOkS3", "btnCancelS3")

    # Wi-Fi: kept in the form, never shown.
    page("tabPage4", "pnlWifiBack", "toolStripEx2", [("btnNewWifi", "New"), ("btnEditWifi", "Edit"),
                                                     ("btnDelWifi", "Delete")],
         "panel2", "lbWifi", "pnlWifi", "panel6", "label7", "Wi-Fi network")
    w = "pnlWifi"
    f.rows(w, 8, 30, [
        ("label8", "Label:", "tbLabelWifi"),
        ("label9", "SSID:", "tbSsid"),
        ("label10", "Password:", "tbWiFiPass"),
        ("label11", "Security:", "cbSecType", "ComboBox"),
        ("lblNtpWifi", "NTP server:", "tbNtpWifi"),
        ("label12", "Time source:", "cbRealtimeWifi", "ComboBox"),
        ("label13", "Time-out (min):", "tbTimeoutWifi"),
        (None, None, "chbDhcp", "CheckBox", "Address by DHCP"),
    ], label_width=110, field_width=180, step=24)
    f.add("pnlDhcp", "Panel", w, (8, 222), (325, 44), Visible="false")
    f.rows("pnlDhcp", 0, 0, [("label14", "Address:", "tbWifiIp"), ("label17", "Mask:", "tbMask")],
           label_width=60, field_width=100, step=22)
    f.rows("pnlDhcp", 166, 0, [("label25", "Gateway:", "tbGateway"), ("label27", "DNS:", "tbDns")],
           label_width=56, field_width=100, step=22)
    ok_cancel(w, "btnOkWifi", "button2")
    f.strip("toolStripEx5", w, (0, 272), (341, 25), [
        ("btnNewS3", "ToolStripButton", 23, "New", False, "Image"),
        ("toolStripButton6", "ToolStripButton", 23, "Copy", True, "Image"),
        ("toolStripButton8", "ToolStripButton", 23, "Scan", True, "Image"),
        ("toolStripButton9", "ToolStripButton", 23, "Import", True, "Image"),
        ("toolStripButton10", "ToolStripButton", 23, "Export", True, "Image"),
    ], Dock=dock("Bottom"), Visible="false")
    f.strip("toolStrip2", w, (0, 247), (341, 25), [
        ("toolStripButton1", "ToolStripButton", 23, "Copy", True, "Image"),
        ("toolStripButton2", "ToolStripButton", 23, "Paste", True, "Image"),
        ("toolStripButton3", "ToolStripButton", 23, "Check", True, "Image"),
        ("toolStripButton4", "ToolStripButton", 23, "Import", True, "Image"),
        ("toolStripButton5", "ToolStripButton", 23, "Export", True, "Image"),
    ], type_="ToolStrip", GripStyle=WF + "ToolStripGripStyle.Hidden", Visible="false")
    f.comp("dlgOpenJson", "OpenFileDialog", Filter=q("JSON|*.json"))
    f.comp("resources", "ComponentResourceManager")


def form_export_options():
    f = new_form("FormExportOptions", "Voverorodovo.Windows.FormExportOptions", "Export data", (685, 335))
    f.add("pnlClient", "Panel", "$form", (0, 0), (685, 299), Dock=dock("Fill"))
    f.add("pnlButtons", "Panel", "$form", (0, 299), (685, 36), Dock=dock("Bottom"))
    f.buttons("pnlButtons", 673, 7, [("btnProcess", "Export"), ("btnCancel", "Cancel")],
              Anchor=anchor("Bottom", "Right"))
    f.add("tabControlExport", "TabControl", "pnlClient", (0, 0), (685, 299), Dock=dock("Fill"))
    for name, caption in [("tabGeneral", "General"), ("tabFiles", "Files"), ("tabChannels", "Channels"),
                          ("tabResampling", "Resampling"), ("tabLibrary", "Library")]:
        f.add(name, "TabPage", "tabControlExport", (4, 22), (677, 273), caption, BackColor=COLOUR + "White")
    g = "tabGeneral"
    f.add("lblOutputLocation", "Label", g, (12, 12), (90, 13), "Output folder:", AutoSize="true")
    f.add("rbSameFolder", "RadioButton", g, (30, 32), (200, 17), "The folder of each log", AutoSize="true")
    f.add("rbCustomFolder", "RadioButton", g, (30, 55), (120, 17), "This folder:", AutoSize="true")
    f.add("edtLocation", "TextBox", g, (150, 54), (430, 20), Anchor=anchor("Top", "Left", "Right"))
    f.add("btnBrowse", "Button", g, (586, 52), (75, 23), "Browse…", Anchor=anchor("Top", "Right"))
    f.rows(g, 12, 90, [
        ("label2", "File format:", "cbFileFormat", "ComboBox"),
    ], label_width=138, field_width=200)
    f.add("cbDateTimeFormat", "ComboBox", g, (150, 116), (200, 21), DropDownStyle=WF + "ComboBoxStyle.DropDownList")
    f.add("cbMerge", "CheckBox", g, (12, 146), (200, 17), "Merge the logs into one file", AutoSize="true")
    f.add("lbFiles", "SfListView", "tabFiles", (0, 0), (677, 273), Dock=dock("Fill"))
    f.add("toolStripContainer1", "ToolStripContainer", "tabChannels", (0, 0), (677, 273), Dock=dock("Fill"))
    f.panel_of("toolStripContainer1__ContentPanel", "toolStripContainer1", (0, 0), (677, 248))
    f.panel_of("toolStripContainer1__TopToolStripPanel", "toolStripContainer1", (0, 0), (677, 25), Dock=dock("Top"))
    f.strip("toolStrip1", "toolStripContainer1__TopToolStripPanel", (3, 0), (200, 25), [
        ("btnCheckAllChannels", "ToolStripButton", 23, "Check all", True, "Image"),
        ("btnUncheckAllChannels", "ToolStripButton", 23, "Uncheck all", True, "Image"),
    ], Dock=dock("None"))
    f.grid("gridItems", "toolStripContainer1__ContentPanel", (0, 0), (677, 248), [
        ("colCheck", "DataGridViewCheckBoxColumn", "", 30),
        ("colName", "DataGridViewTextBoxColumn", "Channel", None, {"AutoSizeMode":
                                                                   WF + "DataGridViewAutoSizeColumnMode.Fill"}),
        ("colUnits", "DataGridViewTextBoxColumn", "Units", 80),
    ], Dock=dock("Fill"), BackgroundColor=COLOUR + "White", BorderStyle=WF + "BorderStyle.None",
           ColumnHeadersDefaultCellStyle="dataGridViewCellStyle", DefaultCellStyle="dataGridViewCellStyle2",
           RowsDefaultCellStyle="dataGridViewCellStyle3", RowHeadersVisible="false")
    f.style("dataGridViewCellStyle", BackColor=SYSCOLOUR + "Control", Font=font("Segoe UI", "9"))
    f.style("dataGridViewCellStyle2", BackColor=SYSCOLOUR + "Window", ForeColor=SYSCOLOUR + "ControlText",
            SelectionBackColor=COLOUR + "LightSeaGreen", SelectionForeColor=SYSCOLOUR + "HighlightText")
    f.style("dataGridViewCellStyle3", BackColor=COLOUR + "WhiteSmoke")
    f.comp("dataGridViewTextBoxColumn1", "DataGridViewTextBoxColumn", HeaderText=q("Channel"))
    f.comp("dataGridViewTextBoxColumn2", "DataGridViewTextBoxColumn", HeaderText=q("Units"))
    r = "tabResampling"
    # The tick that switches resampling on; the body below it is one group
    # of rate and method, then the time group that needs synced time axes.
    f.add("cbResample", "CheckBox", r, (12, 12), (200, 17), "Use resampling when processing data", AutoSize="true")
    lists = dict(DropDownStyle=WF + "ComboBoxStyle.DropDownList")
    f.add("lblSamplingRate", "Label", r, (32, 43), (70, 13), "Sampling rate", AutoSize="true")
    f.add("numSamplingRate", "NumericUpDown", r, (35, 59), (68, 20))
    f.add("cbResamplingRateUnits", "ComboBox", r, (109, 58), (47, 21), **lists)
    f.add("lblResamplingMethod", "Label", r, (159, 43), (43, 13), "Method", AutoSize="true")
    f.add("cbResampleMethod", "ComboBox", r, (162, 58), (121, 21), **lists)
    f.add("cbSyncTimeAxes", "CheckBox", r, (12, 90), (128, 17), "Use synced time axes", AutoSize="true")
    f.add("lblStartResamplingFrom", "Label", r, (32, 116), (123, 13), "Starting resampling from", AutoSize="true")
    f.add("cbTimeAlign", "ComboBox", r, (157, 113), (184, 21), **lists)
    f.add("lblResampleBeforeBegin", "Label", r, (32, 143), (172, 13), "Before first sample in each channel",
          AutoSize="true")
    f.add("cbResampleBeforeBegin", "ComboBox", r, (210, 140), (131, 21), **lists)
    f.add("lblResampleAfterEnd", "Label", r, (32, 170), (165, 13), "After last sample in each channel",
          AutoSize="true")
    f.add("cbResampleAfterEnd", "ComboBox", r, (210, 167), (131, 21), **lists)
    f.comp("dlgFile", "SaveFileDialog")
    f.comp("dlgFolder", "FolderBrowserDialog")
    f.comp("resources", "ComponentResourceManager")


def strip_container(f, name, parent, size, dock_style="Fill"):
    f.add(name, "ToolStripContainer", parent, (0, 0), size, Dock=dock(dock_style))
    f.panel_of(name + "__ContentPanel", name, (0, 0), (size[0], size[1] - 25))
    f.panel_of(name + "__TopToolStripPanel", name, (0, 0), (size[0], 25), Dock=dock("Top"))


def form_scope():
    f = new_form("FormScope", "Voverorodovo.Windows.FormScope", "Voverorodovo", (880, 542))
    midnight = COLOUR + "MidnightBlue"
    f.add("toolStripContainer3", "ToolStripContainer", "$form", (0, 0), (880, 542), Dock=dock("Fill"))
    f.panel_of("toolStripContainer3__ContentPanel", "toolStripContainer3", (0, 0), (880, 542), Dock=dock("Fill"))
    f.panel_of("toolStripContainer3__TopToolStripPanel", "toolStripContainer3", (0, 0), (880, 0), Dock=dock("Top"))
    # The export strip is kept hidden: the log tab exports.
    f.add("toolStrip", "ToolStripEx", "toolStripContainer3__TopToolStripPanel", (3, 0), (100, 25),
          Dock=dock("None"), Visible="false")
    f.add("btnExport", "ToolStripButton", "toolStrip", (0, 0), (66, 22), "Export", Image=image("btnExport"))
    f.add("mainContainer", "SplitContainer", "toolStripContainer3__ContentPanel", (0, 0), (880, 542),
          Dock=dock("Fill"), SplitterDistance="230", SplitterWidth="4", FixedPanel=WF + "FixedPanel.Panel1",
          BackColor=argb(224, 224, 224))
    f.panel_of("mainContainer__Panel1", "mainContainer", (0, 0), (230, 542), Dock=dock("Left"))
    f.panel_of("mainContainer__Panel2", "mainContainer", (234, 0), (646, 542), Dock=dock("Fill"))

    # The channel list.
    f.add("toolStripContainer1", "ToolStripContainer", "mainContainer__Panel1", (0, 0), (230, 542),
          Dock=dock("Fill"))
    f.panel_of("toolStripContainer1__TopToolStripPanel", "toolStripContainer1", (0, 0), (230, 25), Dock=dock("Top"))
    f.panel_of("toolStripContainer1__ContentPanel", "toolStripContainer1", (0, 25), (230, 517), Dock=dock("Fill"),
               BackColor=COLOUR + "White")
    f.add("toolStripEx2", "ToolStripEx", "toolStripContainer1__TopToolStripPanel", (0, 0), (230, 25),
          Dock=dock("None"), ForeColor=midnight)
    f.add("btnCheckAllChannels", "ToolStripButton", "toolStripEx2", (0, 0), (61, 22), "Check All",
          DisplayStyle=WF + "ToolStripItemDisplayStyle.Text")
    f.add("btnUncheckAllChannels", "ToolStripButton", "toolStripEx2", (0, 0), (74, 22), "Uncheck All",
          DisplayStyle=WF + "ToolStripItemDisplayStyle.Text")
    f.add("tabGroups", "TabControl", "toolStripContainer1__ContentPanel", (0, 495), (230, 22), Dock=dock("Bottom"),
          Alignment=WF + "TabAlignment.Bottom")
    f.add("tabAll", "TabPage", "tabGroups", (4, 4), (222, 0), "All")
    f.grid("gridItems", "toolStripContainer1__ContentPanel", (0, 0), (230, 517), [
        ("colCheck", "DataGridViewCheckBoxColumn", "", 20),
        ("colColor", "DataGridViewTextBoxColumn", "", 20),
        ("colName", "DataGridViewTextBoxColumn", "Name", 100, {"AutoSizeMode": FILL}),
        ("colUnits", "DataGridViewTextBoxColumn", "Units", 52),
    ], Dock=dock("Fill"), BackgroundColor=COLOUR + "White", BorderStyle=WF + "BorderStyle.None",
           ColumnHeadersHeight="20", DefaultCellStyle="dataGridViewCellStyle2", RowHeadersVisible="false",
           SelectionMode=WF + "DataGridViewSelectionMode.FullRowSelect")
    f.style("dataGridViewCellStyle2", BackColor=SYSCOLOUR + "Window", ForeColor=SYSCOLOUR + "ControlText",
            Font=font("Calibri", "9"), SelectionBackColor=argb(250, 235, 215),
            SelectionForeColor=COLOUR + "Black")

    # The chart side: its tool strip over the chart panel and the time axis.
    f.add("toolStripContainer2", "ToolStripContainer", "mainContainer__Panel2", (0, 0), (646, 542),
          Dock=dock("Fill"))
    f.panel_of("toolStripContainer2__TopToolStripPanel", "toolStripContainer2", (0, 0), (646, 31), Dock=dock("Top"))
    f.panel_of("toolStripContainer2__ContentPanel", "toolStripContainer2", (0, 31), (646, 511), Dock=dock("Fill"))
    f.add("toolStripEx1", "ToolStripEx", "toolStripContainer2__TopToolStripPanel", (0, 0), (646, 31),
          Dock=dock("None"), ForeColor=midnight, ImageScalingSize="new System.Drawing.Size(24, 24)")
    f.add("btnZoomIn", "ToolStripButton", "toolStripEx1", (0, 0), (80, 28), "Zoom In", Image=image("btnZoomIn"))
    f.add("btnZoomOut", "ToolStripButton", "toolStripEx1", (0, 0), (90, 28), "Zoom Out", Image=image("btnZoomOut"))
    f.add("btnZoomReset", "ToolStripButton", "toolStripEx1", (0, 0), (96, 28), "Reset zoom",
          Image=image("btnZoomReset"))
    f.add("btnTimeAxis", "ToolStripButton", "toolStripEx1", (0, 0), (89, 28), "Date/Time axis",
          DisplayStyle=WF + "ToolStripItemDisplayStyle.Text", CheckOnClick="true", Checked="true",
          CheckState=WF + "CheckState.Checked")
    f.add("pnlScope", "Panel", "toolStripContainer2__ContentPanel", (0, 0), (646, 511), Dock=dock("Fill"),
          BackColor=COLOUR + "White")
    f.add("pnlChart", "Panel", "pnlScope", (0, 0), (646, 443), Dock=dock("Fill"))
    f.add("pnlTimeAxis", "Panel", "pnlScope", (0, 443), (646, 68), Dock=dock("Bottom"))
    f.add("xAxisPlotView", "PlotView", "pnlTimeAxis", (0, 0), (646, 68), Dock=dock("Fill"))
    f.comp("components", "Container")
    f.comp("images", "ImageList")
    f.comp("resources", "ComponentResourceManager")


def form_trace():
    f = new_form("FormTrace", "Voverorodovo.Windows.FormTrace", "Trace Viewer", (1037, 582))
    f.add("mainContainer", "ToolStripContainer", "$form", (0, 0), (1037, 582), Dock=dock("Fill"))
    f.panel_of("mainContainer__ContentPanel", "mainContainer", (0, 31), (1037, 551))
    f.panel_of("mainContainer__TopToolStripPanel", "mainContainer", (0, 0), (1037, 31), Dock=dock("Top"))
    f.strip("toolStrip", "mainContainer__TopToolStripPanel", (0, 0), (1037, 31), [
        ("btnLiveData", "ToolStripButton", 70, "Online", True),
        ("btnClear", "ToolStripButton", 62, "Clear", True),
        ("btnSave", "ToolStripButton", 69, "Export", True),
        ("tsSeparator1", "ToolStripSeparator", 6),
        ("btnList", "ToolStripButton", 53, "List", True),
        ("btnFixed", "ToolStripButton", 63, "Fixed", True),
        ("btnChart", "ToolStripButton", 64, "Chart", True),
        ("toolStripSeparator1", "ToolStripSeparator", 6),
        ("btnSeparate", "ToolStripButton", 80, "Separate", True),
    ], Dock=dock("Top"), ForeColor=COLOUR + "MidnightBlue")
    for button in ("btnLiveData", "btnClear", "btnSave", "btnList", "btnFixed", "btnChart", "btnSeparate"):
        f.controls[button]["size"][1] = 28
        f.controls[button]["p"]["Size"] = "new System.Drawing.Size(%d, 28)" % f.controls[button]["size"][0]
    for separator in ("tsSeparator1", "toolStripSeparator1"):
        f.controls[separator]["size"][1] = 31
        f.controls[separator]["p"]["Size"] = "new System.Drawing.Size(6, 31)"
    f.controls["btnList"]["p"]["Checked"] = "true"
    f.controls["btnSeparate"]["p"]["Checked"] = "true"
    f.controls["btnSeparate"]["p"]["Visible"] = "false"
    c = "mainContainer__ContentPanel"
    props = dict(BackgroundColor=COLOUR + "White", BorderStyle=WF + "BorderStyle.None", RowHeadersVisible="false",
                 ColumnHeadersDefaultCellStyle="dataGridViewCellStyle", DefaultCellStyle="dataGridViewCellStyle2",
                 GridColor=SYSCOLOUR + "ControlLight", RowTemplate__Height="20")
    fill = {"AutoSizeMode": WF + "DataGridViewAutoSizeColumnMode.Fill"}
    f.grid("gridTrace", c, (0, 0), (1037, 551), [
        ("Time", "DataGridViewTextBoxColumn", "Time", 110),
        ("Bus", "DataGridViewTextBoxColumn", "Bus", 50),
        ("Ident", "DataGridViewTextBoxColumn", "Ident", 84),
        ("Flags", "DataGridViewTextBoxColumn", "Flags", 60),
        ("DLC", "DataGridViewTextBoxColumn", "DLC", 40),
        ("Data", "DataGridViewTextBoxColumn", "Data", None, fill),
    ], Dock=dock("Fill"), **props)
    f.grid("gridValues", c, (0, 0), (1037, 551), [
        ("colTime", "DataGridViewTextBoxColumn", "Time", 110),
        ("chItemName", "DataGridViewTextBoxColumn", "Item", 200),
        ("chValue", "DataGridViewTextBoxColumn", "Value", 120),
        ("colFlags", "DataGridViewTextBoxColumn", "Flags", 60),
        ("colDLC", "DataGridViewTextBoxColumn", "DLC", 40),
        ("colData", "DataGridViewTextBoxColumn", "Data", None, fill),
    ], Dock=dock("Fill"), Visible="false", **props)
    f.add("splitContainerChart", "SplitContainer", c, (0, 0), (1037, 551), Dock=dock("Fill"), Visible="false",
          SplitterDistance="264")
    f.panel_of("splitContainerChart__Panel1", "splitContainerChart", (0, 0), (264, 551))
    f.panel_of("splitContainerChart__Panel2", "splitContainerChart", (268, 0), (769, 551))
    f.grid("gridChartItems", "splitContainerChart__Panel1", (0, 0), (264, 551), [
        ("boolVisible", "DataGridViewCheckBoxColumn", "", 24),
        ("colItemName", "DataGridViewTextBoxColumn", "Item", None, fill),
        ("MinValue", "DataGridViewTextBoxColumn", "Minimum", 60),
        ("MaxValue", "DataGridViewTextBoxColumn", "Maximum", 60),
    ], Dock=dock("Fill"), **props)
    f.add("chart", "ChartControl", "splitContainerChart__Panel2", (0, 0), (769, 551), Dock=dock("Fill"),
          BackColor=COLOUR + "White")
    tools = ["Copy", "Palette", "Print", "PrintPreview", "Save", "Series3D", "ShowLegend", "Splitter", "Style",
             "Type"]
    for i, tool in enumerate(tools):
        name = "value" if i == 0 else "value%d" % (i + 1)
        tool_type = "ChartToolBarSplitter" if tool == "Splitter" else "ChartToolBar" + tool + "Item"
        f.add(name, tool_type, "chart", (0, 0), (0, 0))
    f.style("dataGridViewCellStyle", BackColor=SYSCOLOUR + "Control", Font=font("Segoe UI", "9"))
    f.style("dataGridViewCellStyle2", BackColor=SYSCOLOUR + "Window", ForeColor=SYSCOLOUR + "ControlText",
            SelectionBackColor=COLOUR + "LightSeaGreen", SelectionForeColor=SYSCOLOUR + "HighlightText",
            Font=font("Courier New", "9"))
    for i in range(3, 16):
        f.style("dataGridViewCellStyle%d" % i,
                Alignment=WF + "DataGridViewContentAlignment." + ("MiddleRight" if i % 2 else "MiddleLeft"))
    for i in range(1, 16):
        f.comp("dataGridViewTextBoxColumn%d" % i, "DataGridViewTextBoxColumn", HeaderText=q("Column %d" % i))
    f.comp("resources", "ComponentResourceManager")


def main():
    for build in (form_add_items, form_encryption, form_encryption_options, form_event_message, form_export_options,
                  form_ftp_popup, form_keys_caption, form_messages, form_mobile_ftp, form_zvd, form_s3, form_s3_pop,
                  form_sd_card, form_scope, form_send_credentials_password, form_snapshots, form_trace, form_trigger,
                  form_wake_up, form_xcp):
        build()
    out = {form.name: form.to_json() for form in FORMS}
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = os.path.join(root, "libs", "haldora-ui", "data", "forms.json")
    text = json.dumps(out, ensure_ascii=False, indent=1, sort_keys=True) + "\n"
    with open(target + ".tmp", "w", encoding="utf-8") as handle:
        handle.write(text)
    os.replace(target + ".tmp", target)
    print("%s: %d forms, %d controls, %d bytes" % (target, len(out), sum(len(f["controls"]) for f in out.values()),
                                                 len(text.encode("utf-8"))))


if __name__ == "__main__":
    sys.exit(main())
