"""Where hitname-replay and the example desktop are, and helpers started on them."""
from __future__ import annotations

import json
import os
import sys
from pathlib import Path
from typing import Any, Dict, List, Optional

import pytest

HERE = Path(__file__).resolve().parent
SOURCE_DIR = Path(os.environ.get("HITNAME_SOURCE_DIR", HERE.parents[2]))
DESKTOP = SOURCE_DIR / "examples" / "desktop.json"
FAKE = HERE / "fake_helper.py"
# The recorded parent: its panel at (1300, 800) has no target.
PARENT_PID = 612

if "HITNAME_PYTHON_INSTALLED" not in os.environ:
    sys.path.insert(0, str(HERE.parent / "src"))

from hitname import Target  # noqa: E402

QUILLPAD = dict(app="Quillpad", window="Meeting notes.txt")
VOYAGER = dict(app="Voyager", window="Launch day recap – Example News")
BROWSY = dict(app="Browsy", window="Browsy – Welcome")

# Points of examples/desktop.json: (x, y, skip, what the helper says).
POINTS: List[tuple] = [
    (32, 52, None, Target(**QUILLPAD, name="Bold", role="button", context='toolbar "Formatting"')),
    (200, 111, None, Target(**QUILLPAD, name="Subject", role="textbox", context='group "Message header"')),
    (200, 141, None, Target(**QUILLPAD, name="Password", role="password field", context='group "Message header"')),
    (60, 208, None, Target(**QUILLPAD, name="Budget 2027.txt", role="text", context='list "Recent documents"')),
    (700, 12, None, None),
    (900, 200, None, Target(**VOYAGER, name="Launch day recap", role="text", context='page "Launch day recap – Example News"')),
    (900, 305, [4711], Target(**VOYAGER, name="Email address", role="textbox", context='group "Newsletter sign-up"')),
    (700, 300, [4711, 90], Target(**VOYAGER, name="Launch day recap – Example News", role="page")),
    (1300, 800, None, None),
    (250, 720, None, Target(**BROWSY, name="Welcome to Browsy", role="heading", context='page "Welcome"')),
    (60, 855, None, Target(**BROWSY, name="Sign in", role="button", context='page "Welcome"')),
    (22, 667, None, Target(**BROWSY, name="Reload", role="button", context='toolbar "Navigation"')),
]
BOLD = POINTS[0][3]


@pytest.fixture(scope="session")
def replay() -> str:
    path = os.environ.get("HITNAME_REPLAY", "")
    if not path:
        pytest.fail("HITNAME_REPLAY must name the hitname-replay program")
    return path


@pytest.fixture
def replay_args(tmp_path: Path) -> List[str]:
    """hitname-replay on the example desktop, each process with a trace of its own (BASE.<pid>)."""
    return ["-c", 'exec "$0" --trace "$1.$$" "$2"', os.environ["HITNAME_REPLAY"], str(tmp_path / "trace"), str(DESKTOP)]


def trace_of(tmp_path: Path, pid: int) -> List[Dict[str, Any]]:
    file = tmp_path / f"trace.{pid}"
    if not file.exists():
        return []
    text = file.read_text(encoding="utf-8")
    return [json.loads(line) for line in text[: text.rfind("\n") + 1].splitlines() if line]


def page_switches(trace: List[Dict[str, Any]]) -> List[str]:
    return [f"{c['element']} {c['attribute']}={json.dumps(c['value'])}" for c in trace if c.get("op") == "AXUIElementSetAttributeValue"]


def fake_args(mode: str) -> List[str]:
    return [str(FAKE), mode]


def alive(pid: Optional[int]) -> bool:
    """Whether a process with this pid exists (a reaped one does not)."""
    if pid is None:
        return False
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True
