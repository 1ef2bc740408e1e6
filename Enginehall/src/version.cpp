#include "Enginehall/EHValues.hpp"

// Set by the build from the version of the aria2 source that libaria2 was
// built from.
const std::string EmbeddedAria2Version = ENGINEHALL_ARIA2_VERSION;
