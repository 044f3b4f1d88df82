"""A PEP 517 build backend of the standard library only.

It packs src/hitname (every .py file and py.typed) into a pure-Python wheel,
and the sources into an sdist. The metadata comes from pyproject.toml's
[project] table, of which it reads the keys this package uses.
"""
from __future__ import annotations

import base64
import hashlib
import io
import os
import re
import tarfile
import time
import zipfile
from pathlib import Path
from typing import Any, Dict, List, Optional

ROOT = Path(__file__).resolve().parent.parent
PACKAGE = "hitname"
SDIST_FILES = ["pyproject.toml", "README.md", "LICENSE", "build_backend/hitname_build.py"]


def _project() -> Dict[str, Any]:
    text = (ROOT / "pyproject.toml").read_text(encoding="utf-8")
    try:
        import tomllib
    except ImportError:  # Python before 3.11: the simple keys, by pattern
        project: Dict[str, Any] = {}
        for key in ("name", "version", "description", "readme", "requires-python"):
            found = re.search(rf'^{key}\s*=\s*"([^"]*)"', text, re.M)
            if found:
                project[key] = found.group(1)
        project["classifiers"] = re.findall(r'^\s*"([^"]+ :: [^"]+)",?$', text, re.M)
        project["license"] = {"text": "MIT"}
        return project
    return dict(tomllib.loads(text)["project"])


def _metadata() -> str:
    project = _project()
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {project['version']}",
        f"Summary: {project.get('description', '')}",
        f"License: {project.get('license', {}).get('text', '')}",
    ]
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    lines += [f"Classifier: {c}" for c in project.get("classifiers", [])]
    readme = project.get("readme")
    body = ""
    if readme:
        lines.append("Description-Content-Type: text/markdown")
        body = (ROOT / readme).read_text(encoding="utf-8")
    return "\n".join(lines) + "\n\n" + body


def _name_version() -> str:
    project = _project()
    return f"{project['name']}-{project['version']}"


def _package_files() -> List[Path]:
    folder = ROOT / "src" / PACKAGE
    return sorted(p for p in folder.iterdir() if p.is_file() and (p.suffix == ".py" or p.name == "py.typed"))


def _timestamp() -> tuple:
    # Reproducible archives: SOURCE_DATE_EPOCH when set, else 1980 (zip's first year).
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))
    return time.gmtime(max(epoch, 315532800))[:6]


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"{name},sha256={digest},{len(data)}"


def _write_wheel(directory: str, files: Dict[str, bytes]) -> str:
    dist = _name_version()
    info = f"{dist}.dist-info"
    files = dict(files)
    files[f"{info}/METADATA"] = _metadata().encode("utf-8")
    files[f"{info}/WHEEL"] = b"Wheel-Version: 1.0\nGenerator: hitname_build\nRoot-Is-Purelib: true\nTag: py3-none-any\n"
    files[f"{info}/LICENSE"] = (ROOT / "LICENSE").read_bytes()
    record = [_record_line(name, data) for name, data in sorted(files.items())]
    record.append(f"{info}/RECORD,,")
    files[f"{info}/RECORD"] = ("\n".join(record) + "\n").encode("utf-8")
    filename = f"{dist}-py3-none-any.whl"
    stamp = _timestamp()
    with zipfile.ZipFile(os.path.join(directory, filename), "w", zipfile.ZIP_DEFLATED) as wheel:
        # RECORD last, as installers expect.
        for name in sorted(files, key=lambda n: (n.endswith("/RECORD"), n)):
            entry = zipfile.ZipInfo(name, date_time=stamp)
            entry.external_attr = 0o644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(entry, files[name])
    return filename


def get_requires_for_build_wheel(config_settings: Optional[dict] = None) -> List[str]:
    return []


def get_requires_for_build_sdist(config_settings: Optional[dict] = None) -> List[str]:
    return []


def get_requires_for_build_editable(config_settings: Optional[dict] = None) -> List[str]:
    return []


def prepare_metadata_for_build_wheel(metadata_directory: str, config_settings: Optional[dict] = None) -> str:
    info = Path(metadata_directory) / f"{_name_version()}.dist-info"
    info.mkdir(parents=True, exist_ok=True)
    (info / "METADATA").write_text(_metadata(), encoding="utf-8")
    return info.name


def build_wheel(wheel_directory: str, config_settings: Optional[dict] = None, metadata_directory: Optional[str] = None) -> str:
    return _write_wheel(wheel_directory, {f"{PACKAGE}/{p.name}": p.read_bytes() for p in _package_files()})


def build_editable(wheel_directory: str, config_settings: Optional[dict] = None, metadata_directory: Optional[str] = None) -> str:
    # A .pth file that puts src/ on sys.path: edits take effect without a rebuild.
    return _write_wheel(wheel_directory, {f"_{PACKAGE}_editable.pth": (str(ROOT / "src") + "\n").encode("utf-8")})


def build_sdist(sdist_directory: str, config_settings: Optional[dict] = None) -> str:
    dist = _name_version()
    filename = f"{dist}.tar.gz"
    members = {name: (ROOT / name).read_bytes() for name in SDIST_FILES}
    members.update({f"src/{PACKAGE}/{p.name}": p.read_bytes() for p in _package_files()})
    members["PKG-INFO"] = _metadata().encode("utf-8")
    mtime = int(time.mktime(_timestamp() + (0, 0, -1)))
    with tarfile.open(os.path.join(sdist_directory, filename), "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for name in sorted(members):
            entry = tarfile.TarInfo(f"{dist}/{name}")
            entry.size = len(members[name])
            entry.mtime = mtime
            entry.mode = 0o644
            archive.addfile(entry, io.BytesIO(members[name]))
    return filename
