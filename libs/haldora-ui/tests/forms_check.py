#!/usr/bin/python3
"""Independent checks of the stored form descriptions.

Arguments: the JSON file and the source of the colour reader.

- The JSON is read with a hook that refuses duplicate keys (the C++ reader
  would keep the last one silently), then validated with jsonschema against
  a schema of the description format.
- Every named colour of the reader's table that CSS Color 4 also names has
  the CSS value, apart from the two shades the program sets apart on purpose;
  every "System.Drawing.Color.<name>" of the descriptions is in that table.
Exit status 0 when all hold, 1 with the reasons otherwise.
"""
import json
import re
import sys

import jsonschema
import webcolors

OWN_SHADES = {"LightSeaGreen", "MediumTurquoise"}

NUMBER_PAIR = {"type": "array", "items": {"type": "number"}, "minItems": 2, "maxItems": 2}
CONTROL = {
    "type": "object",
    "required": ["p", "parent", "size", "type", "xy"],
    "additionalProperties": False,
    "properties": {
        "p": {"type": "object", "additionalProperties": {"type": "string"}},
        "parent": {"type": "string"},
        "size": NUMBER_PAIR,
        "type": {"type": "string", "pattern": "^[A-Za-z][A-Za-z0-9]*$"},
        "xy": NUMBER_PAIR,
        "items": {"type": "array", "items": {"type": "string"}},
    },
}
FORM = {
    "type": "object",
    "required": ["class", "controls", "order", "p", "size"],
    "additionalProperties": False,
    "properties": {
        "class": {"type": "string", "pattern": r"^[A-Za-z][A-Za-z0-9]*(\.[A-Za-z][A-Za-z0-9]*)+$"},
        "controls": {"type": "object", "additionalProperties": CONTROL},
        "order": {"type": "object", "additionalProperties": {"type": "array", "items": {"type": "string"}}},
        "p": {"type": "object", "additionalProperties": {"type": "string"}},
        "size": NUMBER_PAIR,
    },
}
SCHEMA = {
    "$schema": "https://json-schema.org/draft/2020-12/schema",
    "type": "object",
    "minProperties": 20,
    "maxProperties": 20,
    "propertyNames": {"pattern": "^Form[A-Za-z0-9]+$"},
    "additionalProperties": FORM,
}


def no_duplicates(pairs):
    seen = {}
    for key, value in pairs:
        if key in seen:
            raise ValueError("duplicate key %r" % key)
        seen[key] = value
    return seen


def colour_table(source):
    table = {}
    for name, hex_value in re.findall(r'\{"(\w+)", rgba\(0x([0-9A-Fa-f]{6})\)\}', source):
        table[name] = "#" + hex_value.lower()
    return table


def main(json_path, reader_path):
    problems = []
    try:
        with open(json_path, encoding="utf-8") as handle:
            forms = json.load(handle, object_pairs_hook=no_duplicates)
    except ValueError as error:
        print("not readable: %s" % error)
        return 1
    try:
        jsonschema.Draft202012Validator(SCHEMA).validate(forms)
    except jsonschema.ValidationError as error:
        problems.append("schema: %s at %s" % (error.message, "/".join(str(p) for p in error.absolute_path)))

    with open(reader_path, encoding="utf-8") as handle:
        table = colour_table(handle.read())
    if len(table) < 20:
        problems.append("colour table not found (%d entries)" % len(table))
    for name, value in table.items():
        try:
            css = webcolors.name_to_hex(name.lower())
        except ValueError:
            continue  # a system colour name, not a CSS one
        if name in OWN_SHADES:
            if css == value:
                problems.append("%s is meant to differ from CSS" % name)
        elif css != value:
            problems.append("%s is %s, CSS says %s" % (name, value, css))

    for form_name, form in forms.items() if isinstance(forms, dict) else []:
        for control_name, control in form.get("controls", {}).items():
            for prop, text in control.get("p", {}).items():
                for colour in re.findall(r"System\.Drawing\.Color\.([A-Za-z]+)\b(?!\()", text):
                    if colour != "Transparent" and colour not in table:
                        problems.append("%s/%s %s: unknown colour %s" % (form_name, control_name, prop, colour))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
