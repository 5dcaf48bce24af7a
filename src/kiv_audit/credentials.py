"""Storage options (credentials among them) given to each worker once.

A task's arguments travel through the scheduler and stay in its task state,
so options inside every batch would put a secret in every task. Instead the
options are registered as a worker plugin, which each worker (and each one
that joins later) runs once, keeping them in this module under a name; a
batch names them by that name only. The name is a digest of the options, so
it says nothing of them.
"""

import hashlib
import json
from typing import Any, Dict, Mapping, Optional

from distributed import WorkerPlugin

# The options each worker was given, by name: filled on the workers only.
_GIVEN: Dict[str, Dict[str, Any]] = {}


def name_of(options: Mapping[str, Any]) -> str:
    digest = hashlib.sha256(json.dumps(options, sort_keys=True, default=str).encode()).hexdigest()
    return f"kiv-audit-storage-options-{digest[:32]}"


class StorageOptions(WorkerPlugin):
    """Keeps one set of storage options on each worker, under its name."""

    def __init__(self, options: Mapping[str, Any]):
        self.name = name_of(options)
        self._options = dict(options)

    def setup(self, worker: Any) -> None:
        _GIVEN[self.name] = self._options

    def teardown(self, worker: Any) -> None:
        _GIVEN.pop(self.name, None)


def given(name: str) -> Dict[str, Any]:
    """The options registered under `name` on this worker."""
    try:
        return _GIVEN[name]
    except KeyError:
        raise RuntimeError(f"this worker was not given the storage options {name}") from None


def resolve(options: Optional[Mapping[str, Any]], name: Optional[str]) -> Dict[str, Any]:
    """A batch's storage options: its own, or the ones registered under `name`."""
    return given(name) if name is not None else dict(options or {})
