// The command words of the backup copies: backup, backup-dir [DIR].
#pragma once

#include "core/command.h"

namespace dv {

void cmdBackup(Config& cfg, Args args);
void cmdBackupDir(Config& cfg, Args args);

}  // namespace dv
