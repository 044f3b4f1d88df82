"""Why a call to the helper got no answer."""
from __future__ import annotations

from typing import Literal, Optional

ErrorCode = Literal[
    # No reply within the helper's `timeout` (the helper is stalled and is
    # restarted), or within the call's own `timeout` (only that call fails).
    "TIMEOUT",
    # The helper ended or was stopped for a fault before answering.
    "HELPER_EXITED",
    # The helper program could not be started; __cause__ is the OSError.
    "SPAWN_FAILED",
    # The helper is down and waits for its restart; the call was not sent.
    "HELPER_UNAVAILABLE",
    # The client stopped restarting a helper that kept failing; __cause__ is the last failure.
    "GAVE_UP",
    # The helper wrote a line that is not a reply; it is restarted.
    "PROTOCOL",
    # close() came before the call could be answered.
    "CLOSED",
]


class HelperError(Exception):
    """A call that got no answer; `code` says why, `__cause__` what lies behind it."""

    code: ErrorCode

    def __init__(self, code: ErrorCode, message: str, cause: Optional[BaseException] = None) -> None:
        super().__init__(message)
        self.code = code
        self.message = message
        if cause is not None:
            self.__cause__ = cause

    def __repr__(self) -> str:
        return f"HelperError({self.code!r}, {self.message!r})"


class HelperNotFoundError(FileNotFoundError):
    """No helper program where it was looked for: the message says where."""


def not_sent(fault: HelperError) -> HelperError:
    """The error for calls still waiting when the helper fails with `fault`: they were never written."""
    code: ErrorCode = fault.code if fault.code in ("CLOSED", "SPAWN_FAILED") else "HELPER_EXITED"
    cause = fault.__cause__ if fault.code == "SPAWN_FAILED" else fault
    return HelperError(code, f"the call was not sent: {fault.message}", cause)
