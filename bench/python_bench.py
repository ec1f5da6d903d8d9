"""The Python module beside Pillow on an A4 page at 300 dpi: one rotation
per call, then pages a second on 1, 2 and 4 threads, which shows the GIL
left while the library works.

    PYTHONPATH=BUILD/python /usr/bin/python3 bench/python_bench.py [--repeat N]

Both turn the page by the same angle about its centre into an image of its
size, white where the picture does not reach.  Milliseconds are the best of
N runs; pages a second the mean of one batch of 16 pages.
"""
import argparse
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from PIL import Image

import skewmend

WIDTH, HEIGHT = 2480, 3508  # A4 at 300 dpi
DEGREES = 1.7


def page(channels):
    rng = np.random.default_rng(7)
    grey = np.full((HEIGHT, WIDTH), 235, np.uint8)
    for top in range(300, HEIGHT - 300, 50):  # lines of "text"
        grey[top:top + 24, 250:WIDTH - 250] = rng.integers(
            0, 256, (24, WIDTH - 500), dtype=np.uint8) | 0x3F
    return grey if channels == 1 else np.dstack([grey, grey, grey]).copy()


def calls(image):
    picture = Image.fromarray(image)
    white = 255 if image.ndim == 2 else (255, 255, 255)
    return {
        "skewmend nearest": lambda: skewmend.rotate(image, DEGREES),
        "skewmend bilinear": lambda: skewmend.rotate(image, DEGREES,
                                                     bilinear=True),
        "Pillow nearest": lambda: picture.rotate(
            DEGREES, Image.Resampling.NEAREST, fillcolor=white),
        "Pillow bilinear": lambda: picture.rotate(
            DEGREES, Image.Resampling.BILINEAR, fillcolor=white),
    }


def best_ms(call, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best * 1000


def pages_per_second(call, threads, pages=16):
    with ThreadPoolExecutor(threads) as pool:
        start = time.perf_counter()
        list(pool.map(lambda _: call(), range(pages)))
        return pages / (time.perf_counter() - start)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    print(f"{WIDTH}x{HEIGHT}, {DEGREES} degrees; ms is the best of "
          f"{args.repeat}, pages/s one batch of 16")
    print(f"{'':8} {'':18} {'ms':>7} {'1 thr':>7} {'2 thr':>7} {'4 thr':>7}")
    for depth, channels in (("8-bit", 1), ("24-bit", 3)):
        for name, call in calls(page(channels)).items():
            milliseconds = best_ms(call, args.repeat)
            rates = [pages_per_second(call, n) for n in (1, 2, 4)]
            print(f"{depth:8} {name:18} {milliseconds:7.1f} "
                  + " ".join(f"{r:7.1f}" for r in rates))


if __name__ == "__main__":
    main()
