"""Checks a repaired wheel: `auditwheel show --json WHEEL | python check_repaired_wheel.py TAG WHEEL`.

The wheel is good when auditwheel finds it consistent with TAG, no shared
library outside the policy is left for the target system to provide, and it
carries its own libcrypto (auditwheel grafts it under a hashed name). Prints
one line with the wheel's size and what it bundles; exits non-zero otherwise.
"""

import json
import sys
import zipfile
from pathlib import Path


def main(tag: str, wheel: Path) -> int:
    report = json.load(sys.stdin)
    bundled = sorted(n for n in zipfile.ZipFile(wheel).namelist() if ".libs/" in n and ".so" in n)
    faults = []
    if report.get("overall_tag") != tag:
        faults.append(f"tagged {report.get('overall_tag')}, not {tag}")
    if report.get("external_libs"):
        faults.append(f"needs external libraries {sorted(report['external_libs'])}")
    if not any("/libcrypto-" in n for n in bundled):
        faults.append("carries no libcrypto")
    if faults:
        print(f"FAILED: {wheel.name}: " + "; ".join(faults), file=sys.stderr)
        return 1
    print(f"{wheel.name}  {wheel.stat().st_size // 1024} KiB  bundles {', '.join(bundled)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], Path(sys.argv[2])))
