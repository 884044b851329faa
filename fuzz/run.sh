#!/bin/sh
# Builds the fuzz targets with clang in their own build folder and runs each
# for the given number of seconds. Exits non-zero when a target crashes,
# hangs, leaks or fails a check; the input that did it is kept in the build
# folder.
#
#   fuzz/run.sh SECONDS [BUILD_DIR]
#
# The HID targets compile their code under test themselves (this folder's
# own project). The request target and the settings-file targets (one per
# kind of file, each a quarter of the time) need the daemon's libraries, so
# the whole tree is configured a second time, in BUILD_DIR/tree, with
# coverage and sanitizer instrumentation for every object, and only those
# targets are built there. JOBS sets the parallel build jobs (default 1).
set -eu

seconds=${1:?usage: fuzz/run.sh SECONDS [BUILD_DIR]}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${2:-${TMPDIR:-/tmp}/ambervale-fuzz-build}
jobs=${JOBS:-1}

mkdir -p "$build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 2; }
ninja -C "$build" -j"$jobs" fuzz_report_descriptor fuzz_report_codec fuzz_v2e_reply fuzz_v3_reply fuzz_v1_reply fuzz_nut_session

# No tests or benchmarks in the tree build: they are not needed here and
# would only lengthen the configure step.
cmake -S "$root" -B "$build/tree" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DAMBERVALE_TESTS=OFF -DAMBERVALE_BENCH=OFF -DAMBERVALE_SANITIZE= \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
  >"$build/tree-configure.log" 2>&1 ||
  { cat "$build/tree-configure.log"; exit 2; }
settings_kinds="configuration shutdown device connectdevice lastevent selftest product schedule history_watt history history_sample"
settings_targets=""
for kind in $settings_kinds; do settings_targets="$settings_targets fuzz_settings_$kind"; done
# shellcheck disable=SC2086
ninja -C "$build/tree" -j"$jobs" fuzz_process_request $settings_targets
for target in fuzz_process_request $settings_targets; do
  cp "$build/tree/fuzz/$target" "$build/$target"
done

# Seeds: the hand-written descriptors, as raw bytes (the codec target wants
# a two-byte length first).
hex_to_raw() {
  sed -e 's/#.*//' "$1" | tr -s ' \t\r\n' '\n' | grep -v '^$' |
    while read -r byte; do printf "\\$(printf '%03o' "0x$byte")"; done
}
mkdir -p "$build/corpus/fuzz_report_descriptor" "$build/corpus/fuzz_report_codec"
for seed in "$here"/../hid/descriptor/testdata/*.hex "$here"/../tools/hidinfo/testdata/*.hex; do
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

# Seeds of the request target: hand-written request documents, read from
# the source tree; what the fuzzer finds goes to the build folder's corpus.
mkdir -p "$build/corpus/fuzz_process_request"

# Seeds of the settings targets: a sound file of each kind, as the tests
# write them.
for kind in $settings_kinds; do
  mkdir -p "$build/corpus/fuzz_settings_$kind"
done

# The settings readers share one parser and one size rule; each gets a
# quarter of the time (at least 5 s).
settings_seconds=$((seconds / 4))
[ "$settings_seconds" -ge 5 ] || settings_seconds=5

status=0
for target in fuzz_report_descriptor fuzz_report_codec fuzz_v2e_reply fuzz_v3_reply fuzz_v1_reply fuzz_nut_session fuzz_process_request $settings_targets; do
  time=$seconds
  case $target in fuzz_settings_*) time=$settings_seconds ;; esac
  echo "== $target: $time s"
  # The first folder is the one the fuzzer adds to. A request is at most
  # 4095 bytes on the wire.
  case $target in
    fuzz_process_request)
      set -- -max_len=4095 "-dict=$here/corpus/process_request.dict" \
        "$build/corpus/$target" "$here/corpus/process_request" ;;
    fuzz_v2e_reply)
      mkdir -p "$build/corpus/$target"
      set -- -max_len=192 "$build/corpus/$target" "$here/corpus/v2e_reply" ;;
    fuzz_nut_session)
      mkdir -p "$build/corpus/$target"
      set -- -max_len=4096 "-dict=$here/corpus/nut_session.dict" \
        "$build/corpus/$target" "$here/corpus/nut_session" ;;
    fuzz_v3_reply)
      mkdir -p "$build/corpus/$target"
      set -- -max_len=512 "$build/corpus/$target" "$here/corpus/v3_reply" ;;
    fuzz_v1_reply)
      mkdir -p "$build/corpus/$target"
      set -- -max_len=64 "$build/corpus/$target" "$here/corpus/v1_reply" ;;
    fuzz_settings_*)
      # Room for deep nesting; the size bound itself is tested, not fuzzed.
      set -- -max_len=65536 "-dict=$here/corpus/settings.dict" \
        "$build/corpus/$target" "$here/corpus/settings/${target#fuzz_settings_}" ;;
    *)
      set -- -max_len=8192 "$build/corpus/$target" ;;
  esac
  if ! "$build/$target" -max_total_time="$time" -timeout=10 \
      -artifact_prefix="$build/$target-" -print_final_stats=1 "$@"; then
    echo "== $target FAILED; the input is in $build/$target-*" >&2
    status=1
  fi
done
exit $status
