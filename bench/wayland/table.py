"""Prints bench/wayland/run's table from the files of its runs."""
import os
import re
import statistics
import sys

out, runs, cores = sys.argv[1], int(sys.argv[2]), sys.argv[3]


def lines(path, kind):
    try:
        return {int(m[0]): int(m[1]) for m in re.findall(rf"^{kind} (\d+) (\d+)$", open(path).read(), re.M)}
    except OSError:
        return {}


def field(path, name):
    try:
        m = re.search(rf"{name}=(\S+)", open(path).read())
        return m and m.group(1)
    except OSError:
        return None


def figures(who, run):
    base = os.path.join(out, f"{who}-{run}")
    shown, decoded = lines(base + ".shown", "shown"), lines(base + ".decoded", "decoded")
    result = {}
    pictures, cpu, rss = field(base + ".decoded", "pictures"), field(base + ".time", "cpu"), field(base + ".time", "rss_kb")
    if pictures and cpu and int(pictures) > 0:
        result["cpu"] = 1000 * sum(float(x) for x in cpu.split("+")) / int(pictures)
        result["pictures"] = int(pictures)
    if rss:
        result["rss"] = int(rss) / 1024
    if decoded:
        began = min(decoded.values())
        # Steps shown before the stream began would time the start-up.
        latencies = [(decoded[s] - shown[s]) / 1e6 for s in decoded if s in shown and shown[s] > began]
        if latencies:
            result["latency"] = statistics.median(latencies)
    return result


def over_runs(who, figure):
    return [f[figure] for f in (figures(who, run) for run in range(1, runs + 1)) if figure in f]


def cell(values, digits=1):
    if not values:
        return "-"
    text = f"{statistics.median(values):.{digits}f}"
    return text + (f" ({min(values):.{digits}f}-{max(values):.{digits}f})" if len(values) > 1 else "")


def ratio(a, b):
    return f"{statistics.median(a) / statistics.median(b):.2f}" if a and b else "-"


def row(figure, ours, peer, target, digits=1):
    print(f"{figure} | {cell(ours, digits)} | {cell(peer, digits)} | {ratio(ours, peer)} | {target}")


print("figure | ours | peer | ratio | target")
print("--- | --- | --- | --- | ---")
portal = lambda figure: over_runs("ours-portal", figure)
gst = lambda figure: over_runs("gstreamer", figure)
x11 = lambda figure: over_runs("ours-x11", figure)
row("portal 1920x1080: CPU ms per frame (peer GStreamer pipewiresrc)", portal("cpu"), gst("cpu"), "ratio <= 0.80", 2)
row("portal 1920x1080: change-to-decoded median ms (peer GStreamer)", portal("latency"), gst("latency"), "ours <= 50 ms")
row("portal 1920x1080: peak RSS MB (peer GStreamer)", portal("rss"), gst("rss"), "")
row("portal 1920x1080: pictures decoded in a run (peer GStreamer)", portal("pictures"), gst("pictures"), "", 0)
row("portal 1920x1080: CPU ms per frame (peer our X11 capture)", portal("cpu"), x11("cpu"), "", 2)
row("portal 1920x1080: change-to-decoded median ms (peer our X11 capture)", portal("latency"), x11("latency"), "")
row("portal 1920x1080: peak RSS MB (peer our X11 capture)", portal("rss"), x11("rss"), "")
print(f"(medians of {runs} runs, lowest-highest in brackets; pinned to cores {cores}) | | | |")
