#!/usr/bin/env bash
# Builds the documentation site into build/docs/html, with every Sphinx
# warning an error. Does its own set-up on a fresh Debian machine: Doxygen
# through apt-get when it is missing, Sphinx and its extensions in a
# virtualenv of its own (build/docs/venv, from docs/requirements.txt).
#
# What the pages show of the code is generated here, never typed into them:
#   - the kiv program (its own --help) and a small program that prints the
#     core's tables as JSON, built with the project's CMake in build/docs/cmake
#     (KIV_DOCS_CMAKE_BUILD=DIR uses an existing build tree instead), with the
#     man page and bash completion the build makes from them;
#   - from those and tests/vectors: the kiv page, the container layout picture,
#     the annotated worked example, the verdicts and the vector list, the
#     Algorithms page's table of the registry
#     (build/docs/generated);
#   - from kiv-audit's own --help (src/kiv_audit, standard library only until
#     it runs): its part of the audit page, its man page and its completion;
#   - what each recipe prints: every program the recipes page includes, run
#     (the C ones from the CMake build, the Python ones with the module and
#     examples/requirements.txt in this script's virtualenv: KIV_DOCS_WHEEL
#     =PATH installs that wheel, else a wheel of dist/ for that Python, else
#     the tree is built with pip);
#   - Doxygen's XML of the C header (build/docs/doxygen), read by breathe;
#   - the Python reference, read by sphinx-autoapi from the type stubs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
out="$root/build/docs"
generated="$out/generated"
venv="$out/venv"

step() { printf -- '--- %s\n' "$*"; }

step "set-up"
# shellcheck source=docs/debian_packages.sh
source "$root/docs/debian_packages.sh"
install_missing_debian_packages doxygen build-essential cmake ninja-build libssl-dev
# The virtualenv is refreshed only when the requirements change.
if [ ! -x "$venv/bin/python" ] || ! cmp -s docs/requirements.txt "$venv/requirements.txt"; then
  rm -rf "$venv"
  python3 -m venv "$venv"
  "$venv/bin/pip" install -q --upgrade pip
  "$venv/bin/pip" install -q -r docs/requirements.txt
  cp docs/requirements.txt "$venv/requirements.txt"
fi

step "kiv, its man page and completion, and the core's tables"
cmake_build="${KIV_DOCS_CMAKE_BUILD:-$out/cmake}"
if [ -z "${KIV_DOCS_CMAKE_BUILD:-}" ]; then
  # Without tests or link-time optimisation: the programs' speed does not
  # matter here, the build time does. The examples are the C recipes.
  cmake -S . -B "$cmake_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_LTO=OFF \
        -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_EXAMPLES=ON >/dev/null
fi
# The whole install: kiv, kiv_doc_tables, the man page and completion made
# from them, and the library (tests/docs/run.sh installs it all).
cmake --build "$cmake_build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-2}" >/dev/null
kiv="$cmake_build/src/cli/kiv"

step "generated pages and pictures"
rm -rf "$generated"
mkdir -p "$generated"
"$cmake_build/docs/kiv_doc_tables" >"$generated/tables.json"
python3 docs/generate/cli_pages.py --kiv "$kiv" --markdown "$generated/kiv.md"
# kiv-audit's part of the audit page, and its man page (which only a wheel
# installs: tests/docs/run.sh checks this copy renders).
python3 docs/generate/cli_pages.py --module kiv_audit --source docs/cli/kiv-audit.md \
  --fragment "$generated/kiv-audit.md" --man "$generated/kiv-audit.1"
python3 docs/generate/completion.py --module kiv_audit --out "$generated/kiv-audit.bash"
python3 docs/generate/layout_svg.py "$generated/tables.json" "$generated/layout.svg"
python3 docs/generate/container_pages.py "$generated"
python3 docs/generate/algorithms_page.py "$generated/tables.json" "$generated/algorithms.md"

step "the recipes, run for what they print"
if [ -n "${KIV_DOCS_WHEEL:-}" ]; then
  "$venv/bin/pip" install -q --force-reinstall --no-deps "$KIV_DOCS_WHEEL"
elif ! "$venv/bin/pip" install -q --force-reinstall --no-deps --no-index --find-links dist kiv_binary_format \
       2>/dev/null; then
  "$venv/bin/pip" install -q --force-reinstall --no-deps .
fi
"$venv/bin/pip" install -q -r examples/requirements.txt
[ -x "$cmake_build/examples/pack_and_read" ] \
  || { echo "$cmake_build has no examples: configure it with -DKIV_BUILD_EXAMPLES=ON" >&2; exit 1; }
python3 docs/generate/recipe_outputs.py --python "$venv/bin/python" --examples "$cmake_build/examples" \
  --out "$generated/recipe-outputs"

step "C reference (Doxygen XML)"
rm -rf "$out/doxygen"
(cat docs/Doxyfile; echo "OUTPUT_DIRECTORY = $out/doxygen") | doxygen -

step "site (Sphinx)"
rm -rf "$out/html" "$out/doctrees"
"$venv/bin/sphinx-build" -q -W --keep-going -b html -d "$out/doctrees" docs "$out/html"
echo "build/docs/html/index.html"
