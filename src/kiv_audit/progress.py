"""Progress of a run on standard error: a bar on a terminal, a line now and
then otherwise (a log, a CI job), so that a long run is never silent."""

import time
from typing import Callable, Optional, TextIO

from . import units

WIDTH = 24
INTERVAL = 0.1      # seconds between redraws of the bar
LOG_INTERVAL = 30.0  # seconds between lines when standard error is no terminal


class ProgressBar:
    """Draws on `stream`: a bar when it is a terminal, a line every
    `log_interval` seconds otherwise. Until the listing ends the bar says
    "listing", since no total is known yet; then it shows the total and an
    estimate of the time left."""

    def __init__(self, stream: TextIO, *, clock: Callable[[], float] = time.monotonic,
                 log_interval: float = LOG_INTERVAL):
        self._stream = stream
        self._terminal = stream.isatty()
        self._clock = clock
        self._log_interval = log_interval
        self._start = clock()
        self._drawn = self._start
        self._length = 0

    def __call__(self, done: int, listed: int, done_bytes: int, listed_bytes: Optional[int], ended: bool,
                 errors: int) -> None:
        now = self._clock()
        elapsed = max(now - self._start, 1e-9)
        if not self._terminal:
            if now - self._drawn >= self._log_interval:
                self._drawn = now
                self._stream.write(f"kiv-audit: {units.count(done)} objects, {units.size(done_bytes)}, "
                                   f"{units.count(int(done / elapsed))} objects/s, {units.size(done_bytes / elapsed)}/s, "
                                   f"{units.count(errors)} errors\n")
                self._stream.flush()
            return
        if not (ended and done == listed) and now - self._drawn < INTERVAL:
            return
        self._drawn = now
        rate = f"{units.count(int(done / elapsed))} objects/s  {units.size(done_bytes / elapsed)}/s"
        if not ended:
            line = (f"[listing{' ' * (WIDTH - 7)}] {units.count(done)} objects done, {units.count(listed)} listed  "
                    f"{units.size(done_bytes)}  {rate}")
        else:
            share = done_bytes / listed_bytes if listed_bytes else (done / listed if listed else 1.0)
            filled = int(WIDTH * share)
            left = (elapsed / share - elapsed) if share else 0.0
            # A listing without sizes (a local folder's) gives no total of bytes.
            total = "" if listed_bytes is None else f"/{units.size(listed_bytes)}"
            line = (f"[{'#' * filled}{'.' * (WIDTH - filled)}] "
                    f"{units.count(done)}/{units.count(listed)} objects  "
                    f"{units.size(done_bytes)}{total}  {rate}  ETA {units.duration(left)}")
        self._stream.write("\r" + line.ljust(self._length))
        self._stream.flush()
        self._length = len(line)

    def close(self) -> None:
        """Erases the bar, so the summary starts on a clean line."""
        if self._terminal and self._length:
            self._stream.write("\r" + " " * self._length + "\r")
            self._stream.flush()
            self._length = 0
