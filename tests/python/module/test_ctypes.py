import ctypes
import os
import pathlib

import pytest

import quorvexpy as qp
from quorvexpy import Env, Model, QuorvexError

TESTDATA = pathlib.Path(__file__).resolve().parents[2] / "data"


@pytest.fixture(scope="module")
def lib():
    """The solver library the module was loaded with, for calls through the raw pointers."""
    return ctypes.CDLL(os.path.join(os.path.dirname(qp.__file__), "libquorvex.so"))


def num_vars(lib, pointer):
    count = ctypes.c_int(-1)
    code = lib.QVXgetintattr(ctypes.c_void_p(pointer), b"NumVars", ctypes.byref(count))
    return code, count.value


def test_each_access_makes_a_new_view_class():
    m = Model()
    first, second = m.ctypes, m.ctypes
    assert type(first) is not type(second)
    assert type(first).__name__ == "CModelType" and type(first).__qualname__ == "ctypes.<locals>.CModelType"
    assert type(first).__module__ == "quorvexpy" and type(first).__bases__ == (object,)
    members = [name for name in vars(type(first)) if not name.startswith("__") or name == "__init__"]
    assert members == ["__init__", "env", "data", "datap", "reload"]
    assert first.model_ is m


def test_data_is_the_library_model_pointer(lib):
    m = qp.read(str(TESTDATA / "sample" / "exmip1.mps"))
    view = m.ctypes
    assert num_vars(lib, view.data.value) == (0, m.NumVars)
    assert view.datap[0] == view.data.value
    assert ctypes.addressof(view.data) == view.mptr_.value


def test_properties_are_read_only():
    view = Model().ctypes
    for name in ("env", "data", "datap"):
        with pytest.raises(TypeError, match="Value is readonly"):
            setattr(view, name, None)
    view.model_ = None  # plain attributes


def test_env_is_the_environment_the_model_was_made_under(lib):
    env = Env()
    own = Model(env=env).ctypes.env.value
    default = Model().ctypes.env.value
    assert own and default and own != default
    assert qp.read(str(TESTDATA / "sample" / "exmip1.mps")).ctypes.env.value == default


def test_shell_has_no_model_pointer():
    shell = Model(empty=True)
    assert shell.ctypes.data.value is None
    with pytest.raises(QuorvexError):
        shell.ctypes.reload()
    shell.dispose()
    bare = Model.__new__(Model)
    assert bare.ctypes.env.value is None and bare.ctypes.data.value is None


def test_adopting_a_model_read_through_the_library(lib):
    m = Model(empty=True)
    pointer = ctypes.c_void_p()
    assert lib.QVXreadmodel(m.ctypes.env, str(TESTDATA / "netlib" / "afiro.mps.gz").encode(),
                            ctypes.byref(pointer)) == 0
    m.ctypes.data.value = pointer.value
    m.ctypes.reload()
    assert len(m.getVars()) == m.NumVars == 32 and len(m.getConstrs()) == m.NumConstrs == 27
    assert m.Params is m.params is not None
    m.dispose()
    assert num_vars(lib, pointer.value)[0] != 0  # freed once, by the model that adopted it
    m.dispose()


def test_reload_after_dispose_is_refused_and_dispose_stays_quiet():
    m = qp.read(str(TESTDATA / "sample" / "exmip1.mps"))
    x = m.getVars()[0]
    m.dispose()
    for _ in range(2):
        with pytest.raises(QuorvexError, match="disposed"):
            m.ctypes.reload()
        assert m.dispose() is None
    with pytest.raises(QuorvexError, match="disposed"):
        x.LB


def test_replacing_the_pointer_cuts_off_the_old_handles(lib):
    first = qp.read(str(TESTDATA / "sample" / "exmip1.mps"))
    second = qp.read(str(TESTDATA / "netlib" / "afiro.mps.gz"))
    old = first.getVars()[0]
    old_pointer = first.ctypes.data.value
    first.ctypes.data.value = second.ctypes.data.value
    second.ctypes.data.value = old_pointer  # hand the old model over, so both stay owned once
    first.ctypes.reload()
    second.ctypes.reload()
    assert first.NumVars == 32 and second.NumVars == len(second.getVars())
    with pytest.raises(QuorvexError):
        old.LB


def test_reload_of_a_foreign_object_is_refused():
    view = Model().ctypes
    view.model_ = 5
    with pytest.raises(TypeError, match="Cannot convert int to quorvexpy.Model"):
        view.reload()
