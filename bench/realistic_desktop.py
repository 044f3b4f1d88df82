#!/usr/bin/env python3
"""Writes a recorded desktop with realistic accessibility trees, and a file
of request lines over it, for bench/realistic.sh.

The screen (1920x1080) holds, front to back: an invisible overlay, the menu
bar (window server), the parent's own panel, eight application windows that
overlap, one of them a Chromium-like browser, and a dock strip. Every
application window has deep trees (sixteen and more levels), so that the
editable, name and context walks of a description run to their bounds:
unnamed icons deep inside unnamed groups, labelled text fields, table cells
and web content.

Usage: realistic_desktop.py DESKTOP.json REQUESTS.txt COUNT BUNDLE_DIR
"""
import json
import random
import sys

PARENT = 612
SCREEN_W, SCREEN_H = 1920, 1080


class Tree:
    def __init__(self, pid):
        self.pid = pid
        self.elements = {}
        self.serial = 0

    def add(self, role, parent=None, window=None, **attributes):
        self.serial += 1
        ident = f"p{self.pid}e{self.serial}"
        values = {"AXRole": role}
        if parent:
            values["AXParent"] = {"element": parent}
        if window:
            values["AXWindow"] = {"element": window}
        values.update(attributes)
        self.elements[ident] = {"pid": self.pid, "attributes": values}
        return ident

    def chain(self, top, window, roles):
        """Unnamed containers below `top`; returns the deepest."""
        current = top
        for role in roles:
            current = self.add(role, current, window)
        return current


def application(pid, title, bounds, rng, web=False):
    tree = Tree(pid)
    window = tree.add("AXWindow", None, None, AXTitle=title)
    tree.elements[window]["attributes"]["AXWindow"] = {"element": window}
    # Layout containers as real applications nest them: split views, scroll
    # areas and many unnamed groups, none with a label.
    layout = ["AXSplitGroup", "AXGroup", "AXScrollArea"] + ["AXGroup"] * 11
    body = tree.chain(window, window, layout)
    if web:
        area = tree.add("AXWebArea", body, window, AXTitle=f"{title} - start page")
        body = tree.chain(area, window, ["AXGroup"] * 6)

    leaves = []
    for i in range(24):
        kind = i % 6
        if kind == 0:  # a titled button
            leaves.append(tree.add("AXButton", body, window, AXTitle=f"Action {i}"))
        elif kind == 1:  # an unnamed icon inside a titled button
            button = tree.add("AXButton", body, window, AXDescription=f"Tool {i}")
            leaves.append(tree.add("AXImage", button, window))
        elif kind == 2:  # an unnamed icon deep in unnamed groups: every walk runs out
            deep = tree.chain(body, window, ["AXGroup"] * 6)
            leaves.append(tree.add("AXImage", deep, window))
        elif kind == 3:  # a text field labelled by a static text
            label = tree.add("AXStaticText", body, window, AXValue=f"Field {i}")
            field = tree.add("AXTextField", body, window, AXValue=f"value {rng.randint(0, 999)}",
                             AXTitleUIElement={"element": label})
            tree.elements[field]["settable"] = {"AXValue": True}
            leaves.append(field)
        elif kind == 4:  # a table cell
            table = tree.add("AXTable", body, window)
            row = tree.add("AXRow", table, window)
            cell = tree.add("AXCell", row, window)
            leaves.append(tree.add("AXStaticText", cell, window, AXValue=f"Row {i} text"))
        else:  # a link or a static text in content
            role = "AXLink" if web else "AXStaticText"
            leaves.append(tree.add(role, body, window, AXValue=f"Item {i}", AXTitle=f"Item {i}"))

    x, y, w, h = bounds
    columns, rows = 6, 4
    hits = []
    for index, leaf in enumerate(leaves):
        c, r = index % columns, index // columns
        hits.append({"rect": [x + c * w / columns, y + r * h / rows, w / columns, h / rows],
                     "element": leaf})
    app = {"pid": pid, "hits": hits}
    if web:
        app["attributes"] = {"AXManualAccessibility": False, "AXEnhancedUserInterface": False}
        app["set"] = {"AXManualAccessibility": "ok"}
        app["pageHits"] = hits
    tree.elements[f"app:{pid}"] = app
    return tree.elements


def window(number, pid, name, bounds, alpha=1.0):
    x, y, w, h = bounds
    return {"kCGWindowNumber": number, "kCGWindowAlpha": alpha, "kCGWindowOwnerPID": pid,
            "kCGWindowOwnerName": name,
            "kCGWindowBounds": {"X": x, "Y": y, "Width": w, "Height": h}}


def main():
    desktop_path, requests_path, count, bundle_dir = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    rng = random.Random(11)
    apps = [  # pid, name, window title, bounds, web content
        (501, "Quillpad", "Draft - chapter 3", (40, 60, 900, 640), False),
        (733, "Postbox", "Inbox (12 unread)", (300, 120, 1000, 700), False),
        (812, "Browsy", "Browsy", (700, 80, 1200, 900), True),
        (904, "Ledger", "Budget 2026.ledger", (100, 400, 1100, 600), False),
        (1020, "Palette", "Poster.palette", (900, 300, 1000, 700), False),
        (1101, "Shellbox", "shell - 120x40", (0, 500, 800, 560), False),
        (1210, "Tunes", "Library", (1200, 40, 720, 500), False),
        (1302, "Filer", "Documents", (200, 200, 1400, 800), False),
    ]
    elements = {}
    windows = [
        window(9001, 77, "Dimmer", (0, 0, SCREEN_W, SCREEN_H), alpha=0.0),
        window(9002, 0, "Window Server", (0, 0, SCREEN_W, 25)),
        window(9003, PARENT, "Parent", (1500, 700, 400, 300)),
    ]
    registry = {"77": {"name": "Dimmer", "bundle": None}, str(PARENT): {"name": "Parent", "bundle": None}}
    for number, (pid, name, title, bounds, web) in enumerate(apps, start=100):
        elements.update(application(pid, title, bounds, rng, web))
        windows.append(window(number, pid, name, bounds))
        bundle = f"{bundle_dir}/Browsy.app" if web else None
        registry[str(pid)] = {"name": name, "bundle": bundle}
    windows.append(window(9004, 90, "Dock", (0, SCREEN_H - 50, SCREEN_W, 50)))
    registry["90"] = {"name": "Dock", "bundle": None}
    elements["app:90"] = {"pid": 90, "hits": [{"rect": [0, SCREEN_H - 50, SCREEN_W, 50], "empty": True}]}

    menu_bar = {"pid": 0, "attributes": {"AXRole": "AXMenuBar"}}
    elements["menubar"] = menu_bar
    menu_hits = []
    for i, title in enumerate(["Apple", "File", "Edit", "View", "Window", "Help"]):
        ident = f"menu{i}"
        elements[ident] = {"pid": 501, "attributes": {"AXRole": "AXMenuBarItem", "AXTitle": title,
                                                      "AXParent": {"element": "menubar"}}}
        menu_hits.append({"rect": [i * 80, 0, 80, 25], "element": ident})
    elements["systemwide"] = {"hits": menu_hits}

    with open(desktop_path, "w") as out:
        json.dump({"windows": windows, "apps": registry, "elements": elements}, out)

    lines = []
    for i in range(count):
        x = rng.uniform(0, SCREEN_W)
        y = rng.uniform(0, SCREEN_H)
        line = f"{i} {x:.2f} {y:.2f} {PARENT}"
        if rng.random() < 0.1:  # look through the parent's panel and the front window
            line += f" 9003,{rng.choice(range(100, 108))}"
        lines.append(line)
    with open(requests_path, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
