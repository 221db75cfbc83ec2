// What the two engines (paged/ and plotted/) share of the fountains' physics:
// their gravity.
#pragma once

// Half the downward acceleration of both fountains, pixels per second
// squared: the double nearest 4.903325, widened where extended arithmetic
// uses it.
inline constexpr double halfGravity = 4.903325;
