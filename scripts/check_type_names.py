#!/usr/bin/env python3
"""Fails when two source files define a type of the same qualified name with external linkage.

Test programs link shared fixture libraries and the whole runtime, so two test files (or a test file and
a runtime file, or two runtime files) that each define, say, qz::test::Node break the one-definition rule:
some builds link them silently with one type's inline members used for both, others fail with duplicate
symbols. A type local to its
file belongs in an anonymous namespace; a shared one is defined once, in a header.

Every class, struct, union and enum defined at namespace scope (or nested in such a type) below src/,
tests/, bench/ and fuzz/ is collected with its namespaces; types inside an anonymous namespace or a
function body are skipped, as are template specialisations. The same header included many times is one
definition. Run from the repository root; prints each clash and exits 1, or exits 0 in silence.
"""
import os
import re
import sys

FOLDERS = ("src", "tests", "bench", "fuzz")
SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")

TOKEN = re.compile(r'[A-Za-z_]\w*|::|""|[^\sA-Za-z_]')


# Comments, raw and plain string literals, character literals (not digit separators) and preprocessor
# lines with their continuations.
NOISE = re.compile(r"""//[^\n]*|/\*.*?\*/|R"([^()\\ ]{0,16})\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|"""
                   r"""(?<![0-9A-Fa-f])'(?:\\.|[^'\\\n])*'|^[ \t]*\#(?:\\\n|[^\n])*""", re.S | re.M)


def strip(text):
    """The text without comments, literals and preprocessor lines; line breaks stay where they were."""
    def blank(m):
        kept = "\n" * m.group(0).count("\n")
        return ('""' if m.group(0)[-1:] in "\"'" else " ") + kept
    return NOISE.sub(blank, text)


def definitions(text):
    """(qualified name, line) of each type with external linkage the text defines."""
    stripped = strip(text)
    tokens = []
    line, at = 1, 0
    for m in TOKEN.finditer(stripped):
        line += stripped.count("\n", at, m.start())
        at = m.start()
        tokens.append((m.group(0), line))
    found = []
    # Scopes: ("ns", name), ("anon", None), ("type", name), ("block", None), ("open", None) for extern "C".
    stack = []
    pending = []  # scopes the next "{" opens, in order (namespace a::b { opens two)
    i = 0
    count = len(tokens)

    def internal():
        return any(kind in ("anon", "block") for kind, _ in stack)

    def qualified(name):
        parts = [s for kind, s in stack if kind in ("ns", "type")]
        return "::".join(parts + [name])

    while i < count:
        tok, line = tokens[i]
        prev = tokens[i - 1][0] if i else ""
        if tok == "namespace" and prev != "using":
            j = i + 1
            names = []
            if j < count and tokens[j][0] == "inline":
                j += 1
            while j < count and (re.match(r"[A-Za-z_]\w*$", tokens[j][0]) or tokens[j][0] == "::"):
                if tokens[j][0] not in ("::", "inline"):
                    names.append(tokens[j][0])
                j += 1
            if j < count and tokens[j][0] == "{":
                pending = [("ns", name) for name in names] or [("anon", None)]
                i = j
                continue
            i = j  # an alias or a using-directive
            continue
        if tok in ("class", "struct", "union") or (tok == "enum" and prev != "::"):
            j = i + 1
            if tok == "enum" and j < count and tokens[j][0] in ("class", "struct"):
                j += 1
            # Attributes and alignment between the key and the name.
            while j < count and tokens[j][0] in ("[", "alignas"):
                depth = 0
                while j < count:
                    if tokens[j][0] in ("[", "("):
                        depth += 1
                    elif tokens[j][0] in ("]", ")"):
                        depth -= 1
                        if depth == 0:
                            j += 1
                            break
                    j += 1
            name = []
            while j < count and (re.match(r"[A-Za-z_]\w*$", tokens[j][0]) or tokens[j][0] == "::"):
                if tokens[j][0] in ("final", "alignas"):
                    break
                name.append(tokens[j][0])
                j += 1
            if j < count and tokens[j][0] == "final":
                j += 1
            after = tokens[j][0] if j < count else ""
            if name and name[-1] != "::" and after in ("{", ":") and prev not in ("friend", "<", ","):
                if after == ":" and tok != "enum":
                    # A base clause: the body follows unless this is a bit-field or a declaration.
                    k = j + 1
                    depth = 0
                    while k < count and not (depth == 0 and tokens[k][0] in ("{", ";", ")", "}")):
                        if tokens[k][0] in ("<", "("):
                            depth += 1
                        elif tokens[k][0] in (">", ")") and depth:
                            depth -= 1
                        k += 1
                    if k >= count or tokens[k][0] != "{":
                        i = j
                        continue
                    j = k
                elif after == ":":
                    k = j + 1
                    while k < count and tokens[k][0] not in ("{", ";"):
                        k += 1
                    if k >= count or tokens[k][0] != "{":
                        i = k
                        continue
                    j = k
                full = "".join(name)
                specialisation = prev == ">" and "template" in [t for t, _ in tokens[max(0, i - 3):i]]
                if not internal() and not specialisation:
                    found.append((qualified(full), line))
                pending = [("type", full)]
                i = j
                continue
            i = j
            continue
        if tok == "{":
            if pending:
                stack.extend(pending)
                stack.append(("mark", len(pending)))
                pending = []
            elif prev == '""' and i >= 2 and tokens[i - 2][0] == "extern":
                stack.append(("mark", 0))
            else:
                stack.append(("block", None))
                stack.append(("mark", 1))
        elif tok == "}":
            if stack:
                _, opened = stack.pop()
                del stack[len(stack) - opened:]
        elif tok == ";":
            pending = []
        i += 1
    return found


def check(root="."):
    where = {}
    for folder in FOLDERS:
        for d, dirs, files in os.walk(os.path.join(root, folder)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(d, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for qname, line in definitions(text):
                    where.setdefault(qname, {}).setdefault(rel, line)
    faults = []
    for qname in sorted(where):
        files = where[qname]
        if len(files) > 1:
            places = ", ".join(f"{f}:{line}" for f, line in sorted(files.items()))
            faults.append(f"{qname} is defined in several files: {places}")
    return faults


def self_test():
    """Each kind of definition is found or skipped as it should be, and a clash is reported."""
    import tempfile
    sample = r'''
#include <x>
#define MACRO struct NotAType {
namespace qz::test {
struct Node : Base<int, 2> {
  struct Inner { int a : 3; };
  enum class Kind : uint8_t { A };
  friend class Other;
};
class Forward;
struct Ptr* p;
template <class T, typename U = struct Hidden> class Box final {};
template <> struct Box<int, int> {};
void f() { struct Local {}; }
const char* s = "struct InString {";
const char* r = R"x(class InRaw { )x";
// class InComment {
inline namespace v1 { union U {}; }
}  // namespace qz::test
namespace qz { namespace { struct Anonymous {}; } }
extern "C" { struct CType { int x; }; }
namespace alias = qz::test;
'''
    want = ["qz::test::Node", "qz::test::Node::Inner", "qz::test::Node::Kind", "qz::test::Box",
            "qz::test::v1::U", "CType"]
    got = [q for q, _ in definitions(sample)]
    if got != want:
        print(f"check_type_names self-test: found {got}, want {want}")
        return 1
    with tempfile.TemporaryDirectory() as root:
        cases = {
            "tests/a/Fixture.h": "namespace qz::test { struct Shared {}; }\n",
            "tests/a/ATest.cpp": '#include "Fixture.h"\nnamespace qz::test { struct Node {}; }\n',
            "tests/b/BTest.cpp": "namespace qz { namespace test { struct Node { void f() {} }; } }\n",
            "tests/b/CTest.cpp": "namespace qz { namespace { struct Node {}; } }\n",
            "src/a/A.h": "namespace qz { struct Mine {}; }\n",
            "src/b/B.h": "namespace qz { struct Mine {}; }\n",
        }
        for rel, text in cases.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        faults = check(root)
    if [f.split(" ")[0] for f in faults] != ["qz::Mine", "qz::test::Node"]:
        print(f"check_type_names self-test: faults {faults}, want qz::Mine and qz::test::Node")
        return 1
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    faults = check(sys.argv[1] if len(sys.argv) > 1 else ".")
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} type name(s) defined twice; give each its own name or an anonymous namespace "
              "(scripts/check_type_names.py)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
