"""Makes the recorded scene tests/scenes/gtk-testapp.*: hitname-record on
our GTK test application (its main window, the window behind it and the
header-bar window), the requests asked, and the live helper's replies.
Run by record_scene.sh, which owns the session.

usage: record_scene.py HITNAME HITNAME_RECORD TESTAPP OUTPUT_PREFIX"""

import json
import subprocess
import sys

import desktop


def main():
    hitname, record, testapp, prefix = sys.argv[1:5]
    back = desktop.TestApp(testapp, "--back")
    app = desktop.TestApp(testapp)
    header = desktop.TestApp(testapp, "--header-bar")
    helper = desktop.Helper(hitname)
    try:
        desktop.wait_for_registration(helper, app)
        x, y = header.center("press")
        desktop.wait_until("the header-bar window on the bus",
                           lambda: (helper.ask(x, y)[0] or {}).get("name") == "Press", 30, 0.2)
        keys = ("open", "save", "email", "emailLabel", "password", "username", "amount", "search",
                "notes", "fruitBanana")
        points = [app.center(key) for key in keys] + [back.center("behind"), header.center("press")]
        email = app.center("email")
        requests = ["%r %r 0" % (float(x), float(y)) for x, y in points]
        requests += ["%r %r %d" % (*email, app.pid), "%r %r 0 %d" % (*email, app.window)]
        result = subprocess.run([record] + ["%r,%r" % (float(x), float(y)) for x, y in points],
                                capture_output=True, text=True, timeout=120, check=True)
        recording = json.loads(result.stdout)
        recording["comment"] = ("Recorded by hitname-record from the GTK test application of tests/linux "
                                "(made by tests/linux/record_scene.sh); bundle paths (the build folder) "
                                "cleared.")
        for entry in recording["apps"].values():
            entry["bundle"] = None
        replies = []
        for number, request in enumerate(requests, 1):
            helper.send("%d %s" % (number, request))
            replies.append(helper.read_line())
        with open(prefix + ".json", "w") as file:
            file.write(json.dumps(recording, indent=1, ensure_ascii=False) + "\n")
        with open(prefix + ".requests", "w") as file:
            file.write("".join("%d %s\n" % (number, request) for number, request in enumerate(requests, 1)))
        with open(prefix + ".replies", "w") as file:
            file.write("".join(reply + "\n" for reply in replies))
    finally:
        desktop.end(helper.process)
        for process in (header.process, app.process, back.process):
            desktop.end(process)


if __name__ == "__main__":
    main()
