// --write of --calibrate: the range table file replaced safely with a
// slot's new block.
#pragma once

#include <string>

#include "measure/calibration_fit.h"
#include "measure/range_table.h"
#include "output/json_record.h"
#include "settings/range_table_writer.h"

// What the old file is kept as, beside it.
extern const char kBackupSuffix[];

struct WriteOutcome {
    bool written;
    bool kept_old;  // an old file stays as the backup
    std::string reason;
    std::string backup;  // the backup's name, when kept_old
    // Where the failure lies when it is not the file itself: the backup
    // that cannot be made (empty otherwise).
    std::string failed_file;
};

// Puts block as slot, named name_utf8 (name_sjis as the menu reads it),
// into the range table file at path: every other byte of an existing file
// kept, the old file kept as the backup (the name of the file that path
// finally names, a symlink followed, + kBackupSuffix), and the result read
// back. The block's statement line (empty for none) goes directly after
// it and must read back as the slot's. On any failure the file at path is
// as it was.
WriteOutcome write_range_table(int slot, const std::string& name_utf8, const std::string& name_sjis,
                               const CalibrationBlock& block, const std::string& path,
                               const std::string& statement = std::string());

// What a slot held before the write: its name and two points as the range
// table had them (cap_tbl.txt over the built-in ranges), or nothing.
struct OldSlot {
    bool registered;
    RangeSlot slot;
};

OldSlot old_slot(int index);

// "slot 3 held: NAME: 10 pF at 1035 ns, 100 pF at 4590 ns" (the name in
// Shift-JIS), or "slot 4 was free"; each capacitance in full, as
// cap_tbl.txt has it.
std::string old_slot_line(int index, const OldSlot& old);

// The same for json: the name and the four numbers, or null.
Json old_slot_json(const OldSlot& old);
