// interp/data_shards.h — the data-shard recorder.
#pragma once
#include <cstdint>

#include "core/interp_services.h"  // g_ds_recording and the notes the core makes
