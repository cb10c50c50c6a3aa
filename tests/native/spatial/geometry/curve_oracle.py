#!/usr/bin/env python3
"""The true curve of a constructed line, from scipy's BSpline.

Reads one JSON object on standard input: "tool" ("bezier" or "nurbs"), the
world controls "controls" ([[x, y], ...] in normalised Web-Mercator), and for
"nurbs" "degree", "weights" and "knots"; "points" is the tessellated polyline
under test, in the same world coordinates. A Bezier curve is the B-spline of
degree n - 1 on the knots 0 (n times) and 1 (n times); a rational curve is
evaluated through homogeneous coordinates (w x, w y, w).

Writes a JSON object: "offCurve", the largest distance from a point of the
polyline to the true curve (the nearest of 200,001 samples refined by a
bounded minimisation around it), and "offPolyline", the largest distance from
those samples to the polyline, both in world units.
"""
import json
import sys

import numpy as np
from scipy.interpolate import BSpline
from scipy.optimize import minimize_scalar
from scipy.spatial import cKDTree

SAMPLES = 200001


def curve(request):
    controls = np.array(request["controls"], dtype=float)
    n = len(controls)
    if request["tool"] == "bezier":
        degree, weights = n - 1, np.ones(n)
        knots = np.array([0.0] * n + [1.0] * n)
    else:
        degree = request["degree"]
        weights = np.array(request["weights"], dtype=float)
        knots = np.array(request["knots"], dtype=float)
    homogeneous = np.column_stack([controls * weights[:, None], weights])
    spline = BSpline(knots, homogeneous, degree)

    def evaluate(t):
        h = spline(np.clip(t, 0.0, 1.0))
        return h[..., :2] / h[..., 2:3]

    return evaluate


def off_curve(evaluate, grid, samples, polyline):
    tree = cKDTree(samples)
    worst = 0.0
    distances, indices = tree.query(polyline, k=4)
    for point, near, found in zip(polyline, distances, indices):
        best = float(near[0])
        for i in found:
            low, high = grid[max(i - 2, 0)], grid[min(i + 2, len(grid) - 1)]
            # Searched over s in [0, 1] on the window: the method's tolerance
            # is relative to the variable, which here spans the window only.
            result = minimize_scalar(lambda s: float(((evaluate(low + s * (high - low)) - point) ** 2).sum()),
                                     bounds=(0.0, 1.0), method="bounded", options={"xatol": 1e-12})
            best = min(best, float(np.sqrt(result.fun)))
        worst = max(worst, best)
    return worst


def off_polyline(samples, polyline):
    # The nearest segment of a sample touches one of its nearest vertices.
    tree = cKDTree(polyline)
    _, nearest = tree.query(samples, k=min(3, len(polyline)))
    nearest = np.atleast_2d(nearest.T).T
    best = np.full(len(samples), np.inf)
    for column in range(nearest.shape[1]):
        for shift in (-1, 0):
            a_index = np.clip(nearest[:, column] + shift, 0, len(polyline) - 2)
            a, b = polyline[a_index], polyline[a_index + 1]
            ab = b - a
            length2 = (ab * ab).sum(axis=1)
            t = np.clip(((samples - a) * ab).sum(axis=1) / np.where(length2 > 0, length2, 1), 0, 1)
            d = np.sqrt(((samples - (a + t[:, None] * ab)) ** 2).sum(axis=1))
            best = np.minimum(best, d)
    return float(best.max())


def main():
    request = json.load(sys.stdin)
    evaluate = curve(request)
    polyline = np.array(request["points"], dtype=float)
    grid = np.linspace(0.0, 1.0, SAMPLES)
    samples = evaluate(grid)
    json.dump({"offCurve": off_curve(evaluate, grid, samples, polyline),
               "offPolyline": off_polyline(samples, polyline)}, sys.stdout)


if __name__ == "__main__":
    main()
