# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints every result line of one bench run again, together, at the end."""
import json
import sys

import benchlib as b


def main(path):
    try:
        with open(path) as f:
            recs = [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        recs = []
    print("\n==== Tallowick benchmarks: figure; baseline from the same run; ratio; target ====")
    for r in recs:
        print(b.format_record(r))
    failed = [r for r in recs if r["passed"] is False]
    print(f"==== {len(recs)} figures, {len(failed)} missing their target ====")


if __name__ == "__main__":
    main(sys.argv[1])
