# Sourced by the .ci/ scripts that run a leg in a Debian unstable tree.

# A leg that cannot run: under CI=true it fails, elsewhere it is skipped;
# either way with a one-line reason.
unavailable() {  # LEG REASON...
  local leg=$1
  shift
  if [[ ${CI:-} = true ]]; then
    echo "$leg: FAILED: $*" >&2
    exit 1
  fi
  echo "$leg: skipped: $*"
  exit 0
}

# The x86-64 unstable tree that the newer CPythons are built, tested and
# packaged in; prints its path.
unstable_tree() {
  local packages=(g++ cmake ninja-build binutils python3-auditwheel patchelf python3-mypy) v
  for v in 3.14 3.15; do
    packages+=("python$v" "python$v-dev" "python$v-dbg" "python$v-venv" "libpython$v-testsuite")
  done
  "$(dirname "${BASH_SOURCE[0]}")/tree" "${packages[@]}"
}
