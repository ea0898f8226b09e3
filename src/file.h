// File access family: what the frame needs of it (the zimpra.umask hooks and value).
#pragma once

#include "pg/pg.h"

extern "C" {
#include "utils/guc.h"
}

// The file-creation mask that utl_file.fopen applies, as set through zimpra.umask.
extern int zimpra_umask_value;

bool zimpra_check_umask(char** newval, void** extra, GucSource source);
void zimpra_assign_umask(const char* newval, void* extra);
