// screen.h -- the size of the drawing surface, per world (world.ClassState<Screen>()); set by the window
// layer.
#pragma once

namespace engine {

struct Screen {
    /// Pixels; headless worlds keep the defaults so layouts and projections stay repeatable.
    int width = 1280;
    int height = 720;
    float dpi = 96.0f;
    bool hasWindow = false;
};

}  // namespace engine
