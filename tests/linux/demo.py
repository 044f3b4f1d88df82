"""The live demo's requests: points over the test application's widgets
(and Chromium's page), each answered by a running hitname."""

import json
import sys

import desktop


def show(helper, label, x, y, own_pid=0, skip=None):
    helper.next_id += 1
    line = "%d %g %g %d" % (helper.next_id, x, y, own_pid)
    if skip:
        line += " " + ",".join(str(number) for number in skip)
    helper.send(line)
    reply = helper.read_line(15)
    print("%-34s %-28s -> %s" % (label, line, reply))
    return json.loads(reply)["target"]


def main():
    hitname, testapp = sys.argv[1], sys.argv[2]
    back = desktop.TestApp(testapp, "--back")
    app = desktop.TestApp(testapp)
    helper = desktop.Helper(hitname)
    desktop.wait_for_registration(helper, app)
    for key, label in (("open", "toolbar button"), ("email", "labelled text entry"),
                       ("password", "password entry"), ("fruitBanana", "list row in a frame"),
                       ("list", "empty part of the list")):
        show(helper, label, *app.center(key))
    show(helper, "entry, parent owns the window", *app.center("email"), own_pid=app.pid)
    show(helper, "entry, its window skipped", *app.center("email"), skip=[app.window])
    show(helper, "no window there", 1270, 1010)
    if "--chromium" in sys.argv:
        chromium = desktop.Chromium()
        for css, label in (((100, 110), "page button (switches on, waits)"),
                           ((580, 40), "page heading"), ((240, 170), "page labelled input"),
                           ((142, 302), "input inside a fieldset")):
            show(helper, label, *chromium.point(*css))
        desktop.end(chromium.process)
    print("hitname exit status:", helper.close())
    desktop.end(app.process)
    desktop.end(back.process)


if __name__ == "__main__":
    main()
