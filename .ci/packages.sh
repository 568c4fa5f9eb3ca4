# ensure_packages PACKAGE...: the Debian packages that are missing are
# installed when running as root (apt-get); otherwise they are named and the
# function fails.  Sourced by ./run and ./test.
ensure_packages() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "No dpkg here: make sure these are installed: $*" >&2
    return 0
  fi
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  ((${#missing[@]} == 0)) && return 0
  if ((EUID == 0)); then
    echo "Installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "KENBEY needs these Debian packages: ${missing[*]}" >&2
    echo "Install them with:  sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
}
