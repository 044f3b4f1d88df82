"""The yardstick for bench/linux_bench.py: the least a plain pyatspi client
does to answer the same question as hitname, as a line server.

Reads "x y pid" lines; for each, finds the application of pid (looked up
once and then kept), its showing frame that holds the point, descends with
getAccessibleAtPoint to the deepest object, reads its name and role, and
walks its parents up to the window reading each one's name and role. Writes
one line per request: the deepest object's name and role and the window's
name. No window list, no Chromium switch-on, no editable-field or label
logic, no text cleaning: only the accessibility work.

Run with Debian's /usr/bin/python3, which has pyatspi."""

import sys

import pyatspi

MAX_DEPTH = 64
applications = {}


def application_of(pid):
    if pid in applications:
        return applications[pid]
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.get_process_id() == pid:
            applications[pid] = app
            return app
    return None


def contains(extents, x, y):
    return (extents.x <= x < extents.x + extents.width
            and extents.y <= y < extents.y + extents.height)


def answer(x, y, pid):
    app = application_of(pid)
    if app is None:
        return "null"
    frame = None
    for index in range(app.childCount):
        child = app.getChildAtIndex(index)
        if child is None or not child.getState().contains(pyatspi.STATE_SHOWING):
            continue
        if contains(child.queryComponent().getExtents(pyatspi.DESKTOP_COORDS), x, y):
            frame = child
            break
    if frame is None:
        return "null"
    current = frame
    for _ in range(MAX_DEPTH):
        found = current.queryComponent().getAccessibleAtPoint(x, y, pyatspi.DESKTOP_COORDS)
        if found is None or found == current:
            break
        current = found
    name, role = current.name, current.getRoleName()
    window = current
    for _ in range(MAX_DEPTH):
        parent = window.parent
        if parent is None or parent.getRole() == pyatspi.ROLE_APPLICATION:
            break
        parent.name
        parent.getRoleName()
        window = parent
    return "%s|%s|%s" % (name, role, window.name)


def main():
    for line in sys.stdin:
        fields = line.split()
        if len(fields) < 3:
            continue
        try:
            reply = answer(int(float(fields[0])), int(float(fields[1])), int(fields[2]))
        except Exception as error:  # a vanished object: answered, not fatal
            reply = "error %s" % type(error).__name__
        sys.stdout.write(reply + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
