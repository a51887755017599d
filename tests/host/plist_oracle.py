"""Property lists for the descriptor's tests, written and read by python's plistlib.

  plist_oracle.py write DIR   writes the tests' lists into DIR, each as NAME.xml and NAME.bin
  plist_oracle.py dump FILE   prints every value of FILE, one line a value: path, kind, value
"""
import base64
import datetime
import plistlib
import sys

LISTS = {
    # Every kind a property list holds, nested, with keys of other scripts.
    "kinds": {
        "text": "plain", "empty": "", "unicode": "\u041f\u0440\u0438\u0432\u0435\u0442 \U0001F31F & <tag>",
        "yes": True, "no": False,
        "zero": 0, "negative": -7, "big": 2**40, "min32": -2**31,
        "real": 2.5, "negreal": -0.125,
        "date": datetime.datetime(2020, 2, 29, 12, 30, 5),
        "data": b"\x00\x01\xfe\xff bytes",
        "list": ["a", 1, True, ["nested"], {"k": "v"}],
        "dict": {"inner": {"deeper": [1, 2, 3]}},
        "\u00e9t\u00e9": "key of another script",
    },
    # A descriptor whose keys have their right kinds.
    "descriptor": {
        "CTInitialWindowContent": "Bundle/content.swf", "CTInitialWindowTitle": "Sums",
        "CFBundleShortVersionString": "3.1.4", "CFBundleIdentifier": "org.example.sums",
        "CTNamespaceURI": "http://ns.qz.invalid/zul/application/50.1", "renderMode": "gpu",
        "CTSoftKeyboardBehavior": "none", "DebugHost": "10.0.0.2", "DebugMode": True,
        "CTRequestedDisplayResolution": "high", "CTAutoOrients": True, "CTAspectRatio": "portrait",
        "UIInterfaceOrientation": "UIInterfaceOrientationPortrait", "UIApplicationExitsOnSuspend": True,
        "CTResolveURLAgainstRootSWF": True, "incomingDebugPort": 7936, "CTMaxSWFMajorVersion": 44,
        "CTTextureUploadTracking": True, "UIStatusBarHidden": False, "EnablePingback": True,
        "CTPushNotificationEnabled": True, "CTOrientationAnimation": "none",
        "Extensions": ["com.example.one", "com.example.two"], "UILaunchImageFile": "Splash",
    },
    # Keys of the wrong kinds: converted as the stored objects convert themselves.
    "converted": {
        "CTAutoOrients": "YES", "DebugMode": 1, "UIStatusBarHidden": "no", "CTMaxSWFMajorVersion": "44 or so",
        "incomingDebugPort": 7936.9, "CTInitialWindowTitle": 12, "CTAspectRatio": True,
        "Extensions": ["com.example.one", 5, "com.example.two"], "EnablePingback": 0.0,
    },
}

# Lists only the binary form can hold: dictionary keys with a NUL, in one byte and in two-byte text.
BINARY_LISTS = {
    "nulkeys": {"CTInitialWindowTitle": "Sums", "nested": {"ke\x00y": 1}},
    "widenulkeys": {"CTInitialWindowTitle": "Sums", "\u00e9t\x00\u00e9": "x"},
}


def dump(value, path, out):
    if isinstance(value, dict):
        out.append(f"{path}\tdict\t{len(value)}")
        for k in sorted(value):
            dump(value[k], f"{path}/{k}", out)
    elif isinstance(value, list):
        out.append(f"{path}\tarray\t{len(value)}")
        for i, v in enumerate(value):
            dump(v, f"{path}/{i}", out)
    elif isinstance(value, bool):
        out.append(f"{path}\tbool\t{int(value)}")
    elif isinstance(value, int):
        out.append(f"{path}\tint\t{value}")
    elif isinstance(value, float):
        out.append(f"{path}\treal\t{value!r}")
    elif isinstance(value, datetime.datetime):
        out.append(f"{path}\tdate\t{value.strftime('%Y-%m-%d %H:%M:%S')}")
    elif isinstance(value, bytes):
        out.append(f"{path}\tdata\t{base64.b64encode(value).decode()}")
    else:
        out.append(f"{path}\tstring\t{value.encode('utf-8').hex()}")


def main():
    if sys.argv[1] == "write":
        for name, value in LISTS.items():
            with open(f"{sys.argv[2]}/{name}.xml", "wb") as f:
                plistlib.dump(value, f, fmt=plistlib.FMT_XML)
            with open(f"{sys.argv[2]}/{name}.bin", "wb") as f:
                plistlib.dump(value, f, fmt=plistlib.FMT_BINARY)
        for name, value in BINARY_LISTS.items():
            with open(f"{sys.argv[2]}/{name}.bin", "wb") as f:
                plistlib.dump(value, f, fmt=plistlib.FMT_BINARY)
    else:
        with open(sys.argv[2], "rb") as f:
            value = plistlib.load(f)
        out = []
        dump(value, "", out)
        print("\n".join(out))


main()
