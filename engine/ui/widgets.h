// widgets.h -- every UI widget header at once, for game code.
#pragma once

#include "engine/ui/graphics.h"
#include "engine/ui/gui.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/rich_text.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_system.h"
