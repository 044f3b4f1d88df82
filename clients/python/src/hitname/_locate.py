"""Where the helper program is: the path given, else $HITNAME_HELPER, else `hitname` on PATH."""
from __future__ import annotations

import os
import shutil
from typing import Mapping, Optional, Union

ENV_VAR = "HITNAME_HELPER"
PROGRAM = "hitname.exe" if os.name == "nt" else "hitname"

StrPath = Union[str, "os.PathLike[str]"]


def _program(path: str, where: str) -> str:
    from ._errors import HelperNotFoundError

    if not os.path.isfile(path):
        raise HelperNotFoundError(f"the helper program {path!r} ({where}) does not exist or is not a file")
    if not os.access(path, os.X_OK):
        raise HelperNotFoundError(f"the helper program {path!r} ({where}) is not executable")
    return os.path.abspath(path)


def find_helper(path: Optional[StrPath] = None, env: Optional[Mapping[str, str]] = None) -> str:
    """The absolute path of the helper program.

    `path` when given; else the environment variable HITNAME_HELPER; else
    `hitname` on PATH. Raises HelperNotFoundError saying where it looked.
    """
    from ._errors import HelperNotFoundError

    if path is not None:
        return _program(os.fspath(path), "the path given")
    environ = os.environ if env is None else env
    setting = environ.get(ENV_VAR, "")
    if setting:
        return _program(setting, f"${ENV_VAR}")
    found = shutil.which(PROGRAM, path=environ.get("PATH"))
    if found is None:
        raise HelperNotFoundError(
            f"no helper program: pass path=..., set ${ENV_VAR}, or put {PROGRAM!r} on PATH "
            "(build it with scripts/build.sh, or take it from a release archive)"
        )
    return os.path.abspath(found)
