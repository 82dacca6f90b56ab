// What the server game and the engine agree on.
#pragma once

#include "server/game_interface.h"
