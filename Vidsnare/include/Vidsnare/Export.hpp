#pragma once

// Marks what libVidsnare exports; everything else stays inside the library.
#define VIDSNARE_EXPORT __attribute__((visibility("default")))
