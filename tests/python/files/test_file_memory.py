"""Reading a file takes memory for the model, not for the text: a small compressed model file of half a gigabyte of
blank lines or comments reads under an address-space limit, and an endless source that is not text behind a model,
start, solution or parameter file's name is refused early."""
import bz2
import os
import subprocess
import sys
import textwrap
import zlib

import pytest

LP = b"Minimize\n obj: x\nSubject To\n c: x >= 1\nEnd\n"
MPS = b"NAME tiny\nROWS\n N obj\n G c\nCOLUMNS\n x obj 1 c 1\nRHS\n rhs c 1\nENDATA\n"
BLOCK = 64 << 20
BLOCKS = 8  # half a gigabyte of text in all

# Run in a process of its own: the address space it may add to what it has after start-up is set before the read.
READ_UNDER_LIMIT = textwrap.dedent("""
    import resource, sys
    import quorvexpy as qp
    env = qp.Env(params={"OutputFlag": 0})
    with open("/proc/self/status") as status:
        size = next(int(line.split()[1]) for line in status if line.startswith("VmSize")) * 1024
    resource.setrlimit(resource.RLIMIT_AS, (size + (192 << 20),) * 2)
    path = sys.argv[1]
    try:
        if any(kind in path for kind in (".mst", ".sol", ".prm")):
            m = qp.Model(env=env)
            m.addVar(name="x")
            m.read(path)
        else:
            m = qp.read(path, env)
            print("read", m.NumVars, m.NumConstrs)
    except qp.QuorvexError as e:
        print("refused", e.errno, e)
""")


def read_under_limit(path):
    run = subprocess.run([sys.executable, "-c", READ_UNDER_LIMIT, str(path)], capture_output=True, text=True,
                         timeout=120)
    assert run.returncode == 0, run.stderr[-2000:]
    return run.stdout.strip().splitlines()[-1]


def compressed(suffix, head, filler, tail):
    """head, BLOCKS times BLOCK bytes of filler and tail, compressed as one stream per part (readers take them in
    turn), so that the filler is compressed once."""
    if suffix == ".bz2":
        pack = lambda data: bz2.compress(data, 9)
    else:
        pack = lambda data: zlib.compress(data, 9, wbits=31)
    return pack(head) + pack(filler * BLOCK) * BLOCKS + pack(tail)


# name: (head, filler, tail)
BLANK_FILES = {
    "blank_lines.lp.bz2": (b"\\ blank lines first\n", b"\n", LP),
    "long_comment.lp.gz": (b"\\", b" ", b"\n" + LP),
    "blank_lines.mps.gz": (MPS[:15], b"\n", MPS[15:]),
    "blanks_after.lp.gz": (LP, b"\n", b""),
}


@pytest.mark.parametrize("name", BLANK_FILES)
def test_gigabytes_of_blanks_read_in_bounded_memory(name, tmp_path):
    head, filler, tail = BLANK_FILES[name]
    path = tmp_path / name
    path.write_bytes(compressed(os.path.splitext(name)[1], head, filler, tail))
    assert path.stat().st_size < 4 << 20
    assert read_under_limit(path) == "read 1 1"


@pytest.mark.parametrize("name", ["zero.lp.gz", "zero.mps", "zero.cbf.bz2", "zero.dat-s", "zero.mst.gz", "zero.sol",
                                  "zero.prm"])
def test_an_endless_source_behind_a_model_file_name_is_refused(name, tmp_path):
    path = tmp_path / name
    path.symlink_to("/dev/zero")
    outcome = read_under_limit(path)
    assert outcome.startswith("refused"), outcome
    assert "NUL byte" in outcome or "bzip2 data is damaged" in outcome, outcome
