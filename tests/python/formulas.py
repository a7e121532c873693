"""Log-space functions and the variation-concentration mapping in plain Python,
written from their definitions: the oracles of the native terms."""

import math


def lgamma(x):
    try:
        return math.lgamma(x)
    except ValueError:  # poles of the gamma function
        return math.inf


def log_binom(n, k):
    if k == 0:
        return 0.0
    return (lgamma(1 + n) - lgamma(1 + k)) - lgamma(1 + (n - k))


def log_factorial(n):
    return lgamma(n + 1)


def log_factorial2(n):
    assert n % 2 == 0
    h = n // 2
    return h * 0.6931471805599453 + lgamma(h + 1)


def log_neg_binom(k, mean, r):
    if k < 0:
        return -math.inf
    if mean == 0:
        return 0.0 if k == 0 else -math.inf
    if r < 1e-12:
        r = 1e-12
    elif r > 1e12:
        return k * math.log(mean) - mean - log_factorial(k)
    return k * math.log(mean) + (log_binom(r + k - 1, k) + r * math.log(r)) - (r + k) * math.log(
        mean + r
    )


def concentration_to_variation(r):
    if r == 0:
        return 1.0
    if math.isinf(r):
        return 0.0
    return math.exp(log_binom(r - 0.5, -0.5))


def variation_to_concentration(v, tolerance=1e-8, iterations=100):
    if v == 0:
        return math.inf
    if v == 1:
        return 0.0
    f_lo = concentration_to_variation(1e-12) - v
    hi = 1.0
    f_hi = concentration_to_variation(hi) - v
    doublings = 0
    while f_hi > 0 and doublings < 40:
        hi *= 2
        f_hi = concentration_to_variation(hi) - v
        doublings += 1
    if f_hi * f_lo > 0:
        return 1.0
    lo = 1e-12
    for _ in range(iterations):
        mid = (hi + lo) * 0.5
        g = concentration_to_variation(mid) - v
        if tolerance >= abs(g):
            return mid
        if f_lo * g <= 0:
            hi = mid
        else:
            lo, f_lo = mid, g
    return (lo + hi) * 0.5
