"""The summary of an audit: counts, algorithms, classical-only containers, first failures."""

import pyarrow.compute as pc

from . import units

FIRST_FAILURES = 10


def summarize(inventory) -> dict:
    """The summary as a plain dict (what `--json` prints)."""
    table = inventory.table
    valid = int(pc.sum(pc.cast(table["valid"], "int64")).as_py() or 0)
    by_algorithm = (table.filter(pc.is_valid(table["algorithm"]))
                    .group_by("algorithm").aggregate([("path", "count")]).to_pylist())
    by_algorithm.sort(key=lambda r: (-r["path_count"], r["algorithm"]))
    failures = table.filter(pc.invert(table["valid"])).slice(0, FIRST_FAILURES)
    return {
        "objects": table.num_rows,
        "bytes": int(pc.sum(table["size"]).as_py() or 0),
        "valid": valid,
        "invalid": table.num_rows - valid,
        "unreadable": inventory.unreadable,
        "classical_only": int(pc.sum(pc.cast(pc.invert(table["quantum_safe"]), "int64")).as_py() or 0),
        "algorithms": {r["algorithm"]: r["path_count"] for r in by_algorithm},
        "first_failures": failures.select(["path", "error"]).to_pylist(),
    }


def render(summary: dict) -> str:
    """The summary as the table printed on a terminal."""
    invalid = units.count(summary["invalid"])
    if summary["unreadable"]:
        invalid += f" ({units.count(summary['unreadable'])} could not be read)"
    lines = [
        f"objects         {units.count(summary['objects'])}",
        f"bytes           {units.size(summary['bytes'])} ({units.count(summary['bytes'])})",
        f"valid           {units.count(summary['valid'])}",
        f"invalid         {invalid}",
        f"classical-only  {units.count(summary['classical_only'])}",
    ]
    if summary["algorithms"]:
        width = max(len(name) for name in summary["algorithms"])
        lines.append("by algorithm")
        lines += [f"  {name.ljust(width)}  {units.count(n)}" for name, n in summary["algorithms"].items()]
    if summary["first_failures"]:
        lines.append("first failures")
        lines += [f"  {f['path']}: {f['error']}" for f in summary["first_failures"]]
    return "\n".join(lines) + "\n"
