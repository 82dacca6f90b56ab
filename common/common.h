// The core's public header: every other subsystem includes this one file.
#pragma once

#include "common/types.h"
#include "common/text.h"
#include "common/mathlib.h"
#include "common/memory.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/msg.h"
#include "common/net.h"
#include "common/cm.h"
#include "common/vm.h"
#include "common/events.h"
#include "common/engine.h"
