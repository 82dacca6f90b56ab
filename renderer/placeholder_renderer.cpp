// Fills the export slots whose functions have no start-up step of their
// own: the global fog's configuration.
#include "renderer/tr_local.h"

void R_PlaceholderStartup() {}

void R_FillPlaceholderExports(rendererExports_t *exports) {
    exports->ConfigureFog = RE_ConfigureFog;
}

