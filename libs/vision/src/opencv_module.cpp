/*
 * Wraps OpenCV's cascade classifier in C functions, so that a caller can look them up by name and
 * needs no OpenCV types. The classifier travels as an opaque pointer: the caller owns what
 * cw_faces_open returns, passes it to each detection and gives it back to cw_faces_close. OpenCV
 * errors and failed allocations become a null or false result.
 */
#include "opencv_module.hpp"

#include <cstdio>
#include <memory>
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>
#include <string>
#include <vector>

extern "C" {

void* cw_faces_open(const char* model, std::size_t size, char* error, std::size_t error_size) {
  auto fail = [&](const char* why) -> void* {
    if (error_size > 0) std::snprintf(error, error_size, "%s", why);
    return nullptr;
  };
  try {
    // Held by unique_ptr so that the failure returns and exceptions below free it; release hands
    // it to the caller.
    auto classifier = std::make_unique<cv::CascadeClassifier>();
    cv::FileStorage storage(std::string(model, size), cv::FileStorage::READ | cv::FileStorage::MEMORY);
    if (!storage.isOpened()) return fail("the face model does not read");
    if (!classifier->read(storage.getFirstTopLevelNode()) || classifier->empty())
      return fail("the face model is not a cascade");
    return classifier.release();
  } catch (const cv::Exception& e) {
    return fail(e.what());
  } catch (const std::bad_alloc&) {
    return fail("out of memory reading the face model");
  }
}

void cw_faces_close(void* classifier) {
  delete static_cast<cv::CascadeClassifier*>(classifier);
}

bool cw_faces_detect(void* classifier, const unsigned char* grey, int width, int height, double scale_factor,
                     int min_neighbours, int min_side, void (*hit)(void* user, const CwFaceHit* face),
                     void* user) {
  std::vector<cv::Rect> boxes;
  std::vector<int> levels;
  std::vector<double> weights;
  try {
    // The image borrows the caller's bytes without a copy and expects rows of exactly width bytes,
    // with no padding.
    const cv::Mat image(height, width, CV_8UC1, const_cast<unsigned char*>(grey));
    static_cast<cv::CascadeClassifier*>(classifier)
        ->detectMultiScale(image, boxes, levels, weights, scale_factor, min_neighbours, 0,
                           cv::Size(min_side, min_side), cv::Size(), true);
  } catch (const cv::Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Hits are reported after the search has finished, so a false result means hit was never called.
  // The face pointer is valid just during the call.
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const CwFaceHit face{boxes[i].x, boxes[i].y, boxes[i].width, boxes[i].height,
                         i < weights.size() ? weights[i] : 0.0};
    hit(user, &face);
  }
  return true;
}
}
