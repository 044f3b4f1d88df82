"""Whole replies of hitname against real applications on a private X11
desktop with the accessibility bus: our GTK test application and Debian's
Chromium. Run by run.sh, which owns the session."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import desktop

HITNAME = TESTAPP = TESTAPP4 = None


def target(app, window, name=None, role=None, context=None):
    reply = {"app": app, "window": window}
    for key, value in (("name", name), ("role", role), ("context", context)):
        if value is not None:
            reply[key] = value
    return reply


class GtkApplication(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.back = desktop.TestApp(TESTAPP, "--back")
        cls.app = desktop.TestApp(TESTAPP)
        cls.helper = desktop.Helper(HITNAME)
        # GTK registers on the bus shortly after its window appears.
        desktop.wait_for_registration(cls.helper, cls.app)

    @classmethod
    def tearDownClass(cls):
        desktop.end(cls.helper.process)
        desktop.end(cls.app.process)
        desktop.end(cls.back.process)

    def ask(self, key, **options):
        x, y = self.app.center(key)
        return self.helper.ask(x, y, **options)[0]

    def test_widgets_are_named_as_a_person_would(self):
        main = ("hitname-testapp", "Hitname Test Window")
        cases = [
            ("open", target(*main, "Open", "button", 'toolbar "Formatting"')),
            ("save", target(*main, "Save", "button", 'toolbar "Formatting"')),
            # A field is named by its label, never by what it holds.
            ("email", target(*main, "Email", "textbox")),
            ("password", target(*main, "Password", "password field")),
            ("emailLabel", target(*main, "Email", "text")),
            ("fruitBanana", target(*main, "Banana", "text", 'group "Fruit"')),
            # Controls that take typing are fields too, whatever else they
            # offer: named by their label, never by what was typed.
            ("username", target(*main, "Username", "combobox")),
            ("amount", target(*main, "Amount", "textbox")),
            ("search", target(*main, "Search", "textbox")),
            ("notes", target(*main, "Notes", "textbox")),
        ]
        for key, expected in cases:
            with self.subTest(key):
                self.assertEqual(self.ask(key), expected)

    def test_header_bar_window_takes_the_title_bar_s_title(self):
        # GTK draws the title bar itself; its frame object has no name, the
        # window manager shows _NET_WM_NAME, which GTK sets to the
        # application's name.
        header = desktop.TestApp(TESTAPP, "--header-bar")
        try:
            x, y = header.center("press")
            reply = desktop.wait_until("the header-bar window on the bus",
                                       lambda: self.helper.ask(x, y)[0], 30, 0.2)
            self.assertEqual(reply, target("hitname-testapp", "Hitname Test App", "Press", "button"))
        finally:
            desktop.end(header.process)

    def test_title_bar_and_borders_answer_the_window(self):
        # The window manager's frame belongs to the window it frames, as a
        # title bar does on every desktop.
        left, right, top, bottom = desktop.frame_extents(self.app.window)
        if not top:
            self.skipTest("no window manager frame")
        x, y = desktop.window_origin(self.app.window)
        width, height = desktop.window_size(self.app.window)
        window = target("hitname-testapp", "Hitname Test Window")
        for point in ((x + width / 2, y - top / 2), (x - left / 2 - 0.5, y + height / 2),
                      (x + width + right / 2, y + height / 2)):
            with self.subTest(point=point):
                self.assertEqual(self.helper.ask(*point)[0], window)

    def test_in_a_wayland_session_only_the_active_window_answers(self):
        # A native Wayland window is in no X11 list and may lie over any
        # XWayland window but the active one: there the helper answers
        # nothing rather than the window behind.
        active = desktop.x11("xprop", "-root", "_NET_ACTIVE_WINDOW")
        if "#" not in active:
            self.skipTest("no window manager reports the active window")
        if int(active.split("#", 1)[1].split(",")[0], 16) != self.app.window:
            self.skipTest("the test window is not the active one")
        helper = desktop.Helper(HITNAME, dict(os.environ, WAYLAND_DISPLAY="wayland-hitname-test"))
        try:
            x, y = self.app.center("email")
            self.assertEqual(helper.ask(x, y)[0], target("hitname-testapp", "Hitname Test Window", "Email", "textbox"))
            # The back window, which answers outside a Wayland session.
            self.assertIsNone(helper.ask(x, y, skip=[self.app.window])[0])
            self.assertEqual(helper.close(), 0)
        finally:
            desktop.end(helper.process)

    def test_point_over_the_parents_own_window_has_no_target(self):
        self.assertIsNone(self.ask("email", own_pid=self.app.pid))
        # The back window's owner asking about the main window is answered.
        self.assertEqual(self.ask("email", own_pid=self.back.pid)["name"], "Email")

    def test_skipped_window_is_looked_through(self):
        behind = target("hitname-testapp", "Hitname Back Window", "Behind", "button")
        self.assertEqual(self.ask("email", skip=[self.app.window]), behind)
        # Skipping a window that is not there changes nothing.
        self.assertEqual(self.ask("email", skip=[1, self.back.window + 99999])["name"], "Email")

    def test_a_long_line_is_answered_from_its_first_bytes(self):
        # The helper keeps 65,536 bytes of a line (empty skip pieces fill
        # them here). A 1 GiB line without a line feed costs it no more than
        # a short one and is answered at end of input, the window before
        # the cut skipped; a window number the cut falls in is not taken
        # for its first digits.
        x, y = self.app.center("email")
        behind = target("hitname-testapp", "Hitname Back Window", "Behind", "button")
        email = target("hitname-testapp", "Hitname Test Window", "Email", "textbox")
        cases = [
            # the skip list and the bytes after the cut: a chunk, how often
            ("a gibibyte", "%d,0," % self.app.window, b"0," * (1 << 19), 1024, behind),
            ("a window number cut", str(self.app.window), b"0", 1, email),
        ]
        for what, skip, chunk, times, expected in cases:
            with self.subTest(what):
                start = ("7 %r %r 0 " % (float(x), float(y))).encode()
                kept = start + b"," * (65536 - len(start) - len(skip)) + skip.encode()
                helper = desktop.Helper(HITNAME)
                self.addCleanup(desktop.end, helper.process)
                helper.process.stdin.write(kept)
                for _ in range(times):
                    helper.process.stdin.write(chunk)
                helper.process.stdin.flush()
                with open("/proc/%d/status" % helper.process.pid) as status:
                    peak = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmHWM:"))
                helper.process.stdin.close()
                self.assertEqual(json.loads(helper.read_line()), {"id": 7, "target": expected})
                self.assertEqual(helper.close(), 0)
                self.assertLess(peak, 64 * 1000 * 1000)

    def test_transparent_window_is_looked_through(self):
        desktop.set_opacity(self.app.window, 0)
        try:
            self.assertEqual(self.ask("email")["window"], "Hitname Back Window")
        finally:
            desktop.set_opacity(self.app.window, 0xFFFFFFFF)
        self.assertEqual(self.ask("email")["window"], "Hitname Test Window")

    def test_windows_moved_raised_or_closed_between_requests_answer_as_they_are_now(self):
        # The window list is kept while the X server reports no change: each
        # change below must show in the next replies (a list kept stale
        # would answer the old window for ever).
        other = desktop.TestApp(TESTAPP, "--header-bar")
        self.addCleanup(desktop.end, other.process)
        ex, ey = self.app.center("email")
        ox, oy = other.center("press")
        answers = lambda x, y: lambda: self.helper.ask(x, y)[0]
        press = desktop.wait_until("the other window", answers(ox, oy), 20, 0.1)
        self.assertEqual((press["window"], press["name"]), ("Hitname Test App", "Press"))
        # Moved over the email field: in front there, gone where it was.
        desktop.move_window(other.window, ex - 40, ey - 40)
        desktop.wait_until("the moved window at the field",
                           lambda: (answers(ex, ey)() or {}).get("window") == "Hitname Test App", 10, 0.05)
        self.assertIsNone(self.helper.ask(ox, oy)[0])
        # Raised in turn.
        desktop.raise_window(self.app.window)
        desktop.wait_until("the raised main window",
                           lambda: (answers(ex, ey)() or {}).get("name") == "Email", 10, 0.05)
        desktop.raise_window(other.window)
        desktop.wait_until("the raised other window",
                           lambda: (answers(ex, ey)() or {}).get("window") == "Hitname Test App", 10, 0.05)
        # Closed.
        desktop.end(other.process)
        desktop.wait_until("the main window after the other closed",
                           lambda: (answers(ex, ey)() or {}).get("name") == "Email", 10, 0.05)

    def test_client_side_shadow_is_no_part_of_the_window(self):
        # Bounds leave out _GTK_FRAME_EXTENTS: with 0 px on the sides, 0 at
        # the top and the window's lower part declared shadow, the list row
        # there belongs to the window behind.
        x, y, w, h = self.app.rects["list"]
        window_bottom = y + h + 20
        desktop.set_frame_extents(self.app.window, 0, 0, 0, window_bottom - (y + 10))
        try:
            self.assertEqual(self.ask("fruitBanana")["window"], "Hitname Back Window")
            self.assertEqual(self.ask("open")["name"], "Open")
        finally:
            desktop.remove_property(self.app.window, "_GTK_FRAME_EXTENTS")
        self.assertEqual(self.ask("fruitBanana")["name"], "Banana")

    def test_unanswering_application_costs_one_bounded_wait(self):
        # A stopped process cannot answer: its window is passed over after
        # the 0.5 s timeout and the window behind it answers.
        self.app.process.send_signal(signal.SIGSTOP)
        try:
            x, y = self.app.center("email")
            reply, seconds = self.helper.ask(x, y)
        finally:
            self.app.process.send_signal(signal.SIGCONT)
        self.assertEqual(reply, target("hitname-testapp", "Hitname Back Window", "Behind", "button"))
        # Bounded by the 0.5 s timeout, far from the platform's default of
        # many seconds; generous because a loaded machine adds its own delay.
        self.assertLess(seconds, 2.5)
        # Once it answers again, so does the next request.
        self.assertEqual(self.ask("email")["name"], "Email")

    def test_a_server_grab_costs_a_bounded_wait_and_a_null_target(self):
        # Another X client holds a server grab, as screenshot tools and
        # window dragging do: the X server carries out no request of the
        # helper's while it lasts (here up to 8 s). A helper that has kept
        # its window list, and one that starts meanwhile (its connection
        # and first read), each answer "nothing known" well within it.
        x, y = self.app.center("open")
        self.assertEqual(self.helper.ask(x, y)[0]["name"], "Open")
        grabber = desktop.spawn([os.path.join(os.path.dirname(TESTAPP), "hitname-grab-server"), "8"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(desktop.end, grabber)
        fresh = None
        try:
            self.assertEqual(grabber.stdout.readline().strip(), b"grabbed")
            fresh = desktop.Helper(HITNAME)
            self.addCleanup(desktop.end, fresh.process)
            for helper in (self.helper, self.helper, fresh, fresh):
                reply, seconds = helper.ask(x, y, timeout=7)
                self.assertIsNone(reply)
                self.assertLess(seconds, 5)
        finally:
            grabber.stdin.close()
        self.assertEqual(grabber.stdout.readline().strip(), b"released")
        # Once the grab ends, so does the wait: the next requests answer.
        for helper in (self.helper, fresh):
            self.assertEqual(helper.ask(x, y)[0]["name"], "Open")

    def test_point_outside_every_window_has_no_target(self):
        self.assertIsNone(self.helper.ask(1270, 1010)[0])
        self.assertIsNone(self.helper.ask(-50, -50)[0])

    explain = os.environ.get("HITNAME_EXPLAIN")

    def explain_at(self, points, *options, env=None):
        """hitname-explain's JSON documents and its text at `points`, after
        checking that it succeeded both ways."""
        if not self.explain:
            self.skipTest("HITNAME_EXPLAIN names no hitname-explain")
        arguments = [*options] + ["%r,%r" % (float(x), float(y)) for x, y in points]
        outputs = []
        for json_option in (["--json"], []):
            result = subprocess.run([self.explain, *json_option, *arguments], capture_output=True, text=True,
                                    timeout=60, env=env)
            self.assertEqual(result.returncode, 0, result.stderr)
            outputs.append(result.stdout)
        return [json.loads(line) for line in outputs[0].splitlines()], outputs[1]

    def test_explain_answers_as_the_helper_and_says_why(self):
        keys = ["save", "email", "password", "username", "search", "notes"]
        points = [self.app.center(key) for key in keys] + [(1270, 1010)]
        documents, text = self.explain_at(points, "--pid", "0")
        self.assertEqual(len(documents), len(points))
        for key, (x, y), document in zip(keys + ["outside"], points, documents):
            with self.subTest(key):
                self.assertEqual(document["target"], self.helper.ask(x, y)[0])
                self.assertEqual(json.loads(document["reply"])["target"], document["target"])
        save = documents[0]
        chosen = [(event["attribute"], event["name"]) for event in save["events"]
                  if event["event"] == "candidate" and event.get("verdict") == "chosen"]
        self.assertEqual(chosen, [("AXTitle", "Save")])
        asked = [event["pid"] for event in save["events"] if event["event"] == "window" and event["verdict"] == "asked"]
        self.assertEqual(asked, [self.app.pid])
        calls = [event for event in save["events"] if event["event"] == "call"]
        self.assertIn("position query", [call["op"] for call in calls])
        self.assertTrue(all(call["microseconds"] >= 0 for call in calls), calls)
        self.assertIn('why: named "Save" by AXTitle', text)
        # What the fields hold is never shown, the password least of all.
        whole = text + json.dumps(documents, ensure_ascii=False)
        for typed in ("secret", "someone@example.org", "alice.smith", "typed words", "private notes"):
            self.assertNotIn(typed, whole)

    def test_explain_says_what_the_session_lacks(self):
        point = [self.app.center("save")]
        documents, text = self.explain_at(point, env=dict(os.environ, WAYLAND_DISPLAY="wayland-hitname-test"))
        self.assertTrue(documents[0]["note"].startswith("a Wayland session"), documents[0])
        self.assertIn("note: a Wayland session", text)
        without_bus = {"PATH": os.environ["PATH"], "DISPLAY": os.environ["DISPLAY"],
                       "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"}
        documents, text = self.explain_at(point, env=without_bus)
        self.assertEqual(documents[0]["why"], "untrusted: this process may not use the accessibility service")
        self.assertIn("the accessibility bus cannot be reached", text)
        self.assertIsNone(documents[0]["target"])

    def test_explain_says_the_parents_own_window_and_a_stopped_application(self):
        documents, _ = self.explain_at([self.app.center("email")], "--pid", str(self.app.pid))
        self.assertIsNone(documents[0]["target"])
        self.assertIn("parentsOwnWindow", [event.get("verdict") for event in documents[0]["events"]])
        self.app.process.send_signal(signal.SIGSTOP)
        try:
            documents, text = self.explain_at([self.app.center("email")], "--pid", "0")
        finally:
            self.app.process.send_signal(signal.SIGCONT)
        events = documents[0]["events"]
        self.assertIn({"event": "unanswering", "verdict": "timedOut", "pid": self.app.pid}, events)
        self.assertEqual(documents[0]["target"], target("hitname-testapp", "Hitname Back Window", "Behind", "button"))
        self.assertIn("application %d ran into its timeout" % self.app.pid, text)

    def test_end_of_input_exits_cleanly_without_stderr(self):
        helper = desktop.Helper(HITNAME)
        x, y = self.app.center("save")
        self.assertEqual(helper.ask(x, y)[0]["name"], "Save")
        helper.send("not a request")
        self.assertEqual(helper.close(), 0)
        self.assertEqual(helper.stderr_text(), "")


class GtkWithoutWindowManager(GtkApplication):
    """The same application on a bare X server: no stacking list, no
    WM_STATE; the root's children are the windows."""

    def test_the_frontmost_windows_are_read_however_many_lie_behind(self):
        # More windows than the helper reads, all behind the application's.
        many = desktop.spawn([os.environ["HITNAME_MANY_WINDOWS"], "4200"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE)
        self.addCleanup(desktop.end, many)
        self.assertEqual(many.stdout.readline().strip(), b"ready")
        self.assertEqual(self.ask("open"), target("hitname-testapp", "Hitname Test Window", "Open", "button",
                                                  'toolbar "Formatting"'))


class GtkTwoWindows(unittest.TestCase):
    """One process with two windows, the front one over the back one."""

    @classmethod
    def setUpClass(cls):
        cls.app = desktop.TestApp(TESTAPP, "--pair")
        cls.helper = desktop.Helper(HITNAME)
        x, y = cls.app.center("front")
        desktop.wait_until("the two-window application on the accessibility bus",
                           lambda: (cls.helper.ask(x, y)[0] or {}).get("name") == "Front", 30, 0.2)

    @classmethod
    def tearDownClass(cls):
        desktop.end(cls.helper.process)
        desktop.end(cls.app.process)

    def test_skipped_window_answers_with_the_same_application_s_window_behind(self):
        x, y = self.app.center("front")
        front = target("hitname-testapp", "Hitname Pair Front", "Front", "button")
        behind = target("hitname-testapp", "Hitname Pair Back", "Behind in the same application", "button")
        self.assertEqual(self.helper.ask(x, y)[0], front)
        self.assertEqual(self.helper.ask(x, y, skip=[self.app.window])[0], behind)
        # Back to the front window once it is no longer skipped.
        self.assertEqual(self.helper.ask(x, y)[0], front)


class GtkPopups(unittest.TestCase):
    """GTK 3's pop-ups, opened as a person would open them (their actions,
    over AT-SPI): a point on an item names the item, never what lies under
    the pop-up."""

    @classmethod
    def setUpClass(cls):
        cls.app = desktop.TestApp(TESTAPP, "--popups")
        cls.helper = desktop.Helper(HITNAME)
        desktop.wait_until("the test application on the accessibility bus",
                           lambda: desktop.registered(cls.app.pid), 30, 0.2)

    @classmethod
    def tearDownClass(cls):
        desktop.end(cls.helper.process)
        desktop.end(cls.app.process)

    def assert_items_named(self, role, name, item_role, names, window="Hitname Popups", reply_role="menuitem"):
        """Opens the pop-up of the control with this role and name (closed
        again afterwards) and points at each item, in its middle and near
        its corner."""
        self.assertTrue(desktop.do_action(self.app.pid, role, name))
        self.addCleanup(desktop.do_action, self.app.pid, role, name)
        # GTK 3 slides a popover in: the items' places count once they
        # have kept still between two reads.
        last = {}

        def settled():
            found = desktop.accessible_rects(self.app.pid, item_role)
            still = all(n in found for n in names) and found == last
            last.clear()
            last.update(found)
            return still and found

        rects = desktop.wait_until("the items of %r" % name, settled, 30, 0.3)
        for item in names:
            x, y, w, h = rects[item]
            for point in ((x + w / 2, y + h / 2), (x + 3, y + 3)):
                with self.subTest(item=item, point=point):
                    self.assertEqual(self.helper.ask(*point)[0],
                                     target("hitname-testapp", window, item, reply_role))

    def test_menu_bar_menu(self):
        # GTK 3 has no object for the menu's pop-up window: the bar's item
        # holds the items and keeps its own place in the bar.
        self.assert_items_named("menu", "File", "menu item", ("New", "Open Recent", "Quit"))

    def test_drop_down_list(self):
        # The combo box's list is a top-level window of its own, which GTK
        # leaves untitled: the X window's title (GTK gives it the
        # application's name) names it.
        self.assert_items_named("combo box", "Colour", "menu item", ("Red", "Green", "Blue"),
                                window="Hitname Test App")

    def test_popover(self):
        # A popover lies inside the window, listed after its content, where
        # the window's own point query does not look.
        self.assert_items_named("toggle button", "Edit", "push button", ("Cut", "Copy", "Paste"),
                                reply_role="button")


class GtkChanges(unittest.TestCase):
    """What the helper keeps about an application's objects from one request
    to the next follows its changes: every change made between two requests
    shows in the next reply."""

    @classmethod
    def setUpClass(cls):
        cls.app = desktop.TestApp(TESTAPP, "--changes")
        cls.helper = desktop.Helper(HITNAME)
        x, y = cls.app.center("rename")
        desktop.wait_until("the test application on the accessibility bus",
                           lambda: (cls.helper.ask(x, y)[0] or {}).get("name") == "Before", 30, 0.2)
        # Facts are kept only for an application heard sending events:
        # raising its window makes GTK send some.
        desktop.raise_window(cls.app.window)
        time.sleep(0.5)

    @classmethod
    def tearDownClass(cls):
        desktop.end(cls.helper.process)
        desktop.end(cls.app.process)

    def ask(self, key):
        if key == "firstrow":
            # The first row's place in the list, whichever row is there.
            x, y, w, h = self.app.rects["produce"]
            return self.helper.ask(x + 12, y + 8)[0]
        return self.helper.ask(*self.app.center(key))[0]

    def test_each_change_shows_in_the_next_reply(self):
        window = ("hitname-testapp", "Hitname Changes")
        # (the command, the widget pointed at, its reply before, after)
        cases = [
            ("rename", "rename", target(*window, "Before", "text"), target(*window, "After", "text")),
            # A name read on the way up.
            ("retool", "tool", target(*window, "Tool", "button", 'toolbar "Tools"'),
             target(*window, "Tool", "button", 'toolbar "Renamed tools"')),
            # The same object under another parent.
            ("move", "moving", target(*window, "Moving", "text", 'group "First shelf"'),
             target(*window, "Moving", "text", 'group "Second shelf"')),
            # A button named by the label it holds, of which only the label
            # tells the change.
            ("relabel", "relabel", target(*window, "Inner text", "button"),
             target(*window, "New inner text", "button")),
            ("add", "shelf", None, target(*window, "Added", "button", 'group "Shelf"')),
            ("remove", "shelf", target(*window, "Added", "button", 'group "Shelf"'), None),
            # The rows of a list that manages them: a row renamed, and rows
            # added and taken out, which its bridge does not tell.
            ("rerow", "firstrow", target(*window, "Plum", "text", 'group "Produce"'),
             target(*window, "Peach", "text", 'group "Produce"')),
            ("addrow", "firstrow", target(*window, "Peach", "text", 'group "Produce"'),
             target(*window, "Added row", "text", 'group "Produce"')),
            ("droprow", "firstrow", target(*window, "Added row", "text", 'group "Produce"'),
             target(*window, "Peach", "text", 'group "Produce"')),
        ]
        for command, key, before, after in cases:
            with self.subTest(command=command):
                # Asked twice: the second reply comes from what was kept.
                for _ in range(2):
                    reply = self.ask(key)
                    if before is not None:
                        self.assertEqual(reply, before)
                self.app.command(command)
                reply = self.ask(key)
                if after is None:
                    self.assertNotEqual((reply or {}).get("name"), before["name"])
                else:
                    self.assertEqual(reply, after)

    def test_a_child_packed_without_a_word_shows_in_the_next_reply(self):
        # GTK 3 tells a container's new child only when it comes through
        # gtk_container_add; a box packing it says nothing. A label packed
        # beside a field names the field from the next request on.
        window = ("hitname-testapp", "Hitname Changes")
        helper = desktop.Helper(HITNAME)
        try:
            point = self.app.center("code")
            for _ in range(2):
                self.assertEqual(helper.ask(*point)[0], target(*window))
            self.app.command("labelfield")
            self.assertEqual(helper.ask(*point)[0], target(*window, "Code", "textbox"))
        finally:
            desktop.end(helper.process)


class ChromiumPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.chromium = desktop.Chromium()
        cls.title = cls.chromium.title

    @classmethod
    def tearDownClass(cls):
        desktop.end(cls.chromium.process)

    def test_web_content_is_switched_on_once_and_named(self):
        # The app is named as Debian's desktop entry names it.
        page = ("Chromium Web Browser", self.title)
        context = 'page "%s"' % self.title
        # Nothing has asked for Chromium's tree yet.
        self.assertFalse(desktop.web_tree_built(self.chromium.pid))
        helper = desktop.Helper(HITNAME)
        try:
            # The first request into Chromium switches its web content on and
            # waits (200 ms a pass) until the point lies in it.
            reply, first = helper.ask(*self.chromium.point(100, 110))
            self.assertEqual(reply, target(*page, "Start now", "button", context))
            print("first request %.0f ms" % (first * 1000))
            self.assertGreaterEqual(first, 0.2)

            cases = [
                # The heading's text is its own object; beside the text, the
                # heading itself is hit.
                ((60, 40), target(*page, "Welcome to the test page", "text", context)),
                ((580, 40), target(*page, "Welcome to the test page", "heading", context)),
                ((240, 170), target(*page, "Email", "textbox", context)),
                ((142, 302), target(*page, "Street", "textbox", 'group "Shipping"')),
                ((300, 350), target(*page, "Shipping", "group", context)),
                ((100, 110), target(*page, "Start now", "button", context)),
            ]
            later = []
            for (css_x, css_y), expected in cases:
                with self.subTest(point=(css_x, css_y)):
                    reply, seconds = helper.ask(*self.chromium.point(css_x, css_y))
                    self.assertEqual(reply, expected)
                    later.append(seconds)
            # Later requests do not wait again.
            later.sort()
            # A second switch-on would add its 200 ms passes; the margin
            # leaves room for a loaded machine.
            self.assertLess(later[len(later) // 2], 0.6, later)

            self.assertTrue(desktop.web_tree_built(self.chromium.pid))
            # SIGTERM: the sweep runs and the process ends with status 0.
            self.assertEqual(helper.stop(signal.SIGTERM), 0)
            self.assertEqual(helper.stderr_text(), "")
        finally:
            desktop.end(helper.process)

        # Nothing is left half-done: a new helper finds the content on
        # already (so it neither switches nor waits) and answers at once.
        again = desktop.Helper(HITNAME)
        try:
            # The first request of a process connects to the bus; one
            # outside every window keeps that out of the measurement.
            self.assertIsNone(again.ask(1279, 1023)[0])
            reply, seconds = again.ask(*self.chromium.point(100, 110))
            self.assertEqual(reply, target(*page, "Start now", "button", context))
            self.assertLess(seconds, 0.6)
            self.assertEqual(again.close(), 0)
        finally:
            desktop.end(again.process)


    def test_web_select_list_open_names_its_options(self):
        # Runs after the switch-on test (the names sort so): the content is
        # on. An open <select>'s list is a pop-up window whose top-level
        # object Chromium leaves empty; the list itself lies in the page,
        # below the combo box. Its options are named as Firefox's are, in
        # the page's window, never the page under the list.
        page = ("Chromium Web Browser", self.title)
        context = 'page "%s"' % self.title
        helper = desktop.Helper(HITNAME)
        try:
            self.assertEqual(helper.ask(*self.chromium.point(100, 110))[0]["name"], "Start now")
            self.assertTrue(desktop.do_action(self.chromium.pid, "combo box", "Fruit"))
            options = desktop.wait_until(
                "the open list",
                lambda: (lambda found: len(found) == 3 and found)(
                    desktop.accessible_rects(self.chromium.pid, "menu item")), 30, 0.5)
            popup = desktop.wait_until("the list's pop-up window",
                                       lambda: desktop.override_redirect_at(*desktop.center(options["Banana"])),
                                       30, 0.2)
            self.assertNotEqual(popup, self.chromium.window)
            for option in ("Apple", "Banana", "Cherry"):
                with self.subTest(option=option):
                    x, y, w, h = options[option]
                    for point in ((x + w / 2, y + h / 2), (x + 2, y + h - 2)):
                        self.assertEqual(helper.ask(*point)[0], target(*page, option, "menuitem", context))
            self.assertEqual(helper.close(), 0)
        finally:
            desktop.end(helper.process)


class ChromiumChanges(unittest.TestCase):
    """What the helper keeps about a page's objects follows the page's
    changes: a button pressed between two requests renames itself and its
    group (tests/linux/changing_page.html)."""

    def test_a_renamed_button_and_group_show_in_the_next_replies(self):
        chromium = desktop.Chromium(os.path.join(os.path.dirname(os.path.abspath(__file__)), "changing_page.html"))
        self.addCleanup(desktop.end, chromium.process)
        helper = desktop.Helper(HITNAME)
        self.addCleanup(desktop.end, helper.process)
        page = ("Chromium Web Browser", chromium.title)
        point = chromium.point(120, 110)
        before = target(*page, "Rename me", "button", 'group "First group"')
        desktop.wait_until("the page's button", lambda: helper.ask(*point)[0] == before, 30, 0.2)
        # Asked again: answered from what was kept.
        self.assertEqual(helper.ask(*point)[0], before)
        self.assertTrue(desktop.do_action(chromium.pid, "push button", "Rename me"))
        # Chromium tells its own tree of the change a moment later; a reply
        # kept stale would stay so.
        after = target(*page, "Renamed", "button", 'group "Second group"')
        desktop.wait_until("the renamed button", lambda: helper.ask(*point)[0] == after, 10, 0.05)


class Gtk4Application(unittest.TestCase):
    """GTK 4 measures every position from its own window: our GTK 4 window
    placed at 300,200, and Debian's Calculator where it is installed."""

    @classmethod
    def setUpClass(cls):
        cls.app = desktop.TestApp(TESTAPP4)
        cls.helper = desktop.Helper(HITNAME)
        x, y = cls.app.center("compute")
        desktop.wait_until("the GTK 4 application on the accessibility bus",
                           lambda: (cls.helper.ask(x, y)[0] or {}).get("name") == "Compute", 30, 0.2)

    @classmethod
    def tearDownClass(cls):
        desktop.end(cls.helper.process)
        desktop.end(cls.app.process)

    def test_window_away_from_the_origin_is_answered_where_it_is(self):
        main = ("hitname-testapp4", "Hitname GTK 4 Window")
        for key, expected in [
            ("compute", target(*main, "Compute", "button")),
            ("reset", target(*main, "Reset", "button")),
            ("name", target(*main, "Name", "textbox")),
            ("amount", target(*main, "Amount", "textbox")),
            ("search", target(*main, "Find", "textbox")),
            # GTK 4 tells only through its Text interface that the entry
            # hides its text: it is a password field.
            ("pin", target(*main, "PIN", "password field")),
            ("notes", target(*main, "Notes", "textbox")),
        ]:
            x, y, w, h = self.app.rects[key]
            # The middle and a point 3 px inside the top left corner (GTK 4
            # answers for a widget's whole area, padding included).
            for point in ((x + w / 2, y + h / 2), (x + 3, y + 3)):
                with self.subTest(key=key, point=point):
                    self.assertEqual(self.helper.ask(*point)[0], expected)

    def test_calculator(self):
        # GTK 4.8 names a widget without a name by its type ("GtkImage",
        # "AdwLeaflet", "GtkSourceView"), a button with a mnemonic label twice
        # ("7 7"), and answers a point on a header button with the label
        # inside it: a person says "7", "Undo", never a type name.
        if not shutil.which("gnome-calculator"):
            self.skipTest("gnome-calculator is not installed")
        process = desktop.spawn(["gnome-calculator"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            window = desktop.wait_until("the Calculator window",
                                        lambda: desktop.window_of_pid(process.pid), 60)
            desktop.wait_until("Calculator on the accessibility bus",
                               lambda: desktop.registered(process.pid), 30, 0.5)
            desktop.wait_until(
                "the Calculator's buttons",
                lambda: desktop.accessible_rects(process.pid, "push button", False).get("7 7"), 30, 0.5)
            labels = desktop.accessible_rects(process.pid, "label", False)
            texts = desktop.accessible_rects(process.pid, "text", False)
            # pyatspi reads GTK 4's window-relative extents; the window's
            # place on the screen comes from the X server.
            ox, oy = desktop.window_origin(window)
            width, height = desktop.window_size(window)
            frame = desktop.accessible_rects(process.pid, "frame", False)["Calculator"]
            margin_x, margin_y = (width - frame[2]) / 2, (height - frame[3]) / 2
            main = ("Calculator", "Calculator")
            cases = [
                (labels["7"], target(*main, "7", "button")),
                (labels["="], target(*main, "=", "button")),
                # The label inside a header button names the button.
                (labels["Undo"], target(*main, "Undo", "button")),
                (labels["Basic"], target(*main, "Basic", "button")),
                # A button GTK leaves unnamed ("GtkButton") is named by the
                # text it shows.
                (labels["π"], target(*main, "π", "button")),
                # The expression field has no name but its type's.
                (texts["GtkSourceView"], target(*main)),
            ]
            for rect, expected in cases:
                with self.subTest(expected=expected):
                    x, y = desktop.center(rect)
                    reply = self.helper.ask(ox + margin_x + x, oy + margin_y + y)[0]
                    self.assertEqual(reply, expected)
            # Nowhere in the keypad does a type name come out.
            keypad = desktop.accessible_rects(process.pid, "push button", False)
            for name, rect in keypad.items():
                x, y = desktop.center(rect)
                reply = self.helper.ask(ox + margin_x + x, oy + margin_y + y)[0]
                with self.subTest(button=name):
                    self.assertTrue(reply and reply["app"] == "Calculator", reply)
                    for value in reply.values():
                        self.assertNotRegex(value, r"\b(Gtk|Adw)[A-Z]")
        finally:
            desktop.end(process)


class KeePassXC(unittest.TestCase):
    """Qt 5: an editable combo box, a table's column header, an open menu."""

    @classmethod
    def setUpClass(cls):
        cls.entry_password = "entry-secret-%d" % os.getpid()
        cls.process = desktop.start_keepassxc(tempfile.mkdtemp(dir=desktop.WORK), cls.entry_password)
        cls.pid = cls.process.pid
        desktop.wait_until("the KeePassXC window", lambda: desktop.window_of_pid(cls.pid), 60)
        desktop.wait_until("KeePassXC on the accessibility bus", lambda: desktop.registered(cls.pid), 30, 0.5)
        cls.helper = desktop.Helper(HITNAME)

    @classmethod
    def tearDownClass(cls):
        desktop.end(cls.helper.process)
        desktop.end(cls.process)

    def rects(self, role, name):
        return desktop.wait_until("%s %r" % (role, name),
                                  lambda: desktop.accessible_rects(self.pid, role).get(name), 30, 0.5)

    def test_1_column_header_names_the_column(self):
        # Qt's point query at a header hands back a cell of the row below.
        x, y = desktop.center(self.rects("table column header", "Username"))
        reply = self.helper.ask(x, y)[0]
        self.assertEqual((reply["app"], reply["name"]), ("KeePassXC", "Username"))

    def test_1_title_bar_answers_the_window(self):
        window = desktop.window_of_pid(self.pid)
        left, _, top, _ = desktop.frame_extents(window)
        self.assertGreater(top, 0)
        x, y = desktop.window_origin(window)
        width, _ = desktop.window_size(window)
        reply = self.helper.ask(x + width / 2, y - top / 2)[0]
        self.assertEqual(reply, target("KeePassXC", desktop.window_title(window)))

    def test_2_open_menu_is_named_not_looked_through(self):
        self.assertTrue(desktop.do_action(self.pid, "menu item", "Database"))
        try:
            x, y = desktop.center(self.rects("menu item", "New Database…"))
            self.assertEqual(self.helper.ask(x, y)[0]["name"], "New Database…")
            self.assertEqual(self.helper.ask(x, y)[0]["role"], "menuitem")
        finally:
            desktop.do_action(self.pid, "menu item", "Database")

    def test_3_entry_fields_are_named_by_their_labels(self):
        # Qt 5 gives KeePassXC's form fields no labelled-by relation: the
        # label before each field on its row names it. The Username box is an
        # editable combo box whose accessible name is the typed user name; the
        # password field is a line edit inside a widget of its own, which
        # Qt's point query does not enter. A label's text names its field as
        # it is, colon and all, as on every platform.
        self.assertTrue(desktop.do_action(self.pid, "menu item", "Edit Entry…"))
        window = self.helper.ask(*desktop.center(self.rects("combo box", "alice.smith")))[0]["window"]
        main = ("KeePassXC", window)
        combo = self.rects("combo box", "alice.smith")
        field = self.rects("password text", "")
        toggle = self.rects("check box", "Toggle Password (Ctrl+H)")
        password = target(*main, "Password:", "password field", 'group "Password field"')
        cases = [
            (desktop.center(combo), target(*main, "Username:", "combobox")),
            ((combo[0] + 5, combo[1] + combo[3] / 2), target(*main, "Username:", "combobox")),
            (desktop.center(field), password),
            ((field[0] + 5, field[1] + field[3] / 2), password),
            # A control inside the field is named as the field.
            (desktop.center(toggle), password),
        ]
        for point, expected in cases:
            with self.subTest(point=point):
                reply = self.helper.ask(*point)[0]
                self.assertEqual(reply, expected)
                for secret in ("alice.smith", self.entry_password):
                    self.assertFalse(any(secret in value for value in reply.values()), reply)
        # The drop-down button at the box's right end is part of the box.
        reply = self.helper.ask(combo[0] + combo[2] - 5, combo[1] + combo[3] / 2)[0]
        self.assertEqual(reply["app"], "KeePassXC")
        self.assertNotIn("alice.smith", reply.values())
        self.assertNotEqual(reply.get("role"), "popup button")


class Firefox(unittest.TestCase):
    """Gecko builds its accessible tree when a client first asks."""

    def test_first_request_into_a_fresh_firefox(self):
        profile = tempfile.mkdtemp(dir=desktop.WORK)
        environment = dict(os.environ, HOME=profile, GNOME_ACCESSIBILITY="1", MOZ_ENABLE_WAYLAND="0")
        process = desktop.spawn(["firefox-esr", "--no-remote", "--new-instance", "--profile", profile,
                                 "--width", "900", "--height", "700", "file://" + desktop.PAGE],
                                env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        helper = desktop.Helper(HITNAME)
        try:
            window = desktop.wait_until("the Firefox window", lambda: desktop.window_of_pid(process.pid), 90)
            title = desktop.wait_until(
                "the page to load",
                lambda: (desktop.window_title(window) or "").startswith("Hitname Test Page ")
                and desktop.window_title(window), 90)
            desktop.wait_until("Firefox on the accessibility bus", lambda: desktop.registered(process.pid), 30, 0.5)
            side, top = (int(n) for n in title.split(" — ")[0].rsplit(" ", 1)[1].split(","))
            # Gecko's outer size counts the window manager's frame as well.
            left, _, frame_top, _ = desktop.frame_extents(window)
            side, top = side - left, top - frame_top
            x, y = desktop.window_origin(window)
            page = title.split(" — ")[0]
            self.assertIsNone(helper.ask(1279, 1023)[0])  # connects to the bus
            reply, first = helper.ask(x + side + 100, y + top + 110)
            self.assertEqual(reply, target("Firefox ESR", title, "Start now", "button", 'page "%s"' % page))
            later = []
            for css, name in (((240, 170), "Email"), ((100, 110), "Start now")):
                reply, seconds = helper.ask(x + side + css[0], y + top + css[1])
                self.assertEqual(reply["name"], name)
                later.append(seconds)
            # One wait at most, on the first request; later ones do not wait.
            print("first request %.0f ms, later %s ms" % (first * 1000, [round(t * 1000) for t in later]))
            self.assertLess(first, 3.0)
            self.assertLess(max(later), 0.6, later)

            # An open <select>: its drop-down is a pop-up window whose items
            # are named, not the page under them.
            self.assertTrue(desktop.do_action(process.pid, "combo box", "Fruit"))
            options = desktop.wait_until(
                "the open drop-down",
                lambda: (lambda found: found.get("Banana") and found.get("Cherry") and found)(
                    desktop.accessible_rects(process.pid, "menu item")), 30, 0.5)
            for option in ("Banana", "Cherry"):
                with self.subTest(option=option):
                    reply = helper.ask(*desktop.center(options[option]))[0]
                    self.assertEqual((reply["name"], reply["role"]), (option, "menuitem"))

            # The application menu (☰, a button named "Firefox") opens a
            # pop-up panel over the page: its items are named, not the page
            # under them.
            self.assertTrue(desktop.do_action(process.pid, "push button", "Firefox"))
            item = desktop.wait_until("the application menu",
                                      lambda: desktop.accessible_rects(process.pid, "push button").get("New Tab"),
                                      30, 0.5)
            reply = helper.ask(*desktop.center(item))[0]
            self.assertEqual(reply, target("Firefox ESR", title, "New Tab", "button"))
        finally:
            desktop.end(helper.process)
            desktop.end(process)


class Recorder(unittest.TestCase):
    """hitname-record against the live desktop: a recording made at some
    points answers requests at those points through hitname-replay exactly
    as the live helper does. HITNAME_RECORD and HITNAME_REPLAY name the
    programs."""

    record = os.environ.get("HITNAME_RECORD")
    replay = os.environ.get("HITNAME_REPLAY")

    def record_at(self, points, *options):
        """The recording (parsed) and its text, after checking that the
        recorder succeeded; `points` are (x, y) pairs."""
        command = [self.record, *options] + ["%r,%r" % (float(x), float(y)) for x, y in points]
        result = subprocess.run(command, capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout), result.stdout, result.stderr

    def replay_requests(self, text, requests):
        """hitname-replay's targets for `requests` ((x, y, own_pid, skip)
        tuples) on the recording `text`."""
        path = os.path.join(desktop.WORK, "recording-%d.json" % time.monotonic_ns())
        with open(path, "w") as file:
            file.write(text)
        lines = "".join("%d %r %r %d%s\n" % (n + 1, float(x), float(y), own,
                                              " " + ",".join(map(str, skip)) if skip else "")
                        for n, (x, y, own, skip) in enumerate(requests))
        result = subprocess.run([self.replay, path], input=lines, capture_output=True, text=True, timeout=120)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        replies = [json.loads(line) for line in result.stdout.splitlines()]
        self.assertEqual([reply["id"] for reply in replies], list(range(1, len(requests) + 1)))
        return [reply["target"] for reply in replies]

    def assert_replays_as_live(self, helper, text, requests):
        live = [helper.ask(x, y, own_pid=own, skip=skip)[0] for x, y, own, skip in requests]
        replayed = self.replay_requests(text, requests)
        for request, live_target, replayed_target in zip(requests, live, replayed):
            with self.subTest(request=request):
                self.assertEqual(replayed_target, live_target)
        return live


class RecordGtk(Recorder):
    @classmethod
    def setUpClass(cls):
        cls.back = desktop.TestApp(TESTAPP, "--back")
        cls.app = desktop.TestApp(TESTAPP)
        cls.header = desktop.TestApp(TESTAPP, "--header-bar")
        cls.helper = desktop.Helper(HITNAME)
        desktop.wait_for_registration(cls.helper, cls.app)
        x, y = cls.header.center("press")
        desktop.wait_until("the header-bar window on the bus",
                           lambda: (cls.helper.ask(x, y)[0] or {}).get("name") == "Press", 30, 0.2)

    @classmethod
    def tearDownClass(cls):
        desktop.end(cls.helper.process)
        for app in (cls.header, cls.app, cls.back):
            desktop.end(app.process)

    def test_bad_points_are_usage_errors(self):
        for arguments in (["10,x"], [], ["--pages"], ["1,2", "3"], ["nan,1"]):
            with self.subTest(arguments=arguments):
                result = subprocess.run([self.record, *arguments], capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertTrue(result.stderr.startswith("hitname-record: "), result.stderr)
                self.assertIn("usage: hitname-record", result.stderr)

    def test_without_an_accessibility_bus_it_says_so(self):
        environment = {"PATH": os.environ["PATH"], "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"}
        result = subprocess.run([self.record, "10,10"], capture_output=True, text=True, timeout=60,
                                env=environment)
        self.assertEqual((result.returncode, result.stdout), (1, ""))
        self.assertIn("the accessibility bus cannot be reached", result.stderr)

    def test_without_a_display_it_says_so_and_writes_nothing(self):
        # The accessibility bus is there; the X server is not: no display,
        # one where nothing answers, a Wayland session without X.
        absent = next(":%d" % n for n in range(99, 1000) if not os.path.exists("/tmp/.X11-unix/X%d" % n))
        session = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for extra, says in (({}, "DISPLAY is not set"), ({"DISPLAY": absent}, 'X display "%s"' % absent),
                            ({"WAYLAND_DISPLAY": "wayland-0"}, "Wayland session")):
            with self.subTest(environment=extra):
                result = subprocess.run([self.record, "10,10"], capture_output=True, text=True, timeout=60,
                                        env=dict(session, **extra))
                self.assertEqual((result.returncode, result.stdout), (1, ""))
                self.assertEqual(result.stderr.count("hitname-record:"), 1, result.stderr)
                self.assertIn(says, result.stderr)

    def test_recording_replays_as_the_live_helper_answers(self):
        points = [self.app.center(key) for key in sorted(self.app.rects)]
        points += [self.back.center(key) for key in sorted(self.back.rects)]
        # The header-bar window's title comes from its title bar, not from
        # its accessible object.
        points += [self.header.center(key) for key in sorted(self.header.rects)]
        points.append((1270, 1010))  # outside every window
        recording, text, errors = self.record_at(points)
        self.assertEqual(errors, "")
        # No field's content is written, the password field's nor a plain
        # field's: each is read only to withhold the texts that repeat it,
        # and a replay passes those over as the live helper does.
        self.assertNotIn("secret", text)
        self.assertNotIn("someone@example.org", text)
        password = [element for element in recording["elements"].values()
                    if element.get("attributes", {}).get("AXSubrole") == "AXSecureTextField"]
        self.assertEqual(len(password), 1)
        self.assertIn(password[0]["attributes"].get("AXValue"), (None, {"withheld": True}))

        email = self.app.center("email")
        requests = [(x, y, 0, None) for x, y in points]
        requests += [
            # The parent's own window, a skipped window, a skipped window
            # that is not there: the recording holds the windows behind.
            (*email, self.app.pid, None),
            (*email, self.back.pid, None),
            (*email, 0, [self.app.window]),
            (*email, 0, [1, self.back.window + 99999]),
        ]
        live = self.assert_replays_as_live(self.helper, text, requests)
        names = [target and target.get("name") for target in live]
        for name in ("Open", "Email", "Password", "Behind", "Press"):
            self.assertIn(name, names)
        self.assertIn("Hitname Test App", [target and target.get("window") for target in live])


    def test_stopped_application_is_recorded_as_the_helper_sees_it(self):
        # A stopped process cannot answer: the helper passes its window
        # over after one bounded wait, and so does a replay of a recording
        # made meanwhile; the recorder itself waits no more than that.
        email = self.app.center("email")
        self.app.process.send_signal(signal.SIGSTOP)
        try:
            live = self.helper.ask(*email)[0]
            started = time.monotonic()
            _, text, errors = self.record_at([email])
            seconds = time.monotonic() - started
        finally:
            self.app.process.send_signal(signal.SIGCONT)
        self.assertEqual(errors, "")
        self.assertEqual(live, target("hitname-testapp", "Hitname Back Window", "Behind", "button"))
        self.assertEqual(self.replay_requests(text, [(*email, 0, None)]), [live])
        self.assertLess(seconds, 3.0)


class RecordGtk4(Recorder):
    """hitname-record against our GTK 4 window: no field's text is in the
    recording, the hidden entry's least of all, and the recording replays
    as the live helper answers."""

    # The same window and helper as Gtk4Application.
    @classmethod
    def setUpClass(cls):
        Gtk4Application.setUpClass.__func__(cls)

    @classmethod
    def tearDownClass(cls):
        Gtk4Application.tearDownClass.__func__(cls)

    def test_recording_holds_no_field_text_and_replays_as_live(self):
        points = [self.app.center(key) for key in sorted(self.app.rects)]
        recording, text, errors = self.record_at(points)
        self.assertEqual(errors, "")
        for typed in ("hunter2", "alice.smith", "typed words", "private notes"):
            self.assertNotIn(typed, text)
        secure = [element for element in recording["elements"].values()
                  if element.get("attributes", {}).get("AXSubrole") == "AXSecureTextField"]
        self.assertEqual([element["attributes"].get("AXValue") for element in secure], [{"withheld": True}])
        live = self.assert_replays_as_live(self.helper, text, [(x, y, 0, None) for x, y in points])
        self.assertIn(target("hitname-testapp4", "Hitname GTK 4 Window", "PIN", "password field"), live)


class RecordChromium(Recorder):
    @classmethod
    def setUpClass(cls):
        cls.chromium = desktop.Chromium()

    @classmethod
    def tearDownClass(cls):
        desktop.end(cls.chromium.process)

    def test_recording_with_pages_replays_as_the_live_helper_answers(self):
        points = [self.chromium.point(x, y)
                  for x, y in ((60, 40), (580, 40), (100, 110), (240, 170), (50, 170), (142, 302), (300, 350))]
        # Without --pages the recorder says that the page was off. Reading
        # any of Chromium's objects' attributes switches it on over AT-SPI,
        # and the recorder says that too.
        self.assertFalse(desktop.web_tree_built(self.chromium.pid))
        _, _, errors = self.record_at(points)
        self.assertIn("web content was off (reading it switched the content on); record with --pages", errors)
        self.assertEqual(errors.count("\n"), 1, errors)

        recording, text, errors = self.record_at(points, "--pages")
        self.assertEqual(errors, "")
        self.assertTrue(desktop.web_tree_built(self.chromium.pid))
        # The typed text of the page's field (its value) is not written.
        self.assertNotIn("someone@example.org", text)
        helper = desktop.Helper(HITNAME)
        try:
            live = self.assert_replays_as_live(helper, text, [(x, y, 0, None) for x, y in points])
        finally:
            desktop.end(helper.process)
        self.assertEqual([target["name"] for target in live][:4],
                         ["Welcome to the test page", "Welcome to the test page", "Start now", "Email"])


class FakeApplication(unittest.TestCase):
    """The helper against tests/linux/fake_app.py, an application that
    answers AT-SPI's D-Bus interfaces itself: calls sent together, a toolkit
    that must not be asked GetAll, answers of the wrong types, and an
    application that stops answering."""

    FAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_app.py")
    CROWD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "crowd.py")

    def start(self, mode, *place, python="/usr/bin/python3"):
        process = desktop.spawn([python, self.FAKE, mode, *map(str, place)],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(desktop.end, process)
        line = process.stdout.readline()
        self.assertTrue(line, "the fake application did not start")
        x, y, _, _ = json.loads(line)["ready"]
        return process, (x + 100, y + 70)

    def events(self, process):
        """The events the fake has logged since the last look."""
        found = []
        os.set_blocking(process.stdout.fileno(), False)
        try:
            for line in process.stdout:
                found.append(json.loads(line))
        except (BlockingIOError, TypeError):
            pass
        return found

    def calls(self, process):
        """The calls the fake has logged since the last look."""
        return [event for event in self.events(process) if "call" in event]

    def helper(self):
        helper = desktop.Helper(HITNAME)
        self.addCleanup(desktop.end, helper.process)
        return helper

    def test_named_whichever_way_its_properties_are_asked(self):
        # "qt": not among the toolkits asked GetAll, so one Get per property.
        for mode in ("plain", "qt"):
            with self.subTest(mode=mode):
                process, point = self.start(mode)
                helper = self.helper()
                reply = desktop.wait_until("the fake on the bus", lambda: helper.ask(*point)[0], 20, 0.2)
                self.assertEqual((reply.get("window"), reply.get("name"), reply.get("role")),
                                 ("Fake Window", "Press me", "button"))
                desktop.end(process)

    def test_an_application_that_sends_no_events_is_asked_afresh(self):
        # "rename": the button is renamed between requests and nothing on
        # the bus tells it. The fake claims GTK 3's toolkit, whose events
        # are trusted where heard or where it listens on a socket of its own
        # as ATK's bridge does: neither here, so it is asked afresh.
        process, point = self.start("rename")
        helper = self.helper()
        desktop.wait_until("the fake on the bus", lambda: helper.ask(*point)[0], 20, 0.2)
        for turn in (1, 2):
            self.assertEqual(helper.ask(*point)[0].get("name"), "Press me" if turn == 1 else "Renamed 1")
            if turn == 1:
                process.stdin.write(b"rename\n")
                process.stdin.flush()
                desktop.wait_until("the rename", lambda: any("renamed" in event for event in self.events(process)),
                                   10, 0.05)

    def test_a_window_that_changes_while_asked_is_looked_at_again(self):
        # "fade": the application makes its window transparent while it
        # answers the request's point query. The window list kept from the
        # last request went out before the X server's answer that makes sure
        # of it; the change it shows has the request look again, on the list
        # read afresh, where the window is looked through.
        process, point = self.start("fade")
        helper = self.helper()
        desktop.wait_until("the fake on the bus", lambda: helper.ask(*point)[0], 20, 0.2)
        self.assertEqual(helper.ask(*point)[0].get("name"), "Press me")
        process.stdin.write(b"arm\n")
        process.stdin.flush()
        desktop.wait_until("the fake armed", lambda: any("armed" in event for event in self.events(process)), 10, 0.05)
        self.assertNotEqual((helper.ask(*point)[0] or {}).get("name"), "Press me")

    def test_its_own_socket_is_used_and_the_bus_is_the_fallback(self):
        # "peer": after the first request, every call goes to the socket the
        # application names; when it closes those connections, the same
        # request is answered over the bus. "dead-peer" names a socket
        # nobody listens on: answered over the bus.
        process, point = self.start("peer")
        helper = self.helper()
        desktop.wait_until("the fake on the bus", lambda: helper.ask(*point)[0], 20, 0.2)
        self.events(process)
        for _ in range(2):
            self.assertEqual(helper.ask(*point)[0].get("name"), "Press me")
        calls = self.calls(process)
        self.assertTrue(calls and all(call["via"] == "peer" for call in calls), calls)
        process.stdin.write(b"close\n")
        process.stdin.flush()
        desktop.wait_until("the peer connections closed",
                           lambda: any("closed" in event for event in self.events(process)), 10, 0.1)
        for _ in range(2):
            self.assertEqual(helper.ask(*point)[0].get("name"), "Press me")
        calls = self.calls(process)
        self.assertTrue(calls and all(call["via"] == "bus" for call in calls), calls)

        dead, point = self.start("dead-peer", 600, 100)
        for _ in range(2):
            reply = desktop.wait_until("the fake on the bus", lambda: helper.ask(*point)[0], 20, 0.2)
            self.assertEqual(reply.get("name"), "Press me")
        self.assertTrue(all(call["via"] == "bus" for call in self.calls(dead)))

    def test_ancestors_a_point_query_skips_are_asked_ahead_and_never_stale(self):
        # "regroup": the frame's point query hands out the button below a
        # group and a panel. Where the last descent ended there, both
        # ancestors are asked with the button's own point query, before its
        # states are; a button moved into the other group between two
        # requests is described in the group it is in now.
        process, point = self.start("regroup")
        helper = self.helper()
        desktop.wait_until("the fake on the bus", lambda: helper.ask(*point)[0], 20, 0.2)
        for group in ("First group", "Second group", "First group"):
            self.events(process)
            for _ in range(2):
                reply = helper.ask(*point)[0]
                self.assertEqual((reply.get("name"), reply.get("context")), ("Press me", 'group "%s"' % group))
            calls = [(call["call"], call["path"].rsplit("/", 1)[1]) for call in self.calls(process)]
            self.assertLess(calls.index(("GetRole", "outer")), calls.index(("GetState", "2")), calls)
            process.stdin.write(b"move\n")
            process.stdin.flush()
            desktop.wait_until("the button moved",
                               lambda: any("regrouped" in event for event in self.events(process)), 10, 0.1)

    def test_a_tree_reshaped_between_requests_is_descended_as_it_is_now(self):
        # "reshape": the chain of the last descent at the same point is asked
        # ahead, and every object it held still answers when taken out of
        # the tree. A button replaced by another, taken away (the panel
        # around it answers), or put a level deeper, and back: each reply
        # names what lies at the point now, from the first request on.
        process, point = self.start("reshape")
        helper = self.helper()
        desktop.wait_until("the fake on the bus", lambda: helper.ask(*point)[0], 20, 0.2)
        names = {"base": "Press me", "replaced": "Replacement", "hidden": "Inner group", "deeper": "Deeper"}
        for shape in ("base", "replaced", "base", "hidden", "base", "deeper", "base", "deeper", "hidden",
                      "replaced", "deeper"):
            process.stdin.write(shape.encode() + b"\n")
            process.stdin.flush()
            desktop.wait_until("the new shape", lambda: any(event.get("reshaped") == shape
                                                            for event in self.events(process)), 10, 0.1)
            for _ in range(2):
                self.assertEqual(helper.ask(*point)[0].get("name"), names[shape], shape)

    def test_calls_of_a_batch_travel_together(self):
        # Every call is answered 40 ms after the one before: calls sent
        # together are all waiting at the fake at once. The window's batch
        # holds its point query, role and states (and its GetAll, which
        # GDBus answers itself, unlogged); a client asking one call at a
        # time never has more than one waiting.
        process, point = self.start("slow")
        helper = self.helper()
        reply = desktop.wait_until("the fake on the bus", lambda: helper.ask(*point)[0], 20, 0.2)
        self.assertEqual(reply.get("name"), "Press me")
        calls = self.calls(process)
        self.assertGreaterEqual(max(call["pending"] for call in calls), 3, calls)

    def test_wrong_answers_are_no_answers(self):
        # Every answer has another type than AT-SPI's: nothing is named, and
        # the helper goes on answering and ends cleanly.
        process, point = self.start("hostile")
        helper = self.helper()
        time.sleep(1)
        for _ in range(3):
            reply = helper.ask(*point)[0]
            self.assertTrue(reply is None or "name" not in reply, reply)
        self.assertEqual(helper.close(), 0)
        self.assertEqual(helper.stderr_text(), "")

    def eavesdropper(self, mode):
        """An eavesdropping client of fake_app.py ("forger", "careless"), once
        it listens."""
        process = desktop.spawn(["/usr/bin/python3", self.FAKE, mode], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(desktop.end, process)
        self.assertTrue(json.loads(process.stdout.readline() or "{}").get("eavesdropping"),
                        "the %s did not start" % mode)
        return process

    def test_answers_are_taken_only_from_the_application_asked(self):
        # "tardy" answers every call 50 ms after it arrived. Another client
        # sees the helper's calls to it and answers first: the forger as the
        # application would, but with the button named otherwise; the
        # careless one (libdbus answering every call nobody handles) with an
        # error to each call, the registry's and the bus daemon's included.
        # A fresh helper each time, so that its first request (the
        # registry, the processes behind connections) is attacked too.
        process, point = self.start("tardy")
        helper = self.helper()
        desktop.wait_until("the fake on the bus", lambda: helper.ask(*point)[0], 20, 0.2)
        desktop.end(helper.process)
        for mode in ("forger", "careless"):
            with self.subTest(mode=mode):
                eavesdropper = self.eavesdropper(mode)
                helper = self.helper()
                for _ in range(3):
                    reply = helper.ask(*point)[0] or {}
                    self.assertEqual((reply.get("window"), reply.get("name"), reply.get("role")),
                                     ("Fake Window", "Press me", "button"), reply)
                if mode == "forger":
                    self.assertIn("Get", [event.get("forged") for event in self.events(eavesdropper)])
                self.assertEqual(helper.close(), 0)
                desktop.end(eavesdropper)

    def test_unanswering_application_costs_one_bounded_wait_per_request(self):
        process, point = self.start("unanswering")
        helper = self.helper()
        time.sleep(1)
        for _ in range(2):
            reply, seconds = helper.ask(*point)
            self.assertLess(seconds, 1.5)
            self.assertTrue(reply is None or "name" not in reply, reply)

    def chromium_python(self):
        """A copy of the Python executable with the Chromium engine's files
        beside it: the helper takes a program run by it for a Chromium-based
        application and switches its page on."""
        folder = tempfile.mkdtemp(dir=desktop.WORK)
        python = os.path.join(folder, "python3")
        shutil.copy(os.path.realpath("/usr/bin/python3"), python)
        for name in ("icudtl.dat", "snapshot_blob.bin", "resources.pak"):
            open(os.path.join(folder, name), "w").close()
        return python

    def test_what_changes_while_the_page_is_awaited_is_read_afresh(self):
        # The first look finds the button in the frame, before the page is
        # switched on; then the button moves into a web document. The look
        # after the wait reads the button afresh, finds it inside the page
        # and waits no longer: the frame is asked for the point once after
        # the switch-on, not once per pass of the wait.
        process, point = self.start("page", python=self.chromium_python())
        helper = self.helper()
        reply = desktop.wait_until("the fake on the bus", lambda: helper.ask(*point)[0], 20, 0.2)
        self.assertEqual((reply.get("window"), reply.get("name"), reply.get("role")),
                         ("Fake Window", "Press me", "button"))
        events = self.events(process)
        switched = [i for i, event in enumerate(events) if event.get("switched")]
        self.assertEqual(len(switched), 1, events)
        frame_queries = [event for event in events[switched[0]:]
                         if event.get("call") == "GetAccessibleAtPoint" and event["path"].endswith("/1")]
        self.assertEqual(len(frame_queries), 1, events)

    def test_desktop_entries_that_are_no_plain_files_neither_hang_nor_hold_up_sigterm(self):
        # Any program of the user can put these in its applications folder:
        # a FIFO (opening it blocks until a writer comes) and a sparse file
        # of a gigabyte. The entry beside them still names the application.
        data = tempfile.mkdtemp(dir=desktop.WORK)
        folder = os.path.join(data, "applications")
        os.makedirs(os.path.join(folder, "sub"))
        os.mkfifo(os.path.join(folder, "a-fifo.desktop"))
        os.mkfifo(os.path.join(folder, "sub", "fifo.desktop"))
        with open(os.path.join(folder, "b-huge.desktop"), "wb") as huge:
            huge.truncate(1 << 30)
        with open(os.path.join(folder, "hitname-fake.desktop"), "w") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=Fake Tool\nExec=true\n")
        environment = dict(os.environ, XDG_DATA_HOME=data)
        process, point = self.start("plain")
        # SIGTERM ends the helper at once, whatever its first request (which
        # reads the folder) is doing.
        first = desktop.Helper(HITNAME, environment)
        self.addCleanup(desktop.end, first.process)
        first.send("1 %r %r 0" % point)
        time.sleep(0.3)
        started = time.monotonic()
        self.assertEqual(first.stop(timeout=5), 0)
        self.assertLess(time.monotonic() - started, 2.5)
        helper = desktop.Helper(HITNAME, environment)
        self.addCleanup(desktop.end, helper.process)
        reply = desktop.wait_until("the fake on the bus", lambda: helper.ask(*point, timeout=5)[0], 20, 0.2)
        self.assertEqual((reply.get("app"), reply.get("name")), ("Fake Tool", "Press me"))

    def test_the_window_behind_many_hidden_top_level_objects_is_found(self):
        # 100 top-level objects that are not showing come before the window.
        process, point = self.start("hidden")
        helper = self.helper()
        reply = desktop.wait_until("the fake on the bus", lambda: helper.ask(*point)[0], 20, 0.2)
        self.assertEqual((reply.get("window"), reply.get("name")), ("Fake Window", "Press me"))

    def test_an_application_behind_a_thousand_others_is_found_by_its_pid(self):
        crowd = desktop.spawn(["/usr/bin/python3", self.CROWD, "1100"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
        self.addCleanup(desktop.end, crowd)
        self.assertTrue(json.loads(crowd.stdout.readline() or "{}").get("ready"), "the crowd did not join")
        process, point = self.start("plain")
        helper = self.helper()
        reply = desktop.wait_until("the fake on the bus", lambda: helper.ask(*point)[0], 20, 0.2)
        self.assertEqual((reply.get("window"), reply.get("name")), ("Fake Window", "Press me"))

    def test_a_flood_of_unsolicited_calls_does_not_blind_the_helper(self):
        # Whoever asks the flooder gets 500 calls of 1 MB from it; the
        # other application must go on being answered.
        plain, point = self.start("plain")
        flooder, flooder_point = self.start("flood", 600, 100)
        helper = self.helper()
        desktop.wait_until("the fake on the bus", lambda: helper.ask(*point)[0], 20, 0.2)
        # The flood starts with the flooder's first call from the helper,
        # and piles up at the bus daemon while the helper waits for input.
        desktop.wait_until("a call at the flooder", lambda: helper.ask(*flooder_point) and self.calls(flooder),
                           20, 0.2)
        desktop.wait_until("the flood", lambda: any("flooded" in event for event in self.events(flooder)), 120, 0.2)
        # The bus daemon itself still has the flood to get rid of once the
        # helper drops its flooded connection, which on a loaded machine can
        # hold up the new connection's first calls; blind for good (or for
        # the seconds that reading the whole flood takes) is the fault.
        # (The sanitizer build, several times slower, gets longer: there the
        # point is that the road runs clean, the plain build shows the time.)
        window = 10 if "ASAN_OPTIONS" in os.environ else 3
        desktop.wait_until("the other application named",
                           lambda: (helper.ask(*point)[0] or {}).get("name") == "Press me", window, 0.1)
        for _ in range(3):
            reply, seconds = helper.ask(*point)
            self.assertEqual((reply or {}).get("name"), "Press me", (reply, seconds))
            self.assertLess(seconds, 1.5)
        self.assertEqual(helper.close(), 0)

    def test_applications_that_come_and_go_leave_nothing_behind(self):
        # An application with a name of 3 MB leaves the bus and joins it
        # again, 20 times: the helper keeps no more than a reply can hold of
        # each name, and nothing of a connection that is gone.
        process, point = self.start("big-name")
        # No desktop entries: the application is named by its accessible name.
        empty = tempfile.mkdtemp(dir=desktop.WORK)
        env = dict(os.environ, XDG_DATA_HOME=empty, XDG_DATA_DIRS=empty)
        # AddressSanitizer holds freed memory back (256 MB by default) to
        # catch late uses; without that hold, its resident size shows what
        # the helper keeps, as a plain build's does.
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":quarantine_size_mb=0"
        helper = desktop.Helper(HITNAME, env)
        self.addCleanup(desktop.end, helper.process)
        # Its name is 3 MB: on a loaded machine one reading may run into
        # the messaging timeout, and that request names the process instead.
        def named():
            reply = helper.ask(*point)[0]
            return reply if reply and reply["app"].startswith("Big nnn") else None

        reply = desktop.wait_until("the fake on the bus", named, 20, 0.2)
        self.assertLessEqual(len(reply["app"]), 120)
        self.assertTrue(reply["app"].startswith("Big nnn"), reply)
        before = helper.resident_kib()
        for _ in range(20):
            process.stdin.write(b"rejoin\n")
            process.stdin.flush()
            while "ready" not in json.loads(process.stdout.readline() or '{"ready": "gone"}'):
                pass
            desktop.wait_until("the fake back on the bus", named, 20, 0.2)
        grown = helper.resident_kib() - before
        self.assertLess(grown, 20 * 1024, "grew by %d KiB" % grown)


class FakePasswordsAndLateAnswers(unittest.TestCase):
    """Password fields as Qt presents them, live and recorded, and an
    application that answers every call late on a deep tree: the modes
    "secrets" and "late" of tests/linux/fake_app.py."""

    start, events, calls, helper = (FakeApplication.start, FakeApplication.events, FakeApplication.calls,
                                    FakeApplication.helper)
    FAKE = FakeApplication.FAKE
    record, replay = Recorder.record, Recorder.replay
    record_at, replay_requests, assert_replays_as_live = (Recorder.record_at, Recorder.replay_requests,
                                                          Recorder.assert_replays_as_live)
    # As fake_app.py places them: the passwords, and where each part of
    # the window lies (from its origin).
    SECRETS = ("hunter2-Cq", "hunter2-Pq", "hunter2-Iq")
    POINTS = {"editor": (40, 35), "combo": (205, 35), "panel-field": (50, 125), "field": (150, 215),
              "inner": (30, 210)}

    def secrets_fake(self):
        """The fake in "secrets" mode, once on the bus; a helper that has
        seen it, and the screen point of each part."""
        process, (x, y) = self.start("secrets")
        points = {key: (x - 100 + dx, y - 70 + dy) for key, (dx, dy) in self.POINTS.items()}
        helper = self.helper()
        desktop.wait_until("the fake on the bus",
                           lambda: (helper.ask(*points["combo"])[0] or {}).get("window") == "Fake Window", 20, 0.2)
        return helper, points

    def test_passwords_name_nothing(self):
        # The combo box is named by the password in its editor, which gives
        # no text to compare with; the panel by the password of the field
        # inside it; the third field's label lies inside it and shows the
        # password. None of them may name anything.
        helper, points = self.secrets_fake()
        # (The application is named by whichever desktop entry runs Python.)
        field = {"window": "Fake Window", "name": "Master password", "role": "password field"}
        unnamed = {"window": "Fake Window"}
        for key, expected in [("editor", field), ("combo", field), ("panel-field", unnamed), ("field", unnamed),
                              ("inner", unnamed)]:
            with self.subTest(key):
                reply = helper.ask(*points[key])[0]
                self.assertEqual({key: value for key, value in reply.items() if key != "app"}, expected)
                for secret in self.SECRETS:
                    self.assertNotIn(secret, json.dumps(reply))

    def test_recording_holds_no_password_and_replays_as_live(self):
        helper, points = self.secrets_fake()
        _, text, errors = self.record_at(list(points.values()))
        self.assertEqual(errors, "")
        for secret in self.SECRETS:
            self.assertNotIn(secret, text)
        live = self.assert_replays_as_live(helper, text, [(x, y, 0, None) for x, y in points.values()])
        self.assertEqual(live[0]["name"], "Master password")

    def test_late_answers_on_a_deep_tree_cost_a_bounded_request(self):
        # Every call answered 0.3 s late, under the 0.5 s timeout: 64
        # levels cost about 24 s a request without the request's budget
        # (2 s per application, 4 s in all, then one more timeout at most).
        # The margin is for a loaded 2-core machine.
        late, point = self.start("late")
        plain, plain_point = self.start("plain", 600, 100)
        helper = self.helper()
        desktop.wait_until("the plain fake on the bus",
                           lambda: (helper.ask(*plain_point)[0] or {}).get("name") == "Press me", 20, 0.2)
        measured = []
        deadline = time.monotonic() + 60
        while len(measured) < 2 and time.monotonic() < deadline:
            reply, seconds = helper.ask(*point, timeout=60)
            queries = [call for call in self.calls(late) if call["call"] == "GetAccessibleAtPoint"]
            if not queries:
                time.sleep(0.2)  # not on the bus yet
                continue
            measured.append(seconds)
            self.assertNotEqual((reply or {}).get("name"), "Deep")
            self.assertLess(len(queries), 20)
            # The next request, into another application, is answered.
            reply, quick = helper.ask(*plain_point)
            self.assertEqual((reply or {}).get("name"), "Press me")
            self.assertLess(quick, 1.5)
        self.assertEqual(len(measured), 2, "the late fake was never asked")
        print("late requests %s s" % [round(seconds, 2) for seconds in measured])
        self.assertLess(max(measured), 8.0, measured)


class BrokenBus(unittest.TestCase):
    """An accessibility bus that accepts the connection and never answers:
    named by AT_SPI_BUS_ADDRESS, or handed out by a process that owns
    org.a11y.Bus on the session bus before the launcher."""

    SILENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "silent_bus.py")
    FAKE = FakeApplication.FAKE
    start = FakeApplication.start

    def session_bus(self):
        """A private session bus of the test's own; its address."""
        path = os.path.join(tempfile.mkdtemp(dir=desktop.WORK), "bus")
        daemon = desktop.spawn(["dbus-daemon", "--session", "--nofork", "--address=unix:path=" + path],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(desktop.end, daemon)
        desktop.wait_until("the private session bus", lambda: os.path.exists(path), 10)
        return "unix:path=" + path

    def test_a_silent_bus_costs_a_bounded_wait_and_one_attempt_a_second(self):
        for how in ("AT_SPI_BUS_ADDRESS", "org.a11y.Bus owner"):
            with self.subTest(how):
                socket_path = os.path.join(tempfile.mkdtemp(dir=desktop.WORK), "silent")
                environment = dict(os.environ)
                arguments = [socket_path]
                if how == "AT_SPI_BUS_ADDRESS":
                    environment["AT_SPI_BUS_ADDRESS"] = "unix:path=" + socket_path
                else:
                    environment.pop("AT_SPI_BUS_ADDRESS", None)
                    environment["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus()
                    arguments.append(environment["DBUS_SESSION_BUS_ADDRESS"])
                silent = desktop.spawn(["/usr/bin/python3", self.SILENT, *arguments],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                self.addCleanup(desktop.end, silent)
                self.assertTrue(json.loads(silent.stdout.readline() or "{}").get("ready"))
                helper = desktop.Helper(HITNAME, environment)
                self.addCleanup(desktop.end, helper.process)
                started = time.monotonic()
                for _ in range(12):
                    reply, seconds = helper.ask(200, 200, timeout=5)
                    self.assertIsNone(reply)
                    self.assertLess(seconds, 1.5)
                    time.sleep(0.2)
                elapsed = time.monotonic() - started
                os.set_blocking(silent.stdout.fileno(), False)
                accepted = [json.loads(line) for line in silent.stdout.read().splitlines()]
                self.assertGreaterEqual(len(accepted), 1)
                self.assertLessEqual(len(accepted), elapsed + 1)
                # SIGTERM ends it within its bound whatever the bus does.
                helper.send("99 200 200 0")
                time.sleep(0.1)
                self.assertEqual(helper.stop(timeout=5), 0)

    def test_the_accessibility_bus_is_the_one_org_a11y_bus_s_owner_names(self):
        # On a private session bus, org.a11y.Bus's owner names the real
        # accessibility bus 100 ms after it is asked; another client
        # eavesdrops and answers first: GetNameOwner with its own name,
        # GetAddress with a socket that never answers. The helper takes
        # the owner's answer only, and names the button.
        real = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                               "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                              capture_output=True, text=True, timeout=10).stdout.strip()
        process, point = self.start("plain")
        environment = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.session_bus())
        environment.pop("AT_SPI_BUS_ADDRESS", None)
        socket_path = os.path.join(tempfile.mkdtemp(dir=desktop.WORK), "silent")
        silent = desktop.spawn(["/usr/bin/python3", self.SILENT, socket_path,
                                environment["DBUS_SESSION_BUS_ADDRESS"], real],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(desktop.end, silent)
        self.assertTrue(json.loads(silent.stdout.readline() or "{}").get("ready"))
        helper = desktop.Helper(HITNAME, environment)
        self.addCleanup(desktop.end, helper.process)
        reply = desktop.wait_until("the fake named", lambda: helper.ask(*point, timeout=5)[0], 10, 0.2)
        self.assertEqual((reply.get("window"), reply.get("name")), ("Fake Window", "Press me"))
        os.set_blocking(silent.stdout.fileno(), False)
        events = [json.loads(line) for line in (silent.stdout.read() or b"").splitlines()]
        self.assertIn({"forged": "GetAddress"}, events)
        self.assertNotIn("accepted", "".join(map(json.dumps, events)))


class HostileAddresses(unittest.TestCase):
    """Addresses handed to the helper: by an application for its own
    socket, by whoever owns org.a11y.Bus on the session bus, and by the
    user's environment. Only one Unix socket is ever connected to, within
    the deadline of a call: no program is run, no TCP host reached, and a
    socket whose listen backlog is full costs a bounded wait."""

    FAKE = FakeApplication.FAKE
    SILENT = BrokenBus.SILENT
    start, events, helper = FakeApplication.start, FakeApplication.events, FakeApplication.helper
    session_bus = BrokenBus.session_bus

    def test_an_application_names_one_unix_socket_or_is_asked_over_the_bus(self):
        # fake_app.py's modes: "exec-peer" a list whose second entry would
        # run touch, "tcp-peer" one whose second entry is a TCP port of the
        # fake's own, "full-peer" a socket whose backlog is full.
        for mode in ("exec-peer", "tcp-peer", "full-peer"):
            with self.subTest(mode=mode):
                process, point = self.start(mode)
                ran = os.path.join(desktop.WORK, "unixexec-ran-%d" % process.pid)
                helper = self.helper()
                # The request that tries the socket may be cut short by it
                # ("full-peer": the application is unanswering after the
                # connect's deadline); every later one is answered in full.
                desktop.wait_until("the fake named", lambda: (helper.ask(*point, timeout=5)[0] or {}).get("name"),
                                   20, 0.2)
                for _ in range(2):
                    self.assertEqual(helper.ask(*point, timeout=5)[0].get("name"), "Press me")
                events = self.events(process)
                calls = [event for event in events if "call" in event]
                self.assertIn("GetApplicationBusAddress", [call["call"] for call in calls])
                self.assertTrue(all(call["via"] == "bus" for call in calls), calls)
                self.assertFalse([event for event in events if "tcp" in event])
                self.assertFalse(os.path.exists(ran))
                desktop.end(helper.process)
                desktop.end(process)

    def test_the_environment_s_first_unix_socket_is_the_bus(self):
        # A list in the user's own environment: its first Unix socket is
        # connected to, the program before it never run.
        process, point = self.start("plain")
        accessibility = subprocess.run(
            ["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"], capture_output=True, text=True, timeout=10).stdout.strip()
        session = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        for variable, bus in (("AT_SPI_BUS_ADDRESS", accessibility), ("DBUS_SESSION_BUS_ADDRESS", session)):
            with self.subTest(variable):
                ran = os.path.join(desktop.WORK, "unixexec-ran-" + variable)
                environment = dict(os.environ)
                environment.pop("AT_SPI_BUS_ADDRESS", None)
                environment[variable] = "unixexec:path=/usr/bin/touch,argv1=%s;tcp:host=127.0.0.1,port=9;%s" % (
                    ran, bus)
                helper = desktop.Helper(HITNAME, environment)
                self.addCleanup(desktop.end, helper.process)
                reply = desktop.wait_until("the fake named", lambda: helper.ask(*point, timeout=5)[0], 10, 0.2)
                self.assertEqual(reply.get("name"), "Press me")
                self.assertFalse(os.path.exists(ran))
                desktop.end(helper.process)

    def test_a_squatted_launcher_or_a_full_backlog_costs_a_bounded_wait(self):
        # Whoever owns org.a11y.Bus first answers GetAddress: a list that
        # would run a program, or a socket whose backlog is full, gets null
        # targets within the connect's bound, as does a full socket named
        # by the environment.
        ran = os.path.join(desktop.WORK, "unixexec-ran-squatted")
        squatted = "unix:path=%s/missing;unixexec:path=/usr/bin/touch,argv1=%s" % (desktop.WORK, ran)
        cases = (("org.a11y.Bus answers a list with a program", None, ["--answer=" + squatted]),
                 ("org.a11y.Bus names a full socket", None, ["--full"]),
                 ("AT_SPI_BUS_ADDRESS names a full socket", "AT_SPI_BUS_ADDRESS", ["--full"]),
                 ("DBUS_SESSION_BUS_ADDRESS names a full socket", "DBUS_SESSION_BUS_ADDRESS", ["--full"]))
        for how, variable, options in cases:
            with self.subTest(how):
                socket_path = os.path.join(tempfile.mkdtemp(dir=desktop.WORK), "squatted")
                environment = dict(os.environ)
                environment.pop("AT_SPI_BUS_ADDRESS", None)
                arguments = [socket_path, *options]
                if variable:
                    environment[variable] = "unix:path=" + socket_path
                else:
                    environment["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus()
                    arguments.insert(1, environment["DBUS_SESSION_BUS_ADDRESS"])
                squatter = desktop.spawn(["/usr/bin/python3", self.SILENT, *arguments],
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                self.addCleanup(desktop.end, squatter)
                self.assertTrue(json.loads(squatter.stdout.readline() or "{}").get("ready"))
                helper = desktop.Helper(HITNAME, environment)
                self.addCleanup(desktop.end, helper.process)
                for _ in range(3):
                    reply, seconds = helper.ask(200, 200, timeout=5)
                    self.assertIsNone(reply)
                    self.assertLess(seconds, 1.5)
                    time.sleep(1.1)  # past the second between two attempts
                os.set_blocking(squatter.stdout.fileno(), False)
                events = [json.loads(line) for line in (squatter.stdout.read() or b"").splitlines()]
                self.assertFalse([event for event in events if "accepted" in event])
                if "--answer=" + squatted in options:
                    self.assertGreaterEqual(len([event for event in events if "asked" in event]), 1)
                self.assertFalse(os.path.exists(ran))
                helper.send("99 200 200 0")
                time.sleep(0.1)
                self.assertEqual(helper.stop(timeout=5), 0)
                desktop.end(squatter)


if __name__ == "__main__":
    suite, HITNAME, TESTAPP = sys.argv[1], sys.argv[2], sys.argv[3]
    TESTAPP4 = sys.argv[4] if len(sys.argv) > 4 else None
    classes = {"gtk": (GtkApplication, GtkTwoWindows, GtkPopups, GtkChanges), "gtk-nowm": GtkWithoutWindowManager,
               "chromium": (ChromiumPage, ChromiumChanges), "gtk4": (Gtk4Application, RecordGtk4), "keepassxc": KeePassXC,
               "firefox": Firefox, "record-gtk": RecordGtk, "record-chromium": RecordChromium,
               "fake": (FakeApplication, BrokenBus, FakePasswordsAndLateAnswers), "addresses": HostileAddresses}
    chosen = classes[suite] if isinstance(classes[suite], tuple) else (classes[suite],)
    # HITNAME_ONLY=Class[,Class] runs only those classes of the suite.
    only = [name for name in os.environ.get("HITNAME_ONLY", "").split(",") if name]
    if only:
        chosen = tuple(case for case in chosen if case.__name__ in only)
    tests = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(case) for case in chosen)
    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(tests)
    sys.exit(0 if result.wasSuccessful() else 1)
