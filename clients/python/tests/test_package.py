"""The package as its users get it: the wheel built offline by pip with the
package's own backend, installed into a fresh virtual environment with
--no-index and used from a script; the sdist builds the same wheel; and the
Python snippets of the docs run as written."""
from __future__ import annotations

import os
import re
import subprocess
import sys
import tarfile
import zipfile
from pathlib import Path
from typing import Dict, List

import pytest

from conftest import DESKTOP, SOURCE_DIR

PROJECT = Path(__file__).resolve().parent.parent
MODULES = ["__init__", "_aio", "_errors", "_events", "_locate", "_process", "_protocol", "_sync"]
SCRIPT = """
import asyncio, os, sys, hitname
assert hitname.__file__.startswith(sys.prefix), hitname.__file__
assert os.path.exists(os.path.join(os.path.dirname(hitname.__file__), "py.typed"))
with hitname.Helper() as helper:
    target = helper.at(32, 52)
    print(target.app, target.name)

async def main():
    async with hitname.AsyncHelper(timeout=2.0) as helper:
        return await helper.at(32, 52)
print(asyncio.run(main()).role)
"""


def wheel(source: Path, out: Path) -> Path:
    subprocess.run(
        [sys.executable, "-m", "pip", "wheel", "--no-index", "--no-deps", "--quiet", "-w", str(out), str(source)],
        check=True,
        timeout=120,
    )
    [built] = out.glob("*.whl")
    return built


@pytest.fixture
def helper_env(tmp_path: Path) -> Dict[str, str]:
    """HITNAME_HELPER naming hitname-replay on the example desktop, as a user's setting would name hitname."""
    wrapper = tmp_path / "hitname"
    wrapper.write_text(f'#!/bin/sh\nexec "{os.environ["HITNAME_REPLAY"]}" "{DESKTOP}"\n')
    wrapper.chmod(0o755)
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
    env["HITNAME_HELPER"] = str(wrapper)
    return env


def test_the_wheel_installs_offline_into_a_fresh_venv_and_works(tmp_path: Path, helper_env: Dict[str, str]) -> None:
    built = wheel(PROJECT, tmp_path / "dist")
    assert built.name == "hitname-0.1.0-py3-none-any.whl"
    names = set(zipfile.ZipFile(built).namelist())
    info = "hitname-0.1.0.dist-info"
    assert names == {f"hitname/{m}.py" for m in MODULES} | {"hitname/py.typed"} | {f"{info}/{f}" for f in ("METADATA", "WHEEL", "RECORD", "LICENSE")}

    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", str(venv)], check=True, timeout=120)
    python = str(venv / "bin" / "python")
    subprocess.run([python, "-m", "pip", "install", "--no-index", "--quiet", str(built)], check=True, timeout=120, env=helper_env)
    app = tmp_path / "app"
    app.mkdir()
    (app / "use.py").write_text(SCRIPT)
    out = subprocess.run([python, "use.py"], cwd=app, env=helper_env, capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout == "Quillpad Bold\nbutton\n"


def test_the_sdist_holds_what_the_wheel_is_built_from(tmp_path: Path) -> None:
    sys.path.insert(0, str(PROJECT / "build_backend"))
    try:
        import hitname_build
    finally:
        sys.path.pop(0)
    name = hitname_build.build_sdist(str(tmp_path))
    with tarfile.open(tmp_path / name) as archive:
        archive.extractall(tmp_path / "unpacked")
    from_sdist = wheel(tmp_path / "unpacked" / "hitname-0.1.0", tmp_path / "a")
    from_tree = wheel(PROJECT, tmp_path / "b")
    assert from_sdist.read_bytes() == from_tree.read_bytes()


def python_blocks(path: Path) -> List[str]:
    text = path.read_text(encoding="utf-8")
    return re.findall(r"^```python\n(.*?)^```$", text, re.M | re.S)


@pytest.mark.parametrize("doc", ["README.md", "docs/clients.md", "clients/python/README.md"])
def test_the_python_snippets_of_the_docs_run_as_written(doc: str, tmp_path: Path, helper_env: Dict[str, str]) -> None:
    blocks = python_blocks(SOURCE_DIR / doc)
    assert blocks, f"{doc} has no Python snippet"
    helper_env["PYTHONPATH"] = str(PROJECT / "src")
    for block in blocks:
        out = subprocess.run([sys.executable, "-c", block], cwd=tmp_path, env=helper_env, capture_output=True, text=True, timeout=30)
        assert out.returncode == 0, f"{doc}:\n{block}\n{out.stderr}"
        assert "Target(" in out.stdout or "None" in out.stdout, out.stdout


USAGE = """
import asyncio
from typing import Optional
import hitname

def name_at(helper: hitname.Helper, x: float, y: float) -> Optional[str]:
    target: Optional[hitname.Target] = helper.at(x, y, skip=[1], timeout=1.0)
    return None if target is None else target.name

async def role_at(helper: hitname.AsyncHelper) -> Optional[str]:
    target = await helper.at(1.5, 2)
    return target.role if target else None

def on_hover(answer: hitname.HoverAnswer) -> None:
    error: Optional[hitname.HelperError] = answer.error
    print(answer.serial, error.code if error else answer.target)
"""


def test_the_package_and_a_program_using_it_pass_strict_type_checks(tmp_path: Path) -> None:
    pytest.importorskip("mypy")
    user = tmp_path / "user.py"
    user.write_text(USAGE)
    env = {**os.environ, "MYPYPATH": str(PROJECT / "src")}
    out = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", str(PROJECT / "src" / "hitname"), str(user)],
        env=env, cwd=tmp_path, capture_output=True, text=True, timeout=120,
    )
    assert out.returncode == 0, out.stdout + out.stderr
