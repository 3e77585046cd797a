// Placeholder while the kit is written: checks that the public headers compile alone.
#include "platform/gui/gui_kit.h"
#include "platform/gui/headless.h"
#include "platform/gui/keys.h"
