// The facade over the GUI toolkit (Dear ImGui): the only code of the program
// that calls it. It offers what the widgets need: exact rectangles with a
// sense, rows (left-to-right, right-to-left, centred, wrapping), responses,
// ids numbered per parent, per-id memory and animation values, repaint
// requests, the cursor, tooltips, text layouts, a painter, textures and the
// clipboard. This header gathers the facade's parts:
//   context.hpp  frames, input, memory, animations, fonts, the clipboard
//   layout.hpp   the Ui: placing, child regions, modals, the toolkit widgets
//   text.hpp     faces and laid-out text
//   style.hpp    the installed style and the theme
//
// Threads: a Context and every Ui made from it belong to the UI thread. The
// palette (palette.hpp) is the only state other threads read.
#pragma once

#include "cw/ui/context.hpp"
#include "cw/ui/layout.hpp"
#include "cw/ui/painter.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/style.hpp"
#include "cw/ui/text.hpp"
