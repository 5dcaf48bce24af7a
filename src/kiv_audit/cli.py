"""The kiv-audit command."""

import argparse
import json
import sys

from . import LOCAL_BATCH_SIZE, REMOTE_BATCH_SIZE

PROG = "kiv-audit"

# Exit statuses, as the kiv program's.
EXIT_VALID, EXIT_INVALID, EXIT_ERROR = 0, 1, 2

DESCRIPTION = """\
Verifies every container of a store on a Dask cluster and reports what
protects them. Exit status: 0 all valid, 1 any container invalid, 2 a usage or
I/O error (an object that could not be read, or a failure that stopped the
run)."""


def _positive(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"not a positive integer: '{text}'")
    return value


def _storage_option(text: str) -> tuple:
    key, sep, value = text.partition("=")
    if not sep or not key:
        raise argparse.ArgumentTypeError(f"expected KEY=VALUE: '{text}'")
    try:
        # true, false, null, numbers and JSON objects arrive typed
        return key, json.loads(value)
    except ValueError:
        return key, value


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog=PROG, description=DESCRIPTION,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="run on the Dask cluster of this scheduler (tcp://HOST:PORT) instead of a local one")
    p.add_argument("--workers", metavar="N", type=_positive,
                   help="worker processes of the local cluster (default: one per core)")
    p.add_argument("--out", metavar="inventory.parquet", help="write one row per object to this Parquet file")
    p.add_argument("--cbom", metavar="cbom.json", help="write a CycloneDX 1.6 cryptography bill of materials")
    p.add_argument("--storage-option", metavar="KEY=VALUE", type=_storage_option, action="append", default=[],
                   help="an option of the file system of URL sources and outputs (VALUE read as JSON when it "
                        "parses); give it once for each option")
    p.add_argument("--batch-size", metavar="N", type=_positive,
                   help=f"objects per task (default: {LOCAL_BATCH_SIZE:,} local files, "
                        f"{REMOTE_BATCH_SIZE:,} remote objects)")
    p.add_argument("--json", action="store_true", help="print the summary as one JSON object")
    p.add_argument("sources", metavar="SOURCE", nargs="+",
                   help="a local directory (walked), a file, a glob, an fsspec URL (s3://bucket/prefix, "
                        "file://...) or @LIST, a file with one path or URL a line")
    return p


def _fail(message: str) -> int:
    print(f"{PROG}: {message}", file=sys.stderr)
    return EXIT_ERROR


def _connect(address: str):
    from distributed import Client

    return Client(address, timeout="10s")


def main(argv=None) -> int:
    args = parser().parse_args(argv)
    if args.scheduler and args.workers:
        parser().error("--workers sets the size of a local cluster: it cannot go with --scheduler")
    storage_options = dict(args.storage_option)

    try:
        import kiv_binary_format
        import pyarrow.parquet as pq

        from .cbom import cbom
        from .engine import BatchFailed, run
        from .output import write_file
        from .progress import ProgressBar
        from .sources import SourceError
        from .summary import render, summarize
    except ImportError as exc:  # the command is installed with the module, its engine with the extra
        return _fail(f"{exc}: install the audit's dependencies with pip install 'kiv_binary_format[audit]'")

    bar = ProgressBar(sys.stderr)
    client = None
    try:
        if args.scheduler:
            try:
                client = _connect(args.scheduler)
            except (OSError, TimeoutError) as exc:
                return _fail(f"{args.scheduler}: {exc}")
        inventory = run(args.sources, client=client, workers=args.workers, batch_size=args.batch_size,
                        storage_options=storage_options, progress=bar)
    except SourceError as exc:
        return _fail(str(exc))
    except BatchFailed as exc:
        return _fail(str(exc))
    finally:
        bar.close()
        if client is not None:
            client.close()

    outputs = []
    if args.out:
        outputs.append((args.out, lambda out: pq.write_table(inventory.table, out)))
    if args.cbom:
        document = json.dumps(cbom(inventory.table, kiv_binary_format.__version__), indent=1).encode() + b"\n"
        outputs.append((args.cbom, lambda out: out.write(document)))
    for destination, write in outputs:
        try:
            write_file(destination, write, storage_options)
        except OSError as exc:
            return _fail(f"{destination}: {exc.strerror or exc}")

    summary = summarize(inventory)
    if args.json:
        print(json.dumps(summary))
    else:
        sys.stdout.write(render(summary))
    if inventory.unreadable:
        return EXIT_ERROR
    return EXIT_INVALID if summary["invalid"] else EXIT_VALID


def entry() -> None:
    sys.exit(main())
