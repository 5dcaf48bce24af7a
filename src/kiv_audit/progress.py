"""The progress bar: objects and bytes done and the rate, on a terminal only."""

import time

from . import units

WIDTH = 24
INTERVAL = 0.1  # seconds between redraws


class ProgressBar:
    """Draws on `stream` when it is a terminal; does nothing otherwise."""

    def __init__(self, stream):
        self._stream = stream
        self._active = stream.isatty()
        self._start = time.monotonic()
        self._drawn = 0.0
        self._length = 0

    def __call__(self, done: int, total: int, done_bytes: int, total_bytes: int) -> None:
        if not self._active:
            return
        now = time.monotonic()
        if done < total and now - self._drawn < INTERVAL:
            return
        self._drawn = now
        share = done_bytes / total_bytes if total_bytes else (done / total if total else 1.0)
        filled = int(WIDTH * share)
        elapsed = max(now - self._start, 1e-9)
        line = (f"[{'#' * filled}{'.' * (WIDTH - filled)}] "
                f"{units.count(done)}/{units.count(total)} objects  "
                f"{units.size(done_bytes)}/{units.size(total_bytes)}  "
                f"{units.count(int(done / elapsed))} objects/s  {units.size(done_bytes / elapsed)}/s")
        self._stream.write("\r" + line.ljust(self._length))
        self._stream.flush()
        self._length = len(line)

    def close(self) -> None:
        """Erases the bar, so the summary starts on a clean line."""
        if self._active and self._length:
            self._stream.write("\r" + " " * self._length + "\r")
            self._stream.flush()
            self._length = 0
