// The end-to-end tests' expected texts and folder.
#include "e2e/expected_texts.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <utility>

namespace {

// The trailing spaces are part of the tool's text, and the menus are compared byte for byte.
std::string title(bool external) {
    return external ? " レンジ抵抗選択(外部)  \n" : " レンジ抵抗選択       \n";
}

// The converter that changes nothing, which lets menu_utf8 share build_menu with the Shift-JIS
// menu.
std::string keep(const std::string& text) {
    return text;
}

// The menu with each piece passed through convert (raw bytes in an entry
// need not be valid UTF-8, so nothing converts the whole at once).
std::string build_menu(const std::vector<std::string>& entries, bool external,
                       std::string (*convert)(const std::string&)) {
    // The separators are plain ASCII, the same bytes in Shift-JIS, and need no conversion.
    std::string text = kSeparator + convert(title(external));
    for (const std::string& entry : entries) text += " " + convert(entry) + "\n";
    return text + convert("\n 5. 終了\n") + kSeparator + "\n";
}

}  // namespace

// Lists exactly the given entries; unlike menu, it does not put the built-in ranges in front.
std::string menu_utf8(const std::vector<std::string>& entries, bool external) {
    return build_menu(entries, external, keep);
}

std::vector<std::string> builtin_entries(const std::vector<std::string>& extra) {
    std::vector<std::string> entries = {"0. 56KΩ /0.5pF-1000pF", "1. 1KΩ  /1000pF-100uF",
                                        "2. 75KΩ /0.5pF-100pF 特別用途"};
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

std::string menu(bool external, const std::vector<std::string>& extra) {
    return build_menu(builtin_entries(extra), external, sjis);
}

std::string measurement_head(const std::string& slot_line, const std::string& calibration) {
    return sjis(slot_line + "\n" + calibration + "\n");
}

std::string bins_slot_report(int delay) {
    char capacitance[32];
    snprintf(capacitance, sizeof capacitance, "%.2f", delay / 10.0);
    return measurement_head("1, R=bins", "1pF=10.000ns, 分解能0.10pF (CLK 1ns)") +
           "delay= " + std::to_string(delay) + ", " + std::to_string(delay) +
           "ns\n\nCapacitance= " + capacitance +
           " pF\n"
           // 2 x (1 ns / sqrt(6)) / 10 ns a pF, the calibration not stated.
           "uncertainty U= 0.082 pF (k=2): delay u= 0.041 pF, calibration not stated\n\n";
}

std::string table_block(int slot, const std::string& name, const std::string& cap1,
                        const std::string& delay1, const std::string& cap2,
                        const std::string& delay2) {
    return "$" + std::to_string(slot) + "\n" + name + "\n" + cap1 + "\n" + delay1 + "\n" + cap2 +
           "\n" + delay2 + "\n";
}

void write_worked_example(const std::string& folder) {
    for (const auto& [name, bytes] :
         {std::pair{"LOGCH", clock_file(10)}, std::pair{"tmp_vexo.bin", kWorkedCapture}}) {
        write_file(folder + "/" + name, bytes);
        // Readable to an unprivileged tool whatever the umask.
        chmod((folder + "/" + name).c_str(), 0644);
    }
}

// Runs before each test of the derived fixtures; a test that needs other settings overwrites these
// files.
void ToolFolderTest::SetUp() {
    write_worked_example(dir.path());
}

void ToolFolderTest::expect_clean_exit(PtySession& session, const std::string& expected) {
    const int status = session.wait_exit();
    // Checks WIFEXITED first because the exit status means nothing when a signal ended the tool.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(session.output(), expected);
}

std::string cycles_capture(const std::vector<int64_t>& delays) {
    std::vector<std::pair<int64_t, uint16_t>> words;
    int64_t at = 10;
    for (int64_t d : delays) {
        words.push_back({at, 0x0100});
        words.push_back({at + d, 0x1000});
        at += d + 50;
    }
    return make_capture(at + 10, words);
}
