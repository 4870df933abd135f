// The shared core: errors as values, file helpers, JSON values and records, identifiers and
// file names, work split over threads and large buffers, the list file, the data-model records and
// UTF-8 text helpers.
#pragma once

#include "core/files.h"
#include "core/json.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/parallel.h"
#include "core/record.h"
#include "core/records.h"
#include "core/result.h"
#include "core/text.h"
