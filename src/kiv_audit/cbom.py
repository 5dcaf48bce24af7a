"""A CycloneDX 1.6 cryptography bill of materials of the algorithms an audit found.

One `cryptographic-asset` component per algorithm seen, with the number of
containers that name it, how many of them are valid, and their bytes as
properties.
"""

import datetime
import uuid
from typing import Any, Dict, List, Union

import pyarrow as pa

from .algorithms import profile
from .summary import Summary, of_table

PROPERTY_PREFIX = "kiv:"


def _property(name: str, value: object) -> Dict[str, str]:
    return {"name": PROPERTY_PREFIX + name, "value": str(value)}


def _component(algorithm_id: int, name: str, containers: int, valid: int, size: int) -> Dict[str, Any]:
    found = profile(algorithm_id)
    properties: Dict[str, Any] = {"primitive": found.primitive}
    if found.parameter_set is not None:
        properties["parameterSetIdentifier"] = found.parameter_set
    if found.nist_level is not None:
        properties["nistQuantumSecurityLevel"] = found.nist_level
    return {
        "type": "cryptographic-asset",
        "bom-ref": f"algorithm-{algorithm_id:#06x}",
        "name": name,
        "cryptoProperties": {"assetType": "algorithm", "algorithmProperties": properties},
        "properties": [
            _property("algorithm_id", f"{algorithm_id:#06x}"),
            _property("containers", containers),
            _property("valid_containers", valid),
            _property("bytes", size),
        ],
    }


def cbom(inventory: Union[pa.Table, Summary], tool_version: str) -> Dict[str, Any]:
    """The document for an inventory's rows (a pyarrow.Table), or for an
    audit's combined summary (kiv_audit.summary.combine), which the command
    uses so as never to hold the rows."""
    summary = of_table(inventory) if isinstance(inventory, pa.Table) else inventory
    components: List[Dict[str, Any]] = [_component(*row) for row in sorted(summary["algorithms"])]
    return {
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "serialNumber": f"urn:uuid:{uuid.uuid4()}",
        "version": 1,
        "metadata": {
            "timestamp": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
            "tools": {"components": [{"type": "application", "name": "kiv-audit", "version": tool_version}]},
        },
        "components": components,
    }
