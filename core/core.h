// The shared core: errors as values, file helpers, JSON values and records, identifiers and
// file names, the list file and the data-model records.
#pragma once

#include "core/files.h"
#include "core/json.h"
#include "core/names.h"
#include "core/record.h"
#include "core/records.h"
#include "core/result.h"
