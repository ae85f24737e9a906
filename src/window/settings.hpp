#pragma once
// The settings of the program's one window and its renderer.
#include "toolkit/settings.hpp"

// A new record at every call; every value is a constant.
toolkit::Settings window_settings();
