#!/usr/bin/env python3
"""Finds temporaries that GCC 12 destroys twice when they are built inside a co_await expression.

GCC 12 runs the destructor of a member of an aggregate temporary twice when the temporary is built
anywhere in a full-expression that holds a co_await: a braced initialiser (`T{...}`, `{...}`), a lambda
that captures by copy (its closure is built the same way) and a braced default argument of the
function awaited. A conditional operator there is worse: GCC 12 evaluates both of its arms when they
are of class type (both calls made) and destroys one of them twice. Clang builds and destroys them once. Naming the value first (a local, then
`co_await f(local)`) is sound with both, so every such site must name it.

Usage: await_temporaries.py <folder or file>...  Prints each site; exits 1 when there is one.
       await_temporaries.py --fixture <file>  Exits 1 unless the sites found are the lines marked
                                               "// found" (the rule's own test).
"""
import os
import re
import sys

SOURCE_SUFFIXES = ('.cpp', '.h', '.hpp', '.cc')
BLOCK_KEYWORDS = {'else', 'do', 'try', 'mutable', 'noexcept', 'const', 'override', 'final'}
CONTROL_KEYWORDS = {'if', 'while', 'switch', 'for', 'constexpr', 'catch'}
IDENT = re.compile(r'[A-Za-z_][A-Za-z0-9_]*')


def blank_comments_and_strings(text):
    """The text with comments, string and character literals blanked (newlines kept for line numbers)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(')' + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + re.sub(r'[^\n]', ' ', text[i + 2:j]))
            i = j
        elif c in '"\'':
            if c == "'" and i > 0 and text[i - 1].isalnum():  # a digit separator: 1'000
                out.append(' ')
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            j = min(j + 1, n)
            out.append(c + ' ' * (j - i - 2) + c if j - i >= 2 else text[i:j])
            i = j
        elif c == '#' and (i == 0 or text[text.rfind('\n', 0, i) + 1:i].strip() == ''):
            # a preprocessor line (and its continuations) holds no statement of ours
            j = i
            while True:
                k = text.find('\n', j)
                if k < 0:
                    k = n
                    break
                if text[k - 1] != '\\':
                    break
                j = k + 1
            out.append(re.sub(r'[^\n]', ' ', text[i:k]))
            i = k
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def word_before(s, i):
    """The identifier or punctuation character that ends just before position i."""
    j = i - 1
    while j >= 0 and s[j].isspace():
        j -= 1
    if j < 0:
        return '', -1
    if s[j].isalnum() or s[j] == '_':
        k = j
        while k >= 0 and (s[k].isalnum() or s[k] == '_'):
            k -= 1
        return s[k + 1:j + 1], k + 1
    return s[j], j


def match_open(s, close_at):
    """The position of the bracket that opens the one closing at close_at."""
    pairs = {')': '(', ']': '[', '}': '{'}
    stack = [s[close_at]]
    j = close_at - 1
    while j >= 0:
        c = s[j]
        if c in pairs:
            stack.append(c)
        elif c in '([{':
            if pairs[stack[-1]] != c:
                return -1
            stack.pop()
            if not stack:
                return j
        j -= 1
    return -1


def match_close(s, open_at):
    pairs = {'(': ')', '[': ']', '{': '}'}
    stack = [s[open_at]]
    j = open_at + 1
    while j < len(s):
        c = s[j]
        if c in pairs:
            stack.append(c)
        elif c in ')]}':
            if pairs[stack[-1]] != c:
                return -1
            stack.pop()
            if not stack:
                return j
        j += 1
    return -1


def brace_opens_block(s, at):
    """Whether the `{` at `at` opens a statement block (a lambda's body among them) rather than a
    braced initialiser."""
    word, _ = word_before(s, at)
    if word in (')', ';', '{', '}', ':') or word in BLOCK_KEYWORDS:
        return True
    return lambda_captures(s, at, 0) is not None


def full_expression(s, at):
    """The range of the full-expression that holds the co_await at `at`."""
    j = at - 1
    while j >= 0:
        c = s[j]
        if c == ';':
            break
        if c in ')]':
            j = match_open(s, j)
            if j < 0:
                break
        elif c == '}':
            opened = match_open(s, j)
            if opened < 0 or brace_opens_block(s, opened):
                break  # the end of the statement before
            j = opened
        elif c == '(':
            word, _ = word_before(s, j)
            if word in CONTROL_KEYWORDS:
                break
        elif c == '{':
            if brace_opens_block(s, j):
                break
        j -= 1
    start = j + 1
    k = at
    while k < len(s):
        c = s[k]
        if c == ';':
            break
        if c in '([{':
            if c == '{' and brace_opens_block(s, k):
                break
            close = match_close(s, k)
            if close < 0:
                break
            k = close
        elif c in ')]}':
            break
        k += 1
    return start, k


def lambda_captures(s, brace_at, start):
    """The capture list's text when the `{` at brace_at is a lambda's body, else None."""
    j = brace_at
    # a trailing return type: `-> QCoro::Task<int> {`
    k = j - 1
    while k > 0 and (s[k].isalnum() or s[k] in '_:<>,*& \n\t'):
        if s[k] == '>' and s[k - 1] == '-':
            j = k - 1
            break
        k -= 1
    word, pos = word_before(s, j)
    while word in ('mutable', 'noexcept', 'constexpr'):
        word, pos = word_before(s, pos)
    if word == ')':
        opened = match_open(s, pos)
        if opened < 0:
            return None
        word, pos = word_before(s, opened)
    if word == ']' and pos >= start:
        opened = match_open(s, pos)
        if opened >= 0:
            return s[opened + 1:pos]
    return None


def captures_by_reference_only(captures):
    for item in (part.strip() for part in captures.split(',')):
        if item in ('', '&', 'this'):
            continue
        if item.startswith('&') and IDENT.fullmatch(item[1:].strip()):
            continue
        return False
    return True


def temporaries_in(s, start, end):
    """Positions and kinds of the temporaries GCC 12 mishandles in s[start:end]."""
    found = []
    k = start
    while k < end:
        if s[k] == '{':
            close = match_close(s, k)
            captures = lambda_captures(s, k, start)
            if captures is not None:
                if not captures_by_reference_only(captures):
                    found.append((k, 'a lambda that captures by copy inside a co_await expression; name it first (GCC 12 destroys its captures twice)'))
            else:
                found.append((k, 'a braced initialiser inside a co_await expression; name it first (GCC 12 destroys an aggregate built there twice)'))
            if close < 0:
                break
            k = close
        elif s[k] == '?':
            found.append((k, 'a conditional operator inside a co_await expression; name its value first (GCC 12 '
                          'evaluates both arms of class type and destroys one twice)'))
        k += 1
    return found


DEFAULT_BRACED = re.compile(r'=\s*(?:[A-Za-z_][A-Za-z0-9_:<>, ]*)?\{')
# Class types that are not aggregates: `{}` calls their default constructor, which GCC handles.
NOT_AGGREGATES = re.compile(
    r'(?:std::(?:function|vector|optional|map|set|string|shared_ptr|unique_ptr)|QString|QByteArray|QCborValue|'
    r'QList|QStringList|QVariant|QVariantMap|QJsonObject|QJsonArray|QJsonValue|QDateTime|QDate|QUrl)\b')
ALIAS = re.compile(r'\busing\s+([A-Za-z_][A-Za-z0-9_]*)\s*=\s*([^;]+);')


def parameter_type(declaration):
    """The type of `T name = ...`, without const, references and qualifiers of the name."""
    before = declaration.split('=')[0].strip()
    words = before.rsplit(None, 1)
    kind = words[0] if len(words) == 2 else before
    return re.sub(r'\bconst\b|[&*]', '', kind).strip()


def braced_default_arguments(s, aliases):
    """Coroutine declarations (returning a Task) with a braced default argument of a type that may be
    an aggregate: a call that leaves it out builds the aggregate inside its co_await."""
    found = []
    for m in re.finditer(r'\bTask\s*<[^;{]*?>\s+[A-Za-z_][A-Za-z0-9_:~]*\s*\(', s):
        opened = m.end() - 1
        close = match_close(s, opened)
        if close < 0:
            continue
        params = s[opened + 1:close]
        for d in DEFAULT_BRACED.finditer(params):
            begin, depth = 0, 0
            for i, c in enumerate(params[:d.start()]):
                depth += c in '(<[{'
                depth -= c in ')>]}'
                if c == ',' and depth == 0:
                    begin = i + 1
            kind = parameter_type(params[begin:d.end()])
            seen = set()
            while kind in aliases and kind not in seen:
                seen.add(kind)
                kind = aliases[kind]
            if NOT_AGGREGATES.match(kind):
                continue
            found.append((opened + 1 + d.start(), 'a braced default argument of a coroutine, of a type that may be '
                          'an aggregate; give an overload instead (GCC 12 destroys it twice in a call that leaves it out)'))
    return found


def read_blanked(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return blank_comments_and_strings(f.read())


def scan(path, aliases):
    s = read_blanked(path)
    sites = []
    seen = set()
    for m in re.finditer(r'\bco_await\b', s):
        start, end = full_expression(s, m.start())
        if (start, end) in seen:
            continue
        seen.add((start, end))
        sites += temporaries_in(s, start, end)
    sites += braced_default_arguments(s, aliases)
    return [(s.count('\n', 0, pos) + 1, kind) for pos, kind in sorted(set(sites))]


def check_fixture(path):
    with open(path, encoding='utf-8') as f:
        marked = {i + 1 for i, line in enumerate(f) if line.rstrip().endswith('// found')}
    aliases = {m.group(1): m.group(2).strip() for m in ALIAS.finditer(read_blanked(path))}
    found = {line for line, _ in scan(path, aliases)}
    for line in sorted(marked - found):
        print(f'{path}:{line}: marked but not found')
    for line in sorted(found - marked):
        print(f'{path}:{line}: found but not marked')
    return 0 if marked == found and marked else 1


def main(args):
    if len(args) == 2 and args[0] == '--fixture':
        return check_fixture(args[1])
    paths = []
    for a in args:
        if os.path.isdir(a):
            for root, dirs, files in os.walk(a):
                dirs[:] = [d for d in dirs if d != 'fixtures']  # the rule's own test sites
                paths += [os.path.join(root, f) for f in files if f.endswith(SOURCE_SUFFIXES)]
        else:
            paths.append(a)
    aliases = {}
    for p in paths:
        for m in ALIAS.finditer(read_blanked(p)):
            aliases[m.group(1)] = m.group(2).strip()
    bad = 0
    for p in sorted(paths):
        for line, what in scan(p, aliases):
            print(f'{p}:{line}: {what}')
            bad += 1
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
