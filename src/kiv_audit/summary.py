"""The summary of an audit: counts, algorithms, classical-only containers, first failures.

Each batch's task reduces its rows to a small summary (`of_table`), the
client adds them up (`combine`) and prints what they add up to
(`summarize`, `render`): the client never needs the rows themselves. A
summary is plain JSON values, so it crosses a process boundary and is kept
in each part of an inventory dataset as it is.
"""

from typing import Any, Dict, Iterable, List, Tuple

import pyarrow as pa
import pyarrow.compute as pc

from . import units
from .columns import SCHEMA
from .shown import shown

FIRST_FAILURES = 10

Summary = Dict[str, Any]


def _sum(column: Any) -> int:
    return int(pc.sum(pc.cast(column, "int64")).as_py() or 0)


def of_table(table: pa.Table) -> Summary:
    """The summary of some rows of an inventory.

    "algorithms" holds [id, name, containers, valid containers, bytes] for
    each algorithm named; "first_failures" the [path, error] of the first
    invalid rows by path; "error_kinds" the invalid rows of each kind.
    """
    # Only the columns each count reads are filtered: a batch's rows have thirty.
    seen = table.select(["algorithm_id", "algorithm", "valid", "size", "path"]).filter(
        pc.is_valid(table["algorithm_id"]))
    seen = seen.set_column(seen.schema.get_field_index("valid"), "valid", pc.cast(seen["valid"], "int64"))
    algorithms = (seen.group_by(["algorithm_id", "algorithm"])
                  .aggregate([("path", "count"), ("valid", "sum"), ("size", "sum")]).to_pylist())
    failed = table.select(["path", "error", "error_kind"]).filter(pc.invert(table["valid"]))
    first = failed.take(pc.select_k_unstable(failed, FIRST_FAILURES, [("path", "ascending")]))
    kinds = failed.group_by("error_kind").aggregate([("path", "count")]).to_pylist()
    return {
        "objects": table.num_rows,
        "bytes": _sum(table["size"]),
        "valid": _sum(table["valid"]),
        "unreadable": sum(r["path_count"] for r in kinds if r["error_kind"] == "io"),
        "classical_only": _sum(pc.invert(table["quantum_safe"])),
        "algorithms": sorted([r["algorithm_id"], r["algorithm"], r["path_count"], r["valid_sum"], r["size_sum"]]
                             for r in algorithms),
        "first_failures": sorted([r["path"], r["error"]] for r in first.select(["path", "error"]).to_pylist()),
        "error_kinds": {r["error_kind"]: r["path_count"] for r in kinds},
        "non_canonical": _sum(pc.invert(table["canonical"])),
    }


def empty() -> Summary:
    return of_table(SCHEMA.empty_table())


def combine(summaries: Iterable[Summary]) -> Summary:
    """The summary of all the rows that `summaries` summarise."""
    total = empty()
    algorithms: Dict[Tuple[int, str], List[int]] = {}
    failures: List[List[str]] = []
    for part in summaries:
        for key in ("objects", "bytes", "valid", "unreadable", "classical_only", "non_canonical"):
            total[key] += part[key]
        for algorithm_id, name, containers, valid, size in part["algorithms"]:
            counts = algorithms.setdefault((algorithm_id, name), [0, 0, 0])
            counts[0] += containers
            counts[1] += valid
            counts[2] += size
        failures = sorted(failures + [list(f) for f in part["first_failures"]])[:FIRST_FAILURES]
        for kind, count in part["error_kinds"].items():
            total["error_kinds"][kind] = total["error_kinds"].get(kind, 0) + count
    total["algorithms"] = [[*key, *counts] for key, counts in sorted(algorithms.items())]
    total["first_failures"] = failures
    return total


def summarize(total: Summary) -> Summary:
    """The summary as a plain dict (what `--json` prints).

    "invalid" counts every object that is not a valid container: "damaged"
    the containers found faulty, "unreadable" the objects that could not be
    read at all.
    """
    by_algorithm: Dict[str, int] = {}
    for _, name, containers, _, _ in total["algorithms"]:
        by_algorithm[name] = by_algorithm.get(name, 0) + containers
    invalid = total["objects"] - total["valid"]
    return {
        "objects": total["objects"],
        "bytes": total["bytes"],
        "valid": total["valid"],
        "invalid": invalid,
        "unreadable": total["unreadable"],
        "classical_only": total["classical_only"],
        "algorithms": dict(sorted(by_algorithm.items(), key=lambda item: (-item[1], item[0]))),
        "first_failures": [{"path": path, "error": error} for path, error in total["first_failures"]],
        "damaged": invalid - total["unreadable"],
        "error_kinds": dict(sorted(total["error_kinds"].items())),
        "non_canonical": total["non_canonical"],
        "removed": total.get("removed", 0),
    }


def render(summary: Summary) -> str:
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
    if summary["removed"]:
        lines.append(f"removed         {units.count(summary['removed'])}")
    if summary["non_canonical"]:
        lines.append(f"non-canonical   {units.count(summary['non_canonical'])}")
    if summary["algorithms"]:
        width = max(len(name) for name in summary["algorithms"])
        lines.append("by algorithm")
        lines += [f"  {name.ljust(width)}  {units.count(n)}" for name, n in summary["algorithms"].items()]
    if summary["first_failures"]:
        lines.append("first failures")
        lines += [f"  {shown(f['path'])}: {shown(f['error'])}" for f in summary["first_failures"]]
    return "\n".join(lines) + "\n"

