"""Whole replies of hitname against real applications on a private X11
desktop with the accessibility bus: our GTK test application and Debian's
Chromium. Run by run.sh, which owns the session."""

import signal
import sys
import time
import unittest

import desktop

HITNAME = TESTAPP = None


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
        ]
        for key, expected in cases:
            with self.subTest(key):
                self.assertEqual(self.ask(key), expected)

    def test_point_over_the_parents_own_window_has_no_target(self):
        self.assertIsNone(self.ask("email", own_pid=self.app.pid))
        # The back window's owner asking about the main window is answered.
        self.assertEqual(self.ask("email", own_pid=self.back.pid)["name"], "Email")

    def test_skipped_window_is_looked_through(self):
        behind = target("hitname-testapp", "Hitname Back Window", "Behind", "button")
        self.assertEqual(self.ask("email", skip=[self.app.window]), behind)
        # Skipping a window that is not there changes nothing.
        self.assertEqual(self.ask("email", skip=[1, self.back.window + 99999])["name"], "Email")

    def test_transparent_window_is_looked_through(self):
        desktop.set_opacity(self.app.window, 0)
        try:
            self.assertEqual(self.ask("email")["window"], "Hitname Back Window")
        finally:
            desktop.set_opacity(self.app.window, 0xFFFFFFFF)
        self.assertEqual(self.ask("email")["window"], "Hitname Test Window")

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

    def test_frozen_application_costs_one_bounded_wait(self):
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

    def test_point_outside_every_window_has_no_target(self):
        self.assertIsNone(self.helper.ask(1270, 1010)[0])
        self.assertIsNone(self.helper.ask(-50, -50)[0])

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


class ChromiumPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.chromium = desktop.Chromium()
        cls.title = cls.chromium.title

    @classmethod
    def tearDownClass(cls):
        desktop.end(cls.chromium.process)

    def test_web_content_is_switched_on_once_and_named(self):
        page = ("Chromium", self.title)
        context = 'page "%s"' % self.title
        # Nothing has asked for Chromium's tree yet.
        self.assertFalse(desktop.web_tree_built(self.chromium.pid))
        helper = desktop.Helper(HITNAME)
        try:
            # The first request into Chromium switches its web content on and
            # waits (200 ms a pass) until the point lies in it.
            reply, first = helper.ask(*self.chromium.point(100, 110))
            self.assertEqual(reply, target(*page, "Start now", "button", context))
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


if __name__ == "__main__":
    suite, HITNAME, TESTAPP = sys.argv[1], sys.argv[2], sys.argv[3]
    classes = {"gtk": GtkApplication, "gtk-nowm": GtkWithoutWindowManager,
               "chromium": ChromiumPage}
    tests = unittest.defaultTestLoader.loadTestsFromTestCase(classes[suite])
    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(tests)
    sys.exit(0 if result.wasSuccessful() else 1)
