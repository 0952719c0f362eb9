#!/usr/bin/env python3
"""Prints the two tables of the heavy commands, in markdown, from the outputs
that one run of bench/command_tables.sh left in FOLDER: run.txt (what was
measured), LABEL.txt (a benchmark's output, `name: value unit` lines) and
LABEL.status (its command line, exit status and seconds, or "missing
PROGRAM").

    python3 bench/command_tables.py FOLDER
"""
import os
import re
import sys

FIGURE = re.compile(r"^([A-Za-z0-9_.\-]+): (-?[0-9]+(?:\.[0-9]+)?)(?: ([^\s#]+))?\s*(?:#.*)?$")


def read_pairs(path):
    """The `key: text` lines of a file, as a dict; empty when there is none."""
    pairs = {}
    if os.path.exists(path):
        with open(path, encoding="utf-8", errors="replace") as file:
            for line in file:
                key, sep, value = line.rstrip("\r\n").partition(": ")
                if sep:
                    pairs[key] = value
    return pairs


def read_figures(path):
    """The figures of a benchmark's output: name -> value."""
    figures = {}
    if os.path.exists(path):
        with open(path, encoding="utf-8", errors="replace") as file:
            for line in file:
                match = FIGURE.match(line.strip("\r\n"))
                if match:
                    figures[match.group(1)] = float(match.group(2))
    return figures


def read_status(path):
    """What command_tables.sh wrote of a run: program, exit, seconds, missing, timed_out."""
    status = {}
    if os.path.exists(path):
        with open(path, encoding="utf-8") as file:
            for line in file:
                key, _, value = line.strip().partition(" ")
                status[key] = value
    return status


class Run:
    """The outputs of one run of command_tables.sh."""

    def __init__(self, folder):
        self.folder = folder
        self.info = read_pairs(os.path.join(folder, "run.txt"))
        self.before = self.info.get("mode") == "before"
        self.figures = {}
        self.status = {}
        for name in sorted(os.listdir(folder)):
            base, ext = os.path.splitext(name)
            if ext == ".txt" and base != "run" and base != "tables":
                self.figures[base] = read_figures(os.path.join(folder, name))
            elif ext == ".status":
                self.status[base] = read_status(os.path.join(folder, name))

    def lines(self, label):
        path = os.path.join(self.folder, label + ".txt")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8", errors="replace") as file:
            return [line.rstrip("\r\n") for line in file]

    def failures(self):
        """The lines of every output that say something failed."""
        found = []
        for label in sorted(self.figures):
            for line in self.lines(label):
                if re.search(r"fail|could not|missing|not registered|did not", line, re.IGNORECASE):
                    found.append((label, line.strip()))
        return found

    def get(self, label, name):
        return self.figures.get(label, {}).get(name)

    def why_missing(self, label, program):
        """Why a run's figures are not there: the text a row shows instead."""
        status = self.status.get(label)
        if status is None:
            return "not run"
        if "missing" in status:
            return "not measured (no %s in this build)" % status["missing"]
        if "timed_out" in status:
            return "not measured (%s timed out after %s s; %s.txt)" % (program, status.get("seconds", "?"), label)
        if status.get("exit", "0") != "0":
            return "not measured (%s ended with %s; %s.txt)" % (program, status.get("exit"), label)
        return "not measured (%s printed no such figure; %s.txt)" % (program, label)

    def source(self, label, names):
        """Where a row's figures come from: the command line and the figure names."""
        command = self.status.get(label, {}).get("program", "")
        shown = ", ".join("`%s`" % n for n in names)
        return ("`%s`: %s" % (command, shown)) if command else shown


def ms(value):
    if value is None:
        return "?"
    if value >= 100:
        return "{:,.0f} ms".format(value)
    return "{:,.1f} ms".format(value)


def mb(value):
    return "{:,.1f} MB".format(value)


def yes_no(value):
    if value is None:
        return "not looked for"
    return "yes" if value >= 1 else "no"


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    for row in rows:
        lines.append("| " + " | ".join(cell.replace("|", "\\|") for cell in row) + " |")
    return "\n".join(lines)


# Table 1: (command, label, program, figure prefix now, figure prefix before, note)
# The before column takes the bench's way of the old client.
WINDOW_ROWS = [
    ("Get Latest of 1,500 files (20 KB each, 60 folders)", "get1500", "get_latest_answer",
     "get_latest_1500.file_by_file", "get_latest_1500.one_recursive_call"),
    ("Get Latest of 5,839 files in 861 folders (20 KB each)", "get5839", "get_latest_answer",
     "get_latest_5839_in_861.file_by_file", "get_latest_5839_in_861.one_recursive_call"),
    ("Get Latest of 10,000 files in one folder (20 KB each)", "get10000", "get_latest_answer",
     "get_latest_10000_in_1.file_by_file", "get_latest_10000_in_1.one_recursive_call"),
    ("Add File of 50 MB (one server call on one file: the window waits inside that call)", "add",
     "add_file_answer", "add_50_mb.file_by_file", "add_50_mb.one_call_each"),
    ("Check Out of a project of 1,000 files (4 KB each, one folder)", "batch", "batch_answer",
     "project_check_out_1000.file_by_file", "project_check_out_1000.one_call"),
    ("Check In of 1,000 files from a list", "batch", "batch_answer",
     "batch_check_in_1000.file_by_file", "batch_check_in_1000.one_after_another"),
]


def window_rows(run):
    rows = []
    for command, label, program, now, before in WINDOW_ROWS:
        prefix = before if run.before else now
        longest = run.get(label, prefix + ".longest_unanswered")
        if longest is None:
            why = run.why_missing(label, program)
            rows.append([command, why, why, why, run.source(label, [prefix + ".longest_unanswered"])])
            continue
        text = ms(longest)
        total = run.get(label, prefix + ".total")
        if total is not None:
            text += " (the command: %s)" % ms(total)
        call = run.get(label, "add_50_mb.one_call_each.longest_call") if label == "add" else None
        if call is not None:
            text += " (the Add call alone: %s)" % ms(call)
        names = [prefix + "." + n for n in ("longest_unanswered", "total", "progress_window", "cancel_button")]
        rows.append([command, text, yes_no(run.get(label, prefix + ".progress_window")),
                     yes_no(run.get(label, prefix + ".cancel_button")), run.source(label, names)])
    # Check In: the real command through the main window, either way; the
    # progress window is looked for from outside (progress_watch).
    command = "Check In of 50 MB (one server call on one file: the window waits inside that call)"
    longest = run.get("checkin", "checkin_50mb.longest_unanswered")
    if longest is None:
        why = run.why_missing("checkin", "checkin_answer")
        rows.append([command, why, why, why, run.source("checkin", ["checkin_50mb.longest_unanswered"])])
    else:
        text = ms(longest) + " (median of 3; worst %s; OK to done %s)" % (
            ms(run.get("checkin", "checkin_50mb.longest_unanswered.worst")), ms(run.get("checkin", "checkin_50mb.ok_to_done")))
        watch = run.figures.get("checkin-progress", {})
        progress, cancel = watch.get("progress_window"), watch.get("cancel_button")
        source = run.source("checkin", ["checkin_50mb.longest_unanswered", ".worst", "checkin_50mb.ok_to_done"])
        source += "; `progress_watch --program checkin_answer.exe`: `progress_window`, `cancel_button`"
        rows.append([command, text, yes_no(progress), yes_no(cancel), source])
    return rows


def one_folder_notes(run):
    """The server's own time per file of Get Latest into one folder (server_get_one_folder)."""
    label = "onefolder"
    figures = run.figures.get(label, {})
    way = "one_recursive_call" if run.before else "file_by_file"
    notes = []
    for drive, where in (("temp_drive", "%TEMP% (C:)"), ("build_tree", "the build tree (Z:)")):
        name = "get_10000.%s.%s" % (drive, way)
        if name in figures:
            notes.append("- Get Latest of 10,000 files of 1 KB in one folder into %s, %s: %s, %.0f us a file (%s)" % (
                where, way.replace("_", " "), ms(figures[name]), figures.get(name + ".per_file", 0),
                run.source(label, [name, name + ".per_file"])))
    if not notes:
        notes.append("- Get Latest of 10,000 files of 1 KB in one folder, the server's time a file: %s" %
                     run.why_missing(label, "server_get_one_folder"))
    return notes


def floor_row(run, command, label, key, floor_text, extra=None):
    """A command_floors row: KEY_ms against KEY_floor_ms."""
    now, floor = run.get(label, key + "_ms"), run.get(label, key + "_floor_ms")
    if now is None or floor is None:
        why = run.why_missing(label, "command_floors")
        return [command, why, floor_text, "", run.source(label, [key + "_ms"])]
    floor_cell = "%s: %s" % (floor_text, ms(floor))
    names = [key + "_ms", key + "_floor_ms"]
    if extra:
        value = run.get(label, extra[1])
        if value is not None:
            floor_cell += "; %s: %s" % (extra[0], ms(value))
            names.append(extra[1])
    return [command, ms(now), floor_cell, "%.2f" % (now / floor if floor else 0), run.source(label, names)]


def memory_row(run, label, what, size_mb):
    key = "%s_%dmb" % (what, size_mb)
    private = run.get(label, key + "_private_above_idle_mb")
    working = run.get(label, key + "_working_set_above_idle_mb")
    idle = run.get(label, "large_%dmb_idle_private_mb" % size_mb)
    idle_ws = run.get(label, "large_%dmb_idle_working_set_mb" % size_mb)
    command = "Server memory during %s of %d MB (above idle)" % ("the check in" if what == "checkin" else "the get", size_mb)
    if private is None or working is None:
        why = run.why_missing(label, "command_floors")
        return [command, why, "", "", run.source(label, [key + "_private_above_idle_mb"])]
    now = "+%s private, +%s working set" % (mb(private), mb(working))
    floor = "the file: %d MB (idle: %s private, %s working set)" % (size_mb, mb(idle or 0), mb(idle_ws or 0))
    ratio = "%.2f of the file's size" % (private / size_mb)
    names = [key + "_private_above_idle_mb", key + "_working_set_above_idle_mb", "large_%dmb_idle_private_mb" % size_mb]
    return [command, now, floor, ratio, run.source(label, names)]


class FloorSizes:
    """The sizes command_floors ran with, from the line it starts with."""

    SIZES = re.compile(r"^command_floors: (\d+) files in (\d+) folders of (\d+) KB, (\d+) and (\d+) MB, (\d+) adds")

    def __init__(self, run):
        self.files, self.folders, self.kb, self.small, self.large, self.adds = 5000, 200, 20, 50, 500, 1000
        for line in run.lines("floors"):
            match = self.SIZES.match(line)
            if match:
                self.files, self.folders, self.kb, self.small, self.large, self.adds = map(int, match.groups())
                break

    def tree(self):
        return "{:,} files in {:,} folders ({:.0f} MB)".format(self.files, self.folders, self.files * self.kb * 1024 / 1e6)


def floors_rows(run):
    label = "floors"
    size = FloorSizes(run)
    small, large = size.small, size.large
    adds = "{:,}".format(size.adds)
    rows = [
        floor_row(run, "Get Latest of %s into an empty folder" % size.tree(), label,
                  "get_tree_empty", "read+write loop", ("CopyFileW", "get_tree_empty_floor_copyfile_ms")),
        floor_row(run, "the same, every copy up to date", label, "get_tree_up_to_date", "read + SHA-256 of each copy"),
        floor_row(run, "the same, 10 % changed elsewhere", label, "get_tree_tenth_changed",
                  "read + SHA-256 of each, write the tenth"),
        floor_row(run, "Check In of %d MB" % small, label, "checkin_%dmb" % small, "CopyFileW + flush"),
        floor_row(run, "Check In of %d MB" % large, label, "checkin_%dmb" % large, "CopyFileW + flush"),
        floor_row(run, "Get of that %d MB version" % small, label, "get_%dmb" % small, "CopyFileW"),
        floor_row(run, "Get of that %d MB version" % large, label, "get_%dmb" % large, "CopyFileW"),
        memory_row(run, label, "checkin", small),
        memory_row(run, label, "get", small),
        memory_row(run, label, "checkin", large),
        memory_row(run, label, "get", large),
        floor_row(run, "%s adds, one call each" % adds, label, "adds", "write and flush %s files" % adds),
    ]
    first, last = run.get(label, "adds_first_100_each_ms"), run.get(label, "adds_last_100_each_ms")
    command = "the last 100 of the %s adds against the first 100 (each)" % adds
    if first is None or last is None:
        why = run.why_missing(label, "command_floors")
        rows.append([command, why, "", "", run.source(label, ["adds_last_100_each_ms"])])
    else:
        rows.append([command, ms(last), "the first 100: %s" % ms(first), "%.2f" % (last / first if first else 0),
                     run.source(label, ["adds_last_100_each_ms", "adds_first_100_each_ms"])])
    full, empty = run.get(label, "adds_into_full_each_ms"), run.get(label, "adds_into_empty_each_ms")
    held = run.get(label, "adds_into_full_held")
    command = "an add into a project of 10,000 files against one into an empty project (each)"
    if full is None or empty is None:
        why = run.why_missing(label, "command_floors")
        if label in run.status and run.figures.get(label):
            why = "not measured (no adds into a project of 10,000 files in this build's command_floors)"
        rows.append([command, why, "", "", run.source(label, ["adds_into_full_each_ms"])])
    else:
        if held is not None:
            command = "an add into a project of {:,.0f} files against one into an empty project (each)".format(held)
        rows.append([command, ms(full), "into an empty project: %s" % ms(empty), "%.2f" % (full / empty if empty else 0),
                     run.source(label, ["adds_into_full_each_ms", "adds_into_empty_each_ms", "adds_into_full_held"])])
    rows.append(start_row(run))
    rows.append(floor_row(run, "Open and log in at 600,000 iterations", label, "open_login", "one PBKDF2"))
    return rows


def start_row(run):
    label = "start"
    start, floor = run.get(label, "start.best"), run.get(label, "floor.best")
    nodes = run.get(label, "start.tree_nodes")
    items = run.get(label, "database.items")
    command = "Korvane's start on 100,000 items to a tree with nodes"
    if start is None or floor is None:
        why = run.why_missing(label, "korvane_start")
        return [command, why, "bare window, empty tree + one PBKDF2", "", run.source(label, ["start.best"])]
    if items is not None and nodes is not None:
        command = "Korvane's start on {:,.0f} items to a tree with {:,.0f} nodes (best of 3)".format(items, nodes)
    floor_cell = "bare window, empty tree + one PBKDF2: %s" % ms(floor)
    filled = run.get(label, "bare_window_with_nodes.median")
    names = ["start.best", "floor.best", "start.tree_nodes"]
    if filled is not None:
        floor_cell += "; bare window with as many nodes: %s (median)" % ms(filled)
        names.append("bare_window_with_nodes.median")
    return [command, ms(start), floor_cell, "%.2f" % (start / floor if floor else 0), run.source(label, names)]


def describe(run):
    info = run.info
    if run.before:
        what = ("**Before**: the server (`sourcesafe.dll`) and `vssdb` of %s, registered in a copy of the prefix "
                "(`%s`), run by the benchmark programs of %s; the window table takes each bench's way of the old "
                "client (Get Latest as one recursive server call, Add File as one call with nothing pumped; Check In "
                "through the main window as it is)." % (
                    info.get("server_revision", "?"), info.get("registered_server", "?"), info.get("benches_revision", "?")))
    else:
        what = ("**After**: the build of %s (server registered: `%s`), Korvane's way of each command (Get Latest and "
                "Add File one call a file under the progress window)." % (
                    info.get("benches_revision", "?"), info.get("registered_server", "?")))
    dirty = info.get("benches_dirty", "0")
    if dirty not in ("0", ""):
        what += " The benchmarks' tree had %s changed files." % dirty
    return "\n".join([
        what,
        "Taken %s on %s; load average %s before, %s after. Outputs: `%s`." % (
            info.get("date", "?"), info.get("machine", "?"), info.get("load_before", "?"), info.get("load_after", "?"),
            run.folder),
    ])


def main():
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    run = Run(os.path.abspath(sys.argv[1]))
    print(describe(run))
    print()
    print("Table 1: the main window asked every 10 ms from another thread (AnswerWatch); the longest wait for "
          "an answer. Progress and Cancel: whether a window with a progress bar and a button of id 2 showed.")
    print()
    print(table(["Command", "Window did not answer for", "Progress", "Cancel", "Source"], window_rows(run)))
    print()
    print("\n".join(one_folder_notes(run)))
    print()
    print("Table 2: through the server's vtables beside each command's floor in the same process, best of 3 "
          "interleaved (command_floors); Korvane's start in fresh processes (korvane_start).")
    print()
    print(table(["Command", "Now", "Floor", "Ratio", "Source"], floors_rows(run)))
    failures = run.failures()
    if failures:
        print()
        print("What the runs said failed:")
        print()
        for label, line in failures:
            print("- %s.txt: %s" % (label, line))
    return 0


if __name__ == "__main__":
    sys.exit(main())
