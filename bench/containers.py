"""Index containers at scale: a tuplelist and a tupledict of 1e6 three-field keys, the first query (which builds the
index) and repeated queries with one and two wildcards, against a plain scan of the rows.

Run by hand: python bench/containers.py [side]   (side**3 rows, 100 by default)
"""
import gc
import itertools
import sys
import time
import tracemalloc

import quorvexpy as q


def timed(action, repeat=1):
    gc.collect()
    start = time.perf_counter()
    for _ in range(repeat):
        result = action()
    return (time.perf_counter() - start) / repeat, result


def line(label, seconds, note=""):
    print(f"  {label:<44} {seconds * 1e3:10.3f} ms  {note}")


def index_memory(make, query):
    container = make()
    gc.collect()
    tracemalloc.start()
    container.select(*query)
    size, _ = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    return size


def queries(container, rows, label):
    patterns = [
        ("two wildcards  (5, *, *)", (5, "*", "*"), lambda r: r[0] == 5),
        ("one wildcard   (5, *, 7)", (5, "*", 7), lambda r: r[0] == 5 and r[2] == 7),
        ("one wildcard   (*, 5, 7)", ("*", 5, 7), lambda r: r[1] == 5 and r[2] == 7),
        ("alternatives   ([1, 2, 3], *, 7)", ([1, 2, 3], "*", 7), lambda r: r[0] in (1, 2, 3) and r[2] == 7),
        ("no wildcard    (5, 6, 7)", (5, 6, 7), lambda r: r == (5, 6, 7)),
    ]
    print(f"{label}: repeated queries (index built), mean of 20")
    for name, query, predicate in patterns:
        seconds, result = timed(lambda: container.select(*query), repeat=20)
        scan, expected = timed(lambda: [r for r in rows if predicate(r)], repeat=2)
        assert len(result) == len(expected)
        line(name, seconds, f"{len(result):6d} rows   plain scan {scan * 1e3:8.1f} ms")


def main():
    side = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    rows = list(itertools.product(range(side), range(side), range(side)))
    n = len(rows)
    print(f"{n} rows of three fields, Python {sys.version.split()[0]}")

    seconds, tl = timed(lambda: q.tuplelist(rows))
    line("tuplelist(rows)", seconds)
    seconds, _ = timed(lambda: tl.select(5, "*", "*"))
    line("first select (5, *, *): builds the index", seconds)
    queries(tl, rows, "tuplelist")
    seconds, _ = timed(lambda: (5, 6, 7) in tl, repeat=20)
    line("membership (5, 6, 7) in tl", seconds)
    tl.append((0, 0, 0))
    seconds, _ = timed(lambda: tl.select(5, "*", 7))
    line("select after append: rebuilds the index", seconds)
    memory = index_memory(lambda: q.tuplelist(rows), (5,))
    print(f"  index memory {memory / 2 ** 20:.1f} MiB, {memory / n / 3:.0f} bytes per row and position")

    values = [float(i) for i in range(n)]

    def fill():
        td = q.tupledict()
        for key, value in zip(rows, values):
            td[key] = value
        return td

    seconds, td = timed(fill)
    line("tupledict filled by item assignment", seconds, f"{seconds / n * 1e9:.0f} ns per key")
    seconds, _ = timed(lambda: td.select(5, "*", "*"))
    line("first select (5, *, *): builds keys and index", seconds)
    queries(td, rows, "tupledict")
    if hasattr(q, "quicksum"):
        seconds, _ = timed(lambda: td.sum(5, "*", "*"), repeat=5)
        line("sum (5, *, *)", seconds)
        coeffs = {key: 2.0 for key in rows[: side * side]}
        seconds, _ = timed(lambda: td.prod(coeffs, 0, "*", "*"), repeat=5)
        line("prod over (0, *, *)", seconds)


if __name__ == "__main__":
    main()
