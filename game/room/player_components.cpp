// player_components.cpp -- nothing but references; the file keeps the component's own translation unit.
#include "game/room/player_components.h"
