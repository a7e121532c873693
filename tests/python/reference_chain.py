"""A slow pure-Python sampler, written from the model's definition, used as an
oracle: the native chain must follow the same path for the same seed.

Terms are recomputed from scratch after every move (no incremental updates), so
only the random path and the bookkeeping order are shared with the native code.
"""

import math

import numpy as np

from formulas import (
    log_binom,
    log_factorial,
    log_factorial2,
    log_neg_binom,
    variation_to_concentration as v2c,
)

INF = math.inf


# --- random draws on a 32-bit Mersenne Twister -----------------------------------

class Engine:
    """MT19937 with standard integer seeding and the usual draw algorithms."""

    def __init__(self, seed):
        self._bits = np.random.MT19937(0)
        self._bits._legacy_seeding(seed % 2**32)

    def raw(self):
        return int(self._bits.random_raw())

    def canonical(self):
        x1 = float(self.raw())
        x2 = float(self.raw())
        value = (x1 + x2 * 4294967296.0) / 18446744073709551616.0
        return value if value < 1.0 else math.nextafter(1.0, 0.0)

    def uniform_int(self, lo, hi):
        span = hi - lo + 1
        if span == 2**32:
            return lo + self.raw()
        product = self.raw() * span
        low = product & 0xFFFFFFFF
        if low < span:
            threshold = (2**32 - span) % span
            while low < threshold:
                product = self.raw() * span
                low = product & 0xFFFFFFFF
        return lo + (product >> 32)

    def normal(self):
        while True:
            x = 2.0 * self.canonical() - 1.0
            y = 2.0 * self.canonical() - 1.0
            r2 = x * x + y * y
            if r2 > 1.0 or r2 == 0.0:
                continue
            return y * math.sqrt(-2 * math.log(r2) / r2) * 1.0 + 0.0


def shuffle(values, engine):
    """The standard library's shuffle: swap positions drawn two at a time when the
    engine's range allows it."""
    n = len(values)
    if n == 0:
        return
    if (2**32 - 1) // n >= n:
        i = 1
        if n % 2 == 0:
            k = engine.uniform_int(0, 1)
            values[1], values[k] = values[k], values[1]
            i = 2
        while i != n:
            span = i + 1
            x = engine.uniform_int(0, span * (span + 1) - 1)
            first, second = x // (span + 1), x % (span + 1)
            values[i], values[first] = values[first], values[i]
            values[i + 1], values[second] = values[second], values[i + 1]
            i += 2
        return
    for i in range(1, n):
        k = engine.uniform_int(0, i)
        values[i], values[k] = values[k], values[i]


def exp(x):
    try:
        return math.exp(x)
    except OverflowError:
        return INF


def fold(y):
    g = math.fmod(y + 2, 2)
    return 2 - g if g > 1 else g


def exponential_cdf(x):
    return 0.0 if x <= 0 else 1 - math.exp(-x)


def exponential_inv_cdf(p):
    if p >= 1:
        return INF
    if p <= 0:
        return 0.0
    return -math.log(1 - p)


def round_half_away(x):
    return int(math.floor(abs(x) + 0.5)) * (1 if x >= 0 else -1)


# --- the chain ---------------------------------------------------------------------

class ReferenceChain:
    def __init__(self, neighbors, partition, *, num_groups_fixed=False, assortative=True,
                 variation_in=1.0, variation_in_fixed=False, variation_out=1.0,
                 variation_out_fixed=False, degree_correction=1.0,
                 degree_correction_fixed=False, seed=0, density_in=-1.0, density_out=-1.0):
        self.neighbors = [{j: float(round_half_away(w)) for j, w in m.items()} for m in neighbors]
        self.partition = list(partition)
        self.N = len(self.partition)
        self.engine = Engine(seed)
        self.num_edges = round_half_away(0.5 * sum(sum(m.values()) for m in self.neighbors))
        self.degrees = [sum(int(w) for w in self.neighbors[i].values()) for i in range(self.N)]
        self.num_groups_fixed = num_groups_fixed
        self.assortative = assortative
        self.variation_in, self.variation_out = variation_in, variation_out
        self.degree_correction = degree_correction
        self.free = [name for name, fixed in (("variation_in", variation_in_fixed),
                                              ("variation_out", variation_out_fixed),
                                              ("degree_correction", degree_correction_fixed))
                     if not fixed]
        self.free.append("density_in")
        if assortative:
            self.free.append("density_out")
        self.density_in, self.density_out = density_in, density_out
        self.rebuild_groups()
        if self.density_in < 0:
            self.derive_densities()
        if not assortative and self.B > 1:
            self.density_out = self.density_in
        self.c_in = v2c(self.variation_in)
        self.c_out = v2c(self.variation_out)
        self.c_dc = v2c(self.degree_correction)
        self.rescore()

    # bookkeeping ------------------------------------------------------------------
    def rebuild_groups(self):
        self.B = max(self.partition) + 1 if self.partition else 0
        self.members = [[] for _ in range(self.B)]
        for i, g in enumerate(self.partition):
            self.members[g].append(i)

    def block_counts(self):
        e = [[0] * self.B for _ in range(self.B)]
        for i in range(self.N):
            for j, w in self.neighbors[i].items():
                e[self.partition[i]][self.partition[j]] += int(w)
        return e

    def derive_densities(self):
        B, N = self.B, self.N
        e = self.block_counts()
        n = [len(m) for m in self.members]
        p0 = self.num_edges / (N * N * 0.5)
        d_in = sum(e[r][r] * 0.5 for r in range(B))
        s_in = sum(n[r] * n[r] * 0.5 for r in range(B))
        d_out = sum(e[r][s] for r in range(B) for s in range(r + 1, B))
        s_out = sum(n[r] * n[s] for r in range(B) for s in range(r + 1, B))
        if self.assortative and B > 1 and s_in > 0 and s_out > 0:
            self.density_in = d_in / s_in
            if not self.density_in > 0:
                self.density_in = p0 if p0 > 0 else 1.0
            self.density_out = d_out / s_out
            if not self.density_out > 0:
                self.density_out = self.density_in * 0.1
        else:
            self.density_in = self.density_out = p0 if p0 > 0 else 1.0

    # terms --------------------------------------------------------------------------
    def terms(self):
        B, N = self.B, self.N
        if N == 0:
            return dict(H_b=0.0, H_M=0.0, H_k=0.0, H_A_G_k_M_b=0.0)
        n = [len(m) for m in self.members]
        e = self.block_counts()
        e_sum = [sum(row) for row in e]
        H_b = math.log(N) + log_binom(N - 1, B - 1) + log_factorial(N)
        for r in range(B):
            H_b -= log_factorial(n[r])
        H_M = 0.0
        for r in range(B):
            for s in range(r, B):
                if r == s:
                    H_M -= log_neg_binom(e[r][r] // 2, n[r] * n[r] * self.density_in * 0.5, self.c_in)
                else:
                    H_M -= log_neg_binom(e[r][s], n[r] * self.density_out * n[s], self.c_out)
        c = self.c_dc
        if c < 1e8:
            c = max(c, 1e-12)
            H_k = 0.0
            for r in range(B):
                H_k += log_binom(e_sum[r] + n[r] * c - 1, n[r] * c - 1)
            for i in range(N):
                H_k -= log_binom(self.degrees[i] + c - 1, c - 1)
        else:
            H_k = 0.0
            for r in range(B):
                H_k += e_sum[r] * math.log(n[r]) - log_factorial(e_sum[r])
            for i in range(N):
                H_k += log_factorial(self.degrees[i])
        A = 0.0
        for i in range(N):
            for j, w in self.neighbors[i].items():
                a = int(w)
                if j > i:
                    A += log_factorial(a)
                elif j == i:
                    A += log_factorial2(a)
            A -= log_factorial(self.degrees[i])
        for r in range(B):
            A += log_factorial(sum(e[r]))
        for r in range(B):
            for s in range(r, B):
                A -= log_factorial2(e[r][r]) if r == s else log_factorial(e[r][s])
        return dict(H_b=H_b, H_M=H_M, H_k=H_k, H_A_G_k_M_b=A)

    def rescore(self):
        t = self.terms()
        self.H_b, self.H_M, self.H_k, self.H_A_G_k_M_b = t["H_b"], t["H_M"], t["H_k"], t["H_A_G_k_M_b"]
        self.H_A_G_b = (self.H_A_G_k_M_b + self.H_k) + self.H_M
        self.H_A_b = self.H_A_G_b + self.H_b

    # moves --------------------------------------------------------------------------
    def swap_groups(self, a, b):
        self.members[a], self.members[b] = self.members[b], self.members[a]
        for x in self.members[a]:
            self.partition[x] = a
        for x in self.members[b]:
            self.partition[x] = b

    def flip_node(self, v, target):
        r = self.partition[v]
        if len(self.members[r]) == 1 and target == r:
            target = self.B - 1
        lst = self.members[r]
        p = lst.index(v)
        lst[p] = lst[-1]
        lst.pop()
        self.partition[v] = target
        if target == self.B:
            self.members.append([])
            self.B += 1
        self.members[target].append(v)
        if not self.members[r]:
            if r != self.B - 1:
                self.swap_groups(r, self.B - 1)
            self.members.pop()
            self.B -= 1
        if not self.assortative and self.B > 1:
            self.density_out = self.density_in
        self.rescore()

    def propose_single_site_move(self, beta):
        eng = self.engine
        u = eng.canonical()
        B, N = self.B, self.N
        r = eng.uniform_int(0, B - 1)
        m = len(self.members[r])
        i = self.members[r][eng.uniform_int(0, m - 1)]
        merge = False
        if m == 1:
            if self.num_groups_fixed or u <= (B - 1) / N or B == 1:
                return
            t = eng.uniform_int(0, B - 2)
            merge = True
        elif u <= B / N:
            if self.num_groups_fixed:
                return
            t = B
        else:
            t = eng.uniform_int(0, B - 1)
            if t == r:
                return
        h0 = self.H_A_G_b
        self.flip_node(i, t)
        dh = self.H_A_G_b - h0
        u2 = eng.canonical()
        if not (u2 >= exp(-beta * dh)):
            return
        self.flip_node(i, self.B if merge else r)

    def propose_parameter_move(self, beta):
        eng = self.engine
        if not self.free:
            return
        name = self.free[eng.uniform_int(0, len(self.free) - 1)]
        saved = dict(vin=self.variation_in, vout=self.variation_out, dc=self.degree_correction,
                     din=self.density_in, dout=self.density_out, c_in=self.c_in,
                     c_out=self.c_out, c_dc=self.c_dc, H_k=self.H_k, H_M=self.H_M)
        step = 0.05
        if name == "degree_correction":
            self.degree_correction = fold(eng.normal() * step + 0.0 + self.degree_correction)
            self.c_dc = v2c(self.degree_correction)
        elif name == "variation_in":
            self.variation_in = fold(eng.normal() * step + 0.0 + self.variation_in)
            self.c_in = v2c(self.variation_in)
        elif name == "variation_out":
            self.variation_out = fold(eng.normal() * step + 0.0 + self.variation_out)
            self.c_out = v2c(self.variation_out)
        elif name == "density_in":
            self.density_in = exponential_inv_cdf(fold(eng.normal() * step + 0.0 + exponential_cdf(self.density_in)))
            if not self.assortative:
                self.density_out = self.density_in
        else:
            self.density_out = exponential_inv_cdf(fold(eng.normal() * step + 0.0 + exponential_cdf(self.density_out)))
        term = "H_k" if name == "degree_correction" else "H_M"
        old = getattr(self, term)
        new = self.terms()[term]
        setattr(self, term, new)
        dh = new - old
        u = eng.canonical()
        if exp(-beta * dh) > u:
            self.H_A_G_b += dh
            self.H_A_b += dh
            return
        self.variation_in, self.variation_out = saved["vin"], saved["vout"]
        self.degree_correction = saved["dc"]
        self.density_in, self.density_out = saved["din"], saved["dout"]
        self.c_in, self.c_out, self.c_dc = saved["c_in"], saved["c_out"], saved["c_dc"]
        self.H_k, self.H_M = saved["H_k"], saved["H_M"]

    def sweep(self, beta=1.0):
        N = self.N
        weights = {"single_site_move": float(N),
                   "parameter_move": math.sqrt(N) * len(self.free)}
        total = weights["single_site_move"] + weights["parameter_move"]
        for _ in range(N):
            u = self.engine.canonical()
            running = 0.0
            for key in ("parameter_move", "single_site_move"):
                running += weights[key]
                if running / total > u:
                    if key == "single_site_move":
                        self.propose_single_site_move(beta)
                    else:
                        self.propose_parameter_move(beta)
                    break
        # The end-of-sweep audit rewrites member lists in node order.
        self.rebuild_groups()
