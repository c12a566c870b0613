#!/usr/bin/env python3
"""Compares the decoder with objdump on every opcode of every map (decoder_opcode_sweep's output).

Where both decode a candidate they must agree on its length and, for an EVEX disp8, on the
displacement the processor uses. The decoder may refuse what objdump decodes only where it refuses
on purpose: 3DNow!, branches under an operand-size prefix, RIP-relative operands under an
address-size prefix. Where objdump calls a candidate bad and the decoder takes it (an encoding the
manuals leave undefined within a defined opcode), it is counted, not failed.

Exit status: 0 when nothing disagrees, 1 otherwise, 2 when the comparison could not run.
"""
import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

OBJDUMP = os.environ.get("OBJDUMP", "x86_64-w64-mingw32-objdump")
SLOT = 48
# objdump lists a prefix the instruction does not use (REX before fwait, say) as a line of its own.
PREFIXES_ONLY = re.compile(r"^((data16|addr32|rex(\.\w+)?|repz|repnz|lock|cs|ds|es|ss|fs|gs)\s*)+$")
MEMORY_OPERAND = re.compile(r"(-?0x[0-9a-f]+)?\(%")
BRANCHES = set(range(0x70, 0x80)) | {0xE0, 0xE1, 0xE2, 0xE3, 0xE8, 0xE9, 0xEB}
MAX_EXAMPLES = 20


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def objdump_slots(code_file):
    """slot offset -> (length, text) for the instruction objdump starts at each slot."""
    dump = subprocess.Popen([OBJDUMP, "-D", "-b", "binary", "-m", "i386:x86-64", "--insn-width=15", code_file],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    slots = {}
    for raw in dump.stdout:
        if not raw.startswith(b" ") or b":\t" not in raw:
            continue
        parts = raw.decode("latin-1").rstrip("\n").split("\t", 2)
        try:
            offset = int(parts[0][:-1], 16)
        except ValueError:
            continue
        if offset % SLOT:
            continue
        slots[offset] = (len(parts[1].split()), parts[2].strip() if len(parts) > 2 else "")
    dump.wait()
    return slots


def refused_on_purpose(status, data, text):
    """The refusals the decoder makes although the bytes are an instruction."""
    if status == "3DNow!":
        return True
    i = 0
    operand16 = False
    while data[i] in (0x66, 0x67, 0xF2, 0xF3):
        operand16 = operand16 or data[i] == 0x66
        i += 1
    if data[i] & 0xF0 == 0x40:
        i += 1
    branch = data[i] in BRANCHES or (data[i] == 0x0F and data[i + 1] & 0xF0 == 0x80) or data[i:i + 2] == b"\xc7\xf8"
    if operand16 and branch:
        return True
    return "(%eip)" in text


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, help="decoder_opcode_sweep.exe")
    parser.add_argument("--wine", default=os.environ.get("WINE64", "/usr/lib/wine/wine64"))
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        code_file = os.path.join(work, "sweep.bin")
        verdict_file = os.path.join(work, "verdicts.txt")
        with tempfile.TemporaryFile() as messages:
            result = subprocess.run([args.wine, args.tool, windows_path(code_file), windows_path(verdict_file)],
                                    stdin=subprocess.DEVNULL, stdout=messages, stderr=messages, check=False)
            if result.returncode != 0:
                messages.seek(0)
                sys.stderr.write(messages.read().decode("latin-1", "replace"))
                print("compare_opcode_sweep: the sweep tool failed with exit status %d" % result.returncode)
                return 2
        slots = objdump_slots(code_file)
        with open(verdict_file, "r", encoding="latin-1") as f:
            verdicts = f.read().splitlines()

    counts = collections.Counter()
    examples = collections.defaultdict(list)

    def note(kind, text):
        counts[kind] += 1
        if len(examples[kind]) < MAX_EXAMPLES:
            examples[kind].append(text)

    for line in verdicts:
        fields = line.split()
        offset, length, hex_bytes = int(fields[0], 16), int(fields[1], 16), fields[-1]
        counts["candidates"] += 1
        their_length, text = slots.get(offset, (None, ""))
        if PREFIXES_ONLY.match(text):
            counts["objdump lists a prefix alone"] += 1
            continue
        bad = their_length is None or "(bad)" in text or "{bad}" in text
        data = bytes.fromhex(hex_bytes)
        if length == 0:
            status = " ".join(fields[2:-1])
            if bad:
                counts["both refuse"] += 1
            elif refused_on_purpose(status, data, text):
                counts["refused on purpose"] += 1
            else:
                note("refused, objdump decodes", "%s %s [%s]" % (hex_bytes, status, text))
            continue
        if bad:
            counts["decoded, objdump calls it bad"] += 1
            continue
        if length != their_length:
            note("length differs", "%s: %d, objdump %d [%s]" % (hex_bytes, length, their_length, text))
            continue
        counts["lengths agree"] += 1
        displacement, scale = int(fields[2]), int(fields[3], 16)
        if data[0] != 0x62 or data[5] != 0x44:  # the EVEX forms with a disp8
            continue
        match = MEMORY_OPERAND.search(text)
        if not match or scale == 1:
            continue
        if scale == 0:
            note("EVEX disp8 of unknown N", "%s [%s]" % (hex_bytes, text))
            continue
        theirs = int(match.group(1), 16) if match.group(1) else 0
        vector = 16 << ((data[3] >> 5) & 3)
        if theirs != displacement and data[3] & 0x10 and scale == vector:
            # EVEX.b with a memory operand of a form without broadcast: undefined (#UD); objdump
            # shows a broadcast, the decoder keeps the vector's N.
            counts["EVEX.b on a form without broadcast"] += 1
            continue
        if theirs != displacement:
            note("EVEX displacement differs", "%s: %d, objdump %d [%s]" % (hex_bytes, displacement, theirs, text))
        else:
            counts["EVEX displacements agree"] += 1

    failures = ("refused, objdump decodes", "length differs", "EVEX displacement differs")
    for kind in failures + ("EVEX disp8 of unknown N",):
        for text in examples.get(kind, []):
            print("%s: %s" % (kind, text))
    for key in ("candidates", "lengths agree", "EVEX displacements agree", "refused on purpose", "both refuse",
                "decoded, objdump calls it bad", "objdump lists a prefix alone", "EVEX.b on a form without broadcast",
                "EVEX disp8 of unknown N") + failures:
        print("%-36s %d" % (key, counts[key]))
    failed = any(counts[kind] for kind in failures) or not counts["lengths agree"]
    print("compare_opcode_sweep: %s" % ("FAILED" if failed else "agreed"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
