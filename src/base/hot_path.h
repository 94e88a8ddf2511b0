// The attributes that keep the converter's row loops fast, in one place. The
// loops that convert a row are flattened: every call in them is inlined, so a
// cell's events are written with no call and no reload of the state around
// it. What would only fatten them (error paths, buffer flushes, rare events)
// stays out of line, and so must everything such a loop can reach that is
// large and rarely run: a flattened loop inlines whatever it calls.
#pragma once

#define KELVANO_FLATTEN [[gnu::flatten]]
#define KELVANO_OUT_OF_LINE [[gnu::noinline]]
#define KELVANO_COLD [[gnu::noinline, gnu::cold]]
