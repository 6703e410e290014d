// Helpers every qdxctl command shares, one header a job: arguments and --help
// (args.h), camera texts on a terminal and aligned tables (terminal_text.h),
// JSON lines (json_line.h), the library's context and events
// (library_events.h), and progress on a terminal (progress.h).
#pragma once

#include "args.h"
#include "json_line.h"
#include "library_events.h"
#include "progress.h"
#include "terminal_text.h"
