"""Checks the installed copy of the module, run by the interpreter of the
environment it is installed in, from outside the source tree:

    python check_installed.py [--bundled-libcrypto]

The module must come from this environment's site-packages, not from a build
or source tree. With --bundled-libcrypto (a repaired wheel) every ELF file the
distribution installed must find libcrypto in the copy the wheel carries, and
importing the module must load that copy, whatever the system has.
"""

import argparse
import importlib.metadata
import subprocess
import sys
from pathlib import Path


def elf_files(dist: importlib.metadata.Distribution) -> list[Path]:
    paths = [Path(str(dist.locate_file(f))) for f in dist.files or []]
    return [p for p in paths if p.is_file() and is_elf(p)]


def is_elf(path: Path) -> bool:
    with path.open("rb") as f:
        return f.read(4) == b"\x7fELF"


def libcrypto_of(elf: Path) -> list[str]:
    """The libcrypto paths the dynamic loader resolves for one ELF file."""
    lines = subprocess.run(["ldd", str(elf)], capture_output=True, text=True, check=True).stdout.splitlines()
    return [line.split("=>")[1].split()[0] for line in lines if "libcrypto" in line]


def loaded_libcrypto() -> list[str]:
    return sorted({line.split()[-1] for line in Path("/proc/self/maps").read_text().splitlines()
                   if "libcrypto" in line})


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--bundled-libcrypto", action="store_true")
    args = parser.parse_args()

    import kiv_binary_format

    faults = []
    module = Path(kiv_binary_format.__file__).resolve()
    site = Path(sys.prefix).resolve()
    if site not in module.parents:
        faults.append(f"the module was imported from {module}, outside {site}")

    if args.bundled_libcrypto:
        dist = importlib.metadata.distribution("kiv_binary_format")
        bundled = module.parent / "kiv_binary_format.libs"
        for elf in elf_files(dist):
            for lib in libcrypto_of(elf):
                if Path(lib).resolve().parent != bundled:
                    faults.append(f"{elf.name} resolves libcrypto to {lib}, not into {bundled}")
        # The interpreter's own hashlib may load the system's libcrypto beside it.
        if not any(Path(lib).resolve().parent == bundled for lib in loaded_libcrypto()):
            faults.append(f"importing the module loaded no libcrypto from {bundled}: {loaded_libcrypto()}")

    for fault in faults:
        print(f"FAILED: {fault}", file=sys.stderr)
    if not faults:
        print(f"installed module {module}" + (", on its own libcrypto" if args.bundled_libcrypto else ""))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
