#!/usr/bin/env python3
"""Lists names that files compiled in one unity batch both declare at file scope (anonymous
namespace members, static functions and variables, file-scope aliases). Two such declarations
either fail the build or, worse, overload each other silently, so a call can reach the other
file's helper. Aliases to the same type are allowed.

Usage: unity_names.py <batch listing>   (lines "batch<TAB>file", written by app/CMakeLists.txt)
Exits 1 and prints each clash when there is one."""
import re, sys, collections
def strip(src):
    src = re.sub(r'//[^\n]*', '', src)
    src = re.sub(r'/\*.*?\*/', '', src, flags=re.S)
    src = re.sub(r"(?m)^\s*#.*$", "", src)
    src = re.sub(r'R"(\w*)\((.*?)\)\1"', '""', src, flags=re.S)
    src = re.sub(r'"(\\.|[^"\\\n])*"', '""', src)
    src = re.sub(r"'(\\.|[^'\\\n])*'", "''", src)
    return src
def names(path):
    src = strip(open(path, errors='replace').read())
    out = set()
    depth = 0; anon_depths = []; ns_depths = [0]
    stmt = ''
    i = 0
    # tokenize by braces and semicolons
    for m in re.finditer(r'[{};]|[^{};]+', src):
        t = m.group(0)
        if t == '{':
            s = stmt.strip()
            scope_level = (depth in anon_depths) or depth == 0 or depth in ns_depths
            if re.fullmatch(r'namespace', s) or re.fullmatch(r'namespace\s*', s):
                anon_depths.append(depth + 1)
            elif re.match(r'namespace\s+[\w:]+$', s):
                ns_depths.append(depth + 1)
            elif depth in anon_depths or (depth in ns_depths and re.match(r'static\b', s)):
                n = decl_name(s)
                if n: out.add(n)
            depth += 1; stmt = ''
        elif t == '}':
            if depth in anon_depths: anon_depths.remove(depth)
            if depth in ns_depths and depth != 0: ns_depths.remove(depth)
            depth -= 1; stmt = ''
        elif t == ';':
            s = stmt.strip()
            if depth in anon_depths or (depth in ns_depths and (s.startswith('static ') or s.startswith('using '))) or (depth == 0 and s.startswith('using ')):
                if not s.startswith('using namespace'):  # repeating one is harmless
                    n = decl_name(s)
                    if n: out.add(n)
            stmt = ''
        else:
            stmt += t
    return out
def decl_name(s):
    s = re.sub(r'\s+', ' ', s).strip()
    s = re.sub(r'^template ?<.*?> ?', '', s)
    m = re.match(r'using (\w+) ?= ?(.*)$', s)
    if m: return m.group(1) + ' = ' + m.group(2).replace(' ', '')
    if s.startswith('using '): return None
    m = re.match(r'(?:struct|class|enum(?: class)?|union) (\w+)', s)
    if m: return m.group(1)
    # function or variable: name before ( or = or [ or {
    m = re.search(r'(\w+) ?(?:\(|=|\[|$)', s.split('(')[0] + ('(' if '(' in s else ''))
    if m and m.group(1) not in ('operator', 'const', 'return'): return m.group(1)
    return None
def main():
    batches = collections.defaultdict(list)
    for line in open(sys.argv[1]):
        if '\t' in line:
            batch, path = line.rstrip('\n').split('\t', 1)
            batches[batch].append(path)
    clashes = 0
    for batch, paths in sorted(batches.items()):
        by = collections.defaultdict(dict)
        for p in paths:
            for n in names(p):
                key, _, target = n.partition(' = ')
                by[key][p] = target
        for name, where in sorted(by.items()):
            if len(where) < 2 or (len(set(where.values())) == 1 and next(iter(where.values()))):
                continue
            clashes += 1
            print(f"{batch}: '{name}' is declared at file scope in " + ', '.join(sorted(where)))
    print(f"{sum(len(p) for p in batches.values())} files in {len(batches)} batches, {clashes} clashes")
    return 1 if clashes else 0

if __name__ == '__main__':
    sys.exit(main())
