"""The Windows launcher's executable read back from the built file: windowed subsystem, only
Windows' own DLLs imported, the resources (one icon group with six images, the version
resource) and no manifest. Read with the MinGW objdump and icoutils (wrestool)."""
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

import harness

OBJDUMP = "x86_64-w64-mingw32-objdump"
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
EN_US = 1033
# DLLs that every Windows installation has; anything else (a MinGW runtime DLL above all)
# would have to be shipped beside the program.
WINDOWS_DLLS = {"kernel32.dll", "msvcrt.dll", "shell32.dll", "user32.dll", "advapi32.dll", "ole32.dll",
                "shlwapi.dll", "ws2_32.dll", "crypt32.dll", "bcrypt.dll", "secur32.dll"}


def tool(*args):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout


def parse_version_block(data, offset=0):
    """One node of a version resource: (key, value bytes, value type, children, next offset)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    pos = offset + 6
    key_end = pos
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[pos:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[pos:pos + value_bytes]
    pos = (pos + value_bytes + 3) & ~3
    children = []
    while pos < end:
        child = parse_version_block(data, pos)
        children.append(child)
        pos = (child[4] + 3) & ~3
    return key, value, value_type, children, end


@unittest.skipUnless(harness.WINE, "the launcher's executable resources exist only in the Windows build; "
                                   "this run is the Linux build")
class LauncherExecutable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.exe = harness.program("valdorin-client-thin")
        cls.tmp = tempfile.mkdtemp(prefix="vc-res-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def extract(self, rtype, raw=False):
        """(path, bytes) of the one resource of a type, as wrestool writes it."""
        out = os.path.join(self.tmp, "%d" % rtype)
        os.makedirs(out, exist_ok=True)
        tool("wrestool", "-x", "--type=%d" % rtype, *(["--raw"] if raw else []), "-o", out + "/", self.exe)
        files = sorted(os.listdir(out))
        self.assertEqual(len(files), 1, files)
        path = os.path.join(out, files[0])
        with open(path, "rb") as f:
            return path, f.read()

    def test_windowed_program_importing_only_windows_dlls(self):
        text = tool(OBJDUMP, "-p", self.exe).decode()
        self.assertRegex(text, r"Subsystem\s+00000002\s+\(Windows GUI\)")
        dlls = [d.lower() for d in re.findall(r"DLL Name: (\S+)", text)]
        self.assertIn("kernel32.dll", dlls)
        self.assertEqual([d for d in dlls if d not in WINDOWS_DLLS], [], dlls)

    def test_resources_are_the_icon_group_and_the_version_only(self):
        listing = tool("wrestool", "-l", self.exe).decode()
        found = sorted((int(t), int(n), int(l)) for t, n, l in
                       re.findall(r"--type=(\d+) --name=(\d+) --language=(\d+)", listing))
        expected = sorted([(RT_ICON, i, EN_US) for i in range(1, 7)] +
                          [(RT_GROUP_ICON, 1, EN_US), (RT_VERSION, 1, EN_US)])
        self.assertEqual(found, expected, listing)
        self.assertNotIn(RT_MANIFEST, {t for t, _, _ in found}, "a manifest is embedded")

    def test_icon_images(self):
        path, ico = self.extract(RT_GROUP_ICON)
        listed = re.findall(r"--width=(\d+) --height=(\d+) --bit-depth=(\d+)", tool("icotool", "-l", path).decode())
        self.assertEqual(listed, [(str(s), str(s), "32") for s in (256, 128, 64, 48, 32, 16)])

        reserved, kind, count = struct.unpack_from("<HHH", ico, 0)
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        sizes = []
        for i in range(count):
            w, h, colors, _, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
            width = w or 256
            sizes.append(width)
            self.assertEqual((width, h or 256, colors, bits), (width, width, 0, 32))
            image = ico[offset:offset + size]
            with self.subTest(size=width):
                if width == 256:
                    self.assertEqual(image[:8], b"\x89PNG\r\n\x1a\n", "256x256 is stored as PNG")
                    iw, ih, depth, color_type = struct.unpack_from(">IIBB", image, 16)
                    self.assertEqual((iw, ih, depth, color_type), (256, 256, 8, 6), "8-bit RGBA PNG")
                else:
                    header = struct.unpack_from("<IiiHHI", image, 0)
                    # BITMAPINFOHEADER: size, width, height (colour and mask), planes, 32 bits,
                    # BI_RGB (uncompressed).
                    self.assertEqual(header, (40, width, 2 * width, 1, 32, 0))
                    pixels = image[40:40 + width * width * 4]
                    alphas = set(pixels[3::4])
                    self.assertIn(0, alphas, "the corners are transparent")
                    self.assertIn(255, alphas, "the card is opaque")
        self.assertEqual(sizes, [256, 128, 64, 48, 32, 16])

    def test_version_resource(self):
        _, data = self.extract(RT_VERSION, raw=True)
        key, value, _, children, _ = parse_version_block(data)
        self.assertEqual(key, "VS_VERSION_INFO")
        fixed = struct.unpack("<13I", value)
        signature, _, file_ms, file_ls, prod_ms, prod_ls, mask, flags, os_, ftype, subtype, date_ms, date_ls = fixed
        self.assertEqual(signature, 0xFEEF04BD)
        a, b, c, d = (int(part) for part in harness.RESOURCE_VERSION.split("."))
        words = (a << 16 | b, c << 16 | d)
        self.assertEqual((file_ms, file_ls, prod_ms, prod_ls), words * 2, harness.RESOURCE_VERSION + " twice")
        self.assertEqual((mask, flags), (0, 0))
        self.assertEqual(os_, 0x00040004, "VOS_NT_WINDOWS32")
        self.assertEqual((ftype, subtype), (1, 0), "VFT_APP")

        blocks = {c[0]: c for c in children}
        self.assertEqual(sorted(blocks), ["StringFileInfo", "VarFileInfo"])
        tables = blocks["StringFileInfo"][3]
        self.assertEqual([t[0].upper() for t in tables], ["040904B0"])
        strings = {s[0]: s[1].decode("utf-16-le").rstrip("\0") for s in tables[0][3]}
        self.assertEqual(strings, {"ProductVersion": "v" + harness.RESOURCE_VERSION})
        var = blocks["VarFileInfo"][3]
        self.assertEqual([(v[0], struct.unpack("<HH", v[1])) for v in var], [("Translation", (0x0409, 1200))])


if __name__ == "__main__":
    harness.main()
