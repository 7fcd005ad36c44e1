#pragma once
// A flying aircraft's reports can scatter along and across its track by a few hundred metres.
// Flown point to point, the zig-zag is longer than the track, so each leg timed at the reported
// speed comes late and the lateness adds up; where the scatter outdoes a report's step, the
// aircraft turns back for a moment. Its next point is put instead on a curve through the reports
// ahead of it, which the feed's delay gives us. lf_main only.
#include "traffic/live_ac.h"

// Moves stream point 1 of a flying aircraft onto the curve through it and the reports after it
// (up to 8, within 16 s of their feed times) that starts where the aircraft is: a curve of even
// acceleration, a straight line where only two reports lie ahead. Across the reported tracks the
// point comes only part of the way onto the curve, the rest left to the legs after. Where the
// curve puts the point more than 600 m off its report, the course really changed and the report
// stands.
void gf_smoothNextAirPoint(LiveAc& aircraft);

