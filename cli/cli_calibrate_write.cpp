// --write of --calibrate: the new block put into the range table file
// through the platform's safe replace, the old file kept as a backup, and
// the result read back as the menu reads it, the old file put back where
// it does not give the slot.
#include "cli/cli_calibrate_write.h"

#include <cstdio>
#include <cstdlib>

#include "common/platform.h"
#include "measure/exact_value.h"
#include "measure/range_table.h"
#include "output/output_writer.h"
#include "settings/calibration_statement.h"
#include "settings/range_table_file.h"

const char kBackupSuffix[] = ".bak";

namespace {

bool read_whole_file(const std::string& path, std::string* bytes) {
    FILE* file = platform_open_regular_file(path.c_str(), "rb");
    if (file == nullptr) return false;
    char buffer[16384];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, got);
    const bool read = ferror(file) == 0;
    fclose(file);
    return read;
}

// Whether the file, read as the menu reads it, gives the slot as written,
// and, read as the command line reads it, the slot's statement where there
// is one.
bool slot_reads_back(const std::string& path, int slot, const std::string& name_sjis,
                     const CalibrationBlock& block, bool stated) {
    FILE* file = platform_open_regular_file(path.c_str(), "r");
    if (file == nullptr) return false;
    init_builtin_ranges();
    load_range_table_from(file);
    SlotStatement statements[kMaxRangeSlots];
    if (stated) {
        rewind(file);
        read_slot_statements(file, g_range_table, statements);
    }
    fclose(file);
    const RangeSlot& read = g_range_table[slot];
    return name_sjis == read.name && read.cap1_pf == block.cap1_pf &&
           read.delay1_ns == block.delay1_ns && read.cap2_pf == block.cap2_pf &&
           read.delay2_ns == block.delay2_ns && (!stated || statements[slot].stated);
}

}  // namespace

WriteOutcome write_range_table(int slot, const std::string& name_utf8, const std::string& name_sjis,
                               const CalibrationBlock& block, const std::string& path,
                               const std::string& statement) {
    const PathKind kind = platform_path_kind(path.c_str());
    if (kind != kPathMissing && kind != kPathRegular)
        return {false, false, "not a regular file", "", ""};
    const bool existed = kind == kPathRegular;
    std::string old;
    if (existed) {
        // A read-only settings file is the user's way of saying "keep".
        if (!platform_mode_lets_user_write(path.c_str())) {
            return {false, false, "read-only: its permission bits do not let this user write it",
                    "", ""};
        }
        if (!read_whole_file(path, &old)) return {false, false, "cannot be read", "", ""};
    }
    std::string bytes;
    switch (edit_range_table(existed ? &old : nullptr, slot, name_utf8, block, &bytes, statement)) {
        case RangeTableEdit::kNameLineTooLong:
            return {false, false, "the name is too long for one line of this UTF-8 file", "", ""};
        case RangeTableEdit::kReadsAsUtf8:
            return {false, false, "the name's Shift-JIS bytes would make the file read as UTF-8",
                    "", ""};
        case RangeTableEdit::kMade:
            break;
    }
    std::string reason;
    // The backup lies beside the file a symlink names, not beside the link.
    const std::string backup = platform_final_target(path.c_str()) + kBackupSuffix;
    // A folder (or a FIFO) in the backup's place would fail the replace
    // with words that seem to be about the file itself.
    const PathKind backup_kind = platform_path_kind(backup.c_str());
    if (existed && backup_kind != kPathMissing && backup_kind != kPathRegular) {
        return {false, false, backup_kind == kPathFolder ? "is a folder" : "not a regular file", "",
                backup};
    }
    if (!platform_replace_file(path.c_str(), bytes, kBackupSuffix, &reason))
        return {false, false, reason, "", ""};
    if (slot_reads_back(path, slot, name_sjis, block, !statement.empty()))
        return {true, existed, "", backup, ""};
    // Put the old file back (its copy in the backup stays); a new file goes
    // again.
    const std::string unread =
        "the file written does not give slot " + std::to_string(slot) + " when read back";
    std::string undo_reason;
    if (!existed) {
        platform_remove_file(path.c_str());
        return {false, false, unread + ", so it is removed again", "", ""};
    }
    if (!platform_replace_file(path.c_str(), old, nullptr, &undo_reason)) {
        return {false, false,
                unread + ", and the old one could not be put back (" + undo_reason +
                    "): it is in " + backup,
                "", ""};
    }
    return {false, false, unread + ", so the old one is back in its place", "", ""};
}

OldSlot old_slot(int index) {
    return OldSlot{is_registered(index), g_range_table[index]};
}

std::string old_slot_line(int index, const OldSlot& old) {
    if (!old.registered) return "slot " + std::to_string(index) + " was free";
    const RangeSlot& s = old.slot;
    return "slot " + std::to_string(index) + " held: " + s.name + ": " +
           shortest_decimal_text(s.cap1_pf) + " pF at " + std::to_string(s.delay1_ns) + " ns, " +
           shortest_decimal_text(s.cap2_pf) + " pF at " + std::to_string(s.delay2_ns) + " ns";
}

Json old_slot_json(const OldSlot& old) {
    if (!old.registered) return Json();
    Json object;
    object["name"] = platform_sjis_to_utf8(old.slot.name);
    object["cap1_pf"] = json_number(old.slot.cap1_pf);
    object["delay1_ns"] = old.slot.delay1_ns;
    object["cap2_pf"] = json_number(old.slot.cap2_pf);
    object["delay2_ns"] = old.slot.delay2_ns;
    return object;
}
