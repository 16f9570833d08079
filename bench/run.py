"""Times our functions against peer libraries, side by side in one process."""
import importlib
import pathlib
import sys
import timeit

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))


def best_time(fn, budget=0.5):
    number, elapsed = 1, 0.0
    while True:
        elapsed = timeit.timeit(fn, number=number)
        if elapsed >= 0.05:
            break
        number *= 4
    repeat = max(3, int(budget / max(elapsed, 1e-9)))
    return min(timeit.repeat(fn, number=number, repeat=min(repeat, 20))) / number


def main(selected=None):
    print(f"{'benchmark':<48} {'ours':>12} {'peer':>12} {'ratio':>8}")
    for path in sorted(HERE.glob("bench_*.py")):
        name = path.stem
        if selected and name not in selected:
            continue
        module = importlib.import_module(name)
        # A case is (label, ..., ours, peer): a bench may keep more items for its own main.
        for case in module.CASES:
            label, ours, peer = case[0], case[-2], case[-1]
            # A peer measured outside this process comes as its time in seconds.
            t_ours = best_time(ours)
            t_peer = peer if isinstance(peer, float) else best_time(peer)
            print(f"{label:<48} {t_ours * 1e6:>10.2f}us {t_peer * 1e6:>10.2f}us {t_peer / t_ours:>8.2f}")


if __name__ == "__main__":
    main(set(sys.argv[1:]) or None)
