"""What the client tells its caller besides answers: how a helper ended, hover answers, starts, restarts, giving up."""
from __future__ import annotations

from dataclasses import dataclass
from typing import Callable, Literal, Optional

from ._errors import HelperError
from ._protocol import Target


@dataclass(frozen=True)
class ExitInfo:
    """How a helper process ended: `code` its status, `signal` the signal number that killed it (both None when it never started)."""

    code: Optional[int]
    signal: Optional[int]


@dataclass(frozen=True)
class HoverAnswer:
    """The answer to a hover point, naming the point it answers."""

    serial: int
    x: float
    y: float
    skip: tuple[int, ...]
    target: Optional[Target]
    # Set when the point got no answer (the target is then None).
    error: Optional[HelperError] = None


@dataclass(frozen=True)
class StartInfo:
    pid: int
    # 0 for the first start, then one more for each restart.
    restarts: int


@dataclass(frozen=True)
class RestartInfo:
    error: HelperError
    # Seconds until the next start.
    delay: float
    exit: ExitInfo


@dataclass(frozen=True)
class GiveUpInfo:
    # A GAVE_UP error; its __cause__ is the last failure.
    error: HelperError
    exit: ExitInfo


StderrMode = Literal["inherit", "ignore"]
HoverHandler = Callable[[HoverAnswer], None]
StartHandler = Callable[[StartInfo], None]
RestartHandler = Callable[[RestartInfo], None]
GiveUpHandler = Callable[[GiveUpInfo], None]
