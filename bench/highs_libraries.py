"""Two or more builds of the HiGHS library side by side in one process, on the miplib3 MIPs of tests/data.

Run by hand:
    python bench/highs_libraries.py [--repeat N] [--cap SECONDS] [--only NAME,...] LIB [LIB ...]
Each LIB, optionally written NAME=LIB to label its column, is an install prefix of ours (its
lib/libhighs-quorvex.so.* is loaded), a path to a shared library, or "highspy" for the HiGHS inside the installed
highspy wheel. The first LIB is the reference every other one is
compared with. Each library solves each instance with one thread and no output, N times, the libraries taking turns
in an order that rotates with every repeat, so that a slow spell of a shared machine lands on all of them alike. The
time is the calling thread's CPU time of the solve alone (the read is left out); the best of the N counts. The table
shows the times, each library's ratio to the reference, and the geometric mean of the ratios; "!" marks an objective
that differs from the reference's beyond the MIP gap, "~" a differing node count (another search path, so the ratio
compares two searches, not two builds of one search).

The libraries are driven through HiGHS's C++ class (highspy's extension exports no C API): the exported members of
Highs are called by their mangled names, a std::string argument is a string object laid out by hand that points at
a ctypes buffer (the callee only reads it), and the object lives in a buffer of ours and is ended through its
vtable. That layout is HiGHS 1.16's (a std::string argument, the object's size): a library of another release is
refused. Neither highspy nor quorvexpy is imported: each library resolves its own symbols.
"""
import argparse
import ctypes
import glob
import math
import os
import sys
import time

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "miplib3")

STR = "RKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"
OBJECT_BYTES = 1 << 20  # sizeof(Highs) is about 24 kB in 1.16; room to spare for a build that differs


class String(ctypes.Structure):
    """libstdc++'s std::string: pointer, length, then the capacity or the short-string buffer."""
    _fields_ = [("data", ctypes.c_char_p), ("size", ctypes.c_size_t), ("capacity", ctypes.c_size_t),
                ("pad", ctypes.c_size_t)]


def string(text):
    raw = text.encode()
    return String(raw, len(raw), len(raw), 0)


class Library:
    def __init__(self, spec):
        label, _, spec = spec.rpartition("=")
        self.path = self.locate(spec)
        self.name = label or (spec if spec == "highspy" else os.path.basename(os.path.normpath(spec)))
        lib = ctypes.CDLL(self.path, mode=os.RTLD_LOCAL)
        release = tuple(getattr(lib, f"_Z17highsVersion{part}v")() for part in ("Major", "Minor", "Patch"))
        if release[:2] != (1, 16):
            sys.exit(f"{self.path} is HiGHS {'.'.join(map(str, release))}; this benchmark drives 1.16")

        def member(symbol, *argtypes):
            f = getattr(lib, symbol)
            f.argtypes = [ctypes.c_void_p, *argtypes]
            f.restype = ctypes.c_int
            return f

        ref = ctypes.POINTER(String)
        self.construct = member("_ZN5HighsC1Ev")
        self.read = member(f"_ZN5Highs9readModelE{STR}", ref)
        self.run = member("_ZN5Highs3runEv")
        self.set_int = member(f"_ZN5Highs14setOptionValueE{STR}i", ref, ctypes.c_int)
        self.set_bool = member(f"_ZN5Highs14setOptionValueE{STR}b", ref, ctypes.c_bool)
        self.set_double = member(f"_ZN5Highs14setOptionValueE{STR}d", ref, ctypes.c_double)
        self.info_double = member(f"_ZNK5Highs12getInfoValueE{STR}Rd", ref, ctypes.POINTER(ctypes.c_double))
        self.info_long = member(f"_ZNK5Highs12getInfoValueE{STR}Rl", ref, ctypes.POINTER(ctypes.c_int64))
        self.info_int = member(f"_ZNK5Highs12getInfoValueE{STR}Ri", ref, ctypes.POINTER(ctypes.c_int))

    @staticmethod
    def locate(spec):
        if spec == "highspy":
            import importlib.util
            where = os.path.dirname(importlib.util.find_spec("highspy").origin)
            return glob.glob(os.path.join(where, "_core*.so"))[0]
        if os.path.isdir(spec):
            found = sorted(glob.glob(os.path.join(spec, "lib", "libhighs-quorvex.so.*")))
            if not found:
                sys.exit(f"{spec}: no lib/libhighs-quorvex.so.* in this prefix")
            return found[0]
        return spec

    def solve(self, path, cap):
        """Thread CPU seconds of the solve, objective, node count, and whether the MIP ended optimal."""
        obj = ctypes.create_string_buffer(OBJECT_BYTES)
        self.construct(obj)
        try:
            self.set_bool(obj, string("output_flag"), False)
            self.set_int(obj, string("threads"), 1)
            self.set_double(obj, string("time_limit"), float(cap))
            if self.read(obj, string(path)) != 0:
                sys.exit(f"{self.name} could not read {path}")
            t = time.thread_time()
            status = self.run(obj)
            dt = time.thread_time() - t
            value, nodes, gap = ctypes.c_double(), ctypes.c_int64(), ctypes.c_double()
            self.info_double(obj, string("objective_function_value"), ctypes.byref(value))
            self.info_long(obj, string("mip_node_count"), ctypes.byref(nodes))
            self.info_double(obj, string("mip_gap"), ctypes.byref(gap))
            return dt, value.value, nodes.value, status == 0 and gap.value <= 1e-4 + 1e-12
        finally:
            # The virtual destructor's first vtable entry ends the object without freeing its storage (ours).
            vtable = ctypes.cast(obj, ctypes.POINTER(ctypes.POINTER(ctypes.c_void_p))).contents
            ctypes.CFUNCTYPE(None, ctypes.c_void_p)(vtable[0])(obj)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("libs", nargs="+")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--cap", type=float, default=60.0)
    ap.add_argument("--only", default="", help="comma-separated instance names")
    args = ap.parse_args()
    libs = [Library(spec) for spec in args.libs]
    files = sorted(glob.glob(os.path.join(DATA, "*.mps.gz")))
    if args.only:
        files = [f for f in files if os.path.basename(f).split(".")[0] in args.only.split(",")]
    for lib in libs:  # one untimed solve each, so that first-use costs land in no row
        lib.solve(files[0], args.cap)

    width = max(10, *(len(lib.name) for lib in libs))
    print(f"{'instance':10s} " + " ".join(f"{lib.name[-width:]:>{width}s}" for lib in libs) +
          "".join(f" {'ratio' + str(i):>8s}" for i in range(1, len(libs))))
    logs = [[] for _ in libs[1:]]
    for path in files:
        best = [math.inf] * len(libs)
        result = [None] * len(libs)
        for rep in range(args.repeat):
            for k in range(len(libs)):
                i = (k + rep) % len(libs)
                dt, value, nodes, optimal = libs[i].solve(path, args.cap)
                best[i] = min(best[i], dt)
                result[i] = (value, nodes, optimal)
        ref_value, ref_nodes, _ = result[0]
        cells = []
        for i in range(1, len(libs)):
            ratio = best[i] / best[0]
            value, nodes, optimal = result[i]
            mark = ""
            if abs(value - ref_value) > 1e-4 * max(1.0, abs(value), abs(ref_value)):
                mark += "!"
            if nodes != ref_nodes:
                mark += "~"
            if not (optimal and result[0][2]):
                mark += "?"  # a capped solve: the ratio is no speed ratio
            else:
                logs[i - 1].append(math.log(ratio))
            cells.append(f"{ratio:7.3f}{mark:1s}")
        name = os.path.basename(path).split(".")[0]
        print(f"{name:10s} " + " ".join(f"{b:{width}.3f}" for b in best) + " " + " ".join(cells), flush=True)
    print(f"{'geomean':10s} " + " " * ((width + 1) * len(libs) - 1) + " " +
          " ".join(f"{math.exp(sum(l) / len(l)) if l else math.nan:7.3f} " for l in logs))


if __name__ == "__main__":
    main()
