import pathlib

import numpy as np
import pytest

import quorvexpy as qp
from quorvexpy import QVX, Model, QuorvexError

TESTDATA = pathlib.Path(__file__).resolve().parents[2] / "data"


@pytest.fixture
def model(quiet_env):
    return qp.read(str(TESTDATA / "sample" / "exmip1.mps"), quiet_env)


def test_model_attributes_through_attribute_syntax(model):
    model.modelname = "m1"
    assert model.ModelName == "m1" and model.getAttr("modelname") == "m1"
    model.setAttr("ModelName", "m2")
    assert model.MODELNAME == "m2"
    assert isinstance(model.NumVars, np.integer) and model.numvars == model.getAttr("NumVars")
    with pytest.raises(AttributeError):
        del model.modelname


@pytest.mark.parametrize("name", ["NoSuchAttr", "X", "Params_x"])
def test_unknown_or_foreign_kind_names_raise_attribute_error(model, name):
    with pytest.raises(AttributeError, match=f"Attribute `{name}` does not exist"):
        getattr(model, name)
    assert not hasattr(model, name)


def test_private_attributes_live_in_the_model(model):
    model._calls = 0
    model._calls += 1
    assert model._calls == 1
    with pytest.raises(KeyError):
        model._missing
    with pytest.raises(AttributeError):
        model.__missing__
    assert model.__getattr__("_calls") == 1
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'startswith'"):
        model.__getattr__(None)
    with pytest.raises(TypeError, match="Argument 'name' has incorrect type"):
        model.__getattr__(3)


def test_params_property(model):
    with pytest.raises(AttributeError, match="Attribute `Params` does not exist"):
        model.Params = None
    with pytest.raises(TypeError, match="Cannot convert int to quorvexpy.ParamClass"):
        Model.Params.__set__(model, 3)
    params = model.params
    del model.Params
    assert model.Params is None and model.params is params


def test_read_only_property_assignment_is_an_attribute_write(model):
    with pytest.raises(AttributeError, match="Attribute `ctypes` does not exist"):
        model.ctypes = 1


def test_get_attr_forms(model):
    xs = model.getVars()
    assert model.getAttr("LB", []) == []
    assert model.getAttr("UB", xs) == [x.UB for x in xs]
    assert isinstance(model.getAttr("UB", xs), list)
    assert model.getAttr("UB", xs[1]) == model.getAttr("UB", [xs[1]])[0]
    assert model.getAttr("ConstrName", tuple(model.getConstrs()[:2])) == [c.ConstrName for c in model.getConstrs()[:2]]
    with pytest.raises(TypeError, match="type int temporary not support"):
        model.getAttr("X", 3)
    with pytest.raises(TypeError, match="type float temporary not support"):
        model.getAttr("X", [1.5])
    with pytest.raises(TypeError, match="Argument 'attrname' has incorrect type"):
        model.getAttr(5)


def test_set_attr_forms(model):
    x, y = model.getVars()[:2]
    model.setAttr("UB", [x, y], [5, 6])
    assert (x.UB, y.UB) == (5.0, 6.0)
    model.setAttr("UB", x, 7)
    assert x.UB == 7.0
    with pytest.raises(ValueError, match="invalid newvalues"):
        model.setAttr("UB", [x, y], 5)
    with pytest.raises(ValueError, match="invalid newvalues"):
        model.setAttr("UB", x, [5])
    with pytest.raises(ValueError, match="objs is None"):
        model.setAttr("UB", None, 3)


def test_foreign_handles_are_refused(model):
    other = model.copy()
    x = other.getVars()[0]
    with pytest.raises(QuorvexError, match="another model"):
        model.getAttr("UB", [x])
    with pytest.raises(QuorvexError, match="another model"):
        model.setAttr("UB", [x], [1.0])
    assert x.UB == other.getVars()[0].UB


def test_listing_of_model():
    names = dir(Model)
    assert {"getAttr", "setAttr", "optimize", "computeIIS", "copy", "dispose", "read", "write"} <= set(names)
    assert not {"Params", "params", "ctypes", "cleanupMilp", "__getattr__"} & set(names)


def test_parameters(model, capsys):
    model.setParam("MaxTime", 12)
    assert model.getParamInfo("maxtime")[:3] == ("MaxTime", float, 12.0)
    assert model.Params.MaxTime == 12.0
    model.resetParams()
    assert model.getParamInfo("MaxTime")[2] == 1e20
    info = model.getParamInfo("LogFile")
    assert info[1] is str and info[3:5] == ("", "")
    name, kind, current, low, high, default = model.getParamInfo("Presolve")
    assert kind is int and low <= current <= high and isinstance(default, int)
    capsys.readouterr()
    assert model.getParamInfo("MIP/Gap*") is None
    assert "Matching parameters: " in capsys.readouterr().out
    assert model.getParamInfo("NoSuchParam") is None
    model.setParam("NoSuchParam", 1)
    assert "No parameters matching 'NoSuchParam' found" in capsys.readouterr().out
    with pytest.raises(TypeError, match="unexpected keyword argument 'paramname'"):
        model.setParam(paramname="MaxTime", paramvalue=1)


def test_parameters_are_per_model(model):
    other = Model()
    model.setParam("MaxTime", 5)
    assert other.getParamInfo("MaxTime")[2] == 1e20


def test_small_methods(model, tmp_path):
    model.message("a line for the log")
    with pytest.raises(TypeError, match="Argument 'message' has incorrect type"):
        model.message(5)
    with pytest.raises(TypeError):
        model.message(None)
    model.optimize()
    assert model.Status == QVX.Status.OPTIMAL
    assert isinstance(model.cleanupMilp(), int)
    model.reset(1.5)
    with pytest.raises(QuorvexError):
        model.ObjVal
    with pytest.raises(TypeError, match="an integer is required"):
        model.reset("0")
