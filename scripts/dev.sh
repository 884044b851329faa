#!/usr/bin/env bash
# Sets up, builds and runs the project on a Debian 12 machine.
#
#   scripts/dev.sh run       install what is missing, build, run the demo
#                            (run --serial: the UPS on a virtual serial port)
#   scripts/dev.sh test      install what is missing, build, run every test
#   scripts/dev.sh sanitize  build and run the tests under ASan+UBSan, and
#                            the runtime-library tests under TSan
#   scripts/dev.sh build     install what is missing and build
#   scripts/dev.sh fuzz SECS install clang, run each fuzz target for SECS seconds
#   scripts/dev.sh package  build the Debian package build-package/ambervale_<version>_amd64.deb
#                            and check it with lintian (package-test.sh installs and tries it)
#   scripts/dev.sh screenshots
#                            copy the pictures the tests made (build/screenshots/*.png)
#                            into docs/; the tests never write into the checkout
#
# Build folders: build/ (normal), build-asan/, build-tsan/. The number of
# parallel jobs follows the machine's cores unless JOBS is set.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc)}"

PACKAGES=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpugixml-dev libsystemd-dev libudev-dev
  dbus-daemon python3-dbusmock
  locales libgtk-3-dev libwebkit2gtk-4.1-dev xvfb xauth xdotool imagemagick fonts-dejavu-core
  libayatana-appindicator3-dev libnotify-dev libcanberra-dev libglib2.0-bin
  # docguard: X11, XTest, X-Resource, AT-SPI; its desktop tests run openbox,
  # the accessibility bus and real editors (mousepad, gedit, LibreOffice
  # Writer with its GTK plugin)
  libx11-dev libxtst-dev libxres-dev libatspi2.0-dev at-spi2-core openbox mousepad
  gedit libreoffice-writer libreoffice-gtk3
  # and, for the Wayland session, the weston compositor (headless backend;
  # its weston-flower client stands for an application off the bus)
  weston
  # the network UPS protocol is tested with Debian's NUT clients
  nut-client
  # the manual pages are checked as man formats them
  groff-base
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
  local missing=()
  for package in "${PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# configure_and_build DIR [cmake options...] -- [targets...]
configure_and_build() {
  local dir="$1"; shift
  local options=() targets=()
  while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
  [ "$#" -gt 0 ] && shift
  targets=("$@")
  cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja "${options[@]}" >/dev/null
  ninja -C "$ROOT/$dir" -j "$JOBS" "${targets[@]}"
}

# The virtual UPS replays an outage (ten times faster than real time) and
# kelvod protects against it, tracing what it sees and does: the power
# failure, the countdown, the UPS output-off command and the system action,
# which the recording power backend only writes down.
run_demo() {
  local data devices face=() serial=${1:-}
  if [ "$serial" = "--serial" ]; then
    # The UPS shows only its v2e face, on the virtual serial port
    # devices/ups.tty; kelvod lists no real port of this machine (an empty
    # sysfs tree), so nothing is written to one.
    face=(--face v2e)
    export AMBERVALE_SYSFS_ROOT="$(mktemp -d /tmp/ambervale-demo-sys.XXXXXX)"
  fi
  data="$(mktemp -d /tmp/ambervale-demo.XXXXXX)"
  devices="$data/devices"
  mkdir -p "$devices"
  # Never the real power backend: the demo only records what it would do,
  # then behaves as a machine that slept for 30 s and was woken again.
  export AMBERVALE_POWER=dry-run
  export AMBERVALE_POWER_SLEEP_SECONDS=30
  export AMBERVALE_DATA_DIR="$data/"
  export AMBERVALE_IPC_DIR="$data/ipc"
  export AMBERVALE_VIRTUAL_DEVICES="$devices"
  # Settings for a short demo: the computer goes down 30 s into an outage
  # instead of 5 minutes, and the UPS switches its output off 20 s later.
  printf '%s' '<configuration><runtime><type>preserve</type><keep_run>300</keep_run><preserve>30</preserve></runtime><sound>yes</sound><alarm><type>enable</type><period>no</period><from>64800</from><to>28800</to></alarm></configuration>' \
    >"$data/configuration.xml"
  printf '%s' '<shutdown><hibernate><off><enable>yes</enable><delay>20</delay></off></hibernate><shutdown><off><delay>20</delay></off></shutdown></shutdown>' \
    >"$data/shutdown.xml"
  echo "Data folder: $data (kelvod's trace: $data/kelvod.log; recorded system actions: $data/power-actions.log)"
  # upssim takes control commands on its standard input: the lines typed in
  # this terminal reach it through a pipe that stays open while the demo runs.
  mkfifo "$data/upssim.commands"
  "$ROOT/build/upssim/upssim" --dir "$devices" --control "$data/upssim.control" --speed 10 "${face[@]}" \
    --scenario "$ROOT/upssim/scenarios/outage.txt" <"$data/upssim.commands" &
  simulator=$!
  exec 3>"$data/upssim.commands"
  "$ROOT/build/daemon/kelvod" -v 2>"$data/kelvod.log" &
  daemon=$!
  # With a display, the main window shows the same outage (its settings in
  # the demo's folder, not the user's).
  window=""
  if [ -n "${DISPLAY:-}" ] && [ -x "$ROOT/build/client/kelvo" ]; then
    AMBERVALE_CONFIG_DIR="$data/config" "$ROOT/build/client/kelvo" status 2>"$data/kelvo.log" &
    window=$!
    echo "kelvo (the main window) is open on $DISPLAY."
  fi
  trap 'exec 3>&-; kill "$daemon" "$simulator" $window 2>/dev/null; wait "$daemon" "$simulator" $window 2>/dev/null' EXIT
  trap 'exit 0' INT TERM
  # A command typed after upssim ended must not end the demo.
  trap '' PIPE
  echo "upssim (the virtual UPS) replays upssim/scenarios/outage.txt ten times faster than real time;"
  echo "kelvod protects against it. Below: 'kelvoctl status' every second, and kelvod's key steps."
  echo "Ctrl-C stops both. Type upssim commands here and press Enter: \"ac off\" (an outage), \"ac on\","
  echo "\"load 80\", \"unplug\", \"replug\", \"help\" (the same lines work on the socket $data/upssim.control)."
  kelvoctl="$ROOT/build/tools/kelvoctl/kelvoctl"
  steps='OnDeviceConnected\(\): model|RecordPowerCondition|ShutdownProcedureOccur|WarnExpired|TurnUpsOutputOff|hibernating|powering off|no system action|CancelShutdownProcedure|OnAfterResumeSuspend|^kelvod: '
  shown_steps=0
  shown_actions=0
  while kill -0 "$daemon" 2>/dev/null; do
    echo "---- $(date +%T)"
    "$kelvoctl" status || true
    # kelvod's key steps and the recorded system actions since the last round.
    if [ -f "$data/kelvod.log" ]; then
      grep -E "$steps" "$data/kelvod.log" | tail -n "+$((shown_steps + 1))" | sed 's/^/kelvod: /' || true
      shown_steps=$(grep -cE "$steps" "$data/kelvod.log" || true)
    fi
    if [ -f "$data/power-actions.log" ]; then
      tail -n "+$((shown_actions + 1))" "$data/power-actions.log" | sed 's/^/SYSTEM ACTION (recorded, not taken): /' || true
      shown_actions=$(wc -l <"$data/power-actions.log")
    fi
    # Up to a second for a typed command; without a terminal just the second.
    if read -r -t 1 line; then
      if [ -n "$line" ]; then printf '%s\n' "$line" >&3 || echo "upssim has ended"; fi
    elif [ $? -le 128 ]; then
      sleep 1
    fi
  done
  echo "kelvod ended; its trace is in $data/kelvod.log"
}

case "${1:-}" in
  run)
    install_missing
    configure_and_build build
    run_demo "${2:-}"
    ;;
  test)
    install_missing
    configure_and_build build
    ctest --test-dir "$ROOT/build" -j "$JOBS" --output-on-failure
    ;;
  sanitize)
    install_missing
    configure_and_build build-asan -DAMBERVALE_SANITIZE=address,undefined -DAMBERVALE_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir "$ROOT/build-asan" -j "$JOBS" --output-on-failure
    configure_and_build build-tsan -DAMBERVALE_SANITIZE=thread -DAMBERVALE_BENCH=OFF -- system_tests utility_tests kelvoipc_tests kelvoipc_load_tests nut_tests
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
      ctest --test-dir "$ROOT/build-tsan" -j "$JOBS" -L runtime --output-on-failure
    ;;
  build)
    install_missing
    configure_and_build build
    ;;
  package)
    # dpkg-dev works out the libraries the programs need; lintian checks the result.
    install_missing dpkg-dev lintian
    configure_and_build build-package -DCMAKE_INSTALL_PREFIX=/usr -DAMBERVALE_TESTS=OFF -DAMBERVALE_BENCH=OFF
    deb="$(bash "$ROOT/packaging/build-deb.sh" "$ROOT/build-package" "$ROOT/build-package")"
    echo "Built $deb"
    lintian --fail-on error --suppress-tags-from-file "$ROOT/packaging/lintian-accepted" "$deb"
    ;;
  screenshots)
    shots="$ROOT/build/screenshots"
    if ! compgen -G "$shots/*.png" >/dev/null; then
      echo "No pictures in $shots: run the tests first (scripts/dev.sh test)" >&2
      exit 1
    fi
    cp -v "$shots"/*.png "$ROOT/docs/"
    ;;
  fuzz)
    install_missing clang libclang-rt-14-dev
    bash "$ROOT/fuzz/run.sh" "${2:-60}" "$ROOT/build-fuzz"
    ;;
  *)
    sed -n '2,/^set /p' "$0" | grep '^#' | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
