#pragma once

// Marks what libEnginehall exports; everything else stays inside the library.
#define ENGINEHALL_EXPORT __attribute__((visibility("default")))
