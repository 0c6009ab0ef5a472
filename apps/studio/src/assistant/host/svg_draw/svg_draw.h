// The SVG drawing module's entry: librsvg with Pango and cairo behind one C
// function, built as a module of its own and opened the first time the
// assistant draws artwork, so that the program does not load those
// libraries (and the thirty they bring) at start.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum CwSvgStatus {
  CW_SVG_DRAWN = 0,
  CW_SVG_NOT_SVG = 1,    // the message says why
  CW_SVG_NO_SIZE = 2,    // neither a viewBox nor a width and height
  CW_SVG_TOO_LARGE = 3,  // no surface of that size
};

struct CwSvgImage {
  uint8_t* rgba;  // straight RGBA, width × height × 4 bytes; freed with free()
  uint32_t width;
  uint32_t height;
  char message[512];  // the renderer's words for CW_SVG_NOT_SVG
};

// Draws `svg` (`size` bytes) with its longer side brought to `target`
// pixels (never scaled down to it, at most 4096), text in the system's
// fonts and those of `font_dir` (none when empty). Any thread.
typedef int (*CwSvgDraw)(const char* svg, size_t size, double target, const char* font_dir,
                         struct CwSvgImage* out);
int cw_svg_draw(const char* svg, size_t size, double target, const char* font_dir, struct CwSvgImage* out);

#ifdef __cplusplus
}
#endif
