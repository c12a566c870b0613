"""Executables the porting tests run game_port on, built here by clang in MSVC mode and lld-link
without a C runtime, with the linker's map files as the ground truth of where each function is."""
import hashlib
import os
import re
import shutil
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
CLANG = os.environ.get("CLANG", "clang++-14")
LLD_LINK = os.environ.get("LLD_LINK") or shutil.which("lld-link") or shutil.which("lld-link-14")
FLAGS = ["--target=x86_64-pc-windows-msvc", "-O2", "-fno-exceptions", "-fno-rtti", "-mno-stack-arg-probe"]

# Functions of sample_code.cpp and msvc_switch.S in the order of the known-build roles used here.
ROLES = ["leaf_mix", "sample_switch", "sample_data", "sample_calls", "sample_strings",
         "twin_text_alpha", "twin_text_beta", "sample_entry", "port_sample_asm_switch", "port_sample_main"]


def run(command, cwd):
    subprocess.run(command, cwd=cwd, check=True)


def compile_objects(work):
    """old/new layouts of the C++ code, the assembly switch as MSVC lays it out and with one case
    label moved, the entry point."""
    sample = os.path.join(HERE, "sample_code.cpp")
    switch = os.path.join(HERE, "msvc_switch.S")
    entry = os.path.join(work, "entry.cpp")
    with open(entry, "w") as f:
        f.write('extern "C" int sample_entry();\nextern "C" int port_sample_main() { return sample_entry() & 0xFF; }\n')
    run([CLANG, *FLAGS, "-c", sample, "-o", "a.obj"], work)
    run([CLANG, *FLAGS, "-DLAYOUT_B", "-c", sample, "-o", "b.obj"], work)
    run([CLANG, "--target=x86_64-pc-windows-msvc", "-c", switch, "-o", "switch.obj"], work)
    run([CLANG, "--target=x86_64-pc-windows-msvc", "-DMOVED_LABEL", "-c", switch, "-o", "switch_moved.obj"], work)
    run([CLANG, *FLAGS, "-c", entry, "-o", "entry.obj"], work)


def link(work, name, objects):
    """Links an executable and returns {symbol: (rva, size)} from its map file; a function's size
    reaches to the next symbol of its section or the section's end."""
    run([LLD_LINK, "/nologo", "/entry:port_sample_main", "/subsystem:console", "/nodefaultlib", "/opt:noicf",
         f"/map:{name}.map", f"/out:{name}.exe", *objects], work)
    where = read_map(os.path.join(work, f"{name}.map"))
    # The int3 padding after a function is the layout's, not the function's.
    exe = os.path.join(work, f"{name}.exe")
    for symbol, (rva, size) in where.items():
        while size > 1 and read(exe, rva + size - 1, 1) == b"\xcc":
            size -= 1
        where[symbol] = (rva, size)
    return where


def read_map(path):
    text = open(path).read()
    lengths = {}
    for m in re.finditer(r"^ (\w{4}):(\w{8}) (\w{8})H (\S+)", text, re.M):
        if m.group(2) == "00000000":
            lengths[m.group(1)] = int(m.group(3), 16)
    symbols = []
    for m in re.finditer(r"^ (\w{4}):(\w{8})\s+(\S+)\s+(\w{16})", text, re.M):
        if m.group(1) == "0001":
            symbols.append((int(m.group(2), 16), m.group(3), int(m.group(4), 16) - 0x140000000))
    symbols.sort()
    where = {}
    for i, (offset, name, rva) in enumerate(symbols):
        end = symbols[i + 1][0] if i + 1 < len(symbols) else lengths["0001"]
        where[name] = (rva, end - offset)
    return where


def build(work):
    """old.exe, new.exe (other object order, code and data in front), moved.exe (new layout, one
    case label of the assembly switch moved). Returns the maps."""
    os.makedirs(work, exist_ok=True)
    compile_objects(work)
    return {
        "old": link(work, "old", ["entry.obj", "a.obj", "switch.obj"]),
        "new": link(work, "new", ["switch.obj", "b.obj", "entry.obj"]),
        "moved": link(work, "moved", ["switch_moved.obj", "b.obj", "entry.obj"]),
    }


def build_32bit(work):
    run([CLANG, "--target=i686-pc-windows-msvc", "-O2", "-x", "c", "-c", os.path.join(HERE, "entry_32bit.c"), "-o", "e32.obj"], work)
    run([LLD_LINK, "/nologo", "/entry:port_sample_main32", "/subsystem:console", "/nodefaultlib", "/machine:x86",
         "/out:x86.exe", "e32.obj"], work)
    return os.path.join(work, "x86.exe")


def sections(path):
    data = open(path, "rb").read()
    nt = struct.unpack_from("<I", data, 0x3C)[0]
    count = struct.unpack_from("<H", data, nt + 6)[0]
    optional_size = struct.unpack_from("<H", data, nt + 20)[0]
    table = nt + 24 + optional_size
    found = []
    for i in range(count):
        name, vsize, va, raw_size, raw_ptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
        found.append({"name": name.rstrip(b"\0").decode(), "va": va, "vsize": vsize, "raw_size": raw_size,
                      "raw_ptr": raw_ptr, "header": table + 40 * i})
    return data, found


def read(path, rva, size):
    """The file bytes that the image maps at [rva, rva + size)."""
    data, found = sections(path)
    for s in found:
        if s["va"] <= rva and rva + size <= s["va"] + s["raw_size"]:
            start = s["raw_ptr"] + rva - s["va"]
            return data[start:start + size]
    raise ValueError("range outside the sections")


def digest(path, rva, size):
    return hashlib.sha256(read(path, rva, size)).hexdigest()


def ranges_text(where, names):
    return "".join(f"{i} 0x{where[n][0]:x} {where[n][1]}\n" for i, n in enumerate(names))
