"""Models of a given content for the tests: written as a text file and read back by the module."""
import quorvexpy


def read_model(directory, name, text, env=None):
    """The model read from the file `name` in `directory`, written with `text`; its suffix chooses the format."""
    path = directory / name
    path.write_text(text)
    return quorvexpy.read(str(path), env)
