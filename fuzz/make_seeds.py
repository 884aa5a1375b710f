#!/usr/bin/env python3
"""Writes the generated seeds of fuzz/corpus/ (the binary ones: frames, version files,
long chains); the text seeds beside them are written by hand. Run it after a change of the
frame format or of a generated seed, and commit what it writes:

    python3 fuzz/make_seeds.py
"""

import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

# Frame kinds (widget-sandbox/stream/frame_kinds.h).
OPEN_ENGINE_STREAM = 1
OPEN_RUNTIME = 2
ENGINE_START = 3
INPUT_EVENT = 4
USER_ACTIVATION = 5
FRAME_TIME = 6
VIEWPORT = 7
THEME = 9
VISIBILITY = 12
PAUSE = 13
RESUME = 14
END_WIDGET = 16
REQUEST_ANSWER = 17
QUERY_ANSWER = 19
CLOSE_RUNTIME = 21
OPEN_HOSTING_STREAM = 32
HOSTED_START = 33
HOSTED_THEME = 34
PLATFORM_MESSAGE_IN = 35
ACCEPTED = 64
OPS = 68
LOG = 75
CPU_REPORT = 85

SETTINGS = '{"innerWidth":320,"innerHeight":240,"devicePixelRatio":1,"theme":"night"}'
SETUP = '{"theme":{"colorScheme":"dark"},"validatedOps":true}'
WIDGET = 'document.body.textContent = "hi"; addEventListener("click", () => { globalThis.n = 1; });'


def field(value):
    """One field: str or bytes as `s`, int as `i`, float as `f`, bool as `b`."""
    if isinstance(value, bool):
        return bytes([1 if value else 0])
    if isinstance(value, int):
        return struct.pack("<q", value)
    if isinstance(value, float):
        return struct.pack("<d", value)
    if isinstance(value, str):
        value = value.encode()
    return struct.pack("<I", len(value)) + value


def frame(runtime_id, kind, *fields):
    body = struct.pack("<IB", runtime_id, kind) + b"".join(field(f) for f in fields)
    return struct.pack("<I", len(body)) + body


def opening(kind):
    return frame(0, kind, 1, "7004007", "/* widget-sandbox */", "v", "r")


def engine_session():
    return (frame(1, OPEN_RUNTIME) + frame(1, ENGINE_START, WIDGET, SETTINGS) + frame(1, VIEWPORT, 320.0, 240.0, 2.0)
            + frame(1, FRAME_TIME, 16.5) + frame(1, INPUT_EVENT, '{"type":"click","x":3,"y":4}')
            + frame(1, USER_ACTIVATION, "click", 2) + frame(1, VISIBILITY, False) + frame(1, PAUSE)
            + frame(1, RESUME) + frame(1, THEME, "day", '{"accent":"#00f"}')
            + frame(1, REQUEST_ANSWER, 1, '{"ok":true}') + frame(1, QUERY_ANSWER, "q", True, "{}")
            + frame(1, END_WIDGET, "done") + frame(1, CLOSE_RUNTIME))


def hosting_session():
    return (frame(1, OPEN_RUNTIME) + frame(1, HOSTED_START, "<p>hi</p>", SETTINGS, SETUP)
            + frame(1, HOSTED_THEME, '{"colorScheme":"light"}')
            + frame(1, PLATFORM_MESSAGE_IN, '{"type":"ready"}') + frame(1, CLOSE_RUNTIME))


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def frame_seeds():
    # The first byte picks the side (bit 0: out) and the read chunk (the rest, plus 1).
    reads_in = opening(OPEN_ENGINE_STREAM) + engine_session()
    write("frame_reader_fuzz", "engine_in.bin", bytes([0xFE]) + reads_in)
    write("frame_reader_fuzz", "hosting_in_small_reads.bin", bytes([0x06]) + opening(OPEN_HOSTING_STREAM)
          + hosting_session())
    write("frame_reader_fuzz", "out.bin", bytes([0x01]) + frame(0, ACCEPTED, 1) + frame(1, OPS, "[]")
          + frame(1, LOG, "info", "hello") + frame(1, CPU_REPORT, *[float(i) for i in range(11)]))
    write("frame_reader_fuzz", "bad_kind_then_good.bin", bytes([0x20]) + opening(OPEN_ENGINE_STREAM)
          + frame(1, 200, "x") + frame(1, PAUSE) + struct.pack("<I", 3) + b"\x01\x00\x00")
    # After the opening that the harness writes itself: the first byte picks the role
    # (bit 0: hosting) and the read chunk.
    write("serve_loop_fuzz", "engine.bin", bytes([0xFE]) + engine_session())
    write("serve_loop_fuzz", "engine_small_reads.bin", bytes([0x0A]) + engine_session()[:200])
    write("serve_loop_fuzz", "hosting.bin", bytes([0xFF]) + hosting_session())
    write("serve_loop_fuzz", "two_runtimes.bin", bytes([0x40]) + frame(1, OPEN_RUNTIME) + frame(2, OPEN_RUNTIME)
          + frame(2, ENGINE_START, "1+1", SETTINGS) + frame(1, CLOSE_RUNTIME) + frame(2, CLOSE_RUNTIME))


def version_seeds():
    def version(number, text):
        encoded = text.encode("utf-16-le")
        return struct.pack("<iI", number, len(encoded)) + encoded
    write("updater_version_fuzz", "plain.bin", version(7004007, "7.4.7"))
    write("updater_version_fuzz", "beta.bin", version(7004101, "7.4.101 beta \u03b2"))
    write("updater_version_fuzz", "no_text.bin", struct.pack("<i", 2147483647))
    write("updater_version_fuzz", "longest.bin", version(1, "x" * 31) + b"\x00")
    write("updater_version_fuzz", "reserved_below.bin", struct.pack("<i", 2147483646) + b"junk")
    write("updater_version_fuzz", "text_too_long.bin", struct.pack("<iI", 7, 64) + ("a" * 32).encode("utf-16-le"))
    write("updater_version_fuzz", "short_length.bin", struct.pack("<i", 9) + b"\x02\x00")
    lone = "\U0001F600".encode("utf-16-le") + b"\x00\xd8x\x00\x00\xdc"
    write("updater_version_fuzz", "surrogates.bin", struct.pack("<iI", 3, len(lone)) + lone)
    write("updater_version_fuzz", "trailing_bytes.bin", version(-1, "9") + b"after")


def chain_seeds():
    # A recipe after the marker byte 0xC5: (shape, count low, count high) triples, outer to
    # inner (vellum_parser/testing/chain_source.h); counts are times 16.
    # The counts stay small (tens of repeats): the mutator grows them, and the memory test
    # runs every seed 100,000 times.
    recipes = {
        "chain_member_call.bin": [(7, 0x04, 0), (9, 0x04, 0)],
        "chain_nested_arrows.bin": [(13, 0x02, 0), (17, 0x02, 0)],
        "chain_templates_in_objects.bin": [(14, 0x01, 0), (15, 0x01, 0), (16, 0x01, 0)],
        "chain_blocks_and_classes.bin": [(25, 0x01, 0), (28, 0x02, 0), (29, 0x02, 0)],
        "chain_long_binary.bin": [(0, 0x04, 0), (4, 0x01, 0)],
        "chain_optional_calls.bin": [(10, 0x02, 0), (11, 0x02, 0), (33, 0x01, 0)],
    }
    for target in ("vellum_parser_fuzz", "vellum_semantic_fuzz"):
        for name, steps in recipes.items():
            write(target, name, bytes([0xC5]) + b"".join(bytes(step) for step in steps))


def wire_seeds():
    # The harness reads, in order: four caps bytes (items, pairs, item bytes, offsets
    # budget), three styles (text length byte, colour u32), then per frame an item count
    # and per item: kind, a field mask (1 colour, 2 a value, 4 payload, 8 pairs, 16 style,
    # 32 matrix, 64 float, 128 key) and the masked fields.
    caps = bytes([19, 4, 9, 200])
    styles = b"".join(bytes([n]) + struct.pack("<I", colour) for n, colour in ((1, 0xFF0000FF), (3, 0x00FF00FF), (0, 0)))

    def item(kind, mask, key=0):
        out = bytes([kind, mask])
        if mask & 1:
            out += struct.pack("<I", 0x11223344)
        if mask & 2:
            out += bytes([3]) + struct.pack("<I", 7)
        if mask & 4:
            out += bytes([5, 0x61])
        if mask & 8:
            out += bytes([2]) + struct.pack("<fI", 1.5, 9)
        if mask & 16:
            out += bytes([1])
        if mask & 32:
            out += struct.pack("<f", 2.0)
        if mask & 64:
            out += struct.pack("<f", 0.25)
        if mask & 128:
            out += struct.pack("<I", key)
        return out

    first = [item(1, 0x81, 1), item(2, 0x95, 2), item(3, 0xFF, 3)]
    same = bytes([len(first)]) + b"".join(first)
    changed = bytes([4]) + first[0] + item(2, 0x97, 2) + first[2] + item(9, 0xE0, 4)
    write("wire_sections_fuzz", "same_frames.bin", caps + styles + same + same)
    write("wire_sections_fuzz", "changed_frame.bin", caps + styles + same + changed)
    write("wire_sections_fuzz", "every_field.bin", caps + styles + bytes([1]) + item(7, 0xFF, 5) + bytes([0]))
    write("wire_sections_fuzz", "tight_caps.bin", bytes([0, 0, 0, 0]) + styles + same + same)


def remote_seeds():
    # The first byte picks the first of three requests (in turn from it: 0 font with text,
    # 1 font, 2 one text width, 3 text widths, 4 image, 5 pixels); the answers follow, cut
    # at each 0xFE. An answer is its kind byte, 1, then its fields.
    def answer(kind, body):
        return bytes([kind, 1]) + body
    metrics = answer(4, struct.pack("<fff", 1.0, 2.0, 3.0)) + b"\x01" * 16
    font = answer(32, struct.pack("<II", 7, len(metrics)) + metrics)
    width = answer(33, struct.pack("<f", 12.5))
    widths = answer(36, struct.pack("<I5f", 5, 1.0, 2.0, 0.0, 3.0, 1.0))
    image = answer(34, struct.pack("<Bff", 1, 3.0, 4.0))
    pixels = answer(35, struct.pack("<BI", 1, 12) + b"rgbargbargba")
    cut = b"\xfe"
    write("remote_answers_fuzz", "fonts_then_width.bin", bytes([0]) + cut.join([font, font, width]))
    write("remote_answers_fuzz", "widths_image_pixels.bin", bytes([3]) + cut.join([widths, image, pixels]))
    write("remote_answers_fuzz", "pixels_fonts.bin", bytes([5 + 6 * 3]) + cut.join([pixels, font, font]))
    write("remote_answers_fuzz", "wrong_kinds.bin", bytes([2]) + cut.join([font, width, image]))


def module_seeds():
    # Module graphs: the parts between NUL bytes are the modules "./0" to "./3", the first
    # the root (ozmin_vm_module_fuzz).
    graphs = {
        "self_import.bin": ["import * as ns from './0'; export let x = 1; export default function () {}"],
        "star_and_rename.bin": ["import { y } from './1'; export * from './1'; export { y as z };",
                                "export let y = 2; export * as ns from './0'; export default class {}"],
        "star_cycle_chain.bin": ["export * from './1';", "export * from './2';", "export * from './3';",
                                 "export let deep = 1; export * from './0';"],
        "ambiguous.bin": ["export * from './1'; export * from './2';", "export let x = 1;", "export let x = 2;"],
        "unresolvable.bin": ["import { nope } from './1';", "export let yes = 1;"],
        "attributes.bin": ["import a from './1' with { type: 'json' }; export { a as '\\u{10000}' };",
                           "export default 1; export var v;"],
    }
    for name, parts in graphs.items():
        write("ozmin_vm_module_fuzz", name, b"\0".join(part.encode() for part in parts))


def graph_seeds():
    # Heap graph operations as (op, a, b) triples (ozmin_vm_gc_random_graph_fuzz): op % 10 is
    # 0-1 an error, 2 a number (+0x10: a string), 3 a symbol (+0x10: a WeakMap; +0x20 with a
    # description), 4-5 link error a to node b, 6 root a (+0x10: unroot), 7-8 a weak entry
    # (one more byte: the value), 9 collect.
    chain = [0, 0, 0] * 20 + sum(([4, i + 1, i] for i in range(19)), []) + [6, 19, 0, 9, 0, 0, 0x16, 0, 0, 9, 0, 0]
    write("ozmin_vm_gc_random_graph_fuzz", "chain.bin", bytes(chain))
    write("ozmin_vm_gc_random_graph_fuzz", "weak_entries.bin",
          bytes([0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0, 0, 2, 0, 0, 6, 0, 0, 7, 0, 1, 3, 9, 0, 0, 6, 1, 0, 9, 0, 0]))
    write("ozmin_vm_gc_random_graph_fuzz", "cycle_and_symbol.bin",
          bytes([0, 0, 0, 0, 0, 0, 4, 0, 1, 4, 1, 0, 0x23, 0, 0, 6, 2, 0, 9, 0, 0, 0x16, 0, 0, 9, 0, 0]))
    write("ozmin_vm_gc_random_graph_fuzz", "strings.bin",
          bytes([0x12, 0, 0] * 30 + [6, 5, 0, 6, 17, 0, 9, 0, 0, 0x12, 0, 0, 9, 0, 0]))


def main():
    graph_seeds()
    module_seeds()
    remote_seeds()
    wire_seeds()
    frame_seeds()
    version_seeds()
    chain_seeds()


if __name__ == "__main__":
    main()
