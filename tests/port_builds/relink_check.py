#!/usr/bin/env python3
"""Checks, with objdump as an independent disassembler, that a relinked build of the simulated game
is the relink the porting test needs: every hashed function moved, its instructions are the same,
and every RIP-relative displacement and every relative call out of it changed. Without that, the
porting test could pass on functions that a plain byte search finds.

  relink_check.py <objdump> <old exe> <old entry .inc> <new exe> <new entry .inc>
"""
import re
import subprocess
import sys

# MinGW links 64-bit executables at this base unless told otherwise; the simulated builds keep it.
IMAGE_BASE = 0x140000000
RANGE_LINE = re.compile(r'\{0x([0-9A-F]{8}), ([0-9]+), "[0-9a-f]{64}"\},')
INSTRUCTION = re.compile(r'^\s*([0-9a-f]+):\t(\S+)\s*(.*?)\s*(?:#.*)?$')
RIP_OPERAND = re.compile(r'(-?0x[0-9a-f]+)\(%rip\)')
DIRECT_TARGET = re.compile(r'^([0-9a-f]+)(?:\s|$)')


def entry_ranges(path):
    with open(path, encoding='utf-8') as text:
        ranges = [(int(rva, 16), int(size)) for rva, size in RANGE_LINE.findall(text.read())]
    if len(ranges) != 10:
        sys.exit(f'relink_check: {path} does not hold ten ranges')
    return ranges


def instructions(objdump, exe, rva, size):
    start = IMAGE_BASE + rva
    listing = subprocess.run([objdump, '-d', '--no-show-raw-insn', f'--start-address={start:#x}',
                              f'--stop-address={start + size:#x}', exe],
                             check=True, capture_output=True, text=True).stdout
    found = []
    for line in listing.splitlines():
        match = INSTRUCTION.match(line)
        if match:
            found.append((int(match.group(1), 16) - start, match.group(2), match.group(3)))
    return found


def rip_displacements(operands):
    return [int(value, 16) for value in RIP_OPERAND.findall(operands)]


def direct_target(mnemonic, operands):
    """The rva a direct call or jump goes to, or None."""
    if not (mnemonic.startswith('call') or mnemonic.startswith('jmp')):
        return None
    target = DIRECT_TARGET.match(operands)
    return None if target is None else int(target.group(1), 16) - IMAGE_BASE


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    objdump, old_exe, old_inc, new_exe, new_inc = sys.argv[1:]
    old_ranges, new_ranges = entry_ranges(old_inc), entry_ranges(new_inc)
    failures = []
    rip_count = call_count = 0
    for index, ((old_rva, old_size), (new_rva, new_size)) in enumerate(zip(old_ranges, new_ranges)):
        if old_rva == new_rva:
            failures.append(f'range {index}: did not move (rva {old_rva:#x})')
        if old_size != new_size:
            failures.append(f'range {index}: size {old_size} became {new_size}')
            continue
        old_code = instructions(objdump, old_exe, old_rva, old_size)
        new_code = instructions(objdump, new_exe, new_rva, new_size)
        if [(o, m) for o, m, _ in old_code] != [(o, m) for o, m, _ in new_code] or not old_code:
            failures.append(f'range {index}: the instructions differ, not only their displacements')
            continue
        ends = [o for o, _, _ in old_code[1:]] + [old_size]
        for (offset, mnemonic, old_ops), (_, _, new_ops), end in zip(old_code, new_code, ends):
            old_rip, new_rip = rip_displacements(old_ops), rip_displacements(new_ops)
            for old_value, new_value in zip(old_rip, new_rip):
                rip_count += 1
                if old_value == new_value:
                    failures.append(f'range {index} +{offset:#x}: RIP-relative displacement {old_value:#x} unchanged')
            old_target, new_target = direct_target(mnemonic, old_ops), direct_target(mnemonic, new_ops)
            if old_target is None or new_target is None or old_rva <= old_target < old_rva + old_size:
                continue  # not a relative transfer out of the function
            call_count += 1
            if old_target - (old_rva + end) == new_target - (new_rva + end):
                failures.append(f'range {index} +{offset:#x}: relative {mnemonic} displacement unchanged')
    if rip_count == 0:
        failures.append('no RIP-relative operand in the ten functions: nothing shows the data moved')
    for failure in failures:
        print(f'relink_check: {failure}')
    print(f'relink_check: 10 functions moved; {rip_count} RIP-relative displacements and '
          f'{call_count} relative calls or jumps out of them, {len(failures)} unchanged or failing')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
