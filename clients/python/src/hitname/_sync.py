"""The blocking client: the asyncio client run on an event loop of its own thread."""
from __future__ import annotations

import asyncio
import concurrent.futures
import threading
from typing import Any, Callable, Coroutine, Iterable, Mapping, Optional, Sequence, TypeVar

from ._aio import AsyncHelper, _seconds
from ._events import ExitInfo, GiveUpHandler, HoverHandler, RestartHandler, StartHandler, StderrMode
from ._errors import HelperError
from ._locate import StrPath
from ._protocol import Target, read_point

T = TypeVar("T")


class Helper:
    """A running helper, restarted as needed; `with Helper(...) as helper:` closes it at the end.

    Takes the options of AsyncHelper and starts the helper at once. Calls
    may come from any thread. Callbacks run on the client's own thread, one
    at a time: keep them short, and do not call `at` or `close` from one.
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
        # Bad options and a missing program raise here, in the caller's thread.
        self._core = AsyncHelper(
            path,
            args,
            env=env,
            cwd=cwd,
            own_pid=own_pid,
            timeout=timeout,
            close_grace=close_grace,
            kill_grace=kill_grace,
            restart_delay=restart_delay,
            max_restart_delay=max_restart_delay,
            max_failures=max_failures,
            failure_window=failure_window,
            new_session=new_session,
            stderr=stderr,
            on_hover=on_hover,
            on_start=on_start,
            on_restart=on_restart,
            on_giveup=on_giveup,
        )
        self._loop = asyncio.new_event_loop()
        self._thread = threading.Thread(target=self._loop.run_forever, name="hitname-client", daemon=True)
        self._thread.start()
        self._closed: Optional[ExitInfo] = None
        self._close_lock = threading.Lock()
        # Held while a coroutine is handed to the loop and while the loop is
        # told to stop, so that nothing handed over is left unrun.
        self._handover = threading.Lock()
        self._stopped = False
        self._run(self._core.start())

    @property
    def path(self) -> str:
        return self._core.path

    @property
    def own_pid(self) -> int:
        return self._core.own_pid

    @property
    def pid(self) -> Optional[int]:
        """The pid of the helper process running now, if one is."""
        return self._core.pid

    def __enter__(self) -> "Helper":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def at(self, x: float, y: float, *, skip: Optional[Iterable[int]] = None, timeout: Optional[float] = None) -> Optional[Target]:
        """The element at a point, or None; blocks until the answer.

        Raises TypeError or ValueError for a point the helper would not
        answer, HelperError when no answer comes (`timeout` seconds, counted
        from the call, fails this call only). Ctrl-C while waiting cancels
        the call.
        """
        future = self.submit(x, y, skip=skip, timeout=timeout)
        try:
            return future.result()
        except BaseException:
            future.cancel()
            raise

    def submit(
        self, x: float, y: float, *, skip: Optional[Iterable[int]] = None, timeout: Optional[float] = None
    ) -> "concurrent.futures.Future[Optional[Target]]":
        """`at` without waiting: `future.cancel()` cancels the call (taken out of the queue, or its reply dropped)."""
        point = read_point(x, y, skip)
        if timeout is not None:
            _seconds("timeout", timeout)
        self._not_on_own_thread("submit")
        return self._schedule(lambda: self._core.at(point.x, point.y, skip=point.skip, timeout=timeout))

    def hover(self, x: float, y: float, *, skip: Optional[Iterable[int]] = None) -> int:
        """Asks about the point the pointer is at now; the answer goes to `on_hover`. Returns its serial."""
        point = read_point(x, y, skip)
        if threading.get_ident() == self._thread.ident:
            return self._core.hover(point.x, point.y, skip=point.skip)

        async def hover() -> int:
            return self._core.hover(point.x, point.y, skip=point.skip)

        try:
            return self._schedule(hover).result()
        except HelperError:
            return self._core.hover(point.x, point.y, skip=point.skip)  # closed: a serial, nothing asked

    def close(self) -> ExitInfo:
        """Ends the helper's input, waits for it to exit (SIGTERM, then SIGKILL, after the graces) and stops the client's thread. Returns how it exited; a second call returns the same."""
        self._not_on_own_thread("close")
        with self._close_lock:
            if self._closed is None:
                try:
                    self._closed = self._run(self._core.close())
                finally:
                    with self._handover:
                        self._stopped = True
                    # Whatever was handed over before runs its first step
                    # (a closed client fails it at once) ahead of this one.
                    asyncio.run_coroutine_threadsafe(_nothing(), self._loop).result()
                    self._loop.call_soon_threadsafe(self._loop.stop)
                    self._thread.join()
                    self._loop.close()
            return self._closed

    def _not_on_own_thread(self, what: str) -> None:
        if threading.get_ident() == self._thread.ident:
            raise RuntimeError(f"{what}() would wait for the thread it is called on: call it outside the client's callbacks")

    def _schedule(self, make: Callable[[], Coroutine[Any, Any, T]]) -> "concurrent.futures.Future[T]":
        with self._handover:
            if self._stopped:
                raise HelperError("CLOSED", "the helper client is closed")
            return asyncio.run_coroutine_threadsafe(make(), self._loop)

    def _run(self, coroutine: Coroutine[Any, Any, T]) -> T:
        return self._schedule(lambda: coroutine).result()


async def _nothing() -> None:
    pass
