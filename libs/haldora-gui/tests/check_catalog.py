#!/usr/bin/python3
"""Checks the translation catalog against the program's sources.

check_catalog.py CATALOG SOURCE_ROOT...   fails when the catalog is not JSON,
    breaks its layout (one member per line, two spaces in, braces on their
    own lines, only the line feed, carriage return and quotation mark
    escaped), repeats a name, or lacks a literal that a source file under a
    root passes to tr (test folders are skipped: tests look up texts on
    purpose that the catalog does not hold).
check_catalog.py --self-test              shows that each of those faults
    is caught.
"""
import json
import os
import re
import sys
import tempfile

SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".cc")
# tr("...") or i18n::tr("..."), with the literal alone as the argument, and
# trf("...", values...), whose first argument is the format string looked up.
TR_CALL = re.compile(r'(?<![\w.>])(?:[\w:]*::)?(?:tr\(\s*"((?:[^"\\\n]|\\.)*)"\s*\)|trf\(\s*"((?:[^"\\\n]|\\.)*)"\s*[,)])')
MEMBER_LINE = re.compile(r'^  "((?:[^"\\]|\\["nr])*)": "((?:[^"\\]|\\["nr])*)",?$')
CPP_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "'": "'", "\\": "\\", "0": "\0"}


def unescape_cpp(literal, where):
    out, i = [], 0
    while i < len(literal):
        c = literal[i]
        if c == "\\":
            e = literal[i + 1]
            if e not in CPP_ESCAPES:
                raise ValueError(f"{where}: escape \\{e} in a tr literal cannot be checked")
            out.append(CPP_ESCAPES[e])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def reject_repeats(pairs):
    names = set()
    for name, _ in pairs:
        if name in names:
            raise ValueError(f"the name {name!r} is repeated")
        names.add(name)
    return dict(pairs)


def check_layout(text):
    problems = []
    lines = text.split("\n")
    if not text.endswith("\n"):
        problems.append("the catalog does not end with a line break")
    lines = lines[:-1] if lines and lines[-1] == "" else lines
    if len(lines) < 2 or lines[0] != "{" or lines[-1] != "}":
        problems.append("the braces are not on lines of their own")
        return problems
    members = lines[1:-1]
    for n, line in enumerate(members, start=2):
        if not MEMBER_LINE.match(line):
            problems.append(f"line {n} is not one member in the catalog's layout: {line!r}")
        elif line.endswith(",") == (n == len(members) + 1):
            problems.append(f"line {n}: a comma is missing or follows the last member")
    return problems


def tr_literals(roots):
    found = {}
    for root in roots:
        for folder, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if d not in ("tests", "test", ".git")]
            for name in files:
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    source = f.read()
                for m in TR_CALL.finditer(source):
                    line = source.count("\n", 0, m.start()) + 1
                    where = f"{path}:{line}"
                    literal = m.group(1) if m.group(1) is not None else m.group(2)
                    found.setdefault(unescape_cpp(literal, where), where)
    return found


def check(catalog_path, roots):
    with open(catalog_path, encoding="utf-8") as f:
        text = f.read()
    try:
        catalog = json.loads(text, object_pairs_hook=reject_repeats)
    except ValueError as e:
        return [f"{catalog_path}: not a valid catalog: {e}"]
    if not isinstance(catalog, dict) or not all(isinstance(v, str) for v in catalog.values()):
        return [f"{catalog_path}: not one object of texts"]
    problems = [f"{catalog_path}: {p}" for p in check_layout(text)]
    try:
        literals = tr_literals(roots)
    except ValueError as e:
        return problems + [str(e)]
    for literal, where in sorted(literals.items(), key=lambda kv: kv[1]):
        if literal not in catalog:
            problems.append(f"{where}: tr({json.dumps(literal, ensure_ascii=False)}) is not in the catalog")
    return problems


def self_test():
    good = '{\n  "Cancel": "取消",\n  "Two\\nlines": "两\\n行"\n}\n'
    source_ok = 'auto a = tr("Cancel"); auto b = haldora::i18n::tr("Two\\nlines");\n'
    cases = [
        ("a good catalog", good, source_ok, False),
        ("not JSON", good.replace('"取消",', '"取消"'), source_ok, True),
        ("a repeated name", good.replace('"Two', '"Cancel": "x",\n  "Two'), source_ok, True),
        ("a missing literal", good, source_ok + 'ImGui::Button(tr("Import"));\n', True),
        ("a missing literal with an escape", good, 'tr("Two\\nLines");\n', True),
        ("a missing format string", good, source_ok + 'trf("Saved {} file(s)", n);\n', True),
        ("a format string in the catalog", good, source_ok + 'i18n::trf("Cancel", n);\n', False),
        ("two members on a line", '{\n  "Cancel": "取消", "A": "B"\n}\n', "", True),
        ("a value that is not a text", '{\n  "Cancel": 1\n}\n', "", True),
        ("an escape the layout does not use", '{\n  "Tab\\there": "x"\n}\n', "", True),
        ("no line break at the end", good.rstrip("\n"), source_ok, True),
    ]
    failed = []
    for what, catalog, source, should_fail in cases:
        with tempfile.TemporaryDirectory() as d:
            catalog_path = os.path.join(d, "translations.json")
            with open(catalog_path, "w", encoding="utf-8") as f:
                f.write(catalog)
            os.makedirs(os.path.join(d, "src"))
            with open(os.path.join(d, "src", "pane.cpp"), "w", encoding="utf-8") as f:
                f.write(source)
            # Literals in test folders are not the program's texts.
            os.makedirs(os.path.join(d, "tests"))
            with open(os.path.join(d, "tests", "pane_test.cpp"), "w", encoding="utf-8") as f:
                f.write('tr("cancel");\n')
            problems = check(catalog_path, [os.path.join(d, "src"), d])
        if bool(problems) != should_fail:
            failed.append(f"{what}: expected {'a failure' if should_fail else 'a pass'}, got {problems}")
    for f in failed:
        print(f)
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) < 3:
        print(__doc__)
        return 2
    problems = check(argv[1], argv[2:])
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
