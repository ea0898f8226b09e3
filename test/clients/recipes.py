"""The Python recipes of docs/drivers.md, taken from the page as it stands, so that the clients
stage runs exactly what users are told to write. A recipe is the one ```python block of the page
that contains a marker text; it runs with the names the caller gives it and returns them with
the names it defined."""
import os
import re
import textwrap

DOC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "drivers.md")


def recipe(marker):
    with open(DOC, encoding="utf-8") as f:
        text = f.read()
    blocks = [textwrap.dedent(body) for _, body in
              re.findall(r"^( *)```python\n(.*?)^\1```", text, re.S | re.M)]
    found = [b for b in blocks if marker in b]
    if len(found) != 1:
        raise LookupError("%d blocks of %s contain %r" % (len(found), DOC, marker))
    return found[0]


def run(marker, **names):
    names = dict(names)
    exec(compile(recipe(marker), DOC, "exec"), names)
    return names


async def run_async(marker, **names):
    """A recipe with await in it, run as the body of a coroutine."""
    names = dict(names)
    source = "async def _recipe():\n" + textwrap.indent(recipe(marker), "    ")
    exec(compile(source, DOC, "exec"), names)
    await names["_recipe"]()
    return names
