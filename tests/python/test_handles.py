import copy
import pickle

import pytest

import quorvexpy as qp

HANDLE_CLASSES = [qp.Var, qp.Constr, qp.QConstr, qp.SOS, qp.GenConstr, qp.PsdVar, qp.PsdConstr]


@pytest.mark.parametrize("cls", HANDLE_CLASSES)
def test_unbound_handle_has_index_zero_and_refuses_pickling(cls):
    handle = cls(1, 2, key=3)  # arguments are ignored
    assert handle.index == 0
    for action in (pickle.dumps, copy.copy, copy.deepcopy):
        with pytest.raises(TypeError, match="self.mdl_ cannot be converted to a Python object for pickling"):
            action(handle)


@pytest.mark.parametrize("cls", HANDLE_CLASSES)
def test_listing_names_the_documented_members(cls):
    assert {"index", "sameAs"} <= set(dir(cls))


@pytest.mark.parametrize("cls, keyword", [(qp.Var, "var"), (qp.Constr, "constr"), (qp.QConstr, "constr"),
                                          (qp.SOS, "sos"), (qp.GenConstr, "genconstr"), (qp.PsdVar, "var"),
                                          (qp.PsdConstr, "constr")])
def test_same_as_checks_the_class_and_accepts_its_keyword(cls, keyword):
    other = qp.Constr() if cls is not qp.Constr else qp.Var()
    with pytest.raises(TypeError, match=f"Argument '{keyword}' has incorrect type \\(expected quorvexpy.{cls.__name__}"):
        cls().sameAs(other)
    assert cls().sameAs(**{keyword: cls()})
    assert cls().sameAs(None) is False
