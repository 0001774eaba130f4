#!/usr/bin/python3
"""Runs the packaged station under strace as its unit runs it, with a pseudo-terminal for the
measuring device and a socket for systemd, and checks that the unit's sandbox lets through all
it did: system calls against SystemCallFilter=, sockets against RestrictAddressFamilies=,
memory against MemoryDenyWriteExecute=, files against ProcSubset=, ProtectHome= and
ProtectSystem=strict. It checks too what systemd hears (READY=1, the status, WATCHDOG=1,
STOPPING=1), the log, the rows printed and recorded, and exit status 0 after SIGHUP and
SIGTERM.

    station-sandbox-check.py STATION UNIT CONFIG

No serial port is ever opened: the station gets a pseudo-terminal, and an empty sysfs and
/dev of its own.
"""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import tty

COUNT = 40010  # the device's count for 49,988 Hz
COUNT_ROW_SUFFIX = f",{COUNT},49.987503"
STATUS = "@ 38400, 49,988 Hz"
SECONDS_EACH_PHASE = 2.0
MAINS_PERIOD_S = 0.02
WATCHDOG_USEC = 1_000_000
TIMEOUT_S = 15.0
ENOUGH_ROWS = 10

# Files outside the process's own /proc that ProcSubset=pid hides, read by libraries that do
# without them: Qt writes the boot's id into a port's lock file only to tell a lock left by an
# earlier boot, and goes on without it.
SOFT_PROC_READS = ("/proc/sys/kernel/random/boot_id",)


def telegram(count):
    return bytes([0x41, count & 0xFF, count >> 8, 0x45, 0x0D, 0x0A])


def unit_values(unit, key):
    """Every value of KEY in the unit's [Service] section, in order."""
    values = []
    section = None
    with open(unit, encoding="utf-8") as file:
        for line in file:
            line = line.strip()
            if not line or line[0] in "#;":
                continue
            if line.startswith("[") and line.endswith("]"):
                section = line[1:-1]
            elif section == "Service" and "=" in line:
                name, value = line.split("=", 1)
                if name.strip() == key:
                    values.append(value.strip())
    return values


def unit_says_yes(unit, key):
    values = unit_values(unit, key)
    return bool(values) and values[-1] in ("yes", "true", "on", "1")


class Findings:
    """What the sandbox would refuse, each kind of refusal once, with the first call."""

    def __init__(self):
        self.items = {}

    def add(self, what, line):
        self.items.setdefault(what, line)

    def __bool__(self):
        return bool(self.items)

    def lines(self):
        return [f"{what}: {line}" for what, line in self.items.items()]


def syscall_groups():
    """systemd's groups, each with its members (calls and @groups)."""
    out = subprocess.run(["systemd-analyze", "syscall-filter"], check=True,
                         capture_output=True, text=True).stdout
    groups = {}
    current = None
    for line in out.splitlines():
        if line.startswith("@"):
            current = groups.setdefault(line.strip(), [])
        elif current is not None and line.strip() and not line.strip().startswith("#"):
            current.append(line.strip())
    return groups


def expand(names, groups, problems):
    calls = set()
    pending = list(names)
    seen = set()
    while pending:
        name = pending.pop()
        if not name.startswith("@"):
            calls.add(name)
        elif name not in seen:
            seen.add(name)
            if name not in groups:
                problems.append(f"SystemCallFilter= names {name}, which systemd does not know")
            pending.extend(groups.get(name, []))
    return calls


def system_call_filter(unit, problems):
    """The calls the unit's SystemCallFilter= lines name, read as systemd reads them: the
    first line makes it an allow list or a deny list, and an allow list always holds @default.
    Returns the set and whether it is an allow list."""
    groups = syscall_groups()
    allow_list = None
    calls = set()
    for value in unit_values(unit, "SystemCallFilter"):
        deny = value.startswith("~")
        names = value.lstrip("~").split()
        if allow_list is None:
            allow_list = not deny
            if allow_list:
                calls = expand(["@default"], groups, problems)
        if deny == allow_list:
            calls -= expand(names, groups, problems)
        else:
            calls |= expand(names, groups, problems)
    if allow_list is None:
        problems.append("the unit has no SystemCallFilter=")
        return set(), False
    return calls, allow_list


def writable_places(unit, state_stand_in):
    """Where the unit lets the station write: ProtectSystem=strict leaves /dev (without
    PrivateDevices=), PrivateTmp= its own /tmp, StateDirectory= (here its stand-in) and
    ReadWritePaths=."""
    places = ["/dev"]
    if unit_says_yes(unit, "PrivateTmp") or unit_says_yes(unit, "DynamicUser"):
        places += ["/tmp", "/var/tmp"]
    places.append(state_stand_in)
    for value in unit_values(unit, "ReadWritePaths"):
        places += [path.lstrip("-+") for path in value.split()]
    return [os.path.realpath(place) for place in places]


def read_notifications(sock, heard):
    while True:
        try:
            heard.append(sock.recv(4096).decode("utf-8", "replace"))
        except BlockingIOError:
            return


def feed(master, seconds, sock, heard, station, until=None):
    """Writes a telegram each mains period, as the device does, for SECONDS or until systemd
    has heard UNTIL; whether it has."""
    end = time.monotonic() + seconds
    while time.monotonic() < end and station.poll() is None:
        os.write(master, telegram(COUNT))
        read_notifications(sock, heard)
        if until is not None and until in heard:
            return True
        time.sleep(MAINS_PERIOD_S)
    return until is None


def child_of(pid):
    """The process whose parent is PID, from /proc."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as file:
                fields = file.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            return int(entry)
    return None


CLOCK_STATE_CALLS = ("adjtimex", "clock_adjtime", "clock_adjtime64")


def clock_state_call(name, line):
    """Whether the call is adjtimex(2) in one of its forms; with modes=0 it only reads."""
    return name in CLOCK_STATE_CALLS, "{modes=0," in line


def examine_trace(trace, unit, records, problems):
    """The calls of the station's trace that the unit's sandbox would refuse."""
    permitted, allow_list = system_call_filter(unit, problems)
    families = set(" ".join(unit_values(unit, "RestrictAddressFamilies")).split())
    deny_write_execute = unit_says_yes(unit, "MemoryDenyWriteExecute")
    writable = writable_places(unit, records)
    proc_subset_pid = "pid" in unit_values(unit, "ProcSubset")
    protect_home = unit_says_yes(unit, "ProtectHome")
    restrict_namespaces = unit_says_yes(unit, "RestrictNamespaces")
    protect_clock = unit_says_yes(unit, "ProtectClock")
    clock_read = None

    findings = Findings()
    used = set()
    call = re.compile(r"^(\d+) +(?:<\.\.\. )?([a-z0-9_]+)[( ]")
    opened = re.compile(r'^\d+ +open(?:at)?\((?:AT_FDCWD, )?"([^"]*)", ([A-Z_|]+)')
    with open(trace, encoding="utf-8", errors="replace") as file:
        for line in file:
            line = line.rstrip("\n")
            match = call.match(line)
            if not match:
                continue
            pid, name = match.groups()
            used.add(name)
            if (name in permitted) != allow_list:
                findings.add(f"SystemCallFilter= refuses {name}", line)
            is_clock_call, reads_only = clock_state_call(name, line)
            if is_clock_call and not reads_only:
                findings.add(f"the station would change the clock with {name}", line)
            elif is_clock_call:
                clock_read = clock_read or line
                if protect_clock:
                    findings.add(f"ProtectClock= refuses {name}, the clock's state would not "
                                 "be known", line)
            if deny_write_execute and (
                    (name == "mmap" and "PROT_WRITE" in line and "PROT_EXEC" in line)
                    or (name in ("mprotect", "pkey_mprotect") and "PROT_EXEC" in line)):
                findings.add(f"MemoryDenyWriteExecute= refuses {name}", line)
            family = re.match(r"^\d+ +socket\((AF_[A-Z0-9]+)", line)
            if families and family and family.group(1) not in families:
                findings.add(f"RestrictAddressFamilies= refuses {family.group(1)}", line)
            if restrict_namespaces and name in ("clone", "clone3", "unshare", "setns") \
                    and "CLONE_NEW" in line:
                findings.add(f"RestrictNamespaces= refuses {name}", line)
            file_match = opened.match(line)
            if not file_match:
                continue
            path, flags = file_match.groups()
            own = re.match(r"^/proc/(?:self|thread-self|(\d+))(?:/|$)", path)
            if proc_subset_pid and path.startswith("/proc/") \
                    and path not in SOFT_PROC_READS \
                    and not (own and own.group(1) in (None, pid)):
                findings.add(f"ProcSubset=pid hides {path}", line)
            if protect_home and path.startswith(("/home/", "/root/", "/run/user/")):
                findings.add(f"ProtectHome= hides {path}", line)
            if re.search(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC", flags):
                folder = os.path.realpath(os.path.dirname(path))
                if not any(folder == place or folder.startswith(place + "/")
                           for place in writable):
                    findings.add(f"ProtectSystem=strict makes {path} read-only", line)
    if not used:
        problems.append("strace recorded no system call")
    if clock_read is None:
        problems.append("the station did not read the host clock's state (adjtimex, modes=0)")
    return findings, used


def run(station_binary, unit, config, work):
    problems = []
    records = os.path.join(work, "records")  # stands in for /var/lib/tavelkorn
    sysroot = os.path.join(work, "sys")
    devroot = os.path.join(work, "dev")
    for folder in (records, sysroot, devroot):
        os.mkdir(folder)
    trace = os.path.join(work, "strace")

    # The port by a path of its own, so that Qt's lock file for it, named for the path, is
    # nobody else's.
    master, slave = os.openpty()
    tty.setraw(master)
    port = os.path.join(devroot, "ttyUSB0")
    os.symlink(os.ttyname(slave), port)
    os.close(slave)

    notify_path = os.path.join(work, "notify")
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(notify_path)
    sock.setblocking(False)

    # What systemd gives a DynamicUser= service, the unit's Environment= and the notification
    # socket.
    environment = {
        "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin",
        "HOME": "/",
        "USER": "tavelkorn-station",
        "LOGNAME": "tavelkorn-station",
        "SHELL": "/usr/sbin/nologin",
        "NOTIFY_SOCKET": notify_path,
        "WATCHDOG_USEC": str(WATCHDOG_USEC),
        "TAVELKORN_SYSFS_ROOT": sysroot,
        "TAVELKORN_DEV_ROOT": devroot,
    }
    for value in unit_values(unit, "Environment"):
        for assignment in value.split():
            name, _, setting = assignment.partition("=")
            environment[name] = setting

    command = ["strace", "-f", "-qq", "-s", "256", "-e", "signal=none", "-o", trace,
               station_binary, "--config", config, "--port", port, "--record", records,
               "--print"]
    station = subprocess.Popen(command, env=environment, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, cwd="/")
    heard = []
    # Signals wait for READY=1: by then the station handles them.
    ready = feed(master, TIMEOUT_S, sock, heard, station, until="READY=1")
    feed(master, SECONDS_EACH_PHASE, sock, heard, station)
    pid = child_of(station.pid)  # strace's only child
    if not ready or station.poll() is not None or pid is None:
        problems.append("the station did not get ready, or ended before SIGHUP")
    else:
        os.kill(pid, signal.SIGHUP)
        feed(master, SECONDS_EACH_PHASE, sock, heard, station)
        os.kill(pid, signal.SIGTERM)
    try:
        out, err = station.communicate(timeout=TIMEOUT_S)
    except subprocess.TimeoutExpired:
        station.kill()
        out, err = station.communicate()
        problems.append(f"the station did not end within {TIMEOUT_S} s of SIGTERM")
    read_notifications(sock, heard)
    sock.close()
    os.close(master)
    log = err.decode("utf-8", "replace")
    if station.returncode != 0:
        problems.append(f"exit status {station.returncode}, not 0")

    for line in (f"{port} geöffnet, 38400 Baud", "Aufzeichnung in ", "Aufzeichnung beendet"):
        if line not in log:
            problems.append(f"the log lacks “{line}”")
    rows = [row for row in out.decode("utf-8", "replace").splitlines()
            if row.endswith(COUNT_ROW_SUFFIX)]
    if len(rows) < ENOUGH_ROWS:
        problems.append(f"{len(rows)} rows printed, fewer than {ENOUGH_ROWS}")
    recorded = 0
    for name in os.listdir(records):
        with open(os.path.join(records, name), encoding="utf-8") as file:
            recorded += sum(1 for row in file if row.rstrip("\n").endswith(COUNT_ROW_SUFFIX))
    if recorded < ENOUGH_ROWS:
        problems.append(f"{recorded} rows recorded, fewer than {ENOUGH_ROWS}")
    for message in ("READY=1", f"STATUS={port} {STATUS}", "WATCHDOG=1", "STOPPING=1"):
        if message not in heard:
            problems.append(f"systemd did not hear {message} (heard: {sorted(set(heard))})")

    findings, used = examine_trace(trace, unit, records, problems)
    if problems or findings:
        for text in problems + findings.lines():
            print(text)
        print("the station's log:")
        for line in log.splitlines():
            print("  " + line)
        return 1
    print(f"{len(used)} different system calls, {len(rows)} rows printed, {recorded} recorded, "
          f"{len(heard)} notifications")
    return 0


def main():
    if len(sys.argv) != 4:
        print("usage: station-sandbox-check.py STATION UNIT CONFIG")
        return 2
    station_binary, unit, config = (os.path.abspath(path) for path in sys.argv[1:])
    work = tempfile.mkdtemp(prefix="tavelkorn-sandbox.")
    try:
        return run(station_binary, unit, config, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
