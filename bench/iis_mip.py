"""IIS of infeasible assignment MIPs through quorvexpy, beside the time optimize and highspy take to prove them
infeasible, in one run.

Run by hand (highspy installed in the same environment):
    python bench/iis_mip.py [--repeat N]
Jobs of size 5 go to machines of capacity 5k + 4 that hold k jobs each, one more job than fit; some pairs of jobs
may not share a machine. The LP relaxation is feasible, so only a search with integrality proves the conflict. For
each size the table shows the IIS time, our optimize time and highspy's (the best of N runs), the ratio of the IIS
time to highspy's solve, and the rows and columns the IIS keeps.
"""
import argparse
import os
import tempfile
import time

import highspy
import quorvexpy as qp


def assignment_lp(jobs, machines, pairs):
    """The model in LP format: x[j,m] binary, each job on one machine, capacities, pairs kept apart."""
    per_machine = (jobs - 1) // machines
    capacity = 5 * per_machine + 4
    lines = ["Minimize", " obj: " + " + ".join(f"x{j}_{m}" for j in range(jobs) for m in range(machines)),
             "Subject To"]
    for j in range(jobs):
        lines.append(f" a{j}: " + " + ".join(f"x{j}_{m}" for m in range(machines)) + " = 1")
    for m in range(machines):
        lines.append(f" c{m}: " + " + ".join(f"5 x{j}_{m}" for j in range(jobs)) + f" <= {capacity}")
    for p in range(pairs):
        a, b = (2 * p) % jobs, (2 * p + 1) % jobs
        for m in range(machines):
            lines.append(f" p{p}_{m}: x{a}_{m} + x{b}_{m} <= 1")
    lines += ["Binaries", " " + " ".join(f"x{j}_{m}" for j in range(jobs) for m in range(machines)), "End", ""]
    return "\n".join(lines)


def best(action, repeat):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        out = action()
        times.append(time.perf_counter() - t)
    return min(times), out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    env = qp.Env(params={"OutputFlag": 0})
    print(f"{'model':>22} {'rows':>5} {'IIS s':>8} {'optimize s':>10} {'highspy s':>10} {'IIS/highspy':>11}  kept")
    with tempfile.TemporaryDirectory() as tmp:
        for jobs, machines, pairs in ((8, 3, 4), (39, 5, 21)):
            path = os.path.join(tmp, f"assign{jobs}x{machines}.lp")
            with open(path, "w") as f:
                f.write(assignment_lp(jobs, machines, pairs))

            def iis():
                m = qp.read(path, env)
                try:
                    m.computeIIS()
                    kept = f"{sum(c.IISConstr for c in m.getConstrs())} rows, {sum(v.IISVar for v in m.getVars())} columns"
                except qp.QuorvexError as e:
                    kept = f"no IIS: {e}"
                m.dispose()
                return kept

            def optimize():
                m = qp.read(path, env)
                m.optimize()
                status = m.Status
                m.dispose()
                return status

            def peer():
                h = highspy.Highs()
                h.setOptionValue("output_flag", False)
                h.readModel(path)
                h.run()
                return h.getModelStatus()

            t_iis, kept = best(iis, args.repeat)
            t_opt, status = best(optimize, args.repeat)
            t_peer, peer_status = best(peer, args.repeat)
            assert status == qp.QVX.INFEASIBLE, status
            assert peer_status == highspy.HighsModelStatus.kInfeasible, peer_status
            rows = jobs + machines + pairs * machines
            print(f"{f'{jobs} jobs x {machines} machines':>22} {rows:>5} {t_iis:>8.3f} {t_opt:>10.4f} {t_peer:>10.4f} "
                  f"{t_iis / t_peer:>11.1f}  {kept}")


if __name__ == "__main__":
    main()
