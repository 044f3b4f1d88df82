"""The helper's line protocol, parent side.

The helper drops a malformed request line without a reply. A client that let
such a line through would wait for an answer that never comes, so every
field is checked here, before anything is written, and refused with a
TypeError or ValueError instead.
"""
from __future__ import annotations

import json
import math
import numbers
import operator
from dataclasses import dataclass
from typing import Any, Iterable, Optional, Tuple

INT64_MIN = -(2**63)
INT64_MAX = 2**63 - 1
INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1


@dataclass(frozen=True)
class Target:
    """What the helper says about the element at a point; `app` is always there."""

    app: str
    window: Optional[str] = None
    name: Optional[str] = None
    role: Optional[str] = None
    context: Optional[str] = None


@dataclass(frozen=True)
class Point:
    """A point checked as the helper will read it."""

    x: float
    y: float
    skip: Tuple[int, ...]


def _is_integer(value: object) -> bool:
    return isinstance(value, numbers.Integral) and not isinstance(value, bool)


def check_coordinate(name: str, value: object) -> float:
    """The coordinate as a finite float; TypeError or ValueError otherwise."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number, got {type(value).__name__}")
    try:
        number = float(value)
    except OverflowError:
        raise ValueError(f"{name} is too large for a double: {value}") from None
    if not math.isfinite(number):
        raise ValueError(f"{name} must be finite, got {number}")
    return number


def check_pid(value: object) -> int:
    """`own_pid` as an int in the signed 32-bit range; TypeError or ValueError otherwise."""
    if not _is_integer(value):
        raise TypeError(f"own_pid must be an int, got {type(value).__name__}")
    pid = operator.index(value)  # type: ignore[arg-type]
    if not INT32_MIN <= pid <= INT32_MAX:
        raise ValueError(f"own_pid must be in the signed 32-bit range, got {pid}")
    return pid


# The longest skip field written. The helper keeps the first 65,536 bytes of
# a line and drops the rest; the other fields and the separators take at
# most 84 of them (an id of 20 characters, two coordinates of 24, a pid of
# 11, four spaces and the line feed).
MAX_SKIP_FIELD_BYTES = 65_536 - 128


def check_skip(skip: Optional[Iterable[int]]) -> Tuple[int, ...]:
    """Window numbers to look through, each an int in the signed 64-bit range,
    at most MAX_SKIP_FIELD_BYTES of them written out.

    The helper would silently leave out a bad piece, or the tail of a list
    longer than it keeps of a line; here both are refused.
    """
    if skip is None:
        return ()
    if isinstance(skip, (str, bytes)) or not hasattr(skip, "__iter__"):
        raise TypeError("skip must be an iterable of window numbers (ints)")
    numbers_: list[int] = []
    for n in skip:
        if not _is_integer(n):
            raise TypeError(f"skip entries must be ints, got {type(n).__name__}")
        value = operator.index(n)
        if not INT64_MIN <= value <= INT64_MAX:
            raise ValueError(f"skip entry {value} is outside the signed 64-bit range")
        numbers_.append(value)
    written = sum(len(str(n)) for n in numbers_) + max(len(numbers_) - 1, 0)
    if written > MAX_SKIP_FIELD_BYTES:
        raise ValueError(f"skip lists at most {MAX_SKIP_FIELD_BYTES} bytes of window numbers, got {written}")
    return tuple(numbers_)


def read_point(x: object, y: object, skip: Optional[Iterable[int]] = None) -> Point:
    return Point(check_coordinate("x", x), check_coordinate("y", y), check_skip(skip))


def request_line(request_id: int, point: Point, own_pid: int) -> bytes:
    """One request line, LF included.

    repr() of a float is its shortest round-trip form ("512.5", "1e+21",
    "5e-07", "-0.0"), which the helper reads back to the same double.
    """
    fields = f"{request_id} {point.x!r} {point.y!r} {own_pid}"
    if point.skip:
        fields += " " + ",".join(str(n) for n in point.skip)
    return (fields + "\n").encode("ascii")


_TARGET_KEYS = ("window", "name", "role", "context")


def parse_reply(line: str) -> Optional[Tuple[int, Optional[Target]]]:
    """(id, target) for a reply line as the helper writes it, None for any other line."""
    try:
        value: Any = json.loads(line)
    except ValueError:
        return None
    if not isinstance(value, dict):
        return None
    request_id = value.get("id")
    if not isinstance(request_id, int) or isinstance(request_id, bool) or "target" not in value:
        return None
    target = value["target"]
    if target is None:
        return request_id, None
    if not isinstance(target, dict) or not isinstance(target.get("app"), str):
        return None
    fields: dict[str, str] = {}
    for key in _TARGET_KEYS:
        text = target.get(key)
        if text is None and key not in target:
            continue
        if not isinstance(text, str):
            return None
        fields[key] = text
    return request_id, Target(app=target["app"], **fields)
