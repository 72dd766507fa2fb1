"""The shipped Windows programs' import tables, read from the built .exe files with MinGW's
objdump: a DLL the loader resolves before main runs (a load-time import) is looked for in the
program's own folder first unless it is a KnownDLL, so every other system DLL is loaded late
(delay-loaded, on its first call, once main has limited the search to System32). Wine has no
KnownDLLs and no search of that kind to watch, so the tables are what is checked. Also each
program's subsystem: the installers' helper, which Windows Installer runs as SYSTEM, is a
windowed program (a console program would show a console of that SYSTEM process on the desk's
screen)."""
import os
import re
import subprocess
import unittest

import harness

OBJDUMP = "x86_64-w64-mingw32-objdump"

# The KnownDLLs of Windows 10 22H2 and Windows 11 (the values of
# HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs, as Microsoft's "Dynamic-link
# library search order" describes the list), lower case; ntdll.dll is mapped into every process
# before any search and is listed for that reason.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "difxapi.dll", "gdi32.dll",
    "gdiplus.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll",
    "nsi.dll", "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll",
    "shcore.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "wldap32.dll", "wow64.dll", "wow64win.dll",
    "ws2_32.dll", "ntdll.dll",
}
# (program, subsystem as objdump names it)
PROGRAMS = (("valdorin-client-service", "Windows CUI"), ("valdorin-client-check", "Windows CUI"),
            ("valdorin-client-setup-config", "Windows GUI"), ("valdorin-client-thin", "Windows GUI"))
# DLLs the programs use (curl's TLS and random numbers), which must be there, delay-loaded.
DELAY_LOADED = {"valdorin-client-service": ("bcrypt.dll", "crypt32.dll"),
                "valdorin-client-check": ("bcrypt.dll", "crypt32.dll")}


def headers(path):
    p = subprocess.run([OBJDUMP, "-p", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if p.returncode != 0:
        raise AssertionError("%s -p %s: %s" % (OBJDUMP, path, p.stderr.decode(errors="replace")))
    return p.stdout.decode(errors="replace")


def load_time_imports(text):
    """The DLL names of "The Import Tables" (not of the delay-import tables)."""
    names, inside = [], False
    for line in text.splitlines():
        if line.startswith("The Import Tables"):
            inside = True
        elif inside and (line.startswith("The ") or "Delay Import" in line):
            inside = False
        elif inside:
            m = re.match(r"\s*DLL Name: (\S+)", line)
            if m:
                names.append(m.group(1))
    return names


@unittest.skipUnless(harness.WINE, "the import tables are the Windows build's")
class Imports(unittest.TestCase):
    def test_load_time_imports_are_known_dlls(self):
        for program, _ in PROGRAMS:
            with self.subTest(program):
                imports = load_time_imports(headers(harness.program(program)))
                self.assertIn("kernel32.dll", [name.lower() for name in imports], "the tables were not read")
                planted = [name for name in imports if name.lower() not in KNOWN_DLLS]
                self.assertEqual(planted, [], "loaded before main, from the program's folder first")

    def test_used_system_dlls_are_delay_loaded(self):
        for program, dlls in DELAY_LOADED.items():
            with self.subTest(program):
                with open(harness.program(program), "rb") as f:
                    data = f.read().lower()
                for dll in dlls:
                    self.assertIn(dll.encode(), data, "%s is not used at all: is it still linked?" % dll)

    def test_subsystems(self):
        for program, subsystem in PROGRAMS:
            with self.subTest(program):
                m = re.search(r"^Subsystem\s+\S+\s+\((.*)\)", headers(harness.program(program)), re.M)
                self.assertIsNotNone(m)
                self.assertEqual(m.group(1), subsystem)

    def test_reader(self):
        sample = ("The Import Tables (interpreted .idata section contents)\n\tDLL Name: KERNEL32.dll\n"
                  "\tDLL Name: bcrypt.dll\nThe Export Tables\n\tDLL Name: x.dll\n")
        self.assertEqual(load_time_imports(sample), ["KERNEL32.dll", "bcrypt.dll"])


if __name__ == "__main__":
    harness.main()
