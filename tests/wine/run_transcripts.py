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

The command-line cases run capmeter.exe with arguments and compare the exit
status, standard output and standard error; json and csv output is also
parsed. Their expected texts are what the Linux build prints for the same
folder and arguments. They run in a UTF-8 locale, so that Wine hands the
program a Japanese argument as the characters it is.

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

import csv
import io
import json
import os
import pty
import re
import select
import termios
import time
import shutil
import signal
import subprocess
import sys
import tempfile
import zipfile

EXE = None  # the executable under test, from the command line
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
# The command line's report adds the reading's uncertainty after the
# capacitance: one pair at 10 ns on slot 0, the calibration not stated.
UNSTATED_LINE = b"uncertainty U= 0.21 pF (k=2): delay u= 0.10 pF, calibration not stated\n"
SLOT0_CLI_RESULT = b"delay= 100, 1000ns\n\nCapacitance= 9.11 pF\n" + UNSTATED_LINE + b"\n"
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
# The full-width forms the six look-alikes are written as, by their bytes, so
# that the expected texts do not rest on iconv alone.
assert sjis(FORM_NAMES[0][1]) == bytes.fromhex("8160 8161 817C 8191 8192 81CA")
FORMS_TABLE = "".join(f"${3 + i}\n{name}\n10.0\n1035\n100.0\n4590\n"
                      for i, (name, _) in enumerate(FORM_NAMES)).encode()
FORMS_MENU = menu([f"{i}. {name}" for i, name in enumerate(BUILTIN_NAMES)] +
                  [f"{3 + i}. {shown}" for i, (_, shown) in enumerate(FORM_NAMES)], True)
MARK_INSIDE_NAME = sjis("茨ｻｿ")
assert MARK_INSIDE_NAME == b"\x88" + BYTE_ORDER_MARK
MARK_INSIDE_TABLE = (b"$3\n" + MARK_INSIDE_NAME + b"\n10.0\n1035\n100.0\n4590\n" +
                     BYTE_ORDER_MARK + b"$4\n" + sjis("四番") + b"\n10.0\n1035\n100.0\n4590\n")
MARK_INSIDE_MENU = menu([f"{i}. {name}" for i, name in enumerate(BUILTIN_NAMES)] + ["3. 茨ｻｿ"],
                        True)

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
    # A mark before text that is no UTF-8 is skipped; the rest is Shift-JIS.
    ("range table file in Shift-JIS after a byte-order mark",
     dict(WORKED, **{"cap_tbl.txt": BYTE_ORDER_MARK + TABLE_CRLF}), b"3\n5\n", TABLE_SESSION),
    # 茨ｻｿ is 88 EF BB BF; the same three bytes start a later line, which is
    # a remark then: slot 4 stays free.
    ("Shift-JIS with the bytes of a byte-order mark inside",
     dict(WORKED, **{"cap_tbl.txt": MARK_INSIDE_TABLE}), b"3\n4\n5\n",
     MARK_INSIDE_MENU + sjis("3, R=茨ｻｿ\n1pF=39.500ns, 分解能0.25pF (CLK 10ns)\n") +
     SLOT0_RESULT + MARK_INSIDE_MENU + NOT_REGISTERED + MARK_INSIDE_MENU),
    ("end of input at the menu", WORKED, b"", BUILTIN_MENU),
    ("end of input after a choice without line feed", WORKED, b"0",
     BUILTIN_MENU + SLOT0_HEAD + SLOT0_RESULT + BUILTIN_MENU),
]

# ---------------------------------------------------------------------------
# The command line
# ---------------------------------------------------------------------------

EXAMPLES_FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                               "examples")


def read_examples():
    files = {}
    for name in sorted(os.listdir(EXAMPLES_FOLDER)):
        with open(os.path.join(EXAMPLES_FOLDER, name), "rb") as file:
            files[name] = file.read()
    return files


def project_version():
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")
    with open(top, encoding="utf-8") as file:
        return re.search(r"project\(capmeter VERSION ([0-9.]+)", file.read()).group(1)


EXAMPLES = read_examples()
NO_MARKERS = capture(50, {})
# Before the markers, samples whose bytes are CR LF and Ctrl-Z: read in text
# mode, the first would lose its CR (and every later sample its place), the
# second would end the input.
BINARY_CAPTURE = capture(200, {1: 0x0A0D, 2: 0x0A0D, 3: 0x001A, 10: 0x0100, 110: 0x1000})

# As the Linux build prints them, for the worked capture in slot 0 and in
# the example folder's slot 3.
MEASURED_TAIL = ('"clock_period_ns":10,"slope_ns_per_pf":39.5,"resolution_pf":0.25316455696202533,'
                 '"start_sample":10,"end_sample":110,"delay_samples":100,"delay_ns":1000.0,'
                 '"capacitance_pf":9.113924050632912,"uncertainty":{"expanded_pf":0.20670799517157623,'
                 '"k":2,"delay_pf":0.10335399758578812,"calibration_pf":null,'
                 '"calibration_stated":false}}\n')
SLOT0_JSON = '"range":0,"name":"56KΩ /0.5pF-1000pF",' + MEASURED_TAIL
SLOT3_JSON = '"range":3,"name":"56KΩ /0.5pF-1000pF 予備",' + MEASURED_TAIL
CSV_HEADER = ("capture,range,name,clock_period_ns,slope_ns_per_pf,resolution_pf,start_sample,"
              "end_sample,delay_samples,delay_ns,capacitance_pf,uncertainty_pf,error\n")
CSV_MEASURED = (",10,39.5,0.25316455696202533,10,110,100,1000.0,9.113924050632912,"
                "0.20670799517157623,\n")


def json_of(capture_name, tail):
    return ('{"capture":' + json.dumps(capture_name, ensure_ascii=False) + "," + tail).encode()


def error_line(name, message):
    """A failure's line on standard error: the name as given and the
    message, Shift-JIS for a Japanese one (standard error is a pipe)."""
    return b"capmeter: " + name + b": " + message + b"\n"


# The command line's messages: English, and under a Japanese locale (code
# page 932) Japanese in Shift-JIS on standard error; json's stays English.
UNREADABLE_MESSAGE = "cannot be read"
NOT_REGISTERED_7 = "range slot 7 is not registered (capmeter --list-ranges lists the registered ones)"
# The end of a listed slot whose calibration is not stated, and without a
# statement line.
UNSTATED_SLOT = ',"calibration_stated":false,"statement":null,"statement_problem":null}\n'
FORMS_LIST = ("".join(
    f'{{"range":{3 + i},"name":{json.dumps(shown, ensure_ascii=False)},"cap1_pf":10.0,'
    '"delay1_ns":1035,"cap2_pf":100.0,"delay2_ns":4590' + UNSTATED_SLOT for i, (_, shown) in
    enumerate(FORM_NAMES)))
BUILTIN_LIST = (
    '{"range":0,"name":"56KΩ /0.5pF-1000pF","cap1_pf":10.0,"delay1_ns":1035,"cap2_pf":100.0,'
    '"delay2_ns":4590' + UNSTATED_SLOT +
    '{"range":1,"name":"1KΩ  /1000pF-100uF","cap1_pf":1000.0,"delay1_ns":917,'
    '"cap2_pf":1000000.0,"delay2_ns":792000' + UNSTATED_SLOT +
    '{"range":2,"name":"75KΩ /0.5pF-100pF 特別用途","cap1_pf":1.0,"delay1_ns":917,"cap2_pf":56.0,'
    '"delay2_ns":3650' + UNSTATED_SLOT)


def check_help(out):
    """--help: the usage forms, every option and every exit status."""
    text = out.decode("ascii")
    wanted = ["Usage: capmeter ", "capmeter -r N [options] [CAPTURE ...]", "--list-ranges",
              "-r,--range N", "-d,--dir DIR", "-c,--clock-ns NS", "-f,--format FMT", "--start-bit B",
              "--end-bit B", "--sample-bytes K", "--version", "Exit status:"]
    wanted += [f"  {code}  " for code in range(2, 10)]
    wanted += ["--nominal C", "--tolerance T[,T...]", "--limits LO:HI[,...]"]
    wanted += ["--calibrate SLOT", "--name NAME", "--write"]
    wanted += ["--samplerate RATE", "--start-low", "--end-low"]
    wanted += ["--coverage K", "--decision RULE", "--ref-tolerance P%"]
    missing = [piece for piece in wanted if piece not in text]
    return f"--help lacks {missing}" if missing else None


def check_alike_names(out):
    """日本.bin and 中国.bin read the same in a code page without Japanese
    ("??.bin"): each is either measured or failed as its own file, or, where
    the two cannot be told apart, unreadable; never one taken for the
    other."""
    records = [json.loads(line) for line in out.decode().splitlines()]
    if len(records) != 2:
        return f"{len(records)} records"
    first, second = records
    if first.get("error") == "capture-unreadable" and second.get("error") == "capture-unreadable":
        # Then each shows its own name, or what the code page left of it.
        if first.get("capture") in ("日本.bin", "??.bin") and \
                second.get("capture") in ("中国.bin", "??.bin"):
            return None
        return f"names: {first.get('capture')}, {second.get('capture')}"
    if first.get("capture") != "日本.bin" or first.get("capacitance_pf") != 9.113924050632912:
        return f"日本.bin: {first}"
    if second.get("capture") != "中国.bin" or second.get("error") != "markers-missing":
        return f"中国.bin: {second}"
    return None


def picture_replaced(folder):
    """After --plot over old.svg: the picture in its place, and no other
    file beside it; an error text or None."""
    with open(os.path.join(folder, "old.svg"), "rb") as file:
        if b"<svg" not in file.read():
            return "old.svg was not replaced by the picture"
    names = sorted(os.listdir(folder))
    if names != ["LOGCH", "capmeter.exe", "old.svg", "tmp_vexo.bin"]:
        return f"files left: {names}"
    return None


# A batch sorted around 10 pF in slot 0: 9.11 pF in bin 2, 11.65 pF above
# both bins, a capture that is not there, 10.13 pF in bin 1; the counts
# after the last, the status that of the part out of bins, the first
# failure.
SORTED_FILES = dict(WORKED, **{"a.bin": WORKED_CAPTURE,
                               "b.bin": capture(200, {10: 0x0100, 114: 0x1000}),
                               "c.bin": capture(200, {10: 0x0100, 120: 0x1000})})
SORTED_TEXT = (b"==> a.bin <==\n" + SLOT0_HEAD + SLOT0_CLI_RESULT + sjis("bin 2 (±10%)\n\n") +
               b"==> c.bin <==\n" + SLOT0_HEAD +
               b"delay= 110, 1100ns\n\nCapacitance= 11.65 pF\n" + UNSTATED_LINE +
               b"\nout of bins: high\n\n" +
               b"==> b.bin <==\n" + SLOT0_HEAD +
               b"delay= 104, 1040ns\n\nCapacitance= 10.13 pF\n" + UNSTATED_LINE + b"\n" +
               sjis("bin 1 (±5%)\n\n") +
               b"counts: bin 1: 1, bin 2: 1, low: 0, high: 1, between: 0, failed: 1\n")

# The worked capture with both marker lines inverted: active at 0.
LOW_CAPTURE = bytes(b ^ 0x11 if i % 2 == 1 else b for i, b in enumerate(WORKED_CAPTURE))
RATE_24M_TEXT = sjis("0, R=56KΩ /0.5pF-1000pF\n1pF=39.500ns, 分解能1.05pF (CLK 41.667ns)\n"
                     "delay= 100, 4166.667ns\n\nCapacitance= 89.28 pF\n"
                     "uncertainty U= 0.86 pF (k=2): delay u= 0.43 pF, calibration not stated\n\n")
PERIOD_JSON = ('"range":0,"name":"56KΩ /0.5pF-1000pF","clock_period_ns":41.6667,'
               '"slope_ns_per_pf":39.5,"resolution_pf":1.0548531645569619,"start_sample":10,'
               '"end_sample":110,"delay_samples":100,"delay_ns":4166.67,'
               '"capacitance_pf":89.28278481012659,"uncertainty":{"expanded_pf":0.8612840022415515,'
               '"k":2,"delay_pf":0.4306420011207758,"calibration_pf":null,'
               '"calibration_stated":false}}\n')
LOW_CYCLES_TEXT = sjis("0, R=56KΩ /0.5pF-1000pF\n1pF=39.500ns, 分解能0.53pF (CLK 20.833ns)\n"
                       "delay= 100, 2083.333ns\n\nCapacitance= 36.54 pF\n"
                       "uncertainty U= 0.43 pF (k=2): delay u= 0.22 pF, calibration not stated\n\n"
                       "cycles= 1 (incomplete 0)\n"
                       "delay mean= 2083.3 ns, sd= 0.0 ns, min= 2083.333 ns, max= 2083.333 ns\n"
                       "Capacitance mean= 36.540 pF, sem= 0.000 pF, U= 0.431 pF (k=2), "
                       "sd= 0.000 pF\n\n")

# A build without analyzer support (the Windows one) refuses --device,
# --scan and sigrok sessions, by name or by content, pointing to the
# pipelines with sigrok-cli.
NO_ANALYZERS = (b"this capmeter was built without analyzer support (libsigrok): record with "
                b"sigrok-cli and pipe its samples in, as the pipelines with sigrok-cli in "
                b"docs/analyzers.md show")
NO_ANALYZERS_USAGE = b"capmeter: " + NO_ANALYZERS + b"\nRun 'capmeter --help' for the options.\n"


def session_bytes():
    """A small sigrok session: version, metadata and one chunk."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as archive:
        archive.writestr("version", "2")
        archive.writestr("metadata", "[device 1]\ncapturefile=logic-1\ntotal probes=8\n"
                         "samplerate=1 MHz\nprobe1=D0\nprobe2=D1\nunitsize=1\n")
        archive.writestr("logic-1-1", bytes([0, 1, 1, 3, 3]))
    return data.getvalue()


# (name, files in the folder, arguments, standard input, exit status or a
# set of them, expected standard output, expected standard error, and
# optionally a check of the folder afterwards). An expected output is bytes
# (with LF, as on Linux) or a function that returns an error text or None.
COMMAND_CASES = [
    ("json in the example folder", EXAMPLES, ["-r", "0", "-f", "json"], b"", 0,
     json_of("tmp_vexo.bin", SLOT0_JSON), b""),
    ("json: a Shift-JIS name from cap_tbl.txt in UTF-8", EXAMPLES, ["-r", "3", "-f", "json"], b"",
     0, json_of("tmp_vexo.bin", SLOT3_JSON), b""),
    ("text: the measurement run's lines", WORKED, ["-r", "0"], b"", 0,
     SLOT0_HEAD + SLOT0_CLI_RESULT, b""),
    ("csv, several captures, one without markers",
     dict(EXAMPLES, **{"flat.bin": NO_MARKERS}), ["-r", "3", "-f", "csv", "tmp_vexo.bin",
                                                 "flat.bin"], b"", 5,
     (CSV_HEADER + "tmp_vexo.bin,3,56KΩ /0.5pF-1000pF 予備" + CSV_MEASURED +
      "flat.bin,3,,,,,,,,,,,markers-missing\n").encode(),
     error_line(b"flat.bin", b"the markers enclose no delay: no start marker after the first "
                b"sample, or no end marker after it; the start bit 8 and the end bit 12 are never "
                b"set in this capture (bits set: none): pick the markers with --start-bit and "
                b"--end-bit")),
    ("a missing capture: status 4, the message in json and on standard error", WORKED,
     ["-r", "0", "-f", "json", "nothere.bin"], b"", 4,
     ('{"capture":"nothere.bin","range":0,"error":"capture-unreadable","message":"' +
      UNREADABLE_MESSAGE + ': no such file"}\n').encode(),
     error_line(b"nothere.bin", (UNREADABLE_MESSAGE + ": no such file").encode())),
    ("a range not registered: status 3, nothing read", WORKED,
     ["-r", "7", "-f", "json", "nothere.bin"], b"", 3,
     ('{"capture":"nothere.bin","range":7,"error":"range-not-registered",'
      '"message":"' + NOT_REGISTERED_7 + '"}\n').encode(),
     error_line(b"nothere.bin", NOT_REGISTERED_7.encode())),
    ("LOGCH without a clock period: status 6, an English message",
     {"LOGCH": b"; no clock here\n", "tmp_vexo.bin": WORKED_CAPTURE}, ["-r", "0", "-f", "csv"],
     b"", 6, (CSV_HEADER + "tmp_vexo.bin,0,,,,,,,,,,,no-clock-period\n").encode(),
     error_line(b"tmp_vexo.bin",
                b"LOGCH has no clock period (a $CLK line, then the period in ns)")),
    ("--clock-ns without LOGCH", {"tmp_vexo.bin": WORKED_CAPTURE},
     ["-r", "0", "-c", "10", "-f", "json"], b"", 0, json_of("tmp_vexo.bin", SLOT0_JSON), b""),
    ("usage error: a range beyond 9", WORKED, ["-r", "12"], b"", 2, b"",
     b"capmeter: --range: 12 is out of range; it takes a range slot, 0 to 9\n"
     b"Run 'capmeter --help' for the options.\n"),
    ("a capture from standard input, in binary mode", {"LOGCH": CLOCK_10},
     ["-r", "0", "-f", "json", "-"], BINARY_CAPTURE, 0, json_of("-", SLOT0_JSON), b""),
    ("--list-ranges: UTF-8 names back from their Shift-JIS forms",
     {"cap_tbl.txt": BYTE_ORDER_MARK + FORMS_TABLE}, ["--list-ranges", "-f", "json"], b"", 0,
     (BUILTIN_LIST + FORMS_LIST).encode(), b""),
    ("sorting a batch: each part's bin, the counts, status 8", SORTED_FILES,
     ["-r", "0", "--nominal", "10pF", "--tolerance", "5%,10%", "a.bin", "c.bin", "gone.bin",
      "b.bin"], b"", 8, SORTED_TEXT,
     error_line(b"gone.bin", (UNREADABLE_MESSAGE + ": no such file").encode())),
    ("--samplerate 24M: the exact period, three decimals in the report", WORKED,
     ["-r", "0", "--samplerate", "24M"], b"", 0, RATE_24M_TEXT, b""),
    ("-c with decimals: the period as written in json", WORKED,
     ["-r", "0", "-c", "41.6667", "-f", "json"], b"", 0, json_of("tmp_vexo.bin", PERIOD_JSON),
     b""),
    ("markers active at 0 measure as the plain ones", dict(WORKED, **{"low.bin": LOW_CAPTURE}),
     ["-r", "0", "--start-low", "--end-low", "-f", "json", "low.bin"], b"", 0,
     json_of("low.bin", SLOT0_JSON), b""),
    ("every cycle of markers active at 0, at 48 MHz", dict(WORKED, **{"low.bin": LOW_CAPTURE}),
     ["-r", "0", "--start-low", "--end-low", "--cycles", "--samplerate", "48MHz", "low.bin"], b"",
     0, LOW_CYCLES_TEXT, b""),
    ("--device without analyzer support: status 2, the way round it", WORKED,
     ["-r", "0", "--device", "demo"], b"", 2, b"", NO_ANALYZERS_USAGE),
    ("--scan without analyzer support: status 2", {}, ["--scan"], b"", 2, b"",
     NO_ANALYZERS_USAGE),
    ("a .sr capture without analyzer support: status 2", {"s.sr": session_bytes()},
     ["-r", "0", "-c", "1000", "s.sr"], b"", 2, b"",
     b"capmeter: s.sr: " + NO_ANALYZERS + b"\nRun 'capmeter --help' for the options.\n"),
    ("a session known by its content without analyzer support: status 2",
     {"s.bin": session_bytes()}, ["-r", "0", "-c", "1000", "-f", "json", "s.bin"], b"", 2,
     b'{"capture":"s.bin","range":0,"error":"capture-unsupported","message":"' +
     NO_ANALYZERS + b'"}\n', b"capmeter: s.bin: " + NO_ANALYZERS + b"\n"),
    ("--help", {}, ["--help"], b"", 0, check_help, b""),
    ("--version", {}, ["--version"], b"", 0, f"capmeter {project_version()}\n".encode(), b""),
    # Wine hands the program the wide command line; in argv, Japanese may
    # be lost to the code page ("??.bin").
    ("a Japanese capture name: found, and UTF-8 in json",
     {"LOGCH": CLOCK_10, "日本.bin": WORKED_CAPTURE}, ["-r", "0", "-f", "json", "日本.bin"], b"", 0,
     json_of("日本.bin", SLOT0_JSON), b""),
    ("a Japanese folder from -d: found, and UTF-8 in csv",
     {"測定/": None, "測定/LOGCH": CLOCK_10, "測定/tmp_vexo.bin": WORKED_CAPTURE},
     ["-d", "測定", "-r", "0", "-f", "csv"], b"", 0,
     (CSV_HEADER + "測定/tmp_vexo.bin,0,56KΩ /0.5pF-1000pF" + CSV_MEASURED).encode(), b""),
    # Status 7 would say the picture could not be created.
    ("--plot to a Japanese file name: written", WORKED, ["-r", "0", "--plot", "図.svg"], b"", 0,
     SLOT0_HEAD + SLOT0_CLI_RESULT, b""),
    # The picture through the system's replace, and its path checked
    # against the captures by file ID before anything is measured.
    ("--plot over an existing picture: replaced whole, nothing left beside it",
     dict(WORKED, **{"old.svg": b"old picture"}), ["-r", "0", "--plot", "old.svg"], b"", 0,
     SLOT0_HEAD + SLOT0_CLI_RESULT, b"", picture_replaced),
    ("--plot onto the capture itself: a usage error, nothing measured", WORKED,
     ["-r", "0", "--plot", "tmp_vexo.bin"], b"", 2, b"",
     b"capmeter: --plot tmp_vexo.bin: the same file as tmp_vexo.bin, which the picture would "
     b"overwrite\nRun 'capmeter --help' for the options.\n"),
    ("--plot onto a folder: a usage error", dict(WORKED, **{"pictures/": None}),
     ["-r", "0", "--plot", "pictures"], b"", 2, b"",
     b"capmeter: --plot pictures: is a folder\nRun 'capmeter --help' for the options.\n"),
    ("cap_tbl.txt a folder: status 10 for every capture, one message",
     dict(WORKED, **{"cap_tbl.txt/": None}), ["-r", "0", "-f", "json", "tmp_vexo.bin", "-"], b"",
     10, ('{"capture":"tmp_vexo.bin","range":0,"error":"settings-unreadable",'
          '"message":"cap_tbl.txt: is a folder"}\n'
          '{"capture":"-","range":0,"error":"settings-unreadable",'
          '"message":"cap_tbl.txt: is a folder"}\n').encode(),
     b"capmeter: cap_tbl.txt: is a folder\n"),
    ("two names alike in the code page are never taken for each other",
     {"LOGCH": CLOCK_10, "日本.bin": WORKED_CAPTURE, "中国.bin": NO_MARKERS},
     ["-r", "0", "-f", "json", "日本.bin", "中国.bin"], b"", {4, 5}, check_alike_names, None),
]


# The same failures where the user's code page is 932 (Wine in a Japanese
# locale): standard error in Japanese, Shift-JIS; json and csv as in English.
JAPANESE_COMMAND_CASES = [
    ("a missing capture", WORKED, ["-r", "0", "-f", "json", "nothere.bin"], b"", 4,
     ('{"capture":"nothere.bin","range":0,"error":"capture-unreadable","message":"' +
      UNREADABLE_MESSAGE + ': no such file"}\n').encode(),
     error_line(b"nothere.bin", sjis("分析ファイルがRDできません: ファイルがありません"))),
    ("a range not registered", WORKED, ["-r", "7", "-f", "csv", "nothere.bin"], b"", 3,
     (CSV_HEADER + "nothere.bin,7,,,,,,,,,,,range-not-registered\n").encode(),
     error_line(b"nothere.bin", sjis("レンジ7のテーブルが登録されていません（登録されているレンジは "
                                     "capmeter --list-ranges で表示できます）"))),
    ("a usage error", WORKED, ["-r", "12"], b"", 2, b"",
     b"capmeter: " + sjis("--range: 12 は範囲外です。指定できるのは0 ～ 9 のレンジです\n"
                          "オプションは 'capmeter --help' で表示できます。\n")),
    ("the report's lines as the menu's", WORKED, ["-r", "0"], b"", 0,
     SLOT0_HEAD + SLOT0_CLI_RESULT, b""),
]


def japanese_environment(env):
    """env in the Japanese UTF-8 locale, where Wine's code page is 932; None
    when that locale is not installed."""
    try:
        names = subprocess.run(["locale", "-a"], capture_output=True, text=True,
                               check=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        return None
    found = [name for name in names if re.fullmatch(r"ja_JP\.utf-?8", name, re.IGNORECASE)]
    if not found:
        return None
    env = {name: value for name, value in env.items()
           if not name.startswith("LC_") and name != "LANGUAGE"}
    env["LANG"] = found[0]
    return env


def parse_problem(args, out):
    """Whether json or csv output reads as its format (UTF-8, CR LF line
    ends); an error text or None."""
    if "json" not in args and "csv" not in args:
        return None
    if (out and not out.endswith(b"\r\n")) or b"\n" in out.replace(b"\r\n", b""):
        return "a line that does not end in CR LF"
    try:
        text = out.decode("utf-8")
        if "json" in args:
            for line in text.splitlines():
                json.loads(line)
        else:
            rows = list(csv.reader(io.StringIO(text, newline="")))
            if any(len(row) != len(rows[0]) for row in rows):
                return f"csv rows of unequal length: {rows}"
    except (UnicodeDecodeError, ValueError, csv.Error) as error:
        return f"not {'json' if 'json' in args else 'csv'}: {error}"
    return None


def run_command_case(wine, env, folder, case):
    """One command-line case; an error text, or None."""
    name, files, args, given, status, expected, expected_error, *after = case
    make_folder(folder, files)
    shutil.copy(EXE, os.path.join(folder, "capmeter.exe"))
    run = subprocess.run([wine, "capmeter.exe"] + args, cwd=folder, env=env, input=given,
                         capture_output=True, timeout=120)
    statuses = status if isinstance(status, set) else {status}
    problems = []
    if run.returncode not in statuses:
        problems.append(f"exit status {run.returncode}, not {sorted(statuses)}")
    if callable(expected):
        problem = expected(run.stdout)
        if problem:
            problems.append(problem)
    elif run.stdout != expected.replace(b"\n", b"\r\n"):
        wanted = expected.replace(b"\n", b"\r\n")
        problems.append(f"--- expected\n{show(wanted)}\n--- got\n{show(run.stdout)}")
    problem = parse_problem(args, run.stdout)
    if problem:
        problems.append(problem)
    if expected_error is not None and run.stderr != expected_error.replace(b"\n", b"\r\n"):
        problems.append(f"--- expected standard error\n{show(expected_error)}\n"
                        f"--- got\n{show(run.stderr)}")
    for check in after:
        problem = check(folder)
        if problem:
            problems.append(problem)
    return "\n".join(problems) or None


def utf8_environment(env):
    """env in an installed UTF-8 locale, which Wine takes for its terminal
    and for the program's arguments; None when there is none. LC_ALL or
    LC_CTYPE from the caller's environment (LC_ALL=C is common in CI) would
    win over LANG, so they go."""
    locale_name = utf8_locale()
    if locale_name is None:
        return None
    env = {name: value for name, value in env.items()
           if not name.startswith("LC_") and name != "LANGUAGE"}
    env["LANG"] = locale_name
    return env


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


NO_UTF8_LOCALE = ("no UTF-8 locale is installed for Wine to work in "
                  "(Debian: apt-get install locales; localedef -i en_US -f UTF-8 en_US.UTF-8)")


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
    # Wine draws the console in the character set of its locale.
    env = utf8_environment(env)
    if env is None:
        return NO_UTF8_LOCALE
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


def delay_capture(samples):
    """A capture whose delay is the given number of samples."""
    return capture(samples + 200, {100: 0x0100, 100 + samples: 0x1000})


# The rig of the calibration round trip: 10 ns a sample, 52.8 ns per pF
# from 970 ns; references of 10, 47 and 330 pF, and a third capacitor of
# 150 pF measured in the menu afterwards.
def rig_samples(pf):
    return round((970.0 + 52.8 * pf) / 10)


CALIBRATION_TABLE = sjis("; 予備の抵抗\n$4\n四番\n10.0 pF\n1035 ns\n100.0 pF\n4590 ns\n").replace(
    b"\n", b"\r\n")


def check_calibration(wine, env, folder):
    """--calibrate --write into a Shift-JIS file with CR LF, then the menu:
    the slot listed and a third capacitor measured within one resolution
    step. An error text, or None."""
    files = {"LOGCH": CLOCK_10, "cap_tbl.txt": CALIBRATION_TABLE,
             "tmp_vexo.bin": delay_capture(rig_samples(150))}
    for pf in (10, 47, 330):
        files[f"c{pf}.bin"] = delay_capture(rig_samples(pf))
    make_folder(folder, files)
    shutil.copy(EXE, os.path.join(folder, "capmeter.exe"))
    args = ["--calibrate", "3", "--name", "100KΩ 校正", "--write", "-f", "json",
            "10pF=c10.bin", "0.047nF=c47.bin", "330pF=c330.bin"]
    run = subprocess.run([wine, "capmeter.exe"] + args, cwd=folder, env=env,
                         capture_output=True, timeout=120)
    if run.returncode != 0:
        return f"--calibrate: exit status {run.returncode}\n{show(run.stderr)}"
    report = json.loads(run.stdout)
    with open(os.path.join(folder, "cap_tbl.txt"), "rb") as file:
        written = file.read()
    with open(os.path.join(folder, "cap_tbl.txt.bak"), "rb") as file:
        if file.read() != CALIBRATION_TABLE:
            return "cap_tbl.txt.bak is not the old file"
    # The old bytes, then the block in Shift-JIS with CR LF and its
    # statement line; each capacitance reads back as the report's double.
    block = report["block"]
    lines = written[len(CALIBRATION_TABLE):].split(b"\r\n")
    if not written.startswith(CALIBRATION_TABLE) or len(lines) != 8 or lines[6] != report[
            "statement_line"].encode() or lines[:2] != [
            b"$3", sjis("100KΩ 校正")] or lines[3:6:2] != [
            f"{block['delay1_ns']} ns".encode(), f"{block['delay2_ns']} ns".encode()] or [
            float(lines[i].split()[0]) for i in (2, 4)] != [block["cap1_pf"], block["cap2_pf"]]:
        return f"cap_tbl.txt as written:\n{show(written)}\nblock: {block}"
    menu_run = subprocess.run([wine, "capmeter.exe"], cwd=folder, env=env, input=b"3\n5\n",
                              capture_output=True, timeout=120)
    listed = sjis("3. 100KΩ 校正")
    match = re.search(rb"Capacitance= ([0-9.]+) pF", menu_run.stdout)
    if menu_run.returncode != 0 or listed not in menu_run.stdout or match is None:
        return f"the menu after --write:\n{show(menu_run.stdout)}"
    if abs(float(match.group(1)) - 150.0) > report["resolution_pf"]:
        return f"150 pF measured as {match.group(1).decode()} pF"
    return None


def read_watch(tool, out, err, wanted_lines, wanted_error, seconds=60):
    """Reads the watching tool's output into out and err (bytearrays) until
    standard output has wanted_lines lines and standard error holds
    wanted_error; False on time-out or an end before that."""
    deadline = time.monotonic() + seconds
    streams = {tool.stdout.fileno(): out, tool.stderr.fileno(): err}
    while out.count(b"\n") < wanted_lines or wanted_error not in err:
        left = deadline - time.monotonic()
        if left <= 0 or not streams:
            return False
        ready, _, _ = select.select(list(streams), [], [], left)
        for fd in ready:
            data = os.read(fd, 65536)
            if data:
                streams[fd] += data
            else:
                del streams[fd]
    return True


def finish_watch(tool, out, err):
    """Reads the rest until the tool ends; its exit status."""
    rest_out, rest_err = tool.communicate(timeout=60)
    out += rest_out
    err += rest_err
    return tool.returncode


def write_in_place(path, data):
    with open(path, "wb") as file:
        file.write(data)


def write_and_rename(path, data):
    write_in_place(path + ".new", data)
    os.replace(path + ".new", path)


def check_watch(wine, env, folder):
    """--watch under Wine (ReadDirectoryChangesW): captures rewritten in
    place and renamed into place, a folder with a pattern, a failing capture
    in the middle of a csv watch with one header, and Ctrl-C (SIGINT) ending
    it cleanly. An error text, or None."""
    make_folder(folder, {"LOGCH": CLOCK_10, "rig/": None})
    shutil.copy(EXE, os.path.join(folder, "capmeter.exe"))
    cap = os.path.join(folder, "cap.bin")

    def start(args):
        return subprocess.Popen([wine, "capmeter.exe", "-r", "0", "--watch"] + args, cwd=folder,
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    # Two rewritten in place, two renamed into place: four records in order.
    out, err = bytearray(), bytearray()
    tool = start(["--count", "4", "-f", "json", "cap.bin"])
    if not read_watch(tool, out, err, 0, b"capmeter: watching cap.bin"):
        tool.kill()
        return f"no watching message: {show(bytes(err))}"
    for i in range(1, 5):
        (write_in_place if i <= 2 else write_and_rename)(cap, delay_capture(10 * i))
        if not read_watch(tool, out, err, i, b""):
            tool.kill()
            return f"record {i} did not come:\n{show(bytes(out))}\n{show(bytes(err))}"
    if finish_watch(tool, out, err) != 0:
        return f"--count 4: exit status {tool.returncode}"
    records = [json.loads(line) for line in out.decode().splitlines()]
    if [(r["seq"], r["delay_samples"]) for r in records] != [(i, 10 * i) for i in range(1, 5)] or \
            not all(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d", r["time"])
                    for r in records):
        return f"records:\n{show(bytes(out))}"

    # A folder with a pattern: other names ignored.
    out, err = bytearray(), bytearray()
    tool = start(["--count", "2", "--pattern", "part-*.bin", "-f", "json", "rig"])
    if not read_watch(tool, out, err, 0, b"capmeter: watching rig"):
        tool.kill()
        return f"no watching message for the folder: {show(bytes(err))}"
    for name in ("other.bin", "part-1.bin", "notes.txt", "part-2.bin"):
        write_and_rename(os.path.join(folder, "rig", name), delay_capture(20))
        time.sleep(0.2)
    if finish_watch(tool, out, err) != 0:
        return f"the folder's watch: exit status {tool.returncode}\n{show(bytes(err))}"
    names = [json.loads(line)["capture"] for line in out.decode().splitlines()]
    if names != ["rig/part-1.bin", "rig/part-2.bin"]:
        return f"the folder's records: {names}"

    # csv: one header, a failing capture in the middle, then Ctrl-C.
    out, err = bytearray(), bytearray()
    os.remove(cap)
    tool = start(["-f", "csv", "cap.bin"])
    if not read_watch(tool, out, err, 1, b"capmeter: watching cap.bin"):
        tool.kill()
        return f"no csv header and message: {show(bytes(out))}{show(bytes(err))}"
    for i, data in enumerate([delay_capture(30), NO_MARKERS, delay_capture(40)]):
        write_in_place(cap, data)
        if not read_watch(tool, out, err, 2 + i, b""):
            tool.kill()
            return f"csv record {i + 1} did not come:\n{show(bytes(out))}"
    tool.send_signal(signal.SIGINT)
    status = finish_watch(tool, out, err)
    rows = list(csv.reader(io.StringIO(out.decode(), newline="")))
    if status != 5 or rows[0][:3] != ["seq", "time", "capture"] or len(rows) != 4 or \
            [row[0] for row in rows[1:]] != ["1", "2", "3"] or rows[2][-1] != "markers-missing":
        return f"csv watch ended by Ctrl-C: status {status}\n{show(bytes(out))}{show(bytes(err))}"
    return None


def stream_cycle(delay):
    """One charge cycle of 300 samples for a stream: the start at sample 20,
    the end delay samples later."""
    return capture(300, {20: 0x0100, 20 + delay: 0x1000})


def check_stream(wine, env, folder):
    """A stream through a pipe under Wine (PeekNamedPipe and ReadFile): each
    cycle's csv row before the writer's next pause ends, --count ending the
    stream while the writer still holds it open, and Ctrl-C (SIGINT)
    mid-stream ending it with the statistics so far. An error text, or
    None."""
    make_folder(folder, {"LOGCH": CLOCK_10})
    shutil.copy(EXE, os.path.join(folder, "capmeter.exe"))

    def start(args):
        return subprocess.Popen([wine, "capmeter.exe", "-r", "0", "--cycles"] + args + ["-"],
                                cwd=folder, env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    # A writer with pauses: each row comes while the writer waits.
    out, err = bytearray(), bytearray()
    tool = start(["-f", "csv"])
    for k in range(1, 4):
        tool.stdin.write(stream_cycle(100 + k))
        tool.stdin.flush()
        if not read_watch(tool, out, err, 1 + k, b"", seconds=30):
            tool.kill()
            return f"the row of cycle {k} did not come:\n{show(bytes(out))}{show(bytes(err))}"
    tool.stdin.close()
    tool.stdin = None  # closed here: nothing for communicate to flush
    status = finish_watch(tool, out, err)
    rows = list(csv.reader(io.StringIO(out.decode(), newline="")))
    if status != 0 or [row[1] for row in rows[1:]] != ["1", "2", "3"] or \
            [row[4] for row in rows[1:]] != ["101", "102", "103"]:
        return f"the rows as they came: status {status}\n{show(bytes(out))}"

    # --count 2: the tool ends with the writer's end still open.
    out, err = bytearray(), bytearray()
    tool = start(["--count", "2", "-f", "json"])
    tool.stdin.write(stream_cycle(101) + stream_cycle(102) + stream_cycle(103))
    tool.stdin.flush()
    if not read_watch(tool, out, err, 3, b"", seconds=30):
        tool.kill()
        return f"--count 2 did not end the stream:\n{show(bytes(out))}{show(bytes(err))}"
    status = finish_watch(tool, out, err)
    records = [json.loads(line) for line in out.decode().splitlines()]
    if status != 0 or len(records) != 3 or [r.get("cycle") for r in records[:2]] != [1, 2] or \
            records[2]["cycles"]["count"] != 2:
        return f"--count 2: status {status}\n{show(bytes(out))}"

    # Ctrl-C mid-stream: the statistics of the three cycles so far.
    out, err = bytearray(), bytearray()
    tool = start(["-f", "json"])
    tool.stdin.write(stream_cycle(101) + stream_cycle(102) + stream_cycle(103))
    tool.stdin.flush()
    if not read_watch(tool, out, err, 3, b"", seconds=30):
        tool.kill()
        return f"the cycles before Ctrl-C did not come:\n{show(bytes(out))}"
    tool.send_signal(signal.SIGINT)
    status = finish_watch(tool, out, err)
    records = [json.loads(line) for line in out.decode().splitlines()]
    if status != 0 or len(records) != 4 or records[3]["cycles"]["count"] != 3 or \
            not out.endswith(b"\n"):
        return f"Ctrl-C mid-stream: status {status}\n{show(bytes(out))}{show(bytes(err))}"


def check_watch_load(wine, env, folder):
    """--watch under Wine beside other writers: a hidden file that `*.bin`
    leaves out, --existing taking the files there first in name order, LOGCH
    read again for each record, and a burst moved into the folder measured
    exactly once (whether or not ReadDirectoryChangesW's buffer overflowed,
    which Wine cannot be made to do at will). An error text, or None."""
    make_folder(folder, {"LOGCH": CLOCK_10, "rig/": None})
    shutil.copy(EXE, os.path.join(folder, "capmeter.exe"))
    rig = os.path.join(folder, "rig")
    for name in ("b.bin", "a.bin"):
        write_in_place(os.path.join(rig, name), delay_capture(10))

    out, err = bytearray(), bytearray()
    tool = subprocess.Popen([wine, "capmeter.exe", "-r", "0", "--watch", "--existing", "-f",
                             "json", "rig"], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if not read_watch(tool, out, err, 2, b"capmeter: watching rig"):
        tool.kill()
        return f"--existing: {show(bytes(out))}{show(bytes(err))}"
    with open(os.path.join(folder, "LOGCH"), "w", newline="") as file:
        file.write("$CLK\n20\n")
    write_and_rename(os.path.join(rig, ".hidden.bin"), delay_capture(10))
    write_and_rename(os.path.join(rig, "c.bin"), delay_capture(10))
    if not read_watch(tool, out, err, 3, b""):
        tool.kill()
        return f"the record after LOGCH changed did not come:\n{show(bytes(out))}"
    staging = os.path.join(folder, "staging")
    os.mkdir(staging)
    burst = [f"d{i:04d}.bin" for i in range(300)]
    for name in burst:
        write_in_place(os.path.join(staging, name), delay_capture(10))
    for name in burst:
        os.replace(os.path.join(staging, name), os.path.join(rig, name))
    if not read_watch(tool, out, err, 3 + len(burst), b""):
        tool.kill()
        lines = out.count(b"\n")
        return f"the burst: {lines - 3} of {len(burst)} records\n{show(bytes(err))}"
    time.sleep(1)
    tool.send_signal(signal.SIGINT)
    if finish_watch(tool, out, err) != 0:
        return f"exit status {tool.returncode}\n{show(bytes(err))}"
    records = [json.loads(line) for line in out.decode().splitlines()]
    names = [r["capture"] for r in records]
    if names[:3] != ["rig/a.bin", "rig/b.bin", "rig/c.bin"] or \
            [r["clock_period_ns"] for r in records[:3]] != [10, 10, 20]:
        return f"records: {names[:3]}\n{show(bytes(out[:2000]))}"
    if sorted(names[3:]) != ["rig/" + name for name in burst]:
        return f"the burst's records: {len(names) - 3}, {len(set(names[3:]))} distinct"
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    global EXE
    EXE = os.path.abspath(sys.argv[1])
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
            shutil.copy(EXE, os.path.join(folder, "capmeter.exe"))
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
        command_env = utf8_environment(env)
        for number, case in enumerate(COMMAND_CASES):
            if command_env is None:
                error = NO_UTF8_LOCALE
            else:
                error = run_command_case(wine, command_env,
                                         os.path.join(work, f"command{number}"), case)
            if error is None:
                print(f"ok    command line: {case[0]}")
            else:
                failures += 1
                print(f"FAIL  command line: {case[0]}\n{error}")
        japanese_env = japanese_environment(env)
        for number, case in enumerate(JAPANESE_COMMAND_CASES):
            if japanese_env is None:
                error = "no ja_JP.UTF-8 locale (localedef -i ja_JP -f UTF-8 ja_JP.UTF-8)"
            else:
                error = run_command_case(wine, japanese_env,
                                         os.path.join(work, f"japanese{number}"), case)
            if error is None:
                print(f"ok    command line in code page 932: {case[0]}")
            else:
                failures += 1
                print(f"FAIL  command line in code page 932: {case[0]}\n{error}")
        # The checks of several runs each, in a UTF-8 locale.
        for check, label, done in (
                (check_calibration, "calibration",
                 "--write, then the menu measures with the new slot"),
                (check_watch, "--watch", "in place, renamed, a folder's pattern, csv, Ctrl-C"),
                (check_stream, "a stream through a pipe",
                 "each row as it comes, --count, Ctrl-C"),
                (check_watch_load, "--watch",
                 "--existing, a hidden file, LOGCH read again, a burst measured once")):
            error = NO_UTF8_LOCALE if command_env is None else \
                check(wine, command_env, os.path.join(work, check.__name__))
            if error is None:
                print(f"ok    {label}: {done}")
            else:
                failures += 1
                print(f"FAIL  {label}: {error}")
        folder = os.path.join(work, "console")
        make_folder(folder, WORKED)
        shutil.copy(EXE, os.path.join(folder, "capmeter.exe"))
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
    total = len(CASES) + len(COMMAND_CASES) + len(JAPANESE_COMMAND_CASES) + 5
    print(f"{total - failures} of {total} checks pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
