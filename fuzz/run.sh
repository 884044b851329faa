#!/bin/sh
# Builds the fuzz targets with clang in their own build folder and runs each
# for the given number of seconds. Exits non-zero when a target crashes,
# hangs or fails a check; the input that did it is kept in the build folder.
#
#   fuzz/run.sh SECONDS [BUILD_DIR]
set -eu

seconds=${1:?usage: fuzz/run.sh SECONDS [BUILD_DIR]}
here=$(cd "$(dirname "$0")" && pwd)
build=${2:-${TMPDIR:-/tmp}/ambervale-fuzz-build}

mkdir -p "$build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 2; }
ninja -C "$build" -j1 fuzz_report_descriptor fuzz_report_codec

# Seeds: the hand-written descriptors, as raw bytes (the codec target wants
# a two-byte length first).
hex_to_raw() {
  sed -e 's/#.*//' "$1" | tr -s ' \t\r\n' '\n' | grep -v '^$' |
    while read -r byte; do printf "\\$(printf '%03o' "0x$byte")"; done
}
mkdir -p "$build/corpus/fuzz_report_descriptor" "$build/corpus/fuzz_report_codec"
for seed in "$here"/../hid/testdata/*.hex "$here"/../tools/hidinfo/testdata/*.hex; do
  [ -f "$seed" ] || continue
  name=$(basename "$seed" .hex)
  hex_to_raw "$seed" >"$build/corpus/fuzz_report_descriptor/$name"
  size=$(wc -c <"$build/corpus/fuzz_report_descriptor/$name")
  {
    printf "\\$(printf '%03o' $((size % 256)))\\$(printf '%03o' $((size / 256)))"
    cat "$build/corpus/fuzz_report_descriptor/$name"
    head -c 64 /dev/zero | tr '\0' '\125'
  } >"$build/corpus/fuzz_report_codec/$name"
done

status=0
for target in fuzz_report_descriptor fuzz_report_codec; do
  echo "== $target: $seconds s"
  if ! "$build/$target" -max_total_time="$seconds" -timeout=10 -max_len=8192 \
      -artifact_prefix="$build/$target-" -print_final_stats=1 "$build/corpus/$target"; then
    echo "== $target FAILED; the input is in $build/$target-*" >&2
    status=1
  fi
done
exit $status
