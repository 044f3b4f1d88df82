"""The blocking client against hitname-replay and the misbehaving fake:
hover coalescing, deadlines and cancellation per call, stalls and exits that
restart the helper, giving up, and stops that leave no process behind."""
from __future__ import annotations

import os
import signal
import subprocess
import sys
import threading
import time
from concurrent.futures import CancelledError
from pathlib import Path
from typing import List

import pytest

from conftest import BOLD, BROWSY, DESKTOP, alive, fake_args, page_switches, trace_of
from hitname import ExitInfo, GiveUpInfo, Helper, HelperError, HoverAnswer, RestartInfo, StartInfo, Target

SWITCHED_ON_AND_OFF = ["app:944 AXManualAccessibility=true", "app:944 AXManualAccessibility=false"]


def wait_until(what: str, condition, timeout: float = 10.0) -> None:
    end = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.01)


def named(x: float, y: float) -> Target:
    return Target(app="Fake", name=f"{float(x)!r} {float(y)!r}")


class Stopped:
    """The helper stopped (SIGSTOP) for the block: what is written waits."""

    def __init__(self, pid: int) -> None:
        self.pid = pid

    def __enter__(self) -> None:
        os.kill(self.pid, signal.SIGSTOP)

    def __exit__(self, *exc: object) -> None:
        os.kill(self.pid, signal.SIGCONT)


def test_the_latest_hover_point_wins_and_each_answer_names_its_point(replay: str) -> None:
    answers: List[HoverAnswer] = []
    with Helper(replay, [str(DESKTOP)], on_hover=answers.append) as helper:
        assert helper.pid is not None
        with Stopped(helper.pid):
            # The first is written and waits; each later one replaces the one waiting.
            serials = [helper.hover(32, 52 + i / 1000) for i in range(100)]
        wait_until("the last answer", lambda: answers and answers[-1].serial == serials[-1])
        time.sleep(0.1)
    assert [a.serial for a in answers] == [serials[0], serials[-1]]
    last = answers[-1]
    assert (last.x, last.y, last.skip, last.target, last.error) == (32.0, 52.099, (), BOLD, None)


def test_a_reply_for_an_id_nobody_asked_is_never_paired_with_a_call() -> None:
    with Helper(sys.executable, fake_args("stray"), timeout=10.0) as helper:
        calls = [helper.submit(i, i + 0.5) for i in range(200)]
        assert [c.result(timeout=20) for c in calls] == [named(i, i + 0.5) for i in range(200)]


def test_a_call_deadline_fails_that_call_only_and_pairing_holds(replay: str) -> None:
    with Helper(replay, [str(DESKTOP)], own_pid=612) as helper:
        pid = helper.pid
        assert pid is not None
        with Stopped(pid):
            started = time.monotonic()
            with pytest.raises(HelperError, match="no answer within 0.2 s") as raised:
                helper.at(200, 111, timeout=0.2)
            assert raised.value.code == "TIMEOUT"
            assert time.monotonic() - started < 2.0
        # Not replaced; the reply to the abandoned call is dropped, not paired.
        assert helper.at(32, 52) == BOLD
        assert helper.pid == pid


def test_a_cancelled_call_is_never_written_and_an_abandoned_reply_is_dropped(tmp_path: Path) -> None:
    log = tmp_path / "requests"
    env = {**os.environ, "FAKE_LOG": str(log)}
    with Helper(sys.executable, fake_args("echo"), env=env, timeout=10.0) as helper:
        assert helper.pid is not None
        with Stopped(helper.pid):
            written = helper.submit(1, 1)
            queued = helper.submit(2, 2)
            assert queued.cancel() and written.cancel()
        assert helper.at(3, 3) == named(3, 3)
        with pytest.raises(CancelledError):
            queued.result()
    assert [line.split()[1:3] for line in log.read_text().splitlines()] == [["1.0", "1.0"], ["3.0", "3.0"]]


def test_a_stalled_helper_is_replaced_after_its_sweep(replay_args: List[str], tmp_path: Path) -> None:
    restarts: List[RestartInfo] = []
    starts: List[StartInfo] = []
    with Helper("/bin/sh", replay_args, timeout=0.5, restart_delay=0.01, on_restart=restarts.append, on_start=starts.append) as helper:
        first = helper.pid
        assert first is not None
        assert helper.at(250, 720).app == BROWSY["app"]  # type: ignore[union-attr]  # switches its page on
        os.kill(first, signal.SIGSTOP)
        in_flight = helper.submit(32, 52, timeout=5)
        behind = helper.submit(32, 52, skip=[1])
        with pytest.raises(HelperError, match="gave no reply within 0.5 s") as raised:
            in_flight.result()
        assert raised.value.code == "TIMEOUT"
        with pytest.raises(HelperError, match="not sent.*no reply within 0.5 s") as raised:
            behind.result()
        assert raised.value.code == "HELPER_EXITED"
        wait_until("the restart", lambda: len(starts) == 2)
        # SIGTERM, then SIGCONT: the stopped helper woke, swept and exited 0.
        assert restarts[0].error.code == "TIMEOUT" and restarts[0].exit == ExitInfo(0, None)
        assert page_switches(trace_of(tmp_path, first)) == SWITCHED_ON_AND_OFF
        assert starts[1].restarts == 1 and starts[1].pid == helper.pid != first
        assert not alive(first)
        assert helper.at(32, 52) == BOLD


def test_a_helper_dying_mid_request_fails_the_call_and_is_restarted_with_back_off() -> None:
    restarts: List[RestartInfo] = []
    with Helper(sys.executable, fake_args("die"), timeout=10.0, restart_delay=0.1, max_failures=10, on_restart=restarts.append) as helper:
        for _ in range(3):
            wait_until("a running helper", lambda: helper.pid is not None)
            with pytest.raises(HelperError, match="exited with status 3") as raised:
                helper.at(1, 2)
            assert raised.value.code == "HELPER_EXITED"
        # Between the end and the restart (0.4 s away now) calls fail at once.
        with pytest.raises(HelperError, match="restarting: the helper exited with status 3") as raised:
            helper.at(1, 2)
        assert raised.value.code == "HELPER_UNAVAILABLE"
        assert [r.delay for r in restarts] == [0.1, 0.2, 0.4]
        assert restarts[0].exit == ExitInfo(3, None)


@pytest.mark.parametrize(
    "args, options, cause",
    [
        (fake_args("crash"), {}, "HELPER_EXITED"),
        (fake_args("garbage"), {}, "PROTOCOL"),
        (fake_args("echo"), {"cwd": "/nonexistent/folder"}, "SPAWN_FAILED"),
    ],
)
def test_a_helper_that_keeps_failing_is_given_up_on(args, options, cause) -> None:
    given_up = threading.Event()
    infos: List[GiveUpInfo] = []
    hovers: List[HoverAnswer] = []

    def on_giveup(info: GiveUpInfo) -> None:
        infos.append(info)
        given_up.set()

    with Helper(sys.executable, args, restart_delay=0.01, max_failures=3, on_giveup=on_giveup, on_hover=hovers.append, **options) as helper:
        deadline = time.monotonic() + 10
        while not given_up.is_set() and time.monotonic() < deadline:
            try:
                helper.at(1, 2)
            except HelperError:
                time.sleep(0.01)
        assert given_up.is_set()
        error = infos[0].error
        assert error.code == "GAVE_UP" and "failed 3 times within 180 s" in str(error)
        assert isinstance(error.__cause__, HelperError) and error.__cause__.code == cause
        with pytest.raises(HelperError) as raised:
            helper.at(1, 2)
        assert raised.value.code == "GAVE_UP"
        helper.hover(1, 2)
        wait_until("the hover answer", lambda: hovers)
        assert hovers[-1].target is None and hovers[-1].error is not None and hovers[-1].error.code == "GAVE_UP"
    assert isinstance(helper.close(), ExitInfo)


def test_close_sweeps_and_leaves_no_process_or_thread_behind(replay: str, replay_args: List[str], tmp_path: Path) -> None:
    with Helper("/bin/sh", replay_args) as helper:
        pid = helper.pid
        assert pid is not None
        assert helper.at(250, 720).app == BROWSY["app"]  # type: ignore[union-attr]
    assert helper.close() == ExitInfo(0, None)  # the same again
    assert not alive(pid)
    assert not any(t.name == "hitname-client" for t in threading.enumerate())
    assert page_switches(trace_of(tmp_path, pid)) == SWITCHED_ON_AND_OFF
    with pytest.raises(HelperError) as raised:
        helper.at(32, 52)
    assert raised.value.code == "CLOSED"


def test_close_answers_the_call_in_flight_and_fails_the_ones_waiting(replay: str) -> None:
    helper = Helper(replay, [str(DESKTOP)])
    assert helper.pid is not None
    with Stopped(helper.pid):
        written = helper.submit(32, 52)
        queued = helper.submit(200, 111)
        closing = threading.Thread(target=helper.close)
        closing.start()
        with pytest.raises(HelperError) as raised:
            queued.result(timeout=5)
        assert raised.value.code == "CLOSED"
    assert written.result(timeout=5) == BOLD
    closing.join(timeout=10)
    assert helper.close() == ExitInfo(0, None)


# The deaf helper dies of SIGTERM at once, so its grace before SIGKILL is
# long: on a loaded machine its death may take longer than a short one.
@pytest.mark.parametrize(
    "mode, kill_grace, exit",
    [("deaf", 5.0, ExitInfo(None, signal.SIGTERM)), ("stubborn", 0.2, ExitInfo(None, signal.SIGKILL))],
)
def test_a_helper_that_ignores_the_end_of_its_input_is_stopped(mode: str, kill_grace: float, exit: ExitInfo) -> None:
    helper = Helper(sys.executable, fake_args(mode), timeout=10.0, close_grace=0.2, kill_grace=kill_grace)
    pid = helper.pid
    assert helper.at(1, 2) == named(1, 2)
    assert helper.close() == exit
    assert not alive(pid)


def test_a_block_left_by_an_exception_closes_the_helper(replay: str) -> None:
    with pytest.raises(KeyError):
        with Helper(replay, [str(DESKTOP)]) as helper:
            pid = helper.pid
            raise KeyError("leaving")
    assert not alive(pid)


@pytest.mark.parametrize("interface", ["Helper", "AsyncHelper"])
def test_a_parent_that_exits_without_closing_lets_its_helper_sweep(interface: str, tmp_path: Path) -> None:
    log = tmp_path / "log"
    script = {
        "Helper": "helper = hitname.Helper(sys.executable, sys.argv[1:])\nprint(helper.pid, helper.at(1, 2).name, flush=True)\n",
        "AsyncHelper": (
            "async def main():\n"
            "    helper = await hitname.AsyncHelper(sys.executable, sys.argv[1:]).start()\n"
            "    print(helper.pid, (await helper.at(1, 2)).name, flush=True)\n"
            "asyncio.run(main())\n"
        ),
    }[interface]
    env = {**os.environ, "PYTHONPATH": str(Path(__file__).resolve().parent.parent / "src"), "FAKE_LOG": str(log)}
    out = subprocess.run(
        [sys.executable, "-c", "import asyncio, sys, hitname\n" + script, *fake_args("slowterm")],
        env=env, capture_output=True, text=True, timeout=20, check=True,
    )
    pid = int(out.stdout.split()[0])
    wait_until("the helper's exit", lambda: not alive(pid), timeout=5)
    # SIGTERM at the parent's exit, and time for the sweep: not SIGKILL.
    assert log.read_text() == "swept\n"


def test_a_parent_that_exits_without_closing_leaves_no_helper_behind(replay: str) -> None:
    script = (
        "import sys, hitname\n"
        "helper = hitname.Helper(sys.argv[1], [sys.argv[2]])\n"
        "print(helper.pid, helper.at(32, 52).name, flush=True)\n"
    )
    env = {**os.environ, "PYTHONPATH": str(Path(__file__).resolve().parent.parent / "src")}
    out = subprocess.run([sys.executable, "-c", script, replay, str(DESKTOP)], env=env, capture_output=True, text=True, timeout=20, check=True)
    pid, name = out.stdout.split()
    assert name == "Bold"
    wait_until("the helper's exit", lambda: not alive(int(pid)), timeout=5)
