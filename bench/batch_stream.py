#!/usr/bin/env python3
"""The batch job's long ranges beside a streaming C program, measured in the same run.

Each round runs every job once, in a new order each round, its output to /dev/null; a job's
figures are the medians over the rounds of its wall time and its peak resident memory (the
kernel's maxrss of that process alone).

    bench/batch_stream.py BUILD [--rounds N] [--before OTHER_BUILD]

BUILD holds src/zamancark and bench/batch_stream_peer; --before adds the jobs of another build
(an earlier commit's, say) to the same rounds.
"""
import argparse
import os
import random
import statistics
import sys
import time

BIRTH = "05/03/1970"
CENTURY = ["--from", "2000-01-01", "--days", "36525"]
YEAR = ["--from", "2000-01-01", "--days", "366"]


def spawn(argv, stderr=None):
    """The wall seconds of one process, its output to /dev/null."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 1)]
    if stderr is not None:
        actions.append((os.POSIX_SPAWN_DUP2, stderr, 2))
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status, _ = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    os.close(devnull)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(argv)}")
    return seconds


def run(argv):
    """Wall seconds and peak resident KiB of one process. The memory is a second run's under
    time(1): a process spawned from here would count this interpreter's pages in its peak until
    its exec, where time's small child counts almost nothing of its own."""
    seconds = spawn(argv)
    read, write = os.pipe()
    spawn(["/usr/bin/time", "-f", "%M"] + argv, stderr=write)
    os.close(write)
    with os.fdopen(read) as report:
        kib = int(report.read().split()[-1])
    return seconds, kib


def jobs(build, tag):
    program = os.path.join(build, "src", "zamancark")
    ours = [program, "--birth", BIRTH]
    return {
        f"{tag}100-year CSV": ours + CENTURY + ["--format", "csv"],
        f"{tag}100-year JSON": ours + CENTURY + ["--format", "json"],
        f"{tag}100-year table": ours + CENTURY,
        f"{tag}100-year SVG": ours + CENTURY + ["--svg", "-"],
        f"{tag}one-year --ics": ours + YEAR + ["--ics", "-"],
        f"{tag}one-year CSV": ours + YEAR + ["--format", "csv"],
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--before")
    args = parser.parse_args()
    peer = os.path.join(args.build, "bench", "batch_stream_peer")
    table = {"C peer, 100-year CSV": [peer, "05", "03", "1970", "2000", "1", "1", "36525"]}
    table.update(jobs(args.build, ""))
    if args.before:
        table.update(jobs(args.before, "before: "))
    times = {name: [] for name in table}
    memory = {name: [] for name in table}
    for _ in range(args.rounds):
        names = list(table)
        random.shuffle(names)
        for name in names:
            seconds, kib = run(table[name])
            times[name].append(seconds)
            memory[name].append(kib)
    ms = {name: statistics.median(values) * 1000 for name, values in times.items()}
    mib = {name: statistics.median(values) / 1024 for name, values in memory.items()}
    peer_name = "C peer, 100-year CSV"
    print(f"{args.rounds} rounds, medians")
    print(f"{'job':34} {'time ms':>9} {'peak RSS MiB':>13} {'time/peer':>10} {'RSS/peer':>9}")
    for name in table:
        print(f"{name:34} {ms[name]:9.2f} {mib[name]:13.2f} {ms[name] / ms[peer_name]:10.2f} "
              f"{mib[name] / mib[peer_name]:9.2f}")
    for tag in [""] + (["before: "] if args.before else []):
        ratio = ms[f"{tag}one-year --ics"] / ms[f"{tag}one-year CSV"]
        print(f"{tag}one-year --ics / one-year CSV, time: {ratio:.2f}")


if __name__ == "__main__":
    main()
