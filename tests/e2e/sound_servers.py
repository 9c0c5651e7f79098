# SPDX-License-Identifier: GPL-3.0-or-later
"""Sound servers that a test owns and can kill under the program's feet: a
private PulseAudio, or PipeWire with WirePlumber and PipeWire's own PulseAudio
server, each with the null sink "ci_null". The desktop's shared server is
never touched.

The program reaches the server only through a link (PULSE_SERVER=unix:LINK)
that the test points at the server's socket once the server, its sink and the
recorder are ready. From the program's side that moment is the server's
return, and the recording already runs when it comes. Until then the program
finds what it would find on a desktop: no socket before the first start, and
after a kill the dead server's socket, which refuses connections.

    server = sound_servers.PulseAudio(folder)    # or PipeWire(folder)
    server.start()                                # processes, sink, a silent keeper stream
    rec = server.recorder().start()               # raw s16le stereo at RATE from ci_null.monitor
    server.open_to_program()                      # the server's return, for the program
    returned = rec.frames()                       # ... on the recording's clock
    app = e2e.Tallowick(env=server.program_env())
    server.kill()                                 # SIGKILL, like a crash; its socket stays, refusing
"""
import array
import math
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

import tallowick_e2e as e2e

RATE = 44100
FRAME_BYTES = 4            # s16le, two channels
SINK = e2e.SINK
LOUD = 0.01                # a sample above this (of full scale) is sound

# Where scripts/fetch-pipewire-pulse.sh unpacks PipeWire's PulseAudio server (it conflicts with pulseaudio, so it
# is not installed).
PIPEWIRE_PULSE_DIR = os.environ.get("TALLOWICK_PIPEWIRE_PULSE_DIR") or os.path.join(
    os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache"), "tallowick",
    "pipewire-pulse")


class ServerGone(e2e.E2EError):
    pass


class Server:
    """One sound server's processes in a private runtime folder."""
    name = "?"

    def __init__(self, folder):
        self.folder = folder
        self.runtime = os.path.join(folder, "run")
        self.socket = os.path.join(self.runtime, "pulse", "native")
        self.link = os.path.join(folder, "program", "native")
        self.dead = os.path.join(folder, "dead", "native")
        self.logs = os.path.join(folder, "logs")
        for d in (self.runtime, os.path.dirname(self.link), os.path.dirname(self.dead), self.logs):
            os.makedirs(d, mode=0o700, exist_ok=True)
        # A socket file nobody listens on, as a killed server leaves behind.
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.bind(self.dead)
        self.procs = []
        self.keeper = None
        self.lives = 0

    # -- environment ----------------------------------------------------------
    def program_env(self):
        """What the program needs to reach this server, and only it."""
        return {"PULSE_SERVER": "unix:" + self.link}

    def client_env(self):
        env = dict(os.environ, PULSE_SERVER="unix:" + self.socket)
        env.pop("PULSE_SINK", None)
        return env

    def server_env(self):
        # The server must not register on the desktop's bus or display.
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                                                 "PULSE_SERVER", "WAYLAND_DISPLAY")}
        env["XDG_RUNTIME_DIR"] = self.runtime
        return env

    def pactl(self, *args, check=True, timeout=10):
        return e2e.run(["pactl", *args], env=self.client_env(), check=check, timeout=timeout)

    def answers(self):
        return self.pactl("info", check=False, timeout=5).returncode == 0

    # -- life -----------------------------------------------------------------
    def spawn(self, name, args, env=None):
        log = open(os.path.join(self.logs, f"{name}.{self.lives}.log"), "wb")
        proc = subprocess.Popen(args, env=env or self.server_env(), stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL)
        log.close()
        proc.tallowick_name = name
        self.procs.append(proc)
        return proc

    def check_alive(self):
        for proc in self.procs:
            if proc.poll() is not None:
                raise e2e.E2EError(f"{self.name}: {proc.tallowick_name} exited ({proc.returncode}):\n{self.log_tail()}")

    def log_tail(self, lines=15):
        out = []
        for name in sorted(os.listdir(self.logs)):
            with open(os.path.join(self.logs, name), errors="replace") as f:
                tail = f.read().splitlines()[-lines:]
            out.append(f"--- {name}\n" + "\n".join(tail))
        return "\n".join(out)

    def start(self, timeout=20.0):
        """Starts the server with the null sink as its default and a silent stream playing into it (so its monitor
        runs in real time whatever the program does: the recording's frames are a clock)."""
        self.lives += 1
        if os.path.lexists(self.link):
            # The new server replaces the dead one's socket; the program must not find it before open_to_program().
            self.point_link(self.dead)
        self.launch()

        def up():
            self.check_alive()
            return self.answers()
        e2e.wait_until(up, timeout, f"{self.name} to answer", interval=0.05)
        self.make_sink(timeout)
        # pacat plays its input: /dev/zero is endless silence.
        with open("/dev/zero", "rb") as zero:
            self.keeper = subprocess.Popen(
                ["pacat", "--playback", "--raw", "--format=s16le", f"--rate={RATE}", "--channels=2",
                 f"--device={SINK}", "--client-name=silence-keeper"], env=self.client_env(), stdin=zero,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        e2e.wait_until(lambda: self.has_stream("sink-inputs", self.keeper.pid), timeout, "the silent keeper stream")
        return self

    def has_stream(self, kind, pid):
        res = self.pactl("list", kind, check=False)
        return f'application.process.id = "{pid}"' in res.stdout

    def open_to_program(self):
        """Lets the program reach the server from now on; returns time.monotonic() just before."""
        self.check_alive()
        return self.point_link(self.socket)

    def point_link(self, target):
        staged = self.link + ".new"
        if os.path.lexists(staged):
            os.unlink(staged)
        os.symlink(target, staged)
        now = time.monotonic()
        os.rename(staged, self.link)
        return now

    def close_to_program(self):
        if os.path.lexists(self.link):
            os.unlink(self.link)

    def kill(self):
        """Kills every process of the server at once, as a crash would, and waits until they are gone; returns
        time.monotonic() at the kill. Their sockets stay behind, refusing connections."""
        now = time.monotonic()
        for proc in self.procs:
            if proc.poll() is None:
                proc.send_signal(signal.SIGKILL)
        self.reap()
        if os.path.lexists(self.link) and connectable(self.link):
            raise e2e.E2EError(f"{self.name}'s socket still answers after the kill")
        return now

    def stop(self):
        self.close_to_program()
        for proc in self.procs:
            if proc.poll() is None:
                proc.terminate()
        deadline = time.monotonic() + 5
        for proc in self.procs:
            try:
                proc.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                proc.kill()
        self.reap()

    def reap(self):
        for proc in self.procs:
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                raise e2e.E2EError(f"{self.name}: {proc.tallowick_name} outlived SIGKILL")
        self.procs = []
        if self.keeper is not None:
            if self.keeper.poll() is None:
                self.keeper.kill()
            self.keeper.wait(10)
            self.keeper = None

    def recorder(self):
        return RawRecorder(self, os.path.join(self.folder, f"recording-{self.lives}.raw"))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False


class PulseAudio(Server):
    name = "PulseAudio"

    def launch(self):
        self.spawn("pulseaudio", [
            "pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
            "--log-target=stderr",
            f"--load=module-null-sink sink_name={SINK} norewinds=1 rate={RATE} format=s16le channels=2",
            f"--load=module-native-protocol-unix auth-anonymous=1 socket={self.socket}"])

    def make_sink(self, timeout):
        self.pactl("set-default-sink", SINK)


class PipeWire(Server):
    """PipeWire 0.3 with WirePlumber as the session manager and pipewire-pulse as the PulseAudio server, on a
    session bus of their own (WirePlumber exits without one) that outlives their restarts, as a desktop's does."""
    name = "PipeWire"

    def __init__(self, folder):
        super().__init__(folder)
        self.pulse_conf = ensure_pipewire_pulse()
        for tool in ("pipewire", "wireplumber", "dbus-daemon"):
            if shutil.which(tool) is None:
                raise e2e.E2EError(f"missing {tool} (run scripts/install-deps.sh --test)")
        self.bus = None
        self.bus_address = None

    def server_env(self):
        env = super().server_env()
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        env["PIPEWIRE_RUNTIME_DIR"] = self.runtime
        env["PULSE_RUNTIME_PATH"] = os.path.dirname(self.socket)
        return env

    def start_bus(self):
        read_fd, write_fd = os.pipe()
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     f"--print-address={write_fd}"], pass_fds=(write_fd,), env=super().server_env(),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            self.bus_address = f.readline().strip()
        if not self.bus_address:
            raise e2e.E2EError("the private dbus-daemon printed no address")

    def launch(self):
        if self.bus is None:
            self.start_bus()
        self.spawn("pipewire", ["pipewire"])

        def core_up():
            self.check_alive()
            return connectable(os.path.join(self.runtime, "pipewire-0"))
        e2e.wait_until(core_up, 10, "PipeWire's socket")
        self.spawn("wireplumber", ["wireplumber"])
        self.spawn("pipewire-pulse", ["pipewire", "-c", self.pulse_conf])

    def make_sink(self, timeout):
        self.pactl("load-module", "module-null-sink", f"sink_name={SINK}", f"rate={RATE}", "format=s16le",
                   "channels=2")

        # WirePlumber keeps the default; it can be set only once it has seen the sink.
        def default():
            self.check_alive()
            self.pactl("set-default-sink", SINK, check=False)
            return f"Default Sink: {SINK}" in self.pactl("info", check=False).stdout
        e2e.wait_until(default, timeout, f"{SINK} as PipeWire's default sink", interval=0.1)

    def stop(self):
        super().stop()
        if self.bus is not None:
            self.bus.terminate()
            self.bus.wait(10)
            self.bus = None


SERVERS = {"PulseAudio": PulseAudio, "PipeWire": PipeWire}


def connectable(path):
    """Whether a server listens on the Unix socket at path (a dead server's socket file may be left behind)."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        try:
            s.connect(path)
            return True
        except OSError:
            return False


def ensure_pipewire_pulse():
    """pipewire-pulse.conf of the unpacked package, unpacking it first where it is missing."""
    conf = os.path.join(PIPEWIRE_PULSE_DIR, "usr", "share", "pipewire", "pipewire-pulse.conf")
    if not os.path.exists(conf):
        script = os.path.join(e2e.source_dir(), "scripts", "fetch-pipewire-pulse.sh")
        res = e2e.run(["bash", script, PIPEWIRE_PULSE_DIR], timeout=300, check=False)
        if res.returncode != 0 or not os.path.exists(conf):
            raise e2e.E2EError(f"PipeWire's PulseAudio server could not be unpacked: {res.stdout}{res.stderr}")
    return conf


class RawRecorder:
    """parec from the null sink's monitor into a raw file (s16le, two channels, RATE), read while it grows. It ends
    by itself when its server dies."""

    def __init__(self, server, path):
        self.server = server
        self.path = path
        self.proc = None

    def start(self, timeout=10.0):
        self.out = open(self.path, "wb")
        self.proc = subprocess.Popen(
            ["parec", "--raw", "--format=s16le", f"--rate={RATE}", "--channels=2", "--latency-msec=10",
             f"--device={SINK}.monitor", "--client-name=test-recorder"],
            env=self.server.client_env(), stdout=self.out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)

        def live():
            if self.proc.poll() is not None:
                raise e2e.E2EError(f"parec exited ({self.proc.returncode})")
            return self.server.has_stream("source-outputs", self.proc.pid)
        e2e.wait_until(live, timeout, "parec to record")
        # Frames written from here on are the server's real time.
        e2e.wait_until(lambda: self.frames() > 0, timeout, "the first recorded frames")
        return self

    def frames(self):
        try:
            return os.path.getsize(self.path) // FRAME_BYTES
        except FileNotFoundError:
            return 0

    def left(self, start=0, end=None):
        """Samples of the left channel as floats, frames start..end of what is recorded so far."""
        with open(self.path, "rb") as f:
            f.seek(start * FRAME_BYTES)
            data = f.read(None if end is None else max(0, end - start) * FRAME_BYTES)
        samples = array.array("h")
        samples.frombytes(data[: len(data) // FRAME_BYTES * FRAME_BYTES])
        if sys.byteorder != "little":
            samples.byteswap()
        return [s / 32768.0 for s in samples[0::2]]

    def last_loud(self):
        left = self.left()
        for i in range(len(left) - 1, -1, -1):
            if abs(left[i]) > LOUD:
                return i
        return None

    def wait_sound(self, timeout, start=0, what="sound"):
        """Waits until a frame at or after start holds sound; returns it. The scan goes on from where it left
        off, so a long wait stays cheap."""
        pos = [start]

        def look():
            if self.proc.poll() is not None:
                raise e2e.E2EError(f"the recorder ended ({self.proc.returncode}) while waiting for {what}")
            end = self.frames()
            for i, x in enumerate(self.left(pos[0], end)):
                if abs(x) > LOUD:
                    return pos[0] + i + 1
            pos[0] = end
            return None
        return e2e.wait_until(look, timeout, what, interval=0.02) - 1

    def wait_end(self, timeout=10.0):
        """Waits for parec to end by itself (its server died)."""
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise e2e.E2EError("parec went on recording from a dead server")
        self.out.close()

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc is not None:
            self.out.close()
        return self.path


def frequency(samples):
    """A tone's frequency from its upward zero crossings (0 for silence)."""
    ups = [i for i in range(1, len(samples)) if samples[i - 1] < 0 <= samples[i]]
    return (len(ups) - 1) * RATE / (ups[-1] - ups[0]) if len(ups) > 2 else 0.0


def picture(samples, window=0.1):
    """A compact picture of a recording for failure messages: the pitch of each window, "." for silence."""
    n = int(RATE * window)
    out = []
    for start in range(0, len(samples) - n + 1, n):
        chunk = samples[start:start + n]
        loud = math.sqrt(sum(x * x for x in chunk) / n) > LOUD / 2
        out.append(f"{frequency(chunk):.0f}" if loud else ".")
    return " ".join(out)
