#!/usr/bin/env python3
"""Compares the instruction decoder with objdump on every function of PE32+ images.

The decoder's side comes from decoder_corpus_listing (a Windows program, run under Wine), which
walks each image's exception table and decodes each function linearly. objdump disassembles each
image once. Where an instruction of ours starts where objdump has one, both must agree on its
length, its RIP-relative operand's address and its branch target.

Exit status: 0 when nothing disagrees and no VEX/EVEX instruction was refused, 1 otherwise, 2 when
the comparison could not run.
"""
import argparse
import collections
import os
import re
import struct
import subprocess
import sys
import tempfile

OBJDUMP = os.environ.get("OBJDUMP", "x86_64-w64-mingw32-objdump")
RIP_TARGET = re.compile(r"#\s+(?:0x)?([0-9a-f]+)")
HEX = re.compile(r"^(?:0x)?([0-9a-f]+)$")
# Prefix words objdump writes before a mnemonic.
PREFIX_WORDS = {"bnd", "notrack", "data16", "addr32", "rex", "cs", "ds", "es", "ss", "fs", "gs", "lock",
                "rep", "repz", "repnz", "repe", "repne", "xacquire", "xrelease"}
LEGACY_PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3}
MAX_EXAMPLES = 25


def image_base(path):
    """The preferred base of a PE32+ image: objdump prints addresses from it."""
    with open(path, "rb") as f:
        header = f.read(4096)
    if len(header) < 0x40 or header[:2] != b"MZ":
        return None
    nt = struct.unpack_from("<I", header, 0x3C)[0]
    if nt + 24 + 32 > len(header) or header[nt:nt + 4] != b"PE\0\0":
        return None
    optional = nt + 24
    if struct.unpack_from("<H", header, optional)[0] != 0x20B:
        return None
    return struct.unpack_from("<Q", header, optional + 24)[0]


BRANCH_STARTS = ("j", "call", "loop", "xbegin", "bnd", "notrack", "data16", "addr32", "rex", "cs", "ds")
# x87 forms that objdump prints as one instruction with the fwait (9B) before them; to the
# processor, and to us, fwait is an instruction of its own.
WAITING_X87 = {"fstcw", "fstsw", "fstenv", "fsave", "finit", "fclex"}


def branch_target(text):
    """The target objdump prints after a relative branch's mnemonic, or None."""
    if not text.startswith(BRANCH_STARTS):
        return None
    words = text.split()
    i = 0
    while i < len(words) and (words[i] in PREFIX_WORDS or words[i].startswith("rex.")):
        i += 1
    if i + 1 >= len(words):
        return None
    mnemonic = words[i]
    if not mnemonic.startswith(("j", "call", "loop", "xbegin")):
        return None
    match = HEX.match(words[i + 1])
    return int(match.group(1), 16) if match else None


def objdump_listing(path, base):
    """rva -> (length, text, rip target rva or None, branch target rva or None)."""
    out = subprocess.run([OBJDUMP, "-d", "--insn-width=15", path], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=False).stdout.decode("latin-1")
    listing = {}
    for line in out.splitlines():
        parts = line.split("\t", 2)
        if len(parts) < 2 or not parts[0].endswith(":"):
            continue
        try:
            rva = int(parts[0][:-1], 16) - base
        except ValueError:
            continue
        encoded = parts[1].split()
        text = parts[2].strip() if len(parts) > 2 else ""
        rip = None
        if "(%rip)" in text:
            target = RIP_TARGET.search(text)
            rip = int(target.group(1), 16) - base if target else -1
        branch = branch_target(text)
        if branch is not None:
            branch -= base
        if encoded[0] == "9b" and len(encoded) > 1 and text.split()[0] in WAITING_X87:
            listing[rva] = (1, "fwait", None, None)
            listing[rva + 1] = (len(encoded) - 1, text, rip, branch)
            continue
        listing[rva] = (len(encoded), text, rip, branch)
    return listing


MEMORY_OPERAND = re.compile(r"(-?0x[0-9a-f]+)?\(%")


def memory_displacement(text):
    """The displacement of the first memory operand objdump prints (0 when it prints none)."""
    match = MEMORY_OPERAND.search(text)
    if match is None:
        return None
    return int(match.group(1), 16) if match.group(1) else 0


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_listing(tool, wine, images, output):
    command = [wine, tool, windows_path(output)] + [windows_path(p) for p in images]
    # A file, not a pipe: Wine's system processes may inherit the streams and outlive the tool.
    with tempfile.TemporaryFile() as messages:
        result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=messages, stderr=messages, check=False)
        if result.returncode != 0:
            messages.seek(0)
            sys.stderr.write(messages.read().decode("latin-1", "replace"))
            raise RuntimeError("the listing tool failed with exit status %d" % result.returncode)


def read_listing(output):
    """Yields (image path, [lines]) from the listing tool's output."""
    path, lines = None, []
    with open(output, "r", encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line.startswith("P "):
                if path is not None:
                    yield path, lines
                path, lines = line[2:], []
            else:
                lines.append(line)
    if path is not None:
        yield path, lines


def vector_escape(hex_bytes):
    """True when the bytes, past legacy prefixes, start a VEX or EVEX instruction."""
    data = bytes.fromhex(hex_bytes)
    i = 0
    while i < len(data) and data[i] in LEGACY_PREFIXES:
        i += 1
    return i < len(data) and data[i] in (0xC4, 0xC5, 0x62)


class Tally:
    def __init__(self):
        self.counts = collections.Counter()
        self.refusals = collections.Counter()
        self.examples = collections.defaultdict(list)

    def example(self, kind, text):
        if len(self.examples[kind]) < MAX_EXAMPLES:
            self.examples[kind].append(text)


def compare_image(name, lines, listing, tally):
    counts = collections.Counter()
    counts["images"] = 1
    for line in lines:
        fields = line.split()
        tag = fields[0]
        if tag == "I":
            rva = int(fields[1], 16)
            theirs = listing.get(rva)
            if theirs is None:
                counts["not aligned with objdump"] += 1
                tally.example("not aligned", "%s %x" % (name, rva))
                continue
            their_length, text, their_rip, their_branch = theirs
            if "(bad)" in text:
                counts["objdump (bad) where we decode"] += 1
                tally.example("objdump (bad)", "%s %x len %s" % (name, rva, fields[2]))
                continue
            length = int(fields[2], 16)
            rip = branch = None
            i = 4
            while i < len(fields):
                if fields[i] == "R":
                    rip = int(fields[i + 1], 16)
                    counts["RIP-relative"] += 1
                    i += 2
                elif fields[i] == "B":
                    branch = int(fields[i + 1], 16)
                    counts["relative branches"] += 1
                    i += 2
                else:  # D <displacement> <N>
                    counts["EVEX disp8*N"] += 1
                    theirs_displacement = memory_displacement(text)
                    if int(fields[i + 2], 16) == 0:
                        counts["EVEX disp8 of unknown N"] += 1
                    elif theirs_displacement != int(fields[i + 1], 16):
                        counts["mismatches"] += 1
                        tally.example("mismatch", "%s %x: displacement %s, objdump %s [%s]" % (
                            name, rva, fields[i + 1], fmt(theirs_displacement), text))
                    i += 3
            counts[fields[3]] += 1
            if length != their_length or rip != their_rip or branch != their_branch:
                problems = []
                if length != their_length:
                    problems.append("length %d, objdump %d" % (length, their_length))
                if rip != their_rip:
                    problems.append("RIP target %s, objdump %s" % (fmt(rip), fmt(their_rip)))
                if branch != their_branch:
                    problems.append("branch target %s, objdump %s" % (fmt(branch), fmt(their_branch)))
                counts["mismatches"] += 1
                tally.example("mismatch", "%s %x: %s [%s]" % (name, rva, "; ".join(problems), text))
        elif tag == "F":
            counts["functions"] += 1
        elif tag == "X":
            rva, hex_bytes = int(fields[1], 16), fields[-1]
            status = " ".join(fields[2:-1])
            theirs = listing.get(rva)
            real = theirs is not None and "(bad)" not in theirs[1]
            vector = vector_escape(hex_bytes)
            key = "%s%s, objdump %s" % (status, " (VEX/EVEX)" if vector else "",
                                         "decodes it" if real else "does not")
            tally.refusals[key] += 1
            if vector:
                counts["VEX/EVEX refusals"] += 1
            tally.example("refusal", "%s %x %s: %s [%s]" % (name, rva, status, hex_bytes,
                                                           theirs[1] if theirs else "no objdump line"))
        elif tag == "E":
            counts["damaged images or entries"] += 1
            tally.example("damaged", "%s: %s" % (name, line[2:]))
        elif tag == "U":
            counts["functions outside the file"] += 1
    counts["VEX"] = counts.pop("v", 0)
    counts["EVEX"] = counts.pop("e", 0)
    legacy = counts.pop("l", 0)
    counts["compared"] = legacy + counts["VEX"] + counts["EVEX"]
    counts["instructions"] = (counts["compared"] + counts["not aligned with objdump"]
                              + counts["objdump (bad) where we decode"])
    tally.counts.update(counts)


def fmt(value):
    return "none" if value is None else "%x" % value


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, help="decoder_corpus_listing.exe")
    parser.add_argument("--wine", default=os.environ.get("WINE64", "/usr/lib/wine/wine64"))
    parser.add_argument("--largest", type=int, default=0,
                        help="compare only the N largest images given (0: all)")
    parser.add_argument("--batch", type=int, default=40, help="images per run of the listing tool")
    parser.add_argument("images", nargs="+", help="image files, or folders whose *.dll are taken")
    args = parser.parse_args()

    images = []
    for item in args.images:
        if os.path.isdir(item):
            images += sorted(os.path.join(item, n) for n in os.listdir(item) if n.lower().endswith(".dll"))
        else:
            images.append(item)
    if not images:
        print("compare_with_objdump: no images to compare")
        return 2
    if args.largest > 0:
        images = sorted(images, key=lambda p: (-os.path.getsize(p), p))[:args.largest]

    tally = Tally()
    with tempfile.TemporaryDirectory() as work:
        output = os.path.join(work, "listing.txt")
        for start in range(0, len(images), args.batch):
            batch = images[start:start + args.batch]
            try:
                run_listing(args.tool, args.wine, batch, output)
            except RuntimeError as error:
                print("compare_with_objdump: %s" % error)
                return 2
            for (listed, lines), path in zip(read_listing(output), batch):
                base = image_base(path)
                if base is None:
                    tally.counts["not PE32+ (skipped)"] += 1
                    continue
                compare_image(os.path.basename(path), lines, objdump_listing(path, base), tally)

    for kind in ("mismatch", "refusal", "objdump (bad)", "not aligned", "damaged"):
        for text in tally.examples.get(kind, []):
            print("%s: %s" % (kind, text))
    order = ["images", "functions", "functions outside the file", "instructions", "compared", "VEX", "EVEX",
             "RIP-relative", "relative branches", "EVEX disp8*N", "EVEX disp8 of unknown N", "mismatches", "objdump (bad) where we decode",
             "not aligned with objdump", "VEX/EVEX refusals", "damaged images or entries", "not PE32+ (skipped)"]
    for key in order:
        print("%-32s %d" % (key, tally.counts[key]))
    for key, count in sorted(tally.refusals.items()):
        print("refused: %-50s %d" % (key, count))
    failed = tally.counts["mismatches"] or tally.counts["VEX/EVEX refusals"] or not tally.counts["compared"]
    print("compare_with_objdump: %s" % ("FAILED" if failed else "agreed"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
