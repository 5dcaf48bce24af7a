# Sourced by docs/build.sh and tests/docs/run.sh:
#   install_missing_debian_packages NAME...
# installs those of the Debian packages that are not installed yet, through
# apt-get (with sudo when not root); does nothing when all are there.
install_missing_debian_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ "${#missing[@]}" -gt 0 ] || return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}
