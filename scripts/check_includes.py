#!/usr/bin/env python3
"""Fails on an #include that runs upward or reaches into another folder's internals.

Four rules, over every file below src/:
1. Subsystems: a subsystem includes only itself and the subsystems on the floors below it
   (SUBSYSTEM_FLOORS); of one floor only the player and the security layer include each other.
2. The VM's layers (src/vm/README.md): a file in a layer includes only its own layer and those below
   (VM_LAYERS); exceptions are listed in VM_EXCEPTIONS, each with its reason.
3. Internals: "P/internal/X.h" is included only from src/P/ (tests, benchmarks and fuzz targets may look
   inside), and never from a header outside an internal/ folder, which would hand the internals to every
   user of that header.
4. Every folder directly below src/ has its floor, so that nothing new escapes rule 1, and src/README.md's
   table lists the floors as SUBSYSTEM_FLOORS does.
Run from the repository root; prints each offending line and exits 1, or exits 0 in silence.

The floors, from the bottom up (src/README.md says the same in prose), and why each sits where it does:
- memory, platform, vm: the heap and collector, the stand-ins for the platform's frameworks, the virtual
  machine.
- player and security: peers; every content the player runs has a security context, and the contexts and
  checks ask the player for its settings, collector and debugger.
- image: decoders of pictures; they need nothing but the heap and the player.
- render: surfaces, geometry and the rasterisers; it draws decoded images. Text glyphs reach the GPU's atlas
  as the coverage images render declares (render/driver/GlyphImage.h), which the text engine fills.
- text: fonts, glyphs and text fields, laid out and drawn with render's geometry and onto its surfaces.
- display: the display list, events and the stage, over everything below, and the script classes that
  dispatch events but belong to no floor above (workers, ShaderJob, the interval timers). What it needs of
  a floor above (loader chains, the native application) comes through hooks it declares and that floor
  fills (display/events/EventHost.h); the system's text clipboard is the player's.
- gpu3d: the 3D device and the 3D API's classes, shown on the stage through the display and drawn with the
  GL renderer's programs; the GL layer that shows them implements the interface render declares
  (render/driver/Stage3DDeviceInterface.h).
- net: URL streams, loaders and loaded movies, which become display objects; the RTMP chunk stream
  (net/rtmp/) and the stream message it makes, which media takes as its unit.
- media: sound and its decoders; sounds stream from URLs over net, and a loaded MP3 becomes a movie.
- storage: files, SQL, archives and shared objects; file references upload and download over net.
- diagnostics: no code yet; it would observe every floor below and report through the ones above.
- api: the API block's list and the classes parked there until their subsystem takes them; they use the
  display and the floors below it.
- services: the application services (application, windows, menus, clipboard, extensions); the stage's
  controller lists the parked stage videos and the 3D stages.
- host, app: the platform host, and the application on top.
"""
import os
import re
import sys

# Lower index = lower floor. Folders of generated code (not below src/) are ignored.
SUBSYSTEM_FLOORS = [
    ("memory",),
    ("platform",),
    ("vm",),
    ("player", "security"),
    ("image",),
    ("render",),
    ("text",),
    ("display",),
    ("gpu3d",),
    ("net",),
    ("media",),
    ("storage",),
    ("diagnostics",),
    ("api",),
    ("services",),
    ("host",),
    ("app",),
]
SUBSYSTEMS = {name: n for n, floor in enumerate(SUBSYSTEM_FLOORS) for name in floor}

VM_LAYERS = {
    "core": 0, "text": 0, "numbers": 0, "containers": 0,
    "names": 1,
    "object": 2,
    "abc": 3,
    "runtime": 4,
    "exec": 5, "interp": 5,
    "xml": 6,
    "builtins": 7,
    "isolate": 8,
}

# Builtin classes the layers below know by their C++ type: the language itself makes arrays (literals,
# rest arguments), vectors (typed access), strings, errors and plain objects, and the XML tree and the
# verbose filters use the XML class and the regular expression engine.
VM_KERNEL_BUILTINS = {
    "vm/builtins/array/ArrayClass.h", "vm/builtins/array/ArrayObject.h",
    "vm/builtins/vector/VectorClass.h", "vm/builtins/vector/VectorObject.h",
    "vm/builtins/string/StringClass.h", "vm/builtins/error/ErrorObject.h",
    "vm/builtins/object/ObjectClass.h", "vm/builtins/xml/XmlClass.h",
    "vm/builtins/regexp/PcreRegex.h",
}

# Files that may include upward, with the reason. Only .cpp files: every header looks down.
VM_EXCEPTIONS = {
    "vm/core/VmCore.cpp": "the core owns the pools, the string table and the builtin objects and walks them all",
    "vm/text/TextWriter.cpp": "the diagnostic writer formats every kind of value: names, methods, objects",
    "vm/object/MethodEnv.cpp": "argument checks raise through the Toplevel, inside a try frame",
    "vm/object/ScriptObject.cpp": "error messages name the object through the diagnostic formatter",
    "vm/abc/AbcParser.cpp": "a corrupt block raises the Toplevel's verify errors, named through the diagnostics",
    "vm/abc/AbcPool.cpp": "a corrupt block raises the Toplevel's verify errors, named through the diagnostics",
    "vm/abc/LoadedAbc.cpp": "definition lookups raise the Toplevel's reference errors",
}

# Includes of a subsystem above the including one, with the reason.
SUBSYSTEM_EXCEPTIONS = {
    ("services/windows/WindowClasses.h", "host/ios/NativeWindow.h"):
        "the window classes are the script side of the host's platform window: its options and its script hooks",
}

# Internal headers reached from outside their folder, with the reason.
INTERNAL_EXCEPTIONS = {
    ("vm/runtime/VmCoreBoot.cpp", "vm/core/internal/CoreRecords.h"):
        "the boot is the core's own code; it fills the core's pool records",
    ("vm/builtins/regexp/RegExpObject.cpp", "vm/core/internal/CoreRecords.h"):
        "the compiled-expression cache is one of the core's records",
    ("vm/builtins/regexp/RegExpObject.cpp", "vm/core/internal/StringInternal.h"):
        "matching reads the subject's characters in place",
    ("vm/interp/Interpreter.cpp", "vm/exec/internal/AotSupportInternal.h"):
        "the interpreter shares the slow paths of compiled code",
}


def read_includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for n, line in enumerate(f, 1):
            m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            if m:
                yield n, m.group(1)


def internal_owner(inc):
    parts = inc.split("/")
    return "/".join(parts[:parts.index("internal")]) if "internal" in parts[:-1] else None


def check(root=".", report_stale=True):
    faults = []
    used = set()
    src = os.path.join(root, "src")
    # 4. floors
    for name in sorted(os.listdir(src)) if os.path.isdir(src) else []:
        if os.path.isdir(os.path.join(src, name)) and name not in SUBSYSTEMS:
            faults.append(f"src/{name}/: a folder without a floor; give it one in SUBSYSTEM_FLOORS and src/README.md")
    readme = os.path.join(src, "README.md")
    if os.path.isfile(readme):
        with open(readme, encoding="utf-8") as f:
            rows = [re.findall(r"`([a-z0-9]+)/`", m.group(1))
                    for m in re.finditer(r"^\|\s*\d+\s*\|([^|]*)\|", f.read(), re.M)]
        if rows != [list(floor) for floor in SUBSYSTEM_FLOORS]:
            faults.append("src/README.md: its table of floors differs from SUBSYSTEM_FLOORS")
    for d, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".c", ".inc", ".def")):
                continue
            path = os.path.join(d, name)
            rel = os.path.relpath(path, os.path.join(root, "src")).replace(os.sep, "/")
            parts = rel.split("/")
            sub = parts[0]
            for n, inc in read_includes(path):
                where = f"src/{rel}:{n}: {inc}"
                ip = inc.split("/")
                # 3. internals
                owner = internal_owner(inc)
                if (rel, inc) in INTERNAL_EXCEPTIONS:
                    used.add((rel, inc))
                elif owner is not None:
                    if not (rel + "/").startswith(owner + "/"):
                        faults.append(f"{where}: internal header of src/{owner}/ included from outside it")
                    elif name.endswith(".h") and "internal" not in parts[:-1]:
                        faults.append(f"{where}: public header includes an internal one")
                # 1. subsystems
                if sub in SUBSYSTEMS and ip[0] in SUBSYSTEMS and len(ip) > 1:
                    if (rel, inc) in SUBSYSTEM_EXCEPTIONS:
                        used.add((rel, inc))
                        continue
                    if SUBSYSTEMS[ip[0]] > SUBSYSTEMS[sub]:
                        faults.append(f"{where}: subsystem {sub} includes {ip[0]}, which sits above it")
                        continue
                # 2. the VM's layers
                if sub == "vm" and ip[0] == "vm" and len(parts) > 2 and len(ip) > 2:
                    mine, theirs = parts[1], ip[1]
                    if mine not in VM_LAYERS:
                        faults.append(f"{where}: vm/{mine}/ is not a layer of the VM (src/vm/README.md)")
                        continue
                    if theirs not in VM_LAYERS:
                        faults.append(f"{where}: vm/{theirs}/ is not a layer of the VM (src/vm/README.md)")
                        continue
                    if VM_LAYERS[theirs] <= VM_LAYERS[mine]:
                        continue
                    if inc in VM_KERNEL_BUILTINS:
                        continue
                    if rel in VM_EXCEPTIONS and not name.endswith(".h"):
                        used.add(rel)
                        continue
                    faults.append(f"{where}: layer {mine} includes layer {theirs}, which sits above it")
    if report_stale:
        for stale in sorted(set(VM_EXCEPTIONS) - used, key=str):
            faults.append(f"src/{stale}: listed as an exception but includes nothing upward; drop it from the list")
        for stale in sorted(set(SUBSYSTEM_EXCEPTIONS) - used, key=str):
            faults.append(f"src/{stale[0]}: listed as an exception for {stale[1]}, which it no longer includes")
        for stale in sorted(set(INTERNAL_EXCEPTIONS) - used, key=str):
            faults.append(f"src/{stale[0]}: listed as an exception for {stale[1]}, which it no longer includes")
    return faults


def self_test():
    """The check catches each kind of fault in a small tree and passes a clean one."""
    import tempfile
    cases = {
        "src/memory/a/A.h": '#include "vm/core/ScriptValue.h"\n',            # subsystem upward
        "src/vm/core/B.cpp": '#include "vm/object/ScriptObject.h"\n',       # layer upward
        "src/vm/object/C.h": '#include "vm/runtime/Toplevel.h"\n',          # layer upward in a header
        "src/vm/abc/D.cpp": '#include "vm/core/internal/CoreRecords.h"\n',  # another folder's internals
        "src/text/e/E.h": '#include "text/e/internal/F.h"\n',               # public header, internal include
        "src/vm/stuff/G.cpp": '#include "vm/core/String.h"\n',              # not a layer
        "src/vm/object/H.cpp": '#include "vm/core/String.h"\n#include "vm/names/Namespace.h"\n'
                               '#include "vm/builtins/array/ArrayObject.h"\n#include "builtin_block.h"\n',
        "src/text/e/internal/I.h": '#include "text/e/internal/F.h"\n#include "memory/gc/GC.h"\n',
        # The floors of the subsystems: each looks down only, across as many floors as it likes.
        "src/render/j/J.cpp": '#include "display/events/EventObject.h"\n',  # render below display
        "src/text/k/K.h": '#include "render/driver/Geometry.h"\n#include "image/L.h"\n',
        "src/render/m/M.cpp": '#include "text/fonts/GlyphRaster.h"\n',      # render below text
        "src/display/n/N.cpp": '#include "api/ime/ImeBridge.h"\n',           # the display below the API folder
        "src/net/o/O.cpp": '#include "storage/filesystem/FileSystem.h"\n',  # net below storage
        "src/storage/p/P.cpp": '#include "net/http/HttpTransport.h"\n#include "display/q/Q.h"\n',
        "src/media/r/R.cpp": '#include "net/http/UrlStream.h"\n',
        "src/net/s/S.cpp": '#include "media/codecs/Mp3FrameHeader.h"\n',    # net below media
        "src/gpu3d/t/T.cpp": '#include "display/events/EventObject.h"\n#include "render/gl/U.h"\n',
        "src/render/v/V.h": '#include "gpu3d/Device3D.h"\n',                 # render below gpu3d
        "src/services/w/W.cpp": '#include "api/video/StageVideoObject.h"\n',
        "src/api/x/X.cpp": '#include "services/windows/Screen.h"\n',         # the API folder below services
        "src/player/y/Y.cpp": '#include "security/SecurityContext.h"\n',     # the one pair of peers
        "src/security/z/Z.cpp": '#include "player/Player.h"\n',
        "src/player/y/Y2.cpp": '#include "display/events/EventObject.h"\n',  # the player below the display
        "src/stray/A.cpp": '#include "vm/core/String.h"\n',                  # a folder without a floor
        "src/README.md": "| Floor | Folder |\n|---|---|\n| 0 | `memory/` |\n| 1 | `vm/` |\n",  # floors differ
    }
    with tempfile.TemporaryDirectory() as root:
        for rel, text in cases.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        found = sorted(f.split(":")[0] for f in check(root, report_stale=False))
    want = sorted(["src/memory/a/A.h", "src/vm/core/B.cpp", "src/vm/object/C.h", "src/vm/abc/D.cpp",
                   "src/text/e/E.h", "src/vm/stuff/G.cpp", "src/render/j/J.cpp", "src/render/m/M.cpp",
                   "src/display/n/N.cpp", "src/net/o/O.cpp", "src/net/s/S.cpp", "src/render/v/V.h",
                   "src/api/x/X.cpp", "src/player/y/Y2.cpp", "src/stray/", "src/README.md"])
    if found != want:
        print(f"check_includes self-test: found {found}, want {want}")
        return 1
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    faults = check(sys.argv[1] if len(sys.argv) > 1 else ".")
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} include(s) run upward or reach into internals (scripts/check_includes.py)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
