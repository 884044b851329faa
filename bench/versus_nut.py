#!/usr/bin/python3
"""kelvod beside Network UPS Tools, measured in alternation in one run.

    bench/versus_nut.py [--build build] [--requests N] [--repeat R] [--idle-seconds S] [--reaction-trials T]

Starts upssim + kelvod (temporary data folder, private IPC namespace, the
recording power backend) and Debian's NUT server pair /lib/nut/dummy-ups +
/lib/nut/upsd (a temporary configuration of its own, listening on 127.0.0.1
only; never as a system service), with upsmon beside them as a secondary
whose shutdown command is /bin/true and whose notifications only write a
time stamp into the temporary folder (never a wall message). Then measures,
with the client processes of bench_side_client (the same C++ loop for both):

  - the reaction to a change that the UPS reports: from the moment the UPS
    reports that the mains is lost (upssim's "ac off" on its control socket;
    for NUT the dummy-ups data file rewritten with "OB") to the decision
    (kelvod's status poll shows the power condition "zero"; upsmon runs its
    ONBATT notification), and to the moment a status request shows the new
    value (kelvod's power source; upsd's ups.status). NUT runs with its
    defaults: the driver looks at its data file every 2 s, upsmon asks upsd
    every 5 s. Medians over the trials, each started at a random moment;

  - round trip p50/p99 and requests/s with 1, 4 and 16 clients:
    the status poll "<poll><current_status/><shutdown/></poll>" against
    "GET VAR <ups> ups.status", and the full status (every status item of
    the poll table at once) against "LIST VAR <ups>";
  - server CPU per request (kelvod: all its threads; NUT: upsd + driver);
  - the floor: two bare processes exchanging the status poll's datagrams
    (a forked child answering at once), the least any blocking request and
    reply over a Unix datagram socket takes on the machine;
  - idle CPU per hour, wake-ups per second (voluntary context switches of
    every thread; preemptions are shown apart) and resident memory, both
    idle side by side: kelvod against upsd + driver + upsmon, and against
    upsd + driver alone.

Each case runs kelvod and NUT one after the other, in alternating order
between repetitions; the figures are medians over the repetitions.

nut-server is installed when missing. Installing it enables its systemd
units on Debian; every nut unit that was not enabled before is disabled
again, so the machine is left as it was found.
"""

import argparse
import os
import random
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

NUT_BIN = "/lib/nut"
UPS_NAME = "bench"
STATUS_POLL = "<poll><current_status/><shutdown/></poll>"
FULL_STATUS = ("<poll><notification/><muteui_state/><runtime/><voltage_adjust/><voltage_sensitivity/>"
               "<selftest/><current_status/><specification/><shutdown/></poll>")
# What a UPS of the same kind tells NUT: the variables kelvod's status shows.
DUMMY_VARIABLES = """\
device.mfr: Ambervale
device.model: Bench UPS 1500
device.serial: 000000000001
device.type: ups
ups.mfr: Ambervale
ups.model: Bench UPS 1500
ups.serial: 000000000001
ups.firmware: 1.00
ups.status: OL
ups.load: 23
ups.realpower.nominal: 900
ups.power.nominal: 1500
ups.delay.shutdown: 20
ups.delay.start: 30
ups.timer.shutdown: -1
ups.timer.start: -1
ups.test.result: Done and passed
ups.beeper.status: enabled
battery.charge: 100
battery.charge.low: 10
battery.charge.warning: 20
battery.runtime: 2400
battery.runtime.low: 120
battery.voltage: 27.1
battery.voltage.nominal: 24.0
battery.type: PbAc
input.voltage: 230.0
input.voltage.nominal: 230
input.transfer.low: 170
input.transfer.high: 280
input.frequency: 50.0
output.voltage: 230.0
output.frequency: 50.0
"""


def log(text):
    print(text, file=sys.stderr, flush=True)


# --- NUT package and its units ----------------------------------------------

def nut_unit_states():
    """{unit: state} of every nut unit file systemd knows (empty when none)."""
    if shutil.which("systemctl") is None:
        return {}
    out = subprocess.run(["systemctl", "list-unit-files", "--no-legend", "--no-pager", "nut*"],
                         capture_output=True, text=True).stdout
    states = {}
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 2:
            states[fields[0]] = fields[1]
    return states


def ensure_nut():
    before = nut_unit_states()
    if not (os.access(f"{NUT_BIN}/upsd", os.X_OK) and os.access(f"{NUT_BIN}/dummy-ups", os.X_OK)):
        log("installing nut-server (units before: %s)" % (before or "none"))
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(["apt-get", "-o", "DPkg::Lock::Timeout=600", "install", "-y", "--no-install-recommends",
                        "nut-server"], check=True, env=env, stdout=subprocess.DEVNULL)
    restore_units(before)


def restore_units(before):
    for unit, state in nut_unit_states().items():
        if state == "enabled" and before.get(unit) != "enabled":
            subprocess.run(["systemctl", "disable", "--no-reload", unit], capture_output=True)
            log(f"disabled {unit} (it was not enabled before)")


# --- processes and /proc -----------------------------------------------------

def tasks(pid):
    try:
        return os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return []


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        for task in tasks(pid):
            try:
                with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                    total += int(f.read().split()[0])
            except (FileNotFoundError, ProcessLookupError):
                pass
    return total / 1e9


def switches(pids):
    """(voluntary, involuntary) context switches of every thread so far.

    A voluntary switch is a thread going to sleep, so each is one wake-up
    later; an involuntary one is a running thread preempted (the machine's
    load), which wakes nothing."""
    voluntary = involuntary = 0
    for pid in pids:
        for task in tasks(pid):
            try:
                with open(f"/proc/{pid}/task/{task}/status") as f:
                    for line in f:
                        if line.startswith("voluntary_ctxt_switches"):
                            voluntary += int(line.split()[1])
                        elif line.startswith("nonvoluntary_ctxt_switches"):
                            involuntary += int(line.split()[1])
            except (FileNotFoundError, ProcessLookupError):
                pass
    return voluntary, involuntary


def rss_kib(pids):
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
    return total


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Kelvod:
    name = "kelvod"

    def __init__(self, build, folder):
        self.build = build
        devices = os.path.join(folder, "devices")
        data = os.path.join(folder, "data")
        os.makedirs(devices)
        os.makedirs(data)
        # kelvod also serves the network UPS protocol, so that NUT's own
        # requests can be measured against both servers.
        self.port = free_port()
        with open(os.path.join(data, "device.xml"), "w") as f:
            f.write(f"<device><network><listen>127.0.0.1:{self.port}</listen>"
                    f"<ups_name>{UPS_NAME}</ups_name></network></device>")
        self.env = dict(os.environ, AMBERVALE_DATA_DIR=data + "/", AMBERVALE_POWER="dry-run",
                        AMBERVALE_IPC_NAMESPACE=f"versus-nut-{os.getpid()}", AMBERVALE_VIRTUAL_DEVICES=devices)
        self.control = os.path.join(folder, "upssim.control")
        self.simulator = subprocess.Popen([f"{build}/upssim/upssim", "--dir", devices, "--quiet",
                                           "--control", self.control], env=self.env)
        self.daemon = subprocess.Popen([f"{build}/daemon/kelvod", "--data-dir", data], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        waited = subprocess.run([self.client(), "kelvod-wait", STATUS_POLL, "30"], env=self.env)
        if waited.returncode != 0:
            raise RuntimeError("kelvod did not report the virtual UPS")

    def client(self):
        return f"{self.build}/bench/bench_side_client"

    def pids(self):
        return [self.daemon.pid]

    def command(self, kind, count, start_ns, output):
        request = STATUS_POLL if kind == "status" else FULL_STATUS
        return [self.client(), "kelvod", request, str(count), str(start_ns), output]

    def tell_upssim(self, command):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(5)
            s.connect(self.control)
            s.sendall(command.encode() + b"\n")
            reply = s.recv(4096).decode()
        if reply.startswith("error"):
            raise RuntimeError(f"upssim refused {command!r}: {reply.strip()}")

    def watcher(self, seconds, *needles):
        return [self.client(), "kelvod-watch", STATUS_POLL, str(seconds), *needles]

    def close(self):
        stop(self.daemon)
        stop(self.simulator)


class KelvodNetwork:
    """kelvod's own network UPS protocol server, asked what upsd is asked."""
    name = "kelvod NUT"

    def __init__(self, kelvod):
        self.kelvod = kelvod
        self.port = kelvod.port
        self.build = kelvod.build

    def pids(self):
        return self.kelvod.pids()

    def command(self, kind, count, start_ns, output):
        return Nut.command(self, kind, count, start_ns, output)


def upsc_wall_ms(port, runs=20):
    """Median wall time of `upsc <ups>@127.0.0.1:<port>` (every variable)."""
    times = []
    for _ in range(runs):
        begin = time.perf_counter()
        subprocess.run(["upsc", f"{UPS_NAME}@127.0.0.1:{port}"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        times.append((time.perf_counter() - begin) * 1000)
    return statistics.median(times)


class Floor:
    """Two bare processes exchanging the status poll's datagrams: the least any
    blocking request/reply over a Unix datagram socket takes on this machine."""
    name = "floor"

    def __init__(self, build, reply_bytes):
        self.build = build
        self.reply_bytes = reply_bytes

    def pids(self):
        return []

    def command(self, kind, count, start_ns, output):
        return [f"{self.build}/bench/bench_side_client", "floor", STATUS_POLL, str(self.reply_bytes), str(count),
                str(start_ns), output]


class Nut:
    name = "NUT"

    def __init__(self, build, folder):
        self.build = build
        self.port = free_port()
        conf = os.path.join(folder, "nut")
        state = os.path.join(folder, "nut-state")
        os.makedirs(conf)
        os.makedirs(state, mode=0o700)
        with open(f"{conf}/dummy.dev", "w") as f:
            f.write(DUMMY_VARIABLES)
        with open(f"{conf}/ups.conf", "w") as f:
            f.write(f'[{UPS_NAME}]\n  driver = dummy-ups\n  port = {conf}/dummy.dev\n  desc = "bench"\n')
        with open(f"{conf}/upsd.conf", "w") as f:
            f.write(f"LISTEN 127.0.0.1 {self.port}\nMAXAGE 15\n")
        with open(f"{conf}/upsd.users", "w") as f:
            f.write("[monitor]\n  password = bench-only\n  upsmon secondary\n")
        # upsmon: a secondary that can never shut anything down, and whose
        # notifications only append "TIME TYPE" (wall-clock nanoseconds) to
        # a file; every other notification is ignored (no wall messages).
        self.notices = os.path.join(folder, "upsmon-notices")
        notify = os.path.join(folder, "upsmon-notify")
        with open(notify, "w") as f:
            f.write(f'#!/bin/sh\necho "$(date +%s%N) $NOTIFYTYPE" >> {self.notices}\n')
        os.chmod(notify, 0o755)
        with open(f"{conf}/upsmon.conf", "w") as f:
            f.write(f"RUN_AS_USER root\nMONITOR {UPS_NAME}@127.0.0.1:{self.port} 1 monitor bench-only secondary\n"
                    f"MINSUPPLIES 1\nSHUTDOWNCMD /bin/true\nPOWERDOWNFLAG {state}/killpower\n"
                    f"NOTIFYCMD {notify}\n")
            for kind in ("ONLINE", "ONBATT"):
                f.write(f"NOTIFYFLAG {kind} EXEC\n")
            for kind in ("LOWBATT", "FSD", "COMMOK", "COMMBAD", "SHUTDOWN", "REPLBATT", "NOCOMM", "NOPARENT"):
                f.write(f"NOTIFYFLAG {kind} IGNORE\n")
        with open(f"{conf}/nut.conf", "w") as f:
            f.write("MODE=standalone\n")
        for name in os.listdir(conf):
            os.chmod(f"{conf}/{name}", 0o600)
        self.env = dict(os.environ, NUT_CONFPATH=conf, NUT_STATEPATH=state, NUT_ALTPIDPATH=state)
        user = ["-u", "root"] if os.geteuid() == 0 else []
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.driver = subprocess.Popen([f"{NUT_BIN}/dummy-ups", "-a", UPS_NAME, "-F"] + user, env=self.env, **quiet)
        self.wait_for(lambda: any(n.startswith("dummy-ups-") for n in os.listdir(state)), "the driver's socket")
        self.server = subprocess.Popen([f"{NUT_BIN}/upsd", "-F"] + user, env=self.env, **quiet)
        self.wait_for(self.answers, "upsd")
        # -p: one process (no privileged parent), so that its figures are
        # all in one place; the parent would sit in a blocking read.
        self.monitor = subprocess.Popen([f"{NUT_BIN}/upsmon", "-F", "-p"], env=self.env, **quiet)
        self.dev = f"{conf}/dummy.dev"
        self.set_status("OL")

    def set_status(self, status):
        """Replaces the driver's data file at once (never half written) with
        a time stamp in a second of its own: dummy-ups reads the file again
        at its next poll when the stamp differs from the one it last read."""
        self.stamp = max(int(time.time()), getattr(self, "stamp", 0) + 1)
        with open(self.dev + ".new", "w") as f:
            f.write(DUMMY_VARIABLES.replace("ups.status: OL", f"ups.status: {status}"))
        os.chmod(self.dev + ".new", 0o600)
        os.utime(self.dev + ".new", (self.stamp, self.stamp))
        os.replace(self.dev + ".new", self.dev)

    def notices_of(self, kind):
        try:
            with open(self.notices) as f:
                return [int(line.split()[0]) for line in f if line.split()[1:] == [kind]]
        except FileNotFoundError:
            return []

    def watcher(self, seconds, *needles):
        return [f"{self.build}/bench/bench_side_client", "nut-watch", str(self.port),
                f"GET VAR {UPS_NAME} ups.status", str(seconds), *needles]

    def wait_for(self, ready, what):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if ready():
                return
            time.sleep(0.1)
        raise RuntimeError(f"NUT: no {what}")

    def answers(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=1) as s:
                s.sendall(f"GET VAR {UPS_NAME} ups.status\n".encode())
                return s.recv(256).startswith(b"VAR ")
        except OSError:
            return False

    def pids(self):
        return [self.server.pid, self.driver.pid, self.monitor.pid]

    def command(self, kind, count, start_ns, output):
        request = f"GET VAR {UPS_NAME} ups.status" if kind == "status" else f"LIST VAR {UPS_NAME}"
        return [f"{self.build}/bench/bench_side_client", "nut", str(self.port), request, str(count), str(start_ns),
                output]

    def close(self):
        stop(self.monitor)
        stop(self.server)
        stop(self.driver)


class NutServerPair:
    """upsd and its driver without upsmon, for the idle figures."""
    name = "NUT server"

    def __init__(self, nut):
        self.nut = nut

    def pids(self):
        return [self.nut.server.pid, self.nut.driver.pid]


# --- measurements -----------------------------------------------------------

def load_run(stack, kind, clients, requests, folder):
    """One case: `clients` processes, each sending `requests` one after the other."""
    start_ns = time.clock_gettime_ns(time.CLOCK_MONOTONIC) + 400_000_000 + 20_000_000 * clients
    outputs = [os.path.join(folder, f"{stack.name}-{i}.txt") for i in range(clients)]
    cpu_before = cpu_seconds(stack.pids())
    processes = [subprocess.Popen(stack.command(kind, requests, start_ns, out), env=getattr(stack, "env", None))
                 for out in outputs]
    failed = [p for p in processes if p.wait() != 0]
    cpu_after = cpu_seconds(stack.pids())
    if failed:
        raise RuntimeError(f"{stack.name} {kind} with {clients} clients: a client failed")
    first, last, samples, size = None, 0, [], 0
    for out in outputs:
        with open(out) as f:
            begin, end = (int(v) for v in f.readline().split())
            size = int(f.readline())
            samples.extend(int(line) for line in f)
        os.remove(out)
        first = begin if first is None else min(first, begin)
        last = max(last, end)
    samples.sort()
    total = clients * requests
    return {
        "p50": samples[len(samples) // 2] / 1000,
        "p99": samples[int(0.99 * (len(samples) - 1))] / 1000,
        "rps": total / ((last - first) / 1e9),
        "cpu": (cpu_after - cpu_before) * 1e6 / total,
        "bytes": size,
    }


def watch(stack, seconds, *needles):
    """Starts a watcher; returns it once it has had its first reply."""
    process = subprocess.Popen(stack.watcher(seconds, *needles), env=getattr(stack, "env", None),
                               stdout=subprocess.PIPE, text=True)
    if process.stdout.readline().strip() != "ready":
        process.wait()
        raise RuntimeError(f"{stack.name}: the watcher did not start")
    return process


def watched(process):
    """The steady-clock nanoseconds at which each needle was first seen."""
    lines = process.stdout.read().split()
    if process.wait() != 0:
        raise RuntimeError("a change was not seen in time")
    return [int(v) for v in lines[1::2]]


def wait_until(ready, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if ready():
            return
        time.sleep(0.01)
    raise RuntimeError(f"no {what} within {seconds} s")


def reaction_run(kelvod, nut, trials):
    """Milliseconds from the UPS's report of a lost mains to the decision and
    to the value a status request shows; one list per figure."""
    result = {"kelvod decision": [], "kelvod value": [], "NUT decision": [], "NUT value": []}
    for trial in range(trials):
        # A random moment, so that no periodic poll is met at the same phase.
        time.sleep(random.uniform(0.2, 2.2))
        w = watch(kelvod, 30, "<voltage_condition>zero<", "<power_supplied>battery<")
        begin = time.monotonic_ns()
        kelvod.tell_upssim("ac off")
        decision, value = watched(w)
        result["kelvod decision"].append((decision - begin) / 1e6)
        result["kelvod value"].append((value - begin) / 1e6)
        w = watch(kelvod, 30, "<voltage_condition>normal<")
        kelvod.tell_upssim("ac on")
        watched(w)

        time.sleep(random.uniform(0.2, 2.2))
        notices = len(nut.notices_of("ONBATT"))
        w = watch(nut, 30, 'ups.status "OB')
        begin, begin_wall = time.monotonic_ns(), time.time_ns()
        nut.set_status("OB")
        (value,) = watched(w)
        result["NUT value"].append((value - begin) / 1e6)
        wait_until(lambda: len(nut.notices_of("ONBATT")) > notices, 30, "ONBATT notification from upsmon")
        result["NUT decision"].append((nut.notices_of("ONBATT")[-1] - begin_wall) / 1e6)
        online = len(nut.notices_of("ONLINE"))
        nut.set_status("OL")
        wait_until(lambda: len(nut.notices_of("ONLINE")) > online, 30, "ONLINE notification from upsmon")
        log(f"reaction trial {trial + 1} of {trials}: kelvod {result['kelvod decision'][-1]:.1f} ms, "
            f"NUT {result['NUT decision'][-1]:.0f} ms")
    return result


def idle_run(stacks, seconds):
    before = {s.name: (cpu_seconds(s.pids()), switches(s.pids())) for s in stacks}
    time.sleep(seconds)
    result = {}
    for s in stacks:
        cpu, sw = cpu_seconds(s.pids()), switches(s.pids())
        result[s.name] = {
            "idle_cpu": (cpu - before[s.name][0]) * 3600 / seconds,
            "wakeups": (sw[0] - before[s.name][1][0]) / seconds,
            "preempted": (sw[1] - before[s.name][1][1]) / seconds,
            "rss": rss_kib(s.pids()),
        }
    return result


def table(rows):
    print(f"| {'figure':<44} | {'kelvod':>10} | {'NUT':>10} | {'ratio':>6} |")
    print(f"|{'-' * 46}|{'-' * 12}|{'-' * 12}|{'-' * 8}|")
    for label, ours, theirs, unit in rows:
        ratio = ours / theirs if theirs else float("nan")
        print(f"| {label:<44} | {ours:>8.1f}{unit:<2} | {theirs:>8.1f}{unit:<2} | {ratio:>6.2f} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--requests", type=int, default=20000, help="requests per case, split over the clients")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--idle-seconds", type=float, default=120)
    parser.add_argument("--clients", default="1,4,16")
    parser.add_argument("--reaction-trials", type=int, default=7)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    for program in ("upssim/upssim", "daemon/kelvod", "bench/bench_side_client"):
        if not os.access(f"{build}/{program}", os.X_OK):
            sys.exit(f"{build}/{program} is missing: build kelvod, upssim and bench_side_client first")
    ensure_nut()

    folder = tempfile.mkdtemp(prefix="versus-nut-")
    stacks = []
    try:
        stacks.append(Kelvod(build, folder))
        stacks.append(Nut(build, folder))
        network = KelvodNetwork(stacks[0])
        time.sleep(3)  # both settle: first polls, history files
        log(f"idle for {args.idle_seconds:g} s ...")
        idle = idle_run(stacks + [NutServerPair(stacks[1])], args.idle_seconds)
        reaction = reaction_run(stacks[0], stacks[1], args.reaction_trials) if args.reaction_trials > 0 else None

        cases = [(kind, int(c)) for kind in ("status", "full") for c in args.clients.split(",")]
        results = {(s.name, kind, c): [] for s in stacks for kind, c in cases}
        floor = []
        for rep in range(args.repeat):
            for kind, clients in cases:
                order = stacks if rep % 2 == 0 else list(reversed(stacks))
                for s in order + [network]:
                    per_client = max(1, args.requests // clients)
                    results.setdefault((s.name, kind, clients), []).append(
                        load_run(s, kind, clients, per_client, folder))
                if kind == "status" and clients == 1:
                    reply = results[("kelvod", kind, clients)][-1]["bytes"]
                    floor.append(load_run(Floor(build, reply), kind, 1, args.requests, folder))
            log(f"repetition {rep + 1} of {args.repeat} done")

        def med(name, kind, clients, key):
            return statistics.median(r[key] for r in results[(name, kind, clients)])

        print(f"\nkelvod + upssim beside NUT {os.path.basename(NUT_BIN)} dummy-ups + upsd; "
              f"medians of {args.repeat}; {args.requests} requests per case; idle over {args.idle_seconds:g} s\n")
        rows = []
        for kind, label, theirs in (("status", "status poll", "GET VAR"), ("full", "full status", "LIST VAR")):
            for clients in sorted({c for k, c in cases if k == kind}):
                tag = f"{label} vs {theirs}, {clients} client{'s' if clients > 1 else ''}"
                rows.append((f"{tag}: p50", med("kelvod", kind, clients, "p50"),
                             med("NUT", kind, clients, "p50"), "µs"))
                rows.append((f"{tag}: p99", med("kelvod", kind, clients, "p99"),
                             med("NUT", kind, clients, "p99"), "µs"))
                rows.append((f"{tag}: requests/s (k)", med("kelvod", kind, clients, "rps") / 1000,
                             med("NUT", kind, clients, "rps") / 1000, ""))
                rows.append((f"{tag}: server CPU/request", med("kelvod", kind, clients, "cpu"),
                             med("NUT", kind, clients, "cpu"), "µs"))
        if reaction:
            for what, label in (("decision", "reaction, mains lost to the decision (ms)"),
                                ("value", "reaction, mains lost to the status shown (ms)")):
                ours, theirs = reaction[f"kelvod {what}"], reaction[f"NUT {what}"]
                rows.append((f"{label}: median", statistics.median(ours), statistics.median(theirs), ""))
                rows.append((f"{label}: worst", max(ours), max(theirs), ""))
        for other, tag in (("NUT", ""), ("NUT server", ", NUT without upsmon")):
            rows.append((f"idle CPU per hour{tag}", idle["kelvod"]["idle_cpu"], idle[other]["idle_cpu"], "s"))
            rows.append((f"idle wake-ups per second{tag}", idle["kelvod"]["wakeups"], idle[other]["wakeups"], ""))
        rows.append(("idle preemptions per second (machine load)", idle["kelvod"]["preempted"],
                     idle["NUT"]["preempted"], ""))
        rows.append(("resident memory (MiB)", idle["kelvod"]["rss"] / 1024, idle["NUT"]["rss"] / 1024, ""))
        table(rows)
        print("\nThe network UPS protocol: kelvod's server against upsd, the same NUT requests\n")
        rows = []
        for kind, label in (("status", "GET VAR ups.status"), ("full", "LIST VAR")):
            for clients in sorted({c for k, c in cases if k == kind}):
                tag = f"{label}, {clients} client{'s' if clients > 1 else ''}"
                for key, what, unit, scale in (("p50", "p50", "µs", 1), ("p99", "p99", "µs", 1),
                                               ("rps", "requests/s (k)", "", 1000),
                                               ("cpu", "server CPU/request", "µs", 1)):
                    rows.append((f"{tag}: {what}", med("kelvod NUT", kind, clients, key) / scale,
                                 med("NUT", kind, clients, key) / scale, unit))
        if shutil.which("upsc"):
            rows.append(("upsc wall time (ms)", upsc_wall_ms(network.port), upsc_wall_ms(stacks[1].port), ""))
        table(rows)
        sizes = {kind: (results[("kelvod", kind, 1)][0]["bytes"], results[("NUT", kind, 1)][0]["bytes"])
                 for kind in ("status", "full") if ("kelvod", kind, 1) in results}
        for kind, (ours, theirs) in sizes.items():
            print(f"\nreply size, {kind}: kelvod {ours} bytes, NUT {theirs} bytes", end="")
        print()
        if floor:
            p50 = statistics.median(r["p50"] for r in floor)
            nut = med("NUT", "status", 1, "p50")
            above = med("kelvod", "status", 1, "p50") - p50
            print(f"\nfloor: two bare processes exchanging the status poll's datagrams, no work between: "
                  f"p50 {p50:.1f}µs, {p50 / nut:.2f} of NUT's GET VAR; kelvod is {above:.1f}µs above it")
    finally:
        for s in stacks:
            s.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
