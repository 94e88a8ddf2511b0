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
// The few steps of writing one event, inlined wherever they are called: left
// to the compiler's measure, a change elsewhere can have them split and called
// from the row loops (seen: a tenth more instructions on the largest module).
#define KELVANO_ALWAYS_INLINE [[gnu::always_inline]] inline
