"""Points the helper would not answer are refused before anything is written;
numbers it must read back exactly are answered; the program is found where
it is said to be, or the error says where it was looked for."""
from __future__ import annotations

import math
import os
import stat
from fractions import Fraction
from pathlib import Path

import pytest

from conftest import BOLD, DESKTOP, POINTS
from hitname import ENV_VAR, Helper, HelperNotFoundError, find_helper

REFUSED = [
    # (x, y, skip, error)
    (math.nan, 1, None, ValueError),
    (1, math.inf, None, ValueError),
    (-math.inf, 1, None, ValueError),
    (10**400, 1, None, ValueError),  # beyond a double
    ("32", 52, None, TypeError),
    (True, 52, None, TypeError),
    (None, 52, None, TypeError),
    (32, 52, [2**63], ValueError),
    (32, 52, [-(2**63) - 1], ValueError),
    (32, 52, [1.5], TypeError),
    (32, 52, [True], TypeError),
    (32, 52, "4711", TypeError),
    (32, 52, 4711, TypeError),
    # Longer than the helper keeps of a line: its tail would be lost unseen.
    (32, 52, range(1_000_000_000, 1_000_006_000), ValueError),
]


@pytest.mark.parametrize("x, y, skip, error", REFUSED)
def test_a_point_the_helper_would_drop_is_refused_and_pairing_holds(replay: str, x, y, skip, error) -> None:
    with Helper(replay, [str(DESKTOP)], timeout=2.0) as helper:
        with pytest.raises(error):
            helper.at(x, y, skip=skip)
        with pytest.raises(error):
            helper.hover(x, y, skip=skip)
        assert helper.at(32, 52) == BOLD


@pytest.mark.parametrize("own_pid, error", [(2**31, ValueError), (-(2**31) - 1, ValueError), ("612", TypeError), (6.0, TypeError)])
def test_an_own_pid_the_helper_would_drop_is_refused(replay: str, own_pid, error) -> None:
    with pytest.raises(error):
        Helper(replay, [str(DESKTOP)], own_pid=own_pid)


def test_numbers_at_the_edges_are_written_so_that_the_helper_answers_them(replay: str) -> None:
    # A dropped line would time out (2 s) instead of being answered.
    edges = [(1e21, 5e-7), (-0.0, 0.1 + 0.2), (-1e-300, 1.7976931348623157e308), (10**20, Fraction(1, 3))]
    with Helper(replay, [str(DESKTOP)], timeout=2.0) as helper:
        for x, y in edges:
            helper.at(x, y, skip=[2**63 - 1, -(2**63), 0])
        # The longest skip list written is answered whole.
        assert helper.at(32, 52, skip=range(1_000_000_000, 1_000_005_900)) == BOLD
        assert helper.at(32.000000000000004, 52) == BOLD
        assert helper.at(Fraction(65, 2), 52.0) == BOLD


def test_every_example_point_is_answered_with_own_pid_defaulting_to_this_process(replay: str) -> None:
    with Helper(replay, [str(DESKTOP)]) as helper:
        assert helper.own_pid == os.getpid()
        answers = [helper.at(x, y, skip=skip) for x, y, skip, _ in POINTS]
    expected = [target for _, _, _, target in POINTS]
    # Not the recorded parent: its own panel at (1300, 800) is named.
    assert answers[8] is not None and answers[8].app == "Pointer Host"
    assert answers[:8] + answers[9:] == expected[:8] + expected[9:]


def executable(path: Path) -> str:
    path.write_text("#!/bin/sh\n")
    path.chmod(0o755)
    return str(path)


def test_the_program_is_the_path_given_then_the_setting_then_path(tmp_path: Path) -> None:
    (tmp_path / "bin").mkdir()
    given = executable(tmp_path / "given")
    setting = executable(tmp_path / "setting")
    on_path = executable(tmp_path / "bin" / "hitname")
    env = {ENV_VAR: setting, "PATH": str(tmp_path / "bin")}
    assert find_helper(given, env) == given
    assert find_helper(None, env) == setting
    assert find_helper(None, {"PATH": str(tmp_path / "bin")}) == on_path
    assert find_helper(None, {ENV_VAR: "", "PATH": str(tmp_path / "bin")}) == on_path


def test_a_missing_program_is_a_clear_error_naming_where_it_was_looked_for(tmp_path: Path) -> None:
    plain = tmp_path / "plain"
    plain.write_text("")
    plain.chmod(stat.S_IRUSR | stat.S_IWUSR)
    cases = [
        (str(tmp_path / "nothing"), {}, "the path given.*does not exist"),
        (str(plain), {}, "not executable"),
        (str(tmp_path), {}, "not a file"),
        (None, {ENV_VAR: str(tmp_path / "nothing")}, r"\$HITNAME_HELPER.*does not exist"),
        (None, {"PATH": str(tmp_path)}, r"pass path=\.\.\., set \$HITNAME_HELPER, or put 'hitname' on PATH"),
    ]
    for path, env, message in cases:
        with pytest.raises(HelperNotFoundError, match=message):
            find_helper(path, env)
    with pytest.raises(HelperNotFoundError):
        Helper(env={"PATH": str(tmp_path)})
