// --write of --calibrate: the range table file replaced safely with a
// slot's new block.
#pragma once

#include <string>

#include "measure/calibration_fit.h"
#include "settings/range_table_writer.h"

// What the old file is kept as, beside it.
extern const char kBackupSuffix[];

struct WriteOutcome {
    bool written;
    bool kept_old;  // an old file stays as the backup
    std::string reason;
    std::string backup;  // the backup's name, when kept_old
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
