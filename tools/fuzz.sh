#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang (build/fuzz, apart from every other build) and runs
# each for a bounded time, starting from the committed seeds in fuzz/corpus/<target>.
#   tools/fuzz.sh [seconds per target (default 60, or ZV_FUZZ_SECONDS)] [target ...]
# Targets: reply envelope decode. Inputs that crash are written to build/fuzz/artifacts/<target>/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build/fuzz"
SECONDS_EACH="${1:-${ZV_FUZZ_SECONDS:-60}}"
[ $# -gt 0 ] && shift
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(reply envelope decode)

say() { printf 'fuzz: %s\n' "$*" >&2; }

case "$SECONDS_EACH" in
  ''|*[!0-9]*) say "the time per target is a whole number of seconds, not '$SECONDS_EACH'"; exit 2 ;;
esac

# libFuzzer comes with clang's runtime (Debian: clang and libclang-rt-14-dev).
probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' > "$probe/p.cpp"
if ! command -v clang++ >/dev/null || ! clang++ -fsanitize=fuzzer,address "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
  say "clang with libFuzzer is needed: apt-get install clang libclang-rt-14-dev"
  exit 1
fi

export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DZV_FUZZ=ON -DZV_BUILD_TESTS=OFF -DZV_BUILD_BENCH=OFF -DZV_NPM_DIR="$ROOT/build/deps" >/dev/null
fi
cmake --build "$BUILD" -j "${ZV_FUZZ_JOBS:-$(nproc)}" --target "${TARGETS[@]/#/zv_fuzz_}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
failed=0
for target in "${TARGETS[@]}"; do
  corpus="$BUILD/corpus/$target" artifacts="$BUILD/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  say "running $target for ${SECONDS_EACH}s"
  if ! "$BUILD/fuzz/zv_fuzz_$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=4096 \
       -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/" \
       "$corpus" "$ROOT/fuzz/corpus/$target"; then
    say "$target found a fault: see $artifacts"
    failed=1
  fi
done
exit $failed
