"""The asyncio client of one helper, restarted as needed.

One request is in flight at a time; `at` calls wait in order, with at most
one hover point among them (the newest). A written request without a reply
within `timeout` counts as a stall; a stall, an exit, a failed start or a
line that is not a reply replaces the helper, with a back-off between
starts, until too many failures come too close together. `close()` ends the
helper's input so that it switches other applications' page accessibility
back off before it exits.
"""
from __future__ import annotations

import asyncio
import math
import os
import subprocess
import time
from collections import deque
from typing import Any, Callable, Coroutine, Deque, Iterable, List, Mapping, Optional, Sequence

from ._errors import HelperError, not_sent
from ._events import (
    ExitInfo,
    GiveUpHandler,
    GiveUpInfo,
    HoverAnswer,
    HoverHandler,
    RestartHandler,
    RestartInfo,
    StartHandler,
    StartInfo,
    StderrMode,
)
from ._locate import StrPath, find_helper
from ._process import AtCall, Call, HoverCall, Process, Request, describe_exit, exit_info, live
from ._protocol import Target, check_pid, parse_reply, read_point, request_line

# A reply line longer than this is taken as a helper gone wrong. Replies are
# a few hundred bytes and at most 61,552.
MAX_REPLY_BYTES = 1024 * 1024


def _seconds(name: str, value: float) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value) or value < 0:
        raise ValueError(f"{name} must be a finite number of seconds, at least 0, got {value!r}")
    return float(value)


def _count(name: str, value: float) -> float:
    if value != math.inf and (isinstance(value, bool) or not isinstance(value, int) or value < 1):
        raise ValueError(f"{name} must be a whole number of at least 1 or math.inf, got {value!r}")
    return value


class AsyncHelper:
    """The asyncio client of one helper. `async with AsyncHelper(...) as helper:` starts and closes it.

    The helper program is `path` when given, else $HITNAME_HELPER, else
    `hitname` on PATH (HelperNotFoundError otherwise). Durations are in
    seconds. Callbacks run on the event loop; one that raises is reported to
    the loop's exception handler and does not disturb the client.
    """

    def __init__(
        self,
        path: Optional[StrPath] = None,
        args: Sequence[str] = (),
        *,
        env: Optional[Mapping[str, str]] = None,
        cwd: Optional[StrPath] = None,
        own_pid: Optional[int] = None,
        timeout: float = 3.0,
        close_grace: float = 5.0,
        kill_grace: float = 2.0,
        restart_delay: float = 0.1,
        max_restart_delay: float = 5.0,
        max_failures: float = 5,
        failure_window: float = 180.0,
        new_session: bool = True,
        stderr: StderrMode = "inherit",
        on_hover: Optional[HoverHandler] = None,
        on_start: Optional[StartHandler] = None,
        on_restart: Optional[RestartHandler] = None,
        on_giveup: Optional[GiveUpHandler] = None,
    ) -> None:
        self.path = find_helper(path, env)
        if isinstance(args, (str, bytes)):
            raise TypeError("args must be a sequence of strings, not one string")
        self._args = [os.fspath(a) for a in args]
        self._env = None if env is None else dict(env)
        self._cwd = None if cwd is None else os.fspath(cwd)
        self.own_pid = check_pid(os.getpid() if own_pid is None else own_pid)
        self._timeout = _seconds("timeout", timeout)
        self._close_grace = _seconds("close_grace", close_grace)
        self._kill_grace = _seconds("kill_grace", kill_grace)
        self._first_delay = _seconds("restart_delay", restart_delay)
        self._max_delay = max(self._first_delay, _seconds("max_restart_delay", max_restart_delay))
        self._max_failures = _count("max_failures", max_failures)
        self._failure_window = _seconds("failure_window", failure_window)
        self._new_session = bool(new_session)
        if stderr not in ("inherit", "ignore"):
            raise ValueError(f"stderr must be 'inherit' or 'ignore', got {stderr!r}")
        self._stderr = None if stderr == "inherit" else subprocess.DEVNULL
        self.on_hover = on_hover
        self.on_start = on_start
        self.on_restart = on_restart
        self.on_giveup = on_giveup

        self._queue: Deque[Call] = deque()
        self._waiting_hover: Optional[HoverCall] = None
        self._current: Optional[Process] = None  # the process requests go to
        self._stopping: Optional[Process] = None  # one being stopped before a restart
        self._launching: Optional["asyncio.Task[None]"] = None
        self._restart_timer: Optional[asyncio.TimerHandle] = None
        self._delay = self._first_delay
        self._last_fault: Optional[HelperError] = None
        self._failures: List[float] = []
        self._gave_up: Optional[HelperError] = None
        self._next_id = 1
        self._next_serial = 1
        self._restarts = 0
        self._started = False
        self._closing: Optional["asyncio.Future[ExitInfo]"] = None
        self._tasks: "set[asyncio.Task[None]]" = set()

    # -- the interface -------------------------------------------------------

    async def start(self) -> "AsyncHelper":
        """Starts the helper (once; later calls do nothing)."""
        if not self._started and self._closing is None:
            self._started = True
            await asyncio.shield(self._launch())
        return self

    async def __aenter__(self) -> "AsyncHelper":
        return await self.start()

    async def __aexit__(self, *exc: object) -> None:
        await self.close()

    @property
    def pid(self) -> Optional[int]:
        """The pid of the helper process running now, if one is."""
        return None if self._current is None else self._current.pid

    async def at(self, x: float, y: float, *, skip: Optional[Iterable[int]] = None, timeout: Optional[float] = None) -> Optional[Target]:
        """The element at a point, or None.

        Raises TypeError or ValueError for a point the helper would not
        answer, HelperError when no answer comes (`timeout` seconds counted
        from the call, queueing included, fails this call only), and
        CancelledError when the awaiting task is cancelled.
        """
        point = read_point(x, y, skip)
        call_timeout = None if timeout is None else _seconds("timeout", timeout)
        self._check_open()
        loop = asyncio.get_running_loop()
        future: "asyncio.Future[Optional[Target]]" = loop.create_future()
        call = AtCall(point, future)
        timer = None
        if call_timeout is not None:
            error = HelperError("TIMEOUT", f"the call got no answer within {call_timeout:g} s")
            timer = loop.call_later(call_timeout, _settle, future, None, error)
        self._queue.append(call)
        self._send()
        try:
            return await future
        finally:
            if timer is not None:
                timer.cancel()
            if not future.done() or future.cancelled() or future.exception() is not None:
                self._abandon(call)

    def hover(self, x: float, y: float, *, skip: Optional[Iterable[int]] = None) -> int:
        """Asks about the point the pointer is at now; the answer goes to `on_hover`.

        A point given while another hover point waits replaces it. Returns
        the point's serial. Raises TypeError or ValueError for a malformed
        point; does nothing after close(). Call it on the event loop's thread.
        """
        point = read_point(x, y, skip)
        serial = self._next_serial
        self._next_serial += 1
        if self._closing is not None:
            return serial
        call = HoverCall(point, serial)
        if self._gave_up is not None:
            asyncio.get_running_loop().call_soon(self._answer, call, None, self._gave_up)
            return serial
        index = -1
        if self._waiting_hover is not None:
            try:
                index = self._queue.index(self._waiting_hover)
            except ValueError:
                index = -1
        if index >= 0:
            self._queue[index] = call
        else:
            self._queue.append(call)
        self._waiting_hover = call
        self._send()
        return serial

    async def close(self) -> ExitInfo:
        """Fails the calls not yet written with CLOSED, lets the one in flight be answered, ends the helper's input and returns once it has exited (SIGTERM after `close_grace`, SIGKILL after `kill_grace` more)."""
        if self._closing is None:
            self._closing = asyncio.ensure_future(self._shut_down())
        return await asyncio.shield(self._closing)

    # -- inside ---------------------------------------------------------------

    def _check_open(self) -> None:
        if self._closing is not None:
            raise HelperError("CLOSED", "the helper client is closed")
        if not self._started:
            raise HelperError("HELPER_UNAVAILABLE", "the helper has not been started: use start() or async with")
        if self._gave_up is not None:
            raise HelperError("GAVE_UP", self._gave_up.message, self._gave_up.__cause__)
        if self._current is None and self._launching is None:
            why = f": {self._last_fault.message}" if self._last_fault else ""
            raise HelperError("HELPER_UNAVAILABLE", f"the helper is restarting{why}", self._last_fault)

    async def _shut_down(self) -> ExitInfo:
        if self._restart_timer is not None:
            self._restart_timer.cancel()
            self._restart_timer = None
        self._fail_queue(HelperError("CLOSED", "the helper client was closed before the call was sent"))
        if self._launching is not None:
            await asyncio.shield(self._launching)  # a start under way ends as current, closed below
        exit = ExitInfo(None, None)
        if self._stopping is not None:
            exit = await asyncio.shield(self._stopping.done)
        current = self._current
        if current is not None and not current.ended:
            proc = current
            # End of input: the helper answers what it has read, switches
            # page accessibility off where it switched it on, and exits 0.
            stdin = proc.proc.stdin
            if stdin is not None and not stdin.is_closing():
                stdin.close()
            grace = self._close_grace

            def too_slow() -> None:
                if not proc.ended:
                    self._fail(proc, HelperError("CLOSED", f"the helper did not exit within {grace:g} s of its input ending"))

            proc.later(grace, too_slow)
            exit = await asyncio.shield(proc.done)
        self._current = None
        return exit

    def _launch(self) -> "asyncio.Task[None]":
        # Marked as under way at once, so that close() waits for what it starts.
        task = asyncio.ensure_future(self._spawn())
        self._launching = task

        def launched(_: "asyncio.Task[None]") -> None:
            if self._launching is task:
                self._launching = None
            self._send()

        task.add_done_callback(launched)
        return task

    async def _spawn(self) -> None:
        if self._closing is not None:
            return
        try:
            proc = await asyncio.create_subprocess_exec(
                self.path,
                *self._args,
                stdin=subprocess.PIPE,
                stdout=subprocess.PIPE,
                stderr=self._stderr,
                env=self._env,
                cwd=self._cwd,
                # A session of its own, so that a terminal's Ctrl-C, which
                # signals the parent's whole process group, does not kill it
                # before its sweep: it sees its input end when the parent goes.
                start_new_session=self._new_session,
                limit=MAX_REPLY_BYTES,
            )
        except (OSError, ValueError, subprocess.SubprocessError) as error:
            fault = HelperError("SPAWN_FAILED", f"the helper could not be started: {error}", error)
            self._last_fault = fault
            self._fail_queue(not_sent(fault))
            self._schedule_restart(fault, ExitInfo(None, None))
            return
        process = Process(proc, self._kill_grace)
        live.add(process)
        self._current = process
        self._spawn_task(self._watch(process))
        self._emit(self.on_start, StartInfo(process.pid, self._restarts))

    def _spawn_task(self, coroutine: "Coroutine[Any, Any, None]") -> None:
        task = asyncio.ensure_future(coroutine)
        self._tasks.add(task)
        task.add_done_callback(self._tasks.discard)

    async def _watch(self, process: Process) -> None:
        await self._read(process)
        proc = process.proc
        if process.fault is None:
            # Output ended: the helper is exiting. One that closed its
            # output and lives on is stopped.
            try:
                await asyncio.wait_for(asyncio.shield(proc.wait()), 1.0)
            except asyncio.TimeoutError:
                self._fail(process, HelperError("HELPER_EXITED", "the helper closed its output"))
        code = await proc.wait()
        self._on_end(process, exit_info(code))

    async def _read(self, process: Process) -> None:
        stdout = process.proc.stdout
        assert stdout is not None
        while process.running:
            try:
                line = await stdout.readline()
            except ValueError:
                self._fail(process, HelperError("PROTOCOL", f"the helper wrote more than {MAX_REPLY_BYTES} bytes without a line end"))
                return
            except OSError:
                return  # the pipe failed: as the end of its output
            # End of output; text after the last line feed may be a cut reply.
            if not line.endswith(b"\n"):
                return
            if process.running:
                self._on_line(process, line[:-1].decode("utf-8", "replace"))

    # Writes the next call when nothing is in flight and a helper is there to take it.
    def _send(self) -> None:
        process = self._current
        if process is None or not process.running or process.request is not None:
            return
        target: Process = process
        stdin = target.proc.stdin
        if stdin is None or stdin.is_closing() or self._closing is not None:
            return
        while self._queue:
            call = self._queue.popleft()
            if call is self._waiting_hover:
                self._waiting_hover = None
            request_id = self._next_id
            self._next_id += 1
            timeout = self._timeout

            def stalled(stuck: Process = target, timeout: float = timeout) -> None:
                self._fail(stuck, HelperError("TIMEOUT", f"the helper gave no reply within {timeout:g} s"))

            timer = target.later(timeout, stalled)
            target.request = Request(request_id, call, timer)
            stdin.write(request_line(request_id, call.point, self.own_pid))
            return

    def _on_line(self, process: Process, line: str) -> None:
        reply = parse_reply(line)
        if reply is None:
            self._fail(process, HelperError("PROTOCOL", f"the helper wrote a line that is not a reply: {line[:200]!r}"))
            return
        request_id, target = reply
        # Only the request in flight can be answered; a reply with another id
        # is dropped rather than paired with a call it does not belong to.
        if process.request is None or request_id != process.request.id:
            return
        request = process.take_request()
        assert request is not None
        self._delay = self._first_delay  # it works: the next failure starts the back-off afresh
        self._last_fault = None
        if request.call is not None:
            self._answer(request.call, target, None)
        self._send()

    def _fail(self, process: Process, error: HelperError) -> None:
        """The one way a process fails: stalled, wrote garbage, ended on its own, or would not end when closed."""
        if process.fault is not None:
            return
        process.fault = error
        self._last_fault = error
        if process is self._current and self._closing is None:
            self._current = None
            self._stopping = process
        request = process.take_request()
        if request is not None and request.call is not None:
            self._answer(request.call, None, error)
        self._fail_queue(not_sent(error))
        # SIGTERM lets the helper sweep; SIGCONT lets a stopped one act on
        # it; SIGKILL when the grace runs out.
        process.signal("SIGTERM")
        process.signal("SIGCONT")
        process.later(self._kill_grace, lambda: process.signal("SIGKILL"))

    def _on_end(self, process: Process, exit: ExitInfo) -> None:
        if process.fault is None:
            what = f"the helper {describe_exit(exit)}"
            self._fail(process, HelperError("CLOSED", f"{what} while closing") if self._closing else HelperError("HELPER_EXITED", what))
        process.ended = True
        for timer in process.timers:
            timer.cancel()
        live.discard(process)
        if process is self._stopping:
            self._stopping = None
        if process is self._current:
            self._current = None
        if self._closing is None:
            assert process.fault is not None
            self._schedule_restart(process.fault, exit)
        process.done.set_result(exit)

    def _schedule_restart(self, error: HelperError, exit: ExitInfo) -> None:
        if self._closing is not None:
            return
        if self._restart_timer is not None or self._current is not None or self._gave_up is not None:
            return
        now = time.monotonic()
        self._failures = [at for at in self._failures if now - at < self._failure_window]
        self._failures.append(now)
        if len(self._failures) >= self._max_failures:
            self._gave_up = HelperError(
                "GAVE_UP",
                f"the helper failed {len(self._failures)} times within {self._failure_window:g} s, the last time: {error.message}",
                error,
            )
            self._fail_queue(self._gave_up)
            self._emit(self.on_giveup, GiveUpInfo(self._gave_up, exit))
            return
        wait = self._delay
        self._delay = min(self._delay * 2, self._max_delay)
        self._restart_timer = asyncio.get_running_loop().call_later(wait, self._restart)
        self._emit(self.on_restart, RestartInfo(error, wait, exit))

    def _restart(self) -> None:
        self._restart_timer = None
        if self._closing is not None:
            return
        self._restarts += 1
        self._launch()

    # A call whose caller stopped waiting: out of the queue, or, when already
    # written, left to the helper with nobody to answer. Its reply is
    # dropped; the next request waits for it, as the helper answers one at a time.
    def _abandon(self, call: AtCall) -> None:
        try:
            self._queue.remove(call)
            return
        except ValueError:
            pass
        for process in (self._current, self._stopping):
            if process is not None and process.request is not None and process.request.call is call:
                process.request.call = None

    def _answer(self, call: Call, target: Optional[Target], error: Optional[HelperError]) -> None:
        if isinstance(call, AtCall):
            _settle(call.future, target, error)
            return
        point = call.point
        self._emit(self.on_hover, HoverAnswer(call.serial, point.x, point.y, point.skip, target, error))

    def _fail_queue(self, error: HelperError) -> None:
        calls = list(self._queue)
        self._queue.clear()
        self._waiting_hover = None
        for call in calls:
            self._answer(call, None, error)

    def _emit(self, handler: Optional[Callable[[Any], None]], info: object) -> None:
        if handler is None:
            return
        try:
            handler(info)
        except Exception as error:  # a callback's fault is the caller's, reported, never the client's
            asyncio.get_running_loop().call_exception_handler(
                {"message": "a hitname callback raised", "exception": error}
            )


def _settle(future: "asyncio.Future[Optional[Target]]", target: Optional[Target], error: Optional[HelperError]) -> None:
    if future.done():
        return
    if error is not None:
        future.set_exception(error)
    else:
        future.set_result(target)
