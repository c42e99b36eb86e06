#!/usr/bin/env python3
"""Counts a few figures of the server's structure, for comparing two trees.

Run from the top of a checkout: scripts/structure-counts.py [TREE]
- main: lines of apps/zelvar/main.cpp;
- driver hooks set in apps/ and src/service/ (`hooks.NAME =`), timers made there
  (QTimer objects and QTimer::singleShot);
- settings file: places that open the server's own settings file (a QSettings built
  on it) in src/ and apps/;
- plain log lines: calls of Gravalog with the text alone (no category, no level) in
  src/ and apps/;
- history rows: places that fill a history row field by field (a function that
  sets `.cracha` of a HistoricoPassagem or a HistoryRecord) and the types used;
- stack tests: test files that build the data module, the link and the driver
  themselves instead of through the server's assembly.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")


def sources(*folders, exts=(".cpp", ".h")):
    for f in folders:
        for p in sorted((root / f).rglob("*")):
            if p.suffix in exts and p.is_file():
                yield p


def calls(text, name):
    """Yields the argument text of every call of `name(`."""
    for m in re.finditer(r"\b" + name + r"\s*\(", text):
        i, depth, start = m.end(), 1, m.end()
        while i < len(text) and depth:
            c = text[i]
            if c in "([{":
                depth += 1
            elif c in ")]}":
                depth -= 1
            elif c == '"':
                i += 1
                while i < len(text) and text[i] != '"':
                    i += 2 if text[i] == "\\" else 1
            i += 1
        yield text[start : i - 1], text[: m.start()].count("\n") + 1


def top_level_commas(args):
    depth, n, i = 0, 0, 0
    while i < len(args):
        c = args[i]
        if c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        elif c == '"':
            i += 1
            while i < len(args) and args[i] != '"':
                i += 2 if args[i] == "\\" else 1
        elif c == "," and depth == 0:
            n += 1
        i += 1
    return n


main = root / "apps/zelvar/main.cpp"
print("main.cpp lines:", len(main.read_text().splitlines()))

body = main.read_text()
parts = [
    l
    for l in body.splitlines()
    if re.match(r"^\s{4}(const\s+)?(std::unique_ptr<\w+>|[A-Z]\w+(::\w+)?)\s+\w+(\(|\{|;)", l)
    and not re.match(
        r"^\s*(const\s+)?(QString|QStringList|QByteArray|QCommandLine\w+|QTimer|Opcoes|DriverHooks"
        r"|std::unique_ptr<QCoreApplication>)\b",
        l,
    )
]
print("long-lived parts declared in main.cpp:", len(parts))
print("driver hooks set in main.cpp:", len(re.findall(r"\bhooks\.\w+\s*=", body)))
print(
    "timers made in main.cpp:",
    len(re.findall(r"^\s*QTimer\s+\w+\s*;", body, re.M)) + len(re.findall(r"QTimer::singleShot", body)),
)

hooks = timers = 0
for p in sources("apps/zelvar", "src/service"):
    t = p.read_text()
    hooks += len(re.findall(r"\bhooks\.\w+\s*=", t))
    timers += len(re.findall(r"^\s*QTimer\s+\w+\s*;", t, re.M))
    timers += len(re.findall(r"QTimer::singleShot", t))
print("driver hooks set by the server:", hooks)
print("timers made by the server (apps/zelvar, src/service):", timers)

opens = []
for p in sources("src", "apps"):
    for i, line in enumerate(p.read_text().splitlines(), 1):
        m = re.search(r"QSettings\s*(\w+\s*)?\(\s*(\w+)\s*,\s*QSettings::IniFormat", line)
        if m and m.group(2) != "portixIni":
            opens.append(f"{p.relative_to(root)}:{i}")
print("places that open the own settings file:", len(opens))
for o in opens:
    print("   ", o)

plain = []
for p in sources("src", "apps"):
    t = p.read_text()
    for args, line in calls(t, "Gravalog"):
        if args.strip().startswith("const QString&"):
            continue  # a declaration
        if top_level_commas(args) == 0:
            plain.append(f"{p.relative_to(root)}:{line}")
print("Gravalog calls with the text alone:", len(plain))

fills = []
for p in sources("src"):
    t = p.read_text()
    for m in re.finditer(r"\b(HistoricoPassagem|HistoryRecord)\s+(\w+)\s*[;{]", t):
        var = m.group(2)
        if re.search(r"\b" + var + r"\.cracha\s*=", t[m.end() : m.end() + 4000]):
            fills.append(f"{p.relative_to(root)}:{t[: m.start()].count(chr(10)) + 1} {m.group(1)}")
print("places that fill a history row:", len(fills))
for f in fills:
    print("   ", f)
types = sorted({f.split()[-1] for f in fills})
print("history row types:", ", ".join(types))

stacks = []
for p in sources("tests"):
    t = p.read_text()
    if "ServerAssembly" in t:
        continue
    if re.search(r"\bTDMTop\b", t) and re.search(r"VexaLinkServer\s+\w+", t) and re.search(
        r"MachineDriver>\(|MachineDriver\s+\w+\(", t
    ):
        stacks.append(str(p.relative_to(root)))
    elif re.search(r"setImportaBilhete\(\s*\[", t) and "importador" in t:
        stacks.append(str(p.relative_to(root)) + " (the stored-ticket path)")
print("stack tests that copy the server's wiring:", len(stacks))
for s in stacks:
    print("   ", s)
