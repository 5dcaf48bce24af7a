"""The kiv-audit command."""

import argparse
import json
import signal
import sys
from typing import Any, Callable, Dict, List, Optional, Tuple

from . import CONCURRENCY, LOCAL_BATCH_SIZE, REMOTE_BATCH_SIZE, RETRIES

PROG = "kiv-audit"

# Exit statuses, as the kiv program's.
EXIT_VALID, EXIT_INVALID, EXIT_ERROR = 0, 1, 2
# A run stopped by Ctrl-C, as a shell reports a process that SIGINT ended.
EXIT_INTERRUPTED = 130

DESCRIPTION = """\
Verifies every container of a store on a Dask cluster and reports what
protects them. Exit status: 0 all valid, 1 any container invalid, 2 a usage or
I/O error (an object that could not be read, or a failure that stopped the
run)."""


def _at_least(lowest: int, name: str) -> "Callable[[str], int]":
    def parse(text: str) -> int:
        try:
            value = int(text)
        except ValueError:
            value = lowest - 1
        if value < lowest:
            raise argparse.ArgumentTypeError(f"not a {name} integer: '{text}'")
        return value
    return parse


def _size(text: str) -> int:
    """Bytes, or a number and K, M or G (KiB, MiB, GiB): times 1024."""
    digits = len(text) - len(text.lstrip("0123456789"))
    unit = text[digits:]
    if len(unit) == 3 and unit[1:] == "iB":
        unit = unit[0]
    shifts = {"": 0, "K": 10, "k": 10, "M": 20, "G": 30}
    if not digits or unit not in shifts:
        raise argparse.ArgumentTypeError(f"'{text}' is not a size (bytes, or a number and K, M or G)")
    return int(text[:digits]) << shifts[unit]


_positive = _at_least(1, "positive")
_count = _at_least(0, "non-negative")


class _Version(argparse.Action):
    """--version: the module's version, looked up only when asked for (the
    man page is made from --help while the module is being built)."""

    def __init__(self, option_strings: List[str], dest: str, **kwargs: object):
        super().__init__(option_strings, dest, nargs=0, help="print the version and exit")

    def __call__(self, parser: argparse.ArgumentParser, *args: object) -> None:
        import kiv_binary_format

        print(f"{PROG} {kiv_binary_format.__version__}")
        parser.exit()


def _storage_option(text: str) -> Tuple[str, object]:
    key, sep, value = text.partition("=")
    if not sep or not key:
        raise argparse.ArgumentTypeError(f"expected KEY=VALUE: '{text}'")
    try:
        # true, false, null, numbers and JSON objects arrive typed
        return key, json.loads(value)
    except ValueError:
        return key, value


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog=PROG, description=DESCRIPTION, allow_abbrev=False,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="run on the Dask cluster of this scheduler (tcp://HOST:PORT) instead of a local one")
    p.add_argument("--workers", metavar="N", type=_positive,
                   help="worker processes of the local cluster (default: one per core)")
    p.add_argument("--out", metavar="OUT",
                   help="write one row per object: to OUT as a Parquet file when OUT ends in .parquet, else to "
                        "the folder (or URL) OUT as a dataset of part-NNNNNNNN.parquet files that the workers write")
    p.add_argument("--resume", action="store_true",
                   help="with --out FOLDER: keep the parts an earlier run of the same sources wrote, and audit "
                        "only the rest")
    p.add_argument("--retries", metavar="N", type=_count, default=RETRIES,
                   help=f"tries after the first of a batch that fails, before its objects become error rows "
                        f"(default: {RETRIES})")
    p.add_argument("--cbom", metavar="cbom.json", help="write a CycloneDX 1.6 cryptography bill of materials")
    p.add_argument("--storage-option", metavar="KEY=VALUE", type=_storage_option, action="append", default=[],
                   help="an option of the file system of URL sources and outputs (VALUE read as JSON when it "
                        "parses); give it once for each option")
    p.add_argument("--batch-size", metavar="N", type=_positive,
                   help=f"objects per task (default: {LOCAL_BATCH_SIZE:,} local files, "
                        f"{REMOTE_BATCH_SIZE:,} remote objects)")
    p.add_argument("--concurrency", metavar="N", type=_positive, default=CONCURRENCY,
                   help=f"requests in flight per worker thread for the objects of a remote store "
                        f"(default: {CONCURRENCY})")
    p.add_argument("--max-metadata", metavar="SIZE", type=_size,
                   help="refuse a container whose metadata text is longer than SIZE bytes (K, M, G: times "
                        "1024; default: the module's limit)")
    p.add_argument("--json", action="store_true", help="print the summary as one JSON object")
    p.add_argument("--since", metavar="PREVIOUS",
                   help="start from a previous inventory (a .parquet file or a dataset folder): carry over the "
                        "rows of objects whose size and ETag (or modification time) are unchanged, audit the "
                        "rest, and count the objects removed since")
    p.add_argument("--inventory", metavar="MANIFEST", action="append", default=[],
                   help="also audit the objects an S3 Inventory report lists (its manifest.json, a path or URL; "
                        "CSV, ORC or Parquet files), with the sizes it gives, without listing the bucket; "
                        "give it once for each report")
    p.add_argument("--version", action=_Version)
    p.add_argument("sources", metavar="SOURCE", nargs="*",
                   help="a local directory (walked), a file, a glob, an fsspec URL (s3://bucket/prefix, "
                        "file://...) or @LIST, a file with one path or URL a line")
    return p


def _fail(message: str) -> int:
    print(f"{PROG}: {message}", file=sys.stderr)
    return EXIT_ERROR


def _connect(address: str) -> Any:
    import dask
    from distributed import Client

    from .engine import NO_MESSAGE_LOGS

    with dask.config.set(NO_MESSAGE_LOGS):
        return Client(address, timeout="10s")


def _check_outputs(args: argparse.Namespace, storage_options: Dict[str, Any]) -> Optional[str]:
    """The output that cannot be written, with why, or None: found before any work."""
    from .dataset import Dataset
    from .engine import is_file_output
    from .output import check_writable, is_local_url, local_path, probe_folder

    def dataset() -> None:
        Dataset(args.out, storage_options).create()
        if is_local_url(args.out):
            probe_folder(local_path(args.out))

    checks: List[Tuple[str, Callable[[], None]]] = []
    if args.out:
        checks.append((args.out, (lambda: check_writable(args.out, storage_options))
                       if is_file_output(args.out) else dataset))
    if args.cbom:
        checks.append((args.cbom, lambda: check_writable(args.cbom, storage_options)))
    for destination, check in checks:
        try:
            check()
        except OSError as exc:
            return f"{destination}: {exc.strerror or exc}"
    return None


def main(argv: Optional[List[str]] = None) -> int:
    p = parser()
    args = p.parse_args(argv)
    if not args.sources and not args.inventory:
        p.error("the following arguments are required: SOURCE")
    if args.scheduler and args.workers:
        p.error("--workers sets the size of a local cluster: it cannot go with --scheduler")
    if args.resume and not args.out:
        p.error("--resume continues an inventory dataset: it needs --out FOLDER")
    storage_options = dict(args.storage_option)

    try:
        import kiv_binary_format

        from .cbom import cbom
        from .engine import Interrupted, StorageUnreadable, is_file_output, run
        from .output import write_file
        from .progress import ProgressBar
        from .shown import shown
        from .sources import SourceError
        from .summary import render, summarize
    except ImportError as exc:  # the command is installed with the module, its engine with the extra
        return _fail(f"{exc}: install the audit's dependencies with pip install 'kiv_binary_format[audit]'")
    if args.resume and is_file_output(args.out):
        p.error("--resume continues an inventory dataset: --out must be a folder, not a .parquet file")

    problem = _check_outputs(args, storage_options)
    if problem is not None:
        return _fail(shown(problem))

    bar = ProgressBar(sys.stderr)
    progress = _Interruptible(bar)
    previous_handler = signal.signal(signal.SIGINT, progress.on_sigint)
    client = None
    try:
        if args.scheduler:
            try:
                client = _connect(args.scheduler)
            except (OSError, TimeoutError) as exc:
                return _fail(f"{args.scheduler}: {exc}")
        inventory = run(args.sources, client=client, workers=args.workers, batch_size=args.batch_size,
                        storage_options=storage_options, progress=progress, out=args.out, resume=args.resume,
                        retries=args.retries, max_metadata_length=args.max_metadata,
                        concurrency=args.concurrency, inventory=args.inventory, since=args.since)
    except (SourceError, StorageUnreadable) as exc:
        return _fail(shown(str(exc)))
    except OSError as exc:  # writing the inventory
        return _fail(shown(f"{args.out}: {exc.strerror or exc}"))
    except (Interrupted, KeyboardInterrupt) as exc:
        _quiet()
        done = exc.done if isinstance(exc, Interrupted) else 0
        hint = "; rerun with --resume to continue" if args.out and not is_file_output(args.out) else ""
        bar.close()
        print(f"{PROG}: interrupted after {done} objects{hint}", file=sys.stderr)
        return EXIT_INTERRUPTED
    finally:
        bar.close()
        if client is not None:
            try:
                client.close()
            except KeyboardInterrupt:
                pass
        signal.signal(signal.SIGINT, previous_handler)

    if args.cbom:
        document = json.dumps(cbom(inventory.summary, kiv_binary_format.__version__), indent=1).encode() + b"\n"
        try:
            write_file(args.cbom, lambda out: out.write(document), storage_options)
        except OSError as exc:
            return _fail(shown(f"{args.cbom}: {exc.strerror or exc}"))

    summary = summarize(inventory.summary)
    if args.json:
        print(json.dumps(summary))
    else:
        sys.stdout.write(render(summary))
    if inventory.unreadable:
        return EXIT_ERROR
    return EXIT_INVALID if summary["invalid"] else EXIT_VALID


class _Interruptible:
    """The run's progress, which also raises again a Ctrl-C that Python
    dropped: one that arrives while a finalizer runs (a Dask future's, say)
    is printed and ignored, and the run would go on to its end. Progress is
    reported after every group of results, so the run stops there."""

    def __init__(self, progress: Callable[..., None]):
        self._progress = progress
        self._interrupted = False

    def on_sigint(self, signum: int, frame: Any) -> None:
        self._interrupted = True
        raise KeyboardInterrupt

    def __call__(self, *args: Any) -> None:
        if self._interrupted:
            raise KeyboardInterrupt
        self._progress(*args)


def _quiet() -> None:
    """Silences Dask's own logging: once interrupted, its complaints about
    the tasks and connections given up are no news to the user."""
    import logging

    for name in ("distributed", "tornado", "asyncio"):
        logging.getLogger(name).setLevel(logging.CRITICAL + 1)


def entry() -> None:
    sys.exit(main())
