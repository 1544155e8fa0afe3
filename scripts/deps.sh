#!/usr/bin/env bash
# Installs the Debian packages a build needs, and only those that are missing.
#   scripts/deps.sh run    what the release build needs
#   scripts/deps.sh test   that, plus the test suite's compilers, emulators and checkers
#   scripts/deps.sh bench  that, plus what the benchmark scripts measure with
set -euo pipefail

run_pkgs=(g++ cmake ninja-build pkg-config libspdlog-dev libfmt-dev libmbedtls-dev)
test_pkgs=(libgtest-dev libgmock-dev binutils elfutils file zsh fish mandoc gdb
  openssl dumpasn1 python3
  clang-14 lld-14 llvm-14 qemu-user libc6-i386
  gcc-i686-linux-gnu libc6-dev-i386-cross
  gcc-aarch64-linux-gnu g++-aarch64-linux-gnu libc6-dev-arm64-cross
  gcc-arm-linux-gnueabihf libc6-dev-armhf-cross
  gcc-powerpc64-linux-gnu libc6-dev-ppc64-cross
  gcc-s390x-linux-gnu libc6-dev-s390x-cross
  gcc-mips-linux-gnu libc6-dev-mips-cross
  gcc-mips64el-linux-gnuabi64 libc6-dev-mips64el-cross
  gcc-mips64-linux-gnuabi64 libc6-dev-mips64-cross
  gcc-riscv64-linux-gnu libc6-dev-riscv64-cross)

bench_pkgs=(time)

want=("${run_pkgs[@]}")
case "${1:-run}" in
  test) want+=("${test_pkgs[@]}") ;;
  bench) want+=("${bench_pkgs[@]}") ;;
esac

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
