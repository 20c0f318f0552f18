"""Sorts the ThreadSanitizer reports tools/test-tsan collects.

python3 tools/tsan_reports.py ROOT LOGS lists every report with a frame of
this project's own code (app/, platform/, tests/, bench/), one entry per
distinct pair of places with how often it was seen, counts the rest, and
exits 1 when there is any such report.
"""

import collections
import glob
import os
import re
import sys

FRAME = re.compile(r"^\s+#\d+ ")
# The two sides of a race: "Write of size 8 at 0x... by thread T3:",
# "Previous atomic read of size 1 at 0x... by main thread:".
ACCESS = re.compile(r"^  (?:Previous )?(?:atomic )?(?:read|write) of size \d+ at \S+ by (main thread|thread T\d+)",
                    re.I)
NAMED_THREAD = re.compile(r"^  Thread (T\d+) '([^']*)'", re.M)
SANITIZER = re.compile(r"\(libtsan\.so[^)]*\)$")
QT = re.compile(r"\(libQt6\w+\.so[^)]*\)$")
TITLE = re.compile(r"WARNING: ThreadSanitizer: ([^(\n]+)")
MATCHED = re.compile(r"^\s*(\d+) (\w+:\S+)\s*$")
# Qt's QThreadPool names its threads so.
QT_POOLED_THREAD = "Thread (pooled)"

OURS, LIBRARY, QT_POOL = "ours", "library", "qt-pool"


def project_pattern(root):
    # Source paths are absolute, or relative to the build folder when ccache
    # rewrote them (CCACHE_BASEDIR).
    return re.compile(r" (?:%s/|(?:\.\./)*)((?:app|platform|tests|bench)/[^ ]+:\d+)" % re.escape(root))


def stacks_of(block):
    """Each stack of a report with the line that heads it."""
    stacks, head, current = [], "", None
    for line in block.splitlines():
        if FRAME.match(line):
            if current is None:
                current = []
                stacks.append((head, current))
            current.append(line.rstrip())
        else:
            head, current = line, None
    return stacks


def first_project_frame(project, stack):
    for line in stack:
        hit = project.search(line)
        if hit:
            return hit.group(1)
    return None


def made_by_qt(stack):
    """True when the access itself was made by Qt's code: its first frame
    past the sanitizer's own is in a Qt library."""
    callers = [line for line in stack if not SANITIZER.search(line)]
    return bool(callers) and bool(QT.search(callers[0]))


def classify(project, block):
    """(OURS, places), (QT_POOL, ()) or (LIBRARY, ()) for one report."""
    stacks = stacks_of(block)
    threads = dict(NAMED_THREAD.findall(block))
    sides = []
    for head, stack in stacks:
        hit = ACCESS.match(head)
        if hit:
            sides.append((threads.get(hit.group(1).split()[-1], ""), stack))
    # A race is ours when a frame of ours is on either access's stack; the
    # stacks that say who allocated the memory or started a thread only tell
    # where a library was called from. Other kinds of report (a lock order, a
    # leaked thread) are ours by any of their stacks.
    looked_at = [stack for _, stack in sides] if sides else [stack for _, stack in stacks]
    places = tuple(place for place in (first_project_frame(project, stack) for stack in looked_at) if place)
    if places:
        # Even where Qt made both accesses: a call of ours may have handed Qt
        # the memory, or raced with its own work, so it is read through.
        return OURS, places
    # Qt hands the rows of a paint or an image conversion to its pooled
    # threads and waits for them on futexes, which the sanitizer cannot see:
    # both accesses made by Qt's code, one of them on a pooled thread, with no
    # frame of ours on either stack, is Qt's own hand-off.
    if sides and all(made_by_qt(stack) for _, stack in sides) and any(
            name == QT_POOLED_THREAD for name, _ in sides):
        return QT_POOL, ()
    return LIBRARY, ()


def main(root, logs):
    project = project_pattern(root)
    seen = collections.Counter()
    first = {}
    counts = collections.Counter()
    suppressed = collections.Counter()
    for path in sorted(glob.glob(os.path.join(logs, "tsan*"))):
        with open(path, errors="replace") as log:
            text = log.read()
        # At exit each process lists the suppressions that matched, with counts.
        tail = text.split("ThreadSanitizer: Matched", 1)
        if len(tail) == 2:
            for line in tail[1].splitlines()[1:]:
                hit = MATCHED.match(line)
                if not hit:
                    break
                suppressed[hit.group(2)] += int(hit.group(1))
        for block in text.split("==================\n"):
            title = TITLE.search(block)
            if not title:
                continue
            kind, places = classify(project, block)
            counts[kind] += 1
            if kind != OURS:
                continue
            key = (title.group(1).strip(), places)
            seen[key] += 1
            first.setdefault(key, path)

    for (kind, places), count in sorted(seen.items(), key=lambda item: -item[1]):
        print(f"{kind} (seen {count} times; first in {os.path.basename(first[(kind, places)])})")
        for place in places:
            print(f"    {place}")
    for entry, count in suppressed.most_common():
        print(f"suppressed {count} times: {entry} (see tools/tsan.supp)")
    print(f"ThreadSanitizer: {counts[OURS]} reports with a project frame ({len(seen)} distinct); "
          f"{counts[LIBRARY]} only in libraries; {counts[QT_POOL]} in Qt's hand-offs to its pooled threads; "
          f"{sum(suppressed.values())} suppressed; logs in {logs}")
    return 1 if seen else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
