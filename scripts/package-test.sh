#!/usr/bin/env bash
# Tries the Debian package for real, as far as the machine allows:
#
#   scripts/package-test.sh DEB            unpacks DEB into a temporary root
#   scripts/package-test.sh DEB CHROOT     (as root) also installs it with apt
#                                            into the Debian 12 root CHROOT
#                                            (debootstrap bookworm CHROOT), and
#                                            purges it again
#
# Both check that every part is in place, then run kelvod with the unit's own
# command line and environment (its ExecStart, its folders, NOTIFY_SOCKET as
# systemd sets it for Type=notify) against a virtual UPS that upssim places in
# its virtual-devices folder, and ask it "kelvoctl status". The power backend
# is always the recording one (AMBERVALE_POWER=dry-run overrides the unit's
# logind), and device discovery sees an empty /sys and /dev, so nothing of
# the machine is touched. Without systemd as the machine's init the unit's
# hardening itself is not exercised (systemd-analyze security scores it).
# With CHROOT, apt-get purge must leave none of the package's files, its
# state folder, runtime folder or udev rule behind.
set -euo pipefail

DEB="$(readlink -f "$1")"
CHROOT="${2:-}"
WORK="$(mktemp -d /tmp/ambervale-package-test.XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -n "$CHROOT" ]; then umount "$CHROOT/proc" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

# Every part a user or the system needs.
EXPECTED=(
  /usr/sbin/kelvod /usr/sbin/assist /usr/libexec/ambervale/setupaction
  /usr/bin/kelvoctl /usr/bin/upssim /usr/bin/hidinfo /usr/bin/kelvo /usr/bin/kelvouser /usr/bin/docguard
  /usr/bin/kelvoipc-status
  /lib/systemd/system/kelvod.service
  /usr/share/polkit-1/actions/org.ambervale.kelvod.policy
  /usr/share/ambervale/udev/70-ambervale-ups.rules
  /etc/xdg/autostart/kelvouser.desktop
  /usr/share/applications/com.ambervale.Kelvo.desktop
  /usr/share/icons/hicolor/scalable/apps/com.ambervale.Kelvo.svg
  /usr/share/icons/hicolor/scalable/status/ambervale-normal.svg
  /usr/share/ambervale/languages/kelvo.language.german.xml
  /usr/share/ambervale/languages/kelvouser.language.german.xml
  /usr/share/ambervale/help/overview.htm
  /usr/share/man/man8/kelvod.8.gz /usr/share/man/man8/assist.8.gz /usr/share/man/man1/kelvoctl.1.gz
  /usr/share/man/man1/upssim.1.gz /usr/share/man/man1/hidinfo.1.gz
  /usr/share/doc/ambervale/copyright
)

check_parts() {  # ROOT
  local missing=0
  for path in "${EXPECTED[@]}"; do
    if [ ! -e "$1$path" ]; then echo "missing: $path" >&2; missing=1; fi
  done
  [ "$(find "$1/usr/lib" -name 'libkelvoipc.so.1' | wc -l)" -eq 1 ] || { echo "missing: libkelvoipc.so.1" >&2; missing=1; }
  [ "$missing" -eq 0 ] || fail "parts missing in $1"
}

# The unit's ExecStart and Environment, as systemd would use them.
unit_exec_start() { sed -n 's/^ExecStart=//p' "$1"; }
unit_environment() { sed -n 's/^Environment=//p' "$1"; }

# Receives what kelvod tells the service manager (READY=1, STOPPING=1).
start_notify_listener() {  # SOCKET LOG
  python3 -c '
import os, socket, sys
path, log = sys.argv[1], sys.argv[2]
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(path)
os.chmod(path, 0o777)
with open(log, "a", buffering=1) as out:
    while True:
        out.write(s.recv(4096).decode(errors="replace") + "\n")
' "$1" "$2" &
  pids+=($!)
  for _ in $(seq 100); do [ -S "$1" ] && return 0; sleep 0.1; done
  fail "the notify listener did not start"
}

wait_for() {  # SECONDS COMMAND...
  local seconds="$1"; shift
  for _ in $(seq $((seconds * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}

# A path as the programs under test see it: inside the root for an unpacked
# tree (they run on the machine's file system), as it is in a chroot.
inside() { if [ "$MODE" = unpacked ]; then echo "$ROOT$1"; else echo "$1"; fi; }
# Runs a program of the package (chroot executes it in its own process, so
# the process started in the background is the program itself).
run() { if [ "$MODE" = unpacked ]; then "$ROOT$1" "${@:2}"; else chroot "$ROOT" "$@"; fi; }
command_of() { if [ "$MODE" = unpacked ]; then echo "$ROOT$1"; else printf '%s\n' chroot "$ROOT" "$1"; fi; }

# Runs kelvod with the unit's command line, upssim beside it, and checks
# readiness and "kelvoctl status".
run_unit_command_line() {
  local unit="$ROOT/lib/systemd/system/kelvod.service"
  local exec_start; exec_start="$(unit_exec_start "$unit")"
  [ "$exec_start" = "/usr/sbin/kelvod" ] || fail "unexpected ExecStart: $exec_start"
  grep -qx 'Type=notify' "$unit" || fail "the unit is not Type=notify"
  local state runtime
  state="$(unit_environment "$unit" | sed -n 's/^AMBERVALE_DATA_DIR=//p')"
  runtime="$(unit_environment "$unit" | sed -n 's/^AMBERVALE_IPC_DIR=//p')"
  [ "$state" = /var/lib/ambervale ] && grep -qx 'StateDirectory=ambervale' "$unit" || fail "the data folder is not the StateDirectory"
  [ "$runtime" = /run/ambervale ] && grep -qx 'RuntimeDirectory=ambervale' "$unit" || fail "the socket folder is not the RuntimeDirectory"
  unit_environment "$unit" | grep -qx 'AMBERVALE_POWER=logind' || fail "the unit does not select logind"
  # The unit's environment, its folders as the programs see them.
  local -a environment=()
  while read -r assignment; do
    case "$assignment" in
      AMBERVALE_DATA_DIR=*) assignment="AMBERVALE_DATA_DIR=$(inside "$state")" ;;
      AMBERVALE_IPC_DIR=*) assignment="AMBERVALE_IPC_DIR=$(inside "$runtime")" ;;
    esac
    environment+=("$assignment")
  done < <(unit_environment "$unit")

  # What systemd prepares: StateDirectory, RuntimeDirectory, the notify socket.
  mkdir -p -m 0750 "$ROOT$state"
  mkdir -p -m 0755 "$ROOT$runtime" "$ROOT/run/test/devices" "$ROOT/run/test/sys" "$ROOT/run/test/dev"
  start_notify_listener "$ROOT/run/test/notify" "$WORK/notify.log"

  step "upssim places a virtual UPS in the virtual-devices folder"
  local -a upssim kelvod_command
  mapfile -t upssim < <(command_of /usr/bin/upssim)
  "${upssim[@]}" --dir "$(inside /run/test/devices)" --quiet </dev/null &
  pids+=($!)
  wait_for 20 test -S "$ROOT/run/test/devices/ups.hid" || fail "upssim did not place its UPS"

  mapfile -t kelvod_command < <(command_of "$exec_start")
  step "kelvod runs with the unit's ExecStart and environment (recording power backend)"
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin ${LD_LIBRARY_PATH:+LD_LIBRARY_PATH=$LD_LIBRARY_PATH} "${environment[@]}" \
      AMBERVALE_POWER=dry-run NOTIFY_SOCKET="$(inside /run/test/notify)" \
      AMBERVALE_VIRTUAL_DEVICES="$(inside /run/test/devices)" AMBERVALE_SYSFS_ROOT="$(inside /run/test/sys)" \
      AMBERVALE_DEV_ROOT="$(inside /run/test/dev)" AMBERVALE_LOCK_DIR="$(inside /run/test)" \
      "${kelvod_command[@]}" 2>"$WORK/kelvod.log" &
  local kelvod=$!
  pids+=($kelvod)
  wait_for 30 grep -q '^READY=1' "$WORK/notify.log" || { cat "$WORK/kelvod.log" >&2; fail "kelvod did not report readiness"; }
  [ -S "$ROOT$runtime/kelvod.socket" ] || fail "no socket in $runtime"

  step "kelvoctl status answers from the virtual UPS"
  status_ok() {
    AMBERVALE_IPC_DIR="$(inside "$runtime")" run /usr/bin/kelvoctl status >"$WORK/status.txt" 2>&1 &&
      grep -q '^Power source: *AC' "$WORK/status.txt"
  }
  wait_for 30 status_ok || { cat "$WORK/status.txt" "$WORK/kelvod.log" >&2; fail "kelvoctl status did not show the UPS"; }
  sed 's/^/    /' "$WORK/status.txt"

  step "SIGTERM stops kelvod, which tells the manager"
  kill -TERM "$kelvod"
  wait_for 20 grep -q '^STOPPING=1' "$WORK/notify.log" || fail "kelvod did not report stopping"
  wait "$kelvod" || fail "kelvod ended with status $?"
  [ ! -e "$ROOT$state/power-actions.log" ] || fail "a power action was recorded"
  rm -rf "$ROOT/run/test" "$WORK/notify.log"
}

dpkg-deb --info "$DEB" | sed -n 's/^ \(Package\|Version\|Depends\|X-Ambervale-Upgrade-Code\):/    \1:/p'

# 1. Unpacked into a temporary root; the programs run from it with the
#    machine's libraries (the package's own library from the root).
MODE=unpacked
ROOT="$WORK/root"
step "unpacked into $ROOT: every part is in the package"
dpkg-deb -x "$DEB" "$ROOT"
check_parts "$ROOT"
LD_LIBRARY_PATH="$(dirname "$(find "$ROOT/usr/lib" -name 'libkelvoipc.so.1')")"
export LD_LIBRARY_PATH
run_unit_command_line
unset LD_LIBRARY_PATH
echo "unpacked: passed"

[ -n "$CHROOT" ] || exit 0

# 2. Installed with apt into a Debian 12 root, started as the unit starts it,
#    purged. The service is not started by the maintainer scripts there (no
#    systemd runs the root; policy-rc.d forbids it too).
MODE=chroot
ROOT="$(readlink -f "$CHROOT")"
[ "$(id -u)" -eq 0 ] || fail "installing into a chroot needs root"
mountpoint -q "$ROOT/proc" || mount -t proc proc "$ROOT/proc"
printf '#!/bin/sh\nexit 101\n' >"$ROOT/usr/sbin/policy-rc.d"
chmod 0755 "$ROOT/usr/sbin/policy-rc.d"
cp "$DEB" "$ROOT/tmp/"
find "$ROOT" -xdev -path "$ROOT/proc" -prune -o -printf "/%P\n" | sort >"$WORK/before.txt"
step "apt-get install ./$(basename "$DEB") in $ROOT"
chroot "$ROOT" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    "/tmp/$(basename "$DEB")" >"$WORK/apt-install.log" 2>&1 || { tail -30 "$WORK/apt-install.log" >&2; fail "apt-get install"; }
grep -E '^assist:|ambervale:' "$WORK/apt-install.log" | sed 's/^/    /' || true
check_parts "$ROOT"
[ -f "$ROOT/etc/udev/rules.d/70-ambervale-ups.rules" ] || fail "postinst did not place the udev rule"
cmp -s "$ROOT/etc/udev/rules.d/70-ambervale-ups.rules" "$ROOT/usr/share/ambervale/udev/70-ambervale-ups.rules" ||
  fail "the placed rule differs from the package's"
chroot "$ROOT" dpkg -L ambervale >"$WORK/files.txt"
run_unit_command_line

step "apt-get purge ambervale"
chroot "$ROOT" env DEBIAN_FRONTEND=noninteractive apt-get purge -y ambervale >"$WORK/apt-purge.log" 2>&1 ||
  { tail -30 "$WORK/apt-purge.log" >&2; fail "apt-get purge"; }
left=0
while read -r path; do
  # Folders (and the merged-/usr links /lib, /bin) are shared with other packages.
  [ -d "$ROOT$path" ] && continue
  if [ -f "$ROOT$path" ] || [ -L "$ROOT$path" ]; then echo "left behind: $path" >&2; left=1; fi
done <"$WORK/files.txt"
for path in /var/lib/ambervale /run/ambervale /etc/udev/rules.d/70-ambervale-ups.rules /etc/xdg/autostart/kelvouser.desktop; do
  if [ -e "$ROOT$path" ]; then echo "left behind: $path" >&2; left=1; fi
done
rm -f "$ROOT/tmp/$(basename "$DEB")"
# Nothing else of ours anywhere in the root (the packages apt pulled in stay).
find "$ROOT" -xdev -path "$ROOT/proc" -prune -o -printf "/%P\n" | sort >"$WORK/after.txt"
comm -13 "$WORK/before.txt" "$WORK/after.txt" | grep -i ambervale && left=1
[ "$left" -eq 0 ] || fail "purge left files behind"
rm -f "$ROOT/usr/sbin/policy-rc.d"
echo "chroot: installed, served a virtual UPS as the unit starts kelvod, purged without a trace: passed"
