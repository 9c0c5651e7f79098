# SPDX-License-Identifier: GPL-3.0-or-later
"""Shared pieces of the benchmark scripts that measure the real binary: the
result records that bench/report.py prints at the end, tone files, and what
/proc says about a process."""
import array
import json
import math
import os
import statistics
import subprocess
import sys
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "tests", "e2e"))
import tallowick_e2e as e2e  # noqa: E402

SEP = e2e.SEPARATOR
CLK_TCK = os.sysconf("SC_CLK_TCK")
RATE = 44100


def record(name, figure, unit, baseline=None, baseline_what="", target="", passed=None, note=""):
    """One line of the final table; ratio is figure / baseline when both exist."""
    ratio = figure / baseline if (baseline not in (None, 0) and figure is not None) else None
    rec = dict(name=name, figure=figure, unit=unit, baseline=baseline, baseline_what=baseline_what,
               ratio=ratio, target=target, passed=passed, note=note)
    path = os.environ.get("TALLOWICK_BENCH_RESULTS")
    if path:
        with open(path, "a") as f:
            f.write(json.dumps(rec) + "\n")
    print(format_record(rec), flush=True)
    return rec


def fmt(v):
    if v is None:
        return "-"
    if abs(v) >= 100:
        return f"{v:.0f}"
    if abs(v) >= 10:
        return f"{v:.1f}"
    return f"{v:.3g}"


def format_record(r):
    verdict = {True: "PASS", False: "FAIL", None: "info"}[r["passed"]]
    base = f"{fmt(r['baseline'])} {r['unit']} ({r['baseline_what']})" if r["baseline"] is not None else "-"
    ratio = f"{r['ratio']:.2f}" if r["ratio"] is not None else "-"
    line = (f"{verdict:4}  {r['name']}: {fmt(r['figure'])} {r['unit']}; baseline {base}; ratio {ratio}; "
            f"target {r['target'] or '-'}")
    if r.get("note"):
        line += f"  [{r['note']}]"
    return line


def median(values):
    return statistics.median(values) if values else None


# ---------------------------------------------------------------------------
# Sound files

def write_tone(path, seconds, freq=440.0, amplitude=0.8, channels=2):
    """A sine from the first sample to the last: no silence at either end."""
    n = int(round(seconds * RATE))
    peak = amplitude * 32767
    step = 2 * math.pi * freq / RATE
    # A quarter period in, so even the first sample is loud.
    mono = array.array("h", (int(peak * math.cos(step * i)) for i in range(n)))
    if channels == 2:
        data = array.array("h", bytes(4 * n))
        data[0::2] = mono
        data[1::2] = mono
    else:
        data = mono
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data.tobytes())
    return path


def read_channel(path, channel=0):
    """(rate, samples of one channel) of a 16-bit WAV recording."""
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            raise e2e.E2EError(f"{path}: {8 * w.getsampwidth()}-bit samples, expected 16")
        rate, channels = w.getframerate(), w.getnchannels()
        data = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        data.byteswap()
    return rate, data[channel::channels]


def silent_runs(samples, rate, threshold, min_ms=0.5):
    """(start, length) in samples of every quiet run that has sound on both sides."""
    runs, start, seen_sound = [], None, False
    min_len = int(rate * min_ms / 1000)
    for i, v in enumerate(samples):
        quiet = -threshold <= v <= threshold
        if quiet:
            if start is None:
                start = i
        else:
            if start is not None and seen_sound and i - start >= min_len:
                runs.append((start, i - start))
            start = None
            seen_sound = True
    return runs


# ---------------------------------------------------------------------------
# /proc

def cpu_seconds(pid):
    """utime + stime of the whole process (all threads), in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def threads(pid):
    try:
        return os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return []


def run_ns(pid):
    """Nanoseconds on a CPU, summed over the threads alive now (finer than the clock ticks of stat)."""
    total = 0
    for tid in threads(pid):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def switches(pid):
    """{thread name/id: voluntary context switches}: each one is a wake-up from a sleep."""
    out = {}
    for tid in threads(pid):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                st = dict(line.split(":", 1) for line in f if ":" in line)
            out[f"{st['Name'].strip()}/{tid}"] = int(st["voluntary_ctxt_switches"])
        except (FileNotFoundError, ProcessLookupError, KeyError):
            pass
    return out


def vm_rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise e2e.E2EError("no VmRSS")


def idle_profile(pid, seconds):
    """CPU share of one core and wake-ups per second over seconds of doing nothing."""
    cpu0, ns0, sw0, t0 = cpu_seconds(pid), run_ns(pid), switches(pid), time.monotonic()
    time.sleep(seconds)
    cpu1, ns1, sw1, t1 = cpu_seconds(pid), run_ns(pid), switches(pid), time.monotonic()
    wall = t1 - t0
    per_thread = {k: (sw1[k] - sw0.get(k, 0)) / wall for k in sw1}
    return dict(wall=wall, cpu_pct=100 * (cpu1 - cpu0) / wall, run_pct=100 * (ns1 - ns0) / 1e9 / wall,
                wakeups=sum(per_thread.values()), per_thread=per_thread,
                main=per_thread.get(next((k for k in per_thread if k.endswith(f"/{pid}")), ""), 0.0))


def busiest(per_thread, n=4):
    top = sorted(per_thread.items(), key=lambda kv: -kv[1])[:n]
    return ", ".join(f"{k} {v:.1f}/s" for k, v in top if v > 0)


def settings_for(files, in_order=True, volume=50):
    return {"Files": "".join(f + SEP for f in files), "Option1": "0" if in_order else "1",
            "Option2": "1" if in_order else "0", "Volume Level": str(volume), "Snapshot": "1"}
