// Stands in for colour_map_fit.cpp until the ramp fit (app/ramp_fit.h) is
// part of the tree: the map keeps every pixel and reports no fit, so that
// --tolerance and --entries change nothing yet. Remove this file, and its
// choice in CMakeLists.txt, once ramp_fit.cpp is there.

#include "app/colour_map_entries.h"

namespace huestrip {

ColourMapPlan FitColourMap(const RampSamples&, const ExportOptions&) { return {}; }

}  // namespace huestrip
