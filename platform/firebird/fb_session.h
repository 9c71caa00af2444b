// What every attachment asks of its session, so that a statement answers alike whichever server
// (Firebird 3, 4 or later) and whichever client library (3.0 or later) it runs through. Later
// servers' types come back as the older ones the encoder writes (INT128, NUMERIC and DECIMAL of 19
// to 38 digits and DECFLOAT as DOUBLE PRECISION; TIME and TIMESTAMP WITH TIME ZONE as the plain
// ones), in this machine's time zone, and a DECFLOAT past a double's range arrives as an infinity
// instead of failing the statement. A Firebird 3 server ignores the three entries. Stateless; safe
// from any thread.
#pragma once

#include <ctime>
#include <string>

namespace vantiso::fb {

// The session's binding of the newer types (isc_dpb_set_bind).
inline constexpr const char kSessionBinding[] =
    "INT128 TO DOUBLE PRECISION; DECFLOAT TO DOUBLE PRECISION; TIME ZONE TO LEGACY";
// The DECFLOAT conditions that still fail a statement (isc_dpb_decfloat_traps): a division by
// zero, as by default; an overflow and an invalid operation give ±Infinity and NaN instead, as a
// double does, and so do the conversions of those values to a double.
inline constexpr const char kDecFloatTraps[] = "Division_by_zero";

// This machine's offset from UTC at ATime as "+hh:mm" or "-hh:mm": the session's time zone
// (isc_dpb_session_time_zone), the zone in which zoned times and CURRENT_TIMESTAMP are written.
std::string UtcOffsetText(std::time_t ATime);

}  // namespace vantiso::fb
