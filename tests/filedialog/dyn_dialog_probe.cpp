// Adds one control with an automatic id to a fresh dialog and returns the id.
#include "filedialog/dyn_dialog.h"

extern "C" __attribute__((visibility("default"))) int probeAutomaticControlId() {
    filedialog::CDynDialogEx dialog;
    return dialog.AddControl(filedialog::STATICTEXT, "probe", filedialog::WS_CHILD, 0, nullptr);
}
