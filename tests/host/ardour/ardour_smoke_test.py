#!/usr/bin/env python3
"""Every plug-in in Debian's Ardour, headless: one session with each plug-in on a mono
track with strict I/O, a mono track with flexible I/O and a stereo track, recorded while
the transport rolls, saved, reopened and recorded again (smoke_session.lua).

Checks that every recording is finite, not silent and not what the same track plays
without the plug-in (an analyser, whose VST3 category says so, must instead play exactly
that), that every parameter has its value again after reopening, that every plug-in holds
exactly the state it saved, and that the reopened session sounds the same.

"Sounds the same" is exact (within -60 dB) for a plug-in that plays a take the same twice.
A plug-in whose sound depends on the time since it was activated (a free-running sweep
starts where the plug-in was activated, and the reopened session activates it at another
time before the take) plays two takes of the reopened session differently; its reopened
sound must then be its sound at another moment: not silent, not dry, at the same level.
Its state, compared exactly, is what shows a value lost on reopening.

Usage: ardour_smoke_test.py <bundle.vst3>...   (exit 77 when Ardour is not installed)

Ardour 7.3 itself now and then crashes on a loaded machine (a segmentation fault in its
process graph while tracks are added, an abort in its disk writer when the first take after
reopening stops; with five sessions at once, about one run in four): a session that crashes
with no frame of a plug-in on the crashed thread's stack is run again, up to SESSION_RUNS
times in all, and the report shows every such crash. A crash in a plug-in fails at once.

Runs in a fresh temporary HOME with its own Ardour configuration and plug-in cache; the
dummy audio backend lives inside the process, so runs on one machine never meet.
"""

import glob
import math
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from xml.etree import ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
ARDOUR_LIBS = "/usr/lib/ardour7"
SCANNER = os.path.join(ARDOUR_LIBS, "ardour-vst3-scanner")
SKIPPED = 77

SESSION_RUNS = 3

# What marks a frame of a plug-in on a stack gdb prints.
PLUGIN_FRAMES = (".vst3/", "juce::", "BA::")

SILENCE_RMS = 1.0e-4          # a quiet product is far above this
DIFFERENT_FROM_DRY = 1.0e-2   # relative RMS difference: -40 dB
SAME_SOUND = 1.0e-3           # relative RMS difference: -60 dB

# A time-variant sound at another moment: a chorus's free-running sweep moved the level of
# a take by up to 0.7 dB; a lost level setting moves it by the tenth of its range that
# every parameter is moved by (3 dB for a trim of +-15 dB).
SAME_LEVEL_DB = 1.5

# Every parameter is moved a tenth of its range before saving. A plug-in rounds a value
# to its parameter's step at once, Ardour shows the rounded value only after reopening;
# a value that was not restored is off by about the tenth.
SAME_PARAMETER = 0.03


def read_wav(path):
    """The samples of a 32-bit float WAV file, as Ardour writes them."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a WAV file")
    i, fmt = 12, None
    while i + 8 <= len(data):
        chunk, size = data[i:i + 4], struct.unpack("<I", data[i + 4:i + 8])[0]
        if chunk == b"fmt ":
            fmt = struct.unpack("<HHIIHH", data[i + 8:i + 24])
        elif chunk == b"data":
            if fmt is None or fmt[0] != 3 or fmt[5] != 32:
                raise ValueError(f"{path}: not 32-bit float")
            n = min(size, len(data) - i - 8) // 4
            return struct.unpack(f"<{n}f", data[i + 8:i + 8 + 4 * n])
        i += 8 + size + (size & 1)
    raise ValueError(f"{path}: no data chunk")


def rms(x):
    return math.sqrt(sum(v * v for v in x) / len(x)) if x else 0.0


def relative_difference(a, b):
    n = min(len(a), len(b))
    diff = math.sqrt(sum((a[i] - b[i]) ** 2 for i in range(n)) / n) if n else 0.0
    return diff / max(rms(b[:n]), SILENCE_RMS)


def aligned(x, reference):
    """x moved so that its first sound lines up with the reference's: Ardour may record two
    tracks some samples apart, plug-in or not."""
    def onset(v):
        return next((i for i, s in enumerate(v) if abs(s) > SILENCE_RMS), 0)
    shift = onset(x) - onset(reference)
    return list(x[shift:]) if shift >= 0 else [0.0] * -shift + list(x)


def decibels(ratio):
    return f"{20 * math.log10(max(ratio, 1e-12)):.1f} dB"


def allow_core_files():
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


def crashed_thread(folder):
    """The crashed thread's stack from a core file the session left (with gdb installed;
    None without one of them); the core itself is removed, it is large."""
    cores = glob.glob(os.path.join(folder, "core*"))
    frames = None
    if cores and shutil.which("gdb"):
        trace = subprocess.run(["gdb", "-batch", "-ex", "bt 30", os.path.join(ARDOUR_LIBS, "luasession"), cores[0]],
                               capture_output=True, text=True, timeout=300)
        frames = list(dict.fromkeys(line for line in trace.stdout.splitlines() if line.startswith("#")))
    for core in cores:
        os.remove(core)
    return frames


class SessionFailed(Exception):
    def __init__(self, message, crashed_in_ardour):
        super().__init__(message)
        self.crashed_in_ardour = crashed_in_ardour


def private_copies(bundles, folder):
    """The bundles copied into the run's folder. A build installs a bundle's library over
    the old file in place, and a session that has it loaded then crashes: copies keep a
    build in the same tree from pulling the plug-ins out from under the session. A copy
    that a build changed while it was made is made again."""
    def stamp(bundle):
        return sorted((os.path.relpath(os.path.join(d, f), bundle), os.stat(os.path.join(d, f)).st_mtime_ns,
                       os.stat(os.path.join(d, f)).st_size) for d, _, files in os.walk(bundle) for f in files)

    copies = []
    for bundle in bundles:
        copy = os.path.join(folder, "vst3", os.path.basename(bundle))
        for _ in range(5):
            before = stamp(bundle)
            shutil.rmtree(copy, ignore_errors=True)
            shutil.copytree(bundle, copy, symlinks=True)
            if stamp(bundle) == before:
                break
            time.sleep(1.0)
        else:
            sys.exit(f"{bundle} kept changing while it was copied (a build is installing it)")
        copies.append(copy)
    return copies


def run_ardour(bundles, folder):
    home = os.path.join(folder, "home")
    os.makedirs(home)
    env = dict(os.environ, HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               VST3_PATH=":".join(sorted({os.path.dirname(b) for b in bundles})),
               LD_LIBRARY_PATH=ARDOUR_LIBS,
               BA_SMOKE_DIR=folder,
               BA_SMOKE_PLUGINS="\n".join(os.path.basename(b)[:-len(".vst3")] for b in bundles))

    # Ardour rescans a module whose cache entry is not newer than it to the second.
    newest = max(os.path.getmtime(os.path.join(dirpath, f))
                 for b in bundles for dirpath, _, files in os.walk(b) for f in files)
    time.sleep(max(0.0, newest + 1.1 - time.time()))

    scan = subprocess.run([SCANNER, "-f", *bundles], env=env, capture_output=True, text=True, timeout=120)
    if scan.returncode != 0:
        sys.exit(f"the VST3 scanner failed:\n{scan.stdout}{scan.stderr}")

    log_path = os.path.join(folder, "ardour.log")
    with open(log_path, "w") as log:
        try:
            # A core file, should the session crash, tells whether a plug-in or Ardour did.
            session = subprocess.run(["ardour7-lua", os.path.join(HERE, "smoke_session.lua")], env=env, cwd=folder,
                                     stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, timeout=300,
                                     preexec_fn=allow_core_files)
            returncode = session.returncode
        except subprocess.TimeoutExpired:
            returncode = "a time-out"

    manifest_path = os.path.join(folder, "manifest.txt")
    manifest = []
    if os.path.exists(manifest_path):
        with open(manifest_path) as f:
            manifest = [line.rstrip("\n").split("\t") for line in f]

    if not manifest or manifest[-1] != ["done"]:
        with open(log_path) as f:
            log_text = f.read()[-4000:]
        last = "\t".join(manifest[-1]) if manifest else "nothing"
        frames = crashed_thread(folder)
        message = f"the Ardour session did not finish (exit {returncode}); the last it noted: {last}\n{log_text}"
        if frames is not None:
            message += "\nthe crashed thread:\n" + "\n".join(frames)
        # Killed by a signal, and the crashed thread ran no plug-in code: Ardour hosts no
        # JUCE code but the plug-ins, and every call into a plug-in passes JUCE's wrapper.
        crashed_in_ardour = (isinstance(returncode, int) and returncode < 0 and bool(frames)
                             and not any(mark in frame for frame in frames for mark in PLUGIN_FRAMES))
        raise SessionFailed(message, crashed_in_ardour)
    return manifest


def plugin_states(path):
    """Each plug-in's saved state chunk (base64 text) by the name of its track, from a session file."""
    states = {}
    for route in ElementTree.parse(path).getroot().iter("Route"):
        for processor in route.iter("Processor"):
            if processor.get("type") == "vst3":
                chunk = processor.find("vst3/chunk")
                states[route.get("name")] = chunk.text.strip() if chunk is not None and chunk.text else ""
    return states


def categories(folder):
    """Each plug-in's VST3 category ("Fx|Analyzer" ...) by display name, from Ardour's scan cache."""
    found = {}
    for path in glob.glob(os.path.join(folder, "home", ".cache", "ardour7", "vst", "*.v3i")):
        for info in ElementTree.parse(path).getroot().iter("VST3Info"):
            found[info.get("name")] = info.get("category", "")
    return found


def check(manifest, plugin_categories, saved_states, reopened_states):
    faults = []
    tracks = {}       # track -> (plug-in, inputs, outputs, strict)
    takes = {}        # (phase, recorder) -> {channel: samples}
    report_retakes = []
    params = {}       # phase -> {(track, index, label): value}

    for fields in manifest:
        kind = fields[0]
        if kind == "track":
            tracks[fields[1]] = (fields[2], int(fields[3]), int(fields[4]), fields[5])
        elif kind == "take":
            takes.setdefault((fields[1], fields[2]), {})[int(fields[3])] = read_wav(fields[4])
        elif kind == "param":
            params.setdefault(fields[1], {})[(fields[2], fields[3], fields[4])] = float(fields[5])
        elif kind == "retake":
            report_retakes.append(f"{fields[1]} take {fields[2]} recorded again: no take came for {fields[3]}")

    def take(phase, recorder):
        channels = takes.get((phase, recorder), {})
        if sorted(channels) != [0, 1]:
            faults.append(f"{recorder}: no stereo take ({phase})")
            return None
        return channels

    report = list(report_retakes)
    time_variant = set()
    for name, (plugin, inputs, outputs, strict) in sorted(tracks.items()):
        where = f"{plugin}, {name} (plug-in {inputs} in, {outputs} out)"
        saved, reopened = take("saved", name + "_rec"), take("reopened", name + "_rec")
        dry = take("saved", "dry_mono_rec" if name.endswith("_mono_strict") else "dry_stereo_rec")
        if saved is None or reopened is None or dry is None:
            continue
        line = [where]
        # An analyser (a tuner) passes its input through: its sound is the dry signal.
        passes_through = "Analyzer" in plugin_categories.get(plugin, "").split("|")
        if passes_through:
            line.append("passes its input through")

        def plays_its_sound(x, c, when):
            if not all(math.isfinite(v) for v in x):
                faults.append(f"{where}, channel {c}: not finite {when}")
                return False
            level = rms(x)
            if level <= SILENCE_RMS:
                faults.append(f"{where}, channel {c}: silence {when} ({decibels(level)} FS)")
                return False
            if passes_through:
                from_dry = relative_difference(aligned(x, dry[c]), dry[c])
                if from_dry > SAME_SOUND:
                    faults.append(f"{where}, channel {c}: an analyser changed the signal {when} (differs by {decibels(from_dry)})")
            else:
                from_dry = relative_difference(x, dry[c])
                if from_dry <= DIFFERENT_FROM_DRY:
                    faults.append(f"{where}, channel {c}: the dry signal {when} (differs by {decibels(from_dry)})")
            return True

        for c in (0, 1):
            x = saved[c]
            if not plays_its_sound(x, c, "in the saved session"):
                continue
            line.append(f"ch{c} {decibels(rms(x))} FS")
            after = relative_difference(reopened[c], x)
            n = min(len(x), len(reopened[c]))
            if x[:n] == reopened[c][:n]:
                line.append("reopened bit-identical")
                continue
            line.append("reopened " + decibels(after))
            if after <= SAME_SOUND:
                continue

            # Different after reopening: a fault, unless the plug-in plays two takes of the
            # reopened session differently too.
            again = take("again", name + "_rec")
            if again is None:
                continue
            variation = relative_difference(again[c], reopened[c])
            if variation <= SAME_SOUND:
                faults.append(f"{where}, channel {c}: sounds different after reopening ({decibels(after)}), "
                              f"though it plays the same twice there ({decibels(variation)})")
                continue
            time_variant.add(plugin)
            line.append(f"two takes there differ by {decibels(variation)}")
            if plays_its_sound(reopened[c], c, "after reopening"):
                level = 20 * math.log10(rms(reopened[c]) / rms(x))
                line.append(f"level {level:+.2f} dB")
                if abs(level) > SAME_LEVEL_DB:
                    faults.append(f"{where}, channel {c}: {abs(level):.2f} dB {'louder' if level > 0 else 'quieter'} after reopening")
        report.append(", ".join(line))

        if not saved_states.get(name) or not reopened_states.get(name):
            faults.append(f"{where}: no plug-in state in the saved or the reopened session")
        elif saved_states[name] != reopened_states[name]:
            faults.append(f"{where}: holds another state after reopening")

    for plugin in sorted(time_variant):
        report.append(f"{plugin}: its sound depends on the time since activation; compared after reopening "
                      "by its state, its parameters and its level")
    before, after = params.get("saved", {}), params.get("reopened", {})
    if not before:
        faults.append("no parameter was read")
    for key, value in sorted(before.items()):
        if key not in after:
            faults.append(f"{key[0]}: parameter {key[2]} is missing after reopening")
        elif abs(after[key] - value) > SAME_PARAMETER:
            faults.append(f"{key[0]}: parameter {key[2]} was {value}, is {after[key]} after reopening")
    rounded = sum(1 for key, value in before.items() if key in after and after[key] != value)
    report.append(f"{len(before)} parameter values compared after reopening; {rounded} of them rounded to the parameter's step")
    report.append(f"{len(saved_states)} plug-in states compared after reopening")
    return report, faults


def keep_for_inspection(folder):
    """Keeps the session, its log and Ardour's home; the bundles' copies would only double it."""
    shutil.rmtree(os.path.join(folder, "vst3"), ignore_errors=True)
    print(f"kept for inspection: {folder}")


def main():
    bundles = [os.path.abspath(b) for b in sys.argv[1:]]
    if not bundles:
        sys.exit("no bundle given")
    missing = [b for b in bundles if not os.path.isdir(b)]
    if missing:
        sys.exit("no such bundle: " + ", ".join(missing))
    if shutil.which("ardour7-lua") is None or not os.path.exists(SCANNER):
        print("Ardour 7 is not installed (Debian package ardour): skipped")
        return SKIPPED

    started = time.monotonic()
    folder = tempfile.mkdtemp(prefix="ba-ardour-smoke-")
    crashes = []
    try:
        copies = private_copies(bundles, folder)
        for attempt in range(1, SESSION_RUNS + 1):
            run = os.path.join(folder, f"run{attempt}")
            os.makedirs(run)
            try:
                manifest = run_ardour(copies, run)
                break
            except SessionFailed as failed:
                if not failed.crashed_in_ardour or attempt == SESSION_RUNS:
                    raise
                crashes.append(str(failed))
        session = os.path.join(run, "smoke")
        report, faults = check(manifest, categories(run),
                               plugin_states(os.path.join(session, "saved.ardour")),
                               plugin_states(os.path.join(session, "reopened.ardour")))
    except SessionFailed as failed:
        keep_for_inspection(folder)
        sys.exit("\n\n".join(crashes + [str(failed)]))
    except BaseException:
        keep_for_inspection(folder)
        raise

    for crash in crashes:
        report.append("Ardour crashed in its own code; the session was run again. The crashed run: " + crash)
    print("\n".join(report))
    print(f"{time.monotonic() - started:.1f} s")
    if faults:
        keep_for_inspection(folder)
        print("\n".join("FAULT: " + f for f in faults))
        return 1
    shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
