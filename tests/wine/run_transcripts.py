#!/usr/bin/env python3
"""End-to-end transcripts of the Windows executable under Wine.

Usage: run_transcripts.py CAPMETER_EXE

Needs wine, iconv and, for the console check, the mingw-w64 C compiler
(x86_64-w64-mingw32-gcc, or the one named by MINGW_CC) to build the small
code page probe beside this script.

Each case runs capmeter.exe in a fresh folder holding the files the case
needs, with the menu choices piped into standard input, and compares every
byte of standard output with the expected text. Expected texts are written
here in UTF-8 and turned into Shift-JIS by iconv, so the program's byte
escapes are checked by an independent converter.

Windows' text mode writes CR LF for every LF, so the expected texts get the
same treatment (and only that) before the comparison.

With piped input and no terminal, Wine gives the program no console: the key
wait after a failure must return at once, which is why no case sends a key.

A last check runs the program on a pseudo-terminal, where Wine gives it a
console (code page 437 to begin with) and draws that console on the
terminal in UTF-8: the texts must read right there, the key wait must take
one key from the console without echo, an arrow key counting as one, and the
code page must be the old one again when the program has ended. What the
console draws is Wine's rendering (cursor moves for blanks, say), so that
check compares the lines as drawn, trailing blanks and empty lines dropped.

The Wine prefix lives in a temporary folder and is removed at the end.
"""

import os
import pty
import re
import select
import termios
import shutil
import subprocess
import sys
import tempfile

SEPARATOR = "================================\n"
BUILTIN_NAMES = ["56KΩ /0.5pF-1000pF", "1KΩ  /1000pF-100uF", "75KΩ /0.5pF-100pF 特別用途"]


def sjis(utf8_text):
    result = subprocess.run(["iconv", "-f", "UTF-8", "-t", "CP932"], input=utf8_text.encode(),
                            capture_output=True, check=True)
    return result.stdout


def menu(entries, external):
    title = " レンジ抵抗選択(外部)  \n" if external else " レンジ抵抗選択       \n"
    lines = "".join(" " + entry + "\n" for entry in entries)
    return sjis(SEPARATOR + title + lines + "\n 5. 終了\n" + SEPARATOR + "\n")


BUILTIN_MENU = menu([f"{i}. {name}" for i, name in enumerate(BUILTIN_NAMES)], False)
SLOT0_HEAD = sjis("0, R=56KΩ /0.5pF-1000pF\n1pF=39.500ns, 分解能0.25pF (CLK 10ns)\n")
SLOT0_RESULT = b"delay= 100, 1000ns\n\nCapacitance= 9.11 pF\n\n"
UNREADABLE = sjis("分析ファイルがRDできません")
MARKERS_MISSING = sjis("\n2カーソルが波形を囲んでいません")
NOT_REGISTERED = sjis("テーブルが登録されていません\n")
NO_ENVIRONMENT = sjis("環境ファイルがありません")


def capture(count, words):
    """count little-endian 16-bit samples, all 0 but those in words."""
    samples = bytearray(count * 2)
    for index, word in words.items():
        samples[2 * index] = word & 0xFF
        samples[2 * index + 1] = word >> 8
    return bytes(samples)


CLOCK_10 = b"$CLK\n10\n"
WORKED_CAPTURE = capture(200, {10: 0x0100, 110: 0x1000})
WORKED = {"LOGCH": CLOCK_10, "tmp_vexo.bin": WORKED_CAPTURE}

# A range table as an editor on Windows saves it: Shift-JIS with CR LF. The
# name carries 表 (0x95 0x5C), whose second byte is a backslash.
TABLE_CRLF = sjis("; 予備の抵抗\n$3\n56KΩ 予備 表\n10.0 pF\n1035 ns\n100.0 pF\n4590 ns\n").replace(
    b"\n", b"\r\n")
TABLE_MENU = menu([f"{i}. {name}" for i, name in enumerate(BUILTIN_NAMES)] + ["3. 56KΩ 予備 表"],
                  True)

# The same table as Notepad saves it today: UTF-8, with or without a
# byte-order mark. The names must come out in the same Shift-JIS bytes.
BYTE_ORDER_MARK = b"\xef\xbb\xbf"
TABLE_TEXT = "; 予備の抵抗\n$3\n56KΩ 予備 表\n10.0 pF\n1035 ns\n100.0 pF\n4590 ns\n"
TABLE_UTF8 = TABLE_TEXT.encode()
TABLE_UTF8_BOM_CRLF = BYTE_ORDER_MARK + TABLE_TEXT.replace("\n", "\r\n").encode()
CLOCK_10_BOM_CRLF = BYTE_ORDER_MARK + b"$CLK\r\n10\r\n"
TABLE_SESSION = (TABLE_MENU + sjis("3, R=56KΩ 予備 表\n1pF=39.500ns, 分解能0.25pF (CLK 10ns)\n") +
                 SLOT0_RESULT + TABLE_MENU)

# UTF-8 names through the Windows conversion, which must give the bytes the
# Linux build gives: (name in the file, name as printed). The look-alikes
# take their full-width forms' bytes; characters without a Shift-JIS form
# are "?", never a best-fit look-alike; code page 932's own extensions and
# the user-defined area convert.
FORM_NAMES = [
    ("〜‖−¢£¬", "～∥－￠￡￢"),
    ("¥‾—€é😀\u0080\uf8f0", "????????"),
    ("―①Ⅰⅰ㈱纊髙¬\ue000", "―①Ⅰⅰ㈱纊髙￢\ue000"),
    ("ﾃｽﾄｰ 表\\~", "ﾃｽﾄｰ 表\\~"),
]
FORMS_TABLE = "".join(f"${3 + i}\n{name}\n10.0\n1035\n100.0\n4590\n"
                      for i, (name, _) in enumerate(FORM_NAMES)).encode()
FORMS_MENU = menu([f"{i}. {name}" for i, name in enumerate(BUILTIN_NAMES)] +
                  [f"{3 + i}. {shown}" for i, (_, shown) in enumerate(FORM_NAMES)], True)

# (name, files in the folder, standard input, expected standard output)
CASES = [
    ("menu, then choice 5", WORKED, b"5\n", BUILTIN_MENU),
    ("successful measurement", WORKED, b"0\n5\n",
     BUILTIN_MENU + SLOT0_HEAD + SLOT0_RESULT + BUILTIN_MENU),
    ("second range in microfarads",
     {"LOGCH": b"$CLK\n100\n", "tmp_vexo.bin": capture(60, {5: 0x0100, 55: 0x1000})}, b"1\n5\n",
     BUILTIN_MENU + sjis("1, R=1KΩ  /1000pF-100uF\n1pF=0.792ns, 分解能126.28pF (CLK 100ns)\n") +
     b"delay= 50, 5000ns\n\nCapacitance= 0.0062 uF\n\n" + BUILTIN_MENU),
    # The message has no line feed: the slot line follows on the same line.
    ("environment file missing", {"tmp_vexo.bin": WORKED_CAPTURE}, b"0\n5\n",
     BUILTIN_MENU + NO_ENVIRONMENT +
     sjis("0, R=56KΩ /0.5pF-1000pF\n1pF=39.500ns, 分解能0.00pF (CLK 0ns)\n") +
     b"delay= 100, 0ns\n\nCapacitance= 0.00 pF\n\n" + BUILTIN_MENU),
    ("capture missing", {"LOGCH": CLOCK_10}, b"0\n5\n",
     BUILTIN_MENU + SLOT0_HEAD + UNREADABLE + BUILTIN_MENU),
    ("capture empty", {"LOGCH": CLOCK_10, "tmp_vexo.bin": b""}, b"0\n5\n",
     BUILTIN_MENU + SLOT0_HEAD + UNREADABLE + BUILTIN_MENU),
    ("capture a folder", {"LOGCH": CLOCK_10, "tmp_vexo.bin/": None}, b"0\n5\n",
     BUILTIN_MENU + SLOT0_HEAD + UNREADABLE + BUILTIN_MENU),
    ("markers missing", {"LOGCH": CLOCK_10, "tmp_vexo.bin": capture(50, {})}, b"0\n5\n",
     BUILTIN_MENU + SLOT0_HEAD + MARKERS_MISSING + BUILTIN_MENU),
    ("start only in sample 0",
     {"LOGCH": CLOCK_10, "tmp_vexo.bin": capture(50, {0: 0x0100, 5: 0x1000})}, b"0\n5\n",
     BUILTIN_MENU + SLOT0_HEAD + MARKERS_MISSING + BUILTIN_MENU),
    ("unregistered and out-of-range choices", WORKED, b"7\n12\n-1\n5\n",
     BUILTIN_MENU + (NOT_REGISTERED + BUILTIN_MENU) * 3),
    # Input with CR LF, as a file typed on Windows would be.
    ("range table file with CR LF", dict(WORKED, **{"cap_tbl.txt": TABLE_CRLF}), b"3\r\n5\r\n",
     TABLE_MENU + sjis("3, R=56KΩ 予備 表\n1pF=39.500ns, 分解能0.25pF (CLK 10ns)\n") +
     SLOT0_RESULT + TABLE_MENU),
    ("range table file in UTF-8", dict(WORKED, **{"cap_tbl.txt": TABLE_UTF8}), b"3\n5\n",
     TABLE_SESSION),
    ("range table file in UTF-8 with a byte-order mark",
     dict(WORKED, **{"cap_tbl.txt": BYTE_ORDER_MARK + TABLE_UTF8}), b"3\n5\n", TABLE_SESSION),
    ("range table file in UTF-8 with a byte-order mark and CR LF",
     dict(WORKED, **{"cap_tbl.txt": TABLE_UTF8_BOM_CRLF}), b"3\n5\n", TABLE_SESSION),
    ("environment file with a byte-order mark",
     {"LOGCH": BYTE_ORDER_MARK + CLOCK_10, "tmp_vexo.bin": WORKED_CAPTURE}, b"0\n5\n",
     BUILTIN_MENU + SLOT0_HEAD + SLOT0_RESULT + BUILTIN_MENU),
    ("environment file with a byte-order mark and CR LF",
     {"LOGCH": CLOCK_10_BOM_CRLF, "tmp_vexo.bin": WORKED_CAPTURE}, b"0\n5\n",
     BUILTIN_MENU + SLOT0_HEAD + SLOT0_RESULT + BUILTIN_MENU),
    ("UTF-8 names: look-alikes and characters without a form",
     dict(WORKED, **{"cap_tbl.txt": BYTE_ORDER_MARK + FORMS_TABLE}), b"5\n", FORMS_MENU),
    ("end of input at the menu", WORKED, b"", BUILTIN_MENU),
    ("end of input after a choice without line feed", WORKED, b"0",
     BUILTIN_MENU + SLOT0_HEAD + SLOT0_RESULT + BUILTIN_MENU),
]


def find_wine():
    for candidate in [os.environ.get("WINE"), "wine", "wine64", "/usr/lib/wine/wine64"]:
        if candidate and shutil.which(candidate):
            return shutil.which(candidate)
    sys.exit("run_transcripts: no wine found (Debian: apt-get install wine wine64)")


def make_folder(root, files):
    os.makedirs(root)
    for name, content in files.items():
        path = os.path.join(root, name)
        if name.endswith("/"):
            os.makedirs(path)
        else:
            with open(path, "wb") as file:
                file.write(content)


def show(data):
    return "\n".join(repr(line) for line in data.split(b"\n"))


def read_until(fd, seen, wanted, count):
    """Reads the terminal into seen until the drawn text holds wanted count
    times. False when the program ends or stays silent for a minute first."""
    while drawn_text(seen).count(wanted) < count:
        ready, _, _ = select.select([fd], [], [], 60)
        if not ready:
            return False
        try:
            data = os.read(fd, 4096)
        except OSError:
            return False
        if not data:
            return False
        seen += data
    return True


def drawn_text(seen):
    text = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or b"1"), seen)
    text = re.sub(rb"\x1b\[[?0-9;]*[A-Za-z]", b"", text).replace(b"\r", b"")
    return text.decode("utf-8", errors="replace")


def drawn_lines(text):
    return [line.rstrip() for line in text.split("\n") if line.strip()]


def build_probe(folder):
    """show_code_page.exe, which prints the console's output code page."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "show_code_page.c")
    compiler = os.environ.get("MINGW_CC", "x86_64-w64-mingw32-gcc")
    subprocess.run([compiler, "-static", "-o", os.path.join(folder, "show_code_page.exe"), source],
                   check=True)


def utf8_locale():
    """An installed locale whose character set is UTF-8, C.UTF-8 where it is
    there; None when there is none."""
    try:
        names = subprocess.run(["locale", "-a"], capture_output=True, text=True,
                               check=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        return "C.UTF-8"  # no list to look at: the one glibc has built in
    utf8 = [name for name in names if re.search(r"\.utf-?8$", name, re.IGNORECASE)]
    utf8.sort(key=lambda name: not name.upper().startswith("C."))
    return utf8[0] if utf8 else None


def check_console(wine, env, folder):
    """The program in a console: code page, key wait, and the code page put
    back. Returns an error text, or None."""
    # Wine draws the console in the character set of its locale. LC_ALL or
    # LC_CTYPE from the caller's environment (LC_ALL=C is common in CI)
    # would win over LANG, so they go.
    locale_name = utf8_locale()
    if locale_name is None:
        return ("no UTF-8 locale is installed for Wine to draw the console in "
                "(Debian: apt-get install locales; localedef -i en_US -f UTF-8 en_US.UTF-8)")
    env = {name: value for name, value in env.items()
           if not name.startswith("LC_") and name != "LANGUAGE"}
    env["LANG"] = locale_name
    build_probe(folder)
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(folder)
        command = "show_code_page.exe & capmeter.exe & show_code_page.exe"
        os.execve(wine, [wine, "cmd", "/c", command], env)
    seen = bytearray()
    menu_end = "終了\n" + SEPARATOR
    try:
        if not read_until(fd, seen, menu_end, 1):
            return f"no menu:\n{drawn_text(seen)}"
        # Wine's console puts the terminal into raw mode when it starts to
        # read; a key typed before that is taken by the terminal's line
        # editing instead.
        for _ in range(600):
            if not termios.tcgetattr(fd)[3] & termios.ICANON:
                break
            select.select([], [], [], 0.05)
        # A letter key: had the wait not taken it, the next choice would
        # read "x7" and measure slot 0.
        steps = [(b"7\r", "登録されていません", 1), (b"x", menu_end, 2),
                 (b"7\r", "登録されていません", 2), (b"\x1b[A", menu_end, 3),
                 (b"5\r", "code page", 2)]
        for typed, wanted, count in steps:
            os.write(fd, typed)
            if not read_until(fd, seen, wanted, count):
                return f"stuck after typing {typed!r}:\n{drawn_text(seen)}"
        read_until(fd, seen, "\0", 1)  # the rest, up to the end
    finally:
        os.close(fd)
        os.waitpid(pid, 0)
    text = drawn_text(seen)
    pages = re.findall(r"output code page: (\d+)", text)
    if len(pages) != 2 or pages[0] != pages[1] or pages[0] == "932":
        return f"code page before and after: {pages}"
    utf8_menu = (SEPARATOR + " レンジ抵抗選択       \n" +
                 "".join(f" {i}. {name}\n" for i, name in enumerate(BUILTIN_NAMES)) +
                 "\n 5. 終了\n" + SEPARATOR)
    expected = (f"output code page: {pages[0]}\n" + utf8_menu + "7\nテーブルが登録されていません\n" +
                utf8_menu + "7\nテーブルが登録されていません\n" + utf8_menu + "5\n" +
                f"output code page: {pages[0]}\n")
    if drawn_lines(text) != drawn_lines(expected):
        return f"drawn:\n{text}\nexpected:\n{expected}"
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    exe = os.path.abspath(sys.argv[1])
    wine = find_wine()
    work = tempfile.mkdtemp(prefix="capmeter-wine-")
    env = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)  # console only: no window system is needed
    failures = 0
    try:
        subprocess.run([wine, "wineboot", "-i"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        for number, (name, files, given, expected) in enumerate(CASES):
            folder = os.path.join(work, f"case{number}")
            make_folder(folder, files)
            shutil.copy(exe, os.path.join(folder, "capmeter.exe"))
            run = subprocess.run([wine, "capmeter.exe"], cwd=folder, env=env, input=given,
                                 capture_output=True, timeout=120)
            # The only difference Windows adds: text mode writes CR LF.
            wanted = expected.replace(b"\n", b"\r\n")
            if run.returncode == 0 and run.stdout == wanted:
                print(f"ok    {name}")
                continue
            failures += 1
            print(f"FAIL  {name}: exit status {run.returncode}")
            print(f"--- expected\n{show(wanted)}\n--- got\n{show(run.stdout)}")
            if run.stderr:
                print(f"--- standard error\n{run.stderr.decode(errors='replace')}")
        folder = os.path.join(work, "console")
        make_folder(folder, WORKED)
        shutil.copy(exe, os.path.join(folder, "capmeter.exe"))
        error = check_console(wine, env, folder)
        if error is None:
            print("ok    in a console: Shift-JIS shown, one key without echo, code page put back")
        else:
            failures += 1
            print(f"FAIL  in a console: {error}")
    finally:
        # Ends this prefix's Wine server and whatever still runs in it.
        wineserver = shutil.which("wineserver")
        if wineserver:
            subprocess.run([wineserver, "-k"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(CASES) + 1 - failures} of {len(CASES) + 1} checks pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
