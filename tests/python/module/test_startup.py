import sys

import pytest

import quorvexpy

ALL = ["QVX", "models", "disposeDefaultEnv", "multidict", "paramHelp", "quicksum", "read", "readParams",
       "resetParams", "setParam", "system", "writeParams", "version", "QuorvexError", "tuplelist", "tupledict", "Var",
       "MVar", "Constr", "QConstr", "SOS", "GenConstr", "MConstr", "MQConstr", "PsdVar", "PsdConstr", "LinExpr",
       "QuadExpr", "MLinExpr", "MQuadExpr", "PsdExpr", "TempConstr", "Column", "Env", "Model"]

# The extension types in the order start-up readies and binds them, with their bases.
TYPES = [("QuorvexError", Exception), ("Operand", object), ("tuplelist", list), ("tupledict", dict),
         ("Var", "Operand"), ("MVar", "Operand"), ("PsdVar", object), ("Constr", object), ("QConstr", object),
         ("MConstr", object), ("MQConstr", object), ("SOS", object), ("GenConstr", object), ("PsdConstr", object),
         ("List", object), ("LinExpr", "Operand"), ("QuadExpr", "Operand"), ("MLinExpr", "Operand"),
         ("MQuadExpr", "Operand"), ("PsdExpr", object), ("TempConstr", object), ("Column", object), ("Env", object),
         ("ParamClass", object), ("Model", object)]

IMPORTS = {"os": "os", "inspect": "inspect", "itertools": "itertools", "_ctypes": "ctypes", "fnmatch": "fnmatch",
           "_np": "numpy", "_sp": "scipy.sparse", "time": "time", "pydoc": "pydoc", "threading": "threading",
           "traceback": "traceback", "atexit": "atexit", "numbers": "numbers"}


def test_all_lists_the_public_names():
    assert quorvexpy.__all__ == ALL
    for hidden in ("Operand", "List", "ParamClass"):
        assert hidden not in quorvexpy.__all__ and hasattr(quorvexpy, hidden)


def test_module_namespace():
    assert quorvexpy.__doc__ is None
    assert quorvexpy.__test__ == {}
    assert quorvexpy.__builtins__ is __builtins__ or quorvexpy.__builtins__.__name__ == "builtins"
    for name, module in IMPORTS.items():
        assert getattr(quorvexpy, name) is sys.modules[module]
    # Leftovers of the loops that build the namespaces.
    assert quorvexpy.key == "SUB_OPTIMAL" and quorvexpy.code == [5]
    assert quorvexpy.p is vars(quorvexpy.ParamConstClass)["LogFile"]


def test_internal_names_stay_internal():
    internal = ["constant", "documented_constant", "signature", "internal", "get_documented_fields",
                "str2chars", "chars2str", "cleanup", "default_env", "cbint", "cbdbl", "cbintat", "cbdblat",
                "_attr_table", "_param_table", "_where_table", "_what_table", "_error_table", "_status_table"]
    assert not [name for name in internal if hasattr(quorvexpy, name)]
    assert not [name for name in vars(quorvexpy) if "list" in name.lower()
                       and name not in ("tuplelist", "List", "_unpickle_tuplelist")]


@pytest.mark.parametrize("index, name, base", [(i, *t) for i, t in enumerate(TYPES)])
def test_extension_types(index, name, base):
    cls = getattr(quorvexpy, name)
    assert isinstance(cls, type) and cls.__module__ == "quorvexpy" and cls.__name__ == name
    base = getattr(quorvexpy, base) if isinstance(base, str) else base
    assert cls.__bases__ == (base,)
    # Bound in readiness order, right after the interpreter's own entries.
    type_names = [n for n, v in vars(quorvexpy).items() if isinstance(v, type) and n in dict(TYPES)]
    assert type_names.index(name) == index


def test_operand_array_priority():
    assert type(quorvexpy.Operand.__array_priority__) is int
    assert quorvexpy.Var.__array_priority__ == quorvexpy.LinExpr.__array_priority__ == 1000


def test_same_module_after_removal_from_module_table():
    before = sys.modules.pop("quorvexpy")
    try:
        import quorvexpy as again
        assert again is before
        assert again.QVX is before.QVX
    finally:
        sys.modules["quorvexpy"] = before


def test_exports_both_entry_names():
    import ctypes
    library = ctypes.PyDLL(quorvexpy.__file__)
    for entry in ("PyInit_quorvexpy", "PyInit___init__"):
        getattr(library, entry).restype = ctypes.c_void_p
    assert library.PyInit_quorvexpy() == library.PyInit___init__()


def test_reinitialisation_with_another_module_is_refused():
    import ctypes
    import types
    library = ctypes.PyDLL(quorvexpy.__file__)
    library.PyInit_quorvexpy.restype = ctypes.c_void_p
    exec_def = ctypes.pythonapi.PyModule_ExecDef
    exec_def.argtypes = [ctypes.py_object, ctypes.c_void_p]
    exec_def.restype = ctypes.c_int
    refusal = r"^Module 'quorvexpy' has already been imported\. Re-initialisation is not supported\.$"
    with pytest.raises(RuntimeError, match=refusal):
        exec_def(types.ModuleType("quorvexpy"), library.PyInit_quorvexpy())
    assert sys.modules["quorvexpy"] is quorvexpy


@pytest.mark.parametrize("config", ["legacy", "isolated"])
def test_second_interpreter_is_refused(run_python, config):
    """A subinterpreter that shares the main one's settings reaches the module's own refusal; an isolated one (the
    default from 3.12 on) is refused by the interpreter itself before, with an ImportError of its own."""
    if config == "isolated" and sys.version_info < (3, 12):
        pytest.skip("3.11 makes no isolated subinterpreters")
    pytest.importorskip("_interpreters" if sys.version_info >= (3, 13) else "_xxsubinterpreters")
    result = run_python(f"""
        import sys
        import quorvexpy
        if sys.version_info >= (3, 13):
            import _interpreters as interpreters
            sub = interpreters.create("{config}")
        else:
            import _xxsubinterpreters as interpreters
            sub = interpreters.create(**({{"isolated": {config == "isolated"}}} if sys.version_info >= (3, 12) else {{}}))
        try:
            failure = interpreters.run_string(sub, "import quorvexpy")
        except interpreters.RunFailedError as error:
            failure = str(error)
        print("refused:", getattr(failure, "formatted", failure))
        print(quorvexpy.QVX.INFINITY)
    """)
    assert result.returncode == 0, result.stderr
    assert "refused:" in result.stdout and "ImportError" in result.stdout
    if config == "legacy":
        assert ("Interpreter change detected - this module can only be loaded into one interpreter per process."
                in result.stdout)
    assert result.stdout.strip().endswith("1e+20")


def test_no_warning_and_no_solver_work_at_import(run_python):
    result = run_python("""
        import atexit, threading
        import numpy, scipy.sparse  # they register exit hooks of their own
        hooks = atexit._ncallbacks()
        import quorvexpy
        assert atexit._ncallbacks() == hooks + 1
        assert threading.active_count() == 1
        import sys; del sys.modules["quorvexpy"]
        import quorvexpy
        assert atexit._ncallbacks() == hooks + 1  # registered once per start-up
    """, "-W", "error")
    assert result.returncode == 0, result.stderr
    assert result.stdout == "" and result.stderr == ""


def test_missing_numpy_fails_the_import_until_it_is_back(run_python):
    result = run_python("""
        import atexit, sys, traceback
        hooks = atexit._ncallbacks()
        sys.modules["numpy"] = None
        try:
            import quorvexpy
        except ImportError as error:
            print(type(error).__name__, "|", error)
            print("init quorvexpy" in "".join(traceback.format_tb(error.__traceback__)))
        assert "quorvexpy" not in sys.modules
        assert atexit._ncallbacks() == hooks
        del sys.modules["numpy"]
        import numpy, scipy.sparse
        hooks = atexit._ncallbacks()
        import quorvexpy
        print(quorvexpy.QVX.MAXINT, atexit._ncallbacks() - hooks)
    """)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0].startswith("ModuleNotFoundError | import of numpy halted")
    assert lines[1:] == ["True", "2000000000 1"]


def test_scipy_without_sparse(run_python, tmp_path):
    fake = tmp_path / "fake" / "scipy"
    fake.mkdir(parents=True)
    (fake / "__init__.py").write_text("")
    result = run_python("""
        try:
            import quorvexpy
        except ImportError as error:
            print(type(error).__name__, "|", error)
    """, env={"PYTHONPATH": str(tmp_path / "fake")})
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ImportError | cannot import name sparse"


def test_exit_hook_runs_cleanup_over_empty_lists(run_python):
    result = run_python("import quorvexpy; print('done')")
    assert result.returncode == 0 and result.stdout == "done\n" and result.stderr == ""
