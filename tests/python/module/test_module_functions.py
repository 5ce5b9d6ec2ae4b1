import pytest

import quorvexpy
from quorvexpy import QuorvexError

LP = "Minimize\n obj: x + y\nSubject To\n c: x + y >= 1\nEnd\n"


def run_in_globals(source, **names):
    """Runs `source` with its own globals, so the module functions see exactly the models bound there."""
    namespace = {"quorvexpy": quorvexpy, **names}
    exec(source, namespace)
    return namespace


@pytest.fixture(autouse=True)
def fresh_default_env():
    """Each test starts without a default environment and leaves none behind: the parameters a test sets there (a
    Method of 1 sends every MIP to Cbc) reach no later test of the same process."""
    quorvexpy.disposeDefaultEnv()
    yield
    quorvexpy.disposeDefaultEnv()


def test_without_default_environment_or_models_nothing_happens(run_python):
    result = run_python("""
        import quorvexpy
        quorvexpy.setParam("MaxTime", 1)
        quorvexpy.readParams("missing.prm")
        quorvexpy.resetParams()
        quorvexpy.writeParams("out.prm")
        quorvexpy.models()
        import os
        print(os.path.exists("out.prm"))
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "Failed to write parameters because default environment has been disposed",
        "No models currently loaded",
        "False",
    ]


def test_set_param_reaches_default_environment_then_global_models_in_order(run_python):
    result = run_python("""
        import quorvexpy

        class Special(quorvexpy.Model):
            pass

        first = quorvexpy.Model()
        second = Special()
        also_first = first

        def hidden():
            local = quorvexpy.Model()
            quorvexpy.setParam("MaxTime", 5)
            return local

        kept = [hidden()]
        print([m.Params.MaxTime for m in (first, second, kept[0])])
        quorvexpy.models()
    """)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    # Default environment, then first, second and also_first (the same model, found twice); the local one is not.
    assert lines[:4] == ["Set parameter MaxTime to value 5"] * 4
    assert lines[4] == "[5.0, 5.0, 1e+20]"
    assert lines[5] == "Currently loaded models:"
    assert [line.split(" : ")[0] for line in lines[6:]] == ["first", "second", "also_first"]
    assert lines[7].split(" : ")[1].startswith("<__main__.Special object at 0x")


def test_unmatched_names_print_for_each_environment(capsys):
    model = quorvexpy.Model()
    capsys.readouterr()
    run_in_globals("quorvexpy.setParam('MIP/Gap*', 1)", model=model)
    assert capsys.readouterr().out.splitlines() == [
        "Matching parameters: ['MIP/GapAbs', 'MIP/GapRel']",
        "No parameters matching 'MIP/Gap*' found",
    ] * 2


def test_disposed_models_are_passed_over(capsys):
    live, gone = quorvexpy.Model(), quorvexpy.Model()
    gone.dispose()
    capsys.readouterr()
    run_in_globals("quorvexpy.setParam('MaxTime', 3); quorvexpy.resetParams(); quorvexpy.setParam('Method', 1)",
                   live=live, gone=gone)
    assert capsys.readouterr().out.splitlines() == ["Set parameter MaxTime to value 3",
                                                    "Set parameter MaxTime to value 3",
                                                    "Set parameter Method to value 1",
                                                    "Set parameter Method to value 1"]
    assert (live.Params.MaxTime, live.Params.Method) == (1e20, 1)


def test_parameter_files_round_trip_through_the_default_environment(tmp_path, capsys):
    source = quorvexpy.Env(params={"Method": 2, "MaxTime": 12.5, "MIP/GapAbs": 0.001})
    path = tmp_path / "settings.prm"
    source.writeParams(str(path))
    model = quorvexpy.Model()   # creates the default environment
    run_in_globals("quorvexpy.readParams(path)", model=model, path=str(path))
    assert (model.Params.Method, model.Params.MaxTime, model.Params.MIP_GapAbs) == (2, 12.5, 0.001)
    copy = tmp_path / "copy.prm"
    quorvexpy.writeParams(str(copy))
    assert copy.read_text() == path.read_text()
    run_in_globals("quorvexpy.resetParams()", model=model)
    assert (model.Params.Method, model.Params.MaxTime) == (-1, 1e20)
    quorvexpy.writeParams(str(copy))
    assert [line for line in copy.read_text().splitlines() if not line.startswith("#")] == []
    with pytest.raises(QuorvexError):
        run_in_globals("quorvexpy.readParams(path)", path=str(tmp_path / "missing.prm"))


def test_param_help(capsys):
    quorvexpy.paramHelp()
    lines = capsys.readouterr().out.splitlines()
    assert len(lines) == 2 * 45
    assert lines[0] == "Method (int)" and lines[1].startswith("    ")
    assert "LogFile (str)" in lines
    quorvexpy.paramHelp("maxtime")
    out = capsys.readouterr().out.splitlines()
    assert out[0] == "MaxTime (float)" and len(out) == 2
    quorvexpy.paramHelp("MaxTi*")
    assert capsys.readouterr().out == "Matching parameters: ['MaxTime']\n"
    quorvexpy.paramHelp("nothing*")
    assert capsys.readouterr().out == "Matching parameters: []\n"
    quorvexpy.paramHelp("NoSuchParam")
    assert capsys.readouterr().out == ""
    with pytest.raises(AttributeError):
        quorvexpy.paramHelp(3)


def test_read_uses_default_or_given_environment(tmp_path):
    path = tmp_path / "m.lp"
    path.write_text(LP)
    model = quorvexpy.read(str(path))
    assert isinstance(model, quorvexpy.Model) and model.NumVars == 2
    env = quorvexpy.Env()
    assert quorvexpy.read(str(path), env).NumConstrs == 1
    with pytest.raises(TypeError) as error:
        quorvexpy.read(str(path), [])
    assert str(error.value) == "Cannot convert list to quorvexpy.Env"
    with pytest.raises(QuorvexError):
        quorvexpy.read(str(tmp_path / "missing.lp"))
    env.dispose()
    with pytest.raises(QuorvexError):
        quorvexpy.read(str(path), env)


def test_version_and_system(tmp_path):
    assert quorvexpy.version() == (7, 2, 0)
    marker = tmp_path / "ran"
    assert quorvexpy.system(f"touch {marker}") is None
    assert marker.exists()
    with pytest.raises(TypeError):
        quorvexpy.system()


def test_exit_cleanup_disposes_listed_models_before_environments(run_python, tmp_path):
    (tmp_path / "m.lp").write_text(LP)
    result = run_python("""
        import quorvexpy

        class TracedModel(quorvexpy.Model):
            def dispose(self):
                print("model", self._label)
                super().dispose()

        class TracedEnv(quorvexpy.Env):
            def dispose(self):
                print("env", self.label)
                super().dispose()

        env = TracedEnv(); env.label = "own"
        a = TracedModel(env=env); a._label = "a"
        b = TracedModel(); b._label = "b"
        quorvexpy.disposeDefaultEnv()
        c = TracedModel(); c._label = "c"
        read = quorvexpy.read("m.lp")   # made by Model.new: not listed
        print("exit")
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["exit", "model a", "model b", "model c", "env own"]
