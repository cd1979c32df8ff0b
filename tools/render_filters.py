#!/usr/bin/env python3
"""Generates the renderers' filter taps (render/render_filter_tables.cpp).

Room responses (2560 taps at 16000 Hz) are seeded Gaussian noise, gently low-passed, under an exponential
decay: taps before the onset are zero, the onset tap is a clear first reflection, and the decay constant is
found by bisection so that 99 % of the energy lies within the chosen number of taps; the last 64 taps are
tapered to zero and the response is scaled to its chosen energy.

Direction filters (60 taps) come from a spherical head (radius 8.75 cm, sound at 343 m/s): each ear gets
the Woodworth time of arrival as a windowed-sinc fractional delay and the one-pole one-zero head-shadow
filter of the ear's angle of incidence; directions behind the ear axis also lose some treble. Degrees run
clockwise seen from above (90 = right); output 0 is the left ear. Headphone filters of a mirror pair are
mid = 0.75 (left + right) and side = 0.75 (left - right) of the pair's left direction, the front and back
filters 1.5 times the ear response. The virtual-speaker set pans the pair's directions between the two
loudspeakers (near gain (1 + s) / 2, far (1 - s) / 2, s = sine of the lateral angle) with half the head's
delay and shadow, scaled by 0.6; its front filter is a unit impulse.

Run from the top of the tree: tools/render_filters.py [--check] [output]. Without an output the tables
go to render/render_filter_tables.cpp; with --check nothing is written and the exit status says whether
the committed file matches.
"""

import math
import os
import random
import struct
import sys

RATE = 16000.0
ROOM_TAPS = 2560
DIRECTION_TAPS = 60
TAPER = 64


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def taps99(h):
    """Taps that hold 99 % of the energy (the index of the tap that reaches it, plus one)."""
    total = sum(v * v for v in h)
    running = 0.0
    for n, v in enumerate(h):
        running += v * v
        if running >= 0.99 * total:
            return n + 1
    return len(h)


def room_response(seed, onset, within, energy):
    rng = random.Random(seed)
    noise = [rng.gauss(0.0, 1.0) for _ in range(ROOM_TAPS - onset)]
    # Walls absorb treble: a light one-pole low-pass over the noise.
    smoothed, state = [], 0.0
    for v in noise:
        state = 0.55 * v + 0.45 * state
        smoothed.append(state)
    smoothed[0] = 4.0 if smoothed[0] >= 0.0 else -4.0
    taper = [1.0] * len(smoothed)
    for i in range(TAPER):
        taper[len(smoothed) - 1 - i] = 0.5 - 0.5 * math.cos(math.pi * i / TAPER)

    def shaped(tau):
        body = [v * math.exp(-n / tau) * t for n, (v, t) in enumerate(zip(smoothed, taper))]
        return [0.0] * onset + body

    low, high = 1.0, 1.0e6
    for _ in range(80):
        mid = math.sqrt(low * high)
        if taps99(shaped(mid)) < within:
            low = mid
        else:
            high = mid
    h = shaped(high)
    scale = math.sqrt(energy / sum(v * v for v in h))
    return [f32(v * scale) for v in h]


# Room tables: (name, outputs, onsets per mode and output, 99 % targets per mode, energies per mode).
def multi_room(name, outputs, seed, late_onsets):
    responses = []
    for mode in range(3):
        for o in range(outputs):
            if mode == 0:
                onset, within, energy = 87, 1420 + 35 * (o % 5), 0.55 + 0.05 * o
            elif mode == 1:
                onset, within, energy = 183, 2468 + 4 * (o % 6), 1.0 + 0.04 * o
            else:
                onset, within, energy = late_onsets.get(o, 151), 1560 + 55 * (o % 7), 0.35 + 0.04 * o
            responses.append(room_response(seed * 100 + mode * 10 + o, onset, within, energy))
    return responses


def virtual_room(seed, first_onset):
    responses = []
    for mode in range(3):
        for i in range(2):
            if mode == 0:
                onset, within, energy = first_onset, 1390 + 40 * i, 0.6 + 0.05 * i
            elif mode == 1:
                onset, within, energy = 183, 2470 + 6 * i, 1.0 + 0.05 * i
            else:
                onset, within, energy = 151, 1590 + 30 * i, 0.45 + 0.05 * i
            responses.append(room_response(seed * 100 + mode * 10 + i, onset, within, energy))
    return responses


HEAD_RADIUS = 0.0875
SOUND_SPEED = 343.0
BASE_DELAY = 16.0


def incidence(azimuth, ear):
    """Angle in radians between a source direction and an ear's axis (ear at 90 or 270 degrees)."""
    d = abs((azimuth - ear + 180.0) % 360.0 - 180.0)
    return math.radians(d)


def arrival(theta, strength):
    """Woodworth arrival time in samples relative to the head's centre."""
    a = HEAD_RADIUS / SOUND_SPEED * RATE * strength
    if theta < math.pi / 2:
        return -a * math.cos(theta)
    return a * (theta - math.pi / 2)


def fractional_delay(delay, length):
    half = 8
    h = [0.0] * length
    centre = int(math.floor(delay))
    for n in range(centre - half + 1, centre + half + 1):
        if 0 <= n < length:
            x = n - delay
            sinc = 1.0 if abs(x) < 1e-12 else math.sin(0.92 * math.pi * x) / (0.92 * math.pi * x)
            window = 0.5 + 0.5 * math.cos(math.pi * x / (half + 1))
            h[n] = sinc * window
    total = sum(h)
    return [v / total for v in h]


def first_order(b0, b1, a1, x):
    y, xp, yp = [], 0.0, 0.0
    for v in x:
        out = b0 * v + b1 * xp - a1 * yp
        y.append(out)
        xp, yp = v, out
    return y


def head_shadow(theta, strength, x):
    """One-pole one-zero head shadow, unity at zero frequency, by the bilinear transform."""
    alpha_min, theta_min = 0.1, math.radians(150.0)
    alpha = (1.0 + alpha_min / 2) + (1.0 - alpha_min / 2) * math.cos(theta / theta_min * math.pi)
    alpha = 1.0 + strength * (alpha - 1.0)
    t = 2.0 * RATE / (2.0 * SOUND_SPEED / HEAD_RADIUS)
    a0 = 1.0 + t
    return first_order((1.0 + alpha * t) / a0, (1.0 - alpha * t) / a0, (1.0 - t) / a0, x)


def ear_response(azimuth, ear, strength):
    theta = incidence(azimuth, ear)
    h = fractional_delay(BASE_DELAY + arrival(theta, strength), DIRECTION_TAPS)
    h = head_shadow(theta, strength, h)
    # Behind the listener the outer ear takes off some treble.
    behind = max(0.0, -math.cos(math.radians(azimuth)))
    if behind > 0.0:
        dull = first_order(0.5, 0.5, 0.0, h)
        h = [(1.0 - 0.6 * behind) * v + 0.6 * behind * w for v, w in zip(h, dull)]
    total = sum(h)
    return [v / total for v in h]


# Left direction of each mirror pair (values 0, 2, 4), then front and back (values 6, 7).
HEADPHONE_PAIRS = [315.0, 270.0, 240.0]
VIRTUAL_PAIRS = [315.0, 260.0, 250.0]


def headphone_filters():
    filters = []
    for azimuth in HEADPHONE_PAIRS:
        left, right = ear_response(azimuth, 270.0, 1.0), ear_response(azimuth, 90.0, 1.0)
        filters.append([0.75 * (l + r) for l, r in zip(left, right)])
        filters.append([0.75 * (l - r) for l, r in zip(left, right)])
    for azimuth in (0.0, 180.0):
        filters.append([1.5 * v for v in ear_response(azimuth, 270.0, 1.0)])
    return [[f32(v) for v in f] for f in filters]


def virtual_speaker_filters():
    filters = []
    for azimuth in VIRTUAL_PAIRS:
        lateral = math.radians(min(360.0 - azimuth, 90.0))
        s = math.sin(lateral)
        near = [0.5 * (1.0 + s) * v for v in ear_response(azimuth, 270.0, 0.5)]
        far = [0.5 * (1.0 - s) * v for v in ear_response(azimuth, 90.0, 0.5)]
        filters.append([0.6 * (n + f) for n, f in zip(near, far)])
        filters.append([0.6 * (n - f) for n, f in zip(near, far)])
    filters.append([1.0] + [0.0] * (DIRECTION_TAPS - 1))
    filters.append([0.6 * v for v in ear_response(180.0, 270.0, 0.5)])
    return [[f32(v) for v in f] for f in filters]


def shortest(v):
    if v == 0.0:
        return '0.0f'
    for digits in range(6, 10):
        text = '%.*g' % (digits, v)
        if f32(float(text)) == v:
            break
    if 'e' not in text and '.' not in text:
        text += '.0'
    return text + 'f'


def emit(name, responses):
    values = [v for r in responses for v in r]
    lines = ['const float %s[%d] = {' % (name, len(values))]
    for i in range(0, len(values), 8):
        lines.append('    ' + ', '.join(shortest(v) for v in values[i:i + 8]) + ',')
    lines.append('};')
    return '\n'.join(lines)


def generate():
    tables = [
        ('kOneChannelRoomFilters', multi_room('one', 1, 1, {})),
        ('kFiveChannelRoomFilters', multi_room('five', 5, 5, {3: 229, 4: 229})),
        ('kSevenChannelRoomFilters', multi_room('seven', 7, 7, {3: 459, 4: 459, 5: 229, 6: 229})),
        ('kHeadphoneDirectionFilters', headphone_filters()),
        ('kHeadphoneRoomFilters', virtual_room(2, 58)),
        ('kVirtualSpeakerDirectionFilters', virtual_speaker_filters()),
        ('kVirtualSpeakerRoomFilters', virtual_room(3, 87)),
    ]
    parts = ['// Generated by tools/render_filters.py; edit the generator, not this file.',
             '#include "render/render_filter_tables.h"', '']
    for name, responses in tables:
        parts.append(emit(name, responses))
        parts.append('')
    return '\n'.join(parts)


def main(argv):
    check = '--check' in argv
    rest = [a for a in argv if a != '--check']
    path = rest[0] if rest else os.path.join('render', 'render_filter_tables.cpp')
    text = generate()
    if check:
        try:
            with open(path) as f:
                same = f.read() == text
        except OSError:
            same = False
        if not same:
            print('%s differs from what the generator makes' % path)
        return 0 if same else 1
    with open(path, 'w') as f:
        f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
