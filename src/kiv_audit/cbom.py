"""A CycloneDX 1.6 cryptography bill of materials of the algorithms an audit found.

One `cryptographic-asset` component per algorithm seen, with the number of
containers that name it, how many of them are valid, and their bytes as
properties.
"""

import datetime
import uuid

import pyarrow.compute as pc

from .algorithms import PROFILES

PROPERTY_PREFIX = "kiv:"


def _property(name: str, value) -> dict:
    return {"name": PROPERTY_PREFIX + name, "value": str(value)}


def _component(row: dict) -> dict:
    algorithm_id = row["algorithm_id"]
    profile = PROFILES[algorithm_id]
    properties = {"primitive": profile.primitive}
    if profile.parameter_set is not None:
        properties["parameterSetIdentifier"] = profile.parameter_set
    if profile.nist_level is not None:
        properties["nistQuantumSecurityLevel"] = profile.nist_level
    return {
        "type": "cryptographic-asset",
        "bom-ref": f"algorithm-{algorithm_id:#06x}",
        "name": row["algorithm"],
        "cryptoProperties": {"assetType": "algorithm", "algorithmProperties": properties},
        "properties": [
            _property("algorithm_id", f"{algorithm_id:#06x}"),
            _property("containers", row["path_count"]),
            _property("valid_containers", row["valid_sum"]),
            _property("bytes", row["size_sum"]),
        ],
    }


def cbom(table, tool_version: str) -> dict:
    """The document for the rows of `table` (an inventory)."""
    seen = table.filter(pc.is_valid(table["algorithm_id"]))
    seen = seen.set_column(seen.schema.get_field_index("valid"), "valid", pc.cast(seen["valid"], "int64"))
    rows = (seen.group_by(["algorithm_id", "algorithm"])
            .aggregate([("path", "count"), ("valid", "sum"), ("size", "sum")]).to_pylist())
    rows.sort(key=lambda r: r["algorithm_id"])
    return {
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "serialNumber": f"urn:uuid:{uuid.uuid4()}",
        "version": 1,
        "metadata": {
            "timestamp": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
            "tools": {"components": [{"type": "application", "name": "kiv-audit", "version": tool_version}]},
        },
        "components": [_component(row) for row in rows],
    }
