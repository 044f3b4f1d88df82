"""The asyncio interface: answers, hover answers on the loop, cancellation by
task.cancel(), deadlines, and `async with` leaving no process behind."""
from __future__ import annotations

import asyncio
import os
import signal
import sys
from pathlib import Path
from typing import List

import pytest

from conftest import BOLD, DESKTOP, POINTS, PARENT_PID, alive, fake_args
from hitname import AsyncHelper, ExitInfo, HelperError, HoverAnswer, Target


def run(coroutine) -> None:
    asyncio.run(asyncio.wait_for(coroutine, 20))


def test_answers_all_at_once_in_order(replay: str) -> None:
    async def main() -> None:
        async with AsyncHelper(replay, [str(DESKTOP)], own_pid=PARENT_PID) as helper:
            answers = await asyncio.gather(*(helper.at(x, y, skip=skip) for x, y, skip, _ in POINTS))
            assert answers == [target for _, _, _, target in POINTS]

    run(main())


def test_hover_answers_come_on_the_loop_and_the_latest_point_wins(replay: str) -> None:
    async def main() -> None:
        answers: List[HoverAnswer] = []
        last = asyncio.Event()
        serials: List[int] = []

        def on_hover(answer: HoverAnswer) -> None:
            answers.append(answer)
            if serials and answer.serial == serials[-1]:
                last.set()

        async with AsyncHelper(replay, [str(DESKTOP)], on_hover=on_hover) as helper:
            assert helper.pid is not None
            os.kill(helper.pid, signal.SIGSTOP)
            serials.extend(helper.hover(32, 52 + i / 1000) for i in range(50))
            os.kill(helper.pid, signal.SIGCONT)
            await asyncio.wait_for(last.wait(), 5)
        assert [a.serial for a in answers] == [serials[0], serials[-1]]
        assert answers[-1].target == BOLD and answers[-1].y == 52.049

    run(main())


def test_a_cancelled_task_and_a_deadline_fail_their_call_only(tmp_path: Path) -> None:
    log = tmp_path / "requests"

    async def main() -> None:
        env = {**os.environ, "FAKE_LOG": str(log)}
        async with AsyncHelper(sys.executable, fake_args("echo"), env=env, timeout=10.0) as helper:
            pid = helper.pid
            assert pid is not None
            os.kill(pid, signal.SIGSTOP)
            written = asyncio.ensure_future(helper.at(1, 1))
            queued = asyncio.ensure_future(helper.at(2, 2))
            await asyncio.sleep(0.05)
            queued.cancel()
            with pytest.raises(asyncio.CancelledError):
                await queued
            with pytest.raises(HelperError, match="within 0.1 s") as raised:
                await helper.at(4, 4, timeout=0.1)
            assert raised.value.code == "TIMEOUT"
            written.cancel()
            os.kill(pid, signal.SIGCONT)
            assert await helper.at(3, 3) == Target(app="Fake", name="3.0 3.0")
            assert helper.pid == pid

    run(main())
    assert [line.split()[1] for line in log.read_text().splitlines()] == ["1.0", "3.0"]


def test_async_with_closes_and_a_restart_follows_an_exit() -> None:
    async def main() -> None:
        restarted = asyncio.Event()
        helper = AsyncHelper(sys.executable, fake_args("die"), timeout=10.0, restart_delay=0.01, on_restart=lambda info: restarted.set())
        with pytest.raises(HelperError) as raised:
            await helper.at(1, 2)  # not started yet
        assert raised.value.code == "HELPER_UNAVAILABLE"
        async with helper:
            first = helper.pid
            with pytest.raises(HelperError, match="exited with status 3"):
                await helper.at(1, 2)
            await asyncio.wait_for(restarted.wait(), 5)
            while helper.pid is None:
                await asyncio.sleep(0.01)
            assert helper.pid != first
            last = helper.pid
        assert not alive(first) and not alive(last)
        assert await helper.close() == ExitInfo(0, None)
        with pytest.raises(HelperError) as raised:
            await helper.at(1, 2)
        assert raised.value.code == "CLOSED"

    run(main())
