"""Model and data files: writing and reading MPS and LP files of a large model here and in HiGHS (highspy, when it
is installed), side by side in one run, and start-value files here.

Run by hand after installing the package: python3 bench/files.py [columns]
"""
import os
import sys
import tempfile

import quorvexpy as qp
from attributes import best_of


def write_model(path, columns, rows):
    """Ranged and one-sided rows, continuous, integer and binary columns with blanks in every tenth name."""
    with open(path, "w") as out:
        out.write("NAME BIG\nROWS\n N obj\n")
        out.writelines(f" {'L' if i % 3 else 'G'} r{i}\n" for i in range(rows))
        out.write("COLUMNS\n")
        for j in range(columns):
            if j % 4 == 0:
                out.write(" M MARKER INTORG\n" if j % 8 == 0 else " M MARKER INTEND\n")
            out.write(f" x{j} obj {-1 - j % 7} r{j % rows} 1\n x{j} r{(j * 7 + 1) % rows} {1 + j % 3}\n")
        if columns % 8 >= 1 and columns % 8 <= 4:
            out.write(" M MARKER INTEND\n")
        out.write("RHS\n")
        out.writelines(f" rhs r{i} {columns // rows}\n" for i in range(rows))
        out.write("RANGES\n")
        out.writelines(f" rng r{i} {columns // rows // 2}\n" for i in range(0, rows, 5))
        out.write("BOUNDS\n")
        out.writelines(f" BV bnd x{j}\n" if j % 16 == 0 else f" UP bnd x{j} 5\n" for j in range(columns))
        out.write("ENDATA\n")


def main():
    columns = int(sys.argv[1]) if len(sys.argv) > 1 else 200_000
    rows = max(10, columns // 100)
    env = qp.Env(params={"OutputFlag": 0})
    try:
        import highspy
    except ImportError:
        highspy = None
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "source.mps")
        write_model(source, columns, rows)
        model = qp.read(source, env)
        xs = model.getVars()
        for k in range(0, len(xs), 10):
            xs[k].VarName = f"x {k}"
        nnz = model.NumNZs
        print(f"{columns} columns, {rows} rows, {nnz} nonzeros; best of 3 runs")
        print(f"{'operation':<22}{'quorvexpy s':>12}{'HiGHS s':>10}{'ratio':>8}{'ns/nonzero':>12}")

        def report(name, ours, peer=None):
            ratio = f"{ours / peer:8.2f}" if peer else f"{'':>8}"
            peer_text = f"{peer:10.3f}" if peer else f"{'':>10}"
            print(f"{name:<22}{ours:12.3f}{peer_text}{ratio}{ours / nnz * 1e9:12.1f}")

        for suffix in (".mps", ".lp"):
            ours_path = os.path.join(tmp, "ours" + suffix)
            peer_path = os.path.join(tmp, "peer" + suffix)
            write_ours = best_of(3, lambda: model.write(ours_path))
            read_ours = best_of(3, lambda: qp.read(ours_path, env).dispose())
            write_peer = read_peer = None
            if highspy:
                h = highspy.Highs()
                h.setOptionValue("output_flag", False)
                h.readModel(ours_path)
                write_peer = best_of(3, lambda: h.writeModel(peer_path))

                def peer_read():
                    g = highspy.Highs()
                    g.setOptionValue("output_flag", False)
                    g.readModel(ours_path)

                read_peer = best_of(3, peer_read)
            report("write " + suffix, write_ours, write_peer)
            report("read " + suffix, read_ours, read_peer)

        model.setAttr("Start", xs, [1.0] * len(xs))
        start = os.path.join(tmp, "start.mst")
        report("write .mst", best_of(3, lambda: model.write(start)))
        fresh = qp.read(source, env)
        for k in range(0, len(xs), 10):
            fresh.getVars()[k].VarName = f"x {k}"
        report("read .mst", best_of(3, lambda: fresh.read(start)))


if __name__ == "__main__":
    main()
