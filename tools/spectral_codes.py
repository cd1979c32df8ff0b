#!/usr/bin/env python3
"""Generates the transform codec's spectral code tables (codec/spectral_code_tables.cpp).

Every category 1 to 14 codes vectors of L quantised magnitudes (0 to R - 1) by the index
q[0]*R^(L-1) + ... + q[L-1] with a complete prefix code of 1 to 17 bits. The frame format fixes a few
codes of each table; the rest come from a model:

  * The normalised coefficients of a band are independent, of unit mean square, with a generalised
    Gaussian density exp(-|x/a|^beta). Each category takes the shape beta (within 0.3 to 2) that gives the
    all-zero vector the probability its fixed code length stands for: peaky spectra in the fine categories,
    flat ones in the coarse.
  * A magnitude's probability is that of the quantiser interval that rounds to it, the largest magnitude
    taking the whole tail. A vector's probability is the product over its magnitudes.
  * The lengths of the codes left free are those of least expected length that complete the code within
    the allowed range (package-merge).

Codes are assigned canonically: symbols in order of increasing length, higher vector index first within a
length, take the bitwise complements of the usual canonical code. So the shortest code is all ones, and
the codes of one length ascend with the vector index.

Run from the top of the tree: tools/spectral_codes.py [--check] [output]. Without an output the table
goes to codec/spectral_code_tables.cpp; with --check nothing is written and the exit status says whether
the committed file matches.
"""

import math
import os
import sys

# category: (levels R, vector length L, length of the all-zero vector's code, longest code)
CATEGORIES = {
    1: (2, 6, 1, 16),
    2: (2, 6, 2, 13),
    3: (3, 6, 2, 17),
    4: (3, 6, 3, 17),
    5: (3, 6, 3, 17),
    6: (4, 4, 3, 17),
    7: (4, 4, 3, 17),
    8: (5, 4, 3, 16),
    9: (5, 4, 3, 16),
    10: (7, 3, 2, 16),
    11: (8, 3, 3, 16),
    12: (9, 3, 2, 16),
    13: (10, 2, 2, 16),
    14: (12, 2, 2, 17),
}

SHAPE_LOW, SHAPE_HIGH = 0.3, 2.0


def regularised_lower_gamma(a, x):
    """P(a, x), by its series below a + 1 and its continued fraction above."""
    if x <= 0.0:
        return 0.0
    log_front = -x + a * math.log(x) - math.lgamma(a)
    if x < a + 1.0:
        term = 1.0 / a
        total = term
        n = a
        for _ in range(10000):
            n += 1.0
            term *= x / n
            total += term
            if abs(term) < abs(total) * 1e-17:
                break
        return total * math.exp(log_front)
    tiny = 1e-300
    b = x + 1.0 - a
    c = 1.0 / tiny
    d = 1.0 / b
    h = d
    for i in range(1, 10000):
        an = -i * (i - a)
        b += 2.0
        d = an * d + b
        d = tiny if abs(d) < tiny else d
        c = b + an / c
        c = tiny if abs(c) < tiny else c
        d = 1.0 / d
        step = d * c
        h *= step
        if abs(step - 1.0) < 1e-17:
            break
    return 1.0 - math.exp(log_front) * h


def below(shape, t):
    """P(|x| < t) for the unit-variance generalised Gaussian of that shape."""
    scale = math.sqrt(math.exp(math.lgamma(1.0 / shape) - math.lgamma(3.0 / shape)))
    return regularised_lower_gamma(1.0 / shape, (t / scale) ** shape)


def quantiser_scale(category):
    return 2.0 ** ((category - 8) / 4.0)


def magnitude_probabilities(category, shape):
    levels = CATEGORIES[category][0]
    s = quantiser_scale(category)
    edges = [below(shape, (k + 0.5) / s) for k in range(levels - 1)]
    probs = [edges[0]]
    probs += [edges[k] - edges[k - 1] for k in range(1, levels - 1)]
    probs.append(1.0 - edges[-1])
    return probs


def fitted_shape(category):
    """The shape that gives the all-zero vector probability 2^-(its code length), within the bounds."""
    levels, length, zero_length, _ = CATEGORIES[category]
    target = 2.0 ** (-zero_length / length)
    zero_at = lambda shape: magnitude_probabilities(category, shape)[0]
    # P(q = 0) falls as the shape grows over this range.
    if zero_at(SHAPE_HIGH) >= target:
        return SHAPE_HIGH
    if zero_at(SHAPE_LOW) <= target:
        return SHAPE_LOW
    low, high = SHAPE_LOW, SHAPE_HIGH
    for _ in range(60):
        middle = 0.5 * (low + high)
        if zero_at(middle) > target:
            low = middle
        else:
            high = middle
    return 0.5 * (low + high)


def digits(index, levels, length):
    out = []
    for _ in range(length):
        out.append(index % levels)
        index //= levels
    return out[::-1]


def vector_log_probabilities(category):
    levels, length, _, _ = CATEGORIES[category]
    logs = [math.log(max(p, 1e-300)) for p in magnitude_probabilities(category, fitted_shape(category))]
    # Summed over sorted digits, so that permutations of one vector get exactly the same value.
    return [sum(logs[q] for q in sorted(digits(i, levels, length))) for i in range(levels ** length)]


def fit_lengths(logp, pinned, shortest, longest, unit_length):
    """Lengths of shortest..longest for the free symbols that complete the code at the least expected
    length: the coin collector's problem, solved by package-merge. Every free symbol owns one coin per
    length above the shortest (weight its probability, width 2^-length); the coins chosen lengthen their
    symbols by one each, and their widths must add up to the code space the free symbols leave over."""
    units = lambda l: 1 << (unit_length - l)
    free = [i for i in range(len(logp)) if i not in pinned]
    left = (1 << unit_length) - sum(units(l) for l in pinned.values())
    excess = len(free) * units(shortest) - left
    assert excess >= 0
    prob = [math.exp(v) for v in logp]
    chosen = []
    packages = []
    for length in range(longest, shortest, -1):
        width = units(length)
        coins = packages + [(prob[i], (i,)) for i in free]
        coins.sort(key=lambda coin: coin[0])
        if length == shortest + 1:
            assert excess % width == 0 and excess // width <= len(coins)
            chosen += coins[:excess // width]
            excess = 0
            break
        if excess & width:
            chosen.append(coins.pop(0))
            excess -= width
        packages = [(coins[k][0] + coins[k + 1][0], coins[k][1] + coins[k + 1][1])
                    for k in range(0, len(coins) - 1, 2)]
    assert excess == 0
    lengths = dict(pinned)
    for i in free:
        lengths[i] = shortest
    for _, symbols in chosen:
        for i in symbols:
            lengths[i] += 1
    return [lengths[i] for i in range(len(logp))]


def table_lengths(category):
    levels, length, zero_length, longest = CATEGORIES[category]
    logp = vector_log_probabilities(category)
    count = levels ** length
    if category == 1:
        # Fixed: the all-zero vector, the six vectors with a single 1, and the all-ones vector beside the
        # least likely of the rest at the longest length.
        pinned = {0: zero_length}
        for k in range(length):
            pinned[1 << k] = 4
        pinned[count - 1] = longest
        rarest = min((i for i in range(count) if i not in pinned), key=lambda i: (logp[i], -i))
        pinned[rarest] = longest
        return fit_lengths(logp, pinned, 5, longest - 1, longest)
    rarest = min(range(1, count), key=lambda i: (logp[i], -i))
    pinned = {0: zero_length, rarest: longest}
    return fit_lengths(logp, pinned, zero_length + 1, longest, longest)


def canonical_codes(lengths):
    order = sorted(range(len(lengths)), key=lambda i: (lengths[i], -i))
    codes = [0] * len(lengths)
    code = 0
    previous = lengths[order[0]]
    for n, i in enumerate(order):
        if n > 0:
            code = (code + 1) << (lengths[i] - previous)
        previous = lengths[i]
        codes[i] = code ^ ((1 << lengths[i]) - 1)
    return codes


def check(category, lengths, codes):
    levels, length, zero_length, longest = CATEGORIES[category]
    assert len(lengths) == levels ** length
    assert sum(2.0 ** -l for l in lengths) == 1.0
    assert min(lengths) >= 1 and max(lengths) == longest
    assert lengths[0] == zero_length and codes[0] == (1 << zero_length) - 1
    assert all(l > zero_length for l in lengths[1:])
    codeset = set(zip(lengths, codes))
    assert len(codeset) == len(codes)
    for l, c in codeset:
        assert c < (1 << l)
        assert all((k, c >> (l - k)) not in codeset for k in range(1, l))
    if category == 1:
        assert (lengths[1], codes[1]) == (4, 2) and (lengths[2], codes[2]) == (4, 3)
        assert (lengths[63], codes[63]) == (16, 1)


def render(tables):
    out = []
    out.append("// Generated by tools/spectral_codes.py; edit the generator, not this file.")
    out.append('#include "codec/spectral_codes.h"')
    out.append("")
    out.append("namespace tollhaven {")
    out.append("namespace {")
    out.append("")
    for category, (lengths, codes) in tables.items():
        out.append("const uint8_t kLengths%d[%d] = {" % (category, len(lengths)))
        for k in range(0, len(lengths), 24):
            out.append("    " + ", ".join(str(v) for v in lengths[k:k + 24]) + ",")
        out.append("};")
        out.append("const uint32_t kCodes%d[%d] = {" % (category, len(codes)))
        for k in range(0, len(codes), 12):
            out.append("    " + ", ".join(str(v) for v in codes[k:k + 12]) + ",")
        out.append("};")
        out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("const SpectralCode kSpectralCodes[kSpectralCodeCount] = {")
    out.append("    {0, nullptr, nullptr},")
    for category, (lengths, _) in tables.items():
        out.append("    {%d, kLengths%d, kCodes%d}," % (len(lengths), category, category))
    out.append("};")
    out.append("")
    out.append("}  // namespace tollhaven")
    return "\n".join(out) + "\n"


def main(argv):
    check_only = "--check" in argv
    paths = [a for a in argv if a != "--check"]
    path = paths[0] if paths else os.path.join("codec", "spectral_code_tables.cpp")
    tables = {}
    for category in CATEGORIES:
        lengths = table_lengths(category)
        codes = canonical_codes(lengths)
        check(category, lengths, codes)
        tables[category] = (lengths, codes)
    text = render(tables)
    if check_only:
        with open(path) as f:
            same = f.read() == text
        print("up to date" if same else "differs: %s" % path)
        return 0 if same else 1
    with open(path, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
