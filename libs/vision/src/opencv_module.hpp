// The face detector's OpenCV half, built as a module of its own
// (libcw_vision_opencv.so) that faces.cpp opens at the first detector, so
// that OpenCV and what it pulls in (protobuf, LAPACK, TBB...) load only in
// a program that looks for faces, and then outside the global scope.
// The entry points are plain C; none throws.
#pragma once

#include <cstddef>

extern "C" {

struct CwFaceHit {
  int x, y, width, height;
  double weight;  // the level weight of the cascade's last stage
};

// A cascade classifier read from the model's text; null with the reason
// in `error` (at most `error_size` bytes, ended by a zero).
using CwFacesOpen = void* (*)(const char* model, std::size_t size, char* error, std::size_t error_size);
void* cw_faces_open(const char* model, std::size_t size, char* error, std::size_t error_size);

using CwFacesClose = void (*)(void* classifier);
void cw_faces_close(void* classifier);

// The hits in an 8-bit grey image, each given to `hit`; false when the
// classifier failed (nothing was given then).
using CwFacesDetect = bool (*)(void* classifier, const unsigned char* grey, int width, int height,
                               double scale_factor, int min_neighbours, int min_side,
                               void (*hit)(void* user, const CwFaceHit* face), void* user);
bool cw_faces_detect(void* classifier, const unsigned char* grey, int width, int height, double scale_factor,
                     int min_neighbours, int min_side, void (*hit)(void* user, const CwFaceHit* face),
                     void* user);
}
