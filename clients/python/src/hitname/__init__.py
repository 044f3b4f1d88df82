"""Client of hitname, the helper that names the UI element at a screen point.

    with hitname.Helper() as helper:          # path=, else $HITNAME_HELPER, else hitname on PATH
        target = helper.at(512.5, 300, timeout=1.0)   # None or Target(app, window, name, role, context)

    async with hitname.AsyncHelper() as helper:
        target = await helper.at(512.5, 300)
"""
from ._aio import AsyncHelper
from ._events import ExitInfo, GiveUpInfo, HoverAnswer, RestartInfo, StartInfo
from ._errors import ErrorCode, HelperError, HelperNotFoundError
from ._locate import ENV_VAR, find_helper
from ._protocol import Target
from ._sync import Helper

__version__ = "0.1.0"

__all__ = [
    "AsyncHelper",
    "ENV_VAR",
    "ErrorCode",
    "ExitInfo",
    "GiveUpInfo",
    "Helper",
    "HelperError",
    "HelperNotFoundError",
    "HoverAnswer",
    "RestartInfo",
    "StartInfo",
    "Target",
    "find_helper",
]
