"""The BLAS and LAPACK the semidefinite engines call, as the dynamic linker resolves them in a user's process."""
import ctypes
import pathlib
import re

import pytest

BINDING = re.compile(r"binding file (\S+) \[\d+\] to (\S+) \[\d+\]: normal symbol `(\w+_)'")
NEEDED = re.compile(r"file=(\S+) \[\d+\];  needed by (\S+) \[\d+\]$", re.M)


def test_both_engines_call_the_blas_linked_with_the_library_and_start_no_threads(run_python, tmp_path):
    # An unbounded model on which the first engine ends on objectives that do not meet, so that the second one runs
    # as well: min -X01 st X00 = 1.
    result = run_python("""
        import os
        import numpy as np, scipy.sparse as sp
        import quorvexpy as qp
        m = qp.Model()
        X = m.addPsdVar(obj=np.array([[0.0, -0.5], [-0.5, 0.0]]))
        m.addConstr(sp.coo_matrix(([1.0], ([0], [0])), shape=(2, 2)) * X == 1)
        threads = len(os.listdir("/proc/self/task"))
        m.optimize()
        print(m.Status == qp.QVX.UNBOUNDED, len(os.listdir("/proc/self/task")) - threads)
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
