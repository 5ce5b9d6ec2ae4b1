"""The BLAS and LAPACK the semidefinite engines call, as the dynamic linker resolves them in a user's process."""
import ctypes
import pathlib
import re

import pytest

from test_psd_solve import DENSE_GRAPHS

BINDING = re.compile(r"binding file (\S+) \[\d+\] to (\S+) \[\d+\]: normal symbol `(\w+_)'")
NEEDED = re.compile(r"file=(\S+) \[\d+\];  needed by (\S+) \[\d+\]$", re.M)


def test_both_engines_call_the_blas_linked_with_the_library_and_start_no_threads(run_python, tmp_path):
    _, n, neighbours = DENSE_GRAPHS[1]
    # A theta program the first engine stops short on, so that the second one runs as well.
    result = run_python(f"""
        import os
        import numpy as np, scipy.sparse as sp
        import quorvexpy as qp
        n, neighbours = {n}, {neighbours!r}
        edges = [(a, int(b)) for a, row in enumerate(neighbours.split(";")) for b in row.split(",") if b]
        m = qp.Model()
        X = m.addPsdVar(obj=np.ones((n, n)))
        m.addConstr(np.eye(n) * X == 1)
        for a, b in edges:
            m.addConstr(sp.coo_matrix(([0.5, 0.5], ([a, b], [b, a])), shape=(n, n)) * X == 0)
        m.ModelSense = qp.QVX.MAXIMIZE
        threads = len(os.listdir("/proc/self/task"))
        m.optimize()
        print(m.Status == qp.QVX.OPTIMAL, len(os.listdir("/proc/self/task")) - threads)
    """, env={"LD_DEBUG": "files,bindings", "LD_DEBUG_OUTPUT": str(tmp_path / "ld")})
    assert result.returncode == 0, result.stderr
    assert "second interior point method" in result.stdout
    assert result.stdout.split()[-2:] == ["True", "0"], result.stdout

    trace = "".join(p.read_text() for p in tmp_path.glob("ld.*"))
    engines = {"libdsdp": set(), "libsdp": set()}
    for caller, callee, _ in BINDING.findall(trace):
        for prefix, callees in engines.items():
            if pathlib.Path(caller).name.startswith(prefix):
                callees.add(callee)
    assert engines["libdsdp"] and engines["libdsdp"] == engines["libsdp"], engines
    linked = {name for name, by in NEEDED.findall(trace) if pathlib.Path(by).name == "libquorvex.so"}
    if not any(name.startswith("libopenblas") for name in linked):
        pytest.skip("built without OpenBLAS: the engines run on the system's BLAS and LAPACK")
    (blas,) = engines["libdsdp"]
    assert pathlib.Path(blas).name.startswith("libopenblas")
    assert ctypes.CDLL(blas).openblas_get_parallel() == 0  # the serial build: no threads to share a machine with
