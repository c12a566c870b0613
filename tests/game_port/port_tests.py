"""Runs game_port.exe under Wine on executables built here and checks what it prints and its exit
code, as a maintainer would use it. Usage: port_tests.py <group> <game_port.exe> <work folder>"""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys

import port_fixture as fixture

WINE64 = os.environ.get("WINE64", "/usr/lib/wine/wine64")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def windows(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Tool:
    def __init__(self, exe):
        self.exe = exe

    def __call__(self, *args):
        """Runs game_port with the arguments (paths given as ('path', p) are passed as Windows paths)."""
        argv = [windows(a[1]) if isinstance(a, tuple) else a for a in args]
        done = subprocess.run([WINE64, self.exe, *argv], capture_output=True, stdin=subprocess.DEVNULL, timeout=120)
        return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")


def lines_by_index(stdout):
    found = {}
    for line in stdout.splitlines():
        parts = line.split("\t")
        if len(parts) >= 2 and parts[0].isdigit():
            found[int(parts[0])] = parts[1:]
    return found


def expect_exact(found, index, path, rva, size, what, verdict="exact"):
    check(found.get(index) == [verdict, f"0x{rva:08X}", str(size), fixture.digest(path, rva, size)],
          f"{what}: range {index} {verdict} at 0x{rva:08X} with the new bytes' digest, got {found.get(index)}")


def entry_text(label, ranges):
    text = f'    {{"{label}",\n     {{\n'
    for rva, size, digest in ranges:
        text += f'         {{0x{rva:08X}, {size}, "{digest}"}},\n'
    return text + "     }},\n"


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return ("path", path)


def relinked_pair(tool, work, maps):
    """Learned from one link, found in a link of the same code in another layout."""
    old, new = maps["old"], maps["new"]
    names = ["leaf_mix", "sample_switch", "sample_data", "sample_calls", "sample_strings",
             "twin_plain_a", "twin_plain_b", "twin_text_alpha", "twin_text_beta", "sample_entry",
             "port_sample_asm_switch", "port_sample_3dnow", "twin_call_mix", "twin_call_other"]
    ranges = write(os.path.join(work, "pair.ranges"), "# the pair's functions\n\n" + fixture.ranges_text(old, names))
    signatures = os.path.join(work, "pair.sig")
    code, out, err = tool("learn", ("path", os.path.join(work, "old.exe")), "--ranges", ranges, "--output", ("path", signatures))
    check(code == 0, f"learn succeeds, got {code}: {err}")
    # The 3DNow! instruction follows `mov eax, ecx` (2 bytes) and `add eax, 3` (3 bytes).
    check(out == "11\tundecodable\t+0x5\n", f"learn names the range it cannot decode and where, got {out!r}")
    new_exe = os.path.join(work, "new.exe")
    code, out, err = tool("find", "--new", ("path", new_exe), "--signatures", ("path", signatures))
    found = lines_by_index(out)
    check(code == 1, f"find exits 1 while some range is not exact, got {code}: {err}")
    for index in (0, 1, 2, 3, 4, 7, 8, 10, 12, 13):
        rva, size = new[names[index]]
        expect_exact(found, index, new_exe, rva, old[names[index]][1], f"relinked {names[index]}")
    twins = f"0x{new['twin_plain_a'][0]:08X},0x{new['twin_plain_b'][0]:08X}"
    for index in (5, 6):
        check(found.get(index) == ["ambiguous", twins], f"planted twins are ambiguous ({twins}), got {found.get(index)}")
    # The entry calls a function only the second layout has: changed, found by its leading code.
    changed = found.get(9, [])
    check(changed[:2] == ["changed", f"0x{new['sample_entry'][0]:08X}"] and len(changed) == 4 and
          re.fullmatch(r"\+0x[0-9a-f]+ old [0-9a-f ]+ new [0-9a-f ]+", changed[3]) is not None,
          f"sample_entry is changed at its new place with its first difference, got {changed}")
    check(found.get(11) == ["undecodable", "+0x5"], f"an undecodable range is reported where, got {found.get(11)}")
    check("{" not in out, "no table entry is printed while ranges are not all exact")

    # The same with the ranges learned on the fly from the old executable.
    code2, out2, _ = tool("find", "--new", ("path", new_exe), "--old", ("path", os.path.join(work, "old.exe")),
                          "--ranges", ranges)
    check(code2 == 1 and out2 == out, "find --old prints what find --signatures prints")


def ten_roles(tool, work, maps):
    """The ten roles: the old executable against itself, then against the relinked one with the
    changed range accepted after review; each prints the table entry."""
    old_exe, new_exe = os.path.join(work, "old.exe"), os.path.join(work, "new.exe")
    old, new = maps["old"], maps["new"]
    ranges = write(os.path.join(work, "roles.ranges"), fixture.ranges_text(old, fixture.ROLES))
    code, out, err = tool("find", "--new", ("path", old_exe), "--old", ("path", old_exe), "--ranges", ranges,
                          "--label", "SelfBuild")
    found = lines_by_index(out)
    check(code == 0, f"the old executable against itself exits 0, got {code}: {err}")
    for index, name in enumerate(fixture.ROLES):
        expect_exact(found, index, old_exe, old[name][0], old[name][1], f"self {name}")
    expected = entry_text("SelfBuild", [(old[n][0], old[n][1], fixture.digest(old_exe, *old[n])) for n in fixture.ROLES])
    check(out.endswith(expected), f"the entry of the build follows the lines:\n{expected}\ngot:\n{out}")

    entry = fixture.ROLES.index("sample_entry")
    accepted_rva = new["sample_entry"][0]
    output = os.path.join(work, "accepted.txt")
    code, out, err = tool("find", "--new", ("path", new_exe), "--old", ("path", old_exe), "--ranges", ranges,
                          "--accept", f"{entry}=0x{accepted_rva:x}", "--output", ("path", output))
    text = open(output).read() if os.path.exists(output) else ""
    found = lines_by_index(text)
    check(code == 0 and out == "", f"with the changed range accepted find exits 0 and writes only the file, got {code}: {err}")
    size = found.get(entry, ["", "", "0"])[2]
    check(found.get(entry, [""])[0] == "accepted" and found[entry][1] == f"0x{accepted_rva:08X}" and
          found[entry][3] == fixture.digest(new_exe, accepted_rva, int(size)),
          f"the accepted range takes its size from the function table and its digest from the new bytes, got {found.get(entry)}")
    check('    {"new",\n' in text, "the label defaults to the new executable's name")
    code, _, err = tool("find", "--new", ("path", new_exe), "--old", ("path", old_exe), "--ranges", ranges,
                        "--accept", f"{entry}=0x{accepted_rva + 1:x}")
    check(code == 2 and "no function-table entry" in err, f"--accept where no function begins is refused, got {code}: {err}")


def moved_case_label(tool, work, maps):
    """MSVC's switch form: found at its new place after a relink; with one case label moved, changed
    at the table entry."""
    old_exe = os.path.join(work, "old.exe")
    rva, size = maps["old"]["port_sample_asm_switch"]
    ranges = write(os.path.join(work, "switch.ranges"), f"3 0x{rva:x} {size}  # the assembly switch\n")
    new_exe = os.path.join(work, "new.exe")
    code, out, err = tool("find", "--new", ("path", new_exe), "--old", ("path", old_exe), "--ranges", ranges)
    found = lines_by_index(out)
    check(code == 0, f"the relinked switch is found, got {code}: {err}")
    new_rva = maps["new"]["port_sample_asm_switch"][0]
    check(new_rva != rva, "the relink moved the switch")
    expect_exact(found, 3, new_exe, new_rva, size, "relinked MSVC switch")

    moved_exe = os.path.join(work, "moved.exe")
    code, out, err = tool("find", "--new", ("path", moved_exe), "--old", ("path", old_exe), "--ranges", ranges)
    found = lines_by_index(out)
    check(code == 1, f"a moved case label is not exact, got {code}: {err}")
    # The fourth table entry (case 3) now names case 1's code.
    moved = maps["moved"]["port_sample_asm_switch"][0]
    changed = found.get(3, [])
    check(changed[:2] == ["changed", f"0x{moved:08X}"], f"the switch with a moved label is changed at 0x{moved:08X}, got {changed}")
    # The difference is the table entry, counted from the function's start on both sides.
    difference = re.fullmatch(r"\+0x([0-9a-f]+) old ((?:[0-9a-f]{2} ?){4}) new ((?:[0-9a-f]{2} ?){4})",
                              changed[3] if len(changed) == 4 else "")
    if difference is None:
        check(False, f"the first difference is one table entry on both sides, got {changed}")
        return
    offset = int(difference.group(1), 16)
    old_entry = int.from_bytes(bytes.fromhex(difference.group(2)), "little")
    new_entry = int.from_bytes(bytes.fromhex(difference.group(3)), "little")
    check(old_entry != new_entry, f"the entries differ, got {changed}")
    check(int.from_bytes(fixture.read(old_exe, rva + offset, 4), "little") == rva + old_entry and
          int.from_bytes(fixture.read(moved_exe, moved + offset, 4), "little") == moved + new_entry,
          f"the difference is the image-relative table entry at +0x{offset:x}, counted from each start, got {changed}")


def damaged_inputs(tool, work, maps):
    """Every input that cannot be used: exit 2 with one line saying why, never a crash."""
    old_exe = os.path.join(work, "old.exe")
    rva, size = maps["old"]["leaf_mix"]
    ranges = write(os.path.join(work, "one.ranges"), f"0 0x{rva:x} {size}\n")
    data, found = fixture.sections(old_exe)

    truncated = os.path.join(work, "truncated.exe")
    open(truncated, "wb").write(data[: len(data) // 2])
    past_end = bytearray(data)
    struct.pack_into("<I", past_end, found[0]["header"] + 20, len(data) + 0x1000)
    past_end_exe = os.path.join(work, "past_end.exe")
    open(past_end_exe, "wb").write(past_end)
    headers_only = os.path.join(work, "headers_only.exe")
    open(headers_only, "wb").write(data[:0x100])
    not_pe = os.path.join(work, "not_pe.exe")
    open(not_pe, "w").write("this is a text file, not an executable\n")
    x86 = fixture.build_32bit(work)

    signatures = os.path.join(work, "one.sig")
    tool("learn", ("path", old_exe), "--ranges", ranges, "--output", ("path", signatures))
    text = open(signatures).read()
    edited = write(os.path.join(work, "edited.sig"), text.replace("item 0 ", "item 0 1", 1) if "item 0 " in text else text + "x")
    body = re.sub(r"^range 0 (\d+) (\d+)$", r"range 0 \1 99999", text.split("\n", 2)[2], flags=re.M)
    resealed = write(os.path.join(work, "resealed.sig"), "game_port signatures 1\nchecksum " +
                     hashlib.sha256(body.encode()).hexdigest() + "\n" + body)
    outside = write(os.path.join(work, "outside.ranges"), "0 0x7ff00000 16\n")
    in_data = write(os.path.join(work, "in_data.ranges"), f"0 0x{maps['old']['port_sample_asm_switch'][0] + 0x100000:x} 16\n")
    garbage = write(os.path.join(work, "garbage.ranges"), "0 0x1000\n")
    twice = write(os.path.join(work, "twice.ranges"), f"0 0x{rva:x} 4\n0 0x{rva:x} 8\n")
    sig = ("path", signatures)
    cases = [
        ("truncated", ["find", "--new", ("path", truncated), "--signatures", sig], "past the end of the file"),
        ("section past the end", ["find", "--new", ("path", past_end_exe), "--signatures", sig], "past the end of the file"),
        ("headers only", ["find", "--new", ("path", headers_only), "--signatures", sig], "past the end of the file"),
        ("not a PE", ["find", "--new", ("path", not_pe), "--signatures", sig], "not a PE file"),
        ("32-bit PE", ["find", "--new", ("path", x86), "--signatures", sig], "32-bit"),
        ("32-bit old", ["learn", ("path", x86), "--ranges", ranges, "--output", ("path", os.path.join(work, "x.sig"))], "32-bit"),
        ("missing file", ["find", "--new", ("path", os.path.join(work, "none.exe")), "--signatures", sig], "cannot open"),
        ("range outside the image", ["learn", ("path", old_exe), "--ranges", outside, "--output", sig], "outside"),
        ("range past the sections", ["find", "--new", ("path", old_exe), "--old", ("path", old_exe), "--ranges", in_data], "outside"),
        ("signature edited by hand", ["find", "--new", ("path", old_exe), "--signatures", edited], "checksum does not match"),
        ("signature resealed with a bad size", ["find", "--new", ("path", old_exe), "--signatures", resealed], "line 3"),
        ("not a signature file", ["find", "--new", ("path", old_exe), "--signatures", ranges], "not a signature file"),
        ("ranges file without sizes", ["learn", ("path", old_exe), "--ranges", garbage, "--output", sig], "line 1"),
        ("index given twice", ["learn", ("path", old_exe), "--ranges", twice, "--output", sig], "twice"),
        ("unknown build", ["learn", ("path", old_exe), "--build", "NoSuchBuild", "--output", sig], "unknown build"),
        ("no command", [], "usage"),
        ("learn without output", ["learn", ("path", old_exe), "--ranges", ranges], "usage"),
        ("find with two sources", ["find", "--new", ("path", old_exe), "--signatures", sig, "--old", ("path", old_exe)], "usage"),
        ("bad accept", ["find", "--new", ("path", old_exe), "--signatures", sig, "--accept", "3"], "--accept"),
        ("accept of no range", ["find", "--new", ("path", old_exe), "--signatures", sig, "--accept", f"7=0x{rva:x}"], "no range"),
    ]
    for what, args, reason in cases:
        code, out, err = tool(*args)
        lines = err.strip().splitlines()
        check(code == 2 and len(lines) == 1 and lines[0].startswith("game_port: ") and reason in lines[0],
              f"{what}: exit 2 and one line saying `{reason}`, got {code}: {err!r}")
    check(os.path.getsize(signatures) > 0 and open(signatures).read() == text,
          "a refused learn leaves the signature file it was pointed at as it was")


def function_table(path):
    """(begin, end) of every function-table entry of a PE32+ file."""
    data, found = fixture.sections(path)
    nt = struct.unpack_from("<I", data, 0x3C)[0]
    rva, size = struct.unpack_from("<II", data, nt + 24 + 112 + 8 * 3)
    table = fixture.read(path, rva, size)
    return [struct.unpack_from("<II", table, 12 * i) for i in range(size // 12)]


def instruction_starts(signature_text):
    """Per learned range: its rva, size and where its items begin, unless it holds a table."""
    learned = []
    for block in signature_text.split("\nrange ")[1:]:
        lines = block.splitlines()
        _, rva, size = map(int, lines[0].split())
        items = [line.split() for line in lines if line.startswith("item ")]
        if items and all(kind == "i" for _, _, _, kind in items):
            learned.append((rva, size, [int(offset) for _, offset, _, _ in items]))
    return learned


def boundaries_match_objdump(tool, work, maps):
    """The instructions a learned range is cut into are the ones an independent disassembler sees,
    on Wine's own ntdll.dll (real compiler output) and on the test executable."""
    dll = os.path.join(work, "ntdll.dll")
    shutil.copy(os.environ.get("PORT_TEST_DLL", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/ntdll.dll"), dll)
    objdump = os.environ.get("OBJDUMP", "x86_64-w64-mingw32-objdump")
    for exe in (dll, os.path.join(work, "old.exe")):
        functions = [(b, e) for b, e in function_table(exe) if 16 <= e - b <= 16384]
        chosen = functions[:: max(1, len(functions) // 80)][:80]
        ranges = write(exe + ".ranges", "".join(f"{i} 0x{b:x} {e - b}\n" for i, (b, e) in enumerate(chosen)))
        code, _, err = tool("learn", ("path", exe), "--ranges", ranges, "--output", ("path", exe + ".sig"))
        check(code == 0, f"learn on {os.path.basename(exe)}: {err}")
        base = int(re.search(r"ImageBase\s+([0-9a-f]+)", subprocess.run([objdump, "-p", exe], capture_output=True,
                                                                          text=True).stdout).group(1), 16)
        learned = instruction_starts(open(exe + ".sig").read()) if code == 0 else []
        check(len(learned) >= len(chosen) // 2, f"{os.path.basename(exe)}: most ranges hold no table")
        for rva, size, starts in learned:
            listing = subprocess.run([objdump, "-d", "-w", f"--start-address={base + rva}",
                                      f"--stop-address={base + rva + size}", exe], capture_output=True, text=True).stdout
            seen = [int(m.group(1), 16) - base - rva for m in re.finditer(r"^\s+([0-9a-f]+):\t[0-9a-f ]+\t", listing, re.M)]
            check(seen == starts, f"{os.path.basename(exe)} 0x{rva:x}: instructions begin at {starts[:12]}..., objdump "
                                  f"says {seen[:12]}...")


GROUPS = {"relinked_pair": relinked_pair, "ten_roles": ten_roles, "moved_case_label": moved_case_label,
          "damaged_inputs": damaged_inputs, "boundaries_match_objdump": boundaries_match_objdump}


def main():
    group, exe, work = sys.argv[1], sys.argv[2], sys.argv[3]
    shutil.rmtree(work, ignore_errors=True)
    maps = fixture.build(work)
    GROUPS[group](Tool(exe), work, maps)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print(f"game_port {group}: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
