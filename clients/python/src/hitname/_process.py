"""One started helper process and the calls it carries; the helpers still running at the interpreter's exit."""
from __future__ import annotations

import asyncio
import atexit
import os
import signal
import time
from typing import Callable, List, Optional, Union

from ._errors import HelperError
from ._events import ExitInfo
from ._protocol import Point, Target


# Helpers still running when the interpreter exits get SIGTERM (and SIGCONT,
# so that a stopped one acts on it), and the time of their kill grace to
# sweep and exit: asyncio kills a child whose transport is closed or
# collected while it runs, which would cut the sweep short. Held strongly
# until they end, so that no process is collected before that.
live: "set[Process]" = set()


def _exited(pid: int) -> bool:
    try:
        if hasattr(os, "waitid"):
            # WNOWAIT: seen, not reaped; asyncio's watcher reaps it.
            return os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None
        os.kill(pid, 0)
        return False
    except (ChildProcessError, ProcessLookupError):
        return True  # reaped already
    except OSError:
        return False


@atexit.register
def _stoplive_helpers() -> None:
    waiting = [proc for proc in list(live) if proc.running_process]
    for proc in waiting:
        proc.signal("SIGTERM")
        proc.signal("SIGCONT")
    deadline = time.monotonic() + max((proc.kill_grace for proc in waiting), default=0.0)
    while waiting and time.monotonic() < deadline:
        waiting = [proc for proc in waiting if not _exited(proc.pid)]
        if waiting:
            time.sleep(0.01)


class Request:
    __slots__ = ("id", "call", "timer")

    def __init__(self, request_id: int, call: "Optional[Call]", timer: asyncio.TimerHandle) -> None:
        self.id = request_id
        self.call = call  # None once its caller stopped waiting
        self.timer = timer


class AtCall:
    __slots__ = ("point", "future")

    def __init__(self, point: Point, future: "asyncio.Future[Optional[Target]]") -> None:
        self.point = point
        self.future = future


class HoverCall:
    __slots__ = ("point", "serial")

    def __init__(self, point: Point, serial: int) -> None:
        self.point = point
        self.serial = serial


Call = Union[AtCall, HoverCall]


class Process:
    """One started helper process; never reused, so a late line from one being stopped cannot reach its successor's call."""

    def __init__(self, proc: asyncio.subprocess.Process, kill_grace: float) -> None:
        self.proc = proc
        self.pid = proc.pid
        self.kill_grace = kill_grace
        self.fault: Optional[HelperError] = None
        self.ended = False
        self.request: Optional[Request] = None
        self.timers: List[asyncio.TimerHandle] = []
        self.done: "asyncio.Future[ExitInfo]" = asyncio.get_running_loop().create_future()

    @property
    def running(self) -> bool:
        return self.fault is None and not self.ended

    @property
    def running_process(self) -> bool:
        """Not ended and not reaped, whatever its fault."""
        return not self.ended and self.proc.returncode is None

    def take_request(self) -> Optional[Request]:
        request = self.request
        if request is not None:
            request.timer.cancel()
        self.request = None
        return request

    def signal(self, name: str) -> None:
        # Not once it has been reaped: its pid may belong to another process by then.
        if self.ended or self.proc.returncode is not None:
            return
        try:
            if hasattr(signal, name):
                self.proc.send_signal(getattr(signal, name))
            elif name == "SIGKILL":
                self.proc.kill()  # Windows: no signals but this
        except (ProcessLookupError, OSError):
            pass  # already gone: its end is on its way

    def later(self, delay: float, action: Callable[[], None]) -> asyncio.TimerHandle:
        timer = asyncio.get_running_loop().call_later(delay, action)
        self.timers.append(timer)
        return timer


def describe_exit(exit: ExitInfo) -> str:
    if exit.signal is not None:
        try:
            name = signal.Signals(exit.signal).name
        except ValueError:
            name = f"signal {exit.signal}"
        return f"was killed by {name}"
    return f"exited with status {exit.code}"


def exit_info(code: Optional[int]) -> ExitInfo:
    if code is None:
        return ExitInfo(None, None)
    if code >= 0:
        return ExitInfo(code, None)
    try:
        return ExitInfo(None, signal.Signals(-code))
    except ValueError:
        return ExitInfo(None, -code)
