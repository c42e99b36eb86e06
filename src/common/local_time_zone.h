#pragma once

namespace zelvar {

// Has the C library read the system's time zone once, from /etc/localtime, when TZ does
// not name one. With TZ unset it looks at that file again at every conversion to local
// time (a stat() each), and a passage makes dozens of them (log lines, dates of
// records). A change of the system's time zone is then seen at the next start; daylight
// saving, being in the zone's rules, is seen as it comes. Call before any thread starts.
void readTimeZoneOnce();

}  // namespace zelvar
